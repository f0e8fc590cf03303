// The number grid on a small host window: cells and their change reports,
// typing, flags, header selection, End jumps, the clipboard texts, paste,
// rows and areas, and what drawing formats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "tests/gui/GuiTest.h"
#include "utils/MathSup.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/HugeClip.h"
#include "wutils/gui/NGrid.h"

namespace {

using Calls = std::vector<std::pair<int32_t, int32_t>>;

// Counts the paint events of a widget.
struct TPaintCounter : QObject {
  int n = 0;
  // Returning false lets the event go on to the widget, so counting does not stop the painting.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++n;
    return false;
  }
};

// The grid's calls differ in argument order. SetValue, GetValue, SetValid, GetValid and
// GetCellLabel take the row first, while FocusCell, CellText, SetEditText and the callbacks take
// the column first. After FocusCell(2, 1), for instance, the value is read with GetValue(1, 2).
// Row 0 and column 0 hold the headers as long as one row and one column are fixed.
class NumberGrid : public testing::Test {
protected:
  // Runs before each test. The clipboard outlives a single test, so it is reset here and no test
  // reads a text that an earlier one copied.
  void SetUp() override {
    HugeClip::Init();
    Clipboard::SetClipboard(nullptr);
    Clipboard::MemoryClipboard().Clear();
    host.resize(600, 400);
    g = new TNumberGrid(&host);
    g->setGeometry(0, 0, 600, 370);
    status = new QLabel(&host);
    status->setGeometry(0, 375, 600, 20);
    g->StatusWindow = status;
    // Reports are kept in the order column, row: a change made with SetValue(2, 1, x) would be
    // recorded as {1, 2}.
    g->OnChanged = [this](int32_t c, int32_t r) { calls.push_back({c, r}); };
    host.show();
    g->setFocus();
    // Handles the pending show, layout and focus events now, so that positions and key targets are
    // settled when a test body starts.
    QApplication::processEvents();
  }
  // A clipboard without text gives "(none)", which keeps it apart from a text that was copied but
  // is empty.
  static std::string Clip() {
    TMemoryStream s;
    if (!Clipboard::Current().GetData(UCompat::CF_PREFTEXT, s)) return "(none)";
    return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  }
  // Keys go where the focus would be: the editor while a cell is edited.
  QWidget* KeyTarget() { return g->TextEditor() ? static_cast<QWidget*>(g->TextEditor()) : g; }
  // The target is looked up again for each character, because the first one may open the editor.
  // With "1e" the "1" goes to the grid and the "e" to the editor that it opened.
  void Type(const char* s) {
    for (; *s; ++s)
      QTest::keyClick(KeyTarget(), *s);
  }
  void Key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(KeyTarget(), k, m);
  }
  // The single selected cell is only the top left corner of the paste; a block of two by two items
  // also fills the neighbours to the right and below.
  void Paste(const std::string& text, int32_t col, int32_t row) {
    Clipboard::Current().SetText(text);
    g->SetSelection({col, row, col, row});
    g->PasteFromClipboard();
  }
  // Sections count from 0 and leave out the fixed column or row, so with one fixed column section
  // 1 is grid column 2. The point is in the coordinates of the header's viewport, where the clicks
  // must be sent.
  QPoint SectionCentre(QHeaderView* h, int32_t section) {
    const int p = h->sectionViewportPosition(section) + h->sectionSize(section) / 2;
    return h->orientation() == Qt::Horizontal ? QPoint(p, h->height() / 2)
                                              : QPoint(h->width() / 2, p);
  }
  // Takes grid numbers and subtracts the fixed rows and columns, since the model holds data cells
  // only: column 2, row 1 becomes index(0, 1). The result is in viewport coordinates, so clicks go
  // to g->viewport() and not to g.
  QPoint CellCentre(int32_t col, int32_t row) {
    return g->visualRect(g->model()->index(row - g->FixedRows(), col - g->FixedCols())).center();
  }
  bool Same(const GridText::TArea& a, const GridText::TArea& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
  }

  // The grid and the label are created as children of host, which deletes them; the two raw
  // pointers below own nothing.
  QWidget host;
  TNumberGrid* g = nullptr;
  QLabel* status = nullptr;
  Calls calls;
};

// Gives an area as "left,top-right,bottom" for failure messages, e.g. "2,1-2,5" for column 2, rows
// 1 to 5.
std::string Text(const GridText::TArea& a) {
  return std::to_string(a.Left) + "," + std::to_string(a.Top) + "-" + std::to_string(a.Right) +
         "," + std::to_string(a.Bottom);
}

TEST_F(NumberGrid, StoringCellsReportsOnlyRealChanges) {
  g->SetValue(1, 1, 2.0);
  // The cases run in order and each starts from the cell the one before left: 2, still 2, empty,
  // still empty, 3, 4. Moving one changes what the later ones expect.
  struct Case {
    const char* what;
    std::function<void()> act;
    bool modified;
    Calls want;
  } cases[] = {
      {"the same value again", [&] { g->SetValue(1, 1, 2.0); }, false, {}},
      {"emptying", [&] { g->SetValid(1, 1, false); }, true, {{1, 1}}},
      {"emptying an empty cell", [&] { g->SetValid(1, 1, false); }, false, {}},
      {"filling", [&] { g->SetValue(1, 1, 3.0); }, true, {{1, 1}}},
      {"another value", [&] { g->SetValue(1, 1, 4.0); }, true, {{1, 1}}},
      {"a header cell", [&] { g->SetValue(0, 1, 4.0); }, false, {}},
  };
  for (auto& k : cases) {
    // Both records are reset per case, so that each case sees just what its own step did. This
    // also drops the report of the first SetValue above.
    g->Modified = false;
    calls.clear();
    k.act();
    EXPECT_EQ(g->Modified, k.modified) << k.what;
    EXPECT_EQ(calls, k.want) << k.what;
  }
  g->SetValid(2, 2, true); // an empty cell made valid holds 0
  EXPECT_TRUE(g->GetValid(2, 2));
  EXPECT_EQ(g->GetValue(2, 2), 0.0);
  // Infinity is not kept as a number: the cell is left without a valid value.
  g->SetValue(2, 3, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(g->GetValid(2, 3));
}

TEST_F(NumberGrid, TitlesLabelsAndHeaderTexts) {
  g->SetTitles({"a", "b", "c", "d", "e", "f"});
  // CheckSizes cuts the list to the data columns, so of six titles the first four remain.
  g->CheckSizes();
  EXPECT_EQ(g->Titles(), (std::vector<std::string>{"a", "b", "c", "d"}));
  g->SetTitles({});
  g->SetTitle(7, "far"); // beyond ColCount - 1
  EXPECT_TRUE(g->Titles().empty());

  std::string s;
  g->SetColCount(30);
  g->SetTitle(2, "B0");
  // A column without a title is named by letters from its number: 26 is "Z", 27 starts again with
  // "AA". A title replaces the letters, as in column 2, and the fixed column shows the row number.
  struct Case {
    int32_t row, col;
    const char* want;
  } cases[] = {{0, 1, "A"}, {0, 2, "B0"}, {0, 26, "Z"}, {0, 27, "AA"}, {0, 28, "AB"}, {3, 0, "3"}};
  for (auto& k : cases) {
    EXPECT_TRUE(g->GetCellLabel(k.row, k.col, s));
    EXPECT_EQ(s, k.want) << k.row << "," << k.col;
  }
  // The header shows the same texts.
  EXPECT_EQ(g->model()->headerData(26, Qt::Horizontal).toString(), QStringLiteral("AA"));

  // Without a fixed column the first data column shows the labels.
  g->SetFixedCols(0);
  // Row 0 is the title row, so the first label belongs to row 1 and row 2 shows "x2". Only column
  // 0 carries labels; for column 1 the call returns false.
  g->SetLbls({"x1", "x2"});
  EXPECT_TRUE(g->GetCellLabel(2, 0, s));
  EXPECT_EQ(s, "x2");
  EXPECT_FALSE(g->GetCellLabel(2, 1, s));
}

TEST_F(NumberGrid, AnUpdateBracketDefersRepaintingButNotReports) {
  TPaintCounter paints;
  g->viewport()->installEventFilter(&paints);
  // Paint events still pending from the setup are handled before the counter is set to 0, or they
  // would be counted as part of the bracket.
  QApplication::processEvents();
  paints.n = 0;
  g->BeginUpdate();
  g->Changed(-1, -1);
  g->SetValue(1, 1, 5.0);
  QApplication::processEvents();
  EXPECT_EQ(paints.n, 0);
  // Both reports have arrived while the bracket is still open, and the pair -1, -1 is passed on as
  // given.
  EXPECT_EQ(calls, (Calls{{-1, -1}, {1, 1}}));
  g->EndUpdate();
  QApplication::processEvents();
  // Two changes inside the bracket lead to one repaint after it.
  EXPECT_EQ(paints.n, 1);
  g->viewport()->removeEventFilter(&paints);
}

TEST_F(NumberGrid, TypingAppliesEveryKeystroke) {
  // Typing opens an editor only with goEditing set; the flag is added to the options already
  // there.
  g->SetOptions(g->Options() | goEditing);
  g->FocusCell(1, 1, true);
  // After "1" the cell holds a number, and the "e" turns the text into an unfinished one. The
  // error therefore shows while typing, not only when the edit ends.
  Type("1e");
  ASSERT_NE(g->TextEditor(), nullptr);
  EXPECT_EQ(g->TextEditor()->text(), QStringLiteral("1e"));
  EXPECT_EQ(g->TextEditor()->palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_EQ(g->ErrorCol(), 1);
  EXPECT_EQ(status->text(), QStringLiteral("Bad Value"));
  EXPECT_EQ(g->CellText(1, 1), "Bad Value");
  // Selecting all and erasing goes to the editor, which stays open with an empty text.
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(g->ErrorCol(), -1); // erased: an empty cell, no longer an error
  EXPECT_EQ(status->text(), QString());
  // The text passes through the bad "1e" once more before "1e3" reads as 1000, so the last key
  // must also take back the error.
  Type("1e3");
  EXPECT_EQ(g->GetValue(1, 1), 1000.0);
  EXPECT_EQ(g->ErrorCol(), -1);
  EXPECT_EQ(status->text(), QStringLiteral("1000"));

  // Escape restores the value and Modified of the start of the edit.
  Key(Qt::Key_Return);
  // The Return before this ended the first edit, so the Escape below goes back to the start of the
  // new edit only.
  g->FocusCell(2, 1, true);
  g->SetValue(1, 2, 5.0);
  // SetValue has set Modified; it is cleared here so that the test can see typing set it and
  // Escape restore false.
  g->Modified = false;
  Type("7");
  EXPECT_EQ(g->GetValue(1, 2), 7.0);
  EXPECT_TRUE(g->Modified);
  Key(Qt::Key_Escape);
  EXPECT_EQ(g->GetValue(1, 2), 5.0);
  EXPECT_FALSE(g->Modified);
  EXPECT_FALSE(g->Editing());

  // Left at the first caret position moves to the cell on the left.
  Type("2");
  // Home only moves the caret to the front. The Left after it finds no room in the text, closes
  // the editor and goes to column 1, and the typed 2 stays stored.
  Key(Qt::Key_Home);
  EXPECT_TRUE(g->Editing());
  Key(Qt::Key_Left);
  EXPECT_FALSE(g->Editing());
  EXPECT_EQ(g->Col(), 1);
  EXPECT_EQ(g->GetValue(1, 2), 2.0);

  // A refusing owner gets no editor.
  g->OnChangeCellQuery = [](int32_t, int32_t, bool& can) { can = false; };
  // The current cell is now column 1, row 1, which must keep its 1000 from the first edit.
  Type("4");
  EXPECT_FALSE(g->Editing());
  EXPECT_EQ(g->GetValue(1, 1), 1000.0);
}

TEST_F(NumberGrid, APickListOffersTheOwnersItemsAndStoresTheChoice) {
  g->SetOptions(g->Options() | goEditing);
  // Only column 3 gets the list; for other columns the style is left as it was passed in.
  g->OnGetEditStyle = [](int32_t c, int32_t, TEditStyle& s) {
    if (c == 3) s = TEditStyle::esPickList;
  };
  std::pair<int32_t, int32_t> asked{-1, -1};
  g->OnGetPickListItems = [&](int32_t c, int32_t r, std::vector<std::string>& items) {
    asked = {c, r};
    items = {"0.5", "1.5", "2.5"};
  };
  g->FocusCell(3, 2, true);
  g->edit(g->currentIndex());
  auto* combo = g->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(asked, (std::pair<int32_t, int32_t>{3, 2}));
  ASSERT_EQ(combo->count(), 3);
  combo->setCurrentIndex(2);
  // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so the
  // test emits it to have the choice stored.
  emit combo->activated(2);
  EXPECT_EQ(g->GetValue(2, 3), 2.5);
  // Typed text in its line is applied as in the plain editor.
  QTest::keyClicks(combo->lineEdit(), "x");
  EXPECT_EQ(g->ErrorCol(), 3);
}

TEST_F(NumberGrid, FlagCells) {
  g->SetOptions(g->Options() | goEditing);
  g->OnGetCellIsFlag = [](int32_t c, int32_t, bool& f) { f = c == 2; };
  bool allow = true;
  // The answer is read from allow at each call, so a case can refuse a change without setting a
  // new callback.
  g->OnChangeCellQuery = [&](int32_t, int32_t, bool& can) { can = allow; };
  g->FocusCell(2, 1, true);
  // The state carries over from case to case. Space toggles, "y", "x" and "T" set, "n" and "0"
  // clear. The refused "y" comes after "n", so the flag must still be off.
  struct Case {
    char key;
    bool allowed;
    bool want;
  } cases[] = {
      {' ', true, true},  {' ', true, false},  {'y', true, true}, {'x', true, true},
      {'n', true, false}, {'y', false, false}, {'T', true, true}, {'0', true, false},
  };
  for (auto& k : cases) {
    allow = k.allowed;
    // Keys go straight to the grid, since a flag cell opens no editor.
    QTest::keyClick(g, k.key);
    EXPECT_EQ(g->GetValid(1, 2), k.want) << "key '" << k.key << "'";
    EXPECT_FALSE(g->Editing()) << "key '" << k.key << "'";
  }
  EXPECT_EQ(g->CellText(2, 1), "no");
  allow = true;
  // A click released where it was pressed toggles.
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, CellCentre(2, 2));
  EXPECT_TRUE(g->GetValid(2, 2));
  EXPECT_EQ(g->CellText(2, 2), "yes");
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, CellCentre(1, 2));
  EXPECT_FALSE(g->GetValid(2, 1)); // not a flag
  // Pressed on one flag and released on another: neither toggles.
  QTest::mousePress(g->viewport(), Qt::LeftButton, {}, CellCentre(2, 3));
  QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, CellCentre(2, 4));
  EXPECT_FALSE(g->GetValid(3, 2));
  EXPECT_FALSE(g->GetValid(4, 2));
}

TEST_F(NumberGrid, HeaderPressesSelectUpToTheFilledArea) {
  g->SetRowCount(8);
  for (int r = 1; r <= 3; ++r)
    g->SetValue(r, 1, r);
  // The filled area is now columns 1 to 3 and rows 1 to 5, though column 2 is empty and row 4 has
  // no value. Data rows 6 and 7 lie outside it.
  g->SetValue(5, 3, 9.0); // the filled area ends in row 5
  QHeaderView* top = g->horizontalHeader();
  QTest::mouseClick(top->viewport(), Qt::LeftButton, {}, SectionCentre(top, 1));
  // The empty column 2 is selected down to row 5, the end of the whole filled area, not of the
  // column itself.
  EXPECT_TRUE(Same(g->Selection(), {2, 1, 2, 5})) << Text(g->Selection());
  QTest::mouseClick(top->viewport(), Qt::LeftButton, Qt::ShiftModifier, SectionCentre(top, 2));
  EXPECT_TRUE(Same(g->Selection(), {2, 1, 3, 5})) << Text(g->Selection());

  QHeaderView* left = g->verticalHeader();
  QTest::mouseClick(left->viewport(), Qt::LeftButton, {}, SectionCentre(left, 1));
  // A row header selects all four data columns, one more than the filled area has.
  EXPECT_TRUE(Same(g->Selection(), {1, 2, 4, 2})) << Text(g->Selection());
  EXPECT_EQ(g->Col(), 1);
  EXPECT_EQ(g->Row(), 2);

  // The corner button is part of Qt's table view and has no public accessor, so it is looked up by
  // type among the children.
  auto* corner = g->findChild<QAbstractButton*>();
  ASSERT_NE(corner, nullptr);
  QTest::mouseClick(corner, Qt::LeftButton, {}, corner->rect().center());
  EXPECT_TRUE(Same(g->Selection(), {1, 1, 3, 5})) << Text(g->Selection());
}

TEST_F(NumberGrid, EndJumpsAndKeys) {
  // Ctrl+End of an empty grid: the first data cell.
  g->FocusCell(3, 3, true);
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(g->Col(), 1);
  EXPECT_EQ(g->Row(), 1);

  // With one header row the data rows are 1 to 11. Rows 1 to 5 and row 9 get values, which leaves
  // gaps at 6 to 8 and 10 to 11.
  g->SetRowCount(12);
  for (int r = 1; r <= 5; ++r)
    g->SetValue(r, 1, r);
  g->SetValue(9, 1, 9.0);
  struct Case {
    int32_t from;
    Qt::Key arrow;
    int32_t want;
  } cases[] = {
      {1, Qt::Key_Down, 5},  // the end of the filled run
      {5, Qt::Key_Down, 8},  // across the gap, to its last empty cell
      {3, Qt::Key_Up, 1},    // the start of the run
      {9, Qt::Key_Down, 11}, // the empty run below reaches the edge
  };
  for (auto& k : cases) {
    g->FocusCell(1, k.from, true);
    // End alone only prepares the jump; the arrow key that follows gives the direction and carries
    // it out.
    Key(Qt::Key_End);
    Key(k.arrow);
    EXPECT_EQ(g->Row(), k.want) << "from " << k.from;
  }
  Key(Qt::Key_End, Qt::ControlModifier);
  // Ctrl+End goes to the last filled row, 9, not to the last row of the grid, 11.
  EXPECT_EQ(g->Row(), 9);

  // A cell the owner refuses is not entered by key or by click.
  g->OnSelectCell = [](int32_t c, int32_t, bool& can) { can = c != 2; };
  g->FocusCell(1, 1, true);
  Key(Qt::Key_Right);
  // The refused column is not jumped over: Right leaves the cell in column 1 and does not go on to
  // column 3.
  EXPECT_EQ(g->Col(), 1);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, CellCentre(2, 3));
  EXPECT_EQ(g->Col(), 1);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, CellCentre(3, 3));
  EXPECT_EQ(g->Col(), 3);
  g->OnSelectCell = nullptr;

  // Delete clears only with editing allowed.
  g->FocusCell(1, 2, true);
  Key(Qt::Key_Delete);
  EXPECT_TRUE(g->GetValid(2, 1));
  g->SetOptions(g->Options() | goEditing);
  Key(Qt::Key_Delete);
  EXPECT_FALSE(g->GetValid(2, 1));
}

TEST_F(NumberGrid, CopiedTexts) {
  g->SetValue(1, 1, 1);
  g->SetValue(1, 2, 2);
  g->SetValue(2, 1, 3);
  g->SetValue(2, 2, 4.5e-20);
  g->SetTitles({"x", "y"});
  g->SetLbls({"r1", "r2"});
  // The caption appears in the corner of a copied block, before the column titles.
  g->SetCaption("J");
  struct Case {
    GridText::TArea a;
    bool titles;
    const char* want;
  } cases[] = {
      {{1, 1, 1, 1}, false, "1\n"},
      {{1, 1, 2, 2}, false, "1\t2\n3\t4.5e-20\n"},
      {{1, 1, 2, 2}, true, "J\tx\ty\nr1\t1\t2\nr2\t3\t4.5e-20\n"},
      {{1, 1, 1, 2}, true, "x\n1\n3\n"},   // one column: no label column
      {{1, 1, 2, 1}, true, "r1\t1\t2\n"},  // one row: no title row
      {{2, 2, 3, 2}, true, "4.5e-20\t\n"}, // not from the first data cell
  };
  for (auto& k : cases) {
    g->SetSelection(k.a);
    g->CopyToClipboard(k.titles);
    EXPECT_EQ(Clip(), k.want) << Text(k.a);
  }
  // With CopyLabels set, the call without an argument gives the same text as CopyToClipboard(true)
  // did.
  g->CopyLabels = true;
  g->SetSelection({1, 1, 2, 2});
  g->CopyToClipboard();
  EXPECT_EQ(Clip(), "J\tx\ty\nr1\t1\t2\nr2\t3\t4.5e-20\n");
  g->CopyLabels = false;
  // The edit actions find the clipboard methods by name.
  g->SetSelection({1, 2, 1, 2});
  // invokeMethod succeeds only for methods known to Qt's meta-object system, so this fails if the
  // method is no longer a slot or invokable.
  ASSERT_TRUE(QMetaObject::invokeMethod(g, "CopyToClipboard"));
  EXPECT_EQ(Clip(), "3\n");
  bool canPaste = true;
  ASSERT_TRUE(QMetaObject::invokeMethod(g, "CanPasteFromClipboard", Q_RETURN_ARG(bool, canPaste)));
  EXPECT_FALSE(canPaste); // editing is off

  // Flags copy as words, the error cell as "Bad Value".
  g->OnGetCellIsFlag = [](int32_t c, int32_t, bool& f) { f = c == 3; };
  // In the copy, a flag that is off gives "no" while an ordinary empty cell gives an empty item,
  // as the second line of the expected text shows.
  g->SetValid(1, 3, true);
  g->SetEditText(4, 1, "1e");
  g->SetSelection({3, 1, 4, 2});
  g->CopyToClipboard();
  EXPECT_EQ(Clip(), "yes\tBad Value\nno\t\n");
}

TEST_F(NumberGrid, PastedBlocks) {
  g->SetOptions(g->Options() | goEditing);
  // Both counts include the header, so there are three data rows and three data columns.
  g->SetRowCount(4);
  g->SetColCount(4);
  Paste("1 2\n3 4\n", 1, 1);
  EXPECT_EQ(g->GetValue(1, 1), 1.0);
  EXPECT_EQ(g->GetValue(1, 2), 2.0);
  EXPECT_EQ(g->GetValue(2, 1), 3.0);
  EXPECT_EQ(g->GetValue(2, 2), 4.0);
  EXPECT_FALSE(g->GetValid(1, 3));
  EXPECT_FALSE(g->GetValid(3, 1));

  // Two commas in a row enclose an empty item, and it empties its cell: row 1, column 2 held 2
  // from the paste before.
  Paste("1,,3", 1, 1);
  EXPECT_EQ(g->GetValue(1, 1), 1.0);
  EXPECT_FALSE(g->GetValid(1, 2));
  EXPECT_EQ(g->GetValue(1, 3), 3.0);

  // A heading line is skipped for numbers, pasted as text with AllowText.
  g->Clear();
  Paste("B C\n5 6\n", 1, 1);
  EXPECT_EQ(g->GetValue(1, 1), 5.0);
  g->Clear();
  g->AllowText = true;
  // The heading line now takes row 1 as text, which is no valid number, and 5 moves down to row 2.
  Paste("B C\n5 6\n", 1, 1);
  EXPECT_FALSE(g->GetValid(1, 1));
  EXPECT_EQ(g->GetValue(2, 1), 5.0);
  g->AllowText = false;

  // More lines than rows: the rows double as needed.
  std::string ten;
  for (int i = 1; i <= 10; ++i)
    ten += std::to_string(i) + "\n";
  Paste(ten, 1, 1);
  EXPECT_EQ(g->RowCount(), 16); // 4 -> 8 -> 16 for row 10
  EXPECT_EQ(g->GetValue(10, 1), 10.0);

  // A single word while editing goes into the editor.
  g->FocusCell(2, 1, true);
  Type("1");
  ASSERT_TRUE(g->Editing());
  Clipboard::Current().SetText("23\n");
  g->PasteFromClipboard();
  // The word is inserted at the caret behind the typed "1", and the line end is dropped. The cell
  // to the right stays empty, so this was not a block paste.
  EXPECT_EQ(g->TextEditor()->text(), QStringLiteral("123"));
  EXPECT_EQ(g->GetValue(1, 2), 123.0);
  EXPECT_FALSE(g->GetValid(1, 3));
  Key(Qt::Key_Return);
}

TEST_F(NumberGrid, ATooLongItemStopsThePasteAfterWhatWasStored) {
  g->SetOptions(g->Options() | goEditing);
  TPaintCounter paints;
  g->viewport()->installEventFilter(&paints);
  QApplication::processEvents();
  paints.n = 0;
  // The first line is valid and is stored before the 300-digit item in the second line is reached.
  Clipboard::Current().SetText("7 8\n" + std::string(300, '9') + "\n");
  g->SetSelection({1, 1, 1, 1});
  // Caught by hand because the message is checked too; ADD_FAILURE reports a paste that throws
  // nothing.
  try {
    g->PasteFromClipboard();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find("Token too long"), std::string::npos) << e.Message;
  }
  EXPECT_EQ(g->GetValue(1, 1), 7.0);
  EXPECT_EQ(g->GetValue(1, 2), 8.0);
  // The paste must close its update bracket on the way out of the exception, or the grid would
  // stay without repaints.
  EXPECT_FALSE(g->Updating());
  QApplication::processEvents();
  EXPECT_EQ(paints.n, 1);
  g->viewport()->removeEventFilter(&paints);
}

TEST_F(NumberGrid, RowsAndAreas) {
  for (int c = 1; c <= 4; ++c)
    g->SetValue(1, c, 10 * c);
  // Row 3 was empty, so the exchange moves the values there and leaves row 1 empty.
  g->ExchangeRows(1, 3);
  for (int c = 1; c <= 4; ++c) {
    EXPECT_FALSE(g->GetValid(1, c));
    EXPECT_EQ(g->GetValue(3, c), 10.0 * c);
  }
  EXPECT_TRUE(g->Modified);
  g->Clear();
  EXPECT_FALSE(g->Modified);
  EXPECT_FALSE(g->GetValid(3, 1));

  TMemoryStream larger;
  g->SaveToStream(larger);
  // An empty grid writes nothing at all, whereas after Blank it writes a single line end.
  EXPECT_EQ(larger.Size(), 0);
  g->Blank();
  TMemoryStream one;
  g->SaveToStream(one);
  one.SetPosition(0);
  EXPECT_EQ(one.ReadRest(), "\n");
  std::string s;
  g->GetCellLabel(0, 1, s);
  // Blank leaves a title of one space, which hides the letter "A" that an untitled column 1 would
  // show.
  EXPECT_EQ(s, " ");

  // A dragged column moves its values; the titles stay.
  g->SetColCount(4);
  g->SetRowCount(3);
  g->SetTitles({"a", "b", "c"});
  for (int c = 1; c <= 3; ++c)
    g->SetValue(1, c, c);
  std::vector<std::pair<int32_t, int32_t>> moved;
  g->OnColumnMoved = [&](int32_t from, int32_t to) { moved.push_back({from, to}); };
  g->SetOptions(g->Options() | goColMoving);
  QHeaderView* top = g->horizontalHeader();
  QApplication::processEvents();
  // The target lies 10 pixels past the centre of the last section, so that the drag clearly passes
  // its middle. Sections 0 and 2 are grid columns 1 and 3.
  const QPoint from = SectionCentre(top, 0), to = SectionCentre(top, 2) + QPoint(10, 0);
  QTest::mousePress(top->viewport(), Qt::LeftButton, {}, from);
  // The pointer moves in small steps, as in a real drag; a header starts to move a section only
  // after some distance.
  for (int x = from.x() + 8; x < to.x(); x += 8)
    QTest::mouseMove(top->viewport(), QPoint(x, from.y()));
  QTest::mouseMove(top->viewport(), to);
  QTest::mouseRelease(top->viewport(), Qt::LeftButton, {}, to);
  // One report for the whole drag, in grid columns and not in sections.
  EXPECT_EQ(moved, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
  // Taking column 1 out and putting it in at 3 shifts the others left: 1, 2, 3 becomes 2, 3, 1.
  EXPECT_EQ(g->GetValue(1, 1), 2.0);
  EXPECT_EQ(g->GetValue(1, 2), 3.0);
  EXPECT_EQ(g->GetValue(1, 3), 1.0);
  EXPECT_EQ(g->GetTitle(1), "a");
  // The header's own section order is back to the plain one. The move lies in the data alone, so
  // section numbers still map directly to grid columns.
  EXPECT_EQ(top->visualIndex(0), 0);
  EXPECT_EQ(top->logicalIndexAt(from), 0);
}

TEST_F(NumberGrid, OnlyVisibleCellsAreDrawn) {
  g->SetRowCount(1000001);
  // One value in every thousand rows spreads the filled area over the full height without storing
  // a million numbers.
  for (int r = 1; r <= 1000000; r += 1000)
    g->SetValue(r, 1, r);
  int drawn = 0;
  g->OnDrawCellContents = [&](int32_t, int32_t, QPainter&, const QRect&, bool&) { ++drawn; };
  // grab paints at once, without the event loop, so the count is complete when it returns.
  host.grab();
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 1000);
}

TEST(NumberGridDrawing, ANarrowCellFormatsForTheDefaultWidthAndClips) {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  int digitWidth = 0;
  std::string text;
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    text = NGrid::NumberInGrid(p, QRect(0, 0, 4, 20), 1.0 / 3.0, digitWidth, false, Qt::AlignLeft);
  }
  // The variable goes in as 0 and comes back with the measured width.
  EXPECT_GT(digitWidth, 0);
  // Not cut down to the cell: every digit a double holds.
  EXPECT_GE(text.size(), 16u) << text;
  EXPECT_EQ(text.substr(0, 4), ".333");
  for (int y = 0; y < image.height(); ++y)
    for (int x = 4; x < image.width(); ++x)
      ASSERT_EQ(image.pixel(x, y), QColor(Qt::white).rgb()) << x << "," << y;

  // A wide cell holds as many digits as fit.
  QImage wide(200, 20, QImage::Format_RGB32);
  QPainter p(&wide);
  int dw = 0;
  const std::string t = NGrid::NumberInGrid(p, QRect(0, 0, 64, 20), 1.0 / 3.0, dw, false, {});
  // The bound takes 4 of the 64 pixels as margin and dw as the width of ten digits: a dw of 70
  // would allow 600 / 70, at most 8 characters.
  EXPECT_LE(int(t.size()), (60 * 10) / dw);
  EXPECT_EQ(t.substr(0, 4), ".333");
}

TEST_F(NumberGrid, Screenshot) {
  g->SetColCount(5);
  g->SetRowCount(7);
  g->SetCaption("J");
  g->SetTitles({"B / MHz", "D / kHz", "H / Hz", "Fit"});
  g->SetLbls({"v=0", "v=1", "v=2", "v=3", "v=4", "v=5"});
  g->OnGetCellIsFlag = [](int32_t c, int32_t, bool& f) { f = c == 4; };
  const double b[] = {9191.0713452, 9157.382911, 9123.70144, 9090.0228, 9056.35, 9022.6791};
  for (int r = 1; r <= 6; ++r) {
    g->SetValue(r, 1, b[r - 1]);
    g->SetValue(r, 2, 3.6071e-3 * (1 + 0.01 * r) * 1e3);
    g->SetValue(r, 3, -1.23456789e-6 * r);
    g->SetValid(r, 4, r % 2 == 1);
  }
  // Comes after the loop, which stores a number in this same cell; the unfinished text then puts
  // it in the error state for the picture.
  g->SetEditText(3, 5, "1e-");
  g->SetSelection({1, 2, 2, 3}); // the current cell framed inside the range
  g->AutoDefaultRowHeight();
  g->AutoAdjustColumn(0, false, true);
  // The window sizes itself around the grid, as the constants window does.
  const int w = g->NaturalWidth(), h = g->NaturalHeight();
  g->setGeometry(0, 0, w, h);
  status->setGeometry(4, h + 4, w - 8, 20);
  // The extra 28 pixels are the 20 of the status line with a gap of 4 above and below.
  host.resize(w, h + 28);
  QApplication::processEvents();
  // At its natural size the grid shows all cells, so neither scroll bar may appear.
  EXPECT_FALSE(g->verticalScrollBar()->isVisible());
  EXPECT_FALSE(g->horizontalScrollBar()->isVisible());
  EXPECT_EQ(GuiTest::Screenshot(&host, "NumberGrid"), "");
}

} // namespace
