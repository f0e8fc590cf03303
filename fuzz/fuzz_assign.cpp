// Command-line assignments: each line of the input is handed to the path
// and assignment layer of a small tree (duplicate and quoted names, a
// nested item, a painted leaf, methods callable by name); wrong paths and
// values raise, and the tree stays whole for the next line.
#include <memory>

#include "fuzz/FuzzNodes.h"
#include "fuzz/FuzzSupport.h"

namespace {

using FuzzNodes::TFuzzItem;

TFuzzItem* Item(TMNode* owner, const std::string& name) {
  auto* n = TMNode::New<TFuzzItem>(owner);
  n->SetName(name);
  return n;
}

// Walks the tree as every listing does; a node left half-deleted or a broken
// owner link shows here.
int32_t Walk(TMNode* n, int depth) {
  if (depth > 64) Fuzz::Fail("tree deeper than anything the input could build", n->GetName());
  int32_t count = 1;
  for (int32_t i = 0; i < n->Count(); ++i) {
    TMNode* c = n->GetItem(i);
    if (c->Owner() != n) Fuzz::Fail("child with another owner", c->GetName(), n->GetName());
    count += Walk(c, depth + 1);
    c->GetName();
  }
  return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzNodes::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  std::unique_ptr<TMNode> root(TMNode::New<FuzzNodes::TFuzzRoot>(nullptr));
  root->SetName("Mix");
  TFuzzItem* a = Item(root.get(), "A");
  Item(root.get(), "v=1");
  Item(root.get(), "Band A");
  Item(a, "B");
  Item(a, "A"); // the same name one level down
  TMNode::New<FuzzNodes::TFuzzPainted>(a)->SetName("Paint");

  const std::string text = Fuzz::Text(data, size);
  size_t start = 0;
  for (int line = 0; line < 32 && start <= text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    start = end + 1;
    Fuzz::Expected([&] {
      if (line & 1)
        root->HandleAssignment(item);
      else
        root->HandleExpression(item);
    });
    Walk(root.get(), 0);
  }
  return 0;
}
