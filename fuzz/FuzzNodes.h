// A small model of test classes for the harnesses that load project files
// and run command-line assignments: a root with an enumeration, items with
// parameters, a flag, an enumeration, an integer and a quantum-number
// setting, which may hold items and painted leaves, and dynamic parameters
// and settings that an item's reader re-creates from the element, as real
// classes with dynamic values do. Include from one file per program.
#pragma once

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodeFunc.h"
#include "utils/xml/ovDOM.h"

namespace FuzzNodes {

enum class TMode { mdOff, mdSlow, mdFast };
inline constexpr std::string_view ModeNames[] = {"mdOff", "mdSlow", "mdFast"};
inline constexpr EnumInfo ModeInfo{"TMode", 0, 2, ModeNames};

class TFuzzRoot : public TRootMNode {
  ORV_CLASS(TFuzzRoot, TRootMNode)
public:
  using TRootMNode::TRootMNode;
};
ORV_CLASS_INFO(TFuzzRoot, ",Mode=mdSlow",
               Props::Enum<&TMNode::GetSetting, &TMNode::SetSetting>("Mode", 1, ModeInfo))

class TFuzzItem : public TMNode {
  ORV_CLASS(TFuzzItem, TMNode)
public:
  using TMNode::TMNode;
  bool IsSettingQuantum(int32_t i) const override { return i == 4; }
  int32_t NCalculatedParameters() const override { return 1; }
  double CalculatedParameter(int32_t) const override { return GetParameter(1) + GetParameter(2); }
  std::string CalculatedParameterName(int32_t) const override { return "Sum"; }
  void Note(const std::string& arg) {
    if (Notes.size() < 4096) Notes += "[" + arg + "]";
  }
  void Scale(double x) { SetParameter(1, GetParameter(1) * x); }
  void Mixed(const std::string& a, const std::string& b, int32_t n, bool f) {
    Note(a + b + IntToStr(n) + (f ? "T" : "F"));
  }
  std::string Notes;

  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override {
    int32_t count = 0;
    TDOMNode* next;
    for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
      next = c->NextSibling();
      if (c->NodeName() != "Parameter") continue;
      auto* e = static_cast<TDOMElement*>(c);
      const std::string name = e->GetAttribute("Name");
      if (name.empty() || IndexOfParameter(name) >= 0) continue;
      const int32_t i = AddParameter(name, 0, 0);
      count += ReadFloatableDOMNode(i, "0", e);
      delete e;
    }
    if (TDOMNamedNodeMap* attrs = element->AttributeList())
      for (int k = 0; k < attrs->GetLength(); ++k) { // in file order, so a save keeps it
        const std::string& n = attrs->GetItem(k)->NodeName();
        bool known = false;
        for (int32_t i = 0; i <= NSettings(); ++i)
          known = known || MNode::EncodePropName(GetSettingNames(i)) == n;
        if (n.starts_with("Dyn") && !known) AddSetting(n, "0");
      }
    return count + TMNode::ReadProperties(element, reportUnread);
  }
};
ORV_CLASS_INFO(TFuzzItem, ",Abundance=1,Enabled=True,Width=0.5",
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Abundance", 1),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Width", 2),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Origin", 3),
               Props::Boolean<&TMNode::GetFlag, &TMNode::SetFlag>("Enabled", 1),
               Props::Enum<&TMNode::GetSetting, &TMNode::SetSetting>("Speed", 2, ModeInfo),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Jmax", 3),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("J", 4))

class TFuzzPainted : public TMNode {
  ORV_CLASS(TFuzzPainted, TMNode)
public:
  using TMNode::TMNode;
  bool IsSettingColour(int32_t i) const override { return i == 1; }
};
ORV_CLASS_INFO(TFuzzPainted, ",Colour=None",
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Colour", 1))

inline void Init() {
  Startup::InitOrvante();
  MNode::RegisterClass<TFuzzRoot>();
  MNode::RegisterClass<TFuzzItem, TFuzzRoot>();
  MNode::RegisterClass<TFuzzItem, TFuzzItem>();
  MNode::RegisterClass<TFuzzPainted, TFuzzItem>();
  MNodeFunc::Register<TFuzzItem, &TFuzzItem::Note>("Note");
  MNodeFunc::Register<TFuzzItem, &TFuzzItem::Scale>("Scale");
  MNodeFunc::Register<TFuzzItem, &TFuzzItem::Mixed>("Mixed");
}

} // namespace FuzzNodes
