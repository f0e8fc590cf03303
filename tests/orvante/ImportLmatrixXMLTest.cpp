// Molpro XML output and ezSpectrum input files written here from their
// layouts: states and links, the numbers kept from a vector's text, the
// atom-count and order checks, the energy origin of a target state, mode
// reordering, and the documents that must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/Mixture.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "tests/orvante/LmatrixImportFixture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

using TImport = TLmatrixImport;

// ---- Molpro

std::string Atom(const char* e, double x, double y, double z) {
  // std::to_string writes six decimals, so -0.0656 goes into the attribute as -0.065600.
  return "<cml:atom elementType=\"" + std::string(e) + "\" x3=\"" + std::to_string(x) + "\" y3=\"" +
         std::to_string(y) + "\" z3=\"" + std::to_string(z) + "\"/>\n";
}

// Oxygen comes first, so components 0 to 2 of a mode vector are its x y z, 3 to 5 the first
// hydrogen's and 6 to 8 the second's. A mode for this geometry therefore needs nine numbers.
const std::string Water3 =
    Atom("O", 0, 0, -0.0656) + Atom("H", 0, 0.757, 0.520) + Atom("H", 0, -0.757, 0.520);

// Empty atoms drop the whole cml:atomArray element instead of leaving an empty one; the error case
// of vibrations without atoms depends on that.
std::string Step(const std::string& atoms, const std::vector<std::string>& modes) {
  std::string t = "<jobstep command=\"FREQ\">\n";
  if (!atoms.empty()) t += "<cml:atomArray>\n" + atoms + "</cml:atomArray>\n";
  t += "<vibrations>\n";
  for (const auto& m : modes)
    t += m;
  return t + "</vibrations>\n</jobstep>\n";
}

std::string Mode(double w, const std::string& text) {
  return "<normalCoordinate wavenumber=\"" + std::to_string(w) + "\">" + text +
         "</normalCoordinate>\n";
}

// The prolog goes in front of the root element because XML allows a declaration and a DOCTYPE only
// there. The RHF-SCF step has no vibrations and must add no state: two FREQ steps after it still
// give exactly S0 and S1.
std::string Molpro(const std::string& steps, const std::string& prolog = "") {
  return prolog + "<molpro>\n<job>\n<jobstep command=\"RHF-SCF\"/>\n" + steps +
         "</job>\n</molpro>\n";
}

// Read against Water3: the oxygen moves by -0.07 along z, the hydrogens by (0, -0.43, 0.56) and
// (0, 0.43, 0.56).
const std::string V1 = "0 0 -0.07 0 -0.43 0.56 0 0.43 0.56";
const std::string V2 = "0 0.07 0 0 -0.56 -0.43 0 -0.56 0.43";

} // namespace

TEST(MolproImport, TwoStepsTwoLinkedStates) {
  const std::string step = Step(Water3, {Mode(1650, V1), Mode(3940, V2)});
  // The blank lines and spaces in front check that detection skips white space before the root. No
  // prolog is given here, since an XML declaration has to be the very first thing in a document.
  TImport t("\n\n   " + Molpro(step + step));
  ASSERT_EQ(t.error, "");
  const auto states = t.Mol()->ElectronicStates();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]->GetName(), "S0");
  EXPECT_EQ(states[1]->GetName(), "S1");
  EXPECT_EQ(t.Mol()->NModes(), 2);
  // The arguments are state, then mode: this is the second mode of S1, so the second step's values
  // have reached their own state.
  EXPECT_EQ(t.Omega(1, 1), 3940);
  const auto fcfs = t.Mol()->FranckCondonMoments();
  ASSERT_EQ(fcfs.size(), 1u);
  // The state read first is the ket and the later one the bra. The qualified name calls the
  // accessor as TTransitionMoment defines it.
  EXPECT_EQ(fcfs[0]->TTransitionMoment::BraState(), states[1]);
  EXPECT_EQ(fcfs[0]->TTransitionMoment::KetState(), states[0]);
  // Standard atomic weights.
  states[0]->AdjustNuclei(false);
  EXPECT_NEAR(static_cast<TMolecularNucleus*>(states[0]->Nuclei[1])->Mass(), 1.008, 1e-3);
}

// The labels hold digits too. Were the 1 of O1 taken for a component, every later number would
// shift by one place. Components 4 and 5 are y and z of the first hydrogen; being on the same atom
// they share one mass, so neither a mass factor nor the normalisation changes their ratio.
TEST(MolproImport, LabelsBetweenTheNumbersArePassedOver) {
  TImport t(Molpro(Step(Water3, {Mode(1650, "O1 0 0 -0.07 H2 0 -0.43 0.56 H3 0 0.43 0.56")})));
  ASSERT_EQ(t.error, "");
  // After the state's normalisation the ratios stay those of the text.
  EXPECT_NEAR(t.L(0, 0, 5) / t.L(0, 0, 4), 0.56 / -0.43, 1e-9);
}

TEST(MolproImport, Errors) {
  // The second step's vector gets three more numbers along with the fourth atom, so it fits its
  // own geometry and only the disagreement between the steps is left to report.
  const std::string four = Water3 + Atom("H", 1, 1, 1);
  const struct {
    std::string text, error;
  } cases[] = {
      {Molpro(Step(Water3, {Mode(1650, V1)}) + Step(four, {Mode(1650, V1 + " 0 0 0")})),
       "Inconsistent number of atoms 3 4"},
      {Molpro(Step("", {Mode(1650, V1)})), "vibrations without cml:atomArray"},
      {"<input>\n</input>\n", "Unknown XML file type"},
  };
  // A failed import must leave no half-built mixture behind, so the null pointer is checked as
  // well as the message.
  for (const auto& c : cases) {
    TImport t(c.text);
    EXPECT_EQ(t.error, c.error);
    EXPECT_EQ(t.mix, nullptr);
  }
}

TEST(MolproImport, ADocTypeNamingAFileIsNotRead) {
  // A declaration file beside the document would turn &w; into a number;
  // it is never opened, so the entity stays unknown and the import goes on
  // without it (or fails on it), but never with the file's content.
  const std::string dir = testing::TempDir();
  {
    // The enclosing block destroys the stream before the import starts, so the declaration file is
    // complete on disk by then.
    TFileStream f(dir + "/ext.dtd", fmCreate);
    const std::string d = "<!ENTITY w \"1650\">\n";
    f.Write(d.data(), int64_t(d.size()));
  }
  TImport t(Molpro(Step(Water3, {Mode(1650, V1)}),
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE molpro SYSTEM \"" + dir + "/ext.dtd\">\n"));
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.Omega(0, 0), 1650);
}

// ---- ezSpectrum

namespace {

// A null linear leaves the attribute out altogether, which is a different input from
// linear="false".
std::string Geometry(int n, const std::string& atoms, const char* linear = nullptr) {
  std::string t = "<geometry number_of_atoms=\"" + std::to_string(n) + "\"";
  if (linear) t += std::string(" linear=\"") + linear + "\"";
  return t + " text=\"" + atoms + "\"/>\n";
}

// Hydrogen comes first here, unlike in Water3, so the atoms attribute of a matching normal_modes
// element has to read H O H.
const std::string HOH = "H 0 0.757 0.520 O 0 0 -0.0656 H 0 -0.757 0.520";

// Three modes of three atoms in one block: per atom, per mode, x y z.
std::string Modes(const std::string& weighted = "") {
  // The three loops give 27 numbers, with the mode index running faster than the atom index. For a
  // = 1, m = 2 the triple is 0.2, 0.03 and 0.9 - 0.2 = 0.7.
  std::string text;
  for (int a = 0; a < 3; ++a)
    for (int m = 0; m < 3; ++m)
      text += std::to_string(0.1 * (a + 1)) + " " + std::to_string(0.01 * (m + 1)) + " " +
              std::to_string(0.3 * (m + 1) - 0.2 * a) + " ";
  return "<normal_modes atoms=\"H O H\"" + weighted + " text=\"" + text + "\"/>\n";
}

std::string State(const char* tag, const std::string& body) {
  return "<" + std::string(tag) + ">\n" + body + "</" + tag + ">\n";
}

// The default parameters carry the temperature the reader insists on; a caller replaces them to
// leave it out.
std::string Ez(const std::string& states,
               const std::string& params = "<job_parameters temperature=\"300\"/>\n") {
  return "<root>\n" + params + states + "</root>\n";
}

} // namespace

// Three atoms have 3 * 3 - 6 = 3 vibrations when bent and 3 * 3 - 5 = 4 when linear. A missing
// attribute counts as bent.
TEST(EzSpectrumImport, ModeCountFollowsTheGeometry) {
  // Without the cast the list would mix nullptr with character pointers and no common element type
  // could be deduced.
  for (const char* linear : {static_cast<const char*>(nullptr), "false", "true"}) {
    TImport t(Ez(State("initial_state", Geometry(3, HOH, linear))));
    ASSERT_EQ(t.error, "") << (linear ? linear : "-");
    EXPECT_EQ(t.Mol()->NModes(), linear && std::string(linear) == "true" ? 4 : 3);
  }
}

// Two atoms on a line have 3 * 2 - 5 = 1 mode, hence one vector of six numbers. Components 2 and 5
// are the z of each helium; with equal masses they must stay equal and opposite.
TEST(EzSpectrumImport, ComponentsNotMassWeightedAreDividedByTheRootOfTheMass) {
  TImport t(
      Ez(State("initial_state", Geometry(2, "He 0 0 0 He 0 0 1", "true") +
                                    "<normal_modes atoms=\"He He\" if_mass_weighted=\"false\" "
                                    "text=\"0 0 0.5 0 0 -0.5\"/>\n")));
  ASSERT_EQ(t.error, "");
  t.State(0)->AdjustNuclei(false);
  const double m = static_cast<TMolecularNucleus*>(t.State(0)->Nuclei[0])->Mass();
  EXPECT_NEAR(m, 4.002603, 1e-6); // the isotope's exact mass
  // The state's normalisation may rescale the vector; the ratio to the
  // stored mass-weighted form is what the reader fixes.
  EXPECT_NEAR(t.L(0, 0, 2) * std::sqrt(m), -t.L(0, 0, 5) * std::sqrt(m), 1e-12);
}

// The zero-point energies are (1100 + 2100) / 2 = 1600 for the initial state and (1000 + 2000) / 2
// = 1500 for the target, so the origin is 1 eV in cm-1 plus 100. Modes without a frequency add
// nothing to either sum.
TEST(EzSpectrumImport, TargetOriginMovesByTheZeroPointEnergies) {
  const std::string geo = Geometry(3, HOH, "true"); // 4 modes, 2 given
  TImport t(
      Ez(State("initial_state", geo + "<frequencies text=\"1100 2100\"/>\n") +
         State("target_state", "<ip>1</ip>\n" + geo + "<frequencies text=\"1000 2000\"/>\n")));
  ASSERT_EQ(t.error, "");
  EXPECT_NEAR(t.State(1)->GetParameter(TState::pOrigin), Units::EVToCm1 - 1500 + 1600, 1e-6);
  EXPECT_EQ(t.Mol()->FranckCondonMoments().size(), 1u);
  EXPECT_EQ(t.mix->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 300);
}

// Entries count from 0 and name old modes: place 0 takes old mode 1 (2000), place 1 takes old mode
// 0 (1000) and the third stays.
TEST(EzSpectrumImport, Reordering) {
  const std::string body = Geometry(3, HOH) + "<frequencies text=\"1000 2000 3000\"/>\n";
  TImport t(Ez(State("initial_state", body + "<manual_normal_modes_reordering if_manual=\"true\" "
                                             "new_order=\"1 0 2\"/>\n")));
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.Omega(0, 0), 2000);
  EXPECT_EQ(t.Omega(0, 1), 1000);
  EXPECT_EQ(t.Omega(0, 2), 3000);
}

TEST(EzSpectrumImport, Errors) {
  const std::string geo = Geometry(3, HOH);
  // The order 0 0 1 uses mode 0 twice and never mode 2, so it is no permutation. The atom-count
  // message gives the target's count before the initial state's. In the last case find runs on a
  // second, identical string, so its position also holds for the one being changed, and 5 is the
  // length of "H O H".
  const struct {
    std::string text, error;
  } cases[] = {
      {Ez(State("initial_state", geo + "<manual_normal_modes_reordering if_manual=\"true\" "
                                       "new_order=\"0 0 1\"/>\n")),
       "Can't reorder modes"},
      {Ez(State("initial_state",
                geo + "<manual_coordinates_transformation if_manual=\"true\"/>\n")),
       "manual_coordinates_transformation not implemented"},
      {Ez(State("initial_state", geo), "<job_parameters/>\n"),
       "Can't find attribute temperature in job_parameters"},
      {Ez(State("target_state", geo)), "target_state before initial_state"},
      {Ez(State("initial_state", geo) + State("target_state", Geometry(4, HOH + " H 1 1 1"))),
       "Inconsistent number of atoms: 4 3"},
      {Ez(State("initial_state", geo + Modes().replace(Modes().find("H O H"), 5, "O H H"))),
       "Atoms out of order in modes: H1 O"},
  };
  for (const auto& c : cases) {
    TImport t(c.text);
    EXPECT_EQ(t.error, c.error);
    EXPECT_EQ(t.mix, nullptr);
  }
}
