// The asymmetric-top state: its constants and settings, the frame constants
// and basis order derived at fix-up, the Wang basis of a block (one parity
// class per sub-basis) and the labels of its basis functions.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/node/Global.h"
#include "utils/Expr.h"
#include "utils/QuantumNumber.h"
#include "utils/Worker.h"

using namespace OAsymT;
using PG = TAbelianPointGroup;

// Derives the working constants of an asymmetric-top state, builds its basis and names its levels
// and transitions. FixupProperties finds the molecule, clamps the symmetry and stores the frame
// constants, the parity classes and the direction of the K walk; AddOneJ and AddOneN use the last
// two to fill a block, so the fix-up must run first. A basis function carries |K| for the
// calculation beside the labels Ka and Kc used in names. Quantum numbers are stored doubled and
// halved for symbolic variables and signatures.
ORV_CLASS_INFO(
    TAsymmetricTop, ",Kmin=all,Kmax=all", Props::Parameter("A", pA), Props::Parameter("B", pB),
    Props::Parameter("C", pC), Props::Parameter("BBar", pBBar), Props::Parameter("BDelta", pBDelta),
    Props::Parameter("DK", pDK), Props::Parameter("DJK", pDJK), Props::Parameter("DJ", pDJ),
    Props::Parameter("deltaK", pdeltaK), Props::Parameter("deltaJ", pdeltaJ),
    Props::Parameter("HK", pHK), Props::Parameter("HKJ", pHKJ), Props::Parameter("HJK", pHJK),
    Props::Parameter("HJ", pHJ), Props::Parameter("phiK", pphiK), Props::Parameter("phiJK", pphiJK),
    Props::Parameter("phiJ", pphiJ), Props::Parameter("LK", pLK), Props::Parameter("LKKJ", pLKKJ),
    Props::Parameter("LJK", pLJK), Props::Parameter("LJJK", pLJJK), Props::Parameter("LJ", pLJ),
    Props::Parameter("llK", pllK), Props::Parameter("llKJ", pllKJ), Props::Parameter("llJK", pllJK),
    Props::Parameter("llJ", pllJ), Props::Parameter("eaa", peaa), Props::Parameter("ebb", pebb),
    Props::Parameter("ecc", pecc), Props::Parameter("eabbar", peabbar),
    Props::Parameter("eacbar", peacbar), Props::Parameter("ebcbar", pebcbar),
    Props::Parameter("DsN", pDsN), Props::Parameter("DsNK", pDsNK), Props::Parameter("DsKN", pDsKN),
    Props::Parameter("DsK", pDsK), Props::Parameter("ds1", pds1), Props::Parameter("ds2", pds2),
    Props::Parameter("alpha", palpha), Props::Parameter("beta", pbeta),
    Props::Parameter("wKa", pwKa), Props::Parameter("wKb", pwKb), Props::Parameter("wKc", pwKc),
    Props::Parameter("wBar", pwBar), Props::Parameter("wDelta", pwDelta),
    Props::Setting("Symmetry", sSymmetry), Props::Setting("Kmin", sKmin),
    Props::Setting("Kmax", sKmax))

namespace {

// Indexed by parameter number minus pA, so the texts must follow the enumerators from pA to
// pwDelta; the assertion below notices a missing text but not two swapped ones.
constexpr const char* ParameterHelp[] = {
    "A rotational constant",
    "B rotational constant",
    "C rotational constant",
    "Average of rotational constants perpendicular to K axis - Alternate form for rotational "
    "constants",
    "Difference between rotational constants perpendicular to K axis - Alternate form for "
    "rotational constants",
    "K^4 Quartic Centrifugal Distortion",
    "J(J+1)K^2 Quartic Centrifugal Distortion",
    "J^2(J+1)^2 Quartic Centrifugal Distortion",
    "deltaK or d2 - A/S reduction dependent off diagonal Quartic Centrifugal Distortion",
    "deltaJ or d1 - A/S reduction dependent off diagonal Quartic Centrifugal Distortion",
    "K^6 Sextic Centrifugal Distortion",
    "J(J+1)K^4 Sextic Centrifugal Distortion",
    "J^2(J+1)^2K^2 Sextic Centrifugal Distortion",
    "J^3(J+1)^3 Sextic Centrifugal Distortion",
    "phiK or h3- A/S reduction dependent off diagonal Sextic Centrifugal Distortion",
    "phiJK or h2 - A/S reduction dependent off diagonal Sextic Centrifugal Distortion",
    "phiJ or h1 - A/S reduction dependent off diagonal Sextic Centrifugal Distortion",
    "K^8 Octic Centrifugal Distortion",
    "J(J+1)K^6 Octic Centrifugal Distortion",
    "J^2(J+1)^2K^4 Octic Centrifugal Distortion",
    "J^3(J+1)^3K^2 Octic Centrifugal Distortion",
    "J^4(J+1)^4 Octic Centrifugal Distortion",
    "llK - A/S reduction dependent off diagonal Octic Centrifugal Distortion",
    "llKJ - A/S reduction dependent off diagonal Octic Centrifugal Distortion",
    "llJK - A/S reduction dependent off diagonal Octic Centrifugal Distortion",
    "llJ - A/S reduction dependent off diagonal Octic Centrifugal Distortion",
    "aa spin-rotation Parameter",
    "bb spin-rotation Parameter",
    "cc spin-rotation Parameter",
    "(eab + eba)/2",
    "(eac + eca)/2",
    "(ebc + ecb)/2",
    "(DeltasN in A reduction) quartic spin rotation parameter",
    "(DeltasNK in A reduction) quartic spin rotation parameter",
    "(DeltasKN in A reduction) quartic spin rotation parameter",
    "(DeltasK in A reduction) quartic spin rotation parameter",
    "(deltasN in A reduction) quartic spin rotation parameter",
    "(deltasK in A reduction) quartic spin rotation parameter",
    "Diagonal spin-spin coupling constant (=D/3)",
    "Off-Diagonal spin-spin coupling constant (=E)",
    "multiplier of <Ja^2> for linewidth",
    "multiplier of <Jb^2> for linewidth",
    "multiplier of <Jc^2> for linewidth",
    "multiplier of <J(J+1)-K^2> for linewidth",
    "multiplier of <J+^2+J-^2>/4 for linewidth"};
static_assert(std::size(ParameterHelp) == TAsymmetricTop::pwDelta - TAsymmetricTop::pA + 1);

// True for an odd integer quantum number given in doubled form: 6 stands for 3 and gives true, 4
// gives false.
bool Negative(int32_t doubled) {
  return QuantumNumber::Minus(doubled) < 0;
}

// The calling thread's scratch function of NextBasis, kept until the thread
// ends.
thread_local std::unique_ptr<TAsymmetricTopBasisState> nextBasisScratch;

std::string Qn(const TBasisState* b, int32_t q) {
  return TMixtureMNode::QuantumNumberToStr(b->State ? b->State->MixtureNode : nullptr, q);
}

} // namespace

// The molecule is expected two levels up. The pointer stays null if the state is built elsewhere,
// and FixupProperties looks it up again.
TAsymmetricTop::TAsymmetricTop(TMNode* owner) : TState(owner) {
  m_molecule = dynamic_cast<TAsymmetricMolecule*>(owner ? owner->Owner() : nullptr);
}

// Index of the rotational constant along the frame z axis. It needs pA, pB and pC to be
// consecutive in the order of the axis enumerators: z along c gives pC.
int32_t TAsymmetricTop::ZIndex() const {
  return pA + int32_t(ZAxisFor[m_molecule ? m_molecule->Rep() : 0]);
}

TMNodeClass TAsymmetricTop::SpinSpinType() {
  return &TAsymmetricTopSpinSpin::StaticClassInfo();
}

TMNodeClass TAsymmetricTop::NucleusType() {
  return &TAsymmetricTopNucleus::StaticClassInfo();
}

bool TAsymmetricTop::HasWidth() {
  if (TState::HasWidth()) return true;
  // Runs over an index range, as MayHaveNegativeWidths does, so the width multipliers must stay
  // consecutive from pwKa to pwDelta.
  for (int32_t i = pwKa; i <= pwDelta; ++i)
    if (GetParameter(i) != 0) return true;
  return false;
}

bool TAsymmetricTop::MayHaveNegativeWidths() {
  if (TState::MayHaveNegativeWidths()) return true;
  // A positive multiplier counts too, since an average such as that of J+^2+J-^2 can itself be
  // negative.
  for (int32_t i = pwKa; i <= pwDelta; ++i)
    if (GetParameter(i) != 0) return true;
  return false;
}

bool TAsymmetricTop::IsSettingQuantum(int32_t i) const {
  return i == sKmin || i == sKmax || TState::IsSettingQuantum(i);
}

std::string TAsymmetricTop::SettingToStr(int32_t i) const {
  // Any negative limit is shown as "all", in line with AddOneN, which applies Kmin and Kmax only
  // from 0 up.
  if ((i == sKmin || i == sKmax) && GetSetting(i) < 0) return "all";
  return TState::SettingToStr(i);
}

void TAsymmetricTop::SetSettingFromStr(int32_t i, std::string_view text) {
  if ((i == sKmin || i == sKmax) && SameText(Trim(std::string(text)), "all")) {
    SetSetting(i, AllK);
    return;
  }
  TState::SetSettingFromStr(i, text);
}

std::string TAsymmetricTop::HelpOnSetting(int32_t i) const {
  switch (i) {
  case sSymmetry:
    return "Symmetry";
  case sKmin:
    return "Minimum |K| to use in basis; \"all\" (default) for no lower limit.";
  case sKmax:
    return "Maximum |K| to use in basis; \"all\" (default) for no upper limit.";
  default:
    return TState::HelpOnSetting(i);
  }
}

std::string TAsymmetricTop::HelpOnParameter(int32_t i) const {
  if (i >= pA && i <= pwDelta) return ParameterHelp[i - pA];
  return TState::HelpOnParameter(i);
}

void TAsymmetricTop::AdjustDefaults() {
  TState::AdjustDefaults();
  // C is settled first because the other two defaults scale from it: C = 1 gives B = 1.2 and A =
  // 9. Constants that are already nonzero are kept.
  if (GetParameter(pC) == 0) SetParameter(pC, DefaultRotationalConstant());
  if (GetParameter(pB) == 0) SetParameter(pB, 1.2 * GetParameter(pC));
  if (GetParameter(pA) == 0) SetParameter(pA, 9 * GetParameter(pC));
}

int32_t TAsymmetricTop::ReadProperties(TDOMElement* element, bool reportUnread) {
  const int32_t count = TState::ReadProperties(element, reportUnread);
  // Values stored under the earlier definitions are rescaled on loading, so alpha = 1 becomes
  // about 2.236 and beta = 1 about 2.449. If both are zero, nothing is changed and no message
  // appears.
  if (ReadVersion() <= 7001323 && (GetParameter(palpha) != 0 || GetParameter(pbeta) != 0)) {
    ModifyParameter(palpha, GetParameter(palpha) * std::sqrt(5.0), false, false);
    ModifyParameter(pbeta, GetParameter(pbeta) * std::sqrt(6.0), false, false);
    const std::string text =
        "Warning: definition of alpha and beta has changed; values have been changed to "
        "reflect this in " +
        UniqueName(false);
    Worker::Log().WriteLn(text);
    Global::ShowInfo(text);
  }
  return count;
}

// Must run again after a change of the constants, the symmetry or the representation, because the
// derived members are not updated elsewhere in the code here. Without a molecule it returns an
// error before deriving anything.
std::unique_ptr<Exception> TAsymmetricTop::FixupProperties() {
  m_molecule = dynamic_cast<TAsymmetricMolecule*>(Owner() ? Owner()->Owner() : nullptr);
  if (!m_molecule)
    return std::make_unique<EReportException>(
        ReportException("An asymmetric top must lie in an asymmetric-top molecule: "));
  TAsymmetricMolecule* m = m_molecule;
  const int32_t last = m->LastSym();
  // The setting is brought into range before MakeEOSyms receives it below.
  if (GetSetting(sSymmetry) > last) SetSetting(sSymmetry, last);
  if (GetSetting(sSymmetry) < 0) SetSetting(sSymmetry, 0);
  const PG g = m->GetPointGroup();
  StrictSymmetryCheck = m->PseudoC2v() || g == PG::D2 || g == PG::C2v || g == PG::D2h;
  // Cleared first so that components from an earlier fix-up cannot remain.
  SRTensor = {};
  m->MakeSpherical(this, SRTensor, "e", SRIndices);
  HasQuarticSR = false;
  for (int32_t i = pDsN; i <= pds2; ++i)
    if (GetParameter(i) != 0) HasQuarticSR = true;
  m->MakeEOSyms(EOClasses, GetSetting(sSymmetry), EOStep);
  const int32_t r = m->Rep();
  const double a = GetParameter(pA), bbar = GetParameter(pBBar);
  if (bbar > 0) {
    // KSign is the step of the doubled K in AddOneN; its size is 4 because functions of one parity
    // class differ by two units of K. The sign starts the walk at the low-energy end: with A above
    // BBar the energy grows with K, so K ascends, otherwise it descends.
    KSign = a > bbar ? 4 : -4;
  } else {
    switch (ZAxisFor[r]) {
    case TabcAxis::a:
      KSign = 4;
      break;
    case TabcAxis::c:
      KSign = -4;
      break;
    default:
      // With z along b the coefficient of K^2 is B - (A + C) / 2. For A = 10, B = 2 and C = 1 it
      // is -3.5, so the largest K lies lowest and the walk descends.
      KSign = (GetParameter(pA) + GetParameter(pC)) / 2 > GetParameter(pB) ? -4 : 4;
      break;
    }
  }
  if (bbar > 0) {
    // A positive BBar selects the alternate form, in which A is the constant along z whichever
    // principal axis that is.
    Az = a;
    const double delta = GetParameter(pBDelta);
    // BBar = 2 and BDelta = 0.4 give Bx = 2.2 and By = 1.8. Both branches keep BSum equal to Bx +
    // By and BDiff equal to Bx - By.
    Bx = bbar + delta / 2;
    By = bbar - delta / 2;
    BSum = 2 * bbar;
    BDiff = delta;
  } else {
    Az = GetParameter(pA + int32_t(ZAxisFor[r]));
    Bx = GetParameter(pA + int32_t(XAxisFor[r]));
    By = GetParameter(pA + int32_t(YAxisFor[r]));
    BSum = Bx + By;
    BDiff = Bx - By;
  }
  if (TVariableList* v = Variables()) v->CheckThreadVars();
  return TState::FixupProperties();
}

// ---------------------------------------------------------------------------
// The basis

int32_t TAsymmetricTop::AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                                const THyperfineSteps& Steps, int32_t S) {
  int32_t result = 0;
  int32_t first = -1;
  // Covers the N that couple with S to J: J = 3 and S = 1 give N = 2 and 4, that is J = 3/2 from N
  // = 1 and 2.
  for (int32_t N = std::abs(J - S); N <= J + S; N += 2) {
    int32_t weight = 0;
    const int32_t w = AddOneN(E, N, weight, S, Steps, Sym, F, M, J);
    if (first < 0) {
      first = weight;
      result = w;
    } else if (weight != first) {
      // The value compared is the spin species that AddOneN passes back in Weight; the statistical
      // weight returned is that of the first N.
      throw EReportException("AddBasis: Inconsistent Statistical Weights in " + UniqueName(false));
    }
  }
  return result;
}

// Adds the Wang functions of one N and returns their statistical weight, or 0 if the block is left
// out. Weight receives the spin species and stays untouched when the function returns before the
// lookup.
int32_t TAsymmetricTop::AddOneN(TEigenvalues* E, int32_t N, int32_t& Weight, int32_t S,
                                const THyperfineSteps& Steps, int32_t Sym, int32_t F, int32_t M,
                                int32_t J) {
  TAsymmetricMolecule* m = m_molecule;
  if (!m) return 0; // the fix-up has reported the misplaced state
  const PG g = m->GetPointGroup();
  const bool identicalGroup =
      g == PG::C2 || g == PG::D2 || g == PG::C2v || g == PG::C2h || g == PG::D2h;
  const int32_t nCoupled = Steps ? int32_t(Steps->size()) : 0;
  // The smaller count keeps the index into NuclearInfo in range if the two disagree.
  const int32_t nNuclei = std::min(m->NNuclei(), int32_t(m->NuclearInfo.size()));
  auto identical = [&](int32_t k) {
    if (k < 0 || k >= nNuclei || !m->NuclearInfo[size_t(k)].AsNext) return false;
    TNucleusWithSpin* w = k < int32_t(Nuclei.size()) ? NucleusWithSpin(k) : nullptr;
    return w && w->HasIdentical();
  };
  int32_t s = Sym;
  if (nCoupled > 0 && identicalGroup) {
    // The steps are doubled, so each odd step of an identical pair contributes -1. A negative
    // product means that the nuclear part is odd, and the weight then comes from the partner
    // symmetry.
    int32_t parity = 1;
    for (int32_t k = 0; k < nCoupled; ++k)
      if (identical(k)) parity *= QuantumNumber::Minus((*Steps)[size_t(k)]);
    if (parity < 0) {
      // C2 and C2h exchange 0 with 1, and C2v exchanges 0 with 3 and 1 with 2. Only the weight and
      // species lookup uses s; the functions below keep Sym.
      if (g == PG::C2 || g == PG::C2h)
        s ^= 1;
      else if (g == PG::C2v)
        s ^= 3;
      else
        throw Mixture::NotYet();
    }
  }
  if (s < 0 || s >= int32_t(m->SymWeight.size())) return 0;
  Weight = m->SpinSpeciesOf[size_t(s)];
  int32_t w = m->SymWeight[size_t(s)];
  // A zero weight is not final while an identical nucleus is still uncoupled; it is raised to 1 so
  // that the functions are created.
  if (nCoupled < nNuclei && identicalGroup && w == 0)
    for (int32_t k = nCoupled; k < nNuclei; ++k)
      if (identical(k)) w = 1;
  if (w <= 0) return 0;

  const int32_t r = m->Rep();
  const TabcAxis zAxis = ZAxisFor[r], xAxis = XAxisFor[r];
  const int32_t kmin = GetSetting(sKmin), kmax = GetSetting(sKmax);
  const bool phaseAdjust = m->GetFlag(TAsymmetricMolecule::sPhaseAdjust);
  const bool single = m->GetFlag(TAsymmetricMolecule::sSingleSubBasis);
  const int32_t n0 = E->NComponents();
  const bool oddN = Negative(N);
  // A block can hold several parity classes, taken from Sym on in steps of EOStep until a negative
  // entry or the end of the eight.
  for (int32_t k = Sym; k < 8 && EOClasses[size_t(k)] >= 0; k += EOStep) {
    const int32_t e = EOClasses[size_t(k)];
    const int32_t K0 = AntisymmetricWrtAxis(e, zAxis) ? 2 : 0;
    const int32_t wang = oddN != AntisymmetricWrtAxis(e, xAxis) ? -1 : 1;
    // The largest K up to N with the parity of K0: N = 6 and K0 = 0 give 4. N = 0 and K0 = 2 give
    // -2, so the loop adds nothing.
    const int32_t Ktop = ((N - K0) / 2) % 2 != 0 ? N - 2 : N;
    int32_t K = KSign < 0 ? Ktop : K0;
    // Bit 0 of e is the parity of Kc and bit 1 that of Ka. Kc starts at its largest value and Ka
    // at its smallest. For N = 4 and e = 1, Kc is 2 and Ka is raised from 2 to 4, which is the
    // level N = 2, Ka = 2, Kc = 1.
    int32_t Kc = oddN != ((e & 1) != 0) ? N - 2 : N;
    int32_t Ka = (e & 2) ? 2 : N - Kc;
    if ((e & 2) == 0 && (Ka / 2) % 2 != 0) Ka += 2;
    while (K >= 0 && K <= N) {
      // At K = 0 the components +K and -K are the same function and the minus combination
      // vanishes, so this step adds nothing and uses up no label.
      if (K != 0 || wang > 0) {
        // A function dropped by Kmin or Kmax still advances Ka and Kc below, so the remaining ones
        // keep the labels of the full basis.
        const bool skip = (kmin >= 0 && kmin > K) || (kmax >= 0 && kmax < K);
        if (!skip) {
          auto b = std::make_unique<TAsymmetricTopBasisState>(E, F, M, Sym);
          b->State = this;
          b->K = K;
          b->N = N;
          b->J = J;
          b->S = S;
          b->SymmetrySign = K == 0 ? 0 : wang;
          b->Ka = Ka;
          b->Kc = Kc;
          b->SubBasis = E->NSubBases;
          b->Hyperfine = Steps;
          b->SpinSpecies = int16_t(Weight);
          b->StatisticalWeight = int16_t(w);
          if (phaseAdjust) {
            const int32_t h = (K + N) / 2;
            // Plus functions get 0 or 1 and minus functions 2 or 3. K = 2 and N = 4 give h = 3,
            // hence 1 for plus and 2 for minus.
            b->PhaseExponent = wang < 0 ? 2 + (h % 2 == 0 ? 1 : 0) : (h & 1);
          }
          E->AddBasisState(std::move(b));
        }
        Ka += 4;
        Kc -= 4;
      }
      K += KSign;
    }
    if (!single) ++E->NSubBases;
  }
  if (single) {
    // One sub-basis per N, in label order (Ka ascending, then Kc descending).
    const int32_t n1 = E->NComponents();
    auto before = [E](int32_t i, int32_t j) {
      auto* a = static_cast<TAsymmetricTopBasisState*>(E->Component(i));
      auto* b = static_cast<TAsymmetricTopBasisState*>(E->Component(j));
      return a->Ka != b->Ka ? a->Ka < b->Ka : a->Kc > b->Kc;
    };
    // An insertion sort that starts at n0, the component count before this call, so functions of
    // an earlier N do not move.
    for (int32_t i = n0 + 1; i < n1; ++i)
      for (int32_t j = i; j > n0 && before(j, j - 1); --j)
        E->SwapComponents(j, j - 1);
    ++E->NSubBases;
  }
  return w;
}

// ---------------------------------------------------------------------------
// Basis functions

void TAsymmetricTopBasisState::CopyFrom(const TBasisState* Source, int32_t Sign) {
  TBasisState::CopyFrom(Source, Sign);
  if (const auto* s = dynamic_cast<const TAsymmetricTopBasisState*>(Source)) {
    // A negative Sign turns the copy into the -K component, while Ka and Kc still name the level
    // it came from.
    K = (Sign < 0 ? -1 : 1) * s->K;
    Ka = s->Ka;
    Kc = s->Kc;
    S = s->S;
  }
}

// A null Iterator starts the walk and a false result ends it. The function handed out is the
// thread's scratch object, overwritten by each step, so a thread can run only one walk at a time.
bool TAsymmetricTopBasisState::NextBasis(TBasisState*& Iterator, TTransitionMoment* Moment,
                                         int32_t Sign) {
  // The rank is in doubled units like K, so the default 2 allows K to change by -1, 0 and 1.
  const int32_t r = Moment ? Moment->Rank : 2;
  const int32_t k = (Sign < 0 ? -1 : 1) * K;
  auto* b = static_cast<TAsymmetricTopBasisState*>(Iterator);
  if (!b) {
    if (!nextBasisScratch)
      nextBasisScratch = std::make_unique<TAsymmetricTopBasisState>(nullptr, F, M, SymmetryNumber);
    b = nextBasisScratch.get();
    Iterator = b;
    b->CopyFrom(this, Sign);
    b->K = k - r;
  } else {
    b->K += 2;
  }
  // Passes over K values that do not exist at this N. K = 2, N = 2 and r = 2 yield 0 and 2; then 4
  // is passed over and the walk ends.
  while (b->K <= k + r && std::abs(b->K) > b->N)
    b->K += 2;
  return b->K <= k + r;
}

std::string TAsymmetricTopBasisState::BasisLabel() {
  std::string s = TBasisState::BasisLabel() + " ";
  // Without spin N equals J and would only repeat it. BasisLabelKey applies the same condition so
  // that its columns match.
  if (S != 0) s += Qn(this, N) + " ";
  s += Qn(this, K);
  if (NHyperfine() > 0) s += " " + HyperfineStateLabel(false);
  return s;
}

std::string TAsymmetricTopBasisState::BasisLabelKey() {
  std::string s = TBasisState::BasisLabelKey();
  if (S != 0) s += " N";
  const auto* t = static_cast<const TAsymmetricTop*>(State);
  const int32_t r = t && t->Molecule() ? t->Molecule()->Rep() : 0;
  s += " K" + std::string(AxisNames[int32_t(ZAxisFor[r])]);
  if (NHyperfine() > 0) s += " " + HyperfineStateLabelKey(false, ' ');
  return s;
}

std::string TAsymmetricTopBasisState::StateLabel(TQuantumNumberFormat Format) {
  std::string s = TBasisState::StateLabel(Format);
  // The parameter Format hides the global function of that name, hence the :: prefix.
  s += " " + ::Format("%2s", QuantumNumber::QuantumNumberToStr(N, Format));
  s += " " + ::Format("%2s", QuantumNumber::QuantumNumberToStr(Ka, Format));
  s += " " + ::Format("%2s", QuantumNumber::QuantumNumberToStr(Kc, Format));
  if (S != 0) s += ::Format(" %2s", QuantumNumber::QuantumNumberToStr(J, Format));
  if (NHyperfine() > 0) s += " " + HyperfineStateLabel(false);
  return s;
}

std::string TAsymmetricTopBasisState::StateLabelKey() {
  std::string s = TBasisState::StateLabelKey();
  // The columns must follow StateLabel, where N comes first and J is added after Kc only with
  // spin.
  s += S == 0 ? "  J Ka Kc" : "  N Ka Kc  J";
  if (NHyperfine() > 0) s += " " + HyperfineStateLabelKey(false, ' ');
  return s;
}

int32_t TAsymmetricTopBasisState::Qno(TQnoType QnoType) {
  if (QnoType == TQnoType::qtA) return Ka;
  if (QnoType == TQnoType::qtB) return Kc;
  return TBasisState::Qno(QnoType);
}

// Holds bra minus ket differences in whole units: K in slot 0, J in the last leading slot, and N
// between them only with spin. MakeSignedSignature relies on K being in slot 0.
TIntegerArray TAsymmetricTopBasisState::MakeSignature(TBasisState* Ket) {
  auto* k = static_cast<TAsymmetricTopBasisState*>(Ket);
  const int32_t n = S > 0 ? 3 : 2;
  TIntegerArray r = MakeHyperfineSignature(Ket, n);
  r[0] = (K - k->K) / 2;
  if (S > 0) r[1] = (N - k->N) / 2;
  r[size_t(n - 1)] = (J - k->J) / 2;
  return r;
}

TIntegerArray TAsymmetricTopBasisState::MakeSignedSignature(int32_t SignA, TBasisState* Ket,
                                                            int32_t SignB) {
  TIntegerArray r = MakeSignature(Ket);
  const int32_t kb = static_cast<TAsymmetricTopBasisState*>(Ket)->K;
  // Two functions with K = 2 and signs minus and plus give -2 here, where the unsigned signature
  // has 0.
  r[0] = ((SignA < 0 ? -K : K) - (SignB < 0 ? -kb : kb)) / 2;
  return r;
}

void TAsymmetricTopBasisState::SetSignedSymbolicVariables(TBasisState* Ket, int32_t SignB) {
  SetSymbolicVariables(Ket);
  // Has to come after SetSymbolicVariables, which writes the unsigned K and would otherwise undo
  // the sign.
  if (SignB < 0) KVariable()->SetValue(-static_cast<TAsymmetricTopBasisState*>(Ket)->K / 2.0);
}

void TAsymmetricTopBasisState::SetSymbolicVariables(TBasisState* Ket) {
  auto* k = static_cast<TAsymmetricTopBasisState*>(Ket);
  // Expressions see the true quantum numbers of the ket, so a doubled J of 3 is set as 1.5.
  NVariable()->SetValue(k->N / 2.0);
  KVariable()->SetValue(k->K / 2.0);
  SVariable()->SetValue(k->S / 2.0);
  JVariable()->SetValue(k->J / 2.0);
  SetHyperfineVariables();
}

std::string TAsymmetricTopBasisState::SymbolicVariableValues() {
  TVariableList* v = Variables();
  return v ? v->VariableValues() : std::string();
}

std::string TAsymmetricTopBasisState::TxName(TBasisState* Upper, TBasisState* Lower) {
  auto* u = static_cast<TAsymmetricTopBasisState*>(Upper);
  auto* l = static_cast<TAsymmetricTopBasisState*>(Lower);
  // The first letter follows the change of |K| in the basis functions, whereas the lower level is
  // named further on by its labels Ka and Kc.
  std::string s(1, char(LoCase(QuantumMath::DeltaJName(std::abs(u->K) - std::abs(l->K)))));
  s += QuantumMath::DeltaJName(u->N - l->N);
  const bool spin = u->S != 0 || l->S != 0;
  if (spin) {
    // Numbers the spin components from 1 at J = N + S upwards as J falls: S = 1 and N = 4 give 1
    // for J = 5 and 2 for J = 3. The lower number is written only if it differs.
    const int32_t fu = (u->S + u->N - u->J) / 2 + 1, fl = (l->S + l->N - l->J) / 2 + 1;
    s += IntToStr(fu);
    if (fl != fu) s += IntToStr(fl);
    s += ",";
  }
  s += Qn(l, l->Ka) + "," + Qn(l, l->Kc) + "(" + Qn(l, l->N) + ")";
  if (u->NHyperfine() > 0 || l->NHyperfine() > 0)
    s += " " + u->HyperfineStateLabel(false) + "," + l->HyperfineStateLabel(false);
  return s;
}

// Heading for the names made by TxName, so the two must change together. Without spin N equals J,
// and the bracket is headed J.
std::string TAsymmetricTopBasisState::TxNameKey(TBasisState* Upper, TBasisState* Lower) {
  auto* u = static_cast<TAsymmetricTopBasisState*>(Upper);
  auto* l = static_cast<TAsymmetricTopBasisState*>(Lower);
  const bool spin = u->S != 0 || l->S != 0;
  std::string s = "deltaK DeltaN";
  if (spin) s += " Fn' Fn\",";
  s += " Ka\",Kc\" (";
  s += spin ? "N" : "J";
  s += "\")";
  if (u->NHyperfine() > 0 || l->NHyperfine() > 0) s += " " + u->HyperfineTxNameKey(false);
  return s;
}
