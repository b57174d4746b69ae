#include "core/base/json.h"

#include "core/base/errors.h"
#include "core/base/json_exact.h"
#include "core/base/json_limits.h"

#include <QString>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace json {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not one.
size_t sequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length;
    unsigned min;
    unsigned cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Skips the plain ASCII from position i on, eight bytes at a time: nearly every byte of a reply is
// ASCII, and this pass runs over every reply before it is parsed.
size_t skipAscii(std::string_view text, size_t i) {
    constexpr uint64_t highBits = 0x8080808080808080ULL;
    while (i + sizeof(uint64_t) <= text.size()) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & highBits) break;
        i += sizeof word;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

// The parser's own tree builder, stopped at the first object or list that would lie deeper than
// kMaxDepth. The parser itself keeps its nesting on the heap; only what is done with the tree
// afterwards recurses.
class DepthLimitedBuilder {
public:
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

    // digits: real numbers are kept as the text of their literal digits (json_exact.h).
    explicit DepthLimitedBuilder(Json &root, bool digits = false)
        : _builder(root, /*allow_exceptions_=*/false), _digits(digits) {}

    bool tooDeep() const { return _tooDeep; }

    bool null() { return _builder.null(); }
    bool boolean(bool value) { return _builder.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return _builder.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return _builder.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t &text) {
        if (!_digits) return _builder.number_float(value, text);
        Json::string_t literal = text;
        return _builder.string(literal);
    }
    bool string(Json::string_t &value) { return _builder.string(value); }
    bool binary(Json::binary_t &value) { return _builder.binary(value); }
    bool key(Json::string_t &value) { return _builder.key(value); }
    bool start_object(std::size_t size) { return enter() && _builder.start_object(size); }
    bool end_object() {
        --_depth;
        return _builder.end_object();
    }
    bool start_array(std::size_t size) { return enter() && _builder.start_array(size); }
    bool end_array() {
        --_depth;
        return _builder.end_array();
    }
    bool parse_error(std::size_t position, const std::string &token, const nlohmann::detail::exception &error) {
        return _builder.parse_error(position, token, error);
    }

private:
    bool enter() {
        if (++_depth <= kMaxDepth) return true;
        _tooDeep = true;
        return false;
    }

    Builder _builder;
    bool _digits = false;
    int _depth = 0;
    bool _tooDeep = false;
};

std::optional<Json> parse(std::string_view text, bool digits = false) {
    Json value;
    DepthLimitedBuilder builder(value, digits);
    if (Json::sax_parse(text, &builder)) return value;
    if (builder.tooDeep()) {
        throw FormatException(QStringLiteral("The data is nested more than %1 levels deep.").arg(kMaxDepth));
    }
    return std::nullopt;
}

} // namespace

bool validUtf8(std::string_view text) {
    for (size_t i = skipAscii(text, 0); i < text.size(); i = skipAscii(text, i)) {
        const size_t length = sequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    size_t copied = 0; // text before this position is already in out
    for (size_t i = skipAscii(text, 0); i < text.size(); i = skipAscii(text, i)) {
        const size_t length = sequenceLength(text, i);
        if (length > 0) {
            i += length;
            continue;
        }
        out.append(text.substr(copied, i - copied));
        out.append(kReplacement);
        copied = ++i;
    }
    out.append(text.substr(copied));
    return out;
}

// Nothing for text that is not JSON; FormatException for a document nested deeper than kMaxDepth.
std::optional<Json> decode(std::string_view text) {
    if (validUtf8(text)) return parse(text);
    return parse(repairUtf8(text));
}

std::optional<Json> decodeExact(std::string_view text) {
    if (validUtf8(text)) return parse(text, /*digits=*/true);
    return parse(repairUtf8(text), /*digits=*/true);
}

std::optional<Json> decodeExact(const QByteArray &bytes) {
    return decodeExact(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

std::optional<Json> decode(const QByteArray &bytes) {
    return decode(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

std::string dump(const Json &value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QByteArray dumpBytes(const Json &value) {
    const std::string text = dump(value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string textForm(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::string:
        return value.get_ref<const std::string &>();
    case Json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
        return std::to_string(value.get<int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(value.get<uint64_t>());
    case Json::value_t::number_float: {
        // The JSON writer's own number form (shortest round trip, ".0" added where the digits
        // alone would read as a whole number), without making a writer per number: screens read
        // tens of thousands of cells this way.
        const double number = value.get<double>();
        if (!std::isfinite(number)) return "null";
        std::array<char, 64> digits{};
        char *end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
        return std::string(digits.data(), size_t(end - digits.data()));
    }
    default:
        return dump(value);
    }
}

bool same(const Json &a, const Json &b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !same(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!same(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

} // namespace json
