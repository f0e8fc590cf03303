#include "orvante/MNodeExpr.h"

#include "orvante/MNode.h"
#include "utils/Expr.h"

namespace MNodeExpr {

std::string EvaluateExpression(std::string_view text, TMNode*, double& value) {
  TExpr expr(new TLex, true);
  try {
    // An empty text would compile to no program at all; as a blank the
    // parser reports the expression that ends before it starts.
    expr.SetText(text.empty() ? std::string(" ") : std::string(text));
  } catch (const Exception& e) {
    value = 0;
    return e.what();
  }
  value = expr.Value();
  return std::string();
}

} // namespace MNodeExpr
