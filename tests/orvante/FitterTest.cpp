// The shared least-squares step against closed forms: a polynomial in x
// fitted to five points, whose ordinary and weighted least-squares
// solutions, standard errors and correlations are known exactly; the report
// lines; the errors and edge cases of the step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/fit/Fitter.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"

namespace {

// The fitted node: coefficients a, b, c of y = a + b x + c x^2. It rejects
// a value of a above RejectAbove when the model is checked.
class TPolyNode : public TMNode {
  ORV_CLASS(TPolyNode, TMNode)
public:
  enum TIndex : int32_t { pa = 1, pb, pc };
  using TMNode::TMNode;
  std::unique_ptr<Exception> FixupProperties() override {
    if (GetParameter(pa) > RejectAbove) return std::make_unique<EReportException>("a is too large");
    return TMNode::FixupProperties();
  }
  double RejectAbove = HUGE_VAL;
};
ORV_CLASS_INFO(TPolyNode, "", Props::Parameter("a", pa), Props::Parameter("b", pb),
               Props::Parameter("c", pc))

const std::vector<double> X = {0, 1, 2, 3, 4};
const std::vector<double> Delta = {+0.01, -0.01, 0, +0.01, -0.01};

// y = a + b x (+ c x^2) at the points X; OnCalculate may veto or raise.
class TPolyFitter : public TFitter {
public:
  TPolyFitter(TMixture* m, TPolyNode* node, int32_t nPar, int32_t nObs = 5, double alt = 0)
      : TFitter(nPar, nObs, m, alt), Node(node) {}
  bool CalculateAllObs(TColumnVector& values) override {
    ++Calls;
    if (OnCalculate && !OnCalculate()) return false;
    const double a = Node->GetParameter(TPolyNode::pa), b = Node->GetParameter(TPolyNode::pb),
                 c = Node->GetParameter(TPolyNode::pc);
    for (int32_t i = 1; i <= NObs; ++i) {
      const double x = X[size_t(i - 1) % X.size()];
      values.SetValue(i, a + b * x + c * x * x);
    }
    return true;
  }
  TPolyNode* Node;
  std::function<bool()> OnCalculate;
  int32_t Calls = 0;
};

struct TPolyModel {
  TPolyModel() {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    Node = TMNode::New<TPolyNode>(Mix.get());
    Node->SetName("P");
  }
  TParameters Float(int32_t n) {
    for (int32_t i = 1; i <= n; ++i)
      Node->SetFloating(i, true);
    Mix->FillParameters();
    return Mix->Parameters;
  }
  // The whole calling order of a fit, from the parameters as they stand.
  std::string Step(TPolyFitter& f, TParameters& p, const std::vector<double>& y,
                   const std::vector<double>& sigma, bool apply = true, bool quiet = false) {
    EXPECT_TRUE(f.CalculateAllObs(f.Residuals));
    f.CalculateDerivatives(p);
    for (int32_t i = 1; i <= f.NObs; ++i) {
      f.Residuals.SetValue(i, f.Residuals.GetValue(i) - y[size_t(i - 1)]);
      f.ObsStdDev.SetValue(i, sigma.empty() ? 1.0 : sigma[size_t(i - 1)]);
    }
    return f.DoLeastSq(p, 2, apply, quiet);
  }
  std::unique_ptr<TMixture> Mix;
  TPolyNode* Node;
};

std::vector<double> Data() {
  std::vector<double> y;
  for (size_t i = 0; i < X.size(); ++i)
    y.push_back(2 + 0.5 * X[i] + Delta[i]);
  return y;
}

// The number at the end of a report line that begins with `head`.
double NumberAfter(const std::string& log, const std::string& head) {
  const size_t p = log.find(head);
  if (p == std::string::npos) return NAN;
  return std::stod(log.substr(p + head.size()));
}

bool HasLine(const std::string& log, const std::string& line) {
  return ("\n" + log).find("\n" + line + "\n") != std::string::npos;
}

class FitterTest : public testing::Test {
protected:
  void SetUp() override { Startup::InitOrvante(); }
};

} // namespace

TEST_F(FitterTest, AStraightLineAgainstOrdinaryLeastSquares) {
  TPolyModel m;
  TParameters p = m.Float(2);
  ASSERT_EQ(p.size(), 2u);
  const std::vector<double> y = Data();
  TPolyFitter f(m.Mix.get(), m.Node, 2);
  LogCapture log;
  const std::string summary = m.Step(f, p, y, {});
  const std::string& text = log.Text();

  // Closed forms: n = 5, mean x 2, Sxx = 10, RSS = 3.6e-4.
  const double s = std::sqrt(3.6e-4 / 3);
  const double sa = s * std::sqrt(1.0 / 5 + 4.0 / 10), sb = s / std::sqrt(10.0);
  const double corr = -2 / std::sqrt(4 + 10.0 / 5);
  EXPECT_NEAR(p[0].Value, 2.004, 1e-12);
  EXPECT_NEAR(p[1].Value, 0.498, 1e-12);
  EXPECT_NEAR(p[0].StdDev, sa, 1e-12);
  EXPECT_NEAR(p[1].StdDev, sb, 1e-12);
  EXPECT_NEAR(sa, 0.00848528, 1e-8);
  EXPECT_NEAR(sb, 0.00346410, 1e-8);
  EXPECT_NEAR(f.Correlation.GetValue(2, 1), corr, 1e-12);
  EXPECT_NEAR(corr, -0.816497, 1e-6);
  // Applied to the model, with the correlation kept for the project.
  EXPECT_NEAR(m.Node->GetParameter(TPolyNode::pa), 2.004, 1e-12);
  EXPECT_NEAR(m.Node->GetStdDev(TPolyNode::pb), sb, 1e-12);
  ASSERT_EQ(m.Mix->Correlations()->Matrix.size(), 2u);
  EXPECT_NEAR(m.Mix->Correlations()->Matrix[1].at(0), corr, 1e-12);

  // The report.
  EXPECT_TRUE(HasLine(text, "SVD fit: 5 Observations,  2 Parameters (scaled)")) << text;
  const double initial = std::sqrt((4.0401 + 6.2001 + 9 + 12.3201 + 15.9201) / 3);
  EXPECT_NEAR(initial, 3.97829109040553, 1e-13);
  EXPECT_NEAR(NumberAfter(text, "\nInitial Average Error: "), initial, 1e-13);
  EXPECT_NEAR(NumberAfter(text, "\nPredicted New Error:   "), s, 1e-13);
  EXPECT_EQ(summary.rfind("Initial Average Error: ", 0), 0u) << summary;
  EXPECT_NE(summary.find(" - Predicted New Error:   "), std::string::npos);
  EXPECT_EQ(text.find("(Unweighted"), std::string::npos);
  EXPECT_TRUE(HasLine(text, "Parameters:"));
  EXPECT_TRUE(HasLine(text,
                      "  # Old                 New                 Std Dev   Change/Std Sens    "
                      "Summary              Name"))
      << text;
  // Value(error) with two digits of the error: sigma / sensitivity is
  // 20 sqrt(0.6) = 15.5 for both parameters.
  const std::string rowA = Format(" %-20s %s", MathSup::DToSErr(2.004, sa, 2, -1), p[0].Name);
  const std::string rowB = Format(" %-20s %s", MathSup::DToSErr(0.498, sb, 2, -1), p[1].Name);
  EXPECT_NE(text.find(rowA + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(rowB + "\n"), std::string::npos) << text;
  EXPECT_EQ(MathSup::DToSErr(2.004, sa, 2, -1), "2.0040(85)");
  EXPECT_NE(text.find("\n  1" + MathSup::DToSMA(0, 20, -1)), std::string::npos); // old value 0
  // The lower triangle of the correlations, Precision 4: three decimals.
  EXPECT_TRUE(HasLine(text, "Correlation Matrix"));
  EXPECT_TRUE(HasLine(text, "       1       2")) << text;
  EXPECT_TRUE(HasLine(text, "  1   1.000"));
  EXPECT_TRUE(HasLine(text, "  2  -0.816   1.000"));
  EXPECT_EQ(text.find("Largest off-diagonal element"), std::string::npos);
  EXPECT_EQ(text.find("Singular Value Decomposition"), std::string::npos);
  // One calculation for the values and one per parameter.
  EXPECT_EQ(f.Calls, 3);
}

TEST_F(FitterTest, WeightedObservationsAgainstWeightedLeastSquares) {
  const std::vector<double> sigma = {0.01, 0.02, 0.01, 0.02, 0.01};
  const std::vector<double> y = Data();
  double S = 0, Sx = 0, Sxx = 0, Sy = 0, Sxy = 0;
  for (size_t i = 0; i < X.size(); ++i) {
    const double w = 1 / (sigma[i] * sigma[i]);
    S += w, Sx += w * X[i], Sxx += w * X[i] * X[i], Sy += w * y[i], Sxy += w * X[i] * y[i];
  }
  const double D = S * Sxx - Sx * Sx;
  const double a = (Sxx * Sy - Sx * Sxy) / D, b = (S * Sxy - Sx * Sy) / D;
  double chi2 = 0;
  for (size_t i = 0; i < X.size(); ++i)
    chi2 += std::pow((y[i] - a - b * X[i]) / sigma[i], 2);
  const double sw = std::sqrt(chi2 / 3);
  for (bool svd : {true, false}) {
    TPolyModel m;
    m.Mix->SetParameter(TMixture::pSVDThresh, svd ? 1e-10 : -1);
    TParameters p = m.Float(2);
    TPolyFitter f(m.Mix.get(), m.Node, 2);
    LogCapture log;
    m.Step(f, p, y, sigma);
    EXPECT_NEAR(p[0].Value, a, 1e-11) << svd;
    EXPECT_NEAR(p[1].Value, b, 1e-11) << svd;
    EXPECT_NEAR(p[0].StdDev, sw * std::sqrt(Sxx / D), 1e-11) << svd;
    EXPECT_NEAR(p[1].StdDev, sw * std::sqrt(S / D), 1e-11) << svd;
    EXPECT_NEAR(f.Correlation.GetValue(1, 2), -Sx / std::sqrt(S * Sxx), 1e-11) << svd;
    EXPECT_NEAR(f.PredictedError, sw, 1e-11) << svd;
    EXPECT_NE(log.Text().find("  (Unweighted: "), std::string::npos);
    // QR: no singular values.
    EXPECT_EQ(log.Text().rfind(svd ? "\nSVD fit: " : "\nQR fit: ") != std::string::npos, true);
    EXPECT_EQ(log.Text().find("Singular Value Decomposition"), std::string::npos);
  }
}

TEST_F(FitterTest, DetailsListDerivativesSingularValuesAndTheScaleColumn) {
  TPolyModel m;
  m.Mix->SetParameter(TMixture::pSVDThresh, 0);
  m.Mix->SetFlag(TMixture::sFitDetails, true);
  TParameters p = m.Float(2);
  TPolyFitter f(m.Mix.get(), m.Node, 2);
  LogCapture log;
  m.Step(f, p, Data(), {});
  const std::string& text = log.Text();
  EXPECT_NE(text.find("\nSVD fit: "), std::string::npos);
  EXPECT_TRUE(HasLine(text, "    Derivative Matrix"));
  const std::string header = " " + std::string(13 - p[0].Name.size(), ' ') + p[0].Name + " " +
                             std::string(13 - p[1].Name.size(), ' ') + p[1].Name;
  EXPECT_TRUE(HasLine(text, header)) << text;
  // Minus the derivative of the calculated value: -1 and -x.
  EXPECT_NEAR(f.Derivatives.GetValue(4, 1), -1, 1e-12);
  EXPECT_NEAR(f.Derivatives.GetValue(4, 2), -3, 1e-12);
  EXPECT_NE(text.find("\n     4 -1"), std::string::npos) << text;
  EXPECT_TRUE(HasLine(text, "Singular Value Decomposition"));
  EXPECT_TRUE(HasLine(text, std::string(17, ' ') + header)); // the full table of vectors
  EXPECT_NE(text.find("Change/Std Sens    Scale   Summary"), std::string::npos);
  EXPECT_NEAR(p[0].Value, 2.004, 1e-12);

  // QR with the same details: no singular values to list.
  TPolyModel q;
  q.Mix->SetParameter(TMixture::pSVDThresh, -1);
  q.Mix->SetFlag(TMixture::sFitDetails, true);
  TParameters pq = q.Float(2);
  TPolyFitter g(q.Mix.get(), q.Node, 2);
  LogCapture qlog;
  q.Step(g, pq, Data(), {});
  EXPECT_NE(qlog.Text().find("\nQR fit: 5 Observations,  2 Parameters"), std::string::npos);
  EXPECT_EQ(qlog.Text().find("Singular Value Decomposition"), std::string::npos);
  EXPECT_NEAR(pq[0].Value, 2.004, 1e-12);
}

TEST_F(FitterTest, AParabolaReportsTheLargestCorrelationAndMatchesQR) {
  // Exact data of a parabola plus the same noise.
  std::vector<double> y;
  for (size_t i = 0; i < X.size(); ++i)
    y.push_back(1 - 0.3 * X[i] + 0.25 * X[i] * X[i] + Delta[i]);
  std::vector<double> svd, qr;
  for (double threshold : {1e-12, -1.0}) {
    TPolyModel m;
    m.Mix->SetParameter(TMixture::pSVDThresh, threshold);
    TParameters p = m.Float(3);
    TPolyFitter f(m.Mix.get(), m.Node, 3);
    LogCapture log;
    m.Step(f, p, y, {});
    for (const TParameter& q : p)
      (threshold < 0 ? qr : svd).push_back(q.Value);
    // Normal equations of the parabola through x = 0..4 with the noise:
    // the fit of the noise alone adds to the exact coefficients.
    EXPECT_NE(log.Text().find("\nLargest off-diagonal element = "), std::string::npos)
        << log.Text();
    // The largest is between a and c or b and c: c pairs with x^2.
    int32_t li = 0, lj = 0;
    double big = 0;
    for (int32_t i = 2; i <= 3; ++i)
      for (int32_t j = 1; j < i; ++j)
        if (std::fabs(f.Correlation.GetValue(i, j)) > big)
          big = std::fabs(f.Correlation.GetValue(i, j)), li = i, lj = j;
    EXPECT_NE(log.Text().find(" at " + std::to_string(li) + "," + std::to_string(lj) + " = " +
                              p[size_t(li - 1)].Name + ", " + p[size_t(lj - 1)].Name + "\n"),
              std::string::npos);
  }
  // Least squares of delta on (1, x, x^2) by hand: the normal matrix of
  // x = 0..4 is [[5,10,30],[10,30,100],[30,100,354]], right side
  // (0, -0.02, -0.08).
  const double N[3][3] = {{5, 10, 30}, {10, 30, 100}, {30, 100, 354}};
  const double r[3] = {0, -0.02, -0.08};
  // Cramer's rule.
  auto det = [](const double M[3][3]) {
    return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
           M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
           M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
  };
  const double d = det(N);
  const double exact[3] = {1, -0.3, 0.25};
  for (int k = 0; k < 3; ++k) {
    double M[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        M[i][j] = j == k ? r[i] : N[i][j];
    EXPECT_NEAR(svd[size_t(k)], exact[k] + det(M) / d, 1e-11) << k;
    EXPECT_NEAR(qr[size_t(k)], svd[size_t(k)], 1e-11) << k;
  }
}

TEST_F(FitterTest, ARankDeficientStepFloatsFewerCombinations) {
  // Only x = 1 is observed, five times, and b's column differs from a's by
  // a part in 10^6: a and b are barely told apart, far above the rounding
  // but below the SVD threshold.
  TPolyModel m;
  m.Mix->SetParameter(TMixture::pSVDThresh, 1e-4);
  TParameters p = m.Float(2);
  struct TAtOne : TPolyFitter {
    using TPolyFitter::TPolyFitter;
    bool CalculateAllObs(TColumnVector& v) override {
      const double a = Node->GetParameter(TPolyNode::pa), b = Node->GetParameter(TPolyNode::pb);
      for (int32_t i = 1; i <= NObs; ++i)
        v.SetValue(i, a + b * (1 + 1e-6 * X[size_t(i - 1)]));
      return true;
    }
  } g(m.Mix.get(), m.Node, 2);
  LogCapture log;
  const std::string summary = m.Step(g, p, {3, 3, 3, 3, 3}, {});
  EXPECT_TRUE(g.Undetermined.empty());
  EXPECT_EQ(g.NotFloated, 1);
  EXPECT_EQ(
      summary.rfind("**** 1 combinations of parameters not floated Initial Average Error: ", 0), 0u)
      << summary;
  EXPECT_NE(log.Text().find(
                "**** 1 combinations of parameters not floated **** (SVD threshold = 0.0001)"),
            std::string::npos)
      << log.Text();
  // The minimum-norm solution: a = b = 1.5, to the part in 10^6.
  EXPECT_NEAR(p[0].Value, 1.5, 1e-5);
  EXPECT_NEAR(p[1].Value, 1.5, 1e-5);
  EXPECT_NE(log.Text().find("Scale   Summary"), std::string::npos);
}

TEST_F(FitterTest, AParameterTheObservationsDoNotDetermineIsNamedAndKept) {
  // y = 1 + 0.5 x observed exactly. (1) c multiplies 2 + 3x, a combination
  // of a's and b's columns: no SVD threshold is needed to see it. (2) The
  // observations are differences against x = 0, so a cancels; its forward
  // difference is the rounding of 0.1 + 0.001 against 0.1, which scaled to
  // a unit column would look like a derivative.
  struct TCase {
    const char* Name;
    int32_t NPar;
    std::function<double(double a, double b, double c, double x)> Model;
    int32_t Left; // the parameter (1-based) left unchanged
    double A, B;  // the fitted values of a and b
  };
  const TCase cases[] = {
      {"combination", 3,
       [](double a, double b, double c, double x) { return a + b * x + c * (2 + 3 * x); }, 3,
       1 - 1.4, 0.5 - 2.1},
      {"difference", 2, [](double a, double b, double, double x) { return (a + b * x) - a; }, 1,
       0.1, 0.5},
  };
  // SVD, and QR (which would otherwise refuse the step).
  for (const double threshold : {0.0, -1.0})
    for (const TCase& t : cases) {
      SCOPED_TRACE(std::string(t.Name) + (threshold < 0 ? " QR" : " SVD"));
      TPolyModel m;
      m.Mix->SetParameter(TMixture::pSVDThresh, threshold);
      m.Node->SetParameter(TPolyNode::pa, 0.1);
      m.Node->SetParameter(TPolyNode::pb, 0.3);
      m.Node->SetParameter(TPolyNode::pc, 0.7);
      TParameters p = m.Float(t.NPar);
      struct TModelFitter : TPolyFitter {
        using TPolyFitter::TPolyFitter;
        bool CalculateAllObs(TColumnVector& v) override {
          const double a = Node->GetParameter(TPolyNode::pa), b = Node->GetParameter(TPolyNode::pb),
                       c = Node->GetParameter(TPolyNode::pc);
          for (int32_t i = 1; i <= NObs; ++i)
            v.SetValue(i, Model(a, b, c, X[size_t(i - 1)]));
          return true;
        }
        std::function<double(double, double, double, double)> Model;
      } g(m.Mix.get(), m.Node, t.NPar);
      g.Model = t.Model;
      std::vector<double> y;
      for (double x : X)
        y.push_back(t.NPar == 3 ? 1 + 0.5 * x : 0.5 * x);
      const double before = p[size_t(t.Left - 1)].Value;
      LogCapture log;
      const std::string summary = m.Step(g, p, y, {});
      ASSERT_EQ(g.Undetermined, std::vector<int32_t>{t.Left}) << log.Text();
      const std::string name = p[size_t(t.Left - 1)].Name;
      EXPECT_EQ(summary.rfind("**** " + name + " is not determined by the observations - ", 0), 0u)
          << summary;
      EXPECT_TRUE(HasLine(log.Text(), "**** " + name + " is not determined by the observations"))
          << log.Text();
      EXPECT_NE(log.Text().find(" not determined       " + name + "\n"), std::string::npos)
          << log.Text();
      EXPECT_EQ(g.NotFloated, 0);
      EXPECT_EQ(p[size_t(t.Left - 1)].Value, before);
      EXPECT_EQ(m.Node->GetParameter(t.Left), before);
      // The others reach the exact solution with the undetermined one held
      // (c = 0.7 takes 1.4 + 2.1 x of the line), to the rounding of the
      // forward differences.
      if (t.Left != 1) {
        EXPECT_NEAR(p[0].Value, t.A, 1e-9);
      }
      EXPECT_NEAR(p[1].Value, t.B, 1e-9);
      EXPECT_NEAR(m.Node->GetParameter(TPolyNode::pb), t.B, 1e-9);
    }
}

TEST_F(FitterTest, CountsAndIncrements) {
  TPolyModel m;
  EXPECT_EQ(Message([&] { TPolyFitter f(m.Mix.get(), m.Node, 2, 0); }), "No observations");
  EXPECT_EQ(Message([&] { TPolyFitter f(m.Mix.get(), m.Node, 3, 2); }),
            "More parameters (3) than observations (2)");
  {
    TPolyFitter none(m.Mix.get(), m.Node, 0, 0);
    TParameters p;
    LogCapture log;
    const std::string summary = none.DoLeastSq(p, 2, true, false);
    EXPECT_EQ(summary, "Average Error: 0");
    EXPECT_TRUE(HasLine(log.Text(), "0 Observations,  0 Parameters (scaled)")) << log.Text();
  }
  {
    TPolyFitter none(m.Mix.get(), m.Node, 0, 5);
    TParameters p;
    ASSERT_TRUE(none.CalculateAllObs(none.Residuals));
    const std::string summary = none.DoLeastSq(p, 2, true, true);
    EXPECT_EQ(summary.rfind("Average Error: ", 0), 0u);
    EXPECT_EQ(summary.find("Predicted"), std::string::npos);
  }
  TParameters p = m.Float(2);
  {
    // A parameter of 1000 and an increment below its rounding.
    m.Node->SetParameter(TPolyNode::pa, 1000);
    p[0].Value = 1000;
    p[0].Increment = 1e-13;
    TPolyFitter f(m.Mix.get(), m.Node, 2);
    ASSERT_TRUE(f.CalculateAllObs(f.Residuals));
    EXPECT_EQ(Message([&] { f.CalculateDerivatives(p); }),
              "Increment for parameter " + p[0].Name + " too small");
    EXPECT_EQ(m.Node->GetParameter(TPolyNode::pa), 1000);
  }
  {
    // Without an increment: v * 1.0001, and 0.001 from 0.
    m.Node->SetParameter(TPolyNode::pa, 0);
    m.Node->SetParameter(TPolyNode::pb, 7);
    p[0].Value = 0, p[0].Increment = 0;
    p[1].Value = 7, p[1].Increment = -1;
    TPolyFitter f(m.Mix.get(), m.Node, 2);
    std::vector<double> seenA, seenB;
    f.OnCalculate = [&] {
      seenA.push_back(m.Node->GetParameter(TPolyNode::pa));
      seenB.push_back(m.Node->GetParameter(TPolyNode::pb));
      return true;
    };
    ASSERT_TRUE(f.CalculateAllObs(f.Residuals));
    f.CalculateDerivatives(p);
    EXPECT_EQ(seenA, (std::vector<double>{0, 0.001, 0}));
    EXPECT_EQ(seenB, (std::vector<double>{7, 7, 7 * 1.0001}));
    EXPECT_EQ(m.Node->GetParameter(TPolyNode::pb), 7);
    EXPECT_NEAR(f.Derivatives.GetValue(5, 2), -4, 1e-9);
  }
}

TEST_F(FitterTest, FailuresWhileSteppingRestoreTheParameter) {
  TPolyModel m;
  TParameters p = m.Float(2);
  m.Node->SetParameter(TPolyNode::pb, 0.5);
  p[1].Value = 0.5;
  {
    TPolyFitter f(m.Mix.get(), m.Node, 2);
    ASSERT_TRUE(f.CalculateAllObs(f.Residuals));
    f.OnCalculate = [] { return false; };
    LogCapture log;
    EXPECT_EQ(Message([&] { f.CalculateDerivatives(p); }),
              "Transitions not found - see log for details");
    EXPECT_EQ(m.Node->GetParameter(TPolyNode::pa), 0);
  }
  {
    TPolyFitter f(m.Mix.get(), m.Node, 2);
    ASSERT_TRUE(f.CalculateAllObs(f.Residuals));
    f.OnCalculate = [&]() -> bool {
      if (m.Node->GetParameter(TPolyNode::pb) != 0.5) throw EReportException("no level");
      return true;
    };
    LogCapture log;
    EXPECT_EQ(Message([&] { f.CalculateDerivatives(p); }), "no level");
    EXPECT_EQ(log.Text(), "**** Error while stepping " +
                              m.Node->FullParameterName(TPolyNode::pb, false) + " to " +
                              FloatToStr(0.5 * 1.0001) + ": no level\n");
    EXPECT_EQ(m.Node->GetParameter(TPolyNode::pb), 0.5);
  }
}

TEST_F(FitterTest, AModelThatRejectsTheNewValuesGetsEverythingBack) {
  TPolyModel m;
  TParameters p = m.Float(2);
  m.Node->SetParameter(TPolyNode::pa, 1.5);
  m.Node->SetStdDev(TPolyNode::pa, 0.25);
  m.Node->SetStdDev(TPolyNode::pb, 0.125);
  m.Mix->FillParameters();
  p = m.Mix->Parameters;
  const TParameters before = p;
  m.Node->RejectAbove = 2.0; // the fit wants 2.004
  TPolyFitter f(m.Mix.get(), m.Node, 2);
  LogCapture log;
  m.Step(f, p, Data(), {});
  EXPECT_NE(log.Text().find("\n**** Failure at end of fit:a is too large - reverting parameters\n"),
            std::string::npos)
      << log.Text();
  for (size_t j = 0; j < p.size(); ++j) {
    EXPECT_EQ(p[j].Value, before[j].Value) << j;
    EXPECT_EQ(p[j].StdDev, before[j].StdDev) << j;
    EXPECT_EQ(m.Node->GetParameter(p[j].Index), before[j].Value) << j;
    EXPECT_EQ(m.Node->GetStdDev(p[j].Index), before[j].StdDev) << j;
  }
}

TEST_F(FitterTest, ReciprocalParametersStepTheirInverse) {
  TPolyModel m;
  TParameters p = m.Float(2);
  // y = a + b x fitted from a = 1.9, b = 0.45: the linear step of a to
  // 2.004 is taken on 1/a instead.
  m.Node->SetParameter(TPolyNode::pa, 1.9);
  m.Node->SetParameter(TPolyNode::pb, 0.45);
  m.Mix->FillParameters();
  p = m.Mix->Parameters;
  p[0].Flag = true;
  TPolyFitter f(m.Mix.get(), m.Node, 2);
  LogCapture log;
  m.Step(f, p, Data(), {}, true, false);
  const double v = 1.9, r = (2.004 - v) / v, q = v / (1 - r);
  EXPECT_NEAR(p[0].Value, q, 1e-10);
  EXPECT_NEAR(p[1].Value, 0.498, 1e-10);
  EXPECT_NE(log.Text().find("Linear New Value for " + p[0].Name + ": "), std::string::npos);
  // Where the inverse would change sign the linear value stays: from
  // a = 1 the linear step goes beyond 2a, so 1 - r < 0.
  TPolyModel n;
  TParameters p2 = n.Float(2);
  n.Node->SetParameter(TPolyNode::pa, 0.9);
  n.Mix->FillParameters();
  p2 = n.Mix->Parameters;
  p2[0].Flag = true;
  TPolyFitter g(n.Mix.get(), n.Node, 2);
  n.Step(g, p2, Data(), {}, true, true);
  EXPECT_NEAR(p2[0].Value, 2.004, 1e-10);
}

TEST_F(FitterTest, AnAlternateStepComparesTheDerivatives) {
  TPolyModel m;
  TParameters p = m.Float(2);
  TPolyFitter f(m.Mix.get(), m.Node, 2, 5, 10.0);
  LogCapture log;
  m.Step(f, p, Data(), {});
  const std::string& text = log.Text();
  ASSERT_TRUE(f.Alternate);
  EXPECT_TRUE(HasLine(text, "Alternate fit with scaled step size for derivatives"));
  EXPECT_NE(text.find("Change/Std Sens    Deriv Diff  Obs# Summary"), std::string::npos) << text;
  // A linear model has the same derivatives at any step: both fits agree.
  EXPECT_NEAR(f.Alternate->NewValues.GetValue(1), 2.004, 1e-10);
  EXPECT_NEAR(p[0].Value, 2.004, 1e-12);
  EXPECT_EQ(f.Calls, 5);
}

TEST_F(FitterTest, TheCompactSingularVectorListingNamesTheLargestComponents) {
  TPolyModel m;
  m.Mix->SetParameter(TMixture::pSVDThresh, 0);
  m.Mix->SetFlag(TMixture::sFitDetails, true);
  m.Mix->SetSetting(TMixture::sSVDlimit, 2);
  TParameters p = m.Float(3);
  TPolyFitter f(m.Mix.get(), m.Node, 3);
  LogCapture log;
  m.Step(f, p, Data(), {});
  const std::string& text = log.Text();
  const size_t at = text.rfind("\nSingular Value Decomposition\n");
  ASSERT_NE(at, std::string::npos) << text;
  const int32_t P = m.Mix->Precision();
  for (int32_t i = 1; i <= 3; ++i) {
    // The two largest components of row i, largest first.
    int32_t first = 1;
    for (int32_t j = 2; j <= 3; ++j)
      if (std::fabs(f.SingularVectors->GetValue(i, j)) >
          std::fabs(f.SingularVectors->GetValue(i, first)))
        first = j;
    std::string row = "  " + std::to_string(i) +
                      MathSup::DToSMA(f.SingularValues->GetValue(i), 14, -1) +
                      MathSup::DToSMA(f.SingularVectors->GetValue(i, first), P + 6, -1) + " " +
                      p[size_t(first - 1)].Name + " +";
    EXPECT_NE(text.find(row, at), std::string::npos) << row << "\n" << text.substr(at);
  }
}
