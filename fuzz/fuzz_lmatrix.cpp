// Normal-mode files: the bytes go through the format detection, so Molden,
// Gaussian, Molpro and ezSpectrum texts all reach their readers. Bad input
// raises the system's exceptions only; the l-matrix check never raises; what
// imports passes the fix-up and saves, loads and saves again to the same text.
#include <memory>
#include <string>

#include "fuzz/FuzzImportCheck.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitOrvante();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string text = Fuzz::Text(data, size);
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  std::unique_ptr<TMixture> mix;
  if (!Fuzz::Expected([&] {
        TMemoryStream ms(text);
        TTextStream ts(&ms);
        ts.FileName = "fuzz.out";
        mix = ImportLmatrix::ImportLmatrixFile(ts);
      }) ||
      !mix)
    return 0;
  auto* mol = static_cast<TVibratingMolecule*>(mix->GetSpecies(0)->GetItem(0));
  for (TElectronicState* s : mol->ElectronicStates()) {
    try {
      (void)ImportLmatrix::CheckLmatrix(*s, 0, false);
    } catch (const Exception& e) {
      Fuzz::Fail("the l-matrix check raises", text, e.what());
    }
  }
  Fuzz::CheckImported(mix.get(), text);
  return 0;
}
