/*
 * Walks the list once and fills two parallel vectors; the rows are borrowed pointers, valid only
 * while the list lives unchanged.
 */
#include "core/base/keyed_rows.h"

#include "core/base/api.h"

#include <unordered_set>

namespace keyed_rows {

ById firstOfEachId(const Json &list) {
    ById out;
    if (!list.is_array()) return out;
    out.keys.reserve(list.size());
    out.rows.reserve(list.size());
    std::unordered_set<int64_t> seen;
    seen.reserve(list.size());
    for (const Json &element : list) {
        const int64_t id = JsonValues(element).number("id");
        // Elements without a readable id share 0, so one at most stays.
        if (!seen.insert(id).second) continue;
        out.keys.push_back(id);
        out.rows.push_back(&element);
    }
    return out;
}

} // namespace keyed_rows
