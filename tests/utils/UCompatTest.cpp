/*
 * Checks the helpers in UCompat and the ini file class by calling them with small inputs and
 * comparing results, exceptions and file contents. Tests that touch the disk work in a TempDir,
 * and ReadFile fetches the raw bytes so that the written layout can be compared. Some helpers keep
 * state for the whole process, such as the settings folder, the I/O result and the watched
 * pointer, so the order of calls matters and tests put back what they can.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "utils/UCompat.h"

namespace fs = std::filesystem;

namespace {
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A fresh folder under the build's temporary directory, removed afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    // The name depends on the process id alone and the constructor empties the folder, so a
    // process may have one TempDir alive at a time.
    path = fs::temp_directory_path() / ("ucompat-test-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};
} // namespace

TEST(UCompat, SettingsFileInTheHomeFolder) {
  TempDir home;
  const char* oldHome = std::getenv("HOME");
  // Copied because a later setenv may invalidate the pointer that getenv returned.
  const std::string saved = oldHome ? oldHome : "";
  ::setenv("HOME", home.path.c_str(), 1);
  struct Restore {
    std::string value;
    bool had;
    // Runs on every return, the skip included, and before home is destroyed, so HOME does not
    // point to a deleted folder. An unset variable is unset again, not left empty.
    ~Restore() { had ? (void)::setenv("HOME", value.c_str(), 1) : (void)::unsetenv("HOME"); }
  } restore{saved, oldHome != nullptr};
  // The folder is read once; another test of this program may have read it.
  if (UCompat::ApplicationSettingsDir() != home.path.string())
    GTEST_SKIP() << "settings folder cached before this test";
  {
    auto ini = UCompat::GetIniFile("abc");
    EXPECT_EQ(ini->FileName(), home.path.string() + "/.abc");
    ini->WriteString("Recent", "File1", "/data/a b.spe");
    ini->WriteInteger("Recent", "Count", 2);
    ini->WriteBool("Window", "Maximized", true);
    ini->WriteFloat("Window", "Scale", 1.25);
  } // written when freed
  EXPECT_EQ(ReadFile(home.path / ".abc"),
            "[Recent]\nFile1=/data/a b.spe\nCount=2\n\n[Window]\nMaximized=1\nScale=1.25\n");
  auto ini = UCompat::GetIniFile("abc");
  EXPECT_EQ(ini->ReadString("recent", "FILE1", ""), "/data/a b.spe"); // ASCII case rules
  EXPECT_EQ(ini->ReadInteger("Recent", "Count", 0), 2);
  EXPECT_TRUE(ini->ReadBool("Window", "Maximized", false));
  EXPECT_EQ(ini->ReadFloat("Window", "Scale", 0), 1.25);
  EXPECT_EQ(ini->ReadInteger("Recent", "File1", -7), -7); // not a number: the default
  EXPECT_TRUE(ini->SectionExists("WINDOW"));
  EXPECT_FALSE(ini->ValueExists("Window", "Left"));
  // Finding the prefix at position 0 checks the folder and the leading dot and leaves the rest of
  // the name open.
  EXPECT_EQ(UCompat::GetIniFile("x", true)->FileName().rfind(home.path.string() + "/.", 0), 0u);
}

TEST(UCompat, MemIniFileEditing) {
  TMemIniFile ini("");
  ini.SetText("; leading\n[A]\nx = 1\n; note\ny=two words\n[B]\nz=3\n[a]\nw=4\n");
  TStringList l;
  ini.ReadSections(l);
  // [a] is the same section as [A], so it is not listed again and its key w shows up under A.
  EXPECT_EQ(l.Items(), (std::vector<std::string>{"A", "B"}));
  ini.ReadSection("a", l);
  EXPECT_EQ(l.Items(), (std::vector<std::string>{"x", "y", "w"}));
  // Blanks around the key are dropped, but the one after the equals sign belongs to the value.
  EXPECT_EQ(ini.ReadString("A", "x", ""), " 1");
  ini.ReadSectionValues("B", l);
  EXPECT_EQ(l.Items(), (std::vector<std::string>{"z=3"}));
  ini.DeleteKey("A", "Y");
  ini.WriteString("A", "x", "5");
  ini.EraseSection("b");
  // The comment inside the section survives the edits, while the one before the first header is
  // not written back.
  EXPECT_EQ(ini.Text(), "[A]\nx=5\n; note\nw=4\n");
}

TEST(UCompat, MulDiv) {
  EXPECT_EQ(UCompat::MulDiv(300, 200, 7), 8571);
  EXPECT_EQ(UCompat::MulDiv(-7, 3, 2), -10); // truncates toward zero
  // The quotient, 1000000000, would fit in an int, but the product 10000000000 does not. With
  // INT_MIN and -1 it is the quotient that overflows.
  EXPECT_THROW(UCompat::MulDiv(100000, 100000, 10), EIntOverflow);
  EXPECT_THROW(UCompat::MulDiv(1, 2, 0), EDivByZero);
  EXPECT_THROW(UCompat::MulDiv(INT_MIN, 1, -1), EIntOverflow);
}

TEST(UCompat, SmallRoutines) {
  EXPECT_EQ(UCompat::StripHotKey("&File && Save"), "File  Save");
  const std::string empty;
  const char* p = UCompat::AddressOfFirstChar(empty);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, '\0');
  // The second argument is a power of ten: 2 rounds to hundreds, -2 to hundredths.
  EXPECT_EQ(UCompat::RoundTo(1234.5678, 2), 1200);
  EXPECT_NEAR(UCompat::RoundTo(1234.5678, -2), 1234.57, 1e-9);
  EXPECT_EQ(UCompat::RoundTo(250, 2), 200); // halves to even
  EXPECT_EQ(UCompat::RoundTo(350, 2), 400);
  EXPECT_EQ(UCompat::QuoteCommandLineArgument("a b"), "a b");

  char buf[] = "abcdef";
  UCompat::HMemCpy(buf + 1, buf, 4); // overlapping
  // A plain forward byte copy would spread the first letter and give "aaaaaf".
  EXPECT_STREQ(buf, "aabcdf");

  TMemoryStream m;
  UCompat::WriteNewLine(m);
  EXPECT_EQ(m.DataString(), "\n");

  UCompat::SetInOutRes(5);
  EXPECT_EQ(UCompat::InOutRes(), 5);
  // TakeInOutRes returns the value and resets it to 0; InOutRes just looks.
  EXPECT_EQ(UCompat::TakeInOutRes(), 5);
  EXPECT_EQ(UCompat::InOutRes(), 0);

  uint32_t watched = 7;
  // The value 7 is remembered along with the address, and CheckPointer throws once the two differ.
  UCompat::SetCheckPointer(&watched);
  EXPECT_NO_THROW(UCompat::CheckPointer());
  watched = 8;
  try {
    UCompat::CheckPointer();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Corrupt");
  }
  // Ends the watch while the local variable still exists.
  UCompat::SetCheckPointer(nullptr);
  EXPECT_NO_THROW(UCompat::CheckPointer());
  UCompat::Yield();
  UCompat::AllowCtrlC();
}

TEST(UCompat, UnlockedLoadFromFile) {
  TempDir dir;
  fs::path file = dir.path / "spectrum.dat";
  std::ofstream(file, std::ios::binary) << "1 2\n3 4\n";
  std::ofstream writer(dir.path / "growing.dat"); // still open for writing elsewhere
  // Without the flush the word could still sit in the writer's buffer and the load would find an
  // empty file.
  writer << "partial" << std::flush;
  TMemoryStream m;
  UCompat::UnlockedLoadFromFile(m, file.string());
  EXPECT_EQ(m.DataString(), "1 2\n3 4\n");
  // Loading replaces what the stream held before.
  UCompat::UnlockedLoadFromFile(m, (dir.path / "growing.dat").string());
  EXPECT_EQ(m.DataString(), "partial");
  EXPECT_THROW(UCompat::UnlockedLoadFromFile(m, (dir.path / "missing").string()), EFOpenError);
}
