// Molecules whose levels (and, for the HITRAN kind, lines) come from a list
// read out of a foreign file instead of from a Hamiltonian. They take part
// in simulations, level listings and partition functions through the same
// block and population interfaces as every other molecule.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "utils/Vector.h"

class TExternalManifold;
class THITRANManifold;

// One block of listed levels: one J of one manifold, symmetry 0. Levels are
// numbered from 1; the energies live in the block's Energies vector, so the
// level count is what every listing reads.
class TExternalEigenvalues : public TEigenvalues {
public:
  TExternalEigenvalues(TManifold* Manifold, int32_t J);

  // The number of the first stored level that matches (label equal, or Q
  // empty; equal degeneracy; energy within Tol, strictly), else of a new
  // level. Only a positive Tol searches.
  int32_t AddLevel(double Energy, int32_t Degeneracy, const std::string& Quanta, double Tol);
  // Gives back the spare capacity of the level arrays.
  void FixMem();
  int32_t NLevels() const { return Energies ? Energies->Size() : 0; }
  const std::string& Quanta(int32_t i) const { return m_quanta[size_t(i - 1)]; }
  void SetStatisticalWeight(int32_t w) { m_statWeight = w; }

  double GetEnergy(int32_t i) override;
  int32_t Degeneracy(int32_t i) override;
  int32_t StatisticalWeight(int32_t i) override { return m_statWeight; }
  int32_t SpinSpecies(int32_t) override { return 1; }
  int32_t Qno(int32_t i, TQnoType QnoType) override;
  int32_t TrackIndex(int32_t) override { return 0; }
  std::string DominantLabel(int32_t i, TQuantumNumberFormat Format) override;
  std::string StateLabelKey(int32_t) override { return {}; }
  int32_t JDeadjustedSym(int32_t) override { return 0; }
  std::string TxName(int32_t, TEigenvalues*, int32_t) override { return {}; }

private:
  int32_t m_statWeight = 0;
  std::vector<int32_t> m_degeneracies;
  std::vector<std::string> m_quanta;
  // Search indexes: the levels of each label in storage order, and of each
  // degeneracy by energy, so a long list is not searched level by level.
  // Built at the first search: a list that never searches (ExoMol states,
  // millions of them) pays neither their time nor their memory.
  void BuildIndexes();
  bool m_indexed = false;
  std::unordered_map<std::string, std::vector<int32_t>> m_byLabel;
  std::unordered_map<int32_t, std::multimap<double, int32_t>> m_byDegeneracy;
  // The levels by energy of the degeneracy asked for last (a block's levels
  // mostly share one).
  std::multimap<double, int32_t>& ByEnergy(int32_t g);
  int32_t m_lastDegeneracy = 0;
  std::multimap<double, int32_t>* m_lastByEnergy = nullptr;
};

// The base of every external-list molecule: one symmetry, no levels of its own.
class TExternalMolecule : public TMolecule {
  ORV_CLASS(TExternalMolecule, TMolecule)
public:
  using TMolecule::TMolecule;
  TQnoInfo QnoInfo(TQnoType Kind) override;
  int32_t JAdjustedSym(int32_t, int32_t Sym) override { return Sym; }
  int32_t LastSym() override { return 0; }
  bool Allowed(TTransitionMoment*, int32_t, int32_t) override { return true; }
};

// A manifold that stores listed levels, one block per J.
class TExternalManifold : public TManifold {
  ORV_CLASS(TExternalManifold, TManifold)
public:
  using TManifold::TManifold;
  ~TExternalManifold() override;

  // Always a new level.
  int32_t AddLevel(double Energy, int32_t Degeneracy, int32_t J, const std::string& Quanta);
  // The block of doubled J (-1: unknown), made on first use; a J beyond
  // MaxBlockJ raises (the block table is indexed by J).
  TExternalEigenvalues* Eigenvalues(int32_t J);
  static constexpr int32_t MaxBlockJ = 65534;
  // Only J and the creation flag count; nothing is calculated. With no
  // stored block: the empty block when asked to create, else null.
  TEigenvalues* Eigenvalues(int32_t J, int32_t Sym, TMatElemTypes Types,
                            const TStaticFields& Fields, bool Wait, TPrintLevel PrintLevel,
                            TState* State, bool WithPerturbations, uint8_t OmitNuclei,
                            bool Create) override;
  void ClearEigenvalues();
  // The stored blocks in index order (null slots skipped).
  std::vector<TExternalEigenvalues*> StoredBlocks() const;

  int32_t HalfSpin(uint8_t) override { return HalfSpinValue; }
  int32_t NSym() override { return 1; }
  int32_t FindJMin(int32_t Default, uint8_t OmitNuclei) override;
  // Far enough that a walk in steps of 2 from FindJMin meets every block.
  int32_t FindJMax(int32_t Default, uint8_t OmitNuclei) override;
  std::unique_ptr<Exception> FixupProperties() override;
  double Population(TEigenvalues* B, int32_t Level, TSimulation* Sim,
                    std::unique_ptr<Exception>& Problem, int32_t SpinMode) override;

  // The slot of doubled J: ((J or 1) + 1) div 2, so -1 (unknown) is slot 0
  // and integer and half-integer J of one integer part share a slot.
  static int32_t SlotOf(int32_t J) { return ((J | 1) + 1) / 2; }

  std::vector<std::unique_ptr<TExternalEigenvalues>> Blocks;
  int32_t HalfSpinValue = 0;
  int32_t BlockCount = 0;
};

class THITRANManifold : public TExternalManifold {
  ORV_CLASS(THITRANManifold, TExternalManifold)
public:
  using TExternalManifold::TExternalManifold;
  // The block of a level of degeneracy g and doubled J; an unknown J is
  // inferred from g / gDiv when the molecule's gDiv is set.
  TExternalEigenvalues* Eigenvalues(int32_t Degeneracy, int32_t J);
  // The same with the molecule's gDiv given.
  TExternalEigenvalues* Eigenvalues(int32_t Degeneracy, int32_t J, int32_t GDiv);
  using TExternalManifold::Eigenvalues;
  int32_t AddLevel(double Energy, int32_t Degeneracy, int32_t J, const std::string& Quanta,
                   double Tol);
  void ClearCache(bool recursive) override;
  // Stores each level's population at the first simulation's conditions as
  // the population parameter (0, 0, level).
  void AddAllLevels(TState* State) override;
};

// One listed line of a HITRAN-kind molecule.
struct TExternalEntry {
  int32_t LineNumber = -1;
  double Position = 0;
  double Strength = 0;
  double StrengthFromA = 0;
  double Width = 0;
  double LowerEnergy = 0; // NaN when not known
  int32_t LowerDegeneracy = 0;
  int32_t UpperDegeneracy = 0;
  int32_t LowerJ = -1; // doubled
  int32_t UpperJ = -1;
  THITRANManifold* LowerManifold = nullptr;
  THITRANManifold* UpperManifold = nullptr;
  std::string UpperQuanta;
  std::string LowerQuanta;
  int32_t UpperLevel = 0;
  int32_t LowerLevel = 0;

  TExternalEntry();
  // "upper - lower" when both are given, else their concatenation.
  std::string LineName() const;
};

class THITRANMolecule : public TExternalMolecule {
  ORV_CLASS(THITRANMolecule, TExternalMolecule)
public:
  enum TIndex : int32_t { pWScale = pAssumedOrigin + 1, pEDiff, pIScale, sgDiv = sAbsoluteE + 1 };
  using TExternalMolecule::TExternalMolecule;

  void AddEntry(const TExternalEntry& Entry);
  void AddEntry(TExternalEntry&& Entry);
  // Room for this many more entries, so that a list of known size is not
  // copied and faulted in again at each growth of the array.
  void ExpectEntries(size_t More);
  // The default manifold: the one with the empty name when there is one (it
  // is written as an empty field), else "Dummy", made on first use.
  THITRANManifold* DummyManifold();
  // The default manifold when the molecule has one, else null (made by none).
  THITRANManifold* DefaultManifoldIfAny();
  // What makes an entry one no HITRAN record could hold (J beyond 999.5, a
  // weight beyond seven digits); empty when it is sound.
  static std::string CheckEntry(const TExternalEntry& Entry);
  // The largest doubled J of an entry: three digits, or "999.5".
  static constexpr int32_t MaxEntryJ = 1999;
  static constexpr int32_t MaxEntryDegeneracy = 9999999;
  // The index (from 0) of the entry the line's levels belong to (filling
  // the line from it) and, with a name, whose name is that; -1 when none.
  int32_t FindLine(TLine& Line, const std::string& Name);
  const std::vector<TExternalEntry>& Entries() const { return m_entries; }
  int32_t EntryCount() const { return int32_t(m_entries.size()); }

  bool AddToSpectrum(TSpectrum* Spectrum, TPrintLevel PrintLevel, const TExcitation& Excitation,
                     std::unique_ptr<Exception>& Problem, TSimulation* Simulation, int32_t InitialJ,
                     int32_t InitialSym, int32_t FinalJ, int32_t FinalSym,
                     TManifold* InitialManifold, TManifold* FinalManifold, int32_t DeltaJ,
                     TTransitionMoments* TransitionMoments, TTransitionMoment* TransitionMoment,
                     TState* InitialState, TState* FinalState, bool WithPerturbations,
                     bool KeepZeroLines, uint8_t OmitNuclei, const TOnAddLine* OnAddLine) override;
  using TMolecule::AddToSpectrum;
  bool CanExchangeLevels(TManifold*, TManifold*) override { return true; }
  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  std::string HelpOnParameter(int32_t i) const override;

private:
  // The line's upper and lower blocks, with the 16-bit level check.
  void FillLevels(TLine& Line, const TExternalEntry& E);
  std::vector<TExternalEntry> m_entries;
  THITRANManifold* m_defaultManifold = nullptr;
  // Manifold pairs known to have their transition-moment group (both
  // orders), filled from the children at the first entry.
  struct TPairHash {
    size_t operator()(const std::pair<TManifold*, TManifold*>& p) const {
      return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
  };
  std::unordered_set<std::pair<TManifold*, TManifold*>, TPairHash> m_joined;
  bool m_joinedFilled = false;
  // The pair of the last entry, which m_joined holds.
  std::pair<TManifold*, TManifold*> m_lastJoined{nullptr, nullptr};
};

namespace ExternalList {
// The block that stands for "no levels" (made at start-up).
TEigenvalues* EmptyEigenvalues();
void Init();
void Done();
// The text of the entries, as the project element keeps it; and its reader
// for an element of the given file version (encoded a*1000000+b*1000+c).
std::string EntriesText(const THITRANMolecule* Molecule);
void ReadEntriesText(THITRANMolecule* Molecule, const std::string& Text, int32_t Version);
} // namespace ExternalList
