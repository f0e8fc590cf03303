/*
 * Creates tool buttons, push buttons and check boxes with an object name and a hint, and ties a
 * set of three zoom buttons to a graph. The makers return plain pointers: the parent passed in
 * owns the widget, so with a null parent the caller does. Names and hints go through
 * QLatin1String, so non-ASCII UTF-8 in them would show as wrong characters.
 */
#include "wutils/gui/Buttons.h"

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

#include "wutils/gui/GraphB.h"

namespace Buttons {

namespace {

// A null hint leaves both tips as they are.
void SetHint(QWidget* w, const char* hint) {
  if (!hint) return;
  w->setToolTip(QLatin1String(hint));
  w->setStatusTip(QLatin1String(hint));
}

} // namespace

QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& text, const char* hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setText(text);
  SetHint(b, hint);
  b->setAutoRaise(true);
  return b;
}

QPushButton* HintedButton(QWidget* parent, const char* name, const QString& text,
                          const char* hint) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  SetHint(b, hint);
  return b;
}

QCheckBox* HintedCheckBox(QWidget* parent, const char* name, const QString& text,
                          const char* hint) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  SetHint(c, hint);
  return c;
}

TZoomButtons ZoomButtons(QWidget* parent) {
  TZoomButtons z;
  z.Zoom = SpeedButton(parent, "ZoomButton", QStringLiteral("+"), "Show selected region only ");
  z.ZoomOut = SpeedButton(parent, "ZoomOutButton", QStringLiteral("\u2212"), "Shrink plot ");
  z.ResetZoom = SpeedButton(parent, "ResetZoomButton", QStringLiteral("\u25A1"),
                            "Reset plot zoom to fill window ");
  return z;
}

// The graph is the context object of each connection, so Qt drops the connection when the graph is
// destroyed. Calling this twice makes every click act twice.
void TZoomButtons::ActOn(TGraphB* graph) const {
  QObject::connect(Zoom, &QToolButton::clicked, graph, [graph] { graph->ZoomSelected(true); });
  QObject::connect(ZoomOut, &QToolButton::clicked, graph, [graph] { graph->ZoomOut(); });
  QObject::connect(ResetZoom, &QToolButton::clicked, graph, [graph] { graph->ResetZoom(); });
}

} // namespace Buttons
