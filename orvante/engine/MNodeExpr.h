// Formulas that live inside the model and see its numbers: names are bound
// to parameters of the node, of the global variables nodes and of any node
// named by a dotted path; input variables hold one value per thread, and a
// use log can follow every evaluation.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvante/node/MNode.h"
#include "utils/Expr.h"

class TMNodeVariable;

// A node whose formulas can use its parameters and the model's named values.
class TMNodeWithExprs : public TMNodeWithParameters {
  ORV_CLASS(TMNodeWithExprs, TMNodeWithParameters)
public:
  explicit TMNodeWithExprs(TMNode* owner);
  ~TMNodeWithExprs() override;

  virtual void AddVariables(TLex& lex);
  virtual TLex* MakeLex();
  virtual void ClearExpr() {}

  // Compiles the text bound to the model; the error comes back (as an
  // EReportException), never raised, and `expr` is then empty.
  std::unique_ptr<Exception> ParseString(const std::string& text, std::unique_ptr<TExpr>& expr,
                                         const std::vector<TMNode*>& roots, bool addUndefined);
  // Roots: this node and its root; undefined names become parameters.
  std::unique_ptr<Exception> ParseString(const std::string& text, std::unique_ptr<TExpr>& expr);

  // User parameters keep their values when the units change.
  void ScaleParameters(TResonanceUnits, TResonanceUnits) override {}
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  void AddHandlers() override;
  // "Add Parameter...": names separated by spaces, each a parameter of value 0.
  void AddParameterCommand();

private:
  void NodeChanged(TMNode* sender, TMNodeChange change, int32_t index);
};

// Named values only; with Global set its parameters are named without a path.
class TVariables : public TMNodeWithExprs {
  ORV_CLASS(TVariables, TMNodeWithExprs)
public:
  using TMNodeWithExprs::TMNodeWithExprs;
  enum : int32_t { sGlobal = 1 };
  bool Global() const { return GetFlag(sGlobal); }
  // A named value may be used anywhere: its change is one of the whole model.
  void SetModified(bool value, TMNode* source) override;
  std::string HelpOnSetting(int32_t i) const override;
};

// One formula text and its compiled program.
class TMNodeExpr : public TMNodeWithExprs {
  ORV_CLASS(TMNodeExpr, TMNodeWithExprs)
public:
  using TMNodeWithExprs::TMNodeWithExprs;
  enum : int32_t { sActive = 1 };
  const std::string& GetText() const { return m_text; }
  virtual void SetText(std::string_view text);
  bool Active() const { return GetFlag(sActive); }
  void ClearExpr() override { Compiled.reset(); }
  // Parses with undefined names added as parameters.
  std::unique_ptr<Exception> CheckVariables();
  bool FullyActive() const;
  std::unique_ptr<Exception> FixupProperties() override;
  std::string HelpOnSetting(int32_t i) const override;
  void AddHandlers() override;

  std::unique_ptr<TExpr> Compiled;

protected:
  std::string m_text;
};
using TMNodeExprClass = const TClassInfo*;

// A formula with input variables of its own and an optional use log.
class TMNodeExprVars : public TMNodeExpr {
  ORV_CLASS(TMNodeExprVars, TMNodeExpr)
public:
  using TMNodeExpr::TMNodeExpr;
  ~TMNodeExprVars() override;
  enum : int32_t { snDebug = 2 };
  int32_t NDebug() const { return GetSetting(snDebug); }

  virtual void SetupVariables();
  virtual void UpdateVariables() {}
  // Creates a variable and adds it to the node's inputs.
  void V(const std::string& name, TVariable*& variable);
  const TVariableList* Variables() const { return m_variables.get(); }
  // The list is kept sorted by name: a new name moves the input. A name that
  // another input holds raises.
  void RenameVariable(TVariable* variable, const std::string& name);
  // Frees the input; a program compiled against it goes with it.
  void RemoveVariable(TVariable* variable);

  // The compiled formula for the calling thread, logged as nDebug says. A
  // missing program is compiled on first use (main thread).
  double Evaluate();
  // Main thread, before a parallel pass: programs and input slots fit the pool.
  void PrepareForThreads();
  // The text the calling thread's log lines carry before the inputs.
  void SetDebugContext(const std::string& text);
  int32_t UseCount() const { return m_useCount.load(std::memory_order_relaxed); }

  void AddVariables(TLex& lex) override;
  void ClearCache(bool recursive) override;
  std::string SettingToStr(int32_t i) const override;
  void SetSettingFromStr(int32_t i, std::string_view text) override;
  using TMNode::SetSettingFromStr;
  std::string HelpOnSetting(int32_t i) const override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;

private:
  std::unique_ptr<TVariableList> m_variables;
  std::vector<std::string> m_debugTexts; // one per thread slot
  std::atomic<int32_t> m_useCount{0};    // steers logging only
};

namespace MNodeExpr {

// Resolves a dotted name: the first root's paths, then the global variables
// nodes of every root that is a project root, then the other roots without
// descending. With singleOnly a node or a setting is no hit.
TValueInfo FindSubProp(const std::string& name, const std::vector<TMNode*>& roots, bool singleOnly);
// The one active direct child of that class, or null; a second raises.
TMNodeExpr* ActiveMNodeExpr(TMNode* node, TMNodeExprClass cls);
// Evaluates `text` once with names bound below `node`; the empty text on
// success, else the error with value 0. Undefined names are errors.
std::string EvaluateExpression(std::string_view text, TMNode* node, double& value);
// Registers the classes of this module.
void RegisterClasses();

} // namespace MNodeExpr
