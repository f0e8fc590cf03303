// The check every model importer's harness makes of what it imported: the
// fix-up raises nothing, the project saves, loads back and saves to the
// same text.
#pragma once

#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "orvante/engine/MixtureRoot.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Prompts.h"

namespace Fuzz {

inline std::string SavedText(TMNode* root) {
  TMemoryStream ms;
  root->SaveToStream(ms, false, nullptr);
  return ms.DataString();
}

inline void CheckImported(TMixture* mix, const std::string& input) {
  try {
    (void)mix->FixupProperties();
  } catch (const Exception& e) {
    Fail("an imported project's fix-up raises", input, e.what());
  }
  std::string once;
  try {
    once = SavedText(mix);
  } catch (const Exception& e) {
    Fail("an imported project does not save", input, e.what());
  }
  std::unique_ptr<TMixture> back(TMNode::New<TMixture>(nullptr));
  try {
    TMemoryStream ms(once);
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "fuzz");
    if (doc && doc->GetDocumentElement()) {
      back->ReadProperties(doc->GetDocumentElement(), true);
      (void)back->FixupProperties();
    }
  } catch (const Exception& e) {
    Fail("a saved import does not load", once, e.what());
  }
  const std::string twice = SavedText(back.get());
  if (twice != once) Fail("second save differs", once, twice);
}

// Imports the bytes as a file of that name, with every question answered by
// script; what imports goes through CheckImported.
inline void ImportAndCheck(const std::string& bytes, const char* fileName,
                           std::unique_ptr<TMixture> (*import)(TTextStream&)) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  std::unique_ptr<TMixture> mix;
  if (!Expected([&] {
        TMemoryStream ms(bytes);
        TTextStream ts(&ms);
        ts.FileName = fileName;
        mix = import(ts);
      }) ||
      !mix)
    return;
  CheckImported(mix.get(), bytes);
}

} // namespace Fuzz
