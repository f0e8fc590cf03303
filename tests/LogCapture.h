// Test helper: collects what is written to the calling thread's log while it
// lives, and gives the log back to standard output afterwards.
#pragma once

#include <string>

#include "utils/TextFile.h"
#include "utils/Worker.h"

class LogCapture {
public:
  LogCapture() {
    TextChannel& log = Worker::Log();
    log.Close();
    log.ResetChannel();
    auto take = [this](TextChannel& c) {
      text.append(c.BufPtr, size_t(c.BufPos));
      c.BufPos = 0;
      return 0;
    };
    log.InOutFunc = take;
    log.FlushFunc = take;
    log.Rewrite();
  }
  ~LogCapture() {
    TextChannel& log = Worker::Log();
    log.Close();
    log.ResetChannel();
    TextFile::AssignStdOut(log);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& Text() {
    Worker::Log().Flush();
    return text;
  }
  int Count(const std::string& s) {
    Text();
    int n = 0;
    for (size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 1))
      ++n;
    return n;
  }

  std::string text;
};
