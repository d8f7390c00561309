#include "readerdll/reader_dll.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/binding_test_support.h"
#include "binding/error_messages.h"
#include "readerdll/card_read.h"
#include "readerdll/qor_wrappers.h"
#include "readerdll/reader_ops.h"

namespace pelquin::readerdll {
namespace {

using testing::CopyStandIn;
using testing::FolderLibraryEnv;
using testing::LogCapture;

// The logical names, as kLibraries has them; FileName turns one into the name the environment
// uses.
constexpr const char* kAllLibraries[] = {"sdtapi.dll", "QorIDCardAPI.dll", "USBRead.dll",
                                         "QorImage.dll", "WltRS.dll"};

class LoadChainTest : public ::testing::Test {
 protected:
  // Clears whatever an earlier test in the same process left loaded, so that each test starts with
  // empty entries.
  void SetUp() override { freeLibs(); }
  // Runs before the members are destroyed, so the libraries are released while their folder
  // exists, and the binding drops its pointer to env_ while env_ is still alive.
  void TearDown() override { freeLibs(); }

  // Copies the stand-ins of `libraries` into `folder` but `left_out`; the
  // copy of `stripped` lacks the function `without`.
  static void CopyLibraries(const std::string& folder, std::vector<std::string> libraries,
                            const std::string& left_out = "", const std::string& stripped = "",
                            const std::string& without = "") {
    for (const std::string& library : libraries) {
      if (library == left_out) continue;
      // Only the library named by `stripped` is copied with `without` as the function to drop.
      CopyStandIn(folder, library, library == stripped ? without : "");
    }
  }
  void CopyLibraries(const std::string& left_out = "", const std::string& stripped = "",
                     const std::string& without = "") {
    // Takes all five libraries into the fixture's own folder; the static overload serves the cases
    // that use a folder of their own.
    CopyLibraries(folder_.path(), {std::begin(kAllLibraries), std::end(kAllLibraries)}, left_out,
                  stripped, without);
  }

  // A failure line names the file the environment opens, not the logical name, so the expected
  // lines are built with this.
  std::string FileName(const std::string& logical_name) {
    return env_.LibraryFileName(logical_name);
  }

  // The order of the members matters: env_ needs the folder's path, devices_ points to env_, and
  // hold_ comes from devices_. They are destroyed in reverse, so the hold goes first.
  testing::TempFolder folder_;
  FolderLibraryEnv env_{folder_.path()};
  LogCapture log_;
  device::Devices devices_{&env_};
  device::ReaderHold hold_ = devices_.Hold();
};

TEST_F(LoadChainTest, CompleteLibrariesResolveEveryFunction) {
  // A fatal failure inside a helper only leaves the helper; the macro ends the test as well, so
  // nothing is loaded from a half-filled folder.
  ASSERT_NO_FATAL_FAILURE(CopyLibraries());
  EXPECT_EQ(LoadSdtApi(&env_), 0);
  EXPECT_EQ(LoadQorDll(&env_), 0);
  EXPECT_EQ(LoadWltRS(&env_), 0);
  // Three lines for five libraries: LoadQorDll logs once for its three, and only after the last of
  // them has loaded.
  EXPECT_EQ(log_.Messages(),
            (std::vector<std::string>{"Load SdtApi Success", "Load QorIDCardAPI Success",
                                      "Load WltRS Success"}));
  // Walks the whole enum up to kCount, so a newly added function is covered without a change here.
  for (int f = 0; f < static_cast<int>(Function::kCount); ++f) {
    EXPECT_NE(Entry(static_cast<Function>(f)), nullptr) << FunctionName(static_cast<Function>(f));
  }

  freeLibs();
  for (int f = 0; f < static_cast<int>(Function::kCount); ++f) {
    EXPECT_EQ(Entry(static_cast<Function>(f)), nullptr);
  }
  // After shutdown a call is refused instead of reaching a closed library.
  EXPECT_EQ(OpenPort(hold_, 1001), 10003);
  // The refusal passes through ZeroAsSuccess unchanged, because only 0 is mapped.
  EXPECT_EQ(Qor_OpenPort(9999), 12004);
}

// One failing step per case: its code, its one log line, and what stays
// unavailable after it.
TEST_F(LoadChainTest, AFailingStepStopsItsChain) {
  // One row of the table: which libraries to copy and how to damage them, what to load, and what
  // must hold afterwards.
  struct Case {
    const char* name;
    const char* left_out;
    const char* stripped;
    const char* without;
    std::vector<std::string> chain;  // the libraries its load operation opens
    std::function<int32_t()> load;
    int32_t code;
    std::string log_line;
    // The function just before the failing step within the operation. It may belong to an earlier
    // library: with USBRead.dll missing it is Qor_USBHIDGetSecCardID, the last of
    // QorIDCardAPI.dll.
    Function last_resolved;  // kCount: none
    // A function at or after the failing step that must have no entry. When SDT_GetSAMStatus
    // fails, the row names SDT_ReadNewAppMsg, which shows that the chain is empty to its end.
    Function first_missing;
  };
  // Each case loads from a folder of its own.
  std::unique_ptr<testing::TempFolder> folder;
  // Declared outside the loop because the load lambdas refer to it; it is filled anew for each
  // case.
  std::unique_ptr<FolderLibraryEnv> env;
  const std::vector<std::string> sdt_chain = {"sdtapi.dll"};
  const std::vector<std::string> qor_chain = {"QorIDCardAPI.dll", "USBRead.dll", "QorImage.dll"};
  const std::vector<std::string> wlt_chain = {"WltRS.dll"};
  // Captures by reference, so env.get() is evaluated when the case runs. The table below is built
  // while `env` is still null.
  auto sdt = [&] { return LoadSdtApi(env.get()); };
  auto qor = [&] { return LoadQorDll(env.get()); };
  auto wlt = [&] { return LoadWltRS(env.get()); };
  // To trace one row: without Qor_SetPhotoName the third step of QorIDCardAPI.dll fails, so the
  // code is 12003, Qor_SetPhotoPath keeps its entry, and Qor_OpenPort, the next step, has none.
  const Case cases[] = {
      {"sdtapi missing", "sdtapi.dll", "", "", sdt_chain, sdt, 10000,
       "Load " + FileName("sdtapi.dll") + " Failure", Function::kCount, Function::SDT_GetCOMBaud},
      {"sdtapi first function", "", "sdtapi.dll", "SDT_GetCOMBaud", sdt_chain, sdt, 10001,
       "Load SDT_GetCOMBaud Failure", Function::kCount, Function::SDT_GetCOMBaud},
      {"sdtapi middle function", "", "sdtapi.dll", "SDT_GetSAMStatus", sdt_chain, sdt, 10007,
       "Load SDT_GetSAMStatus Failure", Function::SDT_SetMaxRFByte, Function::SDT_ReadNewAppMsg},
      {"sdtapi resolved-only function", "", "sdtapi.dll", "SDT_ReadNewAppMsg", sdt_chain, sdt,
       10014, "Load SDT_ReadNewAppMsg Failure", Function::SDT_ReadBaseFPMsg,
       Function::SDT_ReadNewAppMsg},
      {"QorIDCardAPI missing", "QorIDCardAPI.dll", "", "", qor_chain, qor, 12000,
       "Load " + FileName("QorIDCardAPI.dll") + " Failure", Function::kCount,
       Function::Qor_FindReader},
      {"Qor_SetPhotoName", "", "QorIDCardAPI.dll", "Qor_SetPhotoName", qor_chain, qor, 12003,
       "Load Qor_SetPhotoName Failure", Function::Qor_SetPhotoPath, Function::Qor_OpenPort},
      {"Qor_USBHIDGetSecCardID", "", "QorIDCardAPI.dll", "Qor_USBHIDGetSecCardID", qor_chain, qor,
       12023, "Load Qor_USBHIDGetSecCardID Failure", Function::Qor_USBHIDSendSound,
       Function::Qor_USBReadBaseMsg},
      {"USBRead missing", "USBRead.dll", "", "", qor_chain, qor, 13000,
       "Load " + FileName("USBRead.dll") + " Failure", Function::Qor_USBHIDGetSecCardID,
       Function::Qor_GetIDFrontImage},
      {"Qor_USBReadBaseFPMsg", "", "USBRead.dll", "Qor_USBReadBaseFPMsg", qor_chain, qor, 13002,
       "Load Qor_USBReadBaseFPMsg Failure", Function::Qor_USBReadBaseMsg,
       Function::Qor_GetIDFrontImage},
      {"QorImage missing", "QorImage.dll", "", "", qor_chain, qor, 14000,
       "Load " + FileName("QorImage.dll") + " Failure", Function::Qor_USBReadBaseFPMsg,
       Function::Qor_GetIDFrontImage},
      {"Qor_GetIDTWBackImage", "", "QorImage.dll", "Qor_GetIDTWBackImage", qor_chain, qor, 14007,
       "Load Qor_GetIDTWBackImage Failure", Function::Qor_GetIDHMBackImage,
       Function::Qor_GetIDTWBackImage},
      {"WltRS missing", "WltRS.dll", "", "", wlt_chain, wlt, 11000,
       "Load " + FileName("WltRS.dll") + " Failure", Function::kCount, Function::GetBmp},
      {"GetBmp", "", "WltRS.dll", "GetBmp", wlt_chain, wlt, 11001, "Load GetBmp Failure",
       Function::kCount, Function::GetBmp},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to a failure message, since all cases share the same assertions.
    SCOPED_TRACE(c.name);
    folder = std::make_unique<testing::TempFolder>();
    env = std::make_unique<FolderLibraryEnv>(folder->path());
    ASSERT_NO_FATAL_FAILURE(
        CopyLibraries(folder->path(), c.chain, c.left_out, c.stripped, c.without));
    // A capture for each case, so that the comparison below expects exactly one line and would
    // also catch an extra success line.
    LogCapture log;
    EXPECT_EQ(c.load(), c.code);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{c.log_line});
    // kCount only marks "none" and lies outside the entry table, so it must not be passed to
    // Entry.
    if (c.last_resolved != Function::kCount) {
      EXPECT_NE(Entry(c.last_resolved), nullptr);
    }
    EXPECT_EQ(Entry(c.first_missing), nullptr);
    // Released while this case's folder and environment still exist; the next round replaces both.
    // It also keeps entries resolved here from satisfying the checks of the next case.
    freeLibs();
  }
}

// A single function missing early in QorIDCardAPI.dll disables what follows it: the chain stops at
// its third step, so Qor_OpenPort, the fourth, stays empty and the two later libraries are not
// opened.
TEST_F(LoadChainTest, QorLibraryWithoutSetPhotoNameLeavesTheHidReaderUnusable) {
  ASSERT_NO_FATAL_FAILURE(CopyLibraries("", "QorIDCardAPI.dll", "Qor_SetPhotoName"));
  EXPECT_EQ(LoadSdtApi(&env_), 0);
  EXPECT_EQ(LoadQorDll(&env_), 12003);
  EXPECT_TRUE(log_.Contains("Load Qor_SetPhotoName Failure"));
  EXPECT_FALSE(IsLoaded(Library::kUSBRead));
  EXPECT_FALSE(IsLoaded(Library::kQorImage));

  // sdtapi.dll has loaded completely here, yet port 9999 yields 10012. That code alone therefore
  // does not prove that SDT_ReadBaseMsg is unresolved.
  EXPECT_EQ(ReadBaseMsg(hold_, 9999), 10012);
  EXPECT_EQ(ReadBaseFpMsg(hold_, 9999), 10012);
  EXPECT_EQ(Qor_OpenPort(9999), 12004);
  EXPECT_EQ(OpenPort(hold_, 9999), 12004);
  // The code 12004 is shown to the user as this general text.
  EXPECT_EQ(binding::GetErrorMag(OpenPort(hold_, 9999)), "无法解析的错误");
  // The standard library still serves the other ports.
  EXPECT_NE(OpenPort(hold_, 1001), 10003);
}

// A failure in the second library does not undo the first: QorIDCardAPI.dll keeps its handle and
// its entries, while QorImage.dll is not reached.
TEST_F(LoadChainTest, MissingUsbReadLibraryStopsBeforeTheImageLibrary) {
  ASSERT_NO_FATAL_FAILURE(CopyLibraries("USBRead.dll"));
  EXPECT_EQ(LoadQorDll(&env_), 13000);
  // The comparison is with the full list, so it also shows that the success line of the chain is
  // absent.
  EXPECT_EQ(log_.Messages(),
            std::vector<std::string>{"Load " + FileName("USBRead.dll") + " Failure"});
  EXPECT_TRUE(IsLoaded(Library::kQorIDCardAPI));
  EXPECT_FALSE(IsLoaded(Library::kQorImage));
  EXPECT_EQ(Entry(Function::Qor_GetIDFrontImage), nullptr);
  EXPECT_EQ(ReadBaseMsg(hold_, 9999), 10012);
  // The maker's reader library itself stays usable.
  EXPECT_NE(Qor_OpenPort(9999), 12004);
}

// Without any library every operation reports the not-loaded code of the
// function its port leads to, which shows the dispatch without a reader.
TEST(PortDispatchTest, EachPortReachesItsLibraryFunction) {
  // This test has no fixture, so it must itself empty what other tests may have loaded; one
  // resolved entry would turn an expected refusal into a real call.
  freeLibs();
  LogCapture log;
  struct Case {
    const char* operation;
    std::function<int32_t(int32_t)> run;
    int32_t port;
    int32_t code;
  };
  device::Devices devices;
  device::ReaderHold hold = devices.Hold();
  // An operation that takes the hold, as a call on a port.
  auto held = [&hold](int32_t (*operation)(device::ReaderHold&, int32_t)) {
    // `operation` is captured by value because it is a parameter that ends when the outer lambda
    // returns; `hold` lives until the end of the test, so a reference is enough.
    return [&hold, operation](int32_t port) { return operation(hold, port); };
  };
  auto sec_card_id = [](int32_t port) {
    // Starts with a text so that the check proves the wrapper clears it even when the call is
    // refused.
    std::string text = "stale";
    int32_t code = Qor_USBHIDGetSecCardID(port, &text);
    EXPECT_EQ(text, "");
    return code;
  };
  auto baud = [](int32_t port) {
    // Starts at -1 so that the 0 checked below must have been written by the wrapper.
    int32_t rate = -1;
    int32_t code = Qor_GetCOMBaud(port, &rate);
    EXPECT_EQ(rate, 0);
    return code;
  };
  // The port selects the library: OpenPort gives 10003 from sdtapi.dll for 1, 1001 and even 20000,
  // but 12004 from QorIDCardAPI.dll for 9999. The choice is made per operation: GetSAMStatus and
  // GetSAMID stay with sdtapi.dll on 9999 as well, giving 10007 and 10008, whereas Qor_GetSAMID
  // gives 12008.
  const Case cases[] = {
      // A port of 0 or less is refused before any library is chosen.
      {"OpenPort", held(OpenPort), 0, 1},
      {"OpenPort", held(OpenPort), -3, 1},
      {"OpenPort", held(OpenPort), 1, 10003},
      {"OpenPort", held(OpenPort), 1001, 10003},
      {"OpenPort", held(OpenPort), 20000, 10003},
      {"OpenPort", held(OpenPort), 9999, 12004},
      // Closing goes to the standard library for every port but 9999.
      {"ClosePort", ClosePort, 0, 10004},
      {"ClosePort", ClosePort, -3, 10004},
      {"ClosePort", ClosePort, 16, 10004},
      {"ClosePort", ClosePort, 9999, 12007},
      {"StartFindIDCard", held(StartFindIDCard), 1001, 10010},
      {"StartFindIDCard", held(StartFindIDCard), 9999, 12005},
      {"SelectIDCard", held(SelectIDCard), 3, 10011},
      {"SelectIDCard", held(SelectIDCard), 9999, 12006},
      {"GetSAMStatus", GetSAMStatus, 9999, 10007},
      {"GetSAMStatus", GetSAMStatus, 1001, 10007},
      {"GetSAMID", held(GetSAMID), 9999, 10008},
      {"ReadBaseMsg", held(ReadBaseMsg), 1001, 10012},
      {"ReadBaseMsg", held(ReadBaseMsg), 9999, 10012},
      {"ReadBaseFpMsg", held(ReadBaseFpMsg), 1, 10012},
      {"ReadBaseFpMsg", held(ReadBaseFpMsg), 9999, 10012},
      {"Qor_GetSAMID", held(Qor_GetSAMID), 9999, 12008},
      {"Qor_USBHIDGetSecCardID", sec_card_id, 9999, 12023},
      {"Qor_SerialOpen", held(Qor_SerialOpen), 3, 12014},
      {"Qor_SerialClose", Qor_SerialClose, 3, 12015},
      {"Qor_GetCOMBaud", baud, 3, 10001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(c.port), c.code) << c.operation << " on port " << c.port;
  }
  // Kept out of the table because it takes no port. It returns before its outcome is logged, so
  // the check for an empty log below covers it too.
  EXPECT_EQ(FindReader(), 12001);
  // A refused call logs nothing.
  EXPECT_TRUE(log.Messages().empty());
}

}  // namespace
}  // namespace pelquin::readerdll
