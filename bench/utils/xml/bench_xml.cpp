// Writing and reading a large project-like document (about 50 MB: 10^5 line
// elements with attributes and text), beside libxml2's parser on the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

#ifdef ORVANTE_HAVE_LIBXML2
#include <libxml/parser.h>
#endif

namespace {

std::unique_ptr<TXMLDocument> MakeDocument() {
  auto doc = std::make_unique<TXMLDocument>();
  TDOMElement* root = doc->CreateElement("LineList");
  doc->AppendChild(root);
  // The ampersand here, and the quotes and angle brackets further down, make the writer escape
  // characters and the readers undo it.
  root->SetAttribute("Name", "Generated & large");
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    TDOMElement* e = doc->CreateElement("Line");
    root->AppendChild(e);
    std::string n = std::to_string(i);
    e->SetAttribute("Name", "L" + n);
    e->SetAttribute("Position", std::to_string(10000.0 + i * 0.0123456789));
    e->SetAttribute("Intensity", "1.2345678901234e-05");
    e->SetAttribute("Assignment", "J'=" + n + " Ka'=3 Kc'=7 <- J\"=" + n + " Ka\"=2 Kc\"=8");
    text.assign("Observed line ");
    text += n;
    text += ": ";
    // Six repeats of 50 characters add 300 per line before escaping, the bulk of the document.
    for (int k = 0; k < 6; ++k)
      text += "blend with neighbour < 0.01 cm-1 & weak shoulder; ";
    e->AppendChild(doc->CreateTextNode(text));
  }
  return doc;
}

// Members are initialised in declaration order, and text is written from doc, so doc must stay
// first.
struct Data {
  std::unique_ptr<TXMLDocument> doc = MakeDocument();
  std::string text = ovXMLWrite::WriteXMLMemStream(doc.get())->ReadRest();
};

// Built on the first call and then shared. The benchmarks call it ahead of their loops to keep the
// building untimed.
Data& Shared() {
  static Data d;
  return d;
}

void BM_Write(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state) {
    TMemoryStream ms;
    // Room for the whole text plus a margin is requested first, so the result does not hinge on
    // how the stream grows.
    ms.SetCapacity(int64_t(d.text.size()) + 4096);
    ovXMLWrite::WriteXMLFile(d.doc.get(), ms);
    benchmark::DoNotOptimize(ms.Memory());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.text.size()));
  state.counters["MB"] = double(d.text.size()) / 1e6;
}

void BM_Read(benchmark::State& state) {
  Data& d = Shared();
  TMemoryStream ms(d.text);
  for (auto _ : state) {
    // The previous round left the position behind the text it read; without the rewind the next
    // parse would not start at the beginning.
    ms.SetPosition(0);
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "bench");
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.text.size()));
}

#ifdef ORVANTE_HAVE_LIBXML2
void BM_LibXml2ReadMemory(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state) {
    // The length parameter is an int, which a text of this size fits. XML_PARSE_HUGE lifts the
    // parser's built-in size limits, and XML_PARSE_NONET forbids network access.
    xmlDocPtr doc = xmlReadMemory(d.text.data(), int(d.text.size()), "bench", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!doc) state.SkipWithError("libxml2 failed to parse");
    benchmark::DoNotOptimize(doc);
    // Freeing belongs to the timed work, as in BM_Read, where the document goes out of scope each
    // round. A null document is accepted.
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.text.size()));
}
BENCHMARK(BM_LibXml2ReadMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
