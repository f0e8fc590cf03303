#include "orvante/import/Hitran.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "lutils/Units.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/import/ExternalList.h"
#include "orvante/import/FileTypes.h"
#include "utils/CharType.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

Profile::TSectionName g_importTime("Import HITRAN file");
Profile::TSectionName g_stateTime("Find or create HITRAN state");
Profile::TSectionName g_addTime("Add HITRAN line");

// The chunk the loaders read the stream in.
constexpr int64_t ChunkSize = 1 << 20;

// One left-to-right pass turning each pair of blanks into one, into r.
void HalveBlankPairs(std::string_view s, std::string& r) {
  r.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    r += s[i];
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') ++i;
  }
}

// The doubled J at the start of a local-quanta field; -1 when none.
int32_t FirstQuantum(std::string_view q) {
  size_t i = 0;
  while (i < 4 && i < q.size() && q[i] == ' ')
    ++i;
  size_t width;
  switch (i) {
  case 0:
    width = 3;
    break;
  case 1:
    width = 2;
    break;
  case 2:
    width = q.size() > 3 && q[3] == ' ' ? 1 : 3;
    break;
  case 3:
    width = 2;
    break;
  default:
    width = 1;
    break;
  }
  if (i >= q.size()) return -1;
  int32_t J;
  if (!QuantumNumber::TryStrToQuantumNumber(TrimView(q.substr(i, width)), J,
                                            TQuantumNumberFormat::qftJ))
    return -1;
  return J;
}

} // namespace

// ---------------------------------------------------------------------------
// Detection

namespace Hitran {

bool IsHitranBuffer(const std::string& Buffer) {
  int32_t recLen = -1, count = 0;
  size_t p = 0;
  while (p < Buffer.size()) {
    size_t e = Buffer.find_first_of("\r\n", p);
    if (e == std::string::npos) e = Buffer.size();
    const int32_t L = int32_t(e - p);
    if (L == 100 || L == 160) {
      if (recLen < 0) recLen = L;
      if (L == recLen) ++count;
    }
    p = e;
    while (p < Buffer.size() && (Buffer[p] == '\r' || Buffer[p] == '\n'))
      ++p;
  }
  return count > 5;
}

bool IsHitranStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  std::string buf(1024, '\0');
  const int64_t n = Stream.Read(buf.data(), int64_t(buf.size()));
  Stream.SetPosition(start);
  if (n <= 0) return false;
  buf.resize(size_t(n));
  return IsHitranBuffer(buf);
}

bool IsHitranFile(const std::string& FileName) {
  try {
    TFileStream f(FileName, fmOpenRead | UCompat::DefaultShareMode);
    return IsHitranStream(f);
  } catch (...) {
    return false;
  }
}

} // namespace Hitran

// ---------------------------------------------------------------------------
// The record reader

double TBaseHITRANLoader::GF(int32_t Width) {
  const int32_t start = Column;
  const size_t from = size_t(std::max(Column - 1, 0));
  Column += Width;
  // The field in place: a record has a dozen of them.
  std::string_view field;
  if (from < LineBuffer.size()) field = std::string_view(LineBuffer).substr(from, size_t(Width));
  double x = 0;
  if (!MathSup::TryStrToFloatEx(field, x)) {
    const std::string text(field);
    // Where the field starts, so the record can be mended in the file; a
    // stream without a name of its own shows only the extension.
    const std::string& file = Connector.FileName();
    const bool named = !file.empty() && file != Extension;
    FileErr("Bad Floating point value:" + text + " (" + (named ? file + ", " : std::string()) +
            "column " + std::to_string(start) + ")");
    BadField = true;
    return 0;
  }
  return x;
}

std::string TBaseHITRANLoader::F(int32_t Width) {
  return std::string(FV(Width));
}

std::string_view TBaseHITRANLoader::FV(int32_t Width) {
  const size_t from = size_t(std::max(Column - 1, 0));
  Column += Width;
  if (from >= LineBuffer.size()) return {};
  return std::string_view(LineBuffer).substr(from, size_t(Width));
}

namespace {

// A record's characters beyond its layout's length, when they are blanks,
// are no part of it (an editor's trailing blank); anything else there makes
// the line a record of the wrong length.
int32_t RecordLength(const std::string& Line) {
  const size_t n = Line.size();
  for (size_t layout : {size_t(160), size_t(100)})
    if (n > layout && Line.find_first_not_of(' ', layout) == std::string::npos)
      return int32_t(layout);
  return int32_t(n);
}

// The first CR or LF at or after `from`, npos when there is none: a search
// for LF, then for CR before it (the set search compares every byte with
// every member).
size_t LineEnd(const std::string& Text, size_t from) {
  if (from >= Text.size()) return std::string::npos;
  const char* const b = Text.data();
  const char* const e = b + Text.size();
  const void* lf = std::memchr(b + from, '\n', size_t(e - (b + from)));
  const char* stop = lf ? static_cast<const char*>(lf) : e;
  if (const void* cr = std::memchr(b + from, '\r', size_t(stop - (b + from))))
    stop = static_cast<const char*>(cr);
  return stop == e ? std::string::npos : size_t(stop - b);
}

} // namespace

bool TBaseHITRANLoader::Load() {
  if (Extension.empty() && !Hitran::IsHitranStream(Stream)) return false;
  // Only ".par" files are line lists here; a file without an extension that
  // passed the test above is read as well.
  if (!Extension.empty() && Extension != ".par") return false;
  RecLen = -1;
  LineNo = 1;
  RecordCount = 0;
  RefusedCount = 0;
  int32_t firstRecordLength = -1;
  m_streamBytes = -1;
  m_lineOffset = 0;
  try {
    const int64_t start = Stream.Position();
    m_streamBytes = std::max<int64_t>(Stream.Size() - start, 0);
  } catch (...) {
    m_streamBytes = -1;
  }
  std::string data(162, '\0');
  int64_t got = Stream.Read(data.data(), int64_t(data.size()));
  data.resize(size_t(std::max<int64_t>(got, 0)));
  if (data.size() < 100) {
    FileErr("File too short");
    return false;
  }
  const size_t lf = data.find('\n'), cr = data.find('\r');
  if (lf == std::string::npos && cr == std::string::npos && data.size() >= 162) {
    FileErr("Line too long");
    return false;
  }
  // The first line end only estimates the number of records for Setup; each
  // line ends at its own CR, LF or CR LF.
  EOLChar = cr < lf ? '\r' : '\n';
  EOLLen =
      cr != std::string::npos && lf != std::string::npos && (lf == cr + 1 || cr == lf + 1) ? 2 : 1;
  bool atEnd = false, stop = false;
  size_t pos = 0;
  // Counted here: asking the text stream for its position would cost it its
  // look-ahead.
  int64_t bytesRead = std::max<int64_t>(got, 0);
  auto refill = [&] {
    // Keeps the unread tail and appends the next chunk.
    data.erase(0, pos);
    pos = 0;
    const size_t old = data.size();
    data.resize(old + size_t(ChunkSize));
    const int64_t n = Stream.Read(data.data() + old, ChunkSize);
    data.resize(old + size_t(std::max<int64_t>(n, 0)));
    if (n <= 0) atEnd = true;
    bytesRead += std::max<int64_t>(n, 0);
    ChunkRead(bytesRead);
  };
  auto refuse = [&](const std::string& why) {
    FileErr(why);
    ++RefusedCount;
  };
  while (!stop) {
    size_t e = LineEnd(data, pos);
    while (e == std::string::npos && !atEnd) {
      refill();
      e = LineEnd(data, pos);
    }
    if (pos >= data.size() && atEnd) break;
    if (e == std::string::npos) e = data.size();
    m_lineOffset = bytesRead - int64_t(data.size() - pos);
    LineBuffer.assign(data, pos, e - pos);
    pos = e;
    if (pos < data.size()) {
      // CR LF (or LF CR) is one line end; two equal characters are two.
      const char first = data[pos++];
      if (pos >= data.size() && !atEnd) refill();
      if (pos < data.size() && (data[pos] == '\r' || data[pos] == '\n') && data[pos] != first)
        ++pos;
    }
    size_t first = 0;
    while (first + 1 < LineBuffer.size() && LineBuffer[first] == ' ')
      ++first;
    const bool record = first < LineBuffer.size() && CharType::IsCharDigit(LineBuffer[first]);
    const int32_t L = record ? RecordLength(LineBuffer) : int32_t(LineBuffer.size());
    if (!record) {
      // A header of the record length tells the loaders what is coming.
      if (RecLen < 0 && (L == 100 || L == 160)) {
        RecLen = L;
        Setup(RecLen);
      }
      const std::string word = LowerCase(Trim(LineBuffer));
      if (word == "end" || word == "stop") stop = true;
    } else if (const size_t bad = FirstControlCharacter(LineBuffer); bad != std::string::npos) {
      // A record is printable text: anything else is a damaged file, and
      // would reach names and labels of the project.
      refuse(Format("Character code %d in column %d: a record holds printable characters only",
                    int32_t(static_cast<unsigned char>(LineBuffer[bad])), int64_t(bad + 1)));
    } else if (L != 100 && L != 160) {
      refuse(Format("Bad length to line: %d characters, where a record has 100 or 160", L));
    } else if (firstRecordLength >= 0 && L != firstRecordLength) {
      refuse(Format("Bad length to line: %d characters, where the records before it have %d", L,
                    firstRecordLength));
    } else {
      LineBuffer.resize(size_t(L));
      if (firstRecordLength < 0) firstRecordLength = L;
      if (L != RecLen) {
        RecLen = L;
        Setup(RecLen);
      }
      Column = 1;
      BadField = false;
      AddLine();
      ++RecordCount;
    }
    if (!stop) ++LineNo;
  }
  Done();
  return RecordCount > 0;
}

int64_t TBaseHITRANLoader::RecordsAhead() const {
  if (m_streamBytes < 0 || RecLen <= 0) return -1;
  // The last record may end without a line end.
  return (std::max<int64_t>(m_streamBytes - m_lineOffset, 0) + 1) / (RecLen + 1);
}

size_t TBaseHITRANLoader::FirstControlCharacter(const std::string& Line) {
  // A pass without a branch a byte, which the compiler makes many bytes a
  // step, tells a sound record; only a damaged one is searched.
  const auto* p = reinterpret_cast<const unsigned char*>(Line.data());
  unsigned char outside = 0;
  for (size_t i = 0; i < Line.size(); ++i)
    outside |= static_cast<unsigned char>(static_cast<unsigned char>(p[i] - 0x20) >= 0x5F);
  if (!outside) return std::string::npos;
  for (size_t i = 0; i < Line.size(); ++i) {
    const auto c = static_cast<unsigned char>(Line[i]);
    if (c < 0x20 || c >= 0x7F) return i;
  }
  return std::string::npos;
}

// ---------------------------------------------------------------------------
// Stick spectrum

std::unique_ptr<TExperimentalPlotLoader>
THITRANLoader::Create(TExperimentalPlotLoaderConnector& C, TStream& S, const std::string& FileName,
                      TResonanceUnits U, TIntensityUnits I) {
  return std::make_unique<THITRANLoader>(C, S, FileName, U, I);
}

void THITRANLoader::Setup(int32_t RecordLength) {
  const int64_t size = Stream.Size();
  const int32_t points =
      int32_t(std::min<int64_t>(size / std::max(RecordLength + EOLLen, 1), 1 << 30));
  CheckAvailableChannels(2, points, false);
}

void THITRANLoader::AddLine() {
  Column += 3;
  const double position = GF(12), intensity = GF(10);
  // A field that did not convert gives no point (it would stand at 0).
  if (BadField) return;
  m_positions.push_back(position);
  m_intensities.push_back(intensity);
}

void THITRANLoader::Done() {
  const int32_t n = int32_t(m_positions.size());
  if (n <= 0) return;
  Connector.SetLineList(0, true);
  Connector.SetLength(0, n, false, true, true, false);
  for (int32_t i = 0; i < n; ++i) {
    Connector.SetValue(0, 0, i, m_positions[size_t(i)]);
    Connector.SetValue(0, 1, i, m_intensities[size_t(i)]);
  }
  Connector.SetIntensityUnits(TIntensityUnits::cm2WavenumberperMolecule);
  Connector.SetScale(1.0);
}

// ---------------------------------------------------------------------------
// Model import

void TExternalHITRANLoader::Setup(int32_t) {
  if (TSimulation* s = TargetMixture ? TargetMixture->GetSimulation(0) : nullptr)
    s->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::cm2WavenumberperMolecule);
}

TMNode* TExternalHITRANLoader::FindOrCreate(TMNode* Owner, std::string_view Name,
                                            const TClassInfo* Class) {
  for (const TRecentNode& r : m_recent)
    if (r.Node && r.Owner == Owner && r.Name == Name) return r.Node;
  std::string key(Name);
  key += '\0';
  key += std::to_string(reinterpret_cast<uintptr_t>(Owner));
  TMNode*& n = m_nodes[key];
  if (!n) {
    // Found by its name, else made new: a nameless node that an earlier
    // record made must keep its name (the general lookup would rename it).
    std::string clean(Name);
    TMNode::CleanName(clean);
    n = Owner->ComponentWithName(clean, Class, nullptr, false);
    if (!n) {
      n = static_cast<TMNode*>(Class->Create(Owner));
      n->SetName(clean);
    }
  }
  TRecentNode& r = m_recent[m_nextRecent++ % std::size(m_recent)];
  r.Owner = Owner;
  r.Name = Name;
  r.Node = n;
  return n;
}

void TExternalHITRANLoader::AddLine() {
  const std::string_view molecule = TrimView(FV(2));
  m_name.assign(molecule);
  m_name += FV(1); // the isotope
  auto* species =
      static_cast<TSpecies*>(FindOrCreate(TargetMixture, molecule, &TSpecies::StaticClassInfo()));
  auto* mol = static_cast<THITRANMolecule*>(
      FindOrCreate(species, m_name, &THITRANMolecule::StaticClassInfo()));
  TExternalEntry e;
  e.Position = GF(12);
  const double S = GF(10);
  double A = 0;
  if (RecLen > 100)
    A = GF(10);
  else
    Column += 10;
  e.Width = GF(5);
  Column += 5;
  e.LowerEnergy = GF(10);
  const double k = Units::BoltzmannConstants[size_t(TResonanceUnits::cm1)];
  const double ifactor =
      Units::IntensityFactor(e.Position, TResonanceUnits::cm1,
                             TIntensityUnits::cm2WavenumberperMolecule, TTransitionType::ttDipole);
  e.Strength =
      S / ifactor /
      (std::exp(-e.LowerEnergy / (296 * k)) - std::exp(-(e.LowerEnergy + e.Position) / (296 * k)));
  Column += 12;
  const bool short100 = RecLen == 100;
  const int32_t globalW = short100 ? 3 : 15, localW = short100 ? 9 : 15,
                trailing = short100 ? 9 : 19;
  {
    Profile::TTimedSection timed(g_stateTime);
    // Blank global quanta name no manifold: the molecule's default one, which
    // the project file keeps as such (a nameless manifold came back as
    // another one after a save and a load).
    auto manifold = [&](std::string_view field) {
      HalveBlankPairs(TrimView(field), m_name);
      if (m_name.empty()) return mol->DummyManifold();
      return static_cast<THITRANManifold*>(
          FindOrCreate(mol, m_name, &THITRANManifold::StaticClassInfo()));
    };
    e.UpperManifold = manifold(FV(globalW));
    e.LowerManifold = manifold(FV(globalW));
    // Set once: every change of a setting clears the molecule's caches.
    for (THITRANManifold* m : {e.UpperManifold, e.LowerManifold})
      if (!m->GetFlag(TManifold::sInitial)) m->SetFlag(TManifold::sInitial, true);
  }
  const std::string_view upperLocal = FV(localW), lowerLocal = FV(localW);
  // Cut as the project's reader cuts them: an import and its reload hold the
  // same texts.
  e.UpperQuanta = TrimView(upperLocal);
  e.LowerQuanta = TrimView(lowerLocal);
  e.LowerDegeneracy = e.UpperDegeneracy = 0;
  e.LowerJ = e.UpperJ = -1;
  Column += trailing;
  if (RecLen > 100) {
    // Seven columns hold at most 9999999; a text such as "1e300" fits them
    // but is no weight.
    auto weight = [&](const char* which) {
      const int32_t at = Column;
      const double g = GF(7);
      if (BadField) return 0;
      if (!(g >= 0 && g <= 9999999)) {
        FileErr(Format("Bad %s statistical weight: %g (column %d)", which, g, at));
        BadField = true;
        return 0;
      }
      return int32_t(std::lround(g));
    };
    e.UpperDegeneracy = weight("upper");
    e.LowerDegeneracy = weight("lower");
    e.StrengthFromA =
        e.UpperDegeneracy * A /
        Units::IntensityFactor(e.Position, TResonanceUnits::cm1, TIntensityUnits::HzperMolecule,
                               TTransitionType::ttDipole);
    // J from the lower local quanta: a branch letter, then J.
    const std::string& T = e.LowerQuanta;
    int32_t dJ = 0;
    if (T.size() > 1 && QuantumMath::IsDeltaJName(T[0], dJ)) {
      const size_t p = lowerLocal.find(T[0]) + 1; // 1-based column in the field
      int32_t d2 = 0;
      const bool second = QuantumMath::IsDeltaJName(T[1], d2);
      std::string_view jText;
      if (p == 6 || (p == 2 && !second)) {
        jText = lowerLocal.size() > 6 ? lowerLocal.substr(6, 3) : std::string_view();
      } else {
        if (second) dJ = d2;
        const size_t from = second ? p + 1 : p; // 0-based start of p + 1 or p + 2
        jText = from < lowerLocal.size() ? lowerLocal.substr(from, 5) : std::string_view();
      }
      int32_t J;
      if (QuantumNumber::TryStrToQuantumNumber(TrimView(jText), J, TQuantumNumberFormat::qftJ)) {
        e.LowerJ = J;
        e.UpperJ = J + dJ;
      }
    } else {
      e.LowerJ = FirstQuantum(lowerLocal);
      e.UpperJ = FirstQuantum(upperLocal);
    }
  } else {
    ++m_withoutA;
  }
  e.LineNumber = LineNo;
  // A record with a field that did not convert, or at position 0 (whose
  // strength would divide by zero), gives no entry.
  if (BadField || e.Position == 0 || !std::isfinite(e.Strength)) {
    if (!BadField)
      FileErr(e.Position == 0 ? "Line position 0: record skipped"
                              : "No finite line strength: record skipped");
    ++m_skipped;
    return;
  }
  if (const std::string bad = THITRANMolecule::CheckEntry(e); !bad.empty()) {
    FileErr(bad + ": record skipped");
    ++m_skipped;
    return;
  }
  if (!m_reserved) {
    // A file mostly holds one molecule: the first has room for every record
    // (the fix-up gives the room back when the molecule fills less than half).
    m_reserved = true;
    const int64_t n = RecordsAhead();
    if (n > 0 && mol->EntryCount() == 0) {
      // Room the address space refuses is left to the array's growth.
      try {
        mol->ExpectEntries(size_t(n));
      } catch (const std::bad_alloc&) {
      } catch (const std::length_error&) {
      }
    }
  }
  {
    Profile::TTimedSection timed(g_addTime);
    mol->AddEntry(std::move(e));
  }
  ++m_added;
}

void TExternalHITRANLoader::ChunkRead(int64_t BytesRead) {
  Progress::SetProgress(int32_t(std::clamp<int64_t>(BytesRead >> 10, 0, INT32_MAX)), 0, true);
}

void TExternalHITRANLoader::Done() {
  if (m_withoutA > 0)
    Worker::Log().WriteLn(
        "Warning: strengths taken from listed intensities (records without Einstein A) "
        "include the isotopic abundance and 1/Q(296 K)");
  // Builds the levels; its errors are not the import's to report.
  if (TargetMixture) (void)TargetMixture->FixupProperties();
}

// ---------------------------------------------------------------------------
// Import and registration

namespace Hitran {

std::unique_ptr<TMixture> ImportHITRANFile(TTextStream& Stream) {
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  if (TSimulation* s = mix->GetSimulation(0)) s->SetParameter(TSimulation::pTemperature, 296);
  // The loader keeps ".par" (it reads only that extension); the connector
  // carries the stream's own name for the reports.
  TInteractivePlotLoaderConnector connector(nullptr,
                                            Stream.FileName.empty() ? ".par" : Stream.FileName);
  {
    Profile::TTimedSection timed(g_importTime);
    int64_t size = 0;
    try {
      size = Stream.Size();
    } catch (...) {
      size = 0;
    }
    Progress::TStage stage("Importing HITRAN lines",
                           int32_t(std::clamp<int64_t>(size >> 10, 1, INT32_MAX)));
    TExternalHITRANLoader loader(connector, Stream, ".par", TResonanceUnits::cm1,
                                 TIntensityUnits::cm2WavenumberperMolecule);
    loader.TargetMixture = mix.get();
    loader.DoLoad(Worker::Log(), false);
    // An import that made nothing failed: an empty project is no answer to a
    // file of another format or of bad records.
    const std::string file = Stream.FileName.empty() ? std::string("the file") : Stream.FileName;
    const int32_t seen = loader.RecordsSeen();
    if (loader.Added() == 0) {
      if (seen == 0)
        throw EReportException("No HITRAN records in " + file +
                               " (lines of 100 or 160 characters that begin with the molecule "
                               "number)");
      throw EReportException(Format(
          "None of the %d records of %s could be imported (see the messages before)", seen, file));
    }
    if (loader.Added() < seen)
      Worker::Log().WriteLn(Format("Warning: %d of the %d records of %s were not imported",
                                   seen - loader.Added(), seen, file));
  }
  return mix;
}

void Init() {
  FileTypes::RegisterOverlayLoader("HITRAN", &THITRANLoader::Create, "HITRAN Line lists");
  FileTypes::TFileFormat& row = FileTypes::Format("HITRAN");
  row.Import = [](TTextStream& s, const FileTypes::TImportOptions&) { return ImportHITRANFile(s); };
  row.Recognises = [](const std::string& name) { return IsHitranFile(name); };
  TObsReaderClass cls;
  cls.Name = "hitran";
  cls.ForMixture = [](TMixture* x) { return std::make_unique<THITRANReader>(x); };
  cls.ForParent = [](TObservationsReader* p) { return std::make_unique<THITRANReader>(p); };
  Obs::RegisterReaderClass(cls);
}

} // namespace Hitran
