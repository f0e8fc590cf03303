#include "utils/xml/ovXMLWrite.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ovXMLWrite {

namespace {

constexpr size_t kChunk = 64 * 1024;

// Special characters of attribute values (and declaration values) and of
// text. The control characters are special too: XML holds none of them but
// tab, LF and CR, which pass as they are.
struct TSpecialSet {
  bool special[256] = {};
  constexpr TSpecialSet(bool withQuote) {
    special[uint8_t('&')] = special[uint8_t('<')] = special[uint8_t('>')] = true;
    if (withQuote) special[uint8_t('"')] = true;
    for (int c = 0; c < 0x20; ++c)
      special[c] = true;
  }
};

bool IsXMLControl(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}
constexpr TSpecialSet kAttrSet(true);
constexpr TSpecialSet kTextSet(false);

// One write: its target, its indentation state and an output buffer, so that
// every run of ordinary bytes is one append and the target sees large chunks.
class TWriter {
public:
  enum class TTarget { ttString, ttStream, ttChannel };

  explicit TWriter(std::string& out) : m_target(TTarget::ttString), m_buf(out) {}
  explicit TWriter(TStream& s) : m_target(TTarget::ttStream), m_buf(m_own), m_stream(&s) {
    m_own.reserve(kChunk + 256);
  }
  explicit TWriter(TextChannel& f) : m_target(TTarget::ttChannel), m_buf(m_own), m_channel(&f) {
    m_own.reserve(kChunk + 256);
  }

  void InitWriter() {
    m_insideTextNode = false;
    m_indent = {};
  }
  void RootWriter(TXMLDocument* doc);
  void WriteNode(TDOMNode* node);

  // Hands what is buffered to the target (a no-op for the string target).
  void Flush() {
    if (m_target == TTarget::ttString || m_own.empty()) return;
    if (m_target == TTarget::ttStream)
      m_stream->WriteBuffer(m_own.data(), int64_t(m_own.size()));
    else
      m_channel->Write(m_own);
    m_own.clear();
  }

private:
  void Wrt(std::string_view s) {
    if (s.empty()) return;
    m_buf.append(s);
    if (m_target != TTarget::ttString && m_buf.size() >= kChunk) Flush();
  }
  void Wrt(char c) {
    m_buf.push_back(c);
    if (m_target != TTarget::ttString && m_buf.size() >= kChunk) Flush();
  }
  void WrtLineEnd() { Wrt('\n'); }
  void WrtIndent() {
    for (int i = 0; i < m_indentCount; ++i)
      Wrt(m_indent);
  }
  void IncIndent() { ++m_indentCount; }
  void DecIndent() {
    if (m_indentCount > 0) --m_indentCount;
  }
  void ConvWrite(std::string_view s, const TSpecialSet& set, bool attr);
  // Text that can carry no reference (a section, a comment, an instruction)
  // must hold no control character XML refuses.
  void CheckUnescapable(std::string_view s);
  [[noreturn]] void RefuseCharacter(unsigned char c);
  void WriteElement(TDOMElement* e);
  void WriteCDATA(const std::string& value);
  void WriteComment(const std::string& value);

  TTarget m_target;
  std::string m_own;
  std::string& m_buf;
  TStream* m_stream = nullptr;
  TextChannel* m_channel = nullptr;
  bool m_insideTextNode = false;
  std::string_view m_indent;
  int m_indentCount = 0;
  // Where the text being written belongs, for the message of a refusal.
  TDOMElement* m_element = nullptr;
  const std::string* m_attribute = nullptr;
};

// The next special character at or after p (end when there is none), sixteen
// bytes at a time: long values and texts are mostly ordinary characters.
const char* FindSpecial(const char* p, const char* end, const TSpecialSet& set, bool attr) {
#ifdef __SSE2__
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
  const __m128i quot = _mm_set1_epi8(attr ? '"' : '&');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                             _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, quot)));
    // Bytes up to 0x1F (compared unsigned).
    m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    unsigned bits = unsigned(_mm_movemask_epi8(m));
    if (bits) return p + __builtin_ctz(bits);
    p += 16;
  }
#endif
  while (p < end && !set.special[static_cast<unsigned char>(*p)])
    ++p;
  return p;
}

void TWriter::ConvWrite(std::string_view s, const TSpecialSet& set, bool attr) {
  const char* p = s.data();
  const char* end = p + s.size();
  for (;;) {
    const char* k = FindSpecial(p, end, set, attr);
    Wrt(std::string_view(p, size_t(k - p)));
    if (k == end) return;
    switch (*k) {
    case '<':
      Wrt("&lt;");
      break;
    case '>':
      Wrt("&gt;");
      break;
    case '&':
      Wrt("&amp;");
      break;
    case '"':
      Wrt(attr ? std::string_view("&quot;") : std::string_view("\""));
      break;
    default: {
      const unsigned char c = static_cast<unsigned char>(*k);
      if (!IsXMLControl(c)) {
        Wrt(*k);
      } else if (c == 0) {
        // No reference stands for NUL either: the reader would refuse it.
        RefuseCharacter(c);
      } else {
        // The reader gives the character back from its reference.
        static const char hex[] = "0123456789ABCDEF";
        Wrt("&#x");
        if (c >= 16) Wrt(hex[c >> 4]);
        Wrt(hex[c & 15]);
        Wrt(';');
      }
      break;
    }
    }
    p = k + 1;
  }
}

void TWriter::CheckUnescapable(std::string_view s) {
  for (char ch : s)
    if (IsXMLControl(static_cast<unsigned char>(ch)))
      RefuseCharacter(static_cast<unsigned char>(ch));
}

void TWriter::RefuseCharacter(unsigned char c) {
  std::string where = "the document";
  if (m_element) {
    where = "element " + m_element->NodeName();
    const std::string name = m_element->GetAttribute("Name");
    if (!name.empty()) where += " \"" + name + "\"";
    if (m_attribute) where = "attribute " + *m_attribute + " of " + where;
  }
  // Nothing has reached a file: the text is made whole before it is written.
  throw EWriteError(Format("The character with code %d cannot be written to an XML file (in %s)",
                           int32_t(c), where));
}

// A "]]>" inside the content would end the section early; it is split across
// two adjacent sections ("]]" ends one, ">" starts the next), which the reader
// joins again.
void TWriter::WriteCDATA(const std::string& value) {
  CheckUnescapable(value);
  Wrt("<![CDATA[");
  std::string_view v(value);
  size_t from = 0;
  for (;;) {
    size_t k = v.find("]]>", from);
    if (k == std::string_view::npos) break;
    Wrt(v.substr(from, k + 2 - from));
    Wrt("]]><![CDATA[");
    from = k + 2;
  }
  Wrt(v.substr(from));
  Wrt("]]>");
}

// A comment may hold neither "--" nor end in "-": a blank is put between such
// hyphens (and after a final one), which keeps the text legible and readable.
void TWriter::WriteComment(const std::string& value) {
  CheckUnescapable(value);
  Wrt("<!--");
  std::string_view v(value);
  size_t run = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '-' && (i + 1 == v.size() || v[i + 1] == '-')) {
      Wrt(v.substr(run, i + 1 - run));
      Wrt(' ');
      run = i + 1;
    }
  }
  Wrt(v.substr(run));
  Wrt("-->");
}

void TWriter::RootWriter(TXMLDocument* doc) {
  InitWriter();
  Wrt("<?xml version=\"");
  if (doc->XMLVersion.empty())
    Wrt("1.0");
  else
    ConvWrite(doc->XMLVersion, kAttrSet, true);
  Wrt('"');
  if (!doc->Encoding.empty()) {
    Wrt(" encoding=\"");
    ConvWrite(doc->Encoding, kAttrSet, true);
    Wrt('"');
  }
  Wrt("?>");
  WrtLineEnd();
  if (!doc->StylesheetType.empty()) {
    Wrt("<?xml-stylesheet type=\"");
    ConvWrite(doc->StylesheetType, kAttrSet, true);
    Wrt("\" href=\"");
    ConvWrite(doc->StylesheetHRef, kAttrSet, true);
    Wrt("\"?>");
    WrtLineEnd();
  }
  m_indent = "  ";
  m_indentCount = 0;
  for (TDOMNode* c = doc->GetFirstChild(); c; c = c->NextSibling())
    WriteNode(c);
  InitWriter();
}

void TWriter::WriteNode(TDOMNode* node) {
  switch (node->NodeType()) {
  case ELEMENT_NODE:
    WriteElement(static_cast<TDOMElement*>(node));
    break;
  case TEXT_NODE:
    ConvWrite(node->NodeValueRef(), kTextSet, false);
    break;
  case CDATA_SECTION_NODE:
    WriteCDATA(node->NodeValueRef());
    // The reader joins sections that touch (that is how a split "]]>" comes
    // back whole); a line end, which it drops as layout, keeps two sections
    // apart.
    if (TDOMNode* next = node->NextSibling(); next && next->NodeType() == CDATA_SECTION_NODE)
      WrtLineEnd();
    break;
  case ENTITY_REFERENCE_NODE:
    Wrt('&');
    Wrt(node->NodeName());
    Wrt(';');
    break;
  case PROCESSING_INSTRUCTION_NODE:
    CheckUnescapable(node->NodeName());
    CheckUnescapable(node->NodeValueRef());
    if (!m_insideTextNode) WrtIndent();
    Wrt("<?");
    Wrt(node->NodeName());
    Wrt(' ');
    Wrt(node->NodeValueRef());
    Wrt("?>");
    if (!m_insideTextNode) WrtLineEnd();
    break;
  case COMMENT_NODE:
    if (!m_insideTextNode) WrtIndent();
    WriteComment(node->NodeValueRef());
    if (!m_insideTextNode) WrtLineEnd();
    break;
  default: // attributes, entities, documents, document types, fragments, notations
    break;
  }
}

void TWriter::WriteElement(TDOMElement* e) {
  TDOMElement* const outer = m_element;
  m_element = e;
  CheckUnescapable(e->NodeName());
  if (!m_insideTextNode) WrtIndent();
  Wrt('<');
  Wrt(e->NodeName());
  if (TDOMNamedNodeMap* list = e->AttributeList()) {
    bool lastBroke = false;
    std::string scratch;
    for (int i = 0, n = list->GetLength(); i < n; ++i) {
      TDOMNode* a = list->GetItem(i);
      // An attribute holding one text node is written from that node directly.
      TDOMNode* first = a->GetFirstChild();
      const std::string* value;
      if (first && !first->NextSibling() && first->NodeType() == TEXT_NODE) {
        value = &first->NodeValueRef();
      } else {
        scratch = a->GetNodeValue();
        value = &scratch;
      }
      bool breaks = !value->empty() && ((*value)[0] == '\n' || (*value)[0] == '\r');
      if (breaks || lastBroke)
        WrtLineEnd();
      else
        Wrt(' ');
      lastBroke = breaks;
      CheckUnescapable(a->NodeName());
      Wrt(a->NodeName());
      Wrt("=\"");
      m_attribute = &a->NodeName();
      ConvWrite(*value, kAttrSet, true);
      m_attribute = nullptr;
      Wrt('"');
    }
  }
  TDOMNode* child = e->GetFirstChild();
  if (!child) {
    Wrt("/>");
    if (!m_insideTextNode) WrtLineEnd();
    m_element = outer;
    return;
  }
  // Content that holds text anywhere is written exactly as it stands: a
  // line end or indentation added among its nodes would become part of the
  // text at the next reading. Only element-only content gets the layout.
  const bool saved = m_insideTextNode;
  bool mixed = m_insideTextNode;
  for (TDOMNode* c = child; c && !mixed; c = c->NextSibling()) {
    const int t = c->NodeType();
    mixed = t == TEXT_NODE || t == CDATA_SECTION_NODE || t == ENTITY_REFERENCE_NODE;
  }
  Wrt('>');
  if (!mixed) WrtLineEnd();
  IncIndent();
  m_insideTextNode = mixed;
  for (; child; child = child->NextSibling())
    WriteNode(child);
  DecIndent();
  if (!mixed) WrtIndent();
  m_insideTextNode = saved;
  Wrt("</");
  Wrt(e->NodeName());
  Wrt('>');
  if (!m_insideTextNode) WrtLineEnd();
  m_element = outer;
}

// Writes with the writer, then hands the rest to the target; on a failure
// whatever was produced before it still reaches the target.
template <class F> void Run(TWriter& w, F&& body) {
  try {
    body();
  } catch (...) {
    try {
      w.Flush();
    } catch (...) {
    }
    throw;
  }
  w.Flush();
}

[[noreturn]] void RaiseCreate(const std::string& fileName, int err) {
  throw EFCreateError(Format("Cannot create file \"%s\". %s", fileName, std::strerror(err)));
}

void WriteAll(int fd, const char* p, size_t n, const std::string& fileName) {
  while (n > 0) {
    ssize_t r = ::write(fd, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(Format("Stream write error: %s", std::strerror(errno)));
    }
    p += r;
    n -= size_t(r);
  }
}

// Replaces (or creates) fileName with text so that at every moment the file
// is either the old one or the complete new one.
void ReplaceFile(const std::string& fileName, const std::string& text) {
  // A link is followed, so the file it names is replaced and the link kept.
  std::string target = fileName;
  struct stat st {};
  bool exists = false;
  if (::lstat(fileName.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char resolved[PATH_MAX];
      if (::realpath(fileName.c_str(), resolved)) target = resolved;
    }
    exists = ::stat(target.c_str(), &st) == 0;
    // A file the user may not write stays refused, as when it is opened in place.
    if (exists && ::access(target.c_str(), W_OK) != 0) RaiseCreate(fileName, errno);
  }
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) RaiseCreate(fileName, errno);
  try {
    mode_t mode;
    if (exists) {
      mode = st.st_mode & 07777;
    } else {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    WriteAll(fd, text.data(), text.size(), fileName);
    if (::fsync(fd) != 0)
      throw EWriteError(Format("Cannot flush file \"%s\". %s", fileName, std::strerror(errno)));
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) throw EWriteError(Format("Stream write error: %s", std::strerror(errno)));
    if (::rename(tmp.c_str(), target.c_str()) != 0) RaiseCreate(fileName, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  // Makes the new directory entry itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

} // namespace

void WriteXMLFile(TXMLDocument* doc, const std::string& fileName) {
  std::string text;
  TWriter w(text);
  w.RootWriter(doc);
  ReplaceFile(fileName, text);
}

void WriteXMLFile(TXMLDocument* doc, TextChannel& f) {
  TWriter w(f);
  Run(w, [&] { w.RootWriter(doc); });
}

void WriteXMLFile(TXMLDocument* doc, TStream& stream) {
  TWriter w(stream);
  Run(w, [&] { w.RootWriter(doc); });
}

std::unique_ptr<TMemoryStream> WriteXMLMemStream(TXMLDocument* doc) {
  std::string text;
  TWriter w(text);
  w.RootWriter(doc);
  auto ms = std::make_unique<TMemoryStream>(text);
  ms->SetPosition(0);
  return ms;
}

void WriteXML(TDOMNode* node, const std::string& fileName) {
  TFileStream fs(fileName, fmCreate);
  WriteXML(node, fs);
}

void WriteXML(TDOMNode* node, TextChannel& f) {
  TWriter w(f);
  Run(w, [&] {
    w.InitWriter();
    w.WriteNode(node);
  });
}

void WriteXML(TDOMNode* node, TStream& stream) {
  TWriter w(stream);
  Run(w, [&] {
    w.InitWriter();
    w.WriteNode(node);
  });
}

} // namespace ovXMLWrite
