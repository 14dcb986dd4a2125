#include "terminal/fossil.h"

#include "platform/console.h"
#include "platform/line.h"
#include "platform/process.h"
#include "platform/wait.h"

namespace kavrel {
namespace {

// Status bits besides carrier detect, as a driver reports them: the
// transmit buffer has room and is empty, and the always-set bit 3.
constexpr std::uint16_t kStatusIdle = 0x6008;
constexpr std::uint16_t kStatusInputReady = 0x0100;

std::uint16_t StatusWord(bool carrier, bool input_ready) {
  std::uint16_t status = kStatusIdle;
  if (carrier) status |= kCarrierDetect;
  if (input_ready) status |= kStatusInputReady;
  return status;
}

long BitsPerSecond(std::uint8_t rate_code) {
  static const long kRates[8] = {19200, 38400, 300,  600,
                                 1200,  2400,  4800, 9600};
  return kRates[rate_code & 7];
}

}  // namespace

std::uint16_t FossilInit(std::uint8_t) {
  platform::LineAttachStandard();
  if (!platform::LineOpen()) return 0;
  platform::InstallSignalHandlers();
  platform::ConsoleOpenDoor();
  return kFossilSignature;
}

void FossilSetLine(std::uint8_t, std::uint8_t line_byte) {
  platform::LineSetRaw(BitsPerSecond(line_byte >> kRateCodeShift));
}

// The status asks the line; a transmit only reports the carrier as the
// sending saw it, so that queuing a byte never reads the line.
std::uint16_t FossilStatus(std::uint8_t) {
  return StatusWord(platform::LineCarrier(), platform::LinePeek() >= 0);
}

std::uint16_t FossilTransmit(std::uint8_t, std::string_view text,
                             std::string_view more) {
  platform::LineQueueText(text);
  if (!more.empty()) platform::LineQueueText(more);
  return StatusWord(platform::LineCarrierSending(), false);
}

void FossilSetDtr(std::uint8_t, bool raise) {
  if (!raise) platform::LineDropDtr();
}

void FossilPurgeOutput(std::uint8_t) { platform::LineDropOutput(); }

void FossilPurgeInput(std::uint8_t) { platform::LineDropInput(); }

std::uint16_t FossilPeek(std::uint8_t) {
  int byte = platform::LinePeek();
  return byte < 0 ? kNothingWaiting : static_cast<std::uint16_t>(byte);
}

std::uint16_t FossilKeyPeek() {
  int key = platform::ConsoleKeyPeek();
  return key < 0 ? kNothingWaiting : static_cast<std::uint16_t>(key);
}

std::uint16_t FossilKeyRead() {
  int key = platform::ConsoleKeyRead();
  return key < 0 ? kNothingWaiting : static_cast<std::uint16_t>(key);
}

// The console's terminal interprets ANSI sequences itself, so the ANSI
// write is the plain one.
void FossilAnsiWrite(std::string_view text) { FossilBiosWrite(text); }

void FossilBiosWrite(std::string_view text) {
  platform::ConsoleWriteText(text);
}

}  // namespace kavrel
