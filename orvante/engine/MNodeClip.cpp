/*
 * Turns node XML, from the clipboard or a document passed in, into live nodes of the model tree
 * around a target node. Each element is read into a destination chosen by its class: beside the
 * target, inside it, or in the molecule's transition moment container. Names that clash are then
 * changed, and pairs pasted later in the same run follow those changes through a shared rename
 * table. A node that cannot be completed is deleted again, while nodes pasted before it stay.
 */
#include "orvante/engine/MNodeClip.h"

#include <string>
#include <vector>

#include "orvante/engine/Molecule.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodePair.h"
#include "orvante/node/RenForm.h"
#include "utils/Huge.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace MNodeClip {

std::unique_ptr<TXMLDocument> ReadXMLMNodeFromClipboard() {
  if (!Clipboard::Current().HasFormat(MNodeClipboardFormat())) return nullptr;
  THugeMemoryStream stream;
  stream.SetFromClipboard(MNodeClipboardFormat(), false);
  // Rewinds, so that parsing starts at the first byte wherever the fill left the position.
  stream.SetPosition(0);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, stream, "<Clipboard>");
  return doc;
}

namespace {

// The names changed to keep pasted nodes unique, for the pairs pasted later
// in the same paste (same index = same node).
struct TRenames {
  // Parallel arrays: every push to one needs a push to the other. If an old name occurs twice, the
  // first entry wins.
  std::vector<std::string> Old, New;
  const std::string* NewFor(const std::string& name) const {
    for (size_t i = 0; i < Old.size(); ++i)
      if (Old[i] == name) return &New[i];
    return nullptr;
  }
};

bool IsElement(TDOMNode* n) {
  return n && n->NodeType() == ELEMENT_NODE;
}

// Returns `n` itself when it is already an element, so a caller moving on must pass the next
// sibling.
TDOMNode* NextElement(TDOMNode* n) {
  while (n && !IsElement(n))
    n = n->NextSibling();
  return n;
}

// A nucleus is never made alone: the molecule gets one more in every state
// and the destination's new one reads the element. When reading fails the
// count goes back, so no state keeps a nucleus that was never pasted.
TMNode* PasteNucleus(TMNode* d, TDOMElement* e, int32_t& unused) {
  auto* molecule =
      d ? static_cast<TMolecule*>(d->AncestorWithClass(&TMolecule::StaticClassInfo())) : nullptr;
  auto* state = dynamic_cast<TState*>(d);
  if (!molecule || !state) throw Mixture::NotYet();
  // The old count is also the index of the new nucleus: with 2 nuclei the count becomes 3 and the
  // new one is Nucleus(2).
  const int32_t old = molecule->NNuclei();
  molecule->SetNNuclei(TMolecule::snNuclei, old + 1);
  try {
    TNucleus* n = state->Nucleus(old);
    unused = n->ReadProperties(e, true);
    return n;
  } catch (...) {
    molecule->SetNNuclei(TMolecule::snNuclei, old);
    throw;
  }
}

// Exactly one container is the destination. Several give a message and set `skip`, so the element
// is passed over; none gives null with `skip` unset, which makes the caller throw.
TMNode* MomentsDestination(TMNode* target, bool& skip) {
  auto* molecule =
      static_cast<TMolecule*>(target->AncestorWithClass(&TMolecule::StaticClassInfo()));
  if (!molecule) return nullptr;
  TMNode* found = nullptr;
  int32_t count = 0;
  for (int32_t i = 0; i < molecule->Count(); ++i)
    if (TMNode* c = molecule->GetItem(i); c->InheritsFrom(&TTransitionMoments::StaticClassInfo())) {
      found = c;
      ++count;
    }
  if (count == 1) return found;
  if (count > 1) {
    Prompts::Current().ErrorBox("Paste Problem",
                                "More than one place to paste transition moment - skipping it");
    skip = true;
  }
  return nullptr;
}

} // namespace

TMNode* PasteXMLNodeOnto(TMNode* target, TXMLDocument* doc) {
  if (!target) return nullptr;
  std::unique_ptr<TXMLDocument> owned;
  if (!doc) {
    if (!Clipboard::Current().HasFormat(MNodeClipboardFormat())) return nullptr;
  }
  if (auto* root = dynamic_cast<TRootMNode*>(target->Root())) root->BeginPaste();
  // Siblings go after the target in document order: with the target at index 2, the first gets 3
  // and the next 4. A sibling that is dropped must give its index back, or a gap would follow.
  int32_t position = target->GetComponentIndex();
  if (!doc) {
    // `owned` keeps a clipboard document alive through the loop; a document passed in stays the
    // caller's.
    owned = ReadXMLMNodeFromClipboard();
    doc = owned.get();
    if (!doc) return nullptr;
  }
  TMNode* result = nullptr;
  int32_t unused = 0;
  TRenames renames;

  TDOMNode* e = NextElement(doc->GetFirstChild());
  if (e && e->NodeName() == "List") e = NextElement(e->GetFirstChild());
  for (; e; e = NextElement(e->NextSibling())) {
    int32_t insertAt = -1;
    TMNode* d = nullptr;
    const TMNodeClass cls = MNode::ReadMNodeClass(e->NodeName(), nullptr);
    if (!cls) continue;
    TMNode* owner = target->Owner();
    bool skip = false;
    // A class that fits both beside and inside the target goes beside it, as the owner is tried
    // first.
    if (owner && MNode::CanBeChildOf(cls, owner)) {
      d = owner;
      insertAt = ++position;
    } else if (MNode::CanBeChildOf(cls, target)) {
      d = target;
    } else if (cls->InheritsFrom(&TTransitionMoment::StaticClassInfo())) {
      d = MomentsDestination(target, skip);
    }
    if (skip) continue;

    TMNode* n = nullptr;
    int32_t count = 0;
    if (cls->InheritsFrom(&TNucleus::StaticClassInfo())) {
      n = PasteNucleus(d, static_cast<TDOMElement*>(e), count);
    } else {
      if (!d)
        throw EReportException("Nowhere to paste " + cls->Name() + "(" + target->ClassName() + ")");
      n = d->ReadMNode(e, count);
    }
    unused += count;
    if (!n) {
      if (insertAt >= 0) --position;
      continue;
    }

    if (n->IsMNodePair()) {
      auto* pair = static_cast<TMNodePair*>(n);
      // If "A" was pasted as "Copy of A", a pair naming A is pointed at the copy, not at the node
      // that was there before. This works only for pairs that come after the renamed node in the
      // document.
      if (!renames.Old.empty()) {
        const std::string* bra = renames.NewFor(pair->BraName());
        const std::string* ket = renames.NewFor(pair->KetName());
        if (bra || ket)
          pair->SetBraKetNameE(bra ? *bra : pair->BraName(), ket ? *ket : pair->KetName(), nullptr);
      }
      if (d->ComponentWithName(n->GetName(), &TMNode::StaticClassInfo(), n, false) &&
          !RenForm::RenameMNodePair(pair)) {
        // A pair left with the name of another would make every later
        // calculation fail on it: the user declined, so it goes.
        delete n;
        if (insertAt >= 0) --position;
        continue;
      }
    } else {
      const std::string read = n->GetName();
      // Repeats until the name is free: where "A" and "Copy of A" both exist, a pasted "A" ends as
      // "Copy of Copy of A".
      while (d->ComponentWithName(n->GetName(), &TMNode::StaticClassInfo(), n, false))
        n->SetName("Copy of " + n->GetName());
      if (n->GetName() != read) {
        renames.Old.push_back(read);
        renames.New.push_back(n->GetName());
      }
    }

    bool linked;
    try {
      // With `insertAt` at -1 the node stays where reading put it.
      if (insertAt >= 0) n->SetComponentIndex(insertAt);
      linked = RenForm::RenameMNodePairsAsRequired(n, false, nullptr);
    } catch (...) {
      delete n;
      throw;
    }
    if (!linked && n->IsMNodePair()) {
      // A pasted pair whose bra or ket the user did not choose links nothing.
      delete n;
      if (insertAt >= 0) --position;
      continue;
    }
    // The first node that survives is the result, so null means that nothing was pasted.
    if (!result) result = n;
  }
  if (unused > 0) Global::ShowInfo(IntToStr(unused) + " unused items - see log for details");
  return result;
}

} // namespace MNodeClip
