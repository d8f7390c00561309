#include "readerdll/portrait.h"

#include <cstdio>
#include <string_view>

#include "device/devices.h"
#include "platform/env.h"
#include "readerdll/image_encoding.h"
#include "readerdll/portrait_decoder.h"
#include "readerdll/reader_dll.h"
#include "readerdll/working_files.h"
#include "service/app_paths.h"
#include "service/logger.h"
#include "service/settings.h"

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

// A decode's files: the block written for the decoder and the BMP it makes
// beside it. `card_number` is the number the names carry (empty for the
// card faces' fixed names): log lines show neither it nor a path holding it.
struct PortraitFiles {
  std::string block;
  std::string decoded;
  std::string card_number;
};

// The portrait files are personal data named by an ID number: they go as
// soon as they have served, unless the site asked to keep them.
bool KeepPortraitFiles() { return service::settings().keepPortraitFiles; }

void DropFile(const std::string& path, const PortraitFiles& files) {
  if (!KeepPortraitFiles()) removeIfExist(path, files.card_number);
}

// Writes RWltBuf to the block file, removes a leftover decoded file and lets
// the decoder turn the block file into a BMP beside it; the block file goes
// once the decoder is done with it. A failed write ends the attempt only
// when `write_failure_counts`.
BlockDecode WriteBlockAndDecode(device::ReaderHold& hold, const PortraitFiles& files,
                                bool write_failure_counts) {
  if (!PortraitDecoderLoaded()) return {kPortraitDecoderMissing, false};

  platform::Env* env = hold.devices().env();
  // Creating and writing are told apart in the log, so they are two steps.
  // The block holds the holder's portrait: the owner's alone.
  platform::Status created = env->WriteFile(files.block, "", platform::FileAccess::kOwnerOnly);
  if (!created.ok()) {
    service::Log(MaskCardNumber(files.block + "Create err=" + env->ErrorText(created.code),
                                files.card_number));
    return {kPortraitBlockNotWritten, false};
  }
  const auto& RWltBuf = hold.state().RWltBuf;
  std::string_view block(reinterpret_cast<const char*>(RWltBuf.data()), RWltBuf.size());
  platform::Status written = env->WriteFile(files.block, block, platform::FileAccess::kOwnerOnly);
  if (!written.ok() && write_failure_counts) {
    service::Log(MaskCardNumber(files.block + "Write err=" + env->ErrorText(written.code),
                                files.card_number));
    DropFile(files.block, files);
    return {kPortraitBlockNotWritten, false};
  }

  // The platform's converter needs no set-up that could fail, so
  // kPortraitConverterFailed is never produced here.
  std::string gbk_path =
      env->ConvertText(files.block, platform::TextEncoding::kUtf8, platform::TextEncoding::kGbk);
  removeIfExist(files.decoded, files.card_number);

  CallOutcome outcome = GetBmp(gbk_path);
  DropFile(files.block, files);
  if (outcome.result != kPortraitDecoded) LogDecoderFailure(outcome);
  return {outcome.result, true};
}

PortraitFiles CardPortraitFiles(device::ReaderHold& hold, const std::string& folder) {
  platform::Env* env = hold.devices().env();
  const std::string& card_number = hold.state().RCardMsg.CardNo;
  std::string base = PortraitFileBase(card_number);
  return {env->JoinPath(folder, base + ".wlt"), env->JoinPath(folder, base + ".bmp"),
          base == card_number ? card_number : std::string()};
}

// kPortraitDecoded, or kPortraitNotEncoded when no image text came of the
// decoded picture (a JPEG step that failed, a picture that could not be read).
int32_t StorePortrait(device::ReaderHold& hold, const PortraitFiles& files, int quality) {
  std::string& PhotoBase64 = hold.state().RCardMsg.PhotoBase64;
  PhotoBase64 = Img2Base64(files.decoded, quality, files.card_number);
  removeIfExist(files.decoded, files.card_number);
  // A JPEG step that failed while writing may have left part of one.
  std::string jpeg = files.decoded.substr(0, files.decoded.size() - 4) + ".jpg";
  DropFile(jpeg, files);
  return PhotoBase64.empty() ? kPortraitNotEncoded : kPortraitDecoded;
}

}  // namespace

int32_t GetPhoto(device::ReaderHold& hold, int quality) {
  PortraitFiles files = CardPortraitFiles(hold, service::workingFolder());
  BlockDecode decode = WriteBlockAndDecode(hold, files, true);
  if (!decode.decoder_called) return decode.result;
  if (decode.result != kPortraitDecoded) {
    // A decoder that failed may have left part of a picture.
    DropFile(files.decoded, files);
    return GetPhoto2(hold, quality);
  }
  hold.state().RCardMsg.PhotoBase64.clear();
  return StorePortrait(hold, files, quality);
}

int32_t GetPhoto2(device::ReaderHold& hold, int quality) {
  PortraitFiles files = CardPortraitFiles(hold, service::getCurrentDirectory());
  const std::string jpeg = files.decoded.substr(0, files.decoded.size() - 4) + ".jpg";
  FilesBesideProgram record({files.block, files.decoded, jpeg});
  BlockDecode decode = WriteBlockAndDecode(hold, files, true);
  if (!decode.decoder_called) return decode.result;
  hold.state().RCardMsg.PhotoBase64.clear();
  if (decode.result == kPortraitDecoded) return StorePortrait(hold, files, quality);
  DropFile(files.decoded, files);
  return decode.result;
}

int32_t GetPhoto1(device::ReaderHold& hold, const std::string& decoded_path) {
  PortraitFiles files{service::workingFile(std::string(kCardFaceBlockName)), decoded_path, ""};
  return WriteBlockAndDecode(hold, files, false).result;
}

std::string CardFacePortraitPath() {
  return service::workingFile(std::string(kCardFaceBmpName));
}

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
    case kPortraitNotEncoded: return "相片编码错误";
    default: return "无法解析的错误";
  }
}

}  // namespace pelquin::readerdll
