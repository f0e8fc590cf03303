// The one registry of the file formats the program knows: one row per
// format, read by file typing (open, merge, import), the observation readers'
// choice by extension, the kinds of "--import" and the legacy first-line
// rules. A row says what the format is; its module fills the row's slots
// (importer, content test, further files, observation reading) at start-up.
// A slot nobody filled yet still classifies its files, and importing one
// raises "Not Yet Implemented". Adding a format is its module and one row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lutils/ExpPlotLoader.h"

class TMixture;
class TStream;
class TTextStream;
enum class TObsType : uint8_t;
enum class TTakeWeight : uint8_t;

namespace FileTypes {

// What opening a file makes of it.
enum class TFileType : uint8_t { fiParameters, fiObservations, fiOverlay };

// What a row tests beyond the extension.
enum class TFurtherTest : uint8_t {
  ftNone,
  ftIsProject,    // the root element is "Mixture"
  ftRecognised,   // the row's own content test accepts the file
  ftCatAsOverlay, // catalogues are opened as overlays
  ftCatAsFile     // catalogues are opened as observation files
};

// What the command line asks of an importer.
struct TImportOptions {
  bool AllPerturbations = false; // "--AllCALPGMpert": asymmetric-top terms as perturbations
  bool Closed = false;           // "--closed": never ask for an electron spin
};

using TMixtureReadFunc =
    std::function<std::unique_ptr<TMixture>(TTextStream& stream, const TImportOptions& options)>;
// Loads further files into a model just imported ("--import exomol" takes
// the transitions files after the states file).
using TFurtherFilesFunc =
    std::function<void(TMixture* mixture, const std::vector<std::string>& files)>;
using TRecogniserFunc = std::function<bool(const std::string& fileName)>;
// Reads an observation file (or the clipboard's text) into the mixture's
// observation set; the name is quoted in messages, fractional scales
// intensities (0: none).
using TObservationReadFunc =
    std::function<void(TMixture* mixture, TStream& stream, const std::string& name,
                       double fractional, TObsType obsType, TTakeWeight take)>;

struct TFileFormat {
  // ---- what the format is
  std::string Name;                    // also the importer's name in messages
  std::vector<std::string> Extensions; // lower case, with the dot
  TFurtherTest Test = TFurtherTest::ftNone;
  TFileType Opens = TFileType::fiOverlay;
  bool Foreign = false;          // a model of another program: opening runs the importer
  bool AnyFile = false;          // the row for files no other row takes
  std::string FirstLine;         // a legacy first line holding this phrase (lower case) ...
  bool WholeWord = false;        // ... as a word of its own
  std::string ObservationReader; // the observation reader class of these extensions
  std::string ImportKeyword;     // the kind of "--import"

  // ---- what its module fills in
  std::string OverlayLoader; // the description of its experimental-plot loader
  TMixtureReadFunc Import;
  TFurtherFilesFunc ImportFurther;
  TRecogniserFunc Recognises;
  TObservationReadFunc ReadObservations;

  // Runs the importer; an empty slot raises "Not Yet Implemented".
  std::unique_ptr<TMixture> Run(TTextStream& stream, const TImportOptions& options = {}) const;
  // Whether the extension (lower case, with the dot) is one of the row's.
  bool HasExtension(std::string_view extension) const;
};

// The rows in the order they are tried. References stay valid for the
// program's life (rows are only ever added at the end).
const std::vector<const TFileFormat*>& Formats();
// The row of a name (the importer modules' slots and the tests); raises
// "Unknown file format:" + name.
TFileFormat& Format(std::string_view name);
// Appends a row (a test's stand-in format) and returns it; RemoveFormat
// takes the last such row away again.
TFileFormat& AddFormat(TFileFormat format);
void RemoveFormat(std::string_view name);

// Registers the experimental-plot loader of a row's files (the row's
// extensions are its file mask) and names it in the row.
void RegisterOverlayLoader(std::string_view format, TPlotLoaderFactory factory,
                           const std::string& description);

// The row of a "--import" kind (any case), nullptr when none has it.
const TFileFormat* ImportKind(std::string_view keyword);
// The importer a legacy first line selects (the line in lower case),
// nullptr when no rule matches.
const TFileFormat* ImporterForFirstLine(std::string_view lowerCaseLine);
// The row whose observation reader reads an observation file of this name:
// the first with the extension and a reader, else the system's own format.
const TFileFormat& ObservationFormat(std::string_view fileName);
// The kind of a file by its extension and, where a row asks, its content
// (isProject answers ftIsProject); reader receives the row of a foreign
// model, else nullptr.
TFileType Classify(const std::string& name, bool catAsOverlay, const TFileFormat*& reader,
                   const std::function<bool(const std::string&)>& isProject);

// The extension of a file name: from the last '.' of its last component,
// the dot included, lower case; empty when there is none.
std::string Extension(std::string_view name);

// Hands the observation rows' extensions to the observation readers and
// gives every row without an observation reading of its own the system's
// (start-up, after the readers' classes are registered).
void Init();

} // namespace FileTypes

// An importer: a row of the registry; nullptr stands for the native
// project format.
using TMixtureReader = const FileTypes::TFileFormat*;
using FileTypes::TMixtureReadFunc;
