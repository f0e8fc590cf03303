// An asymmetric top imported from SPFIT/SPCAT files is diagonalised in its
// four Wang blocks when every imported term keeps the D2 symmetry of the
// rotor: the factored model against the same model in one unfactored block
// per F (levels, their labels and the line list), and the terms that must
// keep the unfactored form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/ImportCALPGM.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

struct TId {
  int64_t Id;
  double Value;
};

// A-reduced near-prolate top, MHz; 110010000 is 1.5 chi_aa and 110040000
// (chi_bb - chi_cc)/4 of the 14N nucleus SPIND 3 names.
const std::vector<TId> Base = {
    {10000, 10000.0}, {20000, 3000.0},  {30000, 2500.0}, {200, -0.001},     {1100, 0.005},
    {2000, -0.05},    {40100, -0.0002}, {41000, -0.002}, {110010000, -6.0}, {110040000, 0.5},
};

// Spins " 3": the 14N nucleus; " 2" and " 32": the first spin is the
// electron's (1/2), then 14N.
std::string VarFile(const std::vector<TId>& ids, const char* spins) {
  std::string t = "Wang test, asymmetric top\n";
  t += Format(" %d 0 10 0 0 1e6 1 1\n", int64_t(ids.size()));
  t += std::string(spins) + " 1 0 99 0 1 1 1 0\n";
  for (const TId& p : ids)
    t += Format(" %d %.10g 1e-4 / p\n", p.Id, p.Value);
  for (size_t r = 1; r <= ids.size(); ++r) {
    for (size_t c = 1; c <= r; ++c)
      t += c == r ? " 1.0" : " 0.0";
    t += "\n";
  }
  return t;
}

// J up to 8, mu_a 1.5 D and mu_b 0.8 D, 300 K, no strength cut-off to speak of.
const char* const IntFile = "Wang test\n0 1 1 0 8 -20 -20 10000 300\n1 1.5\n2 0.8\n";

std::unique_ptr<TMixture> Import(const std::vector<TId>& ids, const char* spins = " 3") {
  const auto dir =
      std::filesystem::temp_directory_path() / ("orvante-wang-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string var = (dir / "w.var").string();
  std::ofstream(var) << VarFile(ids, spins);
  std::ofstream((dir / "w.int").string()) << IntFile;
  std::unique_ptr<TMixture> mix;
  {
    LogCapture quiet;
    TTextStream ts(var, false);
    ts.FileName = var;
    // Asked, the spin of 1/2 is the electron.
    TScriptedPrompts prompts;
    prompts.Texts = {"1"};
    Prompts::TScopedPrompts scope(prompts);
    mix = ImportCALPGM::ImportCALPGMFile(ts, std::string(spins) != " 3", true);
  }
  std::filesystem::remove_all(dir);
  return mix;
}

TAsymmetricMolecule* MoleculeOf(TMixture* mix) {
  TSpecies* sp = mix->GetSpecies(0);
  for (int32_t i = 0; i < sp->Count(); ++i)
    if (auto* m = dynamic_cast<TAsymmetricMolecule*>(sp->GetItem(i))) return m;
  return nullptr;
}

struct TLevel {
  double E;
  std::string Label;
};

// Every level of every doubled F up to F2max, with its dominant label, in
// order of energy.
std::vector<TLevel> AllLevels(TMixture* mix, int32_t F2max, int32_t F2min = 0) {
  TAsymmetricMolecule* mol = MoleculeOf(mix);
  (void)mix->FixupProperties();
  mix->ClearCache(true);
  TManifold* man = mol->Manifolds.at(0);
  std::vector<TLevel> r;
  const TMatElemTypes h{TMatElemType::meHrot};
  for (int32_t F2 = F2min; F2 <= F2max; F2 += 2)
    for (int32_t s = 0; s <= mol->LastSym(); ++s) {
      TEigenvalues* e = man->Eigenvalues(F2, s, h, StaticField::ZeroField, true,
                                         TPrintLevel::plNone, nullptr, true, 0, true);
      if (!e) continue;
      for (int32_t i = 1; i <= e->NBasis; ++i)
        r.push_back({e->GetEnergy(i), e->DominantLabel(i, TQuantumNumberFormat::qftJ)});
    }
  std::stable_sort(r.begin(), r.end(), [](const TLevel& a, const TLevel& b) { return a.E < b.E; });
  // The K-type doublets of high Ka are degenerate to the last digit: within
  // such a run the order of energy means nothing, so the labels go in order.
  for (size_t i = 0; i < r.size();) {
    size_t j = i + 1;
    while (j < r.size() && std::fabs(r[j].E - r[i].E) <= 1e-12 * std::fabs(r[i].E))
      ++j;
    std::sort(r.begin() + ptrdiff_t(i), r.begin() + ptrdiff_t(j),
              [](const TLevel& a, const TLevel& b) { return a.Label < b.Label; });
    i = j;
  }
  return r;
}

struct TLineKey {
  double Position, Strength;
  std::string Upper, Lower;
};

std::vector<TLineKey> AllLines(TMixture* mix) {
  TAsymmetricMolecule* mol = MoleculeOf(mix);
  mix->ClearCache(true);
  (void)mix->FixupProperties();
  TLineList list(TResonanceUnits::MHz, false);
  std::unique_ptr<Exception> e;
  mol->AddToSpectrum(&list, e, mix->GetSimulation(0));
  EXPECT_FALSE(e) << (e ? e->what() : "");
  std::vector<TLineKey> r;
  for (int32_t i = 0; i < list.NLines; ++i) {
    const TLine& l = *list.GetPLine(i);
    if (l.Strength == 0) continue;
    r.push_back({l.Position, l.Strength,
                 l.Upper->DominantLabel(l.UpperIndex, TQuantumNumberFormat::qftJ),
                 l.Lower->DominantLabel(l.LowerIndex, TQuantumNumberFormat::qftJ)});
  }
  std::sort(r.begin(), r.end(), [](const TLineKey& a, const TLineKey& b) {
    return std::tie(a.Upper, a.Lower) < std::tie(b.Upper, b.Lower);
  });
  return r;
}

// The first node of type T at or below n.
template <class T> T* Find(TMNode* n) {
  if (auto* t = dynamic_cast<T*>(n)) return t;
  for (int32_t i = 0; i < n->Count(); ++i)
    if (T* t = Find<T>(n->GetItem(i))) return t;
  return nullptr;
}

bool Close(double a, double b, double rel) {
  return std::fabs(a - b) <= rel * std::max({std::fabs(a), std::fabs(b), 1e-300});
}

// The factored import against the same model with the factoring cleared:
// levels of doubled F in [F2min, F2max], their labels and the line list.
void ExpectFactoredEqualsUnfactored(const std::vector<TId>& ids, const char* spins, int32_t F2min,
                                    int32_t F2max) {
  std::unique_ptr<TMixture> wang = Import(ids, spins), one = Import(ids, spins);
  ASSERT_TRUE(wang && one);
  TAsymmetricMolecule* mw = MoleculeOf(wang.get());
  TAsymmetricMolecule* m1 = MoleculeOf(one.get());
  ASSERT_TRUE(mw && m1);
  EXPECT_TRUE(mw->PseudoC2v());
  EXPECT_EQ(mw->GetPointGroup(), TAbelianPointGroup::C1);
  m1->SetFlag(TAsymmetricMolecule::sPseudoC2v, false);
  (void)one->FixupProperties();
  (void)wang->FixupProperties();
  ASSERT_EQ(mw->LastSym(), 3);
  ASSERT_EQ(m1->LastSym(), 0);

  const std::vector<TLevel> lw = AllLevels(wang.get(), F2max, F2min),
                            l1 = AllLevels(one.get(), F2max, F2min);
  ASSERT_EQ(lw.size(), l1.size());
  ASSERT_GT(lw.size(), 100u);
  for (size_t i = 0; i < lw.size(); ++i) {
    EXPECT_TRUE(Close(lw[i].E, l1[i].E, 1e-10)) << i << " " << lw[i].E << " " << l1[i].E;
    EXPECT_EQ(lw[i].Label, l1[i].Label) << i << " " << lw[i].E;
  }

  const std::vector<TLineKey> xw = AllLines(wang.get()), x1 = AllLines(one.get());
  ASSERT_EQ(xw.size(), x1.size());
  ASSERT_GT(xw.size(), 100u);
  for (size_t i = 0; i < xw.size(); ++i) {
    EXPECT_EQ(xw[i].Upper, x1[i].Upper) << i;
    EXPECT_EQ(xw[i].Lower, x1[i].Lower) << i;
    EXPECT_TRUE(Close(xw[i].Position, x1[i].Position, 1e-10)) << i;
    EXPECT_TRUE(Close(xw[i].Strength, x1[i].Strength, 1e-10)) << i;
  }
}

// Levels to F = 9 (J = 8 with I = 1 reaches it).
TEST(CALPGMWang, FactoredRunEqualsUnfactored) {
  ExpectFactoredEqualsUnfactored(Base, " 3", 0, 18);
}

// A doublet radical: the diagonal spin-rotation tensor keeps the classes,
// and the levels of J = 1/2 .. 17/2 agree; then with a 14N nucleus coupled
// to the electron (Fermi contact, the diagonal dipolar term T_aa) and its
// quadrupole, levels of F = 1/2 .. 17/2.
TEST(CALPGMWang, FactoredDoubletEqualsUnfactored) {
  std::vector<TId> ids(Base.begin(), Base.end() - 2);
  ids.insert(ids.end(), {{10010000, -30.0}, {10020000, 8.0}, {10030000, 2.0}});
  ExpectFactoredEqualsUnfactored(ids, " 2", 1, 17);
  ids.insert(ids.end(), {{210000000, 20.0}, {210010000, 5.0}, {220010000, -6.0}, {220040000, 0.5}});
  ExpectFactoredEqualsUnfactored(ids, " 32", 1, 17);
}

// A term that mixes the Wang classes keeps the single block, even where the
// file gives it a value of zero (a fit may move it).
TEST(CALPGMWang, SymmetryBreakingTermsKeepOneBlock) {
  const std::vector<std::pair<std::string, TId>> cases = {
      {"chi_ab", {110610000, 0.3}},
      {"chi_bc at zero", {110210000, 0.0}},
      {"Pa Pb + Pb Pa", {610000, 0.01}},
  };
  for (const auto& [what, id] : cases) {
    std::vector<TId> ids = Base;
    ids.push_back(id);
    std::unique_ptr<TMixture> mix = Import(ids);
    ASSERT_TRUE(mix) << what;
    TAsymmetricMolecule* m = MoleculeOf(mix.get());
    ASSERT_TRUE(m) << what;
    EXPECT_FALSE(m->PseudoC2v()) << what;
    EXPECT_EQ(m->GetPointGroup(), TAbelianPointGroup::C1) << what;
  }
}

// chi_ab added by hand to a model the import factored: the molecule goes back
// to its unfactored blocks and gives the levels and lines of the same model
// diagonalised in one block per F from the start.
TEST(CALPGMWang, HandAddedClassBreakingTermUnfactorsTheBlocks) {
  std::unique_ptr<TMixture> wang = Import(Base), dense = Import(Base), plain = Import(Base);
  ASSERT_TRUE(wang && dense && plain);
  TAsymmetricMolecule* mw = MoleculeOf(wang.get());
  TAsymmetricMolecule* md = MoleculeOf(dense.get());
  ASSERT_TRUE(mw && md && mw->PseudoC2v());
  md->SetFlag(TAsymmetricMolecule::sPseudoC2v, false);
  for (TMixture* mix : {wang.get(), dense.get()}) {
    auto* n = Find<TAsymmetricTopNucleus>(mix);
    ASSERT_TRUE(n);
    n->SetParameter(TAsymmetricTopNucleus::pCHIab, 2.0);
  }
  {
    LogCapture log;
    EXPECT_EQ(wang->FixupProperties(), nullptr);
    (void)wang->FixupProperties();
    EXPECT_EQ(log.Count("PseudoC2v not applied"), 1) << log.Text();
    EXPECT_NE(log.Text().find("CHIab"), std::string::npos) << log.Text();
  }
  EXPECT_EQ(mw->LastSym(), 0);
  EXPECT_FALSE(mw->PseudoC2v());
  // The project keeps the flag as it was set.
  EXPECT_TRUE(mw->GetFlag(TAsymmetricMolecule::sPseudoC2v));

  std::vector<TLevel> lw, ld, lp;
  std::vector<TLineKey> xw, xd;
  {
    LogCapture quiet;
    lw = AllLevels(wang.get(), 18), ld = AllLevels(dense.get(), 18);
    lp = AllLevels(plain.get(), 18);
    xw = AllLines(wang.get()), xd = AllLines(dense.get());
  }
  ASSERT_EQ(lw.size(), ld.size());
  ASSERT_EQ(lw.size(), lp.size());
  double moved = 0;
  for (size_t i = 0; i < lw.size(); ++i) {
    EXPECT_TRUE(Close(lw[i].E, ld[i].E, 1e-10)) << i << " " << lw[i].E << " " << ld[i].E;
    EXPECT_EQ(lw[i].Label, ld[i].Label) << i;
    moved = std::max(moved, std::fabs(lw[i].E - lp[i].E) / std::fabs(lp[i].E));
  }
  // The term shifts the levels far beyond the tolerance: dropping it shows.
  EXPECT_GT(moved, 1e-8);
  ASSERT_EQ(xw.size(), xd.size());
  ASSERT_GT(xw.size(), 100u);
  for (size_t i = 0; i < xw.size(); ++i) {
    EXPECT_EQ(xw[i].Upper, xd[i].Upper) << i;
    EXPECT_EQ(xw[i].Lower, xd[i].Lower) << i;
    EXPECT_TRUE(Close(xw[i].Position, xd[i].Position, 1e-10)) << i;
    EXPECT_TRUE(Close(xw[i].Strength, xd[i].Strength, 1e-10)) << i;
  }

  // Read back from the project, the model keeps the flag and the fallback.
  TMemoryStream saved;
  wang->SaveToStream(saved, false, nullptr);
  std::unique_ptr<TMixture> back;
  std::vector<TLevel> lb;
  {
    LogCapture log;
    back = ProjectFromText(saved.DataString());
    ASSERT_TRUE(back && MoleculeOf(back.get()));
    lb = AllLevels(back.get(), 18);
    EXPECT_EQ(log.Count("PseudoC2v not applied"), 1) << log.Text();
  }
  TAsymmetricMolecule* mb = MoleculeOf(back.get());
  EXPECT_TRUE(mb->GetFlag(TAsymmetricMolecule::sPseudoC2v));
  EXPECT_EQ(mb->LastSym(), 0);
  ASSERT_EQ(lb.size(), ld.size());
  for (size_t i = 0; i < lb.size(); ++i)
    EXPECT_TRUE(Close(lb[i].E, ld[i].E, 1e-10)) << i << " " << lb[i].E << " " << ld[i].E;

  // Without the term the factoring comes back.
  Find<TAsymmetricTopNucleus>(wang.get())->SetParameter(TAsymmetricTopNucleus::pCHIab, 0.0);
  {
    LogCapture quiet;
    EXPECT_EQ(wang->FixupProperties(), nullptr);
  }
  EXPECT_EQ(mw->LastSym(), 3);
}

// Which hand-made changes to a factored model count as coupling the Wang
// classes; in a point group other than C1 the factoring is refused by name.
TEST(CALPGMWang, TermsThatCoupleTheClasses) {
  struct TCase {
    const char* What;
    bool Nucleus;
    int32_t Index;
    double Value;
    bool Floating;
    bool Breaks;
  };
  using N = TAsymmetricTopNucleus;
  using S = TAsymmetricTop;
  const TCase cases[] = {
      {"chi_bc floating at zero", true, N::pCHIbc, 0.0, true, true},
      {"T_ac", true, N::pTac, 0.01, false, true},
      {"(eab + eba)/2", false, S::peabbar, 0.01, false, true},
      {"chi_xx - chi_yy", true, N::pCHIxxmyy, 1.0, false, false},
      {"C_aa", true, N::pCaa, 0.001, false, false},
      {"wKa", false, S::pwKa, 0.1, false, false},
      {"Delta_K floating", false, S::pDK, 0.05, true, false},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TMixture> mix = Import(Base);
    ASSERT_TRUE(mix) << c.What;
    TAsymmetricMolecule* m = MoleculeOf(mix.get());
    TMNode* node = c.Nucleus ? static_cast<TMNode*>(Find<N>(mix.get()))
                             : static_cast<TMNode*>(Find<S>(mix.get()));
    ASSERT_TRUE(m && node) << c.What;
    node->SetParameter(c.Index, c.Value);
    node->SetFloating(c.Index, c.Floating);
    LogCapture quiet;
    EXPECT_EQ(mix->FixupProperties(), nullptr) << c.What;
    EXPECT_EQ(m->LastSym(), c.Breaks ? 0 : 3) << c.What;
  }

  // A perturbation of a moment changes no block: the factoring stays.
  {
    std::unique_ptr<TMixture> mix = Import(Base);
    auto* moment = Find<TCartesianTransitionMoment>(mix.get());
    ASSERT_TRUE(moment);
    (void)TMNode::New<TPerturbation>(moment);
    LogCapture quiet;
    (void)mix->FixupProperties();
    EXPECT_EQ(MoleculeOf(mix.get())->LastSym(), 3);
  }

  std::unique_ptr<TMixture> mix = Import(Base);
  TAsymmetricMolecule* m = MoleculeOf(mix.get());
  ASSERT_TRUE(m);
  m->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::Cs);
  Find<N>(mix.get())->SetParameter(N::pCHIab, 0.5);
  LogCapture quiet;
  std::unique_ptr<Exception> e = m->FixupProperties();
  ASSERT_TRUE(e);
  EXPECT_NE(std::string(e->what()).find("CHIab"), std::string::npos) << e->what();
  EXPECT_NE(std::string(e->what()).find("PseudoC2v"), std::string::npos) << e->what();

  // In C1 too when a perturbation acts on one symmetry: the fallback would
  // widen it to every level. 10100 is a J(J+1) Pa^2 term, which keeps the
  // classes by itself.
  std::vector<TId> ids = Base;
  ids.push_back({10100, 0.01});
  std::unique_ptr<TMixture> sel = Import(ids);
  ASSERT_TRUE(sel);
  auto* pert = Find<TAsymmetricTopPerturbation>(sel.get());
  ASSERT_TRUE(pert);
  ASSERT_TRUE(MoleculeOf(sel.get())->PseudoC2v());
  pert->SetSetting(TPerturbation::sSymSelect, 1);
  Find<N>(sel.get())->SetParameter(N::pCHIab, 0.5);
  e = sel->FixupProperties();
  ASSERT_TRUE(e);
  EXPECT_NE(std::string(e->what()).find("acts on one symmetry only"), std::string::npos)
      << e->what();
}

} // namespace
