// The vibrational perturbation node: its numeric elements against the
// oscillator formulas, the operator checks of its fix-up, its polyad
// number, its name, and its power settings following the modes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orvante/molecules/vib/VibOscillator.h"
#include "tests/orvante/molecules/vib/VibModel.h"

namespace {

using Vib::TPointGroup;
using Vib::TVibrationalOperator;
using VibTest::TModel;

using Q = std::vector<int32_t>;

} // namespace

TEST(VibPerturbation, NumericElements) {
  const double k = 3;
  TModel m(TPointGroup::C1, 2);
  TElectronicState* s = m.AddState("X");
  TVibrationalPerturbation* p = m.AddPerturbation(s, TVibrationalOperator::q, {0, 0}, k);
  m.Fixup();
  // a and a2 have equal contents but are separate objects, a difference that the operator x sees
  // and the plain value does not.
  const Q a{1, 0}, a2{1, 0}, b{0, 1};
  // All powers 0: the value between equal lists only.
  EXPECT_EQ(p->MatrixElement(a, a2, 1, 1).Re, k);
  EXPECT_EQ(p->MatrixElement(a, b, 1, 1).Re, 0);

  // x: the same function with the same sign only.
  p->SetOperator(TVibrationalOperator::x);
  p->SetPower(0, 2);
  // The fix-up is run again after each change of operator or powers; null means that it found
  // nothing to object to.
  ASSERT_EQ(p->FixupProperties(), nullptr);
  // Equal contents are not enough for x: the two arguments must be the very same list, as in the
  // nonzero case below.
  EXPECT_EQ(p->MatrixElement(a, a2, 1, 1).Re, 0);
  EXPECT_EQ(p->MatrixElement(a, a, 1, -1).Re, 0);
  // Each power multiplies by v + 1/2: v = 1 with power 2 gives 1.5², and the second mode has power
  // 0 and adds no factor, so the value is 3 · 2.25 = 6.75.
  EXPECT_DOUBLE_EQ(p->MatrixElement(a, a, 1, 1).Re, k * 1.5 * 1.5);

  // qSigned (1, 1): both v up or both down.
  p->SetOperator(TVibrationalOperator::qSigned);
  p->SetPower(0, 1);
  p->SetPower(1, 1);
  ASSERT_EQ(p->FixupProperties(), nullptr);
  // Each mode contributes ⟨1|q|0⟩ = √(1/2), and the product of the two is 1/2.
  EXPECT_NEAR(p->MatrixElement(Q{1, 1}, Q{0, 0}, 1, 1).Re, k / 2, 1e-15);
  EXPECT_NEAR(p->MatrixElement(Q{0, 0}, Q{1, 1}, 1, 1).Re, k / 2, 1e-15);
  // Plain q in both modes would give k/2 here too. The signed form drops it because one quantum
  // goes up while the other goes down.
  EXPECT_EQ(p->MatrixElement(Q{1, 0}, Q{0, 1}, 1, 1).Re, 0);

  // qp with +1 on mode 1: −i from v = 0 up to 1, +i back down.
  p->SetOperator(TVibrationalOperator::qp);
  // Clears the power left over from the qSigned case, so that mode 1 alone carries the operator.
  p->SetPower(1, 0);
  ASSERT_EQ(p->FixupProperties(), nullptr);
  const Complex up = p->MatrixElement(Q{1, 0}, Q{0, 0}, 1, 1);
  const Complex down = p->MatrixElement(Q{0, 0}, Q{1, 0}, 1, 1);
  EXPECT_NEAR(up.Re, 0, 1e-15);
  // The two directions must be complex conjugates, or the Hamiltonian would not be Hermitian. With
  // k = 3 the imaginary parts are ∓2.121.
  EXPECT_NEAR(up.Im, -k / std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(down.Re, 0, 1e-15);
  EXPECT_NEAR(down.Im, k / std::sqrt(2.0), 1e-14);

  // A Gaussian barrier in mode 1 is the oscillator's Gaussian element, and
  // has no symbolic form.
  p->SetOperator(TVibrationalOperator::Gaussian);
  p->SetParameter(TVibrationalPerturbation::pExponent, 0.7);
  ASSERT_EQ(p->FixupProperties(), nullptr);
  // Mode 1 still has power 1 from above, which selects it for the barrier. The second mode has one
  // quantum on both sides; when it differs, as in the next line, the element vanishes.
  EXPECT_DOUBLE_EQ(p->MatrixElement(Q{2, 1}, Q{0, 1}, 1, 1).Re, k * Vib::VGaussian(2, 0, 0.7));
  EXPECT_EQ(p->MatrixElement(Q{2, 1}, Q{0, 0}, 1, 1).Re, 0);
  EXPECT_FALSE(p->CheckMatrixElementsAvailable());
}

TEST(VibPerturbation, FixupChecksNameTheNode) {
  struct TCase {
    TVibrationalOperator Op;
    Q Powers;
    const char* Text;
  };
  // Modes: 0 Σ⁺, 1 and 2 Π.
  const TCase cases[] = {
      {TVibrationalOperator::Gaussian, {1, 0, 1}, "Only 1D Gaussian barrier implemented in "},
      {TVibrationalOperator::Gaussian, {0, 1, 0}, "Only 1D Gaussian barrier implemented in "},
      {TVibrationalOperator::q, {0, -1, -1}, "Only one Renner-Teller mode implemented in "},
      {TVibrationalOperator::q,
       {-1, 0, 0},
       "Renner-Teller operator must involve degenerate mode in "},
      {TVibrationalOperator::qp,
       {1, 0, 0},
       "qp perturbation type not implemented for degenerate modes in "},
  };
  // Each row breaks one rule: a barrier in two modes, a barrier in a degenerate mode, two negative
  // powers, a negative power on the Σ⁺ mode, and qp in a state with degenerate modes. The last is
  // refused although its power sits on the Σ⁺ mode.
  for (const TCase& c : cases) {
    TModel m(TPointGroup::CInfinityv, 3);
    TElectronicState* s = m.AddState("X", 2);
    s->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
    s->Mode(2)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
    TVibrationalPerturbation* p = m.AddPerturbation(s, c.Op, c.Powers, 1);
    (void)m.Mix->FixupProperties();
    // Called on the node itself, so that the error returned is its own and not one from elsewhere
    // in the model.
    auto e = p->FixupProperties();
    ASSERT_NE(e, nullptr) << c.Text;
    EXPECT_EQ(std::string(e->what()), c.Text + p->GetName());
  }
  // A Renner-Teller operator needs 2Λ and 2Ω in the list.
  TModel m(TPointGroup::CInfinityv, 1);
  TElectronicState* s = m.AddState("X");
  s->Mode(0)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  TVibrationalPerturbation* p = m.AddPerturbation(s, TVibrationalOperator::q, {-1}, 1);
  (void)m.Mix->FixupProperties();
  auto e = p->FixupProperties();
  ASSERT_NE(e, nullptr);
  // Only the node's name is required here; the wording is left free.
  EXPECT_NE(std::string(e->what()).find(p->GetName()), std::string::npos);
}

TEST(VibPerturbation, PolyadNumberNamesAndPowerSettings) {
  TModel m(TPointGroup::C1, 10);
  TElectronicState* s = m.AddState("X");
  TVibrationalPerturbation* p = m.AddPerturbation(s, TVibrationalOperator::q, {1}, 1);
  p->SetFlag(TVibrationalPerturbation::sEffectiveQno, true);
  m.Fixup();
  EXPECT_EQ(p->TotalPower, 2);
  // The power 1 on the first mode counts its three quanta once; the quantum in the second mode has
  // power 0 and does not count.
  EXPECT_EQ(p->EffectiveQuantumNumber(Q{3, 1, 0, 0, 0, 0, 0, 0, 0, 0}), 3);

  struct TCase {
    TVibrationalOperator Op;
    std::vector<std::pair<int32_t, int32_t>> Powers; // (mode, power)
    std::string Name;
  };
  // Modes are counted from 0 here and from 1 in the names. The x form repeats the mode number as
  // often as its power, so powers 2 and 1 on modes 0 and 2 read 113. Mode number 10 has two digits
  // and is written in brackets with an exponent instead. A negative power shows as L in the q
  // form.
  const TCase cases[] = {
      {TVibrationalOperator::x, {{0, 2}, {2, 1}}, "x113"},
      {TVibrationalOperator::q, {{0, 2}, {2, -1}}, "q1^2q3L^1"},
      {TVibrationalOperator::qp, {{0, 1}}, "p1"},
      {TVibrationalOperator::qp, {{1, -2}}, "q2^2"},
      {TVibrationalOperator::qSigned, {{0, 1}, {1, -2}}, "v1(1)v2(-2)"},
      {TVibrationalOperator::Gaussian, {{0, 1}}, "exp(-q1^2)"},
      {TVibrationalOperator::Gaussian, {{0, 1}, {1, 1}}, "??"},
      {TVibrationalOperator::x, {{9, 2}}, "x(10^2)"},
      {TVibrationalOperator::x, {}, "x"},
  };
  for (const TCase& c : cases) {
    // The same node serves all rows, so powers of the previous one must be cleared or they would
    // appear in the next name.
    for (int32_t i = 0; i < 10; ++i)
      p->SetPower(i, 0);
    for (auto [mode, power] : c.Powers)
      p->SetPower(mode, power);
    p->SetOperator(c.Op);
    EXPECT_EQ(p->PairName(), c.Name);
  }

  // Fewer modes drop the highest power settings; a renamed mode renames its.
  p->SetPower(1, 4);
  // Going from ten modes to two must keep the settings of the modes that remain, hence the power 4
  // put on index 1 beforehand.
  m.Mol->SetNModes(TVibratingMolecule::snModes, 2);
  EXPECT_EQ(p->NPowers(), 2);
  EXPECT_EQ(p->Power(1), 4);
  s->Mode(1)->SetName("bend");
  m.Fixup();
  EXPECT_EQ(p->GetSettingNames(p->PowerSetting(1)), "bend");
  // The lookup by name must agree with the index after the renaming, so both directions are
  // checked.
  EXPECT_EQ(p->IndexOfSetting("bend"), p->PowerSetting(1));
}

TEST(VibPerturbation, FixupFoldsSymmetryAndReappliesForceFieldValues) {
  TModel m(TPointGroup::C2v, 1);
  TElectronicState* s = m.AddState("X");
  s->SetSetting(TElectronicState::sSymmetry, 5);
  TVibrationalPerturbation* ff = m.AddPerturbation(s, TVibrationalOperator::q, {2}, 2);
  ff->SetFlag(TVibrationalPerturbation::sFromForceField, true);
  TVibrationalPerturbation* scaled = m.AddPerturbation(s, TVibrationalOperator::q, {4}, 0);
  // The value of this node becomes 3 times that of the perturbation before it, so its own 0 is
  // replaced.
  scaled->SetSetting(TPerturbation::sScalePrev, 3);
  // As read from a file: the value stored without passing SetParameter.
  ff->ModifyParameter(TPerturbation::pValue, 2.5, false, false);
  m.Fixup();
  // C2v has four symmetry species, so the 5 set above is folded back by four to 1.
  EXPECT_EQ(s->Symmetry(), 1);
  EXPECT_EQ(ff->GetParameter(TPerturbation::pValue), 2.5);
  // 3 · 2.5 = 7.5 shows that the scaling used the stored 2.5; the original 2 would have given 6.
  EXPECT_EQ(scaled->GetParameter(TPerturbation::pValue), 7.5);
  // A second fix-up must change nothing. Scaling the already scaled value again would give 22.5.
  m.Fixup();
  EXPECT_EQ(ff->GetParameter(TPerturbation::pValue), 2.5);
  EXPECT_EQ(scaled->GetParameter(TPerturbation::pValue), 7.5);
}
