// The desktop program between the engine's start-up and its shutdown: the
// application object (unless one exists), the style, the Qt prompts and
// clipboard, the document, the main window, the files given and the event
// loop. What it installs it puts back on return.
#pragma once

#include <string>
#include <vector>

class TMainForm;

namespace OrvanteGui {
// args holds the program's own path first, then the command line's words.
// Returns the event loop's exit code.
int Run(const std::vector<std::string>& args);
// The main window while Run is running, else nullptr.
TMainForm* MainForm();
} // namespace OrvanteGui
