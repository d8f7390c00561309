// The reader libraries: loading them in their fixed chains, one entry per
// resolved function, and freeing them at shutdown. A function whose entry is
// empty is refused by its wrapper with the function's not-loaded code.
#pragma once

#include <cstdint>

#include "platform/env.h"

namespace pelquin::readerdll {

// Result codes the reader operations rely on.
inline constexpr int32_t kSuccess = 0x90;
inline constexpr int32_t kCardFound = 0x9F;
inline constexpr int32_t kUsbReadFailed = 0x41;
inline constexpr int32_t kPortNotOpened = 1;

// The USB HID reader served by the maker's libraries.
inline constexpr int32_t kUsbHidPort = 9999;

// Reader ports: every number up to 1000 is a serial port (COM1 to COM1000),
// 1001 to 1016 the USB ports of the standard library, 9999 the USB HID
// reader. The reader search may also report a number outside these, which
// the standard library serves like any other.
constexpr bool IsSerialPort(int32_t port) { return port >= 1 && port <= 1000; }
// The ports a caller may choose.
constexpr bool IsReaderPort(int32_t port) {
  return IsSerialPort(port) || (port >= 1001 && port <= 1016) || port == kUsbHidPort;
}

enum class Library { kSdtApi, kQorIDCardAPI, kUSBRead, kQorImage, kWltRS, kCount };

// Every function of the five libraries, in load order.
enum class Function {
  // sdtapi.dll
  SDT_GetCOMBaud,
  SDT_SetCOMBaud,
  SDT_OpenPort,
  SDT_ClosePort,
  SDT_ResetSAM,
  SDT_SetMaxRFByte,
  SDT_GetSAMStatus,
  SDT_GetSAMID,
  SDT_GetSAMIDToStr,
  SDT_StartFindIDCard,
  SDT_SelectIDCard,
  SDT_ReadBaseMsg,
  SDT_ReadBaseFPMsg,
  SDT_ReadNewAppMsg,
  // QorIDCardAPI.dll
  Qor_FindReader,
  Qor_SetPhotoPath,
  Qor_SetPhotoName,
  Qor_OpenPort,
  Qor_StartFindIDCard,
  Qor_SelectIDCard,
  Qor_ClosePort,
  Qor_GetSAMID,
  Qor_USBHIDM1Reset,
  Qor_USBHIDM1AuthenKey,
  Qor_USBHIDM1ReadBlock,
  Qor_USBHIDM1WriteBlock,
  Qor_USBHIDM1Halt,
  Qor_SerialOpen,
  Qor_SerialClose,
  Qor_SerialM1Reset,
  Qor_SerialM1AuthenKey,
  Qor_SerialM1ReadBlock,
  Qor_SerialM1WriteBlock,
  Qor_SerialM1Halt,
  Qor_USBHIDControlBeep,
  Qor_USBHIDSendSound,
  Qor_USBHIDGetSecCardID,
  // USBRead.dll
  Qor_USBReadBaseMsg,
  Qor_USBReadBaseFPMsg,
  // QorImage.dll
  Qor_GetIDFrontImage,
  Qor_GetIDBackImage,
  Qor_GetForeignerIDFrontImage,
  Qor_GetForeignerIDBackImage,
  Qor_GetIDHMTFrontImage,
  Qor_GetIDHMBackImage,
  Qor_GetIDTWBackImage,
  // WltRS.dll
  GetBmp,
  kCount
};

// Each load chain loads its library files by their logical (Windows) names
// through `env` and resolves their functions in order; the first failing step
// is logged ("Load <file or function> Failure") and its code returned, and
// nothing after it is attempted. On success the chain logs its success line
// and returns 0. Wrappers use `env` for the thread's last system error.
int32_t LoadSdtApi(platform::Env* env = platform::Env::Default());
// QorIDCardAPI.dll, then USBRead.dll, then QorImage.dll.
int32_t LoadQorDll(platform::Env* env = platform::Env::Default());
int32_t LoadWltRS(platform::Env* env = platform::Env::Default());

// Releases the five libraries (WltRS, USBRead, QorIDCardAPI, sdtapi,
// QorImage) and empties every entry, so that a call after shutdown is refused
// by its wrapper instead of jumping into a closed library.
void freeLibs();

// The resolved address of `function`, or nullptr.
void* Entry(Function function);
// The code a wrapper returns when `function` was not resolved; also the code
// its load chain reports when resolving it fails.
int32_t NotLoadedCode(Function function);
const char* FunctionName(Function function);
bool IsLoaded(Library library);
// The system error of the library's last load step (0 when none failed).
int LoadError(Library library);

// The environment the wrappers read the last system error through: the one
// the latest load chain was given, until freeLibs.
platform::Env* BindingEnv();

}  // namespace pelquin::readerdll
