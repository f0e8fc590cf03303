// The residual plotters of the windows that fit a curve to marked peaks:
// each point is one peak, and the residual window's point commands reach
// the peak grid of the window that owns the peaks (through the small
// interface below, so the plotters need no window). The calibration
// residual plotter shows the peaks of one calibrated overlay, the
// Loomis-Wood one the peaks of a diagram against their m.
#pragma once

#include <cstdint>
#include <string>

#include "orvante/app/PlotOC.h"
#include "orvante/node/MNodeNotify.h"

class TExperimentalPlot;
class TLoomisWood;
class TMNode;
struct TPeak;

// What a peak-fit window offers its residual plotters.
class TPeakFitWindow {
public:
  virtual ~TPeakFitWindow() = default;
  // Rows of the peak grid, the title row included.
  virtual int32_t GridRowCount() const = 0;
  // Makes grid row Row (1 = first peak) the current one.
  virtual void SelectGridRow(int32_t Row) = 0;
  // Empties the "Std Dev" cell of grid row Row, which takes its peak out
  // of the fit.
  virtual void ClearStdDevCell(int32_t Row) = 0;
  // The deletion bracket: one grid update and one replot around many
  // deletions.
  virtual void BeginDelete() = 0;
  virtual void DeletePoint(int32_t Index) = 0;
  virtual void EndDelete() = 0;
};

class TPeakFitResidualPlotter : public TResidualPlotter {
public:
  TPeakFitResidualPlotter(const std::string& Name, TPeakFitWindow* Form);

  // Every population-scaled and intensity style is shown as "Icentre".
  void SetYType(TOCStyle Style) override;
  double LinePosition() override { return Observed(); }
  double CalcI() override;
  double CalcPopulation() override;
  // Selects the grid row of the first point under the mouse.
  void EditLastPoint() override;
  // Deleting deletes the peak; clearing empties its "Std Dev" cell.
  void Remove(int32_t Index, bool Delete) override;
  bool BeginRemove(bool Delete) override;
  void ShowRemove(bool Delete) override;

  TPeakFitWindow* Form;
};

class TCalResidualPlotter : public TPeakFitResidualPlotter {
public:
  // Becomes the overlay's residual plotter.
  TCalResidualPlotter(TExperimentalPlot* Plot, TPeakFitWindow* Form);
  // Clears the overlay's reference only while it still points here.
  ~TCalResidualPlotter() override;

  int32_t NObs() override;
  // Actual and Actual - Residual (the calibrated measured position).
  double Observed() override;
  double Calc() override;
  // StdDev; 1 for a point shown only because "Load &All" is on.
  double Weight(bool Flags) override;
  double X() override;
  // The calibration residuals list offers "Weight" where the others have
  // "State Energy".
  void SetXType(TOCXStyle Style) override;
  // Centres the main plot on the peak's reference position.
  void ShowLastPoint() override;
  std::string OnGetPointInfo(int32_t Index, int32_t Extra) override;

  // The overlay whose peaks are the points (a field named Plot would hide
  // the plot operation).
  TExperimentalPlot* Overlay;

private:
  // The peak of the current point; nullptr past the end.
  const TPeak* CurrentPeak() const;
  void NodeChanged(TMNode* node, TMNodeChange change, int32_t extra);
};

class TLWResidualPlotter : public TPeakFitResidualPlotter {
public:
  // Becomes the diagram's residual plotter.
  TLWResidualPlotter(TLoomisWood* Diagram, TPeakFitWindow* Form);
  // Clears the diagram's reference only while it still points here.
  ~TLWResidualPlotter() override;

  int32_t NObs() override;
  // Measured and Measured - Residual.
  double Observed() override;
  double Calc() override;
  // StdDev; 1 for a point shown only because "Load &All" is on.
  double Weight(bool Flags) override;
  // "State Energy" is the peak's m; no m makes the point invalid.
  double X() override;
  std::string XLabel() override;
  // A style without a label of its own plots against the point number.
  void SetXType(TOCXStyle Style) override;
  // Centres the main plot on the peak's position.
  void ShowLastPoint() override;
  std::string OnGetPointInfo(int32_t Index, int32_t Extra) override;

  TLoomisWood* LoomisWood;

private:
  const TPeak* CurrentPeak() const;
  void NodeChanged(TMNode* node, TMNodeChange change, int32_t extra);
};
