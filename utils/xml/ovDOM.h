// The in-memory XML document of project files, clipboard copies, overlay files
// and window settings. A node with children owns them and removing a child
// destroys it; every node with children finds a child by name through an index.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/RunTime.h"

// ---------------------------------------------------------------------------
// Exceptions: the message is the class name, " in " and the situation.

class EDOMError : public Exception {
public:
  // The class name comes in as an argument because a virtual ClassName call during base
  // construction would not reach the derived class. A typical message is "EDOMNotFound in
  // NamedNodeMap.RemoveNamedItem".
  EDOMError(int code, const char* className, std::string_view situation)
      : Exception(std::string(className) + " in " + std::string(situation)), Code(code) {}
  const char* ClassName() const override { return "EDOMError"; }
  int Code;
};

// The name is used both as the class and, through #Name, as its text, so the two cannot drift
// apart. The macro ends without a semicolon, which each use supplies.
#define OV_DECLARE_DOM_ERROR(Name, CodeValue)                                                      \
  class Name : public EDOMError {                                                                  \
  public:                                                                                          \
    explicit Name(std::string_view situation) : EDOMError(CodeValue, #Name, situation) {}          \
    const char* ClassName() const override { return #Name; }                                       \
  }

// The codes are the exception numbers of the DOM standard, which is why they have gaps; they
// should not be renumbered.
OV_DECLARE_DOM_ERROR(EDOMIndexSize, 1);
OV_DECLARE_DOM_ERROR(EDOMHierarchyRequest, 3);
OV_DECLARE_DOM_ERROR(EDOMWrongDocument, 4);
OV_DECLARE_DOM_ERROR(EDOMNotFound, 8);
OV_DECLARE_DOM_ERROR(EDOMNotSupported, 9);
OV_DECLARE_DOM_ERROR(EDOMInUseAttribute, 10);
OV_DECLARE_DOM_ERROR(EDOMInvalidState, 11);
OV_DECLARE_DOM_ERROR(EDOMSyntax, 12);
OV_DECLARE_DOM_ERROR(EDOMInvalidModification, 13);
OV_DECLARE_DOM_ERROR(EDOMNamespace, 14);
OV_DECLARE_DOM_ERROR(EDOMInvalidAccess, 15);

class TDOMNode;
class TDOMDocument;
class TDOMNamedNodeMap;
class TDOMNodeList;

// These values follow the DOM standard's node types. A node's type must agree with its class,
// because the code casts to TDOMAttr, TDOMElement or TDOMNode_WithChildren after looking only at
// this number.
enum : int {
  ELEMENT_NODE = 1,
  ATTRIBUTE_NODE = 2,
  TEXT_NODE = 3,
  CDATA_SECTION_NODE = 4,
  ENTITY_REFERENCE_NODE = 5,
  ENTITY_NODE = 6,
  PROCESSING_INSTRUCTION_NODE = 7,
  COMMENT_NODE = 8,
  DOCUMENT_NODE = 9,
  DOCUMENT_TYPE_NODE = 10,
  DOCUMENT_FRAGMENT_NODE = 11,
  NOTATION_NODE = 12,
};

namespace ovDOM {
// Order of the name index: shorter names first, equal lengths byte by byte (unsigned).
int CompareDOMStrings(std::string_view a, std::string_view b);
int CompareDOMNodeWithDOMNode(const TDOMNode* a, const TDOMNode* b);
int CompareDOMStringWithDOMNode(std::string_view name, const TDOMNode* node);

// Keys of the index are views into each node's own m_nodeName, so no name is copied. In return, a
// node must leave the index before it is destroyed, and its name has to stay the same while it is
// indexed. Equal names are allowed, one entry per node.
struct TNameLess {
  bool operator()(std::string_view a, std::string_view b) const {
    return CompareDOMStrings(a, b) < 0;
  }
};
using TNameIndex = std::multimap<std::string_view, TDOMNode*, TNameLess>;
} // namespace ovDOM

// ---------------------------------------------------------------------------

class TDOMNode {
public:
  // Destroying a node that still has a parent first takes it out of the
  // parent's child list and name index (or out of its attribute list), so the
  // parent is never left pointing at freed memory.
  virtual ~TDOMNode();
  // A copied node would claim a parent and siblings that do not know it, and two nodes would own
  // the same children. Use CloneNode, which builds a detached copy.
  TDOMNode(const TDOMNode&) = delete;
  TDOMNode& operator=(const TDOMNode&) = delete;

  const std::string& NodeName() const { return m_nodeName; }
  int NodeType() const { return m_nodeType; }
  // Null for a detached node, and also for an attribute added through SetAttribute, which is tied
  // to its list by m_map and not by a parent.
  TDOMNode* ParentNode() const { return m_parent; }
  TDOMNode* PreviousSibling() const { return m_prev; }
  TDOMNode* NextSibling() const { return m_next; }
  TDOMDocument* OwnerDocument() const { return m_ownerDocument; }
  virtual const char* ClassName() const = 0;

  // An element returns its own stored string here, not the text of its children. TDOMAttr
  // overrides this to build the value from its child nodes.
  virtual std::string GetNodeValue() const { return m_nodeValue; }
  virtual void SetNodeValue(const std::string& value) { m_nodeValue = value; }
  // The null defaults let code such as TDOMNodeList walk any node without asking for its type; a
  // leaf simply looks empty.
  virtual TDOMNode* GetFirstChild() const { return nullptr; }
  virtual TDOMNode* GetLastChild() const { return nullptr; }
  virtual TDOMNamedNodeMap* GetAttributes() { return nullptr; }
  virtual TDOMNodeList* GetChildNodes(); // belongs to the caller
  virtual TDOMNode* InsertBefore(TDOMNode* newChild, TDOMNode* refChild);
  virtual TDOMNode* ReplaceChild(TDOMNode* newChild, TDOMNode* oldChild);
  virtual TDOMNode* RemoveChild(TDOMNode* oldChild);
  // On success the parent takes ownership of newChild; when an exception is thrown, it stays with
  // whoever had it.
  virtual TDOMNode* AppendChild(TDOMNode* newChild);
  virtual bool HasChildNodes() const { return false; }
  // Copies within the same document by forwarding to the virtual version. An override of that one
  // hides this overload, which is why derived classes bring it back with a using declaration.
  TDOMNode* CloneNode(bool deep) { return CloneNode(deep, m_ownerDocument); }
  // The copy belongs to the given document and has no parent. Passing another document is the way
  // to carry nodes across, since inserting a node of a foreign document is refused.
  virtual TDOMNode* CloneNode(bool deep, TDOMDocument* owner);
  virtual TDOMNode* FindNode(std::string_view name);

  // The stored value without a copy (character data, processing instructions).
  const std::string& NodeValueRef() const { return m_nodeValue; }

protected:
  TDOMNode(TDOMDocument* owner, int type, std::string name = {});
  std::string m_nodeName;
  // Holds the content of character data and processing instructions. The value of an attribute
  // lives in its children instead.
  std::string m_nodeValue;
  int m_nodeType;
  // Must point to a TDOMNode_WithChildren whenever it is set, as the code casts it to that class
  // without a check.
  TDOMNode* m_parent = nullptr;
  TDOMNode* m_prev = nullptr;
  TDOMNode* m_next = nullptr;
  // A plain back pointer that owns nothing. Insertions compare it to keep the nodes of one tree in
  // one document.
  TDOMDocument* m_ownerDocument;
  // Position in the parent's name index while the index exists.
  ovDOM::TNameIndex::iterator m_indexPos{};
  // Tells whether m_indexPos may be used; a default iterator cannot be tested for that and must
  // not be erased.
  bool m_indexed = false;
  // The attribute list holding this node, whoever put it there.
  TDOMNamedNodeMap* m_map = nullptr;

  // Being derived is not enough in C++ to reach protected members through a TDOMNode pointer, so
  // classes that rewire the links of other nodes are friends.
  friend class TDOMNode_WithChildren;
  friend class TDOMNamedNodeMap;
  friend class TDOMElement;
  friend class TDOMAttr;
  friend class TXMLReader;
};

// Owns its children through a doubly linked list, which is the authority on their order. The first
// and last pointers are both null or both set, each child's m_parent points back here, and once
// the name index exists it holds every child exactly once.
class TDOMNode_WithChildren : public TDOMNode {
public:
  ~TDOMNode_WithChildren() override;
  TDOMNode* GetFirstChild() const override { return m_firstChild; }
  TDOMNode* GetLastChild() const override { return m_lastChild; }
  TDOMNode* InsertBefore(TDOMNode* newChild, TDOMNode* refChild) override;
  // Destroys oldChild and returns newChild, so no pointer to the old node may be used afterwards.
  // A null oldChild makes it a plain append.
  TDOMNode* ReplaceChild(TDOMNode* newChild, TDOMNode* oldChild) override;
  // Returns null on success, because the node no longer exists. Pointers to it or to anything
  // below it are invalid from then on.
  TDOMNode* RemoveChild(TDOMNode* oldChild) override;
  TDOMNode* AppendChild(TDOMNode* newChild) override;
  bool HasChildNodes() const override { return m_firstChild != nullptr; }
  // The first call costs a pass over all children to build the index; later calls search it in
  // logarithmic time. With several children of one name the first in child order is returned.
  TDOMNode* FindNode(std::string_view name) override;

protected:
  using TDOMNode::TDOMNode;
  void CloneChildren(TDOMNode* copy, TDOMDocument* owner);
  // Call it only after the sibling links are set, since the place among equal names is worked out
  // from m_next.
  void AddToChildNodeTree(TDOMNode* node);
  void RemoveFromChildNodeTree(TDOMNode* node);
  // Links a node at the end without the checks (fresh nodes of this document).
  void LinkLast(TDOMNode* node);
  // Detaches without destroying. The node must be a child of this parent, because the first and
  // last pointers adjusted are those of this object.
  void Unlink(TDOMNode* node);
  // Can be called more than once: it leaves the child list empty and the index gone, and a further
  // call finds nothing to do. The document's destructor relies on this, since the base destructor
  // calls it again.
  void DestroyChildren();

  TDOMNode* m_firstChild = nullptr;
  TDOMNode* m_lastChild = nullptr;
  // Built on the first lookup by name, then kept up to date.
  std::unique_ptr<ovDOM::TNameIndex> m_childNodeTree;

  // Lets the destructor of TDOMNode call Unlink on its parent.
  friend class TDOMNode;
  friend class TXMLReader;
};

class TDOMNodeList;
class TDOMDocumentType;
class TDOMImplementation;
class TDOMElement;
class TDOMAttr;
class TDOMText;
class TDOMComment;
class TDOMCDATASection;
class TDOMProcessingInstruction;
class TDOMEntityReference;
class TDOMEntity;
class TDOMDocumentFragment;

// Makes the nodes of a tree and is itself the root of it. Nodes keep a plain pointer to their
// document, and unattached ones are not freed with it, so the caller has to delete those
// separately.
class TDOMDocument : public TDOMNode_WithChildren {
public:
  TDOMDocument();
  ~TDOMDocument() override;
  const char* ClassName() const override { return "TDOMDocument"; }

  virtual TDOMElement* CreateElement(const std::string& tagName);
  // Virtual because support depends on the kind of document: this class throws EDOMNotSupported,
  // while TXMLDocument creates the node.
  virtual TDOMCDATASection* CreateCDATASection(const std::string& data);
  virtual TDOMProcessingInstruction* CreateProcessingInstruction(const std::string& target,
                                                                 const std::string& data);
  virtual TDOMAttr* CreateAttribute(const std::string& name);
  virtual TDOMEntityReference* CreateEntityReference(const std::string& name);
  TDOMText* CreateTextNode(const std::string& data);
  TDOMComment* CreateComment(const std::string& data);
  TDOMEntity* CreateEntity(const std::string& name);
  TDOMDocumentFragment* CreateDocumentFragment();
  TDOMElement* GetDocumentElement() const;
  TDOMNodeList* GetElementsByTagName(const std::string& name);

  TDOMDocumentType* DocType() const { return m_docType; }
  // Not owned; the destructor leaves it alone.
  TDOMImplementation* Implementation = nullptr;

protected:
  // The document owns the document-type node the reader attaches.
  TDOMDocumentType* m_docType = nullptr;
};

// Adds the node kinds that the base document refuses. Code that needs CDATA sections, processing
// instructions or entity references from the factory methods has to create this class.
class TXMLDocument : public TDOMDocument {
public:
  const char* ClassName() const override { return "TXMLDocument"; }
  TDOMCDATASection* CreateCDATASection(const std::string& data) override;
  TDOMProcessingInstruction* CreateProcessingInstruction(const std::string& target,
                                                         const std::string& data) override;
  TDOMEntityReference* CreateEntityReference(const std::string& name) override;

  std::string XMLVersion;
  std::string Encoding;
  std::string StylesheetType;
  std::string StylesheetHRef;
};

// An ordered list of nodes that it owns, used for attributes. Lookup is a linear search by exact
// name, and each node points back through m_map so that destroying it also takes it out of the
// list.
class TDOMNamedNodeMap {
public:
  explicit TDOMNamedNodeMap(TDOMDocument* owner) : OwnerDocument(owner) {}
  ~TDOMNamedNodeMap(); // destroys the nodes it holds, in order
  // Two lists with the same pointers would each delete the nodes, so copying is ruled out.
  TDOMNamedNodeMap(const TDOMNamedNodeMap&) = delete;
  TDOMNamedNodeMap& operator=(const TDOMNamedNodeMap&) = delete;

  TDOMNode* GetItem(int index) const;
  void SetItem(int index, TDOMNode* node);
  int GetLength() const { return int(m_items.size()); }
  TDOMNode* GetNamedItem(std::string_view name) const;
  TDOMNode* SetNamedItem(TDOMNode* node);           // a replaced node belongs to the caller
  TDOMNode* RemoveNamedItem(std::string_view name); // the node belongs to the caller

  TDOMDocument* OwnerDocument;

private:
  // Takes a node out of the list by identity; false when absent.
  bool Extract(TDOMNode* node);
  // Kept in order of insertion, with a replaced node's slot reused. Friends that add to it
  // directly must set m_map on the node themselves.
  std::vector<TDOMNode*> m_items;
  friend class TDOMElement;
  friend class TDOMNode;
  friend class TDOMNode_WithChildren;
  friend class TDOMAttr;
};

class TDOMElement : public TDOMNode_WithChildren {
public:
  TDOMElement(TDOMDocument* owner, const std::string& tagName)
      : TDOMNode_WithChildren(owner, ELEMENT_NODE, tagName) {}
  ~TDOMElement() override;
  const char* ClassName() const override { return "TDOMElement"; }

  // Creates the list when there is none, so it does not return null. Use AttributeList or
  // NAttributes to look without creating one.
  TDOMNamedNodeMap* GetAttributes() override;
  std::string GetAttribute(std::string_view name) const;
  void SetAttribute(const std::string& name, const std::string& value);
  void RemoveAttribute(std::string_view name);
  // The pointer stays owned by the element; null means there is no such attribute.
  TDOMAttr* GetAttributeNode(std::string_view name) const;
  TDOMAttr* RemoveAttributeNode(TDOMAttr* attr); // detached, belongs to the caller
  TDOMAttr* SetAttributeNode(TDOMAttr* attr);    // a replaced attribute is destroyed
  TDOMAttr* LastAttribute() const;
  int NAttributes() const { return m_attributes ? m_attributes->GetLength() : 0; }
  TDOMNodeList* GetElementsByTagName(const std::string& name);
  void Normalize() {}
  TDOMNode* CloneNode(bool deep, TDOMDocument* owner) override;
  using TDOMNode::CloneNode;
  // The attribute list, or null when none was ever made.
  TDOMNamedNodeMap* AttributeList() const { return m_attributes.get(); }

private:
  // Stays null until the first request for the list or the first attribute, so elements without
  // attributes carry no list.
  std::unique_ptr<TDOMNamedNodeMap> m_attributes;
  friend class TXMLReader;
};

// Stores its value as child nodes, which allows entity references to sit between pieces of text.
// It is held by an attribute list and not by the element's child list, so walking the children
// does not meet it.
class TDOMAttr : public TDOMNode_WithChildren {
public:
  TDOMAttr(TDOMDocument* owner, const std::string& name)
      : TDOMNode_WithChildren(owner, ATTRIBUTE_NODE, name) {}
  ~TDOMAttr() override;
  const char* ClassName() const override { return "TDOMAttr"; }
  std::string GetNodeValue() const override;
  void SetNodeValue(const std::string& value) override;
  TDOMNode* CloneNode(bool deep, TDOMDocument* owner) override;
  using TDOMNode::CloneNode;

  // Set by SetNamedItem and left null for attributes added through SetAttribute or copied with
  // their element. Test m_map to learn whether some list holds the attribute.
  TDOMNamedNodeMap* AttrOwner = nullptr;
  // Turned on by SetNodeValue, even for an empty value, and carried over by CloneNode.
  bool Specified = false;
};

// Offsets, counts and lengths are in bytes of the stored string, so a character encoded in several
// bytes counts more than once and an offset can fall inside it.
class TDOMCharacterData : public TDOMNode {
public:
  int GetLength() const { return int(m_nodeValue.size()); }
  std::string SubstringData(int offset, int count) const;
  void AppendData(std::string_view s) { m_nodeValue.append(s); }
  void InsertData(int offset, std::string_view s);
  void DeleteData(int offset, int count);
  void ReplaceData(int offset, int count, std::string_view s);

protected:
  using TDOMNode::TDOMNode;
};

class TDOMText : public TDOMCharacterData {
public:
  TDOMText(TDOMDocument* owner, const std::string& data)
      : TDOMCharacterData(owner, TEXT_NODE, "#text") {
    m_nodeValue = data;
  }
  const char* ClassName() const override { return "TDOMText"; }
  TDOMText* SplitText(int offset);
  TDOMNode* CloneNode(bool deep, TDOMDocument* owner) override;
  using TDOMNode::CloneNode;

protected:
  // Lets a derived class give its own type and name while sharing the text methods; the value is
  // then set by that class.
  TDOMText(TDOMDocument* owner, int type, const char* name)
      : TDOMCharacterData(owner, type, name) {}
};

class TDOMComment : public TDOMCharacterData {
public:
  TDOMComment(TDOMDocument* owner, const std::string& data)
      : TDOMCharacterData(owner, COMMENT_NODE, "#comment") {
    m_nodeValue = data;
  }
  const char* ClassName() const override { return "TDOMComment"; }
  TDOMNode* CloneNode(bool deep, TDOMDocument* owner) override;
  using TDOMNode::CloneNode;
};

// Is a TDOMText by class but reports CDATA_SECTION_NODE, so a test for TEXT_NODE does not match
// it.
class TDOMCDATASection : public TDOMText {
public:
  TDOMCDATASection(TDOMDocument* owner, const std::string& data)
      : TDOMText(owner, CDATA_SECTION_NODE, "#cdata-section") {
    m_nodeValue = data;
  }
  const char* ClassName() const override { return "TDOMCDATASection"; }
  TDOMNode* CloneNode(bool deep, TDOMDocument* owner) override;
  using TDOMNode::CloneNode;
};

// The target serves as the node name, so FindNode on the parent finds an instruction by its
// target. There is no copy method here, and cloning one throws.
class TDOMProcessingInstruction : public TDOMNode {
public:
  TDOMProcessingInstruction(TDOMDocument* owner, const std::string& target, const std::string& data)
      : TDOMNode(owner, PROCESSING_INSTRUCTION_NODE, target) {
    m_nodeValue = data;
  }
  const char* ClassName() const override { return "TDOMProcessingInstruction"; }
  const std::string& Target() const { return m_nodeName; }
};

// Its node name is the bare entity name; TDOMAttr::GetNodeValue adds the ampersand and semicolon
// when it joins the value.
class TDOMEntityReference : public TDOMNode_WithChildren {
public:
  TDOMEntityReference(TDOMDocument* owner, const std::string& name)
      : TDOMNode_WithChildren(owner, ENTITY_REFERENCE_NODE, name) {}
  const char* ClassName() const override { return "TDOMEntityReference"; }
};

class TDOMEntity : public TDOMNode_WithChildren {
public:
  TDOMEntity(TDOMDocument* owner, const std::string& name)
      : TDOMNode_WithChildren(owner, ENTITY_NODE, name) {}
  const char* ClassName() const override { return "TDOMEntity"; }
};

// Can collect children but cannot itself be inserted: AppendChild and InsertBefore throw for it.
// Its children have to be moved one at a time.
class TDOMDocumentFragment : public TDOMNode_WithChildren {
public:
  explicit TDOMDocumentFragment(TDOMDocument* owner)
      : TDOMNode_WithChildren(owner, DOCUMENT_FRAGMENT_NODE, "#document-fragment") {}
  const char* ClassName() const override { return "TDOMDocumentFragment"; }
};

class TDOMDocumentType : public TDOMNode {
public:
  explicit TDOMDocumentType(TDOMDocument* owner, const std::string& name = {})
      : TDOMNode(owner, DOCUMENT_TYPE_NODE, name) {}
  const char* ClassName() const override { return "TDOMDocumentType"; }
  // Copies the name, which is all this class adds to the node.
  TDOMNode* CloneNode(bool deep, TDOMDocument* owner) override;
  using TDOMNode::CloneNode;
  void SetName(const std::string& name) { m_nodeName = name; }
};

class TDOMNotation : public TDOMNode {
public:
  TDOMNotation(TDOMDocument* owner, const std::string& name)
      : TDOMNode(owner, NOTATION_NODE, name) {}
  const char* ClassName() const override { return "TDOMNotation"; }
  TDOMNode* CloneNode(bool deep, TDOMDocument* owner) override;
  using TDOMNode::CloneNode;
};

// The count starts at 1, so the creator already holds a reference and gives it up with Release.
// Each AddRef needs one Release of its own.
class TRefClass {
public:
  virtual ~TRefClass() = default;
  int AddRef() { return ++RefCounter; }
  int Release(); // destroys the object when the count falls to 0 or below
  int RefCounter = 1;
};

// A live view of a node's children (all, or those of one name); it walks the
// child list on every call.
class TDOMNodeList : public TRefClass {
public:
  // UseFilter is worked out once here; assigning Filter afterwards does not change it.
  TDOMNodeList(TDOMNode* node, const std::string& filter)
      : Node(node), Filter(filter), UseFilter(filter != "*") {}
  // Walks the children at each call, so a loop that calls GetItem for every index takes quadratic
  // time. Following NextSibling avoids that on long lists.
  int GetCount() const;
  TDOMNode* GetItem(int index) const; // null past the end
  // A plain pointer that does not keep the node alive, so the list must not be used once the node
  // is destroyed.
  TDOMNode* Node;
  std::string Filter;
  bool UseFilter;
};

class TDOMImplementation {
public:
  bool HasFeature(std::string_view feature, std::string_view version) const { return false; }
  // Both creation methods throw EDOMNotSupported; documents are made by constructing TDOMDocument
  // or TXMLDocument directly.
  TDOMDocumentType* CreateDocumentType(const std::string&, const std::string&, const std::string&);
  TDOMDocument* CreateDocument(const std::string&, const std::string&, TDOMDocumentType*);
};
