// The one reader through which the program reads text: a buffered byte
// stream, a text stream on top of it that walks lines and splits them into
// items with typed conversions and positioned error messages, and a variant
// whose items run on over line ends. The same object also writes text.
//
// Reading loops read the items of the current line and then call NextLine,
// which returns true at the end of the file.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utils/RunTime.h"
#include "utils/Streams.h"

class TextChannel;

namespace TextStrm {
// Memory for a stream's buffer. A whole file's worth is taken on huge pages
// where the system has them: faulting in its small pages one by one, while
// the file was read into them, cost five times the reading itself.
void* AllocateBuffer(size_t bytes);
void FreeBuffer(void* p, size_t bytes) noexcept;
} // namespace TextStrm

// An allocator whose resize leaves the new bytes as they come: a stream's
// buffer is filled before it is read, and zeroing a whole file's worth first
// cost as much as reading it.
template <class T> struct TUninitialisedAllocator : std::allocator<T> {
  TUninitialisedAllocator() noexcept = default;
  template <class U> TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}
  template <class U> struct rebind { using other = TUninitialisedAllocator<U>; };
  T* allocate(size_t n) { return static_cast<T*>(TextStrm::AllocateBuffer(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { TextStrm::FreeBuffer(p, n * sizeof(T)); }
  template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
  template <class U, class... A> void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

// A stream that reads ahead through a buffer, or holds the whole content in
// memory (memory mode, no underlying stream).
class TBufferedStream : public TStream {
public:
  explicit TBufferedStream(TStream* stream);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  void SetBufferSize(int64_t n);
  void LoadFromStream(TStream& s);
  // The bytes up to, not including, the next CR or LF; the line end is not consumed.
  std::string RestOfLineBytes();

protected:
  // One byte through the buffer; false at the end of the data.
  bool ReadByte(uint8_t& c) {
    if (m_bufPos < m_bufCount) {
      c = m_buffer[size_t(m_bufPos++)];
      return true;
    }
    return ReadByteSlow(c);
  }
  void AttachStream(TStream* stream);
  // Steps back over the byte ReadByte has just delivered.
  void UnreadByte();

  std::vector<uint8_t, TUninitialisedAllocator<uint8_t>> m_buffer;
  int64_t m_bufPos = 0;
  int64_t m_bufCount = 0;
  int64_t m_bufferSize = 0;
  TStream* m_stream = nullptr; // not owned; null in memory mode
  // m_stream when it is a memory stream, which is read byte by byte.
  TCustomMemoryStream* m_memoryStream = nullptr;
  int CharSize = 1;

private:
  bool ReadByteSlow(uint8_t& c);
  bool Refill();
};

enum class TPendingChar { pNone, pCharSaved, pNewline, pEOF, pRecord };
enum class TItemSeparator { isTab, isComma };

// Separators as a bit set: bit 0 tab, bit 1 comma.
struct TItemSeparators {
  uint32_t Bits = 0;
  TItemSeparators() = default;
  TItemSeparators(std::initializer_list<TItemSeparator> l) {
    for (auto s : l)
      Bits |= 1u << unsigned(s);
  }
  bool Has(TItemSeparator s) const { return (Bits >> unsigned(s)) & 1u; }
};

class TTextStream : public TBufferedStream {
public:
  // Items longer than this raise "Token too long".
  static constexpr int MaxTokenLength = 256;

  explicit TTextStream(TStream* stream);
  // The Boolean is accepted for callers that pass one and has no effect.
  TTextStream(TStream* stream, bool) : TTextStream(stream) {}
  TTextStream(const std::string& fileName, bool loadWhole);
  TTextStream(); // over a new, empty in-memory stream, to write and read back
  explicit TTextStream(TextChannel& openTextFile);
  static std::unique_ptr<TTextStream> CreateFromClipboard(uint32_t format);
  ~TTextStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // Scanning.
  char GetCh() {
    if (Pending == TPendingChar::pEOF) return 0;
    if (Pending == TPendingChar::pCharSaved) {
      Pending = TPendingChar::pNone;
      ++Column;
      return Ch;
    }
    uint8_t c;
    if (!ReadByte(c) || (c == 0 && NulIsEOF)) {
      Pending = TPendingChar::pEOF;
      return 0;
    }
    ++Column;
    return char(c);
  }
  static bool IsEOLChar(char c) { return c == '\r' || c == '\n'; }

  bool GetFreeItem();
  bool NextLine(); // true at end of file
  // Passes over the rest of the record and of the line it ends on; true at
  // end of file. PassedText then holds the trimmed text that followed the
  // record's terminator on that line (a comment written after the "/").
  bool NextRecord();
  bool AtEndOfLine() const {
    return Pending == TPendingChar::pNewline || Pending == TPendingChar::pEOF ||
           Pending == TPendingChar::pRecord;
  }
  bool AtEndOfFile() const { return Pending == TPendingChar::pEOF; }
  char ItemTerminator() const;
  void SkipItems(int n);
  std::string RestOfLine();
  std::string RestOfFile();
  int ReadIntegers(std::initializer_list<int32_t*> refs);
  int ReadDoubles(std::initializer_list<double*> refs);
  [[noreturn]] void BadToken(const std::string& msg);

  // Token conversions.
  bool IsRealToken(double& x) const;
  bool IsRealTokenOrBlank(double& x) const;
  double RealToken();
  bool IsIntegerToken(int32_t& n) const;
  int32_t IntegerToken();
  int64_t Int64Token();
  bool IsCardinalToken(uint32_t& n) const;
  uint32_t CardinalToken();
  bool BooleanToken();

  // Next-item readers.
  int32_t NextInteger(int32_t def = 0);
  int64_t NextInt64(int64_t def = 0);
  double NextDouble(double def = 0);
  std::string NextString(const std::string& def = {});
  bool NextIntegerVar(int32_t& n);
  bool NextInt64Var(int64_t& n);
  bool NextDoubleVar(double& x);
  bool NextStringVar(std::string& s);

  // Writing; each returns the stream so that calls chain.
  TTextStream& PutChar(char c);
  TTextStream& PutString(std::string_view s);
  TTextStream& PutPChar(const char* p);
  TTextStream& PutInteger(int64_t n);
  TTextStream& PutFloat(double x);
  template <class... A> TTextStream& Format(std::string_view fmt, const A&... a) {
    return PutString(::Format(fmt, a...));
  }
  TTextStream& Space() { return PutChar(' '); }
  TTextStream& Tab() { return PutChar('\t'); }
  TTextStream& NewLine() { return PutChar('\n'); }

  // State.
  int32_t Column = 0;
  TPendingChar Pending = TPendingChar::pNone;
  int32_t Line = 1;
  std::string Token;
  std::string PassedText; // see NextRecord

  // Configuration (set after construction).
  TItemSeparators Separators{TItemSeparator::isTab};
  std::bitset<256> Terminators;
  std::string FileName;
  char Ch = 0;
  bool ItemEnded = false;
  bool NulIsEOF = true;
  bool ItemsSpanLines = false;
  bool LineIsRecord = true;
  bool UseTerminators = false;
  bool AllowMissing = false;
  bool BlanksInItems = false;
  bool QuotesLiteral = false;

protected:
  std::unique_ptr<TStream> OwnedStream;

private:
  void InitDefaults();
  void Add();
  // Gives the character in Ch back: the next GetCh delivers it again.
  void PushBack() {
    Pending = TPendingChar::pCharSaved;
    --Column;
  }
  std::string TokenText() { return Token; }
  template <class T, class Conv> int ReadItems(std::initializer_list<T*> refs, Conv conv);
  template <class T, class Conv> bool NextVar(T& v, Conv conv, const char* missing);
  void AddRun(bool commaSep, char quote);
  // GetFreeItem's common case done in place in the buffer; false, with
  // nothing changed, wherever GetFreeItem itself must decide.
  bool FastItem();
  // NextDouble's scan in place of an item that is a plain decimal: where it
  // starts, the general layouts of it, and the stream left past it.
  const uint8_t* NumberStart(int32_t& adjust) const;
  [[gnu::noinline]] double NumberAt(const uint8_t* text, int32_t adjust, double def);
  [[gnu::noinline]] double TakeNumber(const uint8_t* text, const uint8_t* q, int32_t adjust,
                                      uint8_t k, double x);
  void NumberText(const uint8_t* text, size_t length);
  void NumberTaken(const uint8_t* q, int32_t adjust, uint8_t k);
  bool FastRealToken(double& x) const;
  // NextDouble past its fast path, kept apart so that the fast path stays small.
  [[gnu::noinline]] double NextDoubleItem(double def);
  // The byte classes FastItem scans with, for the separators and
  // terminators they were made for.
  enum TFastClass : uint8_t { fcItem, fcBlank, fcSeparator, fcLineEnd, fcOther };
  struct TFastClasses {
    uint32_t key = ~0u; // none made yet
    std::bitset<256> terminators;
    bool usable = false;
    // The key when the classes are usable and the characters of a number
    // are all item characters, else none.
    uint32_t numberKey = ~0u;
    uint8_t cls[256] = {};
  };
  // The classes for the present separators and terminators, made again only
  // when those have changed.
  const TFastClasses& FastClasses() {
    const uint32_t key = uint32_t(Separators.Has(TItemSeparator::isTab)) |
                         uint32_t(Separators.Has(TItemSeparator::isComma)) << 1 |
                         uint32_t(UseTerminators) << 2;
    if (key == m_fast.key && (!UseTerminators || m_fast.terminators == Terminators)) return m_fast;
    return MakeFastClasses(key);
  }
  const TFastClasses& MakeFastClasses(uint32_t key);
  // The state an item ended by a byte of class k leaves: a blank or a
  // separator given back, or a line end pending, which counts one column;
  // false for any other byte.
  static bool EndOfItem(uint8_t k, TPendingChar& pending, int32_t& columns);
  TFastClasses m_fast;
};

// Items separated by blanks, tabs, commas or line ends; '/', ';' or '#' ends
// the record; missing items are no error.
class TFreeFormatStream : public TTextStream {
public:
  explicit TFreeFormatStream(TStream* stream);
  TFreeFormatStream(const std::string& fileName, bool loadWhole);

private:
  void SetFreeFormat();
};

namespace NextTok {
// The first blank-delimited word of s; s keeps the text from the next word on.
std::string NextToken(std::string& s);
} // namespace NextTok
