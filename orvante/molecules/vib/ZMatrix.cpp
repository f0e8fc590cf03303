// The geometry node: rows of atoms as a Z matrix or Cartesian positions,
// their centre of mass and principal axes, the rigid-motion rows and mass
// scaling of the normal-coordinate matrices, and the copy to and from the
// state's nuclei.
#include "orvante/molecules/vib/ZMatrix.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/node/MNodeFunc.h"
#include "orvante/node/ShellServices.h"
#include "utils/EigLA.h"
#include "utils/MatrixVec.h"
#include "utils/Worker.h"

ORV_CLASS_INFO(TNotifyingActiveMNodeWithArray, "")
ORV_CLASS_INFO(TzMatrix, "")

using ZMatrix::TXYZ;

// The isotope table's lookup. Its header cannot be included beside the
// engine's: both name a record TNuclearInfo, and this call needs neither.
namespace NuclearInfo {
double FindExactMass(double A, const std::string& Name, bool AllowDummy);
}

namespace {

constexpr char AxisLetters[] = {'x', 'y', 'z'};

TXYZ Sub(const TXYZ& a, const TXYZ& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const TXYZ& a, const TXYZ& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
TXYZ Cross(const TXYZ& a, const TXYZ& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Norm(const TXYZ& a) {
  return std::sqrt(Dot(a, a));
}
// False for a vector too short to give a direction.
bool Unit(TXYZ& a) {
  // Written as a negated comparison so that a NaN length is refused as well. On failure the vector
  // is left as it was, so callers must supply their own fallback.
  const double n = Norm(a);
  if (!(n > 1e-12)) return false;
  for (double& x : a)
    x /= n;
  return true;
}

// The element symbol of a label: its leading letters.
std::string ElementOf(const std::string& label) {
  size_t e = 0;
  // The cast is needed because isalpha is undefined for negative char values. A label such as
  // "C13" gives "C"; one that starts with a digit gives an empty string.
  while (e < label.size() && std::isalpha(static_cast<unsigned char>(label[e])))
    ++e;
  return label.substr(0, e);
}

// The whole run of leading letters must be X: "X1" is a dummy, "Xe" is not.
bool IsDummyLabel(const std::string& label) {
  return SameText(ElementOf(label), "X");
}

// A row may be shorter than the column asked for; a missing cell then reads the same as a blank
// one.
std::string Cell(const TStringArray& row, int32_t col) {
  return size_t(col) < row.size() ? Trim(row[size_t(col)]) : std::string();
}

// The first word of a reference cell (the dihedral cell may carry more).
std::string FirstWord(const std::string& s) {
  const size_t e = s.find_first_of(" \t");
  return e == std::string::npos ? s : s.substr(0, e);
}

// Gives 0 for a null pointer or a nucleus of another class, since the cast then yields nullptr.
double NucleusValue(TNucleus* n, int32_t i) {
  auto* m = dynamic_cast<TMolecularNucleus*>(n);
  return m ? m->GetParameter(i) : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Routines

namespace ZMatrix {

// D runs from B to A; swapping the arguments keeps the length but reverses the vector.
double Diff(const TXYZ& A, const TXYZ& B, TXYZ& D) {
  D = Sub(A, B);
  return Norm(D);
}

double Diff(const TXYZ& A, const TXYZ& B) {
  TXYZ d;
  return Diff(A, B, d);
}

// The angle at B, in radians from 0 to pi. If either outer point coincides with B, both atan2
// arguments are 0 and so is the result.
double Angle(const TXYZ& A, const TXYZ& B, const TXYZ& C) {
  const TXYZ u = Sub(A, B), v = Sub(C, B);
  // atan2 keeps its accuracy near 0 and 180 degrees, where acos does not.
  return std::atan2(Norm(Cross(u, v)), Dot(u, v));
}

// Turns the 1-based j into an ordered triple of different 0-based nuclei, a varying slowest and c
// fastest. With N = 4 and j = 10: k = 9, perA = 6, so a = 1 and k = 3; then bi = 1 and ci = 1,
// which become b = 2 and c = 3.
void AngleIndex(int32_t j, int32_t N, int32_t& a, int32_t& b, int32_t& c) {
  RangeCheck(j, 1, int64_t(N) * (N - 1) * (N - 2));
  int32_t k = j - 1;
  const int32_t perA = (N - 1) * (N - 2);
  a = k / perA;
  k %= perA;
  const int32_t bi = k / (N - 2), ci = k % (N - 2);
  // b and c skip the nuclei already taken.
  b = bi >= a ? bi + 1 : bi;
  c = ci;
  // The smaller index must be skipped first. With a = 1, b = 2 and c = 1, this order gives 2 and
  // then 3; the reverse order would stop at 2, which b already holds.
  for (int32_t skip : {std::min(a, b), std::max(a, b)})
    if (c >= skip) ++c;
}

// Tol comes in relative to the largest element and goes out as the absolute threshold used, so
// reset it before passing the same variable again. With Symmetric set, just the lower triangle is
// examined and each zero is mirrored above the diagonal.
int32_t TrimSmall(TMatrix& M, double& Tol, int32_t& Kept, bool Symmetric) {
  double big = 0;
  for (int32_t j = 1; j <= M.ColCount(); ++j)
    for (int32_t i = Symmetric ? j : 1; i <= M.RowCount(); ++i)
      big = std::max(big, std::fabs(M(i, j)));
  // A Tol of 1e-6 with a largest element of 200 becomes 2e-4. For a matrix of zeros it becomes 0
  // and nothing is trimmed.
  Tol *= big;
  int32_t zeroed = 0;
  Kept = 0;
  for (int32_t j = 1; j <= M.ColCount(); ++j)
    for (int32_t i = Symmetric ? j : 1; i <= M.RowCount(); ++i) {
      const double x = M(i, j);
      // Elements that are already zero count neither as trimmed nor as kept.
      if (x == 0) continue;
      if (std::fabs(x) < Tol) {
        M.SetValue(i, j, 0);
        if (Symmetric && i != j && i <= M.ColCount() && j <= M.RowCount()) M.SetValue(j, i, 0);
        ++zeroed;
      } else {
        // An off-diagonal element of a symmetric matrix stands for its mirror image too, which
        // this loop does not visit.
        Kept += Symmetric && i != j ? 2 : 1;
      }
    }
  return zeroed;
}

void Init() {
  MNode::RegisterClass<TzMatrix, TElectronicState>();
  MNodeFunc::Register<TzMatrix, &TzMatrix::LoadFromState>("LoadFromState");
}

} // namespace ZMatrix

// ---------------------------------------------------------------------------
// TNotifyingActiveMNodeWithArray

TNotifyingActiveMNodeWithArray::~TNotifyingActiveMNodeWithArray() = default;

// Sets the column width for logged numbers from the mixture's precision: 8 gives 14. The Context's
// root is tried when the node's own root is not a mixture, and 10 remains if neither is.
void TNotifyingActiveMNodeWithArray::ClearArrays() {
  Width = 10;
  if (auto* mix = dynamic_cast<TMixture*>(Root()))
    Width = mix->Precision() + 6;
  else if (Context)
    if (auto* mix = dynamic_cast<TMixture*>(Context->Root())) Width = mix->Precision() + 6;
}

// The owner pointer serves purely as a key and is not dereferenced. One owner may add several
// calls; they run in the order added, and RemoveListener drops them all together.
void TNotifyingActiveMNodeWithArray::AddListener(const void* owner, std::function<void()> call) {
  m_listeners.emplace_back(owner, std::move(call));
}

void TNotifyingActiveMNodeWithArray::RemoveListener(const void* owner) {
  std::erase_if(m_listeners, [owner](const auto& l) { return l.first == owner; });
}

// Edits the table without evaluating it: Atoms and the values derived from them keep their old
// state until Apply runs. Negative indices are ignored.
void TNotifyingActiveMNodeWithArray::SetCell(bool F, int32_t Row, int32_t Col,
                                             const std::string& Text) {
  if (Row < 0 || Col < 0) return;
  TStringArrayArray& table = F ? FArray : MainArray;
  if (size_t(Row) >= table.size()) {
    // A blank written past the last row changes nothing, so it creates no row, sets no modified
    // mark and sends no notification.
    if (Trim(Text).empty()) return;
    table.resize(size_t(Row) + 1);
  }
  TStringArray& row = table[size_t(Row)];
  if (size_t(Col) >= row.size()) row.resize(size_t(Col) + 1);
  row[size_t(Col)] = Text;
  // Trimming comes before the notification so that whoever is told sees the table in its final
  // form. The reference row must not be used after this, as the table's rows may have changed.
  MNode::TrimArray(table);
  SetThisModified(true);
  MNode::PerformMNodeNotification(this, TMNodeChange::mnPropNameChange, -1);
}

void TNotifyingActiveMNodeWithArray::NotifyListeners() {
  // A listener may remove itself while it is told.
  const auto copy = m_listeners;
  // Going through the copy also means that a listener added during the round is first called in
  // the next one.
  for (const auto& l : copy)
    l.second();
}

// ---------------------------------------------------------------------------
// TzMatrix

TzMatrix::~TzMatrix() {
  ClearArrays();
}

// Drops what Apply derives but leaves the table itself, MainArray, alone. Axes becomes all zeros
// here, not the identity; FindPrincipalAxes sets it properly.
void TzMatrix::ClearArrays() {
  TNotifyingActiveMNodeWithArray::ClearArrays();
  Atoms.clear();
  CofM = {};
  Moments = {};
  RotationalConstants = {};
  Axes = {};
  NRotations = 0;
  RotationAxes.clear();
  HasPrincipalAxes = false;
}

// The owner takes precedence; Context serves a geometry that is not owned by a state. The result
// is nullptr when neither is a state, and callers check for that.
TElectronicState* TzMatrix::State() const {
  if (auto* s = dynamic_cast<TElectronicState*>(Owner())) return s;
  return dynamic_cast<TElectronicState*>(Context);
}

double TzMatrix::TotalMass() const {
  double m = 0;
  for (const TAtom& a : Atoms)
    m += a.Mass;
  return m;
}

// Steps over dummy atoms, whose Nucleus is negative. Start with -1 and pass each result back in;
// -1 marks the end, so "k >= 0" is the loop condition.
int32_t TzMatrix::NextRealAtom(int32_t i) const {
  for (int32_t k = std::max(i + 1, 0); k < NAtoms(); ++k)
    if (Atoms[size_t(k)].Nucleus >= 0) return k;
  return -1;
}

// Searches the evaluated atoms, not the table. Names are tried before 1-based numbers, so an atom
// actually named "2" wins over the second atom. The result is 0-based, or -1 if nothing fits.
int32_t TzMatrix::FindAtom(const std::string& Text) const {
  const std::string t = Trim(Text);
  if (t.empty()) return -1;
  for (int32_t k = 0; k < NAtoms(); ++k)
    if (SameText(Atoms[size_t(k)].Name, t)) return k;
  int32_t n;
  if (TryStrToInt(t, n) && n >= 1 && n <= NAtoms()) return n - 1;
  return -1;
}

// Returns the 0-based row, which is also the index in Atoms. Positions are built from the top
// down, so a reference may only point above its own row: in the third row (row = 2), "2" gives 1,
// while "3" is refused. Labels are tried before numbers.
int32_t TzMatrix::ResolveReference(int32_t row, int32_t col, const std::string& cell) {
  const std::string ref = FirstWord(cell);
  for (int32_t k = 0; k < row; ++k)
    if (SameText(Cell(MainArray[size_t(k)], cLabel), ref)) return k;
  int32_t n;
  if (TryStrToInt(ref, n)) {
    if (n >= 1 && n <= row) return n - 1;
    HandleError(row, col,
                n > row && n <= int32_t(MainArray.size()) ? "Reference to a later atom:" + ref
                                                          : "Unknown atom:" + ref);
    return -1;
  }
  // The reference has already failed; this search just decides which message fits. The row's own
  // label counts as a later atom.
  for (size_t k = size_t(row); k < MainArray.size(); ++k)
    if (SameText(Cell(MainArray[k], cLabel), ref)) {
      HandleError(row, col, "Reference to a later atom:" + ref);
      return -1;
    }
  HandleError(row, col, "Unknown atom:" + ref);
  return -1;
}

// Used when the table is empty: the state's nuclei become the atoms, with no dummies, so an atom's
// index equals its nucleus number. Without a state Atoms stays empty.
void TzMatrix::TakeNuclei() {
  TElectronicState* s = State();
  if (!s) return;
  s->AdjustNuclei(false);
  for (size_t k = 0; k < s->Nuclei.size(); ++k) {
    TNucleus* n = s->Nuclei[k];
    TAtom a;
    a.Name = n->GetName();
    a.Nucleus = int32_t(k);
    a.Mass = NucleusValue(n, TMolecularNucleus::pMass);
    // Relies on px, py and pz being consecutive in TIndex.
    for (int c = 0; c < 3; ++c)
      a.Input[size_t(c)] = NucleusValue(n, TMolecularNucleus::px + c);
    Atoms.push_back(a);
  }
}

// Builds one atom per table row and reports false once ErrorText is set. Apply must have cleared
// ErrorText and Atoms first, since both are added to here.
bool TzMatrix::ReadTable() {
  MNode::TrimArray(MainArray);
  const int32_t rows = int32_t(MainArray.size());
  RowMap.resize(size_t(rows));
  for (int32_t r = 0; r < rows; ++r)
    RowMap[size_t(r)] = r;
  TElectronicState* s = State();
  const int32_t nNuclei = s ? int32_t(s->Nuclei.size()) : 0;
  int32_t real = 0;
  for (int32_t r = 0; r < rows; ++r) {
    const TStringArray& row = MainArray[size_t(r)];
    TAtom a;
    a.Name = Cell(row, cLabel);
    // Dummies take no number, so the real atoms pair with the state's nuclei in order: rows C, X,
    // O give C nucleus 0 and O nucleus 1.
    if (!IsDummyLabel(a.Name)) a.Nucleus = real++;
    const std::string distRef = Cell(row, cDistRef);
    if (distRef.empty()) {
      // Without a distance reference the row is Cartesian, with x, y and z in every second column
      // from cDist. SetFromState writes the same layout.
      for (int c = 0; c < 3; ++c)
        a.Input[size_t(c)] = HandleValue(r, cDist + 2 * c, false, true);
    } else {
      const int32_t ia = ResolveReference(r, cDistRef, distRef);
      const double d = HandleValue(r, cDist, false, false);
      const std::string angleRef = Cell(row, cAngleRef);
      const std::string dihRef = Cell(row, cDihedralRef);
      const int32_t ib = angleRef.empty() ? -1 : ResolveReference(r, cAngleRef, angleRef);
      const double theta =
          angleRef.empty() ? 0 : HandleValue(r, cAngle, false, false) * std::numbers::pi / 180;
      const int32_t ic = dihRef.empty() ? -1 : ResolveReference(r, cDihedralRef, dihRef);
      const double phi =
          dihRef.empty() ? 0 : HandleValue(r, cDihedral, false, false) * std::numbers::pi / 180;
      // After an error no further positions are worked out, but the remaining rows are still read
      // and checked.
      if (ia >= 0 && (angleRef.empty() || ib >= 0) && (dihRef.empty() || ic >= 0) &&
          ErrorText.empty()) {
        const TXYZ A = Atoms[size_t(ia)].Input;
        if (angleRef.empty()) {
          // With just a distance, the atom goes along +z from its reference.
          a.Input = {A[0], A[1], A[2] + d};
        } else if (dihRef.empty()) {
          // In the xz plane, turned from the direction of the angle's atom.
          TXYZ u = Sub(Atoms[size_t(ib)].Input, A);
          // Perpendicular to u, since u[0]*u[2] - u[2]*u[0] = 0. It vanishes when u lies along y,
          // and the x axis then takes its place. With A = (0, 0, 1) and B at the origin, u = (0,
          // 0, -1) and p = (-1, 0, 0): 90 degrees gives (-d, 0, 1), and 180 degrees gives (0, 0, 1
          // + d).
          TXYZ p = {u[2], 0, -u[0]};
          if (!Unit(u)) HandleError(r, cAngleRef, "Atoms coincide");
          if (!Unit(p)) p = {1, 0, 0};
          for (int c = 0; c < 3; ++c)
            a.Input[size_t(c)] = A[size_t(c)] + d * (std::cos(theta) * u[size_t(c)] +
                                                     std::sin(theta) * p[size_t(c)]);
        } else {
          const TXYZ B = Atoms[size_t(ib)].Input, C = Atoms[size_t(ic)].Input;
          TXYZ bc = Sub(A, B);
          TXYZ n = Cross(Sub(B, C), bc);
          // The test also normalises both vectors, which the lines below depend on. A zero n means
          // that A, B and C lie on one line and define no plane.
          if (!Unit(bc) || !Unit(n)) {
            HandleError(r, cDihedralRef, "Dihedral atoms are collinear");
          } else {
            // Already of unit length, as n and bc are perpendicular unit vectors. It points to C's
            // side of the line AB, so a dihedral of 0 is cis. With C = (1, 0, 0), B at the origin
            // and A = (0, 0, 1), m = (1, 0, 0) and n = (0, 1, 0): an angle of 90 degrees gives (d,
            // 0, 1) for dihedral 0 and (0, d, 1) for 90.
            const TXYZ m = Cross(n, bc);
            const double x = -d * std::cos(theta), y = d * std::sin(theta) * std::cos(phi),
                         z = d * std::sin(theta) * std::sin(phi);
            for (int c = 0; c < 3; ++c)
              a.Input[size_t(c)] =
                  A[size_t(c)] + x * bc[size_t(c)] + y * m[size_t(c)] + z * n[size_t(c)];
          }
        }
      }
    }
    if (a.Nucleus >= 0) {
      if (a.Nucleus < nNuclei) {
        // The state's nuclei decide the masses when there are any; the isotope table is consulted
        // only if there are none.
        a.Mass = NucleusValue(s->Nuclei[size_t(a.Nucleus)], TMolecularNucleus::pMass);
      } else if (nNuclei == 0) {
        a.Mass = NuclearInfo::FindExactMass(0, ElementOf(a.Name), false);
        if (!(a.Mass > 0)) HandleError(r, cLabel, "No mass for atom:" + a.Name);
      }
    }
    // Added even after an error, because ResolveReference's row numbers are used as indices into
    // Atoms.
    Atoms.push_back(a);
  }
  // The mismatch belongs to no single cell, hence row and column -1. Dummies are not counted.
  if (nNuclei > 0 && real != nNuclei)
    HandleError(-1, -1,
                Format("The geometry has %d atoms but the molecule has %d nuclei", real, nNuclei));
  return ErrorText.empty();
}

std::string TzMatrix::Apply(bool Show) {
  return Apply(Show, false);
}

// Evaluates the geometry from scratch and returns the error text, empty on success. Listeners are
// told on failure too, after the half-built atoms are dropped.
std::string TzMatrix::Apply(bool Show, bool InPrincipalAxis) {
  ClearArrays();
  ErrorText.clear();
  ErrorCount = 0;
  if (MainArray.empty()) {
    TakeNuclei();
  } else if (!ReadTable()) {
    Atoms.clear();
    NotifyListeners();
    return ErrorText;
  }
  FindPrincipalAxes(Show);
  if (InPrincipalAxis && Show) Worker::Log().WriteLn(" Positions in the principal axis system");
  NotifyListeners();
  return ErrorText;
}

bool TzMatrix::FindCofM(bool Evaluate) {
  // Apply comes back to this method through FindPrincipalAxes, which passes false so that the two
  // cannot call each other without end.
  if (Evaluate && Atoms.empty()) Apply(false);
  const double M = TotalMass();
  // Without a positive total mass there is no centre; CofM is then left unchanged.
  if (Atoms.empty() || !(M > 0)) return false;
  CofM = {};
  for (const TAtom& a : Atoms)
    for (int c = 0; c < 3; ++c)
      CofM[size_t(c)] += a.Mass * a.Input[size_t(c)] / M;
  return true;
}

// Until the work is complete HasPrincipalAxes stays false, and without mass the method ends early
// with identity axes and zero moments.
void TzMatrix::FindPrincipalAxes(bool Show) {
  HasPrincipalAxes = false;
  Moments = {};
  RotationalConstants = {};
  NRotations = 0;
  RotationAxes.clear();
  Axes = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  if (!FindCofM(false)) return;
  TMatrix T(3, 3);
  for (const TAtom& a : Atoms) {
    const TXYZ r = Sub(a.Input, CofM);
    const double r2 = Dot(r, r);
    // Adds m(r² - r_i²) on the diagonal and -m r_i r_j elsewhere, relative to the centre of mass.
    // A mass of 2 at (0, 0, 3) adds 18 to xx and yy and nothing to zz.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        *T.GetPointer(i + 1, j + 1) += a.Mass * ((i == j ? r2 : 0) - r[size_t(i)] * r[size_t(j)]);
  }
  // Eigen replaces its matrix with the eigenvectors, one per column; T must survive for the log.
  TMatrix V(T);
  TColumnVector w;
  EigLA::Eigen(w, V, true);
  std::array<double, 3> lambda{w[1], w[2], w[3]};
  std::array<TXYZ, 3> vec;
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      vec[size_t(k)][size_t(c)] = V(c + 1, k + 1);
  // Each principal axis takes the letter of the input axis it lies closest
  // to: the largest remaining |component| is matched first.
  std::array<int, 3> letterOf{-1, -1, -1}; // eigenvector -> letter
  std::array<bool, 3> usedVec{}, usedLetter{};
  for (int step = 0; step < 3; ++step) {
    int bk = -1, bc = -1;
    // Starts below zero so that a pair is chosen even if every remaining component is 0; otherwise
    // bk and bc would stay -1 and be used as indices.
    double best = -1;
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        if (!usedVec[size_t(k)] && !usedLetter[size_t(c)] &&
            std::fabs(vec[size_t(k)][size_t(c)]) > best) {
          best = std::fabs(vec[size_t(k)][size_t(c)]);
          bk = k;
          bc = c;
        }
    usedVec[size_t(bk)] = usedLetter[size_t(bc)] = true;
    letterOf[size_t(bk)] = bc;
  }
  std::array<TXYZ, 3> R; // R[c] = principal axis of letter c, in input axes
  for (int k = 0; k < 3; ++k) {
    // Moments are therefore ordered by axis letter, not by size: index 2 belongs to the axis
    // closest to the input z.
    Moments[size_t(letterOf[size_t(k)])] = lambda[size_t(k)];
    R[size_t(letterOf[size_t(k)])] = vec[size_t(k)];
  }
  // Within equal moments any basis is principal: take the one nearest the
  // input axes, so that a symmetric top entered in its axes keeps them.
  const double scale = std::max({1.0, std::fabs(lambda[0]), std::fabs(lambda[2])});
  auto same = [&](int a, int b) {
    return std::fabs(Moments[size_t(a)] - Moments[size_t(b)]) <= 1e-9 * scale;
  };
  if (same(0, 1) && same(1, 2)) {
    R = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  } else {
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b) {
        if (!same(a, b)) continue;
        // The third axis, as the indices sum to 3: a = 0 and b = 2 give o = 1.
        const int o = 3 - a - b;
        // Project the input axes a and b into the plane normal to axis o.
        TXYZ ea{}, eb{};
        ea[size_t(a)] = 1;
        eb[size_t(b)] = 1;
        const TXYZ& n = R[size_t(o)];
        TXYZ pa = Sub(ea, {Dot(ea, n) * n[0], Dot(ea, n) * n[1], Dot(ea, n) * n[2]});
        // The projection vanishes when input axis a is parallel to n; n x eb is still normal to n.
        if (!Unit(pa)) pa = Cross(n, eb);
        Unit(pa);
        R[size_t(a)] = pa;
        R[size_t(b)] = Cross(n, pa);
        // Keeps x, y, z right-handed: z × x = y and x × y = z fit the line above, but y × x = -z,
        // so for o = 1 the product is reversed.
        if (o == 1) R[size_t(b)] = Cross(pa, n);
      }
  }
  for (int c = 0; c < 3; ++c)
    if (R[size_t(c)][size_t(c)] < 0)
      for (double& x : R[size_t(c)])
        x = -x;
  // The sign choice above can leave a left-handed set. Reversing one axis mends that, and the one
  // that leans least on its own letter is taken.
  if (Dot(Cross(R[0], R[1]), R[2]) < 0) {
    int flip = 0;
    for (int c = 1; c < 3; ++c)
      if (std::fabs(R[size_t(c)][size_t(c)]) < std::fabs(R[size_t(flip)][size_t(flip)])) flip = c;
    for (double& x : R[size_t(flip)])
      x = -x;
  }
  Axes = R;
  const double IB = Units::MomentOfInertiaTimesRotationalConstant[Units::Ord(TResonanceUnits::cm1)];
  for (int c = 0; c < 3; ++c) {
    // A linear molecule has no moment about its own axis, and dividing by it must be avoided.
    // Lying along z, it gets NRotations = 2, RotationAxes "xy" and a z constant of 0.
    if (Moments[size_t(c)] > ZMatrix::LINEARTEST) {
      RotationalConstants[size_t(c)] = IB / Moments[size_t(c)];
      ++NRotations;
      RotationAxes += AxisLetters[c];
    }
  }
  for (TAtom& a : Atoms) {
    const TXYZ r = Sub(a.Input, CofM);
    for (int c = 0; c < 3; ++c)
      a.Principal[size_t(c)] = Dot(R[size_t(c)], r);
  }
  HasPrincipalAxes = true;
  if (!Show) return;
  TextChannel& log = Worker::Log();
  log.WriteLn("Geometry " + UniqueName(false));
  log.WriteLn("Centre of mass: " + MathSup::DToSMA(CofM[0], Width) +
              MathSup::DToSMA(CofM[1], Width) + MathSup::DToSMA(CofM[2], Width));
  T.Write(log, "Inertia tensor / amu A^2", {}, {}, Width, -1);
  log.WriteLn("Principal moments / amu A^2: " + MathSup::DToSMA(Moments[0], Width) +
              MathSup::DToSMA(Moments[1], Width) + MathSup::DToSMA(Moments[2], Width));
  log.WriteLn("Rotational constants / cm-1: " + MathSup::DToSMA(RotationalConstants[0], Width) +
              MathSup::DToSMA(RotationalConstants[1], Width) +
              MathSup::DToSMA(RotationalConstants[2], Width));
  TMatrix P(3, 3);
  // R holds the axes as rows; they are printed as columns.
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k)
      P.SetValue(c + 1, k + 1, R[size_t(k)][size_t(c)]);
  P.Write(log, "Principal axes", {}, {}, Width, -1);
  log.WriteLn(" Atom positions in the principal axis system");
  for (const TAtom& a : Atoms)
    log.WriteLn(Format("%-6s", a.Name) + MathSup::DToSMA(a.Principal[0], Width) +
                MathSup::DToSMA(a.Principal[1], Width) + MathSup::DToSMA(a.Principal[2], Width));
}

// Writes normalised rows for rotation and then translation in mass-weighted coordinates, and
// returns their number: 6 for a bent molecule, 5 for a linear one. Apply must have run first.
// Columns are 1-based, three per nucleus; dummies have none. Without Grow, M must already be large
// enough.
int32_t TzMatrix::AddRT(TMatrix& M, int32_t FirstRow, bool InPrincipalAxis, bool Grow) {
  const double total = TotalMass();
  const int32_t n3 =
      3 *
      int32_t(Atoms.size() - size_t(std::count_if(Atoms.begin(), Atoms.end(),
                                                  [](const TAtom& a) { return a.Nucleus < 0; })));
  const int32_t rows = NRotations + (total > 0 ? 3 : 0);
  if (Grow && M.RowCount() < FirstRow + rows - 1)
    M.Resize(FirstRow + rows - 1, std::max(M.ColCount(), n3), false);
  int32_t row = FirstRow;
  for (int a = 0; a < 3; ++a) {
    // Must stay the same test as in FindPrincipalAxes, or the rows written would not match
    // NRotations.
    if (!(Moments[size_t(a)] > ZMatrix::LINEARTEST)) continue;
    const int a1 = (a + 1) % 3, a2 = (a1 + 1) % 3;
    for (int32_t k = NextRealAtom(-1); k >= 0; k = NextRealAtom(k)) {
      const TAtom& at = Atoms[size_t(k)];
      TXYZ v{};
      const double s = std::sqrt(at.Mass / Moments[size_t(a)]);
      // The displacement is the axis crossed with the position, times sqrt(m/I), so the row's
      // squares sum to 1. Two masses of 1 at z = ±1 have I = 2 about x and move by -0.707 and
      // +0.707 along y.
      v[size_t(a2)] = at.Principal[size_t(a1)] * s;
      v[size_t(a1)] = -at.Principal[size_t(a2)] * s;
      TXYZ out = v;
      if (!InPrincipalAxis)
        for (int c = 0; c < 3; ++c)
          out[size_t(c)] =
              Axes[0][size_t(c)] * v[0] + Axes[1][size_t(c)] * v[1] + Axes[2][size_t(c)] * v[2];
      for (int c = 0; c < 3; ++c)
        M.SetValue(row, 3 * at.Nucleus + c + 1, out[size_t(c)]);
    }
    ++row;
  }
  if (total > 0)
    for (int c = 0; c < 3; ++c) {
      for (int32_t k = NextRealAtom(-1); k >= 0; k = NextRealAtom(k)) {
        const TAtom& at = Atoms[size_t(k)];
        for (int c2 = 0; c2 < 3; ++c2)
          M.SetValue(row, 3 * at.Nucleus + c2 + 1, c2 == c ? std::sqrt(at.Mass / total) : 0);
      }
      ++row;
    }
  return rows;
}

// Multiplies each nucleus's three columns by its mass to the power Power/2, so opposite powers
// undo each other. Mass 16 with Power -1 gives a factor of 0.25. Negative powers need non-zero
// masses.
void TzMatrix::MassScale(TMatrix& M, int32_t Power) const {
  for (int32_t k = NextRealAtom(-1); k >= 0; k = NextRealAtom(k)) {
    const TAtom& a = Atoms[size_t(k)];
    const double f = std::pow(a.Mass, 0.5 * Power);
    for (int c = 1; c <= 3; ++c) {
      const int32_t j = 3 * a.Nucleus + c;
      if (j > M.ColCount()) continue;
      for (int32_t i = 1; i <= M.RowCount(); ++i)
        M.SetValue(i, j, M(i, j) * f);
    }
  }
}

// Copies positions only; the masses of the nuclei are not touched. If evaluation leaves no atoms,
// the nuclei keep their positions.
void TzMatrix::ApplyToStateEx(bool InPrincipalAxis, bool Show, TElectronicState* State) {
  if (!State) return;
  if (Atoms.empty() || !HasPrincipalAxes) Apply(false);
  State->AdjustNuclei(false);
  for (int32_t k = NextRealAtom(-1); k >= 0; k = NextRealAtom(k)) {
    const TAtom& a = Atoms[size_t(k)];
    // Nucleus numbers rise along Atoms, so once one is past the end the later ones are too.
    if (a.Nucleus >= int32_t(State->Nuclei.size())) break;
    auto* n = dynamic_cast<TMolecularNucleus*>(State->Nuclei[size_t(a.Nucleus)]);
    if (!n) continue;
    const TXYZ& p = InPrincipalAxis ? a.Principal : a.Input;
    for (int c = 0; c < 3; ++c)
      n->SetParameter(TMolecularNucleus::px + c, p[size_t(c)]);
  }
  if (Show)
    Worker::Log().WriteLn("Geometry of " + UniqueName(false) + " written to " +
                          State->UniqueName(false));
}

// Replaces the whole table with Cartesian rows. The reference columns stay empty, which is how
// ReadTable recognises such rows; previous references and dummy rows are lost.
void TzMatrix::SetFromState(TElectronicState* State, bool Evaluate) {
  if (!State) return;
  State->AdjustNuclei(false);
  MainArray.clear();
  for (TNucleus* n : State->Nuclei) {
    TStringArray row(7);
    row[cLabel] = n->GetName();
    for (int c = 0; c < 3; ++c)
      row[size_t(cDist + 2 * c)] = FloatToStr(NucleusValue(n, TMolecularNucleus::px + c));
    MainArray.push_back(std::move(row));
  }
  SetThisModified(true);
  if (Evaluate) Apply(false);
}

// Looks among the states of the molecule that this geometry's own state belongs to, and throws if
// there is no such molecule or no state of that name.
void TzMatrix::LoadFromState(const std::string& StateName) {
  TElectronicState* own = State();
  TVibratingMolecule* m = own ? own->Molecule() : nullptr;
  if (m)
    for (TElectronicState* s : m->ElectronicStates())
      if (SameText(s->GetName(), Trim(StateName))) {
        SetFromState(s, true);
        return;
      }
  throw EReportException("State not found:" + StateName);
}

// Replaces labels in reference cells with 1-based row numbers, dummy rows included. Like
// ResolveReference it matches only rows above; a reference without a match is left as it is.
void TzMatrix::NumberAtoms() {
  MNode::TrimArray(MainArray);
  for (size_t r = 0; r < MainArray.size(); ++r) {
    TStringArray& row = MainArray[r];
    for (int32_t col : {cDistRef, cAngleRef, cDihedralRef}) {
      const std::string cell = Cell(row, col);
      if (cell.empty()) continue;
      const std::string ref = FirstWord(cell);
      for (size_t k = 0; k < r; ++k)
        if (SameText(Cell(MainArray[k], cLabel), ref)) {
          row.resize(std::max(row.size(), size_t(col) + 1));
          // Cell has trimmed the text, so ref stands at its very start and the remainder can be
          // kept: with O1 in the first row, "O1 abc" becomes "1 abc".
          row[size_t(col)] = std::to_string(k + 1) + cell.substr(ref.size());
          break;
        }
    }
  }
  SetThisModified(true);
}

void TzMatrix::ShowZMatrix() {
  Global::Shell().ConnectZMatrixForm(this);
}

void TzMatrix::AddHandlers() {
  TNotifyingActiveMNodeWithArray::AddHandlers();
  AddHandler("View...", "View and edit the geometry", [this] { ShowZMatrix(); });
}
