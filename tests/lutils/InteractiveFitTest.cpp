/*
 * Drives the fit state of an interactive data source, TNLFitCore, through the calls its window
 * would make, and checks that its rows, undo list and saved text stay in step with the fitter. A
 * test builds a small table, takes the state with GetNLFitDlg, parses the function with
 * CheckFunctionClick to get one row per variable, then edits rows by index and fits with
 * FitOnceClick. The tables share one x variable, and a global fit changes which state every source
 * answers with, so a test that turns it on also turns it off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "../ExceptionText.h"
#include "../LogCapture.h"
#include "../RecordedGraph.h"
#include "FitTestSource.h"
#include "lutils/InteractiveFit.h"
#include "utils/MathSup.h"
#include "wutils/PropStrm.h"

namespace {

using TSource = TTableSourceT<TInteractiveDataSource>;

// The points lie exactly on the line, so a fit of m*x+c can recover m and c to rounding. With the
// defaults x runs from -2.0 to 2.5 and y from -3.8 to 3.85. A test that needs nonzero residuals
// shifts single Y values afterwards.
std::unique_ptr<TSource> Line(int n = 10, double m = 1.7, double c = -0.4) {
  auto s = std::make_unique<TSource>();
  FillTable(s->X, s->Y, n, -2.0, 0.5, [=](double x) { return m * x + c; });
  return s;
}

TInteractiveDataSourceFitter& FitterOf(TSource& s) {
  return *dynamic_cast<TInteractiveDataSourceFitter*>(s.GetDataSourceFitter());
}

// Keeps row order, so comparing the result checks the place of each variable as well as its name.
std::vector<std::string> Labels(const TNLFitCore& d) {
  std::vector<std::string> out;
  for (const auto& r : d.Rows)
    out.push_back(r.Label);
  return out;
}

// The counterpart of Labels for the fitter's own list. Comparing both with the same names shows
// that row i belongs to variable i.
std::vector<std::string> FitterNames(const TDataSourceFitter& f) {
  std::vector<std::string> out;
  for (const TVariable* v : f.Variables)
    out.push_back(v->Name);
  return out;
}

// Drops every '\r' and splits at '\n', so both line ending styles compare equal. Blank lines
// inside the text are kept, but a final line end adds no empty entry: "a\r\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : text) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

} // namespace

TEST(InteractiveFit, OneStatePerFitterAndNamedAccess) {
  auto s = Line();
  // Counted after the table exists, so the later comparison shows that asking for the fit state
  // registers no further data source.
  const size_t before = DataSource::DataSources.size();
  TNLFitCore* d = s->GetNLFitDlg();
  ASSERT_TRUE(d);
  EXPECT_EQ(s->GetNLFitDlg(), d);
  EXPECT_EQ(DataSource::DataSources.size(), before);
  TInteractiveDataSourceFitter& f = FitterOf(*s);
  EXPECT_EQ(f.Dialog(), d);
  EXPECT_EQ(d->Fitter, &f);

  d->CheckFunctionClick(); // m*x+c
  ASSERT_EQ(d->Rows.size(), 2u);
  // An unknown name reads as NaN and a write to it is ignored. Neither may add a row, since the
  // rows have to match the function's variables.
  EXPECT_TRUE(std::isnan(f.GetStdDev("zz")));
  EXPECT_TRUE(std::isnan(f.GetChange("zz")));
  EXPECT_EQ(d->Rows.size(), 2u);
  f.SetVariable("zz", 4);
  EXPECT_EQ(d->RowOf("zz"), -1);
  EXPECT_TRUE(std::isnan(f.GetVariable("zz")));
  f.SetVariable("c", 4);
  EXPECT_EQ(d->Rows[size_t(d->RowOf("c"))].Value, 4.0);
  EXPECT_EQ(f.GetVariable("c"), 4.0);
  f.SetFloat("m", false);
  f.SetStdDev("m", 0.5);
  EXPECT_FALSE(d->Rows[size_t(d->RowOf("m"))].Float);
  EXPECT_EQ(f.GetStdDev("m"), 0.5);
  EXPECT_TRUE(d->Rows[size_t(d->RowOf("c"))].Float);
  // No fit has run, so only m, whose deviation was set by hand, has one.
  EXPECT_TRUE(std::isnan(f.GetStdDev("c")));

  // A global fit: every source answers with the global fitter's state.
  auto t = Line();
  d->SetGlobalFit(true);
  EXPECT_EQ(t->GetNLFitDlg(), d);
  EXPECT_EQ(s->GetNLFitDlg(), d);
  EXPECT_EQ(d->Caption(), "General Least Squares Fit");
  d->SetGlobalFit(false);
  EXPECT_EQ(d->Caption(), "General Least Squares Fit - Table");
  EXPECT_NE(t->GetNLFitDlg(), d);
  // A fitter without a data source has no table caption to append to the title.
  TInteractiveDataSourceFitter alone(nullptr);
  EXPECT_EQ(alone.GetNLFitDlg()->Caption(), "General Least Squares Fit");
}

TEST(InteractiveFit, CheckKeepsRowsAndFitterAligned) {
  {
    auto s = Line();
    TNLFitCore& d = *s->GetNLFitDlg();
    d.CheckFunctionClick();
    d.EditValue(d.RowOf("m"), 2.5);
    // m keeps its row, its edited value and its place in front, although a now comes first in the
    // text. c is dropped and a is appended, floating.
    d.SetFunctionText("a*x*x+m");
    d.CheckFunctionClick();
    EXPECT_EQ(Labels(d), (std::vector<std::string>{"m", "a"}));
    EXPECT_EQ(FitterNames(*d.Fitter), (std::vector<std::string>{"m", "a"}));
    EXPECT_EQ(d.Rows[0].Value, 2.5);
    EXPECT_TRUE(d.Rows[1].Float);
  }
  {
    auto s = Line();
    TNLFitCore& d = *s->GetNLFitDlg();
    // The fit runs without a check before it, and its undo state holds the two rows m and c. The
    // third variable added below has no place in that state, so the check empties the list.
    d.FitOnceClick();
    ASSERT_EQ(d.UndoList.size(), 1u);
    d.SetFunctionText("m*x+c+d");
    d.CheckFunctionClick();
    EXPECT_EQ(Labels(d), (std::vector<std::string>{"m", "c", "d"}));
    EXPECT_TRUE(d.Rows[2].Float);
    EXPECT_TRUE(d.UndoList.empty()); // more variables than rows
  }
  {
    auto s = Line();
    TNLFitCore& d = *s->GetNLFitDlg();
    d.CheckFunctionClick();
    // A function without variables still leaves one blank row, so the row count does not drop to
    // zero.
    d.SetFunctionText("2*x");
    d.CheckFunctionClick();
    ASSERT_EQ(d.Rows.size(), 1u);
    EXPECT_EQ(d.Rows[0].Label, "");
    EXPECT_EQ(d.Rows[0].Value, 0.0);
    EXPECT_TRUE(d.Rows[0].Float);
  }
  {
    auto s = Line();
    TNLFitCore& d = *s->GetNLFitDlg();
    d.CheckFunctionClick();
    // The text ends in an operator and cannot be parsed. The check throws before it touches the
    // rows of the last good function.
    d.SetFunctionText("m*x+");
    EXPECT_NE(Message([&] { d.CheckFunctionClick(); }), "(no exception)");
    EXPECT_EQ(Labels(d), (std::vector<std::string>{"m", "c"}));
  }
}

TEST(InteractiveFit, UndoAndRedoWalkTheFits) {
  auto s = Line(10, 2.0, 1.0);
  TNLFitCore& d = *s->GetNLFitDlg();
  d.CheckFunctionClick();
  // Start values away from the solution 2 and 1 let the states before and after the fit be told
  // apart.
  d.EditValue(0, 0.5);
  d.EditValue(1, 0.25);
  EXPECT_FALSE(d.UndoEnabled());
  EXPECT_FALSE(d.RedoEnabled());
  d.FitOnceClick();
  EXPECT_NEAR(d.Rows[0].Value, 2.0, 1e-10);
  EXPECT_TRUE(d.UndoEnabled());
  d.UndoClick();
  EXPECT_EQ(d.Rows[0].Value, 0.5);
  EXPECT_EQ(d.Rows[1].Value, 0.25);
  EXPECT_EQ(d.Fitter->GetVariable("m"), 0.5); // replotted with them
  EXPECT_FALSE(d.UndoEnabled());
  EXPECT_TRUE(d.RedoEnabled());
  d.RedoClick();
  EXPECT_NEAR(d.Rows[0].Value, 2.0, 1e-10);
  EXPECT_NEAR(d.Rows[1].Value, 1.0, 1e-10);
  EXPECT_FALSE(d.RedoEnabled());
  EXPECT_TRUE(d.UndoEnabled());

  // A longer script: the value of m shown after each step.
  auto t = Line(10, 3.0, 0.0);
  TNLFitCore& e = *t->GetNLFitDlg();
  e.CheckFunctionClick();
  e.Rows[1].Float = false; // c fixed at 0
  e.EditValue(0, 1.0);
  e.FitOnceClick(); // m 1 -> 3
  e.EditValue(0, 7.0);
  e.FitOnceClick(); // m 7 -> 3
  // The list holds the states before each fit; the first undo also keeps
  // the state shown, so it can be redone.
  e.UndoClick();
  EXPECT_EQ(e.Rows[0].Value, 7.0);
  e.UndoClick();
  EXPECT_EQ(e.Rows[0].Value, 1.0);
  EXPECT_FALSE(e.UndoEnabled());
  EXPECT_TRUE(e.RedoEnabled());
  e.RedoClick();
  EXPECT_EQ(e.Rows[0].Value, 7.0);
  EXPECT_TRUE(e.RedoEnabled());
  e.RedoClick();
  EXPECT_NEAR(e.Rows[0].Value, 3.0, 1e-10);
  EXPECT_FALSE(e.RedoEnabled());
  EXPECT_TRUE(e.UndoEnabled());
  e.EditValue(0, 5.0);
  e.FitOnceClick(); // replaces the state after the one shown
  EXPECT_FALSE(e.RedoEnabled());
  e.UndoClick();
  EXPECT_EQ(e.Rows[0].Value, 5.0);
  e.UndoClick();
  EXPECT_EQ(e.Rows[0].Value, 7.0);
  // The values of m in the list are now 1, 7, 5, 3. After the two redos the state shown was the
  // third, 3; the fit from 5 stored its start in that place, and the next undo appended the new
  // result behind it.
  EXPECT_EQ(e.UndoList.size(), 4u);
}

TEST(InteractiveFit, UndoListKeepsTheNewest51States) {
  auto s = Line(10, 3.0, 0.0);
  TNLFitCore& d = *s->GetNLFitDlg();
  d.CheckFunctionClick();
  d.Rows[1].Float = false;
  // The loop makes 52 states, marked 100 to 151. No undo happens in between, so no shown state is
  // appended and only the limit of 51 removes one, from the front.
  for (int i = 0; i < 52; ++i) {
    d.EditValue(0, double(100 + i)); // the pre-fit value marks each state
    d.EditValue(1, 0.0);
    d.FitOnceClick();
  }
  ASSERT_EQ(d.UndoList.size(), 51u);
  EXPECT_EQ(d.UndoList.front()[0].Value, 101.0); // 100 is gone
  EXPECT_EQ(d.UndoList.back()[0].Value, 151.0);
}

TEST(InteractiveFit, FitFillsDeviationsCorrelationsAndCounts) {
  auto s = Line(10, 1.7, -0.4);
  // Two shifted points leave residuals, so the deviation of m is not merely that of a perfect fit.
  s->Y[3] += 0.01;
  s->Y[6] -= 0.02;
  TNLFitCore& d = *s->GetNLFitDlg();
  // q is multiplied by zero and cannot affect the result, so the data do not determine it. It
  // keeps its row and its label, but its deviation and its correlations are NaN.
  d.SetFunctionText("m*x+c+0*q");
  d.CheckFunctionClick();
  d.EditValue(0, 1.0);
  d.FitOnceClick();
  ASSERT_EQ(Labels(d), (std::vector<std::string>{"m", "c", "q"}));
  // Change is the new value minus the one before the fit, here the edited 1.0.
  EXPECT_NEAR(d.Rows[0].Change, d.Rows[0].Value - 1.0, 1e-15);
  EXPECT_FALSE(std::isnan(d.Rows[0].StdDev));
  EXPECT_TRUE(std::isnan(d.Rows[2].StdDev));
  ASSERT_EQ(d.CorrN, 3);
  EXPECT_EQ(d.CorrLabels[2], "q");
  for (int j = 0; j < 3; ++j)
    EXPECT_TRUE(std::isnan(d.Corr[2][size_t(j)])) << j;
  EXPECT_EQ(d.Corr[0][0], 1.0);
  EXPECT_TRUE(std::isnan(d.Corr[0][1])); // above the diagonal
  EXPECT_EQ(d.NObsText, "10");
  EXPECT_EQ(d.SigmaText, MathSup::DToSM(d.Fitter->WeightedRmsAfter, 7, -1));
}

TEST(InteractiveFit, SummaryText) {
  auto s = Line();
  TNLFitCore& d = *s->GetNLFitDlg();
  d.CheckFunctionClick();
  // A fixed variable is listed as a plain number, while the fitted m is written together with its
  // deviation.
  d.Rows[1].Float = false;
  d.EditValue(1, -0.4);
  d.FitOnceClick();
  std::string text;
  d.ShowFitInfo(text);
  const auto lines = LinesOf(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Fit to: m*x+c");
  EXPECT_EQ(lines[1], "Variables:");
  EXPECT_EQ(lines[2], "              m " + MathSup::DToSErr(d.Rows[0].Value, d.Rows[0].StdDev, 2));
  EXPECT_EQ(lines[3], "              c " + FloatToStr(-0.4));

  // A line break in the text switches to the large editor, and the summary then puts the function
  // on lines of its own below the heading.
  d.SetFunctionText("m*x\n+c");
  EXPECT_TRUE(d.GetLargeFunctionWindow());
  text.clear();
  d.ShowFitInfo(text);
  const auto large = LinesOf(text);
  ASSERT_GE(large.size(), 3u);
  EXPECT_EQ(large[0], "Fit to:");
  EXPECT_EQ(large[1], "m*x");
  EXPECT_EQ(large[2], "+c");

  // Both calls start at the same point. The measuring one must move the position exactly as the
  // drawing one does, yet draw nothing, so that a caller can reserve the space first.
  TRecordedGraph measured, drawn;
  double mx = 10, my = 20, dx = 10, dy = 20;
  d.ShowFitInfo(measured.g, mx, my, true);
  d.ShowFitInfo(drawn.g, dx, dy, false);
  size_t measuredCalls = 0, drawnTexts = 0;
  for (const auto& c : measured.canvas.Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Text ||
        c.Kind == TRecordingCanvas::TCall::TKind::Polyline)
      ++measuredCalls;
  for (const auto& c : drawn.canvas.Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Text) ++drawnTexts;
  EXPECT_EQ(measuredCalls, 0u);
  EXPECT_GT(drawnTexts, 5u);
  EXPECT_EQ(mx, dx);
  EXPECT_EQ(my, dy);
  // Heading, two function lines, variables heading and two variables make six lines, so the
  // position must move down by more than six cells.
  EXPECT_GT(my, 20 + 6 * measured.g.CellHeight());
}

TEST(InteractiveFit, OptionLinesRoundTrip) {
  auto s = Line(10, 1.7, -0.4);
  // The shifted point gives the fit nontrivial deviations to carry through the file.
  s->Y[2] += 0.03;
  TNLFitCore& d = *s->GetNLFitDlg();
  d.CheckFunctionClick();
  d.MakeAdv();
  d.Adv->Increment = 2e-5;
  d.Adv->ScaleChanges = 0.5;
  d.Adv->SVDThresh = 1e-8;
  d.Adv->UseStdDev = false;
  d.FitOnceClick();
  // Cleared only after the fit, so the saved correlations still cover both variables while the
  // flag of c is saved as off.
  d.Rows[1].Float = false;
  std::string out;
  d.SaveOptionsToStream(out);
  const auto lines = LinesOf(out);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "LargeFunctionWindow=False");
  EXPECT_EQ(lines[1], "FunctionText=m*x+c");
  // The count is one more than the number of variables, because their entries are numbered from 1.
  EXPECT_EQ(lines[2], "Variables.Count=3");
  EXPECT_EQ(lines[3], "Variables.1.Name=m");
  EXPECT_EQ(lines.back(), "UseSVD=True");
  // The options are the last seven lines. They are taken from the end because the number of lines
  // before them depends on the variables and the fit tables.
  const std::vector<std::string> options(lines.end() - 7, lines.end());
  EXPECT_EQ(options[0], "GlobalFit=False");
  EXPECT_EQ(options[1], "Increment=2E-5");
  EXPECT_EQ(options[4], "UseStdDev=False");

  const std::string path = testing::TempDir() + "/fit.ini";
  // SaveOptionsToStream writes the keys alone, so the section line is put in front here.
  std::ofstream(path, std::ios::binary) << "[Fit]\n" << out;
  // This table lacks the shifted point, so a new fit would give other numbers than the ones saved.
  // Equal values therefore come from the file.
  auto t = Line(10, 1.7, -0.4);
  TNLFitCore& e = *t->GetNLFitDlg();
  TPropReader r(path);
  e.ReadFromPropStream(r);
  EXPECT_EQ(e.GetFunctionText(), "m*x+c");
  ASSERT_EQ(e.Rows.size(), 2u);
  // Numbers are written with 15 significant digits.
  auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-14 * std::fabs(b); };
  // The comparison is relative, and it fails when either side is NaN, so it also shows that the
  // fit did produce deviations and changes.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(e.Rows[i].Label, d.Rows[i].Label);
    EXPECT_TRUE(same(e.Rows[i].Value, d.Rows[i].Value)) << i;
    EXPECT_TRUE(same(e.Rows[i].StdDev, d.Rows[i].StdDev)) << i;
    EXPECT_TRUE(same(e.Rows[i].Change, d.Rows[i].Change)) << i;
    EXPECT_EQ(e.Rows[i].Float, d.Rows[i].Float);
  }
  EXPECT_TRUE(same(e.Fitter->GetVariable("m"), d.Rows[0].Value));
  ASSERT_EQ(e.CorrN, 2);
  EXPECT_EQ(e.CorrLabels, d.CorrLabels);
  EXPECT_EQ(e.Corr[0][0], 1.0);
  EXPECT_TRUE(same(e.Corr[1][0], d.Corr[1][0]));
  EXPECT_TRUE(std::isnan(e.Corr[0][1]));
  ASSERT_TRUE(e.Adv);
  ASSERT_EQ(e.Adv->SVDN, 2);
  EXPECT_EQ(e.Adv->SVDTitles, d.Adv->SVDTitles);
  for (size_t i = 0; i < 2; ++i)
    for (size_t j = 0; j < 3; ++j)
      EXPECT_TRUE(same(e.Adv->SVDCells[i][j], d.Adv->SVDCells[i][j])) << i << j;
  // The settings were entered in Adv of the first state. After reading they must be in both the
  // fitter and Adv of the second.
  EXPECT_EQ(e.Fitter->Increment, 2e-5);
  EXPECT_EQ(e.Fitter->ScaleChanges, 0.5);
  EXPECT_EQ(e.Fitter->SVDThresh, 1e-8);
  EXPECT_FALSE(e.Fitter->UseStdDev);
  EXPECT_EQ(e.Adv->Increment, 2e-5);
}

TEST(InteractiveFit, FunctionKeysAndTheLargeEditor) {
  {
    auto s = Line();
    TNLFitCore& d = *s->GetNLFitDlg();
    // The key Function is accepted as well as FunctionText. The count announces two variables but
    // only a is described, so the row for b has to come from parsing the function.
    TPropReader r = TPropReader::FromText("[Fit]\nFunction=a*x+b\nVariables.Count=3\n"
                                          "Variables.1.Name=a\nVariables.1.Value=2\n");
    d.ReadFromPropStream(r);
    EXPECT_FALSE(d.GetLargeFunctionWindow());
    EXPECT_EQ(d.FunctionTextEdit(), "a*x+b");
    EXPECT_EQ(Labels(d), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d.Rows[0].Value, 2.0);
  }
  auto s = Line();
  TNLFitCore& d = *s->GetNLFitDlg();
  // The "\r\n" is stored as a plain line break: the text read back below is "m*x\n+c".
  d.SetFunctionText("m*x\r\n+c");
  EXPECT_TRUE(d.GetLargeFunctionWindow());
  d.CheckFunctionClick();
  std::string out;
  d.SaveOptionsToStream(out);
  const auto lines = LinesOf(out);
  EXPECT_EQ(lines[0], "LargeFunctionWindow=True");
  // The large editor's text is saved as a count and lines numbered from 0, in place of the single
  // FunctionText line.
  EXPECT_EQ(lines[1], "FunctionTextMemo.Lines.count=2");
  EXPECT_EQ(lines[2], "FunctionTextMemo.Lines.0=m*x");
  EXPECT_EQ(lines[3], "FunctionTextMemo.Lines.1=+c");
  auto t = Line();
  TNLFitCore& e = *t->GetNLFitDlg();
  TPropReader r = TPropReader::FromText("[Fit]\n" + out);
  e.ReadFromPropStream(r);
  EXPECT_TRUE(e.GetLargeFunctionWindow());
  EXPECT_EQ(e.GetFunctionText(), "m*x\n+c");
  EXPECT_EQ(Labels(e), (std::vector<std::string>{"m", "c"}));
}

TEST(InteractiveFit, GlobalFitReadsNothingButSaysSo) {
  auto a = Line();
  auto b = Line();
  TNLFitCore& d = *a->GetNLFitDlg();
  d.SetGlobalFit(true);
  const std::string before = d.GetFunctionText();
  // Capturing starts after the switch to the global fit, so the one line counted belongs to the
  // reading.
  LogCapture log;
  TPropReader r = TPropReader::FromText("[Fit]\nFunctionText=q*x\nIncrement=0.5\n");
  d.ReadFromPropStream(r);
  EXPECT_EQ(d.GetFunctionText(), before);
  // 1e-5 is the value the fitter had before; the 0.5 in the text is not taken over.
  EXPECT_EQ(d.Fitter->Increment, 1e-5);
  EXPECT_EQ(log.Count("\n"), 1);
  EXPECT_NE(log.Text().find("[Fit]"), std::string::npos);
  // The global fitter is shared by all sources and would otherwise still answer for those of later
  // tests.
  d.SetGlobalFit(false);
}

TEST(InteractiveFit, LoadFromFitterShowsTheFittersState) {
  auto s = Line();
  TInteractiveDataSourceFitter& f = FitterOf(*s);
  f.SetExpression("p*x+q");
  // The qualified call runs the base class version, so the values go to the fitter without the
  // named access that writes to the rows.
  f.TDataSourceFitter::SetVariable("p", 1.5);
  f.TDataSourceFitter::SetVariable("q", -2);
  // Float and StdDev are indexed in the order of the variables: 0 is p, 1 is q.
  f.Float[1] = 0;
  f.StdDev[0] = 0.25;
  TNLFitCore& d = *f.GetNLFitDlg();
  d.MakeAdv();
  // Changed after MakeAdv, so Adv shows the new value only if LoadFromFitter refreshes it.
  f.Increment = 3e-4;
  d.LoadFromFitter();
  EXPECT_EQ(d.GetFunctionText(), "p*x+q");
  ASSERT_EQ(Labels(d), (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(d.Rows[0].Value, 1.5);
  EXPECT_EQ(d.Rows[0].StdDev, 0.25);
  EXPECT_TRUE(d.Rows[0].Float);
  EXPECT_EQ(d.Rows[1].Value, -2.0);
  EXPECT_FALSE(d.Rows[1].Float);
  EXPECT_TRUE(std::isnan(d.Rows[1].Change));
  EXPECT_EQ(d.Adv->Increment, 3e-4);
}

TEST(InteractiveFit, UndoStatesMoveWithTheirRows) {
  auto s = Line(10, 2.0, 1.0);
  TNLFitCore& d = *s->GetNLFitDlg();
  d.CheckFunctionClick(); // rows m, c
  d.EditValue(0, 0.5);
  d.EditValue(1, 0.25);
  d.FitOnceClick();
  // m goes: c moves up into the first row and q takes the second.
  d.SetFunctionText("c+q*x");
  d.CheckFunctionClick();
  ASSERT_EQ(Labels(d), (std::vector<std::string>{"c", "q"}));
  // The saved state was taken with m and c and has no value for q, so the undo must leave q as it
  // is now. The number of variables is still two, so here the check keeps the list.
  const double q = d.Rows[1].Value;
  d.UndoClick();
  EXPECT_EQ(d.Rows[0].Value, 0.25); // c's value before the fit, not m's
  EXPECT_EQ(d.Rows[1].Value, q);
}
