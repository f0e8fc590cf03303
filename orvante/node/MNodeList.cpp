// Readable listings of nodes (header, comment, settings, non-zero parameters,
// calculated parameters, children) and the plain tree listing.
#include <algorithm>

#include "orvante/node/MNode.h"

namespace {

// Never shortens: a text already at the width or beyond it comes back unchanged.
std::string PadTo(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

} // namespace

void TMNode::PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const {
  PrettyPrintHeader(out, level, indent);
  const std::string inner = indent + "  ";
  PrettyPrintSettings(out, level, inner);
  PrettyPrintParameters(out, level, inner);
  PrettyPrintComponents(out, level, inner);
}

void TMNode::PrettyPrintHeader(TextChannel& out, TPrintLevel, const std::string& indent) const {
  // The first letter of the class name is dropped: TMNode is listed as MNode.
  out.WriteLn(indent + ClassName().substr(1) + ": " + UniqueName(false));
  const std::string& c = GetComment();
  if (c.empty()) return;
  // Lines break at CR, LF, CR LF or LF CR.
  size_t p = 0;
  // A second break character is swallowed only when it differs from the first, so "a", CR LF, CR
  // LF, "b" prints a, an empty line and b. A break at the very end adds no line.
  while (p < c.size()) {
    size_t e = c.find_first_of("\r\n", p);
    if (e == std::string::npos) e = c.size();
    out.WriteLn(indent + "  " + c.substr(p, e - p));
    p = e;
    if (p < c.size()) {
      const char first = c[p++];
      if (p < c.size() && (c[p] == '\r' || c[p] == '\n') && c[p] != first) ++p;
    }
  }
}

void TMNode::PrettyPrintSettings(TextChannel& out, TPrintLevel, const std::string& indent) const {
  const int32_t n = NSettings();
  // Settings count from 1, so slot 0 stays unused. The texts are kept because the name column must
  // be as wide as the longest name shown before the first line can be written.
  std::vector<std::string> texts(size_t(n) + 1);
  size_t w = 0;
  for (int32_t i = 1; i <= n; ++i) {
    texts[size_t(i)] = SettingToPrettyStr(i);
    if (!texts[size_t(i)].empty()) w = std::max(w, GetSettingNames(i).size());
  }
  for (int32_t i = 1; i <= n; ++i)
    if (!texts[size_t(i)].empty())
      out.WriteLn(indent + PadTo(GetSettingNames(i), w + 1) + texts[size_t(i)]);
}

void TMNode::PrettyPrintParameters(TextChannel& out, TPrintLevel, const std::string& indent) const {
  const int32_t n = GetNParameters();
  size_t w = 0;
  for (int32_t i = 1; i <= n; ++i)
    if (GetParameter(i) != 0) w = std::max(w, GetParameterNames(i).size()); // NaN is not 0
  for (int32_t i = 1; i <= n; ++i) {
    const double v = GetParameter(i);
    // NaN compares unequal to 0 and is therefore listed, in step with the width pass above.
    if (v == 0) continue;
    std::string line = PadTo(GetParameterNames(i), w + 1) + FloatToStr(v);
    if (GetFloating(i)) {
      // The name column takes w + 1 characters and the number the next 27, so the flags line up at
      // w + 28: with w = 5 the value starts after 6 characters and Float after 33.
      line = PadTo(line, w + 28) + "Float";
      if (GetIncrement(i) > 0) line += ", Increment = " + FloatToStr(GetIncrement(i));
      if (GetStdDev(i) > 0) line += ", Std Dev = " + FloatToStr(GetStdDev(i));
    }
    out.WriteLn(indent + line);
  }
}

// Differs from the ordinary parameters: one non-zero value is enough to list all of them, zeros
// included. With nothing but zeros not even the heading is written.
void TMNode::PrettyPrintCalculatedParameters(TextChannel& out, TPrintLevel,
                                             const std::string& indent) const {
  const int32_t n = NCalculatedParameters();
  std::vector<double> values(size_t(n) + 1);
  size_t w = 0;
  for (int32_t i = 1; i <= n; ++i) {
    values[size_t(i)] = CalculatedParameter(i);
    if (values[size_t(i)] != 0) w = std::max(w, CalculatedParameterName(i).size());
  }
  if (w == 0) return;
  out.WriteLn(indent + "Calculated Parameters");
  for (int32_t i = 1; i <= n; ++i)
    out.WriteLn(indent + PadTo(CalculatedParameterName(i), w + 1) + FloatToStr(values[size_t(i)]));
}

void TMNode::PrettyPrintComponents(TextChannel& out, TPrintLevel level,
                                   const std::string& indent) const {
  for (TMNode* c : m_children)
    c->PrettyPrint(out, level, indent);
}

void TMNode::ListNodes(TextChannel& out) const {
  // The root asks for its full name, because the relative form cuts the root's own name off and
  // would leave it empty.
  out.WriteLn(FullHeirarchicName(true, Root() != this) + "\t" + ClassName());
  for (TMNode* c : m_children)
    c->ListNodes(out);
}

std::string TMNode::HelpOnSetting(int32_t) const {
  return std::string();
}

// Indices from FirstDynamicParameter on share one text.
std::string TMNode::HelpOnParameter(int32_t i) const {
  if (i >= FirstDynamicParameter()) return "Dynamic Parameter";
  return std::string();
}
