#pragma once
// The JSON value type every server record travels in, and the few operations on it that the whole
// client shares: lenient decoding, a deterministic text form, and order-free comparison.

#include <QByteArray>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Keeps key order and tells whole numbers (2) from real ones (2.0).
using Json = nlohmann::ordered_json;

// A decoded document shared without copying where identity matters (one reply seen by many
// listeners). Never changed after it is made.
using SharedJson = std::shared_ptr<const Json>;

namespace json {

// Decodes a reply body. Invalid UTF-8 inside strings is replaced by U+FFFD instead of failing;
// returns nothing when the text is not JSON at all, and throws FormatException when it nests
// deeper than json::kMaxDepth (core/base/json_limits.h).
std::optional<Json> decode(std::string_view text);
std::optional<Json> decode(const QByteArray &bytes);

// The compact text of a value: keys in their stored order, real numbers always with a fraction
// (2.0) in their shortest round-trip digits, invalid UTF-8 replaced. Same value, same text.
std::string dump(const Json &value);
QByteArray dumpBytes(const Json &value);

// The text form the readers use: a text is itself, a whole number its digits, a real number its
// shortest round-trip form with a fraction, a boolean true or false, null the empty text.
std::string textForm(const Json &value);

// Deep equality in which the order of object keys does not matter (list order does).
bool same(const Json &a, const Json &b);

inline SharedJson share(Json value) { return std::make_shared<const Json>(std::move(value)); }

inline QString toQString(const std::string &text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string fromQString(const QString &text) { return text.toStdString(); }

// Replaces every invalid UTF-8 sequence with U+FFFD; returns the input unchanged when it is valid.
std::string repairUtf8(std::string_view text);
bool validUtf8(std::string_view text);

} // namespace json
