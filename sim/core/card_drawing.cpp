/*
 * Draws the front and back sides of three kinds of card as pictures, from the card's text fields
 * and an optional portrait. Each side starts from its own copy of a patterned background that is
 * cached per palette, then text, seal and portrait are painted over it, later paint covering
 * earlier. The resident card and the permit share one front and one back layout, while the
 * foreigner card places its fields itself. Positions are fixed pixel coordinates, so moving one
 * element means checking its neighbours. The background cache is the one piece of shared mutable
 * state here and has its own lock.
 */
#include "sim/core/card_drawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <vector>

namespace pelquin::sim {
namespace {

// Also what remains visible outside the rounded corners, since the background leaves those pixels
// untouched.
constexpr Rgb kPaper{255, 255, 255};
constexpr Rgb kLabel{36, 92, 150};
constexpr Rgb kValue{24, 24, 28};
constexpr Rgb kRed{196, 36, 36};
constexpr Rgb kGold{240, 196, 60};
constexpr Rgb kFrame{150, 162, 178};

// The two ends of the background gradient and the tint its wave lines are blended towards.
struct Palette {
  Rgb top, bottom, wave;
};
// These objects live as long as the program, which the background cache relies on: it uses their
// addresses as keys.
constexpr Palette kResident{{226, 238, 246}, {246, 236, 228}, {196, 214, 232}};
constexpr Palette kPermit{{232, 240, 230}, {244, 238, 222}, {200, 220, 196}};
constexpr Palette kForeigner{{244, 232, 226}, {230, 236, 246}, {226, 204, 196}};

Rgb Mix(Rgb a, Rgb b, double t) {
  auto channel = [t](uint8_t x, uint8_t y) {
    // The bytes are promoted to int, so the difference may be negative. From 226 to 246 at t = 0.5
    // gives 236; t has to stay within 0 to 1 for the result to fit a byte.
    return static_cast<uint8_t>(std::lround(x + (y - x) * t));
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// Whether (x, y) lies inside the card's rounded outline shrunk by `inset`.
bool InsideCard(int x, int y, int inset) {
  constexpr int kRadius = 32;
  int left = inset, top = inset, right = kCardWidth - 1 - inset, bottom = kCardHeight - 1 - inset;
  if (x < left || y < top || x > right || y > bottom) return false;
  // Shrinking the radius with the inset keeps the corner arcs on the same centres, 32 pixels in
  // from each edge, so the frame has an even width round the corners.
  int radius = kRadius - inset;
  // Clamping finds the nearest point of the rectangle spanned by the four corner centres. With
  // inset 0, (0, 0) is measured from (32, 32): 2048 exceeds 1024, so it is outside. (0, 100) is
  // measured from (32, 100): exactly 1024, so it is inside.
  int cx = std::clamp(x, left + radius, right - radius);
  int cy = std::clamp(y, top + radius, bottom - radius);
  int dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= radius * radius;
}

// A gradient card with rounded corners, a fine wave pattern as printed
// security backgrounds have, and a thin frame.
Picture Blank(const Palette& palette) {
  Picture card(kCardWidth, kCardHeight, kPaper);
  for (int y = 0; y < kCardHeight; ++y) {
    for (int x = 0; x < kCardWidth; ++x) {
      if (!InsideCard(x, y, 0)) continue;
      // Inside the full outline but outside the one shrunk by 2 leaves a frame two pixels wide.
      if (!InsideCard(x, y, 2)) {
        card.Set(x, y, kFrame);
        continue;
      }
      // Runs from 0 at the top left to just under 1 at the bottom right, mostly down the card, so
      // the gradient is slightly slanted.
      double t = (0.7 * y / kCardHeight) + (0.3 * x / kCardWidth);
      Rgb base = Mix(palette.top, palette.bottom, t);
      // Two crossing families of sine waves, faint.
      double a = std::sin(x * 0.045 + 7.0 * std::sin(y * 0.021));
      double b = std::sin(y * 0.06 + 5.0 * std::sin(x * 0.017));
      // Each family is strongest where its sine crosses zero and fades out at |a| = 1/6 or |b| =
      // 1/8, which leaves thin lines. The sum can reach 2 where lines cross, so it is capped at 1
      // below, and the wave tint never takes more than 55 percent.
      double line = std::max(0.0, 1.0 - std::abs(a) * 6.0) + std::max(0.0, 1.0 - std::abs(b) * 8.0);
      card.Set(x, y, Mix(base, palette.wave, std::min(1.0, line) * 0.55));
    }
  }
  return card;
}

// The blank of each palette is drawn once: the wave pattern costs more than
// all the rest of a side.
Picture CachedBlank(const Palette& palette) {
  // The lock is held while a missing blank is drawn, so simultaneous first callers wait for one
  // drawing instead of making several. The key is the palette's address, not its colours, so a
  // palette passed here must outlive the map.
  static std::mutex mutex;
  static std::map<const Palette*, Picture> blanks;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = blanks.find(&palette);
  if (it == blanks.end()) it = blanks.emplace(&palette, Blank(palette)).first;
  // Returned by value: callers paint on their own copy and the cached blank stays empty. The copy
  // is made before the lock is released.
  return it->second;
}

// The portrait scaled into the frame (bilinear), or an empty frame.
void DrawPortrait(Picture& card, const std::optional<Picture>& portrait, int left, int top,
                  int width, int height) {
  // A border three pixels wide on every side, so the frame reaches beyond the rectangle the caller
  // names.
  card.FillRect(left - 3, top - 3, width + 6, height + 6, kFrame);
  card.FillRect(left, top, width, height, Rgb{236, 240, 244});
  if (!portrait || portrait->width() < 1 || portrait->height() < 1) return;
  for (int y = 0; y < height; ++y) {
    // Maps pixel centres to pixel centres. With a source half as high as the frame, y = 0 gives
    // -0.25, which the clamps turn into row 0 with weight 0, and y = 1 gives 0.25, a quarter of
    // the way to row 1. Height and width are scaled separately, so a portrait of other proportions
    // is stretched to fill the frame.
    double sy = (y + 0.5) * portrait->height() / height - 0.5;
    int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, portrait->height() - 1);
    int y1 = std::min(y0 + 1, portrait->height() - 1);
    double fy = std::clamp(sy - y0, 0.0, 1.0);
    for (int x = 0; x < width; ++x) {
      double sx = (x + 0.5) * portrait->width() / width - 0.5;
      int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, portrait->width() - 1);
      int x1 = std::min(x0 + 1, portrait->width() - 1);
      double fx = std::clamp(sx - x0, 0.0, 1.0);
      Rgb upper = Mix(portrait->At(x0, y0), portrait->At(x1, y0), fx);
      Rgb lower = Mix(portrait->At(x0, y1), portrait->At(x1, y1), fx);
      card.Set(left + x, top + y, Mix(upper, lower, fy));
    }
  }
}

// Even-odd rule: a ray to the right of the point flips the answer at each edge it crosses. An
// empty list gives false, as the loop does not run.
bool InsidePolygon(const std::vector<std::pair<double, double>>& points, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    auto [xi, yi] = points[i];
    auto [xj, yj] = points[j];
    // The first comparison counts a vertex on the ray as belonging to one side only, and it rules
    // out horizontal edges, so the division never sees yj equal to yi.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

void FillStar(Picture& card, double cx, double cy, double outer, double rotation, Rgb colour) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 10; ++i) {
    // Ten corners 36 degrees apart, alternating between tips and notches. As y grows downwards,
    // the quarter turn taken off puts the first tip straight up when rotation is 0, at (cx, cy -
    // outer).
    double r = i % 2 == 0 ? outer : outer * 0.38;
    double angle = rotation - std::numbers::pi / 2 + i * std::numbers::pi / 5;
    points.emplace_back(cx + r * std::cos(angle), cy + r * std::sin(angle));
  }
  for (int y = static_cast<int>(cy - outer); y <= static_cast<int>(cy + outer); ++y) {
    for (int x = static_cast<int>(cx - outer); x <= static_cast<int>(cx + outer); ++x) {
      if (InsidePolygon(points, x + 0.5, y + 0.5)) card.Set(x, y, colour);
    }
  }
}

// A round seal: a red disc in a gold ring with one large and four small stars.
void DrawSeal(Picture& card, int cx, int cy, int radius) {
  // Painted from the outside in. With radius 86 the red disc of 80 leaves a gold rim 6 wide, and
  // the thin inner ring starts at 74.
  card.FillEllipse(cx, cy, radius, radius, kGold);
  card.FillEllipse(cx, cy, radius - 6, radius - 6, kRed);
  card.StrokeEllipse(cx, cy, radius - 12, radius - 12, 2, kGold);
  FillStar(card, cx - radius * 0.28, cy - radius * 0.18, radius * 0.34, 0, kGold);
  for (int i = 0; i < 4; ++i) {
    // The small stars sit on an arc around the large star's centre, at -0.9, -0.45, 0 and 0.45
    // radians, so on its right side. The same angle turns each star.
    double angle = -0.9 + i * 0.45;
    FillStar(card, cx - radius * 0.28 + radius * 0.55 * std::cos(angle),
             cy - radius * 0.18 + radius * 0.55 * std::sin(angle), radius * 0.11, angle, kGold);
  }
  // Stylised wall along the bottom of the disc.
  card.FillRect(cx - radius / 2, cy + radius / 3, radius, radius / 8, kGold);
  // Blocks standing on the top edge of the wall. Multiplying before dividing keeps rounding from
  // adding up: radius 86 gives offsets 0, 21, 43, 64 and 86.
  for (int i = 0; i < 5; ++i) {
    card.FillRect(cx - radius / 2 + i * radius / 4 - 2, cy + radius / 3 - radius / 10, radius / 10,
                  radius / 10, kGold);
  }
}

TextStyle Label(int size = 24) { return {size, kLabel, false, 0}; }
TextStyle Value(int size = 28) { return {size, kValue, false, 0}; }
TextStyle Number(int size = 34) { return {size, kValue, true, 3}; }
TextStyle Title(int size, Rgb colour, int spacing) { return {size, colour, true, spacing}; }

// A label with its value to the right; long values wrap under themselves.
void LabelledLines(TextPainter& painter, Picture& card, int x, int value_x, int baseline,
                   const std::string& label, const std::string& value, int width, int max_lines,
                   int line_height = 40) {
  painter.Draw(card, x, baseline, label, Label());
  TextStyle style = Value();
  int y = baseline;
  // The first line shares the label's baseline and each further one is line_height lower; an
  // address at 310 continues at 350 and 390, above the number row at 474.
  for (const std::string& line : painter.Wrap(value, width, max_lines, style)) {
    painter.Draw(card, value_x, y, line, style);
    y += line_height;
  }
}

// A small bilingual label with its value under it.
void StackedField(TextPainter& painter, Picture& card, int x, int baseline,
                  const std::string& label, const std::string& value, int value_size = 24) {
  painter.Draw(card, x, baseline, label, Label(16));
  // The gap follows the value's size: a size of 24 puts the value 32 below its label. The value is
  // drawn as one line without wrapping.
  painter.Draw(card, x, baseline + value_size + 8, value, Value(value_size));
}

// The front layout shared by the resident card and the residence permit.
Picture ChineseFront(TextPainter& painter, const Palette& palette, const std::string& name,
                     const std::string& sex, const std::string* nation, const std::string& born,
                     const std::string& address, const std::string& card_no,
                     const std::optional<Picture>& portrait) {
  Picture card = CachedBlank(palette);
  LabelledLines(painter, card, 64, 164, 112, "姓  名", name, 400, 1);
  LabelledLines(painter, card, 64, 164, 178, "性  别", sex, 100, 1);
  // A null nation leaves out both label and value, which is how the permit uses this layout.
  if (nation != nullptr) LabelledLines(painter, card, 290, 390, 178, "民  族", *nation, 180, 1);
  LabelledLines(painter, card, 64, 164, 244, "出  生", BirthDateText(born), 400, 1);
  // The text column runs from 164 to 554, short of the portrait's border, which begins at 595.
  LabelledLines(painter, card, 64, 164, 310, "住  址", address, 390, 3);
  painter.Draw(card, 64, 474, "公民身份号码", Label());
  // Placed directly rather than through LabelledLines, because the long label needs the value to
  // start at 240 instead of 164.
  painter.Draw(card, 240, 476, card_no, Number());
  DrawPortrait(card, portrait, 598, 84, 204, 252);
  return card;
}

// The back layout: seal, two title lines, then the labelled fields.
Picture ChineseBack(TextPainter& painter, const Palette& palette, const std::string& kind_title,
                    const std::vector<std::pair<std::string, std::string>>& fields) {
  Picture card = CachedBlank(palette);
  DrawSeal(card, 150, 150, 86);
  painter.Draw(card, 290, 122, "中华人民共和国", Title(40, kValue, 10));
  int title_width = painter.Measure(kind_title, Title(54, kValue, 14));
  // Centred on x = 560 but never starting left of 270, which keeps it clear of the seal: a width
  // of 500 starts at 310, while 700 would start at 210 and is moved to 270.
  painter.Draw(card, std::max(270, 560 - title_width / 2), 214, kind_title,
               Title(54, kValue, 14));
  // Counted up from the bottom so that the last field always stands 60 above the card's edge. Two
  // fields start 114 above it, four start 222 above it.
  int baseline = kCardHeight - 60 - 54 * static_cast<int>(fields.size() - 1);
  for (const auto& [label, value] : fields) {
    LabelledLines(painter, card, 130, 290, baseline, label, value, 500, 1);
    baseline += 54;
  }
  return card;
}

}  // namespace

// Exactly eight ASCII digits are rewritten, and other text is returned unchanged. The check also
// ensures that stoi gets only digits. Going through int drops leading zeros: 19900305 becomes 1990
// 年 3 月 5 日.
std::string BirthDateText(const std::string& born) {
  bool digits = born.size() == 8 &&
                std::all_of(born.begin(), born.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return born;
  int month = std::stoi(born.substr(4, 2));
  int day = std::stoi(born.substr(6, 2));
  return born.substr(0, 4) + " 年 " + std::to_string(month) + " 月 " + std::to_string(day) + " 日";
}

Picture DrawResidentFront(TextPainter& painter, const ResidentFront& card) {
  return ChineseFront(painter, kResident, card.name, card.sex, &card.nation, card.born,
                      card.address, card.card_no, card.portrait);
}

Picture DrawResidentBack(TextPainter& painter, const ResidentBack& card) {
  return ChineseBack(painter, kResident, "居民身份证",
                     {{"签发机关", card.police}, {"有效期限", card.validity}});
}

Picture DrawPermitFront(TextPainter& painter, const PermitFront& card) {
  return ChineseFront(painter, kPermit, card.name, card.sex, nullptr, card.born, card.address,
                      card.card_no, card.portrait);
}

Picture DrawPermitBack(TextPainter& painter, const PermitBack& card) {
  // The flag changes only the title; both variants carry the same four fields in the same order.
  return ChineseBack(painter, kPermit, card.taiwan ? "台湾居民居住证" : "港澳居民居住证",
                     {{"签发机关", card.police},
                      {"有效期限", card.validity},
                      {"通行证号码", card.pass_id},
                      {"签发次数", card.issues_times}});
}

Picture DrawForeignerFront(TextPainter& painter, const ForeignerFront& card) {
  Picture picture = CachedBlank(kForeigner);
  painter.Draw(picture, 44, 62, "中华人民共和国外国人永久居留身份证", Title(32, kRed, 2));
  painter.Draw(picture, 46, 92, "Foreign Permanent Resident ID Card of the P.R. China",
               Label(18));
  painter.Draw(picture, 44, 134, "姓名/Name", Label(16));
  painter.Draw(picture, 44, 166, card.english_name, Value(26));
  painter.Draw(picture, 44, 200, card.name, Value(26));
  StackedField(painter, picture, 44, 240, "性别/Sex", card.sex);
  // The date is printed as it was passed in, without the conversion the shared front layout
  // applies.
  StackedField(painter, picture, 220, 240, "出生日期/Date of Birth", card.born);
  StackedField(painter, picture, 44, 310, "国籍/Nationality", card.nation);
  StackedField(painter, picture, 44, 380, "有效期限/Period of Validity", card.validity);
  // The left column steps down by 70. Here the label is at 450 and its value at 482, close to the
  // card number's baseline of 486 on the right.
  StackedField(painter, picture, 44, 450, "签发机关/Issuing Authority", card.police);
  painter.Draw(picture, 470, 450, "证件号码/Card No.", Label(16));
  painter.Draw(picture, 470, 486, card.card_no, Number(28));
  DrawPortrait(picture, card.portrait, 606, 118, 192, 237);
  return picture;
}

// Takes no card data, so the result is the same side for every card.
Picture DrawForeignerBack(TextPainter& painter) {
  Picture card = CachedBlank(kForeigner);
  DrawSeal(card, 150, 170, 96);
  painter.Draw(card, 300, 140, "中华人民共和国", Title(40, kValue, 10));
  painter.Draw(card, 300, 222, "外国人永久居留身份证", Title(44, kRed, 4));
  painter.Draw(card, 302, 266, "Foreign Permanent Resident ID Card", Label(24));
  // A band where the card's machine-readable lines stand.
  card.FillRect(40, 380, kCardWidth - 80, 110, Rgb{246, 246, 246});
  TextStyle mono{26, kValue, false, 6};
  // Fixed filler text, not built from a card's fields. Both baselines fall inside the band, which
  // spans y from 380 to 490.
  painter.Draw(card, 60, 426, "IF<CHN<<<<<<<<<<<<<<<<<<<<<<<", mono);
  painter.Draw(card, 60, 470, "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<", mono);
  return card;
}

}  // namespace pelquin::sim
