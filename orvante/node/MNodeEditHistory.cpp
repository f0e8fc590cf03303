/*
 * Collects node edits into steps and plays them back through the node setters. Record fills the
 * open step, EndStep moves a step with records to the undo list and empties the redo list, and
 * Undo and Redo apply the last step of one list before moving it to the other. The steps hold bare
 * node pointers, so the history listens for destroyed nodes and drops their records.
 */
#include "orvante/node/MNodeEditHistory.h"

#include <algorithm>

#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"

namespace {

// Ends the global update on every path, an exception's included.
struct TGlobalUpdate {
  TGlobalUpdate() { Global::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { Global::EndGlobalUpdate(false); }
};

} // namespace

TMNodeEditHistory::TMNodeEditHistory() {
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TMNodeEditHistory::NodeChanged>(this),
                              {TMNodeChange::mnDestroy});
}

// The notification is bound to this object and has to go before the object does.
TMNodeEditHistory::~TMNodeEditHistory() {
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TMNodeEditHistory::NodeChanged>(this));
}

void TMNodeEditHistory::BeginStep() {
  if (m_depth++ == 0) m_open.clear();
}

// A surplus EndStep is ignored, so the depth never falls below zero.
void TMNodeEditHistory::EndStep() {
  if (m_depth == 0 || --m_depth > 0) return;
  if (!m_open.empty()) {
    m_undo.push_back(std::move(m_open));
    m_redo.clear();
  }
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  m_open.clear();
}

// The inner BeginStep and EndStep do nothing inside an open step (depth 1, 2, 1) and make a step
// of one record outside it (0, 1, 0). Edits 1 to 2 and 2 to 5 of one value merge into 1 to 5.
void TMNodeEditHistory::Record(const TMNodeEdit& edit) {
  if (edit.Node == nullptr) return;
  BeginStep();
  auto same = std::find_if(m_open.begin(), m_open.end(), [&](const TMNodeEdit& e) {
    return e.Node == edit.Node && e.Kind == edit.Kind && e.Index == edit.Index;
  });
  if (same == m_open.end()) {
    m_open.push_back(edit);
  } else {
    same->NewValue = edit.NewValue;
    same->NewText = edit.NewText;
  }
  EndStep();
}

void TMNodeEditHistory::Apply(const TStep& step, bool undo) {
  TGlobalUpdate update;
  // Undo in reverse order, so that several edits of one value end at the first old one.
  auto apply = [undo](const TMNodeEdit& e) {
    const double v = undo ? e.OldValue : e.NewValue;
    switch (e.Kind) {
    case TMNodeEditKind::Value:
      e.Node->SetParameter(e.Index, v);
      break;
    case TMNodeEditKind::Float:
      e.Node->SetFloating(e.Index, v != 0);
      break;
    case TMNodeEditKind::Increment:
      e.Node->SetIncrement(e.Index, v);
      break;
    case TMNodeEditKind::StdDev:
      e.Node->SetStdDev(e.Index, v);
      break;
    case TMNodeEditKind::Setting:
      e.Node->SetSetting(e.Index, static_cast<int32_t>(v));
      break;
    case TMNodeEditKind::Text: {
      const std::string& text = undo ? e.OldText : e.NewText;
      if (e.SetText != nullptr)
        e.SetText(e.Node, text);
      else
        e.Node->SetComment(text);
      break;
    }
    }
  };
  if (undo)
    std::for_each(step.rbegin(), step.rend(), apply);
  else
    std::for_each(step.begin(), step.end(), apply);
}

bool TMNodeEditHistory::Undo() {
  if (m_undo.empty()) return false;
  Apply(m_undo.back(), true);
  m_redo.push_back(std::move(m_undo.back()));
  m_undo.pop_back();
  return true;
}

// Works on the lists directly and not through EndStep, which would clear the steps still to be
// redone.
bool TMNodeEditHistory::Redo() {
  if (m_redo.empty()) return false;
  Apply(m_redo.back(), false);
  m_undo.push_back(std::move(m_redo.back()));
  m_redo.pop_back();
  return true;
}

// The depth is kept, so that a Clear inside a step leaves its BeginStep and EndStep paired.
void TMNodeEditHistory::Clear() {
  m_undo.clear();
  m_redo.clear();
  m_open.clear();
}

void TMNodeEditHistory::Forget(std::vector<TStep>& steps, TMNode* node) {
  for (TStep& step : steps)
    std::erase_if(step, [node](const TMNodeEdit& e) { return e.Node == node; });
  // An empty step would make CanUndo true with nothing to write back.
  std::erase_if(steps, [](const TStep& step) { return step.empty(); });
}

void TMNodeEditHistory::NodeChanged(TMNode* sender, TMNodeChange change, int32_t) {
  if (change != TMNodeChange::mnDestroy) return;
  Forget(m_undo, sender);
  Forget(m_redo, sender);
  std::erase_if(m_open, [sender](const TMNodeEdit& e) { return e.Node == sender; });
}
