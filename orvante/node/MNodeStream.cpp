// Project-file streaming of nodes: a node's values as attributes and
// Parameter elements of its element, children as nested elements, old element
// names, and the report of whatever a reader did not consume.
#include <charconv>
#include <cmath>
#include <limits>

#include "orvante/node/MNode.h"
#include "orvante/node/ShellServices.h"
#include "utils/MathSup.h"
#include "utils/PropHelp.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

using MNodeDetail::TClassPlan;
using MNodeDetail::TTransferItem;

namespace {

TDOMElement* AsElement(TDOMNode* node) {
  return node && node->NodeType() == ELEMENT_NODE ? static_cast<TDOMElement*>(node) : nullptr;
}

// Writes one attribute under an already encoded name.
void WriteEncoded(TDOMElement* element, const std::string& enc, bool neverWritten,
                  const std::string& value, std::string_view defaultText) {
  // With neverWritten the text becomes the default itself, so the attribute is not added and one
  // already present is removed.
  const std::string& v = neverWritten ? std::string(defaultText) : value;
  const bool isDefault = SameText(v, defaultText);
  // A default is expressed by absence: a value that has returned to its default loses its
  // attribute. The comparison ignores case, so "true" against a default of "True" is not stored
  // either.
  if (TDOMAttr* a = element->GetAttributeNode(enc)) {
    if (isDefault)
      delete element->RemoveAttributeNode(a);
    else if (a->GetNodeValue() != v)
      a->SetNodeValue(v);
  } else if (!isDefault) {
    element->SetAttribute(enc, v);
  }
}

// Reads one attribute under already encoded names (alternative may be empty).
std::string ReadEncoded(TDOMNode* node, const std::string& enc, const std::string& defaultText,
                        const std::string& alternative, bool remove) {
  // The main name wins and the alternative is tried only when that one is absent. Removing what
  // was read is how consumption is recorded: whatever is still there afterwards is what
  // NUnreadProperties reports.
  TDOMElement* e = AsElement(node);
  if (!e) return defaultText;
  TDOMAttr* a = e->GetAttributeNode(enc);
  if (!a && !alternative.empty()) a = e->GetAttributeNode(alternative);
  if (!a) return defaultText;
  // Copied before the removal below destroys the attribute that holds it.
  std::string v = a->GetNodeValue();
  if (remove) delete e->RemoveAttributeNode(a);
  return v;
}

TDOMDocument* DocumentOf(TDOMNode* node) {
  if (node->NodeType() == DOCUMENT_NODE) return static_cast<TDOMDocument*>(node);
  return node->OwnerDocument();
}

// Bytes up to the blank, control characters included, count as blank, and so does empty text. The
// unsigned cast keeps UTF-8 bytes above 127 from turning negative and passing as blank.
bool IsBlank(const std::string& s) {
  for (char c : s)
    if (uint8_t(c) > ' ') return false;
  return true;
}

// The classes whose readers still accept an element name of older files.
struct TOldName {
  std::string_view ClassName, ElementName;
};
// Only ReadProperties consults these pairs, and for the exact class, not its descendants. The
// class is chosen earlier by ReadMNodeClass, so both must agree: for "HundANucleus" the prefix
// rule there finds TLinearNucleus, and the pair here then lets that class accept the element.
constexpr TOldName OldElementNames[] = {
    {"TLinear", "HundA"},
    {"TLinearNucleus", "HundANucleus"},
    {"TLinearPerturbation", "HundAPerturbation"},
    {"TAsymmetricManifold", "OpenAsymmetricManifold"},
    {"TAsymmetricTop", "OpenAsymmetricTop"},
    {"TAsymmetricMolecule", "OpenAsymmetricMolecule"},
    {"TLevelPlotter", "FormSettings"},
    {"TSimulation", "Mixture"},
    {"THITRANMolecule", "ExternalMolecule"},
    {"THITRANManifold", "ExternalManifold"},
    {"TsymmetricTopNucleus", "SymmetricTopNucleus"}, // the other pieces' spelling
};

// Tests the class itself first, then its ancestors, comparing names with case.
bool HasClassNamed(const TClassInfo* cls, std::string_view name) {
  for (; cls; cls = cls->Parent())
    if (cls->Name() == name) return true;
  return false;
}

} // namespace

namespace MNode {

// For example B' becomes Bprime and 3J(a) becomes _3J_a_. Distinct names can meet in one encoding,
// as "a b" and "a(b" both give a_b, so the names stored on one element must still differ after
// encoding.
std::string EncodePropName(std::string_view name) {
  std::string s;
  s.reserve(name.size() + 4);
  // Only a character that is kept as it is can be a bad first character.
  if (!name.empty() && ((name[0] >= '0' && name[0] <= '9') || name[0] == '-' || name[0] == '.'))
    s.push_back('_');
  for (char c : name) {
    const uint8_t u = uint8_t(c);
    if (c == '\'')
      s += "prime";
    else if (c == '"')
      s += "dprime";
    else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
             c == '_' || c == '-' || c == '.' || c == ':')
      s.push_back(c);
    else // ( ) , blank, and whatever else an XML name cannot hold
      s.push_back('_');
  }
  return s;
}

std::string FloatToFileStr(double x) {
  if (!std::isfinite(x) || x == 0) return FloatToStr(x);
  // The shortest digits that read back exactly, then the general layout:
  // fixed notation for decimal exponents -4..14, else mantissa "E" exponent.
  char buf[64];
  // Without a precision argument to_chars gives the shortest exact form: 1234.5 becomes
  // "1.2345e+03", from which the code takes the digits 12345 and the exponent 3.
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view sci(buf, size_t(res.ptr - buf));
  const size_t ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos))
    if (c >= '0' && c <= '9') digits.push_back(c);
  int e = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign stays and
  // is parsed.
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+'), sci.data() + sci.size(), e);
  std::string r = x < 0 ? "-" : "";
  const int n = int(digits.size());
  // Three fixed layouts follow. 0.00012 has digits 12 and e = -4, giving "0." plus three zeros
  // plus 12. 1500 has digits 15 and e = 3, so two zeros are appended. 1234.5 is split after e + 1
  // = 4 digits. Outside the range, 1e15 becomes 1E15 and 2.5e-7 becomes 2.5E-7.
  if (e >= -4 && e < 15) {
    if (e < 0) {
      r += "0.";
      r.append(size_t(-e - 1), '0');
      r += digits;
    } else if (n <= e + 1) {
      r += digits;
      r.append(size_t(e + 1 - n), '0');
    } else {
      r.append(digits, 0, size_t(e + 1));
      r += '.';
      r.append(digits, size_t(e + 1), std::string::npos);
    }
  } else {
    r += digits[0];
    if (n > 1) {
      r += '.';
      r.append(digits, 1, std::string::npos);
    }
    r += 'E';
    r += IntToStr(e);
  }
  return r;
}

double FileStrToFloat(std::string_view text) {
  double d;
  if (MathSup::TryStrToFloatEx(text, d)) return d;
  // Too large for a double: an old file's 15-digit ±DBL_MAX rounds up past it.
  Extended x;
  if (MathSup::TryStrToFloatEx(text, x) && std::isfinite(x)) {
    constexpr Extended maxD = std::numeric_limits<double>::max();
    // 1.79769313486232E308 exceeds the largest double by about 2.4e-15 of its size, within the
    // 1e-14 allowed, and is clamped to that double. Anything further out becomes an infinity of
    // the same sign.
    if (std::fabs(x) <= maxD * (1 + 1e-14L)) return x < 0 ? -double(maxD) : double(maxD);
    return x < 0 ? -HUGE_VAL : HUGE_VAL;
  }
  throw Exception(std::string(text) + " is not a valid floating point number");
}

void WriteValue(TDOMElement* element, std::string_view name, const std::string& value,
                std::string_view defaultText) {
  // A name beginning with '(' is passed as neverWritten, so its value does not reach the file.
  WriteEncoded(element, EncodePropName(name), !name.empty() && name[0] == '(', value, defaultText);
}

std::string ReadValue(TDOMNode* node, std::string_view name, const std::string& defaultText,
                      std::string_view alternative, bool remove) {
  if (!AsElement(node)) return defaultText;
  std::string alt;
  // An alternative beginning with '(' is ignored, matching WriteValue, which stores nothing under
  // such a name.
  if (!alternative.empty() && alternative[0] != '(') alt = EncodePropName(alternative);
  return ReadEncoded(node, EncodePropName(name), defaultText, alt, remove);
}

namespace {
// A counter rather than a flag, so nested TQuietClassLookup scopes work and reports resume only
// when the outermost ends. Being per thread, it does not silence lookups on other threads.
thread_local int32_t t_quietLookups = 0;
}

TQuietClassLookup::TQuietClassLookup() {
  ++t_quietLookups;
}
TQuietClassLookup::~TQuietClassLookup() {
  --t_quietLookups;
}

void ReportClassLookup(const std::string& message) {
  if (t_quietLookups == 0) Global::Shell().ReportClassLookup(message);
}

// Turns an element name into a class that may be created below the owner, or reports why not and
// returns nullptr. A null owner skips the parentage checks, leaving only the name and the descent
// from TMNode to be tested.
TMNodeClass ReadMNodeClass(const std::string& elementName, const TMNode* owner) {
  std::string name = elementName;
  if (name == "ExternalMolecule")
    name = "HITRANMolecule";
  else if (name == "ExternalManifold")
    name = "HITRANManifold";
  const TClassInfo* cls = FindClass("T" + name);
  // Tried only when the direct lookup fails, so a class registered under the literal name wins.
  // "OpenAsymmetricTop" drops its first four letters and finds TAsymmetricTop; "HundANucleus"
  // drops five and finds TLinearNucleus.
  if (!cls) {
    if (name.starts_with("OpenAsymmetric"))
      cls = FindClass("T" + name.substr(4));
    else if (name.starts_with("HundA"))
      cls = FindClass("TLinear" + name.substr(5));
  }
  if (!cls) {
    ReportClassLookup("Can't find " + name);
    return nullptr;
  }
  // ReadMNode casts the created object to TMNode without a further check and relies on this test.
  if (!cls->InheritsFrom(&TMNode::StaticClassInfo())) {
    ReportClassLookup("Class is not a subclass of TMNode: " + cls->Name());
    return nullptr;
  }
  // Variable sets live under the overlay collection whatever its registry says.
  if (owner && cls->Name() == "TVariables" && HasClassNamed(owner->ClassInfo(), "TOverlays"))
    return cls;
  if (owner && !CanBeChildOf(cls, owner)) {
    ReportClassLookup(name + " OwnerClass does not match :" + owner->ClassName());
    return nullptr;
  }
  return cls;
}

// Empties the element while reporting it: children first, then attributes. A leftover child counts
// as one item however much it contains.
int32_t NUnreadProperties(const std::string& where, TDOMNode* element) {
  int32_t count = 0;
  TextChannel& log = Worker::Log();
  // The loop advances because a deleted node leaves its parent, which makes its predecessor the
  // last child.
  while (TDOMNode* c = element->GetLastChild()) {
    log.WriteLn("Unread Item in " + where + ":" + c->NodeName() + " " +
                ReadValue(c, "Name", std::string(), std::string_view(), true));
    delete c;
    ++count;
  }
  if (TDOMElement* e = AsElement(element)) {
    // Taken out before the attribute loop, so Name labels the messages and is not itself counted
    // as unknown.
    const std::string name = ReadValue(e, "Name", std::string(), std::string_view(), true);
    while (TDOMAttr* a = e->LastAttribute()) {
      log.WriteLn("Unknown attribute in " + where + " for " + e->NodeName() + " " + name + ":" +
                  a->NodeName());
      delete e->RemoveAttributeNode(a);
      ++count;
    }
  }
  return count;
}

} // namespace MNode

// ---------------------------------------------------------------------------

std::string TMNode::AttributeName(const TPropInfo& prop) const {
  // The setting's current name is used only while the name table still holds the declared name at
  // this index; otherwise the index does not belong to this property and the declared name stands.
  const int32_t i = prop.Index;
  if (IsOrdinalKind(prop.Kind) && i > 0 && size_t(i) < m_settingNames.size() &&
      m_settingNames[size_t(i)] == prop.Name)
    return GetSettingNames(i);
  return prop.Name;
}

// Appends a Parameter element for one value with its fit flag, increment and deviation. With
// compare off the element is written even when everything equals the default.
void TMNode::WriteFloatableValue(int32_t i, const std::string& defaultText, TDOMElement* element,
                                 bool compare) {
  const double v = GetParameter(i);
  bool need = true;
  std::string text;
  double d;
  if (compare && MathSup::TryStrToFloatEx(defaultText, d)) {
    if (!std::isfinite(v)) {
      text = "Nan";
    } else {
      text = MNode::FloatToFileStr(v);
      const long double diff = std::fabs((long double)v - (long double)d);
      // Neighbouring normal doubles differ by at least about 1.1e-16 of their size, so against a
      // finite default the threshold passes any real difference. The text test then drops values
      // that would print exactly like the default.
      need = diff > 1e-16L * std::fabs((long double)d) && text != defaultText;
    }
  } else {
    text = std::isfinite(v) ? MNode::FloatToFileStr(v) : defaultText;
  }
  const bool floating = GetFloating(i);
  const double inc = GetIncrement(i), sd = GetStdDev(i);
  // Any one of the extras keeps the element. A floating parameter at its default is therefore
  // written with Float but without Value, since WriteValue omits defaults, and the reader falls
  // back to the same default.
  if (!need && !floating && inc == 0 && !(sd > 0)) return;
  TDOMElement* p = DocumentOf(element)->CreateElement("Parameter");
  element->AppendChild(p);
  MNode::WriteValue(p, "Name", GetParameterNames(i), "");
  MNode::WriteValue(p, "Value", text, defaultText);
  MNode::WriteValue(p, "Float", floating ? "true" : "", "");
  MNode::WriteValue(p, "Increment", MNode::FloatToFileStr(inc), "0");
  if (sd > 0) MNode::WriteValue(p, "StdDev", MNode::FloatToFileStr(sd), "0");
}

// Looks at direct children only and returns the first match, ignoring case. The element still
// belongs to its parent.
TDOMElement* TMNode::FindFloatableValue(TDOMNode* element, std::string_view name) const {
  if (!element) return nullptr;
  for (TDOMNode* c = element->GetFirstChild(); c; c = c->NextSibling()) {
    TDOMElement* e = AsElement(c);
    if (!e || !SameText(e->NodeName(), "Parameter")) continue;
    TDOMAttr* a = e->GetAttributeNode("Name");
    if (a && SameText(a->GetNodeValue(), name)) return e;
  }
  return nullptr;
}

int32_t TMNode::ReadFloatableDOMNode(int32_t i, const std::string& defaultText,
                                     TDOMElement* parameter) {
  // Reset first, because an absent attribute means off or zero, not whatever the node held before.
  // With no element at all, these resets and the default value are the whole result.
  SetFloating(i, false);
  SetIncrement(i, 0);
  SetStdDev(i, 0);
  std::string text = defaultText;
  int32_t count = 0;
  if (parameter) {
    static const std::string kFloat = "Float", kIncrement = "Increment", kStdDev = "StdDev",
                             kValue = "Value", kNone, kFalse = "false";
    if (PropHelp::StrToBoolean(ReadEncoded(parameter, kFloat, kFalse, kNone, true)))
      SetFloating(i, true);
    const std::string inc = ReadEncoded(parameter, kIncrement, kNone, kNone, true);
    // An absent increment arrives as empty text and keeps the zero set above.
    if (!inc.empty()) SetIncrement(i, MNode::FileStrToFloat(inc));
    const std::string sd = ReadEncoded(parameter, kStdDev, kNone, kNone, true);
    if (!sd.empty()) SetStdDev(i, MNode::FileStrToFloat(sd));
    text = ReadEncoded(parameter, kValue, defaultText, kNone, true);
    // The attributes read above are already gone, so only unknown content is counted here.
    count += NUnreadProperties(parameter);
  }
  SetParameter(i, MNode::FileStrToFloat(text));
  return count;
}

int32_t TMNode::ReadFloatableValue(TDOMNode* element, int32_t i, std::string_view name,
                                   const std::string& defaultText) {
  // Only the first Parameter of this name is consumed. A second one stays in the tree, is passed
  // over by ReadChildProperties and ends up counted as unread.
  TDOMElement* found = FindFloatableValue(element, name);
  const int32_t count = ReadFloatableDOMNode(i, defaultText, found);
  delete found; // leaves its parent as it goes
  return count;
}

int32_t TMNode::NUnreadProperties(TDOMNode* element) const {
  // Nearly always everything was read: then the node's unique name, which
  // the report would need, is not worth making.
  if (!element->HasChildNodes()) {
    TDOMElement* e = AsElement(element);
    const int n = e ? e->NAttributes() : 0;
    if (n == 0) return 0;
    // A Name left alone is removed without being counted, the same treatment the full report gives
    // it.
    if (n == 1 && e->GetAttributeNode("Name")) {
      delete e->RemoveAttributeNode(e->GetAttributeNode("Name"));
      return 0;
    }
  }
  return MNode::NUnreadProperties(UniqueName(false), element);
}

// Serves both directions from one plan, so writer and reader agree on names and defaults. Reading
// consumes the element as it goes and returns the number of items found unread inside Parameter
// elements and children; leftovers of the element itself are for ReadProperties to count. Reading
// from something that is not an element gives the planned properties their defaults, whereas
// writing to one throws.
int32_t TMNode::TransferProperties(TDOMNode* element, bool writing, bool allDynamic,
                                   bool withChildren) {
  const TClassPlan& plan = Plan();
  TDOMElement* out = nullptr;
  if (writing) {
    out = AsElement(element);
    if (!out) throw Exception("TransferProperties: not an element for " + ClassName());
  }
  int32_t count = 0;
  static const std::string kNone, kFalse = "False";
  for (const TTransferItem& item : plan.Items) {
    // A plan error surfaces only when its item is reached; the items before it have been
    // transferred by then.
    if (!item.Error.empty()) throw Exception(item.Error);
    const TPropInfo& prop = *item.Prop;
    const int32_t index = prop.Index;
    switch (prop.Kind) {
    case TPropKind::pkInteger:
    case TPropKind::pkInt64:
    case TPropKind::pkEnumeration:
    case TPropKind::pkBoolean: {
      if (!writing && !AsElement(element)) {
        // Nothing to read (a new node takes its defaults): the names the
        // value might be stored under do not matter.
        if (prop.Kind != TPropKind::pkBoolean)
          SetSettingFromStr(index, GetDefaultSettings(index));
        else
          prop.SetOrd(*this, index, item.BoolReadDefault ? 1 : 0);
        break;
      }
      const std::string attr = AttributeName(prop);
      const bool same = attr == prop.Name;
      if (writing) {
        WriteEncoded(out, same ? item.EncodedName : MNode::EncodePropName(attr),
                     !attr.empty() && attr[0] == '(', SettingToStr(index),
                     GetDefaultSettings(index));
        break;
      }
      // Writing uses the setting's current name, reading tries the declared name first and this
      // one second, so files with either name can be read.
      const std::string alt =
          same || attr.empty() || attr[0] == '(' ? kNone : MNode::EncodePropName(attr);
      if (prop.Kind != TPropKind::pkBoolean) {
        SetSettingFromStr(
            index, ReadEncoded(element, item.EncodedName, GetDefaultSettings(index), alt, true));
      } else {
        // An empty list default is read as False. Lowering the case makes stored forms such as
        // "True" and "true" equivalent for the conversion.
        const std::string& def = item.ListDefault.empty() ? kFalse : item.ListDefault;
        const bool b = PropHelp::StrToBoolean(
            LowerCase(ReadEncoded(element, item.EncodedName, def, alt, true)));
        prop.SetOrd(*this, index, b ? 1 : 0);
      }
      break;
    }
    case TPropKind::pkFloat: {
      // The default as it reads back from its text; the plan keeps that text
      // for as long as the default is the declared one.
      const double d = GetDefaultParameters(index);
      // The default is asked of the node and may differ from the one in the plan; only then is its
      // text made anew.
      const std::string& defText =
          d == item.FloatDefault ? item.FloatDefaultText : MNode::FloatToFileStr(d);
      if (writing) {
        WriteFloatableValue(index, defText, out, true);
      } else if (d == item.FloatDefault && item.FloatDefaultReads) {
        // As ReadFloatableValue, with the default's text read once per class.
        if (TDOMElement* found = FindFloatableValue(element, prop.Name)) {
          count += ReadFloatableDOMNode(index, defText, found);
          delete found;
        } else {
          // These calls repeat what ReadFloatableDOMNode does for a null element, so a change to
          // one has to be made in the other.
          SetFloating(index, false);
          SetIncrement(index, 0);
          SetStdDev(index, 0);
          SetParameter(index, item.FloatDefaultRead);
        }
      } else {
        count += ReadFloatableValue(element, index, prop.Name, defText);
      }
      break;
    }
    case TPropKind::pkString:
      if (writing)
        WriteEncoded(out, item.EncodedName, prop.Name[0] == '(', prop.GetText(*this, index),
                     item.ListDefault);
      else if (prop.SetText)
        prop.SetText(*this, index,
                     ReadEncoded(element, item.EncodedName, item.ListDefault, kNone, true));
      break;
    default: // object references are not streamed
      break;
    }
  }
  if (writing) {
    // The dynamic numbers run up to and including the count. With allDynamic set, comparison is
    // off and each of these parameters is written, default or not.
    for (int32_t i = m_firstDynamicParameter, n = GetNParameters(); i <= n; ++i)
      WriteFloatableValue(i, MNode::FloatToFileStr(GetDefaultParameters(i)), out, !allDynamic);
    for (int32_t i = m_firstDynamicSetting; i <= m_nSettings; ++i)
      MNode::WriteValue(out, GetSettingNames(i), SettingToStr(i), GetDefaultSettings(i));
    // Children are written with allDynamic on, whatever this node was called with.
    if (withChildren)
      for (TMNode* c : m_children)
        c->WriteProperties(out, true, true);
  } else {
    // An absent attribute keeps a dynamic setting's current value.
    for (int32_t i = m_firstDynamicSetting; i <= m_nSettings; ++i)
      SetSettingFromStr(i, MNode::ReadValue(element, GetSettingNames(i), SettingToStr(i),
                                            std::string_view(), true));
    // Comes last, so the node's own values are already set when its children are created and read.
    if (withChildren) count += ReadChildProperties(element);
  }
  return count;
}

// The new element belongs to the parent from the append on; the returned pointer is only borrowed.
// An exception during the transfer leaves a partly filled element behind.
TDOMElement* TMNode::WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) {
  TDOMElement* e = DocumentOf(parent)->CreateElement(DefaultClassName());
  parent->AppendChild(e);
  TransferProperties(e, true, allDynamic, withChildren);
  return e;
}

int32_t TMNode::ReadProperties(TDOMElement* element, bool reportUnread) {
  const std::string& name = element->NodeName();
  // Checked before anything is read, so a mismatched element leaves both the node and the element
  // untouched.
  bool accepted = name == DefaultClassName();
  if (!accepted) {
    const std::string& mine = ClassName();
    for (const TOldName& o : OldElementNames)
      if (o.ClassName == mine && o.ElementName == name) accepted = true;
  }
  if (!accepted) throw EReportException("Expected " + ClassName() + " read T" + name);
  // Has to precede the leftover count: until the values and children have been consumed, they
  // would all be reported as unread.
  int32_t count = TransferProperties(element, false, false, true);
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

TMNode* TMNode::ReadMNode(TDOMNode* element, int32_t& count) {
  count = 0;
  TMNodeClass cls = MNode::ReadMNodeClass(element->NodeName(), this);
  // The caller gets nullptr and a count of 0; ReadMNodeClass has already passed on the reason
  // unless lookups are quiet.
  if (!cls) return nullptr;
  // Tested before creation, so a refused class leaves no half-read node under this one.
  if (!IsValidChildClass(cls))
    throw Exception(cls->Name() + " is not a valid child of " + FullHeirarchicName(false, false));
  TMNode* node = static_cast<TMNode*>(cls->Create(this));
  node->SetName(element->NodeName());
  // Only elements reach this point: a registered class has an element name.
  count = node->ReadProperties(AsElement(element), true);
  return node;
}

int32_t TMNode::ReadChildProperties(TDOMNode* element) {
  if (!element) return 0;
  int32_t count = 0;
  TDOMNode* next;
  for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
    // Fetched now because c may be deleted before the loop moves on.
    next = c->NextSibling();
    const int type = c->NodeType();
    // These stay in the element. Parameter elements that nobody has consumed by the end then show
    // up in the unread count.
    if (c->NodeName() == "Parameter" || c->NodeName() == "Calibration" ||
        type == CDATA_SECTION_NODE)
      continue;
    // Comments and layout whitespace carry nothing of the model: drop them
    // without asking for a node class of that name.
    if (type == COMMENT_NODE || (type == TEXT_NODE && IsBlank(c->NodeValueRef()))) {
      delete c;
      continue;
    }
    // The element is deleted whether or not a node came of it, so an unresolved name is not
    // counted a second time as unread. If reading throws, c is still owned by its tree.
    int32_t n = 0;
    ReadMNode(c, n);
    count += n;
    delete c;
  }
  return count;
}

std::unique_ptr<Exception> TMNode::FixupProperties() {
  if (m_destroying) return nullptr;
  // Pass 0 handles the ordinary children and pass 1 those with IsMNodePair, so a pair is fixed up
  // after its ordinary siblings. The first error ends the walk and is handed to the caller as an
  // object instead of being thrown.
  for (int pass = 0; pass < 2; ++pass)
    for (TMNode* c : m_children) {
      if (c->m_destroying || c->IsMNodePair() != (pass == 1)) continue;
      if (auto e = c->FixupProperties()) return e;
    }
  return nullptr;
}

// Copies by a round trip through a temporary document, so the copy receives only what streaming
// carries; object references, for example, are left out. Dynamic parameters are written even at
// their defaults. The const_cast is needed because WriteProperties is not const.
TMNode* TMNode::Clone(TMNode* owner) const {
  TXMLDocument doc;
  TDOMElement* e = const_cast<TMNode*>(this)->WriteProperties(&doc, true, true);
  TMNode* copy = static_cast<TMNode*>(ClassInfo()->Create(owner));
  // A failed read deletes the new node before the exception goes on, so the owner is not left with
  // a partial copy.
  try {
    copy->ReadProperties(e, true);
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}
