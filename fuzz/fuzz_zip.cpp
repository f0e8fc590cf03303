// ZIP reader: walks the central directory of any bytes, prepares and reads
// every member, and looks members up by name; bad archives raise.
#include "fuzz/FuzzSupport.h"
#include "utils/Startup.h"
#include "utils/ZipLoader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitUtils();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = Fuzz::Text(data, size);
  std::vector<std::string> names;
  Fuzz::Expected([&] {
    TMemoryStream ms(bytes);
    TZipFileLoader zip(&ms);
    if (!zip.ReadHeader()) return;
    zip.FirstEntry();
    // An archive cannot list more entries than it has bytes for headers.
    for (int guard = 0; guard <= int(size / 46) + 1 && zip.NextEntry(true); ++guard) {
      names.push_back(zip.FileName);
      Fuzz::Expected([&] {
        if (zip.PrepareStream()) zip.ReadMember();
        zip.FreeStream();
      });
    }
  });
  Fuzz::Expected([&] {
    TMemoryStream ms(bytes);
    TZipFileLoader zip(&ms);
    if (!zip.ReadHeader()) return;
    for (size_t i = 0; i < names.size() && i < 4; ++i)
      if (zip.FindFile(names[i]) && zip.PrepareStream()) {
        zip.ReadMember();
        zip.FreeStream();
      }
    zip.FindFile("no such member");
  });
  return 0;
}
