// Card faces against the stand-in card-face library and portrait decoder:
// which renderer each kind of card gets, with which texts (the stand-in
// records them decoded from GBK), and what stays on disk.
#include "readerdll/card_faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "support/binding_test_support.h"
#include "readerdll/card_face_texts.h"
#include "device/card_msg.h"
#include "sim/core/portrait.h"

namespace pelquin::readerdll {
namespace {

using testing::RunSim;

// Checks the text helpers on their own, with no library loaded. A date gets its dots only when the
// text is exactly eight digits naming a real calendar day; anything else has to come back
// unchanged.
TEST(CardFaceTextsTest, DatesSexAndValidity) {
  struct DateCase {
    const char* text;
    const char* shown;
  };
  // 2000 counts as a leap year because 400 divides it, while 1900 does not. "2020-1-1" is eight
  // characters long, so a length check alone would let it through; "20200431" fails because April
  // has 30 days.
  const DateCase dates[] = {
      {"20200101", "2020.01.01"}, {"20401231", "2040.12.31"},
      {"20240229", "2024.02.29"}, {"20000229", "2000.02.29"},  // leap years
      {"20230229", "20230229"},   {"19000229", "19000229"},    // no 29 February
      {"20200230", "20200230"},   {"20201301", "20201301"},
      {"20200001", "20200001"},   {"20200100", "20200100"},
      {"20200431", "20200431"},   {"长期", "长期"},
      {"2020010", "2020010"},     {"202001011", "202001011"},
      {"2020-1-1", "2020-1-1"},   {"", ""},
  };
  for (const DateCase& c : dates) {
    EXPECT_EQ(FormatCardDate(c.text), c.shown) << c.text;
  }

  EXPECT_EQ(ForeignerSexText("男"), "男/M");
  // The match is exact and everything else takes the other branch, so empty text, the Latin letter
  // M and 男 with a trailing space all give 女/F.
  for (const char* other : {"女", "", "错误", "M", "男 "}) {
    EXPECT_EQ(ForeignerSexText(other), "女/F") << other;
  }

  platform::Env* env = platform::Env::Default();
  // ValidityText returns GBK, so its result is turned into UTF-8 before it is compared with a
  // literal from this source file.
  auto utf8 = [env](const std::string& gbk) {
    return env->ConvertText(gbk, platform::TextEncoding::kGbk, platform::TextEncoding::kUtf8);
  };
  EXPECT_EQ(ValidityText("20200101", "20400101", env), "2020.01.01-2040.01.01");
  // 长期 is no date, so it passes through unformatted after the dash; its GBK bytes are B3 A4 C6 DA.
  std::string words = ValidityText("20200101", "长期", env);
  EXPECT_EQ(words, "2020.01.01-\xB3\xA4\xC6\xDA") << "the words reach the library in GBK";
  EXPECT_EQ(utf8(ValidityText("长期", "20201301", env)), "长期-20201301");
}

// Gives each test its own APPDATA and simulator folder, a portrait block already in the held
// state, and no library until LoadLibraries is called.
class CardFacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Functions resolved by an earlier test must not carry over, since the tests differ in which
    // library folder they load from.
    freeLibs();
    // Whether the variable existed is kept apart from its value, so that TearDown can tell an
    // unset variable from an empty one.
    had_appdata_ = env_->GetVariable("APPDATA", &old_appdata_);
    env_->SetVariable("APPDATA", appdata_.path());
    env_->SetVariable("PELQUIN_SIM_DIR", sim_.path());
    // Stands in for a card read, which would leave the portrait block in RWltBuf. The copy is not
    // bounded by the target, so the sample must not be longer than that buffer.
    std::string block = sim::SamplePortraitBlock();
    std::copy(block.begin(), block.end(), hold_.state().RWltBuf.begin());
  }
  void TearDown() override {
    // Unloading happens here, while library_env_, through which the libraries were loaded, still
    // exists; the fixture's members are destroyed only after TearDown.
    freeLibs();
    std::string data = WorkingFolder();
    for (const std::string& name : env_->ListFolder(data)) {
      env_->RemoveFile(env_->JoinPath(data, name));
    }
    if (had_appdata_) {
      env_->SetVariable("APPDATA", old_appdata_);
    } else {
      // Restoring an unset variable means removing it, not setting it to the empty old_appdata_.
      env_->UnsetVariable("APPDATA");
    }
    env_->UnsetVariable("PELQUIN_SIM_DIR");
  }

  // The card-face library and the portrait decoder, loaded from `folder`.
  void LoadLibraries(const std::string& folder) {
    library_env_ = std::make_unique<testing::FolderLibraryEnv>(folder);
    library_env_->LeaveErrorAfterCalls(0, "");
    // The code is stored and not asserted, because UnresolvedFunctionGivesNoImageAndTouchesNoFile
    // expects a failing load.
    load_result_ = LoadQorDll(library_env_.get());
    // A fatal assertion returns only from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(LoadWltRS(library_env_.get()), 0) << "build the stand-in libraries first";
  }

  // Where the service keeps its working files.
  std::string WorkingFolder() { return env_->JoinPath(appdata_.path(), "Morvenca/work"); }
  std::string WorkingPath(const std::string& name) { return env_->JoinPath(WorkingFolder(), name); }
  bool Exists(const std::string& name) { return env_->PathExists(WorkingPath(name), nullptr); }

  // The card-face calls the stand-in recorded since the last look, one a line.
  std::vector<std::string> RendererCalls() {
    std::string log = RunSim({"log"});
    // Clearing straight after reading means that the next look reports only newer calls.
    RunSim({"log", "clear"});
    std::vector<std::string> calls;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      // A last line without a newline ends at the end of the log; start then moves past the size
      // and the loop stops.
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      // Only lines that begin with this prefix count, which keeps entries such as the portrait
      // decoder's GetBmp out of the list.
      if (line.rfind("Qor_Get", 0) == 0) calls.push_back(line);
      start = end + 1;
    }
    return calls;
  }

  static std::string FunctionOf(const std::string& call) { return call.substr(0, call.find(' ')); }

  // The JPEG a base64 field carries, or empty text.
  static std::string Jpeg(const std::string& field) {
    std::string bytes;
    // FF D8 FF opens a JPEG file. An empty field also ends as empty text, whether or not the
    // decoder accepts it, because no bytes means no such prefix.
    if (!codec::Base64Decode(field, &bytes) || bytes.rfind("\xFF\xD8\xFF", 0) != 0) return "";
    return bytes;
  }

  platform::Env* env_ = platform::Env::Default();
  testing::TempFolder appdata_;
  testing::TempFolder sim_;
  std::unique_ptr<testing::FolderLibraryEnv> library_env_;
  // Starts at a value other than 0, so a test that never loaded the libraries cannot pass a check
  // for success.
  int32_t load_result_ = -1;
  bool had_appdata_ = false;
  std::string old_appdata_;
  // Must stay declared before hold_, which is initialised from it; members are destroyed in
  // reverse, so the hold goes first.
  device::Devices devices_;
  device::ReaderHold hold_ = devices_.Hold();
};

// A resident card with its dates as eight plain digits; the dots in the expected validity text
// come from the drawing code.
device::CardMsg Resident() {
  device::CardMsg card;
  card.CardType = "0";
  card.Name = "林晓岚";
  card.Sex = "女";
  card.Nation = "汉";
  card.Born = "19900412";
  card.Address = "虚构省示例市青石区梧桐路88号";
  card.CardNo = "990101199004120023";
  card.Police = "示例市公安局青石分局";
  card.UserLifeB = "20200101";
  card.UserLifeE = "20400101";
  return card;
}

// The card number is a parameter because its first two digits choose the back. Type "2" stands for
// the kinds that are neither resident nor foreigner cards.
device::CardMsg Permit(const std::string& card_no) {
  device::CardMsg card;
  card.CardType = "2";
  card.Name = "陈志明";
  card.Sex = "男";
  card.Born = "19850720";
  card.Address = "虚构省示例市海湾区滨海大道1号";
  card.CardNo = card_no;
  card.Police = "示例市公安局";
  card.UserLifeB = "20210301";
  card.UserLifeE = "20260301";
  card.PassID = "H99000001";
  card.IssuesTimes = "01";
  return card;
}

// Serves both foreigner editions, "1" and "3". The sex is given in Chinese alone, so that the
// added "/M" or "/F" is seen to come from the drawing code.
device::CardMsg Foreigner(const std::string& type, const std::string& sex) {
  device::CardMsg card;
  card.CardType = type;
  card.EngName = "SAMPLE, ALEXANDRA JANE";
  card.Name = "萨宝拉";
  card.Sex = sex;
  card.Born = "19800101";
  card.Nation = "美国/USA";
  card.UserLifeB = "20170601";
  card.UserLifeE = "20270601";
  card.Police = "9900";
  card.CardNo = "USA990000000017";
  return card;
}

TEST_F(CardFacesTest, EachKindOfCardGetsItsRenderersWithItsTexts) {
  ASSERT_NO_FATAL_FAILURE(LoadLibraries(pelquin::testing::InstallDir()));
  ASSERT_EQ(load_result_, 0);
  // Differs from the plain resident card only in its end of validity, so that row checks little
  // more than the validity text.
  device::CardMsg without_end = Resident();
  without_end.UserLifeE = "长期";
  // The expected texts are fragments searched for within a logged call, so a row can name just the
  // part it is about.
  struct Case {
    const char* what;
    device::CardMsg card;
    const char* front;
    std::string front_texts;
    const char* back;
    std::string back_texts;
  };
  // Ends in a space so that a row can append the card number that follows in the log.
  const std::string permit_front =
      "name=\"陈志明\" sex=\"男\" born=\"19850720\" address=\"虚构省示例市海湾区滨海大道1号\" ";
  // The issue count shows up twice: after the validity dates, separated by a space, and again as a
  // text of its own.
  const std::string permit_back =
      "police=\"示例市公安局\" validity=\"2021.03.01-2026.03.01 01\" issues=\"01\" "
      "passid=\"H99000001\"";
  // The permits differ only in their number: 81 and 82 lead to the Hong Kong and Macao back, 83 to
  // the Taiwan one. The foreigner back is checked for its output path only.
  const Case cases[] = {
      {"resident card", Resident(), "Qor_GetIDFrontImage",
       "name=\"林晓岚\" sex=\"女\" nation=\"汉\" born=\"19900412\" "
       "address=\"虚构省示例市青石区梧桐路88号\" cardno=\"990101199004120023\"",
       "Qor_GetIDBackImage", "police=\"示例市公安局青石分局\" validity=\"2020.01.01-2040.01.01\""},
      {"resident card valid without end", without_end, "Qor_GetIDFrontImage", "name=\"林晓岚\"",
       "Qor_GetIDBackImage", "validity=\"2020.01.01-长期\""},
      {"foreigner card 2017", Foreigner("1", "男"), "Qor_GetForeignerIDFrontImage",
       "engname=\"SAMPLE, ALEXANDRA JANE\" name=\"萨宝拉\" sex=\"男/M\" born=\"1980.01.01\" "
       "nation=\"美国/USA\" validity=\"2017.06.01-2027.06.01\" police=\"9900\" "
       "cardno=\"USA990000000017\"",
       "Qor_GetForeignerIDBackImage", "out="},
      {"foreigner card 2023", Foreigner("3", "女"), "Qor_GetForeignerIDFrontImage",
       "sex=\"女/F\" born=\"1980.01.01\"", "Qor_GetForeignerIDBackImage", "out="},
      {"Hong Kong permit", Permit("810000198507200011"), "Qor_GetIDHMTFrontImage",
       permit_front + "cardno=\"810000198507200011\"", "Qor_GetIDHMBackImage", permit_back},
      {"Macao permit", Permit("820000198507200011"), "Qor_GetIDHMTFrontImage", permit_front,
       "Qor_GetIDHMBackImage", permit_back},
      {"Taiwan permit", Permit("830000198507200011"), "Qor_GetIDHMTFrontImage", permit_front,
       "Qor_GetIDTWBackImage", permit_back},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replacing the whole record also drops the images drawn for the previous row, so they cannot
    // satisfy the checks below.
    hold_.state().RCardMsg = c.card;
    RunSim({"log", "clear"});
    AddCardFaces(hold_);

    std::vector<std::string> calls = RendererCalls();
    // Fatal, because the lines below index both calls; the order also matters, front first and
    // back second.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(FunctionOf(calls[0]), c.front);
    EXPECT_NE(calls[0].find(c.front_texts), std::string::npos) << calls[0];
    // The front is handed the decoded portrait as well as the output path. Both sides write to the
    // same tmp.jpg.
    EXPECT_NE(calls[0].find(" photo=" + WorkingPath("tmp.bmp") + " out=" + WorkingPath("tmp.jpg")),
              std::string::npos)
        << calls[0];
    EXPECT_EQ(FunctionOf(calls[1]), c.back);
    EXPECT_NE(calls[1].find(c.back_texts), std::string::npos) << calls[1];
    EXPECT_NE(calls[1].find("out=" + WorkingPath("tmp.jpg") + " -> 0x0"), std::string::npos)
        << calls[1];

    EXPECT_FALSE(Jpeg(hold_.state().RCardMsg.FrontImg).empty());
    EXPECT_FALSE(Jpeg(hold_.state().RCardMsg.BackImg).empty());
    // As both sides pass through one file name, equal images would mean that one side's file had
    // been taken for the other's.
    EXPECT_NE(hold_.state().RCardMsg.FrontImg, hold_.state().RCardMsg.BackImg);
    EXPECT_FALSE(Exists("tmp.jpg"));
    EXPECT_FALSE(Exists("tmp.bmp"));
    EXPECT_FALSE(Exists("tmp.wlt")) << "the portrait block file goes once the faces are drawn";
  }
}

// Draws the same record twice, with the sample block from SetUp and then with a zeroed one, so the
// portrait is the only difference.
TEST_F(CardFacesTest, FrontDrawsThePortraitDecodedFromTheLastRead) {
  ASSERT_NO_FATAL_FAILURE(LoadLibraries(pelquin::testing::InstallDir()));
  hold_.state().RCardMsg = Resident();
  std::string with_portrait = Jpeg(getIDFrontImg(hold_));
  // A block the decoder refuses leaves no portrait; the card is drawn anyway.
  hold_.state().RWltBuf.fill(0);
  RunSim({"log", "clear"});
  std::string without_portrait = Jpeg(getIDFrontImg(hold_));
  std::string log = RunSim({"log"});
  // Shows that the decoder was asked for the zeroed block too, so the portrait is missing because
  // of its answer and not because the step was skipped.
  EXPECT_NE(log.find("GetBmp"), std::string::npos) << log;
  EXPECT_NE(log.find("Qor_GetIDFrontImage"), std::string::npos) << log;
  ASSERT_FALSE(with_portrait.empty());
  ASSERT_FALSE(without_portrait.empty());
  EXPECT_NE(with_portrait, without_portrait);
}

TEST_F(CardFacesTest, FailingRendererGivesNoImageForItsSideOnly) {
  ASSERT_NO_FATAL_FAILURE(LoadLibraries(pelquin::testing::InstallDir()));
  hold_.state().RCardMsg = Resident();
  // A file an interrupted earlier run left behind must not pass for this card's face.
  ASSERT_TRUE(env_->CreateFolders(WorkingFolder()).ok());
  // The leftover starts with the JPEG signature, so it would look like a valid image if the failed
  // front picked it up.
  ASSERT_TRUE(env_->WriteFile(WorkingPath("tmp.jpg"), "\xFF\xD8\xFF older card",
                              platform::FileAccess::kEveryone)
                  .ok());
  // Only the front's function fails, and only once; the back is drawn by another function and has
  // to succeed.
  RunSim({"fail", "Qor_GetIDFrontImage", "5", "--times", "1"});

  AddCardFaces(hold_);
  EXPECT_EQ(hold_.state().RCardMsg.FrontImg, "");
  EXPECT_FALSE(Jpeg(hold_.state().RCardMsg.BackImg).empty());
  // Neither the leftover nor a new file may remain, although the front failed.
  EXPECT_FALSE(Exists("tmp.jpg"));
  EXPECT_FALSE(Exists("tmp.bmp"));
}

TEST_F(CardFacesTest, UnresolvedFunctionGivesNoImageAndTouchesNoFile) {
  testing::TempFolder libraries;
  for (const char* library : {"QorIDCardAPI.dll", "USBRead.dll", "WltRS.dll"}) {
    ASSERT_NO_FATAL_FAILURE(testing::CopyStandIn(libraries.path(), library));
  }
  // The last argument names the function this copy lacks; the load code asserted below reports the
  // same one.
  ASSERT_NO_FATAL_FAILURE(
      testing::CopyStandIn(libraries.path(), "QorImage.dll", "Qor_GetIDBackImage"));
  // Loads from the temporary folder, so the incomplete copy is used in place of the installed
  // library.
  ASSERT_NO_FATAL_FAILURE(LoadLibraries(libraries.path()));
  ASSERT_EQ(load_result_, NotLoadedCode(Function::Qor_GetIDBackImage));

  hold_.state().RCardMsg = Resident();
  AddCardFaces(hold_);
  EXPECT_FALSE(Jpeg(hold_.state().RCardMsg.FrontImg).empty())
      << "resolved before the missing function";
  EXPECT_EQ(hold_.state().RCardMsg.BackImg, "");
  EXPECT_EQ(hold_.state().RCardMsg.Name, "林晓岚") << "the rest of the record is unchanged";

  // Functions resolved after the failing one are empty too: no file is touched.
  ASSERT_TRUE(
      env_->WriteFile(WorkingPath("tmp.jpg"), "left alone", platform::FileAccess::kEveryone).ok());
  ASSERT_TRUE(
      env_->WriteFile(WorkingPath("tmp.bmp"), "left alone", platform::FileAccess::kEveryone).ok());
  // The function is looked up before any file is touched, so both planted files survive. With a
  // function that is loaded, a leftover tmp.jpg is removed, as the previous test shows.
  EXPECT_EQ(getIDBackImg(hold_), "");
  EXPECT_EQ(getForeignerIDFrontImage(hold_), "");
  EXPECT_TRUE(Exists("tmp.jpg"));
  EXPECT_TRUE(Exists("tmp.bmp"));
  // The log was not cleared in this test, so the front drawn by AddCardFaces above may appear, but
  // no other renderer.
  for (const std::string& call : RendererCalls()) {
    EXPECT_EQ(FunctionOf(call), "Qor_GetIDFrontImage");
  }
}

}  // namespace
}  // namespace pelquin::readerdll
