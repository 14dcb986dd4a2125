// The exclusion list and the response file at their smallest and at a
// size a busy board reaches.
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "benchmark/benchmark.h"
#include "records/exclusion.h"
#include "records/response.h"
#include "tests/fixtures.h"

namespace kavrel::bench {
namespace {

// The caller is on no line, so every line of the list is read.
void BM_MayAnswer(benchmark::State& state) {
  const int names = static_cast<int>(state.range(0));
  testing::TempDir dir;
  testing::WriteFile(dir.File("BENCH.XCL"), ExclusionText(names));
  bool may_answer = true;
  Error err;
  for (auto _ : state) {
    MayAnswer(dir.File(std::string(kPrefix)), "Bench Caller", {}, &may_answer,
              &err);
    benchmark::DoNotOptimize(may_answer);
  }
  if (!may_answer) state.SkipWithError("the caller was found on the list");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          names);
}
BENCHMARK(BM_MayAnswer)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The file is cut back to its size after each store, outside the timing,
// so every store meets the same number of records.
void BM_StoreResponse(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  testing::TempDir dir;
  const std::string path = dir.File("BENCH.RSP");
  const std::string bytes = ResponseBytes(records);
  testing::WriteFile(path, bytes);
  for (auto _ : state) {
    testing::SaveOnly(testing::SavePart::kResponse,
                      dir.File(std::string(kPrefix)));
    state.PauseTiming();
    std::filesystem::resize_file(path, bytes.size());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StoreResponse)
    ->Arg(10)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavrel::bench
