// orvante-cli: the command line without a display.
#include <cstdio>

#include "utils/Startup.h"
#include "utils/UCompat.h"

int main(int argc, char** argv) {
  Startup::InitUtils();
  std::printf("%s\n", UCompat::VersionInfo.c_str());
  return 0;
}
