// The demo page in a real browser against the real service: tests/browser/
// demo_page.js drives headless Chromium through playwright-core; its
// screenshots stay in build/screenshots/demo_page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/reader_service_test.h"

namespace pelquin::testing {
namespace {

class DemoPageTest : public ReaderServiceTest {};

TEST_F(DemoPageTest, EveryStepInChromium) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  const std::string fixtures_file = WriteHolderAndOtherFixtures();
  const std::string screenshots = env_->JoinPath(InstallDir(), "../screenshots/demo_page");
  env_->SetVariable("PELQUIN_SIM_DIR", svc_.SimDir());
  const std::string errors = env_->JoinPath(files_.path(), "script.err");
  std::unique_ptr<platform::ChildProcess> browser;
  ASSERT_TRUE(env_->StartProcess({"/usr/bin/node",
                                  std::string(PELQUIN_SOURCE_DIR) + "/tests/browser/demo_page.js",
                                  std::to_string(svc_.http_port()),
                                  std::to_string(svc_.socketio_port()),
                                  env_->JoinPath(InstallDir(), "pelquin-sim"), fixtures_file,
                                  screenshots},
                                 platform::ProcessOptions{"", errors}, &browser)
                  .ok());
  // Its steps as they pass; at "restart-service" the service is restarted
  // on the same ports and the script told to go on.
  std::string output;
  for (;;) {
    std::string chunk;
    if (!browser->Read(&chunk, 4096).ok() || chunk.empty()) break;
    output += chunk;
    if (output.find("restart-service\n") != std::string::npos &&
        output.find("restarted") == std::string::npos) {
      EXPECT_EQ(svc_.Stop(), 0);
      ASSERT_NO_FATAL_FAILURE(StartService());
      output += "(restarted)\n";
      browser->Write("restarted\n");
    }
  }
  int exit_code = -1;
  browser->Wait(&exit_code);
  ProgramRun run{exit_code, output, ""};
  env_->ReadFile(errors, &run.error);
  EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
  for (const char* step :
       {"version", "read-without-card", "read-card", "failed-read-clears-the-card", "busy",
        "successes-look-like-successes", "fingerprint-verdicts", "face-verdicts",
        "notices-deduplicated", "push-channel", "push-resumes-after-restart", "phone-width",
        "jsonp-from-another-origin"}) {
    EXPECT_NE(run.output.find(std::string("ok ") + step + "\n"), std::string::npos) << step;
  }
}

}  // namespace
}  // namespace pelquin::testing
