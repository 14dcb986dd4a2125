#ifndef KAVREL_BENCH_BENCH_SUPPORT_H_
#define KAVREL_BENCH_BENCH_SUPPORT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// A text the door sends before it waits for a key, and the keys a caller
// types as soon as it has come; without keys the step only notes when the
// text came.
struct Step {
  std::string awaited;
  std::string keys;
};

// A whole visit to a questionnaire of `questions` questions of `choices`
// choices, entry 1 of the menu: the pick, A, each question's choice
// (`first_choice` for the first, the next letter for each next question)
// confirmed with Enter, the thank-you line and its pause, then Q at the
// questionnaire screen and Q at the menu.
std::vector<Step> AnsweringSteps(int questions, int choices, int first_choice);

// Where AnsweringSteps notes the menu, the questionnaire screen (A
// typed), the first question and the thank-you line; the step before the
// thank-you line types the last key of the answering.
inline constexpr std::size_t kMenuStep = 0;
inline constexpr std::size_t kScreenStep = 1;
inline constexpr std::size_t kFirstQuestionStep = 2;
std::size_t ThankYouStep(int questions);

// One program started for a caller: its line a socketpair on standard
// input and output, standard error on /dev/null, run in `dir`.
struct Visit {
  std::vector<std::string> argv;  // the first looked up in PATH
  std::string dir;
  // Written just before the start, as a board writes the caller's record
  // (none when the path is empty).
  std::string record_path;
  std::string record;
  std::vector<Step> steps;
  // Filled by RunVisits: milliseconds from the start to each step's text,
  // the exit code (128 + signal when killed) and the program's peak
  // resident memory when the last step's text came.
  std::vector<double> arrived_ms;
  int code = -1;
  long peak_kb = 0;
};

// Runs `visits` on `nodes` lines at once, as a board's nodes take one
// caller after another: node N runs visits N, N + `nodes`, N + 2 x
// `nodes` and so on, each as soon as the one before has ended, and each
// step's keys go out as soon as its text has come. `*elapsed_ms` is the
// time from the first start to the last end. False, with `*err` set, when
// a program could not start, a text did not come within a minute or a
// program ended with another exit code than 0.
bool RunVisits(std::vector<Visit>* visits, int nodes, double* elapsed_ms,
               std::string* err);

// The SQL that makes the database of the answering yardstick, in
// write-ahead-log mode: the 500 counters of 50 questions of 10 choices,
// the callers' names and the response records.
std::string SqliteSchema();

// One answering of the caller `name` as one SQLite transaction: the
// caller's name added (the transaction fails when it is there already),
// the counter of each of the `questions` questions' choices that
// AnsweringSteps picks from `first_choice` added to, and a 50-byte
// record stored; synchronous=FULL.
std::string SqliteAnswering(std::string_view name, int questions, int choices,
                            int first_choice);

}  // namespace kavrel::bench

#endif  // KAVREL_BENCH_BENCH_SUPPORT_H_
