// Parameters of linear states and nuclei as perturbation operators: the
// records and their lookups, the nodes made from them, and the invariance
// of every level when all parameters are converted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/ExceptionText.h"
#include "tests/orvante/LinearModel.h"

namespace {

using Op = HundA::TLinearOperator;

// Every level of the manifold from doubled F (or J) 0 to F2max, by block.
std::vector<std::vector<double>> AllBlocks(TManifold* m, int32_t F2max, bool halfInteger) {
  std::vector<std::vector<double>> r;
  // F2 is doubled, so it steps by 2 and keeps its start's parity: with F2max 13 this visits 1, 3
  // ... 13 for half-integer F and 0, 2 ... 12 for integer F. Either way that is 7 values and 14
  // blocks.
  for (int32_t F2 = halfInteger ? 1 : 0; F2 <= F2max; F2 += 2)
    for (int32_t s = 0; s <= 1; ++s) {
      // Sorted because the caller pairs the levels of two models by their position in the block.
      std::vector<double> l = Levels(LinearBlock(m, F2, s));
      std::sort(l.begin(), l.end());
      // Stored even when the block is empty, so that an index means the same F2 and s in both
      // models.
      r.push_back(l);
    }
  return r;
}

} // namespace

TEST(LinearEquivTest, RecordsAndLookups) {
  TLinearModel m;
  // The two numbers are doubled S and doubled Lambda: (1, 0) is a doublet Sigma state, (0, 2) a
  // singlet Pi, (1, 6) a doublet Phi.
  TLinear* sigma = m.AddState("S", 1, 0);
  TLinear* singlet = m.AddState("P1", 0, 2);
  TLinear* pi = m.AddState("P", 1, 2);
  TLinear* delta = m.AddState("D", 1, 4);
  TLinear* phi = m.AddState("F", 1, 6);

  // Receives the second row of a parameter that needs two operators. Its empty name afterwards
  // says that one row was enough.
  HundA::TPertEquiv second;
  HundA::TPertEquiv b = HundA::FindPertEquiv("b", pi, &second);
  EXPECT_EQ(b.Name, "B");
  EXPECT_EQ(b.Npower, 2);
  EXPECT_TRUE(second.Name.empty());

  // The record depends on the state as well as on the name: o is an Luncouple operator in Delta
  // but LNuncouple in Pi, and Phi has no o at all.
  const HundA::TPertEquiv o = HundA::FindPertEquiv("o", delta);
  EXPECT_EQ(o.Op, Op::Luncouple);
  EXPECT_EQ(o.n, 4);
  EXPECT_EQ(o.Scomp, -8);
  std::unique_ptr<TExprNode> scale(HundA::PEScaleFactor(o, delta));
  EXPECT_DOUBLE_EQ(scale->RealValue(), 0.5);
  EXPECT_TRUE(HundA::FindPertEquiv("oL", delta).Name.empty());
  EXPECT_TRUE(HundA::FindPertEquiv("pD", delta).Name.empty());
  for (const char* name : {"o", "p", "q", "oD", "qL"})
    EXPECT_TRUE(HundA::FindPertEquiv(name, phi).Name.empty()) << name;
  EXPECT_EQ(HundA::FindPertEquiv("o", pi).Op, Op::LNuncouple);
  EXPECT_EQ(HundA::FindPertEquiv("gamma", phi).Op, Op::NS); // not a Lambda-doubling name
  EXPECT_TRUE(HundA::FindPertEquiv("eta", pi).Name.empty());

  // The spin-orbit scale: Lambda sqrt(S(S+1)(2S+1)), 0 without Lambda or spin.
  const HundA::TPertEquiv a = HundA::FindPertEquiv("A", pi);
  for (TLinear* st : {sigma, singlet}) {
    std::unique_ptr<TExprNode> z(HundA::PEScaleFactor(a, st));
    EXPECT_EQ(z->RealValue(), 0.0) << st->GetName();
  }
  std::unique_ptr<TExprNode> so(HundA::PEScaleFactor(a, pi));
  // Here S = 1/2 and Lambda = 1, which gives sqrt(1.5), about 1.2247.
  EXPECT_NEAR(so->RealValue(), std::sqrt(0.5 * 1.5 * 2), 1e-14);
  // Quartet Phi: the two forms of the scale agree within rounding.
  TLinear* q = m.AddState("Q", 3, 6);
  // A copy, since SetPEScaleFactor writes into its record and the unscaled one is used again
  // below.
  HundA::TPertEquiv aq = a;
  EXPECT_NO_THROW(HundA::SetPEScaleFactor(aq, q));
  // ScaleNum / ScaleDen is the square of the scale. For S = 3/2 and Lambda = 3 it is 9 * 15/4 * 4
  // = 135, held as 540/4.
  EXPECT_EQ(aq.ScaleNum, 9 * 3 * 5 * 4);
  EXPECT_EQ(aq.ScaleDen, 4);
  // Every spin and Lambda a model meets: a rounded 3j symbol is no
  // disagreement.
  int32_t made = 0;
  for (int32_t S2 = 1; S2 <= 9; ++S2)
    for (int32_t L2 = 2; L2 <= 12; L2 += 2) {
      TLinear* st = m.AddState("T" + std::to_string(made++), S2, L2);
      HundA::TPertEquiv r = a;
      EXPECT_NO_THROW(HundA::SetPEScaleFactor(r, st)) << S2 << " " << L2;
      std::unique_ptr<TExprNode> v(HundA::PEScaleFactor(a, st));
      const double s = S2 / 2.0;
      EXPECT_NEAR(v->RealValue(), L2 / 2.0 * std::sqrt(s * (s + 1) * (2 * s + 1)), 1e-12);
    }

  // Back from an operator to a parameter name.
  double f = 7;
  // f starts at 7, a value no lookup here yields, so that a lookup without a match can be seen to
  // leave it alone.
  HundA::TPertEquiv r = b;
  // The ratio of squares is 2, so the operator is sqrt(2) times B.
  r.ScaleNum = 2;
  EXPECT_EQ(HundA::FindParamEquiv(r, f, pi), "B");
  EXPECT_NEAR(f, std::sqrt(2.0), 1e-15);
  r = HundA::FindPertEquiv("D", pi);
  r.ScaleNum = 1;
  EXPECT_EQ(HundA::FindParamEquiv(r, f, pi), "D");
  // The sign is carried by the factor: an operator of scale +1 stands for -D.
  EXPECT_EQ(f, -1);
  r = a;
  // 3/2 is the squared spin-orbit scale of this Pi state, so the factor to A is exactly 1.
  r.ScaleNum = 3;
  r.ScaleDen = 2;
  EXPECT_EQ(HundA::FindParamEquiv(r, f, pi), "A");
  EXPECT_NEAR(f, 1, 1e-15);
  // On a state without spin-orbit scale no parameter matches: no NaN.
  f = 7;
  EXPECT_EQ(HundA::FindParamEquiv(r, f, sigma), "");
  EXPECT_EQ(f, 7);
  // An operator of zero scale matches nothing either, even on a state that has a spin-orbit scale.
  r.ScaleNum = 0;
  EXPECT_EQ(HundA::FindParamEquiv(r, f, pi), "");
  EXPECT_EQ(f, 7);

  // Nucleus records: c has two rows.
  const HundA::TPertEquiv c = HundA::FindNucleusEquiv("c", &second);
  EXPECT_EQ(c.Op, Op::bF);
  // Again a square: 1/9 means that bF takes c/3.
  EXPECT_EQ(c.ScaleDen, 9);
  EXPECT_EQ(second.Op, Op::cd);
  EXPECT_TRUE(HundA::FindNucleusEquiv("eQq0J").Name.empty());
}

TEST(LinearEquivTest, NodesFromRecords) {
  TLinearModel m;
  TLinear* pi = m.AddState("X", 1, 2);
  m.Mol->SetSetting(TMolecule::snNuclei, 1);
  pi->NucleusWithSpin(0)->SetSetting(TNucleusWithSpin::sSpin, 3);
  ASSERT_EQ(m.Fixup(), nullptr);
  // One node is refilled from record after record, so whatever an earlier record set must be
  // replaced by the next.
  auto* p = TMNode::New<TLinearPerturbation>(m.Man);
  p->SetBraKetName("X", "X");
  // The return value is the factor between parameter and operator, and the comment text spells out
  // the same factor.
  EXPECT_EQ(p->SetFromPertEquiv(HundA::FindPertEquiv("D", pi)), -1);
  EXPECT_EQ(p->GetComment(), "-D");
  EXPECT_EQ(p->PairName(), "N^4");
  EXPECT_EQ(p->SetFromPertEquiv(HundA::FindPertEquiv("B", pi)), 1);
  EXPECT_EQ(p->GetComment(), "B");
  EXPECT_EQ(p->SetFromPertEquiv(HundA::FindPertEquiv("o", pi)), 0.5);
  {
    // The expected text comes from the expression code itself, so the test does not depend on how
    // sqrt(1/4) is written.
    std::unique_ptr<TExprNode> half(Expr::EB({1, "/", 4, "sqrt"}));
    EXPECT_EQ(p->GetComment(), half->Text(true) + "*o");
  }
  EXPECT_EQ(p->PairName(), "L-2S+2");
  p->SetFromPertEquiv(HundA::FindPertEquiv("p", pi));
  EXPECT_EQ(p->PairName(), "N+L-2S+");
  p->SetFromPertEquiv(HundA::FindPertEquiv("q", pi));
  EXPECT_EQ(p->PairName(), "N+2L-2");
  // The nuclear rank goes with the operator.
  p->SetFromPertEquiv(HundA::FindNucleusEquiv("eQq0"));
  // Ranks are doubled: the quadrupole operator has rank 2.
  EXPECT_EQ(p->NuclearRank, 4);
  p->SetFromPertEquiv(HundA::FindPertEquiv("B", pi));
  EXPECT_EQ(p->NuclearRank, 0);

  // Nucleus c = 90: bF with 90/3 and cd with 90 following it times 3.
  auto* n = static_cast<TLinearNucleus*>(pi->NucleusWithSpin(0));
  n->SetParameter(TLinearNucleus::pc, 90);
  // New nodes are appended to the manifold, so this count is also the index of the first one made.
  // The call itself returns the last.
  const int32_t before = m.Man->Count();
  auto* last = static_cast<TLinearPerturbation*>(n->ConvertParameter(TLinearNucleus::pc, true));
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(m.Man->Count(), before + 2);
  auto* first = static_cast<TLinearPerturbation*>(m.Man->GetItem(before));
  EXPECT_EQ(first->GetOperator(), Op::bF);
  EXPECT_NEAR(first->GetParameter(TPerturbation::pValue), 30, 1e-12);
  EXPECT_EQ(first->NucleusSetting(), 1);
  EXPECT_EQ(last->GetOperator(), Op::cd);
  EXPECT_NEAR(last->GetParameter(TPerturbation::pValue), 90, 1e-12);
  // The factor leads back to c: 3 times the 30 of the bF node is the 90 of this one.
  EXPECT_EQ(last->ScalePrev(), 3);
  // Cleared, or c would act twice, once in the nucleus and once through the new nodes.
  EXPECT_EQ(n->GetParameter(TLinearNucleus::pc), 0);
  // aJ has no record, so nothing is converted.
  EXPECT_EQ(n->ConvertParameter(TLinearNucleus::paJ, true), nullptr);
}

// Converting every state and nucleus parameter that has a record leaves
// every level where it was; the converted parameters are 0 and the others
// keep their values.
TEST(LinearEquivTest, ConversionLeavesTheLevels) {
  struct TCase {
    int32_t S2, Lambda;
  } cases[] = {{1, 2}, {2, 2}, {1, 4}, {3, -1}};
  const char* const noRecord[] = {"eta", "gammaS"};
  for (const TCase& c : cases) {
    const std::string what = "S2 " + std::to_string(c.S2) + " Lambda " + std::to_string(c.Lambda);
    std::vector<std::vector<double>> levels[2];
    // Pass 0 keeps the parameters and pass 1 converts them. Each builds its own model, so both
    // start from the same values.
    for (int32_t k = 0; k < 2; ++k) {
      TLinearModel m;
      TLinear* x = m.AddState("X", c.S2, c.Lambda);
      m.Mol->SetSetting(TMolecule::snNuclei, 1);
      TNucleusWithSpin* n = x->NucleusWithSpin(0);
      n->SetSetting(TNucleusWithSpin::sSpin, 3);
      m.SetJmax(15);
      // Sizes a spectroscopist meets, each distinct so that no two cancel.
      for (int32_t i = TLinear::pB; i <= TLinear::pgammaS; ++i)
        x->SetParameter(i, 1e-3 * (1 + 0.37 * i));
      // These follow the loop because it writes B too. The distortion constants must be tiny as
      // they multiply high powers of N: at N = 6, 1e-3 on N^6 would already shift a level by about
      // 74.
      x->SetParameter(TLinear::pB, 1.7);
      x->SetParameter(TLinear::pA, 31);
      x->SetParameter(TLinear::pD, 6e-6);
      x->SetParameter(TLinear::pH, 2e-10);
      x->SetParameter(TLinear::pL, 3e-14);
      x->SetParameter(TLinear::pM, 1e-18);
      x->SetParameter(TLinear::pPP, 4e-22);
      for (int32_t i = TLinearNucleus::pa; i <= TLinearNucleus::peQq2J; ++i)
        n->SetParameter(i, 1e-3 * (2 + 0.29 * i));
      for (int32_t i : {TLinearNucleus::paJ, TLinearNucleus::pbJ, TLinearNucleus::pcJ,
                        TLinearNucleus::peQq0J, TLinearNucleus::peQq2J})
        n->SetParameter(i, 1e-6 * i);
      ASSERT_EQ(m.Fixup(), nullptr) << what;
      if (k == 1) {
        x->ConvertToPerturbations(true);
        // The conversion has added nodes to the manifold, so the model is fixed up again before
        // its levels are computed.
        ASSERT_EQ(m.Fixup(), nullptr) << what;
        EXPECT_GE(m.Man->Perturbations.size(), 30u) << what;
        for (int32_t i = TLinear::pB; i <= TLinear::pgammaS; ++i) {
          const std::string name = x->GetParameterNames(i);
          // The lookup is asked for this very state, so the list of converted parameters may
          // differ from case to case.
          const bool converted = !HundA::FindPertEquiv(name, x).Name.empty();
          if (converted)
            EXPECT_EQ(x->GetParameter(i), 0) << what << " " << name;
          else
            EXPECT_NE(x->GetParameter(i), 0) << what << " " << name;
        }
        // Named outright, since the loop above takes its expectation from the lookup and would
        // accept a changed answer for these two.
        for (const char* name : noRecord)
          EXPECT_NE(x->GetParameter(x->IndexOfParameter(name)), 0) << name;
        for (int32_t i = TLinearNucleus::pa; i <= TLinearNucleus::peQq2J; ++i) {
          const bool converted = !HundA::FindNucleusEquiv(n->GetParameterNames(i)).Name.empty();
          EXPECT_EQ(n->GetParameter(i) == 0, converted) << what << " " << n->GetParameterNames(i);
        }
      }
      // Even S2 means integer J, and the nuclear spin 3/2 then makes F half-integer. With odd S2,
      // J is half-integer and F is an integer.
      levels[k] = AllBlocks(m.Man, 13, (c.S2 & 1) == 0);
    }
    ASSERT_EQ(levels[0].size(), levels[1].size());
    size_t n = 0;
    for (const auto& l : levels[0])
      n += l.size();
    // Guards against a comparison that passes because the blocks are almost empty.
    EXPECT_GT(n, 50u) << what;
    for (size_t b = 0; b < levels[0].size(); ++b) {
      ASSERT_EQ(levels[0][b].size(), levels[1][b].size()) << what;
      // The tolerance is 1e-10 up to a level of size 1 and relative above it: a level at 250 may
      // differ by 2.5e-8.
      for (size_t i = 0; i < levels[0][b].size(); ++i)
        EXPECT_NEAR(levels[1][b][i], levels[0][b][i],
                    1e-10 * std::max(1.0, std::fabs(levels[0][b][i])))
            << what << " block " << b << " level " << i;
    }
  }
}
