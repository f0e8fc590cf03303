/*
 * Turns text into numbers in two ways. The cursor functions walk a NUL-terminated text and keep
 * field positions, so an empty field leaves a gap; TryReadTabbedLine never crosses a line ending,
 * which SkipLineEnding has to step over. The array readers split a bounded text into words and
 * drop empty fields, so positions are lost there. Both convert floating-point words with
 * MathSup::TryStrToFloatEx, but the first way reports a bad number by returning false and the
 * second by raising EConvertError.
 */
#include "lutils/TabbedLine.h"

#include <cmath>
#include <vector>

#include "utils/RunTime.h"

namespace TabbedLine {

namespace {

inline bool IsLineEnd(char c) {
  return c == '\n' || c == '\r' || c == '\0';
}
inline bool IsBlank(char c) {
  return c == ' ';
}
inline bool IsHard(TTabSeparator s, char c) {
  switch (s) {
  case TTabSeparator::tlAny:
    return c == '\t' || c == ',';
  case TTabSeparator::tlTab:
    return c == '\t';
  case TTabSeparator::tlComma:
    return c == ',';
  case TTabSeparator::tlBlank:
    return false;
  }
  return false;
}
// Characters that end a number field.
inline bool EndsField(TTabSeparator s, char c) {
  if (IsLineEnd(c)) return true;
  switch (s) {
  case TTabSeparator::tlAny:
    return c == ' ' || c == '\t' || c == ',';
  case TTabSeparator::tlTab:
    return c == '\t';
  case TTabSeparator::tlComma:
    return c == ',';
  case TTabSeparator::tlBlank:
    return c == ' ' || c == '\t';
  }
  return true;
}
// Blanks that are no field of their own.
inline bool IsPad(TTabSeparator s, char c) {
  return c == ' ' || (s == TTabSeparator::tlBlank && c == '\t');
}

} // namespace

bool TryReadTabbedLine(TTabSeparator Separator, const char*& Cursor, int32_t& Count,
                       double* Targets) {
  if (!Cursor) return false;
  const int32_t want = Count;
  if (want <= 0) {
    Count = 0;
    return true;
  }
  // Values go to a scratch array first, so that a bad field changes nothing.
  constexpr int kLocal = 32;
  double localValues[kLocal];
  bool localSet[kLocal];
  std::vector<double> heapValues;
  // Chars rather than vector<bool>, which offers no array of bool to point at.
  std::vector<char> heapSet;
  double* values = localValues;
  bool* set = localSet;
  if (want > kLocal) {
    heapValues.resize(size_t(want));
    heapSet.assign(size_t(want), 0);
    values = heapValues.data();
    set = reinterpret_cast<bool*>(heapSet.data());
  } else {
    for (int i = 0; i < want; ++i)
      set[i] = false;
  }

  const char* p = Cursor;
  int32_t pos = 0;   // the next field position
  int32_t last = -1; // position of the last number read
  char lastHard = 0; // the hard separator that ended the previous field
  bool atStart = true;
  // With tlAny, "1,,3" puts 1 at position 0 and takes the first comma with it; the second comma
  // repeats lastHard and moves pos to 2, where 3 lands. Count becomes 3 and Targets[1] is
  // untouched. In "1,\t2" the tab differs from lastHard, so 2 lands at position 1.
  while (pos < want) {
    while (IsPad(Separator, *p))
      ++p;
    if (IsLineEnd(*p)) break;
    if (IsHard(Separator, *p)) {
      // A hard separator where a field should start: an empty field when it
      // opens the line or repeats the one before, else part of one separator.
      if (atStart || *p == lastHard || Separator != TTabSeparator::tlAny) ++pos;
      lastHard = *p;
      atStart = false;
      ++p;
      continue;
    }
    const char* start = p;
    while (!EndsField(Separator, *p))
      ++p;
    const char* end = p;
    // With tlTab or tlComma a blank does not end a field, so blanks before the separator are cut
    // off here.
    while (end > start && (end[-1] == ' ' || end[-1] == '\t'))
      --end;
    double v;
    if (!MathSup::TryStrToFloatEx(std::string_view(start, size_t(end - start)), v)) {
      // Count keeps the caller's value on this path; only Cursor changes.
      Cursor = start;
      return false;
    }
    values[pos] = v;
    set[pos] = true;
    last = pos;
    ++pos;
    atStart = false;
    lastHard = 0;
    // The separator after the field: blanks, then at most one hard separator
    // that belongs to this field.
    while (IsPad(Separator, *p))
      ++p;
    if (IsHard(Separator, *p)) {
      lastHard = *p;
      ++p;
    }
  }
  for (int32_t i = 0; i <= last; ++i)
    if (set[i]) Targets[i] = values[i];
  // Counted from the last number, not from pos, so trailing empty fields are left out: "1,2,,"
  // gives 2.
  Count = last + 1;
  Cursor = *p == '\0' ? nullptr : p;
  return true;
}

bool SkipLineEnding(const char*& Cursor) {
  if (!Cursor) return false;
  const char c = *Cursor;
  if (c != '\n' && c != '\r') return false;
  ++Cursor;
  const char other = c == '\n' ? '\r' : '\n';
  // Only the other character joins the first, so "\r\n" is one ending and "\n\n" is two.
  if (*Cursor == other) ++Cursor;
  if (*Cursor == '\0') Cursor = nullptr;
  return true;
}

bool SkipItem(const char*& Cursor) {
  if (!Cursor) return false;
  const char* p = Cursor;
  while (*p == ' ' || *p == '\t')
    ++p;
  // Even when the result is false, the cursor has moved past the blanks and tabs before the line
  // end.
  if (IsLineEnd(*p)) {
    Cursor = *p == '\0' ? nullptr : p;
    return false;
  }
  // A comma standing here is an empty item and is skipped as one; tabs in front were already
  // passed over and count for nothing.
  while (!EndsField(TTabSeparator::tlAny, *p))
    ++p;
  while (*p == ' ')
    ++p;
  if (*p == '\t' || *p == ',') ++p;
  while (*p == ' ')
    ++p;
  Cursor = *p == '\0' ? nullptr : p;
  return true;
}

std::string WriteArray(const TDoubleArray& A) {
  std::string s;
  s.reserve(A.size() * 12);
  for (double x : A) {
    // Negative zero compares equal to 0, so the sign bit has to tell the two apart.
    if (x == 0 && std::signbit(x))
      s += "-0";
    else
      s += FloatToStr(x);
    s += '\n';
  }
  return s;
}

namespace {

template <class F> void ForEachWord(std::string_view text, F&& f) {
  size_t i = 0;
  const size_t n = text.size();
  auto sep = [](char c) {
    return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n' || c == '\0';
  };
  while (i < n) {
    while (i < n && sep(text[i]))
      ++i;
    const size_t start = i;
    while (i < n && !sep(text[i]))
      ++i;
    if (i > start) f(text.substr(start, i - start));
  }
}

// Being noreturn, it ensures that the converters below never return an unset v.
[[noreturn]] void BadNumber(std::string_view w) {
  throw EConvertError("Bad number:" + std::string(w));
}

template <class A, class F> A ReadWords(std::string_view text, F&& conv) {
  A out;
  ForEachWord(text, [&](std::string_view w) { out.push_back(conv(w)); });
  return out;
}

double ToDouble(std::string_view w) {
  double v;
  if (!MathSup::TryStrToFloatEx(w, v)) BadNumber(w);
  return v;
}
int32_t ToInt(std::string_view w) {
  int32_t v;
  if (!TryStrToInt(w, v)) BadNumber(w);
  return v;
}
int64_t ToInt64(std::string_view w) {
  int64_t v;
  if (!TryStrToInt64(w, v)) BadNumber(w);
  return v;
}

template <class A, class F> std::vector<A> ReadLines(std::string_view text, F&& conv) {
  std::vector<A> out;
  size_t i = 0;
  // The last piece has e equal to the size, so i ends one past it and the loop stops. The empty
  // piece between CR and LF gives an empty row, dropped just like a blank line.
  while (i <= text.size()) {
    size_t e = text.find_first_of("\r\n", i);
    if (e == std::string_view::npos) e = text.size();
    A row = ReadWords<A>(text.substr(i, e - i), conv);
    if (!row.empty()) out.push_back(std::move(row));
    i = e + 1;
  }
  return out;
}

} // namespace

TDoubleArray ReadArray(std::string_view Text) {
  return ReadWords<TDoubleArray>(Text, ToDouble);
}
TIntegerArray ReadIntegerArray(std::string_view Text) {
  return ReadWords<TIntegerArray>(Text, ToInt);
}
TInt64Array ReadInt64Array(std::string_view Text) {
  return ReadWords<TInt64Array>(Text, ToInt64);
}
TDoubleArrayArray ReadArrayArray(std::string_view Text) {
  return ReadLines<TDoubleArray>(Text, ToDouble);
}
TIntegerArrayArray ReadIntegerArrayArray(std::string_view Text) {
  return ReadLines<TIntegerArray>(Text, ToInt);
}

int32_t PurgeArray(TDoubleArray& A) {
  // k never gets ahead of the element being read, so no unread value is overwritten: {1, NaN, 3}
  // becomes {1, 3} and 2 is returned.
  size_t k = 0;
  for (double x : A)
    if (std::isfinite(x)) A[k++] = x;
  A.resize(k);
  return int32_t(k);
}

} // namespace TabbedLine
