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

// A constant of the file as SPFIT fits it: a parameter line with a
// non-negative identifier (one row of a variance file's correlation
// matrix), together with the lines that negative identifiers tie to it.
struct TCalVariable {
  int32_t Row = 0; // its row of the correlation matrix
  double Value = 0, Error = 0;
  bool Floated = false;
  int32_t LineNumber = 0;
};

// What one line puts into one parameter of the model: Coefficient times its
// variable's value (Variable -1: a fixed amount). Primary is false for the
// share a line also gives to a second parameter (B to C, c to b, ...).
struct TCalContribution {
  TMNode* Node = nullptr;
  int32_t Index = 0;
  int32_t Variable = -1;
  double Coefficient = 0;
  bool Primary = true;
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
  // The file's constants and what each line gave to the model, in file
  // order; ParamCount counts the rows of the correlation matrix.
  std::vector<TCalVariable> Variables;
  std::vector<TCalContribution> Contributions;
  int32_t CurrentVariable = -1;
  double CurrentRatio = 1;
  int32_t ParamCount = 0;
  std::vector<TMolecule*> Molecules;
  std::vector<TCalOptionInfo> Templates;
  TSpecies* Species = nullptr;
  bool ElectronAsked = false;
  bool Ignored = false;
  // What the parameters say of SPIND's first spin: 1 the electron, 0 a
  // nucleus, -1 nothing (the question is then asked).
  int32_t FirstSpinIs = -1;
  // Lines whose constant did not reach the model, and the rows of the
  // correlation matrix a variance file gave.
  int32_t Dropped = 0;
  int32_t CorrelationRows = 0;
  // The line being converted lost a contribution; the variance file ended
  // before its correlation matrix did.
  bool LineFailed = false;
  bool MatrixShort = false;
  // The doubled nuclear spins of each molecule, in nucleus order.
  std::map<TMolecule*, std::vector<int32_t>> MoleculeSpins;
  TPrompts* Prompts = nullptr;
  // The intensity file's stream outlives its reader.
  std::unique_ptr<TTextStream> IntStream;
  std::unique_ptr<TIntReader> IntReader;
  // Time split of the last import, seconds (the benchmark reads it).
  double ReadSeconds = 0, SeparateSeconds = 0, CorrelationSeconds = 0;

  // The closing message of the import: the problems message, with what was
  // lost.
  std::string ClosingMessage() const;

protected:
  // After the last parameter line, before the states are separated.
  virtual void AfterParameters();
  // What the parameter lines say of SPIND's first spin (FirstSpinIs).
  int32_t FirstSpinFromParameters() const;
  // Reads the correlation matrix of a variance file: row r of the lower
  // triangle holds r + 1 values.
  std::vector<std::vector<double>> ReadCorrelations();
  // Floats, ties and correlations of the model's parameters from what the
  // lines gave them: SPFIT's constants become the model's free parameters
  // where they map one to one; a parameter that follows from others (a
  // constant shared by several states, one tied by a negative identifier,
  // a share given to a second parameter) is tied to them.
  void ResolveParameters(const std::vector<std::vector<double>>& matrix);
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

protected:
  // Factors each molecule's blocks into the four Wang classes where no
  // imported term breaks the D2 symmetry of the rotor.
  void AfterParameters() override;

public:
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

  // The code of the axis of symmetry: 100 (a) for a prolate, 300 (c) for an
  // oblate top.
  int32_t ZAxisCode() const;
  // Adds share times the line's value to the state's (P+^2 + P-^2)
  // coefficient, which the model of a symmetric top has no place for.
  void AddAsymmetry(TState* state, double share);

protected:
  // Converts the zeta lines once every line is read, when C is known, and
  // reports perpendicular constants that differ.
  void AfterParameters() override;

public:
  TSymmetricMolecule* Molecule = nullptr;
  int32_t PendingPartner = -999;
  bool ZetaWarned = false;
  // zeta contributions waiting for the state's C: (state, value, error, line).
  struct TPendingZeta {
    TState* State;
    TCalParameterLine Line;
    int32_t Variable;
    double Ratio;
  };
  std::vector<TPendingZeta> PendingZeta;
  // What the perpendicular constants of each state leave of (B - C)/4 (or
  // (B - A)/4), and the lines that gave them.
  struct TAsymmetry {
    TState* State;
    double Value;
    std::string Lines;
  };
  std::vector<TAsymmetry> Asymmetries;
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
