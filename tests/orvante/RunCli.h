// The command-line program run as a shell script runs it: in a fresh
// folder, with that folder as its home and temporary folder, standard
// output and standard error caught, and the exit code.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/orvante/ShellFixture.h"

struct TRun {
  int Code = -1;
  std::string Out, Err; // Err stays empty when the two streams are merged
};

inline TRun RunCli(const TTempFolder& dir, const std::vector<std::string>& words,
                   bool mergeStreams = false) {
  const std::string out = dir.File(".stdout"), err = dir.File(".stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.Path.c_str()) != 0) _exit(127);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = mergeStreams ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<std::string> env = {"HOME=" + dir.Path, "TMPDIR=" + dir.Path,
                                    "ASAN_OPTIONS=detect_leaks=1"};
    std::vector<char*> argv = {const_cast<char*>(ORVANTE_CLI_PATH)};
    for (const auto& w : words)
      argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& v : env)
      envp.push_back(v.data());
    envp.push_back(nullptr);
    execve(ORVANTE_CLI_PATH, argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  TRun r;
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Out = TTempFolder::Read(out);
  if (!mergeStreams) r.Err = TTempFolder::Read(err);
  return r;
}
