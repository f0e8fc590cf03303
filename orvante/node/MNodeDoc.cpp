// Nodes as XML documents: the single-node and "List" shapes, the pairs that
// travel with a copied node, the check before saving or copying, and the
// clipboard copy in the text and the private node format.
#include <algorithm>

#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodePair.h"
#include "utils/Huge.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLWrite.h"
#include "wutils/Clipboard.h"

// A passed list forces the "List" shape even when asList is false, and it is written as it stands:
// this node is included only if the caller put it there. Without one, asList gathers this node and
// its linked pairs first.
std::unique_ptr<TXMLDocument> TMNode::MakeXMLDocument(bool asList, TMNodeArray* list) {
  auto doc = std::make_unique<TXMLDocument>();
  if (asList || list) {
    TDOMElement* e = doc->CreateElement("List");
    doc->AppendChild(e);
    TMNodeArray linked;
    if (!list) {
      LinkedNodesList(linked);
      list = &linked;
    }
    for (TMNode* n : *list)
      n->WriteProperties(e, true, true);
  } else {
    WriteProperties(doc.get(), true, true);
  }
  return doc;
}

void TMNode::SaveToStream(TStream& stream, bool asList, TMNodeArray* list) {
  std::unique_ptr<TXMLDocument> doc = MakeXMLDocument(asList, list);
  ovXMLWrite::WriteXMLFile(doc.get(), stream);
}

// Writes nothing and returns false, which makes CopyToClipboard use the XML for the text format
// too.
bool TMNode::SimpleSaveToStream(TStream&, bool) {
  return false;
}

// Appends without clearing the list. An entry already there is neither added nor counted again,
// and this node itself is not counted: with two outside pairs and an empty list, three entries are
// added and 2 is returned.
int32_t TMNode::LinkedNodesList(TMNodeArray& list) {
  auto add = [&list](TMNode* n) {
    if (std::find(list.begin(), list.end(), n) != list.end()) return false;
    list.push_back(n);
    return true;
  };
  add(this);
  int32_t count = 0;
  // The node's own subtree travels with it and is not searched.
  auto visit = [&](auto& self, TMNode* n) -> void {
    if (n->IsMNodePair()) {
      auto* p = static_cast<TMNodePair*>(n);
      if ((p->Bra() == this || p->Ket() == this) && add(n)) ++count;
    }
    if (n == this) return;
    for (int32_t i = n->Count(); i-- > 0;)
      self(self, n->GetItem(i));
  };
  visit(visit, m_root);
  return count;
}

void TMNode::CheckProperties() {
  std::unique_ptr<Exception> e = FixupProperties();
  if (!e || dynamic_cast<EWarningException*>(e.get())) return;
  MNode::RaiseFixupError(std::move(e));
}

void TMNode::CopyToClipboard(bool asList, TMNodeArray* list) {
  // The check comes first, so a node that fails it throws before the clipboard is opened.
  CheckProperties();
  THugeMemoryStream xml, text;
  bool written = false;
  if (!list) written = SimpleSaveToStream(text, asList);
  SaveToStream(xml, asList, list);
  if (!written) {
    // A failed plain save may have left a partial text behind, so the stream is emptied before it
    // takes the XML.
    text.SetSize(0);
    text.WriteBuffer(xml.Memory(), xml.Size());
  }
  Clipboard::TOpen open;
  text.CopyToClipboard(Clipboard::Current().TextFormat());
  xml.CopyToClipboard(MNodeClip::MNodeClipboardFormat());
}

namespace MNode {

// Never returns. A throw expression takes the static type of its operand, so a bare `throw *e`
// would reach the callers as Exception; hence one cast per class, tried in order.
void RaiseFixupError(std::unique_ptr<Exception> e) {
  if (!e) throw Exception("RaiseFixupError without an exception");
  // Callers compare expected exceptions by exact class: raise the object's own.
  if (auto* x = dynamic_cast<ECantFindState*>(e.get())) throw ECantFindState(*x);
  if (auto* x = dynamic_cast<EWarningException*>(e.get())) throw EWarningException(*x);
  if (auto* x = dynamic_cast<EReportException*>(e.get())) throw EReportException(*x);
  if (auto* x = dynamic_cast<EConvertError*>(e.get())) throw EConvertError(*x);
  if (auto* x = dynamic_cast<ERangeError*>(e.get())) throw ERangeError(*x);
  if (auto* x = dynamic_cast<EInvalidCast*>(e.get())) throw EInvalidCast(*x);
  throw Exception(*e);
}

// Detaches the attribute and frees what the element hands back, so the caller must not use the
// attribute afterwards.
void RemoveAttributeNode(TDOMElement* element, TDOMAttr* attribute) {
  delete element->RemoveAttributeNode(attribute);
}

} // namespace MNode
