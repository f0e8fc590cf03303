// The level-listing check: energies, widths, degeneracies, populations, the
// running partition-function sum and the labels of a listing written
// earlier, against the loaded project.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "orvante/app/CheckOrvante.h"
#include "orvante/engine/Molecule.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/TextStrm.h"
#include "utils/Vector.h"
#include "utils/Worker.h"

namespace CheckOrvante {

namespace {

// Thrown for a fault of one listed level and caught at the end of that line's checks, so reading
// goes on with the next line. Other exceptions are not caught here and end the whole check.
struct TLevelFailure {
  std::string Message;
};

// The label without the tokens whose bit (counted from the label's end,
// from 0) is set in the mask.
std::string MaskedLabel(const std::string& label, int32_t mask) {
  // With the label "N=3 K=2 F1", mask 1 drops "F1", and mask 5 (binary 101) drops "F1" and "N=3"
  // and leaves "K=2". Tokens 31 or more places from the end have no bit and stay, which also keeps
  // the shift within 32 bits.
  std::vector<std::string> tokens = SplitItems(label);
  std::string r;
  const int32_t n = int32_t(tokens.size());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t fromEnd = n - 1 - i;
    if (fromEnd < 31 && (mask >> fromEnd) & 1) continue;
    r += (r.empty() ? "" : " ") + tokens[size_t(i)];
  }
  return r;
}

} // namespace

// Each line is read from the left into an optional molecule, an optional manifold, J, symmetry,
// index and energy, then the optional columns and the label. The level is then calculated and
// compared in the same order. The unnamed tolerance argument is not used, since each column takes
// its own from VarAndTol.
double CheckEigenvalueFile(TMixture* mixture, TTextStream& reader, int32_t& nTried, double,
                           int32_t& nFailures, int32_t version, int32_t lineListMode) {
  TCounters c{nTried, nFailures};
  c.NTried = 0;
  if (!mixture) throw EReportException("No Mixcture");
  mixture->CheckMatrixElementsAvailable();
  TSimulation* sim = mixture->GetSimulation(0);
  TSpecies* species = mixture->GetSpecies(0);
  TMolecule* molecule = nullptr;
  for (int32_t k = 0; species && !molecule && k < species->Count(); ++k)
    molecule = dynamic_cast<TMolecule*>(species->GetItem(k));
  if (!molecule) throw EReportException("No molecule");
  TManifold* manifold = molecule->GetManifold(0);
  double q = 1, e0 = 0;
  std::unique_ptr<Exception> problem;
  // Populations are divided by q, which stays 1 unless the intensity units include the population.
  if (Units::IncludesPopulation(sim->GetIntensityUnits(TSimulation::sIntensityUnits)))
    q = molecule->PartitionFunction(sim, problem, e0, 0);
  // From the origin in use, as the listing scales its running sums.
  const double t = sim->GetParameter(TSimulation::pTemperature);
  // A temperature of zero or below has no factor to scale by, so 1 is used.
  const double b = t > 0 ? manifold->BF(t, e0 - molecule->E0) : 1;
  double s = 0;
  bool widthColumn = false;
  TColumn energy, width, population, qsum;
  TextChannel& log = Worker::Log();
  int32_t J = 0, sym = 0, n = 0;

  auto fail = [&](const std::string& message) {
    if (!c.Fail()) return;
    log.WriteLn("Line " + IntToStr(reader.Line) + ":" + message);
    log.WriteLn(Format("%5d", J) + Format("%2d", sym) + Format("%2d", n) +
                Format("%12.4f", energy.Value));
  };
  auto checkNo = [&](const std::string& name, double calc, double read, double tol) {
    // A calculated value that is not finite fails whatever was read. The largest difference is
    // recorded before the throw, so it also covers values out of tolerance. A difference equal to
    // the tolerance passes.
    if (!std::isfinite(calc)) throw TLevelFailure{Format("%s fails: %g Nan", name, read)};
    const double d = std::fabs(read - calc);
    if (!std::isnan(d)) c.Largest = std::max(c.Largest, d);
    if (d > tol)
      throw TLevelFailure{
          Format("%s out of tolerance: Read=%g Calc=%g %g", name, read, calc, read - calc)};
  };

  std::string text;
  bool started = false;
  // The reader already stands on a line at entry, so NextLine is left out on the first pass. A
  // true result from it ends the loop.
  while (!(started && reader.NextLine())) {
    started = true;
    text = reader.RestOfLine();
    std::string item;
    size_t pos = 0;
    auto next = [&](std::string& out) {
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
      if (pos >= text.size()) return false;
      const size_t b0 = pos;
      while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t')
        ++pos;
      out = text.substr(b0, pos - b0);
      return true;
    };
    if (!next(item)) continue;
    if (item == "Pass") break;
    // A molecule name stays in force for the lines after it, and may stand alone on its line. The
    // manifold is not kept in this way: a line that names none is checked in manifold 0.
    if (TMNode* m = mixture->FindMolecule(item)) {
      if (auto* mol = dynamic_cast<TMolecule*>(m)) {
        molecule = mol;
        manifold = molecule->GetManifold(0);
        if (!next(item)) continue;
      }
    }
    if (TManifold* man = molecule->ManifoldWithName(item)) {
      manifold = man;
      if (!next(item)) continue;
    } else {
      manifold = molecule->GetManifold(0);
    }
    // A line whose next item is no quantum number counts as a heading. It only decides whether the
    // level lines after it have a width column.
    if (!QuantumNumber::TryStrToQuantumNumber(item, J, mixture->GetQuantumNumberFormat())) {
      widthColumn = text.find("Width", pos) != std::string::npos;
      continue;
    }
    sym = 0;
    n = 0;
    energy = TColumn();
    std::string symText, nText, eText;
    // Missing items here throw outside the try block, so a line cut short ends the check instead
    // of counting as one failure.
    if (!next(symText) || !next(nText)) throw Exception("No string");
    n = StrToInt(nText);
    if (!next(eText)) throw Exception("No Number");
    VarAndTol(eText, energy.Value, energy.Tol, energy.Max);
    ++c.NTried;
    try {
      int32_t k;
      if (TryStrToInt(symText, k))
        sym = molecule->FixSym(J, k, version);
      else if (!molecule->TryStrToAnySymName(J, symText, sym))
        throw TLevelFailure{"Bad symmetry name:" + symText};
      // The level listing asks its blocks for these.
      TEigenvalues* block =
          manifold->Eigenvalues(J, sym, TMatElemTypes{TMatElemType::meHrot}, sim->GetExField(),
                                true, mixture->GetPrintLevel(), nullptr, true, 0, true);
      const int32_t size = block && block->Energies ? block->Energies->Size() : 0;
      // A missing block or energy list gives size 0, so this test also keeps a null block from
      // being used below.
      if (n <= 0 || n > size) throw TLevelFailure{Format("Eigenvalue (%d) > %d", n, size)};
      checkNo("E", block->GetEnergy(n), energy.Value, energy.Tol);
      if (widthColumn) {
        std::string w;
        if (!next(w)) throw TLevelFailure{"No Width"};
        VarAndTol(w, width.Value, width.Tol, width.Max);
        const double calc =
            block->Widths && block->Widths->Size() >= n ? block->Widths->GetValue(n) : 0;
        checkNo("Width", calc, width.Value, width.Tol);
      }
      std::string rest;
      const size_t beforeG = pos;
      int32_t g = 1;
      std::string gText;
      // The degeneracy column is optional. If the next item is no integer, the position goes back
      // so that the item can be read as the population, and the calculated degeneracy is used,
      // because the population needs it either way.
      if (next(gText) && TryStrToInt(gText, g)) {
        checkNo("g", block->Degeneracy(n), g, 0);
      } else {
        pos = beforeG;
        g = block->Degeneracy(n);
      }
      std::string pText;
      const size_t beforeP = pos;
      if (next(pText)) {
        std::unique_ptr<Exception> e;
        const double p = manifold->Population(block, n, sim, e, 0) * g;
        // The running sum grows before the population is compared, so a population out of
        // tolerance still counts in the sums of later lines.
        s += p / b;
        VarAndTol(pText, population.Value, population.Tol, population.Max);
        checkNo("Population", p / q, population.Value, population.Tol);
      } else {
        pos = beforeP;
      }
      std::string label;
      std::string qText;
      const size_t beforeQ = pos;
      double qv;
      // A number here is the running sum and the label follows it; anything else is already the
      // start of the label, so the text is taken again from before the item.
      if (next(qText) && TryStrToFloat(qText, qv)) {
        VarAndTol(qText, qsum.Value, qsum.Tol, qsum.Max);
        checkNo("Q", s, qsum.Value, qsum.Tol);
        label = Trim(text.substr(pos));
      } else {
        label = Trim(text.substr(beforeQ));
      }
      if (!label.empty()) {
        std::string calc = Trim(block->DominantLabel(n, mixture->GetQuantumNumberFormat()));
        std::string read = label;
        // The mask is used only when the full labels differ, and on both sides alike. The
        // comparison by tokens then ignores differences in spacing, and the message shows both
        // labels unmasked.
        if (calc != read && lineListMode != 0) {
          calc = MaskedLabel(calc, lineListMode);
          read = MaskedLabel(read, lineListMode);
        }
        if (SplitItems(calc) != SplitItems(read))
          throw TLevelFailure{"State Label mismatch:" + label + "<>" +
                              Trim(block->DominantLabel(n, mixture->GetQuantumNumberFormat()))};
      }
    } catch (const TLevelFailure& f) {
      fail(f.Message);
    }
  }
  return c.Largest;
}

} // namespace CheckOrvante
