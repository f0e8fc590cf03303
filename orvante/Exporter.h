// Rows of fields written to a text channel in the layout a print level
// chooses: blank-, comma- (CSV with quoting) or tab-separated, or a tagged
// binary form that a reader can take apart without separators. The base of
// the program's tabular listings and of the command-line matrix exports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orvante/MNodePaths.h"
#include "utils/MathSup.h"
#include "utils/TextFile.h"

class TShower {
public:
  // Binary record tags; a tag t of 200 or more says (t - 200) mod 16 bytes
  // follow in the integer and double records.
  static constexpr uint8_t IntegerTag = 0xCC;
  static constexpr uint8_t DoubleTag = 0xE0;
  static constexpr uint8_t ComplexTag = 0xE8;
  // A binary text's length byte must not read as a tag.
  static constexpr size_t MaxBinaryText = 199;

  TShower() = default;
  // plCSV: ','; plText: tab; plBinary: the binary layout; any other level ' '.
  void Setup(TextChannel& t, TPrintLevel level);
  // CSV: a text holding a quote or a comma is quoted, inner quotes doubled.
  // Binary: a text longer than MaxBinaryText raises.
  void ShowField(std::string_view s);
  void ShowEOL();
  void ShowInt(int32_t n);
  void ShowD(double x);
  void ShowComplex(const Complex& z);
  // Writes the binary record staged in Buffer and empties it.
  void ShowBuffer();

  // The text ShowComplex writes outside the binary layout: "1.5+2i",
  // "1.5-2i", "2i", "3", "0".
  static std::string ComplexText(const Complex& z);

  TextChannel* Out = nullptr;
  char Separator = ' '; // '\0' selects the binary layout
  std::string Buffer;   // one staged binary record, at most 20 bytes
  bool AtLineStart = true;

private:
  bool Binary() const { return Separator == '\0'; }
  TextChannel& Channel() const;
};

namespace Exporter {

// The text before the first ',' trimmed, leaving in S the trimmed rest after
// it; without a ',' the whole trimmed S, and S becomes empty.
std::string FirstArg(std::string& S);

} // namespace Exporter
