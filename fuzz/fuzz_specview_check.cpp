// The SpecView listing check: the bytes are a listing, checked against a
// rigid asymmetric rotor and a doublet Sigma rotor built once at start-up
// (the first byte chooses, and whether the listing is in GHz). Only the
// system's own errors leave the check, neither counter goes down and the
// largest difference is not negative.
#include <memory>
#include <string>

#include "fuzz/FuzzProject.h"
#include "orvante/app/CheckSpecView.h"
#include "orvante/import/ImportSpecView.h"
#include "tests/orvante/SpecViewWriter.h"

namespace {

// Kept for the program's life and never destroyed: the node notifications
// they would tell at exit are gone by then.
TMixture *Rotor = nullptr, *Doublet = nullptr;

TMixture* Model(const TSpecViewWriter& w) {
  TMemoryStream ms(w.Bytes());
  TTextStream ts(&ms);
  std::unique_ptr<TMixture> m = ImportSpecView::ImportSpecViewFile(ts);
  (void)m->FixupProperties();
  return m.release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  TSpecViewWriter rotor;
  rotor.Type = "Asym.Rotor(&int.rotation)";
  rotor.Units = 0;
  rotor.Jmax = 4;
  rotor.Values.assign(22, 0.0);
  for (size_t s : {0, 11}) {
    rotor.Values[s] = 3;
    rotor.Values[s + 1] = 2;
    rotor.Values[s + 2] = 1;
  }
  rotor.Extras = {0, 1, 1, 1};
  Rotor = Model(rotor);
  TSpecViewWriter doublet;
  doublet.Type = "Linear Doublet";
  doublet.Units = 0;
  doublet.Jmax = 4;
  doublet.Values = {2, 0, 0, 0.01, 2, 0, 0, 0.01};
  Doublet = Model(doublet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const std::string listing = Fuzz::Text(data + 1, size - 1);
  int32_t tried = 3, failed = -2;
  double largest = 0;
  Fuzz::Expected([&] {
    TMemoryStream ms(listing);
    TTextStream ts(&ms);
    largest = CheckSpecView::CheckSpecViewFile(data[0] & 1 ? Doublet : Rotor, ts, tried, 1e-4,
                                               failed, data[0] & 2);
  });
  if (tried < 3) Fuzz::Fail("the tried counter went down", listing);
  if (failed < -2) Fuzz::Fail("the failure counter went down", listing);
  if (!(largest >= 0)) Fuzz::Fail("the largest difference is negative", listing);
  return 0;
}
