// Dotted paths to the values of the model: resolution, reading and writing
// by text, command-line assignments and calls, and the registry of node
// methods callable by name.
#include <cmath>
#include <deque>

#include "orvante/node/MNode.h"
#include "orvante/node/MNodeFunc.h"
#include "utils/MathSup.h"
#include "utils/QuantumNumber.h"

using VI = TValueInfoType;

// ---------------------------------------------------------------------------
// TValueInfo.

double TValueInfo::GetValue() const {
  // The floating flag reads as 1 or 0, matching what SetValue takes for it. A function has no
  // number to read, so that kind ends in the exception.
  switch (Kind) {
  case VI::viParameter:
    return Node->GetParameter(Index);
  case VI::viSetting:
    return double(Node->GetSetting(Index));
  case VI::viCalculatedParameter:
    return Node->CalculatedParameter(Index);
  case VI::viFloat:
    return Node->GetFloating(Index) ? 1.0 : 0.0;
  case VI::viIncrement:
    return Node->GetIncrement(Index);
  case VI::viStdDev:
    return Node->GetStdDev(Index);
  default:
    throw Exception("TValueInfo.GetValue");
  }
}

// Calculated parameters can be read through GetValue but have no case here, so writing one throws,
// as it does for a function.
void TValueInfo::SetValue(double value) const {
  switch (Kind) {
  case VI::viParameter:
    Node->SetParameter(Index, value);
    break;
  case VI::viSetting: {
    // Nearest integer, halves to even; a value no setting can hold is refused
    // rather than wrapped.
    const double r = std::nearbyint(value);
    // The range is tested after rounding: 2147483647.4 becomes 2147483647 and is stored, while
    // 2147483647.5 goes to the even 2147483648 and is refused. The condition is written as a
    // negated "inside the range" because every comparison with a NaN is false, so a NaN is refused
    // too, before the cast to int32_t.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw ERangeError("Range check error");
    Node->SetSetting(Index, int32_t(r));
    break;
  }
  case VI::viFloat:
    Node->SetFloating(Index, value != 0); // a NaN counts as non-zero
    break;
  case VI::viIncrement:
    Node->SetIncrement(Index, value);
    break;
  case VI::viStdDev:
    Node->SetStdDev(Index, value);
    break;
  default:
    throw Exception("TValueInfo.SetValue");
  }
}

std::string TValueInfo::ValueName() const {
  switch (Kind) {
  case VI::viParameter:
    return Node->GetParameterNames(Index);
  case VI::viSetting:
    return Node->GetSettingNames(Index);
  case VI::viCalculatedParameter:
    return Node->CalculatedParameterName(Index);
  case VI::viFloat:
    return Node->GetParameterNames(Index) + ".Float";
  case VI::viIncrement:
    return Node->GetParameterNames(Index) + ".Increment";
  case VI::viStdDev:
    return Node->GetParameterNames(Index) + ".StdDev";
  default:
    throw Exception("TValueInfo.ValueName");
  }
}

std::string TValueInfo::FullName() const {
  return Node->FullHeirarchicName(false, false) + "." + ValueName();
}

// ---------------------------------------------------------------------------
// The registry of methods callable by name. Filled at start-up on the main
// thread; a deque keeps the entries where they are as it grows, since
// resolved paths point at them.

namespace {

// The list is built on the first call, so a registration made during static initialization still
// finds it constructed.
std::deque<TVIFunction>& Registry() {
  static std::deque<TVIFunction> entries;
  return entries;
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

MNode::TNumberEvaluator g_numberEvaluator = nullptr;

} // namespace

void MNode::SetNumberEvaluator(TNumberEvaluator evaluator) {
  g_numberEvaluator = evaluator;
}

// Success is reported by an empty string; otherwise the result is the error text. An installed
// evaluator takes over completely, and only then is scope used; the built-in fallback reads a
// plain number and leaves value at 0 on failure.
std::string MNode::EvaluateNumber(std::string_view text, TMNode* scope, double& value) {
  if (g_numberEvaluator) return g_numberEvaluator(text, scope, value);
  if (MathSup::TryStrToFloatEx(text, value)) return std::string();
  value = 0;
  return "Not a number:" + std::string(text);
}

void TMNode::RegisterExternalFunction(const TClassInfo* cls, const std::string& name,
                                      const MNodeFunc::TMethodShape* shape,
                                      const MNodeFunc::TMethodShape* declared,
                                      MNodeFunc::TInvoker invoke) {
  // A name the class already answers to, through its own entry or an inherited one, keeps that
  // entry, so registering it again adds nothing.
  if (IsExternalFunction(cls, name)) return;
  MNodeFunc::CheckMNodeFunction(cls, name, shape, declared);
  // A missing invoker is refused before the entry is added, so the registry never gets an entry
  // that cannot be called.
  if (!invoke) throw Exception(name);
  Registry().push_back({name, shape, cls, invoke});
}

const TVIFunction* TMNode::IsExternalFunction(const TClassInfo* cls, std::string_view name) {
  const TVIFunction* found = nullptr;
  // An entry serves the class it was registered for and its descendants. The loop runs to the end,
  // so among several matches the one registered last is returned; a null class matches nothing.
  for (const TVIFunction& f : Registry())
    if (f.Name == name && cls && cls->InheritsFrom(f.Class)) found = &f;
  return found;
}

// ---------------------------------------------------------------------------
// Resolution.

TValueInfo TMNode::SubPropInfo(const std::string& path, std::string& message, bool deeper) {
  // The path is split into head and rest. With a rest, head is sought as a node and the rest is
  // resolved from there; without one, head is sought among this node's own values and then, if
  // deeper is set, below it. Failure is a result whose Node is null, with the reason in message.
  message.clear();
  TValueInfo result;

  std::string head, rest;
  bool hasRest = false;
  // Quotes allow a dot inside a name: 'a.b'.c gives head a.b and rest c.
  if (path.size() > 2 && IsQuote(path[0])) {
    size_t close = path.find(path[0], 1);
    if (close == std::string::npos) close = path.size() - 1;
    head = path.substr(1, close - 1);
    if (close + 1 < path.size()) {
      // After the closing quote only a dot followed by at least one more character is accepted.
      if (path[close + 1] != '.' || close + 2 >= path.size()) {
        message = "Bad string in " + path;
        return result;
      }
      rest = path.substr(close + 2);
      hasRest = true;
    }
  } else {
    const size_t dot = path.find('.');
    // A dot in first position does not split, so ".x" is looked up whole as a name.
    if (dot != std::string::npos && dot >= 1) {
      head = path.substr(0, dot);
      rest = path.substr(dot + 1);
      hasRest = true;
    } else {
      head = path;
    }
  }

  if (hasRest) {
    TMNode* first = nullptr;
    const int32_t n = NComponentsWithName(head, first, nullptr);
    if (n > 1 && first->Owner() == this) {
      // Two children of this node under one name: no path through it can
      // say which one it means.
      for (TMNode* c : m_children)
        if (c != first && SameText(c->GetName(), head)) {
          message = "Duplicate names: " + head + " appears more than once in " +
                    (GetName().empty() ? ClassName() : GetName());
          return result;
        }
    } else if (n > 1) {
      // The same name occurs at different depths. Each candidate is tried with the rest of the
      // path, and the result is taken if exactly one resolves. Otherwise control reaches the last
      // line of this block, which goes through first and reports its message.
      TValueInfo only;
      int32_t resolved = 0;
      for (TMNode* c = FirstMNodeWithName(head); c; c = NextMNodeWithName(c)) {
        // Keeps the search to nodes below this one.
        if (!IsStrictAncestorOf(c)) continue;
        std::string m;
        TValueInfo v = c->SubPropInfo(rest, m, true);
        if (v.Node) {
          only = v;
          ++resolved;
        }
      }
      if (resolved == 1) return only;
    }
    if (n == 0) {
      if (SameText(rest, "float") || SameText(rest, "increment") || SameText(rest, "stddev")) {
        // No node is called head, so it may be a parameter followed by one of its attributes. Head
        // is resolved alone and only the kind is changed: a parameter with index 3 becomes, for
        // "A.stddev", viStdDev with the same index 3.
        TValueInfo v = SubPropInfo(head, message, deeper);
        if (v.Node && v.Kind == VI::viParameter) {
          v.Kind = SameText(rest, "float")       ? VI::viFloat
                   : SameText(rest, "increment") ? VI::viIncrement
                                                 : VI::viStdDev;
          message.clear();
          return v;
        }
      }
      std::string list = ", expecting one of ";
      for (TMNode* c : m_children) {
        // The length is tested before a name is added, so the last one listed is never cut.
        if (list.size() > 50) {
          list += " ...";
          break;
        }
        list += ' ';
        list += c->GetName();
      }
      message = head + " not found in " + path + list;
      return TValueInfo();
    }
    return first->SubPropInfo(rest, message, true);
  }

  // The order decides which value wins when one name fits several kinds: parameter, setting,
  // calculated parameter, then function. Index 0 counts as not found.
  if (int32_t i = IndexOfParameter(head); i > 0) {
    result = {this, VI::viParameter, i, nullptr};
  } else if (int32_t i = IndexOfSetting(head); i > 0) {
    result = {this, VI::viSetting, i, nullptr};
  } else if (int32_t i = IndexOfCalculatedParameter(head); i > 0) {
    result = {this, VI::viCalculatedParameter, i, nullptr};
  } else if (const TVIFunction* f = IsExternalFunction(ClassInfo(), head)) {
    if (!f->Invoke) throw Exception("SubPropInfo");
    result = {this, VI::viFunction, 0, f};
  }
  if (result.Node) return result;

  if (deeper) {
    int32_t resolved = 0;
    // Each child gets the whole path, and a branch stops at its first own match. A branch that is
    // ambiguous within itself returns no node and is not counted, so a sibling that resolves can
    // still be the single answer.
    for (TMNode* c : m_children) {
      std::string m;
      TValueInfo v = c->SubPropInfo(path, m, true);
      if (v.Node) {
        result = v;
        ++resolved;
      }
    }
    if (resolved == 1) return result;
    // With several matches result holds the last of them; it is cleared because callers test Node
    // to see whether the path resolved.
    result = TValueInfo();
  }
  message = head + " not found in " + UniqueName(false);
  return result;
}

std::string TMNode::SubPropValue(const std::string& path) {
  std::string message;
  const TValueInfo v = SubPropInfo(path, message, true);
  if (!v.IsSingleValue())
    throw Exception("Property not found in " + UniqueName(false) + ":" + path + " - " + message);
  // A setting is turned into text by its node, the other kinds by way of their number.
  if (v.Kind == VI::viSetting) return v.Node->SettingToStr(v.Index);
  return FloatToStr(v.GetValue());
}

void TMNode::SetSubPropValue(const std::string& path, const std::string& value) {
  std::string message;
  const TValueInfo v = SubPropInfo(path, message, true);
  if (!v.Node)
    throw EReportException("Property not found in " + UniqueName(false) + ":" + path + " - " +
                           message);
  switch (v.Kind) {
  case VI::viParameter:
  case VI::viIncrement:
  case VI::viStdDev: {
    double x = 0;
    // The scope handed over is the root, not the node that owns the value. The error is checked
    // before SetValue, so a bad text leaves the old value in place.
    const std::string err = MNode::EvaluateNumber(value, Root(), x);
    if (!err.empty()) throw EReportException(err + " in setting " + v.FullName());
    v.SetValue(x);
    break;
  }
  case VI::viSetting:
    // Quantum number settings are parsed here in the qftJ format and stored as the resulting
    // integer; other settings leave the parsing to the node.
    if (v.Node->IsSettingQuantum(v.Index)) {
      int32_t q;
      if (!QuantumNumber::TryStrToQuantumNumber(value, q, TQuantumNumberFormat::qftJ))
        throw EReportException("Bad quantum number for " + path + ":" + value);
      v.Node->SetSetting(v.Index, q);
    } else {
      v.Node->SetSettingFromStr(v.Index, value);
    }
    break;
  case VI::viFloat: {
    double x;
    if (SameText(value, "True"))
      x = 1;
    else if (SameText(value, "False"))
      x = 0;
    else if (MathSup::TryStrToFloatEx(value, x))
      x = x != 0 ? 1 : 0; // a NaN counts as non-zero
    else
      throw EReportException("Bad boolean for " + path + ":" + value);
    v.SetValue(x);
    break;
  }
  // Calculated parameters and functions do resolve as paths, but end here.
  default:
    throw EReportException("Can't write to " + path);
  }
}

void TMNode::HandleAssignment(const std::string& text) {
  // The last equals sign separates name and value, and a colon just before it is dropped: in "A :=
  // 5" the sign is at 3, end moves from 3 to 2, and the trimmed name is "A". Without a sign end is
  // 0 and the text is refused.
  const size_t eq = text.rfind('=');
  const std::string value = eq == std::string::npos ? Trim(text) : Trim(text.substr(eq + 1));
  size_t end = eq == std::string::npos ? 0 : eq;
  if (end > 0 && text[end - 1] == ':') --end;
  if (end < 1) throw EReportException("No name to set in " + text);
  SetSubPropValue(Trim(text.substr(0, end)), value);
}

void TMNode::HandleExpression(const std::string& text) {
  std::string s = Trim(text);
  if (s.empty()) return;
  // An item ending in ";" is handled as the same item without it.
  if (s.back() == ';') s = Trim(s.substr(0, s.size() - 1));
  if (s.empty()) return;
  const size_t open = s.find('(');
  // A call needs a name before the first parenthesis and a closing one as the last character.
  // "Run(1, 2)" gives path "Run" and arguments "1, 2"; other text is treated as an assignment.
  if (open != std::string::npos && open >= 1 && s.back() == ')') {
    const std::string args = s.substr(open + 1, s.size() - open - 2);
    const std::string path = s.substr(0, open);
    std::string message;
    const TValueInfo v = SubPropInfo(path, message, true);
    if (!v.Node || v.Kind != VI::viFunction || !v.Function)
      throw EReportException("Bad function:" + path + " - " + message);
    MNodeFunc::CallMNodeFunction(v.Node, *v.Function, args);
    return;
  }
  HandleAssignment(s);
}

void TMNode::CycleUnits() {
  // Only the root classes with unit settings cycle them; asking a root that
  // has none again would never end.
  if (Root() != this) Root()->CycleUnits();
}
