// The channel between running copies of the program and the companion
// editor: one named pipe per server, named base + "_" + user + "-" + n in
// the temporary folder, carrying records of a type and a length-prefixed
// body. The names, the folder and the bytes are fixed because the other ends
// are separate programs; only pipes of this user with no group or other
// access are ever used, deleted or counted as running.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "utils/Streams.h"

namespace IPCcompat {
// Every copy of this program.
inline constexpr const char* OrvanteBase = "xwbojkx-Z999P578-280F-5WNM-TVWM-J6W0V037589P";
// The companion editor.
inline constexpr const char* EditorBase = "quillet-09E8B0A1-37BC-4532-B95C-642DC8EEDAD6";
// The message type of three-string requests and replies.
inline constexpr int32_t mtString3 = 3;
// Largest data length a server accepts: far more than a full path needs, and
// it bounds what a peer can make us allocate.
inline constexpr uint32_t MaxMessageData = 64 * 1024;
// A record that stays incomplete this long after the pipe went quiet is
// dropped, so that a sender that dies in mid-record cannot stall the server.
inline constexpr int IncompleteRecordMs = 100;
} // namespace IPCcompat

struct TIPCMessage {
  int32_t Type = 0;
  std::string Data;
};

// One server: the pipe of its id, opened for reading and writing so that
// writers may come and go without an end of file.
class TIPCServer {
public:
  TIPCServer() = default;
  virtual ~TIPCServer();
  TIPCServer(const TIPCServer&) = delete;
  TIPCServer& operator=(const TIPCServer&) = delete;

  std::string ServerID;
  // The pipe name carries no process number (always so here).
  bool Global = true;
  // Called on the main thread for every record queued.
  std::function<void(TIPCServer&)> OnMessageQueued;

  // Creates (or takes over) the pipe and opens it; with threaded a reader
  // thread reads records and hands them to the main thread through its
  // queue. Raises "Failed to create named pipe: %s" when the folder or the
  // pipe is not safe to use.
  void StartServer(bool threaded);
  // Closes the pipe and removes it. Main thread; never from inside its own
  // OnMessageQueued.
  void StopServer();
  bool Active() const { return m_fd >= 0; }
  bool Threaded() const { return m_thread.joinable(); }
  // The descriptor an event loop may watch (unthreaded servers).
  int Handle() const { return m_fd; }
  const std::string& PipeName() const { return m_path; }

  // Unthreaded: waits up to timeoutMs for data, reads what arrived and queues
  // the complete records (OnMessageQueued for each); true when the queue
  // holds a message afterwards. With readMessage the first is taken at once.
  bool PeekMessage(int timeoutMs, bool readMessage);
  // Takes the first queued record as the current message; false when none.
  bool ReadMessage();
  int32_t MsgType() const { return m_msgType; }
  // The current message's data.
  TMemoryStream& MsgData() { return m_msgData; }
  size_t QueuedCount() const { return m_queue.size(); }

protected:
  virtual void MessageQueued();

private:
  // What the reading side found: a good record, or a malformed one with the
  // reason and, when they could be read, its first two strings.
  struct TReadEvent {
    bool Bad = false;
    TIPCMessage Msg;
    std::string Error;
    bool HaveAB = false;
    std::string A, B;
  };
  void ReadAvailable(std::vector<TReadEvent>& events);
  void Parse(std::vector<TReadEvent>& events);
  void CheckIncomplete(std::vector<TReadEvent>& events);
  void Discard();
  void Deliver(std::vector<TReadEvent>& events);
  void ReportBad(const TReadEvent& e);
  void ReaderMain();
  int PollWait(int timeoutMs) const;

  int m_fd = -1;
  int m_wake[2] = {-1, -1};
  dev_t m_dev = 0;
  ino_t m_ino = 0;
  std::string m_path;
  std::string m_buffer;     // bytes read and not yet parsed
  int64_t m_lastDataMs = 0; // when bytes last arrived (incomplete records)
  std::deque<TIPCMessage> m_queue;
  int32_t m_msgType = 0;
  TMemoryStream m_msgData;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_readerDone{false};
};

using TIPCServerClass = std::unique_ptr<TIPCServer> (*)();

// The sending side: a server counts as running when its pipe is a FIFO of
// this user without group or other access and somebody reads it.
class TIPCClient {
public:
  TIPCClient() = default;
  explicit TIPCClient(std::string id) : ServerID(std::move(id)) {}
  ~TIPCClient();
  TIPCClient(const TIPCClient&) = delete;
  TIPCClient& operator=(const TIPCClient&) = delete;

  std::string ServerID;
  // A pipe of this user that nobody reads is deleted as stale; entries of
  // another kind or owner are left alone and never count as running.
  bool ServerRunning();
  // Connects when the server runs (a stale pipe is deleted); false otherwise.
  bool TryConnect();
  // Raises "Server with ID %s is not active." when it is not running.
  void Connect();
  void Disconnect();
  bool Active() const { return m_fd >= 0; }
  // Writes one record in one call; transport errors raise EInOutError.
  void SendMessage(int32_t type, const std::string& data);

private:
  int OpenChecked(bool& stale) const;
  int m_fd = -1;
};

// Walks the running servers of a base; the connected client of the current
// one is in Client.
struct TSimpleServerIterator {
  std::string Prefix;
  std::vector<std::string> SearchRec; // the names still to look at
  std::string Name;                   // the current entry
  std::string Dir;
  std::unique_ptr<TIPCClient> Client;

  bool FirstServer(const std::string& base);
  bool NextServer();
  bool CheckServer();
  void Close();
};

namespace IPCcompat {
// This process's server, or null.
TIPCServer* IPCServer();
bool IPCIsThreaded();
// The folder of the pipes: TEMP, TMP or TMPDIR (the first not empty) or
// "/tmp/", ending in "/".
std::string TempFolder();
// The environment variable "USER" (empty when unset).
std::string UserName();
// True when id has the form of a server id of this user (some base, "_",
// the user, "-" and a positive number) and names no other folder.
bool IsUserServerID(const std::string& id);

void StartServer(const std::string& base, bool threaded, TIPCServerClass serverClass = nullptr);
void StopServer();

// Sends A, B, C to the server with this id when it runs; nothing otherwise.
void Send3(const std::string& id, const std::string& a, const std::string& b, const std::string& c);
void Send3(TIPCClient& client, const std::string& a, const std::string& b, const std::string& c);
// The three strings of the server's current message; empty unless it has
// type 3. Data shorter than its counts raises the stream's read error.
void Read3(TIPCServer& server, std::string& a, std::string& b, std::string& c);
// The data of a type-3 message.
std::string Pack3(const std::string& a, const std::string& b, const std::string& c);
} // namespace IPCcompat
