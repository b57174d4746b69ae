// Reading and saving one document page, and the files its editor uploads.
//
// A page is read by anyone who may see its project; "can_edit" is true for its managers and members
// unless the page lists them among its readers. A save moves "updated_at" (never to the same text
// twice) and answers "saved": true; a save repeated under the same "Idempotency-Key" gets the first
// reply and changes nothing more, so a retried save cannot overwrite a later one. Uploaded files
// are kept in memory and served at the relative "url" of the upload's reply.
//
// "Team handbook" in "Website relaunch" is a page demo and sam may both edit, so two editors can
// meet in it; with --large "Operations manual" there is 200 pages long (about 100,000 words and
// 50 images).

#include "projects_routes.h"

#include "core/base/api.h"
#include "form_parts.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QMimeDatabase>
#include <QUrl>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace projects_routes {

namespace {

constexpr int64_t kWebsiteRelaunch = 3;
constexpr int64_t kHandbookId = 7301;
constexpr int64_t kManualId = 7302;

int64_t documentRouteSegment(const QString &path, int index) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() > index ? parts[index].toLongLong() : 0;
}

// The "file" part of a multipart/form-data body: its file name and bytes.
struct DocumentUploadPart {
    QString fileName;
    QByteArray data;
    bool found = false;
};

DocumentUploadPart documentUploadPart(const FakeRequest &request) {
    for (form_parts::FormPart &part : form_parts::of(request)) {
        if (part.name == QLatin1String("file") && !part.fileName.isEmpty())
            return {.fileName = std::move(part.fileName), .data = std::move(part.data), .found = true};
    }
    return {};
}

// A file uploaded into a document, served at its link.
struct DocumentFile {
    int64_t id = 0;
    QString name;
    QString mime;
    QByteArray bytes;
};

QString documentFileLink(const DocumentFile &file) {
    return QStringLiteral("/api/v1/projects/document-files/%1/%2")
        .arg(file.id)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(file.name)));
}

// A time after the previous one, so that every save moves "updated_at".
QString nextDocumentVersion(const QString &previous) {
    QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime before = QDateTime::fromString(previous, Qt::ISODateWithMs);
    if (before.isValid() && now <= before) now = before.addMSecs(1);
    return now.toString(Qt::ISODateWithMs);
}

Document *documentOf(Project &project, int64_t id) {
    for (Document &document : project.documents) {
        if (document.id == id) return &document;
    }
    return nullptr;
}

bool canEditDocument(const ProjectStore &store, const Project &project, const Document &document, int64_t user) {
    const QString role = store.roleOf(project, user);
    return (role == QLatin1String("manager") || role == QLatin1String("member")) && !document.readers.contains(user);
}

Json documentJson(const ProjectStore &store, const Document &document) {
    return {{"id", document.id},
            {"title", document.title.toStdString()},
            {"content", document.html.toStdString()},
            {"updated_at", document.updatedAt.toStdString()},
            {"updated_by", store.personName(document.updatedBy).toStdString()},
            {"parent_id", document.parentId == 0 ? Json() : Json(document.parentId)}};
}

QString handbookHtml() {
    return QStringLiteral(
        "<h1>Team handbook</h1>"
        "<p>How the website team works. <strong>Edit freely</strong>: every change is kept on your device until the workspace confirms it.</p>"
        "<h2>Working hours</h2>"
        "<ul><li>Core hours are 10:00 to 15:00.</li><li>Book time off in the calendar.</li></ul>"
        "<hr>"
        "<h2>Releases</h2>"
        "<ol><li>Freeze on Tuesday.</li><li>Review on Wednesday.</li><li><em>Ship</em> on Thursday.</li></ol>"
        "<blockquote>Small releases, often.</blockquote>"
        "<pre>make release VERSION=2.4</pre>"
        "<h3>Links</h3>"
        "<p>The style guide lives at <a href=\"https://example.com/style\" target=\"_blank\">example.com/style</a>.</p>");
}

// About 520 words a page, a picture every fourth page, a divider every tenth.
QString manualHtml() {
    static const QStringList words = {QStringLiteral("release"), QStringLiteral("checklist"), QStringLiteral("review"),
                                      QStringLiteral("deploy"),  QStringLiteral("customer"),  QStringLiteral("handover"),
                                      QStringLiteral("backup"),  QStringLiteral("incident"),  QStringLiteral("rota"),
                                      QStringLiteral("budget"),  QStringLiteral("supplier"),  QStringLiteral("quality")};
    QString html;
    html.reserve(800'000);
    int word = 0;
    const auto sentence = [&word](int count) {
        QString text;
        for (int i = 0; i < count; ++i) {
            if (i) text += QLatin1Char(' ');
            text += words[word++ % words.size()];
        }
        return text + QLatin1Char('.');
    };
    for (int page = 1; page <= 200; ++page) {
        html += QStringLiteral("<h2>Chapter %1</h2>").arg(page);
        for (int paragraph = 0; paragraph < 5; ++paragraph) {
            html += QStringLiteral("<p>") + sentence(50) + QStringLiteral(" <strong>") + sentence(10) +
                    QStringLiteral("</strong> ") + sentence(40) + QStringLiteral("</p>");
        }
        html += QStringLiteral("<ul><li>") + sentence(12) + QStringLiteral("</li><li>") + sentence(12) +
                QStringLiteral("</li></ul>");
        if (page % 4 == 0) html += QStringLiteral("<p><img src=\"/api/v1/projects/document-files/0/figure-%1.png\"></p>").arg(page / 4);
        if (page % 10 == 0) html += QStringLiteral("<hr>");
    }
    return html;
}

// The handbook, unless the page tree already holds it; the long manual with --large.
void seedDocumentPages(ProjectStore &store) {
    Project *project = store.findProject(kWebsiteRelaunch);
    if (!project) return;
    const QString yesterday = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODateWithMs);
    const bool hasHandbook = std::any_of(project->documents.begin(), project->documents.end(), [](const Document &d) {
        return d.title == QLatin1String("Team handbook");
    });
    if (!hasHandbook) {
        project->documents.push_back({.id = kHandbookId, .title = QStringLiteral("Team handbook"), .html = handbookHtml(),
                                      .updatedAt = yesterday, .updatedBy = 2, .readers = {}});
    }
    if (qEnvironmentVariableIsSet("ORVEL_TEST_WORKSPACE_LARGE") && !documentOf(*project, kManualId)) {
        project->documents.push_back({.id = kManualId, .title = QStringLiteral("Operations manual"), .html = manualHtml(),
                                      .updatedAt = yesterday, .updatedBy = 1, .readers = {}});
    }
}

} // namespace

void installDocumentEditing(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store) {
    seedDocumentPages(*store);
    TestWorkspace *owner = &workspace;
    auto files = std::make_shared<std::vector<DocumentFile>>();

    // The page as the user may see it, or the refusal.
    struct Found {
        int64_t user = 0;
        Project *project = nullptr;
        Document *document = nullptr;
        std::optional<FakeReply> refusal;
    };
    const auto find = [owner, store](const FakeRequest &request) {
        Found found;
        found.user = owner->userIdOf(request);
        if (found.user == 0) {
            found.refusal = TestWorkspace::unauthenticated();
            return found;
        }
        found.project = store->findProject(documentRouteSegment(request.path, 4));
        found.document = found.project ? documentOf(*found.project, documentRouteSegment(request.path, 6)) : nullptr;
        if (!found.document) {
            found.refusal = notFound();
        } else if (!found.project->isPublic && store->roleOf(*found.project, found.user).isEmpty()) {
            found.refusal = forbidden();
        }
        return found;
    };

    server.route("GET", QStringLiteral("/api/v1/projects/*/documents/*"), [find, store](const FakeRequest &request) {
        const Found found = find(request);
        if (found.refusal) return *found.refusal;
        return FakeReply::json({{"document", documentJson(*store, *found.document)},
                                {"can_edit", canEditDocument(*store, *found.project, *found.document, found.user)}});
    });

    server.route("PUT", QStringLiteral("/api/v1/projects/*/documents/*"), [find, store, owner](const FakeRequest &request) {
        return store->once(request, *owner, [&] {
            const Found found = find(request);
            if (found.refusal) return *found.refusal;
            if (!canEditDocument(*store, *found.project, *found.document, found.user)) return forbidden();
            const JsonValues body(request.json);
            const QString title = body.text("title").trimmed();
            if (title.isEmpty()) return refused(QStringLiteral("Enter a document title."), "title");
            found.document->title = title;
            if (request.json.is_object() && request.json.contains("content")) found.document->html = body.text("content");
            found.document->updatedAt = nextDocumentVersion(found.document->updatedAt);
            found.document->updatedBy = found.user;
            return FakeReply::json({{"document", documentJson(*store, *found.document)}, {"saved", true}, {"can_edit", true}});
        });
    });

    // A later route wins: the upload is not taken for a page id.
    server.route("POST", QStringLiteral("/api/v1/projects/*/documents/upload"), [owner, store, files](const FakeRequest &request) {
        const int64_t user = owner->userIdOf(request);
        if (user == 0) return TestWorkspace::unauthenticated();
        Project *project = store->findProject(documentRouteSegment(request.path, 4));
        if (!project) return notFound();
        const QString role = store->roleOf(*project, user);
        if (role != QLatin1String("manager") && role != QLatin1String("member")) return forbidden();
        DocumentUploadPart part = documentUploadPart(request);
        if (!part.found) return refused(QStringLiteral("Choose a file to upload."), "file");
        DocumentFile file{.id = store->nextId(), .name = part.fileName, .mime = {}, .bytes = std::move(part.data)};
        file.mime = QMimeDatabase().mimeTypeForFileNameAndData(file.name, file.bytes).name();
        files->push_back(file);
        return FakeReply::json({{"url", documentFileLink(file).toStdString()}, {"mime", file.mime.toStdString()}}, 201);
    });

    // Opened in the user's browser, which carries no token: served to anyone who has the link.
    server.route("GET", QStringLiteral("/api/v1/projects/document-files/*/*"), [files](const FakeRequest &request) {
        const int64_t id = documentRouteSegment(request.path, 5);
        for (const DocumentFile &file : *files) {
            if (file.id == id) return FakeReply::text(file.bytes, 200, file.mime.toUtf8());
        }
        return notFound();
    });
}

} // namespace projects_routes
