// The residual plotters of the lines window: observed minus calculated
// positions (or intensities) of every line of the window, one point per line,
// and the commands that act on the lines from the plot (highlight, centre,
// unassign, discard, assign peaks of the overlay line list).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvante/app/PlotOC.h"
#include "orvante/fit/LineList.h"
#include "utils/MathSup.h"

class TLinesModel;
class TMolecule;

class TLineWindowPlotter : public TBaseNumberPlotter {
public:
  explicit TLineWindowPlotter(TLinesModel& Model, const std::string& Name = "");

  double Calc() override;
  double Weight(bool Flags) override;
  double Observed() override;
  double CalcI() override;
  void PreparePoint() override;
  void AfterPoint() override;
  int32_t NObs() override;
  void SetXType(TOCXStyle Style) override;
  double CalcPopulation() override;
  double LinePosition() override;
  double X() override;
  std::string OnGetPointInfo(int32_t i, int32_t j) override;
  void Plot(TGraphM& Graph) override;
  bool BeginScan() override;
  void EditLastPoint() override;
  void ShowLastPoint() override;
  void Remove(int32_t Index, bool Delete) override;
  void ShowRemove(bool Delete) override;

  // The level of line i on one side; false when it cannot be found.
  bool FindEV(int32_t i, bool UpperLevel, TEigenvalues*& Block, int32_t& Number);
  double ObsI();
  double IWeight(bool Flags);
  // Peak k of the overlay line list onto line i.
  void AssignPoint(int32_t i, int32_t k);
  // The saved points onto their nearest peaks.
  void AssignPoints();
  // The points inside the rectangle, or along its diagonal, onto their peaks;
  // one peak per line, the one nearest the middle (or the diagonal).
  void AssignPoints(const TDRect& Rect, bool Diagonal);

  // Asked about each line before its calculated values count; false makes
  // the point invalid.
  std::function<bool(const TLine& Line)> Check;

protected:
  TLinesModel& m_model;
  TFitStyle m_style = TFitStyle::fsPosition;
  TResonanceUnits m_plotUnits = TResonanceUnits::cm1, m_energyUnits = TResonanceUnits::cm1;
  std::string m_moleculeName;
  TMolecule* m_molecule = nullptr;
  std::string m_lastLabel;
  int32_t m_runStart = 0;

private:
  bool IntensityStyle() const { return LineList::IsIntensityFit(m_style); }
  bool CheckLine(const TLineW& w);
};

// The same lines as intensities.
class TLineWindowIntensityPlotter : public TLineWindowPlotter {
public:
  using TLineWindowPlotter::TLineWindowPlotter;
  double Calc() override { return CalcI(); }
  double Weight(bool Flags) override { return IWeight(Flags); }
  double Observed() override { return ObsI(); }
};
