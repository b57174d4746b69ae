/*
 * Shows the saved messages as a searchable list and removes single ones. A Resource supplies the
 * document, apply copies its messages into _model without those in _removed, and _shown filters
 * that model by the search text. unsave marks a message in _running while its request is under
 * way, then in _removed, which hides it until a live document stops listing it.
 */
#include "core/people/saved_messages.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/net/api_client.h"
#include "core/people/people_api.h"

namespace saved_messages {

QString title(const Json &message) { return JsonValues(message).text("conversation_title", QStringLiteral("Conversation")); }
QString body(const Json &message) { return JsonValues(message).text("body", QStringLiteral("Attachment")); }

} // namespace saved_messages

void SavedFilterModel::setSearch(const QString &text) {
    // An unchanged text returns early, which spares filtering the rows again.
    if (text == _search) return;
    _search = text;
    invalidateFilter();
}

bool SavedFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const {
    if (_search.isEmpty()) return true;
    auto *rows = qobject_cast<JsonRowsModel *>(sourceModel());
    if (!rows) return true;
    const Json &message = rows->record(sourceRow);
    const JsonValues values(message);
    // The raw fields are searched, without the fallbacks the rows display, so a message shown as
    // "Attachment" for want of a body is not found by that word. The space keeps the end of the
    // body and the start of the title from reading as one word.
    const QString haystack = values.text("body") + QLatin1Char(' ') + values.text("conversation_title");
    return haystack.toLower().contains(_search.toLower());
}

SavedMessages::SavedMessages(Session &session, std::function<bool()> visibleWhen, QObject *parent)
    : Notifier(parent), _session(&session) {
    _model = new JsonRowsModel(
        [this](const Json &message) {
            const int64_t id = JsonValues(message).number("id");
            JsonRowsModel::Look look;
            look.title = saved_messages::title(message);
            look.subtitle = saved_messages::body(message);
            look.subtitleLines = 4;
            look.trailingGlyph = 0xF227; // the menu glyph
            look.trailingButton = true;
            // _running is not part of the record, so each change to it needs a relook() before the
            // button follows.
            look.trailingEnabled = !_running.contains(id);
            look.accessibleName = look.title + QStringLiteral(", ") + look.subtitle;
            return look;
        },
        {}, this);
    _shown = new SavedFilterModel(this);
    _shown->setSourceModel(_model);
    _resource = new Resource(session, QString::fromLatin1(people_api::kSavedPath),
                             {.cache = true, .visibleWhen = std::move(visibleWhen)}, this);
    connect(_resource, &Notifier::changed, this, &SavedMessages::apply);
    connect(_resource, &Resource::loaded, this, &SavedMessages::apply);
    // Fills the model with whatever the resource already holds, without waiting for a signal.
    apply();
}

SavedMessages::~SavedMessages() { dispose(); }

void SavedMessages::dispose() {
    if (_resource) _resource->dispose();
}

QCoro::Task<> SavedMessages::reload() {
    if (!_resource) co_return;
    co_await _resource->reload();
}

void SavedMessages::apply() {
    const SharedJson &data = _resource->data();
    // A live document that no longer lists a removed message confirms the removal: forget it.
    if (data && !_resource->stale() && !_removed.isEmpty()) {
        // If message 8 was removed, a stale document that still lists it proves nothing and 8
        // stays hidden. Once a live one omits it, 8 is forgotten, so saving it again later makes
        // it show.
        QSet<int64_t> listed;
        for (const Json &message : JsonValues(*data).list("messages")) listed.insert(JsonValues(message).number("id"));
        // erase returns the next position, so the iterator advances by hand only past ids that are
        // kept.
        for (auto it = _removed.begin(); it != _removed.end();) {
            if (!listed.contains(*it)) it = _removed.erase(it);
            else ++it;
        }
    }
    // Without a document the array stays empty and setRows clears the list.
    Json rows = Json::array();
    if (data) {
        for (const Json &message : JsonValues(*data).list("messages")) {
            if (_removed.contains(JsonValues(message).number("id"))) continue;
            rows.push_back(message);
        }
    }
    _model->setRows(rows);
    Q_EMIT changed();
}

QCoro::Task<> SavedMessages::unsave(int64_t messageId) {
    // The server path is a toggle, so a second request for the same message would save it again. A
    // repeat call while the first runs therefore ends here.
    if (_running.contains(messageId) || !_session) co_return;
    // This object and the session can each be destroyed during a wait. The guards are locals of
    // the coroutine, so they can be tested afterwards without touching members.
    QPointer self(this);
    QPointer<Session> session = _session;
    _running.insert(messageId);
    _model->relook();
    Q_EMIT changed();
    try {
        RequestOptions options{.method = QStringLiteral("POST")};
        co_await session->client().request(people_api::savePath(messageId), std::move(options));
        if (!self) co_return;
        // Reached only when the request succeeded; after a failed one the row stays. Marking the
        // message before apply() hides it at once, ahead of the reload.
        _removed.insert(messageId);
        apply();
        co_await _resource->reload();
        // The local guard is used because the reload was another wait, after which _session may no
        // longer exist.
        if (session) session->refresh();
    } catch (...) {
        // The text is taken inside the handler, where the current exception is still available.
        const QString text = api::errorText(std::current_exception());
        if (self) _error = text;
    }
    if (!self) co_return;
    // Success and failure both arrive here, so the button of a row that is still listed becomes
    // usable again.
    _running.remove(messageId);
    _model->relook();
    apply();
}
