/*
 * Answers the shell services from the objects that own the data: the open document for the
 * project, overlays and file opening, the lines window's model for found lines and observations.
 * The owner is looked up on each such call and not kept here, so either may come and go. Without
 * it, queries give nullptr or false and actions do nothing. Loading observations for a fit goes to
 * the fit cycle, which picks the source.
 */
#include "orvante/app/DocumentShell.h"

#include "orvante/app/FitCycle.h"
#include "orvante/app/LinesModel.h"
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

bool TDocumentShell::UsePeakFitter() {
  TMainDocument* d = Main::Document();
  return d && d->UsePeakFitterItem;
}

void TDocumentShell::LoadAnyObservations() {
  FitCycle::LoadAnyObservations();
}

namespace {
// An unset hook and a hook without a model both give nullptr, which the callers test.
TLinesModel* WindowModel() {
  return LineWindow::WindowModelHook ? LineWindow::WindowModelHook() : nullptr;
}
} // namespace

void TDocumentShell::AssignLines(const TFoundPeak& peak) {
  if (TLinesModel* m = WindowModel()) m->AssignLines(peak, false);
}

void TDocumentShell::AddFoundLine(const TLine& line, TResonanceUnits units, int32_t) {
  if (TLinesModel* m = WindowModel()) m->AddLine(line, units);
}

TLines* TDocumentShell::WindowLines() {
  TLinesModel* m = WindowModel();
  // Points into the model, which keeps ownership.
  return m ? &m->Lines : nullptr;
}

bool TDocumentShell::LineWindowHasObservations() {
  TLinesModel* m = WindowModel();
  return m && m->HasObservations();
}

void TDocumentShell::LoadLineWindowObservations(const std::string&, TObsType, TTakeWeight take,
                                                bool) {
  // The window's own loader: all its lines, its list type and fit style.
  if (TLinesModel* m = WindowModel()) m->LoadObservations(take, false);
}

namespace DocumentShell {

TDocumentShell& Instance() {
  // Built on the first call.
  static TDocumentShell shell;
  return shell;
}

} // namespace DocumentShell
