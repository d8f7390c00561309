/*
 * Answers a GET with a file from disk, whole or in part, or with a 304 when the caller's copy is
 * still current. A folder route first passes its URL path through the cleaning step, whose result
 * is then joined to the folder; a single-file route passes an empty relative path. Each open file
 * takes a slot from one process-wide budget, and the slot travels with the file object, so it
 * comes back when the last owner of the answer's body lets go, not when the serving function
 * returns.
 */
#include "webapi/static_files.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/env.h"
#include "net/http_date.h"
#include "net/query.h"
#include "net/shared_budget.h"

namespace pelquin::webapi {

namespace {

struct ByteRange {
  uint64_t first, last;  // inclusive
};

enum class RangeResult { kNone, kSatisfiable, kUnsatisfiable };

// Answers sent from a file at once, over every connection of every server:
// each holds a descriptor until it has gone out. No one client (see
// net::BudgetHolder) holds more than a quarter of them.
constexpr int kMaxOpenFileBodies = 128;

// Created on first use and never deleted, so that a file closed late, even during process exit,
// can still give its slot back. With 128 slots one holder gets at most 32.
net::SharedBudget& FileSlots() {
  static auto* slots = new net::SharedBudget(kMaxOpenFileBodies, kMaxOpenFileBodies / 4);
  return *slots;
}

// A file of an answer, counted for its holder while it is open.
class CountedFile : public platform::RandomAccessFile {
 public:
  // Takes no slot itself: the caller must have taken one for the same holder, which the destructor
  // gives back.
  CountedFile(std::unique_ptr<platform::RandomAccessFile> file, std::string holder)
      : file_(std::move(file)), holder_(std::move(holder)) {}
  ~CountedFile() override { FileSlots().Give(holder_, 1); }
  uint64_t Size() const override { return file_->Size(); }
  platform::Status Read(uint64_t offset, size_t n, std::string* out) const override {
    return file_->Read(offset, n, out);
  }

 private:
  std::unique_ptr<platform::RandomAccessFile> file_;
  std::string holder_;
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range; several ranges or a
// malformed header are answered with the whole file.
RangeResult ParseRange(std::string_view header, uint64_t size, ByteRange* range) {
  // Three outcomes: none means the header is ignored, satisfiable fills the range, unsatisfiable
  // leads to a 416. The range is written only when satisfiable, and then first <= last < size
  // holds.
  const std::string_view prefix = "bytes=";
  if (header.substr(0, prefix.size()) != prefix) return RangeResult::kNone;
  std::string_view spec = header.substr(prefix.size());
  if (spec.find(',') != std::string_view::npos) return RangeResult::kNone;
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeResult::kNone;
  auto parse = [](std::string_view digits, uint64_t* value) {
    // Eighteen digits always fit in 64 bits, so the sum below cannot overflow; a longer number
    // counts as malformed.
    if (digits.empty() || digits.size() > 18) return false;
    uint64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = v;
    return true;
  };
  std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
  uint64_t first = 0, last = 0;
  if (a.empty()) {
    uint64_t suffix;
    if (!parse(b, &suffix)) return RangeResult::kNone;
    if (suffix == 0 || size == 0) return RangeResult::kUnsatisfiable;
    // The last n bytes: with a size of 1000, "bytes=-200" gives 800 to 999, and "bytes=-5000"
    // starts at 0 and covers the whole file.
    first = suffix >= size ? 0 : size - suffix;
    last = size - 1;
  } else {
    if (!parse(a, &first)) return RangeResult::kNone;
    if (b.empty()) {
      // For an empty file the 0 is only a placeholder that avoids wrapping below zero; the check
      // of first against size then refuses the range.
      last = size == 0 ? 0 : size - 1;
    } else if (!parse(b, &last) || last < first) {
      return RangeResult::kNone;
    }
    // Past this check size is at least 1, so size - 1 cannot wrap. An end beyond the file is cut:
    // "bytes=900-5000" of 1000 bytes becomes 900 to 999.
    if (first >= size) return RangeResult::kUnsatisfiable;
    last = std::min(last, size - 1);
  }
  *range = {first, last};
  return RangeResult::kSatisfiable;
}

}  // namespace

// Decodes before splitting, so an escaped dot or slash is treated like a plain one and cannot slip
// past the ".." handling. A backslash is refused because Windows takes it as a separator, a NUL
// because it would end the path early in C calls. For example "/a/./b//../c" becomes "a/c". An
// empty result is valid and means the folder itself.
std::optional<std::string> CleanRelativePath(std::string_view encoded_path) {
  auto decoded = net::PercentDecode(encoded_path, false);
  if (!decoded) return std::nullopt;
  if (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= lets the piece after the last slash, or an empty path, take its turn; start then moves
  // to size + 1 and ends the loop.
  while (start <= decoded->size()) {
    size_t slash = decoded->find('/', start);
    if (slash == std::string::npos) slash = decoded->size();
    std::string part = decoded->substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Rooted: ".." at the top stays at the top, as a cleaned URL path does.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string joined;
  for (const auto& p : parts) {
    if (!joined.empty()) joined.push_back('/');
    joined += p;
  }
  return joined;
}

std::string ContentTypeFor(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(file_name.substr(dot + 1));
  // The unsigned char matters: tolower is undefined for negative values other than EOF, which a
  // plain char of a non-ASCII name may hold.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "text/xml; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

// Hex of time and size within quotes, which belong to the tag: time 255 and size 4096 give
// "ff-1000". Two full 64-bit values need 36 bytes with the closing NUL, so the buffer is large
// enough.
std::string EntityTag(int64_t modified, uint64_t size) {
  char tag[48];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", static_cast<unsigned long long>(modified),
                static_cast<unsigned long long>(size));
  return tag;
}

bool IfNoneMatchHolds(std::string_view header, std::string_view tag) {
  // A list of tags, each maybe weak (W/"..."), or "*": the comparison is
  // the weak one, as a GET's If-None-Match asks.
  size_t start = 0;
  // Splitting at each comma is enough here, since the tags compared with hold only hex digits, a
  // dash and quotes.
  while (start < header.size()) {
    size_t comma = header.find(',', start);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view item = header.substr(start, comma - start);
    start = comma + 1;
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == "*") return true;
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == tag) return true;
  }
  return false;
}

std::optional<net::HttpAnswer> ServeFile(const std::string& folder, const std::string& relative,
                                    const net::HttpRequest& request) {
  auto* env = platform::Env::Default();
  std::string path = relative.empty() ? folder : env->JoinPath(folder, relative);
  if (env->IsFolder(path)) path = env->JoinPath(path, "index.html");
  int64_t modified = 0;
  // The second folder test catches an index.html that is itself a folder. No value returned means
  // the caller answers 404.
  if (!env->FileModifiedTime(path, &modified).ok() || env->IsFolder(path)) return std::nullopt;

  const std::string holder = net::BudgetHolder(request);
  // The slot is taken before the file is opened, so the number of open files stays within the
  // budget even when many workers get here at once.
  if (!FileSlots().Take(holder, 1)) {
    net::HttpAnswer busy;
    busy.status = 503;
    busy.SetHeader("Content-Type", "text/plain; charset=utf-8");
    busy.SetHeader("Retry-After", "1");
    busy.body = "Service Unavailable";
    return busy;
  }
  std::unique_ptr<platform::RandomAccessFile> opened;
  if (!env->NewRandomAccessFile(path, &opened).ok()) {
    // No counted file exists yet to return the slot, so it is given back by hand; once the object
    // is made, its destructor does it on every path.
    FileSlots().Give(holder, 1);
    return std::nullopt;
  }
  auto counted = std::make_shared<CountedFile>(std::move(opened), holder);
  const uint64_t size = counted->Size();

  net::HttpAnswer answer;
  const std::string last_modified = net::FormatHttpDate(modified);
  const std::string tag = EntityTag(modified, size);
  answer.SetHeader("Last-Modified", last_modified);
  answer.SetHeader("ETag", tag);
  // Every use asks again, and an unchanged file costs a 304: an upgraded
  // page or client module is picked up at once.
  answer.SetHeader("Cache-Control", "no-cache");
  answer.SetHeader("Accept-Ranges", "bytes");
  answer.SetHeader("Content-Type", ContentTypeFor(path));

  const std::string if_none_match = request.Header("If-None-Match");
  // If-Modified-Since counts only when If-None-Match is absent, as HTTP asks: a tag that differs
  // means changed, whatever the date says.
  const bool unchanged =
      !if_none_match.empty()
          ? IfNoneMatchHolds(if_none_match, tag)
          : [&] {
              auto since = net::ParseHttpDate(request.Header("If-Modified-Since"));
              return since && modified <= *since;
            }();
  // The answer carries no file, so the file is closed and its slot freed as this returns.
  if (unchanged) {
    answer.status = 304;
    return answer;
  }
  // Sent piece by piece as the connection takes it, never read whole.
  net::FileBody body{std::move(counted), 0, size};

  std::string range_header = request.Header("Range");
  std::string if_range = request.Header("If-Range");
  // If-Range must equal the current date or tag exactly. Otherwise the range is ignored and the
  // whole file goes out, so a caller never joins pieces of two versions.
  if (!range_header.empty() && (if_range.empty() || if_range == last_modified || if_range == tag)) {
    ByteRange range{};
    switch (ParseRange(range_header, size, &range)) {
      case RangeResult::kSatisfiable:
        answer.status = 206;
        answer.SetHeader("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                              std::to_string(range.last) + "/" +
                                              std::to_string(size));
        body.offset = range.first;
        // Both ends are inclusive, hence the + 1: 0 to 99 is 100 bytes.
        body.length = range.last - range.first + 1;
        answer.file_body = std::move(body);
        return answer;
      case RangeResult::kUnsatisfiable:
        answer.status = 416;
        answer.SetHeader("Content-Range", "bytes */" + std::to_string(size));
        answer.SetHeader("Content-Type", "text/plain; charset=utf-8");
        answer.body = "Requested Range Not Satisfiable";
        return answer;
      // An ignored header falls through to the whole file below.
      case RangeResult::kNone:
        break;
    }
  }
  answer.file_body = std::move(body);
  return answer;
}

}  // namespace pelquin::webapi
