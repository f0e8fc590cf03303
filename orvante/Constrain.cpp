/*
 * Ties formula names to values in the model tree. A variable holds the node and index it was
 * resolved to, and reads or writes through them later, so it does not search again.
 * ReadArbitraryParameters creates parameters on a node from its saved element.
 */
#include "orvante/Constrain.h"

#include "orvante/MNode.h"
#include "orvante/MNodeExpr.h"
#include "utils/xml/ovDOM.h"

TMNodeVariable::TMNodeVariable(const std::string& name, TMNode* node, int32_t index)
    : TMNodeVariable(name, TValueInfo{node, TValueInfoType::viParameter, index, nullptr}) {}

TMNodeVariable::TMNodeVariable(const std::string& name, const TValueInfo& info)
    : TFunction(name, 0, std::string()), Info(info) {}

TMNodeVariable::TMNodeVariable(const std::string& name, const std::vector<TMNode*>& roots)
    : TFunction(name, 0, std::string()) {
  Info = MNodeExpr::FindSubProp(name, roots, true);
  // Quotes are stripped only when they enclose the whole name: 'a b' is retried as a b, but
  // 'a'.'b' is not, as its second quote is not the last character.
  if (!Info.Node && name.size() >= 2 && (name[0] == '"' || name[0] == '\'') &&
      name.find(name[0], 1) == name.size() - 1)
    Info = MNodeExpr::FindSubProp(name.substr(1, name.size() - 2), roots, true);
  if (!Info.Node) throw EReportException("Can't find " + name);
}

bool TMNodeVariable::SameVariable(const TMNode* node, int32_t index) const {
  return Info.Node == node && Info.Kind == TValueInfoType::viParameter && Info.Index == index;
}

namespace {
TDOMElement* AsElement(TDOMNode* node) {
  return node && node->NodeType() == ELEMENT_NODE ? static_cast<TDOMElement*>(node) : nullptr;
}
} // namespace

namespace Constrain {

int32_t ReadArbitraryParameters(TMNode* node, TDOMNode* element) {
  if (!element) return 0;
  int32_t count = 0;
  TDOMNode* next;
  for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
    // Fetched first because c may be deleted below.
    next = c->NextSibling();
    TDOMElement* e = AsElement(c);
    if (!e || !SameText(e->NodeName(), "Parameter")) continue;
    TDOMAttr* a = e->GetAttributeNode("Name");
    if (!a) continue;
    const std::string name = a->GetNodeValue();
    if (node->IndexOfParameter(name) > 0) continue;
    const int32_t i = node->AddParameter(name, 0, -1);
    // The name was copied above, since this frees its attribute.
    delete e->RemoveAttributeNode(a);
    count += node->ReadFloatableDOMNode(i, "0", e);
    delete c;
  }
  return count;
}

} // namespace Constrain
