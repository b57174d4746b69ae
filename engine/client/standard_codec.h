#pragma once
// The standard binary message codec. Each value is a type byte followed by its payload, all
// numbers little-endian:
//   0 null, 1 true, 2 false, 3 int32 (4 bytes), 4 int64 (8 bytes),
//   6 double (padded with zeros to a multiple of 8 from the start of the message, then 8 bytes),
//   7 string (size, UTF-8 bytes), 8 bytes (size, bytes), 12 list (size, values),
//   13 map (size, key and value for each entry).
// A size below 254 is one byte; 254 is followed by a 16-bit size, 255 by a 32-bit size.
// Decoding never reads outside the message: a truncated, oversized or unknown value, nesting
// deeper than maxDepth, or bytes left after the value make the message malformed.

#include "encodable_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine::standard_codec {

enum class Type : std::uint8_t {
    Null = 0,
    True = 1,
    False = 2,
    Int32 = 3,
    Int64 = 4,
    Float64 = 6,
    String = 7,
    Bytes = 8,
    List = 12,
    Map = 13,
};

// Lists and maps nest at most this deep, when encoding and decoding alike.
inline constexpr int maxDepth = 128;

// Appends one value; alignment counts from the start of `out`, which must be the start of the
// message. Throws std::invalid_argument for nesting beyond maxDepth and std::length_error for a
// size beyond 32 bits.
void write(std::vector<std::uint8_t> &out, const EncodableValue &value);
void writeSize(std::vector<std::uint8_t> &out, std::size_t size);

// The message holding exactly one value.
std::vector<std::uint8_t> encode(const EncodableValue &value);
// The one value of a whole message; nothing when the message is malformed.
std::optional<EncodableValue> decode(std::span<const std::uint8_t> message);

// Reads consecutive values from one message (a method call is two of them).
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> message) : _message(message) {}

    std::optional<EncodableValue> readValue();
    std::optional<std::uint8_t> readByte();
    bool atEnd() const { return _position == _message.size(); }

private:
    std::optional<EncodableValue> readValue(int depth);
    std::optional<std::size_t> readSize();
    bool readBytes(std::size_t count, const std::uint8_t *&start);
    bool skipPadding(std::size_t alignment);
    std::size_t remaining() const { return _message.size() - _position; }

    std::span<const std::uint8_t> _message;
    std::size_t _position = 0;
};

} // namespace engine::standard_codec
