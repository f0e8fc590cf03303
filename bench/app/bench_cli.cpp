// The command line from the word scan to the exit code: "--listnodes" over a
// generated project, against loading the same project alone (the difference
// is the share spent outside loading, goal under 5 %), and a run with no
// words (the program's own start-up work).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "orvante/app/CommandLine.h"
#include "orvante/app/Main.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MixtureRoot.h"

namespace {

// A project of n nodes: the mixture, its simulation and n - 2 species.
std::string Project(int64_t n) {
  static std::string folder;
  if (folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvbenchXXXXXX").string();
    folder = mkdtemp(pattern.data()) ? pattern : "/tmp";
    ::setenv("HOME", folder.c_str(), 1);
  }
  const std::string file = folder + "/p" + std::to_string(n) + ".ovt";
  if (!std::filesystem::exists(file)) {
    std::ofstream out(file);
    out << "<?xml version=\"1.0\"?>\n<Mixture Name=\"big\">\n";
    for (int64_t i = 0; i + 2 < n; ++i)
      out << "<Species Name=\"S" << i << "\"/>\n";
    out << "</Mixture>\n";
  }
  return file;
}

void Run(const std::vector<std::string>& words) {
  TMainDocument doc;
  CommandLine::HandleCommandLine(words);
  CommandLine::DisconnectLogs();
  if (CommandLine::ExitCode() != 0) throw std::runtime_error("the command failed");
}

void BM_ListNodes(benchmark::State& state) {
  Startup::InitOrvante();
  const std::string p = Project(state.range(0));
  const std::string log = std::filesystem::path(p).parent_path() / "out.log";
  for (auto _ : state)
    Run({"orvante-cli", "--listnodes", p, "--np", "0", "-o", log});
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListNodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadOnly(benchmark::State& state) {
  Startup::InitOrvante();
  const std::string p = Project(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<TMixture> m(TMNode::New<TMixture>(nullptr));
    m->LoadFromFile(p);
    benchmark::DoNotOptimize(m.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_NoWords(benchmark::State& state) {
  Startup::InitOrvante();
  Project(0);
  const std::string log =
      (std::filesystem::temp_directory_path() / "orvbench-version.log").string();
  for (auto _ : state)
    Run({"orvante-cli", "--np", "0", "-o", log});
}
BENCHMARK(BM_NoWords)->Unit(benchmark::kMicrosecond);

} // namespace
