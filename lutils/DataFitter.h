// The general non-linear least-squares fitter of a user expression to the
// rows of one or more data sources, and the data source that owns one.
//
// A row's "weight" is its standard deviation (the peak's StdDev, a table's
// Sigma), not 1/sigma^2: it goes to the least-squares step as the sigma of
// the observation, and the expression sees it as the variable `weight`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lutils/DataSource.h"
#include "utils/ClassInfo.h"
#include "utils/MatrixVec.h"

class TVariable;
class TVariableList;
class TDataSourceFitter;

namespace SplineExpr {
class TSplineScan;
}

class TFitterDataSource : public TDataSource {
public:
  using TDataSource::TDataSource;
  ~TFitterDataSource() override;

  // The global fitter while a global fit is set up (the source's own fitter
  // is then freed), else the source's own, made on first use.
  TDataSourceFitter* GetDataSourceFitter();
  // The source's own fitter, or null.
  TDataSourceFitter* Fitter() const { return m_fitter.get(); }
  // Frees the source's own fitter (when it is not the global one).
  void FreeFitter();
  // True once the source's destructor runs: its overrides are gone, so the
  // fitters no longer call it.
  bool Dying() const { return m_dying; }

protected:
  virtual std::unique_ptr<TDataSourceFitter> MakeDataSourceFitter();

private:
  friend class TDataSourceFitter;
  std::unique_ptr<TDataSourceFitter> m_fitter;
  bool m_dying = false;
};

class TDataSourceFitter : public TPersistentObject {
  ORV_CLASS(TDataSourceFitter, TPersistentObject)
public:
  explicit TDataSourceFitter(TDataSource* Owner);
  ~TDataSourceFitter() override;

  // Parses a new function; values, standard deviations and float flags of
  // variables whose names survive (ASCII case ignored) are kept. A bad text
  // raises the language's error and leaves no function.
  void SetExpression(const std::string& Text);
  // Drops the function (the sources are told) and its variables.
  void FreeLex();
  bool HasFunction() const { return m_expr != nullptr; }

  // NaN when the function has no such variable.
  double GetVariable(const std::string& Name) const;
  // A name the function lacks is ignored.
  virtual void SetVariable(const std::string& Name, double Value);
  // The position of the variable (0-based), -1 when absent.
  int32_t IndexOfVariable(const std::string& Name) const;
  int32_t VariableCount() const { return int32_t(Variables.size()); }
  // Swaps two variables with their flags and deviations.
  void ExchangeVariables(int32_t i, int32_t j);

  // One fit cycle; afterwards the floated variables hold their new values.
  void FitOnce();
  // Tells every source of the fit (all of them during a global fit) that
  // the function changed.
  void SetFitExprs(TExpr* E, int32_t N);

  bool GetGlobalFit() const;
  void SetGlobalFit(bool Value);

  double GetIncrement() const { return Increment; }
  void SetIncrement(double v) { Increment = v; }
  double GetScaleChanges() const { return ScaleChanges; }
  void SetScaleChanges(double v) { ScaleChanges = v; }
  double GetSVDThresh() const { return SVDThresh; }
  void SetSVDThresh(double v) { SVDThresh = v; }
  bool IsSVDThreshDefault() const;
  bool GetUseStdDev() const { return UseStdDev; }
  void SetUseStdDev(bool v) { UseStdDev = v; }
  bool GetLinearFit() const { return LinearFit; }
  void SetLinearFit(bool v) { LinearFit = v; }
  bool GetUseSVD() const { return UseSVD; }
  void SetUseSVD(bool v) { UseSVD = v; }

  TExpr* Expr() const { return m_expr.get(); }
  TLex* Lex() const { return m_lex.get(); }
  const std::string& FunctionText() const { return m_functionText; }
  // The fitter's own spline scan: two fitters never share a spline.
  SplineExpr::TSplineScan& SplineScan() { return *m_spline; }

  // The variables of the function, in the order the fit and the dialog's
  // rows use; Float and StdDev run parallel to it.
  std::vector<TVariable*> Variables;
  std::vector<char> Float;
  std::vector<double> StdDev;

  TDataSource* DataSource = nullptr;
  TVariable* ObservedVariable() const { return m_observed.get(); }
  TVariable* WeightVariable() const { return m_weight.get(); }

  double RmsAfter = 0, WeightedRmsAfter = 0, RmsBefore = 0, WeightedRmsBefore = 0;
  // Row k: the k-th right singular vector of the scaled design. Only with UseSVD.
  std::unique_ptr<TMatrix> SingularVectors;
  std::unique_ptr<TMatrix> Correlation;
  std::unique_ptr<TColumnVector> StdDevs;
  std::unique_ptr<TColumnVector> SingularValues;
  double ScaleChanges = 1.0;
  double Increment = 1e-5;
  double SVDThresh = 1e-6;
  int32_t NVar = 0;
  int32_t NObs = 0;
  bool UseStdDev = true;
  bool LinearFit = false;
  bool UseSVD = true;

private:
  template <class F> void Pass(F&& OnRow);
  void PassDone();
  void CheckAbort() const;

  std::string m_functionText;
  std::unique_ptr<TLex> m_lex;
  std::unique_ptr<TExpr> m_expr;
  std::unique_ptr<TVariableList> m_varList;
  std::unique_ptr<TVariable> m_observed, m_weight;
  std::unique_ptr<SplineExpr::TSplineScan> m_spline;
  // Working storage of a cycle, kept so a cycle allocates only when the
  // sizes change.
  TMatrix m_design;
  TColumnVector m_residual, m_start, m_weights, m_scale;
  std::vector<double> m_saved, m_base;
  std::vector<int32_t> m_floatIndex;
  int32_t m_passes = 0;
};

namespace DataFitter {

// The fitter every source uses while a global fit is set up, or null.
extern TDataSourceFitter* GlobalFitter;

// The progress protocol lives above this library; the application installs
// it here, and a cycle then shows a stage "Fit" over its passes. Without it
// a cycle still stops between passes once the abort flag is set.
struct TProgressHooks {
  void (*Push)(const std::string& Name, int32_t Total) = nullptr;
  void (*Set)(int32_t Position, int32_t Total, bool CheckAbort) = nullptr;
  void (*Pop)() = nullptr;
};
void SetProgressHooks(const TProgressHooks& Hooks);

} // namespace DataFitter
