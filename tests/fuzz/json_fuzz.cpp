// libFuzzer target for the JSON decoder every reply goes through: any bytes are refused (not JSON,
// or nested too deeply) or decode to a value that can be copied, compared and written out, and
// whose written text decodes to the same text again. Nothing crashes, however deep the input nests.

#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/base/json_limits.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

int depthOf(const Json &value) {
    int deepest = 0;
    if (value.is_structured()) {
        for (const Json &item : value) deepest = std::max(deepest, depthOf(item));
        return deepest + 1;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::optional<Json> value;
    try {
        value = json::decode(text);
    } catch (const FormatException &) {
        return 0; // too deep: refused before anything recursed over it
    }
    if (!value) return 0;
    if (depthOf(*value) > json::kMaxDepth) std::abort();
    const Json copy = *value;
    if (!json::same(copy, *value)) std::abort();
    const std::string written = json::dump(copy);
    const auto again = json::decode(written);
    // Numbers beyond a double's range are written as null, so the written text, not the value, is
    // the fixed point.
    if (!again || json::dump(*again) != written) std::abort();
    return 0;
}
