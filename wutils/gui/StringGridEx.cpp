#include "wutils/gui/StringGridEx.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "utils/Huge.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "wutils/Clipboard.h"
#include "wutils/gui/GridClipboard.h"
#include "wutils/gui/WCompat.h"

class TStringGridDelegate : public QStyledItemDelegate {
public:
  explicit TStringGridDelegate(TStringGridEx* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    const int32_t col = index.column() + m_grid->FixedCols();
    const int32_t row = index.row() + m_grid->FixedRows();
    TEditStyle style = TEditStyle::esSimple;
    if (m_grid->OnGetEditStyle) m_grid->OnGetEditStyle(col, row, style);
    QWidget* editor = nullptr;
    switch (style) {
    case TEditStyle::esSimple:
      editor = new QLineEdit(parent);
      break;
    case TEditStyle::esEllipsis: {
      editor = new QWidget(parent);
      auto* l = new QHBoxLayout(editor);
      l->setContentsMargins(0, 0, 0, 0);
      l->setSpacing(0);
      auto* edit = new QLineEdit(editor);
      auto* button = new QToolButton(editor);
      button->setText(QStringLiteral("..."));
      l->addWidget(edit, 1);
      l->addWidget(button);
      editor->setFocusProxy(edit);
      QObject::connect(button, &QToolButton::clicked, m_grid, [g = m_grid, col, row] {
        if (g->OnEditButtonClick) g->OnEditButtonClick(col, row);
      });
      break;
    }
    case TEditStyle::esPickList: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      // The items of the current cell, whatever cell asked.
      std::vector<std::string> items;
      if (m_grid->OnGetPickListItems)
        m_grid->OnGetPickListItems(m_grid->currentColumn() + m_grid->FixedCols(),
                                   m_grid->currentRow() + m_grid->FixedRows(), items);
      for (const auto& s : items)
        combo->addItem(QString::fromStdString(s));
      combo->setMaxVisibleItems(std::max<int>(int(items.size()), 1));
      // The list is as wide as its longest item, not as the cell.
      combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 8);
      editor = combo;
      break;
    }
    }
    m_grid->m_editor = editor;
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      combo->setCurrentText(text);
    else if (auto* edit = editor->findChild<QLineEdit*>();
             edit && !qobject_cast<QLineEdit*>(editor))
      edit->setText(text);
    else if (auto* le = qobject_cast<QLineEdit*>(editor))
      le->setText(text);
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      text = combo->currentText();
    else if (auto* le = qobject_cast<QLineEdit*>(editor))
      text = le->text();
    else if (auto* inner = editor->findChild<QLineEdit*>())
      text = inner->text();
    m_grid->SetEditText(index.column() + m_grid->FixedCols(), index.row() + m_grid->FixedRows(),
                        text.toStdString());
  }

private:
  TStringGridEx* m_grid;
};

TStringGridEx::TStringGridEx(QWidget* parent) : QTableWidget(parent) {
  setItemDelegate(new TStringGridDelegate(this));
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  horizontalHeader()->setDefaultSectionSize(DefaultColWidth);
  // The style's minimum would widen a narrow auto-sized column.
  horizontalHeader()->setMinimumSectionSize(4);
}

void TStringGridEx::SetFixedRows(int32_t n) {
  m_fixedRows = n > 0 ? 1 : 0;
  horizontalHeader()->setVisible(m_fixedRows == 1);
}

void TStringGridEx::SetFixedCols(int32_t n) {
  m_fixedCols = n > 0 ? 1 : 0;
  verticalHeader()->setVisible(m_fixedCols == 1);
}

QTableWidgetItem* TStringGridEx::Item(int32_t col, int32_t row, bool create) {
  const int r = row - m_fixedRows, c = col - m_fixedCols;
  if (r < 0 && c < 0) return nullptr; // the corner has no cell here
  if (r < 0) {
    if (!horizontalHeaderItem(c) && create) setHorizontalHeaderItem(c, new QTableWidgetItem);
    return horizontalHeaderItem(c);
  }
  if (c < 0) {
    if (!verticalHeaderItem(r) && create) setVerticalHeaderItem(r, new QTableWidgetItem);
    return verticalHeaderItem(r);
  }
  if (!item(r, c) && create) setItem(r, c, new QTableWidgetItem);
  return item(r, c);
}

std::string TStringGridEx::Cells(int32_t col, int32_t row) const {
  auto* self = const_cast<TStringGridEx*>(this);
  if (row < 0 || col < 0 || row >= RowCount() || col >= ColCount()) return {};
  if (row < FixedRows() && col < FixedCols()) return m_corner;
  QTableWidgetItem* it = self->Item(col, row, false);
  return it ? it->text().toStdString() : std::string();
}

void TStringGridEx::SetCells(int32_t col, int32_t row, const std::string& s) {
  if (row < 0 || col < 0 || row >= RowCount() || col >= ColCount()) return;
  if (row < FixedRows() && col < FixedCols())
    m_corner = s;
  else if (QTableWidgetItem* it = Item(col, row, true))
    it->setText(QString::fromStdString(s));
}

void TStringGridEx::AutoAdjustColumn(int32_t col, bool growOnly, bool allRows) {
  const QFontMetrics fm(font());
  int largest = 0;
  for (int32_t r = 0; r < RowCount() && (allRows || r < FixedRows() || col < FixedCols()); ++r)
    largest = std::max(largest, fm.horizontalAdvance(QString::fromStdString(Cells(col, r))));
  const int width = largest == 0 ? DefaultColWidth : largest + 6;
  const int c = col - FixedCols();
  if (c < 0) {
    if (!growOnly || verticalHeader()->width() < width) verticalHeader()->setFixedWidth(width);
    return;
  }
  if (!growOnly || columnWidth(c) < width) setColumnWidth(c, width);
}

void TStringGridEx::AutoDefaultRowHeight() {
  verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4 * (showGrid() ? 1 : 0));
}

GridText::TArea TStringGridEx::Selection() const {
  const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
  if (ranges.isEmpty()) {
    const int32_t c = currentColumn() + FixedCols(), r = currentRow() + FixedRows();
    return {c, r, c, r};
  }
  const auto& s = ranges.first();
  return {s.leftColumn() + FixedCols(), s.topRow() + FixedRows(), s.rightColumn() + FixedCols(),
          s.bottomRow() + FixedRows()};
}

void TStringGridEx::SetSelection(const GridText::TArea& a) {
  clearSelection();
  setCurrentCell(a.Top - FixedRows(), a.Left - FixedCols());
  setRangeSelected(QTableWidgetSelectionRange(a.Top - FixedRows(), a.Left - FixedCols(),
                                              a.Bottom - FixedRows(), a.Right - FixedCols()),
                   true);
}

std::string TStringGridEx::AreaText(GridText::TArea area, bool withTitles) const {
  if (withTitles) area = GridText::StringAreaWithTitles(area, FixedCols(), FixedRows());
  return GridText::AreaText(
      area, [this](int32_t c, int32_t r) { return Cells(c, r); }, area.Bottom > area.Top);
}

void TStringGridEx::SaveAreaToStream(TStream& stream, const GridText::TArea& area,
                                     bool withTitles) const {
  stream.WriteString(AreaText(area, withTitles));
}

namespace {
struct TStringTarget : GridText::TCellTarget {
  TStringGridEx& g;
  explicit TStringTarget(TStringGridEx& grid) : g(grid) {}
  int32_t RowCount() const override { return g.RowCount(); }
  int32_t ColCount() const override { return g.ColCount(); }
  void SetText(int32_t c, int32_t r, const std::string& s) override { g.SetEditText(c, r, s); }
};
} // namespace

void TStringGridEx::OffsetLoadFromStream(TStream& stream, int32_t row0, int32_t col0) {
  TStringTarget t(*this);
  if (auto* ts = dynamic_cast<TTextStream*>(&stream)) {
    GridText::LoadStrings(*ts, t, row0, col0);
  } else {
    TTextStream s(&stream);
    GridText::LoadStrings(s, t, row0, col0);
  }
}

QLineEdit* TStringGridEx::TextEditor() const {
  if (!Editing()) return nullptr;
  if (auto* le = qobject_cast<QLineEdit*>(m_editor.data())) return le;
  if (auto* combo = qobject_cast<QComboBox*>(m_editor.data())) return combo->lineEdit();
  return m_editor->findChild<QLineEdit*>();
}

void TStringGridEx::ClearSelection() {
  if (!GoEditing) return;
  if (QLineEdit* le = TextEditor()) {
    if (!le->hasSelectedText()) le->cursorForward(true, 1);
    le->del();
    return;
  }
  const GridText::TArea a = Selection();
  for (int32_t r = a.Top; r <= a.Bottom; ++r)
    for (int32_t c = a.Left; c <= a.Right; ++c)
      SetEditText(c, r, std::string());
}

void TStringGridEx::CopyToClipboard(bool withTitles) {
  if (GridClipboard::CopyFromEditor(TextEditor())) return;
  THugeMemoryStream ms;
  SaveAreaToStream(ms, Selection(), withTitles);
  ms.CopyToClipboard(UCompat::CF_PREFTEXT);
}

bool TStringGridEx::CanCopyToClipboard() const {
  return GridClipboard::CanCopy(Editing(), TextEditor());
}

bool TStringGridEx::CanPasteFromClipboard() const {
  return GoEditing && WCompat::ClipboardHasText();
}

void TStringGridEx::PasteFromClipboard() {
  if (!WCompat::ClipboardHasText()) return;
  const std::string s = GridClipboard::Text();
  if (!Editing() || GridText::HasSecondItem(s)) {
    if (state() == QAbstractItemView::EditingState) {
      QWidget* e = m_editor;
      commitData(e);
      closeEditor(e, QAbstractItemDelegate::NoHint);
    }
    const GridText::TArea a = Selection();
    TStringTarget t(*this);
    GridText::LoadStrings(s, t, a.Top, a.Left);
    return;
  }
  if (QLineEdit* le = TextEditor()) GridClipboard::InsertInEditor(le, s);
}

void TStringGridEx::keyPressEvent(QKeyEvent* e) {
  const bool ctrl =
      (e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
      Qt::ControlModifier;
  if (ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_Insert)) {
    CopyToClipboard();
    return;
  }
  if (ctrl && e->key() == Qt::Key_V) {
    PasteFromClipboard();
    return;
  }
  if (ctrl && e->key() == Qt::Key_X) {
    CopyToClipboard();
    ClearSelection();
    return;
  }
  if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
    ClearSelection();
    return;
  }
  QTableWidget::keyPressEvent(e);
}
