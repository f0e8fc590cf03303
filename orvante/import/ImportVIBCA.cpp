/*
 * Converts between a fixed-column text layout and a molecule's node tree, in both directions. For
 * reading, TImport creates the tree and fills it in file order: title and counts, geometry, force
 * field, then an optional U matrix. The order matters, since coordinate cells are named after
 * geometry atoms and the U matrix takes its width from the coordinates. TLines hands out lines and
 * raises errors that carry the position, and TFields cuts a line into columns. WriteVIBCAFile
 * produces the same layout, so a change to a field width, a coordinate code or the atom order on
 * one side needs its mirror on the other.
 */
#include "orvante/import/ImportVIBCA.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/Mixture.h"
#include "orvante/engine/ModelTypes.h"
#include "orvante/import/FileTypes.h"
#include "orvante/import/ImportLmatrix.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "utils/MatrixVec.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"

// The isotope table's lookup (its record type shares a name with the
// engine's nucleus table, so its header is not included here).
namespace NuclearInfo {
double FindExactMass(double A, const std::string& Name, bool AllowDummy);
} // namespace NuclearInfo

namespace ImportVIBCA {

namespace {

using ImportLmatrix::Words;

// The file line by line, with the errors of its reader: each names the
// file, the line and, for a field, its column.
class TLines {
public:
  explicit TLines(TTextStream& Stream) : m_stream(Stream) {}

  // False at the end of the file.
  bool TryNext(std::string& Line) {
    // The first call hands out the line the stream already stands on; later calls advance first.
    if (m_started && m_stream.NextLine()) return false;
    m_started = true;
    if (m_stream.AtEndOfFile()) return false;
    // Recorded on success alone, so Ended names the last line that was read, and 0 there means
    // that none was found.
    m_line = m_stream.Line;
    Line = m_stream.RestOfLine();
    return true;
  }
  std::string Next() {
    std::string line;
    if (!TryNext(line)) Ended();
    return line;
  }
  [[noreturn]] void Ended() const {
    throw EReportException(m_line == 0 ? Format("Error reading %s: the file is empty", File())
                                       : Format("Error reading %s: Unexpected end of file after "
                                                "line %d",
                                                File(), m_line));
  }
  // Column is 1-based; 0 leaves it out of the message, which suits errors about a whole line or
  // about items split at blanks.
  [[noreturn]] void Fail(size_t Column, const std::string& Message, const std::string& Text) const {
    std::string where = Format("Error reading %s on line %d", File(), m_line);
    if (Column > 0) where += Format(" column %d", int32_t(Column));
    throw EReportException(where + ": " + Message + (Text.empty() ? "" : " (" + Text + ")"));
  }
  double Number(const std::string& Text, size_t Column = 0) const {
    double x = 0;
    // Text that parses to an infinity or a NaN is refused like text that does not parse, so what
    // is returned is finite.
    if (!TryStrToFloat(Text, x) || !std::isfinite(x))
      Fail(Column, "Bad Floating Point Number", Text);
    return x;
  }
  int32_t Integer(const std::string& Text, size_t Column = 0) const {
    int32_t n = 0;
    if (!TryStrToInt(Text, n)) Fail(Column, "Bad Integer", Text);
    return n;
  }

private:
  std::string File() const {
    return m_stream.FileName.empty() ? std::string("data file") : m_stream.FileName;
  }
  TTextStream& m_stream;
  bool m_started = false;
  int32_t m_line = 0;
};

// One line cut into fixed-width fields from the left: a field is the next
// Width characters (fewer at the end of the line), blanks trimmed.
class TFields {
public:
  // Keeps a reference to Lines for its error messages, so it must not outlive that object.
  TFields(const TLines& Lines, std::string Line) : m_lines(Lines), m_line(std::move(Line)) {}
  std::string Text(size_t Width) {
    m_start = m_at;
    const std::string s = m_at < m_line.size() ? m_line.substr(m_at, Width) : std::string();
    // The position moves on by the full width even past the end of the line, so on a short line
    // the remaining fields come out empty. After Text(1) and Text(4) the next field starts at
    // offset 5, which an error reports as column 6.
    m_at += Width;
    return Trim(s);
  }
  // An integer field; an empty one is 0 when EmptyIsZero.
  int32_t Integer(size_t Width, bool EmptyIsZero) {
    const std::string s = Text(Width);
    if (s.empty() && EmptyIsZero) return 0;
    return m_lines.Integer(s, m_start + 1);
  }

private:
  const TLines& m_lines;
  std::string m_line;
  size_t m_at = 0, m_start = 0;
};

// The geometry's atom by its 1-based number in the file: its name when no
// other atom shares it, else the number (which the coordinate node also
// reads); 0 is an empty cell.
std::string AtomCell(const TzMatrix& G, int32_t Number) {
  if (Number == 0) return {};
  // A number outside the geometry is passed on as text and not rejected here.
  if (Number < 1 || Number > G.NAtoms()) return std::to_string(Number);
  const std::string& name = G.Atoms[size_t(Number - 1)].Name;
  // The count includes the atom itself, so 1 means unique. With atoms named O, H, H, number 1
  // gives "O" while 2 and 3 stay "2" and "3", because "H" would not tell them apart.
  int32_t same = 0;
  for (const TzMatrix::TAtom& a : G.Atoms)
    if (SameText(a.Name, name)) ++same;
  return same == 1 && !name.empty() ? name : std::to_string(Number);
}

// A label as the layout writes it: mass number, then element symbol
// ("12C", "1H"); the symbol alone gives the most abundant isotope.
struct TLabel {
  std::string Symbol;
  double Mass = 0;
};
// "35CL" splits at i = 2 and e = 4 into symbol "Cl" and mass number 35; what follows the letters
// is ignored. Without letters Symbol stays empty and Mass stays 0, which ReadGeometry turns into
// an error.
TLabel ParseLabel(const std::string& Label) {
  size_t i = 0;
  while (i < Label.size() && std::isdigit(static_cast<unsigned char>(Label[i])))
    ++i;
  size_t e = i;
  while (e < Label.size() && std::isalpha(static_cast<unsigned char>(Label[e])))
    ++e;
  TLabel l;
  l.Symbol = Label.substr(i, e - i);
  if (!l.Symbol.empty()) {
    l.Symbol = UpperCase(l.Symbol.substr(0, 1)) + LowerCase(l.Symbol.substr(1));
    const double a = i > 0 ? double(StrToIntDef(Label.substr(0, i), 0)) : 0;
    l.Mass = NuclearInfo::FindExactMass(a, l.Symbol, false);
  }
  return l;
}

// Goes through ParseLabel, so "X", "x" and "X1" all count as dummies.
bool IsDummy(const std::string& Label) {
  return SameText(ParseLabel(Label).Symbol, "X");
}

// Serves one import: Run sets the raw pointers below, and they point into the tree that it
// returns.
class TImport {
public:
  explicit TImport(TTextStream& Stream) : m_lines(Stream) {}

  std::unique_ptr<TMixture> Run() {
    // mix holds the tree from the start and the other nodes hang below it, so an error thrown
    // halfway leaves nothing for the caller to release.
    std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
    mix->SetName("Mixture");
    auto* species = TMNode::New<TSpecies>(mix.get());
    species->SetName("S");
    m_mol = TMNode::New<TVibratingMolecule>(species);
    m_mol->SetName("M");
    auto* manifold = TMNode::New<TVibrationalManifold>(m_mol);
    manifold->SetName("Ground");
    m_state = TMNode::New<TElectronicState>(manifold);
    m_state->SetName("X");
    m_state->SetComment(Trim(m_lines.Next()));

    const std::vector<std::string> counts = Words(m_lines.Next());
    if (counts.size() < 3) m_lines.Fail(0, "N, NV and NL expected", "");
    // Held in 64 bits so that llabs below cannot overflow for the most negative 32-bit count.
    const int64_t n = m_lines.Integer(counts[0]);
    const int32_t nv = m_lines.Integer(counts[1]);
    const int32_t nl = m_lines.Integer(counts[2]);
    // The fourth and fifth items have to be integers but are otherwise dropped; the sixth, when
    // present, multiplies the force constants.
    for (size_t k = 3; k < std::min<size_t>(counts.size(), 5); ++k)
      (void)m_lines.Integer(counts[k]);
    const double scale = counts.size() > 5 ? m_lines.Number(counts[5]) : 1;
    if (nv < 0 || nl < 0) m_lines.Fail(0, "Bad count", counts[nv < 0 ? 1 : 2]);

    m_geometry = TMNode::New<TzMatrix>(m_state);
    m_geometry->SetName("zMatrix");
    m_coords = TMNode::New<TInternalCoords>(m_state);
    m_coords->SetName("Internal Coords");
    // Stays off until ReadForceField knows whether there are force constants, and sets the flag
    // accordingly at its end.
    m_coords->SetFlag(TActiveMNodeWithArray::sActive, false);
    // The first count gives rows by its size and a switch by its sign, and the third adds two rows
    // for each unit. With -3 and 1, five rows are read and then three more lines are skipped.
    ReadGeometry(std::llabs(n) + 2 * int64_t(nl));
    if (n < 0)
      for (int k = 0; k < 3; ++k)
        (void)m_lines.Next();
    ReadForceField(nv, scale);
    std::string line;
    // The heading must match exactly, apart from blanks around it; another line, or the end of the
    // file, simply ends the import.
    if (m_lines.TryNext(line) && Trim(line) == "U MATRIX") ReadUMatrix();
    return mix;
  }

private:
  TLines m_lines;
  TVibratingMolecule* m_mol = nullptr;
  TElectronicState* m_state = nullptr;
  TzMatrix* m_geometry = nullptr;
  TInternalCoords* m_coords = nullptr;

  void ReadGeometry(int64_t Rows) {
    // Rows are appended as they are read, so a count the file does not
    // hold costs nothing before the file ends.
    for (int64_t r = 0; r < Rows; ++r) {
      TFields f(m_lines, m_lines.Next());
      (void)f.Text(1);
      std::string label = f.Text(4);
      // Becomes the label that IsDummy recognises; the writer uses "*" for atoms without mass.
      if (label == "*") label = "X";
      // These two references are parsed even when blank, while a blank dihedral reference counts
      // as 0. The file puts both ahead of the values, whereas the table row built below pairs each
      // reference with its value.
      const int32_t distRef = f.Integer(5, false);
      const int32_t angleRef = f.Integer(5, false);
      const std::string dist = f.Text(10), angle = f.Text(10), dihedral = f.Text(10);
      const int32_t dihRef = f.Integer(5, true);
      const std::string extra1 = f.Text(5), extra2 = f.Text(10);
      auto ref = [](int32_t k) { return k == 0 ? std::string() : std::to_string(k); };
      // The extra fields ride along in the dihedral reference's cell; with
      // no reference there is no dihedral, and the cell stays empty.
      const std::string dihCell =
          dihRef == 0 ? std::string() : Trim(ref(dihRef) + " " + extra1 + " " + extra2);
      // Dummies are let through first because they need no mass. Column 2 is where the label
      // starts, after the one character skipped above.
      if (!IsDummy(label) && ParseLabel(label).Mass <= 0) m_lines.Fail(2, "Unknown element", label);
      m_geometry->MainArray.push_back(
          {label, ref(distRef), dist, ref(angleRef), angle, dihCell, dihedral});
    }
    // The molecule counts the real atoms: dummies have no nucleus, and a
    // nucleus without one in the geometry would fail its evaluation.
    std::vector<TLabel> atoms;
    for (const TStringArray& row : m_geometry->MainArray)
      if (!IsDummy(row[TzMatrix::cLabel])) atoms.push_back(ParseLabel(row[TzMatrix::cLabel]));
    // The count has to be set before AdjustNuclei, because the loop below expects a nucleus for
    // each real atom and at() throws if the list is shorter.
    m_mol->SetNNuclei(TMolecule::snNuclei, int32_t(atoms.size()));
    m_state->AdjustNuclei(true);
    for (size_t k = 0; k < atoms.size(); ++k) {
      const std::string symbol = atoms[k].Symbol.empty() ? std::string("X") : atoms[k].Symbol;
      ImportLmatrix::NumberNucleus(*m_mol, int32_t(k), symbol);
      auto* nucleus = dynamic_cast<TMolecularNucleus*>(m_state->Nuclei.at(k));
      if (nucleus && atoms[k].Mass > 0)
        nucleus->SetParameter(TMolecularNucleus::pMass, atoms[k].Mass);
    }
    // AtomCell looks names up in Atoms, so the geometry must be ready before ReadForceField runs;
    // Apply is the fallback when the list is still empty after the fixup.
    m_geometry->NumberAtoms();
    (void)m_state->FixupForceFieldCalc(false);
    if (m_geometry->Atoms.empty()) (void)m_geometry->Apply(false);
  }

  void ReadForceField(int32_t NV, double Scale) {
    std::vector<double> values;
    // Values run over as many lines as they need, ten at most from each; further items on a line
    // are ignored. For 12 values a full first line gives ten and the next gives two. A count of 0
    // reads no line at all.
    while (int32_t(values.size()) < NV) {
      const std::vector<std::string> items = Words(m_lines.Next());
      for (size_t k = 0; k < items.size() && k < 10 && int32_t(values.size()) < NV; ++k)
        values.push_back(m_lines.Number(items[k]) * Scale);
    }
    for (;;) {
      // Five-column fields: code, four atoms, value number, then 0 for a diagonal element or a
      // second code with its own four atoms. A leading code of 0 ends the list.
      TFields f(m_lines, m_lines.Next());
      const int32_t k1 = f.Integer(5, false);
      if (k1 == 0) break;
      std::array<int32_t, 4> a{};
      for (int32_t& x : a)
        x = f.Integer(5, true);
      const int32_t v = f.Integer(5, false);
      // Value numbers are 1-based, and several lines may share one value.
      if (v < 1 || v > int32_t(values.size()))
        m_lines.Fail(0, "Value number out of range", std::to_string(v));
      const int32_t k2 = f.Integer(5, true);
      // Looked up before j: Coordinate appends what it has not seen, so the order of the calls
      // decides the row numbers.
      const int32_t i = Coordinate(k1, a);
      int32_t j = i;
      if (k2 != 0) {
        std::array<int32_t, 4> b{};
        for (int32_t& x : b)
          x = f.Integer(5, true);
        j = Coordinate(k2, b);
      }
      m_coords->FArray.push_back(
          {FloatToStr(values[size_t(v - 1)]), std::to_string(i), std::to_string(j)});
    }
    m_coords->SetFlag(TActiveMNodeWithArray::sActive, !m_coords->FArray.empty());
  }

  // The 1-based row of the coordinate, added when the table lacks it.
  int32_t Coordinate(int32_t Code, std::array<int32_t, 4> A) {
    std::string kind;
    switch (Code) {
    case 1:
      kind = "stretch";
      break;
    case 2:
    case 4:
      kind = "bend";
      break;
    case 3:
      kind = "bondplane";
      // The file's last atom moves to the front: 1 2 3 4 is stored as 4 1 2 3. AtomFields undoes
      // this when writing, so the two must change together.
      A = {A[3], A[0], A[1], A[2]};
      break;
    case 5:
    case 6:
      kind = "torsion";
      break;
    default:
      // An unknown code is kept as its number, so the import goes on; CoordinateOf refuses such a
      // kind when writing.
      kind = std::to_string(Code);
    }
    TStringArray row{kind};
    for (int32_t x : A)
      row.push_back(AtomCell(*m_geometry, x));
    TStringArrayArray& table = m_coords->MainArray;
    for (size_t r = 0; r < table.size(); ++r)
      if (table[r] == row) return int32_t(r + 1);
    table.push_back(row);
    return int32_t(table.size());
  }

  void ReadUMatrix() {
    auto* sym = TMNode::New<TSymmetryCoords>(m_state);
    sym->SetName("Symmetry Coords");
    m_coords->MakeBMatrix(m_state, false);
    // Read after MakeBMatrix has run on the table that ReadForceField filled; it is the number of
    // items in a row.
    const int32_t cols = m_coords->NCoords;
    // The count for a linear molecule, 3N - 5, so three nuclei give 4. A nonlinear one has 3 rows;
    // the fourth attempt then finds the end of the file or a word and stops quietly, while the
    // same in an earlier row is an error.
    const int32_t rows = std::max(0, 3 * m_mol->NNuclei() - 5);
    // Items run on across lines; a row is its first item, a number, and the
    // items after it as they stand.
    std::vector<std::string> pending;
    size_t at = 0;
    auto next = [&](std::string& item) {
      // Loops so that blank lines, which yield no items, are passed over.
      while (at >= pending.size()) {
        std::string line;
        if (!m_lines.TryNext(line)) return false;
        pending = Words(line);
        at = 0;
      }
      item = pending[at++];
      return true;
    };
    for (int32_t r = 0; r < rows && cols > 0; ++r) {
      std::string first;
      double x = 0;
      const bool have = next(first);
      if (!have || !TryStrToFloat(first, x)) {
        if (r == rows - 1) break; // the 3N - 6 rows of a nonlinear molecule
        if (!have) m_lines.Ended();
        m_lines.Fail(0, Format("U matrix row %d: number expected", r + 1), first);
      }
      TStringArray row{first};
      for (int32_t c = 1; c < cols; ++c) {
        std::string item;
        if (!next(item)) m_lines.Ended();
        row.push_back(item);
      }
      sym->MainArray.push_back(row);
    }
    sym->SetFlag(TActiveMNodeWithArray::sActive, true);
  }
};

// x, y or z in ten columns: as many of seven decimals as fit.
std::string Coordinate10(double X) {
  for (int d = 7; d >= 0; --d) {
    const std::string s = FloatToStrFixed(X, d);
    if (s.size() <= 10) return std::string(10 - s.size(), ' ') + s;
  }
  throw EReportException("Coordinate too large for VIBCA layout: " + FloatToStr(X));
}

// Five is a minimum width, so columns stay aligned for numbers up to 99999.
std::string Field5(int32_t N) {
  return Format("%5d", N);
}

struct TCoord {
  int32_t Code = 0;
  std::array<int32_t, 4> Atoms{}; // 1-based, 0 for none
};

// Cells missing from a short row count as blank and leave their atom at 0. Number serves the error
// message alone.
TCoord CoordinateOf(const TStringArray& Row, const TzMatrix& G, int32_t Number) {
  auto cell = [&](size_t c) { return c < Row.size() ? Trim(Row[c]) : std::string(); };
  TCoord c;
  for (size_t k = 0; k < 4; ++k) {
    const std::string a = cell(k + 1);
    if (a.empty()) continue;
    const int32_t i = G.FindAtom(a);
    if (i < 0)
      throw EReportException(Format("Unknown atom %s in internal coordinate %d", a, Number));
    // FindAtom's result is 0-based, with a negative value for failure; the layout counts from 1
    // and keeps 0 for a blank field.
    c.Atoms[k] = i + 1;
  }
  const std::string kind = LowerCase(cell(0));
  const bool fourth = c.Atoms[3] != 0;
  if (kind == "stretch") {
    c.Code = 1;
  } else if (kind == "bend") {
    // The reader takes code 3 as a bondplane: a bend with a fourth atom is 4.
    c.Code = fourth ? 4 : 2;
  } else if (kind == "bondplane") {
    c.Code = 3;
  } else if (kind == "torsion") {
    // Both codes come back as a torsion on import; whether the fourth cell is filled tells them
    // apart.
    c.Code = fourth ? 6 : 5;
  } else {
    throw Mixture::NotYet();
  }
  return c;
}

// For code 3 the first cell is written last, so a row 4 1 2 3 leaves as 1 2 3 4. Absent atoms
// become five blanks, which the reader takes as 0.
std::string AtomFields(const TCoord& C) {
  std::string s;
  const std::array<int32_t, 4> order =
      C.Code == 3 ? std::array<int32_t, 4>{1, 2, 3, 0} : std::array<int32_t, 4>{0, 1, 2, 3};
  for (int32_t k : order) {
    const int32_t a = C.Atoms[size_t(k)];
    s += a == 0 ? std::string(5, ' ') : Field5(a);
  }
  return s;
}

} // namespace

std::unique_ptr<TMixture> ImportVIBCAFile(TTextStream& Stream) {
  return TImport(Stream).Run();
}

void WriteVIBCAFile(TextChannel& F, TInternalCoords& Coords) {
  (void)Coords.Apply(false);
  TElectronicState* state = Coords.ElectronicState();
  TzMatrix* g = Coords.GetZMatrix();
  if (!state || !g || g->Atoms.empty())
    throw EReportException("No geometry for " + Coords.UniqueName(false));

  // Nonzero force constants: the diagonal, then below it row by row.
  std::vector<TForceElement> elements;
  // Without a matrix the list stays empty, and the file gets a count of 0 and no value lines. Off
  // the diagonal the lower triangle alone is visited, so a pair is written once.
  if (const TMatrix* f = Coords.FMatrix.get()) {
    const int32_t n = f->RowCount();
    for (int32_t i = 1; i <= n; ++i)
      if (f->GetValue(i, i) != 0) elements.push_back({f->GetValue(i, i), {i, i}});
    for (int32_t i = 2; i <= n; ++i)
      for (int32_t j = 1; j < i; ++j)
        if (f->GetValue(i, j) != 0) elements.push_back({f->GetValue(i, j), {i, j}});
  }

  F.WriteLn(state->UniqueName(false) + " " + state->GetComment());
  // The atom count is positive and the third count is 0, so the reader expects one row per atom
  // and skips nothing; the closing 1 is the scale.
  F.WriteLn(Format("%d %d 0 1 1 1", g->NAtoms(), int32_t(elements.size())));
  for (const TzMatrix::TAtom& a : g->Atoms) {
    std::string label = "*";
    // The rounded mass and the symbol rebuild the label: 34.97 and "Cl" give "35CL". The nucleus's
    // name is consulted when the atom's own name yields no symbol.
    if (a.Mass > 0) {
      std::string symbol = ParseLabel(a.Name).Symbol;
      if (symbol.empty() && a.Nucleus >= 0 && size_t(a.Nucleus) < state->Nuclei.size())
        symbol = ParseLabel(state->Nuclei[size_t(a.Nucleus)]->GetName()).Symbol;
      label = std::to_string(int64_t(std::lround(a.Mass))) + UpperCase(symbol);
    }
    // Three digits with a two-letter symbol need five characters, as in "138BA", and would push
    // the later fields out of place.
    if (label.size() > 4) throw EReportException("Atom label too long for VIBCA layout: " + label);
    F.WriteLn(" " + std::string(4 - label.size(), ' ') + label + Field5(0) + Field5(0) +
              Coordinate10(a.Input[0]) + Coordinate10(a.Input[1]) + Coordinate10(a.Input[2]));
  }

  std::vector<TCoord> coords;
  // Blank rows are skipped, so the indices in elements are taken to count the nonblank rows.
  for (const TStringArray& row : Coords.MainArray)
    if (!row.empty() && !Trim(row[0]).empty())
      coords.push_back(CoordinateOf(row, *g, int32_t(coords.size() + 1)));

  std::string line;
  for (size_t k = 0; k < elements.size(); ++k) {
    line += " " + FloatToStr(elements[k].Value);
    // Ten to a line, matching the limit in ReadForceField; 12 elements break after k = 9 and k =
    // 11.
    if (k % 10 == 9 || k + 1 == elements.size()) {
      F.WriteLn(line);
      line.clear();
    }
  }
  for (size_t k = 0; k < elements.size(); ++k) {
    const auto [i, j] = elements[k].Index;
    if (i > int32_t(coords.size()) || j > int32_t(coords.size()))
      throw EReportException(Format("Force constant %d,%d without coordinate", i, j));
    const TCoord& ci = coords[size_t(i - 1)];
    // Each element has a value of its own, so the value number is simply its place in the list.
    std::string d = Field5(ci.Code) + AtomFields(ci) + Field5(int32_t(k + 1));
    if (i == j) {
      d += Field5(0);
    } else {
      const TCoord& cj = coords[size_t(j - 1)];
      d += Field5(cj.Code) + AtomFields(cj);
    }
    F.WriteLn(d);
  }
  // The 0 ends the loop in ReadForceField, and END is not the U matrix heading, so an import stops
  // there.
  F.WriteLn(Field5(0));
  F.WriteLn("END");
}

void Init() {
  FileTypes::Format("VIBCA").Import = [](TTextStream& s, const FileTypes::TImportOptions&) {
    return ImportVIBCAFile(s);
  };
}

} // namespace ImportVIBCA
