// Internal coordinates over the atoms of the geometry and the Wilson B
// matrix: the derivatives of stretches, bends, out-of-plane angles and
// torsions with respect to the Cartesian displacements of the nuclei.
#include <cmath>

#include "orvante/molecules/vib/InternalCoords.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

using InternalCoords::LinearTest;
using InternalCoords::TModeType;
using ZMatrix::TXYZ;

namespace {

TXYZ Sub(const TXYZ& a, const TXYZ& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
TXYZ Add(const TXYZ& a, const TXYZ& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
TXYZ Scale(const TXYZ& a, double s) {
  return {a[0] * s, a[1] * s, a[2] * s};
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
// Takes the non-negative root, which suits an angle between -90 and 90 degrees whose sine is given
// as well as one whose cosine is given. When rounding pushes x just past 1 in size, the result is
// 0 instead of a NaN.
double CosToSin(double x) {
  const double s = 1 - x * x;
  return s >= 0 ? std::sqrt(s) : 0;
}

// Rows may be shorter than the table is wide: a cell beyond the end reads as blank, so callers
// never test the length of a row.
std::string Cell(const TStringArray& row, int32_t col) {
  return size_t(col) < row.size() ? Trim(row[size_t(col)]) : std::string();
}

} // namespace

// The working state of one B-matrix build.
struct TInternalCoords::TBuild {
  TzMatrix* Geometry = nullptr;
  // Number of nuclei of the molecule, 0 without a state. A nucleus number equal to N therefore has
  // no columns in the B matrix, and FindAtoms uses it to mark a permitted dummy atom.
  int32_t N = 0;
  bool Principal = false;
  std::array<TXYZ, 4> R{};
  std::array<int32_t, 4> Geo{}; // geometry rows of the atoms found
  // Neighbour lists indexed by geometry row, not by nucleus. They fill during the first pass over
  // the table and are read in the second, for the general torsions.
  std::vector<std::vector<int32_t>> Bonds;

  TXYZ Position(int32_t geo) const {
    const TzMatrix::TAtom& a = Geometry->Atoms[size_t(geo)];
    return Principal ? a.Principal : a.Input;
  }
  void Bond(int32_t a, int32_t b) {
    std::vector<int32_t>& la = Bonds[size_t(a)];
    // Each bond is entered in both lists, so looking in one of them is enough to recognise a
    // repeat. Without this test a bond shared by a stretch and a bend would count its torsion
    // chains twice and distort their average.
    if (std::find(la.begin(), la.end(), b) != la.end()) return;
    // Lists grow three entries at a time, as bonds are few per atom.
    if (la.size() == la.capacity()) la.reserve(la.size() + 3);
    la.push_back(b);
    std::vector<int32_t>& lb = Bonds[size_t(b)];
    if (lb.size() == lb.capacity()) lb.reserve(lb.size() + 3);
    lb.push_back(a);
  }
};

// Rows made from the coordinate table are "R", later ones "B": with NCoords = 3, row 3 is R3 and
// row 4 is B4.
std::string TInternalCoords::NameR(int32_t i) const {
  return (i <= NCoords ? "R" : "B") + std::to_string(i);
}

TInternalCoords::~TInternalCoords() {
  ClearArrays();
}

void TInternalCoords::ClearArrays() {
  BMatrix.reset();
  TMNodeWithFMatrix::ClearArrays();
}

int32_t TInternalCoords::ReadProperties(TDOMElement* element, bool reportUnread) {
  const int32_t r = TMNodeWithFMatrix::ReadProperties(element, reportUnread);
  // MakeBMatrix knows no type "plane1", so a table read with that name in any letter case is
  // rewritten here to the type it does handle.
  for (TStringArray& row : MainArray)
    if (!row.empty() && SameText(Trim(row[0]), "plane1")) row[0] = "Plane";
  return r;
}

// Resolves the atom cells 1..n of a table row (cell 0 is the type) into positions, geometry rows
// and nucleus numbers. A blank optional cell ends the list early, and found then tells the caller
// which variant it has: 3 or 4 atoms for a bend, 2 or 4 for a torsion. On false an error has been
// reported, found is untouched and the lists may be partly filled.
bool TInternalCoords::FindAtoms(TBuild& b, int32_t row, int32_t c, int32_t n, bool lastOptional,
                                bool secondLastOptional, int32_t& found) {
  const TStringArray& cells = MainArray[size_t(row)];
  // -2 marks an unused place; it matches no nucleus, so it neither trips the duplicate test nor
  // receives a derivative.
  Atoms[size_t(c)] = {-2, -2, -2, -2};
  AtomLists[size_t(c)].clear();
  CurrentAtoms.clear();
  const int32_t n0 = n;
  for (int32_t i = 1; i <= n; ++i) {
    const std::string name = Cell(cells, i);
    if (name.empty()) {
      if (i == n && lastOptional) {
        n = i - 1;
        break;
      }
      // A blank third atom of a torsion leaves n = 2, the general form. A fourth atom given after
      // it is not read as part of the coordinate, only warned about below.
      if (i == n - 1 && secondLastOptional) {
        n = i - 1;
        break;
      }
      HandleError(row, i, "Missing Atom " + std::to_string(i));
      return false;
    }
    const int32_t geo = b.Geometry->FindAtom(name);
    if (geo < 0) {
      HandleError(row, i, "Bad Atom name:" + name);
      return false;
    }
    b.R[size_t(i - 1)] = b.Position(geo);
    b.Geo[size_t(i - 1)] = geo;
    AtomLists[size_t(c)].push_back(geo);
    CurrentAtoms.push_back(geo);
    int32_t nucleus = b.Geometry->Atoms[size_t(geo)].Nucleus;
    if (nucleus < 0) {
      // A dummy atom has a position but no nucleus. It is accepted just in the optional last
      // place, where it serves as a reference point, as the fourth atom of a bend does.
      if (!(lastOptional && i == n0)) {
        HandleError(row, i, "Dummy Atom not allowed:" + name);
        return false;
      }
      // One past the last nucleus: the writer of the matrix elements skips this number, so the
      // dummy contributes no column.
      nucleus = b.N;
    }
    for (int32_t j = 1; j < i; ++j)
      if (Atoms[size_t(c)][size_t(j - 1)] == nucleus) {
        HandleError(row, i, Format("Atoms %d and %d identical", j, i));
        return false;
      }
    Atoms[size_t(c)][size_t(i - 1)] = nucleus;
  }
  // A harmless extra cell: the coordinate is built and the analysis runs.
  for (int32_t i = n + 1; i <= 4; ++i) {
    const std::string extra = Cell(cells, i);
    if (extra.empty()) continue;
    // Warnings are gathered apart from ErrorText, which MakeL tests before it goes on. Positions
    // are shown 1-based: an extra atom in cell 4 of the first row is reported as Row 1, Col 5.
    if (!Warnings.empty()) Warnings += "; ";
    Warnings += "Row " + std::to_string(row + 1) + ":Col " + std::to_string(i + 1) +
                ":Warning - extra atom:" + extra;
  }
  found = n;
  return true;
}

// Adds the derivatives of the torsion 1-2-3-4 to the row of coordinate c, using Wilson's s
// vectors. It adds instead of assigning so that a general torsion can sum several chains in one
// row. All the tests come before the first write, so a rejected chain leaves the row as it was;
// report = false rejects it silently.
bool TInternalCoords::AddTorsion(TBuild& b, int32_t row, int32_t c,
                                 const std::array<int32_t, 4>& geo, bool report) {
  std::array<TXYZ, 4> r;
  for (int k = 0; k < 4; ++k)
    r[size_t(k)] = b.Position(geo[size_t(k)]);
  auto fail = [&](const char* msg) {
    if (report) HandleError(row, -1, msg);
    return false;
  };
  TXYZ d12 = Sub(r[1], r[0]), d23 = Sub(r[2], r[1]), d34 = Sub(r[3], r[2]);
  const double r12 = Norm(d12), r23 = Norm(d23), r34 = Norm(d34);
  if (r12 < LinearTest) return fail("Atoms %%1 and %%2 co-incident");
  if (r23 < LinearTest) return fail("Atoms %%2 and %%3 co-incident");
  if (r34 < LinearTest) return fail("Atoms %%3 and %%4 co-incident");
  const TXYZ e12 = Scale(d12, 1 / r12), e23 = Scale(d23, 1 / r23), e34 = Scale(d34, 1 / r34);
  // The bond vectors run head to tail, so the cosine of the angle at atom 2, between 2-1 and 2-3,
  // needs the minus sign; the same holds at atom 3.
  const double cos2 = -Dot(e12, e23), cos3 = -Dot(e23, e34);
  const TXYZ u1 = Cross(e12, e23), u2 = Cross(e23, e34);
  const double sin2 = Norm(u1), sin3 = Norm(u2);
  // With three atoms in line the torsion is undefined, and the squared sines below would be
  // divisors near zero.
  if (sin2 < LinearTest) return fail("Atoms %%1-%%2 and %%2-%%3 parallel");
  if (sin3 < LinearTest) return fail("Atoms %%2-%%3 and %%3-%%4 parallel");
  const TXYZ s1 = Scale(u1, -1 / (r12 * sin2 * sin2));
  const TXYZ s4 = Scale(u2, 1 / (r34 * sin3 * sin3));
  // The inner atoms take combinations of the end vectors such that all four sum to zero, as a
  // rigid translation must not change the torsion. With r12 = 1, r23 = 2 and cos2 = -0.5, s1
  // enters s2 with -1.25 and s3 with +0.25, which cancels the 1 of atom 1 itself.
  const TXYZ s2 = Sub(Scale(s1, -(r23 - r12 * cos2) / r23), Scale(s4, r34 * cos3 / r23));
  const TXYZ s3 = Sub(Scale(s4, -(r23 - r34 * cos3) / r23), Scale(s1, r12 * cos2 / r23));
  const std::array<TXYZ, 4> s{s1, s2, s3, s4};
  const int32_t coord = c + 1;
  for (int k = 0; k < 4; ++k) {
    const int32_t nucleus = b.Geometry->Atoms[size_t(geo[size_t(k)])].Nucleus;
    if (nucleus < 0 || nucleus >= b.N) continue;
    for (int x = 0; x < 3; ++x) {
      // Nuclei count from 0 and matrix columns from 1, three to a nucleus: y of nucleus 2 is
      // column 3 * 2 + 1 + 1 = 8.
      const int32_t col = 3 * nucleus + x + 1;
      BMatrix->SetValue(coord, col, (*BMatrix)(coord, col) + s[size_t(k)][size_t(x)]);
    }
  }
  return true;
}

// Builds B in two passes over the table: the first writes the ordinary coordinates and collects
// the bonds, the second fills the general torsions from those bonds. A bad row is reported and
// skipped, so the rows after it are still examined; callers must test ErrorText before they use
// the matrix.
void TInternalCoords::MakeBMatrix(TElectronicState* State, bool Show) {
  ClearArrays();
  TzMatrix* g = GetZMatrix();
  if (!g) {
    HandleError(-1, -1, "No geometry");
    return;
  }
  // The geometry must be applied before any position is read, and in the axis system that the rows
  // will use. Assigning the result also replaces the error text of the previous build.
  ErrorText = g->Apply(Show, InPrincipalAxis());
  if (!ErrorText.empty()) return;
  MNode::TrimArray(MainArray);
  const int32_t rows = int32_t(MainArray.size());
  NCoords = 0;
  NLinearBends = 0;
  // Counted ahead of the main loop because the matrix and the per-coordinate arrays are sized by
  // it. Rows without a type are no coordinates.
  for (const TStringArray& r : MainArray)
    if (!Cell(r, 0).empty()) ++NCoords;
  RowMap.resize(size_t(rows));
  for (int32_t r = 0; r < rows; ++r)
    RowMap[size_t(r)] = r;
  // Holds the 1-based coordinate of a row, or -1 for a blank one: the rows stretch, blank, bend
  // give 1, -1, 2.
  RowToCoord.assign(size_t(rows), -1);
  Atoms.assign(size_t(NCoords), {-2, -2, -2, -2});
  AtomLists.assign(size_t(NCoords), {});
  ModeType.assign(size_t(NCoords), TModeType::icError);
  TVibratingMolecule* m = State ? State->Molecule() : nullptr;
  TBuild b;
  b.Geometry = g;
  b.N = m ? m->NNuclei() : 0;
  b.Principal = InPrincipalAxis();
  b.Bonds.assign(size_t(g->NAtoms()), {});
  // Each coordinate writes the columns of its own atoms and no others, and AddTorsion accumulates,
  // so the build relies on the elements starting at zero.
  BMatrix = std::make_unique<TMatrix>(NCoords, 3 * b.N);

  // Writes the vector of one atom, given by its 1-based place in the row. Plain assignment is
  // enough, since FindAtoms rejects a nucleus that occurs twice in a row.
  auto set = [&](int32_t c, int32_t atom, const TXYZ& v) {
    const int32_t nucleus = Atoms[size_t(c)][size_t(atom - 1)];
    if (nucleus < 0 || nucleus >= b.N) return;
    for (int x = 0; x < 3; ++x)
      BMatrix->SetValue(c + 1, 3 * nucleus + x + 1, v[size_t(x)]);
  };

  int32_t c = -1;
  for (int32_t row = 0; row < rows; ++row) {
    const std::string type = LowerCase(Cell(MainArray[size_t(row)], 0));
    if (type.empty()) continue;
    RowToCoord[size_t(row)] = ++c + 1;
    int32_t n = 0;
    const std::array<TXYZ, 4>& r = b.R;
    if (type == "stretch") {
      ModeType[size_t(c)] = TModeType::icStretch;
      if (!FindAtoms(b, row, c, 2, false, false, n)) continue;
      b.Bond(b.Geo[0], b.Geo[1]);
      const TXYZ d = Sub(r[1], r[0]);
      const double r12 = Norm(d);
      if (r12 < LinearTest) {
        HandleError(row, -1, "Atoms %%1 and %%2 are co-incident");
        continue;
      }
      const TXYZ e = Scale(d, 1 / r12);
      set(c, 1, Scale(e, -1));
      set(c, 2, e);
    } else if (type == "bend") {
      if (!FindAtoms(b, row, c, 4, true, false, n)) continue;
      // Only 1-2 and 2-3 are bonds. A fourth atom merely fixes the plane of the bend and must not
      // offer chains to a general torsion.
      b.Bond(b.Geo[0], b.Geo[1]);
      b.Bond(b.Geo[1], b.Geo[2]);
      // Set after FindAtoms has succeeded, so a bend with bad atoms keeps icError and is not
      // counted among the linear bends.
      ModeType[size_t(c)] = n == 4 ? TModeType::icLinBend : TModeType::icBend;
      if (n == 4) ++NLinearBends;
      const TXYZ d21 = Sub(r[0], r[1]), d23 = Sub(r[2], r[1]);
      const double r21 = Norm(d21), r23 = Norm(d23);
      if (r21 < LinearTest) {
        HandleError(row, -1, "Atoms %%1 and %%2 co-incident");
        continue;
      }
      if (Norm(Sub(r[0], r[2])) < LinearTest) {
        HandleError(row, -1, "Atoms %%1 and %%3 co-incident");
        continue;
      }
      if (r23 < LinearTest) {
        HandleError(row, -1, "Atoms %%2 and %%3 co-incident");
        continue;
      }
      const TXYZ e21 = Scale(d21, 1 / r21), e23 = Scale(d23, 1 / r23);
      TXYZ w;
      if (n == 3) {
        // The normal of the bending plane, with the sign that makes the row positive for an
        // opening angle. Atoms in line define no such plane, hence the demand for atom 4.
        w = Cross(e23, e21);
        if (Norm(w) < LinearTest) {
          HandleError(row, -1, "%%1-%%2 and %%2-%%3 parallel - specify plane with atom 4");
          continue;
        }
      } else {
        const TXYZ d24 = Sub(r[3], r[1]);
        const double r24 = Norm(d24);
        if (r24 < LinearTest) {
          HandleError(row, -1, "Atoms %%2 and %%4 co-incident");
          continue;
        }
        // Here atom 4 supplies the plane. For 2-1 along +x, 2-3 along -x and 2-4 along +y, w is +z
        // and both end atoms get +y vectors: the coordinate grows as the ends move towards atom 4
        // and the centre away from it.
        w = Cross(e21, Scale(d24, 1 / r24));
        if (Norm(w) < LinearTest) {
          HandleError(row, -1, "%%1-%%2 and %%2-%%4 parallel");
          continue;
        }
      }
      // Scaled to unit length only after the parallel tests, which rule out a divisor near zero.
      // The end vectors are then perpendicular to their bonds with length 1/r.
      w = Scale(w, 1 / Norm(w));
      const TXYZ p1 = Scale(Cross(w, e21), 1 / r21), p3 = Scale(Cross(e23, w), 1 / r23);
      set(c, 1, p1);
      set(c, 3, p3);
      set(c, 2, Scale(Add(p1, p3), -1));
    } else if (type == "plane" || type == "bondplane") {
      // Atom 1 is the centre in both forms. "plane" uses the bare cross products and treats the
      // three bonds alike; "bondplane" gives the angle of bond 1-2 out of the plane of 3-1-4.
      const bool general = type == "bondplane";
      ModeType[size_t(c)] = general ? TModeType::icPlaneGen : TModeType::icPlaneSym;
      if (!FindAtoms(b, row, c, 4, false, false, n)) continue;
      for (int k = 1; k < 4; ++k)
        b.Bond(b.Geo[0], b.Geo[size_t(k)]);
      std::array<TXYZ, 4> e{};
      std::array<double, 4> len{};
      bool ok = true;
      // Entry k belongs to atom k + 1, and entry 0, the centre, stays unused. The ok flag carries
      // a failure out of this inner loop, where continue would only reach the next bond.
      for (int k = 1; k < 4 && ok; ++k) {
        const TXYZ d = Sub(r[size_t(k)], r[0]);
        len[size_t(k)] = Norm(d);
        if (len[size_t(k)] < LinearTest) {
          HandleError(row, -1, "Atoms %%1 and %%" + std::to_string(k + 1) + " co-incident");
          ok = false;
        } else {
          e[size_t(k)] = Scale(d, 1 / len[size_t(k)]);
        }
      }
      if (!ok) continue;
      TXYZ p2 = Cross(e[2], e[3]), p3 = Cross(e[3], e[1]), p4 = Cross(e[1], e[2]);
      if (general) {
        const double cosPhi = Dot(e[2], e[3]);
        const double sinPhi = Norm(Cross(e[2], e[3]));
        if (sinPhi < LinearTest) {
          HandleError(row, -1, "%%3-%%1 and %%1-%%4 parallel");
          continue;
        }
        // Phi is the angle 3-1-4 and theta the elevation of bond 1-2 above that plane. For three
        // coplanar bonds at 120 degrees the cross products have length 0.866, t is 0 and f is
        // 1.155, so each vector before division by its bond length becomes a unit normal.
        const double sinTheta = Dot(e[1], Cross(e[2], e[3])) / sinPhi;
        const double cosTheta = CosToSin(sinTheta);
        const double t = sinTheta / cosTheta;
        const double f = 1 / (sinPhi * cosTheta), g2 = t / (sinPhi * sinPhi);
        p2 = Sub(Scale(p2, f), Scale(e[1], t));
        p3 = Sub(Scale(p3, f), Scale(Sub(e[2], Scale(e[3], cosPhi)), g2));
        p4 = Sub(Scale(p4, f), Scale(Sub(e[3], Scale(e[2], cosPhi)), g2));
      }
      const TXYZ b2 = Scale(p2, 1 / len[1]), b3 = Scale(p3, 1 / len[2]), b4 = Scale(p4, 1 / len[3]);
      set(c, 2, b2);
      set(c, 3, b3);
      set(c, 4, b4);
      set(c, 1, Scale(Add(Add(b2, b3), b4), -1));
    } else if (type == "torsion") {
      if (!FindAtoms(b, row, c, 4, false, true, n)) continue;
      if (n == 4) {
        ModeType[size_t(c)] = TModeType::icTorsion;
        b.Bond(b.Geo[0], b.Geo[1]);
        b.Bond(b.Geo[1], b.Geo[2]);
        b.Bond(b.Geo[2], b.Geo[3]);
        AddTorsion(b, row, c, b.Geo, true);
      } else {
        // Only the central bond is known at this point; the row stays empty until the second pass,
        // because later table rows may still add neighbours.
        ModeType[size_t(c)] = TModeType::icGenTorsion;
        b.Bond(b.Geo[0], b.Geo[1]);
      }
    } else {
      ModeType[size_t(c)] = TModeType::icError;
      HandleError(row, 1, "Unknown mode type:" + Cell(MainArray[size_t(row)], 0));
    }
  }

  // A general torsion averages over every chain through its bond, so it
  // waits until all bonds are known.
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t coord = RowToCoord[size_t(row)];
    if (coord < 1 || ModeType[size_t(coord - 1)] != TModeType::icGenTorsion) continue;
    const int32_t ci = coord - 1;
    std::vector<int32_t>& list = AtomLists[size_t(ci)];
    if (list.size() < 2) continue;
    const int32_t bb = list[0], cc = list[1];
    list.resize(2);
    CurrentAtoms = list;
    int32_t chains = 0;
    // Records the end atoms behind the two central ones, each once. Ends on the first atom's side
    // are stored as -(a + 1), so that geometry row 0 becomes -1 and stays distinct from row 0 on
    // the other side.
    auto append = [&](int32_t v) {
      if (std::find(list.begin() + 2, list.end(), v) == list.end()) list.push_back(v);
    };
    for (int32_t a : b.Bonds[size_t(bb)])
      for (int32_t d : b.Bonds[size_t(cc)]) {
        // The neighbour lists of the two central atoms contain each other; such a pair is the
        // central bond itself, not a chain.
        if (a == cc || d == bb) continue;
        // A chain with collinear or coincident atoms is passed over without an error and not
        // counted, so the average covers the usable chains alone.
        if (!AddTorsion(b, row, ci, {a, bb, cc, d}, false)) continue;
        append(-(a + 1));
        append(d);
        ++chains;
      }
    if (chains == 0) {
      HandleError(row, -1, "No chains for torsion");
      continue;
    }
    // Three end atoms on each side give 9 chains, and the summed row is divided by 9. The zero
    // case has left above, before this division.
    for (int32_t k = 1; k <= BMatrix->ColCount(); ++k)
      BMatrix->SetValue(coord, k, (*BMatrix)(coord, k) / chains);
  }

  int32_t first, second;
  if (MNode::HasDuplicateRows(MainArray, first, second, true))
    HandleError(first, -1, "Identical to row " + std::to_string(second + 1));

  // The listing is written even after errors, with their text ahead of the matrix, so that the
  // rows that did work can be inspected.
  if (Show && NCoords > 0) {
    TextChannel& log = Worker::Log();
    if (!ErrorText.empty()) log.WriteLn(ErrorText);
    log.WriteLn(InPrincipalAxis() ? "B matrix in Principal Axis System"
                                  : "B matrix in Original Axis System");
    BMatrix->Write(
        log, "B", NameRFn(), [State](int32_t i) { return State->NameNucleusXYZ(i); }, Width,
        Width - 4);
  }
}

// Runs B, then F, then L, and stops at the first step that leaves an error, since each needs the
// result of the one before.
void TInternalCoords::MakeL(bool Show, bool Update, bool Create) {
  TElectronicState* s = ElectronicState();
  MakeBMatrix(s, Show);
  if (!ErrorText.empty()) return;
  MakeFMatrix(NCoords, "f", Show, NameRFn());
  if (!ErrorText.empty()) return;
  try {
    LMatrix = InternalCoords::MakeLMatrix(Lambda, s, BMatrix.get(), FMatrix.get(), Show, Update,
                                          Create, NameRFn());
  } catch (const Exception& e) {
    // A failure part way must not leave one of the two results in place: Apply takes a present
    // LMatrix as ready to use.
    LMatrix.reset();
    Lambda.reset();
    HandleError(-1, -1, e.Message);
  }
}

// Listeners are notified after a failure too, so that they can show the error. An empty return
// value means success.
std::string TInternalCoords::Apply(bool Show) {
  MakeL(Show, true, false);
  if (ErrorText.empty() && LMatrix) ApplyToState(InPrincipalAxis(), Show);
  NotifyListeners();
  return ErrorText;
}

void TInternalCoords::Prepare(bool Show) {
  TzMatrix* g = GetZMatrix();
  // A missing geometry goes through Apply on purpose: MakeBMatrix then reports it. A geometry that
  // fails leaves its own error text here instead.
  if (!g || g->ApplyOK(false))
    Apply(Show);
  else
    ErrorText = g->ErrorText;
}
