// The molecule readers behind the SPFIT/SPCAT importer: the common model
// builder and the asymmetric- and symmetric-top identifier readers. Only the
// importer's own files and its tests include this.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvante/import/ImportCALPGM.h"

class TAsymmetricMolecule;
class TSymmetricMolecule;
class TLinearMolecule;
class TPrompts;
class TClassInfo;
class TTransitionMoment;
class TTransitionMoments;
class TMoleculeReader;
namespace OAsymT {
struct TPertEquiv;
}
namespace SymT {
struct TPertEquiv;
}
// The operator description of a linear-molecule identifier (defined with
// the linear reader).
struct TLinearCalPE;

// One row of the correlation matrix's parameter list.
struct TCalParamRef {
  TMNode* Node = nullptr;
  int32_t Index = 0;
  int32_t Sign = 0;
};

// The reader of an SPCAT intensity file (".int"): the catalogue settings of
// its second line and one dipole component per further line. Which moment a
// component becomes is the molecule reader's choice (MakeTransitionMoment),
// which calls back into MakeTM, FindTM and the scale fields.
class TIntReader {
public:
  // Reads and applies the title and the settings line.
  TIntReader(TTextStream& stream, TMoleculeReader& molReader);
  // False when no component line is left; OK false for a consumed line
  // that could not be read.
  bool ReadParameterLine(bool& OK);
  void HandleParameter();
  bool FindState(int32_t vib, TState*& state, TManifold*& manifold);
  // A new moment of the class between the two states of the line.
  TTransitionMoment* MakeTM(const TClassInfo* cls);
  // The moment of the class between the two states (spherical ones with
  // that doubled component) made earlier, or a new one.
  TTransitionMoment* FindTM(const TClassInfo* cls, int32_t component);
  // Stores the scaled value in a moment or an intensity term.
  void CompleteTM(TMNode* node);
  void ShowProblem();

  TMoleculeReader& MolReader;
  TTextStream& Stream;
  TMolecule* Molecule = nullptr; // the first molecule of the species
  std::string Title;
  int32_t UnitFlags = 0, SpeciesTag = 0;
  double PartitionFunction = 1;
  int32_t JFirst = -1, JLast = 999;
  double LogStrengthCutoff = 0, LogStrengthCutoff2 = 0, FrequencyLimit = 1000, Temperature = 300;
  int32_t MaxVib = 999;
  // The current line.
  int64_t ID = 0;
  int32_t SYM = 0, VibFirst = 0, VibSecond = 0, SpinDigit = 0, TYP = 0;
  double Value = 0;
  std::string Comment;
  int32_t LineNumber = 0;
  // The value is scaled by sign(ScaleNum) sqrt(|ScaleNum| / ScaleDen).
  int32_t ScaleNum = 1, ScaleDen = 1;
  TManifold *Manifold1 = nullptr, *Manifold2 = nullptr;
  TState *State1 = nullptr, *State2 = nullptr;
  TTransitionMoments* Moments = nullptr;
  TMNode* TM = nullptr;
};

class TMoleculeReader {
public:
  explicit TMoleculeReader(TCALPGMReader& reader);
  virtual ~TMoleculeReader();

  virtual void Read();
  virtual TState* AddState(TManifold* manifold, int32_t index, bool swapped,
                           const TCalOptionInfo& option) = 0;
  virtual int32_t ConvertParameter(TCalIdentifier id, TState* state, double& scale,
                                   TMNode*& node) = 0;
  virtual int32_t SParameter(TCalIdentifier id, int64_t code, TState* state, double& scale,
                             TMNode*& node) = 0;
  virtual int32_t IsParameter(TCalIdentifier id, int32_t spin, int64_t code, TState* state,
                              double& scale, TMNode*& node) = 0;
  virtual int32_t IParameter(TCalIdentifier id, int32_t spin, int64_t code, TState* state,
                             double& scale, TMNode*& node) = 0;
  virtual int32_t IIParameter(TCalIdentifier id, int32_t spin1, int32_t spin2, int64_t code,
                              TState* state, double& scale, TMNode*& node) = 0;
  virtual int32_t ConvertPerturbation(TCalIdentifier id, TState* bra, TState* ket, double& scale,
                                      TMNode*& node) = 0;
  // Makes the moment of the intensity reader's current line through its
  // MakeTM or FindTM; a reader that makes nothing leaves the line a problem.
  virtual void MakeTransitionMoment(bool simple);
  virtual TManifold* SwitchIsotopomer(TMolecule*& slot, const TCalOptionInfo& option,
                                      bool swapped) = 0;

  void ShowProblem();
  void SetValues(TMNode* node, int32_t index, double scale, const std::string& other);
  void CheckForDuplicatePerturbation(TMNode*& node);
  int32_t ConvertParametersWithSpin(TCalIdentifier id, TState* state, double& scale, TMNode*& node);
  void AddSpins(const TCalOptionInfo& option, TMolecule* molecule);
  bool SetTemplate(const TCalOptionInfo& option, TManifold*& manifold);
  void SeparateStates(TManifold* manifold, const std::string& name);
  // Reads the intensity file; ReadIntBeside finds the one that goes with
  // the parameter file of that name and reads it when there is one.
  void ReadInt(TTextStream& stream);
  void ReadIntBeside(const std::string& parFileName);
  // The number of the line just read, as the messages show it.
  int32_t LineNo() const;
  void Log(const std::string& text) const;
  // The molecule of a state or perturbation of a manifold (before any
  // fix-up has linked the state to it).
  static TMolecule* MoleculeOf(const TMNode* node);
  // The nucleus of SPIND position k in the state, nullptr when none.
  TMNode* NucleusOf(TState* state, int32_t k) const;

  TCALPGMReader& Reader;
  int32_t Problems = 0;
  int32_t ElectronTwoS = 0;
  int32_t ElectronSpin = -1;
  int32_t SpinBase = 10;
  int32_t ItotNuclei = 0;
  std::vector<int32_t> SpinMap; // by SPIND position, 1-based (entry 0 unused)
  std::vector<TState*> StateMap;
  std::vector<int32_t> VibMap;
  std::vector<bool> Merged;
  std::vector<TCalParamRef> Params;
  int32_t ParamCount = 0;
  std::vector<TMolecule*> Molecules;
  std::vector<TCalOptionInfo> Templates;
  TSpecies* Species = nullptr;
  bool ElectronAsked = false;
  bool Ignored = false;
  // The correlation matrix's row of the current line already has its entry.
  bool EntrySet = false;
  // The doubled nuclear spins of each molecule, in nucleus order.
  std::map<TMolecule*, std::vector<int32_t>> MoleculeSpins;
  TPrompts* Prompts = nullptr;
  // The intensity file's stream outlives its reader.
  std::unique_ptr<TTextStream> IntStream;
  std::unique_ptr<TIntReader> IntReader;
  // Time split of the last import, seconds (the benchmark reads it).
  double ReadSeconds = 0, SeparateSeconds = 0, CorrelationSeconds = 0;

protected:
  // After the last parameter line, before the states are separated.
  virtual void AfterParameters();
  void ReadCorrelations();
  void StoreCorrelations(const std::vector<double>& m);
};

class TAsymmetricMoleculeReader : public TMoleculeReader {
public:
  using TMoleculeReader::TMoleculeReader;
  void Read() override;
  TState* AddState(TManifold* manifold, int32_t index, bool swapped,
                   const TCalOptionInfo& option) override;
  int32_t ConvertParameter(TCalIdentifier id, TState* state, double& scale, TMNode*& node) override;
  int32_t SParameter(TCalIdentifier id, int64_t code, TState* state, double& scale,
                     TMNode*& node) override;
  int32_t IsParameter(TCalIdentifier id, int32_t spin, int64_t code, TState* state, double& scale,
                      TMNode*& node) override;
  int32_t IParameter(TCalIdentifier id, int32_t spin, int64_t code, TState* state, double& scale,
                     TMNode*& node) override;
  int32_t IIParameter(TCalIdentifier id, int32_t spin1, int32_t spin2, int64_t code, TState* state,
                      double& scale, TMNode*& node) override;
  int32_t ConvertPerturbation(TCalIdentifier id, TState* bra, TState* ket, double& scale,
                              TMNode*& node) override;
  void MakeTransitionMoment(bool simple) override;
  TManifold* SwitchIsotopomer(TMolecule*& slot, const TCalOptionInfo& option,
                              bool swapped) override;
  bool SetReduction(bool s);
  int32_t ConvertPE(TCalIdentifier id, const OAsymT::TPertEquiv& pe, TState* bra, TState* ket,
                    double& scale, TMNode*& node);

  TAsymmetricMolecule* Molecule = nullptr;
  bool ReductionFixed = false;
  bool SReduction = false;
};

class TSymmetricMoleculeReader : public TMoleculeReader {
public:
  using TMoleculeReader::TMoleculeReader;
  void Read() override;
  TState* AddState(TManifold* manifold, int32_t index, bool swapped,
                   const TCalOptionInfo& option) override;
  int32_t ConvertParameter(TCalIdentifier id, TState* state, double& scale, TMNode*& node) override;
  int32_t SParameter(TCalIdentifier id, int64_t code, TState* state, double& scale,
                     TMNode*& node) override;
  int32_t IsParameter(TCalIdentifier id, int32_t spin, int64_t code, TState* state, double& scale,
                      TMNode*& node) override;
  int32_t IParameter(TCalIdentifier id, int32_t spin, int64_t code, TState* state, double& scale,
                     TMNode*& node) override;
  int32_t IIParameter(TCalIdentifier id, int32_t spin1, int32_t spin2, int64_t code, TState* state,
                      double& scale, TMNode*& node) override;
  int32_t ConvertPerturbation(TCalIdentifier id, TState* bra, TState* ket, double& scale,
                              TMNode*& node) override;
  void MakeTransitionMoment(bool simple) override;
  TManifold* SwitchIsotopomer(TMolecule*& slot, const TCalOptionInfo& option,
                              bool swapped) override;
  int32_t ConvertPE(TCalIdentifier id, const SymT::TPertEquiv& pe, TState* bra, TState* ket,
                    double& scale, TMNode*& node);

protected:
  // Converts the zeta lines once every line is read, when C is known.
  void AfterParameters() override;

public:
  TSymmetricMolecule* Molecule = nullptr;
  int32_t PendingPartner = -999;
  bool ZetaWarned = false;
  // zeta contributions waiting for the state's C: (state, value, error, line).
  struct TPendingZeta {
    TState* State;
    double Value, Error;
    int32_t Line;
    size_t Entry;
  };
  std::vector<TPendingZeta> PendingZeta;
};

class TLinearMoleculeReader : public TMoleculeReader {
public:
  using TMoleculeReader::TMoleculeReader;
  TState* AddState(TManifold* manifold, int32_t index, bool swapped,
                   const TCalOptionInfo& option) override;
  int32_t ConvertParameter(TCalIdentifier id, TState* state, double& scale, TMNode*& node) override;
  int32_t SParameter(TCalIdentifier id, int64_t code, TState* state, double& scale,
                     TMNode*& node) override;
  int32_t IsParameter(TCalIdentifier id, int32_t spin, int64_t code, TState* state, double& scale,
                      TMNode*& node) override;
  int32_t IParameter(TCalIdentifier id, int32_t spin, int64_t code, TState* state, double& scale,
                     TMNode*& node) override;
  int32_t IIParameter(TCalIdentifier id, int32_t spin1, int32_t spin2, int64_t code, TState* state,
                      double& scale, TMNode*& node) override;
  int32_t ConvertPerturbation(TCalIdentifier id, TState* bra, TState* ket, double& scale,
                              TMNode*& node) override;
  void MakeTransitionMoment(bool simple) override;
  TManifold* SwitchIsotopomer(TMolecule*& slot, const TCalOptionInfo& option,
                              bool swapped) override;
  TLinearCalPE MakePE(const TCalIdentifier& id, TState* bra, TState* ket);
  TMNode* HalvedNucleus(TState* state, int32_t spin, double& scale, bool& halved);
  int32_t ConvertPE(const TCalIdentifier& id, const TLinearCalPE& pe, TState* bra, TState* ket,
                    double& scale, TMNode*& node);

  TLinearMolecule* Molecule = nullptr;

private:
  // The name the equivalence search gives an operator description, with
  // its scale; "?" stays "?".
  void NamePE(TLinearCalPE& pe, double& peScale, TState* state);
  // The consistency note and the result shared by the state-parameter
  // readers; folded multiplies the scale of whatever is not in the table.
  int32_t Finish(const TCalIdentifier& id, TLinearCalPE& pe, double peScale,
                 const std::string& name, const std::string& head, TState* state, double folded,
                 double& scale, TMNode*& node);
  // The nucleus terms: a name in the nucleus or an operator as a term.
  int32_t NucleusResult(const TCalIdentifier& id, int32_t spin, TLinearCalPE* pe,
                        const std::string& name, TState* state, TMNode* nucleus, bool halved,
                        double& scale, TMNode*& node);
};
