/*
 * Builds a mixture from a project or a lone species file, loads the recorded traces of a project
 * as overlay plots, and turns assigned-line lists into observations. The first two hold the text
 * in memory as lines of items behind one cursor that moves only forward, so sections must be asked
 * for in the order they stand in the file. A missing section keyword ends the work with an
 * exception, while several unsupported features are only logged. The line-list reader takes its
 * items from its base class instead. Init ties these parts to their format names.
 */
#include "orvante/import/ImportJB95.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "orvante/engine/Mixture.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/PrintableText.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

// One file's text as lines of items. Items end only at blanks, tabs,
// commas and line ends; keywords are whole items.
class TJB95Text {
public:
  TJB95Text(TTextStream& Stream) : m_stream(Stream) {
    bool started = false;
    for (;;) {
      if (started && Stream.NextLine()) break;
      started = true;
      if (Stream.AtEndOfFile()) break;
      m_text.push_back(Stream.RestOfLine());
      TLine l;
      const std::string& s = m_text.back();
      for (size_t i = 0; i < s.size();) {
        while (i < s.size() && Blank(s[i]))
          ++i;
        const size_t from = i;
        while (i < s.size() && !Blank(s[i]))
          ++i;
        // A run of separators counts as one, so an empty field between two commas does not hold a
        // place: "1,,2" gives two items. Columns count from 1: in "A, 12" the item "12" starts at
        // index 3 and gets column 4.
        if (i > from) l.push_back({s.substr(from, i - from), int32_t(from + 1)});
      }
      m_lines.push_back(std::move(l));
    }
  }

  std::string FileName() const { return m_stream.FileName; }
  size_t LineCount() const { return m_lines.size(); }
  // There is no range check here; callers compare with LineCount first.
  const std::string& Text(size_t line) const { return m_text[line]; }

  // Moves past the next item equal to the keyword.
  bool SkipTo(const std::string& keyword) {
    // The search starts at the item due next, not at the top of the file, so asking twice for one
    // keyword finds two successive occurrences. The comparison is exact, case included.
    for (; m_line < m_lines.size(); ++m_line, m_item = 0)
      for (; m_item < m_lines[m_line].size(); ++m_item)
        if (m_lines[m_line][m_item].Text == keyword) {
          ++m_item;
          return true;
        }
    // After a failed search the cursor is past the last line, and every later read gives its
    // default.
    return false;
  }
  // The next item, across lines; def at the end of the file.
  std::string NextItem(const std::string& def) {
    for (; m_line < m_lines.size(); ++m_line, m_item = 0)
      if (m_item < m_lines[m_line].size()) return m_lines[m_line][m_item++].Text;
    return def;
  }
  // Makes the line after the current one current, its first item next;
  // false past the end.
  bool NextLine() {
    // The line index stops at the number of lines, so further calls at the end are harmless and go
    // on returning false.
    if (m_line < m_lines.size()) ++m_line;
    m_item = 0;
    return m_line < m_lines.size();
  }
  // Items of the current line.
  bool LineEmpty() const { return m_line >= m_lines.size() || m_lines[m_line].empty(); }
  std::string Item(const std::string& def) {
    // Unlike NextItem, this stays on the current line: a short line yields defaults and takes
    // nothing from the line below, which keeps table rows in step.
    if (m_line >= m_lines.size() || m_item >= m_lines[m_line].size()) return def;
    return m_lines[m_line][m_item++].Text;
  }
  std::string LineText() const { return m_line < m_text.size() ? m_text[m_line] : std::string(); }

  // The stream was read to its end by the constructor, so its own position is of no use in a
  // message. Line, column and token are set back to the offending item before BadToken reports
  // them.
  [[noreturn]] void Bad(const std::string& item, const std::string& message) {
    int32_t column = 1;
    // The item at fault has been handed out already, so it is the one before m_item.
    if (m_line < m_lines.size() && m_item > 0) column = m_lines[m_line][m_item - 1].Column;
    m_stream.Line = int32_t(m_line + 1);
    m_stream.Column = column;
    m_stream.Token = item;
    m_stream.BadToken(message);
  }
  // A missing item gives def, but an item that is present and malformed stops the reading; it is
  // not replaced by the default.
  double Double(double def) {
    const std::string s = Item("");
    if (s.empty()) return def;
    double x = 0;
    if (!MathSup::TryStrToFloatEx(s, x)) Bad(s, s + " is not a valid floating point number");
    return x;
  }
  int32_t Integer(int32_t def) {
    const std::string s = Item("");
    if (s.empty()) return def;
    int32_t n = 0;
    if (!TryStrToInt(s, n)) Bad(s, "'" + s + "' is not a valid integer value");
    return n;
  }
  int32_t Hex() {
    const std::string s = Item("0");
    int32_t n = 0;
    // Six digits at most keep the value within 0 to FFFFFF. The "$" in front makes the conversion
    // hexadecimal.
    if (s.size() > 6 || !TryStrToInt("$" + s, n) || n < 0)
      Bad(s, "'" + s + "' is not a valid hexadecimal value");
    return n;
  }
  // r * 65536 + g * 256 + b; items above FF would carry into the next
  // byte and, at the top, past 24 bits, which is no colour: kept to 24 bits.
  int32_t Colour() {
    // Separate declarators are evaluated from left to right, which fixes the order of the three
    // reads; calls inside one sum would have no fixed order. FF 80 00 gives 16711680 + 32768 + 0 =
    // 16744448. Six-digit items would overflow 32 bits when multiplied, hence int64_t.
    const int64_t r = Hex(), g = Hex(), b = Hex();
    return int32_t((r * 65536 + g * 256 + b) & 0xFFFFFF);
  }

private:
  struct TItem {
    std::string Text;
    int32_t Column;
  };
  using TLine = std::vector<TItem>;
  static bool Blank(char c) { return c == ' ' || c == '\t' || c == ','; }
  TTextStream& m_stream;
  std::vector<std::string> m_text;
  // Runs parallel to m_text: the same index gives the raw line and its items.
  std::vector<TLine> m_lines;
  // The cursor: m_item is the item to hand out next, so it may equal the item count of its line.
  size_t m_line = 0, m_item = 0;
};

// A name inside a file is taken beside that file first, then in the
// current folder; only a regular file counts as found (a directory or a
// device is as good as missing).
std::string Resolve(const std::string& from, const std::string& name) {
  namespace fs = std::filesystem;
  // Passing an error code makes a failed file query count as not found, where the other overload
  // would throw.
  std::error_code ec;
  std::vector<fs::path> tries;
  const fs::path p(name);
  // From "data/run.jbw" the name "a.in" is tried as "data/a.in" and then as "a.in". An absolute
  // name is tried only as it stands.
  if (p.is_relative() && !from.empty()) tries.push_back(fs::path(from).parent_path() / p);
  tries.push_back(p);
  for (const fs::path& c : tries)
    if (fs::is_regular_file(c, ec)) return c.string();
  // An empty result means not found. An empty name ends here too, since neither a folder nor an
  // empty path is a regular file.
  return {};
}

// For sections the readers cannot do without: a missing keyword becomes an exception, so no
// defaults are read from beyond the end.
void SkipTo(TJB95Text& t, const std::string& keyword) {
  if (!t.SkipTo(keyword)) throw EReportException(keyword + " not found");
}

// One import: the messages it wrote and the mixture it builds.
class TJB95Import {
public:
  std::unique_ptr<TMixture> Run(TTextStream& Stream) {
    m_mix.reset(TMNode::New<TMixture>(nullptr));
    m_mix->SetName("Mixture");
    TJB95Text t(Stream);
    // The first line decides the kind of file: with "IAR" in it the text itself is one species,
    // otherwise it is a project whose channel table names the species files.
    if (t.LineCount() > 0 && t.Text(0).find("IAR") != std::string::npos) {
      ReadSpecies(t, "");
    } else {
      SkipTo(t, "SIMULATION");
      SkipTo(t, "CHN");
      // Indexed by table row, with null for rows that gave no molecule. The colour table below has
      // the same row order, so the gaps must stay.
      std::vector<TAsymmetricMolecule*> channels(9, nullptr);
      for (size_t i = 0; i < 9 && t.NextLine(); ++i) {
        const std::string label = t.Item("");
        if (label.empty() || label == "#") break;
        // A row whose number is zero, negative or missing is passed over but still uses up its
        // index.
        if (t.Integer(0) <= 0) continue;
        const std::string name = t.Item("");
        const std::string file = name + ".in";
        const std::string path = Resolve(Stream.FileName, file);
        if (path.empty()) {
          // A missing species file does not stop the import; the other channels are still read.
          Message("Skipping " + file);
          continue;
        }
        TTextStream species(path, true);
        TJB95Text s(species);
        channels[i] = ReadSpecies(s, name);
      }
      SkipTo(t, "COLOR:RGB");
      for (size_t i = 0; i < 9 && t.NextLine(); ++i) {
        // The line has been taken by NextLine in the loop head, so an empty channel still uses up
        // its colour row.
        if (!channels[i]) continue;
        (void)t.Integer(0);
        (void)t.Double(0);
        (void)t.Double(0);
        for (int k = 0; k < 3; ++k)
          (void)t.Integer(0);
        channels[i]->SetColour(TMolecule::sColour, t.Colour());
      }
    }
    if (m_messages > 0) Prompts::Current().Inform("Problems with import - see log for details");
    // A member is not moved implicitly on return, and a unique_ptr cannot be copied, so the move
    // is spelled out. m_mix is null afterwards.
    return std::move(m_mix);
  }

private:
  // Owns the mixture while it is being built, so an exception from any section frees it.
  std::unique_ptr<TMixture> m_mix;
  int32_t m_messages = 0;
  bool m_haveUnits = false;

  // Counts as well as logs: the count lets Run show one prompt at the end, however many messages
  // there were.
  void Message(const std::string& text) {
    ++m_messages;
    Worker::Log().WriteLn(text);
  }

  // Adds one species with one molecule to m_mix and returns the molecule, so that Run can colour
  // it later. An empty name marks a species file read on its own and selects the default names.
  TAsymmetricMolecule* ReadSpecies(TJB95Text& t, const std::string& name) {
    auto* species = TMNode::New<TSpecies>(m_mix.get());
    species->SetName(name.empty() ? "Species" : name);
    auto* mol = TMNode::New<TAsymmetricMolecule>(species);
    mol->SetName(name.empty() ? "Molecule" : name);
    SkipTo(t, "VERSION");
    if (t.NextItem("") != "v5.0") Message("Version not 5.0");
    SkipTo(t, "COMMENT");
    t.NextLine();
    // The comment is taken as the raw line, since joining its items would lose commas and spacing.
    const std::string comment = Trim(PrintableText::Of(t.LineText()));
    mol->SetComment(comment == "NO COMMENT" ? std::string() : comment);
    SkipTo(t, "GROUND");
    const TConstants g = ReadConstants(t);
    SkipTo(t, "EXCITED");
    // The excited constants are read even if they go unused, because the origin that decides this
    // comes later in the file.
    const TConstants e = ReadConstants(t);
    SkipTo(t, "ORIGIN");
    t.NextLine();
    const double origin = t.Double(0);
    TManifold* ground = MakeManifold(mol, "Ground", "Lower", g);
    ground->SetFlag(TManifold::sInitial, true);
    // With origin 0 both pointers name the same manifold, so the transition moments below join the
    // ground manifold to itself and the excited constants are dropped.
    TManifold* excited = ground;
    // Origin 0: one manifold, the ground state the upper state too.
    if (origin != 0) excited = MakeManifold(mol, "Excited", "Upper", e);
    // MakeManifold puts one state into each manifold, which is the item 0 relied on by these
    // casts.
    TState* lower = static_cast<TState*>(ground->GetItem(0));
    TState* upper = static_cast<TState*>(excited->GetItem(0));
    if (origin != 0) upper->SetParameter(TState::pOrigin, origin);
    SkipTo(t, "REDUCTION");
    t.NextLine();
    (void)t.Integer(0);
    // The second number on the line decides: 0 sets the flag, anything else clears it, and a
    // missing number counts as 1.
    mol->SetFlag(TAsymmetricMolecule::sSReduction, t.Integer(1) == 0);
    SkipTo(t, "NUCLEAR");
    t.NextLine();
    // The weights stand in this order on one line; those missing at its end become 1.
    for (const char* w : {"eeWt", "eoWt", "oeWt", "ooWt"})
      mol->SetSetting(mol->IndexOfSetting(w), t.Integer(1));
    SkipTo(t, "TRANSITION");
    t.NextLine();
    if (t.Integer(0) != 1) Message("Angular transition moment not implemented");
    // A second section with the same keyword holds the strengths. The search goes on from the
    // cursor and so does not find the first one again.
    SkipTo(t, "TRANSITION");
    t.NextLine();
    auto* group = TMNode::New<TTransitionMoments>(mol);
    group->SetBraKetName(excited->GetName(), ground->GetName());
    for (int32_t axis = 0; axis < 3; ++axis) {
      const double s = t.Double(0);
      // Only axes with a strength get a moment: a line "0 1.5 0" makes a single one, for axis
      // index 1.
      if (s == 0) continue;
      auto* mu = TMNode::New<TCartesianTransitionMoment>(group);
      mu->SetBraKetName(upper->GetName(), lower->GetName());
      mu->SetAxis(TabcAxis(axis));
      mu->SetParameter(TSingleTransitionMoment::pStrength, s);
    }
    SkipTo(t, "TEMPERATURES(K)");
    t.NextLine();
    TSimulation* sim = m_mix->GetSimulation(0);
    // Three numbers and a unit stand on this line: the first is the temperature, 3 if missing, the
    // second is read past, and a third other than 0 is reported.
    sim->SetParameter(TSimulation::pTemperature, t.Double(3));
    (void)t.Double(0);
    if (t.Double(0) != 0) Message("T2 not implemented");
    const std::string u = t.Item("MHz");
    TEnergyUnits units = TEnergyUnits::MHz;
    if (u == "CM-1")
      units = TEnergyUnits::cm1;
    else if (u != "MHz")
      Message("Unknown units:" + u);
    m_mix->SetEUnits(units);
    if (!m_haveUnits)
      sim->ChangePlotUnits(units);
    else if (sim->GetUnits(TSimulation::sPlotUnits) != units)
      Message("Mixed units not implemented");
    m_haveUnits = true;
    sim->ChangePlotUnits(units);
    return mol;
  }

  // A, B, C; DJ, DJK, DK; deltaJ, deltaK.
  using TConstants = std::array<double, 8>;
  // Expects the cursor on the section keyword: each group of numbers is on the line after its
  // heading. The headings "<DJ>" and "<dJ>" differ only in case, so the search must not ignore
  // case.
  static TConstants ReadConstants(TJB95Text& t) {
    TConstants c{};
    auto line = [&](size_t from, size_t n) {
      t.NextLine();
      for (size_t k = from; k < from + n; ++k)
        c[k] = t.Double(0);
    };
    line(0, 3);
    SkipTo(t, "<DJ>");
    line(3, 3);
    SkipTo(t, "<dJ>");
    line(6, 2);
    return c;
  }

  static TManifold* MakeManifold(TAsymmetricMolecule* mol, const char* name, const char* state,
                                 const TConstants& c) {
    auto* m = TMNode::New<TAsymmetricManifold>(mol);
    m->SetName(name);
    auto* s = TMNode::New<TAsymmetricTop>(m);
    s->SetName(state);
    using S = TAsymmetricTop;
    // Must keep the order in which ReadConstants fills the array, since the two are matched by
    // index alone.
    const int32_t slots[8] = {S::pA, S::pB, S::pC, S::pDJ, S::pDJK, S::pDK, S::pdeltaJ, S::pdeltaK};
    for (size_t k = 0; k < 8; ++k)
      s->SetParameter(slots[k], c[k]);
    return m;
  }
};

} // namespace

std::unique_ptr<TExperimentalPlotLoader>
TJB95PlotLoader::Create(TExperimentalPlotLoaderConnector& C, TStream& S,
                        const std::string& FileName, TResonanceUnits U, TIntensityUnits I) {
  return std::make_unique<TJB95PlotLoader>(C, S, FileName, U, I);
}

// Makes one pass over the text for three tables: which traces exist, their lengths and colours,
// and their frequency axes. The trace files are read after the first table, so the second can be
// checked against their real lengths.
bool TJB95PlotLoader::Load() {
  if (Extension != ".jbw") return false;
  TTextStream text(&Stream);
  text.FileName = FileName;
  TJB95Text t(text);
  struct TTrace {
    size_t Line; // in the tables, from 0
    std::string Path;
    int64_t Length = 0;
  };
  std::vector<TTrace> traces;
  SkipTo(t, "EXPT");
  SkipTo(t, "CHN");
  for (size_t i = 0; i < 9 && t.NextLine(); ++i) {
    const std::string label = t.Item("");
    if (label.empty() || label == "#") break;
    (void)t.Integer(0);
    // A zero here leaves the trace out. Rows kept their index in TTrace::Line, so rows 0 and 2
    // become plots 0 and 1 and still find their lines in the later tables.
    if (t.Integer(0) == 0) continue;
    const std::string path = Resolve(FileName, t.Item(""));
    if (path.empty()) {
      Connector.Log().WriteLn("Skipping " + label);
      continue;
    }
    traces.push_back({i, path});
  }
  Connector.SetNPlots(int(traces.size()));
  for (size_t k = 0; k < traces.size(); ++k) {
    TFileStream f(traces[k].Path, fmOpenRead | fmShareDenyNone);
    // Four bytes per single: 4000 bytes are 1000 points, and a remainder under four bytes is not
    // counted.
    traces[k].Length = f.Size() / 4;
    // The count in the table is parsed as a 32-bit integer, so a longer trace could never match
    // it.
    if (traces[k].Length > INT32_MAX) throw EReportException("Trace too long: " + traces[k].Path);
    // The intensities grow as they are read; the positions are sized when
    // the axis is known (no pass that only fills in NaN).
    Connector.ReadAndCopyArray(int(k), 1, TBinaryType::btSingle, traces[k].Length, 1, 0, f, false);
    // Checks what really arrived, as the length so far rests only on the file size.
    if (int64_t(Connector.Trace(int(k)).Data[1].size()) != traces[k].Length)
      throw EReportException("Unexpected end of file: " + traces[k].Path);
  }
  // A table line belongs to the trace of the same line of the first table.
  auto lineOf = [&](size_t k, size_t& at) {
    // Traces are in rising row order, so moving forward is enough. The caller must have made row 0
    // current and set at to 0.
    while (at < traces[k].Line)
      if (!t.NextLine())
        throw EReportException("CHN table too short");
      else
        ++at;
  };
  SkipTo(t, "CHN");
  size_t at = size_t(-1);
  t.NextLine();
  at = 0;
  for (size_t k = 0; k < traces.size(); ++k) {
    lineOf(k, at);
    const std::string count = t.Item("0");
    int32_t n = 0;
    if (!TryStrToInt(count, n)) t.Bad(count, "'" + count + "' is not a valid integer value");
    // The project's own point count must agree with the trace file; a missing count reads as 0.
    if (n != traces[k].Length)
      throw EReportException(Format("Inconsistent plot lengths for plot %d", int(traces[k].Line)));
    for (int m = 0; m < 7; ++m)
      (void)t.Item("");
    Connector.SetColour(int(k), t.Colour());
  }
  SkipTo(t, "CHN");
  t.NextLine();
  at = 0;
  for (size_t k = 0; k < traces.size(); ++k) {
    lineOf(k, at);
    const double x0 = t.Double(0), w = t.Double(0), n = t.Double(0);
    const std::string u = t.Item("MHz");
    TResonanceUnits units = TResonanceUnits::MHz;
    if (u == "CM-1")
      units = TResonanceUnits::cm1;
    else if (u != "MHz")
      Connector.Log().WriteLn("Unknown units:" + u);
    // The step is twice w divided by n: x0 = 100, w = 50 and n = 1000 give 0.1, with point 999 at
    // 199.9.
    const double step = 2 * w / n;
    // Also catches n = 0 or a missing n, where the division gives infinity, or NaN if w is 0 too.
    if (!std::isfinite(x0) || !std::isfinite(step))
      throw EReportException(Format("Bad frequency axis for plot %d", int(traces[k].Line)));
    Connector.SetUnits(int(k), units);
    // Millions of points: the axis is written in place, after one size check.
    TDoubleArray& x = Connector.Trace(int(k)).Data[0];
    // Sized by the trace length, so positions and intensities have equal counts.
    x.resize(size_t(traces[k].Length));
    double* px = x.data();
    for (int64_t j = 0; j < traces[k].Length; ++j)
      px[j] = x0 + double(j) * step;
  }
  return true;
}

// Fills Obs from one line. An empty line, an unreadable quantum number, a missing manifold or an
// unknown state gives false, while a bad number goes to BadToken.
bool TJJB95Reader::DoReadOneLine() {
  std::string item = Item;
  if (item.empty()) return false;
  // The letter is optional: if present it is dropped, and the next item becomes the first quantum
  // number.
  if (item.size() == 1 && std::string_view("ABCabc").find(item[0]) != std::string_view::npos)
    NextItem(item);
  int32_t q[6];
  for (int32_t k = 0; k < 6; ++k) {
    // The first number is already in item; fetching before it would shift all six by one.
    if (k > 0) NextItem(item);
    if (ReadQuantumNumber(q[k], item)) return false;
  }
  double numbers[3];
  for (double& x : numbers) {
    NextItem(item);
    if (!MathSup::TryStrToFloatEx(item, x)) {
      Stream().Token = item;
      Stream().BadToken("Number expected");
    }
  }
  const double intensity = numbers[0], observed = numbers[1], calculated = numbers[2];
  Obs.Value = calculated;
  if (S.ObsType == TObsType::obIntensity) {
    Obs.Value = intensity;
  } else if (S.ObsType == TObsType::obLine) {
    // With tkAll a zero observed position counts as not measured: observed 0 and calculated 1234.5
    // give 1234.5. With tkObs the observed value is taken as it is.
    if (S.TakeWeight == TTakeWeight::tkObs || (S.TakeWeight == TTakeWeight::tkAll && observed != 0))
      Obs.Value = observed;
  }
  Obs.LineNumber = Stream().Line;
  Obs.Source = FileName;
  Obs.UpperManifold = static_cast<TManifold*>(CurrentUpperManifold());
  Obs.LowerManifold = static_cast<TManifold*>(CurrentLowerManifold());
  // Must come before the lookups, which call through these pointers.
  if (!Obs.UpperManifold || !Obs.LowerManifold) {
    ReportError("Manifold not set");
    return false;
  }
  // Looks a level up by J, Ka and Kc and writes its symmetry through sym; a Level of 0 or less in
  // the result means no match.
  auto find = [&](TManifold* man, TMNode* state, int32_t J, int32_t Ka, int32_t Kc, int8_t& sym) {
    TManifold::TLevelMatch m;
    man->FindIndex(J, -1, -1, -1, dynamic_cast<TState*>(state), {Ka, Kc}, THyperfineBasis(),
                   S.Fields, Obs.OmitNuclei, true, false, S.QuantumNumberFormat, m);
    sym = int8_t(m.Sym1);
    return m;
  };
  Obs.UpperJ = q[0];
  Obs.LowerJ = q[3];
  const TManifold::TLevelMatch upper =
      find(Obs.UpperManifold, DefaultStateU(), q[0], q[1], q[2], Obs.UpperSym);
  if (upper.Level <= 0) {
    ReportError("Upper state not found:" + upper.Text);
    return false;
  }
  const TManifold::TLevelMatch lower =
      find(Obs.LowerManifold, DefaultStateL(), q[3], q[4], q[5], Obs.LowerSym);
  if (lower.Level <= 0) {
    ReportError("Lower state not found:" + lower.Text);
    return false;
  }
  Obs.UpperNumber = 0;
  Obs.LowerNumber = 0;
  Obs.Name = ":" + upper.Text + " - " + lower.Text + ":" + Obs.Name;
  Obs.Weight = 1;
  return !(S.TakeWeight == TTakeWeight::tkCalc && observed == 0);
}

namespace ImportJB95 {

// Each call uses a fresh importer, so message count and units do not carry over from an earlier
// file.
std::unique_ptr<TMixture> ImportJB95File(TTextStream& Stream) {
  return TJB95Import().Run(Stream);
}

// The two factories serve a reader made for a mixture and one made from another reader.
void Init() {
  FileTypes::Format("JB95").Import = [](TTextStream& s, const FileTypes::TImportOptions&) {
    return ImportJB95File(s);
  };
  TObsReaderClass c;
  c.Name = "jb95";
  c.ForMixture = [](TMixture* x) { return std::make_unique<TJJB95Reader>(x); };
  c.ForParent = [](TObservationsReader* p) { return std::make_unique<TJJB95Reader>(p); };
  Obs::RegisterReaderClass(c);
  FileTypes::RegisterOverlayLoader("JB95", &TJB95PlotLoader::Create, "JB95 files");
}

} // namespace ImportJB95
