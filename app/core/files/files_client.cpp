#include "core/files/files_client.h"

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"

#include <QUrl>
#include <optional>

namespace files {

QString invalidDownloadAddressMessage() { return QStringLiteral("The file download address is invalid."); }

QCoro::Task<QByteArray> documentBytes(ApiClient &client, int64_t fileId) {
    auto asking = client.request(QLatin1String(kFilesPath) + QString::number(fileId) + QStringLiteral("/download"));
    const Json reply = co_await std::move(asking);
    std::optional<QUrl> address;
    try {
        address = api::attachmentUri(JsonValues(reply).text("url"), client.base());
    } catch (const FormatException &) {
        // A link that is no address at all is as unusable as one with the wrong scheme.
    }
    if (!address) throw FormatException(invalidDownloadAddressMessage());
    auto fetching = client.plainBytes(*address);
    co_return co_await std::move(fetching);
}

} // namespace files
