// The linear molecule and manifold nodes: symmetry vocabulary and the
// parity selection rule, the quantum-number descriptions, catalogue-style
// quantum numbers and the tidying of simple label lines; and the module's
// start-up and shut-down.
#include <charconv>
#include <climits>

#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/linear/HundAMoments.h"
#include "utils/QuantumNumber.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

// Registers the linear node classes and gives the molecule its symmetry names, parity rules, label
// handling and derived facts. HundA::Init builds the shared J variable that EJ and VList hand out,
// and HundA::Done takes it down again. Quantum numbers travel through the code doubled, so J = 3/2
// is held as 3, and they are halved where a real value is needed. Labels go two ways:
// TryStrToSimpleQuantumNumber packs e/f, F-number and Omega words into negative integers, while
// FixSimpleFormat rewrites a label line so that its words take those forms. FixupProperties and
// OmegaRange gather molecule-wide facts by walking the states of the manifolds.
ORV_CLASS_INFO(TLinearMolecule,
               ",ShowJ=True,ShowN=True,ShowFNumber=True,Showef=True,SymWt=1,AsymWt=1",
               Props::Flag("Symmetric", sSymmetric), Props::Setting("SymWt", sSymWt),
               Props::Setting("AsymWt", sAsymWt), Props::Flag("RSquaredH", sRSquaredH),
               Props::Flag("ShowJ", sShowJ), Props::Flag("ShowOmega", sShowOmega),
               Props::Flag("ShowN", sShowN), Props::Flag("ShowFNumber", sShowFNumber),
               Props::Flag("Showef", sShowef))
ORV_CLASS_INFO(TLinearManifold, "")
ORV_CLASS_INFO(TSpinParityTransitionMoment, ",Lambda=-4,Component=2",
               Props::Setting("Lambda", sLambda))

namespace {

// A borrowed pointer filled together with vList, which holds the ownership. The two are set and
// cleared together, so EJ() gives null before Init and after Done.
TSortedVariableNode* jVar = nullptr;
std::unique_ptr<TVariableList> vList;

// Indexed by setting number minus sSymmetric in HelpOnSetting, so the order must follow the
// settings from sSymmetric to sShowef.
const char* const MoleculeSettingHelp[] = {
    "Set true if the molecule has a centre of symmetry, and g or u must be specified for "
    "individual states.",
    "Statistical weight of symmetric rotational levels, or all levels if no centre of symmetry.",
    "Statistical weight of asymmetric rotational levels. Ignored if no centre of symmetry.",
    "Set to use the R^2 Hamiltonian rather than the default N^2 form.",
    "Show J in state label.",
    "Show Omega in state label.",
    "Show N in state label.",
    "Show F Number in state label.",
    "Show e/f symmetry in state label."};

bool IsBlankChar(char c) {
  return c == ' ';
}

// A whole decimal integer, nothing else.
bool ParseInt(std::string_view t, int32_t& v) {
  if (t.empty()) return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // Both tests are needed: the error code catches text that is no number or does not fit 32 bits,
  // and the end pointer catches trailing text such as "12x". In that last case v has already been
  // written although the result is false.
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

} // namespace

// ---------------------------------------------------------------------------
// Module start-up

TSortedVariableNode* HundA::EJ() {
  return jVar;
}

TVariableList* HundA::VList() {
  return vList.get();
}

// The body runs once per process; later calls return at once.
void HundA::Init() {
  static bool done = false;
  if (done) return;
  done = true;
  Mixture::RegisterBaseClasses();
  // Each pair names a node class and the class of node that may own it: a state sits in a
  // manifold, a nucleus in a state. The intensity perturbation is entered four times because four
  // kinds of moment node can hold it.
  MNode::RegisterClass<TLinearMolecule, TSpecies>();
  MNode::RegisterClass<TLinearManifold, TLinearMolecule>();
  MNode::RegisterClass<TLinear, TLinearManifold>();
  MNode::RegisterClass<TLinearNucleus, TLinear>();
  MNode::RegisterClass<TLinearPerturbation, TLinearManifold>();
  MNode::RegisterClass<TLinearSpinSpin, TLinear>();
  MNode::RegisterClass<TLinearIntensityPerturbation, TSphericalTransitionMoment>();
  MNode::RegisterClass<TLinearIntensityPerturbation, TForbiddenTransitionMoment>();
  MNode::RegisterClass<TLinearIntensityPerturbation, TSpinTransitionMoment>();
  MNode::RegisterClass<TLinearIntensityPerturbation, TOrbitalTransitionMoment>();
  MNode::RegisterClass<TSpinParityTransitionMoment, TTransitionMoments>();
  vList.reset(MatrixElements::MakeSortedVariables({"J"}, {&jVar}));
  jVar->SetValue(4.5);
  // CleanRN is handed over to run as threads end; Done calls it directly for the thread that shuts
  // the module down.
  Worker::AtThreadEnd(&CleanRN);
}

void HundA::Done() {
  CleanRN();
  FreeNrnEvaluator();
  vList.reset();
  jVar = nullptr;
}

// ---------------------------------------------------------------------------
// Molecule

bool TLinearMolecule::Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) {
  // Rank is doubled, so Rank / 2 is the true rank. An odd rank needs a change of parity: Rank 2
  // gives 1, and Sym 0 to 1 is allowed but 0 to 0 is not. Rank 4 gives 2 and turns this round.
  // Magnetic moments keep the parity whatever their rank.
  if (Moment->Magnetic) return Sym1 == Sym2;
  return ((Sym1 ^ Sym2) != 0) == (((Moment->Rank / 2) & 1) != 0);
}

// With J doubled, bit 2 is set when the whole part of J is odd: J = 1 (held as 2) and 3/2 (held as
// 3) swap 0 and 1, while 1/2 (held as 1) and 2 (held as 4) do not. A negative, unknown symmetry
// passes through unchanged.
int32_t TLinearMolecule::JAdjustedSym(int32_t J, int32_t Sym) {
  if (Sym >= 0 && JAdjustSym() && (J & 2) != 0) return 1 - Sym;
  return Sym;
}

std::string TLinearMolecule::SymName(int32_t Sym) {
  return Sym == 0 ? "+" : "-";
}

// Uses the same bit of J as JAdjustedSym, but whatever JAdjustSym() says. For J = 1, held as 2,
// Sym 1 gives "e" and Sym 0 gives "f"; for J = 0 it is the other way round.
std::string TLinearMolecule::JAdjustedSymNameBase(int32_t J, int32_t Sym) {
  if (Sym < 0) return "-";
  return ((J & 2) != 0) != (Sym == 1) ? "f" : "e";
}

bool TLinearMolecule::TryStrToSimpleQuantumNumber(std::string_view Text, int32_t& Value,
                                                  TQuantumNumberFormat Format, int32_t& MaxIndex,
                                                  int32_t Index) {
  if (TMolecule::TryStrToSimpleQuantumNumber(Text, Value, Format)) return true;
  // Coded words are refused as the first quantum, because they qualify a number that stands before
  // them.
  if (Text.empty() || Index <= 0) return false;
  const char last = Text.back();
  // The last decimal digit of the code holds the parity: 2 for e, 1 for f, 0 for none. Readers can
  // therefore take it with v % 10, and the f case with v & 1.
  const int32_t ef = last == 'e' ? 2 : last == 'f' ? 1 : 0;
  int32_t v;
  bool ok = false;
  // Tested before the general e/f case, since "F1e" also ends in e. "F1e" becomes -12 and "F2"
  // becomes -20; "Fe" leaves no digits for ParseInt and is refused.
  if (Text.front() == 'F') {
    int32_t n;
    if (ParseInt(Text.substr(1, Text.size() - 1 - (ef > 0 ? 1 : 0)), n)) {
      v = -(n * 10 + ef);
      ok = true;
    }
  } else if (ef > 0 && Text.size() > 1) {
    int32_t q;
    if (QuantumNumber::TryStrToQuantumNumber(Text.substr(0, Text.size() - 1), q, Format)) {
      // The offset of 1000 keeps the code well above the small F-number codes, also for a slightly
      // negative q. A q of 3 with e gives -1003002, from which 1003002 / 1000 - 1000 is 3 again.
      v = -((q + 1000) * 1000 + ef);
      ok = true;
    }
  } else if (Text.size() == 1 && ef > 0) {
    v = -ef;
    ok = true;
  }
  if (!ok) return false;
  Value = v;
  // MaxIndex is raised and never lowered, so over a whole line it ends as the highest position
  // that held a coded word.
  MaxIndex = std::max(MaxIndex, Index);
  return true;
}

void TLinearMolecule::FixSimpleFormat(std::string& Text) {
  if (GetFlag(sShowJ) && IsShowingN()) {
    // Words 1 and 2 change places; a line of fewer words stays as it is.
    size_t a = 0;
    while (a < Text.size() && IsBlankChar(Text[a]))
      ++a;
    size_t ae = a;
    while (ae < Text.size() && !IsBlankChar(Text[ae]))
      ++ae;
    size_t b = ae;
    while (b < Text.size() && IsBlankChar(Text[b]))
      ++b;
    size_t be = b;
    while (be < Text.size() && !IsBlankChar(Text[be]))
      ++be;
    if (a < ae && b < be) {
      size_t c = be;
      while (c < Text.size() && IsBlankChar(Text[c]))
        ++c;
      // Leading blanks go and the gap between the two words shrinks to one blank, while the rest
      // of the line keeps its spacing: "  3 2.5 F1 e" becomes "2.5 3 F1 e". Blanks with nothing
      // after them are dropped.
      std::string r = Text.substr(b, be - b) + " " + Text.substr(a, ae - a);
      if (c < Text.size()) r += Text.substr(be);
      Text = r;
    }
  }
  // What follows joins or drops words around Omega, so it applies only where there is electron
  // spin and Omega is shown.
  if (NoElectronSpin || !GetFlag(sShowOmega)) return;
  const bool f = GetFlag(sShowFNumber), ef = GetFlag(sShowef);
  if (!f && !ef) {
    // A legal display choice: the line stays untidied and the log says so
    // once, instead of an export that stops.
    if (!m_warnedShowef) {
      m_warnedShowef = true;
      Worker::Log().WriteLn(
          ReportException("If ShowOmega on, Showef should also be on for ").Message);
    }
    return;
  }
  // This is the index of the last character that is not blank, not one past it; the erasures below
  // rely on that.
  size_t last = Text.find_last_not_of(' ');
  if (last == std::string::npos) return;
  if (f) {
    const size_t pf = Text.rfind('F');
    if (pf == std::string::npos) return;
    size_t wordEnd = pf; // one past the end of the word before "F"
    while (wordEnd > 0 && IsBlankChar(Text[wordEnd - 1]))
      --wordEnd;
    if (ef) {
      if (last <= wordEnd) return;
      // Removes the F number but keeps the final parity letter, which ends up attached to the word
      // before it: "1.5 F1e" becomes "1.5e", a form TryStrToSimpleQuantumNumber can code.
      Text.erase(wordEnd, last - wordEnd);
    } else {
      size_t wordStart = wordEnd;
      while (wordStart > 0 && !IsBlankChar(Text[wordStart - 1]))
        --wordStart;
      // With no parity letter to join, the word before F is removed together with its blanks: "2.5
      // 1.5 F1" becomes "2.5 F1".
      Text.erase(wordStart, pf - wordStart);
    }
  } else {
    size_t wordStart = last;
    while (wordStart > 0 && !IsBlankChar(Text[wordStart - 1]))
      --wordStart;
    size_t prevEnd = wordStart;
    while (prevEnd > 0 && IsBlankChar(Text[prevEnd - 1]))
      --prevEnd;
    // Closes the gap before the last word, so "2.5 1.5 e" becomes "2.5 1.5e". A line of one word
    // has prevEnd 0 and is left alone.
    if (prevEnd > 0) Text.erase(prevEnd, wordStart - prevEnd);
  }
}

// Gives the union over the linear states, in doubled units. A doublet Pi state (Lambda 2, S 1)
// gives 1 to 3. With no linear state Min stays INT_MAX and Max INT_MIN, so a caller must compare
// them before subtracting.
void TLinearMolecule::OmegaRange(int32_t& Min, int32_t& Max) {
  Min = INT_MAX;
  Max = INT_MIN;
  for (TManifold* m : Manifolds)
    for (TState* s : m->States) {
      auto* l = ClassCast<TLinear>(s);
      if (!l) continue;
      if (l->GetSetting(TLinear::sLambda) > 0) {
        Min = std::min(Min, l->Lambda() - l->S());
        Max = std::max(Max, l->Lambda() + l->S());
      } else {
        Min = std::min(Min, 0);
        Max = std::max(Max, l->S());
      }
    }
}

TQnoInfo TLinearMolecule::QnoInfo(TQnoType q) {
  TQnoInfo r = TMolecule::QnoInfo(q);
  if (q != TQnoType::qtA && q != TQnoType::qtB) return r;
  int32_t lo, hi;
  OmegaRange(lo, hi);
  if (q == TQnoType::qtA) {
    r.Name = "Omega";
    r.Min = lo;
    r.Max = hi;
  } else {
    r.Name = "Fn";
    r.Min = 1;
    // A doublet Pi state with 1 to 3 gives (3 - 1) / 2 + 1 = 2 components. Testing hi > lo first
    // gives 0 for a single Omega and avoids an overflow when there is no linear state.
    r.Max = hi > lo ? (hi - lo) / 2 + 1 : 0;
    r.Step = 1;
  }
  return r;
}

std::unique_ptr<Exception> TLinearMolecule::FixupProperties() {
  // Set ahead of the base fix-up, so that it runs with the current number of species.
  NSpinSpecies = Symmetric() ? 2 : 1;
  auto e = TMolecule::FixupProperties();
  // Sigma- is stored as -1 and Sigma+ as 0, so neither clears the flag; one state with a positive
  // Lambda does. The flag is renewed even if the base fix-up returned an error.
  AllSigma = true;
  for (TManifold* m : Manifolds)
    for (TState* s : m->States)
      if (auto* l = ClassCast<TLinear>(s); l && l->GetSetting(TLinear::sLambda) > 0)
        AllSigma = false;
  return e;
}

int32_t TLinearMolecule::ReadProperties(TDOMElement* element, bool reportUnread) {
  // The base must read first, as the conversions depend on the symmetry and the nuclei. It is told
  // not to report, and unread properties are counted once at the end.
  TMolecule::ReadProperties(element, false);
  const int32_t version = Mixture::ReadVersion(this);
  if (version < 7001143 && Symmetric() && NNuclei() > 0)
    for (const TNuclearInfo& n : NuclearInfo)
      if (n.AsNext) {
        SetSetting(sAsymWt, 0);
        SetFlag(sJAdjustSym, false);
        break;
      }
  if (version < 8000217 && !Symmetric()) SetSetting(sSymWt, 1);
  return reportUnread ? NUnreadProperties(element) : 0;
}

std::string TLinearMolecule::HelpOnSetting(int32_t i) const {
  if (i >= sSymmetric && i <= sShowef) return MoleculeSettingHelp[i - sSymmetric];
  return TMolecule::HelpOnSetting(i);
}

bool TLinearMolecule::IsValidChildClass(TMNodeClass cls) const {
  // Moments are matched by exact class, so a class derived from a listed one is still refused
  // until it has its own line here.
  if (cls && cls->InheritsFrom(&TTransitionMoment::StaticClassInfo()))
    return cls == &TSpinTransitionMoment::StaticClassInfo() ||
           cls == &TOrbitalTransitionMoment::StaticClassInfo() ||
           cls == &TRotationalTransitionMoment::StaticClassInfo() ||
           cls == &TSphericalTransitionMoment::StaticClassInfo() ||
           cls == &TNuclearMagneticMoment::StaticClassInfo() ||
           cls == &TQuadrupoleTransitionMoment::StaticClassInfo() ||
           cls == &TForbiddenTransitionMoment::StaticClassInfo() ||
           cls == &TSpinParityTransitionMoment::StaticClassInfo();
  return TMolecule::IsValidChildClass(cls);
}

void TLinearMolecule::SetupTransitionFunctionVariables(TMNode* Function,
                                                       std::vector<TVariable*>& Vars) {
  auto* f = static_cast<TMNodeExprVars*>(Function);
  // The slot order is a contract with SetTransitionFunctionVariables, which fills the same four by
  // index.
  Vars.assign(4, nullptr);
  f->V("Lambda'", Vars[0]);
  f->V("Lambda\"", Vars[1]);
  f->V("Sigma'", Vars[2]);
  f->V("Sigma\"", Vars[3]);
  TMolecule::SetupTransitionFunctionVariables(Function, Vars);
}

void TLinearMolecule::SetTransitionFunctionVariables(TMNode* Function,
                                                     std::vector<TVariable*>& Vars, TBasisState* A,
                                                     TBasisState* B, int32_t SignA, int32_t SignB) {
  if (Vars.size() >= 4) {
    auto* a = static_cast<TLinearBasisState*>(A);
    auto* b = static_cast<TLinearBasisState*>(B);
    const int32_t la = static_cast<TLinear*>(A->State)->Lambda();
    const int32_t lb = static_cast<TLinear*>(B->State)->Lambda();
    // Lambda and Sigma are given as real values, both with the sign of their side. For la = 2 and
    // Omega = 3, Lambda is 1 and Sigma 0.5; with SignA = -1 they are -1 and -0.5.
    Vars[0]->SetValue((SignA * la) / 2);
    Vars[1]->SetValue((SignB * lb) / 2);
    Vars[2]->SetValue(SignA * (a->Omega - la) * 0.5);
    Vars[3]->SetValue(SignB * (b->Omega - lb) * 0.5);
  }
  TMolecule::SetTransitionFunctionVariables(Function, Vars, A, B, SignA, SignB);
}

// ---------------------------------------------------------------------------
// Spin-parity moment

std::string TSpinParityTransitionMoment::PairName() const {
  const TMixture* mix = Mixture();
  return "gS(" + TMixtureMNode::QuantumNumberToStr(mix, GetSetting(sComponent)) + "," +
         TMixtureMNode::QuantumNumberToStr(mix, GetSetting(sLambda)) + ")";
}

std::string TSpinParityTransitionMoment::HelpOnSetting(int32_t i) const {
  if (i == sLambda) return "Change in Lambda; sign indicates relative sign change wrt Sigma";
  return TSpinTransitionMoment::HelpOnSetting(i);
}

// ---------------------------------------------------------------------------
// Manifold

void TLinearManifold::AdjustDefaults() {
  SetFlag(sLimitSearch, true);
  TManifold::AdjustDefaults();
}
