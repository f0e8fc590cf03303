// The two calls through which model commands let the user re-point node
// pairs: the rename dialog of the desktop program installs itself behind
// them; headless (and until it is installed) they answer as a user who
// cancels every dialog. Neither call ever frees a node: on false the caller
// decides what becomes of a new or pasted pair (the model commands free it).
#pragma once

#include <functional>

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

// The link check the default runs: every pair in the node's subtree (the
// node itself when it is one) looks up its bra and ket. Returns the first
// pair that misses one, nullptr when every link holds or a warning ended the
// pass; raises any other problem.
TMNodePair* FirstUnlinkedPair(TMNode* node);

} // namespace RenForm
