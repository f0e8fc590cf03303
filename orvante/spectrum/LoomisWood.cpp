/*
 * Holds a diagram whose text expression gives a shift for each m, together with its peaks, and
 * feeds those peaks to a fit of the expression's constants. The data source presents the peaks as
 * rows, measured from the peak whose m is nearest zero, and stores the residuals once a fitted
 * expression comes back. Diagram and data source share the variables m and mLowest, which are
 * created on demand and must hold the right values before an evaluation. Window work goes out
 * through replaceable hooks, so the diagram also works without a window.
 */
#include "orvante/spectrum/LoomisWood.h"

#include <cassert>
#include <cmath>
#include <limits>

#include "orvante/node/Global.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "utils/Expr.h"
#include "utils/RunTime.h"
#include "utils/xml/ovDOM.h"

ORV_CLASS_INFO(TLoomisWood, ",nPlots=5,yOffset=1", Props::Setting("nPlots", TLoomisWood::snPlots),
               Props::Setting("mOffset", TLoomisWood::smOffset),
               Props::Flag("ShrinkSimulation", TLoomisWood::sShrinkSimulation),
               Props::Flag("ShowProduct", TLoomisWood::sShowProduct),
               Props::Parameter("yOffset", TLoomisWood::pyOffset),
               Props::Parameter("mLowest", TLoomisWood::pmLowest))

// ---------------------------------------------------------------------------
// TLoomisWood

TLoomisWood::TLoomisWood(TMNode* owner) : TLoomisWoodBase(owner) {
  // Before Constructed: the default expression's constants arrive floating.
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TLoomisWood::MNodeChange>(this),
                              {TMNodeChange::mnPropNameChange});
}

// The handler is removed first, so no notification reaches a half-destroyed diagram. The data
// source points back to the diagram and is released while the diagram's own members still exist.
TLoomisWood::~TLoomisWood() {
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TLoomisWood::MNodeChange>(this));
  if (ResidualPlotter) LoomisWoodFrm::DiscardResidualPlotter(ResidualPlotter);
  m_dataSource.reset();
}

void TLoomisWood::Constructed() {
  TLoomisWoodBase::Constructed();
  SetText(DefaultFunctionText(2));
  // A text that does not parse keeps its constants undeclared; the fix-up
  // reports it.
  (void)CheckVariables();
  // Comes last, so that setting the default text does not leave a new diagram marked as modified.
  SetThisModified(false);
}

std::string TLoomisWood::DefaultFunctionText(int32_t order) {
  switch (order) {
  case 1:
    return "b*(m-mLowest)";
  case 2:
    return "b*(m-mLowest)+d*(m-mLowest)^2";
  case 3:
    return "b*(m-mLowest)+d*(m-mLowest)^2+h*(m-mLowest)^3";
  case 4:
    return "b*(m-mLowest)+d*(m-mLowest)^2+h*(m-mLowest)^3+l*(m-mLowest)^4";
  default:
    break;
  }
  // Order 6 gives poly(m-mLowest,0,b,d,h,l,a5,a6). The constant term is fixed at 0, as in the
  // shorter texts, which all vanish at m = mLowest.
  std::string s = "poly(m-mLowest,0,b,d,h,l";
  for (int32_t k = 5; k <= order; ++k)
    s += ",a" + IntToStr(k);
  return s + ")";
}

void TLoomisWood::SetupVariables() {
  TLoomisWoodBase::SetupVariables();
  V("m", mVariable);
  V("mLowest", mLowestVariable);
}

double TLoomisWood::XShiftAt(double m) {
  // Rounded before the bound is checked: m just below the count would name
  // the peak after the last.
  const double k = std::nearbyint(m);
  // The lower bound is tested on m itself: -0.3 would round to the first peak but goes to the
  // expression instead. With five peaks, 2.4 picks index 2, while 4.6 rounds to 5 and also falls
  // through.
  if (ShowProduct() && m >= 0 && k < Peaks().GetNPeaks())
    return Peaks().GetPeak(int32_t(k)).Measured;
  if (!mVariable) SetupVariables();
  // The setting moves the whole diagram along m: with mOffset 10, a call for m = 3 evaluates the
  // expression at 13. Both variables are reloaded on each call because GetData and FindZeroShift
  // also write to them.
  mVariable->SetValue(GetSetting(smOffset) + m);
  mLowestVariable->SetValue(GetParameter(pmLowest));
  return Evaluate();
}

void TLoomisWood::FindZeroShift() {
  double best = 1.7e308;
  bool found = false;
  const TPeaks& peaks = Peaks();
  for (int32_t i = 0; i < peaks.GetNPeaks(); ++i) {
    if (!peaks.Valid(i)) continue;
    const TPeak p = peaks.GetPeak(i);
    // The comparison is strict, so of two peaks at -3 and 3 the earlier one supplies the origin.
    if (std::fabs(p.Actual) < std::fabs(best)) {
      best = std::nearbyint(p.Actual); // the default rounding: halves to even
      ZeroPosition = p.Measured;
      found = true;
    }
  }
  // Without a valid peak mLowest becomes 0 and ZeroPosition keeps its former value.
  if (!found) best = 0;
  SetParameter(pmLowest, best);
  if (!mLowestVariable) SetupVariables();
  // Set along with the parameter, because a fit evaluates its expression without passing through
  // XShiftAt, which would otherwise copy the parameter over.
  mLowestVariable->SetValue(best);
}

// Created on first use and owned by the diagram, so the reference must not outlive it.
TLWDataSource& TLoomisWood::GetDataSource() {
  if (!m_dataSource) m_dataSource = std::make_unique<TLWDataSource>(this);
  return *m_dataSource;
}

void TLoomisWood::ShowLoomisWood() {
  LoomisWoodFrm::ConnectLoomisWoodForm(this);
}

void TLoomisWood::AddHandlers() {
  TLoomisWoodBase::AddHandlers();
  AddHandler("View...", "View, edit and fit peaks", [this] { ShowLoomisWood(); });
}

int32_t TLoomisWood::ReadProperties(TDOMElement* element, bool reportUnread) {
  // The stored element lists the constants of its own expression: those the
  // default expression made go first, or they would shadow the stored ones.
  while (GetNParameters() >= FirstDynamicParameter() && GetNParameters() > pmLowest)
    DeleteParameter(GetNParameters());
  // Unread properties are counted only at the end, after the peaks have been read too, hence the
  // false here.
  int32_t n = TLoomisWoodBase::ReadProperties(element, false);
  if (TDOMNode* first = element->GetFirstChild()) Peaks().ReadPeaks(first);
  if (reportUnread) n += NUnreadProperties(element);
  return n;
}

// The peaks are written below the diagram's own element, where ReadProperties looks for them.
TDOMElement* TLoomisWood::WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) {
  TDOMElement* e = TLoomisWoodBase::WriteProperties(parent, allDynamic, withChildren);
  Peaks().WritePeaks(e);
  return e;
}

// Reacts only to the naming of this diagram's last parameter, which is where a newly declared
// constant arrives. Renaming an earlier constant leaves its floating state as it was.
void TLoomisWood::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  if (node == this && change == TMNodeChange::mnPropNameChange && index == GetNParameters())
    SetFloating(index, true);
}

// ---------------------------------------------------------------------------
// TLWDataSource

TLWDataSource::TLWDataSource(TLoomisWood* diagram)
    : TInteractiveDataSource(nullptr), LoomisWood(diagram) {}

TLWDataSource::~TLWDataSource() = default;

// The fit expression gets the diagram's own variable objects, so the m that GetData sets for a row
// is the m the expression sees.
void TLWDataSource::AddIndependentVariables(TLex& lex) {
  if (!LoomisWood->mVariable) LoomisWood->SetupVariables();
  lex.AddVariable(LoomisWood->mVariable);
  lex.AddVariable(LoomisWood->mLowestVariable);
}

int32_t TLWDataSource::NRows() {
  return LoomisWood->Peaks().GetNPeaks();
}

bool TLWDataSource::GetData(int32_t row, double& x, double& observed, double& weight, bool,
                            int32_t) {
  // Rows count from 1, peaks from 0. Reading row 1 renews the origin that the following rows
  // subtract, so a pass has to start there. With an origin of 100, a peak measured at 103.5 is
  // observed as 3.5.
  if (row == 1) LoomisWood->FindZeroShift();
  const int32_t i = row - 1;
  const TPeak p = LoomisWood->Peaks().GetPeak(i);
  x = p.Actual;
  observed = p.Measured - LoomisWood->ZeroPosition;
  weight = p.StdDev;
  if (!LoomisWood->mVariable) LoomisWood->SetupVariables();
  LoomisWood->mVariable->SetValue(x);
  // A global fit takes precedence over the source's own fitter; with neither, only the output
  // arguments and m are set.
  if (TDataSourceFitter* f = DataFitter::GlobalFitter ? DataFitter::GlobalFitter : Fitter()) {
    f->ObservedVariable()->SetValue(observed);
    f->WeightVariable()->SetValue(weight);
  }
  // The values are filled in for an invalid peak as well; the result tells the caller whether to
  // use the row.
  return LoomisWood->Peaks().Valid(i);
}

std::string TLWDataSource::Caption() {
  return LoomisWood->FullHeirarchicName(false, false);
}

void TLWDataSource::SetFitExpr(TExpr* expr, int32_t nParameters) {
  FitExpr = expr;
  // A null expression is still stored, which clears the previous one, but residuals and RmsError
  // stay as they were.
  if (!expr || !LoomisWood) return;
  double sum = 0;
  int32_t n = 0;
  TPeaks& peaks = LoomisWood->Peaks();
  for (int32_t row = 1; row <= NRows(); ++row) {
    double x, y, w;
    if (!GetData(row, x, y, w, true, 0)) continue;
    // Relies on GetData having just set m to this row's value.
    const double r = y - expr->Value(false, nullptr);
    TPeak p = peaks.GetPeak(row - 1);
    p.Residual = r;
    peaks.SetPeak(row - 1, p);
    sum += r * r;
    ++n;
  }
  // Divides by the degrees of freedom: 12 valid rows, 4 parameters and a sum of 2 give sqrt(2 / 8)
  // = 0.5. With no more rows than parameters there is no estimate, and NaN marks that.
  RmsError = n > nParameters ? std::sqrt(sum / (n - nParameters))
                             : std::numeric_limits<double>::quiet_NaN();
  LoomisWoodFrm::FitDone(*this);
}

// ---------------------------------------------------------------------------

namespace LoomisWood {

// Looks directly under the overlays first, then under each visible plot in order. If none has a
// diagram, a new one is made under the first visible plot, so a call can change the tree. Null
// means there are no overlays or no visible plot.
TLoomisWood* FindLoomisWood() {
  TMNode* overlays = Global::GlobalOverlays();
  if (!overlays) return nullptr;
  auto diagramUnder = [](TMNode* node) -> TLoomisWood* {
    for (int32_t i = 0; i < node->Count(); ++i)
      if (auto* lw = dynamic_cast<TLoomisWood*>(node->GetItem(i))) return lw;
    return nullptr;
  };
  if (TLoomisWood* lw = diagramUnder(overlays)) return lw;
  TPlot* firstVisible = nullptr;
  for (int32_t i = 0; i < overlays->Count(); ++i) {
    auto* plot = dynamic_cast<TPlot*>(overlays->GetItem(i));
    // Diagrams under hidden plots are passed over, even if no other exists.
    if (!plot || plot->Hidden()) continue;
    if (TLoomisWood* lw = diagramUnder(plot)) return lw;
    if (!firstVisible) firstVisible = plot;
  }
  if (!firstVisible) return nullptr;
  auto* lw = TMNode::New<TLoomisWood>(firstVisible);
  lw->SetName("CD");
  return lw;
}

void RegisterClasses() {
  MNode::RegisterClass<TLoomisWood, TExperimentalPlot>();
  MNode::RegisterClass<TLoomisWood, TOverlays>();
  MNode::RegisterClass<TLoomisWood, TBitmapPlot>();
}

} // namespace LoomisWood

namespace LoomisWoodFrm {

namespace {
// A local static is built on first use, so the hooks can be set or called during static
// initialisation of other files.
TSeams& Seams() {
  static TSeams seams;
  return seams;
}
} // namespace

// Replaces the whole set: a hook left empty in the new set turns its call into a no-op, even if it
// was filled before.
void SetSeams(TSeams seams) {
  Seams() = std::move(seams);
}

void ConnectLoomisWoodForm(TLoomisWood* diagram) {
  if (Seams().Connect) Seams().Connect(diagram);
}

void FitDone(TLWDataSource& source) {
  if (Seams().FitDone) Seams().FitDone(source);
}
void DiscardResidualPlotter(TResidualPlotter* plotter) {
  if (Seams().DiscardResidualPlotter) Seams().DiscardResidualPlotter(plotter);
}

} // namespace LoomisWoodFrm
