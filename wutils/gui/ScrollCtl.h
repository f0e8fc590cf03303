// A custom control with its own scroll bar objects, a bevelled border,
// margins and a paint rectangle: the base of the graph widget and of text
// panes that scroll by lines. Positions are in steps of a fixed pixel size,
// so a scroll moves the painted pixels instead of repainting them.
#pragma once

#include <memory>

#include <QRect>
#include <QWidget>

class QPainter;
class QScrollBar;
class TScrollableControl;

// One scroll bar of a TScrollableControl over a QScrollBar child.
class TControlScrollBarEx {
public:
  TControlScrollBarEx(TScrollableControl& Owner, Qt::Orientation Kind);
  TControlScrollBarEx(const TControlScrollBarEx&) = delete;
  TControlScrollBarEx& operator=(const TControlScrollBarEx&) = delete;

  int Position() const { return m_position; }
  int Range() const { return m_range; }
  int PageSize() const { return m_pageSize; }
  // Pixels of one position step.
  int Increment() const { return m_increment; }
  Qt::Orientation Kind() const { return m_kind; }

  // Clamps to 0 .. Range; a change scrolls the owner by the change times
  // the step, or repaints it whole when that exceeds half its client size.
  void SetPosition(int n);
  // Stores the range (at least 0) and re-clamps the position.
  void SetRange(int n);
  // Stores the page size, at least 1.
  void SetPageSize(int n);
  void SetIncrement(int Pixels);

  // Shown by the owner's UpdateScrollBars while the range is not 0.
  bool Visible() const;
  // The bar's thickness in pixels.
  int Extent() const;
  QScrollBar* Bar() const { return m_bar; }

private:
  friend class TScrollableControl;
  void SyncBar();

  TScrollableControl& m_owner;
  Qt::Orientation m_kind;
  QScrollBar* m_bar; // owned by the control as its child
  int m_position = 0, m_range = 0, m_pageSize = 1, m_increment = 1;
};

class TScrollableControl : public QWidget {
  Q_OBJECT
public:
  enum class TBevel : uint8_t { bvNone, bvLowered, bvRaised };

  explicit TScrollableControl(QWidget* parent = nullptr);
  ~TScrollableControl() override;

  TControlScrollBarEx& HorzScrollBar() { return *m_horz; }
  TControlScrollBarEx& VertScrollBar() { return *m_vert; }
  const TControlScrollBarEx& HorzScrollBar() const { return *m_horz; }
  const TControlScrollBarEx& VertScrollBar() const { return *m_vert; }

  // The border: outer and inner bevel of BevelWidth pixels each, with
  // BorderWidth pixels between them.
  TBevel BevelOuter = TBevel::bvNone;
  TBevel BevelInner = TBevel::bvNone;
  int BevelWidth = 1;
  int BorderWidth = 0;
  int TopMargin = 0;
  int LeftMargin = 0;
  // Pixels of border on each side.
  int BorderExtent() const;

  // The area inside border, margins and visible scroll bars.
  const QRect& PaintRect() const { return m_paintRect; }
  int GetPaintWidth() const { return m_paintRect.width(); }
  int GetPaintHeight() const { return m_paintRect.height(); }
  void UpdatePaintRect();
  // Shows a bar whose range is not 0 and hides the others, places them and
  // updates the paint rectangle.
  virtual void UpdateScrollBars();
  void Invalidate() { update(); }
  // Repaints the part of R inside the paint rectangle; Qt always erases.
  void InvalidateRect(const QRect& R, bool Erase = true);
  // Scrolls the paint area by pixels.
  virtual void ScrollBy(int DX, int DY);

protected:
  // Paints the border and clips the painter to the paint rectangle; a
  // subclass calls it first and then paints its content. UpdateRect is the
  // region Qt asked for.
  virtual void Paint(QPainter& Painter, const QRect& UpdateRect);
  // Called after a resize, once bars and paint rectangle are updated.
  virtual void Resize() {}

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  friend class TControlScrollBarEx;
  void PositionChanged(TControlScrollBarEx& Bar, int Delta);
  void PlaceBars();

  std::unique_ptr<TControlScrollBarEx> m_horz, m_vert;
  QRect m_paintRect;
};
