// Change notifications of the model: one global list of listeners per kind of
// change. Code that changes a node announces it once; every listener of that
// kind gets (sender, kind, index) and decides itself whether it cares.
// Announcements made off the main thread are dropped.
#pragma once

#include <cstdint>
#include <string_view>

#include "utils/EnumInfo.h"

class TMNode;

enum class TMNodeChange : uint8_t {
  mnCreate,
  mnDestroy,
  mnParameterChange,
  mnSettingChange,
  mnNameChange,
  mnNewBaseNode,
  mnPropNameChange,
  mnGraphicChanged,
  mnCacheCleared,
  mnObsCleared,
  mnDummyDestroy,
  mnPeakChanged,
  mnPeakMeasured,
  mnCommentChanged,
};
constexpr int NMNodeChanges = 14;

inline constexpr std::string_view TMNodeChangeNames[NMNodeChanges] = {
    "mnCreate",       "mnDestroy",        "mnParameterChange", "mnSettingChange", "mnNameChange",
    "mnNewBaseNode",  "mnPropNameChange", "mnGraphicChanged",  "mnCacheCleared",  "mnObsCleared",
    "mnDummyDestroy", "mnPeakChanged",    "mnPeakMeasured",    "mnCommentChanged"};
inline constexpr EnumInfo TMNodeChangeInfo{"TMNodeChange", 0, NMNodeChanges - 1, TMNodeChangeNames};

using TMNodeChanges = EnumSet<TMNodeChange>;

// A listener: a member function of an object. Two listeners are equal only
// when object and member both match, so build it the same way (same member,
// same pointer type) for adding and for removing.
//   MNode::AddMNodeNotification(OnMNodeChange::Of<&TPair::NodeChanged>(this), {...});
class OnMNodeChange {
public:
  using TThunk = void (*)(void* object, TMNode* sender, TMNodeChange change, int32_t index);
  OnMNodeChange() = default;
  OnMNodeChange(void* object, TThunk thunk) : m_object(object), m_thunk(thunk) {}

  template <auto M, class C> static OnMNodeChange Of(C* object) {
    return OnMNodeChange(
        static_cast<void*>(object),
        [](void* o, TMNode* s, TMNodeChange c, int32_t i) { (static_cast<C*>(o)->*M)(s, c, i); });
  }

  void operator()(TMNode* sender, TMNodeChange change, int32_t index) const {
    m_thunk(m_object, sender, change, index);
  }
  bool IsEmpty() const { return m_thunk == nullptr; }
  bool operator==(const OnMNodeChange&) const = default;

private:
  void* m_object = nullptr;
  TThunk m_thunk = nullptr;
};

namespace MNode {

// The start-up of change notifications; nothing to record today, the main
// thread being the runtime's (Sync::SetMainThread, at the utilities' start-up).
void InitNotify();
// True on the main thread, as the runtime knows it: one identity for the
// node layer, the worker pool and the main-thread queue.
bool IsMainThread();

// Appends the listener to the list of every kind in the set; the empty set
// means every kind. A listener added twice is called twice.
void AddMNodeNotification(const OnMNodeChange& listener, TMNodeChanges changes = {});
// Removes the first occurrence from every kind's list. When nothing was
// removed while some list had listeners, writes
// "Warning:Removal of non-existant MNodeNotification" to the thread's log.
void RemoveMNodeNotification(const OnMNodeChange& listener);
// Calls the listeners of the kind in list order; nothing off the main thread.
// A listener added during the pass is called in the same pass; one removed
// during the pass (itself or another) is not called after its removal, and
// the others are neither skipped nor called twice. An exception of a
// listener ends the pass and propagates.
void PerformMNodeNotification(TMNode* sender, TMNodeChange change, int32_t index);
// The same for an announcement that every listener must get, whatever one of
// them does: a node's destruction (a listener that missed it would keep a
// pointer to freed memory). A listener's exception is written to the thread's
// log and the pass goes on; nothing is raised, so destructors may call it.
void PerformMNodeNotificationToAll(TMNode* sender, TMNodeChange change, int32_t index) noexcept;
// Number of listeners registered for a kind (for checks and tests).
int MNodeNotificationCount(TMNodeChange change);

// A node that announces its rename or deletion calls this first: the pairs
// that link it follow before any listener hears of it (defined with the
// pairs), so that each announcement reaches the pairs of its sender only,
// not every pair there is. Nothing off the main thread.
void FollowPairLinks(TMNode* sender, TMNodeChange change) noexcept;

} // namespace MNode
