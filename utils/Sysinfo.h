// A few questions about the machine: the logical processor count (sizes the
// worker pool), the memory a calculation may use, the computer's name and a
// one-line description of the system. Answers are computed once and cached.
#pragma once

#include <cstdint>
#include <string>

namespace Sysinfo {

std::string DetermineCPU(bool showMemory);
int32_t NCPUs();
int64_t PhysicalMemory();
int64_t MemoryLimit();
void SetMemoryLimit(int64_t bytes);
bool DirectIOPossible();
std::string ComputerInfo();
bool Is_Buggy_Pentium();

} // namespace Sysinfo
