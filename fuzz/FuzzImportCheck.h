// The check every model importer's harness makes of what it imported: the
// fix-up raises nothing, the project saves, loads back and saves to the
// same text.
#pragma once

#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "orvante/engine/MixtureRoot.h"
#include "utils/Streams.h"
#include "utils/xml/ovXMLRead.h"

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

} // namespace Fuzz
