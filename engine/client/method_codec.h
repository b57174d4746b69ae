#pragma once
// The standard method codec over the standard message codec. A call is the method name (a
// string value) followed by the arguments value. A reply is a success envelope (byte 0, then the
// result value), an error envelope (byte 1, then the code string, the message string or null and
// the details value) or the empty reply, which says that the method is not implemented.

#include "encodable_value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// A decoded reply.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value; // the result of a success, the details of an error
    std::string errorCode;
    std::string errorMessage; // empty when the envelope holds null
};

namespace method_codec {

std::vector<std::uint8_t> encodeMethodCall(const MethodCall &call);
// Nothing when the message is not exactly a method name followed by one arguments value.
std::optional<MethodCall> decodeMethodCall(std::span<const std::uint8_t> message);

std::vector<std::uint8_t> encodeSuccessEnvelope(const EncodableValue &result);
// An empty message is written as null.
std::vector<std::uint8_t> encodeErrorEnvelope(const std::string &code, const std::string &message,
                                              const EncodableValue &details);
// The empty reply is NotImplemented; nothing when the envelope is malformed.
std::optional<MethodReply> decodeEnvelope(std::span<const std::uint8_t> reply);

} // namespace method_codec
} // namespace engine
