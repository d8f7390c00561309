// The client module as another site's page uses it, in a real browser
// against the real service: tests/browser/client_module.js drives headless
// Chromium through playwright-core and serves the other site itself; its
// screenshots stay in build/screenshots/client_module.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/reader_service_test.h"

namespace pelquin::testing {
namespace {

class ClientModuleTest : public ReaderServiceTest {
 protected:
  // Runs the script in `mode`; every step it passed is a line "ok STEP".
  ProgramRun RunScript(const std::string& mode) {
    const std::string fixtures_file = WriteHolderAndOtherFixtures();
    env_->SetVariable("PELQUIN_SIM_DIR", svc_.SimDir());
    return RunToEnd({"/usr/bin/node",
                     std::string(PELQUIN_SOURCE_DIR) + "/tests/browser/client_module.js", mode,
                     std::to_string(svc_.http_port()), std::to_string(svc_.socketio_port()),
                     env_->JoinPath(InstallDir(), "pelquin-sim"), fixtures_file,
                     env_->JoinPath(InstallDir(), "../screenshots/client_module")});
  }
};

TEST_F(ClientModuleTest, AnotherSitesPageImportsItAndGetsTypedOutcomes) {
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ProgramRun run = RunScript("open");
  EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
  for (const char* step : {"readme-snippet-from-another-origin", "served-with-the-api-rule-only",
                           "options-normalised-and-checked", "each-endpoint-its-own-success",
                           "failures-are-typed", "push-channel-states-and-shared-loop"}) {
    EXPECT_NE(run.output.find(std::string("ok ") + step + "\n"), std::string::npos) << step;
  }
}

TEST_F(ClientModuleTest, AnUnlistedPageIsToldItWasRefused) {
  svc_.WriteConfig("enableUI: false\r\nallowedOrigins: https://his.example.org\r\n");
  ASSERT_NO_FATAL_FAILURE(StartWithReader(1001));
  ProgramRun run = RunScript("listed");
  EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_NE(run.output.find("ok refused-by-the-allow-list\n"), std::string::npos);
}

}  // namespace
}  // namespace pelquin::testing
