// A result text delivered on behalf of a control (the search's "Cannot
// find ..." and the replace count). It travels as a short-lived action
// offered to the control and then to each parent; the first that has a
// handler takes it, else the application's handler (the find form's result
// line) does. Without any handler nothing happens.
#pragma once

#include <functional>
#include <string>

#include <QAction>
#include <QPointer>

class QWidget;

class TResultAction : public QAction {
  Q_OBJECT
public:
  explicit TResultAction(QObject* parent = nullptr) : QAction(parent) {}
  QPointer<QWidget> Control;
};

namespace ResActn {
// True when the handler took the result.
using TResultHandler = std::function<bool(QWidget* control, const std::string& text)>;
// A receiver (a control or form) that shows its own and its children's
// results; an empty handler removes it.
void SetResultHandler(QWidget* receiver, TResultHandler handler);
// The handler asked when no control on the way up takes the result.
void SetApplicationResultHandler(TResultHandler handler);
// Delivers the text; the action made for it is freed on every path.
void SetResultForControl(QWidget* control, const std::string& text);
} // namespace ResActn
