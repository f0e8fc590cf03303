// The main window's overlay, peak, clipboard, calculator, Edit, print,
// export, Threads, arrangement, View-utility and Help commands: the window
// side of the document's operations, connected to the menu rows by name.
#pragma once

#include <cstdint>
#include <functional>

namespace MainCommands {
// The number of processors the Threads submenu is built for (tests inject it).
extern std::function<int32_t()> Processors;
} // namespace MainCommands
