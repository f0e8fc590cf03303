// The field printer and the argument reading of the command-line exports.
#include "orvante/engine/Exporter.h"

#include <bit>
#include <cstring>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/Global.h"
#include "utils/ComplexMatrix.h"
#include "utils/IntVec.h"
#include "utils/MatrixVec.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace {

// The bytes come out least significant first on either kind of host: an int32_t of 1 is appended
// as 01 00 00 00.
template <class T> void AppendLE(std::string& s, T value) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big)
    for (size_t k = sizeof(T); k-- > 0;)
      s.push_back(char(b[k]));
  else
    s.append(reinterpret_cast<const char*>(b), sizeof(T));
}

} // namespace

// Separator doubles as the layout switch, since Binary() only tests it for '\0'. The channel is
// kept by pointer and must outlive the shower's use. Resetting Buffer and AtLineStart lets one
// shower be set up again for another channel.
void TShower::Setup(TextChannel& t, TPrintLevel level) {
  Out = &t;
  switch (level) {
  case TPrintLevel::plCSV:
    Separator = ',';
    break;
  case TPrintLevel::plText:
    Separator = '\t';
    break;
  case TPrintLevel::plBinary:
    Separator = '\0';
    break;
  default:
    Separator = ' ';
  }
  Buffer.clear();
  AtLineStart = true;
}

TextChannel& TShower::Channel() const {
  if (!Out) throw Exception("TShower used before Setup");
  return *Out;
}

void TShower::ShowField(std::string_view s) {
  TextChannel& out = Channel();
  if (Binary()) {
    // The length byte of a longer text would read back as a number tag (or
    // wrap at 256) and the rest of the record would be misread.
    if (s.size() > MaxBinaryText)
      throw Exception(Format("Text of %d bytes too long for a binary field (at most %d)",
                             int64_t(s.size()), int64_t(MaxBinaryText)));
    // A text record is this length byte followed by the characters, so "abc" is 03 61 62 63 and an
    // empty text is a single 00.
    const char len = char(uint8_t(s.size()));
    out.Write(std::string_view(&len, 1));
    out.Write(s);
    return;
  }
  // The separator goes in front of a field, so no line ends with one. AtLineStart is cleared even
  // for an empty text, which keeps an empty first column in place.
  if (!AtLineStart) out.Write(std::string_view(&Separator, 1));
  AtLineStart = false;
  // Only the CSV layout quotes: the text a,"b is written as "a,""b".
  if (Separator == ',' && s.find_first_of("\",") != std::string_view::npos) {
    std::string q = "\"";
    for (char c : s) {
      if (c == '"') q += '"';
      q += c;
    }
    q += '"';
    out.Write(q);
  } else {
    out.Write(s);
  }
}

// In the binary layout the line end is itself a text record, length 1 and a line feed, so a reader
// needs no special case for it.
void TShower::ShowEOL() {
  TextChannel& out = Channel();
  if (Binary())
    out.Write(std::string_view("\x01\x0A", 2));
  else
    out.WriteLn();
  AtLineStart = true;
}

// Bypasses ShowField, which would put a length byte in front of the tag already staged in Buffer.
void TShower::ShowBuffer() {
  Channel().Write(Buffer);
  Buffer.clear();
}

// The tag 0xCC is 204, and (204 - 200) mod 16 gives the 4 bytes that follow it.
void TShower::ShowInt(int32_t n) {
  if (!Binary()) {
    ShowField(IntToStr(n));
    return;
  }
  Buffer.assign(1, char(IntegerTag));
  AppendLE(Buffer, n);
  ShowBuffer();
}

// The tag 0xE0 is 224, and 24 mod 16 gives the 8 bytes of the double.
void TShower::ShowD(double x) {
  if (!Binary()) {
    ShowField(FloatToStr(x));
    return;
  }
  Buffer.assign(1, char(DoubleTag));
  AppendLE(Buffer, x);
  ShowBuffer();
}

// A part equal to zero is left out. The '+' is added only between two parts, because a negative
// imaginary part brings its own sign from FloatToStr.
std::string TShower::ComplexText(const Complex& z) {
  std::string s;
  if (z.Re != 0) s = FloatToStr(z.Re);
  if (z.Im != 0) {
    if (z.Im > 0 && !s.empty()) s += '+';
    s += FloatToStr(z.Im);
    s += 'i';
  }
  if (s.empty()) return std::string(1, '0');
  return s;
}

// The size rule of the other tags does not hold here: 0xE8 is 232 and 32 mod 16 is 0, yet two
// doubles, 16 bytes, follow.
void TShower::ShowComplex(const Complex& z) {
  if (!Binary()) {
    ShowField(ComplexText(z));
    return;
  }
  Buffer.assign(1, char(ComplexTag));
  AppendLE(Buffer, z.Re);
  AppendLE(Buffer, z.Im);
  ShowBuffer();
}

void TShower::ShowTransitionMatrix(const std::string& Title, TEigenvalues* Rows, TEigenvalues* Cols,
                                   const TMatrix* M, int32_t Offset, bool Basis) {
  ShowField(Title);
  if (!M) {
    ShowEOL();
    return;
  }
  // k counts from 1 within the matrix and Offset shifts it into the whole block: with Offset 3,
  // row 1 gets the label of function 4. State labels go through Assignment, when there is one, to
  // find the basis entry; an index outside Basis raises through at().
  auto label = [&](TEigenvalues* E, int32_t k) -> std::string {
    const int32_t n = Offset + k;
    if (Basis) return E->Basis.at(size_t(n))->BasisLabel();
    TMixture* x = E->Manifold ? E->Manifold->Mixture() : nullptr;
    const TQuantumNumberFormat format =
        x ? x->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;
    const int32_t sorted = E->Assignment ? E->Assignment->GetValue(n) : n;
    return E->Basis.at(size_t(sorted))->StateLabel(format);
  };
  // The cell loop dereferences complexMatrix whenever IsComplexMatrix says yes, so that answer
  // must imply a TComplexMatrix.
  const auto* complexMatrix = dynamic_cast<const TComplexMatrix*>(M);
  const bool complex = ComplexMatrix::IsComplexMatrix(M);
  const int32_t cols = complexMatrix ? complexMatrix->ColCount() : M->ColCount();
  // The title heads the column of row labels.
  for (int32_t j = 1; j <= cols; ++j)
    ShowField(label(Cols, j));
  ShowEOL();
  for (int32_t i = 1; i <= M->RowCount(); ++i) {
    ShowField(label(Rows, i));
    for (int32_t j = 1; j <= cols; ++j)
      if (complex)
        ShowComplex(complexMatrix->GetValue(i, j));
      else
        ShowD(M->GetValue(i, j));
    ShowEOL();
  }
}

namespace Exporter {

// An empty result means either an empty argument or that nothing was left; FindEV takes both as
// "symmetry not given".
std::string FirstArg(std::string& S) {
  const size_t comma = S.find(',');
  std::string a;
  if (comma == std::string::npos) {
    a = Trim(S);
    S.clear();
  } else {
    a = Trim(std::string_view(S).substr(0, comma));
    S = Trim(std::string_view(S).substr(comma + 1));
  }
  return a;
}

namespace {

// A missing project and a root of another type both end in the same error, as the cast gives null
// for either.
TMixture* OpenMixture() {
  auto* m = dynamic_cast<TMixture*>(Global::GlobalMixture());
  if (!m) throw EReportException("No Mixture");
  return m;
}

// The project's only manifold when it has one species holding one molecule
// with one manifold.
TManifold* SingleManifold(TMixture* mixture) {
  // Entry 1 is probed at each level to rule out a second one, which counts on a null return past
  // the end.
  TSpecies* species = mixture->GetSpecies(0);
  if (!species || mixture->GetSpecies(1)) return nullptr;
  auto* molecule = dynamic_cast<TMolecule*>(species->GetIsotopomer(0));
  if (!molecule || species->GetIsotopomer(1)) return nullptr;
  if (molecule->NManifolds() != 1) return nullptr;
  return molecule->GetManifold(0);
}

// Checked before the argument text is taken apart.
std::string Inner(const std::string& Arg, size_t least) {
  // The size test must come first, because front() and back() need a non-empty string. The
  // callers' limits fit the shortest forms: "(2)" has 3 characters and "(2,1)" has 5.
  if (Arg.size() < least || Arg.front() != '(' || Arg.back() != ')')
    throw EReportException("Argument not recognized:" + Arg);
  return Arg.substr(1, Arg.size() - 2);
}

TShower LogShower(TMixture* mixture) {
  TShower shower;
  shower.Setup(Worker::Log(), mixture->GetPrintLevel());
  // Levels that Setup maps to a blank get tabs in the log; CSV and binary pass unchanged.
  if (shower.Separator == ' ') shower.Separator = '\t';
  return shower;
}

} // namespace

// Arguments are consumed from the front of Args, so two calls in a row read two blocks. For
// "X,2,X,1" with AllowMore, where X is a manifold and no symmetry name, the first call takes X and
// 2, puts X back with symmetry 0, and the second reads X and 1.
std::unique_ptr<TEigenvalues> FindEV(std::string& Args, std::string& Name, bool AllowMore) {
  TMixture* mixture = OpenMixture();
  const TQuantumNumberFormat format = mixture->GetQuantumNumberFormat();
  std::string a = FirstArg(Args);
  std::string message;
  TManifold* manifold =
      dynamic_cast<TManifold*>(mixture->SubPropInfo(a + ".Initial", message, true).Node);
  int32_t J = 0;
  if (manifold) {
    a = FirstArg(Args);
  } else {
    // The first text was no manifold path, so it is tried as J itself; no further argument is
    // taken.
    manifold = SingleManifold(mixture);
    if (!manifold || !QuantumNumber::TryStrToQuantumNumber(a, J, format))
      throw EReportException("Manifold not recognized:" + a + " (" + message + ")");
  }
  if (!QuantumNumber::TryStrToQuantumNumber(a, J, format)) throw EReportException("Bad J:" + a);
  TMolecule* molecule = manifold->Molecule();
  if (!molecule) throw EReportException("Manifold not recognized:" + a + " (no molecule)");

  int32_t symmetry = 0;
  a = FirstArg(Args);
  if (!a.empty() && !molecule->TryStrToAnySymName(J, a, symmetry)) {
    if (!AllowMore) throw EReportException("Bad Symmetry:" + a);
    // With nothing left in Args this leaves a trailing comma, which the next FirstArg removes.
    Args = a + "," + Args;
    symmetry = 0;
  }
  // Text left behind the last block would be ignored without a word.
  if (!AllowMore && !Args.empty())
    throw EReportException("Too many arguments, or arguments not recognized");

  TSimulation* simulation = mixture->GetSimulation(0);
  const TStaticFields fields = simulation ? simulation->GetExField() : StaticField::ZeroField;
  auto block = std::make_unique<TEigenvalues>(manifold, J, symmetry, fields, true, nullptr, 0);
  block->MakeBasis(mixture->GetBasisOrder());
  // Name closes a parenthesis it does not open; ExportHamiltonian puts "H(" in front.
  Name = manifold->FullHeirarchicName(false, true) + "," +
         QuantumNumber::QuantumNumberToStr(J, format) + "," + molecule->SymName(symmetry) + ")";
  return block;
}

void ExportHamiltonian(const std::string& Arg) {
  std::string args = Inner(Arg, 3);
  std::string name;
  std::unique_ptr<TEigenvalues> block = FindEV(args, name, false);
  TMixture* mixture = OpenMixture();
  TMolecule* molecule = block->Molecule();
  TEigenvalues::TComplexMatrices H;
  block->MakeHamiltonian(H, molecule && molecule->GetFlag(TMolecule::sBlockMatrix));
  TShower shower = LogShower(mixture);
  const std::string title = "H(" + name;
  if (H.empty()) {
    shower.ShowTransitionMatrix(title, block.get(), block.get(), nullptr, 0, true);
    return;
  }
  if (H.size() == 1) {
    shower.ShowTransitionMatrix(title, block.get(), block.get(), H[0].get(), 0, true);
    return;
  }
  // Every block is labelled from the one shared basis, so offset sums the rows already shown:
  // after a block of 3 rows, the table "#2" starts at function 4. This needs H in basis order.
  int32_t offset = 0;
  for (size_t i = 0; i < H.size(); ++i) {
    shower.ShowTransitionMatrix(title + "#" + IntToStr(int32_t(i + 1)), block.get(), block.get(),
                                H[i].get(), offset, true);
    offset += H[i]->RowCount();
  }
}

void ExportTransitionMatrix(const std::string& Arg) {
  std::string args = Inner(Arg, 5);
  std::string upperName, lowerName;
  // The upper block must be read first and with AllowMore, so that the text of the lower one
  // survives in args; the second call then rejects leftovers.
  std::unique_ptr<TEigenvalues> upper = FindEV(args, upperName, true);
  std::unique_ptr<TEigenvalues> lower = FindEV(args, lowerName, false);
  TMixture* mixture = OpenMixture();
  TMolecule* molecule = upper->Molecule();
  TTransitionMoments* group =
      molecule ? molecule->OnlyTransitionMoments(upper->Manifold, lower->Manifold) : nullptr;
  // A block without a molecule ends here too, since group is then null.
  if (!group || group->Count() == 0) throw EReportException("No Transition Moments");
  if (group->Count() > 1) throw EReportException("Multiple ranks not implemented");
  TTransitionMoment* moment = group->GetTransitionMoment(0);
  // Not NilIfZero: blocks that the moment does not join show their zeros.
  std::unique_ptr<TComplexMatrix> M =
      group->OriginalTransitionMatrix(upper.get(), lower.get(), moment->Rank, moment, true, true,
                                      true, mixture->GetSimulation(0), false);
  TShower shower = LogShower(mixture);
  // The upper block labels the rows and the lower one the columns.
  shower.ShowTransitionMatrix("T(" + upperName + "," + lowerName + ")", upper.get(), lower.get(),
                              M.get(), 0, true);
}

} // namespace Exporter
