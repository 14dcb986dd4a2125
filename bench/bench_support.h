#ifndef KAVREL_BENCH_BENCH_SUPPORT_H_
#define KAVREL_BENCH_BENCH_SUPPORT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel::bench {

// The prefix of the questionnaire files that the benchmarks lay out.
inline constexpr std::string_view kPrefix = "BENCH";

// A questionnaire of `questions` questions, each with `text_lines` text
// lines and `choices` choices, every line about 70 characters; each
// question leads to the next and the last ends the walk.
std::string QuestionnaireText(int questions, int choices, int text_lines);

// The smallest number of text lines per question that makes a file of
// `questions` x `choices` at least `bytes` long.
int TextLinesForSize(int questions, int choices, std::size_t bytes);

// An exclusion list of `names` distinct callers, none of them the
// benchmark's caller.
std::string ExclusionText(int names);

// A response file of `records` records.
std::string ResponseBytes(int records);

// A stats file with every counter of the first `questions` questions set.
std::string StatsBytes(int questions, int choices);

// Loads the questionnaire file at `path` as the door does at a pick.
void LoadBenchQuestionnaire(const std::string& path);

}  // namespace kavrel::bench

#endif  // KAVREL_BENCH_BENCH_SUPPORT_H_
