// SPFIT/SPCAT parameter and variance files with their intensity file: the
// input is the .par text, then, after a line "@@int", the .int text beside
// it. Whatever imports saves; the saved project loads again, and a second
// save of what loaded gives the same text (no constant, tie or correlation
// changes on the way).
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "fuzz/FuzzSupport.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/ImportCALPGM.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Prompts.h"

namespace {

std::string Folder;

std::string Saved(TMNode* root) {
  TMemoryStream ms;
  root->SaveToStream(ms, false, nullptr);
  return ms.DataString();
}

std::unique_ptr<TMixture> Loaded(const std::string& text) {
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "fuzz");
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  if (doc && doc->GetDocumentElement()) {
    m->ReadProperties(doc->GetDocumentElement(), true);
    (void)m->FixupProperties();
  }
  return m;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitOrvante();
  char name[] = "/tmp/fuzz_calpgm.XXXXXX";
  if (!mkdtemp(name)) std::abort();
  Folder = name;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string text = Fuzz::Text(data, size);
  const size_t cut = text.find("\n@@int\n");
  const std::string par = text.substr(0, cut);
  const std::string parName = Folder + "/x.par", intName = Folder + "/x.int";
  std::filesystem::remove(intName);
  if (cut != std::string::npos) std::ofstream(intName, std::ios::binary) << text.substr(cut + 7);
  // Questions take their defaults; the import's messages are not findings.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  std::unique_ptr<TMixture> mix;
  if (!Fuzz::Expected([&] {
        TMemoryStream ms(par);
        TTextStream ts(&ms);
        ts.FileName = parName;
        mix = ImportCALPGM::ImportCALPGMFile(ts, true, true);
      }) ||
      !mix)
    return 0;
  std::string once;
  try {
    once = Saved(mix.get());
  } catch (const Exception& e) {
    Fuzz::Fail("an imported project does not save", par, e.what());
  }
  std::unique_ptr<TMixture> back;
  try {
    back = Loaded(once);
  } catch (const Exception& e) {
    Fuzz::Fail("a saved import does not load", once, e.what());
  }
  const std::string twice = Saved(back.get());
  if (twice != once) Fuzz::Fail("second save differs", once, twice);
  return 0;
}
