// Writing 100 MB through the backup stream (temporary file, fsync, two
// renames) against the same bytes through a plain file stream. The goal: the
// backup stream within 1.2x of the plain write. Both replace a file that is
// already there, as a save over a log or a project does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "utils/TempStrm.h"

namespace {

constexpr int64_t kTotal = 100 << 20;
constexpr int64_t kPiece = 1 << 20;

std::string Folder() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

const std::vector<char>& Piece() {
  static const std::vector<char> piece = [] {
    std::vector<char> p(static_cast<size_t>(kPiece));
    for (size_t i = 0; i < p.size(); ++i)
      p[i] = char('a' + i % 26);
    return p;
  }();
  return piece;
}

void WriteAll(TStream& s) {
  for (int64_t done = 0; done < kTotal; done += kPiece)
    s.WriteBuffer(Piece().data(), kPiece);
}

void BM_BackupStreamWrite(benchmark::State& state) {
  const std::string name = Folder() + "/orvante_bench_backup_" + std::to_string(::getpid());
  { TFileStream(name, fmCreate).WriteString("previous"); }
  for (auto _ : state) {
    TBackupStream s(name);
    WriteAll(s);
    s.Save();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  std::remove(name.c_str());
  std::remove((name + ".bak").c_str());
}
BENCHMARK(BM_BackupStreamWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

// The plain write, with its data put on disk as well: without the fsync the
// two would compare the page cache with the disk.
void BM_PlainFileStreamWrite(benchmark::State& state) {
  const std::string name = Folder() + "/orvante_bench_plain_" + std::to_string(::getpid());
  for (auto _ : state) {
    TFileStream s(name, fmCreate);
    WriteAll(s);
    s.Flush();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  std::remove(name.c_str());
}
BENCHMARK(BM_PlainFileStreamWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

// The plain write as the log's plain save makes it, without fsync.
void BM_PlainFileStreamWriteNoSync(benchmark::State& state) {
  const std::string name = Folder() + "/orvante_bench_nosync_" + std::to_string(::getpid());
  for (auto _ : state) {
    TFileStream s(name, fmCreate);
    WriteAll(s);
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  std::remove(name.c_str());
}
BENCHMARK(BM_PlainFileStreamWriteNoSync)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
