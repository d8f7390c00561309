// The stand-in card-face renderer's drawing: a card-like front or back of
// each document kind, 856 x 540 pixels (the card's 85.6 x 54 mm at ten
// pixels a millimetre), from texts already in UTF-8.
#pragma once

#include <optional>
#include <string>

#include "sim/core/bmp.h"
#include "sim/core/text_painter.h"

namespace pelquin::sim {

inline constexpr int kCardWidth = 856;
inline constexpr int kCardHeight = 540;

// Fronts without a portrait (none decoded) show an empty photo frame.
struct ResidentFront {
  std::string name, sex, nation, born, address, card_no;
  std::optional<Picture> portrait;
};
struct ResidentBack {
  std::string police, validity;
};
struct PermitFront {
  std::string name, sex, born, address, card_no;
  std::optional<Picture> portrait;
};
struct PermitBack {
  std::string police, validity, issues_times, pass_id;
  bool taiwan = false;  // the Taiwan residents' back, else Hong Kong and Macao
};
struct ForeignerFront {
  std::string english_name, name, sex, born, nation, validity, police, card_no;
  std::optional<Picture> portrait;
};

Picture DrawResidentFront(TextPainter& painter, const ResidentFront& card);
Picture DrawResidentBack(TextPainter& painter, const ResidentBack& card);
Picture DrawPermitFront(TextPainter& painter, const PermitFront& card);
Picture DrawPermitBack(TextPainter& painter, const PermitBack& card);
Picture DrawForeignerFront(TextPainter& painter, const ForeignerFront& card);
Picture DrawForeignerBack(TextPainter& painter);

// "1990 年 4 月 12 日" for the eight digits 19900412; other text unchanged.
std::string BirthDateText(const std::string& born);

}  // namespace pelquin::sim
