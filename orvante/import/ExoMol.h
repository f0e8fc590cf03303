// ExoMol line lists: a states file (one energy level per ID) and one or more
// transitions files (upper ID, lower ID, Einstein A) make an external-list
// molecule that can be simulated at any temperature.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/import/ExternalList.h"
#include "orvante/import/SimpleQnos.h"

class TTextStream;

// Values by state ID. The IDs come from the file and may be anything up to
// 2^31 - 1, so no one ID may size anything: IDs below a bound that grows
// with the number of values set live in a dense array, the others (a sparse
// or oddly numbered file) in a hash map. An ID never set reads as T().
template <class T> class TExoMolIDMap {
public:
  // Room to spare in the dense part beyond twice the values set.
  static constexpr int64_t Slack = 1024;

  const T* Find(int32_t ID) const {
    if (ID >= 0 && size_t(ID) < m_dense.size()) return &m_dense[size_t(ID)];
    auto it = m_sparse.find(ID);
    return it == m_sparse.end() ? nullptr : &it->second;
  }
  T Get(int32_t ID) const {
    const T* p = Find(ID);
    return p ? *p : T();
  }
  void Set(int32_t ID, T Value) {
    ++m_sets;
    if (ID >= 0 && size_t(ID) >= m_dense.size() && int64_t(ID) < Bound())
      Grow(std::min<int64_t>(std::max<int64_t>(int64_t(ID) + 1, 2 * int64_t(m_dense.size())),
                             Bound()));
    if (ID >= 0 && size_t(ID) < m_dense.size())
      m_dense[size_t(ID)] = std::move(Value);
    else
      m_sparse[ID] = std::move(Value);
  }
  // Makes the dense part ready for Count values up to MaxID at once.
  void Reserve(int32_t MaxID, int64_t Count) {
    m_sets = std::max<int64_t>(m_sets, Count);
    Grow(std::min<int64_t>(int64_t(MaxID) + 1, Bound()));
  }
  void Clear() {
    m_dense.clear();
    m_dense.shrink_to_fit();
    m_sparse.clear();
    m_sets = 0;
  }
  void ShrinkToFit() { m_dense.shrink_to_fit(); }
  bool Empty() const { return m_dense.empty() && m_sparse.empty(); }
  // Places held by the dense part (for the checks on its size).
  size_t DenseSize() const { return m_dense.size(); }
  // F(ID, Value) for every place held, in ascending ID order.
  template <class F> void ForEach(F&& f) const {
    std::vector<int32_t> ids;
    ids.reserve(m_sparse.size());
    for (const auto& kv : m_sparse)
      ids.push_back(kv.first);
    std::sort(ids.begin(), ids.end());
    auto it = ids.begin();
    for (; it != ids.end() && *it < 0; ++it)
      f(*it, m_sparse.at(*it));
    for (size_t id = 0; id < m_dense.size(); ++id)
      f(int32_t(id), m_dense[id]);
    for (; it != ids.end(); ++it)
      f(*it, m_sparse.at(*it));
  }

private:
  int64_t Bound() const { return 2 * m_sets + Slack; }
  void Grow(int64_t n) {
    if (n <= int64_t(m_dense.size())) return;
    const size_t old = m_dense.size();
    m_dense.resize(size_t(n));
    // Keys the dense part now covers move into it, so that each ID has
    // one place.
    for (auto it = m_sparse.begin(); it != m_sparse.end();) {
      if (it->first >= 0 && size_t(it->first) >= old && size_t(it->first) < m_dense.size()) {
        m_dense[size_t(it->first)] = std::move(it->second);
        it = m_sparse.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::vector<T> m_dense;
  std::unordered_map<int32_t, T> m_sparse;
  int64_t m_sets = 0;
};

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
  // The step of the last written digit of the coarsest energy of the states
  // files read (cm-1); 0 when not known (states read from a project, whose
  // energies are written exactly).
  double EnergyStep() const { return m_energyStep; }

  void LoadTransFile(const std::string& FileName);
  void LoadFromTransFileClick();

  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  void AddHandlers() override;
  // The states-file text of the manifold, as the project element keeps it.
  std::string StatesText();

private:
  void SetEntry(int32_t ID, const TExoMolStateEntry& E);
  TExoMolIDMap<TExoMolStateEntry> m_map;
  int32_t m_mapLength = 0;
  int32_t m_stateCount = 0;
  double m_energyStep = 0;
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
  // At the print levels that list lines, each line goes to the listing too.
  // (The base's per-pair overload stays callable.)
  using TTransitionMoments::AddToSpectrum;
  void AddToSpectrum(TSpectrum* Spectrum, TSimulation* Simulation,
                     std::unique_ptr<Exception>& Problem, int32_t UpperJ, int32_t LowerJ,
                     int32_t DeltaJ, const TOnAddLine* OnAddLine, TPrintLevel PrintLevel);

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
                     std::unique_ptr<Exception>& Problem, TSimulation* Simulation, int32_t InitialJ,
                     int32_t InitialSym, int32_t FinalJ, int32_t FinalSym,
                     TManifold* InitialManifold, TManifold* FinalManifold, int32_t DeltaJ,
                     TTransitionMoments* TransitionMoments, TTransitionMoment* TransitionMoment,
                     TState* InitialState, TState* FinalState, bool WithPerturbations,
                     bool KeepZeroLines, uint8_t OmitNuclei, const TOnAddLine* OnAddLine) override;
  using TMolecule::AddToSpectrum;
  void AddHandlers() override;
};

// ---------------------------------------------------------------------------
// ExoMol files read as observations. The quanta of a state are taken from
// its states line by character columns that the file's directives point
// out ("statecols", "qnocols", "symcols"); the columns count from the first
// character after J (the part of the line a states file leaves free).

// A states line kept for the transitions reader; Rest empty: no state.
struct TExoMolStateLine {
  int32_t J = 0; // doubled
  std::string Rest;
};

class TExoMolBaseReader : public TObservationsReader {
public:
  explicit TExoMolBaseReader(TMixture* mixture);
  explicit TExoMolBaseReader(TObservationsReader* parent);
  ~TExoMolBaseReader() override;
  bool HandleDirective(bool& Handled) override;
  // Reads the file, then says once how many of its lines named no state.
  int32_t ReadStream(TStream* stream, const std::string& name) override;

  // Reads a states file into StateLines.
  void AddStates(const std::string& FileName);
  // Q[0] := J, then the words of the quanta columns (and the symmetry
  // columns' code); the number of quanta, 0 after a reported error.
  int32_t ReadQnos(int32_t J, int32_t (&Q)[SimpleQnos::MaxQnosPerState], const std::string& Line);
  // The manifold and state named by the state columns; false after a
  // reported error.
  bool ReadState(TManifold*& Manifold, TState*& State, const std::string& Line);
  // Reports Message, then logs a column ruler and Line.
  void ShowFieldsErr(const std::string& Message, const std::string& Line);

  std::vector<int32_t> StateCols, QnoCols, SymCols;
  // One separator per state-column pair; the first is empty.
  std::vector<std::string> StateNames;
  TExoMolIDMap<TExoMolStateLine> StateLines;
  int32_t ExtraCode = -1;
  TMolecule* LineMolecule = nullptr;
  bool AddingStates = false;
  SimpleQnos::TConversionContext Conversion;

protected:
  void LoadArray(std::vector<int32_t>& Array, bool WithNames);
  // The conversion of the quanta in Obs's levels; false after a reported
  // error.
  bool Convert(TState* UpperState, TState* LowerState, int32_t NQN,
               const int32_t (&Qnos)[2 * SimpleQnos::MaxQnosPerState], const std::string& Line,
               bool WithRuler);

  // True for a level whose states line named no state (no state columns,
  // no default state) in a molecule of several states: it was taken from
  // the default manifold, which may not be the file's; the manifold is
  // noted for the warning at the end of the file.
  bool Unnamed(const TState* State, TManifold* Manifold);
  // The lines with such a level.
  int32_t UnnamedLines = 0;

private:
  // The enclosing reader that is adding states into this one's table.
  TExoMolBaseReader* m_statesOwner = nullptr;
  std::vector<std::string> m_defaultsUsed;
};

// ".states" lines as lower-level energies.
class TExoMolReader : public TExoMolBaseReader {
public:
  using TExoMolBaseReader::TExoMolBaseReader;
  bool DoReadOneLine() override;
};

// ".states" lines collected for the transitions reader: no observations.
class TExoMolTransStateReader : public TExoMolBaseReader {
public:
  using TExoMolBaseReader::TExoMolBaseReader;
  bool DoReadOneLine() override;
};

// ".trans" lines as Einstein-A intensities.
class TExoMolTransReader : public TExoMolBaseReader {
public:
  using TExoMolBaseReader::TExoMolBaseReader;
  bool DoReadOneLine() override;
  bool UnitsChecked = false;

private:
  bool m_statesLoaded = false;
};

namespace ExoMol {
// The importer of ".states" files; the caller owns the mixture.
std::unique_ptr<TMixture> ImportExoMolFile(TTextStream& Stream);
// Asks for a transitions file; empty when cancelled.
std::string PromptForTransFile();
// Registers the classes, the importer and the observation readers.
void Init();
// The observation readers' registration (called by Init).
void InitReaders();
} // namespace ExoMol
