/*
 * Fits a user-typed expression to the rows of one data source, or of every registered source while
 * a global fit is on. The text is parsed into an expression plus parallel lists of variables,
 * float flags and deviations. A fit cycle counts the usable rows, runs over them again for the
 * residuals and once for each floated variable, solves a least-squares step and writes the values
 * back. SetExpression must have succeeded before FitOnce. The shared GlobalFitter pointer decides
 * which sources a call reaches.
 */
#include "lutils/DataFitter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "lutils/NLFit.h"
#include "lutils/SplineExpr.h"
#include "utils/Expr.h"
#include "utils/Worker.h"

namespace DataFitter {

// Does not own the fitter: that stays with the source that made it, and the fitter's destructor
// sets this back to null.
TDataSourceFitter* GlobalFitter = nullptr;

namespace {
TProgressHooks g_progress;
}

void SetProgressHooks(const TProgressHooks& Hooks) {
  g_progress = Hooks;
}

} // namespace DataFitter

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The variables in the order their names first appear in the text: the list
// the language hands back is sorted by name.
std::vector<TVariable*> InTextOrder(const TVariableList& list, const std::string& text) {
  // For the text "b*sin(a)+b" and the list a, b the result is b, a: sin is not in the list, and
  // the second b is already taken.
  std::vector<TVariable*> out;
  out.reserve(size_t(list.Count()));
  std::vector<char> taken(size_t(list.Count()), 0);
  for (size_t i = 0; i < text.size();) {
    if (!IsIdentStart(text[i])) {
      // Skip numbers whole, so the "e" of 1e5 is not taken for a name.
      if (text[i] >= '0' && text[i] <= '9') {
        // A sign continues a number only straight after e or E, so 1e-5 is skipped whole while 2-a
        // stops at the minus.
        while (i < text.size() &&
               (TLex::IsIdentifierChar(text[i]) || ((text[i] == '+' || text[i] == '-') && i > 0 &&
                                                    (text[i - 1] == 'e' || text[i - 1] == 'E'))))
          ++i;
      } else {
        ++i;
      }
      continue;
    }
    size_t j = i;
    while (j < text.size() && TLex::IsIdentifierChar(text[j]))
      ++j;
    const int k = list.IndexOf(std::string_view(text).substr(i, j - i), false);
    if (k >= 0 && !taken[size_t(k)]) {
      taken[size_t(k)] = 1;
      out.push_back(list.GetObjects(k));
    }
    i = j;
  }
  // Variables the scan did not meet go in at the end, so none is lost to the fit.
  for (int k = 0; k < list.Count(); ++k)
    if (!taken[size_t(k)]) out.push_back(list.GetObjects(k));
  return out;
}

TFitterDataSource* AsFitterSource(TDataSource* s) {
  return dynamic_cast<TFitterDataSource*>(s);
}

bool Alive(TDataSource* s) {
  TFitterDataSource* f = AsFitterSource(s);
  return !f || !f->Dying();
}

} // namespace

// ---------------------------------------------------------------------------

TFitterDataSource::~TFitterDataSource() {
  // The flag must come first: freeing the fitter runs SetFitExprs, which would otherwise call
  // SetFitExpr on a source whose derived part is already destroyed.
  m_dying = true;
  m_fitter.reset();
}

std::unique_ptr<TDataSourceFitter> TFitterDataSource::MakeDataSourceFitter() {
  return std::make_unique<TDataSourceFitter>(this);
}

TDataSourceFitter* TFitterDataSource::GetDataSourceFitter() {
  if (DataFitter::GlobalFitter) {
    // A private fitter is dropped on the first request during a global fit, so a pointer from an
    // earlier call must not be kept.
    if (m_fitter && m_fitter.get() != DataFitter::GlobalFitter) m_fitter.reset();
    return DataFitter::GlobalFitter;
  }
  if (!m_fitter) m_fitter = MakeDataSourceFitter();
  return m_fitter.get();
}

void TFitterDataSource::FreeFitter() {
  if (m_fitter.get() != DataFitter::GlobalFitter) m_fitter.reset();
}

// ---------------------------------------------------------------------------

ORV_CLASS_INFO(
    TDataSourceFitter, "",
    (Props::Float<&TDataSourceFitter::GetIncrement, &TDataSourceFitter::SetIncrement>("Increment")),
    (Props::Float<&TDataSourceFitter::GetScaleChanges, &TDataSourceFitter::SetScaleChanges>(
        "ScaleChanges")),
    (Props::Float<&TDataSourceFitter::GetSVDThresh, &TDataSourceFitter::SetSVDThresh>("SVDThresh")),
    (Props::Boolean<&TDataSourceFitter::GetUseStdDev, &TDataSourceFitter::SetUseStdDev>(
        "UseStdDev")),
    (Props::Boolean<&TDataSourceFitter::GetGlobalFit, &TDataSourceFitter::SetGlobalFit>(
        "GlobalFit")),
    (Props::Boolean<&TDataSourceFitter::GetLinearFit, &TDataSourceFitter::SetLinearFit>(
        "LinearFit")),
    (Props::Boolean<&TDataSourceFitter::GetUseSVD, &TDataSourceFitter::SetUseSVD>("UseSVD")))

TDataSourceFitter::TDataSourceFitter(TDataSource* Owner)
    : DataSource(Owner), m_observed(std::make_unique<TVariable>("observed")),
      m_weight(std::make_unique<TVariable>("weight")),
      m_spline(std::make_unique<SplineExpr::TSplineScan>()) {}

TDataSourceFitter::~TDataSourceFitter() {
  // Every source of a global fit is told while this is still the global
  // fitter: none may keep drawing a function that is about to be freed.
  FreeLex();
  if (DataFitter::GlobalFitter == this) DataFitter::GlobalFitter = nullptr;
}

bool TDataSourceFitter::IsSVDThreshDefault() const {
  // The tolerance absorbs rounding: 1.0005e-6 still counts as the default, 1.002e-6 does not.
  return std::fabs(SVDThresh - 1e-6) < 1e-9;
}

void TDataSourceFitter::FreeLex() {
  // The sources let go of the expression while it still exists; then it is freed before the
  // variables and the lexer it was built with. When SetExpression calls this, m_varList has
  // already been moved out, so the old variables survive.
  SetFitExprs(nullptr, -1);
  m_expr.reset();
  Variables.clear();
  Float.clear();
  StdDev.clear();
  m_varList.reset();
  m_lex.reset();
}

void TDataSourceFitter::SetExpression(const std::string& Text) {
  // Stored before parsing, so after a rejected text FunctionText() returns that text while
  // HasFunction() is false.
  m_functionText = Text;
  // The old variables outlive the old lexer until their values are copied.
  std::unique_ptr<TVariableList> oldList = std::move(m_varList);
  // Copies, because FreeLex clears all three lists.
  const std::vector<TVariable*> oldVars = Variables;
  const std::vector<char> oldFloat = Float;
  const std::vector<double> oldStdDev = StdDev;
  FreeLex();

  auto lex = std::make_unique<TLex>();
  lex->Options.Exclude(TLexOption::xFundamentalConstants);
  lex->Options.Include(TLexOption::xImplicitLoopVariables);
  lex->Options.Include(TLexOption::xImplicitArrays);
  if (Expr::LoadedFunctions && Expr::LoadedFunctions->Count() > 0)
    lex->Options.Include(TLexOption::xLoadedFunctions);
  auto expr = std::make_unique<TExpr>(lex.get(), false);
  // The names the fit itself supplies are declared before MakeVariables sees the text, so they
  // resolve to these objects and do not become fit parameters.
  if (DataSource) DataSource->AddIndependentVariables(*lex);
  lex->AddVariable(m_observed.get());
  lex->AddVariable(m_weight.get());
  lex->AddFunction(new TConstant(std::numbers::pi, "pi", "pi\t3.14159..."), true);
  lex->AddFunction(SplineExpr::NewSplineFunction(*m_spline), true);

  std::unique_ptr<TVariableList> list = expr->MakeVariables(Text);
  std::vector<TVariable*> vars = InTextOrder(*list, Text);
  try {
    expr->SetText(Text);
  } catch (...) {
    // Plain unwinding would free the list before the expression, as it is declared later. Here the
    // expression goes first, then the variables, then the lexer.
    expr.reset();
    list.reset();
    lex.reset();
    throw;
  }
  m_lex = std::move(lex);
  m_expr = std::move(expr);
  m_varList = std::move(list);
  Variables = std::move(vars);
  // A new name starts floated with an unknown deviation. Going from "a*x+b" to "a*x+c", a keeps
  // its value, deviation and flag, while c gets these defaults.
  Float.assign(Variables.size(), 1);
  StdDev.assign(Variables.size(), NaN);
  for (size_t i = 0; i < Variables.size(); ++i)
    for (size_t k = 0; k < oldVars.size(); ++k)
      if (SameText(oldVars[k]->Name, Variables[i]->Name)) {
        Variables[i]->SetValue(oldVars[k]->GetValue());
        StdDev[i] = oldStdDev[k];
        Float[i] = oldFloat[k];
        break;
      }
}

int32_t TDataSourceFitter::IndexOfVariable(const std::string& Name) const {
  for (size_t i = 0; i < Variables.size(); ++i)
    if (SameText(Variables[i]->Name, Name)) return int32_t(i);
  return -1;
}

double TDataSourceFitter::GetVariable(const std::string& Name) const {
  const int32_t i = IndexOfVariable(Name);
  return i < 0 ? NaN : Variables[size_t(i)]->GetValue();
}

void TDataSourceFitter::SetVariable(const std::string& Name, double Value) {
  const int32_t i = IndexOfVariable(Name);
  if (i >= 0) Variables[size_t(i)]->SetValue(Value);
}

void TDataSourceFitter::ExchangeVariables(int32_t i, int32_t j) {
  if (i == j) return;
  // A bad index raises std::out_of_range here, before anything is swapped. The new order also
  // decides which design column each variable gets in the next cycle.
  std::swap(Variables.at(size_t(i)), Variables.at(size_t(j)));
  std::swap(Float.at(size_t(i)), Float.at(size_t(j)));
  std::swap(StdDev.at(size_t(i)), StdDev.at(size_t(j)));
}

// A null E with N = -1 tells a source that there is no function; after a cycle N is the number of
// floated variables.
void TDataSourceFitter::SetFitExprs(TExpr* E, int32_t N) {
  if (DataFitter::GlobalFitter) {
    // A copy: a source may be freed by what it does in response.
    const std::vector<TDataSource*> sources = DataSource::DataSources;
    for (TDataSource* s : sources)
      if (Alive(s)) s->SetFitExpr(E, N);
  } else if (DataSource && Alive(DataSource)) {
    DataSource->SetFitExpr(E, N);
  }
}

bool TDataSourceFitter::GetGlobalFit() const {
  return DataFitter::GlobalFitter != nullptr;
}

void TDataSourceFitter::SetGlobalFit(bool Value) {
  if (Value) {
    if (DataFitter::GlobalFitter == this) return;
    if (DataFitter::GlobalFitter) {
      // The sources already use the global fitter: this one is surplus. It
      // is freed through its owner, and nothing of it may be touched after.
      if (TFitterDataSource* owner = AsFitterSource(DataSource);
          owner && owner->m_fitter.get() == this)
        owner->m_fitter.reset();
      return;
    }
    DataFitter::GlobalFitter = this;
    const std::vector<TDataSource*> sources = DataSource::DataSources;
    // Called for its side effect: a source that holds a fitter other than the global one frees it.
    for (TDataSource* s : sources)
      if (TFitterDataSource* f = AsFitterSource(s); f && !f->Dying()) f->GetDataSourceFitter();
    return;
  }
  // Without a global fit there is none to end: reading a fit set-up that
  // says "GlobalFit=False" must not drop the fits other sources show.
  if (!DataFitter::GlobalFitter) return;
  DataFitter::GlobalFitter = nullptr;
  const std::vector<TDataSource*> sources = DataSource::DataSources;
  // The fitter's own source is left out, since the fitter and its function live on there; the
  // other sources would keep an expression that no longer belongs to them.
  for (TDataSource* s : sources)
    if (s != DataSource && Alive(s)) s->SetFitExpr(nullptr, -1);
}

template <class F> void TDataSourceFitter::Pass(F&& OnRow) {
  double x = 0, observed = 0, weight = 0;
  // Numbers the usable rows across all sources, from 1. Sources with 3 and 2 usable rows fill 1 to
  // 5, and a row that GetData refuses takes no number, just as in the counting pass.
  int32_t r = 1;
  auto run = [&](TDataSource* s) {
    const int32_t n = s->NRows();
    for (int32_t row = 1; row <= n; ++row)
      if (s->GetData(row, x, observed, weight, true, -1)) {
        // A source that hands out more rows than it counted cannot be fitted.
        if (r > NObs) throw EFitError("The data changed during the fit");
        OnRow(r, observed, weight);
        ++r;
      }
  };
  if (DataFitter::GlobalFitter) {
    const std::vector<TDataSource*> sources = DataSource::DataSources;
    for (TDataSource* s : sources)
      run(s);
  } else if (DataSource) {
    run(DataSource);
  }
  // Fewer rows than counted would leave stale entries in the step.
  if (r - 1 != NObs) throw EFitError("The data changed during the fit");
  PassDone();
}

// The abort flag is read after a whole pass, not for each row. The EAbort passes through Pass into
// FitOnce, which puts the variables back.
void TDataSourceFitter::PassDone() {
  ++m_passes;
  const DataFitter::TProgressHooks& p = DataFitter::g_progress;
  if (p.Set) p.Set(m_passes, 0, false);
  CheckAbort();
}

void TDataSourceFitter::CheckAbort() const {
  if (Worker::Aborted.load(std::memory_order_relaxed)) throw EAbort();
}

// One cycle costs a counting pass, a residual pass and one pass for each floated variable. Three
// floated variables therefore give 4 evaluation passes, or 5 when the spline needs the residual
// pass twice.
void TDataSourceFitter::FitOnce() {
  if (!m_expr) throw EFitError("No function to fit");
  // 1. Counting pass.
  NObs = 0;
  bool haveMode = false, weighted = false;
  {
    double x = 0, observed = 0, weight = 0;
    auto count = [&](TDataSource* s) {
      const int32_t n = s->NRows();
      bool modeChecked = false;
      for (int32_t row = 1; row <= n; ++row)
        if (s->GetData(row, x, observed, weight, false, -1)) {
          // Asked once for each source, at its first usable row, so a source without usable rows
          // cannot cause the mixing error.
          if (!modeChecked) {
            const bool w = s->Weighted();
            if (!haveMode) {
              weighted = w;
              haveMode = true;
            } else if (w != weighted) {
              throw EFitError("Mix of weighted and non-weighted data");
            }
            modeChecked = true;
          }
          ++NObs;
        }
    };
    if (DataFitter::GlobalFitter) {
      const std::vector<TDataSource*> sources = DataSource::DataSources;
      for (TDataSource* s : sources)
        count(s);
    } else if (DataSource) {
      count(DataSource);
    }
  }
  if (NObs <= 0) throw EFitError("No Observations");
  // 3. The floated variables.
  m_floatIndex.clear();
  // Maps design columns to variables: flags 1, 0, 1 give the indices 0, 2, so column 2 belongs to
  // Variables[2].
  for (size_t i = 0; i < Variables.size(); ++i)
    if (Float[i]) m_floatIndex.push_back(int32_t(i));
  NVar = int32_t(m_floatIndex.size());
  // Equal numbers are accepted; 3 floated variables need at least 3 usable rows.
  if (NVar > NObs) throw EFitError(Format("More parameters(%d) than observations(%d)", NVar, NObs));

  // 5. Working objects.
  if (m_start.Size() != NVar) m_start.SetSize(NVar);
  if (m_residual.Size() != NObs) m_residual.SetSize(NObs);
  if (m_design.RowCount() != NObs || m_design.ColCount() != NVar)
    m_design.Resize(NObs, NVar, false);
  if (weighted && m_weights.Size() != NObs) m_weights.SetSize(NObs);
  if (!StdDevs) StdDevs = std::make_unique<TColumnVector>();
  if (!Correlation) Correlation = std::make_unique<TMatrix>();
  StdDevs->SetSize(NVar);
  Correlation->Resize(NVar, NVar, true);
  if (UseSVD) {
    if (!SingularValues) SingularValues = std::make_unique<TColumnVector>();
    if (!SingularVectors) SingularVectors = std::make_unique<TMatrix>();
    SingularValues->SetSize(NVar);
    SingularVectors->Resize(NVar, NVar, true);
  } else {
    // Results of an earlier cycle with SVD are dropped, so a reader finds null and not values of
    // another fit.
    SingularValues.reset();
    SingularVectors.reset();
  }
  for (int32_t j = 1; j <= NVar; ++j)
    m_start.SetValue(j, Variables[size_t(m_floatIndex[size_t(j - 1)])]->GetValue());

  // 6. Evaluation. Every variable gets its value from before the cycle back
  // on any failure, so the next cycle never starts from a stepped value.
  const size_t nv = Variables.size();
  // Fixed variables are saved too, because linear mode sets every variable to zero, not only the
  // floated ones.
  m_saved.resize(nv);
  for (size_t i = 0; i < nv; ++i)
    m_saved[i] = Variables[i]->GetValue();
  auto restore = [&] {
    for (size_t i = 0; i < nv; ++i)
      Variables[i]->SetValue(m_saved[i]);
  };
  TExpr& e = *m_expr;
  double* resid = m_residual.Data();
  // One stage over the residual and derivative passes; closed on every path.
  struct TStage {
    TStage(int32_t total) {
      if (DataFitter::g_progress.Push) DataFitter::g_progress.Push("Fit", total);
    }
    ~TStage() {
      try {
        if (DataFitter::g_progress.Pop) DataFitter::g_progress.Pop();
      } catch (...) {
        // Closing a stage must not replace the cycle's own outcome.
      }
    }
  } stage(NVar + 1);
  m_passes = 0;
  try {
    if (LinearFit) {
      m_start.Zero();
      for (TVariable* v : Variables)
        v->SetValue(0);
    }
    m_base.resize(size_t(NObs));
    double* base = m_base.data();
    // Fills the function values, the residuals and, for weighted data, the sigmas. The derivative
    // passes below reuse the first two, so this must run before them.
    auto residualPass = [&] {
      Pass([&](int32_t r, double observed, double weight) {
        if (weighted) m_weights.SetValue(r, weight);
        m_spline->BeginRow();
        base[r - 1] = e.Value(false, nullptr);
        resid[r - 1] = observed - base[r - 1];
      });
    };
    m_spline->SetSplineScan(NObs);
    residualPass();
    // A positive result makes the residual pass run a second time, overwriting what the first one
    // stored.
    if (m_spline->SetSplineScan(-NObs) > 0) residualPass();

    if (LinearFit) {
      // Column j is f(e_j) - f(0): a term free of parameters (the x of
      // "x+c") must not enter every column.
      for (int32_t j = 1; j <= NVar; ++j) {
        TVariable* v = Variables[size_t(m_floatIndex[size_t(j - 1)])];
        // For "a*x+c+x" at x = 3, f(0) is 3 and a = 1 gives 6, so the entry for a is 3; c = 1
        // gives 4, so its entry is 1.
        v->SetValue(1);
        double* col = m_design.GetPointer(1, j);
        Pass(
            [&](int32_t r, double, double) { col[r - 1] = e.Value(false, nullptr) - base[r - 1]; });
        v->SetValue(0);
      }
      // The old values return before the solve, so an exception from LeastSq leaves them in place
      // instead of zeros.
      restore();
    } else {
      for (int32_t j = 1; j <= NVar; ++j) {
        const size_t vi = size_t(m_floatIndex[size_t(j - 1)]);
        TVariable* v = Variables[vi];
        const double value = m_saved[vi];
        double bound = 0;
        if (UseStdDev && std::isfinite(StdDev[vi])) bound = std::fabs(StdDev[vi]);
        const double rel = std::fabs(value * Increment);
        // The step is the larger of the known deviation and the relative increment. With value 200
        // and Increment 1e-5 the latter is 0.002, so a deviation of 0.5 wins.
        double h = bound > rel ? bound : rel;
        if (std::isnan(h)) h = rel;
        // A variable at 0 without a deviation would give a zero step and a division by zero below;
        // it is moved by Increment itself.
        if (h == 0) h = Increment;
        v->SetValue(value + h);
        double* col = m_design.GetPointer(1, j);
        Pass([&](int32_t r, double observed, double) {
          // As resid is observed minus f(v), this is (f(v+h) - f(v)) / h. For a*x with a = 2, x =
          // 3, h = 0.5 and observed 7: resid is 1, the new value 7.5, and the entry (1 + 7.5 - 7)
          // / 0.5 = 3.
          col[r - 1] = (resid[r - 1] + e.Value(false, nullptr) - observed) / h;
        });
        v->SetValue(value);
      }
    }
  } catch (const EAbort&) {
    // An abort has its own handler so that it reaches the caller as EAbort and is not reworded as
    // a fit error.
    restore();
    throw;
  } catch (const std::exception& ex) {
    restore();
    throw EFitError(std::string("Invalid starting parameters: ") + ex.what());
  }
  if (LinearFit) m_start.Zero();

  // 7. The step. The linear design with a zero start yields the values.
  const TDoubleArrayArray noCorrelations;
  m_scale.SetSize(0);
  // m_weights may still hold sigmas of an earlier weighted cycle, so unweighted data passes null.
  // m_start goes in with the starting values and comes back with the new ones, which are written
  // to the variables below.
  NLFit::LeastSq(m_design, m_residual, m_start, weighted ? &m_weights : nullptr, WeightedRmsBefore,
                 WeightedRmsAfter, RmsBefore, RmsAfter, *StdDevs, *Correlation,
                 UseSVD ? SingularValues.get() : nullptr, UseSVD ? SingularVectors.get() : nullptr,
                 SVDThresh, false, ScaleChanges, noCorrelations, &m_scale);
  // 8. Write-back.
  for (int32_t j = 1; j <= NVar; ++j)
    Variables[size_t(m_floatIndex[size_t(j - 1)])]->SetValue(m_start.GetValue(j));
  // Sent only once the new values are in the variables, so a source that redraws at once shows the
  // finished cycle.
  SetFitExprs(m_expr.get(), NVar);
}
