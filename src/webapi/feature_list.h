// The list of stored features a 1:N fingerprint match compares with: a JSON
// array of {"id": TEXT, "feature": HEXADECIMAL} objects, keys in any letter
// case, other keys ignored, null for an entry or a text meaning empty. Read in one pass without building a document,
// the features decoded as they come, so that a list of ten thousand entries
// costs little more than their bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/query.h"

namespace pelquin::webapi {

struct StoredFeature {
  std::string id;
  std::vector<uint8_t> feature;  // decoded by the hexadecimal rule; any length
};

// The entries in list order, up to and including the first whose feature is
// not `feature_size` bytes long: a match ends at that entry, so the entries
// after it are read for their shape but not kept (a list of millions of
// empty entries costs no memory). "null" gives none. Nothing, with the
// reason in *error, when the text is not such a list.
std::optional<std::vector<StoredFeature>> ReadFeatureList(std::string_view text,
                                                          size_t feature_size,
                                                          std::string* error);
// The same, read from a form value as it stands in its body: its escapes
// are decoded as the list is read, so no decoded copy is made.
std::optional<std::vector<StoredFeature>> ReadFeatureList(const net::EncodedValue& text,
                                                          size_t feature_size,
                                                          std::string* error);

}  // namespace pelquin::webapi
