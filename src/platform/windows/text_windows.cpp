// Text conversion with the system's own code pages: UTF-8 (CP_UTF8), GBK
// (code page 936) and UTF-16LE, which is what wchar_t holds here.
//
// Every text goes through UTF-16. The system's converters are only handed
// well-formed pieces: what they do with invalid input differs between
// Windows versions (and a GBK lead byte before a space would swallow the
// space), so invalid pieces are found here and each becomes one
// replacement.
#include "platform/windows/text_windows.h"

#include <windows.h>

#include "platform/text_lengths.h"

namespace pelquin::platform {

namespace {

constexpr UINT kGbkCodePage = 936;
constexpr wchar_t kReplacement = 0xFFFD;

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Appends the UTF-16 of `bytes` in `code_page`; false (and nothing
// appended) when the system does not take all of it.
bool AppendDecoded(UINT code_page, const char* bytes, size_t size, std::wstring* out) {
  if (size == 0) return true;
  int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size),
                              nullptr, 0);
  if (n <= 0) return false;
  size_t at = out->size();
  out->resize(at + static_cast<size_t>(n));
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size),
                      out->data() + at, n);
  return true;
}

// UTF-8 or GBK to UTF-16: well-formed runs go to the system in one call;
// each stray byte becomes one replacement.
std::wstring DecodeMultiByte(std::string_view input, UINT code_page,
                             size_t (*char_length)(const unsigned char*, size_t)) {
  std::wstring out;
  out.reserve(input.size());
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  size_t pos = 0;
  while (pos < input.size()) {
    size_t run_end = pos;
    while (run_end < input.size()) {
      size_t length = char_length(in + run_end, input.size() - run_end);
      if (length == 0) break;
      run_end += length;
    }
    if (!AppendDecoded(code_page, input.data() + pos, run_end - pos, &out)) {
      // A well-formed pair that the code page leaves unassigned: character
      // by character, one replacement for each that does not convert.
      for (size_t at = pos; at < run_end;) {
        size_t length = char_length(in + at, run_end - at);
        if (!AppendDecoded(code_page, input.data() + at, length, &out)) out += kReplacement;
        at += length;
      }
    }
    pos = run_end;
    if (pos < input.size()) {
      out += kReplacement;
      ++pos;
    }
  }
  return out;
}

// UTF-16LE bytes to UTF-16: a lone surrogate, or an odd last byte, becomes
// one replacement.
std::wstring DecodeUtf16(std::string_view input) {
  std::wstring out;
  out.reserve(input.size() / 2 + 1);
  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  auto unit = [in](size_t at) { return static_cast<wchar_t>(in[at] | (in[at + 1] << 8)); };
  size_t pos = 0;
  while (pos + 1 < input.size()) {
    wchar_t c = unit(pos);
    if (IsHighSurrogate(c) && pos + 3 < input.size() && IsLowSurrogate(unit(pos + 2))) {
      out += c;
      out += unit(pos + 2);
      pos += 4;
    } else {
      out += IsHighSurrogate(c) || IsLowSurrogate(c) ? kReplacement : c;
      pos += 2;
    }
  }
  if (pos < input.size()) out += kReplacement;
  return out;
}

std::wstring Decode(std::string_view input, TextEncoding from) {
  switch (from) {
    case TextEncoding::kUtf8: return DecodeMultiByte(input, CP_UTF8, Utf8CharLength);
    case TextEncoding::kGbk: return DecodeMultiByte(input, kGbkCodePage, GbkCharLength);
    case TextEncoding::kUtf16Le: return DecodeUtf16(input);
  }
  return {};
}

// `wide` is well-formed UTF-16 here.
void AppendEncoded(UINT code_page, std::wstring_view wide, std::string* out) {
  if (wide.empty()) return;
  // No best fit: a character GBK lacks becomes '?', not a look-alike.
  DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* default_char = code_page == CP_UTF8 ? nullptr : "?";
  int n = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr,
                              0, default_char, nullptr);
  if (n <= 0) return;
  size_t at = out->size();
  out->resize(at + static_cast<size_t>(n));
  WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()),
                      out->data() + at, n, default_char, nullptr);
}

std::string Encode(std::wstring_view wide, TextEncoding to) {
  std::string out;
  switch (to) {
    case TextEncoding::kUtf16Le:
      out.reserve(wide.size() * 2);
      for (wchar_t c : wide) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
      }
      break;
    case TextEncoding::kUtf8: AppendEncoded(CP_UTF8, wide, &out); break;
    case TextEncoding::kGbk: {
      // GBK has no character beyond U+FFFF: each surrogate pair is one '?'
      // (the code page would give one for each half).
      size_t run = 0;
      for (size_t i = 0; i < wide.size(); ++i) {
        if (!IsHighSurrogate(wide[i])) continue;
        AppendEncoded(kGbkCodePage, wide.substr(run, i - run), &out);
        out += '?';
        ++i;  // the low half
        run = i + 1;
      }
      AppendEncoded(kGbkCodePage, wide.substr(run), &out);
      break;
    }
  }
  return out;
}

}  // namespace

std::wstring Widen(std::string_view utf8) { return DecodeMultiByte(utf8, CP_UTF8, Utf8CharLength); }

std::string Narrow(std::wstring_view utf16) {
  std::string bytes(reinterpret_cast<const char*>(utf16.data()), utf16.size() * sizeof(wchar_t));
  return Encode(DecodeUtf16(bytes), TextEncoding::kUtf8);
}

std::string ConvertTextWindows(std::string_view input, TextEncoding from, TextEncoding to) {
  if (input.empty()) return {};
  // Converting is no system call of the caller's: its last error stays.
  DWORD saved_error = GetLastError();
  std::string out = Encode(Decode(input, from), to);
  SetLastError(saved_error);
  return out;
}

}  // namespace pelquin::platform
