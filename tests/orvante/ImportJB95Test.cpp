// JB95 projects and species files, written here in their keyword layout
// into a temporary folder, imported as a model: the channel table and its
// colours, each keyword's effect, the messages with their one closing
// prompt, fatal input, and rigid-rotor levels of the imported constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include "orvante/app/FileTyping.h"
#include "orvante/engine/Mixture.h"
#include "orvante/fit/Obs.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportJB95.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

// Element selection passed to Eigenvalues by the J = 1 test; it holds meHrot alone.
const TMatElemTypes Hrot{TMatElemType::meHrot};

// Each field is the text written under one keyword. The defaults import without any message, so a
// test that changes a single field can put a logged message down to that field.
struct TSpeciesText {
  std::string Version = "v5.0", Comment = "  a test molecule  ", Ground = "3000 2000 1000",
              Excited = "3100 2100 1100", Origin = "5000", Reduction = "0 1", Nuclear = "1 3 3 1",
              Transition1 = "1", Transition2 = "1 0 0", Temperatures = "3 0 0 MHz";
  // The first line is a parameter so that files of one project can differ. TRANSITION is written
  // twice, Transition1 before Transition2. TEMPERATURES(K) has to stay last: the fatal-input test
  // cuts the text off at that word to remove this one section and nothing else.
  std::string Text(const std::string& first = "IAR species") const {
    return first + "\nVERSION " + Version + "\nCOMMENT\n" + Comment + "\nGROUND\n" + Ground +
           "\n<DJ>\n0 0 0\n<dJ>\n0 0\nEXCITED\n" + Excited + "\n<DJ>\n0 0 0\n<dJ>\n0 0\nORIGIN\n" +
           Origin + "\nREDUCTION\n" + Reduction + "\nNUCLEAR\n" + Nuclear + "\nTRANSITION\n" +
           Transition1 + "\nTRANSITION\n" + Transition2 + "\nTEMPERATURES(K)\n" + Temperatures +
           "\n";
  }
};

// An import with the prompts scripted and the log kept.
struct TImport {
  // Through the application's importer entry (the file's own folder made
  // current) from a file, or straight from a stream over text.
  explicit TImport(const std::string& fileOrText, bool isFile = true) {
    // The script is installed before the import starts and is taken away when the constructor
    // ends. What was asked stays in prompts for the checks afterwards.
    Prompts::TScopedPrompts scope(prompts);
    try {
      if (isFile) {
        mix = Global::ImportMixture(&FileTypes::Format("JB95"), fileOrText, {});
      } else {
        // The text stream keeps a pointer to ms, so ms is declared first and outlives it.
        TMemoryStream ms(fileOrText);
        TTextStream ts(&ms);
        ts.FileName = "s.in";
        mix = ImportJB95::ImportJB95File(ts);
      }
    } catch (const Exception& e) {
      // After a failure mix is still null and error holds the message; after success error is
      // empty. Tests assert on error before they touch the model.
      error = e.what();
    }
  }
  TScriptedPrompts prompts;
  LogCapture log;
  std::unique_ptr<TMixture> mix;
  std::string error;

  // Unchecked cast: the first item of the species has to be the asymmetric top, and mix must not
  // be null.
  TAsymmetricMolecule* Mol(int32_t species = 0) const {
    return static_cast<TAsymmetricMolecule*>(mix->GetSpecies(species)->GetItem(0));
  }
  size_t NSpecies() const { return Children<TSpecies>(mix.get()).size(); }
  // Collects direct children of type T in their stored order; grandchildren are not searched. A
  // null node gives an empty vector, so NSpecies is 0 after a failed import, and a following at(0)
  // throws instead of reading a bad pointer.
  template <class T> std::vector<T*> Children(TMNode* n) const {
    std::vector<T*> r;
    for (int32_t i = 0; n && i < n->Count(); ++i)
      if (auto* x = dynamic_cast<T*>(n->GetItem(i))) r.push_back(x);
    return r;
  }
  // Counts exact matches of the closing prompt. The tests expect 1 however the problem arose and 0
  // for a clean import, while the details are looked up in the log.
  int Informed() const {
    return int(std::count(prompts.Asked.begin(), prompts.Asked.end(),
                          "Inform: Problems with import - see log for details"));
  }
};

std::string Project(const std::vector<std::string>& channels,
                    const std::vector<std::string>& colours) {
  std::string s = "JB95 project\nSIMULATION\nCHN label n name\n";
  // Unused channel rows become "#". An empty string passed by the caller is written as an empty
  // line, which is how a test ends the table early.
  for (size_t i = 0; i < 9; ++i)
    s += (i < channels.size() ? channels[i] : std::string("#")) + "\n";
  s += "COLOR:RGB\n";
  for (size_t i = 0; i < 9; ++i)
    s += (i < colours.size() ? colours[i] : std::string("0 0 0 0 0 0 0 0 0")) + "\n";
  return s;
}

} // namespace

TEST(JB95, ProjectReadsItsChannelsBesideItself) {
  TTempFolder dir;
  std::filesystem::create_directories(dir.File("p"));
  TSpeciesText sp;
  dir.Write("p/alpha.in", sp.Text("species alpha"));
  dir.Write("p/beta.in", sp.Text("species beta"));
  // The empty third line ends the table: "gamma" is never looked at.
  dir.Write("p/gamma.in", "garbage");
  const std::string project =
      dir.Write("p/two.jbw", Project({"1 1 alpha", "2 1 beta", "", "4 1 gamma"},
                                     {"0 0 0 0 0 0 FF 80 00", "0 0 0 0 0 0 00 00 FF"}));
  const std::filesystem::path keep = std::filesystem::current_path();
  // The parent of the project's folder is made current, so the bare names "alpha" and "beta" can
  // be found only if the import looks beside the project. The old folder is restored before the
  // first ASSERT, because a failing ASSERT leaves the function at once.
  std::filesystem::current_path(dir.Path);
  TImport t(project);
  std::filesystem::current_path(keep);
  ASSERT_EQ(t.error, "");
  ASSERT_EQ(t.NSpecies(), 2);
  EXPECT_EQ(t.mix->GetSpecies(0)->GetName(), "alpha");
  EXPECT_EQ(t.Mol(0)->GetName(), "alpha");
  EXPECT_EQ(t.mix->GetSpecies(1)->GetName(), "beta");
  // The last three columns are hexadecimal red, green and blue with red in the high byte: FF 80 00
  // gives 255 * 65536 + 128 * 256 + 0 = 16744448.
  EXPECT_EQ(t.Mol(0)->GetColour(TMolecule::sColour), 16744448);
  EXPECT_EQ(t.Mol(1)->GetColour(TMolecule::sColour), 255);
  EXPECT_EQ(t.Mol(0)->GetComment(), "a test molecule");
  EXPECT_EQ(t.Informed(), 0) << t.log.Text();

  // A missing species is skipped with its colour line, which is not read.
  const std::string skip = dir.Write(
      "p/skip.jbw", Project({"1 1 alpha", "2 1 nosuch", "3 1 beta"},
                            {"0 0 0 0 0 0 FF 80 00", "0 0 0 0 0 0 G0 G0 G0", "0 0 0 0 0 0 1 2 3"}));
  TImport s(skip);
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.NSpecies(), 2);
  EXPECT_EQ(s.log.Count("Skipping nosuch.in"), 1);
  // Colours go by table row, not by species index: beta is the second species imported but the
  // third channel, so it takes the third row, 1 2 3.
  EXPECT_EQ(s.Mol(1)->GetColour(TMolecule::sColour), 0x010203);
  EXPECT_EQ(s.Informed(), 1);

  // A species read straight from a stream has no channel name to take, so the species and its
  // molecule get the default names.
  TImport iar(sp.Text(), false);
  ASSERT_EQ(iar.error, "");
  ASSERT_EQ(iar.NSpecies(), 1);
  EXPECT_EQ(iar.mix->GetSpecies(0)->GetName(), "Species");
  EXPECT_EQ(iar.Mol()->GetName(), "Molecule");
}

TEST(JB95, SpeciesKeywords) {
  struct TCase {
    const char* what;
    // A pointer to member lets one loop overwrite whichever field the case names.
    std::string TSpeciesText::*field;
    std::string value;
    const char* logged; // "" when nothing is
  };
  // Each case changes one section of an otherwise quiet species. The mhz case shows that the
  // unit's spelling is case-sensitive, and the one-item reduction that a short line is accepted
  // without a message.
  const TCase cases[] = {
      {"first transition", &TSpeciesText::Transition1, "2",
       "Angular transition moment not implemented"},
      {"units GHz", &TSpeciesText::Temperatures, "3 0 0 GHz", "Unknown units:GHz"},
      {"units mhz", &TSpeciesText::Temperatures, "3 0 0 mhz", "Unknown units:mhz"},
      {"T2", &TSpeciesText::Temperatures, "3 0 10 MHz", "T2 not implemented"},
      {"version", &TSpeciesText::Version, "v4.0", "Version not 5.0"},
      {"reduction S", &TSpeciesText::Reduction, "0 0", ""},
      {"reduction one item", &TSpeciesText::Reduction, "0", ""},
      {"moment along b", &TSpeciesText::Transition2, "0 1.5 0", ""},
      {"origin 0", &TSpeciesText::Origin, "0", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TSpeciesText sp;
    sp.*c.field = c.value;
    TImport t(sp.Text(), false);
    ASSERT_EQ(t.error, "");
    // An empty logged string starts with its terminating zero, so *c.logged is false and no
    // closing prompt is expected.
    EXPECT_EQ(t.Informed(), *c.logged ? 1 : 0) << t.log.Text();
    if (*c.logged) {
      EXPECT_EQ(t.log.Count(c.logged), 1) << t.log.Text();
    }
    TAsymmetricMolecule* mol = t.Mol();
    // Of the REDUCTION lines used here only "0 0" selects the S reduction. The default "0 1" and
    // the single "0" leave the flag off.
    EXPECT_EQ(mol->GetFlag(TAsymmetricMolecule::sSReduction), c.value == "0 0");
    // MHz is expected even after "GHz" or "mhz": an unknown unit is reported and the import
    // carries on in MHz.
    EXPECT_EQ(t.mix->GetEUnits(), TEnergyUnits::MHz);
    auto manifolds = t.Children<TManifold>(mol);
    auto group = t.Children<TTransitionMoments>(mol).at(0);
    auto mu = t.Children<TCartesianTransitionMoment>(group);
    ASSERT_EQ(mu.size(), 1u);
    // With an origin of 0 there is no second manifold, and the transition moment joins the ground
    // state to itself. Otherwise the excited state is the bra and the ground state the ket.
    if (c.field == &TSpeciesText::Origin) {
      ASSERT_EQ(manifolds.size(), 1u);
      EXPECT_EQ(group->BraName(), "Ground");
      EXPECT_EQ(mu[0]->BraName(), "Lower");
      EXPECT_EQ(mu[0]->KetName(), "Lower");
    } else {
      ASSERT_EQ(manifolds.size(), 2u);
      EXPECT_EQ(group->BraName(), "Excited");
      EXPECT_EQ(group->KetName(), "Ground");
      EXPECT_EQ(mu[0]->BraName(), "Upper");
      EXPECT_EQ(mu[0]->KetName(), "Lower");
      EXPECT_EQ(static_cast<TState*>(manifolds[1]->GetItem(0))->GetParameter(TState::pOrigin),
                5000);
    }
    // The position of the non-zero number chooses the axis and its size the strength: "0 1.5 0"
    // gives axis b with 1.5, the default "1 0 0" axis a with 1.0.
    const bool b = c.value == "0 1.5 0";
    EXPECT_EQ(mu[0]->GetAxis(), b ? TabcAxis::b : TabcAxis::a);
    EXPECT_EQ(mu[0]->GetParameter(TSingleTransitionMoment::pStrength), b ? 1.5 : 1.0);
    EXPECT_EQ(mol->GetSetting(mol->IndexOfSetting("eoWt")), 3);
  }
  // A known unit other than MHz sets both the energy units and the plot units, and the first
  // number of the line becomes the simulation temperature.
  TSpeciesText cm;
  cm.Temperatures = "300 0 0 CM-1";
  TImport t(cm.Text(), false);
  EXPECT_EQ(t.mix->GetEUnits(), TEnergyUnits::cm1);
  EXPECT_EQ(t.mix->GetSimulation(0)->GetParameter(TSimulation::pTemperature), 300);
  EXPECT_EQ(t.mix->GetSimulation(0)->GetUnits(TSimulation::sPlotUnits), TResonanceUnits::cm1);
}

TEST(JB95, SecondSpeciesInOtherUnits) {
  TTempFolder dir;
  TSpeciesText a, b;
  b.Temperatures = "3 0 0 CM-1";
  dir.Write("a.in", a.Text("a"));
  dir.Write("b.in", b.Text("b"));
  TImport t(dir.Write("x.jbw", Project({"1 1 a", "2 1 b"}, {})));
  ASSERT_EQ(t.error, "");
  EXPECT_EQ(t.log.Count("Mixed units not implemented"), 1);
  EXPECT_EQ(t.Informed(), 1);
  // The plot units must still agree with the mixture's energy units after the second file has
  // named different ones.
  EXPECT_EQ(t.mix->GetSimulation(0)->GetUnits(TSimulation::sPlotUnits), t.mix->GetEUnits());
}

TEST(JB95, RigidRotorLevelsAtJ1) {
  // For J = 1 a rigid rotor has the levels B + C, A + C and A + B, here 3000, 4000 and 5000, so
  // the expected values need no diagonalisation.
  TSpeciesText sp; // A, B, C = 3000, 2000, 1000 with no distortion
  TImport t(sp.Text(), false);
  TManifold* g = t.Children<TManifold>(t.Mol()).at(0);
  (void)t.mix->FixupProperties();
  std::vector<double> e;
  for (int32_t s = 0; s < g->NSym(); ++s) {
    // The first argument is twice J, so 2 asks for J = 1. The three levels are spread over the
    // symmetries, hence the loop over s.
    TEigenvalues* v = g->Eigenvalues(2, s, Hrot, StaticField::ZeroField, true, TPrintLevel::plNone,
                                     nullptr, true, 0, true);
    // Energies are numbered from 1 to NBasis. The test of v passes over a symmetry that returns no
    // eigenvalues.
    for (int32_t i = 1; v && i <= v->NBasis; ++i)
      e.push_back(v->GetEnergy(i));
  }
  // The levels were gathered symmetry by symmetry, which need not be energy order. There must be
  // 2J + 1 = 3 of them.
  std::sort(e.begin(), e.end());
  ASSERT_EQ(e.size(), 3u);
  EXPECT_NEAR(e[0], 2000 + 1000, 1e-6);
  EXPECT_NEAR(e[1], 3000 + 1000, 1e-6);
  EXPECT_NEAR(e[2], 3000 + 2000, 1e-6);
}

TEST(JB95, FatalInputReturnsNothing) {
  TTempFolder dir;
  TSpeciesText sp;
  dir.Write("a.in", sp.Text("a"));
  TImport noColours(dir.Write("n.jbw", "SIMULATION\nCHN\n1 1 a\n#\n"));
  EXPECT_FALSE(noColours.mix);
  EXPECT_EQ(noColours.error, "COLOR:RGB not found");
  const std::string bad = dir.Write("g.jbw", Project({"1 1 a"}, {"0 0 0 0 0 0 G0 0 0"}));
  TImport g(bad);
  EXPECT_FALSE(g.mix);
  // rfind with position 0 tests for a prefix, so the message may go on after the line number.
  EXPECT_EQ(g.error.rfind("Error reading " + bad + " on line 14", 0), 0u) << g.error;
  TSpeciesText noTemp;
  TImport s(noTemp.Text().substr(0, noTemp.Text().find("TEMPERATURES")), false);
  EXPECT_EQ(s.error, "TEMPERATURES(K) not found");
}

namespace {

// Assigned lines read into the global list, straight or through an include.
struct TLines {
  // Reads the text as a file of assigned lines and keeps the result in Lines. The list is global
  // to the process, so it is cleared before reading, to start from nothing, and again after the
  // result is taken, to leave nothing to the next reader.
  TLines(TMixture* mix, const std::string& text, TTakeWeight take, TObsType kind,
         bool include = false) {
    TTempFolder dir;
    const std::string list = dir.Write("lines.txt", text);
    std::string file = list;
    PObsReaderClass cls = Obs::FindReaderClass("jb95");
    // The lines file is now reached through a second file. The reader class is dropped, so the
    // format is named by the includejb95 command alone, and the bare file name has to be found
    // beside obs.lin.
    if (include) {
      file = dir.Write("obs.lin", "includejb95 lines.txt\n");
      cls = nullptr;
    }
    Obs::ClearObservations();
    int32_t w = 0;
    Errors = Obs::AddToObservations(mix, file, w, nullptr, 0, kind, take, {TValueTypes::vPosition},
                                    cls, nullptr, "");
    Lines = Obs::ObservationList();
    Obs::ClearObservations();
  }
  LogCapture log;
  int32_t Errors = 0;
  std::vector<TObservation> Lines;
};

} // namespace

TEST(JB95, AssignedLines) {
  TSpeciesText sp;
  TImport model(sp.Text(), false);
  ASSERT_EQ(model.error, "");
  (void)model.mix->FixupProperties();
  TMixture* mix = model.mix.get();
  // After the optional type letter come three quantum numbers of the upper state and three of the
  // lower, J first, then the intensity 1.0 and two positions, 0 and 98.7. With tkAll a zero first
  // position gives way to the second, so the value is 98.7.
  const std::string line = "b 3 1 2 2 0 2 1.0 0 98.7\n";
  {
    TLines t(mix, line, TTakeWeight::tkAll, TObsType::obLine);
    ASSERT_EQ(t.Lines.size(), 1u) << t.log.Text();
    const TObservation& o = t.Lines[0];
    EXPECT_EQ(o.Value, 98.7);
    EXPECT_EQ(o.Weight, 1);
    // J is stored doubled: 3 becomes 6 and 2 becomes 4.
    EXPECT_EQ(o.UpperJ, 6);
    EXPECT_EQ(o.LowerJ, 4);
    EXPECT_EQ(o.UpperManifold->GetName(), "Excited");
    EXPECT_EQ(o.LowerManifold->GetName(), "Ground");
    EXPECT_EQ(o.Name.rfind(":", 0), 0u);
    EXPECT_NE(o.Name.find(" - "), std::string::npos) << o.Name;
    EXPECT_TRUE(o.Name.ends_with(":")) << o.Name;
    EXPECT_GT(o.LineNumber, 0);
  }
  // The same line yields no observation at all under tkCalc.
  EXPECT_TRUE(TLines(mix, line, TTakeWeight::tkCalc, TObsType::obLine).Lines.empty());
  {
    TLines t(mix, line, TTakeWeight::tkObs, TObsType::obLine);
    ASSERT_EQ(t.Lines.size(), 1u);
    // tkObs takes the first position as it stands, 0, without falling back to 98.7.
    EXPECT_EQ(t.Lines[0].Value, 0);
  }
  {
    TLines t(mix, line, TTakeWeight::tkAll, TObsType::obIntensity);
    ASSERT_EQ(t.Lines.size(), 1u);
    EXPECT_EQ(t.Lines[0].Value, 1.0);
  }
  {
    // "D" is no type letter: it fails as J', and the next line is read.
    TLines t(mix, "D 3 1 2 2 0 2 1.0 0 98.7\n3 1 2 2 0 2 1.0 5 98.7\n", TTakeWeight::tkAll,
             TObsType::obLine);
    ASSERT_EQ(t.Lines.size(), 1u);
    // The second line has no type letter and is still read. Its first position is 5, not zero, so
    // it is preferred to 98.7.
    EXPECT_EQ(t.Lines[0].Value, 5);
    EXPECT_EQ(t.log.Count("Bad quantum number:D"), 1) << t.log.Text();
  }
  {
    // The second upper quantum number, 5, exceeds J' = 3, so no such level exists and the line is
    // dropped with a message.
    TLines t(mix, "a 3 5 2 2 0 2 1.0 0 98.7\n", TTakeWeight::tkAll, TObsType::obLine);
    EXPECT_TRUE(t.Lines.empty());
    EXPECT_EQ(t.log.Count("Upper state not found:"), 1) << t.log.Text();
  }
  {
    TLines direct(mix, line, TTakeWeight::tkAll, TObsType::obLine);
    TLines included(mix, line, TTakeWeight::tkAll, TObsType::obLine, true);
    ASSERT_EQ(included.Lines.size(), 1u) << included.log.Text();
    EXPECT_EQ(included.Lines[0].Value, direct.Lines[0].Value);
    EXPECT_EQ(included.Lines[0].Name, direct.Lines[0].Name);
    EXPECT_EQ(included.Lines[0].UpperSym, direct.Lines[0].UpperSym);
  }
}

namespace {

struct TLoaded {
  TDoubleArray X, Y;
  int32_t Colour = 0;
  TResonanceUnits Units = TResonanceUnits::cm1;
};
struct TLoadSink {
  std::vector<TLoaded> Plots;
};

// Hands each committed trace to the sink the test owns.
class TSinkConnector : public TInteractivePlotLoaderConnector {
public:
  using TInteractivePlotLoaderConnector::TInteractivePlotLoaderConnector;
  // Delivery happens on destruction: a committed connector moves its X and Y data into the sink,
  // an uncommitted one leaves no trace. The sink must therefore outlive the connectors, and
  // m_owner must really point to a TLoadSink.
  ~TSinkConnector() override {
    if (!Committed()) return;
    static_cast<TLoadSink*>(m_owner)->Plots.push_back(
        {std::move(Data[0]), std::move(Data[1]), Colour, Units});
  }
  // A file with several traces needs one connector for each. The new one shares the owner, so the
  // plots collect in the same sink.
  std::unique_ptr<TExperimentalPlotLoaderConnector> Another(int) override {
    return std::make_unique<TSinkConnector>(m_owner, m_fileName);
  }
  static std::unique_ptr<TExperimentalPlotLoaderConnector> Make(void* owner,
                                                                const std::string& name) {
    return std::make_unique<TSinkConnector>(owner, name);
  }
};
const TPlotLoaderConnectorClass SinkClass{"TSinkConnector", &TSinkConnector::Make};

// Builds n 32-bit floats, low byte first whatever the host's byte order: 0.5 is written as 00 00
// 00 3F. The values are 1, 0.5, 1, 1.5 and so on; the trailing zero bytes let a file be longer
// than its data.
std::string Singles(size_t n, size_t extraBytes) {
  std::string b;
  for (size_t j = 0; j < n; ++j) {
    const float v = j == 0 ? 1.0f : float(j) * 0.5f;
    const auto u = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
      b += char(uint8_t(u >> (8 * i)));
  }
  return b + std::string(extraBytes, '\0');
}

// Writes three nine-row tables after EXPT: file names, point counts with colours, and frequency
// axes. Row i of each describes the same trace, and missing rows are filled with "#".
std::string Traces(const std::vector<std::string>& files, const std::vector<std::string>& counts,
                   const std::vector<std::string>& axes) {
  auto table = [](const std::vector<std::string>& lines) {
    std::string s = "CHN\n";
    for (size_t i = 0; i < 9; ++i)
      s += (i < lines.size() ? lines[i] : std::string("#")) + "\n";
    return s;
  };
  return "JB95 project\nEXPT\n" + table(files) + table(counts) + table(axes);
}

struct TLoad {
  TLoad(const std::string& file) {
    TFileStream s(file, fmOpenRead | fmShareDenyNone);
    try {
      Accepted =
          ExpPlotLoader::TryPlotLoader(Worker::Log(), SinkClass, &sink, TResonanceUnits::cm1,
                                       TIntensityUnits::Arbitrary, false, false, false, file, s);
    } catch (const Exception& e) {
      Error = e.what();
    }
  }
  LogCapture log;
  TScriptedPrompts prompts;
  // Declared after prompts, which it refers to, and kept as long as the object. As members, log,
  // prompts and scope are in place before the constructor body starts loading.
  Prompts::TScopedPrompts scope{prompts};
  TLoadSink sink;
  bool Accepted = false;
  std::string Error;
};

} // namespace

TEST(JB95, TracesBecomePlots) {
  TTempFolder dir;
  dir.Write("t0.bin", Singles(1000, 2));
  dir.Write("t1.bin", Singles(3, 0));
  // Trace B's file does not exist, so its short count row and its zero axis do no harm. C must
  // still take its own third rows, though it becomes the second plot.
  const std::string project =
      dir.Write("p.JBW", Traces({"A 0 1 t0.bin", "B 0 1 missing.bin", "C 0 1 t1.bin"},
                                {"1000 0 w 0 w 0 w 0 FF 80 00", "5", "3 0 w 0 w 0 w 0 0 0 FF"},
                                {"10 1 10 MHz", "0 0 0", "100 3 2 CM-1"}));
  TLoad t(project);
  ASSERT_EQ(t.Error, "");
  ASSERT_TRUE(t.Accepted);
  ASSERT_EQ(t.sink.Plots.size(), 2u);
  const TLoaded& a = t.sink.Plots[0];
  ASSERT_EQ(a.Y.size(), 1000u);
  EXPECT_EQ(a.Y[0], 1.0);
  EXPECT_EQ(a.Y[999], double(999.0f * 0.5f));
  // The axis row holds a start, a step factor and a divisor: X[j] = start + 2 * j * factor /
  // divisor. With 10 1 10 that gives 10, 10.2 and 10.4; with 100 3 2 the third point of C is 106.
  EXPECT_DOUBLE_EQ(a.X[0], 10);
  EXPECT_DOUBLE_EQ(a.X[1], 10.2);
  EXPECT_DOUBLE_EQ(a.X[2], 10.4);
  EXPECT_EQ(a.Colour, 16744448);
  EXPECT_EQ(a.Units, TResonanceUnits::MHz);
  const TLoaded& c = t.sink.Plots[1];
  ASSERT_EQ(c.Y.size(), 3u);
  EXPECT_DOUBLE_EQ(c.X[2], 100 + 2 * 2 * 3 / 2.0);
  EXPECT_EQ(c.Colour, 255);
  EXPECT_EQ(c.Units, TResonanceUnits::cm1);
  EXPECT_EQ(t.log.Count("Skipping B"), 1) << t.log.Text();
  EXPECT_TRUE(t.prompts.Asked.empty());
}

TEST(JB95, TraceTablesThatDisagreeFail) {
  TTempFolder dir;
  dir.Write("t0.bin", Singles(1000, 2));
  const std::string longer = dir.Write(
      "a.jbw", Traces({"#", "A 0 1 t0.bin"}, {"", "1001 0 w 0 w 0 w 0 0 0 0"}, {"", "0 1 10"}));
  // The table ends at its first "#": nothing is in use.
  for (const TLoaded& p : TLoad(longer).sink.Plots)
    EXPECT_TRUE(p.Y.empty());
  // t0.bin holds 4002 bytes, enough for 1000 values plus two spare bytes. Plot 0 fits, but 1001
  // values would need 4004 bytes, so plot 1 fails.
  const std::string bad =
      dir.Write("b.jbw", Traces({"A 0 1 t0.bin", "B 0 1 t0.bin"},
                                {"1000 0 w 0 w 0 w 0 0 0 0", "1001 0 w 0 w 0 w 0 0 0 0"},
                                {"0 1 10", "0 1 10"}));
  EXPECT_EQ(TLoad(bad).Error, "Inconsistent plot lengths for plot 1");
  // The axis row has two numbers where three are needed. The error comes before anything is
  // committed, so the sink stays empty.
  const std::string axis =
      dir.Write("c.jbw", Traces({"A 0 1 t0.bin"}, {"1000 0 w 0 w 0 w 0 0 0 0"}, {"10 1"}));
  TLoad noAxis(axis);
  EXPECT_EQ(noAxis.Error, "Bad frequency axis for plot 0");
  EXPECT_TRUE(noAxis.sink.Plots.empty());
}

namespace {

// Accepts any file: shows that the loader before it declined.
class TAnyLoader : public TExperimentalPlotLoader {
public:
  using TExperimentalPlotLoader::TExperimentalPlotLoader;
  bool Load() override {
    ++Calls;
    return true;
  }
  // Shared by all instances, since the registry creates the loader itself; the test resets it
  // before loading.
  static inline int Calls = 0;
  static std::unique_ptr<TExperimentalPlotLoader> Create(TExperimentalPlotLoaderConnector& C,
                                                         TStream& S, const std::string& FileName,
                                                         TResonanceUnits U, TIntensityUnits I) {
    return std::make_unique<TAnyLoader>(C, S, FileName, U, I);
  }
};

} // namespace

TEST(JB95, OnlyJbwFilesAreTheLoadersOwn) {
  ExpPlotLoader::TScopedRegistry scoped;
  ExpPlotLoader::RegisterPlotLoader(&TAnyLoader::Create, "any", "*.*");
  ExpPlotLoader::RegisterPlotLoader(&TJB95PlotLoader::Create, "JB95 files", "*.jbw");
  TTempFolder dir;
  dir.Write("t0.bin", Singles(10, 0));
  // The count row has no colour columns and the axis row no unit, and the trace still loads.
  const std::string text = Traces({"A 0 1 t0.bin"}, {"10"}, {"0 1 10"});
  TAnyLoader::Calls = 0;
  TLoad in(dir.Write("s.in", text));
  EXPECT_TRUE(in.Accepted);
  EXPECT_EQ(TAnyLoader::Calls, 1);
  // The same text as s.in, so the extension alone decides. The pattern "*.jbw" matches upper case
  // too, and the unchanged count shows that the catch-all was not asked, although it was
  // registered first.
  TLoad upper(dir.Write("S.JBW", text));
  EXPECT_TRUE(upper.Accepted);
  EXPECT_EQ(TAnyLoader::Calls, 1);
  ASSERT_FALSE(upper.sink.Plots.empty());
  EXPECT_EQ(upper.sink.Plots[0].Y.size(), 10u);
}
