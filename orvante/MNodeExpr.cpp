#include "utils/MathSup.h"
#include "orvante/MNodeExpr.h"

#include "orvante/MNode.h"

namespace MNodeExpr {

std::string EvaluateExpression(std::string_view text, TMNode*, double& value) {
  double v;
  if (MathSup::TryStrToFloatEx(text, v)) {
    value = v;
    return std::string();
  }
  value = 0;
  return "Number expected: " + std::string(text);
}

} // namespace MNodeExpr
