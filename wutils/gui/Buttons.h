// Buttons a window makes in code: each carries the object name its window
// and the tests find it by, and its hint both as tooltip and in the status
// line.
#pragma once

#include <QString>

class QCheckBox;
class QPushButton;
class QToolButton;
class QWidget;
class TGraphB;

namespace Buttons {

// A flat tool button that raises under the mouse.
QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& text, const char* hint);
// A push button; no hint when `hint` is null.
QPushButton* HintedButton(QWidget* parent, const char* name, const QString& text, const char* hint);
QCheckBox* HintedCheckBox(QWidget* parent, const char* name, const QString& text, const char* hint);

// The zoom buttons of a plot window's top panel ("ZoomButton",
// "ZoomOutButton", "ResetZoomButton"); from ActOn on they zoom the graph.
struct TZoomButtons {
  QToolButton *Zoom, *ZoomOut, *ResetZoom;
  void ActOn(TGraphB* graph) const;
};
TZoomButtons ZoomButtons(QWidget* parent);

} // namespace Buttons
