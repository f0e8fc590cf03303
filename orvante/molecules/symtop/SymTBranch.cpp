// Reading symmetric-top branch labels such as rR3(5) or pQ12,-4(6): the
// branch letters (Delta K, then Delta J, or Delta J alone), optional F labels
// before a comma, up to three signs (the last one the l code of the lower
// level, the one before it the sign label of a separably degenerate group,
// the first the upper level's l code), the lower K, an optional lower species,
// the lower J (N with spin) in brackets and any hyperfine part. A message is
// given only once the label is committed, that is once the reader's next item
// has been taken for it; "Bad Symmetry:" is always reported.
#include <climits>
#include <cstdlib>

#include "orvante/engine/Observation.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/StaticField.h"
#include "orvante/molecules/symtop/SymT.h"

namespace {

constexpr int32_t AnyL = INT_MIN;

// A sign label of a separably degenerate group in an l code, as Qno(qtB)
// encodes it.
int32_t WithSignBits(int32_t code, int32_t sign) {
  if (sign == 0) return code;
  return (code & ~(4 | 8)) | (sign > 0 ? 4 : 8);
}

// The manifold's level search, given also the level's N: with electron spin
// one J holds several N, each with the same |K|, which J, species and l code
// alone cannot tell apart (N -1: any).
std::string FindLevel(TManifold* Man, int32_t J, int32_t N, int32_t Sym, int32_t A, int32_t B,
                      const THyperfineBasis& Steps, const TObservation& Obs, int8_t& SymFound,
                      int16_t& Status, bool List, int8_t* Second) {
  std::vector<int32_t> qnos{A, B};
  while (!qnos.empty() && qnos.back() == AnyL)
    qnos.pop_back();
  TManifold::TLevelMatch m;
  Man->FindIndex(J, Sym, -1, N, nullptr, qnos, Steps, Obs.Fields, Obs.OmitNuclei, true, List,
                 Man->QuantumNumberFormat(), m);
  SymFound = int8_t(m.Sym1);
  Status = int16_t(m.Level);
  if (Second) *Second = int8_t(m.Sym2);
  return m.Text;
}

} // namespace

bool TSymmetricTop::ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* UpperState,
                                     TObservationsReaderBase* Reader) {
  Obs.Name = " " + Text;
  std::string text = Trim(Text);
  bool committed = false;
  auto fail = [&](const char* message) {
    if (committed && message) Reader->ReportError(message);
    return committed;
  };
  auto* upper = dynamic_cast<TSymmetricTop*>(UpperState);
  TSymmetricMolecule* mol = m_molecule;
  if (!upper || !mol) return false;

  // Branch letters.
  int32_t dK = 0, dJ = 0;
  if (text.empty() || !QuantumMath::IsDeltaJName(text[0], dJ)) return false;
  text.erase(0, 1);
  if (int32_t d = 0; !text.empty() && QuantumMath::IsDeltaJName(text[0], d)) {
    dK = dJ;
    dJ = d;
    text.erase(0, 1);
  }
  if (Trim(text).empty()) {
    text = Trim(Reader->NextItem());
    Obs.Name += " " + text;
    committed = true;
  }
  // F labels before a comma.
  std::string fLabels;
  {
    const size_t comma = text.find(','), open = text.find('(');
    if (comma != std::string::npos && comma >= 1 && (open == std::string::npos || comma < open)) {
      fLabels = Trim(text.substr(0, comma));
      text.erase(0, comma + 1);
    }
  }
  // Signs: s1 the last written, s3 the first.
  int32_t s1 = 0, s2 = 0, s3 = 0, nSigns = 0;
  while (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    if (nSigns == 3) return fail("More than three signs");
    s3 = s2;
    s2 = s1;
    s1 = text[0] == '+' ? 2 : -2;
    ++nSigns;
    text.erase(0, 1);
  }
  if (nSigns >= 2 && !mol->Table().SeparablyDegenerate) return fail("More than one sign");

  // K, species, (J).
  const size_t p = text.find('('), q = text.find(')');
  if (p == std::string::npos || q == std::string::npos || p < 1 || p + 1 >= q)
    return fail("Bad Branch format");
  size_t digits = 0;
  while (digits < p && text[digits] >= '0' && text[digits] <= '9')
    ++digits;
  int32_t K2 = 0, J2 = 0;
  if (digits == 0 || Reader->ReadQuantumNumber(K2, text.substr(0, digits)) ||
      Reader->ReadQuantumNumber(J2, Trim(text.substr(p + 1, q - p - 1))))
    return fail("Bad Branch format");
  int32_t lowerSym = -1;
  if (const std::string name = Trim(text.substr(digits, p - digits)); !name.empty()) {
    int32_t s = -1;
    if (mol->TryStrToAnySymName(J2, name, s))
      lowerSym = s;
    else
      Reader->ReportError("Bad Symmetry:" + name);
  }
  text.erase(0, q + 1);
  int32_t J2u = J2 + dJ;
  // With spin the bracket holds N.
  const int32_t N2 = S() > 0 ? J2 : -1, N2u = S() > 0 ? J2u : -1;

  // F labels: the first the upper level's, the second the lower's.
  const int32_t S2 = S();
  if (S2 > 0 && !fLabels.empty()) {
    if (fLabels.size() == 1) fLabels += fLabels;
    if (fLabels.size() > 2) return committed;
    auto adjust = [S2](char c, int32_t& J) {
      const int32_t d = 2 * (c - '1') - S2;
      if (d < -S2 || d > S2) return false;
      J -= d;
      return true;
    };
    if (!adjust(fLabels[0], J2u) || !adjust(fLabels[1], J2)) return committed;
  }
  Obs.UpperJ = J2u;
  Obs.LowerJ = J2;

  // l codes.
  const bool lowerDegenerate = mol->IsDegenerate(Symmetry());
  if (lowerDegenerate && K2 == 0) {
    if (s3 != 0) return fail("More than three signs");
    s3 = s2;
    s2 = s1;
    s1 = 0;
  }
  if (s3 == 0) s3 = s2;
  int32_t lowerL = WithSignBits(lowerDegenerate && K2 == 0 ? 2 : s1, s2);

  // Hyperfine part.
  THyperfineBasis upperSteps, lowerSteps;
  const bool fields = StaticField::IsNonZero(Obs.Fields);
  if (fields || mol->NNuclei() > Reader->RemoveSpins) {
    if (ReadHyperfineBranch(text, Obs, upperSteps, lowerSteps, Reader, fields)) return committed;
  } else if (!Trim(text).empty()) {
    return committed;
  }

  TManifold* lowerManifold = Manifold();
  TManifold* upperManifold = upper->Manifold();
  if (!lowerManifold || !upperManifold) return committed;
  const int32_t K2u = K2 + dK;
  std::string lowerText, upperText;
  int8_t second = -1;
  auto tryLower = [&](int32_t sym) {
    lowerText = FindLevel(lowerManifold, Obs.LowerJ, N2, sym, K2, lowerL, lowerSteps, Obs,
                          Obs.LowerSym, Obs.LowerNumber, false, &second);
    return Obs.LowerSym >= 0;
  };
  int32_t upperL = AnyL;
  struct TUpper {
    std::string Text;
    int8_t Sym = -1;
    int16_t Status = 0;
  };
  auto tryUpper = [&](int32_t sigma, TUpper& r, bool list) {
    int32_t sym = sigma;
    if ((Reader->BranchRank / 2) % 2 != 0) {
      sym = -1;
      for (int32_t c = 0; c <= mol->LastSym() && sigma >= 0; ++c)
        if (mol->DipoleAllowed(c, sigma)) {
          sym = c;
          break;
        }
    }
    r.Text = FindLevel(upperManifold, Obs.UpperJ, N2u, sym, K2u, upperL, upperSteps, Obs, r.Sym,
                       r.Status, list, nullptr);
    return r.Sym >= 0;
  };
  auto take = [&](const TUpper& r) {
    upperText = r.Text;
    Obs.UpperSym = r.Sym;
    Obs.UpperNumber = r.Status;
  };

  if (!tryLower(lowerSym) && Obs.LowerNumber == -1 && lowerL != AnyL) {
    lowerL = AnyL;
    tryLower(lowerSym);
  }
  const bool upperDegenerate = mol->IsDegenerate(upper->Symmetry());
  if (!upperDegenerate && K2u != 0 && s3 != 0) upperL = s3 > 0 ? 4 : 8;
  Obs.UpperSym = -1;

  if (Obs.LowerNumber == -3 && lowerSym < 0 && second >= 0) {
    // Two lower species fit: the upper levels decide, then the reader's
    // default species.
    const int32_t sigma1 = -Obs.LowerSym - 1, sigma2 = second;
    TUpper a, b;
    const bool okA = sigma1 >= 0 && tryUpper(sigma1, a, false);
    const bool okB = okA ? tryUpper(sigma2, b, false) : tryUpper(sigma2, b, false);
    int32_t chosen = -1;
    if (okA && okB) {
      const int32_t d = mol->ConvertDefaultSymmetry(Obs.LowerJ, Reader->DefaultSymmetry);
      if (d == sigma1) {
        take(a);
        chosen = sigma1;
      } else if (d == sigma2) {
        take(b);
        chosen = sigma2;
      }
    } else if (okB) {
      take(b);
      chosen = sigma2;
    } else if (okA) {
      take(a);
      chosen = sigma1;
    }
    if (chosen >= 0) tryLower(chosen);
  } else if (Obs.LowerSym >= 0) {
    TUpper r;
    if (tryUpper(Obs.LowerSym, r, false)) {
      take(r);
    } else if (r.Status == -3 && upperDegenerate) {
      if (s3 != 0) {
        const int32_t bit = s3 > 0 ? 4 : 8;
        upperL = 2 | bit;
        TUpper plus, minus;
        if (tryUpper(Obs.LowerSym, plus, false)) {
          upperL = -2 | bit;
          if (tryUpper(Obs.LowerSym, minus, false))
            upperL = AnyL; // both fit: ambiguous
          else
            take(plus);
        } else {
          upperL = -2 | bit;
          if (tryUpper(Obs.LowerSym, minus, false)) take(minus);
        }
      } else if (2 * K2 + dK > Reader->BranchRank) {
        const SymT::TCharacterTable& t = mol->Table();
        const int32_t g1 = mol->G(K2u, 2, upper->Symmetry());
        const int32_t g2 = mol->G(K2u, -2, upper->Symmetry());
        if (g1 != g2) {
          const int32_t dipole = t.Entries[size_t(t.DipoleIrrep)].CyclicLabel;
          const int32_t g3 = SymT::AddG(dipole + mol->G(K2, lowerL, Symmetry()), t.Order);
          if (g3 == g1)
            upperL = 2;
          else if (g3 == g2)
            upperL = -2;
          else
            throw Exception(Format("Fail in SymT Readbranch:%d %d %d %d", g3, g1, g2, dipole));
          TUpper again;
          if (tryUpper(Obs.LowerSym, again, false))
            take(again);
          else
            upperL = AnyL;
        }
      }
    }
  }
  if (Obs.UpperSym < 0) {
    TUpper last;
    tryUpper(Obs.LowerSym, last, true);
    take(last);
  }
  Obs.Name += " : " + upperText + " - " + lowerText;
  if (Obs.UpperSym >= 0 && Obs.LowerSym >= 0) {
    Obs.UpperNumber = Obs.LowerNumber = 0;
    return true;
  }
  return fail("Bad Branch format");
}

std::string TSymmetricTop::BumpBranchQno(const std::string& Text, int32_t Delta, TQnoType Kind) {
  if (Kind == TQnoType::qtA)
    return QuantumMath::BumpBeforeBracketedBranch(Text, Delta, 0); // K is the last number
  return TState::BumpBranchQno(Text, Delta, Kind);
}
