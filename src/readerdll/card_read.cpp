// Reading the card: the identity text block, the portrait block and, on
// request, the fingerprint block, through sdtapi.dll or, on the USB HID
// port, through USBRead.dll.
#include "readerdll/card_read.h"

#include <algorithm>
#include <memory>
#include <span>

#include "device/devices.h"
#include "readerdll/fingerprint_info.h"
#include "readerdll/library_signatures.h"
#include "readerdll/reader_call.h"
#include "readerdll/record_decoder.h"

namespace pelquin::readerdll {

namespace {

// What both reads report when the function their port needs did not load.
constexpr int32_t kReadNotLoaded = 10012;
constexpr WrapperLog kReadLog{"SDT_ReadBaseMsg", true};

// Buffers handed to the library, zeroed for every read. They belong to the
// call (see InvokeEntry): a read that hangs past its deadline may still
// write them.
struct ReadBuffers {
  uint8_t text[kTextBufferSize] = {};
  int32_t text_length = 0;
  uint8_t photo[device::kPortraitBlockSize] = {};
  int32_t photo_length = 0;
  uint8_t fingerprint[kFpBlockSize] = {};
  int32_t fingerprint_length = 0;
};

// The USB HID library reports 0 for a read and anything else for none; the
// service speaks of 0x90 and 0x41, and logs the code after that mapping.
int32_t UsbReadCode(int32_t result) { return result == 0 ? kSuccess : kUsbReadFailed; }

// Steps shared by both reads once the library has answered `code`: 0x90
// with the portrait kept and the text decoded, else the failing code.
int32_t FinishRead(device::ReaderState& state, int32_t code, const ReadBuffers& buffers) {
  if (code != kSuccess) return code;
  std::copy(std::begin(buffers.photo), std::end(buffers.photo), state.RWltBuf.begin());
  int32_t decoded =
      decodeMsg(std::span<const uint8_t>(buffers.text, kTextBufferSize), &state.RCardMsg);
  return decoded == 0 ? kSuccess : decoded;
}

// Every read starts from the empty record and an all-zero portrait block, so
// that a failed read never leaves an earlier card behind.
void StartRead(device::ReaderState& state) {
  state.RCardMsg.clear();
  state.RWltBuf.fill(0);
}

}  // namespace

int32_t ReadBaseMsg(device::ReaderHold& hold, int32_t port) {
  StartRead(hold.state());
  const Function function =
      port == kUsbHidPort ? Function::Qor_USBReadBaseMsg : Function::SDT_ReadBaseMsg;
  void* entry = Entry(function);
  if (entry == nullptr) return kReadNotLoaded;

  auto buffers = std::make_shared<ReadBuffers>();
  CallOutcome outcome = InvokeEntry<signature::ReadBaseMsg>(
      function, buffers, entry, port, buffers->text, &buffers->text_length, buffers->photo,
      &buffers->photo_length, kOpenFlag);
  if (!outcome.answered) return outcome.result;
  int32_t code = port == kUsbHidPort ? UsbReadCode(outcome.result) : outcome.result;
  LogSystemError(kReadLog, code, outcome.system_error);

  return FinishRead(hold.state(), code, *buffers);
}

int32_t ReadBaseFpMsg(device::ReaderHold& hold, int32_t port) {
  StartRead(hold.state());
  const Function function =
      port == kUsbHidPort ? Function::Qor_USBReadBaseFPMsg : Function::SDT_ReadBaseFPMsg;
  void* entry = Entry(function);
  if (entry == nullptr) return kReadNotLoaded;

  auto shared = std::make_shared<ReadBuffers>();
  CallOutcome outcome = InvokeEntry<signature::ReadBaseFPMsg>(
      function, shared, entry, port, shared->text, &shared->text_length, shared->photo,
      &shared->photo_length, shared->fingerprint, &shared->fingerprint_length, kOpenFlag);
  if (!outcome.answered) return outcome.result;
  const ReadBuffers& buffers = *shared;
  int32_t code = port == kUsbHidPort ? UsbReadCode(outcome.result) : outcome.result;
  LogSystemError(kReadLog, code, outcome.system_error);

  int32_t finished = FinishRead(hold.state(), code, buffers);
  if (finished != kSuccess) return finished;
  // The block holds at most 1024 bytes whatever length the library reports.
  size_t count = static_cast<size_t>(
      std::clamp<int32_t>(buffers.fingerprint_length, 0, static_cast<int32_t>(kFpBlockSize)));
  FillFingerprintFields(buffers.fingerprint, count, &hold.state().RCardMsg);
  return kSuccess;
}

}  // namespace pelquin::readerdll
