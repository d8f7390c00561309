// The stand-in standard identity-card reader library ("sdtapi.dll"): serial
// ports 1 to 16 and the USB ports 1001 to 1016, plus the security-module
// status of the USB HID reader on 9999. Results follow the reader's codes:
// 0x90 success, 0x9F card found, 0x80 no card found, 0x81 no card to select,
// 0x41 read failed, 1 no reader on the port, 0x21 bad argument.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/core/reader_device.h"
#include "sim/core/unload_record.h"
#include "sim/libs/export.h"

namespace {

// Answers the reader library's calls from simulated state. After recording the call and honouring
// an injected code, a function checks the pointers it cannot do without, then the reader, then the
// card. The search and the two reads leave the reader check to FindCard and ReadCard and translate
// the outcome into this library's codes; the others ask ReaderAnswersOn themselves. No variable
// here records an opened port, so SDT_OpenPort and SDT_ClosePort only tell whether a reader
// answers.
pelquin::sim::UnloadRecord unload_record("sdtapi.dll");

using pelquin::sim::DeviceCall;

constexpr int kOk = 0x90;
constexpr int kCardFound = 0x9F;
constexpr int kNoCardFound = 0x80;
constexpr int kNoCardToSelect = 0x81;
constexpr int kReadFailed = 0x41;
constexpr int kPortFailed = 1;
constexpr int kBadArgument = 0x21;
constexpr unsigned int kBaudRate = 115200;

std::string PortArg(int port) { return "port=" + std::to_string(port); }

// Translates a read's outcome into a result code. A missing card gives 0x41 here, whereas the
// search reports it as 0x80 and the selection as 0x81, so a caller can tell which step found the
// field empty.
int ReadResult(pelquin::sim::ReadOutcome outcome) {
  switch (outcome) {
    case pelquin::sim::ReadOutcome::kRead: return kOk;
    case pelquin::sim::ReadOutcome::kNoReader: return kPortFailed;
    case pelquin::sim::ReadOutcome::kNoCard: return kReadFailed;
    case pelquin::sim::ReadOutcome::kBadArgument: return kBadArgument;
  }
  // Catches a value outside the listed outcomes and treats it as a failed read, so success is
  // never reported by default.
  return kReadFailed;
}

}  // namespace

PELQUIN_SIM_EXPORT int SDT_GetCOMBaud(int port, unsigned int* baud) {
  DeviceCall call("SDT_GetCOMBaud", PortArg(port));
  if (auto code = call.Injected()) return *code;
  // The pointer is tested before the port: a null pointer gives 0x21 even where no reader answers,
  // and the port alone decides between 1 and 0x90 after that.
  if (baud == nullptr) return call.Finish(kBadArgument);
  if (!pelquin::sim::ReaderAnswersOn(call.state(), port)) return call.Finish(kPortFailed);
  *baud = kBaudRate;
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int SDT_SetCOMBaud(int port, unsigned int current_baud, unsigned int new_baud) {
  DeviceCall call("SDT_SetCOMBaud", PortArg(port) + " baud=" + std::to_string(new_baud));
  if (auto code = call.Injected()) return *code;
  // The stand-in's serial line always runs at one rate.
  if (!pelquin::sim::ReaderAnswersOn(call.state(), port)) return call.Finish(kPortFailed);
  // Only 115200 is accepted. Asking for 9600 gives 0x21 if a reader answers, but 1 if none does,
  // because the port was checked first.
  return call.Finish(new_baud == kBaudRate ? kOk : kBadArgument);
}

PELQUIN_SIM_EXPORT int SDT_OpenPort(int port) {
  DeviceCall call("SDT_OpenPort", PortArg(port));
  if (auto code = call.Injected()) return *code;
  return call.Finish(pelquin::sim::ReaderAnswersOn(call.state(), port) ? kOk : kPortFailed);
}

PELQUIN_SIM_EXPORT int SDT_ClosePort(int port) {
  DeviceCall call("SDT_ClosePort", PortArg(port));
  if (auto code = call.Injected()) return *code;
  return call.Finish(pelquin::sim::ReaderAnswersOn(call.state(), port) ? kOk : kPortFailed);
}

PELQUIN_SIM_EXPORT int SDT_ResetSAM(int port, int if_open) {
  DeviceCall call("SDT_ResetSAM", PortArg(port));
  if (auto code = call.Injected()) return *code;
  return call.Finish(pelquin::sim::ReaderAnswersOn(call.state(), port) ? kOk : kPortFailed);
}

PELQUIN_SIM_EXPORT int SDT_SetMaxRFByte(int port, unsigned char max_byte, int if_open) {
  // std::to_string takes the byte as an integer, so a value of 80 is recorded as "80" and not as
  // the letter P.
  DeviceCall call("SDT_SetMaxRFByte", PortArg(port) + " max=" + std::to_string(max_byte));
  if (auto code = call.Injected()) return *code;
  return call.Finish(pelquin::sim::ReaderAnswersOn(call.state(), port) ? kOk : kPortFailed);
}

PELQUIN_SIM_EXPORT int SDT_GetSAMStatus(int port, int if_open) {
  DeviceCall call("SDT_GetSAMStatus", PortArg(port));
  if (auto code = call.Injected()) return *code;
  if (!pelquin::sim::ReaderAnswersOn(call.state(), port)) return call.Finish(kPortFailed);
  // The simulated status itself is the result, so a reader that answers can still return something
  // other than 0x90.
  return call.Finish(call.state().SamStatus());
}

PELQUIN_SIM_EXPORT int SDT_GetSAMID(int port, unsigned char* sam_id, int if_open) {
  DeviceCall call("SDT_GetSAMID", PortArg(port));
  if (auto code = call.Injected()) return *code;
  if (sam_id == nullptr) return call.Finish(kBadArgument);
  if (!pelquin::sim::ReaderAnswersOn(call.state(), port)) return call.Finish(kPortFailed);
  std::string id = call.state().SamId();
  // Copies a fixed kSamIdSize bytes, so the state must supply that many and the caller's buffer
  // must hold them. SDT_GetSAMIDToStr gives the same number as text.
  std::memcpy(sam_id, id.data(), pelquin::sim::kSamIdSize);
  return call.Finish(kOk);
}

// The number as text in the reader's usual form, for tools that want it so.
PELQUIN_SIM_EXPORT int SDT_GetSAMIDToStr(int port, char* sam_id_text, int if_open) {
  DeviceCall call("SDT_GetSAMIDToStr", PortArg(port));
  if (auto code = call.Injected()) return *code;
  if (sam_id_text == nullptr) return call.Finish(kBadArgument);
  if (!pelquin::sim::ReaderAnswersOn(call.state(), port)) return call.Finish(kPortFailed);
  std::string id = call.state().SamId();
  // The cast to unsigned matters where char is signed: a byte such as 0xF0 would otherwise turn
  // negative and spoil both the printed digits and the words built from it.
  auto byte = [&](int i) { return static_cast<unsigned char>(id[static_cast<size_t>(i)]); };
  // Joins four bytes with the lowest first: 01 02 00 00 gives 0x0201, which is 513. The last word
  // starts at byte 12, so the number must have at least 16 bytes.
  auto word = [&](int i) {
    return static_cast<unsigned int>(byte(i)) | static_cast<unsigned int>(byte(i + 1)) << 8 |
           static_cast<unsigned int>(byte(i + 2)) << 16 | static_cast<unsigned int>(byte(i + 3)) << 24;
  };
  // Joins the decimal digits of byte 3 and byte 2 and reads them back as one number. Bytes 3 and 2
  // holding 0 and 3 give "03", so 3; holding 1 and 2 they give 12.
  unsigned int middle = static_cast<unsigned int>(std::stoul(std::to_string(byte(3)) + std::to_string(byte(2))));
  char text[64];
  // Bytes 1 and 0 come first, higher one in front. Leading bytes 05 00 03 00 therefore print as
  // "05.03", followed by the three words. The longest possible result is 46 characters, which fits
  // the 64-byte buffer.
  std::snprintf(text, sizeof text, "%d%d.%02u-%8u-%010u-%010u", byte(1), byte(0), middle, word(4),
                word(8), word(12));
  // The caller's buffer must hold the text and its terminator, 47 bytes at most.
  std::strcpy(sam_id_text, text);
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int SDT_StartFindIDCard(int port, unsigned char* manage_info, int if_open) {
  DeviceCall call("SDT_StartFindIDCard", PortArg(port));
  if (auto code = call.Injected()) return *code;
  switch (pelquin::sim::FindCard(call.state(), port)) {
    case pelquin::sim::FindOutcome::kNoReader: return call.Finish(kPortFailed);
    case pelquin::sim::FindOutcome::kNoCard: return call.Finish(kNoCardFound);
    // The only outcome that leaves the switch, so the lines below run just for a found card.
    case pelquin::sim::FindOutcome::kNewCard: break;
  }
  // Four bytes are cleared here but eight in SDT_SelectIDCard, so a buffer shared by both calls
  // must have room for eight. Null is accepted in both.
  if (manage_info != nullptr) std::memset(manage_info, 0, 4);
  // A successful search reports 0x9F, not the 0x90 of the other calls, so callers must compare
  // with the right code.
  return call.Finish(kCardFound);
}

PELQUIN_SIM_EXPORT int SDT_SelectIDCard(int port, unsigned char* manage_info, int if_open) {
  DeviceCall call("SDT_SelectIDCard", PortArg(port));
  if (auto code = call.Injected()) return *code;
  if (!pelquin::sim::ReaderAnswersOn(call.state(), port)) return call.Finish(kPortFailed);
  if (!call.state().Card()) return call.Finish(kNoCardToSelect);
  if (manage_info != nullptr) std::memset(manage_info, 0, 8);
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int SDT_ReadBaseMsg(int port, unsigned char* text, unsigned int* text_length,
                                       unsigned char* portrait, unsigned int* portrait_length,
                                       int if_open) {
  DeviceCall call("SDT_ReadBaseMsg", PortArg(port));
  if (auto code = call.Injected()) return *code;
  // The four values fill the leading fields by position, and the fingerprint fields keep their
  // defaults. The false in the next line matches this: the read is made without a fingerprint.
  pelquin::sim::ReadBuffers buffers{text, text_length, portrait, portrait_length};
  // The pointers are not tested here. ReadCard judges them, and its bad-argument outcome comes
  // back as 0x21.
  return call.Finish(ReadResult(pelquin::sim::ReadCard(call.state(), port, buffers, false, call.garbage())));
}

PELQUIN_SIM_EXPORT int SDT_ReadBaseFPMsg(int port, unsigned char* text, unsigned int* text_length,
                                         unsigned char* portrait, unsigned int* portrait_length,
                                         unsigned char* fingerprint, unsigned int* fingerprint_length,
                                         int if_open) {
  DeviceCall call("SDT_ReadBaseFPMsg", PortArg(port));
  if (auto code = call.Injected()) return *code;
  // All six fields are set and the flag below is true; otherwise the path is that of
  // SDT_ReadBaseMsg, with the same result codes.
  pelquin::sim::ReadBuffers buffers{text, text_length, portrait, portrait_length, fingerprint,
                                    fingerprint_length};
  return call.Finish(ReadResult(pelquin::sim::ReadCard(call.state(), port, buffers, true, call.garbage())));
}

// Newer cards' additional address block; the stand-in's cards carry none.
PELQUIN_SIM_EXPORT int SDT_ReadNewAppMsg(int port, unsigned char* message, unsigned int* length,
                                         int if_open) {
  DeviceCall call("SDT_ReadNewAppMsg", PortArg(port));
  if (auto code = call.Injected()) return *code;
  if (!pelquin::sim::ReaderAnswersOn(call.state(), port)) return call.Finish(kPortFailed);
  // The length is set to zero before returning, so a caller that looks at it finds an empty block.
  // The message buffer is left as it was.
  if (length != nullptr) *length = 0;
  return call.Finish(0x91);  // no such content on the card
}
