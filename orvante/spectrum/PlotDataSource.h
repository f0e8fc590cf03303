// The calibration fit of one experimental overlay: its marked peaks are the
// rows of the general expression fitter (x the position measured on the
// uncorrected axis, observed the reference position, weight the peak's
// standard deviation); the fitted curve recalibrates the overlay's displayed
// axis after every evaluation, and the fit set-up is kept in the overlay's
// project-file element. No window: the calibration window only shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "lutils/InteractiveFit.h"
#include "orvante/spectrum/ExpPlot.h"

class TDOMElement;
class TExpr;
class TLex;
class TVariable;
class TResidualPlotter;

class TPlotDataSource : public TInteractiveDataSource, public TCalibrationCurve {
public:
  // No owner: the overlay holds the source (TExperimentalPlot::GetDataSource).
  TPlotDataSource();
  ~TPlotDataSource() override;

  void AddIndependentVariables(TLex& Lex) override;
  int32_t NRows() override;
  // Row from 1: x the peak's Measured, observed its Actual, weight its
  // StdDev; x and the fitter's observed and weight variables always get
  // them. Usable when Actual and StdDev are numbers and StdDev > 0.
  bool GetData(int32_t Row, double& X, double& Observed, double& Weight, bool SetVariables,
               int32_t Index) override;
  bool Weighted() override { return true; }
  // The overlay's name; the calibration window refreshes its status.
  std::string Caption() override;
  // Residuals, the average error and the recalibrated axis.
  void SetFitExpr(TExpr* Expr, int32_t NFloat) override;

  // ---- the curve as the overlay's edits see it
  bool HasFit() const override { return m_expr != nullptr; }
  double Value(double x) override;
  void AddToConstant(double shift) override;

  // Binds the source and starts the identity calibration "m*x+c" (m 1, c 0),
  // which leaves the displayed positions where they are.
  void SetPlot(TExperimentalPlot* plot);
  // Appends the "Calibration" element to the overlay's element.
  void WriteXML(TDOMElement* Node);
  // Reads the set-up from the "Calibration" element, removing what it read;
  // returns the number of unread properties when CountUnread.
  int32_t ReadXML(TDOMElement* Node, bool CountUnread);

  TExperimentalPlot* Plot = nullptr;
  // Root-mean-square residual of the last evaluation; NaN when undetermined.
  double AverageError = std::numeric_limits<double>::quiet_NaN();

protected:
  std::unique_ptr<TDataSourceFitter> MakeDataSourceFitter() override;

private:
  // The fitter that evaluates this source: the global one during a global fit.
  TDataSourceFitter* CurrentFitter() const;
  void Recalibrate();

  std::unique_ptr<TVariable> m_x;
  TExpr* m_expr = nullptr;
};

namespace CalFrm {

// The default calibration expression of a polynomial order: 0 "x+c",
// 1 "m*x+c", n >= 2 "poly(x,c,m,a2,...,an)", negative "poly(x,c,m)".
std::string DefaultFunctionText(int32_t order);
// The order lo..hi whose default expression equals text (trimmed, ASCII
// lower case); the last match wins; -1 when none does.
int32_t OrderOfFunctionText(const std::string& text, int32_t lo, int32_t hi);

// What the calibration window does when a source evaluates; each is empty
// headless, and the source then only changes the overlay.
struct TWindowHooks {
  // Takes the source's average error and refreshes the window's status.
  std::function<void(TPlotDataSource& source)> Evaluated;
  // Refreshes the window's status only.
  std::function<void()> UpdateStatus;
  // Shows a fresh calibration residual plotter of the overlay.
  std::function<void(TExperimentalPlot& plot)> InstallResidualPlotter;
  // The plotter's subject ends: the window frees it when it shows it.
  std::function<void(TResidualPlotter* plotter)> DiscardResidualPlotter;
};
TWindowHooks& WindowHooks();

} // namespace CalFrm
