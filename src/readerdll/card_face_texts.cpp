/*
 * Prepares dates, sex and validity span for printing on a card face, passing through unchanged a
 * date text that is no real date.
 */
#include "readerdll/card_face_texts.h"

#include <algorithm>

namespace pelquin::readerdll {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string FormatCardDate(const std::string& text) {
  // With eight plain digits assured, the stoi calls below can neither throw nor overflow.
  if (text.size() != 8 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return text;
  }
  int year = std::stoi(text.substr(0, 4));
  int month = std::stoi(text.substr(4, 2));
  int day = std::stoi(text.substr(6, 2));
  // The month is tested first because DaysInMonth indexes its table with it. 20230229 stays as it
  // is, while 20240229 becomes 2024.02.29.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return text;
  return text.substr(0, 4) + "." + text.substr(4, 2) + "." + text.substr(6, 2);
}

std::string ForeignerSexText(const std::string& sex) { return sex == "男" ? "男/M" : "女/F"; }

std::string ValidityText(const std::string& begin, const std::string& end, platform::Env* env) {
  return env->ConvertText(FormatCardDate(begin) + "-" + FormatCardDate(end),
                          platform::TextEncoding::kUtf8, platform::TextEncoding::kGbk);
}

}  // namespace pelquin::readerdll
