#include "orvante/import/Hitran.h"

#include <algorithm>
#include <cmath>

#include "lutils/Units.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/import/ExternalList.h"
#include "orvante/import/FileTypes.h"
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

std::string Trimmed(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t'))
    ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
    --b;
  return std::string(s.substr(a, b - a));
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One left-to-right pass turning each pair of blanks into one.
std::string HalveBlankPairs(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    r += s[i];
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') ++i;
  }
  return r;
}

// The doubled J at the start of a local-quanta field; -1 when none.
int32_t FirstQuantum(const std::string& q) {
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
  if (!QuantumNumber::TryStrToQuantumNumber(Trimmed(q.substr(i, width)), J,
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
  const std::string text = F(Width);
  double x = 0;
  if (!MathSup::TryStrToFloatEx(Trimmed(text), x)) {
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
  const size_t from = size_t(std::max(Column - 1, 0));
  Column += Width;
  if (from >= LineBuffer.size()) return {};
  return LineBuffer.substr(from, size_t(Width));
}

bool TBaseHITRANLoader::Load() {
  if (Extension.empty() && !Hitran::IsHitranStream(Stream)) return false;
  // Only ".par" files are line lists here; a file without an extension that
  // passed the test above is read as well.
  if (!Extension.empty() && Extension != ".par") return false;
  RecLen = -1;
  LineNo = 1;
  RecordCount = 0;
  // The first 162 bytes decide the line end.
  std::string data(162, '\0');
  int64_t got = Stream.Read(data.data(), int64_t(data.size()));
  data.resize(size_t(std::max<int64_t>(got, 0)));
  if (data.size() < 100) {
    FileErr("File too short");
    return false;
  }
  const size_t lf = data.find('\n'), cr = data.find('\r');
  if (lf == std::string::npos && cr == std::string::npos) {
    FileErr("Line too long");
    return false;
  }
  if (lf != std::string::npos && cr != std::string::npos) {
    EOLLen = 2;
    EOLChar = lf < cr ? '\n' : '\r';
  } else {
    EOLLen = 1;
    EOLChar = lf != std::string::npos ? '\n' : '\r';
  }
  const char other = EOLChar == '\n' ? '\r' : '\n';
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
  while (!stop) {
    size_t e = data.find(EOLChar, pos);
    while (e == std::string::npos && !atEnd) {
      refill();
      e = data.find(EOLChar, pos);
    }
    if (pos >= data.size() && atEnd) break;
    if (e == std::string::npos) e = data.size();
    LineBuffer.assign(data, pos, e - pos);
    pos = e < data.size() ? e + 1 : e;
    // The second character of a two-character line end.
    if (EOLLen == 2) {
      if (pos >= data.size() && !atEnd) refill();
      if (pos < data.size() && data[pos] == other) ++pos;
    }
    if (!LineBuffer.empty() && LineBuffer.back() == other) LineBuffer.pop_back();
    const int32_t L = int32_t(LineBuffer.size());
    size_t first = 0;
    while (first + 1 < LineBuffer.size() && LineBuffer[first] == ' ')
      ++first;
    const bool record = first < LineBuffer.size() && IsDigit(LineBuffer[first]);
    if (record || (RecLen < 0 && (L == 100 || L == 160))) {
      if (L != RecLen) {
        RecLen = L;
        Setup(RecLen);
      }
    }
    if (record) {
      Column = 1;
      BadField = false;
      AddLine();
      ++RecordCount;
    } else {
      const std::string word = LowerCase(Trimmed(LineBuffer));
      if (word == "end" || word == "stop") stop = true;
    }
    if (!stop) ++LineNo;
  }
  Done();
  return RecordCount > 0;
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
  m_positions.push_back(GF(12));
  m_intensities.push_back(GF(10));
}

void THITRANLoader::Done() {
  if (RecordCount <= 0) return;
  Connector.SetLineList(0, true);
  Connector.SetLength(0, RecordCount, false, true, true, false);
  for (int32_t i = 0; i < RecordCount; ++i) {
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

TMNode* TExternalHITRANLoader::FindOrCreate(TMNode* Owner, const std::string& Name,
                                            const TClassInfo* Class) {
  std::string key = Name;
  key += '\0';
  key += std::to_string(reinterpret_cast<uintptr_t>(Owner));
  TMNode*& n = m_nodes[key];
  if (!n) {
    // Found by its name, else made new: a nameless node that an earlier
    // record made must keep its name (the general lookup would rename it).
    std::string clean = Name;
    TMNode::CleanName(clean);
    n = Owner->ComponentWithName(clean, Class, nullptr, false);
    if (!n) {
      n = static_cast<TMNode*>(Class->Create(Owner));
      n->SetName(clean);
    }
  }
  return n;
}

void TExternalHITRANLoader::AddLine() {
  const std::string molecule = Trimmed(F(2));
  const std::string isotope = F(1);
  auto* species =
      static_cast<TSpecies*>(FindOrCreate(TargetMixture, molecule, &TSpecies::StaticClassInfo()));
  auto* mol = static_cast<THITRANMolecule*>(
      FindOrCreate(species, molecule + isotope, &THITRANMolecule::StaticClassInfo()));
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
  const std::string upperGlobal = HalveBlankPairs(Trimmed(F(globalW)));
  const std::string lowerGlobal = HalveBlankPairs(Trimmed(F(globalW)));
  {
    Profile::TTimedSection timed(g_stateTime);
    e.UpperManifold = static_cast<THITRANManifold*>(
        FindOrCreate(mol, upperGlobal, &THITRANManifold::StaticClassInfo()));
    e.LowerManifold = static_cast<THITRANManifold*>(
        FindOrCreate(mol, lowerGlobal, &THITRANManifold::StaticClassInfo()));
    // Set once: every change of a setting clears the molecule's caches.
    for (THITRANManifold* m : {e.UpperManifold, e.LowerManifold})
      if (!m->GetFlag(TManifold::sInitial)) m->SetFlag(TManifold::sInitial, true);
  }
  const std::string upperLocal = F(localW), lowerLocal = F(localW);
  e.UpperQuanta = Trimmed(upperLocal);
  e.LowerQuanta = Trimmed(lowerLocal);
  e.LowerDegeneracy = e.UpperDegeneracy = 0;
  e.LowerJ = e.UpperJ = -1;
  Column += trailing;
  if (RecLen > 100) {
    e.UpperDegeneracy = int32_t(std::lround(GF(7)));
    e.LowerDegeneracy = int32_t(std::lround(GF(7)));
    e.StrengthFromA =
        e.UpperDegeneracy * A /
        Units::IntensityFactor(e.Position, TResonanceUnits::cm1, TIntensityUnits::HzperMolecule,
                               TTransitionType::ttDipole);
    // J from the lower local quanta: a branch letter, then J.
    const std::string T = e.LowerQuanta;
    int32_t dJ = 0;
    if (T.size() > 1 && QuantumMath::IsDeltaJName(T[0], dJ)) {
      const size_t p = lowerLocal.find(T[0]) + 1; // 1-based column in the field
      int32_t d2 = 0;
      const bool second = QuantumMath::IsDeltaJName(T[1], d2);
      std::string jText;
      if (p == 6 || (p == 2 && !second)) {
        jText = lowerLocal.size() > 6 ? lowerLocal.substr(6, 3) : std::string();
      } else {
        if (second) dJ = d2;
        const size_t from = second ? p + 1 : p; // 0-based start of p + 1 or p + 2
        jText = from < lowerLocal.size() ? lowerLocal.substr(from, 5) : std::string();
      }
      int32_t J;
      if (QuantumNumber::TryStrToQuantumNumber(Trimmed(jText), J, TQuantumNumberFormat::qftJ)) {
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
    if (!BadField) FileErr("Line position 0: record skipped");
    ++m_skipped;
    return;
  }
  Profile::TTimedSection timed(g_addTime);
  mol->AddEntry(e);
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
