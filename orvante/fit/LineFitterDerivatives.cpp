// The exact derivatives of a line fit: line positions, level energies and
// combination differences are sums of eigenvalues, and the derivative of an
// eigenvalue with respect to a parameter the Hamiltonian is linear in is the
// expectation value of dH/dp in its eigenvector (Hellmann-Feynman). dH/dp
// is taken at the model's own values, as the change of the manifold's
// matrix over a step of the parameter, so that a constant multiplying
// another (the symmetric top's -2 C zeta) or a form chosen by a sign (the
// asymmetric top's B-bar) is differentiated as it stands. Two steps of very
// different size must give the same derivative (the small one is taken in
// the smallest and the largest block only: each step builds the matrix of
// every block it covers), else the parameter does not enter linearly and
// its column is left to the forward differences.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "orvante/engine/Constrain.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/LineFitter.h"
#include "orvante/node/MNode.h"
#include "utils/ComplexMatrix.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"

namespace {

bool IsEnergyKind(TObsType k) {
  return k == TObsType::obLine || k == TObsType::obELower || k == TObsType::obEUpper ||
         k == TObsType::obCDLower || k == TObsType::obCDUpper;
}

// Every parameter value of the model tree and every offset and scale
// variable, in a fixed order: what stepping one parameter may move besides.
struct TSnapshot {
  std::vector<TMNode*> Nodes; // the node of each value; null for a variable
  std::vector<double> Values;
  void Take(TMNode* root) {
    Nodes.clear();
    Values.clear();
    Add(root);
    for (int32_t i = 0; i < Constrain::NOffsetAndScaleVariables(); ++i) {
      Nodes.push_back(nullptr);
      Values.push_back(Constrain::OffsetAndScaleVariable(i));
    }
  }
  void Add(TMNode* n) {
    for (int32_t p = 1; p <= n->GetNParameters(); ++p) {
      Nodes.push_back(n);
      Values.push_back(n->GetParameter(p));
    }
    for (int32_t k = 0; k < n->Count(); ++k)
      Add(n->GetItem(k));
  }
};

bool Same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

TManifold* ManifoldAbove(TMNode* n) {
  for (; n; n = n->Owner())
    if (auto* m = dynamic_cast<TManifold*>(n)) return m;
  return nullptr;
}

// One block the observations use, with what the two steps gave for it.
struct TBlockUse {
  TEigenvalues* Block = nullptr;
  std::vector<double> Values, Rounding; // work arrays of one step
  std::vector<double> DA, NA, DB, NB;   // derivatives and their rounding, both steps
};

// One level of an observation: its block (an index into the uses), its
// level and the sign it enters the observation with.
struct TLevelUse {
  int32_t Use = -1;
  int32_t Level = 0;
  double Sign = 0;
};

// The observation's block of one level, as the lookup of its calculation
// found it (same cache entry; the index the lookup stored).
TEigenvalues* BlockOf(const TObservation& o, bool Lower) {
  TManifold* m = Lower ? o.LowerManifold : o.UpperManifold;
  if (!m) return nullptr;
  const int32_t sym = StaticField::IsNonZero(o.Fields) ? 0 : (Lower ? o.LowerSym : o.UpperSym);
  if (sym < 0) return nullptr;
  return m->Eigenvalues(Lower ? o.LowerJ : o.UpperJ, sym, TMatElemTypes{}, o.Fields, true,
                        TPrintLevel::plDefault, nullptr, true, o.OmitNuclei, false);
}

double PowerOfTwo(double x) {
  return std::exp2(std::round(std::log2(x)));
}

// The expectation value, in every eigenvector the block holds, of the
// Hamiltonian the model gives now, built in the block's basis; Rounding[i]
// bounds the rounding error of Values[i] - E_i, counting what the
// ill-conditioning of an eigenvector close in energy to another can add.
// With the model moved along one parameter by h, (Values[i] - E_i) / h is
// the Hellmann-Feynman derivative of level i wherever the Hamiltonian is
// linear in that parameter. Both arrays are indexed from 0.
void HamiltonianExpectations(TEigenvalues& Block, std::vector<double>& Values,
                             std::vector<double>& Rounding) {
  const int32_t n = Block.NBasis;
  const TColumnVector* energies = Block.Energies.get();
  if (n <= 0 || !Block.Vectors || !energies || energies->Size() < n)
    throw Exception("HamiltonianExpectations: no eigenvectors");
  TEigenvalues::TComplexMatrices H;
  Block.MatrixElements(H, false, TMatElemType::meHrot, !Block.NoPerturbations);
  TComplexMatrix& M = *H[0];
  // The rounding of an expectation value and of an eigenvalue both scale
  // with the size of the matrix: its largest absolute row sum, or the
  // largest level, whichever is more.
  double scale = 0;
  for (int32_t i = 1; i <= n; ++i) {
    double row = 0;
    for (int32_t j = 1; j <= n; ++j) {
      const Complex z = M.GetValue(i, j);
      row += std::hypot(z.Re, z.Im);
    }
    scale = std::max({scale, row, std::fabs(energies->GetValue(i))});
  }
  const double unit = 16.0 * n * std::numeric_limits<double>::epsilon() * scale;
  const TComplexMatrix& V = *Block.Vectors;
  const bool real = M.Mode() == cmReal && V.Mode() == cmReal;
  const size_t N = size_t(n);
  // Real blocks: H V from the non-zero elements of H alone (a rotor's
  // Hamiltonian is banded), the eigenvectors copied by column.
  std::vector<double> v, hv;
  if (real) {
    struct TElement {
      size_t Row, Col;
      double Value;
    };
    std::vector<TElement> nonZero;
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t j = 1; j <= n; ++j)
        if (const double h = M.GetRe(i, j); h != 0)
          nonZero.push_back({size_t(i - 1), size_t(j - 1), h});
    v.resize(N * N);
    hv.assign(N * N, 0.0);
    for (size_t c = 0; c < N; ++c) {
      double* column = &v[c * N];
      for (size_t k = 0; k < N; ++k)
        column[k] = V.GetRe(int32_t(k) + 1, int32_t(c) + 1);
      double* out = &hv[c * N];
      for (const TElement& e : nonZero)
        out[e.Row] += e.Value * column[e.Col];
    }
  } else {
    Block.Multiply(M); // M := V^H H
  }
  auto element = [&](int32_t i, int32_t j) { // <v_i|H|v_j>
    if (real) {
      const double* a = &v[size_t(i - 1) * N];
      const double* b = &hv[size_t(j - 1) * N];
      double s = 0;
      for (size_t k = 0; k < N; ++k)
        s += a[k] * b[k];
      return Complex(s, 0);
    }
    Complex s;
    for (int32_t k = 1; k <= n; ++k) {
      const Complex t = M.GetValue(i, k).Times(V.GetValue(k, j));
      s.Re += t.Re;
      s.Im += t.Im;
    }
    return s;
  };
  Values.assign(size_t(n), 0.0);
  Rounding.assign(size_t(n), unit);
  for (int32_t i = 1; i <= n; ++i)
    Values[size_t(i - 1)] = element(i, i).Re;
  // An eigenvector is only as good as its distance from the next level
  // allows: within a gap g it may hold a share unit / g of its neighbour,
  // which moves its expectation value by that share of their coupling.
  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    order[size_t(i)] = i + 1;
  std::sort(order.begin(), order.end(), [energies](int32_t a, int32_t b) {
    return energies->GetValue(a) < energies->GetValue(b);
  });
  const double window = 1e-4 * scale;
  for (size_t a = 0; a + 1 < order.size(); ++a)
    for (size_t b = a + 1; b < order.size(); ++b) {
      const int32_t i = order[a], j = order[b];
      const double gap = energies->GetValue(j) - energies->GetValue(i);
      if (gap > window) break;
      const Complex c = element(i, j);
      const double share = std::hypot(c.Re, c.Im) * unit / std::max(gap, unit);
      Rounding[size_t(i - 1)] += share;
      Rounding[size_t(j - 1)] += share;
    }
}

// Keeps a cache's blocks aside while the model is moved to trial values and
// back, so that the clearing a parameter change brings does not free them:
// the observations' blocks are held by pointer. What the cache gathers
// meanwhile belongs to the trial values and is freed when the blocks go
// back. Main thread, with no worker using a block.
class TCacheHold {
public:
  explicit TCacheHold(TEigenValueCache& Cache) : m_cache(Cache) {
    TMRWWriteHold hold(Cache.Lock());
    std::swap(m_buckets, Cache.Buckets);
    std::swap(m_count, Cache.Count);
  }
  ~TCacheHold() {
    TMRWWriteHold hold(m_cache.Lock());
    m_cache.Clear();
    std::swap(m_buckets, m_cache.Buckets);
    std::swap(m_count, m_cache.Count);
  }
  TCacheHold(const TCacheHold&) = delete;
  TCacheHold& operator=(const TCacheHold&) = delete;

private:
  TEigenValueCache& m_cache;
  std::array<std::vector<std::unique_ptr<TEigenvalues>>, TEigenValueCache::NBuckets> m_buckets;
  int32_t m_count = 0;
};

} // namespace

void TLineFitter::ExactColumns(TParameters& Parameters, const TColumnVector& Base,
                               std::vector<char>& Done) {
  if (!Mixture || !Observations || !MNode::IsMainThread()) return;
  std::vector<TObservation>& list = *Observations;
  if (int32_t(list.size()) != NObs || Base.Size() < NObs) return;
  for (const TObservation& o : list)
    if (!IsEnergyKind(o.ObsType)) return;

  // The levels of every observation, checked against its calculated value:
  // what is differentiated must be what was calculated.
  std::vector<TBlockUse> uses;
  std::vector<std::array<TLevelUse, 2>> levels(list.size());
  std::unordered_map<TEigenvalues*, int32_t> useIndex;
  auto useOf = [&](TEigenvalues* b) {
    const auto [at, added] = useIndex.emplace(b, int32_t(uses.size()));
    if (added) {
      uses.push_back({});
      uses.back().Block = b;
    }
    return at->second;
  };
  constexpr double eps = std::numeric_limits<double>::epsilon();
  for (size_t i = 0; i < list.size(); ++i) {
    const TObservation& o = list[i];
    const TObsType k = o.ObsType;
    const bool lower = k != TObsType::obEUpper, upper = k != TObsType::obELower;
    double value = 0, size = 0;
    for (int32_t side = 0; side < 2; ++side) {
      const bool isLower = side == 0;
      if (isLower ? !lower : !upper) continue;
      const int32_t index = isLower ? o.LowerIndex : o.UpperIndex;
      TEigenvalues* b = BlockOf(o, isLower);
      if (!b || index < 1 || index >= INT16_MAX || index > b->NBasis || !b->Energies) return;
      // A block of another kind (an external level list) has levels that
      // no Hamiltonian of the model gives.
      if (typeid(*b) != typeid(TEigenvalues)) return;
      const double e = b->GetEnergy(index);
      const double sign = isLower && k != TObsType::obELower ? -1.0 : 1.0;
      value += sign * e;
      size += std::fabs(e);
      levels[i][size_t(side)] = {useOf(b), index, sign};
    }
    if (o.Adjustment >= 0) {
      const auto& adjustments = Constrain::ObservationAdjustments();
      if (o.Adjustment >= int32_t(adjustments.size())) return;
      value -= adjustments[size_t(o.Adjustment)].Rederive(o.Value) - o.Value;
      size += std::fabs(o.Value);
    }
    if (std::fabs(value - Base.GetValue(int32_t(i) + 1)) > 8 * eps * size) return;
  }
  // Derivatives need the eigenvectors, which a block made for energies
  // alone may not keep.
  for (TBlockUse& u : uses) {
    if (!u.Block->Vectors) u.Block->Make(true, TMatElemTypes{TMatElemType::meHrot});
    if (!u.Block->Vectors || !u.Block->Energies) return;
  }

  // The parameters are stepped as the forward differences step them; the
  // blocks stay out of their caches meanwhile, so that the clearing each
  // change brings does not free them.
  std::vector<TManifold*> manifolds;
  for (const TBlockUse& u : uses)
    if (std::find(manifolds.begin(), manifolds.end(), u.Block->Manifold) == manifolds.end())
      manifolds.push_back(u.Block->Manifold);
  std::vector<std::unique_ptr<TCacheHold>> holds;
  for (TManifold* m : manifolds)
    holds.push_back(std::make_unique<TCacheHold>(m->Cache));
  TSnapshot before, after;
  before.Take(Mixture);

  const int32_t nPar = std::min<int32_t>(NPar, int32_t(Parameters.size()));
  for (int32_t j = 0; j < nPar; ++j) {
    Progress::SetProgress(j, 0, true);
    TParameter& par = Parameters[size_t(j)];
    TManifold* home = ManifoldAbove(par.Node);
    if (!home) continue;
    const double v = par.Value;
    std::vector<int32_t> mine; // the uses whose blocks the parameter can move
    for (size_t k = 0; k < uses.size(); ++k)
      if (uses[k].Block->Manifold == home) mine.push_back(int32_t(k));
    if (mine.empty()) continue;
    // The small step, which sizes the large one and shows a term that is
    // not linear, is taken in the smallest and the largest block alone:
    // each step costs a build of the matrix of every block it covers.
    // The smallest block of every other manifold is probed as well: its
    // levels must not move, else the parameter reaches beyond its manifold
    // (through an expression) and its derivatives are not this manifold's.
    std::vector<char> probed(uses.size(), 0);
    std::vector<int32_t> probes;
    for (TManifold* m : manifolds) {
      int32_t small = -1, large = -1;
      for (size_t k = 0; k < uses.size(); ++k) {
        if (uses[k].Block->Manifold != m) continue;
        const int32_t n = uses[k].Block->NBasis;
        if (small < 0 || n < uses[size_t(small)].Block->NBasis) small = int32_t(k);
        if (large < 0 || n > uses[size_t(large)].Block->NBasis) large = int32_t(k);
      }
      if (small < 0) continue;
      probed[size_t(small)] = 1;
      if (m == home) probed[size_t(large)] = 1;
    }
    for (size_t k = 0; k < uses.size(); ++k)
      if (probed[k]) probes.push_back(int32_t(k));

    // One step, as the forward differences take it: false when the
    // parameter cannot be taken this way.
    auto takeStep = [&](double to, bool first) {
      par.Node->SetParameter(par.Index, to);
      Constrain::ApplyConstraints();
      Mixture->CheckProperties();
      const double now = par.Node->GetParameter(par.Index), h = now - v;
      // A value that does not take (a parameter set from elsewhere) is no
      // parameter of its own.
      if (!Same(now, to) || !(h != 0) || !std::isfinite(h)) return false;
      if (first) {
        // What moved besides must move only this manifold's levels.
        after.Take(Mixture);
        if (after.Values.size() != before.Values.size()) return false;
        for (size_t k = 0; k < after.Values.size(); ++k) {
          if (Same(after.Values[k], before.Values[k]) || after.Nodes[k] == par.Node) continue;
          if (!after.Nodes[k] || !home->IsAncestorOf(after.Nodes[k])) return false;
        }
      }
      for (int32_t k : first ? probes : mine) {
        TBlockUse& u = uses[size_t(k)];
        HamiltonianExpectations(*u.Block, u.Values, u.Rounding);
        std::vector<double>& d = first ? u.DA : u.DB;
        std::vector<double>& n = first ? u.NA : u.NB;
        const size_t size = u.Values.size();
        d.resize(size);
        n.resize(size);
        for (size_t i = 0; i < size; ++i) {
          d[i] = (u.Values[i] - u.Block->GetEnergy(int32_t(i) + 1)) / h;
          n[i] = u.Rounding[i] / std::fabs(h);
        }
      }
      return true;
    };
    auto restore = [&] {
      par.Node->SetParameter(par.Index, v);
      Constrain::ApplyConstraints();
    };
    auto step = [&](double to, bool first) {
      bool ok;
      try {
        ok = takeStep(to, first);
      } catch (...) {
        restore();
        throw;
      }
      restore();
      return ok;
    };
    // The largest derivative and energy over the levels observed (in the
    // probed blocks, for the small step).
    auto largest = [&](bool first) {
      double d = 0, e = 0;
      for (const auto& pair : levels)
        for (const TLevelUse& l : pair) {
          if (l.Use < 0 || uses[size_t(l.Use)].Block->Manifold != home) continue;
          if (first && !probed[size_t(l.Use)]) continue;
          const TBlockUse& u = uses[size_t(l.Use)];
          d = std::max(d, std::fabs((first ? u.DA : u.DB)[size_t(l.Level - 1)]));
          e = std::max(e, std::fabs(u.Block->GetEnergy(l.Level)));
        }
      return std::pair<double, double>{d, e};
    };

    bool exact = false;
    try {
      const double s = SteppedValue(par), hA = s - v;
      bool elsewhere = false;
      const bool taken = step(s, true);
      if (taken)
        for (int32_t k : probes) {
          const TBlockUse& u = uses[size_t(k)];
          if (u.Block->Manifold == home) continue;
          for (size_t i = 0; i < u.DA.size(); ++i)
            elsewhere = elsewhere || !(std::fabs(u.DA[i]) <= u.NA[i]);
        }
      if (taken && !elsewhere) {
        // The second step moves the levels by about their own size, where
        // the rounding of the difference is least; far from the first, so
        // that a term that is not linear shows.
        const auto [dA, eA] = largest(true);
        double lambda = 1 << 20;
        if (dA > 0)
          lambda = std::clamp(PowerOfTwo(eA / (dA * std::fabs(hA))), 16.0, std::exp2(40.0));
        if (step(v + lambda * hA, false)) {
          const double dB = largest(false).first;
          exact = true;
          for (const auto& pair : levels)
            for (const TLevelUse& l : pair) {
              if (l.Use < 0 || uses[size_t(l.Use)].Block->Manifold != home) continue;
              const TBlockUse& u = uses[size_t(l.Use)];
              const size_t i = size_t(l.Level - 1);
              const bool both = probed[size_t(l.Use)] != 0;
              if (dB == 0) {
                // Untouched levels: the first step may show only rounding.
                exact = exact && u.DB[i] == 0 && (!both || std::fabs(u.DA[i]) <= u.NA[i]);
                continue;
              }
              // Both steps agree where both were taken, and the second is
              // exact to far better than any observation needs.
              exact = exact && u.NB[i] <= 1e-9 * dB &&
                      (!both || std::fabs(u.DA[i] - u.DB[i]) <= u.NA[i] + u.NB[i] + 1e-12 * dB);
            }
        }
      }
    } catch (const EAbort&) {
      Mixture->CheckProperties();
      throw;
    } catch (const Exception&) {
      exact = false; // the forward difference meets it again and reports it
    }
    if (!exact) continue;
    for (int32_t i = 1; i <= NObs; ++i) {
      double d = 0, n = 0;
      for (const TLevelUse& l : levels[size_t(i - 1)]) {
        if (l.Use < 0 || uses[size_t(l.Use)].Block->Manifold != home) continue;
        const TBlockUse& u = uses[size_t(l.Use)];
        d += l.Sign * u.DB[size_t(l.Level - 1)];
        n += u.NB[size_t(l.Level - 1)];
      }
      // Minus the derivative, as the forward differences hold it.
      Derivatives.SetValue(i, j + 1, -d);
      DerivativeNoise.SetValue(i, j + 1, n);
    }
    Done[size_t(j)] = 1;
  }
  Mixture->CheckProperties();
}
