#pragma once
// Helpers of the drafts kept on the device. A value going into a draft is copied through its JSON
// text, so what is kept is exactly what a later read from the device gives back: text keys, no
// state shared with the record it came from.

#include "core/base/json.h"

namespace social_drafts {

// A deep copy of the value made by encoding it as JSON text and decoding it again; an empty map
// when the value is not a map.
Json copy(const Json &value);
// Whether two values have the same JSON text, key order included.
bool same(const Json &a, const Json &b);

} // namespace social_drafts
