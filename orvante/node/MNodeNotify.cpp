#include "orvante/node/MNodeNotify.h"

#include <array>
#include <vector>

#include "utils/Sync.h"
#include "utils/Worker.h"

namespace MNode {

namespace {

// Listeners removed while a pass over their list is running are left in place
// as empty entries (so that positions do not shift under the running pass)
// and the list is compacted when its last pass ends.
struct TListenerList {
  std::vector<OnMNodeChange> items;
  int passes = 0;
  bool holes = false;

  bool HasLive() const {
    for (const auto& l : items)
      if (!l.IsEmpty()) return true;
    return false;
  }
  void Compact() {
    if (passes > 0 || !holes) return;
    std::erase_if(items, [](const OnMNodeChange& l) { return l.IsEmpty(); });
    holes = false;
  }
};

std::array<TListenerList, NMNodeChanges>& Lists() {
  static std::array<TListenerList, NMNodeChanges> lists;
  return lists;
}

} // namespace

void InitNotify() {}

bool IsMainThread() {
  return Sync::IsMainThread();
}

void AddMNodeNotification(const OnMNodeChange& listener, TMNodeChanges changes) {
  if (listener.IsEmpty()) return;
  for (int k = 0; k < NMNodeChanges; ++k)
    if (changes.Empty() || changes.Contains(TMNodeChange(k)))
      Lists()[size_t(k)].items.push_back(listener);
}

void RemoveMNodeNotification(const OnMNodeChange& listener) {
  bool anyListeners = false, removed = false;
  for (TListenerList& list : Lists()) {
    if (!list.HasLive()) continue;
    anyListeners = true;
    for (auto it = list.items.begin(); it != list.items.end(); ++it) {
      if (!listener.IsEmpty() && *it == listener) {
        if (list.passes > 0) {
          *it = OnMNodeChange();
          list.holes = true;
        } else {
          list.items.erase(it);
        }
        removed = true;
        break;
      }
    }
  }
  if (anyListeners && !removed)
    Worker::Log().WriteLn("Warning:Removal of non-existant MNodeNotification");
}

namespace {

void Perform(TMNode* sender, TMNodeChange change, int32_t index, bool toAll) {
  if (!IsMainThread()) return;
  TListenerList& list = Lists()[size_t(change)];
  struct Pass {
    TListenerList& l;
    explicit Pass(TListenerList& list) : l(list) { ++l.passes; }
    ~Pass() {
      --l.passes;
      l.Compact();
    }
  } pass(list);
  // The size is read again before every call: listeners appended during the
  // pass are called too. Copy the entry: the vector may grow meanwhile.
  for (size_t i = 0; i < list.items.size(); ++i) {
    const OnMNodeChange l = list.items[i];
    if (l.IsEmpty()) continue;
    if (!toAll) {
      l(sender, change, index);
      continue;
    }
    try {
      l(sender, change, index);
    } catch (const std::exception& e) {
      try {
        Worker::Log().WriteLn(std::string(TMNodeChangeNames[size_t(change)]) + ": " + e.what());
      } catch (...) {
      }
    } catch (...) {
    }
  }
}

} // namespace

void PerformMNodeNotification(TMNode* sender, TMNodeChange change, int32_t index) {
  Perform(sender, change, index, false);
}

void PerformMNodeNotificationToAll(TMNode* sender, TMNodeChange change, int32_t index) noexcept {
  Perform(sender, change, index, true);
}

int MNodeNotificationCount(TMNodeChange change) {
  int n = 0;
  for (const auto& l : Lists()[size_t(change)].items)
    if (!l.IsEmpty()) ++n;
  return n;
}

} // namespace MNode
