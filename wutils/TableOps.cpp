/*
 * Sorts table rows, groups rows with equal leading columns and looks for places where a grid of
 * values repeats or breaks its order. It reads and changes tables through TTableAccess, with rows
 * and columns counted from 1, while tuple indices count from 0. MakeValueList builds the list of
 * distinct tuples that FindValues searches and RemoveDuplicates uses up; SameValue decides
 * equality for these, and for the duplicate search with tolerance 0. TMemoryTable is a table in
 * memory that marks empty cells with NaN.
 */
#include "wutils/TableOps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace TableOps {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The widest distance at which b can still equal a: for tolerance 0 the
// relative bound uses the smaller magnitude, which is at most |a|.
double Window(double a, double tolerance) {
  // For tolerance 0 and a = 1000 this gives 1e-9; below a magnitude of 1 the floor of 1e-12
  // applies.
  const double w = tolerance > 0 ? tolerance : std::max(std::fabs(a) * 1e-12, 1e-12);
  // Rounding of a +- w must not drop a value that SameValue accepts.
  return w * (1 + 1e-9);
}

} // namespace

// Element i of the result is the number of the row that belongs at position i + 1. Values 3,
// empty, 5 sorted downwards give 3, 1, 2.
std::vector<int32_t> SortOrder(TTableAccess& t, int32_t n, const std::vector<TSortKey>& keys) {
  n = std::clamp(n, 0, t.NRows());
  const size_t nk = keys.size();
  // Keys copied once, row by row, so the comparison reads no cells.
  std::vector<double> k(size_t(n) * nk);
  for (int32_t r = 1; r <= n; ++r)
    for (size_t j = 0; j < nk; ++j) {
      double v;
      // NaN stands for an empty cell, so one array holds both the value and whether there is one.
      k[size_t(r - 1) * nk + j] = t.GetCell(r, keys[j].Col, v) ? v : NaN;
    }
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 1);
  // Stable, so rows with equal keys keep their order. Empty cells are sorted out by the flags and
  // never reach < or >, as NaN there would break the consistent ordering the sort requires.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    const double* ka = &k[size_t(a - 1) * nk];
    const double* kb = &k[size_t(b - 1) * nk];
    for (size_t j = 0; j < nk; ++j) {
      const bool ha = !std::isnan(ka[j]), hb = !std::isnan(kb[j]);
      if (ha && hb) {
        if (ka[j] == kb[j]) continue;
        return keys[j].Dir >= 0 ? ka[j] < kb[j] : ka[j] > kb[j];
      }
      if (ha != hb) return ha; // empty last, whatever the direction
    }
    return false;
  });
  return order;
}

namespace {

// A permutation that leaves each row in place is not applied, so sorting a sorted table does not
// touch it.
void Apply(TTableAccess& t, const std::vector<int32_t>& order) {
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] != int32_t(i) + 1) {
      t.PermuteRows(order);
      return;
    }
}

} // namespace

void SortRows(TTableAccess& t, int32_t n, int32_t col, int dir) {
  Apply(t, SortOrder(t, n, {{col, dir >= 0 ? 1 : -1}}));
}

void SortAll(TTableAccess& t, int32_t n, int32_t nDim) {
  std::vector<TSortKey> keys;
  // The last independent column is the main key and column 1 varies fastest; for nDim = 2 the keys
  // are columns 2, 1, 3.
  for (int32_t c = nDim; c >= 1; --c)
    keys.push_back({c, 1});
  keys.push_back({nDim + 1, 1});
  Apply(t, SortOrder(t, n, keys));
}

bool SameValue(double a, double b, double tolerance) {
  // A positive tolerance is an absolute distance; otherwise the bound is relative, with a floor so
  // that values near 0 can match. Equality does not carry over: with tolerance 1, 0 equals 1 and 1
  // equals 1.5, but 0 does not equal 1.5.
  const double eps =
      tolerance > 0 ? tolerance : std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  return std::fabs(a - b) <= eps;
}

bool SameTuple(const double* a, const double* b, int32_t n, double tolerance) {
  for (int32_t i = 0; i < n; ++i)
    if (!SameValue(a[i], b[i], tolerance)) return false;
  return true;
}

namespace {

bool ReadTuple(TTableAccess& t, int32_t row, int32_t nDim, double* out) {
  // Stops at the first empty cell, so after a false result the buffer may be partly filled.
  for (int32_t c = 1; c <= nDim; ++c)
    if (!t.GetCell(row, c, out[c - 1])) return false;
  return true;
}

// The tuples met so far, ordered by their first value: a new row looks only
// at the tuples whose first value lies within its window, and takes the one
// met first, as a linear search from the top would.
class TTupleIndex {
public:
  // Keeps a reference and no copy: the list must outlive the index, and a tuple must be in the
  // list before Find can meet its index.
  explicit TTupleIndex(const TValueList& list) : m_list(list) {}
  // Reads values[0], so it needs at least one column. The map runs by value, not by age, so the
  // scan covers the whole window and keeps the lowest index.
  int32_t Find(const double* values, double tolerance) const {
    const double w = Window(values[0], tolerance);
    int32_t best = -1;
    for (auto it = m_byFirst.lower_bound(values[0] - w);
         it != m_byFirst.end() && it->first <= values[0] + w; ++it)
      if ((best < 0 || it->second < best) &&
          SameTuple(m_list.Tuple(it->second), values, m_list.NDim, tolerance))
        best = it->second;
    return best;
  }
  void Add(double first, int32_t index) { m_byFirst.emplace(first, index); }

private:
  const TValueList& m_list;
  std::multimap<double, int32_t> m_byFirst;
};

} // namespace

// Returns how many complete rows repeat an earlier tuple. One column holding 5, 7, empty, 5 gives
// the values 5 and 7, the counts 2 and 1, the row tuples 0, 1, -1, 0 and the result 1.
int32_t MakeValueList(TTableAccess& t, int32_t nDim, double tolerance, TValueList& list) {
  list = TValueList();
  list.NDim = std::max(nDim, 0);
  const int32_t n = t.NRows();
  list.RowTuple.assign(size_t(std::max(n, 0)), -1);
  if (nDim <= 0) return 0;
  TTupleIndex index(list);
  std::vector<double> row(static_cast<size_t>(nDim));
  int32_t duplicates = 0;
  for (int32_t r = 1; r <= n; ++r) {
    // A row with an empty cell belongs to no tuple and keeps the -1 set above.
    if (!ReadTuple(t, r, nDim, row.data())) continue;
    int32_t k = index.Find(row.data(), tolerance);
    if (k < 0) {
      k = list.NValues();
      list.Values.insert(list.Values.end(), row.begin(), row.end());
      list.Counts.push_back(1);
      index.Add(row[0], k);
    } else {
      ++list.Counts[size_t(k)];
      ++duplicates;
    }
    list.RowTuple[size_t(r - 1)] = k;
  }
  return duplicates;
}

int32_t FindValues(const TValueList& list, const double* values, double tolerance) {
  for (int32_t i = 0; i < list.NValues(); ++i)
    if (SameTuple(list.Tuple(i), values, list.NDim, tolerance)) return i;
  return -1;
}

int32_t FindDataRow(TTableAccess& t, int32_t nDim, const double* values, double tolerance) {
  if (nDim <= 0) return -1;
  std::vector<double> row(static_cast<size_t>(nDim));
  for (int32_t r = 1; r <= t.NRows(); ++r)
    if (ReadTuple(t, r, nDim, row.data()) && SameTuple(row.data(), values, nDim, tolerance))
      return r;
  return -1;
}

int32_t RemoveDuplicates(TTableAccess& t, TValueList& list) {
  int32_t removed = 0;
  // Runs from the bottom so that the topmost row of each tuple survives. Rows are not deleted,
  // only their first cell is emptied, so the row numbers in the list stay valid. The list must
  // come from this table in its present state.
  for (int32_t r = int32_t(list.RowTuple.size()); r >= 1; --r) {
    const int32_t k = list.RowTuple[size_t(r - 1)];
    if (k < 0 || list.Counts[size_t(k)] < 2) continue;
    t.SetCell(r, 1, 0, false);
    --list.Counts[size_t(k)];
    list.RowTuple[size_t(r - 1)] = -1;
    ++removed;
  }
  return removed;
}

TFindNext FindNextDuplicate(TTableAccess& t, int32_t nDim, int32_t currentRow) {
  TFindNext result;
  const int32_t n = t.NRows();
  if (nDim <= 0 || n <= 0) return result;
  const size_t nd = size_t(nDim);
  std::vector<bool> ascending(nd, true);
  // How many rows each column's first value lasts: the fastest-changing
  // column weighs least. A column that never changes ranks slowest.
  std::vector<int64_t> run(nd, int64_t(n) + 1);
  for (size_t k = 0; k < nd; ++k) {
    const int32_t c = int32_t(k) + 1;
    double p = 0, q;
    int32_t r1 = 1;
    while (r1 <= n && !t.GetCell(r1, c, p))
      ++r1;
    if (r1 > n) continue;
    for (int32_t r2 = r1 + 1; r2 <= n; ++r2)
      if (t.GetCell(r2, c, q) && !SameValue(p, q, 0)) {
        ascending[k] = q >= p;
        run[k] = r2 - r1;
        break;
      }
  }
  std::vector<int64_t> weight(nd, 0);
  int64_t w = 1;
  for (size_t pass = 0; pass < nd; ++pass) {
    size_t best = nd;
    // Weight 0 marks a column not yet ranked. Ranks get 1, 10, 100 and so on, so a step in a
    // slower column outweighs opposite steps in the faster ones; equal runs go to the lower column
    // first.
    for (size_t k = 0; k < nd; ++k)
      if (weight[k] == 0 && (best == nd || run[k] < run[best])) best = k;
    weight[best] = w;
    w *= 10;
  }

  currentRow = std::clamp(currentRow, 1, n);
  std::vector<double> last(nd, 0);
  std::vector<bool> have(nd, false);
  for (size_t k = 0; k < nd; ++k) {
    double v;
    have[k] = t.GetCell(currentRow, int32_t(k) + 1, v);
    if (have[k]) last[k] = v;
  }
  int32_t firstSuspect = -1;
  bool wrapped = false;
  std::vector<double> cells(nd);
  std::vector<bool> present(nd);
  int32_t r = currentRow;
  for (;;) {
    if (++r > n) {
      r = 1;
      wrapped = true;
    }
    bool any = false;
    for (size_t k = 0; k < nd; ++k) {
      present[k] = t.GetCell(r, int32_t(k) + 1, cells[k]);
      any = any || present[k];
    }
    if (any) {
      // Adds the weight of a column that moves its expected way and subtracts it for one that
      // moves back. With weights 1 and 10, going from (3,1) to (1,2) scores -1 + 10 = 9, a normal
      // step; an unchanged row scores 0, a duplicate.
      int64_t score = 0;
      for (size_t k = 0; k < nd; ++k) {
        if (present[k]) {
          const double v = cells[k];
          if (have[k] && !SameValue(v, last[k], 0)) {
            const bool follows = ascending[k] ? v > last[k] : v < last[k];
            score += follows ? weight[k] : -weight[k];
          } else if (!have[k]) {
            score -= weight[k];
          }
          last[k] = v;
          have[k] = true;
        } else if (have[k]) {
          // Empty cells rank last, as in SortOrder: going from a value to an empty cell is a step
          // forward, and the reverse a step back.
          score += weight[k];
          have[k] = false;
        }
      }
      if (score == 0) {
        result.Result = TFindResult::Found;
        result.Row = r;
        return result;
      }
      // Going from the last row round to the first should step back, so there a forward step is
      // the odd one. The suspect is only remembered, because a duplicate further on takes
      // precedence.
      if (firstSuspect < 0 && ((!wrapped && score <= 0) || (wrapped && score > 0)))
        firstSuspect = r;
      // Cleared only by a row with data, so empty rows at the top do not use up the exception for
      // the wrap.
      wrapped = false;
    }
    // Tested at the end, so the starting row is itself examined last, after the whole round.
    if (r == currentRow) break;
  }
  if (firstSuspect >= 0) {
    result.Result = TFindResult::Suspect;
    result.Row = firstSuspect;
  }
  return result;
}

TMemoryTable::TMemoryTable(int32_t rows, int32_t cols)
    : m_rows(std::max(rows, 0)), m_cols(std::max(cols, 0)),
      m_cells(size_t(m_rows) * size_t(m_cols), NaN) {}

bool TMemoryTable::GetCell(int32_t row, int32_t col, double& v) {
  if (row < 1 || row > m_rows || col < 1 || col > m_cols) return false;
  // Columns lie one after the other: in a table of 10 rows, row 3 of column 2 is element 12.
  v = m_cells[size_t(col - 1) * size_t(m_rows) + size_t(row - 1)];
  // An infinite value also reads as empty here, while At returns it as stored.
  return std::isfinite(v);
}

void TMemoryTable::SetCell(int32_t row, int32_t col, double v, bool valid) {
  if (row < 1 || row > m_rows || col < 1 || col > m_cols) return;
  m_cells[size_t(col - 1) * size_t(m_rows) + size_t(row - 1)] = valid ? v : NaN;
}

double TMemoryTable::At(int32_t row, int32_t col) const {
  if (row < 1 || row > m_rows || col < 1 || col > m_cols) return NaN;
  return m_cells[size_t(col - 1) * size_t(m_rows) + size_t(row - 1)];
}

void TMemoryTable::PermuteRows(const std::vector<int32_t>& order) {
  const size_t n = std::min(order.size(), size_t(m_rows));
  std::vector<double> tmp(n);
  for (int32_t c = 0; c < m_cols; ++c) {
    double* col = m_cells.data() + size_t(c) * size_t(m_rows);
    // Collected in tmp first, since writing in place would overwrite rows still to be read. Rows
    // beyond the length of the order stay put; its entries must lie in 1..m_rows, as they are not
    // checked here.
    for (size_t i = 0; i < n; ++i)
      tmp[i] = col[order[i] - 1];
    std::copy(tmp.begin(), tmp.end(), col);
  }
}

} // namespace TableOps
