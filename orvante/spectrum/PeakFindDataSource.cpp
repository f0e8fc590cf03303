/*
 * Fits one or more Voigt peaks on a constant baseline to a stretch of an experimental spectrum.
 * TPeakFitter loads the points, makes the first guesses and hands them to TPeakFindDataSource,
 * which writes the model as formula text and reaches its parameters by name. AutoFit then frees
 * the parameters in stages, and SetFitExpr turns an evaluated function into residuals, an average
 * error and result rows. Both classes work on one shared TPeakFitContext and its workspace, whose
 * peak list holds the first guesses the fit is checked against. Peak numbers start at 1, and
 * SetNPeaks must run before a new peak's values are set, because it writes the formula that names
 * them.
 */
#include "orvante/spectrum/PeakFindDataSource.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "lutils/DataFitter.h"
#include "orvante/engine/Lines.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "utils/Expr.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

// Stands for "no value" here: an unknown variable, an undefined average error, or a result row
// without a standard deviation.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Tells whether a standard deviation can be used as a divisor or kept as a starting step; zero,
// negative, infinite and NaN values all fail.
bool PositiveFinite(double v) {
  return std::isfinite(v) && v > 0;
}

// Pairs the begin and end calls through scope, so that the global update is closed even when the
// code between them throws. Copying is disabled because a copy would end the same update twice.
struct TGlobalUpdate {
  TGlobalUpdate() { Global::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { Global::EndGlobalUpdate(false); }
  TGlobalUpdate(const TGlobalUpdate&) = delete;
  TGlobalUpdate& operator=(const TGlobalUpdate&) = delete;
};

// Right-aligned in a field of width.
std::string Padded(const std::string& s, size_t width) {
  // A text that already fills the field is returned whole, not cut, so long numbers push a log
  // column out of line rather than lose digits.
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  // localtime_r writes into this local structure, whereas localtime would use a static buffer
  // shared between threads.
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

} // namespace

// ---------------------------------------------------------------------------

TPeakFindDataSource::TPeakFindDataSource() : TInteractiveDataSource(nullptr) {}

TPeakFindDataSource::~TPeakFindDataSource() {
  // The fitter (freed by the base) tells this source its function is gone.
  m_expr = nullptr;
  m_ctx = nullptr;
}

// The suffix of a peak's variable names. The first peak has none, so peaks 1, 2 and 3 use "a",
// "a2" and "a3"; names must be built through this function to match ModelText.
std::string TPeakFindDataSource::PI(int32_t i) {
  return i <= 1 ? std::string() : std::to_string(i);
}

// Builds the sum of n peaks. For n = 2 with separate widths the result is
// "b+a*voigt(x-c-c0,l,g)+a2*voigt(x-c2-c0,l2,g2)"; with shared widths the second term ends in
// "l,g" instead. Centres are offsets from the common origin c0, so a position is always c0 plus
// the peak's own c.
std::string TPeakFindDataSource::ModelText(int32_t n, bool sameWidths) {
  std::string text = "b+a*voigt(x-c-c0,l,g)";
  for (int32_t i = 2; i <= n; ++i) {
    const std::string s = PI(i);
    text += "+a" + s + "*voigt(x-c" + s + "-c0," + (sameWidths ? "l,g" : "l" + s + ",g" + s) + ")";
  }
  return text;
}

TInteractiveDataSourceFitter* TPeakFindDataSource::CurrentFitter() {
  return static_cast<TInteractiveDataSourceFitter*>(GetDataSourceFitter());
}

TNLFitCore& TPeakFindDataSource::Core() {
  return *GetNLFitDlg();
}

void TPeakFindDataSource::AddIndependentVariables(TLex& Lex) {
  // The variable is created once and kept, since the parser is given its address and GetData and
  // FittedFunction set x through the same object.
  if (!m_x) m_x = std::make_unique<TVariable>("x");
  Lex.AddVariable(m_x.get());
}

// Answers zero rows without a context or workspace, which keeps loops over the rows away from
// GetData, where both are required.
int32_t TPeakFindDataSource::NRows() {
  return m_ctx && m_ctx->Workspace ? m_ctx->Workspace->NPoints : 0;
}

// Rows count from 1 while the arrays count from 0. Besides returning the point, the call sets the
// variable x, and SetFitExpr depends on that when it evaluates the expression straight afterwards.
// A false result means that the observed value is NaN and the row is to be skipped.
bool TPeakFindDataSource::GetData(int32_t Row, double& X, double& Observed, double& Weight, bool,
                                  int32_t) {
  const TSpectrumWorkspace& w = *m_ctx->Workspace;
  X = w.X.at(size_t(Row - 1));
  Observed = w.Y.at(size_t(Row - 1));
  Weight = 1;
  if (m_x) m_x->SetValue(X);
  // A fitter that is globally in charge takes precedence over this source's own, so the observed
  // value and weight reach the one that is running.
  TDataSourceFitter* f = DataFitter::GlobalFitter ? DataFitter::GlobalFitter : Fitter();
  if (f) {
    f->ObservedVariable()->SetValue(Observed);
    f->WeightVariable()->SetValue(Weight);
  }
  return !std::isnan(Observed);
}

std::string TPeakFindDataSource::Caption() {
  if (!m_ctx || !m_ctx->Workspace || !m_ctx->Workspace->Plot) return {};
  return m_ctx->Workspace->Plot->GetName();
}

bool TPeakFindDataSource::SharedWidths() const {
  return m_ctx && m_ctx->Options.SameWidths;
}

bool TPeakFindDataSource::LorentzianFloats() const {
  return m_ctx && m_ctx->Options.Lorentzian;
}

// Gives NaN until SetFitExpr has supplied an expression. The call leaves x at the requested value.
double TPeakFindDataSource::FittedFunction(double X) {
  if (!m_expr) return NaN;
  if (m_x) m_x->SetValue(X);
  return m_expr->Value(false, nullptr);
}

// Receives the function to evaluate and the number of floating parameters, then recomputes what
// CycleFits tests and the user sees: residuals, AverageError, MaxFractionalChange and the result
// rows. A null expression only clears the stored pointer and leaves the earlier results standing.
void TPeakFindDataSource::SetFitExpr(TExpr* Expr, int32_t NFloat) {
  m_expr = Expr;
  if (!Expr || !m_ctx || !m_ctx->Workspace) return;
  TSpectrumWorkspace& w = *m_ctx->Workspace;
  TDoubleArray& residuals = m_ctx->Residuals;
  // Sized to the points before the loop writes by row number. A row skipped for a NaN observation
  // keeps the residual it had, or 0 after a resize.
  if (int32_t(residuals.size()) != w.NPoints) residuals.assign(size_t(w.NPoints), 0.0);
  double sum = 0;
  NUsed = 0;
  for (int32_t r = 1, rows = NRows(); r <= rows; ++r) {
    double x, y, wt;
    if (!GetData(r, x, y, wt, true, -1)) continue;
    const double res = y - Expr->Value(false, nullptr);
    residuals[size_t(r - 1)] = res;
    sum += res * res;
    ++NUsed;
  }
  // The divisor is the number of degrees of freedom: 12 used points and 4 floating parameters
  // divide the sum of squares by 8. With no points to spare the error is NaN, which also fails the
  // convergence test in CycleFits.
  AverageError = NUsed > NFloat ? std::sqrt(sum / (NUsed - NFloat)) : NaN;
  NParameters = NFloat;
  MaxFractionalChange = 0;

  std::vector<TPeakFitResult>& rows = m_ctx->Results;
  rows.clear();
  // With nothing floating the function was only evaluated, so the rows carry no standard
  // deviations from an earlier fit.
  const bool withSd = NFloat > 0;
  m_ctx->ResultsStdDev = withSd;
  auto add = [&](const std::string& label, const std::string& name, bool sd) {
    TPeakFitResult r;
    r.Label = label;
    r.Value = GetVariable(name);
    if (sd && withSd) r.StdDev = GetStdDev(name);
    rows.push_back(r);
  };
  // Positions get their own loop because the value shown is c0 plus c, while the error belongs to
  // c alone, c0 being held fixed. The same loop finds the largest shift of a centre measured in
  // its standard deviations: a shift of 0.02 with a deviation of 0.1 counts as 0.2.
  for (int32_t i = 1; i <= NPeaks; ++i) {
    const std::string s = PI(i);
    TPeakFitResult r;
    r.Label = "Position" + s;
    r.Value = GetPosition(i);
    if (withSd) {
      const double sd = GetStdDev("c" + s);
      r.StdDev = sd;
      // A centre moving either way blocks convergence.
      if (PositiveFinite(sd))
        MaxFractionalChange = std::max(MaxFractionalChange, std::fabs(GetChange("c" + s)) / sd);
    }
    rows.push_back(r);
  }
  for (int32_t i = 1; i <= NPeaks; ++i)
    add("Area" + PI(i), "a" + PI(i), true);
  if (SharedWidths()) {
    add("Gaussian", "g", true);
    add("Lorentzian", "l", true);
  } else {
    for (int32_t i = 1; i <= NPeaks; ++i)
      add("Gaussian" + PI(i), "g" + PI(i), true);
    for (int32_t i = 1; i <= NPeaks; ++i)
      add("Lorentzian" + PI(i), "l" + PI(i), true);
  }
  add("BaseLine", "b", true);
  rows.push_back({"Cycles", double(TotalCycles), NaN});
  rows.push_back({"Avg Err", AverageError, NaN});
  // Called last, so that a listener reads complete rows and residuals.
  if (m_ctx->Changed) m_ctx->Changed();
}

// ---- variables through the fit state

double TPeakFindDataSource::GetVariable(const std::string& Name) {
  const TNLFitCore& core = Core();
  const int32_t r = core.RowOf(Name);
  // An unknown name gives NaN rather than an error, for example "g2" while the widths are shared.
  // Arithmetic on it stays NaN, and BadValues rejects it.
  return r < 0 ? NaN : core.Rows[size_t(r)].Value;
}

void TPeakFindDataSource::SetVariable(const std::string& Name, double Value) {
  CurrentFitter()->SetVariable(Name, Value);
}

double TPeakFindDataSource::GetStdDev(const std::string& Name) {
  return CurrentFitter()->GetStdDev(Name);
}

void TPeakFindDataSource::SetStdDev(const std::string& Name, double Value) {
  CurrentFitter()->SetStdDev(Name, Value);
}

double TPeakFindDataSource::GetChange(const std::string& Name) {
  return CurrentFitter()->GetChange(Name);
}

bool TPeakFindDataSource::GetFloat(const std::string& Name) {
  const TNLFitCore& core = Core();
  const int32_t r = core.RowOf(Name);
  // A name absent from the fit counts as not floating.
  return r >= 0 && core.Rows[size_t(r)].Float;
}

// ---- the model

void TPeakFindDataSource::SetPeakFindForm(TPeakFitContext* Context) {
  m_ctx = Context;
  // Attaching a context applies the count already held, which writes the formula and sizes the
  // workspace's peak list. Detaching with null touches neither.
  if (m_ctx) SetNPeaks(NPeaks);
}

// Sets the number of peaks, at least 1, and rebuilds the model for it even when the count is
// unchanged; SameWidthsChanged relies on this to get a new formula. Without a context only the
// count is stored, and SetPeakFindForm applies it later.
void TPeakFindDataSource::SetNPeaks(int32_t N) {
  N = std::max(N, 1);
  // The window's spin box re-enters through its change handler.
  if (m_settingPeaks && N == NPeaks) return;
  NPeaks = N;
  if (!m_ctx) return;
  m_settingPeaks = true;
  // Lowers the flag on every way out, including an exception from the formula check or a callback;
  // a flag left raised would block later rebuilds with the same count.
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{m_settingPeaks};
  if (TSpectrumWorkspace* w = m_ctx->Workspace) {
    w->Peaks.resize(size_t(N));
    w->NPeaks = N;
  }
  if (m_ctx->PeakCountShown) m_ctx->PeakCountShown(N);
  TNLFitCore& core = Core();
  // The undo states belong to the previous formula, so they are dropped before the new one is set.
  core.EmptyUndoList();
  core.SetFunctionText(ModelText(N, SharedWidths()));
  core.CheckFunctionClick();
  // Zeroing the count is enough to make SetAllFloating ignore any flags that survive the resize
  // below.
  NFrozen = 0;
  FailedPeaks.clear();
  Frozen.resize(size_t(N), 0);
  StandardFloating(true, true, !m_ctx->HasBaseline);
}

void TPeakFindDataSource::SetFloating(const std::string& Name, bool Float,
                                      const std::string& RefName, double Factor) {
  CurrentFitter()->SetFloat(Name, Float);
  // Gives a floating parameter a starting step only if it has no usable one, so the steps set by
  // SetPeak are kept. A positive Factor is relative to RefName: 0.25 with a width of 2 gives 0.5.
  // A Factor of zero or less is an absolute step with its sign turned, so -3 gives 3 and RefName
  // is not read.
  if (Float && !PositiveFinite(GetStdDev(Name)))
    SetStdDev(Name, Factor > 0 ? Factor * GetVariable(RefName) : -Factor);
}

// Applies SetFloating to one kind of parameter over all peaks, holding frozen ones fixed. Suffixed
// says whether the reference has one value per peak or a single shared one, as the width does when
// it is common to all.
void TPeakFindDataSource::SetAllFloating(const std::string& Prefix, bool Float,
                                         const std::string& RefPrefix, bool Suffixed,
                                         double Factor) {
  for (int32_t i = 1; i <= NPeaks; ++i) {
    const bool frozen = size_t(i - 1) < Frozen.size() && Frozen[size_t(i - 1)];
    SetFloating(Prefix + PI(i), Float && (NFrozen == 0 || !frozen),
                RefPrefix + (Suffixed ? PI(i) : std::string()), Factor);
  }
}

// Chooses the floating parameters for one stage of the fit. Areas float except for frozen peaks,
// and of the two widths only the one the options select may float, the other keeping its value.
void TPeakFindDataSource::StandardFloating(bool FloatCentres, bool FloatWidths,
                                           bool FloatBaseline) {
  const bool lorentzian = LorentzianFloats();
  const std::string w = lorentzian ? "l" : "g";
  const bool shared = SharedWidths();
  // c0 enters the model only in sums with the centres. Floating it together with them would leave
  // the fit undetermined, since raising c0 and lowering each c by the same amount changes nothing.
  SetFloating("c0", false, "", 0);
  SetAllFloating("c", FloatCentres, w, !shared, 0.25);
  SetAllFloating("a", true, "a", true, 0.1);
  const TSpectrumWorkspace* ws = m_ctx ? m_ctx->Workspace : nullptr;
  // The baseline may be zero and so has no scale of its own; its step is a tenth of the height
  // range of the points, passed as a negative, absolute factor.
  SetFloating("b", FloatBaseline, "", ws ? -0.1 * (ws->YMax - ws->YMin) : 0);
  if (shared) {
    SetFloating("l", FloatWidths && lorentzian, "l", 0.1);
    SetFloating("g", FloatWidths && !lorentzian, "g", 0.1);
  } else {
    SetAllFloating("l", FloatWidths && lorentzian, "l", true, 0.1);
    SetAllFloating("g", FloatWidths && !lorentzian, "g", true, 0.1);
  }
}

double TPeakFindDataSource::GetPosition(int32_t Index) {
  return GetVariable("c0") + GetVariable("c" + PI(Index));
}

// Peak 1 sits on the origin, so moving it moves c0 and the other offsets are corrected to keep
// those peaks in place. With c0 = 10 and c2 = 5, moving peak 1 to 12 makes c2 = 3, and peak 2
// stays at 15. Any other peak changes only its own offset.
void TPeakFindDataSource::SetPosition(int32_t Index, double Position) {
  if (Index <= 1) {
    const double old = GetVariable("c0");
    SetVariable("c0", Position);
    SetVariable("c", 0);
    for (int32_t k = 2; k <= NPeaks; ++k)
      SetVariable("c" + PI(k), GetVariable("c" + PI(k)) + old - Position);
  } else {
    SetVariable("c" + PI(Index), Position - GetVariable("c0"));
  }
}

// ---- range checks and freezing

bool TPeakFindDataSource::BadValues() {
  // One past the last peak means the fault lies in a width tested before the peak loop, so no
  // single peak can be frozen for it. CycleFits checks for this value.
  BadPeak = NPeaks + 1;
  const bool shared = SharedWidths();
  const bool lorentzian = LorentzianFloats();
  // Written so that a value that is not a number fails the test it meets.
  auto outOfRange = [&](double v) { return !(v >= MinWidth && v <= MaxWidth); };
  if (lorentzian || shared) {
    const double g = GetVariable("g");
    // Exactly zero is allowed, because a pure Gaussian or Lorentzian has its other width at zero.
    if (g != 0 && outOfRange(g)) {
      LastMessage = "Gaussian width out of range:" + MathSup::DToSM(g, 10);
      return true;
    }
  }
  if (!lorentzian || shared) {
    const double l = GetVariable("l");
    if (l != 0 && outOfRange(l)) {
      LastMessage = "Lorentzian width out of range:" + MathSup::DToSM(l, 10);
      return true;
    }
  }
  const TSpectrumWorkspace* ws = m_ctx ? m_ctx->Workspace : nullptr;
  for (int32_t i = 1; i <= NPeaks; ++i) {
    // A frozen peak has its area set to 0, which would fail the tests below and stop the fit
    // again.
    if (size_t(i - 1) < Frozen.size() && Frozen[size_t(i - 1)]) continue;
    BadPeak = i;
    const std::string s = PI(i), n = std::to_string(i);
    const double a = GetVariable("a" + s);
    if (!(a >= MinArea)) {
      LastMessage = "Area too small for peak " + n;
      return true;
    }
    const double sa = GetStdDev("a" + s);
    // An area smaller than its own standard deviation, such as 3 with a deviation of 4, cannot be
    // told from no peak at all.
    if (PositiveFinite(sa) && a < sa) {
      LastMessage = "Area undetermined for peak " + n;
      return true;
    }
    if (ws && size_t(i - 1) < ws->Peaks.size()) {
      const PeakFinders::TPeakInfo& guess = ws->Peaks[size_t(i - 1)];
      // The permitted shift is one width of the first guess, measured from the guessed centre and
      // not from the last cycle, so slow drift over many cycles is caught too.
      if (!(std::fabs(GetPosition(i) - guess.Centre) <= guess.Width)) {
        LastMessage = "Peak " + n + " moved too far";
        return true;
      }
    }
    if (!shared) {
      const double width = GetVariable((lorentzian ? "l" : "g") + s);
      if (outOfRange(width)) {
        LastMessage = (lorentzian ? "Lorentzian width out of range for peak "
                                  : "Gaussian width out of range for peak ") +
                      n;
        return true;
      }
    }
  }
  BadPeak = 0;
  return false;
}

// Takes a failed peak out of the fit while keeping its place in the numbering. Its area becomes 0,
// so it adds nothing to the model, and its parameters stop floating. LastMessage must still hold
// the reason, which is moved to FailedPeaks.
void TPeakFindDataSource::FreezePeak(int32_t Index) {
  FailedPeaks = NFrozen == 0 ? LastMessage : FailedPeaks + "; " + LastMessage;
  LastMessage.clear();
  ++NFrozen;
  if (size_t(Index) > Frozen.size()) Frozen.resize(size_t(Index), 0);
  Frozen[size_t(Index - 1)] = 1;
  const std::string s = PI(Index);
  TInteractiveDataSourceFitter* f = CurrentFitter();
  f->SetFloat("c" + s, false);
  SetStdDev("c" + s, 0);
  const TSpectrumWorkspace* ws = m_ctx ? m_ctx->Workspace : nullptr;
  const PeakFinders::TPeakInfo* guess =
      ws && size_t(Index - 1) < ws->Peaks.size() ? &ws->Peaks[size_t(Index - 1)] : nullptr;
  // Peak 1 returns to the origin through c alone. SetPosition would shift c0 and rewrite the
  // offsets of the peaks still being fitted.
  if (Index == 1)
    SetVariable("c", 0);
  else if (guess)
    SetPosition(Index, guess->Centre);
  f->SetFloat("a" + s, false);
  SetVariable("a" + s, 0);
  SetStdDev("a" + s, 0);
  if (!SharedWidths()) {
    if (guess) SetVariable((LorentzianFloats() ? "l" : "g") + s, guess->Width);
    for (const char* kind : {"l", "g"}) {
      f->SetFloat(kind + s, false);
      SetStdDev(kind + s, 0);
    }
  }
}

// Removes a peak by moving the later ones down one place. The last remaining peak cannot be
// deleted, and a number out of range is ignored.
void TPeakFindDataSource::DeletePeak(int32_t Index) {
  if (Index > NPeaks || Index < 1 || NPeaks < 2) return;
  TSpectrumWorkspace* ws = m_ctx ? m_ctx->Workspace : nullptr;
  // Peak 1 defines the origin, so the origin first moves to peak 2. With c0 = 10, c2 = 5 and c3 =
  // 8 this gives c0 = 15, c2 = 0 and c3 = 3, leaving peak 3 at 18; the shift below then renames
  // them c and c2.
  if (Index == 1) {
    SetVariable("c0", GetPosition(2));
    const double old = GetVariable("c2");
    SetVariable("c2", 0);
    for (int32_t k = 3; k <= NPeaks; ++k)
      SetVariable("c" + PI(k), GetVariable("c" + PI(k)) - old);
  }
  const bool shared = SharedWidths();
  auto shift = [&](const std::string& prefix, int32_t k) {
    const std::string to = prefix + PI(k), from = prefix + PI(k + 1);
    SetVariable(to, GetVariable(from));
    SetStdDev(to, GetStdDev(from));
  };
  for (int32_t k = Index; k < NPeaks; ++k) {
    shift("c", k);
    shift("a", k);
    // The first guesses move with their peaks, or BadValues would compare a peak with its
    // neighbour's starting position.
    if (ws && size_t(k) < ws->Peaks.size()) ws->Peaks[size_t(k - 1)] = ws->Peaks[size_t(k)];
    if (!shared) {
      shift("g", k);
      shift("l", k);
    }
    // The frozen flag goes with its peak.
    if (size_t(k) < Frozen.size()) Frozen[size_t(k - 1)] = Frozen[size_t(k)];
  }
  if (size_t(NPeaks) <= Frozen.size()) Frozen[size_t(NPeaks - 1)] = 0;
  // Comes last because the new formula no longer names the last peak's variables, which the shift
  // has just read.
  SetNPeaks(NPeaks - 1);
}

// ---- the automatic fit

void TPeakFindDataSource::WriteLog(const std::string& Line) {
  Worker::Log().WriteLn(Line);
}

// Repeats single fit steps until the error and centres settle. It returns false when a value is
// out of range and cannot be cured by freezing, or when the cycles run out; LastMessage then says
// why.
bool TPeakFindDataSource::CycleFits(int32_t MaxCycles, bool FreezeBad, bool Verbose) {
  ++iStatus;
  double previous = 0;
  Cycle = 0;
  TNLFitCore& core = Core();
  if (Verbose) {
    WriteLog("Intial Values");
    std::string info;
    core.ShowFitInfo(info);
    Worker::Log().Write(info);
  }
  for (;;) {
    ++TotalCycles;
    ++Cycle;
    ++CyclesRun;
    core.FitOnceClick();
    if (Verbose) {
      std::string info;
      core.ShowFitInfo(info);
      Worker::Log().Write(info);
    }
    if (SingleStep) {
      if (m_ctx && m_ctx->ShowNow) m_ctx->ShowNow();
      Global::ShowInfo(
          Format("iStatus = %d, Cycle = %d, Total Cycles = %d", iStatus, Cycle, TotalCycles));
    }
    if (Verbose)
      WriteLog("Average Error in Intensity = " + MathSup::DToSM(AverageError, 10) +
               ", Maximum Fractional Change in Std Dev = " + Format("%5.3f", MaxFractionalChange));
    // The first cycle is exempt, so one poor step from rough guesses does not condemn a peak.
    if (Cycle > 1 && BadValues()) {
      // At least one peak must stay free: with 3 peaks and 1 frozen another may go, with 2 frozen
      // none may. A single peak is therefore never frozen.
      while (FreezeBad && BadPeak <= NPeaks && NPeaks - 1 > NFrozen) {
        if (Verbose) WriteLog("Freezing Peak " + std::to_string(BadPeak) + ": " + LastMessage);
        FreezePeak(BadPeak);
        // The remaining peaks now face a different problem, so the cycle limit starts afresh. The
        // zero also tells the test after the loop that something was frozen and fitting should go
        // on.
        Cycle = 0;
        if (!BadValues()) break;
      }
      if (Cycle != 0) return false;
      if (NFrozen >= NPeaks) return false;
    } else {
      // Relative change of the average error since the last accepted cycle: from 2.00 to 2.005 is
      // about 0.0025 and passes. On the first pass previous is 0, the change is 1, and convergence
      // has to wait.
      const double change = std::fabs(previous - AverageError) / AverageError;
      if (change < 0.005 && MaxFractionalChange < 0.005) {
        ++iStatus;
        if (Verbose) WriteLog("Converged");
        return true;
      }
      previous = AverageError;
    }
    // The test follows the fit step, so a limit of 20 gives up after the 21st cycle.
    if (Cycle > MaxCycles) {
      ++iStatus;
      LastMessage = Format("More than %d fit cycles to %d parameters", MaxCycles, NParameters);
      if (Verbose) WriteLog(LastMessage);
      return false;
    }
  }
}

// Frees the parameters step by step: areas first, then widths, then centres, so each stage starts
// from values the one before has improved. If the widths fail while the baseline floats, that
// stage is repeated with the baseline fixed.
bool TPeakFindDataSource::Stages(bool FloatBaseline, bool Verbose) {
  TNLFitCore& core = Core();
  std::fill(Frozen.begin(), Frozen.end(), 0);
  int32_t saved = 0;
  std::string failText;
  StandardFloating(false, false, FloatBaseline);
  // With centres and widths fixed the model is linear in the areas and the baseline, so a low
  // cycle limit is enough.
  if (!CycleFits(2, true, Verbose)) return false;
  const int32_t points = m_ctx && m_ctx->Workspace ? m_ctx->Workspace->NPoints : 0;
  // With so few points the widths and centres are not attempted; the areas just fitted stay in the
  // model and the fit is reported as failed.
  if (points <= 4) {
    LastMessage = "Only " + std::to_string(points) + " points";
    iStatus = points;
    return false;
  }
  // Kept so that a failed width stage can be undone before another attempt.
  TNLFitCore::TFitState beforeWidths = core.GetFitState();
  StandardFloating(false, true, FloatBaseline);
  const int32_t maxCycles = m_ctx ? m_ctx->Options.MaxCycles : 20;
  if (CycleFits(maxCycles, true, Verbose)) {
    iStatus += 2;
  } else {
    if (!FloatBaseline) return false;
    FloatBaseline = false;
    saved = iStatus;
    failText = "; Failure in floating widths: " + LastMessage;
    core.SetFitState(beforeWidths);
    beforeWidths = core.GetFitState();
    StandardFloating(false, true, false);
    if (!CycleFits(maxCycles, true, Verbose)) return false;
  }
  // Needed even after success: a freeze restarts the cycle number, and cycle 1 can converge
  // without its values being tested. If they are out of range, the earlier state is restored and
  // only the areas, centres and possibly the baseline float.
  if (BadValues()) {
    core.SetFitState(beforeWidths);
    StandardFloating(true, false, FloatBaseline);
  } else {
    StandardFloating(true, true, FloatBaseline);
  }
  const TNLFitCore::TFitState beforeCentres = core.GetFitState();
  if (!CycleFits(maxCycles, true, Verbose)) {
    core.SetFitState(beforeCentres);
    failText = "; Failure in floating centre: " + LastMessage;
    // One more run from the restored state brings the residuals and results back in line with it.
    // It may overwrite LastMessage, hence the assignment that follows.
    CycleFits(1, true, Verbose);
    LastMessage = failText;
    return false;
  }
  ++iStatus;
  if (NFrozen == 0) {
    // Success without frozen peaks ends with status 0, or with the status saved when the widths
    // first failed; the message then keeps that failure after "OK".
    iStatus = saved;
    LastMessage = "OK" + failText;
  } else {
    ++iStatus;
    LastMessage = std::to_string(NFrozen) + " failed peaks: " + FailedPeaks + "; " + LastMessage;
  }
  return true;
}

// Runs the whole fit and reports it through Status, the log and Changed. It returns true even when
// some peaks were frozen, provided the stages finished.
bool TPeakFindDataSource::AutoFit(bool Verbose) {
  NFrozen = 0;
  FailedPeaks.clear();
  LastMessage.clear();
  // Rises as the stages proceed, so a failure shows how far the fit came: a first stage stopped by
  // a range test leaves 4, one that hits the cycle limit leaves 5.
  iStatus = 3;
  TotalCycles = 0;
  SingleStep = m_ctx && m_ctx->Options.SingleStep;
  const bool floatBaseline = m_ctx && m_ctx->Options.LocalBaseline;
  Verbose = Verbose || SingleStep;
  if (Verbose) WriteLog("");
  bool ok = false;
  try {
    ok = Stages(floatBaseline, Verbose);
  } catch (const EAbort&) {
    // The user's abort ends the whole command, not just this fit.
    throw;
  } catch (const std::exception& e) {
    iStatus = 100;
    LastMessage = e.what();
    if (m_ctx) PeakFit::LogData(*m_ctx, LastMessage);
    ok = false;
  }
  std::string label = ok ? LastMessage : "Fail:" + LastMessage;
  // Marks the peaks as failed so that GetPeakFit reports no errors for them. The next run clears
  // the flags in Stages.
  if (!ok) std::fill(Frozen.begin(), Frozen.end(), 1);
  if (m_ctx) {
    m_ctx->Status = label;
    PeakFit::LogData(*m_ctx, label);
    if (m_ctx->Changed) m_ctx->Changed();
  }
  return ok;
}

// ---------------------------------------------------------------------------

namespace PeakFit {

// Writes the range, points and current results of a fit to the log as comma separated lines, but
// only in verbose mode and with a workspace.
void LogData(const TPeakFitContext& Context, const std::string& Status) {
  if (!Context.Options.Verbose || !Context.Workspace) return;
  const TSpectrumWorkspace& w = *Context.Workspace;
  TextChannel& log = Worker::Log();
  log.WriteLn("Peak," + Status + "," + Now());
  log.WriteLn(std::to_string(w.LoadFirst) + "," + std::to_string(w.LoadLast) + "," +
              (w.Plot ? w.Plot->GetName() : std::string()));
  log.WriteLn("Data," + std::to_string(w.NPoints));
  for (int32_t i = 0; i < w.NPoints; ++i)
    log.WriteLn(FloatToStr(w.X[size_t(i)]) + "," + FloatToStr(w.Y[size_t(i)]));
  for (const TPeakFitResult& r : Context.Results)
    log.WriteLn(r.Label + "," + FloatToStr(r.Value) + "," + FloatToStr(r.StdDev));
  log.WriteLn("Threshold" + FloatToStr(Context.Options.ThresholdPercent * 0.01));
  log.WriteLn("****");
}

std::string ValueText(double Value, double StdDev, double Resolution) {
  // Without a standard deviation the point spacing decides the digits: a resolution of 0.5 rounds
  // to steps of 0.05, so 12.337 becomes 12.35.
  if (!std::isfinite(StdDev)) return FloatToStr(MathSup::RoundToIncrement(Value, 0.1 * Resolution));
  return MathSup::DToSErr(Value, StdDev, 2, -1);
}

} // namespace PeakFit

// ---------------------------------------------------------------------------

TPeakFitter::TPeakFitter(TSpectrumWorkspace& Workspace) : W(Workspace) {
  Ctx.Workspace = &W;
}

TPeakFitter::~TPeakFitter() {
  // Detaches the context first, so that the data source no longer refers to it while it is being
  // destroyed.
  if (m_ds) m_ds->SetPeakFindForm(nullptr);
}

// Creates the data source on first use. That first call also sizes the workspace's peak list
// through SetPeakFindForm, so callers fetch the source before they write guesses. The pointer is
// stored before the context is attached, so a callback that asks for the source finds this one.
TPeakFindDataSource& TPeakFitter::GetDataSource() {
  if (!m_ds) {
    m_ds = std::make_unique<TPeakFindDataSource>();
    m_ds->SetPeakFindForm(&Ctx);
  }
  return *m_ds;
}

void TPeakFitter::LoadData(const TDoubleArray& Baseline) {
  // The first guesses belong to the model, not to the points loaded.
  const PeakFinders::TPeakInfoArray guesses = W.Peaks;
  const int32_t n = W.NPeaks;
  W.Load(Baseline);
  W.Peaks = guesses;
  W.NPeaks = n;
  Ctx.Residuals.assign(size_t(W.NPoints), 0.0);
  // Read by SetNPeaks: once a baseline has been subtracted, the constant b no longer floats by
  // default.
  Ctx.HasBaseline = !Baseline.empty();
  Ctx.Status.clear();
}

void TPeakFitter::SetPlotAndRange(int32_t First, int32_t Last, TExperimentalPlot* Plot,
                                  double Threshold) {
  TGlobalUpdate update;
  if (W.Plot != Plot) {
    W.Plot = Plot;
    // The noise was found for the previous spectrum and does not apply to the new one.
    W.Noise = 0;
  }
  W.LoadFirst = First;
  W.LoadLast = Last;
  // Kept as a whole percentage, so a threshold of 0.254 is used as 0.25.
  Ctx.Options.ThresholdPercent = int32_t(std::lround(Threshold * 100));
}

// Estimates one peak from the points and, with Auto, fits it and marks it on the plot. True means
// the fit succeeded and was assigned; with Auto off the result is always false.
bool TPeakFitter::ShowSinglePeak(const TFoundPeak& Peak, bool Auto) {
  auto* plot = dynamic_cast<TExperimentalPlot*>(Peak.Node);
  // Reached for a null node as well as for a plot that is not experimental.
  if (!plot) throw EInvalidCast("Invalid class typecast");
  TPeakFindDataSource& ds = GetDataSource();
  // Opens the limits left by earlier work as wide as they go. A negative area still fails, and so
  // does a centre that leaves its first guess by more than its width.
  ds.MinWidth = 0;
  ds.MinArea = 0;
  ds.MaxWidth = 1.7e308;
  SinglePeakMode = true;
  SetPlotAndRange(Peak.FirstLine, Peak.LastLine, plot, Peak.Second);
  ds.SetNPeaks(1);
  LoadData({});
  CofMAlgorithm();
  // Taken after the estimate, so that Reset returns to these values and not to a fitted result.
  SetCheckPoint({});
  FormulaChanged();
  if (Auto && ds.AutoFit(Ctx.Options.Verbose)) return Assign();
  return false;
}

void TPeakFitter::LoadRange(int32_t First, int32_t Last, TExperimentalPlot* Plot,
                            const TDoubleArray& Baseline, double Threshold) {
  SinglePeakMode = false;
  SetPlotAndRange(First, Last, Plot, Threshold);
  LoadData(Baseline);
}

void TPeakFitter::LoadBaselineLimits(double MinWidth, double MinArea, double MaxWidth) {
  TPeakFindDataSource& ds = GetDataSource();
  ds.MinWidth = MinWidth;
  ds.MinArea = MinArea;
  ds.MaxWidth = MaxWidth;
}

// Stores a first guess in both places that need it: the workspace, where BadValues and FreezePeak
// read it, and the model variables. The standard deviations set here serve as starting steps,
// which SetFloating keeps as long as they are positive.
void TPeakFitter::SetPeak(int32_t Index, const PeakFinders::TPeakInfo& Info, bool SetWidths,
                          bool SetBaseline) {
  TPeakFindDataSource& ds = GetDataSource();
  if (W.Peaks.size() < size_t(Index)) W.Peaks.resize(size_t(Index));
  W.Peaks[size_t(Index - 1)] = Info;
  const std::string s = TPeakFindDataSource::PI(Index);
  ds.SetPosition(Index, Info.Centre);
  ds.SetStdDev("c0", 0);
  ds.SetStdDev("c" + s, 0.5 * Info.Width);
  ds.SetVariable("a" + s, Info.Area);
  ds.SetStdDev("a" + s, 0.1 * Info.Area);
  if (SetWidths) {
    const bool lorentzian = Ctx.Options.Lorentzian;
    const std::string suffix = Ctx.Options.SameWidths ? std::string() : s;
    const std::string chosen = (lorentzian ? "l" : "g") + suffix;
    const std::string other = (lorentzian ? "g" : "l") + suffix;
    ds.SetVariable(chosen, Info.Width);
    ds.SetStdDev(chosen, 0.1 * Info.Width);
    // The unselected width starts at zero, giving a pure Gaussian or Lorentzian shape.
    ds.SetVariable(other, 0);
  }
  if (SetBaseline) {
    ds.SetVariable("b", Info.Background);
    ds.SetStdDev("b", 0.1 * (W.YMax - W.YMin));
  }
}

void TPeakFitter::GetPeak(int32_t Index, PeakFinders::TPeakInfo& Info) {
  TPeakFindDataSource& ds = GetDataSource();
  const std::string s = TPeakFindDataSource::PI(Index);
  const std::string suffix = Ctx.Options.SameWidths ? std::string() : s;
  Info.Centre = ds.GetPosition(Index);
  Info.Area = ds.GetVariable("a" + s);
  Info.Width = ds.GetVariable((Ctx.Options.Lorentzian ? "l" : "g") + suffix);
  Info.Background = ds.GetVariable("b");
}

void TPeakFitter::GetPeakFit(int32_t Index, PeakFinders::TPeakFitInfo& Fit) {
  TPeakFindDataSource& ds = GetDataSource();
  GetPeak(Index, Fit.Info);
  const std::string s = TPeakFindDataSource::PI(Index);
  const std::string suffix = Ctx.Options.SameWidths ? std::string() : s;
  Fit.CentreError = ds.GetStdDev("c" + s);
  Fit.WidthError = ds.GetStdDev((Ctx.Options.Lorentzian ? "l" : "g") + suffix);
  Fit.AreaError = ds.GetStdDev("a" + s);
  Fit.BackgroundError = ds.GetStdDev("b");
  Fit.FitError = ds.AverageError;
  const size_t i = size_t(Index - 1);
  // A frozen peak, or any peak after a failed fit, has no meaningful errors.
  Fit.HasErrors = !(i < ds.Frozen.size() && ds.Frozen[i]);
}

void TPeakFitter::SetCheckPoint(const TDoubleArray& Baseline) {
  // The list may be longer or shorter than the count, so only entries covered by both are kept.
  const size_t n = std::min(W.Peaks.size(), size_t(std::max(W.NPeaks, 0)));
  CheckPeaks.assign(W.Peaks.begin(), W.Peaks.begin() + ptrdiff_t(n));
  CheckBaseline = Baseline;
  CheckFirst = W.LoadFirst;
  CheckLast = W.LoadLast;
}

void TPeakFitter::ResetAverageWidths() {
  // Protects the division below; without guesses the widths stay as they are.
  if (W.Peaks.empty()) return;
  double sum = 0;
  for (const PeakFinders::TPeakInfo& p : W.Peaks)
    sum += p.Width;
  const double m = sum / double(W.Peaks.size());
  TPeakFindDataSource& ds = GetDataSource();
  ds.SetVariable("g", m);
  if (Ctx.Options.Lorentzian) ds.SetVariable("l", m);
}

void TPeakFitter::FormulaChanged() {
  GetDataSource().Core().PlotFunctionClick();
}

// Estimates peak 1 from its centre of mass and puts it in the model. The values are set even when
// the estimate is rejected, so the return value and Status must be consulted.
bool TPeakFitter::CofMAlgorithm() {
  PeakFinders::TPeakInfo info;
  const double threshold = Ctx.Options.ThresholdPercent * 0.01;
  const bool found = W.NPoints > 0 && PeakFinders::FindCentreOfMass(info, W.Y, W.X, {}, threshold,
                                                                    0, W.NPoints - 1, true);
  const bool ok = found && info.Area > 0;
  SetPeak(1, info, true, true);
  std::string reason;
  if (!ok)
    reason = "zero area";
  else if (info.NAbove == 1 && W.Y.front() == W.YMax)
    reason = "single point at start";
  else if (info.NAbove == 1 && W.Y.back() == W.YMax)
    reason = "single point at end";
  if (reason.empty()) {
    Ctx.Status = "OK; CofM Threshold = " + std::to_string(Ctx.Options.ThresholdPercent) + "%";
    return true;
  }
  Ctx.Status = "CofM fail: " + reason;
  return false;
}

void TPeakFitter::SetPeakCount(int32_t N) {
  GetDataSource().SetNPeaks(N);
  FormulaChanged();
}

void TPeakFitter::Clear() {
  // With no check point left, a later Reset comes back here instead of restoring old peaks.
  CheckPeaks.clear();
  GetDataSource().SetNPeaks(1);
  // The points shown become the loaded range.
  W.VisibleHereRange();
  LoadData({});
  CofMAlgorithm();
  FormulaChanged();
}

// Returns to the last check point. The range has to be restored before the points are loaded, and
// the peak count set before the peaks are filled in.
void TPeakFitter::Reset() {
  if (CheckPeaks.empty()) {
    Clear();
    return;
  }
  W.LoadFirst = CheckFirst;
  W.LoadLast = CheckLast;
  LoadData(CheckBaseline);
  TPeakFindDataSource& ds = GetDataSource();
  const PeakFinders::TPeakInfoArray peaks = CheckPeaks;
  ds.SetNPeaks(int32_t(peaks.size()));
  for (size_t k = 0; k < peaks.size(); ++k)
    SetPeak(int32_t(k + 1), peaks[k], true, CheckBaseline.empty());
  // The baseline was subtracted as the points were loaded.
  if (!CheckBaseline.empty()) ds.SetVariable("b", 0);
  // With shared widths each SetPeak above overwrote the same variables, leaving those of the last
  // peak; the average replaces them.
  if (Ctx.Options.SameWidths) ResetAverageWidths();
  FormulaChanged();
}

// Turns a marked interval into a first guess, replacing the first peak whose position lies inside
// it or adding a new one. Returns false and leaves the model alone when the interval is too narrow
// or no peak is found.
bool TPeakFitter::MarkPeak(double X1, double X2) {
  if (W.NPoints == 0) return false;
  const double left = std::min(X1, X2), right = std::max(X1, X2);
  int32_t i1 = PeakFinders::ClosestPoint(left, W.X, true);
  int32_t i2 = PeakFinders::ClosestPoint(right, W.X, true);
  // In data with falling x the left edge has the higher index.
  if (i1 > i2) std::swap(i1, i2);
  // Demands a point between the two ends: indices 4 and 6 are accepted, 4 and 5 are not.
  if (!(i1 + 1 < i2)) return false;
  PeakFinders::TPeakInfo info;
  double threshold = 0.5;
  if (auto* overlays = W.Plot ? dynamic_cast<TOverlays*>(W.Plot->Owner()) : nullptr)
    threshold = overlays->GetParameter(TOverlays::pPeakThreshold);
  if (!PeakFinders::FindCentreOfMass(info, W.Y, W.X, W.Baseline, threshold, i1, i2, true))
    return false;
  if (Ctx.Options.Verbose)
    Worker::Log().WriteLn(Padded(std::to_string(info.Peak), 10) +
                          Padded(FloatToStrFixed(info.Centre, 6), 15) +
                          Padded(MathSup::DToSMA(info.Area, 11), 11));
  TPeakFindDataSource& ds = GetDataSource();
  int32_t k = ds.NPeaks + 1;
  for (int32_t i = 1; i <= ds.NPeaks; ++i) {
    const double p = ds.GetPosition(i);
    if (p >= left && p <= right) {
      k = i;
      break;
    }
  }
  // Shared widths are taken from peak 1, or from peak 2 when it is newly added; a third peak
  // leaves them alone, so marking it does not disturb the others.
  bool setWidths = !Ctx.Options.SameWidths || k == 1;
  if (k > ds.NPeaks) {
    ds.SetNPeaks(k);
    setWidths = setWidths || k == 2;
  }
  SetPeak(k, info, setWidths, false);
  FormulaChanged();
  return true;
}

bool TPeakFitter::Assign() {
  if (!W.Plot) return false;
  TPeakFindDataSource& ds = GetDataSource();
  TFoundPeak peak;
  peak.Clear();
  peak.Position = ds.GetPosition(1);
  // AddPeak rounds the published position to this width, so it is given the uncertainty of the
  // centre and not the width of the line.
  peak.Width = ds.GetStdDev("c");
  peak.Intensity = ds.GetVariable("a");
  peak.Fifth = ds.GetStdDev("a");
  peak.FirstLine = W.LoadFirst;
  peak.LastLine = W.LoadLast;
  // The position was measured on this spectrum, in its units.
  peak.Units = W.Plot->GetUnits(TPlot::sUnits);
  peak.Node = W.Plot;
  peak.Source = W.Plot->GetName();
  W.Plot->AddPeak(peak, 10);
  Global::ConsiderReplot(false, true);
  return true;
}

void TPeakFitter::SameWidthsChanged(bool Checked) {
  Ctx.Options.SameWidths = Checked;
  if (!m_ds) return;
  // The option must be set first, because the formula written here depends on it. When sharing
  // ends, this also brings in the separate names that are filled below.
  m_ds->SetNPeaks(m_ds->NPeaks);
  if (!Checked) {
    // The unsuffixed widths now belong to peak 1, and copying them to the other peaks keeps the
    // curve's shape as it was.
    const double g = m_ds->GetVariable("g"), l = m_ds->GetVariable("l");
    for (int32_t i = 2; i <= m_ds->NPeaks; ++i) {
      m_ds->SetVariable("g" + TPeakFindDataSource::PI(i), g);
      m_ds->SetVariable("l" + TPeakFindDataSource::PI(i), l);
    }
  }
  FormulaChanged();
}

std::string TPeakFitter::PeakLabel(int32_t Index) {
  TPeakFindDataSource& ds = GetDataSource();
  const std::string s = TPeakFindDataSource::PI(Index);
  // Average point spacing: a range of 10 with 200 points gives 0.05. It sets the rounding only
  // where the fit supplies no standard deviation.
  const double resolution = W.NPoints > 0 ? (W.XMax - W.XMin) / W.NPoints : 0;
  std::string label = "  " + std::to_string(Index) + ": " +
                      PeakFit::ValueText(ds.GetPosition(Index), ds.GetStdDev("c" + s), resolution);
  const std::string suffix = Ctx.Options.SameWidths ? std::string() : s;
  for (const std::string& name : {"a" + s, "g" + suffix, "l" + suffix}) {
    const double v = ds.GetVariable(name);
    // Leaves out the unused width, which is zero, and names the model does not have.
    if (v == 0 || std::isnan(v)) continue;
    label += " " + name + "=" + PeakFit::ValueText(v, ds.GetStdDev(name), 0.1 * v);
  }
  if (size_t(Index - 1) < W.Peaks.size()) {
    const PeakFinders::TPeakInfo& p = W.Peaks[size_t(Index - 1)];
    label += Format(" %d %d %d", p.First, p.Peak, p.Last);
  }
  return label;
}
