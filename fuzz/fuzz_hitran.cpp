// HITRAN line lists and the HITRAN molecules of project files; the first
// byte chooses which the rest is (0: a ".par" list, imported; 1: a project
// file, loaded). Anything is imported or loaded, or refused with the
// system's own error; what was made passes the project round trip (its
// entries, manifolds and quanta come back as they were saved).
#include "fuzz/FuzzProject.h"
#include "orvante/import/Hitran.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzProject::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool project = data[0] & 1;
  const std::string text = Fuzz::Text(data + 1, size - 1);
  std::unique_ptr<TMixture> mix;
  if (!Fuzz::Expected([&] {
        if (project) {
          mix = FuzzProject::Loaded(text, "h.ovt");
        } else {
          FuzzProject::TInput in(text, "lines.par");
          mix = Hitran::ImportHITRANFile(in.Text);
        }
      }) ||
      !mix)
    return 0;
  FuzzProject::RoundTrip(mix.get(), text);
  return 0;
}
