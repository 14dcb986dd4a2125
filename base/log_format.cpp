/*
 * Turns log heads and records into bytes and back, without touching a file itself. Each encoder
 * takes its check value over the bytes laid down so far, and the matching decoder recomputes it
 * before handing out a field. A record's length stands before the body and again in the tail,
 * beside a mark that the check value leaves out.
 */
#include "base/log_format.h"

#include "base/coding.h"

namespace kavrel {
namespace {

// The fixed start of a body, 28 bytes for three files, so the shortest record has 4 + 28 + 9 = 41
// bytes.
constexpr std::size_t kSizesSize = kDataFileCount * 8 + 4;
constexpr std::size_t kWriteHeadSize = 1 + 8 + 4;

}  // namespace

std::string EncodeLogHead(std::string_view boot_id) {
  std::string out(kLogMark);
  std::string id(boot_id.substr(0, kBootIdSize));
  id.resize(kBootIdSize, '\0');
  out += id;
  AppendLittleEndian(&out, ExtendCheck(kCheckStart, out), 4);
  return out;
}

bool DecodeLogHead(std::string_view bytes, std::string* boot_id) {
  const std::string_view checked = bytes.substr(0, kLogHeadSize - 4);
  if (!bytes.starts_with(kLogMark) ||
      GetLittleEndian(bytes.data() + checked.size(), 4) !=
          ExtendCheck(kCheckStart, checked)) {
    return false;
  }
  // An identity that fills all 36 bytes has no NUL; find then gives npos and substr takes it
  // whole.
  std::string_view id = checked.substr(kLogMark.size());
  *boot_id = std::string(id.substr(0, id.find('\0')));
  return true;
}

std::string EncodeLogRecord(const LogRecord& record) {
  // Room for the length, known only once the body is laid out. It must be filled in before the
  // check value, which covers it. One write of 5 bytes gives a body of 28 + 13 + 5 = 46.
  std::string out(kRecordHeadSize, '\0');
  for (std::uint64_t size : record.new_size) {
    AppendLittleEndian(&out, size, 8);
  }
  AppendLittleEndian(&out, record.writes.size(), 4);
  for (const FileWrite& write : record.writes) {
    AppendLittleEndian(&out, static_cast<std::uint64_t>(write.file), 1);
    AppendLittleEndian(&out, write.offset, 8);
    AppendLittleEndian(&out, write.bytes.size(), 4);
    out += write.bytes;
  }
  const std::uint64_t body = out.size() - kRecordHeadSize;
  PutLittleEndian(out.data(), body, kRecordHeadSize);
  AppendLittleEndian(&out, ExtendCheck(kCheckStart, out), 4);
  AppendLittleEndian(&out, body, 4);
  out.push_back(static_cast<char>(kMarkWritten));
  return out;
}

std::uint64_t DecodeBodyLength(std::string_view head) {
  return GetLittleEndian(head.data(), kRecordHeadSize);
}

std::uint64_t DecodeTailLength(std::string_view tail) {
  return GetLittleEndian(tail.data() + 4, 4);
}

std::uint8_t DecodeMark(std::string_view tail) {
  return static_cast<std::uint8_t>(tail[kRecordTailSize - 1]);
}

bool DecodeLogRecord(std::string_view record, LogRecord* decoded) {
  // Keeps the fixed reads below, up to the write count, inside the record.
  if (record.size() < kRecordHeadSize + kSizesSize + kRecordTailSize) {
    return false;
  }
  const std::uint64_t body = DecodeBodyLength(record);
  const std::string_view tail = record.substr(record.size() - kRecordTailSize);
  if (body != record.size() - kRecordHeadSize - kRecordTailSize ||
      DecodeTailLength(tail) != body ||
      GetLittleEndian(tail.data(), 4) !=
          ExtendCheck(kCheckStart, record.substr(0, kRecordHeadSize + body))) {
    return false;
  }
  *decoded = LogRecord{};
  const char* at = record.data() + kRecordHeadSize;
  const char* end = at + body;
  for (std::uint64_t& size : decoded->new_size) {
    size = GetLittleEndian(at, 8);
    at += 8;
  }
  std::uint64_t count = GetLittleEndian(at, 4);
  at += 4;
  for (; count > 0; --count) {
    if (static_cast<std::size_t>(end - at) < kWriteHeadSize) return false;
    FileWrite write;
    std::uint64_t file = GetLittleEndian(at, 1);
    write.offset = GetLittleEndian(at + 1, 8);
    std::uint64_t length = GetLittleEndian(at + 9, 4);
    at += kWriteHeadSize;
    // Comparing with the bytes that remain keeps `at` from passing `end`. Earlier writes stay in
    // `*decoded` after a refusal, so its contents count only on true.
    if (file >= kDataFileCount || length > static_cast<std::size_t>(end - at)) {
      return false;
    }
    write.file = static_cast<int>(file);
    write.bytes.assign(at, static_cast<std::size_t>(length));
    at += length;
    decoded->writes.push_back(std::move(write));
  }
  return at == end;
}

}  // namespace kavrel
