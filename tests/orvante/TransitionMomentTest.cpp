// Transition-moment operators: the element between two basis functions with
// its unit factors, the kinds' settings and flags, the fix-up rules, the
// symmetry rule of the rotor and the registration of the classes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/MNodeRegistry.h"
#include "utils/CODATA.h"
#include "tests/orvante/RotorModel.h"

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
  // The one function of a block of a rotor without nuclei.
  TBasisState* Level(TManifold* m, int32_t J2) {
    blocks.push_back(BlockWithEnergies(m, J2, Sym(J2), {0}));
    EXPECT_EQ(blocks.back()->NBasis, 1);
    return blocks.back()->Basis.at(1);
  }
  TRotorModel r;
  TManifold* Upper;
  TRotorState* A;
  TRotorMoments* Group;
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
};

} // namespace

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
  EXPECT_NEAR(std::abs(spin->MatrixElement(upper, lower, true).Re),
              base * Units::BohrMagneton_E21, 1e-12 * Units::BohrMagneton_E21);
  EXPECT_NEAR(std::abs(rot->MatrixElement(upper, lower, false).Re), base * CODATA::MeOverMp,
              1e-15);
  EXPECT_NEAR(std::abs(rot->MatrixElement(upper, lower, true).Re),
              base * CODATA::MeOverMp * Units::BohrMagneton_E21, 1e-12);
}

// With a nucleus of spin 1/2 in both states the element between (J', F')
// and (J", F") is the reduced element in J recoupled by a 6j symbol; summed
// over F' and F" the squares give (2I + 1) times the square in J.
TEST(TransitionMomentTest, HyperfineElementsKeepTheLineStrength) {
  TBand b;
  auto* m = b.Add<TRotorDipoleMoment>();
  m->SetParameter(TSingleTransitionMoment::pStrength, 0.8);
  b.r.SetNuclei({1});
  b.r.Mol->SetSetting(TMolecule::sJmax, 10);
  ASSERT_EQ(b.r.Fixup(), nullptr);
  for (int32_t J = 1; J <= 5; ++J)
    for (int32_t dJ : {-1, 0, 1}) {
      const int32_t Ju = J + dJ;
      double sum = 0;
      for (int32_t Fu = 2 * Ju - 1; Fu <= 2 * Ju + 1; Fu += 2)
        for (int32_t Fl = 2 * J - 1; Fl <= 2 * J + 1; Fl += 2) {
          if (Fu < 0) continue;
          auto up = BlockWithEnergies(b.Upper, Fu, Sym(2 * Ju), {0});
          auto lo = BlockWithEnergies(b.r.Man, Fl, Sym(2 * J), {0});
          for (int32_t i = 1; i <= up->NBasis; ++i)
            for (int32_t k = 1; k <= lo->NBasis; ++k) {
              TBasisState* u = up->Basis.at(size_t(i));
              TBasisState* l = lo->Basis.at(size_t(k));
              if (u->J != 2 * Ju || l->J != 2 * J) continue;
              const double e = m->MatrixElement(u, l, true).Re;
              sum += e * e;
            }
        }
      // |<J'||mu||J">|^2 from the written-out 3j symbols.
      const double inJ = dJ == 1 ? 0.64 * (J + 1) : dJ == -1 ? 0.64 * J : 0;
      EXPECT_NEAR(sum, 2 * inJ, 1e-12) << "J=" << J << " dJ=" << dJ;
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
       {&TSphericalTransitionMoment::StaticClassInfo(), &TForbiddenTransitionMoment::StaticClassInfo(),
        &TCartesianTransitionMoment::StaticClassInfo(), &TSpinTransitionMoment::StaticClassInfo(),
        &TOrbitalTransitionMoment::StaticClassInfo(), &TQuadrupoleTransitionMoment::StaticClassInfo(),
        &TRotationalTransitionMoment::StaticClassInfo(), &TNuclearMagneticMoment::StaticClassInfo()})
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
