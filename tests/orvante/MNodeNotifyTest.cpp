// Change notifications: kinds, removal, the warning, the main-thread rule,
// and listeners that leave the list during a pass.
#include <gtest/gtest.h>

#include "tests/LogCapture.h"

#include <thread>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/node/MNodeNotify.h"
#include "utils/Worker.h"

namespace {

struct Call {
  TMNode* sender;
  TMNodeChange change;
  int32_t index;
  bool operator==(const Call&) const = default;
};

struct TListener {
  std::vector<Call> calls;
  std::function<void()> onCall;
  void Changed(TMNode* s, TMNodeChange c, int32_t i) {
    calls.push_back({s, c, i});
    if (onCall) onCall();
  }
  OnMNodeChange Handler() { return OnMNodeChange::Of<&TListener::Changed>(this); }
};

TMNode* FakeNode(int k) {
  static char storage[4];
  return reinterpret_cast<TMNode*>(&storage[k]);
}

class MNodeNotifyTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    for (int k = 0; k < NMNodeChanges; ++k)
      ASSERT_EQ(MNode::MNodeNotificationCount(TMNodeChange(k)), 0);
  }
};

TEST_F(MNodeNotifyTest, EmptySetReceivesEveryKind) {
  TListener a;
  MNode::AddMNodeNotification(a.Handler(), {});
  for (int k = 0; k < NMNodeChanges; ++k)
    MNode::PerformMNodeNotification(FakeNode(1), TMNodeChange(k), k - 1);
  ASSERT_EQ(a.calls.size(), 14u);
  for (int k = 0; k < NMNodeChanges; ++k)
    EXPECT_EQ(a.calls[size_t(k)], (Call{FakeNode(1), TMNodeChange(k), k - 1}));
  EXPECT_EQ(TMNodeChangeInfo.Name(13), "mnCommentChanged");
  LogCapture log;
  MNode::RemoveMNodeNotification(a.Handler());
  EXPECT_EQ(log.text, "");
}

TEST_F(MNodeNotifyTest, KindsOrderAndIdentity) {
  TListener a, b;
  MNode::AddMNodeNotification(a.Handler(), {TMNodeChange::mnDestroy, TMNodeChange::mnNameChange});
  MNode::AddMNodeNotification(b.Handler(), {TMNodeChange::mnNameChange});
  MNode::AddMNodeNotification(b.Handler(), {TMNodeChange::mnNameChange}); // twice: called twice
  std::vector<char> order;
  a.onCall = [&] { order.push_back('a'); };
  b.onCall = [&] { order.push_back('b'); };
  MNode::PerformMNodeNotification(FakeNode(0), TMNodeChange::mnParameterChange, 3);
  EXPECT_TRUE(order.empty());
  MNode::PerformMNodeNotification(FakeNode(0), TMNodeChange::mnNameChange, -1);
  EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'b'}));

  // Removing a listener of two kinds takes it from both, without warning;
  // only the first occurrence goes.
  LogCapture log;
  MNode::RemoveMNodeNotification(a.Handler());
  EXPECT_EQ(MNode::MNodeNotificationCount(TMNodeChange::mnDestroy), 0);
  EXPECT_EQ(MNode::MNodeNotificationCount(TMNodeChange::mnNameChange), 2);
  MNode::RemoveMNodeNotification(b.Handler());
  EXPECT_EQ(MNode::MNodeNotificationCount(TMNodeChange::mnNameChange), 1);
  EXPECT_EQ(log.text, "");
  // Same object, other member: a different listener.
  MNode::RemoveMNodeNotification(OnMNodeChange(&b, nullptr));
  EXPECT_EQ(log.text, "Warning:Removal of non-existant MNodeNotification\n");
  MNode::RemoveMNodeNotification(b.Handler());
}

TEST_F(MNodeNotifyTest, RemovingAnUnregisteredListenerWarnsOnce) {
  TListener a, stranger;
  {
    LogCapture log; // every list empty: no warning at all
    MNode::RemoveMNodeNotification(stranger.Handler());
    EXPECT_EQ(log.text, "");
  }
  MNode::AddMNodeNotification(a.Handler(), {});
  {
    LogCapture log;
    MNode::RemoveMNodeNotification(stranger.Handler());
    EXPECT_EQ(log.text, "Warning:Removal of non-existant MNodeNotification\n");
  }
  MNode::RemoveMNodeNotification(a.Handler());
}

TEST_F(MNodeNotifyTest, WorkerThreadNotificationsAreDropped) {
  TListener a;
  MNode::AddMNodeNotification(a.Handler(), {});
  bool workerIsMain = true;
  std::thread t([&] {
    workerIsMain = MNode::IsMainThread();
    MNode::PerformMNodeNotification(FakeNode(0), TMNodeChange::mnSettingChange, 1);
  });
  t.join();
  EXPECT_FALSE(workerIsMain);
  EXPECT_TRUE(MNode::IsMainThread());
  EXPECT_TRUE(a.calls.empty());
  MNode::RemoveMNodeNotification(a.Handler());
}

TEST_F(MNodeNotifyTest, ListenersLeavingDuringAPassSkipNobody) {
  // a removes itself, b removes c (later in the list), d is added by b.
  TListener a, b, c, d, e;
  MNode::AddMNodeNotification(a.Handler(), {TMNodeChange::mnCreate});
  MNode::AddMNodeNotification(b.Handler(), {TMNodeChange::mnCreate});
  MNode::AddMNodeNotification(c.Handler(), {TMNodeChange::mnCreate});
  MNode::AddMNodeNotification(e.Handler(), {TMNodeChange::mnCreate});
  a.onCall = [&] { MNode::RemoveMNodeNotification(a.Handler()); };
  b.onCall = [&] {
    MNode::RemoveMNodeNotification(c.Handler());
    MNode::AddMNodeNotification(d.Handler(), {TMNodeChange::mnCreate});
    b.onCall = nullptr;
  };
  MNode::PerformMNodeNotification(FakeNode(0), TMNodeChange::mnCreate, -1);
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(b.calls.size(), 1u); // not skipped after a left
  EXPECT_EQ(c.calls.size(), 0u); // removed before its turn
  EXPECT_EQ(e.calls.size(), 1u);
  EXPECT_EQ(d.calls.size(), 1u); // appended during the pass: called in it
  EXPECT_EQ(MNode::MNodeNotificationCount(TMNodeChange::mnCreate), 3);

  // After the pass the list is compact and in order: b, e, d.
  std::vector<char> order;
  b.onCall = [&] { order.push_back('b'); };
  e.onCall = [&] { order.push_back('e'); };
  d.onCall = [&] { order.push_back('d'); };
  MNode::PerformMNodeNotification(FakeNode(0), TMNodeChange::mnCreate, -1);
  EXPECT_EQ(order, (std::vector<char>{'b', 'e', 'd'}));
  for (TListener* l : {&b, &d, &e})
    MNode::RemoveMNodeNotification(l->Handler());
}

TEST_F(MNodeNotifyTest, NestedPassAndExceptionLeaveASoundList) {
  TListener a, b;
  MNode::AddMNodeNotification(a.Handler(), {TMNodeChange::mnNameChange});
  MNode::AddMNodeNotification(b.Handler(), {TMNodeChange::mnNameChange});
  int depth = 0;
  // a announces again from inside the pass, and leaves in the inner pass.
  a.onCall = [&] {
    if (depth++ == 0) {
      MNode::PerformMNodeNotification(FakeNode(2), TMNodeChange::mnNameChange, -1);
    } else {
      MNode::RemoveMNodeNotification(a.Handler());
    }
  };
  MNode::PerformMNodeNotification(FakeNode(1), TMNodeChange::mnNameChange, -1);
  EXPECT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(b.calls.size(), 2u); // once per pass
  EXPECT_EQ(MNode::MNodeNotificationCount(TMNodeChange::mnNameChange), 1);

  // An exception ends the pass; later listeners of that pass are not called.
  TListener c;
  MNode::AddMNodeNotification(c.Handler(), {TMNodeChange::mnNameChange});
  b.onCall = [&] {
    MNode::RemoveMNodeNotification(b.Handler());
    throw Exception("stop");
  };
  EXPECT_THROW(MNode::PerformMNodeNotification(FakeNode(1), TMNodeChange::mnNameChange, -1),
               Exception);
  EXPECT_TRUE(c.calls.empty());
  EXPECT_EQ(MNode::MNodeNotificationCount(TMNodeChange::mnNameChange), 1);
  c.onCall = nullptr;
  MNode::PerformMNodeNotification(FakeNode(1), TMNodeChange::mnNameChange, -1);
  EXPECT_EQ(c.calls.size(), 1u);
  MNode::RemoveMNodeNotification(c.Handler());
}

} // namespace
