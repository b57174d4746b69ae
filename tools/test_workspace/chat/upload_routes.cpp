#include "upload_routes.h"

#include "core/base/api.h"
#include "test_workspace.h"

#include <QUrl>

namespace {

constexpr int64_t kMaxPartBytes = 64LL * 1024 * 1024;

FakeReply uploadRefusal(const char *code, const char *message, int status = 422) {
    return FakeReply::json({{"code", code}, {"message", message}}, status);
}

bool validUploadId(const QString &id) {
    if (id.size() != 32) return false;
    for (const QChar c : id) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

std::optional<int64_t> queryNumber(const FakeRequest &request, const char *name) {
    return api::tryParseInteger(request.queryItem(QLatin1String(name)).toStdString());
}

} // namespace

void ChatUploadStore::install(FakeWorkspaceServer &server, std::function<bool(const FakeRequest &)> allowed) {
    const auto open = [allowed](const FakeRequest &request) { return !allowed || allowed(request); };
    server.route("GET", QLatin1String(kStatusPath), [this, open](const FakeRequest &request) {
        return open(request) ? status(request) : TestWorkspace::unauthenticated();
    });
    server.route("POST", QLatin1String(kChunkPath), [this, open](const FakeRequest &request) {
        return open(request) ? chunk(request) : TestWorkspace::unauthenticated();
    });
    server.route("POST", QLatin1String(kFinishPath), [this, open](const FakeRequest &request) {
        return open(request) ? finish(request) : TestWorkspace::unauthenticated();
    });
}

FakeReply ChatUploadStore::status(const FakeRequest &request) const {
    const QString id = request.queryItem(QStringLiteral("uploadId"));
    if (!validUploadId(id)) return uploadRefusal("invalid_upload", "The upload id is not valid.");
    Json parts = Json::array();
    for (const int64_t index : this->parts(id)) parts.push_back(index);
    return FakeReply::json({{"parts", parts}});
}

FakeReply ChatUploadStore::chunk(const FakeRequest &request) {
    ++_chunkRequests;
    const QString id = request.queryItem(QStringLiteral("uploadId"));
    const auto index = queryNumber(request, "index");
    const auto total = queryNumber(request, "total");
    const auto partBytes = queryNumber(request, "partBytes");
    if (!validUploadId(id)) return uploadRefusal("invalid_upload", "The upload id is not valid.");
    if (!index || !total || !partBytes || *total < 1 || *index < 0 || *index >= *total || *partBytes < 1 ||
        *partBytes > kMaxPartBytes) {
        return uploadRefusal("invalid_chunk", "The chunk is not part of the upload.");
    }
    const int64_t length = request.body.size();
    // Every chunk but the last is exactly one part long.
    if (length < 1 || length > *partBytes || (*index < *total - 1 && length != *partBytes)) {
        return uploadRefusal("invalid_chunk", "The chunk has the wrong length.");
    }
    Upload &upload = _uploads[id];
    if (!upload.attachment.is_null()) return uploadRefusal("upload_finished", "The upload has already finished.", 409);
    Part part{.bytes = _options.keepBytes ? request.body : QByteArray(), .length = length};
    upload.parts[*index] = std::move(part);
    return FakeReply::json({{"ok", true}});
}

FakeReply ChatUploadStore::finish(const FakeRequest &request) {
    const Json &body = request.json;
    if (!body.is_object()) return uploadRefusal("invalid_request", "The request is not valid.", 400);
    const JsonValues values(body);
    const QString id = values.text("uploadId");
    const int64_t total = values.number("total");
    const QString filename = values.text("filename");
    if (!validUploadId(id) || total < 1 || filename.trimmed().isEmpty()) {
        return uploadRefusal("invalid_request", "The request is not valid.", 400);
    }
    const auto found = _uploads.find(id);
    if (found == _uploads.end()) return uploadRefusal("incomplete_upload", "Some parts of the upload are missing.", 409);
    Upload &upload = found->second;
    if (upload.attachment.is_null()) {
        int64_t size = 0;
        for (int64_t index = 0; index < total; ++index) {
            const auto part = upload.parts.find(index);
            if (part == upload.parts.end()) {
                return uploadRefusal("incomplete_upload", "Some parts of the upload are missing.", 409);
            }
            size += part->second.length;
        }
        if (static_cast<int64_t>(upload.parts.size()) != total) {
            return uploadRefusal("incomplete_upload", "The upload holds parts beyond its end.", 409);
        }
        const QString encodedName = QString::fromLatin1(QUrl::toPercentEncoding(filename));
        Json attachment{{"path", ("chat/uploads/" + id + "/" + encodedName).toStdString()},
                        {"original_name", filename.toStdString()},
                        {"size", size},
                        {"conversation_id", values.number("conversationId")},
                        {"is_voice", values.flag("is_voice")}};
        if (body.contains("duration_ms")) attachment["duration_ms"] = values.number("duration_ms");
        upload.attachment = std::move(attachment);
    }
    ++upload.finishes;
    return FakeReply::json({{"attachment", upload.attachment}});
}

QList<int64_t> ChatUploadStore::parts(const QString &uploadId) const {
    QList<int64_t> indexes;
    const auto found = _uploads.find(uploadId);
    if (found == _uploads.end()) return indexes;
    for (const auto &[index, part] : found->second.parts) indexes << index;
    return indexes;
}

QByteArray ChatUploadStore::bytes(const QString &uploadId) const {
    QByteArray joined;
    const auto found = _uploads.find(uploadId);
    if (found == _uploads.end()) return joined;
    for (const auto &[index, part] : found->second.parts) joined += part.bytes;
    return joined;
}

int64_t ChatUploadStore::byteCount(const QString &uploadId) const {
    int64_t count = 0;
    const auto found = _uploads.find(uploadId);
    if (found == _uploads.end()) return count;
    for (const auto &[index, part] : found->second.parts) count += part.length;
    return count;
}

int ChatUploadStore::finishes(const QString &uploadId) const {
    const auto found = _uploads.find(uploadId);
    return found == _uploads.end() ? 0 : found->second.finishes;
}

namespace upload_routes {

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    // Shared by the routes, so it lives exactly as long as they do.
    const auto uploads = std::make_shared<ChatUploadStore>();
    const auto signedIn = [&workspace](const FakeRequest &request) { return !workspace.userOf(request).is_null(); };
    server.route("GET", QLatin1String(ChatUploadStore::kStatusPath), [uploads, signedIn](const FakeRequest &request) {
        return signedIn(request) ? uploads->status(request) : TestWorkspace::unauthenticated();
    });
    server.route("POST", QLatin1String(ChatUploadStore::kChunkPath), [uploads, signedIn](const FakeRequest &request) {
        return signedIn(request) ? uploads->chunk(request) : TestWorkspace::unauthenticated();
    });
    server.route("POST", QLatin1String(ChatUploadStore::kFinishPath), [uploads, signedIn](const FakeRequest &request) {
        return signedIn(request) ? uploads->finish(request) : TestWorkspace::unauthenticated();
    });
}

} // namespace upload_routes
