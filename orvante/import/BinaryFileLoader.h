// Headerless files of bare binary numbers read as one experimental trace:
// after some skipped bytes, numbers of one size and kind (integers, IEEE
// floats, the 6-byte and 10-byte reals, a single with a shifted exponent
// bias), point i at x = i. How the numbers are stored is asked of the user
// through the options hook on every load.
#pragma once

#include <cstdint>
#include <functional>

#include "lutils/ExpPlotLoader.h"

// The choices of the options dialog, with the values it starts with.
struct TBinaryImportOptions {
  int32_t BytesPerValue = 2;
  bool MSBFirst = true;
  bool Signed = true;
  int32_t SkipBytes = 0;
  int32_t NumberType = 0; // 0 integer, 1 IEEE floating point, 2 other real
};

namespace BinaryImport {

// The options dialog: it edits the options in place (they are kept from
// one load to the next, also after Cancel) and answers true for OK. Empty
// answers Cancel, so a load without a dialog reads nothing.
using TOptionsHook = std::function<bool(TBinaryImportOptions& Options)>;
extern TOptionsHook OptionsHook;
// The choices the hook edits; they last for the run.
TBinaryImportOptions& LastOptions();

// The value of one number. Bytes holds its BytesPerValue bytes least
// significant first; NumberType and Signed as in the options. Integers of
// 1 to 8 bytes (signed ones sign-extended from their top byte), IEEE
// numbers of 4, 6, 8 and 10 bytes, other reals of 4 bytes; any other
// combination raises.
double Decode(const uint8_t* Bytes, int32_t BytesPerValue, int32_t NumberType, bool Signed);

} // namespace BinaryImport

class TBinaryFileLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;

  // Asks for the options, prepares the connector for one trace and reads
  // the file; false when the options are cancelled (nothing is read).
  bool Load() override;
  void ReadBody();

  int32_t BytesPerValue = 2;
  int32_t NumberType = 0;
  int32_t SkipBytes = 0;

private:
  bool m_msbFirst = true;
  bool m_signed = true;
};
