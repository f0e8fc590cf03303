// Writing a file so that a failure half-way never costs the previous
// version: the new content goes to a temporary file beside the target, and
// only Save turns the old file into "<name>.bak" and the temporary file into
// the target.
#pragma once

#include <memory>
#include <string>

#include "utils/Streams.h"

namespace TempStrm {

// Creates a new, uniquely named file (owner-only) in the folder of FileName:
// its absolute name followed by six random characters. TempName receives the
// name; the result is the open handle. A failure raises the system's error.
int TmpFileHandleFor(const std::string& FileName, std::string& TempName);
// The same, wrapped in a stream that closes the handle when freed; the
// caller owns the stream and the file.
std::unique_ptr<THandleStream> TempStreamFor(const std::string& FileName, std::string& TempName);

// The renames Save makes go through this, so a test can make one fail. It
// returns 0 on success and -1 (errno set) on failure, as rename(2) does.
using TRenameFunc = int (*)(const char* from, const char* to);
// Installs a rename (nullptr: the system's) and returns the previous one.
TRenameFunc SetRenameFunc(TRenameFunc f);

} // namespace TempStrm

// Create, write the whole new content, Save, free: the previous version is
// then "<name>.bak". Freeing without Save discards the new content and
// leaves the file (and any ".bak") as it was. A target that is a symbolic
// link stays one: the file it names is replaced, its ".bak" beside it. The
// new file keeps the old one's permission bits; a new target gets 0666 less
// the umask.
class TBackupStream : public THandleStream {
public:
  // Raises "<full name> is read only" when the file exists and its
  // permission bits refuse writing to the effective user (root included);
  // nothing is created then.
  explicit TBackupStream(const std::string& FileName);
  ~TBackupStream() override;
  TBackupStream(const TBackupStream&) = delete;
  TBackupStream& operator=(const TBackupStream&) = delete;

  // Puts the new content on disk and makes the renames. After a failed
  // Save the stream is closed and the temporary file is kept: when the last
  // rename fails, the new content is there and the old one in the ".bak".
  void Save();

  const std::string& TempName() const { return m_tempName; }
  // The file that is replaced (a symbolic link followed to its target).
  const std::string& FileName() const { return m_fileName; }
  bool Closed() const { return m_closed; }

private:
  std::string m_tempName;
  std::string m_fileName;
  bool m_closed = false;
};
