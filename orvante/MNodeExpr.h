// Expressions evaluated against the model tree: command-line assignments and
// the numeric arguments of node methods are formulas of the expression
// language, so 'B := 2*3' sets 6.
#pragma once

#include <string>
#include <string_view>

class TMNode;

namespace MNodeExpr {

// Compiles `text` as an expression (no new variables are made), evaluates it
// and stores the value; the result is the empty text. A text that does not
// compile leaves the value 0 and returns the expression language's message
// (for example "Unknown variable or function: a"); an error while a compiled
// expression is evaluated is raised. The names of the tree below `node` are
// not bound yet: until they are, they are unknown identifiers.
std::string EvaluateExpression(std::string_view text, TMNode* node, double& value);

} // namespace MNodeExpr
