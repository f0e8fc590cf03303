// Data files of the earlier versions, written here from their record layout:
// defaults of empty records, the two layouts, the fix-ups of o, the table of
// perturbation types, the L+S- scaling (checked against a 3j symbol worked
// by hand), moments and the problem count.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/CheckImport.h"
#include "orvante/app/FileTyping.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/OrvanteImport.h"
#include "orvante/molecules/linear/HundA.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

using Op = HundA::TLinearOperator;

// The defaults make a plain file: two manifolds, electric moments and no nuclear spins. Tests
// override single items by name and leave the rest, as in First({.Manifolds = 5}).
struct TFirst {
  int Manifolds = 2, Jmax = 30, Rank = 4, Magnetic = 0, Spin1 = 0, Spin2 = 0, Units = 0;
};

// Items are read by position, so an item added or dropped in the literal shifts the ones after it.
// The named fields are items 1 to 3, 21 to 23 and 29. Of the fixed ones, tests rely on item 4
// (temperature 250), item 7 (Fmax 100), item 18 (1), item 30 (the life model) and item 31
// (RefWidth 0.5).
std::string First(const TFirst& f) {
  return std::to_string(f.Manifolds) + " " + std::to_string(f.Jmax) + " " + std::to_string(f.Rank) +
         " 250 0 0 100 0 2000 0 0 0 0 0 -1 0 2 1 -1 -1 " + std::to_string(f.Spin1) + " " +
         std::to_string(f.Spin2) + " " + std::to_string(f.Units) + " 0 -1 999 -1 999 " +
         std::to_string(f.Magnetic) + " 0 0.5 999 999 1 2 1 0 /\n";
}

// The order is the file order of the constants. Params writes one number per name, so moving a
// name here moves its value to another constant. A key of the map that is not in this list is
// silently left out of the record.
const char* const kNames[] = {
    "B",  "D",       "H",      "A",      "AD", "gamma", "p",  "q",     "Origin", "LambdaSS",
    "o",  "LambdaD", "oD",     "oH",     "oL", "pD",    "pH", "pL",    "qD",     "qH",
    "qL", "gammaD",  "gammaH", "gammaL", "L",  "M",     "PP", "Width", "theta"};

// A parameter record: the 29 state constants in file order, then the
// nucleus blocks (13 items each) and a comment.
std::string Params(std::map<std::string, double> v, std::vector<std::vector<double>> nuclei = {},
                   const std::string& comment = "") {
  std::string s;
  for (const char* n : kNames) {
    char buf[32];
    // Seventeen significant digits bring a double back unchanged, which lets tests compare values
    // such as 1.9 and 6e-6 with EXPECT_EQ. The longest such number takes 24 characters, so the
    // space and the end mark fit in 32.
    std::snprintf(buf, sizeof buf, "%.17g ", v.count(n) ? v[n] : 0.0);
    s += buf;
  }
  // Without nuclei the record still carries the room of two blocks, 2 x 13 = 26 zeros, so that a
  // comment would stand in its usual place. Blocks passed in are written as they are, with no
  // padding.
  if (nuclei.empty())
    for (int k = 0; k < 26; ++k)
      s += "0 ";
  // std::to_string keeps six decimals, so nucleus values need to be multiples of 1e-6 to survive.
  // 0.01 and -0.001 do.
  for (const auto& block : nuclei)
    for (double x : block)
      s += std::to_string(x) + " ";
  return s + comment + " /\n";
}

// The two manifolds of the layout tests: a 1Sigma+ lower state and a 1Pi
// upper state joined by one moment.
struct TSample {
  std::string Lower = Params({{"B", 1.9}, {"D", 6e-6}});
  std::string Upper = Params({{"B", 1.6}, {"p", 0.01}, {"q", 0.001}, {"Origin", 20000}});
  // The first record is a moment of strength 1.5 and -99 closes the moment list. After an empty
  // record comes the one with the line shape, where 0.01 is the Lorentzian width, 0.02 the
  // Gaussian width and the last item, 0.3, the margin SMargin.
  std::string Tail = "0 0 0 1.5 /\n-99 /\n/\n0.01 0.02 0 0 0 1 0 0 0 0 1 0 0 1 0 0.3 /\n";
};

// In the titled layout the label record of a manifold stands before its parameters. The label's
// first item is the doubled Lambda, so 2 makes the upper state a Pi state, and the third is the
// doubled S.
std::string Titled(const TSample& t) {
  return "THIS IS AN ORVANTE FILE\n" + First({}) + "0 0 0 0 0 1 1 /\n" + t.Lower + "2 0 0 0 0 /\n" +
         t.Upper + t.Tail;
}

// Without a title the parameters come first, then a 0 record, then the label. The records are
// otherwise those of Titled, which is what allows the two results to be compared.
std::string Untitled(const TSample& t) {
  return First({}) + t.Lower + "0 /\n0 0 0 0 0 1 1 /\n" + t.Upper + "0 /\n2 0 0 0 0 /\n" + t.Tail;
}

// Runs one import in its constructor and keeps what came of it. Either Mix is set and Error is
// empty, or Mix is null and Error holds the message. The accessors below go through Mix, so a test
// has to assert it first.
struct TImport {
  TScriptedPrompts Prompts;
  std::string Log;
  std::unique_ptr<TMixture> Mix;
  std::string Error;

  // The scripted prompts and the log capture must be in place before the import starts, because
  // the closing message and the warnings are taken from them. Both last only for this constructor,
  // while the answers stay in the members.
  explicit TImport(const std::string& text) {
    Startup::InitOrvante();
    Prompts::TScopedPrompts scoped{Prompts};
    LogCapture log;
    TMemoryStream ms(text);
    TFreeFormatStream ts(&ms);
    // A memory stream has no file name of its own. The name set here is the one the error tests
    // look for in "old.dat on line".
    ts.FileName = "old.dat";
    try {
      Mix = OrvanteImport::ImportOrvanteFile(ts);
    } catch (const Exception& e) {
      // Only the library's Exception counts as a failed import. Any other exception leaves the
      // constructor and fails the test.
      Error = e.Message;
    }
    // Taken after the catch, so the log is kept for failed imports too.
    Log = log.Text();
  }
  // Relies on the importer putting its one molecule first in the first species. The result is null
  // if that item is not a linear molecule.
  TLinearMolecule* Mol() const {
    return dynamic_cast<TLinearMolecule*>(Mix->GetSpecies(0)->GetItem(0));
  }
  TManifold* Manifold(const std::string& name) const {
    for (int32_t i = 0; i < Mol()->Count(); ++i)
      if (Mol()->GetItem(i)->GetName() == name) return dynamic_cast<TManifold*>(Mol()->GetItem(i));
    return nullptr;
  }
  // The index counts linear states only, since i goes down just when the cast succeeds. Other
  // items of the manifold, such as perturbations, do not shift it. The manifold must exist, and an
  // index past the last state throws.
  TLinear* State(const std::string& manifold, int i) const {
    TManifold* m = Manifold(manifold);
    for (int32_t k = 0; k < m->Count(); ++k)
      if (auto* s = dynamic_cast<TLinear*>(m->GetItem(k)); s && i-- == 0) return s;
    throw Exception("no state");
  }
  // The result includes nodes of derived classes: asking for spherical moments also gives the spin
  // and orbital ones, which the magnetic test tells apart by casts. The mixture owns the nodes, so
  // the pointers last only as long as Mix.
  template <class T> std::vector<T*> All() const {
    std::vector<T*> r;
    for (TMNode* n : Mix->AllNodesWithClass(&T::StaticClassInfo()))
      r.push_back(static_cast<T*>(n));
    return r;
  }
  // The count the closing message gave, 0 when there was none.
  int Problems() const {
    // The prefix "Inform: " is 8 characters long, so substr(8) starts at the number and stoi stops
    // at the space after it. "Inform: 3 problems found..." gives 3.
    for (const std::string& a : Prompts.Asked)
      if (a.rfind("Inform: ", 0) == 0 &&
          a.find(" problems found. See log window for details") != std::string::npos)
        return std::stoi(a.substr(8));
    return 0;
  }
};

double P(const TMNode* n, const char* name) {
  return n->GetParameter(n->IndexOfParameter(name));
}
// Angular momenta come back doubled, as the engine keeps them: a Jmax of 30 in the file reads as
// 60 here.
int32_t S(const TMNode* n, const char* name) {
  return n->GetSetting(n->IndexOfSetting(name));
}

} // namespace

TEST(OldOrvanteImport, EmptyRecordsTakeTheDefaults) {
  // A lone slash ends a record before its first item, so each item falls back to its default.
  // There is no title line either, which makes this the untitled layout.
  TImport t("/\n/\n/\n/\n/\n/\n/\n/\n/\n");
  ASSERT_TRUE(t.Mix) << t.Error;
  EXPECT_EQ(t.Mix->GetName(), "Mixture");
  EXPECT_EQ(t.Mix->GetSpecies(0)->GetName(), "S");
  EXPECT_EQ(t.Mol()->GetName(), "M");
  TManifold* lower = t.Manifold("Lower");
  TManifold* upper = t.Manifold("Upper");
  ASSERT_TRUE(lower && upper);
  EXPECT_TRUE(lower->GetFlag(TManifold::sInitial));
  EXPECT_FALSE(upper->GetFlag(TManifold::sInitial));
  EXPECT_TRUE(lower->GetFlag(TManifold::sLimitSearch));
  EXPECT_TRUE(upper->GetFlag(TManifold::sLimitSearch));
  EXPECT_EQ(S(t.Mix->GetSpecies(0), "Jmax"), 0);
  EXPECT_EQ(P(t.Mix->GetSimulation(0), "Temperature"), 300);
  EXPECT_EQ(t.Mix->GetPrintLevel(), TPrintLevel::plNone);
  EXPECT_EQ(t.Mix->GetEUnits(), TEnergyUnits::cm1);
  EXPECT_TRUE(t.Mol()->RSquaredH());
  EXPECT_EQ(t.Problems(), 0);
}

// The text holds the first record alone, so the count has to be rejected before anything further
// is read. The message is compared whole because it carries no file name or line, unlike the
// errors of the next test.
TEST(OldOrvanteImport, AManifoldCountOtherThanOneOrTwoFails) {
  TImport t(First({.Manifolds = 5}));
  EXPECT_FALSE(t.Mix);
  EXPECT_EQ(t.Error, "nstates: 5");
}

TEST(OldOrvanteImport, ValuesNoModelHoldsAreErrorsOnTheirLine) {
  // A life model past the last, an odd (doubled) Lambda, a negative S.
  TSample t;
  std::string first = First({});
  // replace changes first itself, and life is a copy of the changed record. The 10 characters
  // replaced are exactly " 0 0.5 999", which puts 9 into item 30.
  const std::string life = first.replace(first.find(" 0 0.5 999"), 10, " 9 0.5 999");
  struct TCase {
    std::string File, Error;
  } const cases[] = {
      {"orvante\n" + life + "0 0 0 0 0 1 1 /\n" + t.Lower + "2 0 0 0 0 /\n" + t.Upper + t.Tail,
       "Bad life model: 9"},
      {Titled(t).replace(Titled(t).find("2 0 0 0 0 /"), 11, "3 0 0 0 0 /"), "Bad Lambda: 3"},
      {Titled(t).replace(Titled(t).find("2 0 0 0 0 /"), 11, "2 0 -1 0 0 /"), "Bad S: -1"},
      {Titled(t).replace(Titled(t).find("2 0 0 0 0 /"), 11, "2 0 20000 0 0 /"), "Bad S: 20000"},
  };
  // Both the reason and the place are checked by search, so the line number itself may differ from
  // case to case.
  for (const TCase& c : cases) {
    TImport i(c.File);
    EXPECT_FALSE(i.Mix);
    EXPECT_NE(i.Error.find(c.Error), std::string::npos) << i.Error;
    EXPECT_NE(i.Error.find("old.dat on line"), std::string::npos) << i.Error;
  }
}

TEST(OldOrvanteImport, TitledAndUntitledLayoutsGiveTheSameModel) {
  TImport titled(Titled(TSample{}));
  TImport untitled(Untitled(TSample{}));
  ASSERT_TRUE(titled.Mix) << titled.Error;
  ASSERT_TRUE(untitled.Mix) << untitled.Error;
  // What the first record and the records of each manifold gave.
  TLinear* x = titled.State("Lower", 0);
  // The upper manifold's states are found by manifold name, since state names come from the order
  // within a manifold.
  TLinear* a = titled.State("Upper", 0);
  EXPECT_EQ(x->GetName(), "State1");
  EXPECT_EQ(P(x, "B"), 1.9);
  EXPECT_EQ(P(x, "D"), 6e-6);
  EXPECT_EQ(S(a, "Lambda"), 2);
  EXPECT_EQ(P(a, "Origin"), 20000);
  EXPECT_EQ(P(a, "q"), 0.001);
  // The file gives Jmax as 30 and the species holds it doubled.
  EXPECT_EQ(S(titled.Mix->GetSpecies(0), "Jmax"), 60);
  EXPECT_EQ(P(titled.Mix->GetSimulation(0), "Temperature"), 250);
  EXPECT_EQ(P(titled.Mix->GetSimulation(0), "Fmax"), 100);
  EXPECT_EQ(P(titled.Mix->GetSimulation(0), "RefWidth"), 0.5);
  EXPECT_EQ(P(titled.Mix->GetSimulation(0), "Lorentzian"), 0.01);
  EXPECT_EQ(P(titled.Mix->GetSimulation(0), "Gaussian"), 0.02);
  EXPECT_EQ(P(titled.Mix->GetSimulation(0), "SMargin"), 0.3);
  EXPECT_FALSE(titled.Mol()->RSquaredH()); // item 18 was 1
  auto moments = titled.All<TSphericalTransitionMoment>();
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_EQ(moments[0]->GetSetting(TSphericalTransitionMoment::sRank), 4);
  EXPECT_EQ(moments[0]->GetParameter(TSingleTransitionMoment::pStrength), 1.5);
  EXPECT_EQ(moments[0]->BraName(), "State1");

  // The field checks above cover the titled file only. The comparison carries them over to the
  // untitled one.
  int32_t tried = 0, failed = 0;
  // The call takes over the untitled mixture, so untitled.Mix is null from here on and its
  // accessors can no longer be used. The titled one is only lent.
  CheckImport::CheckImported(std::move(untitled.Mix), titled.Mix.get(), tried, 1e-12, failed,
                             nullptr);
  EXPECT_EQ(failed, 0);
}

TEST(OldOrvanteImport, OOfPiStatesLosesPPlusQAndOfSigmaStatesIsCleared) {
  TSample t;
  t.Lower = Params({{"B", 1}, {"o", 1}});
  // A triplet Pi (S and Lambda doubled) with o, p and q at every order.
  t.Upper = Params({{"B", 1},
                    {"o", 1},
                    {"p", 0.25},
                    {"q", 0.25},
                    {"oD", 0.1},
                    {"pD", 0.02},
                    {"qD", 0.03},
                    {"oH", 0.01},
                    {"pH", 0.002},
                    {"qH", 0.003},
                    {"oL", 1e-3},
                    {"pL", 2e-4},
                    {"qL", 3e-4}});
  // The label 2 0 2 0 0 holds doubled numbers: Lambda = 1 and S = 1.
  const std::string pi =
      First({}) + "0 0 0 0 0 1 1 /\n" + t.Lower + "2 0 2 0 0 /\n" + t.Upper + t.Tail;
  TImport i(std::string("ORVANTE\n") + pi);
  ASSERT_TRUE(i.Mix) << i.Error;
  // The file gave o = 1 for this Sigma state.
  EXPECT_EQ(P(i.State("Lower", 0), "o"), 0);
  TLinear* a = i.State("Upper", 0);
  // Each order loses its own p and q: 1 - 0.25 - 0.25 = 0.5, 0.1 - 0.02 - 0.03 = 0.05, 0.01 -
  // 0.002 - 0.003 = 0.005 and 1e-3 - 2e-4 - 3e-4 = 5e-4.
  EXPECT_DOUBLE_EQ(P(a, "o"), 0.5);
  EXPECT_DOUBLE_EQ(P(a, "oD"), 0.05);
  EXPECT_DOUBLE_EQ(P(a, "oH"), 0.005);
  EXPECT_DOUBLE_EQ(P(a, "oL"), 5e-4);

  // A Delta state keeps o as read.
  t.Upper = Params({{"B", 1}, {"o", 1}, {"p", 0.25}});
  TImport d("orvante\n" + First({}) + "0 0 0 0 0 1 1 /\n" + t.Lower + "4 0 2 0 0 /\n" + t.Upper +
            t.Tail);
  ASSERT_TRUE(d.Mix) << d.Error;
  // With p taken off, as for a Pi state, this would be 0.75.
  EXPECT_EQ(P(d.State("Upper", 0), "o"), 1);
}

namespace {

// One manifold of two states (a 3Pi and a 3Sigma, S and Lambda doubled)
// with the perturbation records given, titled layout.
std::string WithPerturbations(const std::string& records, const std::string& braLabel = "2 0 2 0 0",
                              const std::string& ketLabel = "0 0 2 0 0") {
  return "orvante\n" + First({.Manifolds = 1}) + "-2 0 0 0 0 1 1 /\n" + braLabel + " /\n" +
         ketLabel + " /\n" + Params({{"B", 1}}) + Params({{"B", 2}}) + records +
         "0 /\n-99 /\n/\n/\n";
}

} // namespace

TEST(OldOrvanteImport, PerturbationTypesBecomeTheirOperators) {
  // In this table -1 means that the type sets nothing. For N and Npower the default is then
  // expected, for OmegaSelect all Omegas, and for Nucleus and SymSelect nothing is checked.
  struct TCase {
    int Type;
    Op Operator;
    int Nucleus, N, Npower, OmegaSelect, SymSelect;
    double Value; // after conversion, of a read value 2
  };
  // Only type -502 changes the value it reads: 2 becomes -2 sqrt(2/3), about -1.633. The other
  // types keep the 2.
  const double r = std::sqrt(2.0 / 3.0);
  const TCase cases[] = {
      {-502, Op::eQq, 1, 1, -1, -1, -1, -2 * r}, {-501, Op::e, 1, -1, -1, -1, -1, 2},
      {-500, Op::aL, 1, -1, -1, -1, -1, 2},      {-9, Op::LS, -1, -1, -1, -1, -1, 2},
      {-7, Op::Luncouple, -1, -1, 2, -1, -1, 2}, {-4, Op::Suncouple, -1, -1, -1, -1, -1, 2},
      {-3, Op::Luncouple, -1, 2, -1, -1, -1, 2}, {-2, Op::Luncouple, -1, -1, -1, -1, -1, 2},
      {95, Op::Homog, -1, 2, -1, -5, -1, 2},     {195, Op::Homog, -1, 2, -1, -5, 0, 2},
      {305, Op::Homog, -1, 2, -1, 5, 1, 2},      {395, Op::Homog, -1, 0, -1, -5, -1, 2},
      {500, Op::Homog, -1, 0, -1, 0, 0, 2},      {620, Op::Homog, -1, 0, -1, 20, 1, 2},
  };
  // The positive types of the table are a multiple of 100 plus the Omega. Hundreds 1 to 3 give n =
  // 2 and 4 to 6 give n = 0, and within each three SymSelect is unset, 0 and 1. So 195 = 200 - 5
  // is n 2, Omega -5, SymSelect 0, and 620 = 600 + 20 is n 0, Omega 20, SymSelect 1.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Type);
    // A record is type, value, bra index and ket index. The indices start at 0, so 0 and 1 are
    // State1 and State2.
    TImport t(WithPerturbations(std::to_string(c.Type) + " 2 0 1 /\n"));
    ASSERT_TRUE(t.Mix) << t.Error;
    auto p = t.All<TLinearPerturbation>();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->GetOperator(), c.Operator);
    EXPECT_EQ(p[0]->BraName(), "State1");
    EXPECT_EQ(p[0]->KetName(), "State2");
    EXPECT_DOUBLE_EQ(p[0]->GetParameter(TPerturbation::pValue), c.Value);
    // -1: the default (n 1, Npower 0).
    EXPECT_EQ(S(p[0], "n"), c.N < 0 ? 1 : c.N);
    EXPECT_EQ(S(p[0], "Npower"), c.Npower < 0 ? 0 : c.Npower);
    if (c.Nucleus >= 0) {
      EXPECT_EQ(S(p[0], "Nucleus"), c.Nucleus);
    }
    if (c.SymSelect >= 0) {
      EXPECT_EQ(S(p[0], "SymSelect"), c.SymSelect);
    }
    // AllOmegas is a separate constant, so the table's -1 must not be compared with the setting
    // directly.
    if (c.OmegaSelect != -1)
      EXPECT_EQ(p[0]->GetSetting(TLinearPerturbation::sOmegaSelect), c.OmegaSelect);
    else
      EXPECT_EQ(p[0]->GetSetting(TLinearPerturbation::sOmegaSelect),
                TLinearPerturbation::AllOmegas);
    EXPECT_EQ(t.Problems(), 0);
  }
}

TEST(OldOrvanteImport, DoubtfulTypesAreLoggedAndCounted) {
  // Making a term and counting a problem are separate. Type 6 with value 0 makes no term but still
  // counts, while type 7 makes no term at all and counts only when its value is not 0. In the last
  // case three records give two terms and three problems.
  struct TCase {
    std::string Records;
    int Terms, Problems;
    const char* Line;
  };
  const TCase cases[] = {
      {"-5 2 0 1 /\n", 1, 1, "Conversion of perturbation type -5 (Homog) may not be exact"},
      {"6 2 0 1 /\n", 1, 1, "Conversion of perturbation type 6 (Homog) is not exact"},
      {"6 0 0 1 /\n", 0, 1, "Conversion of perturbation type 6 (Homog) is not exact"},
      {"7 0 0 1 /\n", 0, 0, "Perturbation type 7 not implemented (Value =0)"},
      {"7 2 0 1 /\n", 0, 1, "Perturbation type 7 not implemented (Value =2)"},
      {"-5 2 0 1 /\n6 2 1 0 /\n7 2 0 1 /\n", 2, 3, "Perturbation type 7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Records);
    TImport t(WithPerturbations(c.Records));
    ASSERT_TRUE(t.Mix) << t.Error;
    EXPECT_EQ(t.All<TLinearPerturbation>().size(), size_t(c.Terms));
    EXPECT_EQ(t.Problems(), c.Problems);
    // The operator name and the value are part of the logged text, so this also checks that the
    // line belongs to the right record.
    EXPECT_NE(t.Log.find(c.Line), std::string::npos) << t.Log;
  }
}

TEST(OldOrvanteImport, LPlusSMinusTermsAreScaledByTheirThreeJSymbol) {
  // 3Pi bra, 3Sigma ket: Sigma = 0, Sigma' = 1 (doubled 2), and
  // f = 2 (1 1 1; -1 1 0) / sqrt(S(S+1) - 0) worked by hand:
  // (1 1 1; -1 1 0) = -1/sqrt(6), so f = 2 (-1/sqrt 6) / sqrt 8 = -1/sqrt 12.
  TImport t(WithPerturbations("-1 3 0 1 /\n"));
  ASSERT_TRUE(t.Mix) << t.Error;
  auto p = t.All<TLinearPerturbation>();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0]->GetOperator(), Op::LS);
  // The value read is divided by f: 3 / (-1/sqrt 12) = -3 sqrt 12, about -10.39. The sign comes
  // from the 3j symbol.
  EXPECT_NEAR(p[0]->GetParameter(TPerturbation::pValue), 3 * -std::sqrt(12.0), 1e-12);
  EXPECT_EQ(t.Problems(), 1);
  EXPECT_NE(t.Log.find("Warning: Conversion of perturbation type -1 (containing L+S-) may not be "
                       "exact and may require scaling"),
            std::string::npos);

  // Type -6 also takes Npower 2; between singlets there is no L+S- element
  // to scale by, so the value stays as read and one more problem is counted.
  TImport s(WithPerturbations("-6 3 0 1 /\n", "2 0 0 0 0", "0 0 0 0 0"));
  ASSERT_TRUE(s.Mix) << s.Error;
  // The earlier pointers belong to the mixture of t, so the list is fetched again from s.
  p = s.All<TLinearPerturbation>();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0]->GetParameter(TPerturbation::pValue), 3);
  EXPECT_EQ(p[0]->GetSetting(TLinearPerturbation::sNpower), 2);
  // One problem is the warning that the type may need scaling, the other the missing element.
  EXPECT_EQ(s.Problems(), 2);
}

TEST(OldOrvanteImport, AnIndexThatNamesNoStateIsAnErrorOnItsLine) {
  // The manifold has two states, so the valid indices are 0 and 1. One record has its ket index
  // past the end, the other a negative bra index.
  for (const std::string& records : {std::string("-9 2 0 5 /\n"), std::string("-9 2 -1 0 /\n")}) {
    TImport t(WithPerturbations(records));
    EXPECT_FALSE(t.Mix);
    EXPECT_NE(t.Error.find("old.dat on line 8"), std::string::npos) << t.Error;
    EXPECT_NE(t.Error.find("names no state"), std::string::npos) << t.Error;
  }
  TSample bad;
  // Moments check their indices as well. Each manifold of the sample has one state, so the index 3
  // names none.
  bad.Tail = "0 0 3 1 /\n-99 /\n/\n/\n";
  TImport m(Titled(bad));
  EXPECT_FALSE(m.Mix);
  EXPECT_NE(m.Error.find("names no state"), std::string::npos) << m.Error;
}

TEST(OldOrvanteImport, MomentsOfMagneticAndElectricFiles) {
  struct TCase {
    int Magnetic;
    std::string Records;
    std::vector<std::pair<int, int>> Moments; // kind (0 spherical, 1 spin, 2 orbital), Component
    int Problems;
  };
  // With the magnetic item set, types 0 and 1 give spin moments, and -1, 2 and 3 give orbital ones
  // with components -2, 0 and 2. In an electric file the type is the component itself, doubled on
  // import: 1 becomes 2 and -1 becomes -2.
  const TCase cases[] = {
      {1, "0 0 0 1 /\n1 0 0 1 /\n", {{1, 0}, {1, 2}}, 1},
      {1, "2 0 0 0.5 /\n", {{2, 0}}, 1},
      {1, "-1 0 0 1 /\n", {{2, -2}}, 0},
      {1, "3 0 0 1 /\n", {{2, 2}}, 0},
      {0, "1 0 0 1 /\n-1 0 0 2 /\n", {{0, 2}, {0, -2}}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Records);
    TSample s;
    s.Tail = c.Records + "-99 /\n/\n/\n";
    TFirst f;
    f.Magnetic = c.Magnetic;
    TImport t("orvante\n" + First(f) + "0 0 0 0 0 1 1 /\n" + s.Lower + "2 0 0 0 0 /\n" + s.Upper +
              s.Tail);
    ASSERT_TRUE(t.Mix) << t.Error;
    auto m = t.All<TSphericalTransitionMoment>();
    // The list is in file order, which lets moment k be compared with entry k of the table.
    ASSERT_EQ(m.size(), c.Moments.size());
    for (size_t k = 0; k < m.size(); ++k) {
      // The list is typed by the common base class, so the kind has to be found by casting. 0
      // means that neither cast succeeded.
      const int kind = dynamic_cast<TSpinTransitionMoment*>(m[k])      ? 1
                       : dynamic_cast<TOrbitalTransitionMoment*>(m[k]) ? 2
                                                                       : 0;
      EXPECT_EQ(kind, c.Moments[k].first);
      EXPECT_EQ(m[k]->GetSetting(TSphericalTransitionMoment::sComponent), c.Moments[k].second);
      EXPECT_EQ(m[k]->GetSetting(TSphericalTransitionMoment::sRank), 4);
    }
    EXPECT_EQ(t.Problems(), c.Problems);
    const std::string warning =
        "Warning: Relative magnetic dipole strengths are not consistent with provious orvante";
    EXPECT_EQ(t.Log.find(warning) != std::string::npos, c.Problems > 0) << t.Log;
    // The first and the last place found are equal only if the warning occurs at most once, and
    // the first case has two moments that could each raise it. When it is absent, both searches
    // give npos and the check still holds.
    EXPECT_EQ(t.Log.find(warning), t.Log.rfind(warning));
    // The next line uses m[0], so the test has to stop here if the list is empty.
    ASSERT_EQ(m.empty(), false);
    auto* group = dynamic_cast<TTransitionMoments*>(m[0]->Owner());
    ASSERT_TRUE(group);
    // The group runs from the upper manifold as bra to the lower, initial one as ket.
    EXPECT_EQ(group->BraName(), "Upper");
    EXPECT_EQ(group->KetName(), "Lower");
  }
}

TEST(OldOrvanteImport, NucleiTakeBothSpinsAndTheirBlocks) {
  // The two blocks differ in sign and size, so swapped nuclei or an item shifted within a block
  // would show up in the comparison below.
  std::vector<double> n1(13), n2(13);
  for (int k = 0; k < 13; ++k) {
    n1[size_t(k)] = 0.01 * (k + 1);
    n2[size_t(k)] = -0.001 * (k + 1);
  }
  TFirst f;
  f.Spin1 = 1;
  f.Spin2 = 3;
  TSample s;
  s.Lower = Params({{"B", 1.9}}, {n1, n2}, "ground");
  s.Upper = Params({{"B", 1.6}}, {n1, n2});
  TImport t("orvante\n" + First(f) + "0 0 0 0 0 1 1 /\n" + s.Lower + "2 0 0 0 0 /\n" + s.Upper +
            s.Tail);
  ASSERT_TRUE(t.Mix) << t.Error;
  EXPECT_EQ(t.Mol()->NNuclei(), 2);
  TLinear* x = t.State("Lower", 0);
  EXPECT_EQ(x->GetComment(), "ground");
  ASSERT_TRUE(x->NucleusWithSpin(0) && x->NucleusWithSpin(1));
  EXPECT_EQ(x->NucleusWithSpin(0)->Spin(), 1);
  EXPECT_EQ(x->NucleusWithSpin(1)->Spin(), 3);
  EXPECT_FALSE(x->NucleusWithSpin(0)->AsNext());
  // The names stand in the order of the 13 items of a block. Item k is checked against name k for
  // both nuclei.
  const char* names[] = {"a",  "b",  "c",  "d",  "eQq0",  "eQq2", "cI",
                         "aJ", "bJ", "cJ", "dJ", "eQq0J", "eQq2J"};
  for (int k = 0; k < 13; ++k) {
    EXPECT_DOUBLE_EQ(P(x->NucleusWithSpin(0), names[k]), n1[size_t(k)]) << names[k];
    EXPECT_DOUBLE_EQ(P(x->NucleusWithSpin(1), names[k]), n2[size_t(k)]) << names[k];
  }

  // A symmetric molecule (label item 5) with two nuclei reads one block and
  // makes the first nucleus equivalent to the next.
  s.Lower = Params({{"B", 1.9}}, {n1}, "ground");
  s.Upper = Params({{"B", 1.6}}, {n1});
  // Items 6 and 7 of the first label, 1 and 3, are the statistical weights of the symmetric and
  // antisymmetric levels. Item 5 is 1 for the lower state and -1 for the upper, which makes them
  // gerade and ungerade.
  TImport g("orvante\n" + First(f) + "0 0 0 0 1 1 3 /\n" + s.Lower + "2 0 0 0 -1 /\n" + s.Upper +
            s.Tail);
  ASSERT_TRUE(g.Mix) << g.Error;
  EXPECT_TRUE(g.Mol()->Symmetric());
  EXPECT_EQ(g.Mol()->GetSetting(TLinearMolecule::sSymWt), 1);
  EXPECT_EQ(g.Mol()->GetSetting(TLinearMolecule::sAsymWt), 3);
  TLinear* gx = g.State("Lower", 0);
  EXPECT_TRUE(gx->NucleusWithSpin(0)->AsNext());
  // The comment follows the nucleus blocks, so reading it correctly shows that one block was
  // taken, not two.
  EXPECT_EQ(gx->GetComment(), "ground");
  EXPECT_TRUE(gx->Gerade());
  EXPECT_FALSE(g.State("Upper", 0)->Gerade());
}

TEST(OldOrvanteImport, TheFirstLineChoosesTheImporterWhateverWasAsked) {
  // The registered formats are needed before the one asked for can be looked up by name. This test
  // calls the importer directly, without TImport, so it does its own start-up and prompt set-up.
  Startup::InitOrvante();
  TTempFolder dir;
  // Asked as an SPFIT file, read as an old data file: the title line holds
  // " orvante ".
  const std::string file = dir.Write("model.par", Titled(TSample{}));
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  LogCapture log;
  // This goes through the general entry point, where the importer is chosen, and not straight to
  // ImportOrvanteFile as TImport does.
  std::unique_ptr<TMixture> m =
      Global::ImportMixture(&FileTypes::Format("SPCAT/SPFIT"), file, FileTypes::TImportOptions{});
  ASSERT_TRUE(m);
  // A linear molecule in the result shows that the old data file importer did the reading.
  EXPECT_TRUE(dynamic_cast<TLinearMolecule*>(m->GetSpecies(0)->GetItem(0)));
}
