// The one main of every benchmark program. The utils start-up runs first, as
// in the programs; benchmarks of the engine bring up the rest themselves
// (Startup::InitOrvante) outside their timed loops.
#include <benchmark/benchmark.h>

#include "utils/Startup.h"

int main(int argc, char** argv) {
  Startup::InitUtils();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
