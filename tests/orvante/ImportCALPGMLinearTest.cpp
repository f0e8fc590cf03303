// SPFIT/SPCAT parameter files of linear molecules, written here in the
// documented layout (K fixed at Lambda on the option line), imported as a
// model: the levels of Sigma, Pi and hyperfine states against closed forms,
// where each identifier lands, the g/u manifolds, problem counting and
// damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "orvante/app/CheckOrvante.h"
#include "orvante/app/CommandLine.h"
#include "orvante/app/Main.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/import/ImportCALPGMReaders.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/node/Global.h"
#include "tests/LogCapture.h"
#include "tests/orvante/BatchGuard.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "wutils/Prompts.h"

namespace {

const TMatElemTypes Hrot{TMatElemType::meHrot};

// A stream over text set up as the importer's entry point sets it up.
struct TText {
  explicit TText(const std::string& text) : ms(text), ts(&ms) {}
  TMemoryStream ms;
  TTextStream ts;
};

// An import with scripted answers; the electron question, when asked, takes
// its default "1" unless answers are given.
struct TImport {
  explicit TImport(const std::string& text, bool open = false,
                   std::vector<std::string> answers = {"1"})
      : t(text) {
    prompts.Texts.assign(answers.begin(), answers.end());
    Prompts::TScopedPrompts scope(prompts);
    mix = ImportCALPGM::ImportCALPGMFile(t.ts, open, false);
  }
  TText t;
  TScriptedPrompts prompts;
  std::unique_ptr<TMixture> mix;
  TSpecies* Species() const { return mix->GetSpecies(0); }
  template <class T> std::vector<T*> Children(TMNode* n) const {
    std::vector<T*> r;
    for (int32_t i = 0; n && i < n->Count(); ++i)
      if (auto* x = dynamic_cast<T*>(n->GetItem(i))) r.push_back(x);
    return r;
  }
  TLinearMolecule* Molecule(size_t i = 0) const {
    auto v = Children<TLinearMolecule>(Species());
    return i < v.size() ? v[i] : nullptr;
  }
  TManifold* Manifold(size_t i = 0, size_t mol = 0) const {
    auto v = Children<TManifold>(Molecule(mol));
    return i < v.size() ? v[i] : nullptr;
  }
  TLinear* State(size_t manifold = 0) const {
    auto v = Children<TLinear>(Manifold(manifold));
    return v.empty() ? nullptr : v[0];
  }
  // One closing message, which may go on to say what was lost.
  bool InformedProblems() const {
    return std::count_if(prompts.Asked.begin(), prompts.Asked.end(), [](const std::string& a) {
             return a.starts_with("Inform: Problems with import - see log window");
           }) == 1;
  }
};

// Every level of doubled J (or F) of a manifold, sorted.
std::vector<double> Levels(TManifold* man, int32_t J2) {
  std::vector<double> r;
  (void)man->Root()->FixupProperties();
  man->ClearCache(true);
  for (int32_t s = 0; s <= 1; ++s) {
    TEigenvalues* e = man->Eigenvalues(J2, s, Hrot, StaticField::ZeroField, true,
                                       TPrintLevel::plNone, nullptr, true, 0, true);
    for (int32_t i = 1; i <= e->NBasis; ++i)
      r.push_back(e->GetEnergy(i));
  }
  std::sort(r.begin(), r.end());
  return r;
}

bool HasLevel(const std::vector<double>& v, double e, double tol) {
  return std::any_of(v.begin(), v.end(), [&](double x) { return std::fabs(x - e) <= tol; });
}

// ---------------------------------------------------------------------------
// Levels against closed forms

TEST(CALPGMLinear, SingletSigmaLevels) {
  LogCapture log;
  // 100 is B, 200 the coefficient of [N(N+1)]^2, that is -D.
  const double B = 57635.968, v200 = -0.18354;
  TImport im("CO ground state\n2\n1 1 0 0 0 1 1 1 0 / X1Sigma\n100 57635.968 0.001\n"
             "200 -0.18354 1e-5\n");
  ASSERT_TRUE(im.mix);
  TLinearMolecule* mol = im.Molecule();
  ASSERT_NE(mol, nullptr);
  EXPECT_FALSE(mol->Symmetric());
  EXPECT_EQ(im.Species()->GetName(), "CO ground state");
  TManifold* man = im.Manifold();
  EXPECT_EQ(man->GetName(), "X");
  EXPECT_TRUE(man->GetFlag(TManifold::sInitial));
  TLinear* st = im.State();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->GetName(), "X1Sigma");
  EXPECT_EQ(st->S(), 0);
  EXPECT_EQ(st->GetSetting(TLinear::sLambda), 0);
  EXPECT_DOUBLE_EQ(st->GetParameter(TLinear::pD), -v200);
  EXPECT_NEAR(st->GetStdDev(TLinear::pD), 1e-5, 1e-18);
  EXPECT_TRUE(st->GetFloating(TLinear::pB));
  for (int32_t J = 0; J <= 6; ++J) {
    const double X = J * (J + 1.0);
    const std::vector<double> e = Levels(man, 2 * J);
    ASSERT_EQ(e.size(), 1u) << J;
    EXPECT_NEAR(e[0], B * X + v200 * X * X, 1e-6) << J;
  }
  EXPECT_FALSE(im.InformedProblems());
  EXPECT_EQ(log.Count("MapState    0 "), 1);
}

// 2Sigma: F1 = B N(N+1) + gamma N/2 (J = N + 1/2), F2 = B N(N+1) - gamma (N+1)/2.
TEST(CALPGMLinear, DoubletSigmaSpinRotation) {
  LogCapture log;
  const double B = 10000, g = 37.5;
  // SPIND 2: the one spin is the electron, as its spin-rotation term of
  // 37.5 MHz says (no question asked); 10000000 is spin 1 alone.
  TImport im("CN\n2\n2 1 0 0\n100 10000 0\n10000000 37.5 0\n", true, {});
  ASSERT_TRUE(im.mix);
  TLinear* st = im.State();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->S(), 1);
  EXPECT_EQ(im.Molecule()->NNuclei(), 0);
  EXPECT_DOUBLE_EQ(st->GetParameter(TLinear::pgamma), g);
  EXPECT_EQ(log.Count("Select Electron Spin: "), 0);
  EXPECT_EQ(log.Count("Spin 1 of SPIND 2 taken as the electron, as its parameters show (--closed "
                      "takes every spin as a nucleus)"),
            1);
  for (int32_t N = 0; N <= 5; ++N) {
    const double X = N * (N + 1.0);
    EXPECT_TRUE(HasLevel(Levels(im.Manifold(), 2 * N + 1), B * X + g * N / 2, 1e-6)) << N;
    if (N > 0) {
      EXPECT_TRUE(HasLevel(Levels(im.Manifold(), 2 * N - 1), B * X - g * (N + 1) / 2, 1e-6)) << N;
    }
  }
}

// 2Pi (K = Lambda = 1) with B and the spin-orbit A of identifier 10010000 (the
// z component of the electron spin): in the N^2 form every level is
// B x^2 +- sqrt(A(A - 4B) + 4 B^2 x^2)/2, x = J + 1/2.
TEST(CALPGMLinear, DoubletPiHillVanVleck) {
  LogCapture log;
  const double B = 2000, A = 150000;
  TImport im("NO\n2\n2 1 1 1\n100 2000 0\n10010000 150000 0\n", true);
  ASSERT_TRUE(im.mix);
  TLinear* st = im.State();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->GetSetting(TLinear::sLambda), 2);
  EXPECT_DOUBLE_EQ(st->GetParameter(TLinear::pA), A);
  ASSERT_FALSE(im.Molecule()->RSquaredH());
  for (int32_t J2 = 1; J2 <= 11; J2 += 2) {
    const double x = (J2 + 1) / 2.0;
    const double root = 0.5 * std::sqrt(A * (A - 4 * B) + 4 * B * B * x * x);
    const std::vector<double> e = Levels(im.Manifold(), J2);
    EXPECT_TRUE(HasLevel(e, B * x * x - root, 1e-6)) << J2;
    if (J2 > 1) {
      EXPECT_TRUE(HasLevel(e, B * x * x + root, 1e-6)) << J2;
    }
  }
  EXPECT_EQ(log.Count("Inconsistent Linear"), 0);
}

// 3Sigma-: identifier 110010000 (both spins the electron, z component) is
// 4 lambda; F2 (J = N) = B N(N+1) + 2 lambda/3 - gamma.
TEST(CALPGMLinear, TripletSigmaSpinSpin) {
  LogCapture log;
  const double B = 40000, v = 4 * 59500.0, g = -250;
  TImport im("O2\n3\n3 1 0 0\n100 40000 0\n110010000 238000 0\n10000000 -250 0\n", true);
  ASSERT_TRUE(im.mix);
  TLinear* st = im.State();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->S(), 2);
  EXPECT_DOUBLE_EQ(st->GetParameter(TLinear::pLambdaSS), v / 4);
  for (int32_t N = 1; N <= 5; ++N) {
    const double X = N * (N + 1.0);
    EXPECT_TRUE(HasLevel(Levels(im.Manifold(), 2 * N), B * X + 2 * (v / 4) / 3 - g, 1e-6)) << N;
  }
}

// 2Sigma, SPIND 22 (electron, then a proton): 210000000 is the contact term
// of spin 1 with spin 2 and 210010000 its z component. At N = 0 the
// interval F = 1 - F = 0 is the contact constant whatever c is.
TEST(CALPGMLinear, DoubletSigmaFermiContact) {
  LogCapture log;
  const double bF = 150.25, c = 60.3;
  TImport im("CaH\n3\n22 1 0 0\n100 100000 0\n210000000 150.25 0\n210010000 60.3 0\n", true);
  ASSERT_TRUE(im.mix);
  TLinear* st = im.State();
  ASSERT_NE(st, nullptr);
  ASSERT_EQ(im.Molecule()->NNuclei(), 1);
  auto* n = dynamic_cast<TLinearNucleus*>(st->Nucleus(0));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Spin(), 1);
  EXPECT_DOUBLE_EQ(n->GetParameter(TLinearNucleus::pc), c);
  EXPECT_NEAR(n->GetParameter(TLinearNucleus::pb), bF - c / 3, 1e-12);
  // first order: c couples N = 0 to N = 2 (J 1/2 to 3/2), which is left out
  n->SetSetting(TNucleusWithSpin::sMaxDJ, 0);
  const std::vector<double> f0 = Levels(im.Manifold(), 0), f1 = Levels(im.Manifold(), 2);
  ASSERT_FALSE(f0.empty());
  ASSERT_FALSE(f1.empty());
  EXPECT_NEAR(f1[0] - f0[0], bF, 1e-8);
}

// 1Sigma with one nucleus of spin 3/2 (closed shell): 10000000 is the
// nuclear spin-rotation constant, 110010000 is 3/2 eQq. Each level is
// B J(J+1) + cI C/2 - eQq Y(F), C = F(F+1) - I(I+1) - J(J+1). Without
// --closed the same: the quadrupole and the small spin-rotation term say
// the spin is a nucleus, so nothing is asked.
TEST(CALPGMLinear, SingletSigmaNuclearSpinRotationAndQuadrupole) {
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open shell allowed" : "--closed");
    LogCapture log;
    const double B = 20000, cI = 0.015, eQq = -4.5, I = 1.5;
    TImport im("HCl\n3\n4 1 0 0\n100 20000 0\n10000000 0.015 0\n110010000 -6.75 0\n", open, {});
    ASSERT_TRUE(im.mix);
    EXPECT_EQ(log.Count("Select Electron Spin: "), 0);
    EXPECT_EQ(log.Count("Spin 1 of SPIND 4 taken as a nucleus, as its parameters show"),
              open ? 1 : 0)
        << log.Text();
    EXPECT_EQ(im.Molecule()->NNuclei(), 1);
    EXPECT_EQ(im.State()->S(), 0);
    TLinear* st = im.State();
    auto* n = dynamic_cast<TLinearNucleus*>(st->Nucleus(0));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Spin(), 3);
    EXPECT_DOUBLE_EQ(n->GetParameter(TLinearNucleus::pcI), cI);
    EXPECT_DOUBLE_EQ(n->GetParameter(TLinearNucleus::peQq0), eQq);
    EXPECT_DOUBLE_EQ(n->GetParameter(TLinearNucleus::pb), 0); // no electron spin
    // first order only: no coupling of J to J +- 2
    n->SetSetting(TNucleusWithSpin::sMaxDJ, 0);
    auto CF = [](double F, double i, double J) { return F * (F + 1) - i * (i + 1) - J * (J + 1); };
    for (int32_t F2 = 1; F2 <= 9; F2 += 2) {
      const double F = F2 / 2.0;
      std::vector<double> want;
      for (int32_t J = 0; J <= 7; ++J) {
        if (F > J + I + 1e-9 || F < std::fabs(J - I) - 1e-9) continue;
        const double C = CF(F, I, J);
        double e = B * J * (J + 1) + 0.5 * cI * C;
        if (J >= 1)
          e -= eQq * (0.75 * C * (C + 1) - I * (I + 1) * J * (J + 1)) /
               (2 * I * (2 * I - 1) * (2 * J - 1) * (2 * J + 3));
        want.push_back(e);
      }
      std::sort(want.begin(), want.end());
      const std::vector<double> got = Levels(im.Manifold(), F2);
      ASSERT_GE(got.size(), want.size()) << F2;
      for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-7) << F2 << " " << k;
    }
  }
}

// ---------------------------------------------------------------------------
// Where values land

TEST(CALPGMLinear, AccumulationAndDeviations) {
  LogCapture log;
  TImport im("t\n3\n1 2 0 0 0 1 1 1 0\n"
             "100 0 0.3\n100 1000 0.4\n" // deviations add in quadrature
             "299 0.5 0.1\n");           // 99: both states
  ASSERT_TRUE(im.mix);
  // without interactions the two states are manifolds of their own
  TManifold* m0 = im.Manifold(0);
  TManifold* m1 = im.Manifold(1);
  ASSERT_TRUE(m0 && m1);
  EXPECT_EQ(m0->GetName(), "X0");
  EXPECT_EQ(m1->GetName(), "X1");
  TLinear* s0 = im.State(0);
  TLinear* s1 = im.State(1);
  EXPECT_DOUBLE_EQ(s0->GetParameter(TLinear::pB), 1000);
  EXPECT_NEAR(s0->GetStdDev(TLinear::pB), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(s0->GetParameter(TLinear::pD), -0.5);
  EXPECT_DOUBLE_EQ(s1->GetParameter(TLinear::pD), -0.5);
  EXPECT_NEAR(s1->GetStdDev(TLinear::pD), 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(s1->GetParameter(TLinear::pB), 0);
  EXPECT_FALSE(im.InformedProblems());
}

TEST(CALPGMLinear, LambdaPowerFoldedPerState) {
  LogCapture log;
  // 1200: IDI 12, the K^2 digit times D. State 0 is a Pi (Lambda^2 = 1),
  // state 1 a Delta (Lambda^2 = 4); 1299 applies the line to both, each
  // with its own Lambda.
  TImport im("t\n9\n1 2 1 1 0 1 1 1 -1 / Pi\n1 1 2 2 0 1 1 1 0 / Delta\n1299 0.001 0\n");
  ASSERT_TRUE(im.mix);
  TLinear* pi = im.State(0);
  TLinear* delta = im.State(1);
  ASSERT_TRUE(pi && delta);
  EXPECT_EQ(pi->GetSetting(TLinear::sLambda), 2);
  EXPECT_EQ(delta->GetSetting(TLinear::sLambda), 4);
  EXPECT_DOUBLE_EQ(pi->GetParameter(TLinear::pD), -0.001);
  EXPECT_DOUBLE_EQ(delta->GetParameter(TLinear::pD), -0.004);
}

TEST(CALPGMLinear, IdentifierTable) {
  LogCapture log;
  struct TCase {
    const char* spind;
    int32_t lambda; // K of the option line
    const char* id;
    double value;
    int32_t index; // parameter of the state
    double stored;
  };
  const TCase cases[] = {
      {"1", 1, "40000", 0.5, TLinear::pq, 1.0},             // IDI 400: q = 2 v
      {"1", 1, "40100", 0.5, TLinear::pqD, 1.0},            // qD = 2 v
      {"1", 2, "50000", 0.5, TLinear::pq, 1.0},             // Delta: IDI 500 is q
      {"1", 0, "300", 2e-9, TLinear::pH, 2e-9},             // H as it stands
      {"1", 0, "0", 123, TState::pOrigin, 123},             // origin
      {"2", 1, "10040000", 0.5, TLinear::pp, -1.0},         // electron 400: p = -2 v
      {"2", 1, "10010100", 0.5, TLinear::pAD, 0.5},         // AD
      {"2", 0, "10000100", 0.5, TLinear::pgammaD, 0.5},     // gammaD
      {"3", 1, "110040000", 0.5, TLinear::po, 0.5},         // o
      {"3", 0, "110010100", 0.5, TLinear::pLambdaD, 0.125}, // LambdaD = v/4
  };
  for (const TCase& c : cases) {
    const std::string text = Format("t\n1\n%s 1 %d %d\n%s %s 0\n", c.spind, c.lambda, c.lambda,
                                    c.id, Format("%.17g", c.value));
    TImport im(text, true);
    ASSERT_TRUE(im.mix) << text;
    TLinear* st = im.State();
    ASSERT_NE(st, nullptr) << text;
    EXPECT_DOUBLE_EQ(st->GetParameter(c.index), c.stored) << text;
    EXPECT_FALSE(im.InformedProblems()) << text << log.Text();
  }
}

TEST(CALPGMLinear, NucleusTerms) {
  LogCapture log;
  // SPIND 22, electron 1: spin 2 is a nucleus of spin 1/2.
  struct TCase {
    const char* id;
    int32_t index;
    double stored;
    int32_t other; // a second parameter taking a share, or -1
    double share;
  };
  const TCase cases[] = {
      {"210040000", TLinearNucleus::pd, -1.0, -1, 0},                   // d = -2 v
      {"210040100", TLinearNucleus::pdJ, -1.0, -1, 0},                  // dJ = -2 v
      {"20010000", TLinearNucleus::pa, 0.5, -1, 0},                     // I alone, z: a
      {"20000000", TLinearNucleus::pcI, 0.5, TLinearNucleus::pb, -0.5}, // I.N = I.J - I.S
      {"20040000", TLinearNucleus::pcIp, -1.0, TLinearNucleus::pd, 1.0},
  };
  for (const TCase& c : cases) {
    TImport im(Format("t\n1\n22 1 1 1\n%s 0.5 0\n", c.id), true);
    ASSERT_TRUE(im.mix) << c.id;
    TNucleus* n = im.State()->Nucleus(0);
    EXPECT_DOUBLE_EQ(n->GetParameter(c.index), c.stored) << c.id;
    if (c.other >= 0) {
      EXPECT_DOUBLE_EQ(n->GetParameter(c.other), c.share) << c.id;
    }
  }
  {
    // a J-dependent contact term becomes an operator of the nucleus
    TImport im("t\n1\n22 1 0 0\n210000100 0.5 0\n", true);
    auto terms = im.Children<TLinearPerturbation>(im.Manifold());
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0]->GetOperator(), HundA::TLinearOperator::bF);
    EXPECT_EQ(terms[0]->GetSetting(TLinearPerturbation::sNpower), 2);
    EXPECT_EQ(terms[0]->NucleusSetting(), 1);
    EXPECT_DOUBLE_EQ(terms[0]->GetParameter(TPerturbation::pValue), 0.5);
    EXPECT_EQ(terms[0]->GetComment(), "210000100");
  }
  {
    // two nuclei of spin 1/2, closed shell: the spin-spin pair takes J and S/3
    TImport im("t\n2\n22 1 0 0\n210000000 0.75 0\n210010000 0.75 0\n");
    ASSERT_TRUE(im.mix);
    auto pairs = im.Children<TLinearSpinSpin>(im.State());
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_DOUBLE_EQ(pairs[0]->GetParameter(TLinearSpinSpin::pJ), 0.75);
    EXPECT_DOUBLE_EQ(pairs[0]->GetParameter(TLinearSpinSpin::pS), 0.25);
  }
}

// A Lambda-doubling operator the table does not name, an interaction
// between two states of one manifold, and one between g and u.
TEST(CALPGMLinear, PerturbationTerms) {
  LogCapture log;
  {
    // 700: N^14, which no parameter holds
    TImport im("t\n1\n1 1 0 0\n700 1e-30 0\n");
    auto terms = im.Children<TLinearPerturbation>(im.Manifold());
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0]->GetSetting(TLinearPerturbation::sNpower), 14);
    EXPECT_DOUBLE_EQ(terms[0]->GetParameter(TPerturbation::pValue), 1e-30);
    EXPECT_FALSE(im.InformedProblems());
  }
  {
    // the K^2 power on a Pi is a factor Lambda^2 = 1 of the N^14 term; on a
    // Delta 4
    TImport im("t\n1\n1 1 2 2\n1700 1e-30 0\n");
    auto terms = im.Children<TLinearPerturbation>(im.Manifold());
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_DOUBLE_EQ(terms[0]->GetParameter(TPerturbation::pValue), 4e-30);
  }
  {
    // 110: IDI 1 between states 1 and 0 (an interaction: one manifold stays)
    TImport im("t\n2\n1 2 0 0 0 1 1 1 0\n100 1000 0\n110 5 0.5\n");
    ASSERT_EQ(im.Children<TManifold>(im.Molecule()).size(), 1u);
    auto terms = im.Children<TLinearPerturbation>(im.Manifold());
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0]->BraName(), "0");
    EXPECT_EQ(terms[0]->KetName(), "1");
    EXPECT_DOUBLE_EQ(terms[0]->GetParameter(TPerturbation::pValue), 5);
    EXPECT_NEAR(terms[0]->GetStdDev(TPerturbation::pValue), 0.5, 1e-12);
  }
  {
    // g and u states are not coupled: a problem, and nothing made
    TImport im("t\n1\n1 2 0 0 0 1 1 3 -1\n1 1 0 0 0 1 3 1 0\n110 5 0\n");
    EXPECT_EQ(log.Count("Perturbation between manifolds:"), 1);
    EXPECT_TRUE(im.Children<TLinearPerturbation>(im.Manifold(0)).empty());
    EXPECT_TRUE(im.Children<TLinearPerturbation>(im.Manifold(1)).empty());
    EXPECT_TRUE(im.InformedProblems());
  }
}

TEST(CALPGMLinear, GeradeAndUngerade) {
  LogCapture log;
  TImport im("N2\n1\n1 2 0 0 0 1 1 3 -1 / ground\n1 1 0 0 0 1 3 1 0 / excited\n199 2000 0\n");
  ASSERT_TRUE(im.mix);
  TLinearMolecule* mol = im.Molecule();
  ASSERT_NE(mol, nullptr);
  EXPECT_EQ(im.Molecule(1), nullptr); // the crossed weights share the molecule
  EXPECT_TRUE(mol->Symmetric());
  EXPECT_EQ(mol->GetSetting(TLinearMolecule::sSymWt), 1);
  EXPECT_EQ(mol->GetSetting(TLinearMolecule::sAsymWt), 3);
  ASSERT_NE(im.Manifold(1), nullptr);
  EXPECT_EQ(im.Manifold(0)->GetName(), "g");
  EXPECT_EQ(im.Manifold(1)->GetName(), "u");
  EXPECT_TRUE(im.Manifold(1)->GetFlag(TManifold::sInitial));
  EXPECT_TRUE(im.State(0)->Gerade());
  EXPECT_FALSE(im.State(1)->Gerade());
  EXPECT_EQ(im.State(1)->GetName(), "excited");
  EXPECT_DOUBLE_EQ(im.State(0)->GetParameter(TLinear::pB), 2000);
  EXPECT_DOUBLE_EQ(im.State(1)->GetParameter(TLinear::pB), 2000);
}

TEST(CALPGMLinear, VarianceCorrelationsKeepTheSignOfD) {
  LogCapture log;
  // rows of the lower triangle of M: (a), (b c); C = M^T M has C21 = b c,
  // and D takes the negated value of 200.
  const double a = 0.5, b = 0.25, c = 0.75;
  TImport im("t\n2\n1 1 0 0\n100 1000 0.1\n200 -0.01 0.001\n 0.5\n 0.25 0.75\n");
  ASSERT_TRUE(im.mix);
  const TCorrelations* corr = im.mix->Correlations();
  ASSERT_EQ(corr->Matrix.size(), 2u);
  ASSERT_EQ(corr->Parameters.size(), 2u);
  EXPECT_EQ(corr->Parameters[0].Index, TLinear::pB);
  EXPECT_EQ(corr->Parameters[1].Index, TLinear::pD);
  EXPECT_NEAR(corr->Matrix[1][0], -(b * c + 0 * a), 1e-15);
}

// ---------------------------------------------------------------------------
// Problems

TEST(CALPGMLinear, ProblemsAreCountedAndReported) {
  struct TCase {
    const char* what;
    const char* text;
    bool open;
    const char* logged;
  };
  const TCase cases[] = {
      {"15 digits, the upper ones unknown", "t\n2\n1 1 0 0\n100 1000 0\n123456789012300 1 0\n",
       false, "Problem with parameter on line 5: 123456789012300 1 0"},
      {"a type the reader does not know", "t\n1\n1 1 0 0\n200000 1 0\n", false,
       "Unknown Linear TYP=20, IDI=2000"},
      {"spin-spin term on a doublet (no value for S = 1/2)", "t\n1\n2 1 0 0\n110010000 1 0\n", true,
       "Problem with parameter on line 4: 110010000"},
      {"a higher spin-spin term on a doublet", "t\n1\n2 1 0 0\n110010300 1 0\n", true,
       "Problem with parameter on line 4: 110010300"},
      {"a spin-spin pair of spins the file does not have", "t\n1\n22 1 0 0\n430000000 1 0\n", false,
       "Problem with parameter on line 4: 430000000"},
      {"a nucleus term without a nucleus", "t\n1\n1 1 0 0\n20010000 1 0\n", false,
       "Problem with parameter on line 4: 20010000"},
  };
  for (const TCase& c : cases) {
    LogCapture one;
    TImport im(c.text, c.open);
    ASSERT_TRUE(im.mix) << c.what;
    EXPECT_NE(one.Text().find(c.logged), std::string::npos) << c.what << "\n" << one.Text();
    EXPECT_TRUE(im.InformedProblems()) << c.what;
    // nothing takes a value that was not understood
    for (TMNode* n : im.mix->AllNodesWithClass(&TLinearPerturbation::StaticClassInfo()))
      ADD_FAILURE() << c.what << ": " << n->GetComment();
  }
}

// ---------------------------------------------------------------------------
// The import check of the command line

// 12C16O X 1Sigma+ in MHz as the parameter file states it, written as a
// project: one species, the molecule named by its SPIND, the simulation in
// the importer's units (the default Fmax of 50000 cm-1 is 1498962290 MHz).
const char* const CoProject = R"(<?xml version="1.0"?>
<Mixture Version="ORVANTE 11.0.0" Name="CO" Units="MHz">
  <Simulation IntensityUnits="nm2MHzperMolecule" PlotUnits="MHz">
    <Parameter Name="Fmax" Value="1498962290"/>
  </Simulation>
  <Species Name="CO">
    <LinearMolecule Name="1" Comment="CO">
      <LinearManifold Name="X" Initial="True">
        <Linear Name="X1Sigma" Comment="X1Sigma">
          <Parameter Name="B" Value="57635.968"/>
          <Parameter Name="D" Value="%s"/>
        </Linear>
      </LinearManifold>
    </LinearMolecule>
  </Species>
</Mixture>
)";

TEST(CALPGMLinear, TestParImportPassesOnALinearFile) {
  // A command-line run sets the program's version and exit code; later
  // tests must see them as they were.
  TBatchGuard restore;
  CheckOrvante::RegisterCommands();
  TTempFolder dir;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
  const std::string par =
      dir.Write("co.par", "CO\n2\n1 1 0 0 0 1 1 1 0 / X1Sigma\n100 57635.968 0\n"
                          "200 -0.18354 0\n");
  auto run = [&](const std::string& D) {
    const std::string project = dir.Write("co.ovt", Format(CoProject, D));
    CommandLine::SetExitCode(0);
    CommandLine::HandleCommandLine(
        {"orvante-cli", "--testparimport", project, par, "--np", "0", "-o", dir.File("out.log")});
    CommandLine::DisconnectLogs();
    return TTempFolder::Read(dir.File("out.log"));
  };
  std::string log = run("0.18354");
  EXPECT_NE(log.find("\nOK (    0)"), std::string::npos) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 0) << log;
  EXPECT_EQ(log.find("Unknown attribute"), std::string::npos) << log;
  // D is the negated value of 200: a reference with the value as written fails
  log = run("-0.18354");
  EXPECT_NE(log.find("D out of tolerance: -0.18354 0.18354"), std::string::npos) << log;
  EXPECT_EQ(CommandLine::ExitCode(), 1);
  CommandLine::SetExitCode(0);
}

// "--testparimport" may give the molecule an electron spin (and asks which
// spin it is); "--testparimportclosed" holds it to a closed shell and never
// asks, whatever "--closed" says.
TEST(CALPGMLinear, TestParImportClosedNeverAsksForAnElectron) {
  TBatchGuard restore;
  CheckOrvante::RegisterCommands();
  TTempFolder dir;
  TMainDocument doc;
  // One spin-1/2 (SPIND 2) that is either the electron or a nucleus.
  const std::string par = dir.Write("rad.par", "X\n1\n2 1 0 0 0 1 1 1 0 / X\n100 57635.968 0\n");
  const std::string project = dir.Write("co.ovt", Format(CoProject, "0"));
  for (const char* check : {"--testparimport", "--testparimportclosed"}) {
    SCOPED_TRACE(check);
    TScriptedPrompts prompts;
    prompts.Texts = {"0"};
    Prompts::TScopedPrompts scoped{prompts};
    CommandLine::HandleCommandLine(
        {"orvante-cli", check, project, par, "--np", "0", "-o", dir.File("out.log")});
    CommandLine::DisconnectLogs();
    const bool asked =
        std::any_of(prompts.Asked.begin(), prompts.Asked.end(), [](const std::string& a) {
          return a.find("spin number for electron") != std::string::npos;
        });
    EXPECT_EQ(asked, std::string(check) == "--testparimport")
        << TTempFolder::Read(dir.File("out.log"));
  }
}

// ---------------------------------------------------------------------------
// Intensity files

// The parameter file and its intensity file in a folder of their own.
struct TIntImport {
  TIntImport(const std::string& par, const std::string& intText, bool open = false) {
    const std::string parFile = dir.Write("t.par", par);
    dir.Write("t.int", intText);
    TTextStream ts(parFile, false);
    ts.FileName = parFile;
    prompts.Texts = {"1"};
    Prompts::TScopedPrompts scope(prompts);
    mix = ImportCALPGM::ImportCALPGMFile(ts, open, false);
  }
  template <class T> std::vector<T*> All() const {
    std::vector<T*> r;
    for (TMNode* n : mix->AllNodesWithClass(&T::StaticClassInfo()))
      if (n->ClassInfo() == &T::StaticClassInfo()) r.push_back(static_cast<T*>(n));
    return r;
  }
  int32_t Problems() const {
    return int32_t(std::count(prompts.Asked.begin(), prompts.Asked.end(),
                              std::string("Inform: Problems with import - see log window")));
  }
  TTempFolder dir;
  TScriptedPrompts prompts;
  std::unique_ptr<TMixture> mix;
};

// Between g and g of a centrosymmetric molecule only a magnetic (orbital)
// moment acts, between u and g the electric one; an unknown TYP makes
// nothing and is a problem.
TEST(CALPGMLinear, IntensityLinesBetweenGAndU) {
  LogCapture log;
  TIntImport im("N2\n1\n1 2 0 0 0 1 1 3 -1\n1 1 0 0 0 1 3 1 0\n199 2000 0\n",
                "N2\n\n1 0.3\n11 0.4\n40011 1\n");
  ASSERT_TRUE(im.mix);
  auto orbital = im.All<TOrbitalTransitionMoment>();
  ASSERT_EQ(orbital.size(), 1u);
  EXPECT_EQ(orbital[0]->Bra(), orbital[0]->Ket());
  EXPECT_TRUE(static_cast<TLinear*>(orbital[0]->Bra())->Gerade());
  auto electric = im.All<TSphericalTransitionMoment>();
  ASSERT_EQ(electric.size(), 1u);
  EXPECT_NE(electric[0]->Bra(), electric[0]->Ket());
  EXPECT_DOUBLE_EQ(electric[0]->GetParameter(TSingleTransitionMoment::pStrength), 0.4);
  EXPECT_EQ(log.Count("TYP =4, SYM =1 - "), 1);
  EXPECT_EQ(im.Problems(), 1);
}

// Every damaged variant gives a mixture or one of the system's exceptions.
void Survives(const std::string& text) {
  TText t(text);
  try {
    TScriptedPrompts prompts;
    prompts.Texts = {"1", "1"};
    Prompts::TScopedPrompts scope(prompts);
    auto mix = ImportCALPGM::ImportCALPGMFile(t.ts, true, true);
    if (mix) (void)mix->FixupProperties();
  } catch (const Exception&) {
  }
}

TEST(CALPGMLinear, DamagedFiles) {
  LogCapture log;
  const std::string fixtures[] = {
      "CO\n2\n1 1 0 0 0 1 1 1 0\n100 57635.968 0.001\n200 -0.18354 1e-5\n",
      "NO\n9\n22 2 1 1 0 1 1 1 -1 / a\n22 1 2 2 0 1 1 1 0 / b\n100 2000 1\n10010000 1e5 1\n"
      "210000000 150 1\n210010100 3 0\n1299 1e-3 0\n110 5 0\n110010300 1 0\n",
      "N2\n3\n3 2 0 0 0 1 1 3 -1\n3 1 0 0 0 1 3 1 0\n199 2000 0.1\n110010099 1 0\n10 1 0\n"
      " 0.5\n-0.25 0.75\n 0.125 -0.5 1.5\n",
  };
  std::mt19937 rng(4321);
  // An intensity file beside a linear parameter file, cut and mutated.
  {
    TTempFolder dir;
    const std::string par = dir.Write(
        "t.par", "N2\n2\n2 2 0 0 0 1 1 3 -1\n2 1 1 1 0 1 3 1 0\n199 2000 0\n10010011 5 0\n");
    const std::string text = "N2\n1000 28 1 0 40 -8 -8 500 300 9\n1 0.3\n11 0.4\n1000 2\n"
                             "0 0.5\n30011 1e-4\n100011 1e-6\n40011 1\n";
    auto survives = [&](const std::string& intText) {
      dir.Write("t.int", intText);
      try {
        TTextStream ts(par, false);
        ts.FileName = par;
        TScriptedPrompts prompts;
        prompts.Texts = {"1"};
        Prompts::TScopedPrompts scope(prompts);
        auto mix = ImportCALPGM::ImportCALPGMFile(ts, true, true);
        if (mix) (void)mix->FixupProperties();
      } catch (const Exception&) {
      }
    };
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') survives(text.substr(0, i + 1));
    const char alphabet[] = "0123456789-. /,\n9a!";
    for (int k = 0; k < 500; ++k) {
      std::string g = text;
      g[rng() % g.size()] = alphabet[rng() % (sizeof alphabet - 1)];
      survives(g);
    }
  }
  for (const std::string& f : fixtures) {
    for (size_t i = 0; i < f.size(); ++i)
      if (f[i] == '\n') Survives(f.substr(0, i + 1));
    for (int k = 0; k < 200; ++k)
      Survives(f.substr(0, rng() % f.size()));
    const char alphabet[] = "0123456789-. /,\n9a!";
    for (int k = 0; k < 1500; ++k) {
      std::string g = f;
      const int changes = 1 + int(rng() % 3);
      for (int n = 0; n < changes; ++n)
        g[rng() % g.size()] = alphabet[rng() % (sizeof alphabet - 1)];
      Survives(g);
    }
  }
}

} // namespace
