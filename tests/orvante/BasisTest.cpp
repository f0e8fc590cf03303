// Basis functions and the blocks they make up, on the rotor kind: labels and
// keys, quantum numbers and hyperfine values, the state's basis of a block
// with its hyperfine groups and weight groups, field blocks over J, the
// memory check, nuclei kept in step with the molecule, and printing
// symbolic elements.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/ExceptionText.h"
#include "tests/orvante/RotorModel.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

// A channel that keeps what is written to it.
struct TStringChannel : TextChannel {
  TStringChannel() {
    auto take = [this](TextChannel& c) {
      text.append(c.BufPtr, size_t(c.BufPos));
      c.BufPos = 0;
      return 0;
    };
    InOutFunc = take;
    FlushFunc = take;
    Rewrite();
  }
  ~TStringChannel() { Close(); }
  std::string Text() {
    Flush();
    return text;
  }
  std::string text;
};

std::unique_ptr<TEigenvalues> Block(TManifold* m, int32_t J, int32_t sym,
                                    const TStaticFields& f = StaticField::ZeroField,
                                    TState* s = nullptr) {
  auto b = std::make_unique<TEigenvalues>(m, J, sym, f, true, s, 0);
  b->MakeBasis(TBasisOrder::boDefault);
  return b;
}

// A rotor state whose functions fall into spin species chosen by the test:
// a fixed one, or one per sign of the first hyperfine step.
class TSpeciesState : public TRotorState {
  ORV_CLASS(TSpeciesState, TRotorState)
public:
  using TRotorState::TRotorState;
  int32_t AddOneJ(TEigenvalues* E, int32_t J, int32_t F, int32_t M, int32_t Sym,
                  const THyperfineSteps& Steps, int32_t S) override {
    const int32_t n0 = E->NComponents();
    const int32_t w = TRotorState::AddOneJ(E, J, F, M, Sym, Steps, S);
    for (int32_t k = n0; k < E->NComponents(); ++k)
      E->Component(k)->SpinSpecies = int16_t(BySteps ? ((*Steps)[0] > 0 ? 1 : 2) : Fixed);
    return w;
  }
  bool BySteps = false;
  int16_t Fixed = 1;
};

class TIdenticalNucleus : public TRotorNucleus {
  ORV_CLASS(TIdenticalNucleus, TRotorNucleus)
public:
  using TRotorNucleus::TRotorNucleus;
  bool HasIdentical() override { return true; }
};

class TTestWidth : public TWidthFunction {
  ORV_CLASS(TTestWidth, TWidthFunction)
public:
  using TWidthFunction::TWidthFunction;
  void Width(double&, TEigenvalues*, int32_t) override {}
};

} // namespace

ORV_CLASS_INFO(TSpeciesState, "")
ORV_CLASS_INFO(TIdenticalNucleus, "")
ORV_CLASS_INFO(TTestWidth, "")

TEST(BasisTest, LabelsAndKeys) {
  TRotorModel r;
  ASSERT_EQ(r.Fixup(), nullptr);
  auto b = Block(r.Man, 4, 0); // J = 2, parity +
  ASSERT_EQ(b->NBasis, 1);
  TBasisState* f = b->Basis[1];
  EXPECT_EQ(f->BasisLabelKey(), "Name  J +-");
  EXPECT_EQ(f->BasisLabel(), "X  2  "); // SymmetrySign 0: two blanks keep the columns
  f->SymmetrySign = 1;
  EXPECT_EQ(f->BasisLabel(), "X  2 +");
  f->SymmetrySign = -1;
  EXPECT_EQ(f->BasisLabel(), "X  2 -");
  EXPECT_EQ(f->StateLabel(TQuantumNumberFormat::qftJ), "X 2 e");
  EXPECT_EQ(f->StateLabelKey(), "Name J e/f");
  r.Mix->SetFlag(TMixture::sShowSubBasis, true);
  f->SubBasis = 3;
  EXPECT_EQ(f->BasisLabel(), "{3} X  2 -");
  EXPECT_EQ(f->BasisLabelKey(), "{Sub} Name  J +-");
  EXPECT_EQ(f->StateLabelKey().rfind("{Sub} Name", 0), 0u);
  r.Mix->SetFlag(TMixture::sShowSubBasis, false);
  // With a second manifold the manifold's name leads.
  r.AddState(r.AddManifold("Excited"), "A");
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(f->StateLabel(TQuantumNumberFormat::qft2J), "Ground X 4 e");
  EXPECT_EQ(b->DominantLabel(1, TQuantumNumberFormat::qftJ), "Ground X 2 e");
  EXPECT_EQ(b->Degeneracy(1), 5);
  EXPECT_EQ(b->JDeadjustedSym(1), 0);
  EXPECT_EQ(Message([&] { f->Qno(TQnoType::qtA); }), "Unimplemeted quantum number");
  EXPECT_EQ(Message([&] { f->Qno(TQnoType::qtB); }), "Unimplemeted quantum number");
  EXPECT_EQ(f->Qno(TQnoType::qtJ), 4);
  EXPECT_EQ(f->Qno(TQnoType::qtN), 4);
}

TEST(BasisTest, CachedLabelIsMadeOnceForAllThreads) {
  TRotorModel r;
  ASSERT_EQ(r.Fixup(), nullptr);
  auto b = Block(r.Man, 6, 1);
  TBasisState* f = b->Basis[1];
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back(
        [&, t] { got[size_t(t)] = f->CachedStateLabel(TQuantumNumberFormat::qftJ); });
  for (auto& t : threads)
    t.join();
  for (const std::string& s : got)
    EXPECT_EQ(s, "X 3 e");
  EXPECT_EQ(f->LabelClaims.load(), 1);
  EXPECT_EQ(f->CachedStateLabel(TQuantumNumberFormat::qft2J), "X 6 e"); // not cached
}

TEST(BasisTest, HyperfineValuesOfFunctions) {
  TRotorModel r;
  // Three ordinary nuclei, steps d0, d1, d2.
  r.SetNuclei({1, 1, 1});
  ASSERT_EQ(r.Fixup(), nullptr);
  TEigenvalues holder(r.Man, 0, 0, StaticField::ZeroField, true, nullptr, 0);
  TRotorBasisState f(&holder, 9, 0, 0);
  f.State = r.State;
  f.J = 6;
  f.Hyperfine = std::make_shared<const THyperfineBasis>(THyperfineBasis{1, -1, 1});
  EXPECT_EQ(f.Qno(TQnoType::qtF1), 9 - 1 - (-1));
  EXPECT_EQ(f.Qno(TQnoType::qtF2), 9 - 1);
  EXPECT_EQ(f.Qno(TQnoType::qtF3), 9);
  EXPECT_EQ(f.Qno(TQnoType::qtF), 9);
  EXPECT_EQ(f.HyperfineStateLabel(false), "4.5,4,4.5"); // F1, F2, F
  EXPECT_EQ(f.HyperfineStateLabelKey(false, ' '), "F1,F2,F");
  EXPECT_EQ(f.HyperfineStateLabelKey(true, '\''), " F1' F2' F'");
  EXPECT_EQ(f.HyperfineTxNameKey(false), "F1',F2',F',F1\",F2\",F\"");
  TRotorBasisState k(&holder, 7, 0, 0);
  k.State = r.State;
  k.J = 6;
  k.Hyperfine = std::make_shared<const THyperfineBasis>(THyperfineBasis{1, 1, -1});
  // Whole-unit changes of F1, F2 and F between bra and ket.
  EXPECT_EQ(f.MakeHyperfineSignature(&k, 1), (TIntegerArray{0, 1, 0, 1}));

  // Two nuclei, the first equivalent to the second: the pair spin, then F.
  TRotorModel p;
  p.SetNuclei({1, 1}, {true, false});
  ASSERT_EQ(p.Fixup(), nullptr);
  TRotorBasisState g(&holder, 5, 0, 0);
  g.State = p.State;
  g.J = 4;
  g.Hyperfine = std::make_shared<const THyperfineBasis>(THyperfineBasis{2, 1});
  EXPECT_EQ(g.Qno(TQnoType::qtF1), 2);
  EXPECT_EQ(g.Qno(TQnoType::qtF2), 5);
  EXPECT_EQ(g.HyperfineStateLabel(false), "1,2.5");
  EXPECT_EQ(g.HyperfineStateLabelKey(false, '\''), "I12',F'");
  TRotorModel two;
  two.SetNuclei({1, 1});
  ASSERT_EQ(two.Fixup(), nullptr);
  g.State = two.State;
  EXPECT_EQ(g.HyperfineStateLabelKey(false, '\''), "F1',F'");

  // Signatures need the field-free coupling.
  TStaticFields fields{1000, 0, 0};
  TEigenvalues field(two.Man, 0, 0, fields, true, nullptr, 0);
  TRotorBasisState h(&field, 5, 0, 0);
  h.State = two.State;
  h.Hyperfine = g.Hyperfine;
  EXPECT_EQ(Message([&] { h.MakeHyperfineSignature(&h, 1); }), "Not Yet Implemented");
  EXPECT_EQ(h.HyperfineStateLabelKey(false, ' '), "F1,F,M");
}

TEST(BasisTest, StatesAddTheirFunctions) {
  TRotorModel r;
  ASSERT_EQ(r.Fixup(), nullptr);
  for (int32_t J : {0, 2, 4, 6}) {
    EXPECT_EQ(Block(r.Man, J, (J / 2) % 2)->NBasis, 1) << J;
    EXPECT_EQ(Block(r.Man, J, 1 - (J / 2) % 2)->NBasis, 0) << J;
  }
  // RveSelect, compared with the J-adjusted symmetry: every rotor level is
  // "e" (index 0), so selecting index 1 leaves every block empty.
  r.State->SetSettingFromStr(TState::sRveSelect, "e");
  EXPECT_EQ(r.State->GetSetting(TState::sRveSelect), 0);
  EXPECT_EQ(Block(r.Man, 2, 1)->NBasis, 1);
  r.State->SetSettingFromStr(TState::sRveSelect, "f");
  EXPECT_EQ(r.State->GetSetting(TState::sRveSelect), 1);
  EXPECT_EQ(r.State->SettingToStr(TState::sRveSelect), "f");
  EXPECT_EQ(Block(r.Man, 0, 0)->NBasis, 0);
  EXPECT_EQ(Block(r.Man, 2, 1)->NBasis, 0);
  r.State->SetSettingFromStr(TState::sRveSelect, "all");
  EXPECT_EQ(r.State->GetSetting(TState::sRveSelect), -1);
  // The choices follow the state's own molecule, and its JAdjustSym.
  int32_t first = 0;
  MNodeColour::TValueNameList names = Mixture::SymSettingsNames(r.State, first);
  EXPECT_EQ(first, -1);
  EXPECT_STREQ(names[0], "all");
  EXPECT_STREQ(names[2], "f");
  EXPECT_EQ(names[3], nullptr);
  r.Mol->SetFlag(TMolecule::sJAdjustSym, false);
  names = Mixture::SymSettingsNames(r.State, first);
  EXPECT_STREQ(names[1], "+");
  r.Mol->SetFlag(TMolecule::sJAdjustSym, true);
  std::unique_ptr<TMNode> alone(TMNode::New<TRootMNode>(nullptr));
  names = Mixture::SymSettingsNames(alone.get(), first);
  EXPECT_STREQ(names[0], "all");
  EXPECT_EQ(names[1], nullptr);

  // A nucleus of spin 1 at F = 0: the groups J = 1 (step -1) pass, J = 0
  // and J = -1 fail the triangle and add nothing.
  r.SetNuclei({2});
  ASSERT_EQ(r.Fixup(), nullptr);
  auto b = Block(r.Man, 0, 1);
  ASSERT_EQ(b->NBasis, 1);
  EXPECT_EQ(b->Basis[1]->J, 2);
  EXPECT_EQ(b->Basis[1]->F, 0);
  EXPECT_EQ(b->Basis[1]->HyperfineAt(0), -2);
  EXPECT_EQ(Block(r.Man, 0, 0)->NBasis, 0);
  // F = 2: J = 1 (step +1), J = 2 (step 0) and J = 3 (step -1), one symmetry each.
  EXPECT_EQ(Block(r.Man, 4, 0)->NBasis, 1);
  EXPECT_EQ(Block(r.Man, 4, 1)->NBasis, 2);
  // Functions of one group share its step array.
  auto c = Block(r.Man, 4, 1);
  TRotorModel q;
  q.SetNuclei({2});
  ASSERT_EQ(q.Fixup(), nullptr);
  auto d = Block(q.Man, 4, 1);
  EXPECT_NE(c->Basis[1]->Hyperfine, c->Basis[2]->Hyperfine);
}

TEST(BasisTest, WeightGroupsOfABlock) {
  TRotorModel r;
  auto* s = TMNode::New<TSpeciesState>(r.Man);
  s->SetName("Y");
  r.SetNuclei({2});
  ASSERT_EQ(r.Fixup(), nullptr);
  // Groups of one state with different species: at F = 2, J = 1 (step +1)
  // and J = 3 (step -1) share the odd parity.
  s->BySteps = true;
  TEigenvalues e(r.Man, 4, 1, StaticField::ZeroField, true, s, 0);
  EXPECT_EQ(Message([&] { e.MakeBasis(TBasisOrder::boDefault); }),
            "AddBasis: Inconsistent Statistical Weight groups (1 <> 2) in Y");
  // Identical nuclei lift the check... (set on the block by the state)
  TEigenvalues lifted(r.Man, 4, 1, StaticField::ZeroField, true, s, 0);
  lifted.IdenticalNuclei = true;
  lifted.MakeBasis(TBasisOrder::boDefault);
  EXPECT_EQ(lifted.NBasis, 2);

  // Two states of different species in one block.
  s->BySteps = false;
  s->Fixed = 2;
  TEigenvalues both(r.Man, 4, 1, StaticField::ZeroField, true, nullptr, 0);
  EXPECT_EQ(Message([&] { both.MakeBasis(TBasisOrder::boDefault); }),
            "Inconsistent Statistical Weight groups for " + s->UniqueName(false) + " : 1 <> 2");
  TStaticFields fields{1000, 0, 0};
  TEigenvalues withFields(r.Man, 2, 0, fields, true, nullptr, 0);
  r.Man->SetSetting(TManifold::sJmax, 5);
  withFields.MakeBasis(TBasisOrder::boDefault);
  EXPECT_GT(withFields.NBasis, 0);
}

TEST(BasisTest, BlockConstructionAndFieldBlocks) {
  TRotorModel r;
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(Message([&] { TEigenvalues(r.Man, 0, 2, StaticField::ZeroField, true, nullptr, 0); }),
            "Ground: Invalid symmetry number 2");
  EXPECT_EQ(Message([&] { TEigenvalues(r.Man, 0, -1, StaticField::ZeroField, true, nullptr, 0); }),
            "Ground: Invalid symmetry number -1");
  TRotorState* other = r.AddState(r.AddManifold("B"), "Z");
  EXPECT_EQ(Message([&] { TEigenvalues(r.Man, 0, 0, StaticField::ZeroField, true, other, 0); }),
            "State does not belong to manifold");
  // With fields the block is one M, every J from max(Jmin, |M|) to Jmax and every symmetry.
  r.Man->SetSetting(TManifold::sJmin, 2);
  r.Man->SetSetting(TManifold::sJmax, 10);
  TStaticFields fields{0, 0.5, 0};
  auto b = Block(r.Man, -6, 1, fields, r.State);
  EXPECT_EQ(b->Symmetry, -1);
  ASSERT_EQ(b->NBasis, 3);
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(b->Basis[size_t(i)]->J, 4 + 2 * i);
    EXPECT_EQ(b->Basis[size_t(i)]->M, -6);
    EXPECT_EQ(b->Basis[size_t(i)]->SymmetryNumber, (i + 2) % 2);
  }
  EXPECT_EQ(b->Degeneracy(1), 1);
  auto low = Block(r.Man, 0, 0, fields, r.State);
  EXPECT_EQ(low->NBasis, 5); // J = 1 .. 5
  // With nothing setting Jmax the field loop still ends.
  TRotorModel open;
  open.Species->SetSetting(TSpecies::sJmax, -1);
  ASSERT_EQ(open.Fixup(), nullptr);
  EXPECT_EQ(Block(open.Man, 0, 0, fields)->NBasis, 3); // J = 0, 1, 2
  // An empty block is complete for every request.
  auto empty = Block(r.Man, 2, 0);
  EXPECT_EQ(empty->NBasis, 0);
  EXPECT_TRUE(empty->Make(true, {TMatElemType::meHrot, TMatElemType::meWidth}));
}

TEST(BasisTest, MemoryCheckOfTheBasis) {
  TRotorModel r;
  ASSERT_EQ(r.Fixup(), nullptr);
  struct Case {
    bool complex;
    int32_t pass, fail;
  };
  for (const Case& c : {Case{false, 16383, 16384}, Case{true, 11585, 11586}}) {
    r.Mix->SetFlag(TMixture::sAllowComplex, c.complex);
    TEigenvalues b(r.Man, 0, 0, StaticField::ZeroField, true, nullptr, 0);
    for (int32_t k = 0; k < c.pass; ++k)
      b.AddBasisState(std::make_unique<TRotorBasisState>(&b, 0, 0, 0));
    b.Fixup();
    EXPECT_EQ(b.NBasis, c.pass);
    EXPECT_GE(r.Mix->MaxBlockSize.load(), c.pass);
    b.AddBasisState(std::make_unique<TRotorBasisState>(&b, 0, 0, 0));
    EXPECT_EQ(Message([&] { b.Fixup(); }), "Basis too large:" + IntToStr(c.fail));
    EXPECT_EQ(b.Energies, nullptr);
  }
}

TEST(BasisTest, NucleiFollowTheMolecule) {
  TRotorModel r;
  TRotorState* second = r.AddState(r.Man, "Y");
  r.SetNuclei({1, 1, 2});
  ASSERT_EQ(r.Fixup(), nullptr);
  ASSERT_EQ(r.State->Nuclei.size(), 3u);
  EXPECT_EQ(r.State->Nucleus(2)->GetName(), "Nucleus3");
  EXPECT_NE(dynamic_cast<TRotorNucleus*>(r.State->Nucleus(0)), nullptr);
  r.State->Nucleus(0)->SetName("N14");
  EXPECT_EQ(r.Mol->NuclearInfo[0].Name, "N14");
  second->AdjustNuclei(false);
  EXPECT_EQ(second->Nucleus(0)->GetName(), "N14");
  r.Mol->SetSetting(TMolecule::snNuclei, 1);
  EXPECT_EQ(second->Nuclei.size(), 1u);

  // A new state copies S from its sibling.
  r.State->SetSetting(TState::sS, 2);
  EXPECT_EQ(r.AddState(r.Man, "Z")->S(), 2);

  // Reading: nuclei out of order stop it; elements beyond nNuclei go.
  const std::string bad = "<RotorState Name=\"W\"><RotorNucleus Name=\"Other\"/></RotorState>";
  TMemoryStream ms(bad);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "t");
  TRotorState* w = r.AddState(r.Man, "W");
  EXPECT_EQ(Message([&] { w->ReadProperties(doc->GetDocumentElement(), true); }),
            "Nucleus 0 out of order for Ground - RotorState; Expected N14 found Other");
  const std::string extra = "<RotorState Name=\"V\"><RotorNucleus Name=\"N14\"/>"
                            "<RotorNucleus Name=\"More\"/></RotorState>";
  TMemoryStream ms2(extra);
  ovXMLRead::ReadXMLFile(doc, ms2, "t");
  TRotorState* v = r.AddState(r.Man, "V");
  v->ReadProperties(doc->GetDocumentElement(), true);
  EXPECT_EQ(v->Nuclei.size(), 1u);
  EXPECT_EQ(v->Nucleus(0)->GetName(), "N14");
}

TEST(BasisTest, WidthFunctionsAndSymbolicElements) {
  TRotorModel r;
  TMNode::New<TTestWidth>(r.State);
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_TRUE(r.State->HasWidth());
  EXPECT_NE(r.State->WidthFunction(), nullptr);
  TMNode::New<TTestWidth>(r.State);
  auto e = r.Fixup();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->what()), "Only one active Width Function object allowed in " +
                                        r.State->FullHeirarchicName(false, false));

  TRotorModel m;
  m.State->SetParameter(TRotorState::pD, 1e-4);
  ASSERT_EQ(m.Fixup(), nullptr);
  TStringChannel out;
  EXPECT_TRUE(Mixture::ShowMatrixElements(out, m.State, m.State, 3, 4, false, "> "));
  const std::string text = out.Text();
  EXPECT_NE(text.find("> <J|B|J> = "), std::string::npos) << text;
  EXPECT_NE(text.find("> <J|D|J> = "), std::string::npos) << text;
  // The printed B element evaluates to J(J+1).
  TMatrixElements b = m.State->SymbolicRotationalMatrixElement(TRotorState::pB, -1);
  RigidRotor::JVariable()->SetValue(3);
  EXPECT_DOUBLE_EQ(b[0].Expr->RealValue(), 12);
  TMatrixElements d = m.State->SymbolicRotationalMatrixElement(TRotorState::pD, -1);
  EXPECT_DOUBLE_EQ(d[0].Expr->RealValue(), -144);

  // Derived once, merged with the parameters' variables and compiled; the
  // symmetrised set comes from the state (none for the rotor).
  m.State->SetParameter(TRotorState::pB, 2);
  m.State->SetParameter(TState::pOrigin, 0);
  m.State->CheckMatrixElementsAvailable(true);
  ASSERT_EQ(m.State->RotationalElements.size(), 1u);
  EXPECT_TRUE(m.State->SymmetrizedElements.empty());
  EXPECT_TRUE(m.Mix->CachedInformationPresent.load());
  ASSERT_NE(m.State->RotationalElements[0].Evaluator, nullptr);
  RigidRotor::JVariable()->SetValue(2);
  EXPECT_NEAR(m.State->RotationalElements[0].Evaluator->Value(), 2 * 6 - 1e-4 * 36, 1e-12);
  m.State->ClearCache(false);
  EXPECT_TRUE(m.State->RotationalElements.empty());
  // The project's check walks every state when expression checking is on.
  {
    struct TChecking {
      TChecking() { MatrixElements::ExprChecking.store(true); }
      ~TChecking() { MatrixElements::ExprChecking.store(false); }
    } checking;
    m.Mix->MatrixElementsChecked = false;
    m.Mix->CheckMatrixElementsAvailable();
  }
  EXPECT_EQ(m.State->RotationalElements.size(), 1u);
  EXPECT_TRUE(m.Mix->MatrixElementsChecked);

  // A second identical state refers to the first.
  TRotorState* twin = m.AddState(m.Man, "X2");
  twin->SetParameter(TRotorState::pD, 1e-4);
  ASSERT_EQ(m.Fixup(), nullptr);
  m.Mix->ShownStateElements.clear();
  TStringChannel list;
  m.State->PrettyPrint(list, TPrintLevel::plDetail, "");
  twin->PrettyPrint(list, TPrintLevel::plDetail, "");
  EXPECT_NE(list.Text().find("Matrix elements as for X"), std::string::npos) << list.Text();

  // A node without symbolic elements (the rotor's nuclei have their factors).
  TStringChannel none;
  EXPECT_FALSE(Mixture::ShowMatrixElements(none, m.Man, m.State, 1, 1, true, ""));
  EXPECT_EQ(none.Text(), "Matrix elements for " + m.Man->GetName() + " not available\n");
}

TEST(BasisTest, TheManifoldCachesItsBlocks) {
  TRotorModel r;
  // RveSelect "f" leaves every rotor block empty, so blocks are complete
  // without a Hamiltonian.
  r.State->SetSettingFromStr(TState::sRveSelect, "f");
  ASSERT_EQ(r.Fixup(), nullptr);
  const TMatElemTypes hrot{TMatElemType::meHrot};
  auto get = [&](int32_t J, int32_t sym, const TStaticFields& f, bool create) {
    return r.Man->Eigenvalues(J, sym, hrot, f, true, TPrintLevel::plDefault, nullptr, true, 0,
                              create);
  };
  EXPECT_EQ(get(4, 0, StaticField::ZeroField, false), nullptr);
  EXPECT_FALSE(r.Mix->CachedInformationPresent.load());
  TEigenvalues* b = get(4, 0, StaticField::ZeroField, true);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(r.Mix->CachedInformationPresent.load());
  EXPECT_EQ(b->NBasis, 0);
  EXPECT_EQ(b->PrintLevel, r.Mix->GetPrintLevel());
  EXPECT_EQ(get(4, 0, StaticField::ZeroField, false), b);
  EXPECT_NE(get(4, 1, StaticField::ZeroField, true), b);
  // Requests from several threads at once get one block: with a pool the
  // manifold's fix-up arms the cache's lock.
  struct TPool {
    TPool() { Worker::StartWorkers(2, &TInterlockedWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_TRUE(r.Man->Cache.Lock().Armed());
  std::vector<TEigenvalues*> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { got[size_t(t)] = get(8, 1, StaticField::ZeroField, true); });
  for (auto& t : threads)
    t.join();
  for (TEigenvalues* e : got)
    EXPECT_EQ(e, got[0]);
  // With fields every symmetry asked is the one block of symmetry -1.
  TStaticFields fields{500, 0, 0};
  TEigenvalues* f0 = get(2, 0, fields, true);
  EXPECT_EQ(f0->Symmetry, -1);
  EXPECT_EQ(get(2, 1, fields, true), f0);
  r.Man->ClearCache(false);
  EXPECT_EQ(get(4, 0, StaticField::ZeroField, false), nullptr);
}
