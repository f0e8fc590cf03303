// Node pairs: linking, re-linking by name, streaming of the linked names and
// the swap command.
#include "orvante/node/MNodePair.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "orvante/node/Global.h"
#include "orvante/node/MNodeNotify.h"
#include "utils/xml/ovDOM.h"

ORV_CLASS_INFO(TMNodePair, "")

ECantFindState::ECantFindState(const TMNodePair* pair, const std::string& missingName)
    : Exception("Can't find " + pair->BraKetClass()->Name().substr(1) + ":" + missingName),
      MissingName(missingName), Pair(pair) {}

namespace {

// Which pairs link each node, so that a rename or a deletion reaches the
// pairs of that node only. With one listener per pair every announcement
// went to every pair of every tree: loading a project of N species cost
// N^2 calls, and freeing it as many again.
struct TPairLinks {
  std::mutex Lock; // pairs may be linked on any thread
  std::unordered_multimap<const TMNode*, TMNodePair*> ByNode;
};

TPairLinks& Links() {
  // Never freed: pairs of trees still alive at exit take themselves out.
  static TPairLinks* links = new TPairLinks;
  return *links;
}

} // namespace

namespace MNode {
void FollowPairLinks(TMNode* sender, TMNodeChange change) noexcept {
  if (change != TMNodeChange::mnDestroy && change != TMNodeChange::mnNameChange) return;
  // As the announcements: off the main thread nobody follows.
  if (!IsMainThread() || TMNodePair::LinkCount(sender) == 0) return;
  try {
    TMNodePair::FollowLinksOf(sender, change);
  } catch (...) {
    // Only a rename can fail (its new name is copied); the pair keeps the
    // name it had and finds the node again by it.
  }
}
} // namespace MNode

void TMNodePair::FollowLinksOf(TMNode* sender, TMNodeChange change) {
  std::vector<TMNodePair*> pairs;
  {
    TPairLinks& links = Links();
    std::lock_guard<std::mutex> hold(links.Lock);
    auto [first, last] = links.ByNode.equal_range(sender);
    for (auto it = first; it != last; ++it)
      if (std::find(pairs.begin(), pairs.end(), it->second) == pairs.end())
        pairs.push_back(it->second);
  }
  // In the order the pairs were made, as their listeners were called.
  std::sort(pairs.begin(), pairs.end(), [](const TMNodePair* a, const TMNodePair* b) {
    return a->LinkSerial() < b->LinkSerial();
  });
  for (TMNodePair* p : pairs)
    p->DoMNodeChange(sender, change, -1);
}

int32_t TMNodePair::LinkCount(const TMNode* node) {
  return node ? node->m_pairLinks.load(std::memory_order_relaxed) : 0;
}

void TMNodePair::SetLink(TMNode*& slot, TMNode* node) {
  if (slot == node) return;
  TPairLinks& links = Links();
  std::lock_guard<std::mutex> hold(links.Lock);
  if (slot) {
    auto [first, last] = links.ByNode.equal_range(slot);
    for (auto it = first; it != last; ++it)
      if (it->second == this) {
        links.ByNode.erase(it);
        slot->m_pairLinks.fetch_sub(1, std::memory_order_relaxed);
        break;
      }
  }
  slot = node;
  if (node) {
    links.ByNode.emplace(node, this);
    node->m_pairLinks.fetch_add(1, std::memory_order_relaxed);
  }
}

namespace {
std::atomic<uint64_t> g_pairSerial{0};
} // namespace

TMNodePair::TMNodePair(TMNode* owner)
    : TMNodeWithParameters(owner), m_serial(g_pairSerial.fetch_add(1)) {}

TMNodePair::TMNodePair(TMNode* owner, TMNode* bra, TMNode* ket)
    : TMNodeWithParameters(owner), m_serial(g_pairSerial.fetch_add(1)) {
  if (!bra || !ket) throw Exception("TMNodePair.Create: bra and ket must be given");
  SetLink(m_bra, bra);
  SetLink(m_ket, ket);
  m_braName = bra->GetName();
  m_ketName = ket->GetName();
}

TMNodePair::~TMNodePair() {
  SetLink(m_bra, nullptr);
  SetLink(m_ket, nullptr);
}

void TMNodePair::Constructed() {
  TMNodeWithParameters::Constructed();
  SetName(std::string());
}

std::string TMNodePair::GetName() const {
  auto part = [](const TMNode* n, const std::string& name) {
    if (n) return n->GetName();
    return name.empty() ? std::string("?") : name;
  };
  std::string s(1, '<');
  s += part(m_bra, m_braName);
  s += '|';
  s += PairName();
  s += '|';
  s += part(m_ket, m_ketName);
  s += '>';
  return s;
}

void TMNodePair::SetName(const std::string&) {
  const std::string n = GetName();
  if (n == m_storedName) return;
  if (Owner()) Owner()->ValidateRename(this, m_storedName, n);
  m_storedName = n;
}

void TMNodePair::RefreshNames() {
  if (m_bra) m_braName = m_bra->GetName();
  if (m_ket) m_ketName = m_ket->GetName();
}

void TMNodePair::DoMNodeChange(TMNode* sender, TMNodeChange change, int32_t) {
  auto follow = [&](TMNode*& link, std::string& name) {
    if (sender != link || !link) return;
    if (change == TMNodeChange::mnDestroy)
      SetLink(link, nullptr); // the name stays, so the link can be restored by it
    else if (change == TMNodeChange::mnNameChange)
      name = sender->GetName();
  };
  follow(m_bra, m_braName);
  follow(m_ket, m_ketName);
}

std::unique_ptr<Exception> TMNodePair::FixupName() {
  if (LinkByNames()) return nullptr;
  return std::make_unique<ECantFindState>(this, !m_ket ? m_ketName : m_braName);
}

bool TMNodePair::LinkByNames() {
  m_braName = Trim(m_braName);
  m_ketName = Trim(m_ketName);
  if (!Owner()) return true;
  TMNode* b = BraOwner();
  TMNode* k = KetOwner();
  const TMNodeClass cls = BraKetClass();
  auto find = [&](TMNode* where, const std::string& name) -> TMNode* {
    return where ? where->ComponentWithName(name, cls, nullptr, false) : nullptr;
  };
  SetLink(m_bra, find(b, m_braName));
  SetLink(m_ket, find(k, m_ketName));
  // Files that stored bra and ket under owners in the other order.
  if (!m_bra && !m_ket && k != b) {
    SetLink(m_bra, find(b, m_ketName));
    SetLink(m_ket, find(k, m_braName));
  }
  const bool linked = m_bra && m_ket;
  if (linked) RefreshNames();
  SetName(std::string());
  return linked;
}

std::unique_ptr<Exception> TMNodePair::FixupProperties() {
  if (auto e = FixupName()) return e;
  return TMNodeWithParameters::FixupProperties();
}

std::unique_ptr<Exception> TMNodePair::SetBraKetNameE(const std::string& braName,
                                                      const std::string& ketName, TMNode* node) {
  bool unlinked = false;
  if (m_braName != braName) {
    m_braName = braName;
    SetLink(m_bra, nullptr);
    unlinked = true;
  }
  if (m_ketName != ketName) {
    m_ketName = ketName;
    SetLink(m_ket, nullptr);
    unlinked = true;
  }
  if (!unlinked) return nullptr;
  auto e = node ? node->FixupProperties() : FixupProperties();
  if (!e) {
    SetThisModified(true);
    MNode::FollowPairLinks(this, TMNodeChange::mnNameChange);
    MNode::PerformMNodeNotification(this, TMNodeChange::mnNameChange, -1);
  }
  return e;
}

void TMNodePair::SetBraKetName(const std::string& braName, const std::string& ketName) {
  if (auto e = SetBraKetNameE(braName, ketName, nullptr)) MNode::RaiseFixupError(std::move(e));
}

int32_t TMNodePair::ReadProperties(TDOMElement* element, bool reportUnread) {
  int32_t count = TMNodeWithParameters::ReadProperties(element, false);
  const std::string none;
  m_braName = MNode::ReadValue(element, "Bra", none, std::string_view(), true);
  m_ketName = MNode::ReadValue(element, "Ket", none, std::string_view(), true);
  // Older files named the linked nodes differently.
  if (m_braName.empty())
    m_braName = MNode::ReadValue(element, "Manifold1", none, std::string_view(), true);
  if (m_braName.empty())
    m_braName = MNode::ReadValue(element, "State1", none, std::string_view(), true);
  if (m_ketName.empty())
    m_ketName = MNode::ReadValue(element, "Manifold2", none, std::string_view(), true);
  if (m_ketName.empty())
    m_ketName = MNode::ReadValue(element, "State2", none, std::string_view(), true);
  SetLink(m_bra, nullptr);
  SetLink(m_ket, nullptr);
  // The linked nodes may be read later; the fix-up after loading reports
  // what stays unresolved (an exception made here only to be dropped cost
  // a sixth of a project's load: it records the call stack).
  LinkByNames();
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

TDOMElement* TMNodePair::WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) {
  TDOMElement* e = TMNodeWithParameters::WriteProperties(parent, allDynamic, withChildren);
  RefreshNames();
  MNode::WriteValue(e, "Bra", m_braName, "");
  MNode::WriteValue(e, "Ket", m_ketName, "");
  return e;
}

void TMNodePair::SetSetting(int32_t i, int32_t value) {
  if (GetSetting(i) == value) return;
  TMNodeWithParameters::SetSetting(i, value);
  // A setting may change PairName.
  if (!m_storedName.empty()) SetName(std::string());
}

void TMNodePair::AddHandlers() {
  if (m_bra && m_ket && m_bra->Owner() == m_ket->Owner())
    AddHandler("Swap Bra and Ket", "Swap left and right objects", [this] { SwapBraAndKet(this); });
  TMNodeWithParameters::AddHandlers();
}

void TMNodePair::SwapBraAndKet(TMNode*) {
  Global::BeginGlobalUpdate();
  struct TEnd {
    ~TEnd() { Global::EndGlobalUpdate(false); }
  } end;
  // A pair with a missing end has nothing to exchange; its child pairs are
  // still swapped.
  const bool exchange = m_bra && m_ket && m_bra != m_ket;
  if (exchange) {
    std::swap(m_bra, m_ket);
    RefreshNames();
    SetThisModified(true);
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (auto* p = dynamic_cast<TMNodePair*>(GetItem(i))) p->SwapBraAndKet(this);
  if (exchange) {
    SetName(std::string()); // keeps the pair findable under its new name
    MNode::FollowPairLinks(this, TMNodeChange::mnNameChange);
    MNode::PerformMNodeNotification(this, TMNodeChange::mnNameChange, -1);
  }
}

bool TMNodePair::SameBraKetAs(const TMNodePair* other) const {
  return m_bra == other->m_bra && m_ket == other->m_ket;
}
