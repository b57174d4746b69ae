// A task's discussion: comments with replies to any depth, quotes, files, reactions, editing and
// deleting. Every write is answered once per "Idempotency-Key": a repeat gets the first reply and
// changes nothing more (so a retried comment is stored once).

#include "projects_routes.h"

#include "core/base/api.h"
#include "form_parts.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

namespace projects_routes {

namespace {

constexpr int64_t kDemo = 1;
constexpr int64_t kSam = 2;
constexpr int64_t kAda = 3;

// The react route accepts exactly these strings; anything else is refused, so a new reaction has
// to be added here first.
const QStringList &emojis() {
    static const QStringList all{QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("🎉"), QStringLiteral("👀"),
                                 QStringLiteral("✅")};
    return all;
}

// The path starts with a slash, so part 0 is empty: in /api/v1/projects/tasks/12/comments/901 part
// 5 is 12 and part 7 is 901. A missing or non-numeric part gives 0.
int64_t segment(const QString &path, int index) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() > index ? parts[index].toLongLong() : 0;
}

QString fileLink(int64_t id) { return QStringLiteral("/api/v1/projects/comment-files/%1/download").arg(id); }

// The result points into task.comments, so use it before the list is added to or erased from. Only
// this task is searched, which keeps ids of other tasks from matching.
Comment *commentOf(Task &task, int64_t id) {
    for (Comment &comment : task.comments) {
        if (comment.id == id) return &comment;
    }
    return nullptr;
}

const Comment *commentOf(const Task &task, int64_t id) { return commentOf(const_cast<Task &>(task), id); }

// Builds one comment with its replies nested inside, calling itself for each reply and scanning
// the whole task each time. The recursion ends because a parent must exist before its reply is
// posted and no route here changes parentId.
Json commentJson(const ProjectStore &store, const Task &task, const Comment &comment, int64_t user, const QString &role) {
    Json quoted = Json::object();
    if (comment.quotedId != 0) {
        // The quote is looked up at read time, not stored: editing the source changes the excerpt,
        // and deleting it leaves the placeholder below.
        if (const Comment *source = commentOf(task, comment.quotedId)) {
            quoted = {{"author_name", store.personName(source->authorId).toStdString()}, {"excerpt", source->body.left(140).toStdString()}};
        } else {
            quoted = {{"author_name", ""}, {"excerpt", "This comment was deleted."}};
        }
    }
    Json files = Json::array();
    for (const Attachment &file : comment.files) files.push_back({{"name", file.name.toStdString()}, {"url", fileLink(file.id).toStdString()}});
    Json reactions = Json::array();
    for (const auto &[emoji, users] : comment.reactions) {
        // A reaction everyone has taken back stays in the list with an empty set, and is left out
        // here.
        if (!users.isEmpty()) reactions.push_back({{"emoji", emoji.toStdString()}, {"count", users.size()}});
    }
    Json replies = Json::array();
    for (const Comment &reply : task.comments) {
        if (reply.parentId == comment.id) replies.push_back(commentJson(store, task, reply, user, role));
    }
    // Editing is for the author alone, while a manager may also delete. The PUT and DELETE
    // handlers make the same comparisons, so change both places together.
    const bool mine = comment.authorId == user;
    return {{"id", comment.id},
            {"author", store.person(comment.authorId)},
            {"created_at", comment.createdAt.toStdString()},
            {"quoted", quoted},
            {"body", comment.body.toStdString()},
            {"edited", comment.edited},
            {"files", files},
            {"reactions", reactions},
            {"replies", replies},
            {"can_edit", mine},
            {"can_delete", mine || role == QLatin1String("manager")}};
}

FakeReply ok() { return FakeReply::json({{"ok", true}}); }

} // namespace

// Starts from the top-level comments only; replies come in through commentJson. A reply whose
// parent had vanished would never be shown, which is why deleting removes whole branches.
Json conversationOf(const ProjectStore &store, const Task &task, int64_t userId, const QString &role) {
    Json list = Json::array();
    for (const Comment &comment : task.comments) {
        if (comment.parentId == 0) list.push_back(commentJson(store, task, comment, userId, role));
    }
    return list;
}

// Replaces the task's comments with a fixed thread: 902 answers 901, 903 answers 902 and quotes
// 901, while 904 and 905 stand at the top level and 905 quotes 904. The ages fall from 50 to 10
// hours, so the list runs oldest first like one built by posting.
void seedDiscussion(Task &task) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto at = [&now](int hoursAgo) { return now.addSecs(-3600LL * hoursAgo).toString(Qt::ISODate); };
    Comment laptops{.id = 901, .authorId = kSam, .createdAt = at(50),
                    .body = QStringLiteral("Can the laptops be ordered by **Friday**? The checklist is [in the handbook](https://example.com/handbook).")};
    laptops.reactions = {{QStringLiteral("👍"), {kDemo, kAda}}, {QStringLiteral("👀"), {kAda}}};
    Comment ordered{.id = 902, .authorId = kDemo, .createdAt = at(40), .parentId = 901,
                    .body = QStringLiteral("Ordered today. @Sam Rivera could you check the badge list?")};
    ordered.files = {{911, QStringLiteral("badge-list.csv"), QByteArray("name,team\nAda Park,Design\nLeo Varga,IT\n")}};
    Comment badges{.id = 903, .authorId = kAda, .createdAt = at(30), .parentId = 902, .quotedId = 901,
                   .body = QStringLiteral("Badges are printed. @Sam Rivera they are at the front desk.")};
    badges.files = {{912, QStringLiteral("front-desk.txt"), QByteArray("Badges: drawer 2\n")},
                    {913, QStringLiteral("printer-log.txt"), QByteArray("12 badges printed\n")}};
    badges.reactions = {{QStringLiteral("🎉"), {kSam, kDemo}}};
    Comment email{.id = 904, .authorId = kAda, .createdAt = at(20),
                  .body = QStringLiteral("The welcome email draft:\n\n- first day\n- <b>raw markup stays text</b>\n\n![tracker](https://tracker.example/pixel.png)"),
                  .edited = true};
    Comment review{.id = 905, .authorId = kDemo, .createdAt = at(10), .quotedId = 904,
                   .body = QStringLiteral("@Sam Rivera can you review this before Monday?")};
    review.reactions = {{QStringLiteral("✅"), {kSam}}};
    task.comments = {laptops, ordered, badges, email, review};
}

// The handlers keep a bare pointer to the workspace, so it must outlive the server's routes; the
// store is shared and stays alive with them.
void installComments(FakeWorkspaceServer &server, TestWorkspace &workspace, std::shared_ptr<ProjectStore> store) {
    TestWorkspace *owner = &workspace;
    struct Found {
        int64_t user = 0;
        Project *project = nullptr;
        Task *task = nullptr;
        QString role;
    };
    // A write of a comment by someone who may work on the task, once per request id.
    using Change = std::function<FakeReply(Found &)>;
    // Common path of the four writes: sign-in first, then the task, then the role, so an unknown
    // task is answered before any permission is weighed. These checks run for repeats too; only
    // the change itself sits inside once.
    const auto write = [owner, store](const FakeRequest &request, const Change &change) {
        Found found;
        found.user = owner->userIdOf(request);
        if (found.user == 0) return TestWorkspace::unauthenticated();
        const auto [project, task] = store->findTask(segment(request.path, 5));
        if (!task) return notFound();
        found.role = store->roleOf(*project, found.user);
        if (found.role.isEmpty() || found.role == QLatin1String("viewer")) return forbidden();
        found.project = project;
        found.task = task;
        return store->once(request, *owner, [&] { return change(found); });
    };

    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/comment"), [write, store](const FakeRequest &request) {
        return write(request, [&](Found &found) {
            Comment comment;
            QString parent;
            QString quoted;
            // Two body forms are taken: a JSON object, which carries text only, and form parts,
            // which can also bring files.
            if (request.json.is_object()) {
                const JsonValues body(request.json);
                comment.body = body.text("body");
                parent = body.text("parent_comment_id");
                quoted = body.text("quoted_comment_id");
            } else {
                for (form_parts::FormPart &part : form_parts::of(request)) {
                    // A "files[]" part without a file name matches no branch and is dropped. The
                    // id is drawn before the comment is checked, so a refused comment leaves a gap
                    // in the numbering.
                    if (!part.fileName.isEmpty() && part.name == QLatin1String("files[]")) {
                        comment.files.push_back({store->nextId(), part.fileName, std::move(part.data)});
                    } else if (part.name == QLatin1String("body")) {
                        comment.body = QString::fromUtf8(part.data);
                    } else if (part.name == QLatin1String("parent_comment_id")) {
                        parent = QString::fromUtf8(part.data);
                    } else if (part.name == QLatin1String("quoted_comment_id")) {
                        quoted = QString::fromUtf8(part.data);
                    }
                }
            }
            // Files alone are enough here, and the text is kept untrimmed. Editing is stricter: it
            // trims and insists on text.
            if (comment.body.trimmed().isEmpty() && comment.files.empty()) return refused(QStringLiteral("Write a comment or attach a file."), "body");
            // An empty or non-numeric value becomes 0, meaning a top-level comment or no quote.
            comment.parentId = parent.toLongLong();
            comment.quotedId = quoted.toLongLong();
            // The parent may have been deleted while the reply was being written; storing it
            // anyway would leave a reply that no conversation shows.
            if (comment.parentId != 0 && !commentOf(*found.task, comment.parentId)) return refused(QStringLiteral("That comment is no longer there."), "parent_comment_id");
            if (comment.quotedId != 0 && !commentOf(*found.task, comment.quotedId)) return refused(QStringLiteral("That comment is no longer there."), "quoted_comment_id");
            comment.id = store->nextId();
            comment.authorId = found.user;
            comment.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            found.task->comments.push_back(comment);
            return FakeReply::json({{"comment", commentJson(*store, *found.task, comment, found.user, found.role)}}, 201);
        });
    });

    // The same request turns the user's reaction on and off.
    server.route("POST", QStringLiteral("/api/v1/projects/tasks/*/comments/*/react"), [write](const FakeRequest &request) {
        // Since this is a toggle, a retry that ran twice would undo itself; going through write
        // with the same request key prevents that.
        return write(request, [&](Found &found) {
            Comment *comment = commentOf(*found.task, segment(request.path, 7));
            if (!comment) return notFound();
            const QString emoji = JsonValues(request.json).text("emoji");
            if (!emojis().contains(emoji)) return refused(QStringLiteral("Choose one of the offered reactions."), "emoji");
            auto entry = std::find_if(comment->reactions.begin(), comment->reactions.end(), [&](const auto &r) { return r.first == emoji; });
            if (entry == comment->reactions.end()) {
                comment->reactions.push_back({emoji, {}});
                // Adding an entry can invalidate the iterator, so it is taken again from the end.
                entry = comment->reactions.end() - 1;
            }
            if (entry->second.contains(found.user)) entry->second.remove(found.user);
            else entry->second.insert(found.user);
            return ok();
        });
    });

    server.route("PUT", QStringLiteral("/api/v1/projects/tasks/*/comments/*"), [write](const FakeRequest &request) {
        return write(request, [&](Found &found) {
            Comment *comment = commentOf(*found.task, segment(request.path, 7));
            if (!comment) return notFound();
            // Not even a manager may rewrite someone else's words. Only the text and the edited
            // mark change; files, parent and quote stay.
            if (comment->authorId != found.user) return forbidden();
            const QString body = JsonValues(request.json).text("body").trimmed();
            if (body.isEmpty()) return refused(QStringLiteral("Write a comment."), "body");
            comment->body = body;
            comment->edited = true;
            return ok();
        });
    });

    // A deleted comment takes its replies with it.
    server.route("DELETE", QStringLiteral("/api/v1/projects/tasks/*/comments/*"), [write](const FakeRequest &request) {
        return write(request, [&](Found &found) {
            const int64_t id = segment(request.path, 7);
            const Comment *comment = commentOf(*found.task, id);
            if (!comment) return notFound();
            if (comment->authorId != found.user && found.role != QLatin1String("manager")) return forbidden();
            QSet<int64_t> gone{id};
            // Gathers the branch by repeating passes until one adds nothing, so it works whatever
            // the order of the list. Deleting 901 adds 902 and then 903 in the first pass, and the
            // second pass ends the loop. Replies by other authors go as well.
            for (bool grew = true; grew;) {
                grew = false;
                for (const Comment &other : found.task->comments) {
                    if (!gone.contains(other.id) && gone.contains(other.parentId)) {
                        gone.insert(other.id);
                        grew = true;
                    }
                }
            }
            auto &comments = found.task->comments;
            // Comments that only quote a deleted one are kept and show the placeholder. The
            // comment pointer found above must not be used after this.
            comments.erase(std::remove_if(comments.begin(), comments.end(), [&](const Comment &c) { return gone.contains(c.id); }), comments.end());
            return ok();
        });
    });

    // Opened in the user's browser, which carries no token: served to anyone who has the link.
    server.route("GET", QStringLiteral("/api/v1/projects/comment-files/*/download"), [store](const FakeRequest &request) {
        const int64_t id = segment(request.path, 5);
        // There is no index of files, so every comment of every project is searched. A file lives
        // inside its comment: once that is deleted, the link answers not found.
        for (Project &project : store->projects()) {
            for (const Task &task : project.tasks) {
                for (const Comment &comment : task.comments) {
                    for (const Attachment &file : comment.files) {
                        if (file.id == id) {
                            // The generic type and the attachment header make the browser save the
                            // file under its own name rather than display it.
                            return FakeReply::text(file.bytes, 200, "application/octet-stream")
                                .withHeader("Content-Disposition", "attachment; filename=\"" + file.name.toUtf8() + "\"");
                        }
                    }
                }
            }
        }
        return notFound();
    });
}

} // namespace projects_routes
