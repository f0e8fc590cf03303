// SpecView parameter files: the bytes are a ".svw" file. Bad input raises
// the system's exceptions only; what imports passes the fix-up and saves,
// loads and saves again to the same text.
#include "fuzz/FuzzImportCheck.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/ImportSpecView.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitOrvante();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Fuzz::ImportAndCheck(Fuzz::Text(data, size), "fuzz.svw", &ImportSpecView::ImportSpecViewFile);
  return 0;
}
