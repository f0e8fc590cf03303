#include "utils/xml/ovXMLRead.h"

#include <cstring>
#include <vector>

#include "utils/UCompat.h"

void TXMLReaderDocument::SetDocType(TDOMDocumentType* docType) {
  if (m_docType == docType) return;
  delete m_docType;
  m_docType = docType;
}

namespace {

struct TCharClasses {
  bool ws[256] = {};
  bool nameStart[256] = {};
  bool nameChar[256] = {};
  bool letter[256] = {};
  bool encChar[256] = {};
  bool pubid[256] = {};
  constexpr TCharClasses() {
    for (const char* s = "\t\n\r "; *s; ++s)
      ws[uint8_t(*s)] = true;
    for (int c = 'A'; c <= 'Z'; ++c)
      letter[c] = letter[c + 32] = true;
    for (int c = 0; c < 256; ++c) {
      nameStart[c] = letter[c] || c == ':' || c == '_';
      nameChar[c] = nameStart[c] || (c >= '0' && c <= '9') || c == '-' || c == '.';
      encChar[c] = letter[c] || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
      pubid[c] = letter[c] || (c >= '0' && c <= '9');
    }
    for (const char* s = " \r\n-'()+,./:=?;!*#@$_%"; *s; ++s)
      pubid[uint8_t(*s)] = true;
  }
};
constexpr TCharClasses kCC;

inline uint8_t U(char c) {
  return static_cast<uint8_t>(c);
}

void AppendUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
}

const char* FindSeq(const char* p, const char* end, const char* seq, size_t n) {
  while (p + n <= end) {
    const char* q = static_cast<const char*>(std::memchr(p, seq[0], size_t(end - p)));
    if (!q || q + n > end) return nullptr;
    if (std::memcmp(q, seq, n) == 0) return q;
    p = q + 1;
  }
  return nullptr;
}

} // namespace

// The state of one parse over a zero-terminated text; line and column are
// worked out only when an error is raised.
class TXMLReader {
public:
  TXMLReader(const char* text, size_t size, std::string name) : m_name(std::move(name)) {
    const char* z = static_cast<const char*>(std::memchr(text, 0, size));
    m_p = m_start = text;
    m_end = z ? z : text + size;
  }

  void ProcessXML(TXMLReaderDocument* doc);
  void ProcessFragment(TDOMNode_WithChildren* parent);
  void ProcessDTD(TXMLReaderDocument* doc) {
    m_doc = m_xdoc = doc;
    InternalSubset();
  }

private:
  struct TLevel {
    TDOMNode_WithChildren* node;
    // The last construct was a resolved reference that left text as the last child.
    bool merge = false;
    // Where the last CDATA section ended; one starting right there continues it.
    const char* cdataEnd = nullptr;
  };

  [[noreturn]] void Fail(std::string_view text);
  bool At(const char* s, size_t n) const { return std::strncmp(m_p, s, n) == 0; }
  template <size_t N> bool At(const char (&s)[N]) const { return At(s, N - 1); }
  void Expect(std::string_view s);
  void SkipWS() {
    while (kCC.ws[U(*m_p)])
      ++m_p;
  }
  void ExpectWS() {
    if (!kCC.ws[U(*m_p)]) Fail("Expected whitespace");
    SkipWS();
  }
  std::string_view ReadName();

  void ExpectProlog();
  void Misc(TDOMNode_WithChildren* owner);
  bool ParseElement(TDOMNode_WithChildren* owner);
  bool StartTag(TDOMNode_WithChildren* parent, TDOMElement*& e);
  void Content(std::vector<TLevel>& stack, bool fragment);
  void CharData(TLevel& level);
  void Reference(TLevel& level);
  void AddResolvedText(TLevel& level, std::string_view text);
  bool ReadCharRef(std::string& out);
  const char* Predefined(std::string_view name) const;
  void CDATASection(TLevel& level);
  void Comment(TDOMNode_WithChildren* owner);
  void ProcessingInstruction();
  void ReadAttrValue(TDOMAttr* attr);

  void DocTypeDecl();
  void InternalSubset();
  bool ExternalID(bool publicOnlyAllowed);
  void Literal(bool pubid);
  void ElementDecl();
  void ChoiceOrSeq(int depth);
  void ContentParticle(int depth);
  void AttlistDecl();
  void EntityDecl();
  void NotationDecl();
  void QuotedValue(); // an entity value: anything up to the matching quote

  const char* m_p;
  const char* m_start;
  const char* m_end;
  std::string m_name;
  TDOMDocument* m_doc = nullptr;
  TXMLReaderDocument* m_xdoc = nullptr; // null for a fragment
};

void TXMLReader::Fail(std::string_view text) {
  int line = 1;
  const char* lineStart = m_start;
  for (const char* q = m_start; q < m_p;) {
    const char* lf = static_cast<const char*>(std::memchr(q, '\n', size_t(m_p - q)));
    if (!lf) break;
    ++line;
    lineStart = q = lf + 1;
  }
  long pos = long(m_p - lineStart) + 1;
  throw EXMLReadError(Format("In %s (line %d pos %d): %s", m_name, line, pos, text));
}

void TXMLReader::Expect(std::string_view s) {
  if (At(s.data(), s.size())) {
    m_p += s.size();
    return;
  }
  size_t n = std::min(s.size(), size_t(m_end - m_p));
  std::string msg = "Expected \"";
  msg.append(s);
  msg += "\", found \"";
  msg.append(m_p, n);
  msg += '"';
  Fail(msg);
}

std::string_view TXMLReader::ReadName() {
  if (!kCC.nameStart[U(*m_p)]) {
    std::string msg = "Expected letter, \"_\" or \":\" for name, found \"";
    if (m_p < m_end) msg += *m_p;
    msg += '"';
    Fail(msg);
  }
  const char* q = m_p++;
  while (kCC.nameChar[U(*m_p)])
    ++m_p;
  return std::string_view(q, size_t(m_p - q));
}

// ---------------------------------------------------------------------------
// Document, prolog, miscellany

void TXMLReader::ProcessXML(TXMLReaderDocument* doc) {
  m_doc = m_xdoc = doc;
  // A UTF-8 byte-order mark (written by many editors) is skipped; positions
  // in messages count from after it, as editors show the text.
  if (m_end - m_p >= 3 && U(m_p[0]) == 0xEF && U(m_p[1]) == 0xBB && U(m_p[2]) == 0xBF) {
    m_p += 3;
    m_start = m_p;
  }
  ExpectProlog();
  if (!ParseElement(doc)) Fail("Expected element");
  Misc(doc);
  if (m_p != m_end) Fail("Text after end of document element found");
}

void TXMLReader::ExpectProlog() {
  if (At("<?xml") && !kCC.nameChar[U(m_p[5])]) {
    m_p += 5;
    SkipWS();
    Expect("version");
    SkipWS();
    if (*m_p == '=') {
      ++m_p;
      SkipWS();
    }
    char q = *m_p;
    if (q != '"' && q != '\'') Fail("Expected single or double quotation mark");
    const char* v = ++m_p;
    while (kCC.nameChar[U(*m_p)])
      ++m_p;
    m_xdoc->XMLVersion.assign(v, size_t(m_p - v));
    Expect(std::string_view(&q, 1));
    SkipWS();
    if (At("encoding")) {
      m_p += 8;
      SkipWS();
      if (*m_p != '=') Fail("Expected \"=\"");
      ++m_p;
      SkipWS();
      q = *m_p;
      if (q == '"' || q == '\'') {
        ++m_p;
        if (!kCC.letter[U(*m_p)]) Fail("Expected character (A-Z, a-z)");
        while (kCC.encChar[U(*m_p)])
          ++m_p;
        Expect(std::string_view(&q, 1));
      }
    }
    SkipWS();
    if (At("standalone")) {
      m_p += 10;
      SkipWS();
      if (*m_p != '=') Fail("Expected \"=\"");
      ++m_p;
      SkipWS();
      if (*m_p == '\'') {
        ++m_p;
        if (At("yes'"))
          m_p += 4;
        else if (At("no'"))
          m_p += 3;
        else
          Fail("Expected 'yes' or 'no'");
      } else if (*m_p == '"') {
        ++m_p;
        if (At("yes\""))
          m_p += 4;
        else if (At("no\""))
          m_p += 3;
        else
          Fail("Expected \"yes\" or \"no\"");
      }
      SkipWS();
    }
    Expect("?>");
  }
  Misc(m_doc);
  if (At("<!DOCTYPE")) {
    DocTypeDecl();
    Misc(m_doc);
  }
}

void TXMLReader::Misc(TDOMNode_WithChildren* owner) {
  for (;;) {
    SkipWS();
    if (At("<!--"))
      Comment(owner);
    else if (m_p[0] == '<' && m_p[1] == '?')
      ProcessingInstruction();
    else
      return;
  }
}

void TXMLReader::Comment(TDOMNode_WithChildren* owner) {
  m_p += 4;
  const char* k = FindSeq(m_p, m_end, "--", 2);
  if (!k) k = m_end;
  owner->LinkLast(new TDOMComment(m_doc, std::string(m_p, size_t(k - m_p))));
  m_p = k;
  Expect("-->");
}

void TXMLReader::ProcessingInstruction() {
  m_p += 2;
  if ((m_p[0] | 0x20) == 'x' && (m_p[1] | 0x20) == 'm' && (m_p[2] | 0x20) == 'l' && m_p[3] == ' ')
    Fail("\"<?xml\" processing instruction not allowed here");
  ReadName();
  if (kCC.ws[U(*m_p)]) {
    const char* k = FindSeq(m_p, m_end, "?>", 2);
    m_p = k ? k : m_end;
  }
  Expect("?>");
}

// ---------------------------------------------------------------------------
// Elements and content

bool TXMLReader::StartTag(TDOMNode_WithChildren* parent, TDOMElement*& e) {
  ++m_p;
  std::string_view name = ReadName();
  e = new TDOMElement(m_doc, std::string(name));
  parent->LinkLast(e);
  SkipWS();
  for (;;) {
    if (m_p[0] == '/' && m_p[1] == '>') {
      m_p += 2;
      return false;
    }
    if (*m_p == '>') {
      ++m_p;
      return true;
    }
    std::string_view an = ReadName();
    auto* attr = new TDOMAttr(m_doc, std::string(an));
    // A repeated name replaces the earlier attribute in its place.
    delete e->GetAttributes()->SetNamedItem(attr);
    SkipWS();
    if (*m_p != '=') Fail("Expected \"=\"");
    ++m_p;
    SkipWS();
    ReadAttrValue(attr);
    SkipWS();
  }
}

bool TXMLReader::ParseElement(TDOMNode_WithChildren* owner) {
  if (!(m_p[0] == '<' && kCC.nameStart[U(m_p[1])])) return false;
  TDOMElement* e;
  if (!StartTag(owner, e)) return true;
  SkipWS();
  std::vector<TLevel> stack;
  stack.push_back({e});
  Content(stack, false);
  return true;
}

void TXMLReader::ProcessFragment(TDOMNode_WithChildren* parent) {
  m_doc = parent->OwnerDocument();
  std::vector<TLevel> stack;
  stack.push_back({parent});
  Content(stack, true);
}

// Nesting is kept on an explicit stack, so deeply nested foreign files cannot
// exhaust the call stack. In a fragment the bottom level has no end tag.
void TXMLReader::Content(std::vector<TLevel>& stack, bool fragment) {
  for (;;) {
    TLevel& level = stack.back();
    bool top = fragment && stack.size() == 1;
    if (top) SkipWS();
    char c = *m_p;
    if (c == '<') {
      char c1 = m_p[1];
      if (c1 == '/') {
        if (top) return;
        m_p += 2;
        const std::string& want = level.node->NodeName();
        std::string_view got = ReadName();
        if (got != want) Fail("Unmatching element end tag (expected \"</" + want + ">\")");
        SkipWS();
        Expect(">");
        stack.pop_back();
        if (stack.empty()) return;
        TLevel& parent = stack.back();
        parent.merge = false;
        parent.cdataEnd = nullptr;
        continue;
      }
      if (kCC.nameStart[U(c1)]) {
        level.merge = false;
        level.cdataEnd = nullptr;
        TDOMElement* e;
        if (StartTag(level.node, e)) {
          SkipWS();
          stack.push_back({e});
        }
        continue;
      }
      if (c1 == '!' && At("<![CDATA[")) {
        CDATASection(level);
        continue;
      }
      if (c1 == '!' && At("<!--")) {
        level.merge = false;
        level.cdataEnd = nullptr;
        Comment(level.node);
        continue;
      }
      if (c1 == '?') {
        ProcessingInstruction();
        continue;
      }
      if (top) return;
      Expect("</");
    } else if (c == '&') {
      Reference(level);
    } else if (m_p == m_end) {
      if (top) return;
      Expect("</");
    } else {
      CharData(level);
    }
  }
}

void TXMLReader::CharData(TLevel& level) {
  const char* q = m_p;
  const char* lt = static_cast<const char*>(std::memchr(m_p, '<', size_t(m_end - m_p)));
  if (!lt) lt = m_end;
  const char* amp = static_cast<const char*>(std::memchr(m_p, '&', size_t(lt - m_p)));
  const char* stop = amp ? amp : lt;
  m_p = stop;
  const char* w = q;
  while (w < stop && kCC.ws[U(*w)])
    ++w;
  TDOMNode* last = level.node->m_lastChild;
  if (w == stop) {
    // Whitespace between a reference that made text and another reference is
    // text: the writer puts "A & <B>" as "A &amp; &lt;B&gt;", and dropping the
    // blank would change the text on every load. Anywhere else a blank-only
    // run is layout.
    bool keep = level.merge && *stop == '&' && last && last->m_nodeType == TEXT_NODE;
    if (keep) last->m_nodeValue.append(q, size_t(stop - q));
    return;
  }
  if (level.merge && last && last->m_nodeType == TEXT_NODE)
    last->m_nodeValue.append(q, size_t(stop - q));
  else
    level.node->LinkLast(new TDOMText(m_doc, std::string(q, size_t(stop - q))));
  level.merge = false;
  level.cdataEnd = nullptr;
}

const char* TXMLReader::Predefined(std::string_view name) const {
  switch (name.size()) {
  case 2:
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    break;
  case 3:
    if (name == "amp") return "&";
    break;
  case 4:
    if (name == "apos") return "'";
    if (name == "quot") return "\"";
    break;
  }
  return nullptr;
}

// "&#" decimal or "&#x" hexadecimal digits and ";"; the character goes in as
// UTF-8. m_p is just past "&#".
bool TXMLReader::ReadCharRef(std::string& out) {
  uint32_t cp = 0;
  int digits = 0;
  if (*m_p == 'x') {
    ++m_p;
    for (;; ++m_p, ++digits) {
      char c = *m_p;
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        d = (c | 0x20) - 'a' + 10;
      else
        break;
      if (cp <= 0x10FFFF) cp = cp * 16 + uint32_t(d);
    }
  } else {
    for (; *m_p >= '0' && *m_p <= '9'; ++m_p, ++digits)
      if (cp <= 0x10FFFF) cp = cp * 10 + uint32_t(*m_p - '0');
  }
  Expect(";");
  if (digits == 0 || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    Fail("Invalid character reference");
  AppendUtf8(out, cp);
  return true;
}

void TXMLReader::AddResolvedText(TLevel& level, std::string_view text) {
  TDOMNode* last = level.node->m_lastChild;
  if (last && last->m_nodeType == TEXT_NODE)
    last->m_nodeValue.append(text);
  else
    level.node->LinkLast(new TDOMText(m_doc, std::string(text)));
  level.merge = true;
  level.cdataEnd = nullptr;
}

void TXMLReader::Reference(TLevel& level) {
  ++m_p;
  if (*m_p == '#') {
    ++m_p;
    std::string s;
    ReadCharRef(s);
    AddResolvedText(level, s);
    return;
  }
  std::string_view name = ReadName();
  Expect(";");
  if (const char* ch = Predefined(name)) {
    AddResolvedText(level, ch);
  } else {
    level.node->LinkLast(new TDOMEntityReference(m_doc, std::string(name)));
    level.merge = false;
    level.cdataEnd = nullptr;
  }
}

void TXMLReader::CDATASection(TLevel& level) {
  const char* begin = m_p;
  m_p += 9;
  const char* k = FindSeq(m_p, m_end, "]]>", 3);
  if (!k) {
    m_p = m_end;
    Expect("]]>");
  }
  TDOMNode* last = level.node->m_lastChild;
  // Sections that touch are one text split around a "]]>" inside it.
  if (level.cdataEnd == begin && last && last->m_nodeType == CDATA_SECTION_NODE)
    last->m_nodeValue.append(m_p, size_t(k - m_p));
  else
    level.node->LinkLast(new TDOMCDATASection(m_doc, std::string(m_p, size_t(k - m_p))));
  m_p = k + 3;
  level.cdataEnd = m_p;
  level.merge = false;
}

void TXMLReader::ReadAttrValue(TDOMAttr* attr) {
  char q = *m_p;
  if (q != '"' && q != '\'') Fail("Expected quotation marks");
  ++m_p;
  attr->Specified = true;
  std::string buf;
  for (;;) {
    const char* close = static_cast<const char*>(std::memchr(m_p, q, size_t(m_end - m_p)));
    if (!close) {
      m_p = m_end;
      Expect(std::string_view(&q, 1));
    }
    const char* amp = static_cast<const char*>(std::memchr(m_p, '&', size_t(close - m_p)));
    if (!amp) {
      if (buf.empty() && !attr->m_firstChild) {
        attr->LinkLast(new TDOMText(m_doc, std::string(m_p, size_t(close - m_p))));
        m_p = close + 1;
        return;
      }
      buf.append(m_p, size_t(close - m_p));
      m_p = close + 1;
      break;
    }
    buf.append(m_p, size_t(amp - m_p));
    m_p = amp + 1;
    if (*m_p == '#') {
      ++m_p;
      ReadCharRef(buf);
      continue;
    }
    std::string_view name = ReadName();
    Expect(";");
    if (const char* ch = Predefined(name)) {
      buf += ch;
    } else {
      if (!buf.empty()) attr->LinkLast(new TDOMText(m_doc, buf));
      buf.clear();
      attr->LinkLast(new TDOMEntityReference(m_doc, std::string(name)));
    }
  }
  if (!buf.empty() || !attr->m_firstChild) attr->LinkLast(new TDOMText(m_doc, buf));
}

// ---------------------------------------------------------------------------
// Document type and markup declarations: read for their syntax only.

void TXMLReader::DocTypeDecl() {
  m_p += 9;
  auto* dt = new TXMLReaderDocumentType(m_xdoc);
  m_xdoc->SetDocType(dt);
  SkipWS();
  dt->SetName(std::string(ReadName()));
  SkipWS();
  if (*m_p == '[') {
    ++m_p;
    InternalSubset();
    Expect("]");
    SkipWS();
    Expect(">");
    return;
  }
  if (*m_p == '>') {
    ++m_p;
    return;
  }
  // The external subset is named but never fetched.
  ExternalID(false);
  SkipWS();
  if (*m_p == '[') {
    ++m_p;
    InternalSubset();
    Expect("]");
    SkipWS();
  }
  Expect(">");
}

void TXMLReader::InternalSubset() {
  for (;;) {
    SkipWS();
    if (At("<!ELEMENT"))
      ElementDecl();
    else if (At("<!ATTLIST"))
      AttlistDecl();
    else if (At("<!ENTITY"))
      EntityDecl();
    else if (At("<!NOTATION"))
      NotationDecl();
    else if (At("<?"))
      ProcessingInstruction();
    else if (At("<!--")) {
      m_p += 4;
      const char* k = FindSeq(m_p, m_end, "--", 2);
      m_p = k ? k : m_end;
      Expect("-->");
    } else if (*m_p == '%') {
      ++m_p;
      ReadName();
      Expect(";");
    } else
      return;
  }
}

void TXMLReader::Literal(bool pubid) {
  char q = *m_p;
  if (q != '"' && q != '\'') Fail("Expected quotation marks");
  ++m_p;
  if (pubid) {
    while (*m_p != q && kCC.pubid[U(*m_p)])
      ++m_p;
  } else {
    const char* k = static_cast<const char*>(std::memchr(m_p, q, size_t(m_end - m_p)));
    m_p = k ? k : m_end;
  }
  Expect(std::string_view(&q, 1));
}

bool TXMLReader::ExternalID(bool publicOnlyAllowed) {
  if (At("SYSTEM")) {
    m_p += 6;
    ExpectWS();
    Literal(false);
    return true;
  }
  if (At("PUBLIC")) {
    m_p += 6;
    ExpectWS();
    Literal(true);
    if (publicOnlyAllowed) {
      const char* save = m_p;
      SkipWS();
      if (*m_p == '"' || *m_p == '\'')
        Literal(false);
      else
        m_p = save;
      return true;
    }
    ExpectWS();
    Literal(false);
    return true;
  }
  return false;
}

void TXMLReader::ElementDecl() {
  m_p += 9;
  ExpectWS();
  ReadName();
  ExpectWS();
  if (At("EMPTY"))
    m_p += 5;
  else if (At("ANY"))
    m_p += 3;
  else if (*m_p == '(') {
    ++m_p;
    SkipWS();
    if (At("#PCDATA")) {
      m_p += 7;
      SkipWS();
      bool names = false;
      while (*m_p == '|') {
        ++m_p;
        SkipWS();
        ReadName();
        SkipWS();
        names = true;
      }
      Expect(")");
      if (names)
        Expect("*");
      else if (*m_p == '*')
        ++m_p;
    } else {
      ChoiceOrSeq(0);
    }
  } else
    Fail("Invalid content specification");
  SkipWS();
  Expect(">");
}

// After "(": particles separated by one kind of separator, then ")".
void TXMLReader::ChoiceOrSeq(int depth) {
  if (depth > 256) Fail("Invalid content specification");
  ContentParticle(depth);
  SkipWS();
  char sep = 0;
  for (;;) {
    if (*m_p == ')') {
      ++m_p;
      break;
    }
    if (sep == 0) {
      if (*m_p != '|' && *m_p != ',') Fail("Expected \"|\" or \",\"");
      sep = *m_p;
    }
    Expect(std::string_view(&sep, 1));
    SkipWS();
    ContentParticle(depth);
    SkipWS();
  }
  if (*m_p == '?' || *m_p == '*' || *m_p == '+') ++m_p;
}

void TXMLReader::ContentParticle(int depth) {
  if (*m_p == '(') {
    ++m_p;
    SkipWS();
    ChoiceOrSeq(depth + 1);
    return;
  }
  ReadName();
  if (*m_p == '?' || *m_p == '*' || *m_p == '+') ++m_p;
}

void TXMLReader::AttlistDecl() {
  m_p += 9;
  ExpectWS();
  ReadName();
  for (;;) {
    bool hadWS = kCC.ws[U(*m_p)];
    SkipWS();
    if (*m_p == '>') {
      ++m_p;
      return;
    }
    if (!hadWS) Fail("Expected whitespace");
    ReadName();
    ExpectWS();
    static const char* const kTypes[] = {"CDATA",    "IDREFS", "IDREF",    "ID",
                                         "ENTITIES", "ENTITY", "NMTOKENS", "NMTOKEN"};
    bool found = false;
    for (const char* t : kTypes) {
      size_t n = std::strlen(t);
      if (At(t, n)) {
        m_p += n;
        found = true;
        break;
      }
    }
    if (!found) {
      bool notation = At("NOTATION");
      if (notation) {
        m_p += 8;
        ExpectWS();
        Expect("(");
      } else if (*m_p == '(') {
        ++m_p;
      } else {
        Fail("Invalid tokenized type");
      }
      for (;;) {
        SkipWS();
        if (notation) {
          ReadName();
        } else {
          if (!kCC.nameChar[U(*m_p)]) ReadName(); // raises the name message
          while (kCC.nameChar[U(*m_p)])
            ++m_p;
        }
        SkipWS();
        if (*m_p != '|') break;
        ++m_p;
      }
      Expect(")");
    }
    ExpectWS();
    if (At("#REQUIRED"))
      m_p += 9;
    else if (At("#IMPLIED"))
      m_p += 8;
    else {
      if (At("#FIXED")) {
        m_p += 6;
        ExpectWS();
      }
      // Defaults are read like attribute values and dropped.
      TDOMAttr scratch(m_doc, "");
      ReadAttrValue(&scratch);
    }
  }
}

void TXMLReader::QuotedValue() {
  char q = *m_p++;
  const char* k = static_cast<const char*>(std::memchr(m_p, q, size_t(m_end - m_p)));
  m_p = k ? k : m_end;
  Expect(std::string_view(&q, 1));
}

void TXMLReader::EntityDecl() {
  m_p += 8;
  ExpectWS();
  if (*m_p == '%') {
    ++m_p;
    ExpectWS();
    ReadName();
    ExpectWS();
    if (*m_p == '"' || *m_p == '\'')
      QuotedValue();
    else if (!ExternalID(false))
      Fail("Expected entity value or external ID");
  } else {
    ReadName();
    ExpectWS();
    if (*m_p == '"' || *m_p == '\'') {
      QuotedValue();
    } else if (ExternalID(false)) {
      SkipWS();
      if (*m_p != '>') {
        Expect("NDATA");
        ExpectWS();
        ReadName();
      }
    } else {
      Fail("Expected external ID");
    }
  }
  SkipWS();
  Expect(">");
}

void TXMLReader::NotationDecl() {
  m_p += 10;
  ExpectWS();
  ReadName();
  ExpectWS();
  if (!ExternalID(true)) Fail("Expected external or public ID");
  SkipWS();
  Expect(">");
}

// ---------------------------------------------------------------------------
// Entry points

namespace ovXMLRead {

namespace {

std::string ReadBytes(TStream& stream, uint64_t count) {
  std::string buf(size_t(count), '\0');
  size_t got = 0;
  while (got < buf.size()) {
    int64_t r = stream.Read(buf.data() + got, int64_t(buf.size() - got));
    if (r <= 0) break;
    got += size_t(r);
  }
  buf.resize(got);
  return buf;
}

uint32_t RestOf(TStream& stream) {
  int64_t rest = stream.Size() - stream.Position();
  return rest <= 0 ? 0 : uint32_t(std::min<int64_t>(rest, UINT32_MAX));
}

} // namespace

void ReadXMLFile(TDocumentPtr& doc, TStream& stream, const std::string& name, uint32_t count) {
  doc.reset();
  if (count == 0) return;
  std::string text = ReadBytes(stream, count);
  auto* d = new TXMLReaderDocument;
  doc.reset(d);
  TXMLReader reader(text.c_str(), text.size(), name);
  reader.ProcessXML(d);
}

void ReadXMLFile(TDocumentPtr& doc, TStream& stream, const std::string& name) {
  ReadXMLFile(doc, stream, name, RestOf(stream));
}

void ReadXMLFile(TDocumentPtr& doc, TStream& stream) {
  ReadXMLFile(doc, stream, "<Stream>");
}

void ReadXMLFile(TDocumentPtr& doc, const std::string& fileName) {
  doc.reset();
  TFileStream fs(fileName, fmOpenRead | UCompat::DefaultShareMode);
  ReadXMLFile(doc, fs, fileName);
}

void ReadXMLFile(TDocumentPtr& doc, TFileStream& file) {
  file.SetPosition(0);
  ReadXMLFile(doc, file, file.FileName());
}

void ReadXMLFragment(TDOMNode* parent, TStream& stream, const std::string& name) {
  auto* p = dynamic_cast<TDOMNode_WithChildren*>(parent);
  if (!p) throw EDOMHierarchyRequest("Node.AppendChild");
  std::string text = ReadBytes(stream, RestOf(stream));
  TXMLReader reader(text.c_str(), text.size(), name);
  reader.ProcessFragment(p);
}

void ReadXMLFragment(TDOMNode* parent, TStream& stream) {
  ReadXMLFragment(parent, stream, "<Stream>");
}

void ReadXMLFragment(TDOMNode* parent, const std::string& fileName) {
  TFileStream fs(fileName, fmOpenRead | UCompat::DefaultShareMode);
  ReadXMLFragment(parent, fs, fileName);
}

void ReadXMLFragment(TDOMNode* parent, TFileStream& file) {
  file.SetPosition(0);
  ReadXMLFragment(parent, file, file.FileName());
}

void ReadDTDFile(TDocumentPtr& doc, TStream& stream, const std::string& name) {
  doc.reset();
  std::string text = ReadBytes(stream, RestOf(stream));
  auto* d = new TXMLReaderDocument;
  doc.reset(d);
  TXMLReader reader(text.c_str(), text.size(), name);
  reader.ProcessDTD(d);
}

void ReadDTDFile(TDocumentPtr& doc, TStream& stream) {
  ReadDTDFile(doc, stream, "<Stream>");
}

void ReadDTDFile(TDocumentPtr& doc, const std::string& fileName) {
  doc.reset();
  TFileStream fs(fileName, fmOpenRead | UCompat::DefaultShareMode);
  ReadDTDFile(doc, fs, fileName);
}

void ReadDTDFile(TDocumentPtr& doc, TFileStream& file) {
  file.SetPosition(0);
  ReadDTDFile(doc, file, file.FileName());
}

} // namespace ovXMLRead
