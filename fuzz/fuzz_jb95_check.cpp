// The JB95 listing check: the bytes are a listing, checked against a rigid
// asymmetric rotor with moments along a and c built once at start-up. Only
// the system's own errors leave the check, neither counter goes down and
// the largest difference is not negative.
#include <string>

#include "fuzz/FuzzListingCheck.h"
#include "fuzz/FuzzProject.h"
#include "orvante/app/CheckJB95.h"

namespace {

TMixture* Rotor = nullptr; // for the program's life

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  Rotor = Fuzz::SpecViewModel(Fuzz::RigidRotorFile({0, 1, 0, 1}));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Fuzz::CheckListing(Fuzz::Text(data, size), [](TTextStream& ts, int32_t& tried, int32_t& failed) {
    return CheckJB95::CheckJB95ViewFile(Rotor, ts, tried, 1e-4, failed);
  });
  return 0;
}
