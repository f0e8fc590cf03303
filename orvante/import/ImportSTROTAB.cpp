/*
 * Builds a fixed tree of one molecule with a ground and an excited state, then fills it from the
 * sections of the text. Run looks for section headers and hands each one to ReadSection, which
 * picks a reader by the section's name and passes it the key and value of each line. All of them
 * work on one current line, m_line, which NextLine replaces. Problems take two ways: Report logs
 * the line and reading goes on, while Fatal ends the import with an error at that line. Init makes
 * the importer known under its format name.
 */
#include "orvante/import/ImportSTROTAB.h"

#include <string>

#include "orvante/engine/Mixture.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/PrintableText.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

// The file's own names of state constants, tried before the parameter
// names themselves (any case, first match).
const std::pair<const char*, const char*> KeyNames[] = {
    {"DELTAJK", "deltaK"}, {"d1", "deltaJ"},   {"DSKJ", "DsKN"},  {"DSJK", "DsNK"},
    {"DSJ", "DsN"},        {"DELTASJ", "ds1"}, {"DELTASK", "ds2"}};

// Serves for one import: Run hands the mixture away at its end. The stream is held by reference
// and must outlive the object.
class TSTROTABImport {
public:
  explicit TSTROTABImport(TTextStream& Stream) : m_stream(Stream) {}

  std::unique_ptr<TMixture> Run() {
    Make();
    bool have = NextLine();
    while (have) {
      // NextLine succeeds only with a non-empty line, so the first character can be read without a
      // test. Text between sections is skipped without a report.
      if (m_line[0] != '[') {
        have = NextLine();
        continue;
      }
      // The name between the brackets; a "[" alone names nothing.
      const std::string name =
          UpperCase(m_line.size() >= 2 ? m_line.substr(1, m_line.size() - 2) : std::string());
      // A header that is the last line of the file ends the import quietly.
      if (!NextLine()) break;
      if (m_line[0] != '{') {
        Report("Bad start to " + name);
        // The section is not read; its lines up to the next header go.
        while (m_line[0] != '[' && (have = NextLine())) {
        }
        // Here m_line is already the next header, or have is false at the end of the file. Reading
        // another line first would lose that header, for instance when two headers follow each
        // other directly.
        continue;
      }
      ReadSection(name);
      // ReadSection stops on the closing brace, or at the end of the file, so a fresh line is due.
      have = NextLine();
    }
    if (m_reports > 0) Prompts::Current().Inform("Problems with import - see log window");
    return std::move(m_mix);
  }

private:
  TTextStream& m_stream;
  std::string m_line;
  // False until the first line is taken: the stream already stands on it, and stepping forward at
  // once would skip it.
  bool m_started = false;
  int32_t m_reports = 0;
  std::unique_ptr<TMixture> m_mix;
  // This pointer and those below lead into the tree that m_mix owns. Make sets them before a
  // section is read, so the readers use them without a test.
  TAsymmetricMolecule* m_mol = nullptr;
  TManifold* m_ground = nullptr;
  TManifold* m_excited = nullptr;
  TAsymmetricTop* m_groundState = nullptr;
  TAsymmetricTop* m_excitedState = nullptr;
  TTransitionMoments* m_group = nullptr;

  void Make() {
    m_mix.reset(TMNode::New<TMixture>(nullptr));
    m_mix->SetName("Mixture");
    auto* species = TMNode::New<TSpecies>(m_mix.get());
    species->SetName("Species");
    m_mol = TMNode::New<TAsymmetricMolecule>(species);
    m_mol->SetName("Asymmetric Top");
    m_mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::C2v);
    m_ground = TMNode::New<TAsymmetricManifold>(m_mol);
    m_ground->SetName("Ground");
    m_ground->SetFlag(TManifold::sInitial, true);
    m_groundState = TMNode::New<TAsymmetricTop>(m_ground);
    m_groundState->SetName("v=0");
    m_excited = TMNode::New<TAsymmetricManifold>(m_mol);
    m_excited->SetName("Excited");
    m_excitedState = TMNode::New<TAsymmetricTop>(m_excited);
    m_excitedState->SetName("v=0");
    // Spin is stored doubled, so 2 means S = 1, a triplet.
    m_excitedState->SetSetting(TState::sS, 2);
    m_group = TMNode::New<TTransitionMoments>(m_mol);
    // The group finds its manifolds by name, so both must have been named by now.
    m_group->SetBraKetName(m_excited->GetName(), m_ground->GetName());
  }

  // The next non-empty line, trimmed; false at the end of the file.
  bool NextLine() {
    for (;;) {
      if (m_started && m_stream.NextLine()) return false;
      m_started = true;
      if (m_stream.AtEndOfFile()) return false;
      // Trimming lets the tests on the first character work for indented lines too.
      m_line = Trim(m_stream.RestOfLine());
      if (!m_line.empty()) return true;
    }
  }

  // The count decides whether Run shows its closing message.
  void Report(const std::string& message) {
    ++m_reports;
    Worker::Log().WriteLn(Format("Line %d %s", m_stream.Line, message));
  }

  // A value the file gives that must be a number or a setting's text: a
  // wrong one ends the import at its line.
  template <class F> void Fatal(F f) {
    // Whatever f throws as an Exception is passed on through BadToken with its text; when f
    // succeeds nothing happens.
    try {
      f();
    } catch (const Exception& e) {
      m_stream.Token = m_line;
      m_stream.BadToken(e.what());
    }
  }

  // For values whose failure must end the import. StateValue does its own conversion instead,
  // since a bad constant is only logged there.
  double Number(const std::string& value) {
    double x = 0;
    if (!MathSup::TryStrToFloatEx(value, x))
      Fatal([&] { throw EConvertError(value + " is not a valid floating point number"); });
    return x;
  }

  void ReadSection(const std::string& name) {
    using TReader = void (TSTROTABImport::*)(const std::string& section, const std::string& key,
                                             const std::string& value);
    // Stays null for the title and for ignored sections; the loop below deals with both before it
    // calls through the pointer.
    TReader reader = nullptr;
    bool ignored = false, title = false;
    if (name == "TITLE")
      title = true;
    else if (name == "GROUND STATE" || name == "EXCITED STATE")
      reader = &TSTROTABImport::StateValue;
    else if (name == "CALCULATION PARAMETERS")
      reader = &TSTROTABImport::CalculationValue;
    else if (name == "SYMMETRY PARAMETERS")
      reader = &TSTROTABImport::SymmetryValue;
    else if (name == "INTENSITY PARAMETERS")
      reader = &TSTROTABImport::IntensityValue;
    else if (name == "CONTOUR PARAMETERS")
      reader = &TSTROTABImport::ContourValue;
    else if (name == "TRANSITIONS" || name == "LEAST SQUARES" || name == "OUTPUT")
      ignored = true;
    else {
      Report("Unknown Section Name:" + name);
      ignored = true;
    }
    // The end of the file closes a section as well as a brace does. Ignored sections are read
    // through in the same way, so their lines are not taken for headers.
    while (NextLine() && m_line[0] != '}') {
      if (ignored) continue;
      if (title) {
        m_mol->SetComment(m_mol->GetComment() + " " + PrintableText::Of(m_line));
        continue;
      }
      // The search starts at the second character, so the key cannot be empty: "=5" is a bad line.
      // Only the first such sign splits, and the value may be empty.
      const size_t eq = m_line.find('=', 1);
      if (eq == std::string::npos) {
        Report("Bad line:" + m_line);
        continue;
      }
      (this->*reader)(name, Trim(m_line.substr(0, eq)), Trim(m_line.substr(eq + 1)));
    }
  }

  void Unknown(const std::string& section) {
    Report("Unknown or unimplemented setting in " + section + ": " + m_line);
  }

  void StateValue(const std::string& section, const std::string& key, const std::string& value) {
    // The case matters here. The search below ignores case, so a lowercase "a" that got past this
    // line could set a parameter named A.
    if (key == "a" || key == "b" || key == "a0") return;
    double x = 0;
    if (!MathSup::TryStrToFloatEx(value, x)) {
      // The line supplies no value: nothing of it is applied.
      Report("Bad value:" + value);
      return;
    }
    std::string name = key;
    // Whole names are compared, so DSJK becomes DsNK and is not caught by the entry for DSJ. A key
    // without an entry is looked up as it stands.
    for (auto [from, to] : KeyNames)
      if (SameText(key, from)) {
        name = to;
        break;
      }
    TState* s = section == "GROUND STATE" ? m_groundState : m_excitedState;
    for (int32_t i = 1; i <= s->GetNParameters(); ++i)
      if (SameText(s->GetParameterNames(i), name)) {
        s->SetParameter(i, x);
        return;
      }
    Unknown(section);
  }

  void CalculationValue(const std::string& section, const std::string& key,
                        const std::string& value) {
    const std::string k = UpperCase(key);
    int32_t n = 0;
    // The limits keep 2 * n below within 32 bits: 1073741823 doubles to 2147483646. The value is
    // tested before the key, so an unknown key with a bad value is reported for its value.
    if (!TryStrToInt(value, n) || n > INT32_MAX / 2 || n < INT32_MIN / 2) {
      Report("Bad Value:" + value);
      return;
    }
    TManifold* m = k == "JSMAX" || k == "JSMIN"   ? m_ground
                   : k == "JTMAX" || k == "JTMIN" ? m_excited
                                                  : nullptr;
    if (!m) return Unknown(section);
    // J is stored doubled: JTMAX = 20 sets the excited manifold's limit to 40.
    m->SetSetting(k.ends_with("MAX") ? TManifold::sJmax : TManifold::sJmin, 2 * n);
  }

  void SymmetryValue(const std::string& section, const std::string& key, const std::string& value) {
    const std::string k = UpperCase(key), v = UpperCase(value);
    if (k == "POINT_GROUP") {
      Fatal([&] { m_mol->SetSettingFromStr(TAsymmetricMolecule::sPointGroup, value); });
    } else if (k == "REPRESENTATION" || k == "REDUCTION") {
      if (v.empty()) {
        Report("Bad value:" + value);
      } else if (k == "REDUCTION") {
        // The first letter decides, in either case: "s" turns the flag on and any other letter
        // turns it off.
        m_mol->SetFlag(TAsymmetricMolecule::sSReduction, v[0] == 'S');
      } else {
        std::string r = value;
        // A leading digit becomes that many letters I: "1r" gives "Ir" and "3l" gives "IIIl". The
        // value is known to be non-empty at this point.
        if (r[0] >= '1' && r[0] <= '3') r = std::string(size_t(r[0] - '0'), 'I') + r.substr(1);
        Fatal([&] { m_mol->SetSettingFromStr(TAsymmetricMolecule::sRepresentation, r); });
      }
    } else if (k == "TRANSITION_PRODUCT") {
      Fatal([&] { m_excitedState->SetSettingFromStr(TAsymmetricTop::sSymmetry, value); });
    } else {
      Unknown(section);
    }
  }

  void IntensityValue(const std::string& section, const std::string& key,
                      const std::string& value) {
    const std::string k = UpperCase(key);
    if (k == "EE" || k == "EO" || k == "OE" || k == "OO") {
      // The setting's name is built from the key: EO becomes "eoWt".
      Fatal([&] { m_mol->SetSettingFromStr(LowerCase(k) + "Wt", value); });
    } else if (k == "TEMPERATURE") {
      const double t = Number(value);
      m_mix->GetSimulation(0)->SetParameter(TSimulation::pTemperature, t);
    } else if (k == "X" || k == "Y" || k == "Z") {
      const double s = Number(value);
      // An axis of zero strength gets no transition moment at all.
      if (s == 0) return;
      auto* mu = TMNode::New<TCartesianTransitionMoment>(m_group);
      mu->SetBraKetName(m_excitedState->GetName(), m_groundState->GetName());
      // X, Y and Z give axis 0, 1 and 2.
      mu->SetAxis(TabcAxis(k[0] - 'X'));
      mu->SetParameter(TSingleTransitionMoment::pStrength, s);
    } else {
      Unknown(section);
    }
  }

  void ContourValue(const std::string& section, const std::string& key, const std::string& value) {
    const std::string k = UpperCase(key);
    TSimulation* sim = m_mix->GetSimulation(0);
    if (k == "BOXES") {
      int32_t n = 0;
      // Unlike the J limits, a bad integer here ends the import.
      if (!TryStrToInt(value, n))
        Fatal([&] { throw EConvertError("'" + value + "' is not a valid integer value"); });
      sim->SetSetting(TSimulation::snDF, n);
    } else if (k == "RANGEMAX" || k == "RANGEMIN" || k == "FWHM") {
      const double x = Number(value);
      sim->SetParameter(k == "RANGEMAX"   ? TSimulation::pFmax
                        : k == "RANGEMIN" ? TSimulation::pFmin
                                          : TSimulation::pGaussian,
                        x);
    } else {
      Unknown(section);
    }
  }
};

} // namespace

namespace ImportSTROTAB {

std::unique_ptr<TMixture> ImportSTROTABFile(TTextStream& Stream) {
  return TSTROTABImport(Stream).Run();
}

// Must run before the STROTAB format can import anything. The import options are not used.
void Init() {
  FileTypes::Format("STROTAB").Import = [](TTextStream& s, const FileTypes::TImportOptions&) {
    return ImportSTROTABFile(s);
  };
}

} // namespace ImportSTROTAB
