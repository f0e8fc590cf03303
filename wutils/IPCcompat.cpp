/*
 * Carries typed, length-prefixed records between processes of one user through named pipes in the
 * temporary folder. A client checks and opens a server's pipe and writes a 9-byte header and the
 * data; the server collects bytes in m_buffer, Parse cuts them into events, and Deliver queues the
 * good records and logs the bad ones. Unthreaded servers do all this inside PeekMessage, while
 * threaded ones read in ReaderMain and pass Deliver to the main thread, so m_queue needs no lock.
 * The functions in IPCcompat keep the process's server in g_server and pack three strings into one
 * message.
 */
#include "wutils/IPCcompat.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/Sync.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

std::unique_ptr<TIPCServer> g_server;
bool g_threaded = false;
bool g_pipeSignalIgnored = false;

// Steady clock, so that deadlines and the quiet time of incomplete records do not shift when the
// system time is set.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A FIFO carries no peer credentials: a pipe that only this user can open is
// what stands in for checking the peer, on the server's side and the client's.
bool OwnPipe(const struct stat& st) {
  // A single group or other bit fails the test: mode 0600 passes, 0640 does not.
  return S_ISFIFO(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The folder may hold pipes of several users: others must not be able to
// remove or replace ours, so a folder they may write to needs the sticky bit.
bool SafeFolder(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Folders of root count too, which admits a /tmp of mode 1777; with 0777 it fails the next test
  // for lack of the sticky bit.
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
  return true;
}

// Least significant byte first on every machine: 2C 01 00 00 gives 300. Going through unsigned
// char keeps bytes from 80 hex up from being sign-extended.
uint32_t GetLE32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void PutLE32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s.push_back(char((v >> (8 * i)) & 0xFF));
}

// Reads one counted string from data at pos; false when the count runs past
// the end.
bool TakeString(const char* data, size_t size, size_t& pos, std::string& out) {
  // pos must not exceed size, as the differences are unsigned; this test also keeps size - pos - 4
  // from wrapping. With 7 bytes left a count of 3 fits and 4 fails. On failure pos and out stay as
  // they were.
  if (size - pos < 4) return false;
  uint32_t n = GetLE32(data + pos);
  if (n > size - pos - 4) return false;
  out.assign(data + pos + 4, n);
  pos += 4 + n;
  return true;
}

void IgnoreBrokenPipe() {
  if (g_pipeSignalIgnored) return;
  g_pipeSignalIgnored = true;
  // Holds for the whole process. A write to a pipe whose reader has gone then returns EPIPE, which
  // SendMessage raises as an exception, where the signal would end the program.
  std::signal(SIGPIPE, SIG_IGN);
}

[[noreturn]] void PipeFailure(const std::string& path) {
  throw EInOutError(Format("Failed to create named pipe: %s", path));
}

// Frees the process's server when the program ends, which removes its pipe.
struct TServerFinaliser {
  // g_finaliser is declared after g_server and so destroyed before it, while the pointer is still
  // valid.
  ~TServerFinaliser() {
    try {
      IPCcompat::StopServer();
    } catch (...) {
    }
  }
} g_finaliser;

} // namespace

// ---------------------------------------------------------------------------
// Server

TIPCServer::~TIPCServer() {
  try {
    StopServer();
  } catch (...) {
  }
}

void TIPCServer::StartServer(bool threaded) {
  if (Active()) StopServer();
  const std::string dir = IPCcompat::TempFolder();
  const std::string path = dir + ServerID;
  if (ServerID.empty() || ServerID.find('/') != std::string::npos || !SafeFolder(dir))
    PipeFailure(path);
  // An existing entry is no error yet: it is opened below and must then pass OwnPipe. created lets
  // fail remove only a pipe made by this call.
  const bool created = mkfifo(path.c_str(), 0600) == 0;
  if (!created && errno != EEXIST) PipeFailure(path);
  auto fail = [&](int fd) {
    if (fd >= 0) close(fd);
    if (created) unlink(path.c_str());
    PipeFailure(path);
  };
  // The mode is set explicitly: the file-creation mask must neither widen
  // nor narrow it.
  if (created && chmod(path.c_str(), 0600) != 0) fail(-1);
  // Without blocking, read on an empty pipe fails with EAGAIN, which ends the loops in
  // ReadAvailable and Discard. O_NOFOLLOW refuses a symbolic link under the name.
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail(-1);
  struct stat st;
  // Tested on the open descriptor, so the answer concerns the very pipe that will be read,
  // whatever happens to its name.
  if (fstat(fd, &st) != 0 || !OwnPipe(st)) fail(fd);
  m_fd = fd;
  m_dev = st.st_dev;
  m_ino = st.st_ino;
  m_path = path;
  m_buffer.clear();
  m_stopping = false;
  m_readerDone = false;
  IgnoreBrokenPipe();
  if (threaded) {
    // The wake pipe lets StopServer end the reader's poll, which may otherwise wait without limit.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      StopServer();
      PipeFailure(path);
    }
    m_thread = std::thread([this] { ReaderMain(); });
  }
}

void TIPCServer::StopServer() {
  if (m_thread.joinable()) {
    // Set before the byte is written, so that a reader woken by it finds the flag. The thread has
    // to end before the descriptors it polls are closed below.
    m_stopping = true;
    char c = 'x';
    [[maybe_unused]] ssize_t w = write(m_wake[1], &c, 1);
    // The reader may be waiting for the main thread to take its records.
    while (!m_readerDone.load()) {
      Sync::ProcessMainThreadQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_thread.join();
  }
  for (int& w : m_wake) {
    if (w >= 0) close(w);
    w = -1;
  }
  if (m_fd >= 0) {
    // Only the pipe this server opened is removed, never what took its name.
    struct stat st;
    // m_fd is still open here, so the inode number cannot have passed to another file; closing
    // first would lose that certainty.
    if (lstat(m_path.c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino)
      unlink(m_path.c_str());
    close(m_fd);
    m_fd = -1;
  }
  // Records taken off the pipe but not yet read belong to a server that is
  // gone: nobody may answer them later.
  m_queue.clear();
  m_buffer.clear();
  m_stopping = false;
  m_readerDone = false;
}

void TIPCServer::MessageQueued() {
  if (OnMessageQueued) OnMessageQueued(*this);
}

// With an empty queue the previous message stays current in MsgType and MsgData.
bool TIPCServer::ReadMessage() {
  if (m_queue.empty()) return false;
  TIPCMessage m = std::move(m_queue.front());
  m_queue.pop_front();
  m_msgType = m.Type;
  m_msgData.Clear();
  if (!m.Data.empty()) m_msgData.WriteBuffer(m.Data.data(), int64_t(m.Data.size()));
  m_msgData.SetPosition(0);
  return true;
}

// Parsing after each chunk keeps the unparsed rest below 9 + 65536 bytes, since Parse leaves at
// most one unfinished record of permitted length.
void TIPCServer::ReadAvailable(std::vector<TReadEvent>& events) {
  char chunk[16384];
  // Bounded, so that a flood cannot keep one call reading for ever.
  for (int pass = 0; pass < 64; ++pass) {
    ssize_t n = read(m_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    m_buffer.append(chunk, size_t(n));
    m_lastDataMs = NowMs();
    Parse(events);
  }
}

// A record is one byte that is skipped here, four of type, four of length and the data, so 5 bytes
// of data make 14. An unfinished record stays in m_buffer from its first byte and is looked at
// again when more arrives.
void TIPCServer::Parse(std::vector<TReadEvent>& events) {
  size_t pos = 0;
  while (m_buffer.size() - pos >= 9) {
    const char* h = m_buffer.data() + pos;
    const int32_t type = int32_t(GetLE32(h + 1));
    const uint32_t len = GetLE32(h + 5);
    if (len > IPCcompat::MaxMessageData) {
      TReadEvent e;
      e.Bad = true;
      e.Error = Format("Message too long: %u bytes", len);
      const size_t avail = m_buffer.size() - pos - 9;
      size_t p = 0;
      // Has to precede the clear below, as h points into m_buffer. The strings may be cut short,
      // so only the bytes at hand are searched.
      e.HaveAB = TakeString(h + 9, avail, p, e.A) && TakeString(h + 9, avail, p, e.B);
      events.push_back(std::move(e));
      // The framing is lost: whatever is in the pipe now belongs to it.
      m_buffer.clear();
      Discard();
      return;
    }
    if (m_buffer.size() - pos - 9 < len) break;
    TReadEvent e;
    e.Msg.Type = type;
    e.Msg.Data.assign(h + 9, len);
    if (type == IPCcompat::mtString3) {
      size_t p = 0;
      std::string c;
      const char* d = e.Msg.Data.data();
      const bool a = TakeString(d, len, p, e.A);
      const bool b = a && TakeString(d, len, p, e.B);
      // The record is good once all three strings can be read; bytes after the third are accepted.
      // HaveAB follows b, so the sender can be told even if only the third string is cut.
      if (!(b && TakeString(d, len, p, c))) {
        e.Bad = true;
        e.HaveAB = b;
        e.Error = "Malformed message: a string runs past the end of the data";
      }
    }
    events.push_back(std::move(e));
    pos += 9 + len;
  }
  m_buffer.erase(0, pos);
}

void TIPCServer::CheckIncomplete(std::vector<TReadEvent>& events) {
  // The time counts from the last arrival, not from the record's start, so a slow sender that
  // keeps writing is not cut off.
  if (m_buffer.empty() || NowMs() - m_lastDataMs < IPCcompat::IncompleteRecordMs) return;
  TReadEvent e;
  e.Bad = true;
  e.Error = Format("Incomplete message of %d bytes", int64_t(m_buffer.size()));
  if (m_buffer.size() >= 9) {
    size_t p = 0;
    // Limited by what arrived and by what the header announced: 20 announced with 12 there gives
    // 12.
    const size_t avail = std::min<size_t>(m_buffer.size() - 9, GetLE32(m_buffer.data() + 5));
    e.HaveAB = TakeString(m_buffer.data() + 9, avail, p, e.A) &&
               TakeString(m_buffer.data() + 9, avail, p, e.B);
  }
  events.push_back(std::move(e));
  m_buffer.clear();
  Discard();
}

void TIPCServer::Discard() {
  char chunk[16384];
  // A writer still busy with a huge record could keep this going; what is
  // left is dropped as garbage by the next passes.
  for (int pass = 0; pass < 64; ++pass) {
    ssize_t n = read(m_fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  m_lastDataMs = NowMs();
}

void TIPCServer::ReportBad(const TReadEvent& e) {
  Worker::Log().WriteLn(Format("Server %s dropped a message: %s", ServerID, e.Error));
  // B is taken as the sender's server id, to which the notice goes. The tests keep the server from
  // writing to itself or to an id that is not of this user's form.
  if (e.HaveAB && e.B != ServerID && IPCcompat::IsUserServerID(e.B)) {
    try {
      IPCcompat::Send3(e.B, "n", ServerID, e.Error);
    } catch (const std::exception&) {
      // The sender went away: nobody to tell.
    }
  }
}

// Each event has its own try, so a handler that throws does not cost the events after it. The
// record is queued before the handler runs, which can therefore take it with ReadMessage.
void TIPCServer::Deliver(std::vector<TReadEvent>& events) {
  for (TReadEvent& e : events) {
    try {
      if (e.Bad) {
        ReportBad(e);
        continue;
      }
      m_queue.push_back(std::move(e.Msg));
      MessageQueued();
    } catch (const std::exception& x) {
      Worker::ConsiderException(Worker::Log(), x);
    } catch (...) {
      Worker::ConsiderException(Worker::Log(), Exception("Unknown exception"));
    }
  }
  events.clear();
}

// Shortens a wait so that CheckIncomplete gets its turn in time: 30 ms after the last byte, -1
// becomes 70 and 20 stays 20. With an empty buffer -1 waits until something arrives.
int TIPCServer::PollWait(int timeoutMs) const {
  if (m_buffer.empty()) return timeoutMs;
  int left = int(std::max<int64_t>(0, m_lastDataMs + IPCcompat::IncompleteRecordMs - NowMs()));
  return timeoutMs < 0 ? left : std::min(timeoutMs, left);
}

bool TIPCServer::PeekMessage(int timeoutMs, bool readMessage) {
  if (!Active()) return false;
  if (Threaded()) {
    // timeoutMs plays no part for a threaded server: this runs the Deliver calls that the reader
    // has handed over.
    Sync::ProcessMainThreadQueue();
  } else {
    std::vector<TReadEvent> events;
    const int64_t deadline = NowMs() + std::max(0, timeoutMs);
    for (;;) {
      ReadAvailable(events);
      CheckIncomplete(events);
      const int64_t left = deadline - NowMs();
      // Tested after a first read, so a timeout of 0 still takes what is there. A bad record ends
      // the wait too, and the result can then be false before the time is up.
      if (!events.empty() || !m_queue.empty() || left <= 0) break;
      pollfd p{m_fd, POLLIN, 0};
      poll(&p, 1, PollWait(int(left)));
    }
    Deliver(events);
  }
  if (m_queue.empty()) return false;
  if (readMessage) ReadMessage();
  return true;
}

void TIPCServer::ReaderMain() {
  std::vector<TReadEvent> events;
  while (!m_stopping.load()) {
    pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    poll(p, 2, PollWait(-1));
    if (m_stopping.load()) break;
    ReadAvailable(events);
    CheckIncomplete(events);
    if (events.empty()) continue;
    try {
      // events is captured by reference, so this call must not return before the lambda is done
      // with it. When StopServer runs the lambda, m_stopping makes it drop the events instead of
      // calling handlers.
      Sync::Synchronize([this, &events] {
        if (!m_stopping.load()) Deliver(events);
      });
    } catch (...) {
      // Deliver catches what handlers raise; nothing may end the reader.
    }
    events.clear();
  }
  // Comes last: on seeing it StopServer leaves its loop over the main thread's queue and joins.
  m_readerDone = true;
}

// ---------------------------------------------------------------------------
// Client

TIPCClient::~TIPCClient() {
  Disconnect();
}

int TIPCClient::OpenChecked(bool& stale) const {
  stale = false;
  if (ServerID.empty() || ServerID.find('/') != std::string::npos) return -1;
  const std::string path = IPCcompat::TempFolder() + ServerID;
  struct stat st;
  // Checked by name first, so that an entry of another kind is not opened; fstat repeats the test
  // because the name may change hands in between.
  if (lstat(path.c_str(), &st) != 0 || !OwnPipe(st)) return -1;
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    stale = errno == ENXIO; // a pipe nobody reads
    return -1;
  }
  struct stat fst;
  if (fstat(fd, &fst) != 0 || !OwnPipe(fst)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool TIPCClient::TryConnect() {
  if (Active()) return true;
  bool stale;
  m_fd = OpenChecked(stale);
  if (m_fd >= 0) return true;
  // Set on ENXIO alone; after other failures the entry is left in place.
  if (stale) {
    // Deleted only while it still is this user's pipe.
    const std::string path = IPCcompat::TempFolder() + ServerID;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid())
      unlink(path.c_str());
  }
  return false;
}

bool TIPCClient::ServerRunning() {
  // An open connection counts as running without another look at the pipe.
  if (Active()) return true;
  if (!TryConnect()) return false;
  Disconnect();
  return true;
}

void TIPCClient::Connect() {
  if (!TryConnect()) throw Exception(Format("Server with ID %s is not active.", ServerID));
}

void TIPCClient::Disconnect() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

void TIPCClient::SendMessage(int32_t type, const std::string& data) {
  if (!Active()) Connect();
  IgnoreBrokenPipe();
  std::string rec;
  rec.reserve(9 + data.size());
  rec.push_back(char(1));
  PutLE32(rec, uint32_t(type));
  PutLE32(rec, uint32_t(data.size()));
  rec += data;
  size_t off = 0;
  // One limit for the whole record, consulted when the pipe is full.
  const int64_t deadline = NowMs() + 2000;
  while (off < rec.size()) {
    // A write that does not block may take just part of a long record; off marks where the next
    // one goes on.
    ssize_t n = write(m_fd, rec.data() + off, rec.size() - off);
    if (n > 0) {
      off += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A full pipe: its reader is busy. Wait a little, never for ever.
      const int64_t left = deadline - NowMs();
      if (left > 0) {
        pollfd p{m_fd, POLLOUT, 0};
        poll(&p, 1, int(left));
        continue;
      }
      throw EInOutError(Format("Server with ID %s does not take messages.", ServerID));
    }
    throw EInOutError(
        Format("Failed to send a message to server %s: %s", ServerID, std::strerror(errno)));
  }
}

// ---------------------------------------------------------------------------
// Walking the servers of a base

bool TSimpleServerIterator::FirstServer(const std::string& base) {
  Close();
  Dir = IPCcompat::TempFolder();
  Prefix = base + "_" + IPCcompat::UserName() + "-";
  // All names are gathered before one is tried, since trying a stale one deletes its pipe. They
  // sort as text: -1, -10, -2.
  if (DIR* d = opendir(Dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.compare(0, Prefix.size(), Prefix) == 0) SearchRec.push_back(n);
    }
    closedir(d);
  }
  std::sort(SearchRec.begin(), SearchRec.end());
  std::reverse(SearchRec.begin(), SearchRec.end()); // taken from the back
  while (!SearchRec.empty()) {
    Name = SearchRec.back();
    SearchRec.pop_back();
    if (CheckServer()) return true;
  }
  Close();
  return false;
}

bool TSimpleServerIterator::NextServer() {
  // Ends the connection handed out by the previous step, so callers must be done with it before
  // moving on.
  if (Client) Client->Disconnect();
  while (!SearchRec.empty()) {
    Name = SearchRec.back();
    SearchRec.pop_back();
    if (CheckServer()) return true;
  }
  return false;
}

bool TSimpleServerIterator::CheckServer() {
  struct stat st;
  if (lstat((Dir + Name).c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  if (TIPCServer* own = IPCcompat::IPCServer(); own && own->ServerID == Name) return false;
  if (!Client) Client = std::make_unique<TIPCClient>();
  // Has to come before TryConnect, which returns true at once while a connection to the previous
  // server is open.
  Client->Disconnect();
  Client->ServerID = Name;
  return Client->TryConnect();
}

void TSimpleServerIterator::Close() {
  Client.reset();
  SearchRec.clear();
  Name.clear();
}

// ---------------------------------------------------------------------------

namespace IPCcompat {

TIPCServer* IPCServer() {
  return g_server.get();
}
bool IPCIsThreaded() {
  return g_threaded;
}

std::string TempFolder() {
  std::string t;
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      t = v;
      break;
    }
  }
  if (t.empty()) t = "/tmp/";
  // Callers append the pipe name directly, so /var/x must become /var/x/.
  if (t.back() != '/') t += '/';
  return t;
}

std::string UserName() {
  const char* u = std::getenv("USER");
  return u ? u : "";
}

bool IsUserServerID(const std::string& id) {
  if (id.find('/') != std::string::npos || id.find('\0') != std::string::npos) return false;
  // The last dash counts, as base and user may hold dashes themselves. For user u1, "app_u1-12"
  // has it at 6, digits after it and "_u1" at 3, so it passes; "app_u1-07" fails on the leading
  // zero and "_u1-1" for want of a base.
  const size_t dash = id.rfind('-');
  if (dash == std::string::npos || dash + 1 >= id.size() || id[dash + 1] == '0') return false;
  for (size_t i = dash + 1; i < id.size(); ++i)
    if (id[i] < '0' || id[i] > '9') return false;
  const std::string user = "_" + UserName();
  return dash > user.size() && id.compare(dash - user.size(), user.size(), user) == 0;
}

void StartServer(const std::string& base, bool threaded, TIPCServerClass serverClass) {
  // The old server goes first, which removes its pipe and frees its number for the search.
  if (g_server) g_server.reset();
  IgnoreBrokenPipe();
  const std::string b = base + "_" + UserName();
  const std::string dir = TempFolder();
  std::string id;
  // Entries that are not this user's pipes are skipped, never taken over.
  for (int n = 1; n <= 100000 && id.empty(); ++n) {
    std::string candidate = b + "-" + IntToStr(n);
    const std::string path = dir + candidate;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) id = candidate;
      continue;
    }
    TIPCClient probe(candidate);
    // Deletes a stale pipe as a side effect, which the second lstat then notices: with -1 running
    // and -2 stale, the id ends in -2.
    if (probe.ServerRunning()) continue;
    if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) id = candidate; // was stale
  }
  if (id.empty()) PipeFailure(dir + b + "-");
  std::unique_ptr<TIPCServer> s = serverClass ? serverClass() : std::make_unique<TIPCServer>();
  s->Global = true;
  s->ServerID = id;
  s->StartServer(threaded);
  // Handed over only after a successful start; if that throws, s frees the object and g_server
  // stays null.
  g_server = std::move(s);
  g_threaded = threaded;
}

void StopServer() {
  g_server.reset();
  g_threaded = false;
}

// Each string follows its four-byte length, so "n", "ab" and "" take 5 + 6 + 4 = 15 bytes.
std::string Pack3(const std::string& a, const std::string& b, const std::string& c) {
  std::string d;
  d.reserve(12 + a.size() + b.size() + c.size());
  for (const std::string* s : {&a, &b, &c}) {
    PutLE32(d, uint32_t(s->size()));
    d += *s;
  }
  return d;
}

void Send3(const std::string& id, const std::string& a, const std::string& b,
           const std::string& c) {
  TIPCClient client(id);
  // A server that is not running is passed over silently, but a failure after connecting still
  // raises from SendMessage.
  if (!client.TryConnect()) return;
  Send3(client, a, b, c);
}

void Send3(TIPCClient& client, const std::string& a, const std::string& b, const std::string& c) {
  client.SendMessage(mtString3, Pack3(a, b, c));
}

void Read3(TIPCServer& server, std::string& a, std::string& b, std::string& c) {
  a.clear();
  b.clear();
  c.clear();
  if (server.MsgType() != mtString3) return;
  TMemoryStream& s = server.MsgData();
  // Rewinding lets the same message be read more than once.
  s.SetPosition(0);
  for (std::string* out : {&a, &b, &c}) {
    unsigned char n[4];
    s.ReadBuffer(n, 4);
    const uint32_t count = GetLE32(reinterpret_cast<const char*>(n));
    // Tested before resize, so that a wrong count cannot ask for up to 4 GB.
    if (count > uint64_t(s.Size() - s.Position())) throw EReadError("Stream read error");
    out->resize(count);
    if (count) s.ReadBuffer(out->data(), count);
  }
}

} // namespace IPCcompat
