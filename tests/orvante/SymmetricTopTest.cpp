/*
 * Checks the matrix elements of a symmetric top with electron spin in Hund's case (b). The numeric
 * routines are held against hand-worked values and operator identities first; the symbolic forms
 * are then compared with those routines over many levels. Last comes the expansion of a transition
 * moment into elements for each change of J. The numeric routines take doubled quantum numbers,
 * whereas the variables behind the symbolic forms hold the true ones, so Vars::Set converts
 * between the two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "orvante/engine/SymmetricTop.h"
#include "orvante/engine/TransitionMoments.h"
#include "tests/ExceptionText.h"
#include "utils/nj.h"

namespace {

using namespace SymmetricTop;

// J, S, N, K as ordinary values; the bra is N + dN, K + dK.
struct Vars {
  Vars() {
    list.reset(MatrixElements::MakeSortedVariables({"J", "S", "N", "K"}, {&J, &S, &N, &K}));
  }
  ~Vars() { MatrixElements::Done(); }
  // Takes doubled integers and stores true values; the divisor is 2.0 because 3 has to become 1.5,
  // not 1.
  void Set(int j2, int s2, int n2, int k2) {
    J->SetValue(j2 / 2.0);
    S->SetValue(s2 / 2.0);
    N->SetValue(n2 / 2.0);
    K->SetValue(k2 / 2.0);
  }
  TSortedVariableNode *J = nullptr, *S = nullptr, *N = nullptr, *K = nullptr;
  std::unique_ptr<TVariableList> list;
};

using Numeric = double (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

// Every element of a Hund's case (b) block J with spin S between K values
// Kb and K: the bra runs over every N allowed.
template <class F> void ForLevels(int J, int S, F f) {
  // All values are doubled, so a step of 2 is one unit. For J = 3 and S = 1, N is 2 or 4 with 3
  // and 5 values of K: 8 states and 64 calls of f.
  for (int Nb = std::abs(J - S); Nb <= J + S; Nb += 2)
    for (int N = std::abs(J - S); N <= J + S; N += 2)
      for (int Kb = -Nb; Kb <= Nb; Kb += 2)
        for (int K = -N; K <= N; K += 2)
          f(Nb, Kb, N, K);
}

// Supplies the two overrides a concrete moment needs here; the intensity test then sets its Rank
// directly.
class TTestMoment : public TSingleTransitionMoment {
  ORV_CLASS(TTestMoment, TSingleTransitionMoment)
public:
  using TSingleTransitionMoment::TSingleTransitionMoment;
  TMNodeClass BraKetClass() const override { return nullptr; }
  std::string PairName() const override { return "mu"; }
};

} // namespace

ORV_CLASS_INFO(TTestMoment, "")

TEST(SymmetricTopTest, ScalarOperator) {
  EXPECT_DOUBLE_EQ(NSOperator(3, 1, 2, 1, 0), 0.5);
  // The fourth argument is the power of N.S and the last the power of N, taken in pairs as factors
  // N(N+1). With N = 1 that is 0.5 * 2 = 1.
  EXPECT_DOUBLE_EQ(NSOperator(3, 1, 2, 1, 2), 1);
  EXPECT_DOUBLE_EQ(NSOperator(3, 1, 2, 0, 0), 1);
  // J = 5/2, S = 3/2, N = 2: N.S = (35/4 - 6 - 15/4)/2 = -1/2; N(N+1) = 6.
  EXPECT_DOUBLE_EQ(NSOperator(5, 3, 4, 2, 0), 0.25);
  EXPECT_DOUBLE_EQ(NSOperator(5, 3, 4, 1, 4), -0.5 * 36);
  // An odd power of N is rounded down to whole pairs: 3 gives a single factor of 6.
  EXPECT_DOUBLE_EQ(NSOperator(5, 3, 4, 0, 3), 6);
}

TEST(SymmetricTopTest, SpinTensorPowers) {
  for (int J : {3, 5, 9})
    ForLevels(J, 1, [&](int Nb, int Kb, int N, int K) {
      for (int Q : {-2, 0, 2})
        EXPECT_EQ(T1SN(1, Q, J, 1, Nb, Kb, N, K), T1S(Q, J, 1, Nb, Kb, N, K));
      // Sz^2 of a spin one half is 1/4 whatever the direction: the
      // intermediate sum over N'' has to be complete.
      const double want = Nb == N && Kb == K ? 0.25 : 0;
      EXPECT_NEAR(T1SN(2, 0, J, 1, Nb, Kb, N, K), want, 1e-14) << J << Nb << Kb << N << K;
      EXPECT_EQ(RLSN(1, 0, J, 1, Nb, Kb, N, K), T1SN(1, 0, J, 1, Nb, Kb, N, K));
      // S+ is -sqrt(2) times the spherical component +1, and S- is sqrt(2) times component -1. Two
      // lowering steps therefore give the factor 2 in the next check, where n is negative along
      // with Q and its size is the power.
      EXPECT_NEAR(RLSN(1, 2, J, 1, Nb, Kb, N, K), -std::sqrt(2.0) * T1SN(1, 2, J, 1, Nb, Kb, N, K),
                  1e-15);
      EXPECT_NEAR(RLSN(-2, -2, J, 1, Nb, Kb, N, K), 2 * T1SN(2, -2, J, 1, Nb, Kb, N, K), 1e-15);
    });
  // N' = 0: the intermediate N'' = -1 is skipped, not met.
  EXPECT_NEAR(T1SN(2, 0, 1, 1, 0, 0, 0, 0), 0.25, 1e-15);
  // The rest describes an allowed level, J = 3/2, S = 1/2, N = 1, K = 0; the odd Q = 1 is what has
  // to be refused, as doubled components are -2, 0 and 2.
  EXPECT_THROW(T1S(1, 3, 1, 2, 0, 2, 0), Exception);
}

TEST(SymmetricTopTest, SquaresOfTheComponentsAddUpToSSquared) {
  // Sx^2 + Sy^2 + Sz^2 = S(S+1) for the molecule-fixed components; Sy's
  // elements come without their i, so its square enters with a minus sign.
  for (int S : {1, 2, 3})
    for (int J : {S, S + 4, S + 6})
      ForLevels(J, S, [&](int Nb, int Kb, int N, int K) {
        const double sum = SxyN(2, 0, J, S, Nb, Kb, N, K) - SxyN(0, 2, J, S, Nb, Kb, N, K) +
                           T1SN(2, 0, J, S, Nb, Kb, N, K);
        // S(S+1) written for a doubled S: 1 gives 3/4, 2 gives 2 and 3 gives 15/4. The operator is
        // diagonal, so elements between different N or K must sum to zero.
        const double want = Nb == N && Kb == K ? S * (S + 2) / 4.0 : 0;
        EXPECT_NEAR(sum, want, 1e-13) << S << " " << J << " " << Nb << Kb << N << K;
      });
  // A single Sx step joins only K' = K -+ 1.
  EXPECT_EQ(SxyN(1, 0, 3, 1, 2, 0, 2, 0), 0);
  EXPECT_NE(SxyN(1, 0, 3, 1, 2, 2, 2, 0), 0);
  // Powers of Sx and Sy may not be mixed in one call.
  EXPECT_EQ(Message([] { SxyN(1, 1, 3, 1, 2, 0, 2, 2); }), "Not Yet Implemented");
}

TEST(SymmetricTopTest, ExpressionFormsEqualTheNumericRoutines) {
  Vars v;
  // Q is doubled as in the numeric routines, but dN and dK are whole units because they are added
  // to the true N and K. The Sx and Sy rows leave Q unused.
  struct Form {
    const char* name;
    int n, Q, dN, dK;
  };
  const Form forms[] = {
      {"T1S", 1, 0, 0, 0},    {"T1S", 1, 2, 1, -1},  {"T1S", 1, -2, -1, 1},  {"T1SN", 2, 0, 0, 0},
      {"T1SN", 2, 0, 1, 0},   {"T1SN", 3, 2, 1, -3}, {"T1SN", 2, -2, -2, 2}, {"RLSN", 2, 2, 0, -2},
      {"RLSN", -1, -2, 1, 1}, {"RLSN", 3, 0, 1, 0},  {"Sx", 1, 0, 1, 1},     {"Sx", 2, 0, 0, 0},
      {"Sx", 2, 0, 1, -2},    {"Sy", 1, 0, 0, -1},   {"Sy", 2, 0, 1, 0},     {"Sy", 3, 0, 1, 1}};
  for (const Form& f : forms) {
    // The bra expressions stay owned here and are lent out by pointer, so the tree in e must not
    // take them over.
    std::unique_ptr<TExprNode> Nb(Expr::EB({v.N, "+", f.dN})), Kb(Expr::EB({v.K, "+", f.dK}));
    std::unique_ptr<TExprNode> e;
    const std::string what = f.name;
    if (what == "T1S")
      e.reset(T1SE(f.Q, v.J, v.S, Nb.get(), Kb.get(), v.N, v.K));
    else if (what == "T1SN")
      e.reset(T1SNE(f.n, f.Q, v.J, v.S, Nb.get(), Kb.get(), v.N, v.K));
    else if (what == "RLSN")
      e.reset(RLSNE(f.n, f.Q, v.J, v.S, Nb.get(), Kb.get(), v.N, v.K));
    else if (what == "Sx")
      e.reset(SxyNE(f.n, 0, v.J, v.S, Nb.get(), Kb.get(), v.N, v.K));
    else
      e.reset(SxyNE(0, f.n, v.J, v.S, Nb.get(), Kb.get(), v.N, v.K));
    std::unique_ptr<TEvaluator> ev(e->Compile(TEvaluatorOptions{}));
    // Counts the comparisons made, so that a form whose levels are all skipped fails instead of
    // passing unseen.
    int checked = 0;
    for (int S : {1, 2, 3})
      for (int J = S % 2; J <= 11; J += 2)
        for (int N = std::abs(J - S); N <= J + S; N += 2)
          for (int K = -N; K <= N; K += 2) {
            // Back to doubled values: dN = 1 turns N = 4 into 6. Bras outside the range J and S
            // allow, or with |K'| above N', are then skipped.
            const int nb = N + 2 * f.dN, kb = K + 2 * f.dK;
            if (nb < std::abs(J - S) || nb > J + S || std::abs(kb) > nb) continue;
            // The expanded 3j and 6j symbols divide by N(N+1) and its
            // neighbours, so at the lowest N of a chain they give 0/0 (the
            // symbolic check reports such values as not finite).
            if (std::min(N, nb) < 2 * std::abs(f.n)) continue;
            // For n = 3, only doubled N values of 6 and more on both sides get this far. The
            // choice below has to mirror the one that built e.
            double want;
            if (what == "T1S")
              want = T1S(f.Q, J, S, nb, kb, N, K);
            else if (what == "T1SN")
              want = T1SN(f.n, f.Q, J, S, nb, kb, N, K);
            else if (what == "RLSN")
              want = RLSN(f.n, f.Q, J, S, nb, kb, N, K);
            else if (what == "Sx")
              want = SxyN(f.n, 0, J, S, nb, kb, N, K);
            else
              want = SxyN(0, f.n, J, S, nb, kb, N, K);
            v.Set(J, S, N, K);
            EXPECT_NEAR(ev->Value(), want, 1e-12)
                << what << " n=" << f.n << " Q=" << f.Q << " dN=" << f.dN << " dK=" << f.dK
                << " J=" << J << " S=" << S << " N=" << N << " K=" << K << "\n"
                << e->Text(true);
            ++checked;
          }
    EXPECT_GT(checked, 0) << what;
  }
  for (int p : {0, 1, 2, 3})
    for (int r : {0, 2, 4}) {
      // The symbolic form takes N before J and S, while the numeric one takes it after them.
      std::unique_ptr<TExprNode> e(NSOperatorE(v.N, v.J, v.S, p, r));
      for (int S : {1, 2})
        for (int J = S; J <= 9; J += 2)
          for (int N = std::abs(J - S); N <= J + S; N += 2) {
            v.Set(J, S, N, 0);
            EXPECT_NEAR(e->RealValue(), NSOperator(J, S, N, p, r), 1e-12) << p << r;
          }
    }
  // The delete would free the tree if the call returned one; the exception is expected before
  // that.
  EXPECT_EQ(Message([&] { delete SxyNE(1, 2, v.J, v.S, v.N, v.K, v.N, v.K); }),
            "Not Yet Implemented");
}

TEST(SymmetricTopTest, OpenShellIntensity) {
  Vars v;
  std::unique_ptr<TTestMoment> moment(TMNode::New<TTestMoment>(nullptr));
  moment->Rank = 4;
  // Two elements of a rank-2 moment changing N by 0 and by 1 (entry 1).
  TMatrixElements elements;
  for (int dN : {0, 1}) {
    TMatrixElement e;
    e.Signature = {7, dN};
    e.Expr = Expr::EB({v.N, "+", 2});
    e.SymA = 1;
    elements.push_back(std::move(e));
  }
  // The 1 is the index of the signature entry holding dN. Each element is replaced by five, one
  // for each q from -2 to 2, which is appended to its signature.
  AddOpenShellIntensity(v.N, v.J, v.S, moment.get(), 1, elements);
  ASSERT_EQ(elements.size(), 10u);
  for (size_t i = 0; i < elements.size(); ++i) {
    const TMatrixElement& e = elements[i];
    // The five q values of one dN lie together: i = 7 is dN = 1, q = 0.
    const int dN = int(i / 5), q = int(i % 5) - 2;
    ASSERT_EQ(e.Signature, (TIntegerArray{7, dN, q}));
    EXPECT_EQ(e.SymA, 1);
    for (int S : {1, 3})
      for (int J = S + 2; J <= 9; J += 2)
        for (int N = std::abs(J - S); N <= J + S; N += 2) {
          v.Set(J, S, N, 0);
          const int Nb = N + 2 * dN, Jb = J + 2 * q;
          // The sign is (-1)^(N' + S + J + 2), with the halving done on the whole sum because S
          // and J may be half-integral. Doubled N = 2, S = 1, J = 3 and dN = 0 give 3 + 2 = 5,
          // hence -1.
          const double phase = ((N + 2 * dN + S + J) / 2 + 2) % 2 ? -1 : 1;
          const double want = phase * std::sqrt((Jb + 1.0) * (J + 1)) *
                              NJ::SixJ(Nb, Jb, S, J, N, 4) * (N / 2.0 + 2);
          EXPECT_NEAR(e.Expr->RealValue(), want, 1e-12) << i << " " << J << " " << N;
        }
  }
}
