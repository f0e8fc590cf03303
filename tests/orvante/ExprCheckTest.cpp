// The numeric-against-symbolic check ("--exprcheck") on the rotor kind:
// its rotational, hyperfine and perturbation elements agree with their
// symbolic forms, a wrong symbolic element is reported and counted without
// stopping the block, and imaginary elements compile their evaluator once.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "orvante/node/Global.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ChannelCapture.h"
#include "tests/orvante/RotorModel.h"
#include "utils/UCompat.h"

namespace {

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

const TMatElemTypes Hrot{TMatElemType::meHrot};

TEigenvalues* Block(TManifold* m, int32_t J2, int32_t sym) {
  return m->Eigenvalues(J2, sym, Hrot, StaticField::ZeroField, true, TPrintLevel::plNone, nullptr,
                        true, 0, true);
}

int32_t Sym(int32_t J2) {
  return (J2 / 2) % 2;
}

TRotorPerturbation* AddPerturbation(TRotorModel&, TManifold* m, const std::string& bra,
                                    const std::string& ket, double value) {
  auto* p = TMNode::New<TRotorPerturbation>(m);
  p->SetBraKetName(bra, ket);
  p->SetParameter(TPerturbation::pValue, value);
  return p;
}

// Expression checking for one scope; the failure count starts from 0.
struct TExprChecking {
  TExprChecking() {
    Global::NExprFailures = 0;
    MatrixElements::ExprChecking.store(true);
  }
  ~TExprChecking() { MatrixElements::ExprChecking.store(false); }
};
} // namespace

TEST(ExprCheckTest, RotorAgreesAndAWrongElementIsReported) {
  TRotorModel r;
  r.State->SetParameter(TState::pOrigin, 17.25);
  r.State->SetParameter(TRotorState::pB, 2);
  r.State->SetParameter(TRotorState::pD, 6.1e-6);
  r.Mol->SetSetting(TMolecule::sJmax, 20);
  ASSERT_EQ(r.Fixup(), nullptr);
  TExprChecking checking;
  r.Mix->MatrixElementsChecked = false;
  r.Mix->CheckMatrixElementsAvailable();
  ASSERT_FALSE(r.State->RotationalElements.empty());
  {
    LogCapture log;
    for (int32_t J = 0; J <= 10; ++J) {
      TEigenvalues* e = Block(r.Man, 2 * J, Sym(2 * J));
      ASSERT_EQ(e->NBasis, 1);
    }
    EXPECT_EQ(Global::NExprFailures.load(), 0) << log.Text();
  }
  // A symbolic element that forgets the centrifugal term: B·J(J+1) only.
  TMatrixElements wrong;
  TMatrixElement w;
  w.Signature = {0};
  TSortedVariableNode* Jv = RigidRotor::JVariable();
  w.Expr = Expr::EB({Jv, "*", Jv, "+", Jv, "*", 2});
  wrong.push_back(std::move(w));
  std::swap(r.State->RotationalElements, wrong);
  LogCapture log;
  TEigenvalues* e = Block(r.Man, 24, Sym(24)); // J = 12
  ASSERT_EQ(e->NBasis, 1);
  EXPECT_EQ(Global::NExprFailures.load(), 1);
  const double x = 12 * 13.0, numeric = 17.25 + 2 * x - 6.1e-6 * x * x, symbolic = 2 * x;
  const std::string first = log.Text().substr(0, log.Text().find('\n'));
  const std::string label = e->GetDominantBasisState(1)->BasisLabel();
  const std::string name = r.State->UniqueName(false);
  EXPECT_EQ(first, "<" + name + ":" + label + " F=24(1)|Hrot|" + name + ":" + label +
                       " F=24(1)> SymbolicMatrixElement: Signature:<J|Hrot|J> Numeric=" +
                       FloatToStr(numeric) + " Symbolic=" + FloatToStr(symbolic) +
                       ", Diff = " + FloatToStr(numeric - symbolic) + " ")
      << log.Text();
  std::swap(r.State->RotationalElements, wrong);
}

TEST(ExprCheckTest, RotorWithANucleusAndAPerturbation) {
  for (bool withQ2 : {false, true}) {
    TRotorModel r;
    r.State->SetParameter(TRotorState::pB, 2.0);
    TRotorState* y = r.AddState(r.Man, "Y");
    y->SetParameter(TState::pOrigin, 3.0);
    y->SetParameter(TRotorState::pB, 2.1);
    TRotorPerturbation* p = AddPerturbation(r, r.Man, "X", "Y", 0.7);
    r.SetNuclei({3});
    auto* n = r.State->NucleusWithSpin(0);
    n->SetParameter(TRotorNucleus::pa, 0.013);
    n->SetParameter(TRotorNucleus::peQq, -0.047);
    n->SetParameter(TRotorNucleus::peQq2, withQ2 ? 0.021 : 0.0);
    r.Mol->SetSetting(TMolecule::sJmax, 10);
    ASSERT_EQ(r.Fixup(), nullptr);
    TExprChecking checking;
    r.Mix->MatrixElementsChecked = false;
    r.Mix->CheckMatrixElementsAvailable();
    EXPECT_FALSE(n->Elements1.empty());
    EXPECT_FALSE(n->Elements2.empty());
    // With nuclei the perturbation keeps a second set of its own.
    EXPECT_FALSE(p->PrimaryElements.empty());
    EXPECT_NE(&p->SecondaryElements(), &p->PrimaryElements);
    LogCapture log;
    int32_t functions = 0;
    for (int32_t F2 = 1; F2 <= 23; F2 += 2)
      for (int32_t sym = 0; sym < 2; ++sym)
        functions += Block(r.Man, F2, sym)->NBasis;
    EXPECT_GT(functions, 40);
    EXPECT_EQ(Global::NExprFailures.load(), 0) << log.Text();
    if (withQ2) continue;
    // The rank-1 factor doubled: every magnetic element of a fresh block
    // with a nucleus-coupled function is reported.
    for (TMatrixElement& e : n->Elements1)
      e.Expr = Expr::EN({e.Expr, "*", 2});
    for (TMatrixElement& e : n->Elements1) {
      delete e.Evaluator;
      e.Evaluator = nullptr;
    }
    r.Man->ClearCache(false);
    Block(r.Man, 5, 0);
    EXPECT_GT(Global::NExprFailures.load(), 0);
    EXPECT_NE(log.Text().find("|Hrot|"), std::string::npos);
    // A perturbation element off by its sign is reported under the pair's name.
    const int32_t before = Global::NExprFailures.load();
    for (TMatrixElement& e : p->SecondaryElements()) {
      e.Expr = Expr::EN({e.Expr, "*", -1});
      delete e.Evaluator;
      e.Evaluator = nullptr;
    }
    r.Man->ClearCache(false);
    Block(r.Man, 7, 0);
    EXPECT_GT(Global::NExprFailures.load(), before);
    EXPECT_NE(log.Text().find("|H|"), std::string::npos) << log.Text();
  }
}

// The whole Hamiltonian element is checked against the state's symmetrised
// set as well (the test kind makes none, so the set is given here): a fault
// there alone is reported although the rotational element agrees.
TEST(ExprCheckTest, TheWholeElementIsCheckedAgainstTheSymmetrisedSet) {
  TRotorModel r;
  r.State->SetParameter(TRotorState::pB, 2.0);
  r.State->SetParameter(TRotorState::pD, 1e-4);
  r.Mol->SetSetting(TMolecule::sJmax, 10);
  ASSERT_EQ(r.Fixup(), nullptr);
  TExprChecking checking;
  r.Mix->MatrixElementsChecked = false;
  r.Mix->CheckMatrixElementsAvailable();
  r.State->CheckMatrixElementsAvailable(true);
  ASSERT_FALSE(r.State->RotationalElements.empty());
  auto give = [&](int32_t factor) {
    r.State->SymmetrizedElements.clear();
    for (const TMatrixElement& e : r.State->RotationalElements) {
      TMatrixElement c;
      c.Signature = e.Signature;
      c.Expr = Expr::EN({e.Expr->Duplicate(), "*", factor});
      r.State->SymmetrizedElements.push_back(std::move(c));
    }
    r.Man->ClearCache(false);
  };
  LogCapture log;
  give(1);
  for (int32_t J = 0; J <= 6; ++J)
    Block(r.Man, 2 * J, Sym(2 * J));
  EXPECT_EQ(Global::NExprFailures.load(), 0) << log.Text();
  give(2);
  Block(r.Man, 8, Sym(8));
  EXPECT_EQ(Global::NExprFailures.load(), 1) << log.Text();
  EXPECT_NE(log.Text().find("SymbolicMatrixElement"), std::string::npos) << log.Text();
}

// So is a perturbation's whole element against its symmetrised list.
TEST(ExprCheckTest, APerturbationIsCheckedAgainstItsSymmetrisedList) {
  TRotorModel r;
  r.State->SetParameter(TRotorState::pB, 2.0);
  TRotorState* y = r.AddState(r.Man, "Y");
  y->SetParameter(TState::pOrigin, 3.0);
  y->SetParameter(TRotorState::pB, 2.1);
  TRotorPerturbation* p = AddPerturbation(r, r.Man, "X", "Y", 0.7);
  r.Mol->SetSetting(TMolecule::sJmax, 10);
  ASSERT_EQ(r.Fixup(), nullptr);
  TExprChecking checking;
  r.Mix->MatrixElementsChecked = false;
  r.Mix->CheckMatrixElementsAvailable();
  ASSERT_TRUE(p->CheckMatrixElementsAvailable());
  ASSERT_FALSE(p->PrimaryElements.empty());
  auto give = [&](int32_t factor) {
    p->SymmetrizedPertElements.clear();
    for (const TMatrixElement& e : p->PrimaryElements) {
      TMatrixElement c;
      c.Signature = e.Signature;
      c.Expr = Expr::EN({e.Expr->Duplicate(), "*", factor});
      p->SymmetrizedPertElements.push_back(std::move(c));
    }
    r.Man->ClearCache(false);
  };
  LogCapture log;
  give(1);
  for (int32_t J = 0; J <= 6; ++J)
    Block(r.Man, 2 * J, Sym(2 * J));
  EXPECT_EQ(Global::NExprFailures.load(), 0) << log.Text();
  give(-1);
  Block(r.Man, 8, Sym(8));
  EXPECT_GT(Global::NExprFailures.load(), 0) << log.Text();
  EXPECT_NE(log.Text().find("|H|"), std::string::npos) << log.Text();
}

TEST(ExprCheckTest, PerturbationListsItsSymbolicElements) {
  TRotorModel r;
  r.AddState(r.Man, "Y");
  TRotorPerturbation* p = AddPerturbation(r, r.Man, "X", "Y", 0.7);
  auto* plain = TMNode::New<TPerturbation>(r.Man);
  plain->SetBraKetName("Y", "X");
  plain->SetParameter(TPerturbation::pValue, 0.2);
  ASSERT_EQ(r.Fixup(), nullptr);
  ChannelCapture a, b, none;
  p->PrettyPrint(a.channel, TPrintLevel::plDetail, "");
  EXPECT_NE(a.Text().find("\n<J|H|J> = " + p->GetName() + "\n"), std::string::npos) << a.Text();
  // A kind without symbolic elements says so, and nothing is raised.
  plain->PrettyPrint(b.channel, TPrintLevel::plDetail, "");
  EXPECT_NE(b.Text().find("Symbolic matrix elements not available for H\n"), std::string::npos)
      << b.Text();
  // Value 0: no symbolic elements listed.
  p->SetParameter(TPerturbation::pValue, 0);
  p->PrettyPrint(none.channel, TPrintLevel::plDetail, "");
  EXPECT_EQ(none.Text().find("<J|H|J>"), std::string::npos) << none.Text();
}

TEST(ExprCheckTest, ImaginaryElements) {
  TRotorModel r;
  r.State->SetParameter(TRotorState::pB, 2);
  ASSERT_EQ(r.Fixup(), nullptr);
  TEigenvalues* e = Block(r.Man, 6, Sym(6)); // J = 3
  TBasisState* A = e->GetDominantBasisState(1);
  TExprChecking checking;
  TSortedVariableNode* Jv = RigidRotor::JVariable();
  // i·sqrt(J(J+1)) as the square root of a negative number.
  TMatrixElements im(1);
  im[0].Signature = {0};
  im[0].Expr = Expr::EB({Jv, "+", 1, "*", Jv, "*", -1, "sqrt"});
  const Complex value(0, std::sqrt(12.0));
  LogCapture log;
  r.State->CheckedMatrixElement(A, A, 1, 1, im, value, nullptr, false);
  EXPECT_EQ(Global::NExprFailures.load(), 0) << log.Text();
  ASSERT_NE(im[0].ImaginaryEvaluator, nullptr);
  TEvaluator* first = im[0].ImaginaryEvaluator;
  r.State->CheckedMatrixElement(A, A, 1, 1, im, Complex(0, 3.0), nullptr, false);
  EXPECT_EQ(Global::NExprFailures.load(), 1);
  EXPECT_NE(log.Text().find(" Imaginary SymbolicMatrixElement"), std::string::npos) << log.Text();
  EXPECT_EQ(im[0].ImaginaryEvaluator, first); // compiled once

  // Eight threads meeting a fresh element compile it once, under the lock.
  // These plain threads have no variable slots: their evaluations fail and
  // are reported in their own logs; only the compilation is looked at here.
  delete im[0].ImaginaryEvaluator;
  im[0].ImaginaryEvaluator = nullptr;
  std::vector<std::thread> threads;
  std::vector<TEvaluator*> seen(8, nullptr);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      try {
        r.State->CheckedMatrixElement(A, A, 1, 1, im, value, nullptr, false);
      } catch (...) {
      }
      seen[size_t(t)] = im[0].ImaginaryEvaluator;
    });
  for (std::thread& t : threads)
    t.join();
  for (TEvaluator* s : seen)
    EXPECT_EQ(s, im[0].ImaginaryEvaluator);

  // An imaginary value against an element without a square root.
  TMatrixElements real(1);
  real[0].Signature = {0};
  real[0].Expr = Expr::EB({Jv, "*", 2});
  EXPECT_EQ(Message([&] {
              r.State->CheckedMatrixElement(A, A, 1, 1, real, value, nullptr, false);
            }).rfind("No sqrt calls in imaginary function for ", 0),
            0u);
}

// A perturbation's settings in a listing: its nucleus and its scale from
// the previous term, each when set, and no other setting.
TEST(ExprCheckTest, PerturbationListsOnlyItsNucleusAndScaleSettings) {
  TRotorModel r;
  r.AddState(r.Man, "Y");
  TRotorPerturbation* first = AddPerturbation(r, r.Man, "X", "Y", 0.7);
  TRotorPerturbation* p = AddPerturbation(r, r.Man, "X", "Y", 0.2);
  ASSERT_EQ(r.Fixup(), nullptr);
  auto settings = [](TPerturbation* q) {
    ChannelCapture c;
    q->PrettyPrintSettings(c.channel, TPrintLevel::plDetail, "  ");
    return c.Text();
  };
  EXPECT_EQ(settings(first), "");
  p->SetSetting(TPerturbation::sSymSelect, 1);
  p->SetSetting(TPerturbation::sNucleus, 2);
  p->SetSetting(TPerturbation::sScalePrev, 3);
  EXPECT_EQ(settings(p), "  Nucleus 2\n  Scale from previous 3\n");
}
