/*
 * Carries out the `m1` subcommands on the simulator state. RunM1Command picks the action from the
 * argument count and words, and a new card is built completely before PlaceM1Card is called, so a
 * bad fixture or serial number leaves the state alone. Refusals go through Refuse with exit code
 * 2, while a failed state change goes through FromStatus with exit code 1.
 */
#include "sim/tool/m1_commands.h"

#include <cctype>

#include "sim/core/m1_reader.h"
#include "sim/core/text_codec.h"
#include "sim/tool/m1_fixture.h"

namespace pelquin::sim {

namespace {

constexpr const char* kUsage =
    "usage: m1 place FIXTURE.json | m1 place --blank [--serial HEX8] | m1 remove | m1 dump";

// CommandResult promises a one-line error, but a reason may quote file names or fixture keys that
// contain line breaks, so these become spaces before the final newline is added.
CommandResult Refuse(std::string reason) {
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return {2, {}, "pelquin-sim: " + reason + "\n"};
}

CommandResult FromStatus(const platform::Status& status) {
  if (status.ok()) return {};
  return {1, {}, "pelquin-sim: cannot write the state: " + status.message + "\n"};
}

CommandResult PlaceBlank(const std::vector<std::string>& args, SimState& state) {
  uint32_t serial = kM1DefaultSerial;
  if (args.size() == 5 && args[3] == "--serial") {
    auto bytes = FromHex(args[4]);
    if (!bytes || bytes->size() != 4) {
      return Refuse("the serial number must be 8 hexadecimal digits, not \"" + args[4] + "\"");
    }
    serial = 0;
    // The first byte ends up the most significant: "01020304" grows from 0x01 through 0x0102 and
    // 0x010203 to 0x01020304.
    for (unsigned char b : *bytes) serial = serial << 8 | b;
  } else if (args.size() != 3) {
    return Refuse(kUsage);
  }
  return FromStatus(PlaceM1Card(state, M1Card::Blank(serial)));
}

// Block 0 to 63 a line, grouped by sector, the trailers marked.
std::string Dump(const M1Card& card) {
  std::string text;
  for (int block = 0; block < kM1Blocks; ++block) {
    if (block % kM1BlocksPerSector == 0) {
      text += "sector " + std::to_string(M1SectorOf(block)) + "\n";
    }
    const M1Block& bytes = card.Block(block);
    std::string hex = ToHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Numbers below 10 get an extra space, so the hexadecimal columns line up.
    text += "  " + std::string(block < 10 ? " " : "") + std::to_string(block) + "  " + hex +
            (M1IsTrailer(block) ? "  trailer" : "") + "\n";
  }
  return text;
}

}  // namespace

CommandResult RunM1Command(const std::vector<std::string>& args, SimState& state, platform::Env* env) {
  // This test must come before the next one, which would take "--blank" for a file name. It
  // accepts extra arguments so that PlaceBlank can check them and give the usage text.
  if (args.size() >= 3 && args[1] == "place" && args[2] == "--blank") return PlaceBlank(args, state);
  if (args.size() == 3 && args[1] == "place") {
    std::string json_text;
    platform::Status s = env->ReadFile(args[2], &json_text);
    if (!s.ok()) return Refuse("cannot read the fixture \"" + args[2] + "\": " + s.message);
    M1Card card;
    s = M1CardFromFixture(json_text, &card);
    if (!s.ok()) return Refuse("fixture \"" + args[2] + "\": " + s.message);
    return FromStatus(PlaceM1Card(state, card));
  }
  if (args.size() == 2 && args[1] == "remove") return FromStatus(RemoveM1Card(state));
  if (args.size() == 2 && args[1] == "dump") {
    auto card = LoadM1Card(state);
    if (!card) return Refuse("no M1 card lies on the reader");
    return {0, Dump(*card), {}};
  }
  return Refuse(kUsage);
}

}  // namespace pelquin::sim
