// Reader operations against the stand-in reader libraries, driven through
// the stand-in control tool.
#include "readerdll/reader_ops.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/binding_test_support.h"
#include "device/card_msg.h"
#include "readerdll/card_read.h"
#include "readerdll/qor_wrappers.h"
#include "sim/tool/record_encoder.h"

namespace pelquin::readerdll {
namespace {

using testing::RunSim;

class ReaderOpsTest : public testing::StandInReaderTest {
 protected:
  // Places a fictional resident card with `fingerprint` as its fingerprint
  // block (no block when empty).
  void PlaceCard(const std::string& fingerprint = "") {
    device::CardMsg card;
    card.CardType = "0";
    card.Name = "周雨桐";
    card.Sex = "女";
    card.Nation = "汉";
    card.Born = "19950707";
    card.Address = "虚构省样例市东湖区杏林街12号";
    card.CardNo = "990102199507070041";
    card.Police = "样例市公安局东湖分局";
    card.UserLifeB = "20210301";
    card.UserLifeE = "20410301";
    std::string block;
    platform::Status status = sim::EncodeTextBlock(card, &block);
    // A fatal assertion only leaves PlaceCard itself, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(status.ok()) << status.message;
    platform::Env* env = platform::Env::Default();
    std::string text_file = env->JoinPath(sim_folder_, "card.txt.bin");
    ASSERT_TRUE(env->WriteFile(text_file, block, platform::FileAccess::kEveryone).ok());
    std::vector<std::string> args = {"card", "place-raw", text_file};
    if (!fingerprint.empty()) {
      std::string fp_file = env->JoinPath(sim_folder_, "card.fp.bin");
      ASSERT_TRUE(env->WriteFile(fp_file, fingerprint, platform::FileAccess::kEveryone).ok());
      args.insert(args.end(), {"--fp", fp_file});
    }
    RunSim(args);
  }

  // The portrait counts as empty when no byte of RWltBuf differs from zero, which is the state a
  // failed read has to leave.
  bool PortraitIsEmpty() {
    const auto& block = hold_.state().RWltBuf;
    return std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; });
  }
};

// A fingerprint block of two 512-byte records: enrolment result at byte 4,
// finger position at 5, quality at 6.
std::string FingerprintBlock() {
  // The filler is not zero, so the bytes set below stand out from the rest of the block.
  std::string block(1024, '\x5a');
  // The second record repeats the same positions 512 bytes on, at 516, 517 and 518. Only the
  // finger position differs, 11 against 16, so the two records can be told apart.
  for (size_t record : {0u, 512u}) {
    block[record + 4] = 1;
    block[record + 5] = record == 0 ? 11 : 16;
    block[record + 6] = 80;
  }
  return block;
}

TEST_F(ReaderOpsTest, UsbPortOpensFindsReadsAndCloses) {
  RunSim({"reader", "attach", "1001"});
  ASSERT_NO_FATAL_FAILURE(PlaceCard());
  devices_.m_iPort = 1001;
  EXPECT_EQ(OpenPort(hold_, 1001), 0x90);
  EXPECT_EQ(StartFindIDCard(hold_, 1001), 0x9F);
  EXPECT_EQ(SelectIDCard(hold_, 1001), 0x90);
  EXPECT_EQ(ReadBaseMsg(hold_, 1001), 0x90);
  EXPECT_EQ(hold_.state().RCardMsg.Name, "周雨桐");
  EXPECT_EQ(hold_.state().RCardMsg.CardNo, "990102199507070041");
  EXPECT_EQ(hold_.state().RCardMsg.Sex, "女");
  EXPECT_FALSE(PortraitIsEmpty());
  EXPECT_EQ(ClosePort(1001), 0x90);
}

TEST_F(ReaderOpsTest, HidReaderReadsThroughTheMakersLibraries) {
  RunSim({"reader", "attach", "9999"});
  ASSERT_NO_FATAL_FAILURE(PlaceCard(FingerprintBlock()));
  devices_.m_iPort = 9999;
  // The maker's library reports 0 where the service speaks of 0x90.
  EXPECT_EQ(OpenPort(hold_, 9999), 0x90);
  EXPECT_EQ(StartFindIDCard(hold_, 9999), 0);
  EXPECT_EQ(ReadBaseFpMsg(hold_, 9999), 0x90);
  EXPECT_EQ(hold_.state().RCardMsg.Name, "周雨桐");
  // The data is kept as text with two characters for each byte, so 1024 bytes give 2048.
  EXPECT_EQ(hold_.state().RCardMsg.FpData.size(), 2048u);
  EXPECT_NE(hold_.state().RCardMsg.FpDescribe, "");
  EXPECT_FALSE(PortraitIsEmpty());
  EXPECT_EQ(ClosePort(9999), 0x90);
}

TEST_F(ReaderOpsTest, FingerprintFieldsCoverOnlyTheReportedLength) {
  RunSim({"reader", "attach", "1002"});
  // The block ends inside the first record: 300 bytes must give 600 characters, where converting a
  // full 1024-byte block would give 2048.
  ASSERT_NO_FATAL_FAILURE(PlaceCard(FingerprintBlock().substr(0, 300)));
  EXPECT_EQ(ReadBaseFpMsg(hold_, 1002), 0x90);
  EXPECT_EQ(hold_.state().RCardMsg.FpData.size(), 600u);
}

TEST_F(ReaderOpsTest, FailedReadLeavesNoEarlierCardBehind) {
  RunSim({"reader", "attach", "9999"});
  ASSERT_NO_FATAL_FAILURE(PlaceCard());
  // The first read has to succeed and fill the portrait, or the checks for emptiness after the
  // failure would prove nothing.
  ASSERT_EQ(ReadBaseMsg(hold_, 9999), 0x90);
  ASSERT_FALSE(PortraitIsEmpty());

  // Any failure of the USB HID read becomes 0x41.
  RunSim({"fail", "Qor_USBReadBaseMsg", "3"});
  EXPECT_EQ(ReadBaseMsg(hold_, 9999), 0x41);
  // Comparing with a default CardMsg covers the whole message, so one field left from the earlier
  // card is enough to fail the test.
  EXPECT_EQ(hold_.state().RCardMsg, device::CardMsg{});
  EXPECT_TRUE(PortraitIsEmpty());

  RunSim({"fail", "clear"});
  // A good read fills the state again, so the second failure also has an earlier card to clear.
  ASSERT_EQ(ReadBaseMsg(hold_, 9999), 0x90);
  // The standard library's code comes back unchanged.
  RunSim({"reader", "attach", "1001"});
  RunSim({"fail", "SDT_ReadBaseFPMsg", "0x81"});
  EXPECT_EQ(ReadBaseFpMsg(hold_, 1001), 0x81);
  EXPECT_EQ(hold_.state().RCardMsg, device::CardMsg{});
  EXPECT_TRUE(PortraitIsEmpty());
}

TEST_F(ReaderOpsTest, HidOperationsUseTheKnownPortExceptClosing) {
  RunSim({"reader", "attach", "9999"});
  devices_.m_iPort = 1005;  // whatever the service currently knows is passed on
  // The return codes are ignored on purpose, since the log shows which port number reached each
  // library. 1005 differs from 9999, so the two sources of the number cannot be confused.
  OpenPort(hold_, 9999);
  StartFindIDCard(hold_, 9999);
  SelectIDCard(hold_, 9999);
  ClosePort(9999);
  // GetSAMStatus has no branch for the USB HID reader, so 9999 itself arrives at the SDT function.
  GetSAMStatus(9999);
  std::string log = RunSim({"log"});
  EXPECT_NE(log.find("Qor_OpenPort port=1005"), std::string::npos) << log;
  EXPECT_NE(log.find("Qor_StartFindIDCard port=1005"), std::string::npos) << log;
  EXPECT_NE(log.find("Qor_SelectIDCard port=1005"), std::string::npos) << log;
  EXPECT_NE(log.find("Qor_ClosePort port=9999"), std::string::npos) << log;
  EXPECT_NE(log.find("SDT_GetSAMStatus port=9999"), std::string::npos) << log;
}

TEST_F(ReaderOpsTest, MakersZeroBecomesSuccessAndOtherCodesPassThrough) {
  RunSim({"reader", "attach", "9999"});
  // The wrapper is called directly here, which shows that the mapping of 0 to 0x90 happens in it
  // and not in OpenPort.
  EXPECT_EQ(Qor_OpenPort(9999), 0x90);
  RunSim({"fail", "Qor_OpenPort", "5"});
  EXPECT_EQ(Qor_OpenPort(9999), 5);
  // The search's result is not mapped: 0 still means a card.
  RunSim({"fail", "Qor_StartFindIDCard", "0"});
  EXPECT_EQ(Qor_StartFindIDCard(9999), 0);
  RunSim({"fail", "Qor_SerialClose", "0"});
  EXPECT_EQ(Qor_SerialClose(3), 0x90);
}

TEST_F(ReaderOpsTest, SamIdTextComesFromEitherLibrary) {
  RunSim({"sam", "set",
          "05000100"
          "92B73201"
          "39300000"
          "4DE640BB"});
  // The numbers lie low byte first: 05 00 and 01 00 give 05 and 01, 92 B7 32 01 is 0x0132B792 or
  // 20101010, 39 30 00 00 is 0x3039 or 12345, padded to ten digits, and 4D E6 40 BB is 0xBB40E64D
  // or 3141592653. The last one exceeds the signed 32-bit range, so it also checks that the value
  // is read as unsigned.
  const std::string expected = "05.01-20101010-0000012345-3141592653";

  RunSim({"reader", "attach", "1001"});
  EXPECT_EQ(GetSAMID(hold_, 1001), 0x90);
  EXPECT_EQ(hold_.state().RSAMID, expected);

  RunSim({"reader", "attach", "9999"});
  // The two libraries should give the same text, so the old value is overwritten first; otherwise
  // the result of the previous query could pass for this one.
  hold_.state().RSAMID = "stale";
  EXPECT_EQ(Qor_GetSAMID(hold_, 9999), 0x90);
  EXPECT_EQ(hold_.state().RSAMID, expected);

  // A failed query leaves no text behind.
  RunSim({"reader", "detach"});
  // RSAMID still holds the text of the successful query at this point, so the empty string below
  // can only come from GetSAMID clearing it.
  EXPECT_NE(GetSAMID(hold_, 1001), 0x90);
  EXPECT_EQ(hold_.state().RSAMID, "");
}

TEST_F(ReaderOpsTest, SecureCardIdIsEmptyUnlessTheQuerySucceeds) {
  RunSim({"reader", "attach", "9999"});
  // A value set beforehand shows that the wrapper empties the output on failure and does not
  // merely leave it alone.
  std::string card_id = "stale";
  EXPECT_NE(Qor_USBHIDGetSecCardID(9999, &card_id), 0x90);  // no card on the reader
  EXPECT_EQ(card_id, "");

  ASSERT_NO_FATAL_FAILURE(PlaceCard());
  EXPECT_EQ(Qor_USBHIDGetSecCardID(9999, &card_id), 0x90);
  ASSERT_EQ(card_id.size(), 17u);
  EXPECT_EQ(card_id.back(), ' ');
  // The first character that is not an upper-case hexadecimal digit is at index 16, so the text is
  // 16 digits followed by the one space checked above.
  EXPECT_EQ(card_id.find_first_not_of("0123456789ABCDEF"), 16u);
}

TEST_F(ReaderOpsTest, SerialPortBaudRateAndSerialOpen) {
  RunSim({"reader", "attach", "3"});
  int32_t baud = 0;
  EXPECT_EQ(Qor_GetCOMBaud(3, &baud), 0x90);
  EXPECT_GT(baud, 0);
  // Qor_SerialOpen is given no baud rate as an argument, so the rate must be stored in m_CurrBaud
  // before the call; the log line then shows that it was used.
  devices_.m_CurrBaud = baud;
  EXPECT_EQ(Qor_SerialOpen(hold_, 3), 0x90);
  std::string log = RunSim({"log"});
  EXPECT_NE(log.find("Qor_SerialOpen port=3 baud=" + std::to_string(baud)), std::string::npos)
      << log;
}

}  // namespace
}  // namespace pelquin::readerdll
