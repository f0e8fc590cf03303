/*
 * Leads an F1 press or a menu command to a help page or help context, and fits help forms into the
 * screen area. The database filters the application's events, climbs from the widget that got the
 * key to its form, and lets that form or a window's THelpBinding choose the keyword; ShowKeyword
 * turns it into a file address for the viewer. The database pointer, the context handler, the
 * what's-this flag and the command counter are shared by the whole program, and a keyword asked
 * for while no database exists is dropped.
 */
#include "wutils/gui/HelpForm.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QStyle>
#include <QVariant>

#include "utils/RunTime.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/WCompat.h"

namespace {

TSingleHTMLHelpDatabase* g_database = nullptr;
bool g_inHelp = false;
bool g_helper = false;
HelpForm::TContextHelp g_contextHelp;
int32_t g_lastCommand = 0;

// Searches depth first: an item is tested before its submenu, and the first match wins. An item
// that was never given a number reads as 0, which is why the caller turns command 0 away.
QAction* FindCommand(const QList<QAction*>& actions, int32_t command) {
  for (QAction* a : actions) {
    if (a->property("menuCommand").toInt() == command) return a;
    if (a->menu())
      if (QAction* found = FindCommand(a->menu()->actions(), command)) return found;
  }
  return nullptr;
}

void EnsureHelper() {
  // On this desktop the helper installs nothing: it only marks that the
  // mode has been prepared.
  g_helper = true;
}

// Changes ASCII letters only, so the bytes of other UTF-8 characters stay as they are in any
// locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Dialogs and main windows are forms; pop-ups and tool windows are not.
bool IsForm(const QObject* o) {
  if (qobject_cast<const QDialog*>(o) || qobject_cast<const QMainWindow*>(o)) return true;
  const auto& forms = WCompat::Forms();
  return std::find(forms.begin(), forms.end(), o) != forms.end();
}

void AskHelp(const std::string& keyword) {
  if (g_database) g_database->ShowKeyword(keyword);
}

} // namespace

// ---- THelpForm

// ---- THelpBinding

THelpBinding::THelpBinding(QWidget* form) : QObject(form), m_form(form) {
  // Of looks the binding up by this name among the window's direct children, so the two names must
  // agree.
  setObjectName(QStringLiteral("HelpBinding"));
  EnsureHelper();
}

THelpBinding* THelpBinding::Of(const QWidget* form) {
  return form ? form->findChild<THelpBinding*>(QStringLiteral("HelpBinding"),
                                               Qt::FindDirectChildrenOnly)
              : nullptr;
}

// On a form named OptForm, a control Edit1 without a keyword asks for optform.htm#Edit1; only the
// page is lower-cased, the anchor keeps its case.
void THelpBinding::ShowControlHelp(QWidget* control) const {
  const std::string page = Lower(m_form->objectName().toStdString()) + ".htm";
  if (!control || control == m_form) {
    AskHelp(page);
    return;
  }
  const std::string own = HelpForm::HelpKeyword(control);
  if (!own.empty()) {
    AskHelp(own);
    return;
  }
  AskHelp(page + "#" + control->objectName().toStdString());
}

// ---- THelpForm

THelpForm::THelpForm(QWidget* parent) : TFixForm(parent) {
  new THelpBinding(this);
}

void THelpForm::showEvent(QShowEvent* event) {
  TFixForm::showEvent(event);
  // A spontaneous show comes from the window system, for instance when a minimised window is
  // restored, and must not place the form again.
  if (event->spontaneous()) return;
  QWidget* main = WCompat::MainForm();
  const QRect area = WCompat::ScreenAreaFor(main);
  // A maximised main window goes back to normal size whenever another help form is shown, even one
  // that is already positioned.
  if (main && main != this && main->isMaximized()) {
    main->showNormal();
    if (auto* helpMain = qobject_cast<THelpForm*>(main)) helpMain->ArrangeForm(area);
  }
  if (!Positioned) ArrangeForm(area);
  Positioned = true;
}

void THelpForm::ArrangeForm(const QRect& area) {
  HelpForm::ArrangeWindow(this, area);
}

// Returns the last named holder reached. For an item in a submenu under File this is File's item
// when both holders are named, and the item itself when the submenu's is not. A context that is no
// QAction comes back unchanged.
QObject* THelpForm::MenuHelpContext(QAction* item, QObject* context) {
  if (!context) context = item;
  for (auto* a = qobject_cast<QAction*>(context); a;) {
    QAction* holder = HelpForm::ParentItem(a);
    if (!holder || holder->objectName().isEmpty()) break;
    context = a = holder;
  }
  return context;
}

void THelpForm::ShowMenuItemHelp(QAction* item, QObject* context) {
  MenuHelpContext(item, context);
}

void THelpForm::ShowControlHelp(QWidget* control) {
  // The constructor has given the form its binding, so Of is used without a null check.
  THelpBinding::Of(this)->ShowControlHelp(control);
}

void THelpForm::ShowHelp() {
  // focusWidget is null when no child has taken the focus; the form's own page is shown then.
  ShowControlHelp(focusWidget());
}

// ---- HelpForm

namespace HelpForm {

// QRect::right() is left + width - 1, so the excluded edges come from the sizes: left 10 and width
// 5 give Right 15.
TRect FromQRect(const QRect& r) {
  return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QRect ToQRect(const TRect& r) {
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// Example with area 0, 0, 1600, 800 and a caption of 30: a form at 1700, 750, 400 wide and 900
// high, has margin 100, so top becomes 700; left becomes 1600 - 400 = 1200; height becomes 800 -
// 30 = 770. The position is settled first, from the width before it is cut.
TRect ArrangeRect(TRect b, const TRect& area, int32_t captionHeight) {
  int32_t left = b.Left, top = b.Top, width = b.Width(), height = b.Height();
  const int32_t margin = (area.Bottom - area.Top) / 8;
  if (top < area.Top) top = area.Top;
  if (top >= area.Bottom - margin) top = area.Bottom - margin;
  if (left < area.Left) left = area.Left;
  // A left edge beyond the right edge comes back so that the form ends at
  // the right edge, or starts at the left one when it is wider.
  if (left >= area.Right) left = std::max(area.Left, area.Right - width);
  if (height >= area.Bottom - area.Top) height = (area.Bottom - area.Top) - captionHeight;
  if (width >= area.Right - area.Left) width = area.Right - area.Left;
  return TRect{left, top, left + width, top + height};
}

void ArrangeWindow(QWidget* window, const QRect& area) {
  const TRect now = FromQRect(WCompat::ScreenBounds(window));
  const TRect placed = ArrangeRect(now, FromQRect(area), CaptionHeight());
  // A window that already fits keeps its bounds and is only raised.
  if (!(placed == now)) WCompat::SetScreenBounds(window, ToQRect(placed));
  window->raise();
}

int32_t CaptionHeight() {
  return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

void SetHelpKeyword(QWidget* control, const std::string& keyword) {
  control->setProperty("helpKeyword", QString::fromStdString(keyword));
}

std::string HelpKeyword(const QWidget* control) {
  return control->property("helpKeyword").toString().toStdString();
}

void SetHelpContext(QObject* control, int32_t context) {
  control->setProperty("helpContext", context);
}

// A missing property reads as 0, so 0 stands for "no context" throughout.
int32_t HelpContext(const QObject* control) {
  return control->property("helpContext").toInt();
}

// An action can sit in tool bars and other widgets as well; only the menus among them are
// followed.
QAction* ParentItem(const QAction* item) {
  for (QObject* o : item->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(o)) {
      QAction* holder = menu->menuAction();
      // A menu's own item is held by a menu too, unless it is a top-level
      // or pop-up menu.
      for (QObject* h : holder->associatedObjects())
        if (qobject_cast<QMenu*>(h) || qobject_cast<QMenuBar*>(h)) return holder;
    }
  return nullptr;
}

void SetContextHelp(TContextHelp handler) {
  g_contextHelp = std::move(handler);
}

void ShowContextHelp(int32_t context) {
  if (g_contextHelp) g_contextHelp(context);
}

} // namespace HelpForm

// ---- TSingleHTMLHelpDatabase

TSingleHTMLHelpDatabase::TSingleHTMLHelpDatabase(const std::string& keywordPrefix,
                                                 const std::string& helpFolder, QObject* owner)
    : QObject(owner), m_prefix(keywordPrefix),
      m_folder(QDir::cleanPath(QString::fromStdString(helpFolder)).toStdString()),
      m_viewer([](const QUrl& page) { QDesktopServices::openUrl(page); }) {
  g_database = this;
  // A filter on the application object sees an event before its receiver does, so no form has to
  // install one.
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

TSingleHTMLHelpDatabase::~TSingleHTMLHelpDatabase() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  // A database made later may have taken the pointer over; it must stay in place then.
  if (g_database == this) g_database = nullptr;
}

TSingleHTMLHelpDatabase* TSingleHTMLHelpDatabase::Instance() {
  return g_database;
}

// With prefix "help/", "Main Form#Edit1" becomes "help/mainform.htm#Edit1". The anchor is split
// off first so that its case, blanks and dots neither change nor count as an extension.
std::string TSingleHTMLHelpDatabase::NormaliseKeyword(const std::string& keyword) const {
  const size_t hash = keyword.find('#');
  std::string page = Lower(keyword.substr(0, hash));
  const std::string anchor = hash == std::string::npos ? std::string() : keyword.substr(hash);
  if (page.find('.') == std::string::npos) page += ".htm";
  page.erase(std::remove(page.begin(), page.end(), ' '), page.end());
  if (page.find('/') == std::string::npos) page = m_prefix + page;
  return page + anchor;
}

QUrl TSingleHTMLHelpDatabase::PageUrl(const std::string& keyword) const {
  const std::string normal = NormaliseKeyword(keyword);
  const size_t hash = normal.find('#');
  const QString folder = QString::fromStdString(m_folder);
  const QString path =
      QDir::cleanPath(folder + QLatin1Char('/') + QString::fromStdString(normal.substr(0, hash)));
  // A keyword with "/" is taken as it is, so ".." could leave the folder.
  const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  // The closing slash keeps /docs/help from admitting /docs/help2/x.htm. With "/" as the folder,
  // the folder itself would pass the prefix test, hence the comparison of sizes.
  if (!path.startsWith(inside) || path.size() == inside.size()) return {};
  QUrl url = QUrl::fromLocalFile(path);
  // The anchor is set apart from the path because fromLocalFile would take a "#" as part of the
  // file name.
  if (hash != std::string::npos) url.setFragment(QString::fromStdString(normal.substr(hash + 1)));
  return url;
}

bool TSingleHTMLHelpDatabase::ShowKeyword(const std::string& keyword) {
  const QUrl page = PageUrl(keyword);
  if (page.isEmpty() || !m_viewer) return false;
  m_viewer(page);
  return true;
}

bool TSingleHTMLHelpDatabase::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F1) return false;
  if (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
  auto* control = qobject_cast<QWidget*>(watched);
  // Qt delivers a key press to the QWindow first, which is no widget; it passes here and is caught
  // when the widget gets it.
  if (!control) return false;
  // The owner chain, not the window: a tool window or a pop-up list of a
  // help form is not a form of its own, and its controls take the form's
  // help.
  QObject* owner = control;
  while (owner && !IsForm(owner))
    owner = owner->parent();
  // Null when the climb ran out of owners; Of answers nullptr for that, and the key goes on to the
  // control.
  auto* widget = qobject_cast<QWidget*>(owner);
  if (auto* form = qobject_cast<THelpForm*>(owner)) {
    GuiCommand::Run([&] { form->ShowControlHelp(control); });
    // True ends the event here, so the control does not see this F1.
    return true;
  }
  // A window with help that is no help form: the main window.
  if (const THelpBinding* help = THelpBinding::Of(widget)) {
    GuiCommand::Run([&] { help->ShowControlHelp(control); });
    return true;
  }
  return false;
}

// ---- WhatsThis

namespace WhatsThis {

void SetInHelp(bool value) {
  // Override cursors form a stack in Qt: a second push for a repeated true would outlast the
  // single restore.
  if (value == g_inHelp) return;
  if (value) {
    EnsureHelper();
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  g_inHelp = value;
}

bool InHelp() {
  return g_inHelp;
}

bool HelperExists() {
  return g_helper;
}

// Numbers start at 1, because 0 is what an item without the property reads as.
int32_t MenuCommand(QAction* item) {
  int32_t command = item->property("menuCommand").toInt();
  if (command == 0) {
    command = ++g_lastCommand;
    item->setProperty("menuCommand", command);
  }
  return command;
}

QAction* FindFormMenuItemHelp(QWidget* form, int32_t command) {
  if (!form || command == 0) return nullptr;
  QMenuBar* bar = nullptr;
  // For a main window without a menu bar, menuBar() creates an empty one, and the search goes on
  // to the pop-up menus.
  if (auto* main = qobject_cast<QMainWindow*>(form))
    bar = main->menuBar();
  else
    bar = form->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  QAction* item = bar ? FindCommand(bar->actions(), command) : nullptr;
  if (!item)
    for (QMenu* popup : form->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
      if ((item = FindCommand(popup->actions(), command))) break;
  if (!item) return nullptr;
  // An item without a context under a holder with context 12 shows 12, and the holder is returned.
  // When no holder has one either, the item stays and its name or the form decides.
  if (HelpForm::HelpContext(item) == 0)
    for (QAction* holder = HelpForm::ParentItem(item); holder;
         holder = HelpForm::ParentItem(holder))
      if (HelpForm::HelpContext(holder) != 0) {
        item = holder;
        break;
      }
  if (const int32_t context = HelpForm::HelpContext(item))
    HelpForm::ShowContextHelp(context);
  else if (auto* helpForm = qobject_cast<THelpForm*>(form))
    helpForm->ShowMenuItemHelp(item, nullptr);
  else
    AskHelp(item->objectName().toStdString());
  return item;
}

// Counts only help set on the control itself, not the page and anchor that F1 falls back to.
bool ControlHasHelp(const QWidget* control) {
  return control &&
         (HelpForm::HelpContext(control) != 0 || !HelpForm::HelpKeyword(control).empty());
}

} // namespace WhatsThis
