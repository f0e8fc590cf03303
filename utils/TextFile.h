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

  static int NoAction(TextChannel&) { return 0; }

private:
  std::recursive_mutex m_lock; // output operations of the owner and WriteThrough
  void Check(int code);
  bool FillBuffer();
};

namespace TextFile {
// Binds a channel to the process's standard output (or standard error),
// line by line. The channel is opened for output.
void AssignStdOut(TextChannel& t, bool toStdErr = false);
} // namespace TextFile
