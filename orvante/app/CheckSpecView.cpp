/*
 * Recalculates each transition of a text listing from the loaded model and compares its frequency
 * and intensity with the listed ones. A base class holds the shared steps and the per-line state
 * (listed values, failed mark, calculated line), and a derived class reads the grammar of the
 * labels. Prepare comes first, because the level search and the line calculation use the
 * simulation, manifolds and fields it sets. Each transition then starts from a cleared state, its
 * two levels are found, a line is built between them and its values are compared. Disagreements
 * are counted and the run goes on, while a missing or malformed number raises and ends it.
 */
#include "orvante/app/CheckSpecView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "orvante/app/CommandLine.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"

namespace CheckSpecView {

namespace {

// Where no Jmax is set anywhere, levels beyond this doubled J are not
// built: a listing must not make the check diagonalise blocks of any size.
constexpr int32_t kDefaultJMax = 2000;

// A label or J of a listing: a trailing ">" and then a trailing "," go
// (from the item too, which a failure then names).
bool ReadLabel(std::string& item, int32_t& value) {
  // The order matters: "2,>" loses both marks and leaves "2", while "2>," loses only the comma and
  // keeps its ">".
  if (!item.empty() && item.back() == '>') item.pop_back();
  if (!item.empty() && item.back() == ',') item.pop_back();
  return QuantumNumber::TryStrToQuantumNumber(item, value, TQuantumNumberFormat::qftJ);
}

} // namespace

TListingCheck::TListingCheck(TMixture* mixture, TTextStream& stream, int32_t& tried,
                             double tolerance, int32_t& failures)
    : Mix(mixture), S(stream), C{tried, failures, tolerance} {
  // Items end only at separators and line ends: "|" and "-->" are items.
  m_savedUseTerminators = S.UseTerminators;
  S.UseTerminators = false;
}

// The stream belongs to the caller, so its separator setting is put back even when a check ends by
// an exception.
TListingCheck::~TListingCheck() {
  S.UseTerminators = m_savedUseTerminators;
}

void TListingCheck::Prepare() {
  if (!Mix) throw EReportException("No Mixcture");
  Sim = Mix->GetSimulation(0);
  if (!Sim) throw EReportException("No simulation");
  std::unique_ptr<Exception> e;
  Sim->MakeLineList(e);
  if (e) MNode::RaiseFixupError(std::move(e));
  TSpecies* species = Mix->GetSpecies(0);
  // The loop stops at the first item that is a molecule. A null species or a list without
  // molecules leaves Mol null, which the test below turns into an error.
  for (int32_t i = 0; species && !Mol && i < species->Count(); ++i)
    Mol = dynamic_cast<TMolecule*>(species->GetItem(i));
  if (!Mol || Mol->NManifolds() == 0) throw EReportException("No molecule with a manifold");
  Lower = Mol->GetManifold(0);
  Upper = Mol->NManifolds() > 1 ? Mol->GetManifold(1) : Lower;
  Fields = Sim->GetExField();
  m_printer = std::make_unique<TLineList>(Mix->GetEUnits(), false);
  m_printer->SetShower(nullptr, TPrintLevel::plLineList);
}

void TListingCheck::BeginLine() {
  Failed = false;
  Listed = TListed();
  Calculated.reset();
}

void TListingCheck::Fail(const std::string& message) {
  // Marked before the counter is asked, so an expected failure that is not printed still stops the
  // line. With two expected failures the counter starts at -2: the first two give -1 and 0 and
  // stay silent, the third gives 1 and is written.
  Failed = true;
  if (!C.Fail()) return;
  TextChannel& log = Worker::Log();
  log.WriteLn("Line " + IntToStr(S.Line) + ":" + message);
  log.WriteLn(Format("%3d%5d%12.4f%8.4f", Listed.JUpper, Listed.JLower, Listed.Frequency,
                     Listed.Intensity) +
              " " + Listed.UpperLabel + " " + Listed.LowerLabel);
  // Only this line's own calculation: one made for an earlier line would
  // pass for the calculated value of this one.
  if (Calculated && m_printer) {
    std::unique_ptr<Exception> e;
    const TResonanceUnits units = Mix->GetEUnits();
    m_printer->ShowLine(*Calculated, units, -std::numeric_limits<double>::infinity(), units, false,
                        e, TIntensityType::itI);
    log.Flush();
  }
}

bool TListingCheck::Compare(const std::string& name, double o, double c, double tolerance) {
  // A calculated value that is not finite fails here, since a NaN difference would compare as
  // within tolerance. It leaves Largest as it was.
  if (!std::isfinite(c)) {
    Fail(Format("%s fails: %g Nan", name, o));
    return true;
  }
  const double d = std::fabs(o - c);
  const bool out = d > tolerance;
  if (out) Fail(Format("%s out of tolerance: %g %g %g (%g)", name, o, c, o - c, o / c));
  // Largest also takes differences within tolerance, and frequencies and intensities share it.
  if (d > C.Largest) C.Largest = d;
  return out;
}

bool TListingCheck::FindLevel(TManifold* manifold, int32_t J, int32_t Sym, int32_t N,
                              const std::vector<int32_t>& qnos, TManifold::TLevelMatch& match) {
  match = TManifold::TLevelMatch();
  const int32_t jMax = manifold->FindJMax(kDefaultJMax, 0);
  // J and jMax are both doubled, so the default limit of 2000 means J = 1000. The text set here
  // becomes the failure message of the caller.
  if (J < 0 || J > jMax) {
    match.Level = -1;
    match.Text = "J=" + QuantumNumber::QuantumNumberToStr(J, TQuantumNumberFormat::qftJ) +
                 " outside the model's J range (Jmax " +
                 QuantumNumber::QuantumNumberToStr(jMax, TQuantumNumberFormat::qftJ) + ")";
    return false;
  }
  const bool fields = StaticField::IsNonZero(Fields);
  if (!fields && (Sym < -1 || Sym >= manifold->NSym())) {
    match.Level = -1;
    match.Text = "No symmetry " + IntToStr(Sym) + " in " + manifold->UniqueName(false);
    return false;
  }
  // The blocks with everything a line needs first, so that the search
  // finds them in the cache rather than making bare ones.
  const int32_t from = fields ? -1 : std::max(Sym, 0);
  // Without fields, Sym = -1 in a manifold of four symmetries builds blocks 0 to 3, and Sym = 2
  // builds block 2 alone. With fields the single pass uses -1, whatever symmetry was asked for.
  const int32_t to = fields ? -1 : (Sym >= 0 ? Sym : manifold->NSym() - 1);
  for (int32_t s = from; s <= to; ++s)
    manifold->Eigenvalues(J, s, CheckOrvante::LevelTypes(), Fields, true, Mix->GetPrintLevel(),
                          nullptr, true, 0, true);
  // A successful search is not enough: the caller reads energies from the block, so a block and a
  // level index of at least 1 are required too.
  return manifold->FindIndex(J, Sym, -1, N, nullptr, qnos, THyperfineBasis(), Fields, 0, true,
                             false, Mix->GetQuantumNumberFormat(), match) &&
         match.Block && match.Level >= 1;
}

TLine& TListingCheck::MakeCalculated(const TManifold::TLevelMatch& upper,
                                     const TManifold::TLevelMatch& lower,
                                     TTransitionMoments* group) {
  Calculated.emplace();
  TLine& line = *Calculated;
  line.Clear();
  line.Upper = upper.Block;
  line.Lower = lower.Block;
  line.SetUpperIndex(upper.Level);
  line.SetLowerIndex(lower.Level);
  line.Position = upper.Block->GetEnergy(upper.Level) - lower.Block->GetEnergy(lower.Level);
  // Stays zero when there is no transition group; the position is then still usable for the
  // frequency comparison.
  line.Strength = 0;
  if (group) group->MakeLine(line, lower.Block, upper.Block, lower.Level, upper.Level, Sim, true);
  return line;
}

// Needs the line MakeCalculated has just stored. After an error the value is still returned and
// compared, so one line can add two failures.
double TListingCheck::CalculatedIntensity() {
  std::unique_ptr<Exception> e;
  const double i = Sim->LineIntensity(*Calculated, Mix->GetEUnits(), e, 0);
  if (e) Fail(e->what());
  return i;
}

double TListingCheck::RequiredNumber() {
  if (!S.GetFreeItem()) {
    // Cleared so that the error does not quote the previous item as the bad number.
    S.Token.clear();
    S.BadToken("Number expected");
  }
  return S.RealToken();
}

bool TListingCheck::NextItem(std::string& item) {
  if (!S.GetFreeItem()) return false;
  item = S.Token;
  return true;
}

namespace {

// Decides how many labels follow each J and what they mean: two for Doublet and RigidRotor, one
// for Triplet, three for SpinRotation.
enum class TGrammar { Doublet, Triplet, SpinRotation, RigidRotor };

class TSpecViewCheck : public TListingCheck {
public:
  TSpecViewCheck(TMixture* mixture, TTextStream& stream, int32_t& tried, double tolerance,
                 int32_t& failures, bool ghz)
      : TListingCheck(mixture, stream, tried, tolerance, failures), GHz(ghz) {}

  double Run() {
    Prepare();
    const TState* first = Lower->NStates() > 0 ? Lower->GetState(0) : nullptr;
    const int32_t spin = first ? first->GetSetting(TState::sS) : 0;
    // The manifold type is taken from the upper manifold but the spin from the first state of the
    // lower one. The spin is doubled, so 2 is a triplet; outside asymmetric tops every other
    // value, zero included, reads as Doublet.
    if (dynamic_cast<TAsymmetricManifold*>(Upper))
      Grammar = spin > 0 ? TGrammar::SpinRotation : TGrammar::RigidRotor;
    else
      Grammar = spin == 2 ? TGrammar::Triplet : TGrammar::Doublet;
    // The first pass uses the line the stream already stands on; only later passes advance it, so
    // the first line is not skipped.
    for (bool started = false; started ? !S.NextLine() : !S.AtEndOfFile(); started = true)
      CheckLine();
    return C.Largest;
  }

private:
  struct TLevel {
    int32_t J = 0, Sym = -1, N = -1;
    std::vector<int32_t> Qnos;
  };

  bool GHz;
  TGrammar Grammar = TGrammar::Doublet;

  // False (the line failed) when a label does not read.
  bool Label(int32_t& value) {
    std::string item;
    if (!NextItem(item)) item.clear();
    if (ReadLabel(item, value)) return true;
    Fail("Bad quantum number:" + item);
    return false;
  }

  bool Labels(TLevel& level) {
    int32_t a = 0, b = 0, c = 0;
    switch (Grammar) {
    case TGrammar::Doublet:
      if (!Label(a) || !Label(b)) return false;
      // p = 1 is the first symmetry, p = -1 the second.
      level.Sym = (2 - 2 * (a / 2)) / 4;
      // Labels are held doubled, so an odd value is a half-integer: 3 stands for 3/2 and goes into
      // the quantum numbers, while 4 stands for 2 and is taken as N.
      if (b & 1)
        level.Qnos = {b};
      else
        level.N = b;
      return true;
    case TGrammar::Triplet:
      if (!Label(a)) return false;
      level.N = a;
      return true;
    case TGrammar::SpinRotation:
      if (!Label(a) || !Label(b) || !Label(c)) return false;
      level.N = a;
      level.Qnos = {std::abs(b)};
      // The symmetry is an index, so the doubling is undone: a label 1 is read as 2 and gives 1. N
      // and the quantum number stay doubled.
      level.Sym = c / 2;
      return true;
    case TGrammar::RigidRotor:
      if (!Label(a) || !Label(b)) return false;
      level.Qnos = {a, b};
      return true;
    }
    return false;
  }

  void CheckLine() {
    std::string item;
    // Headings and other text are passed over without being counted. Once a line has the bar and a
    // readable J it counts as tried, and from there on bad content is a failure.
    if (!NextItem(item) || item != "|") return;
    int32_t J = 0;
    if (!NextItem(item) || !ReadLabel(item, J)) return;
    ++C.NTried;
    BeginLine();
    TLevel up, lo;
    up.J = Listed.JUpper = J;
    if (!Labels(up)) return;
    std::string arrow, bar;
    if (!NextItem(arrow) || arrow != "-->" || !NextItem(bar) || bar != "|") {
      Fail("Bad line");
      return;
    }
    if (!Label(lo.J)) return;
    Listed.JLower = lo.J;
    if (!Labels(lo)) return;
    Listed.Frequency = RequiredNumber();
    Listed.Intensity = RequiredNumber();

    TManifold::TLevelMatch upper, lower;
    const bool upperFound = FindLevel(Upper, up.J, up.Sym, up.N, up.Qnos, upper);
    Listed.UpperLabel = upper.Text;
    if (!upperFound) Fail(upper.Text);
    const bool lowerFound = FindLevel(Lower, lo.J, lo.Sym, lo.N, lo.Qnos, lower);
    Listed.LowerLabel = lower.Text;
    if (!lowerFound) Fail(lower.Text);
    // Tested only after both searches, so that a line with two unknown levels reports both.
    if (Failed) return;

    TTransitionMoments* group = Mol->FirstTransitionMoments(Upper, Lower);
    MakeCalculated(upper, lower, group);
    // Only the compared value is scaled: 12345.6 MHz is compared as 12.3456, so the tolerance is
    // in GHz here, while the stored line keeps the model's units for the report.
    const double position = Calculated->Position * (GHz ? 0.001 : 1.0);
    Compare("Frequency", Listed.Frequency, position, C.Tolerance);
    if (!group) {
      Fail("Can't find transition moment");
      return;
    }
    const double intensity = CalculatedIntensity();
    // The intensity limit is a fixed absolute 0.01; the tolerance of the command line applies to
    // the frequency alone.
    Compare("Intensity", Listed.Intensity, intensity, 0.01);
  }
};

} // namespace

double CheckSpecViewFile(TMixture* Mixture, TTextStream& Stream, int32_t& Tried, double Tolerance,
                         int32_t& Failures, bool GHz) {
  return TSpecViewCheck(Mixture, Stream, Tried, Tolerance, Failures, GHz).Run();
}

void RegisterChecks() {
  using CommandLine::TCheckContext;
  auto check = [](bool ghz) {
    // The flag is captured by value because the returned handler outlives the call that made it.
    return [ghz](TCheckContext& c) {
      return CheckSpecViewFile(c.Mixture, c.Reference, c.Tried, c.Options.Tolerance, c.Failures,
                               ghz);
    };
  };
  CommandLine::SetCheck("--testspecview", check(false));
  CommandLine::SetCheck("--testspecviewghz", check(true));
}

} // namespace CheckSpecView
