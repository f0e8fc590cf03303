// Shared by the channel tests: every test gets a fresh temporary folder (so
// it never meets a real instance) and a fixed user name, and may start the
// second test program as a peer process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "wutils/IPCcompat.h"
#include "wutils/SlaveEdit.h"

extern char** environ;

class TIPCFixture : public testing::Test {
protected:
  void SetUp() override {
    for (const char* n : {"TEMP", "TMP", "TMPDIR", "USER"}) {
      const char* v = std::getenv(n);
      m_saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
    }
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/orvipcXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    Dir = tmpl + "/";
    unsetenv("TEMP");
    unsetenv("TMP");
    setenv("TMPDIR", Dir.c_str(), 1);
    setenv("USER", "tester", 1);
  }
  void TearDown() override {
    IPCcompat::StopServer();
    SlaveEdit::OnAskAgain = nullptr;
    SlaveEdit::EditorSetting.clear();
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
    for (auto& [n, v] : m_saved) {
      if (v)
        setenv(n.c_str(), v->c_str(), 1);
      else
        unsetenv(n.c_str());
    }
  }
  std::string Dir;

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The second test program as a server process: Start waits for the id it
// prints; the destructor kills what is still running.
class TPeer {
public:
  ~TPeer() {
    if (m_pid > 0) Kill();
    if (m_out >= 0) close(m_out);
  }
  bool Start(std::initializer_list<std::string> args) {
    std::vector<std::string> a{IPC_PEER_PATH};
    a.insert(a.end(), args);
    std::vector<char*> argv;
    for (auto& s : a)
      argv.push_back(s.data());
    argv.push_back(nullptr);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    const int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    m_out = p[0];
    if (rc != 0) {
      m_pid = 0;
      return false;
    }
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      pollfd f{m_out, POLLIN, 0};
      if (poll(&f, 1, 100) <= 0) continue;
      char c;
      if (read(m_out, &c, 1) != 1) break;
      if (c == '\n') {
        ID = line;
        return true;
      }
      line += c;
    }
    return false;
  }
  // Asks the peer to end and waits for it; true when it ended cleanly.
  bool Quit() {
    IPCcompat::Send3(ID, "quit", "", "");
    return Wait();
  }
  void Kill() {
    kill(m_pid, SIGKILL);
    Wait();
  }
  bool Wait() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      pid_t r = waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid || r < 0) {
        m_pid = 0;
        return r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::string ID;

private:
  pid_t m_pid = 0;
  int m_out = -1;
};
