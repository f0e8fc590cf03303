/*
 * Runs window commands and Qt event delivery under a catch that turns what they throw into a
 * message. TGuiApplication::notify passes events to Run, which hands a failure to ShowFailure and
 * so to the installed handler or the error box.
 */
#include "wutils/gui/GuiCommand.h"

#include <string>

#include "utils/RunTime.h"
#include "wutils/Prompts.h"

namespace {
GuiCommand::TFailureHandler g_handler;

void DefaultHandler(const std::exception& e) {
  Prompts::Current().ErrorBox("Orvante", e.what());
}
} // namespace

namespace GuiCommand {

void ShowFailure(const std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  // A failure while showing a failure must not escape either.
  try {
    if (g_handler)
      g_handler(e);
    else
      DefaultHandler(e);
  } catch (...) {
  }
}

void ShowUnknownFailure() {
  ShowFailure(Exception("Unknown exception"));
}

bool Run(const std::function<void()>& command) {
  try {
    command();
    return true;
  } catch (const std::exception& e) {
    ShowFailure(e);
  } catch (...) {
    ShowUnknownFailure();
  }
  return false;
}

void SetFailureHandler(TFailureHandler handler) {
  g_handler = std::move(handler);
}

} // namespace GuiCommand

TGuiApplication::TGuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

namespace {
int g_paintDepth = 0; // main thread only
} // namespace

int GuiCommand::PaintDepth() {
  return g_paintDepth;
}

bool TGuiApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  const bool paint = event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest;
  // Run lets no exception out, so the count is always taken back below. A Paint sent while an
  // UpdateRequest is handled makes it 2.
  if (paint) ++g_paintDepth;
  GuiCommand::Run([&] { handled = QApplication::notify(receiver, event); });
  if (paint) --g_paintDepth;
  // Still false when the handler raised.
  return handled;
}
