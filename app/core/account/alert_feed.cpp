/*
 * Polls one account for new items and hands them out as alerts. poll() turns away callers that
 * cannot be served and lets the single flight start pollOnce, which reads the stored cursor,
 * fetches, delivers the alerts one by one and stores the new cursor last.
 */
#include "core/account/alert_feed.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/store/storage.h"

namespace {

// One poll. It holds copies of everything it uses and only a guarded pointer to the session, so
// it may go on after the feed is gone.
QCoro::Task<> pollOnce(QPointer<Session> session, AlertFeed::Source source, AlertFeed::Deliver deliver,
                       AlertFeed::Active active) {
    const std::function<bool()> stillActive = [session, active] {
        return session && !session->isClosed() && active();
    };
    const std::shared_ptr<Store> store = session->sharedStore();
    const QString key = session->keyPrefix() + QLatin1String(source.cursorKey);
    const std::optional<QString> stored = co_await store->read(key);
    // A stored text that is no number counts as no cursor, so that poll only records a new one.
    const std::optional<int64_t> cursor =
        stored ? api::tryParseInteger(stored->toStdString()) : std::optional<int64_t>();
    if (!session || session->isClosed()) co_return;

    const std::optional<AlertFeed::Found> found = co_await source.fetch(session, cursor, stillActive);
    if (!found || !stillActive()) co_return;
    if (cursor) {
        for (const Json &candidate : found->candidates) {
            if (!stillActive()) co_return;
            std::optional<Json> payload = source.alert(candidate, *cursor, session->me());
            if (!payload) continue;
            co_await deliver(std::move(*payload));
        }
        if (!stillActive()) co_return;
    }
    if (!found->cursor) co_return;
    // Written after the last delivery: with 40 stored and 43 found, a poll stopped midway leaves
    // 40, and the next one offers the same candidates again.
    co_await store->write(key, QString::number(*found->cursor));
}

} // namespace

AlertFeed::AlertFeed(Session &session, Source source) : _session(&session), _source(std::move(source)) {}

AlertFeed::~AlertFeed() = default;

QCoro::Task<> AlertFeed::poll(Deliver deliver, Active active) {
    const QPointer<Session> session = _session;
    if (!session || session->isClosed() || !active() || (_source.available && !_source.available(*session))) {
        return async::done();
    }
    return _running.run([session, source = _source, deliver = std::move(deliver), active = std::move(active)] {
        return pollOnce(session, source, deliver, active);
    });
}

QCoro::Task<> AlertFeed::close() {
    if (!_running.running()) co_return;
    try {
        // The empty function is not called: a running flight is joined, not started anew.
        co_await _running.run({});
    } catch (...) {
        // The poll's failure belonged to its caller.
    }
}
