#include "webapi/feature_list.h"

#include <nlohmann/json.hpp>

#include "codec/hex_text.h"
#include "net/http_types.h"

namespace pelquin::webapi {

namespace {

using json = nlohmann::json;

// Walks the parser's events: depth 1 is the list, depth 2 an entry; values
// of other keys, however nested, are skipped.
class ListReader : public nlohmann::json_sax<json> {
 public:
  explicit ListReader(size_t feature_size) : feature_size_(feature_size) {}

  std::vector<StoredFeature> entries;
  std::string error;

  bool null() override { return Scalar(Value::kNull, nullptr); }
  bool boolean(bool) override { return Scalar(Value::kOther, nullptr); }
  bool number_integer(number_integer_t) override { return Scalar(Value::kOther, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return Scalar(Value::kOther, nullptr); }
  bool number_float(number_float_t, const string_t&) override {
    return Scalar(Value::kOther, nullptr);
  }
  bool string(string_t& value) override { return Scalar(Value::kText, &value); }
  bool binary(binary_t&) override { return Scalar(Value::kOther, nullptr); }

  bool start_object(std::size_t) override {
    if (skipping_ > 0 || (depth_ == 2 && key_ == Key::kOther)) return Skip(+1);
    if (depth_ == 2) return Fail(kEntryShape);
    if (depth_ != 1) return Fail(kListShape);
    depth_ = 2;
    if (complete_) {
      // Past the entry the match ends at: read for its shape only.
      spare_ = StoredFeature();
      entry_ = &spare_;
    } else {
      entry_ = &entries.emplace_back();
    }
    key_ = Key::kNone;
    return true;
  }
  bool end_object() override {
    if (skipping_ > 0) return Skip(-1);
    if (entry_->feature.size() != feature_size_) complete_ = true;
    depth_ = 1;
    return true;
  }
  bool start_array(std::size_t) override {
    if (skipping_ > 0 || (depth_ == 2 && key_ == Key::kOther)) return Skip(+1);
    if (depth_ != 0) return Fail(kEntryShape);
    depth_ = 1;
    return true;
  }
  bool end_array() override {
    if (skipping_ > 0) return Skip(-1);
    depth_ = 0;
    return true;
  }
  bool key(string_t& name) override {
    if (skipping_ > 0) return true;
    key_ = net::EqualsIgnoreCase(name, "id")        ? Key::kId
           : net::EqualsIgnoreCase(name, "feature") ? Key::kFeature
                                                    : Key::kOther;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  enum class Key { kNone, kId, kFeature, kOther };
  enum class Value { kNull, kText, kOther };
  static constexpr const char* kListShape = "list must be an array of {\"id\", \"feature\"} objects";
  static constexpr const char* kEntryShape =
      "each entry must be an object whose id and feature are texts";

  bool Fail(const char* reason) {
    error = reason;
    return false;
  }

  bool Skip(int change) {
    skipping_ += change;
    if (skipping_ == 0) key_ = Key::kNone;  // the skipped value has ended
    return true;
  }

  // A null in the list: an entry with no id and no feature.
  bool NullEntry() {
    StoredFeature& entry = complete_ ? (spare_ = StoredFeature(), spare_) : entries.emplace_back();
    if (entry.feature.size() != feature_size_) complete_ = true;
    return true;
  }

  // A value that is neither an object nor an array.
  bool Scalar(Value value, string_t* text) {
    if (skipping_ > 0) return true;
    if (depth_ == 0) return value == Value::kNull ? true : Fail(kListShape);  // null: no entries
    if (depth_ == 1) return value == Value::kNull ? NullEntry() : Fail(kEntryShape);
    if (key_ == Key::kOther) return true;
    // null leaves the field empty, as a client's serialiser writes a
    // member it never set.
    if (value == Value::kNull) return true;
    if (value != Value::kText) return Fail(kEntryShape);
    // Copied, not moved: the parser's buffer has grown to the longest text
    // so far and would go with every id.
    if (key_ == Key::kId) entry_->id = *text;
    if (key_ == Key::kFeature) entry_->feature = codec::HexToBye(*text);
    return true;
  }

  const size_t feature_size_;
  int depth_ = 0;
  int skipping_ = 0;
  Key key_ = Key::kNone;
  StoredFeature* entry_ = nullptr;  // the entry being read
  StoredFeature spare_;             // where entries not kept are read
  bool complete_ = false;           // an entry of another size has been kept
};

template <typename Iterator>
std::optional<std::vector<StoredFeature>> ReadFeatureListFrom(Iterator first, Iterator last,
                                                              size_t feature_size,
                                                              std::string* error) {
  ListReader reader(feature_size);
  const bool ok = json::sax_parse(first, last, &reader);
  if (!ok) {
    *error = reader.error.empty() ? "list is not valid JSON" : reader.error;
    return std::nullopt;
  }
  return std::move(reader.entries);
}

}  // namespace

std::optional<std::vector<StoredFeature>> ReadFeatureList(std::string_view text,
                                                          size_t feature_size,
                                                          std::string* error) {
  return ReadFeatureListFrom(text.begin(), text.end(), feature_size, error);
}

std::optional<std::vector<StoredFeature>> ReadFeatureList(const net::EncodedValue& text,
                                                          size_t feature_size,
                                                          std::string* error) {
  return ReadFeatureListFrom(net::DecodedBegin(text), net::DecodedEnd(text), feature_size, error);
}

}  // namespace pelquin::webapi
