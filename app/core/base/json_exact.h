#pragma once
// Replies that carry money: decoded so that no amount, rate or total ever passes through a double.
// A JSON real number becomes a text holding its digits exactly as the server wrote them
// ("98765432109876.54" stays that, where a double reads it as ...876.55, and "0.000063" stays that
// where a double writes it back as "6.3e-05"); a whole number that fits 64 bits stays a number, and
// one that does not becomes its digits too. Every reader of such a reply already takes an amount by
// its text form (JsonValues::text), so the texts read as the numbers did, only exactly.

#include "core/base/json.h"

#include <QByteArray>
#include <optional>
#include <string_view>

namespace json {

// As json::decode (lenient UTF-8, the depth limit, nothing for text that is not JSON), with every
// real number kept as the text of its literal digits.
std::optional<Json> decodeExact(std::string_view text);
std::optional<Json> decodeExact(const QByteArray &bytes);

} // namespace json
