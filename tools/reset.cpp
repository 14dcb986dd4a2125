#include "tools/reset.h"

#include <cerrno>
#include <cstdio>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "records/journal.h"
#include "records/stats.h"
#include "tools/common.h"
#include "tools/poll.h"

namespace kavrel::tool {
namespace {

const platform::OptionSpec kResetOptions[] = {
    kDataOption,
    {"archive", 0, "DIR",
     "first keep the old files in the folder DIR, named\nPREFIX-YYYYMMDD-"
     "HHMMSS and their extensions"},
};

constexpr const char* kExtensions[kDataFileCount] = {".STS", ".XCL", ".RSP"};

struct ResetCommand {
  std::string data_path;
  std::string prefix;
  std::string archive;  // "" for none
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
    bool taken = false;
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
                  std::string* error) {
  const platform::OpenMode mode = platform::OpenMode::kCreateNew;
  platform::File file;
  int code = 0;
  if (!platform::OpenFile(name, mode, &file, &code)) {
    *error = platform::OpenFaultText(file, mode, code);
    return false;
  }
  bool written =
      platform::TryWriteAt(file, 0, bytes.data(), bytes.size(), &code) &&
      platform::SyncFile(file, &code);
  platform::CloseFile(&file);
  if (written) return true;
  *error = platform::FaultText("write", file.name, code);
  platform::RemoveFile(file.name, &code);
  return false;
}

// Copies of the locked files into the archive, each a new file.
bool Archive(const DataFiles& files, const std::string& base,
             std::string* report, std::string* error) {
  for (int i = 0; i < kDataFileCount; ++i) {
    if (files.file[i].fd < 0) continue;
    std::string bytes;
    if (!ReadDataFile(files.file[i], &bytes, error)) return false;
    std::string name = base + kExtensions[i];
    if (!WriteNewFile(name, bytes, error)) return false;
    *report += "kept " + DataFileName(files.base, i) + " as " + name + "\n";
  }
  return true;
}

bool Reset(const ResetCommand& command, std::string* report,
           std::string* error) {
  std::string base = command.data_path + command.prefix;
  DataFiles files;
  if (!LockForChange(base, true, true, &files, error)) return false;
  bool had_records = files.file[kResponseFile].fd >= 0;
  bool done = command.archive.empty() ||
              Archive(files, ArchiveBase(command), report, error);
  if (done) {
    // The counters are the first 1000 bytes; the list and the records go.
    Change change;
    change.writes.push_back({kStatsFile, 0, std::string(kStatsRecordSize, 0)});
    change.new_size[kListFile] = 0;
    if (had_records) change.new_size[kResponseFile] = 0;
    done = ApplyChange(files, change, error);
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
    "after. With --archive the old files are kept first.\n",
    kResetOptions};

int RunReset(const std::vector<std::string>& args) {
  platform::ParsedLine line;
  int exit_code = 0;
  if (!ParseCommand(kResetCommand, args, &line, &exit_code)) return exit_code;
  ResetCommand command;
  for (const platform::GivenOption& option : line.Options) {
    if (option.Definition->Short == 'D') {
      command.data_path = FolderPrefix(option.Value);
    } else {
      command.archive = option.Value;
    }
  }
  std::string error, report;
  if (!OnePrefix(line, &command.prefix, &error)) {
    return CommandUsageFail(kResetCommand, error);
  }
  // A prefix without a questionnaire is a slip of the keyboard: no data
  // files are made for it.
  std::string qnr = command.data_path + command.prefix + ".QNR";
  if (!platform::NameExists(qnr)) {
    return Fail("reset: no questionnaire file '" + qnr + "'");
  }
  if (!Reset(command, &report, &error)) return Fail("reset: " + error);
  return WriteOutput("", report, "reset");
}

}  // namespace kavrel::tool
