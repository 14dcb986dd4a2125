/*
 * Serves the tools that work on a poll's data files: it locks and reads them, works out how many
 * callers reached each question, and words the results. Bytes go from the locked files into a
 * DataBytes, from there through LoadCounters into StatsTable, and the reach functions read the
 * counts back through ResultCount. Counters must therefore be loaded before ReachOf or
 * ReachOfFiles is called. Questions are numbered from 1 and choices from 0, while the arrays start
 * at 0 for both.
 */
#include "tools/poll.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>

#include "base/ascii.h"
#include "platform/files.h"
#include "platform/replace_file.h"
#include "platform/stream.h"
#include "questionnaire/report.h"
#include "questionnaire/result_text.h"
#include "records/response.h"
#include "records/stats.h"
#include "tools/command_line.h"
#include "tools/common.h"

namespace kavrel::tool {
namespace {

// The network's sums once ShowNetworkCounts has put them in place.
long network_counts[kMaxQuestions][kMaxChoices];
// Nothing here sets it back, so once network sums are shown, ResultCount gives them for the rest
// of the run.
bool network_counts_shown = false;

// A record keeps one byte for each question, at `q - 1`, and 0 there means no answer. An
// incomplete record at the end is passed over.
long RecordsHolding(std::string_view records, int q) {
  long count = 0;
  for (std::size_t r = 0; r + kResponseRecordSize <= records.size();
       r += kResponseRecordSize) {
    if (records[r + static_cast<std::size_t>(q) - 1] != 0) ++count;
  }
  return count;
}

}  // namespace

bool ReadDataFiles(const std::string& base, bool recover, DataBytes* data,
                   Error* err) {
  if (recover &&
      RecoverIfInterrupted(base, {}, err) != platform::LockWait::kLocked) {
    return false;
  }
  DataFiles files;
  if (LockDataFiles(base, LockRequest{}, &files, err) !=
      platform::LockWait::kLocked) {
    return false;
  }
  bool read = ReadLockedData(files, data, err);
  UnlockDataFiles(&files);
  return read;
}

bool ReadLockedData(const DataFiles& files, DataBytes* data, Error* err) {
  bool read = true;
  for (int i = 0; i < kDataFileCount && read; ++i) {
    // A file that is not there is no failure: it leaves `present` false and its bytes empty, which
    // callers tell apart from an empty file.
    data->present[i] = files.file[i].is_open();
    data->bytes[i].clear();
    if (data->present[i]) {
      read = ReadDataFile(files.file[i], &data->bytes[i], err);
    }
  }
  return read;
}

bool LockForChange(const std::string& base, bool exclusive, bool make,
                   DataFiles* files, Error* err) {
  // A shared request has an interrupted save dealt with before it locks; an exclusive one does
  // that below, under its own lock.
  if (!exclusive &&
      RecoverIfInterrupted(base, {}, err) != platform::LockWait::kLocked) {
    return false;
  }
  LockRequest request;
  request.kind =
      exclusive ? platform::LockKind::kExclusive : platform::LockKind::kShared;
  // `make` asks for the stats and list files only, so the response file is not requested here.
  request.create[kStatsFile] = make;
  request.create[kListFile] = make;
  if (LockDataFiles(base, request, files, err) != platform::LockWait::kLocked) {
    return false;
  }
  bool undone = false;
  // A tool that takes the files for itself leaves them settled on the
  // disk, the log empty.
  if (exclusive && (!RecoverInterruptedSave(files, &undone, err) ||
                    !MayChange(base, err) || !SettleDataFiles(files, err))) {
    UnlockDataFiles(files);
    return false;
  }
  return true;
}

// `q` counts from 1 and `c` from 0, so the first choice of question 1 is at [0][0].
long ResultCount(int q, int c) {
  return network_counts_shown ? network_counts[q - 1][c] : StatsTable[q - 1][c];
}

void ShowNetworkCounts(const long (&counts)[kMaxQuestions][kMaxChoices]) {
  std::memcpy(network_counts, counts, sizeof network_counts);
  network_counts_shown = true;
}

void LoadCounters(const DataBytes& data) {
  // A poll nobody has answered yet has no stats file: its counters are 0.
  // The door reads the first 1000 bytes; missing counters are 0.
  const std::string& bytes = data.bytes[kStatsFile];
  DecodeStats(reinterpret_cast<const std::uint8_t*>(bytes.data()),
              bytes.size());
}

// Searches breadth first from `first`, which must be a valid question number. A question is marked
// when it enters the queue, so it enters once and loops come to an end. Entry 0 of the result
// stays unused.
std::vector<bool> ReachedFrom(int first) {
  std::vector<bool> reached(QuestionCount + 1, false);
  std::deque<int> waiting = {first};
  reached[first] = true;
  while (!waiting.empty()) {
    const Question& question = QuestionAt(waiting.front());
    waiting.pop_front();
    for (int c = 0; c < question.ChoiceCount; ++c) {
      int next = question.Choices[c].NextQuestion;
      // A next number outside 1 to QuestionCount leads to no question and ends that path.
      if (next >= 1 && next <= QuestionCount && !reached[next]) {
        reached[next] = true;
        waiting.push_back(next);
      }
    }
  }
  return reached;
}

// Starts from the questions after `q`, because ReachedFrom marks its own start and asking it about
// `q` would always say yes. With 1 leading to 2 and 2 back to 1, ReachedFrom(2) marks 1, so
// question 1 is on a loop.
bool OnLoop(int q) {
  const Question& question = QuestionAt(q);
  for (int c = 0; c < question.ChoiceCount; ++c) {
    int next = question.Choices[c].NextQuestion;
    if (next >= 1 && next <= QuestionCount && ReachedFrom(next)[q]) return true;
  }
  return false;
}

PollReach ReachOf(bool have_records, std::string_view records,
                  long list_lines) {
  PollReach reach;
  for (int q = 1; q <= QuestionCount; ++q) {
    QuestionReach& question = reach.questions[q - 1];
    for (int c = 0; c < QuestionAt(q).ChoiceCount; ++c) {
      question.answers += ResultCount(q, c);
    }
    if (!OnLoop(q)) {
      // Off a loop a caller meets the question at most once, so answers and callers are the same
      // number. On a loop one caller may answer several times, and only the records can tell
      // callers apart.
      question.reached = question.answers;
    } else if (have_records) {
      question.reached = RecordsHolding(records, q);
    }
  }
  // Without questions there is no question 1 for OnLoop to look at.
  if (QuestionCount == 0) return reach;
  // Answers to question 1, say 5 and 3, give 8 callers unless it can come round again. Then the
  // records are counted, and failing those the lines of the list.
  if (!OnLoop(1)) {
    reach.answerings = reach.questions[0].answers;
  } else if (have_records) {
    reach.answerings = static_cast<long>(records.size() / kResponseRecordSize);
  } else {
    reach.answerings = list_lines;
  }
  return reach;
}

RecordCount CountRecords(std::string_view records) {
  RecordCount count;
  // A record has room for one answer to a question, so counts on a loop cannot be rebuilt from it
  // and stay 0.
  for (int q = 1; q <= QuestionCount; ++q) count.rebuilt[q - 1] = !OnLoop(q);
  for (std::size_t r = 0; r + kResponseRecordSize <= records.size();
       r += kResponseRecordSize) {
    for (int q = 1; q <= QuestionCount; ++q) {
      auto choice = static_cast<std::uint8_t>(
          records[r + static_cast<std::size_t>(q) - 1]);
      if (!count.rebuilt[q - 1] || choice < 1 || choice > kMaxChoices) {
        continue;
      }
      std::int16_t& counter = count.counts[q - 1][choice - 1];
      // Stops at the highest count instead of overflowing the 16-bit counter.
      if (counter < kMaxCount) ++counter;
    }
  }
  return count;
}

std::string ReachText(const QuestionReach& question, long answerings) {
  // A negative number means the callers are not known, so only the answers are given.
  if (question.reached < 0) {
    return "answered " + std::to_string(question.answers) + " times";
  }
  std::string text = "reached by " + std::to_string(question.reached);
  if (answerings >= 0) text += " of " + std::to_string(answerings);
  return text;
}

std::string AnsweredText(long answerings) {
  if (answerings < 0) return "";
  if (answerings == 1) return " 1 caller has answered.";
  return " " + std::to_string(answerings) + " callers have answered.";
}

long ListLines(std::string_view bytes) {
  long lines = 0;
  std::size_t start = 0;
  std::size_t end = bytes.find(kCtrlZ);
  if (end == std::string_view::npos) end = bytes.size();
  // A CR LF pair leaves an empty stretch between its two characters, which is not counted, nor are
  // blank lines. "A", CR, LF, "B", Ctrl-Z gives 2: the last line needs no line end, and nothing
  // after Ctrl-Z is looked at.
  while (start < end) {
    std::size_t stop = bytes.find_first_of("\r\n", start);
    if (stop == std::string_view::npos || stop > end) stop = end;
    if (stop > start) ++lines;
    start = stop + 1;
  }
  return lines;
}

bool OnePrefix(const platform::ParsedLine& line, std::string* prefix,
               Error* err) {
  std::vector<std::string> operands = AllOperands(line);
  if (operands.empty()) {
    return Failed(err, {0, "no questionnaire prefix given"});
  }
  if (operands.size() > 1) {
    return Failed(err, {0, "unexpected argument '" + operands[1] + "'"});
  }
  *prefix = operands[0];
  return true;
}

PollReach ReachOfFiles(const DataBytes& data) {
  return ReachOf(
      data.present[kResponseFile], data.bytes[kResponseFile],
      data.present[kListFile] ? ListLines(data.bytes[kListFile]) : -1);
}

std::string ShareNumber(long count, long total) {
  std::string text = PercentText(count, total);
  std::size_t first = text.find_first_not_of(' ');
  // From " 25%" this takes 2 characters starting at 1, "25".
  return text.substr(first, text.find('%') - first);
}

std::string DateText(const platform::DateTime& when) {
  // The date part of the report's heading, "dd Mon yyyy", without the
  // space that pads a day below 10.
  std::string text = DateTimeText(when).substr(0, 11);
  return text[0] == ' ' ? text.substr(1) : text;
}

char ChoiceLetter(const Choice& choice) {
  return choice.Text.empty() ? '?' : choice.Text[0];
}

std::string ChoiceWords(const Choice& choice) {
  std::string_view text = choice.Text;
  // The first two characters are the letter and what parts it from the words: "A Yes" gives "Yes".
  // A shorter text gives an empty string.
  return text.size() > 2 ? CaretText(text.substr(2)) : std::string();
}

std::vector<std::string> QuestionLines(const Question& question) {
  std::vector<std::string> lines;
  for (std::string_view text : question.Lines) {
    // At most one star and then one space go, in that order, so "* Text" becomes "Text" while any
    // further indent is kept.
    if (!text.empty() && text[0] == '*') text.remove_prefix(1);
    if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
    lines.push_back(CaretText(text));
  }
  return lines;
}

int WriteOutput(const std::string& output, std::string_view bytes,
                std::string_view command) {
  Error err;
  // No name, or "-", means standard output. A named file goes through ReplaceFile, and a failure
  // of either becomes the exit code from Fail.
  const bool written = output.empty() || output == "-"
                           ? platform::WriteStandardOutput(bytes, &err)
                           : platform::ReplaceFile(output, bytes, &err);
  return written ? 0 : Fail(std::string(command) + ": " + err.message);
}

}  // namespace kavrel::tool
