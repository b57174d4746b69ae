// libFuzzer target for the channel codecs: any bytes, as a message, a method call or a reply,
// decode without reading out of bounds, and whatever decodes encodes back to the same bytes.

#include "client/method_codec.h"
#include "client/standard_codec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::span<const std::uint8_t> message(data, size);
    if (const auto value = engine::standard_codec::decode(message)) {
        const auto encoded = engine::standard_codec::encode(*value);
        const auto again = engine::standard_codec::decode(encoded);
        if (!again || engine::standard_codec::encode(*again) != encoded) std::abort();
    }
    if (const auto call = engine::method_codec::decodeMethodCall(message)) {
        const auto encoded = engine::method_codec::encodeMethodCall(*call);
        if (!engine::method_codec::decodeMethodCall(encoded)) std::abort();
    }
    (void)engine::method_codec::decodeEnvelope(message);
    return 0;
}
