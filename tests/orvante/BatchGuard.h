// A command-line run composes the program's version text, connects its logs
// and sets the exit code; the guard puts all three back, so later tests see
// the library's own version text in what they save.
#pragma once

#include <string>

#include "orvante/app/CommandLine.h"
#include "orvante/node/Global.h"
#include "utils/UCompat.h"

struct TBatchGuard {
  ~TBatchGuard() {
    Global::SetVersionInfo("");
    UCompat::VersionInfo = Version;
    CommandLine::DisconnectLogs();
    CommandLine::SetExitCode(0);
  }
  std::string Version = UCompat::VersionInfo;
};
