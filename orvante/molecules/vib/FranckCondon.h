// Franck-Condon band intensities of a vibrating molecule: the transition
// moment that multiplies one electronic moment by the multidimensional
// overlap of the two states' vibrational functions (frequency changes,
// displacements and Dushinsky mixing), its per-mode change nodes, the
// dimensionless recursion and its matrices of overlaps, computed once per
// Franck-Condon class and shared by every block and thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvante/engine/Interlock.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "utils/MatrixVec.h"
#include "utils/UCompat.h"

class TMultidimensionalFCF;

namespace Vib {

// Row numbers by vibrational level: a plain array where the levels of a
// state are few, a hash map where the mixed-radix numbers are sparse (twelve
// modes of vMax 5 reach 6^12 levels, of which an energy cut keeps a few).
class TLevelRows {
public:
  // Levels 1..Top; a dense array up to DenseLimit of them.
  void Reset(int64_t Top);
  // 0 for a level without a row.
  int32_t Row(int64_t Level) const {
    if (m_dense) {
      if (Level < 1 || Level > m_top) return 0;
      return m_rows[size_t(Level)];
    }
    auto it = m_map.find(Level);
    return it == m_map.end() ? 0 : it->second;
  }
  void Set(int64_t Level, int32_t Row);
  int64_t Top() const { return m_top; }
  bool Empty() const { return m_top == 0 && m_map.empty(); }
  int64_t Bytes() const;
  static constexpr int64_t DenseLimit = int64_t(1) << 20;

private:
  bool m_dense = true;
  int64_t m_top = 0;
  std::vector<int32_t> m_rows;
  std::unordered_map<int64_t, int32_t> m_map;
};

// The overlaps of one Franck-Condon class: built once, by the first thread
// that asks, while the others wait; a failure is raised again to every
// later caller.
class TCachedTransitionMatrix : public TInterlockedComponent {
public:
  TCachedTransitionMatrix() = default;
  ~TCachedTransitionMatrix() override;

  TVibrationalBasisState* Bra = nullptr;
  TVibrationalBasisState* Ket = nullptr;
  // Rows and columns of every level of the class, for the functions of
  // other blocks.
  TLevelRows BraOffsets, KetOffsets;
  std::unique_ptr<TMatrix> Matrix;
  TMultidimensionalFCF* FCF = nullptr;
  int32_t Index = 0;
  // Set once the matrix is made: the element calls that follow skip the
  // interlock's lock.
  std::atomic<bool> Ready{false};
  int64_t MemoryUsed() const;

protected:
  void DoMake(uintptr_t attributes) override;
  bool HasCorrectAttributes(uintptr_t attributes) override;

private:
  int64_t m_accounted = 0;
};

// The window that "Dushinsky Matrix..." opens; the window layer installs it.
using TDushinskyFormHook = std::function<void(TMultidimensionalFCF*)>;
void SetDushinskyFormHook(TDushinskyFormHook hook);

// Counts the class-matrix builds (tests of the compute-once cache).
extern std::atomic<int32_t> FCFMatrixBuilds;

// Small dense products of the 1-based matrices of the overlap model.
std::unique_ptr<TMatrix> Times(const TMatrix& A, const TMatrix& B);
// A^T B.
std::unique_ptr<TMatrix> TransposeTimes(const TMatrix& A, const TMatrix& B);
std::unique_ptr<TMatrix> Identity(int32_t n);
// M v.
std::unique_ptr<TColumnVector> Times(const TMatrix& M, const TColumnVector& v);

} // namespace Vib

// ---- How one mode changes between the two states: its displacement and
// its mixing angles with the lower modes.
class TVibrationalModeChange : public TBaseVibrationalMode {
  ORV_CLASS(TVibrationalModeChange, TBaseVibrationalMode)
public:
  enum TIndex : int32_t { pDisplacement = 1 };
  // Parameter FirstAngle + j: the angle (degrees) with mode j.
  static constexpr int32_t FirstAngle = 2;
  using TBaseVibrationalMode::TBaseVibrationalMode;

  TMultidimensionalFCF* FCF() const;
  double Displacement() const { return GetParameter(pDisplacement); }
  double Angle(int32_t j) const { return GetParameter(FirstAngle + j); }
  // One angle per lower mode, each named after its mode.
  void AdjustParameterNames();

  bool CanShift(int32_t delta) const override;
  std::string HelpOnParameter(int32_t i) const override;
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;

protected:
  void Constructed() override;
};

// ---- The Franck-Condon transition moment between two electronic states.
class TMultidimensionalFCF : public TSingleTransitionMoment {
  ORV_CLASS(TMultidimensionalFCF, TSingleTransitionMoment)
public:
  enum TIndex : int32_t { sSymmetry = 1, sCalculate };
  static constexpr int32_t AutoSymmetry = -1;
  using TSingleTransitionMoment::TSingleTransitionMoment;
  ~TMultidimensionalFCF() override;

  TVibratingMolecule* VibMolecule() const;
  bool Calculate() const { return GetFlag(sCalculate); }
  // Mode change i, the children made to follow nModes first when short.
  TVibrationalModeChange* Mode(int32_t i);
  void AdjustModes(bool MakeCount);
  // Exchanges the data of two adjacent modes.
  void SwapModes(int32_t i, int32_t j);

  std::string PairName() const override { return "FCF"; }
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  void ClearCache(bool recursive) override;
  std::unique_ptr<Exception> FixupProperties() override;
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TMNode::SetSettingFromStr;
  std::string SettingToPrettyStr(int32_t i) const override;
  void AddHandlers() override;

  // ---- The Dushinsky matrix and displacements (FCDushinsky.cpp).
  void PrepareDushinsky(int32_t n, bool Verbose, bool SetModes);
  void InvertTransformation();
  // ---- The dimensionless recursion matrices and I00 (FCMatrices.cpp).
  void PrepareMatrices(bool Verbose, bool SetModes, bool StateFlag);
  void ClearMatrices();
  // ---- The overlap of two quantum-number lists, by direct recursion
  // (FCOverlap.cpp); the lists are restored on return.
  double Overlap(std::vector<int32_t>& Bra, std::vector<int32_t>& Ket) const;
  double Overlap(int32_t* Bra, int32_t* Ket) const;
  // ---- The class matrices (FCCache.cpp).
  int32_t CacheIndex(const std::vector<int32_t>& Qnos) const;
  // The cached class matrix of Bra's class (built at the first request),
  // valid until ClearCache; null without modes. Gives Bra and Ket their
  // rows when they have none.
  TMatrix* TransitionMatrix(TVibrationalBasisState* Bra, TVibrationalBasisState* Ket);
  Vib::TCachedTransitionMatrix* CacheEntry(TVibrationalBasisState* Bra,
                                           TVibrationalBasisState* Ket);
  // A class matrix owned by the caller, with the rows of its levels.
  std::unique_ptr<TMatrix> BuildMatrix(TVibrationalBasisState* Bra, TVibrationalBasisState* Ket,
                                       Vib::TLevelRows* BraRows, Vib::TLevelRows* KetRows);
  // The overlap of a pair through its class matrix (0 for a pair of two
  // classes or a level the matrix lacks).
  double CachedOverlap(TVibrationalBasisState* Bra, TVibrationalBasisState* Ket);
  int64_t CacheBytes() const;
  // ---- The listing of "Print Matrices" (FCListing.cpp).
  void PrintInfo();

  std::vector<TVibrationalModeChange*> Modes;
  int32_t ResolvedSymmetry = -1;
  TElectronicState* BraState = nullptr;
  TElectronicState* KetState = nullptr;
  std::unique_ptr<TColumnVector> Displacements;
  std::unique_ptr<TMatrix> Dushinsky;
  std::unique_ptr<TMatrix> TwoQMinusOne, TwoPMinusOne, R;
  std::unique_ptr<TColumnVector> RDelta, OneMinusPDelta;
  double I00 = 1;

  // What the recursion reads of each mode, taken when the matrices are
  // prepared so that no worker reads a node.
  struct TModeFacts {
    bool Degenerate = false;
    bool TotallySymmetric = false;
    int32_t Species = 0;
    int32_t LIndex = -1;
    int32_t CommonVMax = 0; // the smaller vMax of the two states
    double OmegaBra = 0, OmegaKet = 0;
    std::vector<int32_t> Partners; // 0-based, ascending
  };
  std::vector<TModeFacts> Facts;

  // The pair a term of the recursion reduces to: up to two lowerings of
  // the bra (slots 0, 1) and of the ket (slots 2, 3); mode -1 for none.
  struct TLowering {
    int32_t Mode[4] = {-1, -1, -1, -1};
    int32_t By[4] = {0, 0, 0, 0};
  };
  using TTerm = double (*)(void* Ctx, const TLowering& L);
  // One step of the recursion for the pair (m, n): the sum of its terms,
  // each evaluated by Term; the ground value for the ground pair. Fill: the
  // pair belongs to one class (no l checks) and a zero I00 seeds 1e-99.
  double RecursionStep(const int32_t* m, const int32_t* n, bool Fill, TTerm Term, void* Ctx) const;

private:
  static double DirectTerm(void* Ctx, const TLowering& L);
  static double FillTerm(void* Ctx, const TLowering& L);
  static double MemoTerm(void* Ctx, const TLowering& L);
  static double MemoPair(void* Ctx);
  // The per-mode facts and the radices of the two sides' level numbers.
  void PrepareFacts();
  std::vector<std::unique_ptr<Vib::TCachedTransitionMatrix>> m_cache;
  mutable TMRWLock m_lock;
  bool m_prepared = false;  // the last fix-up prepared the matrices
  bool m_preparing = false; // inside PrepareMatrices
  // The radices of the two sides' level numbers (entry k for mode k,
  // 1-based; entry 0 the number of levels), taken with the facts.
  std::vector<int64_t> m_braRadix, m_ketRadix;
  // The recursion matrices as plain arrays (0-based, column-major), read
  // in the step without bounds checks.
  std::vector<double> m_flatR, m_flatQ2, m_flatP2, m_flatRDelta, m_flatOneMinusPDelta;
  friend class Vib::TCachedTransitionMatrix;
};
