/*
 * Answers isotope queries by scanning the constant Nuclei table, and computes formula masses with
 * a parser built on those queries. Searches by name first cut the number off the label. A failed
 * search is reported as a negative Mass, which FindExactMass passes on and the parser turns into a
 * malformed formula. Once the parser's ok flag is false, its element lists stop reading.
 */
#include "utils/NuclearInfo.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "utils/CharType.h"
#include "utils/RunTime.h"

namespace NuclearInfo {

namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsNonZeroDigit(char c) {
  return c >= '1' && c <= '9';
}

TNuclearInfo NotFound() {
  TNuclearInfo r;
  r.Mass = -1;
  return r;
}

// The retry with threshold 0 cannot recurse again. Of two matches with abundances 0 and 99 it
// returns the second; if both are 0, it returns -1.
TNuclearInfo FindNucleusTrimmed(double A, const std::string& Name, double MinAbundance) {
  TNuclearInfo result = NotFound();
  bool found = false;
  for (const TNuclearInfo& n : Nuclei) {
    // Both limits are strict: A = 13.5 matches neither 13 nor 14, and a threshold of 0 excludes an
    // abundance of 0.
    if (!(std::fabs(n.MassNumber - A) < 0.5 && n.Abundance > MinAbundance &&
          (Name.empty() || SameText(Name, n.Symbol))))
      continue;
    if (!found) {
      result = n;
      found = true;
      continue;
    }
    // A second match: a negative threshold asks for the naturally occurring one.
    if (MinAbundance < 0) return FindNucleusTrimmed(A, Name, 0);
    result.Mass = -2;
    break;
  }
  return result;
}

// Recursive-descent reader of chemical formulas. The end of the text reads as
// a zero character, as do positions past it.
class FormulaParser {
public:
  FormulaParser(std::string_view text, bool isotopes) : m_text(text), m_isotopes(isotopes) {}

  bool ok = true;

  char Peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
  bool AtEnd() const { return m_pos >= m_text.size(); }
  void Skip() { ++m_pos; }

  double ElementList() {
    double sum = 0;
    // The ")" is left unread for the caller, since Item needs it to close its group.
    while (ok && !AtEnd() && Peek() != ')')
      sum += Item();
    return sum;
  }

private:
  // Digits from the current position; a number too large for any count or
  // mass number makes the formula malformed rather than wrapping.
  int64_t Number() {
    int64_t v = 0;
    while (CharType::IsCharDigit(Peek())) {
      // The limit is 214748363, the largest value that can take any further digit within int32_t.
      // The remaining digits are still consumed.
      if (v > (std::numeric_limits<int32_t>::max() - 9) / 10)
        ok = false;
      else
        v = v * 10 + (Peek() - '0');
      Skip();
    }
    return v;
  }

  double Item() {
    double value;
    if (Peek() == '(') {
      Skip();
      value = ElementList();
      if (Peek() == ')')
        Skip();
      else
        ok = false;
    } else {
      value = Atom();
    }
    // In "(CH3)2CO" the 2 multiplies the whole group. A count of 0 is not read here, so in "H0"
    // the 0 reaches Atom and makes the formula malformed.
    if (ok && IsNonZeroDigit(Peek())) value *= static_cast<double>(Number());
    return value;
  }

  double Atom() {
    bool isotope = m_isotopes;
    int64_t massNumber = 0;
    if (Peek() == '^') {
      Skip();
      isotope = true;
      // A "^" without a number leaves 0, for which FindExactMass takes the most abundant isotope.
      if (IsNonZeroDigit(Peek())) massNumber = Number();
    }
    if (!IsUpper(Peek())) {
      ok = false;
      return 0;
    }
    std::string symbol(1, Peek());
    Skip();
    // Case separates the symbols: "CO" is read as C and O, "Co" as one symbol.
    while (IsLower(Peek())) {
      symbol += Peek();
      Skip();
    }
    double mass = isotope ? FindExactMass(static_cast<double>(massNumber), symbol, false)
                          : StandardWeight(symbol);
    // Rejects the negative search results and also a weight of 0.
    if (!(mass > 0)) ok = false;
    return mass;
  }

  std::string_view m_text;
  size_t m_pos = 0;
  bool m_isotopes;
};

} // namespace

int32_t TrimNucleusNumber(std::string& Name) {
  size_t k = 0;
  while (k < Name.size() && k < 3 && IsLetter(Name[k]))
    ++k;
  const char* first = Name.data() + k;
  const char* last = Name.data() + Name.size();
  int32_t v = -1;
  auto [ptr, ec] = std::from_chars(first, last, v);
  // "C13" gives 13, while "C" and "C13x" give -1. Name is cut only afterwards, because first and
  // last point into it.
  if (first == last || ec != std::errc() || ptr != last) v = -1;
  Name.resize(k);
  return v;
}

TNuclearInfo FindNucleus(double A, std::string Name, double MinAbundance) {
  TrimNucleusNumber(Name);
  if (std::fabs(A - 2) < 0.5 && Name.empty()) Name = "H";
  return FindNucleusTrimmed(A, Name, MinAbundance);
}

TNuclearInfo FindMostAbundantNucleus(std::string Name, bool AllowDummy) {
  TrimNucleusNumber(Name);
  const TNuclearInfo* best = nullptr;
  for (const TNuclearInfo& n : Nuclei)
    if (SameText(Name, n.Symbol) && (!best || n.Abundance > best->Abundance)) best = &n;
  if (best) return *best;
  if (AllowDummy)
    for (std::string_view d : DummyNames)
      if (SameText(Name, d)) {
        // Mass stays 0, which tells a dummy from the -1 of a failed search.
        TNuclearInfo r;
        r.Symbol = d;
        return r;
      }
  return NotFound();
}

TNuclearInfo FindMostAbundantNucleus(int32_t Z) {
  const TNuclearInfo* best = nullptr;
  for (const TNuclearInfo& n : Nuclei)
    if (n.AtomicNumber == Z && (!best || n.Abundance > best->Abundance)) best = &n;
  return best ? *best : NotFound();
}

double FindExactMass(double A, const std::string& Name, bool AllowDummy) {
  if (A <= 0) return FindMostAbundantNucleus(Name, AllowDummy).Mass;
  // The threshold -1 admits isotopes that do not occur naturally; AllowDummy plays no part here.
  return FindNucleus(A, Name, -1).Mass;
}

double StandardWeight(const std::string& Name) {
  TNuclearInfo r = FindMostAbundantNucleus(Name, false);
  return r.Mass > 0 ? r.Weight : -1;
}

bool TryFormulaToFloat(std::string_view Formula, double& Value) {
  // The mode is settled before reading, because in "H^13C" the H already needs its exact mass.
  FormulaParser p(Formula, Formula.find('^') != std::string_view::npos);
  p.ok = !Formula.empty();
  Value = p.ElementList();
  // A ")" that closes no group ends the formula; it has to be the last
  // character, so that text after it is not silently dropped.
  if (p.ok && !p.AtEnd()) {
    p.Skip();
    if (!p.AtEnd()) p.ok = false;
  }
  return p.ok;
}

} // namespace NuclearInfo
