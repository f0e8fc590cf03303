// The Loomis-Wood diagram: a branch expression in m that cuts a spectrum into
// strips, one per branch member, shifted so that the branch lines up; its
// marked peaks carry their m values. TLWDataSource hands those peaks to the
// general fitter as rows; the windows reach it through the seams below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lutils/InteractiveFit.h"
#include "orvante/spectrum/Overlay.h"

class TVariable;
class TLWDataSource;
class TResidualPlotter;

class TLoomisWood : public TLoomisWoodBase {
  ORV_CLASS(TLoomisWood, TLoomisWoodBase)
public:
  explicit TLoomisWood(TMNode* owner);
  ~TLoomisWood() override;
  enum : int32_t { snPlots = 3, smOffset, sShrinkSimulation, sShowProduct };
  enum : int32_t { pyOffset = 1, pmLowest };

  static std::string DefaultFunctionText(int32_t order);

  // ---- what the strips read
  int32_t NPlots() const override { return GetSetting(snPlots); }
  double YOffset() const override { return GetParameter(pyOffset); }
  bool ShowProduct() const override { return GetFlag(sShowProduct); }
  bool ShrinkSimulation() const override { return GetFlag(sShrinkSimulation); }
  double XShift(int32_t k) override { return XShiftAt(double(k)); }
  // The horizontal shift of strip m: the m-th marked peak with ShowProduct,
  // else the expression at m = mOffset + m.
  double XShiftAt(double m);

  // The reference line: the valid peak of smallest |m|, m rounded to an
  // integer; none leaves ZeroPosition and sets mLowest to 0.
  void FindZeroShift();
  TLWDataSource& GetDataSource();
  bool HasDataSource() const { return m_dataSource != nullptr; }
  void ShowLoomisWood();

  void SetupVariables() override;
  void AddHandlers() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;

  TVariable* mVariable = nullptr;
  TVariable* mLowestVariable = nullptr;
  // The yOffset of the plot window's last strip layout; -99 makes the first
  // layout count as a change.
  double LastYOffset = -99;
  double ZeroPosition = 0;
  // The residual plotter showing this diagram, not owned: the residual
  // window owns it; the diagram has the window discard it when it goes
  // first, and the plotter clears this when it goes first.
  TResidualPlotter* ResidualPlotter = nullptr;

protected:
  void Constructed() override;

private:
  friend class TLWDataSource;
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index);
  std::unique_ptr<TLWDataSource> m_dataSource;
};

// One row per marked peak: x its m, observed its position from the
// reference line, weight its uncertainty. Interactive: the Loomis-Wood
// window fits it through the fit dialog's state.
class TLWDataSource : public TInteractiveDataSource {
public:
  explicit TLWDataSource(TLoomisWood* diagram);
  ~TLWDataSource() override;
  void AddIndependentVariables(TLex& lex) override;
  int32_t NRows() override;
  // Row 1 finds the reference line first.
  bool GetData(int32_t row, double& x, double& observed, double& weight, bool setVariables,
               int32_t index) override;
  bool Weighted() override { return true; }
  std::string Caption() override;
  // Stores each valid peak's residual from expr (evaluated with m set per
  // row) and the rms error over n - nParameters degrees of freedom.
  void SetFitExpr(TExpr* expr, int32_t nParameters) override;

  TLoomisWood* LoomisWood;
  TExpr* FitExpr = nullptr;
  double RmsError = 0;
};

namespace LoomisWood {
// The diagram of the collection, else of its first visible plot that has
// one, else a new "CD" under the first visible plot; nullptr without a
// collection or a visible plot.
TLoomisWood* FindLoomisWood();
void RegisterClasses();
} // namespace LoomisWood

// The Loomis-Wood window, when one is installed (headless: nothing happens).
namespace LoomisWoodFrm {
void ConnectLoomisWoodForm(TLoomisWood* diagram);
// The window's part of a fit: its rms error, the fitted values back into the
// diagram, its status, the residual window and a replot.
void FitDone(TLWDataSource& source);
// The residual window forgets the plotter of a diagram that goes.
void DiscardResidualPlotter(TResidualPlotter* plotter);
struct TSeams {
  std::function<void(TLoomisWood*)> Connect;
  std::function<void(TLWDataSource&)> FitDone;
  std::function<void(TResidualPlotter*)> DiscardResidualPlotter;
};
void SetSeams(TSeams seams);
} // namespace LoomisWoodFrm
