/*
 * Builds a new state by extrapolating a series of states, prints nodes and symbolic matrix
 * elements as text, and folds several manifolds into one. MakeLowerHigher gets its states from
 * SelectedStates, works out place and values, and then hands an XML copy of the current state to
 * the caller's paste function. The writers compose lines into a TextChannel; ExportCSV and
 * ExportMatrix wrap such writing in WriteFile, which opens the stream and closes the channel. No
 * state is kept here between calls.
 */
#include "orvante/engine/ModelTools.h"

#include <algorithm>
#include <cmath>

#include "orvante/engine/MNodeClip.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodePair.h"
#include "utils/ExprTree.h"
#include "utils/LapackLSQ.h"
#include "utils/MathSup.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"
#include "utils/xml/ovDOM.h"

namespace ModelTools {

std::vector<TState*> SelectedStates(const std::vector<TMNode*>& selected) {
  std::vector<TState*> states;
  for (TMNode* n : selected)
    if (auto* s = dynamic_cast<TState*>(n)) states.push_back(s);
  if (states.size() < 2) throw EReportException("Must select at least two states");
  return states;
}

// Goes by selection order, not by the origin order that ExtrapolatedParameters sorts into. With
// first and last selected at indices 3 and 4, higher gives 5 and lower gives 3. The list must not
// be empty, which SelectedStates ensures.
int32_t ExtrapolatedPosition(const std::vector<TState*>& states, bool higher) {
  return higher ? states.back()->GetComponentIndex() + 1 : states.front()->GetComponentIndex();
}

std::vector<double> ExtrapolatedParameters(const std::vector<TState*>& selection, bool higher) {
  // Sorted as a copy, because the caller's list keeps its selection order.
  std::vector<TState*> s = selection;
  // Stable, so states of equal origin keep the order they were selected in.
  std::stable_sort(s.begin(), s.end(), [](const TState* a, const TState* b) {
    return a->GetParameter(1) < b->GetParameter(1);
  });
  const size_t n = s.size();
  // The states sit at x = 0 to n - 1, so the new one lies one step outside. Values 10, 12, 16 fit
  // 10 + x + x^2, which gives 22 at x = 3 for higher and 10 at x = -1 for lower.
  const double x = higher ? double(n) : -1.0;
  const int32_t np = s[0]->GetNParameters();
  std::vector<double> values(size_t(np) + 1, 0.0);
  std::vector<double> xs(n), ys(n), c(n);
  for (size_t k = 0; k < n; ++k)
    xs[k] = double(k);
  for (int32_t p = 1; p <= np; ++p) {
    // The state of lowest origin sets the number of parameters; another state that has fewer
    // counts as 0 in the fit for those it lacks.
    for (size_t k = 0; k < n; ++k)
      ys[k] = p <= s[k]->GetNParameters() ? s[k]->GetParameter(p) : 0.0;
    LapackLSQ::PolyFit(xs, ys, c);
    values[size_t(p)] = MathSup::Poly(x, c);
  }
  return values;
}

TMNode* PasteAt(TMNode* target, TXMLDocument* doc, int32_t index) {
  TMNode* n = MNodeClip::PasteXMLNodeOnto(target, doc);
  // A negative index leaves the node where the paste put it.
  if (n && index >= 0) n->SetComponentIndex(index);
  return n;
}

TMNode* MakeLowerHigher(const std::vector<TMNode*>& selected, TMNode* current, bool higher,
                        const TPasteAt& paste) {
  const std::vector<TState*> states = SelectedStates(selected);
  const int32_t position = ExtrapolatedPosition(states, higher);
  // Worked out before anything is pasted: a fit that fails changes nothing.
  const std::vector<double> values = ExtrapolatedParameters(states, higher);
  // With the pairs that link it: the pasted copies follow the renamed state.
  std::unique_ptr<TXMLDocument> doc = current->MakeXMLDocument(true, nullptr);
  TMNode* made = paste(doc.get(), position);
  if (!made) return nullptr;
  // The pasted node may have a different number of parameters from the extrapolated list, so the
  // shorter one sets the limit. The list is one longer than its parameters because element 0 is
  // unused.
  const int32_t np = std::min(int32_t(values.size()) - 1, made->GetNParameters());
  for (int32_t p = 1; p <= np; ++p)
    made->SetParameter(p, values[size_t(p)]);
  return made;
}

// ---------------------------------------------------------------- CSV

namespace {

std::string Number(double x) {
  return FloatToStr(x);
}

void Field(std::string& line, const std::string& text) {
  line += MNode::CSVQuote(text);
  line += ',';
}

} // namespace

void WriteCSV(TextChannel& out, const std::vector<TMNode*>& nodes, TMNode* current) {
  // Without a current node there is no header and no rows are written either; ExportCSV then still
  // creates the file.
  if (!current) return;
  std::string header;
  Field(header, "Type");
  // A pair takes three naming columns, matching the bra, pair name and ket fields of its rows
  // below.
  if (current->IsMNodePair())
    header += "Bra," + current->ClassName() + ",Ket,";
  else
    Field(header, current->ClassName());
  Field(header, "Owner");
  for (int32_t i = 1; i <= current->NSettings(); ++i)
    Field(header, current->GetSettingNames(i));
  for (int32_t i = 1; i <= current->GetNParameters(); ++i) {
    Field(header, current->GetParameterNames(i));
    Field(header, current->GetParameterNames(i) + " StdDev");
  }
  out.WriteLn(header);
  for (TMNode* n : nodes) {
    std::string line;
    Field(line, n->ClassName());
    // Each row takes its columns from its own node, so rows line up with the header when the nodes
    // are of the same kind as current.
    if (auto* pair = dynamic_cast<TMNodePair*>(n)) {
      // A pair whose end is not linked to a node still shows the name stored for that end.
      Field(line, pair->Bra() ? pair->Bra()->GetName() : pair->BraName());
      Field(line, pair->PairName());
      Field(line, pair->Ket() ? pair->Ket()->GetName() : pair->KetName());
    } else {
      Field(line, n->GetName());
    }
    Field(line, n->Owner() ? n->Owner()->FullHeirarchicName(false, true) : std::string());
    for (int32_t i = 1; i <= n->NSettings(); ++i)
      Field(line, n->SettingToStr(i));
    for (int32_t i = 1; i <= n->GetNParameters(); ++i) {
      Field(line, Number(n->GetParameter(i)));
      // A standard deviation that is infinite or not a number becomes an empty field, which keeps
      // the later columns in place.
      const double sd = n->GetStdDev(i);
      Field(line, std::isfinite(sd) ? Number(sd) : std::string());
    }
    out.WriteLn(line);
  }
}

namespace {

// A text file written through a channel, closed however the writer ends.
template <class F> void WriteFile(const std::string& fileName, F&& write) {
  // Declared before the channel, so the stream is destroyed after it and is still open when Close
  // runs on either path.
  TFileStream file(fileName, fmCreate);
  TextChannel t;
  TextAssign::AssignStream(t, file);
  t.Rewrite();
  try {
    write(t);
  } catch (...) {
    t.Close();
    throw;
  }
  t.Close();
}

} // namespace

void ExportCSV(const std::string& fileName, const std::vector<TMNode*>& nodes, TMNode* current) {
  WriteFile(fileName, [&](TextChannel& t) { WriteCSV(t, nodes, current); });
}

void ExportMatrix(const std::string& fileName, const std::vector<TMNode*>& nodes) {
  WriteFile(fileName, [&](TextChannel& t) { MNode::MatrixExport(t, nodes); });
}

// ---------------------------------------------------------------- listings

namespace {

void WriteElements(TextChannel& out, TState* state, const TMatrixElements& list, bool symmetrized) {
  for (const TMatrixElement& e : list) {
    out.WriteLn(state->MatrixElementType(e, "H", symmetrized) + " = ");
    // An element without an expression is zero. A sum is split at its top level, one term to a
    // line with a leading plus; anything else fits on one line.
    if (!e.Expr) {
      out.WriteLn("   0");
    } else if (dynamic_cast<const TPlusNode*>(e.Expr)) {
      for (const TExprNode* term : e.Expr->Children)
        out.WriteLn("+  " + term->Text(true));
    } else {
      out.WriteLn("   " + e.Expr->Text(true));
    }
  }
}

} // namespace

void ShowAllMatrixElements(TextChannel& out, TMNode* node, TState* state) {
  const TMatrixElements* plain;
  const TMatrixElements* symmetrized;
  if (node == state) {
    // Runs before the lists are read, since it is what makes the elements available; the nucleus
    // branch keeps the same order.
    state->CheckMatrixElementsAvailable(false);
    plain = &state->RotationalElements;
    symmetrized = &state->SymmetrizedElements;
  } else {
    auto* nucleus = dynamic_cast<TNucleus*>(node);
    if (!nucleus) return;
    nucleus->CheckMatrixElementsAvailable();
    plain = &nucleus->MainElements;
    symmetrized = &nucleus->WorkElements;
  }
  const std::string name = node->UniqueName(false);
  out.WriteLn("Matrix Elements in " + name);
  WriteElements(out, state, *plain, false);
  if (!symmetrized->empty()) {
    out.WriteLn("Symmetrized Matrix Elements in " + name);
    WriteElements(out, state, *symmetrized, true);
  }
  out.WriteLn("");
}

void ShowNodeMatrixElements(TextChannel& out, TMNode* node) {
  if (auto* p = dynamic_cast<TPerturbation*>(node)) {
    out.WriteLn("Matrix Elements of " + p->GetName());
    p->ShowSymbolicMatrixElements(out, "");
  } else if (auto* s = dynamic_cast<TState*>(node)) {
    ShowAllMatrixElements(out, s, s);
  } else if (auto* n = dynamic_cast<TNucleus*>(node)) {
    if (TState* st = n->State()) ShowAllMatrixElements(out, n, st);
  } else if (auto* m = dynamic_cast<TTransitionMoment*>(node)) {
    m->ShowSymbolicMatrixElements(out, "");
  }
}

// ---------------------------------------------------------------- merge

int32_t MergeManifolds(const std::vector<TMNode*>& nodes) {
  // A manifold listed twice is kept once; otherwise it would be merged into itself or deleted
  // twice below.
  std::vector<TManifold*> manifolds;
  for (TMNode* n : nodes)
    if (auto* m = dynamic_cast<TManifold*>(n))
      if (std::find(manifolds.begin(), manifolds.end(), m) == manifolds.end())
        manifolds.push_back(m);
  if (manifolds.size() < 2) return 0;
  TManifold* first = manifolds[0];
  for (size_t i = 1; i < manifolds.size(); ++i) {
    // The children travel through XML, so the first manifold gets newly read nodes, not the old
    // ones. The scratch document has to live until they are read, and the source is deleted only
    // after that. Pointers to a merged manifold are invalid afterwards.
    TXMLDocument scratch;
    TDOMElement* e = manifolds[i]->WriteProperties(&scratch, true, true);
    first->ReadChildProperties(e);
    delete manifolds[i];
  }
  // The pairs read into the first manifold link by name; the answer of the
  // check is the windows' business.
  first->Root()->FixupProperties();
  return int32_t(manifolds.size()) - 1;
}

} // namespace ModelTools
