#include "orvante/PDFReader/PDFReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "orvante/PDFReader/PDFFilters.h"
#include "orvante/PDFReader/PDFImage.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}
bool IsDelim(char c) {
  return std::strchr("()<>[]{}/%", c) != nullptr && c != 0;
}
bool IsRegular(char c) {
  return !IsWhite(c) && !IsDelim(c);
}
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const TPDFObjectPtr& NullObject() {
  static const TPDFObjectPtr n = std::make_shared<TPDFObject>();
  return n;
}

// How many objects a document may claim in its cross-reference tables.
constexpr int64_t kMaxObjects = 8'000'000;
constexpr size_t kMaxObjectStream = size_t(256) << 20;

} // namespace

// ---------------------------------------------------------------------------
// TPDFDictionary

TPDFObjectPtr TPDFDictionary::GetRaw(const std::string& Key) const {
  auto it = Entries.find(Key);
  return it == Entries.end() ? nullptr : it->second;
}

TPDFObjectPtr TPDFDictionary::Get(const std::string& Key) const {
  TPDFObjectPtr o = GetRaw(Key);
  if (!o) return nullptr;
  o = m_owner->Resolve(o);
  return o->Type == TPDFType::Null ? nullptr : o;
}

std::string TPDFDictionary::FindStr(const std::string& Key) const {
  TPDFObjectPtr o = Get(Key);
  if (!o) return {};
  switch (o->Type) {
  case TPDFType::Name:
  case TPDFType::String:
    return o->Str;
  case TPDFType::Int:
    return std::to_string(o->Int);
  case TPDFType::Real:
    return FloatToStr(o->Real);
  case TPDFType::Bool:
    return o->Bool ? "true" : "false";
  default:
    return {};
  }
}

// ---------------------------------------------------------------------------
// The lexer and parser

class TPDFReader::TParser {
public:
  TParser(TPDFReader& R, std::string_view Data, size_t Pos) : m_r(R), m_d(Data), m_p(Pos) {}

  size_t Pos() const { return m_p; }
  void SetPos(size_t p) { m_p = std::min(p, m_d.size()); }
  bool AtEnd() {
    SkipWhite();
    return m_p >= m_d.size();
  }

  void SkipWhite() {
    while (m_p < m_d.size()) {
      const char c = m_d[m_p];
      if (IsWhite(c))
        ++m_p;
      else if (c == '%') {
        while (m_p < m_d.size() && m_d[m_p] != '\n' && m_d[m_p] != '\r')
          ++m_p;
      } else
        break;
    }
  }

  // A keyword or number as its characters; empty at a delimiter.
  std::string_view Word() {
    SkipWhite();
    const size_t s = m_p;
    while (m_p < m_d.size() && IsRegular(m_d[m_p]))
      ++m_p;
    return m_d.substr(s, m_p - s);
  }

  bool Keyword(std::string_view k) {
    const size_t s = m_p;
    if (Word() == k) return true;
    m_p = s;
    return false;
  }

  bool Integer(int64_t& v) {
    const size_t s = m_p;
    std::string_view w = Word();
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    if (w.empty() || r.ec != std::errc() || r.ptr != w.data() + w.size()) {
      m_p = s;
      return false;
    }
    return true;
  }

  // Top-level objects count their bytes against the document's budget, so
  // that damaged files whose objects overlap cannot make the reader go
  // over the file again and again without end.
  TPDFObjectPtr Object(int Depth) {
    if (Depth > 0) return Parse(Depth);
    m_stop = false;
    if (m_count) m_r.Spend(0); // a budget already spent stops at once
    const size_t start = m_p;
    TPDFObjectPtr o = Parse(0);
    if (m_count) m_r.Spend(int64_t(m_p - start));
    return o;
  }

  bool m_count = true;

private:
  TPDFObjectPtr Parse(int Depth) {
    if (Depth > MaxDepth) throw EReportException("PDF objects nested too deeply");
    SkipWhite();
    auto o = std::make_shared<TPDFObject>();
    if (m_p >= m_d.size()) return o;
    const char c = m_d[m_p];
    if (c == '/') {
      ++m_p;
      o->Type = TPDFType::Name;
      while (m_p < m_d.size() && IsRegular(m_d[m_p])) {
        char ch = m_d[m_p++];
        if (ch == '#' && m_p + 1 < m_d.size() && Hex(m_d[m_p]) >= 0 && Hex(m_d[m_p + 1]) >= 0) {
          ch = char(Hex(m_d[m_p]) * 16 + Hex(m_d[m_p + 1]));
          m_p += 2;
        }
        o->Str += ch;
      }
      return o;
    }
    if (c == '(') {
      o->Type = TPDFType::String;
      LiteralString(o->Str);
      return o;
    }
    if (c == '<' && m_p + 1 < m_d.size() && m_d[m_p + 1] == '<') {
      m_p += 2;
      o->Type = TPDFType::Dict;
      o->Dict = std::make_shared<TPDFDictionary>(&m_r);
      for (;;) {
        SkipWhite();
        if (m_p >= m_d.size()) break;
        if (m_d.compare(m_p, 2, ">>") == 0) {
          m_p += 2;
          break;
        }
        TPDFObjectPtr key = Parse(Depth + 1);
        if (m_stop) break;
        if (key->Type != TPDFType::Name) {
          // Not a key: skip what cannot be one, and stop at the end of a
          // dictionary cut short.
          if (key->Type == TPDFType::Null && m_p < m_d.size() && !IsRegular(m_d[m_p]) &&
              m_d[m_p] != '>')
            ++m_p;
          if (m_p < m_d.size() && m_d[m_p] == '>' && m_d.compare(m_p, 2, ">>") != 0) ++m_p;
          continue;
        }
        o->Dict->Entries[key->Str] = Parse(Depth + 1);
        if (m_stop) break;
      }
      return o;
    }
    if (c == '<') {
      ++m_p;
      o->Type = TPDFType::String;
      int hi = -1;
      while (m_p < m_d.size() && m_d[m_p] != '>') {
        const int h = Hex(m_d[m_p++]);
        if (h < 0) continue;
        if (hi < 0)
          hi = h;
        else {
          o->Str += char(hi * 16 + h);
          hi = -1;
        }
      }
      if (hi >= 0) o->Str += char(hi * 16);
      if (m_p < m_d.size()) ++m_p;
      return o;
    }
    if (c == '[') {
      ++m_p;
      o->Type = TPDFType::Array;
      for (;;) {
        SkipWhite();
        if (m_p >= m_d.size()) break;
        if (m_d[m_p] == ']') {
          ++m_p;
          break;
        }
        const size_t before = m_p;
        o->Items.push_back(Parse(Depth + 1));
        if (m_stop) break;
        if (m_p == before) ++m_p; // a stray delimiter
      }
      return o;
    }
    if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') {
      ++m_p;
      return o;
    }
    // A number, a reference, or a keyword.
    const size_t start = m_p;
    const std::string_view w = Word();
    if (w == "true" || w == "false") {
      o->Type = TPDFType::Bool;
      o->Bool = w == "true";
      return o;
    }
    int64_t n;
    {
      std::string_view t = w;
      if (!t.empty() && t.front() == '+') t.remove_prefix(1);
      const auto r = std::from_chars(t.data(), t.data() + t.size(), n);
      if (!t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size()) {
        // "n g R"?
        const size_t after = m_p;
        int64_t g;
        if (n >= 0 && Integer(g) && g >= 0 && g < 65536 && Keyword("R")) {
          o->Type = TPDFType::Ref;
          o->Int = n;
          o->Gen = int32_t(g);
          return o;
        }
        m_p = after;
        o->Type = TPDFType::Int;
        o->Int = n;
        return o;
      }
    }
    double x;
    if (!w.empty() && TryStrToFloat(w, x)) {
      o->Type = TPDFType::Real;
      o->Real = x;
      return o;
    }
    if (w.empty()) m_p = start + 1; // a character no object starts with
    // A keyword of the file's structure ends any array or dictionary left
    // open: the object was cut short.
    if (Depth > 0 && (w == "endobj" || w == "obj" || w == "stream" || w == "endstream" ||
                      w == "xref" || w == "trailer")) {
      m_p = start;
      m_stop = true;
    }
    return o; // null, or a keyword out of place
  }

  void LiteralString(std::string& s) {
    ++m_p;
    int depth = 1;
    while (m_p < m_d.size()) {
      char c = m_d[m_p++];
      if (c == '(')
        ++depth;
      else if (c == ')') {
        if (--depth == 0) return;
      } else if (c == '\\' && m_p < m_d.size()) {
        c = m_d[m_p++];
        switch (c) {
        case 'n':
          s += '\n';
          continue;
        case 'r':
          s += '\r';
          continue;
        case 't':
          s += '\t';
          continue;
        case 'b':
          s += '\b';
          continue;
        case 'f':
          s += '\f';
          continue;
        case '\r':
          if (m_p < m_d.size() && m_d[m_p] == '\n') ++m_p;
          continue;
        case '\n':
          continue;
        default:
          if (c >= '0' && c <= '7') {
            int v = c - '0';
            for (int k = 0; k < 2 && m_p < m_d.size() && m_d[m_p] >= '0' && m_d[m_p] <= '7'; ++k)
              v = v * 8 + (m_d[m_p++] - '0');
            s += char(v);
            continue;
          }
          s += c;
          continue;
        }
      }
      s += c;
    }
  }

  TPDFReader& m_r;
  std::string_view m_d;
  size_t m_p;
  bool m_stop = false;
};

std::string_view TPDFReader::Near(int64_t Offset, size_t Count) const {
  if (Offset < 0 || Offset >= int64_t(m_data.size())) return {};
  return std::string_view(m_data).substr(size_t(Offset), Count);
}

void TPDFReader::Spend(int64_t Bytes) {
  m_work += Bytes;
  if (m_work > m_workLimit)
    throw EReportException("The PDF document is too damaged to read: " + m_fileName);
}

// ---------------------------------------------------------------------------
// TPDFReader

TPDFReader::TPDFReader(const std::string& FileName) : m_fileName(FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
  const int64_t size = f.Size();
  if (size > int64_t(4) << 30) throw EReportException("PDF document too large: " + FileName);
  m_data.resize(size_t(size));
  f.ReadBuffer(m_data.data(), size);
  Open();
}

TPDFReader::TPDFReader(const std::string& FileName, std::string Bytes)
    : m_fileName(FileName), m_data(std::move(Bytes)) {
  Open();
}

TPDFReader::~TPDFReader() = default;

void TPDFReader::Open() {
  m_workLimit = 32 * int64_t(m_data.size()) + (int64_t(64) << 20);
  const size_t head = m_data.substr(0, 1024).find("%PDF-");
  if (head == std::string::npos) throw EReportException("Not a PDF document: " + m_fileName);
  bool ok = false;
  const size_t sx = m_data.rfind("startxref");
  if (sx != std::string::npos) {
    TParser p(*this, m_data, sx + 9);
    int64_t off;
    if (p.Integer(off)) {
      // While the tables are read, objects they do not hold yet are not
      // looked for by scanning.
      m_readingTables = true;
      try {
        ok = ReadXrefChain(off);
      } catch (const Exception&) {
        ok = false;
      }
      m_readingTables = false;
    }
  }
  // What was loaded while the tables were incomplete is read again.
  m_cache.clear();
  m_objStreams.clear();
  m_objStreamData.clear();
  if (!ok || !m_trailer || !m_trailer->GetRaw("Root")) Recover();
  CheckTrailer();
}

void TPDFReader::CheckTrailer() {
  if (m_trailer && m_trailer->GetRaw("Encrypt"))
    throw EReportException("Encrypted PDF documents are not supported");
  if (m_xref.empty()) throw EReportException("No PDF objects found in " + m_fileName);
}

bool TPDFReader::ReadXrefChain(int64_t Offset) {
  std::set<int64_t> visited;
  std::vector<int64_t> pending{Offset};
  bool any = false;
  while (!pending.empty()) {
    const int64_t off = pending.front();
    pending.erase(pending.begin());
    if (!visited.insert(off).second) continue; // a /Prev chain that loops
    int64_t prev = -1;
    std::vector<int64_t> more;
    if (!ReadXrefAt(off, prev, more)) return any && m_trailer;
    any = true;
    // A hybrid file's cross-reference stream comes before the older table.
    for (int64_t m : more)
      pending.insert(pending.begin(), m);
    if (prev >= 0) pending.push_back(prev);
    if (visited.size() > 10000) break;
  }
  return any;
}

bool TPDFReader::ReadXrefAt(int64_t Offset, int64_t& Prev, std::vector<int64_t>& More) {
  if (Offset < 0 || Offset >= int64_t(m_data.size())) return false;
  TParser p(*this, m_data, size_t(Offset));
  std::shared_ptr<TPDFDictionary> trailer;
  if (p.Keyword("xref")) {
    for (;;) {
      const size_t save = p.Pos();
      int64_t start, count;
      if (!p.Integer(start) || !p.Integer(count)) {
        p.SetPos(save);
        break;
      }
      // Each entry takes at least 18 bytes: a count beyond what the file
      // holds is a lie.
      const int64_t room = int64_t(m_data.size() - p.Pos()) / 18 + 1;
      if (start < 0 || count < 0 || count > room || start > kMaxObjects - count) return false;
      for (int64_t k = 0; k < count; ++k) {
        int64_t a, b;
        if (!p.Integer(a) || !p.Integer(b)) return false;
        const std::string_view t = p.Word();
        if (t != "n" && t != "f") return false;
        const int64_t num = start + k;
        if (m_xref.count(num)) continue; // a newer section has it
        TXrefEntry e;
        e.Type = t == "n" ? 1 : 0;
        e.Field2 = a;
        e.Field3 = int32_t(std::clamp<int64_t>(b, 0, 65535));
        if (e.Type == 1 && num > 0)
          m_xref[num] = e;
        else
          m_xref[num] = TXrefEntry{};
      }
    }
    if (!p.Keyword("trailer")) return false;
    TPDFObjectPtr t = p.Object(0);
    if (t->Type != TPDFType::Dict) return false;
    trailer = t->Dict;
    if (TPDFObjectPtr x = trailer->GetRaw("XRefStm"); x && x->Type == TPDFType::Int)
      More.push_back(x->Int);
  } else {
    int64_t num, gen;
    if (!p.Integer(num) || !p.Integer(gen) || !p.Keyword("obj")) return false;
    TPDFObjectPtr o = ObjectAt(Offset, num);
    if (o->Type != TPDFType::Stream || !o->Dict->GetRaw("Type") ||
        !o->Dict->GetRaw("Type")->IsName("XRef"))
      return false;
    const TPDFDictionary& d = *o->Dict;
    TPDFObjectPtr wObj = d.Get("W");
    TPDFObjectPtr sizeObj = d.Get("Size");
    if (!wObj || wObj->Type != TPDFType::Array || wObj->Items.size() < 3 || !sizeObj ||
        sizeObj->Type != TPDFType::Int)
      return false;
    int w[3];
    for (int k = 0; k < 3; ++k) {
      const TPDFObjectPtr& x = wObj->Items[size_t(k)];
      if (x->Type != TPDFType::Int || x->Int < 0 || x->Int > 8) return false;
      w[k] = int(x->Int);
    }
    const int64_t size = std::clamp<int64_t>(sizeObj->Int, 0, kMaxObjects);
    const size_t entry = size_t(w[0] + w[1] + w[2]);
    if (entry == 0) return false;
    std::string unsupported;
    bool jpeg = false;
    const std::string data = StreamData(
        *o, std::min(size_t(size) * entry, PDFFilters::MaxDecodedSize), unsupported, jpeg);
    if (!unsupported.empty()) return false;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (TPDFObjectPtr idx = d.Get("Index"); idx && idx->Type == TPDFType::Array) {
      for (size_t k = 0; k + 1 < idx->Items.size(); k += 2)
        if (idx->Items[k]->Type == TPDFType::Int && idx->Items[k + 1]->Type == TPDFType::Int)
          ranges.push_back({idx->Items[k]->Int, idx->Items[k + 1]->Int});
    } else
      ranges.push_back({0, size});
    size_t pos = 0;
    auto field = [&](int width, int64_t def) {
      if (width == 0) return def;
      int64_t v = 0;
      for (int k = 0; k < width; ++k)
        v = (v << 8) | uint8_t(data[pos++]);
      return v;
    };
    for (const auto& [start, count] : ranges) {
      if (start < 0 || count < 0 || start > kMaxObjects - count) return false;
      for (int64_t k = 0; k < count && pos + entry <= data.size(); ++k) {
        TXrefEntry e;
        e.Type = uint8_t(field(w[0], 1));
        e.Field2 = field(w[1], 0);
        e.Field3 = int32_t(std::clamp<int64_t>(field(w[2], 0), 0, INT32_MAX));
        const int64_t num = start + k;
        if (!m_xref.count(num)) m_xref[num] = e.Type == 1 || e.Type == 2 ? e : TXrefEntry{};
      }
    }
    trailer = o->Dict;
  }
  if (!m_trailer) m_trailer = trailer;
  if (TPDFObjectPtr prev = trailer->GetRaw("Prev"); prev && prev->IsNumber())
    Prev = int64_t(prev->Number());
  return true;
}

void TPDFReader::Recover() {
  if (m_recovered) return;
  m_recovered = true;
  Worker::Log().WriteLn("Rebuilding the cross-reference table of " + m_fileName);
  m_xref.clear();
  m_cache.clear();
  m_objStreams.clear();
  m_objStreamData.clear();
  m_drawn.clear();
  std::vector<int64_t> streams;
  const std::string_view d = m_data;
  for (size_t i = d.find("obj"); i != std::string_view::npos; i = d.find("obj", i + 3)) {
    if (i + 3 < d.size() && IsRegular(d[i + 3])) continue;
    // Back over " g " and "n".
    size_t k = i;
    auto backWhite = [&] {
      const size_t s = k;
      while (k > 0 && IsWhite(d[k - 1]))
        --k;
      return k < s;
    };
    auto backDigits = [&] {
      const size_t s = k;
      while (k > 0 && d[k - 1] >= '0' && d[k - 1] <= '9' && s - k < 10)
        --k;
      return k < s;
    };
    if (!backWhite() || !backDigits()) continue;
    const size_t genStart = k;
    if (!backWhite() || !backDigits()) continue;
    if (k > 0 && IsRegular(d[k - 1])) continue;
    int64_t num = 0, gen = 0;
    std::from_chars(d.data() + k, d.data() + genStart, num);
    std::from_chars(d.data() + genStart, d.data() + i, gen);
    if (num <= 0 || num >= kMaxObjects) continue;
    TXrefEntry e;
    e.Type = 1;
    e.Field2 = int64_t(k);
    e.Field3 = int32_t(gen);
    m_xref[num] = e; // a later copy is a newer update
    streams.push_back(num);
  }
  // The objects of object streams, where no plain copy exists.
  std::shared_ptr<TPDFDictionary> xrefTrailer;
  auto says = [&](int64_t num, std::string_view what) {
    const TXrefEntry& e = m_xref[num];
    return e.Type == 1 && Near(e.Field2, 1024).find(what) != std::string_view::npos;
  };
  for (int64_t num : streams) {
    if (!says(num, "/ObjStm") && !says(num, "/XRef")) continue;
    TPDFObjectPtr o;
    try {
      o = GetObject(num);
    } catch (const Exception&) {
      continue;
    }
    if (o->Type != TPDFType::Stream) continue;
    TPDFObjectPtr type = o->Dict->GetRaw("Type");
    if (type && type->IsName("XRef") && o->Dict->GetRaw("Root")) xrefTrailer = o->Dict;
    if (!type || !type->IsName("ObjStm")) continue;
    TPDFObjectPtr n = o->Dict->Get("N");
    if (!n || n->Type != TPDFType::Int) continue;
    try {
      std::string unsupported;
      bool jpeg;
      auto data =
          std::make_shared<std::string>(StreamData(*o, kMaxObjectStream, unsupported, jpeg));
      TParser p(*this, *data, 0);
      for (int64_t j = 0; j < n->Int && j < int64_t(data->size()); ++j) {
        int64_t on, off;
        if (!p.Integer(on) || !p.Integer(off)) break;
        if (on > 0 && on < kMaxObjects && !m_xref.count(on))
          m_xref[on] = TXrefEntry{2, num, int32_t(j)};
      }
    } catch (const Exception&) {
    }
  }
  // The trailer: the last "trailer" dictionary, else a cross-reference
  // stream's, else one made around the catalogue.
  std::shared_ptr<TPDFDictionary> trailer;
  int tries = 0;
  for (size_t t = d.rfind("trailer"); t != std::string_view::npos && !trailer && tries++ < 16;
       t = t == 0 ? std::string_view::npos : d.rfind("trailer", t - 1)) {
    try {
      TParser p(*this, m_data, t + 7);
      TPDFObjectPtr o = p.Object(0);
      if (o->Type == TPDFType::Dict && o->Dict->GetRaw("Root")) trailer = o->Dict;
    } catch (const Exception&) {
    }
  }
  if (!trailer) trailer = xrefTrailer;
  if (!trailer) {
    trailer = std::make_shared<TPDFDictionary>(this);
    std::vector<int64_t> numbers;
    for (const auto& [num, e] : m_xref)
      if (says(num, "/Catalog")) numbers.push_back(num);
    for (int64_t num : numbers) {
      TPDFObjectPtr o;
      try {
        o = GetObject(num);
      } catch (const Exception&) {
        continue;
      }
      if (o->Type == TPDFType::Dict && o->Dict->GetRaw("Type") &&
          o->Dict->GetRaw("Type")->IsName("Catalog")) {
        auto ref = std::make_shared<TPDFObject>();
        ref->Type = TPDFType::Ref;
        ref->Int = num;
        trailer->Entries["Root"] = ref;
        break;
      }
    }
    // Keep an /Encrypt the file may name anywhere.
    if (d.find("/Encrypt") != std::string_view::npos &&
        d.find("/Filter/Standard") != std::string_view::npos)
      trailer->Entries["Encrypt"] = std::make_shared<TPDFObject>();
  }
  m_trailer = trailer;
}

TPDFObjectPtr TPDFReader::GetObject(int64_t Number) {
  if (auto it = m_cache.find(Number); it != m_cache.end()) return it->second;
  // A cycle, or a chain of objects each needing the next (a stream whose
  // /Length is a stream ...), is cut off.
  if (m_resolveDepth > 64 || !m_loading.insert(Number).second) return NullObject();
  TPDFObjectPtr o;
  ++m_resolveDepth;
  try {
    o = LoadObject(Number);
  } catch (...) {
    --m_resolveDepth;
    m_loading.erase(Number);
    throw;
  }
  --m_resolveDepth;
  m_loading.erase(Number);
  if (!o) o = NullObject();
  m_cache[Number] = o;
  return o;
}

TPDFObjectPtr TPDFReader::LoadObject(int64_t Number) {
  auto it = m_xref.find(Number);
  if (it == m_xref.end() || it->second.Type == 0) {
    // An object the table lacks may be one an older section, lost to a
    // damaged /Prev, held: the scan finds it.
    if (it == m_xref.end() && !m_recovered && !m_readingTables && Number > 0 &&
        Number < kMaxObjects) {
      Recover();
      return LoadObject(Number);
    }
    return NullObject();
  }
  const TXrefEntry e = it->second;
  if (e.Type == 2) return FromObjectStream(e.Field2, e.Field3, Number);
  TPDFObjectPtr o = ObjectAt(e.Field2, Number);
  if (!o && !m_recovered) {
    // The table points elsewhere: rebuild it from the objects themselves.
    Recover();
    return LoadObject(Number);
  }
  return o ? o : NullObject();
}

TPDFObjectPtr TPDFReader::ObjectAt(int64_t Offset, int64_t Number) {
  if (Offset < 0 || Offset >= int64_t(m_data.size())) return nullptr;
  TParser p(*this, m_data, size_t(Offset));
  int64_t num, gen;
  if (!p.Integer(num) || num != Number || !p.Integer(gen) || !p.Keyword("obj")) return nullptr;
  TPDFObjectPtr o = p.Object(0);
  if (o->Type != TPDFType::Dict) return o;
  const size_t afterDict = p.Pos();
  if (!p.Keyword("stream")) {
    p.SetPos(afterDict);
    return o;
  }
  size_t s = p.Pos();
  if (s < m_data.size() && m_data[s] == '\r') ++s;
  if (s < m_data.size() && m_data[s] == '\n') ++s;
  auto stream = std::make_shared<TPDFObject>(*o);
  stream->Type = TPDFType::Stream;
  stream->DataOffset = int64_t(s);
  // The length the dictionary gives, when "endstream" follows it; else up
  // to the next "endstream".
  int64_t length = -1;
  if (TPDFObjectPtr l = o->Dict->GetRaw("Length")) {
    TPDFObjectPtr v = Resolve(l);
    if (v->Type == TPDFType::Int) length = v->Int;
  }
  bool good = false;
  if (length >= 0 && length <= int64_t(m_data.size() - s)) {
    TParser q(*this, m_data, s + size_t(length));
    good = q.Keyword("endstream");
  }
  if (!good) {
    const size_t end = m_data.find("endstream", s);
    size_t e = end == std::string::npos ? m_data.size() : end;
    if (end != std::string::npos) {
      if (e > s && m_data[e - 1] == '\n') --e;
      if (e > s && m_data[e - 1] == '\r') --e;
    }
    length = int64_t(e - s);
  }
  stream->DataLength = length;
  return stream;
}

TPDFObjectPtr TPDFReader::FromObjectStream(int64_t Stream, int32_t Index, int64_t Number) {
  auto it = m_objStreams.find(Stream);
  if (it == m_objStreams.end()) {
    TPDFObjectPtr s = GetObject(Stream);
    if (s->Type != TPDFType::Stream) return NullObject();
    TPDFObjectPtr n = s->Dict->Get("N"), first = s->Dict->Get("First");
    if (!n || n->Type != TPDFType::Int || !first || first->Type != TPDFType::Int)
      return NullObject();
    std::string unsupported;
    bool jpeg;
    auto data = std::make_shared<std::string>(StreamData(*s, kMaxObjectStream, unsupported, jpeg));
    std::vector<std::pair<int64_t, int64_t>> offsets;
    TParser p(*this, *data, 0);
    for (int64_t k = 0; k < n->Int && k < int64_t(data->size()); ++k) {
      int64_t on, off;
      if (!p.Integer(on) || !p.Integer(off)) break;
      offsets.push_back({on, first->Int + off});
    }
    it = m_objStreams.emplace(Stream, std::move(offsets)).first;
    m_objStreamData[Stream] = data;
  }
  const auto& offsets = it->second;
  int64_t at = -1;
  if (Index >= 0 && size_t(Index) < offsets.size() && offsets[size_t(Index)].first == Number)
    at = offsets[size_t(Index)].second;
  else
    for (const auto& [on, off] : offsets)
      if (on == Number) at = off;
  const std::string& data = *m_objStreamData[Stream];
  if (at < 0 || at >= int64_t(data.size())) return NullObject();
  TParser p(*this, data, size_t(at));
  return p.Object(0);
}

TPDFObjectPtr TPDFReader::Resolve(const TPDFObjectPtr& Object) {
  TPDFObjectPtr o = Object ? Object : NullObject();
  for (int k = 0; o->Type == TPDFType::Ref; ++k) {
    if (k > 32) return NullObject();
    o = GetObject(o->Int);
  }
  return o;
}

std::string TPDFReader::StreamData(const TPDFObject& Stream, size_t Limit, std::string& Unsupported,
                                   bool& Jpeg) {
  Jpeg = false;
  Limit = std::min(Limit, PDFFilters::MaxDecodedSize);
  if (Stream.Type != TPDFType::Stream || (Stream.DataOffset < 0 && !Stream.Inline)) return {};
  // An inline image's data come from the content stream that holds it.
  const std::string_view source = Stream.Inline ? std::string_view(*Stream.Inline) : m_data;
  const size_t off = Stream.Inline ? 0 : size_t(Stream.DataOffset);
  const size_t len =
      Stream.Inline ? source.size()
                    : size_t(std::min<int64_t>(Stream.DataLength, int64_t(m_data.size() - off)));
  std::vector<TPDFObjectPtr> filters, parms;
  const TPDFDictionary& d = *Stream.Dict;
  TPDFObjectPtr f = d.Get("Filter");
  if (!f) f = d.Get("F");
  if (f && f->Type == TPDFType::Array)
    for (const auto& x : f->Items)
      filters.push_back(Resolve(x));
  else if (f)
    filters.push_back(f);
  TPDFObjectPtr dp = d.Get("DecodeParms");
  if (!dp) dp = d.Get("DP");
  if (dp && dp->Type == TPDFType::Array)
    for (const auto& x : dp->Items)
      parms.push_back(Resolve(x));
  else if (dp)
    parms.push_back(dp);
  if (filters.size() > 16) {
    Unsupported = "chain of filters";
    return {};
  }
  // No filter: the data as they are, within the limit.
  std::string data = std::string(
      source.substr(off, std::min(len, filters.empty() ? Limit : PDFFilters::MaxDecodedSize)));
  for (size_t i = 0; i < filters.size(); ++i) {
    if (filters[i]->Type != TPDFType::Name) {
      Unsupported = "filter that is no name";
      return data;
    }
    const std::string& name = filters[i]->Str;
    const TPDFDictionary* p =
        i < parms.size() && parms[i]->Type == TPDFType::Dict ? parms[i]->Dict.get() : nullptr;
    auto parm = [&](const char* key, int64_t def) {
      if (!p) return def;
      TPDFObjectPtr v = p->Get(key);
      return v && v->Type == TPDFType::Int ? v->Int : def;
    };
    const bool last = i + 1 == filters.size();
    // The last filter's output is what the caller asked for; the ones before
    // it hold compressed data, bounded by the overall limit.
    const size_t limit = last ? Limit : PDFFilters::MaxDecodedSize;
    bool damaged = false;
    if (name == "FlateDecode" || name == "Fl" || name == "LZWDecode" || name == "LZW") {
      const int predictor = int(parm("Predictor", 1));
      const int64_t columns = parm("Columns", 1), colors = parm("Colors", 1),
                    bpc = parm("BitsPerComponent", 8);
      size_t rawLimit = limit;
      if (predictor >= 10 && columns > 0 && colors > 0 && bpc > 0 && columns < (1 << 24) &&
          colors <= 32 && bpc <= 16) {
        // Each row is led by its filter-type byte.
        const size_t rowBytes = (size_t(columns) * size_t(colors) * size_t(bpc) + 7) / 8;
        const size_t rows = limit / rowBytes + 1;
        rawLimit = std::min(PDFFilters::MaxDecodedSize, limit + rows);
      }
      data = name[0] == 'F'
                 ? PDFFilters::FlateDecode(data, rawLimit, damaged)
                 : PDFFilters::LZWDecode(data, rawLimit, parm("EarlyChange", 1) != 0, damaged);
      if (!PDFFilters::Unpredict(data, predictor, int(colors), int(bpc), int(columns))) {
        Unsupported = Format("predictor %d", predictor);
        return data;
      }
      if (data.size() > limit) data.resize(limit);
    } else if (name == "ASCIIHexDecode" || name == "AHx")
      data = PDFFilters::ASCIIHexDecode(data, limit);
    else if (name == "ASCII85Decode" || name == "A85")
      data = PDFFilters::ASCII85Decode(data, limit, damaged);
    else if (name == "RunLengthDecode" || name == "RL")
      data = PDFFilters::RunLengthDecode(data, limit);
    else if ((name == "DCTDecode" || name == "DCT") && last) {
      Jpeg = true;
      return data;
    } else {
      Unsupported = name;
      return data;
    }
    if (damaged) Worker::Log().WriteLn(Format("Damaged %s data in %s", name, m_fileName));
  }
  return data;
}

// ---------------------------------------------------------------------------
// The images

namespace {
// The long names of an inline image's keys and of its colour spaces.
const std::map<std::string, std::string>& InlineKeys() {
  static const std::map<std::string, std::string> k = {
      {"BPC", "BitsPerComponent"}, {"CS", "ColorSpace"}, {"D", "Decode"},
      {"DP", "DecodeParms"},       {"F", "Filter"},      {"H", "Height"},
      {"IM", "ImageMask"},         {"I", "Interpolate"}, {"W", "Width"}};
  return k;
}
} // namespace

TPDFObjectPtr TPDFReader::InlineImage(TParser& P, const std::string& Data) {
  auto dict = std::make_shared<TPDFDictionary>(this);
  for (int k = 0; k < 64; ++k) {
    P.SkipWhite();
    const size_t at = P.Pos();
    if (at >= Data.size()) return nullptr;
    if (Data[at] != '/') {
      if (P.Word() == "ID") break;
      if (P.Pos() == at) P.SetPos(at + 1);
      continue;
    }
    TPDFObjectPtr key = P.Object(0);
    TPDFObjectPtr value = P.Object(0);
    auto it = InlineKeys().find(key->Str);
    dict->Entries[it == InlineKeys().end() ? key->Str : it->second] = value;
  }
  size_t start = P.Pos();
  if (start < Data.size() && IsWhite(Data[start])) ++start;
  // Unfiltered data have a known length, which may hold "EI" itself.
  size_t end = std::string::npos;
  auto number = [&](const char* key) {
    TPDFObjectPtr v = dict->GetRaw(key);
    return v && v->Type == TPDFType::Int ? v->Int : int64_t(0);
  };
  if (!dict->GetRaw("Filter")) {
    TPDFObjectPtr cs = dict->GetRaw("ColorSpace");
    int64_t comps = 1;
    if (cs && (cs->IsName("RGB") || cs->IsName("DeviceRGB"))) comps = 3;
    if (cs && (cs->IsName("CMYK") || cs->IsName("DeviceCMYK"))) comps = 4;
    TPDFObjectPtr im = dict->GetRaw("ImageMask");
    const int64_t bpc =
        im && im->Type == TPDFType::Bool && im->Bool ? 1 : number("BitsPerComponent");
    const int64_t w = number("Width"), h = number("Height");
    if (w > 0 && h > 0 && bpc > 0 && w < (1 << 20) && h < (1 << 20) && bpc <= 16) {
      const int64_t need = (w * comps * bpc + 7) / 8 * h;
      if (need <= int64_t(Data.size() - start)) end = start + size_t(need);
    }
  }
  size_t e = end == std::string::npos ? start : end;
  for (;;) {
    e = Data.find("EI", e);
    if (e == std::string::npos ||
        (e > 0 && IsWhite(Data[e - 1]) && (e + 2 >= Data.size() || !IsRegular(Data[e + 2]))))
      break;
    e += 2;
  }
  if (end == std::string::npos) end = e == std::string::npos ? Data.size() : e - 1;
  P.SetPos(e == std::string::npos ? Data.size() : e + 2);
  auto image = std::make_shared<TPDFObject>();
  image->Type = TPDFType::Stream;
  image->Dict = dict;
  image->Inline =
      std::make_shared<const std::string>(Data.substr(start, end - std::min(end, start)));
  return image;
}

std::vector<TPDFReader::TDrawn> TPDFReader::Drawn(const TPDFObjectPtr& Contents) {
  std::vector<TDrawn> names;
  TPDFObjectPtr c = Resolve(Contents);
  // Pages that share their content are read once; past a total of 1 GiB of
  // content, XObjects go in the order of their names.
  if (auto it = m_drawn.find(c.get()); it != m_drawn.end()) return it->second;
  if (m_contentBytes > int64_t(1) << 30) return names;
  std::vector<TPDFObjectPtr> parts;
  if (c->Type == TPDFType::Array)
    for (const auto& x : c->Items)
      parts.push_back(Resolve(x));
  else
    parts.push_back(c);
  std::string data;
  for (const auto& part : parts) {
    if (part->Type != TPDFType::Stream) continue;
    std::string unsupported;
    bool jpeg;
    data += StreamData(*part, size_t(64) << 20, unsupported, jpeg);
    data += '\n';
    if (data.size() > size_t(64) << 20) break;
  }
  TParser p(*this, data, 0);
  p.m_count = false;
  std::string lastName;
  try {
    while (!p.AtEnd() && names.size() < 1000000) {
      const size_t before = p.Pos();
      const char ch = data[before];
      if (ch == '/') {
        lastName = p.Object(0)->Str;
        continue;
      }
      if (IsRegular(ch)) {
        const std::string_view w = p.Word();
        if (w == "Do" && !lastName.empty())
          names.push_back({lastName, nullptr});
        else if (w == "BI")
          names.push_back({{}, InlineImage(p, data)});
        else if (w == "ID") {
          // Inline image data without their dictionary: stepped over.
          size_t e = p.Pos();
          for (;;) {
            e = data.find("EI", e);
            if (e == std::string::npos ||
                (IsWhite(data[e - 1]) && (e + 2 >= data.size() || !IsRegular(data[e + 2]))))
              break;
            e += 2;
          }
          p.SetPos(e == std::string::npos ? data.size() : e + 2);
        }
        lastName.clear();
      } else {
        p.Object(0);
        lastName.clear();
      }
      if (p.Pos() == before) p.SetPos(before + 1);
    }
  } catch (const Exception&) {
    // A broken content stream: the names drawn before the fault count.
  }
  m_contentBytes += int64_t(data.size());
  m_drawn[c.get()] = names;
  return names;
}

void TPDFReader::VisitContent(const TPDFObjectPtr& Contents, const TPDFObjectPtr& Resources,
                              int Depth, std::set<int64_t>& Forms, std::vector<TFound>& Images) {
  if (Depth > 64) return;
  TPDFObjectPtr res = Resolve(Resources);
  if (res->Type != TPDFType::Dict) return;
  TPDFObjectPtr xobjects = res->Dict->Get("XObject");
  const bool haveX = xobjects && xobjects->Type == TPDFType::Dict;
  // The XObjects and inline images in the order the content draws them,
  // then the XObjects it does not draw, by name.
  std::vector<TDrawn> order;
  std::set<std::string> named;
  for (const TDrawn& d : Drawn(Contents)) {
    if (d.Inline) {
      // A colour space given by name is one of the resources'.
      TPDFObjectPtr cs = d.Inline->Dict->GetRaw("ColorSpace");
      static const std::set<std::string> device = {
          "G", "RGB", "CMYK", "I", "DeviceGray", "DeviceRGB", "DeviceCMYK", "Indexed"};
      if (cs && cs->Type == TPDFType::Name && !device.count(cs->Str)) {
        TPDFObjectPtr spaces = res->Dict->Get("ColorSpace");
        TPDFObjectPtr space =
            spaces && spaces->Type == TPDFType::Dict ? spaces->Dict->GetRaw(cs->Str) : nullptr;
        if (space) {
          auto copy = std::make_shared<TPDFObject>(*d.Inline);
          copy->Dict = std::make_shared<TPDFDictionary>(*d.Inline->Dict);
          copy->Dict->Entries["ColorSpace"] = space;
          order.push_back({{}, copy});
          continue;
        }
      }
      order.push_back(d);
    } else if (haveX && xobjects->Dict->Entries.count(d.Name) && named.insert(d.Name).second)
      order.push_back(d);
  }
  if (haveX)
    for (const auto& [name, value] : xobjects->Dict->Entries)
      if (named.insert(name).second) order.push_back({name, nullptr});
  for (const TDrawn& d : order) {
    if (d.Inline) {
      Images.push_back({-1, d.Inline});
      continue;
    }
    const TPDFObjectPtr ref = xobjects->Dict->Entries[d.Name];
    if (ref->Type != TPDFType::Ref) continue; // streams are always indirect
    const int64_t num = ref->Int;
    TPDFObjectPtr x;
    try {
      x = GetObject(num);
    } catch (const Exception& e) {
      Worker::Log().WriteLn(Format("Object %d of %s skipped: %s", num, m_fileName, e.what()));
      continue;
    }
    if (x->Type != TPDFType::Stream) continue;
    TPDFObjectPtr sub = x->Dict->GetRaw("Subtype");
    if (sub && sub->IsName("Image")) {
      if (std::none_of(Images.begin(), Images.end(),
                       [&](const TFound& f) { return f.Number == num; }))
        Images.push_back({num, nullptr});
    } else if (sub && sub->IsName("Form") && Forms.insert(num).second) {
      // A form without resources of its own uses those of the page.
      TPDFObjectPtr own = x->Dict->GetRaw("Resources");
      VisitContent(x, own ? own : Resources, Depth + 1, Forms, Images);
    }
  }
}

void TPDFReader::ForAllImages(const TImageCallback& Callback) {
  std::vector<TFound> images;
  bool treeRead = false;
  try {
    TPDFObjectPtr root = m_trailer ? m_trailer->Get("Root") : nullptr;
    TPDFObjectPtr pages = root && root->Type == TPDFType::Dict ? root->Dict->Get("Pages") : nullptr;
    if (pages) {
      // Nodes are known by their object numbers, which stay when a rebuilt
      // table makes the objects anew; direct nodes by their address, which
      // their parent keeps alive.
      std::set<int64_t> seenNumbers, forms;
      std::set<const TPDFObject*> seen;
      int64_t visits = 0;
      // Resources are inherited down the page tree.
      std::function<void(const TPDFObjectPtr&, const TPDFObjectPtr&, int)> walk =
          [&](const TPDFObjectPtr& node, const TPDFObjectPtr& inherited, int depth) {
            if (depth > 256 || ++visits > 10000000) return;
            if (node->Type == TPDFType::Ref && !seenNumbers.insert(node->Int).second) return;
            TPDFObjectPtr n = Resolve(node);
            if (n->Type != TPDFType::Dict || !seen.insert(n.get()).second) return;
            TPDFObjectPtr res = n->Dict->GetRaw("Resources");
            if (!res) res = inherited;
            TPDFObjectPtr kids = n->Dict->Get("Kids");
            if (kids && kids->Type == TPDFType::Array) {
              for (const auto& k : kids->Items)
                walk(k, res, depth + 1);
            } else if (res)
              VisitContent(n->Dict->GetRaw("Contents"), res, 0, forms, images);
          };
      walk(root->Dict->GetRaw("Pages"), nullptr, 0);
      treeRead = !seen.empty();
    }
  } catch (const Exception& e) {
    Worker::Log().WriteLn(Format("The page tree of %s is damaged: %s", m_fileName, e.what()));
    treeRead = false;
  }
  if (!treeRead) {
    // In object order, leaving out the masks of other images.
    std::set<int64_t> masks;
    std::vector<int64_t> all;
    // Loading may rebuild the table: walk a copy of its numbers.
    std::vector<int64_t> numbers;
    for (const auto& [num, e] : m_xref)
      if (e.Type == 1 && Near(e.Field2, 4096).find("/Image") != std::string_view::npos)
        numbers.push_back(num);
    for (int64_t num : numbers) {
      TPDFObjectPtr o;
      try {
        o = GetObject(num);
      } catch (const Exception&) {
        continue;
      }
      if (o->Type != TPDFType::Stream) continue;
      TPDFObjectPtr sub = o->Dict->GetRaw("Subtype");
      if (!sub || !sub->IsName("Image")) continue;
      all.push_back(num);
      for (const char* k : {"SMask", "Mask"})
        if (TPDFObjectPtr m = o->Dict->GetRaw(k); m && m->Type == TPDFType::Ref)
          masks.insert(m->Int);
    }
    images.clear();
    for (int64_t num : all)
      if (!masks.count(num)) images.push_back({num, nullptr});
  }
  for (const TFound& found : images) {
    std::string out, ext, reason;
    TPDFObjectPtr o = found.Inline;
    bool ok = false;
    try {
      if (!o) o = GetObject(found.Number);
      ok = o->Type == TPDFType::Stream && PDFImage::Convert(*this, *o, out, ext, reason);
      if (!ok && reason.empty()) reason = "not an image stream";
    } catch (const Exception& e) {
      reason = e.what();
    }
    if (!ok) {
      if (found.Inline)
        Worker::Log().WriteLn(Format("An inline image of %s skipped: %s", m_fileName, reason));
      else
        Worker::Log().WriteLn(
            Format("Image %d of %s skipped: %s", found.Number, m_fileName, reason));
      continue;
    }
    TMemoryStream data(out);
    data.SetPosition(0);
    Callback(*o->Dict, data, ext);
  }
}
