#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvante/engine/TransitionMoments.h"
#include "orvante/import/SimpleQnos.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/node/MNodePair.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LinearModel.h"
#include "utils/ComplexMatrix.h"

TEST(SimpleQnos, AddToMap) {
  TIntegerArray map;
  SimpleQnos::AddToMap(map, 7, "5");
  EXPECT_EQ(map, (TIntegerArray{0, 1, 2, 3, 4, 5, 6, 5}));
  SimpleQnos::AddToMap(map, 2, "1.2");
  EXPECT_EQ(map[2], 4002);
  SimpleQnos::AddToMap(map, 3, "0.3");
  EXPECT_EQ(map[3], 2003);
  EXPECT_ANY_THROW(SimpleQnos::AddToMap(map, 1, "x"));
  // A manifold number that would wrap the entry around.
  EXPECT_THROW(SimpleQnos::AddToMap(map, 1, "2000000.1"), EConvertError);
  EXPECT_EQ(map.size(), 8u);
}

TEST(SimpleQnos, NameIsStateNumber) {
  TLinearModel m;
  m.AddState("0", 0, 0);
  m.AddState("1", 0, 0);
  TLinearManifold* second = m.AddManifold("Upper");
  TLinear* last = m.AddState(second, "2", 0, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  TIntegerArray a{7}, b{8};
  ASSERT_TRUE(SimpleQnos::NameIsStateNumber(m.Mol, a, b));
  EXPECT_EQ(a, (TIntegerArray{2000, 2001, 4000}));
  EXPECT_EQ(b, a);
  // A name that is no number, a duplicate, or a number past the count.
  for (const char* name : {"x", "1", "3"}) {
    last->SetName(name);
    TIntegerArray c{7}, d{8};
    EXPECT_FALSE(SimpleQnos::NameIsStateNumber(m.Mol, c, d)) << name;
    EXPECT_EQ(c, TIntegerArray{7});
    EXPECT_EQ(d, TIntegerArray{8});
  }
}

TEST(SimpleQnos, ComputeQ) {
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* sp = TMNode::New<TSpecies>(mix.get());
  auto* asym = TMNode::New<TAsymmetricMolecule>(sp);
  int32_t NV = 0;
  struct Case {
    int32_t nuclei, maxQuanta, q, nv;
  } cases[] = {{0, 6, 14, 4}, {4, 6, 43, -1}, {0, 3, 3, -1}};
  for (const Case& c : cases) {
    asym->SetSetting(TMolecule::snNuclei, c.nuclei);
    EXPECT_EQ(
        SimpleQnos::ComputeQ(nullptr, nullptr, asym, mix.get(), c.maxQuanta, 0, -1, false, NV),
        c.q);
    EXPECT_EQ(NV, c.nv);
  }
  asym->SetSetting(TMolecule::snNuclei, 0);
  // A symmetric top before an asymmetric one in the mixture.
  std::unique_ptr<TMixture> mix2(TMNode::New<TMixture>(nullptr));
  auto* sp2 = TMNode::New<TSpecies>(mix2.get());
  TMNode::New<TSymmetricMolecule>(sp2);
  TMNode::New<TAsymmetricMolecule>(sp2);
  mix2->FixupProperties();
  try {
    SimpleQnos::ComputeQ(nullptr, nullptr, nullptr, mix2.get(), 6, 0, -1, false, NV);
    ADD_FAILURE() << "no exception";
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "Inconsistent nV values: 3 <> 2");
  }
}

TEST(SimpleQnos, EveryProducedCodeConverts) {
  // 73 had a leading-quanta count but no conversion.
  EXPECT_EQ(SimpleQnos::NVFromQ(73), -1);
  EXPECT_EQ(SimpleQnos::NVFromQ(14), 4);
  EXPECT_EQ(SimpleQnos::NVFromQ(52), 2);
  TLinearModel m;
  m.AddState("X", 0, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  SimpleQnos::TConversionContext ctx;
  int32_t q[20];
  std::fill(std::begin(q), std::end(q), -1);
  for (int32_t base : {1, 2, 3, 12, 13, 14, 41, 42, 43, 52, 53, 54})
    for (int32_t code : {base, base + 10000}) {
      LogCapture log;
      TManifold *um = m.Man, *lm = m.Man;
      TState *us = nullptr, *ls = nullptr;
      int32_t uj = 0, lj = 0;
      int8_t usym = 0, lsym = 0;
      int16_t ui = 0, li = 0;
      std::string name;
      try {
        SimpleQnos::ConvertQuantumNumbers(ctx, um, us, uj, usym, ui, lm, ls, lj, lsym, li, name,
                                          m.Mol, code, 6, q, StaticField::ZeroField, {}, {}, {},
                                          TQuantumNumberFormat::qftJ, 0, 2, -1, false);
      } catch (const std::exception&) {
        // Code 3 with a linear manifold is refused by another rule.
      }
      EXPECT_EQ(log.Text().find("not implemented"), std::string::npos) << code << log.Text();
    }
  // A code outside the table fails the line with the message.
  LogCapture log;
  TManifold *um = m.Man, *lm = m.Man;
  TState *us = nullptr, *ls = nullptr;
  int32_t uj = 0, lj = 0;
  int8_t usym = 0, lsym = 0;
  int16_t ui = 0, li = 0;
  std::string name;
  EXPECT_TRUE(SimpleQnos::ConvertQuantumNumbers(
      ctx, um, us, uj, usym, ui, lm, ls, lj, lsym, li, name, m.Mol, 77, 2, q,
      StaticField::ZeroField, {}, {}, {}, TQuantumNumberFormat::qftJ, 0, 2, -1, false));
  EXPECT_NE(log.Text().find("Quantum number format 77 not implemented"), std::string::npos);
}

TEST(SimpleQnos, StateNumbersAndLookup) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 0, 0);
  x->SetParameter(TLinear::pB, 2.0);
  m.SetJmax(20);
  ASSERT_EQ(m.Fixup(), nullptr);
  SimpleQnos::TConversionContext ctx;
  auto convert = [&](TManifold* man, int32_t code, std::vector<int32_t> upper,
                     std::vector<int32_t> lower, const TIntegerArray& map, TMolecule* mol,
                     std::string& log, int32_t& uj, int16_t& ui) {
    int32_t q[20];
    std::fill(std::begin(q), std::end(q), -1);
    for (size_t i = 0; i < upper.size(); ++i)
      q[i] = upper[i];
    for (size_t i = 0; i < lower.size(); ++i)
      q[10 + i] = lower[i];
    LogCapture capture;
    TManifold *um = man, *lm = man;
    TState *us = nullptr, *ls = nullptr;
    int32_t lj = 0;
    int8_t usym = 0, lsym = 0;
    int16_t li = 0;
    std::string name;
    const bool failed = SimpleQnos::ConvertQuantumNumbers(
        ctx, um, us, uj, usym, ui, lm, ls, lj, lsym, li, name, mol, code, int32_t(upper.size()), q,
        StaticField::ZeroField, {}, map, map, TQuantumNumberFormat::qftJ, 0, 2, -1, false);
    log = capture.Text();
    return failed;
  };
  std::string log;
  int32_t uj = 0;
  int16_t ui = 0;
  // N alone, doubled: J = 3 <- 2; the index is stored negated.
  ASSERT_FALSE(convert(m.Man, 1, {6}, {4}, {}, m.Mol, log, uj, ui)) << log;
  EXPECT_EQ(uj, 6);
  EXPECT_EQ(ui, -1);
  // A state number through the map; a negative one is refused.
  ASSERT_FALSE(convert(m.Man, 12, {6, 0}, {4, 0}, {2000}, m.Mol, log, uj, ui)) << log;
  EXPECT_TRUE(convert(m.Man, 12, {6, -2}, {4, -2}, {2000}, m.Mol, log, uj, ui));
  EXPECT_NE(log.find("State Index must be positive"), std::string::npos) << log;
  // A manifold named by number needs a molecule to count in.
  EXPECT_TRUE(convert(nullptr, 12, {6, 0}, {4, 0}, {2000}, nullptr, log, uj, ui));
  EXPECT_NE(log.find("Must specify Molecule"), std::string::npos) << log;
  EXPECT_TRUE(convert(nullptr, 12, {6, 0}, {4, 0}, {0}, nullptr, log, uj, ui));
  EXPECT_NE(log.find("Must specify Manifold or State"), std::string::npos) << log;
  EXPECT_TRUE(convert(m.Man, 12, {6, 0}, {4, 0}, {5}, m.Mol, log, uj, ui));
  EXPECT_NE(log.find("Requested State 5 but only 1 available"), std::string::npos) << log;
  // All quanta of the lower state -1: it is left as given and counts.
  ASSERT_FALSE(convert(m.Man, 1, {6}, {-1}, {}, m.Mol, log, uj, ui)) << log;
}

TEST(SimpleQnos, MakennTableWithoutNuclei) {
  TLinearModel m;
  m.AddState("X", 0, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_TRUE(SimpleQnos::MakennTable(0, m.Mol, 0).empty());
  // An electron spin of 1/2 alone: J - F = 0 in one vector per ... N - F = -1, +1.
  SimpleQnos::TNNTable t = SimpleQnos::MakennTable(1, m.Mol, 0);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], (SimpleQnos::TQuantumNumberArray{-1}));
  EXPECT_EQ(t[1], (SimpleQnos::TQuantumNumberArray{1}));
}

TEST(SimpleQnos, MakennTableWithNuclei) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 0, 0);
  m.Mol->SetSetting(TMolecule::snNuclei, 1);
  x->NucleusWithSpin(0)->SetSetting(TNucleusWithSpin::sSpin, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  // nn 0 is F = N + 1, nn 1 F = N, nn 2 F = N - 1.
  SimpleQnos::TNNTable t = SimpleQnos::MakennTable(0, m.Mol, 0);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], (SimpleQnos::TQuantumNumberArray{-2}));
  EXPECT_EQ(t[1], (SimpleQnos::TQuantumNumberArray{0}));
  EXPECT_EQ(t[2], (SimpleQnos::TQuantumNumberArray{2}));
  // The last nucleus considered cannot be equivalent to a next one.
  x->NucleusWithSpin(0)->SetSetting(TNucleusWithSpin::sAsNext, 1);
  try {
    SimpleQnos::MakennTable(0, m.Mol, 0);
    ADD_FAILURE() << "no exception";
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "Last nucleus considered is marked equivalent to the next in Lin");
  }
}

TEST(SimpleQnos, SymmetricTopLSignFromTheOtherLevel) {
  // C3v: a ground state of species A1 and an excited E state whose K = 3
  // levels of both l signs are of species E. A perpendicular line from
  // K" = 2 or 4 reaches only one of them; the quanta (J, K) name both, and
  // the other level's cyclic label must pick the one the moment joins.
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* species = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TSymmetricMolecule>(species);
  mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
  mol->SetFlag(TMolecule::sJAdjustSym, false);
  mol->SetSetting(TMolecule::sJmax, 20);
  auto* lower = TMNode::New<TSymmetricManifold>(mol);
  lower->SetName("Lower");
  lower->SetFlag(TManifold::sInitial, true);
  auto* upper = TMNode::New<TSymmetricManifold>(mol);
  upper->SetName("Upper");
  auto state = [](TSymmetricManifold* m, const char* name, int32_t sym, double origin, double B,
                  double C) {
    auto* s = TMNode::New<TSymmetricTop>(m);
    s->SetName(name);
    s->SetSetting(TSymmetricTop::sSymmetry, sym);
    s->SetParameter(TState::pOrigin, origin);
    s->SetParameter(TSymmetricTop::pB, B);
    s->SetParameter(TSymmetricTop::pC, C);
    return s;
  };
  state(lower, "X", 0, 0, 1.0, 1.5);
  TSymmetricTop* a = state(upper, "A", 2, 1000, 0.95, 1.45);
  a->SetParameter(TSymmetricTop::pzeta, 0.3);
  auto* group = TMNodePair::New<TTransitionMoments>(mol, upper, lower);
  auto* perp = TMNode::New<TSphericalTransitionMoment>(group);
  perp->SetSetting(TSphericalTransitionMoment::sRank, 2);
  perp->SetSetting(TSphericalTransitionMoment::sComponent, 2);
  perp->SetBraKetNameE("A", "X", nullptr);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  auto block = [&](TManifold* m, int32_t J2, int32_t sym) {
    return m->Eigenvalues(J2, sym, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                          true, TPrintLevel::plNone, nullptr, true, 0, true);
  };
  SimpleQnos::TConversionContext ctx;
  for (int32_t K2lower : {4, 8}) {
    int32_t q[20];
    std::fill(std::begin(q), std::end(q), -1);
    q[0] = 8;  // J' = 4
    q[1] = 6;  // K' = 3
    q[10] = 8; // J" = 4
    q[11] = K2lower;
    TManifold *um = upper, *lm = lower;
    TState *us = nullptr, *ls = nullptr;
    int32_t uj = 0, lj = 0;
    int8_t usym = -1, lsym = -1;
    int16_t ui = 0, li = 0;
    std::string name;
    LogCapture log;
    // Positive K with negative ones encoded leaves the l sign open.
    ASSERT_FALSE(SimpleQnos::ConvertQuantumNumbers(
        ctx, um, us, uj, usym, ui, lm, ls, lj, lsym, li, name, mol, 2, 2, q, StaticField::ZeroField,
        {}, {}, {}, TQuantumNumberFormat::qftJ, 0, 2, -1, true))
        << log.Text();
    ASSERT_EQ(usym, 2);
    TEigenvalues* lo = block(lower, lj, lsym);
    TEigenvalues* up = block(upper, uj, usym);
    const TTransitionMatrices tm = group->TransitionMatrix(
        lo, up, true, false, nullptr, mix->GetSimulation(0), TPrintLevel::plNone);
    const auto& M = tm.Matrices[0];
    ASSERT_TRUE(M);
    const bool rowsLower = M->RowCount() == lo->NBasis && M->ColCount() == up->NBasis;
    auto square = [&](int32_t i, int32_t j) {
      const double v = rowsLower ? M->GetRe(i, j) : M->GetRe(j, i);
      return v * v;
    };
    int32_t candidates = 0;
    for (int32_t j = 1; j <= up->NBasis; ++j) {
      if (up->Qno(j, TQnoType::qtA) != 6) continue;
      ++candidates;
      if (j == -ui)
        EXPECT_GT(square(-li, j), 1e-6) << "K\" " << K2lower / 2;
      else
        EXPECT_LT(square(-li, j), 1e-20) << "K\" " << K2lower / 2;
    }
    EXPECT_EQ(candidates, 2);
  }
}

namespace {

// A C3v top of one manifold and one state of the given vibronic species.
struct TTopModel {
  std::unique_ptr<TMixture> Mix{TMNode::New<TMixture>(nullptr)};
  TSymmetricMolecule* Mol = nullptr;
  TSymmetricManifold* Man = nullptr;
  explicit TTopModel(const char* species) {
    auto* sp = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TSymmetricMolecule>(sp);
    Mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
    Mol->SetFlag(TMolecule::sJAdjustSym, false);
    Mol->SetSetting(TMolecule::sJmax, 20);
    Man = TMNode::New<TSymmetricManifold>(Mol);
    Man->SetName("X");
    Man->SetFlag(TManifold::sInitial, true);
    auto* s = TMNode::New<TSymmetricTop>(Man);
    s->SetName("V");
    s->SetSettingFromStr(TSymmetricTop::sSymmetry, species);
    s->SetParameter(TSymmetricTop::pB, 1.0);
    s->SetParameter(TSymmetricTop::pC, 1.5);
    EXPECT_EQ(Mix->FixupProperties(), nullptr);
  }
};

struct TConverted {
  bool Failed = true;
  int32_t UJ = 0, LJ = 0;
  int8_t USym = -1, LSym = -1;
  int16_t UI = 0, LI = 0;
  std::string Name, Log;
};

TConverted ConvertPair(TManifold* man, TMolecule* mol, int32_t code, std::vector<int32_t> upper,
                       std::vector<int32_t> lower, int32_t branchRank, bool negativeK = false) {
  int32_t q[20];
  std::fill(std::begin(q), std::end(q), -1);
  for (size_t i = 0; i < upper.size(); ++i)
    q[i] = upper[i];
  for (size_t i = 0; i < lower.size(); ++i)
    q[10 + i] = lower[i];
  SimpleQnos::TConversionContext ctx;
  TConverted r;
  TManifold *um = man, *lm = man;
  TState *us = nullptr, *ls = nullptr;
  LogCapture log;
  r.Failed = SimpleQnos::ConvertQuantumNumbers(
      ctx, um, us, r.UJ, r.USym, r.UI, lm, ls, r.LJ, r.LSym, r.LI, r.Name, mol, code,
      int32_t(upper.size()), q, StaticField::ZeroField, {}, {}, {}, TQuantumNumberFormat::qftJ, 0,
      branchRank, -1, negativeK);
  r.Log = log.Text();
  return r;
}

} // namespace

TEST(SimpleQnos, TheSignOfKAndTheVibronicSpeciesPickTheLevel) {
  // J = 4, |K| = 3 of a C3v top: one A1 and one A2 level fit (J, K). A
  // state converted on its own takes +K or -K by the sign of K, and in a
  // vibronic A2 state the two swap species. With branch rank 2 the state
  // converted second is the dipole (A2) partner of the first: the upper
  // state goes first when its K is negative in an A1 state, else it waits
  // for the lower one.
  struct Case {
    const char* vibronic;
    int32_t K2;             // doubled K, both states
    int32_t own;            // species by K alone (A1 0, A2 1)
    int32_t upper2, lower2; // species with branch rank 2
  } cases[] = {{"A1", 6, 0, 1, 0}, {"A1", -6, 1, 1, 0}, {"A2", 6, 1, 0, 1}, {"A2", -6, 0, 1, 0}};
  for (const Case& c : cases) {
    TTopModel m(c.vibronic);
    const TConverted own = ConvertPair(m.Man, m.Mol, 2, {8, c.K2}, {8, c.K2}, -1);
    ASSERT_FALSE(own.Failed) << c.vibronic << " " << c.K2 << own.Log;
    EXPECT_EQ(own.USym, c.own) << c.vibronic << " K " << c.K2;
    EXPECT_EQ(own.LSym, c.own) << c.vibronic << " K " << c.K2;
    EXPECT_EQ(own.UJ, 8);
    const TConverted pair = ConvertPair(m.Man, m.Mol, 2, {8, c.K2}, {8, c.K2}, 2);
    ASSERT_FALSE(pair.Failed) << c.vibronic << " " << c.K2 << pair.Log;
    EXPECT_EQ(pair.USym, c.upper2) << c.vibronic << " K " << c.K2;
    EXPECT_EQ(pair.LSym, c.lower2) << c.vibronic << " K " << c.K2;
  }
}

TEST(SimpleQnos, EncodedKAndFormatEight) {
  TTopModel m("E");
  // K = (k + 100000) x 1600 + a x 400 + b x 100 + sym + 1 with k 2 (K = 1),
  // b 1, sym 2: species E, K 1 and l sign + (Kl = 1). A vibronic E state
  // has no such level at J 2 (its E levels are K 1 with Kl -1 and K 2 with
  // Kl 1): the search says what it looked for.
  const TConverted r = ConvertPair(m.Man, m.Mol, 2, {4, (2 + 100000) * 1600 + 100 + 3}, {4, 4}, -1);
  EXPECT_TRUE(r.Failed);
  EXPECT_NE(r.Name.find("Jtot=2 E J=2 N=2 |K|=1 Kl=1"), std::string::npos) << r.Name << r.Log;
  // K 2 with Kl 1 (b 1), and K 1 with Kl -1 (b 2), are E levels.
  for (int32_t K2b : {4 * 1000 + 1, 2 * 1000 + 2}) {
    const int32_t encoded = (K2b / 1000 + 100000) * 1600 + (K2b % 1000) * 100 + 3;
    const TConverted e = ConvertPair(m.Man, m.Mol, 2, {4, encoded}, {4, encoded}, -1);
    ASSERT_FALSE(e.Failed) << e.Log;
    EXPECT_EQ(e.USym, 2);
    EXPECT_EQ(e.UJ, 4);
    EXPECT_NE(e.Name.find(K2b % 1000 == 1 ? " 2+1 E" : " 1-1 E"), std::string::npos) << e.Name;
  }
  // A symmetry past the group's last one.
  const int32_t bad = (2 + 100000) * 1600 + 100 + 5;
  EXPECT_THROW(ConvertPair(m.Man, m.Mol, 2, {4, bad}, {4, bad}, -1), Exception);
  const int32_t special = (2 + 100000) * 1600 + 3 * 100 + 1;
  EXPECT_THROW(ConvertPair(m.Man, m.Mol, 2, {4, special}, {4, special}, -1), Exception);

  // Format 8 lowers the first two quanta by one half: 6 2 4 (3 1 2) are
  // read as N 5/2, Ka 1/2 and the last quantum 2. No level has them; the
  // description of the search shows what was asked for.
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* asym = TMNode::New<TAsymmetricMolecule>(TMNode::New<TSpecies>(mix.get()));
  asym->SetSetting(TMolecule::sJmax, 20);
  auto* man = TMNode::New<TAsymmetricManifold>(asym);
  man->SetName("G");
  man->SetFlag(TManifold::sInitial, true);
  auto* top = TMNode::New<TAsymmetricTop>(man);
  top->SetName("D");
  top->SetSetting(TState::sS, 1);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  const TConverted f = ConvertPair(man, asym, 8, {6, 2, 4}, {6, 2, 4}, -1);
  EXPECT_TRUE(f.Failed);
  EXPECT_NE(f.Name.find("Jtot=2.5 Sym=any J=2.5 N=2.5 Ka=0.5 Kc=2"), std::string::npos)
      << f.Name << f.Log;
}
