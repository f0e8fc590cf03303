// The text grid of the windows: a per-cell choice of editor (plain, ellipsis
// button, pick list), copy and paste of cell blocks as tab-separated text and
// column sizing. Cell indices are grid indices: column 0 and row 0 are the
// header cells when FixedCols / FixedRows are 1.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "wutils/GridText.h"

class TStream;
class TTextStream;

enum class TEditStyle { esSimple, esEllipsis, esPickList };

class TStringGridEx : public QTableWidget {
  Q_OBJECT
public:
  explicit TStringGridEx(QWidget* parent = nullptr);

  int32_t RowCount() const { return rowCount() + FixedRows(); }
  int32_t ColCount() const { return columnCount() + FixedCols(); }
  void SetRowCount(int32_t n) { setRowCount(std::max(n - FixedRows(), 0)); }
  void SetColCount(int32_t n) { setColumnCount(std::max(n - FixedCols(), 0)); }
  int32_t FixedRows() const { return m_fixedRows; }
  int32_t FixedCols() const { return m_fixedCols; }
  // 1 shows the header, 0 hides it.
  void SetFixedRows(int32_t n);
  void SetFixedCols(int32_t n);

  std::string Cells(int32_t col, int32_t row) const;
  void SetCells(int32_t col, int32_t row, const std::string& s);
  // The text as the user gives it (typed, pasted or erased).
  virtual void SetEditText(int32_t col, int32_t row, const std::string& s) {
    SetCells(col, row, s);
  }

  bool GoEditing = true;
  int32_t DefaultColWidth = 64;

  std::function<void(int32_t col, int32_t row, TEditStyle& style)> OnGetEditStyle;
  std::function<void(int32_t col, int32_t row, std::vector<std::string>& items)> OnGetPickListItems;
  std::function<void(int32_t col, int32_t row)> OnEditButtonClick;

  void AutoAdjustColumn(int32_t col, bool growOnly, bool allRows);
  void AutoDefaultRowHeight();

  // The selection in grid indices; with nothing selected, the current cell.
  GridText::TArea Selection() const;
  void SetSelection(const GridText::TArea& a);

  std::string AreaText(GridText::TArea area, bool withTitles) const;
  void SaveAreaToStream(TStream& stream, const GridText::TArea& area, bool withTitles) const;
  void OffsetLoadFromStream(TStream& stream, int32_t row0, int32_t col0);

  Q_INVOKABLE void ClearSelection();
  Q_INVOKABLE void CopyToClipboard() { CopyToClipboard(false); }
  void CopyToClipboard(bool withTitles);
  Q_INVOKABLE bool CanCopyToClipboard() const;
  Q_INVOKABLE void PasteFromClipboard();
  Q_INVOKABLE bool CanPasteFromClipboard() const;

  // The open editor's line edit, if a cell is being edited.
  class QLineEdit* TextEditor() const;
  QWidget* Editor() const { return m_editor; }

protected:
  void keyPressEvent(QKeyEvent* e) override;

private:
  friend class TStringGridDelegate;
  QTableWidgetItem* Item(int32_t col, int32_t row, bool create);
  bool Editing() const { return state() == QAbstractItemView::EditingState && m_editor; }
  int32_t m_fixedRows = 1, m_fixedCols = 1;
  std::string m_corner; // the header views have no cell for it
  QPointer<QWidget> m_editor;
};
