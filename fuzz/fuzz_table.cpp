// Parameter tables: any bytes as a text table imported onto a small model
// (states v=0 and v=1, one moment between them): once as the dialog's Test,
// after which the model's saved text must be unchanged, and once applied,
// after which the model must still save and load back to the same text.
// The table starts on a state and on the moment in turn.
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "lutils/ItemStrm.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/Importer.h"
#include "orvante/molecules/linear/HundA.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/xml/ovXMLRead.h"

namespace {

struct TModel {
  TModel() {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(Mix.get());
    species->SetName("Species");
    auto* mol = TMNode::New<TLinearMolecule>(species);
    mol->SetName("Mol");
    auto* man = TMNode::New<TLinearManifold>(mol);
    man->SetName("Ground");
    V0 = TMNode::New<TLinear>(man);
    V0->SetName("v=0");
    TMNode::New<TLinear>(man)->SetName("v=1");
    auto* group = TMNodePair::New<TTransitionMoments>(mol, man, man);
    Moment = TMNode::New<TSphericalTransitionMoment>(group);
    Moment->SetBraKetName("v=1", "v=0");
  }
  std::unique_ptr<TMixture> Mix;
  TLinear* V0;
  TSphericalTransitionMoment* Moment;
};

std::string Saved(TMNode* root) {
  TMemoryStream ms;
  root->SaveToStream(ms, false, nullptr);
  return ms.DataString();
}

std::string Reloaded(const std::string& text) {
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "fuzz");
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  m->ReadProperties(doc->GetDocumentElement(), true);
  m->FixupProperties();
  return Saved(m.get());
}

void Import(TMNode* start, const std::string& bytes, bool apply) {
  TMemoryStream ms(bytes);
  TTextItemStream items(ms, "fuzz.csv");
  TextChannel log; // nowhere: only the model's state is checked
  log.InOutFunc = log.FlushFunc = [](TextChannel& c) {
    c.BufPos = 0;
    return 0;
  };
  log.Rewrite();
  Importer::ImportMNodes(log, start, items, "fuzz.csv", apply, apply, true, false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitOrvante();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = Fuzz::Text(data, size);
  for (bool onMoment : {false, true}) {
    TModel m;
    TMNode* start = onMoment ? static_cast<TMNode*>(m.Moment) : m.V0;
    const std::string before = Saved(m.Mix.get());
    Fuzz::Expected([&] { Import(start, bytes, false); });
    const std::string tested = Saved(m.Mix.get());
    if (tested != before) Fuzz::Fail("a test changed the model", before, tested);
    Fuzz::Expected([&] { Import(start, bytes, true); });
    std::string applied, again;
    if (!Fuzz::Expected([&] { applied = Saved(m.Mix.get()); })) Fuzz::Fail("no save", bytes);
    if (!Fuzz::Expected([&] { again = Reloaded(applied); }) || again != applied)
      Fuzz::Fail("saved model does not load back", applied, again);
  }
  return 0;
}
