#include <gtest/gtest.h>

#include "utils/Startup.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  Startup::InitUtils();
  return RUN_ALL_TESTS();
}
