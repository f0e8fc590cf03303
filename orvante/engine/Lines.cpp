// Calculated lines, the receivers of lines and the stored line list; the
// simulation's entry that fills the list from every species.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "lutils/Units.h"
#include "orvante/engine/Exporter.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/Progress.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

namespace {
Profile::TSectionName g_addInTime("Add In Lines");
Profile::TSectionName g_sortTime("Line List Sorting");
Profile::TSectionName g_makeLineListTime("Make Line List");

using TTimed = Profile::TTimedSection;

int16_t LevelIndex16(int32_t i) {
  RangeCheck(i, INT16_MIN, INT16_MAX);
  return int16_t(i);
}

// The project a line belongs to, through either of its levels; else the
// open project's.
TMixture* LineMixture(const TLine& line) {
  for (TEigenvalues* b : {line.Upper, line.Lower})
    if (b && b->Manifold)
      if (TMixture* x = b->Manifold->Mixture()) return x;
  return dynamic_cast<TMixture*>(Global::GlobalMixture());
}
} // namespace

// ---------------------------------------------------------------------------
// TLine

void TLine::Clear() {
  *this = TLine();
  ColourAndType = Mixture::LineDefaultColour;
}

void TLine::SetColourAndType(int32_t colour, TTransitionType type) {
  ColourAndType = colour & ~TransitionTypeMask;
  if (type == TTransitionType::ttQuadrupole) ColourAndType |= TransitionTypeMask;
}

void TLine::SetUpperIndex(int32_t i) {
  UpperIndex = LevelIndex16(i);
}

void TLine::SetLowerIndex(int32_t i) {
  LowerIndex = LevelIndex16(i);
}

std::string TLine::Branch() const {
  const size_t colon = Name.find(':');
  if (colon == std::string::npos) return std::string();
  return Trim(Name.substr(0, colon));
}

// ---------------------------------------------------------------------------
// TFoundPeak

void TFoundPeak::Clear() {
  *this = TFoundPeak();
}

void TFoundPeak::ConvertUnits(TResonanceUnits newUnits) {
  if (newUnits == Units) return;
  if (Width > 0) Width = double(Units::ConvertWidth(Width, Position, Units, newUnits));
  Position = double(Units::Convert(Position, Units, newUnits));
  Units = newUnits;
}

namespace Mixture {

void ConvertLine(TLine& line, TResonanceUnits from, TResonanceUnits to) {
  if (from == to) return;
  // The width belongs to the old position.
  line.Width = float(Units::ConvertWidth(line.Width, line.Position, from, to));
  line.Position = double(Units::Convert(line.Position, from, to));
}

bool LineListWanted(TPrintLevel level) {
  switch (level) {
  case TPrintLevel::plCSV:
  case TPrintLevel::plText:
  case TPrintLevel::plBinary:
    return true;
  default:
    return level > TPrintLevel::plDetail;
  }
}

} // namespace Mixture

// ---------------------------------------------------------------------------
// TSpectrum

TSpectrum::TSpectrum(TResonanceUnits units, bool popDist)
    : Units(units), Shower(std::make_unique<TShower>()), PopDist(popDist) {
  TSpectrum::Clear();
  SetShower(nullptr, TPrintLevel::plNone);
}

TSpectrum::~TSpectrum() = default;

void TSpectrum::Clear() {
  NLines = 0;
  TotalIntensity = 0;
  HasWidths = false;
  HasZeroWidths = false;
}

void TSpectrum::AddLine(int32_t colour, TTransitionType type, double position, double strength,
                        double width, TResonanceUnits units, const void* extra) {
  if (extra) throw Mixture::NotYet();
  TLine line;
  line.Position = position;
  line.Strength = strength;
  line.Width = float(width);
  line.SetColourAndType(colour, type);
  std::unique_ptr<Exception> e;
  AddLine(line, nullptr, units, e, false, -1);
  if (e) OVWork::RaiseProblem(std::move(e));
}

void TSpectrum::AddIn(TLineList* list) {
  if (list->HasLineshapeFunctions) throw Mixture::NotYet();
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    AddLine(l.Colour(), l.TransitionType(), l.Position, l.Strength, l.Width, list->Units, nullptr);
  }
}

void TSpectrum::AddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e,
                      int32_t first, int32_t step) {
  step = std::max(step, 1);
  std::optional<Progress::TStage> stage;
  if (first == 0) stage.emplace("Accumulating Spectrum", list->NLines / 100);
  // With several workers the caller fills the cache before it starts them.
  if (step == 1 && sim && Units::IsNormalized(sim->GetIntensityUnits(TSimulation::sIntensityUnits)))
    sim->CalculatePartitionFunctions(e);
  TTimed timed(g_addInTime);
  const int32_t n = list->NLines;
  const TResonanceUnits units = list->Units;
  const bool lineshape = list->HasLineshapeFunctions;
  int32_t countdown = 0;
  for (int32_t i = first; i < n; i += step) {
    AddLine(*list->GetPLine(i), sim, units, e, lineshape, i);
    if (first == 0 && --countdown < 0) {
      Progress::SetProgress(i / 100, 0, true);
      countdown = 1000;
    } else if (Worker::Aborted.load(std::memory_order_relaxed)) {
      break;
    }
    if (n - i <= step) break; // i + step would overflow past the end
  }
}

namespace {

// Right-justified in w characters, cut to them when longer (header texts).
std::string HeaderField(std::string_view t, int32_t w) {
  if (w < 0) w = 0;
  if (int64_t(t.size()) > w) return std::string(t.substr(0, size_t(w)));
  return std::string(size_t(w) - t.size(), ' ') + std::string(t);
}

// Right-justified in w characters, never cut (values).
std::string Field(const std::string& t, int32_t w) {
  if (int64_t(t.size()) >= w) return t;
  return std::string(size_t(w) - t.size(), ' ') + t;
}

int32_t Digits(int32_t n) {
  int32_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

} // namespace

void TSpectrum::ShowLine(const TLine& line, TResonanceUnits lineUnits, double threshold,
                         TResonanceUnits showUnits, bool weightColumn,
                         std::unique_ptr<Exception>& e, TIntensityType kind) {
  if (!line.Lower && !(PopDist && line.Upper)) return;
  if (!line.Upper && !PopDist) return;
  TMixture* x = LineMixture(line);
  if (!x || !Shower->Out) return;
  TSimulation* sim = x->GetSimulation(0);
  // A population entry's one level is its lower one; an entry that carries
  // it as the upper level is printed the same way.
  TEigenvalues* lowBlock = line.Lower ? line.Lower : line.Upper;
  const int32_t lowIndex = line.Lower ? line.LowerIndex : line.UpperIndex;
  TMolecule* mol = lowBlock->Molecule();
  const double I = sim ? sim->LineIntensity(line, lineUnits, e, 0) : 0;
  const double A = !PopDist && mol ? mol->EinsteinA(line, lineUnits) : 0;
  TotalIntensity += I;
  switch (kind) {
  case TIntensityType::itI:
    if (I < threshold) return;
    break;
  case TIntensityType::itS:
    if (line.Strength < threshold) return;
    break;
  case TIntensityType::itA:
    if (!PopDist && A < threshold) return;
    break;
  }
  ++LinesPrinted;

  const int32_t P = std::max(x->Precision(), 3);
  const int32_t posW = P + 10;
  const int32_t molW = x->LongestMoleculeName;
  const int32_t manW = x->LongestManifoldName;
  const int32_t symW = PopDist ? x->MaxSymmetryWidth : std::max(x->MaxSymmetryWidth, 2);
  const int32_t stW = Digits(x->MaxBlockSize.load()) + 1;
  const TQuantumNumberFormat qf = x->GetQuantumNumberFormat();
  const bool estUnc = x->GetFlag(TMixture::sShowEstUnc);
  TLine shown = line;
  Mixture::ConvertLine(shown, lineUnits, showUnits);
  const bool table = Shower->Separator == ' ';
  const bool binary = Shower->Separator == '\0';
  TextChannel& out = *Shower->Out;

  std::string jlab = qf == TQuantumNumberFormat::qftJ ? "   J" : " J";
  if (lowBlock->HasFields) jlab.back() = 'M';
  const std::string jt = Trim(jlab);

  if (!HeaderPrinted) {
    HeaderPrinted = true;
    if (table) {
      std::string h = HeaderField("Molecule", molW) + " ";
      if (PopDist) {
        h += HeaderField("M", manW) + " " + jlab + " " + HeaderField("S", symW) +
             HeaderField("#", stW) + HeaderField("    Position", posW);
      } else {
        h += HeaderField("Manifold", manW) + "'" + jlab + "' " + HeaderField("S'", symW) +
             HeaderField("#'", stW) + HeaderField("Manifold", manW) + "\"" + jlab + "\" " +
             HeaderField("S\"", symW) + HeaderField("#\"", stW) + HeaderField("Position", posW);
      }
      if (estUnc) h += " Est Unc ";
      if (weightColumn)
        h += " Wt I      ";
      else if (PopDist)
        h += " I       " + HeaderField("E", posW) + " S      ";
      else
        h += " I       " + HeaderField("Eupper", posW) + HeaderField("Elower", posW) +
             " Spol     A      ";
      h += "  Width";
      out.WriteLn(h);
    } else {
      const std::string& version = Global::VersionInfo();
      Shower->ShowField("Line list produced by " + version);
      Shower->ShowInt(Global::DecodeOrvanteVersion(version));
      Shower->ShowEOL();
      Shower->ShowField("Molecule");
      if (PopDist) {
        for (const std::string& f :
             {std::string("Manifold"), jt, std::string("Sym"), std::string("#")})
          Shower->ShowField(f);
      } else {
        for (const std::string& f :
             {std::string("Upper Manifold"), jt + "'", std::string("Sym'"), std::string("#'"),
              std::string("Lower Manifold"), jt + "\"", std::string("Sym\""), std::string("#\"")})
          Shower->ShowField(f);
      }
      Shower->ShowField("Position");
      if (estUnc) Shower->ShowField("Est Unc");
      if (weightColumn) Shower->ShowField("Wt");
      Shower->ShowField("Intensity");
      if (!weightColumn) {
        if (PopDist) {
          Shower->ShowField("E");
        } else {
          Shower->ShowField("Eupper");
          Shower->ShowField("Elower");
        }
        Shower->ShowField("Spol");
        if (!PopDist) Shower->ShowField("A");
      }
      Shower->ShowField("Width");
      Shower->ShowField("Branch");
      Shower->ShowField("Label");
      Shower->ShowEOL();
    }
  }

  const std::string molName = mol ? mol->GetName() : std::string();
  const std::string label = Mixture::MakeTxName(line);
  const double estErr =
      estUnc ? (PopDist ? Mixture::EstErr(nullptr, lowBlock, -1, lowIndex)
                        : Mixture::EstErr(line.Upper, line.Lower, line.UpperIndex, line.LowerIndex))
             : 0;
  auto levelText = [&](TEigenvalues* b, int32_t index) {
    std::string jtext =
        b->J < 0 && !b->HasFields ? std::string("-") : QuantumNumber::QuantumNumberToStr(b->J, qf);
    jtext = Field(jtext, qf == TQuantumNumberFormat::qftJ ? 5 : 3);
    if (jtext.empty() || jtext[0] != ' ') jtext.insert(0, 1, ' ');
    TMolecule* m = b->Molecule();
    const std::string sym = m ? m->JAdjustedSymName(b->J, b->Symmetry) : IntToStr(b->Symmetry);
    return Field(b->Manifold ? b->Manifold->GetName() : std::string(), manW) + jtext + " " +
           Field(sym, symW) + MathSup::AtLeast(index, stW) + " ";
  };
  auto levelFields = [&](TEigenvalues* b, int32_t index) {
    Shower->ShowField(b->Manifold ? b->Manifold->GetName() : std::string());
    TMolecule* m = b->Molecule();
    if (binary) {
      Shower->ShowInt(b->J);
      Shower->ShowInt(m ? m->JAdjustedSym(b->J, b->Symmetry) : b->Symmetry);
    } else {
      Shower->ShowField(QuantumNumber::QuantumNumberToStr(b->J, qf));
      Shower->ShowField(m ? m->JAdjustedSymName(b->J, b->Symmetry) : IntToStr(b->Symmetry));
    }
    Shower->ShowInt(index);
  };

  // The derivatives: a population entry's level; a pair in one block the
  // difference; otherwise the upper level's, then the lower level's negated.
  std::vector<std::pair<std::string, double>> derivatives;
  if (x->GetFlag(TMixture::sShowDerivatives)) {
    auto add = [&](TEigenvalues* b, int32_t index, double sign) {
      for (const auto& d : b->Derivatives)
        if (d.Node && d.Values)
          derivatives.emplace_back(d.Node->FullParameterName(d.Index, false),
                                   sign * d.Values->GetValue(index));
    };
    if (PopDist) {
      add(lowBlock, lowIndex, 1);
    } else if (line.Upper == line.Lower) {
      for (const auto& d : line.Upper->Derivatives)
        if (d.Node && d.Values)
          derivatives.emplace_back(d.Node->FullParameterName(d.Index, false),
                                   d.Values->GetValue(line.UpperIndex) -
                                       d.Values->GetValue(line.LowerIndex));
    } else {
      add(line.Upper, line.UpperIndex, 1);
      add(line.Lower, line.LowerIndex, -1);
    }
  }

  if (table) {
    std::string r = Field(molName, molW) + " ";
    if (!PopDist) r += levelText(line.Upper, line.UpperIndex);
    r += levelText(lowBlock, lowIndex);
    r += MathSup::AtLeast(shown.Position, posW, P);
    if (estUnc) r += MathSup::DToSMA(estErr, 9, -1);
    if (weightColumn) r += " - ";
    r += MathSup::DToSMA(I, 9, -4);
    if (!weightColumn) {
      if (!PopDist) r += MathSup::AtLeast(line.Upper->GetEnergy(line.UpperIndex), posW, P);
      r += MathSup::AtLeast(lowBlock->GetEnergy(lowIndex), posW, P);
      r += MathSup::DToSMA(shown.Strength, 9, -4);
      if (!PopDist) r += MathSup::DToSMA(A, 9, -4);
    }
    r += MathSup::DToSMA(shown.Width, 9, -4);
    r += " : " + label;
    if (!derivatives.empty()) {
      r += " : ";
      for (const auto& [name, value] : derivatives)
        r += " " + name + " " + FloatToStr(value);
    }
    out.WriteLn(r);
    return;
  }
  Shower->ShowField(molName);
  if (!PopDist) levelFields(line.Upper, line.UpperIndex);
  levelFields(lowBlock, lowIndex);
  Shower->ShowD(shown.Position);
  if (estUnc) Shower->ShowD(estErr);
  if (weightColumn) Shower->ShowField("-");
  Shower->ShowD(I);
  if (!weightColumn) {
    if (!PopDist) Shower->ShowD(line.Upper->GetEnergy(line.UpperIndex));
    Shower->ShowD(lowBlock->GetEnergy(lowIndex));
    Shower->ShowD(shown.Strength);
    if (!PopDist) Shower->ShowD(A);
  }
  Shower->ShowD(shown.Width);
  const size_t colon = label.find(':');
  if (colon == std::string::npos) {
    Shower->ShowField("");
    Shower->ShowField(Trim(label));
  } else {
    Shower->ShowField(Trim(std::string_view(label).substr(0, colon)));
    Shower->ShowField(Trim(std::string_view(label).substr(colon + 1)));
  }
  for (const auto& [name, value] : derivatives) {
    Shower->ShowField(name);
    Shower->ShowD(value);
  }
  Shower->ShowEOL();
}

void TSpectrum::ShowFooter() {
  if (Shower->Out) {
    if (Shower->Separator == ' ') {
      Shower->Out->WriteLn(IntToStr(LinesPrinted) + " Lines above OThreshold, Total intensity = " +
                           MathSup::DToSM(TotalIntensity, 14, -1, false));
    } else {
      Shower->ShowInt(LinesPrinted);
      Shower->ShowD(TotalIntensity);
      Shower->ShowEOL();
    }
  }
  SetShower(nullptr, TPrintLevel::plNone);
}

void TSpectrum::SetShower(TextChannel* t, TPrintLevel level) {
  HeaderPrinted = false;
  if (!t) {
    Shower->Setup(Worker::Log(), level);
    return;
  }
  Shower->Setup(*t, level);
  LinesPrinted = 0;
  TotalIntensity = 0;
}

// ---------------------------------------------------------------------------
// TLineList

TLineList::TLineList(TResonanceUnits units, bool popDist) : TSpectrum(units, popDist) {
  TLineList::Clear();
}

TLineList::~TLineList() {
  try {
    FinishRuns();
  } catch (...) {
  }
  ForgetAhead();
  // A listener may remove itself while it is told.
  auto listeners = std::move(m_freeListeners);
  for (auto& [key, listener] : listeners)
    listener();
}

int64_t TLineList::AddFreeListener(std::function<void()> listener) {
  m_freeListeners.emplace_back(++m_nextListenerKey, std::move(listener));
  return m_nextListenerKey;
}

void TLineList::RemoveFreeListener(int64_t key) {
  std::erase_if(m_freeListeners, [key](const auto& l) { return l.first == key; });
}

void TLineList::Clear() {
  FinishRuns();
  m_expected = 0;
  TSpectrum::Clear();
  MinPosition = 1e99;
  MaxPosition = -1e99;
  m_sortOrder = TLineListSortOrder::lsoNone;
}

namespace {
constexpr size_t HugePage = size_t(2) << 20;
} // namespace

void* Mixture::AllocateLarge(size_t bytes) {
  if (bytes < HugePage) {
    void* p = std::malloc(std::max<size_t>(bytes, 1));
    if (!p) throw std::bad_alloc();
    return p;
  }
  const size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
  void* p = std::aligned_alloc(HugePage, rounded);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  (void)madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void Mixture::FreeLarge(void* p, size_t) noexcept {
  std::free(p);
}

void TLineList::SetCapacity(int32_t n) {
  FinishRuns();
  ForgetAhead();
  RangeCheck(n, NLines, INT32_MAX);
  if (size_t(n) < m_lines.size()) m_lines.resize(size_t(n));
  if (size_t(n) < m_lines.capacity()) {
    // Exactly n entries: a vector cannot shrink to a given capacity itself.
    decltype(m_lines) kept;
    kept.reserve(size_t(n));
    std::move(m_lines.begin(), m_lines.end(), std::back_inserter(kept));
    m_lines.swap(kept);
  } else {
    m_lines.reserve(size_t(n));
  }
  m_capacity = n;
}

int32_t TLineList::NextCapacity(int32_t count) const {
  const int64_t high = int64_t(m_capacity) - 1;
  int64_t n;
  if (high < 200) {
    n = high + 100;
  } else if (high < 10000) {
    n = high + 10000;
  } else {
    // The user may stop the calculation here.
    Progress::CheckMemoryLimit(int64_t(count) * 40);
    n = 2 * int64_t(count);
  }
  return ToInt32(n);
}

void TLineList::Grow(int32_t count) {
  // Reserved, not filled: memory of entries not yet used is not touched.
  const int32_t size = NextCapacity(count);
  if (m_lines.capacity() < size_t(size)) ForgetAhead();
  m_lines.reserve(size_t(size));
  m_capacity = size;
}

void TLineList::AddLine(const TLine& line, TSimulation*, TResonanceUnits units,
                        std::unique_ptr<Exception>&, bool hasLineshape, int32_t) {
  FinishRuns();
  m_sortOrder = TLineListSortOrder::lsoNone;
  const bool grow = int64_t(m_capacity) - 1 <= NLines;
  // `line` may lie in this array, which growing moves.
  TLine copy;
  const TLine* source = &line;
  if (grow) {
    copy = line;
    source = &copy;
    Grow(NLines);
  }
  if (size_t(NLines) < m_lines.size()) {
    m_lines[size_t(NLines)] = *source;
  } else {
    if (m_lines.size() == m_lines.capacity()) ForgetAhead();
    m_lines.push_back(*source);
  }
  HasLineshapeFunctions = HasLineshapeFunctions || hasLineshape;
  if (source->Width > 0)
    HasWidths = true;
  else
    HasZeroWidths = true;
  TLine& stored = m_lines[size_t(NLines)];
  if (units != Units) Mixture::ConvertLine(stored, units, Units);
  ++NLines;
  if (stored.Position < MinPosition) MinPosition = stored.Position;
  if (stored.Position > MaxPosition) MaxPosition = stored.Position;
}

namespace {

// A run of fresh memory faulted in (zero-filled by the kernel) on a worker.
class TPrefault : public TInterlockedComponent {
public:
  TPrefault(char* p, size_t n) : m_p(p), m_n(n) {}
  ~TPrefault() override { BeforeDestruction(); }
  bool Done() const { return m_done.load(std::memory_order_acquire); }

protected:
  void DoMake(uintptr_t) override {
#ifdef MADV_POPULATE_WRITE
    (void)madvise(m_p, m_n, MADV_POPULATE_WRITE);
#endif
    m_done.store(true, std::memory_order_release);
  }
  bool HasCorrectAttributes(uintptr_t) override {
    return m_done.load(std::memory_order_acquire);
  }

private:
  char* m_p;
  size_t m_n;
  std::atomic<bool> m_done{false};
};

// The first write to each page of a new array costs a fault and the
// kernel's zero fill: for a list of millions of lines that was most of
// the calling thread's time once the workers made the lines. The pages of
// the part about to be filled are faulted in on the pool, a piece a worker.
// The lines to come are still held elsewhere meanwhile (they are freed as
// they are copied in), so the list is faulted in a window ahead of the copy
// (FaultAhead), never all at once: the peak grows by the window, not by the
// list.
constexpr size_t FaultAhead = size_t(64) << 20;
// Pieces of a huge page: the zero fill of one takes a few hundred
// microseconds, against microseconds to hand it out. Lists of a few
// megabytes faulted on the calling thread took a fifth of its time.
constexpr size_t Page = 4096, Piece = size_t(2) << 20;
// The pieces that fault in `bytes` from `from`, added to `pieces`; none
// for fewer than `least` bytes.
void PrefaultPieces(void* from, size_t bytes,
                    std::vector<std::unique_ptr<TInterlockedComponent>>& pieces,
                    size_t least = Piece) {
  constexpr size_t Most = size_t(512) << 20;
  if (bytes < least || Worker::NWorkers() == 0 || !Sync::IsMainThread()) return;
  bytes = std::min(bytes, Most);
  // Whole pages only: the partial ones at the ends are left to the writes.
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(from) + Page - 1) / Page * Page;
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(from) + bytes) / Page * Page;
  for (uintptr_t a = lo; a < hi; a += Piece)
    pieces.push_back(std::make_unique<TPrefault>(reinterpret_cast<char*>(a),
                                                 std::min<uintptr_t>(Piece, hi - a)));
}

std::vector<TInterlockedComponent*>
Pointers(const std::vector<std::unique_ptr<TInterlockedComponent>>& pieces) {
  std::vector<TInterlockedComponent*> all;
  all.reserve(pieces.size());
  for (const auto& p : pieces)
    all.push_back(p.get());
  return all;
}

void PrefaultOnPool(void* from, size_t bytes) {
  std::vector<std::unique_ptr<TInterlockedComponent>> pieces;
  PrefaultPieces(from, bytes, pieces);
  Interlock::MakeAll(Pointers(pieces));
}

using TLineArray = std::vector<TLine, TLargeAllocator<TLine>>;

// Lines moved from one array to the places of a bigger one that hold none
// yet, and let go in the old one. Whoever comes first moves them: a worker
// the piece was handed to, or the calling thread, which takes the pieces no
// worker has come to and then waits for the rest; so nothing waits through
// the pool's waits, and every line is moved once whatever happens to the
// hand-out.
class TLineMove : public TInterlockedComponent {
public:
  TLineMove(TLine* from, TLine* to, size_t n) : m_from(from), m_to(to), m_n(n) {}
  ~TLineMove() override { BeforeDestruction(); }
  void MoveHere() {
    if (Claim()) Move();
    while (m_state.load(std::memory_order_acquire) != Done)
      std::this_thread::yield();
  }

protected:
  void DoMake(uintptr_t) override {
    if (Claim()) Move();
  }
  bool HasCorrectAttributes(uintptr_t) override {
    return m_state.load(std::memory_order_acquire) == Done;
  }

private:
  static constexpr int Free = 0, Moving = 1, Done = 2;
  bool Claim() {
    int expected = Free;
    return m_state.compare_exchange_strong(expected, Moving, std::memory_order_acq_rel);
  }
  void Move() {
    for (size_t k = 0; k < m_n; ++k) {
      ::new (static_cast<void*>(m_to + k)) TLine(std::move(m_from[k]));
      m_from[k].~TLine();
    }
    m_state.store(Done, std::memory_order_release);
  }
  TLine* m_from;
  TLine* m_to;
  size_t m_n;
  std::atomic<int> m_state{Free};
};

// The lines of `from` appended to the empty `to`, whose room holds them.
// A list of millions of lines grows by moves of tens of megabytes: copied
// on the calling thread, with the faults of the new pages, they were a
// tenth of its time in the symmetric-top band benchmark. On the pool each
// piece is moved by one thread, which also takes the faults of its pages.
void MoveLines(TLineArray& from, TLineArray& to) {
  const size_t n = from.size();
  constexpr size_t PieceLines = Piece / sizeof(TLine);
  if (n < 2 * PieceLines || Worker::NWorkers() == 0 || !Sync::IsMainThread()) {
    PrefaultOnPool(to.data(), n * sizeof(TLine));
    std::move(from.begin(), from.end(), std::back_inserter(to));
    return;
  }
  std::vector<std::unique_ptr<TInterlockedComponent>> pieces;
  for (size_t k = 0; k < n; k += PieceLines)
    pieces.push_back(
        std::make_unique<TLineMove>(from.data() + k, to.data() + k, std::min(PieceLines, n - k)));
  const std::vector<TInterlockedComponent*> all = Pointers(pieces);
  {
    // Made by the moves (the room is there: the array does not move).
    Mixture::TUnmadeLines scope;
    to.resize(n);
  }
  try {
    Interlock::Expedite(all);
  } catch (...) {
    // Not handed out: moved here below.
  }
  for (const auto& p : pieces)
    static_cast<TLineMove*>(p.get())->MoveHere();
  try {
    Interlock::Forget(all);
  } catch (...) {
    // Every piece is moved; a worker still on its way out of one is waited
    // for as the piece goes.
  }
  // The old places were let go by the moves.
  Mixture::TUnmadeLines scope;
  from.clear();
}

} // namespace

void TLineList::ReserveFor(int64_t more, int64_t ahead) {
  FinishRuns();
  // Only the counts at which one line at a time would have grown the array
  // are visited: a step at `count` when it is full there, else straight to
  // where it next fills.
  for (int64_t count = NLines, end = int64_t(NLines) + std::max<int64_t>(more, 0); count < end;) {
    if (int64_t(m_capacity) - 1 <= count)
      m_capacity = NextCapacity(ToInt32(count++));
    else
      count = std::min<int64_t>(end, int64_t(m_capacity) - 1);
  }
  const int64_t need = int64_t(NLines) + std::max<int64_t>(more, 0);
  // The array moves only when the lines do not fit: the steps count what
  // one line at a time would have grown it to, but an array reserved for
  // the lines expected may hold more (a list of 10^5 lines that fitted
  // was moved once more at its last step).
  if (m_lines.capacity() < size_t(std::max<int64_t>(need, m_lines.empty() ? m_capacity : 0))) {
    ForgetAhead();
    // A list made stretch by stretch grows while it is filled: the lines
    // already in go to the new array once its pages are in, faulted on the
    // pool, not one page at a time by the copy on this thread.
    // Room for four times the lines in: each move faults in new pages, and
    // room reserved but not reached costs no memory.
    decltype(m_lines) fresh;
    const size_t room = m_lines.empty() ? size_t(m_capacity)
                                        : std::max(size_t(m_capacity), size_t(4) * size_t(need));
    // Room for what the run expects (a guess: at most four times the
    // steps' room, or 16 MiB), if it is there: else the steps. A first
    // array taken for the guess was not moved again in the band benchmarks.
    const int64_t most = std::max<int64_t>(4 * int64_t(room), (int64_t(16) << 20) / sizeof(TLine));
    const int64_t expected = std::min<int64_t>(m_expected, most);
    if (expected > int64_t(room)) {
      try {
        fresh.reserve(size_t(expected));
      } catch (const std::bad_alloc&) {
      } catch (const std::length_error&) {
      }
    }
    if (fresh.capacity() < room) fresh.reserve(room);
    if (!m_lines.empty()) MoveLines(m_lines, fresh);
    m_lines.swap(fresh);
  }
  if (m_lines.data() != m_faultedData) {
    m_faultedData = m_lines.data(); // a new array: only what was copied is in
    m_faultedTo = int64_t(m_lines.size());
  }
  // Only what the lines announced will take and the lines expected next, a
  // window at a time: the rest of the room stays untouched. The faults go
  // to the pool and are not waited for: by the time the lines are written
  // the workers have mostly been there (waiting for them, the calling
  // thread made those no worker had come to itself, a seventh of its time
  // in the engine band benchmark); a page written first here is faulted
  // here, and the worker's later fault of it changes nothing.
  const int64_t want =
      std::min<int64_t>(int64_t(m_lines.capacity()), need + std::max<int64_t>(ahead, 0));
  if (want <= m_faultedTo || (more <= 0 && ahead <= 0)) return;
  const int64_t from = std::max<int64_t>(NLines, m_faultedTo);
  const int64_t to = std::min<int64_t>(want, from + int64_t(FaultAhead / sizeof(TLine)));
  std::erase_if(m_ahead, [](const std::unique_ptr<TInterlockedComponent>& p) {
    return static_cast<const TPrefault*>(p.get())->Done();
  });
  const size_t first = m_ahead.size();
  // Smaller runs are worth it too, now that nobody waits for them.
  PrefaultPieces(m_lines.data() + from, size_t(to - from) * sizeof(TLine), m_ahead, 16 * Page);
  std::vector<TInterlockedComponent*> added;
  for (size_t k = first; k < m_ahead.size(); ++k)
    added.push_back(m_ahead[k].get());
  Interlock::Expedite(added);
  m_faultedTo = to;
}

void TLineList::ForgetAhead() {
  if (m_ahead.empty()) return;
  auto ahead = std::move(m_ahead);
  m_ahead.clear();
  Interlock::Forget(Pointers(ahead));
}

namespace {

// Lines of consecutive runs moved to their places in the list, with what
// the list keeps about them; made on a worker.
class TLineCopy : public TInterlockedComponent {
public:
  // Places from `Unmade` on hold no line yet: the lines are made there, not
  // assigned.
  TLineCopy(TLine* To, TLine* Unmade, std::vector<std::vector<TLine>*> Runs, TResonanceUnits From,
            TResonanceUnits Units)
      : m_to(To), m_unmade(Unmade), m_reached(To), m_runs(std::move(Runs)), m_from(From),
        m_units(Units) {
    m_end = To;
    for (const std::vector<TLine>* r : m_runs)
      m_end += r->size();
  }
  ~TLineCopy() override { BeforeDestruction(); }
  double MinPosition = 1e99, MaxPosition = -1e99;
  bool HasWidths = false, HasZeroWidths = false;
  // After a failure, with the copy no longer running: the places it did
  // not come to are given default lines, so that the array holds a line
  // in each place again.
  void MakeTheRest() {
    for (TLine* p = std::max(m_reached, m_unmade); p < m_end; ++p)
      ::new (static_cast<void*>(p)) TLine();
    m_reached = m_end;
  }

protected:
  void DoMake(uintptr_t) override {
    const bool convert = m_from != m_units;
    for (std::vector<TLine>* run : m_runs)
      for (TLine& line : *run) {
        TLine* to = m_reached;
        if (to >= m_unmade)
          ::new (static_cast<void*>(to)) TLine(std::move(line));
        else
          *to = std::move(line);
        m_reached = to + 1;
        TLine& stored = *to;
        if (stored.Width > 0)
          HasWidths = true;
        else
          HasZeroWidths = true;
        if (convert) Mixture::ConvertLine(stored, m_from, m_units);
        if (stored.Position < MinPosition) MinPosition = stored.Position;
        if (stored.Position > MaxPosition) MaxPosition = stored.Position;
      }
    // The runs are used up: their memory goes back here, on the worker, not
    // one run after another on the thread that waits for the copy.
    for (std::vector<TLine>* run : m_runs)
      std::vector<TLine>().swap(*run);
    m_done.store(true, std::memory_order_release);
  }
  bool HasCorrectAttributes(uintptr_t) override { return m_done.load(std::memory_order_acquire); }

private:
  TLine* m_to;
  TLine* m_unmade;
  TLine* m_reached; // the first place not yet written
  TLine* m_end;
  std::vector<std::vector<TLine>*> m_runs;
  TResonanceUnits m_from, m_units;
  std::atomic<bool> m_done{false};
};

} // namespace

void TLineList::AddLineRuns(const std::vector<std::vector<TLine>*>& runs, TResonanceUnits units,
                            bool hasLineshape, bool leave) {
  FinishRuns();
  int64_t total = 0;
  for (const std::vector<TLine>* r : runs)
    total += int64_t(r->size());
  // Lines: some tens of microseconds of copying, and of freeing the runs
  // after, against a few to hand a piece out. With pieces of four times
  // this, the runs of a stretch of small blocks were copied and freed on
  // the calling thread, a tenth of its time in the engine band benchmark.
  // A caller that goes on meanwhile hands out fewer: the first lines of a
  // fresh array fault in its first huge page, which the calling thread
  // zero-filled itself for the first small stretches.
  constexpr int64_t Piece = 4096, LeftPiece = 512;
  if (total < (leave ? LeftPiece : Piece) || Worker::NWorkers() == 0 || !Sync::IsMainThread()) {
    for (std::vector<TLine>* r : runs)
      AddLines(*r, units, hasLineshape);
    return;
  }
  m_sortOrder = TLineListSortOrder::lsoNone;
  ReserveFor(total);
  HasLineshapeFunctions = HasLineshapeFunctions || hasLineshape;
  const size_t base = size_t(NLines), end = base + size_t(total);
  std::vector<std::unique_ptr<TInterlockedComponent>> pieces;
  // The new places are faulted in on the pool before they are made.
  if (int64_t(end) > m_faultedTo && m_lines.data() == m_faultedData) {
    const int64_t from = std::max<int64_t>(m_faultedTo, int64_t(m_lines.size()));
    if (int64_t(end) > from)
      PrefaultPieces(m_lines.data() + from, size_t(int64_t(end) - from) * sizeof(TLine), pieces);
    m_faultedTo = std::max<int64_t>(m_faultedTo, int64_t(end));
  }
  // Made before the places are written: the faults go to the pool first.
  Interlock::MakeAll(Pointers(pieces));
  pieces.clear();
  // The places beyond the lines held are left unmade here and made by the
  // copies: making them here first wrote every new page on this thread (a
  // sixth of its time in the symmetric-top band benchmark). The room is
  // there (ReserveFor), so the array does not move meanwhile.
  TLine* const data = m_lines.data();
  TLine* const unmade = data + std::max(m_lines.size(), base);
  std::vector<std::vector<TLine>*> piece;
  size_t at = base, start = base;
  for (std::vector<TLine>* r : runs) {
    piece.push_back(r);
    at += r->size();
    if (int64_t(at - start) >= Piece) {
      pieces.push_back(
          std::make_unique<TLineCopy>(data + start, unmade, std::move(piece), units, Units));
      piece.clear();
      start = at;
    }
  }
  if (!piece.empty())
    pieces.push_back(
        std::make_unique<TLineCopy>(data + start, unmade, std::move(piece), units, Units));
  if (m_lines.size() < end) {
    Mixture::TUnmadeLines scope;
    m_lines.resize(end);
  }
  m_pending = std::move(pieces);
  m_pendingEnd = int64_t(end);
  try {
    Interlock::Expedite(Pointers(m_pending));
  } catch (...) {
    // Made here, so that the runs are used up as they would have been.
    FinishRuns();
    throw;
  }
  if (!leave) FinishRuns();
}

void TLineList::FinishPendingRuns() {
  // Taken first: a failure leaves nothing pending, and the lines stay as
  // the copies that were made left them, the count where it was.
  auto pending = std::move(m_pending);
  m_pending.clear();
  try {
    Interlock::AwaitAll(Pointers(pending));
  } catch (...) {
    // The copies still running end first; every place gets a line.
    for (auto& c : pending) {
      c->WaitFor();
      static_cast<TLineCopy*>(c.get())->MakeTheRest();
    }
    throw;
  }
  for (auto& c : pending) {
    auto* p = static_cast<TLineCopy*>(c.get());
    HasWidths = HasWidths || p->HasWidths;
    HasZeroWidths = HasZeroWidths || p->HasZeroWidths;
    if (p->MinPosition < MinPosition) MinPosition = p->MinPosition;
    if (p->MaxPosition > MaxPosition) MaxPosition = p->MaxPosition;
  }
  NLines = ToInt32(m_pendingEnd);
}

void TLineList::AddLines(std::vector<TLine>& lines, TResonanceUnits units, bool hasLineshape) {
  FinishRuns();
  if (lines.empty()) return;
  m_sortOrder = TLineListSortOrder::lsoNone;
  // The steps one line at a time would have taken, each at the count it
  // would have met.
  ReserveFor(int64_t(lines.size()));
  HasLineshapeFunctions = HasLineshapeFunctions || hasLineshape;
  const bool convert = units != Units;
  for (TLine& line : lines) {
    if (size_t(NLines) < m_lines.size())
      m_lines[size_t(NLines)] = std::move(line);
    else
      m_lines.push_back(std::move(line));
    TLine& stored = m_lines[size_t(NLines)];
    if (stored.Width > 0)
      HasWidths = true;
    else
      HasZeroWidths = true;
    if (convert) Mixture::ConvertLine(stored, units, Units);
    ++NLines;
    if (stored.Position < MinPosition) MinPosition = stored.Position;
    if (stored.Position > MaxPosition) MaxPosition = stored.Position;
  }
}

TLine TLineList::GetLine(int32_t i) const {
  return *GetPLine(i);
}

TLine* TLineList::GetPLine(int32_t i) {
  RangeCheck(i, 0, int64_t(m_lines.size()) - 1);
  return &m_lines[size_t(i)];
}

const TLine* TLineList::GetPLine(int32_t i) const {
  RangeCheck(i, 0, int64_t(m_lines.size()) - 1);
  return &m_lines[size_t(i)];
}

void TLineList::Swap(int32_t i, int32_t j) {
  std::swap(*GetPLine(i), *GetPLine(j));
}

void TLineList::SetNLines(int32_t n) {
  FinishRuns();
  RangeCheck(n, 0, int64_t(m_lines.size()));
  NLines = n;
  if (n == 0) return;
  MinPosition = 1e99;
  MaxPosition = -1e99;
  for (int32_t i = 0; i < n; ++i) {
    const double p = m_lines[size_t(i)].Position;
    if (p < MinPosition) MinPosition = p;
    if (p > MaxPosition) MaxPosition = p;
  }
}

void TLineList::SetSortOrder(TLineListSortOrder order) {
  if (order == m_sortOrder) return;
  m_sortOrder = order;
  if (order != TLineListSortOrder::lsoPosition) return;
  TTimed timed(g_sortTime);
  QuickSort(0, NLines - 1);
}

void TLineList::QuickSort(int32_t l, int32_t r) {
  if (l >= r) return;
  RangeCheck(l, 0, NLines - 1);
  RangeCheck(r, 0, NLines - 1);
  // A NaN position would break the ordering the sort relies on: such lines
  // go to the end instead of corrupting the array.
  std::sort(m_lines.begin() + l, m_lines.begin() + r + 1, [](const TLine& a, const TLine& b) {
    return a.Position < b.Position || (!std::isnan(a.Position) && std::isnan(b.Position));
  });
}

void TLineList::Delete(int32_t i) {
  RangeCheck(i, 0, NLines - 1);
  if (i == NLines - 1) {
    NLines = i;
    SetCapacity(i);
    return;
  }
  std::move(m_lines.begin() + i + 1, m_lines.begin() + NLines, m_lines.begin() + i);
  --NLines;
  m_lines[size_t(NLines)] = TLine();
}

void TLineList::FindLines(
    double centre, double halfWidth, TResonanceUnits units, int32_t colour,
    const std::function<bool(const TLine& line, int32_t index)>& onCheckLine) {
  const double lo = double(Units::Convert(centre - halfWidth, units, Units));
  const double hi = double(Units::Convert(centre + halfWidth, units, Units));
  const double c = (lo + hi) / 2;
  const double h = std::fabs(hi - c);
  Progress::TStage stage("Finding Lines", NLines);
  for (int32_t i = 0; i < NLines; ++i) {
    const TLine& line = m_lines[size_t(i)];
    const int32_t lc = line.Colour();
    if (lc == Mixture::AnyColourMarker) continue;
    if (colour != Mixture::AnyColourMarker && lc != colour) continue;
    if (!(std::fabs(line.Position - c) <= h)) continue;
    if (onCheckLine && !onCheckLine(line, i)) continue;
    Global::Shell().AddFoundLine(line, Units, i);
    Progress::SetProgress(i, 0, true);
  }
}

bool TLineList::FindPeak(TFoundPeak& peak, TResonanceUnits units, int32_t colour, double f1,
                         double f2) {
  double lo = double(Units::Convert(f1, units, Units));
  double hi = double(Units::Convert(f2, units, Units));
  if (lo > hi) std::swap(lo, hi);
  peak.Clear();
  peak.Units = Units;
  TMNode* node = nullptr;
  double sumI = 0, sumPI = 0;
  for (int32_t i = 0; i < NLines; ++i) {
    const TLine& line = m_lines[size_t(i)];
    const int32_t lc = line.Colour();
    if (lc == Mixture::AnyColourMarker) continue;
    if (colour != Mixture::AnyColourMarker && lc != colour) continue;
    if (!(line.Position >= lo && line.Position <= hi)) continue;
    if (peak.FirstLine < 0) peak.FirstLine = i;
    peak.LastLine = i;
    for (TEigenvalues* b : {line.Upper, line.Lower})
      if (b && b->Manifold) node = node ? node->CommonAncestor(b->Manifold) : b->Manifold;
    TMixture* x = LineMixture(line);
    // A line without levels (a reference list) carries its intensity.
    double I = line.Strength;
    if (x) {
      std::unique_ptr<Exception> e; // an intensity failure only loses this line
      I = x->GetSimulation(0)->LineIntensity(line, Units, e, 0);
    } else if (line.Upper || line.Lower) {
      continue;
    }
    sumI += I;
    sumPI += line.Position * I;
  }
  peak.Position = sumPI / sumI;
  peak.Intensity = sumI;
  peak.Width = 0;
  peak.Fifth = 0;
  peak.Count = peak.FirstLine < 0 ? 0 : peak.LastLine - peak.FirstLine + 1;
  peak.Source = "Calculated";
  peak.Node = node;
  // Lines without intensity have no centroid: publishing one would hand a
  // NaN position to the lines window and the clipboard.
  const bool found = sumI > 0;
  if (node && found) Global::PeakMeasured(peak, 0);
  return found;
}

double TLineList::LargestIntensity(TIntensityType kind) {
  if (NLines == 0) return 0;
  TMixture* x = LineMixture(m_lines[0]);
  TSimulation* sim = x ? x->GetSimulation(0) : nullptr;
  double largest = 0;
  for (int32_t i = 0; i < NLines; ++i) {
    const TLine& line = m_lines[size_t(i)];
    double v = 0;
    switch (kind) {
    case TIntensityType::itI: {
      if (!sim) continue;
      std::unique_ptr<Exception> e;
      v = sim->LineIntensity(line, Units, e, 0);
      break;
    }
    case TIntensityType::itS:
      v = line.Strength;
      break;
    case TIntensityType::itA: {
      TEigenvalues* b = line.Upper ? line.Upper : line.Lower;
      TMolecule* m = b ? b->Molecule() : nullptr;
      if (!m || !line.Upper) continue;
      v = m->EinsteinA(line, Units);
      break;
    }
    }
    if (v > largest) largest = v;
  }
  return largest;
}

void TLineList::ShowLine(int32_t i, TResonanceUnits lineUnits, double threshold,
                         TResonanceUnits showUnits, bool weightColumn,
                         std::unique_ptr<Exception>& e, TIntensityType kind) {
  TSpectrum::ShowLine(*GetPLine(i), lineUnits, threshold, showUnits, weightColumn, e, kind);
}

bool TLineListSorter::InOrder(int32_t i, int32_t j) {
  if (List->SortOrder() != TLineListSortOrder::lsoPosition) return true;
  if (!(List->GetPLine(i)->Position > List->GetPLine(j)->Position)) return true;
  List->Swap(i, j);
  return false;
}

// ---------------------------------------------------------------------------
// The simulation's entry

void TMixture::SetLineList(TLineList* list) {
  m_lineList.reset(list);
  if (list) SetCachedInformationPresent();
}

bool TMixture::AddToSpectrum(TSpectrum* spectrum, std::unique_ptr<Exception>& e, TSimulation* sim) {
  bool result = false;
  e = FixupProperties();
  if (e) return false;
  CheckMatrixElementsAvailable();
  spectrum->SetShower(nullptr, GetPrintLevel());
  const bool listed = Mixture::LineListWanted(GetPrintLevel());
  std::optional<TBatchedLines> batch;
  if (listed) batch.emplace(*spectrum->Shower->Out);
  int32_t nSpecies = 0;
  for (int32_t i = 0; TSpecies* s = GetSpecies(i); ++i) {
    ++nSpecies;
    if (s->GetParameter(TSpecies::pConcentration) == 0) continue;
    if (s->AddToSpectrum(spectrum, e, sim)) result = true;
  }
  if (listed) {
    spectrum->ShowFooter();
    batch->Finish();
  }
  if (!result && !e && nSpecies > 0)
    e = std::make_unique<EReportException>("No transition moments set");
  return result;
}

TLineList* TSimulation::MakeLineList(std::unique_ptr<Exception>& e) {
  TTimed timed(g_makeLineListTime);
  TMixture* mixture = Mixture();
  if (!mixture) throw EReportException("Simulation without mixture");
  mixture->SetLineList(nullptr); // no stale list survives a failed calculation
  auto list = std::make_unique<TLineList>(mixture->GetEUnits(),
                                          Units::IsPopDist(GetIntensityUnits(sIntensityUnits)));
  list->Temperature = GetParameter(pTemperature);
  if (!mixture->AddToSpectrum(list.get(), e, this)) return nullptr;
  TLineList* result = list.get();
  mixture->SetLineList(list.release());
  return result;
}
