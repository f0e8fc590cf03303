// Tables in the model: text tables of cells (numbers or formulas) for the
// nodes that describe geometry and force fields, and numeric data tables that
// every bound formula can call by the table's name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "orvante/engine/MNodeExpr.h"
#include "orvante/node/MNode.h"

class TStream;

// A node holding a main and a second text table whose cells are numbers or
// formulas; cell errors collect into one message with row and column.
class TMNodeWithArray : public TMNodeWithExprs {
  ORV_CLASS(TMNodeWithArray, TMNodeWithExprs)
public:
  using TMNodeWithExprs::TMNodeWithExprs;

  void ClearArray();
  void ClearFArray();
  // One line of tab-separated cells; an empty line adds nothing.
  void AddRow(const std::string& line);
  void AddFRow(const std::string& line);
  // Records a cell error; at most two messages are kept, the rest counted.
  void HandleError(int32_t row, int32_t col, const std::string& msg);
  // The value of a cell; NaN (and an error recorded) for a bad one.
  double HandleValue(int32_t row, int32_t col, bool useF, bool allowBlank);
  // The label that stands for "%%" + digits in error messages.
  virtual std::string Percent(int32_t i) const;

  void AddVariables(TLex& lex) override;
  TLex* MakeLex() override;
  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;

  int32_t ErrorCount = 0;
  TStringArrayArray MainArray;
  TStringArrayArray FArray;
  std::string ErrorText;
  std::vector<int32_t> RowMap;

private:
  void Append(TStringArrayArray& table, const std::string& line);
};

// A text-table node that applies its tables to the node it describes.
class TActiveMNodeWithArray : public TMNodeWithArray {
  ORV_CLASS(TActiveMNodeWithArray, TMNodeWithArray)
public:
  explicit TActiveMNodeWithArray(TMNode* owner);
  ~TActiveMNodeWithArray() override;
  enum : int32_t { sActive = 1 };

  // Drops what Apply derived; subclasses that derive data must call it from
  // their own destructor, since the base cannot reach a derived override.
  virtual void ClearArrays() = 0;
  virtual std::string Apply(bool b) = 0;
  virtual bool ReallyActive() const;
  // False with the error in ErrorText when Apply raised or recorded errors.
  bool ApplyOK(bool b);
  // A stand-alone instance of the class outside the tree, owned by the caller.
  static TActiveMNodeWithArray* MakeDummy(const TClassInfo& cls, TMNode* ctx);
  std::string HelpOnSetting(int32_t i) const override;

  TMNode* Context = nullptr; // not owned
};

// A data table: the last column of the first row whose leading columns equal
// a call's arguments.
class TTable : public TMNode {
  ORV_CLASS(TTable, TMNode)
public:
  using TMNode::TMNode;
  enum : int32_t { sDebug = 1 };
  bool Debug() const { return GetFlag(sDebug); }

  // Blanks, tabs and commas separate; leading text lines are headings, the
  // last one naming the columns; only lines as wide as the widest are rows.
  void LoadFromStream(TStream& stream);
  void LoadFromText(const std::string& text);
  int32_t ColumnCount() const { return int32_t(ColumnNames.size()); }

  int32_t ReadProperties(TDOMElement* element, bool reportUnread) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  void PrettyPrint(TextChannel& out, TPrintLevel level, const std::string& indent) const override;
  std::string HelpOnSetting(int32_t i) const override;
  void AddHandlers() override;
  // "Load..." and "Paste": through the prompts and clipboard seams.
  void LoadCommand();
  void PasteCommand();

  std::vector<std::string> ColumnNames;
  std::vector<std::vector<double>> Rows;

private:
  void Loaded();
};

// The expression function of one table.
class TTableFunction : public TFunction {
public:
  explicit TTableFunction(TTable* table);
  const char* ClassName() const override { return "TTableFunction"; }
  double Value(std::span<const double> args) override;
  TTable* Table; // not owned
};

// A formula with inputs whose lexer knows no physical constants, so that
// short names like h or c are the user's own.
class TMNodeExprVarsNoConstants : public TMNodeExprVars {
  ORV_CLASS(TMNodeExprVarsNoConstants, TMNodeExprVars)
public:
  using TMNodeExprVars::TMNodeExprVars;
  TLex* MakeLex() override;
};

namespace MNodeExprTables {
// Adds a function for every table child of `node` (later ones take over a
// name).
void AddTableFunctions(TMNode* node, TLex& lex);
// Registers the classes of this module under the mixture.
void RegisterClasses();
} // namespace MNodeExprTables
