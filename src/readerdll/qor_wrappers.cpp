// Wrappers of the maker's reader library (QorIDCardAPI.dll).
#include "readerdll/qor_wrappers.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "device/devices.h"
#include "readerdll/identifier_text.h"
#include "readerdll/library_signatures.h"
#include "readerdll/reader_call.h"
#include "service/logger.h"

namespace pelquin::readerdll {

int32_t Qor_OpenPort(int32_t port) {
  // Only 0 is mapped, to 0x90. Other codes pass through, such as 12004 when the entry is empty.
  return ZeroAsSuccess(
      CallLibrary<signature::PortOnly>(Function::Qor_OpenPort, {"Qor_OpenPort", false}, port));
}

int32_t Qor_ClosePort(int32_t port) {
  return ZeroAsSuccess(
      CallLibrary<signature::PortOnly>(Function::Qor_ClosePort, {"Qor_ClosePort", false}, port));
}

int32_t Qor_StartFindIDCard(int32_t port) {
  // The cell lives on the heap and is owned by the call, so a library that hangs past the deadline
  // can still write to it after this function has returned. Its value is not used here.
  auto cell = std::make_shared<int32_t>(0);
  return CallLibraryKeeping<signature::QorStartFind>(
      Function::Qor_StartFindIDCard, {"_qor_StartFindIDCard", true}, cell, port, cell.get(),
      kOpenFlag);
}

// The result is not mapped, unlike that of Qor_OpenPort: a 0 from the library reaches the caller
// as 0.
int32_t Qor_SelectIDCard(int32_t port) {
  auto buffer = std::make_shared<std::array<uint8_t, 8>>();
  return CallLibraryKeeping<signature::PortBufferFlag>(
      Function::Qor_SelectIDCard, {"_qor_SelectIDCard", true}, buffer, port, buffer->data(),
      kOpenFlag);
}

int32_t Qor_GetSAMID(device::ReaderHold& hold, int32_t port) {
  std::string& RSAMID = hold.state().RSAMID;
  // Cleared before the call, so that a refused or failed query leaves an empty text and not the ID
  // of an earlier one.
  RSAMID.clear();
  auto number = std::make_shared<std::array<uint8_t, 16>>();
  int32_t code = ZeroAsSuccess(CallLibraryKeeping<signature::PortBufferFlag>(
      Function::Qor_GetSAMID, {"SDT_GetSAMID", false}, number, port, number->data(), kOpenFlag));
  // The buffer is read only after success. When the reader did not answer, the library may still
  // be writing to it. A library result of 0 or 0x90 counts as success here.
  if (code == kSuccess) RSAMID = FormatSamId(number->data());
  return code;
}

int32_t Qor_USBHIDGetSecCardID(int32_t port, std::string* card_id) {
  card_id->clear();
  auto identifier = std::make_shared<std::array<uint8_t, 8>>();
  int32_t code = ZeroAsSuccess(CallLibraryKeeping<signature::SecCardId>(
      Function::Qor_USBHIDGetSecCardID, {"Qor_USBHIDGetSecCardID", true}, identifier, port,
      identifier->data()));
  // As in Qor_GetSAMID, the bytes are formatted only on success; otherwise the text stays empty
  // from the clear above.
  if (code == kSuccess) *card_id = FormatSecCardId(identifier->data());
  return code;
}

int32_t Qor_SerialOpen(device::ReaderHold& hold, int32_t port) {
  // The baud rate is read once, when the call is made, and passed by value; a later change of
  // m_CurrBaud does not affect a port already opened.
  return ZeroAsSuccess(CallLibrary<signature::SerialOpen>(Function::Qor_SerialOpen,
                                                          {"_qor_SerialOpen", false}, port,
                                                          hold.devices().m_CurrBaud.load()));
}

int32_t Qor_SerialClose(int32_t port) {
  return ZeroAsSuccess(CallLibrary<signature::PortOnly>(Function::Qor_SerialClose,
                                                        {"_qor_SerialClose", false}, port));
}

int32_t FindReader() {
  // Checked here although CallLibrary refuses too: its 12001 would otherwise be taken for a port
  // below and logged as a connected reader.
  if (Entry(Function::Qor_FindReader) == nullptr) return NotLoadedCode(Function::Qor_FindReader);
  // No system error is logged for the search: only its outcome.
  int32_t port = CallLibrary<signature::NoArguments>(Function::Qor_FindReader, WrapperLog{});
  // A hung library finds no reader; the device thread has said why.
  if (NoAnswer(port)) return 0;
  if (port != 0) {
    char line[96];
    // snprintf cuts the line to the buffer, terminator included. The port is printed unsigned, so
    // -1 would appear as 4294967295.
    std::snprintf(line, sizeof line, "读卡器连接成功，端口:%u \n", static_cast<uint32_t>(port));
    service::Log(line);
  } else {
    service::Log("读卡器连接失败，请连接读卡器!");
  }
  return port;
}

int32_t Qor_GetCOMBaud(int32_t port, int32_t* baud) {
  // The cell starts at 0, so a refused call returns 10001 and sets the rate to 0. After no answer
  // the cell is not read at all, because the library may still write to it.
  auto cell = std::make_shared<int32_t>(0);
  int32_t code = CallLibraryKeeping<signature::GetCOMBaud>(
      Function::SDT_GetCOMBaud, {"Qor_GetCOMBaud", false}, cell, port, cell.get());
  *baud = NoAnswer(code) ? 0 : *cell;
  return code;
}

}  // namespace pelquin::readerdll
