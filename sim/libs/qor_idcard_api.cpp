// The stand-in maker's reader library ("QorIDCardAPI.dll"): the reader
// search, the USB HID reader on port 9999 (open, card search, select,
// security-module number, card identifier, M1 cards, beeps and spoken
// prompts) and the serial M1 link. Its functions report 0 on success; the
// card search reports 0 when a new card lies in the field, 0x80 otherwise.
// Other results: 1 no reader on the port, -1 bad argument; the M1 codes are
// listed in sim/core/m1_reader.h.
#include <cstring>
#include <string>

#include "sim/core/m1_reader.h"
#include "sim/core/reader_device.h"
#include "sim/core/text_codec.h"
#include "sim/core/unload_record.h"
#include "sim/libs/export.h"

namespace {

// Answers a card reader's calls from simulated state. An exported function opens a DeviceCall,
// returns an injected code first if there is one, then checks its port and works on the call's
// state. The M1 functions come in a USB and a serial set that differ only in name and port check:
// both go through the same helpers, which wrap the simulator's function in a lambda for M1Call to
// run. No variable here records an opened port, so what counts is whether a reader answers on the
// port at the time of the call.
pelquin::sim::UnloadRecord unload_record("QorIDCardAPI.dll");

using pelquin::sim::DeviceCall;

constexpr int kOk = 0;
constexpr int kNoCardFound = 0x80;
constexpr int kNoCardToSelect = 0x81;
constexpr int kPortFailed = 1;
constexpr int kBadArgument = -1;
std::string PortArg(int port) { return "port=" + std::to_string(port); }

// Takes the caller's open DeviceCall and asks its state, so one exported function stays one call
// rather than opening a second for the port check.
bool Answers(DeviceCall& call, int port) { return pelquin::sim::ReaderAnswersOn(call.state(), port); }

// The M1 functions of each link serve only readers on that link.
bool IsUsbHidPort(int port) { return port == 9999; }
// Both ends are included, so 1 and 1000 pass while 0 and 1001 do not. The range excludes 9999, so
// no port satisfies both link checks.
bool IsSerialPort(int port) { return port >= 1 && port <= 1000; }

// One M1 function: injected failure, the link's ports, then the reader's work.
template <typename Work>
int M1Call(const char* function, bool link_serves_port, std::string args, Work work) {
  DeviceCall call(function, std::move(args));
  // The injected code comes before the link check, so a failure set up for a function shows even
  // when the port belongs to the other link.
  if (auto code = call.Injected()) return *code;
  // A port of the wrong link ends here and the work never runs. For example, Qor_SerialM1Reset on
  // 9999 gives 1 even if a reader answers there.
  if (!link_serves_port) return call.Finish(kPortFailed);
  // The work's own result becomes the function's result, so the M1 codes reach the caller without
  // translation.
  return call.Finish(work(call.state()));
}

// The leading space lets the text follow PortArg directly: port 9999, key type 0 and block 4 give
// "port=9999 keytype=0 block=4". The key's bytes are not part of the recorded arguments.
std::string KeyArgs(int key_type, int block) {
  return " keytype=" + std::to_string(key_type) + " block=" + std::to_string(block);
}

// A null pointer is written as a word, because the other branch reads through it. That branch
// reads exactly kM1BlockBytes bytes, so a pointer that is not null must lead to a whole block.
std::string DataArg(const unsigned char* data) {
  if (data == nullptr) return " data=(null)";
  return " data=" + pelquin::sim::ToHex(std::string_view(reinterpret_cast<const char*>(data),
                                                         pelquin::sim::kM1BlockBytes));
}

int M1Reset(const char* function, bool link, int port, unsigned int* serial, unsigned int* size) {
  // Capturing by reference is sound because M1Call runs the lambda before it returns, while these
  // parameters still exist. The same holds for the helpers below.
  return M1Call(function, link, PortArg(port), [&](pelquin::sim::SimState& state) {
    // The full qualification selects the simulator's function of the same name; this wrapper has a
    // different parameter list. The pointers go through unchecked, so null handling is left to the
    // simulator.
    return pelquin::sim::M1Reset(state, port, serial, size);
  });
}

int M1AuthenKey(const char* function, bool link, int port, int key_type, int block,
                const unsigned char* key) {
  return M1Call(function, link, PortArg(port) + KeyArgs(key_type, block),
                [&](pelquin::sim::SimState& state) {
                  return pelquin::sim::M1Authenticate(state, port, key_type, block, key);
                });
}

// Only the port and block are recorded, since the data is an output that has no content yet when
// the arguments are put together.
int M1ReadBlock(const char* function, bool link, int port, int block, unsigned char* data) {
  return M1Call(function, link, PortArg(port) + " block=" + std::to_string(block),
                [&](pelquin::sim::SimState& state) {
                  return pelquin::sim::M1ReadBlock(state, port, block, data);
                });
}

int M1WriteBlock(const char* function, bool link, int port, int block, const unsigned char* data) {
  // The data is turned into hex while the arguments are being built, before M1Call tests for an
  // injected failure or the link. The buffer is therefore read even when the write is then
  // refused.
  return M1Call(function, link, PortArg(port) + " block=" + std::to_string(block) + DataArg(data),
                [&](pelquin::sim::SimState& state) {
                  return pelquin::sim::M1WriteBlock(state, port, block, data);
                });
}

int M1Halt(const char* function, bool link, int port) {
  return M1Call(function, link, PortArg(port),
                [&](pelquin::sim::SimState& state) { return pelquin::sim::M1Halt(state, port); });
}

}  // namespace

PELQUIN_SIM_EXPORT int Qor_FindReader() {
  DeviceCall call("Qor_FindReader", "");
  if (auto code = call.Injected()) return *code;
  auto port = call.state().ReaderPort();
  // Unlike the functions that return 0 for success, this one returns the port itself: a reader on
  // 9999 gives 9999, and 0 means that none was found.
  return call.Finish(port ? *port : 0);
}

PELQUIN_SIM_EXPORT int Qor_SetPhotoPath(const char* path) {
  // The path goes into the call's record and nothing else here uses it, so the result depends on
  // an injected failure alone.
  DeviceCall call("Qor_SetPhotoPath", "path=" + pelquin::sim::Printable(path));
  if (auto code = call.Injected()) return *code;
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int Qor_SetPhotoName(int name_kind) {
  DeviceCall call("Qor_SetPhotoName", "kind=" + std::to_string(name_kind));
  if (auto code = call.Injected()) return *code;
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int Qor_OpenPort(int port) {
  DeviceCall call("Qor_OpenPort", PortArg(port));
  if (auto code = call.Injected()) return *code;
  return call.Finish(Answers(call, port) ? kOk : kPortFailed);
}

PELQUIN_SIM_EXPORT int Qor_StartFindIDCard(int port, int* manage_info, int if_open) {
  DeviceCall call("Qor_StartFindIDCard", PortArg(port));
  if (auto code = call.Injected()) return *code;
  // FindCard settles both questions, reader and card, so there is no separate port check before
  // it.
  switch (pelquin::sim::FindCard(call.state(), port)) {
    case pelquin::sim::FindOutcome::kNoReader: return call.Finish(kPortFailed);
    case pelquin::sim::FindOutcome::kNoCard: return call.Finish(kNoCardFound);
    case pelquin::sim::FindOutcome::kNewCard: return call.Finish(kOk);
  }
  // Reached only if the outcome is none of the three listed values; it then counts as no card.
  return call.Finish(kNoCardFound);
}

PELQUIN_SIM_EXPORT int Qor_SelectIDCard(int port, unsigned char* manage_info, int if_open) {
  DeviceCall call("Qor_SelectIDCard", PortArg(port));
  if (auto code = call.Injected()) return *code;
  // A missing reader is reported before a missing card, so 0x81 tells the caller that the reader
  // itself did answer.
  if (!Answers(call, port)) return call.Finish(kPortFailed);
  if (!call.state().Card()) return call.Finish(kNoCardToSelect);
  // The 8 bytes are cleared only on success, and a caller that does not want them may pass null.
  // After a failure the buffer keeps its old content.
  if (manage_info != nullptr) std::memset(manage_info, 0, 8);
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int Qor_ClosePort(int port) {
  DeviceCall call("Qor_ClosePort", PortArg(port));
  if (auto code = call.Injected()) return *code;
  return call.Finish(Answers(call, port) ? kOk : kPortFailed);
}

PELQUIN_SIM_EXPORT int Qor_GetSAMID(int port, unsigned char* sam_id, int if_open) {
  DeviceCall call("Qor_GetSAMID", PortArg(port));
  if (auto code = call.Injected()) return *code;
  // The pointer is tested before the port, so a null buffer gives -1 even where no reader answers.
  if (sam_id == nullptr) return call.Finish(kBadArgument);
  if (!Answers(call, port)) return call.Finish(kPortFailed);
  std::string id = call.state().SamId();
  // The length is fixed at kSamIdSize whatever the string's size, so SamId must supply at least
  // that many bytes and the caller's buffer must hold them.
  std::memcpy(sam_id, id.data(), pelquin::sim::kSamIdSize);
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int Qor_USBHIDM1Reset(int port, unsigned int* serial, unsigned int* size) {
  // The name passed down is what DeviceCall receives, so it must change together with the exported
  // name, as in the other M1 functions.
  return M1Reset("Qor_USBHIDM1Reset", IsUsbHidPort(port), port, serial, size);
}

PELQUIN_SIM_EXPORT int Qor_USBHIDM1AuthenKey(int port, int key_type, int block, unsigned char* key) {
  return M1AuthenKey("Qor_USBHIDM1AuthenKey", IsUsbHidPort(port), port, key_type, block, key);
}

PELQUIN_SIM_EXPORT int Qor_USBHIDM1ReadBlock(int port, int block, unsigned char* data) {
  return M1ReadBlock("Qor_USBHIDM1ReadBlock", IsUsbHidPort(port), port, block, data);
}

PELQUIN_SIM_EXPORT int Qor_USBHIDM1WriteBlock(int port, int block, unsigned char* data) {
  return M1WriteBlock("Qor_USBHIDM1WriteBlock", IsUsbHidPort(port), port, block, data);
}

// The two unnamed integers keep the three-argument signature that callers use; the halt needs only
// the port.
PELQUIN_SIM_EXPORT int Qor_USBHIDM1Halt(int port, int, int) {
  return M1Halt("Qor_USBHIDM1Halt", IsUsbHidPort(port), port);
}

PELQUIN_SIM_EXPORT int Qor_SerialOpen(int port, int baud) {
  DeviceCall call("Qor_SerialOpen", PortArg(port) + " baud=" + std::to_string(baud));
  if (auto code = call.Injected()) return *code;
  // Only a reader on a serial port has a serial link.
  bool serial = port >= 1 && port <= 1000;
  // The range is tested first, so 9999 is refused without asking the reader. The rate is recorded
  // but does not influence the result.
  return call.Finish(serial && Answers(call, port) ? kOk : kPortFailed);
}

PELQUIN_SIM_EXPORT int Qor_SerialClose(int port) {
  DeviceCall call("Qor_SerialClose", PortArg(port));
  if (auto code = call.Injected()) return *code;
  return call.Finish(Answers(call, port) ? kOk : kPortFailed);
}

PELQUIN_SIM_EXPORT int Qor_SerialM1Reset(int port, unsigned int* serial, unsigned int* size) {
  return M1Reset("Qor_SerialM1Reset", IsSerialPort(port), port, serial, size);
}

PELQUIN_SIM_EXPORT int Qor_SerialM1AuthenKey(int port, int key_type, int block, unsigned char* key) {
  return M1AuthenKey("Qor_SerialM1AuthenKey", IsSerialPort(port), port, key_type, block, key);
}

PELQUIN_SIM_EXPORT int Qor_SerialM1ReadBlock(int port, int block, unsigned char* data) {
  return M1ReadBlock("Qor_SerialM1ReadBlock", IsSerialPort(port), port, block, data);
}

PELQUIN_SIM_EXPORT int Qor_SerialM1WriteBlock(int port, int block, unsigned char* data) {
  return M1WriteBlock("Qor_SerialM1WriteBlock", IsSerialPort(port), port, block, data);
}

PELQUIN_SIM_EXPORT int Qor_SerialM1Halt(int port, int, int) {
  return M1Halt("Qor_SerialM1Halt", IsSerialPort(port), port);
}

PELQUIN_SIM_EXPORT int Qor_USBHIDControlBeep(int port, int mode, int length) {
  // Mode and length are recorded for whoever reads the calls; the result depends only on an
  // injected failure and on the reader answering.
  DeviceCall call("Qor_USBHIDControlBeep", PortArg(port) + " mode=" + std::to_string(mode) +
                                               " length=" + std::to_string(length));
  if (auto code = call.Injected()) return *code;
  return call.Finish(Answers(call, port) ? kOk : kPortFailed);
}

PELQUIN_SIM_EXPORT int Qor_USBHIDSendSound(int port, int sound) {
  DeviceCall call("Qor_USBHIDSendSound", PortArg(port) + " sound=" + std::to_string(sound));
  if (auto code = call.Injected()) return *code;
  return call.Finish(Answers(call, port) ? kOk : kPortFailed);
}

PELQUIN_SIM_EXPORT int Qor_USBHIDGetSecCardID(int port, unsigned char* card_id) {
  DeviceCall call("Qor_USBHIDGetSecCardID", PortArg(port));
  if (auto code = call.Injected()) return *code;
  if (card_id == nullptr) return call.Finish(kBadArgument);
  if (!Answers(call, port)) return call.Finish(kPortFailed);
  auto card = call.state().Card();
  // An empty field gives 0x80 here, the code of the card search, while Qor_SelectIDCard gives 0x81
  // for the same situation.
  if (!card) return call.Finish(kNoCardFound);
  std::string id = pelquin::sim::CardIdentifier(*card);
  // The identifier's own size sets the length copied, and the caller is not told it, so the buffer
  // must be large enough for any identifier CardIdentifier returns.
  std::memcpy(card_id, id.data(), id.size());
  return call.Finish(kOk);
}
