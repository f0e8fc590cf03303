/*
 * Shows and edits a matrix of doubles in a Qt table view, with a NaN standing for an empty cell.
 * The grid's own column and row numbers include the fixed title row and label column, while the
 * model, the headers and the matrix count data cells, so m_fixedCols and m_fixedRows are
 * subtracted or added wherever the two meet. The model holds no values: the delegate has the grid
 * paint each cell and passes typed text back to it at every change. SetCell stores a value and
 * calls Changed, which repaints, refreshes the status and notifies. Changes of the data row or
 * column count must run between the model's Begin and End calls.
 */
#include "wutils/gui/NGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionHeader>

#include "utils/Huge.h"
#include "utils/PropHelp.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "wutils/Clipboard.h"
#include "wutils/gui/GridClipboard.h"
#include "wutils/gui/WCompat.h"

namespace {
// Written to the matrix for an empty cell. GetCell and SetCell test with isfinite, so a stored
// infinity counts as empty too.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Narrows a half-open range from both ends: " 12 " ends with b = 1 and e = 3 and gives "12". Text
// of spaces alone ends with b equal to e and gives an empty string.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  // The cast is needed because isspace is undefined for a negative char, which bytes above 127 can
  // be.
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return s.substr(b, e - b);
}

// The edit text and the status of a number: 15 significant digits.
std::string GeneralText(double v) {
  return FloatToStr(v);
}
} // namespace

// ---------------------------------------------------------------------------
// Drawing helpers

namespace NGrid {

// The painter's brush is the cell's background and its pen the text colour, so both must be set
// before the call. With NoBrush what lies below stays visible.
void TextInGrid(QPainter& p, const QRect& rect, const QString& s, Qt::Alignment alignment) {
  // Two pixels at the right and bottom stay unpainted. The lower bound of 0 covers cells narrower
  // or flatter than that.
  const QRect r(rect.left(), rect.top(), std::max(rect.width() - 2, 0),
                std::max(rect.height() - 2, 0));
  if (p.brush().style() != Qt::NoBrush) p.fillRect(r, p.brush());
  // The background is filled before this test, so an empty text still wipes what the cell showed
  // before.
  if (s.isEmpty() || r.isEmpty()) return;
  // The clip is narrowed for this text alone; restore gives the caller its former clip back.
  p.save();
  p.setClipRect(r, Qt::IntersectClip);
  // Text starts 2 pixels in from the left and top. The horizontal part of the alignment is
  // honoured; vertically the text is put at the top.
  p.drawText(
      r.adjusted(2, 2, 0, 0),
      int((alignment & Qt::AlignHorizontal_Mask).toInt()) | Qt::AlignTop | Qt::TextSingleLine, s);
  p.restore();
}

// Lends TextInGrid another background and puts the caller's brush back. The pen is left alone, so
// the text keeps the colour set before.
void ColouredTextInGrid(QPainter& p, const QRect& rect, const QString& s, const QColor& colour,
                        Qt::Alignment alignment) {
  const QBrush kept = p.brush();
  p.setBrush(QBrush(colour, Qt::SolidPattern));
  TextInGrid(p, rect, s, alignment);
  p.setBrush(kept);
}

// digitWidth is the caller's cache for the width of ten digits: 0 or less makes this call measure
// it with the painter's font. After a change of font the caller must zero it, or numbers are
// fitted to the old font.
std::string NumberInGrid(QPainter& p, const QRect& rect, double v, int& digitWidth, bool fixedSize,
                         Qt::Alignment alignment) {
  if (digitWidth <= 0) digitWidth = p.fontMetrics().horizontalAdvance(QStringLiteral("0123456789"));
  // A cell too narrow for one digit formats for the default width; the text
  // is clipped to the cell.
  const int n = digitWidth > 0 ? ((rect.width() - 4) * 10) / digitWidth : -1;
  std::string s = MathSup::DToSM(v, n, -1, fixedSize);
  TextInGrid(p, rect, QString::fromStdString(s), alignment);
  return s;
}

// The width at which all columns show without sideways scrolling: row header, columns, an
// allowance when grid lines are drawn, and perhaps a scroll bar.
int NaturalWidth(const QTableView& grid) {
  const int line = grid.showGrid() ? 1 : 0;
  int w = grid.verticalHeader()->isVisible() ? grid.verticalHeader()->width() : 0;
  const QAbstractItemModel* m = grid.model();
  const int cols = m ? m->columnCount() : 0;
  for (int c = 0; c < cols; ++c)
    w += grid.columnWidth(c);
  w += 5 * line;
  // If the rows need more height than the view has now, a vertical scroll bar will take room as
  // well. The result therefore depends on the grid's present height.
  if (NaturalHeight(grid) > grid.viewport()->height() + grid.horizontalHeader()->height())
    w += grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return w;
}

// The height at which all rows show, cut off at the largest int.
int NaturalHeight(const QTableView& grid) {
  const int line = grid.showGrid() ? 1 : 0;
  int h = grid.horizontalHeader()->isVisible() ? grid.horizontalHeader()->height() + line : 0;
  const QAbstractItemModel* m = grid.model();
  const int rows = m ? m->rowCount() : 0;
  const QHeaderView* v = grid.verticalHeader();
  // Rows of the default height are counted at once: a grid may have
  // millions of them.
  const int defaultHeight = v->defaultSectionSize();
  // The product is 64 bits wide because 100 million rows of 31 pixels already exceed an int.
  int64_t sum = int64_t(rows) * (defaultHeight + line);
  // Adds the difference for rows of another height: with a default of 30, a row of 45 adds 15.
  // Rows past the first 100000 are taken to have the default height, which bounds the time spent
  // here.
  for (int r = 0; r < rows && v->sectionsHidden() == false && r < 100000; ++r)
    if (const int s = grid.rowHeight(r); s != defaultHeight) sum += s - defaultHeight;
  sum += h;
  return int(std::min<int64_t>(sum, std::numeric_limits<int>::max()));
}

} // namespace NGrid

// ---------------------------------------------------------------------------
// Model and delegate

class TNumberGridModel : public QAbstractTableModel {
public:
  // The grid is the QObject parent and so deletes the model; m_g is a plain back pointer.
  explicit TNumberGridModel(TNumberGrid* g) : QAbstractTableModel(g), m_g(g) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    // A table's cells have no children, so a valid parent gives 0. The lower bound covers a grid
    // with fewer rows than fixed rows.
    return parent.isValid() ? 0 : std::max(m_g->m_rowCount - m_g->m_fixedRows, 0);
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : std::max(m_g->m_colCount - m_g->m_fixedCols, 0);
  }
  // The cells are drawn by the delegate from the grid itself; formatting
  // happens only for the cells painted.
  QVariant data(const QModelIndex&, int) const override { return {}; }
  // Sections count data columns or rows from 0, so with one fixed column section 0 is grid column
  // 1. The text comes from GetCellLabel and thus passes through OnGetCellLabel like the cells' own
  // labels.
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    std::string s;
    if (o == Qt::Horizontal)
      m_g->GetCellLabel(std::max(m_g->m_fixedRows - 1, 0), section + m_g->m_fixedCols, s);
    else
      m_g->GetCellLabel(section + m_g->m_fixedRows, std::max(m_g->m_fixedCols - 1, 0), s);
    return QString::fromStdString(s);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // This admits editing for the grid as a whole; createEditor decides for the single cell.
    if (m_g->HasOption(goEditing)) f |= Qt::ItemIsEditable;
    return f;
  }

  // Qt wants the first and last index inclusive: growing from 3 to 5 rows announces 3 to 4. Equal
  // counts would announce an impossible range, so callers must sort that case out first.
  void BeginRows(int oldN, int newN) {
    if (newN > oldN)
      beginInsertRows({}, oldN, newN - 1);
    else
      beginRemoveRows({}, newN, oldN - 1);
  }
  // Must get the same pair as BeginRows, since the pair decides whether an insertion or a removal
  // is closed.
  void EndRows(int oldN, int newN) {
    if (newN > oldN)
      endInsertRows();
    else
      endRemoveRows();
  }
  void BeginCols(int oldN, int newN) {
    if (newN > oldN)
      beginInsertColumns({}, oldN, newN - 1);
    else
      beginRemoveColumns({}, newN, oldN - 1);
  }
  void EndCols(int oldN, int newN) {
    if (newN > oldN)
      endInsertColumns();
    else
      endRemoveColumns();
  }
  // Opens the protected reset calls to the grid. They serve changes of the fixed row or column,
  // which shift the meaning of every index at once.
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  // The header texts are read from the model, so this signal is what makes a header fetch them
  // again. An empty model gives last = -1 and no signal.
  void Headers(Qt::Orientation o, int first, int last) {
    if (first <= last) emit headerDataChanged(o, first, last);
  }

private:
  TNumberGrid* m_g;
};

// Translates between the view's indexes and the grid's cell numbers by adding the fixed counts.
// The editor it creates is left in m_editor, through which the grid later finds, reads and closes
// it.
class TNumberGridDelegate : public QStyledItemDelegate {
public:
  explicit TNumberGridDelegate(TNumberGrid* g) : QStyledItemDelegate(g), m_g(g) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Drawing a cell changes pen and brush, and a handler may change more; nothing of it must
    // reach the next cell or the dotted frame.
    p->save();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    m_g->DefaultDrawCell(*p, option.rect, index.column() + m_g->m_fixedCols,
                         index.row() + m_g->m_fixedRows, selected);
    p->restore();
    // The current cell of a focused grid gets a dotted frame, so it shows
    // inside a selected range too.
    if (option.state & QStyle::State_HasFocus) {
      p->save();
      QPen pen(m_g->palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
      pen.setStyle(Qt::DotLine);
      p->setPen(pen);
      p->setBrush(Qt::NoBrush);
      const QRect& r = option.rect;
      // A one-pixel outline reaches one pixel beyond its rectangle at the right and bottom, so the
      // size less 2 keeps the frame inside the cell.
      p->drawRect(QRect(r.left(), r.top(), r.width() - 2, r.height() - 2));
      p->restore();
    }
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    const int32_t col = index.column() + m_g->m_fixedCols;
    const int32_t row = index.row() + m_g->m_fixedRows;
    // A null result makes the view open no editor, as for flag cells or when OnChangeCellQuery
    // refuses.
    if (!m_g->CanEditShow(col, row)) return nullptr;
    TEditStyle style = TEditStyle::esSimple;
    if (m_g->OnGetEditStyle) m_g->OnGetEditStyle(col, row, style);
    QLineEdit* edit = nullptr;
    QWidget* editor = nullptr;
    if (style == TEditStyle::esSimple) {
      // m_inplace keeps its value when a combo box is opened later, so code using it first
      // compares it with m_editor.
      auto* e = new TNGInplaceEdit(m_g, parent);
      m_g->m_inplace = e;
      edit = e;
      editor = e;
    } else {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      std::vector<std::string> items;
      if (m_g->OnGetPickListItems) m_g->OnGetPickListItems(m_g->Col(), m_g->Row(), items);
      for (const auto& s : items)
        combo->addItem(QString::fromStdString(s));
      combo->setMaxVisibleItems(std::max<int>(int(items.size()), 1));
      // Widens the list to its longest item, as the column and with it the combo box may be much
      // narrower.
      combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 8);
      // Picking an item is not typing and sends no textEdited, so it needs a connection of its
      // own. The cell's numbers are captured by value, which ties the editor to the cell it was
      // opened for.
      QObject::connect(combo, &QComboBox::activated, m_g, [g = m_g, combo, col, row](int i) {
        g->SetEditText(col, row, combo->itemText(i).toStdString());
      });
      edit = combo->lineEdit();
      editor = combo;
    }
    // Every change of the text is applied to the cell at once.
    QObject::connect(edit, &QLineEdit::textEdited, m_g, [g = m_g, col, row](const QString& t) {
      g->SetEditText(col, row, t.toStdString());
    });
    // Must be set before the view calls setEditorData, because GetEditText compares m_editor with
    // m_inplace to set the read-only state.
    m_g->m_editor = editor;
    return editor;
  }

  // Fetching the text also records it, with the Modified flag, as the state that EscapeEdit
  // returns to.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = QString::fromStdString(
        m_g->GetEditText(index.column() + m_g->m_fixedCols, index.row() + m_g->m_fixedRows));
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      combo->setCurrentText(text);
    else if (auto* le = qobject_cast<QLineEdit*>(editor))
      le->setText(text);
  }

  // The text was applied while it was typed.
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

  bool eventFilter(QObject* o, QEvent* e) override {
    // The base class would just close the editor, but the typed text is already in the matrix.
    // EscapeEdit puts the old value back first.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape &&
        o == m_g->m_editor) {
      m_g->EscapeEdit();
      return true;
    }
    return QStyledItemDelegate::eventFilter(o, e);
  }

private:
  TNumberGrid* m_g;
};

// ---------------------------------------------------------------------------
// TNGInplaceEdit

TNGInplaceEdit::TNGInplaceEdit(TNumberGrid* grid, QWidget* parent)
    : QLineEdit(parent), m_grid(grid) {
  setFrame(false);
}

void TNGInplaceEdit::PasteFromClipboard() {
  m_grid->PasteFromClipboard();
}

// Takes the keys that concern the grid and leaves the rest to QLineEdit.
void TNGInplaceEdit::keyPressEvent(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods =
      e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (e->key() == Qt::Key_Escape) {
    m_grid->EscapeEdit();
    return;
  }
  // Left leaves the cell when the cursor stands before the first character and nothing is
  // selected. Elsewhere it moves within the text.
  if (mods == Qt::NoModifier && e->key() == Qt::Key_Left && !hasSelectedText() &&
      cursorPosition() == 0) {
    // The call closes this editor, so the method returns without using it again.
    m_grid->EditorArrow(Qt::Key_Left);
    return;
  }
  // The counterpart at the end of the text: in "12" the cursor must stand at position 2.
  if (mods == Qt::NoModifier && e->key() == Qt::Key_Right && !hasSelectedText() &&
      cursorPosition() == text().size()) {
    m_grid->EditorArrow(Qt::Key_Right);
    return;
  }
  // Paste goes through the grid: a block of cells fills the cells, a single
  // item the editor.
  if (mods == Qt::ControlModifier && e->key() == Qt::Key_V) {
    m_grid->PasteFromClipboard();
    return;
  }
  if (mods == Qt::ShiftModifier && e->key() == Qt::Key_Insert) {
    m_grid->PasteFromClipboard();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------
// TNumberGrid: sizes

TNumberGrid::TNumberGrid(QWidget* parent) : QTableView(parent) {
  // The model must exist before CheckSizes, which may reach it through Invalidate.
  m_model = new TNumberGridModel(this);
  CheckSizes();
  setModel(m_model);
  setItemDelegate(new TNumberGridDelegate(this));
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  horizontalHeader()->setDefaultSectionSize(64);
  // Lets columns and rows shrink to 4 pixels, whatever minimum the style would set.
  horizontalHeader()->setMinimumSectionSize(4);
  verticalHeader()->setMinimumSectionSize(4);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setHighlightSections(false);
  // Mouse events of a header arrive at its viewport, so the filter is set there and not on the
  // header itself.
  horizontalHeader()->viewport()->installEventFilter(this);
  verticalHeader()->viewport()->installEventFilter(this);
  // The view's own corner button is found as its child button. Filtering it lets the grid draw the
  // caption there and handle its clicks.
  if (auto* corner = findChild<QAbstractButton*>()) corner->installEventFilter(this);
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this,
          [this](int, int from, int to) { SectionMoved(true, from, to); });
  connect(verticalHeader(), &QHeaderView::sectionMoved, this,
          [this](int, int from, int to) { SectionMoved(false, from, to); });
  // Index takes off the fixed counts again, so this is the first data cell, model index (0, 0).
  setCurrentIndex(Index(m_fixedCols, m_fixedRows));
}

TNumberGrid::~TNumberGrid() = default;

// Fits the matrix, titles and labels to the current counts and must follow every change of them.
void TNumberGrid::CheckSizes() {
  const int32_t rows = std::max(m_rowCount - m_fixedRows, 0);
  const int32_t cols = std::max(m_colCount - m_fixedCols, 0);
  bool changed = m_matrix.RowCount() != rows || m_matrix.ColCount() != cols;
  if (changed) m_matrix.Resize(rows, cols, true);
  // Titles start at column 1, since column 0 shows the caption: 5 columns leave room for 4 titles
  // and a list of 5 is cut to 4. A shorter list is left as it is and grows in SetTitle.
  if (int32_t(m_titles.size()) >= m_colCount) {
    m_titles.resize(size_t(std::max(m_colCount - 1, 0)));
    changed = true;
  }
  if (int32_t(m_lbls.size()) >= m_rowCount) {
    m_lbls.resize(size_t(std::max(m_rowCount - 1, 0)));
    changed = true;
  }
  if (changed) Invalidate();
}

// A negative count is taken as 0. Rows beyond the new count lose their labels in CheckSizes.
void TNumberGrid::SetRowCount(int32_t n) {
  n = std::max(n, 0);
  if (n == m_rowCount) return;
  const int oldN = m_model->rowCount(), newN = std::max(n - m_fixedRows, 0);
  // The data rows may stay the same, as when the count goes from 0 to 1 with one fixed row. The
  // model must then not announce an insertion of nothing.
  if (oldN == newN) {
    m_rowCount = n;
    CheckSizes();
    return;
  }
  // The model's rowCount reads m_rowCount, so the count has to change after Begin and before End.
  // The matrix is resized in between too, as the view may ask for the new cells once End is
  // called.
  m_model->BeginRows(oldN, newN);
  m_rowCount = n;
  CheckSizes();
  m_model->EndRows(oldN, newN);
  // A grid that had no data cells had no current cell; the first one takes that part now.
  if (!currentIndex().isValid() && newN > 0 && m_model->columnCount() > 0)
    setCurrentIndex(Index(m_fixedCols, m_fixedRows));
}

// The same steps as SetRowCount, in the same order, for columns and titles.
void TNumberGrid::SetColCount(int32_t n) {
  n = std::max(n, 0);
  if (n == m_colCount) return;
  const int oldN = m_model->columnCount(), newN = std::max(n - m_fixedCols, 0);
  if (oldN == newN) {
    m_colCount = n;
    CheckSizes();
    return;
  }
  m_model->BeginCols(oldN, newN);
  m_colCount = n;
  CheckSizes();
  m_model->EndCols(oldN, newN);
  if (!currentIndex().isValid() && newN > 0 && m_model->rowCount() > 0)
    setCurrentIndex(Index(m_fixedCols, m_fixedRows));
}

// Any positive number means one title row; more are not supported.
void TNumberGrid::SetFixedRows(int32_t n) {
  n = n > 0 ? 1 : 0;
  if (n == m_fixedRows) return;
  // With another fixed count the same model index means another grid row, so the view has to
  // forget all its indexes.
  m_model->BeginReset();
  m_fixedRows = n;
  CheckSizes();
  m_model->EndReset();
  // The title row is the horizontal header, so it is shown or hidden with the fixed row.
  horizontalHeader()->setVisible(n == 1);
}

void TNumberGrid::SetFixedCols(int32_t n) {
  n = n > 0 ? 1 : 0;
  if (n == m_fixedCols) return;
  m_model->BeginReset();
  m_fixedCols = n;
  CheckSizes();
  m_model->EndReset();
  verticalHeader()->setVisible(n == 1);
}

int TNumberGrid::DefaultColWidth() const {
  return horizontalHeader()->defaultSectionSize();
}

void TNumberGrid::SetDefaultColWidth(int w) {
  horizontalHeader()->setDefaultSectionSize(w);
}

int TNumberGrid::DefaultRowHeight() const {
  return verticalHeader()->defaultSectionSize();
}

void TNumberGrid::SetDefaultRowHeight(int h) {
  verticalHeader()->setDefaultSectionSize(h);
}

// Replaces the whole option set and derives the view's settings anew, so options to be kept must
// be passed again.
void TNumberGrid::SetOptions(uint32_t o) {
  m_options = o;
  setEditTriggers(HasOption(goEditing)
                      ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed
                      : QAbstractItemView::NoEditTriggers);
  horizontalHeader()->setSectionsMovable(HasOption(goColMoving));
  verticalHeader()->setSectionsMovable(HasOption(goRowMoving));
  setSelectionBehavior(HasOption(goRowSelect) ? SelectRows : SelectItems);
  setSelectionMode(HasOption(goRangeSelect) ? ContiguousSelection : SingleSelection);
}

// Without a current cell the first data column is reported, so callers need no special case but
// cannot tell the difference.
int32_t TNumberGrid::Col() const {
  const QModelIndex i = currentIndex();
  return (i.isValid() ? i.column() : 0) + m_fixedCols;
}

int32_t TNumberGrid::Row() const {
  const QModelIndex i = currentIndex();
  return (i.isValid() ? i.row() : 0) + m_fixedRows;
}

// Fixed cells and cells outside the grid give an invalid index. Mind the order of arguments:
// Index, Changed, RepaintCell and the handlers take the column first, GetCell, SetCell and
// GetValue the row first.
QModelIndex TNumberGrid::Index(int32_t col, int32_t row) const {
  return m_model->index(row - m_fixedRows, col - m_fixedCols);
}

// Brackets may be nested; the outermost end repaints once. A surplus call sets the counter back to
// 0, so it cannot spoil the next bracket.
void TNumberGrid::EndUpdate() {
  --m_updateCount;
  if (m_updateCount <= 0) {
    m_updateCount = 0;
    Invalidate();
  }
}

// Calls during an update are dropped, not stored, which is why EndUpdate repaints everything.
void TNumberGrid::Invalidate() {
  if (m_updateCount > 0) return;
  viewport()->update();
  m_model->Headers(Qt::Horizontal, 0, m_model->columnCount() - 1);
  m_model->Headers(Qt::Vertical, 0, m_model->rowCount() - 1);
  // The corner belongs neither to the viewport nor to a header and needs its own update.
  if (auto* corner = findChild<QAbstractButton*>()) corner->update();
}

void TNumberGrid::InvalidateCol(int32_t) {
  Invalidate();
}

// A grid cell can lie in one of four widgets: the corner, the title header, the label header or
// the viewport. Each has its own way to be redrawn.
void TNumberGrid::RepaintCell(int32_t col, int32_t row) {
  if (m_updateCount > 0) return;
  if (row < m_fixedRows && col < m_fixedCols) {
    if (auto* corner = findChild<QAbstractButton*>()) corner->update();
  } else if (row < m_fixedRows) {
    m_model->Headers(Qt::Horizontal, col - m_fixedCols, col - m_fixedCols);
  } else if (col < m_fixedCols) {
    m_model->Headers(Qt::Vertical, row - m_fixedRows, row - m_fixedRows);
  } else {
    viewport()->update(visualRect(Index(col, row)));
  }
}

// ---------------------------------------------------------------------------
// Cells

bool TNumberGrid::GetCell(int32_t row, int32_t col, double& v) {
  // The matrix counts from 1, hence the + 1: with one fixed row and column, grid cell (1, 1) is
  // matrix element (1, 1).
  v = m_matrix.GetValue(row - m_fixedRows + 1, col - m_fixedCols + 1);
  bool valid = std::isfinite(v);
  // The handler sees the stored value and may replace it and its validity, so a cell can show a
  // computed value that is not in the matrix.
  if (OnGetCell) OnGetCell(col, row, v, valid);
  return valid;
}

// Tests the position alone: fixed cells and cells outside the grid are refused. Whether the user
// may change the cell is asked by AskChange.
bool TNumberGrid::CanChange(int32_t row, int32_t col) {
  return row >= m_fixedRows && col >= m_fixedCols && row < m_rowCount && col < m_colCount;
}

// A cell that CanChange refuses is skipped silently. Modified is set and Changed called when the
// stored state really differs.
void TNumberGrid::SetCell(int32_t row, int32_t col, double v, bool valid) {
  if (!CanChange(row, col)) return;
  double* p = m_matrix.GetPointer(row - m_fixedRows + 1, col - m_fixedCols + 1);
  const double old = *p;
  const bool oldValid = std::isfinite(old);
  // The handler runs before the store and may alter both the value and its validity.
  if (OnSetCell) OnSetCell(col, row, v, valid);
  *p = valid ? v : kNaN;
  const bool newValid = std::isfinite(*p);
  // A NaN is unequal to itself, so validity is compared first and the values when both are valid.
  // Without this, emptying an empty cell would count as a change.
  bool changed = newValid != oldValid;
  // The cell shows rejected text, so it has to be redrawn even if its value stays the same. The
  // error mark ends here.
  if (col == m_errorCol && row == m_errorRow) {
    changed = true;
    m_errorCol = -1;
  } else if (newValid && oldValid) {
    changed = !(*p == old);
  }
  if (changed) {
    Modified = true;
    Changed(col, row);
  }
}

// A negative number stands for all: (-1, -1) is the whole grid, (-1, 3) row 3 and (2, -1) column
// 2. An open update bracket holds back the repainting, but the status and OnChanged still follow
// at once.
void TNumberGrid::Changed(int32_t col, int32_t row) {
  if (m_updateCount <= 0) {
    if (col < 0 && row < 0) {
      Invalidate();
    } else if (col < 0) {
      if (row < m_fixedRows) {
        m_model->Headers(Qt::Horizontal, 0, m_model->columnCount() - 1);
      } else {
        const QRect r = visualRect(Index(m_fixedCols, row));
        // The strip runs across the whole viewport, so all visible cells of the row are covered by
        // one update.
        viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
      }
      if (m_fixedCols > 0 && row >= m_fixedRows) RepaintCell(0, row);
    } else if (row < 0) {
      InvalidateCol(col);
    } else {
      RepaintCell(col, row);
    }
  }
  if (col == Col() && row == Row()) ShowStatus(col, row);
  if (OnChanged) OnChanged(col, row);
}

// An empty cell gives a NaN unless OnGetCell supplies something else; GetValid tells whether the
// number counts.
double TNumberGrid::GetValue(int32_t row, int32_t col) {
  double v;
  GetCell(row, col, v);
  return v;
}

bool TNumberGrid::GetValid(int32_t row, int32_t col) {
  double v;
  return GetCell(row, col, v);
}

// Writing through the pointer bypasses SetCell: no handler runs, Modified stays and nothing is
// repainted. The caller has to call Changed.
double* TNumberGrid::GetPointer(int32_t row, int32_t col) {
  return m_matrix.GetPointer(row - m_fixedRows + 1, col - m_fixedCols + 1);
}

std::string TNumberGrid::GetTitle(int32_t col) const {
  if (col == 0) return m_caption;
  // The list may be shorter than the number of columns; the empty result then lets GetCellLabel
  // show the column's letters.
  if (col > 0 && int32_t(m_titles.size()) >= col) return m_titles[size_t(col - 1)];
  return {};
}

void TNumberGrid::SetTitle(int32_t col, const std::string& s) {
  // The list grows as far as needed for existing columns: title 3 in an empty list makes three
  // entries, the first two empty.
  if (int32_t(m_titles.size()) < col && col <= m_colCount - 1) m_titles.resize(size_t(col));
  if (col > 0 && int32_t(m_titles.size()) >= col)
    m_titles[size_t(col - 1)] = s;
  else if (col == 0)
    m_caption = s;
  Changed(col, 0);
}

std::string TNumberGrid::GetLbl(int32_t row) const {
  if (row == 0) return m_caption;
  if (row > 0 && int32_t(m_lbls.size()) >= row) return m_lbls[size_t(row - 1)];
  return {};
}

// Row 0 is the corner and sets the caption, just as column 0 does in SetTitle.
void TNumberGrid::SetLbl(int32_t row, const std::string& s) {
  if (int32_t(m_lbls.size()) < row && row <= m_rowCount - 1) m_lbls.resize(size_t(row));
  if (row > 0 && int32_t(m_lbls.size()) >= row)
    m_lbls[size_t(row - 1)] = s;
  else if (row == 0)
    m_caption = s;
  Changed(0, row);
}

// The first entry belongs to column 1. A list longer than the grid is kept until CheckSizes next
// cuts it.
void TNumberGrid::SetTitles(const std::vector<std::string>& list) {
  m_titles = list;
  Changed(-1, 0);
}

void TNumberGrid::SetLbls(const std::vector<std::string>& list) {
  m_lbls = list;
  Changed(0, -1);
}

void TNumberGrid::SetCaption(const std::string& s) {
  m_caption = s;
  Changed(0, 0);
}

bool TNumberGrid::GetCellLabel(int32_t row, int32_t col, std::string& s) {
  // The result tells whether the cell shows text. On false s is empty, unless the handler filled
  // it, and the caller goes on to GetCell for the number.
  bool isText = true;
  // The error comes first, because its cell would otherwise look merely empty.
  if (col == m_errorCol && row == m_errorRow) {
    s = "Bad Value";
  } else if (row < m_fixedRows) {
    s = row == m_fixedRows - 1 ? GetTitle(col) : std::string();
    if (s.empty() && col != 0) s = GridText::ColumnLetters(col);
  } else if (col < m_fixedCols || (col == 0 && m_fixedCols == 0 && !m_lbls.empty())) {
    const int32_t k = std::max(m_fixedCols - 1, 0);
    // An entry of the list is shown even when it is empty. A row beyond the list's end shows its
    // number, so row 3 reads "3".
    if (col == k && row > 0 && int32_t(m_lbls.size()) >= row)
      s = m_lbls[size_t(row - 1)];
    else if (row == 0)
      s = m_caption;
    else
      s = std::to_string(row);
  } else if (GetCellIsFlag(row, col)) {
    s = GetValid(row, col) ? "yes" : "no";
  } else {
    isText = false;
    s.clear();
  }
  // The handler has the last word on the text and on whether the cell counts as text at all.
  if (OnGetCellLabel) OnGetCellLabel(col, row, s, isText);
  return isText;
}

// A flag cell keeps its state as validity: a valid cell means yes, an empty one no. The number
// stored in it does not matter.
bool TNumberGrid::GetCellIsFlag(int32_t row, int32_t col) {
  bool isFlag = false;
  if (OnGetCellIsFlag) OnGetCellIsFlag(col, row, isFlag);
  return isFlag;
}

void TNumberGrid::ShowStatus(int32_t col, int32_t row) {
  // Any kind of widget may show the status; one of an unknown kind gets its "text" property set.
  QWidget* w = StatusWindow;
  if (!w) return;
  std::string s;
  if (!GetCellLabel(row, col, s)) {
    double v;
    s = GetCell(row, col, v) ? GeneralText(v) : std::string();
  }
  const QString text = QString::fromStdString(s);
  if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(text);
  else if (auto* e = qobject_cast<QLineEdit*>(w))
    e->setText(text);
  else if (auto* b = qobject_cast<QStatusBar*>(w))
    b->showMessage(text);
  else
    w->setProperty("text", text);
}

// The text of a cell for copying and saving. It does not depend on the column's width, unlike the
// number drawn by NumberInGrid.
std::string TNumberGrid::CellText(int32_t col, int32_t row) {
  std::string s;
  if (GetCellLabel(row, col, s)) return s;
  double v;
  return GetCell(row, col, v) ? GridText::NumberText(v) : std::string();
}

// ---------------------------------------------------------------------------
// Editing

bool TNumberGrid::AskChange(int32_t col, int32_t row) {
  // Without a handler every change is allowed.
  bool ok = true;
  if (OnChangeCellQuery) OnChangeCellQuery(col, row, ok);
  return ok;
}

bool TNumberGrid::CanEditShow(int32_t col, int32_t row) {
  // Flag cells get no editor; a click or a key switches them in mouseReleaseEvent and FlagKey.
  if (!HasOption(goEditing) || GetCellIsFlag(row, col)) return false;
  return AskChange(col, row);
}

bool TNumberGrid::Editing() const {
  return state() == QAbstractItemView::EditingState && m_editor;
}

QLineEdit* TNumberGrid::TextEditor() const {
  if (!Editing()) return nullptr;
  if (auto* le = qobject_cast<QLineEdit*>(m_editor.data())) return le;
  if (auto* combo = qobject_cast<QComboBox*>(m_editor.data())) return combo->lineEdit();
  return nullptr;
}

// Typed text is in the cell already, so commit = false does not undo it. EscapeEdit is the way to
// get the old value back.
void TNumberGrid::EndEditing(bool commit) {
  if (!Editing()) return;
  QWidget* e = m_editor;
  if (commit) commitData(e);
  closeEditor(e, QAbstractItemDelegate::NoHint);
  m_editor = nullptr;
}

std::string TNumberGrid::GetEditText(int32_t col, int32_t row) {
  // Editing concerns one cell, so a wider selection shrinks to the cell being opened.
  const GridText::TArea sel = Selection();
  if (sel.Left != col || sel.Right != col || sel.Top != row || sel.Bottom != row)
    selectionModel()->select(Index(col, row), QItemSelectionModel::ClearAndSelect);
  std::string text;
  const bool isError = col == m_errorCol && row == m_errorRow;
  if (isError) {
    // Reopening a cell with rejected text gives that text back for correction, since the matrix
    // holds no value for it.
    text = m_errorText;
  } else {
    if (m_errorCol >= 0) {
      const int32_t c = m_errorCol, r = m_errorRow;
      // Just one error is remembered, so opening another cell gives up the old one. The mark goes
      // before the repaint, so the cell is drawn as empty and no longer in red.
      m_errorCol = -1;
      RepaintCell(c, r);
    }
    double v;
    if (GetCellIsFlag(row, col))
      GetCellLabel(row, col, text);
    else if (GetCell(row, col, v))
      text = GeneralText(v);
    if (m_inplace && m_editor == m_inplace) m_inplace->setReadOnly(!CanChange(row, col));
  }
  if (OnGetEditText) OnGetEditText(col, row, text);
  // Saved after the handler has run, so Escape returns to the text the user was shown.
  m_editStartText = text;
  m_modifiedAtEditStart = Modified;
  return text;
}

// Runs at every keystroke, so the value follows the typing and text such as "abc" leaves the cell
// empty and in error until it parses. Flag cells take a boolean word, others a number; empty text
// empties the cell and is no error.
void TNumberGrid::SetEditText(int32_t col, int32_t row, const std::string& value) {
  // Has to be read before the next line drops the mark.
  const bool wasError = col == m_errorCol && row == m_errorRow;
  m_errorCol = -1;
  bool ok = true;
  if (value.empty()) {
    SetValid(row, col, false);
  } else if (GetCellIsFlag(row, col)) {
    bool b = false;
    ok = PropHelp::TryStrToBoolean(value, b);
    if (ok) SetValid(row, col, b);
  } else {
    double d;
    ok = TryStrToFloat(Trim(value), d);
    if (ok) SetCell(row, col, d, true);
  }
  if (!ok) {
    // SetCell forgets the error of a cell it writes, so the cell is emptied first and the error
    // recorded afterwards.
    SetValid(row, col, false);
    m_errorCol = col;
    m_errorRow = row;
    m_errorText = value;
    RepaintCell(col, row);
    if (col == Col() && row == Row()) ShowStatus(col, row);
  } else if (wasError) {
    // Text that clears the error of an empty cell changes no value, but the
    // red cell and "Bad Value" must go.
    RepaintCell(col, row);
    if (col == Col() && row == Row()) ShowStatus(col, row);
  }
  if (m_inplace && m_editor == m_inplace) {
    QPalette pal = m_inplace->palette();
    // The editor's text turns red while it cannot be read and goes back to the palette's colour
    // once it can.
    pal.setColor(QPalette::Text, ok ? palette().color(QPalette::Text) : QColor(Qt::red));
    m_inplace->setPalette(pal);
  }
  // Called for rejected text too, with the text as typed.
  if (OnSetEditText) OnSetEditText(col, row, value);
}

void TNumberGrid::EscapeEdit() {
  if (!Editing()) return;
  const int32_t col = Col(), row = Row();
  // setText sends no textEdited, so the value has to be put back by the explicit call that
  // follows.
  if (QLineEdit* le = TextEditor()) le->setText(QString::fromStdString(m_editStartText));
  SetEditText(col, row, m_editStartText);
  EndEditing(false);
  // Comes last, because putting the value back may itself set Modified.
  Modified = m_modifiedAtEditStart;
  setFocus();
}

// Closes the editor and moves one column on; at the first or last column the current cell stays.
void TNumberGrid::EditorArrow(int key) {
  EndEditing(true);
  setFocus();
  const int32_t col = Col() + (key == Qt::Key_Left ? -1 : 1);
  if (col >= m_fixedCols && col < m_colCount) FocusCell(col, Row(), true);
}

// ---------------------------------------------------------------------------
// Drawing and sizing

void TNumberGrid::DefaultDrawCell(QPainter& p, const QRect& rect, int32_t col, int32_t row,
                                  bool selected) {
  const QPalette& pal = palette();
  const QColor back = pal.color(selected ? QPalette::Highlight : QPalette::Base);
  p.fillRect(rect, back);
  // TextInGrid fills with the brush, so it must match the background just painted.
  p.setBrush(back);
  p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
  // Both are set anew for each cell. OnDrawCellContents can thus change the number format or
  // alignment of one cell without touching the next.
  CellFixedSize = FixedSizeNumbers;
  CellAlignment = Qt::AlignLeft;
  bool drawn = false;
  if (OnDrawCellContents) OnDrawCellContents(col, row, p, rect, drawn);
  if (drawn) return;
  std::string s;
  double v;
  // GetCellLabel would give "Bad Value" here, which is meant for the status; the cell itself shows
  // the rejected text on red.
  if (col == m_errorCol && row == m_errorRow) {
    p.setPen(pal.color(QPalette::Text));
    NGrid::ColouredTextInGrid(p, rect, QString::fromStdString(m_errorText), QColor(Qt::red),
                              Qt::AlignLeft);
  } else if (GetCellLabel(row, col, s)) {
    NGrid::TextInGrid(p, rect, QString::fromStdString(s), Qt::AlignLeft);
  } else if (GetCell(row, col, v)) {
    // DigitWidth keeps the measured width between cells, so the font is not measured for each
    // number.
    NGrid::NumberInGrid(p, rect, v, DigitWidth, CellFixedSize, CellAlignment);
  } else {
    NGrid::TextInGrid(p, rect, QString(), Qt::AlignLeft);
  }
}

void TNumberGrid::AutoAdjustColumn(int32_t col, bool growOnly, bool allRows) {
  const QFontMetrics fm(font());
  int width = 0, height = 0;
  bool measured = false;
  // A data column is measured by its title row, or by all rows when allRows is set. A label column
  // is always measured over all rows.
  for (int32_t r = 0; r < m_rowCount && (allRows || r < m_fixedRows || col < m_fixedCols); ++r) {
    std::string s;
    // Numbers are skipped, because they are formatted to fit whatever width the column has.
    if (!GetCellLabel(r, col, s)) continue;
    const QString t = QString::fromStdString(s);
    width = std::max(width, fm.horizontalAdvance(t));
    height = std::max(height, fm.height());
    measured = true;
  }
  // Text 50 pixels wide gives a column of 56; TextInGrid needs 2 of the extra pixels as indent and
  // leaves 2 unpainted. A column without any text gets the default width.
  const int w = measured ? width + 6 : DefaultColWidth();
  if (col < m_fixedCols) {
    if (!growOnly || verticalHeader()->width() < w) verticalHeader()->setFixedWidth(w);
  } else if (!growOnly || columnWidth(col - m_fixedCols) < w) {
    setColumnWidth(col - m_fixedCols, w);
  }
  // The default row height may grow here for the sake of the text but does not shrink.
  if (height + 4 > DefaultRowHeight()) SetDefaultRowHeight(height + 4);
}

void TNumberGrid::AutoDefaultRowHeight() {
  SetDefaultRowHeight(QFontMetrics(font()).height() + 4 * GridLineWidth());
}

void TNumberGrid::ChangeScale(int m, int d) {
  if (m == d || d == 0) return;
  // Rounds to the nearest pixel and multiplies in 64 bits: 25 scaled by 3 / 2 gives (75 + 1) / 2 =
  // 38.
  auto scale = [m, d](int v) { return int((int64_t(v) * m + d / 2) / d); };
  const int oldRow = DefaultRowHeight(), oldCol = DefaultColWidth();
  // The present sizes are collected first, since changing the defaults also changes the sections
  // that follow them.
  std::vector<int> rows, cols;
  for (int r = 0; r < m_model->rowCount(); ++r)
    rows.push_back(rowHeight(r));
  for (int c = 0; c < m_model->columnCount(); ++c)
    cols.push_back(columnWidth(c));
  SetDefaultRowHeight(scale(oldRow));
  SetDefaultColWidth(scale(oldCol));
  // Rows of the old default height follow the new default and are left alone; the others are
  // scaled one by one.
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r] != oldRow) setRowHeight(int(r), scale(rows[r]));
  for (size_t c = 0; c < cols.size(); ++c)
    setColumnWidth(int(c), scale(cols[c]));
}

// ---------------------------------------------------------------------------
// Selection

GridText::TArea TNumberGrid::Selection() const {
  // Returns the smallest area around all selected ranges, in grid numbers with both ends included.
  // With nothing selected it is the current cell.
  const QItemSelection sel = selectionModel()->selection();
  if (sel.isEmpty()) return {Col(), Row(), Col(), Row()};
  int l = sel.first().left(), t = sel.first().top(), r = sel.first().right(),
      b = sel.first().bottom();
  for (const QItemSelectionRange& k : sel) {
    l = std::min(l, k.left());
    t = std::min(t, k.top());
    r = std::max(r, k.right());
    b = std::max(b, k.bottom());
  }
  return {l + m_fixedCols, t + m_fixedRows, r + m_fixedCols, b + m_fixedRows};
}

// Accepts the corners in any order and clips them to the data cells: {5, 9, 2, 3} selects columns
// 2 to 5 and rows 3 to 9, with the current cell at column 5, row 9. If nothing remains after
// clipping, the selection stays.
void TNumberGrid::SetSelection(const GridText::TArea& a) {
  const int32_t l = std::max(std::min(a.Left, a.Right), m_fixedCols);
  const int32_t r = std::min(std::max(a.Left, a.Right), m_colCount - 1);
  const int32_t t = std::max(std::min(a.Top, a.Bottom), m_fixedRows);
  const int32_t b = std::min(std::max(a.Top, a.Bottom), m_rowCount - 1);
  if (l > r || t > b) return;
  // The first corner given becomes the current cell.
  const int32_t cc = std::clamp(a.Left, l, r), cr = std::clamp(a.Top, t, b);
  // NoUpdate moves the current cell without touching the selection, which the next call sets as a
  // whole.
  selectionModel()->setCurrentIndex(Index(cc, cr), QItemSelectionModel::NoUpdate);
  selectionModel()->select(QItemSelection(Index(l, t), Index(r, b)),
                           QItemSelectionModel::ClearAndSelect);
}

// Makes the cell current and scrolls to it. With moveAnchor it becomes the whole selection,
// otherwise the selection is extended to it. A cell outside the data area is ignored.
void TNumberGrid::FocusCell(int32_t col, int32_t row, bool moveAnchor) {
  const QModelIndex target = Index(col, row);
  if (!target.isValid()) return;
  if (moveAnchor) {
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
  } else {
    // Extend from the pivot: the far corner of a range being extended, else
    // the cell current before the move.
    const GridText::TArea s = Selection();
    int32_t pc = Col(), pr = Row();
    if (s.Left != s.Right || s.Top != s.Bottom) {
      // The pivot lies opposite the current cell: with columns 2 to 5 selected and 5 current it is
      // 2, so moving to 7 selects 2 to 7.
      pc = pc == s.Left ? s.Right : s.Left;
      pr = pr == s.Top ? s.Bottom : s.Top;
    }
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    selectionModel()->select(QItemSelection(Index(std::min(pc, col), std::min(pr, row)),
                                            Index(std::max(pc, col), std::max(pr, row))),
                             QItemSelectionModel::ClearAndSelect);
  }
  scrollTo(target);
}

void TNumberGrid::CancelSelection() {
  selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
}

// Visits every data cell, so its cost grows with the grid's size.
GridText::TArea TNumberGrid::DataExtent() {
  // Starts inside out, so the first filled cell sets all four sides. With no filled cell it is
  // returned like this; SelectAll then takes the whole grid, as SetSelection puts the corners in
  // order.
  GridText::TArea a{m_colCount - 1, m_rowCount - 1, m_fixedCols, m_fixedRows};
  std::string s;
  for (int32_t c = m_fixedCols; c < m_colCount; ++c)
    for (int32_t r = m_fixedRows; r < m_rowCount; ++r) {
      double v;
      // Text counts when it is not empty, so a flag cell reading "no" belongs to the data as well.
      if (GetCell(r, c, v) || (GetCellLabel(r, c, s) && !s.empty())) {
        a.Left = std::min(a.Left, c);
        a.Top = std::min(a.Top, r);
        a.Right = std::max(a.Right, c);
        a.Bottom = std::max(a.Bottom, r);
      }
    }
  return a;
}

void TNumberGrid::SelectAll() {
  if (QLineEdit* le = TextEditor()) {
    le->selectAll();
    return;
  }
  const GridText::TArea e = DataExtent();
  // The bottom right corner is given first and so becomes the current cell.
  SetSelection({e.Right, e.Bottom, e.Left, e.Top});
  viewport()->update();
}

void TNumberGrid::ClearSelection() {
  if (!HasOption(goEditing)) return;
  if (QLineEdit* le = TextEditor()) {
    // Without marked text the character after the cursor is marked, so Delete acts as in any
    // editor.
    if (!le->hasSelectedText()) le->cursorForward(true, 1);
    le->del();
    return;
  }
  const GridText::TArea a = Selection();
  for (int32_t r = a.Top; r <= a.Bottom; ++r)
    for (int32_t c = a.Left; c <= a.Right; ++c)
      if (AskChange(c, r)) SetValid(r, c, false);
}

// Meant for calls from the program: neither goEditing nor OnChangeCellQuery is consulted, unlike
// in ClearSelection.
void TNumberGrid::ClearArea(const GridText::TArea& a) {
  EndEditing(true);
  for (int32_t r = a.Top; r <= a.Bottom; ++r)
    for (int32_t c = a.Left; c <= a.Right; ++c)
      SetValid(r, c, false);
}

void TNumberGrid::ClearColumn(int32_t col) {
  EndEditing(true);
  // Writes to the matrix directly, so one Changed serves the whole column. OnSetCell is not called
  // and Modified is not set.
  for (int32_t r = 1; r <= m_matrix.RowCount(); ++r)
    *m_matrix.GetPointer(r, col - m_fixedCols + 1) = kNaN;
  Changed(col, -1);
}

void TNumberGrid::Clear() {
  EndEditing(true);
  m_matrix.Clear();
  // A cleared grid counts as unmodified, whereas emptying single cells sets the flag.
  Modified = false;
  Changed(-1, -1);
}

void TNumberGrid::Blank() {
  // The counts come first, because SetTitle and SetLbl do not extend their lists beyond the
  // existing columns and rows.
  SetRowCount(2);
  SetColCount(2);
  // A space and not an empty text, since GetCellLabel would replace an empty title by the column's
  // letters.
  SetTitle(1, " ");
  SetLbl(1, " ");
  SetValid(1, 1, false);
  SetCaption(std::string());
}

void TNumberGrid::ExchangeRows(int32_t row1, int32_t row2) {
  for (int32_t c = m_fixedCols; c < m_colCount; ++c) {
    double v1, v2;
    // Both values are read before either is written. Two empty cells need no change, and the rows'
    // labels stay where they are.
    const bool b1 = GetCell(row1, c, v1), b2 = GetCell(row2, c, v2);
    if (b1 && b2) {
      SetValue(row1, c, v2);
      SetValue(row2, c, v1);
    } else if (b1) {
      SetValue(row2, c, v1);
      SetValid(row1, c, false);
    } else if (b2) {
      SetValue(row1, c, v2);
      SetValid(row2, c, false);
    }
  }
}

// Gives -1 for both when the point lies on no data cell.
void TNumberGrid::MouseToCell(int x, int y, int32_t& col, int32_t& row) const {
  const QModelIndex i = indexAt(QPoint(x, y));
  col = i.isValid() ? i.column() + m_fixedCols : -1;
  row = i.isValid() ? i.row() + m_fixedRows : -1;
}

void TNumberGrid::SectionMoved(bool isColumn, int fromVisual, int toVisual) {
  // Moving the section back below sends the same signal again; the flag keeps that from being
  // taken for another move.
  if (m_movingSection || fromVisual == toVisual) return;
  QHeaderView* h = isColumn ? horizontalHeader() : verticalHeader();
  // The data moves; the sections go back to their places, so titles and
  // labels stay where they are.
  m_movingSection = true;
  h->moveSection(toVisual, fromVisual);
  m_movingSection = false;
  if (isColumn) {
    // As the sections are put back each time, visual positions equal data positions. Dragging the
    // first data column to the third place gives 0 and 2, so the matrix moves column 1 to 3.
    m_matrix.MoveColumn(fromVisual + 1, toVisual + 1);
    if (OnColumnMoved) OnColumnMoved(fromVisual + m_fixedCols, toVisual + m_fixedCols);
  } else {
    m_matrix.MoveRow(fromVisual + 1, toVisual + 1);
    if (OnRowMoved) OnRowMoved(fromVisual + m_fixedRows, toVisual + m_fixedRows);
  }
  Changed(-1, -1);
}

// ---------------------------------------------------------------------------
// Mouse

void TNumberGrid::HeaderPress(QMouseEvent* e, Qt::Orientation o) {
  // Stays none when the press hits no section, and then later mouse moves select nothing.
  m_headerMode = THeaderMode::none;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const GridText::TArea ext = DataExtent();
  int32_t firstCol = 0, firstRow = 0, secondCol = 0, secondRow = 0;
  if (o == Qt::Horizontal) {
    const int32_t col = horizontalHeader()->logicalIndexAt(e->position().toPoint()) + m_fixedCols;
    // Past the last section logicalIndexAt gives -1, which puts col below the first data column.
    if (col < m_fixedCols) return;
    m_headerMode = THeaderMode::columns;
    // With Shift the selection runs from the anchor of the last press without Shift to the section
    // pressed now.
    firstCol = shift ? m_anchorCol : col;
    firstRow = m_fixedRows;
    secondCol = col;
    // A column is selected down to the last row with data, not to the grid's end. Rows, below, run
    // to the last column.
    secondRow = std::max(ext.Bottom, m_fixedRows);
  } else if (o == Qt::Vertical) {
    const int32_t row = verticalHeader()->logicalIndexAt(e->position().toPoint()) + m_fixedRows;
    if (row < m_fixedRows) return;
    m_headerMode = THeaderMode::rows;
    firstCol = m_fixedCols;
    firstRow = shift ? m_anchorRow : row;
    secondCol = m_colCount - 1;
    secondRow = row;
  } else {
    m_headerMode = THeaderMode::all;
    // The corner selects the data as SelectAll does, with the bottom right cell current.
    firstCol = ext.Right;
    firstRow = ext.Bottom;
    secondCol = ext.Left;
    secondRow = ext.Top;
  }
  setFocus();
  if (!shift) {
    m_anchorCol = firstCol;
    m_anchorRow = firstRow;
  }
  SetSelection({firstCol, firstRow, secondCol, secondRow});
  if (m_headerMode == THeaderMode::rows) {
    // The current cell goes to the row's first data cell.
    selectionModel()->setCurrentIndex(Index(m_fixedCols, secondRow), QItemSelectionModel::NoUpdate);
    scrollTo(Index(m_fixedCols, secondRow));
  }
  viewport()->update();
}

void TNumberGrid::HeaderTrack(QMouseEvent* e, Qt::Orientation o) {
  // Sideways dragging over the titles must not change the height of the selection, so its far edge
  // is taken from the present one; likewise for rows. Outside the sections the selection stays.
  const GridText::TArea s = Selection();
  if (m_headerMode == THeaderMode::columns && o == Qt::Horizontal) {
    const int32_t col = horizontalHeader()->logicalIndexAt(e->position().toPoint()) + m_fixedCols;
    if (col >= m_fixedCols && col < m_colCount)
      SetSelection({m_anchorCol, m_anchorRow, col, s.Bottom});
  } else if (m_headerMode == THeaderMode::rows && o == Qt::Vertical) {
    const int32_t row = verticalHeader()->logicalIndexAt(e->position().toPoint()) + m_fixedRows;
    if (row >= m_fixedRows && row < m_rowCount)
      SetSelection({m_anchorCol, m_anchorRow, s.Right, row});
  }
}

namespace {
// A press within the grip margin of a section's edge starts a resize.
bool OnSectionBorder(QHeaderView* h, const QPoint& pos) {
  const int p = h->orientation() == Qt::Horizontal ? pos.x() : pos.y();
  const int i = h->logicalIndexAt(p);
  if (i < 0) return false;
  const int margin = h->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, h);
  const int start = h->sectionViewportPosition(i), end = start + h->sectionSize(i);
  // With a margin of 4 and a section of 64 pixels, offsets 0 to 3 and 60 to 63 count as border.
  return p - start < margin || end - p <= margin;
}
} // namespace

bool TNumberGrid::eventFilter(QObject* o, QEvent* e) {
  QWidget* hv = horizontalHeader()->viewport();
  QWidget* vv = verticalHeader()->viewport();
  auto* corner = qobject_cast<QAbstractButton*>(o);
  // Buttons placed elsewhere are not meant; the view's own corner is its direct child.
  const bool isCorner = corner && corner->parent() == this;
  if (o != hv && o != vv && !isCorner) return QTableView::eventFilter(o, e);
  // The corner has no orientation; the value 0 makes HeaderPress take its branch for the whole
  // grid.
  const Qt::Orientation orient = o == hv   ? Qt::Horizontal
                                 : o == vv ? Qt::Vertical
                                           : Qt::Orientation(0);
  // The button is drawn here as a header section, because it should carry the caption, and
  // returning true stops its own painting.
  if (isCorner && e->type() == QEvent::Paint) {
    QPainter p(corner);
    QStyleOptionHeader opt;
    opt.initFrom(corner);
    opt.state |= QStyle::State_Raised;
    opt.rect = corner->rect();
    opt.position = QStyleOptionHeader::OnlyOneSection;
    opt.text = QString::fromStdString(m_caption);
    style()->drawControl(QStyle::CE_Header, &opt, &p, corner);
    return true;
  }
  switch (e->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick: {
    auto* me = static_cast<QMouseEvent*>(e);
    m_headerMode = THeaderMode::none;
    // Returning isCorner hands the event on to a header but withholds it from the corner button,
    // whose own click would select all cells.
    if (me->button() != Qt::LeftButton) return isCorner;
    if (Editing()) EndEditing(true);
    if (!HasOption(goRangeSelect) || (me->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
      return isCorner;
    // A header needs the press itself to drag a section or to resize one at its border, so no
    // selection starts then.
    if (orient == Qt::Horizontal &&
        (HasOption(goColMoving) || OnSectionBorder(horizontalHeader(), me->position().toPoint())))
      return false;
    if (orient == Qt::Vertical &&
        (HasOption(goRowMoving) || OnSectionBorder(verticalHeader(), me->position().toPoint())))
      return false;
    HeaderPress(me, orient);
    if (e->type() == QEvent::MouseButtonDblClick && OnDblClick) OnDblClick();
    return true;
  }
  case QEvent::MouseMove:
    // While a selection is being dragged the header must not see the moves.
    if (m_headerMode != THeaderMode::none) {
      HeaderTrack(static_cast<QMouseEvent*>(e), orient);
      return true;
    }
    return false;
  case QEvent::MouseButtonRelease:
    if (m_headerMode != THeaderMode::none) {
      HeaderTrack(static_cast<QMouseEvent*>(e), orient);
      m_headerMode = THeaderMode::none;
      return true;
    }
    return isCorner;
  default:
    return false;
  }
}

void TNumberGrid::mousePressEvent(QMouseEvent* e) {
  m_headerMode = THeaderMode::none;
  const QModelIndex i = indexAt(e->position().toPoint());
  const int32_t col = i.isValid() ? i.column() + m_fixedCols : -1;
  const int32_t row = i.isValid() ? i.row() + m_fixedRows : -1;
  // Remembered for mouseReleaseEvent, which switches a flag when press and release hit the same
  // cell.
  if (e->button() == Qt::LeftButton) {
    m_downCol = col;
    m_downRow = row;
  }
  // Leaving the cell closes its editor first; then OnSelectCell may refuse the new cell, and the
  // press is dropped.
  if (i.isValid() && (col != Col() || row != Row())) {
    EndEditing(true);
    bool canSelect = true;
    if (OnSelectCell) OnSelectCell(col, row, canSelect);
    if (!canSelect) return;
  }
  // A right press inside the selection leaves it whole, so a command can apply to all of it.
  // Outside, the pressed cell is selected instead.
  if (e->button() == Qt::RightButton && !Editing() && i.isValid()) {
    GridText::TArea s = Selection();
    if (s.Left == m_fixedCols) s.Left = 0;
    if (s.Top == m_fixedRows) s.Top = 0;
    if (!(col >= s.Left && col <= s.Right && row >= s.Top && row <= s.Bottom))
      FocusCell(col, row, true);
    return;
  }
  QTableView::mousePressEvent(e);
}

void TNumberGrid::mouseReleaseEvent(QMouseEvent* e) {
  // The view finishes its own handling of the click before the flag is switched.
  QTableView::mouseReleaseEvent(e);
  if (e->button() != Qt::LeftButton) return;
  const QModelIndex i = indexAt(e->position().toPoint());
  if (!i.isValid()) return;
  const int32_t col = i.column() + m_fixedCols, row = i.row() + m_fixedRows;
  if (col == m_downCol && row == m_downRow && GetCellIsFlag(row, col) && AskChange(col, row))
    SetValid(row, col, !GetValid(row, col));
}

// Mouse, keyboard and program moves of the current cell all pass here, which keeps the status in
// step.
void TNumberGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (current.isValid()) ShowStatus(current.column() + m_fixedCols, current.row() + m_fixedRows);
}

void TNumberGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  if (OnTopLeftChanged) OnTopLeftChanged();
}

QModelIndex TNumberGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // The view works out the target and the handler may veto it; returning the current index then
  // leaves the cell where it is.
  const QModelIndex to = QTableView::moveCursor(action, modifiers);
  if (OnSelectCell && to.isValid() && to != currentIndex()) {
    bool canSelect = true;
    OnSelectCell(to.column() + m_fixedCols, to.row() + m_fixedRows, canSelect);
    if (!canSelect) return currentIndex();
  }
  return to;
}

// ---------------------------------------------------------------------------
// Keyboard

bool TNumberGrid::FlagKey(const QString& text) {
  // Space inverts the flag, and another single character sets it if it reads as a boolean. The
  // result tells that the key was used, which holds even when AskChange refuses the change.
  const int32_t col = Col(), row = Row();
  if (text.size() != 1 || !GetCellIsFlag(row, col)) return false;
  bool b;
  if (text == QLatin1String(" "))
    b = !GetValid(row, col);
  else if (!PropHelp::TryStrToBoolean(text.toStdString(), b))
    return false;
  if (AskChange(col, row)) SetValid(row, col, b);
  return true;
}

// Goes to the end of a run of filled or of empty cells. With rows 1 to 3 filled, 4 to 6 empty and
// 7 filled, Down leads from 1 to 3, and from 3 to 6.
bool TNumberGrid::EndJump(int key, bool shift) {
  int32_t c = Col(), r = Row();
  double v;
  bool kind = GetCell(r, c, v);
  bool first = true;
  for (;;) {
    int32_t nc = c, nr = r;
    if (key == Qt::Key_Down && r < m_rowCount - 1)
      ++nr;
    else if (key == Qt::Key_Up && r > m_fixedRows)
      --nr;
    else if (key == Qt::Key_Left && c > m_fixedCols)
      --nc;
    else if (key == Qt::Key_Right && c < m_colCount - 1)
      ++nc;
    else
      break;
    const bool k = GetCell(nr, nc, v);
    if (k != kind) {
      // The first step may cross from one kind to the other; from then on the new kind is
      // followed.
      if (!first) break;
      kind = k;
    }
    c = nc;
    r = nr;
    first = false;
  }
  FocusCell(c, r, !shift);
  return true;
}

void TNumberGrid::keyPressEvent(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods =
      e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool ctrlOnly = mods == Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const int key = e->key();
  if (key == Qt::Key_End) {
    // With Ctrl the jump to the end of the data is immediate; End alone waits for an arrow key
    // that gives the direction.
    if (mods & Qt::ControlModifier) {
      const GridText::TArea ext = DataExtent();
      FocusCell(ext.Right, ext.Bottom, !shift);
    } else {
      m_endPending = true;
    }
    return;
  }
  // Taken and cleared at once, so the wait covers just the next key.
  const bool endPending = m_endPending;
  m_endPending = false;
  if (key == Qt::Key_Delete && mods == Qt::NoModifier) {
    ClearSelection();
    return;
  }
  if (ctrlOnly && (key == Qt::Key_C || key == Qt::Key_Insert)) {
    CopyToClipboard();
    return;
  }
  if (ctrlOnly && key == Qt::Key_V) {
    PasteFromClipboard();
    return;
  }
  if (ctrlOnly && key == Qt::Key_X) {
    CopyToClipboard();
    ClearSelection();
    return;
  }
  if (endPending &&
      (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right)) {
    EndJump(key, shift);
    return;
  }
  // Flag cells get the key before the view, which would use the text for its own editing,
  // selecting or searching.
  if (!(mods & (Qt::ControlModifier | Qt::AltModifier)) && FlagKey(e->text())) return;
  QTableView::keyPressEvent(e);
}

// ---------------------------------------------------------------------------
// Text exchange

void TNumberGrid::SaveAreaToStream(TStream& stream, const GridText::TArea& area, bool withTitles) {
  // The area is in grid numbers and may include the fixed cells, whose text CellText supplies too.
  const GridText::TArea a =
      withTitles ? GridText::NumberAreaWithTitles(area, m_fixedCols, m_fixedRows) : area;
  GridText::SaveArea(
      stream, a, [this](int32_t c, int32_t r) { return CellText(c, r); }, true);
}

namespace {
// Lets the text loader write to the grid. The loader names the column first and SetValue the row,
// hence the swap. Text goes through SetEditText and so can leave an error mark.
struct TNumberTarget : GridText::TCellTarget {
  TNumberGrid& g;
  explicit TNumberTarget(TNumberGrid& grid) : g(grid) {}
  int32_t RowCount() const override { return g.RowCount(); }
  int32_t ColCount() const override { return g.ColCount(); }
  void SetRowCount(int32_t n) override { g.SetRowCount(n); }
  bool CanChange(int32_t c, int32_t r) override {
    bool ok = true;
    if (g.OnChangeCellQuery) g.OnChangeCellQuery(c, r, ok);
    return ok;
  }
  void SetNumber(int32_t c, int32_t r, double v) override { g.SetValue(r, c, v); }
  void SetText(int32_t c, int32_t r, const std::string& s) override { g.SetEditText(c, r, s); }
};

// Closes the update bracket whatever ends the load.
struct TUpdate {
  TNumberGrid& g;
  explicit TUpdate(TNumberGrid& grid) : g(grid) { g.BeginUpdate(); }
  ~TUpdate() { g.EndUpdate(); }
  TUpdate(const TUpdate&) = delete;
  TUpdate& operator=(const TUpdate&) = delete;
};
} // namespace

void TNumberGrid::OffsetLoadFromStream(TStream& stream, int32_t row0, int32_t col0, bool asText) {
  // Declared first so that it is destroyed last: the one repaint comes when the loading is over,
  // even if it ends by an exception.
  TUpdate update(*this);
  TNumberTarget t(*this);
  // A stream that already is a text stream is read directly, any other is wrapped in one for this
  // call.
  if (auto* ts = dynamic_cast<TTextStream*>(&stream)) {
    GridText::LoadNumbers(*ts, t, row0, col0, asText);
  } else {
    TTextStream s(&stream);
    GridText::LoadNumbers(s, t, row0, col0, asText);
  }
}

void TNumberGrid::CopyToClipboard(bool withTitles) {
  // An open editor comes first; if it has supplied the text, the cells are left out.
  if (GridClipboard::CopyFromEditor(TextEditor())) return;
  THugeMemoryStream ms;
  SaveAreaToStream(ms, Selection(), withTitles || CopyLabels);
  ms.CopyToClipboard(UCompat::CF_PREFTEXT);
}

bool TNumberGrid::CanCopyToClipboard() const {
  return GridClipboard::CanCopy(Editing(), TextEditor());
}

bool TNumberGrid::CanPasteFromClipboard() const {
  return HasOption(goEditing) && WCompat::ClipboardHasText();
}

void TNumberGrid::PasteFromClipboard() {
  if (!WCompat::ClipboardHasText()) return;
  const std::string s = GridClipboard::Text();
  // While editing, a single item belongs in the editor and a block of several in the cells.
  // Without an editor even one item goes to the cells.
  if (!Editing() || GridText::HasSecondItem(s)) {
    // The editor is closed before the cells under it are overwritten. The block starts at the
    // selection's top left cell, whatever the selection's size.
    EndEditing(true);
    const GridText::TArea a = Selection();
    TMemoryStream text(s);
    OffsetLoadFromStream(text, a.Top, a.Left, AllowText);
    return;
  }
  if (QLineEdit* le = TextEditor()) GridClipboard::InsertInEditor(le, s);
}
