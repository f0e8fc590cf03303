// The line window's list of assigned lines: row text in both layouts, cell
// editing, sorting, line-type counts, renames and peak assignments; the
// text forms it leaves in as observation files; the stored line window of
// a project file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/TransitionMoments.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/LineNoForm.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "tests/orvante/RotorModel.h"
#include "tests/orvante/TestShell.h"
#include "utils/Streams.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Cuts s at sep and keeps empty pieces. Text that ends with the separator yields a last empty
// piece, so three rows with their newlines come back as four strings; an empty s yields one empty
// string. The row counts expected below rely on this.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t p = 0;
  while (true) {
    const size_t q = s.find(sep, p);
    out.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  return out;
}

// The open project is a linear molecule "Lin" with manifolds "Ground" (state
// X) and "Upper" (state A).
struct AssignedLines : ::testing::Test {
  // Declared ahead of the model and the lines, so it is constructed before them and destroyed
  // after them.
  TTestShell shell;
  AssignedLines() {
    X = model.AddState("X", 0, 0);
    Up = model.AddManifold("Upper");
    A = model.AddState(Up, "A", 0, 0);
    // The code under test asks the shell for the open project; this hook answers with the
    // fixture's own mixture.
    shell.OnGlobalMixture = [this] { return model.Mix.get(); };
  }

  // Builds a measured line from the Upper manifold to Ground. J2u and J2l are doubled J values, so
  // the defaults 2 and 0 mean J = 1 and J = 0. The width 0.25 is exactly representable as a float,
  // which keeps its text form predictable.
  static TLineW Line(const std::string& branch, double position, double sd = 0.001,
                     double intensity = 1, int32_t J2u = 2, int32_t J2l = 0) {
    TLineW l;
    l.Clear();
    l.Molecule = "Lin";
    l.Upper.Manifold = "Upper";
    l.Upper.J = J2u;
    l.Upper.Symmetry = 0;
    l.Lower.Manifold = "Ground";
    l.Lower.J = J2l;
    l.Lower.Symmetry = 0;
    l.Line.Position = position;
    l.Line.Strength = intensity;
    l.Line.Width = 0.25f;
    l.Line.UpperIndex = 1;
    l.Line.LowerIndex = 1;
    l.StdDev = sd;
    // The name joins the branch and the label with " : ". The window shows the two in separate
    // columns, and further " : " parts stay with the label.
    l.Line.Name = branch + " : A 1 - X 0";
    return l;
  }
  std::string CopyText(TLineListType type) {
    TMemoryStream s;
    // The last index is inclusive, hence Count() - 1.
    lines.CopyToStream(s, 0, lines.Count() - 1, type);
    return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  }

  TLinearModel model;
  TLinear* X;
  TManifold* Up;
  TLinear* A;
  TLines lines;
};

// Every cell of every line, as the window shows them.
std::vector<std::string> Cells(const TLines& l) {
  // Columns are numbered from 1, and the label column is the last one, so the loop also covers the
  // extra column that the intensity layout adds.
  std::vector<std::string> out;
  for (int32_t i = 0; i < l.Count(); ++i)
    for (int32_t c = 1; c <= l.LabelCol(); ++c)
      out.push_back(l.FullStringRep(i, c));
  return out;
}

TEST_F(AssignedLines, RowTextReadsBackInBothLayouts) {
  for (bool intensity : {false, true}) {
    TLines a;
    a.IntensityColumns = intensity;
    // The position has enough digits to show any rounding on the way through the text; it is
    // compared exactly below.
    a.AddLine(Line("R(0)", 3.00000123456789, 0.001, 0.5, 2, 0));
    TLineW b = Line("P(1)", -2.5e-7, -0.5, NaN, 0, 2);
    b.IStdDev = 0.03;
    b.Line.Width = NaN;
    b.Line.UpperIndex = 3;
    // -32768 marks a level number as absent, and its cell is shown blank. Together with NoJ and
    // the NaN values it makes this row test how missing values are written and read.
    b.Line.LowerIndex = -32768;
    b.Upper.J = LineList::NoJ;
    b.Lower.Symmetry = -1;
    b.Line.Name = "P(1) : A 1 - X 0 : spectrum.dat";
    a.AddLine(b);
    a.AddLine(Line("Q(2)", 1234.5, Inf, 2));
    const std::string text = a.ToString();
    TLines back;
    back.IntensityColumns = intensity;
    back.AddFromString(text, TQuantumNumberFormat::qftJ);
    ASSERT_EQ(back.Count(), 3);
    // Comparing the shown cells covers the missing values too, since two NaN values would never
    // compare equal as numbers.
    EXPECT_EQ(Cells(back), Cells(a)) << text;
    EXPECT_EQ(back[0].Line.Position, a[0].Line.Position);
    EXPECT_EQ(back[1].StdDev, -0.5);
    EXPECT_EQ(back[2].StdDev, Inf);
    const std::vector<std::string> rows = Split(text, '\n');
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], "");
    const std::vector<std::string> fields = Split(rows[1], '\t');
    // The first 15 fields mean the same in both layouts: the intensity
    // standard deviation goes last.
    ASSERT_EQ(fields.size(), intensity ? 16u : 15u);
    EXPECT_EQ(fields[13], "P(1)");
    // The name is cut at its first " : " only, so the source file name stays in the label field.
    EXPECT_EQ(fields[14], "A 1 - X 0 : spectrum.dat");
    if (intensity) {
      EXPECT_EQ(fields[15], "0.03");
    }
  }
}

TEST_F(AssignedLines, JFieldsAreReadInTheRowFormat) {
  // The fields from the lower manifold onwards, the same for the three rows; just the text of the
  // upper J differs.
  const std::string tail = "\tGround\t1\t0\t1\t10\t0.1\t1\t0\tR\tx\n";
  lines.AddFromString("Lin\tUpper\t7/2\t0\t1" + tail, TQuantumNumberFormat::qftJ);
  lines.AddFromString("Lin\tUpper\t3.5\t0\t1" + tail, TQuantumNumberFormat::qftJ);
  lines.AddFromString("Lin\tUpper\tseven\t0\t1" + tail, TQuantumNumberFormat::qftJ);
  ASSERT_EQ(lines.Count(), 3);
  // J is stored doubled so that half-integers stay whole numbers: both 7/2 and 3.5 become 7.
  EXPECT_EQ(lines[0].Upper.J, 7);
  EXPECT_EQ(lines[1].Upper.J, 7);
  // A J that cannot be read does not reject the row. The line is added with NoJ, and its cell is
  // blank.
  EXPECT_EQ(lines[2].Upper.J, LineList::NoJ);
  EXPECT_EQ(lines.FullStringRep(2, TLines::colUpperJ), "");
  EXPECT_EQ(lines[0].Lower.J, 2); // "1" in J is twice 1
}

TEST_F(AssignedLines, AShortRowKeepsThePreviousRowsValues) {
  lines.AddFromString("Lin\tUpper\t1\t0\t1\tGround\t0\t0\t1\t100.5\t0.01\t2\t0.5\tR\tA 1 - X 0\n"
                      "Mol2\tUpper\t2\n",
                      TQuantumNumberFormat::qftJ);
  // The second row ends after its third field. Its molecule, manifold and J are its own; the rest
  // is carried over from the row above it.
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines[1].Molecule, "Mol2");
  EXPECT_EQ(lines[1].Upper.J, 4);
  EXPECT_EQ(lines[1].Lower.Manifold, "Ground");
  EXPECT_EQ(lines[1].Line.Position, 100.5);
  EXPECT_EQ(lines[1].StdDev, 0.01);
  EXPECT_EQ(lines.FullStringRep(1, lines.LabelCol()), "A 1 - X 0");
}

TEST_F(AssignedLines, TheStdDevCellCodesTheLineType) {
  lines.AddLine(Line("R(0)", 10));
  // shown is the text that the cell gives back after the entry; nullptr means that it is not
  // checked.
  struct Case {
    const char* typed;
    TLineType type;
    const char* shown;
  } cases[] = {{"F", TLineType::ltAutoFit, nullptr},    {"f", TLineType::ltAutoFit, nullptr},
               {"c", TLineType::ltCheck, nullptr},      {"C", TLineType::ltCheck, nullptr},
               {"x", TLineType::ltExcluded, ""},        {"-0.5", TLineType::ltExcluded, "-0.5"},
               {"0.02", TLineType::ltIncluded, "0.02"}, {"0", TLineType::ltExcluded, "0"}};
  for (const Case& c : cases) {
    // The same line takes one entry after another, so an entry must fully replace the type set by
    // the one before. "x" leaves a blank cell, while a negative or zero deviation excludes the
    // line but remains visible as a number.
    lines.SetLineByIndex(lines[0], c.typed, TLines::colStdDev);
    EXPECT_EQ(lines[0].LineType(), c.type) << c.typed;
    if (c.shown) {
      EXPECT_EQ(lines.FullStringRep(0, TLines::colStdDev), c.shown) << c.typed;
    }
  }
  lines.SetLineByIndex(lines[0], "F", TLines::colStdDev);
  EXPECT_EQ(lines[0].StdDev, LineList::AutoFitWeight);
  lines.SetLineByIndex(lines[0], "c", TLines::colStdDev);
  EXPECT_EQ(lines[0].StdDev, LineList::CheckWeight);
  // Text that is no number never raises.
  lines.SetLineByIndex(lines[0], "abc", TLines::colUpperNumber);
  // The unreadable text becomes the mark for no number rather than 0, which would look like a real
  // entry.
  EXPECT_EQ(lines[0].Line.UpperIndex, -32768);
  EXPECT_EQ(lines.FullStringRep(0, TLines::colUpperNumber), "");
  lines.SetLineByIndex(lines[0], "abc", TLines::colUpperSym);
  EXPECT_EQ(lines.FullStringRep(0, TLines::colUpperSym), "");
  // Column 17 lies beyond the last column, and asking for it raises an exception instead of
  // returning an empty cell.
  EXPECT_EQ(Message([&] { lines.FullStringRep(0, 17); }), "Not Yet Implemented");
}

TEST_F(AssignedLines, CountsFollowEveryChange) {
  // Plus infinity as the deviation marks a line for automatic fitting and minus infinity marks it
  // as a check line. Neither of them counts as an observation.
  lines.AddLine(Line("R(0)", 10, Inf));
  EXPECT_FALSE(lines.HasObservations());
  EXPECT_TRUE(lines.AutoFitFlagsPresent());
  // The edit changes the line's type, so one count has to fall as the other rises: the
  // automatic-fit flag goes and an observation appears.
  lines.SetLineByIndex(lines[0], "0.1", TLines::colStdDev);
  EXPECT_TRUE(lines.HasObservations());
  EXPECT_FALSE(lines.AutoFitFlagsPresent());
  lines.AddLine(Line("R(1)", 11, -Inf));
  EXPECT_TRUE(lines.AutoFitFlagsPresent());
  EXPECT_EQ(lines.TypeCount(TLineType::ltCheck), 1);
  TLineW w = Line("R", 1);
  for (TLineType t :
       {TLineType::ltIncluded, TLineType::ltExcluded, TLineType::ltAutoFit, TLineType::ltCheck}) {
    // The type has no separate value to check: it is set through SetLineType and read back through
    // LineType, which must agree for the four types listed.
    w.SetLineType(t);
    EXPECT_EQ(w.LineType(), t);
  }
}

std::vector<std::string> Branches(const TLines& l) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < l.Count(); ++i)
    out.push_back(l[i].Line.Branch());
  return out;
}

TEST_F(AssignedLines, SortingOrders) {
  for (const char* b : {"R(10)", "R(9)", "P(2)", "", "R(9)"}) {
    TLineW l = Line(b, 1);
    // A name without " : " has no branch, and Branch() then returns an empty string.
    if (!*b) l.Line.Name = "unassigned";
    lines.AddLine(l);
  }
  lines.SortLines(LineList::ByBranch, 0, lines.Count() - 1);
  // Lines without a branch come first. The number in the brackets is compared by value, so R(9)
  // precedes R(10), where a plain text comparison would put R(10) first.
  EXPECT_EQ(Branches(lines), (std::vector<std::string>{"", "P(2)", "R(9)", "R(9)", "R(10)"}));

  TLines p;
  for (double x : {3.0, NaN, 1.0, 2.0})
    p.AddLine(Line("R(0)", x, 0.1, x));
  p.SortLines(LineList::ByFrequency, 0, 3);
  // A missing position sorts to the front. The intensity order below runs from strongest to
  // weakest and puts a missing intensity at the end.
  EXPECT_TRUE(std::isnan(p[0].Line.Position));
  EXPECT_EQ(p[1].Line.Position, 1.0);
  EXPECT_EQ(p[3].Line.Position, 3.0);
  p.SortLines(LineList::ByIntensity, 0, 3);
  EXPECT_EQ(p[0].Line.Strength, 3.0);
  EXPECT_EQ(p[2].Line.Strength, 1.0);
  EXPECT_TRUE(std::isnan(p[3].Line.Strength));

  // Upper level: manifold names ignore case, then J, then the number.
  TLines u;
  // The fifth argument is the doubled upper J: a has 4, while b and c have 2. With c's number set
  // to 0, the order is c, b, a. Were the case of the manifold name to count, "upper" in a would
  // decide the order instead of J.
  TLineW a = Line("R", 1, 0.1, 1, 4), b = Line("R", 2, 0.1, 1, 2), c = Line("R", 3, 0.1, 1, 2);
  c.Line.UpperIndex = 0;
  a.Upper.Manifold = "upper";
  for (const TLineW& l : {a, b, c})
    u.AddLine(l);
  u.SortLines(LineList::ByUpperState, 0, 2);
  EXPECT_EQ(u[0].Line.Position, 3);
  EXPECT_EQ(u[1].Line.Position, 2);
  EXPECT_EQ(u[2].Line.Position, 1);
}

// Compares pairs of branches in both directions. A run of digits counts as a number, so R01 and R1
// are equal; a digit goes before a letter, and a branch that is the beginning of another goes
// before it.
TEST_F(AssignedLines, ByBranchComparesNumbersByValue) {
  struct Case {
    const char* a;
    const char* b;
    int sign; // of the result: positive puts a first
  } cases[] = {{"R(9)", "R(10)", 1}, {"R(10)", "R(9)", -1}, {"P(2)", "R(1)", 1}, {"R", "R(1)", 1},
               {"R(1)", "R", -1},    {"R(1)", "R(1)", 0},   {"", "R", 1},        {"R", "", -1},
               {"R9", "Ra", 1},      {"Ra", "R9", -1},      {"R0", "R", -1},     {"R", "R0", 1},
               {"R01", "R1", 0}};
  for (const Case& c : cases) {
    TLineW a = Line(c.a, 1), b = Line(c.b, 1);
    if (!*c.a) a.Line.Name = "x";
    if (!*c.b) b.Line.Name = "x";
    const int r = LineList::ByBranch(a, b);
    // Only the sign of the result has a meaning, so it is reduced to -1, 0 or 1. A positive value
    // puts a first, the reverse of what strcmp callers expect.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

// Sorting needs an order: a against b is the reverse of b against a, and
// "goes no later than" carries over from a to b to c.
TEST_F(AssignedLines, ByBranchIsAnOrder) {
  // The list mixes equal pairs such as R1 and R01 with branches where a digit meets a letter, a
  // bracket or the end of the text. Those are the places where a comparison that treats numbers
  // specially can contradict itself.
  std::vector<TLineW> l;
  for (const char* b : {"", "R", "R0", "R00", "R1", "R01", "R9", "R10", "Ra", "R(1)", "R(10)",
                        "P(2)", "Q", "R0x", "Rx", "9", "a"}) {
    l.push_back(Line(b, 1));
    if (!*b) l.back().Line.Name = "x";
  }
  auto sign = [&](size_t a, size_t b) {
    const int r = LineList::ByBranch(l[a], l[b]);
    return (r > 0) - (r < 0);
  };
  for (size_t a = 0; a < l.size(); ++a)
    for (size_t b = 0; b < l.size(); ++b) {
      // With a equal to b this also demands 0 for a line compared with itself.
      ASSERT_EQ(sign(a, b), -sign(b, a)) << l[a].Line.Branch() << " vs " << l[b].Line.Branch();
      // 17 branches give 4913 triples, few enough to try them all.
      for (size_t c = 0; c < l.size(); ++c)
        if (sign(a, b) >= 0 && sign(b, c) >= 0) {
          ASSERT_GE(sign(a, c), 0)
              << l[a].Line.Branch() << ", " << l[b].Line.Branch() << ", " << l[c].Line.Branch();
        }
    }
}

TEST_F(AssignedLines, RenamesReachLabelsAndNames) {
  TLineW l = Line("R(0)", 1);
  l.Line.Name = "R(0) : Upper X 3 - Ground Z 2";
  lines.AddLine(l);
  // A state's old and new texts carry its manifold's name.
  X->SetName("Y");
  TLinear* state = X;
  struct TFakeOwner {};
  // X now belongs to the text "Ground X", so an "Upper X" in the label is another state's and does
  // not match. The last argument false only asks whether a line would be affected.
  EXPECT_FALSE(lines.ConsiderRename(state, "X", false)); // its manifold is "Ground"
  l.Line.Name = "R(0) : Ground X 3 - Upper Z 2";
  lines[0] = l;
  // The label matches now, but the call merely reports it; the next one, with true, changes the
  // text.
  EXPECT_TRUE(lines.ConsiderRename(state, "X", false));
  EXPECT_EQ(lines.FullStringRep(0, lines.LabelCol()), "Ground X 3 - Upper Z 2");
  EXPECT_TRUE(lines.ConsiderRename(state, "X", true));
  // The new text comes from the object, which was renamed beforehand, while the old name is passed
  // in as a string. A rename must therefore set the object's name first.
  EXPECT_EQ(lines.FullStringRep(0, lines.LabelCol()), "Ground Y 3 - Upper Z 2");
  EXPECT_EQ(lines.FullStringRep(0, lines.BranchCol()), "R(0)");
  // The lower level after "- ".
  lines[0].Line.Name = "R(0) : Upper Z 3 - Ground Y 2 : Ground Y";
  A->SetName("Z");
  X->SetName("W");
  EXPECT_TRUE(lines.ConsiderRename(state, "Y", true));
  // The search covers the two levels of the label. The same words after the next colon are source
  // text and stay as they were.
  EXPECT_EQ(lines.FullStringRep(0, lines.LabelCol()), "Upper Z 3 - Ground W 2 : Ground Y");
  // Manifolds and molecules by their columns.
  Up->SetName("Top");
  EXPECT_TRUE(lines.ConsiderRename(Up, "Upper", true));
  EXPECT_EQ(lines[0].Upper.Manifold, "Top");
  model.Mol->SetName("Lin2");
  EXPECT_TRUE(lines.ConsiderRename(model.Mol, "Lin", true));
  EXPECT_EQ(lines[0].Molecule, "Lin2");
  // The lines already say Lin2, so the old name is no longer found.
  EXPECT_FALSE(lines.ConsiderRename(model.Mol, "Lin", false));
}

TEST_F(AssignedLines, APeakRebuildsTheLabelWithItsSource) {
  // The NaN deviation makes this an unmeasured line that is waiting for a peak.
  TLineW l = Line("R(0)", 1, NaN);
  l.Line.Name = "R(0) : A 1 - X 0 : old.dat";
  lines.AddLine(l);
  TFoundPeak peak;
  peak.Position = 12.25;
  peak.Second = 0.002;
  peak.Intensity = 3;
  peak.Fifth = 0.1;
  peak.Source = "scan.dat";
  // Value type 0 takes the position, with Second as its standard deviation, and replaces the old
  // source name instead of adding another one behind it. Value type 1, used further down, takes
  // the intensity, with Fifth as its deviation.
  lines.UpdateAssignment(0, peak, TValuesPresent{TValueTypes(0)});
  EXPECT_EQ(lines[0].Line.Position, 12.25);
  EXPECT_EQ(lines[0].StdDev, 0.002);
  EXPECT_EQ(lines[0].Line.Name, "R(0) : A 1 - X 0 : scan.dat");
  EXPECT_EQ(lines[0].Line.Strength, 1); // intensities were not given
  lines.UpdateAssignment(0, peak, TValuesPresent{TValueTypes(1)});
  EXPECT_EQ(lines[0].Line.Strength, 3);
  EXPECT_EQ(lines[0].IStdDev, 0.1);
  // Neither the line nor the peak is measured: nothing changes.
  lines[0].StdDev = NaN;
  // A deviation of 0 counts as not measured, just as NaN does in the line.
  peak.Second = 0;
  peak.Position = 99;
  lines.UpdateAssignment(0, peak, TValuesPresent{TValueTypes(0)});
  EXPECT_EQ(lines[0].Line.Position, 12.25);
}

// ---------------------------------------------------------------------------
// Text forms

TEST_F(AssignedLines, TheBranchFormWritesTheBranchThenTheValues) {
  lines.AddLine(Line("P(1)", 100.25, 0.001, 2));
  lines.AddLine(Line("R(0)", 103.5, 0.001, 3));
  TLineW none = Line("", 104, 0.001, 1);
  none.Line.Name = "unassigned";
  lines.AddLine(none);
  const std::vector<std::string> rows = Split(CopyText(TLineListType::llBranch), '\n');
  // Three lines and the empty piece after the last newline. A line without a branch still takes up
  // a row, written as an empty one, so the rows keep step with the list.
  ASSERT_EQ(rows.size(), 4u);
  // value fields: a blank, the number, blanks up to the width
  const std::string tail = " 100.25               0.001           2                    : A 1 - X 0";
  EXPECT_EQ(rows[0], "           P(1) " + tail);
  // The branch is right-aligned in 15 characters and a blank follows: 11 blanks, "R(0)" and the
  // blank make 16.
  EXPECT_EQ(rows[1].substr(0, 16), "           R(0) ");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "");
}

TEST_F(AssignedLines, TheBranchExpressionFormGroupsByExpression) {
  lines.AddLine(Line("R(0)", 1));
  lines.AddLine(Line("R(1)", 2));
  lines.AddLine(Line("P(1)", 3));
  const std::vector<std::string> rows = Split(CopyText(TLineListType::llBranchExpr), '\n');
  // Two headings, three lines and the empty piece at the end make 6.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "BranchExpr R(J)");
  // A heading is written when the expression changes, and the rows under it hold just J and the
  // values: R(0) at position 1 becomes J 0, then 1.
  EXPECT_EQ(rows[1].substr(0, 6), "  0 1 ");
  EXPECT_EQ(rows[2].substr(0, 6), "  1 2 ");
  EXPECT_EQ(rows[3], "BranchExpr P(J)");
  EXPECT_EQ(rows[4].substr(0, 6), "  1 3 ");
}

TEST_F(AssignedLines, TheStandardFormMarksMissingValues) {
  TLineW l = Line("R(0)", NaN, 0.01, 5);
  l.Upper.J = LineList::NoJ;
  l.Line.Name = "R(0) : A 1 - X 0 : scan";
  lines.AddLine(l);
  // A dash takes the place of the missing J and of the NaN position, which keeps the columns
  // aligned and the number of fields constant.
  const std::string row = Split(CopyText(TLineListType::llStandard), '\n')[0];
  EXPECT_EQ(row, "Lin Upper   -  0  1 Ground   0  0  1  -                    0.01            5"
                 "                   .25000 : R(0) : A 1 - X 0 : scan");
  // The tail keeps only what follows the label's first colon.
  const std::string branch = Split(CopyText(TLineListType::llBranch), '\n')[0];
  EXPECT_EQ(branch,
            "           R(0)  -                    0.01            5                    : scan");
}

TEST_F(AssignedLines, BranchFormsCarryRankAndValuesDirectives) {
  lines.AddLine(Line("R(0)", 1));
  auto* group = TMNodePair::New<TTransitionMoments>(model.Mol, Up, model.Man);
  auto* moment = TMNode::New<TSphericalTransitionMoment>(group);
  moment->SetBraKetName("A", "X");
  // The rank is stored doubled like J, so 4 stands for rank 2 and the 2 set further down stands
  // for rank 1.
  moment->Rank = 4; // even: rank 2
  EXPECT_EQ(LineList::DetermineBranchRank(model.Mix.get()), 0);
  EXPECT_EQ(Split(CopyText(TLineListType::llBranch), '\n')[0], "BranchRank 2");
  EXPECT_EQ(Split(CopyText(TLineListType::llBranchExpr), '\n')[0], "BranchRank 2");
  EXPECT_EQ(CopyText(TLineListType::llStandard).find("BranchRank"), std::string::npos);
  lines.IntensityColumns = true;
  // The directive about values follows the one about rank, hence index 1. The standard form
  // carries neither of them.
  EXPECT_EQ(Split(CopyText(TLineListType::llBranch), '\n')[1], "ValuesPresent Position Intensity");
  EXPECT_EQ(CopyText(TLineListType::llStandard).find("ValuesPresent"), std::string::npos);
  moment->Rank = 2;
  EXPECT_EQ(LineList::DetermineBranchRank(model.Mix.get()), 2);
  // Rank 1 is what a branch means without a directive, so none is written for it.
  EXPECT_EQ(CopyText(TLineListType::llBranch).find("BranchRank"), std::string::npos);
  auto* second = TMNode::New<TSphericalTransitionMoment>(group);
  second->SetBraKetName("A", "X");
  second->Rank = 4;
  // With moments of both ranks present, the answer is negative: no single rank fits the whole
  // mixture.
  EXPECT_EQ(LineList::DetermineBranchRank(model.Mix.get()), -2);
}

// ---------------------------------------------------------------------------
// The stored line window

std::unique_ptr<TXMLDocument> Parse(const std::string& text) {
  TMemoryStream s;
  s.Write(text.data(), int32_t(text.size()));
  // Writing leaves the position at the end of the stream, so it has to go back to the start before
  // the reader can find the text.
  s.SetPosition(0);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, s);
  return doc;
}

TEST_F(AssignedLines, AStoredLineWindowLoadsWithItsSettingsAndLines) {
  // One stored row in the plain layout of 15 fields, used again for the files below so that their
  // results differ through the settings alone.
  const std::string rows =
      "Lin\tUpper\t1\t0\t1\tGround\t0\t0\t1\t100.5\t0.01\t2\t0.5\tR(0)\tA 1 - X 0";
  auto doc =
      Parse("<?xml version=\"1.0\"?>\n<Mixture Version=\"10.1.147\">"
            "<FormSettings Name=\"Other\" Lines=\"x\"/>"
            "<FormSettings Name=\"LineWindow\" QuantumNumberFormat=\"2j\" FitStyle=\"fsUnWtI\""
            " AcceptEdit=\"0.3\" nLinesToShow=\"7\" IntensityFit=\"true\" Lines=\"&#10;" +
            rows + "&#10;\"/></Mixture>");
  // The caller owns the form that is returned, so a unique_ptr takes it over, and each reset frees
  // the previous one.
  std::unique_ptr<TLineNoForm> f(LineNoForm::LoadLineNoForm(doc.get()));
  EXPECT_EQ(f->GetName(), "LineWindow");
  // Version 10.1.147 still knew the old intensity switch.
  EXPECT_EQ(f->GetFitStyle(), TFitStyle::fsI);
  EXPECT_EQ(f->GetSetting(TLineNoForm::snLinesToShow), 7);
  // What the file leaves out is the window's design: a step of one J.
  EXPECT_EQ(f->GetSetting(TLineNoForm::sIncrement), 2);
  // The checks from here down to the intensity limit, apart from the accept value, concern
  // settings that the file does not mention.
  EXPECT_TRUE(f->GetFlag(TLineNoForm::sDiscardDuplicates));
  EXPECT_EQ(f->GetSetting(TLineNoForm::sFirstLine), -1);
  EXPECT_TRUE(f->GetFlag(TLineNoForm::sAuto));
  EXPECT_DOUBLE_EQ(f->Accept(), 0.3);
  EXPECT_EQ(f->SettingToStr(TLineNoForm::sMinAssignedIntensityIndex), "0.25");
  EXPECT_DOUBLE_EQ(f->GetParameter(TLineNoForm::pMinIntensity), 0.05);
  ASSERT_EQ(f->Lines.Count(), 1);
  EXPECT_TRUE(f->Lines.IntensityColumns); // an unweighted intensity fit
  EXPECT_EQ(f->Lines[0].Upper.J, 1);      // "2J": the text is the doubled value
  EXPECT_EQ(f->Lines[0].Line.Position, 100.5);

  // A later file ignores the old switch; an unknown format reads as J.
  auto later = Parse("<Mixture Version=\"10.1.148\"><FormSettings Name=\"LineWindow\""
                     " QuantumNumberFormat=\"K\" IntensityFit=\"true\" Lines=\"&#10;" +
                     rows + "\"/></Mixture>");
  f.reset(LineNoForm::LoadLineNoForm(later.get()));
  // 10.1.147 and 10.1.148 lie on either side of the change: the same IntensityFit attribute turned
  // the style above into fsI but has no effect here, which leaves the default style.
  EXPECT_EQ(f->GetFitStyle(), TFitStyle::fsPosition);
  EXPECT_FALSE(f->Lines.IntensityColumns);
  // The format falls back to J, so the "1" in the row is doubled to 2, whereas under "2j" it was
  // stored as 1.
  EXPECT_EQ(f->Lines[0].Upper.J, 2);

  // The desktop program keeps its windows' elements in one unnamed element.
  auto nested = Parse("<Mixture Version=\"11.0.0\"><FormSettings><FormSettings Name=\"Main\"/>"
                      "<FormSettings Name=\"LineWindow\" AcceptEdit=\"0.4\" Lines=\"&#10;" +
                      rows + "\"/></FormSettings></Mixture>");
  // The search has to go into the unnamed element and pass over "Main" before it reaches the line
  // window.
  f.reset(LineNoForm::LoadLineNoForm(nested.get()));
  ASSERT_EQ(f->Lines.Count(), 1);
  EXPECT_DOUBLE_EQ(f->Accept(), 0.4);

  auto none = Parse("<Mixture><Species Name=\"S\"/></Mixture>");
  f.reset(LineNoForm::LoadLineNoForm(none.get()));
  // A mixture that has no stored window still yields a form, with an empty list and the default
  // settings, rather than a null pointer.
  EXPECT_EQ(f->Lines.Count(), 0);
  EXPECT_EQ(f->GetSetting(TLineNoForm::snLinesToShow), 10);

  auto wrong = Parse("<Overlays/>");
  // The exception leaves the call before delete is reached. The delete frees the form in case the
  // load succeeds and the test fails.
  EXPECT_EQ(Message([&] { delete LineNoForm::LoadLineNoForm(wrong.get()); }),
            "File does not contain a ORVANTE mixture object");
}

TEST_F(AssignedLines, TheMixtureFindsItsStoredLineWindowThroughTheHook) {
  LineNoForm::Init(); // other tests put stand-ins in the hook
  TMixture* m = model.Mix.get();
  // A different window's element is put in first, so the lookup must go by the Name attribute and
  // not take the first element it meets.
  TDOMElement* other = m->FormSettings->CreateElement("FormSettings");
  other->SetAttribute("Name", "LogWindow");
  m->FormSettings->AppendChild(other);
  // With no line window stored yet, the assignment goes nowhere: it neither raises an exception
  // nor lands on the other window.
  m->SetSubPropValue("LineWindow.Width", "5");
  EXPECT_EQ(other->GetAttribute("Width"), "");
  TDOMElement* window = m->FormSettings->CreateElement("FormSettings");
  window->SetAttribute("Name", "LineWindow");
  m->FormSettings->AppendChild(window);
  m->SetSubPropValue("LineWindow.Width", "5");
  EXPECT_EQ(window->GetAttribute("Width"), "5");
  EXPECT_EQ(LineNoForm::FindLineWindowNode(nullptr), nullptr);
}

TEST_F(AssignedLines, FitStylesReadUnderBothNamesAndWriteAsTheWindowsList) {
  std::unique_ptr<TLineNoForm> f(TMNode::New<TLineNoForm>(nullptr));
  // Settings are accepted under the enumerator's name as well as under the text of the window's
  // list, which is used a few lines further down.
  f->SetSettingFromStr(TLineNoForm::sFitStyle, "fsCDLower");
  EXPECT_EQ(f->GetFitStyle(), TFitStyle::fsCDLower);
  // Written as the window's list keeps it, so that the window reads it.
  EXPECT_EQ(f->SettingToStr(TLineNoForm::sFitStyle), "Lower State CD Fit");
  f->SetSettingFromStr(TLineNoForm::sFitStyle, "Fractional Intensity Fit");
  EXPECT_EQ(f->GetFitStyle(), TFitStyle::fsScaledI);
  int32_t first = -1;
  // The list is an array of C strings closed by nullptr, here after five names.
  MNodeColour::TValueNameList names = f->GetSettingsNames(TLineNoForm::sFitStyle, first);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "Fit Position");
  EXPECT_STREQ(names[4], "Unweighted Intensity Fit");
  EXPECT_EQ(names[5], nullptr);
  f->SetSettingFromStr(TLineNoForm::sAcceptEdit, "wide");
  // Text that is no number is stored without complaint; the exception comes when Accept turns it
  // into a value.
  EXPECT_ANY_THROW(f->Accept());
  EXPECT_TRUE(LineList::IsIntensityFit(TFitStyle::fsScaledI));
  EXPECT_FALSE(LineList::IsIntensityFit(TFitStyle::fsCDUpper));
}

// ---------------------------------------------------------------------------
// Lines as observations

// The R lines of the test rotor in one manifold, as the window holds
// them: levels given by J, parity block and index 1.
struct LinesAsObservations : ::testing::Test {
  TTestShell shell;
  LinesAsObservations() {
    model.State->SetParameter(TRotorState::pB, B);
    // High enough for R(19), the highest line used here, whose upper level has J = 20.
    model.Mol->SetSetting(TMolecule::sJmax, 60);
    // Runs after the parameters are set and before any level is calculated; a null result means
    // that nothing was objected to.
    EXPECT_EQ(model.Fixup(), nullptr);
    shell.OnGlobalMixture = [this] { return model.Mix.get(); };
    // The observation list is global to the process. It is emptied before and after each test, so
    // that no test sees what another one left behind.
    Obs::ClearObservations();
  }
  ~LinesAsObservations() override { Obs::ClearObservations(); }
  // Makes the line R(J). Levels hold the doubled J, and the symmetry is the remainder of J by 2:
  // R(3) runs from J = 3, stored as 6 with symmetry 1, to J = 4, stored as 8 with symmetry 0.
  static TLineW R(int32_t J, double sd = 0.001) {
    TLineW l;
    l.Clear();
    l.Molecule = "Rotor";
    l.Upper = {"Ground", 2 * (J + 1), int8_t((J + 1) % 2), 1, int8_t((J + 1) % 2)};
    l.Lower = {"Ground", 2 * J, int8_t(J % 2), 1, int8_t(J % 2)};
    // The rotor's own position 2B(J+1) plus an offset of 0, 0.001 or 0.002, so that the lines do
    // not match the calculation exactly. R(4) lies at 15 + 0.001 = 15.001.
    l.Line.Position = 2 * B * (J + 1) + 0.001 * (J % 3);
    l.Line.Strength = 1;
    l.Line.Width = 0;
    l.Line.UpperIndex = 1;
    l.Line.LowerIndex = 1;
    l.StdDev = sd;
    l.Line.Name = "R(" + IntToStr(J) + ") : X " + IntToStr(J + 1) + " - X " + IntToStr(J);
    return l;
  }
  // Loads the lines into the global list without going through text and returns a copy of that
  // list. A load starts from an empty list, so repeated calls do not pile up observations.
  std::vector<TObservation> Direct(TLineListType type, TFitStyle style = TFitStyle::fsPosition) {
    lines.LoadObservations(0, lines.Count() - 1, TTakeWeight::tkAll, type, style);
    return Obs::ObservationList();
  }
  // Takes the longer way: the lines are written as text and read again by the observation reader.
  // If text is given, it receives what was written.
  std::vector<TObservation> ReadBack(TLineListType type, std::string* text = nullptr) {
    TMemoryStream s;
    lines.CopyToStream(s, 0, lines.Count() - 1, type);
    if (text) *text = std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
    s.SetPosition(0);
    // The reader adds to the list, so the observations of an earlier load have to go first.
    Obs::ClearObservations();
    TOrvanteReader r(model.Mix.get());
    EXPECT_EQ(r.ReadStream(&s, "copy.obs"), 0);
    return Obs::ObservationList();
  }
  static constexpr double B = 1.5;
  TRotorModel model;
  TLines lines;
};

// Compares what identifies an observation and what a fit uses. Source, line number and name are
// left out, because a text file and the window's list legitimately differ there.
void ExpectSameAssignments(const std::vector<TObservation>& a, const std::vector<TObservation>& b) {
  // ASSERT leaves the function when the sizes differ, since the loop indexes both vectors by the
  // size of a.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].UpperManifold, b[i].UpperManifold) << i;
    EXPECT_EQ(a[i].LowerManifold, b[i].LowerManifold) << i;
    EXPECT_EQ(a[i].UpperJ, b[i].UpperJ) << i;
    EXPECT_EQ(a[i].LowerJ, b[i].LowerJ) << i;
    EXPECT_EQ(a[i].UpperSym, b[i].UpperSym) << i;
    EXPECT_EQ(a[i].LowerSym, b[i].LowerSym) << i;
    // Compared exactly, so the text forms must write enough digits for a position to come back
    // unchanged.
    EXPECT_EQ(a[i].Value, b[i].Value) << i;
    EXPECT_EQ(a[i].Weight, b[i].Weight) << i;
    EXPECT_EQ(a[i].ObsType, b[i].ObsType) << i;
  }
}

TEST_F(LinesAsObservations, TextFormsReadBackAsTheSameObservations) {
  for (int32_t J = 0; J < 20; ++J)
    lines.AddLine(R(J, 0.001 * (1 + J % 4)));
  const std::vector<TObservation> direct = Direct(TLineListType::llStandard);
  ASSERT_EQ(direct.size(), 20u);
  EXPECT_EQ(direct[3].UpperJ, 8);
  EXPECT_EQ(direct[3].Source, "<Linelist>");
  EXPECT_EQ(direct[3].LineNumber, 4);
  std::string text;
  ExpectSameAssignments(ReadBack(TLineListType::llStandard, &text), direct);
  ExpectSameAssignments(ReadBack(TLineListType::llBranch, &text), direct);
  // text was overwritten by the second call, so this looks at the branch form.
  EXPECT_NE(text.find("           R(3) "), std::string::npos) << text;
  ExpectSameAssignments(Direct(TLineListType::llBranch), direct);
}

TEST_F(LinesAsObservations, TheSimpleAndExpressionListTypesConvertTheirAssignment) {
  for (int32_t J = 0; J < 5; ++J)
    lines.AddLine(R(J));
  const std::vector<TObservation> standard = Direct(TLineListType::llStandard);
  // This type identifies a line by level numbers and the next one by a branch expression with J.
  // Both have to lead back to the same levels as the standard type.
  ExpectSameAssignments(Direct(TLineListType::llSimple), standard);
  ExpectSameAssignments(Direct(TLineListType::llBranchExpr), standard);
}

TEST_F(LinesAsObservations, TheSimpleFormWritesLevelNumbers) {
  lines.AddLine(R(0));
  lines.AddLine(R(1));
  TLineW bad = R(2);
  bad.Upper.Manifold = "Nowhere";
  lines.AddLine(bad);
  TMemoryStream s;
  lines.CopyToStream(s, 0, 2, TLineListType::llSimple);
  const std::vector<std::string> rows =
      Split(std::string(static_cast<const char*>(s.Memory()), size_t(s.Size())), '\n');
  ASSERT_GE(rows.size(), 4u);
  // The heading says that one quantum number identifies a level.
  EXPECT_EQ(rows[0], "NQN 1");
  // Upper J, lower J, then the position: R(0) lies at 2 * 1.5 * 1 = 3, and R(1) in the next row at
  // 6.001.
  EXPECT_EQ(rows[1].substr(0, 6), "1 0  3");
  EXPECT_EQ(rows[2].substr(0, 6), "2 1  6");
  // A line whose levels cannot be found is kept as a comment row with its reason, so it is neither
  // lost nor read as data.
  EXPECT_EQ(rows[3].substr(0, 14), "#Unconverted: ");
  EXPECT_NE(rows[3].find("Nowhere"), std::string::npos);
}

TEST_F(LinesAsObservations, ALineThatNamesAnUnknownManifoldIsReportedAndSkipped) {
  lines.AddLine(R(0));
  TLineW bad = R(1);
  bad.Lower.Manifold = "Nowhere";
  lines.AddLine(bad);
  lines.AddLine(R(2));
  LogCapture log;
  int32_t warnings = 0;
  // Returns the number of lines in error. The name passed in does not reach the message, which
  // calls the source <Linelist>.
  EXPECT_EQ(lines.AddToObservations("ignored", 0, 2, TFitStyle::fsPosition,
                                    TLineListType::llStandard, TTakeWeight::tkAll, warnings),
            1);
  EXPECT_NE(log.Text().find("Error on line 2 of <Linelist>: Manifold Nowhere not found"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(Obs::ObservationList().size(), 2u);
}

TEST_F(LinesAsObservations, AFaultyLoadRaisesItsSummaryAndKeepsNothing) {
  lines.AddLine(R(0));
  TLineW bad = R(1);
  bad.Molecule = "Other";
  lines.AddLine(bad);
  LogCapture log;
  // Unlike AddToObservations above, LoadObservations turns the error count into an exception and
  // empties the list, although the first line was good.
  EXPECT_EQ(Message([&] {
              lines.LoadObservations(0, 1, TTakeWeight::tkAll, TLineListType::llStandard,
                                     TFitStyle::fsPosition);
            }),
            "See log window for 1 errors detected in loading lines");
  EXPECT_NE(log.Text().find("Molecule Other not found"), std::string::npos);
  // The log shows what was read; no later fit or save can use it.
  EXPECT_TRUE(Obs::ObservationList().empty());
  Obs::ClearObservations();
}

TEST_F(LinesAsObservations, FitStylesChooseTheKindAndWeights) {
  lines.IntensityColumns = true;
  TLineW l = R(0, 0.004);
  l.Line.Strength = 5;
  l.IStdDev = 0.5;
  lines.AddLine(l);
  std::vector<TObservation> o = Direct(TLineListType::llStandard, TFitStyle::fsUnwtPosition);
  ASSERT_EQ(o.size(), 1u);
  // The unweighted style puts 1 in place of the line's own deviation of 0.004.
  EXPECT_EQ(o[0].Weight, 1);
  o = Direct(TLineListType::llStandard, TFitStyle::fsI);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].ObsType, TObsType::obIntensity);
  EXPECT_EQ(o[0].Value, 5);
  EXPECT_EQ(o[0].Weight, 0.5);
  // In an intensity fit the two quantities change places: the strength becomes the value, with its
  // own deviation as the weight, and the position moves to the Intensity field.
  EXPECT_EQ(o[0].Intensity, l.Line.Position);
}

TEST_F(LinesAsObservations, MakeObsRecalculatesAnUnlinkedLine) {
  // A NaN deviation marks the line as not measured. Its position, name and width are deliberately
  // wrong or empty, so that the values found below must come from the calculation.
  TLineW l = R(4, NaN);
  l.Line.Position = 0;
  l.Line.Name.clear();
  l.Line.Width = 3;
  lines.AddLine(l);
  TObservation o;
  ASSERT_TRUE(lines.MakeObs(o, 0, false));
  // 2B(J+1) for B alone.
  EXPECT_NEAR(lines[0].Line.Position, 2 * B * 5, 1e-9);
  EXPECT_EQ(lines[0].Line.Width, 0);
  // The link to the upper level's eigenvalues was empty and is filled in by the same call.
  EXPECT_NE(lines[0].Line.Upper, nullptr);
  EXPECT_FALSE(lines[0].Line.Name.empty());
  EXPECT_EQ(o.Name, lines[0].Line.Name);
  // A measured line keeps its position.
  lines[0].StdDev = 0.01;
  lines[0].Line.Position = 15.5;
  ASSERT_TRUE(lines.MakeObs(o, 0, true));
  // The calculated position for R(4) is 15. With a deviation of 0.01 the line counts as measured,
  // and its 15.5 must not be overwritten.
  EXPECT_EQ(lines[0].Line.Position, 15.5);
  TLineW stray = R(1);
  stray.Molecule = "Other";
  stray.Line.UpperIndex = 0;
  lines.AddLine(stray);
  EXPECT_EQ(Message([&] { lines.MakeObs(o, 1, false); }), "Other not found");
}

TEST_F(LinesAsObservations, AProjectFileReadsAsAnObservationFile) {
  const std::string dir = ::testing::TempDir();
  auto write = [&](const std::string& name, const std::string& lineText) {
    const std::string path = dir + name;
    // The stream is local to the lambda, so the file is closed before its path is given to a
    // reader.
    TFileStream f(path, fmCreate);
    const std::string text = "<?xml version=\"1.0\"?>\n<Mixture Version=\"10.2.0\">"
                             "<FormSettings Name=\"LineWindow\" Lines=\"&#10;" +
                             lineText + "\"/></Mixture>\n";
    f.Write(text.data(), int32_t(text.size()));
    return path;
  };
  lines.AddLine(R(0));
  lines.AddLine(R(1));
  std::string rows = lines.ToString();
  std::string escaped;
  // Attribute normalization in XML can turn raw line breaks and tabs into blanks, which would
  // merge the rows and their fields. Character references preserve them.
  for (char c : rows)
    escaped += c == '\n'   ? std::string("&#10;")
               : c == '\t' ? std::string("&#9;")
                           : std::string(1, c);
  const std::string full = write("h52_lines.ovt", escaped);
  const std::string empty = write("h52_empty.ovt", "");
  LogCapture log;
  int32_t warnings = 0;
  EXPECT_EQ(Obs::AddToObservations(model.Mix.get(), full, warnings, nullptr, 0, TObsType::obLine,
                                   TTakeWeight::tkObs, {TValueTypes::vPosition}, nullptr, nullptr,
                                   ""),
            0)
      << log.Text();
  ASSERT_EQ(Obs::ObservationList().size(), 2u);
  EXPECT_EQ(Obs::ObservationList()[1].UpperJ, 4);
  // The number is the row within the list, not a line of the project file; the line break that
  // begins the attribute is not counted.
  EXPECT_EQ(Obs::ObservationList()[1].LineNumber, 2);
  // A project whose line window holds no rows counts as one error and is named in the log, rather
  // than passing as an empty success.
  EXPECT_EQ(Obs::AddToObservations(model.Mix.get(), empty, warnings, nullptr, 0, TObsType::obLine,
                                   TTakeWeight::tkObs, {TValueTypes::vPosition}, nullptr, nullptr,
                                   ""),
            1);
  EXPECT_NE(log.Text().find("No observations in "), std::string::npos) << log.Text();
  TLines more;
  more.AddFromFile(full);
  EXPECT_EQ(more.Count(), 2);
  // The capacity equals the count, so loading from a file leaves no spare room in the list.
  EXPECT_EQ(more.Capacity(), 2);
  std::remove(full.c_str());
  std::remove(empty.c_str());
}

TEST_F(LinesAsObservations, TheLineListIncludeReadsTheWindowsLines) {
  LogCapture log;
  {
    TOVTLineFormReader r(model.Mix.get());
    // No hook supplies a window's lines yet, and that is reported like an empty list: one error.
    EXPECT_EQ(r.ReadStream(nullptr, "<Linelist>"), 1);
    EXPECT_NE(log.Text().find("No observations in <Linelist>"), std::string::npos) << log.Text();
  }
  lines.AddLine(R(0));
  lines.AddLine(R(1));
  shell.OnWindowLines = [this] { return &lines; };
  TOVTLineFormReader r(model.Mix.get());
  EXPECT_EQ(r.ReadStream(nullptr, "<Linelist>"), 0);
  // The shell outlives the line list, so the hook that hands out its address is removed once the
  // read is done.
  shell.OnWindowLines = nullptr;
  ASSERT_EQ(Obs::ObservationList().size(), 2u);
  EXPECT_EQ(Obs::ObservationList()[1].Source, "<Linelist>");
}

TEST_F(LinesAsObservations, ACalculatedLineIsTakenOverInPlotUnits) {
  // The first two arguments are the doubled J and the symmetry: this is J = 2 with symmetry 0, and
  // the next call asks for J = 1 with symmetry 1. Together they are the levels of R(1).
  TEigenvalues* upper =
      model.Man->Eigenvalues(4, 0, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                             true, TPrintLevel::plNone, nullptr, true, 0, true);
  TEigenvalues* lower =
      model.Man->Eigenvalues(2, 1, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                             true, TPrintLevel::plNone, nullptr, true, 0, true);
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  TLine calc;
  calc.Clear();
  calc.Position = 2 * B * 2;
  calc.Strength = 0.5;
  calc.Width = 0.1f;
  calc.Upper = upper;
  calc.Lower = lower;
  calc.UpperIndex = 1;
  calc.LowerIndex = 1;
  model.Mix->GetSimulation(0)->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::MHz);
  // The second argument gives the unit of calc. The list stores positions in the plot unit of the
  // simulation, so 6 cm-1 arrives as about 179875.47 MHz, and the width is converted too.
  lines.AddLine(calc, TResonanceUnits::cm1);
  ASSERT_EQ(lines.Count(), 1);
  const TLineW& l = lines[0];
  EXPECT_EQ(l.Molecule, "Rotor");
  EXPECT_EQ(l.Upper.Manifold, "Ground");
  EXPECT_EQ(l.Upper.J, 4);
  EXPECT_EQ(l.Upper.Symmetry, 0);
  EXPECT_EQ(l.Upper.Number, 1);
  EXPECT_EQ(l.Upper.SymCopy, 0);
  EXPECT_EQ(l.Lower.J, 2);
  EXPECT_EQ(l.Lower.Symmetry, 1);
  // A calculated line has not been measured, so both deviations start as NaN and the line does not
  // count as an observation.
  EXPECT_TRUE(std::isnan(l.StdDev));
  EXPECT_TRUE(std::isnan(l.IStdDev));
  // 1 cm-1 is 29979.2458 MHz.
  EXPECT_NEAR(l.Line.Position, 6 * 29979.2458, 1e-3);
  EXPECT_NEAR(l.Line.Width, 0.1 * 29979.2458, 1e-2);
  // Adding a line in this way leaves the type counts marked as out of date.
  EXPECT_FALSE(lines.CountsValid());
  TObservation o = lines.Observation(0);
  EXPECT_EQ(o.UpperManifold, model.Man);
  EXPECT_EQ(o.UpperNumber, 1);
  EXPECT_EQ(o.LowerSym, 1);
  // The links to the eigenvalues and the level numbers are cleared by separate calls; the second
  // one sets the number to -32768, the mark for none.
  lines.ClearEV();
  EXPECT_EQ(lines[0].Line.Upper, nullptr);
  lines.ClearEigenvalueNumbers();
  EXPECT_EQ(lines[0].Line.UpperIndex, -32768);
}

} // namespace
