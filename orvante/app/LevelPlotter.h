// The energy-level plot: the calculated levels of a node of the model drawn
// against a quantum-number expression or a swept static field, joined into
// curves by rank, tracked quantum number or state, with the observed levels
// the loaded observations imply, and the level lists and field-tuning rates
// written to the log. It draws only from a window's settings node, so the
// level window, the plot exporter and the command line draw the same plot.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/QuantumMath.h"
#include "orvante/engine/StaticField.h"
#include "utils/MathSup.h"
#include "wutils/GStyles.h"

class TFormSettings;
class TGraphM;
class TMNode;
class TManifold;
class TMixture;
class TState;
class TEigenvalues;
class TLevelLister;
class TDOMElement;
struct TObservation;

namespace LevelPlotter {

inline constexpr const char* SettingsName = "LevelWindow";
inline constexpr std::array<const char*, 7> LabelsStyleNames = {
    "None", "LeftOut", "LeftIn", "RightIn", "RightOut", "Start", "End"};
// The numeric options, stored as parameters, in their order in the node.
inline constexpr std::array<const char*, 7> ParameterNames = {
    "Ymax", "Ymin", "Reduction", "ErrorMultiplier", "MinField", "MaxField", "ShiftMult"};
// The text options, in their order in the node.
inline constexpr std::array<const char*, 24> TextSettingNames = {
    "CalcBoth",    "CalcLine",      "CalcPoints", "JoinHighest", "TrackQuanta",
    "TrackState",  "ExternalField", "AltPlot",    "Symmetry",    "LimitJ",
    "ASelect",     "BSelect",       "XMax",       "XMin",        "XQuantumNumber",
    "JoinObs",     "ObsLower",      "ObsUpper",   "IgnoreSpins", "ExcludePerturbations",
    "LabelsStyle", "FieldSamples",  "ESweep",     "BSweep"};
// "all" of the two quantum-number selectors.
inline constexpr int32_t AnyQno = -2147483647 - 1;
// The most samples of a field sweep.
inline constexpr int32_t MaxFieldSamples = 100000;
// More unplaced observations than this end the placing.
inline constexpr int32_t MaxProblems = 50;

// A settings node with every option at the window's design value.
std::unique_ptr<TFormSettings> DesignSettings();

// The two-level (avoided-crossing) model in the function fitter's form:
// p0 the centre, p1 the zero-field gap, p2 the tuning slope; r =
// sqrt((p1/2)^2 + (p2 x)^2), negated when p2 < 0. Index 0 the value p0 + r,
// 1..3 the derivatives by p0, p1, p2, anything else r.
double TwoLevelFunc(int32_t Index, const TDoubleArray& p, double x);

// How fast one traced level tunes with the field.
struct TTuningRates {
  double C0 = 0, C1 = 0, ErrLin = 0;  // E = c0 + c1 F
  double Q0 = 0, Q1 = 0, ErrQuad = 0; // E = q0 + q1 F^2
  TDoubleArray P = {0, 0, 0};         // the two-level parameters
  double Best = -1;                   // the two-level fit's deviation; -1 not converged
  double Range = 0;                   // spread of the finite energies
  double Factor = 1;                  // slope per moment unit
  std::string FieldUnit, MomentUnit;
  // The "Linear: ", "Quadratic: " and "Two Level: " lines of a list.
  std::vector<std::string> Lines;
};
// The fits of one level's energies over the fields of a sweep; the lines are
// made with List. Electric: fields in V/m and moments in Debye, else T and
// Bohr magnetons.
TTuningRates TuningRates(const std::vector<double>& Field, const std::vector<double>& Energy,
                         bool Electric, TEnergyUnits Units, bool List);
// The zero-field energy of the summary: the energy at the reference sample
// less what the best of the three fits puts between that field and zero.
double ZeroFieldEnergy(const TTuningRates& R, double FieldZero, double EnergyZero);
// The summary line of one level.
std::string SummaryLine(const TTuningRates& R, double FieldZero, double EnergyZero,
                        int32_t Precision);

} // namespace LevelPlotter

// What a plotted level is: the conditions of its block and its number in it.
// Points carry the position of their key; the block is looked up again when
// a point is used, so a cache rebuild never leaves a point naming freed
// memory.
struct TLevelKey {
  TManifold* Manifold = nullptr;
  TState* State = nullptr; // the block's state restriction, nullptr for the manifold
  int32_t J = 0;           // doubled (M in a field sweep)
  int32_t Symmetry = -1;
  TStaticFields Fields;
  bool WithPerturbations = true;
  uint8_t Spins = 0;
  int32_t Level = 0; // from 1
};

class TLevelPlotter {
public:
  // Over the window's design values, owned.
  TLevelPlotter();
  // Over a window's node (not owned; it must outlive the plotter or be
  // replaced first).
  explicit TLevelPlotter(TFormSettings* Settings);
  virtual ~TLevelPlotter();
  TLevelPlotter(const TLevelPlotter&) = delete;
  TLevelPlotter& operator=(const TLevelPlotter&) = delete;

  TFormSettings* Settings() const { return m_settings; }
  void SetSettings(TFormSettings* Settings);
  // Reads a project's stored "LevelWindow" element over the design values
  // of the owned node.
  void ReadStoredSettings(TDOMElement* Element);

  // Draws the levels of Node into G; List and Summary write the level list
  // and the field-tuning summary to the log.
  void PlotItem(TGraphM& G, TMNode* Node, bool List, bool Summary);

  // ---- the settings view: integers of the text settings (indexes of the node)
  void CheckIndices();
  int32_t GetSetting(int32_t Index);
  void SetSetting(int32_t Index, int32_t Value);
  const std::vector<std::string>* GetSettingsNames(int32_t Index, int32_t& First) const;
  // The same by name.
  int32_t GetSetting(const std::string& Name);
  void SetSetting(const std::string& Name, int32_t Value);
  double GetParameter(const std::string& Name) const;
  void SetParameter(const std::string& Name, double Value);
  bool GetFlag(const std::string& Name) const;
  void SetFlag(const std::string& Name, bool Value);
  std::string GetText(const std::string& Name) const;
  void SetText(const std::string& Name, const std::string& Value);
  // The symmetry names "Symmetry" is read against (those of the plotted node).
  void SetSymmetryList(std::unique_ptr<std::vector<std::string>> List);

  // ---- the plotted levels
  const std::vector<TLevelKey>& Keys() const { return m_keys; }
  // The key of a point's extra value, nullptr when there is none.
  const TLevelKey* Key(int32_t Extra) const;
  // The cached block of a key, nullptr when it is no longer cached or its
  // manifold has gone; never makes a block.
  TEigenvalues* CachedBlock(const TLevelKey& Key) const;
  // The point text of a calculated level: " " + its dominant label + ":" +
  // n, or " " + n when its block is no longer cached.
  std::string LevelPointInfo(int32_t Index, int32_t Extra) const;
  // Forgets the keys (after the model the points name has gone).
  void ForgetKeys() { m_keys.clear(); }

  double EMin = 0, EMax = 0, VisMin = 0, VisMax = 0;
  std::string LabelKey;
  bool FirstRangePoint = true, NoVisiblePoint = true;
  bool PartitionPositive = false;
  bool IndicesChecked = false;
  // Unplaced observations of the last manifold with any, and the title
  // line 1 that reports them ("" when none).
  int32_t Problems = 0;
  std::string ProblemsTitle;
  // Seconds the calling thread spent waiting for blocks since the last
  // reset (the benchmark's measure of the pool's share).
  double WaitSeconds = 0;
  // The x and y titles of the last plot.
  std::string XTitle, YTitle;

  // The level list and summary lines go to this log (the worker log when
  // unset).
  std::function<void(const std::string&)> SummaryOut;

private:
  struct TManifoldPlot;
  int32_t Index(const char* Name) const;
  void PlotNode(TGraphM& G, TMNode* Node, TLevelLister* Lister, bool List, bool Summary);
  void PartitionPass(TMNode* Node, TLevelLister* Lister);
  void PlotManifold(TGraphM& G, TLevelLister* Lister, TManifold* Manifold, TState* State, bool List,
                    bool Summary);
  void QuantumNumberLoops(TManifoldPlot& P, TLevelLister* Lister, bool List);
  void ShowOneState(TManifoldPlot& P, const std::vector<TEigenvalues*>& Blocks, int32_t Sym,
                    TState* Tracked);
  void FieldSweep(TManifoldPlot& P, TLevelLister* Lister, bool List, bool Summary);
  bool Selected(TManifoldPlot& P, TEigenvalues* Block, int32_t n);
  void RecordLevel(TManifoldPlot& P, TEigenvalues* Block, int32_t n, double X, double Y);
  void PlotPoint(TManifoldPlot& P, TEigenvalues* Block, int32_t n);
  void DrawCurve(TManifoldPlot& P);
  void DrawMarks(TManifoldPlot& P, size_t From);
  void AddStateLabels(TManifoldPlot& P);
  void DrawLabels(TManifoldPlot& P);
  bool PlaceObserved(TManifoldPlot& P, TObservation& O, int32_t Position, bool Upper);
  int32_t AddKey(TEigenvalues* Block, int32_t n);
  void WriteLog(const std::string& Line);
  bool ManifoldAlive(const TManifold* M) const;

  TFormSettings* m_settings = nullptr;
  std::unique_ptr<TFormSettings> m_owned;
  std::unique_ptr<std::vector<std::string>> m_symmetryList;
  std::vector<TLevelKey> m_keys;
  TMNode* m_root = nullptr; // the mixture of the last plot
  int32_t m_symmetryIndex = 0, m_aSelectIndex = 0, m_bSelectIndex = 0, m_ignoreSpinsIndex = 0,
          m_xQuantumNumberIndex = 0, m_labelsStyleIndex = 0;
};

namespace LevelPlotter {
// The plotter the exporter draws through: the global level window's in the
// desktop program (WindowPlotter, set by that window), else one over the
// project's stored "LevelWindow" settings or the design values.
TLevelPlotter& ReadLevelPlotter(TMixture* Mixture);
extern std::function<TLevelPlotter*()> WindowPlotter;
// Installs the level-plot seam of the plot exporter.
void Init();
} // namespace LevelPlotter
