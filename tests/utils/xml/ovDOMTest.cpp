/*
 * Tests the DOM tree of ovDOM: child links and lookup by name, attributes, character data, node
 * lists, cloning, and the type and text of the exceptions raised on misuse. Each test gets a new
 * document with one element "Root" from DomFixture, and Names turns the children of a node into a
 * string that is compared with the expected order. Ownership runs through all tests: a created
 * node belongs to the test until it is attached, so nodes that stay loose are deleted by hand or
 * held in a unique_ptr.
 */
#include <gtest/gtest.h>

#include <memory>

#include "utils/xml/ovDOM.h"

namespace {

// E is named by the caller and F is deduced. An exception of an unrelated type passes through and
// fails the test, and when nothing is raised the returned text shows that in the failed
// comparison.
template <class E, class F> std::string RaisedMessage(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message;
  }
  return "(nothing raised)";
}

// Local variables of a test die before the fixture's members, so loose nodes held in a unique_ptr
// are freed while doc still exists.
struct DomFixture : ::testing::Test {
  std::unique_ptr<TXMLDocument> doc = std::make_unique<TXMLDocument>();
  TDOMElement* root = nullptr;
  void SetUp() override {
    root = static_cast<TDOMElement*>(doc->AppendChild(doc->CreateElement("Root")));
  }
  TDOMElement* Add(TDOMNode* parent, const std::string& name) {
    return static_cast<TDOMElement*>(parent->AppendChild(doc->CreateElement(name)));
  }
  static std::string Names(TDOMNode* parent) {
    std::string s;
    for (TDOMNode* c = parent->GetFirstChild(); c; c = c->NextSibling()) {
      if (!s.empty()) s += ',';
      s += c->NodeName();
      // The chain must also run back correctly.
      if (c->NextSibling()) {
        // EXPECT is needed here, because ASSERT returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_EQ(c->NextSibling()->PreviousSibling(), c);
      }
    }
    return s;
  }
};

TEST_F(DomFixture, FindNodeFollowsRemovalsAndIsCaseSensitive) {
  TDOMElement* p1 = Add(root, "Parameter");
  Add(root, "Other");
  TDOMElement* p3 = Add(root, "Parameter");
  EXPECT_EQ(root->FindNode("Parameter"), p1);
  EXPECT_EQ(root->FindNode("parameter"), nullptr);
  // RemoveChild returns null and not the removed node, so p1 is not used after this. The lookup
  // must then move on to the next child of that name.
  EXPECT_EQ(root->RemoveChild(p1), nullptr);
  EXPECT_EQ(root->FindNode("Parameter"), p3);
  root->RemoveChild(p3);
  EXPECT_EQ(root->FindNode("Parameter"), nullptr);
  EXPECT_EQ(Names(root), "Other");
  // With one child left, both ends of the chain must have been updated.
  EXPECT_EQ(root->GetFirstChild(), root->GetLastChild());
}

TEST_F(DomFixture, IndexKeepsChildOrderAfterInsertBeforeAndMoves) {
  TDOMElement* a = Add(root, "X");
  TDOMElement* b = Add(root, "Y");
  EXPECT_EQ(root->FindNode("X"), a); // builds the index
  TDOMElement* front = doc->CreateElement("X");
  root->InsertBefore(front, a);
  EXPECT_EQ(root->FindNode("X"), front);
  TDOMElement* mid = doc->CreateElement("Y");
  // The children are now front, a, mid, b. An index that put new entries behind older ones of the
  // same name would still return b here.
  root->InsertBefore(mid, b); // Y before the existing Y
  EXPECT_EQ(root->FindNode("Y"), mid);
  // Appending the first child again moves it to the end; all stay findable.
  root->AppendChild(front);
  EXPECT_EQ(Names(root), "X,Y,Y,X");
  EXPECT_EQ(root->FindNode("X"), a);
  EXPECT_EQ(root->GetLastChild(), front);
  root->RemoveChild(a);
  EXPECT_EQ(root->FindNode("X"), front);
  // A null reference node means insertion at the end.
  TDOMNode* z = root->InsertBefore(doc->CreateElement("Z"), nullptr);
  EXPECT_EQ(z, root->GetLastChild());
}

TEST_F(DomFixture, ChildOperationErrors) {
  TXMLDocument other;
  TDOMElement* foreign = other.CreateElement("F");
  EXPECT_EQ(RaisedMessage<EDOMWrongDocument>([&] { root->AppendChild(foreign); }),
            "EDOMWrongDocument in NodeWC.AppendChild");
  // The refused append left the node with the test, which frees it while its own document is still
  // alive.
  delete foreign;
  TDOMElement* child = Add(root, "C");
  EXPECT_EQ(RaisedMessage<EDOMHierarchyRequest>([&] { child->AppendChild(root); }),
            "EDOMHierarchyRequest in NodeWC.AppendChild (cycle in tree)");
  EXPECT_EQ(RaisedMessage<EDOMHierarchyRequest>([&] { root->AppendChild(root); }),
            "EDOMHierarchyRequest in NodeWC.AppendChild (cycle in tree)");
  TDOMElement* grand = Add(child, "G");
  std::unique_ptr<TDOMElement> loose(doc->CreateElement("L"));
  // grand is a child of child and not of root, so it is no valid reference node. The two checks
  // that follow show that the refusal changed neither the loose node nor the tree.
  EXPECT_EQ(RaisedMessage<EDOMHierarchyRequest>([&] { root->InsertBefore(loose.get(), grand); }),
            "EDOMHierarchyRequest in NodeWC.InsertBefore");
  EXPECT_EQ(loose->ParentNode(), nullptr);
  EXPECT_EQ(Names(root), "C");
  EXPECT_EQ(RaisedMessage<EDOMHierarchyRequest>([&] { root->RemoveChild(grand); }),
            "EDOMHierarchyRequest in NodeWC.RemoveChild");
  std::unique_ptr<TDOMDocumentFragment> frag(doc->CreateDocumentFragment());
  EXPECT_EQ(RaisedMessage<EDOMNotSupported>([&] { root->AppendChild(frag.get()); }),
            "EDOMNotSupported in NodeWC.AppendChild for DocumentFragments");
  std::unique_ptr<TDOMText> text(doc->CreateTextNode("t"));
  // The text names Node and not NodeWC, since a text node takes no children at all.
  EXPECT_EQ(RaisedMessage<EDOMHierarchyRequest>([&] { text->AppendChild(loose.get()); }),
            "EDOMHierarchyRequest in Node.AppendChild");
  EDOMWrongDocument e("x");
  // 4 is the DOM standard's code for a wrong document.
  EXPECT_EQ(e.Code, 4);
}

TEST_F(DomFixture, ReplaceChildDestroysOld) {
  Add(root, "A");
  TDOMElement* b = Add(root, "B");
  Add(root, "C");
  TDOMElement* n = doc->CreateElement("N");
  // The new node is returned and the old one is destroyed, so b is a dangling pointer from here on
  // and "B" is looked up by name only.
  EXPECT_EQ(root->ReplaceChild(n, b), n);
  EXPECT_EQ(Names(root), "A,N,C");
  EXPECT_EQ(root->FindNode("B"), nullptr);
  EXPECT_EQ(root->FindNode("N"), n);
}

// Destroying a node that is still attached must not leave its parent pointing
// at freed memory (ASan reports the use after free otherwise).
TEST_F(DomFixture, DestroyingAttachedNodeDetachesIt) {
  Add(root, "A");
  TDOMElement* b = Add(root, "B");
  Add(root, "C");
  EXPECT_EQ(root->FindNode("B"), b);
  // The attribute and the inner element make the delete below take down a node that has contents
  // of its own.
  b->SetAttribute("k", "v");
  Add(b, "Inner");
  delete b;
  EXPECT_EQ(Names(root), "A,C");
  EXPECT_EQ(root->FindNode("B"), nullptr);
  // This time the last child goes, so the parent's link to its last child must move back to "A".
  delete root->GetLastChild();
  EXPECT_EQ(Names(root), "A");
  EXPECT_EQ(root->GetLastChild()->NodeName(), "A");

  root->SetAttribute("x", "1");
  root->SetAttribute("y", "2");
  // The same rule holds for attributes: a deleted one leaves its element's map.
  delete root->GetAttributeNode("x");
  EXPECT_EQ(root->NAttributes(), 1);
  EXPECT_EQ(root->LastAttribute()->NodeName(), "y");
}

TEST_F(DomFixture, Attributes) {
  EXPECT_EQ(root->GetAttribute("a"), "");
  EXPECT_EQ(root->LastAttribute(), nullptr);
  EXPECT_EQ(root->NAttributes(), 0);
  // Without attributes AttributeList gives null, whereas GetAttributes gives an empty map.
  EXPECT_EQ(root->AttributeList(), nullptr);
  EXPECT_EQ(root->GetAttributes()->GetLength(), 0);
  root->SetAttribute("a", "1");
  root->SetAttribute("b", "2");
  // Setting an existing name changes the value in place: the count stays 2 and "a" keeps index 0.
  root->SetAttribute("a", "3");
  ASSERT_EQ(root->NAttributes(), 2);
  EXPECT_EQ(root->GetAttributes()->GetItem(0)->NodeName(), "a");
  EXPECT_EQ(root->GetAttribute("a"), "3");
  EXPECT_THROW(root->GetAttributes()->GetItem(2), ERangeError);

  // The value is put together from the attribute's children: the text "x" and the reference "ent"
  // read as "x&ent;".
  TDOMAttr* mixed = doc->CreateAttribute("m");
  mixed->AppendChild(doc->CreateTextNode("x"));
  mixed->AppendChild(doc->CreateEntityReference("ent"));
  // Null says that no attribute of this name was replaced. From here the element owns mixed, and
  // setting it once more raises even on the same element.
  EXPECT_EQ(root->GetAttributes()->SetNamedItem(mixed), nullptr);
  EXPECT_EQ(root->GetAttribute("m"), "x&ent;");
  EXPECT_EQ(RaisedMessage<EDOMInUseAttribute>([&] { root->GetAttributes()->SetNamedItem(mixed); }),
            "EDOMInUseAttribute in NamedNodeMap.SetNamedItem");
  TXMLDocument other;
  std::unique_ptr<TDOMAttr> foreign(other.CreateAttribute("f"));
  EXPECT_EQ(
      RaisedMessage<EDOMWrongDocument>([&] { root->GetAttributes()->SetNamedItem(foreign.get()); }),
      "EDOMWrongDocument in NamedNodeMap.SetNamedItem");
  EXPECT_EQ(RaisedMessage<EDOMNotFound>([&] { root->GetAttributes()->RemoveNamedItem("zz"); }),
            "EDOMNotFound in NamedNodeMap.RemoveNamedItem");

  // Draining from the end, as the unread-item report does.
  std::string drained;
  while (TDOMAttr* a = root->LastAttribute()) {
    drained += a->NodeName();
    // RemoveAttributeNode hands the attribute back to the caller, who must delete it. The loop
    // ends when LastAttribute gives null, and the names come out in reverse order of insertion.
    EXPECT_EQ(root->RemoveAttributeNode(a), a);
    delete a;
  }
  EXPECT_EQ(drained, "mba");
  std::unique_ptr<TDOMAttr> stray(doc->CreateAttribute("s"));
  EXPECT_EQ(root->RemoveAttributeNode(stray.get()), nullptr);
  root->SetAttribute("q", "1");
  root->RemoveAttribute("q");
  // Removing a missing name does nothing here, unlike RemoveNamedItem, which raises.
  root->RemoveAttribute("q");
  EXPECT_EQ(root->NAttributes(), 0);
}

TEST_F(DomFixture, CharacterDataAndSplitText) {
  TDOMText* t = static_cast<TDOMText*>(root->AppendChild(doc->CreateTextNode("abc")));
  // Offsets count from zero and may equal the length: 3 in "abc" appends, while 5 in the four
  // characters of "abcd" raises.
  t->InsertData(3, "d");
  EXPECT_EQ(t->GetNodeValue(), "abcd");
  EXPECT_EQ(RaisedMessage<EDOMIndexSize>([&] { t->InsertData(5, "x"); }),
            "EDOMIndexSize in CharacterData.InsertData");
  EXPECT_EQ(t->GetNodeValue(), "abcd");
  // A count that runs past the end is cut off, so 10 characters from offset 1 give the 3 that
  // exist.
  EXPECT_EQ(t->SubstringData(1, 10), "bcd");
  t->ReplaceData(1, 2, "XY");
  EXPECT_EQ(t->GetNodeValue(), "aXYd");
  EXPECT_EQ(RaisedMessage<EDOMIndexSize>([&] { t->DeleteData(9, 1); }),
            "EDOMIndexSize in CharacterData.DeleteData");
  // Added before the split so that the new text node has to go between t and this element, not to
  // the end.
  Add(root, "After");
  TDOMText* tail = t->SplitText(1);
  EXPECT_EQ(t->GetNodeValue(), "a");
  EXPECT_EQ(tail->GetNodeValue(), "XYd");
  EXPECT_EQ(t->NextSibling(), tail);
  EXPECT_EQ(Names(root), "#text,#text,After");
  // t now holds only "a", so offset 2 lies beyond its end.
  EXPECT_EQ(RaisedMessage<EDOMIndexSize>([&] { t->SplitText(2); }),
            "EDOMIndexSize in Text.SplitText");
}

TEST_F(DomFixture, FactoriesListsAndClone) {
  // The base document class refuses CDATA sections and entity references, which TXMLDocument
  // creates in the other tests.
  TDOMDocument plain;
  EXPECT_EQ(RaisedMessage<EDOMNotSupported>([&] { plain.CreateCDATASection("x"); }),
            "EDOMNotSupported in DOMDocument.CreateCDATASection");
  EXPECT_EQ(RaisedMessage<EDOMNotSupported>([&] { plain.CreateEntityReference("x"); }),
            "EDOMNotSupported in DOMDocument.CreateEntityReference");
  EXPECT_EQ(RaisedMessage<EDOMNotSupported>([&] { plain.CloneNode(true); }),
            "EDOMNotSupported in CloneNode not implemented for TDOMDocument");
  EXPECT_EQ(plain.OwnerDocument(), &plain);
  EXPECT_EQ(plain.GetDocumentElement(), nullptr);

  TDOMElement* a = Add(root, "A");
  Add(a, "A"); // grandchild of the same name is never listed
  Add(root, "B");
  Add(root, "A");
  // Each list is a new object that the caller must release, here by a plain delete through
  // unique_ptr.
  std::unique_ptr<TDOMNodeList> all(root->GetChildNodes());
  std::unique_ptr<TDOMNodeList> as(root->GetElementsByTagName("A"));
  EXPECT_EQ(all->GetCount(), 3);
  EXPECT_EQ(as->GetCount(), 2);
  EXPECT_EQ(as->GetItem(1), root->GetLastChild());
  // An index past the end gives null in a node list, where the attribute map raises ERangeError.
  EXPECT_EQ(as->GetItem(2), nullptr);
  TDOMNodeList* counted = root->GetChildNodes();
  // A list starts with a count of 1, so AddRef gives 2 and the second Release ends it.
  EXPECT_EQ(counted->AddRef(), 2);
  EXPECT_EQ(counted->Release(), 1);
  EXPECT_EQ(counted->Release(), 0); // destroyed here

  // The names are set out of alphabetical order, so finding "z" at index 0 of the copy proves that
  // insertion order is kept.
  root->SetAttribute("z", "1");
  root->SetAttribute("a", "2");
  a->AppendChild(doc->CreateCDATASection("c"));
  // The copy belongs to plain as its document but has no parent until it is appended. It carries
  // the CDATA child along, although plain refuses to create one itself.
  TDOMNode* copy = root->CloneNode(true, &plain);
  EXPECT_EQ(copy->ParentNode(), nullptr);
  plain.AppendChild(copy);
  auto* ce = static_cast<TDOMElement*>(copy);
  ASSERT_EQ(ce->NAttributes(), 2);
  EXPECT_EQ(ce->GetAttributes()->GetItem(0)->NodeName(), "z");
  EXPECT_EQ(ce->GetAttribute("a"), "2");
  EXPECT_EQ(ce->GetAttributes()->GetItem(0)->OwnerDocument(), &plain);
  EXPECT_EQ(Names(copy), "A,B,A");
  EXPECT_EQ(copy->GetFirstChild()->OwnerDocument(), &plain);
  EXPECT_EQ(copy->GetFirstChild()->GetLastChild()->NodeValueRef(), "c");
  EXPECT_EQ(plain.GetDocumentElement(), copy);
  // The shorter string sorts first here, although "b" follows "aa" alphabetically.
  EXPECT_EQ(ovDOM::CompareDOMStrings("b", "aa") < 0, true);
  // At equal length bytes count as unsigned: 0xC3 is 195 and above 97 for "a", while as a signed
  // char it would be -61 and sort below.
  EXPECT_EQ(ovDOM::CompareDOMStrings("\xC3", "a") > 0, true);
}

} // namespace
