// The second process of the channel tests: a server that logs what it is
// sent and answers as told, a stand-in editor that records its arguments,
// and a child that lingers until it is killed.
//   IPCPeer server <base> <y|n|none|late> <log file>   prints its id, serves until "quit"
//     or, in place of the answer, a script "?=y,s=n,delay=300,counter": the
//     answers to "?" and "s" ("none": no reply), a delay before each reply,
//     and "counter": on an "s" the peer first asks the sender to save ("s"
//     with its own id) and waits up to 1000 ms for that answer, as a second
//     copy whose user pressed a fit button at the same moment would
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

struct TScript {
  std::string Query = "none", Save = "none";
  int DelayMs = 0;
  bool Late = false, Counter = false;
};

TScript ParseScript(const std::string& text) {
  TScript s;
  if (text.find('=') == std::string::npos && text.find(',') == std::string::npos) {
    if (text == "late") {
      s.Late = true;
      s.Query = s.Save = "n";
    } else {
      s.Query = s.Save = text;
    }
    return s;
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq),
                      value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (key == "?") s.Query = value;
    if (key == "s") s.Save = value;
    if (key == "delay") s.DelayMs = std::atoi(value.c_str());
    if (key == "counter") s.Counter = true;
    start = end + 1;
  }
  return s;
}

void Record(std::ofstream& log, const std::string& a, const std::string& b, const std::string& c) {
  log << a << '|' << b << '|' << c << '\n';
  log.flush();
}

// Waits for a reply from id, logging everything that comes meanwhile.
void AwaitReply(TIPCServer& s, std::ofstream& log, const std::string& id, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (!s.PeekMessage(5, true)) continue;
    std::string a, b, c;
    IPCcompat::Read3(s, a, b, c);
    Record(log, a, b, c);
    if ((a == "y" || a == "n") && b == id) return;
  }
  Record(log, "timeout", id, "");
}

int Serve(const std::string& base, const std::string& answer, const std::string& logName) {
  const TScript script = ParseScript(answer);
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
    Record(log, a, b, c);
    if (a == "quit") break;
    if (a != "?" && a != "s") continue;
    if (a == "s" && script.Counter) {
      IPCcompat::Send3(b, "s", s.ServerID, "");
      AwaitReply(s, log, b, 1000);
    }
    const std::string reply = a == "?" ? script.Query : script.Save;
    if (reply == "none") continue;
    if (script.Late) std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    if (script.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.DelayMs));
    IPCcompat::Send3(b, reply, s.ServerID, script.Late ? "" : c);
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
