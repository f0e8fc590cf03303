// The operations of a data table that work on the table as a whole, kept
// apart from any window: the stable sort with empty cells last, the
// equality of independent values with its tolerance, the list of distinct
// tuples behind the duplicate commands, and the search for the next row
// that repeats the row above it. They see a table only through TTableAccess.
#pragma once

#include <cstdint>
#include <vector>

namespace TableOps {

// A table of data rows 1 .. NRows(); a column is any number the owner
// understands. An empty cell reads false.
class TTableAccess {
public:
  virtual ~TTableAccess() = default;
  virtual int32_t NRows() = 0;
  virtual bool GetCell(int32_t row, int32_t col, double& v) = 0;
  virtual void SetCell(int32_t row, int32_t col, double v, bool valid) = 0;
  // Afterwards row k (1-based) holds what row order[k - 1] held before, in
  // every column; order is a permutation of 1 .. order.size().
  virtual void PermuteRows(const std::vector<int32_t>& order) = 0;
};

// The order of rows 1 .. n sorted on the columns of keys, the first key the
// most significant, each ascending (dir 1) or descending (dir -1) with empty
// cells last in both directions, ties kept in their order before the sort.
struct TSortKey {
  int32_t Col;
  int Dir;
};
std::vector<int32_t> SortOrder(TTableAccess& t, int32_t n, const std::vector<TSortKey>& keys);
// One column, moving each row once.
void SortRows(TTableAccess& t, int32_t n, int32_t col, int dir);
// The order successive stable ascending sorts on the observations (column
// nDim + 1) and then on columns 1 .. nDim give: by column nDim, ties by
// nDim - 1, ... down to column 1, then by the observation.
void SortAll(TTableAccess& t, int32_t n, int32_t nDim);

// |a - b| <= tolerance; a tolerance of 0 means relative 1e-12 of the smaller
// magnitude, at least 1e-12.
bool SameValue(double a, double b, double tolerance);
bool SameTuple(const double* a, const double* b, int32_t n, double tolerance);

// The distinct tuples of independent values (columns 1 .. nDim) of the rows
// whose tuple is complete, in the order first met, with the rows holding
// each. A row belongs to the first tuple it equals, as a linear search in
// that order would find it.
struct TValueList {
  int32_t NDim = 0;
  std::vector<double> Values; // NValues() tuples of NDim
  std::vector<int32_t> Counts;
  // Per data row (index row - 1): its tuple, -1 for an incomplete row.
  std::vector<int32_t> RowTuple;
  int32_t NValues() const { return int32_t(Counts.size()); }
  const double* Tuple(int32_t i) const { return Values.data() + size_t(i) * size_t(NDim); }
};
// Returns the number of duplicate rows (rows beyond the first of a tuple).
int32_t MakeValueList(TTableAccess& t, int32_t nDim, double tolerance, TValueList& list);
// The first tuple of the list equal to values, -1 for none.
int32_t FindValues(const TValueList& list, const double* values, double tolerance);
// The first data row whose complete tuple equals values, -1 for none.
int32_t FindDataRow(TTableAccess& t, int32_t nDim, const double* values, double tolerance);
// Every row of a repeated tuple but its topmost loses its column-1 value,
// so it drops out of fits and plots while the row stays. Returns the number
// of cells emptied.
int32_t RemoveDuplicates(TTableAccess& t, TValueList& list);

// The search of "Find Next Duplicate" from the current row: Found when a
// row repeats the non-empty row before it, Suspect when none does but a row
// steps against the columns' sort order (Row is the first such), else None.
enum class TFindResult { Found, Suspect, None };
struct TFindNext {
  TFindResult Result = TFindResult::None;
  int32_t Row = -1;
};
TFindNext FindNextDuplicate(TTableAccess& t, int32_t nDim, int32_t currentRow);

// A table in memory (columns 1 .. cols), for callers that hold numbers
// without a grid.
class TMemoryTable : public TTableAccess {
public:
  TMemoryTable(int32_t rows, int32_t cols);
  int32_t NRows() override { return m_rows; }
  bool GetCell(int32_t row, int32_t col, double& v) override;
  void SetCell(int32_t row, int32_t col, double v, bool valid) override;
  void PermuteRows(const std::vector<int32_t>& order) override;
  // NaN for an empty cell.
  double At(int32_t row, int32_t col) const;

private:
  int32_t m_rows, m_cols;
  std::vector<double> m_cells; // column-major
};

} // namespace TableOps
