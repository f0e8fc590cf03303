/*
 * Holds the formulas and ties that write model values, and the offset and scale variables that
 * re-derive observed frequencies. Constraints, named expressions, variables and adjustment records
 * sit in one process-wide set of lists until ClearConstraintsAndExpressions empties it; ties enter
 * and leave a separate list as their nodes are made and destroyed. A formula needs its search path
 * first, then its text, then evaluation, which is the order AddConstraint and AddExpression
 * follow. ApplyConstraints writes the constraints before the ties, and CheckConstraints takes the
 * targets of both out of a fit's parameters. Adjustments refer to variables by position, so those
 * lists only grow between clears.
 */
#include "orvante/engine/Constrain.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodeRegistry.h"
#include "utils/ExprTree.h"
#include "utils/MathSup.h"
#include "utils/TextFile.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

TMNodeVariable::TMNodeVariable(const std::string& name, TMNode* node, int32_t index)
    : TMNodeVariable(name, TValueInfo{node, TValueInfoType::viParameter, index, nullptr}) {}

TMNodeVariable::TMNodeVariable(const std::string& name, const TValueInfo& info)
    : TFunction(name, 0, std::string()), Info(info) {}

TMNodeVariable::TMNodeVariable(const std::string& name, const std::vector<TMNode*>& roots)
    : TFunction(name, 0, std::string()) {
  Info = MNodeExpr::FindSubProp(name, roots, true);
  // The name is tried as written first. The quotes are stripped only when they enclose the whole
  // name: "A" is looked up again as A, but "A"."B" is not, because its second quote comes before
  // the last character.
  if (!Info.Node && name.size() >= 2 && (name[0] == '"' || name[0] == '\'') &&
      name.find(name[0], 1) == name.size() - 1)
    Info = MNodeExpr::FindSubProp(name.substr(1, name.size() - 2), roots, true);
  if (!Info.Node) throw EReportException("Can't find " + name);
}

// The kind is compared too, because another sort of value can carry the same node and index
// without being the parameter itself.
bool TMNodeVariable::SameVariable(const TMNode* node, int32_t index) const {
  return Info.Node == node && Info.Kind == TValueInfoType::viParameter && Info.Index == index;
}

namespace {

struct TConstrainLists {
  std::vector<std::unique_ptr<TConstraint>> Constraints;
  std::vector<std::unique_ptr<TExpression>> Expressions;
  // In order of creation; names compared without regard to case.
  std::vector<std::unique_ptr<TMNodeVariable>> OffsetAndScaleVariables;
  // The position here is the index that FindAdjustment hands out, and AdjustmentIndex stores the
  // same positions. Removing or reordering single records would make both wrong.
  std::vector<TObservationAdjustment> Adjustments;
  // The records by their fields' bits: a reader meets one per observation.
  std::map<std::tuple<int32_t, int32_t, uint64_t, uint64_t, uint64_t>, int32_t> AdjustmentIndex;
};

TConstrainLists& Lists() {
  static TConstrainLists lists;
  return lists;
}

// Comparing bits gives a strict order even for NaN, which would break a map keyed on doubles. The
// price is that 0.0 and -0.0 count as different.
uint64_t Bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TDOMElement* AsElement(TDOMNode* node) {
  return node && node->NodeType() == ELEMENT_NODE ? static_cast<TDOMElement*>(node) : nullptr;
}
} // namespace

ORV_CLASS_INFO(TExpression, "")
ORV_CLASS_INFO(TConstraint, "")
ORV_CLASS_INFO(
    TLinearConstraint, "",
    TMNode::Props::Text<&TLinearConstraint::GetText, &TLinearConstraint::SetText>("Text"))

namespace {

// The pointers do not own the ties. The constructor adds each one and the destructor erases it, so
// no entry outlives its node.
std::vector<TLinearConstraint*>& LiveTies() {
  static std::vector<TLinearConstraint*> ties;
  return ties;
}

// The shortest text that reads back as the same double.
std::string Exact(double v) {
  // 32 characters are enough: the shortest form of a double takes at most 24, as in
  // -2.2250738585072014e-308. The result code therefore needs no test.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The words of a tie's text: blanks separate them outside quotes.
std::vector<std::string> TieWords(std::string_view text) {
  std::vector<std::string> words;
  std::string w;
  char quote = 0;
  for (char c : text) {
    // Quotes stay in the word, and a word goes on after the closing quote, so 2 * "a b".c gives
    // the three words 2, * and "a b".c. An unclosed quote takes the rest of the text into its
    // word.
    if (quote) {
      w += c;
      if (c == quote) quote = 0;
    } else if (c == ' ' || c == '\t') {
      if (!w.empty()) words.push_back(std::move(w));
      w.clear();
    } else {
      if (c == '"' || c == '\'') quote = c;
      w += c;
    }
  }
  if (!w.empty()) words.push_back(std::move(w));
  return words;
}

// A number that is not finite counts as no number, so a tie's text cannot bring in an infinite
// constant or coefficient.
bool Number(const std::string& w, double& v) {
  return MathSup::TryStrToFloatEx(w, v) && std::isfinite(v);
}

} // namespace

// ---------------------------------------------------------------------------
// TExpression

void TExpression::SetSearchPath(TConstrainReader* reader, TMixture* mixture, TMNode* overlays) {
  TMNode* simulation = mixture ? mixture->GetSimulation(0) : nullptr;
  TMNode* species = nullptr;
  if (mixture && mixture->GetSpecies(0) && !mixture->GetSpecies(1))
    species = mixture->GetSpecies(0);
  // The path has nine places with or without a reader, and absent nodes stay as null entries.
  // AddVariables relies on the mixture being at place 1, and SetText takes an empty path to mean
  // that none has been set yet.
  SearchPath = {overlays, mixture, simulation, species};
  if (reader) {
    SearchPath.push_back(reader->CurrentMolecule());
    SearchPath.push_back(reader->CurrentUpperManifold());
    SearchPath.push_back(reader->CurrentLowerManifold());
    SearchPath.push_back(reader->DefaultStateU());
    SearchPath.push_back(reader->DefaultStateL());
  } else {
    SearchPath.resize(9, nullptr);
  }
}

void TExpression::SetText(std::string_view text) {
  // Construction sets the stored text before any search path exists.
  if (SearchPath.empty()) return TMNodeExpr::SetText(text);
  m_text = std::string(text);
  ClearExpr();
  // The new text is already stored when a parse error is raised, so after a failure m_text holds
  // the rejected formula.
  if (auto e = ParseString(m_text, Compiled, SearchPath, false)) throw EReportException(e->Message);
}

void TExpression::AddVariables(TLex& lex) {
  // The tables of the model the line belongs to.
  if (SearchPath.size() > 1 && SearchPath[1])
    MNodeExprTables::AddTableFunctions(SearchPath[1], lex);
}

double TExpression::Evaluate() {
  // This catches an expression whose text was only stored because no search path had been set.
  if (!Compiled) throw EReportException("Expression not compiled: " + m_text);
  return Compiled->Value(false, nullptr);
}

// ---------------------------------------------------------------------------
// TConstraint

TConstraint::~TConstraint() {
  // The program's lexer knows the target.
  ClearExpr();
}

void TConstraint::SetText(std::string_view text) {
  if (SearchPath.empty()) return TMNodeExpr::SetText(text);
  // The old formula goes before the old target, since its lexer still points to that target. The
  // new target must then exist before the right side is compiled, because MakeLex registers it.
  ClearExpr();
  const size_t p = text.find(":=");
  if (p == std::string_view::npos) throw EReportException("Constraint must contain :=");
  const std::string left = Trim(text.substr(0, p));
  Target.reset();
  Target = std::make_unique<TMNodeVariable>(left, SearchPath);
  TExpression::SetText(text.substr(p + 2));
}

TLex* TConstraint::MakeLex() {
  TLex* lex = TExpression::MakeLex();
  // Dotted paths and quantum-number labels are written as one name.
  lex->ExtraIdentifierChars += ".<=>|";
  // The lexer gets a plain pointer while Target keeps ownership, so the compiled formula must not
  // outlive Target.
  if (Target) lex->AddFunction(Target.get(), false);
  return lex;
}

void TConstraint::Apply() {
  const double v = Evaluate();
  // The parameter setter would quietly store its default for these.
  if (!std::isfinite(v))
    throw EReportException("Constraint " + TargetName() + " :=" + m_text + " gives " +
                           FloatToStr(v));
  Target->SetValue(v);
}

// ---------------------------------------------------------------------------
// TLinearConstraint

TLinearConstraint::TLinearConstraint(TMNode* owner) : TMNode(owner) {
  LiveTies().push_back(this);
}

TLinearConstraint::~TLinearConstraint() {
  std::erase(LiveTies(), this);
}

std::string TLinearConstraint::GetText() const {
  if (Target.empty()) return {};
  std::string t = Target + " := " + Exact(Constant);
  for (const TTerm& term : Terms) {
    // The sign is written as a word of its own and the coefficient without it, which is the form
    // SetText reads. Constant 1.5 with a term of -2 on B gives "T := 1.5 - 2 * B".
    t += term.Coefficient < 0 ? " - " : " + ";
    t += Exact(std::fabs(term.Coefficient)) + " * " + term.Source;
  }
  return t;
}

void TLinearConstraint::SetText(std::string_view text) {
  // A new node starts with no text.
  if (Trim(text).empty()) {
    Target.clear();
    Terms.clear();
    Constant = 0;
    return;
  }
  const size_t p = text.find(":=");
  if (p == std::string_view::npos) throw EReportException("Constraint must contain :=");
  const std::string target = Trim(text.substr(0, p));
  const std::vector<std::string> w = TieWords(text.substr(p + 2));
  auto bad = [&text] { return EReportException("Bad tie: " + std::string(text)); };
  if (target.empty() || w.empty()) throw bad();
  double constant = 0, k;
  size_t i = 0;
  // A number in first place is always the constant, and from then on each term must begin with a
  // sign. Without a constant, the first term may omit its sign.
  if (Number(w[0], constant)) i = 1;
  std::vector<TTerm> terms;
  while (i < w.size()) {
    // [sign] [number "*"] name
    double sign = 1;
    if (w[i] == "+" || w[i] == "-")
      sign = w[i++] == "-" ? -1 : 1;
    else if (i > 0)
      throw bad();
    k = 1;
    // A coefficient is recognised by the "*" after it. In "1 - 2 * B" the sign gives -1 and k
    // becomes 2, so the term is stored as -2 on B.
    if (i + 1 < w.size() && w[i + 1] == "*") {
      if (!Number(w[i], k)) throw bad();
      i += 2;
    }
    if (i >= w.size() || Number(w[i], k)) throw bad();
    terms.push_back({sign * k, w[i++]});
  }
  // The members change only after the whole text has parsed into locals, so a rejected text leaves
  // the tie intact. Clearing m_reported lets the new text log its own failure.
  Target = target;
  Constant = constant;
  Terms = std::move(terms);
  m_reported = false;
}

void TLinearConstraint::Set(TMNode* target, int32_t index, double constant,
                            const std::vector<std::pair<double, TValueInfo>>& sources) {
  // Only names are kept, not the nodes. Each source must have a node and be a parameter, since its
  // index is turned into a parameter name here.
  Target = target->FullParameterName(index, true);
  Constant = constant;
  Terms.clear();
  for (const auto& [k, info] : sources)
    Terms.push_back({k, info.Node->FullParameterName(info.Index, true)});
  m_reported = false;
}

bool TLinearConstraint::Resolve(const std::string& name, TValueInfo& info) const {
  std::string message;
  // A tie that is its own root belongs to no model and resolves nothing. A name that leads to
  // something other than a parameter also counts as unresolved.
  info = Root() && Root() != this ? Root()->SubPropInfo(name, message, true) : TValueInfo();
  return info.Node && info.Kind == TValueInfoType::viParameter;
}

bool TLinearConstraint::IsTargetOf(const TMNode* node, int32_t index) const {
  TValueInfo t;
  return Resolve(Target, t) && t.Node == node && t.Index == index;
}

// The sum is complete before anything is written, so a failure leaves the target at its previous
// value. With constant 1, 2 * A and -1 * B, where A is 3 and B is 4, the target gets 1 + 6 - 4 =
// 3.
bool TLinearConstraint::Apply() {
  TValueInfo t;
  double v = Constant;
  std::string missing;
  if (!Resolve(Target, t)) missing = Target;
  for (const TTerm& term : Terms) {
    TValueInfo s;
    if (!missing.empty()) break;
    if (!Resolve(term.Source, s))
      missing = term.Source;
    else
      v += term.Coefficient * s.GetValue();
  }
  if (missing.empty() && std::isfinite(v)) {
    t.SetValue(v);
    // A success re-arms the message, so a tie that works again and later fails is logged once
    // more.
    m_reported = false;
    return true;
  }
  if (!m_reported)
    Worker::Log().WriteLn(missing.empty()
                              ? "Constraint " + GetText() + " gives " + FloatToStr(v)
                              : "Constraint " + GetText() + " not applied: can't find " + missing);
  m_reported = true;
  return false;
}

// ---------------------------------------------------------------------------
// TObservationAdjustment

double TObservationAdjustment::Rederive(double stored) const {
  // The reading is undone in reverse and redone with the current values. For 2050 stored with
  // scale 2, fixed scale 10 and offset 2.5, the steps give 1025, 102.5 and 100; a current offset
  // of 3 and scale of 2.1 then give 103, 216.3 and finally 2163.
  double f = stored;
  if (ScaleVariable >= 0) f /= ScaleAtRead;
  f /= FixedScale;
  if (OffsetVariable >= 0) f = f - OffsetAtRead + Constrain::OffsetAndScaleVariable(OffsetVariable);
  if (ScaleVariable >= 0) f *= Constrain::OffsetAndScaleVariable(ScaleVariable);
  return f * FixedScale;
}

namespace Constrain {

TConstraint* AddConstraint(const std::string& text, TConstrainReader* reader, TMixture* mixture,
                           TMNode* overlays) {
  std::unique_ptr<TConstraint> c(TMNode::New<TConstraint>(nullptr));
  c->SetSearchPath(reader, mixture, overlays);
  c->SetText(text);
  // Applying at once changes the model value straight away and raises a bad result while the line
  // is being read. The constraint joins the list only after that, so a failed one is dropped. The
  // returned pointer stays valid until the lists are cleared.
  c->Apply();
  Lists().Constraints.push_back(std::move(c));
  return Lists().Constraints.back().get();
}

TExpression* AddExpression(const std::string& text, TConstrainReader* reader, TMixture* mixture,
                           TMNode* overlays) {
  std::unique_ptr<TExpression> x(TMNode::New<TExpression>(nullptr));
  x->SetSearchPath(reader, mixture, overlays);
  x->SetText(text);
  // The value is discarded; the call makes a formula that cannot be evaluated fail here, before it
  // is listed.
  x->Evaluate();
  Lists().Expressions.push_back(std::move(x));
  return Lists().Expressions.back().get();
}

void ApplyConstraints() {
  for (const auto& c : Lists().Constraints)
    c->Apply();
  // The model's ties after the file's constraints, which may set a value
  // a tie follows. A tie that is applied while another is added or removed
  // (never: this runs with the model still) is not missed.
  const std::vector<TLinearConstraint*> ties = LiveTies();
  // Ties run in order of creation, so a tie that reads another tie's target sees the new value
  // only if that other tie was created earlier. Unlike a constraint, a failing tie does not stop
  // the rest.
  for (TLinearConstraint* t : ties)
    t->Apply();
}

void CheckConstraints(TParameters& params) {
  // Parameters are matched by node and index, not by name, so the spelling used in the constraint
  // does not matter.
  for (const auto& c : Lists().Constraints)
    std::erase_if(params,
                  [&](const TParameter& p) { return c->Target->SameVariable(p.Node, p.Index); });
  for (TLinearConstraint* t : LiveTies())
    std::erase_if(params, [&](const TParameter& p) { return t->IsTargetOf(p.Node, p.Index); });
}

const std::vector<TLinearConstraint*>& LinearConstraints() {
  // This is the live list itself, so creating or destroying a tie while looping over it
  // invalidates the loop. ApplyConstraints works on a copy.
  return LiveTies();
}

void RegisterClasses() {
  MNode::RegisterClass<TLinearConstraint, TMixture>();
}

void WriteConstraints(TextChannel& f) {
  f.WriteLn("Constraints:");
  for (const auto& c : Lists().Constraints) {
    std::unique_ptr<TExprNode> tree(c->Compiled->ExprTree());
    f.WriteLn(c->TargetName() + " := " + tree->Text(true));
  }
  for (TLinearConstraint* t : LiveTies())
    f.WriteLn(t->GetText());
}

void ClearConstraintsAndExpressions() {
  // Ties are left alone, as they belong to the model. Indices of variables and adjustments start
  // again from 0, so those handed out earlier must not be used afterwards.
  TConstrainLists& l = Lists();
  l.Constraints.clear();
  l.Expressions.clear();
  l.OffsetAndScaleVariables.clear();
  l.Adjustments.clear();
  l.AdjustmentIndex.clear();
}

const std::vector<std::unique_ptr<TConstraint>>& Constraints() {
  return Lists().Constraints;
}
const std::vector<std::unique_ptr<TExpression>>& Expressions() {
  return Lists().Expressions;
}

void FindOffsetScaleVariable(TConstrainReader* reader, const std::string& kind, int32_t& index,
                             double& value) {
  TTextStream& t = reader->Stream();
  const bool offset = kind == "Offset";
  auto next = [&t](std::string& item) {
    if (!t.GetFreeItem()) return false;
    item = t.Token;
    return true;
  };
  std::string item;
  if (!next(item)) {
    // An empty line turns the adjustment off: no variable, and the neutral value of 0 for an
    // offset or 1 for a scale.
    index = -1;
    value = offset ? 0 : 1;
    return;
  }
  double x;
  if (MathSup::TryStrToFloatEx(item, x)) {
    // A plain number sets the value only; index keeps what the caller passed in. The variable form
    // below does the reverse and leaves value alone.
    value = x;
    if (next(item)) reader->ReportError("Additional items on line:" + item);
    return;
  }
  if (LowerCase(item) != "variable") {
    reader->ReportError("Bad frequency " + item);
    return;
  }
  TConstrainLists& l = Lists();
  // A scale variable that started at 0 would wipe out every frequency.
  double start = offset ? 0 : 1;
  // The default name counts offsets and scales together: with two variables already listed, an
  // unnamed offset becomes Offset3.
  std::string name = kind + std::to_string(l.OffsetAndScaleVariables.size() + 1);
  if (next(item)) {
    const bool named = item != "=" && item != ":=";
    if (named) name = item;
    std::string number;
    bool more = next(number);
    // "variable name = value": the sign between name and value is optional.
    if (more && named && (number == "=" || number == ":=")) more = next(number);
    if (more && MathSup::TryStrToFloatEx(number, x)) start = x;
  }
  TMixture* mixture = reader->ReaderMixture();
  const std::vector<TMNode*> roots{mixture, reader->CurrentMolecule()};
  TValueInfo info = MNodeExpr::FindSubProp(name, roots, true);
  // The start value is used only for a parameter created here. One that the model already has
  // keeps its present value and float flag.
  if (!info.Node) {
    TVariables* vars = nullptr;
    for (int32_t i = 0; i < mixture->Count() && !vars; ++i) {
      auto* v = dynamic_cast<TVariables*>(mixture->GetItem(i));
      if (v && v->Global()) vars = v;
    }
    if (!vars) {
      vars = TMNode::New<TVariables>(mixture);
      vars->SetName("Variables");
      vars->SetFlag(TVariables::sGlobal, true);
    }
    const int32_t i = vars->AddParameter(name, 0, -1);
    vars->SetParameter(i, start);
    vars->SetFloating(i, true);
    // The second lookup fetches the node and index of the new parameter through the same path as
    // an existing one.
    info = MNodeExpr::FindSubProp(name, roots, true);
    if (!info.Node) throw EReportException("Can't find " + name);
  }
  // Lines that name the same variable share one entry and so one index, which makes them move
  // together in a fit.
  for (size_t i = 0; i < l.OffsetAndScaleVariables.size(); ++i)
    if (SameText(l.OffsetAndScaleVariables[i]->Name, name)) {
      index = int32_t(i);
      return;
    }
  l.OffsetAndScaleVariables.push_back(std::make_unique<TMNodeVariable>(name, info));
  index = int32_t(l.OffsetAndScaleVariables.size()) - 1;
}

int32_t FindAdjustment(int32_t offsetVariable, int32_t scaleVariable, double offsetAtRead,
                       double scaleAtRead, double fixedScale) {
  TConstrainLists& l = Lists();
  const auto key = std::make_tuple(offsetVariable, scaleVariable, Bits(offsetAtRead),
                                   Bits(scaleAtRead), Bits(fixedScale));
  if (auto it = l.AdjustmentIndex.find(key); it != l.AdjustmentIndex.end()) return it->second;
  std::vector<TObservationAdjustment>& a = l.Adjustments;
  // Observations keep the index in 16 bits.
  if (int32_t(a.size()) >= MaxObservationAdjustments)
    throw EReportException("Too many different frequency offsets and scales (more than " +
                           std::to_string(MaxObservationAdjustments) + ")");
  l.AdjustmentIndex.emplace(key, int32_t(a.size()));
  // The values follow the field order of TObservationAdjustment, which differs from the order in
  // the key above.
  a.push_back({offsetAtRead, scaleAtRead, fixedScale, offsetVariable, scaleVariable});
  return int32_t(a.size()) - 1;
}

const std::vector<TObservationAdjustment>& ObservationAdjustments() {
  return Lists().Adjustments;
}
int32_t NObservationAdjustments() {
  return int32_t(Lists().Adjustments.size());
}

double OffsetAndScaleVariable(int32_t i) {
  return OffsetAndScaleVariableObject(i)->Info.GetValue();
}

int32_t NOffsetAndScaleVariables() {
  return int32_t(Lists().OffsetAndScaleVariables.size());
}

TMNodeVariable* OffsetAndScaleVariableObject(int32_t i) {
  // With an empty list the upper bound is -1, so no index passes.
  RangeCheck(i, 0, int64_t(Lists().OffsetAndScaleVariables.size()) - 1);
  return Lists().OffsetAndScaleVariables[size_t(i)].get();
}

int32_t ReadArbitraryParameters(TMNode* node, TDOMNode* element) {
  if (!element) return 0;
  int32_t count = 0;
  TDOMNode* next;
  for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
    // The next sibling is fetched first because c may be deleted at the end of the pass.
    next = c->NextSibling();
    TDOMElement* e = AsElement(c);
    if (!e || !SameText(e->NodeName(), "Parameter")) continue;
    TDOMAttr* a = e->GetAttributeNode("Name");
    if (!a) continue;
    const std::string name = a->GetNodeValue();
    if (node->IndexOfParameter(name) > 0) continue;
    const int32_t i = node->AddParameter(name, 0, -1);
    // The name was copied before its attribute is removed and deleted. With the attribute gone,
    // ReadFloatableDOMNode sees only what is left of the element.
    delete e->RemoveAttributeNode(a);
    count += node->ReadFloatableDOMNode(i, "0", e);
    delete c;
  }
  return count;
}

} // namespace Constrain
