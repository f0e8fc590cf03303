/*
 * Runs the pipe-based messaging between processes against real FIFOs: how servers get their
 * numbered names, the bytes of a record, who may own a pipe and its folder, and how bad input is
 * dropped. Small helpers build records byte by byte and write them straight into a server's pipe,
 * so a test can send what the client code would not. The test then polls the server in its own
 * thread, or pumps the main thread queue for a threaded server, and decodes what arrives with
 * Read3. Peers started as separate processes stand for other running programs. Waits for a message
 * are bounded by a steady clock, so a lost one fails a test instead of hanging it.
 */
#include "wutils/IPCcompat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IPCTestSupport.h"
#include "tests/LogCapture.h"
#include "utils/Sync.h"

namespace {

// Lowest byte first whatever the host's byte order: 1000 gives E8 03 00 00.
std::string LE32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i)
    s.push_back(char((v >> (8 * i)) & 0xFF));
  return s;
}
// A counted string as it stands in the message data: "load" takes 8 bytes, its count 4 and then
// the letters.
std::string Str(const std::string& s) {
  return LE32(uint32_t(s.size())) + s;
}
// A record is a version byte 1, the type, the data length and the data, so its header takes 9
// bytes. The length is passed separately so that a test can declare one that the data does not
// have.
std::string Record(int32_t type, const std::string& data, uint32_t len) {
  return std::string(1, '\1') + LE32(uint32_t(type)) + LE32(len) + data;
}
std::string Record(int32_t type, const std::string& data) {
  return Record(type, data, uint32_t(data.size()));
}

void MakeFifo(const std::string& path, mode_t mode) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  // mkfifo's mode is reduced by the umask, so the exact mode is set in a second step.
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link counts even when its target is gone.
  return lstat(path.c_str(), &st) == 0;
}

// Polls the server until a message comes or the time is up.
bool NextMessage(TIPCServer& s, int ms, std::string& a, std::string& b, std::string& c) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    // With true the message is also taken from the queue, ready for Read3; with false it stays
    // queued until ReadMessage.
    if (s.PeekMessage(20, true)) {
      IPCcompat::Read3(s, a, b, c);
      return true;
    }
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

void WriteRaw(const std::string& path, const std::string& bytes) {
  // A non-blocking open for writing fails at once when nobody reads the pipe, so a server that is
  // not running shows up here and not as a hang.
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
}

} // namespace

using IPCNames = TIPCFixture;

// The lowest free number is taken, not the next one up: with 2 still running here, the third
// server gets the 1 that the first gave back.
TEST_F(IPCNames, NumbersTakenInTurnAndFreedAgain) {
  TPeer first;
  ASSERT_TRUE(first.Start({"server", "names", "none", Dir + "log1"}));
  EXPECT_EQ(first.ID, "names_tester-1");
  IPCcompat::StartServer("names", false);
  EXPECT_EQ(IPCcompat::IPCServer()->ServerID, "names_tester-2");
  EXPECT_TRUE(first.Quit());
  EXPECT_FALSE(Exists(Dir + "names_tester-1"));
  TPeer third;
  ASSERT_TRUE(third.Start({"server", "names", "none", Dir + "log3"}));
  EXPECT_EQ(third.ID, "names_tester-1");
  EXPECT_TRUE(third.Quit());
}

TEST_F(IPCNames, PipeOfAKilledProcessIsDeletedAndReused) {
  TPeer killed;
  ASSERT_TRUE(killed.Start({"server", "names", "none", Dir + "log"}));
  // A killed process runs no cleanup, so its pipe stays in the folder without a reader.
  killed.Kill();
  ASSERT_TRUE(Exists(Dir + "names_tester-1")); // left behind, nobody reads it
  IPCcompat::StartServer("names", false);
  EXPECT_EQ(IPCcompat::IPCServer()->ServerID, "names_tester-1");
  IPCcompat::StopServer();
  EXPECT_FALSE(Exists(Dir + "names_tester-1"));
}

TEST_F(IPCNames, SendToNoServerDoesNothing) {
  EXPECT_NO_THROW(IPCcompat::Send3("names_tester-7", "load", "x", "1"));
  MakeFifo(Dir + "names_tester-8", 0600); // stale: no reader
  EXPECT_NO_THROW(IPCcompat::Send3("names_tester-8", "load", "x", "1"));
  // Sending removed the stale pipe on the way, although it reported nothing.
  EXPECT_FALSE(Exists(Dir + "names_tester-8"));
  TIPCClient c("names_tester-7");
  try {
    // Unlike Send3, which quietly gives up, a direct Connect reports the absent server.
    c.Connect();
    FAIL() << "connected";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Server with ID names_tester-7 is not active.");
  }
}

TEST_F(IPCNames, WalkSkipsOwnServer) {
  // Started before the peer, so this process holds walk_tester-1 and the walk has an own server to
  // skip.
  IPCcompat::StartServer("walk", false);
  TPeer other;
  ASSERT_TRUE(other.Start({"server", "walk", "none", Dir + "log"}));
  EXPECT_EQ(other.ID, "walk_tester-2");
  std::vector<std::string> found;
  TSimpleServerIterator it;
  if (it.FirstServer("walk")) {
    do
      found.push_back(it.Name);
    while (it.NextServer());
    it.Close();
  }
  EXPECT_EQ(found, std::vector<std::string>{"walk_tester-2"});
  EXPECT_TRUE(other.Quit());
}

using IPCWire = TIPCFixture;

TEST_F(IPCWire, ThreeStringRecordBytes) {
  const std::string id = "wire_tester-1";
  MakeFifo(Dir + id, 0600);
  // Opening for both reading and writing does not wait for a partner and makes the test the pipe's
  // reader, so Send3 takes the server for a running one.
  int fd = open((Dir + id).c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const std::string name = "/data/obs file.lin";
  IPCcompat::Send3(id, "load", name, "12");
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  // Header 9, "load" 4 + 4, the 18-character name 4 + 18, "12" 4 + 2: 45 bytes in all, of which
  // the length field counts the 36 after the header.
  ASSERT_EQ(n, ssize_t(9 + (4 + 4) + (4 + name.size()) + (4 + 2)));
  // The literals holding zero bytes are given their lengths, since a string built from a bare
  // pointer would end at the first zero.
  std::string expected = std::string("\x01\x03\x00\x00\x00", 5) + LE32(uint32_t(n - 9)) +
                         std::string("\x04\x00\x00\x00", 4) + "load" + LE32(uint32_t(name.size())) +
                         name + std::string("\x02\x00\x00\x00", 4) + "12";
  EXPECT_EQ(std::string(buf, size_t(n)), expected);

  IPCcompat::StartServer("wire", false);
  TIPCServer& s = *IPCcompat::IPCServer();
  EXPECT_EQ(s.ServerID, id); // the test pipe, now unread, was stale
  WriteRaw(s.PipeName(), expected);
  std::string a, b, c;
  ASSERT_TRUE(NextMessage(s, 2000, a, b, c));
  EXPECT_EQ(s.MsgType(), 3);
  EXPECT_EQ(a, "load");
  EXPECT_EQ(b, name);
  EXPECT_EQ(c, "12");
  // The first string uses 8 bytes, so one byte is left of the second count and Read3 runs out of
  // data.
  s.MsgData().SetSize(9); // shorter than its counts
  EXPECT_THROW(IPCcompat::Read3(s, a, b, c), EReadError);

  TIPCClient client(id);
  // Read3 unpacks strings from type 3 only; for type 7 it hands back three empty ones, although
  // the data holds x, y and z.
  client.SendMessage(7, IPCcompat::Pack3("x", "y", "z"));
  ASSERT_TRUE(NextMessage(s, 2000, a, b, c));
  EXPECT_EQ(s.MsgType(), 7);
  EXPECT_EQ(a + b + c, "");
}

TEST_F(IPCWire, ThreadedServerDeliversOnTheMainThread) {
  IPCcompat::StartServer("thr", true);
  TIPCServer& s = *IPCcompat::IPCServer();
  EXPECT_TRUE(IPCcompat::IPCIsThreaded());
  std::vector<std::string> got;
  bool onMain = false;
  // The handler refers to locals of this test, so the server has to be stopped before they go out
  // of scope.
  s.OnMessageQueued = [&](TIPCServer& server) {
    onMain = Sync::IsMainThread();
    // The record has to be taken from the queue before Read3 can decode it.
    server.ReadMessage();
    std::string a, b, c;
    IPCcompat::Read3(server, a, b, c);
    got.push_back(a + "|" + b + "|" + c);
  };
  IPCcompat::Send3(s.ServerID, "s", "me", "");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.empty() && std::chrono::steady_clock::now() < end) {
    // The handler runs from this call; without it the record would never reach the main thread.
    Sync::ProcessMainThreadQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got, std::vector<std::string>{"s|me|"});
  EXPECT_TRUE(onMain);
  // Stopping while the reader waits for the main thread to take a record.
  IPCcompat::Send3(s.ServerID, "late", "", "");
  // Gives the reader thread time to pick up the record; the queue is not pumped here, so the
  // handler cannot run. StopServer must then return and drop the record, which leaves the count at
  // 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  IPCcompat::StopServer();
  EXPECT_EQ(got.size(), 1u);
  EXPECT_FALSE(Exists(Dir + "thr_tester-1"));
}

// Records queued and not yet read belong to the server that took them: a
// server stopped and started again answers none of them.
TEST_F(IPCWire, StoppedServerForgetsItsQueuedRecords) {
  TIPCServer s;
  s.ServerID = "queue_tester-1";
  s.StartServer(false);
  IPCcompat::Send3(s.ServerID, "?", "me", "f");
  IPCcompat::Send3(s.ServerID, "?", "me", "g");
  ASSERT_TRUE(s.PeekMessage(2000, false));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The two records may arrive in separate reads, so peeking goes on until both are queued; false
  // keeps them there.
  while (s.QueuedCount() < 2 && std::chrono::steady_clock::now() < end)
    s.PeekMessage(10, false);
  ASSERT_EQ(s.QueuedCount(), 2u);
  s.StopServer();
  EXPECT_EQ(s.QueuedCount(), 0u);
  s.StartServer(false);
  EXPECT_FALSE(s.PeekMessage(50, true));
  s.StopServer();
}

using IPCOwnership = TIPCFixture;

TEST_F(IPCOwnership, PipeModeIs0600WhateverTheUmask) {
  // 0277 is the telling case: it would cut a requested 0600 down to 0400, whereas 022 takes
  // nothing from it.
  for (mode_t mask : {mode_t(000), mode_t(022), mode_t(0277)}) {
    const mode_t old = umask(mask);
    IPCcompat::StartServer("mask", false);
    // The umask holds for the whole process, so it is put back before anything else creates a
    // file.
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(IPCcompat::IPCServer()->PipeName().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << mask;
    IPCcompat::StopServer();
  }
}

namespace {
// An entry at base_tester-1 that must not count as a server of ours.
void CheckForeignEntry(const std::string& dir, const std::string& what, int readerFd) {
  SCOPED_TRACE(what);
  const std::string id = "own_tester-1";
  TIPCClient client(id);
  EXPECT_FALSE(client.ServerRunning());
  EXPECT_NO_THROW(IPCcompat::Send3(id, "load", "x", "1"));
  if (readerFd >= 0) {
    char c;
    // The descriptor is non-blocking and also open for writing, so an empty pipe gives -1; a stray
    // byte would give 1.
    EXPECT_EQ(read(readerFd, &c, 1), -1); // nothing was written to it
  }
  EXPECT_TRUE(Exists(dir + id));
  TSimpleServerIterator it;
  EXPECT_FALSE(it.FirstServer("own"));
  IPCcompat::StartServer("own", false);
  // Number 1 is passed over, neither reused nor deleted, and the server settles on 2.
  EXPECT_EQ(IPCcompat::IPCServer()->ServerID, "own_tester-2");
  IPCcompat::StopServer();
  EXPECT_TRUE(Exists(dir + id));
}
} // namespace

TEST_F(IPCOwnership, EntriesOfAnotherKindOrModeAreLeftAlone) {
  const std::string path = Dir + "own_tester-1";
  struct TCase {
    const char* what;
    mode_t mode; // 0: a regular file; 1: a symbolic link to a good pipe
    bool reader;
  };
  for (const TCase& k :
       {TCase{"regular file", 0, false}, TCase{"symbolic link", 1, true},
        TCase{"symbolic link, no reader", 1, false}, TCase{"group bits", 0660, true},
        TCase{"group bits, no reader", 0660, false}, TCase{"other bits", 0604, true},
        TCase{"other bits, no reader", 0604, false}}) {
    int fd = -1;
    if (k.mode == 0) {
      std::ofstream(path) << "x";
    } else if (k.mode == 1) {
      MakeFifo(Dir + "target", 0600);
      ASSERT_EQ(symlink((Dir + "target").c_str(), path.c_str()), 0);
      // The link leads to a pipe that is good in mode, owner and reader, so only its being a link
      // can rule it out.
      if (k.reader) fd = open((Dir + "target").c_str(), O_RDWR | O_NONBLOCK);
    } else {
      MakeFifo(path, k.mode);
      if (k.reader) fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
    }
    CheckForeignEntry(Dir, k.what, fd);
    if (fd >= 0) close(fd);
    unlink(path.c_str());
    // Only the link cases make a target; for the others this call fails without effect.
    unlink((Dir + "target").c_str());
  }
}

TEST_F(IPCOwnership, PipeOfAnotherUserIsLeftAlone) {
  // Only root may change the owner of a file, so other users skip this test.
  if (geteuid() != 0) GTEST_SKIP() << "giving a pipe away needs root";
  const std::string path = Dir + "own_tester-1";
  for (bool reader : {true, false}) {
    MakeFifo(path, 0600);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    int fd = reader ? open(path.c_str(), O_RDWR | O_NONBLOCK) : -1;
    CheckForeignEntry(Dir, reader ? "other owner" : "other owner, no reader", fd);
    if (fd >= 0) close(fd);
    unlink(path.c_str());
  }
  // A folder of another user is no place for our pipes either.
  const std::string sub = Dir + "foreign/";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  ASSERT_EQ(chown(sub.c_str(), 65534, 65534), 0);
  setenv("TMPDIR", sub.c_str(), 1);
  EXPECT_THROW(IPCcompat::StartServer("own", false), EInOutError);
  EXPECT_EQ(IPCcompat::IPCServer(), nullptr);
}

TEST_F(IPCOwnership, FolderThatOthersMayWriteNeedsTheStickyBit) {
  const std::string sub = Dir + "shared";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // Set by chmod because the umask would cut the mode given to mkdir, for example 0777 to 0755
  // under 022.
  ASSERT_EQ(chmod(sub.c_str(), 0777), 0);
  setenv("TMPDIR", sub.c_str(), 1);
  try {
    IPCcompat::StartServer("own", false);
    FAIL() << "started";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to create named pipe: " + sub + "/own_tester-1");
  }
  EXPECT_EQ(IPCcompat::IPCServer(), nullptr);
  // With the sticky bit, others may still create entries in the folder but cannot delete or rename
  // ours. That is enough for the same folder to be accepted.
  ASSERT_EQ(chmod(sub.c_str(), 01777), 0);
  IPCcompat::StartServer("own", false);
  EXPECT_EQ(IPCcompat::IPCServer()->PipeName(), sub + "/own_tester-1");
  IPCcompat::StopServer();
}

using IPCMalformed = TIPCFixture;

TEST_F(IPCMalformed, BadRecordsAreDroppedAnsweredAndTheNextOneIsDelivered) {
  IPCcompat::StartServer("srv", false);
  TIPCServer& s = *IPCcompat::IPCServer();
  // A second server plays the sender: its name goes into the records as the second string, which
  // is where error answers are sent.
  TIPCServer catcher;
  catcher.ServerID = "catch_tester-1";
  catcher.StartServer(false);
  const std::string me = catcher.ServerID;
  struct TCase {
    const char* what;
    std::string bytes;
    const char* reply; // start of the error text sent back, or null
  };
  // An answer needs a readable second string that names a server of this user in the same folder.
  // The two cases with a foreign reply id carry a third count of 99 with nothing behind it, so
  // they are as malformed as the answered ones and differ only in that name. The last case
  // declares 100 bytes and supplies 23.
  const TCase cases[] = {
      {"over the cap", Record(3, Str("?") + Str(me) + Str("x"), 0x20000), "Message too long"},
      {"third count past the data", Record(3, Str("?") + Str(me) + LE32(1000) + "abc"),
       "Malformed message"},
      {"second count past the data", Record(3, Str("?") + LE32(1000) + "abc"), nullptr},
      {"first count past the data", Record(3, LE32(0xFFFFFFFF) + "abc"), nullptr},
      {"reply id of another user", Record(3, Str("?") + Str("catch_other-1") + LE32(99)), nullptr},
      {"reply id in another folder", Record(3, Str("?") + Str("../catch_tester-1") + LE32(99)),
       nullptr},
      {"cut short", Record(3, Str("?") + Str(me), 100), "Incomplete message"},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    LogCapture log;
    WriteRaw(s.PipeName(), k.bytes);
    std::string a, b, c;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The log line tells when the record has been dealt with; until then no peek may report a
    // message.
    while (log.Count("dropped a message") == 0 && std::chrono::steady_clock::now() < end)
      EXPECT_FALSE(s.PeekMessage(20, false));
    EXPECT_EQ(log.Count("Server srv_tester-1 dropped a message: "), 1) << log.Text();
    // Where no answer is expected the wait is short, as it always runs to its end.
    const bool replied = NextMessage(catcher, k.reply ? 2000 : 100, a, b, c);
    EXPECT_EQ(replied, k.reply != nullptr);
    if (replied && k.reply) {
      EXPECT_EQ(a, "n");
      EXPECT_EQ(b, "srv_tester-1");
      // True only when the text begins with the expected words; what follows them is left open.
      EXPECT_EQ(c.rfind(k.reply, 0), 0u) << c;
    }
    // A good record right after the bad one shows that the server has found the start of the next
    // record again.
    WriteRaw(s.PipeName(), Record(3, IPCcompat::Pack3("load", "good", "1")));
    ASSERT_TRUE(NextMessage(s, 2000, a, b, c));
    EXPECT_EQ(a + b + c, "loadgood1");
  }
}

TEST_F(IPCMalformed, FuzzNeverCrashesOrStalls) {
  IPCcompat::StartServer("fuzz", false);
  TIPCServer& s = *IPCcompat::IPCServer();
  LogCapture log;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // A constant seed makes each run of a build send the same bytes, so a failure can be repeated.
    std::mt19937 rng(20261226);
    auto bytes = [&](size_t n) {
      std::string r(n, '\0');
      for (char& ch : r)
        ch = char(rng());
      return r;
    };
    // Opened in blocking mode, so a full pipe makes the writer wait for the main thread to drain
    // it, and no bytes are lost.
    int fd = open(s.PipeName().c_str(), O_WRONLY);
    for (int i = 0; i < 10000; ++i) {
      const std::string good =
          Record(3, IPCcompat::Pack3(bytes(rng() % 20), bytes(rng() % 20), bytes(rng() % 20)));
      std::string rec;
      switch (rng() % 6) {
      case 0:
        rec = good;
        break;
      case 1:
        rec = Record(int32_t(rng()), bytes(rng() % 40));
        break;
      case 2:
        // At least one byte is missing, so the server sees the next record's bytes where the rest
        // of this one should be.
        rec = good.substr(0, rng() % good.size());
        break;
      case 3:
        // Declares between 1 and 1000000 bytes more than the cap, with at most 39 really
        // following.
        rec = Record(3, bytes(rng() % 40), IPCcompat::MaxMessageData + 1 + rng() % 1000000);
        break;
      case 4:
        rec = Record(3, LE32(rng()) + bytes(rng() % 40) + LE32(rng()));
        break;
      default:
        rec = bytes(1 + rng() % 40);
        break;
      }
      size_t off = 0;
      // A write to a pipe may take only part of the bytes, so the rest is sent from where it
      // stopped.
      while (off < rec.size()) {
        ssize_t n = write(fd, rec.data() + off, rec.size() - off);
        if (n > 0) off += size_t(n);
      }
    }
    close(fd);
    done = true;
  });
  int delivered = 0;
  auto drain = [&] {
    s.PeekMessage(10, false);
    while (s.ReadMessage()) {
      std::string a, b, c;
      // Whatever reaches the queue must be decodable: records with bad counts have to be dropped
      // before that.
      EXPECT_NO_THROW(IPCcompat::Read3(s, a, b, c));
      ++delivered;
    }
  };
  // Draining goes on while the writer runs; joining it first could wait forever on a full pipe.
  while (!done)
    drain();
  writer.join();
  // Let an incomplete tail run out, then a good record must get through.
  for (int i = 0; i < 30; ++i)
    drain();
  WriteRaw(s.PipeName(), Record(3, IPCcompat::Pack3("final", "", "")));
  bool final = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!final && std::chrono::steady_clock::now() < end) {
    // Records left over from the random input may still come first, so messages are read until the
    // final one appears.
    if (s.PeekMessage(20, true)) {
      std::string a, b, c;
      IPCcompat::Read3(s, a, b, c);
      final = a == "final";
    }
  }
  EXPECT_TRUE(final);
  // Guards against a run in which everything was dropped and the decoding check never ran.
  EXPECT_GT(delivered, 0);
}
