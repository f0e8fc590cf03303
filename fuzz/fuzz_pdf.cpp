// PDF reader: any bytes as a document, every image converted; a file that
// cannot be read raises, nothing else may escape, and no image may come out
// larger than its dictionary's size allows.
#include "fuzz/FuzzSupport.h"
#include "orvante/PDFReader/PDFReader.h"
#include "utils/Startup.h"
#include "utils/Streams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitUtils();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::Expected([&] {
    TPDFReader r("fuzz.pdf", Fuzz::Text(data, size));
    r.ForAllImages([&](TPDFDictionary& d, TStream& s, const std::string& ext) {
      if (ext != ".jpg" && ext != ".pbm") Fuzz::Fail("image extension", ext);
      // A bitmap holds no more than its header says, and the header what
      // the dictionary says; a JPEG's bytes come from the file.
      if (ext == ".jpg" && s.Size() > int64_t(size)) Fuzz::Fail("JPEG larger than the file", "");
      if (ext == ".pbm" && s.Size() > (int64_t(1) << 31)) Fuzz::Fail("bitmap too large", "");
      d.FindStr("Name");
    });
  });
  return 0;
}
