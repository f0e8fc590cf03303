#include "orvante/import/FileTypes.h"

#include <array>

#include "orvante/engine/MixtureRoot.h"
#include "utils/RunTime.h"

std::unique_ptr<TMixture> TImporter::Run(TTextStream& stream) const {
  if (!Read) throw Mixture::NotYet();
  return Read(stream);
}

namespace FileTypes {

namespace {

std::array<TImporter, size_t(TImporterKind::ikCount)>& Slots() {
  static std::array<TImporter, size_t(TImporterKind::ikCount)> slots = {
      TImporter{"SPCAT/SPFIT", {}}, TImporter{"SpecView", {}}, TImporter{"JB95", {}},
      TImporter{"STROTAB", {}},     TImporter{"VIBCA", {}},    TImporter{"ExoMol", {}},
      TImporter{"HITRAN", {}},      TImporter{"l matrix", {}}, TImporter{"Vexa", {}},
      TImporter{"Old Orvante", {}}, TImporter{"KEVR", {}}};
  return slots;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::function<bool(const std::string&)> IsHitranFileHook;
std::function<void(TMixture*, const std::string&)> LoadExoMolTransHook;

TMixtureReader Importer(TImporterKind kind) {
  return &Slots().at(size_t(kind));
}

void RegisterImporter(TImporterKind kind, TMixtureReadFunc read) {
  Slots().at(size_t(kind)).Read = std::move(read);
}

const std::vector<TFileTypeRow>& Rows() {
  using enum TFurtherTest;
  static const std::vector<TFileTypeRow> rows = {
      {{".ovt", ".xml"}, ftIsProject, TFileType::fiParameters, nullptr},
      {{".par"}, ftNotHitran, TFileType::fiParameters, Importer(TImporterKind::ikCALPGM)},
      {{".var"}, ftNone, TFileType::fiParameters, Importer(TImporterKind::ikCALPGM)},
      {{".svw"}, ftNone, TFileType::fiParameters, Importer(TImporterKind::ikSpecView)},
      {{".jbw"}, ftNone, TFileType::fiParameters, Importer(TImporterKind::ikJB95)},
      {{".sta"}, ftNone, TFileType::fiParameters, Importer(TImporterKind::ikSTROTAB)},
      {{".vib"}, ftNone, TFileType::fiParameters, Importer(TImporterKind::ikVIBCA)},
      {{".states"}, ftNone, TFileType::fiParameters, Importer(TImporterKind::ikExoMol)},
      {{".lin", ".obs"}, ftNone, TFileType::fiObservations, nullptr},
      {{".cat", ".mrg"}, ftCatAsFile, TFileType::fiObservations, nullptr},
      {{".cat", ".mrg"}, ftCatAsOverlay, TFileType::fiOverlay, nullptr},
      {{}, ftNone, TFileType::fiOverlay, nullptr},
  };
  return rows;
}

const std::vector<TFirstLineRule>& FirstLineRules() {
  // "idn" only as a word of its own: as a mere substring it took over every
  // file whose title holds a word like "midnight".
  static const std::vector<TFirstLineRule> rules = {
      {"this is a vexa ", false, TImporterKind::ikVexa},
      {" orvante ", false, TImporterKind::ikOldOrvante},
      {"idn", true, TImporterKind::ikKEVR},
  };
  return rules;
}

TMixtureReader ImporterForFirstLine(std::string_view line) {
  for (const TFirstLineRule& r : FirstLineRules()) {
    for (size_t p = line.find(r.Phrase); p != std::string_view::npos;
         p = line.find(r.Phrase, p + 1)) {
      if (!r.WholeWord) return Importer(r.Importer);
      const size_t end = p + r.Phrase.size();
      const bool before = p > 0 && IsLetter(line[p - 1]);
      const bool after = end < line.size() && IsLetter(line[end]);
      if (!before && !after) return Importer(r.Importer);
    }
  }
  return nullptr;
}

std::string Extension(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : LowerCase(last.substr(dot));
}

} // namespace FileTypes
