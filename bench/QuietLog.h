// Log output that goes nowhere: the benchmarks time the work, not a
// terminal or a file.
#pragma once

#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace BenchLog {

// The channel drops whatever is written to it.
inline void DropOutput(TextChannel& log) {
  log.InOutFunc = log.FlushFunc = [](TextChannel& c) {
    c.BufPos = 0;
    return 0;
  };
  log.Rewrite();
}

// The workers' log, closed and reopened onto nothing.
inline void QuietWorkerLog() {
  TextChannel& log = Worker::Log();
  log.Close();
  log.ResetChannel();
  DropOutput(log);
}

} // namespace BenchLog
