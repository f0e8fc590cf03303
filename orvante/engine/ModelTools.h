// The model tools of the constants window that need no window: a further
// state extrapolated from a series of states, the settings and parameters
// of nodes as CSV, the symbolic matrix elements of a state or a nucleus as
// a listing, and the merge of manifolds. Each works on nodes through the
// node API only; the window adds the selection, the questions and the
// global update.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TextChannel;
class TMNode;
class TState;
class TXMLDocument;

namespace ModelTools {

// The states among the selected nodes, in selection order; with fewer than
// two raises "Must select at least two states".
std::vector<TState*> SelectedStates(const std::vector<TMNode*>& selected);

// The values of a new state one step below (higher false) or above the
// selected states ordered by parameter 1: for every parameter the
// polynomial of degree n - 1 through (k, value of state k) at x = -1 or n.
// Element 0 is unused, as parameters count from 1.
std::vector<double> ExtrapolatedParameters(const std::vector<TState*>& states, bool higher);

// Where the new state goes among its siblings: one after the last selected
// state (higher), or the first selected state's position.
int32_t ExtrapolatedPosition(const std::vector<TState*>& states, bool higher);

// Make Lower or Make Higher: copies `current` (a state), pastes the copy at
// the position through `paste` and gives it the extrapolated values.
// Nothing changes when the selection is refused; when the paste raises or
// places nothing, no existing state has changed. Returns the new state.
using TPasteAt = std::function<TMNode*(TXMLDocument* doc, int32_t index)>;
TMNode* MakeLowerHigher(const std::vector<TMNode*>& selected, TMNode* current, bool higher,
                        const TPasteAt& paste);
// The paste of the tree without a window: beside `target`, then moved.
TMNode* PasteAt(TMNode* target, TXMLDocument* doc, int32_t index);

// The settings and parameters of the nodes as CSV, the header from
// `current`: every field followed by a comma.
void WriteCSV(TextChannel& out, const std::vector<TMNode*>& nodes, TMNode* current);
void ExportCSV(const std::string& fileName, const std::vector<TMNode*>& nodes, TMNode* current);
// The pair nodes of the list as matrices (MNode::MatrixExport) in a file.
void ExportMatrix(const std::string& fileName, const std::vector<TMNode*>& nodes);

// "Matrix Elements in <name>", the plain list, the symmetrized list under
// its own title when it is not empty, an empty line. Node is the state
// itself or one of its nuclei.
void ShowAllMatrixElements(TextChannel& out, TMNode* node, TState* state);
// The tree menu's listing of one node: perturbations, states, nuclei and
// transition moments; other nodes write nothing.
void ShowNodeMatrixElements(TextChannel& out, TMNode* node);

// The first manifold receives the children (not the parameters or
// settings) of every further one, which is freed. Nodes that are no
// manifold are passed over; with fewer than two manifolds nothing happens.
// Returns the number of manifolds merged into the first.
int32_t MergeManifolds(const std::vector<TMNode*>& nodes);

} // namespace ModelTools
