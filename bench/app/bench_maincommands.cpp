// The main window's bulk exports on the document.
// BM_ConstantsToTargets: "Constants To" over 50 generated project files of
// 200 states each; the "files/s" counter, and "outside_io_share", the share
// of the time spent outside reading and writing the files (the same files
// read and written alone are timed first; goal: under 0.10, the name
// search per state going through the project's name buckets).
// BM_LineListExportCsv: 10^6 lines written in the delimited layout, with
// the "lines/s" counter (goal: at least 2·10^5 lines/s).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/QuietLog.h"
#include "orvante/app/Main.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"
#include "utils/Streams.h"
#include "utils/TempStrm.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t NTargets = 50;
constexpr int32_t NStates = 200;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A rotor project with NStates states "S<k>" spread over 10 manifolds.
std::unique_ptr<TMixture> Project(double b) {
  TRotorModel m;
  std::vector<TManifold*> manifolds{m.Man};
  for (int32_t k = 1; k < 10; ++k)
    manifolds.push_back(m.AddManifold("M" + std::to_string(k)));
  m.State->SetName("S0");
  for (int32_t k = 1; k < NStates; ++k)
    m.AddState(manifolds[size_t(k % 10)], "S" + std::to_string(k))
        ->SetParameter(TRotorState::pB, b + k);
  (void)m.Fixup();
  return std::move(m.Mix);
}

struct TTargets {
  TTargets() {
    Startup::InitOrvante();
    RigidRotor::Register();
    Folder = std::filesystem::temp_directory_path() / "bench_constants_to";
    std::filesystem::create_directories(Folder);
    std::unique_ptr<TMixture> target = Project(1);
    for (int32_t i = 0; i < NTargets; ++i) {
      Files.push_back((Folder / ("t" + std::to_string(i) + ".ovt")).string());
      target->SaveToFile(Files.back());
    }
  }
  ~TTargets() {
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }
  std::filesystem::path Folder;
  std::vector<std::string> Files;
};

// The log would otherwise hold two lines per state and file.
struct TQuietLog {
  TQuietLog() { BenchLog::QuietWorkerLog(); }
  ~TQuietLog() {
    TextChannel& log = Worker::Log();
    log.Close();
    log.ResetChannel();
    TextFile::AssignStdOut(log);
  }
};

void BM_ConstantsToTargets(benchmark::State& state) {
  static TTargets targets;
  TQuietLog quiet;
  TMainDocument doc;
  doc.SetMixture(Project(2));
  double total = 0, io = 0;
  int64_t files = 0;
  for (auto _ : state) {
    // Reading and writing alone, as the command does both: the floor it
    // stands on.
    const auto io0 = Clock::now();
    for (const std::string& f : targets.Files) {
      std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
      m->LoadFromFile(f);
      TXMLDocument xml;
      m->WriteProperties(&xml, true, true);
      TBackupStream out(f);
      ovXMLWrite::WriteXMLFile(&xml, out);
      out.Save();
    }
    io += Seconds(Clock::now() - io0);
    const auto t0 = Clock::now();
    doc.ExportConstantsTo(targets.Files);
    total += Seconds(Clock::now() - t0);
    files += NTargets;
  }
  // Every state was found once: the targets took the project's values.
  std::unique_ptr<TMixture> check(TMNode::New<TMixture>(nullptr));
  check->LoadFromFile(targets.Files.back());
  TMNode* s1 = nullptr;
  if (check->NComponentsWithName("S1", s1, nullptr) != 1 || s1->GetParameter(TRotorState::pB) != 3)
    state.SkipWithError("the constants were not copied");
  state.counters["files/s"] = benchmark::Counter(double(files) / total);
  // Unclamped: on a busy machine the two timings scatter about each other.
  state.counters["outside_io_share"] = total > 0 ? (total - io) / total : 0;
  state.counters["command_s"] = total / double(state.iterations());
  state.counters["io_alone_s"] = io / double(state.iterations());
}
BENCHMARK(BM_ConstantsToTargets)->Unit(benchmark::kMillisecond)->Iterations(5);

// A band of the rotor whose 40 lines are repeated, shifted, to 10^6.
struct TMillionLines {
  TMillionLines() {
    Startup::InitOrvante();
    RigidRotor::Register();
    m.Mol->SetSetting(TMolecule::sJmax, 20);
    m.Man->SetFlag(TManifold::sInitial, true);
    m.State->SetParameter(TRotorState::pB, 1.0);
    TManifold* upper = m.AddManifold("Upper");
    TRotorState* a = m.AddState(upper, "A");
    a->SetParameter(TState::pOrigin, 1000);
    a->SetParameter(TRotorState::pB, 0.9);
    auto* g = TMNodePair::New<TTransitionMoments>(m.Mol, m.Man, upper);
    auto* moment = TMNode::New<TRotorDipoleMoment>(g);
    moment->SetBraKetName("X", "A");
    moment->SetParameter(TSingleTransitionMoment::pStrength, 1.0);
    m.Sim()->SetParameter(TSimulation::pTemperature, 300);
    (void)m.Fixup();
    doc.SetMixture(std::move(m.Mix));
    std::unique_ptr<Exception> e;
    TLineList* band = doc.Mixture()->GetSimulation(0)->MakeLineList(e);
    std::vector<TLine> lines;
    lines.reserve(1000000);
    for (int32_t i = 0; int32_t(lines.size()) < 1000000; ++i) {
      TLine l = band->GetLine(i % band->NLines);
      l.Position += 1e-6 * i;
      lines.push_back(l);
    }
    auto list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
    list->AddLines(lines, TResonanceUnits::cm1, false);
    // The band's blocks stay with the project's cache: the copies point at them.
    doc.Mixture()->SetLineList(list.release());
  }
  TRotorModel m;
  TMainDocument doc;
};

void BM_LineListExportCsv(benchmark::State& state) {
  // Kept to the end of the program, past the start-up's own clean-up.
  static TMillionLines& data = *new TMillionLines;
  TLineList* list = data.doc.Mixture()->LineList();
  TMainDocument::TLineExport csv;
  csv.Level = TPrintLevel::plCSV;
  const std::string file = (std::filesystem::temp_directory_path() / "bench_lines.csv").string();
  int64_t lines = 0;
  for (auto _ : state) {
    data.doc.ExportLineListTo(file, *list, csv, nullptr);
    lines += list->NLines;
  }
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
  std::error_code ec;
  std::filesystem::remove(file, ec);
}
BENCHMARK(BM_LineListExportCsv)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
