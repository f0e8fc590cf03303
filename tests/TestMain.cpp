#include <gtest/gtest.h>

#include "tests/TestTempDir.h"
#include "utils/Startup.h"

int main(int argc, char** argv) {
  TTestTempDir temp;
  testing::InitGoogleTest(&argc, argv);
  Startup::InitUtils();
  return RUN_ALL_TESTS();
}
