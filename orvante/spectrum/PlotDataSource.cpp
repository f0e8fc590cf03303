/*
 * Connects a plot's peaks to the expression fitter and applies the fitted curve to the plot's x
 * axis. Rows go out through GetData, and the expression comes in through SetFitExpr, which stores
 * residuals, works out the average error, rebuilds the axis and then calls the window hooks. The
 * source owns the variable x but keeps only a bare pointer to the expression. SetPlot binds the
 * plot that supplies the rows, and WriteXML and ReadXML carry the set-up to and from an element.
 */
#include "orvante/spectrum/PlotDataSource.h"

#include <cmath>

#include "lutils/DataFitter.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"
#include "utils/Expr.h"
#include "utils/MathSup.h"
#include "utils/PropHelp.h"
#include "utils/RunTime.h"
#include "utils/xml/ovDOM.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* DefaultFunction = "m*x+c";
// A calibration keeps its threshold in the file only when it differs from
// this, so the fitter starts here and every file reads back what it wrote.
constexpr double CalibrationSVDThresh = 1e-15;

TDOMElement* AsElement(TDOMNode* n) {
  return n && n->NodeType() == ELEMENT_NODE ? static_cast<TDOMElement*>(n) : nullptr;
}

std::string BoolText(bool v) {
  return v ? "True" : "False";
}

double ReadNumber(TDOMElement* node, const char* name, const char* defaultText) {
  return double(MathSup::StrToFloatEx(MNode::ReadValue(node, name, defaultText, {}, true)));
}

bool ReadBool(TDOMElement* node, const char* name, const char* defaultText) {
  return PropHelp::StrToBoolean(MNode::ReadValue(node, name, defaultText, {}, true));
}

} // namespace

namespace CalFrm {

// One set of hooks for the whole program, made on first use. It is returned by reference, so a
// window installs its functions by assigning the members.
TWindowHooks& WindowHooks() {
  static TWindowHooks hooks;
  return hooks;
}

std::string DefaultFunctionText(int32_t order) {
  if (order == 0) return "x+c";
  if (order == 1) return DefaultFunction;
  std::string text = "poly(x,c,m";
  for (int32_t k = 2; k <= order; ++k)
    text += ",a" + IntToStr(k);
  return text + ")";
}

// Whole strings are compared after trimming and lower-casing: "M*X+C" with orders 0 to 3 gives 1,
// but spaces inside the expression, as in "m * x + c", give -1.
int32_t OrderOfFunctionText(const std::string& text, int32_t lo, int32_t hi) {
  const std::string t = LowerCase(Trim(text));
  int32_t order = -1;
  for (int32_t k = lo; k <= hi; ++k)
    if (t == DefaultFunctionText(k)) order = k;
  return order;
}

} // namespace CalFrm

// ---------------------------------------------------------------------------

TPlotDataSource::TPlotDataSource() : TInteractiveDataSource(nullptr) {}

TPlotDataSource::~TPlotDataSource() {
  // The residuals shown are of a calibration that no longer exists.
  if (Plot && Plot->ResidualPlotter) {
    if (const auto& discard = CalFrm::WindowHooks().DiscardResidualPlotter)
      discard(Plot->ResidualPlotter);
  }
  // The fitter (freed by the base) tells this source its function is gone;
  // nothing may evaluate through it afterwards.
  m_expr = nullptr;
}

std::unique_ptr<TDataSourceFitter> TPlotDataSource::MakeDataSourceFitter() {
  std::unique_ptr<TDataSourceFitter> f = TInteractiveDataSource::MakeDataSourceFitter();
  f->SetSVDThresh(CalibrationSVDThresh);
  return f;
}

TDataSourceFitter* TPlotDataSource::CurrentFitter() const {
  return DataFitter::GlobalFitter ? DataFitter::GlobalFitter : Fitter();
}

// The parser gets a bare pointer to x, so the variable is made once and kept for the life of the
// source; replacing it would leave a parsed expression reading a dead variable.
void TPlotDataSource::AddIndependentVariables(TLex& Lex) {
  if (!m_x) m_x = std::make_unique<TVariable>("x");
  Lex.AddVariable(m_x.get());
}

int32_t TPlotDataSource::NRows() {
  return Plot ? Plot->NPeaks() : 0;
}

// Rows count from 1 while the vector counts from 0, and at() raises out_of_range for a row outside
// the list. Plot must be set. After a true result the caller can evaluate the expression at once,
// as SetFitExpr does, because x already holds this row's position.
bool TPlotDataSource::GetData(int32_t Row, double& X, double& Observed, double& Weight, bool,
                              int32_t) {
  const TPeak& p = Plot->Peaks().Peaks.at(size_t(Row - 1));
  X = p.Measured;
  Observed = p.Actual;
  Weight = p.StdDev;
  if (m_x) m_x->SetValue(X);
  if (TDataSourceFitter* f = CurrentFitter()) {
    f->ObservedVariable()->SetValue(Observed);
    f->WeightVariable()->SetValue(Weight);
  }
  return !std::isnan(Observed) && !std::isnan(Weight) && Weight > 0;
}

std::string TPlotDataSource::Caption() {
  if (const auto& status = CalFrm::WindowHooks().UpdateStatus) status();
  return Plot ? Plot->GetName() : std::string();
}

// Without a fit the curve is the identity. An expression that cannot be evaluated raises to the
// caller here, unlike in Recalibrate.
double TPlotDataSource::Value(double x) {
  if (!m_expr) return x;
  if (m_x) m_x->SetValue(x);
  return m_expr->Value(false, nullptr);
}

// Needs an interactive fitter whose function has a variable named c; otherwise nothing moves. With
// c at 0.5, a shift of 0.2 makes it 0.7.
void TPlotDataSource::AddToConstant(double shift) {
  auto* f = dynamic_cast<TInteractiveDataSourceFitter*>(GetDataSourceFitter());
  if (!f || f->IndexOfVariable("c") < 0) return;
  f->SetVariable("c", f->GetVariable("c") + shift);
  GetNLFitDlg()->PlotFunctionClick();
}

void TPlotDataSource::SetFitExpr(TExpr* Expr, int32_t NFloat) {
  // Stored even when null, which ends the fit: HasFit then answers false and Value returns its
  // argument.
  m_expr = Expr;
  if (!Expr || !Plot) return;
  // Residuals go straight into the list and the list is signalled once: a
  // notification per peak would rebuild the peak grid thousands of times.
  std::vector<TPeak>& peaks = Plot->Peaks().Peaks;
  double sum = 0;
  int32_t n = 0;
  for (int32_t row = 1, rows = NRows(); row <= rows; ++row) {
    double x, observed, weight;
    if (!GetData(row, x, observed, weight, true, -1)) continue;
    double f;
    try {
      f = Expr->Value(false, nullptr);
    } catch (const std::exception&) {
      continue; // a row the curve cannot evaluate is left out
    }
    const double r = observed - f;
    peaks[size_t(row - 1)].Residual = r;
    sum += r * r;
    ++n;
  }
  // The squares are divided by the degrees of freedom: five usable rows, two floated variables and
  // a sum of 12 give sqrt(12/3) = 2. With no row to spare the error is undetermined.
  AverageError = NFloat < n ? std::sqrt(sum / double(n - NFloat)) : NaN;
  if (n > 0) Plot->Peaks().Changed(-1);
  Recalibrate();
  Plot->CheckProperties();
  const CalFrm::TWindowHooks& hooks = CalFrm::WindowHooks();
  if (hooks.Evaluated) hooks.Evaluated(*this);
  if (hooks.InstallResidualPlotter) hooks.InstallResidualPlotter(*Plot);
  // SetPlot holds this flag while it sets up the curve, so the evaluations it causes do not each
  // ask for a replot.
  if (!Plot->CalibrationUpdating) Global::ConsiderReplot(false, false);
}

// Maps the kept raw positions through the curve into X. Starting from UncalibratedX each time
// stops corrections from piling up: a raw 10 becomes 21 for m 2, c 1, and a later fit with m 3, c
// 1 gives 31, not 64. Plot and m_expr must be set, which SetFitExpr checks before the call.
void TPlotDataSource::Recalibrate() {
  TExperimentalPlot& p = *Plot;
  // The first calibration saves the measured axis; later ones find it filled and leave it alone.
  if (p.UncalibratedX.empty()) {
    p.UncalibratedX = p.X;
  }
  const size_t n = p.UncalibratedX.size();
  p.X.resize(n);
  if (!m_x) m_x = std::make_unique<TVariable>("x");
  const double* raw = p.UncalibratedX.data();
  double* out = p.X.data();
  TVariable& x = *m_x;
  TExpr& e = *m_expr;
  for (size_t i = 0; i < n; ++i) {
    x.SetValue(raw[i]);
    try {
      out[i] = e.Value(false, nullptr);
    } catch (const std::exception&) {
      // A point the curve cannot evaluate keeps its position.
    }
  }
}

void TPlotDataSource::SetPlot(TExperimentalPlot* plot) {
  Plot = plot;
  if (!plot) return;
  // The earlier value is put back at the end and on an exception, so a call made inside a longer
  // update does not end that update early.
  const bool keep = plot->CalibrationUpdating;
  plot->CalibrationUpdating = true;
  try {
    TDataSourceFitter* f = GetDataSourceFitter();
    f->SetExpression(DefaultFunction);
    f->SetVariable("c", 0);
    f->SetVariable("m", 1);
    // No variable counts as floated yet. With the identity curve each residual is simply Actual
    // minus Measured: 100.5 against 100.0 gives 0.5.
    SetFitExpr(f->Expr(), 0);
    plot->CheckProperties();
    TNLFitCore* dlg = GetNLFitDlg();
    dlg->SetFunctionText(DefaultFunction);
    dlg->CheckFunctionClick();
    dlg->PlotFunctionClick();
  } catch (...) {
    plot->CalibrationUpdating = keep;
    throw;
  }
  plot->CalibrationUpdating = keep;
}

void TPlotDataSource::WriteXML(TDOMElement* Node) {
  TDataSourceFitter* f = CurrentFitter();
  if (!f || !Node) return;
  TDOMDocument* doc = Node->OwnerDocument();
  TDOMElement* e = doc->CreateElement("Calibration");
  Node->AppendChild(e);
  if (!f->DataSource) MNode::WriteValue(e, "GlobalFit", "true", "");
  // The defaults given here have the same values as those ReadXML falls back on. Change both
  // together, or a set-up left at its default reads back differently.
  MNode::WriteValue(e, "Increment", FloatToStr(f->GetIncrement()), "1E-5");
  MNode::WriteValue(e, "ScaleChanges", FloatToStr(f->GetScaleChanges()), "1");
  MNode::WriteValue(e, "SVDThresh", FloatToStr(f->GetSVDThresh()), "1e-15");
  MNode::WriteValue(e, "UseStdDev", BoolText(f->GetUseStdDev()), "true");
  MNode::WriteValue(e, "LinearFit", BoolText(f->GetLinearFit()), "false");
  MNode::WriteValue(e, "UseSVD", BoolText(f->GetUseSVD()), "true");
  TDOMElement* expr = doc->CreateElement("Expression");
  e->AppendChild(expr);
  MNode::WriteValue(expr, "Function", f->FunctionText(), "");
  for (size_t i = 0; i < f->Variables.size(); ++i) {
    TDOMElement* v = doc->CreateElement("Variable");
    e->AppendChild(v);
    MNode::WriteValue(v, "Name", f->Variables[i]->Name, "");
    MNode::WriteValue(v, "Value", FloatToStr(f->Variables[i]->GetValue()), "0");
    if (!f->Float[i]) MNode::WriteValue(v, "Float", "false", "");
  }
}

int32_t TPlotDataSource::ReadXML(TDOMElement* Node, bool CountUnread) {
  int32_t count = 0;
  TDataSourceFitter* f = GetDataSourceFitter();
  // The function is read first, wherever its element stands, because the variables below are
  // looked up in it by name. The loop must end once the element is deleted, since c points to it.
  for (TDOMNode* c = Node->GetFirstChild(); c; c = c->NextSibling())
    if (TDOMElement* e = AsElement(c); e && e->NodeName() == "Expression") {
      const std::string text = MNode::ReadValue(e, "Function", "", {}, true);
      if (text.empty())
        f->FreeLex();
      else
        f->SetExpression(text);
      if (CountUnread) count = MNode::NUnreadProperties("Expression", e);
      delete e;
      break;
    }
  TDOMNode* next;
  for (TDOMNode* c = Node->GetFirstChild(); c; c = next) {
    next = c->NextSibling();
    TDOMElement* e = AsElement(c);
    if (!e || e->NodeName() != "Variable") continue;
    const std::string name = MNode::ReadValue(e, "Name", "", {}, true);
    const int32_t at = name.empty() ? -1 : f->IndexOfVariable(name);
    // The value of a variable the function lacks stays unread.
    if (at >= 0) f->Variables[size_t(at)]->SetValue(ReadNumber(e, "Value", "0"));
    // Read even for a variable the function lacks, so that this flag is not counted as unread
    // along with the value.
    const bool floated = ReadBool(e, "Float", "true");
    if (at >= 0) f->Float[size_t(at)] = floated;
    if (CountUnread) count += MNode::NUnreadProperties("Variable", e);
    delete e;
  }
  f->SetIncrement(ReadNumber(Node, "Increment", "1e-5"));
  f->SetScaleChanges(ReadNumber(Node, "ScaleChanges", "1"));
  f->SetSVDThresh(ReadNumber(Node, "SVDThresh", "1e-15"));
  // Only a set-up that asks for a global fit changes it: one without the
  // attribute must not end a global fit that other sources share.
  if (ReadBool(Node, "GlobalFit", "false")) {
    f->SetGlobalFit(true);
    // A global fit replaces the source's own fitter.
    f = GetDataSourceFitter();
  }
  f->SetUseStdDev(ReadBool(Node, "UseStdDev", "true"));
  f->SetLinearFit(ReadBool(Node, "LinearFit", "false"));
  f->SetUseSVD(ReadBool(Node, "UseSVD", "true"));
  TNLFitCore* dlg = GetNLFitDlg();
  dlg->LoadFromFitter();
  if (f->HasFunction()) dlg->PlotFunctionClick();
  return count;
}
