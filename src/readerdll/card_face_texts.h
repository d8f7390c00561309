// The texts the card-face library prints that the service prepares itself:
// dates with full stops, the validity span and the foreigner card's
// bilingual sex.
#pragma once

#include <string>

#include "platform/env.h"

namespace pelquin::readerdll {

// "2020.01.01" for "20200101": exactly eight digits forming a real calendar
// date are rewritten as year, month and day joined by full stops; any other
// text (a month 13, 30 February, the words of a validity without end) stays
// as it is.
std::string FormatCardDate(const std::string& text);

// "男/M" for exactly "男", otherwise "女/F".
std::string ForeignerSexText(const std::string& sex);

// The validity span every side prints, in GBK: the first day, "-", the last
// day, each formatted when it is a date. The words of a validity without end
// are converted like every other text; so are the words of a first day that
// is no date, which would otherwise reach the library in UTF-8 among GBK.
std::string ValidityText(const std::string& begin, const std::string& end, platform::Env* env);

}  // namespace pelquin::readerdll
