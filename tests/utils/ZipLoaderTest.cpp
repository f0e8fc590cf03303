/*
 * Builds small zip archives in memory and checks that TZipFileLoader finds, walks and reads their
 * members, and that it refuses damaged ones with the right message. MakeZip turns a list of Member
 * records into the bytes of an archive, which a TMemoryStream then serves to the loader.
 * ReadHeader comes first in each test; after it a member is reached either by name with FindFile
 * or in directory order with FirstEntry and NextEntry.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "utils/UCompat.h"
#include "utils/ZipLoader.h"

namespace {

// Zip fields are little-endian, so the low byte goes first: 0x4B50 is written as 50 4B.
void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

std::string RawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without the zlib header and checksum, which is
  // the form a zip member holds. The buffer has the size of deflateBound, so one call with
  // Z_FINISH completes the stream.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = (Bytef*)data.data();
  z.avail_in = uInt(data.size());
  z.next_out = (Bytef*)out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Member {
  std::string name;
  std::string data;
  uint16_t method; // 0 stored, 8 deflated, or anything to test refusal
  uint32_t crcOverride = 0;
  bool badCrc = false;
  // Zero means the true size; another value is written to both headers in its place.
  uint32_t sizeOverride = 0;
};

// A minimal archive writer: local headers, central directory, end record, comment.
std::string MakeZip(const std::vector<Member>& members, const std::string& comment = {}) {
  std::string zip, dir;
  for (const auto& m : members) {
    std::string packed = m.method == 8 ? RawDeflate(m.data) : m.data;
    uint32_t crc = uint32_t(crc32(0, (const Bytef*)m.data.data(), uInt(m.data.size())));
    if (m.badCrc) crc ^= 0x1234;
    uint32_t size = m.sizeOverride ? m.sizeOverride : uint32_t(m.data.size());
    // Taken before the local header is appended, so it points at the header's signature. A first
    // member "mimetype" with 12 stored bytes occupies 30 + 8 + 3 + 12 = 53 bytes, and the second
    // offset is 53.
    uint32_t offset = uint32_t(zip.size());
    Put32(zip, 0x04034B50);
    Put16(zip, 20);
    Put16(zip, 0);
    Put16(zip, m.method);
    Put16(zip, 0);
    Put16(zip, 0);
    Put32(zip, crc);
    Put32(zip, uint32_t(packed.size()));
    Put32(zip, size);
    Put16(zip, uint16_t(m.name.size()));
    // The local extra field has 3 bytes and the central one 2, so a reader that takes the local
    // length from the directory starts the data one byte early.
    Put16(zip, 3);
    zip += m.name + "xyz" + packed;
    Put32(dir, 0x02014B50);
    Put16(dir, 20);
    Put16(dir, 20);
    Put16(dir, 0);
    Put16(dir, m.method);
    Put16(dir, 0);
    Put16(dir, 0);
    Put32(dir, crc);
    Put32(dir, uint32_t(packed.size()));
    Put32(dir, size);
    Put16(dir, uint16_t(m.name.size()));
    Put16(dir, 2);
    Put16(dir, 4);
    Put16(dir, 0);
    Put16(dir, 0);
    Put32(dir, 0);
    Put32(dir, offset);
    dir += m.name + "ex" + "note";
  }
  uint32_t dirOffset = uint32_t(zip.size());
  zip += dir;
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, uint16_t(members.size()));
  Put16(zip, uint16_t(members.size()));
  Put32(zip, uint32_t(dir.size()));
  Put32(zip, dirOffset);
  Put16(zip, uint16_t(comment.size()));
  return zip + comment;
}

std::string Sample(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += char('a' + (i * 7 + i / 13) % 26);
  return s;
}

} // namespace

TEST(ZipLoader, FindsAndReadsStoredAndDeflatedMembers) {
  const std::string text = Sample(100000), small = "stored bytes";
  // The end record has 22 bytes before its comment, so 4074 more put its signature exactly 4096
  // bytes from the end of the archive.
  for (size_t commentLen : {size_t(0), size_t(4074)}) {
    TMemoryStream archive(
        MakeZip({{"mimetype", small, 0}, {"content.xml", text, 8}}, std::string(commentLen, '#')));
    TZipFileLoader zip(&archive);
    ASSERT_TRUE(zip.ReadHeader()) << commentLen;
    EXPECT_EQ(zip.EntryCount, 2);
    ASSERT_TRUE(zip.FindFile("CONTENT.XML"));
    EXPECT_EQ(zip.FileName, "content.xml");
    EXPECT_EQ(zip.ExtraField, "ex");
    EXPECT_EQ(zip.EntrySize, int64_t(text.size()));
    EXPECT_EQ(zip.ReadMember(), text);
    ASSERT_TRUE(zip.FindFile("mimetype"));
    EXPECT_EQ(zip.EntryStream, &archive); // stored: read in place
    EXPECT_EQ(zip.ReadMember(), small);
  }
}

TEST(ZipLoader, WalksTheDirectory) {
  TMemoryStream archive(MakeZip({{"a", "1", 0}, {"b", "22", 8}}));
  TZipFileLoader zip(&archive);
  ASSERT_TRUE(zip.ReadHeader());
  zip.FirstEntry();
  ASSERT_TRUE(zip.NextEntry(false));
  EXPECT_EQ(zip.EntryIndex, 0);
  EXPECT_EQ(zip.FileName, "a");
  // The stream of "a" is opened but not read, and the walk must still arrive at "b".
  ASSERT_TRUE(zip.PrepareStream());
  ASSERT_TRUE(zip.NextEntry(true));
  EXPECT_EQ(zip.FileName, "b");
  EXPECT_FALSE(zip.NextEntry(true));

  TMemoryStream empty(MakeZip({}));
  TZipFileLoader z0(&empty);
  ASSERT_TRUE(z0.ReadHeader());
  z0.FirstEntry();
  EXPECT_FALSE(z0.NextEntry(false));

  TMemoryStream notZip(std::string(5000, 'x'));
  TZipFileLoader z1(&notZip);
  EXPECT_FALSE(z1.ReadHeader());
}

TEST(ZipLoader, RefusesDamagedAndHostileMembers) {
  const std::string text = Sample(5000);
  struct Case {
    Member m;
    const char* message;
  } cases[] = {
      {{"d", text, 8, 0, true}, "CRC-32 mismatch"},
      {{"s", text, 0, 0, true}, "CRC-32 mismatch"},
      {{"m", text, 12}, "Unsupported compression method 12"},
      {{"h", text, 8, 0, false, 0xF0000000u}, "impossible size"},
  };
  for (const auto& c : cases) {
    TMemoryStream archive(MakeZip({c.m}));
    TZipFileLoader zip(&archive);
    ASSERT_TRUE(zip.ReadHeader());
    try {
      // Both calls stand inside the try, so the refusal may come from either.
      ASSERT_TRUE(zip.FindFile(c.m.name));
      zip.ReadMember();
      FAIL() << c.message;
    } catch (const EReportException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}
