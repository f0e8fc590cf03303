/*
 * Builds a one-molecule mixture from a constants file of fixed-width fields, and reads level lists
 * as lower-state energy observations. The constants file is taken strictly line by line: four
 * header lines, then a 12-line block for the upper state and, if the origin is not zero, another
 * for the lower. Both blocks share one line reader, so every line has to be consumed in order,
 * even where its contents are not used. Init registers the importer and the list reader under
 * their names.
 */
#include "orvante/import/ImportKEVR.h"

#include <string>

#include "orvante/import/FileTypes.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/asymtop/OAsymTMoments.h"
#include "utils/CODATA.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"

namespace {

// The line-by-line reading of a constants file: fixed fields of the line
// last read.
class TKEVRFile {
public:
  explicit TKEVRFile(TTextStream& Stream) : m_stream(Stream) {}

  // Once the end is reached each call leaves an empty line and still counts, so the fields of
  // missing lines read as blank and LineNumber tells which line was wanted.
  void ReadLine() {
    ++m_number;
    if (m_ended || (m_started && m_stream.NextLine())) {
      m_line.clear();
      m_ended = true;
      return;
    }
    m_started = true;
    m_ended = m_stream.AtEndOfFile();
    m_line = m_ended ? std::string() : m_stream.RestOfLine();
  }
  // The line last read lies beyond the end of the file.
  bool Ended() const { return m_ended; }
  int32_t LineNumber() const { return m_number; }
  std::string FileName() const {
    return m_stream.FileName.empty() ? std::string("data file") : m_stream.FileName;
  }
  // The field of `width` columns numbered i from 1, every blank removed.
  std::string Field(int32_t i, int32_t width) const {
    // Field 2 of width 10 covers columns 11 to 20, indices 10 to 19. A line that ends earlier
    // gives a shorter or empty field.
    const size_t from = size_t(width) * size_t(i - 1);
    std::string s;
    // Removing inner blanks joins a sign to its number: "- 1.5" becomes "-1.5". The unsigned cast
    // keeps bytes above 127 from counting as negative and being dropped.
    for (size_t k = from; k < from + size_t(width) && k < m_line.size(); ++k)
      if (uint8_t(m_line[k]) > ' ') s += m_line[k];
    return s;
  }
  // Real numbers are in fields ten columns wide, and a blank one means 0.
  double Par(int32_t i) const {
    const std::string s = Field(i, 10);
    return s.empty() ? 0.0 : MathSup::StrToFloatEx(s);
  }
  // Integers are in fields two columns wide, so IPar(4) reads columns 7 and 8.
  int32_t IPar(int32_t i) const {
    const std::string s = Field(i, 2);
    return s.empty() ? 0 : StrToInt(s);
  }
  bool NonZero(int32_t n) const {
    for (int32_t i = 1; i <= n; ++i)
      if (Par(i) != 0) return true;
    return false;
  }

private:
  TTextStream& m_stream;
  std::string m_line;
  bool m_started = false, m_ended = false;
  int32_t m_number = 0;
};

// The state carried from the header into the blocks. Molecule and both spins must be set before
// ReadManifold is called, and its calls must follow the order of the blocks in the file.
struct TKEVRImport {
  TKEVRFile F;
  TAsymmetricMolecule* Molecule = nullptr;
  int32_t ElectronSpin = 0, NuclearSpin = 0;

  // One state block of 12 lines; returns the group its g-factor lines made
  // (null when they made none).
  TTransitionMoments* ReadManifold(TManifold* Manifold) {
    auto* X = TMNode::New<TAsymmetricTop>(Manifold);
    X->SetName("X");
    X->SetSetting(TState::sS, ElectronSpin);
    TTransitionMoments* group = nullptr;
    // Copies fields of the current line into parameters; each pair is a field number and the
    // parameter it goes to.
    auto set = [&](std::initializer_list<std::pair<int32_t, int32_t>> fields) {
      for (auto [field, p] : fields)
        X->SetParameter(p, F.Par(field));
    };
    using S = TAsymmetricTop;
    F.ReadLine(); // 1
    // A file cut before a block would give a state of zero constants, a
    // model that reads as imported but is none. Later lines of a block may
    // be missing: they read as zero, as blank ones do.
    if (F.Ended())
      throw EReportException(Format("%s ends before line %d: no constants for the state of %s",
                                    F.FileName(), F.LineNumber(), Manifold->GetName()));
    set({{1, S::pA}, {2, S::pB}, {3, S::pC}});
    F.ReadLine(); // 2
    set({{1, S::pDJ}, {2, S::pDJK}, {3, S::pDK}, {4, S::pdeltaJ}, {5, S::pdeltaK}});
    F.ReadLine(); // 3
    set({{1, S::pHJ},
         {2, S::pHJK},
         {3, S::pHKJ},
         {4, S::pHK},
         {5, S::pphiJ},
         {6, S::pphiJK},
         {7, S::pphiK}});
    F.ReadLine(); // 4: the sign of LK is the other program's
    X->SetParameter(S::pLK, -F.Par(1));
    F.ReadLine(); // 5
    set({{1, S::palpha}, {2, S::pbeta}});
    F.ReadLine(); // 6
    set({{1, S::peaa}, {2, S::pebb}, {3, S::pecc}, {4, S::peabbar}});
    F.ReadLine(); // 7: the file's DsKN holds DsNK as well
    X->SetParameter(S::pDsK, F.Par(1));
    X->SetParameter(S::pDsNK, F.Par(3));
    // Only the difference goes in here, because the third field already went to pDsNK: 5 and 2 in
    // the file give 3 here and 2 there.
    X->SetParameter(S::pDsKN, F.Par(2) - F.Par(3));
    X->SetParameter(S::pDsN, F.Par(4));
    X->SetParameter(S::pds1, F.Par(5));
    X->SetParameter(S::pds2, F.Par(6));
    F.ReadLine(); // 8
    // The term exists only for a non-zero constant and carries half its value: 0.4 in the file
    // becomes 0.2.
    if (const double v = F.Par(1); v != 0) {
      auto* p = TMNode::New<TAsymmetricTopPerturbation>(Manifold);
      p->SetParameter(TPerturbation::pValue, 0.5 * v);
      p->SetSetting(TAsymmetricTopPerturbation::sNSPower, 1);
      p->SetSetting(TAsymmetricTopPerturbation::saPower, 4);
    }
    F.ReadLine(); // 9
    TAsymmetricTopNucleus* nucleus = nullptr;
    if (NuclearSpin > 0) {
      // Has to come before Nucleus(0) is asked for. The molecule's nuclei setting was made 1 by
      // ImportKEVRFile for the same condition.
      X->AdjustNuclei(true);
      nucleus = dynamic_cast<TAsymmetricTopNucleus*>(X->Nucleus(0));
      if (!nucleus)
        throw EReportException(X->GetName() + ": no nucleus for the hyperfine constants");
      nucleus->SetSetting(TNucleusWithSpin::sSpin, NuclearSpin);
      nucleus->SetParameter(TAsymmetricTopNucleus::paF, F.Par(1));
      nucleus->SetParameter(TAsymmetricTopNucleus::pTzz, F.Par(2));
      // With zero trace, zz + 2 xx equals xx - yy. Taking the third field as xx: zz = 2 and xx =
      // -0.5 leave yy = -1.5, and both forms give 1.
      nucleus->SetParameter(TAsymmetricTopNucleus::pTxxmyy, F.Par(2) + 2 * F.Par(3));
    }
    F.ReadLine(); // 10
    if (nucleus) {
      nucleus->SetParameter(TAsymmetricTopNucleus::pCHIzz, F.Par(2));
      nucleus->SetParameter(TAsymmetricTopNucleus::pCHIxxmyy, F.Par(2) + 2 * F.Par(3));
    }
    auto groupOf = [&] {
      if (!group) {
        group = TMNode::New<TTransitionMoments>(Molecule);
        group->SetBraKetName(Manifold->GetName(), Manifold->GetName());
      }
      return group;
    };
    F.ReadLine(); // 11: spin g factors
    if (F.NonZero(5)) {
      auto* g = TMNode::New<TAsymmetricTopOrbitalTransitionMoment>(groupOf());
      g->SetBraKetName(X->GetName(), X->GetName());
      using G = TAsymmetricTopOrbitalTransitionMoment;
      g->SetParameter(G::pgsaa, F.Par(1));
      g->SetParameter(G::pgsbb, F.Par(2));
      g->SetParameter(G::pgscc, F.Par(3));
      g->SetParameter(G::pgsabbar, F.Par(4));
    }
    F.ReadLine(); // 12: rotational g factors, in units of the electron's
    // If the three fields are zero or blank, no moment is made and no empty group is left behind.
    if (F.NonZero(3)) {
      auto* g = TMNode::New<TAsymmetricTopRotationalTransitionMoment>(groupOf());
      g->SetBraKetName(X->GetName(), X->GetName());
      using G = TAsymmetricTopRotationalTransitionMoment;
      g->SetParameter(G::pgraa, F.Par(1) / CODATA::MeOverMp);
      g->SetParameter(G::pgrbb, F.Par(2) / CODATA::MeOverMp);
      g->SetParameter(G::pgrcc, F.Par(3) / CODATA::MeOverMp);
    }
    return group;
  }
};

} // namespace

// Expects J, symmetry, index and energy on each line. The integer readers return true on failure,
// so a line that does not start with an integer is turned down here.
bool TKEVR9Reader::DoReadOneLine() {
  int32_t J = 0, sym = 0, index = 0;
  if (ReadInt(J, Item)) return false;
  if (ReadInteger(sym, false)) return false;
  if (ReadInteger(index, false)) return false;
  std::string s;
  NextItem(s);
  double v = 0;
  if (!MathSup::TryStrToFloatEx(s, v)) {
    ReportError("Bad Floating Point Number:" + s);
    return false;
  }
  // The file numbers the two symmetries of each pair the other way round.
  if (sym >= 2) sym ^= 1;
  // Checked before the casts below, which would otherwise wrap a large number into a different
  // valid-looking one.
  if (sym < 0 || sym > INT8_MAX) {
    ReportError("Bad Symmetry:" + IntToStr(sym));
    return false;
  }
  if (index < INT16_MIN || index > INT16_MAX) {
    ReportError("Bad small integer:" + IntToStr(index));
    return false;
  }
  Obs.LowerJ = J;
  Obs.LowerSym = int8_t(sym);
  Obs.LowerNumber = int16_t(index);
  Obs.Value = v;
  // The line describes a single level, so only the lower half of Obs is filled and the kind is set
  // here.
  Obs.ObsType = TObsType::obELower;
  Obs.LineNumber = Stream().Line;
  Obs.Weight = 1;
  Obs.LowerManifold = S.DefaultLowerManifold;
  return true;
}

namespace ImportKEVR {

std::unique_ptr<TMixture> ImportKEVRFile(TTextStream& Stream) {
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  mix->SetName("Mixture");
  auto* species = TMNode::New<TSpecies>(mix.get());
  species->SetName("S");
  // The reader inside k holds a reference to Stream, which must outlive it.
  TKEVRImport k{TKEVRFile(Stream)};
  auto* mol = TMNode::New<TAsymmetricMolecule>(species);
  mol->SetName("M");
  mol->SetFlag(TAsymmetricMolecule::sSReduction, false);
  k.Molecule = mol;
  k.F.ReadLine(); // 1
  // Both spins are needed before the first block: ReadManifold puts one into the state and uses
  // the other to decide on a nucleus.
  k.ElectronSpin = k.F.IPar(4);
  k.NuclearSpin = k.F.IPar(5);
  // Must precede ReadManifold, which asks the state for its first nucleus when the spin is
  // positive.
  if (k.NuclearSpin > 0) mol->SetSetting(TMolecule::snNuclei, 1);
  k.F.ReadLine(); // 2
  k.F.ReadLine(); // 3
  auto* lower = TMNode::New<TAsymmetricManifold>(mol);
  lower->SetName("Lower");
  lower->SetFlag(TManifold::sInitial, true);
  const double origin = k.F.Par(1);
  // With origin 0 there is a single manifold: the one block in the file fills it, and it serves as
  // both ends of the transition.
  TManifold* upper = lower;
  if (origin != 0) {
    upper = TMNode::New<TAsymmetricManifold>(mol);
    upper->SetName("Upper");
  }
  k.F.ReadLine(); // 4
  if (TSimulation* sim = mix->GetSimulation(0))
    sim->SetParameter(TSimulation::pTemperature, k.F.Par(1));
  TTransitionMoments* group = k.ReadManifold(upper);
  auto* upperState = static_cast<TState*>(upper->GetItem(0));
  upperState->SetParameter(TState::pOrigin, origin);
  if (upper != lower) {
    k.ReadManifold(lower);
    upperState->SetName("A");
  }
  // Upper as bra and lower as ket, as every imported model joins them.
  if (upper != lower || !group) {
    group = TMNode::New<TTransitionMoments>(mol);
    group->SetBraKetName(upper->GetName(), lower->GetName());
  }
  auto* mu = TMNode::New<TCartesianTransitionMoment>(group);
  mu->SetBraKetName(upperState->GetName(), lower->GetItem(0)->GetName());
  // The strength is a fixed 1, not read from the file.
  mu->SetParameter(TSingleTransitionMoment::pStrength, 1.0);
  (void)mix->FixupProperties();
  return mix;
}

// Registers the level-list reader with one factory for a mixture and one for a parent reader.
void Init() {
  FileTypes::Format("KEVR").Import = [](TTextStream& s, const FileTypes::TImportOptions&) {
    return ImportKEVRFile(s);
  };
  TObsReaderClass c;
  c.Name = "kevr9";
  c.ForMixture = [](TMixture* x) { return std::make_unique<TKEVR9Reader>(x); };
  c.ForParent = [](TObservationsReader* p) { return std::make_unique<TKEVR9Reader>(p); };
  Obs::RegisterReaderClass(c);
}

} // namespace ImportKEVR
