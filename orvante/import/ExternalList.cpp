/*
 * Keeps lists of spectral lines with their upper and lower levels given from outside, and turns
 * them into level blocks and spectrum lines. AddEntry stores a record and joins its two manifolds
 * by a transition-moment node. FixupProperties then builds the levels afresh from the entries,
 * merging those that agree within EDiff, and writes the level numbers back into the entries.
 * AddToSpectrum and FindLine rely on those numbers, so they need the fix-up first. The entries are
 * saved as tab-separated text and read back through AddEntry, whereas the levels are not part of
 * that text. J is held doubled throughout, with -1 for unknown.
 */
#include "orvante/import/ExternalList.h"
#include "orvante/engine/TransitionMoments.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "orvante/node/MNodeColour.h"
#include "orvante/node/MNodeRegistry.h"
#include "utils/MathSup.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

ORV_CLASS_INFO(TExternalMolecule, "")
ORV_CLASS_INFO(TExternalManifold, "")
ORV_CLASS_INFO(THITRANManifold, "")
// EDiff defaults to 1, the value every new molecule works with, so that a
// writer leaving out default values keeps a user's 1e-3.
ORV_CLASS_INFO(THITRANMolecule, ",EDiff=1,IScale=1", Props::Parameter("WScale", pWScale),
               Props::Parameter("EDiff", pEDiff), Props::Parameter("IScale", pIScale),
               Props::Setting("gDiv", sgDiv))

namespace {

// Made at start-up, freed by Done: never a static destructor, which would
// run after the timing tables it uses on the way out are gone.
TEigenvalues* g_empty = nullptr;

// Files from 7.1.485 on hold StrengthFromA; from 8.0.193 on the manifold
// names follow a comma and a tab.
constexpr int32_t VersionStrengthFromA = 7001485;
// A version is coded as major * 1000000 + minor * 1000 + build, so 8.0.193 becomes 8000193 and
// versions compare as plain integers.
constexpr int32_t VersionManifoldFields = 8000193;

// The 16-bit level numbers of a line.
constexpr int32_t MaxLineLevel = 32767;

} // namespace

// ---------------------------------------------------------------------------
// Blocks

TExternalEigenvalues::TExternalEigenvalues(TManifold* Manifold, int32_t J)
    : TEigenvalues(Manifold, J, 0, StaticField::ZeroField, false, nullptr, 0) {
  Energies = std::make_unique<TColumnVector>();
  NBasis = 0;
}

// Called at the first AddLevel that has a tolerance, so blocks filled without one do not pay for
// the indexes. From then on AddLevel keeps them up to date itself. Level numbers start at 1, the
// arrays at 0.
void TExternalEigenvalues::BuildIndexes() {
  m_indexed = true;
  for (int32_t i = 1; i <= NLevels(); ++i) {
    const std::string& q = m_quanta[size_t(i - 1)];
    const double e = GetEnergy(i);
    if (!q.empty()) m_byLabel[q].push_back(i);
    // NaN has no place in an ordering and would break the map, so a level of unknown energy is
    // left out and is never found by energy.
    if (!std::isnan(e)) m_byDegeneracy[m_degeneracies[size_t(i - 1)]].emplace(e, i);
  }
}

// Remembers the map of the last degeneracy, as successive levels often share it. A degeneracy not
// seen before gets an empty map.
std::multimap<double, int32_t>& TExternalEigenvalues::ByEnergy(int32_t g) {
  // The map's values stay where they are when it grows: the pointer holds.
  if (!m_lastByEnergy || m_lastDegeneracy != g) {
    m_lastByEnergy = &m_byDegeneracy[g];
    m_lastDegeneracy = g;
  }
  return *m_lastByEnergy;
}

// Returns the number of a level that matches, or appends a new one. Without a positive Tol it
// appends unconditionally. With one, a labelled level must agree in label, degeneracy and energy,
// and an unlabelled one in degeneracy and energy only.
int32_t TExternalEigenvalues::AddLevel(double E, int32_t g, const std::string& Q, double Tol) {
  if (Tol > 0) {
    if (!m_indexed) BuildIndexes();
    if (!Q.empty()) {
      // Candidates: the levels with this label, in storage order.
      if (auto it = m_byLabel.find(Q); it != m_byLabel.end())
        for (int32_t i : it->second) {
          const double d = std::fabs(GetEnergy(i) - E);
          // With Tol = 1, a stored level at 100.4 takes in one at 100.0 of the same label and
          // degeneracy. One at 103 gives the warning, and the search goes on to the next level of
          // that label. If none fits, a new level with the same label is made.
          if (d < Tol && m_degeneracies[size_t(i - 1)] == g) return i;
          Worker::Log().WriteLn(
              "Warning: Quanta equal, but energy or degeneracy mismatch in state " +
              (Manifold ? Manifold->UniqueName(false) : std::string()) + " #" +
              Format("%3d", i - 1) + " Quanta:" + Q + " " + Format("%15.6f", GetEnergy(i)) + " " +
              Format("%15.6f", E) + " " + Format("%3d", m_degeneracies[size_t(i - 1)]) + " " +
              Format("%3d", g) + " Difference:" + Format("%15.6f", d));
        }
    } else {
      // Any label: the first level in storage order within the tolerance.
      const std::multimap<double, int32_t>& byEnergy = ByEnergy(g);
      int32_t best = 0;
      // The limits are exclusive. With E = 100 and Tol = 1, level 4 at 99.5 and level 2 at 100.8
      // both qualify, and 2 is returned: the lowest number wins, not the nearest energy. A NaN
      // energy finds nothing and gets a level of its own.
      for (auto k = byEnergy.upper_bound(E - Tol); k != byEnergy.end() && k->first < E + Tol; ++k)
        if (std::fabs(k->first - E) < Tol && (best == 0 || k->second < best)) best = k->second;
      if (best > 0) return best;
    }
  }
  // Energies, degeneracies, labels and NBasis grow together, with level n at index n - 1 of the
  // two vectors. Numbers are handed out in order and stay fixed, which matters because the entries
  // keep them.
  const int32_t n = NLevels() + 1;
  Energies->SetSize(n);
  Energies->SetValue(n, E);
  m_degeneracies.push_back(g);
  m_quanta.push_back(Q);
  // Before the indexes exist there is nothing to update: BuildIndexes will pick this level up from
  // the arrays.
  if (m_indexed) {
    if (!Q.empty()) m_byLabel[Q].push_back(n);
    if (!std::isnan(E)) ByEnergy(g).emplace(E, n);
  }
  NBasis = n;
  return n;
}

void TExternalEigenvalues::FixMem() {
  m_degeneracies.shrink_to_fit();
  m_quanta.shrink_to_fit();
}

double TExternalEigenvalues::GetEnergy(int32_t i) {
  return Energies->GetValue(i);
}

int32_t TExternalEigenvalues::Degeneracy(int32_t i) {
  RangeCheck(i, 1, NLevels());
  return m_degeneracies[size_t(i - 1)];
}

// The levels have no quantum numbers besides J, so the first one is simply the level number and
// the second is 0.
int32_t TExternalEigenvalues::Qno(int32_t i, TQnoType QnoType) {
  if (QnoType == TQnoType::qtA) return i;
  if (QnoType == TQnoType::qtB) return 0;
  return J;
}

std::string TExternalEigenvalues::DominantLabel(int32_t i, TQuantumNumberFormat Format) {
  return (Manifold ? Manifold->UniqueName(false) : std::string()) + " " + Quanta(i) + " " +
         QuantumNumber::QuantumNumberToStr(J, Format);
}

// ---------------------------------------------------------------------------
// Molecules and manifolds

TQnoInfo TExternalMolecule::QnoInfo(TQnoType Kind) {
  TQnoInfo r = TMolecule::QnoInfo(Kind);
  if (Kind == TQnoType::qtA) r.Name = "#";
  return r;
}

TExternalManifold::~TExternalManifold() {
  ClearEigenvalues();
}

// Returns the block of doubled J and makes it if needed. The values 2 and 3 share slot 2, and the
// block keeps the J it was first asked for, so a manifold is expected to hold either whole or
// half-integral J, not both.
TExternalEigenvalues* TExternalManifold::Eigenvalues(int32_t J) {
  const int32_t slot = SlotOf(J);
  // The upper limit is checked before the table is sized by J; a wild value would otherwise ask
  // for an enormous table.
  if (slot < 0 || J > MaxBlockJ) throw ERangeError(Format("%s: bad J %d", GetName(), J));
  // Some room is added so that rising J does not resize each time: slot 5 gives 25 slots. Resizing
  // moves only the owning pointers, so addresses of blocks handed out earlier stay good.
  if (size_t(slot) >= Blocks.size()) Blocks.resize(size_t(slot) + 20);
  std::unique_ptr<TExternalEigenvalues>& b = Blocks[size_t(slot)];
  if (!b) {
    // Said once for the first block. ClearEigenvalues sets the count to 0, so it is said again
    // when blocks are made after a clearing.
    if (BlockCount == 0) SetCachedInformationPresent();
    b = std::make_unique<TExternalEigenvalues>(this, J);
    ++BlockCount;
  }
  return b.get();
}

TEigenvalues* TExternalManifold::Eigenvalues(int32_t J, int32_t, TMatElemTypes,
                                             const TStaticFields&, bool, TPrintLevel, TState*, bool,
                                             uint8_t, bool Create) {
  // This form only looks up and makes no block, whatever Create says. For a J without levels
  // Create selects between the shared empty block, which the caller must not free or fill, and
  // null.
  const int32_t slot = SlotOf(J);
  if (slot >= 0 && size_t(slot) < Blocks.size() && Blocks[size_t(slot)])
    return Blocks[size_t(slot)].get();
  return Create ? ExternalList::EmptyEigenvalues() : nullptr;
}

int32_t TExternalManifold::AddLevel(double Energy, int32_t Degeneracy, int32_t J,
                                    const std::string& Quanta) {
  // The tolerance of 0 switches merging off, so a call adds a level even if an equal one is there.
  return Eigenvalues(J)->AddLevel(Energy, Degeneracy, Quanta, 0);
}

// Frees the blocks but keeps the table's length. Pointers to blocks and level numbers taken before
// this are void afterwards.
void TExternalManifold::ClearEigenvalues() {
  for (auto& b : Blocks)
    b.reset();
  BlockCount = 0;
}

std::vector<TExternalEigenvalues*> TExternalManifold::StoredBlocks() const {
  std::vector<TExternalEigenvalues*> r;
  for (const auto& b : Blocks)
    if (b) r.push_back(b.get());
  return r;
}

int32_t TExternalManifold::FindJMin(int32_t, uint8_t) {
  // Slot 0 is the block of unknown J. A walk over J has to begin at -1 to reach it, and begins at
  // 0 when blocks exist but that one does not.
  return Blocks.empty() || Blocks[0] ? -1 : 0;
}

int32_t TExternalManifold::FindJMax(int32_t Default, uint8_t) {
  // Slot k holds doubled J 2k-2 or 2k-1; a walk from -1 or 0 in steps of 2
  // reaches it at 2k-1 or 2k-2.
  int32_t last = -1;
  for (size_t k = 0; k < Blocks.size(); ++k)
    if (Blocks[k]) last = int32_t(k);
  // With slot 3 as the last one the result is 5, which covers doubled J of 4 or 5. Without blocks
  // the result is at most -1, so a walk from 0 has nothing to do.
  return last < 0 ? std::min(Default, -1) : 2 * last - 1;
}

std::unique_ptr<Exception> TExternalManifold::FixupProperties() {
  for (auto& b : Blocks)
    if (b) b->FixMem();
  return TManifold::FixupProperties();
}

// Gives the population of a level from the Boltzmann factor at the simulation's temperature, or
// from stored parameters when sUsePopParams is set or the temperature is not positive. A
// population function, if there is one, is called last with that value.
double TExternalManifold::Population(TEigenvalues* B, int32_t Level, TSimulation* Sim,
                                     std::unique_ptr<Exception>& Problem, int32_t SpinMode) {
  double f;
  const double t = Sim->GetParameter(TSimulation::pTemperature);
  if (!GetFlag(sUsePopParams) && t > 0) {
    const double e = B->GetEnergy(Level);
    f = BF(t, e);
    // An energy of NaN ends here as well as a real overflow. Only the first trouble is kept in
    // Problem, and the level counts as 0 so that the calculation can go on.
    if (!std::isfinite(f)) {
      if (!Problem)
        Problem = std::make_unique<EReportException>(
            Format("Overflow in Bolzmann for line %d: E=%g", Level, e));
      f = 0;
    }
  } else {
    // Keyed by the block's J as well: levels of different J share numbers.
    const int32_t p = PopulationIndex(B->J, 0, Level, false);
    // A level without a parameter has population 0; the false in the index call keeps it from
    // being created here.
    f = p > 0 ? GetParameter(p) : 0.0;
  }
  if (TPopulationFunction* pf = PopulationFunction())
    pf->Population(f, B, Level, Sim, Problem, SpinMode);
  return f;
}

TExternalEigenvalues* THITRANManifold::Eigenvalues(int32_t g, int32_t J) {
  auto* m = dynamic_cast<THITRANMolecule*>(Molecule());
  return Eigenvalues(g, J, m ? m->GetSetting(THITRANMolecule::sgDiv) : 0);
}

TExternalEigenvalues* THITRANManifold::Eigenvalues(int32_t g, int32_t J, int32_t div) {
  // An unknown J is derived from the degeneracy, taken as div * (2J + 1). For g = 21 and div = 3,
  // 21 / 3 - 1 = 6, the doubled value of J = 3. Without a degeneracy or a divisor J stays -1, and
  // the level goes to the block of unknown J.
  if (J < 0 && g > 0 && div > 0) {
    J = int32_t(std::lround(double(g) / div - 1));
    HalfSpinValue = QuantumNumber::SmallestProjection(J);
  }
  TExternalEigenvalues* b = TExternalManifold::Eigenvalues(J);
  // Set on each request, not only for a new block, so that the weight follows a changed divisor.
  b->SetStatisticalWeight(div);
  return b;
}

int32_t THITRANManifold::AddLevel(double Energy, int32_t Degeneracy, int32_t J,
                                  const std::string& Quanta, double Tol) {
  return Eigenvalues(Degeneracy, J)->AddLevel(Energy, Degeneracy, Quanta, Tol);
}

void THITRANManifold::ClearCache(bool recursive) {
  TManifold::ClearCache(recursive);
  HalfSpinValue = 0;
  // The levels count as cached data: they can be made again from the molecule's entries by its
  // FixupProperties.
  ClearEigenvalues();
}

// Stores the present population of each level as a parameter of its own. Without a simulation
// there is no temperature to work from, and nothing is done.
void THITRANManifold::AddAllLevels(TState*) {
  TMixture* x = Mixture();
  TSimulation* sim = x ? x->GetSimulation(0) : nullptr;
  if (!sim) return;
  std::unique_ptr<Exception> problem;
  // Holds J by value, not the block, since the block may be gone when the parameter is set.
  struct TFound {
    int32_t J, Level;
    double Value;
  };
  std::vector<TFound> found;
  for (TExternalEigenvalues* b : StoredBlocks())
    for (int32_t i = 1; i <= b->NLevels(); ++i)
      found.push_back({b->J, i, Population(b, i, sim, problem, 0)});
  // A new parameter clears the cache (and with it the blocks): read first.
  for (const TFound& f : found)
    SetParameter(PopulationIndex(f.J, 0, f.Level, true), f.Value);
  // Thrown only after the parameters are in place. The report kind is thrown as its own type,
  // since copying it as a plain Exception would lose that.
  if (problem) {
    if (auto* r = dynamic_cast<EReportException*>(problem.get())) throw EReportException(*r);
    throw Exception(*problem);
  }
}

// ---------------------------------------------------------------------------
// HITRAN-kind molecule

TExternalEntry::TExternalEntry() : LowerEnergy(std::numeric_limits<double>::quiet_NaN()) {}

// Two labels give "A - B"; with one missing, the other stands alone without the dash.
std::string TExternalEntry::LineName() const {
  if (!UpperQuanta.empty() && !LowerQuanta.empty()) return UpperQuanta + " - " + LowerQuanta;
  return UpperQuanta + LowerQuanta;
}

std::string THITRANMolecule::HelpOnParameter(int32_t i) const {
  if (i == pWScale) return "Scale factor for widths";
  if (i == pEDiff) return "Energy levels closer than this considered identical";
  return TExternalMolecule::HelpOnParameter(i);
}

// Finds the manifold used for entries that name none, and remembers it. Unlike DummyManifold it
// creates nothing, so the writer can call it without changing the molecule.
THITRANManifold* THITRANMolecule::DefaultManifoldIfAny() {
  // The nameless manifold first: an empty field of the entries can name
  // only one manifold, and it is written for the default one.
  for (const char* name : {"", "Dummy"})
    for (int32_t i = 0; i < Count() && !m_defaultManifold; ++i)
      if (auto* m = dynamic_cast<THITRANManifold*>(GetItem(i)); m && m->GetName() == name)
        m_defaultManifold = m;
  return m_defaultManifold;
}

THITRANManifold* THITRANMolecule::DummyManifold() {
  if (!DefaultManifoldIfAny()) {
    m_defaultManifold = TMNode::New<THITRANManifold>(this);
    m_defaultManifold->SetName("Dummy");
    m_defaultManifold->SetFlag(TManifold::sInitial, true);
  }
  return m_defaultManifold;
}

// Returns an empty text for a sound entry, otherwise the first problem found. AddEntry does not
// call it, so whoever fills entries from outside has to do so first, as ReadEntriesText does.
std::string THITRANMolecule::CheckEntry(const TExternalEntry& E) {
  auto sound = [](int32_t J, int32_t G) {
    return J >= -1 && J <= MaxEntryJ && G >= 0 && G <= MaxEntryDegeneracy;
  };
  // The usual case leaves here, before any message text is built: this runs for each record read.
  if (sound(E.UpperJ, E.UpperDegeneracy) && sound(E.LowerJ, E.LowerDegeneracy)) return {};
  auto j = [](const char* which, int32_t J) {
    if (J >= -1 && J <= MaxEntryJ) return std::string();
    return Format("J%s = %s is beyond the %s a record can hold", which,
                  QuantumNumber::QuantumNumberToStr(J, TQuantumNumberFormat::qftJ),
                  QuantumNumber::QuantumNumberToStr(MaxEntryJ, TQuantumNumberFormat::qftJ));
  };
  auto g = [](const char* which, int32_t G) {
    if (G >= 0 && G <= MaxEntryDegeneracy) return std::string();
    return Format("the %s degeneracy %d is beyond the %d a record can hold", which, G,
                  MaxEntryDegeneracy);
  };
  for (const std::string& s : {j("'", E.UpperJ), j("\"", E.LowerJ), g("upper", E.UpperDegeneracy),
                               g("lower", E.LowerDegeneracy)})
    if (!s.empty()) return s;
  return {};
}

void THITRANMolecule::AddEntry(const TExternalEntry& Entry) {
  AddEntry(TExternalEntry(Entry));
}

// Stores the entry, fills in missing manifolds and makes sure a transition-moment node joins the
// pair. The levels are not made here but in FixupProperties.
void THITRANMolecule::AddEntry(TExternalEntry&& Entry) {
  m_entries.push_back(std::move(Entry));
  TExternalEntry& e = m_entries.back();
  if (!e.UpperManifold) e.UpperManifold = DummyManifold();
  if (!e.LowerManifold) e.LowerManifold = DummyManifold();
  // Pairs already joined by existing nodes are collected once, before the first new one is made,
  // so that no second node appears for them. They are kept in both orders because a node joins its
  // manifolds whichever is the upper one.
  if (!m_joinedFilled) {
    for (int32_t i = 0; i < Count(); ++i)
      if (auto* g = dynamic_cast<TTransitionMoments*>(GetItem(i))) {
        auto* a = dynamic_cast<TManifold*>(g->Bra());
        auto* b = dynamic_cast<TManifold*>(g->Ket());
        m_joined.emplace(a, b);
        m_joined.emplace(b, a);
      }
    m_joinedFilled = true;
  }
  // Entries come in runs of one band: the pair of the entry before is known.
  if ((e.UpperManifold != m_lastJoined.first || e.LowerManifold != m_lastJoined.second) &&
      m_joined.emplace(e.UpperManifold, e.LowerManifold).second) {
    // The emplace above succeeded, so the pair was new: its mirror is noted too, and an entry
    // running the other way will use the same node.
    m_joined.emplace(e.LowerManifold, e.UpperManifold);
    TMNodePair::New<TTransitionMoments>(this, e.UpperManifold, e.LowerManifold);
    TransitionMomentsStale = true;
  }
  m_lastJoined = {e.UpperManifold, e.LowerManifold};
  if (!Modified()) SetThisModified(true);
}

void THITRANMolecule::ExpectEntries(size_t More) {
  m_entries.reserve(m_entries.size() + More);
}

std::unique_ptr<Exception> THITRANMolecule::FixupProperties() {
  // A small array gives its slack back to the heap. A large one is not
  // copied for it: the room its growth left beyond the entries was never
  // written, so it holds no memory, and the copy faulted the whole array in
  // once more (a sixth of a large import's time). Growth leaves at most as
  // much room as it filled; more is an estimate of the whole file's records
  // made for one of several molecules, and is given back.
  if (m_entries.capacity() * sizeof(TExternalEntry) < (size_t(1) << 20) ||
      m_entries.capacity() / 2 > m_entries.size())
    m_entries.shrink_to_fit();
  // Raises the mixture's block limit to ten times the entry count, so 3000 entries ask for 30000,
  // and never lowers it. Other molecules may raise it at the same time: a failed exchange reloads
  // cur, and the loop ends once cur is large enough.
  if (TMixture* x = GetMixture()) {
    const int64_t want = std::min<int64_t>(int64_t(EntryCount()) * 10, INT32_MAX);
    int32_t cur = x->MaxBlockSize.load();
    while (cur < want && !x->MaxBlockSize.compare_exchange_weak(cur, int32_t(want))) {
    }
  }
  // The levels are built from the entries afresh, so a second fix-up finds
  // the same levels whatever EDiff is.
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* m = dynamic_cast<THITRANManifold*>(GetItem(i))) {
      m->ClearEigenvalues();
      m->HalfSpinValue = 0;
    }
  const double tol = GetParameter(pEDiff);
  // The setting a block's J and weight come from, read once: the entries'
  // manifolds are this molecule's (any other asks its own molecule).
  const int32_t div = GetSetting(sgDiv);
  // Blocks must be found from the same degeneracy and J here as in FillLevels and FindLine, or the
  // stored level numbers would belong to another block.
  auto block = [&](THITRANManifold* m, int32_t g, int32_t J) {
    return m->Owner() == this ? m->Eigenvalues(g, J, div) : m->Eigenvalues(g, J);
  };
  static const std::string noLabel;
  for (TExternalEntry& e : m_entries) {
    // Labels count only when both are present. With just one of them, both levels are matched by
    // energy and degeneracy alone.
    const bool labels = !e.UpperQuanta.empty() && !e.LowerQuanta.empty();
    e.LowerLevel =
        block(e.LowerManifold, e.LowerDegeneracy, e.LowerJ)
            ->AddLevel(e.LowerEnergy, e.LowerDegeneracy, labels ? e.LowerQuanta : noLabel, tol);
    // The upper energy is the line position above the lower level: 2000 above 150 is 2150. An
    // unknown lower energy is NaN, which makes the sum NaN too, so neither level is merged with
    // another.
    e.UpperLevel = block(e.UpperManifold, e.UpperDegeneracy, e.UpperJ)
                       ->AddLevel(e.Position + e.LowerEnergy, e.UpperDegeneracy,
                                  labels ? e.UpperQuanta : noLabel, tol);
  }
  return TExternalMolecule::FixupProperties();
}

// Needs the level numbers FixupProperties wrote, and asks for the blocks by the same degeneracy
// and J as it did.
void THITRANMolecule::FillLevels(TLine& Line, const TExternalEntry& E) {
  Line.Upper = E.UpperManifold->Eigenvalues(E.UpperDegeneracy, E.UpperJ);
  Line.Lower = E.LowerManifold->Eigenvalues(E.LowerDegeneracy, E.LowerJ);
  // The numbers are checked before they are set, as a line holds them in 16 bits and level 32768
  // would come out as a different one.
  for (auto [level, block] : {std::pair{E.UpperLevel, Line.Upper}, {E.LowerLevel, Line.Lower}})
    if (level > MaxLineLevel)
      throw EReportException(Format(
          "%s: level %d of %s at J=%s: a line can number at most %d "
          "levels of one block",
          GetName(), level, block->Manifold->GetName(),
          QuantumNumber::QuantumNumberToStr(block->J, TQuantumNumberFormat::qftJ), MaxLineLevel));
  Line.SetUpperIndex(E.UpperLevel);
  Line.SetLowerIndex(E.LowerLevel);
}

// Adds a line for each stored entry that passes the filters; nothing is calculated from a
// Hamiltonian. It works only for an excitation with Random set and throws NotYet otherwise.
bool THITRANMolecule::AddToSpectrum(TSpectrum* Spectrum, TPrintLevel PrintLevel,
                                    const TExcitation& Excitation,
                                    std::unique_ptr<Exception>& Problem, TSimulation*, int32_t,
                                    int32_t, int32_t, int32_t, TManifold* InitialManifold,
                                    TManifold* FinalManifold, int32_t,
                                    TTransitionMoments* TransitionMoments, TTransitionMoment*,
                                    TState*, TState*, bool, bool, uint8_t, const TOnAddLine*) {
  if (!Excitation.Random) throw Mixture::NotYet();
  TSpecies* species = Species();
  const double scale = GetParameter(pAbundance) *
                       (species ? species->GetParameter(TSpecies::pConcentration) : 1.0) *
                       GetParameter(pIScale);
  TMixture* x = GetMixture();
  TSimulation* sim = x ? x->GetSimulation(0) : nullptr;
  const TResonanceUnits units = x ? TResonanceUnits(x->GetEUnits()) : TResonanceUnits::cm1;
  const bool listing = sim && PrintLevel >= TPrintLevel::plLineList;
  const double threshold = sim ? sim->GetParameter(TSimulation::pOThreshold) : 0;
  const TResonanceUnits showUnits = sim ? sim->GetUnits(TSimulation::sPlotUnits) : units;
  const double wscale = GetParameter(pWScale);
  TManifold* group1 =
      TransitionMoments ? dynamic_cast<TManifold*>(TransitionMoments->Bra()) : nullptr;
  TManifold* group2 =
      TransitionMoments ? dynamic_cast<TManifold*>(TransitionMoments->Ket()) : nullptr;
  const int32_t ownColour = GetColour(sColour);
  TLine line;
  for (const TExternalEntry& e : m_entries) {
    // Transition moments select the entries of their two manifolds whichever of these is the upper
    // one, in keeping with AddEntry, which makes one node for both directions.
    if (TransitionMoments && !((group1 == e.UpperManifold && group2 == e.LowerManifold) ||
                               (group1 == e.LowerManifold && group2 == e.UpperManifold)))
      continue;
    // Here the direction does count: the final manifold is the upper one and the initial manifold
    // the lower.
    if (FinalManifold && FinalManifold != e.UpperManifold) continue;
    if (InitialManifold && InitialManifold != e.LowerManifold) continue;
    // One line object serves the whole loop, so the values of the entry before are wiped first.
    line.Clear();
    line.Position = e.Position;
    line.Name = e.LineName();
    FillLevels(line, e);
    line.Width = float(wscale * e.Width);
    // A strength derived from A takes precedence when there is one; 0 means there is none, and the
    // listed strength is used.
    line.Strength = scale * (e.StrengthFromA > 0 ? e.StrengthFromA : e.Strength);
    // The first colour set wins, in the order upper manifold, lower manifold, molecule.
    int32_t colour = e.UpperManifold->GetColour(TManifold::sColour);
    if (colour == MNodeColour::clNoColour) colour = e.LowerManifold->GetColour(TManifold::sColour);
    if (colour == MNodeColour::clNoColour) colour = ownColour;
    line.SetColourAndType(colour, TTransitionType::ttDipole);
    if (listing)
      Spectrum->ShowLine(line, units, threshold, showUnits, false, Problem, TIntensityType::itI);
    Spectrum->AddLine(line, sim, units, Problem, HasLineShape, -1);
  }
  return true;
}

// Finds the entry behind a line by its levels and, if given, its name, and returns its index or
// -1. Several entries can join the same two levels, and then only the name tells them apart.
int32_t THITRANMolecule::FindLine(TLine& Line, const std::string& Name) {
  for (size_t k = 0; k < m_entries.size(); ++k) {
    const TExternalEntry& e = m_entries[k];
    // The level numbers are compared first, being cheap. They repeat from block to block, so the
    // blocks have to agree as well.
    if (Line.UpperIndex != e.UpperLevel || Line.LowerIndex != e.LowerLevel) continue;
    if (Line.Upper != e.UpperManifold->Eigenvalues(e.UpperDegeneracy, e.UpperJ) ||
        Line.Lower != e.LowerManifold->Eigenvalues(e.LowerDegeneracy, e.LowerJ))
      continue;
    Line.Name = e.LineName();
    // Only IScale is applied here, without the abundance and concentration that AddToSpectrum
    // multiplies in.
    Line.Strength = GetParameter(pIScale) * (e.StrengthFromA > 0 ? e.StrengthFromA : e.Strength);
    Line.Position = e.Position;
    Line.Width = float(GetParameter(pWScale) * e.Width);
    Line.SetColourAndType(GetColour(sColour), TTransitionType::ttDipole);
    if (Name.empty() || Name == Line.Name) return int32_t(k);
  }
  return -1;
}

TDOMElement* THITRANMolecule::WriteProperties(TDOMNode* parent, bool allDynamic,
                                              bool withChildren) {
  TDOMElement* e = TExternalMolecule::WriteProperties(parent, allDynamic, withChildren);
  // The entries go into one CDATA section, so labels with characters such as < or & need no
  // escaping.
  e->AppendChild(e->OwnerDocument()->CreateCDATASection(ExternalList::EntriesText(this)));
  return e;
}

int32_t THITRANMolecule::ReadProperties(TDOMElement* element, bool reportUnread) {
  // The base is told not to report unread properties yet; they are counted at the end, when the
  // entry text has been taken out of the element.
  int32_t count = TExternalMolecule::ReadProperties(element, false);
  const int32_t version = ReadVersion();
  TDOMNode* c = element->GetFirstChild();
  if (c && c->NodeType() == CDATA_SECTION_NODE) {
    // Reading replaces the entries. The pairs are forgotten with them, and m_joinedFilled is reset
    // so that AddEntry collects the nodes now present in the molecule.
    m_entries.clear();
    m_joined.clear();
    m_lastJoined = {};
    m_joinedFilled = false;
    ExternalList::ReadEntriesText(this, c->NodeValueRef(), version);
    delete c;
  }
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

// ---------------------------------------------------------------------------
// Module

namespace ExternalList {

// Null before Init and after Done; in between it is one shared block without a manifold, owned
// here.
TEigenvalues* EmptyEigenvalues() {
  return g_empty;
}

void Init() {
  if (!g_empty)
    g_empty = new TEigenvalues(nullptr, 0, 0, StaticField::ZeroField, false, nullptr, 0);
  MNode::RegisterClass<THITRANMolecule, TSpecies>();
  MNode::RegisterClass<THITRANManifold, THITRANMolecule>();
}

void Done() {
  delete g_empty;
  g_empty = nullptr;
}

// Writes one line per entry: ten tab-separated numbers, a comma, the two manifold names and the
// labels. Unknown or zero values from the width on become empty fields, for which ReadEntriesText
// puts the same defaults back.
std::string EntriesText(const THITRANMolecule* Molecule) {
  const char* eol = "\n";
  std::string s = eol;
  // The default manifold is the empty field; every other manifold goes by its
  // name, so that a reader finds each one again.
  THITRANManifold* const dummy = const_cast<THITRANMolecule*>(Molecule)->DefaultManifoldIfAny();
  auto name = [&](const THITRANManifold* m) {
    return m == nullptr || m == dummy ? std::string() : m->GetName();
  };
  auto j = [](int32_t J) {
    // An unknown J of -1 is written as nothing; the reader's default of -0.5 doubles to -1 again.
    return J >= 0 ? QuantumNumber::QuantumNumberToStr(J, TQuantumNumberFormat::qftJ)
                  : std::string();
  };
  for (const TExternalEntry& e : Molecule->Entries()) {
    s += IntToStr(e.LineNumber);
    s += '\t';
    s += FloatToStr(e.Position);
    s += '\t';
    s += FloatToStr(e.Strength);
    s += '\t';
    s += FloatToStr(e.StrengthFromA);
    s += '\t';
    if (e.Width > 0) s += FloatToStr(e.Width);
    s += '\t';
    if (!std::isnan(e.LowerEnergy)) s += FloatToStr(e.LowerEnergy);
    s += '\t';
    if (e.UpperDegeneracy > 0) s += IntToStr(e.UpperDegeneracy);
    s += '\t';
    if (e.LowerDegeneracy > 0) s += IntToStr(e.LowerDegeneracy);
    s += '\t';
    s += j(e.UpperJ);
    s += '\t';
    s += j(e.LowerJ);
    // The comma in place of a tab tells the reader that manifold fields follow the numbers.
    s += ',';
    s += name(e.UpperManifold);
    s += '\t';
    s += name(e.LowerManifold);
    s += '\t';
    s += e.UpperQuanta;
    // Without a lower label its tab is left out as well, and the reader then leaves that label
    // empty.
    if (!e.LowerQuanta.empty()) {
      s += '\t';
      s += e.LowerQuanta;
    }
    s += eol;
  }
  return s;
}

// Adds an entry for each line that holds a number and throws at the first entry with impossible
// values. Entries before that one have been added by then.
void ReadEntriesText(THITRANMolecule* Molecule, const std::string& Text, int32_t Version) {
  const bool withA = Version >= VersionStrengthFromA;
  const bool newSeparators = Version >= VersionManifoldFields;
  // An empty manifold field is the default manifold, as it is written.
  auto manifold = [&](const std::string& field) {
    const std::string n = Trim(field);
    if (n.empty()) return Molecule->DummyManifold();
    return static_cast<THITRANManifold*>(
        Molecule->FindOrCreateNode(n, &THITRANManifold::StaticClassInfo()));
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  size_t pos = 0;
  int64_t entryNumber = 0;
  while (pos < Text.size()) {
    size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(pos, end - pos);
    pos = end;
    if (pos < Text.size()) {
      // One line ending: LF, CR, CR LF or LF CR.
      const char c = Text[pos++];
      // Only a different character joins the ending: CR LF is one line end, but LF LF is two, with
      // an empty line between that is skipped below.
      if (pos < Text.size() && (Text[pos] == '\r' || Text[pos] == '\n') && Text[pos] != c) ++pos;
    }
    if (!newSeparators) {
      // The last "/" separated the two manifold names.
      if (size_t s = line.rfind('/'); s != std::string::npos) line[s] = '\t';
    }
    // The leading numbers, tab- or comma-separated; an empty field keeps
    // its default. LineNumber, Position, Strength, [StrengthFromA,] Width,
    // LowerEnergy, g', g", J', J".
    double v[10] = {-1, 0, 0, 0, 0, nan, 0, 0, -0.5, -0.5};
    const int32_t want = withA ? 10 : 9;
    int32_t got = 0;
    bool bad = false;
    size_t p = 0;
    for (int32_t k = 0; k < want && p <= line.size(); ++k) {
      size_t q = line.find_first_of("\t,", p);
      if (q == std::string::npos) q = line.size();
      const std::string f = Trim(std::string_view(line).substr(p, q - p));
      // Files without StrengthFromA have nine numbers, so from the fourth field on the slot moves
      // up by one: k = 3 is Width in slot 4, and slot 3 keeps its 0.
      const int32_t slot = withA || k < 3 ? k : k + 1;
      if (!f.empty()) {
        double x;
        if (!MathSup::TryStrToFloatEx(f, x)) {
          bad = true;
          break;
        }
        v[slot] = x;
        ++got;
      }
      p = q;
      // The separator after the last number is left in place, because the code below needs it: a
      // comma announces manifold fields, a tab goes straight to the labels.
      if (k + 1 < want) {
        if (p >= line.size()) break;
        ++p; // the separator
      }
    }
    // A line with an unreadable number or with no number at all, such as the empty first line
    // EntriesText writes, is passed over and not counted as an entry.
    if (bad || got == 0) continue;
    ++entryNumber;
    // Whole numbers beyond 32 bits (and NaN) saturate, and the checks below
    // name them: a J of 3e8 would size a block table of gigabytes.
    auto whole = [](double x) {
      // NaN fails both comparisons and the sign test, so it comes out as the largest integer,
      // which CheckEntry refuses as a degeneracy or J.
      if (x >= -2e9 && x <= 2e9) return int32_t(std::lround(x));
      return x < 0 ? INT32_MIN : INT32_MAX;
    };
    TExternalEntry e;
    e.LineNumber = whole(v[0]);
    e.Position = v[1];
    e.Strength = v[2];
    e.StrengthFromA = v[3];
    e.Width = v[4];
    e.LowerEnergy = v[5];
    e.UpperDegeneracy = whole(v[6]);
    e.LowerDegeneracy = whole(v[7]);
    // The text has J itself and the entry the doubled value: 2.5 becomes 5.
    e.UpperJ = whole(2 * v[8]);
    e.LowerJ = whole(2 * v[9]);
    std::string problem = THITRANMolecule::CheckEntry(e);
    // LowerEnergy is not in this list because NaN is its regular value for unknown.
    for (double x : {e.Position, e.Strength, e.StrengthFromA, e.Width})
      if (problem.empty() && !std::isfinite(x)) problem = "a value is not a finite number";
    if (!problem.empty())
      throw EReportException(Format("%s: entry %d (record of line %d): %s", Molecule->GetName(),
                                    int32_t(entryNumber), e.LineNumber, problem));
    // Takes the text from p up to a stop character and leaves p on that character, so the caller
    // can see which separator ended the field and step over it.
    auto field = [&](auto stopAt) {
      size_t q = p;
      while (q < line.size() && !stopAt(line[q]))
        ++q;
      std::string f = line.substr(p, q - p);
      p = q;
      return f;
    };
    auto tab = [](char c) { return c == '\t'; };
    auto tabOrComma = [](char c) { return c == '\t' || c == ','; };
    if (p < line.size() && line[p] == ',') {
      ++p;
      if (newSeparators) {
        e.UpperManifold = manifold(field(tab));
        if (p < line.size() && line[p] == '\t') {
          ++p;
          e.LowerManifold = manifold(field(tab));
        }
      } else {
        e.UpperManifold = manifold(field(tabOrComma));
        if (p < line.size() && line[p] == ',') {
          ++p;
          e.LowerManifold = manifold(field(tabOrComma));
        }
      }
    }
    if (p < line.size() && line[p] == '\t') {
      ++p;
      // Labels end only at a tab, so they may contain commas and inner blanks.
      e.UpperQuanta = Trim(field(tab));
      if (p < line.size() && line[p] == '\t') {
        ++p;
        e.LowerQuanta = Trim(field(tab));
      }
    }
    // Manifolds still unset at this point are filled in by AddEntry with the default one.
    Molecule->AddEntry(e);
  }
}

} // namespace ExternalList
