// The text grid: its copy and paste text, column sizing and the per-cell
// editors, over the in-memory clipboard.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "tests/gui/GuiTest.h"
#include "utils/Huge.h"
#include "wutils/Clipboard.h"
#include "wutils/HugeClip.h"
#include "wutils/gui/StringGridEx.h"

namespace {

// Each test starts from a 4 by 4 grid whose cells name their own place, column letter first:
// Cells(1, 2) holds "b2". Row 0 and column 0 serve as titles. The grid's own calls count them,
// while Qt's calls, such as columnWidth and setCurrentCell, start at the first cell after them.
class StringGridEx : public testing::Test {
protected:
  void SetUp() override {
    HugeClip::Init();
    Clipboard::SetClipboard(nullptr);
    // The in-memory clipboard outlives a single test, so text left by the previous one has to go.
    Clipboard::MemoryClipboard().Clear();
    g.SetColCount(4);
    g.SetRowCount(4);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        g.SetCells(c, r, std::string(1, char('a' + c)) + std::to_string(r));
    g.resize(400, 200);
  }
  static std::string Clip() {
    TMemoryStream s;
    // A marker instead of an empty string keeps "nothing was copied" apart from "empty text was
    // copied".
    if (!Clipboard::Current().GetData(UCompat::CF_PREFTEXT, s)) return "(none)";
    return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  }
  void Paste(const std::string& text, int col, int row) {
    Clipboard::Current().SetText(text);
    // A selection of one cell marks only the top left corner; the text decides how far the paste
    // reaches.
    g.SetSelection({col, row, col, row});
    g.PasteFromClipboard();
  }
  TStringGridEx g;
};

// Areas are given as left, top, right, bottom. A single row is copied without a line end, while
// several rows each get one. With titles, row 0 and column 0 are added to the selected cells.
TEST_F(StringGridEx, CopyTexts) {
  struct Case {
    GridText::TArea a;
    bool titles;
    const char* want;
  } cases[] = {
      {{1, 1, 2, 1}, false, "b1\tc1"},
      {{1, 1, 2, 2}, false, "b1\tc1\nb2\tc2\n"},
      {{1, 1, 1, 2}, true, "a0\tb0\na1\tb1\na2\tb2\n"}, // one column keeps column 0
  };
  for (auto& k : cases) {
    g.SetSelection(k.a);
    g.CopyToClipboard(k.titles);
    EXPECT_EQ(Clip(), k.want);
  }
}

TEST_F(StringGridEx, PasteRules) {
  Paste("x\ty", 1, 1); // fewer items than columns: d1 stays
  EXPECT_EQ(g.Cells(1, 1), "x");
  EXPECT_EQ(g.Cells(2, 1), "y");
  EXPECT_EQ(g.Cells(3, 1), "d1");

  g.SetCells(1, 2, "p q");
  g.SetSelection({1, 2, 2, 2});
  g.CopyToClipboard();
  // Blanks separate items just as tabs do, so two copied cells fill three: columns 1, 2 and 3.
  Paste(Clip(), 1, 3); // "p q\tc2": the blank splits, c2 goes past the row end
  EXPECT_EQ(g.Cells(1, 3), "p");
  EXPECT_EQ(g.Cells(2, 3), "q");
  EXPECT_EQ(g.Cells(3, 3), "c2");

  // Starting at row 2 of 4, only "1" and "2" find a row; "3" is dropped.
  Paste("1\n2\n3\n", 1, 2); // the grid does not grow
  EXPECT_EQ(g.RowCount(), 4);
  EXPECT_EQ(g.Cells(1, 2), "1");
  EXPECT_EQ(g.Cells(1, 3), "2");
}

TEST_F(StringGridEx, TokenTooLongReachesTheCaller) {
  Clipboard::Current().SetText("new " + std::string(300, 'z'));
  g.SetSelection({1, 1, 1, 1});
  EXPECT_THROW(g.PasteFromClipboard(), Exception);
  // Items are stored as they are read, so what came before the overlong one stays in the grid
  // after the exception.
  EXPECT_EQ(g.Cells(1, 1), "new");
}

TEST_F(StringGridEx, EmptyColumnGetsTheDefaultWidth) {
  g.SetColCount(5);
  // Column 4 was just added and is empty. AutoAdjustColumn takes the grid's number, columnWidth
  // Qt's, hence 4 here and 3 below.
  g.AutoAdjustColumn(4, false, true);
  EXPECT_EQ(g.columnWidth(3), g.DefaultColWidth);
  g.AutoAdjustColumn(1, false, true);
  int widest = 0;
  for (const char* t : {"b0", "b1", "b2", "b3"})
    widest = std::max(widest, QFontMetrics(g.font()).horizontalAdvance(t));
  // The title "b0" is measured along with the data cells, and 6 pixels are added to the widest.
  EXPECT_EQ(g.columnWidth(0), widest + 6);
}

TEST_F(StringGridEx, PickListAndEditorPaste) {
  g.OnGetEditStyle = [](int32_t c, int32_t, TEditStyle& s) {
    if (c == 2) s = TEditStyle::esPickList;
  };
  g.OnGetPickListItems = [](int32_t, int32_t, std::vector<std::string>& items) {
    items = {"Linear", "Symmetric top", "Asymmetric top"};
  };
  g.show();
  // Qt takes row before column and leaves out the titles: (0, 1) is the grid's column 2, row 1,
  // the column given a pick list above.
  g.setCurrentCell(0, 1);
  g.edit(g.currentIndex());
  auto* combo = qobject_cast<QComboBox*>(g.Editor());
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(1), QStringLiteral("Symmetric top"));
  combo->showPopup();
  QApplication::processEvents();
  // The list is a window of its own: it is drawn into the grid's picture
  // where it stands on the screen.
  QImage picture = g.grab().toImage();
  QWidget* popup = combo->view()->window();
  ASSERT_TRUE(popup->isVisible());
  {
    QPainter p(&picture);
    p.drawPixmap(g.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
  }
  // QImage::save does not create directories, so the folder must exist first.
  QDir().mkpath(QStringLiteral(ORVANTE_SCREENS_DIR));
  EXPECT_TRUE(picture.save(QStringLiteral(ORVANTE_SCREENS_DIR "/StringGridEx.png")));
  EXPECT_EQ(GuiTest::CheckScreenshot(&g, picture), "");
  combo->hidePopup();

  // A single word pasted while editing goes into the editor.
  g.setCurrentCell(0, 0);
  g.edit(g.currentIndex());
  QLineEdit* le = g.TextEditor();
  ASSERT_NE(le, nullptr);
  le->setText("ab");
  Clipboard::Current().SetText("word\n");
  g.PasteFromClipboard();
  // setText leaves the cursor at the end, so the word is appended there, without its line end.
  EXPECT_EQ(le->text(), QStringLiteral("abword"));
  EXPECT_EQ(g.Cells(2, 1), "c1");
}

} // namespace
