// Binds a text channel to something other than a file: a stream, a string
// list (the lines of a window), or another channel (a worker's log forwards
// whole lines into its creator's log, so lines of several workers never mix).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "utils/Streams.h"
#include "utils/TextFile.h"

// Hands one line, written to a string-list channel, to the list.
class TStringsWriter {
public:
  explicit TStringsWriter(TStrings& s) : Strings(&s), ThreadID(std::this_thread::get_id()) {}
  void DoStringWrite() { Strings->Add(Line); }
  std::string Line;
  TStrings* Strings;
  std::thread::id ThreadID; // the thread that opened the channel
};

namespace TextAssign {

// Receives each complete output line with its line end; pair is true when
// the line end has two characters.
using TLineWriter = std::function<int(TextChannel&, const char*, int, bool)>;

enum class TBindingKind { None, Stream, Strings, Forward };

// Binding state kept in the channel's user data.
struct TBinding {
  TBindingKind Kind = TBindingKind::None;
  std::string Buffer; // private enlargeable output buffer, or the current input line
  int32_t Scanned = 0;
  TLineWriter LineWriter;
  TStream* Stream = nullptr;
  TStrings* Strings = nullptr;
  std::unique_ptr<TStringsWriter> Writer; // string list open for output
  TextChannel* Target = nullptr;          // forwarding
};

// The binding of a channel, or null.
TBinding* BindingOf(TextChannel& t);

void ResetTextFile(TextChannel& t);
void AssignStream(TextChannel& t, TStream& stream, bool read = false);
void AssignStrings(TextChannel& t, TStrings& strings);
void AssignTextFile(TextChannel& t, TextChannel& target);

} // namespace TextAssign
