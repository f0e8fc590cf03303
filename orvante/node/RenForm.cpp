#include "orvante/node/RenForm.h"

#include "orvante/node/MNode.h"
#include "orvante/node/MNodePair.h"

namespace RenForm {
namespace {

RenForm::TRenamePair& PairHook() {
  static TRenamePair hook;
  return hook;
}
RenForm::TRenameAsRequired& AsRequiredHook() {
  static TRenameAsRequired hook;
  return hook;
}

// Pre-order walk of the subtree; stops when visit answers true.
template <class F> bool Walk(TMNode* node, F& visit) {
  if (visit(node)) return true;
  for (int32_t i = 0; i < node->Count(); ++i)
    if (Walk(node->GetItem(i), visit)) return true;
  return false;
}

} // namespace

TMNodePair* FirstUnlinkedPair(TMNode* node) {
  if (!node) return nullptr;
  TMNodePair* missing = nullptr;
  auto visit = [&missing](TMNode* n) {
    if (!n->IsMNodePair() || n->Destroying()) return false;
    auto* pair = static_cast<TMNodePair*>(n);
    std::unique_ptr<Exception> e = pair->FixupName();
    if (!e) return false;
    if (dynamic_cast<ECantFindState*>(e.get())) {
      missing = pair;
      return true;
    }
    if (dynamic_cast<EWarningException*>(e.get())) return true;
    MNode::RaiseFixupError(std::move(e));
  };
  Walk(node, visit);
  return missing;
}

bool RenameMNodePair(TMNodePair* pair) {
  if (const TRenamePair& hook = PairHook()) return hook(pair);
  return false;
}

bool RenameMNodePairsAsRequired(TMNode* node, bool isNew, void* form) {
  if (const TRenameAsRequired& hook = AsRequiredHook()) return hook(node, isNew, form);
  // The user who cancels: whatever needs a dialog stays as it is.
  return FirstUnlinkedPair(node) == nullptr;
}

void SetRenameMNodePair(TRenamePair hook) {
  PairHook() = std::move(hook);
}

void SetRenameMNodePairsAsRequired(TRenameAsRequired hook) {
  AsRequiredHook() = std::move(hook);
}

} // namespace RenForm
