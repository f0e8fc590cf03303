// The shell hooks the model uses: the bulk-change bracket and the clipboard format.
#include <gtest/gtest.h>

#include "orvante/node/Global.h"
#include "tests/orvante/TestShell.h"
#include "utils/RunTime.h"

namespace {

TEST(GlobalTest, BulkChangeRefreshesOnceAtTheOutermostEnd) {
  int refreshes = 0;
  TTestShell shell;
  shell.OnRefresh = [&] { ++refreshes; };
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

  EXPECT_EQ(Global::GlobalMixture(), nullptr); // no document: no project
}

TEST(GlobalTest, ClipboardFormatIsRegisteredOnce) {
  int registrations = 0;
  std::string asked;
  TTestShell shell;
  shell.OnRegisterClipboardFormat = [&](const std::string& name) {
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
}

} // namespace

namespace {

TEST(GlobalTest, BusyFlagIsTakenOnce) {
  EXPECT_FALSE(Global::BeginCalculation(true));
  EXPECT_TRUE(Global::FittingInProgress());
  EXPECT_TRUE(Global::BeginCalculation(false)); // already running: nothing changes
  EXPECT_TRUE(Global::FittingInProgress());
  Global::EndCalculation();
  EXPECT_FALSE(Global::CalculationInProgress());
  EXPECT_FALSE(Global::FittingInProgress());
}

TEST(GlobalTest, VersionTextsDecodeByGroups) {
  struct {
    const char* text;
    int32_t value;
  } cases[] = {{"10.1", 10001000},
               {"10.1.0", 10001000},
               {"10", 10000000},
               {"", 0},
               {"release", 0},
               {"8.3.390", 8003390},
               {"1.2.3.4", 1002003},
               {"1.2345", 3345000},
               {"ORVANTE 6.0.228 x", 6000228}};
  for (auto& c : cases)
    EXPECT_EQ(Global::DecodeOrvanteVersion(c.text), c.value) << c.text;
  EXPECT_THROW(Global::DecodeOrvanteVersion("3000.0.0"), EIntOverflow);
  // The program's own files decode above every threshold the readers use.
  EXPECT_GT(Global::OrvanteVersion(), 10001147);
}

} // namespace
