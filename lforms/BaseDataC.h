// The data-table window: one table of observations in a formula grid, with
// the column layout that follows the number of independent columns, the
// weights and the two axis transformations, the rows it hands the general
// fitter, the display of a fit (the obs - calc column, the count and the
// average error), its styles and its property file ([Local], [Fit], [Data]).
// The layout: columns 1..nDim independent, nDim + 1 the observations, then
// "Sigma" when weighted, the x and the y transform when set, "Obs-Calc" last.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "lutils/InteractiveFit.h"
#include "wutils/GStyles.h"
#include "wutils/TableOps.h"
#include "wutils/gui/MDIChildForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;
class TDataChildProps;
class TExpr;
class TFormulaGrid;
class TLex;
class TPropReader;
class TSortDlg;
class TStyleDlg;
class TSwapColsDlg;
class TVariable;
class TBaseDataChild;

enum class TJoinStyle : uint8_t { JoinNone, JoinCurrent, JoinAll };

class TGraphM;
struct TDevPoint;

// The limits a table widens when it is plotted; a counter of 0 means its
// limits are not set yet (NX for x and z, NY for y).
struct TDataLimits {
  double XMin = 0, XMax = 0, YMin = 0, YMax = 0, ZMin = 0, ZMax = 0;
};

// Called for each plotted point when given: the window, the grid row, the
// point, and whether it is an obs - calc point.
using TOnPlotPoint =
    std::function<void(TBaseDataChild* sender, int32_t index, double x, double y, bool isOC)>;

// The table as a data source of the general fitter: every operation is the
// window's.
class TBaseDCDataSource : public TInteractiveDataSource {
public:
  explicit TBaseDCDataSource(TBaseDataChild* dataChild);
  void AddIndependentVariables(TLex& Lex) override;
  int32_t NRows() override;
  bool GetData(int32_t Row, double& X, double& Observed, double& Weight, bool SetVariables,
               int32_t Index) override;
  bool Weighted() override;
  std::string Caption() override;
  void SetFitExpr(TExpr* Expr, int32_t NVar) override;
  TBaseDataChild* DataChild;
};

class TBaseDataChild : public TMDIChildForm {
  Q_OBJECT
public:
  explicit TBaseDataChild(QWidget* parent = nullptr);
  ~TBaseDataChild() override;

  // ---- the operations a derived window may replace
  // Made on first use, owned by the window.
  virtual TInteractiveDataSource* GetDataSource();
  // The variable of grid column i + 1 (i < nDim an independent column,
  // i = nDim the observations), i = -1 the ID. The base owns variables
  // named after the column titles and "ID".
  virtual TVariable* GetVariable(int32_t i);
  virtual void SetWeighted(bool v);
  virtual void SetNDim(int32_t n);
  virtual void SetAllValues() {}
  virtual int32_t PlotAgainst() { return 1; }
  virtual bool IsSelected(int32_t col, double value, bool& required);
  virtual bool CurValChanged(bool first) { return first; }
  virtual void AddIndependentVariables(TLex& lex);
  virtual void UpdateStatus(int32_t n);
  virtual void SetFileName(const std::string&) {}
  // A new window of this window's own kind (its virtual constructor),
  // shown.
  virtual TBaseDataChild* MakeAnother();
  virtual TVariable* XVar() { return GetVariable(0); }
  virtual TVariable* YVar() { return GetVariable(m_nDim); }
  virtual TVariable* IDVar() { return GetVariable(-1); }

  // ---- layout
  // The most independent columns a table file may ask for: a file's count
  // must not make the grid allocate without bound.
  static constexpr int32_t MaxNDim = 1000;
  int32_t NDim() const { return m_nDim; }
  bool Weighted() const { return m_weighted; }
  bool XTransformed() const { return m_xTransformed; }
  bool YTransformed() const { return m_yTransformed; }
  const std::string& XFunctionText() const { return m_xFunctionText; }
  const std::string& YFunctionText() const { return m_yFunctionText; }
  int32_t WeightCol() const { return m_nDim + 2; }
  int32_t XTransCol() const { return WeightCol() + (m_weighted ? 1 : 0); }
  int32_t GetOMCCol() const;
  int32_t NEditableCols() const { return m_nDim + 1 + (m_weighted ? 1 : 0); }
  // Surrounding blanks go; the x variable's own name is no transform; a
  // text equal to the stored one but for letter case changes nothing.
  void SetXFunctionText(const std::string& s);
  void SetYFunctionText(const std::string& s);
  void FinishGridChange(bool resetWidths);
  void UpdateVariableNames();

  // ---- data access
  bool GetData(int32_t row, double& x, double& obs, double& w, bool setVariables, int32_t index);
  bool GetDataRow(int32_t row, std::vector<double>& values);
  // One cell as the grid reports it, editable columns read directly.
  bool Cell(int32_t row, int32_t col, double& v);
  bool GetCalc(double x, double& calc);
  bool GetOC(int32_t row, double& x, double& obs, double& w, double& oc, int32_t index);
  bool HideDataAndLine() const { return m_hideData && m_joinStyle == TJoinStyle::JoinNone; }
  bool AllWeightsOne();
  bool AllSelected() const { return m_allSelected; }

  // ---- fit display
  void SetFitExpr(TExpr* expr, int32_t nVar);
  void DataChanged(int32_t col, int32_t row);
  void CloseFitInfoClick() { DataChanged(-1, -1); }
  // Shows the fit dialog of the window's data source.
  void NonLinearItemClick();
  bool FitShown() const { return m_fitShown; }
  TExpr* FitExpr() const { return m_fitExpr; }
  double Sigma = 0;
  double Gradient = 0, Intercept = 0, GradientSigma = 0, InterceptSigma = 0;
  int32_t NPoints = 0;
  int32_t LastnPar = 0;
  int32_t ObservationCount() const { return m_observationCount; }

  // ---- appearance
  TLineStyle LineStyle, DataLineStyle;
  TMarkStyle MarkStyle, FittedMarkStyle;
  bool DataAsLine = false;
  bool FittedColourAsData = true;
  bool ShowID = false;
  bool HideData() const { return m_hideData; }
  bool HideFitted() const { return m_hideFitted; }
  void SetHideData(bool v);
  void SetHideFitted(bool v);
  TJoinStyle JoinStyle() const { return m_joinStyle; }
  void SetJoinStyle(TJoinStyle v);
  // The join buttons' shared click: their tag, or with "Join selected"
  // hidden, all and none in turn.
  void JoinNoneBtnClick(QToolButton* sender);
  double ID() const { return m_id; }
  void SetID(double v);
  TGraphicsColor GetColour() const { return MarkStyle.Colour(); }
  void SetColour(TGraphicsColor c) { MarkStyle.SetColour(c); }
  // The pattern, mark type and colour the other tables use least.
  void EnsureDifferentStyle();
  void StyleItemClick();
  void LoadStyleOptions(TStyleDlg& dlg);
  void UnloadStyleOptions(TStyleDlg& dlg);
  // The transformations dialog; on OK the transforms (and the labels that
  // followed them) change.
  void TransformItemClick();
  QPointer<TStyleDlg> StyleDialog;

  std::string GetXLabel() const;
  void SetXLabel(const std::string& s);
  std::string GetYLabel() const;
  void SetYLabel(const std::string& s);

  // ---- files
  bool GetModified() const;
  void SetModified(bool v);
  void SetDefaults();
  static const char* LocalWriteList();
  static const char* LocalReadList();
  // [Local], [Fit] and the line "[Data]"; the grid's numbers follow it.
  void SaveOptionsToStream(std::string& stream);
  void SaveFitDataToStream(std::string& stream);
  // The whole file: the options, then the grid's numbers after "[Data]".
  std::string SaveToText();
  void ReadFromPropStream(TPropReader& reader);
  void ReadFitDataFromPropStream(TPropReader& reader);

  // ---- the commands that change the table as a whole (DataEdit.cpp). A
  // command given ask = false skips its dialog and repeats with the
  // dialog's current settings.
  // The titles of columns 1 .. n; the previous choice stays when in range.
  void StuffColTitles(QComboBox* combo, int32_t n);
  void InsertRowItemClick();
  void DeleteRowItemClick();
  // Numbers from a file at the current cell; a file that does not open
  // raises before the grid changes.
  void MergeItem(bool ask = true);
  void SwapColumnsItemClick(bool ask = true);
  // Every data row's two cells exchange, empty ones included.
  void SwapColumns(int32_t a, int32_t b);
  // A stable sort of rows 1 .. n on the column, dir 1 ascending, -1
  // descending, empty cells last either way; every row moves once.
  void ShellSort(int32_t n, int32_t col, int dir);
  void SortAllItemClick();
  void SortItemClick(bool ask = true);
  // A selected whole column sorts ascending, then descending, in turn.
  void DataDblClick();
  void SetEntireColumnItemClick(bool ask = true);
  int32_t MakeValueList(double tolerance);
  int32_t FindValues(const std::vector<double>& values, double tolerance);
  int32_t FindDataRow(const std::vector<double>& values, double tolerance);
  void RemoveDuplicates(double tolerance);
  void RemoveDuplicatesItemClick();
  void FindNextDuplicateItemClick();
  TableOps::TValueList ValueList;
  int32_t LastSortCol = 0;
  bool LastDialogOK = false;
  // The filter of the merge command's file question, and the name it gave
  // last (shown under the caption in the information block).
  static constexpr const char* MergeFilter = "Data File (*.dat)|*.dat|*.dat";
  std::string OpenDialogFileName;
  // Made on first use, owned by the window.
  TSortDlg* SortDlg();
  TSwapColsDlg* SwapColsDlg();
  // After a command rewrote many cells: the table is modified, a shown fit
  // goes and the graphs replot.
  void TableRewritten();

  // ---- drawing into a graph (DataPlot.cpp)
  // The data: marks, or error bars when some Sigma is not 1, optionally
  // joined; then the fitted curve across the graph's world window.
  void PlotData(TGraphM& graph, const TOnPlotPoint& onPlotPoint = {});
  void PlotOC(TGraphM& graph, const TOnPlotPoint& onPlotPoint = {});
  // Widens the limits by this table's rows (or, with curve, its fitted
  // curve across XMin .. XMax); a fixed x end keeps rows outside it out.
  void DetermineLimits(TDataLimits& limits, int32_t& NY, int32_t& NX, bool freeXMin, bool freeXMax,
                       bool curve, bool oc, int32_t zIndex);
  // The information block (legend line, fit summary, the data as a ruled
  // table), in the graph's device units with y growing downwards: each
  // routine starts at y and leaves it below what it wrote.
  TDevPoint GetInfoSize(TGraphM& graph);
  void ShowInfo(double& y, bool showData, TGraphM& graph);
  void ShowTitle(TGraphM& graph, double& width, double& y, bool measure);
  void ShowFitInfo(TGraphM& graph, double& width, double& y, bool measure);
  void ShowCols(TGraphM& graph, double& x, double& y, int32_t firstRow, int32_t lastRow,
                bool measure);
  // The hint of a plotted point: caption, ":" and the row.
  std::string OnGetPointInfo(int32_t index) const;
  // The other independent values of the point before, for CurValChanged.
  std::vector<double> JoinValues;

  // The close question of a changed table: "<caption> has changed: discard?".
  bool CloseQuery() override;

  TFormulaGrid* Data;
  QLineEdit* nObsT;
  QLineEdit* AverageErrorT;
  QToolButton* CloseFitInfo;
  QToolButton* ShowDataPointsBtn;
  QToolButton* ShowFittedButton;
  QToolButton* JoinNoneBtn;
  QToolButton* JoinCurrentBtn;
  QToolButton* JoinAllBtn;
  QMenu* DataPopupMenu;
  QAction* PropertiesItem;
  QAction* InsertRowItem;
  QAction* DeleteRowItem;
  // Where a derived window puts its menu bar, above the grid.
  QVBoxLayout* MainLayout;

protected:
  bool m_destroying = false;

private:
  void FitWidthToColumns();
  void ShowPopup(const QPoint& at);
  void DataGetCell(int32_t col, int32_t row, double& v, bool& valid);
  void SetAverageError(bool shown);

  int32_t m_nDim = -1;
  bool m_weighted = false;
  std::string m_xFunctionText, m_yFunctionText;
  bool m_xTransformed = false, m_yTransformed = false;
  bool m_fitShown = false;
  TExpr* m_fitExpr = nullptr;
  int32_t m_observationCount = 0;
  bool m_allSelected = true;
  bool m_hideData = false, m_hideFitted = false;
  TJoinStyle m_joinStyle = TJoinStyle::JoinCurrent;
  double m_id = 0;
  // The default variables: ID, one per independent column, and the
  // observations' (named after its title).
  std::unique_ptr<TVariable> m_idVar, m_yVar;
  std::vector<std::unique_ptr<TVariable>> m_xVars;
  std::unique_ptr<TDataChildProps> m_props;
  QPointer<TSortDlg> m_sortDlg;
  QPointer<TSwapColsDlg> m_swapColsDlg;
  // Last: freed first, before the variables its fitter's lexer refers to.
  std::unique_ptr<TBaseDCDataSource> m_dataSource;
};
