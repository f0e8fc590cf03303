// Molecules: the owner of manifolds, nuclei and partition functions. Checks
// its subtree, names and parses symmetries, describes quantum-number kinds,
// enumerates the nuclear-spin basis and the hyperfine coupling cycles, and
// caches the partition function per set of conditions.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/MNodeFunc.h"
#include "utils/MathSup.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

using P = TMNode;

// Jmin and Jmax of -1 and an AssumedOrigin of 1e99 are markers for "not set", not values.
// SettingToPrettyStr shows nothing for a negative limit, and FixupProperties and ScaleParameters
// treat an origin of 1e50 or more as automatic. Changing these defaults means changing those tests
// too.
ORV_CLASS_INFO(TMolecule,
               ",Colour=None,JAdjustSym=True,Abundance=1,Jmin=-1,Jmax=-1,BlockMatrix=True,"
               "AssumedOrigin=1e99",
               Props::Parameter("Abundance", pAbundance),
               Props::Parameter("AssumedOrigin", pAssumedOrigin),
               Props::Setting("nNuclei", snNuclei), Props::Setting("Jmin", sJmin),
               Props::Setting("Jmax", sJmax), Props::Setting("Colour", sColour),
               Props::Flag("JAdjustSym", sJAdjustSym), Props::Flag("BlockMatrix", sBlockMatrix),
               Props::Flag("AbsoluteE", sAbsoluteE))

// ---------------------------------------------------------------------------
// TMolecule: life and tree

TMolecule::TMolecule(TMNode* owner) : TMixtureMNode(owner) {
  // The leading comma continues the list that the base class may have started.
  UnscaledParameters += ",Abundance";
}

TMolecule::~TMolecule() = default;

TManifold* TMolecule::GetManifold(int32_t i) const {
  // The size is widened to a signed type before 1 is taken off, so an empty list gives an upper
  // limit of -1 and refuses every index.
  RangeCheck(i, 0, int64_t(Manifolds.size()) - 1);
  return Manifolds[size_t(i)];
}

TManifold* TMolecule::ManifoldWithName(const std::string& name) const {
  for (TManifold* m : Manifolds)
    if (m->GetName() == name) return m;
  return nullptr;
}

TSpecies* TMolecule::Species() const {
  return ClassCast<TSpecies>(Owner());
}

TMixture* TMolecule::GetMixture() const {
  return ClassCast<TMixture>(Root());
}

// Rebuilds the list from the child nodes and renumbers it, so that a manifold's Index is its
// position in Manifolds. The transition-moment index is addressed by these numbers and has to be
// rebuilt when they change. Manifolds already being destroyed are left out.
void TMolecule::UpdateManifolds() {
  Manifolds.clear();
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* m = ClassCast<TManifold>(GetItem(i)); m && !m->Destroying()) {
      m->Index = int32_t(Manifolds.size());
      Manifolds.push_back(m);
    }
}

// The number of nuclei is diverted to SetNNuclei because the nuclear table and the states must
// follow it.
void TMolecule::SetSetting(int32_t i, int32_t value) {
  if (i == snNuclei)
    SetNNuclei(i, value);
  else
    TMixtureMNode::SetSetting(i, value);
}

void TMolecule::SetNNuclei(int32_t Index, int32_t Value) {
  // Refused before anything is stored; converted to size_t, a negative count would ask for an
  // enormous table.
  if (Value < 0) throw ERangeError("Range check error");
  TMixtureMNode::SetSetting(Index, Value);
  const size_t old = NuclearInfo.size();
  NuclearInfo.resize(size_t(Value));
  // Only entries added by growth are marked with -1; existing nuclei keep their data, and
  // shrinking drops the last ones.
  for (size_t k = old; k < NuclearInfo.size(); ++k)
    NuclearInfo[k].Extra = -1;
  // The table has its new size before the states are visited, and the manifold list is refreshed
  // first so that the loop reaches the manifolds present now.
  UpdateManifolds();
  for (TManifold* m : Manifolds) {
    m->UpdateCounts();
    for (TState* s : m->States)
      s->AdjustNuclei(true);
  }
}

// ---------------------------------------------------------------------------
// Symmetry names

int32_t TMolecule::JDeadjustedSym(int32_t J, int32_t Sym) {
  // Inverts JAdjustedSym by search. The symmetry itself is tried first, so one that maps to itself
  // is returned unchanged even if a lower one gives the same result. If a class swaps 0 and 1 at
  // odd J, then J = 1 and Sym = 0 fails that test, and the loop returns 1. A symmetry that nothing
  // maps to raises.
  const int32_t last = LastSym();
  if (Sym >= 0 && Sym <= last && JAdjustedSym(J, Sym) == Sym) return Sym;
  for (int32_t s = 0; s <= last; ++s)
    if (JAdjustedSym(J, s) == Sym) return s;
  throw Exception(Format("JDeAdjustedSym fails for %s: %d %d", GetName(), J, Sym));
}

std::string TMolecule::SymName(int32_t Sym) {
  return Sym < 0 ? std::string("-") : IntToStr(Sym);
}

// This default ignores J and gives the same text as the default SymName; a molecule class whose
// names depend on J has to override it.
std::string TMolecule::JAdjustedSymNameBase(int32_t, int32_t Sym) {
  return Sym < 0 ? std::string("-") : IntToStr(Sym);
}

std::string TMolecule::JAdjustedSymName(int32_t J, int32_t Sym) {
  return JAdjustSym() ? JAdjustedSymNameBase(J, Sym) : SymName(Sym);
}

std::string TMolecule::BothSymNames(int32_t J, int32_t Sym) {
  // Both names appear only where they differ: names "e" and "+" give "e (+)", while equal names
  // are shown once.
  if (!JAdjustSym()) return SymName(Sym);
  const std::string a = JAdjustedSymName(J, Sym), b = SymName(Sym);
  return a == b ? a : a + " (" + b + ")";
}

int32_t TMolecule::ConvertDefaultSymmetry(int32_t J, int32_t Code) {
  // Codes from 1000 name a symmetry directly, independent of J: 1000 gives 0 and 2000 gives 1.
  // Codes 0 to 999 go through the J adjustment, and negative codes mean no symmetry.
  if (Code >= 1000) return Code / 1000 - 1;
  if (Code >= 0) return JAdjustedSym(J, Code);
  return -1;
}

// Tries plain names, then J-adjusted names, then a bare index. The order decides between readings:
// a text that is both a plain name and another symmetry's adjusted name is taken as the plain
// name. Sym is left as it was when nothing matches.
bool TMolecule::TryStrToAnySymName(int32_t J, std::string_view Text, int32_t& Sym) {
  const int32_t last = LastSym();
  for (int32_t s = 0; s <= last; ++s)
    if (SameText(SymName(s), Text)) {
      Sym = s;
      return true;
    }
  if (TryStrToJAdjustedSymName(J, Text, Sym)) return true;
  int32_t v;
  if (TryStrToInt(Text, v) && v >= 0 && v <= last) {
    Sym = v;
    return true;
  }
  return false;
}

bool TMolecule::TryStrToJAdjustedSymName(int32_t J, std::string_view Text, int32_t& Sym) {
  const int32_t last = LastSym();
  for (int32_t s = 0; s <= last; ++s)
    if (SameText(JAdjustedSymNameBase(J, s), Text)) {
      Sym = s;
      return true;
    }
  // The dash is a successful answer meaning no symmetry, so callers can get true together with -1.
  if (Text == "-") {
    Sym = -1;
    return true;
  }
  return false;
}

bool TMolecule::TryStrToSimpleQuantumNumber(std::string_view Text, int32_t& Value,
                                            TQuantumNumberFormat Format) {
  return QuantumNumber::TryStrToQuantumNumber(Text, Value, Format);
}

TQnoInfo TMolecule::QnoInfo(TQnoType q) {
  TQnoInfo r;
  r.Max = 2147483647;
  r.Min = q == TQnoType::qtM ? -2147483647 : 0;
  // Quantum numbers are held doubled, so a step of one unit is 2. M alone may be negative.
  r.Step = 2;
  const int32_t n = int32_t(q) - int32_t(TQnoType::qtF1) + 1;
  // Only the intermediate values, those before the last nucleus, get a numbered name here; with
  // two nuclei F1 qualifies and F2 does not.
  if (n >= 1 && n <= 9 && n - 1 < NNuclei() - 1) {
    const TNuclearInfo& info = NuclearInfo[size_t(n - 1)];
    // For an equivalent pair the value is the pair's total spin, named for example I12. Two nuclei
    // of spin one half, each stored as 1, give a maximum of 2, which is a total spin of 1.
    if (info.AsNext) {
      r.Name = Format("I%d%d", n, n + 1);
      r.Max = 2 * info.Spin;
    } else {
      r.Name = Format("F%d", n);
    }
  } else {
    r.Name = QuantumMath::QnoTypeName(q);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Hyperfine coupling cycles

void TMolecule::StartHyperfineCycle(TNucleus* Nucleus, int32_t Offset, int32_t Rank,
                                    std::vector<int32_t>& Cycle) {
  // Without a nucleus there is just one combination, all zeros; NextHyperfineCycle then reports
  // the end at once.
  if (!Nucleus) {
    Cycle.assign(size_t(std::max(Offset, 1)), 0);
    return;
  }
  const int32_t n = NNuclei();
  const int32_t m = Nucleus->NodeIndex();
  Cycle.assign(size_t(n + Offset), 0);
  // Position Offset - 1 holds the change of J and the following ones those of F1, F2 and so on, so
  // Offset must be at least 1. Positions up to the nucleus start at -Rank. The later ones, and the
  // total F in the last slot, stay 0 because the coupling does not change them.
  for (int32_t p = -1; p <= n - 2; ++p) {
    if (p >= 0 && NuclearInfo[size_t(p)].AsNext) throw Mixture::NotYet();
    Cycle[size_t(Offset + p)] = p <= m ? -Rank : 0;
  }
}

bool TMolecule::NextHyperfineCycle(TNucleus* Nucleus, int32_t Offset, int32_t Rank,
                                   std::vector<int32_t>& Cycle) {
  if (!Nucleus) return true;
  const int32_t n = NNuclei();
  // Must cover the same positions that StartHyperfineCycle set to -Rank.
  const int32_t top = std::min(Nucleus->NodeIndex(), n - 2);
  for (int32_t p = -1; p <= top; ++p) {
    if (p >= 0 && NuclearInfo[size_t(p)].AsNext) throw Mixture::NotYet();
    int32_t& v = Cycle[size_t(Offset + p)];
    // Counts like an odometer, J fastest: a position that passes Rank returns to -Rank and carries
    // to the next. False means another combination is ready, true that all have been seen. With
    // Rank 1, two nuclei and the first one coupled, J and F1 vary, which gives 9 combinations.
    if (++v <= Rank) return false;
    v = -Rank;
  }
  return true;
}

void TMolecule::StartHyperfineTransitionCycle(int32_t Rank, int32_t Offset,
                                              std::vector<int32_t>& Cycle) {
  const int32_t n = NNuclei();
  Cycle.assign(size_t(n + Offset), 0);
  // Runs one position further than the coupling cycle, because a transition can also change the
  // total F. With one nucleus and Rank 1 both J and F vary, giving 9 combinations.
  for (int32_t p = -1; p <= n - 1; ++p) {
    if (p >= 0 && p <= n - 2 && NuclearInfo[size_t(p)].AsNext) throw Mixture::NotYet();
    Cycle[size_t(Offset + p)] = -Rank;
  }
}

bool TMolecule::NextHyperfineTransitionCycle(int32_t Rank, int32_t Offset,
                                             std::vector<int32_t>& Cycle) {
  const int32_t n = NNuclei();
  for (int32_t p = -1; p <= n - 1; ++p) {
    if (p >= 0 && p <= n - 2 && NuclearInfo[size_t(p)].AsNext) throw Mixture::NotYet();
    int32_t& v = Cycle[size_t(Offset + p)];
    // Same odometer convention as NextHyperfineCycle: false while combinations remain, true after
    // the last.
    if (++v <= Rank) return false;
    v = -Rank;
  }
  return true;
}

// Labels a combination for listings. For a transition with two nuclei, Offset 1 and changes 1, 0,
// -1 the result is "J<+1,F1,F-1,": a zero change adds no number, and the last F is written without
// an index. Outside transitions only the names appear, without the changes.
std::string TMolecule::HyperfineMatrixElementType(const std::vector<int32_t>& Cycle, int32_t Offset,
                                                  bool Transition) {
  std::string s = "J";
  if (Transition) s += "<";
  auto add = [&](int32_t v) {
    if (Transition) {
      if (v > 0) s += "+";
      if (v != 0) s += IntToStr(v);
    }
    s += ",";
  };
  if (Offset - 1 >= 0 && Offset - 1 < int32_t(Cycle.size())) add(Cycle[size_t(Offset - 1)]);
  const int32_t n = NNuclei();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = Offset + i;
    if (p < 0 || p >= int32_t(Cycle.size())) continue;
    const int32_t v = Cycle[size_t(p)];
    // For an equivalent pair one entry carries two numbers, the thousands being used for
    // transitions and the remainder otherwise.
    if (NuclearInfo[size_t(i)].AsNext) {
      s += Format("I%d%d=", i + 1, i + 2) + IntToStr(Transition ? v / 1000 : v % 1000);
    } else {
      s += "F";
      if (i != n - 1) s += IntToStr(i + 1);
      add(v);
    }
  }
  return s;
}

namespace {

// Builds the product of the hyperfine recoupling factors. F(k): k = 0 is J,
// 1..n-1 the intermediate values, n the total F; changes are whole units.
struct THyperfineProduct {
  // Keeps a reference to the cycle and the caller's J node, so both must outlive this object.
  THyperfineProduct(TMolecule* m, int32_t offset, TExprNode* j, const std::vector<int32_t>& cycle)
      : mol(m), n(m->NNuclei()), offset(offset), J(j), cycle(cycle) {}
  // Frees a partly built product when an element is abandoned early; after Take there is nothing
  // left to free.
  ~THyperfineProduct() { delete product; }

  // The primed value less the unprimed one. Entries the cycle does not hold count as unchanged.
  int32_t Change(int32_t k) const {
    const int32_t p = offset + k - 1;
    return p >= 0 && p < int32_t(cycle.size()) ? cycle[size_t(p)] : 0;
  }
  // The total F is requested as number 0, the intermediate ones by their own number.
  TExprNode* F(int32_t k) const {
    if (k == 0) return Expr::EB({J});
    return Expr::EB({MatrixElements::EFn(k == n ? 0 : k)});
  }
  // An unchanged value is the same expression as the unprimed one, with no "+ 0" to simplify away.
  TExprNode* FP(int32_t k) const {
    const int32_t c = Change(k);
    return c == 0 ? F(k) : Expr::EN({F(k), "+", c});
  }
  TExprNode* I(int32_t spin) const { return MatrixElements::Halve(spin); }
  static TExprNode* Phase(TExprNode* x) { return Expr::EN({-1, "^", x}); }
  // A 6j symbol, or null when it is exactly 0.
  static TExprNode* SixJ(TExprNode* a, TExprNode* b, TExprNode* c, TExprNode* d, TExprNode* e,
                         TExprNode* f) {
    // Simplified first, so that a symbol that vanishes for these steps shows up as the constant 0
    // and the element can be dropped early.
    TExprNode* six = Expr::CheckSimplify(Expr::EN({a, "sixjU", b, c, d, e, f}), {});
    double v;
    if (six->IsConstant(v) && v == 0) {
      delete six;
      return nullptr;
    }
    return six;
  }
  // The square root of (2a + 1)(2b + 1).
  static TExprNode* Root(TExprNode* a, TExprNode* b) {
    return Expr::EN(
        {Expr::EN({Expr::EN({2, "*", a, "+", 1}), "*", Expr::EN({2, "*", b, "+", 1})}), "sqrt"});
  }
  // Multiplies in a factor; false when the element is now zero.
  bool Times(TExprNode* f) {
    // A null factor stands for exact zero, as SixJ returns it. The flag stays set, so Take gives
    // null whatever was multiplied in before.
    if (!f) {
      zero = true;
      return false;
    }
    product = product ? Expr::CheckSimplify(Expr::EN({product, "*", f}), {}) : f;
    double v;
    if (product->IsConstant(v) && v == 0) zero = true;
    return !zero;
  }
  // (-1)^(F_k' + I_k + F_k+1 + K) {F_k' F_k+1' I_k; F_k+1 F_k K} sqrt(...)
  bool FirstMember(int32_t k, int32_t K) {
    const int32_t spin = mol->NuclearInfo[size_t(k)].Spin;
    // FirstMember recouples one nucleus at a time, which does not hold where the preceding nucleus
    // is paired with this one.
    if (k > 0 && mol->NuclearInfo[size_t(k - 1)].AsNext) throw Mixture::NotYet();
    TExprNode* six = SixJ(FP(k), FP(k + 1), I(spin), F(k + 1), F(k), Expr::EN({K}));
    if (!Times(six)) return false;
    if (!Times(Phase(Expr::EN({FP(k), "+", I(spin), "+", F(k + 1), "+", K})))) return false;
    return Times(Root(FP(k + 1), F(k + 1)));
  }
  // Hands the finished expression over to the caller. Null means that the element is zero, or that
  // no factor was multiplied in.
  TExprNode* Take() {
    if (zero || !product) {
      delete product;
      product = nullptr;
      return nullptr;
    }
    TExprNode* r = product;
    product = nullptr;
    return r;
  }

  TMolecule* mol;
  int32_t n, offset;
  TExprNode* J;
  const std::vector<int32_t>& cycle;
  TExprNode* product = nullptr;
  bool zero = false;
};

} // namespace

TExprNode* TMolecule::HyperfineCouplingMatrixElement(int32_t m, int32_t Spin, int32_t Offset,
                                                     TExprNode* J,
                                                     const std::vector<int32_t>& Cycle, int32_t K) {
  THyperfineProduct p(this, Offset, J, Cycle);
  const int32_t n = NNuclei();
  // Works from the total F inwards. Nuclei coupled after m are spectators, so their F may not
  // change; nucleus m adds the 6j symbol that joins its spin to the rest; each earlier nucleus
  // adds a FirstMember factor that carries the rank K down towards J. An early return leaves the
  // partial product to the destructor of p.
  for (int32_t k = n - 1; k >= 0; --k) {
    if (k > m) {
      if (p.Change(k + 1) != 0) return nullptr; // identity step
    } else if (k == m) {
      // The coupling is a scalar at this level, so F after nucleus m is conserved even though F
      // before it may change.
      if (p.Change(m + 1) != 0) return nullptr;
      TExprNode* six =
          THyperfineProduct::SixJ(p.F(m + 1), p.I(Spin), p.FP(m), Expr::EN({K}), p.F(m), p.I(Spin));
      if (!p.Times(six)) return nullptr;
      if (!p.Times(THyperfineProduct::Phase(Expr::EN({p.F(m), "+", p.I(Spin), "+", p.F(m + 1)}))))
        return nullptr;
    } else if (!p.FirstMember(k, K)) {
      return nullptr;
    }
  }
  return p.Take();
}

TExprNode* TMolecule::HyperfineTransitionMatrixElement(int32_t m, int32_t K, int32_t Offset,
                                                       TExprNode* J,
                                                       const std::vector<int32_t>& Cycle) {
  THyperfineProduct p(this, Offset, J, Cycle);
  const int32_t n = NNuclei();
  if (m >= n) return nullptr;
  // Starts the product at 1, so that a molecule without nuclei gives 1 instead of the null that
  // Take returns for an empty product.
  p.Times(Expr::EN({1}));
  // A negative m means that the operator acts inside the J part, so every nucleus gets a
  // FirstMember factor. Otherwise it acts on the spin of nucleus m: later nuclei get the
  // FirstMember factor, m itself the factor for an operator on the second member, and everything
  // coupled before m has to stay unchanged.
  for (int32_t k = n - 1; k >= 0; --k) {
    if (m < 0 || k > m) {
      if (!p.FirstMember(k, K)) return nullptr;
    } else if (k == m) {
      if (p.Change(m) != 0) return nullptr;
      const int32_t spin = NuclearInfo[size_t(m)].Spin;
      TExprNode* six = THyperfineProduct::SixJ(p.I(spin), p.FP(m + 1), p.F(m), p.F(m + 1),
                                               p.I(spin), Expr::EN({K}));
      if (!p.Times(six)) return nullptr;
      if (!p.Times(THyperfineProduct::Phase(
              Expr::EN({p.FP(m), "+", p.I(spin), "+", p.F(m + 1), "+", K, "+", 1}))))
        return nullptr;
      if (!p.Times(THyperfineProduct::Root(p.FP(m + 1), p.F(m + 1)))) return nullptr;
      TExprNode* spinNode = p.I(spin);
      TExprNode* reduced = MatrixElements::ReducedMatrixElementE(2, spinNode);
      // The spin node was only lent to the reduced element, so it is still ours to free.
      delete spinNode;
      if (!p.Times(reduced)) return nullptr;
    } else if (p.Change(k) != 0) {
      return nullptr; // identity step on F_k
    }
  }
  return p.Take();
}

// ---------------------------------------------------------------------------
// Checking

std::unique_ptr<Exception> TMolecule::CheckManifolds() {
  // The steps build on each other: the manifold list before the names are compared, the groups
  // joined by name before the index is rebuilt, since the index is addressed through each group's
  // bra and ket. The first problem found is returned and ends the check.
  UpdateManifolds();
  for (size_t i = 0; i < Manifolds.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (Manifolds[i]->GetName() == Manifolds[j]->GetName())
        return std::make_unique<EReportException>("Duplicated Manifold Names: " +
                                                  Manifolds[i]->GetName());
  // A name that finds no manifold leaves the group unjoined, which is the
  // problem reported here; the pair's own check names the missing manifold.
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* g = ClassCast<TTransitionMoments>(GetItem(i))) (void)g->FixupName();
  RebuildTransitionMoments();
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* g = ClassCast<TTransitionMoments>(GetItem(i));
        g && (!ClassCast<TManifold>(g->Bra()) || !ClassCast<TManifold>(g->Ket())))
      return std::make_unique<EReportException>("Disconnected transition moments in " + GetName());
  return nullptr;
}

// ---------------------------------------------------------------------------
// Transition-moment index

void TMolecule::AddTransitionMoments(TTransitionMoments* G) {
  // While the index is stale nothing is added; FirstTransitionMoments rebuilds it from the child
  // nodes at the next lookup.
  if (TransitionMomentsStale) return;
  auto* a = ClassCast<TManifold>(G->Bra());
  auto* b = ClassCast<TManifold>(G->Ket());
  // A group not joined to two manifolds of this molecule has no place in the index, so the index
  // is marked stale instead.
  if (!a || !b || a->Molecule() != this || b->Molecule() != this) {
    TransitionMomentsStale = true;
    return;
  }
  // Only the lower triangle is stored, so <0|2> and <2|0> both land in row 2, column 0.
  const int32_t hi = std::max(a->Index, b->Index), lo = std::min(a->Index, b->Index);
  if (hi >= int32_t(TransitionMomentIndex.size())) {
    TransitionMomentsStale = true;
    return;
  }
  G->NextGroup = nullptr;
  TTransitionMoments*& head = TransitionMomentIndex[size_t(hi)][size_t(lo)];
  int32_t position = 0;
  // Walks to the end of the chain, so groups between the same two manifolds keep the order they
  // were added in and GroupIndex is the position in that chain.
  TTransitionMoments** link = &head;
  while (*link) {
    link = &(*link)->NextGroup;
    ++position;
  }
  *link = G;
  G->GroupIndex = position;
}

void TMolecule::RebuildTransitionMoments() {
  UpdateManifolds();
  TransitionMomentIndex.assign(Manifolds.size(), {});
  for (size_t r = 0; r < Manifolds.size(); ++r)
    TransitionMomentIndex[r].assign(r + 1, nullptr);
  // Cleared before the loop, because AddTransitionMoments does nothing while the flag is set.
  TransitionMomentsStale = false;
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* g = ClassCast<TTransitionMoments>(GetItem(i)); g && !g->Destroying())
      AddTransitionMoments(g);
}

TTransitionMoments* TMolecule::FirstTransitionMoments(TManifold* M1, TManifold* M2) {
  // Comes before the Index values are read, as the rebuild renumbers the manifolds.
  if (TransitionMomentsStale) RebuildTransitionMoments();
  if (!M1 || !M2) return nullptr;
  const int32_t hi = std::max(M1->Index, M2->Index), lo = std::min(M1->Index, M2->Index);
  if (lo < 0 || hi >= int32_t(TransitionMomentIndex.size())) return nullptr;
  return TransitionMomentIndex[size_t(hi)][size_t(lo)];
}

TTransitionMoments* TMolecule::OnlyTransitionMoments(TManifold* M1, TManifold* M2) {
  TTransitionMoments* g = FirstTransitionMoments(M1, M2);
  // For callers that can handle one group only; further groups in the chain are an error and not
  // silently passed over.
  if (g && g->NextGroup)
    throw EReportException("Duplicate transition moments <" + M1->GetName() + "|" + M2->GetName() +
                           "> in " + GetName());
  return g;
}

void TMolecule::MakeHyperfineBasis(std::unique_ptr<Exception>& problem) {
  const int32_t n = NNuclei();
  // Entry 0 is the basis without nuclei, one function with no steps. It is present even after the
  // early returns below.
  HyperfineBasis.assign(1, {std::make_shared<const THyperfineBasis>()});
  bool anySpin = false, anyPair = false;
  for (int32_t j = 0; j < n; ++j) {
    const TNuclearInfo& info = NuclearInfo[size_t(j)];
    if (info.Spin != 0) anySpin = true;
    if (!info.AsNext) continue;
    anyPair = true;
    // AsNext on nucleus j pairs it with j + 1. The last nucleus has no partner, and a run of two
    // flags would mean three equivalent nuclei. Refusing both here lets the code below read spin(j
    // + 1) freely.
    if (j == n - 1) {
      if (!problem)
        problem = std::make_unique<EReportException>(
            "Last nucleus must not be set equivalent for " + GetName());
      return;
    }
    if (NuclearInfo[size_t(j + 1)].AsNext) {
      if (!problem)
        problem = std::make_unique<EReportException>(
            "More than two equivalent nuclei not implemented in " + GetName());
      return;
    }
  }
  if (!anySpin && !anyPair) return;
  const bool old = GetMixture() && GetMixture()->GetFlag(TMixture::sOldHyperfineOrder);
  auto spin = [&](int32_t j) { return NuclearInfo[size_t(j)].Spin; };
  auto pairFirst = [&](int32_t j) { return NuclearInfo[size_t(j)].AsNext; };
  auto pairSecond = [&](int32_t j) { return j > 0 && NuclearInfo[size_t(j - 1)].AsNext; };
  HyperfineBasis.resize(size_t(n) + 1);
  for (int32_t k = 1; k <= n; ++k) {
    auto& entry = HyperfineBasis[size_t(k)];
    entry.clear();
    // A basis that ends between the two nuclei of a pair has no meaning, so that entry stays
    // empty.
    if (pairFirst(k - 1)) continue;
    // The number of functions is the product of 2I + 1 over the first k nuclei, which is Spin + 1
    // with doubled spins. Coupling a pair does not change this number.
    int64_t count = 1;
    for (int32_t j = 0; j < k; ++j)
      count *= spin(j) + 1;
    // Each position: its range, its start, its direction of stepping.
    const size_t width = size_t(k);
    std::vector<int32_t> lo(width), hi(width), step(width), row(width);
    for (int32_t j = 0; j < k; ++j) {
      // The first position of a pair holds the pair's total spin, from the difference to the sum
      // of the two spins; the second holds the step, which may not exceed that total spin in size.
      // The step's range is set for the largest total, and valid() drops the combinations that are
      // too large for a smaller one.
      if (pairFirst(j)) {
        lo[j] = std::abs(spin(j) - spin(j + 1));
        hi[j] = spin(j) + spin(j + 1);
        step[j] = 2;
        row[j] = lo[j];
      } else if (pairSecond(j)) {
        hi[j] = spin(j - 1) + spin(j);
        lo[j] = -hi[j];
        step[j] = old ? 2 : -2;
        row[j] = old ? -row[j - 1] : row[j - 1];
      } else {
        hi[j] = spin(j);
        lo[j] = -hi[j];
        // The setting for the old order runs the steps upwards from the lowest; otherwise they run
        // down from the highest. This changes the order of the functions, not which ones there
        // are.
        step[j] = old ? 2 : -2;
        row[j] = old ? lo[j] : hi[j];
      }
    }
    auto valid = [&] {
      for (int32_t j = 0; j < k; ++j)
        if (pairSecond(j) && std::abs(row[j]) > row[j - 1]) return false;
      return true;
    };
    // One odometer step, the last position fastest; false when it wrapped out.
    auto advance = [&] {
      for (int32_t p = k - 1; p >= 0; --p) {
        row[p] += step[p];
        if (row[p] >= lo[p] && row[p] <= hi[p]) return true;
        row[p] = step[p] > 0 ? lo[p] : hi[p];
      }
      return false;
    };
    // Two equivalent nuclei of spin 1 (doubled) start at (0, 0). The odometer then reaches (0,
    // -2), which valid() refuses, and goes on to (2, 2), (2, 0) and (2, -2). That makes the
    // expected 2 * 2 = 4 functions, and the loop stops.
    while (int64_t(entry.size()) < count) {
      entry.push_back(std::make_shared<const THyperfineBasis>(row));
      bool more;
      do
        more = advance();
      while (more && !valid());
      if (!more) break;
    }
  }
  TMixture* x = GetMixture();
  if (x && x->GetPrintLevel() == TPrintLevel::plAll) {
    TextChannel& log = Worker::Log();
    log.WriteLn("Hyperfine Basis");
    for (size_t k = 0; k < HyperfineBasis.size(); ++k) {
      for (size_t r = 0; r < HyperfineBasis[k].size(); ++r) {
        std::string line = Format("%3d%3d: ", int32_t(k), int32_t(r));
        for (int32_t v : *HyperfineBasis[k][r])
          line += Format("%3d", v);
        log.WriteLn(line);
      }
      log.WriteLn("");
    }
  }
}

std::unique_ptr<Exception> TMolecule::FixupProperties() {
  // Forgets the remembered function, so that GetActivePartitionFunction searches the children
  // again after an edit of the tree.
  ActivePartitionFunction = nullptr;
  NStates = 0;
  NoElectronSpin = true;
  HasLineShape = false;
  // The locks are made once and kept, and only when worker threads exist.
  if (Worker::NWorkers() > 0) {
    if (!TransitionMatrixLock) {
      TransitionMatrixLock = std::make_unique<TMRWLock>();
      TransitionMatrixLock->SetupLock();
    }
    if (!PartitionFunctionLock) {
      PartitionFunctionLock = std::make_unique<TMRWLock>();
      PartitionFunctionLock->SetupLock();
    }
  }
  // The first problem is the one returned. Later steps still run and only fill it in while it is
  // empty, so the derived values are set even for a faulty model; the base class check is the
  // exception and is skipped after a problem here.
  std::unique_ptr<Exception> problem = CheckManifolds();
  if (!problem) problem = TMixtureMNode::FixupProperties();
  LongestManifoldName = 0;
  MaxJ = GetSetting(sJmax);
  if (Manifolds.empty()) return problem;

  const double assumed = GetParameter(pAssumedOrigin);
  if (assumed < 1e50) {
    E0 = assumed;
  } else {
    // Starting value in case no manifold is flagged initial. The first initial manifold replaces
    // it even if it lies higher: origins 0 (not initial), 500 and 200 give 200, not 0.
    E0 = Manifolds[0]->LowestOrigin;
    bool first = true;
    for (TManifold* m : Manifolds)
      if (m->GetFlag(TManifold::sInitial) && (first || m->LowestOrigin < E0)) {
        E0 = m->LowestOrigin;
        first = false;
      }
  }
  bool haveBase = false;
  for (TManifold* m : Manifolds) {
    NStates += m->NStates();
    if (m->NStates() > 0) {
      // The first manifold that has states sets the base; the others must agree with it, since
      // whole and half-integer J cannot be mixed in one molecule. The number of nuclei is capped
      // at 255 to fit the argument type.
      if (!haveBase) {
        haveBase = true;
        BaseJ = m->HalfSpin(0);
        FullSpinParity = m->HalfSpin(uint8_t(std::min(NNuclei(), 255))) & 1;
      } else if (m->HalfSpin(0) != BaseJ && !problem) {
        problem = std::make_unique<EReportException>("Odd and even numbers of electrons in " +
                                                     m->GetName());
      }
    }
    LongestManifoldName = std::max(LongestManifoldName, int32_t(m->GetName().size()));
    // The largest J limit set on the molecule or on one of its manifolds.
    MaxJ = std::max(MaxJ, m->GetSetting(TManifold::sJmax));
    for (TState* s : m->States) {
      if (s->S() != 0) NoElectronSpin = false;
      if (s->LineShapeFunction() && s->LineShapeFunction()->Active()) HasLineShape = true;
    }
  }
  // With an automatic origin, an active partition function among the children may move the energy
  // zero. Several active ones make the lookup raise, which is turned into a reported problem here.
  if (assumed >= 1e50) {
    try {
      for (int32_t i = 0; i < Count(); ++i)
        if (auto* p = ClassCast<TPartitionFunction>(GetItem(i)); p && p->Active()) {
          E0 = GetActivePartitionFunction()->EnergyZero(E0);
          break;
        }
    } catch (const Exception& e) {
      if (!problem) problem = std::make_unique<EReportException>(e.what());
    }
  }
  MakeHyperfineBasis(problem);
  (void)MatrixElements::EFn(NNuclei() + 1);
  // Has to run before the name lengths are measured.
  PrecomputeSymNames();
  LongestSymName = 1;
  // J = 0 and J = 1 stand for even and odd J, where the adjusted names can differ.
  for (int32_t s = 0; s <= LastSym(); ++s)
    LongestSymName = std::max({LongestSymName, int32_t(JAdjustedSymName(0, s).size()),
                               int32_t(JAdjustedSymName(1, s).size()), int32_t(SymName(s).size())});
  return problem;
}

int32_t TMolecule::ReadProperties(TDOMElement* element, bool reportUnread) {
  // The check is run for its effects, the manifold list and the joined groups; a problem is not
  // reported at this point, and FixupProperties repeats the check.
  const int32_t count = TMixtureMNode::ReadProperties(element, reportUnread);
  (void)CheckManifolds();
  return count;
}

void TMolecule::ClearCache(bool recursive) {
  TMixtureMNode::ClearCache(recursive);
  // Taken for writing, as other threads may be reading the cached values in PartitionFunction.
  TMRWWriteHold hold(PartitionFunctionLock.get());
  QCache.clear();
  EminCache.clear();
  SpinWeights.clear();
}

void TMolecule::SetModified(bool value, TMNode* source) {
  TMixtureMNode::SetModified(value, source);
  // A cached partition function depends on the model, so any change discards it; clearing the flag
  // leaves the cache alone.
  if (value) ClearCache(false);
}

void TMolecule::ScaleParameters(TResonanceUnits from, TResonanceUnits to) {
  // The automatic marker is not an energy and must survive a change of units, so it is saved
  // before the scaling and put back unchanged.
  const double assumed = GetParameter(pAssumedOrigin);
  TMixtureMNode::ScaleParameters(from, to);
  if (assumed >= 1e50) ModifyParameter(pAssumedOrigin, assumed, false, false);
}

std::string TMolecule::SettingToPrettyStr(int32_t i) const {
  if ((i == sJmin || i == sJmax) && GetSetting(i) < 0) return {};
  return TMixtureMNode::SettingToPrettyStr(i);
}

std::string TMolecule::HelpOnSetting(int32_t i) const {
  switch (i) {
  case snNuclei:
    return "Number of nuclei to calculate hyperfine structure for.";
  case sJmin:
    return "Minimum J to use in calculation - set to -1 (default) to use value from species.";
  case sJmax:
    return "Maximum J to use in calculation - set to -1 (default) to use value from species.";
  case sColour:
    return "Colour - set to \"None\" to take value from elsewhere.";
  case sJAdjustSym:
    return "If set, energy level plots and Fortrat diagrams will take account of the alternation "
           "in symmetry with J that is often found. For example in linear molecules an energy "
           "level will typically alternate between + and - parity with J (hence the e/f "
           "notation).";
  case sBlockMatrix:
    return "Select to split Hamiltonian matrix into unconnected blocks, if any exist.";
  case sAbsoluteE:
    return "True if energies have not been offset.";
  default:
    return TMixtureMNode::HelpOnSetting(i);
  }
}

std::string TMolecule::HelpOnParameter(int32_t i) const {
  if (i == pAbundance) return "Abundance of this isotope; default is 1";
  if (i == pAssumedOrigin)
    return "Energy origin for Boltzmann calculations; 1e99 implies automatic estimate. "
           "Currently " +
           FloatToStr(E0);
  return TMixtureMNode::HelpOnParameter(i);
}

// ---------------------------------------------------------------------------
// Partition function cache

TPartitionFunction* TMolecule::GetActivePartitionFunction() {
  // The remembered function is used as long as it is active. Otherwise all children are searched,
  // and two active ones raise. With none active a default one is made on first need; it has no
  // owner node and belongs to this molecule.
  if (ActivePartitionFunction && ActivePartitionFunction->Active()) return ActivePartitionFunction;
  TPartitionFunction* found = nullptr;
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* p = ClassCast<TPartitionFunction>(GetItem(i)); p && p->Active()) {
      if (found) throw EReportException("Multiple Active Partition Functions in" + GetName());
      found = p;
    }
  if (!found) {
    if (!m_defaultPartitionFunction)
      m_defaultPartitionFunction.reset(TMNode::New<TDefaultPartitionFunction>(nullptr));
    found = m_defaultPartitionFunction.get();
  }
  ActivePartitionFunction = found;
  return found;
}

double TMolecule::PartitionFunction(TSimulation* Sim, std::unique_ptr<Exception>& Problem,
                                    double& Emin, uint8_t OmitNuclei) {
  // Limits the index into the caches; all larger requests share the last entry.
  const size_t omit = std::min<size_t>(OmitNuclei, size_t(NNuclei()) + 1);
  const double t = Sim->GetParameter(TSimulation::pTemperature);
  const double tvib = Sim->GetParameter(TSimulation::pTvib);
  const double tspin = Sim->GetParameter(TSimulation::pTspin);
  const TStaticFields fields = Sim->GetExField();
  // A result holds for one set of temperatures and fields. A negative entry means not yet
  // calculated, while 0 counts as a result, so a failed calculation is not repeated under the same
  // conditions.
  auto valid = [&] {
    return t == QTemperature && tvib == QTvib && tspin == QTspin &&
           StaticField::SameFields(fields, QFields) && omit < QCache.size() && QCache[omit] >= 0;
  };
  bool ok;
  {
    TMRWReadHold hold(PartitionFunctionLock.get());
    ok = valid();
    if (ok) {
      // A cached failure is reported again to each caller that has no problem of its own yet.
      if (!QFailure.empty() && !Problem) Problem = std::make_unique<EReportException>(QFailure);
      Emin = EminCache[omit];
      return QCache[omit];
    }
  }
  if (TMixture* x = GetMixture()) x->CachedInformationPresent.store(true);
  TMRWWriteHold hold(PartitionFunctionLock.get());
  // Tested again under the write hold, because another thread may have filled the entry after the
  // read hold was released.
  if (!valid()) {
    const bool same = t == QTemperature && tvib == QTvib && tspin == QTspin &&
                      StaticField::SameFields(fields, QFields);
    // Under the same conditions only this entry is missing, so those for other numbers of omitted
    // nuclei are kept; new conditions make all of them worthless.
    if (!same) {
      QCache.clear();
      EminCache.clear();
      SpinWeights.clear();
      QFailure.clear();
    }
    const size_t len = std::max(omit + 1, QCache.size());
    // New entries are marked as not calculated. A first request with omit = 2 makes three entries,
    // and 0 and 1 stay at -99 until they are asked for.
    QCache.resize(len, -99);
    EminCache.resize(len, 0);
    SpinWeights.resize(len);
    QTemperature = t;
    QTvib = tvib;
    QTspin = tspin;
    QFields = fields;
    // One weight per spin species, needed only when there are several and the spin temperature is
    // not negative; otherwise the list is left empty.
    if (NSpinSpecies > 1 && tspin >= 0)
      SpinWeights[omit].assign(size_t(NSpinSpecies), 0);
    else
      SpinWeights[omit].clear();
    std::unique_ptr<Exception> local;
    double q = 0;
    try {
      q = GetActivePartitionFunction()->CalculatePartitionFunction(
          this, Sim, local, EminCache[omit], SpinWeights[omit], 1.7e308, false, false, false,
          uint8_t(omit));
    } catch (const Exception& e) {
      // The failure is caught and stored with a value of 0, so that later calls find a complete
      // entry.
      if (!local) local = std::make_unique<EReportException>(e.what());
      q = 0;
    }
    QCache[omit] = q;
    if (q == 0 && !local)
      local = std::make_unique<EReportException>(
          "Zero partition function, perhaps underflow in Boltzmann factor for " + GetName());
    // Kept as text, because the exception itself is handed over to the caller.
    QFailure = local ? std::string(local->what()) : std::string();
    if (local && !Problem) Problem = std::move(local);
  } else if (!QFailure.empty() && !Problem) {
    Problem = std::make_unique<EReportException>(QFailure);
  }
  Emin = EminCache[omit];
  return QCache[omit];
}

double TMolecule::SpinSpeciesAbundance(TSimulation* Sim, int32_t SpinSpecies,
                                       std::unique_ptr<Exception>& Problem, uint8_t OmitNuclei) {
  if (NSpinSpecies <= 1) return 1;
  double emin;
  (void)PartitionFunction(Sim, Problem, emin, OmitNuclei);
  const size_t omit = std::min<size_t>(OmitNuclei, size_t(NNuclei()) + 1);
  TMRWReadHold hold(PartitionFunctionLock.get());
  const auto& w = SpinWeights.at(omit);
  // Species count from 1, and one outside the list has no abundance. This includes the case of an
  // empty list, which PartitionFunction leaves when the spin temperature is negative.
  if (SpinSpecies < 1 || size_t(SpinSpecies) > w.size()) return 0;
  return w[size_t(SpinSpecies) - 1];
}

void Mixture::RegisterMoleculeClasses() {
  // Later calls return at once, so that the classes are not registered twice.
  static bool done = false;
  if (done) return;
  done = true;
  // Molecule kinds register their concrete classes under these bases.
  MNode::RegisterClass<TManifold, TMolecule>();
  MNode::RegisterClass<TNucleusWithSpin, TState>();
  MNodeFunc::Register<TManifold, &TManifold::OffsetBy>("OffsetBy");
}
