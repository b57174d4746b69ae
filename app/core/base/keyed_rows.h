#pragma once
// The rows of a list reply keyed by their "id", as a keyed list model takes them (each key once): a
// reply that lists an id twice keeps it once, where it first stands.

#include "core/base/json.h"

#include <cstdint>
#include <vector>

namespace keyed_rows {

struct ById {
    std::vector<int64_t> keys;
    // The element each key comes from; it points into the list given.
    std::vector<const Json *> rows;
};

// The first element of each "id" (read as a number; a missing or unreadable one is 0), in order;
// nothing when the value is not a list.
ById firstOfEachId(const Json &list);

} // namespace keyed_rows
