// Turns a DOM document, or one node with its subtree, into XML text in the
// system's fixed layout (two-blank indentation, LF line ends) and sends it to a
// file, a stream or a text channel. The reader reads this layout back.
#pragma once

#include <memory>
#include <string>

#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/xml/ovDOM.h"

namespace ovXMLWrite {

// The whole text is made in memory first; it then goes to a temporary file in
// the same folder, which is flushed to the disk and renamed over the old file,
// so a failure at any point leaves an existing file intact.
void WriteXMLFile(TXMLDocument* doc, const std::string& fileName);
void WriteXMLFile(TXMLDocument* doc, TextChannel& f);
void WriteXMLFile(TXMLDocument* doc, TStream& stream);
// The document text in a new memory stream, rewound.
std::unique_ptr<TMemoryStream> WriteXMLMemStream(TXMLDocument* doc);

// One node with its subtree: no declaration, no indentation.
void WriteXML(TDOMNode* node, const std::string& fileName);
void WriteXML(TDOMNode* node, TextChannel& f);
void WriteXML(TDOMNode* node, TStream& stream);

} // namespace ovXMLWrite
