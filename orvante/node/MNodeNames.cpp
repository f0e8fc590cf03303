// Node names: cleaning, dotted paths, display names, the per-root name chains
// and the lookups by name, class and ancestry.
#include <algorithm>

#include "orvante/node/MNode.h"

// Control characters become blanks before runs of blanks are joined, so a tab between blanks ends
// up as one blank. The cast to uint8_t keeps bytes above 127 out of the test where char is signed.
void TMNode::CleanName(std::string& name) {
  std::string s = Trim(name);
  for (char& c : s)
    if (uint8_t(c) < 32) c = ' ';
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
  name = std::move(out);
}

// The name is cleaned before the comparison, so a change of surplus blanks alone does nothing. The
// chain is updated first, then the name, and only then are pair links and listeners told, so that
// they see the new name.
void TMNode::SetName(const std::string& newName) {
  std::string s = newName;
  CleanName(s);
  if (s == m_name) return;
  if (m_owner) m_owner->ValidateRename(this, m_name, s);
  m_name = std::move(s);
  SetThisModified(true);
  MNode::FollowPairLinks(this, TMNodeChange::mnNameChange);
  MNode::PerformMNodeNotification(this, TMNodeChange::mnNameChange, -1);
}

// Unlinking goes by the stored bucket index, not by the name, so it works while the child still
// has its old name. A child being destroyed is not linked again.
void TMNode::ValidateRename(TMNode* child, const std::string&, const std::string& newName) {
  child->RemoveFromHashChain();
  if (!child->m_destroying) child->AddToHashChain(newName);
}

// Case is folded because the lookups compare with SameText: names equal there must share a bucket.
// "X" and "x" both give 120, and 120 & 63 is 56. The mask requires a non-empty table to have 64
// buckets.
int32_t TMNode::HashName(std::string_view name) {
  uint32_t h = 0;
  for (char c : name)
    h = h * 31u + uint8_t(LoCase(c));
  return int32_t(h & 63u);
}

// New entries go to the head, so the node linked last is found first. Without buckets the one
// chain hangs on the root's own m_hashNext, and index 0 marks the node as linked.
void TMNode::AddToHashChain(const std::string& name) {
  TMNode* root = m_root;
  if (!root->m_hashTable.empty()) {
    m_hashIndex = HashName(name);
    TMNode*& head = root->m_hashTable[size_t(m_hashIndex)];
    m_hashNext = head;
    head = this;
  } else {
    m_hashNext = root->m_hashNext;
    root->m_hashNext = this;
    m_hashIndex = 0;
  }
}

// An index of -1 means not linked, which makes a second call harmless. Walking the address of each
// link lets the head and a middle entry be removed the same way.
void TMNode::RemoveFromHashChain() {
  if (m_hashIndex < 0) return;
  TMNode* root = m_root;
  TMNode** link =
      root->m_hashTable.empty() ? &root->m_hashNext : &root->m_hashTable[size_t(m_hashIndex)];
  while (*link && *link != this)
    link = &(*link)->m_hashNext;
  if (*link) *link = m_hashNext;
  m_hashNext = nullptr;
  m_hashIndex = -1;
}

std::string TMNode::FullHeirarchicName(const TMNode* node, bool quote, bool relative) {
  if (!node) return "****Nil****";
  return node->FullHeirarchicName(quote, relative);
}

// The relative form removes the root's name and its dot: under root P, "P.A.B" loses 2 characters
// and becomes "A.B". The root's name must be built with the same quoting, or the length would not
// fit. For the root itself the result is empty.
std::string TMNode::FullHeirarchicName(bool quote, bool relative) const {
  std::string s = GetName();
  if (quote && s.find_first_of(". ") != std::string::npos) s = "\"" + s + "\"";
  if (m_owner) s = m_owner->FullHeirarchicName(quote, false) + "." + s;
  if (relative) s.erase(0, m_root->FullHeirarchicName(quote, false).size() + 1);
  return s;
}

std::string TMNode::FullParameterName(int32_t i, bool quote) const {
  std::string s = FullHeirarchicName(quote, false) + "." + GetParameterNames(i);
  s.erase(0, m_root->FullHeirarchicName(quote, false).size() + 1);
  return s;
}

std::string TMNode::UniqueName(bool quote) const {
  std::string s = GetName();
  if (quote && s.find(' ') != std::string::npos) s = "\"" + s + "\"";
  if (m_owner) s = m_owner->UniquePrefix(quote) + s;
  return s;
}

// Names an ancestor only where its owner counts more than one child of exactly its class. State
// "X" of molecule "A" is "A X" when the root has two such molecules, and just "X" when it has one.
std::string TMNode::UniquePrefix(bool quote) const {
  if (!m_owner) return std::string();
  const TClassInfo* mine = ClassInfo();
  int32_t n = 0;
  for (const auto& e : m_owner->m_childClassCounts)
    if (e.first == mine) n = e.second;
  if (n > 1) return UniqueName(quote) + " ";
  return m_owner->UniquePrefix(quote);
}

std::string TMNode::DefaultClassName() const {
  return ClassName().substr(1);
}

// A blank goes before a capital that follows something other than a capital: "LinearMolecule"
// becomes "Linear Molecule", while runs of capitals stay together.
std::string TMNode::DisplayClassName(std::string_view defaultClassName) {
  std::string s(defaultClassName);
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  // The last character never gets a blank before it.
  for (size_t j = 1; j + 1 < s.size();) {
    if (upper(s[j]) && !upper(s[j - 1])) {
      s.insert(j, 1, ' ');
      j += 2;
    } else {
      ++j;
    }
  }
  return s;
}

std::string TMNode::DisplayClassName() const {
  return DisplayClassName(DefaultClassName());
}

std::string TMNode::PageName() const {
  return LowerCase(DefaultClassName()) + ".htm";
}

bool TMNode::CanShift(int32_t delta) const {
  if (!m_owner) return false;
  // Added in 64 bits, so a large delta cannot overflow.
  const int64_t p = int64_t(GetComponentIndex()) + delta;
  return p >= 0 && p < int64_t(m_owner->m_children.size());
}

// ---------------------------------------------------------------------------
// Lookup.

bool TMNode::IsAncestorOf(const TMNode* node) const {
  // The walk starts at the node itself, so a node counts as its own ancestor; null gives false.
  for (const TMNode* n = node; n; n = n->m_owner)
    if (n == this) return true;
  return false;
}

bool TMNode::IsStrictAncestorOf(const TMNode* node) const {
  return node && node->m_owner && IsAncestorOf(node->m_owner);
}

// The answer may be this node or the given one. Nodes of separate trees have none.
TMNode* TMNode::CommonAncestor(TMNode* node) {
  if (!node) return this;
  for (TMNode* n = this; n; n = n->m_owner)
    if (n->IsAncestorOf(node)) return n;
  return nullptr;
}

TMNode* TMNode::AncestorWithClass(TMNodeClass cls) {
  for (TMNode* n = this; n; n = n->m_owner)
    if (n->InheritsFrom(cls)) return n;
  return nullptr;
}

// A non-negative n picks the nth match, counted from 0. A negative n asks for the only match and
// gives null when there are two.
TMNode* TMNode::ChildWithClass(TMNodeClass cls, int32_t n) const {
  TMNode* found = nullptr;
  int32_t k = 0;
  for (TMNode* c : m_children) {
    if (!c->InheritsFrom(cls)) continue;
    if (n >= 0) {
      if (k++ == n) return c;
    } else {
      if (found) return nullptr;
      found = c;
    }
  }
  return n >= 0 ? nullptr : found;
}

// All direct children are tried before any deeper level; after that each child's subtree is
// searched in turn.
TMNode* TMNode::ComponentWithClass(TMNodeClass cls, bool recursive) const {
  for (TMNode* c : m_children)
    if (c->InheritsFrom(cls)) return c;
  if (recursive)
    for (TMNode* c : m_children)
      if (TMNode* r = c->ComponentWithClass(cls, true)) return r;
  return nullptr;
}

TMNodeArray TMNode::AllNodesWithClass(TMNodeClass cls) {
  TMNodeArray list;
  AddAllNodesWithClass(list, cls);
  return list;
}

void TMNode::AddAllNodesWithClass(TMNodeArray& list, TMNodeClass cls) {
  // The duplicate test lets one list collect from overlapping subtrees over several calls.
  if (InheritsFrom(cls) && std::find(list.begin(), list.end(), this) == list.end())
    list.push_back(this);
  for (TMNode* c : m_children)
    c->AddAllNodesWithClass(list, cls);
}

// Searches the whole tree from whichever node it is called on, without regard to case.
TMNode* TMNode::FirstMNodeWithName(std::string_view name) const {
  const TMNode* root = m_root;
  TMNode* n;
  if (!root->m_hashTable.empty()) {
    n = root->m_hashTable[size_t(HashName(name))];
  } else {
    // A tree without buckets: the root heads its one chain.
    if (SameText(root->GetName(), name)) return const_cast<TMNode*>(root);
    n = root->m_hashNext;
  }
  while (n && !SameText(n->GetName(), name))
    n = n->m_hashNext;
  return n;
}

// Goes on from the node's own link, so the node must still be in its chain. It also works from the
// root of a tree without buckets, whose link is the head of that chain.
TMNode* TMNode::NextMNodeWithName(const TMNode* node) const {
  const std::string name = node->GetName();
  TMNode* n = node->m_hashNext;
  while (n && !SameText(n->GetName(), name))
    n = n->m_hashNext;
  return n;
}

TMNode* TMNode::ComponentWithName(std::string_view name, TMNodeClass cls, const TMNode* excluded,
                                  bool descendants) const {
  auto wanted = [&](const TMNode* n) {
    return n->InheritsFrom(cls) && n != excluded && !n->m_destroying;
  };
  if (!descendants) {
    // Only a child can answer. Nodes of one name repeat across the tree (a
    // state "X" in every molecule), so the chain of that name may be far
    // longer than the child list: both are walked side by side and the
    // shorter one decides. The children seen are those of the chain: in the
    // bucket the name hashes to, under that name. One of them is the answer;
    // with two the chain's order picks, so its walk goes on.
    const TMNode* root = m_root;
    // Must agree with AddToHashChain, which stores index 0 in a tree without buckets.
    const int32_t bucket = root->m_hashTable.empty() ? 0 : HashName(name);
    TMNode* n = FirstMNodeWithName(name);
    TMNode* only = nullptr;
    int32_t found = 0;
    size_t c = 0;
    for (;;) {
      if (!n) return nullptr;
      if (n->m_owner == this && wanted(n)) return n;
      n = NextMNodeWithName(n);
      // One child is looked at per chain entry: with 5 children and 1000 nodes of the name, the
      // sixth turn ends the search unless two children match.
      if (c < m_children.size()) {
        TMNode* x = m_children[c++];
        if (x->m_hashIndex == bucket && wanted(x) && SameText(x->GetName(), name)) {
          ++found;
          only = x;
        }
      } else if (found <= 1) {
        return only;
      }
    }
  }
  // Reached only when descendants count. A direct child ends the search at once; otherwise the
  // last matching descendant in the chain is returned.
  TMNode* candidate = nullptr;
  for (TMNode* n = FirstMNodeWithName(name); n; n = NextMNodeWithName(n)) {
    if (!n->InheritsFrom(cls) || n == excluded || n->m_destroying) continue;
    if (n->m_owner == this) return n;
    if (descendants && IsStrictAncestorOf(n)) candidate = n;
  }
  return candidate;
}

// Counts matches at any depth below this node; a null class accepts all. For `first` a direct
// child beats a deeper node, and within either group the highest position among its siblings wins.
int32_t TMNode::NComponentsWithName(std::string_view name, TMNode*& first, TMNodeClass cls) const {
  int32_t count = 0;
  TMNode* direct = nullptr;
  TMNode* deep = nullptr;
  int32_t directPos = -1, deepPos = -1;
  for (TMNode* n = FirstMNodeWithName(name); n; n = NextMNodeWithName(n)) {
    if (cls && !n->InheritsFrom(cls)) continue;
    if (!IsStrictAncestorOf(n)) continue;
    ++count;
    const int32_t pos = n->GetComponentIndex();
    if (n->m_owner == this) {
      if (pos > directPos) direct = n, directPos = pos;
    } else if (pos > deepPos) {
      deep = n, deepPos = pos;
    }
  }
  first = direct ? direct : deep;
  return count;
}

// A child without a name is reused before a new one is created. The lookup ignores case but
// SetName does not, so asking for "X" renames an existing "x".
TMNode* TMNode::FindOrCreateNode(const std::string& name, TMNodeClass cls) {
  std::string clean = name;
  CleanName(clean);
  TMNode* n = ComponentWithName(clean, cls, nullptr, false);
  if (!n) n = ComponentWithName("", cls, nullptr, false);
  if (!n) n = static_cast<TMNode*>(cls->Create(this));
  n->SetName(clean);
  return n;
}

// The prefix must be followed by a blank and case counts: "X" finds "X 1" but neither "X" nor
// "X1". Direct children come before deeper nodes.
TMNode* TMNode::FindMNodeStartingWith(std::string_view prefix, TMNodeClass cls,
                                      bool recursive) const {
  for (TMNode* c : m_children) {
    if (!c->InheritsFrom(cls)) continue;
    const std::string n = c->GetName();
    if (n.size() > prefix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
        n[prefix.size()] == ' ')
      return c;
  }
  if (recursive)
    for (TMNode* c : m_children)
      if (TMNode* r = c->FindMNodeStartingWith(prefix, cls, true)) return r;
  return nullptr;
}
