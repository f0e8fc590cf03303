#include "utils/TextStrm.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "utils/CharType.h"
#include "utils/Huge.h"
#include "utils/MathSup.h"
#include "utils/PropHelp.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace {
constexpr int64_t kReadAheadSize = 60000;
constexpr int64_t kRestOfFileBlock = 10000;
constexpr size_t kHugePage = size_t(2) << 20;
} // namespace

// ---------------------------------------------------------------------------
// Buffer memory

void* TextStrm::AllocateBuffer(size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = ::operator new(rounded, std::align_val_t(kHugePage));
#ifdef MADV_HUGEPAGE
  (void)madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void TextStrm::FreeBuffer(void* p, size_t bytes) noexcept {
  if (bytes < kHugePage)
    ::operator delete(p);
  else
    ::operator delete(p, std::align_val_t(kHugePage));
}

// ---------------------------------------------------------------------------
// TBufferedStream

TBufferedStream::TBufferedStream(TStream* stream) {
  AttachStream(stream);
}

void TBufferedStream::AttachStream(TStream* stream) {
  m_stream = stream;
  m_bufPos = 0;
  m_bufCount = 0;
  // A memory stream is read without a read-ahead, so that its own position
  // stays the text stream's: a reader that takes a header through the text
  // stream goes on reading the raw stream where the header ended.
  m_memoryStream = dynamic_cast<TCustomMemoryStream*>(stream);
  SetBufferSize(stream && !m_memoryStream ? kReadAheadSize : 0);
}

void TBufferedStream::SetBufferSize(int64_t n) {
  m_bufferSize = n;
  m_buffer.resize(size_t(n));
}

void TBufferedStream::LoadFromStream(TStream& s) {
  int64_t n = s.Size() - s.Position();
  if (n < 0) n = 0;
  SetBufferSize(n);
  m_bufCount = n > 0 ? s.Read(m_buffer.data(), n) : 0;
  m_bufPos = 0;
}

bool TBufferedStream::Refill() {
  if (!m_stream || m_bufferSize == 0) return false;
  m_bufCount = m_stream->Read(m_buffer.data(), m_bufferSize);
  m_bufPos = 0;
  return m_bufCount > 0;
}

void TBufferedStream::UnreadByte() {
  if (m_stream && m_bufferSize == 0)
    m_stream->Seek(-1, TSeekOrigin::soCurrent);
  else if (m_bufPos > 0)
    --m_bufPos;
}

bool TBufferedStream::ReadByteSlow(uint8_t& c) {
  if (m_stream && m_bufferSize == 0)
    return m_memoryStream && m_stream == m_memoryStream ? m_memoryStream->ReadByte(c)
                                                        : m_stream->Read(&c, 1) == 1;
  if (!Refill()) return false;
  c = m_buffer[size_t(m_bufPos++)];
  return true;
}

int64_t TBufferedStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (m_stream && m_bufferSize == 0) return m_stream->Read(buffer, count);
  char* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (m_bufPos >= m_bufCount && !Refill()) break;
    int64_t n = std::min(count - done, m_bufCount - m_bufPos);
    std::memcpy(out + done, m_buffer.data() + m_bufPos, size_t(n));
    m_bufPos += n;
    done += n;
  }
  return done;
}

int64_t TBufferedStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!m_stream) {
    int64_t p = origin == TSeekOrigin::soBeginning ? offset
                : origin == TSeekOrigin::soCurrent ? m_bufPos + offset
                                                   : m_bufCount + offset;
    // never past the content: the next read must not touch a byte beyond it
    m_bufPos = std::clamp<int64_t>(p, 0, m_bufCount);
    return m_bufPos;
  }
  int64_t unread = m_bufCount - m_bufPos;
  if (unread < 0) unread = 0;
  if (origin == TSeekOrigin::soCurrent && m_bufferSize > 0 && m_bufPos + offset >= 0 &&
      m_bufPos + offset < m_bufCount) {
    m_bufPos += offset;
    return m_stream->Position() - (m_bufCount - m_bufPos);
  }
  int64_t r;
  if (origin == TSeekOrigin::soCurrent)
    r = m_stream->Seek(m_stream->Position() - unread + offset, TSeekOrigin::soBeginning);
  else
    r = m_stream->Seek(offset, origin);
  m_bufPos = m_bufCount = 0;
  return r;
}

int64_t TBufferedStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (m_stream) {
    if (m_bufCount > 0) Seek(0, TSeekOrigin::soCurrent); // hand back read-ahead first
    if (m_bufCount > 0 || m_bufPos > 0) {
      int64_t logical = m_stream->Position() - (m_bufCount - m_bufPos);
      m_stream->Seek(logical, TSeekOrigin::soBeginning);
      m_bufPos = m_bufCount = 0;
    }
    return m_stream->Write(buffer, count);
  }
  int64_t end = CheckedAdd64(m_bufPos, count);
  if (end >= m_bufferSize) SetBufferSize((std::max(m_bufferSize / 4 * 5, end) | 0xFFFF) + 1);
  std::memcpy(m_buffer.data() + m_bufPos, buffer, size_t(count));
  m_bufPos = m_bufCount = end;
  return count;
}

std::string TBufferedStream::RestOfLineBytes() {
  std::string r;
  if (m_memoryStream && m_stream == m_memoryStream) {
    // The bytes in place, and the stream's position set past them, as
    // reading them one by one and giving back the line end would leave it.
    const int64_t size = m_memoryStream->Size();
    const int64_t at = m_memoryStream->Position();
    if (at < 0 || at >= size) return r;
    const auto* const base = static_cast<const uint8_t*>(m_memoryStream->Memory());
    const uint8_t* const p = base + at;
    const uint8_t* const e = base + size;
    const uint8_t* q = p;
    while (q < e && *q != '\r' && *q != '\n')
      ++q;
    r.assign(reinterpret_cast<const char*>(p), size_t(q - p));
    m_memoryStream->Seek(q - base, TSeekOrigin::soBeginning);
    return r;
  }
  for (;;) {
    if (m_stream && m_bufferSize == 0) {
      uint8_t c;
      if (!ReadByteSlow(c)) return r;
      if (c == '\r' || c == '\n') {
        m_stream->Seek(-1, TSeekOrigin::soCurrent);
        return r;
      }
      r += char(c);
      continue;
    }
    if (m_bufPos >= m_bufCount && !Refill()) return r;
    const uint8_t* p = m_buffer.data() + m_bufPos;
    const uint8_t* e = m_buffer.data() + m_bufCount;
    const uint8_t* q = p;
    while (q < e && *q != '\r' && *q != '\n')
      ++q;
    r.append(reinterpret_cast<const char*>(p), size_t(q - p));
    m_bufPos += q - p;
    if (q < e) return r;
  }
}

// ---------------------------------------------------------------------------
// TTextStream: construction

TTextStream::TTextStream(TStream* stream) : TBufferedStream(stream) {
  InitDefaults();
}

TTextStream::TTextStream(const std::string& fileName, bool loadWhole) : TBufferedStream(nullptr) {
  InitDefaults();
  FileName = fileName;
  OwnedStream = std::make_unique<TFileStream>(fileName, fmOpenRead | UCompat::DefaultShareMode);
  AttachStream(OwnedStream.get());
  if (loadWhole) {
    m_stream = nullptr;
    try {
      LoadFromStream(*OwnedStream);
    } catch (...) {
      OwnedStream.reset();
      throw;
    }
    OwnedStream.reset();
  }
}

TTextStream::TTextStream() : TBufferedStream(nullptr) {
  InitDefaults();
  OwnedStream = std::make_unique<THugeMemoryStream>();
  AttachStream(OwnedStream.get());
}

TTextStream::TTextStream(TextChannel& openTextFile) : TTextStream() {
  std::string line;
  while (openTextFile.ReadLn(line)) {
    OwnedStream->WriteString(line);
    OwnedStream->WriteString(UCompat::LineEnd);
  }
  openTextFile.Close();
  OwnedStream->SetPosition(0);
}

std::unique_ptr<TTextStream> TTextStream::CreateFromClipboard(uint32_t format) {
  auto handle = std::make_unique<TGHandle>();
  handle->SetFromClipboard(format);
  auto owned = std::make_unique<THugeMemoryStream>(handle.release());
  auto t = std::make_unique<TTextStream>(owned.get());
  t->OwnedStream = std::move(owned);
  return t;
}

TTextStream::~TTextStream() = default;

void TTextStream::InitDefaults() {
  Terminators.reset();
  Terminators.set('#');
  Terminators.set('/');
  Terminators.set(';');
}

// ---------------------------------------------------------------------------
// Stream operations

int64_t TTextStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  char* out = static_cast<char*>(buffer);
  int64_t done = 0;
  if (Pending == TPendingChar::pCharSaved) {
    out[0] = Ch;
    Pending = TPendingChar::pNone;
    done = 1;
  }
  return done + TBufferedStream::Read(out + done, count - done);
}

int64_t TTextStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == TSeekOrigin::soCurrent && Pending == TPendingChar::pCharSaved) offset -= 1;
  Pending = TPendingChar::pNone;
  ItemEnded = false;
  int64_t r = TBufferedStream::Seek(offset, origin);
  if (origin == TSeekOrigin::soBeginning && r == 0) {
    // a rewind starts the line count again, so messages quote the right lines
    Line = 1;
    Column = 0;
  }
  return r;
}

int64_t TTextStream::Write(const void* buffer, int64_t count) {
  if (Pending == TPendingChar::pCharSaved) Seek(0, TSeekOrigin::soCurrent);
  return TBufferedStream::Write(buffer, count);
}

// ---------------------------------------------------------------------------
// Scanning

bool TTextStream::NextLine() {
  // The common case: the line end already read, and the next line's first
  // byte an ordinary one in the buffer, which is left there to be read.
  if (Pending == TPendingChar::pNewline && IsEOLChar(Ch) && m_bufPos < m_bufCount &&
      (!m_stream || m_bufferSize > 0)) {
    const uint8_t c = m_buffer[size_t(m_bufPos)];
    if (c != '\r' && c != '\n' && c != 0) {
      Ch = char(c);
      Pending = TPendingChar::pNone;
      Token.clear();
      ItemEnded = false;
      ++Line;
      Column = 0;
      return false;
    }
  }
  if (Pending != TPendingChar::pEOF && Pending != TPendingChar::pRecord) {
    if (Pending == TPendingChar::pNone) Ch = GetCh();
    Pending = TPendingChar::pNewline;
    Token.clear();
    do {
      char c = GetCh();
      if (Pending == TPendingChar::pEOF) break;
      if (!IsEOLChar(Ch)) {
        Token += c;
      } else if (IsEOLChar(c) && c != Ch) {
        Pending = TPendingChar::pNone; // CR LF or LF CR: one line end
      } else {
        // c starts the next line: give it back to the stream rather than
        // keep it pending, so that the stream stands at the line's start
        // for a caller that goes on reading it directly.
        UnreadByte();
        Pending = TPendingChar::pNone;
      }
      Ch = c;
    } while (Pending == TPendingChar::pNewline);
  }
  Token = Trim(Token);
  ItemEnded = false;
  if (Pending != TPendingChar::pEOF) {
    ++Line;
    Column = 0;
  }
  return Pending == TPendingChar::pEOF;
}

void TTextStream::Add() {
  if (int(Token.size()) >= MaxTokenLength) BadToken("Token too long");
  Token += Ch;
  if (Pending == TPendingChar::pCharSaved) Pending = TPendingChar::pNone;
  Ch = GetCh();
}

// Adds the ordinary character in Ch and the run of ordinary characters that
// follows it in the buffer in one step: the same result as one Add per
// character, without the per-character dispatch.
void TTextStream::AddRun(bool commaSep, char quote) {
  auto ordinary = [&](unsigned char c) {
    if (quote) return c > ' ' && c != (unsigned char)quote;
    return c > ' ' && !(commaSep && c == ',') && !(UseTerminators && Terminators.test(c));
  };
  while (Pending != TPendingChar::pEOF && ordinary((unsigned char)Ch)) {
    if (Pending == TPendingChar::pCharSaved) {
      Add();
      continue;
    }
    const uint8_t* p = m_buffer.data() + m_bufPos;
    const uint8_t* e = m_buffer.data() + m_bufCount;
    const uint8_t* q = p;
    while (q < e && ordinary(*q))
      ++q;
    const size_t run = size_t(q - p);
    if (Token.size() + 1 + run > size_t(MaxTokenLength)) {
      Add(); // near the limit: one at a time, so the error comes at the right character
      continue;
    }
    Token += Ch;
    Token.append(reinterpret_cast<const char*>(p), run);
    m_bufPos += int64_t(run);
    Column += int32_t(run);
    Ch = GetCh();
  }
}

bool TTextStream::GetFreeItem() {
  using P = TPendingChar;
  Token.clear();
  char quote = 0;
  if (!(Pending == P::pNone || Pending == P::pCharSaved ||
        (Pending == P::pNewline && ItemsSpanLines) || (Pending == P::pRecord && LineIsRecord)))
    return false;
  if (Pending == P::pNewline) NextLine();
  if (Pending == P::pNone) {
    Ch = GetCh();
    if (Pending != P::pEOF) {
      PushBack();
    }
  }

  const bool tabSep = Separators.Has(TItemSeparator::isTab);
  const bool commaSep = Separators.Has(TItemSeparator::isComma);
  bool emptyItem = false;
  while (Pending != P::pEOF && !emptyItem) {
    if (!BlanksInItems)
      while (Ch == ' ')
        Ch = GetCh();
    if ((Ch == '\t' && tabSep) || (Ch == ',' && commaSep)) {
      if (ItemEnded) {
        Pending = P::pNone; // closes the item before it
      } else {
        PushBack(); // two separators in a row: an empty item
        emptyItem = true;
      }
      ItemEnded = false;
      Ch = GetCh();
    } else if (IsEOLChar(Ch) && ItemsSpanLines) {
      Pending = P::pNewline;
      NextLine();
      Ch = GetCh();
    } else if (Ch == '\t') {
      Ch = GetCh();
    } else {
      break;
    }
  }
  if (Pending == P::pEOF || emptyItem) return false;

  for (;;) {
    if (UseTerminators && !quote && Terminators.test((unsigned char)Ch)) {
      Pending = LineIsRecord ? P::pNewline : P::pRecord;
      break;
    }
    bool end = false;
    switch (Ch) {
    case 0:
      if (NulIsEOF)
        Pending = P::pEOF;
      else if (Pending == P::pCharSaved)
        Pending = P::pNone; // a NUL inside the text ends the item and is used up
      end = true;
      break;
    case '\t':
      if (!quote && (!BlanksInItems || tabSep)) {
        PushBack();
        end = true;
      } else {
        Add();
      }
      break;
    case '\n':
    case '\r':
      Pending = P::pNewline;
      if (quote && !Token.empty() && Token.back() == '\\') {
        // a backslash before the line end continues the quoted item on the
        // next line; the backslash and the line end are dropped
        std::string kept = Token.substr(0, Token.size() - 1);
        NextLine();
        Token = std::move(kept);
        if (Pending == P::pEOF) {
          end = true;
        } else if (Pending == P::pNone) {
          Ch = GetCh();
          if (Pending == P::pEOF) end = true;
        }
      } else {
        end = true;
      }
      break;
    case ' ':
      if (!quote && !BlanksInItems) {
        PushBack();
        end = true;
      } else {
        Add();
      }
      break;
    case '"':
    case '\'':
      if (QuotesLiteral) {
        Add();
      } else if (!quote && Token.empty()) {
        quote = Ch; // the mark is not kept
        if (Pending == P::pCharSaved) Pending = P::pNone;
        Ch = GetCh();
      } else if (Ch == quote) {
        Ch = GetCh();
        if (Pending == P::pEOF) {
          end = true;
        } else if (Ch == quote) {
          Add(); // a doubled mark is one literal mark
        } else {
          PushBack();
          end = true;
        }
      } else {
        Add();
      }
      break;
    case ',':
      if (!quote && commaSep) {
        PushBack();
        end = true;
      } else {
        Add();
      }
      break;
    default:
      // control characters other than the ones above are ordinary item
      // characters too, but they end the fast run
      if ((unsigned char)Ch <= ' ')
        Add();
      else
        AddRun(commaSep, quote);
    }
    if (end || AtEndOfLine()) break;
  }
  ItemEnded = true;
  return !Token.empty();
}

namespace {
// The value of eight ASCII digits in a word, the first in its lowest byte:
// pairs, then fours, then all eight, added up in place.
inline uint64_t EightDigits(uint64_t w) {
  w = ((w & 0x0F0F0F0F0F0F0F0F) * ((10 << 8) + 1)) >> 8;
  w = ((w & 0x00FF00FF00FF00FF) * ((100 << 16) + 1)) >> 16;
  return ((w & 0x0000FFFF0000FFFF) * ((10000ull << 32) + 1)) >> 32;
}

constexpr uint64_t PowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
constexpr double SignedPowersOfTen[2][8] = {{1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7},
                                            {-1e0, -1e1, -1e2, -1e3, -1e4, -1e5, -1e6, -1e7}};

// The top bit of each lane of w whose byte is no digit, and perhaps of some
// after it: above 9 the addition reaches the bit, below 0 the subtraction.
// A carry or borrow only runs into later lanes, so the first lane marked is
// the first non-digit.
inline uint64_t NonDigits(uint64_t w) {
  constexpr uint64_t Ones = 0x0101010101010101;
  return ((w + Ones * (0x80 - '9' - 1)) | (w - Ones * '0')) & (Ones * 0x80);
}

// The digits at p (at most 19 of them are taken into m), eight at a time
// where eight bytes are there to load.
[[gnu::always_inline]] inline const uint8_t* Digits(const uint8_t* p, const uint8_t* e,
                                                    uint64_t& m) {
  while (std::endian::native == std::endian::little && e - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t bad = NonDigits(w);
    if (bad == 0) {
      m = m * PowersOfTen[8] + EightDigits(w); // past 19 digits m wraps, but is not taken
      p += 8;
      continue;
    }
    const int k = std::countr_zero(bad) / 8;
    // The k digits moved to the top lanes, with zeros before them.
    if (k > 0) m = m * PowersOfTen[k] + EightDigits(w << (8 * (8 - k)));
    return p + k;
  }
  unsigned d;
  while (p < e && (d = unsigned(*p) - '0') <= 9) {
    m = m * 10 + d;
    ++p;
  }
  return p;
}

// The exponent, if any, at q of a plain decimal whose digits make m and
// whose point stands for 10^exp10, and the exact conversion of it all as
// PlainNumber describes; the end of the number, or null.
[[gnu::always_inline]] inline const uint8_t* ScaledNumber(const uint8_t* q, const uint8_t* e,
                                                          uint64_t m, int64_t exp10, bool negative,
                                                          double& x) {
  if (q < e && (*q == 'e' || *q == 'E')) {
    ++q;
    bool negativeExponent = false;
    if (q < e && (*q == '+' || *q == '-')) negativeExponent = *q++ == '-';
    const uint8_t* s = q;
    int64_t v = 0;
    unsigned d;
    while (q < e && (d = unsigned(*q) - '0') <= 9 && q - s < 5) {
      v = v * 10 + d;
      ++q;
    }
    if (q == s) return nullptr;
    exp10 += negativeExponent ? -v : v;
  }
  double v;
  if (m <= (uint64_t(1) << 53) && uint64_t(exp10 + 22) <= 44)
    v = exp10 < 0 ? double(m) / ExactPowersOfTen[-exp10] : double(m) * ExactPowersOfTen[exp10];
  else if (m == 0)
    v = 0;
  else
    return nullptr;
  x = negative ? -v : v;
  return q;
}

// PlainNumber for the digits at p, after the sign, in any layout.
[[gnu::always_inline]] inline const uint8_t* AnyPlainNumber(const uint8_t* p, const uint8_t* e,
                                                            bool negative, double& x) {
  // Past 19 digits m wraps, but such a number is not taken.
  uint64_t m = 0;
  const uint8_t* q = Digits(p, e, m);
  int64_t digits = q - p, exp10 = 0;
  if (q < e && *q == '.') {
    const uint8_t* f = ++q;
    q = Digits(q, e, m);
    exp10 = -(q - f);
    digits += q - f;
  }
  if (digits == 0 || digits > 19) return nullptr;
  return ScaledNumber(q, e, m, exp10, negative, x);
}

// PlainNumber's common layouts: fewer than eight digits, a point and fewer
// than eight digits, or just fewer than eight digits, with no exponent, and
// sixteen bytes to load from p; the end of the number, or null for any
// other text (a number or not).
[[gnu::always_inline]] inline const uint8_t* ShortNumber(const uint8_t* p, const uint8_t* e,
                                                         double& x) {
  const bool negative = *p == '-';
  p += negative || *p == '+';
  uint64_t w, f, w2, f2;
  if (std::endian::native != std::endian::little || e - p < 16) return nullptr;
  std::memcpy(&w, p, 8);
  if ((f = NonDigits(w)) == 0) return nullptr;
  // The lanes of the integer's digits and of the fraction's, in bits.
  const unsigned b = unsigned(std::countr_zero(f)) & 56;
  if (p[b / 8] != '.') {
    // An integer of fewer than eight digits.
    const uint8_t* const q = p + b / 8;
    if (b == 0 || (*q | 0x20) == 'e') return nullptr;
    x = double(int64_t(EightDigits(w << (64 - b)))) * SignedPowersOfTen[negative][0];
    return q;
  }
  std::memcpy(&w2, p + b / 8 + 1, 8);
  if ((f2 = NonDigits(w2)) == 0) return nullptr;
  const unsigned b2 = unsigned(std::countr_zero(f2)) & 56;
  const uint8_t* const q = p + b / 8 + 1 + b2 / 8;
  if (b + b2 == 0 || (*q | 0x20) == 'e') return nullptr;
  uint64_t m;
  if (b + b2 <= 64) {
    // Both parts in one word, the fraction's digits after the integer's,
    // moved to the top lanes with zeros before them.
    const uint64_t joined = (w & ((uint64_t(1) << b) - 1)) | w2 << b;
    m = EightDigits(joined << (64 - b - b2));
  } else {
    // Each part moved to the top lanes, zeros before it; neither is empty.
    m = EightDigits((w << (56 - b)) << 8) * PowersOfTen[b2 / 8] +
        EightDigits((w2 << (56 - b2)) << 8);
  }
  // At most fourteen digits and no exponent: m and 10^k2 are exact, and
  // the quotient by a negative power is the negative of the quotient.
  x = double(int64_t(m)) / SignedPowersOfTen[negative][b2 / 8];
  return q;
}

// A plain decimal ([sign] digits [. digits] [exponent]) at p whose exact
// conversion is certain: at most 19 digits, their integer at most 2^53 and
// a decimal exponent within 22, so that the integer and the power of ten
// are both exact and one multiplication or division rounds once, to the
// nearest double, which is what from_chars gives too. The end of the
// number, or null when it is not one of these.
inline const uint8_t* PlainNumber(const uint8_t* p, const uint8_t* e, double& x) {
  bool negative = false;
  if (p < e && (*p == '-' || *p == '+')) negative = *p++ == '-';
  return AnyPlainNumber(p, e, negative, x);
}
} // namespace

const TTextStream::TFastClasses& TTextStream::MakeFastClasses(uint32_t key) {
  const bool tabSep = Separators.Has(TItemSeparator::isTab);
  const bool commaSep = Separators.Has(TItemSeparator::isComma);
  m_fast.key = key;
  m_fast.terminators = Terminators;
  // A terminator that is also a blank or a separator is told apart by
  // GetFreeItem's order of tests: left to it.
  m_fast.usable = !(UseTerminators && (Terminators.test(' ') || Terminators.test('\t') ||
                                       (commaSep && Terminators.test(','))));
  bool numbers = true;
  for (int c = 0; c < 256; ++c) {
    TFastClass k;
    if (c == ' ')
      k = fcBlank;
    else if (c == '\t')
      k = tabSep ? fcSeparator : fcBlank;
    else if (c == ',' && commaSep)
      k = fcSeparator;
    else if (c == '\r' || c == '\n')
      k = fcLineEnd;
    else if (c > ' ' && !(UseTerminators && Terminators.test(size_t(c))))
      k = fcItem;
    else
      k = fcOther;
    m_fast.cls[c] = k;
    const bool numeric =
        (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
    if (numeric && k != fcItem) numbers = false;
  }
  m_fast.numberKey = m_fast.usable && numbers ? key : ~0u;
  return m_fast;
}

inline bool TTextStream::EndOfItem(uint8_t k, TPendingChar& pending, int32_t& columns) {
  switch (k) {
  case fcBlank:
  case fcSeparator:
    pending = TPendingChar::pCharSaved; // given back: the next item starts at it
    return true;
  case fcLineEnd:
    pending = TPendingChar::pNewline;
    ++columns;
    return true;
  default:
    return false;
  }
}

// The common case of GetFreeItem scanned in place: blanks, at most the one
// separator that closes the item before, then an item of ordinary
// characters ended by a blank, a separator or a line end, all within the
// bytes already buffered. The stream is then left exactly as GetFreeItem
// leaves it (Token, Ch, Pending, Column, ItemEnded, the buffer position).
// Anything else (quotes, terminators, control characters, an empty item, a
// pending line end, the end of the buffer or of the file) returns false
// before anything is changed, and GetFreeItem does it.
bool TTextStream::FastItem() {
  using P = TPendingChar;
  if (BlanksInItems || (m_stream && m_bufferSize == 0)) return false;
  if (Pending != P::pCharSaved && Pending != P::pNone) return false;
  const TFastClasses& fc = FastClasses();
  if (!fc.usable) return false;
  const uint8_t* const cls = fc.cls;
  const uint8_t* const base = m_buffer.data();
  const uint8_t* const e = base + m_bufCount;
  const uint8_t* q = base + m_bufPos;
  // Column counts every character taken from the buffer; a character given
  // back and taken again counts once, one dropped after being given back
  // (a separator, an item's first character) not at all.
  int32_t col = Column;
  bool ended = ItemEnded;
  uint8_t first;
  if (Pending == P::pCharSaved) {
    first = uint8_t(Ch);
  } else {
    if (q == e) return false;
    first = *q++;
  }
  const uint8_t* start;
  bool firstInItem = false;
  switch (cls[first]) {
  case fcBlank:
    ++col;
    break;
  case fcSeparator:
    if (!ended) return false; // an empty item
    ended = false;
    break;
  default:
    firstInItem = true;
  }
  if (firstInItem) {
    start = q;
  } else {
    for (;;) {
      if (q == e) return false;
      const uint8_t k = cls[*q];
      if (k == fcBlank) {
        ++q, ++col;
      } else if (k == fcSeparator) {
        if (!ended) return false;
        ended = false;
        ++q, ++col;
      } else {
        break;
      }
    }
    start = q++;
    ++col;
  }
  const uint8_t lead = firstInItem ? first : *start;
  if (cls[lead] != fcItem || (!QuotesLiteral && (lead == '"' || lead == '\''))) return false;
  while (q < e && cls[*q] == fcItem)
    ++q;
  if (q == e) return false;
  const size_t length = size_t(q - start) + (firstInItem ? 1 : 0);
  if (length > size_t(MaxTokenLength)) return false;
  const uint8_t end = *q;
  P pending;
  if (!EndOfItem(cls[end], pending, col)) return false;
  col += int32_t(q - start) - (firstInItem ? 0 : 1);
  if (firstInItem) {
    Token.assign(1, char(first));
    Token.append(reinterpret_cast<const char*>(start), size_t(q - start));
  } else if (Token.size() == length) {
    // Columns of numbers repeat their lengths: the text goes over the last
    // one in place, without assign's general checks.
    std::memcpy(Token.data(), start, length);
  } else {
    Token.assign(reinterpret_cast<const char*>(start), length);
  }
  m_bufPos = int64_t(q + 1 - base);
  Ch = char(end);
  Pending = pending;
  Column = col;
  ItemEnded = true;
  return true;
}

// NextDouble's common case: FastItem's scan for an item that is a plain
// decimal converted exactly, in one pass over the bytes, with the same
// effect on the stream. Column counts every byte taken from the buffer up
// to the item's end, except the first one when it is a separator or the
// item's own first character, plus a blank given back in Ch and a line end.
//
// The item's first character, in the buffer, or null (nothing changed)
// where the scan in place does not apply; adjust is then what Column gains
// beyond the bytes taken from the buffer, a line end aside.
[[gnu::always_inline]] inline const uint8_t* TTextStream::NumberStart(int32_t& adjust) const {
  using P = TPendingChar;
  static_assert(unsigned(P::pNone) == 0 && unsigned(P::pCharSaved) == 1);
  const P pending0 = Pending;
  if (unsigned(pending0) > unsigned(P::pCharSaved) || BlanksInItems) return nullptr;
  const uint8_t* const base = m_buffer.data();
  const uint8_t* text = base + m_bufPos;
  const uint8_t* const e = base + m_bufCount;
  // Every case takes a byte from the buffer. A stream read byte by byte
  // has none there; ReadByte takes the same bytes wherever there are some.
  if (text >= e) return nullptr;
  // Classes made for other separators or terminators: FastItem makes them again.
  const uint32_t key = (Separators.Bits & 3) | uint32_t(UseTerminators) << 2;
  if (key != m_fast.numberKey || (UseTerminators && m_fast.terminators != Terminators))
    return nullptr;
  const uint8_t* const cls = m_fast.cls;
  uint8_t k;
  if (pending0 == P::pNone) {
    k = cls[*text];
    if (k == fcItem) {
      adjust = -1;
      return text;
    }
    ++text;
    adjust = k == fcBlank ? 0 : -1;
  } else {
    k = cls[uint8_t(Ch)];
    if (k == fcItem) return nullptr; // its text is not in the buffer
    adjust = k == fcBlank ? 1 : 0;
  }
  bool ended = ItemEnded;
  if (k == fcSeparator) {
    if (!ended) return nullptr; // an empty item
    ended = false;
  } else if (k != fcBlank) {
    return nullptr;
  }
  for (;; ++text) {
    if (text == e) return nullptr;
    k = cls[*text];
    if (k == fcBlank) continue;
    if (k != fcSeparator) return text;
    if (!ended) return nullptr;
    ended = false;
  }
}

// The stream past the number that ends at q, in the buffer, whose byte is
// of class k (a blank or a separator, given back, or a line end, pending).
[[gnu::always_inline]] inline void TTextStream::NumberTaken(const uint8_t* q, int32_t adjust,
                                                            uint8_t k) {
  const uint8_t* const base = m_buffer.data();
  Column += int32_t(q - (base + m_bufPos)) + adjust + (k == fcLineEnd);
  m_bufPos = int64_t(q + 1 - base);
  Ch = char(*q);
  Pending = k == fcLineEnd ? TPendingChar::pNewline : TPendingChar::pCharSaved;
  ItemEnded = true;
}

// Token set to the number's text.
[[gnu::always_inline]] inline void TTextStream::NumberText(const uint8_t* text, size_t length) {
  if (Token.size() != length) {
    Token.assign(reinterpret_cast<const char*>(text), length);
    return;
  }
  // Columns of numbers repeat their lengths: the text goes over the last
  // one in place. It is short (at most 19 digits, a sign, a point and a
  // five-digit exponent), copied without a library call.
  char* const t = Token.data();
  if (length >= 8) {
    if (length <= 16) {
      std::memcpy(t, text, 8);
      std::memcpy(t + length - 8, text + length - 8, 8);
    } else {
      std::memcpy(t, text, length);
    }
  } else if (length >= 4) {
    std::memcpy(t, text, 4);
    std::memcpy(t + length - 4, text + length - 4, 4);
  } else {
    for (size_t i = 0; i < length; ++i)
      t[i] = char(text[i]);
  }
}

double TTextStream::TakeNumber(const uint8_t* text, const uint8_t* q, int32_t adjust, uint8_t k,
                               double x) {
  NumberText(text, size_t(q - text));
  NumberTaken(q, adjust, k);
  return x;
}

// NextDouble for an item at text in any layout of a plain decimal.
double TTextStream::NumberAt(const uint8_t* text, int32_t adjust, double def) {
  const uint8_t* const e = m_buffer.data() + m_bufCount;
  double x;
  const uint8_t* const q = PlainNumber(text, e, x);
  if (!q || q == e) return NextDoubleItem(def);
  const uint8_t k = m_fast.cls[*q];
  // Not when more of the item follows, or a terminator or control character.
  if (unsigned(k) - fcBlank > fcLineEnd - fcBlank) return NextDoubleItem(def);
  NumberText(text, size_t(q - text));
  NumberTaken(q, adjust, k);
  return x;
}

bool TTextStream::NextRecord() {
  PassedText.clear();
  if (Pending != TPendingChar::pEOF) {
    if (Pending != TPendingChar::pRecord && !LineIsRecord)
      while (Pending != TPendingChar::pEOF && Pending != TPendingChar::pRecord)
        if (!GetFreeItem() && Pending == TPendingChar::pNewline && !ItemsSpanLines) NextLine();
    // Only a record terminator stands for a line end not yet consumed; in
    // any other state NextLine finds the line end itself (forcing one here
    // read the line end that NextLine had given back again, for ever).
    if (Pending == TPendingChar::pRecord) Pending = TPendingChar::pNewline;
    if (Pending != TPendingChar::pEOF) {
      NextLine();
      PassedText = Token; // what NextLine passed over, trimmed
    }
  }
  ItemEnded = false;
  return Pending == TPendingChar::pEOF;
}

char TTextStream::ItemTerminator() const {
  switch (Pending) {
  case TPendingChar::pCharSaved:
  case TPendingChar::pRecord:
    return Ch;
  case TPendingChar::pNewline:
    return '\n';
  default:
    return 0;
  }
}

void TTextStream::SkipItems(int n) {
  for (int i = 0; i < n; ++i)
    if (!GetFreeItem()) break;
}

std::string TTextStream::RestOfLine() {
  switch (Pending) {
  case TPendingChar::pNewline:
    if (!ItemsSpanLines) return {};
    NextLine();
    break;
  case TPendingChar::pEOF:
    return {};
  default:
    break;
  }
  if (Pending == TPendingChar::pEOF) return {};
  if (Pending == TPendingChar::pCharSaved) {
    TBufferedStream::Seek(-1, TSeekOrigin::soCurrent);
    Pending = TPendingChar::pNone;
  }
  std::string r = RestOfLineBytes();
  Column += int32_t(r.size());
  Ch = GetCh();
  if (Ch != 0) Pending = TPendingChar::pNewline;
  return r;
}

std::string TTextStream::RestOfFile() {
  std::string r;
  if (Pending == TPendingChar::pEOF) return r;
  char buf[kRestOfFileBlock];
  for (;;) {
    int64_t n = Read(buf, kRestOfFileBlock);
    r.append(buf, size_t(n));
    if (n < kRestOfFileBlock) break;
  }
  return r;
}

template <class T, class Conv>
int TTextStream::ReadItems(std::initializer_list<T*> refs, Conv conv) {
  int n = 0;
  for (T* p : refs) {
    if (!GetFreeItem()) break;
    *p = (this->*conv)();
    ++n;
  }
  return n;
}

int TTextStream::ReadIntegers(std::initializer_list<int32_t*> refs) {
  return ReadItems(refs, &TTextStream::IntegerToken);
}

int TTextStream::ReadDoubles(std::initializer_list<double*> refs) {
  return ReadItems(refs, &TTextStream::RealToken);
}

void TTextStream::BadToken(const std::string& msg) {
  throw EReportException(::Format("Error reading %s on line %d column %d: %s (%s)",
                                  FileName.empty() ? std::string("data file") : FileName, Line,
                                  Column, Quoted(msg), Quoted(Token)));
}

// ---------------------------------------------------------------------------
// Token conversions

bool TTextStream::IsRealToken(double& x) const {
  return MathSup::TryStrToFloatEx(Token, x);
}

bool TTextStream::IsRealTokenOrBlank(double& x) const {
  if (Token.empty()) {
    MathSup::SetNaN(x);
    return true;
  }
  return IsRealToken(x);
}

double TTextStream::RealToken() {
  double x = 0;
  if (SameText(Token, "NAN") ||
      (!Token.empty() && Token.find_first_not_of('*') == std::string::npos)) {
    MathSup::SetNaN(x); // an overflowed fixed-width field reads as missing
    return x;
  }
  if (!MathSup::TryStrToFloatEx(Token, x)) BadToken("Bad Floating Point Number");
  return x;
}

bool TTextStream::IsIntegerToken(int32_t& n) const {
  return TryStrToInt(Token, n);
}

int32_t TTextStream::IntegerToken() {
  int32_t n;
  if (!TryStrToInt(Token, n)) BadToken("Bad Integer");
  return n;
}

int64_t TTextStream::Int64Token() {
  int64_t n;
  if (!TryStrToInt64(Token, n)) BadToken("Bad Integer");
  return n;
}

bool TTextStream::IsCardinalToken(uint32_t& n) const {
  int64_t v;
  if (!TryStrToInt64(Token, v) || v < 0 || v > int64_t(UINT32_MAX)) return false;
  n = uint32_t(v);
  return true;
}

uint32_t TTextStream::CardinalToken() {
  uint32_t n;
  if (!IsCardinalToken(n)) BadToken("Bad Cardinal");
  return n;
}

bool TTextStream::BooleanToken() {
  bool b = false;
  if (!PropHelp::TryStrToBoolean(Token, b)) BadToken("Bad True/False value");
  return b;
}

// ---------------------------------------------------------------------------
// Next-item readers

int32_t TTextStream::NextInteger(int32_t def) {
  return GetFreeItem() ? IntegerToken() : def;
}
int64_t TTextStream::NextInt64(int64_t def) {
  return GetFreeItem() ? Int64Token() : def;
}

// An item's number as the general parser gives it: the plain decimals
// converted exactly, other forms of them through the same from_chars on
// the same characters after the sign as in the general parser; everything
// else (words, "d" exponents, overflow and underflow) is left to RealToken.
bool TTextStream::FastRealToken(double& x) const {
  const char* p = Token.data();
  const char* const e = p + Token.size();
  bool negative = false;
  if (p < e && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (p == e || !(CharType::IsCharDigit(*p) || *p == '.')) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(Token.data());
  if (PlainNumber(b, b + Token.size(), x) == b + Token.size()) return true;
  double v;
  const auto r = std::from_chars(p, e, v, std::chars_format::general);
  if (r.ptr != e || r.ec != std::errc()) return false;
  x = negative ? -v : v;
  return true;
}

// Each way off the common path is a call in tail position: nothing is kept
// across a call, and the path's values stay in registers.
double TTextStream::NextDouble(double def) {
  int32_t adjust;
  const uint8_t* const text = NumberStart(adjust);
  if (!text) [[unlikely]]
    return NextDoubleItem(def);
  double x;
  const uint8_t* const q = ShortNumber(text, m_buffer.data() + m_bufCount, x);
  if (!q) return NumberAt(text, adjust, def);
  // Not when more of the item follows, or a terminator or control character.
  static_assert(fcBlank == 1 && fcSeparator == 2 && fcLineEnd == 3);
  const uint8_t k = m_fast.cls[*q]; // q is within the sixteen bytes loaded
  if (unsigned(k) - fcBlank > fcLineEnd - fcBlank) [[unlikely]]
    return NextDoubleItem(def);
  const size_t length = size_t(q - text);
  if (Token.size() != length || length < 8) [[unlikely]]
    return TakeNumber(text, q, adjust, k, x);
  // As NumberText does it, for at most sixteen bytes.
  char* const t = Token.data();
  std::memcpy(t, text, 8);
  std::memcpy(t + length - 8, text + length - 8, 8);
  NumberTaken(q, adjust, k);
  return x;
}

double TTextStream::NextDoubleItem(double def) {
  double x;
  if (!FastItem() && !GetFreeItem()) return def;
  return FastRealToken(x) ? x : RealToken();
}
std::string TTextStream::NextString(const std::string& def) {
  return GetFreeItem() ? Token : def;
}

// The variable-filling readers: an item fills the variable; no item leaves it
// unchanged and is an error unless AllowMissing.
template <class T, class Conv> bool TTextStream::NextVar(T& v, Conv conv, const char* missing) {
  if (GetFreeItem()) {
    v = (this->*conv)();
    return true;
  }
  if (AllowMissing) return false;
  throw Exception(missing);
}

bool TTextStream::NextIntegerVar(int32_t& n) {
  return NextVar(n, &TTextStream::IntegerToken, "No integer");
}
bool TTextStream::NextInt64Var(int64_t& n) {
  return NextVar(n, &TTextStream::Int64Token, "No int64");
}
bool TTextStream::NextDoubleVar(double& x) {
  return NextVar(x, &TTextStream::RealToken, "No double");
}
bool TTextStream::NextStringVar(std::string& s) {
  return NextVar(s, &TTextStream::TokenText, "No string");
}

// ---------------------------------------------------------------------------
// Writing

TTextStream& TTextStream::PutChar(char c) {
  WriteBuffer(&c, 1);
  return *this;
}

TTextStream& TTextStream::PutString(std::string_view s) {
  if (!s.empty()) WriteBuffer(s.data(), int64_t(s.size()));
  return *this;
}

TTextStream& TTextStream::PutPChar(const char* p) {
  return PutString(p ? p : "");
}

TTextStream& TTextStream::PutInteger(int64_t n) {
  return PutString(IntToStr(n));
}

TTextStream& TTextStream::PutFloat(double x) {
  return PutString(MathSup::DToSM(x, -1, -1, false));
}

// ---------------------------------------------------------------------------
// TFreeFormatStream

TFreeFormatStream::TFreeFormatStream(TStream* stream) : TTextStream(stream) {
  SetFreeFormat();
}

TFreeFormatStream::TFreeFormatStream(const std::string& fileName, bool loadWhole)
    : TTextStream(fileName, loadWhole) {
  SetFreeFormat();
}

void TFreeFormatStream::SetFreeFormat() {
  Separators = TItemSeparators{TItemSeparator::isComma};
  UseTerminators = true;
  ItemsSpanLines = true;
  LineIsRecord = false;
  AllowMissing = true;
}

// ---------------------------------------------------------------------------

namespace NextTok {

std::string NextToken(std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n && (unsigned char)s[i] <= 32)
    ++i;
  size_t j = i;
  while (j < n && (unsigned char)s[j] > 32)
    ++j;
  std::string word = s.substr(i, j - i);
  size_t k = j;
  while (k < n && (unsigned char)s[k] <= 32)
    ++k;
  s.erase(0, k);
  return word;
}

} // namespace NextTok
