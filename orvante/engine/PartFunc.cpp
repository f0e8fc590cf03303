// Partition functions: the sum over the levels of the initial manifolds J by
// J until it converges (two passes under a separate spin temperature), the
// interpolated table kind, and the population "group" that emits one line
// per level.
#include "orvante/engine/PartFunc.h"
#include "orvante/engine/Molecule.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include "lutils/TabbedLine.h"
#include "lutils/TextPlotLoader.h"
#include "orvante/engine/Progress.h"
#include "orvante/node/MNodeNotify.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/PropHelp.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"
#include "utils/Vector.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

ORV_CLASS_INFO(TDistribution, "")

namespace {

Profile::TSectionName g_partitionTime("Partition Function");
Profile::TSectionName g_addMatrixTime(Mixture::AddMatrixToSpectrumTime);

// Start value of the searches for a minimum, close to the largest double, so that the first real
// level replaces it. Emin keeps this value when no level was visited.
constexpr double kNoEnergy = 1.7e308;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const char* const kFailSuffix = " - fail in partition function";

std::string Temperature(double t) {
  return Format("%6.3f", t);
}

// Takes the smaller of the two counts, so a nuclear list shorter than the molecule's number of
// nuclei is not read past its end.
bool HasEquivalentNuclei(const TMolecule* m) {
  const int32_t n = std::min<int32_t>(m->NNuclei(), int32_t(m->NuclearInfo.size()));
  for (int32_t k = 0; k < n; ++k)
    if (m->NuclearInfo[size_t(k)].AsNext) return true;
  return false;
}

// A block without eigenvalues or without an energy list counts as empty, so loops from 1 to this
// count do nothing for it.
int32_t NLevels(const TEigenvalues* e) {
  return e && e->Energies ? e->Energies->Size() : 0;
}

} // namespace

// Gives exactly width characters by cutting or padding: "abcdef" at 4 becomes "abcd" and "abc" at
// 5 gets two blanks. A zero or negative width gives an empty string.
std::string PartFunc::PadName(std::string_view name, int32_t width) {
  std::string s(name.substr(0, size_t(std::max(width, 0))));
  if (int32_t(s.size()) < width) s.append(size_t(width) - s.size(), ' ');
  return s;
}

// ---------------------------------------------------------------------------
// Summation

namespace {

// One pass of the summation over the initial manifolds.
struct TPartitionSum {
  TPartitionSum(TMolecule* molecule, TSimulation* simulation, std::unique_ptr<Exception>& error,
                double& emin, double emax, bool show, bool moleculeColumn, bool header,
                uint8_t spinIndex, int32_t nSpecies)
      : Molecule(molecule), Simulation(simulation), Error(error), Emin(emin), Emax(emax),
        Show(show), MoleculeColumn(moleculeColumn), Header(header), SpinIndex(spinIndex),
        NSpecies(nSpecies) {}
  TMolecule* Molecule;
  TSimulation* Simulation;
  // Error and Emin refer to the caller's variables. Run resets its totals but neither of these, so
  // over two passes Emin is the lowest energy met in both, and an error set in either pass reaches
  // the caller.
  std::unique_ptr<Exception>& Error;
  double& Emin;
  double Emax;
  bool Show, MoleculeColumn, Header;
  uint8_t SpinIndex;
  int32_t Pass = 0; // 0 single pass, 1 at Tspin, 2 at the required temperature
  int32_t NSpecies;

  // Running sum over all initial manifolds of the current pass, not of one manifold. The
  // convergence test and the zero-sum test both look at this value.
  double Total = 0;
  std::vector<double> SpeciesTotals;
  std::vector<std::pair<TManifold*, double>> Contributions;
  int32_t NInitial = 0;

  TextChannel& Log() const { return Worker::Log(); }
  TMixture* Mix() const { return Molecule->GetMixture(); }
  int32_t LongestMolecule() const { return Mix() ? Mix()->LongestMoleculeName : 0; }
  // Prefers the longest name in the whole mixture, so that the rows of several molecules line up;
  // a molecule outside a mixture uses its own longest name.
  int32_t LongestManifold() const {
    return Mix() ? Mix()->LongestManifoldName : Molecule->LongestManifoldName;
  }

  void PrintHeader() {
    const double t = Simulation->GetParameter(TSimulation::pTemperature);
    const double tvib = Simulation->GetParameter(TSimulation::pTvib);
    const double tspin = Simulation->GetParameter(TSimulation::pTspin);
    std::string s = "Partition function sum ";
    if (!MoleculeColumn) s += "for " + Molecule->GetName();
    s += " at Temperature = ";
    if (Pass == 0)
      s += Temperature(t) + " K, Tvib = " + Temperature(tvib) +
           " K, Tspin = " + Temperature(tspin) + " K";
    else if (Pass == 1)
      s += Temperature(tspin) + " K, Tvib = " + Temperature(tvib) + " K";
    else
      s += Temperature(t) + " K, Tvib = " + Temperature(tvib) + " K";
    Log().WriteLn(s);
    if (Molecule->E0 != 0)
      Log().WriteLn("Using origin of " + Format("%*.*f", 25, Molecule->Precision(), Molecule->E0));
    // The optional columns must appear under the same conditions and in the same order as in
    // PrintJRow. The fixed headings are 4, 20, 20 and 10 characters wide, and each species heading
    // up to number 9 takes 15, matching the widths used for the numbers.
    std::string c;
    if (MoleculeColumn) c += PartFunc::PadName("Molecule", LongestMolecule()) + " ";
    if (NInitial > 1) c += PartFunc::PadName("Manifold", LongestManifold()) + " ";
    c += "   J               Total        Contribution   nLevels";
    if (NSpecies > 1)
      for (int32_t k = 1; k <= NSpecies; ++k)
        c += " Spin Species " + IntToStr(k);
    Log().WriteLn(c);
  }

  // Called after jSum has been added, so the Total column already includes this J.
  void PrintJRow(TManifold* m, int32_t J, double jSum, int32_t count,
                 const std::vector<double>& speciesSums) {
    std::string s;
    if (MoleculeColumn) s += PartFunc::PadName(Molecule->GetName(), LongestMolecule()) + " ";
    if (NInitial > 1) s += PartFunc::PadName(m->GetName(), LongestManifold()) + " ";
    s += Format("%4s", Molecule->QuantumNumberToStr(J));
    s += MathSup::DToSMA(Total, 20, 8) + MathSup::DToSMA(jSum, 20, 8) + Format("%10d", count);
    if (NSpecies > 1)
      for (double v : speciesSums)
        s += MathSup::DToSMA(v, 15, 8);
    Log().WriteLn(s);
  }

  // Sets the error of a failed sum and ends the calculation with NaN.
  double Fail() {
    // Error must be set on entry, since its message is extended in place. The caller tests it
    // first.
    Error->Message += kFailSuffix;
    if (Show) Log().WriteLn(Error->Message);
    return kNaN;
  }

  // Returns NaN when the calculation ends with a failure, else Total.
  double Run() {
    Total = 0;
    SpeciesTotals.assign(size_t(NSpecies), 0.0);
    Contributions.clear();
    NInitial = 0;
    // Counted before anything is printed, because the manifold column appears only when more than
    // one manifold is summed.
    for (TManifold* m : Molecule->Manifolds)
      if (m->GetFlag(TManifold::sInitial)) ++NInitial;
    if (Show) {
      if (Pass == 1)
        Log().WriteLn("Pass 1 - using Temperature = Tspin");
      else if (Pass == 2)
        Log().WriteLn("Pass 2 - using Required Temperature");
      if (NInitial > 0 && Header) PrintHeader();
    }
    const bool fields = Simulation->HasFields();
    const TStaticFields exField = Simulation->GetExField();
    // At T = 0 only the lowest levels are populated: the sum is their
    // degeneracy (the populations follow in TManifold::Population).
    const bool zeroT = Pass == 0 && Simulation->GetParameter(TSimulation::pTemperature) == 0 &&
                       Simulation->GetParameter(TSimulation::pTvib) <= 0;
    double groundE = kNoEnergy, groundG = 0;
    std::vector<std::pair<TManifold*, double>> manifoldGround;
    TMixture* mix = Mix();
    const int32_t halfSpin = Molecule->Manifolds.empty() ? 0 : Molecule->Manifolds[0]->HalfSpin(0);
    std::vector<double> speciesSums(size_t(NSpecies), 0.0);
    for (TManifold* m : Molecule->Manifolds) {
      if (!m->GetFlag(TManifold::sInitial)) continue;
      double contribution = 0;
      // J is doubled and moves in steps of 2. Without fields it starts at the manifold's lowest J;
      // with fields it covers both signs, so jMax = 4 gives -4, -2, 0, 2, 4.
      const int32_t jMax = m->FindJMax(-1, SpinIndex);
      const int32_t jMin = fields ? -jMax : m->FindJMin(halfSpin, SpinIndex);
      Progress::TStage stage("Partition Function for " + m->GetName(), jMax);
      // With no populations listed there is nothing to sum for a manifold that uses population
      // parameters, nor for any manifold at T <= 0 outside the ground-level case. It is passed
      // over and gets no entry in Contributions.
      if ((m->GetFlag(TManifold::sUsePopParams) ||
           (Simulation->GetParameter(TSimulation::pTemperature) <= 0 && !zeroT)) &&
          m->NPopulations() == 0)
        continue;
      // A manifold with population parameters keeps its own populations even at T = 0, so it goes
      // through the ordinary sum and not the search for the lowest level.
      const bool ground = zeroT && !m->GetFlag(TManifold::sUsePopParams);
      double manifoldE = kNoEnergy;
      // When any of these conditions fails, nothing is asked for ahead and the summing loop below
      // gets each block as it reaches it.
      const bool prefetch = Worker::NWorkers() > 0 && !Show && mix &&
                            !mix->GetFlag(TMixture::sShowDerivatives) &&
                            mix->GetPrintLevel() <= TPrintLevel::plLineList;
      // Asks for every block up to jMax without waiting (the false after exField). The summing
      // loop asks for the same blocks again with true and so waits only for those not yet
      // finished.
      if (prefetch)
        for (int32_t J = jMin; J <= jMax; J += 2) {
          for (int32_t sym = m->FirstSym(); sym >= 0; sym = m->NextSym(sym)) {
            m->Eigenvalues(J, sym, TMatElemTypes{TMatElemType::meHrot}, exField, false,
                           TPrintLevel::plDefault, nullptr, true, SpinIndex, true);
            // With fields only the first symmetry is used. The prefetch, the summing loop and the
            // final wait all stop here alike, so they cover the same blocks.
            if (fields) break;
          }
          Progress::SetProgress(std::max(J / 2, 0), 0, true);
        }
      // What a block of J is made with: beyond Jmax only the energies.
      auto typesAt = [jMax](int32_t J) {
        return J <= jMax ? TMatElemTypes{TMatElemType::meHrot} : TMatElemTypes{};
      };
      // Blocks handed to the workers but not summed (the sum converged or
      // failed first) are waited for, so that nobody frees the manifold's
      // cache under a worker still filling it.
      int32_t summedTo = jMin - 2;
      // summedTo and prefetchedTo bound the blocks still outstanding. Starting both at jMin - 2
      // means none; with prefetch the range begins as jMin to jMax.
      int32_t prefetchedTo = prefetch ? jMax : jMin - 2;
      // The destructor does the waiting, so it happens on every way out of this manifold: a normal
      // end, a failure return or an exception. The object is declared after summedTo, prefetchedTo
      // and typesAt, which its function holds by reference, so they still exist when it runs.
      struct TAwaitPrefetched {
        std::function<void()> F;
        ~TAwaitPrefetched() {
          if (F) F();
        }
      } await;
      if (prefetch)
        await.F = [&, m] {
          // If the sum stopped at J = 61 with blocks requested up to 79, this waits for 63 to 79.
          // Without prefetch the function is left empty and the destructor does nothing.
          for (int32_t J = summedTo + 2; J <= prefetchedTo; J += 2)
            for (int32_t sym = m->FirstSym(); sym >= 0; sym = m->NextSym(sym)) {
              m->Eigenvalues(J, sym, typesAt(J), exField, true, TPrintLevel::plDefault, nullptr,
                             true, SpinIndex, true);
              if (fields) break;
            }
        };
      // Beyond Jmax the sum goes on until it converges, at least nine J
      // steps more: the blocks of the next steps go to the workers ahead of
      // the sum, as those up to Jmax did, instead of one by one on this
      // thread. Blocks made past the step where the sum stops are not used.
      const int32_t lookAhead = 2 * std::max(Worker::NWorkers(), 9);
      // Off the main thread a block asked for without waiting is made at once:
      // nothing goes ahead there.
      const bool ahead = prefetch && Sync::IsMainThread();
      // Tops up the requests to lookAhead past J. With jMax = 40 and four workers lookAhead is 18:
      // at J = 42 the blocks 42 to 60 are requested, and at J = 44 just one more step, 62. Up to
      // jMax it does nothing, since those blocks were requested before the loop.
      auto prefetchBeyond = [&](int32_t J) {
        if (!ahead || J <= jMax) return;
        for (; prefetchedTo < J + lookAhead; prefetchedTo += 2)
          for (int32_t sym = m->FirstSym(); sym >= 0; sym = m->NextSym(sym))
            m->Eigenvalues(prefetchedTo + 2, sym, typesAt(prefetchedTo + 2), exField, false,
                           TPrintLevel::plDefault, nullptr, true, SpinIndex, true);
      };
      // True ends the walk once J passes jMax. With fields, or without automatic convergence, it
      // is true from the start; otherwise the convergence test below sets it.
      bool stopAtJMax = !m->GetFlag(TManifold::sAutoQConverge) || fields;
      // At T = 0 the walk ends nine J steps after the last new lowest level.
      int32_t lastLowerJ = INT32_MIN;
      // Holds Total after each of the last nine counted steps, overwritten in turn. It starts
      // afresh for each manifold, although Total itself carries on from the manifolds before.
      double ring[9] = {};
      int32_t steps = 0;
      // The J of the manifold's first level: a list may begin far above J = 0,
      // and the zero-sum test counts from where its levels begin.
      int32_t firstLevelJ = INT32_MIN;
      for (int32_t J = jMin;; J += 2) {
        summedTo = J;
        // Tested before the block is requested, so jMax itself is always summed, even when
        // convergence came earlier.
        if (stopAtJMax && J > jMax) break;
        prefetchBeyond(J);
        double jSum = 0;
        int32_t count = 0;
        std::fill(speciesSums.begin(), speciesSums.end(), 0.0);
        const TMatElemTypes types = typesAt(J);
        for (int32_t sym = m->FirstSym(); sym >= 0; sym = m->NextSym(sym)) {
          TEigenvalues* e = m->Eigenvalues(J, sym, types, exField, true, TPrintLevel::plDefault,
                                           nullptr, true, SpinIndex, true);
          const int32_t n = NLevels(e);
          for (int32_t i = 1; i <= n; ++i) {
            const double energy = e->GetEnergy(i);
            // Listed levels (external lists) come in file order, not by energy.
            if (energy < Emin) Emin = energy;
            // Comes after the update of Emin, so levels above Emax still count for the lowest
            // energy but add nothing to the sum.
            if (energy > Emax) continue;
            if (ground) {
              const double g = e->Degeneracy(i);
              // A clearly lower level restarts the degeneracy, while one within the tolerance adds
              // to it. Levels at 3, 0 and 0 with degeneracies 1, 3 and 5 give 1, then 3, then 8.
              // groundE is shared by all manifolds, so a later one can displace an earlier one.
              if (energy < groundE - Mixture::GroundTolerance(groundE)) {
                groundE = energy;
                groundG = g;
                lastLowerJ = J;
              } else if (energy <= groundE + Mixture::GroundTolerance(groundE)) {
                groundG += g;
                lastLowerJ = J;
              }
              manifoldE = std::min(manifoldE, energy);
              ++count;
              continue;
            }
            // The absolute value keeps a negative population from cancelling other terms.
            const double term =
                std::abs(m->Population(e, i, Simulation, Error, Pass)) * e->Degeneracy(i);
            jSum += term;
            ++count;
            // Species are numbered from 1. A level whose number falls outside 1 to NSpecies still
            // counts in jSum but in none of the species totals.
            const int32_t k = e->SpinSpecies(i);
            if (k >= 1 && k <= NSpecies) speciesSums[size_t(k - 1)] += term;
            // An error already set, for instance by Population, is kept, because it is closer to
            // the cause than the overflow it may lead to.
            if (!Error) {
              if (!std::isfinite(term))
                Error = std::make_unique<EReportException>(
                    "Overflow in Boltzmann factor at J=" + Molecule->QuantumNumberToStr(J) +
                    ", E=" + FloatToStrFixed(energy, Molecule->Precision()) + " for " +
                    e->DominantLabel(i, Molecule->QuantumNumberFormat()) + " in " +
                    m->UniqueName(false));
              else if (!std::isfinite(jSum))
                Error = std::make_unique<EReportException>(
                    "Overflow in partition function at J=" + Molecule->QuantumNumberToStr(J) +
                    " for " + m->UniqueName(false));
            }
            if (Error) return Fail();
          }
          if (fields) break;
        }
        if (count > 0 && firstLevelJ == INT32_MIN) firstLevelJ = J;
        // 18 is nine steps of the doubled J. If no level has turned up at all, the walk gives up
        // once J is more than 30 past the larger of jMin and jMax, since without this an empty
        // manifold would never end it.
        if (ground && !stopAtJMax &&
            (lastLowerJ != INT32_MIN ? J - lastLowerJ >= 18 : J - std::max(jMin, jMax) > 30))
          break;
        Total += jSum;
        contribution += jSum;
        for (int32_t k = 0; k < NSpecies; ++k)
          SpeciesTotals[size_t(k)] += speciesSums[size_t(k)];
        // While Total is still zero the relative change below cannot be formed, so this branch
        // only checks for a sum that stays at zero. The limit is in doubled J: starting from 0, J
        // = 32 is the first step that fails. Levels found earlier in another manifold make Total
        // non-zero and switch the test off.
        if (Total == 0 || stopAtJMax) {
          const int32_t from = firstLevelJ != INT32_MIN ? firstLevelJ : std::max(jMin, jMax);
          if (!ground && J - std::max(from, 0) > 30 && Total == 0 &&
              m->GetFlag(TManifold::sAutoQConverge)) {
            if (!Error)
              Error = std::make_unique<EReportException>(
                  "Failure in partition function calculation - zero sum at J=15 (underflow in "
                  "Boltzmann factor?)");
            return kNaN;
          }
        } else {
          // The sum has converged once nine more J steps changed it by at
          // most one part in 1e4.
          const size_t slot = size_t(steps % 9);
          // The slot about to be overwritten holds the total of nine steps ago. If that was 999.95
          // and Total is now 1000, the change is 5e-5 and the sum has converged; 999.8 gives 2e-4
          // and it goes on. Once true the flag stays true, and the walk still runs on to jMax.
          stopAtJMax = steps >= 9 && (Total - ring[slot]) / Total <= 1e-4;
          ring[slot] = Total;
          ++steps;
        }
        if (Show && count > 0) PrintJRow(m, J, jSum, count, speciesSums);
        Progress::SetProgress(std::max(J / 2, 0), 0, true);
        if (!std::isfinite(Total)) break;
      }
      Contributions.emplace_back(m, contribution);
      if (ground) manifoldGround.emplace_back(m, manifoldE);
    }
    // Added after the loop because any later manifold may lower groundE and restart groundG.
    // Manifolds whose lowest level lies above the common ground level keep a contribution of zero.
    if (zeroT && !manifoldGround.empty()) {
      Total += groundG;
      Emin = std::min(Emin, groundE);
      for (auto& [m, c] : Contributions)
        for (const auto& [gm, e] : manifoldGround)
          if (gm == m && e <= groundE + Mixture::GroundTolerance(groundE)) c = groundG;
    }
    if (Show) {
      if (NInitial > 1) {
        Log().WriteLn("Contribution from each manifold");
        for (const auto& [m, c] : Contributions)
          Log().WriteLn(PartFunc::PadName(m->GetName(), Molecule->LongestManifoldName) +
                        MathSup::DToSMA(c, 20, 8));
      }
      if (NSpecies > 1) {
        Log().WriteLn("Contribution from each spin species");
        for (int32_t k = 0; k < NSpecies; ++k)
          Log().WriteLn(Format("%4d", k + 1) + MathSup::DToSMA(SpeciesTotals[size_t(k)], 20, 8));
      }
    }
    return Total;
  }
};

} // namespace

// An empty SpinWeights asks for one plain sum. A non-empty one asks for the two-pass sum, and its
// contents are replaced by one weight per species, the factor that turns populations at the
// required temperature into the species shares found at Tspin.
double TDefaultPartitionFunction::CalculatePartitionFunction(
    TMolecule* Molecule, TSimulation* Simulation, std::unique_ptr<Exception>& Error, double& Emin,
    std::vector<double>& SpinWeights, double Emax, bool Show, bool MoleculeColumn, bool Header,
    uint8_t SpinIndex) {
  // Reset once here and not in Run, so that the second pass does not lose the minimum of the
  // first.
  Emin = kNoEnergy;
  // This way out returns 0 with Error set, whereas a failed sum returns NaN; a caller has to look
  // at Error as well as the value.
  if (HasEquivalentNuclei(Molecule) && !SpinWeights.empty()) {
    if (!Error)
      Error = std::make_unique<EReportException>(
          "Tspin not implemented for hyperfine structure with equivalent nuclei");
    return 0;
  }
  Profile::TTimedSection timed(g_partitionTime);
  const int32_t nSpecies = std::max(Molecule->NSpinSpecies, 1);
  TPartitionSum sum(Molecule, Simulation, Error, Emin, Emax, Show, MoleculeColumn, Header,
                    SpinIndex, nSpecies);
  if (SpinWeights.empty()) {
    return sum.Run();
  }

  // Spin temperature: the species fractions are those at Tspin, the level
  // populations within each species those at the required temperature.
  sum.Pass = 1;
  const double t1 = sum.Run();
  // Stops before the division by t1. A zero sum is handed back as it is, with no weights worked
  // out.
  if (std::isnan(t1) || t1 == 0) return t1;
  std::vector<double> fraction(static_cast<size_t>(nSpecies), 0.0);
  for (int32_t k = 0; k < nSpecies; ++k)
    fraction[size_t(k)] = sum.SpeciesTotals[size_t(k)] / t1;
  sum.Pass = 2;
  const double t2 = sum.Run();
  if (std::isnan(t2) || t2 == 0) return t2;
  SpinWeights.resize(size_t(nSpecies));
  double result = 0;
  for (int32_t k = 0; k < nSpecies; ++k) {
    const double s = sum.SpeciesTotals[size_t(k)];
    const double f = fraction[size_t(k)];
    if (s != 0) {
      // Example: Tspin totals of 3 and 1 give fractions 0.75 and 0.25. If the second pass gives 6
      // and 4, t2 is 10 and the weights are 10 * 0.75 / 6 = 1.25 and 10 * 0.25 / 4 = 0.625. The
      // weighted sums are then 7.5 and 2.5, which keep the fractions and still add up to 10.
      SpinWeights[size_t(k)] = t2 * f / s;
    } else if (f != 0) {
      if (!Error)
        Error = std::make_unique<EReportException>(
            "Failure in partition function calculation - zero sum for spin species " + IntToStr(k));
      return kNaN;
    } else {
      // A species empty in both passes is no error; its weight of 0 keeps it out of the result.
      SpinWeights[size_t(k)] = 0;
    }
    result += s * SpinWeights[size_t(k)];
  }
  if (Show) {
    TextChannel& log = Worker::Log();
    log.WriteLn("Adjust for Tspin = " + Temperature(Simulation->GetParameter(TSimulation::pTspin)) +
                " K, Partition Function = " + MathSup::DToSM(result));
    log.WriteLn("Contribution from each spin species");
    log.WriteLn("   #          Fraction            Weighting           Partition Sum");
    for (int32_t k = 0; k < nSpecies; ++k) {
      const double w = SpinWeights[size_t(k)];
      log.WriteLn(Format("%4d", k + 1) + MathSup::DToSMA(fraction[size_t(k)], 20, 8) +
                  MathSup::DToSMA(w, 20, 8) +
                  MathSup::DToSMA(sum.SpeciesTotals[size_t(k)] * w, 20, 8));
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// The table of an interpolated partition function

void TPartitionTable::Clear() {
  X.clear();
  Y.clear();
}

void TPartitionTable::LoadFromFile(const std::string& fileName) {
  TMemoryStream stream;
  UCompat::UnlockedLoadFromFile(stream, fileName);
  TInteractivePlotLoaderConnector connector(this, fileName);
  connector.Weighted = false;
  TTextPlotLoader loader(connector, stream, fileName, TResonanceUnits::cm1,
                         TIntensityUnits::Arbitrary);
  // X and Y are not touched until the load has succeeded, and only the first trace of the file is
  // used.
  if (!loader.DoLoad(Worker::Log(), false) || connector.NPlots() == 0)
    throw EReportException("No partition function table in " + fileName);
  const TExperimentalPlotLoaderConnector& t = connector.Trace(0);
  // Cuts both columns to the shorter one, so every X has its Y.
  const size_t n = std::min(t.Data[0].size(), t.Data[1].size());
  X.assign(t.Data[0].begin(), t.Data[0].begin() + std::ptrdiff_t(n));
  Y.assign(t.Data[1].begin(), t.Data[1].begin() + std::ptrdiff_t(n));
}

// Sorts indexes and then moves X and Y together, so pairs stay intact and points with equal X keep
// their order. X = {300, 100} with Y = {5, 2} becomes {100, 300} with {2, 5}.
void TPartitionTable::Sort(bool ascending) {
  std::vector<size_t> order(X.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return ascending ? X[a] < X[b] : X[a] > X[b]; });
  std::vector<double> x(X.size()), y(Y.size());
  for (size_t i = 0; i < order.size(); ++i) {
    x[i] = X[order[i]];
    if (order[i] < Y.size() && i < y.size()) y[i] = Y[order[i]];
  }
  X.swap(x);
  Y.swap(y);
}

// The text begins with an empty line, which ReadPointText accepts and skips, so what is written
// here can be read back.
std::string TPartitionTable::PointText() const {
  std::string s = "\n";
  const size_t n = std::min(X.size(), Y.size());
  for (size_t i = 0; i < n; ++i)
    s += FloatToStr(X[i]) + " " + FloatToStr(Y[i]) + "\n";
  return s;
}

// Points are collected in local vectors and swapped in at the end, so text that cannot be read
// throws and leaves the table unchanged. "\n300 5.2\n" gives a single point.
void TPartitionTable::ReadPointText(std::string_view text) {
  const std::string owned(text); // the reader wants a NUL at the end
  std::vector<double> x, y;
  auto unexpected = [](const char* p) {
    return EConvertError(std::string("Unexpected character in overlay data:") + *p);
  };
  const char* p = owned.c_str();
  while (p && *p) {
    // Position, value and the two weights of the point text; the weights
    // mean nothing to a partition function.
    double v[4] = {0, 1, 1, 1};
    // Goes in as the room in v and comes back as the number of values read. 0 is a blank line, and
    // a lone position gets the value 1.
    int32_t count = 4;
    if (!TabbedLine::TryReadTabbedLine(TTabSeparator::tlAny, p, count, v)) throw unexpected(p);
    if (count > 0) {
      x.push_back(v[0]);
      y.push_back(count == 1 ? 1.0 : v[1]);
    }
    // The last line may lack a line ending; any other line must have one, which also moves p on
    // for the next round.
    if (!p || !*p) break;
    if (!TabbedLine::SkipLineEnding(p)) throw unexpected(p);
  }
  X.swap(x);
  Y.swap(y);
}

// A document node has no owner document, so it is used directly. The section is only created here,
// and the caller has to attach it.
TDOMCDATASection* TPartitionTable::WriteBasicData(TDOMNode* node) const {
  TDOMDocument* doc =
      node->NodeType() == DOCUMENT_NODE ? static_cast<TDOMDocument*>(node) : node->OwnerDocument();
  return doc->CreateCDATASection(PointText());
}

void TPartitionTable::ReadData(TDOMNode* cdata) {
  ReadPointText(cdata->GetNodeValue());
}

// ---------------------------------------------------------------------------
// TInterpolatedPartitionFunction

TInterpolatedPartitionFunction::TInterpolatedPartitionFunction(TMNode* owner)
    : TDefaultPartitionFunction(owner) {}

TInterpolatedPartitionFunction::~TInterpolatedPartitionFunction() = default;

// Creates an empty table on first use, so callers never get null. The node keeps ownership.
TPartitionTable* TInterpolatedPartitionFunction::Plot() {
  if (!m_plot) m_plot = std::make_unique<TPartitionTable>();
  return m_plot.get();
}

double TInterpolatedPartitionFunction::CalculatePartitionFunction(
    TMolecule* Molecule, TSimulation* Simulation, std::unique_ptr<Exception>& Error, double& Emin,
    std::vector<double>& SpinWeights, double Emax, bool Show, bool MoleculeColumn, bool Header,
    uint8_t SpinIndex) {
  if (SpinIndex != 0) throw Mixture::NotYet();
  // Drops any error left from an earlier calculation; one set from here on comes from the
  // summation below.
  Error.reset();
  double factor = 1;
  double qcalc = 1;
  const double T = Simulation->GetParameter(TSimulation::pTemperature);
  const bool autoZero = GetFlag(sAutoZero);
  const bool multiply = GetFlag(sMultiply);
  // The level sum is needed for Emin as well as for Qcalc, so either flag runs it. With neither
  // set, Emin and SpinWeights stay as the caller passed them.
  if (autoZero || multiply) {
    qcalc = TDefaultPartitionFunction::CalculatePartitionFunction(
        Molecule, Simulation, Error, Emin, SpinWeights, Emax, Show, MoleculeColumn, Header, 0);
    // Moves the tabulated function's energy zero to the lowest calculated level: an Emin equal to
    // kT gives exp(-1), about 0.368.
    if (autoZero) factor = std::exp(-Emin / Molecule->BoltzmannConstant() / T);
  }
  const TPartitionTable& t = *Plot();
  const int32_t n = std::min(t.Count(), int32_t(t.Y.size()));
  const int32_t order = GetSetting(sOrder);
  int32_t i = 0;
  // Finds the first point at or above T, which requires X in ascending order.
  while (i < n && t.X[size_t(i)] < T)
    ++i;
  // Takes order / 2 points on each side of T, cut at the ends of the table. For X = 100, 200, 300,
  // 400 and order 2, T = 250 gives i = 2 and uses 200 and 300. T = 450 leaves only the last point,
  // whose value is then used unchanged.
  const int32_t lo = std::max(i - order / 2, 0);
  const int32_t hi = std::min(n - 1, i + order / 2 - 1);
  double q = 0;
  // An empty table, or an order below 2, leaves no points; q is then 1, so that only the scale and
  // the other factors act.
  if (hi < lo) {
    q = 1;
  } else {
    for (int32_t j = lo; j <= hi; ++j) {
      // Lagrange form: each Y is weighted by a product that is 1 at its own X and 0 at the others.
      // Values 10 at 200 and 20 at 300 give 5 + 10 = 15 at T = 250. The X values are divisors
      // through their differences, so they must be distinct.
      double l = t.Y[size_t(j)];
      for (int32_t m = lo; m <= hi; ++m)
        if (m != j) l *= (T - t.X[size_t(m)]) / (t.X[size_t(j)] - t.X[size_t(m)]);
      q += l;
    }
  }
  q = GetParameter(pScale) * q * factor;
  if (multiply) q *= qcalc;
  if (Show) {
    TextChannel& log = Worker::Log();
    std::string s;
    if (Header) s += "Partition function sum ";
    if (!MoleculeColumn) s += "for " + Molecule->GetName();
    s += " at Temperature = " + Temperature(T) + " K: Q = " + Format("%8.5f", q);
    log.WriteLn(s);
    const int32_t precision = Molecule->Precision();
    if (GetParameter(pZero) != 0)
      log.WriteLn("Using Energy Zero of " + Format("%*.*f", 25, precision, GetParameter(pZero)));
    if (autoZero)
      log.WriteLn("Using a correction factor of " + FloatToStr(factor) +
                  " to account for Emin = " + Format("%*.*f", 25, precision, Emin));
    if (GetParameter(pScale) != 1) log.WriteLn("Scale Factor " + FloatToStr(GetParameter(pScale)));
    std::string points =
        "Using " + IntToStr(std::max(hi - lo + 1, 0)) + " point Lagrangian interpolation over: ";
    for (int32_t j = lo; j <= hi; ++j)
      points += Temperature(t.X[size_t(j)]) + " K, Q= " + Format("%8.5f", t.Y[size_t(j)]) + "   ";
    log.WriteLn(points);
  }
  return q;
}

void TInterpolatedPartitionFunction::AddHandlers() {
  TDefaultPartitionFunction::AddHandlers();
  AddHandler("Load...", "Load from file", [this] { LoadFromFileClick(); });
}

void TInterpolatedPartitionFunction::LoadFromFileClick() {
  std::string fileName;
  if (!Prompts::Current().ChooseOpenFile(
          "Load partition function", "Text File (*.txt;*.dat;*.csv)|*.txt;*.dat;*.csv|All Files|*",
          fileName))
    return;
  TPartitionTable loaded;
  loaded.LoadFromFile(fileName); // a bad file leaves the table as it was
  // CalculatePartitionFunction searches X upwards, so a file in descending order has to be turned
  // round before it goes into use.
  loaded.Sort(true);
  Plot()->X.swap(loaded.X);
  Plot()->Y.swap(loaded.Y);
  SetThisModified(true);
  MNode::PerformMNodeNotification(this, TMNodeChange::mnPropNameChange, -1);
}

TDOMElement* TInterpolatedPartitionFunction::WriteProperties(TDOMNode* parent, bool allDynamic,
                                                             bool withChildren) {
  TDOMElement* e = TDefaultPartitionFunction::WriteProperties(parent, allDynamic, withChildren);
  e->AppendChild(Plot()->WriteBasicData(e));
  return e;
}

// The order matters. "Fractional" is read first, the base class is told not to report unread
// properties, and the count of those is taken at the very end, once everything this class knows
// has been consumed.
int32_t TInterpolatedPartitionFunction::ReadProperties(TDOMElement* element, bool reportUnread) {
  const std::string fractional = MNode::ReadValue(element, "Fractional", "False", "", true);
  int32_t count = TDefaultPartitionFunction::ReadProperties(element, false);
  TDOMNode* c = element->GetFirstChild();
  if (c && c->NodeType() == CDATA_SECTION_NODE) {
    Plot()->ReadData(c);
    // RemoveChild hands the detached node back, so it is deleted here; its text has already been
    // parsed into the table.
    delete element->RemoveChild(c);
  }
  bool reciprocal = false;
  if (PropHelp::TryStrToBoolean(fractional, reciprocal) && reciprocal) {
    // Older files stored 1/Q for use as a factor of the summed value.
    SetFlag(sMultiply, true);
    // Must follow the reading of the table. A stored 0.2 becomes Q = 5, and with sMultiply set the
    // result is Qcalc times that value.
    for (double& y : Plot()->Y)
      y = 1 / y;
  }
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

std::string TInterpolatedPartitionFunction::HelpOnParameter(int32_t i) const {
  switch (i) {
  case pZero:
    return "Energy zero of the tabulated partition function";
  case pScale:
    return "Scale interpolated partition function by this";
  default:
    return TDefaultPartitionFunction::HelpOnParameter(i);
  }
}

std::string TInterpolatedPartitionFunction::HelpOnSetting(int32_t i) const {
  switch (i) {
  case sOrder:
    return "Order of Lagrangian Interpolation to use (should be even)";
  case sAutoZero:
    return "Set to use lowest calculated energy level as energy zero.";
  case sMultiply:
    return "Partition function Qcalc*Qinterpolated, rather than simply Qinterpolated";
  default:
    return TDefaultPartitionFunction::HelpOnSetting(i);
  }
}

// ---------------------------------------------------------------------------
// TDistribution

// The run-long group joins no bra or ket, so no rename or deletion reaches
// it.
TDistribution::TDistribution(TMNode* owner) : TTransitionMoments(owner) {}

TDistribution::~TDistribution() = default;

TMNodeClass TDistribution::BraKetClass() const {
  return &TManifold::StaticClassInfo();
}

// A population belongs to a single level, so a block pairs only with itself. AddToSpectrum depends
// on this and throws when it is given two different blocks.
bool TDistribution::Allowed(int32_t J1, int32_t Sym1, int32_t J2, int32_t Sym2) {
  return J1 == J2 && Sym1 == Sym2;
}

// Not used for populations, since AddToSpectrum builds its lines directly.
bool TDistribution::MakeLine(TLine&, const TTransitionMatrices&, TEigenvalues*, TEigenvalues*,
                             int32_t, int32_t, const TExcitation&, bool) {
  throw Mixture::NotYet();
}

void TDistribution::AddToSpectrum(TSpectrum* Spectrum, TEigenvalues* Ei, TEigenvalues* Ef,
                                  TTransitionMoment*, TSimulation* Simulation, bool AddLines,
                                  TPrintLevel PrintLevel, const TExcitation&,
                                  std::unique_ptr<Exception>& Problem, bool,
                                  const TOnAddLine* OnAddLine) {
  if (!AddLines) return;
  if (Ef != Ei) throw Exception("TDistribution.AddToSpectrum");
  Profile::TTimedSection timed(g_addMatrixTime);
  TMolecule* m = Ei->Molecule();
  TSpecies* species = m ? m->Species() : nullptr;
  TMixture* mix = m ? m->GetMixture() : nullptr;
  // A missing molecule or species counts as 1. An abundance of 0.5 and a concentration of 0.2
  // scale every line of the block by 0.1.
  const double weight = (m ? m->GetParameter(TMolecule::pAbundance) : 1) *
                        (species ? species->GetParameter(TSpecies::pConcentration) : 1);
  const int32_t moleculeColour = m ? m->GetColour(TMolecule::sColour) : MNodeColour::clNoColour;
  const TResonanceUnits units = mix ? mix->GetEUnits() : TResonanceUnits::cm1;
  const bool lineshape = m && m->HasLineShape;
  const int32_t n = NLevels(Ei);
  // Widths are used only if there is one for each level; otherwise every line gets width 0.
  const bool widths = Ei->Widths && Ei->Widths->Size() >= n;
  // Requires a simulation, because the threshold and plot units for the listing are read from it.
  const bool print = Simulation && Mixture::LineListWanted(PrintLevel);
  for (int32_t i = 1; i <= n; ++i) {
    const double width = widths ? Ei->Widths->GetValue(i) : 0;
    // A negative width marks a level that gets no line.
    if (width < 0) continue;
    TLine line;
    line.Position = Ei->GetEnergy(i);
    line.Strength = Ei->StatisticalWeight(i) * weight;
    // The level stands as the lower one: the intensity of a population
    // line is that level's population times its degeneracy, and the
    // intensity routine and the labels take populations from the lower side.
    line.Upper = nullptr;
    line.Lower = Ei;
    line.SetUpperIndex(-1);
    line.SetLowerIndex(i);
    line.Width = float(width);
    // The molecule's own colour comes first, then that of the state dominating the level, and 0
    // when neither is set.
    int32_t colour = moleculeColour;
    if (colour == MNodeColour::clNoColour) {
      TState* s = Ei->GetDominantBasisState(i)->State;
      colour = s ? s->GetColour(TState::sColour) : MNodeColour::clNoColour;
      if (colour == MNodeColour::clNoColour) colour = 0;
    }
    line.SetColourAndType(colour, TTransitionType::ttDipole);
    // The callback can refuse a line, which is then neither listed nor added to the spectrum.
    if (OnAddLine && *OnAddLine && !(*OnAddLine)(line, false)) continue;
    if (print)
      Spectrum->ShowLine(line, units, Simulation->GetParameter(TSimulation::pOThreshold),
                         Simulation->GetUnits(TSimulation::sPlotUnits), false, Problem,
                         TIntensityType::itI);
    Spectrum->AddLine(line, Simulation, units, Problem, lineshape, -1);
  }
}

// ---------------------------------------------------------------------------

void PartFunc::Init() {
  // Repeated calls do nothing, so the class is registered under the molecule just once.
  static bool done = false;
  if (done) return;
  done = true;
  MNode::RegisterClass<TInterpolatedPartitionFunction, TMolecule>();
}

TTransitionMoments* Mixture::NewPopulationConnection() {
  return TMNode::New<TDistribution>(nullptr);
}
