// Transition moments: the group of operators between two manifolds, each
// operator kind, the squared transition matrices of a pair of blocks and
// their cache, axis switching and transition functions.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvante/engine/DRintensity.h"
#include "orvante/engine/Interlock.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/engine/StateFunctions.h"

// The squared transition matrices of one pair of blocks: slot 0 every
// operator that is not a quadrupole moment (all ranks added), slot 1 the
// quadrupole moments. Rows are levels of the initial block, columns levels of
// the final block. Shared: a cached entry and its readers hold the same
// matrices.
struct TTransitionMatrices {
  std::shared_ptr<TComplexMatrix> Matrices[2];
  int32_t Count = 0;
  void Clear(bool FreeThem);
};

// The lines of one pair of blocks, in the order made, before the caller's
// filter, the printed list and the spectrum have seen them: made where the
// pair's transition matrix was (a worker, or the calling thread), handed on
// by the calling thread.
struct TPairLines {
  std::vector<TLine> Lines;
  std::vector<uint8_t> Swapped; // per line: the final level lies below the initial one
  // What ended the making, raised once the lines made before it are out.
  std::exception_ptr Error;
  void Clear();
};

// How the lines of a group between two manifolds are given positions above
// zero: their levels never exchanged, exchanged where the final level lies
// below the initial one, or always.
enum class TLevelExchange { leNever, leWhereBelow, leAlways };
// The rule for a molecule's group from manifold Mi to Mf: where the molecule
// keeps absolute energies or Mf is initial, by the energies; where Mf's
// lowest origin is below Mi's, always (whatever the sign: molecule types may
// rely on the manifold order); else never.
TLevelExchange LevelExchange(TMolecule* Mol, TManifold* Mi, TManifold* Mf);

// A group of transition-moment operators between two manifolds.
class TTransitionMoments : public TRootedMNodePair {
  ORV_CLASS(TTransitionMoments, TRootedMNodePair)
public:
  enum TIndex : int32_t { sColour = 1 };
  using TRootedMNodePair::TRootedMNodePair;

  TMNodeClass BraKetClass() const override;
  // "mu", numbered from 1 when the group is one of a chain.
  std::string PairName() const override;
  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnSetting(int32_t i) const override;
  bool IsSettingColour(int32_t i) const override { return i == sColour; }

  // Slots, in order.
  // Makes (and, with AddLines, emits) the lines of one pair of blocks; Ei is
  // the initial block. Problem is handed unchanged to the spectrum.
  virtual void AddToSpectrum(TSpectrum* Spectrum, TEigenvalues* Ei, TEigenvalues* Ef,
                             TTransitionMoment* TransitionMoment, TSimulation* Simulation,
                             bool AddLines, TPrintLevel PrintLevel, const TExcitation& Excitation,
                             std::unique_ptr<Exception>& Problem, bool KeepZeroLines,
                             const TOnAddLine* OnAddLine);
  // Fills Line for level i of Ei and level j of Ef; true when the levels
  // were swapped (the final level lies below the initial one).
  virtual bool MakeLine(TLine& Line, const TTransitionMatrices& Matrices, TEigenvalues* Ei,
                        TEigenvalues* Ef, int32_t i, int32_t j, const TExcitation& Excitation,
                        bool KeepZeroLines);
  virtual bool Allowed(int32_t J1, int32_t Sym1, int32_t J2, int32_t Sym2);

  // The cached or uncached squared matrices of a pair of blocks.
  TTransitionMatrices TransitionMatrix(TEigenvalues* Ei, TEigenvalues* Ef, bool WantResult,
                                       bool UseCache, TTransitionMoment* TransitionMoment,
                                       TSimulation* Simulation, TPrintLevel PrintLevel);
  // The basis-representation matrix of one doubled rank (null when NilIfZero
  // and nothing joins the two blocks).
  std::unique_ptr<TComplexMatrix>
  OriginalTransitionMatrix(TEigenvalues* Ei, TEigenvalues* Ef, int32_t Rank,
                           TTransitionMoment* TransitionMoment, bool ScaleMagnetic, bool Electric,
                           bool Magnetic, TSimulation* Simulation, bool NilIfZero);
  // Uses the cached matrices of the pair and the default excitation.
  bool MakeLine(TLine& Line, TEigenvalues* Ei, TEigenvalues* Ef, int32_t i, int32_t j,
                TSimulation* Simulation, bool KeepZeroLines);
  // The level pairs of the two blocks that the rules keep, in row-major
  // order of (initial level, final level), into Out. Only reads the model:
  // runs on a worker as well.
  void MakeLines(const TTransitionMatrices& Matrices, TEigenvalues* Ei, TEigenvalues* Ef,
                 const TExcitation& Excitation, bool KeepZeroLines, TPairLines& Out);
  // On the calling thread: each line made through the caller's filter to
  // the printed list and the spectrum, in order; then the failure that
  // ended the making, if any. The lines are used up.
  void EmitLines(TPairLines& Lines, TSpectrum* Spectrum, TPrintLevel PrintLevel,
                 std::unique_ptr<Exception>& Problem, const TOnAddLine* OnAddLine);
  // Every level pair of the two blocks that the rules keep goes to the
  // spectrum, in row-major order of (initial level, final level).
  void AddMatrixToSpectrum(const TTransitionMatrices& Matrices, TSpectrum* Spectrum,
                           TEigenvalues* Ei, TEigenvalues* Ef, TPrintLevel PrintLevel,
                           const TExcitation& Excitation, std::unique_ptr<Exception>& Problem,
                           bool KeepZeroLines, const TOnAddLine* OnAddLine);
  // For importers: a spherical moment of a registered class, and a
  // spin-forbidden one.
  TSphericalTransitionMoment* AddTM(const std::string& ClassName, const std::string& BraName,
                                    const std::string& KetName, int32_t Component);
  TForbiddenTransitionMoment* AddForbidden(const std::string& BraName, const std::string& KetName,
                                           int32_t Component, bool Magnetic);

  TTransitionMoment* GetTransitionMoment(int32_t i) const;
  TMolecule* Molecule() const;
  TMixture* Mixture() const;

  int32_t NRanks = 0;
  int32_t NQuadrupole = 0;
  TTransitionMoments* NextGroup = nullptr; // the molecule's chain of this pair of manifolds
  int32_t GroupIndex = 0;
  int32_t MaxRank = -2; // doubled; -2 without operators
  // Per side (0 bra manifold, 1 ket manifold) and state index within the
  // manifold: the head of the list of children that involve that state.
  std::array<std::vector<TTransitionMoment*>, 2> FirstMoment;
  bool NoTriangleTest = false;

private:
  // The owners found at the last fix-up, so that the line loop does not
  // search for them per line; used while the owner is still the one seen.
  void CacheOwners();
  TMNode* m_ownerSeen = nullptr;
  TMolecule* m_molecule = nullptr;
  TSpecies* m_species = nullptr;
  TMixture* m_mixture = nullptr;

public:
  TSpecies* Species() const;
};

// The squared matrices of one (final block, group, simulation), kept in the
// initial block's list and computed once while other threads wait. The list
// and its entries are guarded by the molecule's transition-matrix lock.
class TCachedTransitionMatrix : public TInterlockedComponent {
public:
  TCachedTransitionMatrix() = default;
  ~TCachedTransitionMatrix() override;

  TEigenvalues* Initial = nullptr; // rows; the owner of the list
  TEigenvalues* Final = nullptr;   // columns
  TTransitionMatrices Matrices;
  TPrintLevel PrintLevel = TPrintLevel::plDefault;
  TTransitionMoments* TransitionMoments = nullptr;
  TSimulation* Simulation = nullptr;
  bool Empty = false; // the computation gave no matrix
  // Bytes of the matrices, as counted in the cache's byte count.
  int64_t MemoryUsed() const;

protected:
  void DoMake(uintptr_t attributes) override;
  bool HasCorrectAttributes(uintptr_t attributes) override;

private:
  int64_t m_accounted = 0;
};

// The transition matrix and the lines of one pair of blocks, made on a
// worker during a molecule's walk and emitted later by the calling thread.
class TPairLineJob : public TInterlockedComponent {
public:
  TPairLineJob() = default;
  ~TPairLineJob() override;
  TTransitionMoments* Group = nullptr;
  TEigenvalues* Ei = nullptr;
  TEigenvalues* Ef = nullptr;
  TSimulation* Simulation = nullptr;
  TPrintLevel PrintLevel = TPrintLevel::plDefault;
  TExcitation Excitation;
  bool KeepZeroLines = false;
  TPairLines Lines; // a failure is kept here, never in the component
  bool Taken = false;
  bool KeepMatrix = true; // the matrix goes to the cache as well as into the lines

protected:
  void DoMake(uintptr_t attributes) override;
  bool HasCorrectAttributes(uintptr_t attributes) override;

private:
  std::atomic<bool> m_made{false};
};

// A walk that makes lines pair by pair, on the calling thread or in pair
// jobs, wants each pair's transition matrix once, for the pair's lines:
// while this scope is open on the walking thread the matrix is made for its
// lines and freed with them, never kept in the initial block's list, so the
// memory of a line list's run grows with the largest pair, not with the
// whole model. A later request makes the matrix again, to the same bits.
class TUnkeptMatrices {
public:
  explicit TUnkeptMatrices(bool on);
  ~TUnkeptMatrices();
  TUnkeptMatrices(const TUnkeptMatrices&) = delete;
  TUnkeptMatrices& operator=(const TUnkeptMatrices&) = delete;
  static bool On();

private:
  bool m_outer;
};

// The pair jobs of one walk of a molecule on the pool, open on the calling
// thread while the walk runs: the second pass queues a job for each pair,
// the third takes them in walk order. Freed only with the pool idle (a
// worker may still be finishing a job nobody waits for).
class TPairLineJobs {
public:
  TPairLineJobs();
  ~TPairLineJobs();
  TPairLineJobs(const TPairLineJobs&) = delete;
  TPairLineJobs& operator=(const TPairLineJobs&) = delete;
  // The jobs of the walk the calling thread is in, or null.
  static TPairLineJobs* Current();
  void Queue(TTransitionMoments* Group, TEigenvalues* Ei, TEigenvalues* Ef, TSimulation* Simulation,
             TPrintLevel PrintLevel, const TExcitation& Excitation, bool KeepZeroLines);
  // The job queued for the pair with these conditions, made (here if no
  // worker came to it), or null.
  TPairLineJob* Take(TTransitionMoments* Group, TEigenvalues* Ei, TEigenvalues* Ef,
                     TSimulation* Simulation, bool KeepZeroLines);
  // Waits for the jobs not taken among the first End queued and makes room
  // in the list for all their lines at once, when each of them will go
  // into it as made. `Stretches` more like them are still to come.
  void ReserveIn(TLineList* List, size_t End, size_t Stretches = 0);
  // Jobs queued so far.
  size_t Queued() const { return m_queued; }
  // Lines of a job taken for a plain line list wait to go into it with the
  // lines of the jobs taken after it, in one copy on the pool; Flush puts
  // in what waits (a failure of a job is raised once its lines and those
  // before it are in, as one job at a time would have).
  void Collect(TLineList* List, TPairLineJob* Job, TResonanceUnits Units, bool Lineshape);
  // With `leave` the lines may still be going in on return (the walk goes
  // on to the next stretch meanwhile); every later Flush, ReserveIn and
  // FinishCopies ends that first.
  void Flush(bool leave = false);
  void FinishCopies();
  // A walk by stretches of J takes the lines of each stretch while the
  // next ones are made: the buffers freed are taken again by the jobs of
  // the following stretches, so their pages stay with the process until
  // the walk ends rather than being faulted in afresh.
  bool KeepFreedPages = false;

private:
  // The jobs in queueing order, made a block at a time: one allocation per
  // job was a few percent of the calling thread's walk.
  static constexpr size_t JobBlock = 64;
  std::vector<std::unique_ptr<TPairLineJob[]>> m_jobBlocks;
  size_t m_queued = 0;
  TPairLineJob* JobAt(size_t k) const { return &m_jobBlocks[k / JobBlock][k % JobBlock]; }
  std::vector<TPairLineJob*> m_collected;
  std::vector<TPairLineJob*> m_going; // lines of a left Flush still going in
  TLineList* m_goingList = nullptr;
  TLineList* m_collectList = nullptr;
  TResonanceUnits m_collectUnits = TResonanceUnits::cm1;
  bool m_collectLineshape = false;
  size_t m_next = 0;        // the first job not taken, in queueing order
  size_t m_handedBytes = 0; // lines of jobs taken since memory was last given back
  TPairLineJobs* m_outer;
};

namespace Mixture {
// The blocks a whole spectrum's walk takes per stretch of initial J (0: the
// default for the pool's size). The lines do not depend on it.
void SetLineWindowBlocks(int32_t blocks);
} // namespace Mixture

// One transition-moment operator of a group. Bra and ket are states of the
// group's bra and ket manifolds.
class TTransitionMoment : public TRootedMNodePair {
  ORV_CLASS(TTransitionMoment, TRootedMNodePair)
public:
  using TRootedMNodePair::TRootedMNodePair;
  // The symbolic lists go first: their trees refer to the strength variable.
  ~TTransitionMoment() override;

  // Slots, in order.
  // True when some component of the operator can join the doubled
  // projections P1 and P2.
  virtual bool CheckProjections(int32_t P1, int32_t P2);
  virtual bool CheckMatrixElementsAvailable();

  // The element between two basis functions (bra state's molecule type),
  // with the unit factors of the kind.
  Complex MatrixElement(TBasisState* Bra, TBasisState* Ket, bool ScaleMagnetic);
  // The molecule's symmetry selection rule for this operator.
  bool Allowed(int32_t Sym1, int32_t Sym2);
  TState* BraState() const;
  TState* KetState() const;
  TTransitionMoments* Group() const;
  TMolecule* Molecule() const;
  TMixture* Mixture() const;

  // A moment of class Cls made as importers do: the node, then the names of
  // its bra and ket states.
  static TTransitionMoment* Create(TMNodeClass Cls, TMNode* Owner, const std::string& BraName,
                                   const std::string& KetName);
  // Forwards to the bra state (its meaning of MainList and Listing).
  TMatrixElements SymbolicMatrixElements(bool A, bool MainList, bool Listing);
  // The reduced elements and line strengths; true when something was shown.
  bool ShowSymbolicMatrixElements(TextChannel& Text, const std::string& Prefix);
  // The list the rotational factor is checked against: Elements itself
  // when the molecule has no nuclei.
  TMatrixElements& RotationalList() { return RotationalShared ? Elements : RotationalElements; }
  TSortedVariableNode* StrengthNode();

  TMNodeClass BraKetClass() const override;
  TMNode* BraOwner() const override;
  TMNode* KetOwner() const override;
  std::unique_ptr<Exception> FixupProperties() override;
  void SetParameter(int32_t i, double value) override;
  void PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const override;
  void AddHandlers() override;
  bool IsValidChildClass(TMNodeClass cls) const override;

  TMatrixElements Elements;
  TMatrixElements RotationalElements;
  TMatrixElements SymmetrizedElements;
  TMNode* AxisSwitch = nullptr; // a TAxisSwitch child
  int32_t NPerturbations = 0;
  TTransitionFunction* TransitionFunction = nullptr;
  int32_t Rank = 2; // doubled
  int32_t ConjugationSign = 1;
  std::array<TTransitionMoment*, 2> Next{nullptr, nullptr}; // the group's per-state lists
  bool NoSymbolicElements = false;
  bool SymbolicAvailable = false;
  bool Magnetic = false;
  bool NuclearMagnetons = false;
  int32_t Component = 0; // doubled; spherical kinds resolve "auto" into it
  // The molecule's cached symmetry verdict: 0 not decided, 1 possible,
  // 2 forbidden. Threads that decide at once write the same value.
  std::atomic<uint8_t> AllowedVerdict{0};
  bool RotationalShared = true;
  std::unique_ptr<TSortedVariable> StrengthVariable;
  // The perturbation children, in child order (made by the fix-up).
  std::vector<TPerturbation*> IntensityPerturbations;
  // The 0-based nucleus a nuclear magnetic moment acts on; -1 for the
  // other kinds (read in element assembly in place of a class test).
  int32_t MagneticNucleus = -1;

private:
  void DiscardSymbolicLists();
};

// The kinds of operator. Their constructors set the kind flags; their
// bodies live with the operators.
class TSingleTransitionMoment : public TTransitionMoment {
  ORV_CLASS(TSingleTransitionMoment, TTransitionMoment)
public:
  enum TIndex : int32_t { pStrength = 1 };
  using TTransitionMoment::TTransitionMoment;
  std::string HelpOnParameter(int32_t i) const override;

protected:
  void Constructed() override;
};

class TNuclearMagneticMoment : public TTransitionMoment {
  ORV_CLASS(TNuclearMagneticMoment, TTransitionMoment)
public:
  enum TIndex : int32_t { pgN = 1, sNucleus = 1 };
  using TTransitionMoment::TTransitionMoment;
  std::string PairName() const override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  std::unique_ptr<Exception> FixupProperties() override;

protected:
  void Constructed() override;
};

class TBaseRotationalTransitionMoment : public TSingleTransitionMoment {
  ORV_CLASS(TBaseRotationalTransitionMoment, TSingleTransitionMoment)
public:
  using TSingleTransitionMoment::TSingleTransitionMoment;
  // Obsolete "C" and "D" values become a custom transition function.
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
};

class TRotationalTransitionMoment : public TSingleTransitionMoment {
  ORV_CLASS(TRotationalTransitionMoment, TSingleTransitionMoment)
public:
  using TSingleTransitionMoment::TSingleTransitionMoment;
  std::string PairName() const override { return "gr"; }
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;

protected:
  void Constructed() override;
};

class TCartesianTransitionMoment : public TBaseRotationalTransitionMoment {
  ORV_CLASS(TCartesianTransitionMoment, TBaseRotationalTransitionMoment)
public:
  enum TIndex : int32_t { sAxis = 1 };
  using TBaseRotationalTransitionMoment::TBaseRotationalTransitionMoment;
  TabcAxis GetAxis() const { return TabcAxis(GetSetting(sAxis)); }
  void SetAxis(TabcAxis a) { SetSetting(sAxis, int32_t(a)); }
  std::string PairName() const override;
  std::string HelpOnSetting(int32_t i) const override;
  std::unique_ptr<Exception> FixupProperties() override;
};

class TSphericalTransitionMoment : public TBaseRotationalTransitionMoment {
  ORV_CLASS(TSphericalTransitionMoment, TBaseRotationalTransitionMoment)
public:
  enum TIndex : int32_t { sRank = 1, sComponent };
  static constexpr int32_t AutoComponent = -9999; // any value <= it means auto
  using TBaseRotationalTransitionMoment::TBaseRotationalTransitionMoment;
  bool AutoSet() const { return GetSetting(sComponent) <= AutoComponent; }
  // "T(rank)" or "T(rank,component)".
  std::string SphericalName() const;
  // "", "(component)" or "(rank,component)" for a rank-1 operator of rank
  // OneRank (doubled).
  std::string MagneticName(int32_t OneRank) const;
  std::string PairName() const override { return SphericalName(); }
  std::string HelpOnSetting(int32_t i) const override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  void SetSetting(int32_t i, int32_t value) override;
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  std::string SettingToPrettyStr(int32_t i) const override;
  bool IsSettingQuantum(int32_t i) const override { return i == sRank || i == sComponent; }
  std::unique_ptr<Exception> FixupProperties() override;

protected:
  // The help on the rank setting: what a rank-1 operator of this kind is.
  virtual std::string RankHelp() const;
};

class TMagneticTransitionMoment : public TSphericalTransitionMoment {
  ORV_CLASS(TMagneticTransitionMoment, TSphericalTransitionMoment)
public:
  using TSphericalTransitionMoment::TSphericalTransitionMoment;
  std::string PairName() const override { return MagneticName(2); }

protected:
  void Constructed() override;
  std::string RankHelp() const override;
};

class TSpinTransitionMoment : public TMagneticTransitionMoment {
  ORV_CLASS(TSpinTransitionMoment, TMagneticTransitionMoment)
public:
  using TMagneticTransitionMoment::TMagneticTransitionMoment;
  std::string PairName() const override { return "gS" + MagneticName(2); }
};

class TOrbitalTransitionMoment : public TMagneticTransitionMoment {
  ORV_CLASS(TOrbitalTransitionMoment, TMagneticTransitionMoment)
public:
  using TMagneticTransitionMoment::TMagneticTransitionMoment;
  std::string PairName() const override { return "gL" + MagneticName(2); }
};

class TQuadrupoleTransitionMoment : public TSphericalTransitionMoment {
  ORV_CLASS(TQuadrupoleTransitionMoment, TSphericalTransitionMoment)
public:
  using TSphericalTransitionMoment::TSphericalTransitionMoment;
  std::string PairName() const override { return "Q" + MagneticName(4); }

protected:
  std::string RankHelp() const override;
};

class TForbiddenTransitionMoment : public TSphericalTransitionMoment {
  ORV_CLASS(TForbiddenTransitionMoment, TSphericalTransitionMoment)
public:
  enum TIndex : int32_t { sMagnetic = 3 };
  using TSphericalTransitionMoment::TSphericalTransitionMoment;
  std::string PairName() const override { return "f" + SphericalName(); }
  std::string HelpOnSetting(int32_t i) const override;
  std::unique_ptr<Exception> FixupProperties() override;
};

// Axis-switching angles of a moment of an asymmetric-top molecule.
class TAxisSwitch : public TMNode {
  ORV_CLASS(TAxisSwitch, TMNode)
public:
  enum TIndex : int32_t { pChi = 1, pTheta, pPhi };
  using TMNode::TMNode;
  std::string HelpOnParameter(int32_t i) const override;
  // Under a spherical or Cartesian moment of an asymmetric-top molecule that
  // has no axis switch yet.
  static bool ClassCanBeChildOf(const TClassInfo*, const TPersistentObject* parent);
};
