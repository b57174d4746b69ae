#pragma once
// Forgiving readers for server records, the helpers that shape loose JSON into maps and lists,
// and the rules for workspace addresses and links found in replies. Nothing here does I/O.

#include "core/base/errors.h"
#include "core/base/json.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <string_view>

// Lenient readers on a JSON map. Each returns a neutral value (empty text or the fallback, 0,
// false, an empty list or map) when the key is missing or its value unusable; none throws.
// A view: the record must outlive it.
class JsonValues {
public:
    explicit JsonValues(const Json &record) : _record(record) {}

    QString text(std::string_view key, const QString &fallback = {}) const;
    std::string textUtf8(std::string_view key, const std::string &fallback = {}) const;
    int64_t number(std::string_view key) const;
    bool flag(std::string_view key) const;
    Json list(std::string_view key) const;
    Json obj(std::string_view key) const;

    // The value under the key, or null when absent (or the record is not a map).
    const Json &value(std::string_view key) const;

private:
    const Json &_record;
};

namespace api {

// A shallow copy of a JSON map, or a new empty map for anything else. Never aliases the input.
Json object(const Json &value);

// One map per element of a list (non-maps become empty maps); an empty list for anything else.
Json rows(const Json &value);

// A value's text form read as a whole number: optional sign, decimal digits or 0x hexadecimal,
// white space around ignored; 0 for anything else or beyond 64 bits.
int64_t parseInteger(std::string_view text);
std::optional<int64_t> tryParseInteger(std::string_view text);

// The readers' rules for one value rather than a key of a map.
int64_t numberOf(const Json &value);
bool flagOf(const Json &value);

// A time the server sent ("2025-03-07T09:15:00.123Z", with or without milliseconds, white space
// around ignored), in the zone it names; none when it does not parse.
std::optional<QDateTime> isoTime(const QString &text);

// A link from a reply resolved against the workspace base address; only http(s) without user
// information. Throws FormatException when the link is not an address at all.
std::optional<QUrl> attachmentUri(const QString &link, const QString &base);

// One message list from two, one element per id (later wins), sorted by ascending id.
Json mergeMessages(const Json &first, const Json &second);

// The canonical base address of a workspace the user typed; FormatException with the sentence the
// sign-in form shows.
QString normalizeWorkspace(const QString &address);

} // namespace api
