/*
 * Carries out the reader's card operations on two files in the state folder, one with the card's
 * blocks and one with the session. Each call loads what it needs and writes back what changed, so
 * a session carries over between calls through its file. M1Reset selects the card, M1Authenticate
 * opens one sector with one key, and M1ReadBlock and M1WriteBlock then work inside that sector.
 * M1Halt, a wrong key or a change of card ends the session, and the sequence starts again from
 * M1Reset.
 */
#include "sim/core/m1_reader.h"

#include <cstring>
#include <sstream>

#include "sim/core/reader_device.h"
#include "sim/core/text_codec.h"

namespace pelquin::sim {

namespace {

constexpr const char* kCardFile = "m1-card";
constexpr const char* kSessionFile = "m1-session";

// What the reader remembers of the card: selected, and the sector an
// authentication opened with which key.
struct Session {
  bool selected = false;
  std::optional<int> sector;
  M1KeyKind key = M1KeyKind::kA;
};

std::string PathOf(SimState& state, const char* name) {
  return platform::Env::Default()->JoinPath(state.folder(), name);
}

std::string ReadFile(SimState& state, const char* name) {
  std::string text;
  // A missing file and an unreadable one both give empty text, which callers take as no card or no
  // session.
  if (!platform::Env::Default()->ReadFile(PathOf(state, name), &text).ok()) text.clear();
  return text;
}

platform::Status WriteFile(SimState& state, const char* name, const std::string& text) {
  platform::Status s = state.EnsureFolder();
  if (!s.ok()) return s;
  return platform::Env::Default()->WriteFileAtomically(PathOf(state, name), text);
}

platform::Status RemoveFile(SimState& state, const char* name) {
  platform::Env* env = platform::Env::Default();
  std::string path = PathOf(state, name);
  // Nothing to remove counts as success, so a session can be cleared twice.
  if (!env->PathExists(path, nullptr)) return platform::Status::Ok();
  return env->RemoveFile(path);
}

// "selected", or "sector S key A|B".
Session LoadSession(SimState& state) {
  Session session;
  std::istringstream in(ReadFile(state, kSessionFile));
  std::string word;
  // Any first word means selected. "sector 5 key B" also opens sector 5, while "sector 99 key B"
  // is out of range and leaves the card selected with no sector open.
  if (!(in >> word)) return session;
  session.selected = true;
  int sector = -1;
  std::string key;
  if (word == "sector" && in >> sector >> word >> key && sector >= 0 && sector < kM1Sectors) {
    session.sector = sector;
    session.key = key == "B" ? M1KeyKind::kB : M1KeyKind::kA;
  }
  return session;
}

void SaveSession(SimState& state, const Session& session) {
  // An unselected session is stored as the absence of the file.
  if (!session.selected) {
    RemoveFile(state, kSessionFile);
    return;
  }
  std::string text = "selected\n";
  if (session.sector) {
    text = "sector " + std::to_string(*session.sector) + " key " +
           (session.key == M1KeyKind::kA ? "A" : "B") + "\n";
  }
  WriteFile(state, kSessionFile, text);
}

bool ValidBlock(int32_t block) { return block >= 0 && block < kM1Blocks; }

// The checks every block operation shares; the card on success.
int32_t CheckAccess(SimState& state, int32_t port, int32_t block, const void* buffer,
                    M1Card* card, Session* session) {
  // The order decides which code is returned when several things are wrong: the reader first, then
  // the arguments, the card and the session.
  if (!ReaderAnswersOn(state, port)) return kM1NoReader;
  if (buffer == nullptr || !ValidBlock(block)) return kM1BadArgument;
  auto loaded = LoadM1Card(state);
  if (!loaded) return kM1NoCard;
  *card = *loaded;
  *session = LoadSession(state);
  if (!session->selected) return kM1NotSelected;
  // An empty sector equals no number, so a card that is only selected is refused here too. With
  // sector 2 open, blocks 8 to 11 pass.
  if (session->sector != M1SectorOf(block)) return kM1NotAuthenticated;
  return kM1Done;
}

int32_t RefusalCode(M1Refusal refusal) {
  switch (refusal) {
    case M1Refusal::kNone: return kM1Done;
    case M1Refusal::kAccessDenied: return kM1AccessDenied;
    // The bytes to be written were at fault, not the key's rights, hence the argument code.
    case M1Refusal::kBadAccessBits: return kM1BadArgument;
  }
  return kM1AccessDenied;
}

}  // namespace

std::optional<M1Card> LoadM1Card(SimState& state) {
  std::string text = ReadFile(state, kCardFile);
  if (text.empty()) return std::nullopt;
  return M1CardFromText(text);
}

platform::Status PlaceM1Card(SimState& state, const M1Card& card) {
  platform::Status s = WriteFile(state, kCardFile, M1CardText(card));
  if (!s.ok()) return s;
  // The old session goes only once the new card is stored; the new card then has to be selected
  // and authenticated afresh.
  return RemoveFile(state, kSessionFile);
}

platform::Status RemoveM1Card(SimState& state) {
  platform::Status s = RemoveFile(state, kCardFile);
  if (!s.ok()) return s;
  return RemoveFile(state, kSessionFile);
}

std::string M1CardText(const M1Card& card) {
  std::string text;
  for (int block = 0; block < kM1Blocks; ++block) {
    const M1Block& bytes = card.Block(block);
    // One line per block, its number in two digits and then its bytes in hex, keys included.
    // M1CardFromText reads this form back.
    text += (block < 10 ? "0" : "") + std::to_string(block) + " " +
            ToHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) + "\n";
  }
  return text;
}

std::optional<M1Card> M1CardFromText(const std::string& text) {
  M1Card card;
  bool seen[kM1Blocks] = {};
  std::istringstream in(text);
  std::string number, hex;
  // Lines may come in any order, and a repeated block keeps its last bytes. One bad number or a
  // wrong length rejects the whole text.
  while (in >> number >> hex) {
    auto block = ParseInt32(number);
    auto bytes = FromHex(hex);
    if (!block || !ValidBlock(*block) || !bytes || bytes->size() != kM1BlockBytes) return std::nullopt;
    M1Block data;
    std::memcpy(data.data(), bytes->data(), kM1BlockBytes);
    card.SetBlock(*block, data);
    seen[*block] = true;
  }
  // A damaged file counts as no card rather than a card of zeros.
  for (bool s : seen) {
    if (!s) return std::nullopt;
  }
  return card;
}

int32_t M1Reset(SimState& state, int32_t port, uint32_t* serial, uint32_t* size) {
  if (!ReaderAnswersOn(state, port)) return kM1NoReader;
  auto card = LoadM1Card(state);
  if (!card) {
    SaveSession(state, Session{});
    return kM1NoCard;
  }
  if (serial == nullptr || size == nullptr) return kM1BadArgument;
  // A fresh session has no sector, so selecting again also closes the one that was open.
  Session selected;
  selected.selected = true;
  SaveSession(state, selected);
  *serial = card->Serial();
  *size = kM1SizeValue;
  return kM1Done;
}

int32_t M1Authenticate(SimState& state, int32_t port, int32_t key_type, int32_t block,
                       const unsigned char* key) {
  if (!ReaderAnswersOn(state, port)) return kM1NoReader;
  auto kind = M1KeyKindFromCode(key_type);
  if (key == nullptr || !kind || !ValidBlock(block)) return kM1BadArgument;
  auto card = LoadM1Card(state);
  if (!card) return kM1NoCard;
  Session session = LoadSession(state);
  if (!session.selected) return kM1NotSelected;
  // Key B is compared even where key A may read it. Authentication then succeeds, but the card
  // refuses the reads and writes that follow.
  M1Key stored = card->Key(M1SectorOf(block), *kind);
  if (std::memcmp(stored.data(), key, kM1KeyBytes) != 0) {
    // A card that fails an authentication drops out until it is selected
    // again.
    SaveSession(state, Session{});
    return kM1WrongKey;
  }
  // Replaces the sector opened before; only one is open at a time.
  session.sector = M1SectorOf(block);
  session.key = *kind;
  SaveSession(state, session);
  return kM1Done;
}

int32_t M1ReadBlock(SimState& state, int32_t port, int32_t block, unsigned char* data) {
  M1Card card;
  Session session;
  int32_t code = CheckAccess(state, port, block, data, &card, &session);
  if (code != kM1Done) return code;
  M1Block out{};
  code = RefusalCode(card.Read(block, session.key, &out));
  // The caller's buffer must hold 16 bytes and is filled only on success.
  if (code == kM1Done) std::memcpy(data, out.data(), kM1BlockBytes);
  return code;
}

int32_t M1WriteBlock(SimState& state, int32_t port, int32_t block, const unsigned char* data) {
  M1Card card;
  Session session;
  int32_t code = CheckAccess(state, port, block, data, &card, &session);
  if (code != kM1Done) return code;
  M1Block in;
  std::memcpy(in.data(), data, kM1BlockBytes);
  // Changes only the copy in memory; the card file is rewritten whole below. The session stays
  // open even when the write replaced the sector's keys.
  code = RefusalCode(card.Write(block, session.key, in));
  if (code != kM1Done) return code;
  // A block the state folder could not keep was not written.
  platform::Status s = WriteFile(state, kCardFile, M1CardText(card));
  return s.ok() ? kM1Done : kM1AccessDenied;
}

int32_t M1Halt(SimState& state, int32_t port) {
  if (!ReaderAnswersOn(state, port)) return kM1NoReader;
  // Needs no card and no earlier selection. The card file stays in place.
  SaveSession(state, Session{});
  return kM1Done;
}

}  // namespace pelquin::sim
