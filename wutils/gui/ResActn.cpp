/*
 * Keeps a table of result handlers by widget and delivers a text by walking from the control up
 * through its parents. A handler that returns false lets the walk go on, and the application's
 * handler comes last.
 */
#include "wutils/gui/ResActn.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QWidget>

namespace ResActn {

namespace {

struct TReceiver {
  QPointer<QWidget> Widget;
  TResultHandler Handler;
};

std::vector<TReceiver>& Receivers() {
  static std::vector<TReceiver> r;
  return r;
}

TResultHandler& AppHandler() {
  static TResultHandler h;
  return h;
}

const TResultHandler* HandlerOf(const QWidget* w) {
  for (const TReceiver& r : Receivers())
    if (r.Widget == w && r.Handler) return &r.Handler;
  return nullptr;
}

} // namespace

void SetResultHandler(QWidget* receiver, TResultHandler handler) {
  auto& list = Receivers();
  // Drops receivers destroyed meanwhile along with the old entry of this one, so a widget has at
  // most one handler.
  std::erase_if(list,
                [&](const TReceiver& r) { return r.Widget.isNull() || r.Widget == receiver; });
  if (receiver && handler) list.push_back({receiver, std::move(handler)});
}

void SetApplicationResultHandler(TResultHandler handler) {
  AppHandler() = std::move(handler);
}

void SetResultForControl(QWidget* control, const std::string& text) {
  // The action lives only for the delivery, also when a handler raises.
  std::unique_ptr<TResultAction> action(new TResultAction(QCoreApplication::instance()));
  action->Control = control;
  action->setToolTip(QString::fromStdString(text));
  for (QWidget* w = control; w; w = w->parentWidget())
    if (const TResultHandler* h = HandlerOf(w); h && (*h)(control, text)) return;
  // Works on a copy, so the handler may install another one while it runs.
  if (const TResultHandler h = AppHandler()) h(control, text);
}

} // namespace ResActn
