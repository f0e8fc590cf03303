// The text channel: a buffered text output/input with replaceable handlers
// (open, in/out, flush, close), through which logs, listings and exported
// tables are written. Bindings to streams, string lists and other channels
// live in TextAssign; this is the channel itself.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "utils/RunTime.h"

class TextChannel {
public:
  enum class TMode { fmClosed, fmInput, fmOutput, fmInOut };
  // Handlers return 0 for success, otherwise an I/O error code that the
  // channel operation turns into EInOutError.
  using THandler = std::function<int(TextChannel&)>;

  TextChannel();
  ~TextChannel();
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;

  // Output.
  TextChannel& Write(std::string_view s);
  TextChannel& WriteLn(std::string_view s = {});
  TextChannel& operator<<(std::string_view s) { return Write(s); }
  void Flush(); // hands buffered characters to the in/out handler, then the flush handler
  // Hands characters straight to the in/out handler, past what this channel
  // has buffered, under the channel's lock: other threads forward whole lines
  // into a channel that its owner may be writing at the same time.
  int WriteThrough(const char* chars, int length);

  // Opening and closing.
  void Rewrite(); // output from the start
  void Append();  // output at the end (the open handler sees fmInOut)
  void Reset();   // input
  void Close();
  bool IsOpen() const { return Mode != TMode::fmClosed; }

  // Input: reads the next line without its line end (LF, CR or CR LF);
  // false at the end of the text.
  bool ReadLn(std::string& line);
  bool Eof();

  // Clears the channel: mode closed, no-op handlers, internal buffer, LF line end.
  void ResetChannel();

  // State the handlers work on.
  int Handle = -1;
  TMode Mode = TMode::fmClosed;
  char* BufPtr = nullptr;
  int BufSize = 0;
  int BufPos = 0;
  int BufEnd = 0;
  THandler OpenFunc, InOutFunc, FlushFunc, CloseFunc;
  std::any UserData;
  std::string Name;
  std::string LineEnd = "\n";
  char Buffer[256];
  // The handlers write whatever is buffered to a file or stream and may be
  // called with many lines at once: set by the file, stream and standard
  // output bindings, cleared by ResetChannel. Only such a channel holds its
  // lines back in a TBatchedLines scope; the others deliver line by line.
  bool LinesMayWait = false;

  static int NoAction(TextChannel&) { return 0; }

private:
  friend class TBatchedLines;
  std::recursive_mutex m_lock; // output operations of the owner and WriteThrough
  std::string m_batch;         // the buffer of a batch, while one is open
  bool m_batched = false;
  void Check(int code);
  bool FillBuffer();
  bool BeginBatch();
  void EndBatch();
};

// A listing of many lines (a line list, a level listing) written through a
// channel that is bound to a file or the standard output: while the scope
// lasts the channel keeps its lines in a large buffer and hands them over
// when it is full, not one write per line. The text and its order are the
// same as line by line; channels that take their text line by line (string
// lists, forwarding) are not changed. Nested scopes leave the outer one in
// charge. Finish hands the rest over and raises an I/O error; the destructor
// does the same but drops the error (it runs while an exception unwinds).
class TBatchedLines {
public:
  explicit TBatchedLines(TextChannel& t) : m_channel(&t), m_active(t.BeginBatch()) {}
  ~TBatchedLines();
  TBatchedLines(const TBatchedLines&) = delete;
  TBatchedLines& operator=(const TBatchedLines&) = delete;
  void Finish();
  bool Active() const { return m_active; }

private:
  TextChannel* m_channel;
  bool m_active;
};

namespace TextFile {
// Binds a channel to the process's standard output (or standard error),
// line by line. The channel is opened for output.
void AssignStdOut(TextChannel& t, bool toStdErr = false);
} // namespace TextFile
