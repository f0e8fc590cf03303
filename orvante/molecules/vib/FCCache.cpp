// The Franck-Condon class matrices: the overlaps of every vibrational
// level of one class of the bra state with every level of the same class of
// the ket state, filled by one recursion step per entry with table lookups,
// built once per class and shared by every rotational block and thread;
// and the row of each basis function in them.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Progress.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace {

Profile::TSectionName FCFMatrixTime("Franck Condon Factors");

int64_t MatrixBytes(const TMatrix* m) {
  return m ? int64_t(m->RowCount()) * m->ColCount() * int64_t(sizeof(double)) : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Level rows

namespace Vib {

void TLevelRows::Reset(int64_t Top) {
  m_top = Top;
  m_dense = Top <= DenseLimit;
  m_map.clear();
  m_rows.clear();
  if (m_dense) m_rows.assign(size_t(Top) + 1, 0);
}

void TLevelRows::Set(int64_t Level, int32_t Row) {
  if (Level < 1 || Level > m_top) throw ERangeError("Range check error");
  if (m_dense)
    m_rows[size_t(Level)] = Row;
  else
    m_map[Level] = Row;
}

int64_t TLevelRows::Bytes() const {
  return int64_t(m_rows.capacity() * sizeof(int32_t)) +
         int64_t(m_map.size()) * int64_t(sizeof(std::pair<int64_t, int32_t>) + 2 * sizeof(void*));
}

// ---------------------------------------------------------------------------
// The cache entry

TCachedTransitionMatrix::~TCachedTransitionMatrix() {
  // DoMake writes the members of this class.
  BeforeDestruction();
  TEigenValueCache::AddBytes(-m_accounted);
}

int64_t TCachedTransitionMatrix::MemoryUsed() const {
  return MatrixBytes(Matrix.get()) + BraOffsets.Bytes() + KetOffsets.Bytes();
}

void TCachedTransitionMatrix::DoMake(uintptr_t) {
  TLevelRows bra, ket;
  std::unique_ptr<TMatrix> m = FCF->BuildMatrix(Bra, Ket, &bra, &ket);
  if (BraOffsets.Empty()) {
    BraOffsets = std::move(bra);
    KetOffsets = std::move(ket);
  }
  Matrix = std::move(m);
  const int64_t now = MemoryUsed();
  TEigenValueCache::AddBytes(now - m_accounted);
  m_accounted = now;
  Ready.store(true, std::memory_order_release);
}

bool TCachedTransitionMatrix::HasCorrectAttributes(uintptr_t) {
  return Matrix != nullptr;
}

} // namespace Vib

// ---------------------------------------------------------------------------
// The node's class matrices

int32_t TMultidimensionalFCF::CacheIndex(const std::vector<int32_t>& Qnos) const {
  int32_t idx = 0, symXor = 0, symOr = 0;
  for (size_t k = Facts.size(); k-- > 0;) {
    const TModeFacts& f = Facts[k];
    if (f.Degenerate) {
      idx = idx * (f.CommonVMax + 1) + std::abs(Qnos[size_t(f.LIndex)]);
    } else {
      symOr |= f.Species;
      if (Qnos[k] & 1) symXor ^= f.Species;
    }
  }
  return symXor + (symOr + 1) * idx;
}

namespace {

// One side of a build: its levels of the class in increasing order, and
// the row of each level.
struct TSide {
  std::vector<std::pair<int64_t, TVibrationalBasisState*>> Levels;
  Vib::TLevelRows* Rows;
  int32_t Count = 0;
};

struct TPairHash {
  size_t operator()(const std::pair<int64_t, int64_t>& p) const {
    return size_t(uint64_t(p.first) * 0x9E3779B97F4A7C15ull ^ uint64_t(p.second));
  }
};

struct TFill {
  const TMultidimensionalFCF* FCF;
  const TVibrationalBasisState* B;
  const TVibrationalBasisState* K;
  const int64_t* BraRadix;
  const int64_t* KetRadix;
  const Vib::TLevelRows* BraRows;
  const Vib::TLevelRows* KetRows;
  const double* M;
  int32_t Ld;
  std::vector<int32_t>* WorkBra;
  std::vector<int32_t>* WorkKet;
  // The levels of the pair the work lists hold, and the overlaps of the
  // pairs outside the matrix met so far in this build: the lowerings of a
  // mode of another species leave the class, and without the memo each
  // would start a recursion of its own.
  int64_t WorkBraLevel = 0, WorkKetLevel = 0;
  std::unordered_map<std::pair<int64_t, int64_t>, double, TPairHash> Memo;
};

void Lowered(const TFill& c, const TMultidimensionalFCF::TLowering& L, int64_t& lb, int64_t& lk) {
  for (int s = 0; s < 2; ++s)
    if (L.Mode[s] >= 0) lb -= L.By[s] * c.BraRadix[L.Mode[s] + 1];
  for (int s = 2; s < 4; ++s)
    if (L.Mode[s] >= 0) lk -= L.By[s] * c.KetRadix[L.Mode[s] + 1];
}

void Apply(TFill& c, const TMultidimensionalFCF::TLowering& L, int32_t sign) {
  std::vector<int32_t>& wb = *c.WorkBra;
  std::vector<int32_t>& wk = *c.WorkKet;
  for (int s = 0; s < 2; ++s)
    if (L.Mode[s] >= 0) wb[size_t(L.Mode[s])] -= sign * L.By[s];
  for (int s = 2; s < 4; ++s)
    if (L.Mode[s] >= 0) wk[size_t(L.Mode[s])] -= sign * L.By[s];
}

// The entry of the matrix for the levels, when both are rows of it; the
// lowered levels are below the entry being filled, so it is filled.
bool FromMatrix(const TFill& c, int64_t lb, int64_t lk, double& v) {
  const int32_t rb = c.BraRows->Row(lb);
  const int32_t rk = rb ? c.KetRows->Row(lk) : 0;
  if (!rb || !rk) return false;
  v = c.M[size_t(rk - 1) + size_t(rb - 1) * size_t(c.Ld)];
  return true;
}

} // namespace

double TMultidimensionalFCF::MemoPair(void* Ctx) {
  auto* c = static_cast<TFill*>(Ctx);
  const std::pair<int64_t, int64_t> key{c->WorkBraLevel, c->WorkKetLevel};
  if (auto it = c->Memo.find(key); it != c->Memo.end()) return it->second;
  if (Worker::Aborted.load(std::memory_order_relaxed)) throw EAbort("Operation aborted");
  const double v =
      c->FCF->RecursionStep(c->WorkBra->data(), c->WorkKet->data(), true, &MemoTerm, c);
  c->Memo.emplace(key, v);
  return v;
}

double TMultidimensionalFCF::MemoTerm(void* Ctx, const TLowering& L) {
  auto* c = static_cast<TFill*>(Ctx);
  int64_t lb = c->WorkBraLevel, lk = c->WorkKetLevel;
  Lowered(*c, L, lb, lk);
  double v;
  if (FromMatrix(*c, lb, lk, v)) return v;
  const int64_t ob = c->WorkBraLevel, ok = c->WorkKetLevel;
  Apply(*c, L, +1);
  c->WorkBraLevel = lb;
  c->WorkKetLevel = lk;
  v = MemoPair(c);
  Apply(*c, L, -1);
  c->WorkBraLevel = ob;
  c->WorkKetLevel = ok;
  return v;
}

double TMultidimensionalFCF::FillTerm(void* Ctx, const TLowering& L) {
  auto* c = static_cast<TFill*>(Ctx);
  int64_t lb = c->B->VibLevel, lk = c->K->VibLevel;
  Lowered(*c, L, lb, lk);
  double v;
  if (FromMatrix(*c, lb, lk, v)) return v;
  // The lowered function is not in the basis (below vMin, past the energy
  // cut, or of another class): the memoised recursion on the work lists.
  std::copy(c->B->Qnos.begin(), c->B->Qnos.end(), c->WorkBra->begin());
  std::copy(c->K->Qnos.begin(), c->K->Qnos.end(), c->WorkKet->begin());
  Apply(*c, L, +1);
  c->WorkBraLevel = lb;
  c->WorkKetLevel = lk;
  return MemoPair(c);
}

std::unique_ptr<TMatrix> TMultidimensionalFCF::BuildMatrix(TVibrationalBasisState* Bra,
                                                           TVibrationalBasisState* Ket,
                                                           Vib::TLevelRows* BraRows,
                                                           Vib::TLevelRows* KetRows) {
  TVibratingMolecule* mol = VibMolecule();
  if (!mol || mol->NModes() == 0) return nullptr;
  if (!R || !TwoQMinusOne || Facts.size() != size_t(mol->NModes())) throw Exception("FCFOverlap");
  Vib::FCFMatrixBuilds.fetch_add(1, std::memory_order_relaxed);
  const int32_t index = CacheIndex(Bra->Qnos);
  Profile::TTimedSection timing(FCFMatrixTime);
  Vib::TLevelRows braOwn, ketOwn;
  TSide bra{{}, BraRows ? BraRows : &braOwn}, ket{{}, KetRows ? KetRows : &ketOwn};
  auto number = [&](TSide& side, TElectronicState* state, TEigenvalues* owner,
                    const std::vector<int64_t>& radix) {
    side.Rows->Reset(radix[0]);
    int32_t row = 1;
    for (int32_t i = 1; i <= owner->NBasis; ++i) {
      auto* b = static_cast<TVibrationalBasisState*>(owner->Basis[size_t(i)]);
      if (b->State != state || CacheIndex(b->Qnos) != index) continue;
      const int32_t r = side.Rows->Row(b->VibLevel);
      if (r == 0) {
        side.Rows->Set(b->VibLevel, row);
        b->FCFRow.store(row, std::memory_order_relaxed);
        side.Levels.push_back({b->VibLevel, b});
        ++row;
      } else {
        b->FCFRow.store(r, std::memory_order_relaxed);
      }
    }
    std::sort(side.Levels.begin(), side.Levels.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    side.Count = row - 1;
  };
  number(bra, BraState, Bra->Owner, m_braRadix);
  number(ket, KetState, Ket->Owner, m_ketRadix);
  // Filled as its transpose: the lookups of a row's entries then stay
  // within that row and the few rows below it, in cache.
  auto M = std::make_unique<TMatrix>(ket.Count, bra.Count);
  std::vector<int32_t> workBra(Bra->Qnos.size()), workKet(Ket->Qnos.size());
  TFill ctx;
  ctx.FCF = this;
  ctx.B = nullptr;
  ctx.K = nullptr;
  ctx.BraRadix = m_braRadix.data();
  ctx.KetRadix = m_ketRadix.data();
  ctx.BraRows = bra.Rows;
  ctx.KetRows = ket.Rows;
  ctx.M = M->Data();
  ctx.Ld = std::max(ket.Count, 1);
  ctx.WorkBra = &workBra;
  ctx.WorkKet = &workKet;
  Progress::TStage stage("Franck Condon factors", int32_t(bra.Levels.size()));
  double* data = M->Data();
  for (size_t i = 0; i < bra.Levels.size(); ++i) {
    Progress::SetProgress(int32_t(i + 1), -1, true);
    TVibrationalBasisState* B = bra.Levels[i].second;
    ctx.B = B;
    const int32_t rb = bra.Rows->Row(B->VibLevel);
    for (const auto& [level, K] : ket.Levels) {
      ctx.K = K;
      const double v = RecursionStep(B->Qnos.data(), K->Qnos.data(), true, &FillTerm, &ctx);
      // An infinite overlap (a zero frequency) is as meaningless as one
      // that is not a number.
      if (!std::isfinite(v)) throw Exception("FCFOverlap");
      data[size_t(ket.Rows->Row(level) - 1) + size_t(rb - 1) * size_t(ctx.Ld)] = v;
    }
  }
  M->TransposeInPlace();
  return M;
}

Vib::TCachedTransitionMatrix* TMultidimensionalFCF::CacheEntry(TVibrationalBasisState* Bra,
                                                               TVibrationalBasisState* Ket) {
  TVibratingMolecule* mol = VibMolecule();
  if (!mol || mol->NModes() == 0) return nullptr;
  // A pool grown after the fix-up arms the lock at the first request.
  if (!m_lock.Armed() && Worker::NWorkers() > 0) m_lock.SetupLock();
  const int32_t index = CacheIndex(Bra->Qnos);
  Vib::TCachedTransitionMatrix* e = nullptr;
  {
    TMRWReadHold hold(m_lock);
    if (size_t(index) < m_cache.size()) e = m_cache[size_t(index)].get();
  }
  if (!e) {
    TMRWWriteHold hold(m_lock);
    if (size_t(index) < m_cache.size()) e = m_cache[size_t(index)].get();
    if (!e) {
      if (m_cache.empty()) SetCachedInformationPresent();
      if (m_cache.size() <= size_t(index)) m_cache.resize(size_t(index) + 1);
      auto entry = std::make_unique<Vib::TCachedTransitionMatrix>();
      entry->Bra = Bra;
      entry->Ket = Ket;
      entry->FCF = this;
      entry->Index = index;
      e = entry.get();
      m_cache[size_t(index)] = std::move(entry);
    }
  }
  if (!e->Ready.load(std::memory_order_acquire)) e->Make(true, 0);
  // Each side on its own: a ket first met in a later block needs its row
  // although its bra has one already.
  auto assign = [](TVibrationalBasisState* b, const Vib::TLevelRows& rows) {
    if (b->FCFRow.load(std::memory_order_relaxed) != 0) return;
    const int32_t r = rows.Row(b->VibLevel);
    if (r != 0) b->FCFRow.store(r, std::memory_order_relaxed);
  };
  assign(Bra, e->BraOffsets);
  if (CacheIndex(Ket->Qnos) == index) assign(Ket, e->KetOffsets);
  return e;
}

TMatrix* TMultidimensionalFCF::TransitionMatrix(TVibrationalBasisState* Bra,
                                                TVibrationalBasisState* Ket) {
  Vib::TCachedTransitionMatrix* e = CacheEntry(Bra, Ket);
  return e ? e->Matrix.get() : nullptr;
}

double TMultidimensionalFCF::CachedOverlap(TVibrationalBasisState* Bra,
                                           TVibrationalBasisState* Ket) {
  if (CacheIndex(Bra->Qnos) != CacheIndex(Ket->Qnos)) return 0;
  Vib::TCachedTransitionMatrix* e = CacheEntry(Bra, Ket);
  if (!e || !e->Matrix) return 0;
  // The rows come from the class's own numbering: a function's FCFRow may
  // have been given by another moment that shares its state.
  const int32_t r = e->BraOffsets.Row(Bra->VibLevel);
  const int32_t c = e->KetOffsets.Row(Ket->VibLevel);
  if (r == 0 || c == 0) return 0;
  return (*e->Matrix)(r, c);
}

int64_t TMultidimensionalFCF::CacheBytes() const {
  int64_t n = 0;
  for (const auto& e : m_cache)
    if (e) n += e->MemoryUsed();
  return n;
}

void TMultidimensionalFCF::ClearCache(bool recursive) {
  MNode::MustBeSerial();
  TSingleTransitionMoment::ClearCache(recursive);
  m_cache.clear();
  // Parameters may have changed since the fix-up: the matrices are made
  // again at once from the current values (the pool is idle now), so a
  // calculation that runs without a new fix-up reads no freed matrices.
  if (m_preparing) return;
  ClearMatrices();
  if (!m_prepared || Destroying()) return;
  auto* b = dynamic_cast<TElectronicState*>(Bra());
  auto* k = dynamic_cast<TElectronicState*>(Ket());
  if (!b || !k || b->Destroying() || k->Destroying()) {
    m_prepared = false;
    return;
  }
  // A clearing in the middle of a change of the mode count (the count is
  // stored before the tables follow it) finds the tables out of step: the
  // matrices then wait for the next fix-up.
  const TVibratingMolecule* mol = VibMolecule();
  const size_t n = mol ? size_t(mol->NModes()) : 0;
  if (!mol || mol->ModeInfo.size() != n || b->Modes.size() != n || k->Modes.size() != n ||
      Modes.size() != n)
    return;
  BraState = b;
  KetState = k;
  try {
    PrepareMatrices(false, false, true);
  } catch (const std::exception&) {
    ClearMatrices();
    m_prepared = false;
  }
}
