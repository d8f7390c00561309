// The stand-in reader libraries, driven through pelquin-sim as the service
// and other tools would.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/card_msg.h"
#include "readerdll/fingerprint_info.h"
#include "readerdll/record_decoder.h"
#include "sim/core/portrait.h"
#include "sim/tests/standin_test_support.h"

namespace pelquin::sim::testing {
namespace {

// The two SDT and Qor families signal success differently: calls into this library answer 0x90,
// while those into the two libraries below answer 0. A check copied from one family to the other
// needs its expected code changed.
constexpr const char* kSdt = "sdtapi.dll";
constexpr const char* kQor = "QorIDCardAPI.dll";
constexpr const char* kUsb = "USBRead.dll";

// The length cells go in as 0, so a call tells the library nothing about capacity. The vectors
// must therefore hold the largest block a test places: 512 text bytes, and 1024 each for portrait
// and fingerprint. They keep that size after a short read, so a 256-byte text is followed by 256
// zeros.
struct ReadResult {
  int code = 0;
  std::vector<unsigned char> text = std::vector<unsigned char>(512, 0);
  std::vector<unsigned char> portrait = std::vector<unsigned char>(1024, 0);
  std::vector<unsigned char> fingerprint = std::vector<unsigned char>(1024, 0);
  unsigned int text_length = 0, portrait_length = 0, fingerprint_length = 0;
};

// Each helper makes one call with fresh buffers and hands back the raw code, leaving it to the
// test to decide whether that code is right. The card and reader behind the calls are set
// beforehand with MustSim.
class ReaderStandinTest : public StandinTest {
 protected:
  ReadResult SdtRead(int port) {
    ReadResult r;
    r.code = Fn<ReadFn>(kSdt, "SDT_ReadBaseMsg")(port, r.text.data(), &r.text_length,
                                                 r.portrait.data(), &r.portrait_length, 1);
    return r;
  }
  ReadResult SdtReadFp(int port) {
    ReadResult r;
    r.code = Fn<ReadFpFn>(kSdt, "SDT_ReadBaseFPMsg")(port, r.text.data(), &r.text_length,
                                                     r.portrait.data(), &r.portrait_length,
                                                     r.fingerprint.data(), &r.fingerprint_length, 1);
    return r;
  }
  ReadResult UsbRead(int port) {
    ReadResult r;
    r.code = Fn<ReadFn>(kUsb, "Qor_USBReadBaseMsg")(port, r.text.data(), &r.text_length,
                                                    r.portrait.data(), &r.portrait_length, 1);
    return r;
  }
  // Only the code matters here, so the info bytes are dropped: 0x9F for a new card, 0x80 for none,
  // 1 for a port without a reader.
  int SdtFind(int port) {
    unsigned char info[4] = {};
    return Fn<CardBufferFn>(kSdt, "SDT_StartFindIDCard")(port, info, 1);
  }
  // Answers 0 for a new card where SdtFind answers 0x9F; the codes 0x80 and 1 mean the same in
  // both.
  int QorFind(int port) {
    int cell = 0;
    return Fn<QorFindFn>(kQor, "Qor_StartFindIDCard")(port, &cell, 1);
  }
};

TEST_F(ReaderStandinTest, ReaderSearchFollowsAttachAndDetach) {
  // The addresses are fetched once, before any reader is attached. The loaded libraries must
  // notice every later change made by a separate pelquin-sim process, so one that remembered the
  // port from its first call would fail here.
  auto find_reader = Fn<FindFn>(kQor, "Qor_FindReader");
  auto sdt_open = Fn<PortFn>(kSdt, "SDT_OpenPort");
  auto qor_open = Fn<PortFn>(kQor, "Qor_OpenPort");
  // The search answers the port number itself, and 0 when no reader is attached.
  EXPECT_EQ(find_reader(), 0);
  EXPECT_EQ(sdt_open(1001), 1);

  MustSim({"reader", "attach", "1001"});
  EXPECT_EQ(find_reader(), 1001);
  EXPECT_EQ(sdt_open(1001), 0x90);
  EXPECT_EQ(sdt_open(1002), 1) << "only the attached port answers";

  // Attaching replaces the earlier reader without a detach in between, which is why port 1001
  // stops answering below.
  MustSim({"reader", "attach", "9999"});
  EXPECT_EQ(find_reader(), 9999);
  EXPECT_EQ(qor_open(9999), 0);
  EXPECT_EQ(sdt_open(1001), 1);

  // Port 3 is opened at whatever rate SDT_GetCOMBaud reports, so the two libraries have to agree
  // on it without the test fixing a number.
  MustSim({"reader", "attach", "3"});
  unsigned int baud = 0;
  EXPECT_EQ(Fn<int(int, unsigned int*)>(kSdt, "SDT_GetCOMBaud")(3, &baud), 0x90);
  EXPECT_GT(baud, 0u);
  EXPECT_EQ(Fn<int(int, int)>(kQor, "Qor_SerialOpen")(3, static_cast<int>(baud)), 0);

  MustSim({"reader", "detach"});
  EXPECT_EQ(find_reader(), 0);
  EXPECT_EQ(sdt_open(3), 1);
  EXPECT_EQ(qor_open(9999), 1);
}

// Every fixture kind reads back, through the service's own decoder, as the
// fields the fixture gives.
TEST_F(ReaderStandinTest, PlacedFixturesReadBackAsTheirFields) {
  MustSim({"reader", "attach", "1001"});
  for (const char* name : {"resident.json", "permit.json", "foreigner2017.json", "foreigner2023.json"}) {
    SCOPED_TRACE(name);
    MustSim({"card", "place", Fixture(name)});
    // The search has to come before the read, because a read uses up the card's newness. Each pass
    // places another card, so 0x9F is expected again although the last card was read and never
    // removed.
    EXPECT_EQ(SdtFind(1001), 0x9F);
    ReadResult read = SdtRead(1001);
    ASSERT_EQ(read.code, 0x90);
    EXPECT_EQ(read.text_length, 256u);
    EXPECT_EQ(read.portrait_length, 1024u);
    EXPECT_TRUE(DecodePortraitBlock(std::string(read.portrait.begin(), read.portrait.end())))
        << "the portrait block is one the stand-in decoder draws";

    device::CardMsg decoded;
    // The decoder gets the whole 512-byte buffer, not just the 256 bytes reported, so it must cope
    // with the zeros behind the text.
    ASSERT_EQ(readerdll::decodeMsg(std::span<const uint8_t>(read.text.data(), read.text.size()), &decoded), 0);
    std::string json_text;
    ASSERT_TRUE(env_->ReadFile(Fixture(name), &json_text).ok());
    auto fixture = nlohmann::json::parse(json_text);
    int compared = 0;
    // The fixture file decides what is compared: each key with a string value must name a decoded
    // field holding the same text. Values of other types, such as a fingerprint list, have no such
    // field and are passed over.
    for (const auto& [key, value] : fixture.items()) {
      if (!value.is_string()) continue;
      const std::string* field = decoded.FieldByKey(key);
      ASSERT_NE(field, nullptr) << key;
      EXPECT_EQ(*field, value.get<std::string>()) << key;
      ++compared;
    }
    // Guards against a hollow pass: with few or no string values in the fixture, the loop would
    // compare next to nothing and still succeed.
    EXPECT_GE(compared, 10);
  }
}

TEST_F(ReaderStandinTest, FingerprintBlockOfAFixtureReadsAsItsRecords) {
  MustSim({"reader", "attach", "1001"});
  MustSim({"card", "place", Fixture("resident.json")});
  ReadResult read = SdtReadFp(1001);
  ASSERT_EQ(read.code, 0x90);
  ASSERT_EQ(read.fingerprint_length, 1024u);
  EXPECT_EQ(readerdll::GetFpDescribe(read.fingerprint.data(), read.fingerprint_length),
            "指纹1:右手拇指注册成功,质量80,指纹2:左手拇指注册成功,质量72");

  MustSim({"card", "place", Fixture("permit.json")});
  // The whole result is replaced, so the 1024 from the first card cannot linger and the 0 below
  // comes from this read.
  read = SdtReadFp(1001);
  ASSERT_EQ(read.code, 0x90);
  EXPECT_EQ(read.fingerprint_length, 0u) << "a fixture without fingerprints has none";
}

// A card is found only while it is new in the field; reads go on working.
TEST_F(ReaderStandinTest, CardIsFoundOnlyWhileNewInTheField) {
  MustSim({"reader", "attach", "1001"});
  // With a reader attached and no card, a search answers 0x80 and a read 0x41; a port without a
  // reader answers a search with 1 instead.
  EXPECT_EQ(SdtFind(1001), 0x80) << "empty field";
  EXPECT_EQ(SdtRead(1001).code, 0x41);

  MustSim({"card", "place", Fixture("resident.json")});
  EXPECT_EQ(SdtFind(1001), 0x9F);
  EXPECT_EQ(SdtFind(1001), 0x9F) << "searching alone does not use the card up";
  EXPECT_EQ(SdtRead(1001).code, 0x90);
  EXPECT_EQ(SdtFind(1001), 0x80) << "the card was read";
  // Selecting does not depend on the card being new: it succeeds although the search before it
  // found nothing, and it accepts a null buffer.
  EXPECT_EQ(Fn<CardBufferFn>(kSdt, "SDT_SelectIDCard")(1001, nullptr, 1), 0x90);
  EXPECT_EQ(SdtRead(1001).code, 0x90) << "the card still lies there";

  // The same fixture with the same content counts as new again, so newness comes from the act of
  // placing and not from a change in the data.
  MustSim({"card", "place", Fixture("resident.json")});
  EXPECT_EQ(SdtFind(1001), 0x9F) << "placed again";

  MustSim({"card", "remove"});
  EXPECT_EQ(SdtFind(1001), 0x80);
  EXPECT_EQ(SdtRead(1001).code, 0x41);
  MustSim({"card", "place", Fixture("permit.json")});
  EXPECT_EQ(SdtFind(1001), 0x9F) << "a new card after a removal";
}

TEST_F(ReaderStandinTest, UsbHidReaderReportsANewCardWithZero) {
  MustSim({"reader", "attach", "9999"});
  MustSim({"card", "place", Fixture("foreigner2023.json")});
  EXPECT_EQ(QorFind(9999), 0);
  EXPECT_EQ(Fn<CardBufferFn>(kQor, "Qor_SelectIDCard")(9999, nullptr, 1), 0);
  ReadResult read = UsbRead(9999);
  ASSERT_EQ(read.code, 0);
  // 'Y' is the kind byte the encoder writes for a 2023 foreigner's card.
  EXPECT_EQ(read.text[248], 'Y');
  // The read went through USBRead.dll, yet the search in QorIDCardAPI.dll no longer finds the
  // card. Newness is shared between the libraries, not kept by each one.
  EXPECT_EQ(QorFind(9999), 0x80);
  EXPECT_EQ(UsbRead(9999).code, 0);
  EXPECT_NE(UsbRead(1001).code, 0) << "no reader on that port";
  MustSim({"card", "remove"});
  EXPECT_EQ(UsbRead(9999).code, 0x41);

  // The card identifier stays with the card and differs between cards.
  auto card_id = Fn<int(int, unsigned char*)>(kQor, "Qor_USBHIDGetSecCardID");
  unsigned char id[8] = {};
  EXPECT_NE(card_id(9999, id), 0) << "no card, no identifier";
  MustSim({"card", "place", Fixture("resident.json")});
  ASSERT_EQ(card_id(9999, id), 0);
  // The length is given because the identifier is binary and may contain a zero byte. The copy is
  // needed since the next calls overwrite the array.
  std::string first(reinterpret_cast<char*>(id), 8);
  // A second placement of the same document must give the same identifier, so one made up afresh
  // at each placement would fail here.
  MustSim({"card", "place", Fixture("resident.json")});
  ASSERT_EQ(card_id(9999, id), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 8), first);
  MustSim({"card", "place", Fixture("permit.json")});
  ASSERT_EQ(card_id(9999, id), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(id), 8), first);
}

TEST_F(ReaderStandinTest, RawBlocksReadBackByteForByte) {
  std::string text(512, '\0');
  // Multiplying by the odd number 7 runs through all 256 byte values before repeating: i = 36
  // gives 252, and i = 37 gives 259, stored as 3. Zeros and line-end bytes are thus included, and
  // a copy that stopped at or translated them would show.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  std::string portrait(1024, '\x5A');
  // Shorter than the 1024-byte buffer on purpose, so the reported length and the untouched rest
  // can both be checked.
  std::string fingerprint(300, '\x11');
  MustSim({"reader", "attach", "1001"});
  MustSim({"card", "place-raw", WriteTempFile("text.bin", text), "--portrait",
           WriteTempFile("photo.wlt", portrait), "--fp", WriteTempFile("fp.bin", fingerprint)});
  ReadResult read = SdtReadFp(1001);
  ASSERT_EQ(read.code, 0x90);
  EXPECT_EQ(std::string(read.text.begin(), read.text.end()), text);
  EXPECT_EQ(std::string(read.portrait.begin(), read.portrait.end()), portrait);
  ASSERT_EQ(read.fingerprint_length, 300u);
  EXPECT_EQ(std::string(read.fingerprint.begin(), read.fingerprint.begin() + 300), fingerprint);
  // Index 300 is the first byte behind the block and must still hold the buffer's initial zero.
  EXPECT_EQ(read.fingerprint[300], 0);

  // Without --portrait the sample portrait lies on the card.
  MustSim({"card", "place-raw", WriteTempFile("text256.bin", text.substr(0, 256))});
  read = SdtRead(1001);
  ASSERT_EQ(read.code, 0x90);
  EXPECT_EQ(read.text_length, 256u);
  EXPECT_EQ(std::string(read.portrait.begin(), read.portrait.end()), SamplePortraitBlock());
}

TEST_F(ReaderStandinTest, SecurityModuleNumberAndStatus) {
  MustSim({"reader", "attach", "9999"});
  MustSim({"sam", "set", "0500010092B73201393000004DE640BB"});
  // The digits pair up from left to right, so "0500" becomes 0x05, 0x00, with no swapping of
  // bytes.
  const unsigned char expected[16] = {0x05, 0x00, 0x01, 0x00, 0x92, 0xB7, 0x32, 0x01,
                                      0x39, 0x30, 0x00, 0x00, 0x4D, 0xE6, 0x40, 0xBB};
  unsigned char id[16] = {};
  ASSERT_EQ(Fn<CardBufferFn>(kSdt, "SDT_GetSAMID")(9999, id, 1), 0x90);
  EXPECT_EQ(std::memcmp(id, expected, 16), 0);
  // Wiped so that the second comparison cannot pass on bytes left by the first library.
  std::memset(id, 0, sizeof id);
  ASSERT_EQ(Fn<CardBufferFn>(kQor, "Qor_GetSAMID")(9999, id, 1), 0);
  EXPECT_EQ(std::memcmp(id, expected, 16), 0);

  auto status = Fn<int(int, int)>(kSdt, "SDT_GetSAMStatus");
  EXPECT_EQ(status(9999, 1), 0x90) << "in order by default";
  MustSim({"sam", "status", "0x60"});
  EXPECT_EQ(status(9999, 1), 0x60);
}

TEST_F(ReaderStandinTest, InjectedFailuresLastTheirTimesAndAreRecorded) {
  MustSim({"reader", "attach", "1001"});
  MustSim({"card", "place", Fixture("resident.json")});
  // The count belongs to this one function. The first read takes it from 2 to 1, the search
  // between leaves it alone, the second read takes it to 0, and the third reaches the card.
  MustSim({"fail", "SDT_ReadBaseMsg", "0x41", "--times", "2"});
  EXPECT_EQ(SdtRead(1001).code, 0x41);
  EXPECT_EQ(SdtFind(1001), 0x9F) << "a failed read leaves the card new";
  EXPECT_EQ(SdtRead(1001).code, 0x41);
  EXPECT_EQ(SdtRead(1001).code, 0x90);

  // Without --times the failure lasts until cleared.
  MustSim({"fail", "Qor_FindReader", "-5"});
  auto find_reader = Fn<FindFn>(kQor, "Qor_FindReader");
  EXPECT_EQ(find_reader(), -5);
  EXPECT_EQ(find_reader(), -5);
  MustSim({"fail", "clear"});
  EXPECT_EQ(find_reader(), 1001);

  ToolRun log = Sim({"log"});
  ASSERT_EQ(log.exit_code, 0);
  // The searched text ends with the line break, so the code must match in full and not as the
  // start of a longer one. Negative codes are logged in decimal, as -5 below, and the others in
  // hexadecimal.
  EXPECT_NE(log.output.find("SDT_ReadBaseMsg port=1001 (injected) -> 0x41\n"), std::string::npos)
      << log.output;
  EXPECT_NE(log.output.find("SDT_ReadBaseMsg port=1001 -> 0x90\n"), std::string::npos);
  EXPECT_NE(log.output.find("Qor_FindReader (injected) -> -5\n"), std::string::npos);
}

// A failure injected with --leave-load-error leaves the system's own error
// of a library that does not load, as a maker's library missing a helper
// library would; the next call leaves none again.
TEST_F(ReaderStandinTest, InjectedLoadErrorIsTheSystemsOwnAndLastsOneCall) {
  MustSim({"reader", "attach", "1001"});
  MustSim({"fail", "SDT_GetSAMStatus", "0x21", "--times", "1", "--leave-load-error"});
  std::unique_ptr<platform::DynamicLibrary> none;
  // Loading a library that does not exist in this test's new folder yields the platform's own
  // error code, so no number has to be written into the test.
  platform::Status expected = env_->OpenLibrary(env_->JoinPath(folder_, "Absent.dll"), &none);
  ASSERT_FALSE(expected.ok());

  // Fn may load the library and so change the last error itself. It has to run before the error is
  // cleared.
  auto status = Fn<int(int, int)>(kSdt, "SDT_GetSAMStatus");
  env_->ClearLastError();
  EXPECT_EQ(status(1001, 1), 0x21);
  EXPECT_EQ(env_->LastError(), expected.code) << env_->ErrorText(env_->LastError());
  // Without this the error left by the first call could still be standing, and the check below
  // would say nothing about the second call.
  env_->ClearLastError();
  EXPECT_EQ(status(1001, 1), 0x90);
  EXPECT_EQ(env_->LastError(), 0) << env_->ErrorText(env_->LastError());
}

TEST_F(ReaderStandinTest, BeepsAndPromptsAreRecorded) {
  MustSim({"reader", "attach", "9999"});
  EXPECT_EQ(Fn<BeepFn>(kQor, "Qor_USBHIDControlBeep")(9999, 4, 50), 0);
  EXPECT_EQ(Fn<int(int, int)>(kQor, "Qor_USBHIDSendSound")(9999, 37), 0);
  ToolRun log = Sim({"log"});
  EXPECT_NE(log.output.find("Qor_USBHIDControlBeep port=9999 mode=4 length=50 -> 0x0\n"),
            std::string::npos) << log.output;
  EXPECT_NE(log.output.find("Qor_USBHIDSendSound port=9999 sound=37 -> 0x0\n"), std::string::npos);
  MustSim({"log", "clear"});
  // The first look at the log came before the clear, and looking again adds no line of its own, so
  // the output is empty.
  EXPECT_EQ(Sim({"log"}).output, "");
}

// The service zero-fills its buffers, but a library must survive any
// argument: null buffers and cells, ports nobody attached.
TEST_F(ReaderStandinTest, NullBuffersAndOddPortsAreRefusedWithoutCrashing) {
  MustSim({"reader", "attach", "9999"});
  MustSim({"card", "place", Fixture("resident.json")});
  unsigned char buffer[1024] = {};
  // Most refusals here are checked only as "not success", which is 0x90 for sdtapi.dll and 0 for
  // the other two. The exact refusal code is left open.
  EXPECT_NE(Fn<ReadFn>(kSdt, "SDT_ReadBaseMsg")(9999, nullptr, nullptr, nullptr, nullptr, 1), 0x90);
  EXPECT_NE(Fn<ReadFpFn>(kSdt, "SDT_ReadBaseFPMsg")(9999, buffer, nullptr, buffer, nullptr, nullptr,
                                                     nullptr, 1), 0x90);
  EXPECT_NE(Fn<ReadFn>(kUsb, "Qor_USBReadBaseMsg")(9999, buffer, nullptr, nullptr, nullptr, 1), 0);
  EXPECT_NE(Fn<CardBufferFn>(kSdt, "SDT_GetSAMID")(9999, nullptr, 1), 0x90);
  EXPECT_NE(Fn<CardBufferFn>(kQor, "Qor_GetSAMID")(9999, nullptr, 1), 0);
  EXPECT_NE(Fn<int(int, unsigned char*)>(kQor, "Qor_USBHIDGetSecCardID")(9999, nullptr), 0);
  EXPECT_NE(Fn<int(int, unsigned int*)>(kSdt, "SDT_GetCOMBaud")(9999, nullptr), 0x90);
  // The card is still new at this point, which also shows that the refused reads above did not use
  // it up.
  EXPECT_EQ(QorFind(9999), 0) << "a null info buffer is not read";
  EXPECT_EQ(Fn<int(int, unsigned int*, unsigned int*)>(kQor, "Qor_USBHIDM1Reset")(9999, nullptr, nullptr),
            0x80);
  // Length cells may be null: the buffers are still filled.
  unsigned char portrait[1024] = {};
  // This differs from the refused call above only in having a portrait buffer. The missing buffer
  // was the reason for that refusal, not the null length cells.
  EXPECT_EQ(Fn<ReadFn>(kUsb, "Qor_USBReadBaseMsg")(9999, buffer, nullptr, portrait, nullptr, 1), 0);
  // The values 17 and 1000 are ports a reader could be attached to, while the others lie outside
  // every accepted range. INT32_MIN is the extreme case, as its negation does not fit into 32
  // bits.
  for (int port : {0, -3, 17, 1000, 65535, INT32_MIN}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(Fn<PortFn>(kSdt, "SDT_OpenPort")(port), 1);
    EXPECT_EQ(SdtFind(port), 1);
    EXPECT_EQ(QorFind(port), 1);
    EXPECT_EQ(Fn<BeepFn>(kQor, "Qor_USBHIDControlBeep")(port, 4, 1000), 1);
  }
}

}  // namespace
}  // namespace pelquin::sim::testing
