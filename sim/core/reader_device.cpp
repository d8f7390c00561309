/*
 * Carries one call to the simulated reader from its injected faults to its log line, and answers
 * card searches and reads from the state folder. A call first asks for an injected result; if
 * there is none, it does its work and passes its own code to the finishing step, which logs it.
 * Searching and reading share the record of the last card read: a successful read of a card ends
 * its being new, so later searches no longer find it.
 */
#include "sim/core/reader_device.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "sim/core/text_codec.h"

namespace pelquin::sim {

namespace {

// A library that is never there, in the state folder (a path, so the
// system's search path is not asked).
constexpr const char* kMissingHelper = "PelquinMissingHelper.dll";

}  // namespace

// Members are initialised in declaration order, so the meter takes the parameter `function`; the
// member function_ does not exist yet at that point.
DeviceCall::DeviceCall(std::string_view function, std::string args)
    : cpu_meter_(function), state_(SimState::OpenDefault()), function_(function), args_(std::move(args)) {}

namespace {

// A hang looks this often whether it has been cleared.
constexpr auto kHangCheck = std::chrono::milliseconds(20);

// One generator per thread, seeded on the thread's first use, so concurrent calls share no
// generator state and need no lock.
void FillRandom(unsigned char* bytes, size_t size) {
  static thread_local std::mt19937 random(std::random_device{}());
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(random());
}

}  // namespace

// Call this once per call, before the real work, because it uses up one count of a limited
// failure. After a cleared hang, a stall or garbage, control still goes on to the injected
// failure.
std::optional<int32_t> DeviceCall::Injected() {
  if (std::optional<Misbehaviour> m = state_.MisbehaviourOf(function_)) {
    switch (m->kind) {
      case MisbehaviourKind::kHang:
        state_.Record(function_ + " hangs");
        while (true) {
          std::this_thread::sleep_for(kHangCheck);
          auto now = state_.MisbehaviourOf(function_);
          // A hang replaced by another kind also ends here, but the new kind takes effect only
          // from the next call.
          if (!now || now->kind != MisbehaviourKind::kHang) break;
        }
        break;
      case MisbehaviourKind::kStall:
        std::this_thread::sleep_for(std::chrono::milliseconds(m->value));
        break;
      case MisbehaviourKind::kCrash:
        // Logged before aborting, since Finish is never reached; the same holds for the exit
        // below.
        state_.Record(function_ + " crashes");
        std::abort();
      case MisbehaviourKind::kExit:
        state_.Record(function_ + " exits " + std::to_string(m->value));
        std::exit(m->value);
      case MisbehaviourKind::kGarbage:
        garbage_ = true;
        break;
    }
  }
  std::optional<InjectedFailure> failure = state_.TakeFailure(function_);
  if (!failure) return std::nullopt;
  args_ += args_.empty() ? "(injected)" : " (injected)";
  if (failure->leaves_load_error) {
    error_guard_.LeaveLoadErrorOf(platform::Env::Default()->JoinPath(state_.folder(), kMissingHelper));
  }
  // This already logs the call, so a caller that gets a code back should return it without calling
  // Finish again.
  return Finish(failure->code);
}

int32_t DeviceCall::Finish(int32_t code) {
  std::string line = function_;
  if (!args_.empty()) line += " " + args_;
  line += " -> " + CodeText(code);
  state_.Record(line);
  return code;
}

bool ReaderAnswersOn(SimState& state, int32_t port) {
  auto attached = state.ReaderPort();
  return attached && *attached == port;
}

FindOutcome FindCard(SimState& state, int32_t port) {
  if (!ReaderAnswersOn(state, port)) return FindOutcome::kNoReader;
  auto card = state.Card();
  if (!card || !state.IsNewInField(*card)) return FindOutcome::kNoCard;
  return FindOutcome::kNewCard;
}

// Unlike FindCard, this does not ask whether the card is new, so a card left on the reader can be
// read repeatedly. The length pointers are optional; the data buffers are not.
ReadOutcome ReadCard(SimState& state, int32_t port, const ReadBuffers& buffers, bool with_fingerprint,
                     bool garbage) {
  if (buffers.text == nullptr || buffers.portrait == nullptr) return ReadOutcome::kBadArgument;
  if (with_fingerprint && buffers.fingerprint == nullptr) return ReadOutcome::kBadArgument;
  // Comes after the argument checks, as the buffers are still written, and returns before
  // MarkRead, so a garbage read leaves a new card new.
  if (garbage) {
    FillRandom(buffers.text, kTextBufferSize);
    if (buffers.text_length) *buffers.text_length = kTextBufferSize;
    FillRandom(buffers.portrait, kPortraitSize);
    if (buffers.portrait_length) *buffers.portrait_length = kPortraitSize;
    if (with_fingerprint) {
      FillRandom(buffers.fingerprint, kMaxFingerprintSize);
      if (buffers.fingerprint_length) *buffers.fingerprint_length = kMaxFingerprintSize;
    }
    return ReadOutcome::kRead;
  }
  if (!ReaderAnswersOn(state, port)) return ReadOutcome::kNoReader;
  auto card = state.Card();
  if (!card) return ReadOutcome::kNoCard;
  size_t text_size = std::min(card->text.size(), kTextBufferSize);
  std::memcpy(buffers.text, card->text.data(), text_size);
  if (buffers.text_length) *buffers.text_length = static_cast<unsigned int>(text_size);
  // SimState::Card has brought the portrait to exactly kPortraitSize, so the fixed length stays
  // inside the string.
  std::memcpy(buffers.portrait, card->portrait.data(), kPortraitSize);
  if (buffers.portrait_length) *buffers.portrait_length = kPortraitSize;
  if (with_fingerprint) {
    size_t fp_size = std::min(card->fingerprint.size(), kMaxFingerprintSize);
    std::memcpy(buffers.fingerprint, card->fingerprint.data(), fp_size);
    if (buffers.fingerprint_length) *buffers.fingerprint_length = static_cast<unsigned int>(fp_size);
  }
  state.MarkRead(*card);
  return ReadOutcome::kRead;
}

// Only the text counts: cards that differ just in portrait or fingerprint share an identifier. The
// multiplication wraps modulo 2^64, as FNV-1a requires.
std::string CardIdentifier(const IdentityCard& card) {
  // FNV-1a over the text block, most significant byte first.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char b : card.text) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  std::string id(8, '\0');
  for (int i = 0; i < 8; ++i) id[i] = static_cast<char>((hash >> (8 * (7 - i))) & 0xFF);
  return id;
}

std::string Printable(const char* text) {
  if (text == nullptr) return "(null)";
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Line breaks would split a log line; other bytes pass, so UTF-8 paths stay readable.
    out += (c == '\n' || c == '\r') ? ' ' : static_cast<char>(c);
  }
  return out;
}

}  // namespace pelquin::sim
