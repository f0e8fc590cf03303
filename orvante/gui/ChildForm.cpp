#include "orvante/gui/ChildForm.h"

#include <algorithm>
#include <limits>

#include <QApplication>
#include <QHideEvent>
#include <QShowEvent>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodePair.h"
#include "orvante/spectrum/SymUtils.h"
#include "utils/RunTime.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/WCompat.h"

namespace {

// A short raise of the count: it keeps rebuilding out while a window fills
// its own controls, and its end never starts a rebuild.
struct TLockout {
  TLockout() { Global::BeginGlobalUpdate(); }
  ~TLockout() { Global::EndGlobalUpdate(true); }
  TLockout(const TLockout&) = delete;
  TLockout& operator=(const TLockout&) = delete;
};

// Whether one of the two is the other or an owner of it.
bool Related(const TMNode* node, const TMNode* current) {
  return node && current && (node->IsAncestorOf(current) || current->IsAncestorOf(node));
}

constexpr int32_t MaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t MinInt = std::numeric_limits<int32_t>::min();

} // namespace

namespace ChildForm {

std::string KindLabel(const TMNode* node) {
  const std::string& name = node->ClassName();
  return (name.empty() ? name : name.substr(1)) + ": ";
}

std::string PairLabel(const TMNode* node) {
  const auto* pair = dynamic_cast<const TMNodePair*>(node);
  if (!pair) return node->GetName();
  // An end that is going counts as missing: the pair may hear of it after
  // the window does.
  const auto name = [](const TMNode* n) {
    return n && !n->Destroying() ? n->GetName() : std::string("?");
  };
  const std::string bra = name(pair->Bra()), ket = name(pair->Ket());
  return "<" + bra + "|" + pair->PairName() + "|" + ket + ">";
}

} // namespace ChildForm

TChildForm::TChildForm(QWidget* parent) : TSettingsForm(parent) {}

TChildForm::~TChildForm() {
  m_destroying = true;
  BaseNode = nullptr;
  CurrentMNode = nullptr;
}

void TChildForm::BeginGlobalUpdate() {
  Global::BeginGlobalUpdate();
}

void TChildForm::EndGlobalUpdate(bool cancel) {
  Global::EndGlobalUpdate(cancel);
  // The idle-time update may have come while the change was still open.
  if (cancel && Lockout() == 0)
    for (QWidget* w : WCompat::Forms())
      if (auto* form = qobject_cast<TChildForm*>(w); form && form->RestuffPending)
        form->RequestUpdateActions();
}

void TChildForm::EndUpdate(bool needRestuff, bool cancel) {
  RestuffPending = RestuffPending || needRestuff;
  EndGlobalUpdate(cancel);
}

int32_t TChildForm::Lockout() {
  return Global::GlobalUpdateCount();
}

void TChildForm::RestuffMarked() {
  // A copy: a rebuild may open or close windows.
  const std::vector<QWidget*> forms = WCompat::Forms();
  for (QWidget* w : forms) {
    // Skip windows closed by an earlier rebuild of this pass.
    const std::vector<QWidget*>& now = WCompat::Forms();
    if (std::find(now.begin(), now.end(), w) == now.end()) continue;
    if (auto* form = qobject_cast<TChildForm*>(w); form && form->RestuffPending) form->Restuff();
  }
}

void TChildForm::SetBaseNode(TMNode* node) {
  CurrentMNode = nullptr;
  BaseNode = node;
  Restuff();
}

void TChildForm::SetCurrentMNode(TMNode* node) {
  if (node) BaseNode = node->Root();
  if (!BaseNode || !node) {
    CurrentMNode = nullptr;
    CurrentName = "??";
  } else {
    CurrentMNode = node;
    CurrentName = node->UniqueName(false);
  }
}

bool TChildForm::CanRestuff() const {
  return Lockout() == 0 && !m_destroying && isVisible();
}

void TChildForm::Restuff() {
  if (!RestuffPending) {
    RestuffPending = true;
    SetCurrentMNode(CurrentMNode);
  }
  if (!CanRestuff()) {
    // The end of the bulk change rebuilds it; a cancelled end leaves it to
    // the idle-time update.
    if (isVisible()) RequestUpdateActions();
    return;
  }
  TMNode* remembered = CurrentMNode;
  {
    TLockout lockout;
    StuffSelector(BaseNode);
  }
  // The mark goes just before the bracket closes, also after a failure, so
  // the closing rebuild of the others does not rebuild this one again.
  struct TShowBracket {
    TChildForm* form;
    TShowBracket(TChildForm* f) : form(f) { Global::BeginGlobalUpdate(); }
    ~TShowBracket() {
      form->RestuffPending = false;
      Global::EndGlobalUpdate(false);
    }
  } bracket(this);
  if (remembered && BaseNode)
    ShowItem(remembered);
  else if (!(CurrentMNode && !BaseNode))
    ShowItem(CurrentMNode);
}

void TChildForm::UpdateActions() {
  TSettingsForm::UpdateActions();
  if (RestuffPending && isVisible()) Restuff();
}

void TChildForm::ApplyFix() {
  // Re-creating the window may hide and show it, which would unbind it.
  TMNode* base = BaseNode;
  TSettingsForm::ApplyFix();
  BaseNode = base;
}

void TChildForm::showEvent(QShowEvent* event) {
  // The count is left as it is: a window shown inside a bulk change (while
  // a project's settings are restored) must not end that change early.
  TSettingsForm::showEvent(event);
}

void TChildForm::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) BaseNode = nullptr;
  TSettingsForm::hideEvent(event);
}

void TChildForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  TSettingsForm::MNodeChange(node, change, index);
  if (m_destroying || !isVisible()) return;
  if (change != TMNodeChange::mnNewBaseNode &&
      (!BaseNode || !node || node->Root() != BaseNode->Root()))
    return;
  switch (change) {
  case TMNodeChange::mnCreate:
  case TMNodeChange::mnNameChange:
    Restuff();
    break;
  case TMNodeChange::mnDestroy:
    if (node == BaseNode) BaseNode = nullptr;
    if (CurrentMNode && node->IsAncestorOf(CurrentMNode)) SetCurrentMNode(node->Owner());
    Restuff();
    break;
  case TMNodeChange::mnParameterChange: {
    const auto* pair = dynamic_cast<const TMNodePair*>(node);
    if (Related(node, CurrentMNode) || dynamic_cast<TCorrelations*>(CurrentMNode) ||
        (pair && CurrentMNode && (pair->Bra() == CurrentMNode || pair->Ket() == CurrentMNode)))
      ParameterChanged(node, index);
    break;
  }
  case TMNodeChange::mnSettingChange:
    if (Related(node, CurrentMNode)) SettingChanged(node, index);
    break;
  case TMNodeChange::mnNewBaseNode:
    if (node && node->InheritsFrom(BaseNodeClass())) SetBaseNode(node);
    break;
  case TMNodeChange::mnPropNameChange:
    if (node == CurrentMNode) PropNameChanged(node, index);
    break;
  default:
    break;
  }
}

void TChildForm::SetItemIndex(QComboBox* combo, const TMNode* node) {
  for (int i = 0; i < combo->count(); ++i)
    if (ItemObject(combo, i) == node) {
      combo->setCurrentIndex(i);
      return;
    }
  combo->setCurrentIndex(-1);
}

QTreeWidgetItem* TChildForm::FindObject(QTreeWidget* tree, const TMNode* node) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if (reinterpret_cast<const TMNode*>((*it)->data(0, Qt::UserRole).value<quintptr>()) == node)
      return *it;
  return nullptr;
}

void TChildForm::Stuff(TMNode* node, const std::string& prefix, QTreeWidgetItem* parent) {
  if (!node || node->Destroying()) return;
  const std::string kind = ChildForm::KindLabel(node);
  std::string childPrefix;
  if (dynamic_cast<TMixture*>(node)) {
    StuffObject(kind, node->GetName(), node, parent);
  } else if (node->IsMNodePair()) {
    const std::string name = ChildForm::PairLabel(node);
    StuffObject(kind + prefix, name, node, parent);
    childPrefix = prefix + name + " - ";
  } else {
    StuffObject(kind + prefix, node->GetName(), node, parent);
    childPrefix = prefix + node->GetName() + " - ";
  }
  for (int32_t i = 0; i < node->Count(); ++i)
    Stuff(node->GetItem(i), childPrefix, parent);
}

void TChildForm::BaseStuffSelector(TMNode* node) {
  TLockout lockout;
  if (!node || node->Destroying()) {
    CurrentMNode = nullptr;
    return;
  }
  if (std::unique_ptr<Exception> problem = node->FixupProperties())
    if (QWidget* main = WCompat::MainForm())
      main->setStatusTip(QString::fromStdString(problem->what()));
}

void TChildForm::StuffSelector(TMNode* node) {
  BaseStuffSelector(node);
}

void TChildForm::StuffSelectorHelper(TMNode* node, QComboBox* combo) {
  BaseStuffSelector(node);
  {
    TLockout lockout;
    combo->clear();
    if (node && !node->Destroying()) {
      // The user's choices only: filling the box must not show entries.
      if (!combo->property("orvanteSelector").toBool()) {
        combo->setProperty("orvanteSelector", true);
        connect(combo, &QComboBox::activated, this,
                [this, combo](int) { GuiCommand::Run([&] { ComboBoxChange(combo); }); });
      }
      Stuff(node, "", nullptr);
      if (combo->count() > 0) combo->setCurrentIndex(0);
    }
  }
  UpdateComboBox(combo, nullptr);
  ComboBoxChange(combo);
}

void TChildForm::ComboBoxChange(QComboBox* combo) {
  const bool inBulkChange = Lockout() > 0;
  TLockout lockout;
  TMNode* chosen = nullptr;
  if (BaseNode && combo->currentIndex() >= 0)
    chosen = static_cast<TMNode*>(ItemObject(combo, combo->currentIndex()));
  if (!inBulkChange) {
    ShowItem(chosen);
  } else if (chosen) {
    // Shown by the rebuild when the bulk change ends: the window is marked
    // for it, or the choice would never be shown.
    SetCurrentMNode(chosen);
    RestuffPending = true;
    RequestUpdateActions();
  }
}

void TChildForm::UpdateQNoBox(TMNode* node, QLabel* caption, TQuantumSpin* spin, TQnoType type) {
  auto* info = dynamic_cast<TQnoInfoMNode*>(node);
  if (!info) {
    spin->SetValue(spin->ValueAB());
    return;
  }
  const TQnoInfo q = info->QnoInfo(type);
  if (caption) caption->setText(QString::fromStdString(q.Name));
  int32_t offset = CheckedSub(spin->ValueAB(), spin->MinValue);
  int32_t min = q.Min;
  if (min != MinInt) min = CheckedSub(min, q.Step);
  if (q.Step > 1) {
    offset = (offset / q.Step) * q.Step;
    spin->SetUseGlobalFormat(true);
  } else {
    spin->SetUseGlobalFormat(false);
    spin->SetFormat(TQuantumNumberFormat::qft2J);
  }
  spin->Increment = q.Step;
  spin->MinValue = min;
  spin->MaxValue = q.Max;
  const int64_t wanted = int64_t(min) + offset;
  spin->SetValue(int32_t(std::min<int64_t>(wanted, q.Max)));
}

void TChildForm::UpdateSymmetrySpin(TSpinBox* spin, TMNode* node, bool disable) {
  const std::string oldText = spin->Text().toStdString();
  spin->setEnabled(!disable);
  SymmetryList = SymUtils::MakeSymmetryList(node);
  spin->OnGetIntegerValue = [this](TSpinBox*, int32_t& value, const std::string& text, bool& ok) {
    if (text.empty()) {
      value = -1;
      ok = true;
    } else {
      ok = SymUtils::TryStrToSymmetry(value, text, SymmetryList.get());
    }
  };
  spin->OnSetIntegerValue = [this](TSpinBox*, int32_t value, std::string& text) {
    text = SymUtils::SymmetryToStr(value, SymmetryList.get());
  };
  int32_t index = -1;
  if (SymmetryList) {
    spin->MaxValue = int32_t(SymmetryList->size()) - 1;
    for (size_t k = 0; k < SymmetryList->size(); ++k)
      if (SameText((*SymmetryList)[k], oldText)) {
        index = int32_t(k);
        break;
      }
    if (index < spin->MinValue) {
      int32_t n = 0;
      index = TryStrToInt(oldText, n) && n >= spin->MinValue && n <= spin->MaxValue ? n : 0;
    }
  } else {
    spin->MaxValue = 30;
    index = -1;
  }
  spin->SetValue(index);
}
