// Extra potential terms of the internal force field (linear and quadratic,
// within one state or between two) carried to dimensionless normal
// coordinates and written as vibrational perturbations of the manifold.
#include <cmath>

#include "lutils/ItemStrm.h"
#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/ModelTypes.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibPerturbation.h"
#include "utils/Worker.h"

using InternalCoords::Times;

// Carries the extra potential terms into the mode basis one group at a time, a group being the
// terms of one order k that name the same bra and ket in the same order. Their values are summed
// into a matrix M over internal coordinates, transformed with d to V, scaled by
// Units::AJConversion and turned into q operators. These are matched by name against the
// perturbations in the bra's manifold, which may then be updated or created. PotentialTerms has to
// be filled by MakeFMatrix first, and dint has one column per mode.
void TInternalCoords::MakeExtraTerms(const TMatrix& dint, bool Show, bool Update, bool Create) {
  TextChannel& log = Worker::Log();
  const int32_t n = NCoords;
  const int32_t nModes = dint.ColCount();
  // Direct Cartesian rows beyond the internal coordinates carry no terms.
  TMatrix d(n, nModes);
  for (int32_t j = 1; j <= nModes; ++j)
    for (int32_t i = 1; i <= n && i <= dint.RowCount(); ++i)
      d.SetValue(i, j, dint(i, j));
  TElectronicState* own = ElectronicState();
  auto modeName = [own](int32_t i) { return own->NameMode(i); };
  // Marks terms already summed, so a group is taken once wherever its rows stand in the table.
  std::vector<bool> done(PotentialTerms.size(), false);
  size_t k = 1;
  for (;;) {
    // The size of the list stands for "none found"; otherwise first is the earliest unused term of
    // order k, and its states define the group.
    size_t first = PotentialTerms.size();
    for (size_t t = 0; t < PotentialTerms.size() && first == PotentialTerms.size(); ++t)
      if (!done[t] && PotentialTerms[t].Modes.size() == k) first = t;
    if (first == PotentialTerms.size()) {
      if (std::find(done.begin(), done.end(), false) == done.end()) return;
      ++k;
      // Orders one and two have been dealt with by the time this throws, so their perturbations
      // may already be changed. A term with no modes also ends here, since k starts at 1.
      if (k > 2) throw Mixture::NotYet();
      continue;
    }
    TElectronicState* bra = PotentialTerms[first].Bra;
    TElectronicState* ket = PotentialTerms[first].Ket;
    if (Show)
      log.WriteLn("Potential Terms of order " + std::to_string(k) + " connecting " +
                  bra->GetName() + " and " + ket->GetName());
    TMatrix M(k == 1 ? 1 : n, n);
    for (size_t t = first; t < PotentialTerms.size(); ++t) {
      const TPotentialTerm& term = PotentialTerms[t];
      if (done[t] || term.Bra != bra || term.Ket != ket || term.Modes.size() != k) continue;
      done[t] = true;
      const int32_t m1 = term.Modes[0];
      if (k == 1) {
        M.SetValue(1, m1, M(1, m1) + term.Value);
      } else {
        const int32_t m2 = term.Modes[1];
        M.SetValue(m1, m2, M(m1, m2) + term.Value);
        // Filling both halves keeps M symmetric: a value of 3 on modes 1 and 2 gives M(1,2) =
        // M(2,1) = 3. Repeated terms add up here, whereas in the f matrix a later row replaces an
        // earlier one.
        if (m1 != m2) M.SetValue(m2, m1, M(m2, m1) + term.Value);
      }
    }
    if (Show) {
      log.WriteLn("Potential matrix in internal coordinates");
      M.Write(log, "f", k == 2 ? NameRFn() : TShowName{}, NameRFn(), Width, -1);
    }
    // A row vector transforms as M d and a quadratic form as d^T M d.
    TMatrix V = k == 1 ? Times(M, d) : Times(d, Times(M, d), true, false);
    double big = 0;
    for (int32_t j = 1; j <= V.ColCount(); ++j)
      for (int32_t i = 1; i <= V.RowCount(); ++i) {
        V.SetValue(i, j, V(i, j) * Units::AJConversion);
        big = std::max(big, std::fabs(V(i, j)));
      }
    if (Show) {
      log.WriteLn("Potential matrix in dimensionless normal coordinates / cm-1");
      V.Write(log, "f", k == 2 ? modeName : TShowName{}, modeName, Width, -1);
    }
    TVibratingMolecule* mol = bra->Molecule();
    // The cut is relative to the largest element of this group; without a molecule it is 0 and
    // just exact zeros drop out.
    const double threshold = big * (mol ? mol->SmallCoefficient() : 0);
    bool headed = false;
    // v q_i (j < 0), v q_i^2 (j = i) or v q_i q_j (i < j) between bra and ket.
    auto addPerturbation = [&](double v, int32_t i, int32_t j) {
      // The smaller index comes first, so modes 3 and 1 give q1q3 in either order. The name is
      // also the search key compared with PairName below, so the two formats must agree.
      const std::string name =
          j < 0    ? "q" + std::to_string(i)
          : j == i ? "q" + std::to_string(i) + "^2"
                   : "q" + std::to_string(std::min(i, j)) + "q" + std::to_string(std::max(i, j));
      if (Show && !headed) log.WriteLn("Equivalent Perturbations");
      headed = true;
      std::string line = name + " " + ItemStrm::ShortestText(v);
      TVibrationalPerturbation* selected = nullptr;
      auto* man = dynamic_cast<TManifold*>(bra->Owner());
      if (man)
        for (int32_t c = 0; c < man->Count(); ++c) {
          auto* p = dynamic_cast<TVibrationalPerturbation*>(man->GetItem(c));
          if (!p || p->Destroying()) continue;
          const bool joins =
              (p->Bra() == bra && p->Ket() == ket) || (p->Bra() == ket && p->Ket() == bra);
          if (!joins || p->PairName() != name) continue;
          if (!selected)
            selected = p;
          else
            HandleError(-1, -1,
                        "Duplicate perturbations: " + selected->FullHeirarchicName(false, false));
        }
      bool created = false;
      if (!selected && Create && man) {
        created = true;
        selected = TMNodePair::New<TVibrationalPerturbation>(man, bra, ket);
        selected->SetOperator(Vib::TVibrationalOperator::q);
        // SetPower counts modes from 0, while i and j count from 1.
        if (j == i) {
          selected->SetPower(i - 1, 2);
        } else {
          selected->SetPower(i - 1, 1);
          if (j > 0) selected->SetPower(j - 1, 1);
        }
        // Set before the report, so the line for a new perturbation shows its own value; for an
        // existing one the report shows the value before the update.
        selected->SetParameter(TPerturbation::pValue, v);
      }
      if (Show) {
        if (selected)
          line +=
              " currently " + ItemStrm::ShortestText(selected->GetParameter(TPerturbation::pValue));
        log.WriteLn(line);
      }
      if ((Update || Create) && selected) {
        // A refresh from the force field is no edit of the project: one
        // without unsaved changes has none afterwards. Creating is one.
        auto* mix = dynamic_cast<TMixture*>(selected->Root());
        // Read before the setters below, which may mark the project as modified.
        const bool wasModified = mix && mix->Modified();
        selected->SetFlag(TVibrationalPerturbation::sFromForceField, true);
        selected->SetParameter(TPerturbation::pValue, v);
        if (mix && !wasModified && !created) mix->SetModified(false, mix);
      }
    };
    if (k == 1) {
      for (int32_t j = 1; j <= V.ColCount(); ++j)
        if (std::fabs(V(1, j)) > threshold) addPerturbation(V(1, j), j, -1);
    } else {
      for (int32_t i = 1; i <= V.RowCount(); ++i)
        for (int32_t j = 1; j <= i; ++j) {
          // The negated comparison skips a NaN as well.
          if (!(std::fabs(V(i, j)) > threshold)) continue;
          // V stands for half the sum of V(i,j) q_i q_j over both indices. The diagonal keeps the
          // half, while (i,j) and (j,i) add up to a whole V(i,j): V(1,1) = 10 and V(2,1) = 4 give
          // 5 q1^2 and 4 q1q2.
          if (i == j)
            addPerturbation(0.5 * V(i, i), i, i);
          else
            addPerturbation(V(i, j), j, i);
        }
    }
  }
}
