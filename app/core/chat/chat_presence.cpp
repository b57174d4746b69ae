/*
 * Keeps a map from peer id to status text, filled by batched requests for the peers found in the
 * inbox document. The inbox's loaded signal and the session tick both go through update(), which
 * checks that loading is wanted and spawns reload(). One reload runs at a time; a request that
 * comes meanwhile sets _loadAgain, which withholds the running result and starts another round.
 * Changes to the map go through replace(), so changed() fires only for a real difference.
 */
#include "core/chat/chat_presence.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/text_rules.h"
#include "core/chat/chat_module.h"
#include "core/chat/conversation_inbox.h"
#include "core/net/api_client.h"

#include <QSet>
#include <QStringList>
#include <vector>

namespace chat_presence {

QString presenceLabel(const std::optional<QString> &status) {
    if (!status) return {};
    return text_rules::capitalizeFirst(status->trimmed());
}

} // namespace chat_presence

ChatPresence::ChatPresence(Session &session, std::function<bool()> shouldLoad, QObject *parent)
    : Notifier(parent), _session(&session), _shouldLoad(std::move(shouldLoad)), _inbox(&chat::inbox(session)) {
    _refresh = connect(_inbox, &Resource::loaded, this, &ChatPresence::update);
    _tick = connect(&session, &Session::ticks, this, [this] {
        if (!_session) return;
        const qint64 now = _session->clock().nowMs();
        // Limits the tick only; an inbox load goes straight to update(). With a load begun at
        // 10000 ms, a tick at 21999 is skipped and one at 22000 passes.
        if (_lastLoadMs && now - *_lastLoadMs < std::chrono::milliseconds(chat_presence::kTickInterval).count()) return;
        update();
    });
    // The inbox may already hold data, in which case no loaded signal would come to start the
    // first load.
    update();
}

ChatPresence::~ChatPresence() { _alive = false; }

std::optional<int64_t> ChatPresence::peer(const Json &conversation) { return conversation_inbox::peerOf(conversation); }

std::optional<QString> ChatPresence::statusFor(const Json &conversation) const {
    const auto id = peer(conversation);
    if (!id) return std::nullopt;
    const auto found = _statuses.constFind(*id);
    return found == _statuses.constEnd() ? std::nullopt : std::optional(*found);
}

bool ChatPresence::open() const { return _alive && _session && !_session->isClosed(); }

void ChatPresence::update() {
    if (!open() || !_session->foreground()) return;
    if (_shouldLoad && !_shouldLoad()) return;
    async::spawn(reload());
}

// Does nothing once disposed or when the session is closed, so a late reply cannot notify the
// owner.
void ChatPresence::replace(QHash<int64_t, QString> statuses) {
    if (!open() || statuses == _statuses) return;
    _statuses = std::move(statuses);
    notifyChanged();
}

QCoro::Task<> ChatPresence::reload() {
    if (!open()) co_return;
    QPointer self(this);
    Resource *inbox = _inbox;
    if (!inbox || !inbox->data() || inbox->stale() || !inbox->error().isEmpty()) {
        // Without a current list the statuses are cleared at once. If a load is running, the flag
        // keeps its result from refilling the map and makes it start over.
        _loadAgain = _loading;
        replace({});
        co_return;
    }
    if (_loading) {
        _loadAgain = true;
        co_return;
    }
    std::vector<int64_t> ids;
    QSet<int64_t> seen;
    for (const Json &conversation : conversation_inbox::conversationsOf(inbox->data().get())) {
        const auto id = peer(conversation);
        if (!id || seen.contains(*id)) continue;
        seen.insert(*id);
        ids.push_back(*id);
    }
    const QPointer<Session> session = _session;
    _loading = true;
    _lastLoadMs = session->clock().nowMs();
    QHash<int64_t, QString> result;
    bool failed = false;
    bool stopped = false;
    // With 450 ids this sends three requests, of 200, 200 and 50. The result is published only
    // after the last one, so views never see a half-filled map.
    for (size_t first = 0; first < ids.size(); first += chat_presence::kBatch) {
        if (!self || !_alive || !session || session->isClosed()) {
            stopped = true;
            break;
        }
        const size_t end = std::min(ids.size(), first + chat_presence::kBatch);
        QStringList parameters;
        for (size_t i = first; i < end; ++i) parameters << QStringLiteral("user_ids[]=") + QString::number(ids[i]);
        const QString path = QLatin1String(chat_presence::kPath) + QLatin1Char('?') + parameters.join(QLatin1Char('&'));
        Json reply;
        try {
            reply = co_await session->client().request(path);
        } catch (...) {
            failed = true;
        }
        // The object may have been destroyed during the wait, so this comes before any use of a
        // member.
        if (!self) co_return;
        if (failed) break;
        const Json presence = JsonValues(reply).obj("presence");
        for (size_t i = first; i < end; ++i) {
            // Only the asked ids are read; anything else the reply holds is ignored.
            const Json &entry = JsonValues(presence).value(std::to_string(ids[i]));
            const Json &status = JsonValues(entry).value("status");
            const QString text = status.is_string() ? json::toQString(status.get<std::string>()).trimmed() : QString();
            // Every asked id gets an entry, so statusFor() returning none means the peer was not
            // part of the last published load.
            result.insert(ids[i], text.isEmpty() ? QLatin1String(chat_presence::kOffline) : text);
        }
    }
    if (!self) co_return;
    if (failed) replace({});
    else if (!stopped && !_loadAgain) replace(std::move(result));
    _loading = false;
    // The flag is cleared before the new round; left set, it would withhold that round's result
    // too.
    if (_loadAgain && open()) {
        _loadAgain = false;
        async::spawn(reload());
    }
}

// A reload still waiting for its reply stops before the next batch, because the loop tests _alive.
void ChatPresence::dispose() {
    _alive = false;
    disconnect(_refresh);
    disconnect(_tick);
}
