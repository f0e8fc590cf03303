// The fit history behind undo and redo, the correlation matrix of the last
// fit, symbolic parameter variables, copies for worker threads and the
// registration of the model's classes.
#include <gtest/gtest.h>

#include "tests/LogCapture.h"

#include <cmath>
#include <map>
#include <memory>
#include <thread>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

using MixPtr = std::unique_ptr<TMixture>;

// Gives each test a mixture with three species, A, B and C, whose concentrations float and start
// at 1. The species pointers are borrowed: the mixture owns the nodes.
class MixtureFitTest : public testing::Test {
protected:
  void SetUp() override {
    // Comes before the first node is made, as the start-up registers the model's classes.
    Startup::InitOrvante();
    m.reset(TMNode::New<TMixture>(nullptr));
    for (const char* n : {"A", "B", "C"}) {
      auto* s = TMNode::New<TSpecies>(m.get());
      s->SetName(n);
      // A floating value is one that a fit may change; these three are what the fit lists pick up,
      // in the order A, B, C.
      s->SetFloating(TSpecies::pConcentration, true);
      species.push_back(s);
    }
  }
  // What a fitter does after a step: new values in the tree and in its list.
  void SetValues(double a, double b, double c) {
    const double v[] = {a, b, c};
    for (int k = 0; k < 3; ++k)
      species[size_t(k)]->SetParameter(TSpecies::pConcentration, v[k]);
    // The list keeps its own copy of each value and doesn't follow the tree, so it is filled again
    // from the nodes.
    for (TParameter& p : m->Parameters)
      p.Value = p.Node->GetParameter(p.Index);
  }
  double Value(int k) const { return species[size_t(k)]->GetParameter(TSpecies::pConcentration); }

  MixPtr m;
  std::vector<TSpecies*> species;
};

TEST_F(MixtureFitTest, UndoAndRedoWalkTheStoredSteps) {
  EXPECT_FALSE(m->CanUndoFit());
  // Runs before each step and fills Parameters with the floating values, three here. SetValues
  // then changes that list, and PushParameters puts the outcome into the history.
  m->PrepareForFit(TFitType::ftLine, nullptr);
  ASSERT_EQ(m->Parameters.size(), 3u);
  SetValues(2, 3, 4);
  m->PushParameters(TFitType::ftLine, true);
  m->PrepareForFit(TFitType::ftLine, nullptr);
  SetValues(5, 6, 7);
  m->PushParameters(TFitType::ftLine, true);
  EXPECT_TRUE(m->CanUndoFit());
  EXPECT_FALSE(m->CanRedoFit());

  // The stored states are 1,1,1 then 2,3,4 then 5,6,7. One undo goes from the last to the middle
  // one, so A reads 2 and C reads 4.
  m->UndoFit();
  EXPECT_EQ(Value(0), 2);
  EXPECT_EQ(Value(2), 4);
  EXPECT_TRUE(m->CanRedoFit());
  // Undo must not leave the calculation flag set, or the redo below would be turned away.
  EXPECT_FALSE(Global::CalculationInProgress());
  m->RedoFit();
  EXPECT_EQ(Value(1), 6);
  EXPECT_FALSE(m->CanRedoFit());

  // Nothing moves while a calculation holds the program.
  ASSERT_FALSE(Global::BeginCalculation(false));
  // While a calculation is running, undo returns quietly without an exception and without moving:
  // B stays at 6.
  m->UndoFit();
  EXPECT_EQ(Value(1), 6);
  Global::EndCalculation();
  // Two undos lead from 5,6,7 past 2,3,4 to the concentrations the species were made with, which
  // is why A reads 1.
  m->UndoFit();
  m->UndoFit();
  EXPECT_EQ(Value(0), 1);
  EXPECT_FALSE(m->CanUndoFit());

  // Another fit type starts a new history.
  m->FitPosition = 2;
  // The history held two ftLine steps and the position stood at 2. A step of another fit type
  // drops them all and becomes the first entry, so the position is 1 and not 3.
  m->PushParameters(TFitType::ftContour, false);
  EXPECT_EQ(m->FitHistory.size(), 1u);
  EXPECT_EQ(m->FitPosition, 1);
  // A count larger than the history is allowed: with one step stored, asking for 5 empties it and
  // sets the position to 0.
  m->DiscardFits(5);
  EXPECT_TRUE(m->FitHistory.empty());
  EXPECT_EQ(m->FitPosition, 0);
}

TEST_F(MixtureFitTest, DeletedNodesLeaveTheFitLists) {
  m->PrepareForFit(TFitType::ftLine, nullptr);
  TCorrelations* c = m->Correlations();
  c->Parameters = m->Parameters;
  // Sizes the matrix to the parameter list; it has to follow the assignment above and come before
  // any entry is set.
  c->AdjustSize();
  // Only the part below the diagonal is used, with the row greater than the column: B with A, then
  // C with A, then C with B.
  c->Matrix[1][0] = 0.5;
  c->Matrix[2][0] = -0.25;
  c->Matrix[2][1] = 0.125;
  SetValues(2, 3, 4);
  m->PushParameters(TFitType::ftLine, false);
  SetValues(5, 6, 7);
  // The node is deleted directly, not through the mixture, so the fit lists have to learn of it
  // from the node's own destruction.
  delete species[1];
  // The fixture's own pointer list isn't told about the deletion and would keep a dangling
  // pointer. From here on Value(1) means C.
  species.erase(species.begin() + 1);
  EXPECT_EQ(m->Parameters.size(), 2u);
  for (const TFitStep& s : m->FitHistory)
    EXPECT_EQ(s.Parameters.size(), 2u);
  ASSERT_EQ(c->NEntries(), 2);
  // With B gone, C moves up from row 2 to row 1. Its correlation with A, -0.25, therefore goes
  // from [2][0] to [1][0], and the two entries that involved B vanish.
  EXPECT_EQ(c->Matrix[1][0], -0.25);
  EXPECT_EQ(c->EntryName(1, true), "C.Concentration");
  TXMLDocument doc; // saving reads every entry's node
  m->WriteProperties(&doc, true, true);
  // Puts back the pushed values 2 for A and 4 for C. The 3 that belonged to B was dropped from the
  // stored step, as writing it would reach a freed node.
  m->UndoFit();
  EXPECT_EQ(Value(0), 2);
  EXPECT_EQ(Value(1), 4);
}

TEST_F(MixtureFitTest, CorrelationsTravelByName) {
  for (TSpecies* s : species)
    s->SetFloating(TSpecies::pConcentration, true);
  // Rebuilds the list of floating parameters from the tree, without starting a fit.
  m->FillParameters();
  TCorrelations* c = m->Correlations();
  EXPECT_EQ(c->GetName(), "Correlations");
  c->Parameters = m->Parameters;
  c->AdjustSize();
  c->Matrix[1][0] = 0.5;
  c->Matrix[2][0] = -0.25;
  c->Matrix[2][1] = 0.125;

  TXMLDocument doc;
  TDOMElement* e = c->WriteProperties(&doc, true, true);
  ASSERT_NE(e, nullptr);
  int n = 0;
  for (TDOMNode* k = e->GetFirstChild(); k; k = k->NextSibling()) {
    auto* x = static_cast<TDOMElement*>(k);
    EXPECT_EQ(x->NodeName(), "Correlation");
    ++n;
    if (n == 1) {
      // Each entry is written as a pair of full parameter names, so it can be matched after the
      // order of the nodes has changed. The later parameter is the row.
      EXPECT_EQ(x->GetAttribute("Row"), "B.Concentration");
      EXPECT_EQ(x->GetAttribute("Col"), "A.Concentration");
      EXPECT_EQ(x->GetAttribute("Value"), "0.5");
    }
  }
  // Three parameters make 3 * 2 / 2 = 3 pairs; the diagonal isn't written.
  EXPECT_EQ(n, 3);

  // Back into a copy of the tree, by name, into the same triangle.
  TXMLDocument project;
  m->WriteProperties(&project, true, true);
  MixPtr r(TMNode::New<TMixture>(nullptr));
  // The result is the number of items the reader could not place, so 0 means that everything was
  // taken.
  EXPECT_EQ(r->ReadProperties(project.GetDocumentElement(), true), 0);
  ASSERT_NE(r->CorrelationsNode, nullptr);
  EXPECT_EQ(r->CorrelationsNode->NEntries(), 3);
  // Maps each pair of names to its value. minmax sorts the two names, so B with A and A with B
  // share a key and the comparison doesn't depend on which one became the row.
  auto byName = [](const TCorrelations* x) {
    std::map<std::pair<std::string, std::string>, double> v;
    TUnpackedCorrelations u;
    x->UnpackCorrelations(u);
    for (auto& e : u)
      v[std::minmax(e.Row, e.Col)] = e.Value;
    return v;
  };
  EXPECT_EQ(byName(r->CorrelationsNode), byName(c));
  EXPECT_EQ(byName(c).size(), 3u);
  // The correlations node stands after all other children of the mixture.
  EXPECT_EQ(r->GetItem(r->Count() - 1), r->CorrelationsNode);

  // Un-floating B drops its row and column.
  species[1]->SetFloating(TSpecies::pConcentration, false);
  // Changing the floating flag alone doesn't touch the matrix; Resync drops B, and as with a
  // deleted node the value -0.25 ends up in [1][0].
  c->Resync(c);
  ASSERT_EQ(c->NEntries(), 2);
  EXPECT_EQ(c->Matrix[1][0], -0.25);
  EXPECT_EQ(c->EntryName(1, true), "C.Concentration");

  // A second correlations node under one mixture is refused.
  try {
    // The second node is refused while it is being made, and the mixture must go on pointing at
    // the first one.
    TMNode::New<TCorrelations>(m.get());
    ADD_FAILURE();
  } catch (const Exception& x) {
    EXPECT_EQ(std::string(x.what()), "Duplicate correlations object");
  }
  EXPECT_EQ(m->CorrelationsNode, c);
}

TEST_F(MixtureFitTest, CorrelationRecordsThatMatchNothing) {
  TCorrelations* c = m->Correlations();
  // Reads the given records into the existing node and returns how many of them found no place.
  auto read = [&](const std::string& records) {
    TMemoryStream ms("<Correlations>" + records + "</Correlations>");
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "t");
    return c->ReadProperties(doc->GetDocumentElement(), true);
  };
  const std::string ab =
      "<Correlation Row=\"B.Concentration\" Col=\"A.Concentration\" Value=\"0.5\"/>";
  {
    LogCapture log;
    EXPECT_EQ(
        read(ab + "<Correlation Row=\"Z.Concentration\" Col=\"A.Concentration\" Value=\"0.1\"/>"),
        1);
    std::string message;
    // The reason in the log is the text that SubPropInfo gives for the same name. It is fetched
    // here, so the expected message isn't written out twice.
    m->SubPropInfo("Z.Concentration", message, true);
    EXPECT_NE(
        log.Text().find("Unrecognized parameter(s) in correlation matrix:\n  Z.Concentration " +
                        message + "\n"),
        std::string::npos);
    // Only A and B take part in a record that was matched, so the matrix has 2 entries although C
    // floats too.
    EXPECT_EQ(c->NEntries(), 2);
    EXPECT_EQ(c->Matrix[1][0], 0.5);
  }
  {
    LogCapture log;
    // A name under Overlays that finds nothing is passed over: no count and no log entry, as long
    // as every other name is known.
    EXPECT_EQ(read(ab + "<Correlation Row=\"Overlays.X\" Col=\"A.Concentration\" Value=\"0.1\"/>"),
              0);
    EXPECT_EQ(log.Text(), "");
    // Once a truly unknown name such as Q.x is among the records, the Overlays record counts as
    // well, which makes 2.
    EXPECT_EQ(read("<Correlation Row=\"Q.x\" Col=\"A.Concentration\" Value=\"0.1\"/>"
                   "<Correlation Row=\"Overlays.X\" Col=\"A.Concentration\" Value=\"0.1\"/>"),
              2);
  }
  {
    // A parameter correlated with itself has no place in the triangle.
    LogCapture log;
    EXPECT_EQ(
        read(ab + "<Correlation Row=\"A.Concentration\" Col=\"A.Concentration\" Value=\"1\"/>"), 1);
    EXPECT_EQ(c->Matrix[1][0], 0.5);
  }
  // An empty node writes nothing.
  c->Clear();
  TXMLDocument doc;
  doc.AppendChild(doc.CreateElement("Mixture"));
  // With no entries there is no element: the result is null and the parent gets no child.
  EXPECT_EQ(c->WriteProperties(doc.GetDocumentElement(), true, true), nullptr);
  EXPECT_FALSE(doc.GetDocumentElement()->HasChildNodes());
}

TEST_F(MixtureFitTest, CorrelationTable) {
  TCorrelations* c = m->Correlations();
  m->FillParameters();
  // A single parameter has no partner, so the table prints nothing, not even its title.
  c->Parameters = {m->Parameters[0]};
  c->AdjustSize();
  {
    LogCapture log;
    c->PrettyPrint(Worker::Log(), TPrintLevel::plMinimal, "");
    EXPECT_EQ(log.Text(), "");
  }
  // Makes the first label, "Long species name.Concentration", 31 characters long against 15 for
  // the others, so that a wrong column width shows.
  species[0]->SetName("Long species name");
  m->FillParameters();
  c->Parameters = m->Parameters;
  c->AdjustSize();
  c->Matrix[1][0] = 0.5;
  c->Matrix[2][0] = -0.25;
  c->Matrix[2][1] = 0.125;
  LogCapture log;
  c->PrettyPrint(Worker::Log(), TPrintLevel::plMinimal, "");
  const std::string a = "Long species name.Concentration", b = "B.Concentration",
                    cc = "C.Concentration";
  const size_t w = a.size();
  // Pads on the left. The width must be at least the length of the text, because the unsigned
  // subtraction would wrap otherwise. For example, "0.500000" in the 31-character column gets 23
  // spaces.
  auto right = [](const std::string& s, size_t width) {
    return std::string(width - s.size(), ' ') + s;
  };
  std::string expected = "Correlations: Correlations\n";
  expected += std::string(w, ' ') + " " + a + " " + b + " " + cc + "\n";
  expected += a + " " + right("1.000000", a.size()) + "\n";
  // Each number is set to the width of its column heading, while the row labels use the widest
  // label. The ones on the diagonal are printed although the test never stores them.
  expected +=
      right(b, w) + " " + right("0.500000", a.size()) + " " + right("1.000000", b.size()) + "\n";
  expected += right(cc, w) + " " + right("-0.250000", a.size()) + " " +
              right("0.125000", b.size()) + " " + right("1.000000", cc.size()) + "\n\n";
  EXPECT_EQ(log.Text(), expected);
}

// A node whose element for parameter i is the number i times a unit element.
class TSymbolNode : public TMNodeWithVariables {
  ORV_CLASS(TSymbolNode, TMNodeWithVariables)
public:
  using TMNodeWithVariables::TMNodeWithVariables;
  TMatrixElements SymbolicRotationalMatrixElement(int32_t i, int32_t) override {
    // Counts the calls, which shows below that parameters with the value 0 are not even asked for
    // their element.
    ++derived;
    TMatrixElement e;
    // The same signature for each parameter, so that the contributions can be gathered into one
    // element.
    e.Signature = {1, 2};
    e.Expr = new TIntegerNode(i);
    TMatrixElements r;
    r.push_back(std::move(e));
    return r;
  }
  int derived = 0;
};
// The second argument of each property is the parameter index used below: 1 for B, 2 for D and 3
// for H.
ORV_CLASS_INFO(TSymbolNode, "", Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("B", 1),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("D", 2),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("H", 3))

class TPlainNode : public TMNodeWithVariables {
  ORV_CLASS(TPlainNode, TMNodeWithVariables)
public:
  using TMNodeWithVariables::TMNodeWithVariables;
};
ORV_CLASS_INFO(TPlainNode, "")

TEST_F(MixtureFitTest, SymbolicElementsOfParameterVariables) {
  std::unique_ptr<TSymbolNode> n(TMNode::New<TSymbolNode>(nullptr));
  n->SetParameter(1, 2.0);
  n->SetParameter(3, 0.5); // D stays 0 and is skipped
  TMatrixElements plain, sym;
  // B and H are non-zero, so two elements are derived. As they share a signature they come out as
  // one, whose value is 1 * 2.0 + 3 * 0.5 = 3.5.
  n->DoCheckMatrixElementsAvailable(plain, sym, 1);
  EXPECT_EQ(n->derived, 2);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_NE(plain[0].Evaluator, nullptr);
  EXPECT_TRUE(sym.empty());
  EXPECT_DOUBLE_EQ(plain[0].Evaluator->Value(), 1 * 2.0 + 3 * 0.5);
  // The evaluator reads the parameter variables each time it is asked, so new values take effect
  // without deriving anything again: 1 * 1.5 + 3 * -4 = -10.5.
  n->ParameterVariable(1, "")->SetValue(1.5);
  n->ParameterVariable(3, "")->SetValue(-4);
  EXPECT_DOUBLE_EQ(plain[0].Evaluator->Value(), 1 * 1.5 + 3 * -4.0);
  // The prefix is put in front of the parameter name. D was skipped above because it is 0, but its
  // variable can still be asked for.
  EXPECT_EQ(n->ParameterVariable(2, "X.")->Variable()->Name, "X.D");
  // The same list is handed to the next node, so the elements it holds are given up first.
  MatrixElements::DiscardMatrixElements(plain);

  std::unique_ptr<TPlainNode> empty(TMNode::New<TPlainNode>(nullptr));
  empty->DoCheckMatrixElementsAvailable(plain, sym, -1);
  EXPECT_TRUE(plain.empty());
  EXPECT_TRUE(sym.empty());
  try {
    // The class doesn't override the method, so the inherited one answers, and that one raises.
    empty->SymbolicRotationalMatrixElement(1, -1);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Not Yet Implemented");
  }

  std::unique_ptr<TSymbolNode> fresh(TMNode::New<TSymbolNode>(nullptr));
  std::string message;
  // The variable is asked for in a second thread, where it is refused. The exception has to be
  // caught inside the thread, since one that left the thread's function would end the program;
  // join makes the message complete before it is read.
  std::thread([&] {
    try {
      fresh->ParameterVariable(1, "");
    } catch (const Exception& e) {
      message = e.what();
    }
  }).join();
  EXPECT_TRUE(message.starts_with("This procedure is not suitable for more than one processor ("))
      << message;
}

TEST_F(MixtureFitTest, ClonesShareNothing) {
  species[0]->SetParameter(TSpecies::pConcentration, 3);
  // Each copy is a complete tree: its nodes have the copy itself as their root, not the original
  // mixture.
  TMixtureArray copies = m->Clone(3);
  ASSERT_EQ(copies.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copies[size_t(i)]->GetName(), "Clone" + IntToStr(i));
    ASSERT_NE(copies[size_t(i)]->GetSpecies(0), nullptr);
    EXPECT_EQ(copies[size_t(i)]->GetSpecies(0)->GetParameter(TSpecies::pConcentration), 3);
    EXPECT_EQ(copies[size_t(i)]->GetSpecies(0)->Root(), copies[size_t(i)].get());
  }
  // Changes a species and a simulation in the middle copy only; the original and the copies on
  // both sides must keep 3 and 300.
  copies[1]->GetSpecies(0)->SetParameter(TSpecies::pConcentration, 9);
  copies[1]->GetSimulation(0)->SetParameter(TSimulation::pTemperature, 10);
  EXPECT_EQ(Value(0), 3);
  EXPECT_EQ(copies[0]->GetSpecies(0)->GetParameter(TSpecies::pConcentration), 3);
  EXPECT_EQ(copies[2]->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 300);
  EXPECT_EQ(m->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 300);
}

TEST_F(MixtureFitTest, RegistrationIsTheTablesRowsOnce) {
  // Called twice, after the start-up has already run, because registering again must not add a row
  // a second time.
  Mixture::RegisterBaseClasses();
  Mixture::RegisterBaseClasses();
  // The root's rows in the table's order, each once; other modules add
  // theirs (the global variables) after them.
  ASSERT_GE(m->NChildTypes(), 3);
  EXPECT_EQ(m->GetChildType(0), &TSpecies::StaticClassInfo());
  EXPECT_EQ(m->GetChildType(1), &TSimulation::StaticClassInfo());
  EXPECT_EQ(m->GetChildType(2), &TCorrelations::StaticClassInfo());
  // Looks past the first three rows to make sure that none of these classes was added again
  // further down.
  for (int32_t i = 3; i < m->NChildTypes(); ++i)
    for (const TClassInfo* c : {&TSpecies::StaticClassInfo(), &TSimulation::StaticClassInfo(),
                                &TCorrelations::StaticClassInfo()})
      EXPECT_NE(m->GetChildType(i), c);
  EXPECT_EQ(MNode::FindClass("TMixture"), &TMixture::StaticClassInfo());
  // Every class here writes its defaults and reads them back with nothing left over.
  for (TMNode* node : std::initializer_list<TMNode*>{m.get(), species[0], m->GetSimulation(0)}) {
    TXMLDocument doc;
    TDOMElement* e = node->WriteProperties(&doc, true, false);
    // Create returns a base pointer, hence the cast. The copy has no parent, so the element must
    // be readable without a surrounding project.
    std::unique_ptr<TMNode> copy(static_cast<TMNode*>(node->ClassInfo()->Create(nullptr)));
    EXPECT_EQ(copy->ReadProperties(e, true), 0) << node->ClassName();
  }
}

} // namespace
