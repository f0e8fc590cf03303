// XML reader: any text either parses or raises the reader's error; what it
// parsed writes back to text that reads again, and a second round leaves the
// text as the first round wrote it. Fragments and DTDs go through the same
// reader.
#include "fuzz/FuzzSupport.h"
#include "utils/Startup.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

std::string Written(TXMLDocument* doc) {
  auto ms = ovXMLWrite::WriteXMLMemStream(doc);
  return ms->DataString();
}

ovXMLRead::TDocumentPtr Read(const std::string& text) {
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "fuzz");
  return doc;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitUtils();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = Fuzz::Text(data, size);
  ovXMLRead::TDocumentPtr doc;
  if (Fuzz::Expected([&] { doc = Read(text); }) && doc) {
    const std::string once = Written(doc.get());
    ovXMLRead::TDocumentPtr again;
    try {
      again = Read(once);
    } catch (const EXMLReadError& e) {
      Fuzz::Fail("written document does not read back", once, e.Message);
    }
    if (!again) Fuzz::Fail("written document reads back as nothing", once);
    const std::string twice = Written(again.get());
    if (Fuzz::Strict() && twice != once) Fuzz::Fail("second write differs", once, twice);
  }
  Fuzz::Expected([&] {
    TXMLDocument holder;
    TDOMElement* root = holder.CreateElement("root");
    holder.AppendChild(root);
    TMemoryStream ms(text);
    ovXMLRead::ReadXMLFragment(root, ms, "fuzz");
    Written(&holder);
  });
  Fuzz::Expected([&] {
    TMemoryStream ms(text);
    ovXMLRead::TDocumentPtr dtd;
    ovXMLRead::ReadDTDFile(dtd, ms, "fuzz");
  });
  return 0;
}
