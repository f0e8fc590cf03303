// Writes a ZIP archive to a stream, member after member, stored or
// deflated, with the central directory at the end: the container of the
// presentation-slide export.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStream;

class TZipWriter {
public:
  // Writes from the stream's position, which must be seekable (the caller
  // keeps the stream).
  explicit TZipWriter(TStream* Stream);
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // One member; Deflate compresses it unless that makes it larger. Raises
  // EReportException for a name used twice, an empty name, after Finish, or
  // for sizes beyond the 4 GB a plain archive holds.
  void Add(std::string_view Name, std::string_view Data, bool Deflate = true);
  // The central directory; the archive is complete after it.
  void Finish();
  bool Finished() const { return m_finished; }

  // The deflate level, 1 (fastest) to 9 (smallest); zlib's default is 6.
  int Level = 6;

private:
  struct TEntry {
    std::string Name;
    uint32_t Crc, CompressedSize, Size, Offset;
    uint16_t Method;
  };
  void Write(std::string_view Bytes);

  TStream* m_stream;
  uint64_t m_offset = 0;
  uint16_t m_dosTime = 0, m_dosDate = 0;
  std::vector<TEntry> m_entries;
  bool m_finished = false;
};
