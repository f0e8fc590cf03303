// The second process of the channel tests: a server that logs what it is
// sent and answers as told, a stand-in editor that records its arguments,
// and a child that lingers until it is killed.
//   IPCPeer server <base> <y|n|none|late> <log file>   prints its id, serves until "quit"
//   IPCPeer linger                                      writes $TMPDIR/linger.pid, sleeps
//   IPCPeer /full/file/name                              writes the name to <name>.args
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "utils/Startup.h"
#include "wutils/IPCcompat.h"

namespace {

int Serve(const std::string& base, const std::string& answer, const std::string& logName) {
  IPCcompat::StartServer(base, false);
  TIPCServer& s = *IPCcompat::IPCServer();
  std::printf("%s\n", s.ServerID.c_str());
  std::fflush(stdout);
  const pid_t parent = getppid();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::ofstream log(logName, std::ios::app);
  while (std::chrono::steady_clock::now() < end && getppid() == parent) {
    if (!s.PeekMessage(50, true)) continue;
    std::string a, b, c;
    IPCcompat::Read3(s, a, b, c);
    log << a << '|' << b << '|' << c << '\n';
    log.flush();
    if (a == "quit") break;
    if ((a == "?" || a == "s") && answer != "none") {
      if (answer == "late") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        IPCcompat::Send3(b, "n", s.ServerID, "");
      } else {
        IPCcompat::Send3(b, answer, s.ServerID, "");
      }
    }
  }
  IPCcompat::StopServer();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  Startup::InitUtils();
  if (argc >= 2 && argv[1][0] == '/') {
    const std::string out = std::string(argv[1]) + ".args";
    {
      std::ofstream f(out + ".tmp");
      for (int i = 1; i < argc; ++i)
        f << argv[i] << '\n';
    }
    return std::rename((out + ".tmp").c_str(), out.c_str()) == 0 ? 0 : 1;
  }
  const std::string mode = argc >= 2 ? argv[1] : "";
  if (mode == "server" && argc == 5) return Serve(argv[2], argv[3], argv[4]);
  if (mode == "linger") {
    {
      std::ofstream f(IPCcompat::TempFolder() + "linger.pid");
      f << getpid() << '\n';
    }
    const pid_t parent = getppid();
    for (int i = 0; i < 300 && getppid() == parent; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
  }
  return 2;
}
