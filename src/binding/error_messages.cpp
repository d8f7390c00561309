/*
 * Turns a result code into text in two independent ways: GetErrorMag looks up its message in a
 * constant table, and CodeText writes it as signed hexadecimal. Neither keeps state or fails,
 * since a code outside the table gets a general message.
 */
#include "binding/error_messages.h"

#include <cstdio>

namespace pelquin::binding {

namespace {

// Holds only a number and a pointer to a literal, so the whole table can be constexpr.
struct CodeMessage {
  int32_t code;
  const char* message;
};

// Four of the load messages carry a tab before "函数失败", as the messages the
// callers have always received did; they are kept character for character.
constexpr CodeMessage kMessages[] = {
    {0x0, "操作成功"},
    {0x90, "操作成功"},
    {0x1, "打开端口失败/端口号不合法"},
    {0x2, "超时，设置不成功"},
    {0x3, "数据传输错误"},
    {0x5, "SAM_A串口不可用"},
    {0x9, "打开文件失败"},
    {0x10, "接收业务终端数据的校验和错"},
    {0x11, "接收业务终端数据的长度错"},
    {0x21, "接收业务终端的命令错误或参数错误"},
    {0x23, "越权操作"},
    {0x24, "无法识别的错误"},
    {0x31, "居民身份证认证SAM_A失败"},
    {0x32, "SAM_A认证居民身份证失败"},
    {0x33, "信息验证失败"},
    {0x37, "指纹信息验证错误"},
    {0x3F, "信息长度错误"},
    {0x40, "无法识别的居民身份证类型"},
    {0x41, "读居民身份证操作失败"},
    {0x47, "取随机数失败"},
    {0x60, "SAM_A自检失败，不能接收命令"},
    {0x66, "SAM_A没经过授权，无法使用"},
    {0x80, "寻找居民身份证失败"},
    {0x81, "选取居民身份证失败"},
    {0x91, "居民身份证中无此项 内容"},
    {0x9F, "寻找居民身份证成功"},
    {10000, "加载 sdtapi.dll 失败"},
    {10001, "加载 SDT_GetCOMBaud 函数失败"},
    {10002, "加载 SDT_SetCOMBaud 函数失败"},
    {10003, "加载 SDT_OpenPort 函数失败"},
    {10004, "加载 SDT_ClosePort 函数失败"},
    {10005, "加载 SDT_ResetSAM 函数失败"},
    {10006, "加载 SDT_SetMaxRFByte\t函数失败"},
    {10007, "加载 SDT_GetSAMStatus\t函数失败"},
    {10008, "加载 SDT_GetSAMID\t函数失败"},
    {10009, "加载 SDT_GetSAMIDToStr 函数失败"},
    {10010, "加载 SDT_StartFindIDCard 函数失败"},
    {10011, "加载 SDT_SelectIDCard\t函数失败"},
    {10012, "加载 SDT_ReadBaseMsg 函数失败"},
    {10013, "加载 SDT_ReadBaseFPMsg 函数失败"},
    {10014, "加载 SDT_ReadNewAppMsg 函数失败"},
    {11000, "加载 WltRS.dll 失败"},
    {11001, "加载 GetBmp 函数失败"},
    {12000, "转码初始化错误"},
    {kReaderNoAnswer, "读卡器无响应，请重新插拔读卡器"},
    {kScannerNoAnswer, "指纹仪无响应，请重新插拔指纹仪"},
    {-1, "参数错误"},
    {-2, "内存分配失败，没有分配到足够的内存"},
    {-3, "功能未实现"},
    {-4, "设备不存在"},
    {-5, "设备未初始化"},
    {-6, "非法错误号"},
    {-7, "其它错误"},
    {-9, "其他错误"},
};

}  // namespace

std::string GetErrorMag(int32_t code) {
  // No code stands twice in the table, so the order of its rows does not affect the result.
  for (const CodeMessage& entry : kMessages) {
    if (entry.code == code) return entry.message;
  }
  // Reached for gaps between known codes too, such as -8 or 10015.
  return "无法解析的错误";
}

std::string CodeText(int32_t code) {
  // The magnitude of INT32_MIN does not fit in int32_t; widen first.
  int64_t value = code;
  // The longest result, "0x-80000000", takes 11 characters and the NUL, so nothing is cut.
  char text[24];
  if (value < 0) {
    // Hexadecimal output is unsigned, so the minus is written by the format and the magnitude
    // passed separately: -10 becomes 10 and gives "0x-a".
    std::snprintf(text, sizeof text, "0x-%llx", static_cast<unsigned long long>(-value));
  } else {
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  }
  return text;
}

}  // namespace pelquin::binding
