// Diagonalisation of a block, matrix by matrix, the assignment of every
// eigenvalue to a basis function, operator expectation values (widths) and
// the parameter derivatives of the eigenvalues.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/StateFunctions.h"
#include "utils/CEig.h"
#include "utils/ComplexMatrix.h"
#include "utils/IntVec.h"
#include "utils/Lapack.h"
#include "utils/Profile.h"
#include "utils/UCompat.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

// Diagonalises the matrices of a block, orders the levels by value and uses the stored
// eigenvectors to evaluate other operators. Diagonalize fills Energies, Vectors and Assignment;
// Multiply and Transform read Vectors, so they need a run that kept them. Widths and derivatives
// follow one path: build an operator matrix in the basis, pass it to Transform and store one
// number per level. EstErr combines the stored derivatives with the correlation table, so
// CalculateDerivatives has to run before it.
void TEigenvalues::Diagonalize(TComplexMatrices& H, bool KeepVectors, bool EigenSearch,
                               bool LimitSearch) {
  static Profile::TSectionName identifying("Identifying eigenvalues");
  // Empties the caller's matrices on every exit, exceptions included, so H holds nothing after the
  // call.
  struct TFree {
    TComplexMatrices& h;
    ~TFree() { h.clear(); }
  } freeH{H};
  std::unique_ptr<TColumnVector> temporary;
  if (!Energies) {
    Energies = std::make_unique<TColumnVector>(NBasis);
  } else {
    // Energies from an earlier run are not overwritten: the new values go to a temporary, which
    // still decides the merge order below and is dropped on return.
    temporary = std::make_unique<TColumnVector>(NBasis);
  }
  TColumnVector& values = temporary ? *temporary : *Energies;
  auto search = [&](TComplexMatrix& V, int32_t offset) {
    Profile::TStart(identifying);
    try {
      if (LimitSearch)
        DoLimitedEigenSearch(V, offset);
      else
        DoEigenSearch(V, offset);
    } catch (...) {
      Profile::TEnd(identifying);
      throw;
    }
    Profile::TEnd(identifying);
  };
  if (H.size() == 1) {
    // A single matrix needs no merge. It becomes Vectors before the solve, so a failure has to
    // drop it, or unfinished data would pass for eigenvectors.
    Vectors = std::move(H[0]);
    try {
      CEig::CEigen(values, *Vectors, KeepVectors, 0);
      if (EigenSearch) search(*Vectors, 0);
    } catch (...) {
      Vectors.reset();
      throw;
    }
    if (!KeepVectors) Vectors.reset();
    return;
  }
  const int32_t nb = int32_t(H.size());
  std::vector<int32_t> offsets(size_t(nb) + 1, 0);
  bool complex = false;
  for (int32_t b = 0; b < nb; ++b) {
    offsets[size_t(b) + 1] = offsets[size_t(b)] + H[size_t(b)]->RowCount();
    if (H[size_t(b)]->Mode() != cmReal) complex = true;
  }
  // The searches fill the assignment in the unmerged order: one kept from an
  // earlier build is already merged and would be mixed with the new one.
  Assignment.reset();
  for (int32_t b = 0; b < nb; ++b) {
    CEig::CEigen(values, *H[size_t(b)], KeepVectors, offsets[size_t(b)]);
    if (EigenSearch) search(*H[size_t(b)], offsets[size_t(b)]);
  }
  // Merge: the smallest next value of any block, the later block on ties.
  const int32_t n = NBasis;
  std::vector<int32_t> from(size_t(n) + 1); // merged k <- unmerged position
  std::vector<int32_t> next(offsets.begin(), offsets.end() - 1);
  // Each block's values must already ascend. Blocks {1, 4} and {2, 4} are read from unmerged
  // positions 1, 3, 4, 2; the 4 of the later block comes first because of the <= below.
  for (int32_t k = 1; k <= n; ++k) {
    int32_t best = -1;
    double bv = 0;
    for (int32_t b = 0; b < nb; ++b) {
      if (next[size_t(b)] >= offsets[size_t(b) + 1]) continue;
      const double v = values.GetValue(next[size_t(b)] + 1);
      if (best < 0 || v <= bv) {
        best = b;
        bv = v;
      }
    }
    from[size_t(k)] = ++next[size_t(best)];
  }
  std::vector<double> merged(size_t(n) + 1);
  for (int32_t k = 1; k <= n; ++k)
    merged[size_t(k)] = values.GetValue(from[size_t(k)]);
  for (int32_t k = 1; k <= n; ++k)
    values.SetValue(k, merged[size_t(k)]);
  auto assignment = std::make_unique<TIntColumnVector>(n);
  // Assignment is re-indexed by merged level, while the basis numbers it holds stay as they are.
  // Without a search result, a level's own unmerged position serves as its basis number.
  for (int32_t k = 1; k <= n; ++k)
    assignment->SetValue(k, Assignment ? Assignment->GetValue(from[size_t(k)]) : from[size_t(k)]);
  Assignment = std::move(assignment);
  if (KeepVectors) {
    // One layout from here on: interleaved when any block is complex.
    Vectors = std::make_unique<TComplexMatrix>(n, n, complex ? cmNComplex : cmReal);
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t u = from[size_t(k)];
      int32_t b = 0;
      // Finds the block that holds unmerged column u: with offsets 0, 2, 5, u = 3 is column 1 of
      // the second block. Only columns are permuted; rows stay in basis order.
      while (offsets[size_t(b) + 1] < u)
        ++b;
      const TComplexMatrix& m = *H[size_t(b)];
      const int32_t o = offsets[size_t(b)], col = u - o;
      for (int32_t r = 1; r <= m.RowCount(); ++r) {
        if (complex)
          Vectors->SetValue(o + r, k, m.GetValue(r, col));
        else
          Vectors->SetRe(o + r, k, m.GetRe(r, col));
      }
    }
  } else {
    Vectors.reset();
  }
}

void TEigenvalues::DoEigenSearch(TComplexMatrix& V, int32_t Offset) {
  // An assignment that exists when the first block arrives is kept. Later blocks come with a
  // non-zero offset and add their part to the one already started.
  if (Assignment && Offset == 0) return;
  if (!Assignment) {
    Assignment = std::make_unique<TIntColumnVector>(NBasis);
    Assignment->Clear();
  }
  const int32_t n = V.ColCount();
  std::vector<char> taken(size_t(n) + 1, 0);
  // First pass: a level takes the first free row that carries at least half its weight. In a
  // normalised column only one row can exceed one half, so clear cases are settled before mixed
  // ones.
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j)
      if (!taken[size_t(j)] && V.GetSqrMod(j, i) >= 0.5) {
        Assignment->SetValue(Offset + i, Offset + j);
        taken[size_t(j)] = 1;
        break;
      }
  // Mixed levels take the heaviest row left over, in level order. Zero marks an open entry, which
  // works because real entries start at 1. No row is given out twice.
  for (int32_t i = 1; i <= n; ++i) {
    if (Assignment->GetValue(Offset + i) != 0) continue;
    int32_t row = 0;
    double best = 0;
    for (int32_t j = 1; j <= n; ++j) {
      if (taken[size_t(j)]) continue;
      if (row == 0) row = j; // every component zero: the first free row
      const double w = V.GetSqrMod(j, i);
      if (w > best) {
        best = w;
        row = j;
      }
    }
    Assignment->SetValue(Offset + i, Offset + row);
    taken[size_t(row)] = 1;
  }
}

void TEigenvalues::DoLimitedEigenSearch(TComplexMatrix& V, int32_t Offset) {
  // With a single sub-basis no assignment is kept; when Diagonalize merges blocks it then falls
  // back to unmerged positions.
  if (NSubBases <= 1 || NBasis <= 1) {
    Assignment.reset();
    return;
  }
  if (Assignment && Offset == 0) return;
  if (!Assignment) {
    Assignment = std::make_unique<TIntColumnVector>(NBasis);
    Assignment->Clear();
  }
  const int32_t n = V.ColCount();
  std::vector<char> used(size_t(n) + 1, 0);
  std::vector<int32_t> members;
  std::vector<std::pair<double, int32_t>> list; // ascending weight
  // Sub-bases choose in ascending order, and a level taken by one is closed to those after it, so
  // this order can decide where strongly mixed levels go.
  for (int32_t g = 0; g < NSubBases; ++g) {
    members.clear();
    for (int32_t r = 1; r <= n; ++r) {
      TBasisState* b = Basis[size_t(Offset + r)];
      if (b->SubBasis < 0 || b->SubBasis >= NSubBases) throw Exception(b->BasisLabel());
      if (b->SubBasis == g) members.push_back(r);
    }
    const size_t cnt = members.size();
    if (cnt == 0) continue;
    list.clear();
    for (int32_t i = 1; i <= n; ++i) {
      if (used[size_t(i)]) continue;
      double w = 0;
      for (int32_t r : members)
        w += V.GetSqrMod(r, i);
      // Keeps the cnt heaviest levels, lightest in front: with cnt = 2, weights 0.9, 0.2, 0.7
      // leave 0.7 and 0.9. An equal weight does not displace an earlier level.
      if (list.size() == cnt) {
        if (w <= list.front().first) continue;
        list.erase(list.begin());
      }
      auto it = std::find_if(list.begin(), list.end(),
                             [w](const std::pair<double, int32_t>& e) { return !(e.first < w); });
      list.insert(it, {w, i});
    }
    if (list.size() < cnt)
      throw Exception(Format("DoLimitedEigenSearch %d %d", int32_t(list.size()), int32_t(cnt)));
    std::vector<int32_t> chosen;
    for (const auto& e : list)
      chosen.push_back(e.second);
    // Weight decides which levels belong to the sub-basis, not how they are paired. Chosen levels
    // 3 and 1 with members 2 and 5 give level 1 to row 2 and level 3 to row 5.
    std::sort(chosen.begin(), chosen.end());
    for (size_t k = 0; k < cnt; ++k) {
      Assignment->SetValue(Offset + chosen[k], Offset + members[k]);
      used[size_t(chosen[k])] = 1;
    }
  }
}

// Replaces M by V^H M: its rows then refer to levels, its columns still to basis functions.
// Vectors must be present.
void TEigenvalues::Multiply(TComplexMatrix& M) {
  if (M.RowCount() != NBasis) throw Exception("TEigenvalues.Multiply: Size mismatch");
  const TComplexMatrix& V = *Vectors;
  LapackInt n = NBasis, cols = M.ColCount();
  if (n == 0 || cols == 0) return;
  if (V.Mode() == cmReal && M.Mode() == cmReal) {
    std::vector<double> out(size_t(n) * size_t(cols));
    Lapack::DGEMM(true, false, n, cols, n, V.Data(), n, M.Data(), n, out.data(), n);
    std::memcpy(M.Data(), out.data(), sizeof(double) * out.size());
    return;
  }
  if (V.Mode() == cmReal) {
    // Real vectors, complex operator: column by column, zeros skipped.
    std::vector<Complex> out(static_cast<size_t>(n));
    for (int32_t c = 1; c <= cols; ++c) {
      std::fill(out.begin(), out.end(), Complex());
      for (int32_t r = 1; r <= n; ++r) {
        const Complex z = M.GetValue(r, c);
        if (z.Re == 0 && z.Im == 0) continue;
        for (int32_t i = 1; i <= n; ++i) {
          const double v = V.GetRe(r, i);
          out[size_t(i - 1)].Re += v * z.Re;
          out[size_t(i - 1)].Im += v * z.Im;
        }
      }
      for (int32_t i = 1; i <= n; ++i)
        M.SetValue(i, c, out[size_t(i - 1)]);
    }
    return;
  }
  // The eigenvectors are interleaved since the diagonalisation; only the
  // operator, which is the caller's own, changes layout.
  M.SetMode(cmNComplex);
  std::vector<Complex> out(size_t(n) * size_t(cols));
  const Complex one(1, 0), zero(0, 0);
  // "C" takes the conjugate transpose; the two trailing ones are the lengths of the character
  // arguments, passed for the Fortran interface.
  zgemm_("C", "N", &n, &cols, &n, &one, reinterpret_cast<const Complex*>(V.Data()), &n,
         reinterpret_cast<const Complex*>(M.Data()), &n, &zero, out.data(), &n, 1, 1);
  std::memcpy(M.Data(), out.data(), sizeof(Complex) * out.size());
}

// Forms only the diagonal of V^H M V, which takes n^2 steps after Multiply instead of a second
// full product. A vector (0.6, 0.8) with M = diag(1, 2) gives 0.36 + 1.28 = 1.64. M is overwritten
// on the way.
std::unique_ptr<TColumnVector> TEigenvalues::Transform(TComplexMatrix& M) {
  if (Vectors && Vectors->Mode() == cmReal && M.Mode() != cmReal) throw Mixture::NotYet();
  Multiply(M);
  auto r = std::make_unique<TColumnVector>(NBasis);
  const TComplexMatrix& V = *Vectors;
  for (int32_t i = 1; i <= NBasis; ++i) {
    double s = 0;
    if (M.Mode() == cmReal && V.Mode() == cmReal) {
      for (int32_t j = 1; j <= NBasis; ++j)
        s += M.GetRe(i, j) * V.GetRe(j, i);
    } else {
      for (int32_t j = 1; j <= NBasis; ++j)
        s += M.GetValue(i, j).Times(V.GetValue(j, i)).Re;
    }
    r->SetValue(i, s);
  }
  return r;
}

void TEigenvalues::MakeWidths(TPrintLevel Level) {
  TComplexMatrices W;
  MatrixElements(W, false, TMatElemType::meWidth, true);
  // Printing has to come before Transform, which overwrites the matrix.
  if (Level >= TPrintLevel::plMatrices) ShowBasisMatrix(W[0].get(), "Width Matrix for ", 0, 0);
  Widths = Transform(*W[0]);
  W.clear();
  if (!HasWidthFunctions) return;
  for (int32_t i = 1; i <= NBasis; ++i)
    if (TWidthFunction* f = GetDominantBasisState(i)->State->WidthFunction()) {
      double w = Widths->GetValue(i);
      f->Width(w, this, i);
      Widths->SetValue(i, w);
    }
}

namespace {

void HandleParameters(TEigenvalues* E, TMNode* node, TMatElemTypes Types) {
  const bool all = Types.Contains(TMatElemType::meAllDerivatives);
  for (int32_t p = 1; p <= node->GetNParameters(); ++p) {
    const bool required = all ? node->DerivativeRequired(p) : node->GetFloating(p);
    if (!required) continue;
    TEigenvalues::TComplexMatrices D;
    // With the other parameters zeroed, a value of 1 makes the matrix the derivative of H for a
    // parameter that enters linearly, and its expectation values are the slopes of the
    // eigenvalues. Both exits set it back to 0, so it does not leak into the next parameter's
    // matrix.
    node->ModifyParameter(p, 1, false, false);
    try {
      (void)E->Manifold->CheckProperties();
      E->MatrixElements(D, false, TMatElemType::meHrot, !E->NoPerturbations);
      TEigenvalues::TDerivative d;
      d.Node = node;
      d.Index = p;
      d.Values = E->Transform(*D[0]);
      E->Derivatives.push_back(std::move(d));
    } catch (...) {
      node->ModifyParameter(p, 0, false, false);
      throw;
    }
    node->ModifyParameter(p, 0, false, false);
  }
  for (int32_t k = 0; k < node->Count(); ++k)
    HandleParameters(E, node->GetItem(k), Types);
}

} // namespace

void TEigenvalues::CalculateDerivatives(TMatElemTypes Types) {
  if (DerivativesDone) return;
  // Derivative mode zeroes parameters for every thread: no worker may be
  // building a block meanwhile.
  MNode::MustBeSerial();
  if (Worker::NWorkers() > 0) Worker::WaitNoBusyWorkers({}, INFINITE);
  assert(Worker::NWorkers() == 0 || Worker::NFreeWorkers() == Worker::NWorkers());
  static Profile::TSectionName timing("Derivatives of energies");
  Profile::TStart(timing);
  try {
    {
      // The inner block ends this guard before CheckProperties is called; on an exception,
      // unwinding ends it before the handler runs.
      TDerivativeMode mode(Manifold);
      HandleParameters(this, Manifold, Types);
    }
    (void)Manifold->CheckProperties();
  } catch (...) {
    (void)Manifold->CheckProperties();
    Profile::TEnd(timing);
    throw;
  }
  DerivativesDone = true;
  Profile::TEnd(timing);
}

int32_t TEigenvalues::FindDerivatives(const TMNode* Node, int32_t Index) const {
  for (size_t k = 0; k < Derivatives.size(); ++k)
    if (Derivatives[k].Node == Node && Derivatives[k].Index == Index) return int32_t(k);
  return -1;
}

// Propagates parameter errors linearly to a level difference, or to E2's level alone when E1 is
// null. Slopes 2 and 1, deviations 0.1 and 0.2 and a correlation of -0.5 give 0.04 + 0.04 - 0.04 =
// 0.04, so the result is 0.2. A parameter without a stored derivative contributes nothing.
double Mixture::EstErr(TEigenvalues* E1, TEigenvalues* E2, int32_t i1, int32_t i2) {
  if (!E2 || !E2->Manifold) return 0;
  TMixture* x = E2->Manifold->Mixture();
  TCorrelations* c = x ? x->CorrelationsNode : nullptr;
  if (!c) return 0;
  const int32_t n = c->NEntries();
  std::vector<double> d(size_t(std::max(n, 0)));
  auto derivative = [](TEigenvalues* E, const TParameter& p, int32_t level) {
    const int32_t k = E->FindDerivatives(p.Node, p.Index);
    return k < 0 ? 0.0 : E->Derivatives[size_t(k)].Values->GetValue(level);
  };
  for (int32_t k = 0; k < n; ++k) {
    const TParameter& p = c->Parameters[size_t(k)];
    d[size_t(k)] = derivative(E2, p, i2);
    if (E1) d[size_t(k)] = derivative(E1, p, i1) - d[size_t(k)];
  }
  double sum = 0;
  for (int32_t k = 0; k < n; ++k) {
    const double sk = c->Parameters[size_t(k)].StdDev;
    sum += d[size_t(k)] * d[size_t(k)] * sk * sk;
    for (int32_t l = 0; l < k; ++l) {
      // Only entries below the diagonal are read, hence the factor 2; an entry that a short row
      // lacks counts as uncorrelated.
      const double rho =
          l < int32_t(c->Matrix[size_t(k)].size()) ? c->Matrix[size_t(k)][size_t(l)] : 0;
      sum += 2 * d[size_t(k)] * d[size_t(l)] * sk * c->Parameters[size_t(l)].StdDev * rho;
    }
  }
  // Rounding can push the sum just below zero, where sqrt would return NaN.
  return std::sqrt(std::max(sum, 0.0));
}
