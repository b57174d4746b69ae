/*
 * Turns loosely typed JSON, links and addresses into plain values. The JsonValues readers go
 * through value, which gives a static null for whatever is missing; the api functions then read
 * null, or a value of the wrong type, as 0, false, an empty list or an empty object. Links and
 * workspace addresses are held to stricter rules: text that cannot be accepted there throws a
 * FormatException.
 */
#include "core/base/api.h"

#include <charconv>
#include <map>

namespace {

// Static, because value hands out references that must outlive the call.
const Json &nullJson() {
    static const Json null;
    return null;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

const Json &JsonValues::value(std::string_view key) const {
    if (!_record.is_object()) return nullJson();
    const auto it = _record.find(key);
    return it == _record.end() ? nullJson() : *it;
}

std::string JsonValues::textUtf8(std::string_view key, const std::string &fallback) const {
    const Json &found = value(key);
    if (found.is_null()) return fallback;
    return json::textForm(found);
}

QString JsonValues::text(std::string_view key, const QString &fallback) const {
    const Json &found = value(key);
    if (found.is_null()) return fallback;
    if (found.is_string()) return json::toQString(found.get_ref<const std::string &>());
    return json::toQString(json::textForm(found));
}

int64_t JsonValues::number(std::string_view key) const { return api::numberOf(value(key)); }

bool JsonValues::flag(std::string_view key) const { return api::flagOf(value(key)); }

Json JsonValues::list(std::string_view key) const { return api::rows(value(key)); }

Json JsonValues::obj(std::string_view key) const { return api::object(value(key)); }

namespace api {

Json object(const Json &value) { return value.is_object() ? value : Json::object(); }

Json rows(const Json &value) {
    Json out = Json::array();
    if (!value.is_array()) return out;
    out.get_ref<Json::array_t &>().reserve(value.size());
    // An element that is not an object becomes an empty one instead of being dropped, so positions
    // in the result match those in the value.
    for (const auto &element : value) out.push_back(object(element));
    return out;
}

std::optional<int64_t> tryParseInteger(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The sign is already off, so "-0x10" gives -16. A lone "0x" has no digits and stays decimal,
    // where the parse stops at the x and the text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    // Parse the magnitude unsigned so that the most negative 64-bit value is still accepted.
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // The whole text has to be used up: "12a" and "2.5" are refused, and so is "+-5", as an
    // unsigned parse takes no second sign. A magnitude past 64 bits comes back as an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        // For -9223372036854775808 the magnitude is INT64_MAX + 1; subtracting it from 0 in
        // unsigned arithmetic wraps without overflow and casts to INT64_MIN.
        if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return static_cast<int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

int64_t parseInteger(std::string_view text) { return tryParseInteger(text).value_or(0); }

int64_t numberOf(const Json &value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<int64_t>();
    case Json::value_t::number_unsigned: {
        const auto unsignedValue = value.get<uint64_t>();
        // Beyond INT64_MAX the cast would turn negative, so such a number reads as 0.
        return unsignedValue > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(unsignedValue);
    }
    case Json::value_t::string:
        return parseInteger(value.get_ref<const std::string &>());
    default:
        // Real numbers (even 2.0), booleans, lists and maps are not whole numbers.
        return 0;
    }
}

bool flagOf(const Json &value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.get<int64_t>() == 1;
    if (value.is_number_float()) return value.get<double>() == 1.0;
    return false;
}

std::optional<QDateTime> isoTime(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time;
}

std::optional<QUrl> attachmentUri(const QString &link, const QString &base) {
    if (link.trimmed().isEmpty()) return std::nullopt;
    const QUrl baseUrl(base, QUrl::StrictMode);
    if (!baseUrl.isValid() || baseUrl.scheme().isEmpty()) return std::nullopt;
    const QUrl reference(link, QUrl::StrictMode);
    // A link that cannot be parsed throws, unlike a blank one or an unusable base, which give no
    // address.
    if (!reference.isValid()) throw FormatException(QStringLiteral("Invalid link: %1").arg(link));
    const QUrl resolved = baseUrl.resolved(reference);
    const QString scheme = resolved.scheme().toLower();
    // Tested on the resolved address, because an absolute link brings its own scheme: a mailto or
    // file link ends here, while a relative link takes the base's scheme.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
    if (!resolved.userInfo().isEmpty()) return std::nullopt;
    return resolved;
}

Json mergeMessages(const Json &first, const Json &second) {
    std::map<int64_t, Json> byId;
    for (const Json *list : {&first, &second}) {
        if (!list->is_array()) continue;
        // A later message replaces an earlier one of the same id, and the map sorts by id: ids 3,
        // 1 merged with 3, 5 give 1, 3, 5, with the 3 taken from second.
        for (const auto &message : *list) byId[JsonValues(message).number("id")] = message;
    }
    Json out = Json::array();
    for (auto &entry : byId) out.push_back(std::move(entry.second));
    return out;
}

QString normalizeWorkspace(const QString &address) {
    const QString invalid =
        QStringLiteral("Enter a workspace address without credentials, query parameters or fragments.");
    QString text = address.trimmed();
    // Added before parsing, since a bare host name would otherwise be read as a path.
    if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("https://"));
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        !url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@')) || url.hasQuery() || url.hasFragment()) {
        throw FormatException(invalid);
    }
    const QString host = url.host().toLower();
    if (scheme != QLatin1String("https") && host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1") &&
        host != QLatin1String("::1")) {
        throw FormatException(QStringLiteral("Use HTTPS for your workspace address."));
    }
    url.setScheme(scheme);
    url.setHost(host);
    // Dropping the default port, like the lower-case host and the slashes cut below, gives
    // different spellings one text. auth::accountId encodes that text as it is, so two spellings
    // would otherwise make two accounts.
    if ((scheme == QLatin1String("https") && url.port() == 443) || (scheme == QLatin1String("http") && url.port() == 80))
        url.setPort(-1);
    QString result = url.toString(QUrl::FullyEncoded);
    while (result.endsWith(QLatin1Char('/'))) result.chop(1);
    return result;
}

} // namespace api
