/*
 * Runs TBackupStream through a table of saves in real folders, then checks the temporary files
 * beneath it. Each case prepares a fresh folder, writes "new" through the stream, and compares the
 * error text, the complete folder listing and the mode bits with the table. Failures that are hard
 * to provoke on a real disk come from a replaced rename function. That function and the umask are
 * shared by the whole process, so small scope objects set them and put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../ExceptionText.h"
#include "utils/RunTime.h"
#include "utils/TempStrm.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  // The unnamed stream is destroyed at the end of the statement, so the text is on disk on return.
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

int ModeOf(const std::string& path) {
  struct stat st;
  // stat follows links, so a link yields its target's mode. A missing file gives -1, which no mode
  // equals.
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A fresh folder per case, so that the listing below sees only its files.
std::string FreshFolder() {
  // mkdtemp overwrites the six X in place, hence the writable buffer.
  std::string pattern = testing::TempDir() + "/backupXXXXXX";
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp";
  return fs::canonical(pattern).string();
}

// Everything in the folder, recursively: a file by its content, a folder as
// "<dir>", a link as "-> target". A temporary file (the name of a file there
// and six characters) is listed as that name + "$T".
std::map<std::string, std::string> Listing(const std::string& dir) {
  // The whole name must match: "xAb3dE9" is listed as "x$T", while "x.bak" stays as it is because
  // the dot is not in the class.
  static const std::regex temp("(x|real)[A-Za-z0-9]{6}");
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    // Not fs::relative: it would follow a link to its target.
    std::string rel = e.path().lexically_relative(dir).string();
    const std::string leaf = e.path().filename().string();
    std::smatch m;
    if (std::regex_match(leaf, m, temp))
      rel = (fs::path(rel).parent_path() / (m[1].str() + "$T")).string();
    // Links are tested first, because is_directory follows them and would list a link to a folder
    // as a folder.
    if (e.is_symlink())
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      out[rel] = "<dir>";
    else
      out[rel] = ReadFile(e.path().string());
  }
  return out;
}

class TUmask {
public:
  // umask returns the mask it replaces, which the destructor sets again.
  explicit TUmask(mode_t m) : m_old(::umask(m)) {}
  ~TUmask() { ::umask(m_old); }

private:
  mode_t m_old;
};

class TRenameSeam {
public:
  explicit TRenameSeam(TempStrm::TRenameFunc f) : m_old(TempStrm::SetRenameFunc(f)) {}
  ~TRenameSeam() { TempStrm::SetRenameFunc(m_old); }

private:
  TempStrm::TRenameFunc m_old;
};

bool EndsWith(const char* s, const char* tail) {
  const std::string a(s), b(tail);
  // The size test comes first, as the subtraction would wrap for a tail longer than the string.
  return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
}

// The move of the new file fails (its source is the temporary file).
int FailNewRename(const char* from, const char* to) {
  // A save renames the old file to ".bak" and the temporary file to the target, so the ending of
  // the destination tells the two moves apart.
  if (!EndsWith(to, ".bak")) {
    errno = EXDEV;
    return -1;
  }
  return ::rename(from, to);
}

int FailOldRename(const char* from, const char* to) {
  if (EndsWith(to, ".bak")) {
    errno = EXDEV;
    return -1;
  }
  return ::rename(from, to);
}

// Cases name only the fields that differ from these defaults. Designated initialisers must follow
// the order of declaration, so moving a field here breaks the table.
struct TCase {
  const char* Name = "";
  // Called without a check, so every case must give one, if only an empty lambda; an empty
  // std::function would throw.
  std::function<void(const std::string& dir)> Setup = {};
  std::string Target = "x"; // the name written, relative to the folder
  bool DoSave = true;
  // A new file ends with 0666 less this mask: 022 gives 0644, 002 gives 0664.
  mode_t Umask = 022;
  TempStrm::TRenameFunc Rename = nullptr;
  // The message expected ("$D" the folder, "$T" the temporary file).
  std::string Error = {};
  bool ErrorAtCreate = false;
  std::map<std::string, std::string> After = {};
  // The mode the written file ends with ("x", or the file a link names).
  std::string ModeOf = "x";
  // Negative means that the mode is not checked.
  int Mode = -1;
};

} // namespace

TEST(TempStrm, BackupStreamCases) {
  const auto dir = [](const std::string& d, const std::string& name) { return d + "/" + name; };
  const std::vector<TCase> cases = {
      {.Name = "new file: created, no .bak",
       .Setup = [](const std::string&) {},
       .After = {{"x", "new"}},
       .Mode = 0644},
      {.Name = "new file, umask 002",
       .Setup = [](const std::string&) {},
       .Umask = 002,
       .After = {{"x", "new"}},
       .Mode = 0664},
      {.Name = "second save: old -> .bak, older .bak replaced",
       .Setup =
           [&](const std::string& d) {
             WriteFile(dir(d, "x"), "old");
             WriteFile(dir(d, "x.bak"), "older");
           },
       .After = {{"x", "new"}, {"x.bak", "old"}}},
      {.Name = "freed without Save: nothing changes, temporary removed",
       .Setup =
           [&](const std::string& d) {
             WriteFile(dir(d, "x"), "old");
             WriteFile(dir(d, "x.bak"), "older");
             ::chmod(dir(d, "x").c_str(), 0600);
           },
       .DoSave = false,
       .After = {{"x", "old"}, {"x.bak", "older"}},
       .Mode = 0600},
      {.Name = "read-only target refused at once",
       .Setup =
           [&](const std::string& d) {
             WriteFile(dir(d, "x"), "old");
             ::chmod(dir(d, "x").c_str(), 0444);
           },
       .Error = "$D/x is read only",
       .ErrorAtCreate = true,
       .After = {{"x", "old"}},
       .Mode = 0444},
      {.Name = "old backup cannot be deleted",
       .Setup =
           [&](const std::string& d) {
             WriteFile(dir(d, "x"), "old");
             // A folder with a file inside cannot be removed by a plain delete, even by root, whom
             // permission bits would not stop.
             fs::create_directory(dir(d, "x.bak"));
             WriteFile(dir(d, "x.bak/f"), "f");
           },
       .Error = "Can't delete old backup file $D/x.bak",
       .After = {{"x", "old"}, {"x.bak", "<dir>"}, {"x.bak/f", "f"}, {"x$T", "new"}}},
      {.Name = "old file cannot be renamed",
       .Setup = [&](const std::string& d) { WriteFile(dir(d, "x"), "old"); },
       .Rename = FailOldRename,
       .Error = "Can't rename old file ($D/x) to $D/x.bak",
       .After = {{"x", "old"}, {"x$T", "new"}}},
      {.Name = "new file cannot be renamed: new in temporary, old in .bak",
       .Setup = [&](const std::string& d) { WriteFile(dir(d, "x"), "old"); },
       .Rename = FailNewRename,
       .Error = "Can't rename new file ($T) to $D/x",
       .After = {{"x.bak", "old"}, {"x$T", "new"}}},
      {.Name = "permission bits of the old file kept",
       .Setup =
           [&](const std::string& d) {
             WriteFile(dir(d, "x"), "old");
             ::chmod(dir(d, "x").c_str(), 0640);
           },
       .After = {{"x", "new"}, {"x.bak", "old"}},
       .Mode = 0640},
      {.Name = "symbolic link: stays a link, its target replaced",
       .Setup =
           [&](const std::string& d) {
             fs::create_directory(dir(d, "sub"));
             WriteFile(dir(d, "sub/real"), "old");
             ::chmod(dir(d, "sub/real").c_str(), 0604);
             // A relative link is resolved from the folder that holds it, not from the working
             // directory.
             fs::create_symlink("sub/real", dir(d, "x"));
           },
       .After =
           {{"x", "-> sub/real"}, {"sub", "<dir>"}, {"sub/real", "new"}, {"sub/real.bak", "old"}},
       .ModeOf = "sub/real",
       .Mode = 0604},
      {.Name = "link to a file not there yet",
       .Setup = [&](const std::string& d) { fs::create_symlink("real", dir(d, "x")); },
       .After = {{"x", "-> real"}, {"real", "new"}},
       .ModeOf = "real",
       .Mode = 0644},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string d = FreshFolder();
    // Set before Setup runs, so the files made there are subject to the mask as well.
    TUmask mask(c.Umask);
    TRenameSeam seam(c.Rename);
    c.Setup(d);
    std::string temp, error;
    try {
      TBackupStream s(dir(d, c.Target));
      // Copied while the stream exists, since the expected message needs it afterwards. It stays
      // empty if the constructor throws.
      temp = s.TempName();
      EXPECT_FALSE(c.ErrorAtCreate) << "created";
      s.WriteString("new");
      if (c.DoSave) {
        // Catching here keeps the stream alive after a failed Save, so that its state can be
        // examined. The outer handler takes errors of the constructor.
        try {
          s.Save();
        } catch (const Exception& e) {
          error = e.Message;
          EXPECT_TRUE(s.Closed());
          // A closed stream takes nothing more.
          EXPECT_THROW(s.WriteString("more"), EWriteError);
          s.Save(); // does nothing a second time
        }
      }
    } catch (const Exception& e) {
      error = e.Message;
    }
    // The dollar is escaped, as it would otherwise mean the end of the text.
    std::string expected = std::regex_replace(c.Error, std::regex("\\$D"), d);
    expected = std::regex_replace(expected, std::regex("\\$T"), temp);
    EXPECT_EQ(error, expected);
    // The stream is gone by now, so the listing also shows what its destructor did: the temporary
    // file is removed if Save was never called, but kept with the new text after a failed Save.
    EXPECT_EQ(Listing(d), c.After);
    if (c.Mode >= 0) {
      EXPECT_EQ(ModeOf(dir(d, c.ModeOf)), c.Mode) << std::oct << c.Mode;
    }
  }
}

TEST(TempStrm, TemporaryFiles) {
  const std::string d = FreshFolder();
  std::string name;
  int handle = -1;
  {
    auto s = TempStrm::TempStreamFor(d + "/t", name);
    s->WriteString("abc");
    handle = s->Handle();
  }
  // Freeing the stream closed the file.
  EXPECT_EQ(::fcntl(handle, F_GETFD), -1);
  // Two for "/t" and six for the characters that make the name unique.
  ASSERT_EQ(name.size(), d.size() + 2 + 6);
  EXPECT_EQ(name.rfind(d + "/t", 0), 0u);
  EXPECT_EQ(ModeOf(name), 0600); // owner only until its bits are given
  EXPECT_EQ(ReadFile(name), "abc");
  EXPECT_EQ(Message([&] { TempStrm::TmpFileHandleFor(d + "/missing/t", name); }),
            "Cannot create file \"" + d + "/missing/tXXXXXX\". No such file or directory");
}
