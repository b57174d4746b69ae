#pragma once
// The attachment routes of the local test workspace: chat attachments served whole or in ranges
// (Range and If-Range against a strong ETag), their "/text" reading, a document page for the
// viewer's "/editor" (a plain stand-in for an office editor), and the seeded media (a
// picture, a video, a voice note, a PDF, a spreadsheet, a script) made when the workspace starts.
//
//     server.route("GET", "/files/report.pdf", [](const FakeRequest &request) {
//         return media_routes::rangedFile(request, bytes, "\"v1\"");
//     });

#include "fake_workspace_server.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class TestWorkspace;
namespace message_routes {
class MessageStore;
}

namespace media_routes {

struct RangedFileOptions {
    QByteArray etag{};         // sent when not empty (a weak one starts with W/)
    QByteArray lastModified{}; // sent when not empty
    QByteArray contentType = "application/octet-stream";
};

// The body, or the part a "Range: bytes=N-" asks for (206 with Content-Range) when "If-Range" is
// absent or names the current validator; the whole body (200) when the validator changed.
FakeReply rangedFile(const FakeRequest &request, const QByteArray &body, const RangedFileOptions &options);

// The seeded attachments: id, name, media type and bytes.
struct SeededAttachment {
    int64_t id;
    QString name;
    QByteArray mime;
    QByteArray bytes;
};
QList<SeededAttachment> seededAttachments();

// Messages carrying the seeded attachments (a picture, a video, a voice note, a PDF, a
// spreadsheet and a script) in the conversation.
void seedMessages(message_routes::MessageStore &store, int64_t conversationId);

// The address of an attachment's document page, as its "/editor" answers it: the page itself
// takes no sign-in (the viewer's web view sends none), the one-off key in the address stands for it.
inline constexpr auto kEditorPagePath = "/editor/";

// GET /api/v1/chat/attachments/<id> (ranged), its "/text" and its "/editor" (the address of a page
// showing the document, served under kEditorPagePath), for signed-in users.
void install(FakeWorkspaceServer &server, const TestWorkspace &workspace);

} // namespace media_routes
