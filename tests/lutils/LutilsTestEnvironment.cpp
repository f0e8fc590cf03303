// Runs the lutils start-up (utils first) before any lutils test.
#include <gtest/gtest.h>

#include "lutils/LutilsStartup.h"

namespace {

class LutilsEnvironment : public testing::Environment {
public:
  void SetUp() override { Startup::InitLutils(); }
};

[[maybe_unused]] testing::Environment* const env =
    testing::AddGlobalTestEnvironment(new LutilsEnvironment);

} // namespace
