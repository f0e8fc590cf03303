// Non-validating reader of XML 1.0 text held in memory: project and overlay
// files, pasted model XML and foreign XML become DOM documents. Errors carry
// the line and column of the fault. No external subset is ever loaded and
// declared entities are never expanded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "utils/Streams.h"
#include "utils/xml/ovDOM.h"

ORV_DECLARE_EXCEPTION(EXMLReadError, Exception);

class TXMLReaderDocument : public TXMLDocument {
public:
  const char* ClassName() const override { return "TXMLReaderDocument"; }
  // The document takes the node and destroys it with itself.
  void SetDocType(TDOMDocumentType* docType);
};

class TXMLReaderDocumentType : public TDOMDocumentType {
public:
  explicit TXMLReaderDocumentType(TXMLReaderDocument* doc) : TDOMDocumentType(doc) {}
  const char* ClassName() const override { return "TXMLReaderDocumentType"; }
};

namespace ovXMLRead {

using TDocumentPtr = std::unique_ptr<TXMLDocument>;

// Reads count bytes from the stream's position (fewer if the stream ends) and
// parses them. A count of 0 gives no document and no error. On a parse error
// doc holds the part that was built.
void ReadXMLFile(TDocumentPtr& doc, TStream& stream, const std::string& name, uint32_t count);
void ReadXMLFile(TDocumentPtr& doc, TStream& stream, const std::string& name); // the stream's size
void ReadXMLFile(TDocumentPtr& doc, TStream& stream);                          // name "<Stream>"
void ReadXMLFile(TDocumentPtr& doc, const std::string& fileName);
void ReadXMLFile(TDocumentPtr& doc, TFileStream& file); // the whole file, with its name

// Element content appended to parent; stops quietly at the first thing that
// is not content.
void ReadXMLFragment(TDOMNode* parent, TStream& stream, const std::string& name);
void ReadXMLFragment(TDOMNode* parent, TStream& stream);
void ReadXMLFragment(TDOMNode* parent, const std::string& fileName);
void ReadXMLFragment(TDOMNode* parent, TFileStream& file);

// Markup declarations (as in an internal subset), checked for syntax only.
void ReadDTDFile(TDocumentPtr& doc, TStream& stream, const std::string& name);
void ReadDTDFile(TDocumentPtr& doc, TStream& stream);
void ReadDTDFile(TDocumentPtr& doc, const std::string& fileName);
void ReadDTDFile(TDocumentPtr& doc, TFileStream& file);

} // namespace ovXMLRead
