#include "wutils/gui/SizeHelpers.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

namespace SizeHelpers {

std::vector<QWidget*> StatusPanels(QStatusBar* bar) {
  std::vector<QWidget*> panels;
  for (QLabel* l : bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    panels.push_back(l);
  return panels;
}

void AutoSizeStatusBar(QStatusBar* bar, const std::vector<std::string>& samples, bool growOnly) {
  // Panels replace the bar's single message.
  bar->clearMessage();
  const QFontMetrics fm(bar->font());
  bar->setFixedHeight(fm.height() + 4);
  const std::vector<QWidget*> panels = StatusPanels(bar);
  for (size_t i = 0; i < panels.size(); ++i) {
    auto* label = static_cast<QLabel*>(panels[i]);
    int w = fm.horizontalAdvance(label->text());
    if (i < samples.size())
      w = std::max(w, fm.horizontalAdvance(QString::fromStdString(samples[i])));
    w += 7; // a spacing of 2 on each side, and 3 for the frame
    if (growOnly) w = std::max(w, label->width());
    label->setFixedWidth(w);
  }
}

bool IsButton(const QWidget* control) {
  return qobject_cast<const QPushButton*>(control) || qobject_cast<const QToolButton*>(control);
}

void WrapPanel(QWidget* panel, TControlArray& controls, int32_t gap, int32_t margin,
               int32_t lastMinWidth, int32_t maxRows) {
  if (gap < 0) gap = 3;
  if (margin < 0) margin = 2;
  std::vector<QWidget*> children;
  for (QObject* o : panel->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) children.push_back(w);
  bool same = children.size() == controls.size();
  for (size_t i = 0; same && i < children.size(); ++i)
    same = std::find(controls.begin(), controls.end(), children[i]) != controls.end();
  if (!same) {
    std::stable_sort(children.begin(), children.end(),
                     [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    controls = children;
  }

  QWidget* lastVisible = nullptr;
  for (QWidget* c : controls)
    if (!c->isHidden()) lastVisible = c;
  if (!lastVisible) return;

  // First pass: the tallest control and button, and the width of one row.
  int32_t x = margin, tallest = 0, tallestButton = 0;
  const QWidget* previous = nullptr;
  for (QWidget* c : controls) {
    if (c->isHidden()) continue;
    x += previous && IsButton(c) && IsButton(previous) ? 0 : gap;
    tallest = std::max(tallest, c->height());
    if (IsButton(c)) tallestButton = std::max(tallestButton, c->height());
    x += c->width();
    previous = c;
  }
  if (lastMinWidth > 0) x -= lastVisible->width() - lastMinWidth;
  const int32_t rowHeight = tallest + 2 * margin;
  const bool twoRows = x > panel->width() + 2 * gap && maxRows > 1;
  panel->setFixedHeight(twoRows ? 2 * rowHeight - margin : rowHeight);

  // Second pass: the places.
  x = margin;
  int32_t rows = 1, rowTop = 0;
  previous = nullptr;
  for (size_t k = 0; k < controls.size(); ++k) {
    QWidget* c = controls[k];
    if (c->isHidden()) continue;
    x += previous && IsButton(c) && IsButton(previous) ? 0 : gap;
    if (IsButton(c)) c->resize(c->width(), tallestButton);
    if (twoRows && rows < maxRows && x + c->width() > panel->width() && k >= 3 && previous) {
      x = margin;
      ++rows;
      rowTop += rowHeight - margin;
      if (auto* label = qobject_cast<QLabel*>(controls[k - 1])) {
        label->move(x, label->y() + rowHeight);
        x += label->width() + gap;
      }
    }
    c->move(x, rowTop + (rowHeight - c->height()) / 2);
    x += c->width();
    previous = c;
  }
  if (lastMinWidth > 0)
    lastVisible->resize(std::max(panel->width() - lastVisible->x() - margin, lastMinWidth),
                        lastVisible->height());
}

void ConstantSizeButtons(QWidget* form) {
  const QList<QPushButton*> buttons = form->findChildren<QPushButton*>();
  int w = 0, h = 0;
  for (const QPushButton* b : buttons) {
    const QSize s = b->testAttribute(Qt::WA_Resized) || b->isVisible() ? b->size() : b->sizeHint();
    w = std::max(w, s.width());
    h = std::max(h, s.height());
  }
  for (QPushButton* b : buttons)
    b->setFixedSize(w, h);
}

} // namespace SizeHelpers
