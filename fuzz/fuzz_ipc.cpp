// The records of the channel between running copies of the program: any
// bytes written to a server's pipe are taken apart into records or reported
// as malformed, never read past; every three-string record reads back as
// the strings it packs (the first bytes of its data are Pack3 of what Read3
// gave). A fresh pipe for every input, so that no record runs over into
// the next.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "fuzz/FuzzSupport.h"
#include "wutils/IPCcompat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder of this process's own: the server refuses one others can write.
  static char dir[] = "/tmp/orvante-fuzz-ipc-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  setenv("TMPDIR", dir, 1);
  unsetenv("TEMP");
  unsetenv("TMP");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A pipe holds 64 KiB; more would block the writer.
  if (size > 32768) return 0;
  TIPCServer server;
  server.ServerID = "fuzz";
  server.StartServer(false);
  const int w = open(server.PipeName().c_str(), O_WRONLY | O_NONBLOCK);
  if (w < 0) Fuzz::Fail("the server's pipe does not open for writing", server.PipeName());
  if (size > 0 && write(w, data, size) != ssize_t(size)) Fuzz::Fail("short write to the pipe", "");
  close(w);
  while (server.PeekMessage(0, true)) {
    if (server.MsgType() != IPCcompat::mtString3) continue;
    std::string a, b, c;
    if (!Fuzz::Expected([&] { IPCcompat::Read3(server, a, b, c); })) continue;
    const std::string packed = IPCcompat::Pack3(a, b, c);
    const std::string body = server.MsgData().DataString();
    if (body.compare(0, packed.size(), packed) != 0)
      Fuzz::Fail("a three-string record does not read back as its strings", body, packed);
  }
  server.StopServer();
  return 0;
}
