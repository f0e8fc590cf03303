#include "utils/UCompat.h"

#include <vector>

namespace UCompat {

std::string VersionInfo = "ORVANTE 0.1.0";

namespace {
// Written only during start-up, read from any thread afterwards.
std::vector<std::type_index>& ExpectedExceptions() {
  static std::vector<std::type_index> list;
  return list;
}
} // namespace

bool IsExpectedException(const std::type_info& cls) {
  for (const auto& t : ExpectedExceptions())
    if (t == std::type_index(cls)) return true;
  return false;
}

void AddExpectedException(const std::type_info& cls) {
  if (!IsExpectedException(cls)) ExpectedExceptions().emplace_back(cls);
}

void Init() { AddExpectedException<EReportException>(); }

} // namespace UCompat
