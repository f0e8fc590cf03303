// The shell hooks the model uses: the bulk-change bracket and the clipboard format.
#include <gtest/gtest.h>

#include "orvante/Global.h"

namespace {

TEST(GlobalTest, BulkChangeRefreshesOnceAtTheOutermostEnd) {
  int refreshes = 0;
  Global::RefreshHook = [&] { ++refreshes; };
  Global::BeginGlobalUpdate();
  Global::BeginGlobalUpdate();
  EXPECT_EQ(Global::GlobalUpdateCount(), 2);
  Global::EndGlobalUpdate(false);
  EXPECT_EQ(refreshes, 0);
  Global::EndGlobalUpdate(false);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(Global::GlobalUpdateCount(), 0);

  Global::BeginGlobalUpdate();
  Global::EndGlobalUpdate(true); // cancelled: no refresh
  EXPECT_EQ(refreshes, 1);
  Global::EndGlobalUpdate(false); // unbalanced: the count stays at zero
  EXPECT_EQ(Global::GlobalUpdateCount(), 0);
  EXPECT_EQ(refreshes, 1);
  Global::RefreshHook = nullptr;

  EXPECT_EQ(Global::GlobalMixture(), nullptr); // headless: no project
}

TEST(GlobalTest, ClipboardFormatIsRegisteredOnce) {
  int registrations = 0;
  std::string asked;
  MNodeClip::RegisterFormatHook = [&](const std::string& name) {
    ++registrations;
    asked = name;
    return 0xC123u;
  };
  const uint32_t f = MNodeClip::MNodeClipboardFormat();
  EXPECT_EQ(MNodeClip::MNodeClipboardFormat(), f);
  EXPECT_NE(f, 0u);
  EXPECT_LE(registrations, 1); // zero when an earlier test already asked
  if (registrations == 1) {
    EXPECT_EQ(asked, "MNode");
    EXPECT_EQ(f, 0xC123u);
  }
  MNodeClip::RegisterFormatHook = nullptr;
}

} // namespace
