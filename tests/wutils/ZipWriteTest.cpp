/*
 * Builds ZIP archives in memory with TZipWriter, reads them back with TZipFileLoader and compares
 * names, sizes, methods and contents. Members supplies one repeatable set of data and Archive
 * turns it into bytes, so the round trip and the run of the external unzip tool judge the same
 * archive. The last test covers refused names, adding after Finish, an archive that follows other
 * data and one with no member.
 */
#include "wutils/ZipWrite.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/wutils/ExportFixture.h"
#include "utils/UCompat.h"
#include "utils/ZipLoader.h"

namespace {

struct TMember {
  std::string Name, Data;
  // A request to the writer, not the outcome: a member that asks for deflate can still end up
  // stored.
  bool Deflate;
};

std::vector<TMember> Members() {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(56);
  std::string random(70000, '\0');
  for (char& c : random)
    c = char(rng() & 0xFF);
  std::string text;
  while (text.size() < 70000)
    text += "line " + std::to_string(text.size() % 97) + "\n";
  text.resize(70000);
  std::vector<TMember> m;
  for (bool deflate : {false, true}) {
    // The folder keeps the names of the two passes apart, since the writer refuses a name it
    // already holds.
    const std::string k = deflate ? "deflated/" : "stored/";
    m.push_back({k + "empty", "", deflate});
    m.push_back({k + "one", "x", deflate});
    m.push_back({k + "text.txt", text, deflate});
    m.push_back({k + "random.bin", random, deflate});
  }
  m.push_back({"\xC3\x85ngstr\xC3\xB6m.txt", "UTF-8 name", true});
  return m;
}

std::string Archive(const std::vector<TMember>& members) {
  TMemoryStream s;
  TZipWriter z(&s);
  for (const auto& m : members)
    z.Add(m.Name, m.Data, m.Deflate);
  z.Finish();
  return s.DataString();
}

} // namespace

TEST(ZipWrite, MembersReadBackWithTheirCrcChecked) {
  const auto members = Members();
  TMemoryStream s(Archive(members));
  TZipFileLoader zip(&s);
  ASSERT_TRUE(zip.ReadHeader());
  EXPECT_EQ(zip.EntryCount, int32_t(members.size()));
  for (const auto& m : members) {
    ASSERT_TRUE(zip.FindFile(m.Name)) << m.Name;
    EXPECT_EQ(zip.UncompressedSize(), m.Data.size()) << m.Name;
    // Compressible text is deflated when asked; random bytes, which would
    // grow, are stored.
    const bool packs = m.Deflate && m.Name.find("text") != std::string::npos;
    // In the ZIP format 8 is deflate and 0 is stored. The empty and one-byte members are expected
    // as stored even under deflated/.
    EXPECT_EQ(zip.Method(), packs ? 8 : 0) << m.Name;
    if (packs) {
      EXPECT_LT(zip.CompressedSize(), m.Data.size() / 10);
    }
    EXPECT_EQ(zip.ReadMember(), m.Data) << m.Name;
  }
}

TEST(ZipWrite, UnzipTestsTheArchiveWithoutErrors) {
  ORVANTE_NEED_TOOL("unzip");
  const std::string path = ExportFixture::TempFile("members.zip");
  ExportFixture::WriteFile(path, Archive(Members()));
  std::string out;
  EXPECT_EQ(ExportFixture::RunTool("unzip -t '" + path + "'", &out), 0) << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  std::remove(path.c_str());
}

TEST(ZipWrite, RefusesWhatAnArchiveCannotHoldAndKeepsOffsetsAbsolute) {
  TMemoryStream s;
  TZipWriter z(&s);
  z.Add("a", "1");
  EXPECT_THROW(z.Add("a", "2"), EReportException);
  EXPECT_THROW(z.Add("", "2"), EReportException);
  z.Finish();
  EXPECT_THROW(z.Add("b", "2"), EReportException);
  // After other data, offsets still count from the start of the file.
  TMemoryStream p;
  p.WriteString("prefix");
  TZipWriter after(&p);
  after.Add("m", "member");
  after.Finish();
  TZipFileLoader prefixed(&p);
  ASSERT_TRUE(prefixed.ReadHeader());
  ASSERT_TRUE(prefixed.FindFile("m"));
  EXPECT_EQ(prefixed.ReadMember(), "member");
  // An archive with no member is still one.
  TMemoryStream e;
  TZipWriter empty(&e);
  empty.Finish();
  TZipFileLoader zip(&e);
  EXPECT_TRUE(zip.ReadHeader());
  EXPECT_EQ(zip.EntryCount, 0);
}
