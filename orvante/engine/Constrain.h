// Model values inside formulas: the expression function that reads or
// writes one value of the model tree, and the user parameters a node reads
// from its project-file element.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "orvante/engine/MNodeExpr.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodePaths.h"
#include "utils/Expr.h"

class TMNode;
class TDOMNode;
class TMixture;
class TTextStream;
class TextChannel;

// A function of no arguments whose value is one model value.
class TMNodeVariable : public TFunction {
public:
  TMNodeVariable(const std::string& name, TMNode* node, int32_t index);
  TMNodeVariable(const std::string& name, const TValueInfo& info);
  // Resolves the name below the roots (quoted names too); "Can't find " + name.
  TMNodeVariable(const std::string& name, const std::vector<TMNode*>& roots);
  const char* ClassName() const override { return "TMNodeVariable"; }
  double Value(std::span<const double>) override { return Info.GetValue(); }
  void SetValue(double value) { Info.SetValue(value); }
  // The parameter value itself of that node and index.
  bool SameVariable(const TMNode* node, int32_t index) const;
  TValueInfo Info;
};

// What constraints, named expressions and offset and scale lines need of the
// observation-file reader that meets them.
class TConstrainReader {
public:
  virtual ~TConstrainReader() = default;
  virtual TMixture* ReaderMixture() = 0;
  virtual TMNode* CurrentMolecule() = 0;
  virtual TMNode* CurrentUpperManifold() = 0;
  virtual TMNode* CurrentLowerManifold() = 0;
  virtual TMNode* DefaultStateU() = 0;
  virtual TMNode* DefaultStateL() = 0;
  // Positioned after the directive word of the line being read.
  virtual TTextStream& Stream() = 0;
  virtual void ReportError(const std::string& msg) = 0;
};

// A formula evaluated in the context of an observation file's line: the
// overlays, the mixture, its first simulation, its only species, and the
// reader's current molecule, manifolds and states.
class TExpression : public TMNodeExpr {
  ORV_CLASS(TExpression, TMNodeExpr)
public:
  using TMNodeExpr::TMNodeExpr;
  void SetSearchPath(TConstrainReader* reader, TMixture* mixture, TMNode* overlays);
  // Compiles with names resolved along the search path; errors are raised.
  void SetText(std::string_view text) override;
  double Evaluate();
  void AddVariables(TLex& lex) override;
  std::vector<TMNode*> SearchPath;
};

// A named expression whose value is written to a model value before each
// calculation; the target stays out of the fit.
class TConstraint : public TExpression {
  ORV_CLASS(TConstraint, TExpression)
public:
  using TExpression::TExpression;
  ~TConstraint() override;
  // "target := expression".
  void SetText(std::string_view text) override;
  TLex* MakeLex() override;
  void Apply();
  std::string TargetName() const { return Target ? Target->Name : std::string(); }
  std::unique_ptr<TMNodeVariable> Target;
};

// A tie that belongs to the model rather than to an observation file: the
// target parameter follows Constant + the sum of Coefficient * Source before
// every calculation of a fit and stays out of the fit. It lives in the
// project under its root, saved as the text
//   "target := constant + k * source - k * source ..."
// with names relative to the root (quoted where they hold "." or a blank).
// Names are resolved afresh each time it is applied, so an edit of the model
// can make a tie fail (with one message) but never leave it pointing at a
// freed node.
class TLinearConstraint : public TMNode {
  ORV_CLASS(TLinearConstraint, TMNode)
public:
  explicit TLinearConstraint(TMNode* owner);
  ~TLinearConstraint() override;
  struct TTerm {
    double Coefficient = 0;
    std::string Source;
  };
  std::string GetText() const;
  // Reads the text form; a text that does not parse raises EReportException
  // and leaves the tie as it was.
  void SetText(std::string_view text);
  // The tie of parameter `index` of `target` on the given sources.
  void Set(TMNode* target, int32_t index, double constant,
           const std::vector<std::pair<double, TValueInfo>>& sources);
  // Writes the target's value; false when a name no longer resolves or the
  // value is not finite (reported once in the log).
  bool Apply();
  bool IsTargetOf(const TMNode* node, int32_t index) const;

  std::string Target;
  double Constant = 0;
  std::vector<TTerm> Terms;

private:
  bool Resolve(const std::string& name, TValueInfo& info) const;
  bool m_reported = false;
};

// What re-derives an observed frequency when offset and scale variables move.
struct TObservationAdjustment {
  double OffsetAtRead = 0;
  double ScaleAtRead = 1;
  double FixedScale = 1;
  int32_t OffsetVariable = -1;
  int32_t ScaleVariable = -1;
  // The frequency for the variables' current values from the one stored.
  double Rederive(double stored) const;
};

namespace Constrain {
// The reader keeps an adjustment's index in 16 bits.
constexpr int32_t MaxObservationAdjustments = 32767;

TConstraint* AddConstraint(const std::string& text, TConstrainReader* reader, TMixture* mixture,
                           TMNode* overlays);
TExpression* AddExpression(const std::string& text, TConstrainReader* reader, TMixture* mixture,
                           TMNode* overlays);
void ApplyConstraints();
// Takes every constrained parameter out of a fit's list (the ties of the
// model among them).
void CheckConstraints(TParameters& params);
// The ties of every model alive, in order of creation.
const std::vector<TLinearConstraint*>& LinearConstraints();
// Registers the tie's node class under the project root (start-up).
void RegisterClasses();
void WriteConstraints(TextChannel& f);
void ClearConstraintsAndExpressions();
const std::vector<std::unique_ptr<TConstraint>>& Constraints();
const std::vector<std::unique_ptr<TExpression>>& Expressions();
// Reads the rest of an "Offset" or "Scale" line.
void FindOffsetScaleVariable(TConstrainReader* reader, const std::string& kind, int32_t& index,
                             double& value);
int32_t FindAdjustment(int32_t offsetVariable, int32_t scaleVariable, double offsetAtRead,
                       double scaleAtRead, double fixedScale);
const std::vector<TObservationAdjustment>& ObservationAdjustments();
int32_t NObservationAdjustments();
double OffsetAndScaleVariable(int32_t i);
int32_t NOffsetAndScaleVariables();
TMNodeVariable* OffsetAndScaleVariableObject(int32_t i);

// Adds every "Parameter" child of the element whose name is not yet a
// parameter of the node, with its value, float flag, increment and standard
// deviation; returns the number of unread items.
int32_t ReadArbitraryParameters(TMNode* node, TDOMNode* element);
} // namespace Constrain
