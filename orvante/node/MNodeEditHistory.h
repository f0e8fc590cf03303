// The undo list of a model editor: one step per user action, each step the
// old and new values of every node the action touched. Undo and redo go
// through the node setters inside one global update, so that every window
// hears of them as of any other edit. Steps of a destroyed node lose that
// node's records; a step left empty is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvante/node/MNodeNotify.h"

class TMNode;

enum class TMNodeEditKind : uint8_t { Value, Float, Increment, StdDev, Setting, Text };

// Writes a node's text (its comment, or for an expression node its
// expression); the editor that records a text edit says which.
using TMNodeTextSetter = void (*)(TMNode* node, const std::string& text);

struct TMNodeEdit {
  TMNode* Node = nullptr;
  TMNodeEditKind Kind = TMNodeEditKind::Value;
  int32_t Index = 0;
  double OldValue = 0, NewValue = 0; // parameter values, flags (0/1), settings
  std::string OldText, NewText;
  TMNodeTextSetter SetText = nullptr;
};

class TMNodeEditHistory {
public:
  TMNodeEditHistory();
  ~TMNodeEditHistory();
  TMNodeEditHistory(const TMNodeEditHistory&) = delete;
  TMNodeEditHistory& operator=(const TMNodeEditHistory&) = delete;

  // Records between BeginStep and EndStep form one step; nested pairs join
  // the outer step. A step without records is not kept. A new step clears
  // what could be redone.
  void BeginStep();
  void EndStep();
  // Outside a step a record is a step of its own. Recording an edit of a
  // node and index already in the open step keeps the first old value, so
  // that a wheel session of many changes undoes to where it started.
  void Record(const TMNodeEdit& edit);

  bool CanUndo() const { return !m_undo.empty(); }
  bool CanRedo() const { return !m_redo.empty(); }
  // Write the old (undo) or new (redo) values back; false when there was
  // nothing to do. A setter's exception propagates after the global update
  // has ended; the step stays where it was.
  bool Undo();
  bool Redo();
  // A new or reopened project: nothing of the old one can be undone.
  void Clear();
  size_t UndoCount() const { return m_undo.size(); }

private:
  using TStep = std::vector<TMNodeEdit>;
  void NodeChanged(TMNode* sender, TMNodeChange change, int32_t index);
  static void Apply(const TStep& step, bool undo);
  static void Forget(std::vector<TStep>& steps, TMNode* node);

  std::vector<TStep> m_undo, m_redo;
  TStep m_open;
  int m_depth = 0;
};
