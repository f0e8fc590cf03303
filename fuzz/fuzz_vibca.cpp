// Normal-coordinate-analysis input files: bad bytes raise the system's
// exceptions only; what imports passes the fix-up and saves, loads and
// saves again to the same text, and the writer's text for it imports again.
#include <memory>
#include <string>

#include "fuzz/FuzzImportCheck.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/import/ImportVIBCA.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "tests/orvante/ChannelCapture.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitOrvante();
  return 0;
}

namespace {

std::unique_ptr<TMixture> Import(const std::string& text) {
  TMemoryStream ms(text);
  TTextStream ts(&ms);
  ts.FileName = "fuzz.vib";
  return ImportVIBCA::ImportVIBCAFile(ts);
}

TInternalCoords* Coords(TMixture& mix) {
  auto* mol = static_cast<TVibratingMolecule*>(mix.GetSpecies(0)->GetItem(0));
  TElectronicState* s = mol->ElectronicStates().at(0);
  for (int32_t i = 0; i < s->Count(); ++i)
    if (auto* ic = dynamic_cast<TInternalCoords*>(s->GetItem(i))) return ic;
  return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string text = Fuzz::Text(data, size);
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  std::unique_ptr<TMixture> mix;
  if (!Fuzz::Expected([&] { mix = Import(text); }) || !mix) return 0;
  // The writer may refuse (a coordinate kind or value it has no columns
  // for); what it does write must import again.
  std::string written;
  bool wrote = false;
  if (TInternalCoords* ic = Coords(*mix))
    wrote = Fuzz::Expected([&] {
      ChannelCapture out;
      ImportVIBCA::WriteVIBCAFile(out.channel, *ic);
      written = out.Text();
    });
  if (wrote) {
    try {
      (void)Import(written);
    } catch (const Exception& e) {
      Fuzz::Fail("the written text does not import", text + "\n----\n" + written, e.what());
    }
  }
  Fuzz::CheckImported(mix.get(), text);
  return 0;
}
