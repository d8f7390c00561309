/*
 * Feeds INI text to Config::Read as strings and to ReadDefault as files, then checks the resulting
 * object or error. Successful reads are compared as one string built by Dump, so a single
 * comparison covers section order, option order and values. Each table case starts from a new
 * Config, because Read adds to the object it is called on. The ReadDefault tests write their input
 * into a temporary folder made before each test.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/env.h"

namespace pelquin::config {
namespace {

// The marker and separator chosen here do not affect how Read splits lines: it takes whichever of
// = and : comes first and accepts both comment characters.
Config Empty() { return Config::New(CommentMarker::kHash, Separator::kColon, false, true); }

// The whole object as "Section{option=value,...}" in order, ";" between
// sections, values unexpanded.
std::string Dump(const Config& config) {
  std::string out;
  for (const std::string& section : config.Sections()) {
    if (!out.empty()) out += ";";
    out += section + "{";
    bool first = true;
    for (const std::string& option : config.Options(section)) {
      std::string value;
      config.String(section, option, &value);
      out += (first ? "" : ",") + option + "=" + value;
      first = false;
    }
    out += "}";
  }
  return out;
}

TEST(ConfigRead, LinesBecomeSectionsAndOptions) {
  struct Case {
    const char* name;
    std::string text;
    std::string dump;
  };
  // Comments are cut before anything else is looked at: "   # three" loses everything from the
  // blank before the #, trims to nothing and is skipped, where its leading blanks would otherwise
  // make it an error. "a:b = c" splits at the colon, giving option a the value "b = c". Setting a,
  // b and then a again lists b first, because a takes a new position each time it is set.
  const Case cases[] = {
      {"plain", "[Ports]\nwebapiPort: 8989\n", "DEFAULT{};Ports{webapiPort=8989}"},
      {"byte order mark", "\xEF\xBB\xBF[Ports]\nwebapiPort: 8989\n",
       "DEFAULT{};Ports{webapiPort=8989}"},
      {"CR LF and no final line feed", "[S]\r\nk = v\r\nlast = x",
       "DEFAULT{};S{k=v,last=x}"},
      {"comment markers need a blank before them",
       "[S]\na = x;y\nb = x ;y\nc = x\t;y\nd = x #y\ne = x\t#y\nf = x#y\n",
       "DEFAULT{};S{a=x;y,b=x,c=x,d=x,e=x,f=x#y}"},
      {"comment lines", "# one\n; two\n   # three\n\n[S] ; trailing\nk=v\n",
       "DEFAULT{};S{k=v}"},
      {"first = or : splits", "[S]\npath = C:\\temp\na:b = c\nurl: http://x:1/?a=b\nk=\n",
       "DEFAULT{};S{path=C:\\temp,a=b = c,url=http://x:1/?a=b,k=}"},
      {"section names trimmed", "[ Ports ]\nx=1\n", "DEFAULT{};Ports{x=1}"},
      {"section names case-sensitive", "[s]\n[S]\n", "DEFAULT{};s{};S{}"},
      {"options before any section", "k=v\n[S]\n", "DEFAULT{k=v};S{}"},
      {"[] goes back to DEFAULT", "[S]\n[]\nk=v\n", "DEFAULT{k=v};S{}"},
      {"continuation lines", "[S]\nk = one\n\ttwo  \n    three\nnext = n\n",
       "DEFAULT{};S{k=one\ntwo\nthree,next=n}"},
      {"option set again moves to the end", "[S]\na=1\nb=2\na=3\n", "DEFAULT{};S{b=2,a=3}"},
      {"unicode white space trimmed", "[S]\nk = \xC2\xA0v\xE3\x80\x80\n",
       "DEFAULT{};S{k=v}"},
  };
  for (const Case& c : cases) {
    Config config = Empty();
    Error error = config.Read(c.text);
    EXPECT_TRUE(error.ok()) << c.name << ": " << error.message;
    EXPECT_EQ(Dump(config), c.dump) << c.name;
  }
}

TEST(ConfigRead, LinesThatDoNotParseStopReading) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The message quotes the line after the comment cut and the right trim, but with its leading
  // blanks. A line that starts with a blank is accepted only as a continuation, which needs a
  // non-empty section name and an option already read under that header. Text before any header,
  // or under [], has an empty section name and so takes none.
  const Case cases[] = {
      {"[S]\nk=v\nno separator\nafter=1\n", "could not parse line: no separator"},
      {"[S]\n=v\n", "could not parse line: =v"},
      {"[S]\n  k = v\n", "could not parse line:   k = v"},  // leading blank, no option yet
      {"k=v\n\tmore\n", "could not parse line: \tmore"},     // continuation in DEFAULT
      {"[]\nk=v\n  more\n", "could not parse line:   more"},
      {"[S]\nk=v\n[T]\n  more\n", "could not parse line:   more"},  // a section ends the option
      {"[S\n", "could not parse line: [S"},
      {"[S]\nbad ; comment cut first\n", "could not parse line: bad"},
  };
  for (const Case& c : cases) {
    Config config = Empty();
    Error error = config.Read(c.text);
    EXPECT_EQ(error.kind, ErrorKind::kParse) << c.text;
    EXPECT_EQ(error.message, c.message);
  }

  // Read stores options as it goes and does not undo them on an error: k stays, and after=1 is
  // never reached.
  Config config = Empty();
  config.Read("[S]\nk=v\nno separator\nafter=1\n");
  EXPECT_EQ(Dump(config), "DEFAULT{};S{k=v}");
}

TEST(ConfigRead, LineLimitCountsTheLineEnd) {
  // The length includes "k=", so `bytes` must be at least 2 or the subtraction wraps around.
  auto line = [](size_t bytes) { return "k=" + std::string(bytes - 2, 'x'); };
  struct Case {
    std::string text;
    bool too_long;
  };
  // 65535 bytes plus a line feed make 65536, the longest raw line accepted. CR LF counts as two,
  // so only 65534 bytes fit before it.
  const Case cases[] = {
      {line(65535) + "\n", false}, {line(65536) + "\n", true},
      {line(65534) + "\r\n", false}, {line(65535) + "\r\n", true},
      {line(65536), false}, {line(65537), true},
  };
  for (const Case& c : cases) {
    Config config = Empty();
    Error error = config.Read(c.text);
    EXPECT_EQ(error.kind, c.too_long ? ErrorKind::kLineTooLong : ErrorKind::kNone)
        << c.text.size() << " bytes: " << error.message;
  }
}

class ConfigReadDefault : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(env_->MakeTempFolder("config-read-", &folder_).ok()); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = env_->JoinPath(folder_, name);
    // EXPECT rather than ASSERT, since the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_TRUE(env_->WriteFile(path, text, platform::FileAccess::kEveryone).ok());
    return path;
  }
  platform::Env* env_ = platform::Env::Default();
  std::string folder_;
};

TEST_F(ConfigReadDefault, ReadsTheFileWithColonSeparator) {
  std::optional<Config> config;
  Error error = ReadDefault(Write("a.ini", "[Ports]\nwebapiPort = 1\n"), &config);
  ASSERT_TRUE(error.ok()) << error.message;
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->separator(), ": ");
  EXPECT_EQ(config->comment(), "# ");
  EXPECT_EQ(Dump(*config), "DEFAULT{};Ports{webapiPort=1}");
}

TEST_F(ConfigReadDefault, ErrorsLeaveNoObject) {
  // Starts out holding an object, so that the check below shows ReadDefault emptying it even when
  // the file cannot be read.
  std::optional<Config> config = Empty();
  Error error = ReadDefault(env_->JoinPath(folder_, "missing.ini"), &config);
  EXPECT_EQ(error.kind, ErrorKind::kSystem);
  EXPECT_NE(error.message.find("missing.ini"), std::string::npos) << error.message;
  EXPECT_FALSE(config.has_value());

  config = Empty();
  error = ReadDefault(Write("bad.ini", "[S]\nbroken\n"), &config);
  EXPECT_EQ(error.message, "could not parse line: broken");
  EXPECT_FALSE(config.has_value());

  error = ReadDefault(folder_, &config);  // a folder is no file
  EXPECT_EQ(error.kind, ErrorKind::kSystem);
  EXPECT_FALSE(config.has_value());
}

}  // namespace
}  // namespace pelquin::config
