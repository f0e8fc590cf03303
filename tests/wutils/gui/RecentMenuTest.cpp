// The recent files as menu entries: numbering and shortcuts, the separator
// of their own, renumbering after a click, captions rewritten by the
// display-name hook, and the saved section.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "wutils/Recent.h"
#include "wutils/gui/RecentMenu.h"

namespace {
std::vector<std::string> Captions(const TRecentMenu& m) {
  std::vector<std::string> c;
  for (QAction* a : m.Entries())
    if (a->isVisible()) c.push_back(a->text().toStdString());
  return c;
}
} // namespace

TEST(RecentMenu, EntriesFollowTheSeparatorAboveExit) {
  QMenu file;
  file.addAction(QStringLiteral("&Open..."));
  QAction* separator = file.addSeparator();
  QAction* exit = file.addAction(QStringLiteral("E&xit"));
  TRecentFiles files; // not saved: no AutoSaveName
  files.SetMaxItems(10);
  TRecentMenu menu(files);
  menu.SetAddAfter(separator);
  EXPECT_TRUE(menu.Entries().empty());
  EXPECT_EQ(menu.Separator(), nullptr);

  for (int i = 10; i >= 0; --i)
    files.AddItem("/p/f" + std::to_string(i) + ".ovt");
  ASSERT_EQ(files.Items().size(), 10u);
  const std::vector<std::string> captions = Captions(menu);
  ASSERT_EQ(captions.size(), 10u);
  EXPECT_EQ(captions[0], "&1 /p/f0.ovt");
  EXPECT_EQ(captions[8], "&9 /p/f8.ovt");
  EXPECT_EQ(captions[9], "1&0 /p/f9.ovt");
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(menu.Entries()[size_t(i)]->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
  EXPECT_TRUE(menu.Entries()[9]->shortcut().isEmpty());

  // Between the separator and one of their own, then Exit.
  const QList<QAction*> actions = file.actions();
  const qsizetype at = actions.indexOf(separator);
  EXPECT_EQ(actions[at + 1], menu.Entries()[0]);
  EXPECT_EQ(actions[at + 10], menu.Entries()[9]);
  EXPECT_EQ(actions[at + 11], menu.Separator());
  EXPECT_TRUE(menu.Separator()->isSeparator());
  EXPECT_EQ(actions[at + 12], exit);

  // A click removes its entry and renumbers the rest before the handler runs.
  std::vector<std::string> seen;
  files.OnClick = [&](const std::string& name) {
    seen.push_back(name);
    seen.push_back(Captions(menu)[2]);
  };
  menu.Entries()[2]->trigger();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "/p/f2.ovt");
  EXPECT_EQ(seen[1], "&3 /p/f3.ovt");
  EXPECT_EQ(Captions(menu).size(), 9u);
}

TEST(RecentMenu, TheDisplayHookRewritesCaptions) {
  QMenu file;
  QAction* separator = file.addSeparator();
  TRecentFiles files;
  TRecentMenu menu(files);
  menu.OnGetDisplayName = [](const std::string&, std::string& display) {
    if (display.back() != '>') display = display.substr(0, display.find(' ') + 1) + "short";
  };
  menu.SetAddAfter(separator);
  files.AddItem("/long/path/a.ovt");
  files.AddItem("<I2 Calibration>");
  EXPECT_EQ(Captions(menu), (std::vector<std::string>{"&1 <I2 Calibration>", "&2 short"}));
}
