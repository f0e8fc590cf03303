// The data-table window: its column layouts, the rows it hands the fitter,
// an expression fit and its average error checked against the closed-form
// straight line, transforms, styles, its property file, and the window as a
// user reaches it from the main window's menus.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "lforms/DataTable.h"
#include "lforms/Gendlg.h"
#include "lutils/InteractiveFit.h"
#include "orvante/app/Main.h"
#include "orvante/gui/MainForm.h"
#include "orvante/gui/MainMenus.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/gui/FreshHome.h"
#include "utils/Expr.h"
#include "utils/MathSup.h"
#include "wutils/Prompts.h"
#include "wutils/PropStrm.h"
#include "wutils/gui/FormGrid.h"
#include "wutils/gui/MDIChildForm.h"

namespace {

double NaN() {
  return std::nan("");
}

// A table with rows (x, y[, sigma]); NaN leaves a cell empty.
struct Row {
  // Sigma defaults to empty, so rows of an unweighted table can be written as {x, y}.
  double x, y, s = NaN();
};

// A NaN skips the cell, so a value already there stays. Sigma is written just for a weighted
// table, so SetWeighted has to come before Fill. Columns 1 and 2 are x and y for a table with one
// independent variable; WeightCol finds Sigma.
void Fill(TBaseDataChild& t, const std::vector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = int(i) + 1;
    const Row& k = rows[i];
    if (!std::isnan(k.x)) t.Data->SetValue(r, 1, k.x);
    if (!std::isnan(k.y)) t.Data->SetValue(r, 2, k.y);
    if (t.Weighted() && !std::isnan(k.s)) t.Data->SetValue(r, t.WeightCol(), k.s);
  }
}

// The weighted least-squares line through the points, by its normal
// equations; w = 1 / sigma^2.
struct Line {
  double m = 0, c = 0;
};
// Gives the fits an answer worked out without the fitter. For (1, 3) and (2, 5) the sums are sw =
// 2, sx = 3, sy = 8, sxx = 5, sxy = 13, so m = (26 - 24) / (10 - 9) = 2 and c = (8 - 2 * 3) / 2 =
// 1. The rows need at least two different x values, and a nonzero sigma when weighted, or a
// division by zero follows.
Line LeastSquaresLine(const std::vector<Row>& rows, bool weighted) {
  double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Row& r : rows) {
    const double w = weighted ? 1 / (r.s * r.s) : 1;
    sw += w;
    sx += w * r.x;
    sy += w * r.y;
    sxx += w * r.x * r.x;
    sxy += w * r.x * r.y;
  }
  Line l;
  l.m = (sw * sxy - sx * sy) / (sw * sxx - sx * sx);
  l.c = (sy - l.m * sx) / sw;
  return l;
}

// One "Fit Once" of the function through the table's fit state.
TNLFitCore& Fit(TBaseDataChild& t, const std::string& function, int cycles = 2) {
  // Works on the fit state behind the dialog, so no window is needed. Nothing is checked here;
  // callers test FitShown or the figures. Tests that compare with the closed-form line ask for
  // three cycles.
  TNLFitCore& core = *t.GetDataSource()->GetNLFitDlg();
  core.SetFunctionText(function);
  for (int i = 0; i < cycles; ++i)
    core.FitOnceClick();
  return core;
}

// Frees the shared axes dialog on both sides of a test, so that its settings do not carry over. It
// is declared before the tables and so destroyed after them.
struct AxesScope {
  AxesScope() { Axes::FreeAxesDlg(); }
  ~AxesScope() { Axes::FreeAxesDlg(); }
};

// Starts at 1 because column 0 is not one of the data columns, although ColCount includes it.
std::vector<std::string> Titles(TBaseDataChild& t) {
  std::vector<std::string> out;
  for (int c = 1; c < t.Data->ColCount(); ++c)
    out.push_back(t.Data->GetTitle(c));
  return out;
}

} // namespace

TEST(DataTable, LayoutFollowsDimensionWeightsAndTransforms) {
  AxesScope axes;
  TBaseDataChild t;
  // Column 0 and the three titled ones.
  EXPECT_EQ(t.Data->ColCount(), 4);
  EXPECT_EQ(Titles(t), (std::vector<std::string>{"x", "y", "Obs-Calc"}));
  EXPECT_EQ(t.GetOMCCol(), 3);
  EXPECT_EQ(t.NEditableCols(), 2);
  EXPECT_EQ(t.Data->RowCount(), 100);

  // The order of the columns is x values, observation, Sigma, x transform, y transform, Obs-Calc.
  // Each setting pushes the later ones to the right, which is why code asks GetOMCCol, WeightCol
  // and XTransCol for their places. The editable ones are the first four: two x, one f and one
  // Sigma.
  t.SetNDim(2);
  t.SetWeighted(true);
  t.SetXFunctionText("x1*2");
  t.SetYFunctionText("ln(f)");
  EXPECT_EQ(Titles(t),
            (std::vector<std::string>{"x1", "x2", "f", "Sigma", "x1*2", "ln(f)", "Obs-Calc"}));
  EXPECT_EQ(t.GetOMCCol(), 7);
  EXPECT_EQ(t.WeightCol(), 4);
  EXPECT_EQ(t.XTransCol(), 5);
  EXPECT_EQ(t.NEditableCols(), 4);
  // The transform columns compute from the typed ones and refuse editing.
  t.Data->SetValue(1, 1, 3);
  t.Data->SetValue(1, 3, std::exp(2.0));
  EXPECT_EQ(t.Data->GetValue(1, 5), 6.0);
  EXPECT_NEAR(t.Data->GetValue(1, 6), 2.0, 1e-15);
  EXPECT_FALSE(t.Data->CanChange(1, 5));
  EXPECT_TRUE(t.Data->CanChange(1, 4));
  t.SetModified(false);
}

TEST(DataTable, RowsWithAnEmptyCellOrNoPositiveSigmaAreLeftOut) {
  AxesScope axes;
  TBaseDataChild t;
  t.SetWeighted(true);
  t.SetXFunctionText("ln(x)");
  // Each row between the first and the last has one defect, so a row wrongly let through points to
  // the check that failed.
  Fill(t, {{1, 10, 1},
           {NaN(), 11, 1},
           {2, NaN(), 1},
           {-1, 12, 1}, // the transform's cell is empty
           {3, 13, 0},
           {4, 14, -2},
           {5, 15, NaN()},
           {6, 16, 1}});
  struct Want {
    int row;
    bool used;
  };
  const Want want[] = {{1, true},  {2, false}, {3, false}, {4, false},
                       {5, false}, {6, false}, {7, false}, {8, true}};
  for (const Want& k : want) {
    double x, obs, w;
    // The result says whether the row may be used. Its number is printed on failure, since the
    // loop shares one expectation.
    EXPECT_EQ(t.GetData(k.row, x, obs, w, true, -1), k.used) << k.row;
  }
  double x, obs, w;
  ASSERT_TRUE(t.GetData(8, x, obs, w, true, -1));
  // The fitter is handed the transformed x, ln(6), and not the typed 6.
  EXPECT_NEAR(x, std::log(6.0), 1e-15);
  EXPECT_EQ(obs, 16.0);
  EXPECT_EQ(w, 1.0);
  // GetData also puts x into the table's variable, which is where an expression finds it when it
  // is evaluated for the row.
  EXPECT_NEAR(t.XVar()->GetValue(), std::log(6.0), 1e-15);
  // Sigma exactly 1 wherever it is positive: all weights one.
  EXPECT_TRUE(t.AllWeightsOne());
  // One positive Sigma other than 1 is enough to end it. Rows 5 and 6, with 0 and -2, did not
  // count before, as they are not used.
  t.Data->SetValue(1, t.WeightCol(), 1.5);
  EXPECT_FALSE(t.AllWeightsOne());
  t.SetModified(false);
}

TEST(DataTable, ExpressionFitShowsObsMinusCalcAndTheAverageError) {
  AxesScope axes;
  // A plain table: its own default variables serve the fit.
  TBaseDataChild t;
  // The points lie on 2x + 1, so each Obs-Calc must vanish except for rounding.
  Fill(t, {{1, 3}, {2, 5}, {3, 7}, {4, 9}, {5, 11}});
  Fit(t, "m*x+c");
  ASSERT_TRUE(t.FitShown());
  for (int r = 1; r <= 5; ++r)
    EXPECT_NEAR(t.Data->GetValue(r, 3), 0.0, 1e-12) << r;
  EXPECT_EQ(t.nObsT->text(), "5");

  // Seeded noise: the fitted line is the closed-form one, and the average
  // error is the root of the residual sum over n - 2.
  std::mt19937 rng(1234);
  // The numbers a normal distribution draws may differ between standard libraries even with one
  // seed. The test can bear that, as the expected line is computed from the same rows.
  std::normal_distribution<double> noise(0, 0.3);
  std::vector<Row> rows;
  for (int i = 0; i < 5; ++i)
    rows.push_back({double(i) * 0.7 + 0.2, 1.5 * (double(i) * 0.7 + 0.2) - 2 + noise(rng)});
  // Overwrites the same five rows. These edits drop the fit shown before, so the function has to
  // be fitted again.
  Fill(t, rows);
  TNLFitCore& core = Fit(t, "m*x+c", 3);
  const Line want = LeastSquaresLine(rows, false);
  TDataSourceFitter* f = t.GetDataSource()->GetDataSourceFitter();
  EXPECT_NEAR(f->GetVariable("m"), want.m, 1e-9);
  EXPECT_NEAR(f->GetVariable("c"), want.c, 1e-9);
  double sum = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const double oc = rows[i].y - (want.m * rows[i].x + want.c);
    EXPECT_NEAR(t.Data->GetValue(int(i) + 1, 3), oc, 1e-9);
    sum += oc * oc;
  }
  // Five rows less two parameters leave 3 to divide by.
  EXPECT_NEAR(t.Sigma, std::sqrt(sum / 3), 1e-9);
  EXPECT_FALSE(t.AverageErrorT->isHidden());
  EXPECT_EQ(t.AverageErrorT->text().toStdString(), MathSup::DToSM(t.Sigma, 7));
  EXPECT_EQ(t.LastnPar, 2);
  (void)core;

  // Editing a y value drops the fit shown.
  t.Data->SetValue(2, 2, 100);
  EXPECT_FALSE(t.FitShown());
  // Row 1 loses its Obs-Calc although row 2 was edited: a change in one cell makes the whole fit
  // out of date, not one row of it.
  EXPECT_FALSE(t.Data->GetValid(1, 3));
  EXPECT_TRUE(t.AverageErrorT->text().isEmpty());
  EXPECT_TRUE(t.nObsT->text().isEmpty());
  EXPECT_EQ(t.FitExpr(), nullptr);
  // With no fit shown, a null expression only stores the count.
  t.SetFitExpr(nullptr, 3);
  EXPECT_EQ(t.LastnPar, 3);
  EXPECT_FALSE(t.FitShown());
  t.SetModified(false);
}

TEST(DataTable, WeightedFitSumsResidualsOverSigmaAndFewRowsHideTheError) {
  AxesScope axes;
  TBaseDataChild t;
  // Has to come before Fill, which otherwise leaves out the sigmas.
  t.SetWeighted(true);
  const std::vector<Row> rows = {{0, 1.1, 0.1}, {1, 2.8, 0.2}, {2, 5.3, 0.1},
                                 {3, 6.9, 0.4}, {4, 9.2, 0.3}, {5, 10.8, 0.2}};
  Fill(t, rows);
  Fit(t, "m*x+c", 3);
  const Line want = LeastSquaresLine(rows, true);
  double sum = 0;
  for (const Row& r : rows) {
    // Residuals are measured in units of their own sigma, so the average error has no dimension
    // here: near 1 means the scatter agrees with the sigmas given.
    const double z = (r.y - (want.m * r.x + want.c)) / r.s;
    sum += z * z;
  }
  // Six rows less two parameters leave 4.
  EXPECT_NEAR(t.Sigma, std::sqrt(sum / 4), 1e-9);
  EXPECT_FALSE(t.AverageErrorT->isHidden());

  // As many rows as parameters: no average error.
  TBaseDataChild two;
  // Two rows and two parameters leave 0 to divide by, so the error is hidden although the fit
  // itself is shown.
  Fill(two, {{1, 2}, {2, 4}});
  Fit(two, "m*x+c", 1);
  ASSERT_TRUE(two.FitShown());
  EXPECT_TRUE(two.AverageErrorT->isHidden());
  // Fewer rows than parameters (the fit shown again after a row went): no
  // root of a negative number either.
  two.Data->SetValid(2, 1, false);
  TDataSourceFitter* f = two.GetDataSource()->GetDataSourceFitter();
  // Shows the fitter's expression again by hand, with its two parameters. With one row left the
  // divisor would be 1 - 2 = -1.
  two.SetFitExpr(f->Expr(), 2);
  EXPECT_EQ(two.ObservationCount(), 1);
  EXPECT_TRUE(two.AverageErrorT->isHidden());
  t.SetModified(false);
  two.SetModified(false);
}

TEST(DataTable, TransformTexts) {
  AxesScope axes;
  TBaseDataChild t;
  t.SetXFunctionText("1/x");
  ASSERT_TRUE(t.XTransformed());
  // The bare variable, once blanks are trimmed, changes nothing, so it counts as no transform: its
  // text is cleared and Obs-Calc moves back to column 3.
  t.SetXFunctionText(" x ");
  EXPECT_FALSE(t.XTransformed());
  EXPECT_EQ(t.XFunctionText(), "");
  EXPECT_EQ(t.GetOMCCol(), 3);
  t.SetXFunctionText("ln(x)");
  // Differs from the present text in case alone, so it is taken as the same transform and the
  // earlier spelling stays.
  t.SetXFunctionText("LN(X)");
  EXPECT_EQ(t.XFunctionText(), "ln(x)");
  // A formula the grid cannot compile: the transform is off, its text the
  // title of its empty column, and the rows use x itself.
  t.SetXFunctionText("ln(x");
  EXPECT_FALSE(t.XTransformed());
  EXPECT_EQ(t.XFunctionText(), "ln(x");
  EXPECT_EQ(t.Data->GetTitle(t.XTransCol()), "ln(x");
  EXPECT_EQ(t.Data->GetTitle(t.GetOMCCol()), "Obs-Calc");
  Fill(t, {{4, 1}});
  double x, obs, w;
  // The broken column is empty, but that does not rule the row out as a failed transform would. x
  // comes straight from column 1.
  ASSERT_TRUE(t.GetData(1, x, obs, w, false, -1));
  EXPECT_EQ(x, 4.0);
  t.SetModified(false);
}

TEST(DataTable, NewTablesTakeTheStylesUsedLeast) {
  AxesScope axes;
  std::vector<std::unique_ptr<TBaseDataChild>> others;
  // Pattern 0 is used twice and 1 once, marks 0, 1 and 2 once each, the first colour twice and the
  // second once. The lowest unused choice is then pattern 2, mark 3 and the third colour. Each
  // list is weighed on its own.
  const int patterns[3] = {0, 0, 1}, marks[3] = {0, 1, 2};
  const int colours[3] = {DefaultPenColour[0], DefaultPenColour[1], DefaultPenColour[0]};
  for (int i = 0; i < 3; ++i) {
    others.push_back(std::make_unique<TBaseDataChild>());
    others.back()->LineStyle.SetPattern(patterns[i]);
    others.back()->MarkStyle.SetMarkType(TMarkType(marks[i]));
    others.back()->SetColour(colours[i]);
  }
  TBaseDataChild t;
  t.EnsureDifferentStyle();
  EXPECT_EQ(t.LineStyle.Pattern(), 2);
  EXPECT_EQ(int(t.MarkStyle.MarkType()), 3);
  EXPECT_EQ(t.GetColour(), DefaultPenColour[2]);
}

TEST(DataTable, JoinButtonsAlternateWithoutJoinSelected) {
  AxesScope axes;
  TBaseDataChild t;
  EXPECT_EQ(t.JoinStyle(), TJoinStyle::JoinCurrent);
  t.JoinAllBtn->click();
  EXPECT_EQ(t.JoinStyle(), TJoinStyle::JoinAll);
  // With its button hidden, join selected is not on offer, and setting it falls back to joining
  // nothing.
  t.JoinCurrentBtn->hide();
  t.SetJoinStyle(TJoinStyle::JoinCurrent);
  EXPECT_EQ(t.JoinStyle(), TJoinStyle::JoinNone);
  // The start is JoinNone. Each click flips between none and all whichever of the two buttons is
  // hit, so clicking the button of the current style switches away from it.
  const TJoinStyle expected[] = {TJoinStyle::JoinAll, TJoinStyle::JoinNone, TJoinStyle::JoinAll,
                                 TJoinStyle::JoinNone};
  QToolButton* buttons[] = {t.JoinNoneBtn, t.JoinNoneBtn, t.JoinAllBtn, t.JoinAllBtn};
  for (int i = 0; i < 4; ++i) {
    buttons[i]->click();
    EXPECT_EQ(t.JoinStyle(), expected[i]) << i;
    // The button has to follow the style, not the click: on the second press of JoinAllBtn it must
    // end up unchecked.
    EXPECT_EQ(t.JoinAllBtn->isChecked(), expected[i] == TJoinStyle::JoinAll);
  }
}

TEST(DataTable, PropertyFileRestoresTheTableAndItsFit) {
  AxesScope axes;
  TBaseDataChild a;
  a.setWindowTitle("decay run");
  a.SetNDim(1);
  a.SetXFunctionText("x*10");
  const std::vector<Row> rows = {{1, 2.1}, {2, 3.9}, {3, 6.2}, {4, 7.8}, {5, 10.1}};
  Fill(a, rows);
  Fit(a, "m*x+c", 3);
  ASSERT_TRUE(a.FitShown());
  // The transform column comes before Obs-Calc, so its place is asked for and not written as 3.
  const int omc = a.GetOMCCol();
  std::vector<double> oc;
  for (int r = 1; r <= 5; ++r)
    oc.push_back(a.Data->GetValue(r, omc));
  const QString avgErr = a.AverageErrorT->text();
  EXPECT_FALSE(avgErr.isEmpty());
  const std::string text = a.SaveToText();
  // Saving must leave the figures on display as they were.
  EXPECT_EQ(a.AverageErrorT->text(), avgErr);
  EXPECT_NE(text.find("[Local]"), std::string::npos);
  EXPECT_NE(text.find("[Fit]"), std::string::npos);
  EXPECT_NE(text.find("FitOK=True"), std::string::npos);
  EXPECT_NE(text.find("Data.ColumnVariableNames.count=2"), std::string::npos);
  EXPECT_NE(text.find("LineStyle.Pattern="), std::string::npos);

  TBaseDataChild b;
  // The reader takes the saved text straight from memory. The second table starts from its
  // defaults, so whatever it shows afterwards came from that text.
  TPropReader reader = TPropReader::FromText(text);
  b.ReadFromPropStream(reader);
  EXPECT_EQ(b.windowTitle(), "decay run");
  EXPECT_EQ(b.NDim(), 1);
  EXPECT_EQ(b.XFunctionText(), "x*10");
  EXPECT_EQ(Titles(b), Titles(a));
  EXPECT_EQ(b.LastnPar, 2);
  ASSERT_TRUE(b.FitShown());
  TDataSourceFitter* fa = a.GetDataSource()->GetDataSourceFitter();
  TDataSourceFitter* fb = b.GetDataSource()->GetDataSourceFitter();
  EXPECT_EQ(fb->FunctionText(), "m*x+c");
  // Both parameters pass through decimal text, so they are compared within 1e-13 and not bit for
  // bit.
  EXPECT_NEAR(fb->GetVariable("m"), fa->GetVariable("m"), 1e-13);
  EXPECT_NEAR(fb->GetVariable("c"), fa->GetVariable("c"), 1e-13);
  for (int r = 1; r <= 5; ++r) {
    EXPECT_EQ(b.Data->GetValue(r, 1), rows[size_t(r - 1)].x);
    EXPECT_NEAR(b.Data->GetValue(r, omc), oc[size_t(r - 1)], 1e-12);
  }
  EXPECT_EQ(b.AverageErrorT->text(), a.AverageErrorT->text());

  // Without [Fit] the fit set-up and figures stay as they were; without
  // [Data] the numbers do.
  const size_t fit = text.find("[Fit]"), data = text.find("[Data]");
  // Cuts out what lies between the two headings, which relies on [Fit] being written before
  // [Data].
  const std::string noFit = text.substr(0, fit) + text.substr(data);
  // Sets a function that is not in the saved text. If reading without [Fit] still touched the fit
  // set-up, m*x+c would come back.
  b.GetDataSource()->GetNLFitDlg()->SetFunctionText("a*x+b");
  b.GetDataSource()->GetNLFitDlg()->CheckFunctionClick();
  const double sigma = b.Sigma;
  const int32_t lastnPar = b.LastnPar;
  TPropReader r1 = TPropReader::FromText(noFit);
  b.ReadFromPropStream(r1);
  EXPECT_EQ(b.GetDataSource()->GetNLFitDlg()->GetFunctionText(), "a*x+b");
  EXPECT_EQ(b.LastnPar, lastnPar);
  EXPECT_EQ(b.Sigma, sigma);
  // The saved table has 1 in this cell, so 99 survives only if reading leaves the numbers alone.
  b.Data->SetValue(1, 1, 99);
  const std::string noData = text.substr(0, data);
  TPropReader r2 = TPropReader::FromText(noData);
  b.ReadFromPropStream(r2);
  EXPECT_EQ(b.Data->GetValue(1, 1), 99.0);
  a.SetModified(false);
  b.SetModified(false);
}

TEST(DataTable, PopupInsertsAndDeletesRows) {
  AxesScope axes;
  TBaseDataChild t;
  Fill(t, {{1, 10}, {2, 20}, {3, 30}});
  // The column comes first, then the row: the cursor stands in row 2. The new row goes in there,
  // so x = 2 moves to row 3 and y = 30 to row 4.
  t.Data->FocusCell(1, 2, true);
  t.InsertRowItem->trigger();
  EXPECT_EQ(t.Data->RowCount(), 101);
  EXPECT_EQ(t.Data->GetValue(1, 1), 1.0);
  EXPECT_FALSE(t.Data->GetValid(2, 1));
  EXPECT_FALSE(t.Data->GetValid(2, 2));
  EXPECT_EQ(t.Data->GetValue(3, 1), 2.0);
  EXPECT_EQ(t.Data->GetValue(4, 2), 30.0);
  // Rows 2 and 3 selected: both go, the rest moves up.
  t.Data->SetSelection({1, 2, 2, 3});
  t.DeleteRowItem->trigger();
  EXPECT_EQ(t.Data->RowCount(), 99);
  EXPECT_EQ(t.Data->GetValue(1, 1), 1.0);
  EXPECT_EQ(t.Data->GetValue(2, 1), 3.0);
  EXPECT_FALSE(t.Data->GetValid(3, 1));
  EXPECT_TRUE(t.GetModified());
  t.SetModified(false);
}

TEST(DataTable, AFilesColumnCountCannotMakeTheGridHuge) {
  AxesScope axes;
  TBaseDataChild t;
  // A column count read from a file decides how large the grid gets, so it must be checked before
  // it is used. Weighted stands after it in the same section and shows that reading goes on.
  TPropReader reader = TPropReader::FromText("[Local]\nnDim=2000000000\nWeighted=True\n");
  t.ReadFromPropStream(reader);
  EXPECT_EQ(t.NDim(), 1); // the count is refused, the rest read
  EXPECT_TRUE(t.Weighted());
  // Column 0, x, y, Sigma and Obs-Calc.
  EXPECT_EQ(t.Data->ColCount(), 5);
  // A sensible count is still accepted, on the same table that refused the other.
  TPropReader two = TPropReader::FromText("[Local]\nnDim=2\n");
  t.ReadFromPropStream(two);
  EXPECT_EQ(t.NDim(), 2);
  t.SetModified(false);
}

TEST(DataTable, ModifiedJoinsTheGridAndTheFitDialog) {
  AxesScope axes;
  TBaseDataChild t;
  EXPECT_FALSE(t.GetModified());
  t.Data->SetValue(1, 1, 1);
  EXPECT_TRUE(t.GetModified());
  t.SetModified(false);
  EXPECT_FALSE(t.GetModified());
  TNLFitCore& core = *t.GetDataSource()->GetNLFitDlg();
  // The table has one flag for the outside, made up of the grid's and the fit's. Setting either
  // raises it, and SetModified(false) has to clear both, or a saved table would still count as
  // changed.
  core.SetModified(true);
  EXPECT_TRUE(t.GetModified());
  t.SetModified(false);
  EXPECT_FALSE(core.GetModified());
  // Showing a fit is no edit of the table.
  Fill(t, {{1, 1}, {2, 2}, {3, 3.5}});
  t.SetModified(false);
  core.SetFunctionText("m*x+c");
  core.FitOnceClick();
  // The grid's own flag is read and not GetModified, which also takes in the fit. The fit fills
  // the Obs-Calc column, and that must not pass for typing.
  EXPECT_FALSE(t.Data->Modified);
  t.SetModified(false);
}

TEST(DataTable, ScreenshotWithAFitShown) {
  AxesScope axes;
  auto* t = new TDataTableForm;
  QPointer<TDataTableForm> guard(t);
  t->setWindowTitle("[Untitled 1]");
  std::vector<Row> rows;
  // A line with a small fixed ripple: the average error is not zero, and the picture has the same
  // numbers in each run.
  for (int i = 1; i <= 8; ++i)
    rows.push_back({double(i), 0.8 * i + 1.2 + 0.05 * std::sin(3.1 * i)});
  Fill(*t, rows);
  t->show();
  // Through the fit window, as a user fits.
  t->FitItem->trigger();
  // Finds the window that belongs to this table's fit state, the one the menu item has just
  // opened.
  TNLFitDlg* dlg = NLFitDlg::Window(*t->GetDataSource()->GetNLFitDlg());
  ASSERT_NE(dlg, nullptr);
  dlg->FunctionTextEdit->setText("m*x+c");
  dlg->FitOnce->click();
  dlg->FitOnce->click();
  ASSERT_TRUE(t->FitShown());
  EXPECT_EQ(t->nObsT->text(), "8");
  EXPECT_FALSE(t->AverageErrorT->text().isEmpty());
  t->resize(t->Data->NaturalWidth() + 40, 330);
  EXPECT_EQ(GuiTest::Screenshot(t, "DataTable"), "");
  t->SetModified(false);
  delete t;
}

// ---------------------------------------------------------------------------
// Through the main window

class DataTableMenus : public testing::Test {
protected:
  DataTableMenus() : installed(prompts) {
    // Comes before the main window is made, so that its Data Table item has a handler when the
    // form sets up its menus.
    DataTable::Install();
    DataTable::ResetUntitledCount();
    Axes::FreeAxesDlg();
    document = std::make_unique<TMainDocument>();
    form = std::make_unique<TMainForm>(*document);
    form->setGeometry(50, 40, 700, 300);
    form->show();
    // Lets the pending show and resize events run, so that tests read real window positions.
    QApplication::processEvents();
    dir = std::filesystem::path(testing::TempDir()) / "tables";
    std::filesystem::create_directories(dir);
  }
  ~DataTableMenus() override {
    for (int i = MDIChildForm::GetMDIChildCount() - 1; i >= 0; --i)
      if (auto* t = qobject_cast<TBaseDataChild*>(MDIChildForm::GetMDIChildren(i))) {
        t->SetModified(false);
        delete t;
      }
    // The form was built on a reference to the document, so it has to go first. The tables are
    // already deleted by the loop above.
    form.reset();
    document.reset();
    // The handler and the file-opening hook belong to the whole program, not to this form. Left in
    // place, they would act in later tests.
    MainMenus::RegisterHandler("DataTableItem", nullptr);
    TMainForm::OpenOtherFile = nullptr;
    Axes::FreeAxesDlg();
  }
  // Compares the plain text of the entries and looks just one level deep, not into submenus. The
  // result is null when nothing matches, so a caller that triggers it directly relies on the item
  // being there.
  QAction* MenuItem(QMenuBar* bar, const QString& menu, const QString& item) {
    for (QAction* top : bar->actions())
      if (top->menu() && GuiTest::PlainText(top->text()) == menu)
        for (QAction* a : top->menu()->actions())
          if (GuiTest::PlainText(a->text()) == item) return a;
    return nullptr;
  }
  // Windows are counted from 0 in the order of the list. The result is null for a window that is
  // not a data table.
  TDataTableForm* Table(int i) {
    return qobject_cast<TDataTableForm*>(MDIChildForm::GetMDIChildren(i));
  }

  // Stands before the document and the form, so it is in place when they are built and goes after
  // them.
  TFreshHome home;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed;
  std::unique_ptr<TMainDocument> document;
  std::unique_ptr<TMainForm> form;
  std::filesystem::path dir;
};

TEST_F(DataTableMenus, ViewDataTableOpensNumberedTablesBelowTheMainWindow) {
  QAction* item = MenuItem(form->MenuBar(), "View", "Data Table");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isVisible());
  item->trigger();
  item->trigger();
  QApplication::processEvents();
  ASSERT_EQ(MDIChildForm::GetMDIChildCount(), 2);
  EXPECT_EQ(Table(0)->windowTitle(), "[Untitled 1]");
  EXPECT_EQ(Table(1)->windowTitle(), "[Untitled 2]");
  // Top plus height is the first row under the frame. QRect::bottom() would be one less: 339 for a
  // top of 40 and a height of 300.
  const int frameBottom = form->frameGeometry().top() + form->frameGeometry().height();
  for (int i = 0; i < 2; ++i)
    EXPECT_GE(Table(i)->frameGeometry().top(), frameBottom) << i;
  // Stacked from the main window's Window menu: side by side below it.
  QAction* stack = MenuItem(form->MenuBar(), "Window", "Stack");
  ASSERT_NE(stack, nullptr);
  stack->trigger();
  QApplication::processEvents();
  EXPECT_GE(Table(0)->frameGeometry().top(), frameBottom);
  // Stack is expected to put the tables next to each other: one common top edge, with the first
  // table to the left.
  EXPECT_EQ(Table(0)->frameGeometry().top(), Table(1)->frameGeometry().top());
  EXPECT_LT(Table(0)->geometry().left(), Table(1)->geometry().left());
  EXPECT_NE(MenuItem(form->MenuBar(), "Window", "Cascade"), nullptr);
  EXPECT_NE(MenuItem(form->MenuBar(), "Window", "Tile"), nullptr);
  EXPECT_NE(MenuItem(form->MenuBar(), "Window", "Arrange"), nullptr);
}

TEST_F(DataTableMenus, SaveAsThenOpenReproducesTheTable) {
  TDataTableForm* t = DataTable::NewTable();
  Fill(*t, {{1, 2}, {2, 4.5}, {3, 5.5}, {4, 8.2}});
  // The function is checked but not fitted, so the file has to carry a fit set-up without any
  // result.
  t->GetDataSource()->GetNLFitDlg()->SetFunctionText("a*x*x+b");
  t->GetDataSource()->GetNLFitDlg()->CheckFunctionClick();
  t->SetWeighted(false);
  t->MarkStyle.SetMarkType(TMarkType(5));
  // The name has no extension; saving must add .dtb, which the window title then shows as well.
  const std::string path = (dir / "first").string();
  prompts.Files.push_back(path);
  MenuItem(t->MenuBar, "File", "Save As...")->trigger();
  ASSERT_TRUE(std::filesystem::exists(path + ".dtb"));
  EXPECT_EQ(t->windowTitle(), "first.dtb");
  EXPECT_FALSE(t->GetModified());
  ASSERT_FALSE(prompts.Dialogs.empty());
  EXPECT_EQ(prompts.Dialogs.back().Filter, TDataTableForm::Filter);

  prompts.Files.push_back(path + ".dtb");
  MenuItem(t->MenuBar, "File", "Open...")->trigger();
  ASSERT_EQ(MDIChildForm::GetMDIChildCount(), 2);
  TDataTableForm* u = Table(1);
  EXPECT_EQ(u->windowTitle(), "first.dtb");
  // Comparing the two saved texts covers every property the table writes, without naming each.
  // Mark type 5 is checked on its own, as a property left out of both texts would go unnoticed.
  EXPECT_EQ(u->SaveToText(), t->SaveToText());
  EXPECT_EQ(int(u->MarkStyle.MarkType()), 5);
  EXPECT_FALSE(u->GetModified());

  // The file is among the main window's recent files, and opens from there.
  const std::vector<std::string>& recent = document->RecentFiles.Items();
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent.front(), path + ".dtb");
  // Opening from the recent files makes another window, even though two tables already show this
  // file.
  form->MRUFileListMRUItemClick(path + ".dtb");
  ASSERT_EQ(MDIChildForm::GetMDIChildCount(), 3);
  EXPECT_EQ(Table(2)->SaveToText(), t->SaveToText());

  // A file that does not read: the message, and no window.
  // (a folder of that name: no file to read, whoever runs the test)
  const std::string bad = (dir / "folder.dtb").string();
  std::filesystem::create_directories(bad);
  prompts.Files.push_back(bad);
  // Emptied so that the last entry can only come from the failed opening.
  prompts.Asked.clear();
  MenuItem(t->MenuBar, "File", "Open...")->trigger();
  EXPECT_EQ(MDIChildForm::GetMDIChildCount(), 3);
  ASSERT_FALSE(prompts.Asked.empty());
  // rfind with start 0 finds the text just at the very beginning, so this asks whether the entry
  // starts with ErrorBox.
  EXPECT_EQ(prompts.Asked.back().rfind("ErrorBox", 0), 0u) << prompts.Asked.back();
}

TEST_F(DataTableMenus, AChangedTableAsksBeforeItCloses) {
  QAction* item = MenuItem(form->MenuBar(), "View", "Data Table");
  item->trigger();
  item->trigger();
  item->trigger();
  // A QPointer turns null when its window is deleted, so a table that closed in spite of the
  // refusal fails the check below and is not used after its end.
  QPointer<TDataTableForm> first = Table(0);
  first->Data->SetValue(1, 1, 5);
  // The answer to the next question, queued before the menu item asks it: false refuses to
  // discard.
  prompts.Answers.push_back(false);
  MenuItem(first->MenuBar, "File", "Close")->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "ConfirmOKCancel: [Untitled 1] has changed: discard?");

  // The main window asks the changed tables in turn and stops at a refusal.
  Table(1)->Data->SetValue(1, 1, 5);
  Table(2)->Data->SetValue(1, 1, 5);
  prompts.Asked.clear();
  // Three tables are changed, as the first still has its edit. It is given up with true, the
  // second is refused with false, and the third must not be asked at all, so two questions are
  // expected and the main window stays.
  prompts.Answers = {true, false};
  form->close();
  QApplication::processEvents();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(prompts.Asked,
            (std::vector<std::string>{"ConfirmOKCancel: [Untitled 1] has changed: discard?",
                                      "ConfirmOKCancel: [Untitled 2] has changed: discard?"}));
}
