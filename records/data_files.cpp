/*
 * Opens, locks, makes, reads and closes the data files of a questionnaire as one set.
 * LockDataFiles takes them by index, has MakeDataFile make a missing one where the request allows
 * it, and on failure gives back through UnlockDataFiles what it had taken.
 */
#include "records/data_files.h"

#include <cerrno>

#include "platform/sysop.h"

namespace kavrel {
namespace {

// The position here is the file's index in DataFiles and in LockRequest, and also the order in
// which the locks are taken.
constexpr std::string_view kExtensions[kDataFileCount] = {".STS", ".XCL",
                                                          ".RSP"};

}  // namespace

std::string DataFileName(std::string_view base, int index) {
  return std::string(base) + std::string(kExtensions[index]);
}

platform::LockWait LockDataFiles(std::string_view base,
                                 const LockRequest& request, DataFiles* files,
                                 Error* err) {
  *files = DataFiles{};
  files->base = std::string(base);
  const bool shared = request.kind == platform::LockKind::kShared;
  for (int i = 0; i < kDataFileCount; ++i) {
    const std::string name = DataFileName(base, i);
    const bool create = !shared && request.create[i];
    // Goes round again only when the file locked no longer stands at its name; the other paths
    // leave the loop or the method.
    for (;;) {
      platform::OpenMode mode =
          shared ? platform::OpenMode::kRead : platform::OpenMode::kReadWrite;
      platform::File file;
      bool opened = platform::OpenFile(name, mode, &file, err);
      if (!opened && err->code == ENOENT && create) {
        // MakeDataFile also returns true for a symbolic link, with the file left closed; is_open
        // makes that a failure here.
        opened = MakeDataFile(base, i, &file, err) && file.is_open();
      }
      if (!opened) {
        // A missing file that is not to be made leaves its slot closed and the next one is tried.
        // `*err` may then still hold ENOENT although the call ends in kLocked, so go by the
        // result.
        if (err->code == ENOENT && !create) break;
        UnlockDataFiles(files);
        return platform::LockWait::kFailed;
      }
      // A change is made durable with a sync, which only a file has.
      if (!shared && !platform::IsRegularFile(file)) {
        *err = FileError("write", file.name(), EINVAL, "not a regular file");
        UnlockDataFiles(files);
        return platform::LockWait::kFailed;
      }
      platform::LockWait wait =
          platform::LockFile(file, request.kind, request.watch, err);
      if (wait != platform::LockWait::kLocked) {
        UnlockDataFiles(files);
        return wait;
      }
      // The lock belongs to the file opened, which may have been replaced during the wait. `file`
      // is then closed at the end of this round, which drops its lock, and the name is opened
      // anew.
      if (!platform::StillNamed(file)) continue;
      // Moved in only once locked, so an open slot is a locked one.
      files->file[i] = std::move(file);
      break;
    }
  }
  return platform::LockWait::kLocked;
}

bool MakeDataFile(std::string_view base, int index, platform::File* file,
                  Error* err) {
  // The folder is synced at once, so that no record of the log can stand
  // on the disk before a file it writes into.
  if (!platform::OpenFile(DataFileName(base, index),
                          platform::OpenMode::kCreate, file, err)) {
    return err->code == ELOOP;
  }
  return platform::SyncFolderOf(file->name(), err);
}

bool ReadDataFile(const platform::File& file, std::string* bytes, Error* err) {
  std::uint64_t size = 0;
  return platform::TryFileSize(file, &size, err) &&
         platform::TryReadString(file, 0, static_cast<std::size_t>(size), bytes,
                                 err);
}

void UnlockDataFiles(DataFiles* files) {
  // Every change was in the log, synced, before the files were written:
  // the closes lose nothing.
  for (platform::File& file : files->file) file = platform::File();
  files->log = platform::File();
}

bool SetFileAside(const std::string& path, std::string_view what,
                  const std::string& why, Error* err) {
  std::string taken;
  // The sysop is told only once the new name is synced. False can therefore also mean that the
  // rename was done and the sync failed.
  if (!platform::RenameToFreeName(path, path + ".bad", &taken, err) ||
      !platform::SyncFolderOf(path, err)) {
    return false;
  }
  platform::FaultLine("the " + std::string(what) + " '" + path +
                      "' is set aside unapplied as '" + taken + "': " + why +
                      "; the data files beside it are not changed until that "
                      "is removed");
  return true;
}

}  // namespace kavrel
