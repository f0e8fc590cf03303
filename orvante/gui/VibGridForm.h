// The bases of the vibration windows: each is bound to one node of an
// electronic state's force-field chain (or to the state, or to a
// Franck-Condon moment), shows its tables in grids, hands cell edits to the
// node, follows the model's changes (rebuilt once after a bulk change) and
// closes when its node goes. TVibPlotForm adds the drawing of the molecule
// with its view controls, TVibGridForm the force-constant grid beside the
// coordinates. ConnectVibFrm finds the open window of a node or makes one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "orvante/gui/ChildForm.h"
#include "orvante/molecules/vib/VibPlot.h"
#include "wutils/gui/StringGridEx.h"

class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class QVBoxLayout;
class TElectronicState;
class TFixedSpin;
class TGraphD;
class TGraphM;
class TMatrix;
class TSpinBox;

// A grid whose typed cells are handed to its window.
class TVibGrid : public TStringGridEx {
public:
  using TStringGridEx::TStringGridEx;
  void SetEditText(int32_t col, int32_t row, const std::string& s) override;
  // Column and row as the grid counts them (titles at 0).
  std::function<void(int32_t col, int32_t row, const std::string& text)> OnEdited;
};

class TVibForm : public TChildForm {
  Q_OBJECT
public:
  explicit TVibForm(QWidget* parent = nullptr);
  ~TVibForm() override;

  // ---- the node shown
  virtual void SetActiveObject(TMNode* node);
  TMNode* ActiveNode() const { return m_node; }
  bool ActiveObjectSet = false;
  // The state the node belongs to (the node itself for a state).
  TElectronicState* State() const;

  // Fills the grids from the node and redraws; Row (grid row) is the one to
  // select, −1 keeps the current one. Counted, so that tests see rebuilds.
  virtual void PopulateForm(int32_t Row);
  int32_t PopulateCount = 0;
  // The caption of a node's window: its name for its state's unique name.
  static std::string CaptionOf(const TMNode* node);

  // ---- the grids: the node's main table in Grid, its second table in
  // FGrid (hidden unless a window shows it); table cell (r, c) is grid cell
  // (c + 1, r + 1).
  TVibGrid* Grid;
  TVibGrid* FGrid;
  QSplitter* GridSplitter;
  // The label of a force-constant grid cell; the base gives the row number
  // in the label column.
  virtual std::string FGridGetCellLabel(int32_t col, int32_t row);
  // Fills a grid from a table with these titles; a row count of the table's
  // rows + 2 (titles, an empty row to type into).
  void FillGrid(TVibGrid* grid, const TStringArrayArray& table,
                const std::vector<std::string>& titles);
  // Sizes every column to its widest text (titles too), within a limit.
  static void FitColumns(TStringGridEx* grid);
  // A typed cell: into the node's table, then the window's follow-up.
  virtual void CellEdited(bool F, int32_t col, int32_t row, const std::string& text);
  // After a typed cell reached the table; the base repopulates.
  virtual void TableEdited(bool F, int32_t row);

  // ---- menu
  QMenuBar* Menu;
  QMenu* OperateMenu;
  // An item of the operate menu running the handler as a command.
  QAction* AddItem(const char* name, const char* caption, const char* hint,
                   std::function<void()> handler);
  QAction* FindItem(const std::string& caption) const;
  // The line below the grids: the node's error, empty (hidden) for none.
  QLabel* StatusLabel;
  void SetStatus(const std::string& text);

  // ---- TChildForm
  void ParameterChanged(TMNode*, int32_t) override {}
  void SettingChanged(TMNode*, int32_t) override {}
  int32_t StuffObject(const std::string&, const std::string&, TMNode*, QTreeWidgetItem*&) override {
    return -1;
  }
  TMNodeClass BaseNodeClass() const override;
  void ShowItem(TMNode*) override;
  void StuffSelector(TMNode*) override {}
  // Rebuilds now, or once the bulk change of the model ends.
  void Restuff() override;
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;

  bool Busy = false;
  bool Destroying = false;

protected:
  // The main layout, below the menu.
  QVBoxLayout* Body;

private:
  void Forget();
  TMNode* m_node = nullptr;
  // The node whose listeners tell of its calculations (a coordinate node).
  TNotifyingActiveMNodeWithArray* m_listened = nullptr;
};

class TVibPlotForm : public TVibForm {
  Q_OBJECT
public:
  explicit TVibPlotForm(QWidget* parent = nullptr);
  ~TVibPlotForm() override;

  TGraphD* G;
  QWidget* ViewPanel;
  QLabel* MagnificationLabel;
  TFixedSpin* MagnificationSpin;
  TSpinBox* XRotation;
  TSpinBox* YRotation;
  TSpinBox* ZRotation;
  QComboBox* PlotPlane;

  // The view the controls describe.
  VibPlot::TView View() const;
  double Magnification() const;
  // A position rotated by the window's view.
  ZMatrix::TXYZ Rotate(const ZMatrix::TXYZ& xyz) const { return View().Rotate(xyz); }

  // Draws the molecule (from the graph's replot) and then ExtraPlot.
  void PlotZMatrix(TGraphM& Graph, const TzMatrix* ZMatrix, const std::string& Message,
                   const TMatrix* B, int32_t Row, double Magnification, bool InInputAxes,
                   int32_t HighlightAtom);
  virtual void ExtraPlot(TGraphM& Graph, const VibPlot::TPlotRequest& Request) {}
  // Asks the graph to draw again; Row < 0 is the grid's current row.
  virtual void Replot(int32_t Row);
  // What the graph draws: the subclass's PlotZMatrix call.
  virtual void Draw(TGraphM& Graph) {}
  virtual void MagnificationSpinChange();

  void PopulateForm(int32_t Row) override;

protected:
  // The grid row the drawing highlights.
  int32_t PlotRow = -1;
};

class TVibGridForm : public TVibPlotForm {
  Q_OBJECT
public:
  explicit TVibGridForm(QWidget* parent = nullptr);
};

namespace VibGridForm {
// Holds a window's flag up for a scope: its own changes of the model and of
// its grids must not come back to it as changes to follow.
struct TBusy {
  bool& Flag;
  bool Was;
  explicit TBusy(bool& flag) : Flag(flag), Was(flag) { Flag = true; }
  ~TBusy() { Flag = Was; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;
};
// The windows' bulk-change bracket: they rebuild once when it closes, also
// when the work inside raises.
struct TGlobalUpdate {
  TGlobalUpdate() { TChildForm::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { TChildForm::EndGlobalUpdate(false); }
  TGlobalUpdate(const TGlobalUpdate&) = delete;
  TGlobalUpdate& operator=(const TGlobalUpdate&) = delete;
};
using TFormFactory = std::function<TVibForm*()>;
// The open window of the class for the node, brought forward, or a new one
// made by the factory and bound to it.
TVibForm* ConnectVibFrm(TMNode* Node, const QMetaObject& FormClass, const TFormFactory& Make);
template <class T> T* ConnectVibFrm(TMNode* Node) {
  return static_cast<T*>(ConnectVibFrm(Node, T::staticMetaObject, [] { return new T; }));
}
// The open vibration windows, oldest first.
const std::vector<TVibForm*>& OpenForms();
} // namespace VibGridForm
