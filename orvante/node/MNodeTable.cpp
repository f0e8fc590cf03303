// Tables of text (tab and line form), CSV quoting, and copying settings and
// parameters between nodes of the same kind.
#include <algorithm>

#include <cmath>
#include <limits>

#include "orvante/node/MNode.h"
#include "orvante/node/MNodePair.h"
#include "utils/Worker.h"

namespace MNode {

void ReadArray(TStringArrayArray& table, std::string_view text) {
  table.clear();
  if (text.empty()) return;
  size_t row = 0, col = 0, p = 0;
  const size_t n = text.size();
  while (p < n) {
    size_t e = p;
    while (e < n && text[e] != '\t' && text[e] != '\r' && text[e] != '\n')
      ++e;
    if (table.size() <= row) table.resize(row + 1);
    if (table[row].size() <= col) table[row].resize(col + 1);
    table[row][col] = std::string(text.substr(p, e - p));
    if (e >= n) break;
    const char c = text[e];
    p = e + 1;
    if (c == '\t') {
      ++col;
    } else {
      ++row;
      col = 0;
      if (p < n && (text[p] == '\r' || text[p] == '\n') && text[p] != c) ++p;
    }
  }
}

std::string StringRep(const TStringArrayArray& table) {
  std::string s;
  for (const TStringArray& row : table) {
    for (size_t k = 0; k < row.size(); ++k) {
      if (k) s += '\t';
      s += Trim(row[k]);
    }
    s += '\n';
  }
  return s;
}

int32_t TrimArray(TStringArrayArray& table) {
  for (TStringArray& row : table)
    while (!row.empty() && Trim(row.back()).empty())
      row.pop_back();
  while (!table.empty() && table.back().empty())
    table.pop_back();
  size_t w = 0;
  for (const TStringArray& row : table)
    w = std::max(w, row.size());
  return int32_t(w);
}

bool HasDuplicateRows(const TStringArrayArray& table, int32_t& first, int32_t& second,
                      bool ignoreBlank) {
  for (size_t i = 0; i < table.size(); ++i) {
    const TStringArray& a = table[i];
    if (a.empty()) continue;
    if (ignoreBlank && std::all_of(a.begin(), a.end(), [](auto& s) { return s.empty(); })) continue;
    for (size_t j = 0; j < i; ++j) {
      const TStringArray& b = table[j];
      if (b.size() != a.size()) continue;
      bool same = true;
      for (size_t k = 0; k < a.size() && same; ++k)
        same = SameText(a[k], b[k]);
      if (same) {
        first = int32_t(j);
        second = int32_t(i);
        return true;
      }
    }
  }
  return false;
}

int32_t AddToArray(TMNodeArray& list, TMNode* node) {
  auto it = std::find(list.begin(), list.end(), node);
  if (it != list.end()) return int32_t(it - list.begin());
  list.push_back(node);
  return int32_t(list.size()) - 1;
}

std::string CSVQuote(std::string_view text) {
  if (text.find_first_of("\",") == std::string_view::npos) return std::string(text);
  std::string s = "\"";
  for (char c : text) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

namespace {

// The matrix of one kind of pair: bras down, kets across.
struct TMatrixBlock {
  std::string Name;
  TMNodeArray Bras, Kets;
  std::vector<std::vector<double>> Values; // [bra][ket], NaN where no pair is
};

const TMNodePair* LinkedPair(const TMNode* node) {
  const auto* p = dynamic_cast<const TMNodePair*>(node);
  return p && p->Bra() && p->Ket() ? p : nullptr;
}

TMatrixBlock* FindBlock(std::vector<TMatrixBlock>& blocks, const std::string& name) {
  for (TMatrixBlock& b : blocks)
    if (b.Name == name) return &b;
  return nullptr;
}

} // namespace

void MatrixExport(TextChannel& out, const TMNodeArray& list) {
  std::vector<TMatrixBlock> blocks;
  for (TMNode* node : list) {
    const auto* pair = dynamic_cast<const TMNodePair*>(node);
    if (!pair) continue;
    if (!LinkedPair(pair)) {
      // An unresolved pair has no row or column to go to; the rest of the
      // export is still sound.
      Worker::Log().WriteLn("Matrix export: " + pair->UniqueName(false) +
                            " skipped, its bra or ket is missing");
      continue;
    }
    const std::string name = pair->PairName();
    TMatrixBlock* b = FindBlock(blocks, name);
    if (!b) {
      blocks.push_back({name, {}, {}, {}});
      b = &blocks.back();
    }
    AddToArray(b->Bras, pair->Bra());
    AddToArray(b->Kets, pair->Ket());
  }
  for (TMatrixBlock& b : blocks) {
    TMNodeArraySorter(b.Bras).Sort();
    TMNodeArraySorter(b.Kets).Sort();
    b.Values.assign(b.Bras.size(),
                    std::vector<double>(b.Kets.size(), std::numeric_limits<double>::quiet_NaN()));
  }
  for (TMNode* node : list) {
    const TMNodePair* pair = LinkedPair(node);
    if (!pair) continue;
    TMatrixBlock* b = FindBlock(blocks, pair->PairName());
    const size_t i = size_t(AddToArray(b->Bras, pair->Bra()));
    const size_t j = size_t(AddToArray(b->Kets, pair->Ket()));
    double& cell = b->Values[i][j];
    if (std::isfinite(cell))
      throw EReportException("Duplicate matrix elements:" + pair->UniqueName(false));
    cell = pair->GetParameter(1);
  }
  for (const TMatrixBlock& b : blocks) {
    std::string line = CSVQuote(b.Name) + ",";
    for (const TMNode* k : b.Kets)
      line += CSVQuote(k->GetName()) + ",";
    out.WriteLn(line);
    for (size_t i = 0; i < b.Bras.size(); ++i) {
      line = CSVQuote(b.Bras[i]->GetName()) + ",";
      for (size_t j = 0; j < b.Kets.size(); ++j) {
        if (std::isfinite(b.Values[i][j])) line += FloatToStr(b.Values[i][j]);
        line += ",";
      }
      out.WriteLn(line);
    }
  }
}

} // namespace MNode

bool TMNodeArraySorter::InOrder(int32_t i, int32_t j) {
  TMNode*& a = Items[size_t(i)];
  TMNode*& b = Items[size_t(j)];
  if (a->CompareNameWith(b) <= 0) return true;
  std::swap(a, b);
  return false;
}

void TMNode::GetSettings(const TMNode* source) {
  const int32_t n = std::min(NSettings(), source->NSettings());
  for (int32_t i = 1; i <= n; ++i)
    SetSettingFromStr(i, source->SettingToStr(i));
}

void TMNode::GetParameters(const TMNode* source) {
  const int32_t n = std::min(GetNParameters(), source->GetNParameters());
  for (int32_t i = 1; i <= n; ++i) {
    SetParameter(i, source->GetParameter(i));
    SetFloating(i, source->GetFloating(i));
    SetIncrement(i, source->GetIncrement(i));
    SetStdDev(i, source->GetStdDev(i));
  }
}
