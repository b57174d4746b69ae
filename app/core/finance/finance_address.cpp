/*
 * Decides whether a path may be opened as an address of the workspace. financeUri() first checks
 * the raw text, then resolves it against the base and tests the result with financeSameOrigin(),
 * so a path has to pass both as text and as an address.
 */
#include "core/finance/finance_address.h"

namespace finance {

namespace {

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool safePath(const QString &path) {
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//"))) return false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == QLatin1Char('\\') || c.unicode() <= 0x20) return false;
        // Both digits must lie inside the text: "/a%41" passes, while "/a%4" ends too early and is
        // refused.
        if (c == QLatin1Char('%') && !(i + 2 < path.size() && isHexDigit(path.at(i + 1)) && isHexDigit(path.at(i + 2))))
            return false;
    }
    return true;
}

// The port a URL stands for, its scheme's default when it names none.
int effectivePort(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

} // namespace

bool financeSameOrigin(const QString &base, const QUrl &address) {
    const QUrl baseUrl(base, QUrl::StrictMode);
    if (!baseUrl.isValid() || !address.isValid()) return false;
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
    if (!address.userInfo().isEmpty()) return false;
    // As the address is http or https here, equal schemes hold the base to the same two. The host
    // must not be empty, since two empty hosts would compare equal.
    return scheme == baseUrl.scheme().toLower() && address.host().toLower() == baseUrl.host().toLower() &&
           !address.host().isEmpty() && effectivePort(address) == effectivePort(baseUrl);
}

std::optional<QUrl> financeUri(const QString &base, const QString &path) {
    if (!safePath(path)) return std::nullopt;
    const QUrl baseUrl(base, QUrl::StrictMode);
    if (!baseUrl.isValid() || baseUrl.scheme().isEmpty()) return std::nullopt;
    const QUrl reference(path, QUrl::StrictMode);
    if (!reference.isValid()) return std::nullopt;
    const QUrl resolved = baseUrl.resolved(reference);
    if (!financeSameOrigin(base, resolved)) return std::nullopt;
    return resolved;
}

} // namespace finance
