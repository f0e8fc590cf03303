// Model values inside formulas: the expression function that reads or
// writes one value of the model tree, and the user parameters a node reads
// from its project-file element.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "orvante/MNodePaths.h"
#include "utils/Expr.h"

class TMNode;
class TDOMNode;

// A function of no arguments whose value is one model value.
class TMNodeVariable : public TFunction {
public:
  TMNodeVariable(const std::string& name, TMNode* node, int32_t index);
  TMNodeVariable(const std::string& name, const TValueInfo& info);
  // Resolves the name below the roots (quoted names too); "Can't find " + name.
  TMNodeVariable(const std::string& name, const std::vector<TMNode*>& roots);
  const char* ClassName() const override { return "TMNodeVariable"; }
  double Value(std::span<const double>) override { return Info.GetValue(); }
  void SetValue(double value) { Info.SetValue(value); }
  // The parameter value itself of that node and index.
  bool SameVariable(const TMNode* node, int32_t index) const;
  TValueInfo Info;
};

namespace Constrain {
// Adds every "Parameter" child of the element whose name is not yet a
// parameter of the node, with its value, float flag, increment and standard
// deviation; returns the number of unread items.
int32_t ReadArbitraryParameters(TMNode* node, TDOMNode* element);
} // namespace Constrain
