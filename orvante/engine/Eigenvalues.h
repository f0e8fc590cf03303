// Basis functions (light objects owned by their block), one Hamiltonian
// block of a manifold with its energies, vectors and derivatives, and the
// manifold's cache of blocks.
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

#include "orvante/engine/Interlock.h"
#include "orvante/engine/ModelTypes.h"
#include "orvante/engine/StaticField.h"
#include "utils/BigSet.h"
#include "utils/ShellSort.h"

// ---- Basis functions: light objects owned by their block.
class TBasisState {
public:
  // Appends the function to the block's basis (owner may be null).
  TBasisState(TEigenvalues* Owner, int32_t F, int32_t M, int32_t SymmetryNumber);
  virtual ~TBasisState() = default;
  TBasisState(const TBasisState&) = delete;
  TBasisState& operator=(const TBasisState&) = delete;

  virtual void CopyFrom(const TBasisState* Source, int32_t Index);
  // Enumerates the functions an intensity perturbation of Moment joins with
  // this one. The caller starts with Other null: the first call points it
  // at the calling thread's scratch function of the kind (a copy of this
  // one, set to the first candidate); later calls step that function on.
  // False when there is none left. Kinds without intensity perturbations
  // raise "Not Yet Implemented".
  virtual bool NextBasis(TBasisState*& Other, TTransitionMoment* Moment, int32_t k);
  virtual int32_t TrackIndex() { return 0; }
  virtual std::string BasisLabel();
  virtual std::string BasisLabelKey();
  virtual std::string StateLabel(TQuantumNumberFormat Format);
  virtual std::string StateLabelKey();
  virtual int32_t Qno(TQnoType QnoType);
  virtual TIntegerArray MakeSignature(TBasisState* Ket) = 0;
  // The signature of the element between the signed components SignA of
  // this function and SignB of Ket; kinds whose signatures carry the
  // component signs override it.
  virtual TIntegerArray MakeSignedSignature(int32_t SignA, TBasisState* Ket, int32_t SignB) {
    (void)SignA;
    (void)SignB;
    return MakeSignature(Ket);
  }
  virtual void SetSymbolicVariables(TBasisState* Ket) = 0;
  // The variables for the element towards the signed component SignB of
  // Ket; kinds whose variables carry the component sign override it.
  virtual void SetSignedSymbolicVariables(TBasisState* Ket, int32_t SignB) {
    (void)SignB;
    SetSymbolicVariables(Ket);
  }
  virtual std::string SymbolicVariableValues() { return {}; }
  virtual std::string TxName(TBasisState* Upper, TBasisState* Lower) { return {}; }
  virtual std::string TxNameKey(TBasisState* Upper, TBasisState* Lower) { return {}; }

  // The qftJ label is made once, by one thread, and then read by all.
  std::string CachedStateLabel(TQuantumNumberFormat Format);
  std::string HyperfineStateLabel(bool Fixed);
  std::string HyperfineStateLabelKey(bool Fixed, char Mark);
  std::string HyperfineTxNameKey(bool Fixed);
  void SetHyperfineVariables();
  std::string HyperfineVariableValues();
  TIntegerArray MakeHyperfineSignature(TBasisState* Ket, int32_t Start);
  int32_t NHyperfine() const { return Hyperfine ? int32_t(Hyperfine->size()) : 0; }
  int32_t HyperfineAt(int32_t k) const { return (*Hyperfine)[size_t(k)]; }

  TEigenvalues* Owner;
  std::atomic<int32_t> LabelClaims{0};
  TState* State = nullptr;
  int32_t SubBasis = 0;
  THyperfineSteps Hyperfine;
  int32_t F;
  int32_t J = 0;
  int32_t N = 0;
  int32_t Reserved = 0;
  int32_t M;
  int32_t SymmetryNumber;
  int32_t SymmetrySign = 0;
  int32_t PhaseExponent = 0;
  int16_t StatisticalWeight = 1;
  int16_t SpinSpecies = 0;

protected:
  // "{n} " with sub-basis labels on, then the manifold's name when the
  // molecule has several.
  std::string LabelPrefix() const;

private:
  std::once_flag m_labelOnce;
  std::string m_cachedLabel; // written once, under m_labelOnce
  std::atomic<bool> m_labelReady{false};
};

// Orders basis functions From+1.. of a block by their values (and sub-basis).
class TBasisShellSorter : public TShellSorter {
public:
  TBasisShellSorter(TEigenvalues* E, int32_t From, std::vector<double>& Values, bool ByState)
      : E(E), From(From), Values(Values), ByState(ByState) {}
  bool InOrder(int32_t i, int32_t j) override;
  TEigenvalues* E;
  int32_t From;
  std::vector<double>& Values;
  bool ByState;
};

// ---- One Hamiltonian block of a manifold.
// What the observation lookups keep with a block: per quantum-number
// format, the first level of each normalised state label. Made once on
// first use (under Lock, then published), freed with the block.
struct TLevelLabelIndex {
  using TMap = std::unordered_map<std::string, int32_t>;
  std::mutex Lock;
  std::array<std::unique_ptr<TMap>, 4> Owned;
  std::array<std::atomic<const TMap*>, 4> Ready{};
};

class TEigenvalues : public TInterlockedComponent {
public:
  TEigenvalues(TManifold* Manifold, int32_t J, int32_t Symmetry, const TStaticFields& Fields,
               bool IncludePerturbations, TState* State, uint8_t SpinsOmitted);
  ~TEigenvalues() override;

  bool Make(bool Wait, TMatElemTypes Types);
  // While one is alive on the calling thread, the blocks it hands out
  // without waiting get their basis from the worker that makes them, not
  // from the caller first: a walk of small blocks spent a third of its
  // calling thread's time on the diagonal elements that order the bases.
  // Such a caller asks BasisSize once it needs the size.
  class TBasisOnWorkers {
  public:
    TBasisOnWorkers();
    ~TBasisOnWorkers();
    TBasisOnWorkers(const TBasisOnWorkers&) = delete;
    TBasisOnWorkers& operator=(const TBasisOnWorkers&) = delete;

  private:
    bool m_outer;
  };
  // The basis size; the basis is built here unless its worker has built it
  // or is building it (then this waits for that).
  int32_t BasisSize();
  // The size once the basis is built, else -1; never waits.
  int32_t KnownBasisSize() const {
    return m_basisKnown.load(std::memory_order_acquire) ? NBasis : -1;
  }
  virtual double GetEnergy(int32_t i);
  virtual int32_t Degeneracy(int32_t i);
  virtual int32_t StatisticalWeight(int32_t i);
  virtual int32_t SpinSpecies(int32_t i);
  virtual int32_t Qno(int32_t i, TQnoType QnoType);
  virtual int32_t TrackIndex(int32_t i);
  virtual std::string DominantLabel(int32_t i, TQuantumNumberFormat Format);
  virtual std::string StateLabelKey(int32_t i);
  virtual int32_t JDeadjustedSym(int32_t i);
  virtual std::string TxName(int32_t i, TEigenvalues* Lower, int32_t j);

  TBasisState* GetDominantBasisState(int32_t i);
  // One Hamiltonian, or one matrix per connected block when factored.
  using TComplexMatrices = std::vector<std::unique_ptr<TComplexMatrix>>;
  // The derivative of every eigenvalue with respect to one parameter.
  struct TDerivative {
    TMNode* Node = nullptr;
    int32_t Index = 0;
    std::unique_ptr<TColumnVector> Values;
  };
  void MakeHamiltonian(TComplexMatrices& H, bool Block);
  void MatrixElements(TComplexMatrices& H, bool Block, TMatElemType Type,
                      bool IncludePerturbations);
  // Sets: the connectivity of each function (1-based), or null.
  int32_t AddPerturbation(TComplexMatrix& M, TPerturbation* P, TMatElemType Type,
                          std::vector<TBigSet>* Sets, double SmallE);
  void Diagonalize(TComplexMatrices& H, bool KeepVectors, bool EigenSearch, bool LimitSearch);
  void DoEigenSearch(TComplexMatrix& V, int32_t Offset);
  void DoLimitedEigenSearch(TComplexMatrix& V, int32_t Offset);
  // M := V^H M.
  void Multiply(TComplexMatrix& M);
  // The expectation value of the operator M in every eigenvector.
  std::unique_ptr<TColumnVector> Transform(TComplexMatrix& M);
  void MakeWidths(TPrintLevel Level);
  void CalculateDerivatives(TMatElemTypes Types);
  int32_t FindDerivatives(const TMNode* Node, int32_t Index) const;
  std::string FieldLabel() const;
  void ShowEigenvalues();
  void ShowBasisMatrix(TComplexMatrix* M, const std::string& Title, int32_t Offset, int32_t Limit);
  void ShowTransitionMatrix(TEigenvalues* Lower, TComplexMatrix* M, const std::string& Title,
                            int32_t Offset, bool Basis, int32_t Limit);
  // Bytes of the results the block keeps.
  int64_t MemoryUsed() const;
  // Lets the vectors go once no pair waits for them; the energies and
  // assignments stay for the lines that point at the block, and a later
  // request for vectors makes them again, to the same bits. Only for a block
  // nobody is making or reading.
  void ReleaseVectors();
  void MakeBasis(TBasisOrder Order);
  // Checks the memory the basis needs and rebuilds Basis[1..n].
  void Fixup();
  double DiagonalMatrixElement(TMatElemType Type, TBasisState* B, bool IncludePerturbations);
  std::vector<double> DiagonalMatrixElements(TMatElemType Type, int32_t From,
                                             bool IncludePerturbations);
  void SortBasisOn(std::vector<double>& Values, bool ByState, int32_t From);
  void SortFrom(int32_t From, double EMax);
  void DoAddBasis(TState* S, int32_t J, int32_t M, int32_t Symmetry);
  // Takes the function into the block's basis; the block frees it.
  TBasisState* AddBasisState(std::unique_ptr<TBasisState> B);
  int32_t NComponents() const { return int32_t(m_components.size()); }
  TBasisState* Component(int32_t k) const { return m_components[size_t(k)].get(); }
  void SwapComponents(int32_t a, int32_t b) {
    std::swap(m_components[size_t(a)], m_components[size_t(b)]);
  }
  void TruncateComponents(int32_t n) { m_components.resize(size_t(n)); }
  TMolecule* Molecule() const;

  std::unique_ptr<TColumnVector> Energies;
  std::unique_ptr<TColumnVector> Widths;
  std::unique_ptr<TComplexMatrix> Vectors;
  std::unique_ptr<TIntColumnVector> Assignment;
  // Transition matrices with this block as the initial block (owned).
  std::vector<std::unique_ptr<TCachedTransitionMatrix>> TransitionMatrices;
  int32_t NBasis = -1;
  TManifold* Manifold;
  int32_t J;
  int32_t Symmetry;
  int32_t NSubBases = 0;
  TState* State;
  std::vector<TBasisState*> Basis; // [0] null; a view of the owned functions
  // Set by every caller that asks for the block, also on workers at once.
  std::atomic<TPrintLevel> PrintLevel{TPrintLevel::plDefault};
  TStaticFields Fields;
  bool HasFields;
  bool DerivativesDone = false;
  bool HasWidthFunctions = false;
  bool NoPerturbations;
  uint8_t SpinsOmitted;
  bool IdenticalNuclei = false;
  std::vector<TDerivative> Derivatives;
  TLevelLabelIndex LabelIndex; // the observation lookups' (Obs module)

protected:
  void DoMake(uintptr_t attributes) override;
  bool HasCorrectAttributes(uintptr_t attributes) override;
  bool WantsQueuedMake() override;

private:
  void FactorMatrix(TComplexMatrices& H, std::vector<TBigSet>& Sets,
                    const std::vector<int32_t>& Seeds);
  // Brings the cache's byte count in step with MemoryUsed.
  void AccountMemory();
  // MakeBasis unless done; the caller handing the block out and the thread
  // that makes it may both come here.
  void MakeBasisOnce();
  std::mutex m_basisMutex;
  std::atomic<bool> m_basisKnown{false}; // MakeBasisOnce built it
  std::vector<std::unique_ptr<TBasisState>> m_components;
  int32_t m_spinGroup = -1;
  int64_t m_accounted = 0;
  std::atomic<bool> m_released{false}; // the vectors were let go
};

// The manifold's blocks, hashed by (J, symmetry), under one lock.
class TEigenValueCache {
public:
  static constexpr int32_t NBuckets = 32;
  static int32_t Hash(int32_t J, int32_t Sym) {
    return int32_t(uint32_t(std::abs(int64_t(J) + Sym) % NBuckets));
  }
  bool Empty() const { return Count == 0; }
  // Stores the block at Index of its bucket, lengthening the bucket by 10
  // nil entries when it is full.
  void Add(std::unique_ptr<TEigenvalues> Block, int32_t Index);
  void Clear();
  // Bytes held by every cached block of every cache.
  static std::atomic<int64_t>& Bytes();
  // Changes Bytes, keeping the largest value it reached since ResetPeakBytes.
  static void AddBytes(int64_t delta);
  static int64_t PeakBytes();
  static void ResetPeakBytes();
  int32_t Count = 0;
  TMRWLock& Lock() { return *m_lock; }
  TEigenValueCache();
  ~TEigenValueCache();
  std::array<std::vector<std::unique_ptr<TEigenvalues>>, NBuckets> Buckets;

private:
  std::unique_ptr<TMRWLock> m_lock;
};
