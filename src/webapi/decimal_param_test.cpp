/*
 * Runs ParseDecimalFloat over a table of accepted texts and a list of refused ones, then over
 * numbers of more than 100,000 digits, where the parser must tell a value too large, which is
 * refused, from one too small, which becomes zero.
 */
#include "webapi/decimal_param.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace pelquin::webapi {
namespace {

TEST(DecimalFloat, ReadsDecimalNumbersAsFloats) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"0.6", 0.6f},      {"0.7", 0.7f},       {"-1", -1.0f},         {"+0.25", 0.25f},
      {"0", 0.0f},        {".5", 0.5f},        {"5.", 5.0f},          {"007", 7.0f},
      {"1e-3", 0.001f},   {"2.5E+2", 250.0f},  {"3.4028234e38", FLT_MAX},
      {"1e-40", 1e-40f},  // below the normal floats, still one of them
      {"1e-99", 0.0f},    {"0.000000000000000000000000000000000000000000000000001", 0.0f},
      {"-1e-4000", -0.0f},
  };
  for (const auto& c : cases) {
    std::optional<float> value = ParseDecimalFloat(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(*value, c.value) << c.text;
    // The comparison above holds for 0.0 against -0.0, so only the sign bit shows that "-1e-4000"
    // kept its minus when it shrank to zero.
    EXPECT_EQ(std::signbit(*value), std::signbit(c.value)) << c.text;
  }
}

TEST(DecimalFloat, AnythingElseIsNoNumber) {
  for (const char* text :
       {"", " 1.5", "1.5 ", "\t1", "1.5x", "abc", "-", "+", ".", "e5", "1e", "1e+", "1.2.3",
        "--1", "+-1", "0x10", "inf", "-inf", "nan", "infinity", "1,5", "1e99", "-1e99",
        "340282350000000000000000000000000000000000", "1e4000"}) {
    EXPECT_FALSE(ParseDecimalFloat(text)) << '"' << text << '"';
  }
  // A number long enough to overflow any counter of digits.
  EXPECT_FALSE(ParseDecimalFloat("1" + std::string(100000, '0')));
  // The first significant digit follows 100,000 zeros, which makes the order -100000, so the
  // result is zero and not a refusal.
  EXPECT_EQ(ParseDecimalFloat("0." + std::string(100000, '0') + "1"), 0.0f);
}

}  // namespace
}  // namespace pelquin::webapi
