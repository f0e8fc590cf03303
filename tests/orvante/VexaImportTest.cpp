// Data files of the older symmetric-top program, written here from their
// record layout: the first record, weights by point group, labels and
// their comments, counts, moments, the width law and the two layouts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "orvante/app/CheckImport.h"
#include "orvante/app/FileTyping.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/VexaImport.h"
#include "orvante/molecules/symtop/SymT.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

// Builds small data files as strings, imports them and compares the resulting node tree with the
// numbers in the text. The string helpers each write one stretch of a file, and a test joins them
// in reading order: first record, lower manifold, upper manifold, moments closed by -99, then the
// width record. TImport runs the import in its constructor and keeps either the mixture or the
// error message. Its lookups walk down from the mixture, so a test asserts Mix before calling
// them. Parameters and settings are then read by name or by index and compared.
struct TFirst {
  int Manifolds = 2, Group = 6, Print = 0, Units = 0;
};

// The first record; the count is its first item.
std::string First(const TFirst& f) {
  // Items count by position, so the zeros hold places: 250 is item 4, 100 item 7, Print item 10,
  // Group item 15, the two widths items 17 and 18, Units item 19 and 0.5 item 21. The slash ends
  // the record.
  return std::to_string(f.Manifolds) + " 10 0 250 0 0 100 0 2000 " + std::to_string(f.Print) +
         " 0 0 0 0 " + std::to_string(f.Group) + " 0 0.01 0.02 " + std::to_string(f.Units) +
         " 0 0.5 0 0 0 0 0 0 0 0 /\n";
}

// A label that reads the weights.
std::string Label(int sigma, const std::string& rest = "1 3 5") {
  // A positive sigma is a symmetry number counted from 1; a negative one is a count of states, so
  // -2 announces two states whose symmetries follow on lines of their own.
  return std::to_string(sigma) + " 0 0 0 " + rest + " /\n";
}

// std::to_string writes six decimals, so 5.1 goes out as 5.100000 and reads back as the same
// double, which is what lets the tests compare B and C with EXPECT_EQ. An argument finer than 1e-6
// would be rounded away; the small constants are literal text for that reason.
std::string Params(double origin, double B, double C) {
  return std::to_string(origin) + " " + std::to_string(B) + " " + std::to_string(C) +
         " 1e-6 2e-6 3e-6 0.1 0.01 0.001 0.002 1e-5 2e-5 1e-9 2e-9 3e-9 4e-9 /\n";
}

std::string Body() {
  return Label(1) + Params(0, 5.1, 2.6) + Label(2) + Params(1000, 5.0, 2.5) +
         "1, 0, 0, 0, 1.5 /\n-99 -99 /\n0.1, 2, 3 /\n";
}

// Exactly one outcome is expected to be set: Mix after a good import, Error after an Exception,
// which leaves Mix null.
struct TImport {
  std::unique_ptr<TMixture> Mix;
  std::string Error;
  explicit TImport(const std::string& text) {
    Startup::InitOrvante();
    LogCapture log;
    // The text is read in place of a file, and both streams end with the constructor, so the
    // mixture has to stand on its own afterwards.
    TMemoryStream ms(text);
    TFreeFormatStream ts(&ms);
    try {
      Mix = VexaImport::ImportVexaFile(ts);
    } catch (const Exception& e) {
      Error = e.Message;
    }
  }
  TSymmetricMolecule* Mol() const {
    return dynamic_cast<TSymmetricMolecule*>(Mix->GetSpecies(0)->GetItem(0));
  }
  TManifold* Manifold(int i) const { return dynamic_cast<TManifold*>(Mol()->GetItem(i)); }
  // Counts just the children that are symmetric tops: the && stops before i-- when the cast fails,
  // so other nodes in the manifold do not use up an index. Gives null when there are fewer states
  // than asked for.
  TSymmetricTop* State(int manifold, int i) const {
    TManifold* m = Manifold(manifold);
    for (int32_t k = 0; k < m->Count(); ++k)
      if (auto* s = dynamic_cast<TSymmetricTop*>(m->GetItem(k)); s && i-- == 0) return s;
    return nullptr;
  }
};

double P(const TMNode* n, const char* name) {
  return n->GetParameter(n->IndexOfParameter(name));
}
int32_t S(const TMNode* n, const char* name) {
  return n->GetSetting(n->IndexOfSetting(name));
}

} // namespace

TEST(VexaImport, FirstRecordPointGroupsAndWeights) {
  struct TCase {
    int Group;
    SymT::TPointGroup Expect;
    int Wt0, Wt1, Wt2;
  };
  // The same label weights 1 3 5 are stored by point group: in file order for D3h, but as 1, 5, 1
  // for C3v.
  for (const TCase& c :
       {TCase{3, SymT::TPointGroup::C3v, 1, 5, 1}, TCase{6, SymT::TPointGroup::D3h, 1, 3, 5}}) {
    SCOPED_TRACE(c.Group);
    TImport t(First({.Group = c.Group}) + Body());
    ASSERT_TRUE(t.Mix) << t.Error;
    EXPECT_EQ(t.Mol()->GetPointGroup(TSymmetricMolecule::sPointGroup), c.Expect);
    EXPECT_EQ(t.Mol()->GetSetting(TSymmetricMolecule::sWt0 + 0), c.Wt0);
    EXPECT_EQ(t.Mol()->GetSetting(TSymmetricMolecule::sWt0 + 1), c.Wt1);
    EXPECT_EQ(t.Mol()->GetSetting(TSymmetricMolecule::sWt0 + 2), c.Wt2);
  }
  TImport bad(First({.Group = 4}) + Body());
  EXPECT_FALSE(bad.Mix);
  EXPECT_EQ(bad.Error, "Bad point group: 4");

  TImport t(First({.Print = 8, .Units = 1}) + Body());
  ASSERT_TRUE(t.Mix) << t.Error;
  EXPECT_EQ(t.Mix->GetPrintLevel(), TPrintLevel::plAll);
  EXPECT_EQ(t.Mix->GetEUnits(), TEnergyUnits::cm1);
  EXPECT_EQ(S(t.Mix->GetSpecies(0), "Jmax"), 20);
  TSimulation* sim = t.Mix->GetSimulation(0);
  // These values differ from one another, so a reader that slipped by one item would be caught.
  EXPECT_EQ(P(sim, "Temperature"), 250);
  EXPECT_EQ(P(sim, "Fmax"), 100);
  EXPECT_EQ(P(sim, "Lorentzian"), 0.01);
  EXPECT_EQ(P(sim, "Gaussian"), 0.02);
  EXPECT_EQ(P(sim, "RefWidth"), 0.5);
  // A print level above 8 gives the same result as 8 instead of an error.
  EXPECT_EQ(TImport(First({.Print = 20}) + Body()).Mix->GetPrintLevel(), TPrintLevel::plAll);
  // A record that ends before the print level leaves it at plNone.
  TImport empty("2 10 0 250 /\n" + Body());
  ASSERT_TRUE(empty.Mix) << empty.Error;
  EXPECT_EQ(empty.Mix->GetPrintLevel(), TPrintLevel::plNone);
}

TEST(VexaImport, StatesMomentsAndWidths) {
  // The two labels carry their comment differently, after the slash and before it, and both forms
  // must reach the state.
  TImport t(First({}) + "2 0 0 0 1 3 5 / ground state\n" + Params(0, 5.1, 2.6) +
            "2 0 0 0 1 3 5 upper /\n" + Params(1000, 5.0, 2.5) +
            "1, 0, 0, 0, 1.5 /\n-99 -99 /\n0.1, 2, 3 /\n");
  ASSERT_TRUE(t.Mix) << t.Error;
  TSymmetricTop* x = t.State(0, 0);
  TSymmetricTop* a = t.State(1, 0);
  ASSERT_TRUE(x && a);
  EXPECT_EQ(x->GetName(), "State1");
  // The file counts symmetries from 1 and the setting from 0, so 2 becomes 1.
  EXPECT_EQ(x->GetSetting(TSymmetricTop::sSymmetry), 1);
  EXPECT_EQ(x->GetComment(), "ground state");
  EXPECT_EQ(a->GetComment(), "upper");
  EXPECT_TRUE(t.Manifold(0)->GetFlag(TManifold::sInitial));
  EXPECT_EQ(P(x, "B"), 5.1);
  EXPECT_EQ(P(x, "C"), 2.6);
  EXPECT_EQ(P(x, "zeta"), 0.1);
  // Written with the other sign.
  EXPECT_EQ(P(x, "qplus"), -0.01);
  EXPECT_EQ(P(x, "DqJ"), -1e-5);
  EXPECT_EQ(P(x, "DqK"), -2e-5);
  EXPECT_EQ(P(x, "etaK"), 0.002);
  EXPECT_EQ(P(x, "HK"), 4e-9);
  EXPECT_EQ(P(a, "Origin"), 1000);

  auto moments = t.Mix->AllNodesWithClass(&TSphericalTransitionMoment::StaticClassInfo());
  ASSERT_EQ(moments.size(), 1u);
  auto* mu = static_cast<TSphericalTransitionMoment*>(moments[0]);
  EXPECT_EQ(mu->GetSetting(TSphericalTransitionMoment::sRank), 2);
  EXPECT_EQ(mu->GetSetting(TSphericalTransitionMoment::sComponent), 0);
  EXPECT_EQ(mu->GetParameter(TSingleTransitionMoment::pStrength), 1.5);
  // State names start again in each manifold, so bra and ket are both State1; the owning group's
  // Upper and Lower tell them apart.
  EXPECT_EQ(mu->BraName(), "State1");
  EXPECT_EQ(mu->KetName(), "State1");
  auto* group = dynamic_cast<TTransitionMoments*>(mu->Owner());
  ASSERT_TRUE(group);
  EXPECT_EQ(group->BraName(), "Upper");
  EXPECT_EQ(group->KetName(), "Lower");

  // The width law is the upper state's.
  EXPECT_DOUBLE_EQ(P(a, "Width"), 0.1);
  // The record 0.1, 2, 3 is not copied item by item: wJ is 0.1 times 2. Computed values are
  // compared with EXPECT_DOUBLE_EQ for rounding.
  EXPECT_DOUBLE_EQ(P(a, "wJ"), 0.2);
  EXPECT_DOUBLE_EQ(P(a, "wK"), 0.8);
  EXPECT_EQ(P(x, "Width"), 0);
}

TEST(VexaImport, CountLabelsAndTheirErrors) {
  // Two states under a count label, each with its record, then the
  // perturbation list (a negative type is passed over); the upper
  // manifold's first label sets the weights again.
  const std::string two = Label(-2) + "1 first /\n2 second /\n" + Params(0, 5.1, 2.6) +
                          Params(10, 5.0, 2.5) + "-3 7 /\n0 /\n";
  TImport t(First({}) + two + Label(1, "2 4 6") + Params(1000, 4.9, 2.4) + "-99 -99 /\n0 0 0 /\n");
  ASSERT_TRUE(t.Mix) << t.Error;
  ASSERT_TRUE(t.State(0, 1));
  EXPECT_EQ(t.State(0, 1)->GetName(), "State2");
  EXPECT_EQ(t.State(0, 1)->GetComment(), "second");
  EXPECT_EQ(P(t.State(0, 1), "Origin"), 10);
  EXPECT_EQ(t.State(0, 1)->GetSetting(TSymmetricTop::sSymmetry), 1);
  EXPECT_EQ(t.Mol()->GetSetting(TSymmetricMolecule::sWt0 + 0), 2);
  EXPECT_EQ(t.Mol()->GetSetting(TSymmetricMolecule::sWt0 + 1), 4);
  EXPECT_EQ(t.Mol()->GetSetting(TSymmetricMolecule::sWt0 + 2), 6);

  struct TCase {
    std::string Lower;
    const char* Error;
  };
  const TCase cases[] = {
      {Label(-2) + "1 /\n2 /\n" + Params(0, 5.1, 2.6) + Params(10, 5.0, 2.5) + "4 /\n0 /\n",
       "Not Yet Implemented"},
      {Label(21), "nstates: 21"},
      {Label(-2) + "1 /\n-1 /\n", "Bad State Symmetry"},
      // Symmetry numbers count from 1.
      {Label(0), "Bad State Symmetry"},
      // D3h has six symmetries.
      {Label(7), "Bad State Symmetry"},
      {Label(-2) + "1 /\n7 /\n", "Bad State Symmetry"},
  };
  for (const TCase& c : cases) {
    // The faulty lower part is followed by a complete Body, so the error comes from the fault and
    // not from text running out.
    TImport bad(First({}) + c.Lower + Body());
    EXPECT_FALSE(bad.Mix);
    EXPECT_EQ(bad.Error, c.Error);
  }
  // A manifold count that is too large is reported with the same words as a state count that is
  // too large.
  TImport five(First({.Manifolds = 5}) + Body());
  EXPECT_EQ(five.Error, "nstates: 5");
}

TEST(VexaImport, TitledAndUntitledLayoutsGiveTheSameModel) {
  TImport untitled(First({}) + Body());
  TImport titled("This is a Vexa file\n" + First({}) + Body());
  ASSERT_TRUE(untitled.Mix) << untitled.Error;
  ASSERT_TRUE(titled.Mix) << titled.Error;
  int32_t tried = 0, failed = 0;
  // The titled mixture is handed over here, so titled.Mix is empty afterwards; the untitled one is
  // lent as the reference.
  CheckImport::CheckImported(std::move(titled.Mix), untitled.Mix.get(), tried, 1e-12, failed,
                             nullptr);
  EXPECT_EQ(failed, 0);
  // An empty first record counts two manifolds.
  TImport empty("/\n" + Body());
  ASSERT_TRUE(empty.Mix) << empty.Error;
  EXPECT_TRUE(empty.Manifold(1));
}

TEST(VexaImport, TheFirstLineChoosesTheImporter) {
  Startup::InitOrvante();
  TTempFolder dir;
  const std::string file = dir.Write("model.par", "this is a vexa file\n" + First({}) + Body());
  LogCapture log;
  std::unique_ptr<TMixture> m =
      Global::ImportMixture(&FileTypes::Format("SPCAT/SPFIT"), file, FileTypes::TImportOptions{});
  ASSERT_TRUE(m);
  EXPECT_TRUE(dynamic_cast<TSymmetricMolecule*>(m->GetSpecies(0)->GetItem(0)));
}
