// The constants window: the editor of the whole model. A tree and a
// selector of every node on the left; for the node shown, a grid of its
// parameters, a grid of its settings and a comment or expression pane. The
// model is the only store: every edit goes through the node setters inside
// one global update, and the window learns of every change, its own
// included, through the change notifications. Everything is written against
// the window's base node, so that a window over another tree (the overlays)
// can derive from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QList>

#include "orvante/gui/ChildForm.h"
#include "orvante/node/MNodeEditHistory.h"

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TNumberGrid;
class TStringGridEx;
class TSplit;
class TConstantsForm;
class TXMLDocument;

// How the parameter grid shows and edits one kind of node. The window keeps
// one of each kind and hands the grid's events to the current node's.
class TMNodeHelper {
public:
  explicit TMNodeHelper(TConstantsForm* form) : Form(form) {}
  virtual ~TMNodeHelper() = default;
  TMNodeHelper(const TMNodeHelper&) = delete;
  TMNodeHelper& operator=(const TMNodeHelper&) = delete;

  virtual void ParameterChanged(TMNode* node, int32_t index);
  virtual void SetupGrid(TMNode* node);
  virtual void SetWidths();
  virtual void ParGridGetCellIsFlag(int32_t col, int32_t row, bool& isFlag);
  virtual void ParGridChangeCellQuery(int32_t col, int32_t row, bool& canChange);
  virtual void ParGridChanged(int32_t col, int32_t row);
  virtual void UpdateAction() {}
  virtual void ParGridSelectCell(int32_t col, int32_t row, bool& canSelect);
  virtual int32_t ExtraParRows() const { return 0; }

  TConstantsForm* Form;
  // While above 0 the grid is being filled from the model: its change
  // events are not written back.
  int32_t FUpdating = 0;

protected:
  struct TUpdating {
    TMNodeHelper* h;
    explicit TUpdating(TMNodeHelper* helper) : h(helper) { ++h->FUpdating; }
    ~TUpdating() { --h->FUpdating; }
  };
  TNumberGrid* Grid() const;
  TMNode* Current() const;
};

class TCorrelationsHelper : public TMNodeHelper {
public:
  using TMNodeHelper::TMNodeHelper;
  void ParameterChanged(TMNode* node, int32_t index) override;
  void SetupGrid(TMNode* node) override;
  void SetWidths() override;
  void ParGridGetCellIsFlag(int32_t col, int32_t row, bool& isFlag) override;
  void ParGridChangeCellQuery(int32_t col, int32_t row, bool& canChange) override;
  void ParGridChanged(int32_t col, int32_t row) override;
  void UpdateAction() override;
  void ParGridSelectCell(int32_t col, int32_t row, bool& canSelect) override;
  void UpdateCorrelation(TMNode* node);
};

class TInterpolatedPartitionFunctionHelper : public TMNodeHelper {
public:
  using TMNodeHelper::TMNodeHelper;
  void ParameterChanged(TMNode* node, int32_t index) override;
  void SetupGrid(TMNode* node) override;
  void SetWidths() override;
  void ParGridGetCellIsFlag(int32_t col, int32_t row, bool& isFlag) override;
  void ParGridChangeCellQuery(int32_t col, int32_t row, bool& canChange) override;
  void ParGridChanged(int32_t col, int32_t row) override;
  void ParGridSelectCell(int32_t col, int32_t row, bool& canSelect) override;
  int32_t ExtraParRows() const override;
};

class TTableHelper : public TMNodeHelper {
public:
  using TMNodeHelper::TMNodeHelper;
  void ParameterChanged(TMNode* node, int32_t index) override;
  void SetupGrid(TMNode* node) override;
  void SetWidths() override;
  void ParGridGetCellIsFlag(int32_t col, int32_t row, bool& isFlag) override;
  void ParGridChanged(int32_t col, int32_t row) override;
  void UpdateAction() override;
  void ParGridSelectCell(int32_t, int32_t, bool&) override {}
  void UpdateTable(TMNode* node);
};

class TConstantsForm : public TChildForm {
  Q_OBJECT
public:
  explicit TConstantsForm(QWidget* parent = nullptr);
  ~TConstantsForm() override;

  // ---- controls (object names as the window settings and help know them)
  QWidget* Panel;
  QComboBox* ActiveObject;
  QToolButton* FixAllButton;
  QPushButton* ConvertUnitsButton;
  QLabel* UnitsLabel;
  QWidget* SelectPanel;
  QTreeWidget* TreeView;
  TSplit* SplitL;
  QWidget* ValuePanel;
  QWidget* CommentPanel;
  QLabel* CommentLabel;
  QLineEdit* CommentEdit;
  // The multi-line comment and expression pane. The window uses it through
  // SetMemoText, MemoText, its change signal and the context-menu hook.
  QPlainTextEdit* ExpressionMemo;
  QWidget* GridPanel;
  TNumberGrid* ParGrid;
  TSplit* SplitR;
  TStringGridEx* OptGrid;
  QStatusBar* StatusBar;
  QLabel* StatusText;
  QMenu* TreePopupMenu;
  QMenu* ParPopupMenu;
  QMenu* OptPopupMenu;
  QMenu* FixPopupMenu;

  // The menu entries, by their names.
  QAction* Action(const std::string& name) const;

  // ---- the window base
  TMNodeClass BaseNodeClass() const override;
  virtual std::string DefaultCaption() const { return "Constants"; }
  virtual void UpdateAlwaysVisible(bool force);
  virtual void AdjustSplitters();
  // Moves the selected nodes by delta among their siblings (Alt+Up,
  // Alt+Down); true when every one of them can move. testOnly: only asks.
  virtual bool MoveUpDown(int32_t delta, bool testOnly);
  // Copies the selected nodes (with the nodes they link to) to the clipboard.
  virtual void CopyItemsToClipboard(bool withLinked);

  // ---- the tree menu and its node commands
  // Adapts the menu to the selection (what opening it does).
  void TreePopupMenuPopup();
  // Runs the last visible, enabled entry with "..." in its caption: the
  // node's own first, then the fixed ones (what a double click does).
  void TreeViewDblClick();
  void AddNewItemClick(int32_t tag);
  void DeleteItemClick();
  void RenameItemClick();
  // The end of an in-place rename of the item's node.
  void TreeViewEdited(QTreeWidgetItem* item, const std::string& text);
  void PasteItemClick();
  // Pastes the document (the clipboard's when nullptr) onto the current
  // node; the first pasted node becomes current and, when index is 0 or
  // more, goes to that position. True when a node was pasted.
  bool PasteItemsIntoTree(TXMLDocument* document, int32_t index);
  void MergeItemClick();
  // ---- the model tools of the tree and parameter menus
  void MakeLowerItemClick(bool higher);
  void SymmetryTableItemClick();
  void AllMatrixElementsItemClick();
  void MatrixElementsItemClick();
  void ConvertItemClick();
  void ConverttoPerturbationItemClick();
  void AddAllLevelsItemClick();
  void ExporttoCSVItemClick();
  void ExportMatrixItemClick();
  void ShowItem(TMNode* node) override;
  void StuffSelector(TMNode* node) override;
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override;
  bool CanRestuff() const override;
  void SetBaseNode(TMNode* node) override;
  void ParameterChanged(TMNode* node, int32_t index) override;
  void SettingChanged(TMNode* node, int32_t index) override;
  void PropNameChanged(TMNode* node, int32_t index) override;
  void MNodeChange(TMNode* node, TMNodeChange change, int32_t index) override;
  void UpdateActions() override;
  void ArrangeForm(const QRect& area) override;
  void ShowControlHelp(QWidget* control) override;
  void HandleComponent(QObject* component, std::string& name, std::string& value, std::string& hint,
                       bool& handled, TSettingType& type, bool load) override;
  std::string FormSettingsName() const override { return "ConstantsWindow"; }

  // ---- selection
  TMNode* MNodeFromTreeNode(QTreeWidgetItem* item) const;
  TMNode* SelectedNode(int32_t index) const;
  int32_t SelectedCount() const;
  // The current node first, then the other selected nodes (or, with one
  // item selected, its siblings of exactly its class); empty when none.
  std::vector<TMNode*> SelectedMNodeList(bool pairsOnly) const;
  // The nodes of the selected items, in selection order (the current node
  // when nothing is selected).
  std::vector<TMNode*> SelectedNodes() const;
  void CheckForNameChange();
  TMNodeHelper* Helper(TMNode* node);
  void EmptyParGrid();

  // ---- the parameter grid and its commands
  // The colour the draw handler gives a parameter cell's text.
  QColor ParCellColour(int32_t col, int32_t row, bool selected, bool focused) const;
  bool ParCellBold(int32_t row) const;
  bool MouseAdjust() const { return m_mouseAdjust; }
  void ToggleMouseAdjust();
  void AbortMouseAdjust();
  // One wheel event of delta on the parameter grid; true when handled.
  bool ParGridMouseWheel(int32_t delta);
  void ShowFullName();
  void RenameParameters();
  void RemoveParameters();
  void RemoveAllParameters();
  // The Fix menu's entries, each through the Fit Control dialog.
  void FixCommand(int32_t entry);
  void ConvertUnits();
  void Undo();
  void Redo();
  TMNodeEditHistory& History() { return m_history; }

  // ---- settings and comment
  void OptGridSetEditText(int32_t col, int32_t row, const std::string& value);
  void ClearSettings();
  void SetCommentOrExpr(bool isComment, const std::string& text);
  bool UsingMemo() const;
  void SetMemoText(const std::string& text);
  std::string MemoText() const;
  void CommentChanged(const std::string& text);

  // ---- layout
  bool SideBySide() const;
  void FlipOrientation();
  std::string StatusMessage() const;

  // The help keyword F1 asks for on the control (empty: none of this
  // window's); ShowControlHelp shows it.
  std::string HelpFor(QWidget* control) const;
  // Writes an open in-place editor to the model (a new node shown, the
  // window hidden or left, the project saved).
  void CommitEditors();

  // The window made at start-up; nullptr before and after.
  static TConstantsForm* Instance();
  static void SetInstance(TConstantsForm* form);

  std::string FPendingError;
  int32_t FPendingRow = 0;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildControls();
  void LayoutBar(bool stacked);
  void BuildMenus();
  void ConnectGrids();
  void UpdateParMenu();
  void UpdateOptMenu();
  void TreeSelectionChanged();
  void ParGridChanged(int32_t col, int32_t row);
  void SetStatus(const std::string& text);
  void FitOptColumns();
  bool Busy() const;
  void BeginEditStep();
  void EndWheelStep();
  void EndEditStep();
  int32_t ShareNeed(bool sideBySide, QWidget* grid, int32_t available) const;

  std::unique_ptr<TMNodeHelper> FDefaultHelper, FCorrelationsHelper, FPartitionHelper, FTableHelper;
  TMNodeHelper* m_currentHelper = nullptr;
  TMNodeEditHistory m_history;
  int32_t FMouseCol = 0, FMouseRow = 0;
  int32_t FWheelAccum = 0, FBoldRow = -1, FAdjustRow = -1;
  double FSavedValue = 0;
  // The node and parameter the saved value came from: Abort writes it back
  // there only (forgotten when that node goes).
  TMNode* m_adjustNode = nullptr;
  int32_t m_adjustIndex = -1;
  bool m_mouseAdjust = false;
  bool FPendingEdit = false;
  bool m_editStep = false, m_wheelStep = false;
  bool m_settingComment = false;
  int32_t FParMenuCount = 0;
  // The fixed entries of the tree menu, counted the first time it opens.
  int32_t FTreeMenuCount = 0;
  // The item being renamed in place, nullptr when none.
  QTreeWidgetItem* m_renaming = nullptr;
  void BuildTreeMenu();
  std::vector<QAction*> m_modelChanging;
};

namespace ConstFrm {
// One entry of the window's menu tables: object name, caption, hint (tool
// and status tip) and shortcut ("" for none).
struct TMenuRow {
  const char* Name;
  const char* Caption;
  const char* Hint;
  const char* Shortcut;
};
// Appends the entry to `menu`; its shortcut acts within `scope` in the
// given context.
QAction* AddMenuRow(QMenu* menu, const TMenuRow& row, QWidget* scope, Qt::ShortcutContext context);
// The entry a double click in the tree performs: searched from the last
// entry down to the second, the first visible and enabled one whose caption
// holds "..." after its second character; nullptr when none.
QAction* DoubleClickAction(const QList<QAction*>& entries);
} // namespace ConstFrm
