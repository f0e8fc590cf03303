// The pool of worker threads and the per-thread identity (thread index,
// name, log channel).
#pragma once

#include "utils/TextFile.h"

namespace Worker {

// The calling thread's log channel. A worker's lines go whole to the channel
// of the thread that created it; the main thread's is bound by the shell.
TextChannel& Log();

} // namespace Worker
