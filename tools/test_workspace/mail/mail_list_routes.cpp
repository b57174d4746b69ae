/*
 * Serves the mail lists, the search, moves between folders and the removal of drafts, all over one
 * shared mail state. Every list goes through listPage, which filters, counts, sorts and cuts out
 * one page, while the routes only choose which messages to keep. Installing adds the Newsletters
 * folder and seeds drafts and outbox at once, but its many messages are made on the demo user's
 * first mail request. The state must already hold its mailboxes when install is called, as the
 * folder is added to one of them.
 */
#include "mail_list_routes.h"

#include "core/base/api.h"
#include "mail_routes.h"
#include "mail_state.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <set>
#include <unordered_map>

namespace mail_list_routes {

namespace {

constexpr int kSearchPage = 50;

// The empty text before the leading slash counts as segment 0, so in
// /api/v1/mail/folders/12/messages the id is segment 5.
int64_t idAt(const QString &path, int segment) {
    return api::parseInteger(path.split(QLatin1Char('/')).value(segment).toStdString());
}

// Ids start at 100001. The folder name stays empty because listPage fills it in for each row.
Json newsletters() {
    const QDateTime start(QDate(2024, 5, 31), QTime(7, 0), Qt::UTC);
    Json list = Json::array();
    for (int n = 1; n <= kNewsletters; ++n) {
        const std::string number = std::to_string(n);
        // Issues lie half an hour apart and go back in time: number 1 is dated 06:30 and number 2
        // 06:00, so newest first is also the order of their numbers.
        const std::string date = start.addSecs(-1800LL * n).toString(Qt::ISODate).toStdString();
        // Every tenth issue from the first is unread (1, 11, 21), and every fiftieth has no
        // downloaded body (50, 100).
        list.push_back({{"id", 100000 + n},
                        {"mailbox_id", 1},
                        {"folder_id", kNewslettersId},
                        {"folder_name", ""},
                        {"thread_id", "n-" + number},
                        {"thread_count", 1},
                        {"subject", "Weekly digest " + number},
                        {"snippet", "Issue " + number + " of the digest."},
                        {"from_name", "Orvel Digest"},
                        {"from_email", "digest@news.example"},
                        {"to_addresses", Json::array({Json{{"email", "demo@orvel.test"}}})},
                        {"cc_addresses", Json::array()},
                        {"reply_to_addresses", Json::array()},
                        {"date", date},
                        {"arrived_at", date},
                        {"body_text", "Issue " + number + " of the digest."},
                        {"is_seen", n % 10 != 1},
                        {"is_flagged", false},
                        {"has_attachments", false},
                        {"body_downloaded", n % 50 != 0},
                        {"bucket", "focused"},
                        {"attachments", Json::array()},
                        {"blocked_images", 0},
                        {"body_error", nullptr}});
    }
    return list;
}

// Returns a copy, or null for an unknown folder. Folder ids are searched across all mailboxes, so
// they must be unique among them.
Json folderOf(const mail_routes::State &state, int64_t folderId) {
    for (const Json &mailbox : state.mailboxes) {
        for (const Json &folder : mailbox["folders"]) {
            if (folder["id"] == folderId) return folder;
        }
    }
    return nullptr;
}

// Null for an unknown id, which callers have to rule out before they read a field.
Json mailboxOf(const mail_routes::State &state, int64_t mailboxId) {
    for (const Json &mailbox : state.mailboxes) {
        if (mailbox["id"] == mailboxId) return mailbox;
    }
    return nullptr;
}

// The fields are joined by spaces and searched as one text, so "budget ann" finds the subject
// "Budget" from Ann. Case is ignored.
bool matches(const Json &message, const QString &query) {
    if (query.isEmpty()) return true;
    const JsonValues values(message);
    return QStringList{values.text("subject"), values.text("from_name"), values.text("from_email"), values.text("snippet"),
                       values.text("body_text")}
        .join(QLatin1Char(' '))
        .contains(query, Qt::CaseInsensitive);
}

// A page of the kept messages, newest first: list rows with their folder name and conversation size.
FakeReply listPage(const mail_routes::State &state, const FakeRequest &request, int size,
                   const std::function<bool(const Json &)> &keep, bool inbox = false, Json search = nullptr) {
    // A missing, unreadable or negative page number becomes page 1, which keeps the start index
    // below from going under zero.
    const int number = std::max(1, request.queryItem(QStringLiteral("page")).toInt());
    const QString query = request.queryItem(QStringLiteral("q"));
    const QString bucket = request.queryItem(QStringLiteral("bucket"));
    // These point into the state's messages, so the list must not change until the rows are built.
    std::vector<const Json *> kept;
    std::unordered_map<std::string, int> threads;
    int focusedUnread = 0;
    int otherUnread = 0;
    for (const Json &message : state.messages) {
        // Counted before any filter, so a conversation's size includes its messages in other
        // folders. The mailbox id is part of the key ("1:n-5"), since two mailboxes may use the
        // same thread id.
        threads[std::to_string(message["mailbox_id"].get<int64_t>()) + ":" + message["thread_id"].get<std::string>()] += 1;
        if (!keep(message) || !matches(message, query)) continue;
        const bool other = message["bucket"] == "other";
        // Counted before the bucket filter, so the reply gives the unread number of both buckets
        // whichever one is asked for. Anything not marked "other" counts as focused.
        if (!message["is_seen"].get<bool>()) (other ? otherUnread : focusedUnread) += 1;
        // Outside an inbox the bucket parameter has no effect.
        if (inbox && !bucket.isEmpty() && (other ? QStringLiteral("other") : QStringLiteral("focused")) != bucket) continue;
        kept.push_back(&message);
    }
    // The dates are compared as text, which follows time as long as they share one ISO format and
    // zone. Messages with equal dates keep their stored order, so they do not jump between pages.
    std::stable_sort(kept.begin(), kept.end(), [](const Json *a, const Json *b) { return (*a)["date"] > (*b)["date"]; });
    Json rows = Json::array();
    // With 50 rows a page, page 3 covers indexes 100 to 149. A page past the end gives no rows,
    // not an error.
    for (size_t index = size_t(number - 1) * size_t(size); index < kept.size() && rows.size() < size_t(size); ++index) {
        // The row is a copy, so removing the detail fields leaves the stored message whole.
        Json row = *kept[index];
        for (const char *key : {"to_addresses", "cc_addresses", "reply_to_addresses", "attachments", "blocked_images", "body_error"}) {
            row.erase(key);
        }
        // The name is looked up for each reply, so a moved message shows its new folder at once. A
        // folder that no longer exists gives an empty name.
        const Json folder = folderOf(state, row["folder_id"].get<int64_t>());
        row["folder_name"] = folder.is_null() ? Json("") : folder["display_name"];
        row["thread_count"] = threads[std::to_string(row["mailbox_id"].get<int64_t>()) + ":" + row["thread_id"].get<std::string>()];
        rows.push_back(std::move(row));
    }
    // With 120 kept messages and 50 a page, page 2 has more (100 < 120) and page 3 has not. The
    // total covers all pages, after the filters.
    Json reply{{"messages", std::move(rows)},
               {"page", number},
               {"has_more", size_t(number) * size_t(size) < kept.size()},
               {"total", kept.size()},
               {"buckets",
                {{"applies", inbox},
                 {"counts", {{"focused", {{"unread", focusedUnread}}}, {"other", {{"unread", otherUnread}}}}}}}};
    if (!search.is_null()) reply["search"] = std::move(search);
    return FakeReply::json(reply);
}

// The two drafts differ in form: one has a list of named recipients, the other a plain address
// with an empty subject and author. A client has to read both.
Json seededDrafts() {
    return Json::array({Json{{"id", 7001}, {"mailbox_id", 1}, {"subject", "Budget notes for Ann"},
                             {"to", Json::array({Json{{"email", "ann@example.org"}, {"name", "Ann Lee"}}})},
                             {"author_name", "Demo"}, {"mode", "new"}},
                        Json{{"id", 7002}, {"mailbox_id", 1}, {"subject", ""}, {"to", "bo@example.org"},
                             {"author_name", ""}, {"mode", "reply"}}});
}

// The flags follow the status: a failed message can be discarded but not cancelled, a scheduled
// one the other way round, and only the latter has a send time.
Json seededOutbox() {
    return Json::array({Json{{"id", 8001}, {"status", "failed"}, {"subject", "Signed contract"}, {"to", "cy@example.org"},
                             {"is_scheduled", false}, {"send_at", nullptr}, {"last_error", "The recipient's server refused the message."},
                             {"can_cancel", false}, {"can_discard", true}},
                        Json{{"id", 8002}, {"status", "scheduled"}, {"subject", "Monday reminder"}, {"to", "team@example.org"},
                             {"is_scheduled", true}, {"send_at", "2030-01-07T08:00:00Z"}, {"last_error", nullptr},
                             {"can_cancel", true}, {"can_discard", false}}});
}

} // namespace

void install(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<mail_routes::State> state) {
    // The folder is present from the start, before its messages are. Its empty role keeps it out
    // of the unified inbox. Each call adds it again, so install is called once for a state.
    for (Json &mailbox : state->mailboxes) {
        if (mailbox["id"] == 1) {
            mailbox["folders"].push_back({{"id", kNewslettersId}, {"display_name", "Newsletters"}, {"role", ""},
                                          {"unseen_count", 0}, {"is_subscribed", true}});
        }
    }
    state->drafts = seededDrafts();
    state->outbox = seededOutbox();

    // The newsletters join the demo user's mail on the first mail request: a workspace whose
    // client never opens mail does not make them.
    const auto route = [&server, &workspace, state](const QByteArray &method, const QString &pattern, mail_routes::Handler handler) {
        mail_routes::route(server, workspace, state, method, pattern, [handler](mail_routes::State &mail, const FakeRequest &request) {
            // The flag belongs to the state, so later requests on any of these routes do not add
            // the issues a second time.
            if (mail.user == "demo" && !mail.newslettersAdded) {
                mail.newslettersAdded = true;
                for (Json &message : newsletters()) mail.messages.push_back(std::move(message));
            }
            return handler(mail, request);
        });
    };
    // The handlers here only pass; what counts is the wrapper, which adds the newsletters even
    // when the request is for a mail route set up elsewhere.
    for (const QByteArray method : {"GET", "POST", "DELETE"}) {
        route(method, QStringLiteral("/api/v1/mail/**"), [](mail_routes::State &, const FakeRequest &) { return FakeReply::pass(); });
    }

    // The lists: 50 messages a page, the Newsletters folder 500; conversation sizes counted once
    // per page rather than once per row.
    const auto roles = [](const mail_routes::State &s) {
        std::unordered_map<int64_t, std::string> byFolder;
        for (const Json &mailbox : s.mailboxes) {
            for (const Json &folder : mailbox["folders"]) byFolder[folder["id"].get<int64_t>()] = folder["role"].get<std::string>();
        }
        return byFolder;
    };
    route("GET", QStringLiteral("/api/v1/mail/unified/*/messages"), [roles](mail_routes::State &s, const FakeRequest &request) {
        const std::string role = request.path.split(QLatin1Char('/')).value(5).toStdString();
        const auto byFolder = roles(s);
        // The filter holds references to local values, which is sound because listPage has
        // finished with it before they go. A message in a folder that no mailbox has is left out.
        return listPage(
            s, request, kSearchPage,
            [&byFolder, &role](const Json &message) {
                const auto found = byFolder.find(message["folder_id"].get<int64_t>());
                return found != byFolder.end() && found->second == role;
            },
            role == "inbox");
    });
    route("GET", QStringLiteral("/api/v1/mail/folders/*/messages"), [roles](mail_routes::State &s, const FakeRequest &request) {
        const int64_t folderId = idAt(request.path, 5);
        const auto byFolder = roles(s);
        const auto found = byFolder.find(folderId);
        // An unknown folder gives an empty list, not a 404. The buckets apply only where the
        // folder's role is inbox.
        return listPage(s, request, folderId == kNewslettersId ? kNewsletterPage : kSearchPage,
                        [folderId](const Json &message) { return message["folder_id"] == folderId; },
                        found != byFolder.end() && found->second == "inbox");
    });

    // Every folder of a mailbox; on the server, incomplete while it holds an unsubscribed folder.
    route("GET", QStringLiteral("/api/v1/mail/mailboxes/*/search"), [](mail_routes::State &s, const FakeRequest &request) {
        const int64_t mailboxId = idAt(request.path, 5);
        const bool server = request.queryItem(QStringLiteral("scope")) == QLatin1String("server");
        bool complete = true;
        const Json mailbox = mailboxOf(s, mailboxId);
        // A local search always calls itself complete. On the server one unsubscribed folder is
        // enough to make it incomplete, and any scope other than "server" counts as local.
        if (server && !mailbox.is_null()) {
            for (const Json &folder : mailbox["folders"]) complete = complete && folder["is_subscribed"].get<bool>();
        }
        return listPage(s, request, kSearchPage, [mailboxId](const Json &message) { return message["mailbox_id"] == mailboxId; },
                        false, Json{{"complete", complete}, {"scope", server ? "server" : "local"}});
    });

    // Moves between the folders of one mailbox; a read-only mailbox refuses.
    route("POST", QStringLiteral("/api/v1/mail/messages/move"), [](mail_routes::State &s, const FakeRequest &request) {
        const JsonValues body(request.json);
        const int64_t source = body.number("folder_id");
        const int64_t destination = body.number("destination_id");
        const Json from = folderOf(s, source);
        const Json to = folderOf(s, destination);
        // Checked before the destination's mailbox is looked up: as the folder exists, the loop
        // below surely finds its mailbox, and reading can_send cannot meet a null.
        if (from.is_null() || to.is_null()) {
            return FakeReply::json({{"code", "not_found"}, {"message", "That folder no longer exists."}}, 404);
        }
        int64_t mailboxId = 0;
        for (const Json &mailbox : s.mailboxes) {
            for (const Json &folder : mailbox["folders"]) {
                if (folder["id"] == destination) mailboxId = mailbox["id"].get<int64_t>();
            }
        }
        if (!mailboxOf(s, mailboxId)["can_send"].get<bool>()) {
            return FakeReply::json({{"code", "read_only"}, {"message", "This mailbox is read-only."}}, 422);
        }
        // A set, so an id sent twice is moved and counted once. If ids is not a list, nothing
        // moves and the reply says 0.
        std::set<int64_t> ids;
        const Json &sent = body.value("ids");
        for (const Json &id : sent.is_array() ? sent : Json::array()) {
            ids.insert(api::numberOf(id));
        }
        int moved = 0;
        for (Json &message : s.messages) {
            // Only messages still in the source folder move, and other ids are skipped without an
            // error. Repeating a move to another folder therefore answers 0.
            if (message["folder_id"] == source && ids.count(message["id"].get<int64_t>())) {
                message["folder_id"] = destination;
                ++moved;
            }
        }
        return FakeReply::json({{"moved", moved}});
    });

    route("DELETE", QStringLiteral("/api/v1/mail/drafts/*"), [](mail_routes::State &s, const FakeRequest &request) {
        const int64_t id = idAt(request.path, 5);
        // The drafts are copied without the deleted one and replaced only if it was found, so a
        // 404 leaves them as they were. Deleting the same draft twice gives 404 the second time.
        Json kept = Json::array();
        bool found = false;
        for (const Json &draft : s.drafts) {
            if (draft["id"] == id) {
                found = true;
            } else {
                kept.push_back(draft);
            }
        }
        if (!found) return FakeReply::json({{"code", "not_found"}, {"message", "This draft no longer exists."}}, 404);
        s.drafts = std::move(kept);
        return FakeReply::json(Json::object());
    });
}

} // namespace mail_list_routes
