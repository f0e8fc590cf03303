#include "lutils/LutilsStartup.h"

#include "lutils/DataSource.h"
#include "lutils/Units.h"
#include "utils/Startup.h"

namespace Startup {

void InitLutils() {
  static bool done = false;
  if (done) return;
  done = true;
  InitUtils();
  Units::Init();
  DataSource::Init();
}

} // namespace Startup
