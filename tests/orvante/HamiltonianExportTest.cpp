// The command-line matrix exports: the selection arguments, the Hamiltonian
// of a block against the textbook case (a) matrices, the transition-moment
// matrix against the rank-1 rules, the layouts of the print levels, and the
// "--H(" row through the program itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "orvante/engine/Exporter.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/RunCli.h"
#include "tests/orvante/ShellFixture.h"
#include "tests/orvante/TestShell.h"
#include "utils/RunTime.h"

namespace {

// The open project for the duration of a test.
struct TOpenProject {
  // The hook keeps a raw pointer, so the model must be declared before this object and outlive it.
  // A null pointer plays the part of a program with no project open.
  explicit TOpenProject(TMNode* m) {
    shell.OnGlobalMixture = [m] { return m; };
  }
  TTestShell shell;
};

// Splits a listing into rows and fields. Empty fields are kept, so two separators in a row give an
// empty string between them and an empty line gives one empty field. The line end after the last
// row adds no further row, and an empty text gives no rows, which makes the row counts in the
// tests exact.
std::vector<std::vector<std::string>> Table(const std::string& text, char sep) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      const size_t p = line.find(sep, start);
      // Without a further separator p is npos, and as a length that takes the rest of the line;
      // otherwise the field is p - start characters long.
      fields.push_back(line.substr(start, p == std::string::npos ? p : p - start));
      if (p == std::string::npos) break;
      start = p + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

double Number(const std::string& s) {
  return double(StrToFloat(s));
}

// Manifolds "A" (state "PA") and "B" (state "PB"), both 1Sigma+.
struct TTwoManifolds : TLinearModel {
  TTwoManifolds() {
    Man->SetName("A");
    Man->SetFlag(TManifold::sInitial, true);
    AddState(Man, "PA", 0, 0)->SetParameter(TLinear::pB, 2);
    B = AddManifold("B");
    AddState(B, "PB", 0, 0)->SetParameter(TLinear::pB, 1.5);
  }
  TLinearManifold* B;
};

TEST(HamiltonianExportTest, Arguments) {
  {
    // The form of the argument is checked before the project is looked for: empty brackets, a
    // missing bracket and a transition with one block fail as unrecognized even with nothing open.
    // "(x)" passes that check and is the first to meet the missing project.
    TOpenProject none(nullptr);
    EXPECT_EQ(Message([] { Exporter::ExportHamiltonian("()"); }), "Argument not recognized:()");
    EXPECT_EQ(Message([] { Exporter::ExportHamiltonian("(2"); }), "Argument not recognized:(2");
    EXPECT_EQ(Message([] { Exporter::ExportTransitionMatrix("(1)"); }),
              "Argument not recognized:(1)");
    EXPECT_EQ(Message([] { Exporter::ExportHamiltonian("(x)"); }), "No Mixture");
  }
  TTwoManifolds m;
  ASSERT_EQ(m.Fixup(), nullptr);
  TOpenProject open(m.Mix.get());
  // The failed lookup leaves its own explanation in this string. The export message repeats it in
  // brackets, so the expected text is taken from the model and not written out here.
  std::string lookup;
  EXPECT_EQ(m.Mix->SubPropInfo("Q.Initial", lookup, true).Node, nullptr);
  ASSERT_FALSE(lookup.empty());
  const struct {
    const char* arg;
    std::string message;
  } errors[] = {
      // Two manifolds: a bare J does not select one.
      {"(Q,1)", "Manifold not recognized:Q (" + lookup + ")"},
      {"(A,q)", "Bad J:q"},
      {"(A,1,zz)", "Bad Symmetry:zz"},
      {"(A,2,,e)", "Too many arguments, or arguments not recognized"},
      {"(A,2,e,f)", "Too many arguments, or arguments not recognized"},
  };
  LogCapture log;
  for (const auto& c : errors)
    EXPECT_EQ(Message([&] { Exporter::ExportHamiltonian(c.arg); }), c.message) << c.arg;
  // Nothing is written before an argument is rejected.
  EXPECT_EQ(log.Text(), "");

  // The upper block takes a text that is no symmetry as the start of the lower.
  for (const char* text : {"A,1,e,B,0", "A,1,B,0"}) {
    // FindEV takes its part off the front of args and leaves the rest for the next call, so the
    // upper block has to be read before the lower one. Both texts must leave "B,0" behind, whether
    // or not a symmetry was given.
    std::string args = text, upperName, lowerName;
    auto upper = Exporter::FindEV(args, upperName, true);
    EXPECT_EQ(upper->Manifold, m.Man);
    // Blocks hold J doubled, so the 1 in the text becomes 2; half-integer values stay whole
    // numbers this way.
    EXPECT_EQ(upper->J, 2);
    int32_t e = -1;
    ASSERT_TRUE(m.Mol->TryStrToJAdjustedSymName(2, "e", e));
    // The offset 4 skips "A,1," so the search starts where a symmetry would stand. The first text
    // has its "e" there; the second goes on with "B,0" and gets symmetry 0, the default.
    EXPECT_EQ(upper->Symmetry, std::strchr(text + 4, 'e') ? e : 0) << text;
    EXPECT_EQ(args, "B,0");
    auto lower = Exporter::FindEV(args, lowerName, false);
    EXPECT_EQ(lower->Manifold, m.B);
    EXPECT_EQ(lower->J, 0);
    EXPECT_EQ(lower->Symmetry, 0);
    // The name comes back with a closing bracket and no opening one; the exports put "H(" or "T("
    // in front of it.
    EXPECT_EQ(lowerName, m.B->FullHeirarchicName(false, true) + ",0,+)");
    EXPECT_GT(lower->NBasis, 0); // the basis is built
  }
}

TEST(HamiltonianExportTest, SingleManifoldMayBeLeftOut) {
  TLinearModel m;
  m.AddState("X", 0, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  TOpenProject open(m.Mix.get());
  std::string args = "2", name;
  auto block = Exporter::FindEV(args, name, false);
  EXPECT_EQ(block->Manifold, m.Man);
  EXPECT_EQ(block->J, 4);
  EXPECT_EQ(block->Symmetry, 0);
  EXPECT_EQ(name, "Sp.Lin.Ground,2,+)");
  // A text that is neither a manifold nor a J still fails as a manifold.
  args = "y";
  EXPECT_EQ(
      Message([&] { Exporter::FindEV(args, name, false); }).rfind("Manifold not recognized:y (", 0),
      0u);
}

// 1Sigma+: one function per J, B J(J+1) - D [J(J+1)]^2.
TEST(HamiltonianExportTest, SigmaHamiltonianIsTheRotorEnergy) {
  const double B = 1.922528, D = 6.121e-6;
  TLinearModel m;
  TLinear* x = m.AddState("X", 0, 0);
  x->SetParameter(TLinear::pB, B);
  x->SetParameter(TLinear::pD, D);
  m.SetJmax(20);
  ASSERT_EQ(m.Fixup(), nullptr);
  TOpenProject open(m.Mix.get());
  // At J = 3, J(J+1) is 12 and the energy is 1.922528 * 12 - 6.121e-6 * 144 = 23.069454576. The
  // symmetry in the title is the parity, so the same "e" shows as "+" for J = 0 and as "-" for 3
  // and 7.
  for (int J : {0, 3, 7}) {
    LogCapture log;
    Exporter::ExportHamiltonian("(Ground," + std::to_string(J) + ",e)");
    const auto rows = Table(log.Text(), '\t');
    ASSERT_EQ(rows.size(), 2u) << log.Text();
    ASSERT_EQ(rows[0].size(), 2u);
    ASSERT_EQ(rows[1].size(), 2u);
    // Sigma+: the parity of the e levels is (-1)^J.
    EXPECT_EQ(rows[0][0], "H(Sp.Lin.Ground," + std::to_string(J) + (J % 2 ? ",-)" : ",+)"));
    // The same block is fetched a second time to read its label. Basis functions are numbered from
    // 1, so Basis[1] is the single function of the block.
    std::string args = std::to_string(J) + ",e", name;
    auto block = Exporter::FindEV(args, name, false);
    EXPECT_EQ(rows[0][1], block->Basis[1]->BasisLabel());
    EXPECT_EQ(rows[1][0], rows[0][1]);
    const double jj = J * (J + 1.0);
    EXPECT_NEAR(Number(rows[1][1]), B * jj - D * jj * jj, 1e-12 * (1 + B * jj));
  }
}

// 2Pi in the R^2 form: the textbook case (a) matrix at x = J + 1/2,
//   H(3/2) = A/2 + B(x^2 - 2), H(1/2) = -A/2 + B x^2, off-diagonal B sqrt(x^2 - 1),
// with eigenvalues B(x^2 - 1) +- 1/2 sqrt(A(A - 4B) + 4B^2 x^2).
TEST(HamiltonianExportTest, DoubletPiBlockIsTheCaseAMatrix) {
  const double A = 100, B = 1;
  TLinearModel m;
  TLinear* x = m.AddState("X", 1, 2);
  m.Mol->SetFlag(TLinearMolecule::sRSquaredH, true);
  x->SetParameter(TLinear::pA, A);
  x->SetParameter(TLinear::pB, B);
  m.SetJmax(21);
  ASSERT_EQ(m.Fixup(), nullptr);
  TOpenProject open(m.Mix.get());
  // "1.5" and "3/2" are two spellings of one J and must give the same matrix. The first character
  // picks x below: "5.5" gives 6, the other two give 2.
  for (const char* J : {"1.5", "3/2", "5.5"}) {
    for (const char* sym : {"e", "f"}) {
      LogCapture log;
      Exporter::ExportHamiltonian(std::string("(") + J + "," + sym + ")");
      const auto rows = Table(log.Text(), '\t');
      ASSERT_EQ(rows.size(), 3u) << log.Text();
      for (const auto& r : rows)
        ASSERT_EQ(r.size(), 3u) << log.Text();
      EXPECT_EQ(rows[1][0], rows[0][1]);
      EXPECT_EQ(rows[2][0], rows[0][2]);
      EXPECT_NE(rows[0][1], rows[0][2]);
      const double xx = J[0] == '5' ? 6 : 2;
      // The order of the two functions and the sign of the coupling are left open: the diagonal is
      // compared as larger and smaller value, the off-diagonal element by its size. At x = 2 these
      // are 50 + 2 = 52, -50 + 4 = -46 and sqrt(3).
      const double h11 = Number(rows[1][1]), h22 = Number(rows[2][2]);
      const double h12 = Number(rows[1][2]), h21 = Number(rows[2][1]);
      const double hi = A / 2 + B * (xx * xx - 2), lo = -A / 2 + B * xx * xx;
      EXPECT_NEAR(std::max(h11, h22), hi, 1e-10);
      EXPECT_NEAR(std::min(h11, h22), lo, 1e-10);
      EXPECT_NEAR(std::fabs(h12), B * std::sqrt(xx * xx - 1), 1e-10);
      EXPECT_EQ(h12, h21);
      // Eigenvalues of a symmetric 2 x 2 matrix, worked out from the exported numbers. At x = 2
      // the centre is 3 and the half distance sqrt(49 * 49 + 3) = 49.0306, which gives 52.0306 and
      // -46.0306.
      const double mid = (h11 + h22) / 2,
                   half = std::sqrt((h11 - h22) * (h11 - h22) / 4 + h12 * h12);
      const double root = 0.5 * std::sqrt(A * (A - 4 * B) + 4 * B * B * xx * xx);
      EXPECT_NEAR(mid + half, B * (xx * xx - 1) + root, 1e-9);
      EXPECT_NEAR(mid - half, B * (xx * xx - 1) - root, 1e-9);
      if (xx == 2) {
        EXPECT_NEAR(mid + half, 52.030603, 1e-6);
        EXPECT_NEAR(mid - half, -46.030603, 1e-6);
      }
    }
  }
}

// The factored Hamiltonian: one table per independent block, the labels
// going on from block to block.
TEST(HamiltonianExportTest, IndependentBlocksGetNumberedTables) {
  TLinearModel m;
  m.AddState("X", 0, 0)->SetParameter(TLinear::pB, 2);
  m.AddState("Y", 0, 0)->SetParameter(TLinear::pB, 1);
  ASSERT_EQ(m.Fixup(), nullptr);
  TOpenProject open(m.Mix.get());
  std::string args = "2", name;
  auto block = Exporter::FindEV(args, name, false);
  ASSERT_EQ(block->NBasis, 2);
  // The two states are not coupled. Factored, they give two tables of a title row and one value
  // row, four rows in all; unfactored, one 2 x 2 table of three rows with a zero off the diagonal.
  // The energies are compared as a sum, 12 + 6, so that check does not depend on which state comes
  // first.
  for (bool factored : {true, false}) {
    m.Mol->SetFlag(TMolecule::sBlockMatrix, factored);
    LogCapture log;
    Exporter::ExportHamiltonian("(2)");
    const auto rows = Table(log.Text(), '\t');
    if (!factored) {
      ASSERT_EQ(rows.size(), 3u) << log.Text();
      EXPECT_EQ(rows[0][0], "H(" + name);
      EXPECT_EQ(Number(rows[1][2]), 0);
      continue;
    }
    ASSERT_EQ(rows.size(), 4u) << log.Text();
    EXPECT_EQ(rows[0][0], "H(" + name + "#1");
    EXPECT_EQ(rows[2][0], "H(" + name + "#2");
    EXPECT_EQ(rows[0][1], block->Basis[1]->BasisLabel());
    EXPECT_EQ(rows[2][1], block->Basis[2]->BasisLabel());
    EXPECT_EQ(rows[3][0], block->Basis[2]->BasisLabel());
    // B J(J+1) of each state at J = 2.
    EXPECT_NEAR(Number(rows[1][1]) + Number(rows[3][1]), 2 * 6 + 1 * 6, 1e-12);
  }
}

// Reads the binary layout back: text fields, doubles, integers, line ends.
std::vector<std::vector<std::string>> BinaryTable(const std::string& b) {
  // Starts with one open row; a text field holding just a line end opens the next. A listing that
  // ends its last line therefore leaves an empty row behind, which is checked and dropped. Numbers
  // get a "#" in front, so a number 12 cannot be mistaken for the text "12".
  std::vector<std::vector<std::string>> rows(1);
  size_t p = 0;
  while (p < b.size()) {
    // The first byte of a field is either a type mark or the length of a text. Both marks, 0xE0
    // and 0xCC, lie above the text range that ends at 199, so a length cannot be taken for a
    // number.
    const uint8_t tag = uint8_t(b[p++]);
    if (tag == 0xE0) {
      double d;
      std::memcpy(&d, b.data() + p, 8);
      p += 8;
      rows.back().push_back("#" + FloatToStr(d));
    } else if (tag == 0xCC) {
      int32_t n;
      std::memcpy(&n, b.data() + p, 4);
      p += 4;
      rows.back().push_back("#" + IntToStr(n));
    } else if (tag < 200) {
      const std::string text = b.substr(p, tag);
      p += tag;
      if (text == "\n")
        rows.emplace_back();
      else
        rows.back().push_back(text);
    } else {
      ADD_FAILURE() << "unexpected tag " << int(tag);
      break;
    }
  }
  EXPECT_TRUE(rows.back().empty()) << "the last record ends its line";
  rows.pop_back();
  return rows;
}

TEST(HamiltonianExportTest, LayoutsOfThePrintLevels) {
  TLinearModel m;
  // The comma in the state name gets into the basis label, so the CSV level has to put text fields
  // in quotes. The value stays bare: 2 * 2 * 3 = 12 at J = 2.
  m.AddState("X,1", 0, 0)->SetParameter(TLinear::pB, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  TOpenProject open(m.Mix.get());
  std::string args = "2", name;
  const std::string label = Exporter::FindEV(args, name, false)->Basis[1]->BasisLabel();
  ASSERT_NE(label.find(','), std::string::npos) << label;
  {
    m.Mix->SetPrintLevel(TPrintLevel::plCSV);
    LogCapture log;
    Exporter::ExportHamiltonian("(2)");
    EXPECT_EQ(log.Text(), "\"H(" + name + "\",\"" + label + "\"\n\"" + label + "\",12\n");
  }
  for (TPrintLevel level : {TPrintLevel::plDefault, TPrintLevel::plText, TPrintLevel::plAll}) {
    m.Mix->SetPrintLevel(level);
    LogCapture log;
    Exporter::ExportHamiltonian("(2)");
    EXPECT_EQ(log.Text(), "H(" + name + "\t" + label + "\n" + label + "\t12\n");
  }
  {
    m.Mix->SetPrintLevel(TPrintLevel::plBinary);
    LogCapture log;
    Exporter::ExportHamiltonian("(2)");
    const auto rows = BinaryTable(log.Text());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"H(" + name, label}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{label, "#12"}));
  }
}

// 1Sigma+ with a parallel (rank-1, component 0) moment mu.
struct TDipoleRotor : TLinearModel {
  // Both ends of the moment lie in the same manifold and state, so upper and lower blocks of one
  // transition differ in J alone. The group has to exist before the moment, which is created as
  // its child.
  explicit TDipoleRotor(double mu) {
    Man->SetName("X");
    Man->SetFlag(TManifold::sInitial, true);
    TLinear* s = AddState("S", 0, 0);
    s->SetParameter(TLinear::pB, 2);
    SetJmax(10);
    Group = TMNodePair::New<TTransitionMoments>(Mol, Man, Man);
    Moment = TMNode::New<TSphericalTransitionMoment>(Group);
    Moment->SetBraKetName("S", "S");
    Moment->SetSetting(TSphericalTransitionMoment::sComponent, 0);
    Moment->SetParameter(TSingleTransitionMoment::pStrength, mu);
  }
  TTransitionMoments* Group;
  TSphericalTransitionMoment* Moment;
};

std::vector<std::vector<std::string>> Transition(const std::string& arg) {
  LogCapture log;
  Exporter::ExportTransitionMatrix(arg);
  return Table(log.Text(), '\t');
}

TEST(HamiltonianExportTest, TransitionMatrixFollowsTheRankOneRules) {
  const double mu = 0.75;
  TDipoleRotor m(mu);
  ASSERT_EQ(m.Fixup(), nullptr);
  TOpenProject open(m.Mix.get());
  // Between J and J - 1 of a Sigma state the line strength is J mu^2 (the
  // reduced element (2J'+1)(2J+1) (J' 1 J; 0 0 0)^2 mu^2); the basis matrix
  // holds its root over sqrt(2k + 1), k = 1.
  for (int J : {1, 2, 5}) {
    // The squares are compared because the sign of an element depends on the phases of the
    // functions. With mu = 0.75 they are 0.1875, 0.375 and 0.9375 for J = 1, 2 and 5.
    const std::string up = std::to_string(J), lo = std::to_string(J - 1);
    const auto rows = Transition("(X," + up + ",e,X," + lo + ",e)");
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 2u);
    std::string a = up + ",e", b = lo + ",e", nu, nl;
    auto upper = Exporter::FindEV(a, nu, false), lower = Exporter::FindEV(b, nl, false);
    EXPECT_EQ(rows[0][0], "T(" + nu + "," + nl + ")");
    EXPECT_EQ(nu, "Sp.Lin.X," + up + (J % 2 ? ",-)" : ",+)"));
    EXPECT_EQ(rows[0][1], lower->Basis[1]->BasisLabel());
    EXPECT_EQ(rows[1][0], upper->Basis[1]->BasisLabel());
    const double v = Number(rows[1][1]);
    EXPECT_NEAR(v * v, mu * mu * J / 3.0, 1e-12) << J;
  }
  // Delta J = 2 is not joined by a rank-1 operator.
  const auto zero = Transition("(X,2,e,X,0)");
  // A forbidden pair of blocks still gets its full table, with a zero in it, and not an error or
  // an empty listing.
  ASSERT_EQ(zero.size(), 2u);
  EXPECT_EQ(Number(zero[1][1]), 0);

  // A second moment in the group.
  auto* second = TMNode::New<TSphericalTransitionMoment>(m.Group);
  second->SetBraKetName("S", "S");
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(Message([] { Exporter::ExportTransitionMatrix("(X,1,X,0)"); }),
            "Multiple ranks not implemented");
}

TEST(HamiltonianExportTest, TransitionErrorsAndTitle) {
  TTwoManifolds m;
  ASSERT_EQ(m.Fixup(), nullptr);
  TOpenProject open(m.Mix.get());
  // A missing group and a group without moments give the same message, so the test asks once
  // before the group is made and once while it is empty.
  EXPECT_EQ(Message([] { Exporter::ExportTransitionMatrix("(A,1,B,0)"); }),
            "No Transition Moments");
  auto* group = TMNodePair::New<TTransitionMoments>(m.Mol, m.Man, m.B);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(Message([] { Exporter::ExportTransitionMatrix("(A,1,B,0)"); }),
            "No Transition Moments");
  auto* mu = TMNode::New<TSphericalTransitionMoment>(group);
  mu->SetBraKetName("PA", "PB");
  mu->SetParameter(TSingleTransitionMoment::pStrength, 1);
  ASSERT_EQ(m.Fixup(), nullptr);
  // Each block name ends with its own ")" before the closing one.
  const auto rows = Transition("(A,1,e,B,0,f)");
  // At least the title row is asked for and no more: a Sigma+ state has no "f" level at J = 0, so
  // the lower block has no functions to list.
  ASSERT_GE(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "T(Sp.Lin.A,1,-),Sp.Lin.B,0,-))");
}

// ---- through the program

TEST(HamiltonianExportTest, CommandLineRows) {
  TTempFolder dir;
  // The sample is copied into the temporary folder, and the program runs on the copy and writes
  // its logs beside it.
  dir.Write("p.ovt", TTempFolder::Read(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt"));
  {
    const TRun r = RunCli(dir, {"--H(2)", "p.ovt", "-o", "h.log", "--np", "0"}, true);
    EXPECT_EQ(r.Code, 0) << r.Out;
    const auto rows = Table(TTempFolder::Read(dir.File("h.log")), '\t');
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "H(CO.12C16O.X,2,+)");
    const double B = 1.922528, D = 6.121e-6;
    // At J = 2 this is 1.922528 * 6 - 6.121e-6 * 36 = 11.534947644, the same closed form as for
    // the model built in memory.
    EXPECT_NEAR(Number(rows[1][1]), B * 6 - D * 36, 1e-12);
  }
  {
    const TRun r = RunCli(dir, {"--T(X,1,e,X,0)", "p.ovt", "-o", "t.log", "--np", "0"}, true);
    EXPECT_EQ(r.Code, 0) << r.Out;
    const auto rows = Table(TTempFolder::Read(dir.File("t.log")), '\t');
    ASSERT_EQ(rows.size(), 2u);
    const double v = Number(rows[1][1]);
    // The square of the moment over 3, which is the rule mu^2 J / 3 of the direct test at J = 1.
    EXPECT_NEAR(v * v, 0.1098 * 0.1098 / 3, 1e-12);
  }
  {
    // The stray "x" after the project makes the parameter count wrong. The run ends with code 1
    // and the log names the first parameter that was not used.
    const TRun r = RunCli(dir, {"--H(2)", "p.ovt", "x", "-o", "x.log", "--np", "0"}, true);
    EXPECT_EQ(r.Code, 1);
    const std::string log = TTempFolder::Read(dir.File("x.log"));
    EXPECT_NE(log.find("1 unused or unrecognized parameter(s), starting from x "),
              std::string::npos)
        << log;
    // No table line: the count check runs before the export.
    EXPECT_EQ(log.find("H(CO"), std::string::npos) << log;
  }
}

} // namespace
