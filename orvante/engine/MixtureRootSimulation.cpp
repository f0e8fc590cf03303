// The conditions of one calculated spectrum: temperatures, plot range and
// widths, intensity units, fields; copies that track a base simulation; the
// change of plot units and the temperature table.
#include <cmath>
#include <cstring>

#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Progress.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

using P = TMNode;
using IU = TIntensityUnits;

// Holds the settings of one calculated spectrum and turns transition strengths into intensities
// under them. A simulation created beside another takes that one as its base and copies its values
// until a value is set locally, which raises an override flag; reading and writing keep the flags
// and the file in step. TLineIntensities takes a snapshot of the intensity settings and combines
// strength, populations and partition function for a line. ChangePlotUnits rewrites range, widths
// and offset in new units, and TemperatureTable recalculates the spectrum at a series of
// temperatures and logs its centre point.
ORV_CLASS_INFO(
    TSimulation,
    ",OThreshold=1e-6,WidthMult=6,SMargin=-1,Temperature=300,FMin=0,FMax=50000,nDF=2000,"
    "ShowSum=True,Tvib=-1,Tspin=-1"
    ",ScaleMarkSize=True,ShowSymmetry=True,Name=Simulation,IScale=1"
    ",IntensityUnits=Normalized,FortratQno=J,AutoMin=True,AutoMax=True,PlotSplit=0.5,MinI=0.01,"
    "Auto2DY=True",
    Props::Enum<&P::GetSetting, &P::SetSetting>("IntensityUnits", 1, Mixture::IntensityUnitsInfo),
    Props::Enum<&P::GetSetting, &P::SetSetting>("LifeModel", 2, Mixture::LifeModelInfo),
    Props::Enum<&P::GetSetting, &P::SetSetting>("PlotUnits", 3, Mixture::ResonanceUnitsInfo),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("Fluorescence", 4),
    Props::Integer<&P::GetSetting, &P::SetSetting>("nDF", 5),
    Props::Integer<&P::GetSetting, &P::SetSetting>("WidthMult", 6),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("ShowSum", 9),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("ShowParts", 10),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("ShowFortrat", 11),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("UseUpper", 12),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("ShowSymmetry", 13),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("ShowDeltaJ", 14),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("ScaleMarkSize", 15),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("UseSymmetry", 16),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("UseStateNumber", 17),
    Props::Enum<&P::GetSetting, &P::SetSetting>("FortratQno", 18, Mixture::QnoTypeInfo),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("PreserveArea", 19),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("SeparateScales", 20),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("LogScale", 21),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("Show2DPlot", 22),
    Props::Boolean<&P::GetFlag, &P::SetFlag>("Auto2DY", 23),
    Props::Float<&P::GetParameter, &P::SetParameter>("Fmin", 1),
    Props::Float<&P::GetParameter, &P::SetParameter>("Fmax", 2),
    Props::Float<&P::GetParameter, &P::SetParameter>("Temperature", 5),
    Props::Float<&P::GetParameter, &P::SetParameter>("Gaussian", 6),
    Props::Float<&P::GetParameter, &P::SetParameter>("Lorentzian", 7),
    Props::Float<&P::GetParameter, &P::SetParameter>("Foffset", 8),
    Props::Float<&P::GetParameter, &P::SetParameter>("SMargin", 9),
    Props::Float<&P::GetParameter, &P::SetParameter>("OThreshold", 10),
    Props::Float<&P::GetParameter, &P::SetParameter>("RefWidth", 11),
    Props::Float<&P::GetParameter, &P::SetParameter>("Tvib", 12),
    Props::Float<&P::GetParameter, &P::SetParameter>("MinI", 13),
    Props::Float<&P::GetParameter, &P::SetParameter>("Saturation", 14),
    Props::Float<&P::GetParameter, &P::SetParameter>("Tspin", 15),
    Props::Float<&P::GetParameter, &P::SetParameter>("IScale", 16),
    Props::Float<&P::GetParameter, &P::SetParameter>("EField", 17),
    Props::Float<&P::GetParameter, &P::SetParameter>("BField", 18),
    Props::Float<&P::GetParameter, &P::SetParameter>("Doppler", 19),
    Props::Float<&P::GetParameter, &P::SetParameter>("PlotSplit", 20),
    Props::Float<&P::GetParameter, &P::SetParameter>("Ymin2D", 21),
    Props::Float<&P::GetParameter, &P::SetParameter>("Ymax2D", 22))

namespace SpectrumPlot {
// Filled in from elsewhere; while it is empty TemperatureTable throws instead of calculating.
std::function<std::unique_ptr<TTablePlot>(TSimulation*, TResonanceUnits, bool)> MakeTablePlotHook;
}

// Shared by all simulations, so the prompt offers the last answer whichever simulation it was
// given for. At first that is a step of 100.
std::string TSimulation::LastTemperatureAnswer = "100";

TSimulation::TSimulation(TMNode* owner) : TStretchableMNode(owner) {
  UnscaledParameters += ",OThreshold,SMargin,Temperature,MinI,Tvib,Saturation,EField,BField,Tspin,"
                        "Doppler,PlotSplit,IScale"
                        ",Foffset,Fmin,Fmax,Gaussian,Lorentzian,Ymin,Ymax,Ymin2D,Ymax2D";
}

void TSimulation::Constructed() {
  TInherited::Constructed();
  Shown = false;
  // Settings and parameters are numbered from 1, so the flag arrays have one extra element and
  // index 0 goes unused. They must be sized before UpdateBaseNode, which indexes them.
  m_overrideSettings.assign(size_t(NSettings()) + 1, 0);
  m_overrideParameters.assign(size_t(GetNParameters()) + 1, 0);
  // Until this is set, SetParameter does not clear the mixture's cache for a change of field.
  m_constructed = true;
  if (TMNode* owner = Owner())
    for (int32_t i = 0; i < owner->Count(); ++i)
      if (auto* s = dynamic_cast<TSimulation*>(owner->GetItem(i)); s && s != this) {
        // The first other simulation under the same owner becomes the base. All flags are still 0
        // here, so the new simulation starts with the base's values.
        UpdateBaseNode(s);
        break;
      }
}

// Null when the owner is not a mixture; callers have to allow for that.
TMixture* TSimulation::Mixture() const {
  return dynamic_cast<TMixture*>(Owner());
}

TStaticFields TSimulation::GetExField() const {
  return {GetParameter(pEField), GetParameter(pBField), 0};
}

// Goes through SetParameter, so that a changed field clears the mixture's cache and counts as an
// override of the base.
void TSimulation::SetExField(const TStaticFields& f) {
  SetParameter(pEField, f.E);
  SetParameter(pBField, f.B);
}

bool TSimulation::HasFields() const {
  return GetParameter(pEField) != 0 || GetParameter(pBField) != 0;
}

bool TSimulation::HasWidths() const {
  return GetParameter(pGaussian) != 0 || GetParameter(pLorentzian) != 0 ||
         GetParameter(pDoppler) != 0;
}

// ---------------------------------------------------------------------------
// Tracking a base simulation

void TSimulation::ResetOverride() {
  // Clears the flags but not the values: the local numbers stay until UpdateBaseNode next copies
  // the base.
  std::fill(m_overrideSettings.begin(), m_overrideSettings.end(), 0);
  std::fill(m_overrideParameters.begin(), m_overrideParameters.end(), 0);
}

// Passing null ends the tracking and keeps the present values. With a base, values that are not
// overridden are copied from it.
void TSimulation::UpdateBaseNode(TSimulation* base) {
  m_baseNode = base;
  if (!base) return;
  // The two simulations may differ in their number of parameters; only numbers that both have are
  // copied.
  const int32_t np = std::min(GetNParameters(), base->GetNParameters());
  for (int32_t i = 1; i <= np; ++i)
    if (!m_overrideParameters[size_t(i)]) ModifyParameter(i, base->GetParameter(i), true, true);
  // The copies use ModifyParameter and ModifySetting rather than the Set methods, which would
  // compare with the old value and mark the copied one as overridden.
  const int32_t ns = std::min(NSettings(), base->NSettings());
  for (int32_t i = 1; i <= ns; ++i)
    if (!m_overrideSettings[size_t(i)]) ModifySetting(i, base->GetSetting(i), true, true);
}

std::string TSimulation::GetDefaultSettings(int32_t i) const {
  // The word that SettingToStr gives for a tracked setting and SetSettingFromStr accepts.
  if (m_baseNode) return "Track";
  return TStretchableMNode::GetDefaultSettings(i);
}

double TSimulation::GetDefaultParameters(int32_t i) const {
  // A value absent from a file keeps tracking its base.
  if (m_baseNode && i < int32_t(m_overrideParameters.size()) && !m_overrideParameters[size_t(i)] &&
      i <= m_baseNode->GetNParameters())
    return m_baseNode->GetParameter(i);
  return TStretchableMNode::GetDefaultParameters(i);
}

// With a base, a finite value that differs from the present one becomes an override, while NaN or
// infinity means going back to the base. Setting a tracked 300 to 300 leaves it tracked. The
// comparisons need the old value, so ModifyParameter comes last.
void TSimulation::SetParameter(int32_t i, double value) {
  if ((i == pEField || i == pBField) && m_constructed) {
    // Every eigenvalue block depends on the fields.
    if (TMixture* m = Mixture(); m && (value != GetParameter(i) || !std::isfinite(value)))
      m->ClearCache(true);
  }
  if (m_baseNode && i < int32_t(m_overrideParameters.size())) {
    if (!std::isfinite(value)) {
      m_overrideParameters[size_t(i)] = 0;
      // From here on value is the base's number. If the base has no such parameter, the non-finite
      // value itself is passed on.
      value = i <= m_baseNode->GetNParameters() ? m_baseNode->GetParameter(i) : value;
    } else if (value != GetParameter(i)) {
      m_overrideParameters[size_t(i)] = 1;
    }
  }
  ModifyParameter(i, value, true, true);
}

// An integer has no spare value to mean tracking, so unlike SetParameter this can only raise the
// flag; the text Track in SetSettingFromStr lowers it.
void TSimulation::SetSetting(int32_t i, int32_t value) {
  if (m_baseNode && i < int32_t(m_overrideSettings.size()) && value != GetSetting(i))
    m_overrideSettings[size_t(i)] = 1;
  ModifySetting(i, value, true, true);
}

void TSimulation::SetSettingFromStr(int32_t i, std::string_view text) {
  // Track has this meaning only with a base. Otherwise the text goes to the inherited conversion
  // like any other.
  if (m_baseNode && SameText(text, "Track")) {
    if (i < int32_t(m_overrideSettings.size())) m_overrideSettings[size_t(i)] = 0;
    MNode::PerformMNodeNotification(this, TMNodeChange::mnSettingChange, i);
    return;
  }
  TStretchableMNode::SetSettingFromStr(i, text);
}

std::string TSimulation::SettingToStr(int32_t i) const {
  if (m_baseNode && i < int32_t(m_overrideSettings.size()) && !m_overrideSettings[size_t(i)])
    return "Track";
  return TStretchableMNode::SettingToStr(i);
}

void TSimulation::WriteFloatableValue(int32_t i, const std::string& defaultText,
                                      TDOMElement* element, bool compare) {
  // Leaving a tracked parameter out is what marks it as tracked in the file: ReadProperties takes
  // an absent value to mean tracking.
  if (m_baseNode && i < int32_t(m_overrideParameters.size()) && !m_overrideParameters[size_t(i)])
    return;
  // An automatic limit is not saved, so the file has no Ymin or Ymax while its flag is on.
  if (i == pYmin && GetFlag(sAutoMin)) return;
  if (i == pYmax && GetFlag(sAutoMax)) return;
  TStretchableMNode::WriteFloatableValue(i, defaultText, element, compare);
}

// ---------------------------------------------------------------------------
// Streaming and caches

TDOMElement* TSimulation::WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) {
  // A null result means that no element was made, and callers have to accept it.
  if (WrittenInMixture) return nullptr;
  return TStretchableMNode::WriteProperties(parent, allDynamic, withChildren);
}

int32_t TSimulation::ReadProperties(TDOMElement* element, bool reportUnread) {
  // A tracked value is not written: whatever the file leaves out goes on
  // tracking the base (the generic reader would give it the class default).
  std::vector<int32_t> absentSettings, absentParameters;
  // The missing names are collected before the inherited reader runs, because afterwards a default
  // filled in by it could not be told from a value in the file.
  if (m_baseNode) {
    for (int32_t i = 1; i < int32_t(m_overrideSettings.size()); ++i)
      if (!element->GetAttributeNode(MNode::EncodePropName(GetSettingNames(i))))
        absentSettings.push_back(i);
    for (int32_t i = 1; i < int32_t(m_overrideParameters.size()); ++i)
      if (!FindFloatableValue(element, GetParameterNames(i))) absentParameters.push_back(i);
  }
  const int32_t count = TStretchableMNode::ReadProperties(element, reportUnread);
  if (m_baseNode) {
    for (int32_t i : absentSettings) {
      // The flag is lowered after reading, in case the reader's own assignment raised it, and then
      // the base's value is put back over the default.
      m_overrideSettings[size_t(i)] = 0;
      if (i <= m_baseNode->NSettings()) ModifySetting(i, m_baseNode->GetSetting(i), true, true);
    }
    for (int32_t i : absentParameters) {
      m_overrideParameters[size_t(i)] = 0;
      if (i <= m_baseNode->GetNParameters())
        ModifyParameter(i, m_baseNode->GetParameter(i), true, true);
    }
  }
  // Comes last because it looks at the intensity units, which may have been read from the file or
  // restored from the base just above.
  ApplyFileVersionRules();
  return count;
}

void TSimulation::ApplyFileVersionRules() {
  // Files up to 6.0.228 meant the summed Einstein coefficient by EinsteinA.
  if (ReadVersion() <= 6000228 && GetIntensityUnits(sIntensityUnits) == IU::EinsteinA)
    SetIntensityUnits(sIntensityUnits, IU::EinsteinASum);
}

std::unique_ptr<Exception> TSimulation::FixupProperties() {
  // A count of -1 marks the stored partition functions as stale. TLineIntensities uses them only
  // while the count is above 0, and ClearCache marks them in the same way.
  PartitionFunctionCount = -1;
  return TStretchableMNode::FixupProperties();
}

void TSimulation::ClearCache(bool all) {
  PartitionFunctionCount = -1;
  TStretchableMNode::ClearCache(all);
}

double TSimulation::LineIntensity(const TLine& line, TResonanceUnits units,
                                  std::unique_ptr<Exception>& e, uint8_t spinSpecies) {
  // Builds the calculator for one line and remembers nothing. For many lines a single
  // TLineIntensities made with remember set saves asking for the same populations again.
  return TLineIntensities(this, units, spinSpecies, false)(line, e);
}

TLineIntensities::TLineIntensities(TSimulation* sim, TResonanceUnits units, uint8_t spinSpecies,
                                   bool remember)
    : m_sim(sim), m_units(units), m_spin(spinSpecies), m_remember(remember) {
  // The settings are copied once here. An object that outlives a change of units, saturation or
  // scale goes on using the old ones, and with remember set it also keeps the old populations.
  m_u = sim->GetIntensityUnits(TSimulation::sIntensityUnits);
  m_population = Units::IncludesPopulation(m_u);
  m_popDist = Units::IsPopDist(m_u);
  m_normalized = Units::IsNormalized(m_u);
  m_fluorescence = sim->GetFlag(TSimulation::sFluorescence);
  m_saturation = sim->GetParameter(TSimulation::pSaturation);
  m_scale = sim->GetParameter(TSimulation::pIScale);
}

// Looks a population up by block and level, asking the manifold on the first request. An answer
// from memory leaves e untouched, so an error is reported only when the manifold is asked.
double TLineIntensities::Population(TEigenvalues* b, int32_t level, std::unique_ptr<Exception>& e) {
  if (!m_remember || level < 0) return b->Manifold->Population(b, level, m_sim, e, 0);
  // Lines often come in runs from one block, and m_last spares the map lookup for these.
  if (!m_last || m_last->block != b) {
    // Far more levels than a run of lines meets: start again.
    constexpr size_t MostLevels = size_t(1) << 22;
    // The limit is 4194304 levels, tested only when the block changes. That is why clearing is
    // harmless to m_last: it is reassigned from the map right after.
    if (m_remembered > MostLevels) {
      m_blocks.clear();
      m_remembered = 0;
    }
    m_last = &m_blocks[b];
    m_last->block = b;
  }
  std::vector<double>& p = m_last->levels;
  if (size_t(level) >= p.size()) {
    // Counts just the added slots: level 5 in an empty block adds 6. New slots hold NaN, meaning
    // not asked yet.
    m_remembered += size_t(level) + 1 - p.size();
    p.resize(size_t(level) + 1, std::nan(""));
  }
  double& v = p[size_t(level)];
  // A population that is itself NaN is asked again each time: the same value.
  if (std::isnan(v)) v = b->Manifold->Population(b, level, m_sim, e, 0);
  return v;
}

// Tries the value of the last molecule, then the simulation's cache, then a direct calculation.
// The memory is one molecule deep, so lines that alternate between molecules go past it.
double TLineIntensities::PartitionFunction(TEigenvalues* lower, std::unique_ptr<Exception>& e) {
  TMolecule* m = lower->Manifold->Molecule();
  if (m_remember && m_molecule == m) return m_q;
  double q;
  // The cache is filled for spin species 0, so any other species is calculated directly.
  if (m_spin == 0 && m_sim->PartitionFunctionCount > 0 &&
      size_t(m->MoleculeIndex) < m_sim->PartitionFunctionCache.size()) {
    q = m_sim->PartitionFunctionCache[size_t(m->MoleculeIndex)];
  } else {
    double emin;
    q = m->PartitionFunction(m_sim, e, emin, m_spin);
  }
  m_molecule = m;
  m_q = q;
  return q;
}

// Without a lower level, or in units that ignore population, the result rests on the strength
// alone. Otherwise the strength, after any saturation, is multiplied by a population difference
// and, in normalized units, divided by the partition function. The unit factor and the IScale
// parameter apply to both cases.
double TLineIntensities::operator()(const TLine& line, std::unique_ptr<Exception>& e) {
  const TIntensityUnits u = m_u;
  const double s = line.Strength;
  TEigenvalues* up = line.Upper;
  TEigenvalues* lo = line.Lower;
  const int32_t iu = line.UpperIndex, il = line.LowerIndex;
  double intensity;
  if (!lo || !m_population) {
    intensity = u == TIntensityUnits::Squared ? s * s : s;
    // The two degeneracies belong to different ends of the line: EinsteinA is per upper state,
    // OscillatorStrength per lower state.
    if (u == TIntensityUnits::EinsteinA && up) intensity /= up->Degeneracy(iu);
    if (u == TIntensityUnits::OscillatorStrength && lo) intensity /= lo->Degeneracy(il);
  } else {
    double p = 0;
    // A level counts only if its manifold has sInitial set. With populations of 0.5 below and 0.2
    // above, p is 0.2 here and |0.5 - 0.2| = 0.3 after the next step. Fluorescence skips that step
    // and keeps the upper 0.2; if neither level counts, the line has zero intensity.
    if (!m_popDist && up && up->Manifold->GetFlag(TManifold::sInitial)) p = Population(up, iu, e);
    if (lo->Manifold->GetFlag(TManifold::sInitial) && !m_fluorescence)
      p = std::fabs(Population(lo, il, e) - p);
    double f;
    if (m_popDist) {
      f = (lo->J + 1) * s;
    } else if (m_saturation > 0) {
      // The smaller J of the two levels sets the ceiling g that a saturated line can reach.
      int32_t n = lo->J;
      if (up && up->J < n) n = up->J;
      const double g = double(n + 1) * lo->StatisticalWeight(il);
      // For weak saturation this is close to s * m_saturation, for strong saturation it levels off
      // at g whatever the strength. With s = 2 and g = 4, a saturation of 0.01 gives about 0.01995
      // and a very large one gives 4. At 0 the formula would give 0, hence the separate branch
      // below for the plain strength.
      f = g * (1 - std::exp(-s * m_saturation / g));
    } else {
      f = s;
    }
    intensity = f * p;
    // Squares strength and population together, but before the division, so the partition function
    // enters unsquared.
    if (u == TIntensityUnits::Squared) intensity *= intensity;
    if (m_normalized) intensity /= PartitionFunction(lo, e);
  }
  return Units::IntensityFactor(line.Position, m_units, u, line.TransitionType()) * m_scale *
         intensity;
}

// Fills the cache by MoleculeIndex, so that the lines of a molecule share one calculation. The
// energies returned through emin are not needed here.
void TSimulation::CalculatePartitionFunctions(std::unique_ptr<Exception>& e) {
  TMixture* x = Mixture();
  const int32_t n = x ? x->NMolecules : 0;
  PartitionFunctionCache.resize(size_t(n), 0.0);
  if (x)
    for (int32_t i = 0; TSpecies* sp = x->GetSpecies(i); ++i) {
      // Species with no concentration are passed over to save their calculation; a molecule of
      // zero abundance gets 0 without one.
      if (sp->GetParameter(TSpecies::pConcentration) == 0) continue;
      for (int32_t k = 0; k < sp->Count(); ++k) {
        auto* m = dynamic_cast<TMolecule*>(sp->GetItem(k));
        if (!m || size_t(m->MoleculeIndex) >= PartitionFunctionCache.size()) continue;
        double emin;
        PartitionFunctionCache[size_t(m->MoleculeIndex)] =
            m->GetParameter(TMolecule::pAbundance) != 0 ? m->PartitionFunction(this, e, emin, 0)
                                                        : 0.0;
      }
    }
  // Set after the loop, since a positive count is what tells TLineIntensities to read the cache.
  // Without molecules it is 0 and the cache stays unused.
  PartitionFunctionCount = n;
}

// ---------------------------------------------------------------------------
// Plot units

void TSimulation::ChangePlotUnits(TResonanceUnits newUnits) {
  // The old unit is held in a local because all the conversions below need it, and sPlotUnits
  // itself changes only at the end.
  const TResonanceUnits old = GetUnits(sPlotUnits);
  if (old == newUnits) return;
  if (Units::IsWavelengthUnit(newUnits) &&
      std::min(GetParameter(pFmin), GetParameter(pFmax)) <= 0) {
    // A range that reaches zero frequency has no wavelength.
    const double m = std::max(std::fabs(GetParameter(pFmin)), std::fabs(GetParameter(pFmax)));
    // The new range runs from a tenth of the larger limit up to that limit: 0 to 50000 becomes
    // 5000 to 50000, and -100 to 50 becomes 10 to 100.
    SetParameter(pFmin, 0.1 * m);
    SetParameter(pFmax, m);
  }
  // The widths are converted at the centre of the range, in the old unit, so this is read before
  // the limits are overwritten.
  double c = (GetParameter(pFmin) + GetParameter(pFmax)) / 2;
  SetParameter(pFmin, double(Units::Convert(GetParameter(pFmin), old, newUnits)));
  SetParameter(pFmax, double(Units::Convert(GetParameter(pFmax), old, newUnits)));
  // The middle of a range is not the same point in both units. With a plain reciprocal, 1 to 2 has
  // its middle at 1.5, but 1 to 0.5 has it at 0.75, which is 1.33 in the first unit. Taking the
  // middle in the unit of lower enum value, whichever way the change goes, makes a change and its
  // reverse use the same point for the widths.
  if (int(old) > int(newUnits))
    c = double(Units::Convert((GetParameter(pFmin) + GetParameter(pFmax)) / 2, newUnits, old));
  SetParameter(pGaussian, double(Units::ConvertWidth(GetParameter(pGaussian), c, old, newUnits)));
  SetParameter(pLorentzian,
               double(Units::ConvertWidth(GetParameter(pLorentzian), c, old, newUnits)));
  double offset = double(Units::ConvertWidth(GetParameter(pFoffset), c, old, newUnits));
  // Wavelength falls as frequency rises, so a shift to higher frequency is one to shorter
  // wavelength and its sign turns. Between two units of the same kind it keeps its direction.
  if (Units::IsWavelengthUnit(old) != Units::IsWavelengthUnit(newUnits)) offset = -offset;
  SetParameter(pFoffset, offset);
  SetUnits(sPlotUnits, newUnits);
}

// ---------------------------------------------------------------------------
// Temperature table

void TSimulation::TemperatureTable(TMNode*) {
  if (!SpectrumPlot::MakeTablePlotHook) throw Mixture::NotYet();
  const int32_t ndf = GetSetting(snDF);
  const double fmin = GetParameter(pFmin), fmax = GetParameter(pFmax);
  // The position of grid point ndf / 2, the one read from the plot below, and not the exact
  // middle. With 2000 points from 0 to 50000 it is 1000 * 50000 / 1999, about 25012.5.
  const double centre = fmin + double(ndf / 2) * (fmax - fmin) / double(ndf - 1);
  const TResonanceUnits plotUnits = GetUnits(sPlotUnits);
  const std::string where = FloatToStr(centre) + " " + Units::NameOfUnit(plotUnits);

  std::string answer = LastTemperatureAnswer;
  if (!Prompts::Current().AskText("Temperature Dependence at " + where,
                                  "Temperature step size, or list of temperatures:", answer))
    return;
  answer = Trim(answer);
  // Stored after the prompt was accepted, so cancelling keeps the former answer. It is stored
  // before parsing, so a mistyped one is offered again for correction.
  LastTemperatureAnswer = answer;

  const double current = GetParameter(pTemperature);
  std::vector<double> temperatures;
  // A separator inside the trimmed answer makes it a list; a single number is taken as a step,
  // never as one temperature.
  if (answer.find_first_of(" ,\t") != std::string::npos) {
    size_t at = 0;
    while (at < answer.size()) {
      size_t end = answer.find_first_of(" ,\t", at);
      if (end == std::string::npos) end = answer.size();
      // Neighbouring separators leave an empty piece that is skipped: in "100, 200" the comma ends
      // 100, the blank after it gives nothing, and then 200 follows.
      if (end > at)
        temperatures.push_back(double(MathSup::StrToFloatEx(answer.substr(at, end - at))));
      at = end + 1;
    }
  } else {
    double s = 0;
    // A zero, blank or NaN step would never reach the temperature.
    if (!MathSup::TryStrToFloatEx(answer, s) || !std::isfinite(s) || s == 0)
      throw EReportException("Bad temperature step: " + answer);
    s = std::fabs(s);
    // Counts the points from zero up to the current temperature. At 300 with a step of 100, n is 4
    // and the table has 1, 100, 200, 300. At 250 the 3.5 rounds up to 4, giving 1, 100, 200, 250.
    // A step of 1000 at 300 gives n = 1 and just the current temperature.
    const int64_t n = std::llround(current / s + 1);
    if (n <= 1) {
      temperatures.push_back(current);
    } else {
      // Stands in for the point at zero, where a Boltzmann factor would divide by zero.
      temperatures.push_back(0.01 * s);
      for (int64_t i = 1; i <= n - 2; ++i)
        temperatures.push_back(double(i) * s);
      // The current temperature itself closes the table, even where it is not a multiple of the
      // step.
      temperatures.push_back(current);
    }
  }

  // Puts the temperature back on every way out of the method, including an exception from a plot.
  // Its destructor swallows errors because one thrown while another exception is unwinding would
  // end the program.
  struct TRestore {
    TSimulation* sim;
    double t;
    ~TRestore() {
      try {
        sim->SetParameter(pTemperature, t);
      } catch (...) {
      }
    }
  } restore{this, current};
  // Progress is counted in kelvin: the stage is given the current temperature, and the loop
  // reports the one it has reached.
  Progress::TStage stage("Temperature Dependence", int32_t(std::lround(current)));
  TextChannel& log = Worker::Log();
  bool first = true;
  for (double t : temperatures) {
    SetParameter(pTemperature, t);
    std::unique_ptr<TTablePlot> plot =
        SpectrumPlot::MakeTablePlotHook(this, plotUnits, Units::IsPopDist(GetIntensityUnits(1)));
    std::unique_ptr<Exception> e;
    plot->MakeFromSimulation(this, e);
    // The heading waits for the first plot, because the name of the intensity unit depends on that
    // plot's IntegratedUnits.
    if (first) {
      first = false;
      log.WriteLn("Temperature Dependence at " + where);
      log.WriteLn("    T/K   Intensity/(" +
                  Units::NameOfIntensityUnit(GetIntensityUnits(sIntensityUnits),
                                             plot->IntegratedUnits(), GetFlag(sPreserveArea),
                                             plotUnits) +
                  ")");
    }
    Progress::SetProgress(int32_t(std::lround(t)), -1, true);
    // An error returned through e takes the place of that row's intensity and the table goes on; a
    // thrown exception ends it.
    if (e) {
      log.WriteLn(FloatToStr(t) + " " + e->what());
    } else {
      // Comes before GetPlot, so that the value read includes the line widths.
      plot->Convolute();
      log.WriteLn(FloatToStr(t) + " " + FloatToStr(plot->GetPlot(ndf / 2)));
    }
  }
  Global::ReshowLogForm();
}

// ---------------------------------------------------------------------------
// Printing, commands and help

void TSimulation::PrettyPrintHeader(TextChannel& out, TPrintLevel level,
                                    const std::string& indent) const {
  TStretchableMNode::PrettyPrintHeader(out, level, indent);
  // Taken at position 1 and for a dipole transition, whereas TLineIntensities uses the position
  // and type of the line itself. The printed number is therefore a reference value, not the factor
  // of a particular line.
  const double f = Units::IntensityFactor(
      1, GetUnits(sPlotUnits), GetIntensityUnits(sIntensityUnits), TTransitionType::ttDipole);
  out.WriteLn(indent + "  Intensity factor:" + FloatToStr(f / 3) + " (" + FloatToStr(f) +
              " from Spol)");
}

void TSimulation::AddHandlers() {
  TStretchableMNode::AddHandlers();
  AddHandler("Temperature Table", "Print Temperature Dependence of Centre Frequency of Plot",
             [this] { TemperatureTable(this); });
}

std::string TSimulation::HelpOnSetting(int32_t i) const {
  // Indexed by setting number, so the texts must stay in the order of those numbers. Adjacent
  // string literals join into one text: a lost comma between two entries would shift all the later
  // ones.
  static const char* const help[] = {
      nullptr,
      "Units for intensity. For those with units, transition moments should be in Debye.",
      "Model to use for state dependent lifetimes and linewidths. Valid values are lmNone, "
      "lmWidth, lmProduct, lmProductWidth, lmParent, lmParentWidth, lmGate, lmGateWidth.",
      "Units for the horizontal scale for spectrum plots",
      "Always discard lower state population",
      "Number of points (between Fmin and Fmax) to calculate the spectrum at. Note that if a "
      "peak width is less than 3*(Fmax-Fmin)./nDF, i.e. only a few points wide, then it is "
      "shown as a stick, rather than a peak.",
      "Multiple of linewidth to extend convolution over.",
      "True to set Ymin to minimum value in plot range",
      "True to set Ymax to minimum value in plot range",
      "Plot overall sum of individual spectra.",
      "Plot individual spectra making up overall spectrum. The individual spectra are grouped "
      "by colour, so you will need to set colours to see something different to the sum. "
      "Colours can be set at the transition moment, state, molecule or species level.",
      "Plot a Fortrat diagram, i.e. J against frequency, in the main window.",
      "Set to use upper rather than lower state J, symmetry and state number in the Fortrat "
      "diagram.",
      "Show symmetry in Fortrat plots.",
      "Show change in J in Fortrat plots.",
      "Scale Mark Size with intensity in Fortrat plots.",
      "Set to show different symmetries in separate Fortrat plots.",
      "Set to show different state numbers in separate Fortrat plots.",
      "Select quantum number to use in Fortrat plots.",
      "True for older behaviour for vertical scales",
      "When showing multiple plots, scale plots separately, rather than requiring the same "
      "scale factor for each.",
      "Take ln of vertical axis on plots."};
  // The limit matches the last text in the array. Higher numbers, such as 22 for Show2DPlot, and
  // those below 1 go to the inherited help.
  if (i >= 1 && i <= 21) return help[i];
  return TStretchableMNode::HelpOnSetting(i);
}

std::string TSimulation::HelpOnParameter(int32_t i) const {
  static const char* const help[] = {
      nullptr,
      "Left edge of plot range.",
      "Right edge of plot range.",
      "Bottom of plot range; updated automatically if AutoMin set.",
      "Top of plot range; updated automatically if AutoMax set.",
      "Rotational temeperature (Kelvin).",
      "Gaussian contribution to linewidth (full width half maximum). If both this and a "
      "Lorentzian width (below) is set the result is a convolution of the two, a Voigt profile.",
      "Lorentzian contribution to linewidth (full width half maximum). This and the Gaussian "
      "width can also be set from the main window.",
      "Frequency offset to simulation.",
      "Extra points to calculate off each end of required spectrum.",
      "Ignore peaks smaller than this fraction of the maximum peak intensity.",
      "Reference width in linewidth (predissociation) calculations.",
      "Vibrational Temperature (Kelvin); set to -1 (default) to use rotational temperature for "
      "all Boltzmann factors.",
      "Weakest transitions to plot in Fortrat plots, as a fraction of strongest.",
      "Zero for normal calculation; positive values progesively switch strength to population "
      "only",
      "Spin Temperature; set to -1 (default) to equilibrate different spinstates",
      "Scale factor applied to all line intensities",
      "Static Electric Field (V/m).",
      "Static Magnetic Field (Tesla).",
      "Doppler Splitting",
      "Fraction of plot area to use for simulation where plots separated (-1..1)"};
  // Texts exist for parameters 1 to 20; Ymin2D and Ymax2D, numbers 21 and 22, are left to the
  // inherited help. A text added above needs this limit raised with it.
  if (i >= 1 && i <= 20) return help[i];
  return TStretchableMNode::HelpOnParameter(i);
}
