/*
 * Answers the mail API from memory: one State per seeded user holds mailboxes, messages, drafts,
 * outbox and uploads as JSON lists, which the handlers read and change in place. install builds
 * these states inside one PostOffice and registers the paths; route wraps each handler so that it
 * works on the state of the user who asks, then hands the request and reply to the workspace. The
 * states share the post office's id counter and reach each other through it, which is how mail
 * sent by one user lands in another's Inbox. Restoring saved state needs the users that install
 * has already created.
 */
#include "mail_routes.h"

#include "core/base/api.h"
#include "mail_seed.h"
#include "mail_state.h"
#include "reader_routes.h"
#include "seed.h"
#include "test_workspace.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>
#include <algorithm>
#include <utility>
#include <map>
#include <set>

namespace mail_routes {

// These four return copies, so a caller holds a snapshot: it can change the list without touching
// the state, and later requests do not show up in it.
Json messages(const State &state) { return state.messages; }
Json outbox(const State &state) { return state.outbox; }
Json drafts(const State &state) { return state.drafts; }
Json uploads(const State &state) { return state.uploads; }

namespace {

// Sets the first index, the row limit and has_more in page together.
constexpr int kPageSize = 50;
// The rail sends the roles in this order, and a role missing here is left out of the unified
// unread counts even if a folder has it.
const QStringList kRoles{"inbox", "sent", "drafts", "trash", "junk", "archive"};

// The result may be null or not an array when the request has no proper "ids", so callers test
// is_array before looping.
Json idsOf(const FakeRequest &request) {
    return JsonValues(request.json).value("ids");
}

// Segments are counted from the empty text before the leading slash: in
// "/api/v1/mail/folders/19/messages" segment 4 is "folders" and segment 5 is "19".
int64_t idAt(const QString &path, int segment) {
    return api::parseInteger(path.split(QLatin1Char('/')).value(segment).toStdString());
}

// Looks through the folders of all the user's mailboxes, so a folder id must be unique across
// them. The pointer leads into state.mailboxes and is good only until that list is replaced or
// resized.
Json *findFolder(State &state, int64_t folderId) {
    for (Json &mailbox : state.mailboxes) {
        for (Json &folder : mailbox["folders"]) {
            if (folder["id"] == folderId) return &folder;
        }
    }
    return nullptr;
}

Json *findMailbox(State &state, int64_t mailboxId) {
    for (Json &mailbox : state.mailboxes) {
        if (mailbox["id"] == mailboxId) return &mailbox;
    }
    return nullptr;
}

// Gives an empty text both for an unknown folder and for a folder that has no role.
QString roleOf(State &state, int64_t folderId) {
    const Json *folder = findFolder(state, folderId);
    return folder ? json::toQString((*folder)["role"].get<std::string>()) : QString();
}

// The pointer leads into state.messages, so appending a message may invalidate it; finish with it
// before anything is sent or delivered.
Json *findMessage(State &state, int64_t id) {
    for (Json &message : state.messages) {
        if (message["id"] == id) return &message;
    }
    return nullptr;
}

// The list row of a message: the full record without the full message's own fields.
Json rowOf(State &state, const Json &message) {
    Json row = message;
    for (const char *key : {"to_addresses", "cc_addresses", "reply_to_addresses", "attachments", "blocked_images", "body_error"}) {
        row.erase(key);
    }
    // The folder name is looked up anew for each row, so a stored message may have an empty or
    // missing folder_name, and a moved message shows its new folder at once.
    const Json *folder = findFolder(state, message["folder_id"].get<int64_t>());
    row["folder_name"] = folder ? (*folder)["display_name"] : Json("");
    int count = 0;
    for (const Json &other : state.messages) {
        // Adds 1 for each message of the same thread in the same mailbox, whatever its folder. The
        // message itself is included, so a stored message without replies gives 1. This scans all
        // messages once per row.
        count += other["mailbox_id"] == message["mailbox_id"] && other["thread_id"] == message["thread_id"];
    }
    row["thread_count"] = count;
    return row;
}

// The query is looked for as one phrase, not word by word. Since the fields are joined with
// spaces, a phrase may also run from the end of one field into the next.
bool matches(const Json &message, const QString &query) {
    if (query.isEmpty()) return true;
    const JsonValues values(message);
    const QString text = QStringList{values.text("subject"), values.text("from_name"), values.text("from_email"),
                                     values.text("snippet"), values.text("body_text")}
                             .join(QLatin1Char(' '));
    return text.contains(query, Qt::CaseInsensitive);
}

// One page of the messages that pass the test, newest first, with the page fields.
FakeReply page(State &state, const FakeRequest &request, const std::function<bool(const Json &)> &keep, bool inbox,
               Json search = nullptr) {
    // A missing or non-numeric page becomes 0 in toInt and is raised to 1, as are negative
    // numbers.
    const int number = std::max<int>(1, request.queryItem(QStringLiteral("page")).toInt());
    const QString query = request.queryItem(QStringLiteral("q"));
    const QString bucket = request.queryItem(QStringLiteral("bucket"));
    std::vector<const Json *> kept;
    int focusedUnread = 0;
    int otherUnread = 0;
    for (const Json &message : state.messages) {
        if (!keep(message) || !matches(message, query)) continue;
        const bool other = message["bucket"] == "other";
        // Unread messages are counted before the bucket filter below, so the reply carries both
        // counts whichever bucket is being shown. They do follow the search text, which has
        // already been applied.
        if (!message["is_seen"].get<bool>()) (other ? otherUnread : focusedUnread) += 1;
        // Outside an inbox the bucket parameter has no effect. Any stored bucket other than
        // "other" is treated as focused.
        if (inbox && !bucket.isEmpty() && (other ? QStringLiteral("other") : QStringLiteral("focused")) != bucket) continue;
        kept.push_back(&message);
    }
    // Messages with equal dates keep their order in the state, so they do not change places
    // between one page request and the next. The pointers stay good because nothing is added to
    // the messages until the rows are copied.
    std::stable_sort(kept.begin(), kept.end(), [](const Json *a, const Json *b) { return (*a)["date"] > (*b)["date"]; });
    Json rows = Json::array();
    // Page 1 starts at index 0 and page 2 at 50. A page beyond the end gives an empty list, not an
    // error.
    for (size_t index = static_cast<size_t>(number - 1) * kPageSize; index < kept.size() && rows.size() < kPageSize; ++index) {
        rows.push_back(rowOf(state, *kept[index]));
    }
    // With 120 kept messages, page 2 has more (100 < 120) and page 3 does not (150 < 120 is
    // false). The total is taken after the search and bucket filters.
    Json reply{{"messages", std::move(rows)},
               {"page", number},
               {"has_more", static_cast<size_t>(number) * kPageSize < kept.size()},
               {"total", kept.size()},
               {"buckets", {{"applies", inbox}, {"counts", {{"focused", {{"unread", focusedUnread}}}, {"other", {{"unread", otherUnread}}}}}}}};
    // The default null leaves the key out, so plain folder lists carry no "search" field.
    if (!search.is_null()) reply["search"] = std::move(search);
    return FakeReply::json(reply);
}

// Works on a copy of the mailboxes, so the counts go into the reply and not into the state. They
// are worked out from the messages on each call, which means that code marking or moving mail has
// no counter to keep up to date.
FakeReply rail(State &state) {
    Json mailboxes = state.mailboxes;
    std::map<std::string, int> unread;
    int focusedUnread = 0;
    for (Json &mailbox : mailboxes) {
        for (Json &folder : mailbox["folders"]) {
            int count = 0;
            for (const Json &message : state.messages) {
                if (message["folder_id"] == folder["id"] && !message["is_seen"].get<bool>()) {
                    ++count;
                    if (folder["role"] == "inbox" && message["bucket"] != "other") ++focusedUnread;
                }
            }
            folder["unseen_count"] = count;
            const std::string role = folder["role"].get<std::string>();
            // Folders of the same role add up over all mailboxes: inboxes with 3 and 2 unread
            // messages give 5 for "inbox". Folders without a role count only for themselves.
            if (!role.empty()) unread[role] += count;
        }
    }
    Json roles = Json::array();
    Json unreadByRole = Json::object();
    for (const QString &role : kRoles) {
        roles.push_back(role.toStdString());
        // Indexing the map creates a 0 for a role that no folder has, so each role in kRoles gets
        // a number in the reply.
        unreadByRole[role.toStdString()] = unread[role.toStdString()];
    }
    return FakeReply::json({{"mailboxes", std::move(mailboxes)},
                            {"unified", {{"roles", std::move(roles)}, {"unread", std::move(unreadByRole)}, {"focused_unread", focusedUnread}}},
                            {"drafts_count", state.drafts.size()},
                            {"outbox_count", state.outbox.size()}});
}

// Changes to a read-only mailbox are refused row by row, as the workspace does.
FakeReply batch(State &state, const FakeRequest &request, const std::function<void(Json &)> &change) {
    // Holds one entry per read-only mailbox, not per message: three ids from the same read-only
    // mailbox give a single refusal. Messages from writable mailboxes in the same request are
    // still changed.
    Json refused = Json::array();
    std::set<int64_t> refusedBoxes;
    const Json ids = idsOf(request);
    for (const Json &id : ids.is_array() ? ids : Json::array()) {
        Json *message = findMessage(state, api::numberOf(id));
        // Ids that match no message are skipped without being reported as refused.
        if (!message) continue;
        Json *mailbox = findMailbox(state, (*message)["mailbox_id"].get<int64_t>());
        if (mailbox && !(*mailbox)["can_send"].get<bool>()) {
            if (refusedBoxes.insert((*mailbox)["id"].get<int64_t>()).second) {
                refused.push_back({{"address", (*mailbox)["address"]}, {"message", "This mailbox is read-only."}});
            }
            continue;
        }
        change(*message);
    }
    return FakeReply::json({{"refused", std::move(refused)}});
}

// The first reply of a repeated Idempotency-Key, else the handler's, remembered under the key.
FakeReply once(State &state, const FakeRequest &request, const std::function<FakeReply()> &answer) {
    // Replies are kept per user under the key alone, and sending, saving a draft and publishing
    // share that one map. A client therefore needs a different key for each action, not only for
    // each path.
    const QByteArray key = request.header("Idempotency-Key");
    if (!key.isEmpty()) {
        if (const auto found = state.replies.find(key); found != state.replies.end()) return found->second;
    }
    FakeReply reply = answer();
    // Refusals are remembered as well: after a 422, the same key gives the same 422 even if the
    // request has been corrected. Without a key nothing is kept and each request runs anew.
    if (!key.isEmpty()) state.replies.emplace(key, reply);
    return reply;
}

// Returns the first folder with the role, or 0 if the mailbox has none.
int64_t folderWithRole(const Json &mailbox, const char *role) {
    for (const Json &folder : mailbox["folders"]) {
        if (folder["role"] == role) return folder["id"].get<int64_t>();
    }
    return 0;
}

// The addresses in a recipient text ("Ann <ann@example.org>, bo@example.org; …").
QStringList addressesIn(const QString &text) {
    static const QRegularExpression address(QStringLiteral("[^\\s<>,;\"]+@[^\\s<>,;\"]+"));
    QStringList found;
    for (const QRegularExpressionMatch &match : address.globalMatch(text)) found << match.captured().toLower();
    return found;
}

// Where mail to an address lands: the seeded user's mailbox of that address, or the primary one of
// the user whose directory address it is.
std::pair<State *, Json *> recipientOf(PostOffice &post, const QString &address) {
    // Mailbox addresses of all users are tried before any directory address, so an exact mailbox
    // wins over another user's directory entry. If neither search finds a mailbox, both pointers
    // are null.
    for (auto &[name, mail] : post.users) {
        for (Json &mailbox : mail->mailboxes) {
            if (JsonValues(mailbox).text("address").compare(address, Qt::CaseInsensitive) == 0) return {mail.get(), &mailbox};
        }
    }
    for (auto &[name, mail] : post.users) {
        if (json::toQString(mail->directoryEmail).compare(address, Qt::CaseInsensitive) != 0) continue;
        for (Json &mailbox : mail->mailboxes) {
            if (JsonValues(mailbox).flag("is_primary")) return {mail.get(), &mailbox};
        }
    }
    return {nullptr, nullptr};
}

Json addressList(const QStringList &addresses) {
    Json list = Json::array();
    for (const QString &address : addresses) list.push_back({{"email", address.toStdString()}});
    return list;
}

// A copy of a sent message in the Inbox of every seeded user it is addressed to, once per mailbox.
void deliver(State &from, const Json &sender, const Json &body, const QString &now) {
    const JsonValues values(body);
    const QStringList to = addressesIn(values.text("to"));
    const QStringList cc = addressesIn(values.text("cc"));
    // Remembers mailboxes rather than addresses, because two addresses can lead to the same one:
    // someone named in both To and Cc, or by mailbox and directory address, gets one copy. The
    // pointers stay good since delivery appends to messages and leaves the mailboxes alone.
    std::set<const Json *> reached;
    for (const QString &address : to + cc + addressesIn(values.text("bcc"))) {
        const auto [mail, mailbox] = recipientOf(*from.post, address);
        // Addresses that belong to no seeded user are skipped without an error, and the sender
        // still sees a successful send.
        if (!mail || !reached.insert(mailbox).second) continue;
        const int64_t id = mail->newId();
        Json attachments = Json::array();
        for (Json attachment : api::rows(body.value("attachments", Json()))) {
            // Parts are numbered from 2 by the count already added: the first attachment gets "2",
            // the second "3".
            attachment["part_id"] = std::to_string(attachments.size() + 2);
            attachments.push_back(std::move(attachment));
        }
        const std::string text = values.textUtf8("body");
        // The copy is unread and starts a thread of its own, since its thread id is built from its
        // new id. Bcc addresses receive it but are not named in it. In this list has_attachments
        // must stay ahead of "attachments": entries are evaluated in order, and the later one
        // moves the array away.
        mail->messages.push_back({{"id", id}, {"mailbox_id", (*mailbox)["id"]}, {"folder_id", folderWithRole(*mailbox, "inbox")},
                                  {"folder_name", ""}, {"thread_id", "d-" + std::to_string(id)}, {"thread_count", 1},
                                  {"subject", values.textUtf8("subject")}, {"snippet", text.substr(0, 120)},
                                  {"from_name", from.userName}, {"from_email", sender["address"]},
                                  {"to_addresses", addressList(to)}, {"cc_addresses", addressList(cc)},
                                  {"reply_to_addresses", Json::array()}, {"date", now.toStdString()},
                                  {"arrived_at", now.toStdString()}, {"body_text", text}, {"is_seen", false},
                                  {"is_flagged", false}, {"has_attachments", !attachments.empty()},
                                  {"body_downloaded", true}, {"bucket", "focused"}, {"attachments", std::move(attachments)},
                                  {"blocked_images", 0}, {"body_error", nullptr}});
    }
}

FakeReply send(State &state, const FakeRequest &request) {
    const Json body = api::object(request.json);
    const JsonValues values(body);
    Json *mailbox = findMailbox(state, values.number("mailbox_id"));
    // All checks come before an id is taken or anything is stored, so a refused send leaves the
    // lists as they were. An unknown mailbox and a read-only one get the same answer.
    if (!mailbox || !(*mailbox)["can_send"].get<bool>()) {
        return FakeReply::json({{"code", "cannot_send"}, {"message", "This mailbox cannot send mail."}}, 422);
    }
    if (values.text("to").trimmed().isEmpty()) {
        return FakeReply::json({{"code", "invalid"}, {"message", "Enter at least one recipient."}}, 422);
    }
    // Only To is checked, and only for an "@"; Cc and Bcc may hold anything, and parts without an
    // address are dropped on delivery.
    if (!values.text("to").contains(QLatin1Char('@'))) {
        return FakeReply::json({{"code", "invalid"}, {"message", "Check the recipient addresses."}}, 422);
    }
    // A send_at text makes this a scheduled message: it gets an outbox row that can be cancelled,
    // but no Sent copy and no delivery in this call.
    const bool scheduled = !values.text("send_at").isEmpty();
    // The outbox row and the Sent copy share this id.
    const int64_t id = state.newId();
    Json row{{"id", id},           {"status", scheduled ? "scheduled" : "sent"}, {"subject", body.value("subject", "")},
             {"to", body.value("to", "")}, {"is_scheduled", scheduled},        {"send_at", body.value("send_at", Json())},
             {"last_error", nullptr}, {"can_cancel", scheduled},             {"can_discard", false}};
    state.outbox.push_back(row);
    if (!scheduled) {
        // Taken once, so that the Sent copy and the delivered copies carry the same date.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        // Stored as already seen, so that sending does not raise the unread counts. The fields
        // that rowOf fills in, folder_name and thread_count, need not be given here.
        state.messages.push_back({{"id", id}, {"mailbox_id", (*mailbox)["id"]}, {"folder_id", folderWithRole(*mailbox, "sent")},
                                  {"thread_id", "s-" + std::to_string(id)},
                                  {"subject", body.value("subject", "")}, {"snippet", body.value("body", "")},
                                  {"from_name", state.userName}, {"from_email", (*mailbox)["address"]},
                                  {"to_addresses", Json::array({body.value("to", "")})}, {"cc_addresses", Json::array()},
                                  {"reply_to_addresses", Json::array()}, {"date", now.toStdString()},
                                  {"arrived_at", now.toStdString()}, {"body_text", body.value("body", "")}, {"is_seen", true},
                                  {"is_flagged", false}, {"has_attachments", !api::rows(body.value("attachments", Json())).empty()},
                                  {"body_downloaded", true}, {"bucket", "focused"},
                                  {"attachments", api::rows(body.value("attachments", Json()))}, {"blocked_images", 0},
                                  {"body_error", nullptr}});
        // Mail to one's own address arrives in the own Inbox too, next to the Sent copy. This may
        // grow state.messages, but mailbox points into the mailboxes and stays good.
        deliver(state, *mailbox, body, now);
    }
    // The draft behind the message goes away once the send is accepted, for scheduled mail too. An
    // id that matches no draft changes nothing.
    if (const int64_t draftId = values.number("draft_id"); draftId > 0) {
        Json kept = Json::array();
        for (const Json &draft : state.drafts) {
            if (draft["id"] != draftId) kept.push_back(draft);
        }
        state.drafts = std::move(kept);
    }
    return FakeReply::json({{"outbox", row}});
}

// A known id overwrites that draft whole, without merging: a field missing from the request is not
// kept from the earlier draft. An id of 0, or one whose draft is gone, creates a new draft with a
// fresh id, so the client must go on with the id in the reply.
FakeReply saveDraft(State &state, const FakeRequest &request) {
    const JsonValues values(request.json);
    int64_t id = values.number("id");
    Json draft{{"id", id}, {"mailbox_id", values.number("mailbox_id")}, {"subject", values.textUtf8("subject")},
               {"to", values.textUtf8("to")}, {"author_name", state.userName}, {"mode", values.textUtf8("mode", "new")}};
    bool replaced = false;
    for (Json &existing : state.drafts) {
        if (id > 0 && existing["id"] == id) {
            existing = draft;
            replaced = true;
        }
    }
    if (!replaced) {
        id = state.newId();
        draft["id"] = id;
        state.drafts.push_back(draft);
    }
    return FakeReply::json({{"draft", draft}});
}

// Builds the text from the stored fields at each call, with the empty line that separates the
// headers from the body.
QByteArray rawMessage(const Json &message) {
    const JsonValues values(message);
    return (QStringLiteral("From: ") + values.text("from_name") + QStringLiteral(" <") + values.text("from_email") +
            QStringLiteral(">\r\nSubject: ") + values.text("subject") + QStringLiteral("\r\nDate: ") + values.text("date") +
            QStringLiteral("\r\n\r\n") + values.text("body_text") + QStringLiteral("\r\n"))
        .toUtf8();
}

} // namespace

FakeReply sendReply(State &state, const FakeRequest &request) {
    // The send has to finish, and its reply be stored, before the drop below is considered; that
    // way a client repeating the request with the same key gets the first reply and no second
    // message is sent.
    FakeReply reply = once(state, request, [&state, &request] { return send(state, request); });
    // Accepted and kept under its key, but the client never hears of it (the connection breaks
    // inside the reply, so it is not sent again by the HTTP layer).
    if (std::exchange(state.dropNextSendReply, false)) return FakeReply::dropMidBody(reply.body);
    return reply;
}

namespace {

// Weak pointers keep this map from holding the mail alive after the server's routes and other
// owners let go of it. The server's address is the key, and a new install at the same address
// replaces the entry.
std::map<const FakeWorkspaceServer *, std::weak_ptr<State>> &installations() {
    static std::map<const FakeWorkspaceServer *, std::weak_ptr<State>> all;
    return all;
}

} // namespace

// Null means either that no mail was installed on this server or that its state has since been
// destroyed.
std::shared_ptr<State> installed(const FakeWorkspaceServer &server) {
    const auto found = installations().find(&server);
    return found == installations().end() ? nullptr : found->second.lock();
}

void dropNextSendReply(State &state) { state.dropNextSendReply = true; }

// The counter belongs to the post office, so messages, drafts, uploads and outbox rows of all
// users draw from one series and no two of them are given the same new id.
int64_t State::newId() { return ++post->lastId; }

State *PostOffice::of(const std::string &user) const {
    const auto found = users.find(user);
    return found == users.end() ? nullptr : found->second.get();
}

State *userMail(const State &any, const QString &user) { return any.post->of(user.toStdString()); }

namespace {

// The lists of a user's mail kept across restarts, by their key in the saved state.
const std::pair<const char *, Json State::*> kKeptLists[] = {{"mailboxes", &State::mailboxes}, {"messages", &State::messages},
                                                             {"drafts", &State::drafts},       {"outbox", &State::outbox},
                                                             {"uploads", &State::uploads}};

} // namespace

// Writes the kept lists, the newsletters flag and the remembered replies of each user, plus the
// shared id counter. A pending dropNextSendReply is not saved.
Json saved(const State &any) {
    Json users = Json::object();
    for (const auto &[name, mail] : any.post->users) {
        Json user{{"newsletters_added", mail->newslettersAdded}};
        for (const auto &[key, list] : kKeptLists) user[key] = (*mail).*list;
        // The first reply of each key, so that a client repeating a send after a restart gets it
        // again instead of sending twice.
        Json replies = Json::object();
        for (const auto &[key, reply] : mail->replies) {
            const std::optional<Json> body = json::decode(reply.body);
            // A reply whose body is not JSON is left out, because restore rebuilds replies as
            // JSON.
            if (body) replies[key.toStdString()] = {{"status", reply.status}, {"body", *body}};
        }
        user["replies"] = std::move(replies);
        users[name] = std::move(user);
    }
    return {{"users", std::move(users)}, {"last_id", any.post->lastId}};
}

void restore(State &any, const Json &saved) {
    const JsonValues values(saved);
    // Taking the larger value keeps ids from being given out twice: with 100 now and 240 saved,
    // the next id is 241; with 300 now, it is 301.
    any.post->lastId = std::max(any.post->lastId, values.number("last_id"));
    const Json users = values.obj("users");
    // Goes through the installed users, not the saved ones: a saved user who is no longer seeded
    // is ignored, and one missing from the saved state keeps the seeded mail.
    for (const auto &[name, mail] : any.post->users) {
        if (!users.contains(name) || !users[name].is_object()) continue;
        const Json &user = users[name];
        for (const auto &[key, list] : kKeptLists) {
            // A saved list replaces the seeded one completely, even when it is empty. A missing or
            // malformed list leaves the seeded one in place.
            if (user.contains(key) && user[key].is_array()) (*mail).*list = user[key];
        }
        mail->newslettersAdded = JsonValues(user).flag("newsletters_added");
        const Json replies = JsonValues(user).obj("replies");
        for (const auto &[key, reply] : replies.items()) {
            const JsonValues kept(reply);
            mail->replies[QByteArray::fromStdString(key)] = FakeReply::json(kept.value("body"), int(kept.number("status")));
        }
    }
}

void route(FakeWorkspaceServer &server, const TestWorkspace &workspace, std::shared_ptr<State> mail, const QByteArray &method,
           const QString &pattern, Handler handler) {
    // Kept as a plain pointer, so the workspace must outlive the routes on the server. The
    // captured shared pointer, by contrast, keeps the mail alive as long as the route exists.
    const TestWorkspace *owner = &workspace;
    server.route(method, pattern, [owner, mail, handler](const FakeRequest &request) {
        const Json user = owner->userOf(request);
        if (user.is_null()) return TestWorkspace::unauthenticated();
        // The captured state serves only as the way into the post office; the handler gets the
        // state of the signed-in user, so users do not see each other's mail.
        State *own = userMail(*mail, JsonValues(user).text("username"));
        // A user without mail keeps the workspace's empty rail (home/app_routes.cpp).
        if (!own) return FakeReply::pass();
        FakeReply reply = handler(*own, request);
        // Called after the handler, when the change is already in the state, and for reads and
        // refused requests as well. Unauthenticated requests and users without mail return earlier
        // and are not reported.
        owner->changed(request, reply);
        return reply;
    });
}

std::shared_ptr<State> install(FakeWorkspaceServer &server, const TestWorkspace &workspace) {
    auto post = std::make_shared<PostOffice>();
    for (const Json &user : seed::users()) {
        const std::string name = JsonValues(user).textUtf8("username");
        auto mail = std::make_unique<State>();
        mail->user = name;
        mail->userName = user["me"]["user"].value("name", name);
        mail->directoryEmail = user["me"]["user"].value("email", "");
        // A plain pointer back to the owner: the post office owns each state, so a shared pointer
        // here would make a cycle that is never freed.
        mail->post = post.get();
        // Only these two users get mail; for others the new state is thrown away and their
        // requests pass on. A "demo" user has to be among the seeds, since the state returned by
        // install points at that user's mail.
        if (name == "demo") {
            mail->mailboxes = mail_seed::mailboxes();
            mail->messages = mail_seed::messages();
        } else if (name == "sam") {
            mail->mailboxes = mail_seed::samMailboxes();
            mail->messages = mail_seed::samMessages();
        } else {
            continue;
        }
        post->users.emplace(name, std::move(mail));
    }
    // The demo user's mail stands for the whole post office: it keeps the others alive.
    std::shared_ptr<State> state(post, post->of("demo"));
    installations()[&server] = state;
    // Shortens the registrations below by filling in server, workspace and state. It hides the
    // function of the same name, hence the qualified call inside.
    const auto route = [&server, &workspace, state](const QByteArray &method, const QString &pattern, Handler handler) {
        mail_routes::route(server, workspace, state, method, pattern, std::move(handler));
    };
    route("GET", QStringLiteral("/api/v1/mail/rail"), [](State &s, const FakeRequest &) { return rail(s); });
    route("GET", QStringLiteral("/api/v1/mail/unified/*/messages"), [](State &s, const FakeRequest &request) {
        // In "/api/v1/mail/unified/inbox/messages" segment 5 is "inbox". The list takes in folders
        // of that role from all the user's mailboxes.
        const QString role = request.path.split(QLatin1Char('/')).value(5);
        return page(s, request, [&s, role](const Json &message) { return roleOf(s, message["folder_id"].get<int64_t>()) == role; },
                    role == QLatin1String("inbox"));
    });
    route("GET", QStringLiteral("/api/v1/mail/folders/*/messages"), [](State &s, const FakeRequest &request) {
        const int64_t folderId = idAt(request.path, 5);
        return page(s, request, [folderId](const Json &message) { return message["folder_id"] == folderId; },
                    roleOf(s, folderId) == QLatin1String("inbox"));
    });
    route("GET", QStringLiteral("/api/v1/mail/mailboxes/*/search"), [](State &s, const FakeRequest &request) {
        const int64_t mailboxId = idAt(request.path, 5);
        // The scope does not change what is searched; it is only repeated in the reply, with
        // "local" when absent. The matching itself is done in page through the "q" parameter.
        const QString scope = request.queryItem(QStringLiteral("scope"));
        return page(s, request, [mailboxId](const Json &message) { return message["mailbox_id"] == mailboxId; }, false,
                    Json{{"complete", true}, {"scope", scope.isEmpty() ? "local" : scope.toStdString()}});
    });
    route("GET", QStringLiteral("/api/v1/mail/mailboxes/*/thread"), [](State &s, const FakeRequest &request) {
        const int64_t mailboxId = idAt(request.path, 5);
        const std::string thread = request.queryItem(QStringLiteral("thread_id")).toStdString();
        Json rows = Json::array();
        // Rows come in stored order and without paging. The mailbox is compared too, so a thread
        // id shared with another mailbox does not mix the two, while the thread's messages from
        // different folders come together.
        for (const Json &message : s.messages) {
            if (message["mailbox_id"] == mailboxId && message["thread_id"] == thread) rows.push_back(rowOf(s, message));
        }
        return FakeReply::json({{"messages", std::move(rows)}});
    });
    route("GET", QStringLiteral("/api/v1/mail/messages/*"), [](State &s, const FakeRequest &request) {
        const Json *message = findMessage(s, idAt(request.path, 5));
        if (!message) return FakeReply::json({{"code", "not_found"}, {"message", "This message no longer exists."}}, 404);
        Json full = rowOf(s, *message);
        // Puts back the fields that rowOf removes, so the two key lists must stay the same. Each
        // stored message has to carry all six, and whatever adds messages must write them, if only
        // as null or an empty array.
        for (const char *key : {"to_addresses", "cc_addresses", "reply_to_addresses", "attachments", "blocked_images", "body_error"}) {
            full[key] = (*message)[key];
        }
        full["body_url"] = reader_routes::bodyPath((*message)["id"].get<int64_t>(), false);
        full["body_url_with_images"] = reader_routes::bodyPath((*message)["id"].get<int64_t>(), true);
        return FakeReply::json({{"message", std::move(full)}});
    });
    route("GET", QStringLiteral("/api/v1/mail/messages/*/raw"), [](State &s, const FakeRequest &request) {
        const Json *message = findMessage(s, idAt(request.path, 5));
        if (!message) return FakeReply::text("missing", 404, "text/plain");
        return FakeReply::text(rawMessage(*message), 200, "message/rfc822");
    });
    route("GET", QStringLiteral("/api/v1/mail/messages/*/attachments/*"), [](State &s, const FakeRequest &request) {
        const Json *message = findMessage(s, idAt(request.path, 5));
        // Only whether the message has attachments is checked; the attachment named in the path is
        // not looked up, so message 7 answers "Notes of message 7." for each of them.
        if (!message || api::rows((*message)["attachments"]).empty()) return FakeReply::text("missing", 404, "text/plain");
        return FakeReply::text("Notes of message " + QByteArray::number(idAt(request.path, 5)) + ".\n", 200, "text/plain");
    });
    route("POST", QStringLiteral("/api/v1/mail/messages/opened"), [](State &s, const FakeRequest &request) {
        const Json ids = idsOf(request);
        for (const Json &id : ids.is_array() ? ids : Json::array()) {
            // Does not go through batch, so opening a message marks it as seen in a read-only
            // mailbox too.
            if (Json *message = findMessage(s, api::numberOf(id))) (*message)["is_seen"] = true;
        }
        return FakeReply::json(Json::object());
    });
    route("POST", QStringLiteral("/api/v1/mail/messages/batch/flags"), [](State &s, const FakeRequest &request) {
        const Json body = api::object(request.json);
        return batch(s, request, [&body](Json &message) {
            // Only the flags present in the request change: {"seen": true} leaves is_flagged
            // alone.
            if (body.contains("seen")) message["is_seen"] = api::flagOf(body["seen"]);
            if (body.contains("flagged")) message["is_flagged"] = api::flagOf(body["flagged"]);
        });
    });
    route("POST", QStringLiteral("/api/v1/mail/messages/batch/move-to-role"), [](State &s, const FakeRequest &request) {
        const std::string role = JsonValues(request.json).textUtf8("role");
        return batch(s, request, [&s, &role](Json &message) {
            // The target is sought in the message's own mailbox, so a selection from two mailboxes
            // moved to "trash" ends up in two different folders. If the mailbox has no folder of
            // that role, the message stays where it is and is not reported as refused.
            for (const Json &folder : (*findMailbox(s, message["mailbox_id"].get<int64_t>()))["folders"]) {
                if (folder["role"] == role) message["folder_id"] = folder["id"];
            }
        });
    });
    route("POST", QStringLiteral("/api/v1/mail/unified/*/sync"),
          [](State &, const FakeRequest &) { return FakeReply::json({{"refused", Json::array()}}); });
    route("POST", QStringLiteral("/api/v1/mail/mailboxes/*/sync"),
          [](State &, const FakeRequest &) { return FakeReply::json({{"refused", Json::array()}}); });
    route("POST", QStringLiteral("/api/v1/mail/attachments"), [](State &s, const FakeRequest &request) {
        // The file part of the multipart body: its name, and its size as the bytes between its
        // head and the next boundary.
        QString name = QStringLiteral("attachment");
        // Stays 0 when no file part, end of its head or closing boundary is found; the upload is
        // accepted all the same.
        qint64 size = 0;
        const qsizetype at = request.body.indexOf("filename=\"");
        if (at >= 0) {
            const qsizetype end = request.body.indexOf('"', at + 10);
            // The searched text filename=" is 10 characters long. With at = 60 and the name
            // "a.txt", the name starts at 70, the closing quote is at 75, and 75 - 60 - 10 gives
            // its 5 bytes.
            name = QString::fromUtf8(request.body.mid(at + 10, end - at - 10));
            // The body's first line is the boundary itself. The line break put in front belongs to
            // the delimiter, so it is not counted as part of the file.
            const QByteArray boundary = "\r\n" + request.body.left(request.body.indexOf("\r\n"));
            const qsizetype start = request.body.indexOf("\r\n\r\n", end);
            const qsizetype stop = start < 0 ? -1 : request.body.indexOf(boundary, start + 4);
            // Skips the 4 bytes of the empty line after the head: with start = 100 and stop = 109
            // the file fills 104 to 108, which is 5 bytes.
            if (start >= 0 && stop >= 0) size = stop - start - 4;
        }
        const int64_t id = s.newId();
        // The path is built from the id, so two uploads of the same file name stay apart. The
        // file's bytes are not kept, only its name and size.
        Json attachment{{"path", "mail-uploads/" + std::to_string(id)}, {"filename", name.toStdString()}, {"size", size}};
        s.uploads.push_back(attachment);
        return FakeReply::json({{"attachment", attachment}});
    });
    route("POST", QStringLiteral("/api/v1/mail/send"), [](State &s, const FakeRequest &request) { return sendReply(s, request); });
    route("GET", QStringLiteral("/api/v1/mail/drafts"), [](State &s, const FakeRequest &) {
        return FakeReply::json({{"drafts", s.drafts}});
    });
    route("POST", QStringLiteral("/api/v1/mail/drafts"), [](State &s, const FakeRequest &request) {
        // Keeps a repeated save of a new draft, which has no id yet, from creating a second one.
        return once(s, request, [&s, &request] { return saveDraft(s, request); });
    });
    route("POST", QStringLiteral("/api/v1/mail/drafts/*/publish"), [](State &s, const FakeRequest &request) {
        return once(s, request, [&s, &request] {
            const int64_t id = idAt(request.path, 5);
            for (const Json &draft : s.drafts) {
                if (draft["id"] == id) {
                    const Json *mailbox = findMailbox(s, draft["mailbox_id"].get<int64_t>());
                    // Reports only whether the draft's mailbox allows publishing; the draft itself
                    // does not change. If the mailbox is not found, published is false.
                    return FakeReply::json({{"published", mailbox && (*mailbox)["can_publish_drafts"].get<bool>()}});
                }
            }
            return FakeReply::json({{"code", "not_found"}, {"message", "This draft no longer exists."}}, 404);
        });
    });
    route("GET", QStringLiteral("/api/v1/mail/outbox"), [](State &s, const FakeRequest &) {
        return FakeReply::json({{"outbox", s.outbox}});
    });
    return state;
}

} // namespace mail_routes
