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

#include "wutils/gui/FixForm.h"

class THelpForm : public TFixForm {
  Q_OBJECT
public:
  explicit THelpForm(QWidget* parent = nullptr);

  // Set once the form has been placed (first showing or restored settings);
  // a placed form is not moved again when shown.
  bool Positioned = false;

  // Moves and shrinks the form into the area.
  virtual void ArrangeForm(const QRect& area);
  // Nothing on this desktop; windows with menu help override it.
  virtual void ShowMenuItemHelp(QAction* item, QObject* context);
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
// The height of a window's caption on this desktop.
int32_t CaptionHeight();

// A control's own help keyword and context (kept as properties).
void SetHelpKeyword(QWidget* control, const std::string& keyword);
std::string HelpKeyword(const QWidget* control);
void SetHelpContext(QWidget* control, int32_t context);
int32_t HelpContext(const QWidget* control);
} // namespace HelpForm

// The program's help: keywords become a page and an anchor under the base
// address; F1 anywhere in a help form asks for the focused control's help.
class TSingleHTMLHelpDatabase : public QObject {
  Q_OBJECT
public:
  // What shows a page; the desktop opens a browser, tests record.
  using TViewer = std::function<void(const std::string& keyword)>;

  TSingleHTMLHelpDatabase(const std::string& keywordPrefix, const std::string& baseAddress,
                          QObject* owner = nullptr);
  ~TSingleHTMLHelpDatabase() override;

  // The keyword the base database looks up: the page lower-cased, without
  // blanks, ".htm" added when it has no extension, prefixed unless it
  // holds a "/"; the anchor as it was.
  std::string NormaliseKeyword(const std::string& keyword) const;
  // Normalises the keyword and shows it.
  void ShowKeyword(const std::string& keyword);
  void SetViewer(TViewer viewer) { m_viewer = std::move(viewer); }
  const std::string& KeywordPrefix() const { return m_prefix; }
  const std::string& BaseAddress() const { return m_base; }

  // The one database, nullptr before the main window makes it.
  static TSingleHTMLHelpDatabase* Instance();

protected:
  // F1 seen before the focused control.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::string m_prefix;
  std::string m_base;
  TViewer m_viewer;
};

namespace WhatsThis {
void SetInHelp(bool value);
bool InHelp();
// Whether the helper object exists (made by the first help form or switch).
bool HelperExists();
bool ControlHasHelp(const QWidget* control);
} // namespace WhatsThis
