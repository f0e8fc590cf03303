// Eigenvalue blocks of a manifold: construction, basis building (in the
// states' order or sorted by diagonal energy), the memory check of the basis,
// the per-level accessors, and the manifold's cache of blocks.
#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/TransitionMoments.h"
#include "utils/ComplexMatrix.h"
#include "utils/IntVec.h"
#include "utils/Profile.h"
#include "utils/Sync.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

TEigenvalues::TEigenvalues(TManifold* Manifold, int32_t J, int32_t Symmetry,
                           const TStaticFields& Fields, bool IncludePerturbations, TState* State,
                           uint8_t SpinsOmitted)
    : Manifold(Manifold), J(J), Symmetry(Symmetry), State(State), Fields(Fields),
      HasFields(StaticField::IsNonZero(Fields)), NoPerturbations(!IncludePerturbations),
      SpinsOmitted(SpinsOmitted) {
  if (!Manifold) return;
  if (HasFields)
    this->Symmetry = -1;
  else if (Symmetry < 0 || Symmetry >= Manifold->NSym())
    throw Exception(Format("%s: Invalid symmetry number %d", Manifold->GetName(), Symmetry));
  if (State && State->Owner() != Manifold) throw Exception("State does not belong to manifold");
}

TEigenvalues::~TEigenvalues() {
  // DoMake reads the members of this class.
  BeforeDestruction();
  TEigenValueCache::AddBytes(-m_accounted);
}

int64_t TEigenvalues::MemoryUsed() const {
  int64_t b = 0;
  if (Energies) b += int64_t(Energies->Size()) * 8;
  if (Widths) b += int64_t(Widths->Size()) * 8;
  if (Vectors)
    b += int64_t(Vectors->RowCount()) * Vectors->ColCount() * (Vectors->Mode() == cmReal ? 8 : 16);
  if (Assignment) b += int64_t(std::max(NBasis, 0)) * 4;
  for (const TDerivative& d : Derivatives)
    if (d.Values) b += int64_t(d.Values->Size()) * 8;
  return b;
}

void TEigenvalues::AccountMemory() {
  const int64_t now = MemoryUsed();
  TEigenValueCache::AddBytes(now - m_accounted);
  m_accounted = now;
}

void TEigenvalues::ReleaseVectors() {
  if (!Vectors || !BeginChange()) return;
  Vectors.reset();
  m_released.store(true);
  AccountMemory();
  EndChange();
}

bool TEigenvalues::WantsQueuedMake() {
  // A chunk of a walk may still hold a block whose pairs are all made.
  return !m_released.load();
}

TMolecule* TEigenvalues::Molecule() const {
  return Manifold ? Manifold->Molecule() : nullptr;
}

namespace {
// A TBasisOnWorkers is alive on this thread.
thread_local bool t_basisOnWorkers = false;
} // namespace

bool TEigenvalues::Make(bool Wait, TMatElemTypes Types) {
  if (Types.Contains(TMatElemType::meFloatedDerivatives) ||
      Types.Contains(TMatElemType::meAllDerivatives))
    Wait = true;
  // A block handed to a worker reports its size only once the worker has
  // built its basis; unless the caller asks for it later (TBasisOnWorkers)
  // it is built here first, so that the caller knows at once which blocks
  // have levels.
  if (!Wait && !t_basisOnWorkers && Worker::NWorkers() > 0 && GetReady() && NBasis < 0 &&
      !Invalid())
    MakeBasisOnce();
  return TInterlockedComponent::Make(Wait, Types.ToBits());
}

TEigenvalues::TBasisOnWorkers::TBasisOnWorkers() : m_outer(t_basisOnWorkers) {
  t_basisOnWorkers = true;
}

TEigenvalues::TBasisOnWorkers::~TBasisOnWorkers() {
  t_basisOnWorkers = m_outer;
}

// The size is written only by the thread that has the block busy, or under
// the basis lock while a worker has it: read here once one of the two is
// ours, it is final.
int32_t TEigenvalues::BasisSize() {
  if (const int32_t n = KnownBasisSize(); n >= 0) return n;
  if (BeginChange()) {
    try {
      MakeBasisOnce();
    } catch (...) {
      EndChange();
      throw;
    }
    const int32_t n = NBasis;
    EndChange();
    return n;
  }
  MakeBasisOnce();
  return NBasis;
}

void TEigenvalues::MakeBasisOnce() {
  std::lock_guard<std::mutex> hold(m_basisMutex);
  if (NBasis >= 0) return;
  const TMixture* x = Manifold ? Manifold->Mixture() : nullptr;
  MakeBasis(x ? x->GetBasisOrder() : TBasisOrder::boDefault);
  m_basisKnown.store(true, std::memory_order_release);
}

bool TEigenvalues::HasCorrectAttributes(uintptr_t attributes) {
  const TMatElemTypes types = TMatElemTypes::FromBits(TMatElemTypes::Bits(attributes));
  if (NBasis == 0) return true;
  if (NBasis < 0 || !Energies) return false;
  if (Manifold && Manifold->HasWidth && types.Contains(TMatElemType::meWidth) && !Widths)
    return false;
  if (!types.Empty() && !Vectors) return false;
  if ((types.Contains(TMatElemType::meFloatedDerivatives) ||
       types.Contains(TMatElemType::meAllDerivatives)) &&
      !DerivativesDone)
    return false;
  return true;
}

void TEigenvalues::DoMake(uintptr_t attributes) {
  m_released.store(false);
  const TMatElemTypes types = TMatElemTypes::FromBits(TMatElemTypes::Bits(attributes));
  const TMixture* x = Manifold ? Manifold->Mixture() : nullptr;
  // The caller may be building the basis meanwhile: asked under its lock.
  MakeBasisOnce();
  if (NBasis == 0) return; // an empty block is complete
  const bool hrot = types.Contains(TMatElemType::meHrot);
  const bool derivatives = types.Contains(TMatElemType::meFloatedDerivatives) ||
                           types.Contains(TMatElemType::meAllDerivatives);
  bool widths = false;
  if (!Widths && Manifold) {
    if (types.Contains(TMatElemType::meWidth))
      widths = Manifold->HasWidth;
    else if (types.Contains(TMatElemType::meNegativeWidths))
      widths = Manifold->MayHaveNegativeWidths;
  }
  const bool needVectors = !Vectors && (hrot || derivatives || widths);
  static Profile::TSectionName timing("Make and Diagonalize Hamiltonian");
  static Profile::TSectionName making("Make Hamiltonian Matrix");
  Profile::TStart(timing);
  try {
    if (!Energies || needVectors) {
      // The dense Hamiltonian may not fit beside what the machine holds.
      const bool allowComplex = x && x->GetFlag(TMixture::sAllowComplex);
      Progress::CheckMemoryLimit(int64_t(NBasis) * NBasis * (allowComplex ? 16 : 8));
      TComplexMatrices H;
      Profile::TStart(making);
      try {
        TMolecule* m = Molecule();
        MakeHamiltonian(H, m ? m->GetFlag(TMolecule::sBlockMatrix) : true);
      } catch (...) {
        Profile::TEnd(making);
        throw;
      }
      Profile::TEnd(making);
      if (PrintLevel >= TPrintLevel::plHamiltonian) {
        Worker::Log().WriteLn();
        if (H.size() == 1) {
          ShowBasisMatrix(H[0].get(), "Hamiltonian Matrix for ", 0, 0);
        } else {
          int32_t offset = 0;
          for (size_t b = 0; b < H.size(); ++b) {
            ShowBasisMatrix(H[b].get(),
                            "Block " + IntToStr(int32_t(b) + 1) + " of Hamiltonian Matrix for ",
                            offset, 0);
            offset += H[b]->RowCount();
          }
        }
      }
      const bool eigenSearch = Manifold && Manifold->GetFlag(TManifold::sEigenSearch);
      const bool limitSearch = Manifold && Manifold->GetFlag(TManifold::sLimitSearch);
      const bool keep =
          hrot || derivatives || widths || eigenSearch || PrintLevel >= TPrintLevel::plEigenVectors;
      Diagonalize(H, keep, eigenSearch, limitSearch);
    }
    if (derivatives) CalculateDerivatives(types);
    if (!types.Empty() || PrintLevel >= TPrintLevel::plEigenVectors) {
      if (widths) MakeWidths(PrintLevel);
      if (PrintLevel >= TPrintLevel::plEigenVectors) ShowEigenvalues();
    }
  } catch (...) {
    AccountMemory();
    Profile::TEnd(timing);
    throw;
  }
  AccountMemory();
  Profile::TEnd(timing);
}

TBasisState* TEigenvalues::AddBasisState(std::unique_ptr<TBasisState> B) {
  B->Owner = this;
  m_components.push_back(std::move(B));
  NBasis = int32_t(m_components.size());
  return m_components.back().get();
}

void TEigenvalues::MakeBasis(TBasisOrder Order) {
  if (NBasis >= 0) return;
  static Profile::TSectionName timing("Make Basis");
  Profile::TStart(timing);
  try {
    m_spinGroup = -1;
    m_components.clear();
    auto addBasis = [this](TState* S) {
      if (!HasFields) {
        if (Symmetry >= 0) DoAddBasis(S, J, 0, Symmetry);
        return;
      }
      // J is M here. The upper limit is taken once: a default that follows
      // the running J would never end when nothing in the model sets Jmax.
      const int32_t m = J;
      int32_t j = std::max(Manifold->FindJMin(0, 0), std::abs(m));
      const int32_t jmax = Manifold->FindJMax(j + 4, 0);
      for (; j <= jmax; j += 2)
        for (int32_t s = 0; s < Manifold->NSym(); ++s)
          DoAddBasis(S, j, m, s);
    };
    if (State)
      addBasis(State);
    else
      for (TState* s : Manifold->States)
        addBasis(s);
    NBasis = -1;
    Fixup();
    if (Order != TBasisOrder::boDefault) {
      std::vector<double> v = DiagonalMatrixElements(TMatElemType::meHrot, 0, !NoPerturbations);
      SortBasisOn(v, Order == TBasisOrder::boStateDiagonal, 0);
    }
  } catch (...) {
    Profile::TEnd(timing);
    throw;
  }
  Profile::TEnd(timing);
}

void TEigenvalues::DoAddBasis(TState* S, int32_t J, int32_t M, int32_t Symmetry) {
  const int32_t n0 = NComponents();
  S->AddBasis(this, J, M, Symmetry);
  if (NComponents() == n0) return;
  const int32_t species = Component(n0)->SpinSpecies;
  if (m_spinGroup < 0) {
    m_spinGroup = species;
  } else if (species != m_spinGroup && !HasFields) {
    throw EReportException(Format("Inconsistent Statistical Weight groups for %s : %d <> %d",
                                  S->UniqueName(false), m_spinGroup, species));
  }
}

void TEigenvalues::Fixup() {
  const int32_t n = NComponents();
  double bytes = double(n) * double(n) * 8.0;
  const TMixture* x = Manifold ? Manifold->Mixture() : nullptr;
  if (x && x->GetFlag(TMixture::sAllowComplex)) bytes *= 2;
  if (bytes > 2147483647.0) throw EReportException("Basis too large:" + IntToStr(n));
  Basis.assign(size_t(n) + 1, nullptr);
  for (int32_t k = 0; k < n; ++k)
    Basis[size_t(k) + 1] = m_components[size_t(k)].get();
  if (x) {
    auto& largest = const_cast<TMixture*>(x)->MaxBlockSize;
    int32_t cur = largest.load();
    while (cur < n && !largest.compare_exchange_weak(cur, n)) {
    }
  }
  if (NBasis != n) NBasis = n; // a block reordered keeps its size, read meanwhile
}

double TEigenvalues::DiagonalMatrixElement(TMatElemType Type, TBasisState* B,
                                           bool IncludePerturbations) {
  double v = B->State->MatrixElement(B, B, Type).Re;
  if (IncludePerturbations && Manifold)
    for (TPerturbation* p : Manifold->Perturbations)
      if (p->Connects(B->State, B->State)) v += p->MatrixElement(B, B, Type).Re;
  return v;
}

std::vector<double> TEigenvalues::DiagonalMatrixElements(TMatElemType Type, int32_t From,
                                                         bool IncludePerturbations) {
  std::vector<double> v;
  v.reserve(size_t(std::max(0, NBasis - From)));
  for (int32_t i = From + 1; i <= NBasis; ++i)
    v.push_back(DiagonalMatrixElement(Type, Basis[size_t(i)], IncludePerturbations));
  return v;
}

void TEigenvalues::SortBasisOn(std::vector<double>& Values, bool ByState, int32_t From) {
  TBasisShellSorter sorter(this, From, Values, ByState);
  sorter.Sort(NBasis - From);
  // The owned functions follow the sorted view.
  for (int32_t k = From; k < NBasis; ++k)
    (void)m_components[size_t(k)].release();
  for (int32_t k = From; k < NBasis; ++k)
    m_components[size_t(k)].reset(Basis[size_t(k) + 1]);
}

void TEigenvalues::SortFrom(int32_t From, double EMax) {
  Fixup();
  if (NBasis - From <= 1 && EMax >= 1e99) return;
  std::vector<double> v = DiagonalMatrixElements(TMatElemType::meHrot, From, true);
  SortBasisOn(v, false, From);
  if (EMax < 1e99) {
    const auto it = std::find_if(v.begin(), v.end(), [EMax](double e) { return e > EMax; });
    m_components.resize(size_t(From) + size_t(it - v.begin()));
    Fixup();
  }
}

TBasisState* TEigenvalues::GetDominantBasisState(int32_t i) {
  if (Assignment) return Basis.at(size_t(Assignment->GetValue(i)));
  return Basis.at(size_t(i));
}

double TEigenvalues::GetEnergy(int32_t i) {
  return Energies->GetValue(i);
}

int32_t TEigenvalues::Degeneracy(int32_t i) {
  return HasFields ? StatisticalWeight(i) : StatisticalWeight(i) * (J + 1);
}

int32_t TEigenvalues::StatisticalWeight(int32_t i) {
  return GetDominantBasisState(i)->StatisticalWeight;
}

int32_t TEigenvalues::SpinSpecies(int32_t i) {
  return GetDominantBasisState(i)->SpinSpecies;
}

int32_t TEigenvalues::Qno(int32_t i, TQnoType QnoType) {
  return GetDominantBasisState(i)->Qno(QnoType);
}

int32_t TEigenvalues::TrackIndex(int32_t i) {
  return GetDominantBasisState(i)->TrackIndex();
}

std::string TEigenvalues::DominantLabel(int32_t i, TQuantumNumberFormat Format) {
  return GetDominantBasisState(i)->StateLabel(Format);
}

std::string TEigenvalues::StateLabelKey(int32_t i) {
  return GetDominantBasisState(i)->StateLabelKey();
}

int32_t TEigenvalues::JDeadjustedSym(int32_t i) {
  TBasisState* b = GetDominantBasisState(i);
  return Molecule()->JDeadjustedSym(b->F, b->SymmetryNumber);
}

std::string TEigenvalues::TxName(int32_t i, TEigenvalues* Lower, int32_t j) {
  TBasisState* b = GetDominantBasisState(i);
  return b->TxName(b, Lower->GetDominantBasisState(j));
}

// ---------------------------------------------------------------------------

TEigenValueCache::TEigenValueCache() : m_lock(std::make_unique<TMRWLock>()) {}
TEigenValueCache::~TEigenValueCache() = default;

std::atomic<int64_t>& TEigenValueCache::Bytes() {
  static std::atomic<int64_t> bytes{0};
  return bytes;
}

namespace {
std::atomic<int64_t> g_peakBytes{0};
} // namespace

void TEigenValueCache::AddBytes(int64_t delta) {
  const int64_t now = Bytes().fetch_add(delta) + delta;
  if (delta <= 0) return;
  int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !g_peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

int64_t TEigenValueCache::PeakBytes() {
  return std::max(g_peakBytes.load(), Bytes().load());
}

void TEigenValueCache::ResetPeakBytes() {
  g_peakBytes.store(Bytes().load());
}

void TEigenValueCache::Add(std::unique_ptr<TEigenvalues> Block, int32_t Index) {
  auto& bucket = Buckets[size_t(Hash(Block->J, Block->Symmetry))];
  if (int32_t(bucket.size()) - 1 < Index) bucket.resize(size_t(Index) + 10);
  bucket[size_t(Index)] = std::move(Block);
  ++Count;
}

void TEigenValueCache::Clear() {
  // Blocks are read by calculations without a lock: they go only when no
  // worker can be using one.
#ifndef NDEBUG
  // A worker that has just handed back its last block says it is free a
  // moment later; give it that moment before holding the caller to the rule.
  // (The pool's own wait has no time limit, so this one polls.)
  for (int i = 0; i < 500 && Worker::NFreeWorkers() != Worker::NWorkers() && Sync::IsMainThread();
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
#endif
  // A worker clears only the caches of a model copy it alone works on (a
  // share of the automatic assignment search changes its copy's constants).
  assert(Worker::NWorkers() == 0 || Worker::NFreeWorkers() == Worker::NWorkers() ||
         !Sync::IsMainThread());
  for (auto& b : Buckets)
    for (auto& e : b)
      e.reset();
  Count = 0;
}
