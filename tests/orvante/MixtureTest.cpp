// The project root: project files (old keys included), merging and loading,
// values read from the root, units, simulations tracking a base, the plot
// units and the temperature table, the fit history, correlations, symbolic
// parameter variables, copies and registration.
#include <gtest/gtest.h>

#include "tests/LogCapture.h"
#include "tests/orvante/RotorModel.h"
#include "tests/orvante/ShellFixture.h"
#include "tests/orvante/TestShell.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Progress.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"
#include "wutils/Prompts.h"

namespace {

using MixPtr = std::unique_ptr<TMixture>;
using TR = TResonanceUnits;
using IU = TIntensityUnits;

MixPtr NewMixture() {
  return MixPtr(TMNode::New<TMixture>(nullptr));
}

// Writes the node as a project file would hold it and returns the text. The stream's size is used
// because its memory isn't known to end with a zero byte.
std::string ToText(TMNode* node) {
  TXMLDocument doc;
  node->WriteProperties(&doc, true, true);
  auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
  return std::string(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
}

// Reads project text into a new mixture; `unread` gets the reader's count.
MixPtr FromText(const std::string& text, int32_t* unread = nullptr) {
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "t");
  // The new mixture already has one simulation, so reading has to fill that one and not put
  // another beside it.
  MixPtr m = NewMixture();
  const int32_t n = m->ReadProperties(doc->GetDocumentElement(), true);
  if (unread) *unread = n;
  return m;
}

class MixtureTest : public testing::Test {
protected:
  void SetUp() override { Startup::InitOrvante(); }
  // Tests put lambdas here that refer to their own local mixture. These locals are gone by now, so
  // the callback is dropped before anything can call it.
  void TearDown() override { shell.OnGlobalMixture = nullptr; }
  TTestShell shell;
};

// The new species is owned by the mixture; the pointer is valid only as long as the mixture is.
TSpecies* AddSpecies(TMixture* m, const std::string& name) {
  auto* s = TMNode::New<TSpecies>(m);
  s->SetName(name);
  return s;
}

// ---------------------------------------------------------------------------

TEST_F(MixtureTest, NewMixtureHasOneSimulationAndItsDefaults) {
  // The constructor adds the simulation itself, and this must not count as a change made by the
  // user.
  MixPtr m = NewMixture();
  ASSERT_EQ(m->Count(), 1);
  TSimulation* sim = m->GetSimulation(0);
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->GetName(), "Simulation");
  EXPECT_FALSE(m->Modified());
  EXPECT_EQ(m->GetPrintLevel(), TPrintLevel::plMinimal);
  EXPECT_EQ(m->GetSetting(TMixture::sPrecision), 4);
  EXPECT_EQ(m->GetQuantumNumberFormat(), TQuantumNumberFormat::qftJ);
  EXPECT_EQ(m->GetSetting(TMixture::sFitCycles), 1);
  EXPECT_TRUE(m->GetFlag(TMixture::sAutoReplot));
  EXPECT_TRUE(m->GetFlag(TMixture::sScaledParameters));
  EXPECT_EQ(m->GetSetting(TMixture::sSVDlimit), 5);
  EXPECT_EQ(m->GetParameter(TMixture::pSVDThresh), 1e-6);
  EXPECT_EQ(m->GetParameter(TMixture::pScaleChanges), 1);
  EXPECT_EQ(m->GetParameter(TMixture::pSmallE), 2e-18);
  // The version is kept as one number so that versions can be compared: 11.0.0 is 11000000, just
  // as 6.0.228 is 6000228 in a later test.
  EXPECT_EQ(m->FileVersion, 11000000);

  struct {
    int32_t i;
    double v;
  } params[] = {{TSimulation::pFmin, 0},          {TSimulation::pFmax, 50000},
                {TSimulation::pTemperature, 300}, {TSimulation::pSMargin, -1},
                {TSimulation::pOThreshold, 1e-6}, {TSimulation::pTvib, -1},
                {TSimulation::pTspin, -1},        {TSimulation::pIScale, 1},
                {TSimulation::pPlotSplit, 0.5},   {TSimulation::pMinI, 0.01},
                {TSimulation::pEField, 0}};
  for (auto& p : params)
    EXPECT_EQ(sim->GetParameter(p.i), p.v) << sim->GetParameterNames(p.i);
  EXPECT_EQ(sim->GetIntensityUnits(TSimulation::sIntensityUnits), IU::Normalized);
  EXPECT_EQ(sim->GetSetting(TSimulation::snDF), 2000);
  EXPECT_EQ(sim->GetSetting(TSimulation::sWidthMult), 6);
  for (int32_t s : {TSimulation::sShowSum, TSimulation::sScaleMarkSize, TSimulation::sShowSymmetry,
                    TSimulation::sAutoMin, TSimulation::sAutoMax, TSimulation::sAuto2DY})
    EXPECT_TRUE(sim->GetFlag(s)) << sim->GetSettingNames(s);
  EXPECT_FALSE(sim->GetFlag(TSimulation::sShowFortrat));
  EXPECT_EQ(sim->SettingToStr(TSimulation::sFortratQno), "J");
  EXPECT_EQ(sim->HelpOnParameter(TSimulation::pTemperature), "Rotational temeperature (Kelvin).");
}

TEST_F(MixtureTest, RoundTripKeepsEverySettingAndParameter) {
  MixPtr m = NewMixture();
  std::string text = ToText(m.get());
  // A mixture with a single simulation writes no Simulation element, and settings at their
  // defaults are left out altogether.
  EXPECT_EQ(text.find("<Simulation"), std::string::npos);
  EXPECT_EQ(text.find("PrintLevel"), std::string::npos);
  EXPECT_NE(text.find("Version=\"ORVANTE 11.0.0\""), std::string::npos);

  m->SetPrintLevel(TPrintLevel::plDetail);
  m->SetSetting(TMixture::sPrecision, 7);
  m->SetQuantumNumberFormat(TQuantumNumberFormat::qftJph);
  m->SetParameter(TMixture::pRobust, 0.25);
  // A positive threshold written by this program must not read as an old file's.
  m->SetParameter(TMixture::pSVDThresh, 1e-5);
  m->SetComment("my project");
  TSpecies* s = AddSpecies(m.get(), "CO");
  s->SetParameter(TSpecies::pConcentration, 0.5);
  TSimulation* sim = m->GetSimulation(0);
  sim->SetParameter(TSimulation::pTemperature, 77);
  sim->SetParameter(TSimulation::pGaussian, 0.125);
  sim->SetFloating(TSimulation::pGaussian, true);
  sim->SetIntensityUnits(TSimulation::sIntensityUnits, IU::EinsteinA);
  sim->SetFlag(TSimulation::sShowFortrat, true);
  // Ymin is written only when AutoMin is off, so the flag is cleared to let the -3 below survive
  // the round trip.
  sim->SetFlag(TSimulation::sAutoMin, false);
  sim->SetParameter(TSimulation::pYmin, -3);

  text = ToText(m.get());
  EXPECT_NE(text.find("PrintLevel=\"plDetail\""), std::string::npos);
  // Even with changed values there is no Simulation element: the properties of a sole simulation
  // are written with those of the mixture and find their way back from there.
  EXPECT_EQ(text.find("<Simulation"), std::string::npos);
  // Starts at -1, so that a 0 can only have come from the reader.
  int32_t unread = -1;
  MixPtr r = FromText(text, &unread);
  EXPECT_EQ(unread, 0);
  EXPECT_TRUE(r->SameSettingsAs(m.get()));
  // Parameters are numbered from 1 up to and including GetNParameters(); the loop over the
  // simulation below follows the same rule.
  for (int32_t i = 1; i <= m->GetNParameters(); ++i)
    EXPECT_EQ(r->GetParameter(i), m->GetParameter(i)) << m->GetParameterNames(i);
  EXPECT_EQ(r->GetComment(), "my project");
  EXPECT_TRUE(r->GetFlag(TMixture::sScaledParameters));
  ASSERT_NE(r->GetSpecies(0), nullptr);
  EXPECT_EQ(r->GetSpecies(0)->GetParameter(TSpecies::pConcentration), 0.5);
  TSimulation* rs = r->GetSimulation(0);
  // Null here means that the reader filled the simulation the new mixture already had.
  ASSERT_EQ(r->GetSimulation(1), nullptr);
  EXPECT_TRUE(rs->SameSettingsAs(sim));
  for (int32_t i = 1; i <= sim->GetNParameters(); ++i)
    EXPECT_EQ(rs->GetParameter(i), sim->GetParameter(i)) << sim->GetParameterNames(i);
  EXPECT_TRUE(rs->GetFloating(TSimulation::pGaussian));
  EXPECT_EQ(rs->GetIntensityUnits(TSimulation::sIntensityUnits), IU::EinsteinA);
  EXPECT_EQ(rs->GetName(), "Simulation");

  // Two simulations: each writes its own element; the second keeps what it overrides.
  auto* second = TMNode::New<TSimulation>(m.get());
  // The second simulation follows the first for all values it doesn't set itself, so this is its
  // one override.
  second->SetParameter(TSimulation::pTemperature, 500);
  text = ToText(m.get());
  size_t first = text.find("<Simulation");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("<Simulation", first + 1), std::string::npos);
  r = FromText(text, &unread);
  EXPECT_EQ(unread, 0);
  ASSERT_NE(r->GetSimulation(1), nullptr);
  EXPECT_EQ(r->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 77);
  EXPECT_EQ(r->GetSimulation(1)->GetParameter(TSimulation::pTemperature), 500);
  // The override survives as an override. Gaussian isn't one: its 0.125 is still taken from the
  // first simulation after reading.
  EXPECT_TRUE(r->GetSimulation(1)->ParameterOverridden(TSimulation::pTemperature));
  EXPECT_FALSE(r->GetSimulation(1)->ParameterOverridden(TSimulation::pGaussian));
  EXPECT_EQ(r->GetSimulation(1)->GetParameter(TSimulation::pGaussian), 0.125);
}

TEST_F(MixtureTest, OldKeysOfProjectFiles) {
  // Old files store the print level as a number. Values beyond the ends are held at the ends, so
  // -6 gives plNone and 5 gives plAll, and some neighbours share a level, such as -3 and -2. The
  // last row shows that a name is read as it stands.
  struct {
    const char* text;
    TPrintLevel level;
  } levels[] = {{"-6", TPrintLevel::plNone},
                {"-5", TPrintLevel::plNone},
                {"-4", TPrintLevel::plDefault},
                {"-3", TPrintLevel::plMinimal},
                {"-2", TPrintLevel::plMinimal},
                {"-1", TPrintLevel::plDetail},
                {"0", TPrintLevel::plLineList},
                {"1", TPrintLevel::plEigenVectors},
                {"2", TPrintLevel::plHamiltonian},
                {"3", TPrintLevel::plMatrices},
                {"4", TPrintLevel::plAll},
                {"5", TPrintLevel::plAll},
                {"plEigenVectors", TPrintLevel::plEigenVectors}};
  for (auto& c : levels) {
    int32_t unread = -1;
    MixPtr m = FromText(std::string("<Mixture PrintLevel=\"") + c.text + "\"/>", &unread);
    EXPECT_EQ(m->GetPrintLevel(), c.level) << c.text;
    EXPECT_EQ(unread, 0);
  }
  EXPECT_EQ(FromText("<Mixture DoubleQnos=\"true\"/>")->GetQuantumNumberFormat(),
            TQuantumNumberFormat::qft2J);
  // When both keys are present the old one decides: DoubleQnos is false, so the 2J beside it is
  // overruled.
  EXPECT_EQ(FromText("<Mixture DoubleQnos=\"false\" QuantumNumberFormat=\"2J\"/>")
                ->GetQuantumNumberFormat(),
            TQuantumNumberFormat::qftJ);
  {
    TScriptedPrompts prompts;
    Prompts::TScopedPrompts scope(prompts);
    int32_t unread = -1;
    FromText("<Mixture ContourFile=\"x\"/>", &unread);
    FromText("<Mixture ContourFile=\"0\"/>");
    EXPECT_EQ(unread, 0);
    // Two files were read but only one message was shown: a ContourFile of "0" is accepted in
    // silence. The key counts as read even though it no longer sets anything.
    ASSERT_EQ(prompts.Asked.size(), 1u);
    EXPECT_EQ(
        prompts.Asked[0],
        "Inform: ContourFile setting in Mixture must now be set in Overlay properties instead");
  }
  // Begins with the bracket that closes the Mixture start tag, so that the version can be put in
  // front of it.
  const std::string thresh = "><Parameter Name=\"SVDThresh\" Value=\"1e-5\"/></Mixture>";
  // A file up to 8.3.389 that has a positive SVDThresh is read with scaled parameters off. From
  // 8.3.390 on the threshold says nothing about scaling, and an old file without a threshold keeps
  // the default, on.
  EXPECT_FALSE(
      FromText("<Mixture Version=\"8.3.389\"" + thresh)->GetFlag(TMixture::sScaledParameters));
  EXPECT_TRUE(
      FromText("<Mixture Version=\"8.3.390\"" + thresh)->GetFlag(TMixture::sScaledParameters));
  EXPECT_TRUE(FromText("<Mixture Version=\"8.3.389\"/>")->GetFlag(TMixture::sScaledParameters));

  const std::string einstein = "\" IntensityUnits=\"EinsteinA\"/>";
  // The name EinsteinA changed its meaning after 6.0.228: up to that version it is read as
  // EinsteinASum, from 6.0.229 on as EinsteinA.
  EXPECT_EQ(FromText("<Mixture Version=\"6.0.228" + einstein)
                ->GetSimulation(0)
                ->GetIntensityUnits(TSimulation::sIntensityUnits),
            IU::EinsteinASum);
  EXPECT_EQ(FromText("<Mixture Version=\"6.0.229" + einstein)
                ->GetSimulation(0)
                ->GetIntensityUnits(TSimulation::sIntensityUnits),
            IU::EinsteinA);
  // The rule also holds for units in a Simulation element of their own, which takes the version
  // from the Mixture around it.
  EXPECT_EQ(FromText("<Mixture Version=\"6.0.228\"><Simulation IntensityUnits=\"EinsteinA\"/>"
                     "<Simulation/></Mixture>")
                ->GetSimulation(0)
                ->GetIntensityUnits(TSimulation::sIntensityUnits),
            IU::EinsteinASum);

  try {
    // The first Correlations element is accepted even though it is empty; it is the second one
    // that stops the read.
    FromText("<Mixture Name=\"P\"><Correlations/><Correlations/></Mixture>");
    ADD_FAILURE() << "two correlations objects were read";
  } catch (const EReportException& e) {
    EXPECT_EQ(std::string(e.what()), "Duplicate Correlations Object in ");
  }
}

TEST_F(MixtureTest, MergingAndLoadingFiles) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  // Takes the base class, so the same text can be merged into a mixture or into one of its
  // simulations.
  auto merge = [](TStreamableMNode* node, const std::string& text, bool warn) {
    TMemoryStream ms(text);
    return node->MergeFromStream(ms, "f.ovt", warn);
  };
  MixPtr m = NewMixture();
  // An element of the node's own kind sets properties on the node itself; one of a child's kind,
  // as in the next merge, is added as a child.
  EXPECT_EQ(merge(m.get(), "<Mixture Precision=\"6\"/>", true), 0);
  EXPECT_EQ(m->GetSetting(TMixture::sPrecision), 6);
  EXPECT_EQ(merge(m.get(), "<Species Name=\"NO\"/>", true), 0);
  ASSERT_NE(m->GetSpecies(0), nullptr);
  EXPECT_EQ(m->GetSpecies(0)->GetName(), "NO");
  {
    LogCapture log;
    TSimulation* sim = m->GetSimulation(0);
    // A simulation can't hold a species, so the item counts as unread. It is named in the log, and
    // as warnings were asked for the user is told as well.
    EXPECT_EQ(merge(sim, "<Species Name=\"OH\"/>", true), 1);
    EXPECT_EQ(log.Count("Unrecognized item - TSpecies"), 1);
    EXPECT_EQ(prompts.Asked.back(), "Inform: Warning - 1 unread item(s); see log for details");
  }
  const size_t asked = prompts.Asked.size();
  // An unknown root element gives 0 and no message, and the mixture keeps its two children, the
  // simulation and the species.
  EXPECT_EQ(merge(m.get(), "<Nonsense A=\"1\"/>", true), 0);
  EXPECT_EQ(prompts.Asked.size(), asked);
  EXPECT_EQ(m->Count(), 2);

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvante_mixture_test";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "first.ovt").string();
  int names = 0;
  struct TCounter {
    int* n;
    TMNode* node;
    void Changed(TMNode* s, TMNodeChange, int32_t) {
      // Compares the sender, so that name changes in other nodes are not counted.
      if (s == node) ++*n;
    }
  } counter{&names, m.get()};
  const auto listener = OnMNodeChange::Of<&TCounter::Changed>(&counter);
  MNode::AddMNodeNotification(listener, {TMNodeChange::mnNameChange});
  m->SaveToFile(file);
  // Saving renames the mixture after the file, which gives one notification. The second save finds
  // the name already right and must not announce it again.
  EXPECT_EQ(names, 1);
  EXPECT_EQ(m->GetName(), "first.ovt");
  m->SaveToFile(file);
  EXPECT_EQ(names, 1);
  // Taken off while counter, whose address the listener holds, is still in scope.
  MNode::RemoveMNodeNotification(listener);
  EXPECT_FALSE(m->Modified());

  MixPtr loaded = NewMixture();
  TFileStream fs(file, fmOpenRead);
  EXPECT_EQ(loaded->LoadFromStream(fs, file, true), 0);
  EXPECT_EQ(loaded->GetName(), "first.ovt");
  // The folder is absolute and ends with a slash, whatever form the file name was given in.
  EXPECT_EQ(loaded->FileDirectory, std::filesystem::absolute(dir).string() + "/");
  EXPECT_EQ(loaded->GetSetting(TMixture::sPrecision), 6);
  EXPECT_FALSE(loaded->Modified());
  std::filesystem::remove_all(dir);
}

TEST_F(MixtureTest, ValuesReadFromTheRoot) {
  // A simulation with no mixture above it has no root to ask, so it has to supply defaults of its
  // own.
  std::unique_ptr<TSimulation> lone(TMNode::New<TSimulation>(nullptr));
  EXPECT_EQ(lone->Precision(), 4);
  EXPECT_EQ(lone->BoltzmannConstant(), Units::BoltzmannConstants[0]);
  EXPECT_EQ(lone->QuantumNumberFormat(), TQuantumNumberFormat::qftJ);
  MixPtr global = NewMixture();
  global->SetQuantumNumberFormat(TQuantumNumberFormat::qft2J);
  // Stands in for the open project. A node without a root takes the quantum number format from
  // there, as the next check shows.
  shell.OnGlobalMixture = [&] { return global.get(); };
  EXPECT_EQ(lone->QuantumNumberFormat(), TQuantumNumberFormat::qft2J);
  // Quantum numbers are held doubled. In the 2J format the stored 3 is therefore printed as it is.
  EXPECT_EQ(lone->QuantumNumberToStr(3), "3");

  MixPtr m = NewMixture();
  m->SetSetting(TMixture::sPrecision, 8);
  m->SetUnits(TMixture::sUnits, TR::MHz);
  TSimulation* sim = m->GetSimulation(0);
  EXPECT_EQ(sim->Precision(), 8);
  // The constant follows the mixture's energy units: the second table entry for MHz, while the
  // node without a root uses the first.
  EXPECT_EQ(sim->BoltzmannConstant(), Units::BoltzmannConstants[1]);
  // The node's own mixture comes before the global one, which is still set to 2J here.
  EXPECT_EQ(sim->QuantumNumberFormat(), TQuantumNumberFormat::qftJ);
  // Read in the J format and stored doubled, so "2.5" becomes 5.
  EXPECT_EQ(sim->StrToQuantumNumber("2.5"), 5);
  try {
    sim->StrToQuantumNumber("x");
    ADD_FAILURE();
  } catch (const EReportException& e) {
    EXPECT_EQ(std::string(e.what()), "Bad quantum number format:x");
  }

  std::unique_ptr<TSpecies> outside(TMNode::New<TSpecies>(nullptr));
  // A node outside any mixture reports the largest 32-bit number, so a test for an old file
  // version can never apply to it.
  EXPECT_EQ(Mixture::ReadVersion(outside.get()), 2147483647);
  EXPECT_EQ(Mixture::ReadVersion(sim), 11000000);
  m->FileVersion = 6000228; // pasted elements carry no version: they read as current
  m->BeginPaste();
  EXPECT_EQ(Mixture::ReadVersion(sim), 11000000);
}

TEST_F(MixtureTest, SubPropertiesOfTheMixture) {
  MixPtr m = NewMixture();
  std::string message;
  const TValueInfo v = m->SubPropInfo("Temperature", message, false);
  // The mixture has no Temperature of its own, so the name is passed on to its first simulation
  // and the result names the node that really holds the value.
  EXPECT_EQ(v.Node, m->GetSimulation(0)); // looked for in the first simulation too
  EXPECT_EQ(message, "");
  m->SetSubPropValue("LineWindow.Width", "5"); // no stored line window: nothing happens
  // Elements are created by the same document they are appended to; the width has to land in this
  // tree to be saved.
  TDOMElement* settings = m->FormSettings->CreateElement("FormSettings");
  m->FormSettings->AppendChild(settings);
  TDOMElement* window = m->FormSettings->CreateElement("LineWindow");
  settings->AppendChild(window);
  // The start-up's finder is put back, for the tests that run after this one.
  const auto finder = LineNoForm::FindLineWindowNodeHook;
  // The hook holds a pointer into the mixture's settings, one more reason why it has to be
  // replaced again before the mixture is destroyed.
  LineNoForm::FindLineWindowNodeHook = [window](TXMLDocument*) { return window; };
  m->SetSubPropValue("LineWindow.Width", "5");
  EXPECT_EQ(window->GetAttribute("Width"), "5");
  LineNoForm::FindLineWindowNodeHook = finder;
  // The stored window settings travel with the project.
  int32_t unread = -1;
  MixPtr r = FromText(ToText(m.get()), &unread);
  EXPECT_EQ(unread, 0);
  // The settings are taken out of the project element while reading and kept in a document of
  // their own, whose root is the FormSettings element.
  TDOMElement* kept = r->FormSettings->GetDocumentElement();
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(kept->GetFirstChild(), nullptr);
  EXPECT_EQ(static_cast<TDOMElement*>(kept->GetFirstChild())->GetAttribute("Width"), "5");
}

TEST_F(MixtureTest, IntensityUnitsMarkModifiedOnlyAcrossPopulationUnits) {
  // Changing the units marks the simulation as modified only when exactly one side is a population
  // unit, PopDist or NormPopDist. Normalized to PopDist crosses that border; PopDist to
  // NormPopDist stays within it. Every real change is announced, and setting the same unit again
  // isn't.
  struct {
    IU from, to;
    bool notified, modified;
  } cases[] = {{IU::Normalized, IU::EinsteinA, true, false},
               {IU::Normalized, IU::PopDist, true, true},
               {IU::NormPopDist, IU::Squared, true, true},
               {IU::PopDist, IU::NormPopDist, true, false},
               {IU::Squared, IU::Squared, false, false}};
  for (auto& c : cases) {
    MixPtr m = NewMixture();
    TSimulation* sim = m->GetSimulation(0);
    sim->SetIntensityUnits(TSimulation::sIntensityUnits, c.from);
    // Setting the starting unit may already have marked the simulation, so the flag is cleared
    // before the step under test.
    m->SetThisModified(false);
    int n = 0;
    struct TCount {
      int* n;
      void On(TMNode*, TMNodeChange, int32_t i) {
        if (i == TSimulation::sIntensityUnits) ++*n;
      }
    } count{&n};
    const auto l = OnMNodeChange::Of<&TCount::On>(&count);
    // Added only after the starting unit is set, so that this first change isn't counted.
    MNode::AddMNodeNotification(l, {TMNodeChange::mnSettingChange});
    sim->SetIntensityUnits(TSimulation::sIntensityUnits, c.to);
    MNode::RemoveMNodeNotification(l);
    // Tests for exactly one notification, so a change announced twice fails as well.
    EXPECT_EQ(n == 1, c.notified) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(sim->Modified(), c.modified) << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(sim->GetIntensityUnits(TSimulation::sIntensityUnits), c.to);
  }
}

TEST_F(MixtureTest, ClearingTheRootCache) {
  MixPtr m = NewMixture();
  int cleared = 0;
  int32_t index = -1;
  struct TCount {
    int* n;
    int32_t* index;
    void On(TMNode*, TMNodeChange, int32_t i) {
      ++*n;
      *index = i;
    }
  } count{&cleared, &index};
  const auto l = OnMNodeChange::Of<&TCount::On>(&count);
  MNode::AddMNodeNotification(l, {TMNodeChange::mnCacheCleared});
  // Nothing is cached yet, so even a full clear stays silent.
  m->ClearCache(true);
  EXPECT_EQ(cleared, 0);
  // Set by hand in place of a calculation, which is enough for the clear to have something to do.
  m->CachedInformationPresent = true;
  m->ClearCache(false); // a partial clear only tells the views
  EXPECT_EQ(cleared, 1);
  EXPECT_TRUE(m->CachedInformationPresent);
  // The full clear sends one more notification, with index 0, and resets the flag. That makes the
  // repeated call below do nothing.
  m->ClearCache(true);
  EXPECT_EQ(cleared, 2);
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(m->CachedInformationPresent);
  m->ClearCache(true);
  EXPECT_EQ(cleared, 2);

  // A field set to its value clears nothing; NaN always clears.
  TSimulation* sim = m->GetSimulation(0);
  m->CachedInformationPresent = true;
  // The field is already 0, so no cached result becomes stale and the count stays at 2.
  sim->SetParameter(TSimulation::pEField, 0);
  EXPECT_EQ(cleared, 2);
  // NaN is unequal to every value, itself included, so setting it always counts as a change.
  sim->SetParameter(TSimulation::pEField, NAN);
  EXPECT_EQ(cleared, 3);
  EXPECT_FALSE(m->CachedInformationPresent);
  MNode::RemoveMNodeNotification(l);
}

TEST_F(MixtureTest, EnergyUnits) {
  MixPtr m = NewMixture();
  m->SetParameter(TMixture::pSmallE, 1e-10); // an edited value is discarded
  m->SetEUnits(TR::MHz);
  // SmallE is set anew from its default: 2e-18 cm-1 times 29979.2458 MHz per cm-1 is
  // 5.99584916e-14. Converting the edited 1e-10 would give a far larger number.
  EXPECT_NEAR(m->GetParameter(TMixture::pSmallE), 5.99584916e-14, 1e-24);

  m = NewMixture();
  TSimulation* sim = m->GetSimulation(0);
  m->SetParameter(TMixture::pRobust, 1);
  sim->SetParameter(TSimulation::pRefWidth, 2);
  sim->SetParameter(TSimulation::pFmax, 1000);
  m->SetParameter(TMixture::pSVDThresh, 1e-5);
  int outside = 0;
  struct TWatch {
    int* outside;
    void On(TMNode*, TMNodeChange, int32_t) {
      // Each notification has to arrive inside exactly one global update, so that views can wait
      // until all values are in the new units and never draw a mixture of old and new.
      if (Global::GlobalUpdateCount() != 1) ++*outside;
    }
  } watch{&outside};
  const auto l = OnMNodeChange::Of<&TWatch::On>(&watch);
  MNode::AddMNodeNotification(l, {TMNodeChange::mnParameterChange, TMNodeChange::mnSettingChange});
  // The order in which CycleUnits steps through the units; the fourth call comes back to the
  // first.
  const TR steps[] = {TR::cm1, TR::MHz, TR::Kelvin, TR::eV, TR::cm1};
  double robust = 1, ref = 2;
  for (int k = 0; k < 4; ++k) {
    // The expected values are multiplied up alongside, so each step is checked against the whole
    // chain of conversions before it.
    const double f = double(Units::ConversionFactor(steps[k], steps[k + 1]));
    m->CycleUnits();
    robust *= f;
    ref *= f;
    EXPECT_EQ(m->GetEUnits(), steps[k + 1]);
    // The allowed error grows with the value, because the numbers change by orders of magnitude
    // between the units.
    EXPECT_NEAR(m->GetParameter(TMixture::pRobust), robust, std::fabs(robust) * 1e-12);
    EXPECT_NEAR(sim->GetParameter(TSimulation::pRefWidth), ref, std::fabs(ref) * 1e-12);
    // Only energies are converted. The temperature stays in Kelvin, Fmax belongs to the plot
    // units, and the others are plain numbers.
    EXPECT_EQ(sim->GetParameter(TSimulation::pTemperature), 300);
    EXPECT_EQ(sim->GetParameter(TSimulation::pFmax), 1000);
    EXPECT_EQ(sim->GetParameter(TSimulation::pIScale), 1);
    EXPECT_EQ(m->GetParameter(TMixture::pSVDThresh), 1e-5);
    EXPECT_EQ(m->GetParameter(TMixture::pScaleChanges), 1);
  }
  MNode::RemoveMNodeNotification(l);
  EXPECT_EQ(outside, 0);
  // The update that was opened for the change has been closed again.
  EXPECT_EQ(Global::GlobalUpdateCount(), 0);
}

TEST_F(MixtureTest, SecondSimulationTracksTheFirst) {
  MixPtr m = NewMixture();
  TSimulation* base = m->GetSimulation(0);
  base->SetParameter(TSimulation::pTemperature, 20);
  auto* copy = TMNode::New<TSimulation>(m.get());
  // A simulation added to a mixture that already has one takes the first as its base and shows the
  // base's values until it is given its own.
  EXPECT_EQ(copy->BaseNode(), base);
  EXPECT_EQ(copy->GetParameter(TSimulation::pTemperature), 20);
  EXPECT_EQ(copy->SettingToStr(TSimulation::snDF), "Track");

  copy->SetSetting(TSimulation::snDF, 500);
  EXPECT_EQ(copy->SettingToStr(TSimulation::snDF), "500");
  int notified = 0;
  struct TCount {
    int* n;
    void On(TMNode*, TMNodeChange, int32_t i) {
      if (i == TSimulation::snDF) ++*n;
    }
  } count{&notified};
  const auto l = OnMNodeChange::Of<&TCount::On>(&count);
  MNode::AddMNodeNotification(l, {TMNodeChange::mnSettingChange});
  // The word "Track" gives up the override instead of being read as a number, and must be
  // announced once, like any other change.
  copy->SetSettingFromStr(TSimulation::snDF, "Track");
  MNode::RemoveMNodeNotification(l);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(copy->SettingOverridden(TSimulation::snDF));
  EXPECT_EQ(copy->SettingToStr(TSimulation::snDF), "Track");

  copy->SetParameter(TSimulation::pTemperature, 50);
  EXPECT_TRUE(copy->ParameterOverridden(TSimulation::pTemperature));
  // Changed while the copy still has its own 50, so the 30 read below can only come from the base
  // and not from a value remembered earlier.
  base->SetParameter(TSimulation::pTemperature, 30);
  // NaN isn't stored as a temperature: it drops the override and lets the parameter follow the
  // base again.
  copy->SetParameter(TSimulation::pTemperature, NAN);
  EXPECT_FALSE(copy->ParameterOverridden(TSimulation::pTemperature));
  EXPECT_EQ(copy->GetParameter(TSimulation::pTemperature), 30);

  // Tracked values and Ymin under AutoMin are not written.
  copy->SetParameter(TSimulation::pGaussian, 0.5);
  // An override like Gaussian above, but AutoMin is on, so the value would be worked out anew
  // anyway and is left out of the file.
  copy->SetParameter(TSimulation::pYmin, 7);
  TXMLDocument doc;
  TDOMElement* e = copy->WriteProperties(&doc, true, true);
  EXPECT_EQ(copy->FindFloatableValue(e, "Temperature"), nullptr);
  EXPECT_EQ(copy->FindFloatableValue(e, "Ymin"), nullptr);
  EXPECT_NE(copy->FindFloatableValue(e, "Gaussian"), nullptr);
  EXPECT_EQ(e->GetAttributeNode("nDF"), nullptr);
  EXPECT_EQ(copy->GetFlag(TSimulation::sAutoMin), true);
}

TEST_F(MixtureTest, ChangingPlotUnits) {
  MixPtr m = NewMixture();
  TSimulation* sim = m->GetSimulation(0);
  sim->SetParameter(TSimulation::pGaussian, 2);
  sim->SetParameter(TSimulation::pLorentzian, 1);
  sim->SetParameter(TSimulation::pFoffset, 3);
  // The lower limit 0 has no wavelength, so it is first raised to 5000 cm-1. The limits then
  // become 1e7 / 5000 = 2000 nm and 1e7 / 50000 = 200 nm, so Fmin ends up larger than Fmax.
  sim->ChangePlotUnits(TR::nmVac);
  // The range is first 5000 .. 50000 cm-1, the centre 27500 cm-1.
  EXPECT_NEAR(sim->GetParameter(TSimulation::pFmin), 2000, 1e-9);
  EXPECT_NEAR(sim->GetParameter(TSimulation::pFmax), 200, 1e-10);
  const double c = 27500;
  EXPECT_NEAR(sim->GetParameter(TSimulation::pGaussian),
              double(Units::ConvertWidth(2, c, TR::cm1, TR::nmVac)), 1e-15);
  // A width is converted at the centre of the range: 1 cm-1 at 27500 cm-1 is 1e7 / 27500^2, about
  // 0.0132 nm.
  EXPECT_NEAR(sim->GetParameter(TSimulation::pLorentzian), 1e7 / (c * c), 1e-15);
  // Wavelength falls as wavenumber rises, so the offset of 3 cm-1 changes sign and becomes about
  // -0.0397 nm.
  EXPECT_NEAR(sim->GetParameter(TSimulation::pFoffset), -3e7 / (c * c), 1e-15);
  EXPECT_EQ(sim->GetUnits(TSimulation::sPlotUnits), TR::nmVac);

  // Between two frequency-like units the offset keeps its sign; from a
  // wavelength unit to a frequency the centre is taken in the old units.
  sim->SetUnits(TSimulation::sPlotUnits, TR::cm1);
  sim->SetParameter(TSimulation::pFmin, 1000);
  sim->SetParameter(TSimulation::pFmax, 3000);
  sim->SetParameter(TSimulation::pFoffset, 1);
  sim->ChangePlotUnits(TR::MHz);
  // Between cm-1 and MHz the relation is a plain factor, so the offset of 1 becomes SpeedOfLight4
  // wherever the centre lies.
  EXPECT_NEAR(sim->GetParameter(TSimulation::pFoffset), Units::SpeedOfLight4, 1e-9);
  EXPECT_NEAR(sim->GetParameter(TSimulation::pFmax), 3000 * Units::SpeedOfLight4, 1e-6);
  sim->ChangePlotUnits(TR::MHz); // the same units change nothing
  EXPECT_NEAR(sim->GetParameter(TSimulation::pFmax), 3000 * Units::SpeedOfLight4, 1e-6);
}

TEST_F(MixtureTest, SimulationHeaderShowsTheIntensityFactor) {
  MixPtr m = NewMixture();
  TSimulation* sim = m->GetSimulation(0);
  sim->SetIntensityUnits(TSimulation::sIntensityUnits, IU::EinsteinA);
  LogCapture log;
  sim->PrettyPrintHeader(Worker::Log(), TPrintLevel::plMinimal, "");
  const double f = Units::IntensityFactor(1, TR::cm1, IU::EinsteinA, TTransitionType::ttDipole);
  // The first number is a third of the second: the factor as the simulation applies it, followed
  // by the one taken straight from Spol.
  EXPECT_EQ(log.Text(), "Simulation: Simulation\n  Intensity factor:" + FloatToStr(f / 3) + " (" +
                            FloatToStr(f) + " from Spol)\n");

  TNodeCommandList menu;
  sim->AddHandlersToMenu(menu);
  ASSERT_FALSE(menu.empty());
  // The table has to be the last command of a simulation's menu, while the level lists belong to
  // the species only, where they come first.
  EXPECT_EQ(menu.back().Caption, "Temperature Table");
  for (auto& c : menu)
    EXPECT_NE(c.Caption, "Level List by energy");
  TNodeCommandList species;
  AddSpecies(m.get(), "X")->AddHandlersToMenu(species);
  ASSERT_GE(species.size(), 3u);
  EXPECT_EQ(species[0].Caption, "Level List by symmetry");
  EXPECT_EQ(species[1].Caption, "Level List by energy");
  EXPECT_EQ(species[2].Caption, "Partition Function Table");
}

// A plot whose value at the middle point is the temperature squared; one
// temperature can report an error or raise.
class TFakePlot : public TTablePlot {
public:
  // Static because the plots are made deep inside TemperatureTable, where the test can't reach
  // them. -1 matches no temperature, so neither failure is active by default.
  static inline double failAt = -1, raiseAt = -1;
  static inline int made = 0;
  // A plot can fail in two ways: raising leaves the whole table, while an error handed back
  // through e concerns only the one temperature.
  void MakeFromSimulation(TSimulation* sim, std::unique_ptr<Exception>& e) override {
    t = sim->GetParameter(TSimulation::pTemperature);
    ++made;
    if (t == raiseAt) throw EReportException("plot failed");
    if (t == failAt) e = std::make_unique<EReportException>("no lines");
  }
  void Convolute() override { convoluted = true; }
  double GetPlot(int32_t point) override {
    EXPECT_EQ(point, 1000);
    // The value may only be asked for after the convolution, so the order of calls is part of what
    // is tested.
    EXPECT_TRUE(convoluted);
    return t * t;
  }
  bool IntegratedUnits() const override { return false; }
  double t = 0;
  bool convoluted = false;
};

TEST_F(MixtureTest, TemperatureTable) {
  MixPtr m = NewMixture();
  TSimulation* sim = m->GetSimulation(0);
  // The hook is shared by the whole program; the installed one is kept so that it can be put back
  // at the end.
  const auto installed = SpectrumPlot::MakeTablePlotHook; // the spectrum plot's
  SpectrumPlot::MakeTablePlotHook = nullptr;
  EXPECT_THROW(sim->TemperatureTable(sim), Exception); // no plot installed
  SpectrumPlot::MakeTablePlotHook = [](TSimulation*, TR, bool) {
    return std::unique_ptr<TTablePlot>(new TFakePlot);
  };
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  // The middle of the plot is point 1000 of 2000. These points span 1999 intervals between 0 and
  // 50000, which puts it at about 25012.5 cm-1 and not at 25000.
  const double c = 0 + 1000 * 50000.0 / 1999;
  const std::string where = FloatToStr(c) + " cm-1";
  const std::string header = "Temperature Dependence at " + where + "\n    T/K   Intensity/(" +
                             Units::NameOfIntensityUnit(IU::Normalized, false, false, TR::cm1) +
                             ")\n";
  {
    LogCapture log;
    prompts.Texts.push_back("100");
    sim->TemperatureTable(sim);
    // A single number is a step: the table runs up to the simulation's own 300 K. Its first row is
    // at 1 K, as 0 K would make no sense, and each value is the temperature squared.
    EXPECT_EQ(log.Text(), header + "1 1\n100 10000\n200 40000\n300 90000\n");
  }
  EXPECT_EQ(prompts.Asked.back(), "AskText: Temperature step size, or list of temperatures:");
  {
    LogCapture log;
    TFakePlot::failAt = 150;
    // A comma turns the answer into a list of temperatures, and the spaces around them are
    // ignored.
    prompts.Texts.push_back(" 50, 150 ");
    sim->TemperatureTable(sim);
    // The error that the plot hands back is printed in the row of its temperature instead of a
    // value.
    EXPECT_EQ(log.Text(), header + "50 2500\n150 no lines\n");
    // The table changes the simulation's temperature for each row, so the 300 has to be put back
    // at the end.
    EXPECT_EQ(sim->GetParameter(TSimulation::pTemperature), 300);
  }
  // The trimmed answer is remembered.
  EXPECT_EQ(TSimulation::LastTemperatureAnswer, "50, 150");
  TFakePlot::raiseAt = 200;
  prompts.Texts.push_back("100");
  // The exception passes through, but the temperature is restored and the progress display closed
  // on the way out, as the next two checks show.
  EXPECT_THROW(sim->TemperatureTable(sim), EReportException);
  EXPECT_EQ(sim->GetParameter(TSimulation::pTemperature), 300);
  EXPECT_EQ(Progress::Level(), -1);
  // A step that never reaches the temperature is refused before any change.
  for (const char* bad : {"0", "nan", "", "-0"}) {
    // Reset for each answer; staying at 0 proves that the step was refused before a plot was made.
    TFakePlot::made = 0;
    prompts.Texts.push_back(bad);
    try {
      sim->TemperatureTable(sim);
      ADD_FAILURE() << bad;
    } catch (const EReportException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Bad temperature step: ") + bad);
    }
    EXPECT_EQ(TFakePlot::made, 0);
  }
  prompts.Texts.push_back(TScriptedPrompts::Cancel);
  sim->TemperatureTable(sim);
  // Cancel ends the command without an error and leaves the remembered answer alone. It is still
  // "-0" from the loop, so refused answers are remembered as well.
  EXPECT_EQ(TSimulation::LastTemperatureAnswer, "-0");
  SpectrumPlot::MakeTablePlotHook = installed;
  // Static members outlive the test, so they go back to the values that match no temperature.
  TFakePlot::failAt = TFakePlot::raiseAt = -1;
}

} // namespace

// A project saved, loaded and saved again is the same file: the correlations
// keep their rows and columns (the parameters in the model's order, not the
// order a reader met them), the comments at the top stay, and a matrix of
// zeros leaves no empty element behind.
TEST_F(MixtureTest, ASaveOfALoadedProjectIsTheSameFile) {
  TTempFolder dir;
  TRotorModel r;
  TRotorState* Y = r.AddState(r.Man, "Y");
  // Null means that the model was set up without an error.
  ASSERT_EQ(r.Fixup(), nullptr);
  TCorrelations* c = r.Mix->Correlations();
  // Names a parameter by its node and index, leaving out the value, which the correlation list
  // doesn't need here.
  auto param = [](TMNode* n, int32_t i) {
    TParameter p;
    p.Node = n;
    p.Index = i;
    return p;
  };
  // Listed against the model's order, with zeros between them.
  c->Parameters = {param(Y, TState::pOrigin), param(r.State, TRotorState::pB),
                   param(Y, TRotorState::pB), param(r.State, TState::pOrigin)};
  c->AdjustSize();
  // The indices refer to the list above: entry 2 is B of Y and entry 1 is B of X. The next line
  // joins the two origins, entries 3 and 0, and all other pairs stay zero.
  c->Matrix[2][1] = 0.5;
  c->Matrix[3][0] = -0.25;
  const std::string first = dir.File("first.ovt");
  r.Mix->SaveToFile(first);
  std::string text = TTempFolder::Read(first);
  // A comment put at the top by hand.
  text.insert(text.find("<Mixture"), "<!-- measured at 4 K -->\n");
  // Saved under another name, so the first round reads the file with the comment and the later
  // rounds read what the program wrote.
  dir.Write("commented.ovt", text);
  std::string previous;
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
    // Each round starts with a new mixture, so nothing but the file carries over from one round to
    // the next.
    m->LoadFromFile(dir.File(round == 0 ? "commented.ovt" : "again.ovt"));
    m->SaveToFile(dir.File("again.ovt"));
    const std::string saved = TTempFolder::Read(dir.File("again.ovt"));
    EXPECT_NE(saved.find("<!-- measured at 4 K -->"), std::string::npos) << saved;
    // The first round may still change the layout, as its input was edited and listed the
    // parameters in another order. From the second round on, input and output must be the same
    // text.
    if (round > 0) {
      EXPECT_EQ(saved, previous) << round;
    }
    previous = saved;
  }
  const size_t at = previous.find("<Correlation ");
  ASSERT_NE(at, std::string::npos) << previous;
  // The pair was stored with Y.B against X.B and must keep that direction, although the list gave
  // the parameters in a different order from the model.
  EXPECT_NE(previous.find("Row=\"Sp.Rotor.Ground.Y.B\" Col=\"Sp.Rotor.Ground.X.B\" Value=\"0.5\""),
            std::string::npos)
      << previous;

  // Zeros only: no element at all.
  c->Matrix[2][1] = 0;
  c->Matrix[3][0] = 0;
  // The parameters are still listed in the node, so it is the values alone that decide whether the
  // element is written.
  r.Mix->SaveToFile(dir.File("zeros.ovt"));
  EXPECT_EQ(TTempFolder::Read(dir.File("zeros.ovt")).find("Correlations"), std::string::npos);
}
