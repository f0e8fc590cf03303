// Expression language: a formula compiles or raises the language's error;
// a compiled one turns into a tree, simplifies and compiles again; the
// simplified tree prints to text that compiles. The first byte chooses the
// simplifier's actions. Programs with loops are compiled but not run, since
// a loop's length is the user's choice.
#include <cmath>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "utils/Expr.h"
#include "utils/ExprTree.h"
#include "utils/Startup.h"

namespace {

using SA = TSimplifyAction;

struct TFormula {
  TFormula() {
    auto* lex = new TLex;
    for (const char* n : {"x", "y", "z", "J", "K"}) {
      auto* v = new TVariable(n);
      v->SetValue(0.75 + vars.Count() * 0.5);
      vars.Add(v);
    }
    lex->AddVariables(vars);
    expr = std::make_unique<TExpr>(lex, true);
  }
  TVariableList vars{true, true};
  std::unique_ptr<TExpr> expr;
};

bool Loops(const TEvaluator& e) {
  for (int32_t i = 0; i < e.TokenCount && i < int32_t(e.Tokens.size()); ++i) {
    const toType k = e.Tokens[size_t(i)].Kind;
    if (k == toType::toStartLoop || k == toType::toIterationStart) return true;
  }
  return false;
}

// The closed forms the simplifier gives the angular-momentum symbols (CG,
// threej, sixj, ninej) hold for admissible arguments only: integers or half
// integers that satisfy the triangle rules. The fuzzer's variables are none
// of these (CG(J,K,1,0,J,K) with K > J is 0 as a number, K/sqrt(J*(J+1)) in
// closed form), so a text that names a symbol is not compared by value. The
// name is searched without regard to case, as the function table finds it;
// a stray match only spares a check.
bool NamesCouplingSymbol(const std::string& text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  for (const char* name : {"cg", "threej", "sixj", "ninej"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

bool Same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) == std::isnan(b);
  return a == b || std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Startup::InitUtils();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  TSimplifyActions actions;
  const SA choice[] = {SA::siNoCombineSqrt, SA::siExpand, SA::siSplitDivide, SA::siMinusOneInteger,
                       SA::siForce};
  for (int b = 0; b < 5; ++b)
    if (data[0] & (1 << b)) actions.Include(choice[b]);
  const std::string text = Fuzz::Text(data + 1, size - 1);

  TFormula f;
  if (!Fuzz::Expected([&] { f.expr->SetText(text); })) return 0;
  const bool run = !Loops(*f.expr);
  double before = NAN;
  if (run && !Fuzz::Expected([&] { before = f.expr->Value(); })) return 0;

  TExprNode* tree = nullptr;
  if (!Fuzz::Expected([&] { tree = f.expr->ExprTree(); }) || !tree) return 0;
  std::unique_ptr<TExprNode> simp;
  if (!Fuzz::Expected([&] { simp.reset(Expr::CheckSimplify(tree, actions)); })) return 0;
  std::unique_ptr<TEvaluator> compiled;
  if (!Fuzz::Expected([&] { compiled.reset(simp->Compile(TEvaluatorOptions{})); })) return 0;
  double after = NAN;
  const bool compare = Fuzz::Strict() && !NamesCouplingSymbol(text);
  if (run && Fuzz::Expected([&] { after = compiled->Value(); }) && compare && !Same(before, after))
    Fuzz::Fail("simplified value differs", text + " = " + FloatToStrPrec(before, 17),
               simp->Text(true) + " = " + FloatToStrPrec(after, 17));

  const std::string printed = simp->Text(true);
  TFormula g;
  try {
    g.expr->SetText(printed);
  } catch (const Exception& e) {
    if (Fuzz::Strict()) Fuzz::Fail("printed tree does not compile", printed, e.what());
    return 0;
  }
  double reread = NAN;
  if (run && !Loops(*g.expr) && Fuzz::Expected([&] { reread = g.expr->Value(); }) &&
      Fuzz::Strict() && !Same(after, reread))
    Fuzz::Fail("printed tree reads back to another value",
               printed + " = " + FloatToStrPrec(after, 17), FloatToStrPrec(reread, 17));
  return 0;
}
