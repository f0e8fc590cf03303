// Runs the engine's start-up once before any test, as the programs do, so
// every test sees the classes registered at start-up whatever order the
// tests run in. An environment that registers test-only classes for good
// (outside a TRegistrySnapshot) calls Startup::InitOrvante() first itself:
// the order of environments from different files is not fixed.
#include <gtest/gtest.h>

#include "orvante/app/OrvanteStartup.h"
#include "tests/orvante/RigidRotor.h"

namespace {

class OrvanteEnvironment : public testing::Environment {
public:
  void SetUp() override {
    Startup::InitOrvante();
    // The rotor kind is there for every test, as a molecule module's
    // classes are in the programs.
    RigidRotor::Register();
  }
};

[[maybe_unused]] testing::Environment* const env =
    testing::AddGlobalTestEnvironment(new OrvanteEnvironment);

} // namespace
