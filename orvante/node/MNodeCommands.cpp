// Editing the tree: children created by class name, deletion with the linked
// nodes, renaming, the commands a node offers to menus, numbering of like
// children and the natural order of names that end in a number.
#include <algorithm>
#include <utility>

#include "orvante/node/MNode.h"
#include "orvante/node/MNodePair.h"
#include "orvante/node/ShellServices.h"

namespace {

// The class a caller's name stands for as a child of `owner`, checked the way
// the project reader checks it but without its message: the caller gets the
// one exception that says what is wrong.
TMNodeClass ChildClassNamed(const TMNode* owner, const std::string& name) {
  std::string bare;
  for (char c : name)
    if (c != ' ') bare.push_back(c);
  TMNodeClass cls;
  {
    MNode::TQuietClassLookup quiet;
    cls = MNode::ReadMNodeClass(bare, owner);
  }
  if (!cls)
    throw EReportException(name + " not found or invalid for " +
                           owner->FullHeirarchicName(false, false));
  if (!owner->IsValidChildClass(cls))
    throw EReportException(cls->Name() + " is not a valid child of " +
                           owner->FullHeirarchicName(false, false));
  return cls;
}

TMNode* CreateChild(TMNode* owner, TMNodeClass cls) {
  TMNode* n = static_cast<TMNode*>(cls->Create(owner));
  if (n->GetName().empty()) n->SetName(n->DisplayClassName());
  return n;
}

} // namespace

TMNode* TMNode::NewNode(const std::string& className) {
  return CreateChild(this, ChildClassNamed(this, className));
}

void TMNode::AddNew(const std::string& nodeType) {
  NewNode(nodeType);
}

void TMNode::Make(const std::string& nodeType, const std::string& nodeName) {
  NewNode(nodeType)->SetName(nodeName);
}

void TMNode::MakePair(const std::string& nodeType, const std::string& bra, const std::string& ket) {
  // Checked before anything is created, so a wrong class leaves no node behind.
  TMNodeClass cls = ChildClassNamed(this, nodeType);
  if (!cls->InheritsFrom(&TMNodePair::StaticClassInfo()))
    throw EInvalidCast("Invalid class typecast");
  auto* pair = static_cast<TMNodePair*>(CreateChild(this, cls));
  pair->SetBraKetName(bra, ket);
}

void TMNode::Rename(const std::string& newName) {
  SetName(newName);
}

void TMNode::DeleteNode(bool deleteLinked, bool fixup) {
  // The root of a tree belongs to whoever holds the tree (the main window
  // holds the project); deleting it from inside, for example by a command-line
  // call, would leave that holder with a freed tree.
  if (!m_owner) throw EReportException("The root of the tree cannot be deleted: " + GetName());
  TMNodeArray doomed;
  if (deleteLinked)
    LinkedNodesList(doomed);
  else
    doomed.push_back(this);
  TMNode* root = m_root;
  // A listed node may be destroyed before its turn: with the subtree of one
  // listed before it (decided now, while every pointer is good), or by a
  // listener reacting to an earlier destruction (the watch below forgets each
  // node as its destruction is announced). Nothing is destroyed twice.
  bool rootGoes = false;
  for (size_t k = 0; k < doomed.size(); ++k) {
    for (size_t j = 0; j < k && doomed[k]; ++j)
      if (doomed[j] && doomed[j]->IsAncestorOf(doomed[k])) doomed[k] = nullptr;
    if (doomed[k] == root) rootGoes = true;
  }
  struct TWatch {
    TMNodeArray& list;
    TMNode* root;
    bool& rootGoes;
    void Gone(TMNode* sender, TMNodeChange, int32_t) {
      std::replace(list.begin(), list.end(), sender, static_cast<TMNode*>(nullptr));
      if (sender == root) rootGoes = true;
    }
  } watch{doomed, root, rootGoes};
  const OnMNodeChange listener = OnMNodeChange::Of<&TWatch::Gone>(&watch);
  MNode::AddMNodeNotification(listener, {TMNodeChange::mnDestroy, TMNodeChange::mnDummyDestroy});
  for (TMNode*& n : doomed)
    delete std::exchange(n, nullptr);
  MNode::RemoveMNodeNotification(listener);
  if (fixup && !rootGoes) root->FixupProperties(); // the answer is dropped
}

EReportException TMNode::ReportException(const std::string& message) const {
  return EReportException(message + UniqueName(false));
}

void TMNode::AddHandlersToMenu(TNodeCommandList& menu) {
  MenuTarget = &menu;
  // The list belongs to the caller: no command may be added to it later.
  struct TReset {
    TMNode* n;
    ~TReset() { n->MenuTarget = nullptr; }
  } reset{this};
  AddHandlers();
}

void TMNode::AddHandler(const std::string& caption, const std::string& hint,
                        std::function<void()> call) {
  if (MenuTarget) MenuTarget->push_back({caption, hint, std::move(call)});
}

void TMNode::AddHandlers() {
  AddHandler("Show Calculated Parameters", "Print all calculated parameters in log window",
             [this] { ShowCalculatedParameters(this); });
}

void TMNode::AddImportToMenu() {
  AddHandler("Import...", "Import values from file or clipboard", [this] { ImportMNode(this); });
}

void TMNode::ImportMNode(TMNode*) {
  Global::Shell().ImportNode(this);
}

int32_t TMNode::AdjustNodeIndexes(TMNodeClass cls, TMNodeArray& list, TMNode* component,
                                  TOperation operation, int32_t wanted) {
  auto counted = [&](const TMNode* c) {
    return c->InheritsFrom(cls) && !c->Destroying() &&
           !(operation == TOperation::opRemove && c == component);
  };
  int32_t count;
  for (;;) {
    count = 0;
    for (TMNode* c : m_children)
      if (counted(c)) c->SetNodeIndex(count++);
    if (wanted < 0 || count == wanted) break;
    if (count < wanted) {
      TMNodeClass childClass = MNode::ChildClassWithType(this, cls);
      // Without a class to create the count cannot be reached.
      if (!childClass) break;
      childClass->Create(this);
    } else {
      TMNode* last = nullptr;
      for (size_t k = m_children.size(); k-- > 0 && !last;)
        if (counted(m_children[k])) last = m_children[k];
      delete last;
    }
  }
  list.clear();
  for (TMNode* c : m_children)
    if (counted(c)) list.push_back(c);
  return count;
}

int32_t TMNode::ExtractNumber(int32_t defaultValue, std::string& rest) const {
  const std::string name = GetName();
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t e = name.size();
  while (e > 0 && !digit(name[e - 1]))
    --e;
  // e is the 1-based position of the last digit (0: none).
  if (e > 1) {
    size_t s = e - 1;
    while (s > 0 && digit(name[s - 1]))
      --s;
    rest = name.substr(0, s) + "*" + name.substr(e);
    return StrToInt(name.substr(s, e - s));
  }
  rest.clear();
  return defaultValue;
}

int32_t TMNode::CompareNameWith(const TMNode* other) const {
  std::string ra, rb;
  const int32_t a = ExtractNumber(-1, ra);
  int32_t b = -1;
  if (a >= 0) b = other->ExtractNumber(-1, rb);
  int c;
  if (a >= 0 && b >= 0) {
    if (ra == rb) return a - b;
    c = ra.compare(rb);
  } else {
    c = GetName().compare(other->GetName());
  }
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void MNode::FreeNodes(TMNodeArray& doomed) {
  for (size_t k = 0; k < doomed.size(); ++k)
    for (size_t j = 0; j < doomed.size() && doomed[k]; ++j)
      if (j != k && doomed[j] && doomed[j]->IsStrictAncestorOf(doomed[k])) doomed[k] = nullptr;
  struct TWatch {
    TMNodeArray& list;
    void Gone(TMNode* sender, TMNodeChange, int32_t) {
      std::replace(list.begin(), list.end(), sender, static_cast<TMNode*>(nullptr));
    }
  } watch{doomed};
  const OnMNodeChange listener = OnMNodeChange::Of<&TWatch::Gone>(&watch);
  MNode::AddMNodeNotification(listener, {TMNodeChange::mnDestroy, TMNodeChange::mnDummyDestroy});
  struct TRemove {
    const OnMNodeChange& l;
    ~TRemove() { MNode::RemoveMNodeNotification(l); }
  } remove{listener};
  for (TMNode*& n : doomed)
    delete std::exchange(n, nullptr);
}
