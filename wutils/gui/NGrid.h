// The spreadsheet-like grid of doubles the windows show and edit tables in:
// an empty cell holds NaN; the fixed row shows column titles and the fixed
// column row labels; a cell can be a yes/no flag or show text its window
// supplies. Every keystroke in the editor is applied to the cell at once, so
// a half-typed number shows as an error cell until it parses.
//
// Indices are grid indices: with FixedRows / FixedCols 1 the header views
// are row 0 and column 0 (0 hides that header), data cells start after them.
// Cell operations take the row first; Changed and every event the column
// first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include "utils/MatrixVec.h"
#include "wutils/GridText.h"
#include "wutils/gui/StringGridEx.h" // TEditStyle

class QPainter;
class TStream;
class TTextStream;
class TNumberGrid;

namespace NGrid {
// One line of text in the rectangle less 2 pixels at the right and bottom,
// 2 pixels in from the left and top, on an opaque background in the
// painter's brush colour, clipped, never wrapped.
void TextInGrid(QPainter& p, const QRect& rect, const QString& s, Qt::Alignment alignment);
// TextInGrid on a background of the colour; the painter's brush is kept.
void ColouredTextInGrid(QPainter& p, const QRect& rect, const QString& s, const QColor& colour,
                        Qt::Alignment alignment);
// The number with as many significant digits as the cell's width holds in
// digit widths (measured once into digitWidth); returns the text drawn.
std::string NumberInGrid(QPainter& p, const QRect& rect, double v, int& digitWidth, bool fixedSize,
                         Qt::Alignment alignment);
// The width and height a grid needs to show all its cells.
int NaturalWidth(const QTableView& grid);
int NaturalHeight(const QTableView& grid);
} // namespace NGrid

enum TGridOption : uint32_t {
  goEditing = 1,
  goRangeSelect = 2,
  goColMoving = 4,
  goRowMoving = 8,
  goRowSelect = 16,
  goAlwaysShowEditor = 32,
};

// The grid's own text editor.
class TNGInplaceEdit : public QLineEdit {
  Q_OBJECT
public:
  TNGInplaceEdit(TNumberGrid* grid, QWidget* parent);
  TNumberGrid* Grid() const { return m_grid; }
  // The edit action's paste reaches the grid's.
  Q_INVOKABLE void PasteFromClipboard();

protected:
  void keyPressEvent(QKeyEvent* e) override;

private:
  TNumberGrid* m_grid;
};

class TNumberGridModel;

class TNumberGrid : public QTableView {
  Q_OBJECT
public:
  explicit TNumberGrid(QWidget* parent = nullptr);
  ~TNumberGrid() override;

  // --- sizes
  int32_t RowCount() const { return m_rowCount; }
  int32_t ColCount() const { return m_colCount; }
  void SetRowCount(int32_t n);
  void SetColCount(int32_t n);
  int32_t FixedRows() const { return m_fixedRows; }
  int32_t FixedCols() const { return m_fixedCols; }
  void SetFixedRows(int32_t n);
  void SetFixedCols(int32_t n);
  int DefaultColWidth() const;
  void SetDefaultColWidth(int w);
  int DefaultRowHeight() const;
  void SetDefaultRowHeight(int h);
  int GridLineWidth() const { return showGrid() ? 1 : 0; }
  uint32_t Options() const { return m_options; }
  void SetOptions(uint32_t o);
  bool HasOption(TGridOption o) const { return (m_options & o) != 0; }
  // The current cell, in grid indices.
  int32_t Col() const;
  int32_t Row() const;

  // Fits the matrix, the titles and the labels to the grid's size.
  virtual void CheckSizes();

  void BeginUpdate() { ++m_updateCount; }
  void EndUpdate();
  bool Updating() const { return m_updateCount > 0; }
  // Repaints everything unless an update is running.
  void Invalidate();
  void InvalidateCol(int32_t col);

  // --- cells
  virtual bool GetCell(int32_t row, int32_t col, double& v);
  virtual void SetCell(int32_t row, int32_t col, double v, bool valid);
  virtual bool CanChange(int32_t row, int32_t col);
  virtual void Changed(int32_t col, int32_t row);
  double GetValue(int32_t row, int32_t col);
  void SetValue(int32_t row, int32_t col, double v) { SetCell(row, col, v, true); }
  bool GetValid(int32_t row, int32_t col);
  void SetValid(int32_t row, int32_t col, bool b) { SetCell(row, col, 0.0, b); }
  double* GetPointer(int32_t row, int32_t col);
  TMatrix& Matrix() { return m_matrix; }

  std::string GetTitle(int32_t col) const;
  void SetTitle(int32_t col, const std::string& s);
  std::string GetLbl(int32_t row) const;
  void SetLbl(int32_t row, const std::string& s);
  const std::vector<std::string>& Titles() const { return m_titles; }
  const std::vector<std::string>& Lbls() const { return m_lbls; }
  void SetTitles(const std::vector<std::string>& list);
  void SetLbls(const std::vector<std::string>& list);
  std::string Caption() const { return m_caption; }
  void SetCaption(const std::string& s);

  // True when the cell shows s as text, false for a number.
  bool GetCellLabel(int32_t row, int32_t col, std::string& s);
  bool GetCellIsFlag(int32_t row, int32_t col);
  void ShowStatus(int32_t col, int32_t row);
  // The cell's text in copies and saves.
  std::string CellText(int32_t col, int32_t row);

  // --- editing
  // The editor's text for the cell; records the text and Modified at the
  // start of the edit.
  std::string GetEditText(int32_t col, int32_t row);
  // Applies text as typed: a number, a flag word, empty, or else the cell
  // becomes the error cell showing the text.
  virtual void SetEditText(int32_t col, int32_t row, const std::string& value);
  bool Editing() const;
  TNGInplaceEdit* InplaceEditor() const { return m_inplace.data(); }
  // The open editor's line edit (the plain editor or the pick list's).
  QLineEdit* TextEditor() const;
  void EndEditing(bool commit = true);
  int32_t ErrorCol() const { return m_errorCol; }
  int32_t ErrorRow() const { return m_errorRow; }

  // --- sizing
  void AutoAdjustColumn(int32_t col, bool growOnly, bool allRows);
  void AutoDefaultRowHeight();
  int NaturalWidth() const { return NGrid::NaturalWidth(*this); }
  int NaturalHeight() const { return NGrid::NaturalHeight(*this); }
  void ChangeScale(int m, int d);

  // --- selection and areas
  GridText::TArea Selection() const;
  void SetSelection(const GridText::TArea& a);
  void FocusCell(int32_t col, int32_t row, bool moveAnchor);
  void CancelSelection();
  GridText::TArea DataExtent();
  void SelectAll();
  Q_INVOKABLE void ClearSelection();
  void ClearArea(const GridText::TArea& a);
  void ClearColumn(int32_t col);
  void Clear();
  void Blank();
  void ExchangeRows(int32_t row1, int32_t row2);
  void MouseToCell(int x, int y, int32_t& col, int32_t& row) const;

  // --- text exchange
  void SaveAreaToStream(TStream& stream, const GridText::TArea& area, bool withTitles);
  void SaveToStream(TStream& stream) { SaveAreaToStream(stream, DataExtent(), false); }
  void OffsetLoadFromStream(TStream& stream, int32_t row0, int32_t col0, bool asText);
  void LoadFromStream(TStream& stream) { OffsetLoadFromStream(stream, 1, 1, AllowText); }

  Q_INVOKABLE void CopyToClipboard() { CopyToClipboard(false); }
  void CopyToClipboard(bool withTitles);
  Q_INVOKABLE bool CanCopyToClipboard() const;
  Q_INVOKABLE void PasteFromClipboard();
  Q_INVOKABLE bool CanPasteFromClipboard() const;

  // --- published state
  bool Modified = false;
  bool CopyLabels = false;
  bool AllowText = false;
  bool FixedSizeNumbers = false;
  // A QLabel, QLineEdit or QStatusBar that shows the current cell's value.
  QPointer<QWidget> StatusWindow;
  // Set by a cell-drawing hook for the cell being drawn.
  Qt::Alignment CellAlignment = Qt::AlignLeft;
  bool CellFixedSize = false;
  int DigitWidth = 0;

  // --- events
  std::function<void(int32_t col, int32_t row)> OnChanged;
  std::function<void(int32_t col, int32_t row, double& v, bool& valid)> OnGetCell;
  std::function<void(int32_t col, int32_t row, double& v, bool& valid)> OnSetCell;
  std::function<void(int32_t col, int32_t row, bool& canChange)> OnChangeCellQuery;
  std::function<void(int32_t col, int32_t row, std::string& s, bool& isText)> OnGetCellLabel;
  std::function<void(int32_t col, int32_t row, bool& isFlag)> OnGetCellIsFlag;
  std::function<void(int32_t col, int32_t row, QPainter& p, const QRect& rect, bool& drawn)>
      OnDrawCellContents;
  std::function<void(int32_t from, int32_t to)> OnColumnMoved;
  std::function<void(int32_t from, int32_t to)> OnRowMoved;
  std::function<void(int32_t col, int32_t row, TEditStyle& style)> OnGetEditStyle;
  std::function<void(int32_t col, int32_t row, std::vector<std::string>& items)> OnGetPickListItems;
  std::function<void(int32_t col, int32_t row, bool& canSelect)> OnSelectCell;
  std::function<void(int32_t col, int32_t row, std::string& text)> OnGetEditText;
  std::function<void(int32_t col, int32_t row, const std::string& value)> OnSetEditText;
  std::function<void()> OnTopLeftChanged;
  // A double click on a cell or on a header (after the header's selection).
  std::function<void()> OnDblClick;

  // Escape: the text at the start of the edit back, editing ended, Modified
  // as it was.
  void EscapeEdit();
  // An arrow key the editor passes on at the edge of its text.
  void EditorArrow(int key);

protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void scrollContentsBy(int dx, int dy) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
  friend class TNumberGridModel;
  friend class TNumberGridDelegate;
  enum class THeaderMode { none, columns, rows, all };
  QModelIndex Index(int32_t col, int32_t row) const;
  bool AskChange(int32_t col, int32_t row);
  bool CanEditShow(int32_t col, int32_t row);
  void DefaultDrawCell(QPainter& p, const QRect& rect, int32_t col, int32_t row, bool selected);
  void HeaderPress(QMouseEvent* e, Qt::Orientation o);
  void HeaderTrack(QMouseEvent* e, Qt::Orientation o);
  bool FlagKey(const QString& text);
  bool EndJump(int key, bool shift);
  void SectionMoved(bool isColumn, int fromVisual, int toVisual);
  void Resized(int32_t oldRows, int32_t oldCols);
  void RepaintCell(int32_t col, int32_t row);

  TNumberGridModel* m_model;
  TMatrix m_matrix;
  std::vector<std::string> m_titles, m_lbls;
  std::string m_caption;
  int32_t m_rowCount = 5, m_colCount = 5, m_fixedRows = 1, m_fixedCols = 1;
  uint32_t m_options = goRangeSelect;
  int32_t m_updateCount = 0;
  int32_t m_errorCol = -1, m_errorRow = -1;
  std::string m_errorText;
  std::string m_editStartText;
  bool m_modifiedAtEditStart = false;
  QPointer<TNGInplaceEdit> m_inplace; // the view owns it while it is open
  QPointer<QWidget> m_editor;
  int32_t m_anchorCol = 1, m_anchorRow = 1;
  THeaderMode m_headerMode = THeaderMode::none;
  bool m_endPending = false;
  int32_t m_downCol = -1, m_downRow = -1;
  bool m_movingSection = false;
};
