// Text stream: any bytes under any configuration are scanned to the end of
// the file, every item through every typed conversion, without the scanner
// standing still. The first two bytes choose the configuration.
#include "fuzz/FuzzSupport.h"
#include "utils/Startup.h"
#include "utils/TextStrm.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitUtils();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0], more = data[1];
  const std::string text = Fuzz::Text(data + 2, size - 2);
  TMemoryStream ms(text);
  std::unique_ptr<TTextStream> t;
  const bool freeFormat = flags & 1;
  if (freeFormat)
    t = std::make_unique<TFreeFormatStream>(&ms);
  else
    t = std::make_unique<TTextStream>(&ms);
  if (flags & 2) t->Separators = {TItemSeparator::isComma};
  if (flags & 4) t->Separators = {TItemSeparator::isTab, TItemSeparator::isComma};
  if (flags & 8) {
    t->UseTerminators = true;
    t->Terminators.set(more & 0x7F);
  }
  t->NulIsEOF = !(flags & 16);
  t->BlanksInItems = flags & 32;
  t->QuotesLiteral = flags & 64;
  t->AllowMissing = flags & 128;
  if (more & 0x80) t->SetBufferSize(1 + (more & 0x0F));

  // Each round takes an item or a line end; more rounds than bytes (plus
  // the empty items between separators) means the scanner stands still.
  const size_t limit = 4 * text.size() + 16;
  size_t rounds = 0;
  Fuzz::Expected([&] {
    for (;;) {
      if (++rounds > limit) Fuzz::Fail("text stream does not advance", text);
      if (t->GetFreeItem()) {
        double x;
        int32_t n;
        uint32_t u;
        t->IsRealToken(x);
        t->IsRealTokenOrBlank(x);
        t->IsIntegerToken(n);
        t->IsCardinalToken(u);
        Fuzz::Expected([&] { t->BooleanToken(); });
        Fuzz::Expected([&] { t->Int64Token(); });
        if ((more & 0x40) && (rounds & 7) == 3) t->RestOfLine();
      } else if (t->AtEndOfLine()) {
        if (freeFormat ? t->NextRecord() : t->NextLine()) break;
      }
    }
  });
  return 0;
}
