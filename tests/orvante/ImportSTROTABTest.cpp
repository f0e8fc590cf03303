// STROTAB input files, written here in their section layout, imported as a
// model: where each key lands, the reports of lines not understood with
// their one closing message, fatal values naming their line, and the
// rigid-rotor levels of the imported constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvante/engine/Mixture.h"
#include "orvante/import/ImportSTROTAB.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "tests/LogCapture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"

namespace {

// Runs one import in its constructor and keeps everything it left behind. A thrown Exception ends
// up in error with mix still null, so a test checks one of them before it uses the accessors,
// which dereference mix unchecked.
struct TImport {
  explicit TImport(const std::string& text) : ms(text), ts(&ms) {
    // Fatal errors quote this name together with the line number.
    ts.FileName = "t.sta";
    // The scripted prompts stand in only until the constructor returns, and record in Asked what
    // the import wanted to tell the user.
    Prompts::TScopedPrompts scope(prompts);
    try {
      mix = ImportSTROTAB::ImportSTROTABFile(ts);
    } catch (const Exception& e) {
      error = e.what();
    }
  }
  // The order of these members matters: ts points at ms, so ms must be built first and destroyed
  // last, and log has to exist before the constructor body runs the import.
  TMemoryStream ms;
  TTextStream ts;
  TScriptedPrompts prompts;
  LogCapture log;
  std::unique_ptr<TMixture> mix;
  std::string error;

  TAsymmetricMolecule* Mol() const {
    return static_cast<TAsymmetricMolecule*>(mix->GetSpecies(0)->GetItem(0));
  }
  // The index counts manifolds only, as the molecule's items also include the transition moment
  // group. 0 is the ground manifold, 1 the excited one, and at() throws for anything beyond.
  TManifold* Manifold(int i) const {
    std::vector<TManifold*> v;
    for (int32_t k = 0; k < Mol()->Count(); ++k)
      if (auto* m = dynamic_cast<TManifold*>(Mol()->GetItem(k))) v.push_back(m);
    return v.at(size_t(i));
  }
  TState* State(int i) const { return static_cast<TState*>(Manifold(i)->GetItem(0)); }
  // The whole text is compared, so a differently worded message is not counted.
  int Informed() const {
    return int(std::count(prompts.Asked.begin(), prompts.Asked.end(),
                          "Inform: Problems with import - see log window"));
  }
};

std::string Section(const std::string& name, const std::string& lines) {
  return "[" + name + "]\n{\n" + lines + "}\n";
}

} // namespace

// Section names and keys are given in mixed case on purpose. The second value for A, written as a
// = 9, neither replaces the 1.5 nor causes a report, and neither does the free text under
// TRANSITIONS.
TEST(STROTAB, TheModelAndWhereKeysLand) {
  TImport t(
      Section("TITLE", "First\n  Second  \n") +
      Section("Ground State", "A = 1.5\na = 9\nB = 1.5d-3\nDELTAJK = 1e-6\nd1 = 2e-6\n"
                              "DELTASJ = 3\nDELTASK = 4\n") +
      Section("EXCITED STATE", "origin = 100\n") +
      Section("CALCULATION PARAMETERS", "JTMAX = 20\njsmin = 1\n") +
      Section("SYMMETRY PARAMETERS", "REPRESENTATION = 2l\nREDUCTION = s\nPOINT_GROUP = cs\n") +
      Section("INTENSITY PARAMETERS", "EE = 3\nTEMPERATURE = 12.5\nY = 0.5\nX = 0\n") +
      Section("CONTOUR PARAMETERS", "BOXES = 500\nRANGEMAX = 10\nFWHM = 0.1\n") +
      Section("TRANSITIONS", "anything at all\n"));
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.Informed(), 0) << t.log.Text();
  TAsymmetricMolecule* mol = t.Mol();
  EXPECT_EQ(mol->GetName(), "Asymmetric Top");
  // Each title line is trimmed and put after a space, which is where the leading blank comes from.
  EXPECT_EQ(mol->GetComment(), " First Second");
  EXPECT_EQ(t.Manifold(0)->GetName(), "Ground");
  EXPECT_TRUE(t.Manifold(0)->GetFlag(TManifold::sInitial));
  EXPECT_EQ(t.Manifold(1)->GetName(), "Excited");
  EXPECT_EQ(t.State(1)->GetName(), "v=0");
  EXPECT_EQ(t.State(1)->GetSetting(TState::sS), 2);
  using S = TAsymmetricTop;
  TState* g = t.State(0);
  EXPECT_EQ(g->GetParameter(S::pA), 1.5);
  // The d of 1.5d-3 is a Fortran exponent and is read like an e.
  EXPECT_EQ(g->GetParameter(S::pB), 0.0015);
  // The slots do not carry the file's names: DELTAJK goes to pdeltaK and d1 to pdeltaJ.
  EXPECT_EQ(g->GetParameter(S::pdeltaK), 1e-6);
  EXPECT_EQ(g->GetParameter(S::pdeltaJ), 2e-6);
  EXPECT_EQ(g->GetParameter(S::pds1), 3);
  EXPECT_EQ(g->GetParameter(S::pds2), 4);
  EXPECT_EQ(t.State(1)->GetParameter(TState::pOrigin), 100);
  // J limits are stored doubled: JTMAX = 20 becomes 40 in the excited manifold and jsmin = 1
  // becomes 2 in the ground one.
  EXPECT_EQ(t.Manifold(1)->GetSetting(TManifold::sJmax), 40);
  EXPECT_EQ(t.Manifold(0)->GetSetting(TManifold::sJmin), 2);
  // The Arabic 2 of the file turns into the Roman II of the setting's own text.
  EXPECT_EQ(mol->SettingToStr(TAsymmetricMolecule::sRepresentation), "IIl");
  EXPECT_TRUE(mol->GetFlag(TAsymmetricMolecule::sSReduction));
  EXPECT_EQ(mol->GetPointGroup(), TAbelianPointGroup::Cs);
  EXPECT_EQ(mol->GetSetting(mol->IndexOfSetting("eeWt")), 3);
  TSimulation* sim = t.mix->GetSimulation(0);
  EXPECT_EQ(sim->GetParameter(TSimulation::pTemperature), 12.5);
  EXPECT_EQ(sim->GetSetting(TSimulation::snDF), 500);
  EXPECT_EQ(sim->GetParameter(TSimulation::pFmax), 10);
  EXPECT_EQ(sim->GetParameter(TSimulation::pGaussian), 0.1);
  // Y alone is non-zero: one moment along b, excited state to ground.
  auto* group = dynamic_cast<TTransitionMoments*>(mol->GetItem(2));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->BraName(), "Excited");
  EXPECT_EQ(group->KetName(), "Ground");
  // X = 0 must add no moment at all, not one of zero strength.
  ASSERT_EQ(group->Count(), 1);
  auto* mu = dynamic_cast<TCartesianTransitionMoment*>(group->GetItem(0));
  ASSERT_NE(mu, nullptr);
  EXPECT_EQ(mu->GetAxis(), TabcAxis::b);
  EXPECT_EQ(mu->GetParameter(TSingleTransitionMoment::pStrength), 0.5);
  EXPECT_EQ(mu->BraName(), "v=0");
}

TEST(STROTAB, ReportsGoOnAndEndInOneMessage) {
  struct TCase {
    std::string text, logged;
  };
  const TCase cases[] = {
      {"[GROUND STATE]\nA = 1\n[EXCITED STATE]\n{\nB = 2\n}\n", "Line 2 Bad start to GROUND STATE"},
      {Section("NONSENSE", "A = 1\n"), "Unknown Section Name:NONSENSE"},
      {Section("GROUND STATE", "A 1\n"), "Bad line:A 1"},
      {Section("GROUND STATE", "Q = 1\n"),
       "Unknown or unimplemented setting in GROUND STATE: Q = 1"},
      {Section("GROUND STATE", "A = x\n"), "Bad value:x"},
      {Section("CALCULATION PARAMETERS", "JSMAX = 2.5\n"), "Bad Value:2.5"},
      {Section("SYMMETRY PARAMETERS", "REPRESENTATION =\n"), "Bad value:"},
      {Section("SYMMETRY PARAMETERS", "REDUCTION =\n"), "Bad value:"},
      {Section("CONTOUR PARAMETERS", "SPEED = 1\n"), "Unknown or unimplemented setting"},
      // A bracket alone names no section (it was read past the line's end).
      {"[\n{\nA = 1\n}\n", "Unknown Section Name:"},
  };
  for (const TCase& c : cases) {
    // These problems are not fatal: the import ends without an exception and returns a model. The
    // details go to the log once, and the user gets a single message.
    TImport t(c.text);
    ASSERT_EQ(t.error, "") << c.text;
    ASSERT_TRUE(t.mix) << c.text;
    EXPECT_EQ(t.log.Count(c.logged), 1) << c.text << t.log.Text();
    EXPECT_EQ(t.Informed(), 1) << c.text;
  }
  // The section after a bad start is still read; a failed value leaves the
  // parameter as it was.
  TImport t(cases[0].text);
  EXPECT_EQ(t.State(1)->GetParameter(TAsymmetricTop::pB), 2);
  // The A = 1 under the bad start was never applied, so the parameter is still 0.
  EXPECT_EQ(t.State(0)->GetParameter(TAsymmetricTop::pA), 0);
  TImport v(Section("CALCULATION PARAMETERS", "JSMAX = x\n"));
  // An empty text also builds the model, with defaults throughout, which saves writing the default
  // limit here.
  EXPECT_EQ(v.Manifold(0)->GetSetting(TManifold::sJmax),
            TImport("").Manifold(0)->GetSetting(TManifold::sJmax));
}

TEST(STROTAB, FatalValuesNameTheFileAndLine) {
  for (const std::string& text : {Section("INTENSITY PARAMETERS", "\nTEMPERATURE = warm\n"),
                                  Section("CONTOUR PARAMETERS", "\nBOXES = many\n"),
                                  Section("SYMMETRY PARAMETERS", "\nPOINT_GROUP = Oh\n")}) {
    TImport t(text);
    EXPECT_FALSE(t.mix) << text;
    // rfind with position 0 can match only at the very start, so this tests a prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(t.error.rfind("Error reading t.sta on line 4", 0), 0u) << t.error;
  }
}

// The space after \x01 in the literal ends the hex escape; a hex digit there would be taken into
// it.
TEST(STROTAB, ControlCharactersOfTheTitleAreDropped) {
  // A project can hold no control character: the title keeps the rest.
  TImport t(std::string("[TITLE]\n{\nFirst\x01 line\n}\n"));
  ASSERT_TRUE(t.mix) << t.error;
  const std::string comment = t.mix->GetSpecies(0)->GetItem(0)->GetComment();
  EXPECT_NE(comment.find("First line"), std::string::npos) << comment;
  TMemoryStream saved;
  // Saving is part of the test, since a control character in the comment would only do harm when
  // the project is written.
  t.mix->SaveToStream(saved, false, nullptr);
  EXPECT_NE(saved.DataString().find("First line"), std::string::npos);
}
