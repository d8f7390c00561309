#include "readerdll/m1_ops.h"

#include <memory>
#include <utility>

#include "readerdll/qor_wrappers.h"
#include "readerdll/reader_call.h"

namespace pelquin::readerdll {

namespace {

namespace m1_signature {
using Reset = int32_t(int32_t port, uint32_t* serial, uint32_t* size);
using AuthenKey = int32_t(int32_t port, int32_t key_type, int32_t block, const uint8_t* key);
using ReadBlock = int32_t(int32_t port, int32_t block, uint8_t* data);
using WriteBlock = int32_t(int32_t port, int32_t block, const uint8_t* data);
using Halt = int32_t(int32_t port, int32_t, int32_t);
}  // namespace m1_signature

// One step of the M1 sequence: its function on each link and the code that
// stands for the step when the library lacks it.
struct M1Step {
  Function usb;
  const char* usb_label;
  Function serial;
  const char* serial_label;
  int32_t missing_code;
};

constexpr M1Step kReset{Function::Qor_USBHIDM1Reset, "Qor_M1Reaet", Function::Qor_SerialM1Reset,
                        "_qor_SerialM1Reset", 12009};
constexpr M1Step kAuthenKey{Function::Qor_USBHIDM1AuthenKey, "_qor_USBHIDM1AuthenKey",
                            Function::Qor_SerialM1AuthenKey, "_qor_SerialM1AuthenKey", 12010};
constexpr M1Step kReadBlock{Function::Qor_USBHIDM1ReadBlock, "_qor_USBHIDM1ReadBlock",
                            Function::Qor_SerialM1ReadBlock, "_qor_SerialM1ReadBlock", 12011};
constexpr M1Step kWriteBlock{Function::Qor_USBHIDM1WriteBlock, "_qor_USBHIDM1WriteBlock",
                             Function::Qor_SerialM1WriteBlock, "_qor_SerialM1WriteBlock", 12012};
constexpr M1Step kHalt{Function::Qor_USBHIDM1Halt, "_qor_USBHIDM1Halt", Function::Qor_SerialM1Halt,
                       "_qor_SerialM1Halt", 12013};

// The frame every M1 operation shares: pick the link by the port, open it,
// make the step's call only when it opened, close it in either case. The
// step's pointer arguments point into `keep`. A reader that does not answer
// ends the frame there.
template <typename Signature, typename... Args>
int32_t RunM1Step(device::ReaderHold& hold, const M1Step& step, int32_t port,
                  std::shared_ptr<const void> keep, Args... args) {
  bool has_usb = Entry(step.usb) != nullptr;
  bool has_serial = Entry(step.serial) != nullptr;
  if (!has_usb && !has_serial) return step.missing_code;

  if (port == kUsbHidPort) {
    if (!has_usb) return step.missing_code;
    int32_t result = kM1Unsupported;
    const int32_t opened = Qor_OpenPort(kUsbHidPort);
    if (NoAnswer(opened)) return opened;
    if (opened == kSuccess) {
      result = CallLibraryKeeping<Signature>(step.usb, WrapperLog{step.usb_label, false},
                                             std::move(keep), port, args...);
      if (NoAnswer(result)) return result;
    }
    Qor_ClosePort(kUsbHidPort);
    return result;
  }
  // Above 1000 lie the USB readers of the standard interface, which know no
  // M1 cards; every lower number is taken for a serial port.
  if (port > 1000) return kM1Unsupported;

  if (!has_serial) return step.missing_code;
  int32_t result = kM1Unsupported;
  const int32_t opened = Qor_SerialOpen(hold, port);
  if (NoAnswer(opened)) return opened;
  if (opened == kSuccess) {
    result = CallLibraryKeeping<Signature>(step.serial, WrapperLog{step.serial_label, false},
                                           std::move(keep), port, args...);
    if (NoAnswer(result)) return result;
  }
  Qor_SerialClose(port);
  return result;
}

}  // namespace

int32_t Qor_M1Reaet(device::ReaderHold& hold, int32_t port, uint32_t* serial, uint32_t* size) {
  struct Cells {
    uint32_t serial = 0;
    uint32_t size = 0;
  };
  auto cells = std::make_shared<Cells>();
  int32_t result = RunM1Step<m1_signature::Reset>(hold, kReset, port, cells, &cells->serial,
                                                  &cells->size);
  *serial = result == 0 ? cells->serial : 0;
  *size = result == 0 ? cells->size : 0;
  return result;
}

int32_t Qor_M1AuthenKey(device::ReaderHold& hold, int32_t port, int32_t key_type, int32_t block,
                        const std::vector<uint8_t>& key) {
  // The library reads six key bytes whatever it is given.
  auto bytes = std::make_shared<std::vector<uint8_t>>(key);
  if (bytes->size() < kM1KeySize) bytes->resize(kM1KeySize, 0);
  return RunM1Step<m1_signature::AuthenKey>(hold, kAuthenKey, port, bytes, key_type, block,
                                            static_cast<const uint8_t*>(bytes->data()));
}

int32_t Qor_M1ReadBlock(device::ReaderHold& hold, int32_t port, int32_t block,
                        std::array<uint8_t, kM1BlockSize>* data) {
  auto buffer = std::make_shared<std::array<uint8_t, kM1BlockSize>>();
  int32_t result =
      RunM1Step<m1_signature::ReadBlock>(hold, kReadBlock, port, buffer, block, buffer->data());
  if (result != 0) {
    data->fill(0);
  } else {
    *data = *buffer;
  }
  return result;
}

int32_t Qor_M1WriteBlock(device::ReaderHold& hold, int32_t port, int32_t block,
                         const std::vector<uint8_t>& data) {
  // The library reads a whole block whatever it is given.
  auto bytes = std::make_shared<std::vector<uint8_t>>(data);
  if (bytes->size() < kM1BlockSize) bytes->resize(kM1BlockSize, 0);
  return RunM1Step<m1_signature::WriteBlock>(hold, kWriteBlock, port, bytes, block,
                                             static_cast<const uint8_t*>(bytes->data()));
}

int32_t Qor_M1Halt(device::ReaderHold& hold, int32_t port) {
  return RunM1Step<m1_signature::Halt>(hold, kHalt, port, nullptr, int32_t{0}, int32_t{0});
}

}  // namespace pelquin::readerdll
