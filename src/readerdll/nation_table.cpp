/*
 * Turns card code text into a nation name: a strict parse comes first, then the lookup by number,
 * so unreadable text and unnamed numbers get different answers.
 */
#include "readerdll/nation_table.h"

#include <charconv>

namespace pelquin::readerdll {

const std::array<std::string_view, 56> nations = {
    "汉", "蒙古", "回", "藏", "维吾尔", "苗", "彝", "壮",
    "布依", "朝鲜", "满", "侗", "瑶", "白", "土家", "哈尼",
    "哈萨克", "傣", "黎", "傈僳", "佤", "畲", "高山", "拉祜",
    "水", "东乡", "纳西", "景颇", "柯尔克孜", "土", "达斡尔", "仫佬",
    "羌", "布朗", "撒拉", "毛南", "仡佬", "锡伯", "阿昌", "普米",
    "塔吉克", "怒", "乌孜别克", "俄罗斯", "鄂温克", "德昂", "保安", "裕固",
    "京", "塔塔尔", "独龙", "鄂伦春", "赫哲", "门巴", "珞巴", "基诺",
};

bool ParseDecimalCode(std::string_view text, long long* value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  // Unsigned, so from_chars takes no second sign: "+-5" leaves "-5" here and fails.
  unsigned long long magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // Keeps the cast and negation below in range; the text of INT64_MIN is refused too.
  if (magnitude > static_cast<unsigned long long>(INT64_MAX)) return false;
  *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

std::string GetNation(std::string_view code) {
  long long value = 0;
  if (!ParseDecimalCode(code, &value)) return "编码错";
  // Leading zeros don't matter: "01" parses to 1 and reads nations[0].
  if (value >= 1 && value <= 56) return std::string(nations[value - 1]);
  if (value == 59) return "穿青人";
  if (value == 98) return "外国血统";
  // Echoes the text, not the value: "099" gives "其他:099".
  return "其他:" + std::string(code);
}

}  // namespace pelquin::readerdll
