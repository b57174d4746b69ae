#pragma once
// A per-account poller that turns what is new on the server into alert payloads for the
// notification hub, which deduplicates them and raises toasts. The desktop has no push channel,
// so the hub polls. Each module's feed (new mail, workspace notifications) says what to fetch and
// what an alert of it is; the feed does the rest, once:
//  - it keeps in the account's store a cursor, the highest id it has dealt with, so a restart
//    raises no old alerts; the very first poll of an account only records it (a baseline);
//  - one poll runs at a time: a second caller awaits the running one;
//  - it stops as soon as the session closes or the caller is no longer active, and a failed
//    request fails the poll with the cursor unchanged;
//  - it lives in a slot of the account's session, which closes it when it closes.

#include "core/account/session_components.h"
#include "core/base/async.h"
#include "core/base/json.h"

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Session;

namespace alert_feed {
// Whole seconds between two polls of one account's feed by the notification hub.
inline constexpr int kPollSeconds = 30;
} // namespace alert_feed

class AlertFeed : public SessionComponent {
public:
    // Takes an alert payload; the next alert waits for it.
    using Deliver = std::function<QCoro::Task<>(Json payload)>;
    // Whether the caller still wants alerts (the hub: while it is not closed).
    using Active = std::function<bool()>;

    // What one fetch found.
    struct Found {
        // In the order their alerts are raised; each becomes an alert through Source::alert.
        std::vector<Json> candidates{};
        // The cursor to store afterwards; none keeps the stored one.
        std::optional<int64_t> cursor{};
    };

    struct Source {
        // Under the account key prefix: the decimal text of the cursor.
        const char *cursorKey = nullptr;
        // Whether the account has what the feed polls for; a poll without completes at once.
        std::function<bool(const Session &)> available{};
        // Reads what is new since the cursor (none on the baseline poll). None when the reply says
        // nothing usable, or when stillActive() turned false on the way.
        std::function<QCoro::Task<std::optional<Found>>(QPointer<Session> session, std::optional<int64_t> cursor,
                                                        std::function<bool()> stillActive)>
            fetch;
        // The alert payload of a candidate for the account whose profile document is `me`; none
        // when the candidate raises no alert.
        std::function<std::optional<Json>(const Json &candidate, int64_t cursor, const Json &me)> alert;
    };

    ~AlertFeed() override;

    // The poll in progress, or a new one; completes at once when the session is closed, the caller
    // is not active or the feed is not available to the account. A failed request fails it with
    // the cursor unchanged.
    QCoro::Task<> poll(Deliver deliver, Active active);
    bool polling() const { return _running.running(); }

    // Waits for a running poll, ignoring its failure.
    QCoro::Task<> close() override;

protected:
    AlertFeed(Session &session, Source source);

private:
    QPointer<Session> _session;
    Source _source;
    async::SingleFlight<> _running;
};
