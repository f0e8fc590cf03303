// Expressions evaluated against the model tree. Until the expression language
// is in place this reads plain numbers only; callers already treat a
// non-empty result as failure.
#pragma once

#include <string>
#include <string_view>

class TMNode;

namespace MNodeExpr {

// Evaluates `text` with identifiers resolved below `node`'s tree; stores the
// value and returns the empty text, or returns the parse error with value 0.
std::string EvaluateExpression(std::string_view text, TMNode* node, double& value);

} // namespace MNodeExpr
