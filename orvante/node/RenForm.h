// The two calls through which model commands let the user re-point node
// pairs: the rename dialog of the desktop program installs itself behind
// them; headless (and until it is installed) they answer as a user who
// cancels every dialog. Neither call ever frees a node: on false the caller
// decides what becomes of a new or pasted pair (the model commands free it).
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

class TMNode;
class TMNodePair;

namespace RenForm {

// Opens the dialog on a pair so that the user can re-point its two linked
// nodes; true when the pair was changed, false when it was left as it was.
bool RenameMNodePair(TMNodePair* pair);

// Offers to re-point the pairs that refer to the node (for a new pair: to
// choose its bra and ket), one dialog per pair that the link check reports
// as missing, until none is left. False only when the user abandoned a
// dialog; true otherwise, also when nothing needed re-pointing. A warning of
// the link check ends the pass; any other problem it reports is raised.
// `form` is the window that asks (nullptr: none).
bool RenameMNodePairsAsRequired(TMNode* node, bool isNew, void* form);

// What the dialog installs. An empty function puts the default back.
using TRenamePair = std::function<bool(TMNodePair* pair)>;
using TRenameAsRequired = std::function<bool(TMNode* node, bool isNew, void* form)>;
void SetRenameMNodePair(TRenamePair hook);
void SetRenameMNodePairsAsRequired(TRenameAsRequired hook);

// ---- the rename itself, over a chooser

// One side of the choice: the names of the candidates in component order
// and the entry chosen (-1: none).
struct TRenameSide {
  std::vector<std::string> Candidates;
  int32_t Selected = -1;
};

// Who asks the user: shown the caption and both sides with their entries
// preselected, answers true (OK) with the sides' choices, or false (cancel).
// The desktop program installs its dialog; without one every question is
// answered Cancel and written to the log.
class TRenameChooser {
public:
  virtual ~TRenameChooser() = default;
  virtual bool Choose(const std::string& caption, TRenameSide& bra, TRenameSide& ket) = 0;
};
// nullptr puts the headless chooser back.
void SetRenameChooser(TRenameChooser* chooser);
TRenameChooser& RenameChooser();

// The candidates of a side: the children of owner of the pair's bra-ket
// class; the one named name (current's name when current is given) is
// selected. The text of the only candidate, empty when there are more or
// none.
std::string StuffComboBox(const TMNodePair* pair, TMNode* owner, TRenameSide& side,
                          const TMNode* current, std::string name);
// The name of the side's chosen candidate, empty with none.
std::string UnstuffComboBox(const TMNodePair* pair, TMNode* owner, const TRenameSide& side);

// Lets the user choose the pair's bra and ket: without asking when node is
// given and each side has exactly one candidate. False when the user
// cancelled or the pair still cannot be linked. Raises "Fix parent node
// first" when the pair has nowhere to look; never frees a node.
bool RenameMNodePair(TMNodePair* pair, TMNode* node, bool isNew);

// The link check the default runs: every pair in the node's subtree (the
// node itself when it is one) looks up its bra and ket. Returns the first
// pair that misses one, nullptr when every link holds or a warning ended the
// pass; raises any other problem.
TMNodePair* FirstUnlinkedPair(TMNode* node);

} // namespace RenForm
