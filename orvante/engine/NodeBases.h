// The chain of node bases under the project root: nodes whose parameters
// stand as symbols in symbolic matrix elements, quantum-number services,
// project-wide values read from the root, loading and saving, unit settings,
// the root node itself and bra/ket pairs that need it.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvante/engine/ModelTypes.h"
#include "orvante/node/MNodePair.h"

// ---------------------------------------------------------------------------
// Nodes whose parameters stand as symbols in symbolic matrix elements.

class TMNodeWithVariables : public TMNodeWithParameters {
  ORV_CLASS(TMNodeWithVariables, TMNodeWithParameters)
public:
  using TMNodeWithParameters::TMNodeWithParameters;
  ~TMNodeWithVariables() override;

  // Item i's element timed as one section; what a worker job runs.
  virtual TMatrixElements DoSymbolicRotationalMatrixElement(int32_t i, int32_t k);
  // The base has none: "Not Yet Implemented".
  virtual TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k);
  // The variable of parameter i, named prefix + parameter name, holding the
  // parameter's value. The list is made on the main thread only.
  virtual TSortedVariableNode* ParameterVariable(int32_t i, const std::string& prefix);
  virtual int32_t NParameterVariables();
  // Derives every non-zero parameter's elements (on the workers when the
  // pool has threads), merges each with its variable and compiles the sum
  // into Plain; for k <= 0 also the symmetrised set. Main thread only.
  void DoCheckMatrixElementsAvailable(TMatrixElements& plain, TMatrixElements& symmetrized,
                                      int32_t k);
  void SetCachedInformationPresent();
  int32_t ReadVersion() const { return Mixture::ReadVersion(this); }

  TMatrixElements MergedElements; // the node's merged matrix elements

private:
  std::unique_ptr<TVariableList> m_variables;
  std::vector<TSortedVariableNode*> m_variableNodes; // [0] unused
  std::string m_variablePrefix;
};

// Quantum-number descriptions and the level-list commands of a molecule tree.
class TQnoInfoMNode : public TMNodeWithVariables {
  ORV_CLASS(TQnoInfoMNode, TMNodeWithVariables)
public:
  using TMNodeWithVariables::TMNodeWithVariables;
  // The owner's description; the owner must be a TQnoInfoMNode.
  virtual TQnoInfo QnoInfo(TQnoType q);
  void AddHandlers() override;
  void LevelListBySymmetry(TMNode* sender);
  void LevelListByEnergy(TMNode* sender);
  void PartitionFunctionTable(TMNode* sender);
};

// Project-wide values every node reads from its root.
class TMixtureMNode : public TQnoInfoMNode {
  ORV_CLASS(TMixtureMNode, TQnoInfoMNode)
public:
  using TQnoInfoMNode::TQnoInfoMNode;
  double BoltzmannConstant() const;
  int32_t Precision() const;
  TQuantumNumberFormat QuantumNumberFormat() const;
  std::string QuantumNumberToStr(int32_t q) const;
  // "Bad quantum number format:" + text when the text does not parse.
  int32_t StrToQuantumNumber(std::string_view text) const;
  static std::string QuantumNumberToStr(const TMixtureMNode* node, int32_t q);
};

// Loading a node from and saving it to a project file.
class TStreamableMNode : public TMixtureMNode {
  ORV_CLASS(TStreamableMNode, TMixtureMNode)
public:
  using TMixtureMNode::TMixtureMNode;
  virtual void LoadFromFile(const std::string& fileName);
  int32_t LoadFromStream(TStream& stream, const std::string& fileName, bool showWarnings);
  virtual int32_t MergeFromStream(TStream& stream, const std::string& fileName, bool showWarnings);
  virtual void SaveToFile(const std::string& fileName);
  std::string FileDirectory; // with a trailing separator; empty until loaded or saved
  // The comments before the root element of the file the node was loaded
  // from; a save writes them back in front of it.
  std::vector<std::string> LeadingComments;

protected:
  // Those of the document MergeFromStream read last.
  std::vector<std::string> m_readComments;
};

// Typed access to the unit settings of a node.
class TUnitsMNode : public TStreamableMNode {
  ORV_CLASS(TUnitsMNode, TStreamableMNode)
public:
  using TStreamableMNode::TStreamableMNode;
  TIntensityUnits GetIntensityUnits(int32_t i) const { return TIntensityUnits(GetSetting(i)); }
  TResonanceUnits GetUnits(int32_t i) const { return TResonanceUnits(GetSetting(i)); }
  // Always notifies; marks the node modified only across the boundary of
  // the population-distribution units.
  void SetIntensityUnits(int32_t i, TIntensityUnits value);
  void SetUnits(int32_t i, TResonanceUnits value) { SetSetting(i, int32_t(value)); }
  std::string UnitsName() const { return Units::NameOfUnit(GetUnits(1)); }
  std::string UnitsTypeName() const { return Units::TypeOfUnit(GetUnits(1)); }
};

// The vertical range shared by simulations and plots: parameters Ymin (3)
// and Ymax (4), settings AutoMin (7) and AutoMax (8).
class TStretchableMNode : public TUnitsMNode {
  ORV_CLASS(TStretchableMNode, TUnitsMNode)
public:
  using TUnitsMNode::TUnitsMNode;
  enum : int32_t { pYmin = 3, pYmax = 4, sAutoMin = 7, sAutoMax = 8 };
};

// The root of a tree: its name table, the version of the file being read and
// the flag that some node holds calculated results.
class TRootMNode : public TUnitsMNode {
  ORV_CLASS(TRootMNode, TUnitsMNode)
public:
  explicit TRootMNode(TMNode* owner) : TUnitsMNode(owner, MNode::NHashBuckets) {}
  ~TRootMNode() override;
  void ClearCache(bool all) override;
  void BeginPaste() override;
  // Implemented by the project root; other roots raise the abstract error.
  virtual void PrepareForFit(TFitType fitType, TRootMNode* other);
  // Renames without the rename notification and without marking.
  static void SetNameQuietly(TMNode* node, const std::string& name);

  int32_t FileVersion = 0;
  std::atomic<bool> CachedInformationPresent{false};
};

// A bra/ket pair that needs the root services of the model.
class TRootedMNodePair : public TMNodePair {
  ORV_CLASS(TRootedMNodePair, TMNodePair)
public:
  using TMNodePair::TMNodePair;
  void SetCachedInformationPresent();
  int32_t ReadVersion() const { return Mixture::ReadVersion(this); }
};
