// The log's key commands, search, go to line and sort, the editable log
// widget, the shared find and replace form and the edit actions, offscreen
// with scripted prompts and the in-memory clipboard.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include "tests/gui/GuiTest.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/EditLog.h"
#include "wutils/gui/ExActn.h"
#include "wutils/gui/GraphB.h"
#include "wutils/gui/LogCombo.h"
#include "wutils/gui/LogFiDlg.h"
#include "wutils/gui/LogFind.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/ResActn.h"
#include "wutils/gui/WCompat.h"

namespace {

// Reads the in-memory clipboard directly and not through Current(), so a copy shows up here only
// while the in-memory clipboard is the current one. Tests that use this call SetClipboard(nullptr)
// first.
std::string ClipboardText() {
  TMemoryStream m;
  Clipboard::MemoryClipboard().GetData(Clipboard::MemoryClipboard().TextFormat(), m);
  return m.DataString();
}

void PutClipboard(const std::string& s) {
  // The guard lasts to the end of the function, so it must stand before SetText and stay a named
  // variable; a temporary would be gone before the text is set.
  Clipboard::TOpen open;
  Clipboard::Current().SetText(s);
}

std::vector<std::string> Text(const TLog& log) {
  std::vector<std::string> v;
  for (int i = 0; i < log.Lines().Count(); ++i)
    v.push_back(log.Lines().At(i));
  return v;
}

// A log of type T alone in a shown, active window, filled and ready for keys. The window is the
// log's parent and deletes it, so the log pointer is good only as long as this object lives.
template <class T> struct TShown {
  QWidget window;
  T* log;
  explicit TShown(std::vector<std::string> lines = {}, QSize size = {420, 260}) {
    log = new T(&window);
    auto* l = new QVBoxLayout(&window);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(log);
    window.resize(size);
    window.show();
    log->BeginUpdate();
    for (const auto& s : lines)
      log->Lines().Add(s);
    log->EndUpdate();
    // Forgets the filling, so that an Undo in a test takes back only what the test itself did.
    log->ClearUndo();
    (void)window.grab();
    // Events run twice: here to finish showing and laying out the window, and again below to
    // deliver the focus and activation set in between.
    QApplication::processEvents();
    log->setFocus();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
  }
};

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i)
    v.push_back("line " + std::to_string(i) + " of the log, long enough to scroll sideways a bit");
  return v;
}

// The result texts the logs deliver, as the find form shows them.
struct TResults {
  std::vector<std::string> texts;
  TResults() { Install(); }
  // Again after the find form is made: it takes the results for itself.
  void Install() {
    // The handler serves the whole program and captures this object. The destructor therefore has
    // to remove it, or a later result would be written into a destroyed vector.
    ResActn::SetApplicationResultHandler([this](QWidget*, const std::string& t) {
      texts.push_back(t);
      return true;
    });
  }
  ~TResults() { ResActn::SetApplicationResultHandler({}); }
};

// Forgets the find form and components between tests.
void ResetFind() {
  // Deleting null does nothing, so this also works when no form or component was made. The
  // LogFindTest tests call it at both ends, because these shared objects would carry their texts
  // and options into the next test.
  delete LogFiDlg::LogFindDlg();
  delete LogFind::ExistingFindDialog();
  delete LogFind::ExistingReplaceDialog();
}

} // namespace

TEST(LogKeys, PlainLogTable) {
  // The switch is global, and the table below holds only with it off: Home and End then scroll
  // sideways and need Ctrl to reach the first or last line.
  WCompat::MacShortcuts = false;
  Clipboard::SetClipboard(nullptr);
  struct TCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers mods;
    // Besides -1, a left of -2 leaves the sideways position unchecked. A top of -3 leaves the
    // vertical position unchecked and compares the selection's rectangle instead of its text. The
    // 0 given for the two page keys is a filler, replaced below by a value worked out from the
    // page size.
    int top, left;   // scroll positions afterwards (-1: the range)
    const char* sel; // selected text afterwards ("" none)
  };
  const TCase cases[] = {
      {"page down", Qt::Key_PageDown, {}, 0, 3, ""},
      {"page up", Qt::Key_PageUp, {}, 0, 3, ""},
      {"down", Qt::Key_Down, {}, 141, 3, ""},
      {"up", Qt::Key_Up, {}, 139, 3, ""},
      {"right", Qt::Key_Right, {}, 140, 4, ""},
      {"left", Qt::Key_Left, {}, 140, 2, ""},
      {"home", Qt::Key_Home, {}, 140, 0, ""},
      {"end", Qt::Key_End, {}, 140, -1, ""},
      {"ctrl+home", Qt::Key_Home, Qt::ControlModifier, 0, 3, ""},
      {"ctrl+end", Qt::Key_End, Qt::ControlModifier, -1, 3, ""},
      {"shift+right", Qt::Key_Right, Qt::ShiftModifier, 140, -2, "x"},
      {"shift+down", Qt::Key_Down, Qt::ShiftModifier, 140, -2, "xyz\n"},
      {"shift+end", Qt::Key_End, Qt::ShiftModifier, 140, -2, "xyz"},
      {"shift+ctrl+end", Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier, -3, -2, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = Numbered(300);
    // A short, known line makes the expected selections exact: from column 0, Shift+Right takes x,
    // Shift+End takes xyz, and Shift+Down takes xyz with its line break.
    lines[145] = "xyz";
    TShown<TLog> t(lines);
    TLog& log = *t.log;
    // The start lies away from both ends in both directions, so each key has room to move: Up
    // gives 139, Down 141, Left 2 and Right 4.
    log.VertScrollBar().SetPosition(140);
    log.HorzScrollBar().SetPosition(3);
    log.Selection().ChangeCaretPos(0, 145, false);
    const int page = log.VertScrollBar().PageSize();
    QTest::keyClick(&log, Qt::Key(c.key), c.mods);
    int top = c.top == -1 ? log.VertScrollBar().Range() : c.top;
    // A page step keeps two lines of the old view. With a page of 15 lines, Page Down goes from
    // 140 to 153 and Page Up to 127.
    if (c.key == Qt::Key_PageDown) top = 140 + page - 2;
    if (c.key == Qt::Key_PageUp) top = 140 - page + 2;
    if (c.top != -3) {
      EXPECT_EQ(log.VertScrollBar().Position(), top);
    }
    if (c.left != -2) {
      EXPECT_EQ(log.HorzScrollBar().Position(),
                c.left == -1 ? log.HorzScrollBar().Range() : c.left);
    }
    if (c.top == -3) { // whole lines from the caret's to the last
      EXPECT_EQ(log.Selection().SelRect(), (TLogRect{0, 145, 0, 300}));
    } else {
      EXPECT_EQ(log.SelText(), c.sel);
    }
  }
  // Ctrl+Insert copies, Shift+Delete cuts, Shift+Insert pastes nothing into
  // a plain log.
  TShown<TLog> t({"abc", "def"});
  t.log->Selection().SetSelRect({0, 0, 2, 0});
  QTest::keyClick(t.log, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(ClipboardText(), "ab");
  PutClipboard("zz");
  QTest::keyClick(t.log, Qt::Key_Insert, Qt::ShiftModifier);
  // The paste changes nothing: a plain log takes no text from the clipboard, though the cut below
  // does remove text from it.
  EXPECT_EQ(Text(*t.log), (std::vector<std::string>{"abc", "def"}));
  t.log->Selection().SetSelRect({1, 1, 3, 1});
  QTest::keyClick(t.log, Qt::Key_Delete, Qt::ShiftModifier);
  // Columns 1 to 3 of "def" are "ef", which leaves "d" behind.
  EXPECT_EQ(ClipboardText(), "ef");
  EXPECT_EQ(Text(*t.log), (std::vector<std::string>{"abc", "d"}));
  // Ctrl+A selects all.
  QTest::keyClick(t.log, Qt::Key_A, Qt::ControlModifier);
  // Selecting everything includes the line break after the last line.
  EXPECT_EQ(t.log->SelText(), "abc\nd\n");
}

TEST(LogKeys, MacConventions) {
  TShown<TLog> t(Numbered(300));
  t.log->VertScrollBar().SetPosition(100);
  // Set only after the log exists, which shows that the switch is looked at on each key and not
  // once when the widget is made.
  WCompat::MacShortcuts = true;
  QTest::keyClick(t.log, Qt::Key_End);
  EXPECT_EQ(t.log->VertScrollBar().Position(), t.log->VertScrollBar().Range());
  QTest::keyClick(t.log, Qt::Key_Home);
  EXPECT_EQ(t.log->VertScrollBar().Position(), 0);
  // Ctrl+letters are the menus'.
  EXPECT_FALSE(t.log->KeyPress(1));
  // The 1 passed to KeyPress is the control character of Ctrl+A. With the switch on the log
  // declines it and selects nothing; with the switch off it takes it and selects.
  EXPECT_FALSE(t.log->Selection().AreaSelected());
  // Back to false before the test ends, since the switch is global and later tests send Ctrl keys
  // to the log.
  WCompat::MacShortcuts = false;
  EXPECT_TRUE(t.log->KeyPress(1));
  EXPECT_TRUE(t.log->Selection().AreaSelected());
}

TEST(LogFindTest, FindKeysAndResults) {
  ResetFind();
  TResults results;
  TShown<TLog> t({"alpha beta", "gamma alpha", "beta"});
  TLog& log = *t.log;
  // F3 with no find text opens the form.
  QTest::keyClick(&log, Qt::Key_F3);
  ASSERT_NE(LogFiDlg::LogFindDlg(), nullptr);
  EXPECT_TRUE(LogFiDlg::LogFindDlg()->isVisible());
  EXPECT_FALSE(LogFiDlg::LogFindDlg()->IsReplace());
  // The form is put away so that the following keys and the focus belong to the log again.
  LogFiDlg::LogFindDlg()->hide();
  results.Install();
  log.setFocus();
  // F2 on a word finds its next occurrence.
  log.Selection().ChangeCaretPos(2, 0, false);
  QTest::keyClick(&log, Qt::Key_F2);
  EXPECT_EQ(log.Selection().SelRect(), (TLogRect{6, 1, 11, 1}));
  ASSERT_FALSE(results.texts.empty());
  EXPECT_EQ(results.texts.back(), "");
  // A miss removes the selection and says so.
  LogFind::LogFindDialog().SetFindText("x");
  // There is a find text now, so F3 searches at once and does not open the form. No line holds an
  // x.
  QTest::keyClick(&log, Qt::Key_F3);
  EXPECT_FALSE(log.Selection().AreaSelected());
  EXPECT_EQ(results.texts.back(), "Cannot find \"x\".");
  // The form shows the result under its buttons.
  ResActn::SetApplicationResultHandler({});
  // The recording handler was removed just above. Execute lets the form receive results again, so
  // the outcome of the next search can be read from it.
  LogFind::LogFindDialog().Execute();
  log.FindWithDialog(LogFind::LogFindDialog());
  EXPECT_EQ(LogFiDlg::LogFindDlg()->ResultText(), "Cannot find \"x\".");
  ResetFind();
}

TEST(LogFindTest, ReplaceCountsAndMessages) {
  ResetFind();
  TResults results;
  // Declared before the scope object and so destroyed after it: the scripted prompts must outlive
  // the time in which they stand in for the real ones.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped(prompts);
  TShown<TEditLog> t({"one two", "two"});
  TEditLog& log = *t.log;
  TLogReplaceDialog& r = log.ReplaceDialogComponent();
  // Execute has to come before Install, because the form it makes takes over the results and the
  // recorder must be put in last.
  r.Execute();
  results.Install();
  r.SetFindText("one");
  r.SetReplaceText("1");
  // The form acts on the log that had the focus last, so the log gets the focus before the
  // button's handler is called directly.
  log.setFocus();
  QApplication::processEvents();
  LogFiDlg::LogFindDlg()->ReplaceAllClick();
  EXPECT_EQ(Text(log), (std::vector<std::string>{"1 two", "two"}));
  EXPECT_EQ(results.texts.back(), "1 replacment(s) made");
  // A plain replace of one delivers no count (then Find Next looks on).
  log.Selection().ChangeCaretPos(0, 0, false);
  r.SetFindText("two");
  r.SetReplaceText("2");
  LogFiDlg::LogFindDlg()->ReplaceClick();
  // Only the first match after the caret changes: "1 two" becomes "1 2", while the "two" on the
  // next line stays.
  EXPECT_EQ(Text(log), (std::vector<std::string>{"1 2", "two"}));
  // The replace delivers its result first and the search that follows it delivers another, so the
  // one wanted here is the last but one.
  EXPECT_EQ(results.texts[results.texts.size() - 2], "");
  // A replace that finds nothing shows the box.
  r.SetFindText("x");
  LogFiDlg::LogFindDlg()->ReplaceClick();
  ASSERT_FALSE(prompts.Asked.empty());
  // The scripted prompts record the kind of prompt in front of its text, hence the "Inform: " at
  // the start.
  EXPECT_NE(std::find(prompts.Asked.begin(), prompts.Asked.end(), "Inform: Cannot find \"x\"."),
            prompts.Asked.end());
  ResetFind();
}

TEST(LogFindTest, FindActsOnTheLogFocusedLast) {
  ResetFind();
  TShown<TLog> a({"needle a"});
  TShown<TLog> b({"b needle"});
  // Opening the form from the first log makes that log the target to begin with, so the focus
  // event below has something to change.
  a.log->ShowFindDialog();
  LogFind::LogFindDialog().SetFindText("needle");
  // The focus reaching the second log, as the window system delivers it.
  QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
  QApplication::sendEvent(b.log, &in);
  LogFiDlg::LogFindDlg()->FindNextClick();
  EXPECT_EQ(b.log->Selection().SelRect(), (TLogRect{2, 0, 8, 0}));
  // The first log holds the same word, so its lack of a selection proves that the search went to
  // the other log alone.
  EXPECT_FALSE(a.log->Selection().AreaSelected());
  ResetFind();
}

TEST(LogFindTest, TheForm) {
  ResetFind();
  // Two components, one shared form: each Execute switches the same form to its own mode, which is
  // why the reference taken below stays good throughout the test.
  TLogReplaceDialog& r = LogFind::LogReplaceDialog();
  TLogFindDialog& f = LogFind::LogFindDialog();
  f.SetOptions({TFindOption::frDown, TFindOption::frWholeWord});
  f.SetFindText("abc");
  f.Execute();
  // The form is first made by Execute, so it can be dereferenced only from here on.
  TLogFindDlg& form = *LogFiDlg::LogFindDlg();
  EXPECT_EQ(form.windowTitle(), "Find");
  EXPECT_EQ(form.Label1->text(), "Fi&nd what:");
  EXPECT_EQ(form.FindNext->text(), "&Find Next");
  EXPECT_TRUE(form.FindNext->isDefault());
  EXPECT_EQ(form.ReplaceAll->text(), "Replace &All");
  EXPECT_EQ(form.WholeWord->text(), "Match &whole word only");
  EXPECT_EQ(form.MatchCase->text(), "Match &case");
  EXPECT_EQ(form.NewLine->text(), "New&line");
  EXPECT_EQ(form.Tab->text(), "&Tab");
  EXPECT_TRUE(form.WholeWord->isChecked());
  EXPECT_TRUE(form.Down->isChecked());
  // The controls map back to the options.
  form.Up->setChecked(true);
  form.MatchCase->setChecked(true);
  form.WholeWord->setChecked(false);
  // Up has no option of its own; it is the absence of frDown. With whole word cleared as well,
  // match case is all that remains.
  EXPECT_EQ(f.Options(), (TFindOptions{TFindOption::frMatchCase}));
  // Find mode cannot grow taller.
  QApplication::processEvents();
  const int h = form.height();
  form.resize(form.width(), h + 100);
  // Lets the resize reach the layout before the height is read.
  QApplication::processEvents();
  EXPECT_EQ(form.height(), h);
  EXPECT_EQ(form.maximumHeight(), form.minimumHeight());
  // Replace mode: the texts and options stay; the two fields share the
  // height between the first label and the check boxes.
  r.Execute();
  EXPECT_EQ(form.windowTitle(), "Replace");
  EXPECT_EQ(form.FindTextValue(), "abc");
  EXPECT_TRUE(form.MatchCase->isChecked());
  form.resize(form.width(), h + 160);
  QApplication::processEvents();
  EXPECT_GT(form.height(), h);
  // Two pixels of tolerance allow for rounding when the height is divided between the fields.
  EXPECT_LE(std::abs(form.FindText->height() - form.ReplaceText->height()), 2);
  EXPECT_GT(form.FindText->geometry().top(), form.Label1->geometry().bottom());
  EXPECT_LT(form.ReplaceText->geometry().bottom(), form.WholeWord->geometry().top());
  // Newline and Tab go into the field that had the focus last.
  form.ReplaceText->setPlainText("r");
  form.ReplaceText->setFocus();
  // With the caret after the r, the two insertions follow it in the order of the clicks: first the
  // tab, then the line break.
  form.ReplaceText->moveCursor(QTextCursor::End);
  QApplication::processEvents();
  QTest::mouseClick(form.Tab, Qt::LeftButton);
  QTest::mouseClick(form.NewLine, Qt::LeftButton);
  EXPECT_EQ(form.ReplaceTextValue(), "r\t\n");
  EXPECT_EQ(form.FindTextValue(), "abc");
  // The fields' menus offer the same two insertions.
  form.FindText->moveCursor(QTextCursor::End);
  emit form.FindText->customContextMenuRequested(QPoint(5, 5));
  // The signal has already returned while the menu is still up, so the form must open the menu
  // without waiting for a choice. A menu that blocked would hold the test at the emit.
  auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(popup, nullptr);
  QAction* tab = nullptr;
  for (QAction* a : popup->actions())
    if (a->text() == "&Tab") tab = a;
  ASSERT_NE(tab, nullptr);
  tab->trigger();
  // Triggering an action from code does not close its menu, so that is done by hand.
  popup->close();
  EXPECT_EQ(form.FindTextValue(), "abc\t");
  // Takes out the tab just inserted, as the text is compared with "abc" again after the switch
  // back to Find.
  form.SetFindTextValue("abc");
  form.SetResultText("1 replacment(s) made");
  EXPECT_EQ(GuiTest::Screenshot(&form, "FindReplaceForm"), "");
  // Back to Find: the texts and options are kept.
  f.Execute();
  EXPECT_EQ(form.windowTitle(), "Find");
  EXPECT_EQ(f.FindText(), "abc");
  EXPECT_TRUE(f.Options().Contains(TFindOption::frMatchCase));
  // The replace text survives although the form is in Find mode, where it is not used.
  EXPECT_EQ(r.ReplaceText(), "r\t\n");
  ResetFind();
}

TEST(LogFindTest, PrivateFormAndLocalComponents) {
  ResetFind();
  TLogFindDialog own;
  own.OwnDialog = true;
  own.SetFindText("mine");
  own.Execute();
  ASSERT_NE(own.GetLogFindDlg(), nullptr);
  EXPECT_EQ(LogFiDlg::LogFindDlg(), nullptr); // the shared form is not made
  EXPECT_EQ(own.GetLogFindDlg()->FindTextValue(), "mine");
  // Not local: it takes the program's place while that is free, and
  // leaves it when made local.
  own.SetLocal(false);
  EXPECT_EQ(LogFind::ExistingFindDialog(), &own);
  // Needed before ResetFind, which deletes the component in the program's place. This one is a
  // local variable and must not be deleted.
  own.SetLocal(true);
  EXPECT_EQ(LogFind::ExistingFindDialog(), nullptr);
  TLogReplaceDialog replace;
  replace.SetLocal(false);
  EXPECT_EQ(LogFind::ExistingReplaceDialog(), &replace);
  // The find and the replace component have separate places: filling the second leaves the first
  // empty.
  EXPECT_EQ(LogFind::ExistingFindDialog(), nullptr);
  // As above, the local object has to leave its place before ResetFind deletes what it finds
  // there.
  replace.SetLocal(true);
  EXPECT_EQ(LogFind::ExistingReplaceDialog(), nullptr);
  ResetFind();
}

TEST(LogCommands, GotoLineAndSort) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped(prompts);
  TShown<TLog> t(Numbered(40));
  // A selection is made first so that the jump can be seen to remove it.
  t.log->Selection().SetSelRect({0, 0, 3, 0});
  // One answer for each Ctrl+G below, used in this order.
  prompts.Texts = {"12", "abc"};
  QTest::keyClick(t.log, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(prompts.Asked.back(), "AskText: Line Number:");
  // The user counts lines from 1 and the caret from 0, so 12 leads to 11.
  EXPECT_EQ(t.log->Selection().CaretPos().Y, 11);
  EXPECT_FALSE(t.log->Selection().AreaSelected());
  QTest::keyClick(t.log, Qt::Key_G, Qt::ControlModifier);
  // "abc" is not a number, so the caret stays where the first jump left it.
  EXPECT_EQ(t.log->Selection().CaretPos().Y, 11);
  // In an editable log the line comes into view.
  TShown<TEditLog> e(Numbered(200));
  prompts.Texts = {"150"};
  QTest::keyClick(e.log, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(e.log->Selection().CaretPos().Y, 149);
  const int top = e.log->VertScrollBar().Position();
  EXPECT_LE(top, 149);
  EXPECT_GT(top + e.log->VertScrollBar().PageSize(), 149);

  TShown<TLog> s({"b2", "a1", "b1", "a2"});
  // The selection marks the sort key, column 0 alone, and not the lines to sort: all four lines
  // are reordered. The keys are b, a, b, a, and lines with equal keys keep their order, so b2
  // stays before b1.
  s.log->Selection().SetSelRect({0, 1, 1, 1});
  ASSERT_TRUE(s.log->CanSortOnSelectedColumns());
  s.log->SortOnSelectedColumns(true);
  EXPECT_EQ(Text(*s.log), (std::vector<std::string>{"a1", "a2", "b2", "b1"}));
  s.log->Undo();
  // A single Undo brings back the whole order from before the sort.
  EXPECT_EQ(Text(*s.log), (std::vector<std::string>{"b2", "a1", "b1", "a2"}));
}

TEST(EditLogWidget, TypingThroughKeys) {
  Clipboard::SetClipboard(nullptr);
  TShown<TEditLog> t;
  TEditLog& log = *t.log;
  ASSERT_TRUE(log.hasFocus());
  QTest::keyClicks(&log, "ab");
  QTest::keyClick(&log, Qt::Key_Return);
  QTest::keyClicks(&log, "c");
  // A key event with no key code, only text, so the log must insert what the text says and not go
  // by the code.
  QKeyEvent accented(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));
  QApplication::sendEvent(&log, &accented);
  EXPECT_EQ(Text(log), (std::vector<std::string>{"ab", "c\xC3\xA9"}));
  // The accented letter takes two bytes in UTF-8, yet the caret stands at 2 and not 3: columns
  // count characters.
  EXPECT_EQ(log.Selection().CaretPos(), (TLogPoint{2, 1}));
  QTest::keyClick(&log, Qt::Key_Backspace);
  EXPECT_EQ(Text(log), (std::vector<std::string>{"ab", "c"}));
  QTest::keyClick(&log, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Text(log), (std::vector<std::string>{"ab", "c\xC3\xA9"}));
  QTest::keyClick(&log, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  // Ctrl+Shift+Z redoes the Backspace that Ctrl+Z had undone, so the accented letter goes again.
  EXPECT_EQ(Text(log), (std::vector<std::string>{"ab", "c"}));
  // Macros through the keys: Shift+F12 records, F12 plays.
  QTest::keyClick(&log, Qt::Key_F12, Qt::ShiftModifier);
  // This x enters both the log and the macro. The second Shift+F12 ends the recording, and playing
  // it once adds another x, which turns "c" into "cxx".
  QTest::keyClicks(&log, "x");
  QTest::keyClick(&log, Qt::Key_F12, Qt::ShiftModifier);
  QTest::keyClick(&log, Qt::Key_F12);
  EXPECT_EQ(Text(log), (std::vector<std::string>{"ab", "cxx"}));
  // F11 increments the number before the caret.
  QTest::keyClick(&log, Qt::Key_Return);
  QTest::keyClicks(&log, "x=9");
  QTest::keyClick(&log, Qt::Key_F11);
  // The number gains a digit as 9 becomes 10, and the caret moves along with it: the paste below
  // lands after the 0.
  EXPECT_EQ(log.Lines().At(2), "x=10");
  // Ctrl+V pastes the clipboard; Shift+Insert too.
  PutClipboard("p\r\nq");
  QTest::keyClick(&log, Qt::Key_V, Qt::ControlModifier);
  // The carriage return and line feed count as one break: p joins the current line and q starts
  // the next, with no blank line between.
  EXPECT_EQ(Text(log), (std::vector<std::string>{"ab", "cxx", "x=10p", "q"}));
  EXPECT_TRUE(log.CaretShown());
  // The picture with the input line under the last line.
  log.SetAcceptingInput(true);
  log.ComboBox()->setEditText("typed command");
  EXPECT_EQ(GuiTest::Screenshot(&t.window, "EditLog"), "");
}

TEST(EditLogWidget, MiddleButtonPastesThePrimarySelection) {
  QClipboard* clip = QGuiApplication::clipboard();
  // Platforms without a primary selection skip the test, since Qt has nowhere to keep the text set
  // below.
  if (!clip || !clip->supportsSelection()) GTEST_SKIP() << "no primary selection here";
  TShown<TEditLog> t({"abc"});
  clip->setText("X", QClipboard::Selection);
  const QRect pr = t.log->PaintRect();
  // One character width and one pixel from the left edge of the text is just past the a, so the
  // caret goes to column 1 and the X lands before the b.
  QTest::mouseClick(t.log, Qt::MiddleButton, {},
                    QPoint(pr.left() + t.log->CharWidth() + 1, pr.top() + 2));
  EXPECT_EQ(t.log->Lines().At(0), "aXbc");
}

// ---- the input line

TEST(LogInputLine, TypeAhead) {
  TShown<TLog> t({"ready"});
  TLog& log = *t.log;
  log.SetTypeAhead(true);
  std::vector<std::string> entered;
  // Collects each completed line as the log hands it over; a line still being typed does not
  // appear here.
  log.OnNewLine = [&](TLog&, std::string& line, bool&) { entered.push_back(line); };
  QTest::keyClicks(&log, "xy");
  QTest::keyClick(&log, Qt::Key_Return);
  QTest::keyClicks(&log, "z");
  QTest::keyClick(&log, Qt::Key_Backspace);
  QTest::keyClicks(&log, "z");
  // No input was being accepted while the keys were typed, so they were kept. Asking for input now
  // uses up the first completed line, xy, and that answers the request at once: input is off again
  // in the check below.
  log.SetAcceptingInput(true);
  EXPECT_EQ(entered, (std::vector<std::string>{"xy"}));
  EXPECT_FALSE(log.AcceptingInput());
  // What is left, z, has no Return, so this time the input line stays open with the z in it for
  // further typing.
  log.SetAcceptingInput(true);
  ASSERT_TRUE(log.AcceptingInput());
  EXPECT_EQ(log.ComboBox()->currentText(), "z");
  // Backspace never takes back a completed line.
  log.SetAcceptingInput(false);
  log.SetTypeAhead(true);
  log.setFocus();
  QTest::keyClicks(&log, "a");
  QTest::keyClick(&log, Qt::Key_Return);
  QTest::keyClick(&log, Qt::Key_Backspace);
  // Return is kept as a carriage return. Backspace stops at it, so the completed line remains and
  // is still counted.
  EXPECT_EQ(log.TypeAheadText(), "a\r");
  EXPECT_EQ(log.TypeAheadLines(), 1);
}

TEST(LogInputLine, HistoryEchoAndHiding) {
  TShown<TLog> t({"first"});
  TLog& log = *t.log;
  log.Echo = true;
  log.SetAcceptingInput(true);
  TLogComboBox* combo = log.ComboBox();
  ASSERT_NE(combo, nullptr);
  // Taken before the first entry, to measure how far the echoed line pushes the input line down.
  const int row = combo->geometry().top();
  combo->setEditText("one");
  QTest::keyClick(combo, Qt::Key_Return);
  // Echoed as the last line; the input line moves down a row.
  EXPECT_EQ(log.Lines().At(log.Lines().Count() - 1), "one");
  EXPECT_EQ(combo->geometry().top(), row + log.LineHeight());
  combo->setEditText("two");
  QTest::keyClick(combo, Qt::Key_Return);
  // The two entries come first, oldest at the top, and a further item behind them is the current
  // one, ready for the next input.
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "one");
  EXPECT_EQ(combo->itemText(1), "two");
  EXPECT_EQ(combo->itemText(2), "");
  EXPECT_EQ(combo->currentIndex(), 2);
  EXPECT_TRUE(log.AcceptingInput()); // AlwaysShowComboBox by default
  // Return with the list dropped down only closes it.
  combo->showPopup();
  QApplication::processEvents();
  // Echo is on, so an entry would add a line. The same count after Return shows that the key was
  // used up by closing the list.
  const int lines = log.Lines().Count();
  QTest::keyClick(combo, Qt::Key_Return);
  EXPECT_EQ(log.Lines().Count(), lines);
  EXPECT_FALSE(combo->view()->isVisible());
  // Without AlwaysShowComboBox the line hides after each entry.
  log.SetAlwaysShowComboBox(false);
  combo->setEditText("three");
  QTest::keyClick(combo, Qt::Key_Return);
  EXPECT_FALSE(log.AcceptingInput());
}

TEST(LogInputLine, EditCommandsAddressTheInputLineFirst) {
  Clipboard::SetClipboard(nullptr);
  TShown<TLog> t({"log text"});
  TLog& log = *t.log;
  // The log keeps this selection of "log" while the input line has one of its own, so each copy
  // below tells which of the two was used.
  log.Selection().SetSelRect({0, 0, 3, 0});
  log.SetAcceptingInput(true);
  QLineEdit* edit = log.ComboBox()->lineEdit();
  edit->setText("input text");
  edit->setSelection(0, 5);
  log.CopyToClipboard();
  EXPECT_EQ(ClipboardText(), "input");
  edit->deselect();
  log.CopyToClipboard();
  EXPECT_EQ(ClipboardText(), "log"); // nothing selected there: the log's selection
  // Even with the focus in the log, its commands go to the open input line: SelectAll and
  // ClearSelection act there and the log's own text stays.
  log.setFocus();
  QTest::keyClick(log.ComboBox(), Qt::Key_A, Qt::ControlModifier);
  log.SelectAll();
  EXPECT_EQ(edit->selectedText(), "input text");
  log.ClearSelection();
  EXPECT_EQ(edit->text(), "");
  EXPECT_EQ(Text(log), (std::vector<std::string>{"log text"}));
  // Shift+Insert pastes into the input line, never into the log's lines.
  PutClipboard("pasted\nsecond");
  QTest::keyClick(&log, Qt::Key_Insert, Qt::ShiftModifier);
  // The input holds a single line, so only the part of the clipboard text before the line break
  // goes in.
  EXPECT_EQ(edit->text(), "pasted");
  EXPECT_EQ(Text(log), (std::vector<std::string>{"log text"}));
}

// ---- edit actions

namespace {

// Offers the query of Copy without the command.
class TQueryOnly : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;
  // Q_INVOKABLE enters the method in Qt's meta-object, where the edit actions can look it up by
  // name. A plain member function would not be found.
  Q_INVOKABLE bool CanCopyToClipboard() const { return true; }
};

// A copy command whose query fails.
class TFailingQuery : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;
  int Copies = 0;
  Q_INVOKABLE void CopyToClipboard() { ++Copies; }
  Q_INVOKABLE bool CanCopyToClipboard() const { throw Exception("no state"); }
};

// One window with the kinds of control the edit actions serve. The window is declared first so
// that it is destroyed last: the actions are members and also its Qt children, and a window
// destroyed before them would delete them itself, so they would be destroyed twice. The controls
// made with new are left to the window.
struct TActionWindow {
  QWidget window;
  TLog* log = new TLog(&window);
  TEditLog* edit = new TEditLog(&window);
  TNumberGrid* grid = new TNumberGrid(&window);
  TGraphB* graph = new TGraphB(&window);
  QLineEdit* line = new QLineEdit(&window);
  QComboBox* combo = new QComboBox(&window);
  TExCut cut{&window};
  TExCopy copy{&window};
  TExPaste paste{&window};
  TExSelectAll all{&window};
  TActionWindow() {
    // Only an editable combo box has the line edit that the tests reach through lineEdit().
    combo->setEditable(true);
    auto* l = new QVBoxLayout(&window);
    for (QWidget* w : std::initializer_list<QWidget*>{log, edit, grid, graph, line, combo})
      l->addWidget(w);
    window.resize(400, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    log->Add("a log line");
    QApplication::processEvents();
  }
  void Focus(QWidget* w) {
    w->setFocus();
    // Runs the pending events, so that the focus change has been handled before a test asks for
    // the focused target.
    QApplication::processEvents();
  }
};

} // namespace

TEST(EditActions, TargetsAndStates) {
  Clipboard::SetClipboard(nullptr);
  // Starts with nothing on the clipboard, which the first check of Paste depends on.
  Clipboard::MemoryClipboard().Clear();
  TActionWindow w;
  w.Focus(w.combo);
  ASSERT_EQ(ExActn::FocusedTarget(), w.combo);
  w.combo->setEditText("text");
  w.combo->lineEdit()->deselect();
  // The state is worked out when Update runs, so each change of selection or clipboard is followed
  // by a call before isEnabled is read.
  w.copy.Update();
  EXPECT_FALSE(w.copy.isEnabled());
  w.combo->lineEdit()->selectAll();
  w.copy.Update();
  EXPECT_TRUE(w.copy.isEnabled());
  w.paste.Update();
  EXPECT_FALSE(w.paste.isEnabled()); // nothing on the clipboard
  w.copy.trigger();
  EXPECT_EQ(ClipboardText(), "text");
  w.paste.Update();
  EXPECT_TRUE(w.paste.isEnabled());
  // The graph offers CopyToClipboard but not ClearSelection.
  EXPECT_TRUE(w.copy.HandlesTarget(w.graph));
  // Cut looks for ClearSelection on its target, which is why the graph is refused here and
  // accepted by Copy.
  EXPECT_FALSE(w.cut.HandlesTarget(w.graph));
  TQueryOnly q;
  // The query by itself does not make a target; the command has to be there too.
  EXPECT_FALSE(w.copy.HandlesTarget(&q));
  TFoundMethod m;
  // The name is matched without regard to case, and the method found reports the spelling it was
  // declared with.
  EXPECT_TRUE(ExActn::GetMethod(w.log, m, "copytoclipboard"));
  EXPECT_EQ(m.Method.name(), "CopyToClipboard");
  // Select All is always on where it is offered.
  for (QWidget* c : std::initializer_list<QWidget*>{w.log, w.edit, w.line, w.combo}) {
    w.Focus(c);
    // Switched off first, so that only Update can be what turns it on.
    w.all.setEnabled(false);
    w.all.Update();
    EXPECT_TRUE(w.all.isEnabled());
  }
  // Copy in the log copies its selected lines.
  w.Focus(w.log);
  w.log->SelectAll();
  w.copy.Update();
  ASSERT_TRUE(w.copy.isEnabled());
  w.copy.trigger();
  EXPECT_EQ(ClipboardText(), "a log line\n");
}

TEST(EditActions, FailingQueryAndBinding) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped(prompts);
  TActionWindow w;
  auto* failing = new TFailingQuery(&w.window);
  failing->setFocusPolicy(Qt::StrongFocus);
  // Enabled beforehand, so that the false below comes from the failed query and is not just the
  // starting state.
  w.copy.setEnabled(true);
  w.Focus(failing);
  w.copy.Update();
  EXPECT_FALSE(w.copy.isEnabled());
  // The exception ends inside Update: it counts as "cannot copy" and brings up no message.
  EXPECT_TRUE(prompts.Asked.empty());
  // Bound to a control, the action serves it alone; once the control is
  // gone it serves the focused control again.
  auto* bound = new QLineEdit(&w.window);
  w.copy.SetControl(bound);
  EXPECT_FALSE(w.copy.HandlesTarget(w.line));
  EXPECT_TRUE(w.copy.HandlesTarget(bound));
  delete bound;
  // The action notices that its control was destroyed and drops the pointer, which would otherwise
  // dangle.
  EXPECT_EQ(w.copy.Control(), nullptr);
  w.Focus(w.line);
  EXPECT_EQ(w.copy.Target(), w.line);
}

TEST(EditActions, CaptionsShortcutsHintsAndTheLogMenu) {
  struct TRow {
    TExAction* a;
    const char* caption;
    QKeySequence key;
    const char* tip;
  };
  TExCut cut;
  TExCopy copy;
  TExPaste paste;
  TExUndo undo;
  TExRedo redo;
  TExClear clear;
  TExSelectAll all;
  TExPrint print;
  TExPrintPreview preview;
  const TRow rows[] = {
      {&cut, "Cu&t", QKeySequence("Ctrl+X"), "Cuts the selection and puts it on the Clipboard"},
      {&copy, "&Copy", QKeySequence("Ctrl+C"), "Copies the selection and puts it on the Clipboard"},
      {&paste, "&Paste", QKeySequence("Ctrl+V"), "Inserts Clipboard contents"},
      {&undo, "&Undo", QKeySequence("Ctrl+Z"), "Undo last action"},
      {&redo, "&Redo", QKeySequence("Shift+Ctrl+Z"), "Redo last undone action"},
      {&clear, "Cle&ar", QKeySequence("Ctrl+Del"), "Erases the selection"},
      {&all, "Select &All", QKeySequence("Ctrl+A"), "Select all text"},
      {&print, "&Print", QKeySequence(), "Print"},
      {&preview, "Print Pre&view", QKeySequence(), "Show and adjust how a printed page will look"},
  };
  for (const TRow& r : rows) {
    EXPECT_EQ(r.a->text().toStdString(), r.caption);
    EXPECT_EQ(r.a->shortcut(), r.key) << r.caption;
    EXPECT_EQ(r.a->statusTip().toStdString(), r.tip);
  }
  // Cut is enabled by the query CanCopyToClipboard, but the command it looks for on the target is
  // ClearSelection.
  EXPECT_EQ(cut.ExecuteMethodName, "ClearSelection");
  EXPECT_EQ(cut.UpdateMethodName, "CanCopyToClipboard");

  TShown<TLog> t({"x"});
  // Counts how often the owner is asked to add items. The handler has to be set before the first
  // GetPopupMenu, because the menu is built then and kept.
  int added = 0;
  t.log->OnNewPopupMenu = [&](TLog&, QMenu* menu) {
    ++added;
    menu->addAction("Owner's item");
  };
  QMenu* menu = t.log->GetPopupMenu();
  EXPECT_EQ(t.log->GetPopupMenu(), menu); // built once
  std::vector<std::string> captions;
  for (QAction* a : menu->actions())
    captions.push_back(a->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste",
                                                "Select &All", "Font...", "Owner's item"}));
  // Index 6 is "Font...", the seventh caption in the list above.
  EXPECT_EQ(menu->actions()[6]->statusTip(), "Change font");
  EXPECT_EQ(added, 1);
}

TEST(EditActions, ResultForAnOrphanControl) {
  ResActn::SetApplicationResultHandler({});
  QWidget orphan;
  // A result with no one to take it is simply dropped. The number of result actions under the
  // application, taken before and after, shows that none is left behind.
  const auto before = QCoreApplication::instance()->findChildren<TResultAction*>().size();
  EXPECT_NO_THROW(ResActn::SetResultForControl(&orphan, "Cannot find \"x\"."));
  EXPECT_EQ(QCoreApplication::instance()->findChildren<TResultAction*>().size(), before);
  // A handler on a parent takes its children's results.
  QWidget parent;
  QWidget child(&parent);
  std::string got;
  ResActn::SetResultHandler(&parent, [&](QWidget* c, const std::string& s) {
    // The handler sits on the parent but is given the control the result is meant for, so it can
    // tell its children apart.
    got = c == &child ? s : "wrong control";
    return true;
  });
  ResActn::SetResultForControl(&child, "1 replacment(s) made");
  EXPECT_EQ(got, "1 replacment(s) made");
  // The handler refers to got and child, which are destroyed before parent, so it is removed while
  // they still exist.
  ResActn::SetResultHandler(&parent, {});
}

#include "EditLogTest.moc"
