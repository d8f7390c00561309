/*
 * Keeps the simulated devices' state as small files in one folder, so that separate calls and
 * processes see the same reader, cards, faults and log. Getters read their file afresh, and
 * setters replace it through one shared write routine that creates the folder when needed. A
 * missing file generally means that the thing is absent or has its default value, which is why
 * removing something deletes its file. Lists of faults are read whole, changed and written back,
 * while the log is appended to and cut back only when it grows large.
 */
#include "sim/core/sim_state.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <sstream>

#include "sim/core/text_codec.h"

namespace pelquin::sim {

namespace {

// Replacing a file writes a temporary file whose name holds only the process
// id, so two threads of one process must not replace files at the same time.
std::mutex& WriteMutex() {
  // A function-local static is constructed on first use, and the language makes that construction
  // thread-safe.
  static std::mutex mutex;
  return mutex;
}

// The default security-module number of a freshly set-up reader (fictional).
constexpr unsigned char kDefaultSamId[kSamIdSize] = {0x05, 0x00, 0x01, 0x00, 0x3B, 0x9A, 0xCA, 0x00,
                                                     0x2A, 0x00, 0x00, 0x00, 0x15, 0xCD, 0x5B, 0x07};

// Lets single-value files end in a line break or be edited by hand: " 3\r\n" becomes "3". Tabs are
// kept.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  size_t start = text.find_first_not_of(" \n\r");
  return start == std::string::npos ? std::string() : text.substr(start);
}

// The whole text must be one decimal number: "12x", "-1", an empty text and a value beyond 64 bits
// all give nothing.
std::optional<uint64_t> ParseUnsigned(std::string_view text) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Empty lines are dropped and one trailing carriage return is cut, so files with Windows line ends
// parse alike. Other blanks stay.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The counterpart of SimState::Failures: fields are separated by blanks and read back by position,
// so both must change together. A function name must hold no blanks.
std::string FailuresText(const std::vector<InjectedFailure>& failures) {
  std::string text;
  for (const auto& f : failures) {
    text += f.function + " " + std::to_string(f.code) + " " + std::to_string(f.remaining) +
            (f.leaves_load_error ? " load-error" : "") + "\n";
  }
  return text;
}

}  // namespace

// A variable that is set but empty counts as unset, so the files do not end up under an empty
// path.
std::string SimState::DefaultFolder(platform::Env* env) {
  std::string folder;
  if (env->GetVariable("PELQUIN_SIM_DIR", &folder) && !folder.empty()) return folder;
  return env->JoinPath(env->DataFolder(), "sim");
}

SimState::SimState(platform::Env* env, std::string folder) : env_(env), folder_(std::move(folder)) {}

SimState SimState::OpenDefault() {
  platform::Env* env = platform::Env::Default();
  return SimState(env, DefaultFolder(env));
}

platform::Status SimState::EnsureFolder() { return env_->CreateFolders(folder_); }

std::string SimState::Path(const char* name) const { return env_->JoinPath(folder_, name); }

// Missing, unreadable and empty files all give an empty text, so callers cannot tell them apart
// and treat each as not set.
std::string SimState::ReadText(const char* name) {
  std::string contents;
  if (!env_->ReadFile(Path(name), &contents).ok()) contents.clear();
  return contents;
}

// The folder is created before the lock is taken; the lock covers only the replacing of the file.
// The mutex is not recursive, so nothing called under it may come back here.
platform::Status SimState::Write(const char* name, std::string_view contents) {
  platform::Status s = EnsureFolder();
  if (!s.ok()) return s;
  std::lock_guard<std::mutex> lock(WriteMutex());
  return env_->WriteFileAtomically(Path(name), contents);
}

platform::Status SimState::Remove(const char* name) {
  std::string path = Path(name);
  // Removing what is not there succeeds, so detaching or clearing twice is no error.
  if (!env_->PathExists(path, nullptr)) return platform::Status::Ok();
  return env_->RemoveFile(path);
}

// ---- reader ----

std::optional<int32_t> SimState::ReaderPort() {
  std::string text = Trimmed(ReadText("reader"));
  if (text.empty()) return std::nullopt;
  return ParseInt32(text);
}

platform::Status SimState::AttachReader(int32_t port) {
  return Write("reader", std::to_string(port) + "\n");
}

platform::Status SimState::DetachReader() { return Remove("reader"); }

// ---- camera ----

std::optional<std::string> SimState::CameraPicture() {
  std::string picture;
  // Reads the file directly instead of through ReadText, so an empty file still counts as a
  // camera, one that delivers an empty picture.
  if (!env_->ReadFile(Path("camera"), &picture).ok()) return std::nullopt;
  return picture;
}

platform::Status SimState::ShowOnCamera(const std::string& picture) { return Write("camera", picture); }

platform::Status SimState::RemoveCamera() { return Remove("camera"); }

// ---- fingerprint scanner ----

std::optional<PlacedFinger> SimState::Finger() {
  // Any non-empty file means that a finger is placed. Unknown keys and numbers that do not parse
  // are passed over, leaving the field at its default.
  std::string text = ReadText("finger");
  if (text.empty()) return std::nullopt;
  PlacedFinger finger;
  for (const std::string& line : Lines(text)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    // Only the first blank separates, so a person's name may itself contain blanks.
    const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
    if (key == "person") {
      finger.person = value;
    } else if (auto number = ParseInt32(value); number && key == "position") {
      finger.position = *number;
    } else if (number && key == "quality") {
      finger.quality = *number;
    }
  }
  return finger;
}

platform::Status SimState::PlaceFinger(const PlacedFinger& finger) {
  return Write("finger", "position " + std::to_string(finger.position) + "\nquality " +
                             std::to_string(finger.quality) + "\nperson " + finger.person + "\n");
}

platform::Status SimState::RemoveFinger() { return Remove("finger"); }

// ---- identity card ----

std::optional<IdentityCard> SimState::Card() {
  // Unknown keys are ignored, but a bad generation or bad hex rejects the whole card. The
  // generation and a text of 256 or 512 bytes are required; portrait and fingerprint may be
  // missing.
  std::string text = ReadText("card");
  if (text.empty()) return std::nullopt;
  IdentityCard card;
  bool has_generation = false;
  for (const std::string& line : Lines(text)) {
    size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (key == "generation") {
      auto generation = ParseUnsigned(value);
      if (!generation) return std::nullopt;
      card.generation = *generation;
      has_generation = true;
      continue;
    }
    std::string* block = key == "text"       ? &card.text
                         : key == "portrait" ? &card.portrait
                         : key == "fp"       ? &card.fingerprint
                                             : nullptr;
    if (block == nullptr) continue;
    auto bytes = FromHex(value);
    if (!bytes) return std::nullopt;
    *block = std::move(*bytes);
  }
  // A damaged file counts as no card: the reader finds nothing rather than
  // handing out a malformed block.
  if (!has_generation || (card.text.size() != 256 && card.text.size() != 512)) return std::nullopt;
  // Pads a short or missing portrait with zero bytes and cuts a long one, because ReadCard copies
  // a fixed kPortraitSize bytes from it.
  card.portrait.resize(kPortraitSize, '\0');
  if (card.fingerprint.size() > kMaxFingerprintSize) card.fingerprint.resize(kMaxFingerprintSize);
  return card;
}

platform::Status SimState::PlaceCard(const std::string& text, const std::string& portrait,
                                     const std::string& fingerprint) {
  // Any generation above the last one read is new in the field; a removed
  // card's number is gone, so count on from the larger of the two.
  uint64_t last = 0;
  if (auto current = Card()) last = current->generation;
  if (auto read = ParseUnsigned(Trimmed(ReadText("card-read")))) last = std::max(last, *read);
  // With card 7 in the field and 5 last read, the new card gets 8. If card 7 was read and then
  // removed, the read record still yields 8. With neither, numbering starts at 1.
  std::string contents = "generation " + std::to_string(last + 1) + "\n";
  contents += "text " + ToHex(text) + "\n";
  contents += "portrait " + ToHex(portrait) + "\n";
  contents += "fp " + ToHex(fingerprint) + "\n";
  return Write("card", contents);
}

platform::Status SimState::RemoveCard() { return Remove("card"); }

// Compares for inequality only: a card is old just when its generation is the one last read.
// Without a readable record, any card is new.
bool SimState::IsNewInField(const IdentityCard& card) {
  auto read = ParseUnsigned(Trimmed(ReadText("card-read")));
  return !read || *read != card.generation;
}

// Remembers a single generation, which is enough because PlaceCard numbers on from it.
void SimState::MarkRead(const IdentityCard& card) {
  Write("card-read", std::to_string(card.generation) + "\n");
}

// ---- security module ----

std::string SimState::SamId() {
  auto bytes = FromHex(Trimmed(ReadText("sam-id")));
  if (bytes && bytes->size() == kSamIdSize) return *bytes;
  return std::string(reinterpret_cast<const char*>(kDefaultSamId), kSamIdSize);
}

int32_t SimState::SamStatus() {
  auto code = ParseInt32(Trimmed(ReadText("sam-status")));
  return code ? *code : kSamStatusInOrder;
}

// The length is not checked here; bytes of another length are stored, but SamId then answers with
// the default.
platform::Status SimState::SetSamId(const std::string& bytes) {
  return Write("sam-id", ToHex(bytes) + "\n");
}

platform::Status SimState::SetSamStatus(int32_t code) {
  return Write("sam-status", std::to_string(code) + "\n");
}

// ---- failure injection ----

std::vector<InjectedFailure> SimState::Failures() {
  std::vector<InjectedFailure> failures;
  for (const std::string& line : Lines(ReadText("failures"))) {
    std::istringstream in(line);
    std::string function, code, remaining, load_error;
    in >> function >> code >> remaining >> load_error;
    auto code_value = ParseInt32(code);
    auto remaining_value = ParseInt32(remaining);
    if (function.empty() || !code_value || !remaining_value) continue;
    failures.push_back({function, *code_value, *remaining_value, load_error == "load-error"});
  }
  return failures;
}

platform::Status SimState::AddFailure(const InjectedFailure& failure) {
  std::vector<InjectedFailure> failures = Failures();
  // A new injection for a function replaces the earlier one.
  std::erase_if(failures, [&](const InjectedFailure& f) { return f.function == failure.function; });
  failures.push_back(failure);
  return Write("failures", FailuresText(failures));
}

platform::Status SimState::ClearFailures() { return Remove("failures"); }

// A positive count is the number of calls still to fail, a negative one fails until cleared or
// replaced, and zero never fails. With a count of 2, the first call stores 1, the second removes
// the entry, and the third goes through.
std::optional<InjectedFailure> SimState::TakeFailure(std::string_view function) {
  std::vector<InjectedFailure> failures = Failures();
  auto it = std::find_if(failures.begin(), failures.end(),
                         [&](const InjectedFailure& f) { return f.function == function; });
  if (it == failures.end() || it->remaining == 0) return std::nullopt;
  // Copied before the count changes, because erasing the entry invalidates the iterator. The
  // caller therefore sees the count as it was before this call.
  InjectedFailure taken = *it;
  if (it->remaining > 0) {
    if (--it->remaining == 0) failures.erase(it);
    Write("failures", FailuresText(failures));
  }
  return taken;
}

// ---- misbehaviour ----

namespace {

struct KindWord {
  MisbehaviourKind kind;
  std::string_view word;
};
// One table serves both directions, so a new kind added here is written and read with the same
// word.
constexpr KindWord kKindWords[] = {
    {MisbehaviourKind::kHang, "hang"},   {MisbehaviourKind::kStall, "stall"},
    {MisbehaviourKind::kCrash, "crash"}, {MisbehaviourKind::kExit, "exit"},
    {MisbehaviourKind::kGarbage, "garbage"},
};

std::string MisbehavioursText(const std::vector<Misbehaviour>& list) {
  std::string text;
  for (const Misbehaviour& m : list) {
    text += m.function + " " + std::string(MisbehaviourWord(m.kind)) + " " +
            std::to_string(m.value) + "\n";
  }
  return text;
}

}  // namespace

// The views point at string literals, so they stay valid for the life of the program. The final
// return answers for a kind that the table does not hold.
std::string_view MisbehaviourWord(MisbehaviourKind kind) {
  for (const KindWord& k : kKindWords) {
    if (k.kind == kind) return k.word;
  }
  return "hang";
}

std::optional<MisbehaviourKind> MisbehaviourFromWord(std::string_view word) {
  for (const KindWord& k : kKindWords) {
    if (k.word == word) return k.kind;
  }
  return std::nullopt;
}

// A line with an unknown word or a bad number is skipped. The number is required for every kind,
// even those that make no use of it, and the writer always supplies it.
std::vector<Misbehaviour> SimState::Misbehaviours() {
  std::vector<Misbehaviour> list;
  for (const std::string& line : Lines(ReadText("misbehaviours"))) {
    std::istringstream in(line);
    std::string function, word, value;
    in >> function >> word >> value;
    auto kind = MisbehaviourFromWord(word);
    auto number = ParseInt32(value);
    if (function.empty() || !kind || !number) continue;
    list.push_back({function, *kind, *number});
  }
  return list;
}

// Parses the file on each call, which is how a hanging DeviceCall notices that another process has
// cleared its hang.
std::optional<Misbehaviour> SimState::MisbehaviourOf(std::string_view function) {
  for (const Misbehaviour& m : Misbehaviours()) {
    if (m.function == function) return m;
  }
  return std::nullopt;
}

platform::Status SimState::AddMisbehaviour(const Misbehaviour& misbehaviour) {
  std::vector<Misbehaviour> list = Misbehaviours();
  // Keeps at most one entry per function, so MisbehaviourOf, which returns the first match, finds
  // the newest setting.
  std::erase_if(list, [&](const Misbehaviour& m) { return m.function == misbehaviour.function; });
  list.push_back(misbehaviour);
  return Write("misbehaviours", MisbehavioursText(list));
}

platform::Status SimState::ClearMisbehaviour(std::string_view function) {
  std::vector<Misbehaviour> list = Misbehaviours();
  std::erase_if(list, [&](const Misbehaviour& m) { return m.function == function; });
  // Deleting the file with its last entry brings back the state of a folder where nothing was ever
  // set; this also works when the file was already missing.
  return list.empty() ? Remove("misbehaviours") : Write("misbehaviours", MisbehavioursText(list));
}

platform::Status SimState::ClearMisbehaviours() { return Remove("misbehaviours"); }

// ---- recorded calls ----

void SimState::Record(std::string_view line) {
  // Appending is one write, cheap and safe against other writers; the log
  // is cut back to its newest lines only once it has grown well past them.
  std::string entry(line);
  entry.push_back('\n');
  int64_t size = 0;
  if (!env_->AppendToFile(Path("log"), entry, &size).ok()) {
    // The folder is created only after a failed append, so the usual call costs a single write. If
    // the second try fails too, the line is dropped and the caller carries on.
    if (!EnsureFolder().ok() || !env_->AppendToFile(Path("log"), entry, &size).ok()) return;
  }
  if (size < kLogTrimBytes) return;
  // Keep the newest lines that fit in half the limit, so that the next cut
  // is again far away however long the lines are.
  std::vector<std::string> lines = Lines(ReadText("log"));
  size_t first = lines.size() > kMaxLogLines ? lines.size() - kMaxLogLines : 0;
  int64_t kept = 0;
  size_t start = lines.size();
  // Walks back from the newest line, counting one byte more per line for its line break. If half
  // the limit were 100 bytes and lines had 39, each would cost 40: two fit with 80, and a third
  // would make 120. The `first` bound also caps the number of lines. A newest line longer than
  // half the limit leaves nothing to keep.
  while (start > first && kept + static_cast<int64_t>(lines[start - 1].size()) + 1 <= kLogTrimBytes / 2) {
    --start;
    kept += static_cast<int64_t>(lines[start].size()) + 1;
  }
  std::string text;
  for (size_t i = start; i < lines.size(); ++i) text += lines[i] + "\n";
  Write("log", text);
}

std::string SimState::Log() { return ReadText("log"); }

platform::Status SimState::ClearLog() { return Remove("log"); }

}  // namespace pelquin::sim
