// Runs the program's start-up once before any test, as the programs do, so
// the vibrating molecule's classes and variables are registered whatever
// order the tests run in.
#include <gtest/gtest.h>

#include "orvante/app/OrvanteStartup.h"

namespace {

class VibEnvironment : public testing::Environment {
public:
  void SetUp() override { Startup::InitOrvante(); }
};

[[maybe_unused]] testing::Environment* const env =
    testing::AddGlobalTestEnvironment(new VibEnvironment);

} // namespace
