// SPFIT/SPCAT parameter files of symmetric tops, written here in the
// documented layout: each way the files give the rotational constants of a
// prolate or an oblate top, with and without a 14N quadrupole, against the
// closed-form levels and the direct spin-free partition sum; perpendicular
// constants that differ, which the model cannot hold, are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "orvante/molecules/symtop/SymT.h"
#include "tests/LogCapture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

const TMatElemTypes Hrot{TMatElemType::meHrot};

// k/h in MHz per kelvin (exact in the 2019 SI).
const double kOverH = 1.380649e-23 / 6.62607015e-34 / 1e6;

struct TImport {
  explicit TImport(const std::string& text) : ms(text), ts(&ms) {
    Prompts::TScopedPrompts scope(prompts);
    mix = ImportCALPGM::ImportCALPGMFile(ts, false, false);
  }
  TMemoryStream ms;
  TTextStream ts;
  TScriptedPrompts prompts;
  std::unique_ptr<TMixture> mix;
  TSymmetricMolecule* Molecule() const {
    auto v = mix->AllNodesWithClass(&TSymmetricMolecule::StaticClassInfo());
    return v.empty() ? nullptr : static_cast<TSymmetricMolecule*>(v[0]);
  }
  TManifold* Manifold() const { return Molecule()->GetManifold(0); }
  // The distinct levels of doubled total angular momentum F2, sorted.
  std::vector<double> Levels(int32_t F2) const {
    std::vector<double> r;
    TManifold* man = Manifold();
    for (int32_t s = 0; s <= Molecule()->LastSym(); ++s) {
      TEigenvalues* e = man->Eigenvalues(F2, s, Hrot, StaticField::ZeroField, true,
                                         TPrintLevel::plNone, nullptr, true, 0, true);
      for (int32_t i = 1; i <= e->NBasis; ++i)
        r.push_back(e->GetEnergy(i));
    }
    return Distinct(r);
  }
  static std::vector<double> Distinct(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    v.erase(
        std::unique(v.begin(), v.end(), [](double a, double b) { return std::fabs(a - b) < 1e-4; }),
        v.end());
    return v;
  }
};

// A rigid symmetric top: E = B J(J+1) + (Z - B) K^2 with Z = A (prolate) or
// C (oblate), and the first-order quadrupole energy of one nucleus of spin
// I (eQq along the axis; none when I = 0).
struct TTop {
  double B, Z, eQq = 0;
  int32_t I = 0;
  double Rot(int32_t J, int32_t K) const { return B * J * (J + 1.0) + (Z - B) * K * K; }
  double Quadrupole(int32_t J, int32_t K, int32_t F) const {
    if (I < 1 || J < 1) return 0;
    const double j = J, i = I, f = F;
    const double c = f * (f + 1) - i * (i + 1) - j * (j + 1);
    const double y = (0.75 * c * (c + 1) - i * (i + 1) * j * (j + 1)) /
                     (2 * i * (2 * i - 1) * (2 * j - 1) * (2 * j + 3));
    return eQq * (3.0 * K * K / (j * (j + 1)) - 1) * y;
  }
  std::vector<double> Levels(int32_t F) const {
    std::vector<double> r;
    for (int32_t J = std::abs(F - I); J <= F + I; ++J)
      for (int32_t K = -J; K <= J; ++K)
        r.push_back(Rot(J, K) + Quadrupole(J, K, F));
    return TImport::Distinct(r);
  }
  // The spin-free sum over J and K of (2J + 1) exp(-E/kT).
  double Q(double T) const {
    double q = 0;
    for (int32_t J = 0; J < 2000; ++J) {
      double row = 0;
      for (int32_t K = -J; K <= J; ++K)
        row += (2 * J + 1) * std::exp(-Rot(J, K) / (kOverH * T));
      q += row;
      if (row < 1e-12 * q) break;
    }
    return q;
  }
};

// Each way a file gives the constants of a prolate (NVIB > 0) and an oblate
// (NVIB < 0) top: A, B and C with their own identifiers; the symmetric-top
// pair (B, then A - B or C - B, on K^2); B with the axis constant less B.
TEST(CALPGMSymmetricTop, EveryFormOfTheRotationalConstants) {
  const double B = 50000, A = 150000, C = 30000, eQq = -4;
  struct TCase {
    const char* name;
    int32_t nvib;
    std::string lines;
    int32_t n;
    double Z;
  };
  const auto g = [](double v) { return Format("%.10g", v); };
  const TCase cases[] = {
      {"prolate A, B, C", 1, "10000 " + g(A) + " 0\n20000 " + g(B) + " 0\n30000 " + g(B) + " 0\n",
       3, A},
      {"prolate B, A - B", 1, "100 " + g(B) + " 0\n1000 " + g(A - B) + " 0\n", 2, A},
      {"prolate B, A on its axis less B", 1, "100 " + g(B) + " 0\n10000 " + g(A - B) + " 0\n", 2,
       A},
      {"oblate A, B, C", -1, "10000 " + g(B) + " 0\n20000 " + g(B) + " 0\n30000 " + g(C) + " 0\n",
       3, C},
      {"oblate B, C - B", -1, "100 " + g(B) + " 0\n1000 " + g(C - B) + " 0\n", 2, C},
      {"oblate B, C on its axis less B", -1, "100 " + g(B) + " 0\n30000 " + g(C - B) + " 0\n", 2,
       C},
  };
  for (const TCase& c : cases)
    for (const bool nucleus : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (nucleus ? ", 14N" : ""));
      LogCapture log;
      // 1.5 chi along the axis: 110010000 on a (prolate), 110030000 on c (oblate)
      const std::string quad =
          std::string(c.nvib > 0 ? "110010000 " : "110030000 ") + g(1.5 * eQq) + " 0\n";
      const std::string text = Format("t\n%d\n%d %d 0 9 0 1 1 1 0\n", c.n + (nucleus ? 1 : 0),
                                      nucleus ? -3 : -1, c.nvib) +
                               c.lines + (nucleus ? quad : "");
      TImport im(text);
      ASSERT_TRUE(im.mix);
      ASSERT_NE(im.Molecule(), nullptr);
      EXPECT_EQ(im.Molecule()->NNuclei(), nucleus ? 1 : 0);
      EXPECT_EQ(log.Text().find("Unknown TYP"), std::string::npos) << log.Text();
      EXPECT_EQ(log.Text().find("Problem with parameter"), std::string::npos) << log.Text();
      (void)im.mix->FixupProperties();
      im.Manifold()->ClearCache(true);
      TTop top{B, c.Z, nucleus ? eQq : 0, nucleus ? 1 : 0};
      // second-order quadrupole shifts are below (eQq)^2 / B, well under 1e-3 MHz
      for (int32_t F = 0; F <= 4; ++F) {
        const std::vector<double> expect = top.Levels(F), got = im.Levels(2 * F);
        ASSERT_EQ(got.size(), expect.size()) << "F " << F;
        for (size_t i = 0; i < got.size(); ++i)
          EXPECT_NEAR(got[i], expect[i], 1e-3) << "F " << F << " level " << i;
      }
      // a top without spin statistics counts each K of a +-K pair, so the
      // partition function is the spin-free sum (times 2I + 1 with a nucleus)
      std::unique_ptr<Exception> e;
      double emin = 0;
      const double q = im.Molecule()->PartitionFunction(im.mix->GetSimulation(0), e, emin, 0);
      ASSERT_EQ(e, nullptr) << e->what();
      EXPECT_NEAR(q / (top.Q(300) * (nucleus ? 3 : 1)), 1, 1e-5);
    }
}

// The model's axis is threefold or higher, so it cannot couple K with
// K +- 2: perpendicular constants that differ lose their difference, which
// is a counted problem naming the lines; equal ones are not.
TEST(CALPGMSymmetricTop, UnequalPerpendicularConstantsAreAProblem) {
  LogCapture log;
  TImport im("t\n3\n-1 1 0 9 0 1 1 1 0\n10000 9000 0\n20000 4000 0\n30000 3000 0\n");
  ASSERT_TRUE(im.mix);
  TState* st =
      im.Manifold()->GetItem(0) ? dynamic_cast<TState*>(im.Manifold()->GetItem(0)) : nullptr;
  ASSERT_NE(st, nullptr);
  EXPECT_DOUBLE_EQ(st->GetParameter(TSymmetricTop::pB), 3500);
  EXPECT_DOUBLE_EQ(st->GetParameter(TSymmetricTop::pC), 9000);
  EXPECT_EQ(log.Count("Problem with parameters on lines 5, 6: the constants across the axis of "
                      "symmetric top 0 differ by 1000; it keeps their mean 3500, not the "
                      "difference"),
            1)
      << log.Text();
  EXPECT_NE(std::find(im.prompts.Asked.begin(), im.prompts.Asked.end(),
                      "Inform: Problems with import - see log window (1 constant dropped)"),
            im.prompts.Asked.end());
}

} // namespace
