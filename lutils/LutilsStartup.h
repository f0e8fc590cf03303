// Start-up of the lutils library: the utils start-up, then the start-up work
// of the lutils modules in order. Programs and test mains call it once.
#pragma once

namespace Startup {
void InitLutils();
} // namespace Startup
