// JPL/CDMS catalogues: every line through the line parser (a line it takes
// has a quanta count of 1 to 10, and adjusting its quanta never reads past
// them), the whole text as a stick spectrum and as observations of a small
// rotor. Observations that are kept have finite values.
#include <cmath>

#include "fuzz/FuzzProject.h"
#include "lutils/ExpPlotLoader.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/JPLCat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = Fuzz::Text(data, size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    TJPLCatLine cat;
    std::string error;
    const std::string line = text.substr(start, end - start);
    if (JPLCat::LoadLine(line, cat, error)) {
      if (cat.NQN < 1 || cat.NQN > SimpleQnos::MaxQnosPerState)
        Fuzz::Fail("a catalogue line with a quanta count outside 1 to 10", line);
      JPLCat::AdjustQuantumNumbers(cat);
      (void)JPLCat::SameQuantumNumbers(line, text);
    }
    start = end + 1;
  }
  {
    TMemoryStream ms(text);
    TInteractivePlotLoaderConnector connector(nullptr, "f.cat");
    TJPLCatLoader loader(connector, ms, "f.cat", TResonanceUnits::MHz,
                         TIntensityUnits::nm2MHzperMolecule);
    Fuzz::Expected([&] { loader.DoLoad(Worker::Log(), false); });
  }
  // A model of its own for every input (and none left for the exit).
  std::unique_ptr<TMixture> rotor = FuzzProject::Rotor();
  for (TObsType kind : {TObsType::obLine, TObsType::obIntensity, TObsType::obELower}) {
    Obs::ClearObservations();
    TMemoryStream ms(text);
    int32_t warnings = 0;
    Fuzz::Expected([&] {
      Obs::AddToObservations(rotor.get(), "f.cat", warnings, &ms, 0, kind, TTakeWeight::tkAll,
                             {TValueTypes::vPosition}, nullptr, nullptr, "f.cat");
    });
    for (const TObservation& o : Obs::ObservationList())
      if (!std::isfinite(o.Value)) Fuzz::Fail("an observation without a finite value", text);
  }
  Obs::ClearObservations();
  return 0;
}
