/*
 * Checks how Config::String finds and expands a value: fallback to "DEFAULT", option variables,
 * the replacement limit, then environment variables. Most tests build the object from INI text
 * with Read and fetch through Get, which returns value and error together.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/env.h"

namespace pelquin::config {
namespace {

Config Read(const std::string& text) {
  Config config = Config::New(CommentMarker::kHash, Separator::kColon, false, true);
  Error error = config.Read(text);
  // EXPECT and not ASSERT, since a fatal check needs a function that returns void.
  EXPECT_TRUE(error.ok()) << error.message;
  return config;
}

struct Got {
  std::string value;
  Error error;
};
Got Get(const Config& config, const std::string& section, const std::string& option) {
  Got got;
  // A value String must overwrite, so that an empty result on an error proves it was cleared.
  got.value = "unchanged";
  got.error = config.String(section, option, &got.value);
  return got;
}

TEST(ConfigString, FallsBackToDefaultThenReportsTheOption) {
  // The two options ahead of the first section header are expected in "DEFAULT".
  Config config = Read("shared = d\nboth = from default\n[S]\nboth = from S\n");
  EXPECT_EQ(Get(config, "S", "both").value, "from S");
  EXPECT_EQ(Get(config, "S", "shared").value, "d");
  // A section that does not exist is no error as long as "DEFAULT" has the option.
  EXPECT_EQ(Get(config, "Missing", "shared").value, "d");
  EXPECT_EQ(Get(config, "", "both").value, "from default");

  Got missing = Get(config, "S", "nowhere");
  EXPECT_EQ(missing.value, "");
  EXPECT_EQ(missing.error.kind, ErrorKind::kOptionError);
  EXPECT_EQ(missing.error.name, "nowhere");
  EXPECT_EQ(missing.error.message, "option not found: nowhere");
}

TEST(ConfigString, ExpandsOptionVariables) {
  Config config = Read(
      "root = /srv\nempty =\n"
      "[S]\n"
      "dir = %(root)s/data\n"
      "file = %(dir)s/%(name)s.ini\n"
      "name = app\n"
      "odd = %()s %(a b)s 100%\n"
      "b = %(c)s\n"
      "e = x%(empty)s\n"
      "self = %(self)s\n");
  // Takes three replacements, leftmost first: "%(root)s/data/%(name)s.ini", then
  // "/srv/data/%(name)s.ini", then the result. "root" comes from "DEFAULT", and "name" may stand
  // after "file" because expansion waits until the value is asked for.
  EXPECT_EQ(Get(config, "S", "file").value, "/srv/data/app.ini");
  // An empty name and one with a space are not variables, so both stay as plain text and cause no
  // error.
  EXPECT_EQ(Get(config, "S", "odd").value, "%()s %(a b)s 100%");

  struct Case {
    const char* option;
    ErrorKind kind;
    const char* message;
  };
  // "c" is set nowhere, while "empty" exists but has an empty value, which counts as missing too.
  // "self" turns into itself until the limit stops it. The value stays empty in all three cases,
  // even for "e", whose text starts with a plain "x".
  for (const Case& c : {
           Case{"b", ErrorKind::kVariableNotFound, "Option not found: c"},
           Case{"e", ErrorKind::kVariableNotFound, "Option not found: empty"},
           Case{"self", ErrorKind::kCycle,
                "Possible cycle while unfolding variables: max depth of 200 reached"},
       }) {
    Got got = Get(config, "S", c.option);
    EXPECT_EQ(got.value, "") << c.option;
    EXPECT_EQ(got.error.kind, c.kind) << c.option;
    EXPECT_EQ(got.error.message, c.message);
  }
}

TEST(ConfigString, AllowsAtMost199Replacements) {
  // Each copy costs exactly one replacement, as the value "x" brings in no further variable.
  auto repeated = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "%(v)s";
    return text;
  };
  Config config = Config::New(CommentMarker::kHash, Separator::kColon, false, true);
  config.AddOption("S", "v", "x");
  config.AddOption("S", "fits", repeated(199));
  config.AddOption("S", "over", repeated(200));
  EXPECT_EQ(Get(config, "S", "fits").value, std::string(199, 'x'));
  // The limit is tested after each replacement, so the 200th is an error although it would have
  // left no variable behind.
  EXPECT_EQ(Get(config, "S", "over").error.kind, ErrorKind::kCycle);
}

TEST(ConfigString, ExpandsEnvironmentVariablesAfterOptions) {
  // The same environment object that String asks, so what is set here is what the expansion sees.
  platform::Env* env = platform::Env::Default();
  env->SetVariable("PELQUIN_TEST_PORT", "8080");
  env->SetVariable("PELQUIN_TEST_EMPTY", "");
  env->SetVariable("PELQUIN_TEST_OPTION", "%(port)s");
  // Removed first in case the environment the tests run in has it.
  env->UnsetVariable("PELQUIN_TEST_UNSET");
  Config config = Read(
      "[S]\n"
      "port = ${PELQUIN_TEST_PORT}\n"
      "address = localhost:%(port)s\n"
      "unset = ${PELQUIN_TEST_UNSET}\n"
      "empty = ${PELQUIN_TEST_EMPTY}\n"
      "late = ${PELQUIN_TEST_OPTION}\n"
      "both = %(missing)s ${PELQUIN_TEST_UNSET}\n");
  // The option pass turns the text into "localhost:${PELQUIN_TEST_PORT}", and the environment pass
  // then fills in 8080. The other order would leave the port unexpanded.
  EXPECT_EQ(Get(config, "S", "address").value, "localhost:8080");
  EXPECT_EQ(Get(config, "S", "late").value, "%(port)s");  // no second option pass

  Got unset = Get(config, "S", "unset");
  EXPECT_EQ(unset.value, "");
  EXPECT_EQ(unset.error.message, "Option not found: PELQUIN_TEST_UNSET");
  // Set but empty is reported just like unset.
  EXPECT_EQ(Get(config, "S", "empty").error.message, "Option not found: PELQUIN_TEST_EMPTY");
  // The option variable fails first; the environment is not looked at.
  EXPECT_EQ(Get(config, "S", "both").error.message, "Option not found: missing");

  // The environment belongs to the whole process, so later tests would see these. Failed EXPECT
  // checks do not end the test, so this still runs after them.
  env->UnsetVariable("PELQUIN_TEST_PORT");
  env->UnsetVariable("PELQUIN_TEST_EMPTY");
  env->UnsetVariable("PELQUIN_TEST_OPTION");
}

}  // namespace
}  // namespace pelquin::config
