/*
 * Compares the reported processor count, description and memory figures with what the operating
 * system says.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include "utils/Sysinfo.h"

TEST(SysinfoTest, ProcessorCountAndDescription) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int n = Sysinfo::NCPUs();
  EXPECT_GE(n, 1);
  EXPECT_LE(n, CPU_COUNT(&set)); // a container quota may lower it, never raise it
  const std::string d = Sysinfo::DetermineCPU(false);
  EXPECT_NE(d.find(" " + std::to_string(n) + " cpus"), std::string::npos) << d;
  const std::string m1 = Sysinfo::DetermineCPU(true), m2 = Sysinfo::DetermineCPU(true);
  EXPECT_EQ(m1.substr(0, d.size() + 1), d + "\n");
  EXPECT_EQ(m1.substr(d.size() + 1, 13), "Memory Used: ");
  // Only the description is compared, since the memory used may differ between two calls.
  EXPECT_EQ(m2.substr(0, d.size()), d);
}

TEST(SysinfoTest, MemoryFromTheSystem) {
  const int64_t phys = int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  // A limit of -1 makes the next MemoryLimit fall back to the physical memory.
  Sysinfo::SetMemoryLimit(-1); // not determined yet
  EXPECT_EQ(Sysinfo::PhysicalMemory(), phys);
  EXPECT_EQ(Sysinfo::MemoryLimit(), phys);
  Sysinfo::SetMemoryLimit(12345);
  EXPECT_EQ(Sysinfo::MemoryLimit(), 12345);
  // The limit outlives this test, so it is put back for those that follow.
  Sysinfo::SetMemoryLimit(-1);
  EXPECT_FALSE(Sysinfo::DirectIOPossible());
  EXPECT_FALSE(Sysinfo::ComputerInfo().empty());
}
