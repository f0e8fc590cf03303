// Opening the source line of an observation in an editor: project files in
// another copy of this program, every other file in the companion editor,
// the line window's own lines in that window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvante/engine/Observation.h"

namespace LineEditor {

// This program's channel identifier, the server that opens project files.
inline constexpr const char* ProgramChannel = "xwbojkx-Z999P578-280F-5WNM-TVWM-J6W0V037589P";

// The editor request (file, line, application to start, server base); the
// inter-process channel's LaunchEditor by default.
extern std::function<void(const std::string& fileName, int32_t line, const std::string& application,
                          const std::string& serverBase)>
    LaunchEditorHook;

// The file (made absolute) at the line: a ".ovt" goes to this program's
// channel with this executable, anything else to the companion editor.
void LaunchLineEditor(const std::string& FileName, int32_t LineNo);
// Nothing for an observation without a file name or from another "<...>"
// source; "<Linelist>" selects its row in the line window.
void EditObservation(const TObservation& Obs);

} // namespace LineEditor
