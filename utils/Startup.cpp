#include "utils/Startup.h"

#include "utils/Lapack.h"
#include "utils/ShellSort.h"
#include "utils/UCompat.h"

namespace Startup {

void InitUtils() {
  static bool done = false;
  if (done) return;
  done = true;
  UCompat::Init();
  ShellSort::Init();
  Lapack::Init();
}

} // namespace Startup
