// The commands of every log beyond viewing: the key table, the glue to the
// program's find and replace components, go to line, the font command, the
// context menu, the word at the caret and the column sort.
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/EditLog.h"
#include "wutils/gui/EditOps.h"
#include "wutils/gui/ExActn.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/KeyMap.h"
#include "wutils/gui/Log.h"
#include "wutils/gui/LogCombo.h"
#include "wutils/gui/LogFind.h"
#include "wutils/gui/ResActn.h"
#include "wutils/gui/WCompat.h"

// ---- keys

bool TLog::WantsShortcut(int qtKey, Qt::KeyboardModifiers m) const {
  if (WCompat::MacShortcuts) return false;
  // Shift is left out of the mask, so Ctrl+Shift+Z is claimed as well as Ctrl+Z; KeyDown needs it
  // for Redo. Ctrl together with Alt or Meta is not claimed.
  if ((m & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != Qt::ControlModifier)
    return false;
  switch (qtKey) {
  case Qt::Key_A:
  case Qt::Key_C:
  case Qt::Key_F:
  case Qt::Key_G:
  case Qt::Key_R:
  case Qt::Key_V:
  case Qt::Key_X:
  case Qt::Key_Z:
    return true;
  default:
    return false;
  }
}

bool TLog::event(QEvent* event) {
  // The log's own Ctrl+letter commands come before the menus' shortcuts
  // while it has the focus.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (WantsShortcut(k->key(), k->modifiers())) {
      event->accept();
      return true;
    }
  }
  return TScrollableControl::event(event);
}

// Offers a key in three stages: KeyDown for virtual keys, KeyPress for control characters,
// KeyPressText for printable text. The first stage that applies ends the search, and a key
// reported as not handled goes on to the base class, which also happens to text that was merely
// stored as type-ahead.
void TLog::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  const TShiftState shift = KeyMap::Shift(mods);
  const uint16_t vk = KeyMap::VirtualKey(event->key());
  bool handled = false;
  GuiCommand::Run([&] {
    if (vk && KeyDown(vk, shift)) {
      handled = true;
      return;
    }
    // Control characters from the key and its modifiers, never from the
    // toolkit's text for them.
    const bool ctrl = mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier);
    uint8_t ch = 0;
    // Letters become their control codes: Ctrl+C gives 'C' - 'A' + 1 = 3 and Ctrl+Z gives 26, the
    // values KeyPress switches on. Shift makes no difference here.
    if (ctrl && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
      ch = uint8_t(event->key() - Qt::Key_A + 1);
    else if (event->key() == Qt::Key_Backspace)
      ch = 8;
    else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !ctrl)
      ch = 13;
    if (ch) {
      handled = KeyPress(ch);
      return;
    }
    const QString text = event->text();
    // Control characters and DEL (127) are kept out of the type-ahead text; the ones that matter
    // have already gone through KeyPress.
    if (!ctrl && !text.isEmpty() && text.at(0).unicode() >= 32 && text.at(0).unicode() != 127)
      handled = KeyPressText(text.toStdString());
  });
  if (handled)
    event->accept();
  else
    TScrollableControl::keyPressEvent(event);
}

// Outside the Mac branches, the movement keys without Shift scroll the view and leave the caret
// where it is, while with Shift they extend the selection from the caret. Returning false lets
// keyPressEvent try the key as a control character or text next.
bool TLog::KeyDown(uint16_t key, TShiftState shift) {
  TControlScrollBarEx& v = VertScrollBar();
  TControlScrollBarEx& h = HorzScrollBar();
  const bool sh = shift.Contains(TShiftKey::ssShift), ctrl = shift.Contains(TShiftKey::ssCtrl);
  const bool mac = WCompat::MacShortcuts;
  const TShiftState mods = TShiftState::FromBits(shift.ToBits() & 0x87u);
  const TLogPoint c = m_selection->CaretPos();
  auto extend = [&](int32_t x, int32_t y) { m_selection->ExtendSelectionTo({x, y}, true, shift); };
  switch (key) {
  case VK::Home:
    if (mac || (ctrl && !sh))
      v.SetPosition(0);
    else if (sh && ctrl)
      m_selection->ExtendLineSelectionTo(0, true);
    else if (sh)
      extend(0, c.Y);
    else
      h.SetPosition(0);
    return true;
  case VK::End:
    if (mac || (ctrl && !sh))
      v.SetPosition(v.Range());
    else if (sh && ctrl)
      m_selection->ExtendLineSelectionTo(m_lines->Count(), true);
    else if (sh)
      extend(MaxColumn, c.Y);
    else
      h.SetPosition(h.Range());
    return true;
  case VK::Prior:
    // A page step is two lines shorter than the page, so some lines stay in view as context: with
    // a page size of 20, both the scroll and the selection move by 18 lines.
    if (sh)
      extend(c.X, c.Y - (v.PageSize() - 2));
    else
      v.SetPosition(v.Position() - v.PageSize() + 2);
    return true;
  case VK::Next:
    if (sh)
      extend(c.X, c.Y + v.PageSize() - 2);
    else
      v.SetPosition(v.Position() + v.PageSize() - 2);
    return true;
  case VK::Up:
    if (mac && shift.Contains(TShiftKey::ssMeta))
      v.SetPosition(0);
    else if (sh)
      extend(c.X, c.Y - 1);
    else
      v.SetPosition(v.Position() - 1);
    return true;
  case VK::Down:
    if (mac && shift.Contains(TShiftKey::ssMeta))
      v.SetPosition(v.Range());
    else if (sh)
      extend(c.X, c.Y + 1);
    else
      v.SetPosition(v.Position() + 1);
    return true;
  case VK::Left:
    if (sh)
      extend(c.X - 1, c.Y);
    else
      h.SetPosition(h.Position() - 1);
    return true;
  case VK::Right:
    if (sh)
      extend(c.X + 1, c.Y);
    else
      h.SetPosition(h.Position() + 1);
    return true;
  case VK::Insert:
    if (mods == TShiftState{TShiftKey::ssCtrl}) {
      CopyToClipboard();
      return true;
    }
    if (mods == TShiftState{TShiftKey::ssShift}) {
      PasteFromClipboard();
      return true;
    }
    return false;
  case VK::Delete:
    if (sh)
      CutToClipboard();
    else
      ClearSelection();
    return true;
  case VK::F2:
    // With a modifier held the key is left unhandled, so that combinations such as Shift+F3 stay
    // free for others.
    if (!mods.Empty()) return false;
    FindThisWord();
    return true;
  case VK::F3:
    if (!mods.Empty()) return false;
    FindNext();
    return true;
  default:
    break;
  }
  // Must be caught before KeyPress, which gets 26 for Z with Ctrl whether or not Shift is down and
  // would run Undo.
  if (key == 'Z' && mods == TShiftState{TShiftKey::ssShift, TShiftKey::ssCtrl}) {
    Redo();
    return true;
  }
  return false;
}

// Runs the command of a control character, or stores the character as type-ahead. Go to line (7)
// and replace (18) stand outside the Mac test and so work with either set of shortcuts. Stored
// characters still return false, so the base class sees them too.
bool TLog::KeyPress(uint8_t ch) {
  if (!WCompat::MacShortcuts) {
    switch (ch) {
    case 1:
      SelectAll();
      return true;
    case 3:
      CopyToClipboard();
      return true;
    case 6:
      ShowFindDialog();
      return true;
    case 22:
      PasteFromClipboard();
      return true;
    case 24:
      CutToClipboard();
      return true;
    case 26:
      Undo();
      return true;
    default:
      break;
    }
  }
  if (ch == 7) {
    ShowGotoLineDialog();
    return true;
  }
  if (ch == 18) {
    ShowReplaceDialog();
    return true;
  }
  if (m_typeAhead && ch != 0) {
    // Backspace edits the stored text up to the last '\r' and no further, which keeps
    // m_typeAheadLines equal to the number of '\r' in the text.
    if (ch == 8) {
      // A completed line cannot be edited any more.
      if (!m_typeAheadText.empty() && m_typeAheadText.back() != '\r') {
        // A whole UTF-8 character.
        while (m_typeAheadText.size() > 1 && (uint8_t(m_typeAheadText.back()) & 0xC0) == 0x80)
          m_typeAheadText.pop_back();
        // Removes the lead byte left by the loop. For "é", stored as C3 A9, the loop drops A9
        // because A9 & C0 is 80, and this line drops C3; for an ASCII letter the loop does
        // nothing.
        m_typeAheadText.pop_back();
      }
    } else {
      m_typeAheadText.push_back(char(ch));
      if (ch == '\r') ++m_typeAheadLines;
    }
  }
  return false;
}

bool TLog::KeyPressText(const std::string& text) {
  if (m_typeAhead) m_typeAheadText += text;
  return false;
}

void TLog::CutToClipboard() {
  // Without a selection to copy, nothing may be cleared either, or text would be lost without
  // reaching the clipboard.
  if (!CanCopyToClipboard()) return;
  CopyToClipboard();
  ClearSelection();
}

// ---- search

void TLog::ChangeCaretPos(int32_t x, int32_t y, bool extend) {
  m_selection->ChangeCaretPos(x, y, extend);
  MakeVisible(m_selection->ElementPos(m_selection->CaretPos()));
}

// The search works on the lines and the selection directly; the callback lets it scroll a position
// into view without knowing the log's layout.
bool TLog::Search(const std::string& text, TFindOptions options) {
  return EditOps::SearchLog(*m_lines, *m_selection, text, options,
                            [this](TLogPoint p) { MakeVisible(m_selection->ElementPos(p)); });
}

void TLog::FindWithDialog(TLogFindDialog& dialog) {
  const std::string text = dialog.FindText();
  // A match sends an empty result, which wipes the message of an earlier failed search from
  // wherever results are shown.
  if (Search(text, dialog.Options()))
    ResActn::SetResultForControl(this, "");
  else
    ResActn::SetResultForControl(this, "Cannot find \"" + text + "\".");
}

void TLog::DoReplace(TLogReplaceDialog& dialog) {
  auto* edit = dynamic_cast<TEditLog*>(this);
  // Replacing needs an editable log. On another kind of log the request ends in this exception and
  // no text is touched.
  if (!edit) throw EInvalidCast("Invalid class typecast");
  const TFindOptions o = dialog.Options();
  const int32_t n = edit->Replace(dialog.FindText(), dialog.ReplaceText(), o);
  // One single replacement is visible in the log and needs no message. A count of 0, or any count
  // from Replace All, is reported, so replacing all with one hit still shows 1.
  if (n != 1 || o.Contains(TFindOption::frReplaceAll))
    ResActn::SetResultForControl(this, std::to_string(n) + " replacment(s) made");
  else
    ResActn::SetResultForControl(this, "");
}

// Points the callbacks of the find and replace components at this log, replacing those of the log
// bound before. A component that does not exist yet is skipped. The QPointer turns null when the
// log is destroyed, so a component that outlives the log then does nothing.
void TLog::BindFindDialogs() {
  // The components act on the log that got the focus last.
  QPointer<TLog> self(this);
  if (TLogFindDialog* f = LogFind::ExistingFindDialog())
    f->OnFind = [self](TLogFindDialog& d) {
      if (self) self->FindWithDialog(d);
    };
  if (TLogReplaceDialog* r = LogFind::ExistingReplaceDialog()) {
    r->OnFind = [self](TLogFindDialog& d) {
      if (self) self->FindWithDialog(d);
    };
    r->OnReplace = [self](TLogReplaceDialog& d) {
      if (self) self->DoReplace(d);
    };
  }
}

TLogFindDialog& TLog::FindDialogComponent() {
  // The component has to be fetched before binding, because BindFindDialogs passes over a
  // component that does not exist.
  TLogFindDialog& d = LogFind::LogFindDialog();
  BindFindDialogs();
  return d;
}

TLogReplaceDialog& TLog::ReplaceDialogComponent() {
  TLogReplaceDialog& d = LogFind::LogReplaceDialog();
  BindFindDialogs();
  return d;
}

void TLog::ShowFindDialog() {
  FindDialogComponent().Execute();
}

void TLog::ShowReplaceDialog() {
  ReplaceDialogComponent().Execute();
}

// Repeats the search with the component's current text and options without opening the dialog;
// with no text yet, it asks for one.
void TLog::FindNext() {
  TLogFindDialog& d = FindDialogComponent();
  if (d.FindText().empty())
    ShowFindDialog();
  else
    FindWithDialog(d);
}

// The word becomes the component's search text, so later FindNext calls go on looking for it. If
// there is no word, the text is empty and FindNext opens the dialog.
void TLog::FindThisWord() {
  FindDialogComponent().SetFindText(WordAtCursor(CharType::CharIdentifier));
  FindNext();
}

// ---- go to line, font, word, sort

void TLog::ShowGotoLineDialog() {
  std::string value;
  if (!Prompts::Current().AskText("Go to Line:", "Line Number:", value)) return;
  int32_t n = 0;
  if (!TryStrToInt(value, n)) return; // not a number: nothing happens
  ChangeCaretPos(m_selection->CaretPos().X, n - 1, false);
}

void TLog::FontDialogCommand() {
  ChooseFixedFont();
}

std::string TLog::WordAtCursor(CharType::CharFilter filter) const {
  return EditOps::WordAtCursor(*m_lines, *m_selection, filter);
}

bool TLog::CanSortOnSelectedColumns() const {
  return EditOps::CanSortOnSelectedColumns(*m_selection);
}

void TLog::SortOnSelectedColumns(bool ascending) {
  // Each BeginUpdate needs its EndUpdate, also when the sort throws; the exception is passed on
  // after the update is closed.
  BeginUpdate();
  try {
    EditOps::SortOnSelectedColumns(*m_lines, *m_selection, m_tabSpacing, ascending);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- context menu

QMenu* TLog::GetPopupMenu() {
  // The menu is built on first request and then kept, as a child of the log. Callers must allow
  // for nullptr, which is returned when the application is closing and no menu exists yet.
  if (m_popupMenu) return m_popupMenu;
  if (QCoreApplication::closingDown()) return nullptr;
  m_popupMenu = new QMenu(this);
  m_popupMenu->setObjectName(objectName() + "DefaultPopupMenu");
  TExAction* actions[] = {new TExUndo(m_popupMenu),  new TExRedo(m_popupMenu),
                          new TExCut(m_popupMenu),   new TExCopy(m_popupMenu),
                          new TExPaste(m_popupMenu), new TExSelectAll(m_popupMenu)};
  for (TExAction* a : actions) {
    // The menu's commands act on this log, whatever has the focus.
    a->SetControl(this);
    m_popupMenu->addAction(a);
  }
  QAction* font = m_popupMenu->addAction(tr("Font..."));
  font->setObjectName("FontItem");
  font->setStatusTip(tr("Change font"));
  font->setToolTip(tr("Change font"));
  connect(font, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { FontDialogCommand(); }); });
  // Runs once per menu, after the standard items are in place, so the handler can change or extend
  // them. It comes before AdjustShortcuts so that the items it adds are adjusted as well.
  if (OnNewPopupMenu) OnNewPopupMenu(*this, m_popupMenu);
  WCompat::AdjustShortcuts(m_popupMenu);
  return m_popupMenu;
}

void TLog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = GetPopupMenu();
  if (!menu) return;
  // The menu is reused, so its actions are brought up to date with the current selection, undo and
  // clipboard state just before it opens.
  for (QAction* a : menu->actions())
    if (auto* ex = qobject_cast<TActionBase*>(a)) ex->Update();
  menu->popup(event->globalPos());
  event->accept();
}

// ---- the input line and type-ahead

bool TLog::AcceptingInput() const {
  // The box's own visibility is the state; there is no separate flag. isVisibleTo asks whether the
  // box would show if the log did, so the answer stays the same while the log or its window is
  // hidden.
  return m_comboBox && m_comboBox->isVisibleTo(const_cast<TLog*>(this));
}

// Opens or closes the input line. Opening first tries to answer from a complete line typed ahead,
// in which case the box is not shown and AcceptingInput stays false; an unfinished line is moved
// into the box for further editing.
void TLog::SetAcceptingInput(bool on) {
  if (on == AcceptingInput()) return;
  if (on) {
    // With "dir\rab" stored and one line counted, cr is 3: "dir" is entered, "ab" stays and the
    // count drops to 0. The next call then opens the box with "ab" in it. Text and count are
    // updated before DoNewLine because its handler may ask for input again and must get the next
    // line.
    if (m_typeAhead && m_typeAheadLines > 0) {
      // Answered from what was typed ahead; the input line stays hidden.
      --m_typeAheadLines;
      const size_t cr = m_typeAheadText.find('\r');
      const std::string line = m_typeAheadText.substr(0, cr);
      m_typeAheadText.erase(0, cr == std::string::npos ? std::string::npos : cr + 1);
      DoNewLine(line);
      return;
    }
    // The focus moves to the box only if the log had it, so that opening the input line does not
    // take the focus from another control.
    const bool active = hasFocus();
    if (!m_comboBox) m_comboBox = new TLogComboBox(this);
    ForceInputWindowVisible();
    if (m_typeAhead && !m_typeAheadText.empty())
      m_comboBox->setEditText(QString::fromStdString(m_typeAheadText));
    ClearTypeAhead();
    if (active) m_comboBox->setFocus();
    if (m_comboBox->lineEdit()) m_comboBox->lineEdit()->end(false);
    return;
  }
  if (!m_comboBox) return;
  // Has to be read before hide(), since a hidden widget loses the focus. The line edit is asked
  // too because it is a widget of its own inside the box.
  const bool active =
      m_comboBox->hasFocus() || (m_comboBox->lineEdit() && m_comboBox->lineEdit()->hasFocus());
  m_comboBox->hide();
  if (active) setFocus();
}

void TLog::SetTypeAhead(bool on) {
  m_typeAhead = on;
  // Switching in either direction drops what was stored, so no old keys answer a later request for
  // input.
  ClearTypeAhead();
}

void TLog::ClearTypeAhead() {
  m_typeAheadText.clear();
  m_typeAheadLines = 0;
}

void TLog::SetAlwaysShowComboBox(bool on) {
  // Turning the option on opens the input line at once. Turning it off changes just the flag; a
  // box already shown stays until input ends.
  if (on && !m_alwaysShowComboBox && !AcceptingInput()) SetAcceptingInput(true);
  m_alwaysShowComboBox = on;
}

// Handles an entered line from the box or from type-ahead. The owner's handler runs first, on the
// local copies of the text and the echo flag; echo and history come after it. Since a typed-ahead
// line may arrive before the box was created, the history part tests m_comboBox.
void TLog::DoNewLine(const std::string& entered) {
  std::string line = entered;
  bool echo = Echo;
  if (OnNewLine) OnNewLine(*this, line, echo);
  if (echo) Add(line);
  if (AutoHistory && !line.empty() && m_comboBox) {
    // The history always ends with an empty entry for the next input.
    const int n = m_comboBox->count();
    // Fills the empty last entry instead of adding behind it. From an empty list, "dir" gives
    // "dir", ""; then "cd" gives "dir", "cd", "". The empty entry is made current, so the Up key
    // leads to the newest line.
    if (n > 0 && m_comboBox->itemText(n - 1).isEmpty())
      m_comboBox->setItemText(n - 1, QString::fromStdString(line));
    else
      m_comboBox->addItem(QString::fromStdString(line));
    m_comboBox->addItem(QString());
    m_comboBox->setCurrentIndex(m_comboBox->count() - 1);
  }
}

void TLog::ForceInputWindowVisible() {
  UpdateScrollBars();
  TControlScrollBarEx& v = VertScrollBar();
  // Scrolls to the end if the last line is at or below the bottom of the page, to make room for
  // the box under it: with position 0 and a page of 20, from 19 lines on. The scroll bars must be
  // updated before this, and the box placed after it, since its place depends on the position.
  if (m_lines->Count() >= v.Position() + v.PageSize() - 1) v.SetPosition(v.Range());
  PositionEditWindow();
  if (m_comboBox) m_comboBox->show();
}

void TLog::PositionEditWindow() {
  if (!m_comboBox) return;
  const QRect pr = PaintRect();
  // The box sits right below the last line: with 100 lines, position 90 and a line height of 16,
  // it starts 160 pixels under the top of the paint area. The width never falls below 20.
  const int top = (m_lines->Count() - VertScrollBar().Position()) * m_lineHeight + pr.top();
  m_comboBox->setGeometry(pr.left(), top, std::max(pr.right() - 2 * pr.left(), 20),
                          m_comboBox->sizeHint().height());
}

void TLog::FocusInputLine() {
  if (m_comboBox) m_comboBox->setFocus();
}

// Returns the line edit only if the input line is open and has selected text. AcceptingInput also
// guarantees that m_comboBox is not null here.
QLineEdit* TLog::InputSelection() const {
  if (!AcceptingInput() || !m_comboBox->lineEdit()) return nullptr;
  return m_comboBox->lineEdit()->hasSelectedText() ? m_comboBox->lineEdit() : nullptr;
}

bool TLog::CanCopyToClipboard() const {
  return InputSelection() != nullptr || m_selection->AreaSelected();
}

void TLog::CopyToClipboard() {
  std::string text;
  // A selection in the input line goes before one in the log. With neither, the clipboard keeps
  // its content.
  if (QLineEdit* e = InputSelection())
    text = e->selectedText().toStdString();
  else if (m_selection->AreaSelected())
    text = m_selection->SelText();
  else
    return;
  Clipboard::TOpen open;
  Clipboard::Current().SetText(text);
}

void TLog::ClearSelection() {
  if (AcceptingInput()) {
    // The log's own lines are not edited while a line is being typed.
    if (QLineEdit* e = m_comboBox->lineEdit()) e->clear();
    return;
  }
  m_selection->ClearSelection();
}

void TLog::SelectAll() {
  if (AcceptingInput() && m_comboBox->lineEdit()) {
    m_comboBox->lineEdit()->selectAll();
    return;
  }
  m_selection->SelectAll();
}

bool TLog::CanPasteFromClipboard() const {
  // Pasting goes into the input line, so without an open one there is nowhere to paste, whatever
  // the clipboard holds.
  return AcceptingInput() && WCompat::ClipboardHasText();
}

void TLog::PasteFromClipboard() {
  if (!CanPasteFromClipboard() || !m_comboBox->lineEdit()) return;
  TMemoryStream m;
  {
    // The block ends the life of the TOpen object before the text is processed and inserted.
    Clipboard::TOpen open;
    TClipboard& c = Clipboard::Current();
    if (!c.GetData(c.TextFormat(), m)) return;
  }
  // One line: the input line ends at the first line break.
  std::string text = m.DataString();
  // "ab\r\ncd" becomes "ab". Without a line break the search returns npos and substr keeps the
  // whole text.
  text = text.substr(0, text.find_first_of("\r\n"));
  m_comboBox->lineEdit()->insert(QString::fromStdString(text));
}

bool TLog::CanUndo() const {
  // While the input line is open, undo and redo belong to its text; the log's own undo list is
  // used again once it closes. Undo and Redo make the same choice, so state and command agree.
  return AcceptingInput() ? ComboFix::ComboBoxCanUndo(m_comboBox) : m_lines->CanUndo();
}

bool TLog::CanRedo() const {
  return AcceptingInput() ? ComboFix::ComboBoxCanRedo(m_comboBox) : m_lines->CanRedo();
}

void TLog::Undo() {
  if (AcceptingInput())
    ComboFix::ComboBoxUndo(m_comboBox);
  else
    m_lines->Undo();
}

void TLog::Redo() {
  if (AcceptingInput())
    ComboFix::ComboBoxRedo(m_comboBox);
  else
    m_lines->Redo();
}
