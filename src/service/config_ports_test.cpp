/*
 * Runs getConfigPorts against a config.ini in a temporary folder and checks what lands in
 * settings(), what is left in the file and what is logged. The fixture points APPDATA at that
 * folder, so the code under test finds the test's file by its normal route. A test writes the
 * file, or leaves it out, calls getConfigPorts and compares. Because settings() is one shared
 * record, tests that load more than once reset it between loads.
 */
#include "service/config_ports.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/env.h"
#include "service/logger.h"
#include "service/settings.h"
#include "support/log_capture.h"

namespace pelquin::service {
namespace {

class ConfigPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh folder for each test means no config.ini exists until the test or getConfigPorts
    // writes one.
    ASSERT_TRUE(env_->MakeTempFolder("config-ports-", &appdata_).ok());
    env_->SetVariable("APPDATA", appdata_);
    folder_ = appdata_ + "/Morvenca";
    path_ = folder_ + "/config.ini";
    // Values left in the shared record by an earlier test would otherwise pass for values read in
    // this one.
    settings() = Settings{};
    capture_.emplace();
  }
  void TearDown() override {
    capture_.reset();
    settings() = Settings{};
    env_->UnsetVariable("APPDATA");
  }

  // The folder is made here because getConfigPorts, which would make it, has not run yet. A failed
  // ASSERT leaves only this helper, not the calling test.
  void WriteConfig(const std::string& text) {
    ASSERT_TRUE(env_->CreateFolders(folder_).ok());
    ASSERT_TRUE(env_->WriteFile(path_, text, platform::FileAccess::kEveryone).ok());
  }
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void.
  std::string ReadConfig() {
    std::string text;
    EXPECT_TRUE(env_->ReadFile(path_, &text).ok());
    return text;
  }
  // The three ports differ, so a value read from the wrong key or section shows up in the
  // comparison.
  static std::string Access(const std::string& localhost_only, const std::string& quit,
                            const std::string& ui) {
    return "[Ports]\nwebapiPort: 1\nsocketioPort: 2\n[Https]\nwebapiPort: 3\n[Access]\n"
           "LocalhostOnly: " + localhost_only + "\nenableQuit: " + quit + "\nenableUI: " + ui +
           "\n";
  }
  void ExpectDefaults() {
    const Settings& s = settings();
    EXPECT_EQ(s.webapiPort, "8989");
    EXPECT_EQ(s.serverPort, "localhost:8989");
    EXPECT_EQ(s.socketioPort, "localhost:5000");
    EXPECT_EQ(s.httpsServerPort, "localhost:9199");
    EXPECT_TRUE(s.enableQuit);
    EXPECT_TRUE(s.enableUI);
  }

  platform::Env* env_ = platform::Env::Default();
  std::string appdata_, folder_, path_;
  // Optional, so that capturing starts and ends inside SetUp and TearDown rather than with the
  // fixture object.
  std::optional<testing::LogCapture> capture_;
  // Every message logged so far, once the log writer has caught up.
  std::vector<std::string> log() { return capture_->Messages(); }
};

TEST_F(ConfigPorts, WritesTheDefaultFileWhenThereIsNone) {
  // Asking for the path creates the data folder but not the file, so the next call still finds no
  // config.ini.
  EXPECT_EQ(ConfigFilePath(), path_);
  getConfigPorts();
  ExpectDefaults();
  EXPECT_TRUE(log().empty());

  const std::vector<std::string> lines = {
      "# 服务配置文件",
      "# 本配置文件位置：",
      "# " + path_,
      "# 服务端口配置Ports：",
      "# webapiPort：用于配置http接口，默认为8989,调用示例为",
      "# \thttp://localhost:8989/api/ReadMsg",
      "# webapi读卡参数请参考开发文档",
      "# socketioPort：用于配置Socket.io接口，默认为5000",
      "# Https：设置https端口",
      "# LocalhostOnly：配置服务是否只在本机访问，默认只能本机访问，"
      "如果需要在其他的计算机上访问服务，需要设置为false",
      "# enableQuit：配置是否可以关闭服务，可以使用stop.bat来退出程序",
      "# ",
      "# ！！配置文件更改后请退出程序，重启Pelquin.exe生效！！",
      "# ",
      "",
      "[Ports]",
      "webapiPort: 8989",
      "socketioPort: 5000",
      "",
      "[Https]",
      "webapiPort: 9199",
      "",
      "[Access]",
      "LocalhostOnly: true",
      "enableQuit: true",
      "enableUI: true",
      "",
  };
  // Guards the list itself: a forgotten comma would join two neighbouring literals into one entry
  // and lower the count. The LocalhostOnly entry is two literals joined on purpose.
  ASSERT_EQ(lines.size(), 27u);
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  EXPECT_EQ(ReadConfig(), expected);
}

TEST_F(ConfigPorts, DefaultFileReadsBackToTheSameSettings) {
  getConfigPorts();
  std::string written = ReadConfig();
  // The first call filled the record from FillDefaults; after this reset the same values can only
  // come from parsing the written file.
  settings() = Settings{};
  getConfigPorts();
  ExpectDefaults();
  EXPECT_EQ(ReadConfig(), written);
  EXPECT_TRUE(log().empty());
}

TEST_F(ConfigPorts, SwitchRules) {
  struct Case {
    std::string localhost_only, quit, ui;
    std::string host;  // the host part of every listen address
    bool enable_quit, enable_ui;
  };
  // LocalhostOnly and enableQuit count as on only for "true" in any letter case, enableUI as off
  // only for "false". So "yes", "1", "no" gives the host ":", no quit, and the UI still on.
  const Case cases[] = {
      {"true", "true", "true", "localhost:", true, true},
      {"TRUE", "True", "False", "localhost:", true, false},
      {"yes", "1", "no", ":", false, true},
      {"1", "yes", "FALSE", ":", false, false},
      {"false", "false", "0", ":", false, true},
      {"", "", "", ":", false, true},
  };
  for (const Case& c : cases) {
    WriteConfig(Access(c.localhost_only, c.quit, c.ui));
    settings() = Settings{};
    getConfigPorts();
    const Settings& s = settings();
    EXPECT_EQ(s.webapiPort, "1");
    EXPECT_EQ(s.serverPort, c.host + "1") << c.localhost_only;
    EXPECT_EQ(s.socketioPort, c.host + "2");
    EXPECT_EQ(s.httpsServerPort, c.host + "3");
    EXPECT_EQ(s.enableQuit, c.enable_quit) << c.quit;
    EXPECT_EQ(s.enableUI, c.enable_ui) << c.ui;
  }
}

TEST_F(ConfigPorts, AllowedOriginsAreAnOptionalList) {
  struct Case {
    std::string line;  // empty: no such key
    std::vector<std::string> origins;
  };
  // In the last case the blanks around the comma are trimmed off both addresses. Between the two
  // adjacent commas the first non-blank found is the second comma itself, which is not below the
  // entry's end, so nothing is added; the tab at the end yields nothing either.
  const Case cases[] = {
      {"", {}},
      {"allowedOrigins: ", {}},
      {"allowedOrigins: https://his.example.org", {"https://his.example.org"}},
      {"allowedOrigins: https://a.example , http://localhost:8080,,\t",
       {"https://a.example", "http://localhost:8080"}},
  };
  for (const Case& c : cases) {
    WriteConfig("[Access]\nLocalhostOnly: true\n" + c.line + "\n");
    settings() = Settings{};
    getConfigPorts();
    EXPECT_EQ(settings().allowedOrigins, c.origins) << c.line;
  }
  // The default file has no such key.
  env_->RemoveFile(path_);
  // FillDefaults does not touch allowedOrigins, so without this reset the list of the last case
  // would still be there.
  settings() = Settings{};
  getConfigPorts();
  EXPECT_TRUE(settings().allowedOrigins.empty());
  EXPECT_EQ(ReadConfig().find("allowedOrigins"), std::string::npos);
}

TEST_F(ConfigPorts, PortraitFilesLogSizeAndDeviceDeadlineAreOptionalSettings) {
  struct Case {
    std::string lines;
    bool keep;
    int64_t log_bytes;
    // Rows about other settings leave this out and so expect the default deadline.
    int64_t call_seconds = kDefaultDeviceCallSeconds;
  };
  // Sizes are in KiB, so 64 gives 65536 bytes. "2048MB" passes the length check of 7 characters
  // but stops at 'M', while 99999999 has 8 digits and is refused before parsing. For the deadline,
  // 3600 is the highest value taken; 0 and 3601 lie just outside the range, and "5s" stops at 's'.
  const Case cases[] = {
      {"", false, kDefaultLogFileBytes},
      {"[Privacy]\nkeepPortraitFiles: TRUE\n", true, kDefaultLogFileBytes},
      {"[Privacy]\nkeepPortraitFiles: yes\n", false, kDefaultLogFileBytes},
      {"[Log]\nmaxFileKB: 64\n", false, 64 * 1024},
      {"[Log]\nmaxFileKB: 15\n", false, kDefaultLogFileBytes},  // below the least
      {"[Log]\nmaxFileKB: 2048MB\n", false, kDefaultLogFileBytes},
      {"[Log]\nmaxFileKB: 99999999\n", false, kDefaultLogFileBytes},
      {"[Device]\ncallTimeoutSeconds: 2\n", false, kDefaultLogFileBytes, 2},
      {"[Device]\ncallTimeoutSeconds: 3600\n", false, kDefaultLogFileBytes, 3600},
      {"[Device]\ncallTimeoutSeconds: 0\n", false, kDefaultLogFileBytes},
      {"[Device]\ncallTimeoutSeconds: 3601\n", false, kDefaultLogFileBytes},
      {"[Device]\ncallTimeoutSeconds: 5s\n", false, kDefaultLogFileBytes},
  };
  for (const Case& c : cases) {
    WriteConfig("[Access]\nLocalhostOnly: true\n" + c.lines);
    settings() = Settings{};
    getConfigPorts();
    EXPECT_EQ(settings().keepPortraitFiles, c.keep) << c.lines;
    EXPECT_EQ(settings().logFileBytes, c.log_bytes) << c.lines;
    EXPECT_EQ(settings().deviceCallSeconds, c.call_seconds) << c.lines;
  }
  // The default file has neither.
  env_->RemoveFile(path_);
  // As with the origins, FillDefaults leaves these fields alone, so the record must be cleared
  // first.
  settings() = Settings{};
  getConfigPorts();
  EXPECT_FALSE(settings().keepPortraitFiles);
  EXPECT_EQ(ReadConfig().find("keepPortraitFiles"), std::string::npos);
  EXPECT_EQ(ReadConfig().find("maxFileKB"), std::string::npos);
  EXPECT_EQ(ReadConfig().find("callTimeoutSeconds"), std::string::npos);
}

// A file that parses is used as it stands, and the built-in defaults do not fill its gaps: the
// port is "" and not 8989, and enableQuit is false although FillDefaults would set it to true. The
// text also shows that "=" is read as a separator besides ":".
TEST_F(ConfigPorts, MissingKeysReadAsEmpty) {
  WriteConfig("[Access]\nLocalhostOnly = true\n");
  getConfigPorts();
  const Settings& s = settings();
  EXPECT_EQ(s.webapiPort, "");
  EXPECT_EQ(s.serverPort, "localhost:");
  EXPECT_EQ(s.socketioPort, "localhost:");
  EXPECT_EQ(s.httpsServerPort, "localhost:");
  EXPECT_FALSE(s.enableQuit);
  EXPECT_TRUE(s.enableUI);
  EXPECT_TRUE(log().empty());
}

TEST_F(ConfigPorts, PortFromTheEnvironment) {
  WriteConfig("[Ports]\nwebapiPort: ${HTTPPORT}\n[Access]\nLocalhostOnly: true\n");
  env_->SetVariable("HTTPPORT", "18080");
  getConfigPorts();
  EXPECT_EQ(settings().webapiPort, "18080");
  EXPECT_EQ(settings().serverPort, "localhost:18080");

  // With the variable gone the expansion fails and the key reads as empty; the load still
  // succeeds, so 8989 is not put in its place.
  env_->UnsetVariable("HTTPPORT");
  settings() = Settings{};
  getConfigPorts();
  EXPECT_EQ(settings().webapiPort, "");
  EXPECT_EQ(settings().serverPort, "localhost:");
}

// One bad line rejects the whole file: even the valid port 1234 above it is not used.
TEST_F(ConfigPorts, UnparsableFileKeepsItsTextAndGivesDefaults) {
  const std::string text = "[Ports]\nwebapiPort: 1234\nthis line is broken\n";
  WriteConfig(text);
  getConfigPorts();
  ExpectDefaults();
  EXPECT_EQ(ReadConfig(), text);
  // Checked with ASSERT because the lines below index the first message.
  ASSERT_EQ(log().size(), 1u);
  EXPECT_NE(log()[0].find(path_), std::string::npos) << log()[0];
  EXPECT_NE(log()[0].find("could not parse line: this line is broken"), std::string::npos)
      << log()[0];
}

// The existence check succeeds here and ReadDefault is what fails, unlike the next test, where the
// check itself fails.
TEST_F(ConfigPorts, UnreadableFileIsLeftAloneAndGivesDefaults) {
  // A folder in the file's place cannot be read as a file.
  ASSERT_TRUE(env_->CreateFolders(path_).ok());
  getConfigPorts();
  ExpectDefaults();
  EXPECT_TRUE(env_->IsFolder(path_));
  ASSERT_EQ(log().size(), 1u);
  EXPECT_NE(log()[0].find(path_), std::string::npos) << log()[0];
}

TEST_F(ConfigPorts, FileThatCannotBeCheckedIsNotWritten) {
  // The data folder's place is taken by a file, so config.ini inside it can
  // neither be found nor ruled out.
  ASSERT_TRUE(env_->WriteFile(folder_, "not a folder", platform::FileAccess::kEveryone).ok());
  getConfigPorts();
  ExpectDefaults();
  std::string text;
  ASSERT_TRUE(env_->ReadFile(folder_, &text).ok());
  // Unchanged text shows that the unclear check did not lead to WriteDefaultFile.
  EXPECT_EQ(text, "not a folder");
  ASSERT_EQ(log().size(), 1u);
  EXPECT_NE(log()[0].find(path_), std::string::npos) << log()[0];
}

}  // namespace
}  // namespace pelquin::service
