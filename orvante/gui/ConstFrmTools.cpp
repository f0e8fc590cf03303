// The constants window's model tools: Make Lower and Make Higher, the
// symmetry tables and symbolic matrix elements in the log, the conversion
// of parameters to perturbation nodes, custom populations of every level
// and the CSV and matrix exports of the selected nodes. What needs no
// window is in ModelTools.
#include <algorithm>

#include <QAction>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/ModelTools.h"
#include "orvante/engine/ModelTypes.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/node/Global.h"
#include "utils/Worker.h"
#include "wutils/GridText.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NGrid.h"

namespace {

// Ties a global update to a scope, so that it is ended on every way out, including an early return
// or an exception. Copying is deleted because a copy's destructor would issue a second end for the
// one begin.
struct TGlobalUpdate {
  TGlobalUpdate() { Global::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { Global::EndGlobalUpdate(false); }
  TGlobalUpdate(const TGlobalUpdate&) = delete;
  TGlobalUpdate& operator=(const TGlobalUpdate&) = delete;
};

const char* const CSVFilter = "CSV File (*.csv)|*.csv|All files (*.*)|*.*;*";

bool ChooseCSVFile(const std::string& title, std::string& fileName) {
  TFileDialogOptions options;
  options.DefaultExt = ".csv";
  options.OverwritePrompt = true;
  return Prompts::Current().ChooseSaveFileAs(title, CSVFilter, options, fileName);
}

} // namespace

// Serves both directions through the flag. The callback pastes the generated document into the
// tree and answers with the node that is current afterwards, or null when the paste fails.
void TConstantsForm::MakeLowerItemClick(bool higher) {
  TMNode* current = CurrentMNode;
  if (!current) return;
  ModelTools::MakeLowerHigher(SelectedNodes(), current, higher,
                              [this](TXMLDocument* doc, int32_t index) -> TMNode* {
                                return PasteItemsIntoTree(doc, index) ? CurrentMNode : nullptr;
                              });
}

void TConstantsForm::SymmetryTableItemClick() {
  for (TMNode* n : SelectedNodes())
    if (auto* s = dynamic_cast<TState*>(n)) {
      // The mixture's properties are checked before the table is written. A state without a
      // molecule or mixture above it skips the check and still gets its table.
      if (auto* m = static_cast<TMolecule*>(s->AncestorWithClass(&TMolecule::StaticClassInfo())))
        if (TMixture* mix = m->GetMixture()) mix->CheckProperties();
      s->SymmetryTable(Worker::Log());
    }
}

void TConstantsForm::AllMatrixElementsItemClick() {
  Global::ReshowLogForm();
  for (TMNode* n : SelectedNodes())
    ModelTools::ShowNodeMatrixElements(Worker::Log(), n);
}

void TConstantsForm::MatrixElementsItemClick() {
  // A nucleus is accepted in place of a state by taking the state it belongs to, but the nucleus
  // itself is still what is passed on as the node.
  TMNode* node = CurrentMNode;
  TState* state = dynamic_cast<TState*>(node);
  if (!state)
    if (auto* nucleus = dynamic_cast<TNucleus*>(node)) state = nucleus->State();
  if (!state) return;
  Global::ReshowLogForm();
  const GridText::TArea a = ParGrid->Selection();
  Mixture::ShowMatrixElements(Worker::Log(), node, state, a.Top, a.Bottom, true, "");
}

void TConstantsForm::ConvertItemClick() {
  if (!Prompts::Current().ConfirmYesNo("Are you sure you want to convert the parameters?", false))
    return;
  // Opened after the confirmation, so that declining starts no update.
  TGlobalUpdate update;
  for (TMNode* n : SelectedNodes()) {
    if (auto* s = dynamic_cast<TState*>(n))
      s->ConvertToPerturbations(false);
    else if (auto* nucleus = dynamic_cast<TNucleus*>(n))
      nucleus->ConvertToPerturbations();
  }
  // The refill is only flagged here, unlike in AddAllLevelsItemClick, which calls Restuff
  // directly.
  RestuffPending = true;
}

void TConstantsForm::ConverttoPerturbationItemClick() {
  TMNode* node = CurrentMNode;
  auto* state = dynamic_cast<TState*>(node);
  auto* nucleus = dynamic_cast<TNucleus*>(node);
  if (!state && !nucleus) return;
  const GridText::TArea a = ParGrid->Selection();
  // The rows are clamped to the parameters, which count from 1: a selection of rows 0 to 9 on a
  // node with 6 parameters converts 1 to 6. A selection wholly outside that range converts
  // nothing.
  TGlobalUpdate update;
  // A converted parameter is set to zero and keeps its row.
  for (int32_t r = std::max(a.Top, 1); r <= std::min(a.Bottom, node->GetNParameters()); ++r) {
    if (state)
      state->ConvertParameter(r, true);
    else
      nucleus->ConvertParameter(r, true);
  }
  RestuffPending = true;
}

void TConstantsForm::AddAllLevelsItemClick() {
  TMNode* current = CurrentMNode;
  if (!current) return;
  auto* state = static_cast<TState*>(current->AncestorWithClass(&TState::StaticClassInfo()));
  {
    // The inner block ends the global update before Restuff runs. The current state is handed only
    // to the manifold it belongs to; other manifolds receive null.
    TGlobalUpdate update;
    for (TMNode* n : SelectedNodes())
      if (auto* m = static_cast<TManifold*>(n->AncestorWithClass(&TManifold::StaticClassInfo())))
        m->AddAllLevels(state && state->Manifold() == m ? state : nullptr);
  }
  Restuff();
}

void TConstantsForm::ExporttoCSVItemClick() {
  TMNode* current = CurrentMNode;
  if (!current) return;
  std::string fileName;
  if (!ChooseCSVFile("Export to CSV", fileName)) return;
  ModelTools::ExportCSV(fileName, SelectedMNodeList(false), current);
}

void TConstantsForm::ExportMatrixItemClick() {
  if (!CurrentMNode) return;
  // Collected before the prompt, so that no file name is asked for when there is nothing to
  // export.
  const std::vector<TMNode*> nodes = SelectedMNodeList(true);
  if (nodes.empty()) return;
  std::string fileName;
  if (!ChooseCSVFile("Export as Matrix", fileName)) return;
  ModelTools::ExportMatrix(fileName, nodes);
}
