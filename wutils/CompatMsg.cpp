/*
 * Tracks the components that have a handler and runs the received handler on delivery. The setters
 * and the destructor all go through UpdateListed, the one place where the shared list changes.
 */
#include "wutils/CompatMsg.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "utils/RunTime.h"
#include "utils/Worker.h"
#include "wutils/SlaveEdit.h"

namespace {
// Holds plain pointers and owns no component, so each must leave before it dies.
std::unique_ptr<std::vector<TCompatMsg*>> g_list; // freed when it becomes empty
} // namespace

namespace CompatMsg {
bool MainWindowExists = false;
int ListedCount() {
  return g_list ? int(g_list->size()) : 0;
}
} // namespace CompatMsg

TCompatMsg::~TCompatMsg() {
  m_onReceived = nullptr;
  m_onResultReceived = nullptr;
  UpdateListed();
}

void TCompatMsg::SetOnReceived(TReceived h) {
  m_onReceived = std::move(h);
  UpdateListed();
}

void TCompatMsg::SetOnResultReceived(TReceived h) {
  m_onResultReceived = std::move(h);
  UpdateListed();
}

void TCompatMsg::UpdateListed() {
  const bool want = !DesignMode && (m_onReceived || m_onResultReceived);
  // Setting a second handler stops here, which keeps a component from being listed twice.
  if (want == m_listed) return;
  m_listed = want;
  if (want) {
    if (!g_list) g_list = std::make_unique<std::vector<TCompatMsg*>>();
    g_list->push_back(this);
  } else if (g_list) {
    std::erase(*g_list, this);
    if (g_list->empty()) g_list.reset();
  }
}

uint32_t TCompatMsg::MessageNumber() const {
  return SlaveEdit::RegisterMessage(MessageName);
}

void TCompatMsg::DoOnReceived(int32_t w, int32_t l, bool& handled) {
  if (!CompatMsg::MainWindowExists || MessageNumber() == 0) return;
  // -1 marks a delivery in progress; a handler that sets Status itself keeps its value, otherwise
  // handled decides between 1 and 0.
  Status = -1;
  try {
    if (m_onReceived) m_onReceived(*this, w, l, handled);
    if (Status == -1) Status = handled ? 1 : 0;
  } catch (const std::exception& e) {
    Status = -2;
    Worker::ConsiderException(Worker::Log(), e);
  }
}
