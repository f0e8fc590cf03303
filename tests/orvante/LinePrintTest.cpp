// Printed line lists (table and delimited forms), calculated peaks and the
// largest intensity, on lines made by hand between rotor blocks; and the
// molecule's index of transition-moment groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/ChannelCapture.h"
#include "tests/orvante/RotorModel.h"
#include "utils/MathSup.h"
#include "utils/Vector.h"

namespace {

using MathSup::AtLeast;
using MathSup::DToSMA;

// Right-justified in w characters; a longer header text is cut to w.
std::string Col(const std::string& t, int32_t w) {
  // A text of exactly w characters passes this test and gets no padding below. Longer text keeps
  // its first w characters, so Col("Molecule", 5) gives "Molec".
  if (int32_t(t.size()) > w) return t.substr(0, size_t(w));
  // The early return above keeps this subtraction from wrapping, as both operands are unsigned.
  return std::string(size_t(w) - t.size(), ' ') + t;
}

// A field as the comma-separated form writes it.
std::string Csv(const std::string& t) {
  // Text without a quote or comma is returned unquoted. Otherwise it is wrapped in quotes and each
  // inner quote is doubled, so J" becomes "J""".
  if (t.find_first_of("\",") == std::string::npos) return t;
  std::string q = "\"";
  for (char c : t) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// Splits captured output so that a whole printout can be compared as a vector. A final newline
// adds no empty entry, but blank lines in between are kept: "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> r;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    r.push_back(l);
    start = end + 1;
  }
  return r;
}

// Rotor model with a second manifold, "Excited", and four blocks of one level each, so a test can
// build lines whose positions and energies are known in advance instead of running a calculation.
class TPrintModel : public TRotorModel {
public:
  TPrintModel() {
    Mol->SetParameter(TMolecule::pAssumedOrigin, 0);
    Man->SetFlag(TManifold::sInitial, true);
    Q = TMNode::New<TFixedPartitionFunction>(Mol);
    Upper = AddManifold("Excited");
    AddState(Upper, "A");
    EXPECT_EQ(Fixup(), nullptr);
    Mix->MaxBlockSize = 12; // state column of 3
    Sim()->SetParameter(TSimulation::pTemperature, 30);
    Sim()->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::cm1);
    // The second argument is twice J and the third the symmetry: the block made with 2 prints as J
    // = 1 in the default format. The energies 0, 3.8 and 11.4 put the lines J1-J0 and J2-J1 at 3.8
    // and 7.6, and X1-J0 at 1000.
    J0 = BlockWithEnergies(Man, 0, 0, {0});
    J1 = BlockWithEnergies(Man, 2, 1, {3.8});
    J2 = BlockWithEnergies(Man, 4, 0, {11.4});
    X1 = BlockWithEnergies(Upper, 2, 1, {1000});
  }
  // The line points at blocks the model owns, so it must not be used after the model is gone.
  // State indices count from 1, and each block has one state. The strength is stored as given,
  // while the position is the energy difference, e.g. 11.4 - 3.8 = 7.6.
  TLine MakeLine(TEigenvalues* upper, TEigenvalues* lower, double strength) const {
    TLine l;
    l.Upper = upper;
    l.Lower = lower;
    l.UpperIndex = 1;
    l.LowerIndex = 1;
    l.Position = upper->GetEnergy(1) - lower->GetEnergy(1);
    l.Strength = strength;
    return l;
  }
  // Expected intensities come from the simulation's own routine. The tests therefore check how a
  // value is printed, summed or compared, not the value itself.
  double Intensity(const TLine& l) {
    std::unique_ptr<Exception> e;
    const double v = Sim()->LineIntensity(l, TResonanceUnits::cm1, e, 0);
    EXPECT_EQ(e, nullptr);
    return v;
  }
  // Upper level, then lower level, of a table row.
  std::string Level(TEigenvalues* b, int32_t jWidth) const {
    // jWidth depends on the quantum number format: the tests pass 5 for the default and 3 for
    // qft2J. With 5, one level takes 7 + 5 + 1 + 2 + 3 + 1 = 19 characters, the same as its header
    // part 7 + 1 + 4 + 2 + 2 + 3.
    std::string j = QuantumNumber::QuantumNumberToStr(b->J, Mix->GetQuantumNumberFormat());
    j = Col(j, jWidth);
    // A number that fills its column would run into the manifold name, so a space is put in front
    // and the row grows by one character.
    if (j[0] != ' ') j = " " + j;
    return Col(b->Manifold->GetName(), 7) + j + " " +
           Col(Mol->JAdjustedSymName(b->J, b->Symmetry), 2) + AtLeast(1, 3) + " ";
  }
  TFixedPartitionFunction* Q;
  TManifold* Upper;
  // Owned here, while lines hold the bare pointers obtained with get().
  std::unique_ptr<TEigenvalues> J0, J1, J2, X1;
};

// Widths of the model: molecule "Rotor" 5, manifolds up to "Excited" 7,
// symmetry 2 (names "e", "f"), state 3, positions 4 + 10.
constexpr int32_t PosW = 14;

} // namespace

// One line lies above the threshold and one below, which separates what is printed from what is
// summed.
TEST(LinePrintTest, TableHeaderRowsAndFooter) {
  TPrintModel m;
  ChannelCapture out;
  TLineList list(TResonanceUnits::cm1, false);
  list.SetShower(&out.channel, TPrintLevel::plLineList);
  const TLine strong = m.MakeLine(m.J1.get(), m.J0.get(), 0.4);
  const TLine weak = m.MakeLine(m.J2.get(), m.J1.get(), 1e-9);
  const double Is = m.Intensity(strong), Iw = m.Intensity(weak);
  // These two checks guard the premise: the threshold 1e-3 must lie between the two intensities,
  // or the counts below would mean nothing.
  ASSERT_GT(Is, 1e-3);
  ASSERT_LT(Iw, 1e-3);
  std::unique_ptr<Exception> e;
  list.ShowLine(strong, TResonanceUnits::cm1, 1e-3, TResonanceUnits::cm1, false, e,
                TIntensityType::itI);
  // Below the threshold: not printed, but in the total.
  list.ShowLine(weak, TResonanceUnits::cm1, 1e-3, TResonanceUnits::cm1, false, e,
                TIntensityType::itI);
  EXPECT_EQ(e, nullptr);
  // The count covers printed rows, while the total below also takes in the weak line.
  EXPECT_EQ(list.LinesPrinted, 1);
  EXPECT_DOUBLE_EQ(list.TotalIntensity, Is + Iw);
  list.ShowFooter();

  const std::string header = Col("Molecule", 5) + " " + Col("Manifold", 7) + "'" + "   J" + "' " +
                             Col("S'", 2) + Col("#'", 3) + Col("Manifold", 7) + "\"" + "   J" +
                             "\" " + Col("S\"", 2) + Col("#\"", 3) + Col("Position", PosW) +
                             " I       " + Col("Eupper", PosW) + Col("Elower", PosW) +
                             " Spol     A      " + "  Width";
  // Checks the expected text against a literal, independently of Col: 5 + 1 + 7 + 1 = 14
  // characters.
  EXPECT_EQ(header.substr(0, 14), "Molec Manifol'"); // texts cut to their columns
  const double A = m.Mol->EinsteinA(strong, TResonanceUnits::cm1);
  // The lower level is at zero, so position and upper energy are both 3.8. The line has no name of
  // its own, so the label after " : " is the one MakeTxName builds.
  const std::string row = Col("Rotor", 5) + " " + m.Level(m.J1.get(), 5) + m.Level(m.J0.get(), 5) +
                          AtLeast(3.8, PosW, 4) + DToSMA(Is, 9, -4) + AtLeast(3.8, PosW, 4) +
                          AtLeast(0.0, PosW, 4) + DToSMA(0.4, 9, -4) + DToSMA(A, 9, -4) +
                          DToSMA(0.0, 9, -4) + " : " + Mixture::MakeTxName(strong);
  const std::string footer =
      "1 Lines above OThreshold, Total intensity = " + MathSup::DToSM(Is + Iw, 14, -1, false);
  // Comparing the whole output also shows that the header comes once, before the first row,
  // although ShowLine was called twice.
  EXPECT_EQ(Lines(out.Text()), (std::vector<std::string>{header, row, footer}));
}

TEST(LinePrintTest, OtherQuantumNumberFormatsAndKinds) {
  TPrintModel m;
  m.Mix->SetQuantumNumberFormat(TQuantumNumberFormat::qft2J);
  m.Mix->MaxBlockSize = 12; // the change cleared the caches
  ChannelCapture out;
  TLineList list(TResonanceUnits::cm1, false);
  list.SetShower(&out.channel, TPrintLevel::plLineList);
  TLine line = m.MakeLine(m.X1.get(), m.J0.get(), 0.25);
  line.Name = "R(0)"; // a stored name is the label
  std::unique_ptr<Exception> e;
  // By strength: 0.25 is above 0.2, and the weight column replaces energies.
  list.ShowLine(line, TResonanceUnits::cm1, 0.2, TResonanceUnits::cm1, true, e,
                TIntensityType::itS);
  // The same line against 0.3: its strength 0.25 is now too small, so this call must add no row.
  list.ShowLine(line, TResonanceUnits::cm1, 0.3, TResonanceUnits::cm1, true, e,
                TIntensityType::itS);
  const auto lines = Lines(out.Text());
  // The header and one row; ShowFooter is not called here.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Col("Molecule", 5) + " " + Col("Manifold", 7) + "'" + " J" + "' " +
                          Col("S'", 2) + Col("#'", 3) + Col("Manifold", 7) + "\"" + " J" + "\" " +
                          Col("S\"", 2) + Col("#\"", 3) + Col("Position", PosW) + " Wt I      " +
                          "  Width");
  // Selecting by strength does not change the intensity column, which still holds the calculated
  // intensity. The weight column shows " - " for this line.
  EXPECT_EQ(lines[1], Col("Rotor", 5) + " " + m.Level(m.X1.get(), 3) + m.Level(m.J0.get(), 3) +
                          AtLeast(1000.0, PosW, 4) + " - " + DToSMA(m.Intensity(line), 9, -4) +
                          DToSMA(0.0, 9, -4) + " : R(0)");
  EXPECT_EQ(list.LinesPrinted, 1);
}

// With true as its second constructor argument the list prints levels instead of transitions: one
// set of level columns, headings without primes, and one energy.
TEST(LinePrintTest, PopulationTable) {
  TPrintModel m;
  ChannelCapture out;
  TLineList list(TResonanceUnits::cm1, true);
  list.SetShower(&out.channel, TPrintLevel::plLineList);
  TLine level;
  // A level is passed as a line with just its lower side filled in. Position carries the level's
  // energy, so 3.8 appears both as position and as E.
  level.Lower = m.J1.get();
  level.LowerIndex = 1;
  level.Position = 3.8;
  level.Strength = 3;
  std::unique_ptr<Exception> e;
  const double I = m.Intensity(level);
  list.ShowLine(level, TResonanceUnits::cm1, 0, TResonanceUnits::cm1, false, e,
                TIntensityType::itI);
  EXPECT_EQ(
      Lines(out.Text()),
      (std::vector<std::string>{
          Col("Molecule", 5) + " " + Col("M", 7) + " " + "   J" + " " + Col("S", 1) + Col("#", 3) +
              Col("    Position", PosW) + " I       " + Col("E", PosW) + " S      " + "  Width",
          Col("Rotor", 5) + " " + Col("Ground", 7) + "    1" + " " +
              Col(m.Mol->JAdjustedSymName(2, 1), 1) + AtLeast(1, 3) + " " + AtLeast(3.8, PosW, 4) +
              DToSMA(I, 9, -4) + AtLeast(3.8, PosW, 4) + DToSMA(3.0, 9, -4) + DToSMA(0.0, 9, -4) +
              " : " + Mixture::MakeTxName(level)}));
}

TEST(LinePrintTest, DelimitedFormWithDerivatives) {
  TPrintModel m;
  m.Mix->SetFlag(TMixture::sShowDerivatives, true);
  // Gives a block a derivative with respect to the state's pB, as a vector with one value for its
  // single state. The entry is moved in because it owns that vector through a unique_ptr.
  auto derivative = [&](TEigenvalues* b, double v) {
    TEigenvalues::TDerivative d;
    d.Node = m.State;
    d.Index = TRotorState::pB;
    d.Values = std::make_unique<TColumnVector>(1);
    d.Values->SetValue(1, v);
    b->Derivatives.push_back(std::move(d));
  };
  // The upper value is written as it is and the lower one with its sign reversed, as for a
  // difference of energies: 2 and 0.5 come out as two name and value pairs, 2 and -0.5, not as the
  // sum 1.5.
  derivative(m.J1.get(), 2);
  derivative(m.J0.get(), 0.5);
  ChannelCapture out;
  TLineList list(TResonanceUnits::cm1, false);
  list.SetShower(&out.channel, TPrintLevel::plCSV);
  TLine line = m.MakeLine(m.J1.get(), m.J0.get(), 0.4);
  // The name is divided at the first " : ", giving the branch "R(0)" and the label "upper: lower".
  // The later colon has no space before it and stays in the label.
  line.Name = "R(0) : upper: lower";
  std::unique_ptr<Exception> e;
  list.ShowLine(line, TResonanceUnits::cm1, 0, TResonanceUnits::cm1, false, e, TIntensityType::itI);
  list.ShowFooter();
  const std::string version = Global::VersionInfo();
  const std::string name = m.State->FullParameterName(TRotorState::pB, false);
  const double I = m.Intensity(line), A = m.Mol->EinsteinA(line, TResonanceUnits::cm1);
  auto f = [](double x) { return FloatToStr(x); };
  // Four lines: version text with its decoded number, column names, the row, and a footer of count
  // and total. Names ending in a double quote go through Csv; the derivative pairs follow the
  // label and have no column names.
  const std::vector<std::string> expected = {
      Csv("Line list produced by " + version) + "," +
          IntToStr(Global::DecodeOrvanteVersion(version)),
      "Molecule,Upper Manifold,J',Sym',#',Lower Manifold," + Csv("J\"") + "," + Csv("Sym\"") + "," +
          Csv("#\"") + ",Position,Intensity,Eupper,Elower,Spol,A,Width,Branch,Label",
      "Rotor,Ground,1," + m.Mol->JAdjustedSymName(2, 1) + ",1,Ground,0," +
          m.Mol->JAdjustedSymName(0, 0) + ",1," + f(3.8) + "," + f(I) + "," + f(3.8) + "," + f(0) +
          "," + f(0.4) + "," + f(A) + "," + f(0) + ",R(0),upper: lower," + name + "," + f(2) + "," +
          name + "," + f(-0.5),
      "1," + f(I)};
  EXPECT_EQ(Lines(out.Text()), expected);
}

TEST(LinePrintTest, FindPeakAndLargestIntensity) {
  TPrintModel m;
  TLineList list(TResonanceUnits::cm1, false);
  std::unique_ptr<Exception> e;
  const std::vector<TLine> lines = {m.MakeLine(m.J1.get(), m.J0.get(), 0.4),   // 3.8
                                    m.MakeLine(m.J2.get(), m.J1.get(), 0.9),   // 7.6
                                    m.MakeLine(m.X1.get(), m.J0.get(), 0.05)}; // 1000
  for (const TLine& l : lines)
    list.AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
  const double I0 = m.Intensity(lines[0]), I1 = m.Intensity(lines[1]);
  const double I2 = m.Intensity(lines[2]);

  TFoundPeak peak;
  // The limits are given high to low on purpose: 8 to 3 must find the same lines as 3 to 8, those
  // at 3.8 and 7.6.
  ASSERT_TRUE(list.FindPeak(peak, TResonanceUnits::cm1, Mixture::AnyColourMarker, 8, 3));
  // The position is the mean weighted by intensity; equal intensities would give 5.7. The peak's
  // intensity is the plain sum.
  EXPECT_DOUBLE_EQ(peak.Position, (3.8 * I0 + 7.6 * I1) / (I0 + I1));
  EXPECT_DOUBLE_EQ(peak.Intensity, I0 + I1);
  // Line indices count from 0 and the last one is included, so 0 to 1 makes a count of 2.
  EXPECT_EQ(peak.FirstLine, 0);
  EXPECT_EQ(peak.LastLine, 1);
  EXPECT_EQ(peak.Count, 2);
  EXPECT_EQ(peak.Source, "Calculated");
  // Both lines lie within one manifold, so that manifold is the peak's node. A successful search
  // also publishes the peak through Global.
  EXPECT_EQ(peak.Node, m.Man);
  EXPECT_EQ(Global::LastFoundPeak().Position, peak.Position);
  // Lines of two manifolds: their molecule is the common node.
  ASSERT_TRUE(list.FindPeak(peak, TResonanceUnits::cm1, Mixture::AnyColourMarker, 0, 2000));
  EXPECT_EQ(peak.Node, m.Mol);
  EXPECT_EQ(peak.Count, 3);
  // The range given in MHz.
  const double lo = double(Units::Convert(3, TResonanceUnits::cm1, TResonanceUnits::MHz));
  // The range corresponds to 3 to 5 cm-1, which holds just the line at 3.8. The limits are
  // converted, but the peak is still reported in the list's own unit.
  const double hi = double(Units::Convert(5, TResonanceUnits::cm1, TResonanceUnits::MHz));
  ASSERT_TRUE(list.FindPeak(peak, TResonanceUnits::MHz, Mixture::AnyColourMarker, lo, hi));
  EXPECT_DOUBLE_EQ(peak.Position, 3.8);
  EXPECT_EQ(peak.Units, TResonanceUnits::cm1);

  // Nothing in range: false, and the last published peak stays.
  const TFoundPeak before = Global::LastFoundPeak();
  // 20 to 30 falls in the gap between the lines at 7.6 and 1000.
  EXPECT_FALSE(list.FindPeak(peak, TResonanceUnits::cm1, Mixture::AnyColourMarker, 20, 30));
  EXPECT_EQ(Global::LastFoundPeak().Position, before.Position);
  EXPECT_EQ(Global::LastFoundPeak().Count, before.Count);

  // Lines without intensity have no centroid: nothing is published either.
  TLineList dark(TResonanceUnits::cm1, false);
  // The line at 3.8 is inside the range searched, so it is the zero strength that makes the search
  // fail: the weights of the mean would sum to zero.
  dark.AddLine(m.MakeLine(m.J1.get(), m.J0.get(), 0), nullptr, TResonanceUnits::cm1, e, false, -1);
  EXPECT_FALSE(dark.FindPeak(peak, TResonanceUnits::cm1, Mixture::AnyColourMarker, 0, 10));
  EXPECT_EQ(Global::LastFoundPeak().Position, before.Position);

  // Each intensity type has its own maximum. For itS it is 0.9, the strength of the second line,
  // whichever line is largest by the other measures.
  EXPECT_DOUBLE_EQ(list.LargestIntensity(TIntensityType::itI), std::max({I0, I1, I2}));
  EXPECT_DOUBLE_EQ(list.LargestIntensity(TIntensityType::itS), 0.9);
  double a = 0;
  for (const TLine& l : lines)
    a = std::max(a, m.Mol->EinsteinA(l, TResonanceUnits::cm1));
  EXPECT_DOUBLE_EQ(list.LargestIntensity(TIntensityType::itA), a);
  TLineList empty(TResonanceUnits::cm1, false);
  // An empty list gives 0, not an error.
  EXPECT_EQ(empty.LargestIntensity(TIntensityType::itS), 0);
}

// ---------------------------------------------------------------------------
// The molecule's index of transition-moment groups

namespace {
// Smallest concrete group the test needs: it names the class of its two ends and a label, and
// carries no moments of its own.
class TIndexedMoments : public TTransitionMoments {
  ORV_CLASS(TIndexedMoments, TTransitionMoments)
public:
  using TTransitionMoments::TTransitionMoments;
  // Both ends of a pair are manifolds, so names such as "Ground" are looked up among those.
  TMNodeClass BraKetClass() const override { return &TManifold::StaticClassInfo(); }
  std::string PairName() const override { return "mu"; }
};
} // namespace

ORV_CLASS_INFO(TIndexedMoments, "")

TEST(LinePrintTest, TransitionMomentIndex) {
  TPrintModel m;
  // a and b join the same two manifolds in opposite order, and c joins Ground to itself.
  auto* a = TMNodePair::New<TIndexedMoments>(m.Mol, m.Man, m.Upper);
  auto* b = TMNodePair::New<TIndexedMoments>(m.Mol, m.Upper, m.Man);
  auto* c = TMNodePair::New<TIndexedMoments>(m.Mol, m.Man, m.Man);
  // The model's constructor ran its Fixup before these groups existed, so it is run again before
  // the index is queried.
  ASSERT_EQ(m.Fixup(), nullptr);
  // Either order of the pair finds the chain, in child order.
  EXPECT_EQ(m.Mol->FirstTransitionMoments(m.Upper, m.Man), a);
  EXPECT_EQ(m.Mol->FirstTransitionMoments(m.Man, m.Upper), a);
  // Groups of one pair are linked through NextGroup and numbered from 0 by GroupIndex; the last
  // one ends the chain with null.
  EXPECT_EQ(a->NextGroup, b);
  EXPECT_EQ(b->NextGroup, nullptr);
  EXPECT_EQ(a->GroupIndex, 0);
  EXPECT_EQ(b->GroupIndex, 1);
  EXPECT_EQ(m.Mol->FirstTransitionMoments(m.Man, m.Man), c);
  // A pair without a group gives null, not an exception.
  EXPECT_EQ(m.Mol->FirstTransitionMoments(m.Upper, m.Upper), nullptr);
  // This lookup insists on a single group: c is returned for Ground with itself, while the pair
  // that has both a and b throws.
  EXPECT_EQ(m.Mol->OnlyTransitionMoments(m.Man, m.Man), c);
  EXPECT_EQ(Message([&] { m.Mol->OnlyTransitionMoments(m.Man, m.Upper); }),
            "Duplicate transition moments <Ground|Excited> in Rotor");

  // A group whose manifold is not there joins nothing.
  auto* d = TMNode::New<TIndexedMoments>(m.Mol);
  (void)d->SetBraKetNameE("Ground", "Nowhere", nullptr);
  // The failure comes back as a returned exception, not a thrown one, so it is checked through the
  // pointer.
  auto problem = m.Mix->FixupProperties();
  ASSERT_NE(problem, nullptr);
  EXPECT_EQ(std::string(problem->what()), "Disconnected transition moments in Rotor");
  // With the disconnected group gone, checking the manifolds succeeds again and the chain still
  // starts at a.
  delete d;
  EXPECT_EQ(m.Mol->CheckManifolds(), nullptr);
  EXPECT_EQ(m.Mol->FirstTransitionMoments(m.Man, m.Upper), a);
}
