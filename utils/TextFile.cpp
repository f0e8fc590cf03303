/*
 * Buffers text between callers and a set of replaceable handlers. Write fills the buffer and calls
 * InOutFunc when it is full, WriteLn also calls FlushFunc after each line unless a batch is open,
 * and reading refills the same buffer through InOutFunc. Handlers work directly on BufPtr, BufPos,
 * BufEnd and BufSize and may put a buffer of their own in place. Output operations hold a
 * recursive lock, since they call one another and handlers may write to the channel again.
 */
#include "utils/TextFile.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

TextChannel::TextChannel() {
  ResetChannel();
}

TextChannel::~TextChannel() {
  try {
    if (Mode != TMode::fmClosed) Close();
  } catch (...) {
  }
}

void TextChannel::ResetChannel() {
  Handle = -1;
  Mode = TMode::fmClosed;
  OpenFunc = InOutFunc = FlushFunc = CloseFunc = &TextChannel::NoAction;
  // BufPtr leaves the batch buffer before that is freed below. Nothing is flushed here: text still
  // pending is dropped.
  BufPtr = Buffer;
  BufSize = int(sizeof Buffer);
  BufPos = BufEnd = 0;
  LineEnd.assign(1, '\n');
  UserData.reset();
  LinesMayWait = false;
  m_batched = false;
  m_batch.clear();
  m_batch.shrink_to_fit();
}

void TextChannel::Check(int code) {
  if (code != 0)
    throw EInOutError(Format("I/O error %d%s%s", code, Name.empty() ? "" : " on ", Name));
}

void TextChannel::Rewrite() {
  if (Mode != TMode::fmClosed) Close();
  Mode = TMode::fmOutput;
  BufPos = BufEnd = 0;
  Check(OpenFunc ? OpenFunc(*this) : 0);
}

void TextChannel::Append() {
  if (Mode != TMode::fmClosed) Close();
  Mode = TMode::fmInOut;
  BufPos = BufEnd = 0;
  Check(OpenFunc ? OpenFunc(*this) : 0);
  // The open handler needed fmInOut to tell Append from Rewrite. If it left the mode alone, it
  // becomes fmOutput, the only one Write accepts.
  if (Mode == TMode::fmInOut) Mode = TMode::fmOutput;
}

void TextChannel::Reset() {
  if (Mode != TMode::fmClosed) Close();
  Mode = TMode::fmInput;
  BufPos = BufEnd = 0;
  Check(OpenFunc ? OpenFunc(*this) : 0);
}

void TextChannel::Close() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (Mode == TMode::fmClosed) return;
  int code = 0;
  // CloseFunc runs even if this returns an error code, and the mode is closed before Check throws,
  // so a second Close does nothing. The first error is the one reported.
  if (Mode == TMode::fmOutput && InOutFunc) code = InOutFunc(*this);
  int code2 = CloseFunc ? CloseFunc(*this) : 0;
  Mode = TMode::fmClosed;
  Check(code != 0 ? code : code2);
}

TextChannel& TextChannel::Write(std::string_view s) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (Mode != TMode::fmOutput)
    throw EInOutError(Format("I/O error 105%s%s", Name.empty() ? "" : " on ", Name));
  size_t i = 0;
  while (i < s.size()) {
    int room = BufSize - BufPos;
    // The handler must make room, by emptying the buffer or by enlarging it. Writing 300
    // characters to an empty buffer of 256 copies 256, hands them over and then copies the other
    // 44.
    if (room <= 0) {
      Check(InOutFunc ? InOutFunc(*this) : 0);
      room = BufSize - BufPos;
      if (room <= 0) throw EInOutError("I/O error 101");
      continue;
    }
    size_t n = std::min(size_t(room), s.size() - i);
    std::memcpy(BufPtr + BufPos, s.data() + i, n);
    BufPos += int(n);
    i += n;
  }
  return *this;
}

TextChannel& TextChannel::WriteLn(std::string_view s) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  Write(s);
  Write(LineEnd);
  if (FlushFunc && !m_batched) Check(FlushFunc(*this));
  return *this;
}

void TextChannel::Flush() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (Mode != TMode::fmOutput) return;
  if (InOutFunc) Check(InOutFunc(*this));
  if (FlushFunc) Check(FlushFunc(*this));
}

int TextChannel::WriteThrough(const char* chars, int length) {
  if (length <= 0) return 0;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!InOutFunc) return 0;
  char* savedPtr = BufPtr;
  const int savedPos = BufPos, savedSize = BufSize;
  // The destructor puts the owner's buffer back even when the handler throws; the owner's pending
  // text stays untouched and goes out later than this text.
  struct TRestore {
    TextChannel& t;
    char* ptr;
    int pos, size;
    ~TRestore() {
      t.BufPtr = ptr;
      t.BufPos = pos;
      t.BufSize = size;
    }
  } restore{*this, savedPtr, savedPos, savedSize};
  BufPtr = const_cast<char*>(chars);
  BufPos = length;
  BufSize = std::max(savedSize, length);
  return InOutFunc(*this);
}

// The batch buffer takes the place of the channel's own 256 characters, so
// that Write hands it over only when it is full; what was pending moves with
// it.
bool TextChannel::BeginBatch() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // A BufPtr other than Buffer means that a handler has its own buffer in place, which a batch
  // must not replace.
  if (m_batched || !LinesMayWait || Mode != TMode::fmOutput || BufPtr != Buffer) return false;
  constexpr size_t batchBytes = size_t(1) << 16;
  m_batch.resize(batchBytes);
  std::memcpy(m_batch.data(), BufPtr, size_t(BufPos));
  BufPtr = m_batch.data();
  BufSize = int(batchBytes);
  m_batched = true;
  return true;
}

void TextChannel::EndBatch() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_batched) return;
  // Cleared first, so that the batch counts as over even if a handler throws below.
  m_batched = false;
  // The channel may have been closed (its text handed over) or reset
  // meanwhile; then the batch buffer is no longer in use.
  if (BufPtr != m_batch.data()) {
    m_batch = std::string();
    return;
  }
  int code = 0;
  if (Mode == TMode::fmOutput) {
    if (InOutFunc) code = InOutFunc(*this);
    if (code == 0 && FlushFunc) code = FlushFunc(*this);
  }
  // What a failed write left is lost with the error that reports it.
  const int keep = code == 0 ? std::min(BufPos, int(sizeof Buffer)) : 0;
  std::memcpy(Buffer, BufPtr, size_t(keep));
  BufPtr = Buffer;
  BufSize = int(sizeof Buffer);
  BufPos = keep;
  m_batch = std::string();
  // Raised last, when the channel is back on its own buffer and can be used again.
  Check(code);
}

TBatchedLines::~TBatchedLines() {
  try {
    Finish();
  } catch (...) {
  }
}

void TBatchedLines::Finish() {
  if (!m_active) return;
  // Cleared before EndBatch, so that after an error from Finish the destructor does not end the
  // batch a second time.
  m_active = false;
  m_channel->EndBatch();
}

bool TextChannel::FillBuffer() {
  if (BufPos < BufEnd) return true;
  // A handler reports the end of the text by leaving the buffer empty.
  BufPos = BufEnd = 0;
  if (InOutFunc) Check(InOutFunc(*this));
  return BufPos < BufEnd;
}

bool TextChannel::Eof() {
  if (Mode != TMode::fmInput) return true;
  return !FillBuffer();
}

bool TextChannel::ReadLn(std::string& line) {
  if (Mode != TMode::fmInput)
    throw EInOutError(Format("I/O error 104%s%s", Name.empty() ? "" : " on ", Name));
  line.clear();
  if (!FillBuffer()) return false;
  for (;;) {
    // Text that ends without a line end still gives its last line: "a", LF, "b" reads as "a", then
    // "b", and only the third call returns false.
    if (!FillBuffer()) return true;
    char c = BufPtr[BufPos++];
    if (c == '\n') return true;
    if (c == '\r') {
      // The LF of a CR LF pair may be in the next buffer load, so the buffer is refilled before
      // looking for it.
      if (FillBuffer() && BufPtr[BufPos] == '\n') ++BufPos;
      return true;
    }
    line += c;
  }
}

namespace TextFile {

void AssignStdOut(TextChannel& t, bool toStdErr) {
  if (t.IsOpen()) t.Close();
  t.ResetChannel();
  t.Handle = toStdErr ? 2 : 1;
  t.Name = toStdErr ? "StdErr" : "StdOut";
  auto out = [](TextChannel& c) -> int {
    int done = 0;
    // write may take only part of the text, so the loop goes on with the rest.
    while (done < c.BufPos) {
      ssize_t r = ::write(c.Handle, c.BufPtr + done, size_t(c.BufPos - done));
      if (r < 0) return 101;
      done += int(r);
    }
    c.BufPos = 0;
    return 0;
  };
  // InOutFunc serves a full buffer and FlushFunc the end of each line. CloseFunc stays the no-op,
  // so closing the channel leaves the process's descriptor open.
  t.InOutFunc = out;
  t.FlushFunc = out;
  t.LinesMayWait = true;
  t.Rewrite();
}

} // namespace TextFile
