// The stand-in portrait decoder ("WltRS.dll"). GetBmp reads a portrait block
// file (its path in GBK) and writes the decoded 102 x 126 24-bit BMP beside
// it, under the same name with ".bmp". Results: 1 decoded; -2 the file name
// does not end in ".wlt"; -3 the block file cannot be opened; -4 the block
// is not a portrait; -1 the picture cannot be written.
#include <string>

#include "platform/env.h"
#include "sim/core/bmp.h"
#include "sim/core/portrait.h"
#include "sim/core/reader_device.h"
#include "sim/core/unload_record.h"
#include "sim/libs/export.h"

namespace {

pelquin::sim::UnloadRecord unload_record("WltRS.dll");

constexpr int kDecoded = 1;
constexpr int kDecodeFailed = -1;
constexpr int kWrongSuffix = -2;
constexpr int kCannotOpen = -3;
constexpr int kNotAPortrait = -4;

bool EndsWithWlt(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".wlt";
}

}  // namespace

PELQUIN_SIM_EXPORT int GetBmp(const char* wlt_path_gbk, int interface_kind) {
  using namespace pelquin;
  platform::Env* env = platform::Env::Default();
  std::string path = wlt_path_gbk == nullptr
                         ? std::string()
                         : env->ConvertText(wlt_path_gbk, platform::TextEncoding::kGbk,
                                            platform::TextEncoding::kUtf8);
  sim::DeviceCall call("GetBmp", "path=" + sim::Printable(path.c_str()) + " interface=" +
                                     std::to_string(interface_kind));
  if (auto code = call.Injected()) return *code;
  if (wlt_path_gbk == nullptr) return call.Finish(kCannotOpen);
  if (!EndsWithWlt(path)) return call.Finish(kWrongSuffix);
  std::string block;
  if (!env->ReadFile(path, &block).ok()) return call.Finish(kCannotOpen);
  auto face = sim::DecodePortraitBlock(block);
  if (!face) return call.Finish(kNotAPortrait);
  std::string bmp_path = path.substr(0, path.size() - 4) + ".bmp";
  std::string bmp = sim::EncodeBmp24(sim::DrawFace(*face));
  if (!env->WriteFile(bmp_path, bmp, platform::FileAccess::kEveryone).ok())
    return call.Finish(kDecodeFailed);
  return call.Finish(kDecoded);
}
