// Reads the images out of PDF documents: the objects (lexer and parser),
// classic cross-reference tables and cross-reference streams, object
// streams, recovery by scanning for "n g obj" when the tables are wrong,
// and the page tree, through which every image is visited once in page
// order. Documents are untrusted: nesting, reference chains and decoded
// sizes are all bounded, and nothing is allocated because a number in the
// file asks for it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class TStream;
class TPDFReader;
class TPDFDictionary;
struct TPDFObject;
using TPDFObjectPtr = std::shared_ptr<const TPDFObject>;

enum class TPDFType : uint8_t { Null, Bool, Int, Real, String, Name, Array, Dict, Stream, Ref };

struct TPDFObject {
  TPDFType Type = TPDFType::Null;
  bool Bool = false;
  int64_t Int = 0; // also the object number of a reference
  int32_t Gen = 0; // of a reference
  double Real = 0;
  std::string Str; // string bytes, or a name without its slash
  std::vector<TPDFObjectPtr> Items;
  std::shared_ptr<TPDFDictionary> Dict; // a dictionary's or a stream's
  int64_t DataOffset = -1;              // a stream's raw data in the file
  int64_t DataLength = 0;
  std::shared_ptr<const std::string> Inline; // an inline image's data

  bool IsNumber() const { return Type == TPDFType::Int || Type == TPDFType::Real; }
  double Number() const { return Type == TPDFType::Int ? double(Int) : Real; }
  bool IsName(const char* n) const { return Type == TPDFType::Name && Str == n; }
};

class TPDFDictionary {
public:
  explicit TPDFDictionary(TPDFReader* Owner) : m_owner(Owner) {}

  // The entry, references followed; nullptr when absent.
  TPDFObjectPtr Get(const std::string& Key) const;
  // The entry as it is written (a reference stays one).
  TPDFObjectPtr GetRaw(const std::string& Key) const;
  // The text of a name, string or number entry; empty when absent.
  std::string FindStr(const std::string& Key) const;
  // The reader of the document the dictionary belongs to.
  TPDFReader& Owner() const { return *m_owner; }

  std::map<std::string, TPDFObjectPtr> Entries;

private:
  TPDFReader* m_owner;
};

class TPDFReader {
public:
  // Reads the document's structure; EReportException when it is no PDF,
  // is encrypted or cannot be read at all.
  explicit TPDFReader(const std::string& FileName);
  TPDFReader(const std::string& FileName, std::string Bytes); // held in memory
  ~TPDFReader();
  TPDFReader(const TPDFReader&) = delete;
  TPDFReader& operator=(const TPDFReader&) = delete;

  using TImageCallback =
      std::function<void(TPDFDictionary& Dictionary, TStream& Data, const std::string& Extension)>;
  // Calls back once per image: JPEG images as they are (".jpg"), the others
  // as portable bitmaps (".pbm": P4, P5 or P6). An image that cannot be
  // read is skipped with a line in the log giving the reason.
  void ForAllImages(const TImageCallback& Callback);

  const std::string& FileName() const { return m_fileName; }

  // Follows references (cycles and chains are cut off: Null).
  TPDFObjectPtr Resolve(const TPDFObjectPtr& Object);
  TPDFObjectPtr GetObject(int64_t Number);
  // A stream's data with its filters undone, at most Limit bytes. Sets
  // Unsupported to the name of a filter it cannot undo (and returns the
  // data before it), and Jpeg when the last filter is DCTDecode.
  std::string StreamData(const TPDFObject& Stream, size_t Limit, std::string& Unsupported,
                         bool& Jpeg);

  // Limits against hostile files.
  static constexpr int MaxDepth = 1000;

private:
  struct TXrefEntry {
    uint8_t Type = 0;   // 0 free, 1 at an offset, 2 in an object stream
    int64_t Field2 = 0; // offset, or the object stream's number
    int32_t Field3 = 0; // generation, or the index in the object stream
  };
  class TParser;

  void Open();
  bool ReadXrefChain(int64_t Offset);
  bool ReadXrefAt(int64_t Offset, int64_t& Prev, std::vector<int64_t>& More);
  void Recover();
  TPDFObjectPtr LoadObject(int64_t Number);
  TPDFObjectPtr ObjectAt(int64_t Offset, int64_t Number);
  TPDFObjectPtr FromObjectStream(int64_t Stream, int32_t Index, int64_t Number);
  void CheckTrailer();
  // What a content stream (or array of them) draws, in order: XObjects by
  // name and inline images.
  struct TDrawn {
    std::string Name;
    TPDFObjectPtr Inline;
  };
  std::vector<TDrawn> Drawn(const TPDFObjectPtr& Contents);
  TPDFObjectPtr InlineImage(TParser& P, const std::string& Data);
  // An image found: an object, or an inline image (Number -1).
  struct TFound {
    int64_t Number;
    TPDFObjectPtr Inline;
  };
  void VisitContent(const TPDFObjectPtr& Contents, const TPDFObjectPtr& Resources, int Depth,
                    std::set<int64_t>& Forms, std::vector<TFound>& Images);

  std::string m_fileName;
  std::string m_data;
  std::map<int64_t, TXrefEntry> m_xref;
  std::shared_ptr<TPDFDictionary> m_trailer;
  std::map<int64_t, TPDFObjectPtr> m_cache;
  std::set<int64_t> m_loading; // objects being loaded: a reference back is a cycle
  std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> m_objStreams; // number, offset
  std::map<int64_t, std::shared_ptr<std::string>> m_objStreamData;
  bool m_recovered = false;
  bool m_readingTables = false;
  // What parsing the structure may cost, in bytes read, before the document
  // is given up as damaged beyond reading.
  void Spend(int64_t Bytes);
  // Up to Count bytes of the file from Offset; empty outside it.
  std::string_view Near(int64_t Offset, size_t Count) const;
  int64_t m_work = 0, m_workLimit = 0;
  // Decoded content streams, for the drawing order, at most this much.
  std::map<const TPDFObject*, std::vector<TDrawn>> m_drawn;
  int64_t m_contentBytes = 0;
  int m_resolveDepth = 0;
};
