/*
 * Compiles formula texts against the model and evaluates them, optionally with a use log.
 * ParseString asks MakeLex for a lexer filled with pi, table functions and input variables;
 * BindAndCompile then finds the names still unknown, resolves them through FindSubProp and
 * compiles the text with them bound. A TMNodeExpr keeps the resulting program in Compiled until
 * ClearExpr drops it, for instance after a new text or a renamed parameter, and CheckVariables
 * builds it again. Compiling TMNodeExprVars programs is serial work, so PrepareForThreads has to
 * run before threads call Evaluate, which then reads and logs through per-thread slots.
 */
#include "orvante/engine/MNodeExpr.h"

#include <algorithm>

#include "orvante/engine/Constrain.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

namespace {

using PW = TMNodeWithExprs;
using PV = TVariables;
using PE = TMNodeExpr;
using PX = TMNodeExprVars;

// Decides whether a lookup result ends the search in FindSubProp. A refused hit counts as a miss
// there, so the next stage still gets its chance to find the name.
bool Accepted(const TValueInfo& v, bool singleOnly) {
  if (!v.Node) return false;
  return !singleOnly ||
         (v.Kind != TValueInfoType::viSetting && v.Kind != TValueInfoType::viFunction);
}

// Binds every name of `text` that the lexer does not know to a model value
// and compiles the text. Runs on the main thread: the functions it adds are
// shared by every thread's evaluation.
void BindAndCompile(TExpr& expr, const std::string& text, const std::vector<TMNode*>& roots,
                    bool addUndefined, TMNode* owner) {
  TLex& lex = *expr.Lex;
  // The first pass gathers the unknown names as placeholder variables instead of failing on them;
  // the second pass below compiles with this switched off again.
  lex.UnknownsAllowed = true;
  std::unique_ptr<TVariableList> unknown = expr.MakeVariables(text);
  std::vector<TMNodeVariable*> bound;
  for (int i = 0; i < unknown->Count(); ++i) {
    TVariable* placeholder = unknown->GetObjects(i);
    const std::string name = placeholder->Name;
    TValueInfo info = MNodeExpr::FindSubProp(name, roots, true);
    if (!info.Node) {
      if (!addUndefined) throw EReportException("Unknown variable :" + name);
      // A dotted name is a path to some other node, so it cannot become a parameter of the owner.
      // Without an owner there is nowhere to add one.
      if (name.find('.') != std::string::npos || !owner)
        throw EReportException("Components not found in:" + name);
      // With addUndefined, an unresolved "b" in "a*b" becomes a parameter b of the owner with
      // value 0, and the formula is bound to it at once. Parameters added this way stay on the
      // node even if a later name fails.
      info = {owner, TValueInfoType::viParameter, owner->AddParameter(name, 0, -1), nullptr};
    }
    // The placeholder has to leave the lexer before a function of the same name comes in. The name
    // was copied above and does not depend on the placeholder's life.
    lex.RemoveVariable(placeholder);
    auto* f = new TMNodeVariable(name, info);
    lex.AddFunction(name, f, true);
    bound.push_back(f);
  }
  unknown.reset();
  lex.UnknownsAllowed = false;
  // The functions must still carry the names as written in the text while this parse looks them
  // up; the full names may replace them only afterwards.
  expr.SetText(text);
  // Listings show where each value comes from.
  for (TMNodeVariable* f : bound)
    f->Name = f->Info.FullName();
}

const char* const HelpActive = "True if object is to be used";

} // namespace

// The numbers given to the properties here are the enum values of the header: sGlobal and sActive
// are 1, snDebug is 2 because it follows the Active setting of its base.
ORV_CLASS_INFO(TMNodeWithExprs, "")
ORV_CLASS_INFO(TVariables, ",Global=True", Props::Boolean<&PV::GetFlag, &PV::SetFlag>("Global", 1))
ORV_CLASS_INFO(TMNodeExpr, ",Active=True", Props::Text<&PE::GetText, &PE::SetText>("Text"),
               Props::Boolean<&PE::GetFlag, &PE::SetFlag>("Active", 1))
ORV_CLASS_INFO(TMNodeExprVars, ",nDebug=0",
               Props::Integer<&PX::GetSetting, &PX::SetSetting>("nDebug", 2))

// ---------------------------------------------------------------------------
// TMNodeWithExprs

TMNodeWithExprs::TMNodeWithExprs(TMNode* owner) : TMNodeWithParameters(owner) {
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TMNodeWithExprs::NodeChanged>(this),
                              {TMNodeChange::mnPropNameChange});
}

TMNodeWithExprs::~TMNodeWithExprs() {
  // The registered callback points at this object, so the entry must not outlive it. It is removed
  // with the same method and object it was added with.
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TMNodeWithExprs::NodeChanged>(this));
}

void TMNodeWithExprs::NodeChanged(TMNode* sender, TMNodeChange change, int32_t) {
  // A renamed parameter: the program names it by its old name.
  if (sender == this && change == TMNodeChange::mnPropNameChange) ClearExpr();
}

// Extension point of MakeLex. Overrides decide which names a formula sees: TMNodeExprVars adds its
// inputs after these tables, TMNodeWithArray adds nothing.
void TMNodeWithExprs::AddVariables(TLex& lex) {
  // The node's own tables come last so that they hide the model's.
  if (Root() && Root() != this) MNodeExprTables::AddTableFunctions(Root(), lex);
  MNodeExprTables::AddTableFunctions(this, lex);
}

TLex* TMNodeWithExprs::MakeLex() {
  // AddVariables may raise, for example from UpdateVariables or a serial check; the unique_ptr
  // frees the half-filled lexer in that case. On success the caller takes it over.
  auto lex = std::make_unique<TLex>();
  lex->AddFunction(Expr::ConstantPi, false);
  AddVariables(*lex);
  return lex.release();
}

std::unique_ptr<Exception> TMNodeWithExprs::ParseString(const std::string& text,
                                                        std::unique_ptr<TExpr>& expr,
                                                        const std::vector<TMNode*>& roots,
                                                        bool addUndefined) {
  try {
    // The node's own program goes as well as expr, because expr may be a local of the caller and
    // not Compiled.
    ClearExpr();
    expr.reset();
    auto compiled = std::make_unique<TExpr>(MakeLex(), true);
    BindAndCompile(*compiled, text, roots, addUndefined, this);
    // The program is complete before it reaches expr, which is often Compiled itself. A ClearExpr
    // triggered while binding adds parameters therefore cannot destroy the program being built.
    expr = std::move(compiled);
    return nullptr;
  } catch (const Exception& e) {
    expr.reset();
    // Whatever exception type was raised, the caller gets an EReportException that carries just
    // its message.
    return std::make_unique<EReportException>(e.Message);
  }
}

std::unique_ptr<Exception> TMNodeWithExprs::ParseString(const std::string& text,
                                                        std::unique_ptr<TExpr>& expr) {
  // The order gives the node's own names precedence over global variables and over names at the
  // root. Root() may be null; FindSubProp skips null entries.
  return ParseString(text, expr, {this, Root()}, true);
}

int32_t TMNodeWithExprs::ReadProperties(TDOMElement* element, bool reportUnread) {
  // The base must not report unread properties yet: attributes that hold user parameters are still
  // waiting for ReadArbitraryParameters and would be counted as unknown.
  int32_t count = TMNodeWithParameters::ReadProperties(element, false);
  count += Constrain::ReadArbitraryParameters(this, element);
  if (reportUnread) count += NUnreadProperties(element);
  return count;
}

void TMNodeWithExprs::AddHandlers() {
  TMNodeWithParameters::AddHandlers();
  AddHandler("Add Parameter...", "Add a custom parameter", [this] { AddParameterCommand(); });
}

void TMNodeWithExprs::AddParameterCommand() {
  std::string text;
  if (!Prompts::Current().AskText("Add Parameters", "Parameter Name(s), separated by spaces", text))
    return;
  // Ends the global update on every way out of the method, also when AddParameter raises halfway
  // through the names.
  struct TUpdate {
    TUpdate() { Global::BeginGlobalUpdate(); }
    ~TUpdate() { Global::EndGlobalUpdate(false); }
  } update;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && text[p] == ' ')
      ++p;
    size_t e = p;
    while (e < text.size() && text[e] != ' ')
      ++e;
    // Runs of blanks give no empty names: "a  b " adds a and b, and the trailing blank leaves e
    // equal to p.
    if (e > p) AddParameter(text.substr(p, e - p), 0, -1);
    p = e;
  }
}

// ---------------------------------------------------------------------------
// TVariables

void TVariables::SetModified(bool value, TMNode* source) {
  // Reports the root as the source in place of the node that changed; a node without a root passes
  // the given source on.
  TMNodeWithExprs::SetModified(value, Root() ? Root() : source);
}

std::string TVariables::HelpOnSetting(int32_t i) const {
  if (i == sGlobal)
    return "If variables are to be available in all expressions without the name as prefix.";
  return TMNodeWithExprs::HelpOnSetting(i);
}

// ---------------------------------------------------------------------------
// TMNodeExpr

void TMNodeExpr::SetText(std::string_view text) {
  // Setting the same text again keeps the compiled program and does not mark the node modified.
  if (text == m_text) return;
  m_text = std::string(text);
  ClearExpr();
  SetThisModified(true);
}

std::unique_ptr<Exception> TMNodeExpr::CheckVariables() {
  return ParseString(m_text, Compiled);
}

bool TMNodeExpr::FullyActive() const {
  return Active() && !Trim(m_text).empty();
}

std::unique_ptr<Exception> TMNodeExpr::FixupProperties() {
  if (auto e = TMNodeWithExprs::FixupProperties()) return e;
  // An inactive formula or one of blanks is not parsed, so it neither reports errors nor adds
  // parameters while the model is being fixed up.
  if (FullyActive()) return CheckVariables();
  return nullptr;
}

std::string TMNodeExpr::HelpOnSetting(int32_t i) const {
  if (i == sActive) return HelpActive;
  return TMNodeWithExprs::HelpOnSetting(i);
}

void TMNodeExpr::AddHandlers() {
  TMNodeWithExprs::AddHandlers();
  AddHandler("Check Variables", "Parse expression, and add undefined variables", [this] {
    if (auto e = CheckVariables()) MNode::RaiseFixupError(std::move(e));
  });
}

// ---------------------------------------------------------------------------
// TMNodeExprVars

TMNodeExprVars::~TMNodeExprVars() {
  // The program's lexer refers to the inputs: it goes first.
  ClearExpr();
}

// An override has to create the list through this method before it calls V, since V calls
// SetupVariables for as long as there is no list.
void TMNodeExprVars::SetupVariables() {
  m_variables = std::make_unique<TVariableList>(true, false);
}

// The caller's pointer does not own the variable and becomes invalid once RemoveVariable has
// deleted it.
void TMNodeExprVars::V(const std::string& name, TVariable*& variable) {
  if (!m_variables) SetupVariables();
  variable = new TVariable(name);
  m_variables->Add(variable);
}

namespace {

// Searches by address, so a variable of another node is refused even if its name matches an input
// here.
int IndexOfVariable(const TVariableList& list, const TVariable* v) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.GetObjects(i) == v) return i;
  throw Exception("Variable " + v->Name + " is not an input of this expression");
}

} // namespace

void TMNodeExprVars::RenameVariable(TVariable* variable, const std::string& name) {
  MNode::MustBeSerial();
  const int i = IndexOfVariable(*m_variables, variable);
  int other;
  if (m_variables->Find(name, other) && m_variables->GetObjects(other) != variable)
    throw EReportException("Duplicate variable name " + name);
  // The list is sorted by name, so the input is taken out, renamed and put back; changing the name
  // in place would break the order Find relies on. The duplicate check comes first and leaves the
  // list untouched when it raises. Renaming an input to its present name passes.
  m_variables->Extract(i);
  variable->Name = name;
  m_variables->Add(variable);
}

void TMNodeExprVars::RemoveVariable(TVariable* variable) {
  MNode::MustBeSerial();
  // A foreign variable raises here, before the program is dropped. The program then has to go
  // before the input, because its lexer refers to it.
  const int i = IndexOfVariable(*m_variables, variable);
  ClearExpr();
  m_variables->Delete(i);
}

void TMNodeExprVars::AddVariables(TLex& lex) {
  MNode::MustBeSerial();
  const int32_t slots = Expr::SlotsNeeded();
  if (int32_t(m_debugTexts.size()) < slots) m_debugTexts.resize(size_t(slots));
  TMNodeExpr::AddVariables(lex);
  if (!m_variables) SetupVariables();
  // Overrides may still add or change inputs here, so this precedes both the sizing of their slots
  // and the handing of the list to the lexer.
  UpdateVariables();
  for (int i = 0; i < m_variables->Count(); ++i) {
    TVariable* v = m_variables->GetObjects(i);
    v->EnsureSlots(slots);
    v->SetAllValues();
  }
  lex.AddVariables(*m_variables);
}

void TMNodeExprVars::PrepareForThreads() {
  MNode::MustBeSerial();
  const int32_t slots = Expr::SlotsNeeded();
  if (int32_t(m_debugTexts.size()) < slots) m_debugTexts.resize(size_t(slots));
  if (m_variables)
    for (int i = 0; i < m_variables->Count(); ++i)
      m_variables->GetObjects(i)->EnsureSlots(slots);
  // A missing program is built now because Evaluate could not do it inside the parallel pass,
  // where its MustBeSerial check would fail. An existing program is kept and merely fitted to the
  // pool.
  if (!Compiled) {
    if (auto e = CheckVariables()) MNode::RaiseFixupError(std::move(e));
  } else {
    Compiled->CheckPool();
  }
}

void TMNodeExprVars::SetDebugContext(const std::string& text) {
  const int32_t slot = Expr::ThreadSlot();
  // Each thread writes its own element, so no lock is needed. A thread without a slot raises here;
  // the slots are made by PrepareForThreads or by compiling.
  RangeCheck(slot, 0, int64_t(m_debugTexts.size()) - 1);
  m_debugTexts[size_t(slot)] = text;
}

double TMNodeExprVars::Evaluate() {
  if (!Compiled) {
    MNode::MustBeSerial();
    if (auto e = CheckVariables()) MNode::RaiseFixupError(std::move(e));
  }
  const double r = Compiled->Value(false, nullptr);
  // The setting picks the uses that are logged: 0 none, -2 nonzero results, -3 results that differ
  // from the input named "Result", a positive number the early uses, and other negative values
  // such as -1 every use.
  const int32_t d = NDebug();
  if (d == 0) return r;
  bool log;
  if (d == -2) {
    log = r != 0;
  } else if (d == -3) {
    int i;
    // Without an input named "Result" there is nothing to compare with, and nothing is logged.
    log = m_variables && m_variables->Find("Result", i) &&
          r != m_variables->GetObjects(i)->GetValue();
  } else if (d > 0) {
    log = m_useCount.load(std::memory_order_relaxed) <= d;
  } else {
    log = true;
  }
  if (!log) return r;
  TextChannel& t = Worker::Log();
  // Counts logged uses, not evaluations. The atomic add gives each thread its own number, so a
  // single thread sees 1 and dumps the program, evaluating it once more with the trace channel and
  // ignoring that result.
  const int32_t uses = m_useCount.fetch_add(1, std::memory_order_relaxed) + 1;
  if (uses == 1) {
    Compiled->Dump(t);
    Compiled->Value(false, &t);
  }
  std::string line = FullHeirarchicName(false, false);
  const int32_t slot = Expr::ThreadSlot();
  // Unlike SetDebugContext this does not raise: a thread without a slot just logs its line without
  // the context text.
  if (slot >= 0 && slot < int32_t(m_debugTexts.size())) line += m_debugTexts[size_t(slot)];
  if (m_variables)
    for (int i = 0; i < m_variables->Count(); ++i) {
      const TVariable* v = m_variables->GetObjects(i);
      line += v->Name + "=" + FloatToStr(v->GetValue()) + " ";
    }
  // With inputs a=2 and b=3 and the formula a+b, the line is the node's path, the context text and
  // then "a=2 b=3 ->5".
  line += "->" + FloatToStr(r);
  t.WriteLn(line);
  return r;
}

void TMNodeExprVars::ClearCache(bool recursive) {
  ClearExpr();
  // Starting again from zero also makes the next logged use dump the newly compiled program.
  m_useCount.store(0);
  TMNodeExpr::ClearCache(recursive);
}

std::string TMNodeExprVars::SettingToStr(int32_t i) const {
  // Zero is shown as an empty text, and SetSettingFromStr turns a blank text back into 0, so the
  // two must change together.
  if (i == snDebug && GetSetting(i) == 0) return std::string();
  return TMNodeExpr::SettingToStr(i);
}

void TMNodeExprVars::SetSettingFromStr(int32_t i, std::string_view text) {
  if (i == snDebug && Trim(text).empty()) {
    SetSetting(i, 0);
    return;
  }
  TMNodeExpr::SetSettingFromStr(i, text);
}

std::string TMNodeExprVars::HelpOnSetting(int32_t i) const {
  if (i == snDebug) return "Set non zero to write information to the log window on each use";
  return TMNodeExpr::HelpOnSetting(i);
}

int32_t TMNodeExprVars::ReadProperties(TDOMElement* element, bool reportUnread) {
  // Files of older versions switch the log on with a Boolean "Debug".
  bool oldDebug = false;
  if (TDOMAttr* a = element->GetAttributeNode("Debug")) {
    oldDebug = SameText(Trim(a->GetNodeValue()), "True");
    // Taken out before the base reads the element, otherwise it would be counted as an unread
    // property. The removed attribute belongs to us and is deleted.
    delete element->RemoveAttributeNode(a);
  }
  const int32_t count = TMNodeExpr::ReadProperties(element, reportUnread);
  // Set after the base has read its properties, so a value of nDebug in the same element cannot
  // override it; -1 logs every use.
  if (oldDebug) SetSetting(snDebug, -1);
  return count;
}

// ---------------------------------------------------------------------------

namespace MNodeExpr {

// The first accepted hit wins. With roots {node, root}, a parameter x of the node hides x in a
// global variables node, which in turn hides x of the root itself. Among several global nodes the
// order of the children decides. A miss returns an info without a Node; the messages gathered on
// the way are dropped.
TValueInfo FindSubProp(const std::string& name, const std::vector<TMNode*>& roots,
                       bool singleOnly) {
  std::string message;
  if (!roots.empty() && roots[0]) {
    TValueInfo v = roots[0]->SubPropInfo(name, message, true);
    if (Accepted(v, singleOnly)) return v;
  }
  for (TMNode* r : roots) {
    if (!dynamic_cast<TRootMNode*>(r)) continue;
    for (int32_t i = 0; i < r->Count(); ++i) {
      auto* vars = dynamic_cast<TVariables*>(r->GetItem(i));
      if (!vars || !vars->Global()) continue;
      TValueInfo v = vars->SubPropInfo(name, message, false);
      if (Accepted(v, singleOnly)) return v;
    }
  }
  for (size_t i = 1; i < roots.size(); ++i) {
    if (!roots[i]) continue;
    TValueInfo v = roots[i]->SubPropInfo(name, message, false);
    if (Accepted(v, singleOnly)) return v;
  }
  return TValueInfo();
}

TMNodeExpr* ActiveMNodeExpr(TMNode* node, TMNodeExprClass cls) {
  TMNodeExpr* found = nullptr;
  for (int32_t i = 0; i < node->Count(); ++i) {
    TMNode* c = node->GetItem(i);
    // The cast below is valid because cls has to be TMNodeExpr or a class derived from it.
    if (!c->InheritsFrom(cls)) continue;
    auto* e = static_cast<TMNodeExpr*>(c);
    if (!e->Active()) continue;
    // The loop does not stop at the first active child, since a second one must be reported and
    // not silently ignored.
    if (found)
      throw EReportException("Multiple Active " + e->DisplayClassName() + " in " +
                             node->FullHeirarchicName(false, false));
    found = e;
  }
  return found;
}

std::string EvaluateExpression(std::string_view text, TMNode* node, double& value) {
  // A plain number needs no program.
  double v;
  if (MathSup::TryStrToFloatEx(text, v)) {
    value = v;
    return std::string();
  }
  try {
    auto* lex = new TLex;
    lex->AddFunction(Expr::ConstantPi, false);
    TExpr expr(lex, true);
    std::vector<TMNode*> roots;
    if (node) {
      roots = {node, node->Root()};
      // Same order as in AddVariables: the root's tables first, then the node's, which hide them.
      if (node->Root() && node->Root() != node)
        MNodeExprTables::AddTableFunctions(node->Root(), *lex);
      MNodeExprTables::AddTableFunctions(node, *lex);
    }
    // No owner and no adding of undefined names: evaluating a number text never creates
    // parameters. Without a node the list of roots is empty and every unknown name is an error.
    BindAndCompile(expr, std::string(text), roots, false, nullptr);
    value = expr.Value(false, nullptr);
    return std::string();
  } catch (const Exception& e) {
    value = 0;
    return e.Message;
  }
}

void RegisterClasses() {
  // Named values of a project live under its root (the overlays register
  // theirs); number texts of assignments and node calls are formulas.
  MNode::RegisterClass<TVariables, TMixture>();
  MNode::SetNumberEvaluator(&EvaluateExpression);
}

} // namespace MNodeExpr
