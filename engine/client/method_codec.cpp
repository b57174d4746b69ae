/*
 * Frames calls and replies as runs of standard codec values in a single buffer. The encoders
 * append to one vector and the decoders walk one Reader in the same order, because the padding of
 * doubles is measured from the start of the whole message. A decoder yields a result only if each
 * value has the expected type and the last one ends exactly at the end.
 */
#include "method_codec.h"

#include "standard_codec.h"

namespace engine::method_codec {

std::vector<std::uint8_t> encodeMethodCall(const MethodCall &call) {
    std::vector<std::uint8_t> out;
    // Method "go" with null arguments becomes five bytes: 7, 2, 'g', 'o', 0.
    standard_codec::write(out, EncodableValue(call.method));
    standard_codec::write(out, call.arguments);
    return out;
}

std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> message) {
    standard_codec::Reader reader(message);
    auto method = reader.readValue();
    if (!method || !method->get<std::string>()) return std::nullopt;
    auto arguments = reader.readValue();
    // Arguments are required even when there are none to pass: a name with nothing after it is
    // malformed, while a name followed by a null value is accepted.
    if (!arguments || !reader.atEnd()) return std::nullopt;
    return MethodCall{std::move(*method->get<std::string>()), std::move(*arguments)};
}

std::vector<std::uint8_t> encodeSuccessEnvelope(const EncodableValue &result) {
    // The flag byte counts towards alignment. For a double, the flag is at offset 0, the type at
    // 1, six zeros follow, and the number starts at 8.
    std::vector<std::uint8_t> out{0};
    standard_codec::write(out, result);
    return out;
}

std::vector<std::uint8_t> encodeErrorEnvelope(const std::string &code, const std::string &message,
                                              const EncodableValue &details) {
    std::vector<std::uint8_t> out{1};
    standard_codec::write(out, EncodableValue(code));
    standard_codec::write(out, message.empty() ? EncodableValue() : EncodableValue(message));
    standard_codec::write(out, details);
    return out;
}

std::optional<MethodReply> decodeEnvelope(std::span<const std::uint8_t> reply) {
    if (reply.empty()) return MethodReply{};
    standard_codec::Reader reader(reply);
    // Read through the Reader rather than cut off the span, so that positions, and with them the
    // padding, match what the encoder wrote.
    const auto flag = reader.readByte();
    MethodReply decoded;
    if (flag == 0) {
        auto value = reader.readValue();
        if (!value || !reader.atEnd()) return std::nullopt;
        decoded.kind = MethodReply::Kind::Success;
        decoded.value = std::move(*value);
        return decoded;
    }
    if (flag == 1) {
        auto code = reader.readValue();
        if (!code || !code->get<std::string>()) return std::nullopt;
        auto message = reader.readValue();
        if (!message || !(message->isNull() || message->get<std::string>())) return std::nullopt;
        auto details = reader.readValue();
        if (!details || !reader.atEnd()) return std::nullopt;
        decoded.kind = MethodReply::Kind::Error;
        decoded.errorCode = *code->get<std::string>();
        if (const auto *text = message->get<std::string>()) decoded.errorMessage = *text;
        decoded.value = std::move(*details);
        return decoded;
    }
    // A flag other than 0 or 1 is malformed.
    return std::nullopt;
}

} // namespace engine::method_codec
