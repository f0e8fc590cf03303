// The program's batch handling run in this process, with its own document,
// scripted prompts and temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvante/app/CommandLine.h"
#include "orvante/app/Main.h"
#include "tests/orvante/BatchGuard.h"
#include "tests/orvante/ShellFixture.h"
#include "wutils/Prompts.h"

class TInProcessCli : public testing::Test {
protected:
  // Runs the words with "--np 0" and the log in out.log; returns the log.
  std::string Run(std::vector<std::string> words) {
    words.insert(words.begin(), "orvante-cli");
    words.insert(words.end(), {"--np", "0", "-o", dir.File("out.log")});
    CommandLine::HandleCommandLine(words);
    CommandLine::DisconnectLogs();
    return TTempFolder::Read(dir.File("out.log"));
  }

  TBatchGuard m_batch;
  TTempFolder dir;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
};
