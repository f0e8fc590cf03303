// Level listings of the rotor kind against rows composed here from the
// closed-form energies and Boltzmann sums; the Q table's grid, its points and
// its node; the node commands through scripted prompts; the vibrational
// correction of Q; lifetimes and state-to-state rates against Einstein A
// coefficients from the closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "orvante/engine/LevelLister.h"
#include "orvante/engine/PartFunc.h"
#include "orvante/engine/Progress.h"
#include "orvante/engine/VibPart.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"
#include "utils/MathSup.h"
#include "utils/Streams.h"
#include "utils/Worker.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

// k/(hc) in cm-1 per kelvin from the 2014 CODATA values.
const double kB = 1.38064852e-23 / (6.626070040e-34 * 2.99792458e10);

// Right-aligns in w columns. A longer string comes back whole rather than cut, so an overlong name
// or number shifts the rest of the expected row.
std::string PadL(const std::string& s, size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}
// Left-aligns with trailing blanks, which stay in the result, so exact comparisons also cover the
// blanks at the end of a row.
std::string PadR(const std::string& s, size_t w) {
  return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}

// Splits at newlines without adding an empty element after a final one: "a\n" gives one line,
// while "a\n\n" gives "a" and an empty line. The lifetime tests rely on this when they count the
// blank line that closes a listing.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> r;
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    r.push_back(text.substr(p, e - p));
    p = e + 1;
  }
  return r;
}

// Splits at each comma and keeps empty fields, so "a,,b" gives three. Quotes have no meaning here:
// a comma inside a label would add a field and fail the callers' checks for 11 fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> r(1);
  for (char c : line)
    if (c == ',')
      r.emplace_back();
    else
      r.back() += c;
  return r;
}

// Two manifolds of one rigid rotor, both initial, levels J = 0..JMax.
struct TListModel : TRotorModel {
  // JMax is a whole J here. The same value has to be handed to Q() for the closed-form sums to
  // cover the levels of the model.
  TListModel(double B1 = 1, double B2 = 1, double T = 300, int JMax = 3) : B1(B1), B2(B2) {
    Mol->SetParameter(TMolecule::pAssumedOrigin, 0);
    Man->SetFlag(TManifold::sInitial, true);
    State->SetParameter(TRotorState::pB, B1);
    X = AddManifold("Excited");
    X->SetFlag(TManifold::sInitial, true);
    XS = AddState(X, "A");
    XS->SetParameter(TRotorState::pB, B2);
    // The setting holds twice J: JMax 3 is stored as 6.
    Mol->SetSetting(TMolecule::sJmax, 2 * JMax);
    Sim()->SetParameter(TSimulation::pTemperature, T);
    Sim()->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::Normalized);
    // Q summed to JMax only, as the direct sums here.
    for (TManifold* m : {Man, X})
      m->SetFlag(TManifold::sAutoQConverge, false);
    EXPECT_EQ(Fixup(), nullptr);
  }
  // Direct Boltzmann sum over both manifolds, energies counted from zero and without the states'
  // origins. The default JMax of 3 does not follow the constructor's argument, so a model built
  // with another limit must pass it again.
  double Q(double T, int JMax = 3) const {
    double q = 0;
    for (int J = 0; J <= JMax; ++J)
      for (double B : {B1, B2})
        q += (2 * J + 1) * std::exp(-B * J * (J + 1) / (kB * T));
    return q;
  }
  // Takes a whole J and passes it doubled, with J % 2 as the symmetry index. The rotor has one
  // level per J, so callers read the block's level as number 1.
  TEigenvalues* Block(TManifold* m, int J) {
    return m->Eigenvalues(2 * J, J % 2, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                          true, TPrintLevel::plNone, nullptr, true, 0, true);
  }
  // Kept beside the states' own parameters because Q() needs them; changing B on a state later
  // would leave these values behind.
  double B1, B2;
  TManifold* X;
  TRotorState* XS;
};

// One expected row of a listing: manifold, whole J and energy in cm-1.
struct TRow {
  TManifold* M;
  int J;
  double E;
};

} // namespace

// The headings and rows are composed as one string and compared character by character. The
// summary lines after them are parsed as numbers, since they carry rounded sums.
TEST(LevelListerTest, ByEnergyInTheTextLayout) {
  // Equal B: every energy occurs in both manifolds, the one whose full name
  // sorts first comes first.
  TListModel m(1, 1, 300, 3);
  const double T = 300, Q = m.Q(T);
  std::vector<TRow> rows;
  // With equal B this nesting already yields the sorted order, energies 0, 0, 2, 2, 6, 6, 12, 12
  // with X before Man in each pair, so no sort is needed.
  for (int J = 0; J <= 3; ++J)
    for (TManifold* x : {m.X, m.Man})
      rows.push_back({x, J, 1.0 * J * (J + 1)});
  // Precondition of the row order above: if the names sorted the other way, each pair of equal
  // energies would be swapped.
  ASSERT_LT(
      CompareStr(m.X->FullHeirarchicName(false, false), m.Man->FullHeirarchicName(false, false)),
      0);
  const int prec = m.Mix->GetSetting(TMixture::sPrecision);
  const size_t lmn = size_t(m.Mix->LongestManifoldName);
  const auto fmt = m.Mix->GetQuantumNumberFormat();
  const std::string label0 = m.Block(m.X, 0)->DominantLabel(1, fmt);
  const size_t labelWidth = std::max<size_t>(label0.size() + 5, 5);
  // 0 means no limit. With 5 the J = 0 and 1 levels of both manifolds count, 4 of the 8.
  for (const double emax : {0.0, 5.0}) {
    LogCapture log;
    LevelLister::ShowLevelList(m.Mol, '?', TLevelListType::lltByEnergy, emax, 100);
    std::string want =
        "Energy Level List for " + m.Mol->FullHeirarchicName(false, false) + " at T = 300\n";
    want += PartFunc::PadName("Manifold", int32_t(lmn)) + " " + "   J " + PadL("Sym", 4) + "   # " +
            "        Energy " + "   g " + "Population " + "Q          " +
            PadR("Label", labelWidth) + "\n";
    double run = 0;
    int below = 0;
    for (const TRow& r : rows) {
      const double pop = (2 * r.J + 1) * std::exp(-r.E / (kB * T));
      // The limit only stops the running sum. Rows above it are still listed and repeat the last
      // value of that sum, which is why the row is appended outside this condition.
      if (r.E <= (emax == 0 ? 1e308 : emax)) {
        run += pop;
        ++below;
      }
      // The population column is divided by Q, but the running column is the plain sum, so at emax
      // 0 its last row reaches Q itself and not 1.
      want += PadL(r.M->GetName(), lmn) + " " + PadL(IntToStr(r.J), 4) + " " +
              PadL(m.Mol->JAdjustedSymName(2 * r.J, r.J % 2), 4) + Format("%4d", int64_t(1)) + " " +
              PadL(FloatToStrFixed(r.E, prec), 14) + Format("%5d", int64_t(2 * r.J + 1)) +
              MathSup::DToSMA(pop / Q, 11, -1) + MathSup::DToSMA(run, 11, -1) + " " +
              PadR(m.Block(r.M, r.J)->DominantLabel(1, fmt), labelWidth) + "\n";
    }
    const std::string& text = log.Text();
    ASSERT_GE(text.size(), want.size());
    EXPECT_EQ(text.substr(0, want.size()), want);
    const std::vector<std::string> tail = Lines(text.substr(want.size()));
    // The third summary line, on the levels below the limit, appears just when a limit is given.
    ASSERT_EQ(tail.size(), emax == 0 ? 2u : 3u) << text;
    EXPECT_EQ(tail[0].rfind("Partition function sums: 8 levels, actual origin = ", 0), 0u);
    EXPECT_NE(tail[0].find(", Q from "), std::string::npos);
    const std::string all = "  All Levels :   Qsum =";
    ASSERT_EQ(tail[1].rfind(all, 0), 0u) << tail[1];
    // Qsum is compared loosely because the line prints it rounded. The ratio after it must be 1,
    // as Q of this model stops at the same JMax as the list.
    EXPECT_NEAR(std::stod(tail[1].substr(all.size())) / Q, 1, 1e-6);
    const size_t ratio = tail[1].find(", Qsum/Q = ");
    ASSERT_NE(ratio, std::string::npos) << tail[1];
    // 11 is the length of ", Qsum/Q = ", which puts the parse at the first digit.
    EXPECT_NEAR(std::stod(tail[1].substr(ratio + 11)), 1, 1e-12);
    if (emax != 0) {
      const std::string third =
          "  " + IntToStr(below) + " levels < " + MathSup::DToSM(5) + " : Qsum/Q = ";
      ASSERT_EQ(tail[2].rfind(third, 0), 0u) << tail[2];
      EXPECT_NEAR(std::stod(tail[2].substr(third.size())), run / Q, 1e-6);
    }
  }
}

TEST(LevelListerTest, BySymmetryAndDelimited) {
  TListModel m(1, 2, 300, 2);
  const double T = 300, Q = m.Q(T, 2);
  {
    // Manifold by manifold in child order, no running Q column.
    LogCapture log;
    LevelLister::ShowLevelList(m.Mol, '?', TLevelListType::lltBySymmetry, 0, 100);
    const std::vector<std::string> l = Lines(log.Text());
    // Two heading lines and six levels, J = 0 to 2 in each of two manifolds; summary lines may
    // follow.
    ASSERT_GE(l.size(), 8u);
    EXPECT_EQ(l[1].find("Q          "), std::string::npos);
    const size_t lmn = size_t(m.Mix->LongestManifoldName);
    int k = 2;
    for (TManifold* x : {m.Man, m.X})
      for (int J = 0; J <= 2; ++J, ++k)
        EXPECT_EQ(l[size_t(k)].substr(0, lmn), PadL(x->GetName(), lmn));
  }
  {
    LogCapture log;
    LevelLister::ShowLevelList(m.Mol, ',', TLevelListType::lltByEnergy, 0, 100);
    const std::vector<std::string> l = Lines(log.Text());
    ASSERT_GE(l.size(), 8u);
    EXPECT_EQ(l[0],
              "Energy Level List for " + m.Mol->FullHeirarchicName(false, false) + " at T = 300");
    EXPECT_EQ(l[1], "Molecule,Manifold,J,Sym,#,Energy ,Width,g,Population,Q,Label");
    // Energies are B J(J+1) with B = 1 for Ground and 2 for Excited, so the manifolds interleave:
    // 2, 4, 6, 12 after the pair at zero.
    struct R {
      std::string man;
      int J;
      double E;
    } want[] = {{"Ground", 0, 0},  {"Excited", 0, 0}, {"Ground", 1, 2},
                {"Excited", 1, 4}, {"Ground", 2, 6},  {"Excited", 2, 12}};
    double run = 0;
    for (size_t k = 0; k < 6; ++k) {
      const std::vector<std::string> f = Fields(l[k + 2]);
      ASSERT_EQ(f.size(), 11u) << l[k + 2];
      // Equal energies at J = 0: "...Excited" before "...Ground".
      const R& w = k < 2 ? want[1 - k] : want[k];
      const double pop = (2 * w.J + 1) * std::exp(-w.E / (kB * T));
      run += pop;
      EXPECT_EQ(f[0], "Rotor");
      EXPECT_EQ(f[1], w.man) << k;
      EXPECT_EQ(f[2], IntToStr(w.J));
      EXPECT_EQ(f[4], "1");
      EXPECT_NEAR(std::stod(f[5]), w.E, 1e-12);
      EXPECT_EQ(f[6], "0");
      EXPECT_EQ(f[7], IntToStr(2 * w.J + 1));
      // The delimited form is held to 1e-12 where the text layout rounds, so its numbers can be
      // read back almost without loss.
      EXPECT_NEAR(std::stod(f[8]) / (pop / Q), 1, 1e-12);
      EXPECT_NEAR(std::stod(f[9]) / run, 1, 1e-12);
    }
  }
  {
    // No temperature: the population parameter columns.
    m.Sim()->SetParameter(TSimulation::pTemperature, 0);
    m.Sim()->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::Arbitrary);
    LogCapture log;
    LevelLister::ShowLevelList(m.Man, '?', TLevelListType::lltBySymmetry, 0, 100);
    const std::vector<std::string> l = Lines(log.Text());
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[0], "Energy Level List for " + m.Man->FullHeirarchicName(false, false));
    EXPECT_NE(l[1].find("Population Pop Param  Std Dev    "), std::string::npos) << l[1];
  }
}

TEST(LevelListerTest, ManyBlocksListInTheOrderOfTheirEnergies) {
  // 2 x 181 blocks, past the count where the listing keeps its blocks in a
  // heap. B = 1 and 1.5: the energies J(J+1) and 1.5 J'(J'+1) are equal at
  // J = J' = 0 and at a few pairs more (J = 5, J' = 4: 30), where the
  // manifold whose full name sorts first comes first. The order is composed
  // here by sorting (E, full manifold name), the energies from the closed
  // form.
  const int JMax = 180;
  // The limit is stored as 360, and J = 0 to 180 in two manifolds makes the 362 blocks.
  TListModel m(1, 1.5, 300, JMax);
  struct R {
    std::string FullName, Name;
    int J;
    double E;
  };
  std::vector<R> want;
  for (int J = 0; J <= JMax; ++J)
    for (auto [x, B] : {std::pair{m.Man, 1.0}, std::pair{m.X, 1.5}})
      want.push_back({x->FullHeirarchicName(false, false), x->GetName(), J, B * J * (J + 1)});
  // Comparing energies for exact equality is sound here: the products are small multiples of 0.5,
  // which a double holds exactly, so 1.5 * 4 * 5 equals 1.0 * 5 * 6.
  std::stable_sort(want.begin(), want.end(), [](const R& a, const R& b) {
    if (a.E != b.E) return a.E < b.E;
    return CompareStr(a.FullName, b.FullName) < 0;
  });
  int ties = 0;
  for (size_t k = 1; k < want.size(); ++k)
    ties += want[k].E == want[k - 1].E;
  // Demands a tie besides the one at J = J' = 0, so the rule for equal energies is also tried in
  // the middle of the list.
  ASSERT_GT(ties, 1);
  LogCapture log;
  LevelLister::ShowLevelList(m.Mol, ',', TLevelListType::lltByEnergy, 0, 100);
  const std::vector<std::string> l = Lines(log.Text());
  ASSERT_GE(l.size(), want.size() + 2);
  for (size_t k = 0; k < want.size(); ++k) {
    const std::vector<std::string> f = Fields(l[k + 2]);
    ASSERT_EQ(f.size(), 11u) << l[k + 2];
    // Stops at the first row out of place, since each later row could be displaced with it and
    // would only repeat the failure.
    ASSERT_EQ(f[1] + " " + f[2], want[k].Name + " " + IntToStr(want[k].J)) << "row " << k;
    EXPECT_NEAR(std::stod(f[5]), want[k].E, 1e-9 * std::max(1.0, want[k].E)) << "row " << k;
  }
}

TEST(LevelListerTest, APendingProblemIsANote) {
  // At 1 K kT is about 0.7 cm-1, so an origin of 1e5 gives exponents near -144000. A double
  // underflows to zero at about -745, so each Boltzmann factor vanishes.
  TListModel m(1, 1, 1, 20);
  m.State->SetParameter(TState::pOrigin, 1e5);
  // Both states are raised: a single one left at zero would keep the partition function finite and
  // no note would be due.
  m.XS->SetParameter(TState::pOrigin, 1e5);
  ASSERT_EQ(m.Fixup(), nullptr);
  LogCapture log;
  LevelLister::ShowLevelList(m.Mol, '?', TLevelListType::lltByEnergy, 0, 100);
  const std::string note =
      "Note: Zero partition function, perhaps underflow in Boltzmann factor for Rotor\n";
  ASSERT_GE(log.Text().size(), note.size());
  // The note must be the very last text of the log, after the listing and not in place of it.
  EXPECT_EQ(log.Text().substr(log.Text().size() - note.size()), note);
}

// A positive step starts at 0.1 and doubles while below the step, then runs in multiples of it:
// for 10 the last doubled value is 6.4, since 12.8 would pass 10. A negative step gives the number
// of points, spaced by equal ratios.
TEST(LevelListerTest, TableTemperatures) {
  std::vector<double> want = {0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 6.4};
  for (int k = 1; k <= 30; ++k)
    want.push_back(10.0 * k);
  EXPECT_EQ(LevelLister::TableTemperatures(300, 10), want);
  const std::vector<double> g = LevelLister::TableTemperatures(1000, -3);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_NEAR(g[0], 10, 1e-12);
  EXPECT_NEAR(g[1], 100, 1e-11);
  // Compared exactly, unlike the points before it: the table has to end at the requested
  // temperature itself and not at a rounded product.
  EXPECT_EQ(g[2], 1000);
  // A step that does not divide exactly still ends at the temperature.
  EXPECT_EQ(LevelLister::TableTemperatures(0.3, 0.1).back(), 0.3);
  const std::string zero = "The temperature step of a partition function table must not be 0";
  // Zero would mean neither a spacing nor a number of points. It is refused in the function itself
  // and also when it arrives through the listing call.
  EXPECT_EQ(Message([] { LevelLister::TableTemperatures(300, 0); }), zero);
  TListModel m;
  EXPECT_EQ(
      Message([&] { LevelLister::ShowLevelList(m.Mol, '?', TLevelListType::lltQTable, 0, 0); }),
      zero);
}

TEST(LevelListerTest, QTableNodeAndPoints) {
  // J = 0 to 40 in two manifolds gives the 82 levels of the summary line.
  TListModel m(1, 2, 1000, 40);
  m.Mix->SetName("Mix");
  LogCapture log;
  LevelLister::ShowLevelList(m.Mol, '?', TLevelListType::lltQTable, 0, -3);
  // The table is made at several temperatures, yet the simulation must end with the one it began
  // with.
  EXPECT_EQ(m.Sim()->GetParameter(TSimulation::pTemperature), 1000);
  const std::vector<std::string> l = Lines(log.Text());
  // Title, column heading, three temperatures and the summary line, hence the summary at index 5.
  ASSERT_GE(l.size(), 6u) << log.Text();
  EXPECT_EQ(l[0], "Partition function for " + m.Mol->UniqueName(false));
  EXPECT_EQ(l[1], "       T/K Qsum       Qsum/Q     Qthresh/Q   Qthresh");
  EXPECT_EQ(l[5].rfind("82 levels, actual origin = ", 0), 0u) << l[5];
  TMemoryStream s;
  // Besides the log, the command leaves the table on the clipboard as a node in XML.
  ASSERT_TRUE(Clipboard::Current().GetData(MNodeClip::MNodeClipboardFormat(), s));
  s.SetPosition(0);
  const std::string xml = s.ReadRest();
  EXPECT_NE(xml.find("Intepolated Partition Function"), std::string::npos) << xml;
  EXPECT_NE(xml.find("Generated from Mix"), std::string::npos) << xml;
  const size_t a = xml.find("<![CDATA["), b = xml.find("]]>");
  ASSERT_NE(a, std::string::npos) << xml;
  TPartitionTable t;
  // 9 is the length of the opening CDATA mark. Reading the text back through TPartitionTable shows
  // that the copied points can be loaded again.
  t.ReadPointText(xml.substr(a + 9, b - a - 9));
  ASSERT_EQ(t.Count(), 3);
  EXPECT_EQ(t.X[2], 1000);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(t.Y[size_t(k)] / m.Q(t.X[size_t(k)], 40), 1, 1e-10) << k;

  // An abort ends the table and still restores the temperature.
  Worker::Aborted = true;
  EXPECT_THROW(LevelLister::ShowLevelList(m.Mol, '?', TLevelListType::lltQTable, 0, -3), EAbort);
  Progress::ResetProgress();
  EXPECT_EQ(m.Sim()->GetParameter(TSimulation::pTemperature), 1000);
  // A calculation still marked as running would make the listing calls after it return without
  // doing anything.
  EXPECT_FALSE(Global::CalculationInProgress());

  // Two molecules.
  auto* second = TMNode::New<TRotorMolecule>(m.Species);
  second->SetName("Other");
  TMNode::New<TRotorState>(TMNode::New<TManifold>(second))->SetName("X");
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(Message([&] {
              // Called on the species node, which now holds two molecules, so the choice of one is
              // ambiguous and the table is refused.
              LevelLister::ShowLevelList(m.Species, '?', TLevelListType::lltQTable, 0, -3);
            }),
            "Please select a single species to calculate a partition function table");
  EXPECT_EQ(m.Sim()->GetParameter(TSimulation::pTemperature), 1000);
}

namespace {
// Records the text each question starts from.
struct TRecordingPrompts : TScriptedPrompts {
  // Records before delegating, because text is both the starting value and the place of the
  // answer; afterwards the starting value could be lost.
  bool AskText(const std::string& caption, const std::string& prompt, std::string& text) override {
    Started.push_back(caption + "|" + text);
    return TScriptedPrompts::AskText(caption, prompt, text);
  }
  std::vector<std::string> Started;
};
} // namespace

TEST(LevelListerTest, CommandsThroughThePrompts) {
  TListModel m;
  TRecordingPrompts p;
  Prompts::TScopedPrompts scope(p);
  // These strings are shared by the whole program and remember the last answers. They are set here
  // and again at the end so that neither this test nor a later one depends on the order of
  // running.
  Mixture::EMaxShow = "0";
  Mixture::TStep = "100";
  {
    LogCapture log;
    // A blank answer counts as no limit, and the remembered text stays "0".
    p.Texts = {" "};
    m.Mol->LevelListByEnergy(m.Mol);
    EXPECT_EQ(Mixture::EMaxShow, "0");
    EXPECT_EQ(log.Text().rfind("Energy Level List for ", 0), 0u);
  }
  {
    LogCapture log;
    // A remembered limit that is not a number is replaced by "0", and the question then reports
    // the threshold as None. The answer "-2" asks for two points and is remembered as the new
    // step.
    Mixture::EMaxShow = "abc";
    p.Texts = {"-2"};
    m.Mol->PartitionFunctionTable(m.Mol);
    EXPECT_EQ(Mixture::EMaxShow, "0");
    EXPECT_EQ(Mixture::TStep, "-2");
    EXPECT_NE(log.Text().find("Partition function for "), std::string::npos);
  }
  ASSERT_EQ(p.Asked.size(), 2u);
  EXPECT_EQ(p.Asked[0], "AskText: Highest Energy to Show (0 for all)");
  EXPECT_EQ(p.Asked[1], "AskText: Energy Selection Threshold: None\n (Set by \"Level List by "
                        "....\")\nTemperature Step Size:");
  EXPECT_EQ(p.Started[0], "Energy Level List|0");
  // The question still starts from the old "100", as the answer replaces it only afterwards.
  EXPECT_EQ(p.Started[1], "Partition Function Table|100");
  // Nothing while a calculation runs.
  ASSERT_FALSE(Global::BeginCalculation(false)); // false: none was running
  {
    LogCapture log;
    m.Mol->LevelListBySymmetry(m.Mol);
    m.Mol->PartitionFunctionTable(m.Mol);
    // The direct call is silent as well, so the check for a running calculation is not limited to
    // the menu commands.
    LevelLister::ShowLevelList(m.Mol, '?', TLevelListType::lltByEnergy, 0, 100);
    EXPECT_EQ(log.Text(), "");
  }
  // The mark is global to the program and has to be cleared here, or listings in later tests would
  // stay empty.
  Global::EndCalculation();
  EXPECT_EQ(p.Asked.size(), 2u);
  Mixture::EMaxShow = "0";
  Mixture::TStep = "100";
}

// ---------------------------------------------------------------------------

TEST(VibPartTest, CorrectionByASeparateVibratingModel) {
  // A linear vibrating molecule: a Σ⁺ mode of 1000 cm⁻¹ and a Π mode of
  // 500 cm⁻¹, harmonic. With ESwitch between the ground level (1000) and the
  // first excited one (1500) the correction is Π(1 − e^(−hcω/kT))^(−d).
  const double T = 1000;
  // High enough for the closed form, which sums to infinity: at 1000 K the first omitted quantum
  // of the 500 mode has a factor near e^-44, far below the 1e-9 tolerance.
  const int vMax = 60;
  TListModel m(1, 1, T, 10);
  auto* f = TMNode::New<TVibrationalPartitionFunction>(m.Mol);
  f->SetActive(TPartitionFunction::sActive, true);
  f->SetParameter(TVibrationalPartitionFunction::pESwitch, 0);
  auto* vib = TMNode::New<TVibratingMolecule>(f);
  vib->SetName("Vib");
  vib->SetParameter(TMolecule::pAssumedOrigin, 0);
  vib->SetPointGroup(Vib::TPointGroup::CInfinityv);
  // Species up to the highest l of the Π mode.
  vib->SetSetting(TMolecule::sJmax, 2 * (vMax + 1));
  auto* vm = TMNode::New<TVibrationalManifold>(vib);
  vm->SetFlag(TManifold::sInitial, true);
  vm->SetFlag(TManifold::sAutoQConverge, false);
  auto* vs = TMNode::New<TElectronicState>(vm);
  vs->SetName("X");
  // The modes have to exist before they can be addressed; Mode(0) becomes the 1000 mode and
  // Mode(1) the doubly degenerate one of 500.
  vib->SetNModes(TVibratingMolecule::snModes, 2);
  vs->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  for (int i = 0; i < 2; ++i) {
    vs->Mode(i)->SetSetting(TVibrationalMode::svMax, vMax);
    vs->Mode(i)->SetParameter(TVibrationalMode::pOmega, i == 0 ? 1000 : 500);
  }
  ASSERT_EQ(m.Fixup(), nullptr);
  ASSERT_EQ(f->VibratingMolecule, vib);
  const double q = m.Q(T, 10);
  // Each run starts from a fresh emin and weight vector, so results do not carry over. The
  // exception belongs to the caller, who resets it before a run whose error is to be examined.
  auto run = [&](std::unique_ptr<Exception>& e, bool show = false) {
    double emin = 0;
    std::vector<double> w;
    return f->CalculatePartitionFunction(m.Mol, m.Sim(), e, emin, w, 1.7e308, show, false, true, 0);
  };
  std::unique_ptr<Exception> e;
  EXPECT_NEAR(run(e) / q, 1, 1e-12); // ESwitch 0: the default sum
  // The zero-point energy is 1000/2 + 2 * 500/2 = 1000, so 1200 takes in the ground level alone.
  f->SetParameter(TVibrationalPartitionFunction::pESwitch, 1200);
  // The Π mode counts twice, hence the square. At 1000 K the factors are about 1.31 and 3.80, a
  // correction of about 4.98.
  const double harmonic =
      1 / (1 - std::exp(-1000 / (kB * T))) * std::pow(1 / (1 - std::exp(-500 / (kB * T))), 2);
  EXPECT_NEAR(run(e) / (q * harmonic), 1, 1e-9);
  EXPECT_EQ(e, nullptr);
  {
    LogCapture log;
    run(e, true);
    EXPECT_NE(log.Text().find("\nCalculating Separate Vibrational Partition function\n\n"),
              std::string::npos);
    EXPECT_NE(log.Text().find("Calculating Vibrational Partition function for levels up to 1200\n"
                              "Energy Level List for " +
                              vib->FullHeirarchicName(false, false)),
              std::string::npos);
  }
  // Nothing below the switch: an error and no number.
  vs->SetParameter(TState::pOrigin, 1000);
  ASSERT_EQ(m.Fixup(), nullptr);
  e.reset();
  EXPECT_TRUE(std::isnan(run(e)));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->what()), "No vibrational levels below ESwitch in Vib");
  // Two children: as none.
  TMNode::New<TVibratingMolecule>(f)->SetName("Vib2");
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(f->VibratingMolecule, nullptr);
  e.reset();
  // The switch is still 1200 and the origin still raised, so using either child would give NaN
  // again; the plain sum shows that the correction is skipped.
  EXPECT_NEAR(run(e) / q, 1, 1e-12);
}

TEST(VibPartTest, OnlyAVibratingMoleculeMayCorrect) {
  TListModel m(1, 1, 300, 3);
  auto* f = TMNode::New<TVibrationalPartitionFunction>(m.Mol);
  TMNode::New<TRotorMolecule>(f)->SetName("Rotor");
  EXPECT_EQ(Message([&] {
              // FixupProperties hands its exception back instead of throwing it, so it is thrown
              // here for Message to read.
              auto r = f->FixupProperties();
              if (r) throw *r;
            }),
            "Invalid class typecast");
}

// ---------------------------------------------------------------------------

namespace {

// A rotor band: lower manifold Ground (B2), upper Upper (T0, B1), dipole mu
// in debye.
struct TBandModel : TRotorModel {
  // The constants below are default member initialisers and are set before this body runs,
  // although they are declared after it.
  TBandModel() {
    Man->SetFlag(TManifold::sInitial, true);
    State->SetParameter(TRotorState::pB, B2);
    Up = AddManifold("Upper");
    UpState = AddState(Up, "A");
    UpState->SetParameter(TState::pOrigin, T0);
    UpState->SetParameter(TRotorState::pB, B1);
    auto* g = TMNode::New<TTransitionMoments>(Mol);
    g->SetBraKetName("Ground", "Upper");
    auto* t = TMNode::New<TRotorDipoleMoment>(g);
    t->SetBraKetName("X", "A");
    t->SetParameter(1, mu);
    Mol->SetSetting(TMolecule::sJmax, 2 * JMax);
    Sim()->SetParameter(TSimulation::pTemperature, 300);
    EXPECT_EQ(Fixup(), nullptr);
  }
  // Einstein A of upper J' to lower J from 64 pi^4 nu^3 S / (3 h (2J' + 1)),
  // S = mu^2 J' (to J' - 1) or mu^2 (J' + 1) (to J' + 1), CGS with 1 D =
  // 1e-18 esu cm.
  double Einstein(int Ju, int Jl) const {
    // Planck's constant in erg s. With nu in cm-1 and S in esu² cm² the result is in s-1: J' = 2
    // to J = 1 has nu = 1000 + 9 - 3.8 = 1005.2 and S = 1.28 D², giving about 81.5.
    const double h = 6.62607015e-27;
    const double nu = T0 + B1 * Ju * (Ju + 1) - B2 * Jl * (Jl + 1);
    // Any Jl other than Ju - 1 is taken as Ju + 1, so callers must pass one of these two. They
    // also leave out Jl = -1, which does not exist.
    const double S = mu * mu * (Jl == Ju - 1 ? Ju : Ju + 1) * 1e-36;
    return 64 * std::pow(std::numbers::pi, 4) * nu * nu * nu * S / (3 * h * (2 * Ju + 1));
  }
  const double T0 = 1000, B1 = 1.5, B2 = 1.9, mu = 0.8;
  const int JMax = 6;
  TManifold* Up;
  TRotorState* UpState;
};

} // namespace

TEST(LifetimeTest, RatesAreSummedEinsteinA) {
  TBandModel m;
  const int prec = m.Mix->GetSetting(TMixture::sPrecision);
  const size_t lmn = size_t(m.Mix->LongestManifoldName);
  const size_t symW = std::max<size_t>(size_t(m.Mix->MaxSymmetryWidth), 4);
  const auto fmt = m.Mix->GetQuantumNumberFormat();
  auto upper = [&](int J) {
    return m.Up->Eigenvalues(2 * J, J % 2, TMatElemTypes{TMatElemType::meHrot},
                             StaticField::ZeroField, true, TPrintLevel::plNone, nullptr, true, 0,
                             true);
  };
  for (const bool rates : {false, true}) {
    LogCapture log;
    // -1 selects all J; other values are twice J, as in the calls further down.
    m.Mol->LifetimeList(-1, rates);
    const std::vector<std::string> l = Lines(log.Text());
    // The label column is ten wider than the label of the first level. It must reach at least 11,
    // the length of "Upper State", for the padding of the second heading below.
    const size_t labelWidth = upper(0)->DominantLabel(1, fmt).size() + 10;
    std::string header = PadL("Ground", lmn) + " " + "   J " + PadL("Sym", symW) + PadL("#", 4) +
                         " " + PadL("Eupper", 14) + "  Rate/s-1" + std::string(12, ' ') +
                         "Upper State";
    if (rates) header += std::string(labelWidth - 11, ' ') + "Lower State";
    ASSERT_GE(l.size(), 2u);
    // The first listed level is the first by manifold name: Upper's J = 0.
    EXPECT_EQ(l[0], PadL("Upper", lmn) + header.substr(lmn)) << l[0];
    size_t k = 1;
    for (int J = 0; J <= m.JMax; ++J) {
      const double down = J > 0 ? m.Einstein(J, J - 1) : 0;
      // The lower manifold stops at JMax too, so the top upper level has no J + 1 to decay to and
      // its rate is the downward part alone.
      const double up = J < m.JMax ? m.Einstein(J, J + 1) : 0;
      // One lower state (X): with rates too, one row per upper level.
      for (double want : {down + up}) {
        ASSERT_LT(k, l.size());
        const std::string row = l[k++];
        TEigenvalues* b = upper(J);
        const std::string lead = PadL("Upper", lmn) + " " + PadL(IntToStr(J), 4) + " " +
                                 PadL(m.Mol->JAdjustedSymName(2 * J, J % 2), symW) +
                                 Format("%4d", int64_t(1)) + " " +
                                 PadL(FloatToStrFixed(m.T0 + m.B1 * J * (J + 1), prec), 14) + " ";
        ASSERT_EQ(row.substr(0, lead.size()), lead) << row;
        EXPECT_NEAR(std::stod(row.substr(lead.size(), 20)) / want, 1, 1e-6) << J;
        std::string tail = " " + PadR(b->DominantLabel(1, fmt), labelWidth);
        if (rates) tail += "X";
        EXPECT_EQ(row.substr(lead.size() + 20), tail);
      }
    }
    // Just one more line follows the levels, and it is blank.
    ASSERT_EQ(k + 1, l.size()) << log.Text();
    EXPECT_EQ(l[k], "");
  }
  {
    LogCapture log;
    m.Mol->LifetimeList(2 * 3, false);
    const std::vector<std::string> l = Lines(log.Text());
    // Heading, the one level with J = 3, and the closing blank line.
    ASSERT_EQ(l.size(), 3u) << log.Text();
    EXPECT_EQ(l[1].substr(lmn + 1, 4), "   3");
    EXPECT_EQ(l[2], "");
  }
  {
    LogCapture log;
    m.Mol->LifetimeList(2 * 40, false);
    // J = 40 lies beyond JMax, so no level matches and not even the heading is written.
    EXPECT_EQ(log.Text(), "\n");
  }
}

TEST(LifetimeTest, RatesPerLowerState) {
  // Two lower states of equal B: each upper level's rate is split between
  // them, one row per state in name order.
  TBandModel m;
  TRotorState* y = m.AddState(m.Man, "Y");
  y->SetParameter(TRotorState::pB, m.B2);
  // Shifting Y changes its transition energies, which Einstein() does not know about; the
  // numerical check below is therefore made on the X row alone.
  y->SetParameter(TState::pOrigin, 10);
  auto* t = TMNode::New<TRotorDipoleMoment>(m.Mol->FirstTransitionMoments(m.Man, m.Up));
  t->SetBraKetName("Y", "A");
  t->SetParameter(1, m.mu);
  // The state and moment were added after the constructor's own fixup, so it is run again before
  // listing.
  ASSERT_EQ(m.Fixup(), nullptr);
  LogCapture log;
  m.Mol->LifetimeList(2 * 2, true);
  const std::vector<std::string> l = Lines(log.Text());
  ASSERT_EQ(l.size(), 4u) << log.Text();
  EXPECT_EQ(l[1].back(), 'X');
  // The X row carries only the lines into X.
  const size_t at = size_t(m.Mix->LongestManifoldName) + 1 + 5 +
                    std::max<size_t>(size_t(m.Mix->MaxSymmetryWidth), 4) + 4 + 1 + 14 + 1;
  // For J' = 2 the two lines into X add about 81.5 and 115.5 s-1. If the lines into Y were counted
  // too, the value would be roughly double.
  EXPECT_NEAR(std::stod(l[1].substr(at, 20)) / (m.Einstein(2, 1) + m.Einstein(2, 3)), 1, 1e-6);
  EXPECT_EQ(l[2].back(), 'Y');
  EXPECT_EQ(l[3], "");
}

TEST(LifetimeTest, NodeCommands) {
  TBandModel m;
  TNodeCommandList menu;
  m.Mol->AddHandlersToMenu(menu);
  std::vector<std::string> captions;
  for (const auto& c : menu)
    captions.push_back(c.Caption);
  ASSERT_GE(captions.size(), 2u);
  EXPECT_EQ(captions[0], "List Lifetimes");
  EXPECT_EQ(captions[1], "List State to State Rates");
  TScriptedPrompts p;
  Prompts::TScopedPrompts scope(p);
  // Shared by the program like the other remembered answers, so it is emptied before and after to
  // keep tests independent.
  Mixture::JSelectShow.clear();
  // The blanks around the number are accepted, and the user types a whole J, not the doubled one
  // that LifetimeList takes.
  p.Texts = {" 2 "};
  LogCapture log;
  m.Mol->ShowLifetimes(m.Mol);
  ASSERT_EQ(p.Asked.size(), 1u);
  EXPECT_EQ(p.Asked[0], "AskText: Upper state J (blank for all)");
  EXPECT_EQ(Lines(log.Text()).size(), 3u) << log.Text();
  Mixture::JSelectShow.clear();
}
