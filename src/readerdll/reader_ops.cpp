// The reader operations that choose the library by the port number.
#include "readerdll/reader_ops.h"

#include <array>
#include <memory>

#include "device/devices.h"
#include "readerdll/identifier_text.h"
#include "readerdll/library_signatures.h"
#include "readerdll/qor_wrappers.h"
#include "readerdll/reader_call.h"

namespace pelquin::readerdll {

int32_t OpenPort(device::ReaderHold& hold, int32_t port) {
  if (port <= 0) return kPortNotOpened;
  // The USB HID reader is opened on the port the service currently knows.
  if (port == kUsbHidPort) return Qor_OpenPort(hold.devices().m_iPort.load());
  return CallLibrary<signature::PortOnly>(Function::SDT_OpenPort, {"SDT_OpenPort", false}, port);
}

int32_t ClosePort(int32_t port) {
  // Closing names the reader by its fixed number 9999 instead of m_iPort, so no ReaderHold is
  // needed and the close can also run as a posted task.
  if (port == kUsbHidPort) return Qor_ClosePort(kUsbHidPort);
  return CallLibrary<signature::PortOnly>(Function::SDT_ClosePort, {"SDT_ClosePort", false}, port);
}

void ClosePortAfterAnswer(int32_t port) {
  device::DeviceThread* thread = device::FamilyThread(device::Family::kReader);
  // Without a reader thread there is nothing to post to, so the close runs on the caller's thread
  // and the caller does wait for it.
  if (thread == nullptr) {
    ClosePort(port);
    return;
  }
  // The task is labelled with the library function ClosePort will reach, so this test on the port
  // must stay the same as the one there.
  const Function close = port == kUsbHidPort ? Function::Qor_ClosePort : Function::SDT_ClosePort;
  // The port is captured by value because the task may run after this function has returned; the
  // close's result code is dropped.
  thread->Post(FunctionName(close), [port] { ClosePort(port); });
}

int32_t StartFindIDCard(device::ReaderHold& hold, int32_t port) {
  if (port == kUsbHidPort) return Qor_StartFindIDCard(hold.devices().m_iPort.load());
  // The shared_ptr travels with the call beside the raw pointer, because a pointer to a plain
  // local array would dangle if the library wrote to it after this function returned.
  auto buffer = std::make_shared<std::array<uint8_t, 4>>();
  return CallLibraryKeeping<signature::PortBufferFlag>(Function::SDT_StartFindIDCard, WrapperLog{},
                                                       buffer, port, buffer->data(), kOpenFlag);
}

int32_t SelectIDCard(device::ReaderHold& hold, int32_t port) {
  if (port == kUsbHidPort) return Qor_SelectIDCard(hold.devices().m_iPort.load());
  auto buffer = std::make_shared<std::array<uint8_t, 8>>();
  return CallLibraryKeeping<signature::PortBufferFlag>(
      Function::SDT_SelectIDCard, {"SDT_SelectIDCard", true}, buffer, port, buffer->data(),
      kOpenFlag);
}

int32_t GetSAMStatus(int32_t port) {
  return CallLibrary<signature::GetSAMStatus>(Function::SDT_GetSAMStatus,
                                              {"SDT_GetSAMStatus", false}, port, kOpenFlag);
}

int32_t GetSAMID(device::ReaderHold& hold, int32_t port) {
  std::string& RSAMID = hold.state().RSAMID;
  // Cleared before the call, so a failed query leaves an empty text and not the number of an
  // earlier one.
  RSAMID.clear();
  auto number = std::make_shared<std::array<uint8_t, 16>>();
  int32_t code = CallLibraryKeeping<signature::PortBufferFlag>(
      Function::SDT_GetSAMID, {"SDT_GetSAMID", true}, number, port, number->data(), kOpenFlag);
  if (code == kSuccess) RSAMID = FormatSamId(number->data());
  return code;
}

}  // namespace pelquin::readerdll
