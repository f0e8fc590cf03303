// JB95 files: the bytes, after a first line holding "IAR", are a species
// file; the same bytes are then an assigned-line list read on a fixed small
// model. Bad input raises the system's exceptions only; a species that
// imports passes the fix-up and saves, loads and saves again to the same
// text.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "fuzz/FuzzImportCheck.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/ImportJB95.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

// Kept for the program's life and never destroyed: the node notifications
// it would tell at exit are gone by then.
TMixture* Model = nullptr;
std::string Folder;

const char* const ModelText = "IAR\nVERSION v5.0\nCOMMENT\nNO COMMENT\nGROUND\n3000 2000 1000\n"
                              "<DJ>\n0 0 0\n<dJ>\n0 0\nEXCITED\n3100 2100 1100\n<DJ>\n0 0 0\n"
                              "<dJ>\n0 0\nORIGIN\n5000\nREDUCTION\n0 1\nNUCLEAR\n1 1 1 1\n"
                              "TRANSITION\n1\nTRANSITION\n1 0 0\nTEMPERATURES(K)\n3 0 0 MHz\n";

std::unique_ptr<TMixture> Species(const std::string& text) {
  TMemoryStream ms(text);
  TTextStream ts(&ms);
  ts.FileName = Folder + "/fuzz.in";
  return ImportJB95::ImportJB95File(ts);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitOrvante();
  char name[] = "/tmp/fuzz_jb95.XXXXXX";
  if (!mkdtemp(name)) std::abort();
  Folder = name;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  Model = Species(ModelText).release();
  (void)Model->FixupProperties();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string text = Fuzz::Text(data, size);
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  std::unique_ptr<TMixture> mix;
  if (Fuzz::Expected([&] { mix = Species("IAR\n" + text); }) && mix)
    Fuzz::CheckImported(mix.get(), text);
  const std::string list = Folder + "/lines.txt";
  std::ofstream(list, std::ios::binary) << text;
  Obs::ClearObservations();
  int32_t warnings = 0;
  (void)Fuzz::Expected([&] {
    Obs::AddToObservations(Model, list, warnings, nullptr, 0, TObsType::obLine, TTakeWeight::tkAll,
                           {TValueTypes::vPosition}, Obs::FindReaderClass("jb95"), nullptr, "");
  });
  Obs::ClearObservations();
  return 0;
}
