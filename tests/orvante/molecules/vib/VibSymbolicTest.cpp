// Symbolic elements of vibrational operators and of the electronic state's
// parameters: the lists' signatures, their values against the oscillator
// formulas, the engine's numeric-against-symbolic check on whole models,
// printed headings, and mode parameters turned into perturbations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/OVWork.h"
#include "orvante/molecules/vib/VibOscillator.h"
#include "orvante/node/Global.h"
#include "tests/orvante/molecules/vib/VibModel.h"
#include "utils/ExprTree.h"
#include "utils/Worker.h"

namespace {

using Vib::TPointGroup;
using Vib::TVibrationalOperator;
using VibTest::TModel;

struct TChecking {
  TChecking() : was(MatrixElements::ExprChecking.exchange(true)) {}
  ~TChecking() { MatrixElements::ExprChecking.store(was); }
  bool was;
};

std::vector<std::vector<int32_t>> Signatures(const TMatrixElements& l) {
  std::vector<std::vector<int32_t>> r;
  for (const TMatrixElement& e : l)
    r.push_back(std::vector<int32_t>(e.Signature.begin(), e.Signature.end()));
  return r;
}

} // namespace

TEST(VibSymbolic, ListsOfEachOperatorKind) {
  TModel m(TPointGroup::C1, 2);
  m.AddState("X");
  m.Fixup();
  auto list = [&](TVibrationalOperator op, std::vector<int32_t> p) {
    return Vib::SymbolicMatrixElements(Vib::TVibPertEquiv{op, p}, m.Mol);
  };
  EXPECT_EQ(Signatures(list(TVibrationalOperator::q, {2, 0})),
            (std::vector<std::vector<int32_t>>{{-2, 0}, {0, 0}, {2, 0}}));
  EXPECT_EQ(Signatures(list(TVibrationalOperator::q, {1, 1})),
            (std::vector<std::vector<int32_t>>{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}));
  EXPECT_EQ(Signatures(list(TVibrationalOperator::qSigned, {1, 1})),
            (std::vector<std::vector<int32_t>>{{-1, -1}, {1, 1}}));
  EXPECT_TRUE(list(TVibrationalOperator::Gaussian, {1, 0}).empty());

  // x (2, 0): (1/2 + v1)² on the diagonal.
  TMatrixElements x = list(TVibrationalOperator::x, {2, 0});
  ASSERT_EQ(x.size(), 1u);
  Vib::VVariable(0)->SetValue(3);
  EXPECT_DOUBLE_EQ(x[0].Expr->RealValue(), 3.5 * 3.5);

  // The q² elements are the oscillator's.
  TMatrixElements q2 = list(TVibrationalOperator::q, {2, 0});
  for (const TMatrixElement& e : q2)
    EXPECT_NEAR(e.Expr->RealValue(), Vib::VNVP(3 + e.Signature[0], 2, 3), 1e-14);

  // Renner-Teller on a Π state: two changes and their mirror images.
  TModel r(TPointGroup::CInfinityv, 1);
  TElectronicState* s = r.AddState("X", 2);
  s->Mode(0)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  r.Fixup();
  TMatrixElements rt =
      Vib::SymbolicMatrixElements(Vib::TVibPertEquiv{TVibrationalOperator::q, {-1}}, r.Mol);
  EXPECT_EQ(Signatures(rt), (std::vector<std::vector<int32_t>>{
                                {-1, 1, -1, -1}, {1, 1, -1, -1}, {-1, -1, 1, 1}, {1, -1, 1, 1}}));
}

TEST(VibSymbolic, LevelsPassTheNumericAgainstSymbolicCheck) {
  for (bool complex : {false, true}) {
    TChecking on;
    const int32_t before = Global::NExprFailures.load();
    {
      // Every mode constant of a bent molecule.
      TModel m(TPointGroup::C2v, 2);
      m.Mix->SetFlag(TMixture::sAllowComplex, complex);
      TElectronicState* s = m.AddState("X");
      s->SetParameter(TState::pOrigin, 5);
      TModel::SetMode(s, 0, 3, {1500, -7, 0.3, -0.01});
      TModel::SetMode(s, 1, 2, {700, -3, 0.1, 0.002});
      m.Fixup();
      for (int32_t sym = 0; sym < 4; ++sym)
        ASSERT_GE(m.Block(0, sym)->NBasis, 0);
    }
    {
      // A ³Π state with a Π mode: spin-orbit, spin-spin, o, gll, ε.
      TModel m(TPointGroup::CInfinityv, 1);
      m.Mix->SetFlag(TMixture::sAllowComplex, complex);
      TElectronicState* s = m.AddState("X", 2, 2);
      s->SetParameter(TElectronicState::pA, 40);
      s->SetParameter(TElectronicState::pLambdaSS, 3);
      s->SetParameter(TElectronicState::po, 0.7);
      s->Mode(0)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
      TModel::SetMode(s, 0, 2, {600, -2, 0, 0, 1.5, 0.2});
      m.Fixup();
      for (int32_t sym = 0; sym <= 5; ++sym)
        ASSERT_GE(m.Block(0, sym)->NBasis, 0);
    }
    {
      // A ¹Δ state: its Renner-Teller term is quartic in the Π mode.
      TModel m(TPointGroup::CInfinityv, 2);
      m.Mix->SetFlag(TMixture::sAllowComplex, complex);
      TElectronicState* s = m.AddState("X", 3);
      s->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
      TModel::SetMode(s, 0, 2, {1100, -4, 0, 0, 0, 0.5});
      TModel::SetMode(s, 1, 4, {600, -2, 0, 0, 1.5, 0.2});
      m.Fixup();
      for (int32_t sym = 0; sym <= 7; ++sym)
        ASSERT_GE(m.Block(0, sym)->NBasis, 0);
    }
    EXPECT_EQ(Global::NExprFailures.load(), before) << complex;
  }
}

// Each operator kind in a model of its own, with and without complex
// elements: every element of every block, signed and between symmetrised
// pairs, agrees with the perturbation's symbolic lists. The linear models
// have Σ pairs (functions with non-zero l, Λ or Ω that meet their mirror
// images), so the cross terms of the symmetrised lists are exercised.
TEST(VibSymbolic, PerturbationsOfEveryKindPassTheNumericAgainstSymbolicCheck) {
  struct TCase {
    TPointGroup Group;
    int32_t StateSym, S2;
    std::vector<int32_t> ModeSym;
    TVibrationalOperator Op;
    std::vector<int32_t> Powers;
  };
  const TCase cases[] = {
      {TPointGroup::CInfinityv, 0, 0, {0, 0, 2}, TVibrationalOperator::x, {1, 0, 2}},
      {TPointGroup::CInfinityv, 0, 0, {0, 0, 2}, TVibrationalOperator::q, {1, 0, 2}},
      {TPointGroup::CInfinityv, 0, 0, {0, 0, 2}, TVibrationalOperator::qSigned, {1, 1, 0}},
      {TPointGroup::C2v, 0, 0, {0, 2}, TVibrationalOperator::qp, {1, 0}},
      {TPointGroup::C2v, 0, 0, {0, 2}, TVibrationalOperator::qp, {1, 1}},
      {TPointGroup::C2v, 0, 0, {0, 0}, TVibrationalOperator::qp, {3, 2}},
      {TPointGroup::CInfinityv, 2, 0, {0, 2}, TVibrationalOperator::q, {0, -2}},
      {TPointGroup::CInfinityv, 2, 2, {0, 2}, TVibrationalOperator::q, {1, -2}},
      {TPointGroup::DInfinityh, 4, 2, {0, 5}, TVibrationalOperator::q, {2, -2}},
      {TPointGroup::CInfinityv, 3, 0, {0, 2}, TVibrationalOperator::q, {0, -4}},
      {TPointGroup::DInfinityh, 0, 0, {0, 5, 5}, TVibrationalOperator::q, {0, 2, 2}},
  };
  for (bool complex : {false, true})
    for (const TCase& c : cases) {
      TChecking on;
      const int32_t before = Global::NExprFailures.load();
      TModel m(c.Group, int32_t(c.ModeSym.size()));
      m.Mix->SetFlag(TMixture::sAllowComplex, complex);
      TElectronicState* s = m.AddState("X", c.StateSym, c.S2);
      if (c.S2 > 0) s->SetParameter(TElectronicState::pA, 30);
      for (size_t i = 0; i < c.ModeSym.size(); ++i) {
        s->Mode(int32_t(i))->SetSetting(TBaseVibrationalMode::sSymmetry, c.ModeSym[i]);
        TModel::SetMode(s, int32_t(i), 2, {900.0 + 350 * double(i), -3, 0, 0, 0.8, 0.1});
      }
      TVibrationalPerturbation* p = m.AddPerturbation(s, c.Op, c.Powers, 7.5);
      m.Fixup();
      int32_t functions = 0;
      for (int32_t sym = 0; sym <= std::min(m.Mol->LastSym(), 6); ++sym)
        functions += std::max(m.Block(0, sym)->NBasis, 0);
      EXPECT_GT(functions, 0);
      EXPECT_FALSE(p->SymmetrizedPertElements.empty()) << p->PairName();
      EXPECT_EQ(Global::NExprFailures.load(), before) << p->PairName() << " complex " << complex;
    }
}

TEST(VibSymbolic, HeadingsAndConversionToPerturbations) {
  TModel m(TPointGroup::CInfinityv, 2);
  TElectronicState* s = m.AddState("X");
  s->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  m.Fixup();
  TMatrixElement e;
  e.Signature = {1, 0, 0};
  const std::string h = s->MatrixElementType(e, "H", false);
  EXPECT_EQ(h.rfind("<v1+1,v2(l2)", 0), 0u) << h;
  EXPECT_EQ(h.substr(h.size() - 10), "v1,v2(l2)>") << h;

  // Mode parameters named by mode number; xOmega of mode 2 as a perturbation.
  TModel c(TPointGroup::C1, 2);
  TElectronicState* x = c.AddState("X");
  TModel::SetMode(x, 0, 2, {1200, -4});
  TModel::SetMode(x, 1, 3, {800, -6});
  c.Fixup();
  const int32_t own = x->GetNParameters(), per = x->Modes[0]->GetNParameters();
  EXPECT_EQ(x->NParameterVariables(), own + 2 * per);
  EXPECT_EQ(x->ParameterVariable(own + 1, "")->Variable()->Name, "Omega1");
  EXPECT_EQ(x->ParameterVariable(own + per + 2, "")->Variable()->Name, "xOmega2");
  EXPECT_EQ(x->ParameterVariable(own + per + 2, "")->Variable()->GetValue(), -6);
  const std::vector<double> before = c.Levels(0, 0);
  EXPECT_EQ(x->ConvertParameter(own + 1, true), nullptr);
  auto* p = dynamic_cast<TVibrationalPerturbation*>(x->ConvertParameter(own + per + 2, true));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetOperator(), TVibrationalOperator::x);
  EXPECT_EQ(p->Power(0), 0);
  EXPECT_EQ(p->Power(1), 2);
  EXPECT_EQ(p->GetParameter(TPerturbation::pValue), -6);
  EXPECT_EQ(x->Mode(1)->GetParameter(TVibrationalMode::pxOmega), 0);
  c.Fixup();
  const std::vector<double> after = c.Levels(0, 0);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_NEAR(after[i], before[i], 1e-10) << i;
}

// The perturbation's own list against its numeric element, pair by pair and
// component by component, for every block of the model.
TEST(VibSymbolic, PerturbationListsReproduceTheNumericElement) {
  struct TCase {
    TPointGroup Group;
    int32_t StateSym;
    std::vector<int32_t> ModeSym;
    TVibrationalOperator Op;
    std::vector<int32_t> Powers;
  };
  const TCase cases[] = {
      {TPointGroup::C1, 0, {0, 0, 0}, TVibrationalOperator::x, {2, 1, 0}},
      {TPointGroup::C1, 0, {0, 0, 0}, TVibrationalOperator::q, {1, 2, 0}},
      {TPointGroup::C1, 0, {0, 0, 0}, TVibrationalOperator::qSigned, {1, -2, 0}},
      {TPointGroup::C1, 0, {0, 0, 0}, TVibrationalOperator::qSigned, {1, 1, 3}},
      {TPointGroup::CInfinityv, 0, {0, 2}, TVibrationalOperator::q, {1, 2}},
      {TPointGroup::CInfinityv, 2, {0, 2}, TVibrationalOperator::q, {0, -2}},
      {TPointGroup::CInfinityv, 2, {0, 2}, TVibrationalOperator::q, {1, -2}},
  };
  for (const TCase& c : cases) {
    TModel m(c.Group, int32_t(c.ModeSym.size()));
    TElectronicState* s = m.AddState("X", c.StateSym);
    for (size_t i = 0; i < c.ModeSym.size(); ++i) {
      s->Mode(int32_t(i))->SetSetting(TBaseVibrationalMode::sSymmetry, c.ModeSym[i]);
      TModel::SetMode(s, int32_t(i), 3, {1000.0 + 300 * double(i)});
    }
    TVibrationalPerturbation* p = m.AddPerturbation(s, c.Op, c.Powers, 2.5);
    m.Fixup();
    TMatrixElements list = p->SymbolicMatrixElements(true);
    int32_t nonZero = 0;
    for (int32_t sym = 0; sym <= m.Mol->LastSym() && sym <= 5; ++sym) {
      TEigenvalues* e = m.Block(0, sym);
      for (int32_t i = 1; i <= e->NBasis; ++i)
        for (int32_t j = 1; j <= e->NBasis; ++j) {
          auto* a = VibTest::Fn(e, i);
          auto* b = VibTest::Fn(e, j);
          for (int32_t sa : {1, -1})
            for (int32_t sb : {1, -1}) {
              if ((sa < 0 && a->SymmetrySign == 0) || (sb < 0 && b->SymmetrySign == 0)) continue;
              const double numeric = p->MatrixElement(a->Qnos, b->Qnos, sa, sb).Re;
              const TIntegerArray sig = a->MakeSignedSignature(sa, b, sb);
              double symbolic = 0;
              for (const TMatrixElement& el : list)
                if (el.Expr && MatrixElements::SignaturesMatch(el.Signature, sig)) {
                  a->SetSignedSymbolicVariables(b, sb);
                  symbolic = el.Expr->RealValue();
                  break;
                }
              nonZero += numeric != 0;
              EXPECT_NEAR(symbolic, numeric, 1e-12)
                  << p->PairName() << " " << a->BasisLabel() << " " << b->BasisLabel() << sa << sb;
            }
        }
    }
    EXPECT_GT(nonZero, 0) << p->PairName();
  }
}

// Symbolic elements derived on 8 workers are those derived serially, and
// the levels of a model with a Fermi and a Darling-Dennison perturbation
// are the same, in the same order, with the pool grown after the fix-up.
TEST(VibSymbolic, WorkersGiveTheSerialElementsAndLevels) {
  auto model = [](TModel& m) {
    TElectronicState* s = m.AddState("X");
    TModel::SetMode(s, 0, 2, {3000, -20, 0.1});
    TModel::SetMode(s, 1, 4, {1500, -8, 0.05});
    TModel::SetMode(s, 2, 3, {2900, -18});
    m.AddPerturbation(s, TVibrationalOperator::qSigned, {1, -2, 0}, 40);
    m.AddPerturbation(s, TVibrationalOperator::qSigned, {2, 0, -2}, 15);
    m.Fixup();
  };
  auto texts = [](TModel& m) {
    auto* s = static_cast<TElectronicState*>(m.Man->GetState(0));
    s->CheckMatrixElementsAvailable(false);
    std::vector<std::string> r;
    for (const TMatrixElement& e : s->RotationalElements)
      r.push_back(s->MatrixElementType(e, "H", false) + " = " + e.Expr->Text(true));
    return r;
  };
  TModel serial(TPointGroup::C1, 3);
  model(serial);
  const std::vector<std::string> want = texts(serial);
  const std::vector<double> levels = serial.Levels(0, 0);
  ASSERT_FALSE(want.empty());
  TModel par(TPointGroup::C1, 3);
  model(par);
  struct TPool {
    TPool() { Worker::StartWorkers(8, &TOrvanteWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  Vib::CheckThreadVariables();
  EXPECT_EQ(texts(par), want);
  const std::vector<double> got = par.Levels(0, 0);
  ASSERT_EQ(got.size(), levels.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], levels[i]) << i;
}

// Every mode constant with an equivalent operator becomes a perturbation
// of the manifold; the levels do not move. A Δ state's Renner-Teller term
// is quartic, and a Renner-Teller constant of a non-degenerate mode has no
// element and stays where it is.
TEST(VibSymbolic, ConvertToPerturbationsKeepsTheLevels) {
  for (int32_t stateSym : {2, 3}) {
    TModel m(TPointGroup::CInfinityv, 2);
    TElectronicState* s = m.AddState("X", stateSym);
    s->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
    TModel::SetMode(s, 0, 3, {1300, -6, 0.2, -0.01, 0, 0.3});
    TModel::SetMode(s, 1, 4, {650, -2, 0.05, 0.001, 1.2, 0.15});
    m.Fixup();
    std::vector<std::vector<double>> before;
    for (int32_t sym = 0; sym <= 6; ++sym)
      before.push_back(m.Levels(0, sym));
    s->ConvertToPerturbations(false);
    m.Fixup();
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_NE(s->Mode(i)->GetParameter(TVibrationalMode::pOmega), 0);
      for (int32_t k :
           {TVibrationalMode::pxOmega, TVibrationalMode::pyOmega, TVibrationalMode::pzOmega})
        EXPECT_EQ(s->Mode(i)->GetParameter(k), 0) << i << " " << k;
    }
    EXPECT_EQ(s->Mode(0)->GetParameter(TVibrationalMode::pepsOmega), 0.3);
    EXPECT_EQ(s->Mode(1)->GetParameter(TVibrationalMode::pepsOmega), 0);
    EXPECT_GE(m.Man->Count(), 8);
    for (int32_t sym = 0; sym <= 6; ++sym) {
      const std::vector<double> after = m.Levels(0, sym);
      ASSERT_EQ(after.size(), before[size_t(sym)].size()) << sym;
      for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i], before[size_t(sym)][i], 1e-10) << stateSym << " " << sym << " " << i;
    }
  }
}

// Symmetrised elements are written per stored ket: a molecule whose
// degenerate modes allow too many of them is refused with a message, not
// left to run.
TEST(VibSymbolic, TooManySymmetrisedFunctionsAreRefused) {
  TModel m(TPointGroup::CInfinityv, 5);
  TElectronicState* s = m.AddState("X");
  for (int32_t i = 0; i < 5; ++i) {
    s->Mode(i)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
    TModel::SetMode(s, i, 10, {500.0 + 100 * i});
  }
  m.Fixup();
  TMatrixElements list = Vib::SymbolicMatrixElements(
      Vib::TVibPertEquiv{TVibrationalOperator::x, {1, 0, 0, 0, 0}}, m.Mol);
  try {
    (void)s->ConvertToSymmetrized(list);
    ADD_FAILURE() << "no refusal";
  } catch (const EReportException& e) {
    EXPECT_EQ(e.Message,
              "Too many symmetrised functions for symbolic elements in " + s->UniqueName(false));
  }
}
