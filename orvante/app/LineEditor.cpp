// The line editor requests.
#include "orvante/app/LineEditor.h"

#include <filesystem>

#include "orvante/app/PlotOC.h"
#include "utils/RunTime.h"
#include "wutils/Detach.h"
#include "wutils/SlaveEdit.h"

namespace LineEditor {

std::function<void(const std::string&, int32_t, const std::string&, const std::string&)>
    LaunchEditorHook = [](const std::string& fileName, int32_t line, const std::string& application,
                          const std::string& serverBase) {
      SlaveEdit::LaunchEditor(fileName, line, application, serverBase);
    };

void LaunchLineEditor(const std::string& FileName, int32_t LineNo) {
  // A file without a name stays without one: made absolute it would name
  // the current folder, and the editor dialogue could not refuse it.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(FileName, ec).lexically_normal();
  const std::string name = FileName.empty() || ec ? FileName : full.string();
  std::string extension = std::filesystem::path(FileName).extension().string();
  for (char& c : extension)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".ovt")
    LaunchEditorHook(name, LineNo, Detach::ApplicationExecutable(), ProgramChannel);
  else
    LaunchEditorHook(name, LineNo, "", "");
}

void EditObservation(const TObservation& Obs) {
  if (Obs.Source.empty()) return;
  if (Obs.Source[0] == '<') {
    if (Obs.Source == Mixture::LineListFileName && LineForm::HighlightRowHook)
      LineForm::HighlightRowHook(Obs.LineNumber);
    return;
  }
  LaunchLineEditor(Obs.Source, Obs.LineNumber);
}

} // namespace LineEditor
