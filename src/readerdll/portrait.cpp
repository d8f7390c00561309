#include "readerdll/portrait.h"

#include <cstdio>
#include <string_view>

#include "platform/env.h"
#include "readerdll/card_msg.h"
#include "readerdll/image_encoding.h"
#include "readerdll/portrait_decoder.h"
#include "readerdll/reader_dll.h"
#include "readerdll/working_files.h"
#include "service/app_paths.h"
#include "service/logger.h"

namespace pelquin::readerdll {

namespace {

constexpr std::string_view kCardFaceBlockName = "tmp.wlt";
constexpr std::string_view kCardFaceBmpName = "tmp.bmp";

std::string WithoutTrailingLineBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Logged for every decoder result other than 1, with the system error the
// call left behind (which may be none).
void LogDecoderFailure(const CallOutcome& outcome) {
  char result[16];
  std::snprintf(result, sizeof result, "%x", static_cast<uint32_t>(outcome.result));
  std::string text = WithoutTrailingLineBreaks(BindingEnv()->ErrorText(outcome.system_error));
  service::Log(std::string("GetBmp  返回结果为:0x") + result + " 错误为:" + text + "\n");
}

struct BlockDecode {
  int32_t result = 0;
  bool decoder_called = false;  // false: ended early with one of this module's codes
};

// Writes RWltBuf to `block_path`, removes a leftover `stale_decoded_path`
// and lets the decoder turn the block file into a BMP beside it. A failed
// write ends the attempt only when `write_failure_counts`.
BlockDecode WriteBlockAndDecode(const std::string& block_path,
                                const std::string& stale_decoded_path,
                                bool write_failure_counts) {
  if (!PortraitDecoderLoaded()) return {kPortraitDecoderMissing, false};

  platform::Env* env = platform::Env::Default();
  // Creating and writing are told apart in the log, so they are two steps.
  platform::Status created = env->WriteFile(block_path, "", platform::FileAccess::kEveryone);
  if (!created.ok()) {
    service::Log(block_path + "Create err=" + env->ErrorText(created.code));
    return {kPortraitBlockNotWritten, false};
  }
  std::string_view block(reinterpret_cast<const char*>(RWltBuf.data()), RWltBuf.size());
  platform::Status written = env->WriteFile(block_path, block, platform::FileAccess::kEveryone);
  if (!written.ok() && write_failure_counts) {
    service::Log(block_path + "Write err=" + env->ErrorText(written.code));
    return {kPortraitBlockNotWritten, false};
  }

  // The platform's converter needs no set-up that could fail, so
  // kPortraitConverterFailed is never produced here.
  std::string gbk_path =
      env->ConvertText(block_path, platform::TextEncoding::kUtf8, platform::TextEncoding::kGbk);
  removeIfExist(stale_decoded_path);

  CallOutcome outcome = GetBmp(gbk_path);
  if (outcome.result != kPortraitDecoded) LogDecoderFailure(outcome);
  return {outcome.result, true};
}

struct PortraitFiles {
  std::string block;
  std::string decoded;
};

PortraitFiles CardPortraitFiles(const std::string& folder) {
  platform::Env* env = platform::Env::Default();
  std::string base = PortraitFileBase(RCardMsg().CardNo);
  return {env->JoinPath(folder, base + ".wlt"), env->JoinPath(folder, base + ".bmp")};
}

void StorePortrait(const std::string& decoded_path, int quality) {
  RCardMsg().PhotoBase64 = Img2Base64(decoded_path, quality);
  removeIfExist(decoded_path);
}

}  // namespace

int32_t GetPhoto(int quality) {
  PortraitFiles files = CardPortraitFiles(service::getAppDataDirectory());
  BlockDecode decode = WriteBlockAndDecode(files.block, files.decoded, true);
  if (!decode.decoder_called) return decode.result;
  if (decode.result != kPortraitDecoded) return GetPhoto2(quality);
  RCardMsg().PhotoBase64.clear();
  StorePortrait(files.decoded, quality);
  return kPortraitDecoded;
}

int32_t GetPhoto2(int quality) {
  PortraitFiles files = CardPortraitFiles(service::getCurrentDirectory());
  BlockDecode decode = WriteBlockAndDecode(files.block, files.decoded, true);
  if (!decode.decoder_called) return decode.result;
  RCardMsg().PhotoBase64.clear();
  if (decode.result == kPortraitDecoded) StorePortrait(files.decoded, quality);
  return decode.result;
}

int32_t GetPhoto1(const std::string& decoded_path) {
  std::string block_path = service::dataFile(std::string(kCardFaceBlockName));
  return WriteBlockAndDecode(block_path, decoded_path, false).result;
}

std::string CardFacePortraitPath() { return service::dataFile(std::string(kCardFaceBmpName)); }

std::string PortraitMessage(int32_t code) {
  switch (code) {
    case 1: return "相片解码解码正确";
    case 0: return "调用sdtapi.dll错误";
    case -1: return "相片解码错误";
    case -2: return "wlt文件后缀错误";
    case -3: return "wlt文件打开错误";
    case -4: return "wlt文件格式错误";
    case -6: return "设备连接错误";
    case kPortraitNotRequested: return "照片未解码";
    case kPortraitDecoderMissing: return "加载 GetBmp 函数失败";
    case kPortraitConverterFailed: return "转码初始化错误";
    case kPortraitBlockNotWritten: return "创建wlt文件错误";
    default: return "无法解析的错误";
  }
}

}  // namespace pelquin::readerdll
