// Start-up of the utils library: every module's Init() in the system's order.
// Programs and test mains call this once before anything else.
#pragma once

namespace Startup {
void InitUtils();
// Shutdown in the reverse order: the expression language's tables, the pool,
// and the timing table when it was asked for at the end.
void DoneUtils();
} // namespace Startup
