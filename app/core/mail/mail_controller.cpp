/*
 * Keeps the state of the mail screen: the rail of mailboxes, one list, one opened message and the
 * selection. refresh reads the rail, settles which view can be shown and then calls load, which
 * reads that view's list; open reads a single message. These reads go through cachedGet, which
 * falls back to copies on the device. Changes go through batch or mutate, which share a busy flag
 * and refresh afterwards. Since calls overlap, generation counters for the refresh, the list and
 * the reader let a late answer be dropped. MailThreads keeps its own cache of conversations.
 */
#include "core/mail/mail_controller.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/query.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_outbox.h"
#include "core/mail/mail_records.h"
#include "core/mail/mail_summary.h"
#include "core/mail/offline_mail_store.h"
#include "core/net/api_client.h"

#include <QStringList>
#include <chrono>
#include <set>
#include <utility>

namespace mail_controller {

QString offlineChangeMessage() { return QStringLiteral("Connect to update mail."); }
QString accessChangedMessage() { return QStringLiteral("Mail access changed. Refresh to continue."); }
QString storageWarningMessage() {
    return QStringLiteral("Mail is available online, but could not be saved on this device.");
}

} // namespace mail_controller

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(30);

// The exception is rethrown to learn its type. -1 stands for a failure that is no ApiException, so
// it matches none of the status checks made on the result.
int statusOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &failure) {
        return failure.status();
    } catch (...) {
        return -1;
    }
}

bool isAccessLoss(int status) { return status == 401 || status == 403; }

// "role:inbox" gives "inbox", as the prefix is five characters long; a view of another kind gives
// an empty text.
QString roleOf(const QString &view) {
    return view.startsWith(QLatin1String("role:")) ? view.mid(5) : QString();
}

// A request can succeed as a whole and still refuse single rows, so callers read these lines from
// a successful reply.
QStringList refusedLines(const Json &reply) {
    QStringList lines;
    for (const Json &row : JsonValues(reply).list("refused")) {
        const JsonValues values(row);
        lines << values.text("address") + QStringLiteral(": ") + values.text("message");
    }
    return lines;
}

// The rows of a list reply, once each: a row that shows on two pages keeps its first place.
Json appendRows(const Json &loaded, const Json &more) {
    Json rows = Json::array();
    std::set<int64_t> seen;
    for (const Json *list : {&loaded, &more}) {
        for (const Json &row : api::rows(*list)) {
            const int64_t id = JsonValues(row).number("id");
            // Rows without an id are kept, since 0 cannot tell two of them apart. Pages with the
            // ids 1, 2, 3 and 3, 4 give 1, 2, 3, 4.
            if (id != 0 && !seen.insert(id).second) continue;
            rows.push_back(row);
        }
    }
    return rows;
}

} // namespace

// The creation time counts as the last refresh, so refresh signals within the first 29 seconds do
// nothing. warm reads just the device, so the owner has to call refresh for the workspace's data.
MailController::MailController(Session &session, std::function<bool()> visible, QObject *parent)
    : Notifier(parent), _session(&session), _visible(std::move(visible)), _lastRefresh(session.clock().now()) {
    async::spawn(warm());
    _refreshSubscription = connect(&session, &Session::refreshes, this, &MailController::onRefreshSignal);
}

MailController::~MailController() { dispose(); }

bool MailController::live() const { return !_disposed && _session && !_session->isClosed(); }

// Clearing the flag also wakes the callers waiting in mutateInTurn, so a change must end through
// here and not by setting _busy directly.
void MailController::setBusy(bool busy) {
    _busy = busy;
    if (busy) return;
    // Swapped before it completes: a waiter it resumes may start the next change at once.
    async::Completer<> ended = std::exchange(_changeEnded, async::Completer<>());
    ended.complete();
}

void MailController::changed() {
    if (!live()) return;
    notifyChanged();
}

// A signal that comes at a bad moment is dropped, not put off; a later one does the work. Without
// a visibility function the screen counts as visible.
void MailController::onRefreshSignal() {
    if (!live() || !_session->foreground() || (_visible && !_visible())) return;
    if (_loading || _busy) return;
    // secsTo counts whole seconds, so 29 is still too soon and 30 passes.
    if (_lastRefresh.secsTo(_session->clock().now()) <= 29) return;
    async::spawn(refresh());
}

// Derived values ---------------------------------------------------------------------------------

Json MailController::entries() const {
    const char *key = _view == QLatin1String("drafts") ? "drafts" : _view == QLatin1String("outbox") ? "outbox" : "messages";
    return JsonValues(_page).list(key);
}

Json MailController::mailboxes() const { return JsonValues(_rail).list("mailboxes"); }

// Puts the folders of the mailboxes into one list. Each is a copy that gains its owner's
// "mailbox_id", which mailboxId and the saved-message filter rely on; the rail itself is not
// changed.
Json MailController::folders() const {
    Json all = Json::array();
    for (const Json &mailbox : mailboxes()) {
        const int64_t id = JsonValues(mailbox).number("id");
        for (Json folder : JsonValues(mailbox).list("folders")) {
            folder["mailbox_id"] = id;
            all.push_back(std::move(folder));
        }
    }
    return all;
}

// Ids are compared as text, so the view "folder:12" finds the folder whose id is 12. Views of
// another kind, and a folder the rail does not have, give an empty object.
Json MailController::folder() const {
    if (!_view.startsWith(QLatin1String("folder:"))) return Json::object();
    for (const Json &folder : folders()) {
        if (QStringLiteral("folder:") + JsonValues(folder).text("id") == _view) return folder;
    }
    return Json::object();
}

// True for the unified inbox and for a single mailbox's inbox folder, the two places where the
// focused and other buckets apply.
bool MailController::isInbox() const {
    return _view == QLatin1String("role:inbox") || JsonValues(folder()).text("role") == QLatin1String("inbox");
}

bool MailController::isMessages() const {
    return _view.startsWith(QLatin1String("role:")) || _view.startsWith(QLatin1String("folder:"));
}

// A unified view spans mailboxes and so has none here, which also keeps its searches on the
// unified list in listPath.
std::optional<int64_t> MailController::mailboxId() const {
    const Json current = folder();
    if (current.empty()) return std::nullopt;
    return JsonValues(current).number("mailbox_id");
}

// One flag is enough: load marks the rail when just the list could not be reached, and changes are
// refused from then on.
bool MailController::offline() const { return JsonValues(_rail).flag("_offline") || JsonValues(_page).flag("_offline"); }

bool MailController::readerOffline() const { return _message && JsonValues(*_message).flag("_offline"); }

QString MailController::title() const {
    if (_view == QLatin1String("drafts")) return QStringLiteral("Drafts");
    if (_view == QLatin1String("outbox")) return QStringLiteral("Outbox");
    if (_view.startsWith(QLatin1String("role:"))) {
        static const std::map<QString, QString> titles{
            {QStringLiteral("inbox"), QStringLiteral("Inbox")},   {QStringLiteral("sent"), QStringLiteral("Sent")},
            {QStringLiteral("drafts"), QStringLiteral("Server drafts")}, {QStringLiteral("trash"), QStringLiteral("Trash")},
            {QStringLiteral("junk"), QStringLiteral("Junk")},     {QStringLiteral("archive"), QStringLiteral("Archive")}};
        const QString role = roleOf(_view);
        const auto found = titles.find(role);
        // A role without a title here is shown under its own name.
        return found == titles.end() ? role : found->second;
    }
    const Json current = folder();
    const QString name = JsonValues(current).text("display_name");
    return name.isEmpty() ? QStringLiteral("Mail") : name;
}

Json MailController::mailbox(int64_t id) const {
    for (const Json &mailbox : mailboxes()) {
        if (JsonValues(mailbox).number("id") == id) return mailbox;
    }
    return Json::object();
}

// Reads ------------------------------------------------------------------------------------------

QString MailController::listPath(int pageNumber) const {
    // Drafts and the outbox are read whole, with neither page nor search.
    if (_view == QLatin1String("drafts") || _view == QLatin1String("outbox")) return mail::path(_view);
    query::Pairs pairs{{QStringLiteral("page"), QString::number(pageNumber)}};
    if (!_query.isEmpty()) pairs.emplace_back(QStringLiteral("q"), _query);
    if (isInbox()) pairs.emplace_back(QStringLiteral("bucket"), _bucket);
    QString path;
    const std::optional<int64_t> mailbox = mailboxId();
    // A search wider than the view needs one mailbox to search in. In a folder of mailbox 7,
    // "invoice" with the range "server" gives mailboxes/7/search?page=1&q=invoice&scope=server.
    if (!_query.isEmpty() && mailbox && _range != QLatin1String("view")) {
        // The search now covers the mailbox and not just its inbox, so the inbox bucket must not
        // narrow it.
        std::erase_if(pairs, [](const auto &pair) { return pair.first == QLatin1String("bucket"); });
        if (_range == QLatin1String("server")) pairs.emplace_back(QStringLiteral("scope"), QStringLiteral("server"));
        path = mail::path(QStringLiteral("mailboxes/")) + QString::number(*mailbox) + QStringLiteral("/search");
    } else if (_view.startsWith(QLatin1String("role:"))) {
        path = mail::path(QStringLiteral("unified/")) + roleOf(_view) + QStringLiteral("/messages");
    } else {
        path = mail::path(QStringLiteral("folders/")) + QString::number(JsonValues(folder()).number("id")) +
               QStringLiteral("/messages");
    }
    return path + QLatin1Char('?') + query::form(pairs);
}

// Asks the workspace first and turns to the device when it cannot be reached. The path is also the
// key of the saved copy, so a copy is found again for the same view, search and page number.
// Callers tell a copy from a live reply by its "_offline" flag.
QCoro::Task<Json> MailController::cachedGet(QString path) {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) throw api::cancelledError();
    // A 401 or 403 on another read raises this counter while this one waits; its reply is then
    // refused although the request itself succeeded.
    const uint64_t access = _accessGeneration;
    OfflineMailStore *offline = OfflineMailStore::of(*session);
    const auto current = [&] { return self && self->live() && self->_accessGeneration == access; };
    std::exception_ptr failure;
    Json reply;
    try {
        RequestOptions options{.timeout = kReadTimeout};
        reply = co_await session->client().request(path, std::move(options));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Thrown as a 403, so the callers treat it like a refusal by the workspace and empty what
        // they show.
        if (!current()) throw ApiException(403, QStringLiteral("access_changed"), mail_controller::accessChangedMessage());
        if (offline) {
            // A failed save does not fail the read. It leaves a warning, which the next successful
            // save takes away.
            bool saved = true;
            try {
                co_await offline->save(path, reply);
            } catch (...) {
                saved = false;
            }
            if (self) _storageWarning = saved ? QString() : mail_controller::storageWarningMessage();
        }
        co_return reply;
    }
    const int status = statusOf(failure);
    if (isAccessLoss(status)) {
        // Raised before the store is cleared, so a reply arriving during the clearing is refused
        // and not saved into the emptied store.
        if (self) ++_accessGeneration;
        if (offline && session) co_await offline->clear();
    } else if (status == 404 && offline && session) {
        // The copy goes too, or a deleted message would come back on the next read without a
        // connection.
        co_await offline->remove(path);
    }
    // After a loss of access the counter has moved, so no copy is offered.
    if (offline && current() && mail::isUnreachable(failure)) {
        const std::optional<Json> copy = co_await offline->read(path);
        // Reading the copy takes a wait of its own, so access is checked again. Without a copy the
        // caller gets the first failure.
        if (copy && current()) co_return *copy;
    }
    std::rethrow_exception(failure);
}

// Builds a list reply from the messages saved on the device, filtered by view, mailbox, bucket and
// search text much as listPath asks the workspace to do. The result is one page with nothing after
// it.
QCoro::Task<Json> MailController::savedMessages() {
    QPointer self(this);
    OfflineMailStore *offline = _session ? OfflineMailStore::of(*_session) : nullptr;
    Json saved = Json::array();
    if (offline) saved = co_await offline->messages();
    Json page{{"messages", Json::array()}, {"page", 1}, {"has_more", false}, {"_offline", true}, {"_saved_search", true}};
    if (!self) co_return page;
    const QString search = _query.toLower();
    std::map<int64_t, Json> known;
    for (const Json &folder : folders()) known[JsonValues(folder).number("id")] = folder;
    const Json viewFolder = folder();
    const std::optional<int64_t> mailbox = mailboxId();
    const bool role = _view.startsWith(QLatin1String("role:"));
    const bool inFolder = _view.startsWith(QLatin1String("folder:"));
    for (const Json &message : saved) {
        const JsonValues values(message);
        const auto owner = known.find(values.number("folder_id"));
        // A message whose folder is not in the rail is left out, since neither its role nor its
        // place can be told.
        if (owner == known.end()) continue;
        if (role && JsonValues(owner->second).text("role") != roleOf(_view)) continue;
        // The folder itself counts for a plain list or a search within the view. A wider search
        // skips this check and is held to the mailbox by the next one.
        if (inFolder && (_range == QLatin1String("view") || _query.isEmpty()) &&
            values.number("folder_id") != JsonValues(viewFolder).number("id")) {
            continue;
        }
        if (inFolder && _range != QLatin1String("view") && (!mailbox || values.number("mailbox_id") != *mailbox)) continue;
        // The same cases in which listPath sends a bucket: a mailbox-wide search covers both
        // buckets.
        if (isInbox() && (_query.isEmpty() || !mailbox || _range == QLatin1String("view"))) {
            // A message saved without a bucket counts as focused.
            const QString bucket = values.text("bucket").isEmpty() ? QStringLiteral("focused") : values.text("bucket");
            if (bucket != _bucket) continue;
        }
        if (!search.isEmpty()) {
            // The fields are searched as one lower-case text, so "report ann" also matches a
            // subject ending in "Report" followed by the sender name "Ann".
            const QString text = QStringList{values.text("subject"), values.text("from_name"), values.text("from_email"),
                                             values.text("snippet"), values.text("body_text")}
                                     .join(QLatin1Char(' '))
                                     .toLower();
            if (!text.contains(search)) continue;
        }
        page["messages"].push_back(message);
    }
    co_return page;
}

// Shows saved data while the workspace has not answered yet. It gives up after a wait once newer
// data is there, so it can run beside a refresh.
QCoro::Task<> MailController::warm() {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!session) co_return;
    OfflineMailStore *offline = OfflineMailStore::of(*session);
    if (!offline) co_return;
    const uint64_t access = _accessGeneration;
    const std::optional<Json> rail = co_await offline->read(QLatin1String(mail::kRailPath));
    // A refresh may have brought a rail during the read; that one wins over the saved copy.
    if (!self || !live() || !_rail.empty() || _accessGeneration != access || !rail) co_return;
    _rail = *rail;
    if (_view.isEmpty()) {
        const Json roles = JsonValues(JsonValues(_rail).obj("unified")).value("roles");
        QString first;
        if (roles.is_array()) {
            for (const Json &role : roles) {
                if (role.is_string()) {
                    first = json::toQString(role.get<std::string>());
                    break;
                }
            }
        }
        _view = first.isEmpty() ? QStringLiteral("drafts") : QStringLiteral("role:") + first;
    }
    // The user may move to another view during the read, and the page read here belongs to this
    // one.
    const QString view = _view;
    const std::optional<Json> page = co_await offline->read(listPath(1));
    // A rail without the flag came from the workspace in the meantime, so the saved page is no
    // longer wanted.
    if (!self || !live() || !JsonValues(_rail).flag("_offline")) co_return;
    if (_view == view && _page.empty() && page) _page = *page;
    Json drafts = Json::array();
    // Drafts that cannot be read leave an empty list; the rail and page are shown all the same.
    try {
        drafts = co_await MailDraftStore::of(*session).list();
    } catch (...) {
    }
    if (!self || !live()) co_return;
    _localDrafts = std::move(drafts);
    changed();
}

QCoro::Task<> MailController::refresh() {
    QPointer self(this);
    QPointer<Session> session = _session;
    if (!live()) co_return;
    const uint64_t generation = _refreshGeneration.next();
    // Set at the start, so a refresh that fails also holds back the automatic ones for the next
    // half minute.
    _lastRefresh = session->clock().now();
    try {
        const Json reply = co_await cachedGet(QLatin1String(mail::kRailPath));
        if (!self || !session) co_return;
        // A live rail alone may decide which mailboxes the device keeps and start sending queued
        // mail; a saved one may be out of date and proves no connection.
        if (!JsonValues(reply).flag("_offline")) {
            QSet<int64_t> ids;
            for (const Json &mailbox : JsonValues(reply).list("mailboxes")) ids.insert(JsonValues(mailbox).number("id"));
            if (OfflineMailStore *offline = OfflineMailStore::of(*session)) co_await offline->retainMailboxes(ids);
            if (!self || !session) co_return;
            if (session->components().isPlugged(mail_outbox::kComponent)) co_await MailOutbox::of(*session).flush(reply);
        }
        // A refresh overtaken by a newer one may have done the work above, but must not change
        // what is shown.
        if (!self || !live() || !_refreshGeneration.isCurrent(generation)) co_return;
        _rail = reply;
        mail::refreshSummary(*session);
        const Json roles = JsonValues(JsonValues(_rail).obj("unified")).value("roles");
        QStringList roleNames;
        if (roles.is_array()) {
            for (const Json &role : roles) {
                if (role.is_string()) roleNames << json::toQString(role.get<std::string>());
            }
        }
        // folder() looks in _rail, so the new rail has to be in place before this test.
        const bool gone = _view.isEmpty() || (_view.startsWith(QLatin1String("folder:")) && folder().empty()) ||
                          (_view.startsWith(QLatin1String("role:")) && !roleNames.contains(roleOf(_view)));
        if (gone) {
            _selected.clear();
            _selecting = false;
            const Json all = folders();
            // The first unified role comes first, then the first folder, then drafts, which need
            // no mailbox.
            _view = !roleNames.isEmpty() ? QStringLiteral("role:") + roleNames.first()
                    : !all.empty()      ? QStringLiteral("folder:") + JsonValues(all.front()).text("id")
                                        : QStringLiteral("drafts");
            clearReader();
        }
        co_await load();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || !live() || !_refreshGeneration.isCurrent(generation)) co_return;
        _error = api::errorText(failure);
        if (isAccessLoss(statusOf(failure))) {
            // A load still running must not put its page back. Once invalidated it returns without
            // clearing _loading, so that is done here.
            _listGeneration.invalidate();
            _loading = false;
            _rail = Json::object();
            _page = Json::object();
            _localDrafts = Json::array();
            _selected.clear();
            _selecting = false;
            clearReader();
        }
        changed();
    }
}

// With 3, 5 and 8 selected and the rows 5, 8 and 9 loaded, 5 and 8 stay selected. A batch thus
// cannot reach a row that has left the list.
void MailController::keepSelectedRows() {
    QSet<int64_t> rows;
    for (const Json &row : entries()) rows.insert(JsonValues(row).number("id"));
    _selected.intersect(rows);
}

// Reads the first page of the view, or with more the page after the loaded one. A newer call makes
// this one stale, and a stale call leaves the state, including _loading, to its successor.
QCoro::Task<> MailController::load(bool more) {
    if (_view.isEmpty() || !live()) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    const uint64_t generation = _listGeneration.next();
    // Kept apart because navigate may replace _page during the wait, while the next page belongs
    // behind the rows its number was counted from.
    const Json previous = _page;
    const bool draftsView = _view == QLatin1String("drafts") || _view == QLatin1String("outbox");
    _loading = true;
    _error.clear();
    changed();
    // A loaded page 2 asks for 3; a page without a number counts as 0 and asks for 1.
    const int number = more ? static_cast<int>(JsonValues(previous).number("page")) + 1 : 1;
    // To be asked after a wait and before a member is used, as it also tells whether the
    // controller still exists.
    const auto stale = [&] { return !self || !self->live() || !self->_listGeneration.isCurrent(generation); };
    std::exception_ptr failure;
    try {
        Json reply = co_await cachedGet(listPath(number));
        if (stale()) co_return;
        Json drafts = Json::array();
        if (draftsView) drafts = co_await MailDraftStore::of(*session).list();
        if (stale()) co_return;
        // The reply's own page number and "has_more" stay, so the next call goes on from there.
        if (more) reply["messages"] = appendRows(JsonValues(previous).value("messages"), JsonValues(reply).value("messages"));
        _page = std::move(reply);
        _localDrafts = std::move(drafts);
        keepSelectedRows();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (stale()) co_return;
        _error = api::errorText(failure);
        if (mail::isUnreachable(failure)) {
            _rail = api::object(_rail);
            // The list alone may have failed to load; marking the rail as well makes offline()
            // true and has changes refused.
            _rail["_offline"] = true;
            Json page{{"_offline", true}};
            // Drafts and outbox have no saved messages; their page holds just the flag, and the
            // local drafts read below fill the view.
            if (isMessages()) page = co_await savedMessages();
            if (stale()) co_return;
            _page = std::move(page);
            _error.clear();
        } else if (!more) {
            _page = Json::object();
            _selected.clear();
            _selecting = false;
        }
        // The failed request skipped the reading of local drafts above, yet they are on the device
        // and can be shown.
        if (draftsView && session) {
            Json drafts = Json::array();
            try {
                drafts = co_await MailDraftStore::of(*session).list();
            } catch (...) {
            }
            if (stale()) co_return;
            _localDrafts = std::move(drafts);
        }
        const int status = statusOf(failure);
        if (status == 401 || status == 403 || status == 404) clearReader();
        if (isAccessLoss(status)) {
            _rail = Json::object();
            _page = Json::object();
            _localDrafts = Json::array();
        }
    }
    if (stale()) co_return;
    _loading = false;
    changed();
}

// Shows one message and marks it as opened on the workspace. Opening another row first makes this
// call stale, so a slow answer cannot replace the newer message.
QCoro::Task<> MailController::open(Json row) {
    if (!live()) co_return;
    QPointer self(this);
    QPointer<Session> session = _session;
    const uint64_t generation = _readerGeneration.next();
    const int64_t id = JsonValues(row).number("id");
    // Set before the message arrives, so moveRole can close the reader while it is still loading.
    _messageId = id;
    _message.reset();
    _readerError.clear();
    _readerLoading = true;
    changed();
    const auto stale = [&] { return !self || !self->live() || !self->_readerGeneration.isCurrent(generation); };
    try {
        const Json reply = co_await cachedGet(mail::messagePath(id));
        if (stale()) co_return;
        Json message = JsonValues(reply).obj("message");
        const bool saved = JsonValues(reply).flag("_offline");
        if (saved) {
            // The flag is copied from the reply into the message, where readerOffline looks for
            // it.
            message["_offline"] = true;
            message["_saved_at"] = JsonValues(reply).value("_saved_at");
        }
        // Stored before the request below, so if marking it as opened fails the message can still
        // be read, with the error beside it, unless the status was 401, 403 or 404.
        _message = message;
        if (!saved && !JsonValues(message).flag("is_seen")) {
            RequestOptions options{.method = QStringLiteral("POST"),
                                   .body = Json{{"folder_id", JsonValues(message).number("folder_id")}, {"ids", Json::array({id})}}};
            co_await session->client().request(QLatin1String(mail::kOpenedPath), std::move(options));
            // clearReader empties _message and invalidates this generation together, so passing
            // this test also means that there is a message to change.
            if (stale()) co_return;
            (*_message)["is_seen"] = true;
            // entries returns copies, so the changed rows are collected and written back into the
            // page.
            Json rows = Json::array();
            for (Json entry : entries()) {
                if (JsonValues(entry).number("id") == id) entry["is_seen"] = true;
                rows.push_back(std::move(entry));
            }
            _page = api::object(_page);
            _page["messages"] = std::move(rows);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (stale()) co_return;
        _readerError = api::errorText(failure);
        const int status = statusOf(failure);
        if (status == 401 || status == 403 || status == 404) _message.reset();
    }
    if (stale()) co_return;
    _readerLoading = false;
    changed();
}

// Also stops an open that is still waiting: it becomes stale and returns without clearing
// _readerLoading, so that is done here. Telling the listeners is left to the caller.
void MailController::clearReader() {
    _readerGeneration.invalidate();
    _messageId.reset();
    _message.reset();
    _readerError.clear();
    _readerLoading = false;
}

// Views and selection ----------------------------------------------------------------------------

void MailController::navigate(const QString &view) {
    _view = view;
    _query.clear();
    _bucket = QStringLiteral("focused");
    _range = QStringLiteral("view");
    _selected.clear();
    _selecting = false;
    clearReader();
    // The old rows must not show under the new view's title; filter and search keep theirs until
    // the new list arrives.
    _page = Json::object();
    async::spawn(load());
}

void MailController::filter(const QString &bucket) {
    // Anything but "other" means focused, so _bucket holds one of two values.
    _bucket = bucket == QLatin1String("other") ? QStringLiteral("other") : QStringLiteral("focused");
    _selected.clear();
    _selecting = false;
    clearReader();
    async::spawn(load());
}

void MailController::search(const QString &text, std::optional<QString> range) {
    _query = text.trimmed();
    // Without a range the earlier one stays. An empty text brings back the plain list.
    if (range) _range = *range;
    _selected.clear();
    _selecting = false;
    clearReader();
    async::spawn(load());
}

void MailController::setSelectionMode(bool on) {
    // A running load or change may replace the rows, so the selection stays fixed until it ends.
    if (_busy || _loading) return;
    _selecting = on;
    if (!on) _selected.clear();
    changed();
}

void MailController::toggleSelection(int64_t id) {
    if (_busy || _loading || !isMessages()) return;
    bool present = false;
    for (const Json &row : entries()) present = present || JsonValues(row).number("id") == id;
    if (!present) return;
    _selecting = true;
    // remove tells whether the id was selected, so this one line switches it either way. Selection
    // mode stays on even when nothing is left selected.
    if (!_selected.remove(id)) _selected.insert(id);
    changed();
}

// Reaches just the loaded rows, not later pages. Passing false empties the selection but stays in
// selection mode.
void MailController::selectLoaded(bool all) {
    if (_busy || _loading || !isMessages()) return;
    _selecting = true;
    if (all) {
        for (const Json &row : entries()) _selected.insert(JsonValues(row).number("id"));
    } else {
        _selected.clear();
    }
    changed();
}

// Changes ----------------------------------------------------------------------------------------

QCoro::Task<bool> MailController::batch(QString path, QList<int64_t> ids, Json body) {
    if (_busy || _disposed || ids.isEmpty()) co_return false;
    if (offline() || readerOffline()) {
        _error = mail_controller::offlineChangeMessage();
        changed();
        co_return false;
    }
    QPointer self(this);
    QPointer<Session> session = _session;
    // Repeated ids are dropped before slicing, or the same message could be sent in two requests.
    QList<int64_t> unique;
    for (const int64_t id : ids) {
        if (!unique.contains(id)) unique << id;
    }
    setBusy(true);
    _error.clear();
    changed();
    QStringList messages;
    bool stopped = false;
    for (qsizetype start = 0; start < unique.size(); start += kBatchSize) {
        // The controller may go or the session close between two slices; the rest is then not
        // sent.
        if (!self || !live()) {
            stopped = true;
            break;
        }
        Json slice = Json::array();
        for (const int64_t id : unique.mid(start, kBatchSize)) slice.push_back(id);
        Json sent = api::object(body);
        sent["ids"] = std::move(slice);
        try {
            RequestOptions options{.method = QStringLiteral("POST"), .body = std::move(sent)};
            const Json reply = co_await session->client().request(mail::path(path), std::move(options));
            messages << refusedLines(reply);
        } catch (...) {
            messages << api::errorText(std::current_exception());
            // The remaining slices are given up, but the refresh below still runs because earlier
            // ones may have taken effect.
            break;
        }
    }
    if (!self) co_return false;
    if (!stopped && live()) {
        co_await refresh();
        if (!self) co_return false;
        // load clears _error and may set a new one, so the messages were collected apart and are
        // joined with it here. The same text can come from a slice and from the refresh, hence the
        // removal of duplicates.
        if (!_error.isEmpty()) messages << _error;
        messages.removeDuplicates();
        _error = messages.join(QLatin1Char('\n'));
    }
    setBusy(false);
    changed();
    co_return live() && _error.isEmpty();
}

QCoro::Task<> MailController::flags(QList<int64_t> ids, MailFlagChange change) {
    QPointer self(this);
    Json body = Json::object();
    // A flag that was not given is left out of the body, so the request names just the ones to
    // change.
    if (change.seen) body["seen"] = *change.seen;
    if (change.flagged) body["flagged"] = *change.flagged;
    const bool done = co_await batch(QStringLiteral("messages/batch/flags"), ids, std::move(body));
    if (!self || !done) co_return;
    // The refresh in batch reads the list again but not the opened message, so its flags are
    // brought up to date here.
    if (_message && ids.contains(JsonValues(*_message).number("id"))) {
        if (change.seen) (*_message)["is_seen"] = *change.seen;
        if (change.flagged) (*_message)["is_flagged"] = *change.flagged;
    }
    changed();
}

QCoro::Task<> MailController::moveRole(QList<int64_t> ids, QString role) {
    QPointer self(this);
    Json body{{"role", json::fromQString(role)}};
    const bool done = co_await batch(QStringLiteral("messages/batch/move-to-role"), ids, std::move(body));
    if (!self || !done) co_return;
    // Runs after a full success; when batch returns false the selection is left as the refresh
    // made it, ready for another try.
    for (const int64_t id : ids) _selected.remove(id);
    if (_selected.isEmpty()) _selecting = false;
    if (_messageId && ids.contains(*_messageId)) clearReader();
    changed();
}

// Sends one change and refreshes. Unlike batch it returns true once the change is made, even if
// single rows were refused or the refresh failed; the error text tells about those.
QCoro::Task<bool> MailController::mutate(QString path, MailMutation mutation) {
    if (_busy || !live()) co_return false;
    if (offline()) {
        _error = mail_controller::offlineChangeMessage();
        changed();
        co_return false;
    }
    QPointer self(this);
    QPointer<Session> session = _session;
    setBusy(true);
    _error.clear();
    changed();
    bool done = false;
    try {
        Json reply = Json::object();
        try {
            RequestOptions options{.method = mutation.method, .body = mutation.body};
            reply = co_await session->client().request(mail::path(path), std::move(options));
        } catch (const ApiException &failure) {
            // When the caller says so, a 404 means that the item is already gone, which is what
            // the change wanted. The reply stays an empty object and the refresh follows as usual.
            if (!mutation.goneIsDone || failure.status() != 404) throw;
        }
        if (!self) co_return false;
        // Set before the refresh, so trouble in reading again does not make a completed change
        // look failed.
        done = true;
        co_await refresh();
        if (!self) co_return false;
        const QStringList refused = refusedLines(reply);
        if (!refused.isEmpty()) _error = refused.join(QLatin1Char('\n'));
    } catch (...) {
        if (!self) co_return false;
        _error = api::errorText(std::current_exception());
    }
    setBusy(false);
    changed();
    co_return done;
}

QCoro::Task<bool> MailController::mutateInTurn(QString path, MailMutation mutation) {
    QPointer self(this);
    // A loop, because one ended change can wake several waiters and the first may start the next
    // change. The future is taken anew each round, as setBusy puts a fresh completer in place.
    while (self && _busy && !_disposed) {
        auto ended = _changeEnded.future();
        co_await std::move(ended);
    }
    if (!self || _disposed) co_return false;
    co_return co_await mutate(std::move(path), std::move(mutation));
}

// Asks the workspace to sync the unified role or the folder shown; mutate refreshes after it.
// Offline, or in drafts and outbox, there is nothing to sync and a plain refresh is made.
QCoro::Task<> MailController::sync() {
    const std::optional<int64_t> mailbox = mailboxId();
    if (!offline() && _view.startsWith(QLatin1String("role:"))) {
        MailMutation mutation{.body = Json::object()};
        const QString path = QStringLiteral("unified/") + roleOf(_view) + QStringLiteral("/sync");
        co_await mutate(path, std::move(mutation));
    } else if (!offline() && _view.startsWith(QLatin1String("folder:")) && mailbox) {
        MailMutation mutation{.body = Json{{"folder", JsonValues(folder()).number("id")}}};
        const QString path = QStringLiteral("mailboxes/") + QString::number(*mailbox) + QStringLiteral("/sync");
        co_await mutate(path, std::move(mutation));
    } else {
        co_await refresh();
    }
}

// Sends the ids in one request, without the busy flag and without a refresh. Failures, a closed
// session included, are thrown, so the caller must handle them and reload the list itself.
QCoro::Task<> MailController::moveToFolder(int64_t folderId, int64_t destinationId, QList<int64_t> ids) {
    QPointer<Session> session = _session;
    if (!session || !live()) throw api::cancelledError();
    Json slice = Json::array();
    for (const int64_t id : ids) slice.push_back(id);
    RequestOptions options{.method = QStringLiteral("POST"),
                           .body = Json{{"folder_id", folderId}, {"destination_id", destinationId}, {"ids", std::move(slice)}}};
    co_await session->client().request(QLatin1String(mail::kMovePath), std::move(options));
}

// Empties the list and the reader without loading anything; the rail, view and search stay.
void MailController::clearPage() {
    _page = Json::object();
    clearReader();
    changed();
}

void MailController::dispose() {
    if (_disposed) return;
    // Set before the completer is completed, so a waiter resumed in mutateInTurn sees it and
    // returns false without starting its change.
    _disposed = true;
    _changeEnded.complete();
    // Reads still under way become stale and drop their answers.
    _listGeneration.invalidate();
    _readerGeneration.invalidate();
    _refreshGeneration.invalidate();
    disconnect(_refreshSubscription);
    disconnect(this, &Notifier::changed, nullptr, nullptr);
}

// Threads ----------------------------------------------------------------------------------------

struct MailThreads::State {
    QPointer<Session> session;
    std::map<QString, Json> cache;
    std::map<QString, async::Completer<Json>> running;

    static QCoro::Task<Json> fetch(std::shared_ptr<State> state, QString key, int64_t mailboxId, QString threadId);
};

QCoro::Task<Json> MailThreads::State::fetch(std::shared_ptr<State> state, QString key, int64_t mailboxId,
                                            QString threadId) {
    if (!state->session) throw api::cancelledError();
    RequestOptions options{.timeout = kReadTimeout};
    const QString path = mail::path(QStringLiteral("mailboxes/")) + QString::number(mailboxId) +
                         QStringLiteral("/thread?thread_id=") + query::component(threadId);
    const Json reply = co_await state->session->client().request(path, std::move(options));
    Json rows = JsonValues(reply).list("messages");
    // Reached on success alone, so a failed conversation is not remembered and the next load asks
    // again.
    state->cache[key] = rows;
    co_return rows;
}

MailThreads::MailThreads(Session &session) : _state(std::make_shared<State>()) { _state->session = &session; }

QString MailThreads::key(int64_t mailboxId, const QString &threadId) {
    // Mailbox 7 and thread "a:b" give "7:a:b". The number has no colon, so the first colon ends it
    // and two pairs cannot share a key.
    return QString::number(mailboxId) + QLatin1Char(':') + threadId;
}

std::optional<Json> MailThreads::cached(int64_t mailboxId, const QString &threadId) const {
    const auto found = _state->cache.find(key(mailboxId, threadId));
    if (found == _state->cache.end()) return std::nullopt;
    return found->second;
}

// Answers from the cache, joins a request already running for the same conversation, or starts
// one, in that order.
QCoro::Task<Json> MailThreads::load(int64_t mailboxId, QString threadId) {
    const QString threadKey = key(mailboxId, threadId);
    if (const auto found = _state->cache.find(threadKey); found != _state->cache.end()) {
        // The rows are passed as a parameter, so the task holds its own copy and does not depend
        // on the cache entry.
        return [](Json rows) -> QCoro::Task<Json> { co_return rows; }(found->second);
    }
    if (const auto found = _state->running.find(threadKey); found != _state->running.end()) return found->second.future();
    async::Completer<Json> completer;
    // Entered before the fetch starts, so that later calls can join it and the erase at its end
    // finds it.
    _state->running.emplace(threadKey, completer);
    auto state = _state;
    // State and key are passed as parameters and not captured: a coroutine keeps its parameters
    // across waits, while the captures would go with the lambda object.
    async::completeWith(completer, [](std::shared_ptr<State> state, QString key, int64_t mailboxId,
                                      QString threadId) -> QCoro::Task<Json> {
        std::exception_ptr failure;
        Json rows;
        try {
            rows = co_await State::fetch(state, key, mailboxId, threadId);
        } catch (...) {
            failure = std::current_exception();
        }
        // Erased on failure as well, or later calls would keep joining a request that has already
        // failed.
        state->running.erase(key);
        if (failure) std::rethrow_exception(failure);
        co_return rows;
    }(state, threadKey, mailboxId, threadId));
    return completer.future();
}

void MailThreads::clear() { _state->cache.clear(); }
