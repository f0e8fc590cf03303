// Asymmetric-top transition elements and band strengths, each against values
// derived here: the per-level sum rule of the direction cosines, the
// symmetric-top Hönl-London factors in the prolate limit, the Ka/Kc parity
// selection rules of each principal axis, the invariance of the line list
// under the six representations and under a unitary axis switch, and the
// closed cases of the magnetic moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Observation.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/asymtop/OAsymTMoments.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/ChannelCapture.h"
#include "utils/CODATA.h"
#include "utils/ComplexMatrix.h"
#include "utils/QuantumNumber.h"

namespace {

using OAsymT::TRepresentation;
using PG = TAbelianPointGroup;
const TMatElemTypes Hrot{TMatElemType::meHrot};
constexpr TRepresentation AllReps[] = {TRepresentation::Ir,   TRepresentation::IIr,
                                       TRepresentation::IIIr, TRepresentation::Il,
                                       TRepresentation::IIl,  TRepresentation::IIIl};

struct TSpectrumModel {
  TSpectrumModel(double A = 3.0, double B = 1.5, double C = 1.0) {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(Mix.get());
    species->SetName("Sp");
    Mol = TMNode::New<TAsymmetricMolecule>(species);
    Mol->SetName("Asym");
    Man = TMNode::New<TAsymmetricManifold>(Mol);
    Man->SetName("Ground");
    Man->SetFlag(TManifold::sInitial, true);
    State = TMNode::New<TAsymmetricTop>(Man);
    State->SetName("X");
    Mol->SetSetting(TMolecule::sJmax, 60);
    State->SetParameter(TAsymmetricTop::pA, A);
    State->SetParameter(TAsymmetricTop::pB, B);
    State->SetParameter(TAsymmetricTop::pC, C);
    Group = TMNode::New<TTransitionMoments>(Mol);
    Group->SetBraKetName("Ground", "Ground");
  }
  void SetGroup(PG g, TabcAxis z = TabcAxis::a, TabcAxis x = TabcAxis::c) {
    Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, g);
    Mol->SetAxis(TAsymmetricMolecule::sC2zAxis, z);
    Mol->SetAxis(TAsymmetricMolecule::sC2xAxis, x);
  }
  TCartesianTransitionMoment* Cartesian(TabcAxis axis, double mu = 1) {
    auto* t = TMNode::New<TCartesianTransitionMoment>(Group);
    t->SetBraKetName("X", "X");
    t->SetAxis(axis);
    t->SetParameter(TSingleTransitionMoment::pStrength, mu);
    return t;
  }
  std::unique_ptr<Exception> Fixup() {
    Man->ClearCache(true);
    return Mix->FixupProperties();
  }
  TEigenvalues* Block(int32_t J2, int32_t sym) {
    return Man->Eigenvalues(J2, sym, Hrot, StaticField::ZeroField, true, TPrintLevel::plNone,
                            nullptr, true, 0, true);
  }
  // The squared matrix (rows: levels of the first block) of one moment, or
  // of the whole group; null when nothing joins the blocks.
  std::shared_ptr<TComplexMatrix> Squares(TEigenvalues* ei, TEigenvalues* ef,
                                          TTransitionMoment* only = nullptr) {
    const TTransitionMatrices m =
        Group->TransitionMatrix(ei, ef, true, false, only, Sim(), TPrintLevel::plNone);
    return m.Matrices[0];
  }
  std::vector<TLine> Lines(TEigenvalues* ei, TEigenvalues* ef) {
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> problem;
    Group->AddToSpectrum(&list, ei, ef, nullptr, Sim(), true, TPrintLevel::plNone,
                         DRintensity::RandomExcitation, problem, false, nullptr);
    EXPECT_EQ(problem, nullptr);
    std::vector<TLine> r;
    for (int32_t k = 0; k < list.NLines; ++k)
      r.push_back(list.GetLine(k));
    return r;
  }
  TSimulation* Sim() const { return Mix->GetSimulation(0); }

  std::unique_ptr<TMixture> Mix;
  TAsymmetricMolecule* Mol;
  TAsymmetricManifold* Man;
  TAsymmetricTop* State;
  TTransitionMoments* Group;
};

TAsymmetricTopBasisState* Dominant(TEigenvalues* e, int32_t i) {
  return static_cast<TAsymmetricTopBasisState*>(e->GetDominantBasisState(i));
}

// Ka, Kc parity class of a level: bit 1 Ka odd, bit 0 Kc odd.
int32_t ParityClass(TEigenvalues* e, int32_t i) {
  const TAsymmetricTopBasisState* b = Dominant(e, i);
  return ((b->Ka / 2) % 2) * 2 + (b->Kc / 2) % 2;
}

// One line as plain values: lower and upper (J + 1000 N, Ka, Kc) (doubled),
// position, strength.
using TLineKey = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

// Every line of the band up to doubled J2max with the lower level initial.
std::map<TLineKey, std::pair<double, double>> Band(TSpectrumModel& m, int32_t J2max,
                                                   int32_t J2min = 0) {
  std::map<TLineKey, std::pair<double, double>> r;
  const int32_t last = m.Mol->LastSym();
  for (int32_t J2 = J2min; J2 <= J2max; J2 += 2)
    for (int32_t J2f = std::max(J2min, J2 - 2); J2f <= std::min(J2max, J2 + 2); J2f += 2)
      for (int32_t s1 = 0; s1 <= last; ++s1)
        for (int32_t s2 = 0; s2 <= last; ++s2) {
          TEigenvalues* ei = m.Block(J2, s1);
          TEigenvalues* ef = m.Block(J2f, s2);
          for (const TLine& l : m.Lines(ei, ef)) {
            const TAsymmetricTopBasisState* lo = Dominant(l.Lower, l.LowerIndex);
            const TAsymmetricTopBasisState* up = Dominant(l.Upper, l.UpperIndex);
            const TLineKey k{lo->J + 1000 * lo->N, lo->Ka, lo->Kc,
                             up->J + 1000 * up->N, up->Ka, up->Kc};
            auto& v = r[k];
            v.first = l.Position;
            v.second += l.Strength;
          }
        }
  return r;
}

} // namespace

// Sum over final levels of a level's squares, for every level up to J = 20
// (levels built to 21), equal to (2J + 1)/3 for each axis: the direction
// cosines of one axis square-sum to one over the full rotation group.
TEST(AsymTopSpectrumTest, SumRulePerLevelAndAxis) {
  for (TabcAxis axis : {TabcAxis::a, TabcAxis::b, TabcAxis::c}) {
    TSpectrumModel m;
    m.SetGroup(PG::C1);
    m.Mol->SetSetting(TMolecule::sJmax, 21);
    TCartesianTransitionMoment* t = m.Cartesian(axis);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t J = 0; J <= 20; ++J) {
      TEigenvalues* ei = m.Block(2 * J, 0);
      std::vector<double> sum(size_t(ei->NBasis) + 1, 0.0);
      for (int32_t Jf = std::max(0, J - 1); Jf <= J + 1; ++Jf) {
        TEigenvalues* ef = m.Block(2 * Jf, 0);
        auto sq = m.Squares(ei, ef, t);
        if (!sq) continue;
        ASSERT_EQ(sq->RowCount(), ei->NBasis);
        for (int32_t i = 1; i <= ei->NBasis; ++i)
          for (int32_t j = 1; j <= ef->NBasis; ++j)
            sum[size_t(i)] += sq->GetRe(i, j);
      }
      for (int32_t i = 1; i <= ei->NBasis; ++i)
        EXPECT_NEAR(sum[size_t(i)] / (2 * J + 1), 1.0 / 3, 1e-10)
            << "axis " << int32_t(axis) << " J " << J << " level " << i;
    }
  }
}

// The same with electron spin: a doublet with spin-rotation, half-integral
// J, both N of each J in one block; the spin factor of the element must keep
// the rule.
TEST(AsymTopSpectrumTest, SumRuleDoublet) {
  for (TabcAxis axis : {TabcAxis::a, TabcAxis::b, TabcAxis::c}) {
    TSpectrumModel m;
    m.SetGroup(PG::C1);
    m.State->SetSetting(TState::sS, 1);
    m.State->SetParameter(TAsymmetricTop::peaa, 0.11);
    m.State->SetParameter(TAsymmetricTop::pebb, 0.05);
    m.State->SetParameter(TAsymmetricTop::pecc, -0.03);
    m.Mol->SetSetting(TMolecule::sJmax, 10);
    TCartesianTransitionMoment* t = m.Cartesian(axis);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t J2 = 1; J2 <= 17; J2 += 2) {
      TEigenvalues* ei = m.Block(J2, 0);
      std::vector<double> sum(size_t(ei->NBasis) + 1, 0.0);
      for (int32_t J2f = std::max(1, J2 - 2); J2f <= J2 + 2; J2f += 2) {
        auto sq = m.Squares(ei, m.Block(J2f, 0), t);
        if (!sq) continue;
        for (int32_t i = 1; i <= sq->RowCount(); ++i)
          for (int32_t j = 1; j <= sq->ColCount(); ++j)
            sum[size_t(i)] += sq->GetRe(i, j);
      }
      for (int32_t i = 1; i <= ei->NBasis; ++i)
        EXPECT_NEAR(sum[size_t(i)] / (J2 + 1), 1.0 / 3, 1e-10)
            << "axis " << int32_t(axis) << " J2 " << J2 << " level " << i;
    }
  }
}

// The parity classes each axis joins: a ee<->eo, oo<->oe; b ee<->oo,
// eo<->oe; c ee<->oe, eo<->oo. In C1 nothing but the element decides; in
// C2v with the C2 axis along a the symmetry rule passes only the a-type pairs.
TEST(AsymTopSpectrumTest, SelectionRulesPerAxis) {
  const int32_t partner[3] = {1, 3, 2}; // xor of the classes joined
  for (TabcAxis axis : {TabcAxis::a, TabcAxis::b, TabcAxis::c}) {
    TSpectrumModel m;
    m.SetGroup(PG::C1);
    m.Mol->SetSetting(TMolecule::sJmax, 10);
    m.Cartesian(axis);
    ASSERT_EQ(m.Fixup(), nullptr);
    int32_t n = 0;
    for (int32_t J = 0; J <= 9; ++J)
      for (int32_t Jf = J; Jf <= J + 1; ++Jf) {
        TEigenvalues* ei = m.Block(2 * J, 0);
        TEigenvalues* ef = m.Block(2 * Jf, 0);
        for (const TLine& l : m.Lines(ei, ef)) {
          ++n;
          EXPECT_EQ(ParityClass(l.Lower, l.LowerIndex) ^ ParityClass(l.Upper, l.UpperIndex),
                    partner[int32_t(axis)])
              << "axis " << int32_t(axis) << " " << Mixture::MakeTxName(l);
        }
      }
    EXPECT_GT(n, 100);
  }
  TSpectrumModel m;
  m.SetGroup(PG::C2v, TabcAxis::a, TabcAxis::c);
  TCartesianTransitionMoment* t = m.Cartesian(TabcAxis::a);
  ASSERT_EQ(m.Fixup(), nullptr);
  // A1 ee, A2 eo, B1 oo, B2 oe.
  const int32_t cls[4] = {0, 1, 3, 2};
  for (int32_t s1 = 0; s1 < 4; ++s1)
    for (int32_t s2 = 0; s2 < 4; ++s2)
      EXPECT_EQ(t->Allowed(s1, s2), (cls[s1] ^ cls[s2]) == 1) << s1 << " " << s2;
  int32_t n = 0;
  for (int32_t J = 0; J <= 9; ++J)
    for (int32_t s1 = 0; s1 < 4; ++s1)
      for (int32_t s2 = 0; s2 < 4; ++s2)
        for (const TLine& l : m.Lines(m.Block(2 * J, s1), m.Block(2 * J + 2, s2))) {
          ++n;
          EXPECT_EQ(ParityClass(l.Lower, l.LowerIndex) ^ ParityClass(l.Upper, l.UpperIndex), 1);
        }
  EXPECT_GT(n, 50);
}

// B = C: each Wang function is a level, and the strengths are the
// symmetric-top factors: parallel ones / 3 for the a axis, perpendicular ones
// (which sum to 2(2J + 1)) / 6 for the b axis.
TEST(AsymTopSpectrumTest, ProlateLimitHonlLondon) {
  struct TCase {
    TabcAxis axis, c2;
  } cases[] = {{TabcAxis::a, TabcAxis::a}, {TabcAxis::b, TabcAxis::b}};
  for (const TCase& c : cases) {
    TSpectrumModel m(3.0, 1.5, 1.5);
    m.SetGroup(PG::C2v, c.c2, c.c2 == TabcAxis::a ? TabcAxis::c : TabcAxis::a);
    m.Mol->SetSetting(TMolecule::sJmax, 12);
    m.Cartesian(c.axis);
    ASSERT_EQ(m.Fixup(), nullptr);
    const auto band = Band(m, 22);
    int32_t checked = 0;
    for (const auto& [k, v] : band) {
      const auto [NJ2, Ka2, Kc2, NJ2u, Ka2u, Kc2u] = k;
      const int32_t J2 = NJ2 % 1000, J2u = NJ2u % 1000; // N is J without spin
      const double J = J2 / 2.0, K = Ka2 / 2.0;
      const int32_t dJ = (J2u - J2) / 2, dK = (Ka2u - Ka2) / 2;
      double hl = -1;
      if (c.axis == TabcAxis::a) {
        ASSERT_EQ(dK, 0);
        if (K < 1) continue;
        hl = dJ == 1   ? ((J + 1) * (J + 1) - K * K) / (J + 1)
             : dJ == 0 ? K * K * (2 * J + 1) / (J * (J + 1))
                       : (J * J - K * K) / J;
        hl /= 3;
      } else {
        ASSERT_EQ(std::abs(dK), 1);
        if (Ka2 != 4) continue;
        const double s = dK;
        hl = dJ == 1   ? (J + 2 + s * K) * (J + 1 + s * K) / (2 * (J + 1))
             : dJ == 0 ? (J + 1 + s * K) * (J - s * K) * (2 * J + 1) / (2 * J * (J + 1))
                       : (J - 1 - s * K) * (J - s * K) / (2 * J);
        hl /= 6;
      }
      ++checked;
      EXPECT_NEAR(v.second, hl, 1e-10 * std::max(1.0, hl))
          << "axis " << int32_t(c.axis) << " J " << J << " K " << K << " dJ " << dJ << " dK " << dK;
    }
    EXPECT_GT(checked, 40);
  }
}

// One physical model with a-, b- and c-type moments gives the same lines,
// labels and strengths whichever principal axis the frame puts on z.
TEST(AsymTopSpectrumTest, RepresentationInvariance) {
  std::map<TLineKey, std::pair<double, double>> first;
  for (TRepresentation r : AllReps) {
    TSpectrumModel m;
    m.SetGroup(PG::C1);
    m.Mol->SetRepresentation(TAsymmetricMolecule::sRepresentation, r);
    m.Mol->SetSetting(TMolecule::sJmax, 8);
    m.Cartesian(TabcAxis::a, 0.7);
    m.Cartesian(TabcAxis::b, 1.1);
    m.Cartesian(TabcAxis::c, 0.4);
    ASSERT_EQ(m.Fixup(), nullptr);
    const auto band = Band(m, 12);
    if (r == TRepresentation::Ir) {
      first = band;
      EXPECT_GT(first.size(), 100u);
      continue;
    }
    ASSERT_EQ(band.size(), first.size()) << int32_t(r);
    for (const auto& [k, v] : first) {
      auto it = band.find(k);
      ASSERT_NE(it, band.end()) << int32_t(r);
      EXPECT_NEAR(it->second.first, v.first, 1e-10 * std::max(1.0, std::fabs(v.first)));
      EXPECT_NEAR(it->second.second, v.second, 1e-10 * std::max(1.0, v.second));
    }
  }
}

// In a static field the moment that the representation puts on the y axis
// has imaginary elements. With complex arithmetic every representation gives
// the same Stark-shifted lines for a moment on any one axis (the physics
// does not depend on the axis labels); without it that moment is refused,
// where it once gave levels that were off by parts in 10^4.
TEST(AsymTopSpectrumTest, AFieldOnTheImaginaryAxisNeedsComplexArithmetic) {
  // The sorted positions and, apart, the sorted strengths (levels of +M and
  // -M coincide, so lines are not matched one to one).
  using TSorted = std::pair<std::vector<double>, std::vector<double>>;
  auto lines = [](TRepresentation r, TabcAxis axis, bool complex, std::string* error) {
    TSpectrumModel m(3.1, 1.4, 0.9);
    m.SetGroup(PG::C1);
    m.Mol->SetFlag(TMolecule::sBlockMatrix, false);
    m.Mol->SetRepresentation(TAsymmetricMolecule::sRepresentation, r);
    m.Mol->SetSetting(TMolecule::sJmax, 4);
    m.Mix->SetFlag(TMixture::sAllowComplex, complex);
    m.Cartesian(axis, 1.3);
    m.Sim()->SetParameter(TSimulation::pEField, 3e5);
    EXPECT_EQ(m.Fixup(), nullptr);
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> problem;
    TSorted sorted;
    error->clear();
    try {
      m.Mol->AddToSpectrum(&list, problem, m.Sim());
    } catch (const Exception& e) {
      *error = e.Message;
      return sorted;
    }
    if (problem) *error = problem->Message;
    // Forbidden lines come out at rounding-noise strengths, or not at all.
    double strongest = 0;
    for (int32_t k = 0; k < list.NLines; ++k)
      strongest = std::max(strongest, list.GetLine(k).Strength);
    for (int32_t k = 0; k < list.NLines; ++k) {
      if (list.GetLine(k).Strength < 1e-12 * strongest) continue;
      sorted.first.push_back(list.GetLine(k).Position);
      sorted.second.push_back(list.GetLine(k).Strength);
    }
    std::sort(sorted.first.begin(), sorted.first.end());
    std::sort(sorted.second.begin(), sorted.second.end());
    return sorted;
  };
  for (TabcAxis axis : {TabcAxis::a, TabcAxis::b, TabcAxis::c}) {
    std::string error;
    const auto first = lines(TRepresentation::Ir, axis, true, &error);
    ASSERT_EQ(error, "");
    ASSERT_GT(first.first.size(), 100u);
    const double strongest = first.second.back();
    for (TRepresentation r : AllReps) {
      SCOPED_TRACE(testing::Message() << int32_t(r) << " " << int32_t(axis));
      const auto other = lines(r, axis, true, &error);
      ASSERT_EQ(error, "");
      ASSERT_EQ(other.first.size(), first.first.size());
      for (size_t i = 0; i < first.first.size(); ++i) {
        // Stark components of a few 10^-6 cm-1 are differences of levels
        // near 10 cm-1: rounding of those counts too.
        ASSERT_NEAR(other.first[i], first.first[i], 1e-9 * std::fabs(first.first[i]) + 1e-12) << i;
        ASSERT_NEAR(other.second[i], first.second[i], 1e-9 * strongest) << i;
      }
      TSpectrumModel probe;
      probe.Mol->SetRepresentation(TAsymmetricMolecule::sRepresentation, r);
      ASSERT_EQ(probe.Fixup(), nullptr);
      const bool imaginary = probe.Mol->XYZAxis(axis) == OAsymT::TxyzAxis::yAxis;
      const auto real = lines(r, axis, false, &error);
      if (imaginary) {
        EXPECT_TRUE(error.ends_with("An imaginary transition moment element in a field needs "
                                    "complex arithmetic: set AllowComplex in the mixture"))
            << error;
      } else {
        EXPECT_EQ(error, "");
        EXPECT_EQ(real, other);
      }
    }
  }
}

TEST(AsymTopSpectrumTest, RepresentationInvarianceDoublet) {
  std::map<TLineKey, std::pair<double, double>> first;
  for (TRepresentation r : AllReps) {
    TSpectrumModel m;
    m.SetGroup(PG::C1);
    m.Mol->SetRepresentation(TAsymmetricMolecule::sRepresentation, r);
    m.Mol->SetSetting(TMolecule::sJmax, 6);
    m.State->SetSetting(TState::sS, 1);
    m.State->SetParameter(TAsymmetricTop::peaa, 0.11);
    m.State->SetParameter(TAsymmetricTop::pebb, 0.05);
    m.State->SetParameter(TAsymmetricTop::pecc, -0.03);
    m.Cartesian(TabcAxis::a, 0.7);
    m.Cartesian(TabcAxis::b, 1.1);
    m.Cartesian(TabcAxis::c, 0.4);
    ASSERT_EQ(m.Fixup(), nullptr);
    const auto band = Band(m, 11, 1);
    if (r == TRepresentation::Ir) {
      first = band;
      EXPECT_GT(first.size(), 100u);
      continue;
    }
    ASSERT_EQ(band.size(), first.size()) << int32_t(r);
    for (const auto& [k, v] : first) {
      auto it = band.find(k);
      ASSERT_NE(it, band.end()) << int32_t(r);
      EXPECT_NEAR(it->second.first, v.first, 1e-10 * std::max(1.0, std::fabs(v.first)));
      EXPECT_NEAR(it->second.second, v.second, 1e-10 * std::max(1.0, v.second));
    }
  }
}

// A rotation of the moment's axes is unitary: the total strength between
// two J values is unchanged; a rotation by zero changes no line.
TEST(AsymTopSpectrumTest, AxisSwitchKeepsTotals) {
  auto totals = [](bool withSwitch, double theta) {
    TSpectrumModel m;
    m.SetGroup(PG::C1);
    m.Mol->SetSetting(TMolecule::sJmax, 8);
    TCartesianTransitionMoment* t = m.Cartesian(TabcAxis::a);
    if (withSwitch) {
      auto* s = TMNode::New<TAxisSwitch>(t);
      s->SetParameter(TAxisSwitch::pTheta, theta);
    }
    EXPECT_EQ(m.Fixup(), nullptr);
    std::map<std::pair<int32_t, int32_t>, double> sum;
    std::vector<double> all;
    for (int32_t J = 0; J <= 7; ++J)
      for (int32_t Jf = std::max(0, J - 1); Jf <= J + 1; ++Jf) {
        auto sq = m.Squares(m.Block(2 * J, 0), m.Block(2 * Jf, 0));
        if (!sq) continue;
        for (int32_t i = 1; i <= sq->RowCount(); ++i)
          for (int32_t j = 1; j <= sq->ColCount(); ++j) {
            sum[{J, Jf}] += sq->GetRe(i, j);
            all.push_back(sq->GetRe(i, j));
          }
      }
    return std::make_pair(sum, all);
  };
  const auto plain = totals(false, 0);
  const auto zero = totals(true, 0);
  const auto turned = totals(true, 30);
  ASSERT_EQ(zero.second.size(), plain.second.size());
  for (size_t i = 0; i < plain.second.size(); ++i)
    EXPECT_NEAR(zero.second[i], plain.second[i], 1e-12);
  bool changed = false;
  for (const auto& [k, v] : plain.first) {
    EXPECT_NEAR(turned.first.at(k), v, 1e-10 * std::max(1.0, v)) << k.first << " " << k.second;
  }
  for (size_t i = 0; i < plain.second.size() && i < turned.second.size(); ++i)
    changed = changed || std::fabs(turned.second[i] - plain.second[i]) > 1e-6;
  EXPECT_TRUE(changed);
}

// HDip in the frame: the axis on z joins equal K only, the axis on y gives
// purely imaginary elements, and a spherical moment of negative component
// changes the sign of K' > K elements against K' < K ones.
TEST(AsymTopSpectrumTest, HDipFrameComponents) {
  TSpectrumModel m;
  m.SetGroup(PG::C1);
  TCartesianTransitionMoment* ta = m.Cartesian(TabcAxis::a); // z in Ir
  TCartesianTransitionMoment* tc = m.Cartesian(TabcAxis::c); // y in Ir
  auto* sp = TMNode::New<TSphericalTransitionMoment>(m.Group);
  // Before naming the states: an "auto" component would be resolved then.
  sp->SetSetting(TSphericalTransitionMoment::sComponent, -2);
  sp->SetBraKetName("X", "X");
  auto* spPlus = TMNode::New<TSphericalTransitionMoment>(m.Group);
  spPlus->SetSetting(TSphericalTransitionMoment::sComponent, 2);
  spPlus->SetBraKetName("X", "X");
  ASSERT_EQ(m.Fixup(), nullptr);
  ASSERT_EQ(sp->Component, -2);
  for (int32_t N2 : {2, 4, 6})
    for (int32_t K = -N2; K <= N2; K += 2)
      for (int32_t Kp = -N2 - 2; Kp <= N2 + 2; Kp += 2) {
        if (std::abs(Kp) > N2 + 2) continue;
        const Complex z = m.State->HDip(ta, N2, K, N2 + 2, Kp);
        if (K != Kp) {
          EXPECT_EQ(z.Re, 0);
        }
        EXPECT_EQ(z.Im, 0);
        const Complex y = m.State->HDip(tc, N2, K, N2 + 2, Kp);
        EXPECT_EQ(y.Re, 0);
        if (std::abs(K - Kp) == 2 && std::abs(Kp) <= N2 + 2 && std::abs(K) < N2) {
          EXPECT_NE(y.Im, 0) << N2 << " " << K << " " << Kp;
        }
      }
  // Against the same moment of positive component: the K' > K element
  // changes sign, the K' < K one does not.
  for (auto [K, Kp] : {std::pair{0, 2}, std::pair{0, -2}, std::pair{2, 4}, std::pair{-2, -4}}) {
    const Complex minus = m.State->HDip(sp, 4, K, 4, Kp);
    const Complex plus = m.State->HDip(spPlus, 4, K, 4, Kp);
    ASSERT_NE(plus.Re, 0) << K << " " << Kp;
    EXPECT_EQ(minus.Re, Kp > K ? -plus.Re : plus.Re) << K << " " << Kp;
  }
  // The spherical element against the 3j symbol, written out here for
  // <1 0|T(1,-1)|1 1>: the extra sign of K' > K, (-1)^(1-0), 3 and
  // (1 1 1; 0 -1 1), an odd column swap of (1 1 1; -1 0 1) = 1/sqrt 6.
  const Complex e = m.State->HDip(sp, 2, 0, 2, 2);
  EXPECT_NEAR(e.Re, -3.0 / std::sqrt(6.0), 1e-14);
}

// The magnetic moments: the Delta K filter of the g tensors, no electron
// spin g-tensor element without spin, and the nuclear moment's unit element.
TEST(AsymTopSpectrumTest, MagneticMoments) {
  TSpectrumModel m;
  m.SetGroup(PG::C1);
  auto* gs = TMNode::New<TAsymmetricTopOrbitalTransitionMoment>(m.Group);
  gs->SetBraKetName("X", "X");
  auto* gr = TMNode::New<TAsymmetricTopRotationalTransitionMoment>(m.Group);
  gr->SetBraKetName("X", "X");
  gr->SetParameter(TAsymmetricTopRotationalTransitionMoment::pgraa, 0.3);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_TRUE(gs->Magnetic);
  EXPECT_FALSE(gs->NuclearMagnetons);
  EXPECT_TRUE(gr->NuclearMagnetons);
  EXPECT_EQ(gs->PairName(), "gs");
  EXPECT_EQ(gr->PairName(), "gr");
  EXPECT_DOUBLE_EQ(gs->GetParameter(TAsymmetricTopOrbitalTransitionMoment::pgsaa), CODATA::Ge);
  EXPECT_DOUBLE_EQ(gs->GetParameter(TAsymmetricTopOrbitalTransitionMoment::pgscc), CODATA::Ge);
  EXPECT_EQ(gs->GetParameter(TAsymmetricTopOrbitalTransitionMoment::pgsabbar), 0);
  EXPECT_TRUE(gs->CheckProjections(0, 4));
  EXPECT_TRUE(gs->CheckProjections(2, 6));
  EXPECT_FALSE(gs->CheckProjections(0, 6));
  EXPECT_TRUE(m.Mol->IsValidChildClass(&TAsymmetricTopOrbitalTransitionMoment::StaticClassInfo()));

  TEigenvalues* e = m.Block(4, 0);
  int32_t nonzeroRot = 0;
  for (int32_t i = 0; i < e->NComponents(); ++i)
    for (int32_t j = 0; j < e->NComponents(); ++j) {
      int32_t q = 0;
      const Complex s = m.State->RotationalTransitionMatrixElement(e->Component(i), e->Component(j),
                                                                   1, 1, gs, 0, q);
      EXPECT_EQ(s.Re, 0);
      EXPECT_EQ(s.Im, 0);
      const Complex r = m.State->RotationalTransitionMatrixElement(e->Component(i), e->Component(j),
                                                                   1, 1, gr, 0, q);
      // g_aa with a on z: only K = K' (Delta K of 0).
      if (q != 0) {
        EXPECT_EQ(r.Re, 0);
      }
      nonzeroRot += r.Re != 0;
    }
  EXPECT_GT(nonzeroRot, 0);
}

TEST(AsymTopSpectrumTest, NuclearMagneticMoment) {
  TSpectrumModel m;
  m.SetGroup(PG::C1);
  auto* nm = TMNode::New<TNuclearMagneticMoment>(m.Group);
  nm->SetBraKetName("X", "X");
  ASSERT_EQ(m.Fixup(), nullptr);
  TEigenvalues* e2 = m.Block(4, 0);
  TEigenvalues* e3 = m.Block(6, 0);
  for (TEigenvalues* f : {e2, e3})
    for (int32_t i = 0; i < e2->NComponents(); ++i)
      for (int32_t j = 0; j < f->NComponents(); ++j)
        for (int32_t sb : {1, -1}) {
          auto* a = static_cast<TAsymmetricTopBasisState*>(e2->Component(i));
          auto* b = static_cast<TAsymmetricTopBasisState*>(f->Component(j));
          int32_t q = 0;
          const Complex r = m.State->RotationalTransitionMatrixElement(a, b, 1, sb, nm, 0, q);
          const bool same = a->N == b->N && a->J == b->J && a->K == sb * b->K;
          EXPECT_EQ(r.Re, same ? 1.0 : 0.0);
          EXPECT_EQ(r.Im, 0);
          EXPECT_EQ(q, a->K - sb * b->K);
        }
}

namespace {

// Reads quantum numbers as plain (J-format) values.
class TAsymBranchReader : public TObservationsReaderBase {
public:
  bool ReadQuantumNumber(int32_t& value, const std::string& text) override {
    return !QuantumNumber::TryStrToQuantumNumber(text, value, TQuantumNumberFormat::qftJ);
  }
  void ReportError(const std::string& msg) override { Errors.push_back(msg); }
  std::string NextItem() override { return {}; }
  std::vector<std::string> Errors;
};

} // namespace

// "rQ1,1(2)": lower 2_11, upper J 2 searched at Ka 2 with any Kc, in the
// first symmetry the branch rank allows with the lower one. With the C2
// axis along b that symmetry holds the ee levels, so 2_20 alone matches.
TEST(AsymTopSpectrumTest, BranchLabels) {
  TSpectrumModel m;
  m.SetGroup(PG::C2v, TabcAxis::b, TabcAxis::a);
  m.Cartesian(TabcAxis::b);
  ASSERT_EQ(m.Fixup(), nullptr);
  TAsymBranchReader reader;
  TObservation obs;
  ASSERT_TRUE(m.State->ReadBranchFormat("rQ1,1(2)", obs, m.State, &reader)) << obs.Name;
  EXPECT_EQ(obs.LowerJ, 4);
  EXPECT_EQ(obs.UpperJ, 4);
  ASSERT_GE(obs.LowerSym, 0);
  ASSERT_GT(obs.LowerNumber, 0);
  const TAsymmetricTopBasisState* lo = Dominant(m.Block(4, obs.LowerSym), obs.LowerNumber);
  EXPECT_EQ(lo->Ka, 2);
  EXPECT_EQ(lo->Kc, 2);
  int32_t expectedUpper = -1;
  for (int32_t s = 0; s <= m.Mol->LastSym() && expectedUpper < 0; ++s)
    if (m.Mol->AllowedByRank(reader.BranchRank, s, obs.LowerSym)) expectedUpper = s;
  EXPECT_EQ(obs.UpperSym, expectedUpper);
  TEigenvalues* up = m.Block(4, obs.UpperSym);
  ASSERT_GT(obs.UpperNumber, 0);
  const TAsymmetricTopBasisState* b = Dominant(up, obs.UpperNumber);
  EXPECT_EQ(b->Ka, 4);
  EXPECT_EQ(b->Kc, 0);
  EXPECT_EQ(obs.Name.substr(0, 9), " rQ1,1(2)");
  EXPECT_NE(obs.Name.find(" : "), std::string::npos);
  EXPECT_NE(obs.Name.find(" - "), std::string::npos);

  // One letter: Delta K = Delta J = 0. A b-type rule leaves no ee level of
  // Ka 1, so the search fails and says what it looked for.
  TObservation q;
  EXPECT_FALSE(m.State->ReadBranchFormat("Q1,1(2)", q, m.State, &reader));
  EXPECT_EQ(q.UpperJ, 4);
  EXPECT_EQ(q.LowerJ, 4);
  EXPECT_NE(q.Name.find("Ka=1 - "), std::string::npos) << q.Name;
  // rR steps J and Ka: 1_11 <- 0_00.
  TObservation r;
  ASSERT_TRUE(m.State->ReadBranchFormat(" rR0,0(0) ", r, m.State, &reader)) << r.Name;
  EXPECT_EQ(r.LowerJ, 0);
  EXPECT_EQ(r.UpperJ, 2);
  EXPECT_EQ(Dominant(m.Block(2, r.UpperSym), r.UpperNumber)->Kc, 2);

  for (const char* bad : {"rQ11(2)", "rQ1,(2)", "rQ1,1()", "rQ1,1(2", "aQ1,1(2)", "rQ1,1(2)x",
                          "rQx,1(2)", "", "rQ1,1(99)"}) {
    TObservation o;
    EXPECT_FALSE(m.State->ReadBranchFormat(bad, o, m.State, &reader)) << bad;
  }
  EXPECT_TRUE(reader.Errors.empty());

  // Steps are doubled.
  EXPECT_EQ(m.State->BumpBranchQno("rQ1,1(2)", 2, TQnoType::qtA), "rQ2,1(2)");
  EXPECT_EQ(m.State->BumpBranchQno("rQ1,1(2)", 2, TQnoType::qtB), "rQ1,2(2)");
  EXPECT_EQ(m.State->BumpBranchQno("rQ1,1(2)", 2, TQnoType::qtJ), "rQ1,1(3)");
}

// C2v with the C2 axis along a and c on x, representation Ir.
TEST(AsymTopSpectrumTest, SymmetryTable) {
  TSpectrumModel m;
  m.SetGroup(PG::C2v, TabcAxis::a, TabcAxis::c);
  ASSERT_EQ(m.Fixup(), nullptr);
  ChannelCapture out;
  m.State->SymmetryTable(out.channel);
  const std::string text = out.Text();
  std::vector<std::string> lines;
  for (size_t p = 0; p < text.size();) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(p, e - p);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    p = e + 1;
  }
  ASSERT_GT(lines.size(), 6u);
  EXPECT_EQ(lines[0].substr(0, 19), "Symmetry Table for ");
  EXPECT_NE(lines[0].find(" C2v PseudoC2v:False Ir C2zaxis:a C2xaxis:c"), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1], " A1 0 ee E+ Ka+Kc=N   (Even N) E- Ka+Kc=N+1 (Odd N) ");
  const char* classOf[4] = {" ee ", " eo ", " oo ", " oe "};
  for (int32_t s = 0; s < 4; ++s)
    EXPECT_EQ(lines[size_t(1 + s)].substr(5, 4), classOf[s]) << lines[size_t(1 + s)];
  EXPECT_TRUE(lines[3].ends_with(" (Old Sym 3)")) << lines[3];
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "J adjusted Symmetry Table");
  auto has = [&](const std::string& s) {
    return std::find(lines.begin(), lines.end(), s) != lines.end();
  };
  EXPECT_TRUE(has("1 Photon(s)"));
  EXPECT_TRUE(has("2 Photon(s)"));
  int32_t components = 0;
  for (const std::string& l : lines)
    components += l.starts_with("T(") && l.find(") = ") != std::string::npos;
  EXPECT_EQ(components, 3 + 9);
  // The frame of Ir: z is a, x is b, y is c.
  EXPECT_TRUE(has("T(1,0) = a")) << text;
  EXPECT_TRUE(has("T(1,1) = -0.707106781186548*b - 0.707106781186548i*c")) << text;
}

// The symbolic lists of the electric moments agree with the numeric elements
// between signed components of every pair of blocks J, J + 0, 1: singlet and
// doublet, each principal axis on each frame axis, and a spherical moment of
// negative component.
TEST(AsymTopSpectrumTest, SymbolicElementsMatchNumeric) {
  Global::NExprFailures = 0;
  int32_t compared = 0;
  for (int32_t S : {0, 1})
    for (TRepresentation r : {TRepresentation::Ir, TRepresentation::IIr, TRepresentation::IIIr}) {
      TSpectrumModel m;
      m.SetGroup(PG::C1);
      m.Mol->SetRepresentation(TAsymmetricMolecule::sRepresentation, r);
      m.Mol->SetSetting(TMolecule::sJmax, 4);
      m.Mix->SetFlag(TMixture::sAllowComplex, true);
      if (S) m.State->SetSetting(TState::sS, 1);
      std::vector<TTransitionMoment*> moments{m.Cartesian(TabcAxis::a, 0.7),
                                              m.Cartesian(TabcAxis::b, 1.1),
                                              m.Cartesian(TabcAxis::c, 0.4)};
      auto* sp = TMNode::New<TSphericalTransitionMoment>(m.Group);
      sp->SetSetting(TSphericalTransitionMoment::sComponent, -2);
      sp->SetBraKetName("X", "X");
      moments.push_back(sp);
      ASSERT_EQ(m.Fixup(), nullptr);
      for (TTransitionMoment* t : moments) {
        ASSERT_TRUE(t->CheckMatrixElementsAvailable());
        ASSERT_FALSE(t->Elements.empty());
      }
      // The levels are made first: this molecule type has no symbolic
      // Hamiltonian to check them against.
      std::map<int32_t, TEigenvalues*> blocks;
      for (int32_t J2 = S; J2 <= 8; J2 += 2)
        blocks[J2] = m.Block(J2, 0);
      MatrixElements::ExprChecking.store(true);
      for (int32_t J2 = S; J2 <= 6; J2 += 2)
        for (int32_t J2f = J2; J2f <= J2 + 2; J2f += 2) {
          TEigenvalues* ei = blocks[J2];
          TEigenvalues* ef = blocks[J2f];
          for (int32_t i = 0; i < ei->NComponents(); ++i)
            for (int32_t j = 0; j < ef->NComponents(); ++j)
              for (int32_t sa : {1, -1})
                for (int32_t sb : {1, -1}) {
                  TAsymmetricTopBasisState a(nullptr, 0, 0, 0), b(nullptr, 0, 0, 0);
                  a.CopyFrom(ei->Component(i), sa);
                  b.CopyFrom(ef->Component(j), sb);
                  for (TTransitionMoment* t : moments) {
                    int32_t q = 0;
                    const Complex v =
                        m.State->RotationalTransitionMatrixElement(&a, &b, 1, 1, t, 0, q);
                    m.State->CheckedMatrixElement(&a, &b, 1, 1, t->RotationalList(), v, t, false);
                    compared += v.Re != 0 || v.Im != 0;
                  }
                }
        }
      MatrixElements::ExprChecking.store(false);
    }
  EXPECT_GT(compared, 1000);
  EXPECT_EQ(Global::NExprFailures.load(), 0);
}

// Isotropic g tensors: g N and g S commute with the rigid-rotor Hamiltonian,
// so each level's squares summed over final levels are those of N_Z or S_Z
// within its multiplet: N(N+1)(2N+1)/3 and S(S+1)(2J+1)/3 times one common
// factor (the magneton), whatever the asymmetry.
TEST(AsymTopSpectrumTest, IsotropicGTensorSums) {
  struct TCase {
    bool spin;
  } cases[] = {{false}, {true}};
  for (const TCase& c : cases) {
    TSpectrumModel m;
    m.SetGroup(PG::C1);
    m.Mol->SetSetting(TMolecule::sJmax, 8);
    TTransitionMoment* t;
    if (c.spin) {
      m.State->SetSetting(TState::sS, 1);
      t = TMNode::New<TAsymmetricTopOrbitalTransitionMoment>(m.Group);
    } else {
      auto* g = TMNode::New<TAsymmetricTopRotationalTransitionMoment>(m.Group);
      for (int32_t i : {TAsymmetricTopRotationalTransitionMoment::pgraa,
                        TAsymmetricTopRotationalTransitionMoment::pgrbb,
                        TAsymmetricTopRotationalTransitionMoment::pgrcc})
        g->SetParameter(i, 0.4);
      t = g;
    }
    t->SetBraKetName("X", "X");
    ASSERT_EQ(m.Fixup(), nullptr);
    double unit = 0;
    const int32_t first = c.spin ? 1 : 2;
    for (int32_t J2 = first; J2 <= 13; J2 += 2) {
      TEigenvalues* ei = m.Block(J2, 0);
      std::vector<double> sum(size_t(ei->NBasis) + 1, 0.0);
      for (int32_t J2f = std::max(first, J2 - 2); J2f <= J2 + 2; J2f += 2) {
        auto sq = m.Squares(ei, m.Block(J2f, 0), t);
        if (!sq) continue;
        for (int32_t i = 1; i <= sq->RowCount(); ++i)
          for (int32_t j = 1; j <= sq->ColCount(); ++j)
            sum[size_t(i)] += sq->GetRe(i, j);
      }
      for (int32_t i = 1; i <= ei->NBasis; ++i) {
        const double N = Dominant(ei, i)->N / 2.0, J = J2 / 2.0;
        const double expected = c.spin ? 0.75 * (2 * J + 1) / 3 : N * (N + 1) * (2 * N + 1) / 3;
        const double ratio = sum[size_t(i)] / expected;
        if (unit == 0) unit = ratio;
        EXPECT_NEAR(ratio, unit, 1e-10 * unit) << "spin " << c.spin << " J2 " << J2 << " " << i;
      }
    }
    EXPECT_GT(unit, 0);
  }
}

// Intensity perturbations are not handled by this molecule type: asking for
// their element says so.
TEST(AsymTopSpectrumTest, IntensityPerturbationNotYetImplemented) {
  TSpectrumModel m;
  m.SetGroup(PG::C1);
  TCartesianTransitionMoment* t = m.Cartesian(TabcAxis::a);
  ASSERT_EQ(m.Fixup(), nullptr);
  // Made before the blocks: a new child clears the manifold's cache.
  auto* p = TMNode::New<TPerturbation>(t);
  TEigenvalues* e0 = m.Block(0, 0);
  TEigenvalues* e1 = m.Block(2, 0);
  int32_t q = 0;
  EXPECT_EQ(Message([&] {
              m.State->RotationalTransitionMatrixElement(e0->Component(0), e1->Component(0), 1, 1,
                                                         p, 0, q);
            }),
            std::string(Mixture::NotYet().what()));
}

// The key text of an element: J, N, K changes in that order.
TEST(AsymTopSpectrumTest, MatrixElementType) {
  TSpectrumModel m;
  ASSERT_EQ(m.Fixup(), nullptr);
  TMatrixElement e;
  e.Signature = {1, 0, -1};
  const std::string phases = MatrixElements::ShowElementPhases(e, "mu", false);
  EXPECT_EQ(m.State->MatrixElementType(e, "mu", false), "<J-1,N  ,K+1" + phases + "J,N,K>");
  e.Signature = {-2, 1};
  EXPECT_EQ(m.State->MatrixElementType(e, "mu", false),
            "<N+1,K-2" + MatrixElements::ShowElementPhases(e, "mu", false) + "N,K>");
}
