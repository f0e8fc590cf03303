// The constants plot's five passes over the model: which parameters occur,
// their ranges, the symbols, the joined lines and the copied table.
#include "orvante/app/ConstantsPlot.h"

#include <algorithm>
#include <cmath>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "wutils/Gmarks.h"
#include "wutils/GraphM.h"

namespace {

// Only the stem decides the answer, so callers read number only after true.
bool Numbered(const TMNode* n, std::string& stem, int32_t& number) {
  number = n->ExtractNumber(-1, stem);
  return !stem.empty();
}

// Drops a leading "T" from the class name: class "TManifold" with the name "Ground" gives
// "Manifold: Ground".
std::string KindText(const TMNode* n) {
  std::string c = n->ClassName();
  if (!c.empty() && c[0] == 'T') c.erase(0, 1);
  return c + ": " + n->GetName();
}

// Gives nullptr both for a null node and for a root that is not a mixture.
TMixture* MixtureOf(TMNode* n) {
  return n ? dynamic_cast<TMixture*>(n->Root()) : nullptr;
}

std::string UnitsOf(TMNode* n) {
  TMixture* m = MixtureOf(n);
  return m ? m->UnitsName() : std::string("cm-1");
}

} // namespace

std::vector<TConstantsPlot::TEntry> TConstantsPlot::SelectorEntries(TMixture* Mixture) {
  std::vector<TEntry> r;
  if (!Mixture) return r;
  r.push_back({"(all)", Mixture});
  // Counted over the whole mixture, not per manifold. The entry is added when a count reaches 2,
  // so a lone numbered state gets none and a series of five gets one. Its node is that second
  // state, from which DoPass works out the stem again.
  std::map<std::string, int32_t> stems;
  int32_t species = 0, molecules = 0;
  // The totals must be known before the first entry is made, because species and molecules are
  // listed only when there is more than one.
  for (int32_t i = 0; i < Mixture->Count(); ++i)
    if (auto* sp = dynamic_cast<TSpecies*>(Mixture->GetItem(i))) {
      ++species;
      for (int32_t j = 0; j < sp->Count(); ++j)
        if (dynamic_cast<TMolecule*>(sp->GetItem(j))) ++molecules;
    }
  for (int32_t i = 0; i < Mixture->Count(); ++i) {
    auto* sp = dynamic_cast<TSpecies*>(Mixture->GetItem(i));
    if (!sp) continue;
    if (species > 1) r.push_back({KindText(sp), sp});
    for (int32_t j = 0; j < sp->Count(); ++j) {
      auto* mol = dynamic_cast<TMolecule*>(sp->GetItem(j));
      if (!mol) continue;
      if (molecules > 1) r.push_back({KindText(mol), mol});
      for (TManifold* man : mol->Manifolds) {
        r.push_back({KindText(man), man});
        for (TState* s : man->States) {
          std::string stem;
          int32_t number = 0;
          if (!Numbered(s, stem, number)) continue;
          if (++stems[stem] == 2) r.push_back({stem, s});
        }
      }
    }
  }
  return r;
}

void TConstantsPlot::SetupPasses() {
  // A working copy: Replot changes it for each joined line and must not touch the caller's choice.
  m_parameter = ChosenParameter;
  m_separateScales = SeparateAxes && m_parameter == 0;
  StateFilter.clear();
  UsedParameters.clear();
  FirstState = nullptr;
  m_passIndex = 1;
}

int32_t TConstantsPlot::StateKey(TState* S) {
  // The size is the position the state takes if it is new. For a known state emplace changes
  // nothing and the earlier key comes back, so the passes agree on one key per state.
  auto [it, added] = m_stateKeys.emplace(S, int32_t(m_states.size()));
  if (added) m_states.push_back(S);
  return it->second;
}

// Walks down to the manifolds under Node. A numbered state stands for its whole series: its stem
// becomes the filter and the walk starts again at the root, so members in other manifolds are met
// too. A state without a number yields nothing.
void TConstantsPlot::DoPass(int32_t Pass, TMNode* Node) {
  if (!Node) return;
  if (dynamic_cast<TState*>(Node)) {
    std::string stem;
    int32_t number = 0;
    if (!Numbered(Node, stem, number)) return;
    StateFilter = stem;
    DoPass(Pass, Node->Root());
    return;
  }
  if (dynamic_cast<TManifold*>(Node)) {
    DoManifold(Pass, Node);
    return;
  }
  if (auto* mol = dynamic_cast<TMolecule*>(Node)) {
    for (TManifold* m : mol->Manifolds)
      DoManifold(Pass, m);
    return;
  }
  for (int32_t i = 0; i < Node->Count(); ++i) {
    TMNode* c = Node->GetItem(i);
    if (dynamic_cast<TSpecies*>(c) || dynamic_cast<TMolecule*>(c)) DoPass(Pass, c);
  }
}

void TConstantsPlot::DoManifold(int32_t Pass, TMNode* Node) {
  auto* man = static_cast<TManifold*>(Node);
  if (man->States.empty()) return;
  if (Pass == 1) {
    // Parameters are numbered from 1 and slot 0 stays unused, so 3 parameters need 4 slots. The
    // list only grows from manifold to manifold, which keeps the marks already made.
    const size_t n = size_t(man->States[0]->GetNParameters()) + 1;
    if (UsedParameters.size() < n) UsedParameters.resize(n, false);
  }
  TMarkStyle mark(GStyles::gcBlack, TMarkType::mtCircle);
  for (size_t si = 0; si < man->States.size(); ++si) {
    TState* s = man->States[si];
    if (!StateFilter.empty()) {
      std::string stem;
      int32_t number = 0;
      if (!Numbered(s, stem, number) || stem != StateFilter) continue;
    }
    // The first state that passes the filter; its parameter names serve the y list and the titles.
    if (!FirstState) FirstState = s;
    int32_t first = 1, last = s->GetNParameters();
    double x = 0;
    if (Pass >= 2) {
      switch (XAxis) {
      case ConstantsPlot::TXAxis::Index:
        x = m_passIndex;
        break;
      case ConstantsPlot::TXAxis::SubIndex:
        x = double(si + 1);
        break;
      case ConstantsPlot::TXAxis::V: {
        std::string stem;
        int32_t number = 0;
        // A numbered state stands at its own number, so a gap in the series stays visible; the
        // others use their component index.
        x = Numbered(s, stem, number) ? number : s->GetComponentIndex();
        break;
      }
      case ConstantsPlot::TXAxis::Origin:
        x = s->GetParameter(TState::pOrigin);
        break;
      case ConstantsPlot::TXAxis::Offset:
        x = s->GetParameter(TState::pOrigin) - man->LowestOrigin;
        break;
      }
      if (LogX) {
        // Zero has no logarithm, so the state is left out. This skips the count at the end of the
        // loop, which does no harm: that count is x only on the Index axis, where it starts at 1
        // and is never 0.
        if (x == 0) continue;
        x = std::log10(std::fabs(x));
      }
      // One chosen parameter narrows the loop to a single turn; the loop's second bound drops it
      // for a state with fewer parameters.
      if (m_parameter > 0) first = last = m_parameter;
      const int32_t c = s->FindColour();
      mark.SetColour(c == Mixture::ColourNone ? GStyles::gcBlack : TGraphicsColor(c));
    }
    for (int32_t k = first; k <= last && k <= s->GetNParameters(); ++k) {
      double v = s->GetParameter(k);
      if (Pass == 1) {
        // One non-zero value in any state met is enough to mark the parameter. The size test
        // covers a state with more parameters than the first of its manifold.
        if (v != 0 && size_t(k) < UsedParameters.size()) UsedParameters[size_t(k)] = true;
        continue;
      }
      const double sigma = s->GetStdDev(k);
      const bool bar = MathSup::IsValidPositive(sigma);
      double lo = 0, hi = 0;
      if (Pass <= 4) {
        // A zero counts as absent in the drawn passes, while the copied table keeps it.
        if (v == 0) continue;
        if (bar) {
          lo = v - sigma;
          hi = v + sigma;
          if (LogY) {
            // A bar end exactly at zero has no logarithm and is replaced by 1% of the other end.
            // With v = 2 and sigma = 2, lo is 0 and hi is 4, so lo becomes -0.04 and the bar runs
            // from about -1.40 to 0.60.
            if (lo == 0) lo = -hi * 0.01;
            if (hi == 0) hi = -lo * 0.01;
            lo = std::log10(std::fabs(lo));
            hi = std::log10(std::fabs(hi));
            // Taking absolute values turns the order round for negative values: -6 and -4 become
            // 0.78 and 0.60.
            if (lo > hi) std::swap(lo, hi);
          }
        }
      }
      if (LogY) v = std::log10(std::fabs(v));
      ++PointCount;
      const bool used = size_t(k) < UsedParameters.size() && UsedParameters[size_t(k)];
      // With separate scales each parameter is spread over 0 to 1 by its own range from pass 2:
      // between 10 and 30, a value of 15 lands at 0.25. Otherwise y is passed through.
      auto map = [&](double y) {
        if (!m_separateScales) return y;
        const double span = m_parameterMax[size_t(k)] - m_parameterMin[size_t(k)];
        // A parameter equal in every state has no span to scale by.
        return span == 0 ? 0.5 : (y - m_parameterMin[size_t(k)]) / span;
      };
      switch (Pass) {
      case 2:
        if (!used) break;
        m_parameterMin[size_t(k)] = std::min(m_parameterMin[size_t(k)], v);
        m_parameterMax[size_t(k)] = std::max(m_parameterMax[size_t(k)], v);
        YMin = std::min(YMin, v);
        YMax = std::max(YMax, v);
        if (bar) {
          m_parameterMin[size_t(k)] = std::min(m_parameterMin[size_t(k)], lo);
          m_parameterMax[size_t(k)] = std::max(m_parameterMax[size_t(k)], hi);
          YMin = std::min(YMin, lo);
          YMax = std::max(YMax, hi);
        }
        XMin = std::min(XMin, x);
        XMax = std::max(XMax, x);
        break;
      case 3:
        if (!used) break;
        // A valid standard deviation draws the bar in place of the symbol. Either way the
        // parameter number and state key go with the point, the pair PointInfo takes back.
        if (bar)
          m_graph->ErrorBarY(x, map(lo), map(hi), mark.Colour(), k, StateKey(s));
        else
          m_graph->SymbolT(x, map(v), mark, k, StateKey(s), false);
        break;
      case 4:
        if (!used) break;
        // The first point starts the line and later ones extend it. Replot sets the flag before
        // each parameter, so lines of different parameters are not connected.
        if (m_firstPoint)
          m_graph->Point(x, map(v));
        else
          m_graph->Join(x, map(v));
        m_firstPoint = false;
        break;
      case 5:
        // Without a valid deviation the cell is left empty, which keeps the later columns under
        // their headings.
        m_copy += FloatToStr(x) + "\t" + FloatToStr(v) + "\t" + (bar ? FloatToStr(sigma) : "") +
                  "\t" + s->GetName();
        if (m_parameter == 0) m_copy += "\t" + s->GetParameterNames(k);
        m_copy += "\n";
        break;
      default:
        break;
      }
    }
    // Counts states, not parameters, so all the parameters of a state share one x.
    ++m_passIndex;
  }
}

std::vector<std::pair<std::string, int32_t>> TConstantsPlot::YEntries(TMNode* Node) {
  m_current = Node;
  SetupPasses();
  DoPass(1, Node);
  std::vector<std::pair<std::string, int32_t>> r{{"All", 0}};
  if (!FirstState) return r;
  for (size_t k = 1; k < UsedParameters.size(); ++k)
    if (UsedParameters[k] && int32_t(k) <= FirstState->GetNParameters())
      r.emplace_back(FirstState->GetParameterNames(int32_t(k)), int32_t(k));
  return r;
}

std::string TConstantsPlot::XName(TMNode* Node) const {
  if (!Node) return {};
  switch (XAxis) {
  case ConstantsPlot::TXAxis::Index:
    return "Index";
  case ConstantsPlot::TXAxis::SubIndex:
    return "Index Within Manifold";
  case ConstantsPlot::TXAxis::V:
    return "v";
  case ConstantsPlot::TXAxis::Origin:
    return "Origin / " + UnitsOf(Node);
  case ConstantsPlot::TXAxis::Offset:
    return "Relative Origin / " + UnitsOf(Node);
  }
  return {};
}

void TConstantsPlot::Replot(TGraphM& G, TMNode* Node) {
  m_current = Node;
  if (!Node) return;
  m_graph = &G;
  m_root = Node->Root();
  // Points refer to states by position in this list, so the old points, the list and its keys are
  // dropped together.
  m_states.clear();
  m_stateKeys.clear();
  G.PlottedPoints.clear();
  SetupPasses();
  G.Start();
  // Finish runs on each way out after Start, the early returns and exceptions included.
  struct TFinish {
    TGraphM& G;
    ~TFinish() { G.Finish(); }
  } finish{G};
  DoPass(1, Node);
  Title = StateFilter.empty() ? Node->GetName() : StateFilter;
  G.Title1(Title);
  PointCount = 0;
  if (!FirstState) return;
  m_passIndex = 1;
  // The limits start inside out, so the first value met replaces both.
  m_parameterMin.assign(UsedParameters.size(), 1.7e308);
  m_parameterMax.assign(UsedParameters.size(), -1.7e308);
  XMin = YMin = 1.7e308;
  XMax = YMax = -1.7e308;
  DoPass(2, Node);
  // With no points the limits are still inside out and cannot be mapped.
  if (PointCount == 0) return;
  // A margin of 5% on each side: x from 1 to 5 gives a scale from 0.8 to 5.2.
  const double dx = 0.05 * (XMax - XMin);
  XMin -= dx;
  XMax += dx;
  if (m_separateScales) {
    YMin = -0.05;
    YMax = 1.05;
  } else {
    const double dy = 0.05 * (YMax - YMin);
    YMin -= dy;
    YMax += dy;
  }
  G.Map(XMin, XMax, YMin, YMax);
  XTitle = XName(Node);
  if (LogX) XTitle = "Log10(" + XTitle + ")";
  YTitle =
      (m_parameter == 0 ? std::string("Parameter") : FirstState->GetParameterNames(m_parameter)) +
      " / " + UnitsOf(Node);
  if (LogY) YTitle = "Log10(" + YTitle + ")";
  G.Scales(XTitle, YTitle);
  if (Join) {
    // Each parameter needs a pass of its own, since DoManifold takes the parameters state by state
    // and would otherwise run one line through all of them.
    auto line = [&](int32_t k) {
      m_parameter = k;
      m_passIndex = 1;
      m_firstPoint = true;
      DoPass(4, Node);
    };
    if (m_parameter > 0) {
      line(m_parameter);
    } else {
      for (size_t k = 1; k < UsedParameters.size(); ++k)
        if (UsedParameters[k]) line(int32_t(k));
      // Back to all parameters, or the symbol pass would draw only the last one joined.
      m_parameter = 0;
    }
  }
  m_passIndex = 1;
  DoPass(3, Node);
}

std::string TConstantsPlot::CopyTable(TMNode* Node) {
  m_current = Node;
  // The table passes assign no state keys, so the points already plotted still find their states
  // afterwards.
  SetupPasses();
  DoPass(1, Node);
  if (!FirstState) return {};
  m_copy =
      XName(Node) + "\t" +
      (m_parameter == 0 ? std::string("Parameter") : FirstState->GetParameterNames(m_parameter)) +
      "\tStdDev\tState";
  if (m_parameter == 0) m_copy += "\tParameter Name";
  m_copy += "\n";
  m_passIndex = 1;
  DoPass(5, Node);
  std::string r;
  r.swap(m_copy);
  return r;
}

std::string TConstantsPlot::PointInfo(int32_t Index, int32_t Extra) const {
  if (Extra < 0 || Extra >= int32_t(m_states.size()) || !m_root) return {};
  TState* s = m_states[size_t(Extra)];
  // Only a state still in the model is read: the tree is walked, the
  // remembered pointer never followed blindly.
  bool alive = false;
  std::vector<TMNode*> stack{m_root};
  while (!stack.empty() && !alive) {
    TMNode* n = stack.back();
    stack.pop_back();
    if (n == s) alive = true;
    for (int32_t i = 0; i < n->Count(); ++i)
      stack.push_back(n->GetItem(i));
  }
  if (!alive) return {};
  if (Index < 1 || Index > s->GetNParameters()) return {};
  return " " + FloatToStr(s->GetParameter(Index)) + " " + s->GetParameterNames(Index) + " in " +
         s->GetName();
}
