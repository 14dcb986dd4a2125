#include "tools/recount.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "questionnaire/model.h"
#include "records/journal.h"
#include "records/response.h"
#include "records/stats.h"
#include "tools/common.h"
#include "tools/poll.h"

namespace kavrel::tool {
namespace {

const platform::OptionSpec kRecountOptions[] = {
    kDataOption,
    {"write", 0, nullptr,
     "put the rebuilt counters in place, under the door's\nlock and journal"},
};

// The exit codes of cmp and diff, which cron and scripts know: 0 when
// every counter agrees, 1 when one differs (with --write: and is put
// right), 2 when the counters could not be compared, for a wrong command
// line or a fault.
constexpr int kDiffer = 1;
constexpr int kTrouble = kUsageError;

// A record that names no choice of its question is no answering the
// door stored: nothing is rebuilt from such a file.
bool CheckRecords(std::string_view records, const std::string& name,
                  Error* err) {
  for (std::size_t r = 0; r + kResponseRecordSize <= records.size();
       r += kResponseRecordSize) {
    for (int q = 1; q <= QuestionCount; ++q) {
      auto choice = static_cast<std::uint8_t>(
          records[r + static_cast<std::size_t>(q) - 1]);
      if (choice > QuestionAt(q).ChoiceCount) {
        return Failed(
            err,
            {0, name + ": record " +
                    std::to_string(r / kResponseRecordSize + 1) + " holds " +
                    std::to_string(choice) + " for question " +
                    std::to_string(q) + ", which has " +
                    std::to_string(QuestionAt(q).ChoiceCount) + " choices"});
      }
    }
  }
  return true;
}

// Compares the counters with the records' count, and puts the rebuilt
// ones into `StatsTable`; returns the report and how many differed.
std::string Compare(const RecordCount& count, int* differing) {
  std::string report;
  *differing = 0;
  for (int q = 1; q <= QuestionCount; ++q) {
    if (!count.rebuilt[q - 1]) {
      report += "question " + std::to_string(q) +
                " is on a loop: the records keep one answer of each caller "
                "there, so its counters are left as they are\n";
      continue;
    }
    for (int c = 0; c < QuestionAt(q).ChoiceCount; ++c) {
      const std::int16_t counter = StatsTable[q - 1][c];
      if (counter == count.counts[q - 1][c]) continue;
      ++*differing;
      report += "question " + std::to_string(q) + ", choice " +
                std::string(1, ChoiceLetter(QuestionAt(q).Choices[c])) +
                ": the stats file counts " + std::to_string(counter) +
                ", the records " + std::to_string(count.counts[q - 1][c]) +
                "\n";
      SetCounter(q, c + 1, count.counts[q - 1][c]);
    }
  }
  return report;
}

struct RecountCommand {
  std::string data_path;
  std::string prefix;
  bool write = false;
};

// Reads the counters and the records under the locks, and with `write`
// puts the rebuilt counters in place before the locks go; `*differing`
// counts the counters that differed.
bool Recount(const RecountCommand& command, std::string* report, int* differing,
             Error* err) {
  std::string base = command.data_path + command.prefix;
  DataFiles files;
  if (!LockForChange(base, command.write, command.write, &files, err)) {
    return false;
  }
  const bool have_stats = files.file[kStatsFile].is_open();
  const bool have_records = files.file[kResponseFile].is_open();
  std::string stats, records;
  bool read =
      (!have_stats || ReadDataFile(files.file[kStatsFile], &stats, err)) &&
      (!have_records ||
       (ReadDataFile(files.file[kResponseFile], &records, err) &&
        CheckRecords(records, DataFileName(base, kResponseFile), err)));
  // A poll without counters has not been answered yet (--write has just
  // made its empty stats file): no record is missing.
  if (read && !have_records && !stats.empty()) {
    read = Failed(
        err, {ENOENT, "no response file '" + DataFileName(base, kResponseFile) +
                          "': recount works from the response "
                          "records of a questionnaire whose menu "
                          "entry keeps them ('+')"});
  } else if (read && have_records && !have_stats) {
    read = Failed(err, {ENOENT, "no stats file '" +
                                    DataFileName(base, kStatsFile) + "'"});
  }
  if (!read) {
    UnlockDataFiles(&files);
    return false;
  }
  DecodeStats(reinterpret_cast<const std::uint8_t*>(stats.data()),
              stats.size());
  *report = Compare(CountRecords(records), differing);
  long record_count = static_cast<long>(records.size() / kResponseRecordSize);
  if (*differing == 0) {
    *report += "The counters agree with the " + std::to_string(record_count) +
               " response records.\n";
  } else {
    *report +=
        std::to_string(*differing) + " counters differ from the " +
        std::to_string(record_count) + " response records" +
        (command.write ? "; the rebuilt counters are in place.\n" : ".\n");
  }
  bool done = true;
  if (command.write && *differing > 0) {
    Change change;
    std::string bytes(kStatsRecordSize, '\0');
    EncodeStats(reinterpret_cast<std::uint8_t*>(bytes.data()));
    change.writes.push_back({kStatsFile, 0, bytes});
    done = ApplyChange(&files, change, err) && SettleDataFiles(&files, err);
  }
  UnlockDataFiles(&files);
  return done;
}

}  // namespace

const CommandSpec kRecountCommand = {
    "recount", "PREFIX",
    "Rebuilds the counters of a questionnaire that keeps response records\n"
    "from those records and reports every counter that differs from the\n"
    "stats file. With --write it puts the rebuilt counters in place under\n"
    "the door's own locks and journal, so that a door saving meanwhile\n"
    "lands wholly before or after. Questions on a loop are not rebuilt.\n"
    "The exit code is 0 when every counter agrees, 1 when one differs\n"
    "(with --write as well) and 2 when they could not be compared.\n",
    kRecountOptions};

int RunRecount(const std::vector<std::string>& args) {
  platform::ParsedLine line;
  int exit_code = 0;
  if (!ParseCommand(kRecountCommand, args, &line, &exit_code)) {
    return exit_code;
  }
  RecountCommand command;
  for (const platform::GivenOption& option : line.Options) {
    if (option.Definition->Short == 'D') {
      command.data_path = FolderPrefix(option.Value);
    } else {
      command.write = true;
    }
  }
  std::string report;
  Error err;
  if (!OnePrefix(line, &command.prefix, &err)) {
    return CommandUsageFail(kRecountCommand, err.message);
  }
  int differing = 0;
  if (!LoadQuestionnaireFile(command.data_path + command.prefix + ".QNR",
                             nullptr, &err) ||
      !Recount(command, &report, &differing, &err)) {
    return Fail("recount: " + err.message, kTrouble);
  }
  if (WriteOutput("", report, "recount") != 0) return kTrouble;
  return differing > 0 ? kDiffer : 0;
}

}  // namespace kavrel::tool
