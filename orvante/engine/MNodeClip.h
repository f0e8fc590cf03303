// Model nodes through the clipboard: reading a node document back from the
// private "MNode" format and pasting the nodes of such a document onto a
// node of the tree, each where it may go, with names kept unique and pairs
// re-linked to the renamed copies. The format itself is in Global.h (the
// node core copies under it).
#pragma once

#include <memory>

#include "orvante/node/Global.h"

class TMNode;
class TXMLDocument;

namespace MNodeClip {

// The document of the clipboard's "MNode" data, owned by the caller; the
// parser's errors name "<Clipboard>". Without such data: nullptr.
std::unique_ptr<TXMLDocument> ReadXMLMNodeFromClipboard();

// Pastes the nodes of doc (of the clipboard when doc is nullptr) onto
// target and returns the first node placed, nullptr when none. A given
// document stays the caller's. An element with no place stops the paste
// with "Nowhere to paste ..."; the nodes placed before it stay.
TMNode* PasteXMLNodeOnto(TMNode* target, TXMLDocument* doc);

} // namespace MNodeClip
