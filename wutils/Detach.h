// Starting other programs as detached child processes, and the path of the
// running executable. A child that is still running when Detach1 returns is
// reaped by the child-ended signal, so it never lingers as a zombie; children
// that other code started are left to their own waits.
#pragma once

#include <string>

#include <sys/types.h>

namespace Detach {
// Starts command (searched along the executable search path, no shell) with
// argument as its only argument when it is not empty. True when the child
// runs on or has already ended with status 0; false for an empty command, a
// command that could not be started, or one that ended with another status.
bool Detach1(const std::string& command, const std::string& argument);
// The child-ended signal handler: reaps the finished children Detach1 started.
void HandleChildSignal(int signal);
// Process id and wait status of the last child the handler reaped.
pid_t LastPid();
int LastStatus();
// The absolute path of the running executable.
std::string ApplicationExecutable();
} // namespace Detach
