// The SpecView listing check: the bytes are a listing, checked against a
// rigid asymmetric rotor and a doublet Sigma rotor built once at start-up
// (the first byte chooses, and whether the listing is in GHz). Only the
// system's own errors leave the check, neither counter goes down and the
// largest difference is not negative.
#include <string>

#include "fuzz/FuzzListingCheck.h"
#include "fuzz/FuzzProject.h"
#include "orvante/app/CheckSpecView.h"

namespace {

TMixture *Rotor = nullptr, *Doublet = nullptr; // for the program's life

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  Rotor = Fuzz::SpecViewModel(Fuzz::RigidRotorFile({0, 1, 1, 1}));
  TSpecViewWriter doublet;
  doublet.Type = "Linear Doublet";
  doublet.Units = 0;
  doublet.Jmax = 4;
  doublet.Values = {2, 0, 0, 0.01, 2, 0, 0, 0.01};
  Doublet = Fuzz::SpecViewModel(doublet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const uint8_t how = data[0];
  Fuzz::CheckListing(Fuzz::Text(data + 1, size - 1),
                     [how](TTextStream& ts, int32_t& tried, int32_t& failed) {
                       return CheckSpecView::CheckSpecViewFile(how & 1 ? Doublet : Rotor, ts, tried,
                                                               1e-4, failed, how & 2);
                     });
  return 0;
}
