// Asymmetric-top perturbations: the operator elements against their closed
// forms, levels through the engine against the rotor they must equal, the
// equivalence tables' lookups, and the conversion of every parameter into
// perturbations, which must leave every level where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "orvante/engine/OVWork.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"
#include "utils/Worker.h"

namespace {

using OAsymT::TPertEquiv;
using OAsymT::TRepresentation;
using P = TAsymmetricTopPerturbation;
using PG = TAbelianPointGroup;
const TMatElemTypes Hrot{TMatElemType::meHrot};
constexpr TRepresentation AllReps[] = {TRepresentation::Ir,   TRepresentation::IIr,
                                       TRepresentation::IIIr, TRepresentation::Il,
                                       TRepresentation::IIl,  TRepresentation::IIIl};

struct TPertModel {
  TPertModel() {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(Mix.get());
    species->SetName("Sp");
    Mol = TMNode::New<TAsymmetricMolecule>(species);
    Mol->SetName("Asym");
    Man = TMNode::New<TAsymmetricManifold>(Mol);
    Man->SetName("Ground");
    State = AddState("X");
    Mol->SetSetting(TMolecule::sJmax, 40);
    Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, PG::C2v);
    Mol->SetAxis(TAsymmetricMolecule::sC2zAxis, TabcAxis::a);
    Mol->SetAxis(TAsymmetricMolecule::sC2xAxis, TabcAxis::c);
  }
  TAsymmetricTop* AddState(const std::string& name, double A = 3, double B = 1.5, double C = 1) {
    auto* s = TMNode::New<TAsymmetricTop>(Man);
    s->SetName(name);
    s->SetParameter(TAsymmetricTop::pA, A);
    s->SetParameter(TAsymmetricTop::pB, B);
    s->SetParameter(TAsymmetricTop::pC, C);
    return s;
  }
  void Rep(TRepresentation r) { Mol->SetRepresentation(TAsymmetricMolecule::sRepresentation, r); }
  P* Pert(TAsymmetricTop* bra, TAsymmetricTop* ket, double value) {
    auto* p = TMNodePair::New<P>(Man, bra, ket);
    p->SetParameter(TPerturbation::pValue, value);
    return p;
  }
  P* Pert(double value) { return Pert(State, State, value); }
  std::unique_ptr<Exception> Fixup() {
    Man->ClearCache(true);
    return Mix->FixupProperties();
  }
  TEigenvalues* Block(int32_t J2, int32_t sym) {
    return Man->Eigenvalues(J2, sym, Hrot, StaticField::ZeroField, true, TPrintLevel::plNone,
                            nullptr, true, 0, true);
  }
  // The energies of doubled J, per symmetry in ascending order.
  std::vector<std::vector<double>> Energies(int32_t J2) {
    std::vector<std::vector<double>> r;
    for (int32_t s = 0; s <= Mol->LastSym(); ++s) {
      TEigenvalues* e = Block(J2, s);
      std::vector<double> v;
      for (int32_t i = 1; i <= e->NBasis; ++i)
        v.push_back(e->GetEnergy(i));
      std::sort(v.begin(), v.end());
      r.push_back(v);
    }
    return r;
  }
  // (N, Ka, Kc, J) doubled of every level of doubled J.
  std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, double> Labelled(int32_t J2) {
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, double> r;
    for (int32_t s = 0; s <= Mol->LastSym(); ++s) {
      TEigenvalues* e = Block(J2, s);
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        auto* b = static_cast<TAsymmetricTopBasisState*>(e->GetDominantBasisState(i));
        r[{b->N, b->Ka, b->Kc, b->J}] = e->GetEnergy(i);
      }
    }
    return r;
  }

  std::unique_ptr<TMixture> Mix;
  TAsymmetricMolecule* Mol;
  TAsymmetricManifold* Man;
  TAsymmetricTop* State;
};

// Every level of b shifted by Shift(J) from a's, block by block.
template <class F>
void ExpectShifted(TPertModel& a, TPertModel& b, int32_t J2max, int32_t step, F Shift,
                   double tol = 1e-10) {
  for (int32_t J2 = step == 2 ? 0 : 1; J2 <= J2max; J2 += 2) {
    const auto ea = a.Energies(J2), eb = b.Energies(J2);
    ASSERT_EQ(ea.size(), eb.size());
    for (size_t s = 0; s < ea.size(); ++s) {
      ASSERT_EQ(ea[s].size(), eb[s].size()) << "J2 " << J2 << " sym " << s;
      for (size_t i = 0; i < ea[s].size(); ++i)
        EXPECT_NEAR(eb[s][i], ea[s][i] + Shift(J2), tol * std::max(1.0, std::fabs(ea[s][i])))
            << "J2 " << J2 << " sym " << s << " level " << i;
    }
  }
}

} // namespace

// The lookups of the tables and the elements of single operators.
TEST(AsymTopPertTest, RecordsAndElements) {
  struct TCase {
    TPertEquiv PE;
    bool SReduction;
    std::string Name;
    double Scale;
    bool SAfter, Ambiguous;
  };
  const TCase cases[] = {
      {{.Name = "", .JPower = 4, .Scale4 = -4}, false, "DJ", 1, false, false},
      {{.Name = "", .JPower = 4, .Scale4 = 4}, false, "DJ", -1, false, false},
      {{.Name = "", .pPower = 4, .Scale4 = 4}, false, "deltaK", 1, true, false},
      {{.Name = "", .bPower = 2, .Scale4 = 4}, false, "B", 1, false, false},
      {{.Name = "", .aPower = 1, .Scale4 = 2, .SbPower = 1}, false, "eabbar", 1, false, true},
      // An S-table name found in the A table leaves the S reduction.
      {{.Name = "", .JPower = 2, .pPower = 2, .KPower = 2, .Scale4 = 2},
       true,
       "phiJK",
       1,
       false,
       false},
      {{.Name = "", .JPower = 2, .pPower = 2, .Scale4 = 4}, true, "deltaJ", 1, true, false},
      {{.Name = "", .JPower = 3}, false, "", 0, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bool sRed = c.SReduction, ambiguous = false;
    double scale = 0;
    EXPECT_EQ(OAsymT::FindParamEquiv(c.PE, sRed, ambiguous, scale), c.Name);
    if (c.Name.empty()) continue;
    EXPECT_EQ(scale, c.Scale);
    EXPECT_EQ(sRed, c.SAfter);
    EXPECT_EQ(ambiguous, c.Ambiguous);
  }

  TPertModel m;
  m.Rep(TRepresentation::IIIr);
  P* p = m.Pert(0.25);
  ASSERT_EQ(m.Fixup(), nullptr);
  TPertEquiv pe[3];
  ASSERT_TRUE(OAsymT::FindPertEquiv("djk", false, TRepresentation::IIIr, pe[0], pe[1], pe[2]));
  p->SetFromPertEquiv(pe[0]);
  EXPECT_EQ(p->GetSetting(P::sJPower), 2);
  EXPECT_EQ(p->GetSetting(P::scPower), 2);
  EXPECT_EQ(p->GetSetting(P::saPower) + p->GetSetting(P::sbPower), 0);
  EXPECT_TRUE(pe[1].Name.empty());

  m.Rep(TRepresentation::Ir);
  p->SetFromPertEquiv(OAsymT::EmptyPertEquiv);
  p->SetSetting(P::sJPower, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  // Value N(N+1) between equal functions, nothing between different K.
  EXPECT_EQ(p->MatrixElement(4, 0, 4, 2, 4, 2).Re, 0.25 * 6);
  EXPECT_EQ(p->MatrixElement(4, 0, 4, -2, 4, -2).Im, 0);
  EXPECT_EQ(p->MatrixElement(4, 0, 4, 2, 4, -2).Re, 0);
  EXPECT_EQ(p->MatrixElement(4, 0, 4, 0, 4, 4).Re, 0);
  EXPECT_EQ(p->PairName(), "J^2");
  p->SetSetting(P::saPower, 1);
  EXPECT_EQ(p->PairName(), "J^2a");
  p->SetSetting(P::saPower, 0);

  // KSelect K = 2: only between |K| = 2.
  p->SetSetting(P::sKSelect, 4);
  EXPECT_EQ(p->MatrixElement(4, 0, 4, 4, 4, 4).Re, 0.25 * 6);
  EXPECT_EQ(p->MatrixElement(4, 0, 4, -4, 4, -4).Re, 0.25 * 6);
  EXPECT_EQ(p->MatrixElement(4, 0, 4, 2, 4, 2).Re, 0);
  EXPECT_EQ(p->MatrixElement(4, 0, 4, 0, 4, 0).Re, 0);
  EXPECT_NE(p->PairName().find("(K="), std::string::npos);
  p->SetSettingFromStr(P::sKSelect, "all");
  EXPECT_EQ(p->KSelect(), P::AllK);
  EXPECT_EQ(p->SettingToStr(P::sKSelect), "all");

  // The y axis of Ir is c: Jy = (J+ - J-)/2i, purely imaginary, of size
  // sqrt(J(J+1) - K(K+1))/2 between K and K + 1.
  p->SetSetting(P::sJPower, 0);
  p->SetSetting(P::scPower, 1);
  const Complex y = p->MatrixElement(4, 0, 4, 2, 4, 0);
  EXPECT_EQ(y.Re, 0);
  EXPECT_NEAR(std::fabs(y.Im), 0.25 * std::sqrt(6.0 - 0) / 2, 1e-15);
  // Jx (b in Ir) is real.
  p->SetSetting(P::scPower, 0);
  p->SetSetting(P::sbPower, 1);
  const Complex x = p->MatrixElement(4, 0, 4, 2, 4, 0);
  EXPECT_EQ(x.Im, 0);
  EXPECT_NEAR(std::fabs(x.Re), 0.25 * std::sqrt(6.0) / 2, 1e-15);

  p->SetSetting(P::spPower, 2);
  EXPECT_EQ(Message([&] { p->MatrixElement(4, 0, 4, 0, 4, 2); }),
            "AsymmetricTopPerturbation: pPower can't be used with xPower or yPower in " +
                p->UniqueName(false));
}

// Every row's own operator finds the row's name, or the first earlier row
// of the same operator.
TEST(AsymTopPertTest, TablesFindTheirOwnRows) {
  auto same = [](const TPertEquiv& a, const TPertEquiv& b) {
    auto f = [](const TPertEquiv& e) {
      return std::make_tuple(e.JPower, e.aPower, e.bPower, e.cPower, e.pPower, e.KPower, e.SaPower,
                             e.SbPower, e.ScPower, e.SpPower, e.SzPower, e.SPower, e.NSPower);
    };
    return f(a) == f(b);
  };
  for (bool sTable : {false, true}) {
    const auto t = sTable ? OAsymT::SReductionEquivs : OAsymT::AReductionEquivs;
    for (size_t i = 0; i < t.size(); ++i) {
      size_t first = i;
      for (size_t j = 0; j < i; ++j)
        if (same(t[j], t[i])) {
          first = j;
          break;
        }
      bool sRed = sTable, ambiguous = false;
      double scale = 0;
      EXPECT_EQ(OAsymT::FindParamEquiv(t[i], sRed, ambiguous, scale), t[first].Name) << i;
      EXPECT_EQ(scale, double(t[i].Scale4) / t[first].Scale4) << i;
      EXPECT_EQ(sRed, sTable) << i;
    }
  }
  EXPECT_EQ(OAsymT::AReductionEquivs.size(), 46u);
  EXPECT_EQ(OAsymT::SReductionEquivs.size(), 8u);
}

// Operators added inside one state or between two, against the levels
// they must give.
TEST(AsymTopPertTest, PerturbationsThroughTheEngine) {
  const double v = 0.0123;
  // J(J+1): every level moves by v J(J+1).
  {
    TPertModel plain, m;
    m.Pert(v)->SetSetting(P::sJPower, 2);
    ASSERT_EQ(plain.Fixup(), nullptr);
    ASSERT_EQ(m.Fixup(), nullptr);
    ExpectShifted(plain, m, 16, 2, [&](int32_t J2) { return v * J2 * (J2 + 2) / 4; });
  }
  // Ja^2, Jb^2, Jc^2 add to A, B, C in every representation.
  for (TRepresentation rep : AllReps)
    for (int32_t axis = 0; axis < 3; ++axis) {
      SCOPED_TRACE(std::to_string(int(rep)) + " axis " + std::to_string(axis));
      double abc[3] = {3, 1.5, 1};
      TPertModel m;
      m.Rep(rep);
      m.Pert(0.2)->SetSetting(P::saPower + axis, 2);
      abc[axis] += 0.2;
      TPertModel rotor;
      rotor.Rep(rep);
      rotor.State->SetParameter(TAsymmetricTop::pA, abc[0]);
      rotor.State->SetParameter(TAsymmetricTop::pB, abc[1]);
      rotor.State->SetParameter(TAsymmetricTop::pC, abc[2]);
      ASSERT_EQ(m.Fixup(), nullptr);
      ASSERT_EQ(rotor.Fixup(), nullptr);
      ExpectShifted(rotor, m, 12, 2, [](int32_t) { return 0.0; });
    }
  // Two states of equal rotation joined by a constant.
  {
    const double E1 = 10, E2 = 10.5, V = 0.3;
    TPertModel two;
    two.State->SetParameter(TState::pOrigin, E1);
    TAsymmetricTop* y = two.AddState("Y");
    y->SetParameter(TState::pOrigin, E2);
    two.Pert(two.State, y, V);
    TPertModel rotor;
    ASSERT_EQ(two.Fixup(), nullptr);
    ASSERT_EQ(rotor.Fixup(), nullptr);
    const double root = std::sqrt((E1 - E2) * (E1 - E2) / 4 + V * V);
    for (int32_t J2 = 0; J2 <= 12; J2 += 2) {
      const auto er = rotor.Energies(J2), et = two.Energies(J2);
      for (size_t s = 0; s < er.size(); ++s) {
        std::vector<double> want;
        for (double e : er[s]) {
          want.push_back((E1 + E2) / 2 + e - root);
          want.push_back((E1 + E2) / 2 + e + root);
        }
        std::sort(want.begin(), want.end());
        ASSERT_EQ(et[s].size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
          EXPECT_NEAR(et[s][i], want[i], 1e-12 * want[i]) << J2 << " " << s << " " << i;
      }
    }
  }
  // Inside a doublet: S(S+1) moves every level by 3/4 v, N.S moves F1 by
  // N v/2 and F2 by -(N+1) v/2.
  {
    TPertModel plain, m;
    plain.State->SetSetting(TState::sS, 1);
    m.State->SetSetting(TState::sS, 1);
    m.Pert(v)->SetSetting(P::sSPower, 2);
    ASSERT_EQ(plain.Fixup(), nullptr);
    ASSERT_EQ(m.Fixup(), nullptr);
    ExpectShifted(plain, m, 15, 1, [&](int32_t) { return 0.75 * v; });
  }
  {
    TPertModel plain, m;
    plain.State->SetSetting(TState::sS, 1);
    m.State->SetSetting(TState::sS, 1);
    m.Pert(v)->SetSetting(P::sNSPower, 1);
    ASSERT_EQ(plain.Fixup(), nullptr);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t J2 = 1; J2 <= 15; J2 += 2) {
      const auto a = plain.Labelled(J2), b = m.Labelled(J2);
      ASSERT_EQ(a.size(), b.size());
      for (const auto& [k, e] : a) {
        const int32_t N2 = std::get<0>(k);
        const double n = N2 / 2.0;
        const double shift = N2 < J2 ? 0.5 * n * v : -0.5 * (n + 1) * v;
        ASSERT_EQ(b.count(k), 1u);
        EXPECT_NEAR(b.at(k), e + shift, 1e-12 * std::max(1.0, e)) << J2 << " N2 " << N2;
      }
    }
  }
}

namespace {

// A doublet with every parameter of the reduction's table set.
void AllParameters(TPertModel& m, bool sReduction, bool offDiagonal = true) {
  TAsymmetricTop* s = m.State;
  s->SetSetting(TState::sS, 1);
  m.Mol->SetFlag(TAsymmetricMolecule::sSReduction, sReduction);
  const std::pair<int32_t, double> values[] = {
      {TAsymmetricTop::pDK, 2e-4},     {TAsymmetricTop::pDJK, 3e-5},
      {TAsymmetricTop::pDJ, 1e-5},     {TAsymmetricTop::pdeltaK, 4e-5},
      {TAsymmetricTop::pdeltaJ, 2e-6}, {TAsymmetricTop::pHK, 1e-7},
      {TAsymmetricTop::pHKJ, 2e-8},    {TAsymmetricTop::pHJK, 3e-9},
      {TAsymmetricTop::pHJ, 1e-9},     {TAsymmetricTop::pphiK, 2e-8},
      {TAsymmetricTop::pphiJK, 1e-9},  {TAsymmetricTop::pphiJ, 5e-10},
      {TAsymmetricTop::pLK, 1e-10},    {TAsymmetricTop::pLKKJ, 2e-11},
      {TAsymmetricTop::pLJK, 3e-12},   {TAsymmetricTop::pLJJK, 1e-12},
      {TAsymmetricTop::pLJ, 2e-13},    {TAsymmetricTop::pllK, 3e-11},
      {TAsymmetricTop::pllKJ, 1e-12},  {TAsymmetricTop::pllJK, 2e-13},
      {TAsymmetricTop::pllJ, 1e-13},   {TAsymmetricTop::peaa, 0.03},
      {TAsymmetricTop::pebb, 0.02},    {TAsymmetricTop::pecc, 0.01},
      {TAsymmetricTop::peabbar, 4e-3}, {TAsymmetricTop::peacbar, 3e-3},
      {TAsymmetricTop::pebcbar, 2e-3}, {TAsymmetricTop::pDsN, 1e-5},
      {TAsymmetricTop::pDsNK, 2e-5},   {TAsymmetricTop::pDsKN, 3e-5},
      {TAsymmetricTop::pDsK, 4e-5},    {TAsymmetricTop::pds1, 5e-6},
      {TAsymmetricTop::pds2, 6e-6},    {TAsymmetricTop::palpha, 0.02},
      {TAsymmetricTop::pbeta, 0.01}};
  for (const auto& [i, x] : values)
    if (offDiagonal || i < TAsymmetricTop::peabbar || i > TAsymmetricTop::pebcbar)
      s->SetParameter(i, x);
}

void ExpectConversionKeepsLevels(TPertModel& m, TPertModel& reference) {
  ASSERT_EQ(reference.Fixup(), nullptr);
  ASSERT_EQ(m.Fixup(), nullptr);
  // One fixup links the new perturbations to the state.
  m.State->ConvertToPerturbations(false);
  ASSERT_EQ(m.Fixup(), nullptr);
  for (int32_t i = TAsymmetricTop::pA; i <= TAsymmetricTop::pbeta; ++i)
    EXPECT_EQ(m.State->GetParameter(i), 0) << m.State->GetParameterNames(i);
  ExpectShifted(reference, m, 17, 1, [](int32_t) { return 0.0; });
}

int32_t IndexIn(TMNode* owner, TMNode* child) {
  for (int32_t i = 0; i < owner->Count(); ++i)
    if (owner->GetItem(i) == child) return i;
  return -1;
}

int32_t CountPerturbations(TAsymmetricManifold* man) {
  int32_t n = 0;
  for (int32_t i = 0; i < man->Count(); ++i)
    n += dynamic_cast<P*>(man->GetItem(i)) ? 1 : 0;
  return n;
}

} // namespace

TEST(AsymTopPertTest, ConversionKeepsEveryLevel) {
  // The off-diagonal spin-rotation constants break C2v: they join in C1.
  for (PG g : {PG::C2v, PG::C1})
    for (TRepresentation rep : {TRepresentation::Ir, TRepresentation::IIIr}) {
      SCOPED_TRACE(std::to_string(int(g)) + " " + std::to_string(int(rep)));
      TPertModel m, reference;
      for (TPertModel* x : {&m, &reference}) {
        x->Rep(rep);
        x->Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, g);
        AllParameters(*x, false, g == PG::C1);
      }
      ExpectConversionKeepsLevels(m, reference);
    }
  {
    SCOPED_TRACE("S reduction");
    TPertModel m, reference;
    for (TPertModel* x : {&m, &reference})
      AllParameters(*x, true, false);
    ExpectConversionKeepsLevels(m, reference);
  }
  {
    // The alternative rotational constants about the z axis of Ir.
    SCOPED_TRACE("BBar");
    TPertModel m, reference;
    for (TPertModel* x : {&m, &reference}) {
      x->State->SetParameter(TAsymmetricTop::pB, 0);
      x->State->SetParameter(TAsymmetricTop::pC, 0);
      x->State->SetParameter(TAsymmetricTop::pBBar, 1.25);
      x->State->SetParameter(TAsymmetricTop::pBDelta, 0.5);
      AllParameters(*x, false, false);
    }
    ExpectConversionKeepsLevels(m, reference);
  }
}

// BBar gives two terms and alpha three, the followers tied to the first.
TEST(AsymTopPertTest, ConvertParameterTerms) {
  TPertModel m;
  m.State->SetSetting(TState::sS, 2);
  m.State->SetParameter(TAsymmetricTop::pBBar, 1.25);
  m.State->SetParameter(TAsymmetricTop::palpha, 0.02);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(m.State->ConvertParameter(TAsymmetricTop::pwKa, true), nullptr);
  EXPECT_EQ(CountPerturbations(m.Man), 0);
  TPerturbation* b = m.State->ConvertParameter(TAsymmetricTop::pBBar, false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(m.State->GetParameter(TAsymmetricTop::pBBar), 1.25);
  ASSERT_EQ(CountPerturbations(m.Man), 2);
  auto* b2 = dynamic_cast<P*>(m.Man->GetItem(IndexIn(m.Man, b) + 1));
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b2->ScalePrev(), 1);
  EXPECT_EQ(b->Bra(), m.State);
  EXPECT_EQ(b->Ket(), m.State);
  EXPECT_EQ(b->GetComment(), "BBar");
  b->SetParameter(TPerturbation::pValue, 2);
  EXPECT_EQ(b2->GetParameter(TPerturbation::pValue), 2);

  TPerturbation* a = m.State->ConvertParameter(TAsymmetricTop::palpha, true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(m.State->GetParameter(TAsymmetricTop::palpha), 0);
  ASSERT_EQ(CountPerturbations(m.Man), 5);
  const int32_t i = IndexIn(m.Man, a);
  auto* a2 = dynamic_cast<P*>(m.Man->GetItem(i + 1));
  auto* a3 = dynamic_cast<P*>(m.Man->GetItem(i + 2));
  ASSERT_NE(a2, nullptr);
  ASSERT_NE(a3, nullptr);
  // Ir: x = b, y = c, z = a.
  EXPECT_EQ(a->GetSetting(P::sSbPower), 2);
  EXPECT_EQ(a2->GetSetting(P::sScPower), 2);
  EXPECT_EQ(a3->GetSetting(P::sSaPower), 2);
  EXPECT_EQ(a->GetParameter(TPerturbation::pValue), -0.02);
  EXPECT_EQ(a3->GetParameter(TPerturbation::pValue), 0.04);
  EXPECT_EQ(a2->ScalePrev(), 1);
  EXPECT_EQ(a3->ScalePrev(), -2);
  EXPECT_EQ(a->GetComment(), "-alpha");
  EXPECT_EQ(a3->GetComment(), "2*alpha");
}

// Files older than 7.1.138 had the other sign for some imaginary operators.
TEST(AsymTopPertTest, OldFileSignRule) {
  struct TCase {
    int32_t sy, jy;
    bool negated;
  };
  // f = -1 for sy > 0, flipped for sy = 3 mod 4 and jy = 3 mod 4, times
  // (-1)^((jy+1)/2) for odd jy, (-1)^(jy/2) for even jy.
  const TCase cases[] = {{0, 0, false}, {1, 0, true}, {2, 0, true},  {3, 0, false},
                         {0, 1, true},  {0, 2, true}, {0, 3, true},  {1, 1, false},
                         {1, 2, false}, {3, 3, true}, {0, 4, false}, {2, 1, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.sy) + " " + std::to_string(c.jy));
    TPertModel m;
    P* p = m.Pert(0.5);
    // Ir: y is c.
    p->SetSetting(P::sScPower, c.sy);
    p->SetSetting(P::scPower, c.jy);
    ASSERT_EQ(m.Fixup(), nullptr);
    std::string text = ProjectText(m.Mix.get());
    const size_t at = text.find("Version=\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 9, text.find('"', at + 9) - at - 9, "ORVANTE 7.1.137");
    LogCapture log;
    auto back = ProjectFromText(text);
    auto* man = dynamic_cast<TAsymmetricManifold*>(back->GetSpecies(0)->GetItem(0)->GetItem(0));
    ASSERT_NE(man, nullptr);
    P* q = nullptr;
    for (int32_t i = 0; i < man->Count() && !q; ++i)
      q = dynamic_cast<P*>(man->GetItem(i));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->GetParameter(TPerturbation::pValue), c.negated ? -0.5 : 0.5);
    const std::string line = "Sign of " + q->UniqueName(false) +
                             " perturbation changed to account for change in handling of "
                             "imaginary operators";
    EXPECT_EQ(log.Count(line), c.negated ? 1 : 0);
    // Current files keep the sign.
    auto current = ProjectFromText(ProjectText(m.Mix.get()));
    auto* man2 = current->GetSpecies(0)->GetItem(0)->GetItem(0);
    for (int32_t i = 0; i < man2->Count(); ++i)
      if (auto* r = dynamic_cast<P*>(man2->GetItem(i))) {
        EXPECT_EQ(r->GetParameter(TPerturbation::pValue), 0.5);
      }
  }
}

namespace {

// Compares the numeric elements with the symbolic lists between the signed
// components of every pair of functions of each block up to doubled J
// J2max; returns the number of non-zero elements compared.
template <class F> int32_t CompareSigned(TPertModel& m, int32_t J2max, F Check) {
  // The blocks are made before the check is switched on: the engine's
  // assembly hands the signs of the components separately.
  std::vector<TEigenvalues*> blocks;
  for (int32_t J2 = m.State->GetSetting(TState::sS) % 2; J2 <= J2max; J2 += 2)
    for (int32_t s = 0; s <= m.Mol->LastSym(); ++s)
      blocks.push_back(m.Block(J2, s));
  MatrixElements::ExprChecking.store(true);
  int32_t compared = 0;
  for (TEigenvalues* e : blocks) {
    {
      for (int32_t i = 0; i < e->NComponents(); ++i)
        for (int32_t j = 0; j < e->NComponents(); ++j)
          for (int32_t sa : {1, -1})
            for (int32_t sb : {1, -1}) {
              TAsymmetricTopBasisState a(nullptr, 0, 0, 0), b(nullptr, 0, 0, 0);
              a.CopyFrom(e->Component(i), sa);
              b.CopyFrom(e->Component(j), sb);
              // The engine's closed forms of the spin operators divide by
              // N: they are left out at N = 0.
              if (a.S != 0 && (a.N == 0 || b.N == 0)) continue;
              compared += Check(&a, &b);
            }
    }
  }
  MatrixElements::ExprChecking.store(false);
  return compared;
}

} // namespace

// The state's symbolic Hamiltonian, from the tables, equals the numeric one
// for every parameter of both reductions, singlet and doublet.
TEST(AsymTopPertTest, SymbolicStateElementsMatchNumeric) {
  Global::NExprFailures = 0;
  int32_t compared = 0;
  for (bool sReduction : {false, true})
    for (int32_t S : {0, 1}) {
      // The A-reduced singlet's terms are all in the doublet's.
      if (!sReduction && S == 0) continue;
      const TRepresentation rep = sReduction ? TRepresentation::IIIl : TRepresentation::Ir;
      TPertModel m;
      m.Rep(rep);
      m.Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, PG::C1);
      m.Mix->SetFlag(TMixture::sAllowComplex, true);
      // Real elements only: the engine checks an element against its real
      // or its imaginary form, never a sum of both.
      AllParameters(m, sReduction, false);
      m.State->SetSetting(TState::sS, S);
      m.State->SetParameter(TState::pOrigin, 0.5);
      ASSERT_EQ(m.Fixup(), nullptr);
      m.State->CheckMatrixElementsAvailable(false);
      ASSERT_FALSE(m.State->RotationalElements.empty());
      compared += CompareSigned(m, 5, [&](TBasisState* a, TBasisState* b) {
        const Complex v =
            m.State->RotationalMatrixElement(a, b, 1, 1, nullptr, int32_t(TMatElemType::meHrot));
        m.State->CheckedMatrixElement(a, b, 1, 1, m.State->RotationalElements, v, nullptr, false);
        return v.Re != 0 || v.Im != 0;
      });
    }
  EXPECT_GT(compared, 500);
  EXPECT_EQ(Global::NExprFailures.load(), 0);

  // A parameter without a row has the inherited element.
  TPertModel m;
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(Message([&] { m.State->SymbolicRotationalMatrixElement(TAsymmetricTop::pwKa, -1); }),
            "Symbolic matrix elements not implemented for X.");
  // BBar is the merged list of its two rows, Jb^2 + Jc^2.
  TMatrixElements bbar = m.State->SymbolicRotationalMatrixElement(TAsymmetricTop::pBBar, -1);
  TMatrixElements b = m.State->SymbolicRotationalMatrixElement(TAsymmetricTop::pB, -1);
  EXPECT_EQ(bbar.size(), b.size());
}

// Every supported power combination of a perturbation: symbolic equals
// numeric, with complex numbers allowed or not.
TEST(AsymTopPertTest, SymbolicPerturbationElementsMatchNumeric) {
  using Settings = std::vector<std::pair<int32_t, int32_t>>;
  const Settings combos[] = {
      {},
      {{P::sJPower, 2}},
      {{P::sJPower, 4}},
      {{P::saPower, 1}},
      {{P::sbPower, 1}},
      {{P::scPower, 1}},
      {{P::saPower, 2}},
      {{P::sbPower, 2}},
      {{P::scPower, 3}},
      {{P::sbPower, 1}, {P::scPower, 1}},
      {{P::sbPower, 2}, {P::scPower, 1}},
      {{P::saPower, 1}, {P::scPower, 1}, {P::sJPower, 2}},
      {{P::spPower, 2}},
      {{P::spPower, -2}},
      {{P::spPower, 2}, {P::saPower, 2}},
      {{P::spPower, 4}, {P::sJPower, 2}},
      {{P::sSaPower, 1}},
      {{P::sSbPower, 1}},
      {{P::sScPower, 1}},
      {{P::sSaPower, 2}},
      {{P::sSbPower, 2}},
      {{P::sScPower, 2}},
      {{P::saPower, 1}, {P::sSaPower, 1}},
      {{P::sbPower, 1}, {P::sSbPower, 1}},
      {{P::scPower, 1}, {P::sScPower, 1}},
      {{P::saPower, 1}, {P::sSbPower, 1}},
      {{P::scPower, 1}, {P::sSaPower, 1}},
      {{P::sJPower, 2}, {P::saPower, 1}, {P::sSaPower, 1}},
      {{P::sSbPower, 1}, {P::sNSPower, 1}},
      {{P::sSpPower, 1}},
      {{P::sSpPower, 2}},
      {{P::spPower, 1}, {P::sSpPower, 1}},
      {{P::spPower, 3}, {P::sSpPower, 1}},
      {{P::sSPower, 2}},
      {{P::sNSPower, 1}},
      {{P::sNSPower, 2}, {P::sSPower, 2}},
      {{P::sJPower, 2}, {P::sNSPower, 1}},
      {{P::spPower, 2}, {P::sNSPower, 1}},
      {{P::saPower, 1}, {P::sSaPower, 1}, {P::sNSPower, 1}},
  };
  Global::NExprFailures = 0;
  int32_t compared = 0;
  for (bool complex : {false, true})
    for (size_t c = 0; c < std::size(combos); ++c) {
      SCOPED_TRACE(std::to_string(c) + (complex ? " complex" : ""));
      // Complex numbers matter only to odd powers on the y axis (c in Ir).
      int32_t y = 0;
      for (const auto& [i, v] : combos[c])
        if (i == P::scPower || i == P::sScPower) y += v;
      if (!complex && y % 2 == 0) continue;
      TPertModel m;
      m.Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, PG::C1);
      m.Mol->SetSetting(TMolecule::sJmax, 10);
      m.Mix->SetFlag(TMixture::sAllowComplex, complex);
      m.State->SetSetting(TState::sS, 1);
      P* p = m.Pert(0.37);
      for (const auto& [i, v] : combos[c])
        p->SetSetting(i, v);
      ASSERT_EQ(m.Fixup(), nullptr);
      ASSERT_TRUE(p->CheckMatrixElementsAvailable());
      ASSERT_FALSE(p->ElementsAbsent);
      compared += CompareSigned(m, 5, [&](TBasisState* a, TBasisState* b) {
        const Complex v = m.State->RotationalPerturbationMatrixElement(a, b, 1, 1, p, 0);
        m.State->CheckedMatrixElement(a, b, 1, 1, p->SecondaryElements(), v, p, false);
        return v.Re != 0 || v.Im != 0;
      });
    }
  EXPECT_GT(compared, 5000);
  EXPECT_EQ(Global::NExprFailures.load(), 0);

  // Restricted perturbations have no symbolic set.
  TPertModel m;
  P* p = m.Pert(1);
  p->SetSetting(P::sKSelect, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(Message([&] { p->SymbolicMatrixElements(true); }),
            std::string(Mixture::NotYet().what()));
}

// The state's lists derived on eight workers equal the serial ones.
TEST(AsymTopPertTest, SymbolicListsOnWorkers) {
  auto model = [](TPertModel& m) {
    m.State->SetSetting(TState::sS, 1);
    m.Mol->SetFlag(TAsymmetricMolecule::sSReduction, true);
    for (int32_t i : {TAsymmetricTop::pDJK, TAsymmetricTop::pdeltaK, TAsymmetricTop::peaa,
                      TAsymmetricTop::pDsNK, TAsymmetricTop::palpha})
      m.State->SetParameter(i, 1e-3 * i);
    ASSERT_EQ(m.Fixup(), nullptr);
  };
  auto texts = [](TPertModel& m) {
    m.State->CheckMatrixElementsAvailable(false);
    std::vector<std::string> r;
    for (const TMatrixElement& e : m.State->RotationalElements)
      r.push_back(m.State->MatrixElementType(e, "H", false) + " = " + e.Expr->Text(true));
    return r;
  };
  TPertModel serial;
  model(serial);
  const std::vector<std::string> want = texts(serial);
  ASSERT_GT(want.size(), 10u);
  struct TPool {
    TPool() { Worker::StartWorkers(8, &TOrvanteWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  TPertModel par;
  model(par);
  EXPECT_EQ(texts(par), want);
}

// Expression checking through the engine's own block assembly: the signed
// components of the Wang functions reach the symbolic elements with their
// signs, so a rotor with distortion, spin and a perturbation logs nothing.
TEST(AsymTopPertTest, ExpressionCheckingThroughTheBlocks) {
  for (int32_t S : {0, 1}) {
    TPertModel m;
    m.State->SetSetting(TState::sS, S);
    m.State->SetParameter(TAsymmetricTop::pDJ, 1e-4);
    m.State->SetParameter(TAsymmetricTop::pDK, 3e-3);
    m.Pert(0.01)->SetSetting(TAsymmetricTopPerturbation::sJPower, 2);
    ASSERT_EQ(m.Fixup(), nullptr);
    Global::NExprFailures = 0;
    MatrixElements::ExprChecking.store(true);
    m.Mix->MatrixElementsChecked = false;
    m.Mix->CheckMatrixElementsAvailable();
    LogCapture log;
    for (int32_t J2 = S + (S ? 2 : 0); J2 <= 10; J2 += 2)
      for (int32_t s = 0; s <= m.Mol->LastSym(); ++s)
        m.Block(J2, s);
    MatrixElements::ExprChecking.store(false);
    EXPECT_EQ(Global::NExprFailures.load(), 0) << log.Text().substr(0, 3000);
  }
}
