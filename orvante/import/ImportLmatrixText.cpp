// The two text formats of normal modes: Molden files (sections in
// brackets, coordinates in bohr) and Gaussian logs.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Mixture.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/node/Global.h"
#include "utils/CODATA.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"

namespace ImportLmatrix {

// The element of an atomic number, "" when none (ImportLmatrixElements.cpp).
std::string ElementSymbol(int32_t AtomicNumber);

namespace {

// The stream's lines, blanks trimmed at both ends.
class TLines {
public:
  explicit TLines(TTextStream& Stream) : m_stream(Stream) {}
  // False at the end of the input.
  bool Next(std::string& Line) {
    if (m_hasPending) {
      m_hasPending = false;
      Line = m_pending;
      return true;
    }
    // The step to the next line is put off until that line is wanted, so the first call reads from
    // where the stream stands. At the end Line keeps its old text, and callers must go by the
    // result.
    if (m_started && m_stream.NextLine()) return false;
    m_started = true;
    if (m_stream.AtEndOfFile()) return false;
    Line = Trim(m_stream.RestOfLine());
    return true;
  }

  // The line comes again from the next Next.
  void PutBack(const std::string& Line) {
    // There is room for one line; a second PutBack before Next would replace it.
    m_pending = Line;
    m_hasPending = true;
  }

private:
  TTextStream& m_stream;
  bool m_started = false;
  bool m_hasPending = false;
  std::string m_pending;
};

// Builds one state per [FREQ] section. Each section reader gets its header in line and returns
// with line holding the first line it did not use, so Run examines that line before reading on.
// Order matters: [FREQ] creates the state, [FR-COORD] gives it atoms, and [FR-NORM-COORD] uses the
// frequencies and the nucleus count. The raw pointers lead into the tree of m_mix, which is
// destroyed with this object if a section raises.
class TMoldenImport {
public:
  explicit TMoldenImport(TTextStream& Stream) : m_lines(Stream) {}

  std::unique_ptr<TMixture> Run() {
    std::string line;
    bool have = m_lines.Next(line);
    while (have && line.empty())
      have = m_lines.Next(line);
    const auto head = Words(line);
    // The header is split at its blank: "[Molden Format]" gives "[MOLDEN" and matches, while
    // "[Molden]" alone does not.
    if (!have || head.empty() || UpperCase(head[0]) != "[MOLDEN")
      throw EReportException("Missing [Molden Format] header");
    m_mix.reset(TMNode::New<TMixture>(nullptr));
    m_mol = MakeBase(*m_mix);
    have = m_lines.Next(line);
    while (have) {
      const auto w = Words(line);
      if (w.empty() || w[0][0] != '[') {
        have = m_lines.Next(line);
        continue;
      }
      const std::string section = UpperCase(w[0]);
      if (section == "[FREQ]")
        have = ReadFrequencies(line);
      else if (section == "[FR-COORD]")
        have = ReadCoordinates(line);
      else if (section == "[FR-NORM-COORD]")
        have = ReadModes(line);
      else
        have = m_lines.Next(line);
    }
    return std::move(m_mix);
  }

private:
  TLines m_lines;
  std::unique_ptr<TMixture> m_mix;
  TVibratingMolecule* m_mol = nullptr;
  TElectronicState* m_state = nullptr;
  TElectronicState* m_first = nullptr;
  int32_t m_states = 0;
  // Holds the values below 1 cm-1 as well: AddMode skips them, but their vibration blocks must
  // still be read to keep the place.
  std::vector<double> m_frequencies;
  // The mass AddAtom did not set, by nucleus index; 0 where there is none.
  std::vector<double> m_otherMass;
  bool m_averageMass = true;
  bool m_massChecked = false;

  bool ReadFrequencies(std::string& line) {
    // Every further section is a state of its own, numbered on.
    m_state = AddState(m_states++, *m_mol);
    if (!m_first) m_first = m_state;
    AddFCF(*m_state, *m_first);
    m_frequencies.clear();
    bool have;
    while ((have = m_lines.Next(line))) {
      const auto w = Words(line);
      double f = 0;
      if (w.empty() || !TryStrToFloat(w[0], f)) break;
      m_frequencies.push_back(f);
    }
    return have;
  }

  void NeedState(const char* section) const {
    if (!m_state) throw EReportException(std::string(section) + " before [FREQ]");
  }

  bool ReadCoordinates(std::string& line) {
    NeedState("[FR-COORD]");
    // Bohr radius in metres, to Ångström.
    const double toAngstrom = CODATA::BohrRadius * 1e10;
    int32_t index = 0;
    bool have;
    while ((have = m_lines.Next(line))) {
      const auto w = Words(line);
      if (w.empty() || w[0][0] == '[') break;
      double xyz[3] = {};
      if (w.size() < 4 || !TryStrToFloat(w[1], xyz[0]) || !TryStrToFloat(w[2], xyz[1]) ||
          !TryStrToFloat(w[3], xyz[2]))
        throw EReportException("Bad atom:" + w[0]);
      // AddAtom advances index, so the slot for the other mass is noted first. A dummy returns 0
      // and takes no slot.
      const int32_t at = index;
      const double other = AddAtom(*m_state, index, w[0], false, m_averageMass, xyz[0] * toAngstrom,
                                   xyz[1] * toAngstrom, xyz[2] * toAngstrom);
      if (other > 0) {
        if (m_otherMass.size() <= size_t(at)) m_otherMass.resize(size_t(at) + 1, 0);
        m_otherMass[size_t(at)] = other;
      }
    }
    return have;
  }

  bool ReadModes(std::string& line) {
    NeedState("[FR-NORM-COORD]");
    const int32_t n = m_mol->NNuclei();
    int32_t index = 0;
    double sumA = 0, sumB = 0;
    bool have = m_lines.Next(line);
    for (double f : m_frequencies) {
      while (have && line.empty())
        have = m_lines.Next(line);
      const auto head = Words(line);
      if (!have || head.empty() || UpperCase(head[0]) != "VIBRATION")
        throw EReportException("Vibration expected, found " + line);
      std::vector<double> v;
      double normA = 0, normB = 0;
      for (int32_t a = 0; a < n; ++a) {
        if (!m_lines.Next(line)) throw EReportException("Unexpected end of file");
        const auto w = Words(line);
        if (w.size() < 3) throw EReportException("Bad vibration line:" + line);
        double sq = 0;
        for (int c = 0; c < 3; ++c) {
          const double x = StrToFloat(w[size_t(c)]);
          v.push_back(x);
          sq += x * x;
        }
        const double massA =
            m_state->Nuclei.empty()
                ? 0
                : static_cast<TMolecularNucleus*>(m_state->Nuclei.at(size_t(a)))->Mass();
        const double massB = size_t(a) < m_otherMass.size() ? m_otherMass[size_t(a)] : 0;
        normA += massA * sq;
        normB += massB * sq;
      }
      sumA += normA - 1;
      sumB += normB - 1;
      AddMode(*m_state, index, f, v);
      have = m_lines.Next(line);
    }
    if (!m_massChecked) {
      // Set whatever the outcome: the masses are chosen once, and the choice holds for later
      // states too.
      m_massChecked = true;
      // A mass-weighted vector has a norm of 1, so sumA and sumB are the total departures with the
      // masses in use and with the other ones. With 0.004 and 0.0005, both are below 0.1 and
      // 0.0005 < 0.002, so the masses are switched; with 0.004 and 0.003 they stay. Without any
      // modes the last test is 0 < 0 and nothing changes.
      if (std::fabs(sumA) < 0.1 && std::fabs(sumB) < 0.1 && std::fabs(sumB) < 0.5 * std::fabs(sumA))
        UseExactMasses();
    }
    (void)m_state->FixupProperties();
    m_state->Normalize();
    m_state->DoCheckOrthogonal(0.0001);
    (void)CheckLmatrix(*m_state, 0.0001, false);
    return have;
  }

  void UseExactMasses() {
    // AddAtom gets this flag for later [FR-COORD] sections; the atoms already read for the current
    // state are changed below.
    m_averageMass = false;
    m_state->AdjustNuclei(false);
    // Neither list counts dummies, so positions agree; an entry of 0 leaves the mass as it is.
    for (size_t a = 0; a < m_otherMass.size() && a < m_state->Nuclei.size(); ++a)
      if (m_otherMass[a] > 0)
        m_state->Nuclei[a]->SetParameter(TMolecularNucleus::pMass, m_otherMass[a]);
    Global::ShowInfo("Using exact rather than average mass for molden file import");
  }
};

bool StartsWith(const std::string& line, const char* text) {
  return line.rfind(text, 0) == 0;
}

bool StartsWithDigit(const std::string& line) {
  return !line.empty() && line[0] >= '0' && line[0] <= '9';
}

int32_t Integer(const std::string& word) {
  int32_t n = 0;
  if (!TryStrToInt(word, n)) throw EConvertError("'" + word + "' is not a valid integer value");
  return n;
}

// Scans a Gaussian log for orientation tables and frequency groups. A table is only kept as text
// until a group follows, and a newer table replaces it, so the passing geometries of an
// optimization make no states. Each group becomes one state, S0, S1 and so on in file order.
class TGaussianImport {
public:
  explicit TGaussianImport(TTextStream& Stream) : m_lines(Stream) {}

  std::unique_ptr<TMixture> Run() {
    m_mix.reset(TMNode::New<TMixture>(nullptr));
    m_mol = MakeBase(*m_mix);
    std::string line;
    bool have = m_lines.Next(line);
    while (have) {
      if (StartsWith(line, "Standard orientation") || StartsWith(line, "Input orientation")) {
        m_atoms.clear();
        while ((have = m_lines.Next(line)) && !StartsWithDigit(line)) {
        }
        while (have && StartsWithDigit(line)) {
          m_atoms.push_back(line);
          have = m_lines.Next(line);
        }
        // line already holds the first line after the table, which may itself matter to the loop.
        continue;
      }
      if (!m_atoms.empty() && StartsWith(line, "Frequencies")) {
        // The high-precision tables come first and their standard copy
        // follows: without the atoms that copy is passed over.
        if (ReadGroup(line)) m_atoms.clear();
      }
      have = m_lines.Next(line);
    }
    if (m_states == 0) throw EReportException("No Vibrations found");
    return std::move(m_mix);
  }

private:
  TLines m_lines;
  std::unique_ptr<TMixture> m_mix;
  TVibratingMolecule* m_mol = nullptr;
  TElectronicState* m_first = nullptr;
  int32_t m_states = 0;
  // Rows of the latest orientation table; while empty, frequency lines are ignored.
  std::vector<std::string> m_atoms;

  // The group whose first "Frequencies" line is in line; true when its
  // (last) table was in the high-precision layout.
  bool ReadGroup(std::string& line) {
    TElectronicState* state = AddState(m_states++, *m_mol);
    int32_t index = 0;
    for (size_t k = 0; k < m_atoms.size(); ++k) {
      const auto w = Words(m_atoms[k]);
      // A row holds centre number, atomic number, type, x, y and z; the centres must count up from
      // 1.
      if (w.size() < 6 || Integer(w[0]) != int32_t(k) + 1)
        throw EReportException("Atom out of order:" + m_atoms[k]);
      const std::string symbol = ElementSymbol(Integer(w[1]));
      if (symbol.empty()) throw EReportException("Bad Atom:" + m_atoms[k]);
      (void)AddAtom(*state, index, symbol, false, false, StrToFloat(w[3]), StrToFloat(w[4]),
                    StrToFloat(w[5]));
    }
    const size_t n = m_atoms.size();
    int32_t mode = 0;
    bool precise = false;
    bool more = true;
    const auto head = Words(line);
    const std::string marker = head.size() > 1 ? head[1] : std::string();
    while (more) {
      const auto fw = Words(line);
      std::vector<double> freqs;
      // The label and its marker come first: "Frequencies -- 1600.1 3650.2 3750.3" gives m = 3.
      for (size_t i = 2; i < fw.size(); ++i)
        freqs.push_back(StrToFloat(fw[i]));
      const size_t m = freqs.size();
      bool have;
      while ((have = m_lines.Next(line)) && !StartsWithDigit(line)) {
      }
      if (!have) throw EReportException("Unexpected end of file");
      int32_t probe = 0;
      const auto first = Words(line);
      // The third word tells the layouts apart. In "1 1 8 0.07" it is the atomic number, an
      // integer; in "1 8 0.00 0.00 0.07" it is already a displacement with a decimal point.
      precise = first.size() > 2 && TryStrToInt(first[2], probe);
      // One vector per mode, with x, y, z of atom a at 3a to 3a + 2, the order AddMode stores.
      std::vector<std::vector<double>> vectors(m, std::vector<double>(3 * n, 0));
      for (size_t a = 0; a < n; ++a) {
        if (precise) {
          for (size_t c = 0; c < 3; ++c) {
            // The search for the table has already read its first row into line.
            if (a + c > 0 && !m_lines.Next(line)) throw EReportException("Unexpected end of file");
            const auto w = Words(line);
            if (w.size() < 3 || Integer(w[0]) != int32_t(c) + 1)
              throw EReportException("Coord out of order:" + line);
            if (Integer(w[1]) != int32_t(a) + 1)
              throw EReportException("Atom out of order:" + line);
            if (w.size() != 3 + m) throw EReportException("Bad normal mode line:" + line);
            for (size_t j = 0; j < m; ++j)
              vectors[j][3 * a + c] = StrToFloat(w[3 + j]);
          }
        } else {
          if (a > 0 && !m_lines.Next(line)) throw EReportException("Unexpected end of file");
          const auto w = Words(line);
          if (w.empty() || Integer(w[0]) != int32_t(a) + 1)
            throw EReportException("Atom out of order:" + line);
          if (w.size() != 2 + 3 * m) throw EReportException("Bad normal mode line:" + line);
          // Each mode has three columns: with m = 3 a row has 2 + 9 = 11 words, and z of the
          // second mode (j = 1, c = 2) is word 7, counted from 0.
          for (size_t j = 0; j < m; ++j)
            for (size_t c = 0; c < 3; ++c)
              vectors[j][3 * a + c] = StrToFloat(w[2 + 3 * j + c]);
        }
      }
      for (size_t j = 0; j < m; ++j)
        AddMode(*state, mode, freqs[j], vectors[j]);
      more = false;
      // A further block of the same group must show its Frequencies line within five lines of the
      // table; otherwise the group is complete.
      for (int i = 0; i < 5; ++i) {
        if (!m_lines.Next(line)) break;
        // A new orientation so close is the next run's: the main loop takes it.
        if (StartsWith(line, "Standard orientation") || StartsWith(line, "Input orientation")) {
          m_lines.PutBack(line);
          break;
        }
        if (StartsWith(line, "Frequencies")) {
          // The other layout's marker ("--" for "---") starts the copy of
          // the same modes, not more of them.
          const auto next = Words(line);
          if (next.size() > 1 && next[1] != marker) {
            m_lines.PutBack(line);
            break;
          }
          more = true;
          break;
        }
      }
    }
    (void)state->FixupProperties();
    state->Normalize();
    // The standard layout prints fewer digits, so its limits are wider, both here and in the
    // frequency check below (0.3 instead of 0.0001 cm-1).
    state->DoCheckOrthogonal(precise ? 0.0002 : 0.02);
    (void)CheckLmatrix(*state, precise ? 0.0001 : 0.3, false);
    // Unlike the Molden reader, this one links a state after filling it. The first group is paired
    // with itself.
    if (!m_first) m_first = state;
    AddFCF(*state, *m_first);
    return precise;
  }
};

} // namespace

std::unique_ptr<TMixture> ImportMoldenFile(TTextStream& Stream) {
  return TMoldenImport(Stream).Run();
}

std::unique_ptr<TMixture> ImportGaussianFile(TTextStream& Stream) {
  return TGaussianImport(Stream).Run();
}

} // namespace ImportLmatrix
