#include "tools/reset.h"

#include <cstdio>

#include "base/error.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "records/journal.h"
#include "records/stats.h"
#include "tools/common.h"
#include "tools/net_command.h"
#include "tools/poll.h"

namespace kavrel::tool {
namespace {

const platform::OptionSpec kResetOptions[] = {
    kDataOption,
    {"archive", 0, "DIR",
     "first keep the old files and the questionnaire in\nthe folder DIR, "
     "named PREFIX-YYYYMMDD-HHMMSS and\ntheir extensions"},
    {"network", 0, "FILE",
     "the network file of a shared poll: a new round\nbegins (without it, "
     "one begins when the poll's\nnetwork state is there)"},
};

constexpr const char* kExtensions[kDataFileCount] = {".STS", ".XCL", ".RSP"};
constexpr char kQuestionnaireExtension[] = ".QNR";

struct ResetCommand {
  std::string data_path;
  std::string prefix;
  std::string archive;  // "" for none
  std::string network;  // "" when not given
};

// "DIR/PREFIX-20261224-071500", or with "-2", "-3"... when an archive of
// that second is there already, so that none is ever replaced.
std::string ArchiveBase(const ResetCommand& command) {
  platform::DateTime now = platform::Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "-%04u%02u%02u-%02u%02u%02u",
                now.Year % 10000u, now.Month % 100u, now.Day % 100u,
                now.Hour % 100u, now.Minute % 100u, now.Second % 100u);
  std::string base = FolderPrefix(command.archive) + command.prefix + stamp;
  std::string name = base;
  for (int n = 2;; ++n) {
    bool taken = platform::NameExists(name + kQuestionnaireExtension);
    for (const char* extension : kExtensions) {
      taken = taken || platform::NameExists(name + extension);
    }
    if (!taken) return name;
    name = base + "-" + std::to_string(n);
  }
}

// Writes `bytes` as the new file `name`, made where nothing is at its
// name (no link is followed) and synced; on a fault none of it stays.
bool WriteNewFile(const std::string& name, const std::string& bytes,
                  Error* err) {
  platform::File file;
  if (!platform::OpenFile(name, platform::OpenMode::kCreateNew, &file, err)) {
    return false;
  }
  if (platform::TryWriteAt(file, 0, bytes.data(), bytes.size(), err) &&
      platform::SyncFile(file, err) && platform::CloseFile(&file, err)) {
    return true;
  }
  const std::string made = file.name();
  file = platform::File();
  Error ignored;
  platform::RemoveFile(made, &ignored);
  return false;
}

// Puts the copy `name` of the file `kept` in place, a new file.
bool Keep(const std::string& kept, const std::string& bytes,
          const std::string& name, std::string* report, Error* err) {
  if (!WriteNewFile(name, bytes, err)) return false;
  *report += "kept " + kept + " as " + name + "\n";
  return true;
}

// Copies of the questionnaire `qnr` and of the locked files into the
// archive: the counters are read by the questions and choices they
// belong to, which a later edit of the questionnaire changes.
bool Archive(const DataFiles& files, const std::string& qnr,
             const std::string& base, std::string* report, Error* err) {
  std::string bytes;
  if (!ReadWholeFile(qnr, &bytes, err)) return false;
  if (!Keep(qnr, bytes, base + kQuestionnaireExtension, report, err)) {
    return false;
  }
  for (int i = 0; i < kDataFileCount; ++i) {
    if (!files.file[i].is_open()) continue;
    if (!ReadDataFile(files.file[i], &bytes, err) ||
        !Keep(DataFileName(files.base, i), bytes, base + kExtensions[i], report,
              err)) {
      return false;
    }
  }
  return true;
}

bool Reset(const ResetCommand& command, std::string* report, Error* err) {
  std::string base = command.data_path + command.prefix;
  DataFiles files;
  if (!LockForChange(base, true, true, &files, err)) return false;
  bool had_records = files.file[kResponseFile].is_open();
  bool done =
      command.archive.empty() || Archive(files, base + kQuestionnaireExtension,
                                         ArchiveBase(command), report, err);
  if (done) {
    // The counters are the first 1000 bytes; the list and the records go.
    Change change;
    change.writes.push_back({kStatsFile, 0, std::string(kStatsRecordSize, 0)});
    change.new_size[kListFile] = 0;
    if (had_records) change.new_size[kResponseFile] = 0;
    done = ApplyChange(&files, change, err) && SettleDataFiles(&files, err) &&
           StartNewRound(base, command.prefix, command.network, report, err);
  }
  UnlockDataFiles(&files);
  if (done) {
    *report +=
        command.prefix + ": the counters are 0 and the exclusion list " +
        (had_records ? "and the response file are empty\n" : "is empty\n");
  }
  return done;
}

}  // namespace

const CommandSpec kResetCommand = {
    "reset", "PREFIX",
    "Starts a poll afresh: the counters to 0, the exclusion list and the\n"
    "response file emptied, as one step under the door's locks and\n"
    "journal, so that a door saving meanwhile lands wholly before or\n"
    "after. With --archive the old files are kept first, with a copy of\n"
    "the questionnaire they belong to.\n",
    kResetOptions};

int RunReset(const std::vector<std::string>& args) {
  platform::ParsedLine line;
  int exit_code = 0;
  if (!ParseCommand(kResetCommand, args, &line, &exit_code)) return exit_code;
  ResetCommand command;
  for (const platform::GivenOption& option : line.Options) {
    std::string_view name = option.Definition->Long;
    if (name == kDataOption.Long) {
      command.data_path = FolderPrefix(option.Value);
    } else if (name == "archive") {
      command.archive = option.Value;
    } else {
      command.network = option.Value;
    }
  }
  std::string report;
  Error err;
  if (!OnePrefix(line, &command.prefix, &err)) {
    return CommandUsageFail(kResetCommand, err.message);
  }
  // A prefix without a questionnaire is a slip of the keyboard: no data
  // files are made for it.
  std::string qnr =
      command.data_path + command.prefix + kQuestionnaireExtension;
  if (!platform::NameExists(qnr)) {
    return Fail("reset: no questionnaire file '" + qnr + "'");
  }
  if (!Reset(command, &report, &err)) return Fail("reset: " + err.message);
  return WriteOutput("", report, "reset");
}

}  // namespace kavrel::tool
