/*
 * Pins down how ovXMLRead turns XML text into a node tree, and which message and position it gives
 * for text it refuses. A string usually goes through Parse, which wraps it in a memory stream and
 * hands back the document for the test to walk. ParseError takes the same path and turns the
 * thrown error into its message. Tests that need the document after a failure, or that read a
 * fragment or a DTD, call the reader directly. Each test builds its own input, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

// The caller owns the document. A failed read throws out of here and the partly built tree is lost
// with the local pointer, so a test that wants it must call ReadXMLFile itself. The name "t" is
// what the messages show after "In".
std::unique_ptr<TXMLDocument> Parse(const std::string& text) {
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "t");
  return doc;
}

// Only EXMLReadError becomes text; another exception passes through and fails the test. "(no
// error)" equals none of the expected messages, so a faulty text that is accepted shows up as a
// mismatch.
std::string ParseError(const std::string& text) {
  try {
    Parse(text);
  } catch (const EXMLReadError& e) {
    return e.Message;
  }
  return "(no error)";
}

// The text is a plain C string, so it cannot carry a zero byte. That case is checked after the
// loop with an explicit length.
struct ErrorCase {
  const char* text;
  const char* message;
};

// Each faulty text with the exact message, line and position it must give.
TEST(XMLRead, ErrorMessagesAndPositions) {
  const ErrorCase cases[] = {
      {"x", "In t (line 1 pos 1): Expected element"},
      {"\xEF\xBB\xBFx", "In t (line 1 pos 1): Expected element"},
      {"<\xC3\xA9/>", "In t (line 1 pos 1): Expected element"},
      {"<a/>x", "In t (line 1 pos 5): Text after end of document element found"},
      {"<a></A>", "In t (line 1 pos 7): Unmatching element end tag (expected \"</a>\")"},
      {"<a>\n<b>\n</c>\n</a>",
       "In t (line 3 pos 4): Unmatching element end tag (expected \"</b>\")"},
      {"<?XML version=\"1.0\"?><a/>",
       "In t (line 1 pos 3): \"<?xml\" processing instruction not allowed here"},
      {" <?xml version=\"1.0\"?><a/>",
       "In t (line 1 pos 4): \"<?xml\" processing instruction not allowed here"},
      {"<a b/>", "In t (line 1 pos 5): Expected \"=\""},
      {"<a\r\n><b x/></a>", "In t (line 2 pos 6): Expected \"=\""},
      {"<a b\xC3\xA9=\"x\"/>", "In t (line 1 pos 5): Expected \"=\""},
      {"<?xml version=\"1.0\" encoding \"x\"?><a/>", "In t (line 1 pos 30): Expected \"=\""},
      {"<a b=c/>", "In t (line 1 pos 6): Expected quotation marks"},
      {"<?xml version=1.0?><a/>", "In t (line 1 pos 15): Expected single or double quotation mark"},
      {"<?xml version=\"1.0\" encoding=\"8bit\"?><a/>",
       "In t (line 1 pos 31): Expected character (A-Z, a-z)"},
      {"<?xml version=\"1.0\" standalone='maybe'?><a/>",
       "In t (line 1 pos 33): Expected 'yes' or 'no'"},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
       "In t (line 1 pos 33): Expected \"yes\" or \"no\""},
      {"<a 1=\"x\"/>",
       "In t (line 1 pos 4): Expected letter, \"_\" or \":\" for name, found \"1\""},
      {"<a \xC3\xA9=\"x\"/>",
       "In t (line 1 pos 4): Expected letter, \"_\" or \":\" for name, found \"\xC3\""},
      {"<?xml vers=\"1.0\"?><a/>", "In t (line 1 pos 7): Expected \"version\", found \"vers=\"1\""},
      {"<?xml version=\"1.0'?><a/>", "In t (line 1 pos 19): Expected \"\"\", found \"'\""},
      {"<a><!-- x -- y --></a>", "In t (line 1 pos 11): Expected \"-->\", found \"-- \""},
      {"<a>&lt</a>", "In t (line 1 pos 7): Expected \";\", found \"<\""},
      {"<a>&#X41;</a>", "In t (line 1 pos 6): Expected \";\", found \"X\""},
      {"<a>&#0;</a>", "In t (line 1 pos 8): Invalid character reference"},
      {"<a>&#xD800;</a>", "In t (line 1 pos 12): Invalid character reference"},
      {"<a>", "In t (line 1 pos 4): Expected \"</\", found \"\""},
      {"<a><!x></a>", "In t (line 1 pos 4): Expected \"</\", found \"<!\""},
      {"<a><?pi x</a>", "In t (line 1 pos 14): Expected \"?>\", found \"\""},
      {"<a b=\"x", "In t (line 1 pos 8): Expected \"\"\", found \"\""},
      {"<a><![CDATA[x", "In t (line 1 pos 14): Expected \"]]>\", found \"\""},
      {"<a><!-- x", "In t (line 1 pos 10): Expected \"-->\", found \"\""},
      {"<!DOCTYPE a [<!ELEMENT a FOO>]><a/>",
       "In t (line 1 pos 26): Invalid content specification"},
      {"<!DOCTYPE a [<!ELEMENT a>]><a/>", "In t (line 1 pos 25): Expected whitespace"},
      {"<!DOCTYPE a [<!ELEMENT a (b;c)>]><a/>", "In t (line 1 pos 28): Expected \"|\" or \",\""},
      {"<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>",
       "In t (line 1 pos 30): Expected \"|\", found \",\""},
      {"<!DOCTYPE a [<!ATTLIST a b FOO #IMPLIED>]><a/>",
       "In t (line 1 pos 28): Invalid tokenized type"},
      {"<!DOCTYPE a [<!ENTITY % e >]><a/>",
       "In t (line 1 pos 27): Expected entity value or external ID"},
      {"<!DOCTYPE a [<!ENTITY e >]><a/>", "In t (line 1 pos 25): Expected external ID"},
      {"<!DOCTYPE a [<!NOTATION n >]><a/>", "In t (line 1 pos 27): Expected external or public ID"},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"x\" foo>]><a/>",
       "In t (line 1 pos 36): Expected \"NDATA\", found \"foo>]\""},
      {"<!DOCTYPE a [<!ELEMENT a EMPTY>]<a/>", "In t (line 1 pos 33): Expected \">\", found \"<\""},
      {"<!DOCTYPE a [<!ELEMENT a EMPTY><a/>", "In t (line 1 pos 32): Expected \"]\", found \"<\""},
      {"<!DOCTYPE a [<!ENTITY e \"never closed>]><a/>",
       "In t (line 1 pos 45): Expected \"\"\", found \"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseError(c.text), c.message) << "text: " << c.text;
  }
  // A zero byte ends the text: what follows it is never seen.
  EXPECT_EQ(ParseError(std::string("<a>\0</a>", 8)),
            "In t (line 1 pos 4): Expected \"</\", found \"\"");
}

// The document is an out parameter, so it survives the exception. The text breaks off inside the
// tag of c, when b is already in the tree.
TEST(XMLRead, PartialDocumentIsHandedOutOnError) {
  TMemoryStream ms(std::string("<a><b/><c"));
  ovXMLRead::TDocumentPtr doc;
  EXPECT_THROW(ovXMLRead::ReadXMLFile(doc, ms, "t"), EXMLReadError);
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->GetDocumentElement()->FindNode("b"), nullptr);

  // doc still holds the tree of the failed read. An empty stream throws nothing but resets the
  // pointer, so no stale document passes for a result.
  TMemoryStream empty;
  ovXMLRead::ReadXMLFile(doc, empty);
  EXPECT_FALSE(doc);
  TMemoryStream shortStream(std::string("<a/>"));
  ovXMLRead::ReadXMLFile(doc, shortStream, "s", 1000); // fewer bytes than asked
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetDocumentElement()->NodeName(), "a");
}

TEST(XMLRead, PrologAndDocument) {
  auto doc = Parse("<?xml version = '1.1' encoding=\"UTF-8\" standalone='yes' ?>\n"
                   "<!-- before -->\n<?style x?>\n"
                   "<!DOCTYPE r PUBLIC \"-//X//DTD r//EN\" \"http://example.invalid/r.dtd\" [\n"
                   "  <!ELEMENT r (a|b)*>\n  <!ELEMENT a (#PCDATA|b)*>\n  <!ELEMENT b EMPTY>\n"
                   "  <!ATTLIST a k CDATA #IMPLIED t (x|y) 'x' n NOTATION (g) #REQUIRED>\n"
                   "  <!ENTITY e \"&amp; value\">\n  <!ENTITY % pe SYSTEM 'p.ent'>\n  %pe;\n"
                   "  <!ENTITY u SYSTEM 'u.bin' NDATA g>\n  <!NOTATION g PUBLIC 'g'>\n"
                   "]>\n<r><a k='1'>&e;</a></r>\n<!-- after --><?pi?>\n");
  EXPECT_EQ(doc->XMLVersion, "1.1");
  // The declaration names UTF-8, yet the field stays empty: the encoding is accepted but not
  // recorded.
  EXPECT_EQ(doc->Encoding, "");
  ASSERT_NE(doc->DocType(), nullptr);
  EXPECT_EQ(doc->DocType()->NodeName(), "r");
  // Neither processing instruction becomes a node, and the document type is reached through
  // DocType() instead of the child list, so the sibling after the first comment is already r.
  TDOMNode* c = doc->GetFirstChild();
  EXPECT_EQ(c->NodeType(), COMMENT_NODE);
  EXPECT_EQ(c->NodeValueRef(), " before ");
  EXPECT_EQ(c->NextSibling()->NodeName(), "r");
  EXPECT_EQ(doc->GetLastChild()->NodeValueRef(), " after ");
  // The declared entity is not expanded: it stays a reference.
  TDOMNode* ref = doc->GetDocumentElement()->GetFirstChild()->GetFirstChild();
  EXPECT_EQ(ref->NodeType(), ENTITY_REFERENCE_NODE);
  EXPECT_EQ(ref->NodeName(), "e");
  // A declaration without "=" after version is accepted.
  EXPECT_EQ(Parse("<?xml version'1.0'?><a/>")->XMLVersion, "1.0");
}

// Lists the direct children of e in order, each in brackets so that node borders and kept blanks
// can be seen. An entity reference shows as "&" and its name, other nodes show their value. An
// element therefore gives "[]", and a comment or CDATA section looks just like text:
// "a<!--c-->&lt;" gives "[a][c][<]".
std::string Texts(TDOMNode* e) {
  std::string s;
  for (TDOMNode* c = e->GetFirstChild(); c; c = c->NextSibling()) {
    s += '[';
    s += c->NodeType() == ENTITY_REFERENCE_NODE ? "&" + c->NodeName() : c->NodeValueRef();
    s += ']';
  }
  return s;
}

TEST(XMLRead, TextReferencesAndMerging) {
  // Characters and character references run together into one text node. A comment, an element, a
  // CDATA section or an unknown entity ends it; a processing instruction does not, as it leaves no
  // node, so "&lt;<?pi?>b" gives "[<b]". Blanks at the start of an element are dropped, and so are
  // blanks standing alone between a reference and a tag: "&#65; <b/>" gives "[A][]". Blanks
  // between two references stay.
  struct {
    const char* content;
    const char* nodes;
  } cases[] = {
      {"&lt; &gt;", "[< >]"},
      {"A &amp; &lt;B&gt; &foo;", "[A & <B> ][&foo]"},
      {"a &lt; b", "[a < b]"},
      {"  lead and trail  ", "[lead and trail  ]"},
      {"x&amp;&apos;&quot;y", "[x&'\"y]"},
      {"&foo;bar", "[&foo][bar]"},
      {"a<!--c-->&lt;", "[a][c][<]"},
      {"&lt;<?pi?>b", "[<b]"},
      {"caf&#233; &#x41;&#66;", "[caf\xC3\xA9 AB]"},
      {"&lt; &#65; &gt;", "[< A >]"},
      {"&#65; <b/>", "[A][]"},
      {"&#x1F600;", "[\xF0\x9F\x98\x80]"},
      {"a\r\nb", "[a\r\nb]"},
      {"x > y ]]> z", "[x > y ]]> z]"},
      {"<![CDATA[ a ]]>&lt;", "[ a ][<]"},
      {"<![CDATA[a]]><![CDATA[b]]>", "[ab]"},
  };
  for (const auto& c : cases) {
    auto doc = Parse(std::string("<e>") + c.content + "</e>");
    EXPECT_EQ(Texts(doc->GetDocumentElement()), c.nodes) << c.content;
  }
}

TEST(XMLRead, Attributes) {
  // b follows a without a blank, and its raw "<", line ends and tab are kept as written. The text
  // has five attributes but the list four, because a occurs twice.
  auto doc = Parse("<e a=\"1\"b='x\"<\n\r\ty' c=\"&lt;&#65;&ent;z\" a=\"2\" d=''/>");
  TDOMElement* e = doc->GetDocumentElement();
  ASSERT_EQ(e->NAttributes(), 4);
  EXPECT_EQ(e->GetAttributes()->GetItem(0)->NodeName(), "a");
  EXPECT_EQ(e->GetAttribute("a"), "2"); // a repeated name replaces the value in place
  EXPECT_EQ(e->GetAttribute("b"), "x\"<\n\r\ty");
  // The value of c is a list of nodes: "&lt;" and "&#65;" merge into the text "<A", while ent
  // stays a reference. GetAttribute joins them and spells the reference out again.
  EXPECT_EQ(e->GetAttribute("c"), "<A&ent;z");
  EXPECT_EQ(e->GetAttributeNode("c")->GetFirstChild()->NodeValueRef(), "<A");
  // Even an empty value has a child text node; without one this line would follow a null pointer.
  EXPECT_EQ(e->GetAttributeNode("d")->GetFirstChild()->NodeValueRef(), "");
}

// Foreign XML as other programs write it: byte-order mark, character
// references, comments, CDATA, a style sheet and an encoding declaration.
TEST(XMLRead, ForeignDocument) {
  std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                     "<?xml-stylesheet type=\"text/xsl\" href=\"v.xsl\"?>\r\n"
                     "<spectrum unit=\"cm&#x2D;1\">\r\n"
                     "  <!-- exported by an instrument -->\r\n"
                     "  <title>Absorption &#8211; caf&#233;</title>\r\n"
                     "  <data><![CDATA[1.0\t2.0\r\n3.0\t4.0]]></data>\r\n"
                     "  <peak pos=\"1.5e3\"/>\r\n"
                     "</spectrum>\r\n";
  auto doc = Parse(text);
  TDOMElement* root = doc->GetDocumentElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetAttribute("unit"), "cm-1");
  EXPECT_EQ(root->GetFirstChild()->NodeType(), COMMENT_NODE);
  // Decimal 8211 is hexadecimal 2013, in UTF-8 the bytes E2 80 93; 233 becomes C3 A9.
  EXPECT_EQ(root->FindNode("title")->GetFirstChild()->NodeValueRef(),
            "Absorption \xE2\x80\x93 caf\xC3\xA9");
  EXPECT_EQ(root->FindNode("data")->GetFirstChild()->NodeValueRef(), "1.0\t2.0\r\n3.0\t4.0");
  EXPECT_EQ(static_cast<TDOMElement*>(root->FindNode("peak"))->GetAttribute("pos"), "1.5e3");
  // Errors after the mark count positions as an editor shows them.
  EXPECT_EQ(ParseError("\xEF\xBB\xBF<a></b>"),
            "In t (line 1 pos 7): Unmatching element end tag (expected \"</a>\")");
}

TEST(XMLRead, FragmentAndDTD) {
  TXMLDocument doc;
  TDOMElement* holder = doc.CreateElement("H");
  doc.AppendChild(holder);
  // The nodes go straight into holder. The end tag "</stop>" matches no start tag and simply ends
  // the fragment without an error.
  TMemoryStream ms(std::string("  text <a x='1'><b/></a> &lt; <!--c--> </stop>"));
  ovXMLRead::ReadXMLFragment(holder, ms);
  EXPECT_EQ(Texts(holder), "[text ][][<][c]");
  EXPECT_EQ(holder->FindNode("a")->GetFirstChild()->NodeName(), "b");

  TMemoryStream dtd(std::string("<!ELEMENT a ANY> <!-- c --> <!ENTITY x 'y'> rest"));
  ovXMLRead::TDocumentPtr d;
  // Parsing stops at the first thing that is not a declaration, so "rest" raises no error. The
  // comment between the declarations leaves no node either.
  ovXMLRead::ReadDTDFile(d, dtd);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->GetFirstChild(), nullptr);
}

// Deep nesting from a foreign file neither overflows the reader's stack nor
// the stack when the document is freed.
TEST(XMLRead, DeepNesting) {
  const int depth = 100000;
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += "<e>";
  for (int i = 0; i < depth; ++i)
    text += "</e>";
  auto doc = Parse(text);
  int n = 0;
  // Each element has one child at most, so this walk counts levels; elements set side by side
  // would end it early.
  for (TDOMNode* e = doc->GetDocumentElement(); e; e = e->GetFirstChild())
    ++n;
  EXPECT_EQ(n, depth);
}

} // namespace
