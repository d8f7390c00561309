// Reading an identity document end to end: open the port, look for a card,
// select and read it, add the card faces and the portrait, close the port.
// The endpoint repeats attempts for a caller-chosen time; the push channel
// reads once per call through `readcard`. Every function here expects the
// caller to hold the reader lock: the record and the working files are shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "webapi/envelope.h"

namespace pelquin::webapi {

// The push channel's "end a read when the search finds no card" switch:
// true at start, set by its readOnce event, read by `readcard`.
extern std::atomic<bool> readOnce;

// The longest wait for a card, in seconds, that /api/ReadMsg (retrying its
// read) and /api/M1Reset (retrying its reset) accept.
inline constexpr int32_t maxWaitTime = 3600;

// What the caller of the endpoint asked for.
struct CardReadRequest {
  bool card_images = false;   // front and back card faces
  bool fingerprint = false;   // the card's fingerprint block too
  bool no_photo = false;      // leave the portrait undecoded
  bool read_once = false;     // end an attempt when the search finds no card
  int32_t photo_quality = 100;
  int32_t wait_seconds = 0;   // 0: one attempt
};

// The outcome of the endpoint's attempts: on success the identity record
// (RCardMsg) holds the answer; otherwise `failure` is the last attempt's.
struct CardReadAnswer {
  bool success = false;
  RetCardMsg failure;
};

// The whole-second wall-clock time the endpoint counts its wait from.
int64_t WallClockSeconds();

// Attempts a read until one succeeds or an attempt ends with at least
// `request.wait_seconds` elapsed since `arrival_seconds` (WallClockSeconds
// when the request came). Attempts are 50 ms apart. With no reader port
// the first failure is final.
CardReadAnswer ReadCardWithRetries(const CardReadRequest& request, int64_t arrival_seconds);

// One read for the push channel, without card faces, at portrait quality 100.
struct ReadcardResult {
  std::optional<std::string> json;   // the record's compact JSON text
  std::optional<std::string> error;  // "打开端口错误" when the port cannot be opened
};
// Exactly one of: JSON and no error (a card was read); the port error and no
// JSON; neither (no card under the readOnce flag, or the read failed).
ReadcardResult readcard(bool fingerprint);

// The answer fields of a successful read whose portrait result is `portrait`
// (-10: not decoded on request): code "0", retcode "0x90 0x<portrait>",
// retmsg "操作成功||<portrait message>".
void MarkReadSucceeded(int32_t portrait);

}  // namespace pelquin::webapi
