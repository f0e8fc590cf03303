// The node-class registry: which class a name stands for, and which classes
// may be children of a node. Units that define node classes register them in
// the start-up functions, each class with the class its nodes may be children
// of; the order of registration is the order in which child types are offered.
// Filled before any node exists and only read afterwards, from any thread.
//
// Node arguments are TPersistentObject (TMNode derives from it), so the
// registry needs nothing of the node class itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utils/ClassInfo.h"

namespace MNode {

// Registers `cls` by name and appends it to the child-type group of `parent`
// (nullptr for classes that are never children), creating the group at the
// end when it is new. A class already in that group is not added again.
void RegisterClass(const TClassInfo* cls, const TClassInfo* parent);
// The same for a class given by type, which is checked at compile time: a
// class without its own ORV_CLASS would register its parent under the
// parent's name, and a concrete class must have the owner constructor that
// creation by class name calls. Prefer these forms:
//   MNode::RegisterClass<TMolecule, TMixture>();   // child of TMixture
//   MNode::RegisterClass<TMixture>();              // never a child
template <class T, class Parent = void> void RegisterClass() {
  static_assert(DeclaredClass<T>, "the class lacks ORV_CLASS(T, Parent)");
  static_assert(std::is_abstract_v<T> || std::is_constructible_v<T, typename T::TOwner*>,
                "a registered concrete class needs the constructor T(TOwner* owner)");
  if constexpr (std::is_void_v<Parent>) {
    RegisterClass(&T::StaticClassInfo(), nullptr);
  } else {
    static_assert(DeclaredClass<Parent>, "the parent class lacks ORV_CLASS(T, Parent)");
    RegisterClass(&T::StaticClassInfo(), &Parent::StaticClassInfo());
  }
}
// The first registered class of that name, ASCII case ignored; nullptr when none.
const TClassInfo* FindClass(std::string_view name);

// The class-level CanBeChildOf: the class's own rule when it declares one,
// else RegisteredChildOf.
bool CanBeChildOf(const TClassInfo* cls, const TPersistentObject* node);
// True when some group whose parent class is the node's class or one of its
// ancestors lists `cls`.
bool RegisteredChildOf(const TClassInfo* cls, const TClassInfo* nodeClass);
// The instance operations of a node: the group of exactly the node's class.
int32_t NChildTypes(const TPersistentObject* node);
// Child class i (0-based) of that group when it CanBeChildOf the node, else
// nullptr (also for i outside the group and for a class without group).
const TClassInfo* GetChildType(const TPersistentObject* node, int32_t i);
// The first GetChildType that is `cls` or derives from it; nullptr when none.
const TClassInfo* ChildClassWithType(const TPersistentObject* node, const TClassInfo* cls);

// Called by the application once every module has registered its classes;
// nothing here depends on it.
void FixupClassLinks();

// Every registered class once: the groups in order, each in registration order.
std::vector<const TClassInfo*> RegisteredClasses();
// The parent classes `cls` is registered with (nullptr for "never a
// child"), in the order of the groups.
std::vector<const TClassInfo*> RegisteredParents(const TClassInfo* cls);

// Keeps the registry as it is for the length of a scope: whatever is
// registered meanwhile is gone afterwards, and what was registered before
// (the classes of the start-up) is there again. Tests that register classes
// of their own hold one, so no test depends on the order tests run in.
class TRegistrySnapshot {
public:
  TRegistrySnapshot();
  ~TRegistrySnapshot();
  TRegistrySnapshot(const TRegistrySnapshot&) = delete;
  TRegistrySnapshot& operator=(const TRegistrySnapshot&) = delete;

private:
  struct TState;
  std::unique_ptr<TState> m_saved;
};

// True when `node` is `component` itself or lies anywhere in its subtree
// (depth first through the children); false for a null component. Works for
// any node type with Count() and GetItem(i).
template <class Node> bool IsValidChildOf(const Node* node, const Node* component) {
  if (!component) return false;
  if (component == node) return true;
  for (int32_t i = 0, n = component->Count(); i < n; ++i)
    if (IsValidChildOf(node, component->GetItem(i))) return true;
  return false;
}

} // namespace MNode
