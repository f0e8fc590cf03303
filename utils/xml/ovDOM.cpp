/*
 * Links, moves, copies and frees the nodes of an XML tree. A node comes from a document's factory
 * method or a copy, belongs to the caller, and passes to a parent or an attribute list when it is
 * put there. Children form a doubly linked list that owns them, while the name index only mirrors
 * that list, so each link or unlink has to update both. A node also records its parent or its
 * attribute list, and its destructor uses that record to detach itself. Node lists hold no nodes
 * and read the tree afresh at each call.
 */
#include "utils/xml/ovDOM.h"

#include <cstring>

namespace ovDOM {

// Length decides first, so "z" sorts before "ab" although its letter is higher. With equal lengths
// the first differing byte gives the result: "ab" against "ac" returns 98 - 99 = -1. Callers may
// rely on the sign and on zero, not on the size of the number.
int CompareDOMStrings(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast to unsigned char keeps bytes above 127 after the ASCII ones whether or not plain
    // char is signed on the platform.
    int d = int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  return 0;
}

// Only names count here, so two different nodes with the same name compare as 0.
int CompareDOMNodeWithDOMNode(const TDOMNode* a, const TDOMNode* b) {
  return CompareDOMStrings(a->NodeName(), b->NodeName());
}

int CompareDOMStringWithDOMNode(std::string_view name, const TDOMNode* node) {
  return CompareDOMStrings(name, node->NodeName());
}

} // namespace ovDOM

namespace {
// Has to name exactly the types whose classes derive from TDOMNode_WithChildren, because
// DestroyChildren casts on the strength of this answer. A type wrongly listed would make that cast
// invalid; one left out would be freed by recursion through its own destructor instead of the
// explicit stack.
bool HasChildList(int type) {
  switch (type) {
  case ELEMENT_NODE:
  case ATTRIBUTE_NODE:
  case ENTITY_REFERENCE_NODE:
  case ENTITY_NODE:
  case DOCUMENT_NODE:
  case DOCUMENT_FRAGMENT_NODE:
    return true;
  default:
    return false;
  }
}
} // namespace

// ---------------------------------------------------------------------------
// TDOMNode

TDOMNode::TDOMNode(TDOMDocument* owner, int type, std::string name)
    : m_nodeName(std::move(name)), m_nodeType(type), m_ownerDocument(owner) {}

TDOMNode::~TDOMNode() {
  // Unlink only detaches and never deletes, so calling it from a destructor cannot free the node
  // twice. When a parent destroys its children it clears m_parent beforehand, and this step is
  // skipped.
  if (m_parent) static_cast<TDOMNode_WithChildren*>(m_parent)->Unlink(this);
  if (m_map) m_map->Extract(this);
}

TDOMNodeList* TDOMNode::GetChildNodes() {
  // The "*" filter turns name matching off, so the list shows every child, text and comments
  // included.
  return new TDOMNodeList(this, "*");
}

// Leaf nodes keep these four throwing versions; TDOMNode_WithChildren overrides them all.
TDOMNode* TDOMNode::InsertBefore(TDOMNode*, TDOMNode*) {
  throw EDOMHierarchyRequest("Node.InsertBefore");
}
TDOMNode* TDOMNode::ReplaceChild(TDOMNode*, TDOMNode*) {
  throw EDOMHierarchyRequest("Node.ReplaceChild");
}
TDOMNode* TDOMNode::RemoveChild(TDOMNode*) {
  throw EDOMHierarchyRequest("Node.RemoveChild");
}
TDOMNode* TDOMNode::AppendChild(TDOMNode*) {
  throw EDOMHierarchyRequest("Node.AppendChild");
}

TDOMNode* TDOMNode::CloneNode(bool, TDOMDocument*) {
  // Reached by node classes without a copy of their own, such as processing instructions and
  // entity references. A deep copy of a tree that contains one therefore fails as a whole.
  throw EDOMNotSupported(std::string("CloneNode not implemented for ") + ClassName());
}

TDOMNode* TDOMNode::FindNode(std::string_view name) {
  // GetFirstChild returns null for a leaf, so the loop ends at once and the answer is null. Nodes
  // with children use the indexed override instead.
  for (TDOMNode* c = GetFirstChild(); c; c = c->m_next)
    if (c->m_nodeName == name) return c;
  return nullptr;
}

// ---------------------------------------------------------------------------
// TDOMNode_WithChildren

TDOMNode_WithChildren::~TDOMNode_WithChildren() {
  DestroyChildren();
}

// Deep trees are taken apart with an explicit stack, so a document read from a
// deeply nested foreign file cannot exhaust the call stack when it is freed.
void TDOMNode_WithChildren::DestroyChildren() {
  // The index goes before the nodes do, since its keys are views into their names.
  m_childNodeTree.reset();
  if (!m_firstChild) return;
  std::vector<TDOMNode*> stack;
  auto take = [&stack](TDOMNode_WithChildren* from) {
    // Pushing from last to first leaves the first child on top. Children a, b, c are pushed as c,
    // b, a, and a is popped first, so nodes are freed in document order, each parent ahead of its
    // descendants.
    for (TDOMNode* c = from->m_lastChild; c; c = c->m_prev) {
      // Without a parent the node's destructor will not call back into Unlink on a list that is
      // being taken apart.
      c->m_parent = nullptr;
      c->m_indexed = false;
      stack.push_back(c);
    }
    from->m_firstChild = from->m_lastChild = nullptr;
    from->m_childNodeTree.reset();
  };
  take(this);
  while (!stack.empty()) {
    TDOMNode* n = stack.back();
    stack.pop_back();
    // The children must be moved to the stack before the node is deleted. Its destructor then
    // finds an empty child list and does not recurse.
    if (HasChildList(n->m_nodeType)) take(static_cast<TDOMNode_WithChildren*>(n));
    delete n;
  }
}

void TDOMNode_WithChildren::AddToChildNodeTree(TDOMNode* node) {
  // No index exists until the first lookup by name, and FindNode will then enter all children at
  // once, so there is nothing to update yet.
  if (!m_childNodeTree) return;
  // Nodes of one name stay in child order inside the index: a node goes just
  // before the next sibling of the same name, or after all of that name.
  TDOMNode* later = node->m_next;
  // Needs the sibling links to be set already. With children a1, b, a2 and a new a placed before
  // b, the walk passes b and stops at a2; the hint then puts the new entry between a1 and a2.
  // Without the hint it would land after a2, and the index order would no longer match the child
  // order.
  while (later && later->m_nodeName != node->m_nodeName)
    later = later->m_next;
  if (later && later->m_indexed)
    node->m_indexPos = m_childNodeTree->emplace_hint(later->m_indexPos, node->m_nodeName, node);
  else
    node->m_indexPos = m_childNodeTree->emplace(node->m_nodeName, node);
  node->m_indexed = true;
}

void TDOMNode_WithChildren::RemoveFromChildNodeTree(TDOMNode* node) {
  // Erases through the stored position, which removes this very node even when several siblings
  // share its name, and needs no search.
  if (m_childNodeTree && node->m_indexed) m_childNodeTree->erase(node->m_indexPos);
  node->m_indexed = false;
}

void TDOMNode_WithChildren::LinkLast(TDOMNode* node) {
  node->m_prev = m_lastChild;
  node->m_next = nullptr;
  if (m_lastChild)
    m_lastChild->m_next = node;
  else
    m_firstChild = node;
  m_lastChild = node;
  node->m_parent = this;
  // Comes last because the index reads m_next to find the place among equal names.
  AddToChildNodeTree(node);
}

void TDOMNode_WithChildren::Unlink(TDOMNode* node) {
  // Precondition: the node is a child of this parent. It ends up without parent, siblings or index
  // entry, and whoever called must delete it or link it elsewhere.
  RemoveFromChildNodeTree(node);
  if (node->m_prev)
    node->m_prev->m_next = node->m_next;
  else
    m_firstChild = node->m_next;
  if (node->m_next)
    node->m_next->m_prev = node->m_prev;
  else
    m_lastChild = node->m_prev;
  node->m_prev = node->m_next = nullptr;
  node->m_parent = nullptr;
}

TDOMNode* TDOMNode_WithChildren::AppendChild(TDOMNode* newChild) {
  // All checks run before anything is changed, so a refused node stays where it was. A node cannot
  // cross documents; copy it with CloneNode and the target document instead.
  if (newChild->m_ownerDocument != m_ownerDocument) throw EDOMWrongDocument("NodeWC.AppendChild");
  // Starting at this node itself also catches an attempt to append a node to itself. Linking an
  // ancestor below its own descendant would cut the branch loose as a ring.
  for (TDOMNode* n = this; n; n = n->m_parent)
    if (n == newChild) throw EDOMHierarchyRequest("NodeWC.AppendChild (cycle in tree)");
  if (newChild->m_nodeType == DOCUMENT_FRAGMENT_NODE)
    throw EDOMNotSupported("NodeWC.AppendChild for DocumentFragments");
  // A node still in another place (this parent, another parent or an
  // attribute list) is moved rather than linked twice.
  if (newChild->m_parent) static_cast<TDOMNode_WithChildren*>(newChild->m_parent)->Unlink(newChild);
  if (newChild->m_map) newChild->m_map->Extract(newChild);
  LinkLast(newChild);
  return newChild;
}

TDOMNode* TDOMNode_WithChildren::InsertBefore(TDOMNode* newChild, TDOMNode* refChild) {
  if (!refChild) return AppendChild(newChild);
  if (newChild->m_ownerDocument != m_ownerDocument) throw EDOMWrongDocument("NodeWC.InsertBefore");
  // Also protects ReplaceChild, which passes the old child here and so fails before either node
  // has moved.
  if (refChild->m_parent != this) throw EDOMHierarchyRequest("NodeWC.InsertBefore");
  if (newChild->m_nodeType == DOCUMENT_FRAGMENT_NODE)
    throw EDOMNotSupported("NodeWC.InsertBefore for DocumentFragment");
  for (TDOMNode* n = this; n; n = n->m_parent)
    if (n == newChild) throw EDOMHierarchyRequest("NodeWC.InsertBefore (cycle in tree)");
  // Placing a node before itself changes nothing. Going on would unlink it and then use its
  // cleared links as the insertion point.
  if (newChild == refChild) return newChild;
  if (newChild->m_parent) static_cast<TDOMNode_WithChildren*>(newChild->m_parent)->Unlink(newChild);
  if (newChild->m_map) newChild->m_map->Extract(newChild);
  newChild->m_next = refChild;
  // Read after the unlinking above, because newChild may have been the sibling just before
  // refChild. In the list a, b, inserting a before b first unlinks a, which leaves b without a
  // previous sibling, and a correctly becomes the first child again.
  newChild->m_prev = refChild->m_prev;
  if (refChild->m_prev)
    refChild->m_prev->m_next = newChild;
  else
    m_firstChild = newChild;
  refChild->m_prev = newChild;
  newChild->m_parent = this;
  AddToChildNodeTree(newChild);
  return newChild;
}

TDOMNode* TDOMNode_WithChildren::RemoveChild(TDOMNode* oldChild) {
  if (!oldChild || oldChild->m_parent != this) throw EDOMHierarchyRequest("NodeWC.RemoveChild");
  Unlink(oldChild);
  // The whole subtree goes with the node. To keep a node, append it to another parent, which moves
  // it without destroying it.
  delete oldChild;
  return nullptr;
}

TDOMNode* TDOMNode_WithChildren::ReplaceChild(TDOMNode* newChild, TDOMNode* oldChild) {
  if (!oldChild) return AppendChild(newChild);
  if (newChild == oldChild) return newChild;
  // Inserting first gives the new node the old one's place. It also lets a descendant of oldChild
  // replace it, since that node is moved out before the subtree is destroyed.
  InsertBefore(newChild, oldChild);
  RemoveChild(oldChild);
  return newChild;
}

TDOMNode* TDOMNode_WithChildren::FindNode(std::string_view name) {
  if (!m_firstChild) return nullptr;
  if (!m_childNodeTree) {
    m_childNodeTree = std::make_unique<ovDOM::TNameIndex>();
    // Entering the children in list order matters: a multimap adds equal keys behind those already
    // present, so the first entry of a name is the first child with that name.
    for (TDOMNode* c = m_firstChild; c; c = c->m_next) {
      c->m_indexPos = m_childNodeTree->emplace(c->m_nodeName, c);
      c->m_indexed = true;
    }
  }
  // lower_bound gives the first entry not ordered before the name, which may be a different, later
  // name, hence the comparison that follows. For equal names it yields the earliest child.
  auto it = m_childNodeTree->lower_bound(name);
  if (it == m_childNodeTree->end() || ovDOM::CompareDOMStrings(it->first, name) != 0)
    return nullptr;
  return it->second;
}

void TDOMNode_WithChildren::CloneChildren(TDOMNode* copy, TDOMDocument* owner) {
  // The clones are made for the same owner as the copy, so AppendChild's document check accepts
  // them. An exception leaves the children copied so far in the copy, and the calling CloneNode
  // deletes them with it.
  for (TDOMNode* c = m_firstChild; c; c = c->m_next)
    copy->AppendChild(c->CloneNode(true, owner));
}

// ---------------------------------------------------------------------------
// Documents

TDOMDocument::TDOMDocument() : TDOMNode_WithChildren(nullptr, DOCUMENT_NODE, "#document") {
  // The base constructor received null. A document has to be its own owner, or its AppendChild
  // would reject the nodes it creates.
  m_ownerDocument = this;
}

TDOMDocument::~TDOMDocument() {
  DestroyChildren();
  // The document type hangs on its own pointer and not in the child list, so DestroyChildren does
  // not reach it.
  delete m_docType;
  m_docType = nullptr;
}

TDOMElement* TDOMDocument::CreateElement(const std::string& tagName) {
  // The document keeps no record of what it creates. Until the node is attached somewhere, the
  // caller must delete it; this holds for the other factory methods too.
  return new TDOMElement(this, tagName);
}
TDOMCDATASection* TDOMDocument::CreateCDATASection(const std::string&) {
  // This base class refuses CDATA sections, processing instructions and entity references;
  // TXMLDocument overrides all three.
  throw EDOMNotSupported("DOMDocument.CreateCDATASection");
}
TDOMProcessingInstruction* TDOMDocument::CreateProcessingInstruction(const std::string&,
                                                                     const std::string&) {
  throw EDOMNotSupported("DOMDocument.CreateProcessingInstruction");
}
TDOMAttr* TDOMDocument::CreateAttribute(const std::string& name) {
  return new TDOMAttr(this, name);
}
TDOMEntityReference* TDOMDocument::CreateEntityReference(const std::string&) {
  throw EDOMNotSupported("DOMDocument.CreateEntityReference");
}
TDOMText* TDOMDocument::CreateTextNode(const std::string& data) {
  return new TDOMText(this, data);
}
TDOMComment* TDOMDocument::CreateComment(const std::string& data) {
  return new TDOMComment(this, data);
}
TDOMEntity* TDOMDocument::CreateEntity(const std::string& name) {
  return new TDOMEntity(this, name);
}
TDOMDocumentFragment* TDOMDocument::CreateDocumentFragment() {
  return new TDOMDocumentFragment(this);
}

TDOMElement* TDOMDocument::GetDocumentElement() const {
  // Skips comments, processing instructions and other nodes ahead of the first element. Null means
  // there is no element at the top level.
  for (TDOMNode* c = m_firstChild; c; c = c->NextSibling())
    if (c->NodeType() == ELEMENT_NODE) return static_cast<TDOMElement*>(c);
  return nullptr;
}

TDOMNodeList* TDOMDocument::GetElementsByTagName(const std::string& name) {
  // The resulting list walks direct children only, so elements further down are not counted.
  return new TDOMNodeList(this, name);
}

TDOMCDATASection* TXMLDocument::CreateCDATASection(const std::string& data) {
  return new TDOMCDATASection(this, data);
}
TDOMProcessingInstruction* TXMLDocument::CreateProcessingInstruction(const std::string& target,
                                                                     const std::string& data) {
  return new TDOMProcessingInstruction(this, target, data);
}
TDOMEntityReference* TXMLDocument::CreateEntityReference(const std::string& name) {
  return new TDOMEntityReference(this, name);
}

// ---------------------------------------------------------------------------
// TDOMNamedNodeMap

TDOMNamedNodeMap::~TDOMNamedNodeMap() {
  for (TDOMNode* n : m_items) {
    // Cleared before the delete, because the node's destructor would otherwise call Extract and
    // shrink m_items while this loop runs over it.
    n->m_map = nullptr;
    if (n->m_nodeType == ATTRIBUTE_NODE) static_cast<TDOMAttr*>(n)->AttrOwner = nullptr;
    delete n;
  }
}

bool TDOMNamedNodeMap::Extract(TDOMNode* node) {
  // From the end: draining a list from its last item stays linear.
  for (size_t i = m_items.size(); i-- > 0;) {
    if (m_items[i] == node) {
      // Erasing shifts the later items down, so the remaining ones keep their order but their
      // indexes change.
      m_items.erase(m_items.begin() + ptrdiff_t(i));
      node->m_map = nullptr;
      if (node->m_nodeType == ATTRIBUTE_NODE) static_cast<TDOMAttr*>(node)->AttrOwner = nullptr;
      return true;
    }
  }
  return false;
}

TDOMNode* TDOMNamedNodeMap::GetItem(int index) const {
  if (index < 0 || size_t(index) >= m_items.size())
    throw ERangeError(Format("List index out of bounds (%d)", index));
  return m_items[size_t(index)];
}

void TDOMNamedNodeMap::SetItem(int index, TDOMNode* node) {
  if (index < 0 || size_t(index) >= m_items.size())
    throw ERangeError(Format("List index out of bounds (%d)", index));
  TDOMNode*& slot = m_items[size_t(index)];
  if (slot == node) return;
  if (slot) slot->m_map = nullptr;
  slot = node;
  if (node) node->m_map = this;
}

TDOMNode* TDOMNamedNodeMap::GetNamedItem(std::string_view name) const {
  for (TDOMNode* n : m_items)
    if (n->m_nodeName == name) return n;
  return nullptr;
}

TDOMNode* TDOMNamedNodeMap::SetNamedItem(TDOMNode* node) {
  // The checks come before any change, so a refused node and the list stay as they were. Setting a
  // node that this list already holds is refused too, because its m_map is set.
  if (node->m_ownerDocument != OwnerDocument) throw EDOMWrongDocument("NamedNodeMap.SetNamedItem");
  // A child of some node cannot also be owned by a list.
  if (node->m_parent) throw EDOMInUseAttribute("NamedNodeMap.SetNamedItem");
  if (node->m_nodeType == ATTRIBUTE_NODE) {
    auto* a = static_cast<TDOMAttr*>(node);
    // A node already held by a list (even one that took it without setting
    // the owner) would otherwise be listed twice.
    if (a->AttrOwner || a->m_map) throw EDOMInUseAttribute("NamedNodeMap.SetNamedItem");
    a->AttrOwner = this;
  } else if (node->m_map) {
    throw EDOMInUseAttribute("NamedNodeMap.SetNamedItem");
  }
  node->m_map = this;
  for (TDOMNode*& n : m_items) {
    if (n->m_nodeName == node->m_nodeName) {
      TDOMNode* old = n;
      // The new node takes the old one's slot, which keeps the order of the list. The old one is
      // detached and returned for the caller to keep or delete.
      n = node;
      old->m_map = nullptr;
      if (old->m_nodeType == ATTRIBUTE_NODE) static_cast<TDOMAttr*>(old)->AttrOwner = nullptr;
      return old;
    }
  }
  m_items.push_back(node);
  return nullptr;
}

TDOMNode* TDOMNamedNodeMap::RemoveNamedItem(std::string_view name) {
  TDOMNode* n = GetNamedItem(name);
  // An absent name is an error here, whereas TDOMElement::RemoveAttribute quietly does nothing.
  if (!n) throw EDOMNotFound("NamedNodeMap.RemoveNamedItem");
  Extract(n);
  return n;
}

// ---------------------------------------------------------------------------
// TDOMElement

TDOMElement::~TDOMElement() {
  if (m_attributes) {
    for (TDOMNode* a : m_attributes->m_items) {
      a->m_map = nullptr;
      static_cast<TDOMAttr*>(a)->AttrOwner = nullptr;
      delete a;
    }
    // Emptied so that the list's own destructor, run by the reset, does not delete the same
    // attributes again. The element's children follow later, in the base class destructor.
    m_attributes->m_items.clear();
    m_attributes.reset();
  }
}

TDOMNamedNodeMap* TDOMElement::GetAttributes() {
  if (!m_attributes) m_attributes = std::make_unique<TDOMNamedNodeMap>(m_ownerDocument);
  return m_attributes.get();
}

TDOMAttr* TDOMElement::GetAttributeNode(std::string_view name) const {
  if (!m_attributes) return nullptr;
  return static_cast<TDOMAttr*>(m_attributes->GetNamedItem(name));
}

std::string TDOMElement::GetAttribute(std::string_view name) const {
  TDOMAttr* a = GetAttributeNode(name);
  // A missing attribute and one with an empty value both give an empty string; GetAttributeNode
  // tells them apart.
  return a ? a->GetNodeValue() : std::string();
}

void TDOMElement::SetAttribute(const std::string& name, const std::string& value) {
  // Called for its effect: it creates the list, which the code below needs for m_map and the
  // insertion.
  GetAttributes();
  if (TDOMAttr* a = GetAttributeNode(name)) {
    a->SetNodeValue(value);
    return;
  }
  auto* a = new TDOMAttr(m_ownerDocument, name);
  a->SetNodeValue(value);
  // Goes straight into the list, since the lookup above has shown the name to be free. Setting
  // m_map is what lets the attribute take itself out again when it is destroyed.
  a->m_map = m_attributes.get();
  m_attributes->m_items.push_back(a);
}

void TDOMElement::RemoveAttribute(std::string_view name) {
  if (TDOMAttr* a = GetAttributeNode(name)) {
    m_attributes->Extract(a);
    delete a;
  }
}

TDOMAttr* TDOMElement::RemoveAttributeNode(TDOMAttr* attr) {
  // Extract compares pointers, so an attribute of another element with the same name is not taken
  // and the result is null.
  if (!m_attributes || !attr || !m_attributes->Extract(attr)) return nullptr;
  return attr;
}

TDOMAttr* TDOMElement::SetAttributeNode(TDOMAttr* attr) {
  TDOMNode* old = GetAttributes()->SetNamedItem(attr);
  // SetNamedItem handed the replaced attribute over, so it must be deleted here; with none
  // replaced, old is null and the delete does nothing. The result is null as there is nothing left
  // to return.
  delete old;
  return nullptr;
}

TDOMAttr* TDOMElement::LastAttribute() const {
  if (!m_attributes || m_attributes->m_items.empty()) return nullptr;
  return static_cast<TDOMAttr*>(m_attributes->m_items.back());
}

TDOMNodeList* TDOMElement::GetElementsByTagName(const std::string& name) {
  return new TDOMNodeList(this, name);
}

TDOMNode* TDOMElement::CloneNode(bool deep, TDOMDocument* owner) {
  auto* copy = new TDOMElement(owner, m_nodeName);
  try {
    if (m_attributes) {
      TDOMNamedNodeMap* list = copy->GetAttributes();
      for (TDOMNode* a : m_attributes->m_items) {
        // Attributes are copied even for a shallow clone, and always deeply, because an attribute
        // keeps its value in child nodes and would arrive empty otherwise.
        TDOMNode* c = a->CloneNode(true, owner);
        c->m_map = list;
        list->m_items.push_back(c);
      }
    }
    if (deep) CloneChildren(copy, owner);
  } catch (...) {
    // Frees the partial copy along with the attributes and children it already holds, then passes
    // the error on.
    delete copy;
    throw;
  }
  return copy;
}

// ---------------------------------------------------------------------------
// TDOMAttr

TDOMAttr::~TDOMAttr() {
  // Must happen here and not wait for ~TDOMNode: Extract writes to AttrOwner, which no longer
  // exists once the TDOMAttr part is gone. It also clears m_map, so the base destructor does not
  // try again.
  if (m_map) m_map->Extract(this);
}

std::string TDOMAttr::GetNodeValue() const {
  // A single text child is the simple case and needs no joining. Otherwise the children are joined
  // in order: text "a", a reference named x and text "b" give "a&x;b".
  if (m_firstChild && !m_firstChild->m_next && m_firstChild->m_nodeType == TEXT_NODE)
    return m_firstChild->m_nodeValue;
  std::string v;
  for (TDOMNode* c = m_firstChild; c; c = c->m_next) {
    if (c->m_nodeType == ENTITY_REFERENCE_NODE) {
      v += '&';
      v += c->m_nodeName;
      v += ';';
    } else {
      v += c->GetNodeValue();
    }
  }
  return v;
}

void TDOMAttr::SetNodeValue(const std::string& value) {
  Specified = true;
  // An empty value still makes a text child, so the attribute then has a child with a zero-length
  // value.
  TDOMNode* t = new TDOMText(m_ownerDocument, value);
  if (m_firstChild)
    ReplaceChild(t, m_firstChild);
  else
    LinkLast(t);
}

TDOMNode* TDOMAttr::CloneNode(bool deep, TDOMDocument* owner) {
  auto* copy = new TDOMAttr(owner, m_nodeName);
  copy->Specified = Specified;
  try {
    // A shallow copy carries only the name and the Specified flag, without a value. The copy
    // belongs to no list until the caller puts it in one.
    if (deep) CloneChildren(copy, owner);
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

// ---------------------------------------------------------------------------
// Character data

std::string TDOMCharacterData::SubstringData(int offset, int count) const {
  // An offset equal to the length is valid and gives an empty string. A count past the end is cut
  // short: offset 3 and count 10 on "hello" give "lo".
  if (offset < 0 || size_t(offset) > m_nodeValue.size())
    throw EDOMIndexSize("CharacterData.SubstringData");
  if (count < 0) count = 0;
  return m_nodeValue.substr(size_t(offset), size_t(count));
}

void TDOMCharacterData::InsertData(int offset, std::string_view s) {
  if (offset < 0 || size_t(offset) > m_nodeValue.size())
    throw EDOMIndexSize("CharacterData.InsertData");
  m_nodeValue.insert(size_t(offset), s);
}

void TDOMCharacterData::DeleteData(int offset, int count) {
  if (offset < 0 || size_t(offset) > m_nodeValue.size())
    throw EDOMIndexSize("CharacterData.DeleteData");
  if (count < 0) count = 0;
  m_nodeValue.erase(size_t(offset), size_t(count));
}

void TDOMCharacterData::ReplaceData(int offset, int count, std::string_view s) {
  // Deleting starts at the offset, so the offset is still in range for the insertion. On "abcdef",
  // offset 2, count 3 and "X" give "abf" and then "abXf". The new text must not be a view into
  // this node's own value, which the deletion changes.
  DeleteData(offset, count);
  InsertData(offset, s);
}

TDOMText* TDOMText::SplitText(int offset) {
  if (offset < 0 || size_t(offset) > m_nodeValue.size()) throw EDOMIndexSize("Text.SplitText");
  // Offset 2 on "hello" leaves "he" here and puts "llo" in the new node, placed right after this
  // one. Without a parent the new node belongs to the caller.
  auto* t = new TDOMText(m_ownerDocument, m_nodeValue.substr(size_t(offset)));
  if (m_parent) {
    if (m_next)
      m_parent->InsertBefore(t, m_next);
    else
      m_parent->AppendChild(t);
  }
  // Shortened only after the new node is linked, so an exception while linking leaves this text
  // whole.
  m_nodeValue.resize(size_t(offset));
  return t;
}

TDOMNode* TDOMText::CloneNode(bool, TDOMDocument* owner) {
  return new TDOMText(owner, m_nodeValue);
}
TDOMNode* TDOMComment::CloneNode(bool, TDOMDocument* owner) {
  return new TDOMComment(owner, m_nodeValue);
}
// Needed although the class derives from TDOMText, whose version would turn the section into a
// plain text node.
TDOMNode* TDOMCDATASection::CloneNode(bool, TDOMDocument* owner) {
  return new TDOMCDATASection(owner, m_nodeValue);
}
TDOMNode* TDOMDocumentType::CloneNode(bool, TDOMDocument* owner) {
  return new TDOMDocumentType(owner, m_nodeName);
}
TDOMNode* TDOMNotation::CloneNode(bool, TDOMDocument* owner) {
  return new TDOMNotation(owner, m_nodeName);
}

// ---------------------------------------------------------------------------
// Node lists, reference counting, implementation

int TRefClass::Release() {
  // The count is kept in a local because the object, and RefCounter with it, may be gone by the
  // return.
  int n = --RefCounter;
  if (n <= 0) delete this;
  return n;
}

int TDOMNodeList::GetCount() const {
  int n = 0;
  for (TDOMNode* c = Node->GetFirstChild(); c; c = c->NextSibling())
    if (!UseFilter || c->NodeName() == Filter) ++n;
  return n;
}

TDOMNode* TDOMNodeList::GetItem(int index) const {
  if (index < 0) return nullptr;
  for (TDOMNode* c = Node->GetFirstChild(); c; c = c->NextSibling())
    if (!UseFilter || c->NodeName() == Filter)
      if (index-- == 0) return c;
  return nullptr;
}

TDOMDocumentType* TDOMImplementation::CreateDocumentType(const std::string&, const std::string&,
                                                         const std::string&) {
  throw EDOMNotSupported("DOMImplementation.CreateDocumentType");
}

TDOMDocument* TDOMImplementation::CreateDocument(const std::string&, const std::string&,
                                                 TDOMDocumentType*) {
  throw EDOMNotSupported("DOMImplementation.CreateDocument");
}
