// The constants plot: the parameters of the model's states (all of them or
// one) against the state's index, its index within its manifold, the number
// in its name, its origin or its origin relative to its manifold, with the
// standard deviations as error bars; a series of states named alike (v=0,
// v=1, ...) is chosen once, by its stem. The window draws through it; the
// table of plotted values is its copy text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "wutils/GStyles.h"

class TGraphM;
class TMNode;
class TMixture;
class TState;

namespace ConstantsPlot {
// The x-axis entries, in their order.
enum class TXAxis : int32_t { Index, SubIndex, V, Origin, Offset };
inline constexpr const char* XAxisNames[] = {"Index", "Sub-Index", "v", "Origin", "Offset"};
} // namespace ConstantsPlot

class TConstantsPlot {
public:
  // The options the window's controls give.
  ConstantsPlot::TXAxis XAxis = ConstantsPlot::TXAxis::Index;
  int32_t ChosenParameter = 0; // from 1; 0 all
  bool LogX = false, LogY = false, SeparateAxes = false, Join = false;

  // One entry of the selector: its text and node.
  struct TEntry {
    std::string Text;
    TMNode* Node;
  };
  // The nodes offered under the mixture: "(all)", species and molecules when
  // there are several, every manifold, and each series of numbered states
  // once, under its stem (from its second state).
  std::vector<TEntry> SelectorEntries(TMixture* Mixture);

  // The y list: "All", then each parameter that is non-zero in a state of
  // Node, with its number.
  std::vector<std::pair<std::string, int32_t>> YEntries(TMNode* Node);
  // Draws the plot of Node (nothing without one).
  void Replot(TGraphM& G, TMNode* Node);
  // The table of plotted values, tab-separated, one line per state and
  // parameter; empty when no state is met.
  std::string CopyTable(TMNode* Node);
  // The x title for the axis entry.
  std::string XName(TMNode* Node) const;
  // The point text: " <value> <parameter name> in <state name>"; empty for
  // a point that names no state.
  std::string PointInfo(int32_t Index, int32_t Extra) const;

  // What the last passes found.
  std::string Title;
  std::string YTitle, XTitle;
  double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  int32_t PointCount = 0;
  TState* FirstState = nullptr;
  std::string StateFilter;
  std::vector<bool> UsedParameters; // by parameter number

private:
  void SetupPasses();
  void DoPass(int32_t Pass, TMNode* Node);
  void DoManifold(int32_t Pass, TMNode* Manifold);
  int32_t StateKey(TState* S);

  TGraphM* m_graph = nullptr;
  TMNode* m_current = nullptr;
  TMNode* m_root = nullptr;
  int32_t m_parameter = 0;
  bool m_separateScales = false;
  int32_t m_passIndex = 1;
  bool m_firstPoint = true;
  std::vector<double> m_parameterMin, m_parameterMax;
  std::string m_copy;
  // The states points name: the point's extra is a position here.
  std::vector<TState*> m_states;
  std::map<TState*, int32_t> m_stateKeys;
};
