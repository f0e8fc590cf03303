// Context help and placement of help forms; the help viewer is a recording
// stand-in.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "wutils/gui/HelpForm.h"
#include "wutils/gui/WCompat.h"

using HelpForm::TRect;

TEST(HelpForm, ArrangeKeepsFormsInTheWorkArea) {
  const TRect area{0, 20, 1440, 900};
  const int32_t caption = 25;
  struct Case {
    const char* what;
    TRect form, placed;
  };
  const Case cases[] = {
      {"inside: untouched", {100, 100, 500, 400}, {100, 100, 500, 400}},
      {"top above the area", {100, 5, 500, 305}, {100, 20, 500, 320}},
      // The margin is 880 / 8 = 110: a top below 790 comes up to 790.
      {"top in the lowest eighth", {100, 850, 500, 950}, {100, 790, 500, 890}},
      {"top just above the eighth", {100, 789, 500, 889}, {100, 789, 500, 889}},
      {"wider than the area", {-30, 100, 1500, 400}, {0, 100, 1440, 400}},
      {"taller, at top 0", {100, 0, 500, 1000}, {100, 20, 500, 20 + 880 - caption}},
      {"left beyond the right edge", {1500, 100, 1800, 400}, {1140, 100, 1440, 400}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HelpForm::ArrangeRect(c.form, area, caption), c.placed) << c.what;
}

namespace {
struct THelpFixture : testing::Test {
  std::vector<std::string> shown;
  TSingleHTMLHelpDatabase database{"Orvante/", "/opt/orvante/Help/"};
  THelpFixture() {
    database.SetViewer(
        [this](const QUrl& page) { shown.push_back(page.toString().toStdString()); });
  }
};
} // namespace

using HelpKeywords = THelpFixture;

TEST_F(HelpKeywords, KeywordsBecomePagesAndAnchors) {
  const std::pair<const char*, const char*> cases[] = {
      {"Main Window#Top", "Orvante/mainwindow.htm#Top"},
      {"notes.html", "Orvante/notes.html"},
      {"guide/Start Here", "guide/starthere.htm"},
      {"constantsform.htm#FixAllButton", "Orvante/constantsform.htm#FixAllButton"},
  };
  for (const auto& [keyword, normal] : cases)
    EXPECT_EQ(database.NormaliseKeyword(keyword), normal) << keyword;
}

TEST_F(HelpKeywords, PagesAreFilesUnderTheHelpFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Main Window#Top", "file:///opt/orvante/Help/Orvante/mainwindow.htm#Top"},
      {"guide/Start Here", "file:///opt/orvante/Help/guide/starthere.htm"},
      {"guide/../Intro.htm", "file:///opt/orvante/Help/intro.htm"},
      // Pages that would leave the folder have no address and show nothing.
      {"../../etc/passwd", ""},
      {"guide/../../Secret", ""},
  };
  for (const auto& [keyword, url] : cases) {
    EXPECT_EQ(database.PageUrl(keyword).toString().toStdString(), url) << keyword;
    EXPECT_EQ(database.ShowKeyword(keyword), *url != 0) << keyword;
  }
  EXPECT_EQ(shown.size(), 3u);
}

TEST_F(HelpKeywords, ControlsAskForTheirPageOrTheirOwnKeyword) {
  THelpForm form;
  form.setObjectName(QStringLiteral("ConstantsForm"));
  auto* layout = new QVBoxLayout(&form);
  auto* fixAll = new QPushButton(QStringLiteral("Fix all"));
  fixAll->setObjectName(QStringLiteral("FixAllButton"));
  auto* weights = new QLineEdit;
  weights->setObjectName(QStringLiteral("WeightsEdit"));
  HelpForm::SetHelpKeyword(weights, "Fitting#Weights");
  layout->addWidget(fixAll);
  layout->addWidget(weights);
  form.show();
  QApplication::setActiveWindow(&form);

  form.ShowControlHelp(fixAll);
  form.ShowControlHelp(nullptr);
  QTest::keyClick(weights, Qt::Key_F1);
  QTest::keyClick(fixAll, Qt::Key_F1, Qt::ShiftModifier); // nothing
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "file:///opt/orvante/Help/Orvante/constantsform.htm#FixAllButton",
                       "file:///opt/orvante/Help/Orvante/constantsform.htm",
                       "file:///opt/orvante/Help/Orvante/fitting.htm#Weights"}));
  EXPECT_TRUE(WhatsThis::ControlHasHelp(weights));
  EXPECT_FALSE(WhatsThis::ControlHasHelp(fixAll));
}

namespace {
// Counts the F1 presses that reach the control itself.
struct TF1Counter : QObject {
  int Count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) ++Count;
    return false;
  }
};
} // namespace

TEST_F(HelpKeywords, F1OutsideAHelpFormPassesOn) {
  QDialog plain;
  auto* edit = new QLineEdit(&plain);
  TF1Counter counter;
  edit->installEventFilter(&counter);
  plain.show();
  QTest::keyClick(edit, Qt::Key_F1);
  EXPECT_EQ(counter.Count, 1);
  EXPECT_TRUE(shown.empty());

  THelpForm form;
  auto* inForm = new QLineEdit(&form);
  TF1Counter consumed;
  inForm->installEventFilter(&consumed);
  form.show();
  QTest::keyClick(inForm, Qt::Key_F1);
  EXPECT_EQ(consumed.Count, 0);
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(HelpKeywords, F1FollowsTheOwnersToTheFirstForm) {
  // A tool window is a window but not a form: its controls take the help
  // of the form that owns it. A dialog owned by the help form is a form of
  // its own, and not a help form, so F1 in it passes on.
  THelpForm form;
  form.setObjectName(QStringLiteral("PlotForm"));
  QWidget tool(&form, Qt::Tool);
  auto* scale = new QLineEdit(&tool);
  scale->setObjectName(QStringLiteral("ScaleEdit"));
  QDialog dialog(&form);
  auto* other = new QLineEdit(&dialog);
  TF1Counter counter;
  other->installEventFilter(&counter);
  form.show();
  tool.show();
  dialog.show();
  QTest::keyClick(scale, Qt::Key_F1);
  QTest::keyClick(other, Qt::Key_F1);
  EXPECT_EQ(shown,
            std::vector<std::string>{"file:///opt/orvante/Help/Orvante/plotform.htm#ScaleEdit"});
  EXPECT_EQ(counter.Count, 1);
}

namespace {
// Records where the menu help's climb ends.
struct TMenuHelpForm : THelpForm {
  std::vector<std::string> Contexts;
  void ShowMenuItemHelp(QAction* item, QObject* context) override {
    Contexts.push_back(MenuHelpContext(item, context)->objectName().toStdString());
  }
};

QAction* Item(QMenu* menu, const char* name, int32_t helpContext = 0) {
  QAction* a = menu->addAction(QString::fromLatin1(name));
  a->setObjectName(QString::fromLatin1(name));
  HelpForm::SetHelpContext(a, helpContext);
  return a;
}

QMenu* SubMenu(QMenu* menu, const char* name, int32_t helpContext = 0) {
  QMenu* sub = menu->addMenu(QString::fromLatin1(name));
  sub->menuAction()->setObjectName(QString::fromLatin1(name));
  HelpForm::SetHelpContext(sub->menuAction(), helpContext);
  return sub;
}
} // namespace

TEST_F(HelpKeywords, MenuItemHelpByCommand) {
  std::vector<int32_t> contexts;
  HelpForm::SetContextHelp([&](int32_t c) { contexts.push_back(c); });
  TMenuHelpForm form;
  auto* bar = new QMenuBar(&form);
  QMenu* file = bar->addMenu(QStringLiteral("File"));
  file->menuAction()->setObjectName(QStringLiteral("FileMenu"));
  QAction* open = Item(file, "OpenItem");
  QMenu* exportMenu = SubMenu(file, "ExportMenu", 7);
  QAction* spectrum = Item(exportMenu, "SpectrumItem");
  QMenu* unnamed = SubMenu(file, "");
  QAction* deep = Item(unnamed, "DeepItem");
  auto* popup = new QMenu(&form);
  QAction* copy = Item(popup, "CopyItem", 3);

  // An item without a help context takes its nearest holder's.
  EXPECT_EQ(WhatsThis::FindFormMenuItemHelp(&form, WhatsThis::MenuCommand(spectrum)),
            exportMenu->menuAction());
  // Neither it nor a holder has one: the help form's menu help, whose
  // climb goes up through named holders and stops below an unnamed one.
  EXPECT_EQ(WhatsThis::FindFormMenuItemHelp(&form, WhatsThis::MenuCommand(open)), open);
  EXPECT_EQ(WhatsThis::FindFormMenuItemHelp(&form, WhatsThis::MenuCommand(deep)), deep);
  // Not in the main menu: the pop-up menu.
  EXPECT_EQ(WhatsThis::FindFormMenuItemHelp(&form, WhatsThis::MenuCommand(copy)), copy);
  EXPECT_EQ(WhatsThis::FindFormMenuItemHelp(&form, 0), nullptr);
  EXPECT_EQ(contexts, (std::vector<int32_t>{7, 3}));
  EXPECT_EQ(form.Contexts, (std::vector<std::string>{"FileMenu", "DeepItem"}));
  EXPECT_EQ(WhatsThis::MenuCommand(open), WhatsThis::MenuCommand(open));
  EXPECT_NE(WhatsThis::MenuCommand(open), WhatsThis::MenuCommand(copy));

  // On a form that is no help form, the item's name is the keyword.
  QDialog plain;
  auto* plainPopup = new QMenu(&plain);
  QAction* paste = Item(plainPopup, "PasteItem");
  EXPECT_EQ(WhatsThis::FindFormMenuItemHelp(&plain, WhatsThis::MenuCommand(paste)), paste);
  EXPECT_EQ(shown, std::vector<std::string>{"file:///opt/orvante/Help/Orvante/pasteitem.htm"});
  HelpForm::SetContextHelp(nullptr);
}

TEST(HelpForm, ShowingASecondWindowRestoresAMaximisedMainWindow) {
  QWidget main;
  WCompat::SetMainForm(&main);
  main.showMaximized();
  ASSERT_TRUE(main.isMaximized());
  THelpForm second;
  second.resize(200, 100);
  second.show();
  EXPECT_FALSE(main.isMaximized());
  EXPECT_TRUE(second.Positioned);
  WCompat::UnregisterForm(&main);
}

TEST(WhatsThis, ModeChangesOnlyTheCursor) {
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  WhatsThis::SetInHelp(true);
  WhatsThis::SetInHelp(true);
  EXPECT_TRUE(WhatsThis::HelperExists());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WhatsThisCursor);
  WhatsThis::SetInHelp(false);
  // One cursor was put up, so one restore leaves none.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(WhatsThis::InHelp());
}
