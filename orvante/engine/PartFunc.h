// Partition functions of molecules: the summed kind (with convergence in J,
// a separate nuclear-spin temperature and its printed tables), the kind
// interpolated from a table of Q against temperature, and the pseudo
// transition-moment group that turns each level into one population "line".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"

class TDOMCDATASection;
class TDOMNode;

// The temperature table of an interpolated partition function: points X
// (temperatures in K) and Y (Q). Its text is the point text of experimental
// data sets (an empty first line, then "X Y" per point), so that the shared
// experimental-data class can take its place without changing files.
class TPartitionTable {
public:
  std::vector<double> X, Y;
  std::string XAxisName = "T";
  std::string YAxisName = "Q";

  int32_t Count() const { return int32_t(X.size()); }
  void Clear();
  // A two-column text file (temperature, Q) through the standard text
  // loader: header lines, blanks, tabs or commas; the first trace is kept.
  void LoadFromFile(const std::string& fileName);
  void Sort(bool ascending);
  std::string PointText() const;
  // Raises "Unexpected character in overlay data:" + the character after the
  // numbers of a line; the table is unchanged on failure.
  void ReadPointText(std::string_view text);
  // The points as one CDATA section of the node's document, not yet appended.
  TDOMCDATASection* WriteBasicData(TDOMNode* node) const;
  void ReadData(TDOMNode* cdata);
};

// Connects each level to itself: a population spectrum gets one entry per
// level through it.
class TDistribution : public TTransitionMoments {
  ORV_CLASS(TDistribution, TTransitionMoments)
public:
  explicit TDistribution(TMNode* owner);
  ~TDistribution() override;
  TMNodeClass BraKetClass() const override;
  std::string PairName() const override { return "mu"; }
  void AddToSpectrum(TSpectrum* Spectrum, TEigenvalues* Ei, TEigenvalues* Ef,
                     TTransitionMoment* TransitionMoment, TSimulation* Simulation, bool AddLines,
                     TPrintLevel PrintLevel, const TExcitation& Excitation,
                     std::unique_ptr<Exception>& Problem, bool KeepZeroLines,
                     const TOnAddLine* OnAddLine) override;
  bool MakeLine(TLine& Line, const TTransitionMatrices& Matrices, TEigenvalues* Ei,
                TEigenvalues* Ef, int32_t i, int32_t j, const TExcitation& Excitation,
                bool KeepZeroLines) override;
  bool Allowed(int32_t J1, int32_t Sym1, int32_t J2, int32_t Sym2) override;
};

namespace PartFunc {
// Registers the interpolated kind under molecules (main thread, once). The
// module's start-up makes Mixture::PopulationConnection, a TDistribution.
void Init();
// A name cut or padded with blanks to the width of a table column.
std::string PadName(std::string_view name, int32_t width);
} // namespace PartFunc
