// Manifolds: the groups of states of a molecule, with their J limits, the
// cache of eigenvalue blocks, Boltzmann and user-given level populations and
// the population parameters that are read from and written to project files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/StateFunctions.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

using P = TMNode;

// The defaults of -1 for Jmin and Jmax and None for Colour mean "not given here": FindJMin,
// FindJMax and FindColour then ask the molecule and after it the species.
ORV_CLASS_INFO(TManifold, ",AutoQConverge=True,Colour=None,Jmin=-1,Jmax=-1,EigenSearch=True",
               Props::Setting("Jmin", sJmin), Props::Setting("Jmax", sJmax),
               Props::Flag("Initial", sInitial), Props::Setting("Colour", sColour),
               Props::Flag("EigenSearch", sEigenSearch), Props::Flag("LimitSearch", sLimitSearch),
               Props::Flag("AutoQConverge", sAutoQConverge),
               Props::Flag("UsePopParams", sUsePopParams))

namespace {

// Indexed by setting number, which starts at 1, so entry 0 is a filler. A new setting needs its
// text at the matching place and a higher bound in HelpOnSetting.
const char* const ManifoldSettingNames[] = {
    "",
    "Minimum J in calculation - set negative to take from molecule or manifold.",
    "Maximum J in calculation - set negative to take from molecule or manifold.",
    "True to include population in this state when calculating spectra.",
    "Colour for spectra - set to \"None\" to get colour from elsewhere.",
    "Identify state by looking for largest coefficient in eigenvector.",
    "Set to assume the energy ordering within an individual state does not change, but the "
    "eigenvectors are used to select the state.",
    "Partition function (Q) sum extends until converged (if true) or Jmax (if false).",
    "Use numerical populations specified as parameters, rather than Boltzmann equation"};

} // namespace

TManifold::TManifold(TMNode* owner) : TMixtureMNode(owner) {}

TManifold::~TManifold() {
  Cache.Clear();
  m_blockIndex.clear();
  m_blocksIndexed = 0;
}

TState* TManifold::GetState(int32_t i) const {
  // The size is widened to a signed type before 1 is taken off, so an empty list gives the upper
  // bound -1 and not a huge number.
  RangeCheck(i, 0, int64_t(States.size()) - 1);
  return States[size_t(i)];
}

TPerturbation* TManifold::GetPerturbation(int32_t i) const {
  RangeCheck(i, 0, int64_t(Perturbations.size()) - 1);
  return Perturbations[size_t(i)];
}

// Searches the child nodes and not States, so it also works before UpdateCounts has filled that
// list. The first state with the name wins.
TState* TManifold::StateWithName(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* s = ClassCast<TState>(GetItem(i)); s && s->GetName() == name) return s;
  return nullptr;
}

TMolecule* TManifold::Molecule() const {
  return ClassCast<TMolecule>(Owner());
}

TMixture* TManifold::Mixture() const {
  return ClassCast<TMixture>(Root());
}

bool TManifold::IsValidChildClass(TMNodeClass cls) const {
  return cls != nullptr; // the registry's child types decide what is offered
}

// Rebuilds States and Perturbations from the child nodes and threads each perturbation onto a
// chain of its bra state and a chain of its ket state. It can be called repeatedly, since it
// starts from empty lists.
void TManifold::UpdateCounts() {
  States.clear();
  Perturbations.clear();
  for (int32_t i = 0; i < Count(); ++i) {
    TMNode* c = GetItem(i);
    // A child that is being destroyed is left out, so that no list keeps a pointer to it.
    if (c->Destroying()) continue;
    if (auto* s = ClassCast<TState>(c)) States.push_back(s);
    if (auto* p = ClassCast<TPerturbation>(c)) Perturbations.push_back(p);
  }
  // The chain heads are reset before linking; otherwise a second call would hang the new links
  // onto the old chains.
  for (TState* s : States)
    s->BraPerturbations = s->KetPerturbations = nullptr;
  for (TPerturbation* p : Perturbations) {
    p->NextBra = p->NextKet = nullptr;
    // From the pair's links, which follow a deletion: a state deleted
    // without its perturbations leaves the states cached at the last fix-up
    // pointing at freed nodes.
    p->BraState = ClassCast<TState>(p->Bra());
    p->KetState = ClassCast<TState>(p->Ket());
    if (p->BraState) {
      // Each perturbation goes to the front, so three of them on one bra state are chained as 3,
      // 2, 1. Bra and ket have separate links because one perturbation can be on both chains, even
      // of the same state.
      p->NextBra = p->BraState->BraPerturbations;
      p->BraState->BraPerturbations = p;
    }
    if (p->KetState) {
      p->NextKet = p->KetState->KetPerturbations;
      p->KetState->KetPerturbations = p;
    }
  }
}

// The first state answers for the whole manifold. The lists are filled on demand, so this can be
// asked before the first fix-up.
int32_t TManifold::HalfSpin(uint8_t OmitNuclei) {
  if (States.empty()) UpdateCounts();
  return States.empty() ? 0 : States[0]->HalfSpin(OmitNuclei);
}

int32_t TManifold::NSym() {
  TMolecule* m = Molecule();
  return m ? m->LastSym() + 1 : 1;
}

// J is held doubled, so J=3/2 is 3. The first non-negative setting of manifold, molecule and
// species is used, and Default if none has one.
int32_t TManifold::FindJMin(int32_t Default, uint8_t OmitNuclei) {
  int32_t v = GetSetting(sJmin);
  TMolecule* m = Molecule();
  if (v < 0 && m) v = m->GetSetting(TMolecule::sJmin);
  if (v < 0 && m)
    if (TSpecies* s = m->Species()) v = s->GetSetting(TSpecies::sJmin);
  if (v < 0) v = Default;
  const int32_t h = HalfSpin(OmitNuclei);
  // Rounds down to the parity the spin allows and then lifts to the lowest allowed value: with h=1
  // a setting of 4 becomes 3, and a setting of 0 becomes -1 and then 1.
  if ((v + h) % 2 != 0) --v;
  return std::max(v, h);
}

// Same search order and parity as FindJMin, so steps of 2 from the minimum land exactly on the
// maximum. There is no lower clamp: a setting of 0 with half-integral spin gives -1, and a loop
// from FindJMin then makes no pass.
int32_t TManifold::FindJMax(int32_t Default, uint8_t OmitNuclei) {
  int32_t v = GetSetting(sJmax);
  TMolecule* m = Molecule();
  if (v < 0 && m) v = m->GetSetting(TMolecule::sJmax);
  if (v < 0 && m)
    if (TSpecies* s = m->Species()) v = s->GetSetting(TSpecies::sJmax);
  if (v < 0) v = Default;
  if ((v + HalfSpin(OmitNuclei)) % 2 != 0) --v;
  return v;
}

// Returns how far up or down from J the range reaches when the spins of the first k nuclei, or
// LargestSpin for k < 0, are added or taken away.
int32_t TManifold::JLimit(int32_t J, TQnoType QnoType, bool Upper, uint8_t OmitNuclei) {
  int32_t k;
  switch (QnoType) {
  case TQnoType::qtJ:
  case TQnoType::qtM:
  case TQnoType::qtA:
  case TQnoType::qtB:
    k = 0;
    break;
  case TQnoType::qtN:
    k = -1;
    break;
  case TQnoType::qtF:
    k = 1;
    break;
  default:
    k = int32_t(QnoType) - int32_t(TQnoType::qtF1) + 2;
  }
  TMolecule* m = Molecule();
  const int32_t nuclei = m ? m->NNuclei() : 0;
  // k cannot exceed the nuclei that are left. Omitting one more than there are gives -1, the same
  // case as qtN, so the range is then widened by LargestSpin.
  k = std::min(k, std::max(nuclei - int32_t(OmitNuclei), -1));
  int32_t sum = 0;
  if (k < 0)
    sum = LargestSpin;
  else
    for (int32_t i = k - 1; i >= 0; --i)
      if (m && i < int32_t(m->NuclearInfo.size())) sum += m->NuclearInfo[size_t(i)].Spin;
  const int32_t h = HalfSpin(OmitNuclei);
  // The sum is raised to the parity of HalfSpin, which widens the range and never narrows it. With
  // a sum of 2 and h=1 it becomes 3, so J=4 gives 7 as upper and 1 as lower limit, while J=2 would
  // fall to -1 and returns h.
  if (std::abs(sum) % 2 != h) ++sum;
  if (Upper) return J + sum;
  const int32_t lo = J - sum;
  return lo < 0 ? h : lo;
}

// The first colour set on the way from manifold to molecule to species wins. The species' answer
// is returned as it is, so the result can still be clNoColour.
int32_t TManifold::FindColour() const {
  const int32_t c = GetColour(sColour);
  if (c != MNodeColour::clNoColour) return c;
  TMolecule* m = Molecule();
  if (!m) return c;
  const int32_t mc = m->GetColour(TMolecule::sColour);
  if (mc != MNodeColour::clNoColour) return mc;
  if (TSpecies* s = m->Species()) return s->GetColour(TSpecies::sColour);
  return mc;
}

// ---------------------------------------------------------------------------
// Eigenvalue cache

namespace {

// Folds everything that identifies a block into one hash. Two different blocks can share a key, so
// a hit must be confirmed by IsBlockFor, and a property added to one of the two functions belongs
// in the other as well.
uint64_t BlockKey(int32_t J, int32_t Sym, const TStaticFields& Fields, const TState* State,
                  bool WithPerturbations, uint8_t OmitNuclei) {
  auto mix = [](uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
  };
  // Equal fields hash alike: -0 as 0 (a NaN never matches anyway).
  auto bits = [](double x) {
    if (x == 0) x = 0;
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  };
  uint64_t h = mix(uint64_t(uint32_t(J)), uint64_t(uint32_t(Sym)));
  // The state enters by its address, so a key means something only within the running process.
  h = mix(h, uint64_t(reinterpret_cast<uintptr_t>(State)));
  // The flag takes the lowest bit and the omitted nuclei the bits above: with perturbations and
  // two nuclei omitted this is 1 + 4 = 5.
  h = mix(h, uint64_t(WithPerturbations) | uint64_t(OmitNuclei) << 1);
  h = mix(h, bits(Fields.E));
  h = mix(h, bits(Fields.B));
  return mix(h, bits(Fields.Angle));
}

// The fields are compared exactly, without a tolerance, so a tiny change of field asks for a new
// block.
bool IsBlockFor(const TEigenvalues* e, int32_t J, int32_t Sym, const TStaticFields& Fields,
                const TState* State, bool WithPerturbations, uint8_t OmitNuclei) {
  return e->J == J && e->Symmetry == Sym && e->State == State &&
         e->NoPerturbations == !WithPerturbations && e->SpinsOmitted == OmitNuclei &&
         e->Fields.E == Fields.E && e->Fields.B == Fields.B && e->Fields.Angle == Fields.Angle;
}

} // namespace

// Looks a block up through m_blockIndex, which maps a key to the place in its bucket, or by
// scanning the bucket when the index is out of date. Exclusive may be true only under the write
// lock, because the index is then rebuilt in place; under the read lock nothing in the cache or
// index is changed.
TEigenvalues* TManifold::FindEigenvalues(int32_t J, int32_t Sym, const TStaticFields& Fields,
                                         TState* State, bool WithPerturbations, uint8_t OmitNuclei,
                                         bool Exclusive) {
  static Profile::TSectionName timing("Eigenvalues Search");
  Profile::TStart(timing);
  const auto& bucket = Cache.Buckets[size_t(TEigenValueCache::Hash(J, Sym))];
  TEigenvalues* found = nullptr;
  if (m_blocksIndexed != Cache.Count && Exclusive) {
    // The cache was cleared or filled without the index: made again.
    m_blockIndex.clear();
    m_blocksIndexed = 0;
    for (const auto& b : Cache.Buckets)
      for (size_t k = 0; k < b.size(); ++k)
        if (const TEigenvalues* e = b[k].get()) {
          m_blockIndex.emplace(BlockKey(e->J, e->Symmetry, e->Fields, e->State, !e->NoPerturbations,
                                        e->SpinsOmitted),
                               int32_t(k));
          ++m_blocksIndexed;
        }
  }
  // Equal counts are the sole sign that the index is current, so code that adds or clears blocks
  // must keep m_blocksIndexed in step.
  if (m_blocksIndexed == Cache.Count) {
    auto [first, last] =
        m_blockIndex.equal_range(BlockKey(J, Sym, Fields, State, WithPerturbations, OmitNuclei));
    for (auto it = first; it != last && !found; ++it) {
      const size_t k = size_t(it->second);
      // The place was stored for the block's own bucket. A key that collides with one from another
      // bucket may point past the end of this one or at an unrelated block, hence the bound and
      // the full comparison.
      TEigenvalues* e = k < bucket.size() ? bucket[k].get() : nullptr;
      if (e && IsBlockFor(e, J, Sym, Fields, State, WithPerturbations, OmitNuclei)) found = e;
    }
  } else {
    for (const auto& b : bucket) {
      TEigenvalues* e = b.get();
      // Blocks fill a bucket from the front, so the first nil ends the search.
      if (!e) break;
      if (IsBlockFor(e, J, Sym, Fields, State, WithPerturbations, OmitNuclei)) {
        found = e;
        break;
      }
    }
  }
  Profile::TEnd(timing);
  return found;
}

// Finds or makes the block for a request and has it calculated. The request is first reduced to a
// standard form so that equivalent ones share a block. The result is null only when the block is
// not cached and Create is false. The cache owns the block, so the pointer is good until the cache
// is cleared.
TEigenvalues* TManifold::Eigenvalues(int32_t J, int32_t Sym, TMatElemTypes Types,
                                     const TStaticFields& Fields, bool Wait, TPrintLevel PrintLevel,
                                     TState* State, bool WithPerturbations, uint8_t OmitNuclei,
                                     bool Create) {
  TMixture* x = Mixture();
  if (PrintLevel == TPrintLevel::plDefault && x) PrintLevel = x->GetPrintLevel();
  if (!x || !x->GetFlag(TMixture::sShowDerivatives)) Types.Exclude(TMatElemType::meAllDerivatives);
  if (!x || !x->GetFlag(TMixture::sShowEstUnc)) Types.Exclude(TMatElemType::meFloatedDerivatives);
  // With one state, limiting the basis to it changes nothing; without perturbations, neither does
  // switching them off. Both are mapped to one form, or the same block would be calculated twice.
  if (NStates() == 1) State = nullptr;
  if (Perturbations.empty()) WithPerturbations = true;
  TMolecule* m = Molecule();
  // Without nuclei, any higher count of omitted spins means the same as 1.
  if (m && m->NNuclei() == 0 && OmitNuclei > 0) OmitNuclei = 1;
  // In a static field symmetry no longer labels a block, so all levels of one J share the block
  // filed under -1.
  if (StaticField::IsNonZero(Fields)) Sym = -1;

  TEigenvalues* e;
  {
    TMRWReadHold hold(Cache.Lock());
    e = FindEigenvalues(J, Sym, Fields, State, WithPerturbations, OmitNuclei, false);
  }
  if (!e && Create) {
    TMRWWriteHold hold(Cache.Lock());
    // The search is repeated under the write lock, because another thread may have added the block
    // after the read lock was released. This call may also rebuild the index.
    e = FindEigenvalues(J, Sym, Fields, State, WithPerturbations, OmitNuclei, true);
    if (!e) {
      auto block = std::make_unique<TEigenvalues>(this, J, Sym, Fields, WithPerturbations, State,
                                                  OmitNuclei);
      if (Cache.Empty()) SetCachedInformationPresent();
      e = block.get();
      // A bucket holds its blocks first and nils after them: the block goes
      // to the first nil.
      const auto& bucket = Cache.Buckets[size_t(TEigenValueCache::Hash(J, Sym))];
      const auto slot = std::partition_point(bucket.begin(), bucket.end(),
                                             [](const auto& b) { return b != nullptr; });
      const int32_t k = int32_t(slot - bucket.begin());
      // Compared before Cache.Add changes the count. If the index was complete it gets the new
      // entry too and stays complete; if not, it is left for the next exclusive search to rebuild.
      const bool whole = m_blocksIndexed == Cache.Count;
      Cache.Add(std::move(block), k);
      if (whole) {
        m_blockIndex.emplace(BlockKey(J, Sym, Fields, State, WithPerturbations, OmitNuclei), k);
        ++m_blocksIndexed;
      }
    }
  }
  if (e) {
    e->PrintLevel = PrintLevel;
    // The calculation runs outside the cache lock, so other threads can look up blocks meanwhile.
    e->Make(Wait, Types);
  }
  return e;
}

// ---------------------------------------------------------------------------
// Populations

double TManifold::BF(double Temperature, double Energy) const {
  // An energy below the reference makes x positive. Beyond BoltzMax the result is infinity without
  // calling exp, and an energy of 0 gives 1.
  const double x = -Energy / (BoltzmannConstant() * Temperature);
  if (x > Mixture::BoltzMax) return HUGE_VAL;
  return std::exp(x);
}

// Builds the population as a product of a vibrational, a spin and a thermal or user-given factor,
// with energies counted from the molecule's E0.
double TManifold::Population(TEigenvalues* B, int32_t Level, TSimulation* Sim,
                             std::unique_ptr<Exception>& Problem, int32_t SpinMode) {
  TMolecule* m = Molecule();
  double e0 = m ? m->E0 : 0;
  double f = 1;
  const double ei = B->GetEnergy(Level);
  // With a vibrational temperature the energy is split at the state's origin. For an origin 1000
  // above E0 and a level at 1050, the 1000 is weighted at pTvib; e0 then moves to the origin, so
  // pTemperature sees just the remaining 50.
  if (Sim->GetParameter(TSimulation::pTvib) > 0) {
    TState* s = B->GetDominantBasisState(Level)->State;
    const double origin = s->EstimatedStateOrigin();
    f = BF(Sim->GetParameter(TSimulation::pTvib), origin - e0);
    e0 = origin;
  }
  const double tspin = Sim->GetParameter(TSimulation::pTspin);
  // A negative spin temperature switches this part off. SpinMode 0 multiplies by the abundance of
  // the level's spin species. SpinMode 1 returns at once with the factor at the spin temperature,
  // so neither pTemperature, the given populations nor the population function take part. Other
  // modes leave the spin out.
  if (tspin >= 0) {
    if (SpinMode == 0)
      f *= m->SpinSpeciesAbundance(Sim, B->SpinSpecies(Level), Problem, B->SpinsOmitted);
    else if (SpinMode == 1)
      return f * BF(tspin, ei - e0);
  }
  if (!GetFlag(sUsePopParams)) {
    const double t = Sim->GetParameter(TSimulation::pTemperature);
    if (t > 0) {
      f *= BF(t, ei - e0);
    } else if (t == 0 && Sim->GetParameter(TSimulation::pTvib) <= 0 && m) {
      // The limit T -> 0: only the molecule's lowest levels (the partition
      // function found them) are populated.
      // Without a sum (no initial manifold) every level keeps population 1.
      double emin = 0;
      std::unique_ptr<Exception> none;
      const double q = m->PartitionFunction(Sim, none, emin, B->SpinsOmitted);
      // Levels within the tolerance of the lowest keep their factor and the rest get 0. The
      // negated test also gives 0 for an energy that is not a number.
      if (!none && q > 0 && !(ei <= emin + Mixture::GroundTolerance(emin))) f = 0;
    }
  } else {
    // A level without a parameter has no positive index and counts as empty; looking it up does
    // not create one.
    const int32_t p = PopulationIndex(B->J, B->Symmetry, Level, false);
    f *= p > 0 ? GetParameter(p) : 0.0;
  }
  if (m_populationFunction) m_populationFunction->Population(f, B, Level, Sim, Problem, SpinMode);
  return f;
}

// Packs J, symmetry and level into one sortable number, with L+3 symmetry slots for each J and
// 32768 levels in each slot. Without a molecule L is 0, so J=2, symmetry 1, level 5 gives
// (3*2+1)*32768+5 = 229381.
Mixture::TPopulationKey TManifold::PopulationKey(int32_t J, int32_t Sym, int32_t Level) {
  TMolecule* m = Molecule();
  const int64_t L = m ? m->LastSym() : 0;
  int64_t k;
  if (Sym >= 0)
    k = (L + 3) * int64_t(J) + (m ? m->JAdjustedSym(J, Sym) : Sym);
  else
    k = (L + 1 + (J < 0 ? 1 : 0)) + (L + 3) * std::abs(int64_t(J));
  return k * 32768 + Level;
}

// Finds the parameter of a level by binary search over PopulationKeys, which runs parallel to the
// parameters, from 1 and in ascending order. If the level is absent it returns minus the place
// where it belongs, or inserts it there when Create is set. Among keys 10, 20 and 30, looking for
// 25 ends with lo=3 and gives -3.
int32_t TManifold::PopulationIndex(int32_t J, int32_t Sym, int32_t Level, bool Create) {
  // A larger level would run into the keys of the next symmetry slot.
  if (Level >= 32768) throw Exception("PopulationIndex: EvNo too large");
  const Mixture::TPopulationKey key = PopulationKey(J, Sym, Level);
  const int32_t n = GetNParameters();
  PopulationKeys.resize(size_t(n) + 1);
  int32_t lo = 1, hi = n;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const auto k = PopulationKeys[size_t(mid)];
    if (k == key) return mid;
    if (k < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  if (!Create) return -lo;
  const int32_t i = AddParameter(EncodeParameterName(J, Sym, Level), 0, lo);
  // The key goes in at the parameter's own index; if the two lists slipped apart, later searches
  // would return the wrong populations.
  PopulationKeys.insert(PopulationKeys.begin() + i, key);
  return i;
}

// Writes the three words that DecodeParameterName reads back: J, symmetry and level. An odd
// doubled J such as 3 becomes "3/2" in the qftJ format, and a level without symmetry gets -1.
std::string TManifold::EncodeParameterName(int32_t J, int32_t Sym, int32_t Level) const {
  TMolecule* m = Molecule();
  std::string s;
  if (QuantumNumberFormat() == TQuantumNumberFormat::qftJ && J % 2 != 0)
    s = IntToStr(J) + "/2";
  else
    s = QuantumNumberToStr(J);
  s += Sym >= 0 && m ? " " + m->JAdjustedSymName(J, Sym) : std::string(" -1");
  return s + " " + IntToStr(Level);
}

void TManifold::DecodeParameterName(const std::string& Name, int32_t& J, int32_t& Sym,
                                    int32_t& Level, TQuantumNumberFormat Format) const {
  TMolecule* m = Molecule();
  std::string rest = Name;
  const std::string tj = NextTok::NextToken(rest);
  const std::string ts = NextTok::NextToken(rest);
  const std::string tl = NextTok::NextToken(rest);
  int32_t j = 0, s = -1, l = 0;
  bool ok = m && QuantumNumber::TryStrToQuantumNumber(tj, j, Format);
  if (ok) {
    // The name adjusted for J is tried first if the molecule uses such names, then any symmetry
    // name it knows.
    bool sym = m->JAdjustSym() && m->TryStrToJAdjustedSymName(j, ts, s);
    if (!sym) sym = m->TryStrToAnySymName(j, ts, s);
    ok = sym && TryStrToInt(tl, l);
  }
  if (!ok)
    throw EReportException("Bad population element: " + Name + " in " +
                           FullHeirarchicName(false, false));
  // The results are assigned after all three words have parsed, so the caller's values are
  // untouched when this throws.
  J = j;
  Sym = s;
  Level = l;
}

// Drops the key together with its parameter, to keep the order PopulationIndex searches by.
void TManifold::DeleteParameter(int32_t i) {
  TMixtureMNode::DeleteParameter(i);
  if (i > 0 && size_t(i) < PopulationKeys.size()) PopulationKeys.erase(PopulationKeys.begin() + i);
}

void TManifold::AddNodeParameters(TParameters& list) {
  const size_t from = list.size();
  TMixtureMNode::AddNodeParameters(list);
  // Only entries appended by this call are looked at, and of those only this node's own, so names
  // from other nodes are not given this prefix.
  for (size_t k = from; k < list.size(); ++k)
    if (list[k].Node == this) list[k].Name = UniqueName(false) + " " + list[k].Name;
}

// Passes the change of units to the children. The manifold's own parameters are populations, which
// have no unit of energy to convert.
void TManifold::ScaleParameters(TResonanceUnits from, TResonanceUnits to) {
  for (int32_t i = 0; i < Count(); ++i)
    GetItem(i)->ScaleParameters(from, to);
}

// Turns the populations that the first simulation gives now into parameters, for all levels or
// those dominated by State. Levels that already have a parameter are overwritten.
void TManifold::AddAllLevels(TState* State) {
  TMixture* x = Mixture();
  TSimulation* sim = x ? x->GetSimulation(0) : nullptr;
  if (!sim) return;
  const TStaticFields fields = sim->GetExField();
  const bool hasFields = StaticField::IsNonZero(fields);
  const int32_t hi0 = FindJMin(HalfSpin(0), 0);
  // Without a Jmax setting the range ends 40 above the lowest J, which is 21 values in steps of 2.
  const int32_t jhi = FindJMax(hi0 + 40, 0);
  // In a field J stands for M, so the range runs from -jhi to jhi and there is one block for each
  // value.
  const int32_t jlo = hasFields ? -jhi : hi0;
  TMolecule* m = Molecule();
  std::unique_ptr<Exception> problem;
  struct TFound {
    int32_t J, Sym, Level;
    double Value;
  };
  std::vector<TFound> found;
  for (int32_t J = jlo; J <= jhi; J += 2)
    for (int32_t s = hasFields ? -1 : 0; s <= (hasFields ? -1 : NSym() - 1); ++s) {
      const int32_t sym = hasFields || !m ? s : m->JAdjustedSym(J, s);
      TEigenvalues* e = Eigenvalues(J, sym, TMatElemTypes{TMatElemType::meHrot}, fields, true,
                                    TPrintLevel::plDefault, nullptr, true, 0, true);
      if (!e) continue;
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        if (State && e->GetDominantBasisState(i)->State != State) continue;
        found.push_back({e->J, e->Symmetry, i, Population(e, i, sim, problem, 0)});
      }
    }
  // A new parameter clears the cache: the blocks are read first.
  for (const TFound& f : found)
    SetParameter(PopulationIndex(f.J, f.Sym, f.Level, true), f.Value);
  // A problem met on the way is raised after the parameters are set. The report type is tested
  // first, because copying it as a plain Exception would lose its type.
  if (problem) {
    if (auto* r = dynamic_cast<EReportException*>(problem.get())) throw EReportException(*r);
    throw Exception(*problem);
  }
}

// Shifts all origins by the same amount, so the spacing between the states is kept.
void TManifold::OffsetBy(double Delta) {
  if (States.empty()) UpdateCounts();
  for (TState* s : States)
    s->SetParameter(TState::pOrigin, s->GetParameter(TState::pOrigin) + Delta);
}

void TManifold::AskForOffset(TMNode*) {
  std::string text = Mixture::EnergyOffset;
  if (!Prompts::Current().AskText("Offset Energies",
                                  "Add to all origins (" +
                                      (Mixture() ? Mixture()->UnitsName() : std::string()) + ")",
                                  text))
    return;
  const double d = double(MathSup::StrToFloatEx(text));
  // Remembered for the next prompt once the text has been converted; if the conversion throws, the
  // earlier offset stays.
  Mixture::EnergyOffset = text;
  OffsetBy(d);
}

void TManifold::AddHandlers() {
  TMixtureMNode::AddHandlers();
  AddHandler("Offset By...", "Add constant to all state origins", [this] { AskForOffset(this); });
}

void TManifold::ConvertToPerturbations() {
  for (TState* s : States)
    s->ConvertToPerturbations(true);
}

// ---------------------------------------------------------------------------
// Checking, streaming, help

std::unique_ptr<Exception> TManifold::FixupProperties() {
  // Recalculates what the manifold derives from its children: the lists, widths, lowest origin,
  // largest spin, scaled perturbations and active population function. The first problem is
  // returned and later ones do not replace it.
  m_populationFunction = nullptr;
  // The lock is set up once, and only if there are workers that could use the cache at the same
  // time.
  if (Cache.Lock().Armed() == false && Worker::NWorkers() > 0) Cache.Lock().SetupLock();
  UpdateCounts();
  std::unique_ptr<Exception> result = TMixtureMNode::FixupProperties();
  // A perturbation knows its bra and ket states only after its own fixup.
  UpdateCounts();
  HasWidth = MayHaveNegativeWidths = false;
  LowestOrigin = 0;
  LargestSpin = 0;
  bool first = true;
  for (TState* s : States) {
    HasWidth = HasWidth || s->HasWidth();
    MayHaveNegativeWidths = MayHaveNegativeWidths || s->MayHaveNegativeWidths();
    const double o = s->EstimatedStateOrigin();
    // The first origin is taken as it is. Starting from 0 would report 0 for origins of 100 and
    // 200.
    if (first || o < LowestOrigin) LowestOrigin = o;
    first = false;
    LargestSpin = std::max(LargestSpin, s->S());
  }
  TPerturbation* previous = nullptr;
  for (int32_t i = 0; i < Count(); ++i) {
    TMNode* c = GetItem(i);
    if (auto* p = ClassCast<TPerturbation>(c)) {
      if (p->ScalePrev() != 0) {
        if (!previous) {
          if (!result)
            result = std::make_unique<EReportException>(
                "First perturbation scaled to previous in " + GetName());
        } else {
          // A scaled perturbation takes its value from the one before it, in child order, and
          // becomes the reference for the next. A value of 2 followed by scales 0.5 and 3 gives 1
          // and then 3. States in between do not break the chain.
          p->ModifyParameter(TPerturbation::pValue,
                             previous->GetParameter(TPerturbation::pValue) * p->ScalePrev(), true,
                             true);
          // The value is derived, so it must not be varied in a fit.
          p->SetFloating(TPerturbation::pValue, false);
        }
      }
      previous = p;
    }
    if (auto* f = ClassCast<TPopulationFunction>(c); f && f->Active()) {
      // With several active population functions the first in child order is used.
      if (!m_populationFunction) m_populationFunction = f;
    }
  }
  if (!result && GetFlag(sUsePopParams) && GetNParameters() == 0)
    result = std::make_unique<EReportException>("UsePopParams set in " + UniqueName(false) +
                                                " but no numerical populations");
  return result;
}

// Reads the ordinary properties and then the population parameters, whose names hold the level
// they belong to.
int32_t TManifold::ReadProperties(TDOMElement* element, bool reportUnread) {
  int32_t count = TMixtureMNode::ReadProperties(element, false);
  // Decoding the names needs the molecule's symmetry names, so the molecule is fixed up before the
  // loop.
  if (TMolecule* m = Molecule()) (void)m->FixupProperties();
  // Files from before this version are read in the qft2J format, whatever format is set now.
  const TQuantumNumberFormat format =
      ReadVersion() < 5002528 ? TQuantumNumberFormat::qft2J : QuantumNumberFormat();
  TDOMNode* next;
  for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
    // The next node is fetched first, because the current one is deleted at the end of the pass.
    next = c->NextSibling();
    auto* e = dynamic_cast<TDOMElement*>(c);
    if (!e || !SameText(e->NodeName(), "Parameter")) continue;
    TDOMAttr* a = e->GetAttributeNode("Name");
    const std::string name = a ? a->GetNodeValue() : std::string();
    int32_t j, s, l;
    DecodeParameterName(name, j, s, l, format);
    const int32_t i = PopulationIndex(j, s, l, true);
    // The name is used up here, so it is taken off before the element is read, and the element is
    // deleted afterwards. NUnreadProperties then does not see them as left over.
    delete e->RemoveAttributeNode(a);
    count += ReadFloatableDOMNode(i, "0", e);
    delete e;
  }
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

void TManifold::ClearCache(bool recursive) {
  TMixtureMNode::ClearCache(recursive);
  if (!Cache.Empty()) {
    // Sent while the blocks still exist and before the lock is taken, so a receiver can let go of
    // its pointers and can itself use the cache.
    MNode::PerformMNodeNotification(this, TMNodeChange::mnCacheCleared, -1);
    const int64_t before = TEigenValueCache::Bytes().load();
    {
      TMRWWriteHold hold(Cache.Lock());
      Cache.Clear();
      // The index must go under the same lock as the blocks. If it stayed, a refilled cache with
      // the same count would make it look current although its places are stale.
      m_blockIndex.clear();
      m_blocksIndexed = 0;
    }
    // The blocks were made on the workers, whose allocator pools keep the
    // freed pages: a large model's memory would stay with the process until
    // the next run reused it. Only a large release is worth the walk.
    if (before - TEigenValueCache::Bytes().load() >= (int64_t(16) << 20)) {
#ifdef __GLIBC__
      malloc_trim(0);
#endif
    }
  }
}

void TManifold::SetModified(bool value, TMNode* source) {
  TMixtureMNode::SetModified(value, source);
  // Any change to the manifold makes the calculated blocks stale. AddAllLevels therefore collects
  // its values before it sets the first parameter.
  if (value) ClearCache(false);
}

void TManifold::SetComponentIndex(int32_t i) {
  TMixtureMNode::SetComponentIndex(i);
  // Moving the manifold among its siblings changes the order the molecule holds, so the molecule's
  // list is refreshed.
  if (TMolecule* m = Molecule()) m->UpdateManifolds();
  SetThisModified(true);
}

std::string TManifold::SettingToPrettyStr(int32_t i) const {
  // A negative limit means "take it from elsewhere" and is shown as blank.
  if ((i == sJmin || i == sJmax) && GetSetting(i) < 0) return {};
  return TMixtureMNode::SettingToPrettyStr(i);
}

std::string TManifold::HelpOnSetting(int32_t i) const {
  if (i >= 1 && i <= 8) return ManifoldSettingNames[i];
  return TMixtureMNode::HelpOnSetting(i);
}

std::string TManifold::HelpOnParameter(int32_t i) const {
  if (i < 1 || i > GetNParameters()) return TMixtureMNode::HelpOnParameter(i);
  TMixture* x = Mixture();
  TSimulation* sim = x ? x->GetSimulation(0) : nullptr;
  std::string s = (sim && sim->HasFields() ? "Population for M=" : "Population for J=") +
                  GetParameterNames(i) + " level";
  int32_t J, sym, level;
  try {
    DecodeParameterName(GetParameterNames(i), J, sym, level, QuantumNumberFormat());
  } catch (const Exception&) {
    // A name that cannot be decoded is reported in the text, so asking for help does not throw.
    return s + " (non existent level)";
  }
  // Only a block already in the cache answers: help makes nothing.
  auto* self = const_cast<TManifold*>(this);
  // The read lock is held over the search and until the returned text is built, so the block
  // cannot be cleared while its label and energy are read.
  TMRWReadHold hold(self->Cache.Lock());
  for (const auto& bucket : self->Cache.Buckets)
    for (const auto& b : bucket)
      if (b && b->GetReady() && b->J == J && b->Symmetry == sym && b->Energies && level >= 1 &&
          level <= b->NBasis)
        return s + ":" + b->DominantLabel(level, QuantumNumberFormat()) +
               " E= " + FloatToStr(b->GetEnergy(level));
  return s + " (non existent level)";
}

// ---------------------------------------------------------------------------
// Level lookup

bool TManifold::FindIndex(int32_t J, int32_t Sym, int32_t InnerJ, int32_t N, TState* State,
                          const std::vector<int32_t>& Qnos, const THyperfineBasis& Hyperfine,
                          const TStaticFields& Fields, uint8_t OmitNuclei, bool Create, bool List,
                          TQuantumNumberFormat QFormat, TLevelMatch& Match) {
  // Counts the levels that fit the given quantum numbers and returns true for exactly one.
  // INT32_MIN leaves an entry of Qnos or Hyperfine open, a negative InnerJ or N and a null State
  // do the same. Otherwise Match.Text describes the request for a message.
  constexpr int32_t any = INT32_MIN;
  TMolecule* m = Molecule();
  TextChannel& log = Worker::Log();
  if (List) log.WriteLn("Possible Matches:");
  const bool fields = StaticField::IsNonZero(Fields);
  int32_t from = Sym, to = Sym;
  if (fields) {
    from = to = -1;
  } else if (Sym < 0) {
    // A negative Sym searches upwards from its complement: -1 covers all symmetries from 0, and -3
    // starts at 2.
    from = -Sym - 1;
    to = m ? m->LastSym() : 0;
  }
  Match = TLevelMatch();
  int32_t count = 0;
  bool keyShown = false;
  auto matchOther = [&](TBasisState* b) {
    for (size_t k = 0; k < Qnos.size(); ++k)
      if (Qnos[k] != any && b->Qno(TQnoType(int32_t(TQnoType::qtA) + int32_t(k))) != Qnos[k])
        return false;
    // A hyperfine value asked for beyond those the basis state has counts as a mismatch.
    for (size_t k = 0; k < Hyperfine.size(); ++k)
      if (Hyperfine[k] != any &&
          (int32_t(k) >= b->NHyperfine() || b->HyperfineAt(int32_t(k)) != Hyperfine[k]))
        return false;
    return true;
  };
  for (int32_t s = from; s <= to; ++s) {
    TEigenvalues* e = Eigenvalues(J, s, TMatElemTypes{TMatElemType::meHrot}, Fields, true,
                                  TPrintLevel::plDefault, nullptr, true, OmitNuclei, Create);
    std::unique_ptr<TEigenvalues> temporary;
    if (!e) {
      TMixture* x = Mixture();
      // Without Create an uncached block is not calculated. A temporary one with just its basis
      // stands in, and because it is gone after this pass, Match.Block is not set to it.
      temporary = std::make_unique<TEigenvalues>(this, J, s, Fields, true, nullptr, OmitNuclei);
      temporary->MakeBasis(x ? x->GetBasisOrder() : TBasisOrder::boDefault);
      e = temporary.get();
    }
    for (int32_t i = 1; i <= e->NBasis; ++i) {
      TBasisState* b = e->GetDominantBasisState(i);
      if (List) {
        if (!keyShown) log.WriteLn(b->StateLabelKey());
        keyShown = true;
        log.WriteLn(b->StateLabel(QFormat));
      }
      if (InnerJ >= 0 && b->J != InnerJ) continue;
      if (N >= 0 && b->N != N) continue;
      if (State && b->State != State) continue;
      if (!matchOther(b)) continue;
      ++count;
      Match.Level = i;
      if (count == 1)
        Match.Sym1 = b->SymmetryNumber;
      else
        Match.Sym2 = count == 2 && b->SymmetryNumber != Match.Sym1 ? b->SymmetryNumber : -1;
      Match.Text = b->StateLabel(QFormat);
      if (!temporary) Match.Block = e;
    }
  }
  if (count == 1) return true;
  Match.Block = nullptr;
  // Failure is coded as complements: no match gives level -1 and two matches give -3, while real
  // levels start at 1. Sym1 is turned over too, so 2 becomes -3, which as Sym in a new call starts
  // the search at symmetry 2 again.
  Match.Level = ~count;
  Match.Sym1 = ~Match.Sym1;
  if (count == 0) Match.Sym1 = -1;
  std::string text = Format(" %d matches for %s Jtot=%s %s", count,
                            State ? State->UniqueName(false) : UniqueName(false),
                            QuantumNumber::QuantumNumberToStr(J, QFormat),
                            Sym >= 0 && m ? m->SymName(Sym) : std::string("Sym=any"));
  if (InnerJ >= 0) text += " J=" + QuantumNumber::QuantumNumberToStr(InnerJ, QFormat);
  if (N >= 0) text += " N=" + QuantumNumber::QuantumNumberToStr(N, QFormat);
  for (size_t k = 0; k < Qnos.size(); ++k) {
    const TQnoType t = TQnoType(int32_t(TQnoType::qtA) + int32_t(k));
    const TQnoInfo info = m ? m->QnoInfo(t) : TQnoInfo();
    text += " " + info.Name + "=";
    if (Qnos[k] == any)
      text += "?";
    else
      text +=
          info.Step == 2 ? QuantumNumber::QuantumNumberToStr(Qnos[k], QFormat) : IntToStr(Qnos[k]);
  }
  bool anyGiven = false;
  for (int32_t h : Hyperfine)
    anyGiven = anyGiven || h != any;
  if (anyGiven) {
    std::vector<std::string> parts(Hyperfine.size());
    // The stored values are steps, while the text shows running totals, so the list is walked from
    // its end starting at the total J. For J=5 and values 1 and 2 the last entry shows 5 and the
    // first 5-2=3, both still doubled. Entries marked AsNext are shown as they are, and neither
    // they nor open ones change the total.
    int32_t running = J;
    for (int32_t k = int32_t(Hyperfine.size()) - 1; k >= 0; --k) {
      const int32_t v = Hyperfine[size_t(k)];
      const bool asNext =
          m && k < int32_t(m->NuclearInfo.size()) && m->NuclearInfo[size_t(k)].AsNext;
      if (v == any) {
        parts[size_t(k)] = "?";
      } else if (asNext) {
        parts[size_t(k)] = QuantumNumber::QuantumNumberToStr(v, QFormat);
      } else {
        parts[size_t(k)] = QuantumNumber::QuantumNumberToStr(running, QFormat);
        running -= v;
      }
    }
    text += " Hyperfine=(";
    for (size_t k = 0; k < parts.size(); ++k)
      text += (k ? " " : "") + parts[k];
    text += ")";
  }
  Match.Text = text;
  return false;
}

// Wraps FindIndex for callers that want a label. Status is the level number when there is one
// match and the complement of the match count otherwise; the returned text is the label or the
// failure message accordingly. SecondSym may be null.
std::string TManifold::FindStateLabel(int32_t J, int32_t Sym, int32_t QnoA, int32_t QnoB,
                                      const THyperfineBasis& Hyperfine, const TStaticFields& Fields,
                                      uint8_t OmitNuclei, int8_t& SymFound, int16_t& Status,
                                      bool List, int8_t* SecondSym) {
  // Trailing "any" entries are dropped so that a kind without qtB (or qtA)
  // is not asked for it and the failure text names only what was given.
  std::vector<int32_t> qnos{QnoA, QnoB};
  while (!qnos.empty() && qnos.back() == INT32_MIN)
    qnos.pop_back();
  TLevelMatch m;
  FindIndex(J, Sym, -1, -1, nullptr, qnos, Hyperfine, Fields, OmitNuclei, true, List,
            QuantumNumberFormat(), m);
  SymFound = int8_t(m.Sym1);
  Status = int16_t(m.Level);
  if (SecondSym) *SecondSym = int8_t(m.Sym2);
  return m.Text;
}
