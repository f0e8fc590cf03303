/*
 * Writes skeleton HTML help for a form: a page with a picture of the form, an image map over its
 * controls and a table of their pictures and hints, then one page for each menu. MakeSkeletonHelp
 * drives it, and DumpMenu does the same for a single menu. For each page StartFile asks for the
 * name, FileHeader opens the stream, the dump routines write through THelpPage, and FileFooter
 * closes it. Pictures of controls and icons go into a folder named after the page.
 */
#include "wutils/gui/MakeHelp.h"

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/ScrollCtl.h"

namespace fs = std::filesystem;

namespace {

std::string Std(const QString& s) {
  return s.toStdString();
}

// Hints and captions go into the page as text and into quoted attributes:
// a "<", "&" or quote of theirs must not become mark-up.
std::string Html(const std::string& s) {
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// A picture's file name from a control's name: lower case, and nothing that
// could lead out of the page's folder.
std::string PictureFileName(const std::string& name) {
  // "Btn.Open" becomes "btn_open.png" and an empty name "_.png". Dots and slashes turn into
  // underscores, which keeps the result a single path component.
  std::string out = LowerCase(name);
  for (char& c : out)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) c = '_';
  if (out.empty()) out = "_";
  return out + ".png";
}

// "help/main.htm" gives "help/main", the folder of the page's pictures; BaseName gives "main", the
// form used in links inside the page.
std::string WithoutExtension(const std::string& fileName) {
  fs::path p(fileName);
  return p.replace_extension().string();
}

std::string BaseName(const std::string& fileName) {
  return fs::path(fileName).stem().string();
}

// What the widget says of itself: its tool tip as the program set it.
std::string Hint(const QWidget* w) {
  return Std(w->toolTip());
}

// An action's hint: its status text, else a tool tip set for it (an action
// without one shows its caption as its tool tip).
std::string Hint(const QAction* a) {
  if (!a->statusTip().isEmpty()) return Std(a->statusTip());
  // A scratch action with the same text shows what Qt derives from the caption by itself; a tool
  // tip equal to that counts as no hint.
  const QAction plain(a->text());
  return a->toolTip() == plain.toolTip() ? std::string() : Std(a->toolTip());
}

// A skipped widget takes its whole subtree with it, because DumpSubcomponents enters just the
// widgets ChildControls returns. Menu bars and menus are left out here, as DumpMenu gives them
// pages of their own.
bool Skipped(const QWidget* w) {
  return w->isWindow() || w->isHidden() || w->objectName().isEmpty() ||
         w->objectName().startsWith(QStringLiteral("qt_")) ||
         qobject_cast<const TMakeHelpButton*>(w) || qobject_cast<const QMenuBar*>(w) ||
         qobject_cast<const QMenu*>(w);
}

std::vector<QWidget*> ChildControls(const QWidget* parent) {
  std::vector<QWidget*> out;
  for (QObject* o : parent->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !Skipped(w)) out.push_back(w);
  return out;
}

// Walks the controls below parent, once per pass: with mapPass it writes the areas of the image
// map, without it the table rows the areas link to. Both passes build the anchor from the object
// name, so the links meet their rows.
void DumpSubcomponents(MakeHelp::THelpPage& page, const QWidget* form, const QWidget* parent,
                       bool mapPass) {
  for (QWidget* c : ChildControls(parent)) {
    std::string name = Std(c->objectName());
    std::string hint = Hint(c);
    const auto* label = qobject_cast<const QLabel*>(c);
    QWidget* buddy = label ? label->buddy() : nullptr;
    if (mapPass) {
      // Children go before their container: where areas of an image map overlap, the first one
      // listed wins, and a panel written first would cover the controls on it.
      DumpSubcomponents(page, form, c, true);
      if (buddy) {
        // A label with a buddy stands for that control, so its area leads to the buddy's row and
        // shows the buddy's hint.
        name = Std(buddy->objectName());
        hint = Hint(buddy);
      }
      // Areas are relative to the form's picture, not to the parent. A control at 10,20 that is 80
      // wide and 25 high gives 10,20,90,45.
      const QPoint at = c->mapTo(form, QPoint(0, 0));
      page.WriteLn("<AREA SHAPE=RECT COORDS=\"" + IntToStr(at.x()) + "," + IntToStr(at.y()) + "," +
                   IntToStr(at.x() + c->width()) + "," + IntToStr(at.y() + c->height()) +
                   "\" HREF = \"#" + Html(name) + "\" " +
                   (hint.empty() ? std::string(">") : " TITLE = \"" + Html(hint) + "\">"));
      continue;
    }
    if (!label || buddy) {
      const std::string picture =
          MakeHelp::DumpAssociatedBitmap(MakeHelp::BitmapOfControl(c), page.FileName, name);
      page.WriteLn("<tr><td><a name=\"" + Html(name) + "\"><IMG SRC=\"" + picture + "\" ALT=\"" +
                   Html(name) + "\"></a>");
      page.WriteLn("</td><td>" + Html(hint) + "</td></tr>");
    }
    DumpSubcomponents(page, form, c, false);
  }
}

void DumpItems(MakeHelp::THelpPage& page, const QAction* item) {
  // An item without a submenu ends the recursion.
  if (!item->menu()) return;
  for (QAction* a : item->menu()->actions()) {
    if (a->isSeparator() || a->text() == QStringLiteral("-")) continue;
    std::string name = Std(a->objectName());
    // A submenu's action often has no name of its own, so the menu's name serves as anchor and
    // picture name.
    if (name.empty() && a->menu()) name = Std(a->menu()->objectName());
    std::string line = "<a name=\"" + Html(name) + "\"><h2>" +
                       Html(MakeHelp::StripHotKey(Std(a->text()))) + "</h2>";
    const QIcon icon = a->icon();
    if (!icon.isNull()) {
      const QList<QSize> sizes = icon.availableSizes();
      // The first size the icon offers is used; an icon that lists none is asked for 16 by 16.
      const QImage image = icon.pixmap(sizes.isEmpty() ? QSize(16, 16) : sizes.first()).toImage();
      if (!image.isNull())
        line += "<IMG SRC=\"" + MakeHelp::DumpAssociatedBitmap(image, page.FileName, name) + "\">";
    }
    page.WriteLn(line + "</a>");
    const std::string hint = Hint(a);
    if (!hint.empty()) page.WriteLn(Html(hint));
    page.WriteLn("");
    // Items of a submenu follow their parent item on the same page, under headings of the same
    // level.
    DumpItems(page, a);
  }
}

// The window an action belongs to: a widget it is shown in, else the nearest
// widget among its parents.
const QWidget* OwnerOf(const QAction* item) {
  for (QObject* o : item->associatedObjects())
    if (auto* w = qobject_cast<QWidget*>(o)) return w->window();
  for (QObject* o = item->parent(); o; o = o->parent())
    if (auto* w = qobject_cast<QWidget*>(o)) return w->window();
  return nullptr;
}

// A pop-up menu of the form's own: one no menu bar or menu shows.
bool IsPopupMenu(const QMenu* menu) {
  // A menu used as a submenu or in a menu bar has its menuAction added there, so the objects
  // associated with that action tell where it is shown.
  for (QObject* o : menu->menuAction()->associatedObjects())
    if (qobject_cast<QMenu*>(o) || qobject_cast<QMenuBar*>(o)) return false;
  return true;
}

} // namespace

TMakeHelpButton::TMakeHelpButton(QWidget* parent) : QPushButton(parent) {
  setFixedSize(5, 5);
  // A failure (a folder or picture that cannot be written) is shown.
  connect(this, &QPushButton::clicked, this, [this] { GuiCommand::Run([this] { Click(); }); });
}

void TMakeHelpButton::Click() {
  // Out of its own pictures; after a failure it stays hidden, as it was
  // when the run stopped.
  hide();
  MakeHelp::MakeSkeletonHelp(window());
  show();
}

namespace MakeHelp {

THelpPage::THelpPage() = default;
THelpPage::~THelpPage() = default;

void THelpPage::WriteLn(const std::string& Line) {
  // The stream exists between FileHeader and FileFooter; a write before or after them ends here.
  if (!Stream) throw EInOutError("File not open");
  Stream->WriteString(Line);
  Stream->WriteString("\n");
}

bool StartFile(THelpPage& Page, std::string& FileName) {
  TFileDialogOptions options;
  options.DefaultExt = "htm";
  // FileName comes in as a bare name and goes out as the chosen path: "MainForm" proposes
  // "mainform.htm". If the user cancels, neither FileName nor the page is changed, and no file has
  // been opened yet.
  std::string name = LowerCase(FileName + ".htm");
  if (!Prompts::Current().ChooseSaveFileAs(
          "Save help page", "HTML files (*.htm; *.html)|*.htm;*.html|All files (*.*)|*", options,
          name))
    return false;
  Page.FileName = name;
  FileName = name;
  return true;
}

void FileHeader(THelpPage& Page, const std::string& Title) {
  Page.Stream = std::make_unique<TFileStream>(Page.FileName, fmCreate);
  Page.WriteLn("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
  Page.WriteLn("<HTML>");
  Page.WriteLn("<HEAD>");
  Page.WriteLn("<Title>" + Html(Title) + "</Title>");
  Page.WriteLn("</HEAD>");
  Page.WriteLn("<BODY>");
  Page.WriteLn("<H1>" + Html(Title) + "</H1>");
}

void FileFooter(THelpPage& Page) {
  Page.WriteLn("</BODY>");
  Page.WriteLn("</HTML>");
  Page.Stream.reset();
}

QImage BitmapOfControl(QWidget* Control) {
  // The hidden button and any pending painting must be gone first.
  QApplication::processEvents();
  // A scrolling control is grabbed within its PaintRect, other controls over their whole area.
  if (auto* graph = dynamic_cast<TScrollableControl*>(Control))
    return Control->grab(graph->PaintRect()).toImage();
  return Control->grab().toImage();
}

void DumpAsPNG(const QImage& Bitmap, const std::string& FileName) {
  // Whatever extension the name has is replaced, so callers may pass it with or without ".png".
  const std::string name = fs::path(FileName).replace_extension(".png").string();
  if (!Bitmap.save(QString::fromStdString(name), "PNG"))
    throw EFCreateError(Format("Cannot create file \"%s\".", name));
}

void DumpControl(QWidget* Control, const std::string& FileName) {
  DumpAsPNG(BitmapOfControl(Control), FileName);
}

std::string DumpAssociatedBitmap(const QImage& Bitmap, const std::string& HtmlFileName,
                                 const std::string& Name) {
  // For "help/main.htm" and "OkButton" the picture is written to "help/main/okbutton.png" and
  // "main/okbutton.png" is returned: the link is relative to the page, so page and folder can be
  // moved together.
  const std::string folder = WithoutExtension(HtmlFileName);
  std::error_code ec;
  if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec))
    throw EFCreateError(Format("Cannot create folder \"%s\". %s", folder, ec.message()));
  const std::string picture = PictureFileName(Name);
  DumpAsPNG(Bitmap, folder + "/" + picture);
  return BaseName(HtmlFileName) + "/" + picture;
}

std::string StripHotKey(const std::string& S) {
  // Drops the first ampersand and keeps the rest: "Save &As" becomes "Save As", and the doubled
  // one in "R&&D" leaves "R&D".
  const size_t amp = S.find('&');
  if (amp == std::string::npos) return S;
  return S.substr(0, amp) + S.substr(amp + 1);
}

void MakeSkeletonHelp(QWidget* Form) {
  std::string fileName = Std(Form->objectName());
  THelpPage page;
  if (StartFile(page, fileName)) {
    // StartFile has replaced the form's name with the chosen path, so the picture and the map are
    // named after the file the user picked.
    const std::string base = BaseName(fileName);
    FileHeader(page, Std(Form->windowTitle()));
    page.WriteLn("<IMG SRC=\"" + base + ".png\" USEMAP=\"#" + base + "map\">");
    page.WriteLn("<MAP NAME=\"" + base + "map\">");
    DumpSubcomponents(page, Form, Form, true);
    page.WriteLn("</MAP><br>");
    page.WriteLn("<table>");
    DumpSubcomponents(page, Form, Form, false);
    page.WriteLn("</table>");
    FileFooter(page);
    // Written beside the page, not in its picture folder: "help/main.htm" gets "help/main.png",
    // the name the IMG line above refers to.
    DumpControl(Form, WithoutExtension(fileName));
  }
  // The menus are dumped even if the form's page was cancelled. Each asks for its own file name,
  // and cancelling one skips just that menu.
  for (QObject* o : Form->findChildren<QObject*>()) {
    if (auto* bar = qobject_cast<QMenuBar*>(o)) {
      for (QAction* item : bar->actions())
        DumpMenu(item, Form);
    } else if (auto* menu = qobject_cast<QMenu*>(o); menu && IsPopupMenu(menu)) {
      DumpMenu(menu->menuAction(), Form);
    }
  }
}

void DumpMenu(QAction* Item, const QWidget* Owner) {
  if (!Owner) Owner = OwnerOf(Item);
  const std::string ownerName = Owner ? Std(Owner->objectName()) : std::string();
  std::string fileName = Std(Item->objectName());
  // The proposed file name falls back from the action to its menu and then to the owning window;
  // the title falls back from the caption to the window's name.
  if (fileName.empty() && Item->menu()) fileName = Std(Item->menu()->objectName());
  if (fileName.empty()) fileName = ownerName;
  THelpPage page;
  if (!StartFile(page, fileName)) return;
  std::string title = StripHotKey(Std(Item->text()));
  if (title.empty()) title = ownerName;
  FileHeader(page, title + " Menu");
  DumpItems(page, Item);
  FileFooter(page);
}

} // namespace MakeHelp
