/*
 * Splits a symmetric matrix into independently coupled groups of basis functions, solves each
 * group as a small dense matrix and merges the results into one ascending spectrum. Bit sets first
 * record the couplings, are then fused into groups, and finally steer the copying of each group's
 * elements into its own matrix. The helper's steps share state and must run in the order
 * connections, count, factor, solve. A matrix with at most one group skips the last two and is
 * solved in place.
 */
#include "utils/EigBlock.h"

#include <cmath>

#include "utils/EigLA.h"
#include "utils/MathSup.h"
#include "utils/Worker.h"

TEigenHelper::TEigenHelper(const TMatrix& M, double Tol, TShowName RowName, int Width)
    : Matrix(M), N(M.ColCount()), RowName(std::move(RowName)), Width(Width) {
  // The comparison with this value is strict, so with Tol = 0 every nonzero element couples.
  Threshold = Tol >= 0 ? Tol * M.MaxAbs() : std::fabs(Tol);
}

void TEigenHelper::MakeConnections() {
  Sets.assign(N + 1, TBigSet());
  const double* a = Matrix.Data();
  for (int32_t i = 1; i <= N; ++i) {
    Sets[i].SetSize(N);
    Sets[i].SetBitN(i - 1);
    // Sets[j] is already complete for j < i, so one union also brings in what j reached below
    // itself.
    for (int32_t j = 1; j < i; ++j)
      if (std::fabs(a[static_cast<size_t>(j - 1) * N + i - 1]) > Threshold) Sets[i].OrIn(Sets[j]);
  }
}

int32_t EigBlock::CountBlocks(std::vector<TBigSet>& Sets, int32_t N, std::vector<int32_t>& Seeds) {
  int32_t blocks = 0;
  Seeds.clear();
  int32_t r = N;
  while (r > 0) {
    ++blocks;
    Seeds.push_back(r);
    // Shares the words of set r: the block grows in place.
    TBigSet block = Sets[r];
    bool added;
    // One downward pass can miss a set. With {5,1}, {4,2} and {3,1,2}, set 4 shares nothing with
    // {5,1} until set 3 has added 2, so a second pass must pick it up.
    do {
      added = false;
      for (int32_t i = r - 1; i >= 1; --i)
        if (Sets[i].AndNonZero(block)) {
          if (block.OrInChanged(Sets[i])) added = true;
          Sets[i].Clear();
        }
    } while (added);
    int32_t next = r - 1;
    // A set that shares no bit with itself is empty, meaning an earlier block absorbed it.
    while (next >= 1 && !Sets[next].AndNonZero(Sets[next]))
      --next;
    r = next;
  }
  return blocks;
}

int32_t TEigenHelper::CountBlocks() {
  NBlocks = EigBlock::CountBlocks(Sets, N, m_representatives);
  return NBlocks;
}

void TEigenHelper::FactorMatrix() {
  Blocks.clear();
  Blocks.resize(NBlocks);
  Members.assign(N, 0);
  int32_t end = N; // Members are filled from the end backwards
  int32_t total = 0;
  const double* a = Matrix.Data();
  for (int32_t b = 0; b < NBlocks; ++b) {
    const TBigSet& set = Sets[m_representatives[b]];
    std::vector<int32_t> m;
    for (int32_t j = 1; j <= N; ++j)
      if (set.GetBitN(j - 1)) m.push_back(j);
    const int32_t n = static_cast<int32_t>(m.size());
    total += n;
    // Checked before the copy, so that overlapping sets cannot push the write position below the
    // start of Members.
    if (total > N) throw Exception("EigBlock.FactorMatrix");
    end -= n;
    for (int32_t k = 0; k < n; ++k)
      Members[end + k] = m[k];
    auto B = std::make_unique<TMatrix>(n, n);
    double* d = B->Data();
    for (int32_t p = 0; p < n; ++p)
      for (int32_t q = 0; q <= p; ++q) {
        // m is ascending and q <= p, so this reads column m[q], row m[p], which is in the lower
        // triangle.
        double x = a[static_cast<size_t>(m[q] - 1) * N + m[p] - 1];
        d[static_cast<size_t>(q) * n + p] = x;
        d[static_cast<size_t>(p) * n + q] = x;
      }
    // Reversed to match Members: groups {2,4} and {1,3} give Members 1,3,2,4, with {1,3} as block
    // 0.
    Blocks[NBlocks - 1 - b] = std::move(B);
  }
  if (total != N) throw Exception("EigBlock.FactorMatrix");
}

std::string TEigenHelper::ShowLabel(int32_t Index) const {
  const int32_t j = Members[Start + Index - 1];
  return RowName ? RowName(j) : IntToStr(j);
}

std::string TEigenHelper::ShowEv(int32_t Index) const {
  return MathSup::DToSM(Values.GetValue(Start + Index), Width - 1, -1, false);
}

void TEigenHelper::EigBlocks(bool Vectors, bool Show, TColumnVector& EV, TMatrix& M) {
  Values.SetSize(N);
  Start = 0;
  TextChannel* log = Show ? &Worker::Log() : nullptr;
  auto label = [this](int32_t i) { return ShowLabel(i); };
  auto ev = [this](int32_t i) { return ShowEv(i); };
  if (log) log->WriteLn(IntToStr(NBlocks) + " Blocks");
  std::vector<int32_t> first(NBlocks + 1);
  for (int32_t k = 0; k < NBlocks; ++k) {
    TMatrix& B = *Blocks[k];
    first[k] = Start;
    if (log) {
      log->WriteLn(Format("Block #%d", k + 1));
      B.Write(*log, Format("#%d", k + 1), label, label, Width, -1);
    }
    EigLA::Eigen(Values, B, Vectors, Start);
    if (log) {
      log->WriteLn(Format("Eigenvalues of Block #%d", k + 1));
      if (Vectors) B.Write(*log, "Ev", label, ev, Width, -1);
      log->WriteLn();
    }
    // Moves on only after logging, because both label callbacks read Start.
    Start += B.ColCount();
  }
  first[NBlocks] = Start;

  // Merge the ascending runs; on a tie the lower block number goes first.
  std::vector<int32_t> next(first.begin(), first.end() - 1);
  std::vector<int32_t> chosenPos(N), chosenBlock(N);
  const double* v = Values.Data();
  for (int32_t t = 0; t < N; ++t) {
    int32_t best = -1;
    for (int32_t k = 0; k < NBlocks; ++k)
      if (next[k] < first[k + 1] && (best < 0 || v[next[k]] < v[next[best]])) best = k;
    // For runs {1,4} and {2,3} the chosen positions are 0,2,3,1.
    chosenPos[t] = next[best];
    chosenBlock[t] = best;
    ++next[best];
  }
  EV.SetSize(N);
  for (int32_t t = 0; t < N; ++t)
    EV.Data()[t] = v[chosenPos[t]];
  if (Vectors) {
    // M is the matrix the helper refers to; clearing it is possible because the blocks hold
    // copies. Rows outside a vector's block stay zero.
    M.Zero();
    double* d = M.Data();
    for (int32_t t = 0; t < N; ++t) {
      const int32_t k = chosenBlock[t];
      const TMatrix& B = *Blocks[k];
      const int32_t n = B.RowCount(), c = chosenPos[t] - first[k];
      for (int32_t a = 0; a < n; ++a)
        d[static_cast<size_t>(t) * N + Members[first[k] + a] - 1] =
            B.Data()[static_cast<size_t>(c) * n + a];
    }
  }
}

namespace EigBlock {

void Eigen(TColumnVector& EV, TMatrix& M, bool Vectors, double Tol, bool Show, TShowName RowName,
           int Width) {
  const int32_t n = M.ColCount();
  if (M.RowCount() != n) throw Exception("Eigen: Matrix must be square");
  TEigenHelper h(M, Tol, RowName, Width);
  h.MakeConnections();
  // An empty matrix gives zero blocks and also takes this path.
  if (h.CountBlocks() <= 1) {
    // The single block is the whole matrix; EV is sized here as in the
    // several-block case rather than left to the caller.
    EV.SetSize(n);
    EigLA::Eigen(EV, M, Vectors, 0);
    if (Show) {
      TextChannel& log = Worker::Log();
      log.WriteLn("Eigenvalues");
      if (Vectors)
        M.Write(
            log, "Ev", RowName,
            [&](int32_t a) { return MathSup::DToSM(EV.GetValue(a), Width - 1, -1, false); }, Width,
            -1);
      log.WriteLn();
    }
    return;
  }
  h.FactorMatrix();
  h.EigBlocks(Vectors, Show, EV, M);
}

} // namespace EigBlock
