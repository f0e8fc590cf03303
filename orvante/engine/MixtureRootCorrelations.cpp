// The correlation matrix of the last fit: kept by parameter, stored in the
// project by parameter name so that it survives a change of the parameter
// list, resynchronised with the floated parameters, and printed.
#include <algorithm>
#include <unordered_map>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"

// Keeps the correlations as a triangle of numbers alongside a list of parameters, where an entry's
// position in the list is its row and column. When the list changes, the numbers travel through a
// name-keyed form: UnpackCorrelations turns index pairs into named pairs, and ReadData looks the
// names up again and fills a freshly sized triangle. Loading from XML uses the same ReadData, but
// lets the names build the list first. TreeOrder supplies the order used both for saving and for a
// list built from a file.
ORV_CLASS_INFO(TCorrelations, "")

TCorrelations::TCorrelations(TMNode* owner) : TMNode(owner) {
  // The root of the tree may be something other than a mixture; m_mixture is then null, and the
  // methods that use it test for that.
  m_mixture = dynamic_cast<TMixture*>(Root());
  if (m_mixture) {
    // One mixture has at most one correlations node. A throw here leaves the earlier registration
    // in place, because the destructor does not run for an object whose constructor failed.
    if (m_mixture->CorrelationsNode) throw Exception("Duplicate correlations object");
    m_mixture->CorrelationsNode = this;
  }
}

TCorrelations::~TCorrelations() {
  // Unregisters only if the mixture still points at this very node, so that another node's
  // registration is not wiped.
  if (m_mixture && m_mixture != static_cast<TMNode*>(this) && m_mixture->CorrelationsNode == this)
    m_mixture->CorrelationsNode = nullptr;
}

namespace {

// The order of a parameter in its tree: roots apart (the project's before the
// overlays'), then the node's place in a walk of the tree, then its index.
struct TTreeKey {
  int32_t Root = 0;
  int64_t Node = 0;
  int32_t Index = 0;
  // The defaulted comparison goes through the fields in declaration order, so the order Root,
  // Node, Index is the sort order itself.
  auto operator<=>(const TTreeKey&) const = default;
};

// Numbers a node before its children. The counter is shared by successive calls, so numbers do not
// repeat between trees.
void Walk(TMNode* n, std::unordered_map<const TMNode*, int64_t>& place, int64_t& next) {
  place[n] = next++;
  for (int32_t i = 0; i < n->Count(); ++i)
    Walk(n->GetItem(i), place, next);
}

} // namespace

// Returns a permutation and leaves Parameters alone: order[k] is the present index of the
// parameter that comes k-th in the tree. An order of {2, 0, 1} puts Parameters[2] first.
std::vector<int32_t> TCorrelations::TreeOrder() const {
  std::unordered_map<const TMNode*, int64_t> place;
  int64_t next = 0;
  std::vector<TMNode*> roots;
  // Entered first so that the project's parameters get Root 0 even when the list happens to start
  // with one from another tree.
  if (m_mixture) roots.push_back(m_mixture);
  for (const TParameter& p : Parameters) {
    TMNode* r = p.Node ? p.Node->Root() : nullptr;
    if (r && std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
  }
  for (TMNode* r : roots)
    Walk(r, place, next);
  std::vector<TTreeKey> keys(Parameters.size());
  for (size_t k = 0; k < Parameters.size(); ++k) {
    const TParameter& p = Parameters[k];
    TMNode* r = p.Node ? p.Node->Root() : nullptr;
    // A parameter without a node is not found among the roots and gets roots.size(), which sorts
    // it behind the others.
    keys[k].Root = int32_t(std::find(roots.begin(), roots.end(), r) - roots.begin());
    auto it = place.find(p.Node);
    keys[k].Node = it == place.end() ? next : it->second;
    keys[k].Index = p.Index;
  }
  std::vector<int32_t> order(Parameters.size());
  for (size_t k = 0; k < order.size(); ++k)
    order[k] = int32_t(k);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return keys[size_t(a)] < keys[size_t(b)]; });
  return order;
}

// Drops the old values and makes a strict lower triangle of zeros: row i has i entries, so three
// parameters give rows of 0, 1 and 2. The diagonal is not stored.
void TCorrelations::AdjustSize() {
  Matrix.assign(Parameters.size(), {});
  for (size_t i = 0; i < Matrix.size(); ++i)
    Matrix[i].assign(i, 0.0);
}

void TCorrelations::DeleteEntry(int32_t i) {
  RangeCheck(i, 0, int64_t(Parameters.size()) - 1);
  Parameters.erase(Parameters.begin() + i);
  // The matrix can be shorter than the list, since FindParameter appends parameters without
  // resizing it.
  if (size_t(i) < Matrix.size()) {
    Matrix.erase(Matrix.begin() + i);
    // Rows before i are too short to have a column i. Deleting entry 1 of 4 leaves rows of 0, 2
    // and 3 values, and taking column 1 out of the last two restores 0, 1, 2.
    for (size_t r = size_t(i); r < Matrix.size(); ++r)
      if (size_t(i) < Matrix[r].size()) Matrix[r].erase(Matrix[r].begin() + i);
  }
}

std::string TCorrelations::EntryName(int32_t i, bool full) const {
  RangeCheck(i, 0, int64_t(Parameters.size()) - 1);
  const TParameter& p = Parameters[size_t(i)];
  std::string name = p.Node->FullParameterName(p.Index, full);
  TMNode* root = p.Node->Root();
  // A parameter outside the mixture's tree is marked with its root's class name less the first
  // letter. FindParameter strips the same prefix, so the two must change together.
  if (!dynamic_cast<TMixture*>(root)) name = root->ClassName().substr(1) + "." + name;
  return name;
}

// Names come from the present list, so this has to run before Parameters is replaced. Zeros are
// left out; a missing pair becomes zero again through AdjustSize.
void TCorrelations::UnpackCorrelations(TUnpackedCorrelations& unpacked) const {
  const int32_t n = NEntries();
  unpacked.clear();
  unpacked.reserve(size_t(n) * size_t(n) / 2 + 1);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < i; ++j)
      if (const double v = Matrix[size_t(i)][size_t(j)]; v != 0)
        unpacked.push_back({EntryName(i, true), EntryName(j, true), v});
}

// Resolves a name in the mixture first, then, if it has the prefix of EntryName, below root.
// Returns the list index or -1; pass 0 appends a parameter that is not yet listed, other passes
// leave the list as it is.
int32_t TCorrelations::FindParameter(const std::string& name, int32_t pass, TMNode* root,
                                     std::string& message) {
  TValueInfo v;
  message.clear();
  if (m_mixture) v = m_mixture->SubPropInfo(name, message, true);
  if (!(v.Node && v.Kind == TValueInfoType::viParameter) && root) {
    const std::string prefix = root->ClassName().substr(1) + ".";
    if (name.starts_with(prefix)) {
      std::string m;
      TValueInfo r = root->SubPropInfo(name.substr(prefix.size()), m, true);
      if (r.Node && r.Kind == TValueInfoType::viParameter) v = r;
    }
  }
  if (!(v.Node && v.Kind == TValueInfoType::viParameter)) {
    if (message.empty()) message = name + " is not a parameter";
    return -1;
  }
  // The test decrements k, so the body sees the last index first and 0 last.
  for (int32_t k = int32_t(Parameters.size()); k-- > 0;)
    if (Parameters[size_t(k)].Node == v.Node && Parameters[size_t(k)].Index == v.Index) return k;
  if (pass != 0) return -1;
  TParameter p;
  p.Node = v.Node;
  p.Index = v.Index;
  p.Value = v.Node->GetParameter(v.Index);
  p.StdDev = v.Node->GetStdDev(v.Index);
  Parameters.push_back(p);
  return int32_t(Parameters.size()) - 1;
}

// Mode 0 rebuilds the list in pass 0 and fills the matrix in pass 1. Mode 1 runs the second pass
// alone and needs Parameters and Matrix already matched in size. The result counts distinct
// unrecognized names plus pairs of a parameter with itself.
int32_t TCorrelations::ReadData(const TUnpackedCorrelations& unpacked, int32_t mode, bool verbose,
                                TMNode* root) {
  if (mode == 0) Clear();
  std::vector<std::string> unrecognized;
  int32_t selfCorrelations = 0;
  TextChannel& log = Worker::Log();
  auto report = [&](const std::string& name, const std::string& message) {
    if (name.starts_with("Overlays.") && unrecognized.empty()) return;
    // A bad name can occur in many pairs, and in mode 0 it is met in both passes; it counts once.
    if (std::find(unrecognized.begin(), unrecognized.end(), name) != unrecognized.end()) return;
    if (verbose) {
      if (unrecognized.empty()) log.WriteLn("Unrecognized parameter(s) in correlation matrix:");
      log.WriteLn("  " + name + " " + message);
    }
    unrecognized.push_back(name);
  };
  for (int32_t pass = mode; pass <= 1; ++pass) {
    for (const TUnpackedCorrelation& u : unpacked) {
      std::string message;
      const int32_t r = FindParameter(u.Row, pass, root, message);
      if (r < 0) {
        report(u.Row, message);
        continue;
      }
      const int32_t c = FindParameter(u.Col, pass, root, message);
      if (c < 0) {
        report(u.Col, message);
        continue;
      }
      if (pass != 1) continue;
      if (r == c) {
        // The diagonal is 1 and has no place in the stored triangle.
        if (verbose) log.WriteLn("Unread Item in " + UniqueName(false) + ":Correlation " + u.Row);
        ++selfCorrelations;
        continue;
      }
      // Either order of the pair lands in the stored triangle: r = 1 and c = 3 goes to
      // Matrix[3][1]. A pair given twice keeps the later value.
      Matrix[size_t(std::max(r, c))][size_t(std::min(r, c))] = u.Value;
    }
    if (pass == 0) {
      // The order the file's pairs met the parameters in is not the order
      // they were written in: the tree's order is both.
      const std::vector<int32_t> order = TreeOrder();
      TParameters sorted;
      for (int32_t k : order)
        sorted.push_back(Parameters[size_t(k)]);
      Parameters = std::move(sorted);
      // Sized after the list is final, because pass 1 writes by index.
      AdjustSize();
    }
  }
  return int32_t(unrecognized.size()) + selfCorrelations;
}

void TCorrelations::Resync(TMNode*) {
  TUnpackedCorrelations unpacked;
  // Taken while the old list still gives the names. After the list is replaced, pairs whose
  // parameters are gone are dropped silently, and new parameters start with zeros.
  UnpackCorrelations(unpacked);
  TMNode* overlays = Global::GlobalOverlays();
  if (m_mixture) {
    m_mixture->FillParameters();
    if (overlays) TMNodeWithParameters::AddNodeParameters(overlays, m_mixture->Parameters);
    Parameters = m_mixture->Parameters;
  }
  AdjustSize();
  ReadData(unpacked, 1, false, overlays);
  MNode::PerformMNodeNotification(this, TMNodeChange::mnParameterChange, -1);
}

int32_t TCorrelations::ReadProperties(TDOMElement* element, bool strict) {
  TUnpackedCorrelations unpacked;
  int32_t count = 0;
  TDOMNode* next;
  for (TDOMNode* c = element->GetFirstChild(); c; c = next) {
    // Fetched before the body can delete c.
    next = c->NextSibling();
    if (c->NodeType() != ELEMENT_NODE || !SameText(c->NodeName(), "Correlation")) continue;
    TUnpackedCorrelation u;
    u.Row = MNode::ReadValue(c, "Row", "", "", true);
    u.Col = MNode::ReadValue(c, "Col", "", "", true);
    u.Value = double(MathSup::StrToFloatEx(MNode::ReadValue(c, "Value", "0", "", true)));
    if (strict) count += NUnreadProperties(c);
    unpacked.push_back(std::move(u));
    delete c;
  }
  // Called with false because the unread properties of this element are counted once, at the end,
  // when strict is set.
  count += TMNode::ReadProperties(element, false);
  count += ReadData(unpacked, 0, strict, Global::GlobalOverlays());
  if (strict) count += NUnreadProperties(element);
  return count;
}

TDOMElement* TCorrelations::WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) {
  TDOMElement* e = TMNode::WriteProperties(parent, allDynamic, withChildren);
  const int32_t n = NEntries();
  // Nothing to store and at most one attribute: the element is taken out again, and the caller
  // gets null.
  if (n == 0 && !e->HasChildNodes() && e->NAttributes() < 2) {
    delete parent->RemoveChild(e);
    return nullptr;
  }
  // In the tree's order, the order a reader puts the parameters in: a save
  // and a load give the same file again.
  const std::vector<int32_t> order = TreeOrder();
  bool any = false;
  for (int32_t a = 0; a < n; ++a)
    for (int32_t b = 0; b < a; ++b) {
      // a and b are places in the tree's order, i and j the list indexes behind them. With order
      // {2, 0, 1}, a = 1 and b = 0 give i = 0 and j = 2, read from Matrix[2][0].
      const int32_t i = order[size_t(a)], j = order[size_t(b)];
      const double v = Matrix[size_t(std::max(i, j))][size_t(std::min(i, j))];
      if (v == 0) continue;
      TDOMElement* c = e->OwnerDocument()->CreateElement("Correlation");
      c->SetAttribute("Row", EntryName(i, true));
      c->SetAttribute("Col", EntryName(j, true));
      c->SetAttribute("Value", FloatToStr(v));
      e->AppendChild(c);
      any = true;
    }
  // The same removal for a list whose correlations are all zero, which is known only after the
  // loop.
  if (!any && !e->HasChildNodes() && e->NAttributes() < 2) {
    delete parent->RemoveChild(e);
    return nullptr;
  }
  return e;
}

void TCorrelations::PrettyPrint(TextChannel& out, TPrintLevel level,
                                const std::string& indent) const {
  const int32_t n = NEntries();
  // A single parameter has no correlation to show, so not even the node's own heading is printed.
  if (n <= 1) return;
  TMNode::PrettyPrint(out, level, indent);
  std::vector<std::string> names(static_cast<size_t>(n));
  size_t w = 9;
  for (int32_t i = 0; i < n; ++i) {
    names[size_t(i)] = EntryName(i, false);
    w = std::max(w, names[size_t(i)].size());
  }
  // Pads on the left and never cuts: a number longer than its column name is printed whole.
  auto right = [](const std::string& s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
  };
  std::string header = indent + std::string(w, ' ');
  for (const std::string& s : names)
    header += " " + s;
  out.WriteLn(header);
  for (int32_t i = 0; i < n; ++i) {
    std::string line = indent + right(names[size_t(i)], w);
    for (int32_t j = 0; j < i; ++j)
      line +=
          " " + right(FloatToStrFixed(Matrix[size_t(i)][size_t(j)], 6), names[size_t(j)].size());
    // The diagonal is not in Matrix, so its 1 is supplied here.
    line += " " + right(FloatToStrFixed(1.0, 6), names[size_t(i)].size());
    out.WriteLn(line);
  }
  out.WriteLn("");
}

void TCorrelations::AddHandlers() {
  TMNode::AddHandlers();
  AddHandler("Resync", "Adjust matrix so only floated parameters are included",
             [this] { Resync(this); });
}
