/*
 * Converts value trees to bytes and back by recursion, with writer and Reader mirroring each other
 * type by type. Both count depth from 1 at the outermost value and measure padding from the start
 * of the message, so the two sides must change together. Writing reports failure by exception;
 * reading reports it by an empty optional, which passes up through each enclosing list or map and
 * discards the partly built value. The Reader moves its position only after checking the bytes
 * left, which keeps the position within the message.
 */
#include "standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace engine::standard_codec {
namespace {

// Shifting makes the output independent of the machine's own byte order: the 16-bit value 258
// (0x0102) is written as 2, 1.
template <typename Unsigned> void writeLittleEndian(std::vector<std::uint8_t> &out, Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <typename Unsigned> Unsigned readLittleEndian(const std::uint8_t *bytes) {
    Unsigned value = 0;
    // The cast to the full width has to come before the shift. A bare byte would be promoted to
    // int, which is too narrow for the shifts of a 64-bit value.
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) value |= static_cast<Unsigned>(bytes[i]) << (8 * i);
    return value;
}

void writeType(std::vector<std::uint8_t> &out, Type type) { out.push_back(static_cast<std::uint8_t>(type)); }

void writeBytes(std::vector<std::uint8_t> &out, const void *data, std::size_t size) {
    // An empty string or byte array is just its type byte and a size of 0.
    writeSize(out, size);
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void writeValue(std::vector<std::uint8_t> &out, const EncodableValue &value, int depth) {
    // Checked for scalars too: a number inside 127 nested lists sits at depth 128 and passes, one
    // list more and it throws. Bytes appended before the throw stay in the buffer, so the caller
    // has to discard it.
    if (depth > maxDepth) throw std::invalid_argument("channel value nested too deeply");
    if (value.isNull()) {
        writeType(out, Type::Null);
    } else if (const auto *flag = value.get<bool>()) {
        writeType(out, *flag ? Type::True : Type::False);
    } else if (const auto *small = value.get<std::int32_t>()) {
        writeType(out, Type::Int32);
        // The conversion to unsigned keeps the two's complement bits, so -1 becomes four bytes of
        // 255 and the cast in readValue restores it.
        writeLittleEndian(out, static_cast<std::uint32_t>(*small));
    } else if (const auto *large = value.get<std::int64_t>()) {
        writeType(out, Type::Int64);
        writeLittleEndian(out, static_cast<std::uint64_t>(*large));
    } else if (const auto *real = value.get<double>()) {
        // The type byte goes first and the padding after it, as the Reader expects. A lone double
        // has its type at offset 0, seven zeros, and its number at offset 8, 16 bytes in all.
        writeType(out, Type::Float64);
        while (out.size() % 8 != 0) out.push_back(0);
        writeLittleEndian(out, std::bit_cast<std::uint64_t>(*real));
    } else if (const auto *text = value.get<std::string>()) {
        writeType(out, Type::String);
        writeBytes(out, text->data(), text->size());
    } else if (const auto *bytes = value.get<EncodableBytes>()) {
        writeType(out, Type::Bytes);
        writeBytes(out, bytes->data(), bytes->size());
    } else if (const auto *list = value.get<EncodableList>()) {
        writeType(out, Type::List);
        writeSize(out, list->size());
        for (const auto &item : *list) writeValue(out, item, depth + 1);
    } else if (const auto *map = value.get<EncodableMap>()) {
        writeType(out, Type::Map);
        writeSize(out, map->size());
        for (const auto &[key, item] : *map) {
            writeValue(out, key, depth + 1);
            writeValue(out, item, depth + 1);
        }
    }
}

} // namespace

void writeSize(std::vector<std::uint8_t> &out, std::size_t size) {
    // 254 and 255 are taken as markers, so 253 is the largest one-byte size. Size 254 is written
    // as 254, 254, 0, and size 65536 as 255, 0, 0, 1, 0.
    if (size < 254) {
        out.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= std::numeric_limits<std::uint16_t>::max()) {
        out.push_back(254);
        writeLittleEndian(out, static_cast<std::uint16_t>(size));
    } else if (size <= std::numeric_limits<std::uint32_t>::max()) {
        out.push_back(255);
        writeLittleEndian(out, static_cast<std::uint32_t>(size));
    } else {
        throw std::length_error("channel value larger than 4 GiB");
    }
}

void write(std::vector<std::uint8_t> &out, const EncodableValue &value) { writeValue(out, value, 1); }

std::vector<std::uint8_t> encode(const EncodableValue &value) {
    std::vector<std::uint8_t> out;
    write(out, value);
    return out;
}

std::optional<EncodableValue> decode(std::span<const std::uint8_t> message) {
    Reader reader(message);
    auto value = reader.readValue();
    // The value must use up the message; leftover bytes make all of it malformed.
    if (!value || !reader.atEnd()) return std::nullopt;
    return value;
}

std::optional<EncodableValue> Reader::readValue() { return readValue(1); }

std::optional<std::uint8_t> Reader::readByte() {
    if (remaining() < 1) return std::nullopt;
    return _message[_position++];
}

bool Reader::readBytes(std::size_t count, const std::uint8_t *&start) {
    // Comparing with the bytes left, instead of adding count to the position, cannot overflow on a
    // huge count. On failure neither the position nor start changes.
    if (remaining() < count) return false;
    // Points into the message without copying, so it must be used while the message's buffer is
    // alive.
    start = _message.data() + _position;
    _position += count;
    return true;
}

bool Reader::skipPadding(std::size_t alignment) {
    // The outer remainder turns a full step into none: position 1 with alignment 8 skips 7 bytes,
    // position 8 skips 0 rather than 8. The skipped bytes are not examined.
    const std::size_t padding = (alignment - _position % alignment) % alignment;
    if (remaining() < padding) return false;
    _position += padding;
    return true;
}

std::optional<std::size_t> Reader::readSize() {
    const auto first = readByte();
    if (!first) return std::nullopt;
    const std::uint8_t *bytes = nullptr;
    // A size is accepted in a longer form than it needs: 254, 5, 0 reads as 5.
    if (*first < 254) return *first;
    if (*first == 254) {
        if (!readBytes(2, bytes)) return std::nullopt;
        return readLittleEndian<std::uint16_t>(bytes);
    }
    if (!readBytes(4, bytes)) return std::nullopt;
    return readLittleEndian<std::uint32_t>(bytes);
}

std::optional<EncodableValue> Reader::readValue(int depth) {
    // Limits the recursion that a message can cause, at the same depth where writeValue throws.
    if (depth > maxDepth) return std::nullopt;
    const auto type = readByte();
    if (!type) return std::nullopt;
    const std::uint8_t *bytes = nullptr;
    // Type has a fixed underlying type, so casting an arbitrary byte is well defined. A value
    // without a case, such as 5, falls out of the switch to the final return.
    switch (static_cast<Type>(*type)) {
    case Type::Null:
        return EncodableValue();
    case Type::True:
        return EncodableValue(true);
    case Type::False:
        return EncodableValue(false);
    case Type::Int32:
        if (!readBytes(4, bytes)) return std::nullopt;
        return EncodableValue(static_cast<std::int32_t>(readLittleEndian<std::uint32_t>(bytes)));
    case Type::Int64:
        if (!readBytes(8, bytes)) return std::nullopt;
        return EncodableValue(static_cast<std::int64_t>(readLittleEndian<std::uint64_t>(bytes)));
    case Type::Float64:
        // The type byte has already been read, so the padding is counted from the position just
        // after it, as in writeValue.
        if (!skipPadding(8) || !readBytes(8, bytes)) return std::nullopt;
        return EncodableValue(std::bit_cast<double>(readLittleEndian<std::uint64_t>(bytes)));
    case Type::String: {
        const auto size = readSize();
        if (!size || !readBytes(*size, bytes)) return std::nullopt;
        // The explicit length keeps zero bytes inside the text. The bytes are taken as they are,
        // without a check that they form UTF-8.
        return EncodableValue(std::string(reinterpret_cast<const char *>(bytes), *size));
    }
    case Type::Bytes: {
        const auto size = readSize();
        if (!size || !readBytes(*size, bytes)) return std::nullopt;
        return EncodableValue(EncodableBytes(bytes, bytes + *size));
    }
    case Type::List: {
        // Every value takes at least one byte, so a count beyond the bytes left is a lie that
        // must not turn into a huge allocation.
        const auto count = readSize();
        if (!count || *count > remaining()) return std::nullopt;
        EncodableList list;
        // Reserving is bounded by the check above: the count is no larger than the number of bytes
        // left.
        list.reserve(*count);
        for (std::size_t i = 0; i < *count; ++i) {
            auto item = readValue(depth + 1);
            if (!item) return std::nullopt;
            list.push_back(std::move(*item));
        }
        return EncodableValue(std::move(list));
    }
    case Type::Map: {
        const auto count = readSize();
        // An entry takes at least two bytes, one for the key and one for the item. With 5 bytes
        // left, a count of 2 passes and 3 is rejected before memory is reserved.
        if (!count || *count > remaining() / 2) return std::nullopt;
        EncodableMap map;
        map.reserve(*count);
        for (std::size_t i = 0; i < *count; ++i) {
            auto key = readValue(depth + 1);
            if (!key) return std::nullopt;
            auto item = readValue(depth + 1);
            if (!item) return std::nullopt;
            map.emplace_back(std::move(*key), std::move(*item));
        }
        return EncodableValue(std::move(map));
    }
    }
    return std::nullopt;
}

} // namespace engine::standard_codec
