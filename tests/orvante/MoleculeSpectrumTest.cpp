// What the root, the simulation and the plots need of molecules: line
// intensities from populations and partition functions, transition labels,
// molecule indexes and names of the root, and the symmetry marks and keys.
#include <gtest/gtest.h>

#include <cmath>

#include "orvante/engine/Lines.h"
#include "orvante/engine/Molecule.h"
#include "orvante/spectrum/SymUtils.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/RotorModel.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"

namespace {

using IU = TIntensityUnits;

// Molecules with other symmetry lists than the rotor's.
class TTriMolecule : public TMolecule {
  ORV_CLASS(TTriMolecule, TMolecule)
public:
  using TMolecule::TMolecule;
  bool Allowed(TTransitionMoment*, int32_t, int32_t) override { return true; }
  // Highest symmetry index, not a count: 2 gives the three symmetries named 0, 1 and 2 in the keys
  // below.
  int32_t LastSym() override { return 2; }
};
// Has as many symmetries as the rotor (two) but names them 0 and 1 instead of e and f, so
// comparing counts alone would not tell the two lists apart.
class TDuoMolecule : public TTriMolecule {
  ORV_CLASS(TDuoMolecule, TTriMolecule)
public:
  using TTriMolecule::TTriMolecule;
  int32_t LastSym() override { return 1; }
};

// One transition at 3 K between a J = 0 level at energy 0 and a J = 1 level at energy 2. Line
// holds plain pointers into the blocks that Lower and Upper own, so copies of Line are usable only
// while the model lives.
struct TLineModel : TRotorModel {
  TLineModel() {
    // Pins the energy origin at 0, so that P() can use the level energies as they stand. It has to
    // precede Fixup(), which works out the molecule's origin.
    Mol->SetParameter(TMolecule::pAssumedOrigin, 0);
    Man->SetFlag(TManifold::sInitial, true);
    Q = TMNode::New<TFixedPartitionFunction>(Mol);
    EXPECT_EQ(Fixup(), nullptr);
    // The second argument is J doubled, the third the symmetry. Symmetry 0 at J = 0 and 1 at J = 1
    // both have parity (-1)^J, which is why the labels below show "e" for both levels.
    Lower = BlockWithEnergies(Man, 0, 0, {0}); // J = 0
    Upper = BlockWithEnergies(Man, 2, 1, {2}); // J = 1
    Sim()->SetParameter(TSimulation::pTemperature, 3);
    Line.Position = 2;
    Line.Strength = 0.4;
    Line.Upper = Upper.get();
    Line.Lower = Lower.get();
    // Level indexes within a block count from 1; each block here has a single level.
    Line.UpperIndex = 1;
    Line.LowerIndex = 1;
  }
  // Leaves the simulation in units u afterwards. A problem reported through e fails the test even
  // if the value happens to match.
  double Intensity(IU u, const TLine& l) {
    Sim()->SetIntensityUnits(TSimulation::sIntensityUnits, u);
    std::unique_ptr<Exception> e;
    const double v = Sim()->LineIntensity(l, TResonanceUnits::cm1, e, 0);
    EXPECT_EQ(e, nullptr);
    return v;
  }
  // The 2 and cm1 repeat Line.Position and the units passed in Intensity(), so they must change
  // together. pIScale is read at each call and therefore follows the 2.5 set by the test.
  double Factor(IU u) const {
    return Units::IntensityFactor(2, TResonanceUnits::cm1, u, TTransitionType::ttDipole) *
           Sim()->GetParameter(TSimulation::pIScale);
  }
  // Boltzmann factor without normalisation; the 3 is the temperature set in the constructor. P(0)
  // = 1 and P(2) is about 0.38, so the absorption weight dp is about 0.62.
  double P(double e) const { return std::exp(-e / (Mix->BoltzmannConstant() * 3)); }
  TFixedPartitionFunction* Q;
  std::unique_ptr<TEigenvalues> Lower, Upper;
  TLine Line;
};

} // namespace

ORV_CLASS_INFO(TTriMolecule, "")
ORV_CLASS_INFO(TDuoMolecule, "")

TEST(MoleculeSpectrumTest, LineIntensities) {
  TLineModel m;
  m.Sim()->SetParameter(TSimulation::pIScale, 2.5);
  const double S = 0.4;
  TLine bare = m.Line;
  // Without a lower level no population enters: Normalized gives the bare strength and is not
  // divided by Q.
  bare.Lower = nullptr;
  EXPECT_DOUBLE_EQ(m.Intensity(IU::Normalized, bare), m.Factor(IU::Normalized) * S);
  // Only the strength is squared, 0.4 to 0.16; the unit factor enters once.
  EXPECT_DOUBLE_EQ(m.Intensity(IU::Squared, bare), m.Factor(IU::Squared) * S * S);
  // Line-strength units: per upper (2J' + 1 = 3) or lower (1) degeneracy.
  EXPECT_DOUBLE_EQ(m.Intensity(IU::EinsteinA, m.Line), m.Factor(IU::EinsteinA) * S / 3);
  EXPECT_DOUBLE_EQ(m.Intensity(IU::OscillatorStrength, m.Line),
                   m.Factor(IU::OscillatorStrength) * S / 1);
  // Absorption less stimulated emission; fluorescence: the upper level alone.
  const double dp = std::fabs(m.P(0) - m.P(2));
  EXPECT_NEAR(m.Intensity(IU::Arbitrary, m.Line), m.Factor(IU::Arbitrary) * S * dp, 1e-12);
  // The population difference is squared along with the strength.
  EXPECT_NEAR(m.Intensity(IU::Squared, m.Line), m.Factor(IU::Squared) * std::pow(S * dp, 2), 1e-12);
  m.Sim()->SetFlag(TSimulation::sFluorescence, true);
  EXPECT_NEAR(m.Intensity(IU::Arbitrary, m.Line), m.Factor(IU::Arbitrary) * S * m.P(2), 1e-12);
  m.Sim()->SetFlag(TSimulation::sFluorescence, false);
  // Saturation: none leaves S; a huge one gives (min(2J', 2J'') + 1) x weight.
  m.Sim()->SetParameter(TSimulation::pSaturation, 1e12);
  // min(2, 0) + 1 = 1 takes the place of S, so the strength of 0.4 drops out.
  EXPECT_NEAR(m.Intensity(IU::Arbitrary, m.Line), m.Factor(IU::Arbitrary) * 1 * 1 * dp, 1e-12);
  // Zero turns saturation off again; the checks below need the plain S.
  m.Sim()->SetParameter(TSimulation::pSaturation, 0);
  // A population distribution: (2J + 1) x S of the level's population.
  TLine level = m.Line;
  // A null Upper turns the line into a single level, described by the Lower fields. Pointing Lower
  // at the J = 1 block gives 2J + 1 = 3 and energy 2.
  level.Upper = nullptr;
  level.Lower = m.Upper.get();
  EXPECT_NEAR(m.Intensity(IU::PopDist, level), m.Factor(IU::PopDist) * 3 * S * m.P(2), 1e-12);
  // Normalised: by the simulation's cache when it is filled, else by the molecule's Q.
  EXPECT_NEAR(m.Intensity(IU::Normalized, m.Line), m.Factor(IU::Normalized) * S * dp / 7, 1e-12);
  std::unique_ptr<Exception> e;
  m.Sim()->CalculatePartitionFunctions(e);
  EXPECT_EQ(e, nullptr);
  ASSERT_EQ(m.Sim()->PartitionFunctionCount, 1);
  EXPECT_EQ(m.Sim()->PartitionFunctionCache[0], 7);
  // A planted value that differs from the computed 7: only a read of the cache can give the
  // division by 5.
  m.Sim()->PartitionFunctionCache[0] = 5;
  EXPECT_NEAR(m.Intensity(IU::Normalized, m.Line), m.Factor(IU::Normalized) * S * dp / 5, 1e-12);
}

TEST(MoleculeSpectrumTest, TransitionLabels) {
  TLineModel m;
  TLine l = m.Line;
  // A stored name wins over the label built from the levels.
  l.Name = "stored";
  EXPECT_EQ(Mixture::MakeTxName(l), "stored");
  // The rotor names the branch: "branch : upper - lower".
  EXPECT_EQ(Mixture::MakeTxName(m.Line), "R(0) : X 1 e - X 0 e");
  TLine level = m.Line;
  level.Upper = nullptr;
  EXPECT_EQ(Mixture::MakeTxName(level), "X 0 e");
  // With a second molecule in the root the label of the same line gains the molecule's name, here
  // "Rotor".
  auto* other = TMNode::New<TRotorMolecule>(m.Species);
  other->SetName("Other");
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(Mixture::MakeTxName(m.Line), "R(0) : Rotor X 1 e - X 0 e");
}

TEST(MoleculeSpectrumTest, RootWithMolecules) {
  TRotorModel r;
  auto* second = TMNode::New<TRotorMolecule>(r.Species);
  second->SetName("LongerName");
  second->SetSetting(TMolecule::sJmax, 120);
  auto* sp2 = TMNode::New<TSpecies>(r.Mix.get());
  sp2->SetName("Sp2");
  auto* third = TMNode::New<TTriMolecule>(sp2);
  third->SetName("T");
  TMNode::New<TManifold>(third)->SetName("AVeryLongManifold");
  ASSERT_EQ(r.Fixup(), nullptr);
  EXPECT_EQ(r.Mix->NMolecules, 3);
  // Indexes run on through the species: 0 and 1 in the first, 2 in the second.
  EXPECT_EQ(r.Mol->MoleculeIndex, 0);
  EXPECT_EQ(second->MoleculeIndex, 1);
  EXPECT_EQ(third->MoleculeIndex, 2);
  EXPECT_EQ(r.Mix->MaxJ, 120);
  EXPECT_EQ(r.Mix->LongestMoleculeName, 10);
  EXPECT_EQ(r.Mix->LongestManifoldName, 17);
  EXPECT_EQ(r.Mix->MaxSymmetryWidth, 1);
  EXPECT_EQ(r.Mix->FindMolecule("T"), third);
  EXPECT_EQ(r.Mix->FindMolecule("none"), nullptr);
  EXPECT_EQ(r.Species->GetIsotopomer(1), second);

  // The same name in another species is already a duplicate for the root's search, whereas the
  // species' own search below covers its isotopomers.
  TMNode::New<TRotorMolecule>(sp2)->SetName("Rotor");
  EXPECT_EQ(Message([&] { r.Mix->FindMolecule("Rotor"); }).rfind("Duplicate molecule name: ", 0),
            0u);
  TMNode::New<TRotorMolecule>(r.Species)->SetName("T2");
  TMNode::New<TRotorMolecule>(r.Species)->SetName("T2");
  EXPECT_EQ(Message([&] { r.Species->FindMolecule("T2"); }), "Duplicate Isotopomer name in Sp: T2");

  // One JAdjustSym for the whole project in old files.
  const std::string text =
      "<Mixture JAdjustSym=\"False\"><Species Name=\"S\">"
      "<RotorMolecule Name=\"A\"/><RotorMolecule Name=\"B\"/></Species></Mixture>";
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "t");
  std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
  // Neither molecule element carries the attribute, so the value on the root element has to reach
  // both.
  m->ReadProperties(doc->GetDocumentElement(), true);
  for (int k = 0; k < 2; ++k)
    EXPECT_FALSE(static_cast<TMolecule*>(m->GetSpecies(0)->GetIsotopomer(k))->JAdjustSym());
}

TEST(MoleculeSpectrumTest, MarksAndKeys) {
  using SymUtils::MarkTypeFor;
  using SymUtils::MarkTypeForDeltaJ;
  using M = TMarkType;
  struct Case {
    int32_t s;
    M mark;
  };
  // -1 stands for all symmetries and has a mark of its own. High values reuse marks: 16 shares
  // that of 1, and 33 that of 17.
  for (const Case& c : {Case{0, M::mtPlusCircle}, Case{1, M::mtMinusCircle},
                        Case{-1, M::mtWhiteCircle}, Case{2, M::mtPlus}, Case{16, M::mtMinusCircle},
                        Case{17, M::mtDiamond}, Case{33, M::mtDiamond}})
    EXPECT_EQ(MarkTypeFor(c.s), c.mark) << c.s;
  // The change in J is doubled here: the cases reach 6 and -6 while the key below runs from -3 to
  // 3.
  for (const Case& c : {Case{-3, M::mtFTriangle}, Case{6, M::mtPlusCircle},
                        Case{-6, M::mtMinusCircle}, Case{0, M::mtFCircle}, Case{4, M::mtFBox},
                        Case{-4, M::mtFDiamond}, Case{2, M::mtFITriangle}})
    EXPECT_EQ(MarkTypeForDeltaJ(c.s), c.mark) << c.s;
  using namespace std::string_literals;
  // The key contains zero characters, so the expected text needs the s suffix; as a plain literal
  // it would end at the first one.
  EXPECT_EQ(SymUtils::DeltaJKey(), "Delta J: \1\x0f\0:-3 \1\x08\0:-2 \1\x0a\0:-1 \1\x0c\0:0 "
                                   "\1\x0b\0:1 \1\x09\0:2 \1\x0e\0:3"s);

  TRotorModel r;
  ASSERT_EQ(r.Fixup(), nullptr);
  // With false the names are J-adjusted: e means + at even J and - at odd J, f the reverse. With
  // true the key lists the plain parities.
  EXPECT_EQ(SymUtils::SymmetryKey(r.State, false),
            "Symmetry (Jeven/Jodd): \1\x0e:e (+/-) \1\x0f:f (-/+) ");
  EXPECT_EQ(SymUtils::SymmetryKey(r.Mol, true), "Symmetry: \1\x0e:+ \1\x0f:- ");
  EXPECT_EQ(SymUtils::SymmetryKey(r.Mix.get(), false), SymUtils::SymmetryKey(r.Mol, false));
  auto list = SymUtils::MakeSymmetryList(r.State);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(*list, (std::vector<std::string>{"e", "f"}));

  // Molecules with other lists: the mixed key; equal counts but other names: no list.
  TMNode::New<TDuoMolecule>(r.Species);
  EXPECT_EQ(SymUtils::SymmetryKey(r.Mix.get(), false), "Symmetry:\1\x0e:0 \1\x0f:1 ");
  // The result is a null pointer, not an empty list, so callers have to test it.
  EXPECT_EQ(SymUtils::MakeSymmetryList(r.Mix.get()), nullptr);
  TRotorModel t;
  auto* tri = TMNode::New<TTriMolecule>(t.Species);
  // Moves the rotor from place 0 to 1, which brings the other molecule to the front.
  t.Species->GetItem(0)->SetComponentIndex(1); // the three-symmetry molecule first
  ASSERT_EQ(t.Species->GetIsotopomer(0), tri);
  // The counts differ here, 3 against 2, and the three-name list is returned instead of null.
  auto first = SymUtils::MakeSymmetryList(t.Mix.get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(SymUtils::SymmetryKey(t.Mix.get(), false), "Symmetry:\1\x0e:0 \1\x0f:1 \1\x01:2 ");
  std::unique_ptr<TMNode> plain(TMNode::New<TRootMNode>(nullptr));
  // On a node without molecules the list throws, while the key is just empty.
  EXPECT_THROW(SymUtils::MakeSymmetryList(plain.get()), EInvalidCast);
  EXPECT_EQ(SymUtils::SymmetryKey(plain.get(), false), "");

  // Neither -1 nor a valid index, so each success below shows that s was written.
  int32_t s = 7;
  EXPECT_TRUE(SymUtils::TryStrToSymmetry(s, "ALL", list.get()));
  EXPECT_EQ(s, -1);
  EXPECT_TRUE(SymUtils::TryStrToSymmetry(s, "F", list.get()));
  EXPECT_EQ(s, 1);
  // Matching ignores case, but an unknown name fails and leaves s as it was.
  EXPECT_FALSE(SymUtils::TryStrToSymmetry(s, "g", list.get()));
  EXPECT_EQ(s, 1);
  const std::vector<std::string> three{"a", "b", "c"};
  // An index past the end gives "?", as does a missing list; -1 is answered with "all".
  EXPECT_EQ(SymUtils::SymmetryToStr(5, &three), "?");
  EXPECT_EQ(SymUtils::SymmetryToStr(-1, &three), "all");
  EXPECT_EQ(SymUtils::SymmetryToStr(2, &three), "c");
  EXPECT_EQ(SymUtils::SymmetryToStr(0, nullptr), "?");
}
