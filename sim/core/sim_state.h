// The stand-in devices' shared state: one folder of small files that every
// stand-in library reads afresh at each call and that `pelquin-sim` writes,
// so another process can change what lies on the reader while the service
// runs. Every file is replaced whole (write, then rename).
//
// Layout of the folder ($PELQUIN_SIM_DIR, else "sim" in the data folder):
//   reader      the attached reader's port in decimal; absent: no reader
//   card        the identity card on the field; absent: none
//               "generation N", "text HEX", "portrait HEX", "fp HEX" lines
//   card-read   the generation of the last card read successfully
//   sam-id      the security module's 16-byte number as 32 hex digits
//   sam-status  what the status query answers, decimal (default 0x90)
//   failures    injected failures, "FUNCTION CODE REMAINING" a line
//               (REMAINING -1: every call until cleared)
//   misbehaviours  functions that misbehave, "FUNCTION KIND [VALUE]" a line
//               (hang, stall MS, crash, exit N, garbage)
//   camera      the picture the camera shows (a BMP or JPEG file's bytes);
//               absent: no camera
//   finger      the finger on the scanner: "position P", "quality Q",
//               "person NAME" lines; absent: no finger
//   log         the calls the stand-ins recorded, one a line, newest last
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace pelquin::sim {

inline constexpr int32_t kSamStatusInOrder = 0x90;
inline constexpr size_t kSamIdSize = 16;
inline constexpr size_t kPortraitSize = 1024;
inline constexpr size_t kMaxFingerprintSize = 1024;
// The log keeps its newest lines only: a service polling the reader every
// second would otherwise grow it without end.
inline constexpr size_t kMaxLogLines = 500;
// The call log is cut back to kMaxLogLines once it is this large.
inline constexpr int64_t kLogTrimBytes = 256 * 1024;

struct IdentityCard {
  uint64_t generation = 0;  // new with every placement
  std::string text;         // 256 or 512 bytes, as the reader returns them
  std::string portrait;     // 1024 bytes
  std::string fingerprint;  // 0 to 1024 bytes
};

struct PlacedFinger {
  int position = 11;
  int quality = 80;
  std::string person;
};

struct InjectedFailure {
  std::string function;
  int32_t code = 0;
  int32_t remaining = -1;  // -1: every call
  // The call also leaves the system error of a library load that failed
  // behind, as a maker's library whose own helper library is missing does.
  bool leaves_load_error = false;
};

// How a function misbehaves, as a maker's library sometimes does.
enum class MisbehaviourKind {
  kHang,     // never returns, until the misbehaviour is cleared
  kStall,    // returns after `value` milliseconds, normally
  kCrash,    // brings the calling process down
  kExit,     // ends the calling process with exit code `value`
  kGarbage,  // reports success with random bytes in its buffers
};

struct Misbehaviour {
  std::string function;
  MisbehaviourKind kind = MisbehaviourKind::kHang;
  int32_t value = 0;
};

// The word that names `kind` in the state file and on the command line, and back.
std::string_view MisbehaviourWord(MisbehaviourKind kind);
std::optional<MisbehaviourKind> MisbehaviourFromWord(std::string_view word);

class SimState {
 public:
  // The state folder named by $PELQUIN_SIM_DIR, else "sim" in the data folder.
  static std::string DefaultFolder(platform::Env* env);

  SimState(platform::Env* env, std::string folder);
  // The state of the default folder, through the process's environment.
  static SimState OpenDefault();

  const std::string& folder() const { return folder_; }
  // Creates the folder when it is missing.
  platform::Status EnsureFolder();

  // ---- reader ----
  std::optional<int32_t> ReaderPort();
  platform::Status AttachReader(int32_t port);
  platform::Status DetachReader();

  // ---- identity card ----
  std::optional<IdentityCard> Card();
  // Places a card; it is new in the field until it is read.
  platform::Status PlaceCard(const std::string& text, const std::string& portrait,
                             const std::string& fingerprint);
  platform::Status RemoveCard();
  // A card is new in the field until a successful read of that placement.
  bool IsNewInField(const IdentityCard& card);
  void MarkRead(const IdentityCard& card);

  // ---- security module ----
  std::string SamId();  // 16 bytes
  int32_t SamStatus();
  platform::Status SetSamId(const std::string& bytes);
  platform::Status SetSamStatus(int32_t code);

  // ---- fingerprint scanner ----
  std::optional<PlacedFinger> Finger();
  platform::Status PlaceFinger(const PlacedFinger& finger);
  platform::Status RemoveFinger();

  // ---- camera ----
  std::optional<std::string> CameraPicture();
  platform::Status ShowOnCamera(const std::string& picture);
  platform::Status RemoveCamera();

  // ---- failure injection ----
  std::vector<InjectedFailure> Failures();
  platform::Status AddFailure(const InjectedFailure& failure);
  platform::Status ClearFailures();
  // Uses up one call of a failure injected for `function`: the failure, or
  // nothing when the function should work normally.
  std::optional<InjectedFailure> TakeFailure(std::string_view function);

  // ---- misbehaviour ----
  std::vector<Misbehaviour> Misbehaviours();
  std::optional<Misbehaviour> MisbehaviourOf(std::string_view function);
  // Replaces an earlier misbehaviour of the same function.
  platform::Status AddMisbehaviour(const Misbehaviour& misbehaviour);
  platform::Status ClearMisbehaviour(std::string_view function);
  platform::Status ClearMisbehaviours();

  // ---- recorded calls ----
  void Record(std::string_view line);
  std::string Log();
  platform::Status ClearLog();

 private:
  std::string Path(const char* name) const;
  // The file's contents, or empty text when it is missing or unreadable.
  std::string ReadText(const char* name);
  platform::Status Write(const char* name, std::string_view contents);
  platform::Status Remove(const char* name);

  platform::Env* env_;
  std::string folder_;
};

}  // namespace pelquin::sim
