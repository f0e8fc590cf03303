// Node methods callable by name: shapes, the registration check, argument
// splitting and conversion, and the catalogue of the node core.
#include "orvante/node/MNodeFunc.h"

#include <vector>

#include "utils/MathSup.h"
#include "utils/PropHelp.h"
#include "utils/UCompat.h"

namespace MNodeFunc {

namespace {
constexpr TArgType S = TArgType::atString, I = TArgType::atInteger, B = TArgType::atBoolean,
                   D = TArgType::atDouble;
// The shapes hold spans into these arrays, so the arrays need static storage and constant values
// for constinit to compile.
constexpr TArgType kString[] = {S};
constexpr TArgType kStringString[] = {S, S};
constexpr TArgType kStringStringString[] = {S, S, S};
constexpr TArgType kStringStringStringInt[] = {S, S, S, I};
constexpr TArgType kStringStringIntBool[] = {S, S, I, B};
constexpr TArgType kBoolBool[] = {B, B};
constexpr TArgType kDouble[] = {D};
} // namespace

// A shape is recognised by its address. Constant initialisation has all eight complete before any
// start-up code of another module can register a method with them.
constinit const TMethodShape MethodNone{"TMethodNone", {}};
constinit const TMethodShape MethodString{"TMethodString", kString};
constinit const TMethodShape MethodStringString{"TMethodStringString", kStringString};
constinit const TMethodShape MethodStringStringString{"TMethodStringStringString",
                                                      kStringStringString};
constinit const TMethodShape MethodStringStringStringInt{"TMethodStringStringStringInt",
                                                         kStringStringStringInt};
constinit const TMethodShape MethodStringStringIntBool{"TMethodStringStringIntBool",
                                                       kStringStringIntBool};
constinit const TMethodShape MethodBoolBool{"TMethodBoolBool", kBoolBool};
constinit const TMethodShape MethodDouble{"TMethodDouble", kDouble};

namespace Detail {
// In the order of the rows of ShapeIndex.
const TMethodShape* const* AllShapes() {
  // Register indexes this array with the result of ShapeIndex, so both orders must change
  // together: two booleans are row 6 there and MethodBoolBool here.
  static const TMethodShape* const shapes[8] = {&MethodNone,
                                                &MethodString,
                                                &MethodStringString,
                                                &MethodStringStringString,
                                                &MethodStringStringStringInt,
                                                &MethodStringStringIntBool,
                                                &MethodBoolBool,
                                                &MethodDouble};
  return shapes;
}
} // namespace Detail

// Compares addresses, not contents: a copy of a shape with the same parameters is not known.
bool IsKnownShape(const TMethodShape* shape) {
  const TMethodShape* const* all = Detail::AllShapes();
  for (int k = 0; k < 8; ++k)
    if (all[k] == shape) return true;
  return false;
}

// The method name is the whole exception message. A null `declared` skips the comparison of types.
void CheckMNodeFunction(const TClassInfo* cls, const std::string& name, const TMethodShape* shape,
                        const TMethodShape* declared) {
  if (!cls || !shape || !IsKnownShape(shape)) throw Exception(name);
  if (!declared) return;
  if (declared->Params.size() != shape->Params.size()) throw Exception(name);
  for (size_t k = 0; k < shape->Params.size(); ++k)
    if (declared->Params[k] != shape->Params[k]) throw Exception(name);
}

namespace {

std::string CallText(const TMNode* node, const std::string& methodName, std::string_view text) {
  return node->UniqueName(false) + "." + methodName + "(" + std::string(text) + ")";
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

} // namespace

// Returns exactly `count` trimmed pieces or throws. The outer quotes stay on a piece and are
// removed only in CallMNodeFunction: "a,b", 3 with a count of 2 gives "a,b" still in its quotes,
// and 3.
std::vector<std::string> SplitArguments(const TMNode* node, const std::string& methodName,
                                        std::string_view text, size_t count) {
  std::vector<std::string> args;
  const size_t len = text.size();
  size_t p = 0; // 0-based; "beyond the end" is p >= len
  for (size_t k = 0; k < count; ++k) {
    // Tested before blanks are skipped: an empty text lacks its first argument, and "a," lacks its
    // second. An empty piece before a comma is accepted, so ",b" gives an empty text and b.
    if (p >= len)
      throw EReportException("Argument missing for " + CallText(node, methodName, text));
    while (p < len && text[p] == ' ')
      ++p;
    std::string arg;
    char quote = 0;
    while (p < len) {
      const char c = text[p];
      if (quote) {
        if (c == quote) {
          if (p + 1 < len && text[p + 1] == quote) {
            arg.push_back(c); // a doubled quote stands for one
            p += 2;
            continue;
          }
          // The closing quote falls through to the push below and is kept, as the opening one is.
          quote = 0;
        }
      } else if (IsQuote(c)) {
        quote = c;
      } else if (c == ',') {
        break;
      }
      arg.push_back(c);
      ++p;
    }
    ++p; // past the comma, or past the end
    args.push_back(Trim(arg));
  }
  // With a count of 0 the loop does not run and p stays 0, so even a single blank between the
  // parentheses is too many.
  if (p < len)
    throw EReportException("Too many arguments in call to " + CallText(node, methodName, text));
  return args;
}

// All arguments are converted before the call, so a bad last argument leaves the node untouched by
// the method.
void CallMNodeFunction(TMNode* node, const TVIFunction& function, std::string_view text) {
  if (!function.Shape || !IsKnownShape(function.Shape) || !function.Invoke)
    throw Exception(function.Name);
  const auto params = function.Shape->Params;
  const std::vector<std::string> texts = SplitArguments(node, function.Name, text, params.size());
  std::vector<TArgument> args(params.size());
  for (size_t k = 0; k < params.size(); ++k) {
    TArgument& a = args[k];
    const std::string& s = texts[k];
    a.Type = params[k];
    switch (a.Type) {
    case TArgType::atString:
      a.Text = s;
      // The length test keeps a lone quote character, whose front and back are the same character.
      // Blanks inside the quotes survive, since the trimming was done while the quotes were still
      // on.
      if (s.size() >= 2 && IsQuote(s.front()) && s.back() == s.front())
        a.Text = s.substr(1, s.size() - 2);
      break;
    case TArgType::atInteger:
      if (!TryStrToInt(s, a.Int)) throw Exception("Integer not recognized:" + s);
      break;
    case TArgType::atBoolean:
      if (!PropHelp::TryStrToBoolean(s, a.Bool)) throw Exception("Boolean not recognized:" + s);
      break;
    case TArgType::atDouble:
      // A plain number is tried first; any other text goes to the evaluator with the node as its
      // context, and an empty error text means success. Integers and booleans have no such second
      // try.
      if (!MathSup::TryStrToFloatEx(s, a.Double)) {
        const std::string err = MNode::EvaluateNumber(s, node, a.Double);
        if (!err.empty()) throw Exception("Number not recognized:" + s + " - " + err);
      }
      break;
    }
  }
  // Without parameters data() may be null; a method of no arguments never reads it.
  function.Invoke(*node, args.data());
}

// Each name here must stay without overloads, since the address of an overloaded member cannot be
// deduced for the template argument of Register.
void Init() {
  // The node core's part of the catalogue, in the system's order; the
  // methods of molecules, coordinates, tables and transition moments are
  // registered by their own modules (between DeleteDynamicParameter and
  // MakePair in the system's order, which no lookup depends on).
  Register<TMNode, &TMNode::AddNew>("AddNew");
  Register<TMNode, &TMNode::Make>("Make");
  Register<TMNode, &TMNode::DeleteNode>("DeleteNode");
  Register<TMNode, &TMNode::DeleteDynamicParameter>("DeleteDynamicParameter");
  Register<TMNode, &TMNode::MakePair>("MakePair");
  Register<TMNode, &TMNode::Rename>("Rename");
}

} // namespace MNodeFunc
