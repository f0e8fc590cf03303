// Memory blocks to and from the clipboard, over the in-memory clipboard.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "utils/Huge.h"
#include "wutils/Clipboard.h"
#include "wutils/HugeClip.h"

namespace {

class HugeClipTest : public testing::Test {
protected:
  void SetUp() override {
    HugeClip::Init();
    Clipboard::SetClipboard(nullptr);
    Clipboard::MemoryClipboard().Clear();
  }
  static std::string Bytes(const TGHandle& h) {
    return std::string(static_cast<const char*>(h.Memory()), size_t(h.Size()));
  }
  static std::string ClipData(uint32_t format) {
    TMemoryStream s;
    if (!Clipboard::Current().GetData(format, s)) return "(none)";
    return std::string(static_cast<const char*>(s.Memory()), size_t(s.Size()));
  }
  static constexpr uint32_t kText = UCompat::CF_PREFTEXT;
  static constexpr uint32_t kPrivate = 0xC123;
};

TEST_F(HugeClipTest, TextGoesUpToItsFirstZeroAndComesBackTerminated) {
  THugeMemoryStream s;
  s.WriteString("abc");
  s.CopyToClipboard(kText);
  EXPECT_EQ(ClipData(kText), "abc");
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Handle()->Size(), 0);

  TGHandle h;
  h.SetFromClipboard(kText);
  EXPECT_EQ(Bytes(h), std::string("abc\0", 4));

  // Text that already ends in a zero byte gets none added; a block whose
  // text stops early goes up to the first zero.
  Clipboard::Current().SetText(std::string_view("xy\0", 3));
  h.SetFromClipboard(kText);
  EXPECT_EQ(Bytes(h), std::string("xy\0", 3));
  THugeMemoryStream cut;
  cut.WriteBuffer("ab\0cd", 5);
  cut.CopyToClipboard(kText);
  EXPECT_EQ(ClipData(kText), "ab");

  // An empty block sets empty text, which reads back as one zero byte.
  TGHandle empty;
  empty.CopyToClipboard(kText);
  EXPECT_EQ(ClipData(kText), "");
  h.SetFromClipboard(kText);
  EXPECT_EQ(Bytes(h), std::string(1, '\0'));
}

TEST_F(HugeClipTest, PrivateFormatsKeepTheirBytes) {
  const std::string data("\x01\x00\x02", 3);
  THugeMemoryStream s;
  s.WriteString(data);
  s.CopyToClipboard(kPrivate);
  EXPECT_EQ(ClipData(kPrivate), data);

  THugeMemoryStream back;
  back.SetFromClipboard(kPrivate);
  EXPECT_EQ(back.Size(), 3);
  EXPECT_EQ(back.Position(), 0);
  EXPECT_EQ(Bytes(*back.Handle()), data);

  // A format the clipboard does not hold: an empty block.
  TGHandle h;
  h.SetSize(10);
  h.SetFromClipboard(kPrivate + 1);
  EXPECT_EQ(h.Size(), 0);
}

TEST_F(HugeClipTest, FormatsPutInOneOpenSessionStayTogether) {
  Clipboard::Current().SetText("old");
  {
    Clipboard::TOpen open;
    THugeMemoryStream t("text"), x("<x/>");
    t.CopyToClipboard(kText);
    x.CopyToClipboard(kPrivate);
  }
  EXPECT_EQ(ClipData(kText), "text");
  EXPECT_EQ(ClipData(kPrivate), "<x/>");
  EXPECT_EQ(Clipboard::MemoryClipboard().OpenCount(), 0);
  // A put outside a session replaces everything.
  Clipboard::Current().SetText("new");
  EXPECT_EQ(ClipData(kPrivate), "(none)");
}

TEST_F(HugeClipTest, AnInstalledClipboardIsUsed) {
  TMemoryClipboard other;
  Clipboard::SetClipboard(&other);
  THugeMemoryStream s("abc");
  s.CopyToClipboard(kText);
  EXPECT_TRUE(other.HasFormat(kText));
  EXPECT_FALSE(Clipboard::MemoryClipboard().HasFormat(kText));
  Clipboard::SetClipboard(nullptr);
}

TEST_F(HugeClipTest, ABlockTakenFromAStreamCarriesOnlyTheStreamsBytes) {
  // The stream allocates ahead of its writes; the block must not hand that
  // unwritten memory on, whoever takes it.
  THugeMemoryStream s;
  s.WriteString("abc");
  EXPECT_EQ(s.Handle()->Size(), 3);
  EXPECT_GE(s.GetCapacity(), 3);
  s.Handle()->CopyToClipboard(kPrivate);
  EXPECT_EQ(ClipData(kPrivate), "abc");

  THugeMemoryStream t;
  t.WriteString("text");
  t.Handle()->CopyToClipboard(kText);
  EXPECT_EQ(ClipData(kText), "text");

  THugeMemoryStream d;
  d.WriteString("xyz");
  std::unique_ptr<TGHandle> kept(d.Disconnect());
  EXPECT_EQ(Bytes(*kept), "xyz");
  EXPECT_EQ(kept->Capacity(), 3);
}

// A clipboard whose read fails after part of the data arrived.
class TFailingClipboard : public TMemoryClipboard {
public:
  bool GetData(uint32_t, TStream& stream) override {
    stream.WriteString("partial");
    throw EStreamError("Stream read error");
  }
};

TEST_F(HugeClipTest, AFailedReadLeavesOnlyTheBytesThatArrived) {
  TFailingClipboard failing;
  Clipboard::SetClipboard(&failing);
  TGHandle h;
  EXPECT_THROW(h.SetFromClipboard(kPrivate), EStreamError);
  Clipboard::SetClipboard(nullptr);
  EXPECT_EQ(Bytes(h), "partial");
}

} // namespace
