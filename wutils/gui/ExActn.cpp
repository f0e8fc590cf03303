/*
 * Binds command actions to controls at run time by looking up parameterless methods by name in
 * Qt's meta-objects. Each action enters a shared list when constructed; a timer and focus changes
 * walk that list, and every action then finds its target and sets its enabled state from the
 * target's query method. A trigger finds the target again and invokes the execute method on it.
 * Line edits and combo boxes lacking a method fall back to two shared adapters, which a lookup
 * points at the control, so a lookup result must be used before the next lookup moves the adapter.
 */
#include "wutils/gui/ExActn.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/gui/EditOps.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/KeyMap.h"
#include "wutils/gui/WCompat.h"

namespace {

// Every live action, refreshed together at idle time.
std::vector<TActionBase*>& AllActions() {
  static std::vector<TActionBase*> list;
  return list;
}

TCustomEditHolder& EditHolder() {
  static auto* holder = new TCustomEditHolder; // lives as long as the program
  return *holder;
}

TCustomComboBoxHolder& ComboHolder() {
  static auto* holder = new TCustomComboBoxHolder;
  return *holder;
}

// Inherited methods count too, and base classes come first in the index order, so the first match
// wins. Because case is ignored, "Undo" already matches QLineEdit's own slot undo(), while
// "CopyToClipboard" matches nothing there and leads to the adapter. On failure found is left
// untouched.
bool FindInClass(QObject* object, const std::string& name, TFoundMethod& found) {
  const QMetaObject* mo = object->metaObject();
  const QByteArray wanted = QByteArray::fromStdString(name).toLower();
  for (int i = 0; i < mo->methodCount(); ++i) {
    const QMetaMethod m = mo->method(i);
    if (m.parameterCount() != 0 || m.methodType() == QMetaMethod::Signal) continue;
    if (m.name().toLower() != wanted) continue;
    found = {object, m};
    return true;
  }
  return false;
}

// The idle refresh: a coarse timer plus a refresh at each focus change.
void EnsureRefresh() {
  static bool armed = false;
  // Without an application object the flag stays false, so the next action constructed tries
  // again.
  if (armed || !QCoreApplication::instance()) return;
  armed = true;
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(200);
  QObject::connect(timer, &QTimer::timeout, [] { ExActn::UpdateActions(); });
  timer->start();
  // The zero timer puts the refresh off until control is back in the event loop, when the focus
  // change is complete.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    QObject::connect(app, &QApplication::focusChanged, app,
                     [] { QTimer::singleShot(0, [] { ExActn::UpdateActions(); }); });
}

} // namespace

namespace ExActn {

// The control's own method wins over the adapter's. Reaching an adapter redirects it even when the
// name is then not found there.
bool GetMethod(QObject* target, TFoundMethod& method, const std::string& name) {
  if (!target || name.empty()) return false;
  if (FindInClass(target, name, method)) return true;
  if (auto* edit = qobject_cast<QLineEdit*>(target)) {
    EditHolder().Edit = edit;
    return FindInClass(&EditHolder(), name, method);
  }
  if (auto* combo = qobject_cast<QComboBox*>(target)) {
    ComboHolder().Combo = combo;
    return FindInClass(&ComboHolder(), name, method);
  }
  return false;
}

// Lookup and call stay together so that a shared adapter still points at this target. The direct
// call finishes before returning; an unknown name does nothing.
void DoExecuteMethod(QObject* target, const std::string& name) {
  TFoundMethod m;
  if (GetMethod(target, m, name)) m.Method.invoke(m.Object, Qt::DirectConnection);
}

// A line edit that merely sits inside a combo box, without being its lineEdit(), remains its own
// target. The result is null when nothing has the focus.
QWidget* FocusedTarget() {
  QWidget* w = QApplication::focusWidget();
  if (auto* edit = qobject_cast<QLineEdit*>(w))
    if (auto* combo = qobject_cast<QComboBox*>(edit->parentWidget());
        combo && combo->lineEdit() == edit)
      return combo;
  return w;
}

void UpdateActions() {
  // A copy: an update may create or destroy actions.
  const std::vector<TActionBase*> list = AllActions();
  // Each pointer is looked for in the live list before it is dereferenced, so an action destroyed
  // by an earlier update is skipped. Actions created during the pass wait for the next one.
  for (TActionBase* a : list)
    if (std::find(AllActions().begin(), AllActions().end(), a) != AllActions().end()) a->Update();
}

} // namespace ExActn

// ---- actions

TActionBase::TActionBase(QObject* parent) : QAction(parent) {
  AllActions().push_back(this);
  EnsureRefresh();
  // The target is resolved again at the trigger, since the focus may have moved since the last
  // refresh.
  connect(this, &QAction::triggered, this, [this] {
    if (QWidget* t = FindTarget()) GuiCommand::Run([&] { ExecuteTarget(t); });
  });
}

void TActionBase::SetShortCut(uint16_t key, TShiftState shift) {
  setShortcut(KeyMap::Sequence(key, shift));
}

QWidget* TActionBase::Target() const {
  return m_control ? m_control.data() : ExActn::FocusedTarget();
}

QWidget* TActionBase::FindTarget() {
  // A bound control that is not handled yields no target; the focus is not tried instead.
  if (m_control) return HandlesTarget(m_control) ? m_control.data() : nullptr;
  // The focused control first, then the controls that hold it (a grid's
  // focus may sit in its viewport), up to its window.
  for (QWidget* w = ExActn::FocusedTarget(); w; w = w->parentWidget()) {
    if (HandlesTarget(w)) return w;
    // The window itself is still tried, but the walk ends there: a command in a dialog does not
    // reach the window that is the dialog's parent.
    if (w->isWindow()) break;
  }
  return nullptr;
}

void TActionBase::Update() {
  if (QWidget* t = FindTarget())
    UpdateTarget(t);
  else
    setEnabled(false);
}

TActionBase::~TActionBase() {
  std::erase(AllActions(), this);
}

TExAction::TExAction(QObject* parent) : TActionBase(parent) {}

// A bound control is accepted without checking that it has the method. Otherwise the execute
// method alone decides, not the query: a control with nothing selected remains the target and
// disables the action, rather than passing it on to its parent.
bool TExAction::HandlesTarget(QObject* target) {
  if (Control()) return target == Control();
  TFoundMethod m;
  return ExActn::GetMethod(target, m, ExecuteMethodName);
}

void TExAction::UpdateTarget(QObject* target) {
  if (UpdateMethodName.empty()) {
    setEnabled(true);
    return;
  }
  TFoundMethod m;
  // A query that is missing or does not return bool leaves the enabled state as it was.
  if (!ExActn::GetMethod(target, m, UpdateMethodName)) return;
  if (m.Method.returnType() != QMetaType::Bool) return;
  bool on = false;
  try {
    // Only a direct call can deliver the return value; on stays false if the invocation fails.
    m.Method.invoke(m.Object, Qt::DirectConnection, Q_RETURN_ARG(bool, on));
  } catch (...) {
    // A failing query means "not available now", never a message.
    on = false;
  }
  setEnabled(on);
}

void TExAction::ExecuteTarget(QObject* target) {
  ExActn::DoExecuteMethod(target, ExecuteMethodName);
}

TExSelAction::TExSelAction(QObject* parent) : TExAction(parent) {
  ExecuteMethodName = "CopyToClipboard";
  UpdateMethodName = "CanCopyToClipboard";
}

namespace {

// The hint splits at its first bar: "Cut|Cuts the selection..." gives the tool tip "Cut" and the
// rest as status tip, while "Print" without a bar serves as both. Key 0 means no shortcut.
void Setup(TExAction& a, const char* caption, const char* hint, uint16_t key, TShiftState shift,
           const char* execute, const char* update) {
  a.setText(QString::fromUtf8(caption));
  const QString h = QString::fromUtf8(hint);
  a.setToolTip(h.section(QLatin1Char('|'), 0, 0));
  a.setStatusTip(h.contains(QLatin1Char('|')) ? h.section(QLatin1Char('|'), 1) : h);
  a.setWhatsThis(h);
  if (key) a.SetShortCut(key, shift);
  a.ExecuteMethodName = execute;
  a.UpdateMethodName = update;
}

const TShiftState kCtrl{TShiftKey::ssCtrl};

} // namespace

TExCut::TExCut(QObject* parent) : TExSelAction(parent) {
  Setup(*this, "Cu&t", "Cut|Cuts the selection and puts it on the Clipboard", 'X', kCtrl,
        "ClearSelection", "CanCopyToClipboard");
}

// The copy must come first because the inherited step erases the selection. If copying throws, the
// erase is not reached and the text stays.
void TExCut::ExecuteTarget(QObject* target) {
  ExActn::DoExecuteMethod(target, "CopyToClipboard");
  TExSelAction::ExecuteTarget(target);
}

TExCopy::TExCopy(QObject* parent) : TExSelAction(parent) {
  Setup(*this, "&Copy", "Copy|Copies the selection and puts it on the Clipboard", 'C', kCtrl,
        "CopyToClipboard", "CanCopyToClipboard");
}

TExClear::TExClear(QObject* parent) : TExSelAction(parent) {
  Setup(*this, "Cle&ar", "Clear|Erases the selection", VK::Delete, kCtrl, "ClearSelection",
        "CanCopyToClipboard");
}

TExPaste::TExPaste(QObject* parent) : TExAction(parent) {
  Setup(*this, "&Paste", "Paste|Inserts Clipboard contents", 'V', kCtrl, "PasteFromClipboard",
        "CanPasteFromClipboard");
}

TExUndo::TExUndo(QObject* parent) : TExAction(parent) {
  Setup(*this, "&Undo", "Undo|Undo last action", 'Z', kCtrl, "Undo", "CanUndo");
}

TExRedo::TExRedo(QObject* parent) : TExAction(parent) {
  Setup(*this, "&Redo", "Redo|Redo last undone action", 'Z',
        {TShiftKey::ssShift, TShiftKey::ssCtrl}, "Redo", "CanRedo");
}

TExSelectAll::TExSelectAll(QObject* parent) : TExAction(parent) {
  Setup(*this, "Select &All", "Select All|Select all text", 'A', kCtrl, "SelectAll", "");
}

TExPrint::TExPrint(QObject* parent) : TExAction(parent) {
  Setup(*this, "&Print", "Print", 0, {}, "Print", "CanPrint");
}

// Shares the CanPrint query with the print action, so one method on the control governs both.
TExPrintPreview::TExPrintPreview(QObject* parent) : TExAction(parent) {
  Setup(*this, "Print Pre&view", "Print Preview|Show and adjust how a printed page will look", 0,
        {}, "PrintPreview", "CanPrint");
}

// ---- adapters

namespace {

void PutText(const QString& s) {
  Clipboard::TOpen open;
  Clipboard::Current().SetText(s.toStdString());
}

// Gives an empty string when the clipboard cannot supply the text format; the bytes are read as
// UTF-8.
QString ClipboardText() {
  TMemoryStream m;
  Clipboard::TOpen open;
  TClipboard& c = Clipboard::Current();
  if (!c.GetData(c.TextFormat(), m)) return {};
  return QString::fromStdString(m.DataString());
}

} // namespace

void TCustomEditHolder::CopyToClipboard() {
  // Without this test, copying with no selection would replace the clipboard contents with empty
  // text.
  if (Edit && Edit->hasSelectedText()) PutText(Edit->selectedText());
}
bool TCustomEditHolder::CanCopyToClipboard() const {
  return Edit && Edit->selectedText().size() > 0;
}
void TCustomEditHolder::ClearSelection() {
  // With no selection, del() would delete the character to the right of the cursor, hence the
  // test.
  if (Edit && Edit->hasSelectedText()) Edit->del();
}
void TCustomEditHolder::PasteFromClipboard() {
  if (Edit && WCompat::ClipboardHasText()) Edit->insert(ClipboardText());
}
bool TCustomEditHolder::CanPasteFromClipboard() const {
  return WCompat::ClipboardHasText();
}
void TCustomEditHolder::SelectAll() {
  if (Edit) Edit->selectAll();
}
void TCustomEditHolder::Undo() {
  if (Edit) Edit->undo();
}
void TCustomEditHolder::Redo() {
  if (Edit) Edit->redo();
}

void TCustomComboBoxHolder::CopyToClipboard() {
  if (Combo && Combo->lineEdit() && Combo->lineEdit()->hasSelectedText())
    PutText(Combo->lineEdit()->selectedText());
}
bool TCustomComboBoxHolder::CanCopyToClipboard() const {
  return Combo && Combo->lineEdit() && Combo->lineEdit()->selectedText().size() > 0;
}
void TCustomComboBoxHolder::ClearSelection() {
  // Inserting an empty string replaces the selection with nothing, which erases it. A combo box
  // that is not editable has no line edit and is passed over.
  if (Combo && Combo->lineEdit() && Combo->lineEdit()->hasSelectedText())
    Combo->lineEdit()->insert(QString());
}
void TCustomComboBoxHolder::PasteFromClipboard() {
  if (Combo && Combo->lineEdit() && WCompat::ClipboardHasText())
    Combo->lineEdit()->insert(ClipboardText());
}
bool TCustomComboBoxHolder::CanPasteFromClipboard() const {
  return WCompat::ClipboardHasText();
}
void TCustomComboBoxHolder::SelectAll() {
  if (Combo && Combo->lineEdit()) Combo->lineEdit()->selectAll();
}
bool TCustomComboBoxHolder::CanUndo() const {
  return ComboFix::ComboBoxCanUndo(Combo);
}
bool TCustomComboBoxHolder::CanRedo() const {
  return ComboFix::ComboBoxCanRedo(Combo);
}
void TCustomComboBoxHolder::Undo() {
  ComboFix::ComboBoxUndo(Combo);
}
void TCustomComboBoxHolder::Redo() {
  ComboFix::ComboBoxRedo(Combo);
}

namespace ComboFix {
void ComboBoxUndo(QComboBox* combo) {
  if (combo && combo->lineEdit()) combo->lineEdit()->undo();
}
void ComboBoxRedo(QComboBox* combo) {
  if (combo && combo->lineEdit()) combo->lineEdit()->redo();
}
// Undo is reported as available even for a null or non-editable combo box; ComboBoxUndo checks for
// both and then does nothing.
bool ComboBoxCanUndo(QComboBox*) {
  return true;
}
bool ComboBoxCanRedo(QComboBox*) {
  return true;
}
} // namespace ComboFix
