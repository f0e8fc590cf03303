// The base of windows with context help that keep themselves on the
// screen: F1 shows the help page of the focused control, a form is placed
// inside the work area when first shown, and the help database turns help
// keywords into pages and anchors. What's-this mode only changes the
// cursor on this desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QObject>
#include <QRect>
#include <QUrl>

#include "wutils/gui/FixForm.h"

// The context help of one top-level window, kept for the help forms and
// for the main window, which is no dialog: F1 on one of its controls asks
// for the window's page with the control's anchor. Owned by the window.
class THelpBinding : public QObject {
public:
  explicit THelpBinding(QWidget* form);
  // The binding a window owns, or nullptr.
  static THelpBinding* Of(const QWidget* form);
  // The control's own keyword when it has one, else the window's page with
  // the control's name as anchor (nullptr or the window: the page).
  void ShowControlHelp(QWidget* control) const;

private:
  QWidget* m_form;
};

class THelpForm : public TFixForm {
  Q_OBJECT
public:
  explicit THelpForm(QWidget* parent = nullptr);

  // Set once the form has been placed (first showing or restored settings);
  // a placed form is not moved again when shown.
  bool Positioned = false;

  // Moves and shrinks the form into the area.
  virtual void ArrangeForm(const QRect& area);
  // The help of a menu item: the context climbs from the item (context
  // nullptr) through the items that hold it while they are named; the base
  // then shows nothing on this desktop, windows with menu help override it.
  virtual void ShowMenuItemHelp(QAction* item, QObject* context);
  // Where that climb ends.
  static QObject* MenuHelpContext(QAction* item, QObject* context);
  // The help of one control: its own keyword when it has one, else the
  // form's page with the control's name as anchor (nullptr: the page).
  virtual void ShowControlHelp(QWidget* control);
  // The help of the form itself: its focused control's.
  void ShowHelp();

protected:
  void showEvent(QShowEvent* event) override;
};

namespace HelpForm {
// A rectangle as left, top, right and bottom, right and bottom excluded.
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};
TRect FromQRect(const QRect& r);
QRect ToQRect(const TRect& r);
// Where ArrangeForm puts a form with these bounds in the area: its top in
// the upper seven eighths, its left edge inside, no wider than the area, no
// taller than the area less the caption.
TRect ArrangeRect(TRect bounds, const TRect& area, int32_t captionHeight);
// Moves and shrinks a window into the area by that rule and raises it.
void ArrangeWindow(QWidget* window, const QRect& area);
// The height of a window's caption on this desktop.
int32_t CaptionHeight();

// A control's own help keyword and context (kept as properties).
void SetHelpKeyword(QWidget* control, const std::string& keyword);
std::string HelpKeyword(const QWidget* control);
void SetHelpContext(QObject* control, int32_t context);
int32_t HelpContext(const QObject* control);
// The menu item that holds the item's menu (nullptr for a top-level or
// pop-up menu's item).
QAction* ParentItem(const QAction* item);
// The application's help for a help context: the handler set here (none by
// default; the page database knows keywords only).
using TContextHelp = std::function<void(int32_t context)>;
void SetContextHelp(TContextHelp handler);
void ShowContextHelp(int32_t context);
} // namespace HelpForm

// The program's help: keywords become a page and an anchor, the page a file
// under the help folder the main window gives; F1 anywhere in a help form
// asks for the control's help.
class TSingleHTMLHelpDatabase : public QObject {
  Q_OBJECT
public:
  // What opens a page; the desktop's browser by default, tests record.
  using TViewer = std::function<void(const QUrl& page)>;

  TSingleHTMLHelpDatabase(const std::string& keywordPrefix, const std::string& helpFolder,
                          QObject* owner = nullptr);
  ~TSingleHTMLHelpDatabase() override;

  // The keyword the pages are looked up by: the page lower-cased, without
  // blanks, ".htm" added when it has no extension, prefixed unless it
  // holds a "/"; the anchor as it was.
  std::string NormaliseKeyword(const std::string& keyword) const;
  // The file of a keyword's page under the help folder, with its anchor; an
  // empty address for a page that would lie outside the folder.
  QUrl PageUrl(const std::string& keyword) const;
  // Opens the keyword's page; false when there is none to open.
  bool ShowKeyword(const std::string& keyword);
  void SetViewer(TViewer viewer) { m_viewer = std::move(viewer); }
  const std::string& KeywordPrefix() const { return m_prefix; }
  const std::string& HelpFolder() const { return m_folder; }

  // The one database, nullptr before the main window makes it.
  static TSingleHTMLHelpDatabase* Instance();

protected:
  // F1 seen before the focused control.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::string m_prefix;
  std::string m_folder;
  TViewer m_viewer;
};

namespace WhatsThis {
void SetInHelp(bool value);
bool InHelp();
// Whether the helper object exists (made by the first help form or switch).
bool HelperExists();
bool ControlHasHelp(const QWidget* control);
// The command number of a menu item, given on first asking and kept.
int32_t MenuCommand(QAction* item);
// Finds the item of that command in the form's main menu, else in its
// pop-up menu; an item without a help context
// gives way to its nearest holder that has one. Shows that item's help:
// its help context's, else on a help form ShowMenuItemHelp, else the
// keyword that is its name. Returns the item used, nullptr when none.
QAction* FindFormMenuItemHelp(QWidget* form, int32_t command);
} // namespace WhatsThis
