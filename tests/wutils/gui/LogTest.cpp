// The log control on the offscreen platform: the rate limit on a fake
// steady clock, keeping the end in view, scrolling a position into view,
// the wheel, mouse selection and the clipboard, and the discard of a full
// log with each answer to its question.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWheelEvent>

#include "tests/gui/GuiTest.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/Log.h"

namespace {

using namespace std::chrono_literals;

struct TFakeClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now() + 1h;
  void Install(TLog& log) {
    log.Clock = [this] { return now; };
  }
};

// A shown log that has painted once.
struct TShownLog {
  TLog log;
  explicit TShownLog(int lines = 0, QSize size = {400, 300}) {
    log.resize(size);
    log.show();
    for (int i = 0; i < lines; ++i)
      log.Add("line " + std::to_string(i));
    (void)log.grab();
    QApplication::processEvents();
  }
  int Top() const { return log.VertScrollBar().Position(); }
  int Visible() const { return log.GetPaintHeight() / log.LineHeight(); }
  // The pixel centre of a display position.
  QPoint At(int col, int line) const {
    const QRect pr = log.PaintRect();
    return {pr.left() + col * log.CharWidth() + log.CharWidth() / 2,
            pr.top() + (line - Top()) * log.LineHeight() + log.LineHeight() / 2};
  }
};

std::string ClipboardText() {
  TMemoryStream m;
  Clipboard::MemoryClipboard().GetData(Clipboard::MemoryClipboard().TextFormat(), m);
  return m.DataString();
}

TEST(LogControl, RateLimitAppliesAtMostOneReportPer10ms) {
  TShownLog t;
  TFakeClock clock;
  clock.Install(t.log);
  t.log.SetRecordUndo(false);
  t.log.RateLimit = true;
  const auto start = clock.now;
  for (int i = 0; i < 10000; ++i) {
    t.log.Add("a line of output " + std::to_string(i));
    clock.now += 5us;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now - start).count();
  ASSERT_EQ(ms, 50);
  EXPECT_EQ(t.log.Stats.Reports, 10000);
  // The first report comes long after construction and applies at once;
  // after it, one per 10 ms, each repainting the whole pane.
  EXPECT_LE(t.log.Stats.Applied, 1 + ms / 10);
  EXPECT_GE(t.log.Stats.Applied, 2);
  EXPECT_EQ(t.log.Stats.WholePane, t.log.Stats.Applied - 1);
  EXPECT_TRUE(t.log.UpdatePending());

  t.log.ShowPendingUpdates();
  EXPECT_FALSE(t.log.UpdatePending());
  // The last line stands in view with two empty rows below it.
  const int lastRow = 9999 - t.Top();
  EXPECT_EQ(lastRow, t.Visible() - 3);
  EXPECT_EQ(t.log.MaxLineWidth(), int32_t(std::string("a line of output 9999").size()));
}

TEST(LogControl, KeepingTheEndInView) {
  {
    TShownLog t(200);
    const int end = t.Top();
    ASSERT_GT(end, 0);
    t.log.SetAutoScroll(false);
    t.log.VertScrollBar().SetPosition(10);
    for (int i = 0; i < 20; ++i)
      t.log.Add("more");
    EXPECT_EQ(t.Top(), 10);
    // On again: lines added while the view is elsewhere bring the end back.
    t.log.SetAutoScroll(true);
    t.log.VertScrollBar().SetPosition(10);
    t.log.Add("last");
    EXPECT_EQ(220 - t.Top(), t.Visible() - 3);
  }
  {
    // A whole-text change goes back to the start unless AutoScroll.
    for (bool autoScroll : {false, true}) {
      TShownLog t(200);
      t.log.SetAutoScroll(autoScroll);
      t.log.VertScrollBar().SetPosition(50);
      t.log.Lines().BeginUpdate();
      t.log.Lines().Clear();
      for (int i = 0; i < 300; ++i)
        t.log.Lines().Add("replaced");
      t.log.Lines().EndUpdate();
      if (autoScroll)
        EXPECT_EQ(299 - t.Top(), t.Visible() - 3);
      else
        EXPECT_EQ(t.Top(), 0);
    }
  }
  {
    // Any applied change removes the selection.
    TShownLog t(5);
    t.log.SelectAll();
    ASSERT_TRUE(t.log.Selection().AreaSelected());
    t.log.Add("new");
    EXPECT_FALSE(t.log.Selection().AreaSelected());
  }
  {
    // ScrollToEnd asked before the first paint waits for it.
    TLog log;
    log.resize(300, 200);
    for (int i = 0; i < 100; ++i)
      log.Add("early");
    EXPECT_TRUE(log.ScrollToEndPending());
    EXPECT_EQ(log.VertScrollBar().Position(), 0);
    log.show();
    (void)log.grab();
    EXPECT_FALSE(log.ScrollToEndPending());
    EXPECT_GT(log.VertScrollBar().Position(), 0);
  }
}

TEST(LogControl, MakeVisibleAndTheWheel) {
  TShownLog t(300);
  t.log.SetAutoScroll(false);
  t.log.VertScrollBar().SetPosition(100);
  const int page = t.log.VertScrollBar().PageSize();
  t.log.MakeVisible({0, 40});
  EXPECT_EQ(t.Top(), 39); // one line below the top
  t.log.MakeVisible({0, 200});
  EXPECT_EQ(200 - t.Top(), page - 2); // one line above the bottom

  t.log.VertScrollBar().SetPosition(100);
  const QPointF centre = t.log.rect().center();
  QWheelEvent down(centre, t.log.mapToGlobal(centre), {}, {0, -120}, Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(&t.log, &down);
  EXPECT_EQ(t.Top(), 100 + TLog::WheelLines());
  EXPECT_EQ(TLog::WheelLines(), 3);
  QWheelEvent up(centre, t.log.mapToGlobal(centre), {}, {0, 120}, Qt::NoButton, {},
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(&t.log, &up);
  EXPECT_EQ(t.Top(), 100);
}

TEST(LogControl, MouseSelectionAndCopy) {
  Clipboard::SetClipboard(nullptr);
  TShownLog t;
  t.log.SetAutoScroll(false);
  for (const char* s : {"abcdef", "gh", "ijkl", "a x_1, b"})
    t.log.Add(s);
  (void)t.log.grab();

  // Click, then Shift+click further on.
  QTest::mouseClick(&t.log, Qt::LeftButton, {}, t.At(3, 0));
  QTest::mouseClick(&t.log, Qt::LeftButton, Qt::ShiftModifier, t.At(2, 2));
  EXPECT_EQ(t.log.SelText(), "def\ngh\nij");
  t.log.CopyToClipboard();
  EXPECT_EQ(ClipboardText(), "def\ngh\nij");

  // A double click selects the word and what follows it up to the next.
  QTest::mouseDClick(&t.log, Qt::LeftButton, {}, t.At(3, 3));
  QTest::mouseRelease(&t.log, Qt::LeftButton, {}, t.At(3, 3));
  EXPECT_EQ(t.log.SelText(), "x_1, ");

  // The left margin: a line; with Ctrl everything.
  const QPoint margin(t.log.PaintRect().left() - 2, t.At(0, 1).y());
  QTest::mouseClick(&t.log, Qt::LeftButton, {}, margin);
  EXPECT_EQ(t.log.SelText(), "gh\n");
  QTest::mouseClick(&t.log, Qt::LeftButton, Qt::ControlModifier, margin);
  EXPECT_EQ(t.log.SelText(), "abcdef\ngh\nijkl\na x_1, b\n");

  // An Alt-drag makes a block: a line end after every line.
  QTest::mousePress(&t.log, Qt::LeftButton, Qt::AltModifier, t.At(1, 0));
  QTest::mouseMove(&t.log, t.At(3, 2));
  QTest::mouseRelease(&t.log, Qt::LeftButton, Qt::AltModifier, t.At(3, 2));
  EXPECT_TRUE(t.log.Selection().BlockMode);
  t.log.CopyToClipboard();
  EXPECT_EQ(ClipboardText(), "bc\nh\njk\n");

  // The release put it on the primary selection too, where there is one.
  if (QGuiApplication::clipboard()->supportsSelection()) {
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString(),
              "bc\nh\njk\n");
  }

  t.log.SelectAll();
  t.log.ClearSelection();
  EXPECT_EQ(t.log.Lines().Count(), 0);
  t.log.Undo();
  EXPECT_EQ(t.log.Lines().Count(), 4);
}

// The discard of a full log under each answer to its question.
TEST(LogControl, DiscardWhenFull) {
  {
    TLog log;
    log.SetRecordUndo(true);
    log.AutoDiscard = true;
    for (int i = 0; i < 70000; ++i)
      log.Add(std::to_string(i));
    EXPECT_EQ(log.Lines().Count(), 46668);
    EXPECT_EQ(log.Lines().At(0), "23332");
    EXPECT_EQ(log.Stats.AllReports, 1);
    EXPECT_FALSE(log.CanUndo());
  }
  struct TCase {
    TDiscardAnswer answer;
    int countAfter;   // after the 30th line
    int asked;        // questions after 60 more lines
    bool autoDiscard; // afterwards
    int32_t maxLines; // afterwards
  };
  // MaxLines 30: a discard drops 30 div 3 - 1 = 9 lines.
  const TCase cases[] = {
      {TDiscardAnswer::Yes, 21, 7, false, 30},
      {TDiscardAnswer::YesToAll, 21, 1, true, 30},
      {TDiscardAnswer::NoToAll, 30, 1, false, 0},
  };
  for (const TCase& c : cases) {
    TLog log;
    std::vector<std::string> asked;
    log.AskDiscard = [&](const std::string& q) {
      asked.push_back(q);
      return c.answer;
    };
    log.SetMaxLines(30);
    for (int i = 0; i < 30; ++i)
      log.Add("x");
    EXPECT_EQ(log.Lines().Count(), c.countAfter) << int(c.answer);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Log is now rather full - discard first third?");
    for (int i = 0; i < 60; ++i)
      log.Add("y");
    EXPECT_EQ(int(asked.size()), c.asked) << int(c.answer);
    EXPECT_EQ(log.AutoDiscard, c.autoDiscard);
    EXPECT_EQ(log.MaxLines(), c.maxLines);
  }
  {
    // Through the installed prompts: the question with its four buttons.
    struct TButtonsAsked : TScriptedPrompts {
      std::vector<TPromptButtons> Sets;
      TPromptButton Ask(const std::string& q, TPromptButtons b, TPromptButton d) override {
        Sets.push_back(b);
        return TScriptedPrompts::Ask(q, b, d);
      }
    } prompts;
    Prompts::TScopedPrompts installed(prompts);
    prompts.Buttons = {TPromptButton::pbYesToAll};
    TLog log;
    log.SetMaxLines(30);
    for (int i = 0; i < 90; ++i)
      log.Add("x");
    ASSERT_EQ(prompts.Sets.size(), 1u);
    EXPECT_EQ(prompts.Sets[0],
              (TPromptButtons{TPromptButton::pbYes, TPromptButton::pbAbort,
                              TPromptButton::pbNoToAll, TPromptButton::pbYesToAll}));
    EXPECT_EQ(prompts.Asked,
              std::vector<std::string>{"Ask: Log is now rather full - discard first third?"});
    EXPECT_TRUE(log.AutoDiscard);
    EXPECT_LT(log.Lines().Count(), 30);
  }
  {
    // Abort leaves the write that caused it with the silent abort.
    TLog log;
    log.AskDiscard = [](const std::string&) { return TDiscardAnswer::Abort; };
    log.SetMaxLines(30);
    for (int i = 0; i < 29; ++i)
      log.Add("x");
    EXPECT_THROW(log.Add("full"), EAbort);
    EXPECT_EQ(log.Lines().Count(), 30);
    EXPECT_FALSE(log.Lines().InUpdate());
    // The next write asks again.
    EXPECT_THROW(log.Add("again"), EAbort);
    EXPECT_EQ(log.Lines().Count(), 31);
  }
}

TEST(LogControl, DragBelowThePaneScrollsAndKeysMoveTheView) {
  TShownLog t(300);
  t.log.SetAutoScroll(false);
  t.log.VertScrollBar().SetPosition(0);
  QTest::mousePress(&t.log, Qt::LeftButton, {}, t.At(0, 0));
  // Three line heights below the pane: three lines every 50 ms.
  const QPoint below(t.At(0, 0).x(), t.log.PaintRect().bottom() + 3 * t.log.LineHeight() + 1);
  QTest::mouseMove(&t.log, below);
  for (int waited = 0; waited < 3000 && t.Top() < 6; waited += 10)
    QTest::qWait(10);
  QTest::mouseRelease(&t.log, Qt::LeftButton, {}, below);
  EXPECT_GE(t.Top(), 6);
  EXPECT_TRUE(t.log.Selection().AreaSelected());
  EXPECT_EQ(t.log.Selection().SelRect().Top, 0);
  const int top = t.Top();
  QTest::qWait(120); // released: no more scrolling
  EXPECT_EQ(t.Top(), top);

  const int page = t.log.VertScrollBar().PageSize();
  QTest::keyClick(&t.log, Qt::Key_PageDown);
  EXPECT_EQ(t.Top(), top + page - 1);
  QTest::keyClick(&t.log, Qt::Key_Up);
  EXPECT_EQ(t.Top(), top + page - 2);
  QTest::keyClick(&t.log, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(t.Top(), 0);
  QTest::keyClick(&t.log, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(299 - t.Top(), t.Visible() - 3);
}

// The edit commands find these by name.
TEST(LogControl, EditOperationsAreInvokableByName) {
  Clipboard::SetClipboard(nullptr);
  TShownLog t(3);
  bool can = false;
  ASSERT_TRUE(QMetaObject::invokeMethod(&t.log, "SelectAll"));
  ASSERT_TRUE(QMetaObject::invokeMethod(&t.log, "CanCopyToClipboard", Q_RETURN_ARG(bool, can)));
  EXPECT_TRUE(can);
  ASSERT_TRUE(QMetaObject::invokeMethod(&t.log, "CopyToClipboard"));
  EXPECT_EQ(ClipboardText(), "line 0\nline 1\nline 2\n");
  ASSERT_TRUE(QMetaObject::invokeMethod(&t.log, "CanPasteFromClipboard", Q_RETURN_ARG(bool, can)));
  EXPECT_FALSE(can);
  ASSERT_TRUE(QMetaObject::invokeMethod(&t.log, "ClearSelection"));
  EXPECT_EQ(t.log.Lines().Count(), 0);
  ASSERT_TRUE(QMetaObject::invokeMethod(&t.log, "CanUndo", Q_RETURN_ARG(bool, can)));
  EXPECT_TRUE(can);
  ASSERT_TRUE(QMetaObject::invokeMethod(&t.log, "Undo"));
  EXPECT_EQ(t.log.Lines().Count(), 3);
  ASSERT_TRUE(QMetaObject::invokeMethod(&t.log, "CanRedo", Q_RETURN_ARG(bool, can)));
  EXPECT_TRUE(can);
  ASSERT_TRUE(QMetaObject::invokeMethod(&t.log, "Redo"));
  EXPECT_EQ(t.log.Lines().Count(), 0);
  EXPECT_TRUE(QMetaObject::invokeMethod(&t.log, "PasteFromClipboard"));
}

TEST(LogControl, FontChangeMeasuresTheCellsAgain) {
  TShownLog t(10);
  const int h = t.log.LineHeight();
  TFixedFont big;
  big.SetSize("24");
  t.log.SetFixedFont(big);
  EXPECT_GT(t.log.LineHeight(), h);
  EXPECT_TRUE(t.log.CellFont().fixedPitch());
  EXPECT_EQ(GuiTest::CheckWidget(&t.log), "");
}

} // namespace
