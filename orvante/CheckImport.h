// Checks of imported and loaded model trees against reference models, and
// the small scripts of model assignments applied before a check or a batch
// command.
#pragma once

class TMixture;
class TStrings;

namespace CheckImport {

// Each line of the script, trimmed, goes to the mixture's HandleExpression;
// blank lines and lines beginning with '#', '/' or ';' are skipped. A failing
// line ends the script with EReportException "Error on line <n> of script:"
// + its message. A nil script does nothing.
void ApplyScript(TMixture* mixture, const TStrings* script);

} // namespace CheckImport
