// The formula for a transition element: its inputs from the two basis
// functions, the running number m, real and imaginary elements, and its
// inputs in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/TranFunc.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/MNodeRegistry.h"
#include "tests/orvante/RotorModel.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"

namespace {

// A concrete moment created without an owner, to serve as the parent of a transition function in
// the tests below.
class TTestMoment : public TTransitionMoment {
  ORV_CLASS(TTestMoment, TTransitionMoment)
public:
  using TTransitionMoment::TTransitionMoment;
  TMNodeClass BraKetClass() const override { return &TState::StaticClassInfo(); }
  std::string PairName() const override { return "Test"; }
};

} // namespace
ORV_CLASS_INFO(TTestMoment, "")

namespace {

class TranFuncTest : public testing::Test {
protected:
  // r is a member and so is already constructed here. A null result from Fixup means success;
  // otherwise the ASSERT ends the set-up and the test body does not run.
  void SetUp() override {
    Startup::InitOrvante();
    ASSERT_EQ(r.Fixup(), nullptr);
    f = TMNode::New<TCustomTransitionFunction>(r.Mol);
  }
  // Takes a doubled J: 6 is J = 3, which gives symmetry 1. The block is kept in blocks so that the
  // returned pointer stays valid for the whole test, also when later calls make the vector grow.
  TBasisState* Level(int32_t j2) {
    // The rotor's parity is (-1)^J: symmetry 1 for odd J.
    blocks.push_back(BlockWithEnergies(r.Man, j2, (j2 / 2) % 2, {0}));
    EXPECT_EQ(blocks.back()->NBasis, 1);
    return blocks.back()->Basis.at(1);
  }
  TRotorModel r;
  TCustomTransitionFunction* f = nullptr;
  // Declared last and so destroyed first, while the rotor model the blocks were made from still
  // exists.
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
};

} // namespace

TEST_F(TranFuncTest, RunningNumberAndLevelInputs) {
  f->SetText("m");
  // With J" = 3 the cases are an R line with m = J" + 1 = 4, a P line with m = -J" = -3, and a Q
  // line with m = 0.
  TBasisState* lower = Level(6); // N" = 3
  struct TCase {
    int32_t upper2;
    double m;
  } cases[] = {{8, 4}, {4, -3}, {6, 0}};
  for (const TCase& c : cases) {
    Complex v(1, 0);
    f->MatrixElement(v, Level(c.upper2), lower, 1, 1, false);
    EXPECT_EQ(v.Re, c.m) << c.upper2;
    EXPECT_EQ(v.Im, 0);
  }
  f->SetText("100*J' + 10*J\" + N' - N\" + F'*F\" + Phase' + Phase\"");
  TBasisState* upper = Level(8);
  // These signs are what Phase' and Phase" read; opposite ones cancel in the sum, hence the + 0
  // below.
  upper->SymmetrySign = 1;
  lower->SymmetrySign = -1;
  Complex v(1, 0);
  f->MatrixElement(v, upper, lower, 1, 1, false);
  // The terms are 100*4, 10*3 and N' - N" = 1. F is stored doubled, so each is halved before the
  // product.
  EXPECT_EQ(v.Re, 400 + 30 + 1 + upper->F / 2.0 * lower->F / 2.0 + 0);
}

TEST_F(TranFuncTest, RealAndImaginaryElements) {
  f->SetText("2*Value");
  TBasisState* a = Level(8);
  TBasisState* b = Level(6);
  // The element goes in as Value and the result comes back in the same variable, in whichever part
  // was filled: 0.5 becomes 1 and the other part stays zero.
  Complex re(0.5, 0), im(0, 0.5), both(0.5, 0.1);
  f->MatrixElement(re, a, b, 1, 1, false);
  EXPECT_EQ(re.Re, 1);
  EXPECT_EQ(re.Im, 0);
  f->MatrixElement(im, a, b, 1, 1, false);
  EXPECT_EQ(im.Re, 0);
  EXPECT_EQ(im.Im, 1);
  try {
    f->MatrixElement(both, a, b, 1, 1, false);
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_EQ(e.Message, "Complex custom transition matrix element");
  }
  // A part below the noise level is no complex element.
  Complex nearly(0.5, 1e-16);
  f->MatrixElement(nearly, a, b, 1, 1, false);
  EXPECT_EQ(nearly.Re, 1);
  // The tiny part is left as it was, not doubled by the formula.
  EXPECT_EQ(nearly.Im, 1e-16);
}

TEST_F(TranFuncTest, InputsInOrderAndRegistration) {
  f->SetText("Value");
  Complex v(1, 0);
  f->MatrixElement(v, Level(8), Level(6), 1, 1, false);
  // The input list is kept sorted by name; all ten are there.
  std::vector<std::string> names;
  for (int i = 0; i < f->Variables()->Count(); ++i)
    names.push_back(f->Variables()->GetObjects(i)->Name);
  std::vector<std::string> expected{"Value", "J'", "J\"", "N'", "N\"", "F'", "F\"", "Phase'",
                                    "Phase\"", "m",
                                    // The rotor kind's names of A and B, per level.
                                    "A'", "B'", "A\"", "B\""};
  // Ten common inputs and four from the rotor make 14 names; both lists are sorted so that they
  // can be compared as sets.
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(f->VValue->Name, "Value");
  EXPECT_EQ(f->Vm->Name, "m");

  auto moment = std::unique_ptr<TTestMoment>(TMNode::New<TTestMoment>(nullptr));
  EXPECT_TRUE(MNode::CanBeChildOf(&TCustomTransitionFunction::StaticClassInfo(), moment.get()));
  EXPECT_FALSE(MNode::CanBeChildOf(&TCustomTransitionFunction::StaticClassInfo(), r.Man));
  EXPECT_EQ(f->HelpOnSetting(TTransitionFunction::sSigned), "Apply to unsymmetrized wavefunctions");
}

TEST_F(TranFuncTest, ObsoleteCAndDBecomeACustomFunction) {
  auto moment = std::unique_ptr<TTestMoment>(TMNode::New<TTestMoment>(nullptr));
  TXMLDocument doc;
  TDOMElement* e = doc.CreateElement("TransitionMoment");
  doc.AppendChild(e);
  auto param = [&](const char* name, const char* value) {
    TDOMElement* p = doc.CreateElement("Parameter");
    p->SetAttribute("Name", name);
    p->SetAttribute("Value", value);
    e->AppendChild(p);
  };
  int32_t count = 0;
  // The element has no Parameter children yet, so there is nothing to convert and no function is
  // made.
  EXPECT_EQ(TranFunc::ConvertObsoleteCD(moment.get(), e, count), nullptr); // neither value
  param("C", "0.02");
  param("D", "-0.001");
  TScriptedPrompts prompts;
  // Catches the notice the conversion gives, so it has to be in place before the next call.
  Prompts::TScopedPrompts scope(prompts);
  // This f hides the fixture's: it belongs to moment, not to the rotor's molecule.
  TCustomTransitionFunction* f = TranFunc::ConvertObsoleteCD(moment.get(), e, count);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(e->HasChildNodes()); // both values were read
  EXPECT_EQ(prompts.Asked, (std::vector<std::string>{
                               "Inform: Note that C and D parameters in TransitionMoment have "
                               "been converted to Custom Transition Functions"}));
  EXPECT_EQ(f->GetName(), "Custom Transition Function");
  EXPECT_EQ(f->Owner(), moment.get());
  // The old C arrives under the name CC, while D keeps its name.
  EXPECT_EQ(f->GetParameter(f->IndexOfParameter("CC")), 0.02);
  EXPECT_EQ(f->GetParameter(f->IndexOfParameter("D")), -0.001);

  // The factor of the old files, for an R line from J" = 3.
  TBasisState* lower = Level(6);
  TBasisState* upper = Level(8);
  Complex v(2, 0);
  f->MatrixElement(v, upper, lower, 1, 1, false);
  // x is J'(J'+1) + J"(J"+1) = 32. C multiplies its half, 16, and D the square of that, 256, so
  // the root is taken of 1 + 0.32 - 0.256 = 1.064 and scales the incoming element of 2.
  const double x = 4 * 5 + 3 * 4;
  EXPECT_DOUBLE_EQ(v.Re, 2 * std::sqrt(1 + 0.02 * x / 2 - 0.001 * x * x / 4));
}
