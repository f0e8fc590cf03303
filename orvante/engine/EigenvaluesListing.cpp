// The listings of a block: field text, eigenvalue tables and matrices in
// the basis or between the levels of two blocks. People read them and
// regression checks compare them, so the layout is fixed.
#include <algorithm>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "utils/ComplexMatrix.h"
#include "utils/IntVec.h"
#include "utils/MathSup.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

// Formats field settings, operator matrices and the table of levels with their eigenvectors; the
// listings go line by line to Worker::Log(). ShowBasisMatrix is the transition listing with the
// block paired with itself. Both listings first measure the labels, then print headings and
// numbers from those widths, so a change to a number format needs a matching change in the
// heading's padding.
std::string TEigenvalues::FieldLabel() const {
  std::string s;
  const bool e = Fields.E != 0, b = Fields.B != 0; // NaN counts as non-zero
  if (e) s = Format("Electric Field = %g", Fields.E);
  if (b) {
    if (!s.empty()) s += ", ";
    s += Format("Magnetic Field = %g", Fields.B);
    // The angle is printed only when both fields are non-zero; with neither, the text stays empty.
    if (e) s += Format(", Angle = %g", Fields.Angle);
  }
  return s;
}

namespace {

std::string QnoText(TEigenvalues* E, int32_t q) {
  return TMixtureMNode::QuantumNumberToStr(E->Manifold, q);
}

TQuantumNumberFormat QnoFormat(TEigenvalues* E) {
  const TMixture* x = E->Manifold ? E->Manifold->Mixture() : nullptr;
  return x ? x->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;
}

// Takes the manifold name from basis function 1, so the block needs at least one function with a
// state.
std::string Describe(TEigenvalues* E) {
  std::string s = E->Basis[1]->State->Manifold()->GetName() + ", J = " + QnoText(E, E->J) +
                  ", Symmetry = " + E->Molecule()->BothSymNames(E->J, E->Symmetry);
  if (E->HasFields) s += ", " + E->FieldLabel();
  return s;
}

// A negative count gives no blanks; cast straight to size_t it would ask for a huge string.
std::string Spaces(int32_t n) {
  return std::string(size_t(std::max(n, 0)), ' ');
}

std::string Right(const std::string& s, int32_t w) {
  return Spaces(w - int32_t(s.size())) + s;
}

} // namespace

void TEigenvalues::ShowBasisMatrix(TComplexMatrix* M, const std::string& Title, int32_t Offset,
                                   int32_t Limit) {
  ShowTransitionMatrix(this, M, Title, Offset, true, Limit);
}

void TEigenvalues::ShowTransitionMatrix(TEigenvalues* Lower, TComplexMatrix* M,
                                        const std::string& Title, int32_t Offset, bool Basis,
                                        int32_t Limit) {
  if (NBasis <= 0) return;
  TextChannel& log = Worker::Log();
  std::string line = Title + " ";
  // Two different blocks are titled in bra-ket form, <this| |Lower>; a block with itself gets the
  // plain description.
  if (Lower != this) line += "<";
  line += Describe(this);
  if (Lower != this) line += "| |" + Describe(Lower) + ">";
  if (!M) {
    log.WriteLn(line + " (Empty)");
    return;
  }
  const int32_t rows = M->RowCount(), cols = M->ColCount();
  const int32_t larger = std::max(rows, cols);
  // Zero stands for no limit. Otherwise rows and columns are cut alike: a 3 by 10 matrix with
  // Limit 5 shows 3 rows and 5 columns.
  if (Limit == 0) Limit = larger;
  if (larger > Limit) line += " (first " + IntToStr(Limit) + " rows and columns only)";
  log.WriteLn(line);
  const TQuantumNumberFormat format = QnoFormat(this);
  auto label = [&](TEigenvalues* E, int32_t k) {
    // Offset shifts the labels only: M is read from 1, so its element (1, 1) is labelled with
    // entry Offset + 1.
    return Basis ? E->Basis[size_t(Offset + k)]->BasisLabel()
                 : E->GetDominantBasisState(Offset + k)->StateLabel(format);
  };
  const int32_t nr = std::min(rows, Limit), nc = std::min(cols, Limit);
  int32_t w = 4;
  // The two extra characters are the < and | around the label. Rows past Limit are measured too.
  for (int32_t i = 1; i <= rows; ++i)
    w = std::max(w, int32_t(label(this, i).size()) + 2);
  const bool complex = M->Mode() != cmReal;
  std::vector<int32_t> cw(size_t(nc) + 1);
  line = Spaces(w);
  for (int32_t j = 1; j <= nc; ++j) {
    const std::string h = "|" + label(Lower, j) + ">";
    cw[size_t(j)] = int32_t(h.size());
    line += h;
    // The imaginary column is as wide as the real one: two characters for " i" and cw - 2 blanks.
    if (complex) line += " i" + Spaces(cw[size_t(j)] - 2);
  }
  log.WriteLn(line);
  for (int32_t i = 1; i <= nr; ++i) {
    line = Right("<" + label(this, i) + "|", w);
    for (int32_t j = 1; j <= nc; ++j) {
      const Complex z = M->GetValue(i, j);
      line += MathSup::DToSMA(z.Re, cw[size_t(j)], -1);
      if (complex) line += MathSup::DToSMA(z.Im, cw[size_t(j)], -1);
    }
    log.WriteLn(line);
  }
  log.WriteLn();
}

void TEigenvalues::ShowEigenvalues() {
  TextChannel& log = Worker::Log();
  std::string line = "Eigenvalues for " + (Manifold ? Manifold->GetName() : std::string()) +
                     ", J = " + QnoText(this, J) +
                     ", Symmetry = " + Molecule()->BothSymNames(J, Symmetry);
  if (HasFields) line += ", " + FieldLabel();
  log.WriteLn(line);
  const TQuantumNumberFormat format = QnoFormat(this);
  int32_t w = 1;
  for (int32_t i = 1; i <= NBasis; ++i)
    w = std::max(w, int32_t(GetDominantBasisState(i)->StateLabel(format).size()));
  const bool complex = Vectors && Vectors->Mode() != cmReal;
  std::vector<int32_t> cw(size_t(std::max(NBasis, 0)) + 1);
  // 18 is the fixed part of a line: 3 for the number, 1 blank, 1 spare before the label and 13 for
  // the energy. Widths add the 10 of %10.5f.
  line = Spaces(w + 18 + (Widths ? 10 : 0));
  for (int32_t k = 1; k <= NBasis; ++k) {
    const std::string h = "|" + Basis[size_t(k)]->BasisLabel() + ">";
    cw[size_t(k)] = std::max(10, int32_t(h.size()) + 2);
    line += Right(h, 10);
    // Three characters and seven blanks match the %10.6f of the imaginary parts.
    if (complex) line += "  i" + Spaces(7);
  }
  log.WriteLn(line);
  for (int32_t i = 1; i <= NBasis; ++i) {
    line = Format("%3d", i) + " " + Right(GetDominantBasisState(i)->StateLabel(format), w + 1) +
           Format("%13.3f", Energies->GetValue(i));
    if (Widths) line += Format("%10.5f", Widths->GetValue(i));
    if (Vectors)
      for (int32_t k = 1; k <= NBasis; ++k) {
        // Each line is one level, so its eigenvector, a column of Vectors, runs across the page
        // with the basis index k as the row.
        const Complex z = Vectors->GetValue(k, i);
        line += Format("%*.6f", cw[size_t(k)], z.Re);
        if (complex) line += Format("%10.6f", z.Im);
      }
    log.WriteLn(line);
  }
  log.WriteLn();
}
