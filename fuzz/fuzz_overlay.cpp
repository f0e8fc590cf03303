// Overlay spectra: the loaders the program tries on a file opened as an
// overlay (text columns, HITRAN line lists, JPL catalogues), the first byte
// choosing the file's extension. A load ends with the system's own errors
// only (and a crash, a leak or a hang is a finding).
#include "fuzz/FuzzProject.h"
#include "lutils/ExpPlotLoader.h"

namespace {

const char* const kNames[] = {"f.txt", "f.csv", "f.xy", "f.par", "f.cat", "f.mrg", "f"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  const std::string text = Fuzz::Text(data + 1, size - 1);
  TMemoryStream ms(text);
  Fuzz::Expected([&] {
    ExpPlotLoader::TryPlotLoader(Worker::Log(), TInteractivePlotLoaderConnector::Class, nullptr,
                                 TResonanceUnits::cm1, TIntensityUnits::Arbitrary, false, true,
                                 false, name, ms);
  });
  return 0;
}
