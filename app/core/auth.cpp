/*
 * Builds the account id, the device name and the ApiClient factory that signing in relies on.
 */
#include "auth.h"

#include "api_client.h"

#include <QByteArray>

namespace auth {

QString accountId(const QString &base, int64_t userId) {
    // The line feed keeps the parts apart: without it, port 8 with user 12 and port 81 with user 2
    // would both end in 812.
    const QByteArray bytes = (base + QLatin1Char('\n') + QString::number(userId)).toUtf8();
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString deviceName() {
#if defined(Q_OS_WIN)
    const auto system = "windows";
#elif defined(Q_OS_MACOS)
    const auto system = "macos";
#elif defined(Q_OS_LINUX)
    const auto system = "linux";
#else
    const auto system = "unix";
#endif
    return QStringLiteral("Orvel Desktop (%1)").arg(QLatin1String(system));
}

ClientFactory defaultClientFactory() {
    return [](const QString &base, std::optional<QString> token, std::function<void()> onUnauthorized) {
        return std::make_unique<ApiClient>(base, std::move(token), ApiClientOptions{.onUnauthorized = std::move(onUnauthorized)});
    };
}

} // namespace auth
