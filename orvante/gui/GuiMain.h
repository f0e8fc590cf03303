// The desktop program between the engine's start-up and its shutdown: the
// application object (unless one exists), the style, the Qt prompts and
// clipboard, the document, the main window, the files given and the event
// loop. What it installs it puts back on return.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;
class TMainForm;

namespace OrvanteGui {
// args holds the program's own path first, then the command line's words.
// Returns the event loop's exit code.
int Run(const std::vector<std::string>& args);
// The main window while Run is running, else nullptr.
TMainForm* MainForm();

// The long-lived windows: Run makes them after the main window in one
// fixed order and frees them in the reverse order once the event loop has
// ended. A row whose window lives in a library above this one gets its
// maker here before Run (an empty function takes it back); a row without a
// maker is skipped.
void SetWindowMaker(const std::string& name, std::function<QWidget*()> make);
// The rows' names in their order, the main window's ("MainForm") first.
std::vector<std::string> LongLivedWindowNames();
// The windows Run made, in creation order, while it runs.
std::vector<std::pair<std::string, QWidget*>> LongLivedWindows();
} // namespace OrvanteGui
