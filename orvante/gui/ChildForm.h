// The base of every window that shows one part of the model and follows it:
// bound to one tree (its base node) and showing one node of it (the current
// node), it rebuilds its selector when the tree changes and hands parameter
// and setting changes to the window. While a bulk change of the model is
// open (the engine's global update count above zero) rebuilding waits: the
// windows that wanted it are marked and each rebuilds once when the
// outermost bulk change ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

#include "orvante/engine/QuantumMath.h"
#include "orvante/gui/SettingsForm.h"
#include "orvante/node/MNode.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/QuantumSpin.h"

class TChildForm : public TSettingsForm {
  Q_OBJECT
public:
  explicit TChildForm(QWidget* parent = nullptr);
  ~TChildForm() override;

  TMNode* BaseNode = nullptr;
  TMNode* CurrentMNode = nullptr;
  // The current node's unique name, "??" without one; windows compare it to
  // see renames.
  std::string CurrentName = "??";
  std::unique_ptr<std::vector<std::string>> SymmetryList;
  bool RestuffPending = false;

  virtual void SetBaseNode(TMNode* node);
  virtual void ParameterChanged(TMNode* node, int32_t index) = 0;
  virtual void SettingChanged(TMNode* node, int32_t index) = 0;
  virtual void PropNameChanged(TMNode* node, int32_t index) {}
  // Adds one node to the selector; a tree selector may replace parent by
  // the item it made, so that children nest under it.
  virtual int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                              QTreeWidgetItem*& parent) = 0;
  virtual void Restuff();
  virtual bool CanRestuff() const;
  virtual TMNodeClass BaseNodeClass() const = 0;
  virtual void ShowItem(TMNode* node) = 0;
  virtual void StuffSelector(TMNode* node);

  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  void UpdateActions() override;
  void ApplyFix() override;

  // The engine's bulk-change bracket; the outer end without cancel rebuilds
  // the marked windows.
  static void BeginGlobalUpdate();
  static void EndGlobalUpdate(bool cancel);
  // Marks this window, then closes a bulk change it opened itself.
  void EndUpdate(bool needRestuff, bool cancel);
  static int32_t Lockout();
  // Rebuilds every marked window (what the desktop runs when the outermost
  // bulk change ends).
  static void RestuffMarked();

  void SetCurrentMNode(TMNode* node);
  static void SetItemIndex(QComboBox* combo, const TMNode* node);
  static QTreeWidgetItem* FindObject(QTreeWidget* tree, const TMNode* node);
  void Stuff(TMNode* node, const std::string& prefix, QTreeWidgetItem* parent);
  void BaseStuffSelector(TMNode* node);
  void StuffSelectorHelper(TMNode* node, QComboBox* combo);
  void ComboBoxChange(QComboBox* combo);
  // Configures a quantum-number box for the node's quantum numbers of a
  // kind, keeping the value's distance from the lower end.
  void UpdateQNoBox(TMNode* node, QLabel* caption, TQuantumSpin* spin, TQnoType type);
  // Turns an integer box into a selector of the node's symmetry names.
  void UpdateSymmetrySpin(TSpinBox* spin, TMNode* node, bool disable);

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  bool m_destroying = false;
};

namespace ChildForm {
// The node-kind text of a selector entry: the class name without its first
// letter, then ": ".
std::string KindLabel(const TMNode* node);
// A pair's label "<bra|pair|ket>", "?" for a missing end.
std::string PairLabel(const TMNode* pair);
} // namespace ChildForm
