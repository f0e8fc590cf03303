// Line shapes, the sampled spectrum and its parallel accumulation.
#include "orvante/spectrum/SpectrumPlot.h"

#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/Molecule.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>

#include "lutils/Units.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/PopFunc.h"
#include "orvante/engine/Progress.h"
#include "orvante/node/MNodeRegistry.h"
#include "orvante/spectrum/Convolve.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "utils/Wofz.h"
#include "utils/Worker.h"
#include "wutils/GraphM.h"

ORV_CLASS_INFO(TLineshape, ",Width=1", Props::Parameter("Width", pWidth))

namespace {

Profile::TSectionName g_convoluteTime("Convolute Spectrum");

using TTimed = Profile::TTimedSection;

// The integer nearest to v, halves to the even one (the default rounding).
double Nearest(double v) {
  return std::nearbyint(v);
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string InsertW(const std::string& text, std::string_view name) {
  std::string out;
  out.reserve(text.size() + 8);
  size_t i = 0;
  while (i < text.size()) {
    if (!IsLetter(text[i])) {
      out += text[i++];
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsLetter(text[j]))
      ++j;
    const std::string_view word(text.data() + i, j - i);
    if (SameText(word, name)) out += 'w';
    out.append(word);
    i = j;
  }
  return out;
}

bool SplitByFraction(TResonanceUnits u) {
  return u == TResonanceUnits::cm1 || u == TResonanceUnits::MHz || u == TResonanceUnits::Kelvin ||
         u == TResonanceUnits::eV;
}

// The Doppler half-splitting of a line at p (plot units): a fraction of p in
// the energy units, else that fraction of its wavenumber, converted back.
double DopplerSplit(double p, double doppler, TResonanceUnits u) {
  if (SplitByFraction(u)) return p * doppler;
  const double f = double(Units::Convert(p, u, TResonanceUnits::cm1));
  return double(Units::ConvertWidth(f * doppler, f, TResonanceUnits::cm1, u));
}

int32_t Processors() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int32_t(n);
}

constexpr int32_t HideColour = Mixture::AnyColourMarker;

// Nearest for |v| < 2^52 without a library call: adding and taking away 2^52
// rounds to the integer in the current mode, halves to the even one, as
// nearbyint does.
double NearestSmall(double v) {
  constexpr double Two52 = 4503599627370496.0;
  return v >= 0 ? (v + Two52) - Two52 : -((-v + Two52) - Two52);
}

// The last wide Voigt table. A plot made again on the same grid with the
// same widths (a simulation run again after its constants changed) takes
// it instead of making 10^6 profile values again; its entries depend on the
// step, the widths and the index alone, so it is the table that would have
// been made, bit for bit.
class TVoigtTables {
public:
  // Narrower tables cost little beside a copy; wider ones are not kept.
  static constexpr int32_t MinHalfWidth = 1 << 14;
  static constexpr int32_t MaxHalfWidth = 1 << 21;

  bool Find(double step, double l, double g, int32_t h, TDoubleArray& shape) {
    std::shared_ptr<const TEntry> e;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      e = m_last;
    }
    if (!e || !e->Is(step, l, g, h)) return false;
    shape = e->table;
    return true;
  }
  void Keep(double step, double l, double g, int32_t h, const TDoubleArray& shape) {
    auto e = std::make_shared<TEntry>();
    e->key[0] = std::bit_cast<uint64_t>(step);
    e->key[1] = std::bit_cast<uint64_t>(l);
    e->key[2] = std::bit_cast<uint64_t>(g);
    e->h = h;
    e->table = shape;
    std::lock_guard<std::mutex> lock(m_lock);
    m_last = std::move(e);
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_last.reset();
  }

private:
  struct TEntry {
    // The widths and step by their bits: -0 and 0 are not taken for one.
    uint64_t key[3] = {0, 0, 0};
    int32_t h = 0;
    TDoubleArray table;
    bool Is(double step, double l, double g, int32_t half) const {
      return key[0] == std::bit_cast<uint64_t>(step) && key[1] == std::bit_cast<uint64_t>(l) &&
             key[2] == std::bit_cast<uint64_t>(g) && h == half;
    }
  };
  std::mutex m_lock;
  std::shared_ptr<const TEntry> m_last;
};

TVoigtTables& VoigtTables() {
  static TVoigtTables tables;
  return tables;
}

// The weight TSimulation::LineIntensity gives a line, settled once for a
// run of lines: a line without levels in intensity units that carry no
// frequency factor weighs a constant per kind of transition times its
// strength (or its square), multiplied in the order LineIntensity uses, so
// the value is the same to the bit. Every other line asks the simulation's
// recipe, which takes each level's population once for the run.
class TLineWeight {
public:
  TLineWeight(TSimulation* sim, TResonanceUnits units) : m_sim(sim) {
    if (!sim) return;
    m_levels.emplace(sim, units);
    const TIntensityUnits u = sim->GetIntensityUnits(TSimulation::sIntensityUnits);
    m_constant = !Units::HasUnits(u) && u != TIntensityUnits::OscillatorStrength;
    m_squared = u == TIntensityUnits::Squared;
    if (!m_constant) return;
    const double scale = sim->GetParameter(TSimulation::pIScale);
    m_factor[0] = Units::IntensityFactor(0, units, u, TTransitionType::ttDipole) * scale;
    m_factor[1] = Units::IntensityFactor(0, units, u, TTransitionType::ttQuadrupole) * scale;
  }
  double operator()(const TLine& line, std::unique_ptr<Exception>& e) {
    if (!m_sim) return line.Strength;
    if (m_constant && !line.Upper && !line.Lower) {
      const double s = line.Strength;
      return m_factor[line.TransitionType() == TTransitionType::ttQuadrupole] *
             (m_squared ? s * s : s);
    }
    return (*m_levels)(line, e);
  }
  // Whether a line without levels weighs Factor(kind) times its strength
  // (Squared: its square), multiplied in that order.
  bool Constant() const { return !m_sim || m_constant; }
  bool Squared() const { return m_sim && m_squared; }
  double Factor(int quadrupole) const { return m_sim ? m_factor[quadrupole] : 1.0; }

private:
  TSimulation* m_sim;
  bool m_constant = false;
  bool m_squared = false;
  double m_factor[2] = {0, 0};
  std::optional<TLineIntensities> m_levels;
};

// What a run of lines needs to know to add its plain sticks: lines without
// a width or levels, of a weight that is a constant per kind of transition
// times the strength (or its square), onto a grid in their own units, with
// no area scaling, Doppler splitting or lifetime factor.
struct TPlainSticks {
  const TLine* lines;
  double fmin, step, margin, points;
  double factor[2];
  double* samples;
  int32_t nLines = 0;
  double total = 0;
  bool any = false; // a stick was added

  // Adds lines from i on while they are plain sticks (or fall outside the
  // grid) and returns the first that is not, or `end`; records up to
  // `limit` may be read ahead. The arithmetic is the general loop's, in its
  // order, so the samples and sums are the same to the bit.
  //
  // The records stream in order but the sticks land at random places of
  // the samples: done together, the two kinds of misses contend and the
  // scatter took three to four times a plain pass over the records. So a
  // run of lines is read first, each stick's sample and weight noted, and
  // then the notes are added, each sample's place fetched a few notes
  // ahead; every sample still takes its lines in list order.
  template <bool Squared> int64_t Add(int64_t i, int64_t end, int64_t limit) {
    constexpr int64_t Run = 1024;
    constexpr int64_t RecordsAhead = 256;
    int32_t at[Run];
    double value[Run];
    const TLine* const l = lines;
    // In locals, which the notes' stores cannot alias.
    const double f0 = fmin, st = step, mg = margin, pts = points;
    const double weights[2] = {factor[0], factor[1]};
    int32_t count = nLines;
    double sum = total;
    while (i < end) {
      const int64_t runEnd = std::min(end, i + Run);
      int64_t m = 0;
      bool other = false;
      for (; i < runEnd; ++i) {
        if (i + RecordsAhead < limit) {
          const char* r = reinterpret_cast<const char*>(l + i + RecordsAhead);
          __builtin_prefetch(r, 0);
          __builtin_prefetch(r + sizeof(TLine) - 1, 0);
        }
        const TLine& line = l[i];
        if (line.Width != 0 || line.Upper || line.Lower) {
          other = true;
          break;
        }
        const double x = (line.Position - f0) / st + mg;
        if (!(x >= 0 && x < pts)) continue;
        const int32_t ct = line.ColourAndType;
        const double strength = line.Strength;
        const double weighted = weights[(ct & TLine::TransitionTypeMask) != 0] *
                                (Squared ? strength * strength : strength);
        if (weighted == 0) continue;
        if ((ct & ~TLine::TransitionTypeMask) == HideColour) continue;
        const int64_t c = int64_t(NearestSmall(x));
        if (c >= int64_t(pts)) continue;
        at[m] = int32_t(c);
        value[m] = weighted;
        ++m;
        ++count;
        sum += weighted;
      }
      Scatter(at, value, m);
      any = any || m > 0;
      if (other) break;
    }
    nLines = count;
    total = sum;
    return i;
  }

  void Scatter(const int32_t* at, const double* value, int64_t m) const {
    constexpr int64_t Ahead = 64;
    double* const s = samples;
    for (int64_t k = 0; k < std::min(m, Ahead); ++k)
      __builtin_prefetch(s + at[k], 1);
    for (int64_t k = 0; k < m; ++k) {
      if (k + Ahead < m) __builtin_prefetch(s + at[k + Ahead], 1);
      s[at[k]] += value[k];
    }
  }
};

} // namespace

// ---------------------------------------------------------------------------
// TConvolutionParameters

void TConvolutionParameters::SetFromSimulation(TSimulation* sim) {
  Gaussian = sim->GetParameter(TSimulation::pGaussian);
  Lorentzian = sim->GetParameter(TSimulation::pLorentzian);
  SMargin = sim->GetParameter(TSimulation::pSMargin);
  Doppler = sim->GetParameter(TSimulation::pDoppler);
  WidthMult = sim->GetSetting(TSimulation::sWidthMult);
  Lineshape = nullptr;
  TMNodeExpr* node = MNodeExpr::ActiveMNodeExpr(sim, &TLineshape::StaticClassInfo());
  if (!node) return;
  if (!node->Compiled && !Trim(node->GetText()).empty()) {
    // A node read from a file is compiled on first use; a text that does
    // not compile leaves the built-in profile.
    if (node->CheckVariables()) node->Compiled.reset();
  }
  if (node->Compiled) Lineshape = static_cast<TLineshape*>(node);
}

double TConvolutionParameters::SumWidths() const {
  double s = Gaussian + Lorentzian;
  if (Lineshape) s += std::fabs(Lineshape->Width());
  return s;
}

void TConvolutionParameters::Zero() {
  Gaussian = 0;
  Lorentzian = 0;
  Doppler = 0;
  Lineshape = nullptr;
}

bool TConvolutionParameters::IsStickSpectrum(double step) const {
  return SumWidths() <= std::fabs(3 * step);
}

double TConvolutionParameters::LineshapeValue(double x, double w, bool stick) const {
  if (Lineshape) return Lineshape->Value(x, Lorentzian + w, Gaussian, stick);
  return Wofz::Voigt(x, Lorentzian + w, Gaussian);
}

void TConvolutionParameters::CheckSensible() const {
  if (Lorentzian < 0) throw EReportException("Negative Lorentzian linewidth");
  if (Gaussian < 0) throw EReportException("Negative Gaussian linewidth");
}

// ---------------------------------------------------------------------------
// TLineshape

void TLineshape::SetupVariables() {
  TMNodeExprVars::SetupVariables();
  V("x", X);
  V("wLor", WLor);
  V("wGau", WGau);
  V("Stick", Stick);
  V("Width", WidthVar);
}

double TLineshape::Value(double x, double wLor, double wGau, bool stick) {
  if (!X) SetupVariables();
  X->SetValue(x);
  WLor->SetValue(wLor);
  WGau->SetValue(wGau);
  Stick->SetValue(stick ? 1 : 0);
  WidthVar->SetValue(Width());
  return Evaluate();
}

int32_t TLineshape::ReadProperties(TDOMElement* element, bool reportUnread) {
  const int32_t count = TMNodeExprVars::ReadProperties(element, reportUnread);
  if (Mixture::ReadVersion(this) < SpectrumPlot::WidthNamesVersion) {
    const std::string converted = SpectrumPlot::ConvertOldLineshapeText(GetText());
    if (converted != GetText()) SetText(converted);
  }
  return count;
}

namespace SpectrumPlot {

std::string ConvertOldLineshapeText(const std::string& text) {
  return InsertW(InsertW(text, "gau"), "lor");
}

namespace {

// The simulation's temperature table reads one point of a spectrum plot
// made at each temperature.
class TTemperatureTablePlot : public TTablePlot {
public:
  TTemperatureTablePlot(TResonanceUnits units, bool popDist) : m_plot(units, popDist) {}
  void MakeFromSimulation(TSimulation* sim, std::unique_ptr<Exception>& e) override {
    m_plot.MakeFromSimulation(sim, false, e);
  }
  void Convolute() override { m_plot.Convolute(); }
  double GetPlot(int32_t point) override { return m_plot.Plot(point); }
  bool IntegratedUnits() const override { return m_plot.IntegratedUints(); }

private:
  TSpectrumPlot m_plot;
};

} // namespace

void RegisterClasses() {
  MNode::RegisterClass<TLineshape, TSimulation>();
  MNode::RegisterClass<TTable, TLineshape>();
  MakeTablePlotHook = [](TSimulation*, TResonanceUnits units, bool popDist) {
    return std::unique_ptr<TTablePlot>(std::make_unique<TTemperatureTablePlot>(units, popDist));
  };
}

namespace {

// The active line-shape function of the state that dominates a level,
// prepared for that level; null when it has none.
TLineShapeFunction* PreparedLevelShape(TEigenvalues* block, int32_t index) {
  if (!block || block->Basis.empty()) return nullptr;
  TBasisState* b = block->GetDominantBasisState(index);
  TLineShapeFunction* f = b && b->State ? b->State->LineShapeFunction() : nullptr;
  if (f) f->PrepareLineshape(block, index);
  return f;
}

TLineShapeFunction* AsLevelShape(const void* shape) {
  // The plots hand the shape through as an opaque pointer; it was made here.
  return static_cast<TLineShapeFunction*>(const_cast<void*>(shape));
}

} // namespace

std::function<void(const TLine&, const void*&, const void*&)> LevelLineshapes =
    [](const TLine& line, const void*& upper, const void*& lower) {
      upper = PreparedLevelShape(line.Upper, line.UpperIndex);
      lower = PreparedLevelShape(line.Lower, line.LowerIndex);
    };
std::function<double(const void*, double)> LevelLineshapeValue =
    [](const void* shape, double v) -> double { return AsLevelShape(shape)->LineshapeValue(v); };
std::function<void(const void*, double, double)> SetLevelLineshapeLine =
    [](const void* shape, double strength, double frequency) {
      auto* f = dynamic_cast<TCustomLineshapeFunction*>(AsLevelShape(shape));
      if (!f) return;
      if (!f->Vx) {
        MNode::MustBeSerial();
        f->SetupVariables();
      }
      f->VStrength->SetValue(strength);
      f->VFrequency->SetValue(frequency);
    };

} // namespace SpectrumPlot

// ---------------------------------------------------------------------------
// TAbstractPlot

void TAbstractPlot::InitializeFromSimulation(TSimulation* sim, bool, bool) {
  Foffset = sim->GetParameter(TSimulation::pFoffset);
  Fmin = sim->GetParameter(TSimulation::pFmin);
  Fmax = sim->GetParameter(TSimulation::pFmax);
  Temperature = sim->GetParameter(TSimulation::pTemperature);
  RefWidth = sim->GetParameter(TSimulation::pRefWidth);
  LifeModel = sim->GetLifeModel();
  PreserveArea = sim->GetFlag(TSimulation::sPreserveArea);
  Units = sim->GetUnits(TSimulation::sPlotUnits);
  IntensityUnits = sim->GetIntensityUnits(TSimulation::sIntensityUnits);
  Clear();
}

bool TAbstractPlot::FindLimits(bool, TSimulation* sim) {
  if (sim) ReadOrWriteLimits(sim);
  return false;
}

void TAbstractPlot::ReadOrWriteLimits(TSimulation* sim) {
  if (sim->GetFlag(TSimulation::sAutoMin))
    sim->ModifyParameter(TSimulation::pYmin, Ymin, false, false);
  else
    Ymin = sim->GetParameter(TSimulation::pYmin);
  if (sim->GetFlag(TSimulation::sAutoMax))
    sim->ModifyParameter(TSimulation::pYmax, Ymax, false, false);
  else
    Ymax = sim->GetParameter(TSimulation::pYmax);
}

void TAbstractPlot::MakeFromSimulation(TSimulation* sim, bool makeList,
                                       std::unique_ptr<Exception>& e) {
  Progress::TStage stage("Simulating Spectrum", 0);
  e.reset();
  TMixture* mixture = sim->Mixture();
  if (mixture && !mixture->LineList() && makeList) sim->MakeLineList(e);
  InitializeFromSimulation(sim, false, true);
  if (e) return;
  if (mixture && mixture->LineList())
    AddIn(mixture->LineList(), sim, e, 0, -1);
  else if (mixture)
    mixture->AddToSpectrum(this, e, sim);
}

void TAbstractPlot::AdjustStrengthAndWidth(double& width, double& strength) const {
  switch (LifeModel) {
  case TLifeModel::lmNone:
    width = 0;
    break;
  case TLifeModel::lmWidth:
    break;
  case TLifeModel::lmProduct:
  case TLifeModel::lmProductWidth:
    strength = RefWidth > 0 ? width * strength / (width + RefWidth) : width * strength;
    if (LifeModel == TLifeModel::lmProduct) width = 0;
    break;
  case TLifeModel::lmParent:
  case TLifeModel::lmParentWidth:
    if (width + RefWidth > 0) strength = strength / (width + RefWidth);
    if (LifeModel == TLifeModel::lmParent) width = 0;
    break;
  case TLifeModel::lmGate:
    strength = std::exp(-width * RefWidth) * strength;
    width = 0;
    break;
  case TLifeModel::lmGateWidth:
    // As the model was defined: the gate factor is not applied here.
    break;
  }
}

// ---------------------------------------------------------------------------
// TSpectrumPlot

void TSpectrumPlot::Clear() {
  TAbstractPlot::Clear();
  Convoluted = false;
  std::fill(Samples.begin(), Samples.end(), 0.0);
  NLines = 0;
  TotalIntensity = 0;
}

void TSpectrumPlot::InitializeFromSimulation(TSimulation* sim, bool zeroWidths, bool setPoints) {
  TAbstractPlot::InitializeFromSimulation(sim, zeroWidths, setPoints);
  OThreshold = sim->GetParameter(TSimulation::pOThreshold);
  Convolution.SetFromSimulation(sim);
  if (zeroWidths) Convolution.Zero();
  if (setPoints) SetNDF(sim->GetSetting(TSimulation::snDF));
}

void TSpectrumPlot::SetNDF(int32_t n) {
  if (n <= 1) throw EReportException("nDF must be > 1");
  nDF = n;
  const double step = Step();
  const TConvolutionParameters& c = Convolution;
  double margin;
  if (c.SMargin >= 0) {
    margin = Nearest(c.SMargin);
  } else {
    const double f = double(Units::Convert(std::max(Fmin, Fmax), Units, TResonanceUnits::cm1));
    const double d = double(Units::ConvertWidth(f * c.Doppler, f, TResonanceUnits::cm1, Units));
    margin = Nearest((c.SumWidths() + std::fabs(d)) * c.WidthMult * std::fabs(c.SMargin) /
                     std::fabs(step));
  }
  // A margin that cannot be held is no margin the grid can take either.
  if (!std::isfinite(margin) || margin > 1e9) throw EReportException("nDF must be > 1");
  Margin = int32_t(margin);
  if (Margin > 0 && Margin < 5) Margin = 5;
  NPoints = nDF + 2 * Margin;
  Samples.resize(size_t(NPoints), 0.0);
  MakeLineshape(Convolution);
}

void TSpectrumPlot::MakeLineshape(const TConvolutionParameters& p) {
  p.CheckSensible();
  UnitShape = false;
  const double step = Step();
  IsStick = p.IsStickSpectrum(step);
  const double sum = p.SumWidths();
  if (IsStick) {
    if (sum > 0) {
      Shape.assign(1, p.LineshapeValue(0, 0, true));
    } else {
      Shape.assign(1, 1.0);
      UnitShape = true;
    }
    return;
  }
  double hd = Nearest(sum * p.WidthMult / std::fabs(step) + 4);
  if (!(hd <= double(nDF) + Margin)) hd = double(nDF) + Margin + 1;
  const int32_t h = int32_t(hd);
  const bool asymmetric = p.Lineshape != nullptr;
  const bool keep =
      !asymmetric && h >= TVoigtTables::MinHalfWidth && h <= TVoigtTables::MaxHalfWidth;
  if (keep && VoigtTables().Find(step, p.Lorentzian, p.Gaussian, h, Shape)) return;
  Shape.assign(size_t(2 * h + 1), 0.0);
  double* const shape = Shape.data();
  auto fill = [&](int32_t lo, int32_t hi) {
    if (!asymmetric) {
      // The Voigt profile along the row of its own widths, the values of
      // LineshapeValue(i step, 0, false) to about 1e-15.
      Wofz::VoigtRow(step, p.Lorentzian, p.Gaussian, lo, hi, shape + h + lo);
      for (int32_t i = lo; i < hi; ++i)
        shape[h - i] = shape[h + i];
      return;
    }
    for (int32_t i = lo; i < hi; ++i) {
      shape[h + i] = p.LineshapeValue(i * step, 0, false);
      shape[h - i] = p.LineshapeValue(-i * step, 0, false);
    }
  };
  // A wide Voigt table is ~10^6 Faddeeva evaluations, longer than the
  // accumulation it serves: it is shared among as many threads as the pool
  // has workers. Each entry depends on its index alone, so the table is the
  // serial one bit for bit. A user line shape evaluates the model's
  // expressions, which are not safe to run concurrently: it stays serial.
  constexpr int32_t MinPerThread = 4096;
  const int32_t threads =
      asymmetric ? 1 : std::min({Processors(), Worker::NWorkers(), (h + 1) / MinPerThread});
  Convolve::InParts(h + 1, threads,
                    [&](int64_t lo, int64_t hi) { fill(int32_t(lo), int32_t(hi)); });
  if (keep) VoigtTables().Keep(step, p.Lorentzian, p.Gaussian, h, Shape);
}

void TSpectrumPlot::ForgetKeptTables() {
  VoigtTables().Forget();
  Convolve::ForgetKept();
}

void TSpectrumPlot::AddLine(int32_t colour, TTransitionType, double position, double intensity,
                            double width, TResonanceUnits lineUnits, const void* levelShape) {
  if (intensity == 0 || colour == HideColour) return;
  const double p = double(Units::Convert(position, lineUnits, Units));
  if (!PreserveArea) intensity *= Units::AreaScaleFactor(p, Units, IntensityUnits);
  if (levelShape) SpectrumPlot::SetLevelLineshapeLine(levelShape, intensity, position);
  AdjustStrengthAndWidth(width, intensity);
  width = double(Units::ConvertWidth(width, position, lineUnits, Units));
  if (Convolution.Doppler != 0) {
    const double split = DopplerSplit(p, Convolution.Doppler, Units);
    intensity *= 0.5;
    AddComponent(p - split, intensity, width, position, lineUnits, levelShape);
    AddComponent(p + split, intensity, width, position, lineUnits, levelShape);
  } else {
    AddComponent(p, intensity, width, position, lineUnits, levelShape);
  }
}

void TSpectrumPlot::AddComponent(double p, double intensity, double width, double position,
                                 TResonanceUnits lineUnits, const void* levelShape) {
  const double step = Step();
  const double astep = std::fabs(step);
  const double x = (p - Fmin) / step + Margin;
  constexpr double Outside = 1073741823.0;
  // 64 bits: a centre far outside plus a wide window must not wrap.
  const int64_t c = std::fabs(x) < Outside ? int64_t(Nearest(x)) : int64_t(Outside);
  double* s = Samples.data();
  if (levelShape) {
    const double n = Shape.size() == 1
                         ? double(Units::ConvertWidth(1, p, Units, lineUnits)) / Shape[0]
                         : std::fabs(double(Units::ConvertWidth(step, p, Units, lineUnits)));
    for (int64_t j = 0; j < NPoints; ++j) {
      const double v =
          double(Units::Convert(p + step * double(j - c), Units, lineUnits)) - position;
      s[j] += SpectrumPlot::LevelLineshapeValue(levelShape, v) * n;
    }
    HasWidths = true;
  } else if (width > 3 * astep) {
    // A line wider than the grid's resolution is spread as its own Lorentzian.
    double nd = Nearest(2.0 * Convolution.WidthMult * width / astep + 4);
    if (!(nd < 4e18)) nd = 4e18;
    const int64_t n = int64_t(std::min(nd, 4e9)); // any window past the array ends there
    if (c + n < 0 || c - n >= NPoints) return;
    double a = width * intensity * 0.5 / M_PI / astep;
    if (Shape.size() == 1) a = a / astep / Shape[0];
    const double b = width * width * 0.25 / (step * step);
    const int64_t lo = std::max<int64_t>(c - n, 0);
    const int64_t hi = std::min<int64_t>(c + n, int64_t(NPoints) - 1);
    for (int64_t j = lo; j <= hi; ++j) {
      const double d = double(j - c);
      s[j] += a / (d * d + b);
    }
    HasWidths = true;
  } else {
    if (c < 0 || c >= NPoints) return;
    double value;
    if (width > 0 && Shape.size() == 1) {
      value = intensity * Convolution.LineshapeValue(0, width, true) / Shape[0];
    } else {
      value = intensity;
      HasZeroWidths = true;
    }
    s[c] += value;
    ++NLines;
    TotalIntensity += value;
    return;
  }
  ++NLines;
  TotalIntensity += intensity;
}

void TSpectrumPlot::AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
                            std::unique_ptr<Exception>& e, bool customShapes, int32_t index) {
  if (!customShapes && line.Width == 0 && nDF > 1) {
    // Rejected before any unit conversion of the intensity.
    const double p = double(Units::Convert(line.Position, units, Units));
    const double x = (p - Fmin) / Step() + Margin;
    if (!(x >= 0 && x < NPoints)) return;
  }
  AddLineUnfiltered(line, sim, units, e, customShapes, index);
}

void TSpectrumPlot::AddLineUnfiltered(const TLine& line, TSimulation* sim, TResonanceUnits units,
                                      std::unique_ptr<Exception>& e, bool customShapes, int32_t) {
  const void* levelShape = nullptr;
  if (!customShapes) {
    if (line.Width < 0) {
      if (!e) e = std::make_unique<EWarningException>("Lines with negative width discarded");
      return;
    }
  } else {
    const void* upper = nullptr;
    const void* lower = nullptr;
    SpectrumPlot::LevelLineshapes(line, upper, lower);
    if (upper && lower) {
      if (!e)
        e = std::make_unique<EWarningException>(
            "Custom lineshapes for both upper and lower states");
      return;
    }
    levelShape = lower ? lower : upper;
  }
  double intensity = line.Strength;
  if (sim && m_runIntensities && sim == m_runSimulation && units == m_runUnits)
    intensity = (*m_runIntensities)(line, e);
  else if (sim)
    intensity = sim->LineIntensity(line, units, e, 0);
  AddLine(line.Colour(), line.TransitionType(), line.Position, intensity, line.Width, units,
          levelShape);
}

void TSpectrumPlot::Convolute() {
  if (Convoluted || Samples.empty()) return;
  TTimed timed(g_convoluteTime);
  // In place: a wide profile's transform writes the result over the
  // samples, with no fresh array (and its pages) per plot.
  Convolve::Samples(Samples, Shape, Samples, std::min(Processors(), Worker::NWorkers()));
  Convoluted = true;
}

bool TSpectrumPlot::FindLimits(bool logarithmic, TSimulation* sim) {
  Convolute();
  const int32_t first = Margin, last = Margin + nDF - 1;
  if (logarithmic) {
    MathSup::PositiveLimits(Samples, Ymin, Ymax, first, last);
    if (Ymin > 0) {
      Ymin = std::log(Ymin);
      Ymax = std::log(Ymax);
    }
  } else {
    MathSup::Limits(Samples, Ymin, Ymax, first, last);
  }
  bool result = true;
  if (Ymin == Ymax) {
    Ymax = Ymin + 1;
    result = false;
  }
  TAbstractPlot::FindLimits(logarithmic, sim);
  return result;
}

void TSpectrumPlot::Show(TGraphM& graph, const TPlotRange& range, bool, bool showAxis,
                         bool logarithmic, TPlotRanges& ranges) {
  if (Colour == HideColour) return;
  Convolute();
  if (Colour != Mixture::ColourNone) {
    const TLineStyle& pen = graph.GetLineStyle();
    graph.StyleP(Colour, pen.Width(), pen.Pattern());
  }
  double x1, x2, y1, y2;
  graph.MapArg(x1, x2, y1, y2);
  TPlotRange r = range;
  if (GraphRange::IsNullPlotRange(range)) {
    FindLimits(logarithmic, nullptr);
    r = GraphRange::PlotRange(graph, 0, 1, Ymin, Ymax, GraphRange::OwnRangeIndex, 0);
  }
  GraphRange::MapFromPlotRange(graph, r);
  const double step = Step();
  const double x0 = Fmin - Foffset;
  const double* s = Samples.data() + Margin;
  if (!IsStick || HasWidths) {
    bool first = true;
    for (int32_t k = 0; k < nDF; ++k) {
      double y = s[k];
      if (logarithmic) {
        if (!(y > 0)) continue;
        y = std::log(y);
      }
      const double x = x0 + k * step;
      if (first)
        graph.ClipPoint(x, y);
      else
        graph.ClipJoin(x, y);
      first = false;
    }
  } else if (logarithmic) {
    for (int32_t k = 0; k < nDF; ++k) {
      if (!(s[k] > 0)) continue;
      const double x = x0 + k * step;
      graph.ClipPoint(x, Ymin);
      graph.ClipJoin(x, std::log(s[k]));
    }
  } else if (SticksOnly) {
    for (int32_t k = 0; k < nDF; ++k) {
      if (!(s[k] > 0)) continue;
      const double x = x0 + k * step;
      graph.ClipPoint(x, 0);
      graph.ClipJoin(x, s[k]);
    }
  } else {
    graph.ClipPoint(x0, 0);
    for (int32_t k = 0; k < nDF; ++k) {
      if (!(s[k] > 0)) continue;
      const double x = x0 + k * step;
      graph.ClipJoin(x, 0);
      graph.ClipJoin(x, s[k]);
      graph.ClipJoin(x, 0);
    }
    graph.ClipJoin(x0 + (nDF - 1) * step, 0);
  }
  if (showAxis && ConsistentUnits()) {
    double wx1, wx2, wy1, wy2;
    graph.MapArg(wx1, wx2, wy1, wy2);
    GraphRange::AxisFromPlotRange(
        r, graph, wx1,
        Units::NameOfIntensityUnit(IntensityUnits, IntegratedUints(), PreserveArea, Units));
  }
  graph.Map(x1, x2, y1, y2);
  GraphRange::AddPlotRange(ranges, r);
}

std::unique_ptr<TSpectrumPlot> TSpectrumPlot::Another(TSimulation* sim) {
  auto p = std::make_unique<TSpectrumPlot>(Units, PopDist);
  p->InitializeFromSimulation(sim, false, false);
  p->MatchGrid(*this);
  return p;
}

void TSpectrumPlot::MatchGrid(const TSpectrumPlot& other, bool samples) {
  Fmin = other.Fmin;
  Fmax = other.Fmax;
  Convolution = other.Convolution;
  nDF = other.nDF;
  Margin = other.Margin;
  NPoints = other.NPoints;
  if (samples || other.Shape.size() <= 1) {
    Shape = other.Shape;
  } else {
    // A plot without samples is a worker's share, merged and never
    // convolved: its lines read only whether the table has one entry and
    // that entry, so a wide table (megabytes) is not copied to every worker.
    Shape.assign(3, 0.0);
    Shape[0] = other.Shape[0];
  }
  IsStick = other.IsStick;
  UnitShape = other.UnitShape;
  if (samples)
    Samples.assign(other.Samples.size(), 0.0);
  else
    TDoubleArray().swap(Samples);
  Clear();
}

void TSpectrumPlot::AddInPlot(TSpectrumPlot& other) {
  const size_t n = std::min(Samples.size(), other.Samples.size());
  for (size_t i = 0; i < n; ++i)
    Samples[i] += other.Samples[i];
  NLines += other.NLines;
  TotalIntensity += other.TotalIntensity;
  HasWidths = HasWidths || other.HasWidths;
  HasZeroWidths = HasZeroWidths || other.HasZeroWidths;
}

void TSpectrumPlot::AddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e,
                          int32_t first, int32_t step) {
  const int32_t w = std::min(Processors(), Worker::NWorkers());
  // Level line shapes evaluate expressions of the model's states, whose
  // variables are made on the main thread at first use: those lists are
  // accumulated serially.
  if (w <= 1 || step > 1 || list->HasLineshapeFunctions || !OVWork::PoolTakesJobs()) {
    SerialAddIn(list, sim, e, first, step);
    return;
  }
  const bool plain = typeid(*this) == typeid(TSpectrumPlot);
  ParallelAddIn(
      list, sim, e,
      [&]() -> std::unique_ptr<TSpectrumPlot> {
        if (!plain) return Another(sim);
        // Another's plot, whose samples its worker makes: the pages of a
        // new array are zeroed where they are first touched, and the
        // workers do that side by side.
        auto p = std::make_unique<TSpectrumPlot>(Units, PopDist);
        p->InitializeFromSimulation(sim, false, false);
        p->MatchGrid(*this, false);
        p->m_deferredSamples = Samples.size();
        return p;
      },
      [this, plain](std::vector<std::unique_ptr<TSpectrumPlot>>& plots) {
        if (!plain) {
          for (auto& p : plots)
            AddInPlot(*p);
          return;
        }
        // The workers' samples are summed in plot order for each sample, as
        // AddInPlot one plot after another would, by runs of samples on
        // several threads.
        const int64_t n = int64_t(Samples.size());
        // A thread is worth its start for some 10^5 samples or more.
        const int32_t threads = int32_t(std::min<int64_t>(
            std::min(Processors(), Worker::NWorkers()), n / (int64_t(1) << 16) + 1));
        Convolve::InParts(n, threads, [&](int64_t lo, int64_t hi) {
          for (auto& p : plots) {
            const int64_t end = std::min<int64_t>(hi, int64_t(p->Samples.size()));
            for (int64_t i = lo; i < end; ++i)
              Samples[size_t(i)] += p->Samples[size_t(i)];
          }
        });
        for (auto& p : plots) {
          NLines += p->NLines;
          TotalIntensity += p->TotalIntensity;
          HasWidths = HasWidths || p->HasWidths;
          HasZeroWidths = HasZeroWidths || p->HasZeroWidths;
        }
      });
}

void TSpectrumPlot::SerialAddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e,
                                int32_t first, int32_t step) {
  if (m_deferredSamples > 0) {
    Samples.assign(m_deferredSamples, 0.0);
    m_deferredSamples = 0;
  }
  step = std::max(step, 1);
  const int64_t n = list->NLines;
  // Share `first` of `step` is one run of consecutive lines: a worker reads
  // its part of the list once, front to back, where every other line of a
  // stride would bring in the whole list.
  const int64_t begin = step > 1 ? n * first / step : first;
  const int64_t end = step > 1 ? n * (first + 1) / step : n;
  const bool reporting = first == 0;
  std::optional<Progress::TStage> stage;
  if (reporting) stage.emplace("Accumulating Spectrum", list->NLines / 100);
  // With several workers the caller fills the cache before it starts them.
  if (step == 1 && sim && Units::IsNormalized(sim->GetIntensityUnits(TSimulation::sIntensityUnits)))
    sim->CalculatePartitionFunctions(e);
  if (begin >= end) return;
  // The share's progress is scaled to the whole list.
  const int64_t shares = step;
  int32_t countdown = 0;
  auto stop = [&](int64_t i) {
    if (reporting && --countdown < 0) {
      Progress::SetProgress(int32_t(std::min<int64_t>((i - begin) * shares, n) / 100), 0, true);
      countdown = 1000;
    } else if (Worker::Aborted.load(std::memory_order_relaxed)) {
      return true;
    }
    return false;
  };
  const TResonanceUnits units = list->Units;
  const bool lineshape = list->HasLineshapeFunctions;
  // Only a plain plot in the list's units without level line shapes takes
  // the loop below; the coloured plot sends each line to its parts too.
  if (units != Units || lineshape || nDF < 2 || Samples.empty() ||
      typeid(*this) != typeid(TSpectrumPlot)) {
    // Each level's population is taken once for the run.
    std::optional<TLineIntensities> run;
    if (sim) run.emplace(sim, units);
    struct TRun {
      TSpectrumPlot& plot;
      ~TRun() { plot.m_runIntensities = nullptr; }
    } guard{*this};
    m_runIntensities = run ? &*run : nullptr;
    m_runSimulation = sim;
    m_runUnits = units;
    for (int64_t i = begin; i < end; ++i) {
      AddLine(*list->GetPLine(int32_t(i)), sim, units, e, lineshape, int32_t(i));
      if (stop(i)) break;
    }
    return;
  }
  // What AddLine, AddLineUnfiltered and AddComponent work out for every line
  // the same way is worked out here once: the grid, the intensity recipe and
  // the unit conversions (none: the list is in the plot's units). The
  // arithmetic on each line is theirs, in their order.
  TLineWeight weight(sim, units);
  const TLine* lines = list->GetPLine(0);
  const double step1 = Step();
  const double astep = std::fabs(step1);
  const double fmin = Fmin;
  const double margin = Margin;
  const double points = double(NPoints);
  const double scale = 1 / step1, offset = Margin - Fmin * scale;
  const bool single = Shape.size() == 1;
  const double shape0 = Shape[0];
  const bool doppler = Convolution.Doppler != 0;
  const bool preserveArea = PreserveArea;
  // Without a lifetime model a line keeps its intensity and loses its
  // width: the common case needs no call per line.
  const bool noLifeModel = LifeModel == TLifeModel::lmNone;
  double* samples = Samples.data();
  constexpr double Outside = 1073741823.0;
  constexpr int64_t Ahead = 64;
  // The counts are kept in locals, which the stores into the samples
  // cannot alias, and written back at the end in the same order of sums.
  int32_t nLines = NLines;
  double total = TotalIntensity;
  bool zeroWidths = HasZeroWidths;
  auto flush = [&] {
    NLines = nLines;
    TotalIntensity = total;
    HasZeroWidths = zeroWidths;
  };
  // Runs of plain sticks go through a loop of their own; a line that is
  // not one comes back here.
  const bool plainRuns =
      weight.Constant() && preserveArea && !doppler &&
      (noLifeModel || LifeModel == TLifeModel::lmWidth || LifeModel == TLifeModel::lmGateWidth);
  TPlainSticks plain{lines,  fmin, step1, margin, points, {weight.Factor(0), weight.Factor(1)},
                     samples};
  const bool squared = weight.Squared();
  // The abort flag and the progress are looked at once a block of lines.
  constexpr int64_t Block = 1024;
  for (int64_t blockStart = begin; blockStart < end; blockStart += Block) {
    const int64_t blockEnd = std::min(end, blockStart + Block);
    for (int64_t i = blockStart; i < blockEnd; ++i) {
      if (plainRuns) {
        plain.nLines = nLines;
        plain.total = total;
        plain.any = false;
        i = squared ? plain.Add<true>(i, blockEnd, end) : plain.Add<false>(i, blockEnd, end);
        nLines = plain.nLines;
        total = plain.total;
        zeroWidths = zeroWidths || plain.any;
        if (i == blockEnd) break;
      }
      // Lines land at random places of the samples: most of the time goes
      // in waiting for those cache lines, so the sample of a line a few
      // lines ahead is fetched early, and its record before that.
      if (i + 4 * Ahead < end) {
        const char* r = reinterpret_cast<const char*>(lines + i + 4 * Ahead);
        __builtin_prefetch(r, 0);
        __builtin_prefetch(r + sizeof(TLine) - 1, 0);
      }
      if (i + Ahead < end) {
        const double x = lines[i + Ahead].Position * scale + offset;
        if (x >= 0 && x < points) __builtin_prefetch(samples + int64_t(x), 1);
      }
      const TLine& line = lines[i];
      const double position = line.Position;
      double width = line.Width;
      double x = 0;
      if (width == 0) {
        // Rejected before any unit conversion of the intensity.
        x = (position - fmin) / step1 + margin;
        if (!(x >= 0 && x < points)) continue;
      } else if (width < 0) {
        if (!e) e = std::make_unique<EWarningException>("Lines with negative width discarded");
        continue;
      }
      const double weighted = weight(line, e);
      if (weighted == 0 || line.Colour() == HideColour) continue;
      double intensity = weighted;
      if (!preserveArea) intensity *= Units::AreaScaleFactor(position, Units, IntensityUnits);
      if (noLifeModel)
        width = 0;
      else
        AdjustStrengthAndWidth(width, intensity);
      if (doppler || width > 3 * astep) {
        // Split or spread lines are few and dear anyway: the general path.
        flush();
        AddLine(line.Colour(), line.TransitionType(), position, weighted, line.Width, units,
                nullptr);
        nLines = NLines;
        total = TotalIntensity;
        zeroWidths = HasZeroWidths;
        continue;
      }
      if (line.Width != 0) x = (position - fmin) / step1 + margin;
      const int64_t c = std::fabs(x) < Outside ? int64_t(NearestSmall(x)) : int64_t(Outside);
      if (c < 0 || c >= NPoints) continue;
      double value;
      if (width > 0 && single) {
        value = intensity * Convolution.LineshapeValue(0, width, true) / shape0;
      } else {
        value = intensity;
        zeroWidths = true;
      }
      samples[c] += value;
      ++nLines;
      total += value;
    }
    if (reporting) {
      try {
        Progress::SetProgress(int32_t(std::min<int64_t>((blockEnd - begin) * shares, n) / 100), 0,
                              true);
      } catch (...) {
        flush(); // an abort leaves the lines added so far counted
        throw;
      }
    } else if (Worker::Aborted.load(std::memory_order_relaxed)) {
      break;
    }
  }
  flush();
}

void TSpectrumPlot::ParallelAddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e,
                                  const std::function<std::unique_ptr<TSpectrumPlot>()>& make,
                                  const std::function<void(TPlots&)>& merge) {
  const int32_t w = std::min(Processors(), Worker::NWorkers());
  if (sim && Units::IsNormalized(sim->GetIntensityUnits(TSimulation::sIntensityUnits)))
    sim->CalculatePartitionFunctions(e);
  // The first exception of any worker stays here; later ones are dropped.
  std::unique_ptr<Exception> shared;
  TPlots plots;
  bool allObtained = true;
  bool started = false;
  try {
    for (int32_t i = 1; i < w; ++i) {
      plots.push_back(make());
      TOrvanteWorker* worker = OVWork::FindJobWorker();
      if (!worker) {
        allObtained = false;
        break;
      }
      started = true;
      worker->AddIn(plots.back().get(), list, sim, shared, i, w);
    }
    // This thread's share goes through the plot's own AddIn, as the
    // workers' do, so that every share is cut from the list the same way.
    if (allObtained)
      AddIn(list, sim, e, 0, w);
    else
      Worker::AbortCalculation();
  } catch (...) {
    // The jobs write into the private plots: they end before those go.
    if (started || !plots.empty()) Worker::WaitNoBusyWorkers({}, 1000);
    throw;
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  merge(plots);
  if (!e) e = std::move(shared);
}
