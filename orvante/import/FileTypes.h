// The one registry of the file kinds the open, merge and import commands
// know: the extension rows that classify a file, the importer slot of each
// foreign model format, the first-line rules that recognise legacy files
// whatever importer was chosen, and the kinds of "--import". Importer
// modules fill their slots at start-up; a slot nobody filled yet still
// classifies its files, and reading one raises "Not Yet Implemented".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TMixture;
class TTextStream;
struct TImporter;

// An importer: a registry entry below. nullptr stands for the native
// project format.
using TMixtureReader = const TImporter*;

using TMixtureReadFunc = std::function<std::unique_ptr<TMixture>(TTextStream& stream)>;

// One importer slot. Read is empty until its module registers it.
struct TImporter {
  std::string Name;
  TMixtureReadFunc Read;
  // Runs Read; an empty slot raises "Not Yet Implemented".
  std::unique_ptr<TMixture> Run(TTextStream& stream) const;
};

namespace FileTypes {

enum class TFileType : uint8_t { fiParameters, fiObservations, fiOverlay };

enum class TImporterKind : uint8_t {
  ikCALPGM, // SPFIT/SPCAT parameter and variance files
  ikSpecView,
  ikJB95,
  ikSTROTAB,
  ikVIBCA,
  ikExoMol,
  ikHITRAN,
  ikLmatrix,
  ikVexa,       // the older predecessor program's model files
  ikOldOrvante, // this program's own old text format
  ikKEVR,
  ikCount
};

TMixtureReader Importer(TImporterKind kind);
// Fills a slot (an importer module's Init); a later call replaces it.
void RegisterImporter(TImporterKind kind, TMixtureReadFunc read);

// The HITRAN module's test that a ".par" file is a HITRAN line list; empty:
// no file is.
extern std::function<bool(const std::string& fileName)> IsHitranFileHook;

// The ExoMol module's loading of one transitions file into a new project.
extern std::function<void(TMixture* mixture, const std::string& transFile)> LoadExoMolTransHook;

// What an extension row tests beyond the extension.
enum class TFurtherTest : uint8_t { ftNone, ftIsProject, ftNotHitran, ftCatAsOverlay, ftCatAsFile };

struct TFileTypeRow {
  std::vector<std::string_view> Extensions; // lower case, with the dot; empty: any file
  TFurtherTest Test;
  TFileType Result;
  TMixtureReader Reader; // nullptr: no importer (a project, observations or an overlay)
};
// The rows in the order they are tried; the first that applies decides.
const std::vector<TFileTypeRow>& Rows();

// A first-line rule of ImportMixture: the lower-cased first line holds the
// phrase (as a whole word when WholeWord: no letter on either side).
struct TFirstLineRule {
  std::string_view Phrase;
  bool WholeWord;
  TImporterKind Importer;
};
const std::vector<TFirstLineRule>& FirstLineRules();
// The importer a first line selects, nullptr when no rule matches.
TMixtureReader ImporterForFirstLine(std::string_view lowerCaseLine);

// The extension of a file name: from the last '.' of its last component,
// the dot included, lower case; empty when there is none.
std::string Extension(std::string_view name);

} // namespace FileTypes
