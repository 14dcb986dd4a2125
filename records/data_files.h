#ifndef KAVREL_RECORDS_DATA_FILES_H_
#define KAVREL_RECORDS_DATA_FILES_H_

// The data files of a questionnaire, `base` + extension beside each other
// (`base` is the data path and the prefix as formed, "DATA/POLL"), opened
// and locked together, and the change a program plans of them. Making a
// change whole or not at all is records/journal.h's.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/journal_format.h"
#include "platform/files.h"

namespace kavrel {

// `base` + ".STS", ".XCL" or ".RSP".
std::string DataFileName(std::string_view base, int index);

// The data files of a questionnaire, open and locked. A file not open was
// not taken (missing, and not to be created).
struct DataFiles {
  std::string base;
  platform::File file[kDataFileCount];
  // The write-ahead log, once RecoverInterruptedSave has opened it, and
  // where its next record goes (0 when it holds none).
  platform::File log;
  std::uint64_t log_end = 0;
};

struct LockRequest {
  platform::LockKind kind = platform::LockKind::kShared;
  // Exclusive only: files made (empty) when they are missing. A missing
  // file that is not to be made is skipped.
  bool create[kDataFileCount] = {false, false, false};
  // The door: a hang-up of the caller's line ends a wait; how long another
  // program may hold a lock.
  platform::LockWatch watch;
};

// Opens every data file of `base` and locks it, in the fixed order stats,
// list, responses, so that two programs never wait for each other. A file
// removed or replaced while its lock was waited for is opened again. On
// kTimedOut `*err` names the file that another program holds; on kFailed
// it names the fault. Whatever the outcome, nothing stays locked unless
// kLocked.
platform::LockWait LockDataFiles(std::string_view base,
                                 const LockRequest& request, DataFiles* files,
                                 Error* err);

// Makes data file `index` of `base`, empty, opens it into `*file` and
// syncs its folder, when it is missing at the door's first use of a
// questionnaire or at a save. A symbolic link at its name is left alone:
// nothing is made and `*file` stays closed (a save refuses the link and
// tells the caller). False with `*err` for any other fault.
bool MakeDataFile(std::string_view base, int index, platform::File* file,
                  Error* err);

// The whole of an open file.
bool ReadDataFile(const platform::File& file, std::string* bytes, Error* err);

// Closes the files, which lets their locks go.
void UnlockDataFiles(DataFiles* files);

// A change of the locked data files: the writes in order, then each file
// with a `new_size` of 0 or more cut (or grown) to that size.
struct Change {
  std::vector<FileWrite> writes;
  std::int64_t new_size[kDataFileCount] = {-1, -1, -1};
};

// Renames the journal or log at `path` aside unapplied (`path` + ".bad",
// ".bad.1"...), and tells the sysop why; `what` names it ("journal").
bool SetFileAside(const std::string& path, std::string_view what,
                  const std::string& why, Error* err);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_DATA_FILES_H_
