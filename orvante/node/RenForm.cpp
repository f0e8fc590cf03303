#include "orvante/node/RenForm.h"

#include "orvante/node/MNode.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/node/MNodePair.h"
#include "utils/Worker.h"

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

// The user who cancels every question, in the log so that a script sees
// why a paste left a pair out.
class THeadlessChooser : public TRenameChooser {
public:
  bool Choose(const std::string& caption, TRenameSide&, TRenameSide&) override {
    Worker::Log().WriteLn(caption + ": no one to ask, cancelled");
    return false;
  }
};

TRenameChooser* g_chooser = nullptr;

bool IsCandidate(const TMNodePair* pair, const TMNode* n) {
  return n && !n->Destroying() && n->InheritsFrom(pair->BraKetClass());
}

// The pairs asked about in one fix-up: a pair that fails again after its
// answer would be asked for ever.
using TAsked = std::set<const TMNodePair*>;

bool RenameAsRequired(TMNode* node, bool isNew, TAsked& asked);

bool Rename(TMNodePair* pair, TMNode* node, bool isNew, TAsked& asked) {
  (void)isNew; // a new pair the user gives up on is its caller's to free
  TMNode* braOwner = pair->BraOwner();
  TMNode* ketOwner = pair->KetOwner();
  if (!braOwner || !ketOwner) throw Exception("Fix parent node first");
  TRenameSide bra, ket;
  const std::string braText = StuffComboBox(pair, braOwner, bra, pair->Bra(), pair->BraName());
  const std::string ketText = StuffComboBox(pair, ketOwner, ket, pair->Ket(), pair->KetName());
  if (!node || braText.empty() || ketText.empty()) {
    if (!RenameChooser().Choose("Rename " + pair->UniqueName(false), bra, ket)) return false;
  }
  asked.insert(pair);
  std::unique_ptr<Exception> e = pair->SetBraKetNameE(UnstuffComboBox(pair, braOwner, bra),
                                                      UnstuffComboBox(pair, ketOwner, ket), node);
  if (!e) return true;
  e.reset();
  // Something under the node still misses a link: ask for it, once each.
  const bool linked = RenameAsRequired(node ? node : pair, false, asked);
  pair->SetThisModified(true);
  MNode::PerformMNodeNotification(pair, TMNodeChange::mnNameChange, -1);
  return linked;
}

bool RenameAsRequired(TMNode* node, bool isNew, TAsked& asked) {
  std::unique_ptr<Exception> e = node->FixupProperties();
  while (e) {
    if (auto* missing = dynamic_cast<ECantFindState*>(e.get())) {
      auto* pair = const_cast<TMNodePair*>(missing->Pair);
      e.reset();
      if (!pair) return false;
      if (asked.count(pair)) throw EReportException("Cannot relink " + pair->UniqueName(false));
      if (!Rename(pair, node, isNew, asked)) return false;
      e = node->FixupProperties();
    } else if (dynamic_cast<EReportException*>(e.get())) {
      return true;
    } else {
      MNode::RaiseFixupError(std::move(e));
    }
  }
  return true;
}

} // namespace

void SetRenameChooser(TRenameChooser* chooser) {
  g_chooser = chooser;
}

TRenameChooser& RenameChooser() {
  static THeadlessChooser headless;
  return g_chooser ? *g_chooser : headless;
}

std::string StuffComboBox(const TMNodePair* pair, TMNode* owner, TRenameSide& side,
                          const TMNode* current, std::string name) {
  // A linked node wins over the stored name.
  if (current) name = current->GetName();
  side.Candidates.clear();
  side.Selected = -1;
  for (int32_t i = 0; owner && i < owner->Count(); ++i) {
    const TMNode* n = owner->GetItem(i);
    if (!IsCandidate(pair, n)) continue;
    if (n->GetName() == name) side.Selected = int32_t(side.Candidates.size());
    side.Candidates.push_back(n->GetName());
  }
  if (side.Candidates.size() != 1) return {};
  side.Selected = 0;
  return side.Candidates[0];
}

std::string UnstuffComboBox(const TMNodePair* pair, TMNode* owner, const TRenameSide& side) {
  if (side.Selected < 0) return {};
  int32_t k = 0;
  for (int32_t i = 0; owner && i < owner->Count(); ++i) {
    const TMNode* n = owner->GetItem(i);
    if (!IsCandidate(pair, n)) continue;
    if (k++ == side.Selected) return n->GetName();
  }
  return {};
}

bool RenameMNodePair(TMNodePair* pair, TMNode* node, bool isNew) {
  TAsked asked;
  return Rename(pair, node, isNew, asked);
}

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
  return RenameMNodePair(pair, nullptr, false);
}

bool RenameMNodePairsAsRequired(TMNode* node, bool isNew, void* form) {
  if (const TRenameAsRequired& hook = AsRequiredHook()) return hook(node, isNew, form);
  if (!node) return true;
  TAsked asked;
  return RenameAsRequired(node, isNew, asked);
}

void SetRenameMNodePair(TRenamePair hook) {
  PairHook() = std::move(hook);
}

void SetRenameMNodePairsAsRequired(TRenameAsRequired hook) {
  AsRequiredHook() = std::move(hook);
}

} // namespace RenForm
