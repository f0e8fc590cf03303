// One wrapper for every action, slot and event handler of the windows: a
// failure inside a window command is shown, never left to end the program.
// The silent abort shows nothing; any other failure shows the system's
// message through the installed handler (the desktop program's document).
#pragma once

#include <exception>
#include <functional>

#include <QApplication>

namespace GuiCommand {
// Runs the command; true when it ran to its end, false when it raised (the
// failure has then been shown). The model is left as the command left it.
bool Run(const std::function<void()>& command);

// Shows a failure that reached a window: nothing for EAbort, otherwise the
// installed handler.
void ShowFailure(const std::exception& e);
void ShowUnknownFailure();

// What shows a failure; the default puts the message in an error box of the
// installed prompts. An empty function restores the default.
using TFailureHandler = std::function<void(const std::exception&)>;
void SetFailureHandler(TFailureHandler handler);

// How many paints are being delivered now (the application object counts
// them): a wait inside a paint must not process window events, or a second
// paint would start inside the first.
int PaintDepth();
} // namespace GuiCommand

// The application object of the desktop program and the window tests: every
// event handler runs inside the wrapper above.
class TGuiApplication : public QApplication {
public:
  TGuiApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
