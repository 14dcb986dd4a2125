// The write-ahead log from any bytes at its name: reading it, applying it
// again and setting it aside never fault, and what it does is bounded. A
// log set aside leaves the data files as they were; one applied leaves
// the log no longer than it was, and grows no file by more than its
// records can hold.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/log_format.h"
#include "fuzz/fuzz_file.h"
#include "platform/files.h"
#include "records/journal.h"
#include "records/log.h"

using kavrel::fuzz::Check;

namespace {

// A folder of its own in memory, made once.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string name = "/dev/shm/kavrel-log-fuzz-" + std::to_string(getpid());
    mkdir(name.c_str(), 0700);
    return name + "/";
  }();
  return folder;
}

void Put(const std::string& name, const std::string& bytes) {
  std::FILE* file = std::fopen((Folder() + name).c_str(), "wb");
  Check(file != nullptr);
  Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  Check(std::fclose(file) == 0);
}

std::string Get(const std::string& name) {
  std::string bytes;
  std::FILE* file = std::fopen((Folder() + name).c_str(), "rb");
  if (file == nullptr) return bytes;
  char block[4096];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.append(block, got);
  }
  std::fclose(file);
  return bytes;
}

const char* const kNames[] = {"POLL.STS", "POLL.XCL", "POLL.RSP"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses a head to put before the rest: none, one of
  // this boot, one of another.
  std::string log;
  if (data[0] % 3 == 1) log = kavrel::EncodeLogHead(kavrel::platform::BootId());
  if (data[0] % 3 == 2) log = kavrel::EncodeLogHead("another boot");
  log.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string before[] = {std::string(1004, '\1'), "Alice\r\n\x1a",
                                std::string(100, '\2')};
  for (int i = 0; i < 3; ++i) Put(kNames[i], before[i]);
  std::remove((Folder() + "POLL.WAL.bad").c_str());
  Put("POLL.WAL", log);

  const std::string base = Folder() + "POLL";
  kavrel::Error err;
  kavrel::platform::LockWait wait =
      kavrel::RecoverIfInterrupted(base, {}, &err);
  Check(wait == kavrel::platform::LockWait::kLocked ||
        wait == kavrel::platform::LockWait::kFailed);
  if (wait != kavrel::platform::LockWait::kLocked) return 0;
  if (!Get("POLL.WAL.bad").empty() || log.empty()) {
    for (int i = 0; i < 3; ++i) Check(Get(kNames[i]) == before[i]);
    return 0;
  }
  Check(Get("POLL.WAL").size() <= log.size());
  const std::size_t records =
      log.size() / (kavrel::kRecordHeadSize + kavrel::kRecordTailSize + 28) + 1;
  for (int i = 0; i < 3; ++i) {
    Check(Get(kNames[i]).size() <=
          before[i].size() + records * 2 * kavrel::kMaxRecordBody);
  }
  return 0;
}
