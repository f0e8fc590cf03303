// The lines window without its widgets: the user's working list of
// calculated lines and their assignments, the window's option and control
// values, the grid selection, and every command of the window that needs no
// widget. The desktop window shows and drives one of these; the batch
// commands run the same commands on a model of the project's stored window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Observation.h"
#include "orvante/fit/LineList.h"

class TAutoFitter;
class TDOMElement;
class TMixture;
class TSimulation;
class TLineNoForm;
class TExperimentalPlot;

// The quantum-number reader handed to the state classes when a stepped label
// is parsed: doubled numbers in the project's format.
class TLineReader : public TObservationsReaderBase {
public:
  bool ReadQuantumNumber(int32_t& Value, const std::string& Text) override;
  void ReportError(const std::string& Msg) override {}
  std::string NextItem() override { return {}; }
};

// What the model asks of the window that shows it; the headless default does
// nothing.
class TLinesView {
public:
  virtual ~TLinesView() = default;
  // Rows First + 1 .. Last + 1 show lines First .. Last again.
  virtual void RedrawRows(int32_t First, int32_t Last) {}
  // The column layout changed (ShowIntensity).
  virtual void LayoutChanged() {}
  virtual void BringUp() {}
  // The selection or the current row changed; ScrollTop is the wanted top
  // row, or -1 to keep the scroll position.
  virtual void SelectionChanged(int32_t ScrollTop) {}
  // The window was emptied.
  virtual void Cleared() {}
  // Rows the grid shows at once (the headless list has no limit).
  virtual int32_t VisibleRowCount() { return 1 << 30; }
};

class TResidualPlotter;

// A residual window as the lines window hands it plotters; the residual
// windows fill the slots, until then they are empty and skipped.
class TResidualSlot {
public:
  virtual ~TResidualSlot() = default;
  virtual bool Visible() = 0;
  virtual void BringUp() = 0;
  virtual void Close() = 0;
  // The window takes the plotter (freeing its old one) and plots.
  virtual void SetResidualPlotter(std::unique_ptr<TResidualPlotter> Plotter,
                                  const std::string& Title) = 0;
};

// The values of the options dialog ("Line Selection Options"), as its
// controls hold them.
struct TLineOptions {
  int32_t ShowLines = 10;
  std::string MinIntensity = "0.05";
  bool DiscardZeroIntensity = true;
  bool DiscardDuplicates = true;
  std::string DefaultSortOrder; // the list's choice
  std::string MinAssignedIntensity = "0.25";
};

// Which command starts a fit: the Test button, the Fit button, or the fit
// menu's branch and simple entries.
enum class TFitSender : uint8_t { Test, Fit, BranchFit, SimpleFit };

// The grid selection, in grid rows and columns (row r shows line r - 1).
struct TLinesSelection {
  int32_t Left = 1, Top = 1, Right = 1, Bottom = 1;
  bool OneCell() const { return Top == Bottom && Left == Right; }
  bool OneRow() const { return Top == Bottom; }
};

// How the "Std Dev" cell of a line looks.
enum class TStdDevLook : uint8_t { Number, AutoFit, Check, Empty, Grey };

class TLinesModel {
public:
  TLinesModel();
  ~TLinesModel();
  TLinesModel(const TLinesModel&) = delete;
  TLinesModel& operator=(const TLinesModel&) = delete;

  // ---- the captions of the "Sort on" entries and their comparisons
  static constexpr int32_t NSortFunctions = 8;
  static const char* const SortCaptions[NSortFunctions];
  static const TLineSortFunction SortFunctions[NSortFunctions];
  // The caption without its hot-key mark.
  static std::string SortName(int32_t k);
  // The entry new lines are sorted with: the one named DefaultSortOrder, the
  // first one when that is empty or names none.
  int32_t DefaultSortIndex() const;

  // ---- the line store and the window's state
  TLines Lines;
  int32_t nLinesToShow = 10;
  double MinIntensity = 0.05;
  bool KeepZeroIntensity = false;
  double MinAssignedIntensity = 0.25;
  bool DiscardDuplicates = true;
  std::string DefaultSortOrder;
  TLineListType FitListType = TLineListType::llStandard;
  int32_t PendingFirst = -1, PendingLast = -1;
  bool GridShowsLines = false;
  std::unique_ptr<TAutoFitter> NearestFitter;

  // ---- the control values the commands read
  bool Auto = true;
  bool SetI = false;
  TFitStyle FitStyle = TFitStyle::fsPosition;
  std::string AcceptText = "0.1";
  std::string IncrementText = "2"; // doubled: one unit of J
  bool BumpKa = false, BumpKc = false;
  bool Advanced = false;
  bool ExcludeUnset = false;
  bool CheckDerivatives = false;
  // A hidden window takes no measured peaks.
  bool Visible = true;

  TLinesSelection Selection;
  int32_t CurrentRow = 1;

  // The window that shows the model (nullptr: none).
  void SetView(TLinesView* View) { m_view = View ? View : &m_headless; }
  TLinesView& View() { return *m_view; }
  // The project the lines belong to; the global mixture when none is set.
  void SetMixture(TMixture* Mixture) { m_mixture = Mixture; }
  TMixture* Mixture() const;

  // Changes with every addition, removal and reordering of lines: a trial
  // made for the list in another order is refused.
  uint64_t Generation() const { return m_generation; }
  // Lines were added, removed or reordered: the remembered nearest-line
  // assignment points at line numbers and no longer applies.
  void ListChanged();

  // Assignments not yet saved; setting it marks the project changed too,
  // since the project file holds the lines.
  bool Modified() const { return m_modified; }
  void SetModified(bool Value);

  // ---- the store and the grid (LinesModelStore.cpp)
  int32_t NLines() const { return Lines.Count(); }
  int32_t NVisibleLines() const;
  bool IsUnassigned(int32_t i) const;
  // The column layout: the Strength column shows intensities (and their
  // sigmas) for an intensity fit, or for "Set I" on the advanced panel.
  bool ShowIntensity() const;
  int32_t ColCount() const { return ShowIntensity() ? 17 : 16; }
  void UpdateGrid();
  void UpdateGridLines(int32_t First, int32_t Last);
  void RedrawAll() { UpdateGridLines(0, NLines() - 1); }
  void PendingUpdate(int32_t i);
  void ApplyPendingUpdates();
  void AddLine(const TLine& Line, TResonanceUnits Units);
  // Keeps those of the lines appended since the last drawing that the
  // options let through; the number kept.
  int32_t ShowNewLines(TSimulation* Simulation, bool Limit, bool DiscardDuplicates, bool Sort);
  // First == -100: the range of the selection (one row: the whole list).
  void SortLines(TLineSortFunction Compare, int32_t First, int32_t Last, bool Redraw);
  void SortItemClick(int32_t k) { SortLines(SortFunctions[k], -100, -100, true); }
  // Empties the list (the Clear command without its question).
  void ClearLines();
  // The column titles of the header row.
  std::string ColumnTitle(int32_t Col) const;
  std::string BranchTitle() const { return m_branchTitle; }
  std::string LabelTitle() const { return m_labelTitle; }
  // Titles from a line's blocks (Branch/Name without them).
  void MakeTitles(int32_t i);
  // A level's label key fitted to the name prefix labels carry: the state
  // name's length, and the manifold's and the molecule's (-1: not part of it).
  static std::string PadLabelKey(std::string Key, int32_t StateName, int32_t Manifold,
                                 int32_t Molecule);
  static TStdDevLook StdDevLook(double StdDev);
  // A cell's edit text, and the store of an edited text.
  std::string GetEditText(int32_t Col, int32_t Row) const;
  void SetEditText(int32_t Col, int32_t Row, const std::string& Text);
  // A cell the grid cleared.
  void ClearCell(int32_t Col, int32_t Row);
  bool CompleteEntry(int32_t i, bool Upper);
  int32_t FindObsColour(int32_t i, bool Upper, bool Store);
  // Drops every line's block references (the levels are being freed); a
  // name still made from them is kept first, so that no label is lost.
  void ClearTLines();
  // A node was renamed: asks "Update linelist to reflect name change?" when
  // some label would change.
  void ConsiderRename(TMNode* Node, const std::string& OldName);

  // ---- assignment (LinesModelAssign.cpp)
  // Reads the clipboard: a measurement this program just published, a
  // foreign measurement or a number as text.
  void AssignButtonClick();
  void AssignLines(const TFoundPeak& Peak, bool FromButton);
  void AssignLine(int32_t i, TFoundPeak Peak);
  void UnassignLine(int32_t Row, bool Deferred);
  // Nullptr sender: reassign only.
  void NearestButtonClick(const void* Sender);
  void ReassignNearestItemClick() { NearestButtonClick(nullptr); }
  void ResetNearestItemClick();
  bool CanResetNearest() const { return NearestFitter != nullptr; }
  void LoadAutofitAssignment(TAutoFitter& Fitter, int32_t Trial, bool Flag);
  void DeleteUnusedItemClick();
  void SuppressAssignedItemClick();
  // The row's line's position, NaN for a row that shows none.
  double HighlightRow(int32_t Row);
  bool HasObservations();
  void LoadObservations(TTakeWeight TakeWeight, bool SelectedOnly);
  // Runs the test fit of the window (set by the fit commands).
  std::function<void()> OnTestFit;

  // ---- row commands (LinesModelRows.cpp)
  void SelectAll();
  void SelectNone();
  // The double click: the main plot centred on the row's line.
  void CentreOnRow(int32_t Row);
  void ShowButtonClick();
  std::string CopyText(TLineListType Type, int32_t First, int32_t Last);
  void CopyButtonClick(TLineListType Type);
  void CutButtonClick(TLineListType Type);
  void DeleteButtonClick();
  // Removes the lines marked (position NaN).
  void FinishDiscard();
  // From the button: asks before assigned lines go; false when refused.
  bool ClearButtonClick(bool FromButton);
  void DeleteUnassignedClick();
  void DiscardLowIntensity();
  // Unassigned lines outside [Lo, Hi] (the plot's range, or the list's).
  void DiscardOutside(double Lo, double Hi);
  void DiscardOutsideLineListRange();
  void MoveUpButtonClick();
  void MoveDownButtonClick();
  void MoveTopButtonClick();
  // The whole list into a chosen file; false when nothing was written.
  bool SavetofileItemClick(TLineListType Type);
  void MinusButtonClick();
  double SelectionDifference() const;
  // |AcceptText|; "Bad accept window:" + text.
  double AcceptWindow() const;
  void CountDifferencesItemClick();
  void CDplotClick();
  void MarkForAutofitItemClick(TLineType Type);
  void UpdateButtonClick();
  // The first of the first N lines that is this transition, or -1.
  int32_t FindLine(const TLine& Line, int32_t N) const;
  // J+ (Sign 1) and J- (Sign -1).
  void JUpButtonClick(int32_t Sign);
  // The "Last Difference" label.
  std::string DifferenceText;

  // ---- fits (LinesModelFit.cpp)
  void FitButtonClick(TFitSender Sender);
  void TestFitButtonClick() { FitButtonClick(TFitSender::Test); }
  bool UndoFitEnabled() const;
  void UndoFitButtonClick();

  // ---- the options dialog (LinesModelSettings.cpp)
  // The "Sort on" captions without their hot-key marks: the dialog's list.
  static std::vector<std::string> SortOrderChoices();
  TLineOptions LoadOptionsDialog() const;
  // Both thresholds are checked before anything changes ("Bad number:" +
  // text); from settings the sort order stays.
  void UnloadOptionsDialog(const TLineOptions& Options, bool FromSettings);

  // ---- the project element (LinesModelSettings.cpp)
  // From and into the stored line window of a project without a window
  // (the element's names are the window's controls').
  void LoadFrom(TLineNoForm& Stored);
  void SaveTo(TLineNoForm& Stored);

private:
  void SelectRows(int32_t Top, int32_t Bottom);
  // The range of the selection's lines; a one-row selection is the list.
  void SelectedRange(int32_t& First, int32_t& Last, bool WholeForOneRow) const;
  std::string TxName(int32_t i) const;
  void MarkAndDiscard(const std::function<bool(const TLineW&)>& Mark);
  void SearchOverlays(double Position, double Accept);
  std::unique_ptr<TLineReader> m_lineReader;
  TLinesView m_headless;
  TLinesView* m_view = &m_headless;
  TMixture* m_mixture = nullptr;
  uint64_t m_generation = 0;
  int32_t m_gridLines = 0; // lines the grid has rows for
  bool m_modified = false;
  std::string m_branchTitle = "Branch", m_labelTitle = "Name";
};

namespace LineWindow {
// The lines window's model: the desktop window's, or none (nullptr).
extern std::function<TLinesModel*()> WindowModelHook;
// The model the batch commands act on: the window's, else a model loaded
// from the project's stored element and held in Owned (the caller writes it
// back).
TLinesModel* CurrentModel(TMixture* Mixture, std::unique_ptr<TLinesModel>& Owned);
// The residual plotters' requests go to the window's model.
void Init();
// Writes a headless model back into the project's stored element.
void WriteBack(TMixture* Mixture, TLinesModel& Model);
// The main window's redraw of the simulation after its range changed, and
// its clearing of every marked peak before a fit (headless: none).
extern std::function<void()> ShowSimulationHook;
extern std::function<void()> ClearAllPeaksHook;
// The clipboard format "Difference", registered on first use.
extern uint32_t CF_Difference;
// The residual windows the fits hand plotters to.
struct TResidualSlots {
  TResidualSlot* LineResiduals = nullptr;
  TResidualSlot* IntensityResiduals = nullptr;
  TResidualSlot* NearestLines = nullptr;
};
extern TResidualSlots ResidualWindows;
// Replaces the batch rows "--deleteunused" and "--testreassign".
void RegisterCommands();
} // namespace LineWindow
