// The card's fingerprint block: up to two 512-byte records, each with its
// enrolment result (byte 4), finger position (byte 5) and quality (byte 6).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/card_msg.h"

namespace pelquin::readerdll {

inline constexpr size_t kFpRecordSize = 512;
inline constexpr size_t kFpBlockSize = 1024;

// Fingers of the position codes 11 to 20 (entry = code - 11).
extern const std::array<std::string_view, 10> normalFpName;
// Positions 97 to 99 (entry = code - 97).
extern const std::array<std::string_view, 3> errorFpName;

// The finger of a position code; "无指纹" outside both tables.
std::string FpFingerName(int position);
// "未知" for 0, else the quality in decimal.
std::string FpQualityText(uint8_t quality);
// 注册成功, 注册失败, 未注册 for 1, 2, 3; "未知" for any other value.
std::string FpRegResultText(uint8_t result);

// The block in words, for example "指纹1:右手拇指注册成功,质量80,指纹2:未注册".
std::string GetFpDescribe(const uint8_t* bytes, size_t count);

// Fills the fingerprint fields of `msg` from the first `count` bytes of the
// block; fields of a record that is not there are left as they are.
void FillFingerprintFields(const uint8_t* bytes, size_t count, device::CardMsg* msg);

// Bytes as lower-case hexadecimal, two digits a byte.
std::string LowerHex(const uint8_t* bytes, size_t count);

}  // namespace pelquin::readerdll
