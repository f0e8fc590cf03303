// The edit commands (cut, copy, paste, clear, undo, redo, select all,
// print, print preview) as actions that know no control: each names the
// method it runs on the focused control and the method that tells whether it
// is available, and finds them by name at run time among the control's
// invokable methods. Stock line edits and combo boxes, which offer no such
// methods, are served by two adapters. The enabled state follows the focus
// and is refreshed while the program is idle.
#pragma once

#include <cstdint>
#include <string>

#include <QAction>
#include <QMetaMethod>
#include <QPointer>

#include "wutils/gui/LogLines.h"

class QComboBox;
class QLineEdit;
class QWidget;

// A method found by name: the object it runs on and the method itself.
struct TFoundMethod {
  QObject* Object = nullptr;
  QMetaMethod Method;
};

namespace ExActn {
// Finds the parameterless method name (ASCII case ignored) of target, then
// in the line-edit or combo-box adapter pointed at target.
bool GetMethod(QObject* target, TFoundMethod& method, const std::string& name);
// Runs it when found; its exceptions pass to the caller.
void DoExecuteMethod(QObject* target, const std::string& name);
// The control the edit commands act on: the focused one (a combo box's own
// line edit counts as the combo box).
QWidget* FocusedTarget();
// Refreshes every edit action now (the idle refresh does it otherwise).
void UpdateActions();
} // namespace ExActn

class TActionBase : public QAction {
  Q_OBJECT
public:
  explicit TActionBase(QObject* parent = nullptr);
  ~TActionBase() override;
  // The one control the action serves; null: the focused control. A
  // destroyed control unbinds itself.
  QWidget* Control() const { return m_control; }
  void SetControl(QWidget* control) { m_control = control; }
  void SetShortCut(uint16_t key, TShiftState shift);
  // The candidate the action tries: Control, else the focused control.
  QWidget* Target() const;
  // The control the action acts on now: Control, or the focused control or
  // the nearest control holding it that the action handles; nullptr: none.
  QWidget* FindTarget();
  virtual bool HandlesTarget(QObject*) { return false; }
  virtual void UpdateTarget(QObject*) {}
  virtual void ExecuteTarget(QObject*) {}
  // Tries the target: enables or disables the action.
  void Update();

private:
  QPointer<QWidget> m_control;
};

class TExAction : public TActionBase {
  Q_OBJECT
public:
  explicit TExAction(QObject* parent = nullptr);
  std::string UpdateMethodName, ExecuteMethodName;
  bool HandlesTarget(QObject* target) override;
  void UpdateTarget(QObject* target) override;
  void ExecuteTarget(QObject* target) override;
};

class TExSelAction : public TExAction {
  Q_OBJECT
public:
  explicit TExSelAction(QObject* parent = nullptr);
};

#define ORV_EX_ACTION(Name, Base)                                                                  \
  class Name : public Base {                                                                       \
    Q_OBJECT                                                                                       \
  public:                                                                                          \
    explicit Name(QObject* parent = nullptr);                                                      \
  }

ORV_EX_ACTION(TExCopy, TExSelAction);
ORV_EX_ACTION(TExClear, TExSelAction);
ORV_EX_ACTION(TExPaste, TExAction);
ORV_EX_ACTION(TExUndo, TExAction);
ORV_EX_ACTION(TExRedo, TExAction);
ORV_EX_ACTION(TExSelectAll, TExAction);
ORV_EX_ACTION(TExPrint, TExAction);
ORV_EX_ACTION(TExPrintPreview, TExAction);

class TExCut : public TExSelAction {
  Q_OBJECT
public:
  explicit TExCut(QObject* parent = nullptr);
  // Copies first; a target without "CopyToClipboard" only loses its
  // selection.
  void ExecuteTarget(QObject* target) override;
};

// The adapters: the edit methods by name for a stock line edit and a stock
// combo box. Undo and redo go to the widget's own.
class TCustomEditHolder : public QObject {
  Q_OBJECT
public:
  QPointer<QLineEdit> Edit;
  Q_INVOKABLE void CopyToClipboard();
  Q_INVOKABLE bool CanCopyToClipboard() const;
  Q_INVOKABLE void ClearSelection();
  Q_INVOKABLE void PasteFromClipboard();
  Q_INVOKABLE bool CanPasteFromClipboard() const;
  Q_INVOKABLE void SelectAll();
  Q_INVOKABLE bool CanUndo() const { return true; }
  Q_INVOKABLE bool CanRedo() const { return true; }
  Q_INVOKABLE void Undo();
  Q_INVOKABLE void Redo();
};

class TCustomComboBoxHolder : public QObject {
  Q_OBJECT
public:
  QPointer<QComboBox> Combo;
  Q_INVOKABLE void CopyToClipboard();
  Q_INVOKABLE bool CanCopyToClipboard() const;
  Q_INVOKABLE void ClearSelection();
  Q_INVOKABLE void PasteFromClipboard();
  Q_INVOKABLE bool CanPasteFromClipboard() const;
  Q_INVOKABLE void SelectAll();
  Q_INVOKABLE bool CanUndo() const;
  Q_INVOKABLE bool CanRedo() const;
  Q_INVOKABLE void Undo();
  Q_INVOKABLE void Redo();
};

// The undo and redo entry points of combo boxes: their line edit's own.
namespace ComboFix {
void ComboBoxUndo(QComboBox* combo);
void ComboBoxRedo(QComboBox* combo);
bool ComboBoxCanUndo(QComboBox* combo);
bool ComboBoxCanRedo(QComboBox* combo);
} // namespace ComboFix
