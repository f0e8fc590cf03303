#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "orvante/app/FileTyping.h"
#include "orvante/app/Main.h"
#include "orvante/engine/StaticField.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportKEVR.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/asymtop/OAsymTMoments.h"
#include "orvante/node/Global.h"
#include "tests/LogCapture.h"
#include "utils/CODATA.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

// Fields of ten columns, right-aligned, as the constants file has them;
// an empty text leaves the field blank.
std::string Fields(std::initializer_list<std::string> f) {
  std::string s;
  for (const std::string& x : f) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%10s", x.c_str());
    s += buf;
  }
  return s + "\n";
}

// Line 1: two-column integer fields; 2S in columns 7-8, 2I in 9-10.
std::string Line1(int twoS, int twoI) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d%2d%2d%2d%2d", 1, 0, 0, twoS, twoI);
  return std::string(buf) + "   IDN\n";
}

struct TBlock {
  std::string A = "3.0", B = "2.0", C = "1.0";
  std::string DsKN = "", DsNK = "";
  std::string Pert = "";
  std::string aF = "0.01", T1 = "0.002", T2 = "0.0005", Chi1 = "0.03", Chi2 = "0.004";
  std::string gs = "0.02", gr = "";
};

std::string Block(const TBlock& b) {
  std::string s;
  s += Fields({b.A, b.B, b.C});
  s += Fields({"1e-6", "2e-6", "3e-6", "4e-7", "5e-7"});
  s += Fields({"1e-10", "", "", "", "", "", "7e-12"});
  s += Fields({"2e-9"});
  s += Fields({"0.1", "0.2"});
  s += Fields({"-0.01", "0.02", "0.03", "0.004"});
  s += Fields({"1e-5", b.DsKN, b.DsNK, "3e-5", "4e-5", "5e-5"});
  s += Fields({b.Pert});
  s += Fields({b.aF, b.T1, b.T2});
  s += Fields({"", b.Chi1, b.Chi2});
  s += Fields({b.gs, "", "", "0.5"});
  s += Fields({b.gr, "", ""});
  return s;
}

std::string File(int twoS, int twoI, const std::string& origin, const std::vector<TBlock>& blocks) {
  std::string s = Line1(twoS, twoI) + "title line\n" + Fields({origin}) + Fields({"12.5"});
  for (const TBlock& b : blocks)
    s += Block(b);
  return s;
}

std::unique_ptr<TMixture> Import(const std::string& text) {
  TMemoryStream ms(text);
  TTextStream ts(&ms);
  return ImportKEVR::ImportKEVRFile(ts);
}

TAsymmetricMolecule* Mol(TMixture* m) {
  return dynamic_cast<TAsymmetricMolecule*>(m->GetSpecies(0)->GetItem(0));
}

template <class T> std::vector<T*> Children(TMNode* n) {
  std::vector<T*> r;
  for (int32_t i = 0; i < n->Count(); ++i)
    if (auto* c = dynamic_cast<T*>(n->GetItem(i))) r.push_back(c);
  return r;
}

} // namespace

TEST(KEVRTest, OneStateGivesOneManifoldJoinedToItself) {
  TBlock b;
  b.A = "   12 5";
  b.C = "";
  std::unique_ptr<TMixture> mix = Import(File(1, 0, "", {b}));
  TAsymmetricMolecule* mol = Mol(mix.get());
  ASSERT_NE(mol, nullptr);
  EXPECT_EQ(mol->GetName(), "M");
  EXPECT_FALSE(mol->GetFlag(TAsymmetricMolecule::sSReduction));
  EXPECT_EQ(mol->NNuclei(), 0);
  EXPECT_EQ(mix->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 12.5);
  const auto manifolds = Children<TManifold>(mol);
  ASSERT_EQ(manifolds.size(), 1u);
  EXPECT_EQ(manifolds[0]->GetName(), "Lower");
  EXPECT_TRUE(manifolds[0]->GetFlag(TManifold::sInitial));
  const auto states = Children<TAsymmetricTop>(manifolds[0]);
  ASSERT_EQ(states.size(), 1u);
  TAsymmetricTop* X = states[0];
  EXPECT_EQ(X->GetName(), "X");
  EXPECT_EQ(X->GetSetting(TState::sS), 1);
  EXPECT_EQ(X->GetParameter(TState::pOrigin), 0);
  // Inner blanks go; an empty field is 0.
  EXPECT_EQ(X->GetParameter(TAsymmetricTop::pA), 125);
  EXPECT_EQ(X->GetParameter(TAsymmetricTop::pC), 0);
  EXPECT_EQ(X->GetParameter(TAsymmetricTop::pLK), -2e-9);
  EXPECT_EQ(X->GetParameter(TAsymmetricTop::pphiK), 7e-12);
  // No nucleus: lines 9 and 10 are passed over, line 11 is still line 11.
  EXPECT_TRUE(Children<TNucleus>(X).empty());
  const auto groups = Children<TTransitionMoments>(mol);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->Bra(), manifolds[0]);
  EXPECT_EQ(groups[0]->Ket(), manifolds[0]);
  const auto gs = Children<TAsymmetricTopOrbitalTransitionMoment>(groups[0]);
  ASSERT_EQ(gs.size(), 1u);
  EXPECT_EQ(gs[0]->GetParameter(TAsymmetricTopOrbitalTransitionMoment::pgsaa), 0.02);
  EXPECT_EQ(gs[0]->GetParameter(TAsymmetricTopOrbitalTransitionMoment::pgsabbar), 0.5);
  const auto mu = Children<TCartesianTransitionMoment>(groups[0]);
  ASSERT_EQ(mu.size(), 1u);
  EXPECT_EQ(mu[0]->Bra(), X);
  EXPECT_EQ(mu[0]->Ket(), X);
  EXPECT_EQ(mu[0]->GetParameter(TSingleTransitionMoment::pStrength), 1.0);
}

TEST(KEVRTest, TwoStatesJoinTheUpperAsBraToTheLowerAsKet) {
  TBlock up, low;
  up.A = "4.0";
  up.DsKN = "0.5";
  up.DsNK = "0.125";
  up.Pert = "0.3";
  up.gs = "";
  up.gr = "0.001";
  low.A = "3.5";
  std::unique_ptr<TMixture> mix = Import(File(1, 3, "15000.25", {up, low}));
  TAsymmetricMolecule* mol = Mol(mix.get());
  EXPECT_EQ(mol->NNuclei(), 1);
  const auto manifolds = Children<TManifold>(mol);
  ASSERT_EQ(manifolds.size(), 2u);
  TManifold *lower = manifolds[0], *upper = manifolds[1];
  EXPECT_EQ(lower->GetName(), "Lower");
  EXPECT_EQ(upper->GetName(), "Upper");
  auto* A = Children<TAsymmetricTop>(upper).at(0);
  auto* X = Children<TAsymmetricTop>(lower).at(0);
  EXPECT_EQ(A->GetName(), "A");
  EXPECT_EQ(X->GetName(), "X");
  EXPECT_EQ(A->GetParameter(TState::pOrigin), 15000.25);
  EXPECT_EQ(X->GetParameter(TState::pOrigin), 0);
  EXPECT_EQ(A->GetParameter(TAsymmetricTop::pA), 4.0);
  EXPECT_EQ(X->GetParameter(TAsymmetricTop::pA), 3.5);
  // Line 7: the file's DsKN includes DsNK.
  EXPECT_DOUBLE_EQ(A->GetParameter(TAsymmetricTop::pDsKN), 0.5 - 0.125);
  EXPECT_EQ(A->GetParameter(TAsymmetricTop::pDsNK), 0.125);
  EXPECT_EQ(A->GetParameter(TAsymmetricTop::pds2), 5e-5);
  // Line 8: the perturbation of the upper manifold.
  const auto pert = Children<TAsymmetricTopPerturbation>(upper);
  ASSERT_EQ(pert.size(), 1u);
  EXPECT_EQ(pert[0]->GetParameter(TPerturbation::pValue), 0.15);
  EXPECT_EQ(pert[0]->GetSetting(TAsymmetricTopPerturbation::sNSPower), 1);
  EXPECT_EQ(pert[0]->GetSetting(TAsymmetricTopPerturbation::saPower), 4);
  // Lines 9 and 10 with a nucleus.
  auto* n = dynamic_cast<TAsymmetricTopNucleus*>(A->Nucleus(0));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->GetSetting(TNucleusWithSpin::sSpin), 3);
  EXPECT_EQ(n->GetParameter(TAsymmetricTopNucleus::paF), 0.01);
  EXPECT_DOUBLE_EQ(n->GetParameter(TAsymmetricTopNucleus::pTxxmyy), 0.002 + 2 * 0.0005);
  EXPECT_DOUBLE_EQ(n->GetParameter(TAsymmetricTopNucleus::pCHIxxmyy), 0.03 + 2 * 0.004);
  // The moment group from upper (bra) to lower (ket), and the rotational
  // g factors of the upper state in their own group.
  TCartesianTransitionMoment* mu = nullptr;
  for (auto* g : Children<TTransitionMoments>(mol)) {
    if (g->Bra() == upper && g->Ket() == lower) {
      ASSERT_EQ(mu, nullptr);
      mu = Children<TCartesianTransitionMoment>(g).at(0);
    }
    if (g->Bra() == upper && g->Ket() == upper) {
      auto gr = Children<TAsymmetricTopRotationalTransitionMoment>(g);
      ASSERT_EQ(gr.size(), 1u);
      EXPECT_DOUBLE_EQ(gr[0]->GetParameter(TAsymmetricTopRotationalTransitionMoment::pgraa),
                       0.001 / CODATA::MeOverMp);
    }
  }
  ASSERT_NE(mu, nullptr);
  EXPECT_EQ(mu->Bra(), A);
  EXPECT_EQ(mu->Ket(), X);
  EXPECT_EQ(mu->GetParameter(TSingleTransitionMoment::pStrength), 1.0);
}

TEST(KEVRTest, TheImportedStateHasTheRigidRotorLevels) {
  // Only A, B and C: every other constant of the block set to zero.
  std::string clean =
      Line1(0, 0) + "t\n" + Fields({""}) + Fields({"300"}) + Fields({"3.0", "2.0", "1.0"});
  for (int i = 0; i < 11; ++i)
    clean += "\n";
  std::unique_ptr<TMixture> mix = Import(clean);
  auto* man = Children<TManifold>(Mol(mix.get())).at(0);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  std::vector<double> E;
  for (int32_t sym = 0; sym < man->NSym(); ++sym) {
    TEigenvalues* e =
        man->Eigenvalues(2, sym, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField, true,
                         TPrintLevel::plNone, nullptr, true, 0, true);
    if (!e) continue;
    for (int32_t i = 1; i <= e->NBasis; ++i)
      E.push_back(e->GetEnergy(i));
  }
  std::sort(E.begin(), E.end());
  ASSERT_EQ(E.size(), 3u);
  // 1(01) = B + C, 1(11) = A + C, 1(10) = A + B.
  EXPECT_NEAR(E[0], 2.0 + 1.0, 1e-9);
  EXPECT_NEAR(E[1], 3.0 + 1.0, 1e-9);
  EXPECT_NEAR(E[2], 3.0 + 2.0, 1e-9);
}

TEST(KEVRTest, TheFirstLineRuleChoosesTheImporter) {
  const TMixtureReader r = FileTypes::ImporterForFirstLine(" 1 0 0 1 0   idn");
  ASSERT_NE(r, nullptr);
  TMemoryStream ms(File(1, 0, "", {TBlock{}}));
  TTextStream ts(&ms);
  std::unique_ptr<TMixture> mix = r->Run(ts);
  ASSERT_NE(Mol(mix.get()), nullptr);
  EXPECT_EQ(Children<TManifold>(Mol(mix.get())).size(), 1u);
}

TEST(KEVRTest, AFirstLineWithIDNSendsAFileOfAnyExtensionToThisImporter) {
  // Handed to the importer of its extension, the file goes to this one by
  // its first line, read from its start.
  const std::filesystem::path keep = std::filesystem::current_path();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kevr-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "c.par").string();
  TBlock b;
  b.A = "4.5";
  std::ofstream(file) << File(1, 0, "", {b});
  std::unique_ptr<TMixture> mix = Global::ImportMixture(&FileTypes::Format("SPCAT/SPFIT"), file);
  std::filesystem::current_path(keep);
  std::filesystem::remove_all(dir);
  ASSERT_NE(mix, nullptr);
  ASSERT_NE(Mol(mix.get()), nullptr);
  auto* X = Children<TAsymmetricTop>(Children<TManifold>(Mol(mix.get())).at(0)).at(0);
  EXPECT_EQ(X->GetParameter(TAsymmetricTop::pA), 4.5);
  EXPECT_EQ(mix->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 12.5);
}

TEST(KEVRTest, AFileCutBeforeAStateBlockIsNoModel) {
  // The first N lines of a file; a block's first line is the least that
  // makes a state.
  auto cut = [](const std::string& text, int lines) {
    size_t p = 0;
    for (int i = 0; i < lines; ++i)
      p = text.find('\n', p) + 1;
    return text.substr(0, p);
  };
  TBlock up, low;
  low.A = "3.5";
  const std::string two = File(1, 0, "15000", {up, low}), one = File(1, 0, "", {up});
  struct TCase {
    std::string Text, Error;
  } cases[] = {
      {cut(two, 4), "c.par ends before line 5: no constants for the state of Upper"},
      {cut(two, 16), "c.par ends before line 17: no constants for the state of Lower"},
      {cut(two, 16) + "\n", ""}, // a blank line is a line of zeros
      {cut(two, 17), ""},
      {cut(one, 5), ""},
      {cut(one, 5).substr(0, cut(one, 5).size() - 1), ""}, // no line end at the end
  };
  for (const TCase& c : cases) {
    TMemoryStream ms(c.Text);
    TTextStream ts(&ms);
    ts.FileName = "c.par";
    std::string error;
    try {
      std::unique_ptr<TMixture> m = ImportKEVR::ImportKEVRFile(ts);
      EXPECT_NE(Mol(m.get()), nullptr);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.Error) << c.Text;
  }

  // Opened in the application, the cut file leaves the open project as it was.
  const std::filesystem::path keep = std::filesystem::current_path();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kevrcut-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "good.par").string(), bad = (dir / "bad.par").string();
  std::ofstream(good) << two;
  std::ofstream(bad) << cut(two, 16);
  TMainDocument doc;
  const TMixtureReader calpgm = &FileTypes::Format("SPCAT/SPFIT");
  doc.ImportFile(calpgm, good, false);
  TMixture* open = doc.Mixture();
  ASSERT_NE(open, nullptr);
  TMemoryStream before;
  open->SaveToStream(before, false, nullptr);
  EXPECT_THROW(doc.ImportFile(calpgm, bad, false), EReportException);
  EXPECT_EQ(doc.Mixture(), open);
  TMemoryStream after;
  open->SaveToStream(after, false, nullptr);
  EXPECT_EQ(after.Size(), before.Size());
  std::filesystem::current_path(keep);
  std::filesystem::remove_all(dir);
}

TEST(KEVRTest, Kevr9LinesBecomeLowerLevelObservations) {
  std::unique_ptr<TMixture> mix = Import(File(1, 0, "", {TBlock{}}));
  // Four symmetries of the rotor, so that 3 is one of the model's.
  Mol(mix.get())->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::D2);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() / ("kevr9-" + std::to_string(::getpid()) + ".kevr9");
  std::ofstream(p) << "5 2 3 12.5\n3 1 2 7.25\n7 x 1 2\n5 2 4 1.0\n";
  Obs::ClearObservations();
  LogCapture log;
  int32_t w = 0;
  const int32_t errors =
      Obs::AddToObservations(mix.get(), p.string(), w, nullptr, 0, TObsType::obLine,
                             TTakeWeight::tkObs, {TValueTypes::vPosition}, nullptr, nullptr, "");
  std::filesystem::remove(p);
  EXPECT_EQ(errors, 2) << log.Text();
  const std::vector<TObservation>& obs = Obs::ObservationList();
  ASSERT_EQ(obs.size(), 2u);
  EXPECT_EQ(obs[0].ObsType, TObsType::obELower);
  EXPECT_EQ(obs[0].LowerJ, 5);
  EXPECT_EQ(obs[0].LowerSym, 3);
  // The only state of the lower manifold is the default lower state, so the
  // index counts within its basis: the level is named by the label of basis
  // function 3 and found by that label (index 0), and index 4 of a block of
  // three functions is refused.
  EXPECT_EQ(obs[0].LowerNumber, 0);
  TManifold* lower = obs[0].LowerManifold;
  ASSERT_NE(lower, nullptr);
  TEigenvalues block(lower, 5, 3, StaticField::ZeroField, true, lower->GetState(0), 0);
  block.MakeBasis(mix->GetBasisOrder());
  ASSERT_EQ(block.NBasis, 3);
  EXPECT_EQ(obs[0].Name, ": - " + block.Basis[3]->StateLabel(TQuantumNumberFormat::qftJ) + ":")
      << obs[0].Name;
  EXPECT_NE(log.Text().find("Index too large (4 > 3) for X in Lower"), std::string::npos)
      << log.Text();
  EXPECT_EQ(obs[0].Value, 12.5);
  EXPECT_EQ(obs[0].Weight, 1);
  EXPECT_EQ(obs[0].LineNumber, 1);
  EXPECT_EQ(obs[1].LowerSym, 1);
  EXPECT_EQ(obs[1].LowerNumber, 0);
  Obs::ClearObservations();
}

TEST(KEVRTest, CutAndMutatedFilesNeverBreakTheImporter) {
  TBlock up, low;
  up.Pert = "0.3";
  up.gr = "0.001";
  const std::string text = File(1, 1, "15000", {up, low});
  std::mt19937 rng(4502);
  const char bytes[] = "0123456789 .-+eE\n\r\t";
  int failed = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string s = text;
    if (rng() % 3 == 0) s.resize(std::uniform_int_distribution<size_t>(0, s.size())(rng));
    for (int k = int(rng() % 6); k > 0 && !s.empty(); --k)
      s[std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng)] =
          rng() % 4 == 0 ? char(rng() % 256) : bytes[rng() % (sizeof bytes - 1)];
    try {
      Import(s);
    } catch (const std::exception&) {
      ++failed;
    }
  }
  EXPECT_GT(failed, 0);
}

TEST(KEVRTest, CutAndMutatedLevelListsNeverBreakTheReader) {
  std::unique_ptr<TMixture> mix = Import(File(1, 0, "", {TBlock{}}));
  Mol(mix.get())->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::D2);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  std::string text;
  for (int J = 1; J < 12; J += 2)
    for (int sym = 0; sym < 4; ++sym)
      text +=
          std::to_string(J) + " " + std::to_string(sym) + " 1 " + std::to_string(10.5 * J) + "\n";
  std::mt19937 rng(4503);
  const char bytes[] = "0123456789 .-+eE\n\r\t!#/";
  LogCapture log;
  for (int i = 0; i < 2000; ++i) {
    std::string s = text;
    if (rng() % 3 == 0) s.resize(std::uniform_int_distribution<size_t>(0, s.size())(rng));
    for (int k = int(rng() % 6); k > 0 && !s.empty(); --k)
      s[std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng)] =
          rng() % 4 == 0 ? char(rng() % 256) : bytes[rng() % (sizeof bytes - 1)];
    TMemoryStream ms(s);
    int32_t w = 0;
    try {
      Obs::AddToObservations(mix.get(), "fuzz.kevr9", w, &ms, 0, TObsType::obLine,
                             TTakeWeight::tkObs, {TValueTypes::vPosition}, nullptr, nullptr, "");
    } catch (const std::exception&) {
    }
    if (i % 100 == 0) Obs::ClearObservations();
  }
  Obs::ClearObservations();
}
