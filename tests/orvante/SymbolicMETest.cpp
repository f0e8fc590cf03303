/*
 * Checks matrix elements kept as expression trees in J and K: how their variables are ordered, how
 * lists of them merge, and whether their values agree with the numeric routines. The trees read
 * their quantum numbers through shared variable nodes, so a test builds or compiles a tree once
 * and then changes the values in QNos between evaluations. QNos is declared first in the tests
 * that use it, so it outlives the trees built on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <type_traits>

#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/QuantumMath.h"

namespace {

// MakeSortedVariables fills J and K, while list holds what it returns. The destructor body runs
// before the members go, so Done() is called while list is still alive.
struct QNos {
  QNos() { list.reset(MatrixElements::MakeSortedVariables({"J", "K"}, {&J, &K})); }
  ~QNos() { MatrixElements::Done(); }
  void Set(double j, double k) {
    J->SetValue(j);
    K->SetValue(k);
  }
  TSortedVariableNode* J = nullptr;
  TSortedVariableNode* K = nullptr;
  std::unique_ptr<TVariableList> list;
};

// Hands the tree e over to the record. The record cannot be copied, so it leaves by move and
// callers push the temporary straight into a list.
TMatrixElement Element(TIntegerArray sig, TExprNode* e, int8_t a = 0, int8_t b = 0) {
  TMatrixElement m;
  m.Signature = std::move(sig);
  m.Expr = e;
  m.SymA = a;
  m.SymB = b;
  return m;
}

} // namespace

TEST(SymbolicMETest, SortedAndHyperfineVariables) {
  QNos q;
  EXPECT_EQ(q.J->SortOrder, 1000);
  EXPECT_EQ(q.K->SortOrder, 1001);
  // Done() runs here and again in ~QNos, so it has to bear a second call. J and K are still used
  // below, so it must leave the variables of q.list usable.
  MatrixElements::Done();
  // Asking for n = 3 first is enough to bring in the lower ones: the list then counts four, F to
  // F3.
  TSortedVariableNode* f3 = MatrixElements::EFn(3);
  TVariableList* hf = MatrixElements::HyperfineVariableList();
  ASSERT_NE(hf, nullptr);
  EXPECT_EQ(hf->Count(), 4);
  const char* names[] = {"F", "F1", "F2", "F3"};
  // F has the fixed key 900; the others have 999 - n, so F3 gets 996. That puts them all ahead of
  // J at 1000, with the higher n first.
  const int keys[] = {900, 998, 997, 996};
  for (int n = 0; n < 4; ++n) {
    TSortedVariableNode* v = MatrixElements::EFn(n);
    EXPECT_EQ(v->Variable()->Name, names[n]);
    EXPECT_EQ(v->SortOrder, keys[n]);
    EXPECT_EQ(v->RealValue(), 5.5);
  }
  EXPECT_EQ(f3, MatrixElements::EFn(3));
  // Quantum numbers print in the order of their keys: F, then F9..F1, then J, K.
  std::unique_ptr<TExprNode> p(Expr::EB({q.K, "*", q.J, "*", MatrixElements::EFn(1), "*",
                                         MatrixElements::EFn(0), "*", MatrixElements::EFn(2)}));
  EXPECT_EQ(p->Text(true), "F*F2*F1*J*K");
  std::unique_ptr<TExprNode> s(Expr::EB({q.K, "+", q.J, "+", MatrixElements::EFn(0)}));
  EXPECT_EQ(s->Text(true), "F+J+K");
}

TEST(SymbolicMETest, SignaturesAndPhases) {
  using MatrixElements::SignaturesMatch;
  // Missing trailing entries count as zero: {1, 2} equals {1, 2, 0, 0}, but the 3 in the last
  // place of the next case has nothing to match.
  EXPECT_TRUE(SignaturesMatch({1, 2}, {1, 2, 0, 0}));
  EXPECT_FALSE(SignaturesMatch({1, 2}, {1, 2, 0, 3}));
  EXPECT_TRUE(SignaturesMatch({}, {}));
  EXPECT_FALSE(SignaturesMatch({1, 2}, {1, 3}));
  TMatrixElement e;
  EXPECT_EQ(MatrixElements::ShowElementPhases(e, "x", true), "|x|");
  // SymA is shown before the element and SymB after it, 1 as plus and -1 as minus. A zero, as in
  // the fresh record above, prints nothing.
  e.SymA = 1;
  e.SymB = -1;
  EXPECT_EQ(MatrixElements::ShowElementPhases(e, "x", true), " + |x| - ");
  EXPECT_EQ(MatrixElements::ShowElementPhases(e, "x", false), "|x|");
  e.SymB = 2;
  try {
    MatrixElements::ShowElementPhases(e, "x", true);
    FAIL();
  } catch (const Exception& x) {
    EXPECT_STREQ(x.what(), "Signature Phase Error");
  }
}

TEST(SymbolicMETest, MergingLists) {
  QNos q;
  TMatrixElements dest, src;
  dest.push_back(Element({1, 2}, Expr::EB({q.J, "*", q.K})));
  dest.push_back(Element({3}, Expr::EB({q.J})));
  // Matching signature and signs: merged; the terms cancel, so it goes.
  src.push_back(Element({1, 2, 0}, Expr::EB({q.K, "*", q.J})));
  // Opposite SymA: kept apart.
  src.push_back(Element({3}, Expr::EB({q.K}), 1, 0));
  // The factor -1 applies to the source terms: J*K - K*J vanishes and its record is dropped, while
  // K arrives as -K. With both flags true the result is also simplified and compiled, which the
  // checks on Text and Evaluator rely on.
  MatrixElements::MergeElements(dest, src, -1, true, true);
  EXPECT_TRUE(src.empty());
  ASSERT_EQ(dest.size(), 2u);
  EXPECT_EQ(dest[0].Expr->Text(true), "J");
  EXPECT_EQ(dest[1].Expr->Text(true), "-K");
  EXPECT_EQ(dest[1].SymA, 1);
  q.Set(3, 2);
  ASSERT_NE(dest[1].Evaluator, nullptr);
  EXPECT_EQ(dest[1].Evaluator->Value(), -2);
  // Without rebuilding, the new term is appended to a sum.
  src.push_back(Element({3}, Expr::EB({q.J, "*", 2})));
  // Signature {3} with SymA 0 fits dest[0], not the -K record. That record has no evaluator
  // afterwards, so it must be compiled before its value can be read that way.
  MatrixElements::MergeElements(dest, src, 1, false, false);
  EXPECT_EQ(dest[0].Expr->Text(true), "J+2*J");
  EXPECT_EQ(dest[0].Evaluator, nullptr);
  // The second argument multiplies the elements: with J = 3 and K = 2, (J + 2*J)*K gives 18. The
  // tree itself takes the factor too, as the sum of 24 further down shows.
  MatrixElements::CompileMatrixElements(dest, q.K);
  EXPECT_EQ(dest[0].Evaluator->Value(), 2 * 9);
  MatrixElements::DumpMatrixElements(dest, "T");

  TMatrixElements more;
  more.push_back(Element({3}, Expr::EB({q.J})));
  more.push_back(Element({5}, Expr::EB({q.K})));
  // Here too K is a factor: J*K joins dest[0], and signature {5} finds no partner, so it becomes a
  // third record, K*K. The final true leaves the source list its own trees, hence the separate
  // discard of more below.
  MatrixElements::MergeInMatrixElements(dest, more, q.K, true);
  ASSERT_EQ(dest.size(), 3u);
  EXPECT_EQ(dest[2].Expr->Text(true), "K*K");
  dest[0].Expr = Expr::CheckSimplify(dest[0].Expr, {});
  EXPECT_EQ(dest[0].Expr->RealValue(), 2 * 9 + 3 * 2);
  MatrixElements::DiscardMatrixElements(more);
  MatrixElements::DiscardMatrixElements(dest);
  EXPECT_TRUE(dest.empty());
}

TEST(SymbolicMETest, LadderElementsMatchTheNumericOnes) {
  QNos q;
  std::unique_ptr<TExprNode> one(MatrixElements::RLXY(1, q.J, q.K, 1, 1));
  // Two ladder steps change K by -2, 0 or 2, so a change of 1 has to collapse to a plain zero.
  std::unique_ptr<TExprNode> zero(MatrixElements::RLXY(2, q.J, q.K, 1, 1));
  EXPECT_EQ(zero->Text(true), "0");
  for (int J = 1; J <= 4; ++J)
    for (int K = -J; K < J; ++K) {
      q.Set(J, K);
      EXPECT_NEAR(one->RealValue(), std::sqrt((J + 1.0) * J - K * (K + 1.0)) / 2, 1e-13);
    }
  for (int XY : {1, -1})
    for (int n = 0; n <= 4; ++n)
      for (int dK = -n; dK <= n; ++dK) {
        std::unique_ptr<TExprNode> e(MatrixElements::RLXY(n, q.J, q.K, dK, XY));
        // Compiled once per n, dK and XY; the evaluator picks up each J and K that q.Set stores
        // later.
        std::unique_ptr<TEvaluator> ev(e->Compile(TEvaluatorOptions{}));
        for (int J = 2; J <= 4; ++J)
          for (int K = -J; K <= J; ++K) {
            if (std::abs(K + dK) > J) continue;
            q.Set(J, K);
            // The numeric routine takes doubled values: J = 2, K = 1 and dK = 1 go in as 4, 4 and
            // 2.
            const double want = QuantumMath::RLXY(n, 2 * J, 2 * (K + dK), 2 * K, XY);
            // The tolerance is absolute for values up to 1 and relative above, since the elements
            // grow with n and J.
            EXPECT_NEAR(ev->Value(), want, 1e-10 * std::max(1.0, std::fabs(want)))
                << "n=" << n << " dK=" << dK << " XY=" << XY << " J=" << J << " K=" << K << " : "
                << e->Text(true);
          }
      }
  // The doubled-projection form against the numeric ladder product.
  std::unique_ptr<TExprNode> rl(MatrixElements::RLE(q.J, -3, 3));
  // The symbolic form reads the true J of 3.5 but keeps its projections doubled, -3 and 3 for -3/2
  // and 3/2; the numeric one gets J as 7.
  q.Set(3.5, 0);
  EXPECT_NEAR(rl->RealValue(), QuantumMath::RL(7, -3, 3), 1e-12);
  std::unique_ptr<TExprNode> h(MatrixElements::Halve(3));
  EXPECT_EQ(h->RealValue(), 1.5);
  for (int K : {2, 4})
    for (int J = 2; J <= 5; ++J) {
      std::unique_ptr<TExprNode> r(MatrixElements::ReducedMatrixElementE(K, q.J));
      q.Set(J, 0);
      // K is the loop's integer here, not q.K. The tolerance is purely relative, which needs a
      // positive reference value.
      EXPECT_NEAR(r->RealValue(), QuantumMath::ReducedMatrixElement(K, 2 * J),
                  1e-10 * QuantumMath::ReducedMatrixElement(K, 2 * J));
    }
}

// The records own their trees and evaluators: they move but never copy, and
// merging lists and discarding them frees every node that was made.
static_assert(!std::is_copy_constructible_v<TMatrixElement>);
static_assert(!std::is_copy_assignable_v<TMatrixElement>);
static_assert(std::is_move_constructible_v<TMatrixElement>);

TEST(SymbolicMETest, MergeAndDiscardFreeEveryNode) {
  QNos q;
  // The counters are global, so only their growth from here on is compared. q exists before this
  // point and after the last check, which keeps its own nodes out of the balance.
  const int64_t created = Expr::ExprNodesCreated.load(),
                destroyed = Expr::ExprNodesDestroyed.load();
  {
    TMatrixElements dest, src, more;
    dest.push_back(Element({1, 2}, Expr::EB({q.J, "*", q.K})));
    dest.push_back(Element({3}, Expr::EB({q.J})));
    src.push_back(Element({1, 2}, Expr::EB({q.K, "*", q.J})));
    src.push_back(Element({4}, Expr::EB({q.K, "+", 2})));
    src.push_back(Element({3}, Expr::EB({q.K}), 1, 0));
    MatrixElements::MergeElements(dest, src, -1, true, true);
    src.push_back(Element({3}, Expr::EB({q.J, "*", 2})));
    MatrixElements::MergeElements(dest, src, 1, false, true);
    // Moving a record leaves the source empty.
    TMatrixElement moved = std::move(dest.back());
    EXPECT_EQ(dest.back().Expr, nullptr);
    EXPECT_EQ(dest.back().Evaluator, nullptr);
    ASSERT_NE(moved.Expr, nullptr);
    // The tree goes back so that the merges below meet a filled record again.
    dest.back() = std::move(moved);
    more.push_back(Element({3}, Expr::EB({q.J})));
    more.push_back(Element({5}, Expr::EB({q.K})));
    // The true keeps more intact, which the next call needs: it merges the same list once more,
    // now with J as the factor.
    MatrixElements::MergeInMatrixElements(dest, more, q.K, true);
    // Taken over without a copy: the source list is emptied.
    MatrixElements::MergeInMatrixElements(dest, more, q.J, false);
    EXPECT_TRUE(more.empty());
    MatrixElements::CompileMatrixElements(dest, q.K);
    MatrixElements::DiscardMatrixElements(dest);
    // A list that goes out of scope frees its records too.
    src.push_back(Element({7}, Expr::EB({q.J, "+", q.K})));
  }
  EXPECT_EQ(Expr::ExprNodesCreated.load() - created, Expr::ExprNodesDestroyed.load() - destroyed);
}
