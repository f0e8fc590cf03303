/*
 * Feeds formulas with the data of one energy level and hands back their value as the level's
 * population factor, width or line shape. Population and width go through
 * TStateFunction::SetVariables, which copies the level's energy, quantum numbers and width into
 * the inputs, and then Evaluate. The inputs are made on first use, a step guarded by MustBeSerial.
 * The line shape splits the work: PrepareLineshape fixes the level, then LineshapeValue supplies
 * the offset and evaluates.
 */
#include "orvante/engine/PopFunc.h"
#include "orvante/engine/Molecule.h"

#include "orvante/engine/MNodeExprTables.h"
#include "utils/Vector.h"

ORV_CLASS_INFO(TCustomPopulationFunction, "")
ORV_CLASS_INFO(TCustomWidthFunction, "")
ORV_CLASS_INFO(TCustomLineshapeFunction, "")

// ---------------------------------------------------------------------------
// TStateFunction: the inputs that describe one level.

void TStateFunction::SetupVariables() {
  TMoleculeFunction::SetupVariables();
  // The list was made anew: the old inputs are gone.
  QnoVariables.clear();
  V("Result", VResult);
  V("E", VE);
  V("kB", VkB);
  V("J", VJ);
  V("Symmetry", VSymmetry);
  V("Index", VIndex);
  V("MJ", VMJ);
  V("EB", VEB);
  V("Origin", VOrigin);
  V("Width", VWidth);
  // Boltzmann's constant in the model's energy unit does not change per level.
  for (TMNode* n = Owner(); n; n = n->Owner())
    if (auto* m = dynamic_cast<TMixtureMNode*>(n)) {
      VkB->SetValue(m->BoltzmannConstant());
      VkB->SetAllValues();
      break;
    }
  // Emptied for the same reason as QnoVariables, then filled by the molecule; without a molecule
  // it stays empty.
  MoleculeVariables.clear();
  if (TMolecule* mol = Molecule()) mol->SetupStateFunctionVariables(this, MoleculeVariables);
  UpdateVariables();
}

void TStateFunction::UpdateVariables() {
  UpdateQnoVariables("", QnoVariables);
}

// Value is the figure the formula is about to replace, and the formula reads it as Result.
// Block->J is doubled, so 3 gives 1.5.
void TStateFunction::SetVariables(double Value, TEigenvalues* Block, int32_t Index) {
  // A null VResult marks that setup has not run yet, so later levels skip it.
  if (!VResult) {
    MNode::MustBeSerial();
    SetupVariables();
  }
  VResult->SetValue(Value);
  VE->SetValue(Block->GetEnergy(Index));
  VIndex->SetValue(Index);
  VMJ->SetValue(Block->J / 2.0);
  TMolecule* mol = Block->Molecule();
  VEB->SetValue(mol ? mol->E0 : 0);
  VWidth->SetValue(Block->Widths ? Block->Widths->GetValue(Index) : 0);
  // With more than one basis state, J and symmetry come from the dominant one, so J can differ
  // from MJ, which is taken from the block either way. Otherwise the block's own values serve.
  const bool hasBasis = Block->Basis.size() > size_t(1);
  TBasisState* dominant = hasBasis ? Block->GetDominantBasisState(Index) : nullptr;
  if (dominant) {
    VJ->SetValue(dominant->J / 2.0);
    VSymmetry->SetValue(dominant->SymmetryNumber);
    if (dominant->State) VOrigin->SetValue(dominant->State->EstimatedStateOrigin());
    SetQnoVariables(QnoVariables, dominant);
  } else {
    VJ->SetValue(Block->J / 2.0);
    VSymmetry->SetValue(Block->Symmetry);
  }
  // A negative setting labels each evaluation, zero none, and a positive one stops once UseCount
  // passes it: 5 still labels at a count of 5 but not at 6. Testing first spares building the
  // label when it is not wanted.
  const int32_t d = NDebug();
  if (d < 0 || (d > 0 && d >= UseCount()))
    SetDebugContext(Block->DominantLabel(Index, TQuantumNumberFormat(0)) + " ");
}

// ---------------------------------------------------------------------------

namespace {

// A null parent fails the cast and gives false.
template <class Parent> bool ChildOf(const TPersistentObject* parent) {
  return dynamic_cast<const Parent*>(parent) != nullptr;
}

} // namespace

// F goes in as Result and comes out as the formula's value, so a formula that doubles Result turns
// 0.5 into 1.
void TCustomPopulationFunction::Population(double& F, TEigenvalues* Block, int32_t Level,
                                           TSimulation*, std::unique_ptr<Exception>&, int32_t) {
  SetVariables(F, Block, Level);
  F = Evaluate();
}

std::string TCustomPopulationFunction::HelpOnSetting(int32_t i) const {
  if (i == sActive) return "If true, use this to generate the partition function";
  return TPopulationFunction::HelpOnSetting(i);
}

bool TCustomPopulationFunction::ClassCanBeChildOf(const TClassInfo*,
                                                  const TPersistentObject* parent) {
  return ChildOf<TManifold>(parent);
}

void TCustomWidthFunction::Width(double& W, TEigenvalues* Block, int32_t Level) {
  SetVariables(W, Block, Level);
  W = Evaluate();
}

std::string TCustomWidthFunction::HelpOnSetting(int32_t i) const {
  if (i == sActive) return "If true, use this to calculate the width of each level";
  return TWidthFunction::HelpOnSetting(i);
}

bool TCustomWidthFunction::ClassCanBeChildOf(const TClassInfo*, const TPersistentObject* parent) {
  return ChildOf<TState>(parent);
}

void TCustomLineshapeFunction::SetupVariables() {
  TLineShapeFunction::SetupVariables();
  V("x", Vx);
  V("Strength", VStrength);
  V("Frequency", VFrequency);
}

void TCustomLineshapeFunction::PrepareLineshape(TEigenvalues* Block, int32_t Level) {
  // No value is replaced: Result reads 0.
  SetVariables(0, Block, Level);
}

// Only the offset changes here; the level's inputs keep what PrepareLineshape stored, so call that
// first for each level.
double TCustomLineshapeFunction::LineshapeValue(double X) {
  if (!Vx) {
    MNode::MustBeSerial();
    SetupVariables();
  }
  Vx->SetValue(X);
  return Evaluate();
}

std::string TCustomLineshapeFunction::HelpOnSetting(int32_t i) const {
  if (i == sActive) return "If true, use this to calculate the lineshape of each level";
  return TLineShapeFunction::HelpOnSetting(i);
}

bool TCustomLineshapeFunction::ClassCanBeChildOf(const TClassInfo*,
                                                 const TPersistentObject* parent) {
  return ChildOf<TState>(parent);
}

namespace PopFunc {

void Init() {
  MNode::RegisterClass<TCustomPopulationFunction>();
  MNode::RegisterClass<TTable, TCustomPopulationFunction>();
  MNode::RegisterClass<TCustomWidthFunction>();
  MNode::RegisterClass<TTable, TCustomWidthFunction>();
  MNode::RegisterClass<TCustomLineshapeFunction>();
  MNode::RegisterClass<TTable, TCustomLineshapeFunction>();
}

} // namespace PopFunc
