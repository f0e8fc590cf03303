/*
 * Walks a ZIP archive's central directory and turns one entry at a time into readable, checked
 * bytes. ReadHeader finds the directory and has to succeed before FirstEntry, NextEntry or
 * FindFile can step through it. ReadEntry leaves the raw header in DirectoryHeader, from which
 * PrepareStream and the accessors decode their values. PrepareStream then sets EntryStream and
 * EntrySize, which ReadMember consumes. The directory walk and the member data share the single
 * position of Stream, so reading a member disturbs the walk.
 */
#include "utils/ZipLoader.h"

#include <cstring>
#include <vector>
#include <zlib.h>

#include "utils/UCompat.h"

namespace {

uint16_t Get16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
// Assembles the value byte by byte, low byte first, so neither alignment nor host byte order
// matters: 50 4B 01 02 gives 0x02014B50.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint32_t kEndOfDirectory = 0x06054B50;
constexpr uint32_t kCentralHeader = 0x02014B50;
constexpr uint32_t kLocalHeader = 0x04034B50;
// deflate cannot expand data by more than about this ratio
constexpr int64_t kMaxDeflateRatio = 1032;

[[noreturn]] void CrcMismatch(const std::string& name) {
  throw EReportException(Format("Zip member %s is damaged (CRC-32 mismatch)", name));
}

// Raw deflate (no zlib header) read from the archive's current position; the
// CRC-32 of the inflated bytes is checked when the deflate stream ends.
class TMyDecompressionStream : public TStream {
public:
  TMyDecompressionStream(TStream* source, uint32_t crc, int64_t size, std::string name)
      : m_source(source), m_expectedCrc(crc), m_size(size), m_name(std::move(name)) {
    // Zeroed allocator fields make zlib use its default allocation.
    std::memset(&m_z, 0, sizeof m_z);
    // Negative window bits tell zlib to expect raw deflate data, without header or trailer.
    if (inflateInit2(&m_z, -MAX_WBITS) != Z_OK)
      throw EReportException("Cannot start zip decompression");
  }
  ~TMyDecompressionStream() override { inflateEnd(&m_z); }

  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0 || m_ended) return 0;
    m_z.next_out = static_cast<Bytef*>(buffer);
    // One call yields at most 1 GiB, so the result can be less than count before the end of the
    // data.
    m_z.avail_out = uInt(std::min<int64_t>(count, 1 << 30));
    const uInt asked = m_z.avail_out;
    while (m_z.avail_out > 0 && !m_ended) {
      // Input is fetched in blocks of up to 16384 bytes from wherever the archive stands. Moving
      // the archive between two reads would feed wrong bytes to inflate, and its position may run
      // past the member's data.
      if (m_z.avail_in == 0) {
        int64_t n = m_source->Read(m_in, sizeof m_in);
        if (n <= 0) throw EReportException(Format("Zip member %s is truncated", m_name));
        m_z.next_in = m_in;
        m_z.avail_in = uInt(n);
      }
      Bytef* before = m_z.next_out;
      int r = inflate(&m_z, Z_NO_FLUSH);
      // Only the bytes produced by this inflate call are added, keeping the checksum running
      // across reads.
      m_crc = crc32(m_crc, before, uInt(m_z.next_out - before));
      if (r == Z_STREAM_END) {
        m_ended = true;
        if (m_crc != m_expectedCrc || int64_t(m_z.total_out) != m_size) CrcMismatch(m_name);
      } else if (r != Z_OK) {
        throw EReportException(
            Format("Zip member %s cannot be inflated: %s", m_name, m_z.msg ? m_z.msg : "bad data"));
      }
    }
    return int64_t(asked - m_z.avail_out);
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("Stream write error"); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Only a query of the current position is supported, answered by the count of inflated bytes.
    if (origin == TSeekOrigin::soCurrent && offset == 0) return int64_t(m_z.total_out);
    throw EStreamError("Invalid stream operation");
  }
  int64_t GetSize() override { return m_size; }

private:
  TStream* m_source;
  z_stream m_z;
  uint32_t m_expectedCrc;
  uint32_t m_crc = 0;
  int64_t m_size;
  std::string m_name;
  bool m_ended = false;
  Bytef m_in[16384];
};

} // namespace

TZipFileLoader::TZipFileLoader(TStream* stream) : Stream(stream) {}

TZipFileLoader::~TZipFileLoader() {
  FreeStream();
}

// Like the accessors below, reflects the last header read by ReadEntry; before that the fields are
// zero.
uint16_t TZipFileLoader::Method() const {
  return Get16(DirectoryHeader + 10);
}
uint32_t TZipFileLoader::CRC() const {
  return Get32(DirectoryHeader + 16);
}
uint32_t TZipFileLoader::CompressedSize() const {
  return Get32(DirectoryHeader + 20);
}
uint32_t TZipFileLoader::UncompressedSize() const {
  return Get32(DirectoryHeader + 24);
}

bool TZipFileLoader::ReadHeader() {
  int64_t size = Stream->Size();
  int64_t p = size > 4096 ? size - 4096 : 0;
  Stream->SetPosition(p);
  uint8_t buf[4096];
  int64_t n = Stream->Read(buf, sizeof buf);
  // The end record takes at least 22 bytes, so the scan starts there and runs backwards. The
  // 4096-byte window allows for a trailing archive comment of up to 4074 bytes. Input shorter than
  // 22 bytes skips the loop.
  for (int64_t i = n - 22; i >= 0; --i) {
    if (Get32(buf + i) == kEndOfDirectory) {
      EntryCount = Get16(buf + i + 8);
      uint32_t off = Get32(buf + i + 16);
      if (off > uint32_t(INT32_MAX)) RaiseRangeError();
      DirectoryOffset = int32_t(off);
      return true;
    }
  }
  return false;
}

void TZipFileLoader::FirstEntry() {
  FreeStream();
  NextHeaderPos = Stream->Seek(DirectoryOffset, TSeekOrigin::soBeginning);
  // NextEntry increments before reading, so the first entry gets index 0.
  EntryIndex = -1;
}

bool TZipFileLoader::NextEntry(bool skip) {
  // With skip false the stream must already stand at the next header, as ReadEntry leaves it; pass
  // true after member data has been read.
  if (skip) Stream->SetPosition(NextHeaderPos);
  ++EntryIndex;
  return ReadEntry();
}

bool TZipFileLoader::ReadEntry() {
  if (EntryIndex >= EntryCount) return false;
  if (Stream->Read(DirectoryHeader, 46) != 46) return false;
  if (Get32(DirectoryHeader) != kCentralHeader) return false;
  uint16_t nameLen = Get16(DirectoryHeader + 28);
  uint16_t extraLen = Get16(DirectoryHeader + 30);
  uint16_t commentLen = Get16(DirectoryHeader + 32);
  FileName.assign(nameLen, '\0');
  if (nameLen && Stream->Read(FileName.data(), nameLen) != nameLen) return false;
  ExtraField.clear();
  if (extraLen) {
    ExtraField.assign(extraLen, '\0');
    if (Stream->Read(ExtraField.data(), extraLen) != extraLen) return false;
  }
  // Stepping over the entry comment lands on the next central header.
  NextHeaderPos = Stream->Seek(commentLen, TSeekOrigin::soCurrent);
  return true;
}

bool TZipFileLoader::PrepareStream() {
  FreeStream();
  uint32_t localOffset = Get32(DirectoryHeader + 42);
  if (localOffset > uint32_t(INT32_MAX)) RaiseRangeError();
  Stream->SetPosition(localOffset);
  uint8_t local[30];
  if (Stream->Read(local, 30) != 30 || Get32(local) != kLocalHeader) return false;
  // The local header has its own name and extra lengths, which can differ from the central ones,
  // so the data start is computed from these.
  int64_t dataStart = Stream->Seek(Get16(local + 26) + Get16(local + 28), TSeekOrigin::soCurrent);
  int64_t archiveSize = Stream->Size();
  uint16_t method = Method();
  int64_t packed = CompressedSize();
  if (packed > archiveSize - dataStart)
    throw EReportException(Format("Zip member %s claims %d bytes beyond the end of the archive",
                                  FileName, packed - (archiveSize - dataStart)));
  if (method == 0) {
    // A stored member shares the archive stream, which does not stop at the member's end; readers
    // must limit themselves to EntrySize.
    EntryStream = Stream;
    EntrySize = packed;
  } else if (method == 8) {
    int64_t size = UncompressedSize();
    // Bounds the size before ReadMember allocates it: 100 packed bytes may declare at most 100 *
    // 1032 + 1024 = 104224.
    if (size > std::min(MaxMemberSize, packed * kMaxDeflateRatio + 1024))
      throw EReportException(
          Format("Zip member %s declares an impossible size of %d bytes", FileName, size));
    m_ownedEntryStream = std::make_unique<TMyDecompressionStream>(Stream, CRC(), size, FileName);
    EntryStream = m_ownedEntryStream.get();
    EntrySize = size;
  } else {
    throw EReportException(Format("Unsupported compression method %d", method));
  }
  return true;
}

bool TZipFileLoader::FindFile(const std::string& name) {
  FirstEntry();
  while (NextEntry(false))
    if (SameText(FileName, name) && PrepareStream()) return true;
  return false;
}

void TZipFileLoader::FreeStream() {
  // Destroys only an inflater; for a stored member EntryStream is the caller's archive and is
  // merely forgotten.
  m_ownedEntryStream.reset();
  EntryStream = nullptr;
}

std::string TZipFileLoader::ReadMember() {
  // An unprepared member gives the same empty string as an empty one. Call once per PrepareStream,
  // since the read consumes the stream.
  if (!EntryStream) return {};
  std::string data(size_t(EntrySize), '\0');
  if (EntrySize > 0) EntryStream->ReadBuffer(data.data(), EntrySize);
  if (EntryStream == Stream) { // stored: check the bytes as they stand
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    if (uint32_t(crc) != CRC()) CrcMismatch(FileName);
  } else {
    // Read returns once its buffer is full, possibly before inflate has reported the stream end;
    // for an empty member this is the only read.
    char extra;
    EntryStream->Read(&extra, 1); // lets the inflater reach its end and check the CRC
  }
  return data;
}
