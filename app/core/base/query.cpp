/*
 * Turns text into ASCII for addresses: both public encoders run the same byte loop, differing only
 * in how a space is written, and form() joins the encoded pairs.
 */
#include "core/base/query.h"

namespace query {

namespace {

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

QString encode(const QString &text, bool spaceAsPlus) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Escapes are made per UTF-8 byte, so "é" (C3 A9) becomes "%C3%A9".
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (unreserved(c)) {
            out += QLatin1Char(c);
        } else if (c == ' ' && spaceAsPlus) {
            // A literal "+" is not unreserved and becomes "%2B", so it stays distinct from a
            // space.
            out += QLatin1Char('+');
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0x0F]);
        }
    }
    return out;
}

} // namespace

QString component(const QString &text) { return encode(text, false); }

QString formComponent(const QString &text) { return encode(text, true); }

QString form(const Pairs &pairs) {
    QString out;
    for (const auto &[name, value] : pairs) {
        // Even an empty pair has added "=", so an empty out means the first pair.
        if (!out.isEmpty()) out += QLatin1Char('&');
        out += formComponent(name) + QLatin1Char('=') + formComponent(value);
    }
    return out;
}

} // namespace query
