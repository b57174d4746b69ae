#pragma once
// One attachment map, whatever it came from (a chat attachment, a library document, a mail part,
// a plain link): which kind of viewer shows it, its name, which address serves it, which headers
// go with that address, its bytes, and its download to disk.
//
// The bearer token goes only to the workspace's own chat and mail attachment endpoints
// (mediaHeaders): never to a library download address, a signed storage link or another host.

#include "core/base/json.h"
#include "core/files/download.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace media_viewer {

// "image", "video", "audio", "pdf", "office", "code" or "file".
QString fileKind(const Json &attachment);
// "original_name", else "filename", else "name", else "Attachment" (a present empty text stays).
QString fileName(const Json &attachment);
// The attachment of a mail message, marked with the message and its mailbox.
Json mailPreviewFile(const Json &message, const Json &attachment);
// "mime", else "mime_type", else "application/octet-stream": what a save is offered as.
QString saveMimeType(const Json &attachment);

// The workspace path that serves the attachment, or none (a plain link, or no server id).
std::optional<QString> attachmentEndpoint(const Json &attachment);
// An absolute address to stream the attachment from: its "url", else base + endpoint; or none.
std::optional<QUrl> mediaUri(Session &session, const Json &attachment);
// {"Authorization": "Bearer …"} for the workspace's own chat and mail attachment paths, else none.
download::Headers mediaHeaders(Session &session, const QUrl &address);
// width / height clamped to 0.5 .. 2.4 when both are known, else the fallback.
double mediaAspectRatio(const Json &attachment, double fallback);

// What the workspace path of an attachment (attachmentEndpoint) serves beside the bytes: its text
// for the code view ("content", "language", "truncated") and its editor for the office view
// ("editor_url"). Fail as the request does.
QCoro::Task<Json> attachmentText(Session &session, QString endpoint);
QCoro::Task<Json> attachmentEditor(Session &session, QString endpoint);

// The whole attachment in memory. Mail parts are kept on the device and read from there when the
// workspace cannot be reached.
QCoro::Task<QByteArray> mediaBytes(Session &session, Json attachment);
// Writes the attachment into the target (created and disposed of by the caller).
QCoro::Task<> downloadMedia(Session &session, Json attachment, std::shared_ptr<DownloadTarget> target,
                            DownloadCancellation cancellation, download::ProgressCallback onProgress);

// "Preparing download…", "1.2 MB downloaded" or "37% · 1.2 MB of 3.4 MB".
QString downloadProgressLabel(const std::optional<DownloadProgress> &progress);
// "0.5 KB", "1.2 MB", "1.00 GB".
QString byteSize(int64_t bytes);

} // namespace media_viewer
