#include "net/h2_long_field_guard.h"

#include <algorithm>

#include "net/session_parts.h"

namespace pelquin::net {

namespace {

constexpr size_t kFrameHead = 9;
constexpr size_t kMaxFramePayload = 16384;  // the frame size this server allows
constexpr uint8_t kHeaders = 0x1;
constexpr uint8_t kContinuation = 0x9;
constexpr uint8_t kEndStream = 0x1;
constexpr uint8_t kEndHeaders = 0x4;
constexpr uint8_t kPadded = 0x8;
constexpr uint8_t kPriority = 0x20;
// nghttp2 takes a name and value of up to 64 KB together; longer ones are
// put in place here (a little below, as they come encoded).
constexpr uint64_t kLongField = 60000;
// The largest header block gathered: a request target as long as HTTP/1.1
// takes, the header fields, and room for their encoding.
constexpr size_t kMaxBlock = kTargetLimit + kHeadFieldsLimit + 64 * 1024;
// A stand-in value: longer than any header table this server allows
// (4096 bytes), so that, like the field it replaces, it empties the table
// and is not added to it.
constexpr size_t kStandInLength = 4200;
// The static table's two ":path" entries.
constexpr uint64_t kPathIndexes[] = {4, 5};

uint8_t Byte(const std::string& bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// An HPACK integer with an N-bit prefix.
bool ReadInteger(const std::string& block, size_t& at, int prefix_bits, uint64_t* value) {
  if (at >= block.size()) return false;
  const uint64_t mask = (1u << prefix_bits) - 1;
  uint64_t v = Byte(block, at++) & mask;
  if (v < mask) {
    *value = v;
    return true;
  }
  for (int shift = 0; shift <= 28; shift += 7) {
    if (at >= block.size()) return false;
    const uint8_t c = Byte(block, at++);
    v += static_cast<uint64_t>(c & 0x7f) << shift;
    if ((c & 0x80) == 0) {
      *value = v;
      return true;
    }
  }
  return false;
}

void WriteInteger(std::string* out, uint8_t first_bits, int prefix_bits, uint64_t value) {
  const uint64_t mask = (1u << prefix_bits) - 1;
  if (value < mask) {
    out->push_back(static_cast<char>(first_bits | value));
    return;
  }
  out->push_back(static_cast<char>(first_bits | mask));
  value -= mask;
  while (value >= 128) {
    out->push_back(static_cast<char>(0x80 | (value & 0x7f)));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// An HPACK string literal: where it begins and ends, and its encoded length.
bool ReadString(const std::string& block, size_t& at, size_t* begin, uint64_t* length) {
  *begin = at;
  if (!ReadInteger(block, at, 7, length) || *length > block.size() - at) return false;
  at += static_cast<size_t>(*length);
  return true;
}

void WritePlainString(std::string* out, std::string_view text) {
  WriteInteger(out, 0x00, 7, text.size());
  out->append(text);
}

// `block` with a stand-in for each over-long field; false (and nothing
// written) when it has none or cannot be read. `status` is 414 when the
// request target was one of them, else 431.
bool ReplaceLongFields(const std::string& block, std::string* out, int* status) {
  bool replaced = false;
  *status = 431;
  size_t at = 0;
  while (at < block.size()) {
    const size_t start = at;
    const uint8_t c = Byte(block, at);
    uint64_t ignored = 0;
    if (c & 0x80) {  // indexed field
      if (!ReadInteger(block, at, 7, &ignored)) return false;
      out->append(block, start, at - start);
      continue;
    }
    if ((c & 0xe0) == 0x20) {  // table size update
      if (!ReadInteger(block, at, 5, &ignored)) return false;
      out->append(block, start, at - start);
      continue;
    }
    // A literal: with indexing (01), never indexed (0001) or without (0000).
    const int prefix_bits = (c & 0x40) ? 6 : 4;
    const uint8_t first_bits = (c & 0x40) ? 0x40 : (c & 0xf0);
    uint64_t name_index = 0, name_length = 0, value_length = 0;
    size_t name_at = 0, value_at = 0;
    if (!ReadInteger(block, at, prefix_bits, &name_index)) return false;
    if (name_index == 0 && !ReadString(block, at, &name_at, &name_length)) return false;
    if (!ReadString(block, at, &value_at, &value_length)) return false;
    if (name_length + value_length <= kLongField) {
      out->append(block, start, at - start);
      continue;
    }
    replaced = true;
    if (std::find(std::begin(kPathIndexes), std::end(kPathIndexes), name_index) !=
        std::end(kPathIndexes)) {
      *status = 414;
    }
    WriteInteger(out, first_bits, prefix_bits, name_index);
    if (name_index == 0) {
      if (name_length > kLongField / 2) {
        WritePlainString(out, "x-long-field");
      } else {
        out->append(block, name_at, value_at - name_at);
      }
    }
    WritePlainString(out, "/" + std::string(kStandInLength, 'x'));
  }
  if (!replaced) out->clear();
  return replaced;
}

}  // namespace

void LongFieldGuard::Filter(const uint8_t* data, size_t size, std::string* out,
                            std::vector<std::pair<int32_t, int>>* refused) {
  const char* bytes = reinterpret_cast<const char*>(data);
  size_t at = std::min(preface_left_, size);
  out->append(bytes, at);
  preface_left_ -= at;
  while (at < size && !passing_) {
    if (frame_.size() < kFrameHead) {
      const size_t take = std::min(kFrameHead - frame_.size(), size - at);
      frame_.append(bytes + at, take);
      at += take;
      if (frame_.size() < kFrameHead) break;
    }
    const size_t length = (size_t{Byte(frame_, 0)} << 16) | (size_t{Byte(frame_, 1)} << 8) |
                          Byte(frame_, 2);
    if (length > kMaxFramePayload) {  // nghttp2 refuses it
      passing_ = true;
      break;
    }
    const size_t take = std::min(kFrameHead + length - frame_.size(), size - at);
    frame_.append(bytes + at, take);
    at += take;
    if (frame_.size() < kFrameHead + length) break;
    OnFrame(out, refused);
    if (!passing_) frame_.clear();
  }
  if (passing_) {
    out->append(block_frames_);
    out->append(frame_);
    out->append(bytes + at, size - at);
    block_frames_.clear();
    block_.clear();
    frame_.clear();
  }
}

void LongFieldGuard::OnFrame(std::string* out, std::vector<std::pair<int32_t, int>>* refused) {
  const uint8_t type = Byte(frame_, 3);
  const uint8_t flags = Byte(frame_, 4);
  const int32_t stream = static_cast<int32_t>(((Byte(frame_, 5) & 0x7f) << 24) |
                                              (Byte(frame_, 6) << 16) | (Byte(frame_, 7) << 8) |
                                              Byte(frame_, 8));
  if (!block_frames_.empty()) {  // only the block's CONTINUATION may follow
    if (type != kContinuation || stream != block_stream_ ||
        block_.size() + frame_.size() > kMaxBlock) {
      passing_ = true;
      return;
    }
    block_frames_ += frame_;
    block_.append(frame_, kFrameHead, std::string::npos);
    if (flags & kEndHeaders) EndBlock(out, refused);
    return;
  }
  if (type != kHeaders) {
    out->append(frame_);
    return;
  }
  size_t begin = kFrameHead, end = frame_.size();
  if (flags & kPadded) {
    if (begin == end || Byte(frame_, begin) > end - begin - 1) {
      passing_ = true;
      return;
    }
    end -= Byte(frame_, begin);
    ++begin;
  }
  priority_.clear();
  if (flags & kPriority) {
    if (end - begin < 5) {
      passing_ = true;
      return;
    }
    priority_.assign(frame_, begin, 5);
    begin += 5;
  }
  block_frames_ = frame_;
  block_.assign(frame_, begin, end - begin);
  block_stream_ = stream;
  block_flags_ = flags;
  if (flags & kEndHeaders) EndBlock(out, refused);
}

void LongFieldGuard::EndBlock(std::string* out, std::vector<std::pair<int32_t, int>>* refused) {
  std::string rewritten;
  int status = 0;
  if (!ReplaceLongFields(block_, &rewritten, &status)) {
    out->append(block_frames_);
  } else {
    refused->emplace_back(block_stream_, status);
    // The new block in a HEADERS frame and as many CONTINUATION frames as
    // it needs, without the padding.
    std::string payload = priority_ + rewritten;
    size_t sent = 0;
    bool first = true;
    do {
      const size_t piece = std::min(kMaxFramePayload, payload.size() - sent);
      const bool last = sent + piece == payload.size();
      uint8_t flags = last ? kEndHeaders : 0;
      if (first) flags |= block_flags_ & (kEndStream | kPriority);
      const char head[kFrameHead] = {
          static_cast<char>(piece >> 16), static_cast<char>(piece >> 8),
          static_cast<char>(piece), static_cast<char>(first ? kHeaders : kContinuation),
          static_cast<char>(flags), static_cast<char>((block_stream_ >> 24) & 0x7f),
          static_cast<char>(block_stream_ >> 16), static_cast<char>(block_stream_ >> 8),
          static_cast<char>(block_stream_)};
      out->append(head, kFrameHead);
      out->append(payload, sent, piece);
      sent += piece;
      first = false;
    } while (sent < payload.size());
  }
  block_frames_.clear();
  block_.clear();
}

}  // namespace pelquin::net
