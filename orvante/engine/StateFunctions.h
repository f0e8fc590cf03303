// Expressions bound to the model as far as the molecule needs them (the
// per-level population, width and line-shape formulas) and the partition
// functions of a molecule.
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

#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/ModelTypes.h"

// ---- Expressions bound to the model, as far as the molecule needs them.
// The settings keep their numbers (Active 1, nDebug 2).
class TMoleculeFunction : public TMNodeExprVars {
  ORV_CLASS(TMoleculeFunction, TMNodeExprVars)
public:
  using TMNodeExprVars::TMNodeExprVars;
  TMolecule* Molecule() const;
  // An input for a quantum number beyond J, N, F and M, and what divides the
  // stored value (2 for values kept doubled).
  struct TQnoVariable {
    TVariable* Variable;
    int32_t Divisor;
  };
  using TQnoVariables = std::vector<TQnoVariable>;
  // Fits `Vars` to the molecule's names of A, B and the intermediate F's,
  // each followed by `Suffix`: renames, creates and removes inputs.
  void UpdateQnoVariables(const std::string& Suffix, TQnoVariables& Vars);
  // How many quantum numbers from qtA on those inputs cover: A, B and one
  // intermediate F per nucleus but the last. A molecule binding further
  // numbers of its own starts after them.
  static int32_t NQnoVariables(const TMolecule* Molecule);
  // Sets the inputs from the basis function; NaN where its kind has no such
  // number (a formula reading it then shows it plainly).
  static void SetQnoVariables(const TQnoVariables& Vars, TBasisState* Function);
};

// An expression evaluated per energy level; its inputs describe the level.
class TStateFunction : public TMoleculeFunction {
  ORV_CLASS(TStateFunction, TMoleculeFunction)
public:
  using TMoleculeFunction::TMoleculeFunction;
  void SetupVariables() override;
  // The calling thread's inputs for level `Index` (from 1) of the block;
  // Value is the number the function replaces.
  void SetVariables(double Value, TEigenvalues* Block, int32_t Index);
  void UpdateVariables() override;
  TQnoVariables QnoVariables;
  TVariable *VResult = nullptr, *VE = nullptr, *VkB = nullptr, *VJ = nullptr, *VSymmetry = nullptr,
            *VIndex = nullptr, *VMJ = nullptr, *VEB = nullptr, *VOrigin = nullptr,
            *VWidth = nullptr;
  std::vector<TVariable*> MoleculeVariables;
};

class TPopulationFunction : public TStateFunction {
  ORV_CLASS(TPopulationFunction, TStateFunction)
public:
  using TStateFunction::TStateFunction;
  // F holds the population factor computed so far; the function may change it.
  virtual void Population(double& F, TEigenvalues* Block, int32_t Level, TSimulation* Simulation,
                          std::unique_ptr<Exception>& Problem, int32_t SpinMode) = 0;
};

class TWidthFunction : public TStateFunction {
  ORV_CLASS(TWidthFunction, TStateFunction)
public:
  using TStateFunction::TStateFunction;
  virtual void Width(double& W, TEigenvalues* Block, int32_t Level) = 0;
};

class TLineShapeFunction : public TStateFunction {
  ORV_CLASS(TLineShapeFunction, TStateFunction)
public:
  using TStateFunction::TStateFunction;
  virtual void PrepareLineshape(TEigenvalues* Block, int32_t Level) = 0;
  virtual double LineshapeValue(double X) = 0;
};

// A user function replacing the rotational factor of a transition element.
class TTransitionFunction : public TMoleculeFunction {
  ORV_CLASS(TTransitionFunction, TMoleculeFunction)
public:
  enum TIndex : int32_t { sSigned = snDebug + 1 };
  using TMoleculeFunction::TMoleculeFunction;
  virtual void MatrixElement(Complex& Value, TBasisState* A, TBasisState* B, int32_t SignA,
                             int32_t SignB, bool Flag) = 0;
};

// ---- Partition functions.
class TPartitionFunction : public TMNode {
  ORV_CLASS(TPartitionFunction, TMNode)
public:
  enum TIndex : int32_t { sActive = 1 };
  explicit TPartitionFunction(TMNode* owner);

protected:
  void Constructed() override;

public:
  bool Active() const { return GetFlag(sActive); }
  // Setting it deactivates every other partition function of the molecule.
  void SetActive(int32_t Index, bool Value);
  void SetSetting(int32_t i, int32_t value) override;
  virtual double CalculatePartitionFunction(TMolecule* Molecule, TSimulation* Simulation,
                                            std::unique_ptr<Exception>& Error, double& Emin,
                                            std::vector<double>& SpinWeights, double Emax,
                                            bool Show, bool MoleculeColumn, bool Header,
                                            uint8_t SpinIndex) = 0;
  virtual double EnergyZero(double E) { return E; }
  std::string HelpOnSetting(int32_t i) const override;
};

// The built-in summing kind; its sum comes with the spectra of molecules.
class TDefaultPartitionFunction : public TPartitionFunction {
  ORV_CLASS(TDefaultPartitionFunction, TPartitionFunction)
public:
  using TPartitionFunction::TPartitionFunction;
  double CalculatePartitionFunction(TMolecule* Molecule, TSimulation* Simulation,
                                    std::unique_ptr<Exception>& Error, double& Emin,
                                    std::vector<double>& SpinWeights, double Emax, bool Show,
                                    bool MoleculeColumn, bool Header, uint8_t SpinIndex) override;
};

// A table of Q against temperature, optionally times the summed value.
class TInterpolatedPartitionFunction : public TDefaultPartitionFunction {
  ORV_CLASS(TInterpolatedPartitionFunction, TDefaultPartitionFunction)
public:
  enum TIndex : int32_t { pZero = 1, pScale, sOrder = sActive + 1, sAutoZero, sMultiply };
  explicit TInterpolatedPartitionFunction(TMNode* owner);
  ~TInterpolatedPartitionFunction() override;
  double EnergyZero(double) override { return GetParameter(pZero); }
  // The body and the table live in PartFunc.
  double CalculatePartitionFunction(TMolecule* Molecule, TSimulation* Simulation,
                                    std::unique_ptr<Exception>& Error, double& Emin,
                                    std::vector<double>& SpinWeights, double Emax, bool Show,
                                    bool MoleculeColumn, bool Header, uint8_t SpinIndex) override;
  TPartitionTable* Plot(); // made on first use
  void LoadFromFileClick();
  void AddHandlers() override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  std::string HelpOnParameter(int32_t i) const override;
  std::string HelpOnSetting(int32_t i) const override;

private:
  std::unique_ptr<TPartitionTable> m_plot;
};
