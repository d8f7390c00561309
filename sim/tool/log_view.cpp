/*
 * Copies a recorded call log line by line and adds an indented note under each successful beep or
 * voice prompt. ReadableLog splits the text, WhatWasHeard decides from the call's name and result
 * whether there is a note, and Argument picks the values out of the line.
 */
#include "sim/tool/log_view.h"

#include <sstream>
#include <string_view>

namespace pelquin::sim {

namespace {

// The recordings the stand-in reader holds, by prompt number.
constexpr std::pair<int, std::string_view> kRecordings[] = {
    {11, "右手拇指"}, {12, "右手食指"}, {13, "右手中指"}, {14, "右手环指"}, {15, "右手小指"},
    {16, "左手拇指"}, {17, "左手食指"}, {18, "左手中指"}, {19, "左手环指"}, {20, "左手小指"},
    {32, "采集成功"}, {33, "采集错误"}, {34, "核验完成"}, {35, "核验错误"}, {36, "请重新采集"},
    {37, "读卡成功"}, {39, "读卡错误"},
};

// The value of "name=" in a recorded line, or empty text.
std::string Argument(const std::string& line, std::string_view name) {
  // The leading space makes the whole name match, so "mode" is not found inside a longer name that
  // ends in it.
  std::string key = " " + std::string(name) + "=";
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  size_t start = at + key.size();
  // Without a following space, find gives npos and substr cuts the oversized count at the line's
  // end.
  return line.substr(start, line.find(' ', start) - start);
}

std::string WhatWasHeard(const std::string& line) {
  // Only a call that succeeded made a sound.
  if (!line.ends_with(" -> 0x0")) return "";
  if (line.starts_with("Qor_USBHIDControlBeep ")) {
    return "  beep: length " + Argument(line, "length") + " (mode " + Argument(line, "mode") + ")";
  }
  if (line.starts_with("Qor_USBHIDSendSound ")) {
    std::string number = Argument(line, "sound");
    std::string heard = "  prompt " + number;
    for (const auto& [n, name] : kRecordings) {
      // Numbers are compared as text: "37" finds its recording, while "38", which the table lacks,
      // falls through to "(no recording)".
      if (std::to_string(n) == number) return heard + ": " + std::string(name);
    }
    return heard + ": (no recording)";
  }
  return "";
}

}  // namespace

std::string ReadableLog(const std::string& recorded) {
  std::istringstream in(recorded);
  std::string line, shown;
  while (std::getline(in, line)) {
    shown += line + "\n";
    std::string heard = WhatWasHeard(line);
    if (!heard.empty()) shown += heard + "\n";
  }
  return shown;
}

}  // namespace pelquin::sim
