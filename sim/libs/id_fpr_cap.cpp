// The stand-in fingerprint capture library ("ID_FprCap.dll"): one channel,
// a 256 x 360 gray image of the finger `pelquin-sim finger place` laid on
// the scanner (all white when there is none). 1 is success.
#include <cstring>
#include <string>
#include <vector>

#include "sim/core/finger.h"
#include "sim/core/reader_device.h"
#include "sim/core/unload_record.h"
#include "sim/libs/export.h"

namespace {

// Answers a scanner's calls from simulated state, without hardware. An exported function opens a
// DeviceCall with its name and arguments, directly or through Simple, and returns an injected code
// at once if there is one. Otherwise it does its work and returns what Finish gives back for its
// result code. These functions share no variables that remember an earlier call, so none of them
// checks that LIVESCAN_Init or LIVESCAN_BeginCapture came first. The picture depends on the finger
// found in the call's state when LIVESCAN_GetFPRawData runs.
pelquin::sim::UnloadRecord unload_record("ID_FprCap.dll");

using pelquin::sim::DeviceCall;

constexpr int kOk = 1;
constexpr int kBadChannel = -1;
constexpr int kBadArgument = -2;
constexpr char kDescription[] = "Pelquin stand-in scanner, 256 x 360, 500 dpi";

// A call that only reports success (or its injected failure).
int Simple(const char* function, std::string args = "") {
  DeviceCall call(function, std::move(args));
  // An injected code is returned as it stands and skips both the work and Finish. The other
  // functions test it at the same point, before they look at their arguments.
  if (auto code = call.Injected()) return *code;
  return call.Finish(kOk);
}

std::string Channel(int channel) { return "channel=" + std::to_string(channel); }

}  // namespace

PELQUIN_SIM_EXPORT int LIVESCAN_Init() { return Simple("LIVESCAN_Init"); }
PELQUIN_SIM_EXPORT int LIVESCAN_Close() { return Simple("LIVESCAN_Close"); }
// The success code doubles as the answer here: kOk is 1, and the scanner has one channel. Giving
// kOk another value would also change the reported count.
PELQUIN_SIM_EXPORT int LIVESCAN_GetChannelCount() { return Simple("LIVESCAN_GetChannelCount"); }
PELQUIN_SIM_EXPORT int LIVESCAN_Setup() { return Simple("LIVESCAN_Setup"); }
PELQUIN_SIM_EXPORT int LIVESCAN_IsSupportSetup() { return Simple("LIVESCAN_IsSupportSetup"); }
PELQUIN_SIM_EXPORT int LIVESCAN_GetVersion() { return Simple("LIVESCAN_GetVersion"); }

PELQUIN_SIM_EXPORT int LIVESCAN_BeginCapture(int channel) {
  DeviceCall call("LIVESCAN_BeginCapture", Channel(channel));
  if (auto code = call.Injected()) return *code;
  // Channel 0 is the one that exists, so 0 gives 1 and, for example, 1 gives -1.
  return call.Finish(channel == 0 ? kOk : kBadChannel);
}

PELQUIN_SIM_EXPORT int LIVESCAN_EndCapture(int channel) {
  DeviceCall call("LIVESCAN_EndCapture", Channel(channel));
  if (auto code = call.Injected()) return *code;
  return call.Finish(channel == 0 ? kOk : kBadChannel);
}

PELQUIN_SIM_EXPORT int LIVESCAN_GetFPRawData(int channel, unsigned char* raw) {
  DeviceCall call("LIVESCAN_GetFPRawData", Channel(channel));
  if (auto code = call.Injected()) return *code;
  // The channel is judged before the pointer: channel 1 with a null buffer gives -1, not -2.
  if (channel != 0) return call.Finish(kBadChannel);
  if (raw == nullptr) return call.Finish(kBadArgument);
  auto finger = call.state().Finger();
  // Without a finger, an empty person with position and quality 0 asks for the blank image, so the
  // caller still gets a picture and a success code.
  std::vector<uint8_t> image = finger ? pelquin::sim::FingerImage(finger->person, finger->position,
                                                                  finger->quality)
                                      : pelquin::sim::FingerImage("", 0, 0);
  // The copy length comes from the image, and no parameter tells the size of the caller's buffer.
  // It must have room for the whole picture.
  std::memcpy(raw, image.data(), image.size());
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int LIVESCAN_GetFPBmpData(int channel, unsigned char* bmp) {
  return Simple("LIVESCAN_GetFPBmpData", Channel(channel));
}

PELQUIN_SIM_EXPORT int LIVESCAN_GetDesc(unsigned char* desc) {
  DeviceCall call("LIVESCAN_GetDesc", "");
  if (auto code = call.Injected()) return *code;
  if (desc == nullptr) return call.Finish(kBadArgument);
  // 16-bit little-endian characters, as the maker's library gives them.
  for (size_t i = 0; kDescription[i] != '\0'; ++i) {
    // The low byte goes first: 'P' (0x50) at index 0 becomes 50 00 in bytes 0 and 1. The 44
    // characters of the description fill 88 bytes. The zero high byte is right only while the
    // description stays plain ASCII.
    desc[2 * i] = static_cast<unsigned char>(kDescription[i]);
    desc[2 * i + 1] = 0;
  }
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int LIVESCAN_GetErrorInfo(int error, char* text) {
  DeviceCall call("LIVESCAN_GetErrorInfo", "error=" + std::to_string(error));
  if (auto code = call.Injected()) return *code;
  // The same text serves whatever error number is asked for. A caller that passes a buffer needs
  // room for 23 bytes, the terminator included.
  if (text != nullptr) std::strcpy(text, "stand-in scanner error");
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int LIVESCAN_SetBright(int channel, int bright) {
  return Simple("LIVESCAN_SetBright", Channel(channel));
}

PELQUIN_SIM_EXPORT int LIVESCAN_SetContrast(int channel, int contrast) {
  return Simple("LIVESCAN_SetContrast", Channel(channel));
}

PELQUIN_SIM_EXPORT int LIVESCAN_GetBright(int channel, int* bright) {
  DeviceCall call("LIVESCAN_GetBright", Channel(channel));
  if (auto code = call.Injected()) return *code;
  if (bright != nullptr) *bright = 128;
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int LIVESCAN_GetContrast(int channel, int* contrast) {
  DeviceCall call("LIVESCAN_GetContrast", Channel(channel));
  if (auto code = call.Injected()) return *code;
  if (contrast != nullptr) *contrast = 64;
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int LIVESCAN_GetMaxImageSize(int channel, int* width, int* height) {
  DeviceCall call("LIVESCAN_GetMaxImageSize", Channel(channel));
  if (auto code = call.Injected()) return *code;
  // Each pointer is optional by itself, so a caller may ask for the width alone and still get
  // success.
  if (width != nullptr) *width = pelquin::sim::kFingerImageWidth;
  if (height != nullptr) *height = pelquin::sim::kFingerImageHeight;
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int LIVESCAN_GetCaptWindow(int channel, int* x, int* y, int* width, int* height) {
  DeviceCall call("LIVESCAN_GetCaptWindow", Channel(channel));
  if (auto code = call.Injected()) return *code;
  // The window starts at the origin and spans the full image, so it agrees with
  // LIVESCAN_GetMaxImageSize.
  if (x) *x = 0;
  if (y) *y = 0;
  if (width) *width = pelquin::sim::kFingerImageWidth;
  if (height) *height = pelquin::sim::kFingerImageHeight;
  return call.Finish(kOk);
}

PELQUIN_SIM_EXPORT int LIVESCAN_SetCaptWindow(int channel, int x, int y, int width, int height) {
  return Simple("LIVESCAN_SetCaptWindow", Channel(channel));
}

PELQUIN_SIM_EXPORT int LIVESCAN_SetBufferEmpty(unsigned char* image, int value) {
  return Simple("LIVESCAN_SetBufferEmpty");
}
