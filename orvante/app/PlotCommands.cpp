/*
 * Adds two commands that write a plot file and two checks that draw a plot into memory and compare
 * it with a reference. Both commands compare the output name with the run's inputs before anything
 * is written, and the overlay plot loads its overlays only after that test. The checks share one
 * routine and differ in a single flag.
 */
#include "orvante/app/PlotCommands.h"

#include <filesystem>
#include <string>
#include <vector>

#include "orvante/app/CheckOrvante.h"
#include "orvante/app/CommandLine.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Plotter.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "wutils/ExCanvas.h"

namespace PlotCommands {

namespace {

// Existing files are compared by identity, so two names linked to one file match. When either is
// absent, as a new plot file is, the normalised paths are compared instead.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec))
    return std::filesystem::equivalent(a, b, ec) && !ec;
  const auto ca = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const auto cb = std::filesystem::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

// The plot file must not be the project, an overlay or the log: writing it
// would destroy what the run reads or reports.
void RefuseInputAsPlot(const CommandLine::RunOptions& o, const std::string& plotFile,
                       size_t lastInput) {
  // The first parameter is left out and lastInput is included: with five parameters Plot passes 3,
  // so entries 1 to 3 are tested against entry 4.
  std::vector<std::string> inputs(o.Params.begin() + 1,
                                  o.Params.begin() + std::ptrdiff_t(lastInput + 1));
  if (!o.LogFileName.empty()) inputs.push_back(o.LogFileName);
  for (const std::string& input : inputs)
    if (SameFile(plotFile, input))
      throw EReportException("Plot file " + plotFile + " is one of the input files");
}

TResonanceUnits PlotUnits() {
  auto* m = dynamic_cast<TMixture*>(Global::GlobalMixture());
  return m ? m->GetSimulation(0)->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1;
}

void OpenOverlays(const std::vector<std::string>& params, size_t first, size_t last) {
  TMainDocument* doc = Main::Document();
  if (!doc) throw Exception("No document");
  for (size_t i = first; i < last; ++i)
    doc->AddOverlay(params[i], true, PlotUnits());
}

void Plot(CommandLine::TBatchContext& ctx) {
  const CommandLine::RunOptions& o = ctx.Options;
  if (o.Params.size() < 3) CommandLine::LastUsedParam(o, 2);
  const std::string plotFile = o.Params.back();
  // With exactly three parameters only entry 1 is an input and the overlay range 2 .. 2 is empty.
  RefuseInputAsPlot(o, plotFile, o.Params.size() - 2);
  OpenOverlays(o.Params, 2, o.Params.size() - 1);
  Plotter::MakePlotFile(plotFile, false);
}

void LevelPlot(CommandLine::TBatchContext& ctx) {
  const CommandLine::RunOptions& o = ctx.Options;
  CommandLine::LastUsedParam(o, 2);
  RefuseInputAsPlot(o, o.Params[2], 1);
  Plotter::MakePlotFile(o.Params[2], true);
}

double PlotCheck(CommandLine::TCheckContext& c, bool levelPlot) {
  CommandLine::RunOptions& o = c.Options;
  std::error_code ec;
  // The folder is changed before the overlays are opened, since relative names depend on it.
  if (!o.StartFolder.empty()) std::filesystem::current_path(o.StartFolder, ec);
  OpenOverlays(o.Params, 3, o.Params.size());
  CommandLine::ApplyChanges(o);
  TMemoryStream stream;
  stream.SetSize(c.Reference.Size());
  Plotter::MakePlotStream(levelPlot, stream, TNullCanvas::Class);
  // The stream was presized to the reference, so it is cut at the write position to keep an
  // unwritten tail out of the comparison.
  stream.SetSize(stream.Position());
  return CheckOrvante::CheckPlotStream(c.Mixture, c.Reference, stream, c.Tried, o.Tolerance,
                                       c.Failures);
}

} // namespace

void RegisterCommands() {
  CommandLine::SetCommand("--plot", Plot);
  CommandLine::SetCommand("--eplot", LevelPlot);
  CommandLine::SetCheck("--testplot",
                        [](CommandLine::TCheckContext& c) { return PlotCheck(c, false); });
  CommandLine::SetCheck("--testeplot",
                        [](CommandLine::TCheckContext& c) { return PlotCheck(c, true); });
}

} // namespace PlotCommands
