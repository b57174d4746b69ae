#pragma once
// The files module's downloads: a library document's bytes.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>

class ApiClient;

namespace files {

inline constexpr auto kFilesPath = "/api/v1/files/";

// "The file download address is invalid."
QString invalidDownloadAddressMessage();

// Asks the workspace for the document's download address ("url" of GET files/<id>/download),
// checks it with api::attachmentUri (an address that fails the check is a FormatException with
// the message above) and fetches it without the token (ApiClient::plainBytes).
QCoro::Task<QByteArray> documentBytes(ApiClient &client, int64_t fileId);

} // namespace files
