#include "utils/TempStrm.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

TempStrm::TRenameFunc g_rename = nullptr;

int DoRename(const char* from, const char* to) {
  return g_rename ? g_rename(from, to) : ::rename(from, to);
}

std::string AbsoluteName(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec);
  return ec ? name : full.string();
}

// Follows a chain of symbolic links to the name of the file it ends at
// (which need not exist yet): that file is the one replaced, so the link
// itself stays a link.
std::string FollowLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(size_t(PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return path;
    const std::filesystem::path target(std::string(buf.data(), size_t(n)));
    path = target.is_absolute() ? target.string()
                                : (std::filesystem::path(path).parent_path() / target).string();
  }
  throw EFCreateError(Format("Cannot create file \"%s\". %s", path, std::strerror(ELOOP)));
}

bool InGroup(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int m = ::getgroups(n, groups.data());
  for (int i = 0; i < m; ++i)
    if (groups[size_t(i)] == gid) return true;
  return false;
}

// From the permission bits alone: root may write to anything, but a file
// the user marked read-only must still be refused for root.
bool WritableByUser(const struct stat& st) {
  const uid_t uid = ::geteuid();
  if (uid == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

// The process's umask, read without changing it (umask(2) can only be read
// by setting it, which would race with other threads creating files).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

bool Exists(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

// The renames are only durable once the folder that holds them is.
void SyncFolder(const std::string& fileName) {
  const std::string folder = std::filesystem::path(fileName).parent_path().string();
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

} // namespace

namespace TempStrm {

int TmpFileHandleFor(const std::string& FileName, std::string& TempName) {
  const std::string pattern = AbsoluteName(FileName) + "XXXXXX";
  std::string name = pattern;
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    throw EFCreateError(Format("Cannot create file \"%s\". %s", pattern, std::strerror(errno)));
  TempName = name;
  return fd;
}

std::unique_ptr<THandleStream> TempStreamFor(const std::string& FileName, std::string& TempName) {
  // The caller owns the file with the stream: freeing it closes the handle.
  class TOwnedHandleStream : public THandleStream {
  public:
    using THandleStream::THandleStream;
    ~TOwnedHandleStream() override { ::close(m_handle); }
  };
  return std::make_unique<TOwnedHandleStream>(TmpFileHandleFor(FileName, TempName));
}

TRenameFunc SetRenameFunc(TRenameFunc f) {
  TRenameFunc previous = g_rename;
  g_rename = f;
  return previous;
}

} // namespace TempStrm

TBackupStream::TBackupStream(const std::string& FileName) : THandleStream(-1) {
  const std::string target = FollowLinks(AbsoluteName(FileName));
  struct stat st;
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode))
    throw EFCreateError(Format("Cannot create file \"%s\". %s", target, std::strerror(EISDIR)));
  if (existed && !WritableByUser(st)) throw EFCreateError(target + " is read only");
  m_handle = TempStrm::TmpFileHandleFor(target, m_tempName);
  try {
    mode_t mode = 0666 & ~CurrentUmask();
    if (existed) {
      mode = st.st_mode & 07777;
      // Keep the group (and, for root, the owner) where allowed; the bits
      // are set after, as a change of owner clears set-id bits.
      if (::fchown(m_handle, st.st_uid, st.st_gid) != 0)
        (void)!::fchown(m_handle, uid_t(-1), st.st_gid);
    }
    if (::fchmod(m_handle, mode) != 0)
      throw EFCreateError(
          Format("Cannot set the permissions of \"%s\". %s", m_tempName, std::strerror(errno)));
  } catch (...) {
    ::close(m_handle);
    m_handle = -1;
    ::unlink(m_tempName.c_str());
    throw;
  }
  m_fileName = target;
}

TBackupStream::~TBackupStream() {
  if (m_handle >= 0 && !m_closed) {
    ::close(m_handle);
    m_handle = -1;
    m_closed = true;
    ::unlink(m_tempName.c_str());
  }
}

void TBackupStream::Save() {
  if (m_handle < 0 || m_closed) return;
  const int fd = m_handle;
  m_handle = -1;
  m_closed = true;
  // The data must be on disk before a rename makes it the file: otherwise a
  // crash right after could leave an empty target and the old text in ".bak".
  int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0)
    throw EWriteError(Format("Cannot write file \"%s\". %s", m_tempName, std::strerror(error)));

  const std::string backup = m_fileName + ".bak";
  if (Exists(backup) && ::unlink(backup.c_str()) != 0)
    throw EInOutError(Format("Can't delete old backup file %s", backup));
  if (Exists(m_fileName) && DoRename(m_fileName.c_str(), backup.c_str()) != 0)
    throw EInOutError(Format("Can't rename old file (%s) to %s", m_fileName, backup));
  if (DoRename(m_tempName.c_str(), m_fileName.c_str()) != 0)
    throw EInOutError(Format("Can't rename new file (%s) to %s", m_tempName, m_fileName));
  SyncFolder(m_fileName);
}
