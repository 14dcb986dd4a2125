#ifndef KAVREL_TOOLS_POLL_H_
#define KAVREL_TOOLS_POLL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/clock.h"
#include "platform/options.h"
#include "questionnaire/model.h"
#include "records/journal.h"
#include "tools/command_line.h"

namespace kavrel::tool {

// The data files of a questionnaire (stats, list, responses) as one
// moment left them.
struct DataBytes {
  std::string bytes[kDataFileCount];
  bool present[kDataFileCount] = {};
};

// Reads the data files of `base` together under shared locks, so that no
// save falls between them. With `recover` a save that was stopped midway
// is undone first, as the door would undo it.
bool ReadDataFiles(const std::string& base, bool recover, DataBytes* data,
                   Error* err);

// The same of files already locked.
bool ReadLockedData(const DataFiles& files, DataBytes* data, Error* err);

// Takes exclusive (else shared) locks on the data files of `base` for a
// change, making the stats file and the list with `make`, and undoes a
// save that was stopped midway; an exclusive one fails while a journal
// set aside is there. REQUIRES: UnlockDataFiles after.
bool LockForChange(const std::string& base, bool exclusive, bool make,
                   DataFiles* files, Error* err);

// Fills `StatsTable` from the stats file's bytes, as the door reads them;
// all 0 when there is no stats file.
void LoadCounters(const DataBytes& data);

// The count that the results commands show of question q (1..50), choice
// c (0..9): StatsTable's, or the network's sums once ShowNetworkCounts has
// put them in place.
long ResultCount(int q, int c);

// From now on ResultCount gives `counts`, the sums of a network's boards.
void ShowNetworkCounts(const long (&counts)[kMaxQuestions][kMaxChoices]);

// The questions that walks from `first` reach, `first` included: entry q
// for question q (1..QuestionCount). REQUIRES: the questionnaire loaded.
std::vector<bool> ReachedFrom(int first);

// True for a question that a walk can meet twice: one on a loop.
bool OnLoop(int q);

// How many callers met each question, from the counters and, where they
// cannot tell, the response records.
struct QuestionReach {
  long answers = 0;   // the sum of its counters
  long reached = -1;  // callers who answered it; -1 when the files can't tell
};

struct PollReach {
  long answerings = -1;  // callers who answered the questionnaire, or -1
  QuestionReach questions[kMaxQuestions];
};

// A question off every loop is answered at most once a walk, so its sum is
// the callers who reached it, and question 1's sum the answerings; on a
// loop, only the records (`records`, whole 50-byte records, when
// `have_records`) tell, and the exclusion list's `list_lines` (-1: none)
// counts the callers. REQUIRES: the questionnaire and the counters loaded.
PollReach ReachOf(bool have_records, std::string_view records, long list_lines);

// "reached by 12 of 40", "reached by 12" without the answerings, or
// "answered 57 times" for a question on a loop that no record tells of.
std::string ReachText(const QuestionReach& question, long answerings);

// What the response records say the counters should hold: for a question
// off every loop, how many records took each choice there (at most 32767,
// where a counter stops). A question on a loop, or past the questionnaire,
// is not rebuilt: the records keep only one of its answers.
struct RecordCount {
  std::int16_t counts[kMaxQuestions][kMaxChoices] = {};
  bool rebuilt[kMaxQuestions] = {};
};

// REQUIRES: the questionnaire loaded; `records` whole 50-byte records.
RecordCount CountRecords(std::string_view records);

// " 3 callers have answered.", " 1 caller has answered.", or "" when the
// number is not known.
std::string AnsweredText(long answerings);

// The non-empty lines of an exclusion list, as the door reads them.
long ListLines(std::string_view bytes);

// ReachOf the records and the list among `data`.
PollReach ReachOfFiles(const DataBytes& data);

// The one operand of `line`, the questionnaire's prefix; false with
// `*err` when there is none or more than one.
bool OnePrefix(const platform::ParsedLine& line, std::string* prefix,
               Error* err);

// `count` of `total` as a percentage as the results screen shows it,
// without its padding and its "% ": "66.67".
std::string ShareNumber(long count, long total);

// "24 Dec 2026".
std::string DateText(const platform::DateTime& when);

// A choice's letter, and its text after the letter and ")". The texts
// that the commands write are in CaretText: a control character in a
// questionnaire acts on no screen, no page and no spreadsheet.
char ChoiceLetter(const Choice& choice);
std::string ChoiceWords(const Choice& choice);

// A question's text lines without their leading "*" and the space after
// it, in CaretText.
std::vector<std::string> QuestionLines(const Question& question);

// Writes `bytes` on standard output ("" or "-"), or into the file
// `output` as ReplaceFile does. Returns the exit code; `command` names the
// command in a message.
int WriteOutput(const std::string& output, std::string_view bytes,
                std::string_view command);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_POLL_H_
