// The stand-in maker's USB card-reading library ("USBRead.dll"): reads the
// card on the USB HID reader. 0 is success; 0x41 no card to read, 1 no reader
// on the port, -1 bad argument.
#include <string>

#include "sim/core/reader_device.h"
#include "sim/core/unload_record.h"
#include "sim/libs/export.h"

namespace {

// Both exports take the same path: a DeviceCall opens the call, an injected code ends it early,
// and otherwise ReadCard fills the caller's buffers and ReadResult turns its outcome into the
// library's code, which goes back through Finish. They differ only in the fingerprint buffers and
// in the flag that goes with them.
pelquin::sim::UnloadRecord unload_record("USBRead.dll");

int ReadResult(pelquin::sim::ReadOutcome outcome) {
  switch (outcome) {
    case pelquin::sim::ReadOutcome::kRead: return 0;
    case pelquin::sim::ReadOutcome::kNoReader: return 1;
    case pelquin::sim::ReadOutcome::kNoCard: return 0x41;
    case pelquin::sim::ReadOutcome::kBadArgument: return -1;
  }
  // Reached only if the outcome holds a value outside the four cases, which then counts as no
  // card.
  return 0x41;
}

}  // namespace

PELQUIN_SIM_EXPORT int Qor_USBReadBaseMsg(int port, unsigned char* text, unsigned int* text_length,
                                          unsigned char* portrait, unsigned int* portrait_length,
                                          int if_open) {
  pelquin::sim::DeviceCall call("Qor_USBReadBaseMsg", "port=" + std::to_string(port));
  // This return comes before the buffers are handed on, so an injected code leaves the caller's
  // memory untouched.
  if (auto code = call.Injected()) return *code;
  pelquin::sim::ReadBuffers buffers{text, text_length, portrait, portrait_length};
  return call.Finish(ReadResult(pelquin::sim::ReadCard(call.state(), port, buffers, false, call.garbage())));
}

PELQUIN_SIM_EXPORT int Qor_USBReadBaseFPMsg(int port, unsigned char* text, unsigned int* text_length,
                                            unsigned char* portrait, unsigned int* portrait_length,
                                            unsigned char* fingerprint,
                                            unsigned int* fingerprint_length, int if_open) {
  pelquin::sim::DeviceCall call("Qor_USBReadBaseFPMsg", "port=" + std::to_string(port));
  if (auto code = call.Injected()) return *code;
  // Six values here against four in the plain read, where the fingerprint members keep their
  // defaults.
  pelquin::sim::ReadBuffers buffers{text, text_length, portrait, portrait_length, fingerprint,
                                    fingerprint_length};
  return call.Finish(ReadResult(pelquin::sim::ReadCard(call.state(), port, buffers, true, call.garbage())));
}
