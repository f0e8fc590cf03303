#include "utils/Worker.h"

namespace Worker {

TextChannel& Log() {
  thread_local TextChannel log;
  if (!log.IsOpen()) TextFile::AssignStdOut(log);
  return log;
}

} // namespace Worker
