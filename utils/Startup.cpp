/*
 * Starts the utils modules in a fixed order, once per process however often InitUtils is called,
 * and at shutdown ends Expr, Worker and Profile in reverse.
 */
#include "utils/Startup.h"

#include "utils/Clock.h"
#include "utils/Expr.h"
#include "utils/Lapack.h"
#include "utils/Profile.h"
#include "utils/ShellSort.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/njExpr.h"

namespace Startup {

void InitUtils() {
  static bool done = false;
  if (done) return;
  done = true;
  UCompat::Init();
  Clock::Init();
  Profile::Init();
  Worker::Init();
  ShellSort::Init();
  Lapack::Init();
  Expr::Init();
  njExpr::Init();
}

void DoneUtils() {
  Expr::Done();
  Worker::Done();
  Profile::Done();
}

} // namespace Startup
