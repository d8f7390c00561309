// Reading an identity document end to end: open the port, look for a card,
// select and read it, add the card faces and the portrait, close the port.
// The endpoint repeats attempts for a caller-chosen time; the push channel
// reads once per call through `readcard`. Every function here takes the
// reader hold: the record is the held state, and the working files are shared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/reader_hold.h"
#include "webapi/envelope.h"

namespace pelquin::webapi {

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
// (the held state's RCardMsg) holds the answer; otherwise `failure` is the last attempt's.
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
CardReadAnswer ReadCardWithRetries(device::ReaderHold& hold, const CardReadRequest& request,
                                   int64_t arrival_seconds);

// One read for the push channel, without card faces, at portrait quality 100.
struct ReadcardResult {
  std::optional<std::string> json;   // the record's compact JSON text
  std::optional<std::string> error;  // "打开端口错误" when the port cannot be opened
};
// Exactly one of: JSON and no error (a card was read); the port error, or
// the reader's no-answer message, and no JSON; neither (no card under the devices' readOnce switch, which the push
// channel's readOnce event sets, or the read failed).
ReadcardResult readcard(device::ReaderHold& hold, bool fingerprint);

// The answer fields of a successful read whose portrait result is `portrait`
// (-10: not decoded on request): code "0", retcode "0x90 0x<portrait>",
// retmsg "操作成功||<portrait message>".
void MarkReadSucceeded(device::ReaderHold& hold, int32_t portrait);

}  // namespace pelquin::webapi
