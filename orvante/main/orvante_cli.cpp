// orvante-cli: the command line without a display.
#include <cstdio>

#include "orvante/OrvanteStartup.h"
#include "utils/UCompat.h"

int main(int argc, char** argv) {
  Startup::InitOrvante();
  std::printf("%s\n", UCompat::VersionInfo.c_str());
  Startup::DoneOrvante();
  return 0;
}
