/*
 * Drives the formula compiler from text to result: values, error texts, statements, arrays,
 * hand-built token programs, constants, line shapes and trace output. One helper uses the one-shot
 * Expr::EvaluateExpression; the other keeps a lexer, a variable list and a compiled program
 * together, so that a test can change a variable or the text and evaluate again. Compiling and
 * running are separate steps: SetText resolves names under the options then in force, and Value
 * runs the program with the current variable values. Options and variables therefore have to be in
 * place before SetText.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "utils/Expr.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"
#include "utils/Wofz.h"

namespace {

constexpr double Pi = std::numbers::pi;

// This route accepts sum(1:10, i^2) and [H2O] with no extra options, whereas a lexer with its
// default options refuses both (see the error table), so the two helpers are not interchangeable.
double Eval(const std::string& s, TLexOptions extra = {}) {
  return Expr::EvaluateExpression(s, nullptr, extra);
}

// A lexer with the default options plus `extra`, one variable y = 5 (not a
// local of the formula) and a compiled formula.
struct Compiled {
  explicit Compiled(const std::string& text, TLexOptions extra = {}, TLexOptions remove = {}) {
    lex = new TLex;
    // Extra options are added first and removals applied last, so an option named in both ends up
    // off. Removing xPascalHex, for instance, turns $ff from 255 into a bad number.
    lex->Options =
        TLexOptions::FromBits((lex->Options.ToBits() | extra.ToBits()) & ~remove.ToBits());
    y = new TVariable("y");
    y->SetValue(5);
    vars.Add(y);
    lex->AddVariables(vars);
    e = std::make_unique<TExpr>(lex, true);
    // Names are resolved during this call, so the variables must already be with the lexer. A
    // compile error leaves the constructor from here, and a test of one only has to build the
    // object.
    e->SetText(text);
  }
  double Value() { return e->Value(); }
  // Declared ahead of e on purpose: members are destroyed in reverse order, so the program goes
  // before the variables it was compiled against.
  TVariableList vars{true, true};
  TVariable* y;
  TLex* lex;
  std::unique_ptr<TExpr> e;
};

} // namespace

TEST(ExprTest, ValuesOfFormulas) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // For ranges, the counter steps by 1 from the lower bound as written: 0.5:2 gives 0.5 + 1.5 = 2,
  // and 1:2.4 stops after 2. An empty range such as 3:1 yields 0, for min as well as sum. Nested
  // loops name their counters i, j, k from the outside in, so sum(1:3, sum(1:i, j)) is 1 + 3 + 6 =
  // 10.
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1", 1},
      {"2+3*4", 14},
      {"sum(1:10, i^2)", 385},
      {"2^3^2", 64},
      {"2**3", 8},
      {"-2^2", 4},
      {"2*-3", -6},
      {"-2*3+1", -5},
      {"1+2 > 2 & 1", 1},
      {"0x1f", 31},
      {"$ff", 255},
      {"0b101", 5},
      {"0o17", 15},
      {"017", 17},
      {"1.5D3", 1500},
      {"1.5d3", 1500},
      {"1.5E3", 1500},
      {"2.5e-1", 0.25},
      {".5", 0.5},
      {"5.", 5},
      {"1.5e+2", 150},
      {"-7.5 % 2", -1.5},
      {"7.5 % -2", 1.5},
      {"mod(-7.5,2)", 0.5},
      {"mod(7.5,2)", 1.5},
      {"0.1 + 0.2 = 0.3", 1},
      {"1 = 1.000001", 0},
      {"1 <> 1.000001", 1},
      {"1 != 1", 0},
      {"2 <= 2", 1},
      {"3 >= 4", 0},
      {"5 >> 1", 2},
      {"-1 >> 60", 15},
      {"1 << 64", 1},
      {"1 << 3", 8},
      {"2.5 & 3", 2},
      {"5 | 2", 7},
      {"6 xor 3", 5},
      {"round(2.5)", 2},
      {"round(3.5)", 4},
      {"round(-2.5)", -2},
      {"int(-2.7)", -2},
      {"frac(-2.75)", -0.75},
      {"ceil(2.1)", 3},
      {"floor(-2.1)", -3},
      {"factorial(2.5)", 3.75},
      {"factorial(0.5)", 0.5},
      {"factorial(5)", 120},
      {"factorial(0)", 1},
      {"factorial(-3)", 1},
      {"atan2(0,0)", -Pi / 2},
      {"atan2(1,0)", Pi / 2},
      {"atan2(0,-1)", Pi},
      {"atan2(1,1)", Pi / 4},
      {"acos(0)", Pi / 2},
      {"arccos(1)", 0},
      {"asin(1)", Pi / 2},
      {"atan(1)", Pi / 4},
      {"exp(-20000)", 0},
      {"exp(1)", std::numbers::e},
      {"ln(exp(2))", 2},
      {"log10(1000)", 3},
      {"sqr(3)", 9},
      {"sqrt(16)", 4},
      {"abs(-3)", 3},
      {"cosh(0) + sinh(0) + tanh(0)", 1},
      {"poly(2, 1, 2, 3)", 17},
      {"poly(2, 7)", 7},
      {"min(3, 1, 2)", 1},
      {"max(1, 5, 3)", 5},
      {"max(sqrt(-1), 2)", 2},
      {"sum(1:4, i)", 10},
      {"sum(1, 2, 3)", 6},
      {"mean(1:4,i)", 2.5},
      {"mean(1, 2, 6)", 3},
      {"max(1:4, (i-2)^2)", 4},
      {"min(1:4, (i-2)^2)", 0},
      {"min(3:1, i)", 0},
      {"sum(3:1, i)", 0},
      {"sum(1:2.4, i)", 3},
      {"sum(0.5:2, i)", 2},
      {"sum(1:3, sum(1:i, j))", 10},
      {"sum(1:2, sum(1:2, sum(1:2, i*j*k)))", 27},
      {"let x := 3; x*2", 6},
      {"let x = 3", 3},
      {"let x := 1; 2", 2},
      {"let x := 1;", 1},
      {"let a := let b := 2; a + b", 4},
      {"let x := 2; x := x * 5; x", 10},
      {"pi", Pi},
      {"2 # note", 2},
      {"2 // note", 2},
      {"2 /* note */ + 1", 3},
      {"2 { note } + 1", 3},
      {"4/2", 2},
      {"erf(0)", 0},
      {"voigt(0, 2, 0) * pi", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // NaN fails both comparisons below, so a v that was never assigned cannot pass. A formula that
    // throws ends the whole test, since ASSERT_NO_THROW returns.
    double v = nan;
    ASSERT_NO_THROW(v = Eval(c.text));
    // The tolerance is relative and would shrink to nothing for an expected 0, so those cases ask
    // for equality outright.
    if (c.value == 0)
      EXPECT_EQ(v, 0);
    else
      EXPECT_NEAR(v, c.value, 1e-12 * std::fabs(c.value));
  }
  EXPECT_TRUE(std::isnan(Eval("sqrt(-1)")));
  // Comparisons with NaN are false, so a NaN met later is passed over (max(sqrt(-1), 2) is 2
  // above), but a NaN that seeds the result is never replaced.
  EXPECT_TRUE(std::isnan(Eval("max(2, sqrt(-1))"))); // the last argument seeds the result
  EXPECT_EQ(Eval("ln(0)"), -HUGE_VAL);
  // Division by zero follows IEEE arithmetic and gives an infinity; it does not raise.
  EXPECT_EQ(Eval("1/0"), HUGE_VAL);
  EXPECT_EQ(Eval("exp(-20000)"), 0.0);
  EXPECT_EQ(Eval("acos(0)"), Pi / 2);
  // Water from its standard atomic weights, 2 x 1.008 + 15.999.
  EXPECT_NEAR(Eval("[H2O]"), 18.015, 0.002);
}

TEST(ExprTest, ErrorTexts) {
  using O = TLexOption;
  // Selects the exact class expected. Format errors are also caught as EExprError, so the class
  // name is compared to tell the two apart.
  enum Kind { Format, Runtime };
  struct Case {
    const char* text;
    const char* message;
    Kind kind;
    // Most cases run on the default options. The extras matter to the message: without
    // xChemicalFormulae the bracket itself is refused, with it the unknown element is.
    TLexOptions extra = {}, remove = {};
  } cases[] = {
      {"voigt(1,2)", "TExpr: Expected , Found ) at ", Format},
      {"sin 2 + 1", "TExpr: Expected ( Found 2 at + 1", Format},
      {"1; 2", "TExpr: Unexpected Token (;)", Format},
      {"2 3", "TExpr: Stack Imbalance ", Runtime},
      {"let x := 1 let z := 2", "TExpr: Stack Imbalance ", Runtime},
      {"[Xx]", "Bad chemical formula:[Xx]", Format, {O::xChemicalFormulae}},
      {"[H2O]", "Unexpected character:[", Format},
      {"mean(2)", "Must specify range for mean", Format, {O::xImplicitLoopVariables}},
      {"sum(1,2:3)", "Specify range first for sum", Format, {O::xImplicitLoopVariables}},
      {"sum(1:2)", "TExpr: Expected , Found ) at ", Format, {O::xImplicitLoopVariables}},
      {"y := 2", "Can't write to non local variable y", Format},
      {"let y := 2", "Can't write to non local variable y", Format},
      {"z + 1", "Unknown variable or function: z", Format},
      {"sum(1:3, i)", "Unknown variable or function: sum", Format},
      {"max(4)", "TExpr: Not enough arguments to max", Format},
      {"0x1Fz", "Unknown variable or function: Fz", Format},
      {"1e", "Bad number: 1e", Format},
      {"$ff", "Bad number: $", Format, {}, {O::xPascalHex}},
      {"2 + * 3", "TExpr: Unexpected Operator (*)", Format},
      {"2 +", "TExpr: Unexpected end of expression", Format},
      {"2 + )", "TExpr: Unexpected Token ())", Format},
      {"2 @ 3", "Unexpected character:@", Format},
      {"'abc", "Unterminated string", Format},
      {"''", "Empty string", Format},
      {"let 3", "Expected variable name after let, found 3", Format},
      {"sum(1:2, sum(1:2, sum(1:2, sum(1:2, i))))",
       "Maximum loop depth exceeded",
       Format,
       {O::xImplicitLoopVariables}},
      {"array a(100);", "Bad array bound:100", Format, {O::xImplicitArrays}},
      {"array a(2.5);", "Bad array bound:2.5", Format, {O::xImplicitArrays}},
      {"array a(3)", "Redeclared array:", Format, {O::xImplicitArrays}},
      {"'nosuchaddon'(1)",
       "TLoadedFunction: Can't load nosuchaddon",
       Format,
       {O::xLoadedFunctions}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // Nothing is evaluated: both kinds of error in the table arise while compiling, the stack
      // imbalance of "2 3" included.
      Compiled x(c.text, c.extra, c.remove);
      ADD_FAILURE() << "no error";
    } catch (const EExprError& e) {
      EXPECT_EQ(e.Message, c.message);
      if (c.kind == Format)
        EXPECT_STREQ(e.ClassName(), "EExprFormatError");
      else
        EXPECT_STREQ(e.ClassName(), "EExprError");
    }
  }
  EXPECT_TRUE(UCompat::IsExpectedException<EExprFormatError>());
  try {
    Compiled x("");
    x.Value();
    ADD_FAILURE();
  } catch (const EExprError& e) {
    EXPECT_EQ(e.Message, "TExpr: No Expression");
  }
  try {
    Expr::EvaluateExpression("let q := 1; sum(1:q,", nullptr);
    ADD_FAILURE();
  } catch (const EExprFormatError& e) {
    EXPECT_EQ(e.Message, "TExpr: Unexpected end of expression");
  }
}

TEST(ExprTest, LexerAndStatements) {
  using O = TLexOption;
  EXPECT_THROW(Compiled("x = 3"), EExprFormatError); // a comparison, and x is unknown
  Compiled a("y = 5");
  EXPECT_EQ(a.Value(), 1);
  // With xNonLocalAssign the write reaches the caller's variable: 5 + 2 = 7 is both the result and
  // the new y. Without it the same kind of assignment is an error.
  Compiled b("y := y + 2", {O::xNonLocalAssign});
  EXPECT_EQ(b.Value(), 7);
  EXPECT_EQ(b.y->GetValue(), 7);
  Compiled c("SIN(pi/2)");
  EXPECT_DOUBLE_EQ(c.Value(), 1);
  try {
    Compiled d("y < = 6"); // "<" then a stray "="
    ADD_FAILURE();
  } catch (const EExprFormatError& e) {
    EXPECT_EQ(e.Message, "TExpr: Unexpected Operator (=)");
  }
  // Variables are looked up before functions.
  Compiled shadow("y");
  // The constant pi is still known to the lexer, so 5 + 1 = 6 shows that the variable wins. The
  // new name takes effect through the SetText that follows.
  auto* pi = new TVariable("pi");
  pi->SetValue(5);
  shadow.vars.Add(pi);
  shadow.lex->AddVariable(pi);
  shadow.e->SetText("pi + 1");
  EXPECT_EQ(shadow.Value(), 6);
  // A quoted name without the add-on option is the plain name.
  shadow.e->SetText("\"pi\" * 2");
  EXPECT_EQ(shadow.Value(), 10);
  // Case-sensitive lexer: built-ins only by their exact names.
  Compiled cs("sin(0)");
  // By default SIN is accepted, as above. The switch affects the next SetText, which is why the
  // same object is given new text.
  cs.lex->SetCaseSensitive(true);
  EXPECT_THROW(cs.e->SetText("SIN(0)"), EExprFormatError);
  // Two-character operators read as one token, with and without blanks.
  EXPECT_EQ(Eval("2 <> 3"), Eval("2 != 3"));
  EXPECT_EQ(Eval("2<=2"), 1);
}

TEST(ExprTest, UnknownNamesBecomeVariablesAndPersist) {
  TVariableList vars(true, true);
  // The unknown n is created with value 0 and kept in the caller's list, so the first call gives 1
  // and the second, starting from the stored 1, gives 2.
  EXPECT_EQ(Expr::EvaluateExpression("n := n + 1", &vars), 1);
  ASSERT_EQ(vars.Count(), 1);
  EXPECT_EQ(vars.GetObjects(0)->Name, "n");
  EXPECT_EQ(Expr::EvaluateExpression("n := n + 1", &vars), 2);
  // A local made by "let" is not reported.
  TLex* lex = new TLex;
  lex->Options.Include(TLexOption::xImplicitLoopVariables);
  TExpr e(lex, true);
  // The names come back in order of first appearance. The loop counter i is left out too, as it
  // belongs to the sum.
  auto found = e.MakeVariables("let t := a + b; t * sum(1:3, i) + w");
  std::vector<std::string> names;
  for (int i = 0; i < found->Count(); ++i)
    names.push_back(found->GetObjects(i)->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "w"}));
  // The lexer must forget these variables while they still exist: found goes out of scope before
  // e.
  lex->RemoveVariables(*found);
}

TEST(ExprTest, ArraysAndImplicitLoops) {
  using O = TLexOption;
  const TLexOptions arr{O::xImplicitArrays};
  // Assigning with an empty subscript loops over the whole array with i as the index: 1 + 4 + 9 +
  // 16 + 25 = 55.
  EXPECT_EQ(Eval("array x(5); x() := i^2; sum(1:5, x(i))", arr), 55);
  EXPECT_EQ(Eval("array x(5); x := 1; sum(1:5, x(i))", arr), 5);
  // The later range assignment overwrites only elements 2 to 4: 1 + 7 + 7 + 7 + 1 = 23.
  EXPECT_EQ(Eval("array x(5); x := 1; x(2:4) := 7; sum(1:5, x(i))", arr), 23);
  EXPECT_EQ(Eval("array x(5); x(3) := 7; x(3) + x(2)", arr), 7);
  // A single bound starts at 1, a pair sets both ends: (0 + 1 + 2 + 3 + 4) + 10*3 = 40.
  EXPECT_EQ(Eval("array a(0:4), b(3); a() := i; b() := 10*i; sum(0:4, a(i)) + b(3)", arr), 40);

  // Variables named like array elements, as the model supplies them, make an
  // array spanning their indices; missing elements read as 0.
  Compiled m("y", {O::xImplicitArrays, O::xImplicitLoopVariables});
  for (int idx : {1, 2, 5}) {
    auto* c = new TVariable("c(" + IntToStr(idx) + ")");
    c->SetValue(idx);
    m.vars.Add(c);
    m.lex->AddVariable(c);
  }
  // Elements 3 and 4 have no variable: 1 + 2 + 0 + 0 + 5 = 8, plus 10*5 makes 58.
  m.e->SetText("sum(1:5, c(i)) + 10*c(5)");
  EXPECT_EQ(m.Value(), 58);

  Compiled v("y");
  // The last argument decides what an index out of range does: the strict vector raises, the loose
  // one reads as 0.
  auto* strict = new TVectorVariable("v", 3, true);
  auto* loose = new TVectorVariable("w", 3, false);
  strict->Data = {10, 20, 30};
  v.lex->AddFunction(strict, true);
  v.lex->AddFunction(loose, true);
  // Vector variables count from 0, unlike the arrays above: 2.4 becomes index 2, the third
  // element, and 3 is already past the end.
  v.e->SetText("v(2.4)");
  EXPECT_EQ(v.Value(), 30);
  v.e->SetText("w(-1)");
  EXPECT_EQ(v.Value(), 0);
  // This compiles, since subscripts are checked against the bound only when the program runs.
  v.e->SetText("v(3)");
  try {
    v.Value();
    ADD_FAILURE();
  } catch (const EExprError& e) {
    EXPECT_EQ(e.Message, "Read from v[3] bound = 3");
  }
  // A read with an empty subscript opens a loop that nothing closes.
  try {
    v.e->SetText("w() + 1");
    ADD_FAILURE();
  } catch (const EExprError& e) {
    EXPECT_EQ(e.Message, "Loop mismatch");
    // A failed compile leaves no partial program behind.
    EXPECT_EQ(v.e->TokenCount, 0);
  }
  v.lex->Options.Include(O::xNonLocalAssign);
  v.e->SetText("v(5) := 1");
  try {
    v.Value();
    ADD_FAILURE();
  } catch (const EExprError& e) {
    EXPECT_EQ(e.Message, "Write to v[5] bound = 3");
  }
}

// Hand-built programs: the static check refuses what the run could not do.
TEST(ExprTest, StaticCheckOfPrograms) {
  // Each pair is a token kind and its operand. The operand goes into the field that kind uses; for
  // toSpecial it is ignored and 'e' is stored, and each program here ends with such a token.
  auto program = [](std::initializer_list<std::pair<toType, double>> toks) {
    auto e = std::make_unique<TEvaluator>();
    for (auto [k, v] : toks) {
      TToken t;
      t.Kind = k;
      if (k == toType::toNumber)
        t.Number = v;
      else if (k == toType::toSpecial)
        t.Special = 'e';
      else
        t.N = int32_t(v);
      e->AddToken(t);
    }
    return e;
  };
  using T = toType;
  auto ok = program({{T::toNumber, 1}, {T::toSpecial, 0}});
  // Value refuses a program that has not passed this check, as the end of the test shows.
  ok->CheckStack();
  EXPECT_EQ(ok->Value(), 1);
  struct Bad {
    std::unique_ptr<TEvaluator> e;
    const char* message;
  } bad[] = {
      {program({{T::toNumber, 1}, {T::toNumber, 2}, {T::toSpecial, 0}}), "TExpr: Stack Imbalance "},
      {program({{T::toNumber, 1}, {T::toDup, 1}, {T::toSpecial, 0}}),
       "TExpr: Stack Problem in Dup"},
      {program({{T::toNumber, 1}, {T::toDrop, 1}, {T::toSpecial, 0}}),
       "TExpr: Stack Problem in drop"},
      {program({{T::toVariable, 0}, {T::toSpecial, 0}}), "TExpr: Bad Token Type"},
      // A loop whose body leaves two values per pass would walk off the stack.
      {program({{T::toNumber, 1},
                {T::toNumber, 100},
                {T::toStartLoop, 3},
                {T::toNumber, 1},
                {T::toNumber, 1},
                {T::toEndLoop, 2},
                {T::toSpecial, 0}}),
       "TExpr: Bad loop structure"},
  };
  for (auto& b : bad) {
    SCOPED_TRACE(b.message);
    try {
      b.e->CheckStack();
      ADD_FAILURE();
    } catch (const EExprError& e) {
      EXPECT_EQ(e.Message, b.message);
    }
  }
  // A program that was never checked is not run.
  auto unchecked = program({{T::toNumber, 1}, {T::toSpecial, 0}});
  EXPECT_THROW(unchecked->Value(), EExprError);
}

TEST(ExprTest, FundamentalConstants) {
  struct Case {
    const char* name;
    double value;
  } cases[] = {
      {"a0", 5.2917721067e-11},     {"c", 299792458},         {"ee", 1.6021766208e-19},
      {"ep", 8.854187818e-12},      {"ge", 2.00231930436182}, {"gg", 6.67408e-11},
      {"f", 96485.33288},           {"k", 1.38064852e-23},    {"l", 6.022140857e23},
      {"r", 8.314459861},           {"h", 6.62607004e-34},    {"hc", 1.0545718e-34},
      {"me", 9.10938356e-31},       {"mn", 1.674927472e-27},  {"mp", 1.672621898e-27},
      {"mu0", 1.256637061e-6},      {"mub", 9.274009994e-24}, {"mun", 5.050783699e-27},
      {"rydberg", 10973731.568508}, {"u", 1.66053904e-27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tolerance is relative because the values run from 1e-34 to 1e23; a fixed one would
    // accept almost anything for the smallest.
    EXPECT_NEAR(Eval(c.name), c.value, 1e-9 * c.value);
  }
}

TEST(ExprTest, LineShapes) {
  Compiled x("y");
  // Recompiles the formula and evaluates it at whatever y holds, so y has to be set first.
  auto shape = [&](const std::string& f) {
    x.e->SetText(f);
    return x.Value();
  };
  for (double l : {0.5, 2.0}) {
    x.y->SetValue(0);
    EXPECT_NEAR(shape(Format("lor(y,%g)", l)), 2 / (Pi * l), 1e-14);
    EXPECT_NEAR(shape(Format("gau(y,%g)", l)), 0.9394372787 / l, 1e-9 / l);
    // Half maximum at half the width.
    x.y->SetValue(l / 2);
    EXPECT_NEAR(shape(Format("lor(y,%g)", l)), 1 / (Pi * l), 1e-14);
    EXPECT_NEAR(shape(Format("gau(y,%g)", l)), 0.9394372787 / (2 * l), 1e-9 / l);
  }
  // Simpson's rule over the compiled formulas.
  auto integrate = [&](const std::string& f, double a, double b, int n) {
    x.e->SetText(f);
    const double h = (b - a) / n;
    double s = 0;
    for (int k = 0; k <= n; ++k) {
      x.y->SetValue(a + k * h);
      s += x.Value() * (k == 0 || k == n ? 1 : (k % 2 ? 4 : 2));
    }
    return s * h / 3;
  };
  // Here 2L/l = 1000, so the closed form gives about 1 - 2/(1000 pi) = 0.99936, inside the 1e-3
  // allowed below. With 100000 steps the spacing is 0.007, a hundredth of the width.
  const double l = 0.7, L = 350;
  EXPECT_NEAR(integrate("gau(y,0.7)", -5, 5, 2000), 1, 1e-10);
  // The Lorentzian's tails are long: compare with its closed-form integral
  // over the interval, (2/pi) atan(2L/l), which tends to 1.
  const double lorArea = integrate("lor(y,0.7)", -L, L, 100000);
  EXPECT_NEAR(lorArea, 2 / Pi * std::atan(2 * L / l), 1e-9);
  EXPECT_NEAR(lorArea, 1, 1e-3);
  for (double off : {0.0, 0.3, 1.7}) {
    x.y->SetValue(off);
    // Checks only that the formula function hands its arguments to Wofz::Voigt in the same order,
    // not the shape itself.
    EXPECT_DOUBLE_EQ(shape("voigt(y, 0.4, 0.9)"), Wofz::Voigt(off, 0.4, 0.9));
  }
}

TEST(ExprTest, TraceShowsStackAndTokens) {
  Compiled x("2+3*y");
  TStringList lines;
  TextChannel t;
  TextAssign::AssignStrings(t, lines);
  t.Rewrite();
  // The first argument asks to resume a suspended run, so false starts afresh; the second receives
  // the trace. 2 + 3*5 = 17.
  EXPECT_EQ(x.e->Value(false, &t), 17);
  t.Close();
  ASSERT_FALSE(lines.Items().empty());
  EXPECT_EQ(lines.Items().back(), "Result: 17");
  // Token lines alternate with stack lines: token 0 is at index 1 and token 2 at index 5, with the
  // stack after token 1, holding 2 and 3, between them at index 4.
  EXPECT_EQ(lines.Items()[1], "  0:            toNumber2");
  EXPECT_EQ(lines.Items()[4], "2 3 ");
  EXPECT_EQ(lines.Items()[5], "  2:         toPVariable5");
}
