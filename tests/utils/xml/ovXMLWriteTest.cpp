/*
 * Checks the text that ovXMLWrite produces, byte for byte, and that ovXMLRead turns it back into
 * the same content. ToText writes a whole document and NodeText a single node, both into memory;
 * Parse closes the circle for the round trips. GoldenDocument and kGolden are one example in two
 * forms, a tree and its text, and must be changed together. The tests on the TempDir fixture write
 * real files and look at what is left in the folder after a success or a failure.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

std::string ToText(TXMLDocument* doc) {
  TMemoryStream ms;
  ovXMLWrite::WriteXMLFile(doc, ms);
  return ms.DataString();
}

std::string NodeText(TDOMNode* node) {
  TMemoryStream ms;
  ovXMLWrite::WriteXML(node, ms);
  return ms.DataString();
}

// The reader tests have a function of the same name and signature. Both sit in unnamed namespaces,
// so they can be linked into one program.
std::unique_ptr<TXMLDocument> Parse(const std::string& text) {
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "t");
  return doc;
}

// Builds one sample of each layout case: an "&" in an attribute, nested elements, plain text, a
// CDATA section with a line end in it, and an attribute value that begins with a line end.
std::unique_ptr<TXMLDocument> GoldenDocument() {
  auto doc = std::make_unique<TXMLDocument>();
  TDOMElement* mix = doc->CreateElement("Mixture");
  doc->AppendChild(mix);
  mix->SetAttribute("Name", "A&B");
  TDOMElement* s1 = doc->CreateElement("Species");
  mix->AppendChild(s1);
  s1->SetAttribute("Name", "S1");
  TDOMElement* par = doc->CreateElement("Parameter");
  s1->AppendChild(par);
  par->SetAttribute("Name", "B");
  par->SetAttribute("Value", "0.5");
  TDOMElement* com = doc->CreateElement("Comment");
  mix->AppendChild(com);
  com->AppendChild(doc->CreateTextNode("x < y"));
  TDOMElement* ex = doc->CreateElement("Expression");
  mix->AppendChild(ex);
  ex->AppendChild(doc->CreateCDATASection("a+b\nc"));
  TDOMElement* s2 = doc->CreateElement("Species");
  mix->AppendChild(s2);
  s2->SetAttribute("Name", "S2");
  s2->SetAttribute("Comment", "\nfirst\nsecond");
  return doc;
}

// Elements that hold only elements are indented by two blanks a level, while text and CDATA stay
// on the line of their tags. The value of Comment begins with a line end, so that attribute starts
// a new line at the margin. The indentation must not touch the lines inside values, since it would
// become part of them.
const char* const kGolden = "<?xml version=\"1.0\"?>\n"
                            "<Mixture Name=\"A&amp;B\">\n"
                            "  <Species Name=\"S1\">\n"
                            "    <Parameter Name=\"B\" Value=\"0.5\"/>\n"
                            "  </Species>\n"
                            "  <Comment>x &lt; y</Comment>\n"
                            "  <Expression><![CDATA[a+b\n"
                            "c]]></Expression>\n"
                            "  <Species Name=\"S2\"\n"
                            "Comment=\"\n"
                            "first\n"
                            "second\"/>\n"
                            "</Mixture>\n";

TEST(XMLWrite, GoldenExampleAndRoundTrip) {
  auto doc = GoldenDocument();
  EXPECT_EQ(ToText(doc.get()), kGolden);
  auto back = Parse(kGolden);
  EXPECT_EQ(ToText(back.get()), kGolden);
  // The read document carries the values, not just the same text.
  auto* s2 = static_cast<TDOMElement*>(back->GetDocumentElement()->GetLastChild());
  // Comparing text with text would miss an error that reader and writer make alike, so the values
  // are checked in the tree too.
  EXPECT_EQ(s2->GetAttribute("Comment"), "\nfirst\nsecond");
  EXPECT_EQ(back->GetDocumentElement()->FindNode("Comment")->GetFirstChild()->NodeValueRef(),
            "x < y");

  // The text-channel and memory-stream targets give the same bytes.
  std::string collected;
  TextChannel ch;
  // The channel calls this to empty its buffer, of which the first BufPos bytes are in use.
  // Setting BufPos to 0 marks them as taken. The string is captured by reference and is declared
  // before the channel, so it outlives it.
  ch.InOutFunc = [&collected](TextChannel& c) {
    collected.append(c.BufPtr, size_t(c.BufPos));
    c.BufPos = 0;
    return 0;
  };
  ch.Rewrite();
  ovXMLWrite::WriteXMLFile(doc.get(), ch);
  // The comparison waits for Close, so it does not depend on when the channel hands over its last
  // bytes.
  ch.Close();
  EXPECT_EQ(collected, kGolden);
  EXPECT_EQ(ovXMLWrite::WriteXMLMemStream(doc.get())->ReadRest(), kGolden);
}

// Attribute values escape "&", "<", ">" and the double quote that delimits them, but leave the
// apostrophe and the tab alone. Text leaves double quotes alone as well. The version and the style
// sheet name go through escaping too, which is why a "<" is put into the version. The line end in
// mid is not at the start of its value, so that attribute stays on the line.
TEST(XMLWrite, DeclarationAndEscapes) {
  TXMLDocument doc;
  doc.XMLVersion = "1.<1";
  doc.Encoding = "UTF-8";
  doc.StylesheetType = "text/xsl";
  doc.StylesheetHRef = "s&t.xsl";
  TDOMElement* e = doc.CreateElement("E");
  doc.AppendChild(e);
  e->SetAttribute("a", "it's\t\"q\" <>");
  e->SetAttribute("empty", "");
  e->SetAttribute("mid", "x\ny");
  e->AppendChild(doc.CreateTextNode("say \"hi\" & <bye>"));
  EXPECT_EQ(ToText(&doc), "<?xml version=\"1.&lt;1\" encoding=\"UTF-8\"?>\n"
                          "<?xml-stylesheet type=\"text/xsl\" href=\"s&amp;t.xsl\"?>\n"
                          "<E a=\"it's\t&quot;q&quot; &lt;&gt;\" empty=\"\" mid=\"x\ny\">"
                          "say \"hi\" &amp; &lt;bye&gt;</E>\n");
}

// One text child is enough to put all of P on one line, and that reaches down into B, although B
// itself holds only an element. R has no text of its own, so its children, the last comment among
// them, still get a line each.
TEST(XMLWrite, TextSwitchesOffLayoutAndSingleNodes) {
  TXMLDocument doc;
  TDOMElement* r = doc.CreateElement("R");
  doc.AppendChild(r);
  TDOMElement* p = doc.CreateElement("P");
  r->AppendChild(p);
  p->AppendChild(doc.CreateElement("A"));
  p->AppendChild(doc.CreateTextNode("t"));
  TDOMElement* b = doc.CreateElement("B");
  p->AppendChild(b);
  b->AppendChild(doc.CreateElement("C"));
  p->AppendChild(doc.CreateComment("c"));
  p->AppendChild(doc.CreateEntityReference("ent"));
  p->AppendChild(doc.CreateProcessingInstruction("pi", "d"));
  r->AppendChild(doc.CreateComment("after"));
  EXPECT_EQ(ToText(&doc), "<?xml version=\"1.0\"?>\n"
                          "<R>\n"
                          "  <P><A/>t<B><C/></B><!--c-->&ent;<?pi d?></P>\n"
                          "  <!--after-->\n"
                          "</R>\n");
  // A single node: no declaration, no indentation, line ends kept.
  EXPECT_EQ(NodeText(r), "<R>\n<P><A/>t<B><C/></B><!--c-->&ent;<?pi d?></P>\n<!--after-->\n</R>\n");
  EXPECT_EQ(NodeText(p->GetFirstChild()->NextSibling()), "t");
  // This attribute is never attached to an element, so the test has to free it itself. Written
  // alone, an attribute gives no text at all.
  std::unique_ptr<TDOMAttr> attr(doc.CreateAttribute("x"));
  attr->SetNodeValue("v");
  EXPECT_EQ(NodeText(attr.get()), "");
}

// Mixed content (text beside elements or CDATA) is written as it stands, so
// reading and writing again changes nothing: neither the text after an
// element nor the text before a CDATA section picks up layout.
TEST(XMLWrite, MixedContentIsAFixedPointOfReadAndWrite) {
  // The third text has layout around M and none inside it. The fourth needs the blank after "<B/>"
  // to survive. In the fifth the line end between the two CDATA sections keeps them apart, because
  // the reader joins sections that touch.
  const char* const cases[] = {
      "<?xml version=\"1.0\"?>\n<R><A/>tail</R>\n",
      "<?xml version=\"1.0\"?>\n<R>head<![CDATA[x<y]]>after</R>\n",
      "<?xml version=\"1.0\"?>\n<R>\n  <M>a<B>b<C/>c</B>d<![CDATA[e]]><D/></M>\n  <E/>\n</R>\n",
      "<?xml version=\"1.0\"?>\n<R>\n  <M>lead <B/> trail </M>\n</R>\n",
      "<?xml version=\"1.0\"?>\n<R>a<![CDATA[one]]>\n<![CDATA[two]]>b</R>\n",
      "<?xml version=\"1.0\"?>\n<R><![CDATA[only]]></R>\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto doc = Parse(text);
    std::string once = ToText(doc.get());
    EXPECT_EQ(once, text);
    // The first pass already has to equal the input; the further rounds would show blanks that
    // pile up slowly.
    for (int round = 0; round < 3; ++round) {
      auto again = Parse(once);
      EXPECT_EQ(ToText(again.get()), once) << round;
    }
  }
  // The text values themselves stay as they were.
  auto doc = Parse(cases[1]);
  TDOMNode* r = doc->GetDocumentElement();
  EXPECT_EQ(r->GetFirstChild()->NodeValueRef(), "head");
  EXPECT_EQ(r->GetLastChild()->NodeValueRef(), "after");
}

// The value of a begins with a line break, here a lone "\r", so a moves to a new line. Because
// that value broke the line, b starts a new one as well. b has no break, so c follows after a
// blank.
TEST(XMLWrite, AttributeAfterBrokenValueStartsLine) {
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("E");
  doc.AppendChild(doc.CreateElement("R"))->AppendChild(e);
  e->SetAttribute("a", "\rx");
  e->SetAttribute("b", "y");
  e->SetAttribute("c", "z");
  e->AppendChild(doc.CreateElement("F"));
  EXPECT_EQ(
      ToText(&doc),
      "<?xml version=\"1.0\"?>\n<R>\n  <E\na=\"\rx\"\nb=\"y\" c=\"z\">\n    <F/>\n  </E>\n</R>\n");
}

// Content that the plain layout could not carry is written so that it reads
// back unchanged.
TEST(XMLWrite, CDATAWithEndMarkerAndCommentsWithHyphens) {
  TXMLDocument doc;
  TDOMElement* r = doc.CreateElement("R");
  doc.AppendChild(r);
  TDOMElement* e = doc.CreateElement("E");
  r->AppendChild(e);
  // Each "]]>" is cut before its ">", giving the sections "a]]", ">b]]]" and ">c". They touch, so
  // the reader joins them into one node again. In the comment a blank goes after a hyphen that is
  // followed by another hyphen or by the end, and these blanks stay there when it is read back.
  e->AppendChild(doc.CreateCDATASection("a]]>b]]]>c"));
  e->AppendChild(doc.CreateCDATASection("second"));
  r->AppendChild(doc.CreateComment("x--y-"));
  std::string text = ToText(&doc);
  EXPECT_NE(text.find("<![CDATA[a]]]]><![CDATA[>b]]]]]><![CDATA[>c]]>"), std::string::npos);
  EXPECT_NE(text.find("<!--x- -y- -->"), std::string::npos);
  auto back = Parse(text);
  TDOMNode* be = back->GetDocumentElement()->GetFirstChild();
  ASSERT_NE(be->GetFirstChild(), nullptr);
  EXPECT_EQ(be->GetFirstChild()->NodeValueRef(), "a]]>b]]]>c");
  // The second section stays a section of its own.
  ASSERT_NE(be->GetFirstChild()->NextSibling(), nullptr);
  EXPECT_EQ(be->GetFirstChild()->NextSibling()->NodeValueRef(), "second");
  EXPECT_EQ(be->NextSibling()->NodeValueRef(), "x- -y- ");
}

// The string odd is put together from two literals because a hexadecimal escape takes in as many
// hex digits as follow: "\x01b" would be one escape, not a control character and a "b".
TEST(XMLWrite, ControlCharactersAreEscapedOrRefused) {
  // In text and attribute values a reference stands for a control
  // character, and the reader gives the character back.
  const std::string odd = std::string("a\x01") + "b\x0B\x1F\t\nc";
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("E");
  doc.AppendChild(e);
  e->SetAttribute("Name", odd);
  e->AppendChild(doc.CreateTextNode(odd));
  const std::string text = ToText(&doc);
  EXPECT_NE(text.find("a&#x1;b&#xB;&#x1F;\t\nc"), std::string::npos) << text;
  // The cast matters where char is signed: a byte from 80 hexadecimal up would be negative and
  // count as a control character.
  for (char c : text)
    EXPECT_FALSE(uint8_t(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') << text;
  auto back = Parse(text);
  EXPECT_EQ(back->GetDocumentElement()->GetAttribute("Name"), odd);
  EXPECT_EQ(back->GetDocumentElement()->GetFirstChild()->NodeValueRef(), odd);

  // NUL has no reference, and a section or comment can hold no reference:
  // the write is refused, naming the element.
  struct Case {
    // Puts one forbidden character into the element it is given. The document is passed along
    // because it creates the nodes. Strings with a zero byte carry an explicit length, as a
    // literal alone would end there.
    std::function<void(TXMLDocument&, TDOMElement*)> fill;
    std::string where;
  } cases[] = {
      {[](TXMLDocument&, TDOMElement* x) { x->SetAttribute("Comment", std::string("a\0b", 3)); },
       "attribute Comment of element M \"51\""},
      {[](TXMLDocument& d, TDOMElement* x) {
         x->AppendChild(d.CreateTextNode(std::string("\0", 1)));
       },
       "element M \"51\""},
      {[](TXMLDocument& d, TDOMElement* x) { x->AppendChild(d.CreateCDATASection("1\t2\x01")); },
       "element M \"51\""},
      {[](TXMLDocument& d, TDOMElement* x) { x->AppendChild(d.CreateComment("x\x02")); },
       "element M \"51\""},
  };
  for (const Case& c : cases) {
    TXMLDocument bad;
    TDOMElement* r = bad.CreateElement("R");
    bad.AppendChild(r);
    TDOMElement* m = bad.CreateElement("M");
    r->AppendChild(m);
    // The name is set before the content, since the message quotes it: element M "51". Only a
    // refused attribute value also names the attribute.
    m->SetAttribute("Name", "51");
    c.fill(bad, m);
    try {
      ToText(&bad);
      ADD_FAILURE() << c.where;
    } catch (const EWriteError& x) {
      EXPECT_NE(std::string(x.what()).find("(in " + c.where + ")"), std::string::npos) << x.what();
    }
  }
}

// Gives each test a folder of its own. Process id and test name are part of its name, so tests
// running side by side do not meet, and remains of an earlier run are cleared first.
struct TempDir : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("ovxml_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // A test may end while its folder is read-only, and then nothing in it could be deleted, so
    // the permissions come back first. The error code overloads keep the clean-up from throwing.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir, ec);
  }
  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

// Counts files and folders directly in dir, without going deeper. A forgotten temporary shows up
// as one entry too many.
int Entries(const std::filesystem::path& dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    (void)e, ++n;
  return n;
}

TEST_F(TempDir, FileIsReplacedWholeThroughATemporary) {
  auto doc = GoldenDocument();
  std::string file = (dir / "p.xml").string();
  { std::ofstream(file) << "old project"; }
  ::chmod(file.c_str(), 0640);
  // A reader holding the old file still sees all of it: the new text went to
  // another file that then took the name, the old one was never truncated.
  int oldFd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(oldFd, 0);
  ovXMLWrite::WriteXMLFile(doc.get(), file);
  char buf[64] = {};
  // "old project" has 11 characters. The last byte of buf is never written, so the text stays
  // terminated for the string comparison.
  EXPECT_EQ(::pread(oldFd, buf, sizeof buf - 1, 0), 11);
  EXPECT_STREQ(buf, "old project");
  ::close(oldFd);
  EXPECT_EQ(Slurp(file), kGolden);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u); // the old file's permissions survive
  EXPECT_EQ(Entries(dir), 1);          // no temporary left behind

  // A failure at the last step (the name is taken by a folder) leaves what
  // was there and no temporary.
  std::filesystem::create_directory(dir / "sub.xml");
  // Here the new text can be written in full and only taking the name fails. The two entries left
  // are p.xml and sub.xml.
  EXPECT_THROW(ovXMLWrite::WriteXMLFile(doc.get(), (dir / "sub.xml").string()), EFCreateError);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub.xml"));
  EXPECT_EQ(Entries(dir), 2);

  // A read-only file, or a folder that cannot take the temporary: refused,
  // the old file unchanged.
  TXMLDocument other;
  other.AppendChild(other.CreateElement("New"));
  ::chmod(file.c_str(), 0440);
  // (Only meaningful where modes are enforced, i.e. not as the superuser.)
  if (::access(file.c_str(), W_OK) == 0) return;
  EXPECT_THROW(ovXMLWrite::WriteXMLFile(&other, file), EFCreateError);
  EXPECT_EQ(Slurp(file), kGolden);
  ::chmod(file.c_str(), 0640);
  ::chmod(dir.c_str(), 0500);
  // p.xml is writable again at this point; it is the folder that refuses a new entry, and the
  // writer does not fall back to overwriting the file in place.
  EXPECT_THROW(ovXMLWrite::WriteXMLFile(&other, file), EFCreateError);
  EXPECT_EQ(Slurp(file), kGolden);
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(Entries(dir), 2);
}

TEST_F(TempDir, ARefusedCharacterLeavesTheFileAsItWas) {
  std::string file = (dir / "p.xml").string();
  { std::ofstream(file) << "old project"; }
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("E");
  doc.AppendChild(e);
  // The refusal comes while the content is being written, before the temporary takes the name, so
  // the old text survives and the temporary is gone.
  e->AppendChild(doc.CreateCDATASection(std::string("1\0", 2)));
  EXPECT_THROW(ovXMLWrite::WriteXMLFile(&doc, file), EWriteError);
  EXPECT_EQ(Slurp(file), "old project");
  EXPECT_EQ(Entries(dir), 1);
}

TEST_F(TempDir, FileNameReadAndSingleNodeFile) {
  auto doc = GoldenDocument();
  std::string file = (dir / "new.xml").string();
  ovXMLWrite::WriteXMLFile(doc.get(), file);
  ovXMLRead::TDocumentPtr back;
  ovXMLRead::ReadXMLFile(back, file);
  ASSERT_TRUE(back);
  EXPECT_EQ(ToText(back.get()), kGolden);
  std::string one = (dir / "one.xml").string();
  // As with NodeText, a single node gets no declaration and no indentation, only line ends.
  ovXMLWrite::WriteXML(doc->GetDocumentElement()->GetFirstChild(), one);
  EXPECT_EQ(Slurp(one),
            "<Species Name=\"S1\">\n<Parameter Name=\"B\" Value=\"0.5\"/>\n</Species>\n");
  EXPECT_THROW(ovXMLRead::ReadXMLFile(back, (dir / "missing.xml").string()), EFOpenError);
}

} // namespace
