// Manifolds, molecules and states: the contract the molecule types plug
// into by deriving from TMolecule, TManifold, TState and TBasisState and
// registering their classes; the engine knows them only through the
// virtual operations below.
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

#include "orvante/engine/DRintensity.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/NodeBases.h"

class TRowQuanta;

// ---- A group of states of a molecule.
class TManifold : public TMixtureMNode {
  ORV_CLASS(TManifold, TMixtureMNode)
public:
  enum TIndex : int32_t {
    sJmin = 1,
    sJmax,
    sInitial,
    sColour,
    sEigenSearch,
    sLimitSearch,
    sAutoQConverge,
    sUsePopParams
  };
  explicit TManifold(TMNode* owner);
  ~TManifold() override;

  virtual int32_t HalfSpin(uint8_t OmitNuclei);
  virtual double Population(TEigenvalues* B, int32_t Level, TSimulation* Sim,
                            std::unique_ptr<Exception>& Problem, int32_t SpinMode);
  virtual void AddAllLevels(TState* State);
  virtual TEigenvalues* Eigenvalues(int32_t J, int32_t Sym, TMatElemTypes Types,
                                    const TStaticFields& Fields, bool Wait, TPrintLevel PrintLevel,
                                    TState* State, bool WithPerturbations, uint8_t OmitNuclei,
                                    bool Create);
  // The one level of J (and symmetry; negative: -Sym - 1 upwards) whose
  // dominant function matches the given inner J, N, state, further quantum
  // numbers (from qtA on) and hyperfine values (INT_MIN, or -1 for J and
  // N, matches anything). True on exactly one match; otherwise Level is the
  // complemented count, Sym1 the complemented symmetry and Text the failure.
  struct TLevelMatch {
    TEigenvalues* Block = nullptr;
    int32_t Level = 0;
    std::string Text;
    int32_t Sym1 = -1, Sym2 = -1;
  };
  bool FindIndex(int32_t J, int32_t Sym, int32_t InnerJ, int32_t N, TState* State,
                 const std::vector<int32_t>& Qnos, const THyperfineBasis& Hyperfine,
                 const TStaticFields& Fields, uint8_t OmitNuclei, bool Create, bool List,
                 TQuantumNumberFormat Format, TLevelMatch& Match);
  // FindIndex for the fields of an observed level's label (the qtA and qtB
  // values, INT_MIN for none), in the project's quantum-number format and
  // without inner J, N or state. SymFound gets the symmetry of the match
  // (complemented when there is none or several), Status the level number
  // or the complemented count (-1 none, -3 two); SecondSym, when given, the
  // other symmetry met among several matches. Returns the level's label, or
  // the failure text.
  std::string FindStateLabel(int32_t J, int32_t Sym, int32_t QnoA, int32_t QnoB,
                             const THyperfineBasis& Hyperfine, const TStaticFields& Fields,
                             uint8_t OmitNuclei, int8_t& SymFound, int16_t& Status,
                             bool List = false, int8_t* SecondSym = nullptr);
  virtual int32_t FindJMin(int32_t Default, uint8_t OmitNuclei);
  virtual int32_t FindJMax(int32_t Default, uint8_t OmitNuclei);
  virtual int32_t NSym();
  // What the quanta of other programs' rows mean for the levels of the
  // manifold's kind (RowQuanta.h); the base answers as for an unknown kind.
  virtual const TRowQuanta& RowQuanta() const;

  TState* GetState(int32_t i) const;
  TPerturbation* GetPerturbation(int32_t i) const;
  TState* StateWithName(const std::string& name) const;
  TMolecule* Molecule() const;
  TMixture* Mixture() const;
  int32_t FirstSym() const { return 0; }
  int32_t NextSym(int32_t s) { return s + 1 < NSym() ? s + 1 : -1; }
  int32_t JLimit(int32_t J, TQnoType QnoType, bool Upper, uint8_t OmitNuclei);
  int32_t FindColour() const;
  double BF(double Temperature, double Energy) const;
  int32_t PopulationIndex(int32_t J, int32_t Sym, int32_t Level, bool Create);
  int32_t NPopulations() const { return GetNParameters(); }
  std::string EncodeParameterName(int32_t J, int32_t Sym, int32_t Level) const;
  void DecodeParameterName(const std::string& Name, int32_t& J, int32_t& Sym, int32_t& Level,
                           TQuantumNumberFormat Format) const;
  void OffsetBy(double Delta);
  void AskForOffset(TMNode* Sender);
  void ConvertToPerturbations();
  void UpdateCounts();
  TPopulationFunction* PopulationFunction() const { return m_populationFunction; }

  void AddHandlers() override;
  void ClearCache(bool recursive) override;
  void SetModified(bool value, TMNode* source) override;
  void SetComponentIndex(int32_t i) override;
  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  void DeleteParameter(int32_t i) override;
  void AddNodeParameters(TParameters& list) override;
  // Population parameters are no energies: only the children convert.
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;
  bool IsSettingColour(int32_t i) const override { return i == sColour; }
  bool IsSettingQuantum(int32_t i) const override { return i == sJmin || i == sJmax; }
  std::string SettingToPrettyStr(int32_t i) const override;
  bool IsValidChildClass(TMNodeClass cls) const override;

  TEigenValueCache Cache;
  std::vector<TState*> States;
  std::vector<TPerturbation*> Perturbations;
  int32_t NStates() const { return int32_t(States.size()); }
  int32_t NPerturbations() const { return int32_t(Perturbations.size()); }
  std::vector<Mixture::TPopulationKey> PopulationKeys; // [0] unused, ascending
  double LowestOrigin = 0;
  int32_t LargestSpin = 0;
  bool HasWidth = false;
  bool MayHaveNegativeWidths = false;
  int32_t Index = 0; // position among the molecule's manifolds

private:
  // The cached block for these conditions, or nil; under the cache's lock
  // (Exclusive: held for writing, when the index may be brought up to date).
  TEigenvalues* FindEigenvalues(int32_t J, int32_t Sym, const TStaticFields& Fields, TState* State,
                                bool WithPerturbations, uint8_t OmitNuclei, bool Exclusive);
  // Where each cached block lies in its bucket, by a hash of everything
  // that tells blocks apart: a look-up is one hash, where a bucket of
  // thousands of blocks (they are hashed by J and symmetry alone) was walked
  // block by block. Positions, not pointers: an entry is checked against
  // the slot it names, and the index counts as whole only while it holds as
  // many blocks as the cache (a cache cleared by itself leaves it stale, and
  // it is made again). Under the cache's lock.
  std::unordered_multimap<uint64_t, int32_t> m_blockIndex;
  int32_t m_blocksIndexed = 0;
  Mixture::TPopulationKey PopulationKey(int32_t J, int32_t Sym, int32_t Level);
  TPopulationFunction* m_populationFunction = nullptr;
};

// ---- One isotopologue: manifolds, nuclei, partition functions.
class TMolecule : public TMixtureMNode {
  ORV_CLASS(TMolecule, TMixtureMNode)
public:
  enum TIndex : int32_t {
    pAbundance = 1,
    pAssumedOrigin,
    snNuclei = 1,
    sJmin,
    sJmax,
    sColour,
    sJAdjustSym,
    sBlockMatrix,
    sAbsoluteE
  };
  explicit TMolecule(TMNode* owner);
  ~TMolecule() override;

  virtual void SetNNuclei(int32_t Index, int32_t Value);
  virtual void PrecomputeSymNames() {}
  virtual void SetupTransitionFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars) {}
  virtual void SetTransitionFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars,
                                              TBasisState* A, TBasisState* B, int32_t SignA,
                                              int32_t SignB) {}
  virtual void SetupStateFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars) {}
  virtual void SetStateFunctionVariables(TMNode* Function, std::vector<TVariable*>& Vars,
                                         TBasisState* B) {}
  // Adds the lines of every admissible pair of blocks of the molecule's
  // manifolds. J values are doubled; INT_MIN means every J, -1 every
  // symmetry, a |DeltaJ| of 100 or more no restriction. True when at least
  // one transition-moment group was processed.
  virtual bool AddToSpectrum(TSpectrum* Spectrum, TPrintLevel PrintLevel,
                             const TExcitation& Excitation, std::unique_ptr<Exception>& Problem,
                             TSimulation* Simulation, int32_t InitialJ, int32_t InitialSym,
                             int32_t FinalJ, int32_t FinalSym, TManifold* InitialManifold,
                             TManifold* FinalManifold, int32_t DeltaJ,
                             TTransitionMoments* TransitionMoments,
                             TTransitionMoment* TransitionMoment, TState* InitialState,
                             TState* FinalState, bool WithPerturbations, bool KeepZeroLines,
                             uint8_t OmitNuclei, const TOnAddLine* OnAddLine);
  // The species' call: every filter open, the mixture's print level.
  bool AddToSpectrum(TSpectrum* Spectrum, std::unique_ptr<Exception>& E, TSimulation* Sim);
  // Whether AddToSpectrum from InitialManifold to FinalManifold (as it takes
  // them, null for its default) can make a line with its levels exchanged,
  // the final level taken as the lower one: only where the molecule keeps
  // absolute energies, or a group joins an initial manifold to one that is
  // initial too or lies lower. A filter that keeps exchanged lines alone
  // then need not make the blocks. Molecules that make their lines another
  // way answer true.
  virtual bool CanExchangeLevels(TManifold* InitialManifold, TManifold* FinalManifold);
  virtual bool Allowed(TTransitionMoment* Moment, int32_t Sym1, int32_t Sym2) = 0;
  virtual int32_t JAdjustedSym(int32_t J, int32_t Sym) { return Sym; }
  virtual int32_t JDeadjustedSym(int32_t J, int32_t Sym);
  virtual int32_t LastSym() = 0;
  virtual std::string SymName(int32_t Sym);
  virtual std::string JAdjustedSymNameBase(int32_t J, int32_t Sym);
  virtual bool TryStrToSimpleQuantumNumber(std::string_view Text, int32_t& Value,
                                           TQuantumNumberFormat Format);
  virtual void FixSimpleFormat(std::string& Text) {}
  virtual int32_t FixSym(int32_t J, int32_t Sym, int32_t X) { return Sym; }
  // What the quanta of other programs' rows mean for the molecule's kind
  // (RowQuanta.h); the base answers as for an unknown kind.
  virtual const TRowQuanta& RowQuanta() const;

  TManifold* GetManifold(int32_t i) const;
  TManifold* ManifoldWithName(const std::string& name) const;
  TSpecies* Species() const;
  TMixture* GetMixture() const;
  int32_t NNuclei() const { return GetSetting(snNuclei); }
  bool JAdjustSym() const { return GetFlag(sJAdjustSym); }
  std::string JAdjustedSymName(int32_t J, int32_t Sym);
  std::string BothSymNames(int32_t J, int32_t Sym);
  int32_t ConvertDefaultSymmetry(int32_t J, int32_t Code);
  bool TryStrToAnySymName(int32_t J, std::string_view Text, int32_t& Sym);
  bool TryStrToJAdjustedSymName(int32_t J, std::string_view Text, int32_t& Sym);
  TQnoInfo QnoInfo(TQnoType q) override;

  // The log listings of each upper level's total decay rate, or of its
  // rates into each lower state; J < 0 lists every upper J.
  void LifetimeList(int32_t J, bool Rates);
  void ShowLifetimes(TMNode* Sender);
  void ShowStateToStateRates(TMNode* Sender);
  void AddHandlers() override;

  // Recomputes the line's strength from the groups joining its blocks;
  // returns the number of groups that contributed.
  int32_t MakeLineStrength(TLine& Line, TSimulation* Simulation);
  // The Einstein A coefficient of the line's upper level, per state, in s-1.
  double EinsteinA(const TLine& Line, TResonanceUnits Units);

  // The transition-moment index: for each unordered pair of manifolds the
  // chain of the groups joining them, in child order.
  void AddTransitionMoments(TTransitionMoments* G);
  void RebuildTransitionMoments();
  TTransitionMoments* FirstTransitionMoments(TManifold* M1, TManifold* M2);
  // The chain head; "Duplicate transition moments <a|b> in " + name when
  // the chain holds more than one group.
  TTransitionMoments* OnlyTransitionMoments(TManifold* M1, TManifold* M2);
  // Row r holds r + 1 cells: [larger manifold index][smaller].
  std::vector<std::vector<TTransitionMoments*>> TransitionMomentIndex;
  bool TransitionMomentsStale = true;

  // Hyperfine coupling cycles and their symbolic elements.
  void StartHyperfineCycle(TNucleus* Nucleus, int32_t Offset, int32_t Rank,
                           std::vector<int32_t>& Cycle);
  bool NextHyperfineCycle(TNucleus* Nucleus, int32_t Offset, int32_t Rank,
                          std::vector<int32_t>& Cycle);
  void StartHyperfineTransitionCycle(int32_t Rank, int32_t Offset, std::vector<int32_t>& Cycle);
  bool NextHyperfineTransitionCycle(int32_t Rank, int32_t Offset, std::vector<int32_t>& Cycle);
  std::string HyperfineMatrixElementType(const std::vector<int32_t>& Cycle, int32_t Offset,
                                         bool Transition);
  // The coupling element of nucleus m (rank K doubled) and the transition
  // element of a moment of doubled rank K acting on nucleus m (m < 0: none).
  TExprNode* HyperfineCouplingMatrixElement(int32_t m, int32_t Spin, int32_t Offset, TExprNode* J,
                                            const std::vector<int32_t>& Cycle, int32_t K);
  TExprNode* HyperfineTransitionMatrixElement(int32_t m, int32_t K, int32_t Offset, TExprNode* J,
                                              const std::vector<int32_t>& Cycle);

  // Partition functions.
  double PartitionFunction(TSimulation* Sim, std::unique_ptr<Exception>& Problem, double& Emin,
                           uint8_t OmitNuclei);
  double SpinSpeciesAbundance(TSimulation* Sim, int32_t SpinSpecies,
                              std::unique_ptr<Exception>& Problem, uint8_t OmitNuclei);
  TPartitionFunction* GetActivePartitionFunction();

  std::unique_ptr<Exception> CheckManifolds();
  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  void ClearCache(bool recursive) override;
  void SetModified(bool value, TMNode* source) override;
  void ScaleParameters(TResonanceUnits from, TResonanceUnits to) override;
  void SetSetting(int32_t i, int32_t value) override;
  std::string HelpOnSetting(int32_t i) const override;
  std::string HelpOnParameter(int32_t i) const override;
  bool IsSettingColour(int32_t i) const override { return i == sColour; }
  bool IsSettingQuantum(int32_t i) const override { return i == sJmin || i == sJmax; }
  std::string SettingToPrettyStr(int32_t i) const override;
  void UpdateManifolds();

  std::vector<TManifold*> Manifolds;
  int32_t NManifolds() const { return int32_t(Manifolds.size()); }
  int32_t NStates = 0;
  int32_t BaseJ = 0;
  int32_t FullSpinParity = 0;
  bool NoElectronSpin = true;
  bool HasLineShape = false;
  double E0 = 0;
  int32_t LongestManifoldName = 0;
  int32_t MaxJ = -1;
  int32_t LongestSymName = 1;
  int32_t MoleculeIndex = 0; // dense over the mixture, species then molecule order
  std::vector<TNuclearInfo> NuclearInfo;
  // Entry k: the allowed value rows of the first k nuclei.
  std::vector<std::vector<THyperfineSteps>> HyperfineBasis;
  int32_t NSpinSpecies = 1;
  std::unique_ptr<TMRWLock> TransitionMatrixLock;
  std::unique_ptr<TMRWLock> PartitionFunctionLock;
  TPartitionFunction* ActivePartitionFunction = nullptr;

  // The partition-function cache, one entry per number of nuclei left out.
  std::vector<double> QCache, EminCache;
  std::vector<std::vector<double>> SpinWeights;
  double QTemperature = 0, QTvib = 0, QTspin = 0;
  TStaticFields QFields;
  std::string QFailure;

private:
  void MakeHyperfineBasis(std::unique_ptr<Exception>& problem);
  std::unique_ptr<TDefaultPartitionFunction> m_defaultPartitionFunction;
};

// ---- One electronic or vibronic state: the contract of the molecule types.
class TState : public TQnoInfoMNode {
  ORV_CLASS(TState, TQnoInfoMNode)
public:
  enum TIndex : int32_t { pOrigin = 1, pWidth, sColour = 1, sRveSelect, sS };
  explicit TState(TMNode* owner);
  ~TState() override;

protected:
  void Constructed() override;

public:
  virtual int32_t HalfSpin(uint8_t Level);
  virtual int32_t AddBasis(TEigenvalues* E, int32_t F, int32_t M, int32_t Sym);
  virtual int32_t AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                          const THyperfineSteps& Steps, int32_t S) = 0;
  virtual TMNodeClass SpinSpinType() = 0;
  virtual TMNodeClass NucleusType();
  virtual bool HasWidth();
  virtual bool MayHaveNegativeWidths();
  virtual Complex TransitionMatrixElement(TTransitionMoment* Moment, TBasisState* A,
                                          TBasisState* B);
  virtual Complex RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                          int32_t SignB, TMNode* MNode, int32_t Flag) = 0;
  virtual Complex RotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                    int32_t SignB, TMNode* MNode, int32_t Flag,
                                                    int32_t& Component) = 0;
  virtual Complex RotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                      int32_t SignB, TMNode* MNode,
                                                      int32_t Flag) = 0;
  virtual Complex IntensityPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                     int32_t SignB, TMNode* MNode, int32_t Flag,
                                                     int32_t Component);
  virtual Complex HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                         int32_t SignB, TMNode* MNode, int32_t Flag) = 0;
  virtual TMatrixElements SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment,
                                                                     bool MainList, bool Listing);
  virtual TMatrixElements ConvertToSymmetrized(TMatrixElements& Elements);
  virtual std::unique_ptr<Exception> AllowedSphericalComponent(TTransitionMoment* Moment,
                                                               TState* Other, int32_t& Component);
  virtual bool ReadBranchFormat(const std::string& Text, TObservation& Obs, TState* State,
                                TObservationsReaderBase* Reader);
  virtual std::string BumpBranchQno(const std::string& Text, int32_t Delta, TQnoType Kind);
  // Reads the upper then the lower hyperfine list of a label; true on failure.
  bool ReadHyperfineBranch(std::string Text, TObservation& Obs, THyperfineBasis& UpperSteps,
                           THyperfineBasis& LowerSteps, TObservationsReaderBase* Reader,
                           bool ExtraLevel);
  virtual TPerturbation* ConvertParameter(int32_t Index, bool Remove) { return nullptr; }
  virtual std::string MatrixElementType(const TMatrixElement& Element, const std::string& Name,
                                        bool Symmetrized) = 0;
  virtual void ConvertToPerturbations(bool WithNuclei);
  virtual void SymmetryTable(TextChannel& F);
  virtual double EstimatedStateOrigin() { return GetParameter(pOrigin); }

  // The Hamiltonian element between two functions of one block.
  Complex MatrixElement(TBasisState* A, TBasisState* B, TMatElemType Kind);
  Complex PerturbationMatrixElement(TPerturbation* Pert, TBasisState* A, TBasisState* B,
                                    TMatElemType Kind);
  Complex SymmetrizedRotationalMatrixElement(TBasisState* A, TBasisState* B, TMNode* MNode,
                                             int32_t Flag, TMatrixElementFunction Func,
                                             TSymCheck Check);
  Complex SymmetrizedHyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t Rank,
                                            TMatrixElementFunction Func, TMNode* MNode);
  Complex CheckedRotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                         int32_t SignB, TMNode* MNode, int32_t Flag);
  Complex CheckedRotationalPerturbationMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                     int32_t SignB, TMNode* MNode, int32_t Flag);
  Complex CheckedHyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                        int32_t SignB, TMNode* MNode, int32_t Flag);
  // The rotational factor of a moment's element with its intensity
  // perturbations and a signed transition function; MNode is the moment.
  Complex CheckedRotationalTransitionMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                   int32_t SignB, TMNode* MNode, int32_t Flag);
  // Compares a numeric element with the first symbolic element whose
  // signature matches (0 when none does); a mismatch is logged and counted in
  // Global::NExprFailures, never raised. Runs only with ExprChecking on.
  void CheckedMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                            TMatrixElements& Elements, const Complex& Value, TMNode* MNode,
                            bool Symmetrized);
  // Derives the symbolic lists on first use (with the nuclei's merged in).
  void CheckMatrixElementsAvailable(bool WithNuclei);
  TNucleus* Nucleus(int32_t i) const;
  TNucleusWithSpin* NucleusWithSpin(int32_t i) const;
  // The child joining nuclei i and j (0-based, by the names of the
  // nuclei) in either order; when there is none, a new
  // one of SpinSpinType with nucleus i as bra, nil when the kind has none.
  TSpinSpin* FindSpinSpin(int32_t i, int32_t j);
  // Links a spin-spin child into its nuclei's chains; the first problem
  // found goes into problem.
  void LinkSpinSpin(TSpinSpin* ss, std::unique_ptr<Exception>& problem);
  TManifold* Manifold() const;
  void AdjustNuclei(bool Resize);
  int32_t FindColour() const;
  double DefaultRotationalConstant() const;
  bool SameMatrixElementsAs(const TState* Other) const;
  int32_t S() const { return GetSetting(sS); }
  TWidthFunction* WidthFunction() const { return m_widthFunction; }
  TLineShapeFunction* LineShapeFunction() const { return m_lineShapeFunction; }

  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t k) override;
  std::unique_ptr<Exception> FixupProperties() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  void ClearCache(bool recursive) override;
  std::string HelpOnParameter(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;
  bool IsSettingQuantum(int32_t i) const override { return i == sS; }
  bool IsSettingColour(int32_t i) const override { return i == sColour; }
  std::string SettingToPrettyStr(int32_t i) const override;
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override;
  void PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const override;
  bool IsValidChildClass(TMNodeClass cls) const override;

  TMolecule* MoleculeNode = nullptr;
  TMixture* MixtureNode = nullptr;
  std::vector<TNucleus*> Nuclei;
  // The position of a nucleus node among Nuclei, -1 when it is none of them.
  int32_t NucleusPosition(const TMNode* Node) const;
  TMatrixElements RotationalElements, SymmetrizedElements;
  bool ElementsAbsent = false;
  bool NucleiMerged = false;
  bool StrictSymmetryCheck = true;
  bool ComplexAllowed = false;
  TPerturbation* BraPerturbations = nullptr; // heads of the manifold's lists
  TPerturbation* KetPerturbations = nullptr;

private:
  // The element of rank Rank (doubled) of nucleus or spin-spin node X at the
  // coupling level whose inner momenta are LowA, LowB.
  Complex SingleHyperfineElement(TBasisState* A, TBasisState* B, int32_t Rank, TMNode* X,
                                 int32_t MaxDJ, int32_t FB, int32_t IA, int32_t IB, int32_t LowA,
                                 int32_t LowB);
  TWidthFunction* m_widthFunction = nullptr;
  TLineShapeFunction* m_lineShapeFunction = nullptr;
};
