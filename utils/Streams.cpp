/*
 * Gives the byte streams and string lists their shared behaviour. The base stream builds sizes,
 * whole-buffer transfers and copies on the virtual Read, Write and Seek, so a derived class
 * supplies those three. Handle streams pass them to system calls, memory streams to one block with
 * a size and a position. String lists sit on top: loading splits the rest of a stream into lines,
 * saving writes the joined text back. Failed system reads, writes and seeks are raised as
 * exceptions, while a plain Read that meets the end returns a short count.
 */
#include "utils/Streams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// TStream

int64_t TStream::GetSize() {
  // Measures by seeking to the end, then restores the position, so the stream must be seekable.
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::SetSize(int64_t) {
  throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // At most 1 MiB per piece: 3,000,000 bytes go as 1048576, 1048576 and 902848. The lower bound of
  // 1 keeps the vector size valid when there is nothing to copy.
  std::vector<char> buf(size_t(std::min<int64_t>(count > 0 ? count : 1, 1 << 20)));
  int64_t done = 0;
  while (done < count) {
    int64_t n = std::min<int64_t>(int64_t(buf.size()), count - done);
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

std::string TStream::ReadRest() {
  // Zero or negative when the position is at or past the end; the result is then empty.
  int64_t n = Size() - Position();
  std::string r;
  if (n > 0) {
    r.resize(size_t(n));
    ReadBuffer(r.data(), n);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Handle and file streams

int64_t THandleStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  char* p = static_cast<char*>(buffer);
  // One system read may deliver less than asked, so it repeats until count is reached or a 0 marks
  // the end.
  while (done < count) {
    ssize_t r = ::read(m_handle, p + done, size_t(count - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EReadError(Format("Stream read error: %s", std::strerror(errno)));
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const char* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t r = ::write(m_handle, p + done, size_t(count - done));
    if (r < 0) {
      // A signal interrupted the call before any byte moved, so the same piece is tried again.
      if (errno == EINTR) continue;
      throw EWriteError(Format("Stream write error: %s", std::strerror(errno)));
    }
    done += r;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
               : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  off_t r = ::lseek(m_handle, off_t(offset), whence);
  if (r < 0) throw EStreamError(Format("Stream seek error: %s", std::strerror(errno)));
  return int64_t(r);
}

void THandleStream::SetSize(int64_t newSize) {
  if (::ftruncate(m_handle, off_t(newSize)) != 0)
    throw EStreamError(Format("Stream size error: %s", std::strerror(errno)));
  // ftruncate leaves the file offset alone; without this, a write after shrinking would leave a
  // gap of zeros.
  if (Position() > newSize) SetPosition(newSize);
}

TFileStream::TFileStream(const std::string& fileName, uint32_t mode)
    : THandleStream(-1), m_fileName(fileName) {
  // Only the high byte selects creation; otherwise the low two bits choose the access. fmOpenRead
  // | fmShareDenyNone is 0x0040, whose low bits are 0, so it opens read-only.
  if ((mode & 0xFF00) == fmCreate) {
    m_handle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_handle < 0)
      throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, std::strerror(errno)));
  } else {
    int flags = O_CLOEXEC;
    switch (mode & 3) {
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
    }
    m_handle = ::open(fileName.c_str(), flags);
    if (m_handle >= 0) {
      struct stat st;
      // The system lets a directory be opened for reading. It is turned into a failed open here,
      // with errno set so that the message below gives the reason.
      if (::fstat(m_handle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(m_handle);
        m_handle = -1;
        errno = EISDIR;
      }
    }
    if (m_handle < 0)
      throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName, std::strerror(errno)));
  }
}

TFileStream::~TFileStream() {
  if (m_handle >= 0) ::close(m_handle);
}

void TFileStream::Flush() {
  if (::fsync(m_handle) != 0)
    throw EWriteError(Format("Cannot flush file \"%s\". %s", m_fileName, std::strerror(errno)));
}

// ---------------------------------------------------------------------------
// Memory streams

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  // Seek may leave the position past the end, so this must be tested before the subtraction below.
  if (count <= 0 || m_position >= m_size) return 0;
  int64_t n = std::min(count, m_size - m_position);
  std::memcpy(buffer, static_cast<char*>(m_memory) + m_position, size_t(n));
  m_position += n;
  return n;
}

int64_t TCustomMemoryStream::Write(const void*, int64_t) {
  throw EWriteError("Stream write error");
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t p = origin == TSeekOrigin::soBeginning ? offset
              : origin == TSeekOrigin::soCurrent ? m_position + offset
                                                 : m_size + offset;
  // Clamped at the start only: with size 10, soEnd and -15 give -5, which becomes 0.
  if (p < 0) p = 0;
  m_position = p;
  return p;
}

void TCustomMemoryStream::SaveToStream(TStream& s) {
  if (m_size > 0) s.WriteBuffer(m_memory, m_size);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

TMemoryStream::TMemoryStream(std::string_view initial) {
  if (!initial.empty()) {
    Write(initial.data(), int64_t(initial.size()));
    // Write left the position behind the initial bytes; readers start at the first one.
    m_position = 0;
  }
}

TMemoryStream::~TMemoryStream() {
  std::free(m_memory);
}

void TMemoryStream::SetCapacity(int64_t n) {
  if (n == m_capacity) return;
  if (n <= 0) {
    std::free(m_memory);
    m_memory = nullptr;
    m_capacity = 0;
    return;
  }
  void* p = std::realloc(m_memory, size_t(n));
  // A failed realloc keeps the old block, and m_memory still points to it, so the destructor can
  // free it.
  if (!p) throw EOutOfMemory("Out of memory");
  m_memory = p;
  m_capacity = n;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  // Rounds up to a multiple of 8192: 10000 becomes 16384. Shrinking keeps the allocation.
  if (newSize > m_capacity) SetCapacity((newSize + 0x1FFF) & ~int64_t(0x1FFF));
  m_size = newSize;
  if (m_position > newSize) m_position = newSize;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = CheckedAdd64(m_position, count);
  if (end > m_capacity) {
    // Growing by at least a quarter spares a reallocation on every small write: at capacity 65536,
    // a write ending at 65537 raises it to 81920.
    int64_t grow = std::max(end, m_capacity + m_capacity / 4);
    SetCapacity((grow + 0x1FFF) & ~int64_t(0x1FFF));
  }
  std::memcpy(static_cast<char*>(m_memory) + m_position, buffer, size_t(count));
  m_position = end;
  if (end > m_size) m_size = end;
  return count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  m_size = 0;
  m_position = 0;
}

void TMemoryStream::LoadFromStream(TStream& s) {
  s.SetPosition(0);
  int64_t n = s.Size();
  // Sized first, because the read below goes straight into the block.
  SetSize(n);
  if (n > 0) s.ReadBuffer(m_memory, n);
  m_position = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(f);
}

// ---------------------------------------------------------------------------
// String lists

std::string TStrings::Text() const {
  std::string r;
  for (int i = 0; i < Count(); ++i) {
    r += Get(i);
    r += '\n';
  }
  return r;
}

void TStrings::SetText(std::string_view text) {
  BeginUpdate();
  Clear();
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != '\r' && text[j] != '\n')
      ++j;
    Add(std::string(text.substr(i, j - i)));
    // Testing CR before LF makes CR LF a single line end. "a\r\nb\n\nc" gives a, b, an empty line
    // and c.
    if (j < n && text[j] == '\r') ++j;
    if (j < n && text[j] == '\n') ++j;
    i = j;
  }
  EndUpdate();
}

int TStrings::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Get(i), s)) return i;
  return -1;
}

void TStrings::AddStrings(const TStrings& other) {
  for (int i = 0; i < other.Count(); ++i)
    Add(other.Get(i));
}

void TStrings::Assign(const TStrings& other) {
  // Clear would otherwise empty the source before it is copied.
  if (&other == this) return;
  BeginUpdate();
  Clear();
  AddStrings(other);
  EndUpdate();
}

void TStrings::LoadFromStream(TStream& s) {
  // Reads from the current position, unlike TMemoryStream::LoadFromStream, which rewinds the
  // source first.
  SetText(s.ReadRest());
}

void TStrings::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
  LoadFromStream(f);
}

void TStrings::SaveToStream(TStream& s) const {
  s.WriteString(Text());
}

void TStrings::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

std::string TStringList::Get(int i) const {
  RangeCheck(i, 0, Count() - 1);
  return m_items[size_t(i)];
}

void TStringList::Put(int i, const std::string& s) {
  RangeCheck(i, 0, Count() - 1);
  m_items[size_t(i)] = s;
}

void TStringList::Insert(int i, const std::string& s) {
  // Count() itself is within the limits here, since Add appends by inserting at that index.
  RangeCheck(i, 0, Count());
  m_items.insert(m_items.begin() + i, s);
}

void TStringList::Delete(int i) {
  RangeCheck(i, 0, Count() - 1);
  m_items.erase(m_items.begin() + i);
}
