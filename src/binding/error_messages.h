// Result codes of the reader libraries and of the service's own load steps,
// and the texts the endpoints answer for them.
#pragma once

#include <cstdint>
#include <string>

namespace pelquin::binding {

// A device whose library did not answer a call within its deadline, or that
// still hangs in an earlier call.
inline constexpr int32_t kReaderNoAnswer = 20001;
inline constexpr int32_t kScannerNoAnswer = 20002;

// The Chinese message for a result code; a code without a message of its own
// gives "无法解析的错误".
std::string GetErrorMag(int32_t code);

// "0x" and the code in lower-case hexadecimal; a negative code puts its minus
// sign after "0x" (-10 gives "0x-a").
std::string CodeText(int32_t code);

}  // namespace pelquin::binding
