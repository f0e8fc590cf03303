// How a data table draws itself into a graph of the data-graph window: its
// points, joined lines, error bars, fitted curve and obs - calc points, the
// limits it needs, and the information block beside a printed graph.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "lutils/InteractiveFit.h"
#include "utils/Expr.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "wutils/GraphM.h"
#include "wutils/gui/FormGrid.h"
#include "wutils/gui/MDIChildForm.h"

namespace {

// The joined points waiting to be drawn.
struct TPolyline {
  std::vector<double> X, Y;
  void Add(double x, double y) {
    X.push_back(x);
    Y.push_back(y);
  }
  // A single point draws nothing.
  void Purge(TGraphM& g) {
    // Starts the path at the first point and joins the others in the order they were added.
    if (X.size() > 1) {
      g.ClipPoint(X[0], Y[0]);
      for (size_t i = 1; i < X.size(); ++i)
        g.ClipJoin(X[i], Y[i]);
    }
    // The points go even when nothing was drawn, so a lone point is never joined to the next
    // group.
    X.clear();
    Y.clear();
  }
};

// The x of sample k of n across x1 .. x2; n = 0 is the one sample at x1.
double Sample(double x1, double x2, int32_t k, int32_t n) {
  // With n = 4 over 0 .. 10, k = 0 .. 4 gives 0, 2.5, 5, 7.5 and 10: n + 1 samples, both ends
  // included.
  return n > 0 ? x1 + (x2 - x1) * double(k) / double(n) : x1;
}

// A formula that throws or gives an infinity or NaN counts as having no value at this x. The
// caller must not use v after false, as it may be unset or not finite.
bool Evaluate(TExpr& e, double& v) {
  try {
    v = e.Value();
  } catch (const std::exception&) {
    return false;
  }
  return std::isfinite(v);
}

std::string Sig7(double v) {
  return FloatToStrPrec(v, 7);
}

double Width(TGraphM& g, const std::string& s) {
  return s.empty() ? 0.0 : g.TextExtent(s).X;
}

} // namespace

// Draws the rows first and the fitted curve after them, so the curve lies on top. Joined points
// are gathered in a TPolyline and drawn when their group ends, while symbols are drawn row by row.
void TBaseDataChild::PlotData(TGraphM& g, const TOnPlotPoint& onPlotPoint) {
  g.StyleT(DataLineStyle);
  if (!HideDataAndLine()) {
    const bool joinAll = m_joinStyle == TJoinStyle::JoinAll;
    // Starts the comparison values afresh for this drawing, one for each independent variable; a
    // negative m_nDim gives an empty list.
    if (joinAll) JoinValues.assign(size_t(std::max(m_nDim, 0)), 0.0);
    const bool errorBars = !AllWeightsOne();
    TPolyline line;
    // Row 0 holds the column titles, so the data starts at row 1.
    for (int32_t r = 1; r < Data->RowCount(); ++r) {
      double x, obs, w;
      if (!GetData(r, x, obs, w, joinAll, -1)) continue;
      if (errorBars) {
        g.ErrorBarY(x, obs - w, obs + w, MarkStyle.Colour(), -1, 0);
        continue;
      }
      // A reported change ends the group: its line is drawn before the current point is added,
      // which then begins the next one. On the first row this does no harm, since Purge draws
      // nothing for an empty line.
      if (joinAll && CurValChanged(false)) line.Purge(g);
      if (joinAll || (m_allSelected && m_joinStyle == TJoinStyle::JoinCurrent && m_nDim >= 2))
        line.Add(x, obs);
      if (!m_hideData) g.SymbolT(x, obs, MarkStyle, -1, 0, false);
      if (onPlotPoint) onPlotPoint(this, r, x, obs, false);
    }
    // The last group has no following change to end it.
    line.Purge(g);
  }
  if (FittedColourAsData) LineStyle.SetColour(MarkStyle.Colour());
  g.StyleT(LineStyle);
  if (!m_fitShown || m_hideFitted) return;
  double x1, x2, y1, y2;
  g.MapArg(x1, x2, y1, y2);
  // Without a formula the fit is a straight line, for which the two ends of the visible x range
  // are enough.
  if (!m_fitExpr) {
    g.ClipPoint(x1, x1 * Gradient + Intercept);
    g.ClipJoin(x2, x2 * Gradient + Intercept);
    return;
  }
  SetAllValues();
  const int32_t n = Axes::AxesDlg()->GetNCurvePoints();
  // A negative count draws no curve; zero gives one sample, which sets a start point but joins
  // nothing.
  if (n < 0) return;
  TVariable* xv = XVar();
  bool started = false;
  for (int32_t k = 0; k <= n; ++k) {
    const double x = Sample(x1, x2, k, n);
    xv->SetValue(x);
    double y;
    // A sample without a value is left out, and the next good one is joined to the last good one.
    if (!Evaluate(*m_fitExpr, y)) continue;
    // The first sample with a value must set the start point, and that need not be k = 0 if the
    // formula fails at the left end.
    if (started) {
      g.ClipJoin(x, y);
    } else {
      g.ClipPoint(x, y);
      started = true;
    }
  }
}

// Draws each row at its obs - calc value instead of its observed value, with the same weight as
// the error bar. The final true passed to onPlotPoint tells these points from the ones PlotData
// reports.
void TBaseDataChild::PlotOC(TGraphM& g, const TOnPlotPoint& onPlotPoint) {
  if (!m_fitShown || m_hideData) return;
  const bool errorBars = !AllWeightsOne();
  g.StyleT(LineStyle);
  for (int32_t r = 1; r < Data->RowCount(); ++r) {
    double x, obs, w, oc;
    if (!GetOC(r, x, obs, w, oc, -1)) continue;
    if (errorBars)
      g.ErrorBarY(x, oc - w, oc + w, MarkStyle.Colour(), -1, 0);
    else
      g.SymbolT(x, oc, MarkStyle, -1, 0, false);
    if (onPlotPoint) onPlotPoint(this, r, x, oc, true);
  }
}

// Widens l to take in this table. NX and NY count the values taken so far, and zero means that the
// limits are not set yet, so a caller can pass the same l and counters on to gather several
// tables. The curve pass samples between l.XMin and l.XMax, so these must be known before it is
// called.
void TBaseDataChild::DetermineLimits(TDataLimits& l, int32_t& NY, int32_t& NX, bool freeXMin,
                                     bool freeXMax, bool curve, bool oc, int32_t zIndex) {
  SetAllValues();
  // zIndex counts from 1 and the variables from 0; zero or less means that there is no z axis.
  TVariable* z = zIndex > 0 ? GetVariable(zIndex - 1) : nullptr;
  const auto checkY = [&](double v) {
    if (!std::isfinite(v)) return;
    // The first value replaces whatever the limits held, so they need no starting values.
    if (NY == 0) {
      l.YMin = l.YMax = v;
    } else {
      l.YMin = std::min(l.YMin, v);
      l.YMax = std::max(l.YMax, v);
    }
    ++NY;
  };
  if (curve) {
    if (!m_fitShown || m_hideFitted) return;
    if (!m_fitExpr) {
      // A straight line has its extremes at the ends of the range.
      checkY(l.XMin * Gradient + Intercept);
      checkY(l.XMax * Gradient + Intercept);
      return;
    }
    const int32_t n = Axes::AxesDlg()->GetNCurvePoints();
    if (n < 0) return;
    TVariable* xv = XVar();
    for (int32_t k = 0; k <= n; ++k) {
      xv->SetValue(Sample(l.XMin, l.XMax, k, n));
      double y;
      if (Evaluate(*m_fitExpr, y)) checkY(y);
    }
    // The curve pass ends here and leaves the observation count alone.
    return;
  }
  if (HideDataAndLine() && m_hideFitted) return;
  const bool errorBars = !AllWeightsOne();
  int32_t used = 0;
  for (int32_t r = 1; r < Data->RowCount(); ++r) {
    double x, obs, w, y;
    const bool ok = oc ? GetOC(r, x, obs, w, y, zIndex) : GetData(r, x, y, w, zIndex > 0, zIndex);
    if (!ok) continue;
    // A limit that is not free acts as a filter: a point beyond it affects neither the y limits
    // nor the count.
    if ((!freeXMin && x < l.XMin) || (!freeXMax && x > l.XMax)) continue;
    // When no error bars are drawn, the weights must not widen the y range.
    if (!errorBars) w = 0;
    const double zv = z ? z->GetValue() : 0;
    if (NX == 0) {
      if (freeXMin) l.XMin = x;
      if (freeXMax) l.XMax = x;
      if (z) l.ZMin = l.ZMax = zv;
    } else {
      if (freeXMin) l.XMin = std::min(l.XMin, x);
      if (freeXMax) l.XMax = std::max(l.XMax, x);
      if (z) {
        l.ZMin = std::min(l.ZMin, zv);
        l.ZMax = std::max(l.ZMax, zv);
      }
    }
    ++NX;
    if (!HideDataAndLine()) {
      // The lower end goes through checkY, which sets both limits if this is the first value; the
      // upper end then needs to raise YMax only, and NY grows by one for the point. With y = 5 and
      // w = 2 as the first point, both limits become 3 and YMax then rises to 7.
      checkY(y - w);
      if (std::isfinite(y + w) && y + w > l.YMax) l.YMax = y + w;
    }
    // Rows are counted even when the points are hidden, because ShowFitInfo prints this number.
    ++used;
  }
  m_observationCount = used;
  nObsT->setText(QString::number(used));
}

// ---------------------------------------------------------------------------
// The information block

void TBaseDataChild::ShowTitle(TGraphM& g, double& width, double& y, bool measure) {
  const double h = std::round(g.CellHeight());
  const double c = std::round(g.AvCharWidth());
  const std::string caption = windowTitle().toStdString();
  const bool legend = MDIChildForm::GetMDIChildCount() > 2;
  // NewTable's "[Untitled 1]" style of caption is left out unless a legend is needed to tell the
  // tables apart.
  if (!SameText(caption.substr(0, std::min<size_t>(9, caption.size())), "[Untitled") || legend) {
    double w = Width(g, caption);
    if (!measure) g.TextI(0, y, caption);
    if (legend) {
      if (!measure) {
        // A sample of the fitted line with the data mark on it, level with
        // the caption.
        const TLineStyle saved = g.GetLineStyle();
        g.SetLineStyle(LineStyle);
        g.Move(w + c, y + h / 2);
        // The line runs from 1 to 13 character widths after the caption, which puts the mark at 7
        // in its middle.
        g.Vector(w + 13 * c, y + h / 2);
        g.SetLineStyle(saved);
        g.MarkT(w + 7 * c, y + h / 2, MarkStyle);
      }
      w += 13 * c;
    }
    width = std::max(width, w);
    y += h;
  }
  if (!OpenDialogFileName.empty() && !SameText(OpenDialogFileName, caption)) {
    if (!measure) g.TextI(0, y, OpenDialogFileName);
    width = std::max(width, Width(g, OpenDialogFileName));
    y += h;
  }
}

void TBaseDataChild::ShowFitInfo(TGraphM& g, double& width, double& y, bool measure) {
  const double h = std::round(g.CellHeight());
  const double c = g.AvCharWidth();
  // The measured width is an estimate from the average character width. It counts bytes, so the
  // two-byte plus-minus sign counts twice.
  const auto txt = [&](const std::string& s) {
    if (measure)
      width = std::max(width, std::round(c * double(s.size())));
    else
      g.TextI(0, y, s);
    y += h;
  };
  if (!m_fitExpr) {
    txt("Linear Least Squares Fit");
    txt("Intercept: " + MathSup::DToSM(Intercept, 12) + "  \xC2\xB1 " +
        MathSup::DToSM(InterceptSigma, 7));
    txt("Gradient: " + MathSup::DToSM(Gradient, 12) + " \xC2\xB1 " +
        MathSup::DToSM(GradientSigma, 7));
  } else if (TNLFitCore* core = GetDataSource()->GetNLFitDlg()) {
    // The fit dialog measures into its own w, which is then merged, so it cannot shrink the width
    // found so far. If there is no dialog, the common lines below still appear.
    double w = 0;
    core->ShowFitInfo(g, w, y, measure);
    width = std::max(width, w);
  }
  txt("Average Error:  " + MathSup::DToSM(Sigma, 7));
  txt(std::to_string(m_observationCount) + " Observations");
  txt("Errors are one standard deviation");
}

// Prints the columns as a framed table starting at x and y, and moves both past it. Each column is
// formatted and measured in full before its first number is placed, because the decimal points can
// be lined up only when the widest parts are known.
void TBaseDataChild::ShowCols(TGraphM& g, double& x, double& y, int32_t firstRow, int32_t lastRow,
                              bool measure) {
  const double c = std::round(g.AvCharWidth());
  const double h = std::round(g.CellHeight());
  y += std::floor(h / 2);
  const double top = y;
  const TLineStyle saved = g.GetLineStyle();
  if (!measure) g.LineStyleP(GStyles::gcBlack, 0, 0);
  // The columns shown: the independent ones and the observations, then
  // Sigma, the transforms and obs - calc as the table has them.
  const int32_t k = m_nDim + 1 + (m_weighted ? 1 : 0) + (m_xTransformed ? 1 : 0) +
                    (m_yTransformed ? 1 : 0) + (m_fitShown ? 1 : 0);
  // Column 0 holds the row headings, so at most ColCount() - 1 columns can be printed.
  const int32_t cols = std::min(k, Data->ColCount() - 1);
  // Rows below the last number would only print as empty lines.
  lastRow = std::min({lastRow, Data->RowCount() - 1, Data->DataExtent().Bottom});
  const double firstLeft = x + c;
  double bottom = top + h;
  for (int32_t col = 1; col <= cols; ++col) {
    x += c;
    const double left = x;
    // Decimal-aligned numbers: the widest part before and after the point.
    std::vector<std::string> texts;
    double before = 0, after = 0;
    for (int32_t r = firstRow; r <= lastRow; ++r) {
      double v;
      texts.push_back(Data->GetCell(r, col, v) ? Sig7(v) : std::string());
      const std::string& s = texts.back();
      const size_t p = s.find('.');
      // Text without a point counts wholly as the part before it, since substr with npos takes the
      // entire string.
      before = std::max(before, Width(g, s.substr(0, p)));
      if (p != std::string::npos) after = std::max(after, Width(g, s.substr(p)));
    }
    const std::string title = Data->GetTitle(col);
    const double w = std::max(before + after, Width(g, title));
    // Puts the numbers against the right edge of the column. With 20 before the point, 25 after it
    // and a title 60 wide, the point lies at left + 15 + 20 = left + 35, and the longest fraction
    // ends at left + 60.
    const double point = left + (w - before - after) + before;
    double ry = top;
    if (!measure) g.TextI(left, ry, title);
    ry += h;
    for (const std::string& s : texts) {
      if (!measure && !s.empty()) {
        const size_t p = s.find('.');
        g.TextI(point - Width(g, s.substr(0, p)), ry, s);
      }
      // An empty cell still takes its line, which keeps the rows level across the columns.
      ry += h;
    }
    bottom = std::max(bottom, ry);
    x = left + w;
    if (!measure && col > 1) {
      // The rule stands in the gap before the column and starts below the titles.
      g.Move(left - c / 2, top + h);
      g.Vector(left - c / 2, ry);
    }
  }
  y = bottom;
  if (!measure && cols > 0) {
    const double l = firstLeft - std::floor(c / 2), r = x + std::floor(c / 2);
    g.Move(l, top);
    g.Vector(l, y);
    g.Vector(r, y);
    g.Vector(r, top);
    g.Vector(l, top);
    g.Move(l, top + h);
    g.Vector(r, top + h);
  }
  if (!measure) g.SetLineStyle(saved);
  x += c;
  y += h;
}

// Runs the layout of ShowInfo with the data shown, from y = 0 and without drawing. The conditions
// and the row count must stay in step with that method, or the space reserved will not match the
// block.
TDevPoint TBaseDataChild::GetInfoSize(TGraphM& g) {
  const double H = g.OutputHeight();
  // A height of at least 1 keeps the division below from dividing by zero.
  const double h = std::max(std::round(g.CellHeight()), 1.0);
  double y = 0, width = 0;
  if (!HideDataAndLine() || (m_fitShown && !m_hideFitted)) ShowTitle(g, width, y, true);
  if (m_fitShown && !m_hideFitted) ShowFitInfo(g, width, y, true);
  // Two lines are kept back for the titles and the gap above them. With H = 100, y = 20 and h =
  // 10, 8 - 2 = 6 rows fit: the frame starts at 25 and ends at 95.
  const int32_t rows = std::min(int32_t(std::floor((H - y) / h)) - 2, Data->RowCount() - 1);
  double width2 = 0;
  if (!HideDataAndLine() && rows >= 1) ShowCols(g, width2, y, 1, rows, true);
  if (y == 0) return {0, 0};
  return {std::max(width, width2), y};
}

// Draws the block from y downwards and leaves y below it, so that a further block can follow.
void TBaseDataChild::ShowInfo(double& y, bool showData, TGraphM& g) {
  const int justify = g.Justify();
  // The layout takes each text position as its top left corner; the caller's setting is put back
  // at the end.
  g.SetJustify(GStyles::jLeft + GStyles::jTop);
  const double h = std::max(std::round(g.CellHeight()), 1.0);
  double width = 0;
  if ((showData && !HideDataAndLine()) || (m_fitShown && !m_hideFitted))
    ShowTitle(g, width, y, false);
  if (m_fitShown && !m_hideFitted) ShowFitInfo(g, width, y, false);
  const int32_t rows =
      std::min(int32_t(std::floor((g.OutputHeight() - y) / h)) - 2, Data->RowCount() - 1);
  if (showData && !HideDataAndLine() && rows >= 1) {
    double x = 0;
    ShowCols(g, x, y, 1, rows, false);
  }
  g.SetJustify(justify);
}

std::string TBaseDataChild::OnGetPointInfo(int32_t index) const {
  return windowTitle().toStdString() + ":" + std::to_string(index);
}
