// The splitter bar between two panes: drag with a minimum pane size,
// collapsing a pane (auto-hide, one-pane mode), flipping between side by side
// and stacked, and two bars sharing a middle pane (one splitter, three panes,
// each bar acting on its own handle).
#pragma once

#include <functional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>

class TSplit;

enum class TSplitAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TResizeStyle { rsNone, rsLine, rsUpdate };

// The bar itself: paints the bevel and the grip and runs the drag.
class TSplitHandle : public QSplitterHandle {
  Q_OBJECT
public:
  TSplitHandle(Qt::Orientation o, QSplitter* parent) : QSplitterHandle(o, parent) {}
  TSplit* Owner = nullptr;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TSplitter : public QSplitter {
  Q_OBJECT
public:
  explicit TSplitter(Qt::Orientation o, QWidget* parent = nullptr) : QSplitter(o, parent) {}

protected:
  QSplitterHandle* createHandle() override { return new TSplitHandle(orientation(), this); }
};

class TSplit : public QObject {
  Q_OBJECT
public:
  // A bar between two panes of a new splitter that fills host.
  TSplit(QWidget* host, QWidget* topLeft, QWidget* bottomRight,
         TSplitAlign align = TSplitAlign::alLeft);
  // A second bar sharing other's BottomRightWindow: bottomRight becomes the
  // third pane of other's splitter.
  TSplit(TSplit& other, QWidget* bottomRight, TSplitAlign align = TSplitAlign::alRight);

  QWidget* TopLeftWindow() const { return m_topLeft; }
  QWidget* BottomRightWindow() const { return m_bottomRight; }
  QSplitter* Splitter() const { return m_splitter; }
  TSplitHandle* Handle() const;

  int MinSize = 30;
  bool AutoHide = false;
  TResizeStyle ResizeStyle = TResizeStyle::rsLine;
  bool Beveled() const { return m_beveled; }
  void SetBeveled(bool b);
  TSplitAlign Align() const { return m_align; }
  void SetAlign(TSplitAlign a);
  bool Vertical() const {
    return m_align == TSplitAlign::alLeft || m_align == TSplitAlign::alRight;
  }

  std::function<void(int& newSize, bool& accept)> OnCanResize;
  std::function<void()> OnMoved;
  std::function<void()> OnPaint;

  // A pane is shown when it takes any room in the splitter.
  bool PaneVisible(QWidget* w) const;
  int PaneSize(QWidget* w) const;

  void OneWindowVisible(QWidget* w);
  void MakeBothVisible();
  void CycleVisible();
  void ParentResized();
  void Flip(int firstSize, int secondSize);

  // Orientation, the two pane sizes and the shown pane as one text, for the
  // window settings.
  std::string SaveState() const;
  bool RestoreState(const std::string& s);

  virtual bool CanResize(int& newSize);

private:
  friend class TSplitHandle;
  void Init(TSplitAlign align);
  int Index(QWidget* w) const { return m_splitter->indexOf(w); }
  void SetPaneSizes(int topLeft, int bottomRight);
  QWidget* FindControl() const;
  QWidget* OtherPane(QWidget* w) const { return w == m_topLeft ? m_bottomRight : m_topLeft; }
  int CalcSize(int pos) const;
  void UpdateControlSize();
  void StopSizing();
  void Moved() {
    if (OnMoved) OnMoved();
  }
  void Press(int pos);
  void Move(int pos);
  void Release(int pos);

  QPointer<QSplitter> m_splitter;
  QPointer<QWidget> m_topLeft, m_bottomRight;
  TSplitAlign m_align = TSplitAlign::alLeft;
  bool m_beveled = true;
  // The drag.
  QWidget* m_resized = nullptr;
  int m_downPos = 0, m_oldSize = 0, m_newSize = 0, m_maxSize = 0;
};
