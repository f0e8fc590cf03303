// Checks of imported and loaded model trees against reference models, and
// the small scripts of model assignments applied before a check or a batch
// command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TMixture;
class TMNode;
class TStrings;
class TTextStream;
class TDOMNode;

namespace CheckImport {

// Each line of the script, trimmed, goes to the mixture's HandleExpression;
// blank lines and lines beginning with '#', '/' or ';' are skipped. A failing
// line ends the script with EReportException "Error on line <n> of script:"
// + its message. A nil script does nothing.
void ApplyScript(TMixture* mixture, const TStrings* script);

// True when the tested value B differs from the reference A beyond Tol:
// absolute up to 1 in size, relative above; raises maxDiff by the absolute
// or relative difference. A non-finite A agrees only with a non-finite B.
bool DiffNos(double& maxDiff, double a, double b, double tol);
// Compares the tree under test B with the reference A, node by node; each
// difference is one counted failure, written when the counter is then above 0.
// Returns the number of line-list entries compared (those of HITRAN molecules).
int32_t CompareNode(TMNode* a, TMNode* b, int32_t& nFail, double& maxDiff, double tol);
// Compares the imported mixture (taken over and freed) with the reference,
// which is left as it was; returns the largest difference. nTried grows by
// the line-list entries compared (the nodes are not counted).
double CheckImported(std::unique_ptr<TMixture> imported, TMixture* reference, int32_t& nTried,
                     double tol, int32_t& nFail, const TStrings* script);
// "Parameter [molecule] [manifold] [state] name = value" lines against the
// model; with bit 0 of flags the sign is ignored.
double CheckCalculatedParameters(TMixture* mixture, TTextStream& stream, int32_t& nTried,
                                 double tol, int32_t& nFail, int32_t flags);
// The XML text of a DOM node and its subtree.
std::string ToString(TDOMNode* node);

// The command line's import-check rows.
void RegisterChecks();

} // namespace CheckImport
