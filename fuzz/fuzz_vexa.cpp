// Data files of the older symmetric-top program, in both layouts: only the system's own
// errors leave the importer, and what imports passes its fixup and saves and
// loads to the same text.
#include "fuzz/FuzzProject.h"
#include "orvante/import/VexaImport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  FuzzProject::ImportBothLayouts(Fuzz::Text(data, size), "this is a vexa file",
                                 &VexaImport::ImportVexaFile);
  return 0;
}
