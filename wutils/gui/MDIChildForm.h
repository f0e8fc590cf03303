// The table windows' emulation of a multiple-document frame: every child is
// an ordinary top-level window, the frame is the application's main window
// (any top-level window: nothing converts it), and the children are the
// TMDIChildForms in the order they were made. The workspace they are
// arranged in is the stretch of screen below the frame. Window positions may
// be refused by a compositor (Wayland): arranging is a convenience there,
// never insisted on.
#pragma once

#include <cstdint>
#include <functional>

#include <QRect>

#include "wutils/MDIGeometry.h"
#include "wutils/gui/FixForm.h"

class TMDIChildForm : public TFixForm {
  Q_OBJECT
public:
  explicit TMDIChildForm(QWidget* parent = nullptr);
  ~TMDIChildForm() override;

  // The largest height seen while hidden before the first showing: the
  // height it is first shown at (a hidden window hears of its size then).
  int32_t DesignHeight() const { return m_designHeight; }
  // The last height above half the screen width.
  int32_t TallHeight() const { return m_tallHeight; }

  // Whether the window may close; a changed window asks here.
  virtual bool CloseQuery() { return true; }
  // Becomes the last activated child.
  virtual void Activate();

  // Closing through the keyboard's Escape goes through the close question too.
  void reject() override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  int32_t m_designHeight = 0;
  int32_t m_tallHeight = 0;
  bool m_shownOnce = false;
};

namespace MDIChildForm {

// The frame: the application's main window, or nullptr.
QWidget* Frame();
// The children in the order they were made (the frame never counts).
int32_t GetMDIChildCount();
// nullptr for an index outside 0 .. count - 1.
TMDIChildForm* GetMDIChildren(int32_t index);
// The active window when it is a child, else the last activated child
// (nullptr once that window is gone).
TMDIChildForm* GetActiveMDIChild();
TMDIChildForm* LastMDIChildForm();

// The frame metrics: the left and top margins of a shown window's frame,
// read once a window is shown; 0 and 25 until then (and 25 for a top
// margin of 0, a window without decorations).
int32_t MDIFrameWidth();
int32_t MDICaptionSize();
// Sets the metrics as read (tests of the mapping).
void SetMetrics(int32_t frameWidth, int32_t captionSize);
void ResetMetrics();

// The work area the workspace falls back on; the screen's by default,
// replaced by tests.
using TWorkAreaHook = std::function<QRect()>;
void SetWorkAreaHook(TWorkAreaHook hook);

// The workspace below the frame, on the screen.
MDIGeometry::TBox Workspace();
// Places a window in the cell (x, y, w, h) of the workspace: its client
// area is the cell less the frame width at the sides and the caption above.
void SetMDIChildBounds(QWidget* form, int32_t x, int32_t y, int32_t w, int32_t h);
void SetMDIChildBounds(QWidget* form, const MDIGeometry::TBox& workspace,
                       const MDIGeometry::TCell& cell);

// The frame's close question: each child asked in turn; false at the first
// that refuses (the ones after it are not asked).
bool CloseQueryChildren();

} // namespace MDIChildForm
