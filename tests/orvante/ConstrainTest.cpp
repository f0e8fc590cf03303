// Constraints and named expressions of observation files, and the fitted
// frequency offset and scale variables with their observation adjustments,
// read through a minimal observation reader.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/TextStrm.h"

namespace {

// One line of an observation file, read after its directive word.
class TTestReader : public TConstrainReader {
public:
  explicit TTestReader(TMixture* m) : Mixture(m) {}
  void SetLine(const std::string& line) {
    stream.reset();
    memory = std::make_unique<TMemoryStream>(line);
    stream = std::make_unique<TTextStream>(memory.get());
  }
  TMixture* ReaderMixture() override { return Mixture; }
  TMNode* CurrentMolecule() override { return nullptr; }
  TMNode* CurrentUpperManifold() override { return nullptr; }
  TMNode* CurrentLowerManifold() override { return nullptr; }
  TMNode* DefaultStateU() override { return nullptr; }
  TMNode* DefaultStateL() override { return nullptr; }
  TTextStream& Stream() override { return *stream; }
  void ReportError(const std::string& msg) override { Errors.push_back(msg); }

  TMixture* Mixture;
  std::vector<std::string> Errors;

private:
  std::unique_ptr<TMemoryStream> memory;
  std::unique_ptr<TTextStream> stream;
};

class ConstrainTest : public testing::Test {
protected:
  void SetUp() override {
    Startup::InitOrvante();
    m.reset(TMNode::New<TMixture>(nullptr));
    p = TMNode::New<TVariables>(m.get());
    p->SetName("P");
    p->SetFlag(TVariables::sGlobal, true);
    a = p->AddParameter("A", 1.5, -1);
    b = p->AddParameter("B", 7, -1);
    reader = std::make_unique<TTestReader>(m.get());
  }
  void TearDown() override { Constrain::ClearConstraintsAndExpressions(); }
  double A() const { return p->GetParameter(a); }
  double B() const { return p->GetParameter(b); }
  void Line(const std::string& kind, const std::string& text, int32_t& index, double& value) {
    reader->SetLine(text);
    Constrain::FindOffsetScaleVariable(reader.get(), kind, index, value);
  }
  TVariables* Globals() const {
    for (int32_t i = 0; i < m->Count(); ++i)
      if (auto* v = dynamic_cast<TVariables*>(m->GetItem(i)); v && v->GetName() == "Variables")
        return v;
    return nullptr;
  }

  std::unique_ptr<TMixture> m;
  TVariables* p = nullptr;
  int32_t a = 0, b = 0;
  std::unique_ptr<TTestReader> reader;
};

} // namespace

TEST_F(ConstrainTest, ConstraintsFollowTheirExpressionAndLeaveTheFit) {
  Constrain::AddConstraint("B := 2*A", nullptr, m.get(), nullptr);
  EXPECT_EQ(B(), 3);
  p->SetParameter(a, 4);
  Constrain::ApplyConstraints();
  EXPECT_EQ(B(), 8);

  // Loading a fit step applies them too.
  p->SetFloating(a, true);
  p->SetFloating(b, true);
  m->PrepareForFit(TFitType::ftLine, nullptr);
  m->PushParameters(TFitType::ftLine, true);
  p->SetParameter(a, 10);
  p->SetParameter(b, 0);
  m->LoadParameters(0);
  EXPECT_EQ(A(), 4);
  EXPECT_EQ(B(), 8);

  TParameters list{{p, a, 0, 0, 0, "A", true}, {p, b, 0, 0, 0, "B", true}};
  Constrain::CheckConstraints(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Index, a);

  std::string text; // outlives the channel, which flushes on closing
  TextChannel out;
  out.InOutFunc = [&text](TextChannel& c) {
    text.append(c.BufPtr, size_t(c.BufPos));
    c.BufPos = 0;
    return 0;
  };
  out.FlushFunc = out.InOutFunc;
  out.Rewrite();
  Constrain::WriteConstraints(out);
  out.Flush();
  // Bound names are listed with the path of the value they read.
  EXPECT_EQ(text, "Constraints:\nB := 2*.P.A\n");
}

TEST_F(ConstrainTest, ConstraintTextsAndTheirErrors) {
  try {
    Constrain::AddConstraint("B = 2*A", nullptr, m.get(), nullptr);
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_EQ(e.Message, "Constraint must contain :=");
  }
  for (const char* t : {"'B' := A + 1", "\"B\" := A + 1"}) {
    p->SetParameter(b, 0);
    Constrain::AddConstraint(t, nullptr, m.get(), nullptr);
    EXPECT_EQ(B(), 2.5) << t;
  }
  try {
    Constrain::AddConstraint("Nowhere := 1", nullptr, m.get(), nullptr);
    FAIL();
  } catch (const EReportException& e) {
    EXPECT_EQ(e.Message, "Can't find Nowhere");
  }
  // A value that is not finite is refused and nothing is written.
  p->SetParameter(b, 7);
  EXPECT_THROW(Constrain::AddConstraint("B := sqrt(-1)", nullptr, m.get(), nullptr),
               EReportException);
  EXPECT_THROW(Constrain::AddConstraint("B := 1/(A-A)", nullptr, m.get(), nullptr),
               EReportException);
  EXPECT_EQ(B(), 7);
  EXPECT_EQ(Constrain::Constraints().size(), 2u);

  // Named expressions: evaluated once when added; a failing one is not added.
  TExpression* x = Constrain::AddExpression("A*A", nullptr, m.get(), nullptr);
  EXPECT_EQ(x->Evaluate(), 2.25);
  EXPECT_THROW(Constrain::AddExpression("A*Unknown", nullptr, m.get(), nullptr), EReportException);
  EXPECT_EQ(Constrain::Expressions().size(), 1u);
  Constrain::ClearConstraintsAndExpressions();
  EXPECT_TRUE(Constrain::Constraints().empty());
  EXPECT_TRUE(Constrain::Expressions().empty());
}

TEST_F(ConstrainTest, ConstraintNamesMayHoldLabelCharacters) {
  // A name written as a quantum-number label, and a comparison-free text.
  const int32_t q = p->AddParameter("Q<1|2>=x", 0.25, -1);
  Constrain::AddConstraint("B := 4*Q<1|2>=x + A", nullptr, m.get(), nullptr);
  EXPECT_EQ(B(), 4 * 0.25 + 1.5);
  p->SetParameter(q, 1);
  Constrain::ApplyConstraints();
  EXPECT_EQ(B(), 4 + 1.5);
  // A named expression keeps the ordinary names: "<" compares.
  TExpression* x = Constrain::AddExpression("A<B", nullptr, m.get(), nullptr);
  EXPECT_EQ(x->Evaluate(), 1);
}

TEST_F(ConstrainTest, OffsetAndScaleLines) {
  p->SetFlag(TVariables::sGlobal, false); // so that a variables node is made
  int32_t index = -1;
  double value = 0;
  Line("Offset", "variable", index, value);
  EXPECT_EQ(index, 0);
  Line("Offset", "variable", index, value);
  EXPECT_EQ(index, 1);
  TVariables* g = Globals();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->Global());
  for (const char* n : {"Offset1", "Offset2"}) {
    const int32_t i = g->IndexOfParameter(n);
    ASSERT_GT(i, 0) << n;
    EXPECT_TRUE(g->GetFloating(i));
    EXPECT_EQ(g->GetParameter(i), 0);
  }
  EXPECT_EQ(value, 0); // the fixed part is left alone

  // A number alone changes the fixed part and keeps the variable.
  Line("Offset", "2.5", index, value);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(index, 1);
  Line("Offset", "2.5 junk", index, value);
  EXPECT_EQ(reader->Errors, (std::vector<std::string>{"Additional items on line:junk"}));
  Line("Offset", "varable", index, value);
  EXPECT_EQ(reader->Errors.back(), "Bad frequency varable");
  EXPECT_EQ(index, 1);

  // Scale: an empty line drops the variable; new variables start at 1.
  int32_t si = 5;
  double scale = 3;
  Line("Scale", "", si, scale);
  EXPECT_EQ(si, -1);
  EXPECT_EQ(scale, 1);
  Line("Scale", "variable", si, scale);
  EXPECT_EQ(si, 2);
  EXPECT_EQ(g->GetParameter(g->IndexOfParameter("Scale3")), 1);
  Line("Scale", "variable Sc", si, scale);
  EXPECT_EQ(g->GetParameter(g->IndexOfParameter("Sc")), 1);
  Line("Scale", "variable = 1.25", si, scale);
  EXPECT_EQ(g->GetParameter(g->IndexOfParameter("Scale5")), 1.25);
  // A name already known is used as it is; the list holds it once.
  Line("Offset", "variable P.A 9", index, value);
  EXPECT_EQ(A(), 1.5);
  const int32_t ia = index;
  Line("Offset", "variable p.a", index, value);
  EXPECT_EQ(index, ia);
  EXPECT_EQ(Constrain::NOffsetAndScaleVariables(), 6);
  EXPECT_EQ(Constrain::OffsetAndScaleVariable(ia), 1.5);
  EXPECT_EQ(Globals(), g); // no second variables node
}

TEST_F(ConstrainTest, AdjustmentsRederiveFrequencies) {
  p->SetFlag(TVariables::sGlobal, false);
  int32_t oi = -1, si = -1;
  double fixedOffset = 0, fixedScale = 1;
  Line("Offset", "variable", oi, fixedOffset);
  Line("Scale", "variable", si, fixedScale);
  TVariables* g = Globals();
  const int32_t po = g->IndexOfParameter("Offset1"), ps = g->IndexOfParameter("Scale2");
  g->SetParameter(po, 0.25);
  g->SetParameter(ps, 1.001);
  fixedOffset = 3;
  fixedScale = 2;

  const int32_t k = Constrain::FindAdjustment(oi, si, 0.25, 1.001, fixedScale);
  EXPECT_EQ(Constrain::FindAdjustment(oi, si, 0.25, 1.001, fixedScale), k);
  EXPECT_EQ(Constrain::NObservationAdjustments(), 1);
  EXPECT_EQ(Constrain::FindAdjustment(oi, -1, 0.25, 1, fixedScale), k + 1);

  // The reader's stored frequency for f, then the fit's for new variables.
  const double f = 1234.5;
  const double stored = fixedScale * (f + fixedOffset + 0.25) * 1.001;
  g->SetParameter(po, -0.5);
  g->SetParameter(ps, 0.999);
  const double expected = fixedScale * (f + fixedOffset - 0.5) * 0.999;
  EXPECT_NEAR(Constrain::ObservationAdjustments()[size_t(k)].Rederive(stored), expected, 1e-9);
}

TEST_F(ConstrainTest, AdjustmentIndexesStayWithinSixteenBits) {
  for (int32_t i = 0; i < Constrain::MaxObservationAdjustments; ++i)
    ASSERT_EQ(Constrain::FindAdjustment(-1, -1, double(i), 1, 1), i);
  EXPECT_THROW(Constrain::FindAdjustment(-1, -1, -1, 1, 1), EReportException);
  EXPECT_EQ(Constrain::FindAdjustment(-1, -1, 5, 1, 1), 5);
}
