// Line files of the SPFIT fitting program and JPL/CDMS catalogue files:
// observation readers, a stick-spectrum loader and the catalogue line record
// that the catalogue check shares.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lutils/ExpPlotLoader.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/SimpleQnos.h"

// One catalogue line (fixed columns, quanta doubled after AdjustQuantumNumbers).
struct TJPLCatLine {
  double Frequency = 0;
  double Uncertainty = 0;
  double LogIntensity = 0;
  double LowerEnergy = 0;
  int32_t Freedom = 0;
  int32_t UpperDegeneracy = 0;
  int32_t Tag = 0;
  int32_t Q = 0;
  int32_t H = 0;
  int32_t NQN = 0;
  int32_t UpperQuanta[SimpleQnos::MaxQnosPerState] = {};
  int32_t LowerQuanta[SimpleQnos::MaxQnosPerState] = {};
};

namespace JPLCat {

// False when Line is no catalogue line (ErrorText empty) or a bad one
// (ErrorText says why).
bool LoadLine(const std::string& Line, TJPLCatLine& CatLine, std::string& ErrorText);
// Doubles the quanta, applying the half-integer flags.
void AdjustQuantumNumbers(TJPLCatLine& CatLine);
// Two lines of the same transition of the same species (columns 45-79).
bool SameQuantumNumbers(const std::string& A, const std::string& B);
// The quanta as the conversion takes them: upper then lower, 10 each, -1 unused.
void PackQuanta(const TJPLCatLine& CatLine, int32_t (&Qnos)[2 * SimpleQnos::MaxQnosPerState]);

// A line of an SPFIT line file: twelve fields of three columns, each blank
// or an integer, at least one of them given, then a frequency.
bool IsSPFITLine(std::string_view Line);
// The observation-file text that reads the SPFIT line file FileName (as the
// directory of Directive names it) with the state map the import of the
// project made: its "MapState" lines, then "includespfit".
std::string SPFITInclude(const TMixture* Mixture, const std::string& FileName);
// Reads the ".lin" file Name (open in Stream) through Read: an SPFIT line
// file, known by the fixed layout of its first line, as an observation file
// that includes it would read it, with the import's state map; any other as
// the own format. One that fits neither from its first line raises one
// message naming the file and that line, in place of an error per line.
void ReadLineFile(const TMixture* Mixture, const std::string& Name, TStream& Stream,
                  const std::function<void(TStream&, const std::string&)>& Read);

// Registers the readers, the loader and the catalogue check (start-up, main
// thread).
void Init();

// The catalogue check's state map for a symmetric-top manifold with
// degenerate states: entry 0 and then each state, an "E" state followed by
// itself with the upper-component flag (+1000); empty without "E" states.
TIntegerArray MakeDefaultMap(TManifold* Manifold);

} // namespace JPLCat

class TSPFITReader : public TObservationsReader {
public:
  explicit TSPFITReader(TMixture* mixture);
  explicit TSPFITReader(TObservationsReader* parent);
  bool DoReadOneLine() override;
  bool HandleDirective(bool& Handled) override;

  bool DoubleAbleVels = false;
  SimpleQnos::TConversionContext Conversion;

protected:
  // The whole current line, as the file holds it.
  std::string RebuildLine();
  // The next item of the line into Item when there is one, silently.
  bool OptionalItem();
  TState* m_upperDefault = nullptr;
  TState* m_lowerDefault = nullptr;
};

class TJPLCatReader : public TSPFITReader {
public:
  using TSPFITReader::TSPFITReader;
  bool DoReadOneLine() override;
  std::string PreviousLine;
};

class TJPLCatLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  static std::unique_ptr<TExperimentalPlotLoader> Create(TExperimentalPlotLoaderConnector& C,
                                                         TStream& S, const std::string& FileName,
                                                         TResonanceUnits U, TIntensityUnits I);
  bool Load() override;
};
