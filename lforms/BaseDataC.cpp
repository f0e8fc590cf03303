/*
 * Implements a data window: a formula grid of independent variables, an observed value, an
 * optional sigma, optional transformed columns and a last column of observed minus calculated
 * values. The column layout follows from m_nDim, m_weighted and the two function texts, so a
 * change to one of them ends in FinishGridChange, which rebuilds the grid. Fitters pull rows
 * through TBaseDCDataSource and GetData, and hand their expression back through SetFitExpr, which
 * fills the last column. Edits to other columns reach DataChanged, which drops the shown fit and
 * replots. Saving and loading go through TDataChildProps, and loading depends on order: layout,
 * names, formulas, numbers, then the fit.
 */
#include "lforms/BaseDataC.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "lforms/Axes.h"
#include "lforms/BaseGraphC.h"
#include "lforms/Gendlg.h"
#include "lforms/Style.h"
#include "lforms/StyleProps.h"
#include "lforms/Transfrm.h"
#include "utils/Expr.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "wutils/Prompts.h"
#include "wutils/PropStrm.h"
#include "wutils/gui/FormGrid.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/PenChoose.h"

namespace {

// Fills the coordinates that GetDataRow has not read.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The position in this array is the integer value of the TJoinStyle, which is also the Tag of the
// matching status button, so the three must stay in the same order.
constexpr std::string_view kJoinNames[] = {"JoinNone", "JoinCurrent", "JoinAll"};
const EnumInfo JoinStyleInfo{"TJoinStyle", 0, 2, kJoinNames};

} // namespace

// The grid's column variable names as a published list.
class TDataGridProps : public TPersistentObject {
  ORV_CLASS(TDataGridProps, TPersistentObject)
public:
  explicit TDataGridProps(TFormulaGrid* grid = nullptr) : Grid(grid) {}
  // Copies the grid's present names into m_names on each call. Names loaded from a file live in
  // that same list, so they must be taken with Read() before this getter runs again. The result
  // points into this object and is not the caller's to delete.
  TPropStrings* GetColumnVariableNames() const {
    m_names.Lines = Grid->ColumnVariableNames();
    return &m_names;
  }
  // What a file gave, kept until the window applies it.
  std::vector<std::string>& Read() { return m_names.Lines; }
  // Must be non-null before the names are asked for; the getter dereferences it directly.
  TFormulaGrid* Grid;

private:
  // Mutable because the const getter refreshes it.
  mutable TPropStrings m_names;
};

// The window's published properties.
class TDataChildProps : public TPersistentObject, public TPropComponentOwner {
  // Adapts the window to the property system. The style wrappers hold pointers to the window's own
  // style members rather than copies, and the grid wrapper takes w->Data at construction, so the
  // grid must exist before this object is made.
  ORV_CLASS(TDataChildProps, TPersistentObject)
public:
  explicit TDataChildProps(TBaseDataChild* w = nullptr)
      : W(w), Line(w ? &w->LineStyle : nullptr), Mark(w ? &w->MarkStyle : nullptr),
        FittedMark(w ? &w->FittedMarkStyle : nullptr), DataLine(w ? &w->DataLineStyle : nullptr),
        Grid(w ? w->Data : nullptr) {}
  // Resolves the first part of a dotted name, so that "Data.ColumnVariableNames" reaches the grid
  // wrapper. Other names give null.
  TPersistentObject* FindPropComponent(const std::string& name) override {
    return SameText(name, "Data") ? &Grid : nullptr;
  }
  std::string GetCaption() const { return W->windowTitle().toStdString(); }
  void SetCaption(const std::string& s) { W->setWindowTitle(QString::fromStdString(s)); }
  bool GetWeighted() const { return W->Weighted(); }
  void SetWeighted(bool v) { W->SetWeighted(v); }
  std::string GetXText() const { return W->XFunctionText(); }
  void SetXText(const std::string& s) { W->SetXFunctionText(s); }
  std::string GetYText() const { return W->YFunctionText(); }
  void SetYText(const std::string& s) { W->SetYFunctionText(s); }
  TLineStyleProps* GetLine() const { return &Line; }
  TMarkStyleProps* GetMark() const { return &Mark; }
  TMarkStyleProps* GetFittedMark() const { return &FittedMark; }
  TLineStyleProps* GetDataLine() const { return &DataLine; }
  bool GetHideFitted() const { return W->HideFitted(); }
  void SetHideFitted(bool v) { W->SetHideFitted(v); }
  bool GetHideData() const { return W->HideData(); }
  void SetHideData(bool v) { W->SetHideData(v); }
  int32_t GetNDim() const { return W->NDim(); }
  // The upper limit is checked here only, since the window's SetNDim tests just for zero, negative
  // and unchanged counts. A larger count throws before the layout is touched.
  void SetNDim(int32_t n) {
    if (n > TBaseDataChild::MaxNDim) throw ERangeError("nDim out of range");
    W->SetNDim(n);
  }
  double GetID() const { return W->ID(); }
  void SetID(double v) { W->SetID(v); }
  int32_t GetJoin() const { return int32_t(W->JoinStyle()); }
  // A value outside 0 to 2 is ignored and the present style stays, so the cast yields only a named
  // style.
  void SetJoin(int32_t v) {
    if (v >= 0 && v <= 2) W->SetJoinStyle(TJoinStyle(v));
  }
  bool GetDataAsLine() const { return W->DataAsLine; }
  void SetDataAsLine(bool v) { W->DataAsLine = v; }
  bool GetColourAsData() const { return W->FittedColourAsData; }
  void SetColourAsData(bool v) { W->FittedColourAsData = v; }
  bool GetFitOK() const { return W->FitShown(); }
  // Leaves the window's fit state alone; ReadFitDataFromPropStream reads the FitOK key itself and
  // sets m_fitShown.
  void SetFitOK(bool v) { FitOK = v; }
  double GetSigma() const { return W->Sigma; }
  void SetSigma(double v) { W->Sigma = v; }
  int32_t GetNPoints() const { return W->NPoints; }
  void SetNPoints(int32_t v) { W->NPoints = v; }
  int32_t GetLastnPar() const { return W->LastnPar; }
  void SetLastnPar(int32_t v) { W->LastnPar = v; }
  double GetGradient() const { return W->Gradient; }
  void SetGradient(double v) { W->Gradient = v; }
  double GetIntercept() const { return W->Intercept; }
  void SetIntercept(double v) { W->Intercept = v; }
  double GetGradientSigma() const { return W->GradientSigma; }
  void SetGradientSigma(double v) { W->GradientSigma = v; }
  double GetInterceptSigma() const { return W->InterceptSigma; }
  void SetInterceptSigma(double v) { W->InterceptSigma = v; }

  // Not owned: the window owns this object through m_props. The accessors use it without a null
  // test.
  TBaseDataChild* W;
  mutable TLineStyleProps Line;
  mutable TMarkStyleProps Mark, FittedMark;
  mutable TLineStyleProps DataLine;
  TDataGridProps Grid;
  bool FitOK = false;
};

// There is no setter; a list read from a file lands in the object that the getter returns.
ORV_CLASS_INFO(
    TDataGridProps, "",
    (Props::Object<&TDataGridProps::GetColumnVariableNames, nullptr>("ColumnVariableNames")))

namespace {
using DP = TDataChildProps;
} // namespace

// These strings are the keys in saved text. They must agree with LocalWriteList, LocalReadList and
// the names listed for the Fit section, or a property is no longer matched.
ORV_CLASS_INFO(TDataChildProps, "", (Props::Text<&DP::GetCaption, &DP::SetCaption>("Caption")),
               (Props::Boolean<&DP::GetWeighted, &DP::SetWeighted>("Weighted")),
               (Props::Text<&DP::GetXText, &DP::SetXText>("xFunctionText")),
               (Props::Text<&DP::GetYText, &DP::SetYText>("yFunctionText")),
               (Props::Object<&DP::GetLine, nullptr>("LineStyle")),
               (Props::Boolean<&DP::GetHideFitted, &DP::SetHideFitted>("HideFitted")),
               (Props::Object<&DP::GetMark, nullptr>("MarkStyle")),
               (Props::Boolean<&DP::GetHideData, &DP::SetHideData>("HideData")),
               (Props::Integer<&DP::GetNDim, &DP::SetNDim>("nDim")),
               (Props::Float<&DP::GetID, &DP::SetID>("ID")),
               (Props::Enum<&DP::GetJoin, &DP::SetJoin>("JoinStyle", 0, JoinStyleInfo)),
               (Props::Boolean<&DP::GetDataAsLine, &DP::SetDataAsLine>("DataAsLine")),
               (Props::Boolean<&DP::GetColourAsData, &DP::SetColourAsData>("FittedColourAsData")),
               (Props::Object<&DP::GetFittedMark, nullptr>("FittedMarkStyle")),
               (Props::Object<&DP::GetDataLine, nullptr>("DataLineStyle")),
               (Props::Boolean<&DP::GetFitOK, &DP::SetFitOK>("FitOK")),
               (Props::Float<&DP::GetSigma, &DP::SetSigma>("Sigma")),
               (Props::Integer<&DP::GetNPoints, &DP::SetNPoints>("NPoints")),
               (Props::Integer<&DP::GetLastnPar, &DP::SetLastnPar>("LastnPar")),
               (Props::Float<&DP::GetGradient, &DP::SetGradient>("Gradient")),
               (Props::Float<&DP::GetIntercept, &DP::SetIntercept>("Intercept")),
               (Props::Float<&DP::GetGradientSigma, &DP::SetGradientSigma>("GradientSigma")),
               (Props::Float<&DP::GetInterceptSigma, &DP::SetInterceptSigma>("InterceptSigma")))

// ---------------------------------------------------------------------------

TBaseDCDataSource::TBaseDCDataSource(TBaseDataChild* dataChild)
    : TInteractiveDataSource(nullptr), DataChild(dataChild) {}

// This call and the ones below forward to the window, which keeps the rows, the variables and the
// fit; the data source holds no data of its own.
void TBaseDCDataSource::AddIndependentVariables(TLex& Lex) {
  DataChild->AddIndependentVariables(Lex);
}

// Row 0 of the grid is the heading, so data rows run from 1 to RowCount() - 1: a grid of 100 rows
// offers 99.
int32_t TBaseDCDataSource::NRows() {
  return DataChild->Data->RowCount() - 1;
}

bool TBaseDCDataSource::GetData(int32_t Row, double& X, double& Observed, double& Weight,
                                bool SetVariables, int32_t Index) {
  return DataChild->GetData(Row, X, Observed, Weight, SetVariables, Index);
}

bool TBaseDCDataSource::Weighted() {
  return DataChild->Weighted();
}

std::string TBaseDCDataSource::Caption() {
  return DataChild->windowTitle().toStdString();
}

// The return path of a fit: the fitter's expression and its parameter count go to the window,
// which works out the residuals.
void TBaseDCDataSource::SetFitExpr(TExpr* Expr, int32_t NVar) {
  DataChild->SetFitExpr(Expr, NVar);
}

// ---------------------------------------------------------------------------

namespace {

// A hint may have two parts split by a bar: "Join all | Join all related sets..." gives "Join all"
// as the tool tip and the rest as the status tip. Without a bar both tips get the whole text.
QToolButton* StatusButton(QWidget* parent, const char* text, const char* hint, int tag, bool down) {
  auto* b = new QToolButton(parent);
  b->setText(QString::fromUtf8(text));
  const QString h = QString::fromUtf8(hint);
  const int bar = h.indexOf(QLatin1Char('|'));
  b->setToolTip((bar < 0 ? h : h.left(bar)).trimmed());
  b->setStatusTip((bar < 0 ? h : h.mid(bar + 1)).trimmed());
  b->setCheckable(true);
  b->setChecked(down);
  // JoinNoneBtnClick casts this back to a TJoinStyle; the show/hide buttons have handlers that do
  // not read it.
  b->setProperty("Tag", tag);
  return b;
}

// The width is that of chars zeros in the widget's own font, plus 12 pixels.
QLineEdit* StatusField(QWidget* parent, const char* hint, int chars) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  e->setToolTip(QString::fromUtf8(hint));
  e->setFixedWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12);
  return e;
}

} // namespace

// Builds the grid, then the status widgets, then m_props, and sets styles and defaults last,
// because SetDefaults works on the grid and can reach the status fields through DataChanged.
TBaseDataChild::TBaseDataChild(QWidget* parent)
    : TMDIChildForm(parent), m_idVar(std::make_unique<TVariable>("ID")),
      m_yVar(std::make_unique<TVariable>("y")) {
  setObjectName(QStringLiteral("BaseDataChild"));
  setWindowTitle(QStringLiteral("BaseDataChild"));
  MainLayout = new QVBoxLayout(this);
  MainLayout->setContentsMargins(0, 0, 0, 0);
  MainLayout->setSpacing(0);
  Data = new TFormulaGrid(this);
  Data->setObjectName(QStringLiteral("Data"));
  Data->SetOptions(goEditing | goRangeSelect);
  Data->SetColCount(4);
  Data->SetRowCount(2);
  Data->SetRowVariable("i");
  Data->SetLexOptions(TLexOptions{TLexOption::xGlobalFunctions});
  Data->SetColumnVariableNames({"x", "y"});
  Data->OnChanged = [this](int32_t col, int32_t row) { DataChanged(col, row); };
  Data->OnGetCell = [this](int32_t col, int32_t row, double& v, bool& valid) {
    DataGetCell(col, row, v, valid);
  };
  // Residual cells accept a change only while an expression fit is present. For the other columns
  // canChange keeps the value it arrived with.
  Data->OnChangeCellQuery = [this](int32_t col, int32_t, bool& canChange) {
    if (col == GetOMCCol()) canChange = m_fitExpr != nullptr;
  };
  Data->OnDblClick = [this] { GuiCommand::Run([this] { DataDblClick(); }); };
  Data->setContextMenuPolicy(Qt::CustomContextMenu);
  // Qt reports this point in viewport coordinates for a scrolling view, while a popup menu needs
  // global ones.
  connect(Data, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { ShowPopup(Data->viewport()->mapToGlobal(p)); });
  MainLayout->addWidget(Data, 1);

  auto* status = new QWidget(this);
  status->setObjectName(QStringLiteral("StatusPanel"));
  auto* row = new QHBoxLayout(status);
  row->setContentsMargins(4, 2, 4, 2);
  auto* nLabel = new QLabel(QStringLiteral("n"), status);
  nObsT = StatusField(status, "Number of Observations", 5);
  nObsT->setObjectName(QStringLiteral("nObsT"));
  auto* errLabel = new QLabel(QStringLiteral("Avg Err"), status);
  AverageErrorT = StatusField(status, "Average Error", 8);
  AverageErrorT->setObjectName(QStringLiteral("AverageErrorT"));
  CloseFitInfo = new QToolButton(status);
  CloseFitInfo->setText(QStringLiteral("x"));
  CloseFitInfo->setToolTip(QStringLiteral("Clear fit"));
  CloseFitInfo->hide();
  connect(CloseFitInfo, &QToolButton::clicked, this, [this] { CloseFitInfoClick(); });
  ShowDataPointsBtn = StatusButton(status, "Data", "Show/Hide Data Points", 0, true);
  ShowFittedButton = StatusButton(status, "Fit", "Show/Hide Fitted Curve", 0, true);
  JoinNoneBtn = StatusButton(status, "None", "Do not join data points", 0, false);
  // Starts pressed to agree with the JoinCurrent style that the end of the constructor assigns.
  JoinCurrentBtn = StatusButton(
      status, "Sel", "Join selected | Join selected data points (requires sorted data)", 1, true);
  JoinAllBtn = StatusButton(
      status, "All", "Join all | Join all related sets of data points (requires sorted data)", 2,
      false);
  // By the time clicked arrives the button has already toggled, so isChecked() is the wanted new
  // state.
  connect(ShowDataPointsBtn, &QToolButton::clicked, this,
          [this] { SetHideData(!ShowDataPointsBtn->isChecked()); });
  connect(ShowFittedButton, &QToolButton::clicked, this,
          [this] { SetHideFitted(!ShowFittedButton->isChecked()); });
  // The button pointer is captured by value, so each handler passes its own button.
  for (QToolButton* b : {JoinNoneBtn, JoinCurrentBtn, JoinAllBtn})
    connect(b, &QToolButton::clicked, this, [this, b] { JoinNoneBtnClick(b); });
  row->addWidget(nLabel);
  row->addWidget(nObsT);
  row->addWidget(errLabel);
  row->addWidget(AverageErrorT);
  row->addWidget(CloseFitInfo);
  row->addStretch(1);
  for (QToolButton* b :
       {ShowDataPointsBtn, ShowFittedButton, JoinNoneBtn, JoinCurrentBtn, JoinAllBtn})
    row->addWidget(b);
  MainLayout->addWidget(status);

  DataPopupMenu = new QMenu(this);
  PropertiesItem = DataPopupMenu->addAction(QStringLiteral("P&roperties..."));
  PropertiesItem->setStatusTip(QStringLiteral("Show Properties Dialog"));
  connect(PropertiesItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { StyleItemClick(); }); });
  InsertRowItem = DataPopupMenu->addAction(QStringLiteral("&Insert Row"));
  connect(InsertRowItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { InsertRowItemClick(); }); });
  DeleteRowItem = DataPopupMenu->addAction(QStringLiteral("&Delete Row(s)"));
  DeleteRowItem->setStatusTip(QStringLiteral("Delete Selected or current row(s)"));
  connect(DeleteRowItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { DeleteRowItemClick(); }); });
  DataPopupMenu->addSeparator();
  // The copy has to come first, as clearing empties the selected cells.
  DataPopupMenu->addAction(QStringLiteral("Cu&t"), this, [this] {
    Data->CopyToClipboard();
    Data->ClearSelection();
  });
  DataPopupMenu->addAction(QStringLiteral("&Copy"), this, [this] { Data->CopyToClipboard(); });
  DataPopupMenu->addAction(QStringLiteral("&Paste"), this, [this] { Data->PasteFromClipboard(); });
  DataPopupMenu->addAction(QStringLiteral("C&lear"), this, [this] { Data->ClearSelection(); });

  // Data must already exist here, because the grid wrapper copies the pointer.
  m_props = std::make_unique<TDataChildProps>(this);
  FittedMarkStyle = TMarkStyle(GStyles::gcBlack, TMarkType::mtDiamond);
  // Chooses pattern, mark and colour before the data line copies LineStyle, so that line starts
  // with the chosen pattern and then takes the colour of the marks.
  EnsureDifferentStyle();
  DataLineStyle.Assign(LineStyle);
  DataLineStyle.SetColour(MarkStyle.Colour());
  SetDefaults();
  // Comes after the setup calls so that whatever they changed in the grid does not count as an
  // unsaved edit.
  SetModified(false);
  // Assigned directly, since SetID marks the window as modified when the value differs.
  m_id = 0;
  m_joinStyle = TJoinStyle::JoinCurrent;
  FitWidthToColumns();
}

// The scroll bar's size hint is added whether or not the bar is showing, so its later appearance
// does not cover a column. A grid of 300 pixels with a 16 pixel bar asks for 320. The layout's
// minimum width and a height of 360 are lower limits.
void TBaseDataChild::FitWidthToColumns() {
  const int grid = Data->NaturalWidth() + Data->verticalScrollBar()->sizeHint().width() + 4;
  resize(std::max(grid, MainLayout->minimumSize().width()), std::max(height(), 360));
}

TBaseDataChild::~TBaseDataChild() {
  // Set before anything is torn down: SetFitExpr and DataChanged return at once when they see it,
  // so late calls do not work on a window that is going away.
  m_destroying = true;
  if (StyleDialog) {
    // Cut the link back first, so the dialog holds no pointer to this window while it is being
    // deleted.
    StyleDialog->DataChild = nullptr;
    delete StyleDialog.data();
  }
  // Released here, while the grid and the variables still exist, rather than with the members
  // afterwards.
  m_dataSource.reset();
  // The data graph draws the tables that are left.
  BaseGraphC::PlotChanged();
}

// Created on first use and owned by the window. Its mere existence has effects: GetData then
// updates the fitter's variables and SaveFitDataToStream writes a Fit section.
TInteractiveDataSource* TBaseDataChild::GetDataSource() {
  if (!m_dataSource) m_dataSource = std::make_unique<TBaseDCDataSource>(this);
  return m_dataSource.get();
}

// With m_nDim 2, index -1 is ID, 0 and 1 are independent variables, 2 is y and anything else gives
// null. Independent variables are made on demand and stay when the count falls, so their names
// survive. Each has its own allocation, so growing the vector does not move it.
TVariable* TBaseDataChild::GetVariable(int32_t i) {
  if (i == -1) return m_idVar.get();
  if (i == m_nDim) return m_yVar.get();
  if (i < 0 || i > m_nDim) return nullptr;
  while (int32_t(m_xVars.size()) <= i)
    m_xVars.push_back(std::make_unique<TVariable>("x"));
  return m_xVars[size_t(i)].get();
}

// The new window shares this one's parent and starts with defaults; no data is copied.
TBaseDataChild* TBaseDataChild::MakeAnother() {
  auto* w = new TBaseDataChild(parentWidget());
  w->show();
  return w;
}

// With this answer GetData refuses no row for want of a selection, but m_allSelected becomes false
// as soon as a second independent variable is read.
bool TBaseDataChild::IsSelected(int32_t, double, bool& required) {
  required = false;
  return false;
}

// GetData writes a row's values into these variables before a fitted expression is evaluated.
void TBaseDataChild::AddIndependentVariables(TLex& lex) {
  lex.AddVariable(XVar());
  lex.AddVariable(IDVar());
}

// Columns 1 to m_nDim are independent and the next is the observed value, followed by the optional
// ones and then this one. One variable with no extras gives 3; adding sigma and both transforms
// gives 6. The test is on the text, not on m_xTransformed, so a formula that does not compile
// still keeps its column.
int32_t TBaseDataChild::GetOMCCol() const {
  return m_nDim + 2 + (m_weighted ? 1 : 0) + (m_xFunctionText.empty() ? 0 : 1) +
         (m_yFunctionText.empty() ? 0 : 1);
}

void TBaseDataChild::SetNDim(int32_t n) {
  if (n <= 0 || n == m_nDim) return;
  // Default names follow the count: "x" alone, else x1, x2, ...
  const int32_t old = m_nDim;
  // Must be set before the loop: GetVariable uses it to tell an x variable from y. Going from 1 to
  // 2 with the old count, index 1 would return y and y would be renamed.
  m_nDim = n;
  for (int32_t i = 0; i < n; ++i) {
    TVariable* v = GetVariable(i);
    const auto numbered = [](const std::string& name) {
      return name.size() > 1 && name[0] == 'x' &&
             std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Going from 1 to 3 turns "x" into x1, x2 and x3, and going back turns x1 into "x", while a
    // name such as "conc" is kept. New variables are created as "x" and so count as default. A
    // typed name like "x7" is treated as default too.
    const bool defaulted = old <= 0 || v->Name == "x" || numbered(v->Name);
    if (defaulted) v->Name = n == 1 ? std::string("x") : Format("x%d", i + 1);
  }
  FinishGridChange(true);
  // Read after FinishGridChange, which decides the title: "y" for one variable, "f" for more.
  SetYLabel(Data->GetTitle(m_nDim + 1));
}

void TBaseDataChild::SetWeighted(bool v) {
  if (v == m_weighted) return;
  // Adding or removing the sigma column shifts those after it, hence the full rebuild.
  m_weighted = v;
  FinishGridChange(true);
}

// Grid columns count from 1 and variables from 0, so column c shows variable c - 1.
void TBaseDataChild::UpdateVariableNames() {
  for (int32_t c = 1; c <= m_nDim; ++c) {
    const std::string name = GetVariable(c - 1)->Name;
    Data->SetFormula(c, "");
    Data->SetTitle(c, name);
    Data->SetColumnVariableName(c, name);
  }
}

// Rebuilds columns, titles, names and formulas from the layout fields, which the caller must have
// set already. It ends by dropping the shown fit, as the old residual column may have moved or its
// inputs changed.
void TBaseDataChild::FinishGridChange(bool resetWidths) {
  const int32_t omc = GetOMCCol();
  // One more than the last index, because column 0 holds the row headings.
  Data->SetColCount(omc + 1);
  // Every column without a formula first, so no stale formula reads a
  // column that has moved.
  for (int32_t c = 1; c <= omc; ++c)
    Data->SetFormula(c, "");
  // Going from 3 variables to 1, column 3 was named x3 and becomes the residual column; a name
  // left behind would let a formula refer to the wrong data.
  for (int32_t c = m_nDim + 2; c <= omc; ++c)
    Data->SetColumnVariableName(c, "");
  if (m_weighted) Data->SetTitle(WeightCol(), "Sigma");
  UpdateVariableNames();
  const std::string yTitle = m_nDim == 1 ? "y" : "f";
  Data->SetTitle(m_nDim + 1, yTitle);
  Data->SetColumnVariableName(m_nDim + 1, yTitle);
  // Keeps the y variable in step with the column name.
  if (TVariable* y = GetVariable(m_nDim)) y->Name = yTitle;
  // A transform whose formula does not compile is switched off; its text
  // stays as the title of its (then empty) column.
  const auto transform = [this](int32_t col, const std::string& text, bool& on) {
    on = !text.empty();
    if (!on) return;
    Data->SetFormula(col, text);
    Data->SetTitle(col, text);
    // Reading one cell forces the new formula to be parsed. The value is not used, and an
    // exception from evaluating row 1 is ignored because it may come from the data; only the parse
    // error decides whether the transform stays on.
    Data->Formulas().ReparseNeeded();
    double v;
    try {
      Data->Formulas().Read(1, col, v);
    } catch (const std::exception&) {
    }
    if (!Data->Formulas().ParseError(col).empty()) {
      on = false;
      Data->SetFormula(col, "");
    }
  };
  if (!m_xFunctionText.empty())
    transform(XTransCol(), m_xFunctionText, m_xTransformed);
  else
    m_xTransformed = false;
  // The y transform is the column just before the residual: with one variable, no sigma and only a
  // y text, column 3 of residual column 4.
  if (!m_yFunctionText.empty())
    transform(omc - 1, m_yFunctionText, m_yTransformed);
  else
    m_yTransformed = false;
  Data->SetTitle(omc, "Obs-Calc");
  if (resetWidths)
    for (int32_t c = 1; c < Data->ColCount(); ++c)
      Data->setColumnWidth(c - 1, Data->DefaultColWidth());
  // The value -1 stands for no particular cell, so the test for the residual column does not stop
  // the call.
  DataChanged(-1, -1);
  if (resetWidths) {
    Data->AutoDefaultRowHeight();
    // A window not yet shown takes the width of its columns; one the user
    // has seen keeps the size the user gave it.
    if (!isVisible()) FitWidthToColumns();
  }
}

// A text that is just the variable's own name means no transform. An unchanged text returns early,
// which keeps the shown fit; otherwise FinishGridChange has the last word on m_xTransformed, as
// the formula may not compile.
void TBaseDataChild::SetXFunctionText(const std::string& text) {
  std::string s = Trim(text);
  if (XVar() && s == XVar()->Name) s.clear();
  if (SameText(s, m_xFunctionText)) return;
  m_xFunctionText = s;
  m_xTransformed = !s.empty();
  FinishGridChange(false);
}

// Follows the same rules as the x text. Adding or removing a y text moves the residual column by
// one.
void TBaseDataChild::SetYFunctionText(const std::string& text) {
  std::string s = Trim(text);
  if (YVar() && s == YVar()->Name) s.clear();
  if (SameText(s, m_yFunctionText)) return;
  m_yFunctionText = s;
  m_yTransformed = !s.empty();
  FinishGridChange(false);
}

// ---------------------------------------------------------------------------
// Data access

bool TBaseDataChild::Cell(int32_t row, int32_t col, double& v) {
  // Editable columns hold plain numbers (no formula, no cell hook): read
  // from the grid's matrix, which matters when every row is plotted.
  const TMatrix& m = Data->Matrix();
  if (col >= 1 && col <= NEditableCols() && col <= m.ColCount() && row >= 1 &&
      row <= m.RowCount()) {
    // v is written even when the result is false, so callers must test the result before using it.
    v = m.GetValue(row, col);
    return std::isfinite(v);
  }
  return Data->GetCell(row, col, v);
}

// Gathers one row for fitting or plotting and returns false as soon as a needed cell is missing.
// The output arguments may be partly written by then, and so may the variables when setVariables
// is true.
bool TBaseDataChild::GetData(int32_t row, double& x, double& obs, double& w, bool setVariables,
                             int32_t index) {
  // Counts from 1, so it serves directly as the column number of the plotted variable.
  const int32_t against = PlotAgainst();
  if (m_nDim < against) return false;
  m_allSelected = true;
  if (!Cell(row, against, x)) return false;
  // The transformed value replaces the raw one, but the raw cell must still hold a number. The
  // same applies to the observed value below.
  if (m_xTransformed && !Data->GetCell(row, XTransCol(), x)) return false;
  if (!Cell(row, m_nDim + 1, obs)) return false;
  for (int32_t c = 1; c <= m_nDim; ++c) {
    // The plotted variable receives x after any transform, so an expression works on the scale
    // that is plotted; the other variables get their raw cells.
    if (c == against) {
      if (setVariables) GetVariable(c - 1)->SetValue(x);
      continue;
    }
    double v;
    if (!Cell(row, c, v)) return false;
    bool required = false;
    const bool selected = m_nDim > 1 ? IsSelected(c - 1, v, required) : false;
    m_allSelected = m_allSelected && selected;
    // A row is refused only when its value is required, is not selected and does not belong to
    // column index. Passing -1 for index exempts no column.
    if (!selected && required && c != index) return false;
    if (setVariables) GetVariable(c - 1)->SetValue(v);
  }
  if (m_weighted) {
    // w is a standard deviation and SetFitExpr divides by it, so zero and negative values are
    // refused; written this way the test also refuses NaN.
    if (!Cell(row, WeightCol(), w) || !(w > 0)) return false;
  } else {
    w = 1;
  }
  if (m_yTransformed && !Data->GetCell(row, GetOMCCol() - 1, obs)) return false;
  // The fitter's own variables, when there is a fitter: a row read for
  // painting makes none.
  if (m_dataSource) {
    // The global fitter, when set, takes precedence over the window's own.
    TDataSourceFitter* f =
        DataFitter::GlobalFitter ? DataFitter::GlobalFitter : m_dataSource->Fitter();
    if (f) {
      f->ObservedVariable()->SetValue(obs);
      f->WeightVariable()->SetValue(w);
    }
  }
  // Written for every accepted row, even when setVariables is false.
  IDVar()->SetValue(m_id);
  return true;
}

// Gives the raw independent values without transforms. When a cell fails, the entries after it
// remain NaN.
bool TBaseDataChild::GetDataRow(int32_t row, std::vector<double>& values) {
  values.assign(size_t(std::max(m_nDim, 0)), NaN);
  for (int32_t c = 1; c <= m_nDim; ++c)
    if (!Cell(row, c, values[size_t(c - 1)])) return false;
  return true;
}

// Without an expression the fit is a straight line: x 3, gradient 2 and intercept 1 give 7. With
// one, x is not used; the expression reads its variables, so GetData must have run for this row
// with setVariables true.
bool TBaseDataChild::GetCalc(double x, double& calc) {
  if (!m_fitExpr) {
    calc = x * Gradient + Intercept;
    return true;
  }
  try {
    calc = m_fitExpr->Value();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TBaseDataChild::GetOC(int32_t row, double& x, double& obs, double& w, double& oc,
                           int32_t index) {
  // The order matters: GetData loads the variables that GetCalc then evaluates. After this line oc
  // holds the calculated value, and the next step turns it into the residual.
  if (!m_fitShown || !GetData(row, x, obs, w, true, index) || !GetCalc(x, oc)) return false;
  oc = obs - oc;
  return true;
}

// Missing and non-positive sigmas are passed over, as GetData refuses those rows anyway. An
// unweighted table counts as all ones.
bool TBaseDataChild::AllWeightsOne() {
  if (!m_weighted) return true;
  for (int32_t r = 1; r < Data->RowCount(); ++r) {
    double s;
    if (Cell(r, WeightCol(), s) && s > 0 && s != 1) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Fit display

void TBaseDataChild::SetFitExpr(TExpr* expr, int32_t nVar) {
  if (m_destroying) return;
  LastnPar = nVar;
  if (!expr && !m_fitExpr) return;
  // Set first so that DataChanged takes its clearing branch, which empties the status fields and
  // forgets the old expression. That branch also resets this flag, so with a null expr no fit
  // remains, and with a new one the flag has to be set again.
  m_fitShown = true;
  DataChanged(-1, -1);
  if (!expr) return;
  m_fitShown = true;
  // Must follow DataChanged, which sets this pointer to null.
  m_fitExpr = expr;
  Extended sum = 0;
  m_observationCount = 0;
  const int32_t omc = GetOMCCol();
  // Residuals are computed rather than typed, so filling them in must not mark the table as
  // changed; the flag is put back after the loop.
  const bool modified = Data->Modified;
  Data->BeginUpdate();
  for (int32_t r = 1; r < Data->RowCount(); ++r) {
    double x, obs, w;
    // Rows that GetData refuses get no new residual and are not counted, and rows whose evaluation
    // throws are treated likewise.
    if (!GetData(r, x, obs, w, true, -1)) continue;
    double calc;
    try {
      calc = expr->Value();
    } catch (const std::exception&) {
      continue;
    }
    const double oc = obs - calc;
    Data->SetValue(r, omc, oc);
    // The cell shows the plain residual while the sum uses it divided by sigma: observed 5,
    // calculated 4 and sigma 0.5 store 1 in the grid and add 4 to the sum.
    const Extended term = m_weighted && w > 0 ? Extended(oc) / w : Extended(oc);
    sum += term * term;
    ++m_observationCount;
  }
  Data->EndUpdate();
  Data->Modified = modified;
  // Only more observations than parameters give an average error.
  if (m_observationCount > nVar && m_observationCount > 0) {
    // Divides by the degrees of freedom: a sum of 18 from 10 rows and 2 parameters gives the root
    // of 18/8, which is 1.5.
    Sigma = double(std::sqrt(sum / Extended(m_observationCount - nVar)));
    AverageErrorT->setText(QString::fromStdString(MathSup::DToSM(Sigma, 7, -1)));
    SetAverageError(true);
  } else {
    SetAverageError(false);
  }
  UpdateStatus(m_observationCount);
}

void TBaseDataChild::SetAverageError(bool shown) {
  AverageErrorT->setVisible(shown);
  // Follows m_fitShown rather than the argument, so a fit with too few rows for an average error
  // can still be cleared.
  CloseFitInfo->setVisible(m_fitShown);
}

void TBaseDataChild::DataChanged(int32_t col, int32_t row) {
  (void)row;
  // Changes in the residual column are results, not input. Reacting to them would remove the fit
  // while SetFitExpr is storing its residuals.
  if (m_destroying || (col >= 0 && col == GetOMCCol())) return;
  if (m_fitShown) {
    m_fitShown = false;
    Data->InvalidateCol(GetOMCCol());
    AverageErrorT->clear();
    nObsT->clear();
    m_fitExpr = nullptr;
    CloseFitInfo->hide();
  }
  // A negative count refreshes and replots without writing a number into the field.
  UpdateStatus(-1);
}

void TBaseDataChild::DataGetCell(int32_t col, int32_t row, double& v, bool& valid) {
  if (col != GetOMCCol() || row < 1) return;
  double x, obs, w;
  // Passes false for setVariables so that painting a cell leaves the independent variables alone.
  valid = m_fitShown && GetData(row, x, obs, w, false, -1);
  // Residuals of a straight line are worked out on demand. Those of an expression were stored by
  // SetFitExpr, so here v is only checked for being finite.
  if (valid && !m_fitExpr) v = obs - (x * Gradient + Intercept);
  if (valid && m_fitExpr) valid = std::isfinite(v);
}

void TBaseDataChild::NonLinearItemClick() {
  // Makes the data source if this is its first use.
  NLFitDlg::Show(*GetDataSource()->GetNLFitDlg());
}

// Repaints the residual column and the graphs in either case; only a count of zero or more also
// ends cell editing and is stored and shown.
void TBaseDataChild::UpdateStatus(int32_t n) {
  Data->InvalidateCol(GetOMCCol());
  if (n >= 0) {
    Data->EndEditing();
    m_observationCount = n;
    nObsT->setText(QString::number(n));
  }
  BaseGraphC::PlotChanged();
}

// ---------------------------------------------------------------------------
// Appearance

void TBaseDataChild::SetHideData(bool v) {
  if (v == m_hideData) return;
  m_hideData = v;
  // setChecked does not emit clicked, so this does not call back into the handler; it matters when
  // the change comes from a file or the style dialog.
  ShowDataPointsBtn->setChecked(!v);
  UpdateStatus(m_observationCount);
}

void TBaseDataChild::SetHideFitted(bool v) {
  if (v == m_hideFitted) return;
  m_hideFitted = v;
  ShowFittedButton->setChecked(!v);
  UpdateStatus(m_observationCount);
}

void TBaseDataChild::SetJoinStyle(TJoinStyle v) {
  // JoinCurrent cannot be had while its button is hidden. isHidden() is true only for a widget
  // hidden itself, so a window that has not been shown yet can still load this style.
  if (v == TJoinStyle::JoinCurrent && JoinCurrentBtn->isHidden()) v = TJoinStyle::JoinNone;
  if (v == m_joinStyle) return;
  m_joinStyle = v;
  JoinNoneBtn->setChecked(v == TJoinStyle::JoinNone);
  JoinCurrentBtn->setChecked(v == TJoinStyle::JoinCurrent);
  JoinAllBtn->setChecked(v == TJoinStyle::JoinAll);
  UpdateStatus(m_observationCount);
}

void TBaseDataChild::JoinNoneBtnClick(QToolButton* sender) {
  if (!JoinCurrentBtn->isHidden()) {
    SetJoinStyle(TJoinStyle(sender->property("Tag").toInt()));
  } else {
    // Without the middle button a click on either remaining one switches between joining all and
    // joining none.
    SetJoinStyle(m_joinStyle == TJoinStyle::JoinAll ? TJoinStyle::JoinNone : TJoinStyle::JoinAll);
  }
  // A click toggles the button itself: the style decides what is down.
  JoinNoneBtn->setChecked(m_joinStyle == TJoinStyle::JoinNone);
  JoinCurrentBtn->setChecked(m_joinStyle == TJoinStyle::JoinCurrent);
  JoinAllBtn->setChecked(m_joinStyle == TJoinStyle::JoinAll);
}

void TBaseDataChild::SetID(double v) {
  if (v != m_id) SetModified(true);
  m_id = v;
}

// Counts how often the other data windows use each pattern, mark and colour, and takes the least
// used of each.
void TBaseDataChild::EnsureDifferentStyle() {
  std::array<int, GStyles::NPatterns> patterns{};
  std::array<int, 16> marks{};
  std::array<int, 16> colours{};
  for (int32_t i = 0; i < MDIChildForm::GetMDIChildCount(); ++i) {
    auto* t = qobject_cast<TBaseDataChild*>(MDIChildForm::GetMDIChildren(i));
    // This window is left out, as its own present style would count against itself.
    if (!t || t == this) continue;
    const int p = t->LineStyle.Pattern();
    if (p >= 0 && p < GStyles::NPatterns) ++patterns[size_t(p)];
    const int m = int(t->MarkStyle.MarkType());
    if (m >= 0 && m < 16) ++marks[size_t(m)];
    // The colours array has 16 slots and shares its index with DefaultPenColour here and in the
    // choice below, so the palette has to hold exactly 16 entries.
    for (size_t k = 0; k < DefaultPenColour.size(); ++k)
      if (DefaultPenColour[k] == t->GetColour()) {
        ++colours[k];
        break;
      }
  }
  // best starts at counts.size(), meaning nothing chosen yet. The strict comparison lets the
  // lowest index win a tie: counts 2, 1, 1 give index 1.
  const auto least = [](const auto& counts, auto skip) {
    size_t best = counts.size();
    for (size_t k = 0; k < counts.size(); ++k)
      if (!skip(k) && (best == counts.size() || counts[k] < counts[best])) best = k;
    return best;
  };
  LineStyle.SetPattern(int(least(patterns, [](size_t) { return false; })));
  MarkStyle.SetMarkType(TMarkType(least(marks, [](size_t) { return false; })));
  // The palette entry 0xFFFFFF is passed over however rarely it is used.
  const size_t c = least(colours, [](size_t k) { return DefaultPenColour[k] == 0xFFFFFF; });
  SetColour(DefaultPenColour[c]);
}

void TBaseDataChild::StyleItemClick() {
  // Options are loaded only into a new dialog; one that already exists comes back with whatever it
  // holds.
  if (!StyleDialog) {
    StyleDialog = new TStyleDlg(this);
    LoadStyleOptions(*StyleDialog);
  }
  StyleDialog->show();
  StyleDialog->raise();
}

void TBaseDataChild::LoadStyleOptions(TStyleDlg& dlg) {
  dlg.FittedColourAsData->setChecked(FittedColourAsData);
  // setChecked emits no clicked signal, so the click handlers are called by hand to bring the
  // dialog into line with the boxes.
  dlg.FittedColourAsDataClick();
  dlg.DataAsLine->setChecked(DataAsLine);
  dlg.DataAsLineClick();
  dlg.FittedPen.Assign(LineStyle);
  dlg.FittedPenChoose->SetLineStyle(dlg.FittedPen);
  dlg.FittedMark.Assign(FittedMarkStyle);
  dlg.FittedMarkChoose->SetMarkStyle(dlg.FittedMark);
  dlg.DataMark.Assign(MarkStyle);
  dlg.DataMarkChoose->SetMarkStyle(dlg.DataMark);
  dlg.DataPen.Assign(DataLineStyle);
  dlg.DataPenChoose->SetLineStyle(dlg.DataPen);
  dlg.HideData->setChecked(m_hideData);
  dlg.HideFitted->setChecked(m_hideFitted);
  dlg.DataName->setText(windowTitle());
}

// Takes the dialog's choices into the window and marks it modified, whether or not anything
// differs.
void TBaseDataChild::UnloadStyleOptions(TStyleDlg& dlg) {
  LineStyle.Assign(dlg.FittedPen);
  MarkStyle.Assign(dlg.DataMark);
  DataLineStyle.Assign(dlg.DataPen);
  SetHideData(dlg.HideData->isChecked());
  SetHideFitted(dlg.HideFitted->isChecked());
  FittedColourAsData = dlg.FittedColourAsData->isChecked();
  DataAsLine = dlg.DataAsLine->isChecked();
  // Has to follow the assignments above: LineStyle.Assign would overwrite the colour, and
  // MarkStyle must already be the new one.
  if (FittedColourAsData) LineStyle.SetColour(MarkStyle.Colour());
  setWindowTitle(dlg.DataName->text());
  SetModified(true);
  // Needed even after the two hide setters, because they return without a replot when their flag
  // is unchanged.
  UpdateStatus(m_observationCount);
}

void TBaseDataChild::TransformItemClick() {
  TTransformationsDlg dlg(this);
  dlg.xFunction->setText(QString::fromStdString(m_xFunctionText));
  dlg.yFunction->setText(QString::fromStdString(m_yFunctionText));
  const std::string xName = XVar()->Name, yName = YVar()->Name;
  // An axis label follows the transform only if it still equals the present function text or
  // variable name; one written by hand, such as "Time (s)", is kept. This must be worked out
  // before SetXFunctionText replaces the text it is compared with.
  const bool xFollows = m_xFunctionText.empty() ? SameText(GetXLabel(), xName)
                                                : SameText(GetXLabel(), m_xFunctionText);
  const bool yFollows = m_yFunctionText.empty() ? SameText(GetYLabel(), yName)
                                                : SameText(GetYLabel(), m_yFunctionText);
  dlg.SetXVarName(xName);
  dlg.SetYVarName(yName);
  if (dlg.exec() != QDialog::Accepted) return;
  const std::string x = dlg.xFunction->text().toStdString();
  const std::string y = dlg.yFunction->text().toStdString();
  SetXFunctionText(x);
  if (xFollows) SetXLabel(Trim(x));
  SetYFunctionText(y);
  if (yFollows) SetYLabel(Trim(y));
}

// Labels live in the axes dialog, not in this window, so a label set by one table is what the
// others read as well.
std::string TBaseDataChild::GetXLabel() const {
  return Axes::AxesDlg()->GetString(101);
}

void TBaseDataChild::SetXLabel(const std::string& s) {
  Axes::AxesDlg()->SetString(101, s);
}

std::string TBaseDataChild::GetYLabel() const {
  return Axes::AxesDlg()->GetString(102);
}

void TBaseDataChild::SetYLabel(const std::string& s) {
  Axes::AxesDlg()->SetString(102, s);
}

// ---------------------------------------------------------------------------
// Editing

void TBaseDataChild::ShowPopup(const QPoint& at) {
  // Returns at once; the chosen action runs later through its own connection.
  DataPopupMenu->popup(at);
}

// ---------------------------------------------------------------------------
// Files

bool TBaseDataChild::GetModified() const {
  // Unsaved work may be in the grid or in the fit dialog, so both are asked. The dialog is
  // consulted only when a data source has been made.
  if (Data->Modified) return true;
  if (m_dataSource) {
    if (auto* f = dynamic_cast<TInteractiveDataSourceFitter*>(m_dataSource->Fitter()))
      if (f->Dialog() && f->Dialog()->GetModified()) return true;
  }
  return false;
}

void TBaseDataChild::SetModified(bool v) {
  Data->Modified = v;
  // Clearing the flag also clears it in the fit dialog, whereas setting it marks the grid alone.
  if (!v && m_dataSource) {
    if (auto* f = dynamic_cast<TInteractiveDataSourceFitter*>(m_dataSource->Fitter()))
      if (f->Dialog()) f->Dialog()->SetModified(false);
  }
}

void TBaseDataChild::SetDefaults() {
  SetNDim(1);
  SetWeighted(false);
  SetXFunctionText("");
  SetYFunctionText("");
  // The heading takes one of these rows, leaving 99 for data.
  Data->SetRowCount(100);
}

const char* TBaseDataChild::LocalWriteList() {
  return "Caption,Weighted,xFunctionText,yFunctionText,LineStyle,HideFitted,MarkStyle,HideData,"
         "nDim,Data.ColumnVariableNames,ID,JoinStyle,DataAsLine,FittedColourAsData,"
         "FittedMarkStyle,DataLineStyle";
}

// Leaves out the two function texts that LocalWriteList has, because ReadFromPropStream reads them
// separately once the variable names they refer to are in place.
const char* TBaseDataChild::LocalReadList() {
  return "Caption,Weighted,LineStyle,HideFitted,MarkStyle,HideData,nDim,Data.ColumnVariableNames,"
         "ID,JoinStyle,DataAsLine,FittedColourAsData,FittedMarkStyle,DataLineStyle";
}

// The Data heading comes last with nothing under it; the caller must append the grid's numbers
// straight after, as SaveToText does.
void TBaseDataChild::SaveOptionsToStream(std::string& stream) {
  PropStrm::SavePropertiesToStream(m_props.get(), stream, "Local", LocalWriteList());
  SaveFitDataToStream(stream);
  stream += "[Data]\n";
}

void TBaseDataChild::SaveFitDataToStream(std::string& stream) {
  // A window with neither a shown fit nor a data source writes no Fit section.
  if (!m_fitShown && !m_dataSource) return;
  stream += "[Fit]\n";
  if (m_fitShown) {
    stream += "FitOK=True\n";
    PropStrm::SavePropertiesToStream(m_props.get(), stream, "", "Sigma,NPoints");
    // An expression fit stores its parameter count, from which loading recomputes the residuals; a
    // straight line stores its coefficients and their errors instead.
    PropStrm::SavePropertiesToStream(m_props.get(), stream, "",
                                     m_fitExpr ? "LastnPar"
                                               : "Gradient,Intercept,GradientSigma,InterceptSigma");
  }
  if (m_dataSource) m_dataSource->GetNLFitDlg()->SaveOptionsToStream(stream);
}

std::string TBaseDataChild::SaveToText() {
  std::string text;
  SaveOptionsToStream(text);
  TMemoryStream numbers;
  Data->SaveToStream(numbers);
  text += numbers.DataString();
  return text;
}

// The order is essential. Dimension and weighting fix the columns, names must exist before the
// formulas that use them, and the fit comes last because changes to layout or cells drop a shown
// fit and SetFitExpr needs the rows loaded.
void TBaseDataChild::ReadFromPropStream(TPropReader& reader) {
  reader.ReadProperties(m_props.get(), "Local", LocalReadList());
  int32_t count = 0;
  // The count only shows that the file has names; the names themselves were put into m_props by
  // the read above. Surplus names are ignored and empty ones leave the variable as it was.
  if (reader.ReadInteger("Local", "Data.ColumnVariableNames.Count", count)) {
    const std::vector<std::string>& names = m_props->Grid.Read();
    for (int32_t i = 0; i < m_nDim && size_t(i) < names.size(); ++i)
      if (!names[size_t(i)].empty()) GetVariable(i)->Name = names[size_t(i)];
    FinishGridChange(false);
  }
  reader.ReadProperties(m_props.get(), "Local", "xFunctionText,yFunctionText");
  if (const std::vector<std::string>* lines = reader.GetSection("Data")) {
    std::string text;
    // The reader hands over separate lines, while the grid loads one text stream.
    for (const std::string& l : *lines)
      text += l + "\n";
    TMemoryStream s(text);
    Data->LoadFromStream(s);
  }
  ReadFitDataFromPropStream(reader);
}

void TBaseDataChild::ReadFitDataFromPropStream(TPropReader& reader) {
  // Made before the section is looked for, so a loaded window has a data source even when its file
  // holds no fit, and saving it again writes a Fit section.
  TInteractiveDataSource* source = GetDataSource();
  if (!reader.GetSection("Fit")) return;
  m_fitShown = false;
  std::string s;
  int32_t n;
  // The values read here are only probes: any one of the three keys means that the fit dialog has
  // settings to load.
  if (reader.ReadString("Fit", "FunctionText", s) || reader.ReadString("Fit", "Function", s) ||
      reader.ReadInteger("Fit", "FunctionTextMemo.Lines.count", n))
    source->GetNLFitDlg()->ReadFromPropStream(reader);
  bool ok = false;
  if (reader.ReadBool("Fit", "FitOK", ok)) {
    m_fitShown = ok;
    // Goes through m_props into the window's own fields, which is how LastnPar is ready for
    // SetFitExpr below.
    reader.ReadProperties(m_props.get(), "Fit",
                          "Sigma,NPoints,LastnPar,Gradient,Intercept,GradientSigma,InterceptSigma");
  }
  if (reader.ReadInteger("Fit", "LastnPar", n)) {
    TDataSourceFitter* f = source->GetDataSourceFitter();
    // Residuals are recalculated from the restored function rather than read from the file. A
    // straight line needs no such step, as DataGetCell works from the coefficients.
    if (f && f->HasFunction()) SetFitExpr(f->Expr(), LastnPar);
  }
  SetAverageError(m_fitShown && AverageErrorT->isVisible());
}

// Returns true when closing may go ahead; the question appears only if the grid or the fit dialog
// has unsaved changes.
bool TBaseDataChild::CloseQuery() {
  if (!GetModified()) return true;
  return Prompts::Current().ConfirmOKCancel(windowTitle().toStdString() + " has changed: discard?",
                                            false);
}
