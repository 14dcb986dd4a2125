/*
 * Turns a Packet into its signed bytes and back, and judges packets that came from elsewhere.
 * SignPacket and DecodePacket use the same offsets, so a change to one needs the same change in
 * the other. DecodePacket looks at the form alone and keeps the raw bytes; CheckPacket then
 * verifies the signature over those bytes, so it has to come after. QuestionnaireIdentity and
 * SameState give the senders and receivers what they compare.
 */
#include "tools/net_packet.h"

#include <cstring>

#include "base/coding.h"
#include "questionnaire/model.h"
#include "records/stats.h"

namespace kavrel::tool {
namespace {

constexpr std::size_t kNameAt = 8;
constexpr std::size_t kPrefixAt = 40;
constexpr std::size_t kIdentityAt = 48;
constexpr std::size_t kOriginAt = 80;
constexpr std::size_t kSequenceAt = 88;
constexpr std::size_t kEpochAt = 96;
constexpr std::size_t kMadeAt = 100;
constexpr std::size_t kAnsweringsAt = 108;
constexpr std::size_t kCounterCount =
    static_cast<std::size_t>(kMaxQuestions) * kMaxChoices;
// The layout is fixed at 112 + 2 * 500 = 1112 signed bytes and 64 more for the signature. Another
// number of questions or choices stops the build here instead of shifting the signature.
static_assert(kPacketCountersAt + 2 * kCounterCount == kPacketSignedSize);
static_assert(kPacketSignedSize + platform::kSignatureSize == kPacketSize);

void PutNumber(std::string* bytes, std::size_t at, std::uint64_t value,
               std::size_t size) {
  PutLittleEndian(bytes->data() + at, value, size);
}

std::uint64_t GetNumber(std::string_view bytes, std::size_t at,
                        std::size_t size) {
  return GetLittleEndian(bytes.data() + at, size);
}

// A text field of `size` bytes padded with NUL bytes; false when a NUL
// stands inside the text.
bool GetText(std::string_view bytes, std::size_t at, std::size_t size,
             std::string* text) {
  std::string_view field = bytes.substr(at, size);
  std::size_t end = field.find('\0');
  // Text that fills the field has no NUL, so it ends at `size` and the search below finds nothing.
  // "AB" followed by NULs passes; "AB", a NUL and "C" does not.
  if (end == std::string_view::npos) end = size;
  *text = std::string(field.substr(0, end));
  return field.find_first_not_of('\0', end) == std::string_view::npos;
}

// The two-byte length in front keeps neighbouring texts apart: "ab", "c" and "a", "bc" would
// otherwise give the same input.
void PutHashInput(std::string* input, std::string_view text) {
  AppendLittleEndian(input, text.size(), 2);
  input->append(text);
}

}  // namespace

void SignPacket(const platform::KeySeed& seed, Packet* packet) {
  // Starting from NUL bytes gives the padding of both name fields. The network's name may have at
  // most 32 bytes and the prefix 8, as a longer one would run into the next field.
  std::string bytes(kPacketSignedSize, '\0');
  std::memcpy(bytes.data(), kPacketMagic, 8);
  bytes.replace(kNameAt, packet->network.size(), packet->network);
  bytes.replace(kPrefixAt, packet->prefix.size(), packet->prefix);
  std::memcpy(bytes.data() + kIdentityAt, packet->identity.data(),
              platform::kHashSize);
  PutNumber(&bytes, kOriginAt, packet->origin.zone, 2);
  PutNumber(&bytes, kOriginAt + 2, packet->origin.net, 2);
  PutNumber(&bytes, kOriginAt + 4, packet->origin.node, 2);
  PutNumber(&bytes, kOriginAt + 6, packet->origin.point, 2);
  PutNumber(&bytes, kSequenceAt, packet->sequence, 8);
  PutNumber(&bytes, kEpochAt, packet->epoch, 4);
  PutNumber(&bytes, kMadeAt, static_cast<std::uint64_t>(packet->made), 8);
  // An unknown -1 is written as 0xffffffff, which DecodePacket's cast to int32_t turns back into
  // -1.
  PutNumber(&bytes, kAnsweringsAt,
            static_cast<std::uint32_t>(packet->answerings), 4);
  for (std::size_t i = 0; i < kCounterCount; ++i) {
    // Counter 13 is choice 4 of question 2 (indexes 1 and 3) and stands at byte 112 + 26 = 138.
    PutNumber(&bytes, kPacketCountersAt + 2 * i,
              static_cast<std::uint16_t>(
                  packet->counts[i / kMaxChoices][i % kMaxChoices]),
              2);
  }
  platform::Signature signature = platform::Sign(seed, bytes);
  bytes.append(reinterpret_cast<const char*>(signature.data()),
               signature.size());
  packet->bytes = std::move(bytes);
}

bool DecodePacket(std::string_view bytes, Packet* packet, std::string* why) {
  // The size is checked first because the reads below go to fixed offsets without a check of their
  // own.
  if (bytes.size() != kPacketSize) {
    *why = "a packet has 1176 bytes, this one " + std::to_string(bytes.size());
    return false;
  }
  if (bytes.substr(0, 8) != kPacketMagic) {
    *why = "not a count packet (it does not begin with KVRLPKT1)";
    return false;
  }
  if (!GetText(bytes, kNameAt, kMaxNetworkName, &packet->network) ||
      !GetText(bytes, kPrefixAt, kMaxPrefix, &packet->prefix)) {
    *why = "a name field holds bytes after its end";
    return false;
  }
  std::memcpy(packet->identity.data(), bytes.data() + kIdentityAt,
              platform::kHashSize);
  packet->origin.zone =
      static_cast<std::uint16_t>(GetNumber(bytes, kOriginAt, 2));
  packet->origin.net =
      static_cast<std::uint16_t>(GetNumber(bytes, kOriginAt + 2, 2));
  packet->origin.node =
      static_cast<std::uint16_t>(GetNumber(bytes, kOriginAt + 4, 2));
  packet->origin.point =
      static_cast<std::uint16_t>(GetNumber(bytes, kOriginAt + 6, 2));
  packet->sequence = GetNumber(bytes, kSequenceAt, 8);
  packet->epoch = static_cast<std::uint32_t>(GetNumber(bytes, kEpochAt, 4));
  packet->made = static_cast<std::int64_t>(GetNumber(bytes, kMadeAt, 8));
  packet->answerings =
      static_cast<std::int32_t>(GetNumber(bytes, kAnsweringsAt, 4));
  for (std::size_t i = 0; i < kCounterCount; ++i) {
    packet->counts[i / kMaxChoices][i % kMaxChoices] =
        static_cast<std::int16_t>(
            GetNumber(bytes, kPacketCountersAt + 2 * i, 2));
  }
  // Kept just as received: CheckPacket verifies these bytes, and the hub passes them on with the
  // origin's signature intact.
  packet->bytes = std::string(bytes);
  return true;
}

bool CheckPacket(const Network& network, const Packet& packet,
                 std::string* why) {
  if (packet.network != network.name) {
    *why =
        "of the network '" + packet.network + "', not '" + network.name + "'";
    return false;
  }
  // The address the packet claims chooses the key, so a claim to be another member fails at the
  // signature below.
  const Member* member = FindMember(network, packet.origin);
  if (member == nullptr) {
    *why = "from " + AddressText(packet.origin) + ", which is not a member";
    return false;
  }
  platform::Signature signature{};
  std::memcpy(signature.data(), packet.bytes.data() + kPacketSignedSize,
              signature.size());
  if (!platform::Verify(
          member->key,
          std::string_view(packet.bytes).substr(0, kPacketSignedSize),
          signature)) {
    *why =
        "its signature is not that of " + AddressText(packet.origin) + "'s key";
    return false;
  }
  for (const auto& question : packet.counts) {
    for (std::int16_t count : question) {
      if (count < 0) {
        *why = "a counter holds " + std::to_string(count) + ", below 0";
        return false;
      }
    }
  }
  // -1 means not known, so it is the lowest value let through.
  if (packet.answerings < -1) {
    *why = "its answerings are " + std::to_string(packet.answerings);
    return false;
  }
  return true;
}

// Counts and lengths go in along with the texts, so moving a line or a choice from one question to
// the next changes the hash, as does a new target for a choice.
platform::Hash QuestionnaireIdentity() {
  std::string input;
  input.push_back(static_cast<char>(QuestionCount));
  for (int q = 1; q <= QuestionCount; ++q) {
    const Question& question = QuestionAt(q);
    std::size_t lines = 0;
    for (std::string_view line : question.Lines) {
      PutHashInput(&input, line);
      ++lines;
    }
    // The number of lines ends them, so that no line can pass for a choice.
    PutHashInput(&input, std::to_string(lines));
    input.push_back(static_cast<char>(question.ChoiceCount));
    for (int c = 0; c < question.ChoiceCount; ++c) {
      PutHashInput(&input, question.Choices[c].Text.str());
      PutHashInput(&input, std::to_string(question.Choices[c].NextQuestion));
    }
  }
  return platform::HashOf(input);
}

// The sequence number and the time are left out on purpose: they differ in every new packet, and
// with them no state would ever count as unchanged.
bool SameState(const Packet& a, const Packet& b) {
  return a.identity == b.identity && a.epoch == b.epoch &&
         a.answerings == b.answerings &&
         std::memcmp(a.counts, b.counts, sizeof a.counts) == 0;
}

}  // namespace kavrel::tool
