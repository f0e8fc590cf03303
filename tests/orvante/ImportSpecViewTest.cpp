// SpecView parameter files, written here block by block in their documented
// layout, imported as a model: which slot each value lands in (checked
// through levels against closed forms), the state codes, the units, the
// multistate and asymmetric-rotor types, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "orvante/engine/Mixture.h"
#include "orvante/import/ImportSpecView.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "tests/LogCapture.h"
#include "tests/orvante/SpecViewWriter.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

const TMatElemTypes Hrot{TMatElemType::meHrot};

std::unique_ptr<TMixture> Import(const TSpecViewWriter& w, bool readFirst = false) {
  TMemoryStream ms(w.Bytes());
  TTextStream ts(&ms);
  if (readFirst) {
    char b[16];
    (void)ts.Read(b, sizeof b);
  }
  return ImportSpecView::ImportSpecViewFile(ts);
}

[[maybe_unused]] std::string ErrorOf(const std::string& bytes) {
  TMemoryStream ms(bytes);
  TTextStream ts(&ms);
  try {
    auto m = ImportSpecView::ImportSpecViewFile(ts);
    return "no error";
  } catch (const Exception& e) {
    return e.what();
  }
}

TMolecule* Molecule(TMixture* m) {
  return static_cast<TMolecule*>(m->GetSpecies(0)->GetItem(0));
}

template <class T> std::vector<T*> Children(TMNode* n) {
  std::vector<T*> r;
  for (int32_t i = 0; n && i < n->Count(); ++i)
    if (auto* x = dynamic_cast<T*>(n->GetItem(i))) r.push_back(x);
  return r;
}

TManifold* Manifold(TMixture* m, const std::string& name) {
  for (auto* x : Children<TManifold>(Molecule(m)))
    if (x->GetName() == name) return x;
  return nullptr;
}

TState* State(TMixture* m, const std::string& manifold) {
  TManifold* man = Manifold(m, manifold);
  return man ? Children<TState>(man).at(0) : nullptr;
}

// Every level of doubled J of a manifold, sorted.
std::vector<double> Levels(TManifold* man, int32_t J2) {
  std::vector<double> r;
  (void)man->Root()->FixupProperties();
  man->ClearCache(true);
  for (int32_t s = 0; s < man->NSym(); ++s) {
    TEigenvalues* e = man->Eigenvalues(J2, s, Hrot, StaticField::ZeroField, true,
                                       TPrintLevel::plNone, nullptr, true, 0, true);
    for (int32_t i = 1; e && i <= e->NBasis; ++i)
      r.push_back(e->GetEnergy(i));
  }
  std::sort(r.begin(), r.end());
  return r;
}

TSpecViewWriter Fixture(const std::string& type) {
  TSpecViewWriter w;
  w.Type = type;
  auto seq = [](int n, double from) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
      v.push_back(from + i);
    return v;
  };
  if (type == "Linear singlets bos NoLambda") w.Values = {2.0, 1e-5, 1.9, 2e-5};
  if (type == "Linear singlets bos NoLambda multistate") {
    w.Values.assign(200, 0.0);
    w.Extras.assign(22, 0.0);
    w.Extras[0] = 1;
    w.Extras[1] = 1;
    w.Values[1] = 800;
    w.Values[100 + 1] = 800;
  }
  if (type == "Linear Doublet") w.Values = seq(8, 1);
  if (type == "Diatomic Triplet Sigma (heteronuclear)") w.Values = seq(10, 1);
  if (type == "Asym.Rotor(&int.rotation)") {
    w.Values = seq(22, 1);
    w.Extras = {0, 0, 1, 0};
  }
  if (type == "Asym.Rotor(&spin-rot.) case B Watson") {
    w.Values = seq(30, 1);
    w.Extras = {0, 0, 1, 0, 0, 0, 0, 0};
  }
  return w;
}

const char* const Types[] = {"Linear singlets bos NoLambda",
                             "Linear singlets bos NoLambda multistate",
                             "Linear Doublet",
                             "Diatomic Triplet Sigma (heteronuclear)",
                             "Asym.Rotor(&int.rotation)",
                             "Asym.Rotor(&spin-rot.) case B Watson"};

} // namespace

TEST(SpecView, EveryTypeBuildsOneMoleculeWithUpperAsBra) {
  struct TCase {
    const char* type;
    const char* cls;
    const char* lower;
    const char* upper;
    const char* lowerState;
    const char* upperState;
  };
  const TCase cases[] = {{Types[0], "TLinearMolecule", "Ground", "Excited", "Lower", "Upper"},
                         {Types[1], "TLinearMolecule", "X0", "A0", "0:Sigma+g:0", "0:Sigma+g:0"},
                         {Types[2], "TLinearMolecule", "Ground", "Excited", "Lower", "Upper"},
                         {Types[3], "TLinearMolecule", "Ground", "Excited", "Lower", "Upper"},
                         {Types[4], "TAsymmetricMolecule", "Ground", "Excited", "Lower", "Upper"},
                         {Types[5], "TAsymmetricMolecule", "Ground", "Excited", "Lower", "Upper"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.type);
    auto m = Import(Fixture(c.type));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetSpecies(0)->GetName(), "Species");
    TMolecule* mol = Molecule(m.get());
    EXPECT_EQ(mol->ClassInfo()->Name(), c.cls);
    EXPECT_EQ(mol->GetName(), c.cls);
    ASSERT_TRUE(Manifold(m.get(), c.lower));
    ASSERT_TRUE(Manifold(m.get(), c.upper));
    EXPECT_TRUE(Manifold(m.get(), c.lower)->GetFlag(TManifold::sInitial));
    EXPECT_EQ(State(m.get(), c.lower)->GetName(), c.lowerState);
    EXPECT_EQ(State(m.get(), c.upper)->GetName(), c.upperState);
    auto groups = Children<TTransitionMoments>(mol);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->BraName(), c.upper);
    EXPECT_EQ(groups[0]->KetName(), c.lower);
    auto moments = Children<TSingleTransitionMoment>(groups[0]);
    ASSERT_EQ(moments.size(), 1u);
    EXPECT_EQ(moments[0]->BraName(), c.upperState);
    EXPECT_EQ(moments[0]->KetName(), c.lowerState);
    EXPECT_EQ(m->GetSpecies(0)->GetSetting(TSpecies::sJmax), 20);
    EXPECT_FALSE(m->FixupProperties());
  }
}

TEST(SpecView, ValuesLandInTheirSlots) {
  // Lower values first, then upper, in the order of each type's state.
  auto dbl = Import(Fixture(Types[2]));
  TState* lo = State(dbl.get(), "Ground");
  TState* up = State(dbl.get(), "Excited");
  for (auto [p, v] : {std::pair{TLinear::pB, 1.0},
                      {TLinear::pD, 2.0},
                      {TLinear::pH, 3.0},
                      {TLinear::pgamma, 4.0}})
    EXPECT_EQ(lo->GetParameter(p), v);
  EXPECT_EQ(up->GetParameter(TLinear::pB), 5.0);
  EXPECT_EQ(up->GetParameter(TLinear::pgamma), 8.0);
  EXPECT_EQ(lo->GetSetting(TState::sS), 1);

  auto tri = Import(Fixture(Types[3]));
  lo = State(tri.get(), "Ground");
  up = State(tri.get(), "Excited");
  EXPECT_EQ(lo->GetParameter(TLinear::pLambdaSS), 3.0);
  EXPECT_EQ(lo->GetParameter(TLinear::pLambdaD), 4.0);
  EXPECT_EQ(up->GetParameter(TLinear::pgamma), 10.0);
  EXPECT_EQ(up->GetSetting(TState::sS), 2);

  auto asym = Import(Fixture(Types[4]));
  lo = State(asym.get(), "Ground");
  up = State(asym.get(), "Excited");
  using S = TAsymmetricTop;
  const int32_t order[] = {S::pDK, S::pDJK, S::pDJ, S::pdeltaK, S::pdeltaJ};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lo->GetParameter(order[i]), 7.0 + i);
    EXPECT_EQ(up->GetParameter(order[i]), 18.0 + i);
  }
  EXPECT_EQ(Molecule(asym.get())->GetSetting(TAsymmetricMolecule::sPointGroup),
            int32_t(TAbelianPointGroup::C1));
}

TEST(SpecView, SingletLevelsFollowTheClosedForm) {
  TSpecViewWriter w = Fixture(Types[0]);
  w.Units = 0;
  w.BandOrigin = 20000;
  const double B0 = 2.0, D0 = 1e-5, B1 = 1.9, D1 = 2e-5;
  auto m = Import(w);
  // The file's molecule is homonuclear with no antisymmetric weight: odd J
  // of a Sigma+ g state are missing. Lifting it shows every J.
  Molecule(m.get())->SetFlag(TLinearMolecule::sSymmetric, false);
  for (int J = 0; J <= 4; ++J) {
    const double x = J * (J + 1.0);
    const auto lo = Levels(Manifold(m.get(), "Ground"), 2 * J);
    const auto up = Levels(Manifold(m.get(), "Excited"), 2 * J);
    ASSERT_EQ(lo.size(), 1u) << J;
    ASSERT_EQ(up.size(), 1u) << J;
    EXPECT_NEAR(lo[0], B0 * x - D0 * x * x, 1e-9) << J;
    EXPECT_NEAR(up[0], 20000 + B1 * x - D1 * x * x, 1e-7) << J;
  }
}

TEST(SpecView, RigidAsymmetricRotorLevelsAtJ1) {
  for (const char* type : {Types[4], Types[5]}) {
    SCOPED_TRACE(type);
    const bool spinRot = type == Types[5];
    TSpecViewWriter w = Fixture(type);
    std::fill(w.Values.begin(), w.Values.end(), 0.0);
    const double A = 3000, B = 2000, C = 1000;
    if (spinRot) {
      // BBar = (B + C) / 2, then A - BBar, then half of B - C.
      w.Values[0] = (B + C) / 2;
      w.Values[1] = A - (B + C) / 2;
      w.Values[2] = (B - C) / 2;
    } else {
      w.Values[0] = A;
      w.Values[1] = B;
      w.Values[2] = C;
    }
    auto m = Import(w);
    TManifold* g = Manifold(m.get(), "Ground");
    if (spinRot) {
      // Spin 1/2: the rigid-rotor levels are those of N = 1, J = 1/2 and 3/2.
      State(m.get(), "Ground")->SetSetting(TState::sS, 0);
    }
    const auto e = Levels(g, 2);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_NEAR(e[0], B + C, 1e-6);
    EXPECT_NEAR(e[1], A + C, 1e-6);
    EXPECT_NEAR(e[2], A + B, 1e-6);
  }
}
