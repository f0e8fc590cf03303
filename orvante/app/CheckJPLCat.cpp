// The catalogue check: a JPL/CDMS catalogue predicted by another program for
// the same model, compared line by line with this program's levels, lines and
// intensities. Every disagreement is one log entry; the largest difference
// goes back to the command line.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "lutils/Units.h"
#include "orvante/app/CheckJPLCat.h"
#include "orvante/app/CheckOrvante.h"
#include "orvante/app/CommandLine.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/StaticField.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/fit/Obs.h"
#include "orvante/import/JPLCat.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

namespace {

constexpr const char* kFileName = "JPL .cat file";
// How close a calculated line must come to a catalogue line in the masked
// search, whatever the tolerance of the direct comparisons.
constexpr double kMatchTolerance = 1.5e-4;
constexpr int32_t kMaxMapIndex = 99999;

// The lines of one text stream, one at a time, as they stand in the file.
struct TSource {
  // The stream is borrowed, so its owner has to outlive this object; with no stream Next reports
  // the end at once.
  TTextStream* Stream = nullptr;
  bool Started = false;
  bool Next(std::string& text, int32_t& lineNo) {
    if (!Stream) return false;
    // The first call takes the line the stream stands on and later calls advance first. Without
    // Started the first line would be lost.
    if (Started ? Stream->NextLine() : Stream->AtEndOfFile()) return false;
    Started = true;
    text = Stream->RestOfLine();
    lineNo = Stream->Line;
    return true;
  }
};

// The text of a line after its first blank-separated item.
std::string AfterFirstItem(const std::string& line, std::string& item) {
  // The returned text keeps the blank that ended the item, and the next call skips it. "MapUpper 3
  // v1" gives the item "MapUpper" and the rest " 3 v1"; a second call then gives "3" and " v1".
  size_t p = 0;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
    ++p;
  size_t e = p;
  while (e < line.size() && line[e] != ' ' && line[e] != '\t')
    ++e;
  item = line.substr(p, e - p);
  return line.substr(e);
}

// One run over a catalogue. Run parses a line into Cat and resets the fields of the current line,
// then DirectMode or MaskedMode judges it from those fields. The two counters are references to
// the caller's variables and grow while the run goes on, so they keep their values even when an
// exception ends it.
class TCatCheck {
public:
  TCatCheck(TMixture* mixture, TTextStream& stream, int32_t& nTried, double tolerance,
            int32_t& nFailures, double offset, bool skipELower, bool doubleAbleVels,
            int32_t qnoMask)
      : Mix(mixture), Caller(stream), NTried(nTried), Tolerance(tolerance), NFailures(nFailures),
        Offset(offset), SkipELowerCheck(skipELower), DoubleAbleVels(doubleAbleVels),
        QNOmask(qnoMask) {}

  double Run();

private:
  void Fail(const std::string& message) {
    ++NFailures;
    Failed = true;
    // A counter that starts below zero keeps the first failures out of the log: from -2, two
    // failures are counted silently and the third is written. Failed is set in either case.
    if (NFailures > 0) {
      TextChannel& log = Worker::Log();
      log.WriteLn("Line " + IntToStr(LineNo) + ":" + message);
      log.WriteLn(LineText);
    }
  }
  // A calculated value that is not finite is a failure but leaves Largest alone. A difference
  // equal to the tolerance passes, and with record false the difference can fail without entering
  // the returned maximum.
  void CheckNo(double a, double b, double tol, const std::string& name, bool record) {
    if (!std::isfinite(b)) {
      Fail(Format("%s fails: %g Nan", name, a));
      return;
    }
    const double d = std::fabs(a - b);
    if (d > tol)
      Fail(Format("%s out of tolerance: %g %g %g %d %d %d %d %d %d", name, a, b, a - b, UJ,
                  int32_t(USym), int32_t(UIndex), LJ, int32_t(LSym), int32_t(LIndex)));
    if (record && d > Largest) Largest = d;
  }
  // Only a project that shows estimated uncertainties has the derivatives
  // they are made of; without them every error would read as 0.
  bool ShowsEstErr() const {
    return Mix->GetFlag(TMixture::sShowEstUnc) && Mix->CorrelationsNode &&
           Mix->CorrelationsNode->NEntries() > 0;
  }
  void ReadMap(TIntegerArray& map);
  // Handles a line that is no catalogue line; true for an "include ".
  bool ControlLine(const std::string& line, const std::string& parseMessage);
  // Finds both levels from the quantum numbers of the catalogue line, then compares energy,
  // frequency, uncertainty and intensity in that order.
  void DirectMode();
  void MaskedMode();
  double Intensity(TLine& line);
  TEigenvalues* Block(TManifold* manifold, int32_t J, int32_t sym);
  // Masked mode.
  void MakeCatQnoList(TLineList* lines, int32_t nv);
  std::vector<TState*> MakeStateMap(const TIntegerArray& map, TManifold* own);
  // Writes MaxQnosPerState numbers for one level in catalogue order; places that get no value stay
  // 0.
  void MakeQno(int32_t* quanta, TEigenvalues* block, const std::vector<TState*>& states,
               int32_t index, int32_t nv);
  bool FindCatLine(TLineList* lines);

  TMixture* Mix;
  TTextStream& Caller;
  int32_t& NTried;
  double Tolerance;
  int32_t& NFailures;
  double Offset;
  bool SkipELowerCheck;
  bool DoubleAbleVels;
  int32_t QNOmask;

  double Largest = 0;
  TMolecule* Mol = nullptr;
  TSimulation* Sim = nullptr;
  TManifold* DefaultUpperManifold = nullptr;
  TState* DefaultUpper = nullptr;
  TState* DefaultLower = nullptr;
  TIntegerArray UpperMap, LowerMap;
  SimpleQnos::TConversionContext Conversion;
  double EFactor = 1; // energy units to cm-1
  double FFactor = 1; // energy units to MHz

  // The line being checked.
  std::string LineText;
  int32_t LineNo = 0;
  bool Failed = false;
  TJPLCatLine Cat;
  bool BothK = false;
  TManifold* UM = nullptr;
  TManifold* LM = nullptr;
  TState* US = nullptr;
  TState* LS = nullptr;
  int32_t UJ = 0, LJ = 0;
  int8_t USym = 0, LSym = 0;
  int16_t UIndex = 0, LIndex = 0;
  std::string Name;

  // Masked mode: the quanta of every calculated line, upper then lower.
  bool MaskedStarted = false;
  std::vector<std::array<int32_t, 2 * SimpleQnos::MaxQnosPerState>> CatQnos;
};

// Expects a keyword, an index and a value, as in "MapUpper 3 v1". The index is checked before
// AddToMap sees it.
void TCatCheck::ReadMap(TIntegerArray& map) {
  std::string item;
  std::string rest = AfterFirstItem(LineText, item);
  rest = AfterFirstItem(rest, item);
  const int32_t n = StrToInt(item);
  // Catalogue state numbers are two-column fields; a larger index is a
  // typing error, and would make the map as long as the number.
  if (n < 0 || n > kMaxMapIndex) throw EReportException("Bad map index:" + item);
  AfterFirstItem(rest, item);
  SimpleQnos::AddToMap(map, n, item);
}

TEigenvalues* TCatCheck::Block(TManifold* manifold, int32_t J, int32_t sym) {
  if (!manifold) return nullptr;
  return manifold->Eigenvalues(J, sym, CheckOrvante::LevelTypes(), StaticField::ZeroField, true,
                               Mix->GetPrintLevel(), nullptr, true, 0, true);
}

// An error from the intensity calculation becomes a failure of the current line; the number is
// still handed back, so the caller goes on to its comparison.
double TCatCheck::Intensity(TLine& line) {
  std::unique_ptr<Exception> e;
  const double i = Sim->LineIntensity(line, Mix->GetEUnits(), e, 0);
  if (e) Fail(e->what());
  return i;
}

void TCatCheck::DirectMode() {
  const TStaticFields fields = Sim->GetExField();
  int32_t q[2 * SimpleQnos::MaxQnosPerState];
  JPLCat::PackQuanta(Cat, q);
  // A true result means the quantum numbers could not be assigned. Otherwise the call has filled
  // in the manifolds, states, J, symmetry and index of both sides, which the rest of this method
  // works from.
  if (SimpleQnos::ConvertQuantumNumbers(Conversion, UM, US, UJ, USym, UIndex, LM, LS, LJ, LSym,
                                        LIndex, Name, Mol, Cat.Q, Cat.NQN, q, fields, {}, UpperMap,
                                        LowerMap, Mix->GetQuantumNumberFormat(), 0, 2, -1, false)) {
    Fail("Quantum number assignment");
    return;
  }
  // With a map in use the index from the conversion is dropped, and the 0 makes the level search
  // below go by the line's label instead.
  if (!UpperMap.empty()) UIndex = 0;
  if (!LowerMap.empty()) LIndex = 0;
  const TQuantumNumberFormat format = Mix->GetQuantumNumberFormat();
  // Level numbers of 0 or below are levels the label search did not find;
  // they are not "too large".
  auto level = [&](TManifold* man, int32_t J, int32_t sym, int16_t index, bool lower,
                   TEigenvalues*& block) {
    // A block that is missing or has no energies counts as 0 levels, so whatever number comes out
    // below ends in a failure.
    block = Block(man, J, sym);
    const int32_t count = block && block->Energies ? block->Energies->Size() : 0;
    const int32_t n =
        index > 0 ? index : Obs::FindIndex(block, Name, lower, LineNo, kFileName, format, true);
    const char* side = lower ? "Lower" : "Upper";
    if (n < 1)
      Fail(Format("%s eigenvalue (%d) not found", side, n));
    else if (n > count)
      Fail(Format("%s eigenvalue (%d) > %d", side, n, count));
    return n;
  };
  TEigenvalues *up = nullptr, *lo = nullptr;
  const int32_t iu = level(UM, UJ, USym, UIndex, false, up);
  const int32_t il = level(LM, LJ, LSym, LIndex, true, lo);
  // The lower energy is compared before the exit on failure, so a line whose upper level is
  // missing still has its lower level tested.
  if (il >= 1 && lo && lo->Energies && il <= lo->Energies->Size() && !SkipELowerCheck)
    CheckNo(Cat.LowerEnergy, lo->GetEnergy(il) * EFactor + Offset, Tolerance, "E\"", true);
  // From here both blocks are dereferenced. A missing block or a number out of range has set
  // Failed above, so this exit has to stay ahead of the energy difference.
  if (Failed) return;
  const double position = up->GetEnergy(iu) - lo->GetEnergy(il);
  // A negative tag marks a measured frequency in these catalogues. Such a line is held to three
  // times its own uncertainty, 0.15 for an uncertainty of 0.05, and its deviation is kept out of
  // the returned maximum.
  if (Cat.Tag >= 0)
    CheckNo(Cat.Frequency, position * FFactor, Tolerance, "Frequency", true);
  else
    CheckNo(Cat.Frequency, position * FFactor, 3 * Cat.Uncertainty, "Frequency", false);
  // Lines with an uncertainty of 999.9999 or more are left out of this comparison.
  if (ShowsEstErr() && Cat.Uncertainty < 999.9999)
    CheckNo(Cat.Uncertainty, Mixture::EstErr(up, lo, iu, il), Tolerance, "Est Err", true);
  // The manifold of an assigned state takes precedence over the one set directly for that side.
  TManifold* um = US ? US->Manifold() : UM;
  TManifold* lm = LS ? LS->Manifold() : LM;
  TTransitionMoments* tm = um && lm ? Mol->OnlyTransitionMoments(um, lm) : nullptr;
  if (!tm) {
    Fail("Transition moment not found for " + (US ? US->UniqueName(false) : std::string()) + " - " +
         (LS ? LS->UniqueName(false) : std::string()));
    return;
  }
  TLine line;
  line.Clear();
  tm->MakeLine(line, lo, up, il, iu, Sim, true);
  double I = Intensity(line);
  // The doubling needs a nonzero second quantum number on both sides and a lower symmetry whose
  // table entry has cyclic label 0. The tests on LSym keep the unset value -1 and numbers beyond
  // the table from being used as an index.
  if (DoubleAbleVels && BothK && LSym >= 0)
    if (auto* sym = dynamic_cast<TSymmetricMolecule*>(Mol);
        sym && LSym < sym->Table().NIrreps && sym->Table().Entries[size_t(LSym)].CyclicLabel == 0)
      I *= 2;
  // Zero has no logarithm, so -1000 stands in for the catalogue's value to be compared with. A
  // listed -5 then differs by 995, which also becomes the returned maximum unless something larger
  // turns up.
  if (I == 0)
    CheckNo(Cat.LogIntensity, -1000, Tolerance, "(Calculated = 0) Intensity", true);
  else
    CheckNo(Cat.LogIntensity, std::log10(I), Tolerance,
            "(Ratio = " + FloatToStr(std::pow(10.0, Cat.LogIntensity) / I) + ") Intensity", true);
}

// ---- masked mode

std::vector<TState*> TCatCheck::MakeStateMap(const TIntegerArray& map, TManifold* own) {
  std::vector<TState*> states;
  states.reserve(map.size());
  for (int32_t v : map) {
    // Entries below 2000 name no manifold by number: below 1000 they are
    // states of the line's own manifold, 1000 to 1999 the same state with
    // the upper-component flag.
    const int32_t m = v / 2000 - 1;
    // Taking 4003 as an example, 4003 / 2000 - 1 is 1 and 4003 % 1000 is 3: state 3 of manifold 1.
    TManifold* man = v < 2000 ? own : (m < Mol->NManifolds() ? Mol->GetManifold(m) : nullptr);
    const int32_t s = v % 1000;
    // An entry that names no existing state becomes a null pointer instead of being left out,
    // because the place in this list is the catalogue's state number.
    states.push_back(man && s >= 0 && s < man->NStates() ? man->States[size_t(s)] : nullptr);
  }
  return states;
}

void TCatCheck::MakeQno(int32_t* quanta, TEigenvalues* block, const std::vector<TState*>& states,
                        int32_t index, int32_t nv) {
  // Clearing comes first, so a level without a block or a dominant basis state leaves zeros and
  // not old numbers.
  std::fill(quanta, quanta + SimpleQnos::MaxQnosPerState, 0);
  TBasisState* basis = block ? block->GetDominantBasisState(index) : nullptr;
  if (!basis) return;
  TState* state = basis->State;
  TManifold* manifold = state ? state->Manifold() : block->Manifold;
  std::string text = basis->StateLabel(TQuantumNumberFormat::qftJ);
  Mol->FixSimpleFormat(text);
  // The manifold and state names are cut off together with the one character after them, leaving
  // just the numbers to split. The min keeps the cut inside the text when the label ends with the
  // name.
  if (Mol->NManifolds() > 1 && manifold && text.starts_with(manifold->GetName()))
    text.erase(0, std::min(text.size(), manifold->GetName().size() + 1));
  if (state && text.starts_with(state->GetName()))
    text.erase(0, std::min(text.size(), state->GetName().size() + 1));
  const std::string whole = text;
  int32_t k = 0;
  size_t p = 0;
  while (k < SimpleQnos::MaxQnosPerState) {
    while (p < text.size() && text[p] == ' ')
      ++p;
    if (p >= text.size()) break;
    size_t e = p;
    while (e < text.size() && text[e] != ' ')
      ++e;
    int32_t v;
    if (!QuantumNumber::TryStrToQuantumNumber(std::string_view(text).substr(p, e - p), v,
                                              Mix->GetQuantumNumberFormat()))
      throw Exception("Invalid QNO" + whole);
    p = e;
    quanta[k++] = v;
    // The state number belongs in the nv-th place, which the label text does not contain. With nv
    // = 3 two numbers from the label fill places 0 and 1, place 2 gets the state, and the next
    // number goes to place 3. A state that is not in the map leaves 0 there.
    if (k == nv - 1 && k < SimpleQnos::MaxQnosPerState) {
      auto it = std::find(states.begin(), states.end(), state);
      // State numbers are stored doubled: the state at place 1 of the map is written as 2.
      if (it != states.end()) quanta[k] = 2 * int32_t(it - states.begin());
      ++k;
    }
  }
}

void TCatCheck::MakeCatQnoList(TLineList* lines, int32_t nv) {
  const int32_t n = lines ? lines->NLines : 0;
  // Entry i of CatQnos describes line i of the line list, and FindCatLine relies on this pairing.
  // The upper numbers fill the first half of an entry and the lower ones the second half.
  CatQnos.assign(size_t(n), {});
  for (int32_t i = 0; i < n; ++i) {
    const TLine* l = lines->GetPLine(i);
    TManifold* um = l->Upper ? l->Upper->Manifold : nullptr;
    TManifold* lm = l->Lower ? l->Lower->Manifold : nullptr;
    // The state map is made anew for each side of each line, since map entries below 2000 refer to
    // the manifold of that side.
    MakeQno(CatQnos[size_t(i)].data(), l->Upper, MakeStateMap(UpperMap, um), l->UpperIndex, nv);
    MakeQno(CatQnos[size_t(i)].data() + SimpleQnos::MaxQnosPerState, l->Lower,
            MakeStateMap(LowerMap, lm), l->LowerIndex, nv);
  }
}

// Searches for the first calculated line that agrees in the unmasked quantum numbers, then in
// lower energy, frequency and intensity. A candidate that misses one of these is passed over
// without counting a failure; MaskedMode counts one when nothing is left.
bool TCatCheck::FindCatLine(TLineList* lines) {
  const int32_t n = lines ? std::min<int32_t>(lines->NLines, int32_t(CatQnos.size())) : 0;
  constexpr int32_t M = SimpleQnos::MaxQnosPerState;
  for (int32_t i = 0; i < n; ++i) {
    const auto& c = CatQnos[size_t(i)];
    bool same = true;
    for (int32_t q = 0; q < Cat.NQN && same; ++q) {
      // A set bit drops the place on both sides: a mask of 4 ignores place 2 of the upper and of
      // the lower state.
      if (QNOmask & (1 << q)) continue;
      same = c[size_t(q)] == Cat.UpperQuanta[q] && c[size_t(q + M)] == Cat.LowerQuanta[q];
    }
    if (!same) continue;
    TLine& line = *lines->GetPLine(i);
    if (!line.Upper || !line.Lower) continue;
    const double el = line.Lower->GetEnergy(line.LowerIndex);
    const double position = line.Upper->GetEnergy(line.UpperIndex) - el;
    // The same expectation as the direct mode: E" x factor + offset.
    if (std::fabs(Cat.LowerEnergy - (el * EFactor + Offset)) >= kMatchTolerance) continue;
    const double fTol = Cat.Tag < 0 ? 3 * Cat.Uncertainty : kMatchTolerance;
    if (std::fabs(Cat.Frequency - position * FFactor) >= fTol) continue;
    const double I = Intensity(line);
    // The negated test also turns away a NaN, which log10 gives for a negative intensity; a plain
    // >= would let it through. The near miss is logged to show how far the intensity was off.
    if (!(std::fabs(Cat.LogIntensity - std::log10(I)) < kMatchTolerance)) {
      Worker::Log().WriteLn(Format("%3d", i) + " " + FloatToStr(Cat.LogIntensity - std::log10(I)) +
                            " " + FloatToStr(I));
      continue;
    }
    if (ShowsEstErr() && Cat.Uncertainty < 999.9999)
      CheckNo(Cat.Uncertainty,
              Mixture::EstErr(line.Upper, line.Lower, line.UpperIndex, line.LowerIndex), Tolerance,
              "Est Err", true);
    return true;
  }
  return false;
}

void TCatCheck::MaskedMode() {
  TLineList* lines = Mix->LineList();
  // The number format and the table of quanta are settled once, at the first catalogue line. Map
  // lines therefore act on the masked search only if they come before it.
  if (!MaskedStarted) {
    MaskedStarted = true;
    int32_t nv = -1;
    const int32_t q = SimpleQnos::ComputeQ(nullptr, nullptr, Mol, Mix, Cat.NQN, 0, -1, true, nv);
    // Q has to agree exactly, hence the tolerance of 0. A mismatch is counted and the search still
    // runs.
    CheckNo(q, Cat.Q, 0, "Quantum number format, Q", true);
    MakeCatQnoList(lines, nv);
  }
  if (!FindCatLine(lines)) Fail("Can't find line");
}

// ---- the reading

bool TCatCheck::ControlLine(const std::string& line, const std::string& parseMessage) {
  const std::string t = Trim(line);
  // A '#' at any place makes the whole line a comment, even behind a keyword.
  if (line.find('#') != std::string::npos) return false;
  // These settings are recognised so that they do not count as bad lines, but they have no effect
  // on the check.
  if (t.starts_with("OverrideWeight") || t.starts_with("Constrain") ||
      t.starts_with("IndexOffsets") || t == "TakeAll" || t == "Intensity" || t == "TakeCalc")
    return false;
  if (line.find("MapUpper ") != std::string::npos) {
    ReadMap(UpperMap);
  } else if (line.find("MapLower ") != std::string::npos) {
    ReadMap(LowerMap);
  } else if (line.find("DoubleABlevels ") != std::string::npos) {
    // Holds from this point on; catalogue lines already handled are not revisited.
    DoubleAbleVels = true;
  } else if (line.find("include ") != std::string::npos) {
    return true;
  } else {
    Fail("Bad line:" + parseMessage);
  }
  return false;
}

double TCatCheck::Run() {
  Largest = 0;
  Conversion.ClearNNTableCache();
  if (!Mix) throw EReportException("No Mixcture");
  TSpecies* species = Mix->GetSpecies(0);
  Mol = species ? dynamic_cast<TMolecule*>(species->GetIsotopomer(0)) : nullptr;
  if (!Mol || Mol->NManifolds() == 0) throw EReportException("No molecule to check");
  for (TManifold* m : Mol->Manifolds)
    m->SetFlag(TManifold::sAutoQConverge, false);
  TManifold* m0 = Mol->GetManifold(0);
  // With a single manifold the upper and lower defaults are the same state. From two manifolds on,
  // the first serves as the lower and the second as the upper.
  DefaultLower = m0->NStates() > 0 ? m0->States[0] : nullptr;
  DefaultUpper = DefaultLower;
  DefaultUpperManifold = m0;
  if (Mol->NManifolds() >= 2) {
    TManifold* m1 = Mol->GetManifold(1);
    DefaultUpperManifold = m1;
    DefaultUpper = m1->NStates() > 0 ? m1->States[0] : nullptr;
  }
  if (dynamic_cast<TSymmetricMolecule*>(Mol)) {
    UpperMap = JPLCat::MakeDefaultMap(DefaultUpperManifold);
    LowerMap = JPLCat::MakeDefaultMap(m0);
  } else {
    SimpleQnos::NameIsStateNumber(Mol, UpperMap, LowerMap);
  }
  Sim = Mix->GetSimulation(0);
  if (!Sim) throw EReportException("No simulation");
  EFactor = double(Units::ConversionFactor(Mix->GetEUnits(), TResonanceUnits::cm1));
  FFactor = double(Units::ConversionFactor(Mix->GetEUnits(), TResonanceUnits::MHz));
  // Only the masked search goes through the calculated line list; the direct mode builds its lines
  // one by one. An error here ends the check, as there would be nothing to search.
  if (QNOmask != 0) {
    std::unique_ptr<Exception> e;
    Sim->MakeLineList(e);
    if (e) throw EReportException(e->what());
  }
  US = DefaultUpper;
  LS = DefaultLower;

  std::unique_ptr<TTextStream> included;
  TSource source{&Caller};
  // One line is read in advance, because a transition written twice can only be recognised by
  // looking at the following line.
  std::string ahead;
  int32_t aheadNo = 0;
  bool haveAhead = false;
  // The bytes read so far, counted here: asking the stream for its
  // position would seek it.
  int64_t bytes = 0;
  int32_t lineCount = 0;
  for (;;) {
    if (haveAhead) {
      LineText = ahead;
      LineNo = aheadNo;
      haveAhead = false;
    } else if (!source.Next(LineText, LineNo)) {
      break;
    }
    if (Trim(LineText) == "stop") break;
    // The extra 1 stands for the line end, which the text does not include.
    bytes += int64_t(LineText.size()) + 1;
    if (++lineCount % 100 == 0)
      Progress::SetProgress(int32_t(std::min<int64_t>(bytes, INT32_MAX)), 0, false);
    haveAhead = source.Next(ahead, aheadNo);
    if (Trim(LineText).empty()) continue;
    Failed = false;
    std::string message;
    if (!JPLCat::LoadLine(LineText, Cat, message)) {
      if (ControlLine(LineText, message)) {
        // The inner call removes the keyword and the outer one leaves the file name in item; the
        // name ends at the first blank.
        std::string item;
        AfterFirstItem(AfterFirstItem(LineText, item), item);
        // The rest of this file is not read: say how much, so that a
        // reference that relied on it shows it.
        int32_t skipped = haveAhead && !Trim(ahead).empty() ? 1 : 0;
        std::string rest;
        int32_t restNo;
        while (source.Next(rest, restNo))
          if (!Trim(rest).empty()) ++skipped;
        if (skipped > 0)
          Worker::Log().WriteLn(IntToStr(skipped) + " lines after include not checked");
        auto next = std::make_unique<TTextStream>(item, false);
        next->FileName = item;
        included = std::move(next);
        // The included stream is owned by the unique_ptr and only borrowed by source. Replacing it
        // destroys an earlier included stream, whose remaining lines were read out just above. The
        // line read ahead came from the old stream, so it is dropped as well.
        source = TSource{included.get()};
        haveAhead = false;
      }
      continue;
    }
    // The second copy is skipped and its strength added to the first: log10(2) is about 0.301, so
    // -5 becomes -4.699. The pair counts as one line in NTried.
    if (haveAhead && JPLCat::SameQuantumNumbers(LineText, ahead)) {
      // One transition written twice (the two parities of a degenerate pair).
      haveAhead = false;
      Cat.LogIntensity += std::log10(2.0);
    }
    ++NTried;
    JPLCat::AdjustQuantumNumbers(Cat);
    Name = LineText;
    // With more than two manifolds no pair can be assumed, so the conversion starts without
    // states.
    if (Mol->NManifolds() > 2) US = LS = nullptr;
    UM = LM = nullptr;
    UJ = LJ = 0;
    // A symmetry of -1 means not set, and an index of 0 means that the level still has to be
    // looked up.
    USym = LSym = -1;
    UIndex = LIndex = 0;
    BothK = Cat.NQN >= 2 && Cat.UpperQuanta[1] != 0 && Cat.LowerQuanta[1] != 0;
    if (QNOmask != 0)
      MaskedMode();
    else
      DirectMode();
  }
  return Largest;
}

} // namespace

namespace JPLCat {

// The result is indexed by the catalogue's state number. An empty map, given when no state has an
// E symmetry, tells the check to keep the indices found by the conversion.
TIntegerArray MakeDefaultMap(TManifold* Manifold) {
  TIntegerArray map;
  TMolecule* molecule = Manifold ? Manifold->Molecule() : nullptr;
  if (!molecule) return map;
  auto isE = [&](TState* s) {
    auto* st = dynamic_cast<TSymmetricTop*>(s);
    return st && molecule->SymName(st->GetSetting(TSymmetricTop::sSymmetry)).starts_with("E");
  };
  if (std::none_of(Manifold->States.begin(), Manifold->States.end(), isE)) return map;
  // Place 0 is filled so that the states begin at number 1. A manifold with an A state followed by
  // an E state gives 0, 0, 1, 1001: numbers 2 and 3 both mean the E state, the latter with the
  // flag.
  map.push_back(0);
  for (int32_t s = 0; s < Manifold->NStates(); ++s) {
    map.push_back(s);
    // The same state again, with the flag of the upper l component.
    if (isE(Manifold->States[size_t(s)])) map.push_back(s + 1000);
  }
  return map;
}

double CheckJPLCatFile(TMixture* Mixture, TTextStream& Stream, int32_t& NTried, double Tolerance,
                       int32_t& NFailures, double Offset, bool SkipELowerCheck, bool DoubleAbleVels,
                       int32_t QNOmask) {
  TCatCheck check(Mixture, Stream, NTried, Tolerance, NFailures, Offset, SkipELowerCheck,
                  DoubleAbleVels, QNOmask);
  return check.Run();
}

void RegisterCheck() {
  // The option values are read when the check runs, not at registration, since they arrive with
  // the context.
  CommandLine::SetCheck("--testjplcat", [](CommandLine::TCheckContext& c) {
    return CheckJPLCatFile(c.Mixture, c.Reference, c.Tried, c.Options.Tolerance, c.Failures,
                           c.Options.Offset, c.Options.SkipELowerCheck, c.Options.DoubleABLevels,
                           c.Options.QNOMask);
  });
}

} // namespace JPLCat
