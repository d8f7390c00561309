// Reading a value: the option from its section or "DEFAULT", then its
// %(option)s and ${ENVIRONMENT} variables expanded.
#include <functional>

#include "config/config.h"

namespace pelquin::config {

namespace {

// A value may be rewritten this many times per kind of variable; reaching
// the limit is taken as a cycle (an option that names itself, say).
constexpr int kMaxReplacements = 200;

struct VariableSyntax {
  std::string_view open;
  std::string_view close;
};
constexpr VariableSyntax kOptionVariable{"%(", ")s"};
constexpr VariableSyntax kEnvironmentVariable{"${", "}"};

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

struct Variable {
  size_t begin = 0;  // where the opening marker starts
  size_t end = 0;    // one past the closing marker
  std::string name;
};

// The leftmost variable of the given syntax whose name is one or more name
// characters.
bool FindVariable(const std::string& text, const VariableSyntax& syntax, Variable* found) {
  for (size_t at = text.find(syntax.open); at != std::string::npos;
       at = text.find(syntax.open, at + 1)) {
    size_t name_begin = at + syntax.open.size();
    size_t name_end = name_begin;
    while (name_end < text.size() && IsNameCharacter(text[name_end])) ++name_end;
    if (name_end == name_begin) continue;
    if (text.compare(name_end, syntax.close.size(), syntax.close) != 0) continue;
    *found = {at, name_end + syntax.close.size(), text.substr(name_begin, name_end - name_begin)};
    return true;
  }
  return false;
}

// Replaces variables one at a time, leftmost first, until none is left.
// `lookup` gives a variable's value; a missing or empty one is an error.
Error Expand(std::string* text, const VariableSyntax& syntax,
             const std::function<bool(const std::string&, std::string*)>& lookup) {
  int replacements = 0;
  Variable variable;
  while (FindVariable(*text, syntax, &variable)) {
    std::string value;
    if (!lookup(variable.name, &value) || value.empty()) {
      return Error::VariableNotFound(variable.name);
    }
    text->replace(variable.begin, variable.end - variable.begin, value);
    if (++replacements >= kMaxReplacements) return Error::Cycle(kMaxReplacements);
  }
  return Error::Ok();
}

}  // namespace

Error Config::String(const std::string& section, const std::string& option,
                     std::string* value) const {
  value->clear();
  const std::string* raw = RawValue(section, option);
  if (raw == nullptr) return OptionError(option);

  std::string text = *raw;
  Error error = Expand(&text, kOptionVariable, [&](const std::string& name, std::string* out) {
    const std::string* found = RawValue(section, name);
    if (found == nullptr) return false;
    *out = *found;
    return true;
  });
  if (error.ok()) {
    error = Expand(&text, kEnvironmentVariable, [](const std::string& name, std::string* out) {
      return platform::Env::Default()->GetVariable(name, out);
    });
  }
  if (!error.ok()) return error;
  *value = std::move(text);
  return Error::Ok();
}

}  // namespace pelquin::config
