// Force-field fixtures built through the node API: a molecule with named
// nuclei, a geometry table, internal coordinates and force constants; and
// the CODATA 2014 conversion factors worked out here from h, c and N_A.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "tests/orvante/ProjectText.h"
#include "tests/orvante/molecules/vib/VibModel.h"
#include "tests/orvante/molecules/vib/VibStructureFixture.h"

namespace ICTest {

using namespace VibStructureTest;

// λ (mdyn Å⁻¹ u⁻¹) of one cm⁻¹ squared: 4π²c²·(10⁻³/N_A)/10² with c in cm/s.
inline const double Lc = 0.4 * Pi * Pi * cLight * cLight / NAvogadro;
inline double OmegaOf(double lambda) {
  return std::sqrt(lambda / Lc);
}
// γ (u⁻¹ Å⁻²) of a wavenumber: 2πcν̃ m_u Å² / ħ.
inline double GammaOf(double omega) {
  const double hbar = hPlanck / (2 * Pi);
  return 2 * Pi * cLight * 100 * omega * (1e-3 / NAvogadro) * 1e-20 / hbar;
}
// One attojoule in cm⁻¹.
inline const double AJ = 1e-18 / (hPlanck * cLight * 100);

struct TFF : VibTest::TModel {
  TFF(std::vector<std::pair<std::string, double>> atoms, int32_t nModes)
      : TModel(Vib::TPointGroup::C2v, nModes) {
    Mol->SetNNuclei(TMolecule::snNuclei, int32_t(atoms.size()));
    X = AddState("X");
    X->AdjustNuclei(true);
    for (size_t i = 0; i < atoms.size(); ++i) {
      Nuc(X, int32_t(i))->SetName(atoms[i].first);
      Nuc(X, int32_t(i))->SetParameter(TMolecularNucleus::pMass, atoms[i].second);
    }
  }
  TzMatrix* Geometry(const std::vector<std::string>& rows) {
    G = TMNode::New<TzMatrix>(X);
    for (const std::string& r : rows)
      G->AddRow(r);
    return G;
  }
  TInternalCoords* Internal(const std::vector<std::string>& rows,
                            const std::vector<std::string>& f = {}) {
    IC = TMNode::New<TInternalCoords>(X);
    IC->SetName("IC");
    for (const std::string& r : rows)
      IC->AddRow(r);
    for (const std::string& r : f)
      IC->AddFRow(r);
    return IC;
  }
  // Omega of mode i (0-based) in cm⁻¹.
  double Omega(int32_t i) { return X->OmegaCm1(i); }

  TElectronicState* X = nullptr;
  TzMatrix* G = nullptr;
  TInternalCoords* IC = nullptr;
};

// The first node of class T in the tree below n (n itself included).
template <class T> T* FindNode(TMNode* n) {
  if (auto* t = dynamic_cast<T*>(n)) return t;
  for (int32_t i = 0; i < n->Count(); ++i)
    if (T* t = FindNode<T>(n->GetItem(i))) return t;
  return nullptr;
}

// A Cartesian row of the geometry table.
inline std::string Atom(const std::string& name, double x, double y, double z) {
  return name + "\t\t" + FloatToStr(x) + "\t\t" + FloatToStr(y) + "\t\t" + FloatToStr(z);
}

inline const std::vector<std::string> WaterF = {"8.454\t1\t1", "8.454\t2\t2", "-0.101\t1\t2",
                                                "0.697\t3\t3", "0.219\t1\t3", "0.219\t2\t3"};

// Water as a Z matrix with its valence coordinates and force field.
inline TFF Water(bool withF = true) {
  TFF w({{"O", mO}, {"H1", mH}, {"H2", mH}}, 3);
  w.Geometry({"O", "H1\tO\t0.9572", "H2\tO\t0.9572\tH1\t104.52"});
  w.Internal({"stretch\tO\tH1", "stretch\tO\tH2", "bend\tH1\tO\tH2"},
             withF ? WaterF : std::vector<std::string>{});
  return w;
}

// The water frequencies from the closed forms: b2, then the two a1.
inline std::array<double, 3> WaterOmegas() {
  const double fr = 8.454, frr = -0.101, fa = 0.697, fra = 0.219;
  const double uH = 1 / mH, uO = 1 / mO, th = thetaHOH * Pi / 180, r = rOH;
  const double l3 = (fr - frr) * (uH + uO * (1 - std::cos(th)));
  const double G11 = uH + uO * (1 + std::cos(th)), G12 = -std::sqrt(2) * uO * std::sin(th) / r,
               G22 = 2 / (r * r) * (uH + uO * (1 - std::cos(th)));
  const double F11 = fr + frr, F12 = std::sqrt(2) * fra, F22 = fa;
  const double a = G11 * F11 + G12 * F12, b = G11 * F12 + G12 * F22, c = G12 * F11 + G22 * F12,
               d = G12 * F12 + G22 * F22;
  const double tr = a + d, det = a * d - b * c, disc = std::sqrt(tr * tr - 4 * det);
  return {OmegaOf(l3), OmegaOf((tr + disc) / 2), OmegaOf((tr - disc) / 2)};
}

} // namespace ICTest
