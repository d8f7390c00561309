// Beeps and the spoken prompts held by the USB HID reader (port 9999), and
// the table of prompt names the clients use. Results: the library's own (0
// success), -1 for any other port or a link that did not open, 12021 or
// 12022 when the library lacks the beep or the prompt function.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelquin::readerdll {

inline constexpr int32_t kSoundUnsupported = -1;
// What the reader's beep call is given before the length.
inline constexpr int32_t kBeepMode = 4;

// Sounds a beep of `length` (the reader's unit) on the reader at `port`.
int32_t Qor_Beep(int32_t port, int32_t length);
// Plays the spoken prompt `number` on the reader at `port`.
int32_t Qor_SendSound(int32_t port, int32_t number);

// The number of the prompt with this exact name ("读卡成功" is 37), or
// nothing for a name the reader has no prompt for.
std::optional<int32_t> PromptNumber(std::string_view name);

}  // namespace pelquin::readerdll
