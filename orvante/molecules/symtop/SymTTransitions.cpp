// Symmetric-top transition elements between signed (K, l) components of the
// N-coupled basis, the automatic choice of a spherical moment's molecule-fixed
// component, and the branch names of lines (qR1(5), rR12,+3A1(5)).
#include <climits>
#include <cmath>
#include <cstdlib>

#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/symtop/SymT.h"
#include "utils/QuantumNumber.h"
#include "utils/nj.h"

namespace {

using QuantumNumber::Minus;

// The test also holds for classes derived from c, so a true result is enough for the static_casts
// that follow it here.
bool IsClass(const TMNode* n, const TClassInfo& c) {
  return n->ClassInfo()->InheritsFrom(&c);
}

} // namespace

namespace SymT {

// Each thread has its own record, which lives until that thread ends. The reference therefore
// needs no lock, but it shows only the calls made on the calling thread.
TElementCall& LastElementCall() {
  thread_local TElementCall call;
  return call;
}

} // namespace SymT

// Quantum numbers and rank are doubled integers, so sqrt((N2 + 1)(N2k + 1)) is the usual sqrt((2N
// + 1)(2N' + 1)). K2 and l2 carry signs. The result is the spin-free element; the caller adds the
// spin recoupling.
double TSymmetricTop::HDip(TTransitionMoment* Moment, int32_t N2, int32_t K2, int32_t l2,
                           int32_t N2k, int32_t K2k, int32_t l2k, int32_t ParityIndex) const {
  double strength = Moment->GetParameter(TSingleTransitionMoment::pStrength);
  int32_t q2;
  if (IsClass(Moment, TSphericalTransitionMoment::StaticClassInfo())) {
    q2 = Moment->Component;
  } else if (IsClass(Moment, TCartesianTransitionMoment::StaticClassInfo())) {
    // The symmetry axis is a when C > B (the flag's name notwithstanding, that
    // is the prolate top), c otherwise.
    const TabcAxis axis = static_cast<TCartesianTransitionMoment*>(Moment)->GetAxis();
    const TabcAxis along = Oblate ? TabcAxis::a : TabcAxis::c;
    // An on-axis moment has q = 0 and keeps K. One across the axis has q = ±1, held as 2, and its
    // strength is shared by the two spherical components, hence the division by the square root of
    // 2.
    q2 = axis == along ? 0 : 2;
    if (q2 != 0) strength /= M_SQRT2;
  } else {
    throw Mixture::NotYet();
  }
  // Only the size of the K change is compared, so q2 = 2 covers both K2 - K2k = 2 and -2. The
  // phase below tells the two apart.
  if (std::abs(K2 - K2k) != std::abs(q2)) return 0;
  const double w = NJ::ThreeJ(N2, -K2, Moment->Rank, K2 - K2k, N2k, K2k);
  if (w == 0) return 0;
  int32_t P = 0;
  // The component as stored is the reference and takes no extra phase. Its mirror image, with K
  // changing the other way or, for q = 0, with the l values in the reversed order, picks up the
  // parity under the vertical operation. ParityIndex is doubled because Minus takes a doubled
  // exponent: an odd index changes the sign.
  if (K2k - K2 != q2 || (q2 == 0 && (l2k > l2 || l2 < 0))) {
    const SymT::TCharacterTable& t = m_molecule->Table();
    P = 2 * ParityIndex + t.VerticalNFactor * Moment->Rank + t.VerticalKFactor * q2;
  }
  return Minus(P + N2 - K2) * std::sqrt(double(N2 + 1) * double(N2k + 1)) * strength * w;
}

Complex TSymmetricTop::RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B,
                                                         int32_t SignA, int32_t SignB,
                                                         TMNode* MNode, int32_t,
                                                         int32_t& Component) {
  // INT_MIN marks an element given up before its component was known, so each early return of 0
  // below leaves it in place.
  Component = INT_MIN;
  // This has to come before the cast, since a perturbation is not a TTransitionMoment.
  if (IsClass(MNode, TPerturbation::StaticClassInfo())) throw Mixture::NotYet();
  auto* moment = static_cast<TTransitionMoment*>(MNode);
  auto* a = static_cast<TSymmetricTopBasisState*>(A);
  auto* b = static_cast<TSymmetricTopBasisState*>(B);
  // The signs are passed on as the caller gave them, before SignB may be reversed below.
  SymT::NoteElementCall(SignA, SignB, MNode);
  const TSymmetricMolecule* m = m_molecule;
  const SymT::TCharacterTable& t = m->Table();
  const int32_t s = a->SymmetryNumber, sk = b->SymmetryNumber;
  // Under expression checking the symbolic list covers forbidden pairs of
  // non-degenerate species too, so those are computed and compared.
  const bool checking = MatrixElements::ExprChecking.load(std::memory_order_relaxed) &&
                        !m->IsDegenerate(s) && !m->IsDegenerate(sk);
  int32_t p = 0;
  // Electric moments of odd rank (doubled rank 2 is the dipole) connect species through the dipole
  // irrep. Magnetic ones and electric ones of even rank need the same species on both sides.
  if (!moment->Magnetic && Minus(moment->Rank) < 0) {
    if (!m->DipoleAllowed(s, sk) && !checking) return 0;
    const SymT::TCharacterTableEntry& d = t.Entries[size_t(t.DipoleIrrep)];
    p = d.VerticalParity;
    if (d.CyclicLabel > 0 && a->SymmetrySign == 0 && b->SymmetrySign == 0 && m->IsDegenerate(s) &&
        m->IsDegenerate(sk))
      SignB = -SignB;
  } else if (s != sk && !checking) {
    return 0;
  }
  auto* bra = static_cast<TSymmetricTop*>(a->State);
  auto* ket = static_cast<TSymmetricTop*>(b->State);
  // The index handed to HDip joins the vertical parities of the moment and of the two electronic
  // states. Only whether it is odd or even matters there.
  p += t.Entries[size_t(bra->Symmetry())].VerticalParity -
       t.Entries[size_t(ket->Symmetry())].VerticalParity;
  // K and l change sign together, so K l keeps its sign and the function stays the same (K, l)
  // component. With a->K2 = 4, b->K2 = 2 and signs +1 and -1, Component is 4 + 2 = 6, which HDip
  // rejects for a dipole.
  const int32_t Kb = SignA * a->K2, lb = SignA * a->L2, Kk = SignB * b->K2, lk = SignB * b->L2;
  Component = Kb - Kk;
  double r = HDip(moment, a->N, Kb, lb, b->N, Kk, lk, p);
  const int32_t S2k = b->S2;
  // The moment acts on N and leaves the spin alone, so a 6-j symbol recouples N and S to J.
  // Without spin J equals N and the factor is not needed.
  if (S2k > 0 && r != 0)
    r *= Minus(a->N + S2k + b->J + moment->Rank) * std::sqrt(double(b->J + 1) * double(a->J + 1)) *
         NJ::SixJ(a->N, a->J, S2k, b->J, b->N, moment->Rank);
  return r;
}

std::unique_ptr<Exception> TSymmetricTop::AllowedSphericalComponent(TTransitionMoment* Moment,
                                                                    TState* Other,
                                                                    int32_t& Component) {
  // Another kind of state, or a missing molecule, is left to the base class. Otherwise nullptr
  // means success, and an error is returned rather than thrown, with Component left as it was.
  auto* other = dynamic_cast<TSymmetricTop*>(Other);
  if (!other || !m_molecule) return TState::AllowedSphericalComponent(Moment, Other, Component);
  auto fail = [this](const std::string& text) {
    return std::make_unique<EReportException>(ReportException(text));
  };
  if (S() != other->S())
    return fail("Spin forbidden transition - component must be specified for ");
  if (Moment->Magnetic) return fail("Auto not implemented for magnetic dipole transitions in ");
  const int32_t k2 = Moment->GetSetting(TSphericalTransitionMoment::sRank);
  int32_t first = -1;
  std::string text;
  // Only components from 0 up are tried, in doubled steps: a dipole, k2 = 2, tests 0 and 2. A
  // negative one would repeat its positive partner.
  for (int32_t q2 = 0; q2 <= k2; q2 += 2) {
    if (m_molecule->VibronicallyAllowed(Moment, q2, k2, Symmetry(), other->Symmetry()) != 1)
      continue;
    const std::string qt = TMixtureMNode::QuantumNumberToStr(m_molecule, q2);
    if (first < 0) {
      first = q2;
      text = Moment->UniqueName(false) +
             ": More than one possible component for an allowed transition - please set "
             "component to " +
             qt;
    } else {
      text += " or " + qt;
    }
  }
  if (first < 0) return fail("No allowed component for ");
  if (text.find(" or ") != std::string::npos) return std::make_unique<EReportException>(text);
  Component = first;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Names of lines

std::string TSymmetricTopBasisState::TxName(TBasisState* UpperB, TBasisState* LowerB) {
  // For l->N = 10, l->K2 = 2, u->N = 12 and u->K2 = 2, without spin or added labels, the parts are
  // q, R, 1 and (5): qR1(5).
  auto* u = static_cast<TSymmetricTopBasisState*>(UpperB);
  auto* l = static_cast<TSymmetricTopBasisState*>(LowerB);
  TSymmetricTop* top = static_cast<TSymmetricTop*>(l->State);
  TSymmetricMolecule* m = top ? top->Molecule() : nullptr;
  std::string s(1, char(std::tolower(QuantumMath::DeltaJName(std::abs(u->K2) - std::abs(l->K2)))));
  // The letter is that of N, the number in brackets: with spin the F labels
  // give J, and the branch reader reads the label back this way.
  s += QuantumMath::DeltaJName(u->N - l->N);
  if (u->S2 > 0 || l->S2 > 0) {
    // F labels count down from the highest J of a given N: for a doublet J = N + 1/2 gives (1 -
    // 1)/2 + 1 = 1 and J = N - 1/2 gives 2. The lower label is written only if it differs, so an
    // F1 to F2 pair reads "12,".
    const int32_t fu = (u->S2 + u->N - u->J) / 2 + 1, fl = (l->S2 + l->N - l->J) / 2 + 1;
    s += IntToStr(fu);
    if (fl != fu) s += IntToStr(fl);
    s += ",";
  }
  std::string ll, ls;
  l->KLLabel(ll, ls);
  if (m && m->Table().SeparablyDegenerate) {
    std::string ul, us;
    u->KLLabel(ul, us);
    s += Trim(us == ls ? us : us + ls);
  }
  const int32_t K = std::abs(l->K2) / 2;
  // The sign of K l before K: the reader takes it for the l code.
  if (l->L2 != 0)
    s += Trim(ll.substr(0, 1) + IntToStr(K));
  else
    s += IntToStr(K);
  if (m) {
    const SymT::TSymmetryLabels labels = m->GetSymmetryLabels();
    if (labels == SymT::TSymmetryLabels::Always ||
        (labels == SymT::TSymmetryLabels::Required && u->K2 != 0 && l->K2 != 0 &&
         !m->IsDegenerate(l->SymmetryNumber)))
      s += m->JAdjustedSymName(l->J, l->SymmetryNumber);
  }
  s += "(" + IntToStr(l->N / 2) + ")";
  if (u->NHyperfine() > 0 || l->NHyperfine() > 0)
    s += " " + u->HyperfineStateLabel(false) + "," + l->HyperfineStateLabel(false);
  return s;
}

std::string TSymmetricTopBasisState::TxNameKey(TBasisState* UpperB, TBasisState* LowerB) {
  auto* u = static_cast<TSymmetricTopBasisState*>(UpperB);
  auto* l = static_cast<TSymmetricTopBasisState*>(LowerB);
  std::string s = "delta|K| deltaN";
  if (u->S2 > 0) s += " Fn'";
  if (l->S2 > 0) s += " Fn\",";
  s += " K\"(";
  // Without spin N and J are equal, so the key can say J although TxName prints N in both cases.
  s += u->S2 > 0 || l->S2 > 0 ? "N" : "J";
  s += "\")";
  if (u->NHyperfine() > 0 || l->NHyperfine() > 0) s += " " + u->HyperfineTxNameKey(false);
  return s;
}
