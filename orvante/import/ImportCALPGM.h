// Import of the parameter (".par") and variance (".var") files of the
// SPFIT/SPCAT fitting and prediction programs as a new project: the file
// layout reader, the common model builder and the molecule-type readers that
// give the parameter identifiers their meaning.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvante/import/FileTypes.h"

class TMixture;
class TMNode;
class TManifold;
class TMolecule;
class TSpecies;
class TState;
class TTextStream;

namespace ImportCALPGM {

// The registry's entry: "--closed" never asks for an electron spin,
// "--AllCALPGMpert" makes every asymmetric-top parameter but the origin a
// perturbation term.
std::unique_ptr<TMixture> ImportCALPGMFile(TTextStream& stream,
                                           const FileTypes::TImportOptions& options = {});
std::unique_ptr<TMixture> ImportCALPGMFile(TTextStream& stream, bool allowOpenShell, bool quiet,
                                           bool allPerturbations = false);

// Where the last import spent its time, in seconds: reading the lines,
// separating the states into manifolds, the correlation product.
struct TImportTimes {
  double Read = 0, Separate = 0, Correlations = 0;
};
extern TImportTimes LastImportTimes;

// The "MapState" lines (number and state name) of the import that made the
// project, as an observation file takes them; empty for a project made any
// other way. They are what its SPFIT line files need.
std::vector<std::string> StateMapOf(const TMixture* mixture);

// The species name a title line gives.
std::string SpeciesName(const std::string& title);

// The factor sign(num) sqrt(|num| / den) of the intensity and linear-molecule
// readers, and its exact text for comments.
double MakeScale(int32_t num, int32_t den);
std::string ShowScale(int32_t num, int32_t den);

// Fills the importer slot of the file-type registry.
void Init();

} // namespace ImportCALPGM

// One parameter identifier cut into its digit fields once, in 64 bits; the
// type readers get it by value, so none can change the line's own copy.
struct TCalIdentifier {
  int64_t ID = 0;
  int32_t VibFirst = 0, VibSecond = 0;
  int64_t IDI = 0;
  int32_t Digit0 = 0, Digit1 = 0, TYP = 0, Digit4 = 0, Spin1 = 0, Spin2 = 0, Digit7 = 0;
  // nVib is |NVIB| of the first option line: it sets the width of the
  // vibrational digit group (one, two or three digits per state).
  static TCalIdentifier Cut(int64_t id, int32_t nVib);
};

// The contents of one option line.
struct TCalOptionInfo {
  char OptionLetter = 0; // 0: none
  int64_t SPIND = 0;
  int32_t NVIB = 0, KMin = 0, KMax = -1, IXX = 0, IAX = 1, FirstWeight = 1, SecondWeight = 1;
  int64_t VibSymmetry = 0;
  int32_t ExtraWeight = 99, DiagOption = 0, XOPT = 0;
  std::string Remainder;
  // The line of the file the option line stands on.
  int32_t LineNumber = 0;
};

// One parameter line as read: its identifier, value, error and comment.
struct TCalParameterLine {
  TCalIdentifier Id;
  double Value = 0, Error = 0;
  std::string Comment;
  int32_t LineNumber = 0;
  bool OK = true; // false: the line could not be read
};

class TCALPGMReader {
public:
  // Reads the title, the count line and every option line; the stream is
  // left at the first parameter line.
  TCALPGMReader(TTextStream& stream, bool quiet);
  TCalOptionInfo ReadOptions(bool first);
  // False when no parameter line is left; OK false for a consumed line that
  // could not be read.
  bool ReadParameterLine(bool& OK);
  // Reads every parameter line into Lines; the stream is then where a
  // variance file's correlation matrix begins.
  void ReadParameterLines();
  // Makes a line of Lines the current one (Id, Value, Error, Comment).
  void Select(const TCalParameterLine& line);
  // The text without control characters, with a note in the log when any
  // were dropped.
  std::string Printable(const std::string& text, const std::string& where) const;
  int32_t NVib() const;

  std::string Title;
  TCalOptionInfo Options;
  std::vector<TCalOptionInfo> OptionList;
  int32_t NPAR = 999;
  // NPAR as the count line gives it (999 when it gives none), whether it
  // gave one, and its iteration count NITR (-1 when it gives none).
  int32_t NPARGiven = 999;
  bool NPARInFile = false;
  int32_t NITR = -1;
  // The list ended at the end marker 2147483647; the file ended before
  // NPAR parameter lines were read.
  bool EndMarker = false;
  bool CutShort = false;
  std::vector<TCalParameterLine> Lines;
  TCalIdentifier Id;
  double Value = 0, Error = 0;
  std::string Comment;
  // The number of the parameter line read last.
  int32_t LineNumber = 0;
  TTextStream& Stream;
  TMixture* Mixture = nullptr;
  bool Quiet = false;
  bool AllowOpenShell = false;
  bool AllPerturbations = false; // every asymmetric-top term but the origin a perturbation
};
