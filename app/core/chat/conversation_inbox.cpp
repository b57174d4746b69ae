/*
 * Holds the rules by which a conversation map is shown, and the controller that carries a row
 * action to the server. When the session's inbox resource changes, documentChanged hands a new
 * document to the model and passes the notice on. run() shows the expected result as a model
 * override, posts the action and reloads that resource, so fresh data arrives by the same path; a
 * failure undoes the override. The session is held weakly, and the state accessors return plain
 * defaults once it is gone.
 */
#include "core/chat/conversation_inbox.h"

#include "core/account/chat_paths.h"
#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_module.h"
#include "core/net/api_client.h"

#include <QDateTime>
#include <QLocale>
#include <exception>

namespace conversation_inbox {

namespace {
const QString kChannel = QStringLiteral("channel");
} // namespace

QString filterLabel(Filter filter) {
    switch (filter) {
    case Filter::all: return QStringLiteral("All");
    case Filter::unread: return QStringLiteral("Unread");
    case Filter::favourites: return QStringLiteral("Favourites");
    case Filter::groups: return QStringLiteral("Groups");
    }
    return {};
}

Json conversationsOf(const Json *document) {
    if (!document) return Json::array();
    return api::rows(JsonValues(*document).list("conversations"));
}

std::optional<int64_t> peerOf(const Json &conversation) {
    const JsonValues values(conversation);
    if (values.text("type") != QLatin1String("direct") || values.flag("is_self_note")) return std::nullopt;
    const int64_t peer = values.number("peer_id");
    return peer > 0 ? std::optional(peer) : std::nullopt;
}

QString previewOf(const Json &conversation) {
    const JsonValues values(conversation);
    // An empty "preview" string is shown as it is; only null falls back to the topic.
    if (values.value("preview").is_null()) return values.text("topic");
    return values.text("preview");
}

QString rowDate(const QString &isoTime) {
    const auto time = api::isoTime(isoTime);
    if (!time) return {};
    // The day is taken after the change to local time: 23:30 UTC on 4 March gives 5 March in a
    // zone two hours ahead.
    return QLocale().toString(time->toLocalTime().date(), QStringLiteral("MMM d"));
}

std::vector<MenuEntry> menuEntries(const Json &conversation) {
    const JsonValues values(conversation);
    // The same test as the unread filter, so a row listed there offers "Mark read", even when only
    // the mark is set and the count is 0.
    const bool unread = values.number("unread") > 0 || values.flag("marked_unread");
    return {
        {values.flag("favorite") ? QStringLiteral("Remove favourite") : QStringLiteral("Favourite"),
         QStringLiteral("favorite")},
        {values.flag("muted") ? QStringLiteral("Unmute") : QStringLiteral("Mute"), QStringLiteral("mute")},
        unread ? MenuEntry{QStringLiteral("Mark read"), QStringLiteral("read")}
               : MenuEntry{QStringLiteral("Mark unread"), QStringLiteral("unread")},
        {values.text("type") == kChannel ? QStringLiteral("Leave group") : QStringLiteral("Remove conversation"),
         QStringLiteral("leave")},
    };
}

Json optimistic(Json conversation, const QString &action) {
    // Anything but a map becomes an empty map, so that the writes by key below have an object to
    // go into.
    if (!conversation.is_object()) conversation = Json::object();
    const JsonValues values(conversation);
    if (action == QLatin1String("favorite")) {
        conversation["favorite"] = !values.flag("favorite");
    } else if (action == QLatin1String("mute")) {
        conversation["muted"] = !values.flag("muted");
    } else if (action == QLatin1String("unread")) {
        conversation["marked_unread"] = true;
    } else if (action == QLatin1String("read")) {
        // Both values are reset, because either one alone would keep the row unread.
        conversation["unread"] = 0;
        conversation["marked_unread"] = false;
    }
    return conversation;
}

} // namespace conversation_inbox

ConversationInbox::ConversationInbox(Session &session, QObject *parent) : Notifier(parent), _session(&session) {
    connect(&chat::inbox(session), &Notifier::changed, this, &ConversationInbox::documentChanged);
    // The resource may already hold a document, and the signal only tells of later changes.
    documentChanged();
}

ConversationInbox::~ConversationInbox() = default;

Resource *ConversationInbox::resource() const { return _session ? &chat::inbox(*_session) : nullptr; }

void ConversationInbox::documentChanged() {
    Resource *list = resource();
    if (!list) return;
    // The resource keeps its document while replies equal it: the same document is nothing new,
    // and the rows keep what running actions show.
    if (const SharedJson &data = list->data(); data != _document) {
        _document = data;
        static const Json kNone = Json::array();
        // Without data the model gets an empty list, which clears its rows.
        _model.setConversations(data ? JsonValues(*data).value("conversations") : kNone);
    }
    // Sent for an unchanged document too, since loading, error or offline may be what changed.
    notifyChanged();
}

bool ConversationInbox::loading() const { return resource() && resource()->loading(); }

QString ConversationInbox::error() const { return resource() ? resource()->error() : QString(); }

bool ConversationInbox::offline() const { return resource() && resource()->offline(); }

bool ConversationInbox::hasData() const { return resource() && resource()->data(); }

QCoro::Task<> ConversationInbox::reload() {
    if (Resource *list = resource(); list && !_session->isClosed()) return list->reload();
    return async::done();
}

void ConversationInbox::startReload() { async::spawn(reload()); }

// The id and action are taken by value because the coroutine still uses them after it has been
// suspended.
QCoro::Task<bool> ConversationInbox::run(int64_t id, QString action) {
    if (_running.contains(id)) co_return false;
    // This object can be destroyed while a request is awaited, so after the first co_await members
    // are touched only once self has been checked.
    QPointer self(this);
    _running.insert(id);
    std::optional<ConversationListModel::Override> shown;
    if (action != QLatin1String("leave")) {
        if (const std::optional<int> row = _model.rowOf(id)) {
            // Starts from the conversation as shown, including an earlier override, so a toggle
            // flips what the user sees.
            shown = _model.setOverride(id, conversation_inbox::optimistic(_model.conversation(*row), action));
        }
    }

    std::exception_ptr failure;
    try {
        // A copy in the coroutine's own frame: _session is gone when this object is, while the
        // copy still tells whether the session lives. It is checked again after each wait.
        const QPointer<Session> session = _session;
        // Thrown inside the try block, so the override already shown is rolled back as for a
        // refused request.
        if (!session || session->isClosed()) throw api::networkError();
        const QString path = chat_paths::conversation(id, action);
        RequestOptions options{.method = QStringLiteral("POST")};
        co_await session->client().request(path, std::move(options));
        if (session) co_await chat::inbox(*session).reload();
        if (self && action == QLatin1String("leave")) Q_EMIT left(id);
        if (session) session->refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // Needed on success and failure alike: an id left in the set would make later calls for
        // that conversation return false.
        _running.remove(id);
        if (failure && shown) _model.rollBack(*shown);
    }
    if (failure) std::rethrow_exception(failure);
    co_return true;
}
