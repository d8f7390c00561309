/*
 * Makes the USB HID reader beep or speak, both through one template that opens the link, makes the
 * library call and closes the link again. No link is kept between calls. Looking up a prompt
 * touches no reader: it only turns a name into the number that Qor_SendSound takes.
 */
#include "readerdll/sound_ops.h"

#include "readerdll/qor_wrappers.h"
#include "readerdll/reader_call.h"
#include "readerdll/reader_dll.h"

namespace pelquin::readerdll {

namespace {

struct Prompt {
  std::string_view name;
  int32_t number;
};

// The reader's recordings by name. There is no prompt 38.
constexpr Prompt kPrompts[] = {
    {"右手拇指", 11}, {"右手食指", 12}, {"右手中指", 13}, {"右手环指", 14}, {"右手小指", 15},
    {"左手拇指", 16}, {"左手食指", 17}, {"左手中指", 18}, {"左手环指", 19}, {"左手小指", 20},
    {"采集成功", 32}, {"采集错误", 33}, {"核验完成", 34}, {"核验错误", 35}, {"请重新采集", 36},
    {"读卡成功", 37}, {"读卡错误", 39},
};

// Only the USB HID reader can sound: open its link, call, close.
template <typename Signature, typename... Args>
int32_t CallOnUsbHidReader(Function function, const WrapperLog& log, int32_t port, Args... args) {
  // Checked before the port, so a missing library function is reported as such even for a port
  // that cannot sound.
  if (Entry(function) == nullptr) return NotLoadedCode(function);
  if (port != kUsbHidPort) return kSoundUnsupported;
  // Stays the result when the link does not open, so the code from opening is not passed on.
  int32_t result = kSoundUnsupported;
  const int32_t opened = Qor_OpenPort(kUsbHidPort);
  if (NoAnswer(opened)) return opened;
  if (opened == kSuccess) {
    result = CallLibrary<Signature>(function, log, port, args...);
    if (NoAnswer(result)) return result;
  }
  Qor_ClosePort(kUsbHidPort);
  return result;
}

}  // namespace

// The mode is put in between: Qor_Beep(9999, 20) calls the library with 9999, 4 and 20.
int32_t Qor_Beep(int32_t port, int32_t length) {
  using Beep = int32_t(int32_t port, int32_t mode, int32_t length);
  return CallOnUsbHidReader<Beep>(Function::Qor_USBHIDControlBeep,
                                  WrapperLog{"_qor_USBHIDControlBeep", false}, port, kBeepMode,
                                  length);
}

int32_t Qor_SendSound(int32_t port, int32_t number) {
  using SendSound = int32_t(int32_t port, int32_t number);
  // A prompt still playing leaves "I/O pending" behind: not worth a line.
  return CallOnUsbHidReader<SendSound>(Function::Qor_USBHIDSendSound,
                                       WrapperLog{"_qor_USBHIDSendSound", true}, port, number);
}

std::optional<int32_t> PromptNumber(std::string_view name) {
  for (const Prompt& prompt : kPrompts) {
    if (prompt.name == name) return prompt.number;
  }
  return std::nullopt;
}

}  // namespace pelquin::readerdll
