#include "readerdll/image_encoding.h"

#include <turbojpeg.h>

#include <memory>
#include <string_view>

#include "codec/base64.h"
#include "readerdll/bmp_decoder.h"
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

// One compressor per thread, made at its first picture and kept: making one
// sets up the encoder's tables and memory pools, a good part of what a
// portrait costs to encode. A compressor stays usable after a failed image.
tjhandle ThreadCompressor() {
  thread_local std::unique_ptr<void, TurboJpegDestroy> compressor;
  if (!compressor) compressor.reset(tjInitCompress());
  return compressor.get();
}

}  // namespace

CompressedImage compressBmp(const std::string& bmp_path, int quality) {
  CompressedImage out{JpegPathFor(bmp_path), platform::Status::Ok()};

  // Read through the platform layer, not by the codec's own file open, which
  // on Windows names files in the ANSI code page and so misses a data
  // folder under a user name that code page cannot spell.
  std::string bmp;
  if (platform::Status read = platform::Env::Default()->ReadFile(bmp_path, &bmp); !read.ok()) {
    out.error = read;
    return out;
  }
  BmpImage image;
  if (platform::Status decoded = DecodeBmp(bmp, &image); !decoded.ok()) {
    out.error = decoded;
    return out;
  }

  tjhandle compressor = ThreadCompressor();
  if (compressor == nullptr) {
    out.error = CodecError(nullptr);
    return out;
  }
  const bool gray = image.format == BmpPixels::kGray;
  const int pixel_format = gray ? TJPF_GRAY : image.format == BmpPixels::kBgr ? TJPF_BGR : TJPF_BGRX;
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  int rc = tjCompress2(compressor, image.pixels.data(), image.width, 0, image.height,
                       pixel_format, &jpeg, &jpeg_size, gray ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
  TurboJpegBuffer jpeg_owner(jpeg);
  if (rc != 0) {
    out.error = CodecError(compressor);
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
