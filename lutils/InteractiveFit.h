// The interactive expression fit: a data source whose fitter keeps the
// values the user sees and edits in the fit dialog's state, and that state
// itself with every command of the dialog (check, plot, fit once, undo and
// redo, the summary, the option lines). The state has no window: the command
// line evaluates projects' fits through it, and the window only shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lutils/DataFitter.h"
#include "wutils/PropStrm.h"

class TGraphM;
class TNLFitCore;
class TPropReader;
class TInteractiveDataSourceFitter;

class TInteractiveDataSource : public TFitterDataSource {
public:
  using TFitterDataSource::TFitterDataSource;
  // The fit state of the source's current fitter (the global one during a
  // global fit), made on first use.
  TNLFitCore* GetNLFitDlg();

protected:
  std::unique_ptr<TDataSourceFitter> MakeDataSourceFitter() override;
};

class TInteractiveDataSourceFitter : public TDataSourceFitter {
  ORV_CLASS(TInteractiveDataSourceFitter, TDataSourceFitter)
public:
  explicit TInteractiveDataSourceFitter(TDataSource* Owner);
  ~TInteractiveDataSourceFitter() override;

  // Made on first use (not shown) and freed with the fitter.
  TNLFitCore* GetNLFitDlg();
  TNLFitCore* Dialog() const { return m_dialog.get(); }

  // Sets the variable and, when a row of that name exists, its "Value".
  void SetVariable(const std::string& Name, double Value) override;
  // The named row's cells; a name without a row changes nothing and reads NaN.
  void SetFloat(const std::string& Name, bool Float);
  double GetStdDev(const std::string& Name);
  void SetStdDev(const std::string& Name, double Value);
  double GetChange(const std::string& Name);

protected:
  virtual std::unique_ptr<TNLFitCore> MakeNLFitDlg();

private:
  std::unique_ptr<TNLFitCore> m_dialog;
};

// The multi-line function editor's text as a published string list.
class TFunctionMemo : public TPersistentObject {
  ORV_CLASS(TFunctionMemo, TPersistentObject)
public:
  TFunctionMemo() = default;
  TPropStrings* GetLines() const { return m_lines.get(); }
  std::vector<std::string>& Lines() { return m_lines->Lines; }

private:
  std::unique_ptr<TPropStrings> m_lines = std::make_unique<TPropStrings>();
};

// What a window of a fit state is to the state: freed with it.
class TNLFitView {
public:
  virtual ~TNLFitView() = default;
};

class TNLFitCore : public TPersistentObject, public TPropComponentOwner {
  ORV_CLASS(TNLFitCore, TPersistentObject)
public:
  // A row of the variables table; NaN is an empty cell.
  struct TVarRow {
    std::string Label;
    double Value = 0;
    double StdDev = NaNValue();
    double Change = NaNValue();
    bool Float = true;
  };
  struct TFitStateEntry {
    double Value, StdDev;
    bool Float;
  };
  using TFitState = std::vector<TFitStateEntry>;
  // The advanced options and the singular values of the last fit: they
  // exist once "&Advanced" was used (or a file held singular values).
  struct TAdvOptions {
    double Increment = 1e-5, ScaleChanges = 1, SVDThresh = 1e-6;
    bool UseStdDev = true, LinearFit = false, UseSVD = true;
    // The singular-value table: N rows and N + 1 data columns (value, then
    // the vector), columns titled with the floated variables; N 0 is blank.
    int32_t SVDN = 0;
    std::vector<std::string> SVDTitles;
    std::vector<std::vector<double>> SVDCells;
    bool Visible = false;
  };

  explicit TNLFitCore(TInteractiveDataSourceFitter* Owner);
  ~TNLFitCore() override;

  static constexpr double NaNValue() { return __builtin_nan(""); }
  static constexpr int32_t MaxUndo = 51;

  TInteractiveDataSourceFitter* Fitter = nullptr;
  TInteractiveDataSource* DataSource = nullptr;

  // The variables table, one row per variable (one empty row without any).
  std::vector<TVarRow> Rows{TVarRow{}};
  // The correlation table: N rows of labels and lower-triangle cells.
  int32_t CorrN = 0;
  std::vector<std::string> CorrLabels;
  std::vector<std::vector<double>> Corr;
  std::string NObsText, SigmaText;
  std::unique_ptr<TAdvOptions> Adv;

  std::vector<TFitState> UndoList;
  int32_t UndoIndex = 0;
  bool StateSaved = false;
  bool ParseNeeded = false;

  // Told after every change the window must show.
  std::function<void()> OnChange;
  // The window of this state, when one was made.
  std::unique_ptr<TNLFitView> View;

  // Published: the visible editor's text and which editor is visible.
  std::string GetFunctionText() const;
  void SetFunctionTextProp(const std::string& Text) { SetFunctionText(Text); }
  bool GetLargeFunctionWindow() const { return m_large; }
  void SetLargeFunctionWindow(bool Value);
  TFunctionMemo& FunctionTextMemo() { return m_memo; }
  const std::string& FunctionTextEdit() const { return m_edit; }
  TPersistentObject* FindPropComponent(const std::string& Name) override;

  // A text with a line break switches to the large editor; then as edited.
  void SetFunctionText(const std::string& Text);
  // The user edited the function text.
  void FunctionTextEdited();
  // The visible editor's text as the user typed it (no switch of editor).
  void EditFunctionText(const std::string& Text);

  void CheckFunctionClick();
  void PlotFunctionClick();
  void FitOnceClick();
  void UndoClick();
  void RedoClick();
  bool UndoEnabled() const;
  bool RedoEnabled() const;
  void FloatAll(bool Float);
  void SetGlobalFit(bool Value);
  // "Global Fit" as the fitter has it.
  bool GlobalFitChecked() const;
  std::string Caption() const;

  void LoadFromFitter();
  void LoadAdvDlg();
  void UnloadAdvDlg();
  // Makes the advanced options (from the fitter) unless they exist.
  TAdvOptions& MakeAdv();
  TFitState GetFitState() const;
  void SetFitState(const TFitState& State);
  void EmptyUndoList();
  void AddUndoEntry();
  void UpdateStatus();

  // An edit of the table by the user: only "Value" and "Float?" take one.
  void EditValue(int32_t Row, double Value);
  void EditFloat(int32_t Row, bool Float);
  // The row (0-based) of a label, -1 when none.
  int32_t RowOf(const std::string& Name) const;

  bool GetModified() const { return m_modified; }
  void SetModified(bool Value) { m_modified = Value; }

  // The summary as lines of text.
  void ShowFitInfo(std::string& Text) const;
  // The summary drawn (or only measured) from (X, Y) in device units; on
  // return X is the block's width and Y its bottom.
  void ShowFitInfo(TGraphM& Graph, double& X, double& Y, bool MeasureOnly) const;

  // The option lines (no section header) and their reading from "[Fit]".
  void SaveOptionsToStream(std::string& Stream);
  void ReadFromPropStream(TPropReader& Reader);

private:
  void Changed();
  void ClearCorr();
  void SetRowCount(int32_t N);

  std::string m_edit = "m*x+c";
  TFunctionMemo m_memo;
  bool m_large = false;
  bool m_modified = false;
  bool m_destroying = false;
};

namespace InteractiveFit {

// The label column width and the columns of the summary lines.
std::string FitInfoVariableLine(const std::string& Label, double Value, double StdDev, bool Float);

} // namespace InteractiveFit
