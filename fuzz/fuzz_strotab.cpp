// STROTAB input files: the bytes are a ".sta" file. Bad input raises the
// system's exceptions only; what imports passes the fix-up and saves, loads
// and saves again to the same text.
#include <memory>
#include <string>

#include "fuzz/FuzzImportCheck.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/ImportSTROTAB.h"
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
        ts.FileName = "fuzz.sta";
        mix = ImportSTROTAB::ImportSTROTABFile(ts);
      }) ||
      !mix)
    return 0;
  Fuzz::CheckImported(mix.get(), text);
  return 0;
}
