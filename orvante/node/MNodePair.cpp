// Node pairs: linking, re-linking by name, streaming of the linked names and
// the swap command.
#include "orvante/node/MNodePair.h"

#include "orvante/node/Global.h"
#include "utils/xml/ovDOM.h"

ORV_CLASS_INFO(TMNodePair, "")

ECantFindState::ECantFindState(const TMNodePair* pair, const std::string& missingName)
    : Exception("Can't find " + pair->BraKetClass()->Name().substr(1) + ":" + missingName),
      MissingName(missingName), Pair(pair) {}

TMNodePair::TMNodePair(TMNode* owner) : TMNodeWithParameters(owner) {
  Listen();
}

TMNodePair::TMNodePair(TMNode* owner, TMNode* bra, TMNode* ket)
    : TMNodeWithParameters(owner), m_bra(bra), m_ket(ket) {
  if (!bra || !ket) throw Exception("TMNodePair.Create: bra and ket must be given");
  m_braName = bra->GetName();
  m_ketName = ket->GetName();
  Listen();
}

void TMNodePair::Listen() {
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TMNodePair::DoMNodeChange>(this),
                              {TMNodeChange::mnDestroy, TMNodeChange::mnNameChange});
}

TMNodePair::~TMNodePair() {
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TMNodePair::DoMNodeChange>(this));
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
      link = nullptr; // the name stays, so the link can be restored by it
    else if (change == TMNodeChange::mnNameChange)
      name = sender->GetName();
  };
  follow(m_bra, m_braName);
  follow(m_ket, m_ketName);
}

std::unique_ptr<Exception> TMNodePair::FixupName() {
  m_braName = Trim(m_braName);
  m_ketName = Trim(m_ketName);
  if (!Owner()) return nullptr;
  TMNode* b = BraOwner();
  TMNode* k = KetOwner();
  const TMNodeClass cls = BraKetClass();
  auto find = [&](TMNode* where, const std::string& name) -> TMNode* {
    return where ? where->ComponentWithName(name, cls, nullptr, false) : nullptr;
  };
  m_bra = find(b, m_braName);
  m_ket = find(k, m_ketName);
  // Files that stored bra and ket under owners in the other order.
  if (!m_bra && !m_ket && k != b) {
    m_bra = find(b, m_ketName);
    m_ket = find(k, m_braName);
  }
  std::unique_ptr<Exception> e;
  if (!m_bra || !m_ket)
    e = std::make_unique<ECantFindState>(this, !m_ket ? m_ketName : m_braName);
  else
    RefreshNames();
  SetName(std::string());
  return e;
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
    m_bra = nullptr;
    unlinked = true;
  }
  if (m_ketName != ketName) {
    m_ketName = ketName;
    m_ket = nullptr;
    unlinked = true;
  }
  if (!unlinked) return nullptr;
  auto e = node ? node->FixupProperties() : FixupProperties();
  if (!e) {
    SetThisModified(true);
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
  m_bra = m_ket = nullptr;
  // The linked nodes may be read later; the fix-up after loading reports
  // what stays unresolved.
  FixupName();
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
    MNode::PerformMNodeNotification(this, TMNodeChange::mnNameChange, -1);
  }
}

bool TMNodePair::SameBraKetAs(const TMNodePair* other) const {
  return m_bra == other->m_bra && m_ket == other->m_ket;
}
