// Start-up of the engine library: the utils start-up, then the engine's
// modules and the registration of node classes, in the system's order.
#pragma once

namespace Startup {
void InitOrvante();
// The engine's shutdown, then the utils shutdown.
void DoneOrvante();
} // namespace Startup
