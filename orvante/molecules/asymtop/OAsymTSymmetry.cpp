// The printable symmetry table of an asymmetric-top state: which Ka/Kc parity
// classes and Wang combinations make up each symmetry species, with and
// without the J adjustment, and the spherical components of one- and
// two-photon operators in the principal-axis names of the frame.
#include <cmath>
#include <cstdlib>

#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/nj.h"

using namespace OAsymT;
using PG = TAbelianPointGroup;

namespace {

// The table passes e / 2 and then e, so the two letters are the parities of bit 1 and bit 0 of a
// class: e = 2 prints as "oe".
std::string EO(int32_t n) {
  return n % 2 != 0 ? "o" : "e";
}

// Bits 1 and 0 of e are the parities of Ka and Kc, and N2 is doubled N; the sum Ka + Kc equals N
// when the parities agree and N + 1 when they differ. For e = 1, N2 = 0 gives N+1 and N2 = 2 gives
// N. The trailing blanks make both texts nine characters long, so the columns line up.
std::string KaKc(int32_t e, int32_t N2) {
  return (((e >> 1) ^ e ^ (N2 >> 1)) & 1) != 0 ? "Ka+Kc=N+1" : "Ka+Kc=N  ";
}

std::string Right(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// A coefficient times a product of components, as text: "+ 0.5*xy".
void AddTerm(std::string& text, double c, const std::string& factor, bool imaginary) {
  // Products that cancel in the sums leave rounding residues; they are dropped before a sign is
  // written.
  if (std::fabs(c) < 1e-12) return;
  std::string mag = FloatToStr(std::fabs(c));
  // The sign is written here and the magnitude follows unsigned, so a positive first term starts
  // bare.
  if (!text.empty())
    text += c < 0 ? " - " : " + ";
  else if (c < 0)
    text += "-";
  // A magnitude that prints as "1" is left out: c = -1 on an empty text with the imaginary flag
  // gives "-i*x".
  if (imaginary)
    text += (mag == "1" ? std::string() : mag) + "i*";
  else if (mag != "1")
    text += mag + "*";
  text += factor;
}

} // namespace

void OAsymT::ShowSpherical(TextChannel& F, const std::string& xName, const std::string& yName,
                           const std::string& zName) {
  // The spherical components of one vector, q = -1, 0, 1, in Cartesian ones
  // (x, y, z): A(+-1) = -+(x +- iy)/sqrt 2, A(0) = z.
  const std::string names[3] = {xName, yName, zName};
  struct TC {
    double re[3], im[3];
  };
  // Rows are indexed by q + 1 and columns by x, y, z, so unit[0] is (x - iy)/sqrt 2.
  const TC unit[3] = {{{M_SQRT1_2, 0, 0}, {0, -M_SQRT1_2, 0}},
                      {{0, 0, 1}, {0, 0, 0}},
                      {{-M_SQRT1_2, 0, 0}, {0, -M_SQRT1_2, 0}}};
  for (int32_t n = 1; n <= 2; ++n) {
    F.WriteLn(IntToStr(n) + " Photon(s)");
    // One photon is a plain vector with k = 1 alone; two photons couple to k = 0, 1 and 2, nine
    // components in all.
    for (int32_t k = n == 1 ? 1 : 0; k <= n; ++k)
      for (int32_t q = -k; q <= k; ++q) {
        std::string text;
        if (n == 1) {
          const TC& c = unit[q + 1];
          for (int32_t i = 0; i < 3; ++i) {
            AddTerm(text, c.re[i], names[i], false);
            AddTerm(text, c.im[i], names[i], true);
          }
        } else {
          // T(k,q) = sum <1 q1 1 q2|k q> A(q1) B(q2), A and B written first
          // and second in each product.
          double re[3][3] = {}, im[3][3] = {};
          for (int32_t q1 = -1; q1 <= 1; ++q1) {
            // The projections must add up to q, so q1 fixes q2; for q = 2 just q1 = q2 = 1 is
            // left.
            const int32_t q2 = q - q1;
            if (std::abs(q2) > 1) continue;
            const double cg = NJ::CG(2, 2 * q1, 2, 2 * q2, 2 * k, 2 * q);
            if (cg == 0) continue;
            const TC& a = unit[q1 + 1];
            const TC& b = unit[q2 + 1];
            for (int32_t i = 0; i < 3; ++i)
              for (int32_t j = 0; j < 3; ++j) {
                // Real and imaginary parts of the complex product of a's component i and b's
                // component j. For T(2,2) the coupling coefficient is 1 and the sums give 0.5 for
                // xx, -0.5 for yy and 0.5i for both xy and yx.
                re[i][j] += cg * (a.re[i] * b.re[j] - a.im[i] * b.im[j]);
                im[i][j] += cg * (a.re[i] * b.im[j] + a.im[i] * b.re[j]);
              }
          }
          for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j) {
              AddTerm(text, re[i][j], names[i] + names[j], false);
              AddTerm(text, im[i][j], names[i] + names[j], true);
            }
        }
        F.WriteLn("T(" + IntToStr(k) + "," + IntToStr(q) + ") = " + (text.empty() ? "0" : text));
      }
  }
}

void TAsymmetricTop::SymmetryTable(TextChannel& F) {
  TAsymmetricMolecule* m = m_molecule;
  TManifold* man = Manifold();
  if (!m || !man) return;
  const PG g = m->GetPointGroup();
  const bool pseudo = m->PseudoC2v();
  std::string head = "Symmetry Table for " + SettingToStr(sSymmetry) + " " +
                     m->SettingToStr(TAsymmetricMolecule::sPointGroup) +
                     " PseudoC2v:" + (pseudo ? "True" : "False") + " " +
                     m->SettingToStr(TAsymmetricMolecule::sRepresentation);
  if (pseudo || (g != PG::C1 && g != PG::Ci))
    head += " C2zaxis:" + std::string(AxisNames[m->GetSetting(TAsymmetricMolecule::sC2zAxis)]);
  if (pseudo || g == PG::D2 || g == PG::C2v || g == PG::D2h)
    head += " C2xaxis:" + std::string(AxisNames[m->GetSetting(TAsymmetricMolecule::sC2xAxis)]);
  F.WriteLn(head);
  const int32_t nSym = man->NSym();
  // Walks the classes of species s through EOClasses in strides of EOStep and stops at the first
  // negative entry. The range test on k comes before the lookup, so an s outside 0 to 7 yields no
  // class.
  auto classes = [&](int32_t s, const auto& each) {
    for (int32_t k = s; k >= 0 && k <= 7 && EOClasses[size_t(k)] >= 0; k += EOStep)
      each(EOClasses[size_t(k)]);
  };
  for (int32_t s = 0; s < nSym; ++s) {
    std::string line = Right(m->SymName(s), 3) + Right(IntToStr(s), 2);
    // WangName and KaKc take N doubled, and its parity is what counts here: 0 stands for even N
    // and 2 for odd N.
    classes(s, [&](int32_t e) {
      line += " " + EO(e / 2) + EO(e) + " " + m->WangName(0, e) + " " + KaKc(e, 0) + " (Even N) " +
              m->WangName(2, e) + " " + KaKc(e, 2) + " (Odd N) ";
    });
    const int32_t old = m->FixSym(0, s, 0);
    if (old != s) line += " (Old Sym " + IntToStr(old) + ")";
    F.WriteLn(line);
  }
  F.WriteLn();
  F.WriteLn("J adjusted Symmetry Table");
  for (int32_t s = 0; s < nSym; ++s) {
    std::string line = Right(m->JAdjustedSymName(0, s), 3) + ": ";
    // A species that maps back to no class at even N gets a line with its name and nothing more.
    const int32_t d0 = m->JDeadjustedSym(0, s);
    if (d0 >= 0 && d0 <= 7 && EOClasses[size_t(d0)] >= 0) {
      for (int32_t n = 0; n <= 1; ++n) {
        line += n == 0 ? "Even N: " : "  Odd N: ";
        // The mapping back is done anew for each parity of N, with 2 * n as the doubled N, because
        // the unadjusted species can differ between the two.
        const int32_t a = m->JDeadjustedSym(2 * n, s);
        line += m->SymName(a) + Right(IntToStr(a), 2) + " ";
        classes(a, [&](int32_t e) {
          line += " " + EO(e / 2) + EO(e) + " " + m->WangName(2 * n, e) + " " + KaKc(e, 2 * n);
        });
      }
    }
    F.WriteLn(line);
  }
  F.WriteLn();
  ShowSpherical(F, AxisNames[int32_t(m->ABCAxis(TxyzAxis::xAxis))].data(),
                AxisNames[int32_t(m->ABCAxis(TxyzAxis::yAxis))].data(),
                AxisNames[int32_t(m->ABCAxis(TxyzAxis::zAxis))].data());
  F.WriteLn();
}
