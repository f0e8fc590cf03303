// Rows of fields written to a text channel in the layout a print level
// chooses: blank-, comma- (CSV with quoting) or tab-separated, or a tagged
// binary form that a reader can take apart without separators. The base of
// the program's tabular listings and of the command-line matrix exports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "orvante/node/MNodePaths.h"
#include "utils/MathSup.h"
#include "utils/TextFile.h"

class TEigenvalues;
class TMatrix;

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
  // The title, then (when M is given) a header row of the column labels and
  // one row per matrix row led by its label. Labels are those of the blocks'
  // functions Offset + k: basis labels with Basis, else state labels.
  void ShowTransitionMatrix(const std::string& Title, TEigenvalues* Rows, TEigenvalues* Cols,
                            const TMatrix* M, int32_t Offset, bool Basis);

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

// Reads "manifold,J,symmetry" from the front of Args into a new block with
// its basis built; Name becomes "path,J,symmetry)". The manifold may be left
// out when the project has a single one, the symmetry (default 0) always.
// With AllowMore a text that is no symmetry is left in Args for the next
// block; without it any text left over raises.
std::unique_ptr<TEigenvalues> FindEV(std::string& Args, std::string& Name, bool AllowMore);

// "(manifold,J,symmetry)": the Hamiltonian matrices of the block, one table
// per independent block when the molecule factors them, on the thread log.
void ExportHamiltonian(const std::string& Arg);
// "(manifold,J,symmetry,manifold,J,symmetry)": the basis-representation
// transition-moment matrix from the first block to the second.
void ExportTransitionMatrix(const std::string& Arg);

} // namespace Exporter
