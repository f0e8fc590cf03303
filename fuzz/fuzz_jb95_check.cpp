// The JB95 listing check: the bytes are a listing, checked against a rigid
// asymmetric rotor with moments along a and c built once at start-up. Only
// the system's own errors leave the check, neither counter goes down and
// the largest difference is not negative.
#include <memory>
#include <string>

#include "fuzz/FuzzProject.h"
#include "orvante/app/CheckJB95.h"
#include "orvante/import/ImportSpecView.h"
#include "tests/orvante/SpecViewWriter.h"

namespace {

// Kept for the program's life and never destroyed: the node notifications
// it would tell at exit are gone by then.
TMixture* Rotor = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  TSpecViewWriter w;
  w.Type = "Asym.Rotor(&int.rotation)";
  w.Units = 0;
  w.Jmax = 4;
  w.Values.assign(22, 0.0);
  for (size_t s : {0, 11}) {
    w.Values[s] = 3;
    w.Values[s + 1] = 2;
    w.Values[s + 2] = 1;
  }
  w.Extras = {0, 1, 0, 1};
  TMemoryStream ms(w.Bytes());
  TTextStream ts(&ms);
  std::unique_ptr<TMixture> m = ImportSpecView::ImportSpecViewFile(ts);
  (void)m->FixupProperties();
  Rotor = m.release();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string listing = Fuzz::Text(data, size);
  int32_t tried = 3, failed = -2;
  double largest = 0;
  Fuzz::Expected([&] {
    TMemoryStream ms(listing);
    TTextStream ts(&ms);
    largest = CheckJB95::CheckJB95ViewFile(Rotor, ts, tried, 1e-4, failed);
  });
  if (tried < 3) Fuzz::Fail("the tried counter went down", listing);
  if (failed < -2) Fuzz::Fail("the failure counter went down", listing);
  if (!(largest >= 0)) Fuzz::Fail("the largest difference is negative", listing);
  return 0;
}
