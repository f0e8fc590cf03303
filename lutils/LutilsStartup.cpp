#include "lutils/LutilsStartup.h"

#include "lutils/DataSource.h"
#include "lutils/EigvalExpr.h"
#include "lutils/ExpPlotLoader.h"
#include "lutils/SplineExpr.h"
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
  // Before any fit function is parsed.
  EigvalExpr::Init();
  SplineExpr::Init();
  // Loaders are tried last registered first: the text loader comes first so
  // that it is the fallback; the catalogue and line-list loaders follow it.
  ExpPlotLoader::RegisterStandardLoaders();
}

} // namespace Startup
