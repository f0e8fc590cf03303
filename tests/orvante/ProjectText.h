// Project text of a node tree, and a new mixture read from such text: the
// round trip of the project file without touching the disk.
#pragma once

#include <memory>
#include <string>

#include "orvante/engine/MixtureRoot.h"
#include "utils/Streams.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

inline std::string ProjectText(TMNode* node) {
  TXMLDocument doc;
  node->WriteProperties(&doc, true, true);
  auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
  return std::string(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
}

inline std::unique_ptr<TMixture> ProjectFromText(const std::string& text) {
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "t");
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  m->ReadProperties(doc->GetDocumentElement(), true);
  return m;
}
