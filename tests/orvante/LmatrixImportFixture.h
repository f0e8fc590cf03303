// A normal-mode file read through the l-matrix importer from text: the
// model it gives or the error it raised, with the questions it asked.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Mixture.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "tests/LogCapture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

struct TLmatrixImport {
  explicit TLmatrixImport(const std::string& text) : ms(text), ts(&ms) {
    Prompts::TScopedPrompts scope(prompts);
    try {
      mix = ImportLmatrix::ImportLmatrixFile(ts);
    } catch (const Exception& e) {
      error = e.what();
    }
  }
  TMemoryStream ms;
  TTextStream ts;
  TScriptedPrompts prompts;
  LogCapture log;
  std::unique_ptr<TMixture> mix;
  std::string error;

  TVibratingMolecule* Mol() const {
    return static_cast<TVibratingMolecule*>(mix->GetSpecies(0)->GetItem(0));
  }
  std::vector<TElectronicState*> States() const { return Mol()->ElectronicStates(); }
  TElectronicState* State(size_t i) const { return States().at(i); }
  TMolecularNucleus* Nucleus(size_t s, int32_t i) const {
    State(s)->AdjustNuclei(false);
    return static_cast<TMolecularNucleus*>(State(s)->Nuclei.at(size_t(i)));
  }
  double Omega(size_t s, int32_t mode) const {
    return State(s)->Mode(mode)->GetParameter(TVibrationalMode::pOmega);
  }
  double L(size_t s, int32_t mode, int32_t k) const {
    return State(s)->Mode(mode)->GetParameter(TVibrationalMode::FirstLParameter + k);
  }
  // How many times the user was told exactly this.
  int Told(const std::string& text) const {
    return int(std::count(prompts.Asked.begin(), prompts.Asked.end(), "Inform: " + text));
  }
};
