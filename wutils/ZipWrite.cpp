/*
 * Builds each archive record as a little-endian byte string and appends it to the stream, so
 * nothing written earlier is revisited. Add compresses a member in memory, writes its local header
 * and body, and keeps sizes, checksum and offset in m_entries; Finish turns those entries into the
 * central directory and closes the archive to further members. Both go through Write, which keeps
 * m_offset in step with the stream, so other code must not write there in between.
 */
#include "wutils/ZipWrite.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>

#include "utils/Streams.h"
#include "utils/UCompat.h"

namespace {

// The format reserves 0xFFFFFFFF in a 32-bit size or offset as the mark of the 64-bit extension,
// so the checks refuse that value itself too.
constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// Low byte first whatever the host's order: 0x04034b50 through Put32 gives the bytes 50 4B 03 04.
void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

std::string Deflated(std::string_view data, int level) {
  z_stream z{};
  // Negative window bits make zlib emit raw deflate data without its own header and checksum, as a
  // Zip member requires.
  if (deflateInit2(&z, std::clamp(level, 1, 9), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw EReportException("Zip member cannot be compressed: no memory");
  // Room for the worst case lets a single Z_FINISH call end the stream; any result but
  // Z_STREAM_END counts as failure.
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int r = deflate(&z, Z_FINISH);
  const size_t n = z.total_out;
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw EReportException("Zip member cannot be compressed");
  out.resize(n);
  return out;
}

} // namespace

TZipWriter::TZipWriter(TStream* Stream) : m_stream(Stream) {
  // Offsets count from the start of the file, which may hold data before
  // the archive.
  m_offset = uint64_t(std::max<int64_t>(0, m_stream->Position()));
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  if (localtime_r(&now, &t) && t.tm_year >= 80) {
    // Seconds are kept in steps of two: 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 28079.
    m_dosTime = uint16_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    m_dosDate = uint16_t((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  } else {
    m_dosDate = 1 << 5 | 1; // 1980-01-01
  }
}

void TZipWriter::Write(std::string_view Bytes) {
  m_stream->WriteString(Bytes);
  m_offset += Bytes.size();
}

void TZipWriter::Add(std::string_view Name, std::string_view Data, bool Deflate) {
  if (m_finished) throw EReportException("Zip archive already finished");
  if (Name.empty() || Name.size() > 0xFFFF)
    throw EReportException("Zip member name must have 1 to 65535 bytes");
  for (const TEntry& e : m_entries)
    if (e.Name == Name)
      throw EReportException(Format("Zip member %s written twice", std::string(Name)));
  // Without the 64-bit extension a member and its offset must stay below 4 GB.
  if (Data.size() >= kMax32 || m_offset >= kMax32)
    throw EReportException(Format("Zip member %s is too large for the archive", std::string(Name)));

  TEntry e;
  e.Name = Name;
  e.Size = uint32_t(Data.size());
  e.Crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(Data.data()), uInt(Data.size())));
  e.Offset = uint32_t(m_offset);
  std::string packed;
  e.Method = 0;
  if (Deflate && !Data.empty()) {
    packed = Deflated(Data, Level);
    // Equal size is stored as well, since deflating would gain nothing.
    if (packed.size() < Data.size())
      e.Method = 8;
    else
      packed.clear();
  }
  const std::string_view body = e.Method == 8 ? std::string_view(packed) : Data;
  e.CompressedSize = uint32_t(body.size());

  // The header states checksum and both sizes ahead of the body, so compression must be finished
  // by now.
  std::string h;
  Put32(h, 0x04034b50);
  Put16(h, 20);     // version needed: deflate
  Put16(h, 0x0800); // names are UTF-8
  Put16(h, e.Method);
  Put16(h, m_dosTime);
  Put16(h, m_dosDate);
  Put32(h, e.Crc);
  Put32(h, e.CompressedSize);
  Put32(h, e.Size);
  Put16(h, uint32_t(Name.size()));
  Put16(h, 0); // extra field
  h += Name;
  Write(h);
  Write(body);
  // Recorded last, so a write that throws leaves no directory entry for the member.
  m_entries.push_back(std::move(e));
}

void TZipWriter::Finish() {
  if (m_finished) return;
  if (m_entries.size() > 0xFFFF || m_offset >= kMax32)
    throw EReportException("Zip archive is too large for its directory");
  const uint64_t dirStart = m_offset;
  std::string d;
  for (const TEntry& e : m_entries) {
    Put32(d, 0x02014b50);
    // The high byte 3 tells readers to take the upper half of the external attributes as a Unix
    // mode.
    Put16(d, 3 << 8 | 20); // made by: Unix, 2.0
    Put16(d, 20);
    Put16(d, 0x0800);
    Put16(d, e.Method);
    Put16(d, m_dosTime);
    Put16(d, m_dosDate);
    Put32(d, e.Crc);
    Put32(d, e.CompressedSize);
    Put32(d, e.Size);
    Put16(d, uint32_t(e.Name.size()));
    Put16(d, 0);              // extra
    Put16(d, 0);              // comment
    Put16(d, 0);              // disk
    Put16(d, 0);              // internal attributes
    Put32(d, 0100644u << 16); // a regular file, rw-r--r--
    Put32(d, e.Offset);
    d += e.Name;
  }
  if (dirStart + d.size() >= kMax32)
    throw EReportException("Zip archive is too large for its directory");
  // Taken before the end record joins the same string, because that record must not count itself.
  const uint32_t dirSize = uint32_t(d.size());
  Put32(d, 0x06054b50);
  Put16(d, 0);
  Put16(d, 0);
  Put16(d, uint32_t(m_entries.size()));
  Put16(d, uint32_t(m_entries.size()));
  Put32(d, dirSize);
  Put32(d, uint32_t(dirStart));
  Put16(d, 0); // comment
  Write(d);
  m_finished = true;
}
