#include "orvante/app/DocumentShell.h"

#include "orvante/app/FitCycle.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/Overlay.h"

TMNode* TDocumentShell::GlobalMixture() {
  TMainDocument* d = Main::Document();
  return d ? d->Mixture() : nullptr;
}

TMNode* TDocumentShell::GlobalOverlays() {
  TMainDocument* d = Main::Document();
  return d ? d->Overlays() : nullptr;
}

void TDocumentShell::LoadGeneralFile(const std::string& name, bool merge, bool catAsOverlay,
                                     TResonanceUnits units) {
  if (TMainDocument* d = Main::Document()) d->LoadGeneralFile(name, merge, catAsOverlay, units);
}

void TDocumentShell::AddOverlay(const std::string& name, bool add, TResonanceUnits units) {
  if (TMainDocument* d = Main::Document()) d->AddOverlay(name, add, units);
}

void TDocumentShell::LoadAnyObservations() {
  FitCycle::LoadAnyObservations();
}

namespace DocumentShell {

TDocumentShell& Instance() {
  static TDocumentShell shell;
  return shell;
}

} // namespace DocumentShell
