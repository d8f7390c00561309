#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/windows/command_line_windows.h"

namespace pelquin::platform {
namespace {

// What a started program's own split of the command line gives.
std::vector<std::wstring> Split(const std::wstring& line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> argv(parts, parts + count);
  LocalFree(parts);
  return argv;
}

TEST(CommandLineTest, ProgramGetsBackEveryArgumentUntouched) {
  const std::vector<std::vector<std::wstring>> cases = {
      {L"C:\\AIFaceDemo\\AIFaceDemo.exe", L"path=C:\\Users\\a b\\photo.jpg", L"voice=true"},
      {L"C:\\Program Files\\x.exe", L""},  // a name with a blank; empty argument
      {L"x.exe", L"tab\there", L"line\nbreak"},
      {L"x.exe", L"say \"hi\"", L"\"", L"\"\""},                // quotes
      {L"x.exe", L"C:\\folder\\", L"C:\\folder with blank\\"},  // backslashes at the end
      {L"x.exe", L"a\\\\\"b", L"\\\"", L"\\\\", L"a\\b c"},     // backslashes before quotes
      {L"x.exe", L"&|<>^%PATH%", L"中文 路径"},                 // nothing here is special
  };
  for (const auto& argv : cases) {
    std::wstring line = CommandLine(argv);
    EXPECT_EQ(Split(line), argv) << "command line: " << std::string(line.begin(), line.end());
  }
}

}  // namespace
}  // namespace pelquin::platform
