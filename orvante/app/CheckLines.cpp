// The line-listing check: every listed line is recalculated from the loaded
// project and compared column by column, then the whole calculated list is
// matched against the listed lines.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "orvante/app/CheckOrvante.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/ExternalList.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

#include "orvante/fit/Obs.h"

namespace CheckOrvante {

namespace {

// Marks a column that the line does not have. A difference from NaN is never greater than a
// tolerance, so such a column passes as long as the calculated value is finite.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool SameStateLabels(const std::string& a, const std::string& b) {
  return Obs::CompareStateLabels(a, b);
}

// The items of one line, taken from the left; the rest stays available.
struct TItems {
  explicit TItems(const std::string& text) : Text(text) {}
  bool Next(std::string& item) {
    while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t'))
      ++Pos;
    if (Pos >= Text.size()) return false;
    const size_t b = Pos;
    while (Pos < Text.size() && Text[Pos] != ' ' && Text[Pos] != '\t')
      ++Pos;
    item = Text.substr(b, Pos - b);
    return true;
  }
  bool Peek(std::string& item) {
    const size_t keep = Pos;
    const bool r = Next(item);
    Pos = keep;
    return r;
  }
  std::string Rest() const { return Pos < Text.size() ? Text.substr(Pos) : std::string(); }
  // Only a reference is kept, so the string must outlive the items and stay unchanged while Pos is
  // in use.
  const std::string& Text;
  size_t Pos = 0;
};

// A failure of one line: thrown inside the line's check, counted by Fail.
struct TLineFailure {
  // Run catches this, reports the line and goes on. Exceptions of other types pass through Run and
  // end the check.
  std::string Message;
};

bool LooksLikeNumber(const std::string& s) {
  double x;
  return TryStrToFloat(s, x);
}

bool IsInteger(const std::string& s) {
  int32_t n;
  return TryStrToInt(s, n);
}

std::vector<TMolecule*> Molecules(TMixture* m) {
  // The first null species ends the search. Items of a species that are not molecules are left
  // out.
  std::vector<TMolecule*> r;
  for (int32_t i = 0; TSpecies* sp = m->GetSpecies(i); ++i)
    for (int32_t k = 0; k < sp->Count(); ++k)
      if (auto* mol = dynamic_cast<TMolecule*>(sp->GetItem(k))) r.push_back(mol);
  return r;
}

// One object serves one run over one listing. Run finds the heading, reads each line into the line
// fields below and calls CheckLine, which finds the levels through Level and compares the columns.
// Checked lines are gathered in ReadList and compared at the end with CalcList. The line fields
// are shared by all these methods, so Run must reset them before it reads each line.
class TLineCheck {
public:
  TLineCheck(bool generic, TMixture* mixture, TTextStream& reader, int32_t& nTried,
             int32_t& nFailures, int32_t version, bool pseudo, int32_t mode)
      : Generic(generic), Mix(mixture), Reader(reader), C{nTried, nFailures}, Version(version),
        Pseudo(pseudo), Mode(mode) {}

  double Run();

private:
  // ---- comparisons
  bool CheckNo(const std::string& name, double calc, double read, double tol, bool deferred) {
    std::string message;
    // With deferred false, a bad value throws and ends the line's check. With deferred true, it is
    // only noted in Pending and AttemptLargest, because CheckLine may still find another pair of
    // levels that fits. A difference equal to the tolerance passes.
    const bool bad = !std::isfinite(calc) || std::fabs(read - calc) > tol;
    if (!std::isfinite(calc))
      message = Format("%s fails: %g Nan", name, read);
    else if (bad)
      message = Format("%s out of tolerance(%g): %g %g %g (%g)", name, tol, read, calc, read - calc,
                       read / calc);
    const double d = std::fabs(read - calc);
    if (!deferred) {
      if (!std::isnan(d)) C.Largest = std::max(C.Largest, d);
      if (bad) throw TLineFailure{message};
    } else {
      if (!std::isnan(d)) AttemptLargest = std::max(AttemptLargest, d);
      if (bad) Pending += (Pending.empty() ? "" : "\n") + message;
    }
    return bad;
  }
  bool CheckI(const std::string& name, double calc, double read, double tol, bool deferred) {
    // With this bit, strengths, A values and intensities are not compared once either J reaches
    // 40: JU=39 with JL=40 is left out, JU=39 with JL=39 is compared. False means "not bad", so
    // the callers carry on.
    if ((Mode & 0x100) && std::max(JU, JL) >= 40) return false;
    return CheckNo(name, calc, read, tol, deferred);
  }
  void Fail(const std::string& message);
  void ReadMolecule(TItems& items, std::string first);
  std::string ReadManifold(TItems& items);
  int32_t NextQuantumVar(TItems& items);
  std::string NextItem(TItems& items, const char* what);
  void NextVar(TItems& items, TColumn& col) {
    std::string s;
    if (!items.Next(s)) throw Exception("No Number");
    VarAndTol(s, col.Value, col.Tol, col.Max);
  }
  int32_t FindSym(TManifold* manifold, int32_t J, const std::string& text);
  TEigenvalues* Level(TManifold* manifold, const std::string& name, int32_t J,
                      const std::string& symText, int32_t& sym, int32_t& index, bool lower);
  void CheckLine();
  void CheckDerivatives(const std::string& text, TEigenvalues* up, int32_t iu, TEigenvalues* lo,
                        int32_t il);
  void Summary(TItems& items, int32_t n);
  double Intensity(const TLine& line) {
    std::unique_ptr<Exception> e;
    const double i = Sim->LineIntensity(line, Mix->GetEUnits(), e, 0);
    // An error from the intensity calculation counts against this line only and does not stop the
    // check.
    if (e) throw TLineFailure{e->what()};
    return i;
  }

  bool Generic;
  TMixture* Mix;
  TTextStream& Reader;
  TCounters C;
  int32_t Version;
  bool Pseudo;
  int32_t Mode;
  TSimulation* Sim = nullptr;
  bool PopMode = false;
  bool HasA = false, HasEstUnc = false;

  // The line being checked.
  TMolecule* Mol = nullptr;
  std::string UpperName, LowerName, SymUText, SymLText, Label;
  int32_t JU = 0, JL = 0, NU = 0, NL = 0, SymU = 0, SymL = 0;
  TColumn Pos, EstUnc, Int, EU, EL, Str, A, Width;
  // Sum of the widths of the levels found for the line. CheckLine clears it and each call of Level
  // adds one level's width.
  double WidthSum = 0;
  // Messages of the deferred comparisons, one per text line; empty means that the pair of levels
  // being tried fits so far.
  std::string Pending;
  double AttemptLargest = 0;
  // Stays NaN until CheckLine has calculated the position. Run uses this to tell whether a failed
  // line can still take part in the list comparison.
  double CalcPosition = NaN;

  // The whole check.
  std::vector<TMolecule*> AllMolecules;
  // CalcList stays empty when the list comparison is not wanted, and ReadList is then not filled
  // either.
  TSLineList CalcList, ReadList;
  // Sum of the intensities of the checked lines, which Summary compares with the listed total.
  double SumChecked = 0;
  int32_t ZeroPositions = 0;
  // Lines for which no pair of levels fitted. Their share of SumChecked may be missing, so Summary
  // then leaves out the comparison of that sum.
  int32_t DeferredFailures = 0;
  double MaxReadStrength = 0;
};

void TLineCheck::Fail(const std::string& message) {
  if (!C.Fail()) return;
  TextChannel& log = Worker::Log();
  log.WriteLn("Line " + IntToStr(Reader.Line) + ":" + message);
  // Mol is still null when the heading was not found, so the name is printed only if there is one.
  log.WriteLn((Mol ? Mol->GetName() : std::string()) + " " + UpperName + " " + Format("%3d", JU) +
              Format("%2d", SymU) + Format("%2d", NU) + " " + LowerName + " " + Format("%3d", JL) +
              Format("%2d", SymL) + Format("%2d", NL) + Format("%12.4f", Pos.Value) +
              Format("%8.4f", Int.Value) + Format("%8e", Width.Value) + Format("%12.4f", EU.Value) +
              Format("%12.4f", EL.Value));
}

void TLineCheck::ReadMolecule(TItems& items, std::string name) {
  if (AllMolecules.empty()) AllMolecules = Molecules(Mix);
  const std::vector<TMolecule*>& all = AllMolecules;
  auto find = [&](const std::string& n) -> TMolecule* {
    for (TMolecule* m : all)
      if (m->GetName() == n) return m;
    return nullptr;
  };
  Mol = find(name);
  // A molecule name may contain blanks. Items are joined with single blanks as long as some name
  // begins with the text so far. With a molecule "Main Isotope", "Main" is not found but begins
  // that name, so "Isotope" is added and the name matches. If "Main" exists as well, it is taken
  // first. A number is never extended.
  if (!Mol && !LooksLikeNumber(name)) {
    auto someBegins = [&](const std::string& t) {
      for (TMolecule* m : all)
        if (m->GetName().rfind(t, 0) == 0) return true;
      return false;
    };
    std::string next;
    while (!Mol && someBegins(name + " ") && items.Next(next)) {
      name += " " + next;
      Mol = find(name);
    }
  }
  // An unknown molecule ends the whole check, unlike an unknown manifold, which fails one line.
  if (!Mol) throw EReportException("Molecule " + name + " not found");
}

std::string TLineCheck::ReadManifold(TItems& items) {
  std::string name = NextItem(items, "manifold");
  if (Mol->ManifoldWithName(name)) return name;
  auto someBegins = [&](const std::string& t) {
    for (TManifold* m : Mol->Manifolds)
      if (m->GetName().rfind(t, 0) == 0) return true;
    return false;
  };
  // Joins items as ReadMolecule does, but takes them back if no name results. The first item is
  // then returned as the name, and Level reports that there is no such manifold.
  const size_t keep = items.Pos;
  std::string joined = name, next;
  while (someBegins(joined + " ") && items.Next(next)) {
    joined += " " + next;
    if (Mol->ManifoldWithName(joined)) return joined;
  }
  items.Pos = keep;
  return name;
}

std::string TLineCheck::NextItem(TItems& items, const char*) {
  std::string s;
  if (!items.Next(s)) throw Exception("No string");
  return s;
}

int32_t TLineCheck::NextQuantumVar(TItems& items) {
  const std::string s = NextItem(items, "J");
  // Listed levels often have no J: the listing writes "-" for them.
  if (s == "-" && dynamic_cast<TExternalMolecule*>(Mol)) return -1;
  int32_t q;
  if (!QuantumNumber::TryStrToQuantumNumber(s, q, Mix->GetQuantumNumberFormat()))
    throw TLineFailure{"Bad quantum number:" + s};
  return q;
}

int32_t TLineCheck::FindSym(TManifold* manifold, int32_t J, const std::string& text) {
  // A result of -1 tells Level to find the level by its label. With fields on, this is done for
  // every level, whatever symmetry is listed.
  if (Sim->HasFields()) return -1;
  TMolecule* mol = manifold->Molecule();
  // In these groups the listed symmetry does not find the level: its label does.
  if (Pseudo)
    if (auto* top = dynamic_cast<TAsymmetricMolecule*>(mol)) {
      const TAbelianPointGroup g = top->GetPointGroup();
      if (g == TAbelianPointGroup::Ci || g == TAbelianPointGroup::C2h) return -1;
    }
  int32_t n;
  // A listed number goes through FixSym with the listing's version, while a name is looked up for
  // this J.
  if (TryStrToInt(text, n)) return mol->FixSym(J, n, Version);
  int32_t sym;
  if (mol->TryStrToAnySymName(J, text, sym)) return sym;
  // An unknown name is a failure only without Pseudo; with it, the label still gets a chance to
  // find the level.
  if (Pseudo) return -1;
  throw TLineFailure{"Bad symmetry name:" + text};
}

// Finds the block of a level and sets sym and index to those found. The index goes in as listed
// and can come back changed when the label decides, so callers pass a copy if they still need the
// listed number.
TEigenvalues* TLineCheck::Level(TManifold* manifold, const std::string& name, int32_t J,
                                const std::string& symText, int32_t& sym, int32_t& index,
                                bool lower) {
  const char* side = lower ? "Lower" : "Upper";
  if (!manifold) throw TLineFailure{std::string("Can't find ") + side + " Manifold:" + name};
  sym = FindSym(manifold, J, symText);
  TEigenvalues* block = nullptr;
  if (sym < 0) {
    int32_t s = -1;
    index = Obs::FindEigenvaluesAndIndex(block, manifold, J, s, index, Label, lower, Reader.Line,
                                         Reader.FileName, 0, Mix->GetQuantumNumberFormat(),
                                         Sim->GetExField(), true, false);
    sym = s;
    if (!block) throw TLineFailure{std::string(side) + " level not found by its label"};
  } else {
    block = manifold->Eigenvalues(J, sym, CheckOrvante::LevelTypes(), Sim->GetExField(), true,
                                  Mix->GetPrintLevel(), nullptr, true, 0, true);
  }
  const int32_t size = block && block->Energies ? block->Energies->Size() : 0;
  // Indices count from 1. A null block gives size 0 and fails here for any index, so the result is
  // never null.
  if (index <= 0 || index > size)
    throw TLineFailure{
        Format("%s eigenvalue (%d) > number of eigenvalues (%d)", side, index, size)};
  // Comes after the index check, so a level that is refused adds no width.
  if (block->Widths && block->Widths->Size() >= index) WidthSum += block->Widths->GetValue(index);
  return block;
}

void TLineCheck::CheckDerivatives(const std::string& text, TEigenvalues* up, int32_t iu,
                                  TEigenvalues* lo, int32_t il) {
  // The text holds pairs of name and value in the order of the levels' derivatives, so it is read
  // from a copy that shrinks token by token. A wrong name ends the comparison, because the later
  // pairs could no longer be matched. A wrong value is only noted, and the next pair is read.
  std::string rest = text;
  TColumn col;
  auto one = [&](TMNode* node, int32_t index, double calc) {
    const std::string full = node->FullParameterName(index, false);
    const std::string name = NextTok::NextToken(rest);
    if (name != full) {
      Pending += (Pending.empty() ? "" : "\n") + ("Derivative Names: " + name + " <> " + full);
      return false;
    }
    VarAndTol(NextTok::NextToken(rest), col.Value, col.Tol, col.Max);
    CheckNo(full, calc, col.Value, col.Tol, true);
    return true;
  };
  // When both levels lie in one block, each parameter is listed once, with the difference of the
  // two derivatives: 3.5 for the upper level and 1.2 for the lower give 2.3.
  if (up == lo) {
    for (const auto& d : up->Derivatives)
      if (d.Node && d.Values &&
          !one(d.Node, d.Index, d.Values->GetValue(iu) - d.Values->GetValue(il)))
        return;
    return;
  }
  for (const auto& d : up->Derivatives)
    if (d.Node && d.Values && !one(d.Node, d.Index, d.Values->GetValue(iu))) return;
  // The position is upper minus lower energy, so the lower level's derivatives enter with a minus
  // sign.
  for (const auto& d : lo->Derivatives)
    if (d.Node && d.Values && !one(d.Node, d.Index, -d.Values->GetValue(il))) return;
}

// Compares the line now held in the fields. Energies and position come first and throw at once.
// The rest depends on the kind of line: a population entry, a line from an imported list, or a
// line calculated from the transition moments, where several pairs of levels may be tried.
void TLineCheck::CheckLine() {
  WidthSum = 0;
  TManifold* upMan = PopMode ? nullptr : Mol->ManifoldWithName(UpperName);
  TEigenvalues* up = nullptr;
  // Copies, since Level may change the index; NU and NL keep the listed numbers for the report in
  // Fail.
  int32_t iu = NU, il = NL;
  if (!PopMode) {
    up = Level(upMan, UpperName, JU, SymUText, SymU, iu, false);
    // Generic listings have no energy columns, so there is nothing to compare.
    if (!Generic) CheckNo("E'", up->GetEnergy(iu), EU.Value, EU.Tol, false);
  }
  TManifold* loMan = Mol->ManifoldWithName(LowerName);
  TEigenvalues* lo = Level(loMan, LowerName, JL, SymLText, SymL, il, true);
  if (!Generic) CheckNo("E\"", lo->GetEnergy(il), EL.Value, EL.Tol, false);

  // The read values themselves are rescaled, so the comparisons below and the entry Run makes in
  // ReadList both see the new ones. A strength of 3 becomes 2; an A of 3 becomes 2, or 1 when SymU
  // is 4 or more. The tolerances stay as read.
  if (Mode & 0x40) {
    Int.Value *= 0.3890142379211079;
    Str.Value *= 2.0 / 3;
    A.Value *= 2.0 / 3;
    if (SymU >= 4) A.Value *= 0.5;
  }
  double position = PopMode ? lo->GetEnergy(il) : up->GetEnergy(iu) - lo->GetEnergy(il);
  // Listed positions are in the list's own units already.
  if (!dynamic_cast<TExternalMolecule*>(Mol))
    position =
        double(Units::Convert(position, Mix->GetEUnits(), Sim->GetUnits(TSimulation::sPlotUnits)));
  // Set before the first comparison of the position, so that Run has it even if that comparison
  // throws.
  CalcPosition = position;
  CheckNo("Frequency", position, Pos.Value, Pos.Tol, false);
  if (HasEstUnc)
    CheckNo("Est Unc", Mixture::EstErr(up, lo, iu, il), EstUnc.Value, EstUnc.Tol, false);

  TTransitionMoments* tm = upMan ? Mol->OnlyTransitionMoments(upMan, loMan) : nullptr;
  // With this bit the check of a line ends after its energies, position and estimated uncertainty.
  // The listed intensity is added to the sum in place of a calculated one.
  if (Mode & 0x08) {
    SumChecked += Int.Value;
    return;
  }
  if (PopMode) {
    // A population entry as the engine makes it: the level is its lower
    // one, its strength the level's statistical weight.
    TLine line;
    line.Lower = lo;
    line.SetLowerIndex(il);
    line.Position = lo->GetEnergy(il);
    line.Strength = lo->StatisticalWeight(il);
    CheckNo("Frequency", position, Pos.Value, Pos.Tol, false);
    const double i = Intensity(line);
    SumChecked += i;
    CheckI("Line Strength", lo->StatisticalWeight(il), Str.Value, Str.Tol, false);
    CheckNo("Line Width", WidthSum, Width.Value, Width.Tol, false);
    CheckI("Intensity", i, Int.Value, Int.Tol, false);
    const std::string calcLabel = Mixture::MakeTxName(line);
    if (calcLabel != Label && !(Mode & 0x01))
      throw TLineFailure{"TxDetails mismatch|" + Trim(calcLabel) + "|" + Label + "| "};
    return;
  }
  if (auto* listed = dynamic_cast<THITRANMolecule*>(Mol)) {
    // The line comes from the list, found by its levels and its label.
    TLine line;
    line.Upper = up;
    line.Lower = lo;
    line.SetUpperIndex(iu);
    line.SetLowerIndex(il);
    // From here on the position, strength and width are those of the line found in the list, not
    // values derived from the two levels.
    if (listed->FindLine(line, Label) < 0) throw TLineFailure{"Line not found"};
    CheckNo("Frequency", line.Position, Pos.Value, Pos.Tol, false);
    CheckI("Line Strength", line.Strength, Str.Value, Str.Tol, false);
    if (HasA) CheckI("A", Mol->EinsteinA(line, Mix->GetEUnits()), A.Value, A.Tol, false);
    CheckNo("Line Width", line.Width, Width.Value, Width.Tol, false);
    const double i = Intensity(line);
    // Added before the comparison, so an intensity out of tolerance is still part of the sum.
    SumChecked += i;
    CheckI("Intensity", i, Int.Value, Int.Tol, false);
    const std::string calcLabel = Mixture::MakeTxName(line);
    if (calcLabel != Label && !(Mode & 0x01))
      throw TLineFailure{"TxDetails mismatch|" + Trim(calcLabel) + "|" + Label + "| "};
    return;
  }
  if (!tm) throw TLineFailure{"Can't find transition moment"};

  // Counted so that Summary can take lines at position zero off the listed number before it
  // compares the simulated count.
  if (position == 0) ++ZeroPositions;
  const int32_t nu = up->Energies->Size(), nl = lo->Energies->Size();
  const double eu0 = up->GetEnergy(iu), el0 = lo->GetEnergy(il);
  const TResonanceUnits eUnits = Mix->GetEUnits();
  double lastIntensity = 0, lastLargest = 0;
  std::string lastPending;
  bool tried = false;
  // Tries the listed pair first, then the other pairs. With nl=3, nu=2, il=2 and iu=1, k=0, 1, 2
  // give l=2, 3, 1 with u=1, and k=3 gives l=2 with u=2. The last pass, k=6, comes back to l=2 and
  // u=1, so if nothing fits, the failure reported is that of the listed pair. The 64-bit counter
  // keeps the product from overflowing.
  for (int64_t k = 0; k <= int64_t(nu) * nl; ++k) {
    const int32_t l = int32_t((k + il - 1) % nl) + 1;
    const int32_t u = int32_t((k / nl + iu - 1) % nu) + 1;
    // Levels of equal energy can stand in a different order than in the listing, so only pairs
    // with the same two energies as the listed pair are candidates.
    if (!MathSup::SameValue(up->GetEnergy(u), eu0) || !MathSup::SameValue(lo->GetEnergy(l), el0))
      continue;
    tried = true;
    // Each pair starts afresh, so misses of earlier pairs do not count against one that fits.
    Pending.clear();
    AttemptLargest = 0;
    TLine line;
    tm->MakeLine(line, lo, up, l, u, Sim, true);
    double intensity = 0;
    // After a failure in ok, the later numbers are not compared. A bad A value does not clear ok
    // but leaves its message in Pending, so the pair is refused all the same.
    bool ok = !CheckI("Line Strength", line.Strength, Str.Value, Str.Tol, true);
    if (ok && HasA) CheckI("A", Mol->EinsteinA(line, eUnits), A.Value, A.Tol, true);
    if (ok) {
      intensity = Intensity(line);
      ok = !CheckI("Intensity", intensity, Int.Value, Int.Tol, true);
    }
    if (ok) ok = !CheckNo("Width", WidthSum, Width.Value, Width.Tol, true);
    // The label is compared only when all numbers fit, so a label message means that the numbers
    // agree.
    if (ok && Pending.empty() && !Label.empty()) {
      line.Name.clear();
      std::string calcLabel = Mixture::MakeTxName(line);
      if (calcLabel != Label) {
        std::string read = Label, derivatives;
        // A listed label can have three parts divided by colons: the branch, the states and the
        // derivatives. They are taken apart here and compared one by one.
        const size_t rc = read.find(':'), cc = calcLabel.find(':');
        if (rc != std::string::npos && cc != std::string::npos) {
          std::string branch = read.substr(0, rc), fixed;
          for (size_t i = 0; i < branch.size(); ++i) {
            // Blanks in the listed branch are dropped, except between two digits, where a comma
            // takes their place: "r Q 1 2" becomes "rQ1,2".
            if (branch[i] != ' ') {
              fixed += branch[i];
            } else if (i > 0 && i + 1 < branch.size() &&
                       std::isdigit((unsigned char)branch[i - 1]) &&
                       std::isdigit((unsigned char)branch[i + 1])) {
              fixed += ',';
            }
          }
          const std::string calcBranch = Trim(calcLabel.substr(0, cc));
          if (fixed != calcBranch && !(Mode & 0x01))
            Pending += "Branch Details mismatch|" + fixed + "|" + calcBranch + "| ";
          calcLabel = Trim(calcLabel.substr(cc + 1));
        }
        if (rc != std::string::npos) {
          read = Trim(read.substr(rc + 1));
          const size_t second = read.find(':');
          if (second != std::string::npos) {
            derivatives = read.substr(second + 1);
            read = Trim(read.substr(0, second));
          }
        }
        // If only the calculated label has "- ", it is taken out before the comparison: "5 - 4"
        // becomes "5 4".
        const size_t dash = calcLabel.find("- ");
        if (dash != std::string::npos && read.find("- ") == std::string::npos)
          calcLabel.erase(dash, 2);
        if (!(Mode & 0x01) && Pending.empty() && !SameStateLabels(calcLabel, read))
          Pending = "TxDetails mismatch|" + Trim(calcLabel) + "|" + read + "| ";
        // Uses u and l, the pair being tried, rather than the listed indices.
        if (Pending.empty() && !derivatives.empty()) CheckDerivatives(derivatives, up, u, lo, l);
      }
    }
    // Kept outside the loop body, since only the last pair tried, whether it fits or not, counts
    // towards the sum, the largest difference and the report.
    lastIntensity = intensity;
    lastLargest = AttemptLargest;
    lastPending = Pending;
    if (ok && Pending.empty()) break;
  }
  if (!tried) return;
  SumChecked += lastIntensity;
  C.Largest = std::max(C.Largest, lastLargest);
  if (!lastPending.empty()) {
    ++DeferredFailures;
    throw TLineFailure{lastPending};
  }
}

// Handles the closing line of the listing, which starts with the number of lines n and ends with
// "= total". The counts are compared first, then the sum over the checked lines and the sum over
// the whole calculated list with the listed total.
void TLineCheck::Summary(TItems& items, int32_t n) {
  // With this bit Run has made no line list, so there is nothing to compare with.
  if (Mode & 0x20) return;
  TLineList* lines = Mix->LineList();
  double sumAll = 0;
  int32_t above = 0;
  const double threshold = Sim->GetParameter(TSimulation::pOThreshold);
  for (int32_t i = 0; lines && i < lines->NLines; ++i) {
    std::unique_ptr<Exception> e;
    const double x = Sim->LineIntensity(*lines->GetPLine(i), lines->Units, e, 0);
    if (e) throw EReportException(e->what());
    sumAll += x;
    if (x >= threshold) ++above;
  }
  auto check = [&](const std::string& name, double calc, double read, double tol) {
    // A mismatch is reported here and not thrown further, so the remaining totals are still
    // compared.
    try {
      CheckNo(name, calc, read, tol, false);
    } catch (const TLineFailure& f) {
      Fail(f.Message);
    }
  };
  check("Line Count", C.NTried, n, 0);
  // The counts may differ by up to 20. With n=1000 and 3 lines at position zero, 980 simulated
  // lines differ by 17 and pass, while 970 differ by 27 and are reported, as the check itself has
  // tolerance 0.
  if (!(Mode & 0x02) && std::abs(n - ZeroPositions - above) > 20)
    check("Simulated Line Count", above, n - ZeroPositions, 0);
  std::string item;
  // Skips the words up to an "=" that stands by itself; the item after it is the total.
  for (;;) {
    if (!items.Next(item) || item.empty()) {
      Fail("Format Error");
      return;
    }
    if (item == "=") break;
  }
  std::string totalText;
  if (!items.Next(totalText)) throw Exception("No Number");
  const double total = double(MathSup::StrToFloatEx(totalText));
  // Left out after a deferred failure, because a line whose strength did not fit has added zero to
  // SumChecked.
  if (DeferredFailures == 0) check("Line intensity sum(a)", SumChecked, total, 1e-4);
  check("Line intensity sum(b)", sumAll, total, 1e-4);
}

double TLineCheck::Run() {
  C.NTried = 0;
  // Shared with code outside this class, so it must be cleared for each run. It then grows to the
  // largest position tolerance read.
  FreqDiffThreshold = 0;
  Reader.Terminators.reset('/');
  if (!Mix) throw EReportException("No Mixcture");
  Sim = Mix->GetSimulation(0);
  // A check must not leave the project changed: a project saved after it
  // would keep the quiet print level.
  const TPrintLevel level = Mix->GetPrintLevel();
  struct TRestore {
    TMixture* M;
    TPrintLevel L;
    // Runs on every way out of Run, including exceptions and the early returns.
    ~TRestore() {
      if (M->GetPrintLevel() != L) M->SetPrintLevel(L);
    }
  } restore{Mix, level};
  if (level < TPrintLevel::plEigenVectors) Mix->SetPrintLevel(TPrintLevel::plNone);
  PopMode = Units::IsPopDist(Sim->GetIntensityUnits(TSimulation::sIntensityUnits));

  if (!(Mode & 0x20)) {
    // The list must be made before the reading starts: CalcList is built from it here, and Summary
    // later sums its intensities.
    std::unique_ptr<Exception> e;
    Sim->MakeLineList(e);
    if (e) throw EReportException(e->what());
    if (!Generic && !(Mode & 0x04)) {
      CalcList = MakeTSLineList(Sim);
      ReadList.reserve(CalcList.size());
    }
  }

  static Profile::TSectionName readTime("Read Line"), compareTime("Compare Line"),
      listTime("Compare Line Lists");
  std::string text;
  bool started = false, heading = false;
  auto nextLine = [&]() {
    // The first call takes the line the reader already stands on; later calls move on first and
    // return false at the end of the text.
    if (started && Reader.NextLine()) return false;
    started = true;
    text = Reader.RestOfLine();
    return true;
  };
  while (nextLine()) {
    // npos is the largest value, so the minimum is the place of whichever word was found. The
    // optional columns are looked for only after it, with a blank on each side, so that an "A"
    // inside another word does not count.
    const size_t p = std::min(text.find("Position"), text.find("Frequency"));
    if (p != std::string::npos) {
      const std::string after = text.substr(p);
      HasA = after.find(" A ") != std::string::npos;
      HasEstUnc = after.find(" Est Unc ") != std::string::npos;
      heading = true;
      break;
    }
  }
  if (!heading) {
    Fail("Line list heading not found");
    return C.Largest;
  }

  // The bytes read so far, counted here: asking the reader for its position
  // would seek it and lose the line it stands on.
  int64_t bytes = 0;
  int32_t lineCount = 0;
  while (nextLine()) {
    bytes += int64_t(text.size()) + 1;
    if (++lineCount % 100 == 0)
      Progress::SetProgress(int32_t(std::min<int64_t>(bytes, INT32_MAX)), 0, false);
    TItems items(text);
    std::string first;
    if (!items.Next(first)) continue;
    // Returns at once, so the comparison of the two lists at the end is left out too.
    if (LowerCase(first) == "stop") return C.Largest;
    // Imported lists name molecules by number: a molecule's name comes first.
    auto isMolecule = [&](const std::string& n) {
      if (AllMolecules.empty()) AllMolecules = Molecules(Mix);
      for (TMolecule* m : AllMolecules)
        if (m->GetName() == n) return true;
      return false;
    };
    // A leading integer marks the summary line, unless a molecule has that number as its name.
    // Reading goes on afterwards.
    if (IsInteger(first) && !isMolecule(first)) {
      Summary(items, StrToInt(first));
      continue;
    }
    Profile::TStart(readTime);
    Mol = nullptr;
    UpperName = LowerName = SymUText = SymLText = Label = "";
    JU = JL = NU = NL = SymU = SymL = 0;
    // Only the values are cleared. Columns this line does not have stay NaN and therefore pass
    // their comparisons.
    for (TColumn* c : {&Pos, &EstUnc, &Int, &EU, &EL, &Str, &A, &Width})
      c->Value = NaN;
    CalcPosition = NaN;
    bool check = true;
    try {
      // The order of the reads is the column order of the listing, and each read starts where the
      // last one stopped, so they cannot be exchanged.
      ReadMolecule(items, first);
      if (!PopMode) {
        UpperName = ReadManifold(items);
        JU = NextQuantumVar(items);
        SymUText = NextItem(items, "symmetry");
        NU = StrToInt(NextItem(items, "index"));
      }
      LowerName = ReadManifold(items);
      JL = NextQuantumVar(items);
      SymLText = NextItem(items, "symmetry");
      NL = StrToInt(NextItem(items, "index"));
      NextVar(items, Pos);
      FreqDiffThreshold = std::max(FreqDiffThreshold, Pos.Tol);
      if (HasEstUnc) NextVar(items, EstUnc);
      if (Generic) {
        const std::string t = NextItem(items, "T");
        double tv;
        // Generic lines are checked only when this column is "-" or a number above zero. Others
        // are passed over and do not count as tried.
        check = t == "-" || (TryStrToFloat(t, tv) && tv > 0);
        NextVar(items, Int);
      } else {
        NextVar(items, Int);
        if (!PopMode) NextVar(items, EU);
        NextVar(items, EL);
        NextVar(items, Str);
        if (HasA) NextVar(items, A);
        NextVar(items, Width);
        std::string label = Trim(items.Rest());
        // The colon that opens the label is dropped, so that the first colon left is the one
        // CheckLine splits the branch at.
        if (!label.empty() && label[0] == ':') label = TrimLeft(label.substr(1));
        Label = label;
      }
      // This bit widens the tolerances: one of 0.01 becomes 0.06 for intensity and strength, and
      // 0.54 for A.
      if (Mode & 0x80) {
        Int.Tol *= 6;
        Str.Tol *= 6;
        A.Tol *= 54;
      }
      MaxReadStrength =
          std::max(MaxReadStrength, std::isnan(Str.Value) ? 0.0 : std::fabs(Str.Value));
    } catch (const TLineFailure& f) {
      Profile::TEnd(readTime);
      // A line that could not be read still counts as tried, but it does not reach CheckLine or
      // ReadList.
      ++C.NTried;
      Fail(f.Message);
      continue;
    } catch (...) {
      // The timing section has to be closed on this way out as well, since the exception leaves
      // Run.
      Profile::TEnd(readTime);
      throw;
    }
    Profile::TEnd(readTime);
    if (!check) continue;
    ++C.NTried;
    Profile::TStart(compareTime);
    bool failed = false;
    try {
      CheckLine();
    } catch (const TLineFailure& f) {
      failed = true;
      Profile::TEnd(compareTime);
      Fail(f.Message);
    } catch (...) {
      Profile::TEnd(compareTime);
      throw;
    }
    if (!failed) Profile::TEnd(compareTime);
    // A line that failed here has been reported: the list comparison takes
    // it at its calculated position and with any intensity, so that one
    // wrong line is not counted again as a discarded calculated line and
    // an unmatched read one.
    if (failed && std::isnan(CalcPosition)) continue;
    if (!CalcList.empty()) {
      TSLine s;
      // A population entry has no upper level: the calculated list marks it so.
      s.Ju = PopMode ? -987 : JU;
      s.Jl = JL;
      s.SymU = PopMode ? -89 : SymU;
      s.SymL = SymL;
      s.Freq = Pos.Value;
      s.Intensity = Int.Value;
      s.Strength = Str.Value;
      s.ITol = Int.Tol;
      s.STol = Str.Tol;
      if (failed) {
        // The infinite tolerances let any intensity and strength match.
        s.Freq = CalcPosition;
        s.ITol = s.STol = std::numeric_limits<double>::infinity();
      }
      if (ReadList.size() == ReadList.capacity()) ReadList.reserve(ReadList.size() + 10000);
      ReadList.push_back(s);
    }
  }

  // Skipped when 50 or more failures have been counted already. The differences found between the
  // lists are added to the failures of the single lines.
  if (!CalcList.empty() && C.NFailures < 50 && !(Mode & 0x100)) {
    Profile::TStart(listTime);
    try {
      C.NFailures += CompareLists(CalcList, ReadList, MaxReadStrength, Mode & 0x10);
    } catch (...) {
      Profile::TEnd(listTime);
      throw;
    }
    Profile::TEnd(listTime);
  }
  return C.Largest;
}

} // namespace

// The unnamed tolerance is not used, because each column brings its own. A new TLineCheck for each
// call means that no sums or lists carry over from an earlier listing.
double CheckOrvanteFile(bool generic, TMixture* mixture, TTextStream& reader, int32_t& nTried,
                        double, int32_t& nFailures, int32_t version, bool pseudo,
                        int32_t lineListMode) {
  TLineCheck check(generic, mixture, reader, nTried, nFailures, version, pseudo, lineListMode);
  return check.Run();
}

} // namespace CheckOrvante
