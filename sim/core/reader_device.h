// What the stand-in reader does, shared by the libraries that talk to it:
// recording each call, injected failures, and the card in the field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/core/call_cpu_meter.h"
#include "sim/core/sim_state.h"
#include "sim/core/system_error_guard.h"

namespace pelquin::sim {

// One call into a stand-in library. It reads the state afresh, answers an
// injected failure for the function, and records the call with its result in
// the log as "FUNCTION ARGS -> RESULT".
class DeviceCall {
 public:
  DeviceCall(std::string_view function, std::string args);
  SimState& state() { return state_; }
  // First the function's misbehaviour, if it has one (a hang returns once
  // it is cleared, a stall after its time; a crash or exit never returns);
  // then the code of a failure injected for it (the call is then recorded
  // with it), or nothing when the call should go on.
  std::optional<int32_t> Injected();
  // The function is to report success with random bytes in its buffers.
  bool garbage() const { return garbage_; }
  // Records the call with `code` and returns `code`.
  int32_t Finish(int32_t code);

 private:
  // First member, so it is the last to end: the call's bookkeeping is done
  // when it clears the error.
  SystemErrorGuard error_guard_;
  // Next, so the measured time covers the whole call, its bookkeeping too.
  CallCpuMeter cpu_meter_;
  SimState state_;
  std::string function_;
  std::string args_;
  bool garbage_ = false;
};

// Whether the attached reader answers on `port`.
bool ReaderAnswersOn(SimState& state, int32_t port);

enum class FindOutcome { kNoReader, kNoCard, kNewCard };
// A card counts as found only while it is new in the field.
FindOutcome FindCard(SimState& state, int32_t port);

enum class ReadOutcome { kRead, kNoReader, kNoCard, kBadArgument };
// The buffers of a card read, as the service passes them: text 512 bytes,
// portrait 1024, fingerprint 1024 (absent for a read without fingerprints).
struct ReadBuffers {
  unsigned char* text = nullptr;
  unsigned int* text_length = nullptr;
  unsigned char* portrait = nullptr;
  unsigned int* portrait_length = nullptr;
  unsigned char* fingerprint = nullptr;
  unsigned int* fingerprint_length = nullptr;
};
inline constexpr size_t kTextBufferSize = 512;
// Reads the card lying on the reader into the buffers; a successful read
// ends the card's being new in the field. With `garbage` the buffers get
// random bytes instead, card or not, and the read reports success.
ReadOutcome ReadCard(SimState& state, int32_t port, const ReadBuffers& buffers, bool with_fingerprint,
                     bool garbage = false);

// The card's 8-byte identifier, derived from its text so that a card keeps
// its identifier while different cards differ.
std::string CardIdentifier(const IdentityCard& card);

// Folds the calling library's argument text into a log-safe form: the path
// arguments the service passes can hold any byte.
std::string Printable(const char* text);

}  // namespace pelquin::sim
