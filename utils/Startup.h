// Start-up of the utils library: every module's Init() in the system's order.
// Programs and test mains call this once before anything else.
#pragma once

namespace Startup {
void InitUtils();
} // namespace Startup
