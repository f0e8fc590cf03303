// ExoMol line lists: a states file (one energy level per ID) and one or more
// transitions files (upper ID, lower ID, Einstein A) make an external-list
// molecule that can be simulated at any temperature.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvante/ExternalList.h"
#include "orvante/Mixture.h"

class TTextStream;

// Where the state of one ID stands: its doubled J and its level number
// (from 1) in the block of that J; level 0: no state has the ID.
struct TExoMolStateEntry {
  int32_t J = 0;
  int32_t Level = 0;
};

class TExoMolManifold : public TExternalManifold {
  ORV_CLASS(TExoMolManifold, TExternalManifold)
public:
  using TExternalManifold::TExternalManifold;

  // IDs at or above this are refused: the map's length (highest ID + 1)
  // must stay a 32-bit number.
  static constexpr int32_t MaxStateID = 0x7FFFFFFE;
  // The largest doubled J a states line may give.
  static constexpr int32_t MaxDoubledJ = 65534;

  // Reads a states file; the largest doubled J read, -1 when none. The file
  // is read whole before the manifold changes, so a failed read leaves it as
  // it was. A repeated ID replaces the earlier state (with a warning).
  int32_t ReadStatesFile(TTextStream& Stream);
  // The block and level of a state ID; false (Level 0) when no state has it.
  bool MapEV(int32_t ID, int32_t& Level, TExternalEigenvalues*& Block);
  // The entry of an ID (Level 0 when none).
  TExoMolStateEntry StateEntry(int32_t ID) const;
  // Highest ID + 1 (0 without states).
  int32_t StateMapLength() const { return m_mapLength; }
  int32_t StateCount() const { return m_stateCount; }

  void LoadTransFile(const std::string& FileName);
  void LoadFromTransFileClick();

  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  void AddHandlers() override;
  // The states-file text of the manifold, as the project element keeps it.
  std::string StatesText();

private:
  void SetEntry(int32_t ID, const TExoMolStateEntry& E);
  // IDs below the dense bound live in m_dense; the rest (a sparse or
  // oddly numbered file) in m_sparse. The dense part only grows in step
  // with the states read, never to a size one ID asks for.
  std::vector<TExoMolStateEntry> m_dense;
  std::unordered_map<int32_t, TExoMolStateEntry> m_sparse;
  int32_t m_mapLength = 0;
  int32_t m_stateCount = 0;
};

// One listed transition.
struct TExoMolTransition {
  int32_t UpperID = 0;
  int32_t LowerID = 0;
  double ACoefficient = 0; // s-1
};

class TExoMolTransitions : public TTransitionMoments {
  ORV_CLASS(TExoMolTransitions, TTransitionMoments)
public:
  using TTransitionMoments::TTransitionMoments;

  // Reads every transition of the stream and appends them only when the
  // whole stream was read; unknown IDs are dropped and counted. The number
  // appended.
  int32_t ReadTransStream(TTextStream& Stream);
  void LoadTransFile(const std::string& FileName);
  void LoadFromTransFileClick();
  void AddToSpectrum(TSpectrum* Spectrum, TSimulation* Simulation, std::unique_ptr<Exception>& Problem,
                     int32_t UpperJ, int32_t LowerJ, int32_t DeltaJ, const TOnAddLine* OnAddLine);

  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  void AddHandlers() override;
  std::string TransText() const;

  std::vector<TExoMolTransition> Transitions;
  // The names of the files loaded into this node in this session.
  std::vector<std::string> LoadedFiles;

private:
  void BraKet(TExoMolManifold*& Upper, TExoMolManifold*& Lower);
};

class TExoMolMolecule : public TExternalMolecule {
  ORV_CLASS(TExoMolMolecule, TExternalMolecule)
public:
  using TExternalMolecule::TExternalMolecule;

  void LoadTransFile(const std::string& FileName);
  void LoadFromTransFileClick();
  bool AddToSpectrum(TSpectrum* Spectrum, TPrintLevel PrintLevel, const TExcitation& Excitation,
                     std::unique_ptr<Exception>& Problem, TSimulation* Simulation,
                     int32_t InitialJ, int32_t InitialSym, int32_t FinalJ, int32_t FinalSym,
                     TManifold* InitialManifold, TManifold* FinalManifold, int32_t DeltaJ,
                     TTransitionMoments* TransitionMoments, TTransitionMoment* TransitionMoment,
                     TState* InitialState, TState* FinalState, bool WithPerturbations,
                     bool KeepZeroLines, uint8_t OmitNuclei, const TOnAddLine* OnAddLine) override;
  using TMolecule::AddToSpectrum;
  void AddHandlers() override;
};

namespace ExoMol {
// The importer of ".states" files; the caller owns the mixture.
std::unique_ptr<TMixture> ImportExoMolFile(TTextStream& Stream);
// Asks for a transitions file; empty when cancelled.
std::string PromptForTransFile();
void Init();
} // namespace ExoMol
