// Observation files: line forms, directives, includes, the adding path and
// its faults, error positions, concurrency and a bounded mutation run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "lutils/Units.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/RotorModel.h"
#include "utils/Streams.h"

namespace fs = std::filesystem;

namespace {

// This is the program-wide list, not a copy: a reference into it ends with the next
// ClearObservations or added observation, so results are checked before another read starts.
std::vector<TObservation>& Stored() {
  return Obs::ObservationList();
}

// Mol: manifolds A (1Pi "Pi", 1Delta "Del") and B (1Sigma+ "Sig", 1Sigma-
// "Sig2"). Two states in each, so that no manifold has a default state and
// level indexes stay what the lines give.
struct TObsModel {
  // The numbers after each name are twice the spin and twice Lambda: 2 makes a Pi state, 4 a Delta
  // state, and -1 stands for Sigma-. By default A serves as the upper manifold and B as the lower,
  // which lines without manifold names rely on.
  TObsModel() {
    m.Mol->SetName("Mol");
    m.Man->SetName("A");
    Pi = m.AddState(m.Man, "Pi", 0, 2);
    m.AddState(m.Man, "Del", 0, 4);
    B = m.AddManifold("B");
    Sig = m.AddState(B, "Sig", 0, 0);
    m.AddState(B, "Sig2", 0, -1);
    EXPECT_EQ(m.Fixup(), nullptr);
  }
  TLinearModel m;
  TLinear* Pi;
  TManifold* B;
  TLinear* Sig;
};

// A folder of its own for each test's files.
struct TFiles {
  // Suite, test name and process id together keep tests that run in parallel processes apart. The
  // folder is emptied first in case an earlier process with the same id left one. Two TFiles in
  // one test would share the folder and delete each other's files.
  TFiles() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    Dir = fs::temp_directory_path() / ("orvante_obs_" + std::string(info->test_suite_name()) + "_" +
                                       info->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  ~TFiles() {
    // The error_code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  // Parent folders are made as needed, so "sub/inc.obs" works, and an existing file is replaced,
  // which some tests use to change an include between two loads. Binary mode keeps "\r\n" as
  // given. The temporary stream closes at the end of its statement, so the file is complete before
  // its path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = Dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  fs::path Dir;
};

// Loads a file; the message of the summary error, empty when none.
std::string Load(TMixture* mix, const std::string& path, TObsType kind = TObsType::obLine,
                 TTakeWeight take = TTakeWeight::tkObs) {
  try {
    // The null stream makes the loader open the path itself. Only EReportException is turned into
    // a text; another kind of exception would escape and fail the test.
    Obs::LoadObservations(mix, nullptr, path, 0, kind, take, {TValueTypes::vPosition});
  } catch (const EReportException& e) {
    return e.what();
  }
  return {};
}

// Reads text with a reader of its own and keeps the reader for its settings.
struct TRead {
  // The reader appends to the shared list, so the list is cleared first. ReadStream returns the
  // number of errors rather than raising a summary as LoadObservations does, which lets a test
  // look at the observations stored beside a faulty line. Log is a copy taken right after the
  // read, so later output does not change it.
  TRead(TMixture* mix, const std::string& text, const std::string& name = "t.obs") {
    Obs::ClearObservations();
    Reader = std::make_unique<TOrvanteReader>(mix);
    TMemoryStream s(text);
    Errors = Reader->ReadStream(&s, name);
    Log = log.Text();
  }
  LogCapture log;
  std::unique_ptr<TOrvanteReader> Reader;
  int32_t Errors = 0;
  std::string Log;
};

int CountOf(const std::string& text, const std::string& s) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping hits count: "aa" is found
  // twice in "aaa".
  for (size_t p = text.find(s); p != std::string::npos; p = text.find(s, p + 1))
    ++n;
  return n;
}

} // namespace

// ---------------------------------------------------------------------------
// Line forms

TEST(ObsLineForms, Table) {
  TObsModel x;
  TMixture* mix = x.m.Mix.get();
  // errors and count are separate because a faulty line may still be stored. A null check means
  // that the two numbers say enough.
  struct TCase {
    std::string text;
    int errors;
    size_t count;
    std::function<void(const std::vector<TObservation>&, const std::string& log)> check;
  };
  // A plain line holds J, symmetry and eigenvalue number of the upper level, the same for the
  // lower level, the value, and then optionally a deviation and free text. Molecule and manifold
  // names may come first. Without a deviation the weight is 1; a "-" in its place excludes the
  // line unless "takeall" is on, which keeps it with weight -1.
  const std::vector<TCase> cases = {
      {"Mol A B 3 e 1 2 f 1 123.456 0.005 extra text", 0, 1,
       [&](const auto& o, const auto&) {
         EXPECT_EQ(o[0].ObsType, TObsType::obLine);
         EXPECT_EQ(o[0].UpperManifold, x.m.Man);
         EXPECT_EQ(o[0].LowerManifold, x.B);
         // J is stored doubled so that half-integral values stay integers: 3 becomes 6 and 2
         // becomes 4.
         EXPECT_EQ(o[0].UpperJ, 6);
         EXPECT_EQ(o[0].LowerJ, 4);
         // e levels have parity (-1)^J, f levels -(-1)^J: J'=3 e and J"=2 f
         // are both of parity -, symmetry 1.
         EXPECT_EQ(o[0].UpperSym, 1);
         EXPECT_EQ(o[0].LowerSym, 1);
         EXPECT_EQ(o[0].UpperNumber, 1);
         EXPECT_EQ(o[0].LowerNumber, 1);
         EXPECT_DOUBLE_EQ(o[0].Value, 123.456);
         EXPECT_DOUBLE_EQ(o[0].Weight, 0.005);
         EXPECT_EQ(o[0].Name, "extra text");
         EXPECT_EQ(o[0].Source, "t.obs");
         EXPECT_EQ(o[0].LineNumber, 1);
       }},
      {"3 e 1 2 e 1 123.456", 0, 1,
       [](const auto& o, const auto&) { EXPECT_DOUBLE_EQ(o[0].Weight, 1); }},
      {"3 e 1 2 e 1 123.456 -", 0, 0, nullptr},
      {"takeall\n3 e 1 2 e 1 123.456 -", 0, 1,
       [](const auto& o, const auto&) { EXPECT_DOUBLE_EQ(o[0].Weight, -1); }},
      {"3 e 1 2 e 1 - 0.1", 0, 0, nullptr},
      {"takecalc\n3 e 1 2 e 1 123.456 omc 0.012", 0, 1,
       [](const auto& o, const auto&) {
         // Under "takecalc" the value is observed minus the omc item: 123.456 - 0.012 = 123.444.
         // The weight becomes 0.001 instead of the usual 1 for a line without a deviation.
         EXPECT_NEAR(o[0].Value, 123.444, 1e-12);
         EXPECT_TRUE(o[0].Flags.Contains(TObsFlag::ofOMC));
         EXPECT_NEAR(o[0].Weight, 0.001, 1e-15);
       }},
      {"3 e 1 2 e 1 123.456 omc 0.012", 0, 1,
       [](const auto& o, const auto&) {
         // Without "takecalc" the same omc item changes nothing: the written value stays, the
         // weight is the default 1 and the flag is not set.
         EXPECT_DOUBLE_EQ(o[0].Value, 123.456);
         EXPECT_DOUBLE_EQ(o[0].Weight, 1);
         EXPECT_FALSE(o[0].Flags.Contains(TObsFlag::ofOMC));
       }},
      {"parameter Mol A Pi.B = 1.2345 0.0001", 0, 1,
       [&](const auto& o, const auto&) {
         // A parameter line has no levels. Target is the state that owns the parameter, and the
         // parameter's index is read back through ParameterValueInfo.
         EXPECT_EQ(o[0].ObsType, TObsType::obParameter);
         EXPECT_EQ(o[0].Target, x.Pi);
         EXPECT_EQ(Obs::ParameterValueInfo(o[0]).Index, TLinear::pB);
         EXPECT_DOUBLE_EQ(o[0].Value, 1.2345);
         EXPECT_DOUBLE_EQ(o[0].Weight, 0.0001);
       }},
      {"Mol A Pi B = 1.5 0.01", 0, 1,
       [&](const auto& o, const auto&) {
         // Neither the keyword nor the dot is required: "Mol A Pi B = 1.5" is still recognised as
         // a parameter of Pi.
         EXPECT_EQ(o[0].ObsType, TObsType::obParameter);
         EXPECT_EQ(o[0].Target, x.Pi);
       }},
      {"parameter Mol A X = 1.2345 0.0001", 1, 0,
       [](const auto&, const auto& log) {
         EXPECT_NE(log.find("X not found or ambiguous for parameter"), std::string::npos) << log;
       }},
      {"expression V1-V2 = 0.5 0.01", 0, 1,
       [](const auto& o, const auto&) {
         EXPECT_EQ(o[0].ObsType, TObsType::obExpression);
         ASSERT_NE(o[0].Target, nullptr);
         // The cast is valid only because an obExpression observation has a TExpression as its
         // Target; other kinds use the same field for other nodes.
         EXPECT_EQ(static_cast<TExpression*>(o[0].Target)->GetText(), "V1-V2");
         EXPECT_DOUBLE_EQ(o[0].Value, 0.5);
         EXPECT_DOUBLE_EQ(o[0].Weight, 0.01);
       }},
      {"expression V1-V2 0.5 0.01", 2, 0,
       [](const auto&, const auto& log) {
         EXPECT_NE(log.find("Expected = for expression"), std::string::npos) << log;
       }},
      {"3 x 1 2 e 1 123.456", 1, 0,
       [](const auto&, const auto& log) {
         EXPECT_NE(log.find("Bad symmetry: x"), std::string::npos) << log;
       }},
      {"3 e -1 2 e 1 123.456", 1, 1,
       [](const auto&, const auto& log) {
         // Unlike a bad symmetry, a negative eigenvalue number is counted as an error while the
         // observation is still stored, hence one error and a count of one.
         EXPECT_NE(log.find("(Upper) Eigenvalue number must be >=0"), std::string::npos) << log;
       }},
      // An ignored manifold field: the state is found by name in the label.
      {"ignoremanifold upper\nMol X 3 e 1 2 e 1 128 0.1 Pi - Sig", 0, 1,
       [&](const auto& o, const auto&) {
         // The field "X" names no manifold and is skipped. The name "Pi" in the label leads to the
         // state, and the state to manifold A.
         EXPECT_EQ(o[0].UpperManifold, x.m.Man);
         // The level text in its normal form: manifold (the molecule has
         // two), state, then the words after the state.
         EXPECT_EQ(o[0].Name.rfind("A Pi ", 0), 0u) << o[0].Name;
         EXPECT_NE(o[0].Name.find("- Sig"), std::string::npos) << o[0].Name;
       }},
      {"ignoremanifold upper\nMol X 3 e 1 2 e 1 128 0.1 Nobody - Sig", 1, 1,
       [&](const auto& o, const auto& log) {
         EXPECT_NE(log.find("State not found in Nobody"), std::string::npos) << log;
       }},
      // Simple quantum numbers, converted by the catalogue module.
      {"nqn 2\n3 1 2 1 100.5 0.1", 0, 1,
       [](const auto& o, const auto& log) {
         // With "nqn 2" each level is given by two numbers, without symmetry letters or eigenvalue
         // numbers. The 3 and the 2 in front become J and are stored doubled.
         EXPECT_EQ(o[0].UpperJ, 6) << log;
         EXPECT_EQ(o[0].LowerJ, 4) << log;
       }},
      {"- - - 2 e 1 77.5 0.1", 0, 1,
       [&](const auto& o, const auto&) {
         // Dashes in place of the three upper items leave a single level: the type becomes
         // obELower and the upper manifold stays null, so code that reads UpperManifold has to
         // look at the type first.
         EXPECT_EQ(o[0].ObsType, TObsType::obELower);
         EXPECT_EQ(o[0].UpperManifold, nullptr);
         EXPECT_EQ(o[0].LowerJ, 4);
       }},
  };
  // Named values for the expression lines.
  auto* vars = TMNode::New<TVariables>(mix);
  vars->SetName("Variables");
  // The flag makes V1 and V2 visible to expressions by their bare names. The node may be added
  // after the table is built, since the cases hold text only and are read further down.
  vars->SetFlag(TVariables::sGlobal, true);
  vars->SetParameter(vars->AddParameter("V1", 0, -1), 3);
  vars->SetParameter(vars->AddParameter("V2", 0, -1), 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TRead r(mix, c.text);
    EXPECT_EQ(r.Errors, c.errors) << r.Log;
    // This has to be fatal, because the checks index o[0] without looking at the size. It ends the
    // whole test, so the cases after a failing one are not run.
    ASSERT_EQ(Stored().size(), c.count) << r.Log;
    if (c.check) c.check(Stored(), r.Log);
  }
  // The stored observations point at manifolds and states of the model x. The list outlives this
  // function and x does not, so the list is emptied before x goes.
  Obs::ClearObservations();
}

TEST(ObsLineForms, BranchTableAndExpression) {
  TRotorModel m;
  TManifold* up = m.AddManifold("Excited");
  TRotorState* a = m.AddState(up, "A");
  // The ground manifold is the initial one: the defaults go upper Excited,
  // lower Ground.
  m.Man->SetFlag(TManifold::sInitial, true);
  ASSERT_EQ(m.Fixup(), nullptr);
  TMixture* mix = m.Mix.get();
  {
    // A branch table line is the lower J followed by one value per named branch. Here R has 100.0
    // and P has "-", so one observation results: R(5) with lower J 5 stored as 10 and upper J 6 as
    // 12.
    TRead r(mix, "branchtable R P\n5 100.0 -\n");
    EXPECT_EQ(r.Errors, 0) << r.Log;
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored()[0].LowerJ, 10);
    EXPECT_EQ(Stored()[0].UpperJ, 12);
    EXPECT_EQ(Stored()[0].UpperManifold, a->Manifold());
    EXPECT_EQ(Stored()[0].LowerManifold, m.Man);
    EXPECT_DOUBLE_EQ(Stored()[0].Weight, 1);
    EXPECT_NE(Stored()[0].Name.find("R(5)"), std::string::npos);
  }
  {
    // After "branchexpr" only "-1" is a directive: "takeall" is a data line.
    TRead r(mix, "branchexpr R(J-1)\n5 200.0 0.5\ntakeall\n-1\n7 300 0.1\n");
    EXPECT_EQ(r.Errors, 1) << r.Log;
    ASSERT_EQ(Stored().size(), 1u);
    // The only state of each manifold gives the levels their labels.
    EXPECT_NE(Stored()[0].Name.find("R(4)"), std::string::npos) << Stored()[0].Name;
    EXPECT_EQ(Stored()[0].LowerJ, 8);
    EXPECT_EQ(Stored()[0].UpperJ, 10);
    // MakeBranchToken also takes J doubled: 10 stands for 5, and J-1 gives R(4).
    EXPECT_EQ(r.Reader->MakeBranchToken(10, r.Reader->BranchExpression), "R(4)");
  }
  {
    // One branch is named, so the item after its value is not a second value and causes no error.
    TRead r(mix, "branchtable P\n5 1.0 x\n");
    EXPECT_EQ(r.Errors, 0) << r.Log;
    EXPECT_EQ(Stored().size(), 1u);
  }
  {
    TRead r(mix, "branchtable Z\n5 1.0\n");
    EXPECT_EQ(r.Errors, 1) << r.Log;
    EXPECT_NE(r.Log.find("Bad manifold or branch:Z(5)"), std::string::npos) << r.Log;
  }
  Obs::ClearObservations();
}

TEST(ObsLineForms, OldFormat) {
  TObsModel x;
  TFiles f;
  // The second line has eigenvalue number 0, which the old form rejects although the plain form
  // accepts it. The third has "-" for its deviation and is left out without an error.
  const std::string old = f.Write("old.txt", "3 1 1 2 -1 1 100.5 0.01 a label  \n"
                                             "3 1 0 2 -1 1 100.5 0.01\n"
                                             "3 1 1 2 -1 1 100.5 -\n");
  const std::string main = f.Write("main.obs", "includeoldorvante old.txt\n");
  LogCapture log;
  EXPECT_EQ(Load(x.m.Mix.get(), main), "See log window for 1 errors detected in loading " + main);
  EXPECT_NE(log.Text().find("(Upper) Eigenvalue number must be > 0"), std::string::npos);
  // Read again without the faulty line to see what is stored.
  f.Write("old.txt", "3 1 1 2 -1 1 100.5 0.01 a label  \n3 1 1 2 -1 1 100.5 -\n");
  // main.obs is unchanged and names the rewritten file, so the same load now succeeds and the
  // stored line can be examined. A load that reports errors keeps nothing.
  EXPECT_EQ(Load(x.m.Mix.get(), main), "");
  ASSERT_EQ(Stored().size(), 1u);
  // The old form writes J already doubled, so 3 stays 3. Its parity sign becomes a symmetry
  // number: 1 gives 0 and -1 gives 1. The blanks after the label are cut.
  EXPECT_EQ(Stored()[0].UpperJ, 3);
  EXPECT_EQ(Stored()[0].UpperSym, 0);
  EXPECT_EQ(Stored()[0].LowerSym, 1);
  EXPECT_EQ(Stored()[0].Name, "a label");
  EXPECT_EQ(Stored()[0].UpperManifold, x.m.Man);
  Obs::ClearObservations();
}

// ---------------------------------------------------------------------------
// Directives

TEST(ObsDirectives, Table) {
  TObsModel x;
  TMixture* mix = x.m.Mix.get();
  const std::string line = "3 e 1 2 e 1 ";
  // There is no count column here. Checks that index into the observations therefore test the size
  // themselves with a fatal assertion, which leaves only the lambda and lets the next case run.
  struct TCase {
    std::string text;
    int errors;
    std::function<void(TOrvanteReader&, const std::vector<TObservation>&, const std::string&)>
        check;
  };
  const std::vector<TCase> cases = {
      {"-1\n" + line + "1", 0, [](auto&, const auto& o, auto&) { EXPECT_EQ(o.size(), 0u); }},
      {"STOP\n" + line + "1", 0, [](auto&, const auto& o, auto&) { EXPECT_EQ(o.size(), 0u); }},
      {"End\n" + line + "1", 0, [](auto&, const auto& o, auto&) { EXPECT_EQ(o.size(), 0u); }},
      {"exit\n" + line + "1", 0, [](auto&, const auto& o, auto&) { EXPECT_EQ(o.size(), 0u); }},
      // "-1.0" is no directive: a data line (J -1, then too few items).
      {"-1.0\n" + line + "1", 2, [](auto&, const auto& o, auto&) { EXPECT_EQ(o.size(), 1u); }},
      {"# c\n/ c\n; c\n\n   \n" + line + "5 # 0.2\n", 0,
       [](auto&, const auto& o, auto&) {
         // Lines beginning with "#", "/" or ";" and blank lines are passed over. A "#" within a
         // data line ends it, so the 0.2 after it is not read as a deviation and the weight stays
         // 1.
         ASSERT_EQ(o.size(), 1u);
         EXPECT_DOUBLE_EQ(o[0].Weight, 1);
       }},
      {"quantumnumberformat J+1/2\n", 0,
       [](TOrvanteReader& r, auto&, auto&) {
         EXPECT_EQ(r.S.QuantumNumberFormat, TQuantumNumberFormat::qftJph);
       }},
      {"QUANTUMNUMBERFORMAT j\n", 1,
       [](TOrvanteReader& r, auto&, const std::string& log) {
         // The name of a directive is matched without regard to case, but its value is not: "j" is
         // refused, and the format stays as it was.
         EXPECT_NE(log.find("Bad QuantumNumberFormat:j"), std::string::npos);
         EXPECT_EQ(r.S.QuantumNumberFormat, TQuantumNumberFormat::qftJ);
       }},
      {"Constraints V1 := 2*V2\n", 0,
       [](auto&, auto&, auto&) { EXPECT_EQ(Constrain::Constraints().size(), 1u); }},
      {"selection J'>2\n3 e 1 2 e 1 5\n2 e 1 1 e 1 6\n", 0,
       [](auto&, const auto& o, auto&) {
         // J in a selection is the true J, not the stored double: J'>2 keeps the line with J' = 3
         // and drops the one with J' = 2. A line dropped this way is not an error.
         ASSERT_EQ(o.size(), 1u);
         EXPECT_EQ(o[0].UpperJ, 6);
       }},
      // An include checks its own selections and then its includer's.
      {"select J'>2\ninclude\nselect J\"<3\n3 e 1 2 e 1 5\n4 e 1 3 e 1 6\n2 e 1 1 e 1 7\n", 0,
       [](auto&, const auto& o, auto&) {
         ASSERT_EQ(o.size(), 1u);
         EXPECT_EQ(o[0].UpperJ, 6);
       }},
      {"select J'>2\nselect\n2 e 1 1 e 1 6\n", 0,
       [](auto&, const auto& o, auto&) { EXPECT_EQ(o.size(), 1u); }},
      {"select J' >\n", 1, nullptr},
      {"ignoremanifold upper\nignoremanifold\n", 0,
       [](TOrvanteReader& r, auto&, auto&) { EXPECT_TRUE(r.S.IgnoreManifolds.Empty()); }},
      {"ignoremanifold upper\n", 0,
       [](TOrvanteReader& r, auto&, auto&) {
         EXPECT_EQ(r.S.IgnoreManifolds, TIgnoreManifolds{TIgnoreManifold::imUpper});
       }},
      {"ignoremanifold both\nignoremanifold both off\n", 0,
       [](TOrvanteReader& r, auto&, auto&) { EXPECT_TRUE(r.S.IgnoreManifolds.Empty()); }},
      {"ignoremanifold sideways\n", 1,
       [](TOrvanteReader& r, auto&, const std::string& log) {
         EXPECT_NE(log.find("sideways is unknown"), std::string::npos);
         EXPECT_TRUE(r.S.IgnoreManifolds.Empty());
       }},
      {"frequencyscale 3\nfrequencyscale\n", 0,
       [](TOrvanteReader& r, auto&, auto&) {
         // A directive without a value returns to its default: scale 1, and -1 for no scale
         // variable.
         EXPECT_EQ(r.S.FrequencyScale, 1);
         EXPECT_EQ(r.S.ScaleVariable, -1);
       }},
      {"offsetfrequencyoffset 0.5\noffsetfrequencyoffset 0.5\n", 0,
       [](TOrvanteReader& r, auto&, auto&) { EXPECT_DOUBLE_EQ(r.S.FrequencyOffset, 1.0); }},
      {"indexoffsets 1 2\nindexoffsets 3\n", 0,
       [](TOrvanteReader& r, auto&, auto&) {
         // A second directive adds to the first, and the result has the length of the new row: [1
         // 2] followed by [3] gives 1 + 3 = 4, and the 2 is dropped.
         EXPECT_EQ(r.S.UpperIndexOffsets, std::vector<int32_t>{4});
         EXPECT_EQ(r.S.LowerIndexOffsets, std::vector<int32_t>{4});
       }},
      {"upperindexoffsets 1 2\nupperindexoffsets\n", 0,
       [](TOrvanteReader& r, auto&, auto&) { EXPECT_TRUE(r.S.UpperIndexOffsets.empty()); }},
      {"upperindexoffsets search 5\n", 0,
       [](TOrvanteReader& r, auto&, auto&) {
         // "search" is kept in the same vector as ordinary offsets, as the largest int32, and
         // "searchall" as its negative. Code that adds offsets has to test for these two values
         // first.
         EXPECT_EQ(r.S.UpperIndexOffsets, std::vector<int32_t>{2147483647});
       }},
      {"lowerindexoffsets searchall\n", 0,
       [](TOrvanteReader& r, auto&, auto&) {
         EXPECT_EQ(r.S.LowerIndexOffsets, std::vector<int32_t>{-2147483647});
       }},
      {"nqn 3\nincludespfit f 11\n", 1,
       [](TOrvanteReader& r, auto&, const std::string& log) {
         // The value is checked before it is taken over, so the earlier NQN of 3 survives the
         // error.
         EXPECT_NE(log.find("Bad value for NQN for spfit reader:11"), std::string::npos) << log;
         EXPECT_EQ(r.S.NQN, 3);
       }},
      {"correlation 0\n" + line + "5 0.1\n", 0,
       [](auto&, const auto& o, auto&) {
         ASSERT_EQ(o.size(), 1u);
         EXPECT_TRUE(o[0].Values.empty());
       }},
      {line + "5 0.1\n" + line + "6 0.1\ncorrelation 0.3\ncorrelation 0.3\n", 1,
       [](auto&, const auto& o, const std::string& log) {
         // A correlation joins the last two observations and is stored on the earlier of them. A
         // second one for the same pair is an error and leaves the first value in place.
         ASSERT_EQ(o.size(), 2u);
         EXPECT_NE(log.find("Duplicate correlation"), std::string::npos);
         ASSERT_EQ(o[0].Values.size(), 1u);
         EXPECT_DOUBLE_EQ(o[0].Values[0], 0.3);
       }},
      {"weight% 0.1\n" + line + "5000 1\n", 0,
       [](auto&, const auto& o, auto&) {
         // The percentage replaces the written deviation: 0.1 percent of 5000 is 5, not the 1 on
         // the line.
         ASSERT_EQ(o.size(), 1u);
         EXPECT_DOUBLE_EQ(o[0].Weight, 5);
       }},
      {"takeall\n" + line + "5 -\n", 0,
       [](auto&, const auto& o, auto&) {
         ASSERT_EQ(o.size(), 1u);
         EXPECT_DOUBLE_EQ(o[0].Weight, -1);
       }},
      {"overrideweight 0.01\n" + line + "5 -\n", 0,
       [](auto&, const auto& o, auto&) {
         // With an override the "-" no longer excludes the line; it is stored with the override as
         // its weight.
         ASSERT_EQ(o.size(), 1u);
         EXPECT_DOUBLE_EQ(o[0].Weight, 0.01);
       }},
      {"values position banana\n", 1,
       [](TOrvanteReader& r, auto&, const std::string& log) {
         EXPECT_NE(log.find("Bad value type:banana"), std::string::npos);
         EXPECT_EQ(r.S.ValuesPresent, TValuesPresent{TValueTypes::vPosition});
       }},
      {"units MHz\nunits parsec\n", 1,
       [](TOrvanteReader& r, auto&, auto&) { EXPECT_EQ(r.S.Units, TResonanceUnits::MHz); }},
      {"molecule Nope\n", 1,
       [&](TOrvanteReader& r, auto&, const std::string& log) {
         EXPECT_NE(log.find("Unknown Molecule:Nope"), std::string::npos);
         EXPECT_EQ(r.S.DefaultMolecule, x.m.Mol);
       }},
      {"uppermanifold B\nlowermanifold Q\n", 1,
       [&](TOrvanteReader& r, auto&, const std::string& log) {
         // The unknown name Q is an error, and the lower default stays at B, its value before the
         // directive.
         EXPECT_EQ(r.S.DefaultUpperManifold, x.B);
         EXPECT_NE(log.find("Unknown Manifold:Q"), std::string::npos);
         EXPECT_EQ(r.S.DefaultLowerManifold, x.B);
       }},
      {"upperstate Pi\n", 0,
       [&](TOrvanteReader& r, auto&, auto&) { EXPECT_EQ(r.GetDefaultStateU(), x.Pi); }},
      {"removespins 2\nremovespins 1\n", 0,
       [](TOrvanteReader& r, auto&, auto&) { EXPECT_EQ(r.RemoveSpins, 3); }},
      {"branchrank 2\n", 0, [](TOrvanteReader& r, auto&, auto&) { EXPECT_EQ(r.BranchRank, 4); }},
      {"symmetry f\n", 0, [](TOrvanteReader& r, auto&, auto&) { EXPECT_EQ(r.DefaultSymmetry, 1); }},
      {"symmetry +\n", 0,
       [](TOrvanteReader& r, auto&, auto&) { EXPECT_EQ(r.DefaultSymmetry, 1000); }},
      {"nameoverride  other name \n" + line + "5\n", 0,
       [](auto&, const auto& o, auto&) {
         // Blanks at both ends of the name are cut and the one inside is kept.
         ASSERT_EQ(o.size(), 1u);
         EXPECT_EQ(o[0].Source, "other name");
       }},
      {"linenumber 100 renamed.obs\n" + line + "5\n", 0,
       [](auto&, const auto& o, auto&) {
         // The number applies to the line after the directive, so the data line counts as 100, and
         // later messages and sources use the new file name.
         ASSERT_EQ(o.size(), 1u);
         EXPECT_EQ(o[0].LineNumber, 100);
         EXPECT_EQ(o[0].Source, "renamed.obs");
       }},
      {"mapstate 99999999 Pi\n", 1,
       [](auto&, auto&, const std::string& log) {
         EXPECT_NE(log.find("Invalid State numbers:99999999"), std::string::npos);
       }},
      {"mapstate 3 Pi\nmapstate 4 Nowhere\nmapstate 5\n", 2,
       [&](TOrvanteReader& r, auto&, const std::string& log) {
         EXPECT_NE(log.find("Error on line 2 of t.obs: MapState names no state:Nowhere"),
                   std::string::npos)
             << log;
         EXPECT_NE(log.find("Error on line 3 of t.obs: MapState without a state"),
                   std::string::npos)
             << log;
         // The map grows only for an entry that succeeds: number 3 needs four places. Number 4
         // names no state and number 5 gives none, so neither makes it longer.
         ASSERT_EQ(r.S.StateMap.size(), 4u);
         EXPECT_EQ(r.S.StateMap[3], x.Pi);
       }},
      // The maps grow to the number: kept to what a state number can be.
      {"mapupper 1000000000 0\nmaplower 32768\nmaplower -1\nmapupper 3 1\n", 3,
       [](TOrvanteReader& r, auto&, const std::string& log) {
         EXPECT_NE(log.find("Invalid State numbers:1000000000"), std::string::npos);
         EXPECT_NE(log.find("Invalid State numbers:32768"), std::string::npos);
         EXPECT_NE(log.find("Invalid State numbers:-1"), std::string::npos);
         // Growing the map fills the new places with their own index, so numbers that were not
         // mentioned map to themselves: 0, 1 and 2 stay, and 3 becomes 1. The refused 1000000000
         // leaves no trace, and the lower map stays empty because both of its lines failed.
         EXPECT_EQ(r.S.UpperMap, (std::vector<int32_t>{0, 1, 2, 1}));
         EXPECT_TRUE(r.S.LowerMap.empty());
       }},
  };
  auto* vars = TMNode::New<TVariables>(mix);
  vars->SetName("Variables");
  vars->SetFlag(TVariables::sGlobal, true);
  // V1 needs no value here: the constraint line only has to find both names.
  vars->AddParameter("V1", 0, -1);
  vars->SetParameter(vars->AddParameter("V2", 0, -1), 2);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TRead r(mix, c.text);
    EXPECT_EQ(r.Errors, c.errors) << r.Log;
    if (c.check) c.check(*r.Reader, Stored(), r.Log);
  }
  Obs::ClearObservations();
}

// ---------------------------------------------------------------------------
// Includes

TEST(ObsIncludes, ErrorsOfAnIncludeAreCountedAndNamed) {
  TObsModel x;
  TFiles f;
  const std::string inc =
      f.Write("sub/inc.obs", "3 e 1 2 e 1 5\n3 x 1 2 e 1 5\n\n3 e 1 2 e 1 zz\nfoo\n");
  const std::string main = f.Write("sub/main.obs", "3 e 1 2 e 1 7\ninclude inc.obs\n");
  // The relative name is found next to the including file, not here.
  f.Write("inc.obs", "nothing to see\n");
  LogCapture log;
  EXPECT_EQ(Load(x.m.Mix.get(), main), "See log window for 3 errors detected in loading " + main);
  EXPECT_EQ(log.Count("Error on line 2 of " + inc + ": Bad symmetry: x"), 1) << log.Text();
  EXPECT_EQ(log.Count("Error on line 4 of " + inc + ": Bad observed value:zz"), 1) << log.Text();
  EXPECT_EQ(log.Count("Error on line 5 of " + inc), 1) << log.Text();
  // Equals the 3 of the summary: the errors of the include are counted once and not again for the
  // include line in main.obs.
  EXPECT_EQ(log.Count("Error on line"), 3);
  Obs::ClearObservations();
}

TEST(ObsIncludes, NestingLimit) {
  TObsModel x;
  TFiles f;
  // Files 1 to 20 each include the next and then give their own number as the value. File 21 only
  // has data, so the single error comes from the include line of file 20, the twenty-first level.
  for (int i = 1; i <= 21; ++i)
    f.Write("f" + std::to_string(i) + ".obs", i < 21 ? "include f" + std::to_string(i + 1) +
                                                           ".obs\n3 e 1 2 e 1 " +
                                                           std::to_string(i) + "\n"
                                                     : "3 e 1 2 e 1 21\n");
  LogCapture log;
  const std::string first = (f.Dir / "f1.obs").string();
  EXPECT_EQ(Load(x.m.Mix.get(), first), "See log window for 1 errors detected in loading " + first);
  EXPECT_EQ(log.Count("Error on line 1 of " + (f.Dir / "f20.obs").string() +
                      ": Include files nested more than 20 deep"),
            1)
      << log.Text();
  // Without the last link every file reads its line after the include.
  f.Write("f20.obs", "3 e 1 2 e 1 20\n");
  EXPECT_EQ(Load(x.m.Mix.get(), first), "");
  ASSERT_EQ(Stored().size(), 20u);
  // Each include stands before its file's own line, so the innermost file is stored first: value
  // 20 at the front, and value 1 of the outermost file at the end.
  EXPECT_DOUBLE_EQ(Stored()[0].Value, 20);
  EXPECT_DOUBLE_EQ(Stored()[19].Value, 1);
  Obs::ClearObservations();
}

// A file that includes itself could only end at the nesting limit, and two
// such lines would read it 2^20 times: it fails at once.
TEST(ObsIncludes, SelfIncludeFailsAtOnce) {
  TObsModel x;
  TFiles f;
  // The two spellings differ as text but lead to the same file, so the test for a self-include has
  // to compare resolved paths, not the names as written.
  const std::string main =
      f.Write("main.obs", "include main.obs\ninclude ./main.obs\n3 e 1 2 e 1 5\n");
  LogCapture log;
  EXPECT_EQ(Load(x.m.Mix.get(), main), "See log window for 2 errors detected in loading " + main);
  EXPECT_EQ(log.Count("Include file includes itself"), 2) << log.Text();
}

// A file may be included again (each time under the includer's settings of
// the moment), but files that each include the next twice would read the
// last 2^depth times: a load reads a bounded number of includes.
TEST(ObsIncludes, ALoadReadsABoundedNumberOfIncludes) {
  TObsModel x;
  TFiles f;
  f.Write("inc.obs", "3 e 1 2 e 1 5\n");
  // The two reads differ in their settings: the first stores weight 1, the second comes after
  // "overrideweight" and stores 0.5. This is why a repeated include cannot simply be refused.
  const std::string twice =
      f.Write("twice.obs", "include inc.obs\noverrideweight 0.5\ninclude inc.obs\n");
  EXPECT_EQ(Load(x.m.Mix.get(), twice), "");
  ASSERT_EQ(Stored().size(), 2u);
  EXPECT_DOUBLE_EQ(Stored()[0].Weight, 1);
  EXPECT_DOUBLE_EQ(Stored()[1].Weight, 0.5);
  // 2^16 reads of the last file without the bound.
  const int depth = 16;
  // Files d0 to d15 each include their successor twice, so the number of reads doubles at each
  // level. The nesting stays below the limit of 20, so that limit does not stop it.
  for (int i = 0; i < depth; ++i) {
    const std::string next = "d" + std::to_string(i + 1) + ".obs";
    f.Write("d" + std::to_string(i) + ".obs", "include " + next + "\ninclude " + next + "\n");
  }
  f.Write("d" + std::to_string(depth) + ".obs", "3 e 1 2 e 1 5\n");
  LogCapture log;
  const std::string first = (f.Dir / "d0.obs").string();
  const std::string e = Load(x.m.Mix.get(), first);
  EXPECT_EQ(e.rfind("See log window for ", 0), 0u) << e;
  EXPECT_EQ(log.Count("More than " + std::to_string(Obs::MaxIncludedFiles) +
                      " include files read in one load"),
            1)
      << log.Text().substr(0, 2000);
  // One error in total: once the bound is reached, the include lines still waiting in the outer
  // files must not add a message of their own.
  EXPECT_EQ(e, "See log window for 1 errors detected in loading " + first);
  EXPECT_EQ(Stored().size(), 0u);
  // The next load counts afresh.
  EXPECT_EQ(Load(x.m.Mix.get(), twice), "");
  EXPECT_EQ(Stored().size(), 2u);
  Obs::ClearObservations();
}

TEST(ObsIncludes, NamelessIncludeReadsTheRestAndForgetsItsDirectives) {
  TObsModel x;
  std::string text;
  for (int i = 1; i <= 20; ++i) {
    if (i == 10)
      text += "include\n";
    else if (i == 12)
      text += "takeall\n";
    else
      text += "3 e 1 2 e 1 " + std::to_string(i) + (i == 15 ? " -" : "") + "\n";
  }
  TRead r(x.m.Mix.get(), text);
  EXPECT_EQ(r.Errors, 0) << r.Log;
  // Lines 11..20 are read by the nested reader: "takeall" there keeps the
  // excluded line 15; its setting does not come back.
  ASSERT_EQ(Stored().size(), 18u);
  EXPECT_EQ(Stored()[12].LineNumber, 15);
  EXPECT_DOUBLE_EQ(Stored()[12].Weight, -1);
  EXPECT_EQ(r.Reader->S.TakeWeight, TTakeWeight::tkObs);
  Obs::ClearObservations();
}

TEST(ObsIncludes, DiscardBlendsReachesEarlierFiles) {
  TObsModel x;
  TFiles f;
  // The directive stands in the included file, but both lines of the blend at 40 were read before
  // it by the includer. They are removed all the same, while the unblended 45 stays.
  f.Write("b.obs", "discardblends\n3 e 1 2 e 1 50\n");
  const std::string main = f.Write(
      "a.obs",
      "mergeblends\n3 e 1 2 e 1 40 1 2\n4 e 1 3 e 1 40 1 1\n3 e 1 2 e 1 45\ninclude b.obs\n");
  EXPECT_EQ(Load(x.m.Mix.get(), main), "");
  ASSERT_EQ(Stored().size(), 2u);
  EXPECT_DOUBLE_EQ(Stored()[0].Value, 45);
  EXPECT_DOUBLE_EQ(Stored()[1].Value, 50);
  Obs::ClearObservations();
}

// ---------------------------------------------------------------------------
// Adding

TEST(ObsAdding, Blends) {
  TObsModel x;
  // The item after the deviation is the blend weight. Lines with equal values form one blend.
  TRead r(x.m.Mix.get(), "mergeblends\n3 e 1 2 e 1 1000.0 1 2\n4 e 1 3 e 1 1000.0 1 1\n");
  EXPECT_EQ(r.Errors, 0) << r.Log;
  ASSERT_EQ(Stored().size(), 2u);
  EXPECT_TRUE(Stored()[0].Flags.Contains(TObsFlag::ofBlend));
  EXPECT_EQ(Stored()[0].BlendWeight, 2);
  // The last member of a blend carries its weight with a minus sign, which marks the end of the
  // group: 2 and 1 are stored as 2 and -1, and the three lines below as 2, 1 and -3. Code that
  // uses these weights has to take the absolute value.
  EXPECT_EQ(Stored()[1].BlendWeight, -1);
  TRead r3(x.m.Mix.get(), "mergeblends\n3 e 1 2 e 1 1000.0 1 2\n4 e 1 3 e 1 1000.0 1 1\n"
                          "5 e 1 4 e 1 1000.0 1 3\n");
  ASSERT_EQ(Stored().size(), 3u);
  EXPECT_EQ(Stored()[1].BlendWeight, 1);
  EXPECT_EQ(Stored()[2].BlendWeight, -3);
  // Without a blend weight the second line cannot join its group, and that counts as an error.
  TRead missing(x.m.Mix.get(), "mergeblends\n3 e 1 2 e 1 1000.0 1 2\n4 e 1 3 e 1 1000.0 1\n");
  EXPECT_EQ(missing.Errors, 1);
  EXPECT_NE(missing.Log.find("Blend weight zero or missing"), std::string::npos);
  Obs::ClearObservations();
}

TEST(ObsAdding, CombinationDifferences) {
  TObsModel x;
  TMixture* mix = x.m.Mix.get();
  {
    // Three upper levels to one lower level: two differences, the first
    // correlated with the second through the shared middle line.
    TRead r(mix, "cdupper\n3 e 1 2 e 1 100 0.1\n4 e 1 2 e 1 130 0.2\n5 e 1 2 e 1 170 0.3\n");
    EXPECT_EQ(r.Errors, 0) << r.Log;
    ASSERT_EQ(Stored().size(), 2u);
    const TObservation& a = Stored()[0];
    const TObservation& b = Stored()[1];
    EXPECT_TRUE(a.Flags.Contains(TObsFlag::ofCD));
    EXPECT_DOUBLE_EQ(a.Value, 30);
    EXPECT_DOUBLE_EQ(b.Value, 40);
    const double s1 = std::sqrt(0.1 * 0.1 + 0.2 * 0.2), s2 = std::sqrt(0.2 * 0.2 + 0.3 * 0.3);
    EXPECT_DOUBLE_EQ(a.Weight, s1);
    EXPECT_DOUBLE_EQ(b.Weight, s2);
    // Both differences are upper minus upper: the middle line's level is
    // the lower level of the first and the upper level of the second.
    EXPECT_EQ(a.UpperJ, 8);
    EXPECT_EQ(a.LowerJ, 6);
    EXPECT_EQ(b.UpperJ, 10);
    EXPECT_EQ(b.LowerJ, 8);
    ASSERT_EQ(a.Values.size(), 1u);
    // The shared line contributes its variance 0.2 * 0.2 = 0.04 to both differences, so the
    // correlation is 0.04 / (0.224 * 0.361), about 0.496 in size. It is stored on the first of the
    // pair, and the last difference has none.
    EXPECT_DOUBLE_EQ(std::fabs(a.Values[0]), 0.04 / (s1 * s2));
    // (130-100) and (170-130) share the middle line with opposite signs.
    EXPECT_LT(a.Values[0], 0);
    EXPECT_TRUE(b.Values.empty());
  }
  {
    // A single line has no partner, and reaching the end of the input with one left over is
    // reported as an error.
    TRead r(mix, "cdlower\n3 e 1 2 e 1 100 0.1\n");
    EXPECT_NE(r.Log.find("Common difference expected"), std::string::npos) << r.Log;
    EXPECT_GE(r.Errors, 1);
  }
  const std::string block = "3 e 1 2 e 1 100 0.1\n4 e 1 2 e 1 130 0.2\n5 e 1 4 e 1 170 0.3\n";
  {
    TRead r(mix, "cdstart\n" + block + "autocdupper force\n");
    EXPECT_EQ(r.Errors, 1) << r.Log;
    EXPECT_NE(r.Log.find("Not common difference: 4 of t.obs"), std::string::npos) << r.Log;
    EXPECT_EQ(Stored().size(), 1u);
  }
  for (const char* action : {"include", "ignore"}) {
    TRead r(mix, "cdstart\n" + block + "autocdupper " + action + "\n");
    EXPECT_EQ(r.Errors, 0) << r.Log;
    // Both words turn the unpaired line into a note instead of an error. "include" keeps it as an
    // ordinary observation beside the one difference, and "ignore" drops it.
    EXPECT_EQ(Stored().size(), std::string(action) == "include" ? 2u : 1u);
    EXPECT_NE(r.Log.find("1 observation(s) not converted to common differences"),
              std::string::npos);
    EXPECT_NE(r.Log.find("Last unconverted observation at line 4 of t.obs"), std::string::npos);
  }
  {
    // Duplicates merge into their weighted mean before pairing.
    TRead r(mix, "cdstart\n3 e 1 2 e 1 100 0.1\n3 e 1 2 e 1 100.2 0.2\n4 e 1 2 e 1 150 0.1\n"
                 "autocdupper\n");
    EXPECT_EQ(r.Errors, 0) << r.Log;
    ASSERT_EQ(Stored().size(), 1u);
    // The weights are 1/0.01 = 100 and 1/0.04 = 25, so the mean is (10000 + 2505) / 125 = 100.04
    // and the difference 49.96. The variance of the mean, 1/125 = 0.008, is added to the 0.01 of
    // the third line.
    const double w1 = 1 / 0.01, w2 = 1 / 0.04;
    const double s = std::sqrt(1 / (w1 + w2));
    const double mean = (100 * w1 + 100.2 * w2) / (w1 + w2);
    EXPECT_NEAR(Stored()[0].Value, 150 - mean, 1e-12);
    EXPECT_NEAR(Stored()[0].Weight, std::sqrt(s * s + 0.01), 1e-15);
  }
  Obs::ClearObservations();
}

// Lines of an include and of its includer on equal line numbers pair.
TEST(ObsAdding, CombinationDifferenceAcrossFiles) {
  TObsModel x;
  TFiles f;
  f.Write("inc.obs", "\n\n\n\n4 e 1 2 e 1 130 0.2\n");
  const std::string main =
      f.Write("main.obs", "cdupper\ninclude inc.obs\n\n\n3 e 1 2 e 1 100 0.1\n");
  LogCapture log;
  EXPECT_EQ(Load(x.m.Mix.get(), main), "") << log.Text();
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_DOUBLE_EQ(Stored()[0].Value, 30);
  Obs::ClearObservations();
}

TEST(ObsAdding, IndexOffsetsAndIndexWithinState) {
  TObsModel x;
  TMixture* mix = x.m.Mix.get();
  {
    // Two symmetries; without J adjustment the J-adjusted numbers of this
    // molecule are the given ones. Row J=0 is [10 20], repeated for higher J.
    x.m.Mol->SetFlag(TMolecule::sJAdjustSym, false);
    TRead r(mix, "indexoffsets 10 20\n0 1 1 0 1 1 5\n5 0 1 5 0 1 6\n");
    EXPECT_EQ(r.Errors, 0) << r.Log;
    ASSERT_EQ(Stored().size(), 2u);
    EXPECT_EQ(Stored()[0].UpperSym, 1);
    // The symmetry selects the column of the row: symmetry 1 adds 20 to number 1, giving 21. The
    // line below has symmetry 0 and J = 5, beyond the one row given, so that row is used again and
    // gives 1 + 10 = 11.
    EXPECT_EQ(Stored()[0].UpperNumber, 21);
    EXPECT_EQ(Stored()[1].UpperSym, 0);
    EXPECT_EQ(Stored()[1].UpperNumber, 11);
  }
  {
    // A doublet Pi state, with spin given as 1, goes with the half-integral J of 1.5. The model
    // has to go through Fixup again before lines can use the new state.
    auto* pi2 = x.m.AddState(x.m.Man, "Pi2", 1, 2);
    ASSERT_EQ(x.m.Fixup(), nullptr);
    TRead r(mix, "upperstate Pi2\n1.5 e 3 2 e 1 5\n1.5 e 2 2 e 1 6\n");
    EXPECT_EQ(r.Errors, 1) << r.Log;
    EXPECT_NE(r.Log.find("Index too large (3 > 2) for Pi2 in A (When Upper/Lower State is set, "
                         "index is within state)"),
              std::string::npos)
        << r.Log;
    ASSERT_EQ(Stored().size(), 1u);
    // Index 2 within the state becomes its label, matched later.
    EXPECT_EQ(Stored()[0].UpperNumber, 0);
    EXPECT_EQ(Stored()[0].Name.substr(0, 1), ":");
    EXPECT_NE(Stored()[0].Name.find(" - :"), std::string::npos) << Stored()[0].Name;
    (void)pi2;
  }
  Obs::ClearObservations();
}

// The fixed scale multiplies the deviation as it multiplies the value.
TEST(ObsAdding, FrequencyScaleScalesTheDeviation) {
  TObsModel x;
  TMixture* mix = x.m.Mix.get();
  {
    TRead r(mix, "units " + Units::NameOfUnit(mix->GetEUnits()) +
                     "\nfrequencyscale 2\n3 e 1 2 e 1 100 0.1\n");
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_DOUBLE_EQ(Stored()[0].Value, 200);
    EXPECT_DOUBLE_EQ(Stored()[0].Weight, 0.2);
  }
  {
    // If the units were equal the conversion factor would be 1, and this block would repeat the
    // one above without testing the conversion.
    ASSERT_NE(mix->GetEUnits(), TResonanceUnits::MHz);
    TRead r(mix, "units MHz\nfrequencyscale 2\n3 e 1 2 e 1 100 0.1\n");
    ASSERT_EQ(Stored().size(), 1u);
    const double f = double(Units::Convert(1, TResonanceUnits::MHz, mix->GetEUnits()));
    // The allowed difference is relative, one part in 10^12 of the expected value, because the
    // factor f may be far from 1.
    EXPECT_NEAR(Stored()[0].Value, 200 * f, 1e-12 * 200 * f);
    EXPECT_NEAR(Stored()[0].Weight, 0.2 * f, 1e-12 * 0.2 * f);
  }
  Obs::ClearObservations();
}

// ---------------------------------------------------------------------------
// Positions

TEST(ObsPositions, ErrorLinesCarryTheColumn) {
  TObsModel x;
  TRead r(x.m.Mix.get(), "\n\n3 e 1  2 e x 5\n3 e 1 2 e 1\nremovespins q\n");
  EXPECT_EQ(r.Errors, 3) << r.Log;
  EXPECT_NE(r.Log.find("Error on line 3 of t.obs: Bad integer: x (column 12)\n"), std::string::npos)
      << r.Log;
  EXPECT_NE(r.Log.find("Error on line 4 of t.obs: Not enough items on line (column 12)\n"),
            std::string::npos)
      << r.Log;
  EXPECT_NE(r.Log.find("Error on line 5 of t.obs: Bad integer: q (column 13)\n"), std::string::npos)
      << r.Log;
  // The number returned and the number of messages must agree, so no error goes unreported or is
  // reported twice.
  EXPECT_EQ(CountOf(r.Log, "Error on line"), r.Errors);
  Obs::ClearObservations();
}

// ---------------------------------------------------------------------------
// Failed loads leave no trace

// A long file (the reader shows its progress every 100 lines) gives every
// one of its lines.
TEST(ObsLoad, EveryLineOfALongFileIsRead) {
  TObsModel x;
  TFiles f;
  std::string text;
  // Odd lines end in "\r\n" and even ones in "\n", so the reader has to accept both in one file
  // and must not take the "\r" as part of the deviation 0.1.
  for (int i = 0; i < 12000; ++i)
    text += "3 e 1 2 e 1 " + std::to_string(1000 + i) + " 0.1" + (i % 2 ? "\r\n" : "\n");
  const std::string path = f.Write("long.obs", text);
  LogCapture log;
  EXPECT_EQ(Load(x.m.Mix.get(), path), "") << log.Text().substr(0, 2000);
  EXPECT_EQ(Stored().size(), 12000u);
  Obs::ClearObservations();
}

TEST(ObsLoad, AFailedLoadRaisesItsSummaryAndTakesBackWhatItAdded) {
  TObsModel x;
  TMixture* mix = x.m.Mix.get();
  TFiles f;
  const std::string bad = f.Write("bad.obs", "frequencyoffset variable Off1 = 0.5\n"
                                             "3 e 1 2 e 1 100 0.1\n3 x 1 2 e 1 100 0.1\n");
  LogCapture log;
  EXPECT_EQ(Load(mix, bad), "See log window for 1 errors detected in loading " + bad);
  // The log shows what was read; the observations and the offset variable
  // the file made are gone, so no later fit floats it and no save writes it.
  EXPECT_TRUE(Stored().empty()) << log.Text();
  EXPECT_NE(log.Text().find("Error on line 3 of "), std::string::npos) << log.Text();
  // TObsModel creates no TVariables, so a node of that type among the children of the mixture
  // could only be left over from the failed load.
  for (int32_t i = 0; i < mix->Count(); ++i)
    EXPECT_EQ(dynamic_cast<TVariables*>(mix->GetItem(i)), nullptr) << mix->GetItem(i)->GetName();
  Obs::ClearObservations();
}

// ---------------------------------------------------------------------------
// Threads

TEST(ObsThreads, TwoThreadsAddDifferentFiles) {
  TObsModel x;
  TMixture* mix = x.m.Mix.get();
  TFiles f;
  std::string a, b;
  for (int i = 0; i < 300; ++i) {
    a += "3 e 1 2 e 1 " + std::to_string(1000 + i) + " 0.1\n";
    b += "4 e 1 3 e 1 " + std::to_string(5000 + i) + " 0.1\n";
  }
  const std::string pa = f.Write("a.obs", a), pb = f.Write("b.obs", b);
  // Cleared once before the threads start: AddToObservations appends, and a clear inside run could
  // delete what the other thread has added.
  Obs::ClearObservations();
  std::atomic<int> errors{0};
  // Each thread has its own capture and its own w; the list and the mixture are shared. errors is
  // atomic because both threads add to it.
  auto run = [&](const std::string& p) {
    LogCapture log;
    int32_t w = 0;
    errors += Obs::AddToObservations(mix, p, w, nullptr, 0, TObsType::obLine, TTakeWeight::tkObs,
                                     {TValueTypes::vPosition}, nullptr, nullptr, "");
  };
  std::thread t1(run, pa), t2(run, pb);
  t1.join();
  t2.join();
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(Stored().size(), 600u);
  int low = 0, high = 0;
  // The order in which the two files reach the list is not fixed, so the lines are told apart by
  // value: a.obs gives 1000 to 1299 and b.obs 5000 to 5299.
  for (const TObservation& o : Stored())
    (o.Value < 5000 ? low : high)++;
  EXPECT_EQ(low, 300);
  EXPECT_EQ(high, 300);
  Obs::ClearObservations();
}

// ---------------------------------------------------------------------------
// Mangled input never crashes

TEST(ObsFuzz, PrefixesAndMutations) {
  // Each mangled text may fail with the ordinary summary but must not raise another exception or
  // leave unusable values in the list. One model serves for all texts, so whatever a load leaves
  // in it is met by the loads that follow.
  TObsModel x;
  TMixture* mix = x.m.Mix.get();
  TFiles f;
  f.Write("inc.obs", "takeall\n3 e 1 2 e 1 300.5 -\nmergeblends\n4 e 1 3 e 1 301 0.1 2\n"
                     "4 e 1 3 e 1 301 0.1 1\n");
  const std::string fixture =
      "# a fixture with every line form\n"
      "molecule Mol\nuppermanifold A\nlowermanifold B\n"
      "Mol A B 3 e 1 2 f 1 123.456 0.005 extra text\n"
      "3 e 1 2 e 1 123.5\n3 e 1 2 e 1 123.6 -\n3 e 1 2 e 1 - 0.1\n"
      "takecalc\n3 e 1 2 e 1 123.456 omc 0.012\ntakeobs\n"
      "parameter Mol A Pi.B = 1.2345 0.0001\nMol A Pi B = 1.5 0.01\n"
      "expression V1-V2 = 0.5 0.01\n"
      "- - - 2 e 1 77.5 0.1\n3 e 1 - - - 78.5 0.2\n"
      "frequencyoffset 0.1\nfrequencyscale 1.0001\noffsetfrequencyoffset 0.2\n"
      "indexoffsets 1 0\n3 e 1 2 e 1 124 0.1\nindexoffsets\n"
      "upperindexoffsets search\n3 e 1 2 e 1 125 0.1\nupperindexoffsets\n"
      "weight% 0.01\n3 e 1 2 e 1 126 1\nweight%\n"
      "overrideweight 0.5\n3 e 1 2 e 1 127 -\noverrideweight\nscaleweights 2\nscaleweights\n"
      "units MHz\n3 e 1 2 e 1 3000000 30\nunits\n"
      "efield 100\nbfield 0.1\nangle 90\nefield\nbfield\nangle\n"
      "colour red\ncolour\nregeneratelabels false\nregeneratelabels\n"
      "quantumnumberformat J\nbranchrank 1\nremovespins 1\nremovespins\n"
      "ignoremanifold upper\nMol X 3 e 1 2 e 1 128 0.1 Pi - Sig\nignoremanifold\n"
      "symmetry e\nsymmetry\ncorrelation 0.2\n"
      "cdupper\n3 e 1 2 e 1 100 0.1\n4 e 1 2 e 1 130 0.2\n5 e 1 2 e 1 170 0.3\ncorrelation 0.1\n"
      "line\ncdstart\n3 e 1 2 e 1 100 0.1\n4 e 1 2 e 1 130 0.2\nautocdupper include\n"
      "include inc.obs\n"
      "upperstate Pi\n3 e 1 2 e 1 129 0.1\nupperstate\n"
      "linenumber 500\n3 e 1 2 e 1 130 0.1\n"
      "nameoverride x\nnameoverride\n"
      "values position intensity\n3 e 1 2 e 1 131 0.1 5 0.5\nvalues\n"
      "constrain V1 := 2*V2\n"
      "intensity\nline\n"
      "END\n";
  auto* vars = TMNode::New<TVariables>(mix);
  vars->SetName("Variables");
  vars->SetFlag(TVariables::sGlobal, true);
  vars->AddParameter("V1", 0, -1);
  vars->SetParameter(vars->AddParameter("V2", 0, -1), 2);
  // The clean fixture reads without an error (its settings are what the
  // mutations start from).
  const std::string main = f.Write("main.obs", fixture);
  {
    LogCapture log;
    // Fatal, because a fixture that already fails would stop the mutations from reaching the code
    // behind the faulty line. A line added to the fixture has to keep this load clean.
    ASSERT_EQ(Load(mix, main), "") << log.Text();
  }
  Obs::ClearObservations();

  // The mangled text comes as a stream under the main file's name, so that
  // its includes resolve next to it.
  LogCapture log;
  auto check = [&](const std::string& text) {
    std::string message;
    TMemoryStream stream(text);
    try {
      Obs::LoadObservations(mix, &stream, main, 0, TObsType::obLine, TTakeWeight::tkObs,
                            {TValueTypes::vPosition});
    } catch (const EReportException& e) {
      message = e.what();
    }
    // The capture lives through thousands of loads, so its text is emptied after each one to keep
    // it from growing.
    log.text.clear();
    if (!message.empty()) {
      ASSERT_EQ(message.rfind("See log window for ", 0), 0u) << message;
    }
    for (const TObservation& o : Stored()) {
      // Inputs such as "nan" or "1e400" must be refused or handled while reading; a value that is
      // not finite would spoil every sum formed with it later.
      ASSERT_TRUE(std::isfinite(o.Value)) << text;
      ASSERT_LE(int(o.ObsType), int(TObsType::obCDUpper));
    }
    Obs::ClearObservations();
  };
  // Cuts the fixture at every length, from the empty text to the whole, so that each directive and
  // line form is also met half written.
  for (size_t n = 0; n <= fixture.size(); ++n)
    check(fixture.substr(0, n));

  // The seed is fixed and the sequence of mt19937 is laid down by the C++ standard, so a failing
  // run number in the trace leads to the same text again.
  std::mt19937 rng(20261227);
  // The zero byte is built with a count, since the literal "\0" would become an empty string.
  // "include main.obs" makes the text include the file it is read as.
  const std::vector<std::string> tokens = {"1e400",
                                           "-1e999",
                                           "nan",
                                           "99999999999",
                                           "2147483647",
                                           "-2147483648",
                                           "\"",
                                           "'",
                                           "\t",
                                           "#",
                                           ";",
                                           std::string(1, '\0'),
                                           "\r",
                                           std::string(300, 'x'),
                                           "include main.obs",
                                           "-",
                                           "(",
                                           "=",
                                           "omc"};
  for (int run = 0; run < 3000; ++run) {
    std::string t = fixture;
    const int edits = 1 + int(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length, which lets an insertion go at the very end. The cases
      // that change or erase a character have to exclude it.
      const size_t p = rng() % (t.size() + 1);
      switch (rng() % 5) {
      case 0:
        if (p < t.size()) t[p] = char(rng() % 256);
        break;
      case 1:
        if (p < t.size()) t.erase(p, 1 + rng() % 8);
        break;
      case 2: {
        // Copies the line around p in front of itself: for "ab\ncd\n" and p = 4 the line starts at
        // 3 and ends at 5, giving "ab\ncd\ncd\n". A last line without a newline is left alone.
        const size_t s = t.rfind('\n', p == 0 ? 0 : p - 1);
        const size_t b = s == std::string::npos ? 0 : s + 1;
        const size_t end = t.find('\n', b);
        if (end != std::string::npos) t.insert(b, t.substr(b, end - b + 1));
        break;
      }
      case 3:
        // The blanks make the token an item of its own within a line, while the newlines of the
        // next case make it a whole line, where it can act as a directive.
        t.insert(p, " " + tokens[rng() % tokens.size()] + " ");
        break;
      case 4:
        t.insert(p, "\n" + tokens[rng() % tokens.size()] + "\n");
        break;
      }
    }
    SCOPED_TRACE(run);
    check(t);
    // A fatal assertion inside check leaves only the lambda, so the loop has to stop itself here.
    // Otherwise observations left by the failed check would be carried into the next run.
    if (HasFatalFailure()) return;
  }
}
