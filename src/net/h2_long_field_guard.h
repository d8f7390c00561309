// Stands between an HTTP/2 connection and nghttp2, which refuses any header
// field longer than 64 KB by ending the whole connection (its header
// decoder cannot go on). A page may well send a longer request target (a
// photo in the query), and only that stream should fail. The guard reads
// the frames as they come and, in a request's header block, puts a short
// stand-in in place of each over-long name or value, with the same effect
// on the header table as the client's own (an entry that cannot fit
// empties the table); it tells which streams it changed, so that they are
// answered 414 or 431 and the connection goes on. Anything it does not
// understand passes unchanged, for nghttp2 to judge.
// Inside the net module only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pelquin::net {

class LongFieldGuard {
 public:
  // Bytes received, in order; what nghttp2 should read instead is appended
  // to `out`, and the streams whose head had an over-long field to
  // `refused` with the status to answer them with.
  void Filter(const uint8_t* data, size_t size, std::string* out,
              std::vector<std::pair<int32_t, int>>* refused);

 private:
  void OnFrame(std::string* out, std::vector<std::pair<int32_t, int>>* refused);
  void EndBlock(std::string* out, std::vector<std::pair<int32_t, int>>* refused);

  size_t preface_left_ = 24;  // the client's connection preface passes as it is
  bool passing_ = false;      // from here on, everything passes unchanged
  std::string frame_;         // the frame being gathered (head and payload)
  // A header block spread over HEADERS and CONTINUATION frames: the
  // frames as they came, and the block's pieces taken out of them.
  std::string block_frames_;
  std::string block_;
  int32_t block_stream_ = 0;
  uint8_t block_flags_ = 0;   // the HEADERS frame's flags
  std::string priority_;      // its priority fields, when it had them
};

}  // namespace pelquin::net
