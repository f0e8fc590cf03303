// Observation files read into a small rotor by the reader of each kind the
// program chooses by extension; the first byte chooses the kind. A read
// ends with the system's own errors only, and what it keeps has finite
// values. The input is named as a file of an empty folder of its own, so
// that the includes it names find nothing of the machine's there.
#include <cmath>
#include <filesystem>

#include "fuzz/FuzzProject.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"

namespace {

std::string g_folder;

const char* const kNames[] = {"f.obs", "f.lin", "f.kevr9", "f.par", "f.states", "f.trans", "f.cat"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  // The corpus folders are named relative to where the run started: the
  // working folder stays.
  const auto dir = std::filesystem::temp_directory_path() / "orvante-fuzz-obs";
  std::filesystem::create_directories(dir);
  g_folder = dir.string() + "/";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string name = g_folder + kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  const std::string text = Fuzz::Text(data + 1, size - 1);
  // A model of its own: a load that keeps its variables and constraints
  // must not change what the next input reads into.
  std::unique_ptr<TMixture> rotor = FuzzProject::Rotor();
  Obs::ClearObservations();
  TMemoryStream ms(text);
  Fuzz::Expected([&] {
    Obs::LoadObservations(rotor.get(), &ms, name, 0, TObsType::obLine, TTakeWeight::tkAll,
                          {TValueTypes::vPosition});
  });
  for (const TObservation& o : Obs::ObservationList())
    if (!std::isfinite(o.Value)) Fuzz::Fail("an observation without a finite value", text);
  Obs::ClearObservations();
  return 0;
}
