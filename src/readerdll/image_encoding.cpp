#include "readerdll/image_encoding.h"

#include <turbojpeg.h>

#include <memory>
#include <string_view>

#include "codec/base64.h"
#include "readerdll/working_files.h"
#include "service/logger.h"

namespace pelquin::readerdll {

namespace {

// TurboJPEG reports failures as text; the code only says "failed".
constexpr int kCodecError = -1;

std::string JpegPathFor(const std::string& bmp_path) {
  constexpr std::string_view kBmpSuffix = ".bmp";
  std::string_view path = bmp_path;
  if (path.ends_with(kBmpSuffix)) path.remove_suffix(kBmpSuffix.size());
  return std::string(path) + ".jpg";
}

struct TurboJpegFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
struct TurboJpegDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJpegBuffer = std::unique_ptr<unsigned char, TurboJpegFree>;

platform::Status CodecError(tjhandle handle) {
  return platform::Status::Error(kCodecError, tjGetErrorStr2(handle));
}

}  // namespace

CompressedImage compressBmp(const std::string& bmp_path, int quality) {
  CompressedImage out{JpegPathFor(bmp_path), platform::Status::Ok()};

  int width = 0;
  int height = 0;
  int pixel_format = TJPF_UNKNOWN;
  TurboJpegBuffer pixels(tjLoadImage(bmp_path.c_str(), &width, 1, &height, &pixel_format, 0));
  if (!pixels) {
    out.error = CodecError(nullptr);
    return out;
  }

  std::unique_ptr<void, TurboJpegDestroy> compressor(tjInitCompress());
  if (!compressor) {
    out.error = CodecError(nullptr);
    return out;
  }
  int subsampling = pixel_format == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_420;
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  int rc = tjCompress2(compressor.get(), pixels.get(), width, 0, height, pixel_format, &jpeg,
                       &jpeg_size, subsampling, quality, 0);
  TurboJpegBuffer jpeg_owner(jpeg);
  if (rc != 0) {
    out.error = CodecError(compressor.get());
    return out;
  }

  std::string_view bytes(reinterpret_cast<const char*>(jpeg), jpeg_size);
  // The holder's portrait: the owner's alone, for as long as it is there.
  out.error =
      platform::Env::Default()->WriteFile(out.jpeg_path, bytes, platform::FileAccess::kOwnerOnly);
  return out;
}

std::string Img2Base64(const std::string& path, int quality, std::string_view card_number) {
  std::string encoded_path = path;
  if (quality != kKeepBmpQuality) {
    CompressedImage jpeg = compressBmp(path, quality);
    if (!jpeg.error.ok()) {
      service::Log(MaskCardNumber("compressBmp fail,err= " + jpeg.error.message, card_number));
      return "";
    }
    encoded_path = jpeg.jpeg_path;
  }
  std::string bytes;
  if (!platform::Env::Default()->ReadFile(encoded_path, &bytes).ok()) bytes.clear();
  removeIfExist(encoded_path, card_number);
  return codec::Base64Encode(bytes);
}

}  // namespace pelquin::readerdll
