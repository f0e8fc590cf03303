/*
 * Gives a text channel handlers that move its text to or from a stream, a string list or another
 * channel. The Assign functions reset the channel and hang a shared TBinding on UserData; the open
 * handlers then choose the in/out, flush and close handlers from Mode. Output to lists and other
 * channels passes through one line splitter, which calls the binding's LineWriter, while streams
 * take the buffer as it is. Stream, list and target are held as plain pointers, so they must
 * outlive their use by the channel.
 */
#include "utils/TextAssign.h"

#include <cstring>
#include <mutex>

#include "utils/Sync.h"

namespace TextAssign {

namespace {

// Serialises forwarded lines: each reaches the target channel in one piece.
std::mutex TextFileFlushFuncLock;

TBinding& NewBinding(TextChannel& t, TBindingKind kind) {
  auto b = std::make_shared<TBinding>();
  b->Kind = kind;
  t.UserData = b;
  return *b;
}

// Only for channels that have a binding: BindingOf gives null otherwise, and this dereferences it.
TBinding& B(TextChannel& t) {
  return *BindingOf(t);
}

// Line assembly of the string-list and forwarding bindings: every complete
// line goes to the line writer whole, however long it is.
int AnsiTextFileWriteFunc(TextChannel& t) {
  TBinding& b = B(t);
  int result = 0;
  // Characters before Scanned were searched by an earlier call and hold no line end, so a long
  // line built up from many writes is not searched from its start each time.
  int pos = std::min(b.Scanned, t.BufPos);
  if (pos < 0) pos = 0;
  int lineStart = 0;
  bool stoppedAtEnd = false;
  while (pos < t.BufPos) {
    const char c = t.BufPtr[pos];
    if (c != '\r' && c != '\n') {
      ++pos;
      continue;
    }
    // With a CR LF line end, "abc" and CR in the buffer wait here: rest is 4 and Scanned 3. When
    // LF arrives the search resumes at the CR, finds the pair and passes on all 5 characters with
    // pair true. Taking the CR at once would make the LF a second, empty line.
    if (pos == t.BufPos - 1 && t.LineEnd.size() > 1) {
      stoppedAtEnd = true; // may be the first half of a pair
      break;
    }
    int endLen = 1;
    if (pos + 1 < t.BufPos) {
      const char d = t.BufPtr[pos + 1];
      if ((d == '\r' || d == '\n') && d != c) endLen = 2;
    }
    result = b.LineWriter(t, t.BufPtr + lineStart, pos + endLen - lineStart, endLen == 2);
    pos += endLen;
    lineStart = pos;
  }
  const int rest = t.BufPos - lineStart;
  if (lineStart > 0 && rest > 0) std::memmove(t.BufPtr, t.BufPtr + lineStart, size_t(rest));
  t.BufPos = rest;
  b.Scanned = rest - (stoppedAtEnd ? 1 : 0);
  // A line that fills the buffer without ending needs more room, or Write would fail with error
  // 101. The first time, the text moves from the channel's 256 characters to the binding's Buffer
  // of 512; after that Buffer grows by 256. BufPtr is fetched again because resize may move the
  // text.
  if (t.BufPos >= t.BufSize) {
    if (t.BufPtr != b.Buffer.data() || b.Buffer.empty()) {
      b.Buffer.assign(t.BufPtr, size_t(t.BufPos));
      b.Buffer.resize(size_t(t.BufSize) + 256);
    } else {
      b.Buffer.resize(b.Buffer.size() + 256);
    }
    t.BufPtr = b.Buffer.data();
    t.BufSize = int(b.Buffer.size());
  }
  return result;
}

// Delivers an unfinished line and gives the channel its own buffer back.
void FinishOutput(TextChannel& t) {
  // The line writer sees only complete lines, so a last line without an end is given one here.
  // Write still accepts it because Mode becomes fmClosed only after this.
  if (t.BufPos > 0) {
    t.Write(t.LineEnd);
    t.InOutFunc(t);
  }
  TBinding& b = B(t);
  b.Buffer.clear();
  b.Buffer.shrink_to_fit();
  b.Scanned = 0;
  t.BufPtr = t.Buffer;
  t.BufSize = int(sizeof t.Buffer);
  t.BufPos = t.BufEnd = 0;
}

int TextFileCloseFunc(TextChannel& t) {
  if (t.Mode != TextChannel::TMode::fmInput) {
    FinishOutput(t);
  } else {
    B(t).Buffer.clear();
    t.BufPtr = t.Buffer;
    t.BufSize = int(sizeof t.Buffer);
    t.BufPos = t.BufEnd = 0;
  }
  t.Mode = TextChannel::TMode::fmClosed;
  return 0;
}

int TextFileWrite(TextChannel& t, const char* chars, int length, bool) {
  if (length <= 0) return 0;
  std::lock_guard<std::mutex> l(TextFileFlushFuncLock);
  return B(t).Target->WriteThrough(chars, length);
}

int StringsWrite(TextChannel& t, const char* chars, int length, bool pair) {
  TStringsWriter& w = *B(t).Writer;
  // The list stores lines without their ends: 5 characters ending in CR LF leave 3.
  const int n = std::max(0, length - (pair ? 2 : 1));
  if (std::this_thread::get_id() != w.ThreadID) throw Exception("Multiple use of StringsWrite");
  w.Line.assign(chars, size_t(n));
  // The list belongs to the main thread (a window's lines); another thread
  // waits there until the main thread has added the line.
  Sync::Synchronize([&w] { w.DoStringWrite(); });
  return 0;
}

int StringsWriteCloseFunc(TextChannel& t) {
  FinishOutput(t);
  TBinding& b = B(t);
  if (b.Writer) {
    // Strings must be valid after the Writer is gone, as the next open builds a new Writer from
    // it.
    b.Strings = b.Writer->Strings;
    b.Writer.reset();
  }
  t.Mode = TextChannel::TMode::fmClosed;
  return 0;
}

int StringsReadFunc(TextChannel& t) {
  TBinding& b = B(t);
  t.BufPos = t.BufEnd = 0;
  // Here Scanned is the index of the next list line, not a buffer offset as for output. Returning
  // with BufEnd at 0 tells the channel that the text has ended.
  if (b.Scanned >= b.Strings->Count()) return 0;
  b.Buffer = b.Strings->Get(b.Scanned++) + t.LineEnd;
  t.BufPtr = b.Buffer.data();
  t.BufSize = int(b.Buffer.size());
  t.BufEnd = t.BufSize;
  return 0;
}

int StringsOpenFunc(TextChannel& t) {
  TBinding& b = B(t);
  if (t.Mode == TextChannel::TMode::fmInput) {
    t.InOutFunc = &StringsReadFunc;
    t.FlushFunc = &TextChannel::NoAction;
    t.CloseFunc = &TextFileCloseFunc;
    b.Scanned = 0;
    return 0;
  }
  // Rewrite and append both add to the list; it is never cleared.
  t.Mode = TextChannel::TMode::fmOutput;
  t.InOutFunc = &AnsiTextFileWriteFunc;
  t.FlushFunc = &AnsiTextFileWriteFunc;
  t.CloseFunc = &StringsWriteCloseFunc;
  b.LineWriter = &StringsWrite;
  b.Scanned = 0;
  // Made at opening rather than at assignment, so the thread that opens the channel is the one
  // StringsWrite accepts.
  b.Writer = std::make_unique<TStringsWriter>(*b.Strings);
  return 0;
}

int StreamRead(TextChannel& t) {
  t.BufPtr = t.Buffer;
  t.BufSize = int(sizeof t.Buffer);
  t.BufEnd = int(B(t).Stream->Read(t.BufPtr, t.BufSize));
  t.BufPos = 0;
  return 0;
}

int StreamWrite(TextChannel& t) {
  if (t.BufPos > 0) {
    int64_t n = B(t).Stream->Write(t.BufPtr, t.BufPos);
    t.BufPos -= int(n);
    if (t.BufPos > 0) return 101;
  }
  return 0;
}

int StreamOpenFunc(TextChannel& t) {
  TBinding& b = B(t);
  if (t.Mode == TextChannel::TMode::fmInput) {
    t.InOutFunc = &StreamRead;
    t.FlushFunc = &TextChannel::NoAction;
  } else {
    // Rewrite arrives as fmOutput and starts at position 0; Append arrives as fmInOut and goes on
    // from the stream's current position.
    if (t.Mode == TextChannel::TMode::fmOutput) b.Stream->SetPosition(0);
    t.Mode = TextChannel::TMode::fmOutput;
    t.InOutFunc = &StreamWrite;
    t.FlushFunc = &StreamWrite;
    t.LinesMayWait = true;
  }
  // Close has already handed over the pending output through InOutFunc, and the stream itself is
  // left open for its owner.
  t.CloseFunc = &TextChannel::NoAction;
  return 0;
}

} // namespace

TBinding* BindingOf(TextChannel& t) {
  auto* p = std::any_cast<std::shared_ptr<TBinding>>(&t.UserData);
  return p ? p->get() : nullptr;
}

void ResetTextFile(TextChannel& t) {
  t.ResetChannel();
}

void AssignStream(TextChannel& t, TStream& stream, bool) {
  // The reset drops the old binding and any buffered text without calling the close handler, so an
  // open channel has to be closed before it is bound again.
  ResetTextFile(t);
  NewBinding(t, TBindingKind::Stream).Stream = &stream;
  t.Name = "Stream";
  t.OpenFunc = &StreamOpenFunc;
}

void AssignStrings(TextChannel& t, TStrings& strings) {
  ResetTextFile(t);
  NewBinding(t, TBindingKind::Strings).Strings = &strings;
  t.Name = "TStrings";
  t.OpenFunc = &StringsOpenFunc;
}

void AssignTextFile(TextChannel& t, TextChannel& target) {
  ResetTextFile(t);
  TBinding* tb = BindingOf(target);
  if (tb && tb->Kind == TBindingKind::Strings) {
    // The new channel is bound to the list itself, not to the target channel, so each has its own
    // line assembly. It stays closed until it is opened, unlike the forwarding case below, which
    // takes over the target's mode at once.
    TStrings* list = target.Mode == TextChannel::TMode::fmOutput && tb->Writer ? tb->Writer->Strings
                                                                               : tb->Strings;
    AssignStrings(t, *list);
    return;
  }
  TBinding& b = NewBinding(t, TBindingKind::Forward);
  t.Mode = target.Mode;
  t.Name = target.Name;
  // The splitter decides by the length of LineEnd whether to wait for a second character, so it
  // has to match the target's.
  t.LineEnd = target.LineEnd;
  b.LineWriter = &TextFileWrite;
  b.Target = &target;
  if (t.Mode != TextChannel::TMode::fmInput) {
    t.InOutFunc = &AnsiTextFileWriteFunc;
    t.FlushFunc = &AnsiTextFileWriteFunc;
    t.CloseFunc = &TextFileCloseFunc;
  }
}

} // namespace TextAssign
