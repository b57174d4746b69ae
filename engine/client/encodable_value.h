#pragma once
// The values that travel over platform channels: what the standard message codec can carry.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
// Entries in the order the message holds them. A message may repeat a key; every entry is kept
// and `find` gives the first.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;
using EncodableBytes = std::vector<std::uint8_t>;

// Holds its variant rather than being one, so that nothing probes the recursive type for
// orderings it does not have: values compare for equality only.
class EncodableValue {
public:
    using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                 EncodableBytes, EncodableList, EncodableMap>;

    EncodableValue() = default;
    // A string literal is text, never a boolean.
    EncodableValue(const char *text) : _value(std::string(text)) {}
    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, EncodableValue> &&
                                                      std::is_constructible_v<Variant, T &&>>>
    EncodableValue(T &&value) : _value(std::forward<T>(value)) {}

    const Variant &variant() const { return _value; }
    std::size_t index() const { return _value.index(); }
    bool isNull() const { return std::holds_alternative<std::monostate>(_value); }
    template <typename T> const T *get() const { return std::get_if<T>(&_value); }
    template <typename T> T *get() { return std::get_if<T>(&_value); }
    // Either integer width, widened; nothing for any other type.
    std::optional<std::int64_t> integer() const {
        if (const auto *small = get<std::int32_t>()) return *small;
        if (const auto *large = get<std::int64_t>()) return *large;
        return std::nullopt;
    }

    friend bool operator==(const EncodableValue &a, const EncodableValue &b) { return a._value == b._value; }

private:
    Variant _value;
};

// The value of the first entry whose key equals `key`, or null when there is none.
inline const EncodableValue *find(const EncodableMap &map, const EncodableValue &key) {
    for (const auto &entry : map) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

} // namespace engine
