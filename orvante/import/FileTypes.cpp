/*
 * Keeps one ordered table of file formats and answers from it how a file is to be opened, imported
 * or read for observations. MakeRows builds the rows once, and the lookups walk them in order
 * through a parallel list of pointers, so the first matching row wins and the row order is part of
 * the behaviour. Init connects rows that name an observation reader to the Obs module. The table
 * and its list are shared, unlocked state, and AddFormat and RemoveFormat must change both
 * together.
 */
#include "orvante/import/FileTypes.h"

#include <deque>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/fit/ObsReader.h"
#include "utils/RunTime.h"

std::unique_ptr<TMixture> FileTypes::TFileFormat::Run(TTextStream& stream,
                                                      const TImportOptions& options) const {
  if (!Import) throw Mixture::NotYet();
  return Import(stream, options);
}

// The comparison is exact, so the argument needs its dot and lower case, as Extension returns it.
bool FileTypes::TFileFormat::HasExtension(std::string_view extension) const {
  for (const std::string& e : Extensions)
    if (e == extension) return true;
  return false;
}

namespace FileTypes {

namespace {

using enum TFurtherTest;
using enum TFileType;

// The rows, in the order file typing tries them: the first that applies
// decides. A HITRAN line list shares ".par" with SPFIT and is tried first.
std::deque<TFileFormat> MakeRows() {
  // A deque, because growth at its end leaves references to existing rows valid; RowList and the
  // callers of Format hold on to such addresses.
  std::deque<TFileFormat> rows;
  auto row = [&](std::string name, std::vector<std::string> extensions, TFurtherTest test,
                 TFileType opens, bool foreign) -> TFileFormat& {
    TFileFormat& f = rows.emplace_back();
    f.Name = std::move(name);
    f.Extensions = std::move(extensions);
    f.Test = test;
    f.Opens = opens;
    f.Foreign = foreign;
    return f;
  };
  // Project files read as observation files give the lines of their line
  // window; only ".ovt" is taken so.
  row("Orvante", {".ovt"}, ftIsProject, fiParameters, false).ObservationReader = "ovt";
  row("Orvante XML", {".xml"}, ftIsProject, fiParameters, false);
  {
    // Classify takes this row only when its Recognises hook is set and accepts the file; otherwise
    // a ".par" name falls through to SPCAT/SPFIT.
    TFileFormat& f = row("HITRAN", {".par"}, ftRecognised, fiOverlay, false);
    f.ObservationReader = "hitran";
    f.ImportKeyword = "hitran";
  }
  row("SPCAT/SPFIT", {".par", ".var"}, ftNone, fiParameters, true);
  row("SpecView", {".svw"}, ftNone, fiParameters, true);
  row("JB95", {".jbw"}, ftNone, fiParameters, true);
  row("STROTAB", {".sta"}, ftNone, fiParameters, true);
  row("VIBCA", {".vib"}, ftNone, fiParameters, true);
  {
    TFileFormat& f = row("ExoMol", {".states"}, ftNone, fiParameters, true);
    f.ObservationReader = "exomol";
    f.ImportKeyword = "exomol";
  }
  row("ExoMol transitions", {".trans"}, ftNone, fiOverlay, false).ObservationReader = "exomoltrans";
  row("Observations", {".lin", ".obs"}, ftNone, fiObservations, false).ObservationReader =
      "orvante";
  row("JPL catalogue", {".cat", ".mrg"}, ftCatAsFile, fiObservations, false).ObservationReader =
      "jpl";
  row("JPL catalogue overlay", {".cat", ".mrg"}, ftCatAsOverlay, fiOverlay, false)
      .ObservationReader = "jpl";
  // Legacy first lines are tried in row order: these two before KEVR's.
  row("Vexa", {}, ftNone, fiParameters, true).FirstLine = "this is a vexa ";
  row("Old Orvante", {}, ftNone, fiParameters, true).FirstLine = " orvante ";
  {
    // The constants file is known by its first line, its observations by
    // their extension.
    TFileFormat& f = row("KEVR", {".kevr9"}, ftNone, fiOverlay, false);
    f.FirstLine = "idn";
    f.WholeWord = true; // as a mere substring it took every title like "midnight"
    f.ObservationReader = "kevr9";
  }
  // With neither extension nor first line, this row can be reached by its import keyword or its
  // name, but not by Classify.
  row("l matrix", {}, ftNone, fiParameters, true).ImportKeyword = "lmatrix";
  row("Experimental spectrum", {}, ftNone, fiOverlay, false).AnyFile = true;
  return rows;
}

std::deque<TFileFormat>& Rows() {
  static std::deque<TFileFormat> rows = MakeRows();
  return rows;
}

// Rows added for tests are taken away from the end; the count of the table's own.
size_t BuiltIn() {
  // Counts a freshly built table rather than Rows(), so the result is the same even if rows were
  // added before the first call.
  static const size_t n = MakeRows().size();
  return n;
}

std::vector<const TFileFormat*>& RowList() {
  static std::vector<const TFileFormat*> list = [] {
    std::vector<const TFileFormat*> l;
    for (const TFileFormat& f : Rows())
      l.push_back(&f);
    return l;
  }();
  return list;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A rejected hit does not end the search: in "midnight idn" the hit at 1 fails because of the "m"
// before it, and the one at 9 is accepted. Only ASCII letters break a whole word, so "idn2"
// matches. Case counts.
bool HoldsPhrase(std::string_view line, const TFileFormat& f) {
  for (size_t p = line.find(f.FirstLine); p != std::string_view::npos;
       p = line.find(f.FirstLine, p + 1)) {
    if (!f.WholeWord) return true;
    const size_t end = p + f.FirstLine.size();
    const bool before = p > 0 && IsLetter(line[p - 1]);
    const bool after = end < line.size() && IsLetter(line[end]);
    if (!before && !after) return true;
  }
  return false;
}

} // namespace

const std::vector<const TFileFormat*>& Formats() {
  return RowList();
}

TFileFormat& Format(std::string_view name) {
  for (TFileFormat& f : Rows())
    if (f.Name == name) return f;
  throw Exception("Unknown file format:" + std::string(name));
}

// The pointer list has to exist before the row is added. Built afterwards, it would already
// include the new row, and the push_back would enter it twice.
TFileFormat& AddFormat(TFileFormat format) {
  (void)RowList();
  TFileFormat& f = Rows().emplace_back(std::move(format));
  RowList().push_back(&f);
  return f;
}

// Removes only the last row, and only one beyond the table's own; any other name is silently
// ignored. References to the removed row end here.
void RemoveFormat(std::string_view name) {
  std::deque<TFileFormat>& rows = Rows();
  if (rows.size() > BuiltIn() && rows.back().Name == name) {
    RowList().pop_back();
    rows.pop_back();
  }
}

void RegisterOverlayLoader(std::string_view format, TPlotLoaderFactory factory,
                           const std::string& description) {
  // An unknown name throws here, before anything is registered. Extensions ".cat" and ".mrg" give
  // the mask "*.cat;*.mrg".
  TFileFormat& f = Format(format);
  std::string mask;
  for (const std::string& e : f.Extensions)
    mask += (mask.empty() ? "*" : ";*") + e;
  f.OverlayLoader = description;
  ExpPlotLoader::RegisterPlotLoader(factory, description, mask);
}

const TFileFormat* ImportKind(std::string_view keyword) {
  for (const TFileFormat* f : Formats())
    if (!f->ImportKeyword.empty() && SameText(f->ImportKeyword, keyword)) return f;
  return nullptr;
}

const TFileFormat* ImporterForFirstLine(std::string_view line) {
  // Rows without a first line must be skipped, since an empty phrase would be found in every line.
  for (const TFileFormat* f : Formats())
    if (!f->FirstLine.empty() && HoldsPhrase(line, *f)) return f;
  return nullptr;
}

// Goes by extension alone, without the rows' tests: ".par" always yields HITRAN, as the SPFIT row
// has no reader. An extension without a reader falls back to "Observations".
const TFileFormat& ObservationFormat(std::string_view fileName) {
  const std::string ext = Extension(fileName);
  for (const TFileFormat* f : Formats())
    if (!f->ObservationReader.empty() && f->HasExtension(ext)) return *f;
  return Format("Observations");
}

// Sets reader only for a foreign format that opens as parameters, else leaves it null. A missing
// isProject or Recognises counts as a failed test, so an ".xml" file that is no project runs on to
// the catch-all row and opens as an overlay.
TFileType Classify(const std::string& name, bool catAsOverlay, const TFileFormat*& reader,
                   const std::function<bool(const std::string&)>& isProject) {
  reader = nullptr;
  const std::string ext = Extension(name);
  for (const TFileFormat* f : Formats()) {
    // Ends the search whatever the extension, so rows behind this one, such as those from
    // AddFormat, are not reached here.
    if (f->AnyFile) return f->Opens;
    if (!f->HasExtension(ext)) continue;
    bool applies = true;
    switch (f->Test) {
    case ftNone:
      break;
    case ftIsProject:
      applies = isProject && isProject(name);
      break;
    case ftRecognised:
      applies = f->Recognises && f->Recognises(name);
      break;
    case ftCatAsOverlay:
      applies = catAsOverlay;
      break;
    case ftCatAsFile:
      applies = !catAsOverlay;
      break;
    }
    if (!applies) continue;
    if (f->Opens == fiParameters && f->Foreign) reader = f;
    return f->Opens;
  }
  return fiOverlay;
}

std::string Extension(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  // Cutting the directory off first keeps its dots out: "run.1/data" gives an empty string,
  // "run.1/A.PAR" gives ".par".
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : LowerCase(last.substr(dot));
}

// Only the first call has an effect, so rows added later are not connected.
void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  for (TFileFormat& f : Rows()) {
    if (f.ObservationReader.empty()) continue;
    for (const std::string& e : f.Extensions)
      Obs::RegisterReaderExtension(e, f.ObservationReader);
    // A reader function already set on the row is kept.
    if (!f.ReadObservations)
      f.ReadObservations = [](TMixture* mixture, TStream& stream, const std::string& name,
                              double fractional, TObsType obsType, TTakeWeight take) {
        Obs::LoadObservations(mixture, &stream, name, fractional, obsType, take,
                              TValuesPresent{TValueTypes::vPosition});
      };
  }
}

} // namespace FileTypes
