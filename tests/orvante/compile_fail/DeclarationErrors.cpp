// Node classes declared wrongly must not compile. CTest compiles this file
// once per case (-DCASE_...), and once with no case, which must compile.
#include "orvante/node/MNodePair.h"

class TGood : public TMNode {
  ORV_CLASS(TGood, TMNode)
public:
  using TMNode::TMNode;
};

class TGoodPair : public TMNodePair {
  ORV_CLASS(TGoodPair, TMNodePair)
public:
  using TMNodePair::TMNodePair;
  TMNodeClass BraKetClass() const override { return &TGood::StaticClassInfo(); }
  std::string PairName() const override { return "P"; }
};

// Forgot ORV_CLASS: it would pass for TGood.
class TUndeclared : public TGood {
public:
  using TGood::TGood;
};

class TUndeclaredPair : public TGoodPair {
public:
  using TGoodPair::TGoodPair;
};

// Finishes construction in its own entry point instead of the hook.
class TOwnEntry : public TMNode {
  ORV_CLASS(TOwnEntry, TMNode)
public:
  using TMNode::TMNode;
  void AfterConstruction() {}
};

void Uses(TMNode* owner) {
  TMNode::New<TGood>(owner);
  TMNodePair::New<TGoodPair>(owner, owner, owner);
  MNode::RegisterClass<TGood, TGood>();
#if defined(CASE_NEW)
  TMNode::New<TUndeclared>(owner);
#elif defined(CASE_PAIR)
  TMNodePair::New<TUndeclaredPair>(owner, owner, owner);
#elif defined(CASE_REGISTER)
  MNode::RegisterClass<TUndeclared, TGood>();
#elif defined(CASE_REGISTER_PARENT)
  MNode::RegisterClass<TGood, TUndeclared>();
#elif defined(CASE_ENTRY)
  TMNode::New<TOwnEntry>(owner);
#endif
}
