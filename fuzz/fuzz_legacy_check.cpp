// The listing checks of the two legacy formats: the first byte chooses the
// check of the earlier versions' listings (even) or of the symmetric-top
// program's (odd), the rest is the listing, checked against a fixed model
// of each kind. Only the system's own errors leave a check, and neither
// counter goes down.
#include "fuzz/FuzzListingCheck.h"
#include "fuzz/FuzzProject.h"
#include "orvante/app/CheckLegacy.h"
#include "orvante/import/OrvanteImport.h"
#include "orvante/import/VexaImport.h"

namespace {

// Kept for the program's life and never destroyed: the node notifications
// they would tell at exit are gone by then.
TMixture *Linear = nullptr, *Top = nullptr;

TMixture* Model(const std::string& text, std::unique_ptr<TMixture> (*import)(TTextStream&)) {
  TMemoryStream ms(text);
  TFreeFormatStream ts(&ms);
  std::unique_ptr<TMixture> m = import(ts);
  (void)m->FixupProperties();
  return m.release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  std::string params = "1.9 6e-6";
  for (int k = 2; k < 29; ++k)
    params += " 0";
  Linear =
      Model("orvante\n1 10 2 300 /\n0 0 0 0 0 1 1 /\n" + params + " /\n0 0 0 1 /\n-99 /\n/\n/\n",
            &OrvanteImport::ImportOrvanteFile);
  const std::string top = "0 5 2.5 0 0 0 0 0 0 0 0 0 0 0 0 0 /\n";
  Top = Model("2 10 0 300 0 0 0 0 2000 0 0 0 0 0 3 /\n1 0 0 0 1 1 1 /\n" + top +
                  "1 0 0 0 1 1 1 /\n" + top + "1 0 0 0 1 /\n-99 -99 /\n0 0 0 /\n",
              &VexaImport::ImportVexaFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const uint8_t how = data[0];
  Fuzz::CheckListing(Fuzz::Text(data + 1, size - 1),
                     [how](TTextStream& ts, int32_t& tried, int32_t& failed) {
                       if (how % 2 == 0)
                         OrvanteImport::CheckOldOrvanteFile(Linear, ts, tried, 1e-4, failed,
                                                            how & 2, how & 4, how & 8);
                       else
                         VexaImport::CheckVexaFile(Top, ts, tried, 1e-4, failed);
                       return 0.0;
                     });
  return 0;
}
