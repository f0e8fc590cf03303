// Node pairs: a quantity that connects a bra node and a ket node (a
// perturbation between two states, a moment between two manifolds). A pair
// keeps the names of its linked nodes so the link survives saving, copying
// and pasting, follows renames and deletions through change notifications,
// re-links by name after loading and composes its own name "<bra|P|ket>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvante/node/MNode.h"

class TMNodePair;

// A bra or ket name that names no node where the pair looks for it.
class ECantFindState : public Exception {
public:
  ECantFindState(const TMNodePair* pair, const std::string& missingName);
  const char* ClassName() const override { return "ECantFindState"; }
  std::string MissingName;
  const TMNodePair* Pair = nullptr;
};

class TMNodePair : public TMNodeWithParameters {
  ORV_CLASS(TMNodePair, TMNodeWithParameters)
public:
  explicit TMNodePair(TMNode* owner);
  // Bra and ket must not be null.
  TMNodePair(TMNode* owner, TMNode* bra, TMNode* ket);
  ~TMNodePair() override;
  // Creates a pair of class T linked to bra and ket, through the same
  // construction sequence as every node.
  template <class T> static T* New(TMNode* owner, TMNode* bra, TMNode* ket) {
    static_assert(std::is_base_of_v<TMNodePair, T>, "TMNodePair::New makes pairs only");
    return ClassInfoDetail::NewObject<T>(owner, bra, ket);
  }

  // The class bra and ket must be of; the middle part of the name.
  virtual TMNodeClass BraKetClass() const = 0;
  virtual std::string PairName() const = 0;
  // Where the bra is looked up (default: the pair's owner) and the ket
  // (default: where the bra is).
  virtual TMNode* BraOwner() const { return Owner(); }
  virtual TMNode* KetOwner() const { return BraOwner(); }

  TMNode* Bra() const { return m_bra; }
  TMNode* Ket() const { return m_ket; }
  const std::string& BraName() const { return m_braName; }
  const std::string& KetName() const { return m_ketName; }

  bool IsMNodePair() const override { return true; }
  std::string GetName() const override;
  // Ignores the argument: brings the stored name in line with GetName.
  void SetName(const std::string& newName) override;
  std::unique_ptr<Exception> SetBraKetNameE(const std::string& braName, const std::string& ketName,
                                            TMNode* node);
  void SetBraKetName(const std::string& braName, const std::string& ketName);
  std::unique_ptr<Exception> FixupName();
  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  void SetSetting(int32_t i, int32_t value) override;
  void AddHandlers() override;
  void SwapBraAndKet(TMNode* sender);
  bool SameBraKetAs(const TMNodePair* other) const;
  // A rename or the deletion of a linked node; the pair links of the node
  // layer call it for the pairs that link the sender.
  void DoMNodeChange(TMNode* sender, TMNodeChange change, int32_t index);
  // How many pair links point at the node.
  static int32_t LinkCount(const TMNode* node);
  // The pairs that link the sender follow its rename or deletion.
  static void FollowLinksOf(TMNode* sender, TMNodeChange change);
  // The order pairs were made in.
  uint64_t LinkSerial() const { return m_serial; }

protected:
  // Chains the pair under its composed name.
  void Constructed() override;

private:
  // Every change of a link goes through here, which keeps the index of the
  // pairs that link each node.
  void SetLink(TMNode*& slot, TMNode* node);
  // FixupName without its error: false when bra or ket is not found.
  bool LinkByNames();
  void RefreshNames();
  uint64_t m_serial;
  TMNode* m_bra = nullptr;
  TMNode* m_ket = nullptr;
  std::string m_braName;
  std::string m_ketName;
  std::string m_storedName; // the name the pair is chained under
};
