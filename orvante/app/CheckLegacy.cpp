/*
 * Recalculates two older kinds of line listing, one for linear molecules and one for symmetric
 * tops, and counts where the loaded model disagrees. Both checks pick the lower and upper
 * manifold, skip to the header, then parse a line, find its two levels and compare energies,
 * intensity and width. The shared helpers hand out level blocks and treat a missing one as having
 * no levels, so that a bad quantum number ends as a counted failure. RegisterChecks ties each
 * variant to its command-line option.
 */
#include "orvante/app/CheckLegacy.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/CheckOrvante.h"
#include "orvante/app/CommandLine.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/StaticField.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

namespace {

// The lower manifold is the molecule's first when that one is initial,
// otherwise its second; the upper is the other one (the lower itself when
// there is only one and one is allowed).
void Manifolds(TMolecule* mol, bool oneAllowed, TManifold*& lower, TManifold*& upper) {
  const int32_t n = mol->NManifolds();
  if (n == 0 || (n < 2 && !oneAllowed))
    throw EReportException(mol->UniqueName(false) + " needs two manifolds for this check");
  TManifold* first = mol->GetManifold(0);
  // With a single manifold second equals first, so both results point to it whichever way the flag
  // is set.
  TManifold* second = n > 1 ? mol->GetManifold(1) : first;
  const bool firstLower = first->GetFlag(TManifold::sInitial);
  lower = firstLower ? first : second;
  upper = firstLower ? second : first;
}

// Counts the transition-moment groups among the molecule's items. Both checks report a count other
// than one and then go on with the first group of their manifold pair.
int32_t GroupCount(TMolecule* mol) {
  int32_t n = 0;
  for (int32_t i = 0; i < mol->Count(); ++i)
    if (dynamic_cast<TTransitionMoments*>(mol->GetItem(i))) ++n;
  return n;
}

TEigenvalues* Block(TManifold* m, int32_t J, int32_t sym, TMixture* mix) {
  // A negative J or symmetry can come straight from a listed line. It yields no block here, and
  // the level search then reports the line.
  if (!m || J < 0 || sym < 0) return nullptr;
  return m->Eigenvalues(J, sym, CheckOrvante::LevelTypes(), StaticField::ZeroField, true,
                        mix->GetPrintLevel(), nullptr, true, 0, true);
}

int32_t Levels(TEigenvalues* b) {
  return b && b->Energies ? b->Energies->Size() : 0;
}

double WidthOf(TEigenvalues* b, int32_t i) {
  // Level numbers start at 1, so a size equal to i is still enough. A block without widths
  // contributes 0.
  return b && b->Widths && b->Widths->Size() >= i ? b->Widths->GetValue(i) : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The listing of the earlier versions

namespace OrvanteImport {

namespace {

// The check of the fixed-column listing. Run sets up the model and finds the column origin P,
// which CheckLine needs for its numeric fields. The three switches relax single comparisons: NoOm
// recomputes Omega, NoF1 skips F1 and NoOmega skips the rotational quanta.
class TOldCheck {
public:
  TOldCheck(TMixture* mix, TTextStream& s, int32_t& tried, double tol, int32_t& fail, bool noOm,
            bool noF1, bool noOmega)
      : Mix(mix), S(s), C{tried, fail, tol}, NoOm(noOm), NoF1(noF1), NoOmega(noOmega) {}

  double Run() {
    // Energies in MHz get a hundred times the given tolerance: 0.001 becomes 0.1. Position,
    // intensity and width do not use this scale.
    Scale = Mix->GetEUnits() == TEnergyUnits::MHz ? 100 : 1;
    ETol = C.Tolerance * Scale;
    Mol = dynamic_cast<TLinearMolecule*>(Mix->GetSpecies(0) ? Mix->GetSpecies(0)->GetItem(0)
                                                            : nullptr);
    if (!Mol) throw EReportException("The model is not a linear molecule");
    Manifolds(Mol, true, Lower, Upper);
    if (const int32_t n = GroupCount(Mol); n != 1) Fail(Format("%d transition moments", n));
    Group = Mol->FirstTransitionMoments(Upper, Lower);
    Hyperfine = Mol->Symmetric() && Mol->NNuclei() >= 1 && !Mol->NuclearInfo.empty() &&
                Mol->NuclearInfo[0].AsNext;
    TwoNuclei = Mol->NNuclei() == 2;
    Sim = Mix->GetSimulation(0);

    // The header's position of "ransition Str" fixes the numeric columns.
    for (;;) {
      // A stream that ends before the header returns 0 unless something was compared earlier, with
      // no line counted as tried.
      if (S.AtEndOfFile()) return C.Largest;
      Text = S.RestOfLine();
      // The first letter is left out so that either case of it matches. At least four characters
      // must precede the match, which keeps the first numeric column, P - 3, on the line.
      const size_t p = Text.find("ransition Str");
      const bool eof = S.NextLine();
      if (p != std::string::npos && p >= 4) {
        // Columns count from 1. A match at index 60 gives P = 61, so the position is read from
        // columns 58 to 69 and the intensity from 70 to 79.
        P = int32_t(p) + 1;
        break;
      }
      if (eof) return C.Largest;
    }
    // NextLine returns true at the end, so the last line is checked before the loop stops.
    while (!S.AtEndOfFile()) {
      Text = S.RestOfLine();
      Number = S.Line;
      CheckLine();
      if (S.NextLine()) break;
    }
    return C.Largest;
  }

private:
  TMixture* Mix;
  TTextStream& S;
  CheckOrvante::TCounters C;
  bool NoOm, NoF1, NoOmega;
  double Scale = 1, ETol = 0;
  TLinearMolecule* Mol = nullptr;
  TManifold *Lower = nullptr, *Upper = nullptr;
  TTransitionMoments* Group = nullptr;
  TSimulation* Sim = nullptr;
  bool Hyperfine = false, TwoNuclei = false;
  int32_t P = 0;
  std::string Text;
  int32_t Number = 0;
  // The fields of the line (doubled quanta, as listed).
  struct TSide {
    // -1 in f or F1 means that the listing gives no value, and the comparisons of that quantum are
    // then skipped.
    int32_t J = 0, Omega = 0, Sym = 0, Ev = 0, f = -1, N = 0, F1 = -1;
    double E = 0;
  } Up, Lo;
  double Position = 0, Intensity = 0, Width = 0;
  bool Nudged = false;

  void Fail(const std::string& msg) {
    if (!C.Fail()) return;
    TextChannel& log = Worker::Log();
    log.WriteLn("Line " + IntToStr(Number) + ":" + msg);
    log.WriteLn(Format("%3d%3d%2d%2d%5d%3d%2d%2d%12.4f%8.4f%8.3f%12.4f%12.4f", Up.J, Up.N, Up.Sym,
                       Up.Ev, Lo.J, Lo.N, Lo.Sym, Lo.Ev, Position, Intensity, Width, Up.E, Lo.E));
  }

  // Columns First..Last counted from 1, as far as the line goes.
  std::string Field(int32_t first, int32_t last) const {
    // A field that begins past the end is empty, and one that runs over the end is cut short, so
    // short lines do not read out of bounds.
    if (first < 1 || size_t(first) > Text.size()) return {};
    return Text.substr(size_t(first - 1), size_t(last - first + 1));
  }
  // An unreadable integer is counted as a failure and replaced by 0, and the rest of the line is
  // still read.
  int32_t GetInt(int32_t first, int32_t last) {
    const std::string f = Field(first, last);
    int32_t v = 0;
    if (!TryStrToInt(f, v)) {
      Fail("Bad integer:" + f);
      return 0;
    }
    return v;
  }
  double GetDouble(int32_t first, int32_t last) const {
    return MathSup::StrToFloatEx(Trim(Field(first, last)));
  }
  // Some outputs wrote a negative exponent without its letter: "1.5-3".
  double GetOddDouble(int32_t first, int32_t last) const {
    const std::string f = Field(first, last);
    std::string t = Trim(f);
    double v = 0;
    if (MathSup::TryStrToFloatEx(t, v)) return v;
    const size_t minus = t.rfind('-');
    // Only a minus inside the number can begin an exponent; one at the front is the sign. "1.5-3"
    // is retried as "1.5e-3", and text that fails again ends the check with an exception.
    if (minus != std::string::npos && minus > 0) {
      t.insert(minus, "e");
      if (MathSup::TryStrToFloatEx(t, v)) return v;
    }
    throw EReportException("Bad double:" + f);
  }
  static int32_t Digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

  // The listed Omega carries 1000 times the 0-based number of its state.
  int32_t FixOm(int32_t omega, int32_t f, TManifold* m) {
    int32_t k = 0;
    // The threshold of 500 leaves room for small negative values: 2003 becomes Omega 3 of state 2,
    // and 999 becomes Omega -1 of state 1.
    while (omega > 500) {
      omega -= 1000;
      ++k;
    }
    if (!NoOm) return omega;
    auto* st = k < m->NStates() ? dynamic_cast<TLinear*>(m->States[size_t(k)]) : nullptr;
    if (!st) throw EReportException(Format("No state %d in %s", k, m->UniqueName(false)));
    const int32_t lambda = st->GetSetting(TLinear::sLambda), s = st->S();
    // With lambda 0 two components share one value: f = 2 and f = 3 both give 2 in the normal
    // order. For an inverted state with s = 2, f = 1 and f = 2 give 2 and f = 3 gives 0.
    if (lambda <= 0) return st->Inverted ? s - ((f - 1) & ~1) : f & ~1;
    // With lambda 2 and s 1 the components f = 1 and 2 have Omega 1 and 3; an inverted state
    // counts down, 3 and then 1.
    return st->Inverted ? lambda + s - 2 * (f - 1) : lambda - s + 2 * (f - 1);
  }

  void CheckNo(double a, double b, double t, const std::string& name) {
    if (!std::isfinite(b)) {
      Fail(Format("%s fails: %g Nan", name, a));
      return;
    }
    double d = std::fabs(a - b);
    const char* kind = "Diff";
    // A negative tolerance asks for a relative difference, taken against the mean size of the two
    // values: 1 and 1.02 give 0.04 / 2.02, about 0.0198. Differences below 1e-15 stay absolute,
    // which avoids dividing by zero when both values are 0.
    if (t < 0 && d >= 1e-15) {
      d = 2 * d / (std::fabs(a) + std::fabs(b));
      kind = "RelDiff";
    }
    if (d > std::fabs(t)) Fail(Format("%s out of tolerance: %g %g %s= %g", name, a, b, kind, d));
    // Relative and absolute differences feed the same maximum, so the returned value can be of
    // either kind.
    C.Largest = std::max(C.Largest, d);
  }
  void CheckQno(int32_t expected, int32_t calculated, const std::string& name) {
    if (expected != calculated)
      Fail(Format("Quantum number %s mismatch: Expected %d, Calculated %d", name, expected,
                  calculated));
  }
  // Returns 0 for a number outside the block. A null block has no levels, so it ends here too.
  int32_t EvNo(TEigenvalues* b, int32_t n) {
    if (n >= 1 && n <= Levels(b)) return n;
    Fail(Format("Not found %d", n));
    return 0;
  }
  // In hyperfine listings the level numbers are not the model's: a level
  // whose energy is off is looked for by energy.
  bool NudgeIndex(double e, TEigenvalues* b, int32_t& index) {
    // A level that already fits keeps its number and reports no change. If no level fits, the
    // index also stays as it was and the energy comparison in Level records the miss.
    if (std::fabs(e - b->GetEnergy(index)) <= ETol) return false;
    for (int32_t i = 1; i <= Levels(b); ++i)
      if (std::fabs(e - b->GetEnergy(i)) < ETol) {
        index = i;
        return true;
      }
    return false;
  }

  // One level: its number in its block (0 when the line goes no further).
  int32_t Level(TManifold* m, TSide& side, TEigenvalues*& block, int32_t innerJ, char mark,
                int32_t* foundJ) {
    const std::string sfx(1, mark);
    block = Block(m, side.J, side.Sym, Mix);
    int32_t n = 0;
    Nudged = false;
    if (Hyperfine) {
      TManifold::TLevelMatch match;
      // INT32_MIN is passed in place of a quantum that the line does not give.
      const std::vector<int32_t> qnos{side.Omega, side.f < 0 ? INT32_MIN : side.f};
      const THyperfineBasis hf{side.F1 < 0 ? INT32_MIN : side.F1};
      if (!m->FindIndex(side.J, side.Sym, innerJ, side.N, nullptr, qnos, hf, StaticField::ZeroField,
                        0, true, false, Mix->GetQuantumNumberFormat(), match)) {
        Fail(match.Text);
        return 0;
      }
      // The search may settle on another block than the one fetched above, so the block is
      // replaced together with the level number.
      block = match.Block;
      n = match.Level;
      // The J of the dominant function of the lower level goes back to CheckLine, which derives
      // the upper one from it.
      if (foundJ)
        if (TBasisState* b = block->GetDominantBasisState(n)) *foundJ = b->J;
    } else {
      n = EvNo(block, side.Ev);
    }
    if (n < 1 || !block) return 0;
    // The correction has to come before the energy comparison, otherwise a differently numbered
    // level would count as an energy error.
    if (Hyperfine) Nudged = NudgeIndex(side.E, block, n);
    CheckNo(side.E, block->GetEnergy(n), ETol, "E" + sfx);
    auto* b = dynamic_cast<TLinearBasisState*>(block->GetDominantBasisState(n));
    if (!b) return n;
    // A level found by energy need not have the listed quanta, so they are not compared once the
    // index was moved.
    if (!Nudged && !NoOmega) {
      CheckQno(side.Omega, b->Omega, "Omega" + sfx);
      CheckQno(side.N, b->N, "N" + sfx);
      if (side.f >= 0) CheckQno(side.f, b->ComponentNumber, "f" + sfx);
    }
    // For a symmetric molecule the first hyperfine value is compared directly; otherwise it is an
    // offset that is added to J first.
    if (side.F1 >= 0 && !NoF1 && !Nudged && b->NHyperfine() > 0) {
      if (Mol->Symmetric())
        CheckQno(side.F1, b->HyperfineAt(0), "I12" + sfx);
      else
        CheckQno(side.F1, b->J + b->HyperfineAt(0), "F1" + sfx);
    }
    return n;
  }

  void CheckLine() {
    // Lines with nothing in the first four columns are passed over and not counted.
    if (Trim(Field(1, 4)).empty()) return;
    // The highest index read directly is 47, so 48 characters are needed; the other fields go
    // through Field, which copes with short lines.
    if (Text.size() < 48) {
      // The branch and component letters are missing: the line cannot be
      // read, the check goes on.
      Up = Lo = TSide();
      Position = Intensity = Width = 0;
      Fail("Line too short");
      return;
    }
    Up = Lo = TSide();
    Up.J = GetInt(1, 4);
    const int32_t pu = GetInt(15, 16);
    // Turns the parity into a block number: +1 gives 0 and -1 gives 1.
    Up.Sym = (1 - pu) / 2;
    Up.Ev = GetInt(17, 19);
    Up.f = Digit(Text[45]);
    // FixOm needs f, so the component letter is read first, although it stands further right.
    Up.Omega = FixOm(GetInt(7, 12), Up.f, Upper);
    Lo.J = GetInt(22, 25);
    const int32_t pl = GetInt(36, 37);
    Lo.Sym = (1 - pl) / 2;
    Lo.Ev = GetInt(38, 40);
    Lo.f = Digit(Text[47]);
    Lo.Omega = FixOm(GetInt(28, 33), Lo.f, Lower);
    Lo.N = GetInt(50, 52);
    // The branch letter gives the change in N, doubled like the other quanta: 'r' adds 2, 'q' adds
    // 0 and 'p' subtracts 2.
    Up.N = Lo.N + 2 * (Text[43] - 'q');
    if (TwoNuclei) {
      Up.F1 = GetInt(53, 55);
      Lo.F1 = GetInt(56, 58);
    }
    Position = GetDouble(P - 3, P + 8);
    Intensity = GetOddDouble(P + 9, P + 18);
    Up.E = GetDouble(P + 19, P + 30);
    Lo.E = GetDouble(P + 31, P + 42);
    Width = GetDouble(P + 53, P + 62);
    ++C.NTried;

    TEigenvalues *lo = nullptr, *up = nullptr;
    int32_t rotJ = -1;
    // The lower level goes first because its J is needed to search for the upper one.
    const int32_t il = Level(Lower, Lo, lo, -1, '"', &rotJ);
    if (il < 1) return;
    // The upper-case branch letter shifts the lower J in doubled units, so 'R' adds 2. The value
    // -1 leaves the inner J open.
    const int32_t innerJ = Hyperfine && rotJ >= 0 ? rotJ + 2 * (Text[44] - 'Q') : -1;
    const int32_t iu = Level(Upper, Up, up, innerJ, '\'', nullptr);
    if (iu < 1) return;
    if (!Group) return;
    TLine line;
    line.Clear();
    Group->MakeLine(line, lo, up, il, iu, Sim, true);
    std::unique_ptr<Exception> e;
    const double i = Sim->LineIntensity(line, Mix->GetEUnits(), e, 0);
    // The minus sign selects the relative comparison, here with five times the given tolerance.
    CheckNo(Intensity, i, -5 * C.Tolerance, "Intensity");
    if (e) Fail(e->what());
    // The width of a line is the sum of the widths of its two levels.
    CheckNo(Width, WidthOf(lo, il) + WidthOf(up, iu), -5 * C.Tolerance, "Width");
  }
};

} // namespace

double CheckOldOrvanteFile(TMixture* Mixture, TTextStream& Stream, int32_t& NTried, double Tol,
                           int32_t& NFail, bool NoOm, bool NoF1, bool NoOmega) {
  return TOldCheck(Mixture, Stream, NTried, Tol, NFail, NoOm, NoF1, NoOmega).Run();
}

} // namespace OrvanteImport

// ---------------------------------------------------------------------------
// The listing of the older symmetric-top program

namespace VexaImport {

namespace {

// The check of the blank-separated symmetric-top listing. Run skips to the header and passes the
// lines on until CheckLine returns false, an end marker appears or the stream ends. A failed line
// leaves its numbers in Up and Lo, from which Fail writes them to the log.
class TVexaCheck {
public:
  TVexaCheck(TMixture* mix, TTextStream& s, int32_t& tried, double tol, int32_t& fail)
      : Mix(mix), S(s), C{tried, fail, tol} {}

  double Run() {
    Mol = dynamic_cast<TSymmetricMolecule*>(Mix->GetSpecies(0) ? Mix->GetSpecies(0)->GetItem(0)
                                                               : nullptr);
    if (!Mol) throw EReportException("The model is not a symmetric-top molecule");
    Manifolds(Mol, false, Lower, Upper);
    if (const int32_t n = GroupCount(Mol); n != 1) Fail(Format("%d transition moments", n));
    Group = Mol->FirstTransitionMoments(Upper, Lower);
    Sim = Mix->GetSimulation(0);
    for (;;) {
      if (S.AtEndOfFile()) return C.Largest;
      const std::string header = S.RestOfLine();
      const bool eof = S.NextLine();
      if (header.find("frequency") != std::string::npos) break;
      if (eof) return C.Largest;
    }
    while (!S.AtEndOfFile()) {
      const std::string text = S.RestOfLine();
      Number = S.Line;
      const std::string t = Trim(text);
      // A blank line or one that starts with a comment mark closes the listing; what follows is
      // not read.
      if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '!') break;
      if (!CheckLine(text)) break;
      if (S.NextLine()) break;
    }
    return C.Largest;
  }

private:
  TMixture* Mix;
  TTextStream& S;
  CheckOrvante::TCounters C;
  TSymmetricMolecule* Mol = nullptr;
  TManifold *Lower = nullptr, *Upper = nullptr;
  TTransitionMoments* Group = nullptr;
  TSimulation* Sim = nullptr;
  int32_t Number = 0;
  // The values as listed: J and K are not doubled and Sym counts from 1, so both are converted
  // before they reach the model.
  struct TSide {
    int32_t J = 0, K = 0, X1 = 0, Sym = 0, X2 = 0;
    double E = 0;
  } Up, Lo;
  double Position = 0, Intensity = 0, Width = 0;

  void Fail(const std::string& msg) {
    if (!C.Fail()) return;
    TextChannel& log = Worker::Log();
    log.WriteLn("Line " + IntToStr(Number) + ":" + msg);
    log.WriteLn(Format("%3d%3d%2d%2d%2d%5d%3d%2d%2d%2d%12.4f%8.4f%8.3f%12.4f%12.4f", Up.J, Up.K,
                       Up.X1, Up.Sym, Up.X2, Lo.J, Lo.K, Lo.X1, Lo.Sym, Lo.X2, Position, Intensity,
                       Width, Up.E, Lo.E));
  }
  void CheckNo(double a, double b, double t, const std::string& name) {
    if (!std::isfinite(b)) {
      Fail(Format("%s fails: %g Nan", name, a));
      return;
    }
    if (std::fabs(a - b) > t) Fail(Format("%s out of tolerance: %g %g %g", name, a, b, a - b));
    C.Largest = std::max(C.Largest, std::fabs(a - b));
  }
  // The first level whose dominant function has |K| of the listing and,
  // for a function with l, the sign the listing gives K l.
  int32_t EvNo(TEigenvalues* b, const TSide& s) {
    // K2 and L2 are doubled, so their product is 4 K l. A listed K of -2 matches K2 = -4 with L2 =
    // 2, and also K2 = 4 with L2 = -2, since both products are -8. Without l the sign of K does
    // not matter.
    for (int32_t i = 1; i <= Levels(b); ++i)
      if (auto* f = dynamic_cast<TSymmetricTopBasisState*>(b->GetDominantBasisState(i)))
        if (std::abs(f->K2) == std::abs(2 * s.K) && (f->L2 == 0 || f->L2 * f->K2 == 4 * s.K))
          return i;
    Fail(Format("Not found %d %d %d", s.K, s.X1, s.X2));
    return 0;
  }

  // False when the line ends the listing (a negative J').
  bool CheckLine(const std::string& text) {
    TMemoryStream ms(text);
    TTextStream line(&ms);
    auto integer = [&] {
      int32_t v = 0;
      // A missing or unreadable number raises an exception that is not caught in this class, so it
      // ends the check instead of counting as one failure.
      if (!line.NextIntegerVar(v)) throw EReportException("No integer");
      return v;
    };
    auto real = [&] {
      double v = 0;
      if (!line.NextDoubleVar(v)) throw EReportException("No double");
      return v;
    };
    Up = Lo = TSide();
    Position = Intensity = Width = 0;
    Up.J = integer();
    // This comes before the other fields are read, so the closing line may hold nothing but the
    // negative number, and it is not counted as tried.
    if (Up.J < 0) return false;
    for (TSide* s : {&Up, &Lo}) {
      // The upper J was already read for the end test; only the lower side takes its J here.
      if (s == &Lo) s->J = integer();
      s->K = integer();
      s->X1 = integer();
      s->Sym = integer();
      s->X2 = integer();
    }
    Position = real();
    Intensity = real();
    Width = real();
    Up.E = real();
    Lo.E = real();
    ++C.NTried;

    // J is doubled and the symmetry shifted to count from 0: J = 3 with symmetry 1 asks for the
    // block 6, 0. A listed symmetry of 0 gives -1 and thus no block, which EvNo reports.
    TEigenvalues* lo = Block(Lower, 2 * Lo.J, Lo.Sym - 1, Mix);
    TEigenvalues* up = Block(Upper, 2 * Up.J, Up.Sym - 1, Mix);
    const int32_t il = EvNo(lo, Lo);
    // True means that the listing goes on; the missing level has already been counted.
    if (il < 1) return true;
    // The lower energy is compared before the upper level is sought, so a line without an upper
    // level still tests the lower one.
    CheckNo(Lo.E, lo->GetEnergy(il), C.Tolerance, "E\"");
    const int32_t iu = EvNo(up, Up);
    if (iu < 1) return true;
    CheckNo(Up.E, up->GetEnergy(iu), C.Tolerance, "E'");
    if (Group) {
      TLine l;
      l.Clear();
      Group->MakeLine(l, lo, up, il, iu, Sim, true);
      std::unique_ptr<Exception> e;
      const double i = Sim->LineIntensity(l, Mix->GetEUnits(), e, 0);
      // The comparison is absolute, with 3.1 times the given tolerance.
      CheckNo(Intensity, i, 3.1 * C.Tolerance, "Intensity");
      if (e) Fail(e->what());
    }
    CheckNo(Width, WidthOf(lo, il) + WidthOf(up, iu), C.Tolerance, "Width");
    return true;
  }
};

} // namespace

double CheckVexaFile(TMixture* Mixture, TTextStream& Stream, int32_t& NTried, double Tol,
                     int32_t& NFail) {
  return TVexaCheck(Mixture, Stream, NTried, Tol, NFail).Run();
}

} // namespace VexaImport

namespace CheckLegacy {

void RegisterChecks() {
  using CommandLine::TCheckContext;
  // Makes one check function for a set of switches. The inner lambda captures them by value,
  // because it is called long after this function has returned.
  auto old = [](bool noOm, bool noF1, bool noOmega) {
    return [=](TCheckContext& c) {
      return OrvanteImport::CheckOldOrvanteFile(
          c.Mixture, c.Reference, c.Tried, c.Options.Tolerance, c.Failures, noOm, noF1, noOmega);
    };
  };
  // The plain row leaves all the comparisons on; each of the rows after it sets a single switch.
  CommandLine::SetCheck("--testold", old(false, false, false));
  CommandLine::SetCheck("--testoldnoom", old(true, false, false));
  CommandLine::SetCheck("--testoldnof1", old(false, true, false));
  CommandLine::SetCheck("--testoldnoomega", old(false, false, true));
  CommandLine::SetCheck("--testvexa", [](TCheckContext& c) {
    return VexaImport::CheckVexaFile(c.Mixture, c.Reference, c.Tried, c.Options.Tolerance,
                                     c.Failures);
  });
}

} // namespace CheckLegacy
