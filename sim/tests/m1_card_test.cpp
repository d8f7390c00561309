// The stand-in M1 card: its blocks and access bits, the reader's memory of
// the selected card and the authenticated sector across calls, the
// pelquin-sim m1 commands, and the readable log of beeps and prompts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "sim/core/m1_card.h"
#include "sim/core/m1_reader.h"
#include "sim/core/text_codec.h"
#include "sim/tests/standin_test_support.h"

namespace pelquin::sim::testing {
namespace {

// M1CardTest works on a card in memory, while M1ReaderStandinTest goes through the library's
// exports and the pelquin-sim tool, which share one reader and card state between calls. Blocks
// pass as hexadecimal text through BlockOf and HexOf, so expectations read like a card dump. A
// reader test attaches a reader and places a card, then must Reset and authenticate a sector
// before blocks of that sector can be read or written. The fixture's helpers pick the USB or the
// serial export by port.
M1Block BlockOf(const std::string& hex) {
  auto bytes = FromHex(hex);
  EXPECT_TRUE(bytes && bytes->size() == kM1BlockBytes) << hex;
  M1Block block{};
  // The length check above records a failure but does not stop, so the copy is capped at one
  // block; a short input leaves the rest zero.
  if (bytes) std::copy(bytes->begin(), bytes->begin() + std::min(bytes->size(), kM1BlockBytes), block.begin());
  return block;
}

std::string HexOf(const M1Block& block) {
  return ToHex(std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
}

TEST(M1CardTest, BlankCardHasTheSerialInBlockZeroAndFactoryTrailers) {
  M1Card card = M1Card::Blank(0x12345678);
  // The check byte in the next expectation is the XOR of the four serial bytes: 12 ^ 34 = 26, 26 ^
  // 56 = 70, 70 ^ 78 = 08.
  EXPECT_EQ(card.Serial(), 0x12345678u);
  // Serial number, its check byte, the 1K card's select and request answers.
  EXPECT_EQ(HexOf(card.Block(0)).substr(0, 16), "1234567808080400");
  for (int sector = 0; sector < kM1Sectors; ++sector) {
    // A trailer is key A in six bytes, four access bytes (ff078069 here) and key B in six bytes.
    // It is the last of a sector's four blocks, so sector 1 has block 7.
    EXPECT_EQ(HexOf(card.Block(M1TrailerOf(sector))), "ffffffffffffff078069ffffffffffff");
  }
  EXPECT_EQ(HexOf(card.Block(1)), std::string(32, '0'));
}

TEST(M1CardTest, FactoryAccessBitsOpenDataToKeyAAndLeaveKeyBReadable) {
  M1Card card = M1Card::Blank(1);
  M1Block data = BlockOf("00112233445566778899aabbccddeeff");
  M1Block out{};
  // Block 5 belongs to sector 1, so the access bits in block 7 decide here.
  EXPECT_EQ(card.Write(5, M1KeyKind::kA, data), M1Refusal::kNone);
  EXPECT_EQ(card.Read(5, M1KeyKind::kA, &out), M1Refusal::kNone);
  EXPECT_EQ(out, data);
  // Key B can be read here, so it opens nothing.
  EXPECT_EQ(card.Read(5, M1KeyKind::kB, &out), M1Refusal::kAccessDenied);
  EXPECT_EQ(card.Write(5, M1KeyKind::kB, data), M1Refusal::kAccessDenied);
  // Key A never leaves the card; access bits and key B show.
  EXPECT_EQ(card.Read(7, M1KeyKind::kA, &out), M1Refusal::kNone);
  EXPECT_EQ(HexOf(out), "000000000000ff078069ffffffffffff");
  // The manufacturer's block stays as it is.
  EXPECT_EQ(card.Write(0, M1KeyKind::kA, data), M1Refusal::kAccessDenied);
}

TEST(M1CardTest, TrailerWritesChangeKeysAndRefuseAccessBitsThatContradictThemselves) {
  M1Card card = M1Card::Blank(1);
  // Sector 1: new keys, data readable by A or B and writable by B only,
  // trailer in the hands of key B.
  EXPECT_EQ(card.Write(7, M1KeyKind::kA, BlockOf("a0a1a2a3a4a5787788" "69b0b1b2b3b4b5")),
            M1Refusal::kNone);
  // Access bytes 78 77 88 hold three bits per block, each stored plain and inverted. The plain
  // halves are C1 = 7, C2 = 8 and C3 = 8, so blocks 4 to 6 get 1-0-0 (read with A or B, write with
  // B) and the trailer gets 0-1-1 (changes with key B only).
  EXPECT_EQ(HexOf(card.Block(7)), "a0a1a2a3a4a578778869b0b1b2b3b4b5");
  M1Block data = BlockOf("0102030405060708090a0b0c0d0e0f10");
  M1Block out{};
  // Key A is tried first and must be refused; the same data then goes in with key B and is read
  // back with key A.
  EXPECT_EQ(card.Write(4, M1KeyKind::kA, data), M1Refusal::kAccessDenied);
  EXPECT_EQ(card.Write(4, M1KeyKind::kB, data), M1Refusal::kNone);
  EXPECT_EQ(card.Read(4, M1KeyKind::kA, &out), M1Refusal::kNone);
  EXPECT_EQ(out, data);
  // Key B is hidden now, and key A may no longer change the trailer.
  EXPECT_EQ(card.Read(7, M1KeyKind::kA, &out), M1Refusal::kNone);
  // Both keys read as six zero bytes; only the access bytes in the middle show.
  EXPECT_EQ(HexOf(out), "00000000000078778869000000000000");
  // Block gives the stored trailer with its real keys, so this would change nothing, and it is
  // still refused: the right to write counts, not the content.
  EXPECT_EQ(card.Write(7, M1KeyKind::kA, card.Block(7)), M1Refusal::kAccessDenied);
  // Access bytes that disagree with their inverted copies would lock the
  // sector for good: refused, the trailer unchanged.
  EXPECT_EQ(card.Write(7, M1KeyKind::kB, BlockOf("a0a1a2a3a4a5ff0781" "69b0b1b2b3b4b5")),
            M1Refusal::kBadAccessBits);
  // In ff 07 81 the C2 bits are 1, but their inverted copy is f where e would match. The
  // comparison covers all 16 bytes, so the keys sent along were not stored either.
  EXPECT_EQ(HexOf(card.Block(7)), "a0a1a2a3a4a578778869b0b1b2b3b4b5");
}

using ResetFn = int(int, unsigned int*, unsigned int*);
using AuthFn = int(int, int, int, unsigned char*);
using BlockFn = int(int, int, unsigned char*);
using HaltFn = int(int, int, int);

constexpr const char* kQor = "QorIDCardAPI.dll";

class M1ReaderStandinTest : public StandinTest {
 protected:
  // The serial is optional for the caller; the library always gets two real variables to write to.
  int Reset(int port, unsigned int* serial = nullptr) {
    unsigned int s = 0, size = 0;
    int code = Fn<ResetFn>(kQor, Usb(port) ? "Qor_USBHIDM1Reset" : "Qor_SerialM1Reset")(port, &s, &size);
    if (serial) *serial = s;
    // The size is checked only on success, since a refused reset need not set it.
    if (code == 0) EXPECT_EQ(size, kM1SizeValue);
    return code;
  }
  int Auth(int port, int key_type, int block, const std::string& key_hex) {
    // The export takes a non-const pointer, so the key goes into a local copy. The result of
    // FromHex is used unchecked, so key_hex must be valid hexadecimal.
    std::string key = *FromHex(key_hex);
    return Fn<AuthFn>(kQor, Usb(port) ? "Qor_USBHIDM1AuthenKey" : "Qor_SerialM1AuthenKey")(
        port, key_type, block, reinterpret_cast<unsigned char*>(key.data()));
  }
  int Read(int port, int block, std::string* hex) {
    // The buffer starts as zeros and is turned into text whatever the result, so a refused read
    // that writes nothing shows as 32 zeros.
    unsigned char data[16] = {};
    int code = Fn<BlockFn>(kQor, Usb(port) ? "Qor_USBHIDM1ReadBlock" : "Qor_SerialM1ReadBlock")(
        port, block, data);
    *hex = ToHex(std::string_view(reinterpret_cast<const char*>(data), 16));
    return code;
  }
  int Write(int port, int block, const std::string& hex) {
    std::string data = *FromHex(hex);
    return Fn<BlockFn>(kQor, Usb(port) ? "Qor_USBHIDM1WriteBlock" : "Qor_SerialM1WriteBlock")(
        port, block, reinterpret_cast<unsigned char*>(data.data()));
  }
  int Halt(int port) {
    return Fn<HaltFn>(kQor, Usb(port) ? "Qor_USBHIDM1Halt" : "Qor_SerialM1Halt")(port, 0, 0);
  }
  // The helpers treat 9999 as the USB reader and any other port as serial.
  static bool Usb(int port) { return port == 9999; }
};

TEST_F(M1ReaderStandinTest, TheReaderKeepsTheAuthenticatedSectorAcrossCallsUntilHalt) {
  // The same steps run over both links. Each pass places the card again, so the second starts with
  // no selection and with block 5 as the fixture has it.
  for (int port : {9999, 4}) {
    SCOPED_TRACE(port);
    MustSim({"reader", "attach", std::to_string(port)});
    MustSim({"m1", "place", Fixture("m1_member.json")});
    std::string data;
    unsigned int serial = 0;
    EXPECT_EQ(Read(port, 4, &data), kM1NotSelected);
    ASSERT_EQ(Reset(port, &serial), 0);
    EXPECT_EQ(serial, 0x12345678u);
    EXPECT_EQ(Read(port, 4, &data), kM1NotAuthenticated);
    // Key type 0 or 0x60 is key A, 1 or 0x61 key B; block 4 lies in sector 1.
    ASSERT_EQ(Auth(port, 0x60, 5, "a0a1a2a3a4a5"), 0);
    // Authenticating block 5 opens block 4 too, because both lie in sector 1 (5 / 4 = 1, 4 / 4 =
    // 1).
    ASSERT_EQ(Read(port, 4, &data), 0);
    EXPECT_EQ(data, "4d454d4245522030303031000000002a");
    // Key A may read here but not write. The refusal does not deselect the card: the next read
    // fails for lack of authentication, not of selection.
    EXPECT_EQ(Write(port, 5, "ffeeddccbbaa99887766554433221100"), kM1AccessDenied);
    EXPECT_EQ(Read(port, 8, &data), kM1NotAuthenticated);  // sector 2
    // Changing to key B needs no new Reset.
    ASSERT_EQ(Auth(port, 1, 4, "b0b1b2b3b4b5"), 0);
    ASSERT_EQ(Write(port, 5, "ffeeddccbbaa99887766554433221100"), 0);
    ASSERT_EQ(Read(port, 5, &data), 0);
    EXPECT_EQ(data, "ffeeddccbbaa99887766554433221100");
    ASSERT_EQ(Halt(port), 0);
    EXPECT_EQ(Read(port, 5, &data), kM1NotSelected);
    // The refused read must not hand out the block read just before.
    EXPECT_EQ(data, std::string(32, '0'));
  }
}

TEST_F(M1ReaderStandinTest, AWrongKeyDropsTheCardUntilTheNextReset) {
  MustSim({"reader", "attach", "9999"});
  MustSim({"m1", "place", "--blank"});
  std::string data;
  ASSERT_EQ(Reset(9999), 0);
  // The right key comes first, so that the wrong one is seen to take away a sector that was
  // already open.
  ASSERT_EQ(Auth(9999, 0, 2, "ffffffffffff"), 0);
  EXPECT_EQ(Auth(9999, 0, 2, "ffffffffff00"), kM1WrongKey);
  EXPECT_EQ(Read(9999, 2, &data), kM1NotSelected);
  ASSERT_EQ(Reset(9999), 0);
  EXPECT_EQ(Auth(9999, 0, 2, "ffffffffffff"), 0);
  EXPECT_EQ(Read(9999, 2, &data), 0);
  // Arguments the card knows nothing of.
  for (auto [key_type, block] : {std::pair{2, 2}, {0x62, 2}, {-1, 2}, {0, -1}, {0, 64}, {0, 9999}}) {
    // Sixteen sectors of four blocks make 0 to 63 the valid range, so 64 is the first block past
    // the end.
    EXPECT_EQ(Auth(9999, key_type, block, "ffffffffffff"), kM1BadArgument) << key_type << " " << block;
  }
  EXPECT_EQ(Fn<AuthFn>(kQor, "Qor_USBHIDM1AuthenKey")(9999, 0, 2, nullptr), kM1BadArgument);
  EXPECT_EQ(Fn<BlockFn>(kQor, "Qor_USBHIDM1ReadBlock")(9999, 2, nullptr), kM1BadArgument);
}

TEST_F(M1ReaderStandinTest, EachLinkServesOnlyItsOwnReader) {
  MustSim({"reader", "attach", "9999"});
  MustSim({"m1", "place", "--blank"});
  unsigned int serial = 0, size = 0;
  // A reader is attached at 9999, but the serial export does not see it and answers as if the port
  // were empty.
  EXPECT_EQ(Fn<ResetFn>(kQor, "Qor_SerialM1Reset")(9999, &serial, &size), kM1NoReader);
  EXPECT_EQ(Fn<ResetFn>(kQor, "Qor_SerialM1Reset")(3, &serial, &size), kM1NoReader);
  // The card is not placed again: attaching another reader leaves it there, as the serial reset
  // below shows.
  MustSim({"reader", "attach", "3"});
  EXPECT_EQ(Fn<ResetFn>(kQor, "Qor_USBHIDM1Reset")(3, &serial, &size), kM1NoReader);
  EXPECT_EQ(Fn<ResetFn>(kQor, "Qor_SerialM1Reset")(3, &serial, &size), 0);
  EXPECT_EQ(serial, kM1DefaultSerial);
  MustSim({"m1", "remove"});
  EXPECT_EQ(Fn<ResetFn>(kQor, "Qor_SerialM1Reset")(3, &serial, &size), kM1NoCard);
}

TEST_F(M1ReaderStandinTest, WrittenBlocksStayOnTheCardAndDumpShowsThem) {
  MustSim({"reader", "attach", "9999"});
  MustSim({"m1", "place", "--blank", "--serial", "0A0B0C0D"});
  ASSERT_EQ(Reset(9999), 0);
  // Block 62 is the last data block of sector 15, the last sector; 63 is its trailer.
  ASSERT_EQ(Auth(9999, 0, 62, "ffffffffffff"), 0);
  ASSERT_EQ(Write(9999, 62, "0123456789abcdef0123456789abcdef"), 0);
  ToolRun dump = Sim({"m1", "dump"});
  ASSERT_EQ(dump.exit_code, 0);
  EXPECT_NE(dump.output.find("sector 15\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("  62  0123456789ABCDEF0123456789ABCDEF\n"), std::string::npos);
  // The check byte is 00 here, because 0A ^ 0B ^ 0C ^ 0D cancels out.
  EXPECT_NE(dump.output.find("   0  0A0B0C0D00080400"), std::string::npos);
  // The dump shows key A in full, unlike a read through the reader.
  EXPECT_NE(dump.output.find("  63  FFFFFFFFFFFFFF078069FFFFFFFFFFFF  trailer\n"), std::string::npos);
  // Placing a card again starts a new one.
  MustSim({"m1", "place", "--blank"});
  std::string data;
  // Sector 15 was open until now, so this shows that placing a card also clears the reader's
  // selection.
  EXPECT_EQ(Read(9999, 62, &data), kM1NotSelected);
}

TEST_F(M1ReaderStandinTest, ToolRefusesBadCardsWithOneLine) {
  const std::pair<const char*, const char*> fixtures[] = {
      {"{\"serial\": \"123456\"}", "\"serial\" must be 8 hexadecimal digits"},
      {"{\"sectors\": {\"16\": {}}}", "sector \"16\""},
      {"{\"sectors\": {\"1\": {\"access\": \"FF0781\"}}}", "inverted copies"},
      {"{\"sectors\": {\"1\": {\"keyC\": \"FFFFFFFFFFFF\"}}}", "unknown key \"keyC\""},
      {"{\"blocks\": {\"7\": \"00000000000000000000000000000000\"}}", "not a data block"},
      {"{\"blocks\": {\"0\": \"00000000000000000000000000000000\"}}", "not a data block"},
      {"{\"blocks\": {\"4\": \"0011\"}}", "32 hexadecimal digits"},
      {"[1, 2]", "not a JSON object"},
  };
  // Each file breaks one rule, and the message must name that rule. Blocks 7 and 0 are refused as
  // data because one is a trailer and the other the manufacturer's block.
  for (const auto& [json, reason] : fixtures) {
    ToolRun run = Sim({"m1", "place", WriteTempFile("bad.json", json)});
    EXPECT_EQ(run.exit_code, 2) << json;
    EXPECT_NE(run.error.find(reason), std::string::npos) << json << ": " << run.error;
  }
  // The dump fails because none of the bad cards above was placed, so there is nothing to show.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"m1", "place", "--blank", "--serial", "12345"},
                                             {"m1", "dump"},
                                             {"m1", "polish"}}) {
    ToolRun run = Sim(args);
    EXPECT_EQ(run.exit_code, 2) << args.back();
    EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << run.error;
  }
}

TEST_F(M1ReaderStandinTest, CallsThatWorkLeaveNoSystemError) {
  MustSim({"reader", "attach", "9999"});
  MustSim({"m1", "place", "--blank"});
  platform::Env* env = platform::Env::Default();
  // The state folder's bookkeeping makes folders that already exist and
  // reads files that may be missing; none of that may show.
  for (int i = 0; i < 2; ++i) {
    // The error is cleared right before each call so that only that call can set it. The second
    // round meets the folders and files that the first one left.
    env->ClearLastError();
    ASSERT_EQ(Reset(9999), 0);
    EXPECT_EQ(env->LastError(), 0) << env->ErrorText(env->LastError());
    env->ClearLastError();
    ASSERT_EQ(Fn<PortFn>(kQor, "Qor_OpenPort")(9999), 0);
    EXPECT_EQ(env->LastError(), 0) << env->ErrorText(env->LastError());
  }
  // Nor does a library that converts its arguments before it starts its
  // bookkeeping, or a call the device refuses.
  std::string missing = env->JoinPath(folder_, "none.wlt");
  // Cleared after the path is built. GetBmp then fails to open the file, and even that must leave
  // no error behind.
  env->ClearLastError();
  EXPECT_EQ(Fn<GetBmpFn>("WltRS.dll", "GetBmp")(missing.c_str(), 1), -3);  // cannot open
  EXPECT_EQ(env->LastError(), 0) << env->ErrorText(env->LastError());
}

TEST_F(M1ReaderStandinTest, LogShowsWhatTheReaderSounded) {
  MustSim({"reader", "attach", "9999"});
  EXPECT_EQ(Fn<BeepFn>(kQor, "Qor_USBHIDControlBeep")(9999, 4, 1000), 0);
  EXPECT_EQ(Fn<int(int, int)>(kQor, "Qor_USBHIDSendSound")(9999, 19), 0);
  EXPECT_EQ(Fn<int(int, int)>(kQor, "Qor_USBHIDSendSound")(9999, 38), 0);
  // No reader is attached on port 1001, so the call is recorded with its result but no prompt line
  // follows.
  EXPECT_EQ(Fn<int(int, int)>(kQor, "Qor_USBHIDSendSound")(1001, 37), 1);
  ToolRun log = Sim({"log"});
  // The whole log is compared, so the attach command must leave no line in it. Prompt 38 succeeds
  // although it has no recording.
  EXPECT_EQ(log.output,
            "Qor_USBHIDControlBeep port=9999 mode=4 length=1000 -> 0x0\n"
            "  beep: length 1000 (mode 4)\n"
            "Qor_USBHIDSendSound port=9999 sound=19 -> 0x0\n"
            "  prompt 19: 左手环指\n"
            "Qor_USBHIDSendSound port=9999 sound=38 -> 0x0\n"
            "  prompt 38: (no recording)\n"
            "Qor_USBHIDSendSound port=1001 sound=37 -> 0x1\n");
}

}  // namespace
}  // namespace pelquin::sim::testing
