// The help skeleton of a small window: its page with the image map and the
// rows, the pictures taken from the widgets, the menu pages, a cancelled
// dialog, and that nothing is written outside the chosen folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "tests/gui/GuiTest.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphB.h"
#include "wutils/gui/MakeHelp.h"

namespace fs = std::filesystem;

namespace {

// Scripted answers that also keep the name each save dialog proposed.
class TRecordingPrompts : public TScriptedPrompts {
public:
  // Filled in call order, before the answer is known, so a cancelled dialog leaves its proposal
  // here too.
  std::vector<std::string> Proposed;
  bool ChooseSaveFileAs(const std::string& title, const std::string& filter,
                        const TFileDialogOptions& options, std::string& fileName) override {
    // On entry fileName holds the proposal. It is a reference that the scripted answer may
    // overwrite, so it has to be copied before the base call.
    Proposed.push_back(fileName);
    return TScriptedPrompts::ChooseSaveFileAs(title, filter, options, fileName);
  }
};

// Line ends are dropped. A file that cannot be opened gives an empty vector rather than an error,
// so check the size before indexing.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(f, l);)
    out.push_back(l);
  return out;
}

// A case-sensitive search within single lines: text broken over two lines is not found.
bool Holds(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// QImage equality also depends on the pixel format, so both sides of a comparison go through here.
// A loaded PNG and a grabbed widget may be stored differently.
QImage Argb(const QImage& i) {
  return i.convertToFormat(QImage::Format_ARGB32);
}

// One flat colour, so a stored picture can be compared with a freshly built one. A new QImage has
// undefined contents until it is filled.
QImage IconImage(QColor c) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(c);
  return image;
}

// A shown window with one widget or menu item for each case the page test checks: with and without
// hints, a label with a buddy, a hidden and a visible container, a menu bar and a popup.
struct TForm {
  // Must stay the first member: members are initialised in declaration order and the widgets below
  // take it as their parent. It also deletes them, so the raw pointers need no cleanup. The rows
  // expected on the page follow this creation order.
  QWidget form;
  QPushButton* save = new QPushButton(QStringLiteral("Save"), &form);
  QLabel* label = new QLabel(QStringLiteral("&Name"), &form);
  QLineEdit* edit = new QLineEdit(&form);
  QFrame* hidden = new QFrame(&form);
  QPushButton* inner = new QPushButton(QStringLiteral("Inner"), hidden);
  QFrame* tools = new QFrame(&form);
  QPushButton* apply = new QPushButton(QStringLiteral("Apply"), tools);
  TMakeHelpButton* helpButton = new TMakeHelpButton(&form);
  QMenuBar* bar = new QMenuBar(&form);
  QMenu* popup = new QMenu(&form);

  TForm() {
    form.setObjectName(QStringLiteral("MainForm"));
    form.setWindowTitle(QStringLiteral("Main Form"));
    form.resize(320, 200);
    save->setObjectName(QStringLiteral("SaveButton"));
    save->setToolTip(QStringLiteral("Save it"));
    save->setGeometry(10, 30, 80, 30);
    label->setObjectName(QStringLiteral("NameLabel"));
    label->setGeometry(10, 70, 50, 20);
    // Because of the buddy, the label's map area points to #NameEdit and carries the edit box's
    // hint, although the label itself has none.
    label->setBuddy(edit);
    edit->setObjectName(QStringLiteral("NameEdit"));
    edit->setToolTip(QStringLiteral("The name"));
    edit->setGeometry(70, 70, 120, 24);
    hidden->setObjectName(QStringLiteral("HiddenPanel"));
    hidden->setGeometry(200, 30, 100, 60);
    inner->setObjectName(QStringLiteral("InnerButton"));
    // An explicitly hidden child stays hidden when its parent is shown, and its own children with
    // it, so neither HiddenPanel nor InnerButton may appear on the page.
    hidden->hide();
    tools->setObjectName(QStringLiteral("ToolPanel"));
    tools->setFrameStyle(QFrame::Box);
    tools->setGeometry(10, 110, 200, 60);
    apply->setObjectName(QStringLiteral("ApplyButton"));
    // Relative to the panel. In the map it is offset by the panel's place: 10 + 5 = 15 and 110 + 6
    // = 116, then 70 by 28 more gives 85 and 144.
    apply->setGeometry(5, 6, 70, 28);
    helpButton->setObjectName(QStringLiteral("MakeHelpButton"));
    helpButton->move(300, 180);
    bar->setObjectName(QStringLiteral("MainMenu"));
    bar->setGeometry(0, 0, 320, 24);

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    // The menu and its action have different names on purpose: the proposed file name,
    // fileitem.htm, comes from the action.
    file->menuAction()->setObjectName(QStringLiteral("FileItem"));
    QAction* open =
        file->addAction(QIcon(QPixmap::fromImage(IconImage(Qt::red))), QStringLiteral("&Open..."));
    open->setObjectName(QStringLiteral("OpenItem"));
    open->setStatusTip(QStringLiteral("Open a file"));
    file->addSeparator();
    // A doubled ampersand is Qt's way to show a literal one. The page must hold it as A&amp;B,
    // stripped of the hot key mark and then escaped for HTML.
    QAction* ab = file->addAction(QStringLiteral("A&&B"));
    ab->setObjectName(QStringLiteral("ABItem"));
    // A "-" item with items of its own: skipped with them.
    QMenu* dash = file->addMenu(QStringLiteral("-"));
    dash->menuAction()->setObjectName(QStringLiteral("DashItem"));
    dash->addAction(QStringLiteral("Hidden child"))->setObjectName(QStringLiteral("ChildItem"));
    QMenu* recent = file->addMenu(QStringLiteral("&Recent"));
    recent->menuAction()->setObjectName(QStringLiteral("RecentItem"));
    recent->addAction(QStringLiteral("First"))->setObjectName(QStringLiteral("FirstItem"));

    popup->setObjectName(QStringLiteral("PopupMenu"));
    popup->addAction(QStringLiteral("&Copy"))->setObjectName(QStringLiteral("CopyItem"));
    // Showing the form makes the children that are not hidden visible. The events are processed so
    // that geometry and painting are settled before pictures are taken.
    form.show();
    QApplication::processEvents();
  }
};

// Every file below the folder, relative to it.
std::set<std::string> Files(const std::string& dir) {
  // Folders get a trailing slash to tell them from files. The set sorts the names, since the
  // directory iterator promises no order.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.insert(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
  return out;
}

std::string FreshFolder() {
  std::string pattern = testing::TempDir() + "/makehelpXXXXXX";
  // mkdtemp replaces the X's in place, so afterwards the pattern is the folder's real path. A
  // failure is recorded but does not stop the test.
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp";
  // Only help exists beforehand. Folders for pictures have to be made by the code under test, and
  // a path below another name fails.
  fs::create_directory(pattern + "/help");
  return pattern;
}

} // namespace

TEST(MakeHelp, FormPagePicturesAndMenus) {
  TForm f;
  const std::string root = FreshFolder();
  const std::string help = root + "/help";
  TRecordingPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  // Answers are used up in dialog order: the form, the File menu, the popup. The last two differ
  // from the proposed names, which shows that picture paths follow the chosen file.
  prompts.Files = {help + "/mainform.htm", help + "/file.htm", help + "/popup.htm"};
  MakeHelp::MakeSkeletonHelp(&f.form);

  ASSERT_EQ(prompts.Dialogs.size(), 3u);
  for (const auto& d : prompts.Dialogs) {
    EXPECT_EQ(d.Options.DefaultExt, "htm");
    EXPECT_EQ(d.Filter, "HTML files (*.htm; *.html)|*.htm;*.html|All files (*.*)|*");
  }
  EXPECT_EQ(prompts.Proposed,
            (std::vector<std::string>{"mainform.htm", "fileitem.htm", "popupmenu.htm"}));

  const std::vector<std::string> page = Lines(help + "/mainform.htm");
  // An assertion rather than an expectation, because the iterators and indexes below would run
  // past the end of a shorter page.
  ASSERT_GE(page.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(page.begin(), page.begin() + 7),
            (std::vector<std::string>{
                "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", "<HTML>",
                "<HEAD>", "<Title>Main Form</Title>", "</HEAD>", "<BODY>", "<H1>Main Form</H1>"}));
  EXPECT_EQ(page[7], "<IMG SRC=\"mainform.png\" USEMAP=\"#mainformmap\">");
  EXPECT_EQ(page[8], "<MAP NAME=\"mainformmap\">");
  EXPECT_EQ(std::vector<std::string>(page.end() - 2, page.end()),
            (std::vector<std::string>{"</BODY>", "</HTML>"}));

  // The map: the label links to its edit box with the box's hint; the inner
  // button comes before its panel.
  std::vector<std::string> areas, rows;
  // A table row takes two lines in the file, one starting with <tr> and one with </td>, so five
  // rows give ten entries. rfind with position 0 is a prefix test.
  for (const std::string& l : page) {
    if (l.rfind("<AREA", 0) == 0) areas.push_back(l);
    if (l.rfind("<tr>", 0) == 0 || l.rfind("</td>", 0) == 0) rows.push_back(l);
  }
  // Coordinates are left, top, right, bottom within the form: the Save button at 10,30 with size
  // 80 by 30 ends at 90,60. Where areas overlap, HTML lets the earlier one win, so a panel listed
  // before its button would cover it. Without a hint there is no TITLE.
  EXPECT_EQ(areas,
            (std::vector<std::string>{
                "<AREA SHAPE=RECT COORDS=\"10,30,90,60\" HREF = \"#SaveButton\"  TITLE = \"Save "
                "it\">",
                "<AREA SHAPE=RECT COORDS=\"10,70,60,90\" HREF = \"#NameEdit\"  TITLE = \"The "
                "name\">",
                "<AREA SHAPE=RECT COORDS=\"70,70,190,94\" HREF = \"#NameEdit\"  TITLE = \"The "
                "name\">",
                "<AREA SHAPE=RECT COORDS=\"15,116,85,144\" HREF = \"#ApplyButton\" >",
                "<AREA SHAPE=RECT COORDS=\"10,110,210,170\" HREF = \"#ToolPanel\" >"}));
  // The rows: each container before its contents; the label under its own name.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "<tr><td><a name=\"SaveButton\"><IMG SRC=\"mainform/savebutton.png\" "
                      "ALT=\"SaveButton\"></a>",
                      "</td><td>Save it</td></tr>",
                      "<tr><td><a name=\"NameLabel\"><IMG SRC=\"mainform/namelabel.png\" "
                      "ALT=\"NameLabel\"></a>",
                      "</td><td></td></tr>",
                      "<tr><td><a name=\"NameEdit\"><IMG SRC=\"mainform/nameedit.png\" "
                      "ALT=\"NameEdit\"></a>",
                      "</td><td>The name</td></tr>",
                      "<tr><td><a name=\"ToolPanel\"><IMG SRC=\"mainform/toolpanel.png\" "
                      "ALT=\"ToolPanel\"></a>",
                      "</td><td></td></tr>",
                      "<tr><td><a name=\"ApplyButton\"><IMG SRC=\"mainform/applybutton.png\" "
                      "ALT=\"ApplyButton\"></a>",
                      "</td><td></td></tr>"}));
  EXPECT_FALSE(Holds(page, "Inner"));
  EXPECT_FALSE(Holds(page, "HiddenPanel"));
  EXPECT_FALSE(Holds(page, "MakeHelpButton"));

  // The pictures are the widgets' own.
  const QImage formPicture(QString::fromStdString(help + "/mainform.png"));
  EXPECT_EQ(formPicture.size(), f.form.size());
  const QImage button(QString::fromStdString(help + "/mainform/savebutton.png"));
  EXPECT_EQ(button.size(), f.save->size());
  // PNG is lossless, so the stored picture can be compared pixel for pixel with a new grab of the
  // same button.
  EXPECT_EQ(Argb(button), Argb(f.save->grab().toImage()));

  const std::vector<std::string> file = Lines(help + "/file.htm");
  EXPECT_TRUE(Holds(file, "<Title>File Menu</Title>"));
  EXPECT_TRUE(Holds(file, "<H1>File Menu</H1>"));
  // Cuts off the same seven opening lines as on the form's page and the two closing ones. A menu
  // page has no picture or map of its own, so items start right away.
  const std::vector<std::string> items(file.begin() + 7, file.end() - 2);
  // An item is a heading line, its status tip if it has one, and an empty line. Submenu items
  // follow their parent in the same flat list; the separator and the "-" item leave no trace.
  EXPECT_EQ(items, (std::vector<std::string>{
                       "<a name=\"OpenItem\"><h2>Open...</h2><IMG SRC=\"file/openitem.png\"></a>",
                       "Open a file", "", "<a name=\"ABItem\"><h2>A&amp;B</h2></a>", "",
                       "<a name=\"RecentItem\"><h2>Recent</h2></a>", "",
                       "<a name=\"FirstItem\"><h2>First</h2></a>", ""}));
  EXPECT_EQ(Argb(QImage(QString::fromStdString(help + "/file/openitem.png"))),
            Argb(IconImage(Qt::red)));
  const std::vector<std::string> popup = Lines(help + "/popup.htm");
  // The popup has no caption, so its title is built from the form's object name, MainForm, not
  // from the window title "Main Form".
  EXPECT_TRUE(Holds(popup, "<Title>MainForm Menu</Title>"));
  EXPECT_TRUE(Holds(popup, "<a name=\"CopyItem\"><h2>Copy</h2></a>"));

  // Nothing outside the chosen folder.
  for (const std::string& name : Files(root))
    EXPECT_EQ(name.rfind("help/", 0), 0u) << name;
  EXPECT_EQ(GuiTest::Screenshot(&f.form, "MakeHelpForm"), "");
}

TEST(MakeHelp, CancelledFormDialogStillOffersEachMenu) {
  TForm f;
  const std::string root = FreshFolder();
  const std::string help = root + "/help";
  TRecordingPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  // An empty name stands for a cancelled dialog, here for the form and the popup.
  prompts.Files = {"", help + "/file.htm", ""};
  f.helpButton->click();
  // A run that gets to its end leaves the button visible, even when dialogs were cancelled.
  EXPECT_TRUE(f.helpButton->isVisible());
  EXPECT_EQ(prompts.Dialogs.size(), 3u);
  // The cancelled form leaves no page and no pictures. The folder file/ is there for the one item
  // with an icon.
  EXPECT_EQ(Files(root), (std::set<std::string>{"help/", "help/file.htm", "help/file/",
                                                "help/file/openitem.png"}));
}

TEST(MakeHelp, AFailedRunIsShownAndLeavesTheButtonHidden) {
  TForm f;
  const std::string root = FreshFolder();
  TRecordingPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  // FreshFolder makes no folder called missing, so writing there fails.
  prompts.Files = {root + "/missing/mainform.htm"};
  f.helpButton->click();
  EXPECT_FALSE(f.helpButton->isVisible());
  // Checked with an assertion because the second entry, the error box, is read next.
  ASSERT_EQ(prompts.Asked.size(), 2u);
  EXPECT_EQ(prompts.Asked[1].rfind("ErrorBox: ", 0), 0u) << prompts.Asked[1];
  EXPECT_NE(prompts.Asked[1].find("missing/mainform.htm"), std::string::npos) << prompts.Asked[1];
  // The run ended there: no menu was offered.
  EXPECT_EQ(prompts.Dialogs.size(), 1u);
  // The failed run did not create the missing folder either.
  EXPECT_EQ(Files(root), (std::set<std::string>{"help/"}));
}

TEST(MakeHelp, HotKeysAndPictureNames) {
  struct Case {
    const char *in, *out;
  };
  // A single ampersand is dropped and a doubled one leaves one: "A&&B" becomes "A&B". A lone one
  // at the end leaves an empty string.
  for (const Case& c : {Case{"&File", "File"},
                        {"A&&B", "A&B"},
                        {"Save &As", "Save As"},
                        {"Plain", "Plain"},
                        {"&", ""}})
    EXPECT_EQ(MakeHelp::StripHotKey(c.in), c.out) << c.in;

  // A name that would lead out of the page's folder stays inside it.
  const std::string root = FreshFolder();
  const std::string path =
      MakeHelp::DumpAssociatedBitmap(IconImage(Qt::blue), root + "/help/page.htm", "../Up");
  // The two dots and the slash each become an underscore and the rest is lower-cased, so "../Up"
  // gives ___up. The result is relative to the page's folder, and its subfolder is named after
  // page.htm.
  EXPECT_EQ(path, "page/___up.png");
  EXPECT_EQ(Files(root), (std::set<std::string>{"help/", "help/page/", "help/page/___up.png"}));
  // A picture that cannot be stored raises.
  EXPECT_THROW(MakeHelp::DumpAsPNG(IconImage(Qt::blue), root + "/missing/x.png"), Exception);
}

TEST(MakeHelp, GraphPictureIsItsPaintArea) {
  TGraphB graph;
  graph.setObjectName(QStringLiteral("Graph"));
  // The border makes the paint area smaller than the widget.
  graph.BorderWidth = 4;
  graph.resize(200, 120);
  graph.show();
  graph.UpdateScrollBars();
  QApplication::processEvents();
  const QRect inside = graph.PaintRect();
  // Without a real difference in both directions, the size check below could not tell the paint
  // area from the whole widget.
  ASSERT_LT(inside.width(), graph.width());
  ASSERT_LT(inside.height(), graph.height());
  const QImage picture = MakeHelp::BitmapOfControl(&graph);
  EXPECT_EQ(picture.size(), inside.size());
  EXPECT_EQ(Argb(picture), Argb(graph.grab(inside).toImage()));
}
