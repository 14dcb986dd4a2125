/*
 * Turns a journal into bytes and its parts back into numbers. The decoders check neither lengths
 * nor the check value; the caller hands each one enough bytes and compares the check value itself.
 */
#include "base/journal_format.h"

#include "base/coding.h"

namespace kavrel {

std::uint32_t ExtendCheck(std::uint32_t check, std::string_view bytes) {
  for (char c : bytes) {
    // Without the cast, a byte from 80h up could be sign-extended and flip the upper 24 bits as
    // well.
    check ^= static_cast<unsigned char>(c);
    check *= 16777619u;
  }
  return check;
}

std::string EncodeJournal(const Journal& journal) {
  std::string out(kJournalMark);
  for (int i = 0; i < kDataFileCount; ++i) {
    AppendLittleEndian(&out, journal.touched[i] ? 1 : 0, 1);
    AppendLittleEndian(&out, journal.old_size[i], 8);
  }
  AppendLittleEndian(&out, journal.saved.size(), 4);
  for (const FileWrite& region : journal.saved) {
    AppendLittleEndian(&out, static_cast<std::uint64_t>(region.file), 1);
    AppendLittleEndian(&out, region.offset, 8);
    AppendLittleEndian(&out, region.bytes.size(), 4);
    out += region.bytes;
  }
  // The check value is worked out before anything is appended, so it covers all bytes before
  // itself.
  AppendLittleEndian(&out, ExtendCheck(kCheckStart, out), kCheckSize);
  return out;
}

bool BeginsAsJournal(std::string_view bytes) {
  // A file shorter than the mark is compared as far as it goes: "KVRL" passes, and so does an
  // empty file.
  return kJournalMark.starts_with(bytes.substr(0, kJournalMark.size()));
}

std::uint64_t DecodeJournalHead(std::string_view bytes, Journal* head) {
  const char* at = bytes.data() + kJournalMark.size();
  for (int i = 0; i < kDataFileCount; ++i, at += 9) {
    head->touched[i] = GetLittleEndian(at, 1) != 0;
    head->old_size[i] = GetLittleEndian(at + 1, 8);
  }
  // After three steps of 9 bytes, `at` stands on the region count.
  return GetLittleEndian(at, 4);
}

RegionHead DecodeRegionHead(std::string_view bytes) {
  return {GetLittleEndian(bytes.data(), 1),
          GetLittleEndian(bytes.data() + 1, 8),
          GetLittleEndian(bytes.data() + 9, 4)};
}

std::uint32_t DecodeCheck(std::string_view bytes) {
  return static_cast<std::uint32_t>(GetLittleEndian(bytes.data(), kCheckSize));
}

}  // namespace kavrel
