// Character positions, colours, the screen's work area and the menu and
// shortcut adaptation of the desktop layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "wutils/gui/WCompat.h"

namespace {
// "e", U+0301 (combining acute, two bytes), "x".
const std::string Accented = "e\xCC\x81x";
} // namespace

// The text is 4 bytes, 3 code points and 2 characters: "e" at byte 0, its mark in bytes 1 and 2,
// "x" at byte 3. Nearly every expected value below follows from that layout. The flag passed as
// true counts a mark as part of the letter before it.
TEST(WCompat, CharacterPositionsKeepCombiningMarksWithTheirCharacter) {
  EXPECT_TRUE(WCompat::IsCombining(Accented, 1));
  EXPECT_FALSE(WCompat::IsCombining(Accented, 0));
  struct Case {
    const char* what;
    int32_t got, expected;
  };
  // One character with its mark takes 1 + 2 = 3 bytes, while one code point takes just the first
  // byte. The way back agrees: the first 3 bytes hold one character. Indexes past the end are cut
  // to the text, so 99 gives 2 or 3 and an empty text gives 0.
  const Case cases[] = {
      {"length ignoring marks", WCompat::CodePointLength(Accented, true), 2},
      {"length counting marks", WCompat::CodePointLength(Accented, false), 3},
      {"bytes of the first character and its mark",
       WCompat::CodePointCharToElementIndex(Accented, 1, true), 3},
      {"bytes of the first code point", WCompat::CodePointCharToElementIndex(Accented, 1, false),
       1},
      {"characters within the first 3 bytes",
       WCompat::CodePointElementToCharIndex(Accented, 3, true), 1},
      {"index beyond the text counts it all",
       WCompat::CodePointElementToCharIndex(Accented, 99, true), 2},
      {"index beyond the text, marks counted",
       WCompat::CodePointElementToCharIndex(Accented, 99, false), 3},
      {"empty length", WCompat::CodePointLength("", true), 0},
      {"empty char index", WCompat::CodePointCharToElementIndex("", 3, true), 0},
      {"empty element index", WCompat::CodePointElementToCharIndex("", 3, true), 0},
      {"element index 0", WCompat::CodePointElementToCharIndex(Accented, 0, true), 0},
      {"a two-byte letter", WCompat::CodePointLength("\xC3\xA9t\xC3\xA9", true), 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.got, c.expected) << c.what;

  // Copy and delete count characters from 1 and carry the marks along, so character 1 is three
  // bytes long. A count that runs past the end, 5 here, takes what is left.
  EXPECT_EQ(WCompat::CodePointCopy(Accented, 1, 1), "e\xCC\x81");
  EXPECT_EQ(WCompat::CodePointCopy(Accented, 2, 5), "x");
  std::string s = Accented;
  WCompat::CodePointDelete(s, 1, 1);
  EXPECT_EQ(s, "x");
  // With "a" in front the accented letter is character 2. Removing it must take all three bytes,
  // or a stray mark would land on the "a".
  s = "a" + Accented;
  WCompat::CodePointDelete(s, 2, 1);
  EXPECT_EQ(s, "ax");
}

// 1 + 2 * 256 + 3 * 65536 is 0x030201, so the hex digits read blue, green, red. The constexpr
// variable also makes the test fail to compile if RGB stops being usable in constant expressions.
TEST(WCompat, ColoursPackRedInTheLowByte) {
  constexpr WCompat::TColor c = WCompat::RGB(1, 2, 3);
  EXPECT_EQ(c, 0x030201u);
  EXPECT_EQ(WCompat::GetRValue(c), 1);
  EXPECT_EQ(WCompat::GetGValue(c), 2);
  EXPECT_EQ(WCompat::GetBValue(c), 3);
  // Unequal outer bytes around a zero show a swapped red and blue: 255 is the low 0xFF and 128 the
  // high 0x80.
  EXPECT_EQ(WCompat::RGB(255, 0, 128), 0x8000FFu);
}

TEST(WCompat, WorkAreaWithoutAMainWindowIsTheFirstScreens) {
  // The fallback is reached just while no main form exists, so a form left over from elsewhere
  // must stop the test here.
  ASSERT_EQ(WCompat::MainForm(), nullptr);
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_FALSE(screens.isEmpty());
  EXPECT_EQ(WCompat::ScreenAreaFor(nullptr), screens.front()->availableGeometry());
}

// One shortcut sits on an action of the window itself, one in a menu, and one has no modifier, so
// both places are covered.
TEST(WCompat, ShortcutsKeepControlOnLinux) {
  QMainWindow form;
  QAction* copy = form.addAction(QStringLiteral("Copy"));
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  QMenu* file = form.menuBar()->addMenu(QStringLiteral("&File"));
  QAction* quit = file->addAction(QStringLiteral("E&xit"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  QAction* plain = file->addAction(QStringLiteral("Refresh"));
  plain->setShortcut(QKeySequence(Qt::Key_F5));
  WCompat::AdjustShortcuts(&form);
  // The second call checks that adjusting is repeatable: a form adjusted twice must end with the
  // same shortcuts.
  WCompat::AdjustShortcuts(&form);
  EXPECT_EQ(copy->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
  EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(plain->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_FALSE(WCompat::MacShortcuts);
}

// The new menu has to go between the existing two, so its place is found from Help and not by
// appending at the end.
TEST(WCompat, MainMenuGetsTheWindowMenuBeforeHelp) {
  QMainWindow form;
  form.menuBar()->addMenu(QStringLiteral("&File"));
  form.menuBar()->addMenu(QStringLiteral("&Help"));
  WCompat::AdjustMainMenu(form.menuBar());
  QStringList top;
  for (QAction* a : form.menuBar()->actions())
    top << a->text();
  // No application-menu item is made on this desktop.
  EXPECT_EQ(top, QStringList({"&File", "Window", "&Help"}));
  QMenu* window = form.menuBar()->actions()[1]->menu();
  ASSERT_NE(window, nullptr);
  QStringList items;
  // A separator is written as "-" so that one list comparison checks the order of the commands and
  // the gaps between them.
  for (QAction* a : window->actions())
    items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(items,
            QStringList({"Minimize", "Zoom", "Cycle Through Windows", "-", "Bring All to Front",
                         "-", "&Cascade", "&Stack", "&Tile", "&Arrange"}));
  // Ctrl+M belongs to File > Merge.
  EXPECT_TRUE(window->actions()[0]->shortcut().isEmpty());
  // Entry 2 is "Cycle Through Windows"; Key_QuoteLeft is the backquote key.
  EXPECT_EQ(window->actions()[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft));
}

// Both forms are registered but one is never shown. Cycling has to pass over it, which leaves the
// active form as the sole candidate.
TEST(WCompat, CyclingWithOneVisibleFormDoesNothing) {
  QWidget shown, hidden;
  WCompat::RegisterForm(&shown);
  WCompat::RegisterForm(&hidden);
  shown.show();
  shown.activateWindow();
  // Sets Qt's active window directly, so the check does not depend on when a window system grants
  // the activation.
  QApplication::setActiveWindow(&shown);
  WCompat::CycleThroughWindows();
  EXPECT_EQ(QApplication::activeWindow(), &shown);
  EXPECT_FALSE(hidden.isVisible());
  // The forms are local variables, so they leave the register before they are destroyed.
  WCompat::UnregisterForm(&shown);
  WCompat::UnregisterForm(&hidden);
}
