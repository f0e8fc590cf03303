// Project files: any XML that reads is loaded into a tree of test classes
// (unknown items reported, the load going on); the loaded tree saves, the
// saved text loads again without error, and a second save gives the same
// text as the first.
#include <memory>

#include "fuzz/FuzzNodes.h"
#include "fuzz/FuzzSupport.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

using FuzzNodes::TFuzzRoot;

std::string Saved(TMNode* root) {
  TMemoryStream ms;
  root->SaveToStream(ms, false, nullptr);
  return ms.DataString();
}

std::unique_ptr<TFuzzRoot> Loaded(const std::string& text) {
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "fuzz");
  std::unique_ptr<TFuzzRoot> root(TMNode::New<TFuzzRoot>(nullptr));
  if (doc && doc->GetDocumentElement()) {
    root->ReadProperties(doc->GetDocumentElement(), true);
    root->FixupProperties();
  }
  return root;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzNodes::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = Fuzz::Text(data, size);
  std::unique_ptr<TFuzzRoot> root;
  if (!Fuzz::Expected([&] { root = Loaded(text); })) return 0;
  std::string once;
  try {
    once = Saved(root.get());
  } catch (const Exception& e) {
    Fuzz::Fail("a loaded tree does not save", text, e.what());
  }
  std::unique_ptr<TFuzzRoot> back;
  try {
    back = Loaded(once);
  } catch (const Exception& e) {
    Fuzz::Fail("a saved tree does not load", once, e.what());
  }
  const std::string twice = Saved(back.get());
  if (Fuzz::Strict() && twice != once) Fuzz::Fail("second save differs", once, twice);
  return 0;
}
