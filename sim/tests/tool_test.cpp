// pelquin-sim refuses bad input with a one-line reason and a non-zero exit,
// and leaves the state as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/sim_state.h"
#include "sim/tests/standin_test_support.h"

namespace pelquin::sim::testing {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class ToolTest : public StandinTest {};

TEST_F(ToolTest, RefusesBadInputWithOneLineAndNonZeroExit) {
  const std::string bad_json = WriteTempFile("bad.json", "{\"name\": \"X\",");
  // A misspelled key has to be refused, because ignoring it would place a card that silently lacks
  // its name.
  const std::string unknown_key = WriteTempFile("unknown.json", R"({"CardType": "0", "nmae": "X"})");
  const std::string too_long = WriteTempFile(
      "long.json", R"({"CardType": "0", "name": "一二三四五六七八九十一二三四五六"})");
  // PassID is a field of the permit, kind 2, so it must not be accepted on a resident card.
  const std::string wrong_kind_field =
      WriteTempFile("kind.json", R"({"CardType": "0", "name": "X", "PassID": "H1"})");
  const std::string number_field = WriteTempFile("number.json", R"({"CardType": "0", "born": 19900101})");
  const std::string bad_portrait =
      WriteTempFile("portrait.json", R"({"name": "X", "portrait": {"skin": "pink"}})");
  const std::string three_fingers = WriteTempFile(
      "fp.json", R"({"name": "X", "fingerprints": [{"finger": 11, "quality": 1, "result": 1},
                  {"finger": 12, "quality": 1, "result": 1}, {"finger": 13, "quality": 1, "result": 1}]})");
  // 255 lies below the smallest accepted text block. 300 lies between the two accepted sizes, 256
  // and 512, so a plain range check would let it through. The 256-byte file is acceptable, which
  // leaves the option as the only reason for refusal where it is used.
  const std::string text_255 = WriteTempFile("text255.bin", std::string(255, 'a'));
  const std::string text_300 = WriteTempFile("text300.bin", std::string(300, 'a'));
  const std::string text_256 = WriteTempFile("text256.bin", std::string(256, 'a'));
  const std::string portrait_1000 = WriteTempFile("p1000.wlt", std::string(1000, 'a'));
  const std::string fp_1025 = WriteTempFile("fp1025.bin", std::string(1025, 'a'));

  const std::vector<std::vector<std::string>> commands = {
      {},
      {"dance"},
      {"reader", "attach"},
      {"reader", "attach", "0"},
      {"reader", "attach", "1017"},
      {"reader", "attach", "port"},
      {"card", "place", env_->JoinPath(folder_, "absent.json")},
      {"card", "place", bad_json},
      {"card", "place", unknown_key},
      {"card", "place", too_long},
      {"card", "place", wrong_kind_field},
      {"card", "place", number_field},
      {"card", "place", bad_portrait},
      {"card", "place", three_fingers},
      {"card", "place-raw", text_255},
      {"card", "place-raw", text_300},
      {"card", "place-raw", text_256, "--portrait", portrait_1000},
      {"card", "place-raw", text_256, "--fp", fp_1025},
      {"card", "place-raw", text_256, "--portrait"},
      {"sam", "set", "0011"},
      {"sam", "set", "zz112233445566778899aabbccddeeff"},
      {"sam", "status", "ok"},
      {"fail", "SDT_Nothing", "1"},
      {"fail", "SDT_OpenPort", "x"},
      {"fail", "SDT_OpenPort", "1", "--times", "0"},
      {"fail", "SDT_OpenPort", "1", "--times"},
      {"fail", "SDT_OpenPort", "1", "--leave"},
      {"finger", "place"},
      {"finger", "place", "thumb"},
      {"finger", "place", "11", "--quality", "101"},
      {"finger", "place", "11", "--person"},
      {"finger", "place", "11", "--hand", "left"},
  };
  // Opened in the test's own process on the folder the tool writes to, so the checks look at the
  // stored state and not at what the tool says about it.
  SimState state(env_, state_folder_);
  for (const auto& args : commands) {
    std::string line;
    for (const auto& a : args) line += " " + a;
    SCOPED_TRACE("pelquin-sim" + line);
    ToolRun run = Sim(args);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_EQ(run.output, "");
    // Fatal, since size() - 1 below would wrap around on an empty text.
    ASSERT_FALSE(run.error.empty());
    // The first line break must also be the last character. For "a\nb\n" the search gives 1 while
    // the last index is 3, so two lines fail.
    EXPECT_EQ(run.error.find('\n'), run.error.size() - 1) << "one line: " << run.error;
  }
  // Nothing of it reached the state.
  EXPECT_FALSE(state.Card());
  EXPECT_FALSE(state.Finger());
  EXPECT_FALSE(state.ReaderPort());
  EXPECT_TRUE(state.Failures().empty());
}

TEST_F(ToolTest, EveryCommandOfTheToolWorksOnTheStateFolder) {
  // This one object is created before the commands run and must still see each change, although
  // every command runs as a separate process.
  SimState state(env_, state_folder_);
  MustSim({"reader", "attach", "9999"});
  EXPECT_EQ(state.ReaderPort(), 9999);
  MustSim({"sam", "set", "00112233445566778899AABBCCDDEEFF"});
  // The length of 16 is needed because the number begins with a zero byte, at which a plain C
  // string would end.
  EXPECT_EQ(state.SamId(), std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16));
  // Decimal here, while another test sets the same value as 0x60; the tool takes both forms.
  MustSim({"sam", "status", "96"});
  EXPECT_EQ(state.SamStatus(), 96);
  MustSim({"fail", "SDT_OpenPort", "-1", "--times", "3"});
  // Fatal, because the next line reads the first entry.
  ASSERT_EQ(state.Failures().size(), 1u);
  EXPECT_EQ(state.Failures()[0].remaining, 3);
  MustSim({"fail", "clear"});
  EXPECT_TRUE(state.Failures().empty());
  MustSim({"card", "place", Fixture("permit.json")});
  EXPECT_TRUE(state.Card());
  MustSim({"card", "remove"});
  EXPECT_FALSE(state.Card());
  MustSim({"card", "remove"});  // removing nothing is fine
  MustSim({"reader", "detach"});
  EXPECT_FALSE(state.ReaderPort());
  ToolRun help = Sim({"help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("card place-raw"), std::string::npos);
}

}  // namespace
}  // namespace pelquin::sim::testing
