// The level lister: rows of levels through the shower's layouts, the
// partition-function sums beside the molecule's Q, and the Q table.
#include "orvante/engine/LevelLister.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/PartFunc.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/StaticField.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/Vector.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

// Energy limits at or above this count as none.
constexpr double NoLimit = 8.5e307;
// Shared by ShowQTable, which tests the loaded blocks before any output, and ShowLevel, which
// throws it if a second molecule turns up among table rows.
const char* const SingleSpecies =
    "Please select a single species to calculate a partition function table";

Profile::TSectionName g_findNextTime("Find Next Largest Level");
Profile::TSectionName g_showLevelTime("ShowLevelTime");

// A null block or one without energies counts as empty, so callers can loop or compare cursors
// without a test of their own.
int32_t NLevels(const TEigenvalues* e) {
  return e && e->Energies ? e->Energies->Size() : 0;
}

TMatElemTypes HrotOnly() {
  return TMatElemTypes{TMatElemType::meHrot};
}

// The search starts at n itself and climbs through the owners, so a manifold is its own answer and
// null means there is none above.
TManifold* OwningManifold(TMNode* n) {
  for (TMNode* p = n; p; p = p->Owner())
    if (auto* m = dynamic_cast<TManifold*>(p)) return m;
  return nullptr;
}

// The sorted listings and the Q table: the blocks of the listed part of the
// tree, one cursor each, merged by energy.
class TSortedListing {
public:
  // State stays null unless the listed node is itself a state; only then does Advance filter
  // levels.
  TSortedListing(TLevelLister& L, TMNode* node) : L(L), State(dynamic_cast<TState*>(node)) {}

  // Fills Blocks from the subtree. A state loads the whole block set of its manifold, because the
  // choice of its own levels is left to Advance during the merge. Blocks are appended without a
  // check for duplicates, so each manifold must be reached once.
  void LoadManifolds(TMNode* n) {
    if (auto* m = dynamic_cast<TManifold*>(n)) {
      LoadManifold(m);
    } else if (dynamic_cast<TState*>(n)) {
      if (TManifold* m = OwningManifold(n->Owner())) LoadManifold(m);
    } else if (dynamic_cast<TPartitionFunction*>(n)) {
      return;
    } else {
      for (int32_t i = 0; i < n->Count(); ++i)
        LoadManifolds(n->GetItem(i));
    }
  }

  // The Q table lists the same levels at every temperature: their order is
  // merged once and then only summed again, in that order (the sums are
  // those of a merge per temperature, bit for bit).
  void ShowSorted(bool tableMode) {
    // LevelsShown starts again for each temperature while LevelsLoaded keeps its total from
    // loading; without the reset the second pass of a table would trip the count check in
    // ShowLevel. A null LastMolecule makes the first level start new sums.
    L.LevelsShown = 0;
    L.LastMolecule = nullptr;
    auto show = [&](size_t b, int32_t i, int32_t g) {
      Profile::TTimedSection t(g_showLevelTime);
      L.ShowLevel(Blocks[b], i, g);
    };
    if (tableMode) {
      if (!OrderMade) {
        Order.clear(); // a merge that failed part-way left its start
        Merge([&](size_t b, int32_t i) {
          // The degeneracy is kept with the level so that later temperatures need not ask the
          // block for it. The plain listing passes -1 instead, which tells ShowLevel to ask.
          Order.push_back({uint32_t(b), i, Blocks[b]->Degeneracy(i)});
        });
        // Set only once Merge has returned: if it throws, the flag stays false and the next
        // temperature merges from the start.
        OrderMade = true;
      }
      for (const TListed& l : Order)
        show(l.Block, l.Level, l.Degeneracy);
    } else {
      Merge([&](size_t b, int32_t i) { show(b, i, -1); });
    }
    // ShowLevel closes a molecule's sums only when the next molecule begins, so the last one has
    // to be closed here.
    L.ShowTotals();
  }

  size_t NBlocks() const { return Blocks.size(); }
  // Counts distinct molecules among blocks that hold levels; a molecule whose blocks were all
  // empty does not count.
  int32_t NMolecules() const {
    std::vector<TMolecule*> seen;
    for (TEigenvalues* e : Blocks) {
      TMolecule* m = e->Manifold->Molecule();
      if (std::find(seen.begin(), seen.end(), m) == seen.end()) seen.push_back(m);
    }
    return int32_t(seen.size());
  }

private:
  void LoadManifold(TManifold* m) {
    // The returned Q is dropped here. ShowLevel asks for it again when a molecule's sums start,
    // passing a local in the place that L.ActualOrigin has in this call.
    if (TMolecule* mol = m->Molecule())
      (void)mol->PartitionFunction(L.Simulation, L.Pending, L.ActualOrigin, 0);
    const bool fields = L.Simulation->HasFields();
    const TStaticFields exField = L.Simulation->GetExField();
    const int32_t jMax = m->FindJMax(-1, 0);
    // With fields the range is symmetric about zero. The step of 2 keeps the parity of the start,
    // so a jMax of 3 gives -3, -1, 1, 3.
    const int32_t jMin = fields ? -jMax : m->FindJMin(m->HalfSpin(0), 0);
    for (int32_t J = jMin; J <= jMax; J += 2)
      for (int32_t sym = m->FirstSym(); sym >= 0; sym = m->NextSym(sym)) {
        TEigenvalues* e = m->Eigenvalues(J, sym, HrotOnly(), exField, true, TPrintLevel::plDefault,
                                         nullptr, true, 0, true);
        const int32_t n = NLevels(e);
        // Counts whole blocks, including levels a state listing will skip, so it is an upper bound
        // for LevelsShown.
        L.LevelsLoaded += n;
        if (n > 0) {
          // Grows in large steps: the first reserve is (0 + 1 + 100) * 2 = 202 blocks, the next,
          // at 202, is (202 + 1 + 100) * 2 = 606.
          if (Blocks.size() == Blocks.capacity()) Blocks.reserve((Blocks.size() + 1 + 100) * 2);
          Blocks.push_back(e);
          // Cursor runs parallel to Blocks, so both must grow together.
          Cursor.push_back(0);
        }
        // With fields one block per J is taken, that of the first symmetry; ShowManifold does the
        // same through nSym.
        if (fields) break;
      }
  }

  // Moves the block's cursor over levels of other states (a state listing).
  void Advance(size_t b) {
    // Cursors count from 0 and the block's methods from 1, hence the + 1 below. The loop may run
    // to n, which marks the block as used up.
    if (!State) return;
    TEigenvalues* e = Blocks[b];
    const int32_t n = NLevels(e);
    while (Cursor[b] < n && e->GetDominantBasisState(Cursor[b] + 1)->State != State)
      ++Cursor[b];
  }

  // Every level of the blocks, lowest energy first (equal energies by
  // CompareOther, then by block), to Visit(block, 1-based level). A linear
  // scan over the cursors per level, or with many blocks a heap of them:
  // the same order either way.
  template <class F> void Merge(F&& Visit) {
    // Every merge starts from the first levels, so an earlier or interrupted one leaves no trace
    // in the cursors.
    std::fill(Cursor.begin(), Cursor.end(), 0);
    // The cursors must rest on a wanted level before the first pick, otherwise a state listing
    // could begin with a level of another state.
    for (size_t b = 0; b < Blocks.size(); ++b)
      Advance(b);
    if (Blocks.size() < HeapFromBlocks) {
      for (;;) {
        size_t best;
        {
          Profile::TTimedSection t(g_findNextTime);
          best = FindNextLargest();
        }
        // An index equal to the number of blocks means that no block has a level left.
        if (best == Blocks.size()) break;
        Visit(best, Cursor[best] + 1);
        // The cursor moves only after Visit has used it. Advance then skips to the next level of
        // the listed state, if there is one.
        ++Cursor[best];
        Advance(best);
      }
      return;
    }
    // Valid only while the cursor is below the block's level count, so used-up blocks must stay
    // out of the heap.
    auto energy = [&](size_t b) { return Blocks[b]->GetEnergy(Cursor[b] + 1); };
    // std::*_heap keep the greatest first: a block is "less" than one whose
    // next level comes before its own.
    auto after = [&](size_t a, size_t b) {
      // With ea = 5 and eb = 3 the result is true: a ranks as less and b comes out first. On a
      // full tie the lower block index wins, which matches the linear scan, where a later block
      // replaces the best one only if it is strictly better.
      const double ea = energy(a), eb = energy(b);
      if (ea != eb) return eb < ea;
      const int c = CompareOther(Blocks[b], Blocks[a]);
      if (c != 0) return c < 0;
      return b < a;
    };
    std::vector<size_t> heap;
    heap.reserve(Blocks.size());
    for (size_t b = 0; b < Blocks.size(); ++b)
      if (Cursor[b] < NLevels(Blocks[b])) heap.push_back(b);
    std::make_heap(heap.begin(), heap.end(), after);
    while (!heap.empty()) {
      size_t b;
      {
        Profile::TTimedSection t(g_findNextTime);
        // pop_heap moves the block with the next level to the back of the vector, from where it is
        // taken off.
        std::pop_heap(heap.begin(), heap.end(), after);
        b = heap.back();
        heap.pop_back();
      }
      Visit(b, Cursor[b] + 1);
      // The comparison reads the cursors, so a block's cursor may change only while the block is
      // out of the heap; moving it inside would break the heap's order.
      ++Cursor[b];
      Advance(b);
      // A used-up block is not put back, so the heap shrinks to empty and the loop ends.
      if (Cursor[b] < NLevels(Blocks[b])) {
        heap.push_back(b);
        std::push_heap(heap.begin(), heap.end(), after);
      }
    }
  }

  // Returns the block whose next level has the lowest energy, or Blocks.size() if none is left.
  // eBest means nothing until a first block is found, which is why best is tested before it.
  size_t FindNextLargest() const {
    size_t best = Blocks.size();
    double eBest = 0;
    for (size_t b = 0; b < Blocks.size(); ++b) {
      if (Cursor[b] >= NLevels(Blocks[b])) continue;
      const double e = Blocks[b]->GetEnergy(Cursor[b] + 1);
      if (best == Blocks.size() || e < eBest ||
          (e == eBest && CompareOther(Blocks[b], Blocks[best]) < 0)) {
        best = b;
        eBest = e;
      }
    }
    return best;
  }

  // Equal energies: manifolds by full name, then symmetry, then J.
  static int CompareOther(TEigenvalues* a, TEigenvalues* b) {
    // Full names are built only for different manifolds. If two of these share a name, symmetry
    // and J still decide, and 0 leaves the choice to the block order.
    if (a->Manifold != b->Manifold) {
      const int c = CompareStr(a->Manifold->FullHeirarchicName(false, false),
                               b->Manifold->FullHeirarchicName(false, false));
      if (c != 0) return c;
    }
    if (a->Symmetry != b->Symmetry) return a->Symmetry < b->Symmetry ? -1 : 1;
    if (a->J != b->J) return a->J < b->J ? -1 : 1;
    return 0;
  }

  // Below this many blocks a linear scan finds the next level faster.
  static constexpr size_t HeapFromBlocks = 256;
  TLevelLister& L;
  TState* State;
  // Plain pointers to blocks obtained from the manifolds; this class does not delete them.
  std::vector<TEigenvalues*> Blocks;
  // The Q table's levels in listing order, merged at its first temperature.
  struct TListed {
    // Block is an index into Blocks and Level counts from 1, as ShowLevel expects.
    uint32_t Block;
    int32_t Level, Degeneracy;
  };
  // Holds only the blocks present when it was made, so all loading has to come before the first
  // table pass.
  std::vector<TListed> Order;
  bool OrderMade = false;
  // Cursor[b]: the 0-based position of the block's next level.
  std::vector<int32_t> Cursor;
};

// The listing by symmetry: blocks are written as the tree is walked, with no merge. For a state,
// Whole = 0 hands the state to Eigenvalues as a restriction, unlike the sorted listing, which
// loads everything and filters by cursor.
void ShowMNode(TLevelLister& L, TMNode* n) {
  if (auto* m = dynamic_cast<TManifold*>(n)) {
    L.ShowManifold(m, nullptr, true, -1, -1, -1, 0);
  } else if (auto* s = dynamic_cast<TState*>(n)) {
    if (TManifold* m = OwningManifold(s->Owner())) L.ShowManifold(m, s, true, -1, -1, -1, 0);
  } else {
    for (int32_t i = 0; i < n->Count(); ++i)
      ShowMNode(L, n->GetItem(i));
  }
}

// Sets each temperature of the grid in turn, lets ShowSorted sum the levels and write a row, and
// collects the points of an interpolated partition function, which goes to the clipboard at the
// end.
void ShowQTable(TLevelLister& L, TSortedListing& S, double TStep) {
  TSimulation* sim = L.Simulation;
  const double Tmax = sim->GetParameter(TSimulation::pTemperature);
  const std::vector<double> grid = LevelLister::TableTemperatures(Tmax, TStep);
  const bool limited = L.EnergyLimit < NoLimit;
  TextChannel& log = *L.Out;
  if (S.NMolecules() > 1) throw EReportException(SingleSpecies);
  std::unique_ptr<TInterpolatedPartitionFunction> table(
      TMNode::New<TInterpolatedPartitionFunction>(nullptr));
  table->SetName("Intepolated Partition Function");
  table->SetComment("Generated from " + L.Mixture->GetName());
  if (limited) table->SetFlag(TInterpolatedPartitionFunction::sMultiply, true);
  TPartitionTable& points = *table->Plot();
  points.Clear();
  Progress::TStage stage("Partition Function", int32_t(std::lround(std::max(Tmax, 0.0))));
  // Puts the simulation's temperature back on every way out, including an abort or an exception
  // from the loop below.
  struct TRestore {
    TSimulation* Sim;
    double T;
    ~TRestore() { Sim->SetParameter(TSimulation::pTemperature, T); }
  } restore{sim, Tmax};

  log.WriteLn("Partition function for " + L.Node->UniqueName(false));
  log.WriteLn("       T/K Qsum       Qsum/Q     Qthresh/Q   Qthresh");
  // From here ShowLevel only adds to the sums and ShowTotals writes one table row instead of the
  // summary lines.
  L.TableRows = true;
  const int32_t precision = L.Mixture->GetSetting(TMixture::sPrecision);
  for (const double T : grid) {
    sim->SetParameter(TSimulation::pTemperature, T);
    try {
      S.ShowSorted(true);
      if (!L.Pending) {
        // Without a limit the point is Q itself, referred to the origin in use. With one it is the
        // factor from the sum below the threshold to Q: Q = 100 and QThresh = 80 give 1.25.
        // QThresh is already divided by OriginScale, so both sides of the ratio share the same
        // scale.
        double y = L.QMolecule / L.OriginScale;
        if (limited) y /= L.QThresh;
        points.X.push_back(T);
        points.Y.push_back(y);
      }
    } catch (const EAbort&) {
      // Caught ahead of the general handler so that an abort ends the whole table instead of
      // becoming the message of one row.
      throw;
    } catch (const Exception& e) {
      // The first error is kept, since a message already pending was raised earlier in the same
      // pass.
      if (!L.Pending) L.Pending = std::make_unique<EReportException>(e.what());
    }
    if (L.Pending) {
      log.WriteLn(MathSup::DToSM(T, precision + 6, -1) + " " + L.Pending->what());
      // Cleared so that a failure at one temperature costs only that row and the next one starts
      // with no error.
      L.Pending.reset();
    }
    Progress::SetProgress(int32_t(std::lround(T)), 0, true);
  }
  // SumsText is what the latest ShowTotals left behind, so this line must follow the loop.
  log.WriteLn(L.SumsText);
  if (limited) {
    const std::string note = "Qthresh includes the " + IntToStr(L.LevelsShown) +
                             " levels with E < " + MathSup::DToSM(L.EnergyLimit) + ", " +
                             MathSup::DToSM(L.EnergyLimit - L.ActualOrigin) + " above the origin";
    log.WriteLn(note);
    table->SetComment(table->GetComment() + "; " + note);
  }
  table->CopyToClipboard(false, nullptr);
}

} // namespace

// ---------------------------------------------------------------------------

TLevelLister::TLevelLister(char Sep, double Emax, bool ASweepMode, bool ASweepElectric,
                           bool ASweepFit, TMNode* ANode)
    : EnergyLimit(Emax == 0 ? 1.7e308 : Emax), Node(ANode), SweepMode(ASweepMode),
      SweepElectric(ASweepElectric), SweepFit(ASweepFit) {
  Mixture = dynamic_cast<TMixture*>(ANode->Root());
  if (!Mixture) throw EInvalidCast("Invalid class typecast");
  Setup(Worker::Log(), Mixture->GetPrintLevel());
  // '?' means the caller makes no choice and Separator stays as it is; the node commands below
  // pass it.
  if (Sep != '?') Separator = Sep;
  Simulation = Mixture->GetSimulation(0);
  // At a temperature of 0 or less, ShowLevel looks up a population parameter for each level, so
  // its columns are needed.
  ShowParamColumns = Simulation->GetParameter(TSimulation::pTemperature) <= 0;
  ShowWidthColumn = Delimited();
  int32_t molecules = 0, manifolds = 0;
  // The walk stops at a manifold and does not visit the states below it, so the state branch
  // serves a listing that starts at a state. The lambda receives itself as an argument in order to
  // recurse.
  auto checkForWidths = [&](auto&& self, TMNode* n) -> void {
    if (auto* m = dynamic_cast<TManifold*>(n)) {
      ++manifolds;
      if (m->HasWidth) ShowWidthColumn = true;
      if (m->GetFlag(TManifold::sUsePopParams)) ShowParamColumns = true;
      return;
    }
    if (auto* s = dynamic_cast<TState*>(n)) {
      if (s->HasWidth()) ShowWidthColumn = true;
    } else if (dynamic_cast<TMolecule*>(n)) {
      ++molecules;
    }
    for (int32_t i = 0; i < n->Count(); ++i)
      self(self, n->GetItem(i));
  };
  checkForWidths(checkForWidths, ANode);
  // A single molecule or manifold needs no column of its own in plain text, but delimited output
  // keeps both so that its layout does not depend on the node.
  ShowMoleculeColumn = molecules > 1 || Delimited();
  ShowManifoldColumn = manifolds > 1 || Delimited();
  OriginScale = 1;
  HeaderDone = false;
  TableRows = false;
}

TLevelLister::~TLevelLister() = default;

// Used by both the header and the rows, which keeps the symmetry column aligned.
int32_t TLevelLister::SymmetryWidth() const {
  return std::max<int32_t>(4, Mixture->MaxSymmetryWidth);
}

// Ends the line that CheckHeaderShown leaves open.
void TLevelLister::ShowExtraHeader() {
  if (Delimited())
    ShowEOL();
  else
    Out->WriteLn();
}

// Ends the row that ShowLevel leaves open. ShowLevel does not call it when SweepFit is set, and
// the row then stays open.
void TLevelLister::ShowExtraInfo(TEigenvalues*, int32_t) {
  if (Delimited())
    ShowEOL();
  else
    Out->WriteLn();
}

// A negative J means the full range and a negative Sym every symmetry. With Whole set, the full
// block is fetched and other states are skipped here, so level numbers count within the full
// block; otherwise the restriction is passed on to Eigenvalues.
void TLevelLister::ShowManifold(TManifold* Manifold, TState* State, bool Wait, int32_t J,
                                int32_t Sym, int32_t, uint8_t Whole) {
  const bool fields = Simulation->HasFields();
  const TStaticFields exField = Simulation->GetExField();
  int32_t jFrom = J, jTo = J;
  if (J < 0) {
    jTo = Manifold->FindJMax(-1, 0);
    jFrom = fields ? -jTo : Manifold->FindJMin(Manifold->HalfSpin(0), 0);
  }
  TState* restrict = Whole ? nullptr : State;
  const int32_t nSym = fields ? 1 : Manifold->NSym();
  for (int32_t j = jFrom; j <= jTo; j += 2)
    for (int32_t k = 0; k < nSym; ++k) {
      // With fields there is just the one pass at k = 0, and Sym is ignored.
      if (Sym >= 0 && k != Sym && !fields) continue;
      TEigenvalues* e = Manifold->Eigenvalues(j, k, HrotOnly(), exField, Wait,
                                              TPrintLevel::plDefault, restrict, true, 0, true);
      if (!e) continue;
      const int32_t n = NLevels(e);
      PrepareExtraInfo(e);
      // Must be raised before the levels are shown, as ShowLevel throws when more are shown than
      // loaded.
      LevelsLoaded += n;
      for (int32_t i = 1; i <= n; ++i) {
        if (Whole && State && e->GetDominantBasisState(i)->State != State) continue;
        ShowLevel(e, i);
      }
    }
}

// Adds the level to the running sums and, outside a table, writes its row. Levels must arrive
// grouped by molecule for the sums to cover a whole molecule, because each change of molecule
// closes the old sums and starts new ones.
void TLevelLister::ShowLevel(TEigenvalues* E, int32_t i, int32_t Degeneracy) {
  TManifold* manifold = E->Manifold;
  TMolecule* molecule = manifold->Molecule();
  const int32_t g = Degeneracy >= 0 ? Degeneracy : E->Degeneracy(i);
  const double pop = manifold->Population(E, i, Simulation, Pending, 0) * g;
  if (molecule != LastMolecule) {
    // Noted before ShowTotals, which sets LastMolecule to null. ShowTotals in turn has to run
    // before the sums are overwritten, and does nothing for the first molecule.
    const bool second = LastMolecule != nullptr;
    ShowTotals();
    if (TableRows && second) throw EReportException(SingleSpecies);
    // Q stays 1 for intensity units that are not normalized, so the population column then shows
    // the plain weighted population.
    QMolecule = 1;
    if (Units::IsNormalized(Simulation->GetIntensityUnits(TSimulation::sIntensityUnits))) {
      double emin = 0;
      QMolecule = molecule->PartitionFunction(Simulation, Pending, emin, 0);
    }
    QSum = 0;
    QThresh = 0;
    LastMolecule = molecule;
    // The origin in use: the assumed one, or at its automatic value (1e99)
    // the molecule's own; the raw 1e99 made every sum 0.
    const double t = Simulation->GetParameter(TSimulation::pTemperature);
    OriginScale = t > 0 ? manifold->BF(t, ActualOrigin - molecule->E0) : 1;
  }
  // QSum takes every level, whatever its energy, and is kept undivided; QThresh below takes only
  // levels up to the limit and is divided by OriginScale as it grows.
  QSum += pop;
  const double energy = E->GetEnergy(i);
  if (energy <= EnergyLimit) {
    QThresh += pop / OriginScale;
    ++LevelsShown;
    // Guards against a level being listed twice. A LevelsLoaded of 0 switches the test off.
    if (LevelsLoaded > 0 && LevelsShown > LevelsLoaded)
      throw Exception(Format("More than %d levels printed", int64_t(LevelsLoaded)));
  }
  if (TableRows) return;

  const std::string label = E->DominantLabel(i, Mixture->GetQuantumNumberFormat());
  // Must come before the row is built: in plain text the header sets LabelWidth, which pads the
  // label of this and every later row.
  CheckHeaderShown(int32_t(label.size()) + 5, E->StateLabelKey(i));
  const std::string symName = molecule->JAdjustedSymName(E->J, E->Symmetry);
  const std::string jText = manifold->QuantumNumberToStr(E->J);
  const int32_t precision = Mixture->GetSetting(TMixture::sPrecision);
  const bool estUnc = Mixture->GetFlag(TMixture::sShowEstUnc);
  const double width = E->Widths && E->Widths->Size() >= i ? E->Widths->GetValue(i) : 0;
  const double popShown = pop / QMolecule;
  // 0 stands for no population parameter; the two columns are then left blank but keep their
  // place.
  int32_t param = 0;
  if (ShowParamColumns && (manifold->GetFlag(TManifold::sUsePopParams) ||
                           Simulation->GetParameter(TSimulation::pTemperature) <= 0))
    param = manifold->PopulationIndex(E->J, E->Symmetry, i, false);
  const bool derivatives = Mixture->GetFlag(TMixture::sShowDerivatives) && !E->Derivatives.empty();

  if (Delimited()) {
    if (ShowMoleculeColumn) ShowField(molecule->GetName());
    if (ShowManifoldColumn) ShowField(manifold->GetName());
    ShowField(jText);
    ShowField(symName);
    ShowInt(i);
    if (!SweepFit) ShowD(energy);
    if (estUnc) ShowD(::Mixture::EstErr(nullptr, E, 0, i));
    if (E->Widths)
      ShowD(width);
    else
      ShowField("0");
    ShowInt(g);
    ShowD(popShown);
    if (ShowParamColumns) {
      if (param > 0) {
        ShowD(manifold->GetParameter(param));
        ShowD(manifold->GetStdDev(param));
      } else {
        ShowField("");
        ShowField("");
      }
    }
    // The running sum is given only in sorted listings, where the levels come in order of energy.
    // In other listings an empty field holds the column.
    if (SortedList)
      ShowD(QThresh);
    else
      ShowField("");
    ShowField(label);
    if (derivatives)
      for (const auto& d : E->Derivatives) {
        ShowField(d.Node->FullParameterName(d.Index, false));
        ShowD(d.Values ? d.Values->GetValue(i) : 0);
      }
  } else {
    std::string row;
    if (ShowMoleculeColumn) row += PadLeft(molecule->GetName(), Mixture->LongestMoleculeName) + " ";
    if (ShowManifoldColumn) row += PadLeft(manifold->GetName(), Mixture->LongestManifoldName) + " ";
    row += PadLeft(jText, 4) + " ";
    row += PadLeft(symName, SymmetryWidth());
    row += PadLeft(IntToStr(i), 4);
    if (!SweepFit) row += " " + PadLeft(FloatToStrFixed(energy, precision), 14);
    if (estUnc) row += MathSup::DToSMA(::Mixture::EstErr(nullptr, E, 0, i), 10, -4);
    if (ShowWidthColumn) row += MathSup::DToSMA(width, 10, -4);
    row += PadLeft(IntToStr(g), 5);
    row += MathSup::DToSMA(popShown, 11, -1);
    if (ShowParamColumns) {
      // The blank of 22 characters equals the two columns of 11 that it replaces.
      if (param > 0)
        row += MathSup::DToSMA(manifold->GetParameter(param), 11, -1) +
               MathSup::DToSMA(manifold->GetStdDev(param), 11, -1);
      else
        row += std::string(22, ' ');
    }
    if (SortedList) row += MathSup::DToSMA(QThresh, 11, -1);
    row += " " + PadRight(label, LabelWidth);
    if (derivatives) {
      // The manifold (or its one state) is named by the row already.
      const std::string prefix = manifold->FullHeirarchicName(false, false);
      for (const auto& d : E->Derivatives) {
        std::string name = d.Node->FullParameterName(d.Index, false);
        // With a prefix of "A.B", a name "A.B.C" becomes ".C" and then "C".
        if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
        if (!name.empty() && (name[0] == '.' || name[0] == ':')) name.erase(0, 1);
        row += " " + name + MathSup::DToSMA(d.Values ? d.Values->GetValue(i) : 0, 12, -1);
      }
    }
    Out->Write(row);
  }
  if (!SweepFit) ShowExtraInfo(E, i);
}

// Runs its body once per lister, on the first row, so a listing without levels has no header.
void TLevelLister::CheckHeaderShown(int32_t Width, const std::string& LabelKey) {
  if (HeaderDone) return;
  HeaderDone = true;
  std::string title = "Energy Level List for " + Node->FullHeirarchicName(false, false);
  const double T = Simulation->GetParameter(TSimulation::pTemperature);
  if (T > 0) {
    title += " at T = " + FloatToStr(T);
    const double tvib = Simulation->GetParameter(TSimulation::pTvib);
    const double tspin = Simulation->GetParameter(TSimulation::pTspin);
    if (tvib > 0) title += ", Tvib = " + FloatToStr(tvib);
    if (tspin > 0) title += ", Tspin = " + FloatToStr(tspin);
  }
  if (!SweepMode && Simulation->HasFields())
    title += " at a field of " + StaticField::FieldToStr(Simulation->GetExField());
  // The key of the first level can head the column only when neither name column is shown; with
  // several manifolds the keys might differ.
  const std::string labelHeader =
      ShowMoleculeColumn || ShowManifoldColumn || LabelKey.empty() ? "Label" : LabelKey;
  const bool mColumn = SweepMode || Simulation->HasFields();
  const std::string fieldHeader = SweepElectric ? "Field(V/m)" : "Field(T)";
  const bool estUnc = Mixture->GetFlag(TMixture::sShowEstUnc);
  if (Delimited()) {
    ShowField(title);
    ShowEOL();
    // These headings need no test, because the constructor turns on the molecule, manifold and
    // width columns for delimited output.
    ShowField("Molecule");
    ShowField("Manifold");
    ShowField(mColumn ? "M" : "J");
    ShowField("Sym");
    ShowField("#");
    if (SweepMode && !SweepFit) ShowField(fieldHeader);
    if (!SweepFit) ShowField("Energy ");
    if (estUnc) ShowField("EstUnc");
    ShowField("Width");
    ShowField("g");
    ShowField("Population");
    if (ShowParamColumns) {
      ShowField("Param");
      ShowField("StdDev");
    }
    ShowField("Q");
    ShowField(labelHeader);
  } else {
    // Fixed for the whole listing from the first row: a label of 9 characters arrives as 14, which
    // beats the 5 of "Label".
    LabelWidth = std::max<int32_t>(Width, int32_t(labelHeader.size()));
    Out->WriteLn(title);
    std::string h;
    if (ShowMoleculeColumn) h += PartFunc::PadName("Molecule", Mixture->LongestMoleculeName) + " ";
    if (ShowManifoldColumn) h += PartFunc::PadName("Manifold", Mixture->LongestManifoldName) + " ";
    h += mColumn ? "   M " : "   J ";
    h += PadLeft("Sym", SymmetryWidth());
    h += "   # ";
    if (SweepMode && !SweepFit) h += fieldHeader;
    if (!SweepFit) h += "        Energy ";
    if (estUnc) h += "Est Unc   ";
    if (ShowWidthColumn) h += "Width     ";
    h += "   g ";
    h += "Population ";
    if (ShowParamColumns) h += "Pop Param  Std Dev    ";
    if (SortedList) h += "Q          ";
    h += PadRight(labelHeader, LabelWidth);
    if (SweepFit)
      h += std::string("       Energy") + "  Linear         " + "Dipole     Err" +
           "  Quadratic       Err  Two Level Delta     C              Dipole2    Err";
    Out->Write(h);
  }
  ShowExtraHeader();
}

// Closes the sums of the current molecule. Without one it returns at once, so an extra call does
// no harm; SumsText is renewed in table mode too, since ShowQTable prints it after its rows.
void TLevelLister::ShowTotals() {
  if (!LastMolecule) return;
  TMolecule* mol = LastMolecule;
  const int32_t precision = Mixture->GetSetting(TMixture::sPrecision);
  const int32_t w = precision + 7;
  TPartitionFunction* active = mol->GetActivePartitionFunction();
  SumsText = IntToStr(LevelsLoaded) +
             " levels, actual origin = " + MathSup::DToSM(ActualOrigin, -1, precision) +
             ", assumed origin = " +
             MathSup::DToSM(mol->GetParameter(TMolecule::pAssumedOrigin), -1, precision) +
             ", Q from " + (active ? active->GetName() : std::string());
  const bool limited = EnergyLimit < NoLimit;
  TextChannel& log = *Out;
  if (TableRows) {
    if (!Pending) {
      std::string row =
          MathSup::DToSM(Simulation->GetParameter(TSimulation::pTemperature), w - 1, -1) +
          MathSup::DToSMA(QSum / OriginScale, w) + MathSup::DToSMA(QSum / QMolecule, w);
      // Multiplying by OriginScale undoes the division made in ShowLevel. Populations adding to 50
      // with a scale of 0.5 give QThresh = 100; for Q = 200 the ratio is 100 / 200 * 0.5 = 0.25,
      // the same as 50 / 200.
      if (limited)
        row += MathSup::DToSMA(QThresh / QMolecule * OriginScale, w) + MathSup::DToSMA(QThresh, w);
      log.WriteLn(row);
    }
  } else if (LevelsLoaded > 0) {
    log.WriteLn("Partition function sums: " + SumsText + " = " +
                MathSup::DToSM(QMolecule / OriginScale));
    log.WriteLn("  All Levels :   Qsum =" + MathSup::DToSMA(QSum / OriginScale, w) +
                ", Qsum/Q = " + MathSup::DToSM(QSum / QMolecule));
    if (limited)
      log.WriteLn("  " + IntToStr(LevelsShown) + " levels < " + MathSup::DToSM(EnergyLimit) +
                  " : Qsum/Q = " + MathSup::DToSM(QThresh / QMolecule * OriginScale) +
                  ", Qsum = " + MathSup::DToSM(QThresh));
  }
  LastMolecule = nullptr;
}

// Writes a pending error once as a note and clears it.
void TLevelLister::ShowErrors() {
  if (!Pending) return;
  Out->WriteLn(std::string("Note: ") + Pending->what());
  Pending.reset();
}

// ---------------------------------------------------------------------------

namespace LevelLister {

std::vector<double> TableTemperatures(double Tmax, double TStep) {
  std::vector<double> t;
  if (TStep < 0) {
    // A negative step gives the number of points, spaced by a constant factor: -4 with Tmax =
    // 10000 yields 10, 100, 1000 and 10000. A value such as -0.3 rounds to no points and is
    // refused.
    const int32_t n = int32_t(std::lround(-TStep));
    if (n < 1)
      throw EReportException("The temperature step of a partition function table "
                             "must not be 0");
    if (!(Tmax > 0)) return t;
    // Each point from its index, so rounding cannot carry the last one past
    // Tmax and lose it.
    for (int32_t k = 1; k < n; ++k)
      t.push_back(std::pow(Tmax, double(k) / n));
    t.push_back(Tmax);
    return t;
  }
  // Written as a negated test so that NaN is refused along with 0.
  if (!(TStep > 0))
    throw EReportException("The temperature step of a partition function table must not be 0");
  // Fills in the range below the first step by doubling from a hundredth of it: a step of 100
  // gives 1, 2, 4, 8, 16, 32, 64 and stops at 128. A low Tmax ends it sooner.
  for (int32_t k = 0;; ++k) {
    const double T = 0.01 * TStep * std::ldexp(1.0, k);
    if (T >= TStep || T > Tmax) break;
    t.push_back(T);
  }
  // Multiples of the step; one that rounding puts a hair above Tmax is Tmax.
  const double steps = std::floor(Tmax / TStep * (1 + 1e-12));
  // For Tmax = 0.3 and a step of 0.1 the quotient falls just short of 3, and the factor above
  // lifts it over; 3 * 0.1 then lands just above 0.3 and min brings it back. A Tmax of 350 with a
  // step of 100 ends at 300.
  for (double m = 1; m <= steps; ++m)
    t.push_back(std::min(m * TStep, Tmax));
  return t;
}

void ShowLevelList(TMNode* Node, char Sep, TLevelListType ListType, double Emax, double TStep) {
  Node->Root()->CheckProperties();
  // 0 asks for all levels. The replacement lies above NoLimit, so the threshold columns and notes
  // are left out.
  if (Emax == 0) Emax = 1.7e308;
  if (ListType == TLevelListType::lltQTable && TStep == 0)
    throw EReportException("The temperature step of a partition function table must not be 0");
  if (Global::BeginCalculation(false)) return; // another calculation runs
  // Created only after the calculation has begun, so the end is signalled just for a calculation
  // started here, and after the lister and batch are destroyed, on exceptions too.
  struct TEnd {
    ~TEnd() { Global::EndCalculation(); }
  } end;
  TLevelLister lister(Sep, Emax, false, false, false, Node);
  TBatchedLines batch(*lister.Out);
  if (ListType == TLevelListType::lltBySymmetry) {
    ShowMNode(lister, Node);
    lister.ShowTotals();
  } else {
    // Has to be set before the first row, since the header and the rows both test it for the Q
    // column.
    lister.SortedList = true;
    TSortedListing sorted(lister, Node);
    sorted.LoadManifolds(Node);
    if (ListType == TLevelListType::lltByEnergy)
      sorted.ShowSorted(false);
    else
      ShowQTable(lister, sorted, TStep);
  }
  lister.ShowErrors();
  // Comes after ShowErrors so that the note is written before the batch is finished.
  batch.Finish();
}

} // namespace LevelLister

// ---------------------------------------------------------------------------
// The node commands

namespace {

// Cancelling the prompt leaves the stored threshold as it was, while a blank answer is stored as
// "0", meaning all. The step of 100 passed on is not used by these two list types.
void AskAndList(TMNode* node, TLevelListType type) {
  if (Global::CalculationInProgress()) return;
  std::string answer = Mixture::EMaxShow;
  if (!Prompts::Current().AskText("Energy Level List", "Highest Energy to Show (0 for all)",
                                  answer))
    return;
  Mixture::EMaxShow = Trim(answer).empty() ? std::string("0") : answer;
  LevelLister::ShowLevelList(node, '?', type, double(MathSup::StrToFloatEx(Mixture::EMaxShow)),
                             100);
  Global::ReshowLogForm();
}

} // namespace

void TQnoInfoMNode::LevelListBySymmetry(TMNode*) {
  AskAndList(this, TLevelListType::lltBySymmetry);
}

void TQnoInfoMNode::LevelListByEnergy(TMNode*) {
  AskAndList(this, TLevelListType::lltByEnergy);
}

void TQnoInfoMNode::PartitionFunctionTable(TMNode*) {
  double e = 0;
  // A stored threshold that does not parse is replaced by 0, in the text as well, so the prompt
  // shows "None" and the table runs without a limit.
  if (!MathSup::TryStrToFloatEx(Mixture::EMaxShow, e)) {
    e = 0;
    Mixture::EMaxShow = "0";
  }
  const std::string prompt =
      "Energy Selection Threshold: " + (e == 0 ? std::string("None") : Mixture::EMaxShow) + "\n" +
      " (Set by \"Level List by ....\")" + "\n" + "Temperature Step Size:";
  if (Global::CalculationInProgress()) return;
  std::string step = Mixture::TStep;
  if (!Prompts::Current().AskText("Partition Function Table", prompt, step)) return;
  // Kept for the next prompt. A negative entry is valid too and asks TableTemperatures for that
  // many points.
  Mixture::TStep = step;
  LevelLister::ShowLevelList(this, '?', TLevelListType::lltQTable, e,
                             double(MathSup::StrToFloatEx(Mixture::TStep)));
  Global::ReshowLogForm();
}
