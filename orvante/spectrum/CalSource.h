// Calibration sources: overlays that draw a reference spectrum computed on
// demand (the atomic line lists, the iodine spectrum) instead of data read
// from a file, and the Calibration menu's entries that add them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvante/spectrum/Overlay.h"

class TSpectrum;
class TSpectrumPlot;
class TLineList;

class TCalibrationSource : public TPlot {
  ORV_CLASS(TCalibrationSource, TPlot)
public:
  explicit TCalibrationSource(TMNode* owner);
  enum : int32_t { sConvolute = 10 };

  // Adds the source's lines for the range lo..hi (in the source's units).
  virtual void AddToSpectrum(TSpectrum& spectrum, double lo, double hi);

  // The source's units are fixed by what it is.
  void SetSetting(int32_t i, int32_t value) override;
  std::string HelpOnSetting(int32_t i) const override;
  bool IsCalibrationSource() const override { return true; }
  // A shifted strip (a Loomis-Wood sub-strip) gets nothing from a source.
  bool LimitsInRange(TSimulation* sim, double& ymin, double& ymax, TIntensityUnits iu,
                     double shift) override;
  bool Show(TGraphM& graph, TSimulation* sim, TIntensityUnits iu, const TPlotRange& range,
            TPlotRanges& ranges, bool showAxis, bool showName, bool unused, double shift) override;
  // No data beyond what is calculated: nothing to invert, select or undo.
  bool Empty() const override { return false; }
  double GetIMin() const override { return 0; }
  double GetIMax() const override { return 1; }
  void ClearSelection() override {}
  void Invert() override {}
  void SaveForUndo() override {}
  void Undo() override {}
  void SelectFrequencyRange(double, double) override {}
  double Resolution() const override { return 0; }

  // The source's spectrum on the simulation's grid, or nullptr when no line
  // fell in its range.
  std::unique_ptr<TSpectrumPlot> MakeSpectrum(TSimulation* sim, TIntensityUnits iu);

protected:
  // Sets a setting past the units guard.
  void SetUnitsDirectly(TResonanceUnits u);
};

class TLineListSource : public TCalibrationSource {
  ORV_CLASS(TLineListSource, TCalibrationSource)
public:
  explicit TLineListSource(TMNode* owner);
  enum : int32_t { sIgnoreIntensity = 11 };

  // Binds to the atomic table of that name (with or without " Calibration",
  // any case); "Unknown line list type:" + name for any other non-empty
  // name but the reader's "LineListSource".
  void SetName(const std::string& name) override;
  std::unique_ptr<Exception> FixupProperties() override;
  bool FindPeak(double x1, double x2, TFoundPeak& peak, TResonanceUnits units) override;
  void AddToSpectrum(TSpectrum& spectrum, double lo, double hi) override;

  // Belongs to the atomic table.
  TLineList* LineList = nullptr;
};

// A source whose lines are calculated for the range asked for.
class TCalculatedSource : public TCalibrationSource {
  ORV_CLASS(TCalculatedSource, TCalibrationSource)
public:
  using TCalibrationSource::TCalibrationSource;
  // Finds the peak of the calculated lines without publishing it.
  bool FindPeak(double x1, double x2, TFoundPeak& peak, TResonanceUnits units) override;
};

// One entry of a Calibration menu; the window layer makes the actions. Tag
// 0 is the iodine entry, i + 1 the atomic table i.
struct TCalibrationMenuEntry {
  std::string Caption;
  int32_t Tag = 0;
  std::string Hint;
};

namespace CalSource {

// "I2" or the name of an atomic table; a new source owned (and kept) by
// `owner`, or nullptr for any other name.
TCalibrationSource* MakeCalibrationSource(const std::string& name, TMNode* owner);
// One entry per atomic table after the menu's first entry (the iodine
// entry, put there when the menu is empty).
void StuffCalibrationMenu(std::vector<TCalibrationMenuEntry>& menu);
void RegisterClasses();

} // namespace CalSource
