// PosixEnv: text conversion with iconv.
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/env_posix.h"
#include "platform/text_lengths.h"

namespace pelquin::platform {

namespace {

const char* IconvName(TextEncoding e) {
  switch (e) {
    case TextEncoding::kUtf8: return "UTF-8";
    case TextEncoding::kGbk: return "GBK";
    case TextEncoding::kUtf16Le: return "UTF-16LE";
  }
  return "UTF-8";
}

// The replacement for an input sequence that does not convert.
std::string Replacement(TextEncoding to) {
  switch (to) {
    case TextEncoding::kUtf8: return "\xEF\xBF\xBD";
    case TextEncoding::kGbk: return "?";
    case TextEncoding::kUtf16Le: return std::string("\xFD\xFF", 2);
  }
  return "?";
}

size_t InvalidUnitSize(TextEncoding from) { return from == TextEncoding::kUtf16Le ? 2 : 1; }

bool Between(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// The length in bytes of the well-formed character `in` starts with, or 0
// when it starts with none (a stray or cut-off byte).
size_t WellFormedLength(const unsigned char* in, size_t left, TextEncoding from) {
  if (left == 0) return 0;
  switch (from) {
    case TextEncoding::kUtf8:
      return Utf8CharLength(in, left);
    case TextEncoding::kUtf16Le: {
      if (left < 2) return 0;
      if (!Between(in[1], 0xD8, 0xDF)) return 2;
      bool high_then_low = Between(in[1], 0xD8, 0xDB) && left >= 4 && Between(in[3], 0xDC, 0xDF);
      return high_then_low ? 4 : 0;
    }
    case TextEncoding::kGbk:
      return GbkCharLength(in, left);
  }
  return 0;
}

// One converter per direction and thread, opened once: opening one costs
// far more than most conversions, and a converter is not safe to share.
iconv_t Converter(TextEncoding from, TextEncoding to) {
  struct Cache {
    iconv_t cd[3][3];
    Cache() {
      for (auto& row : cd) {
        for (auto& c : row) c = reinterpret_cast<iconv_t>(-1);
      }
    }
    ~Cache() {
      for (auto& row : cd) {
        for (auto& c : row) {
          if (c != reinterpret_cast<iconv_t>(-1)) iconv_close(c);
        }
      }
    }
  };
  thread_local Cache cache;
  iconv_t& cd = cache.cd[static_cast<int>(from)][static_cast<int>(to)];
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(IconvName(to), IconvName(from));
  return cd;
}

}  // namespace

std::string PosixEnv::ConvertText(std::string_view input, TextEncoding from, TextEncoding to) {
  std::string out;
  if (input.empty()) return out;
  // Converting is no system call of the caller's: its last error stays.
  struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
  } keep_errno;
  iconv_t cd = Converter(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start for each text
  std::string buffer(input.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(input.data());
  size_t in_left = input.size();
  while (in_left > 0) {
    char* out_ptr = buffer.data();
    size_t out_left = buffer.size();
    size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer.data(), buffer.size() - out_left);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (cut off at the end): one replacement for a
      // character the target lacks, one for each unit of broken input.
      size_t whole =
          WellFormedLength(reinterpret_cast<const unsigned char*>(in_ptr), in_left, from);
      size_t skip = whole > 0 ? whole : std::min(in_left, InvalidUnitSize(from));
      in_ptr += skip;
      in_left -= skip;
      out += Replacement(to);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

}  // namespace pelquin::platform
