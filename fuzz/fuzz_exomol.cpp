// ExoMol files and KEVR constants files, the two importers that build a
// model from levels: the first byte chooses what the rest is.
//   0: a ".states" file, imported;
//   1: a ".trans" file, read into a small imported rotor (ten states);
//   2: a KEVR constants file.
// Whatever is imported passes the project round trip.
#include "fuzz/FuzzProject.h"
#include "orvante/import/ExoMol.h"
#include "orvante/import/ImportKEVR.h"

namespace {

// A rigid rotor's states: ID J + 1, E = B J(J+1), g = 2J + 1, J and a
// state label.
std::string RotorStates() {
  std::string s;
  for (int J = 0; J < 10; ++J) {
    char line[96];
    std::snprintf(line, sizeof line, "%12d %12.6f %6d %7d  X %d\n", J + 1, 1.9225 * J * (J + 1),
                  2 * J + 1, J, J);
    s += line;
  }
  return s;
}

std::unique_ptr<TMixture> ImportStates(const std::string& text) {
  FuzzProject::TInput in(text, "f.states");
  return ExoMol::ImportExoMolFile(in.Text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  const std::string text = Fuzz::Text(data + 1, size - 1);
  std::unique_ptr<TMixture> mix;
  switch (mode) {
  case 0:
    if (!Fuzz::Expected([&] { mix = ImportStates(text); })) return 0;
    break;
  case 1: {
    mix = ImportStates(RotorStates());
    auto* mol = dynamic_cast<TExoMolMolecule*>(mix->GetSpecies(0)->GetItem(0));
    if (!mol) Fuzz::Fail("the rotor's states import no molecule", RotorStates());
    auto* t = TMNode::New<TExoMolTransitions>(mol);
    t->SetBraKetName("ExoManifold", "ExoManifold");
    mol->TransitionMomentsStale = true;
    (void)mol->FixupProperties();
    FuzzProject::TInput in(text, "f.trans");
    Fuzz::Expected([&] { t->ReadTransStream(in.Text); });
    break;
  }
  default: {
    FuzzProject::TInput in(text, "f.txt");
    if (!Fuzz::Expected([&] { mix = ImportKEVR::ImportKEVRFile(in.Text); })) return 0;
    break;
  }
  }
  if (mix) FuzzProject::RoundTrip(mix.get(), text);
  return 0;
}
