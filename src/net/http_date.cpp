/*
 * Converts between Unix seconds and HTTP date text, always in GMT and without the C library's time
 * zone or locale calendar calls. Formatting splits the seconds into a day number and a time of
 * day, then turns the day into a calendar date; parsing tries three layouts in turn and reverses
 * that arithmetic. The current date is cached per thread, so threads share no mutable state and
 * need no lock.
 */
#include "net/http_date.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pelquin::net {

namespace {

// Starts at Thursday because day 0, 1970-01-01, was one; the index is the day number modulo 7.
const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last and keeps it out of the month
  // arithmetic.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // November 6 gives month index 8, so (153 * 8 + 2) / 5 + 6 - 1 = 250 days after March 1. The -3
  // relies on unsigned wraparound.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last day of an era, 146096, becomes 145999
  // and so stays in year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

std::string FormatHttpDate(int64_t seconds) {
  // Rounds down for times before 1970: -1 gives day -1 and rest 86399, which is 23:59:59 on
  // Wednesday.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  int weekday = static_cast<int>(((days % 7) + 7) % 7);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02d:%02d:%02d GMT", kDays[weekday], day,
                kMonths[month - 1], static_cast<long long>(year), static_cast<int>(rest / 3600),
                static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60));
  return buf;
}

// The view points into this thread's buffer, which a later call on the same thread may overwrite;
// copy it to keep it longer or hand it to another thread.
std::string_view CurrentHttpDate() {
  thread_local int64_t formatted_second = INT64_MIN;
  thread_local char text[32];
  thread_local size_t length = 0;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (now != formatted_second) {
    const std::string formatted = FormatHttpDate(now);
    length = std::min(formatted.size(), sizeof text);
    std::memcpy(text, formatted.data(), length);
    formatted_second = now;
  }
  return std::string_view(text, length);
}

namespace {

std::optional<int64_t> Seconds(int year, const char* month_name, int day, int hour, int minute,
                               int second) {
  int month = -1;
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(month_name, kMonths[i]) == 0) month = i + 1;
  }
  // An unknown month name leaves -1 and fails here. Second 60 is let through for leap seconds and
  // counts as the next minute's first.
  if (day < 1 || day > 31 || year < 0 || month < 0 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

}  // namespace

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  if (text.size() > 64) return std::nullopt;
  const std::string date(text);
  char weekday[16], month[4];
  int day, year, hour, minute, second, used = -1;
  // %n is stored only once the whole pattern has matched, so this rejects a missing GMT as well as
  // trailing text. It is why `used` goes back to -1 before each attempt.
  auto whole = [&](int fields, int wanted) { return fields == wanted && used == static_cast<int>(date.size()); };
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
  int fields = std::sscanf(date.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", weekday,
                           &day, month, &year, &hour, &minute, &second, &used);
  if (whole(fields, 7)) return Seconds(year, month, day, hour, minute, second);
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year is read as
  // the nearest past century's.
  used = -1;
  fields = std::sscanf(date.c_str(), "%9[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d GMT%n", weekday,
                       &day, month, &year, &hour, &minute, &second, &used);
  if (whole(fields, 7)) {
    return Seconds(year < 70 ? 2000 + year : 1900 + year, month, day, hour, minute, second);
  }
  // asctime: "Sun Nov  6 08:49:37 1994".
  used = -1;
  fields = std::sscanf(date.c_str(), "%3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", weekday, month,
                       &day, &hour, &minute, &second, &year, &used);
  if (whole(fields, 7)) return Seconds(year, month, day, hour, minute, second);
  return std::nullopt;
}

}  // namespace pelquin::net
