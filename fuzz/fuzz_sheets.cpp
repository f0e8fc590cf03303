// Item streams: any bytes as an .ods or .xlsx workbook (through the zip
// reader, when the bytes are one), and as CSV or blank-separated text, read
// item by item to the end. Content errors raise; lines only grow, and no
// line holds more cells than a sheet has columns.
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "lutils/ItemStrm.h"
#include "lutils/LutilsStartup.h"
#include "lutils/SheetStreams.h"
#include "utils/Streams.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitLutils();
  return 0;
}

namespace {

void ReadAll(TItemStream& s) {
  int32_t last = 0;
  for (int guard = 0; !s.AtEndOfFile() && guard < 2000000; ++guard, s.NextLine()) {
    if (s.Line() <= last) Fuzz::Fail("line numbers do not grow", std::to_string(s.Line()));
    last = s.Line();
    int items = 0;
    int32_t n;
    double x;
    while (s.GetFreeItem()) {
      if (++items > 16384) Fuzz::Fail("more cells than a sheet has columns", "");
      s.IsIntegerToken(n);
      s.IsRealToken(x);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = Fuzz::Text(data, size);
  Fuzz::Expected([&] {
    TMemoryStream m(bytes);
    // .xls goes through libfreexl, not this program's code: left out.
    if (SheetStreams::DetectWorkbook(m) == SheetStreams::TWorkbookKind::Xls) return;
    if (std::unique_ptr<TItemStream> s = SheetStreams::CreateItemStream(m, "fuzz")) ReadAll(*s);
  });
  Fuzz::Expected([&] {
    TMemoryStream m(bytes);
    TTextItemStream s(m, "fuzz.csv");
    ReadAll(s);
  });
  return 0;
}
