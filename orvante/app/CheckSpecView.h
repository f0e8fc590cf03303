// The line-listing checks of two other programs, SpecView and JB95: the
// listed lines are calculated again from the loaded model (normally imported
// from the same program's parameter file) and every listed frequency or
// intensity that disagrees is one counted failure in the log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvante/app/CheckOrvante.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/StaticField.h"

class TMixture;
class TTextStream;
class TTransitionMoments;

namespace CheckSpecView {

// One SpecView listing. GHz: the listing gives positions in GHz of a model
// held in MHz. Returns the largest absolute difference; Tried grows by the
// transition lines read, Failures by the failures met.
double CheckSpecViewFile(TMixture* Mixture, TTextStream& Stream, int32_t& Tried, double Tolerance,
                         int32_t& Failures, bool GHz);

// The shared steps of the listing checks: the model's molecule and its two
// manifolds, the level search, the calculated line, the comparison of a
// listed value and the three-line failure report.
class TListingCheck {
public:
  TListingCheck(TMixture* mixture, TTextStream& stream, int32_t& tried, double tolerance,
                int32_t& failures);
  virtual ~TListingCheck();

  // Calculates the first simulation's line list (a failure raises) and
  // chooses the molecule: the first of the first species; the lower
  // manifold its first, the upper its second (the first when alone).
  void Prepare();

  // What the current line lists, for the report.
  struct TListed {
    int32_t JUpper = 0, JLower = 0; // doubled
    double Frequency = 0, Intensity = 0;
    std::string UpperLabel, LowerLabel;
  };
  // Starts a line: clears its failed mark, what it lists and its calculated line.
  void BeginLine();
  // Counts the failure, writes it when the counter is then above zero and
  // marks the line as failed.
  void Fail(const std::string& message);
  // Compares the listed value o with the calculated c; true on a failure.
  bool Compare(const std::string& name, double o, double c, double tolerance);
  // The level search at the first simulation's static fields (Sym < 0:
  // any symmetry, N < 0 any N); the description of the level or the failure.
  bool FindLevel(TManifold* manifold, int32_t J, int32_t Sym, int32_t N,
                 const std::vector<int32_t>& qnos, TManifold::TLevelMatch& match);
  // The line between the two found levels (the frequency from their
  // energies); its strength from the group when there is one.
  TLine& MakeCalculated(const TManifold::TLevelMatch& upper, const TManifold::TLevelMatch& lower,
                        TTransitionMoments* group);
  // The intensity of the calculated line under the first simulation in the
  // mixture's units; a returned failure is a failure of the line.
  double CalculatedIntensity();
  // Reads the next item as a required number: a missing or bad one raises
  // the stream's positioned error.
  double RequiredNumber();
  // The next item of the line (false at its end).
  bool NextItem(std::string& item);

  TMixture* Mix;
  TTextStream& S;
  CheckOrvante::TCounters C;
  TMolecule* Mol = nullptr;
  TManifold* Lower = nullptr;
  TManifold* Upper = nullptr;
  TSimulation* Sim = nullptr;
  TStaticFields Fields;
  TListed Listed;
  bool Failed = false;
  // The calculated line of the current line, when it made one.
  std::optional<TLine> Calculated;

private:
  std::unique_ptr<TLineList> m_printer;
  bool m_savedUseTerminators = false;
};

} // namespace CheckSpecView

namespace CheckSpecView {
// The rows "--testspecview" and "--testspecviewghz".
void RegisterChecks();
} // namespace CheckSpecView
