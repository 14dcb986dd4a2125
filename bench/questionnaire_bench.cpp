// Loading a questionnaire from its file, as a visit does at each pick:
// open, clear, load, close. The cost must grow with the file and no more.
#include <string>

#include "bench/bench_support.h"
#include "benchmark/benchmark.h"
#include "platform/files.h"
#include "questionnaire/model.h"
#include "tests/fixtures.h"

namespace kavrel::bench {
namespace {

void BM_LoadQuestionnaire(benchmark::State& state, int questions, int choices,
                          int text_lines) {
  testing::TempDir dir;
  const std::string path = dir.File("BENCH.QNR");
  const std::string text = QuestionnaireText(questions, choices, text_lines);
  testing::WriteFile(path, text);
  for (auto _ : state) LoadBenchQuestionnaire(path);
  if (QuestionCount != questions) state.SkipWithError("wrong question count");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["lines"] = questions * (text_lines + choices + 1);
  ClearQuestionnaire();
}

BENCHMARK_CAPTURE(BM_LoadQuestionnaire, fifty_by_ten, 50, 10, 3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadQuestionnaire, one_question_100000_lines, 1, 10,
                  100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadQuestionnaire, one_megabyte, 50, 10,
                  TextLinesForSize(50, 10, 1 << 20))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavrel::bench
