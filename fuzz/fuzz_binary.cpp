// Raw binary numbers: the first bytes choose the options (size, order,
// signedness, kind, skip), the rest is the file. Every stored point has an
// integral x below the number of values, x strictly increasing, and a
// finite y.
#include <cmath>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/BinaryFileLoader.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"

namespace {

// Stands in for a real plot connector: the loader's points stay in the inherited Data arrays,
// where the harness reads them after the load.
class TKeep : public TExperimentalPlotLoaderConnector {
public:
  TKeep() : TExperimentalPlotLoaderConnector(nullptr, "fuzz.bin") {}
  void SetLineList(int, bool) override {}
  std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int) override {
    return std::make_unique<TKeep>();
  }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitOrvante();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  TBinaryImportOptions options;
  // The range is 1 to 16, so the division that counts values below never divides by zero; a byte
  // of 19 gives 4.
  options.BytesPerValue = 1 + data[0] % 16;
  options.MSBFirst = data[1] & 1;
  options.Signed = data[1] & 2;
  // Bits 0 and 1 are taken by order and sign, so the kind comes from the bits above: 11 sets both
  // flags and gives kind 2.
  options.NumberType = (data[1] >> 2) % 3;
  options.SkipBytes = data[2] % 32;
  const std::string file = Fuzz::Text(data + 3, size - 3);
  BinaryImport::OptionsHook = [&](TBinaryImportOptions& o) {
    o = options;
    return true;
  };
  TKeep connector;
  TMemoryStream stream(file);
  TextChannel log;
  Fuzz::Expected([&] {
    TBinaryFileLoader loader(connector, stream, "fuzz.bin", TResonanceUnits::cm1,
                             TIntensityUnits::Arbitrary);
    if (!loader.DoLoad(log, false)) Fuzz::Fail("a load with options was cancelled", "");
    const TDoubleArray& x = connector.Data[0];
    const TDoubleArray& y = connector.Data[1];
    if (x.size() != y.size()) Fuzz::Fail("x and y differ in length", "");
    // Whole values after the skipped bytes; a partial last one is not counted. Ten bytes, skip 3,
    // size 2 give 3, so x may be 0 to 2.
    const int64_t n = int64_t(file.size()) > options.SkipBytes
                          ? (int64_t(file.size()) - options.SkipBytes) / options.BytesPerValue
                          : 0;
    for (size_t i = 0; i < x.size(); ++i) {
      // A NaN x fails here too, since it compares unequal to its own floor.
      if (x[i] != std::floor(x[i]) || x[i] < 0 || x[i] >= double(n))
        Fuzz::Fail("x is no position in the file", std::to_string(x[i]));
      if (i > 0 && x[i] <= x[i - 1]) Fuzz::Fail("x does not increase", std::to_string(x[i]));
      if (!std::isfinite(y[i])) Fuzz::Fail("a stored y is not finite", std::to_string(y[i]));
    }
  });
  // The hook holds a reference to this call's options, so it must not outlive them.
  BinaryImport::OptionsHook = nullptr;
  return 0;
}
