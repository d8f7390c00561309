/*
 * Stores options in sections looked up by name, and numbers sections and options as they are set
 * so that their order can be given back later. New creates the "DEFAULT" section before any other,
 * and RawValue falls back to it when a section lacks an option.
 */
#include "config/config.h"

#include <algorithm>
#include <utility>

namespace pelquin::config {

namespace {
// Returns a reference to the caller's own string unless it is empty, so the result must not
// outlive `name`.
const std::string& SectionKey(const std::string& name) {
  static const std::string default_name = kDefaultSection;
  return name.empty() ? default_name : name;
}
}  // namespace

Config Config::New(CommentMarker comment, Separator separator, bool pre_space, bool post_space) {
  Config config;
  config.comment_ = comment == CommentMarker::kHash ? "# " : "; ";
  config.separator_ = separator == Separator::kColon ? ":" : "=";
  if (pre_space) config.separator_.insert(0, " ");
  if (post_space) config.separator_ += " ";
  // Takes creation number 0, which is what puts "DEFAULT" first in Sections().
  config.sections_[kDefaultSection] = Section{config.next_section_++, 0, {}};
  return config;
}

bool Config::AddSection(const std::string& section) {
  if (section.empty() || sections_.count(section) != 0) return false;
  sections_[section] = Section{next_section_++, 0, {}};
  return true;
}

bool Config::AddOption(const std::string& section, const std::string& option,
                       const std::string& value) {
  // The result is ignored on purpose: false means that the section exists or that the name is "",
  // which SectionKey turns into "DEFAULT" below.
  AddSection(section);
  Section& target = sections_[SectionKey(section)];
  auto [it, inserted] = target.options.try_emplace(option);
  // An option set again gets a new number too: with a at 0 and b at 1, setting a once more gives
  // it 2, so the order becomes b, a.
  it->second = ValueRecord{target.next_position++, value};
  return inserted;
}

const Section* Config::FindSection(const std::string& name) const {
  auto it = sections_.find(SectionKey(name));
  return it == sections_.end() ? nullptr : &it->second;
}

// A missing section is skipped, not an error, so "DEFAULT" still answers for it. The pointer leads
// into the stored record and must not be kept across changes to the object.
const std::string* Config::RawValue(const std::string& section, const std::string& option) const {
  for (const Section* s : {FindSection(section), FindSection(kDefaultSection)}) {
    if (s == nullptr) continue;
    auto it = s->options.find(option);
    if (it != s->options.end()) return &it->second.value;
  }
  return nullptr;
}

std::vector<std::string> Config::Sections() const {
  std::vector<std::pair<int, std::string>> ordered;
  // The number goes first in the pair, so the sort follows creation and not the name.
  for (const auto& [name, section] : sections_) ordered.emplace_back(section.creation, name);
  std::sort(ordered.begin(), ordered.end());
  std::vector<std::string> names;
  for (auto& entry : ordered) names.push_back(std::move(entry.second));
  return names;
}

// Lists the section's own options only; those that RawValue would find in "DEFAULT" are not
// included.
std::vector<std::string> Config::Options(const std::string& section) const {
  std::vector<std::string> names;
  const Section* s = FindSection(section);
  if (s == nullptr) return names;
  std::vector<std::pair<int, std::string>> ordered;
  for (const auto& [name, record] : s->options) ordered.emplace_back(record.position, name);
  std::sort(ordered.begin(), ordered.end());
  for (auto& entry : ordered) names.push_back(std::move(entry.second));
  return names;
}

}  // namespace pelquin::config
