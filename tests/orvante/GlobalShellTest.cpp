// What Global offers every module about the running program: the version
// texts and the last measured peak on the clipboard.
#include <gtest/gtest.h>

#include <cstring>

#include "orvante/app/CommandLine.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeNotify.h"
#include "tests/orvante/TestShell.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "wutils/Clipboard.h"

namespace {

std::string ClipboardBytes(uint32_t format) {
  TMemoryStream s;
  if (!Clipboard::Current().GetData(format, s)) return "<none>";
  s.SetPosition(0);
  return s.ReadRest();
}

TEST(GlobalShellTest, AMeasuredPeakGoesToTheClipboardInThreeForms) {
  int registrations = 0;
  TTestShell shell;
  // The two formats get different numbers, so the block with the position and the block with the
  // time stamp can be told apart when this test is the one that registers them.
  shell.OnRegisterClipboardFormat = [&](const std::string& name) {
    ++registrations;
    return name == "Measurement" ? 0xC201u : 0xC202u;
  };
  std::vector<TFoundPeak> assigned;
  shell.OnAssignLines = [&](const TFoundPeak& p) { assigned.push_back(p); };

  TFoundPeak peak;
  peak.Position = 1234.5678;
  Global::PeakMeasured(peak, 3);
  // Copied now because the second PeakMeasured overwrites the stamp. The later comparison allows
  // equality, since both calls may fall within one clock tick.
  const double firstStamp = Global::PeakTimeStamp;
  const std::string empty = ClipboardBytes(Global::CF_Measurement);
  // 13 bytes: 8 for the double, 4 for "MEAS" and a closing zero after an empty source name. The
  // comparison string is built with an explicit length of 5, as a plain literal would end at the
  // embedded zero.
  ASSERT_EQ(empty.size(), 13u);
  double position;
  std::memcpy(&position, empty.data(), 8); // little-endian on this platform
  EXPECT_EQ(position, 1234.5678);
  EXPECT_EQ(empty.substr(8), std::string("MEAS\0", 5));
  EXPECT_EQ(ClipboardBytes(Clipboard::Current().TextFormat()), "1234.5678");

  peak.Position = -0.25;
  peak.Source = "Calculated";
  Global::PeakMeasured(peak, 4);
  const std::string calculated = ClipboardBytes(Global::CF_Measurement);
  // With a source name the layout is 8 + 4 + 10 + 1 = 23 bytes: position, "MEAS", "Calculated" and
  // its closing zero.
  ASSERT_EQ(calculated.size(), 23u);
  EXPECT_EQ(calculated.substr(8, 4), "MEAS");
  EXPECT_EQ(calculated.substr(12), std::string("Calculated\0", 11));
  EXPECT_EQ(ClipboardBytes(Clipboard::Current().TextFormat()), "-0.25");
  const std::string stamp = ClipboardBytes(Global::CF_MeasurementEx);
  ASSERT_EQ(stamp.size(), 8u);
  double days;
  std::memcpy(&days, stamp.data(), 8);
  EXPECT_EQ(days, Global::PeakTimeStamp);
  EXPECT_GE(Global::PeakTimeStamp, firstStamp);
  EXPECT_GT(days, 46000.0); // after 2025 in days since 30 Dec 1899

  // Registered once per run (none here when an earlier test made them).
  EXPECT_LE(registrations, 2);
  EXPECT_EQ(Global::LastFoundPeak().Source, "Calculated");
  ASSERT_EQ(assigned.size(), 2u);
  EXPECT_EQ(assigned[1].Position, -0.25);
}

TEST(GlobalShellTest, VersionTextsOfTheProgram) {
  // UCompat::VersionInfo is state shared by the whole process and is overwritten below, so its old
  // text is kept and put back before the test ends.
  const std::string saved = UCompat::VersionInfo;
  const std::string text = CommandLine::ComposeVersionInfo();
  EXPECT_EQ(text.rfind("ORVANTE ", 0), 0u);
  EXPECT_NE(text.find("  " + std::to_string(sizeof(void*) * 8) + " bit ("), std::string::npos)
      << text;
  EXPECT_EQ(text.back(), ')');
  // The number saved projects carry is the library's.
  EXPECT_EQ(Global::DecodeOrvanteVersion(text), Global::DecodeOrvanteVersion(saved));

  // A text of more than 300 characters separates the two stores: Global returns it whole,
  // UCompat::VersionInfo holds the first 255 characters. Once an empty text is set, Global answers
  // with the UCompat text again.
  const std::string longText = text + std::string(300, 'x');
  Global::SetVersionInfo(longText);
  EXPECT_EQ(Global::VersionInfo(), longText);
  EXPECT_EQ(UCompat::VersionInfo, longText.substr(0, 255));
  Global::SetVersionInfo("");
  UCompat::VersionInfo = saved;
  EXPECT_EQ(Global::VersionInfo(), saved);

  // The groups weigh 1000000, 1000 and 1, so this text would be 1000000 + 5000000 * 1000 =
  // 5001000000, beyond the 32-bit limit of 2147483647.
  EXPECT_THROW(Global::DecodeOrvanteVersion("1.5000000.0"), EIntOverflow);
}

} // namespace

namespace {
// A window that records what Reshow did to it.
struct TFakeWindow : Global::TReshowable {
  bool visible = false;
  Global::TWindowState state = Global::TWindowState::wsNormal;
  std::string calls;
  bool Visible() const override { return visible; }
  void Show() override {
    visible = true;
    calls += "show ";
  }
  Global::TWindowState WindowState() const override { return state; }
  void SetWindowState(Global::TWindowState s) override {
    state = s;
    // The word is written for whatever state is passed; the state itself is compared on its own in
    // the test.
    calls += "normal ";
  }
  void BringToFront() override { calls += "front"; }
};
} // namespace

TEST(GlobalShellTest, ReshowShowsRestoresAndBringsToFront) {
  using WS = Global::TWindowState;
  struct TCase {
    bool visible;
    WS state;
    bool result;
    WS after;
    const char* calls;
  };
  // The result is the visibility before the call. Minimized and maximized windows go back to
  // normal, while a full-screen window keeps its state, so its call list has no "normal".
  for (const TCase& c : {TCase{false, WS::wsMinimized, false, WS::wsNormal, "show normal front"},
                         TCase{true, WS::wsNormal, true, WS::wsNormal, "front"},
                         TCase{true, WS::wsMaximized, true, WS::wsNormal, "normal front"},
                         TCase{false, WS::wsFullScreen, false, WS::wsFullScreen, "show front"}}) {
    TFakeWindow w;
    w.visible = c.visible;
    w.state = c.state;
    EXPECT_EQ(Global::Reshow(w), c.result) << c.calls;
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(w.state, c.after) << c.calls;
    EXPECT_EQ(w.calls, c.calls);
  }
}
