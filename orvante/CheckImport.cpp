/*
 * Feeds a script to a mixture line by line, in order; assignments made before a failing line are
 * not undone here.
 */
#include "orvante/CheckImport.h"

#include "orvante/Mixture.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"

namespace CheckImport {

void ApplyScript(TMixture* mixture, const TStrings* script) {
  if (!script || !mixture) return;
  for (int i = 0; i < script->Count(); ++i) {
    const std::string line = Trim(script->Get(i));
    if (line.empty() || line[0] == '#' || line[0] == '/' || line[0] == ';') continue;
    try {
      mixture->HandleExpression(line);
    } catch (const std::exception& e) {
      throw EReportException("Error on line " + IntToStr(i + 1) + " of script:" + e.what());
    }
  }
}

} // namespace CheckImport
