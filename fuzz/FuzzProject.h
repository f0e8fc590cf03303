// What the harnesses of the readers of the real program share: its start-up,
// a small model to read observations and checks against, and the project
// round trip that every reader whose result can be saved must pass: a
// loaded or imported model saves, the saved text loads, and the second save
// is the first.
#pragma once

#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Mixture.h"
#include "orvante/node/MNode.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace FuzzProject {

// A 1-Sigma rotor with a dipole, in one manifold: every reader of lines and
// levels finds something to assign to.
inline const char* kRotor = R"(<?xml version="1.0"?>
<Mixture Version="ORVANTE 11.0.0" Name="CO" IntensityUnits="EinsteinA">
  <Species Name="CO">
    <LinearMolecule Name="12C16O" Jmax="40">
      <LinearManifold Name="X" Initial="True">
        <Linear Name="X1Sigma+">
          <Parameter Name="B" Value="1.922528" Float="true" StdDev="1E-5"/>
          <Parameter Name="D" Value="6.121E-6"/>
        </Linear>
      </LinearManifold>
      <TransitionMoments Bra="X" Ket="X">
        <SphericalTransitionMoment Component="0" Bra="X1Sigma+" Ket="X1Sigma+">
          <Parameter Name="Strength" Value="0.1098"/>
        </SphericalTransitionMoment>
      </TransitionMoments>
    </LinearMolecule>
  </Species>
</Mixture>
)";

inline void Init() {
  Startup::InitOrvante();
}

inline std::string Saved(TMNode* root) {
  TMemoryStream ms;
  root->SaveToStream(ms, false, nullptr);
  return ms.DataString();
}

inline std::unique_ptr<TMixture> Loaded(const std::string& text, const std::string& name) {
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  TMemoryStream ms(text);
  m->LoadFromStream(ms, name, false);
  (void)m->FixupProperties();
  return m;
}

inline std::unique_ptr<TMixture> Rotor() {
  return Loaded(kRotor, "rotor.ovt");
}

// load -> save -> load gives the same save. The first save of an import may
// differ from the next in what a load adds (a nameless model takes its
// file's name); from the first load on, the saves are the same.
inline void RoundTrip(TMixture* mixture, const std::string& input) {
  std::string once;
  try {
    once = Saved(mixture);
  } catch (const Exception& e) {
    Fuzz::Fail("an imported model does not save", input, e.what());
  }
  std::string saves[2];
  for (std::string& save : saves) {
    std::unique_ptr<TMixture> back;
    try {
      back = Loaded(once, "fuzz.ovt");
    } catch (const Exception& e) {
      Fuzz::Fail("a saved model does not load", once, e.what());
    }
    save = once = Saved(back.get());
  }
  if (saves[0] != saves[1]) Fuzz::Fail("a save and a load change the model", saves[0], saves[1]);
}

// The input as a named text stream of the readers.
struct TInput {
  TInput(const std::string& text, const std::string& name) : Memory(text), Text(&Memory) {
    Text.FileName = name;
  }
  TMemoryStream Memory;
  TTextStream Text;
};

// A legacy data file read by an importer as it is and behind a title line
// (the two layouts): only the system's own errors leave, and what imports
// passes its fixup and round-trips.
inline void ImportBothLayouts(const std::string& text, const std::string& title,
                              std::unique_ptr<TMixture> (*import)(TTextStream&)) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  for (const std::string& file : {text, title + "\n" + text}) {
    std::unique_ptr<TMixture> mix;
    if (!Fuzz::Expected([&] {
          TMemoryStream ms(file);
          TFreeFormatStream ts(&ms);
          mix = import(ts);
          (void)mix->FixupProperties();
        }) ||
        !mix)
      continue;
    RoundTrip(mix.get(), file);
  }
}

} // namespace FuzzProject
