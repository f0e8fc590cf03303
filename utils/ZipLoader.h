// Reads members of a ZIP archive held in any seekable stream, without
// extracting it: walks the central directory, finds a member by name and
// hands out a stream of its bytes (the archive itself for a stored member,
// a raw-inflate stream for a deflated one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "utils/Streams.h"

class TZipFileLoader {
public:
  explicit TZipFileLoader(TStream* stream); // the caller keeps the stream
  ~TZipFileLoader();
  TZipFileLoader(const TZipFileLoader&) = delete;
  TZipFileLoader& operator=(const TZipFileLoader&) = delete;

  bool ReadHeader();
  void FirstEntry();
  bool NextEntry(bool skip);
  bool ReadEntry();
  // Makes the current member readable through EntryStream. Raises
  // EReportException for a compression method other than stored or deflated
  // and for a declared size the archive cannot hold.
  bool PrepareStream();
  bool FindFile(const std::string& name); // ASCII case ignored
  void FreeStream();
  // Reads the prepared member whole and checks its CRC-32.
  std::string ReadMember();

  uint16_t Method() const;
  uint32_t CRC() const;
  uint32_t CompressedSize() const;
  uint32_t UncompressedSize() const;

  int32_t EntryCount = 0;
  int32_t DirectoryOffset = 0;
  int32_t EntryIndex = -1;
  TStream* Stream;
  TStream* EntryStream = nullptr;
  int64_t EntrySize = 0;
  std::string FileName;
  std::string ExtraField;
  uint8_t DirectoryHeader[46] = {};
  int64_t NextHeaderPos = 0;

  // A member may not claim more than this many bytes.
  static constexpr int64_t MaxMemberSize = int64_t(1) << 31;

private:
  std::unique_ptr<TStream> m_ownedEntryStream;
};
