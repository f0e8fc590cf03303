#include "wutils/Detach.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The children Detach1 left running. The signal handler reads and clears
// these slots, so they are lock-free atomics, never a container.
constexpr int kSlots = 256;
std::atomic<pid_t> g_children[kSlots];
std::atomic<pid_t> g_lastPid{0};
std::atomic<int> g_lastStatus{0};
std::atomic<bool> g_installed{false};
struct sigaction g_previous;

void Reap() {
  for (auto& slot : g_children) {
    pid_t pid = slot.load();
    if (pid <= 0) continue;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      if (slot.compare_exchange_strong(pid, 0) && r == pid) {
        g_lastStatus = status;
        g_lastPid = pid;
      }
    }
  }
}

bool Remember(pid_t pid) {
  for (auto& slot : g_children) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid)) return true;
  }
  return false;
}

void Forget(pid_t pid) {
  for (auto& slot : g_children) {
    pid_t p = pid;
    slot.compare_exchange_strong(p, 0);
  }
}

void InstallHandler() {
  if (g_installed.exchange(true)) return;
  struct sigaction sa {};
  sa.sa_handler = Detach::HandleChildSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, &g_previous);
}

} // namespace

namespace Detach {

void HandleChildSignal(int signal) {
  const int savedErrno = errno;
  Reap();
  errno = savedErrno;
  // A handler that was there before still hears of its own children.
  if (!(g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_handler != SIG_DFL &&
      g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != HandleChildSignal)
    g_previous.sa_handler(signal);
}

pid_t LastPid() {
  return g_lastPid.load();
}
int LastStatus() {
  return g_lastStatus.load();
}

bool Detach1(const std::string& command, const std::string& argument) {
  if (command.empty()) return false;
  InstallHandler();
  Reap(); // children whose signal came while none was installed
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.c_str()));
  if (!argument.empty()) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The child gets the default signal dispositions and an empty mask: an
  // ignored broken-pipe signal of ours must not be inherited through exec.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def, none;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigaddset(&def, SIGCHLD);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // The exec's own failure comes back from posix_spawnp, so a command that
  // cannot be run is never taken for a child that is still starting.
  const int rc = posix_spawnp(&pid, command.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;

  const bool remembered = Remember(pid);
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == 0) return true; // runs on; the handler reaps it
  Forget(pid);
  if (r < 0) {
    if (errno != ECHILD || !remembered || g_lastPid.load() != pid) return false;
    status = g_lastStatus.load(); // the handler was first
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ApplicationExecutable() {
  const std::string name = program_invocation_name ? program_invocation_name : "";
  if (name.size() > 1 && name[0] == '/') return name;
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : name;
}

} // namespace Detach
