#include "platform/windows/command_line_windows.h"

namespace pelquin::platform {

namespace {

// The program's name is split by a simpler rule: up to the first blank, or
// between two quotes, backslashes taken as they are. A name cannot hold a
// quote, so quoting it whole is enough.
void AppendProgram(const std::wstring& program, std::wstring* line) {
  if (!program.empty() && program.find_first_of(L" \t") == std::wstring::npos) {
    *line += program;
    return;
  }
  *line += L'"';
  *line += program;
  *line += L'"';
}

// Every other argument: quoted when it is empty or holds a blank or a quote.
// Inside quotes, backslashes count only before a quote: 2n backslashes and
// a quote give n backslashes and end the quoting, 2n+1 give n and a quote.
void AppendArgument(const std::wstring& argument, std::wstring* line) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    *line += argument;
    return;
  }
  *line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line->append(2 * backslashes + 1, L'\\');
    } else {
      line->append(backslashes, L'\\');
    }
    backslashes = 0;
    *line += c;
  }
  // Before the closing quote, each backslash doubled.
  line->append(2 * backslashes, L'\\');
  *line += L'"';
}

}  // namespace

std::wstring CommandLine(const std::vector<std::wstring>& argv) {
  std::wstring line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i == 0) {
      AppendProgram(argv[i], &line);
    } else {
      line += L' ';
      AppendArgument(argv[i], &line);
    }
  }
  return line;
}

}  // namespace pelquin::platform
