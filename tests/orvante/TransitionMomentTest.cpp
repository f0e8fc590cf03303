// Transition-moment operators: the element between two basis functions with
// its unit factors, the kinds' settings and flags, the fix-up rules, the
// symmetry rule of the rotor and the registration of the classes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/TranFunc.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeRegistry.h"
#include "tests/orvante/ChannelCapture.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"
#include "utils/CODATA.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

namespace {

// Parity of a rotor level of doubled J.
int32_t Sym(int32_t J2) {
  return (J2 / 2) % 2;
}

// A rotor with a lower manifold "Ground" (state X, B = 1) and an upper one
// "Upper" (state A, T0 = 100, B = 0.9), and a group between them (bra the
// upper manifold).
struct TBand {
  TBand() {
    Upper = r.AddManifold("Upper");
    A = r.AddState(Upper, "A");
    A->SetParameter(TState::pOrigin, 100);
    A->SetParameter(TRotorState::pB, 0.9);
    Group = TMNodePair::New<TRotorMoments>(r.Mol, Upper, r.Man);
  }
  template <class T> T* Add(const std::string& bra = "A", const std::string& ket = "X") {
    auto* m = TMNode::New<T>(Group);
    m->SetBraKetName(bra, ket);
    return m;
  }
  // The function of the manifold's first state in a block of a rotor
  // without nuclei.
  TBasisState* Level(TManifold* m, int32_t J2) {
    blocks.push_back(BlockWithEnergies(m, J2, Sym(J2), {0, 0}));
    for (int32_t i = 1; i <= blocks.back()->NBasis; ++i)
      if (blocks.back()->Basis.at(size_t(i))->State == m->States.at(0))
        return blocks.back()->Basis.at(size_t(i));
    ADD_FAILURE() << "no function of " << m->States.at(0)->GetName();
    return blocks.back()->Basis.at(1);
  }
  TRotorModel r;
  TManifold* Upper;
  TRotorState* A;
  TRotorMoments* Group;
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
};

// An intensity perturbation of a moment whose two states are looked up in
// one manifold of the band.
class TTestIntensityPerturbation : public TRotorPerturbation {
  ORV_CLASS(TTestIntensityPerturbation, TRotorPerturbation)
public:
  using TRotorPerturbation::TRotorPerturbation;
  TMNode* BraOwner() const override { return Where ? Where : Owner(); }
  TManifold* Where = nullptr;
};

} // namespace
ORV_CLASS_INFO(TTestIntensityPerturbation, "")

// The rotor's element is mu sqrt((2J'+1)(2J"+1)) (J' 1 J"; 0 0 0). With the
// 3j symbols written out, (J+1 1 J; 0 0 0) = (-1)^(J+1) sqrt((J+1)/((2J+1)(2J+3)))
// and (J-1 1 J; 0 0 0) = (-1)^J sqrt(J/((2J-1)(2J+1))), so R(J) has the element
// (-1)^(J+1) mu sqrt(J+1) and P(J) (-1)^J mu sqrt(J): the Hoenl-London factors
// J+1 and J of the squares, and no Q branch.
TEST(TransitionMomentTest, RotorElementsAreHoenlLondonFactors) {
  TBand b;
  const double mu = 1.7;
  auto* m = b.Add<TRotorDipoleMoment>();
  m->SetParameter(TSingleTransitionMoment::pStrength, mu);
  ASSERT_EQ(b.r.Fixup(), nullptr);
  EXPECT_EQ(m->BraState(), b.A);
  EXPECT_EQ(m->KetState(), b.r.State);
  EXPECT_EQ(m->Group(), b.Group);
  EXPECT_EQ(m->Rank, 2);
  for (int32_t J = 0; J <= 12; ++J) {
    TBasisState* lower = b.Level(b.r.Man, 2 * J);
    const double sign = J % 2 == 0 ? 1 : -1;
    const Complex R = m->MatrixElement(b.Level(b.Upper, 2 * J + 2), lower, true);
    EXPECT_NEAR(R.Re, -sign * mu * std::sqrt(J + 1.0), 1e-12) << "R(" << J << ")";
    EXPECT_EQ(R.Im, 0);
    if (J > 0) {
      const Complex P = m->MatrixElement(b.Level(b.Upper, 2 * J - 2), lower, true);
      EXPECT_NEAR(P.Re, sign * mu * std::sqrt(double(J)), 1e-12) << "P(" << J << ")";
      EXPECT_NEAR(R.Re * R.Re / (P.Re * P.Re), (J + 1.0) / J, 1e-12);
    }
    EXPECT_EQ(m->MatrixElement(b.Level(b.Upper, 2 * J), lower, true).Re, 0) << "Q(" << J << ")";
  }
}

// The upper manifold's A and the lower's X; a state named in the wrong
// manifold is not found, and a name both manifolds use resolves in each.
TEST(TransitionMomentTest, FixupResolvesStatesInTheGroupsManifolds) {
  TBand b;
  auto* twinUpper = b.r.AddState(b.Upper, "S");
  auto* twinLower = b.r.AddState(b.r.Man, "S");
  auto* m = b.Add<TRotorDipoleMoment>("S", "S");
  ASSERT_EQ(b.r.Fixup(), nullptr);
  EXPECT_EQ(m->BraState(), twinUpper);
  EXPECT_EQ(m->KetState(), twinLower);
  EXPECT_EQ(m->Molecule(), b.r.Mol);
  EXPECT_EQ(m->Mixture(), b.r.Mix.get());

  // X is no state of the upper manifold.
  auto* wrong = TMNode::New<TRotorDipoleMoment>(b.Group);
  std::unique_ptr<Exception> e = wrong->SetBraKetNameE("X", "X", nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->ClassName(), "ECantFindState");
}

// Electric moments of odd rank change the rotor's parity, magnetic ones and
// the quadrupole keep it.
TEST(TransitionMomentTest, RotorParitySelection) {
  TBand b;
  auto* dipole = b.Add<TRotorDipoleMoment>();
  auto* spin = b.Add<TSpinTransitionMoment>();
  auto* quadrupole = b.Add<TQuadrupoleTransitionMoment>();
  ASSERT_EQ(b.r.Fixup(), nullptr);
  struct TCase {
    TTransitionMoment* m;
    bool changes;
  } cases[] = {{dipole, true}, {spin, false}, {quadrupole, false}};
  for (const TCase& c : cases) {
    EXPECT_EQ(c.m->Allowed(0, 1), c.changes) << c.m->ClassName();
    EXPECT_EQ(c.m->Allowed(1, 0), c.changes) << c.m->ClassName();
    EXPECT_EQ(c.m->Allowed(0, 0), !c.changes) << c.m->ClassName();
    EXPECT_EQ(c.m->Allowed(1, 1), !c.changes) << c.m->ClassName();
  }
}

// Kind flags, ranks and default strengths as the constructors set them.
TEST(TransitionMomentTest, KindsFlagsAndDefaults) {
  TBand b;
  struct TCase {
    TTransitionMoment* m;
    bool magnetic, nuclear;
    int32_t rank;
    double strength;
  } cases[] = {
      {b.Add<TRotorDipoleMoment>(), false, false, 2, 1},
      {b.Add<TCartesianTransitionMoment>(), false, false, 2, 1},
      {b.Add<TSphericalTransitionMoment>(), false, false, 2, 1},
      {b.Add<TSpinTransitionMoment>(), true, false, 2, 2.00231930436182},
      {b.Add<TOrbitalTransitionMoment>(), true, false, 2, 1},
      {b.Add<TQuadrupoleTransitionMoment>(), false, false, 4, 1},
      {b.Add<TRotationalTransitionMoment>(), true, true, 2, 1},
      {b.Add<TNuclearMagneticMoment>(), true, true, 2, 1},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.m->Magnetic, c.magnetic) << c.m->ClassName();
    EXPECT_EQ(c.m->NuclearMagnetons, c.nuclear) << c.m->ClassName();
    EXPECT_EQ(c.m->Rank, c.rank) << c.m->ClassName();
    EXPECT_EQ(c.m->GetParameter(1), c.strength) << c.m->ClassName();
  }
  auto* s = static_cast<TSphericalTransitionMoment*>(cases[2].m);
  EXPECT_EQ(s->GetSetting(TSphericalTransitionMoment::sComponent),
            TSphericalTransitionMoment::AutoComponent);
  EXPECT_EQ(s->SettingToStr(TSphericalTransitionMoment::sComponent), "auto");
  // Files hold the doubled values, as the defaults do.
  s->SetSettingFromStr(TSphericalTransitionMoment::sComponent, "2");
  EXPECT_EQ(s->GetSetting(TSphericalTransitionMoment::sComponent), 2);
  EXPECT_EQ(s->SettingToStr(TSphericalTransitionMoment::sComponent), "2");
  s->SetSettingFromStr(TSphericalTransitionMoment::sComponent, "auto");
  EXPECT_TRUE(s->AutoSet());
  s->SetSetting(TSphericalTransitionMoment::sRank, 6);
  EXPECT_EQ(s->Rank, 6);
  auto* f = b.Add<TForbiddenTransitionMoment>();
  EXPECT_EQ(f->GetSetting(TSphericalTransitionMoment::sComponent), 0);
  EXPECT_EQ(f->Rank, 2);
  f->SetFlag(TForbiddenTransitionMoment::sMagnetic, true);
  ASSERT_EQ(b.r.Fixup(), nullptr);
  EXPECT_TRUE(f->Magnetic);
}

// A magnetic element carries the Bohr magneton (in units of 1e-21) only
// when asked; a moment in nuclear magnetons always the mass ratio me/mp.
TEST(TransitionMomentTest, MagneticUnitFactors) {
  TBand b;
  auto* dipole = b.Add<TRotorDipoleMoment>();
  auto* spin = b.Add<TOrbitalTransitionMoment>();
  auto* rot = b.Add<TRotationalTransitionMoment>();
  ASSERT_EQ(b.r.Fixup(), nullptr);
  TBasisState* lower = b.Level(b.r.Man, 2);
  TBasisState* upper = b.Level(b.Upper, 4);
  // Every kind has strength 1 and the rotor's rank-1 factor: sqrt(J"+1) = sqrt(2) in size.
  const double base = std::abs(dipole->MatrixElement(upper, lower, true).Re);
  EXPECT_NEAR(base, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(std::abs(spin->MatrixElement(upper, lower, false).Re), base, 1e-12);
  EXPECT_NEAR(std::abs(spin->MatrixElement(upper, lower, true).Re), base * Units::BohrMagneton_E21,
              1e-12 * Units::BohrMagneton_E21);
  EXPECT_NEAR(std::abs(rot->MatrixElement(upper, lower, false).Re), base * CODATA::MeOverMp, 1e-15);
  EXPECT_NEAR(std::abs(rot->MatrixElement(upper, lower, true).Re),
              base * CODATA::MeOverMp * Units::BohrMagneton_E21, 1e-12);
}

// With nuclei in both states the element between hyperfine functions is
// the reduced element in J recoupled level by level by 6j symbols (a pair of
// equivalent nuclei through its pair spin); summed over every function of
// J' and J" the squares give prod(2I + 1) times the square in J.
TEST(TransitionMomentTest, HyperfineElementsKeepTheLineStrength) {
  struct TCase {
    std::vector<int32_t> spins;
    std::vector<bool> asNext;
    double multiplicity;
  } cases[] = {{{1}, {}, 2}, {{3}, {}, 4}, {{1, 3}, {}, 8}, {{1, 1}, {true, false}, 4}};
  for (const TCase& c : cases) {
    TBand b;
    auto* m = b.Add<TRotorDipoleMoment>();
    m->SetParameter(TSingleTransitionMoment::pStrength, 0.8);
    b.r.SetNuclei(c.spins, c.asNext);
    b.r.Mol->SetSetting(TMolecule::sJmax, 12);
    ASSERT_EQ(b.r.Fixup(), nullptr);
    int32_t total = 0; // doubled sum of the spins
    for (int32_t s : c.spins)
      total += s;
    // Every function of doubled J in the blocks of that parity.
    std::vector<std::unique_ptr<TEigenvalues>> blocks;
    auto functions = [&](TManifold* man, int32_t J2) {
      std::vector<TBasisState*> r;
      for (int32_t F = (J2 + total) % 2; F <= J2 + total; F += 2) {
        blocks.push_back(BlockWithEnergies(man, F, Sym(J2), std::vector<double>(32, 0.0)));
        for (int32_t i = 1; i <= blocks.back()->NBasis; ++i)
          if (blocks.back()->Basis.at(size_t(i))->J == J2)
            r.push_back(blocks.back()->Basis.at(size_t(i)));
      }
      return r;
    };
    for (int32_t J = 1; J <= 4; ++J)
      for (int32_t dJ : {-1, 0, 1}) {
        double sum = 0;
        const auto lower = functions(b.r.Man, 2 * J);
        for (TBasisState* u : functions(b.Upper, 2 * (J + dJ)))
          for (TBasisState* l : lower) {
            const double e = m->MatrixElement(u, l, true).Re;
            sum += e * e;
          }
        // |<J'||mu||J">|^2 from the written-out 3j symbols.
        const double inJ = dJ == 1 ? 0.64 * (J + 1) : dJ == -1 ? 0.64 * J : 0;
        EXPECT_NEAR(sum, c.multiplicity * inJ, 1e-11)
            << c.spins.size() << " nuclei, J=" << J << " dJ=" << dJ;
      }
  }
}

// The branch letter and J" of a line of the rotor.
TEST(TransitionMomentTest, RotorTransitionNames) {
  TBand b;
  ASSERT_EQ(b.r.Fixup(), nullptr);
  TBasisState* lower = b.Level(b.r.Man, 6);
  EXPECT_EQ(lower->TxName(b.Level(b.Upper, 8), lower), "R(3)");
  EXPECT_EQ(lower->TxName(b.Level(b.Upper, 4), lower), "P(3)");
  EXPECT_EQ(lower->TxName(b.Level(b.Upper, 6), lower), "Q(3)");
}

// The kinds appear under a group; an axis switch only under a spherical or
// Cartesian moment of an asymmetric-top molecule, and only once.
TEST(TransitionMomentTest, RegistrationAndAxisSwitch) {
  TBand b;
  auto* sph = b.Add<TSphericalTransitionMoment>();
  auto* cart = b.Add<TCartesianTransitionMoment>();
  auto* rot = b.Add<TRotationalTransitionMoment>();
  for (const TClassInfo* c :
       {&TSphericalTransitionMoment::StaticClassInfo(),
        &TForbiddenTransitionMoment::StaticClassInfo(),
        &TCartesianTransitionMoment::StaticClassInfo(), &TSpinTransitionMoment::StaticClassInfo(),
        &TOrbitalTransitionMoment::StaticClassInfo(),
        &TQuadrupoleTransitionMoment::StaticClassInfo(),
        &TRotationalTransitionMoment::StaticClassInfo(),
        &TNuclearMagneticMoment::StaticClassInfo()})
    EXPECT_TRUE(MNode::CanBeChildOf(c, b.Group)) << c->Name();
  EXPECT_TRUE(MNode::CanBeChildOf(&TTransitionMoments::StaticClassInfo(), b.r.Mol));
  const TClassInfo* axis = &TAxisSwitch::StaticClassInfo();
  EXPECT_FALSE(MNode::CanBeChildOf(axis, sph)); // a linear rotor has no axis switching

  TRotorModel asym;
  asym.Mol->SetName("Old");
  auto* mol = TMNode::New<TAsymmetricMolecule>(asym.Species);
  mol->SetName("Asym");
  auto* lo = TMNode::New<TManifold>(mol);
  lo->SetName("L");
  TMNode::New<TRotorState>(lo)->SetName("X");
  auto* group = TMNodePair::New<TRotorMoments>(mol, lo, lo);
  auto* s = TMNode::New<TSphericalTransitionMoment>(group);
  auto* c = TMNode::New<TCartesianTransitionMoment>(group);
  auto* g = TMNode::New<TRotationalTransitionMoment>(group);
  EXPECT_TRUE(MNode::CanBeChildOf(axis, s));
  EXPECT_TRUE(MNode::CanBeChildOf(axis, c));
  EXPECT_FALSE(MNode::CanBeChildOf(axis, g));
  EXPECT_FALSE(MNode::CanBeChildOf(axis, group));
  TMNode::New<TAxisSwitch>(s);
  EXPECT_FALSE(MNode::CanBeChildOf(axis, s)); // one only
  (void)cart;
  (void)rot;
}

// The permanent dipole: the rotor's manifold joined with itself, bra and
// ket one state; <J=1||mu||J=0> = mu sqrt(3) (1 1 0; 0 0 0) = -mu, and the
// element is the same moment both ways round up to the 3j symmetry.
TEST(TransitionMomentTest, PermanentDipoleOnOneManifold) {
  TRotorModel r;
  auto* group = TMNodePair::New<TRotorMoments>(r.Mol, r.Man, r.Man);
  auto* m = TMNode::New<TRotorDipoleMoment>(group);
  m->SetBraKetName("X", "X");
  m->SetParameter(TSingleTransitionMoment::pStrength, 2.5);
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(m->BraState(), r.State);
  EXPECT_EQ(m->KetState(), r.State);
  auto j0 = BlockWithEnergies(r.Man, 0, 0, {0});
  auto j1 = BlockWithEnergies(r.Man, 2, 1, {0});
  EXPECT_NEAR(m->MatrixElement(j1->Basis.at(1), j0->Basis.at(1), false).Re, -2.5, 1e-12);
  EXPECT_NEAR(m->MatrixElement(j0->Basis.at(1), j1->Basis.at(1), false).Re, -2.5, 1e-12);
  EXPECT_EQ(m->MatrixElement(j0->Basis.at(1), j0->Basis.at(1), false).Re, 0);
}

// What a fix-up returns, as text ("" for none).
std::string FixupText(TRotorModel& r) {
  std::unique_ptr<Exception> e = r.Fixup();
  return e ? e->what() : "";
}

// A Cartesian moment is a rank-1 operator only.
TEST(TransitionMomentTest, CartesianRankMustBeOne) {
  TBand b;
  auto* m = b.Add<TCartesianTransitionMoment>();
  m->SetAxis(TabcAxis::c);
  ASSERT_EQ(FixupText(b.r), "");
  EXPECT_EQ(m->PairName(), "c");
  m->Rank = 4;
  EXPECT_EQ(FixupText(b.r), "<A|c|X>-c: Transition Moment Rank Not 1: 4");
}

// The automatic component: rank 0 takes 0 without asking the state; else
// the bra state answers. A given component must be even (doubled) and
// within the rank; a rank must be integral.
TEST(TransitionMomentTest, SphericalComponentRules) {
  TBand b;
  auto* m = b.Add<TSphericalTransitionMoment>();
  m->SetSetting(TSphericalTransitionMoment::sRank, 0);
  const int32_t asked = RigidRotor::ComponentQueries.load();
  ASSERT_EQ(FixupText(b.r), "");
  EXPECT_EQ(m->Component, 0);
  EXPECT_EQ(RigidRotor::ComponentQueries.load(), asked);
  m->SetSetting(TSphericalTransitionMoment::sRank, 2);
  m->Component = 7;
  ASSERT_EQ(FixupText(b.r), "");
  EXPECT_EQ(m->Component, 0);
  EXPECT_EQ(RigidRotor::ComponentQueries.load(), asked + 1);
  EXPECT_EQ(m->SettingToPrettyStr(TSphericalTransitionMoment::sComponent), "Auto => 0");

  struct TCase {
    int32_t rank, component;
    std::string message;
  } cases[] = {
      {2, 3, "Invalid Transition Moment component in "},
      {2, 4, "Invalid Transition Moment component in "},
      {2, -4, "Invalid Transition Moment component in "},
      {4, 4, ""},
      {2, -2, ""},
      {3, 0, "Transition Moment Rank must be integral in "},
  };
  for (const TCase& c : cases) {
    m->SetSetting(TSphericalTransitionMoment::sRank, c.rank);
    m->SetSetting(TSphericalTransitionMoment::sComponent, c.component);
    const std::string got = FixupText(b.r);
    const std::string name = m->UniqueName(false); // the name shows the settings
    EXPECT_EQ(got, c.message.empty() ? "" : c.message + name) << c.rank << "," << c.component;
    // The settings stay as given.
    EXPECT_EQ(m->GetSetting(TSphericalTransitionMoment::sRank), c.rank);
    EXPECT_EQ(m->GetSetting(TSphericalTransitionMoment::sComponent), c.component);
    if (c.message.empty()) {
      EXPECT_EQ(m->Component, c.component);
    }
  }
}

// With the mixture's FixTransitionPhase the conjugation sign is
// (-1)^component; without it +1.
TEST(TransitionMomentTest, ConjugationSign) {
  TBand b;
  auto* m = b.Add<TSphericalTransitionMoment>();
  struct TCase {
    bool fix;
    int32_t component, sign;
  } cases[] = {{true, -2, -1}, {true, 2, -1}, {true, 0, 1}, {false, -2, 1}, {false, 2, 1}};
  for (const TCase& c : cases) {
    b.r.Mix->SetFlag(TMixture::sFixTransitionPhase, c.fix);
    m->SetSetting(TSphericalTransitionMoment::sComponent, c.component);
    ASSERT_EQ(FixupText(b.r), "");
    EXPECT_EQ(m->ConjugationSign, c.sign) << c.fix << " " << c.component;
  }
  // An odd component has no phase: the parity error is raised.
  b.r.Mix->SetFlag(TMixture::sFixTransitionPhase, true);
  m->SetSetting(TSphericalTransitionMoment::sComponent, 1);
  EXPECT_ANY_THROW(b.r.Fixup());
  b.r.Mix->SetFlag(TMixture::sFixTransitionPhase, false);
  EXPECT_EQ(FixupText(b.r), "Invalid Transition Moment component in " + m->UniqueName(false));
}

TEST(TransitionMomentTest, ForbiddenMomentNeedsAComponent) {
  TBand b;
  auto* m = b.Add<TForbiddenTransitionMoment>();
  m->SetSettingFromStr(TSphericalTransitionMoment::sComponent, "auto");
  EXPECT_EQ(FixupText(b.r),
            "Auto not implemented for forbidden transitions in " + m->UniqueName(false));
  EXPECT_TRUE(m->AutoSet());
}

// Some component joins the projections when |P1 - P2| or |P1 + P2| is
// within the rank, or always with an axis switch or intensity perturbation.
TEST(TransitionMomentTest, CheckProjections) {
  TBand b;
  auto* m = b.Add<TSphericalTransitionMoment>();
  ASSERT_EQ(FixupText(b.r), "");
  EXPECT_TRUE(m->CheckProjections(2, -2));
  EXPECT_TRUE(m->CheckProjections(2, 0));
  EXPECT_FALSE(m->CheckProjections(4, 0));
  EXPECT_FALSE(m->CheckProjections(-4, 0));
  m->NPerturbations = 1;
  EXPECT_TRUE(m->CheckProjections(4, 0));
  m->NPerturbations = 0;
  m->AxisSwitch = m;
  EXPECT_TRUE(m->CheckProjections(4, 0));
}

// Display names of the kinds, in the mixture's quantum-number format.
TEST(TransitionMomentTest, DisplayNames) {
  TBand b;
  using S = TSphericalTransitionMoment;
  auto spherical = [&](TSphericalTransitionMoment* m, int32_t rank, int32_t component) {
    m->SetSetting(S::sRank, rank);
    m->SetSetting(S::sComponent, component);
    return m->PairName();
  };
  const int32_t a = S::AutoComponent;
  struct TCase {
    std::string got, expected;
  } cases[] = {
      {spherical(b.Add<TSphericalTransitionMoment>(), 2, a), "T(1)"},
      {spherical(b.Add<TSphericalTransitionMoment>(), 4, -2), "T(2,-1)"},
      {spherical(b.Add<TSpinTransitionMoment>(), 2, a), "gS"},
      {spherical(b.Add<TSpinTransitionMoment>(), 2, 2), "gS(1)"},
      {spherical(b.Add<TOrbitalTransitionMoment>(), 4, 0), "gL(2,0)"},
      {spherical(b.Add<TQuadrupoleTransitionMoment>(), 4, a), "Q"},
      {spherical(b.Add<TQuadrupoleTransitionMoment>(), 4, -4), "Q(-2)"},
      {spherical(b.Add<TQuadrupoleTransitionMoment>(), 2, 0), "Q(1,0)"},
      {spherical(b.Add<TOrbitalTransitionMoment>(), 4, a), "gL(2,-4999.5)"},
      {spherical(b.Add<TForbiddenTransitionMoment>(), 2, 2), "fT(1,1)"},
      {b.Add<TRotationalTransitionMoment>()->PairName(), "gr"},
      {b.Add<TCartesianTransitionMoment>()->PairName(), "a"},
      {b.Add<TNuclearMagneticMoment>()->PairName(), "gN(?)"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(Mixture::AxisName(1), "b");
  EXPECT_EQ(Mixture::AxisName(-1), "");

  // The nuclear moment names its nucleus; an index beyond the nuclei is "?".
  // A band of its own: the group above mixes quadrupole and other rank-2
  // moments, which its fix-up refuses.
  TBand nb;
  auto* n = nb.Add<TNuclearMagneticMoment>();
  nb.r.SetNuclei({1});
  nb.r.State->NucleusWithSpin(0)->SetName("H1");
  ASSERT_EQ(FixupText(nb.r), "");
  EXPECT_EQ(n->PairName(), "gN(H1)");
  n->SetSetting(TNuclearMagneticMoment::sNucleus, 2);
  EXPECT_EQ(n->PairName(), "gN(?)");
}

TEST(TransitionMomentTest, HelpTexts) {
  TBand b;
  auto* single = b.Add<TRotorDipoleMoment>();
  auto* nuclear = b.Add<TNuclearMagneticMoment>();
  auto* cart = b.Add<TCartesianTransitionMoment>();
  auto* sph = b.Add<TSphericalTransitionMoment>();
  auto* mag = b.Add<TSpinTransitionMoment>();
  auto* quad = b.Add<TQuadrupoleTransitionMoment>();
  auto* forb = b.Add<TForbiddenTransitionMoment>();
  auto* axis = TMNode::New<TAxisSwitch>(sph);
  struct TCase {
    std::string got, expected;
  } cases[] = {
      {single->HelpOnParameter(1),
       "Relative transition (dipole) moment - note that the relative intensity is proportional "
       "to the square of this value."},
      {nuclear->HelpOnParameter(1), "Nuclear g factor in terms of Nuclear Magnetons."},
      {nuclear->HelpOnSetting(1), "Index of nucleus"},
      {cart->HelpOnSetting(1), "Axis of transtion moment - a, b or c."},
      {sph->HelpOnSetting(1), "Rank of transition - 1 for a normal electric dipole transition."},
      {mag->HelpOnSetting(1), "Rank of transition - 1 for a normal magnetic dipole transition."},
      {quad->HelpOnSetting(1), "Rank of transition - 2 for an electric quadrupole transition."},
      {forb->HelpOnSetting(3), "If this transition follows magnetic dipole selection rules"},
      {axis->HelpOnParameter(1), "Axis switching angle (degrees)"},
      {axis->HelpOnParameter(3), "Axis switching angle (degrees)"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.got, c.expected);
  sph->Bra(); // states unresolved until the fix-up
  axis->DeleteNode(false, false);
  ASSERT_EQ(FixupText(b.r), "");
  const std::string tail =
      "Projection quantum number of transition moment - auto works in many cases";
  EXPECT_EQ(sph->HelpOnSetting(2), "Current value = 0. " + tail);
  EXPECT_EQ(forb->HelpOnSetting(2), tail); // a given component
  // A kind without a rule for the automatic component.
  TRotorModel r;
  auto* up = r.AddManifold("Up");
  TMNode::New<TRotorSymState>(up)->SetName("S");
  auto* g = TMNodePair::New<TRotorMoments>(r.Mol, up, r.Man);
  auto* m = TMNode::New<TSphericalTransitionMoment>(g);
  m->SetSetting(TSphericalTransitionMoment::sRank, 0); // passes the fix-up
  m->SetBraKetName("S", "X");
  ASSERT_EQ(FixupText(r), "");
  m->SetSetting(TSphericalTransitionMoment::sRank, 2);
  EXPECT_EQ(m->HelpOnSetting(2), "Problem with auto setting: auto not implemented for this "
                                 "molecule type in " +
                                     m->UniqueName(false) + tail);
  // The fix-up reports the same failure.
  EXPECT_EQ(FixupText(r), "auto not implemented for this molecule type in " + m->UniqueName(false));
}

// Files of older versions: no "Component" meant component 0 before
// 5.2.300; a rotational moment before 5.3.335 had another strength; the
// obsolete "C" and "D" become a custom transition function.
TEST(TransitionMomentTest, ReadingOlderFiles) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  TBand b;
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("SphericalTransitionMoment");
  doc.AppendChild(e);
  struct TCase {
    int32_t version;
    const char* attribute;
    int32_t component;
  } cases[] = {{5002299, nullptr, 0},
               {5002300, nullptr, TSphericalTransitionMoment::AutoComponent},
               {5002000, "2", 2},
               {Global::OrvanteVersion(), nullptr, TSphericalTransitionMoment::AutoComponent}};
  for (const TCase& c : cases) {
    TDOMElement* x = static_cast<TDOMElement*>(e->CloneNode(true));
    if (c.attribute) x->SetAttribute("Component", c.attribute);
    b.r.Mix->FileVersion = c.version;
    auto* m = b.Add<TSphericalTransitionMoment>();
    m->ReadProperties(x, true);
    EXPECT_EQ(m->GetSetting(TSphericalTransitionMoment::sComponent), c.component) << c.version;
    delete x;
  }
  EXPECT_TRUE(prompts.Asked.empty());

  const std::string warning =
      "Inform: Warning - change in definition of Strength of Rotational Transition Moments";
  TDOMElement* g = doc.CreateElement("RotationalTransitionMoment");
  e->AppendChild(g);
  b.r.Mix->FileVersion = 5003335;
  b.Add<TRotationalTransitionMoment>()->ReadProperties(g, true);
  EXPECT_TRUE(prompts.Asked.empty());
  b.r.Mix->FileVersion = 5003334;
  b.Add<TRotationalTransitionMoment>()->ReadProperties(g, true);
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], warning);

  prompts.Asked.clear();
  TDOMElement* c = doc.CreateElement("CartesianTransitionMoment");
  e->AppendChild(c);
  TDOMElement* p = doc.CreateElement("Parameter");
  p->SetAttribute("Name", "C");
  p->SetAttribute("Value", "0.25");
  c->AppendChild(p);
  auto* cart = b.Add<TCartesianTransitionMoment>();
  // Both values are read: nothing is left unread.
  EXPECT_EQ(cart->ReadProperties(c, true), 0);
  ASSERT_EQ(cart->Count(), 1);
  auto* f = dynamic_cast<TCustomTransitionFunction*>(cart->GetItem(0));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetParameter(f->IndexOfParameter("CC")), 0.25);
  EXPECT_EQ(f->GetParameter(f->IndexOfParameter("D")), 0);
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], "Inform: Note that C and D parameters in TransitionMoment have been "
                              "converted to Custom Transition Functions");
}

// The symbolic listing at plDetail: the reduced elements and their squares
// labelled with S; a moment like one already listed refers to it.
TEST(TransitionMomentTest, SymbolicListing) {
  TBand b;
  auto* m = b.Add<TRotorDipoleMoment>();
  m->SetParameter(1, 2);
  auto* up2 = b.r.AddManifold("Upper2");
  auto* a2 = b.r.AddState(up2, "A");
  a2->SetParameter(TState::pOrigin, 100);
  a2->SetParameter(TRotorState::pB, 0.9);
  auto* g2 = TMNodePair::New<TRotorMoments>(b.r.Mol, up2, b.r.Man);
  auto* twin = TMNode::New<TRotorDipoleMoment>(g2);
  twin->SetBraKetName("A", "X");
  twin->SetParameter(1, 2);
  ASSERT_EQ(FixupText(b.r), "");
  ChannelCapture t;
  m->PrettyPrint(t.channel, TPrintLevel::plDetail, "  ");
  twin->PrettyPrint(t.channel, TPrintLevel::plDetail, "  ");
  std::vector<std::string> lines;
  std::string text = t.Text();
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const std::string name = m->GetName();
  std::vector<std::string> starts = {"  Reduced Matrix Elements of " + name,
                                     "  <J|mu|J+1> = ",
                                     "  <J|mu|J-1> = ",
                                     "  Line Strengths from " + name,
                                     "  S<J|mu|J+1> = ",
                                     "  S<J|mu|J-1> = ",
                                     ""};
  size_t k = 0;
  while (k < lines.size() && lines[k] != starts[0])
    ++k;
  ASSERT_LT(k + starts.size(), lines.size()) << text;
  for (size_t i = 0; i < starts.size(); ++i)
    EXPECT_EQ(lines[k + i].substr(0, starts[i].size()), starts[i]) << text;
  EXPECT_NE(lines[k + 1].find("sqrt(J+1)"), std::string::npos) << lines[k + 1];
  EXPECT_NE(text.find("  Matrix elements as for " + m->UniqueName(false)), std::string::npos)
      << text;
  // Below plDetail, or with strength 0, nothing symbolic is listed.
  ChannelCapture quiet;
  b.r.Mix->ShownTransitionElements.clear();
  m->PrettyPrint(quiet.channel, TPrintLevel::plText, "  ");
  m->SetParameter(1, 0);
  m->PrettyPrint(quiet.channel, TPrintLevel::plDetail, "  ");
  EXPECT_EQ(quiet.Text().find("Reduced"), std::string::npos);
  // The rotor has no symbolic elements of rank 2.
  auto* q = b.Add<TSphericalTransitionMoment>();
  q->SetSetting(TSphericalTransitionMoment::sRank, 4);
  ASSERT_EQ(FixupText(b.r), "");
  ChannelCapture none;
  q->PrettyPrint(none.channel, TPrintLevel::plDetail, "  ");
  EXPECT_NE(none.Text().find("  Symbolic Matrix Elements not available for " + q->GetName()),
            std::string::npos)
      << none.Text();
  EXPECT_FALSE(q->CheckMatrixElementsAvailable());
  EXPECT_FALSE(q->SymbolicAvailable);
}

// The numeric elements agree with the symbolic ones when expression
// checking is on; the lists are compiled times the strength.
TEST(TransitionMomentTest, NumericAgreesWithSymbolic) {
  TBand b;
  auto* m = b.Add<TRotorDipoleMoment>();
  m->SetParameter(1, 1.3);
  ASSERT_EQ(FixupText(b.r), "");
  struct TChecking {
    TChecking() { MatrixElements::ExprChecking.store(true); }
    ~TChecking() { MatrixElements::ExprChecking.store(false); }
  } checking;
  const int32_t failures = Global::NExprFailures.load();
  for (int32_t J = 1; J <= 6; ++J) {
    TBasisState* lower = b.Level(b.r.Man, 2 * J);
    for (int32_t d : {-2, 2})
      EXPECT_NE(m->MatrixElement(b.Level(b.Upper, 2 * J + d), lower, true).Re, 0);
  }
  EXPECT_TRUE(m->SymbolicAvailable);
  EXPECT_EQ(m->Elements.size(), 2u);
  EXPECT_EQ(Global::NExprFailures.load(), failures);
  // A changed strength reaches the compiled lists through the variable.
  m->SetParameter(1, 0.7);
  TBasisState* lower = b.Level(b.r.Man, 4);
  EXPECT_NEAR(m->MatrixElement(b.Level(b.Upper, 6), lower, true).Re, -0.7 * std::sqrt(3.0), 1e-12);
  EXPECT_EQ(Global::NExprFailures.load(), failures);

  // Without symbolic elements (the rotor has none with nuclei) the moment
  // stays usable for numbers and nothing is counted.
  TBand n;
  auto* h = n.Add<TRotorDipoleMoment>();
  n.r.SetNuclei({1});
  ASSERT_EQ(FixupText(n.r), "");
  auto up = BlockWithEnergies(n.Upper, 3, 1, {0, 0});
  auto lo = BlockWithEnergies(n.r.Man, 1, 0, {0, 0});
  double sum = 0;
  for (int32_t i = 1; i <= up->NBasis; ++i)
    for (int32_t k = 1; k <= lo->NBasis; ++k)
      sum +=
          std::pow(h->MatrixElement(up->Basis.at(size_t(i)), lo->Basis.at(size_t(k)), true).Re, 2);
  EXPECT_GT(sum, 0);
  EXPECT_FALSE(h->SymbolicAvailable);
  EXPECT_EQ(Global::NExprFailures.load(), failures);
}

// A second axis switch or active transition function is refused by the
// fix-up with the moment's name.
TEST(TransitionMomentTest, OneAxisSwitchAndOneFunction) {
  TBand b;
  auto* m = b.Add<TSphericalTransitionMoment>();
  auto* f1 = TMNode::New<TCustomTransitionFunction>(m);
  f1->SetText("Value");
  ASSERT_EQ(FixupText(b.r), "");
  EXPECT_EQ(m->TransitionFunction, f1);
  auto* f2 = TMNode::New<TCustomTransitionFunction>(m);
  f2->SetText("Value*2");
  EXPECT_EQ(FixupText(b.r),
            "Only one active Transition Function object allowed in " + m->UniqueName(false));
  f2->DeleteNode(false, false);
  TMNode::New<TAxisSwitch>(m);
  ASSERT_EQ(FixupText(b.r), "");
  EXPECT_NE(m->AxisSwitch, nullptr);
  TMNode::New<TAxisSwitch>(m);
  EXPECT_EQ(FixupText(b.r), "Only one axis switching object allowed in " + m->UniqueName(false));
}

// An unsigned transition function adjusts the whole element; a signed one
// the rotational factor (here the same, the rotor's functions being plain).
TEST(TransitionMomentTest, TransitionFunctionScalesTheElement) {
  TBand b;
  auto* m = b.Add<TRotorDipoleMoment>();
  auto* f = TMNode::New<TCustomTransitionFunction>(m);
  f->SetText("Value*(1+0.1*m)");
  ASSERT_EQ(FixupText(b.r), "");
  TBasisState* lower = b.Level(b.r.Man, 4); // J" = 2
  // R(2): m = 3, element -sqrt(3).
  EXPECT_NEAR(m->MatrixElement(b.Level(b.Upper, 6), lower, true).Re, -std::sqrt(3.0) * 1.3, 1e-12);
  f->SetFlag(TTransitionFunction::sSigned, true);
  ASSERT_EQ(FixupText(b.r), "");
  // P(2): m = -2, element sqrt(2).
  EXPECT_NEAR(m->MatrixElement(b.Level(b.Upper, 2), lower, true).Re, std::sqrt(2.0) * 0.8, 1e-12);
}

// Intensity perturbations add, for each partner X of the ket, the
// perturbation's own transition element to X times its coupling of X with the
// ket, and for each partner Y of the bra the same with the sign of its
// symmetry under exchange. The rotor's perturbation of value v is a rank-1
// moment of strength v and a J-diagonal coupling v, so R(J) becomes
// (mu + v^2) or (mu -+ v^2) times (-1)^(J+1) sqrt(J+1).
TEST(TransitionMomentTest, IntensityPerturbations) {
  const double mu = 1.5, v = 0.3;
  struct TCase {
    bool onKetSide, antiSym;
    double factor;
  } cases[] = {{true, false, mu + v * v},
               {true, true, mu + v * v}, // the sign applies to the bra's side only
               {false, false, mu + v * v},
               {false, true, mu - v * v}};
  for (const TCase& c : cases) {
    TBand b;
    b.r.AddState(b.r.Man, "Y");
    b.r.AddState(b.Upper, "A2");
    auto* m = b.Add<TRotorDipoleMoment>();
    m->SetParameter(1, mu);
    auto* p = TMNode::New<TTestIntensityPerturbation>(m);
    p->Where = c.onKetSide ? b.r.Man : b.Upper;
    p->AntiSym = c.antiSym;
    p->SetParameter(TPerturbation::pValue, v);
    if (c.onKetSide)
      p->SetBraKetName("X", "Y");
    else
      p->SetBraKetName("A2", "A");
    ASSERT_EQ(FixupText(b.r), "");
    EXPECT_EQ(m->NPerturbations, 1);
    for (int32_t J = 0; J <= 4; ++J) {
      const double h = (J % 2 == 0 ? -1 : 1) * std::sqrt(J + 1.0);
      const Complex R =
          m->MatrixElement(b.Level(b.Upper, 2 * J + 2), b.Level(b.r.Man, 2 * J), true);
      EXPECT_NEAR(R.Re, c.factor * h, 1e-12) << c.onKetSide << c.antiSym << " J=" << J;
    }
    // With an intensity perturbation every pair of projections may be joined.
    EXPECT_TRUE(m->CheckProjections(8, 0));
  }
}

// Importers make a moment by class with the names of its states.
TEST(TransitionMomentTest, CreateByClassWithStateNames) {
  TBand b;
  TTransitionMoment* m =
      TTransitionMoment::Create(&TSphericalTransitionMoment::StaticClassInfo(), b.Group, "A", "X");
  ASSERT_NE(dynamic_cast<TSphericalTransitionMoment*>(m), nullptr);
  EXPECT_EQ(m->BraState(), b.A);
  EXPECT_EQ(m->KetState(), b.r.State);
  EXPECT_EQ(m->Owner(), b.Group);
}

// A nuclear magnetic moment between the hyperfine levels of one J: the
// nucleus's reduced element recoupled, so that summed over F and F' the
// squares give (2J + 1) I(I+1)(2I+1) gN^2, times (me/mp)^2 always and the
// Bohr magneton squared when asked.
TEST(TransitionMomentTest, NuclearMagneticMomentWithinOneJ) {
  for (int32_t I2 : {1, 3}) {
    TRotorModel r;
    r.SetNuclei({I2});
    r.Mol->SetSetting(TMolecule::sJmax, 8);
    auto* group = TMNodePair::New<TRotorMoments>(r.Mol, r.Man, r.Man);
    auto* m = TMNode::New<TNuclearMagneticMoment>(group);
    m->SetBraKetName("X", "X");
    const double gN = 1.7;
    m->SetParameter(TNuclearMagneticMoment::pgN, gN);
    ASSERT_EQ(r.Fixup(), nullptr);
    const double I = I2 / 2.0;
    for (int32_t J = 0; J <= 3; ++J) {
      double sum = 0, scaled = 0;
      std::vector<std::unique_ptr<TEigenvalues>> blocks;
      std::vector<TBasisState*> levels;
      for (int32_t F = std::abs(2 * J - I2); F <= 2 * J + I2; F += 2) {
        blocks.push_back(BlockWithEnergies(r.Man, F, Sym(2 * J), {0, 0, 0, 0}));
        for (int32_t i = 1; i <= blocks.back()->NBasis; ++i)
          if (blocks.back()->Basis.at(size_t(i))->J == 2 * J)
            levels.push_back(blocks.back()->Basis.at(size_t(i)));
      }
      for (TBasisState* a : levels)
        for (TBasisState* b : levels) {
          const double e = m->MatrixElement(a, b, false).Re;
          const double s = m->MatrixElement(a, b, true).Re;
          sum += e * e;
          scaled += s * s;
        }
      const double expected =
          (2 * J + 1) * I * (I + 1) * (2 * I + 1) * gN * gN * CODATA::MeOverMp * CODATA::MeOverMp;
      EXPECT_NEAR(sum, expected, 1e-12 * expected) << "I=" << I << " J=" << J;
      EXPECT_NEAR(scaled, expected * Units::BohrMagneton_E21 * Units::BohrMagneton_E21,
                  1e-10 * scaled);
    }
    // No nucleus of that index: nothing.
    m->SetSetting(TNuclearMagneticMoment::sNucleus, 2);
    ASSERT_EQ(r.Fixup(), nullptr);
    auto f = BlockWithEnergies(r.Man, 2 + I2, 1, {0, 0});
    auto g = BlockWithEnergies(r.Man, 2 + I2 - 2, 1, {0, 0});
    EXPECT_EQ(m->MatrixElement(f->Basis.at(1), g->Basis.at(1), true).Re, 0);
  }
}

// A moment written to a project file reads back with its settings, an
// automatic component included.
TEST(TransitionMomentTest, SettingsRoundTrip) {
  TBand b;
  auto* m = b.Add<TQuadrupoleTransitionMoment>();
  m->SetSetting(TSphericalTransitionMoment::sComponent, -2);
  m->SetParameter(1, 0.125);
  auto* a = b.Add<TSphericalTransitionMoment>();
  a->SetSetting(TSphericalTransitionMoment::sRank, 0);
  TXMLDocument doc;
  TDOMElement* root = doc.CreateElement("Test");
  doc.AppendChild(root);
  TDOMElement* e1 = m->WriteProperties(root, true, true);
  TDOMElement* e2 = a->WriteProperties(root, true, true);
  ASSERT_NE(e1, nullptr);
  ASSERT_NE(e2, nullptr);
  TBand c;
  auto* m2 = c.Add<TQuadrupoleTransitionMoment>();
  auto* a2 = c.Add<TSphericalTransitionMoment>();
  EXPECT_EQ(m2->ReadProperties(e1, true), 0);
  EXPECT_EQ(a2->ReadProperties(e2, true), 0);
  EXPECT_EQ(m2->GetSetting(TSphericalTransitionMoment::sComponent), -2);
  EXPECT_EQ(m2->GetSetting(TSphericalTransitionMoment::sRank), 4);
  EXPECT_EQ(m2->GetParameter(1), 0.125);
  EXPECT_TRUE(a2->AutoSet());
  EXPECT_EQ(a2->Rank, 0);
  ASSERT_EQ(FixupText(c.r), "");
  EXPECT_EQ(m2->Component, -2);
  EXPECT_EQ(m2->BraState(), c.A);
}
