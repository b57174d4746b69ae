/*
 * Both helpers work on the encoded text, so values count as the same when they encode alike, and a
 * failed decoding yields {}.
 */
#include "core/social_drafts/social_drafts.h"

#include <optional>
#include <utility>

namespace social_drafts {

Json copy(const Json &value) {
    if (!value.is_object()) return Json::object();
    std::optional<Json> decoded = json::decode(json::dump(value));
    if (!decoded || !decoded->is_object()) return Json::object();
    return std::move(*decoded);
}

bool same(const Json &a, const Json &b) { return json::dump(a) == json::dump(b); }

} // namespace social_drafts
