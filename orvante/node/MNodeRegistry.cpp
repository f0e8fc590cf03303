/*
 * Keeps one process-wide table of node classes with two views: by name, and by the parent class
 * whose nodes may hold them. RegisterClass fills both; the queries only read. The groups sit in a
 * vector, which preserves their order, while a map leads from a parent to its position there.
 * Child-type queries go through GroupOf, and CanBeChildOf puts a class's own rule before the
 * groups. TRegistrySnapshot copies the whole table and puts it back when it ends.
 */
#include "orvante/node/MNodeRegistry.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace MNode {

namespace {

// Folds case before mixing in each byte, because names that NoCaseEq calls equal must hash alike
// or lookups would miss them. is_transparent lets FindClass search by string_view without building
// a string.
struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) {
      h ^= uint8_t(LoCase(c));
      h *= 1099511628211ull;
    }
    return size_t(h);
  }
};
struct NoCaseEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return SameText(a, b); }
};

struct TGroup {
  const TClassInfo* parent;
  std::vector<const TClassInfo*> children;
};

struct TRegistry {
  std::unordered_map<std::string, const TClassInfo*, NoCaseHash, NoCaseEq> byName;
  std::vector<TGroup> groups;
  std::unordered_map<const TClassInfo*, size_t> groupOf; // parent -> position in groups
};

TRegistry& Registry() {
  static TRegistry r;
  return r;
}

// Uses find, so asking about a class without a group never creates one. The pointer goes into the
// groups vector and is good only until the next registration.
const TGroup* GroupOf(const TClassInfo* parent) {
  const TRegistry& r = Registry();
  auto it = r.groupOf.find(parent);
  return it == r.groupOf.end() ? nullptr : &r.groups[it->second];
}

} // namespace

void RegisterClass(const TClassInfo* cls, const TClassInfo* parent) {
  if (!cls) return;
  TRegistry& r = Registry();
  r.byName.try_emplace(cls->Name(), cls); // the first class of a name answers
  // The index offered is the size before the push: with two groups present, a new parent gets 2
  // and its group lands at position 2. For a known parent the stored index stays.
  auto [it, isNew] = r.groupOf.try_emplace(parent, r.groups.size());
  if (isNew) r.groups.push_back(TGroup{parent, {}});
  auto& children = r.groups[it->second].children;
  for (const TClassInfo* c : children)
    if (c == cls) return;
  children.push_back(cls);
}

const TClassInfo* FindClass(std::string_view name) {
  const TRegistry& r = Registry();
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

bool RegisteredChildOf(const TClassInfo* cls, const TClassInfo* nodeClass) {
  if (!cls) return false;
  for (const TClassInfo* c = nodeClass; c; c = c->Parent())
    if (const TGroup* g = GroupOf(c))
      for (const TClassInfo* child : g->children)
        if (child == cls) return true;
  return false;
}

bool CanBeChildOf(const TClassInfo* cls, const TPersistentObject* node) {
  if (!cls || !node) return false;
  // An own rule replaces the group search entirely, so a class listed in a group can still be
  // refused here.
  if (auto own = cls->CanBeChildOfFunc()) return own(cls, node);
  return RegisteredChildOf(cls, node->ClassInfo());
}

int32_t NChildTypes(const TPersistentObject* node) {
  const TGroup* g = node ? GroupOf(node->ClassInfo()) : nullptr;
  return g ? int32_t(g->children.size()) : 0;
}

const TClassInfo* GetChildType(const TPersistentObject* node, int32_t i) {
  const TGroup* g = node ? GroupOf(node->ClassInfo()) : nullptr;
  if (!g || i < 0 || size_t(i) >= g->children.size()) return nullptr;
  const TClassInfo* c = g->children[size_t(i)];
  // A refused class leaves a nullptr between valid indices, so a loop over NChildTypes has to skip
  // it rather than stop, as ChildClassWithType does.
  return CanBeChildOf(c, node) ? c : nullptr;
}

const TClassInfo* ChildClassWithType(const TPersistentObject* node, const TClassInfo* cls) {
  for (int32_t i = 0, n = NChildTypes(node); i < n; ++i) {
    const TClassInfo* c = GetChildType(node, i);
    if (c && c->InheritsFrom(cls)) return c;
  }
  return nullptr;
}

void FixupClassLinks() {}

std::vector<const TClassInfo*> RegisteredClasses() {
  std::vector<const TClassInfo*> all;
  for (const TGroup& g : Registry().groups)
    for (const TClassInfo* c : g.children)
      if (std::find(all.begin(), all.end(), c) == all.end()) all.push_back(c);
  return all;
}

std::vector<const TClassInfo*> RegisteredParents(const TClassInfo* cls) {
  std::vector<const TClassInfo*> parents;
  for (const TGroup& g : Registry().groups)
    if (std::find(g.children.begin(), g.children.end(), cls) != g.children.end())
      parents.push_back(g.parent);
  return parents;
}

struct TRegistrySnapshot::TState {
  TRegistry registry;
};

TRegistrySnapshot::TRegistrySnapshot() : m_saved(std::make_unique<TState>(TState{Registry()})) {}

TRegistrySnapshot::~TRegistrySnapshot() {
  Registry() = std::move(m_saved->registry);
}

} // namespace MNode
