/*
 * Turns a loosely typed attachment record into a viewer kind, an address, request headers, bytes
 * in memory or a file on disk. Marks in the record tell its origin: a mail message id, the library
 * flag, a server id, or just a link. Mail and library marks are tested before the plain id,
 * because the id alone is read as a chat attachment. Choosing an address and deciding whether the
 * bearer token goes with it are separate steps, and code that adds an address must settle both.
 * The loading functions are coroutines that check the session again after a wait before they use
 * it.
 */
#include "core/files/media_sources.h"

#include "core/account/offline_attachments.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/files/files_client.h"
#include "core/net/api_client.h"
#include "core/net/http.h"

#include <QMimeDatabase>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace media_viewer {

namespace {

// These prefixes build addresses and also decide in mediaHeaders() which ones get the token. The
// ending slash keeps a longer sibling name from matching. The mail path is repeated there as a
// pattern, so the two must change together.
constexpr auto kChatAttachmentsPath = "/api/v1/chat/attachments/";
constexpr auto kMailMessagesPath = "/api/v1/mail/messages/";

// Without a dot the whole name counts as the extension: "Report.DOCX" gives "docx", "README" gives
// "readme", and "notes." gives an empty text.
QString mediaLastExtension(const QString &name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

// The standard type of a file extension, or empty.
QString mediaTypeByExtension(const QString &name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = (dot < 0 || dot == name.size() - 1 ? name : name.mid(dot + 1)).toLower();
    if (extension.isEmpty()) return {};
    static const QMimeDatabase database;
    // Matches by name alone, so no file has to exist: "clip.MP4" is looked up as "file.mp4" and
    // gives "video/mp4". The database's default type means that nothing matched; it becomes empty
    // so that the caller can try another source.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QString() : type.name();
}

// Only the path is kept, because a dot in the query would otherwise be taken for the start of the
// extension: "/a/clip.mp4?v=1.2" must yield "mp4", not "2".
QString mediaUrlPath(const Json &attachment) {
    const QUrl url(JsonValues(attachment).text("url"));
    return url.isValid() ? url.path() : QString();
}

// Turns the exception for an unusable link into none, so that callers can fall back to an endpoint
// or report the error in their own words.
std::optional<QUrl> mediaResolved(Session &session, const QString &link) {
    try {
        return api::attachmentUri(link, session.client().base());
    } catch (const FormatException &) {
        return std::nullopt;
    }
}

bool isMailAttachment(const Json &attachment) { return JsonValues(attachment).number("mail_message_id") > 0; }
bool isLibraryDocument(const Json &attachment) { return JsonValues(attachment).flag("library_document"); }

// Does not look at where the request goes. A caller must have made sure that the address belongs
// to the workspace, either by comparing it, as mediaHeaders() does, or by building it from the
// base, as downloadMedia() does.
download::Headers mediaBearer(Session &session) {
    const auto &token = session.client().token();
    if (!token) return {};
    return {{"Authorization", "Bearer " + token->toUtf8()}};
}

QUrl mediaEndpointAddress(Session &session, const QString &path) { return QUrl(session.client().base() + path); }

} // namespace

// Goes from the most explicit sign to the weakest: the server's viewer kind, the flags, the MIME
// type, then the extension. The first that decides wins.
QString fileKind(const Json &attachment) {
    const JsonValues values(attachment);
    static const QSet<QString> chosen{QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("audio"),
                                      QStringLiteral("pdf"), QStringLiteral("office"), QStringLiteral("code")};
    const QString viewerKind = values.text("viewer_kind");
    // A value outside the set is ignored rather than returned, so callers get only the kinds they
    // know.
    if (chosen.contains(viewerKind)) return viewerKind;
    if (values.flag("is_voice") || values.flag("is_audio")) return QStringLiteral("audio");
    if (values.flag("is_image")) return QStringLiteral("image");
    if (values.flag("is_video")) return QStringLiteral("video");

    const QString name = fileName(attachment);
    QString type = (values.value("mime").is_null() ? values.text("mime_type") : values.text("mime")).toLower();
    // The generic binary type says nothing about the content, so it is treated like a missing one:
    // first the name is tried, then the path of the link.
    if (type.isEmpty() || type == QLatin1String("application/octet-stream")) {
        type = mediaTypeByExtension(name);
        if (type.isEmpty()) type = mediaTypeByExtension(mediaUrlPath(attachment));
    }
    if (type.startsWith(QLatin1String("image/"))) return QStringLiteral("image");
    if (type.startsWith(QLatin1String("video/"))) return QStringLiteral("video");
    if (type.startsWith(QLatin1String("audio/"))) return QStringLiteral("audio");
    if (type == QLatin1String("application/pdf")) return QStringLiteral("pdf");

    QString extensionSource = name;
    // This is the placeholder fileName() returns when the record has no name. Its "extension"
    // would be "attachment", so the link's path is used instead. The two texts must stay equal.
    if (name == QLatin1String("Attachment")) {
        const QUrl url(values.text("url"));
        if (url.isValid()) extensionSource = url.path();
    }
    const QString extension = mediaLastExtension(extensionSource);
    static const QSet<QString> office{
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dot"),
        QStringLiteral("dotx"), QStringLiteral("odt"),  QStringLiteral("ott"),  QStringLiteral("rtf"),
        QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("xlsm"), QStringLiteral("xlsb"),
        QStringLiteral("ods"),  QStringLiteral("ots"),  QStringLiteral("csv"),  QStringLiteral("ppt"),
        QStringLiteral("pptx"), QStringLiteral("pptm"), QStringLiteral("pps"),  QStringLiteral("ppsx"),
        QStringLiteral("odp"),  QStringLiteral("otp"),  QStringLiteral("odg"),  QStringLiteral("vsd"),
        QStringLiteral("vsdx")};
    // Has to come before the text test: a CSV file usually has the type "text/csv" and would
    // otherwise open as code instead of as a spreadsheet.
    if (office.contains(extension)) return QStringLiteral("office");
    static const QSet<QString> code{QStringLiteral("json"), QStringLiteral("xml"), QStringLiteral("yaml"),
                                    QStringLiteral("yml"),  QStringLiteral("sql"), QStringLiteral("md"),
                                    QStringLiteral("log"),  QStringLiteral("js"),  QStringLiteral("ts"),
                                    QStringLiteral("py"),   QStringLiteral("dart"), QStringLiteral("sh")};
    // The extension list catches source formats whose type does not start with "text/", such as
    // "application/json". A plain "notes.txt" gets here through its type.
    if (type.startsWith(QLatin1String("text/")) || code.contains(extension)) return QStringLiteral("code");
    return QStringLiteral("file");
}

QString fileName(const Json &attachment) {
    const JsonValues values(attachment);
    for (const char *key : {"original_name", "filename", "name"}) {
        if (!values.value(key).is_null()) return values.text(key);
    }
    return QStringLiteral("Attachment");
}

// A mail part does not say which message it belongs to. The message id added here selects the mail
// branches below, and the mailbox id is passed on when the bytes are saved on the device.
Json mailPreviewFile(const Json &message, const Json &attachment) {
    Json copy = api::object(attachment);
    copy["mail_message_id"] = JsonValues(message).number("id");
    copy["mailbox_id"] = JsonValues(message).number("mailbox_id");
    return copy;
}

QString saveMimeType(const Json &attachment) {
    const JsonValues values(attachment);
    return values.text("mime", values.text("mime_type", QStringLiteral("application/octet-stream")));
}

std::optional<QString> attachmentEndpoint(const Json &attachment) {
    const JsonValues values(attachment);
    const QString part = values.text("part_id");
    // Both marks are needed, as a message id without a part can't name an attachment; such a
    // record falls through to the plain id. Message 7 with part "2/1" gives the message path,
    // "7/attachments/" and the part with its slash encoded, so that it stays one path segment.
    if (values.number("mail_message_id") > 0 && !part.isEmpty()) {
        return QLatin1String(kMailMessagesPath) + QString::number(values.number("mail_message_id")) +
               QStringLiteral("/attachments/") + query::component(part);
    }
    const int64_t id = values.number("id");
    if (id < 1) return std::nullopt;
    if (values.flag("library_document")) return QLatin1String(files::kFilesPath) + QString::number(id);
    return QLatin1String(kChatAttachmentsPath) + QString::number(id);
}

std::optional<QUrl> mediaUri(Session &session, const Json &attachment) {
    // The record's own link is preferred; the endpoint serves only when the link can't be
    // resolved. The result may therefore be on another host, so headers must come from
    // mediaHeaders() for this very address.
    if (auto direct = mediaResolved(session, JsonValues(attachment).text("url"))) return direct;
    if (auto endpoint = attachmentEndpoint(attachment)) return mediaEndpointAddress(session, *endpoint);
    return std::nullopt;
}

download::Headers mediaHeaders(Session &session, const QUrl &address) {
    const QUrl base(session.client().base());
    // Fills in the scheme's default port, so that a base without a port equals the same https
    // address written with ":443".
    const auto port = [](const QUrl &url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); };
    // Scheme, host and port must all agree with the workspace's base before the path is
    // considered. A difference in any of them means no token.
    if (address.scheme().toLower() != base.scheme().toLower() || address.host().toLower() != base.host().toLower() ||
        port(address) != port(base)) {
        return {};
    }
    static const QRegularExpression mailPath(QStringLiteral("^/api/v1/mail/messages/\\d+/attachments/"));
    const QString path = address.path();
    // Being on the workspace's host is not enough: a library path, for example, gets no header.
    if (!path.startsWith(QLatin1String(kChatAttachmentsPath)) && !mailPath.match(path).hasMatch()) return {};
    return mediaBearer(session);
}

double mediaAspectRatio(const Json &attachment, double fallback) {
    const JsonValues values(attachment);
    const int64_t width = values.number("width");
    const int64_t height = values.number("height");
    if (width < 1 || height < 1) return fallback;
    // 1920 x 1080 gives about 1.78 and stays; 4000 x 1000 gives 4.0 and becomes 2.4; 500 x 2000
    // gives 0.25 and becomes 0.5. Extreme pictures thus can't stretch or flatten the layout.
    return std::clamp(static_cast<double>(width) / static_cast<double>(height), 0.5, 2.4);
}

// Expects the path from attachmentEndpoint(), without an ending slash.
QCoro::Task<Json> attachmentText(Session &session, QString endpoint) {
    return session.client().request(endpoint + QStringLiteral("/text"));
}

QCoro::Task<Json> attachmentEditor(Session &session, QString endpoint) {
    return session.client().request(endpoint + QStringLiteral("/editor"));
}

// The record is taken by value, so it lives in the coroutine while the requests run. Origins are
// tried in the order mail, library, chat, link.
QCoro::Task<QByteArray> mediaBytes(Session &session, Json attachment) {
    QPointer guard(&session);
    const JsonValues values(attachment);
    if (isMailAttachment(attachment)) {
        const int64_t messageId = values.number("mail_message_id");
        const QString part = values.text("part_id");
        const QString path = QLatin1String(kMailMessagesPath) + QString::number(messageId) +
                             QStringLiteral("/attachments/") + query::component(part);
        QByteArray bytes;
        // The language allows no co_await inside a catch block, so the handlers only set this flag
        // and the saved copy is read after them.
        bool unreachable = false;
        try {
            auto fetching = session.client().bytes(path);
            bytes = co_await std::move(fetching);
        } catch (const ApiException &error) {
            // Status 0 is taken as no answer from the server. Any other status is a real reply,
            // such as a refusal, and is passed on instead of being hidden behind a saved copy.
            if (error.status() != 0) throw;
            unreachable = true;
        } catch (const HttpException &) {
            unreachable = true;
        }
        // The session may have been destroyed during the wait, so this must come before the next
        // use of it.
        if (!guard) throw ApiException(0, QStringLiteral("cancelled"), QStringLiteral("This session has ended."));
        // A closed session has no store: bytes already fetched are still returned, but an
        // unreachable server then ends in the "Connect to open" message.
        OfflineAttachments *store = session.isClosed() ? nullptr : OfflineAttachments::of(session);
        if (unreachable) {
            std::optional<QByteArray> saved;
            if (store) {
                auto reading = store->attachment(messageId, part);
                saved = co_await std::move(reading);
            }
            if (!saved) {
                throw FormatException(
                    QStringLiteral("Connect to open this attachment. It has not been saved on this device yet."));
            }
            co_return *saved;
        }
        if (store) {
            try {
                auto saving = store->saveAttachment(messageId, values.number("mailbox_id"), part, bytes);
                co_await std::move(saving);
            } catch (...) {
                // The bytes are still good; only the device copy is missing.
            }
        }
        co_return bytes;
    }
    if (isLibraryDocument(attachment)) {
        auto fetching = files::documentBytes(session.client(), values.number("id"));
        co_return co_await std::move(fetching);
    }
    // A server id wins over a link in the same record, unlike in mediaUri(), where the link comes
    // first.
    if (values.number("id") >= 1) {
        auto fetching = session.client().bytes(QLatin1String(kChatAttachmentsPath) + QString::number(values.number("id")));
        co_return co_await std::move(fetching);
    }
    const std::optional<QUrl> address = mediaResolved(session, values.text("url"));
    if (!address) throw FormatException(QStringLiteral("This media address is invalid."));
    try {
        auto fetching = session.client().plainBytes(*address);
        co_return co_await std::move(fetching);
    } catch (const ApiException &error) {
        // A failure without a status is passed on as it is; a reply with an error status falls out
        // of the block and gets the general message below.
        if (error.status() == 0) throw;
    }
    throw FormatException(QStringLiteral("This media could not be loaded."));
}

// Picks one address and writes it to the target, with at most one second attempt. A session that
// is closed or gone ends it as cancelled, not as failed.
QCoro::Task<> downloadMedia(Session &session, Json attachment, std::shared_ptr<DownloadTarget> target,
                            DownloadCancellation cancellation, download::ProgressCallback onProgress) {
    QPointer guard(&session);
    if (session.isClosed()) throw DownloadCancelled();
    const std::optional<QString> endpoint = attachmentEndpoint(attachment);
    std::optional<QUrl> direct;
    // Mail and library records never use their own "url": mail goes to its endpoint, and a library
    // document asks for an address first.
    if (!isMailAttachment(attachment) && !isLibraryDocument(attachment)) direct = mediaResolved(session, JsonValues(attachment).text("url"));

    std::optional<QUrl> address;
    download::Headers headers;
    if (isLibraryDocument(attachment)) {
        // A library download takes two steps: the workspace answers with an address, and the bytes
        // are then fetched from it without the token, as the headers stay empty.
        auto asking = session.client().request(QLatin1String(files::kFilesPath) +
                                               QString::number(JsonValues(attachment).number("id")) +
                                               QStringLiteral("/download"));
        const Json reply = co_await std::move(asking);
        if (!guard) throw DownloadCancelled();
        address = mediaResolved(session, JsonValues(reply).text("url"));
    } else if (direct) {
        // The link is tried without the token even when the record also has an endpoint, since it
        // may point to another host.
        address = direct;
    } else if (endpoint) {
        address = mediaEndpointAddress(session, *endpoint);
        headers = mediaBearer(session);
    }
    // Catches a cancellation made while the address was being asked for.
    cancellation.check();
    if (!address) throw DownloadFailure(QStringLiteral("This download address is invalid."));

    QNetworkAccessManager *http = session.client().httpClient();
    try {
        auto running = download::downloadTo(http, *address, target, cancellation, headers, onProgress, &session.clock());
        co_await std::move(running);
        co_return;
    } catch (const DownloadFailure &failure) {
        const bool refused = failure.status() == 401 || failure.status() == 403;
        // Only a refused link with an endpoint behind it gets the second attempt. A 403 for a chat
        // attachment's link leads on; the same status for a mail part or library document is
        // final, as those have no direct link.
        if (!(refused && direct && endpoint)) throw;
    }
    if (!guard || guard->isClosed()) throw DownloadCancelled();
    cancellation.check();
    // The first attempt may have left bytes in the target; without the reset, the second could be
    // mixed with them.
    co_await target->reset();
    // The address is built from the workspace's base, so the token may go along here. A failure
    // now reaches the caller.
    auto again = download::downloadTo(session.client().httpClient(), mediaEndpointAddress(session, *endpoint), target,
                                      cancellation, mediaBearer(session), onProgress, &session.clock());
    co_await std::move(again);
}

QString byteSize(int64_t bytes) {
    const double n = static_cast<double>(bytes);
    // Units are powers of 1024: 1,610,612,736 bytes give "1.50 GB". The unit is chosen before
    // rounding, so 1,048,575 bytes read "1024.0 KB" while one byte more reads "1.0 MB". Zero reads
    // "0.0 KB".
    if (bytes > 1073741823) return QString::number(n / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
    if (bytes < 1048576) return QString::number(n / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(n / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString downloadProgressLabel(const std::optional<DownloadProgress> &progress) {
    if (!progress || progress->received == 0) return QStringLiteral("Preparing download…");
    // Without a usable total there is no percentage to show, only the amount received.
    if (!progress->total || *progress->total < 1) return byteSize(progress->received) + QStringLiteral(" downloaded");
    // Rounded down, so 99.6 % shows as 99 and "100%" does not appear early. 1,258,291 of 3,565,158
    // bytes is 35.29 % and reads "35% · 1.2 MB of 3.4 MB".
    const int percent = static_cast<int>(std::floor(progress->fraction().value_or(0) * 100));
    return QString::number(percent) + QStringLiteral("% · ") + byteSize(progress->received) + QStringLiteral(" of ") +
           byteSize(*progress->total);
}

} // namespace media_viewer
