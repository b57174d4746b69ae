#pragma once
// One signed-in account's workspace notifications ("activity"): the unread count, the first pages
// of the list (all, or only the unread ones) and the marking of one or all of them as read.
//
// The list is a model keyed by id (model()): a new first page becomes row inserts, removes, moves
// and changes, a next page inserts at the end, and a read marking shows on its rows at once, to be
// confirmed or rolled back when the server answers. Views show it through ActivityFilterModel.
//
// Made on first use (ActivityInbox::of) and closed when the account's session closes.
// The notification hub and the main window start it; the activity screen and the rail's badge
// listen to changed(). Loads, count refreshes and read markings overlap only through the
// generation counter: a reply is used only while the generation it started under is current, so a
// newer load, a marking or close() makes every older reply stale.
//
//     ActivityInbox &inbox = ActivityInbox::of(session);
//     inbox.start();                                  // count now, then on the session's refreshes
//     co_await inbox.reload(true);                    // first page of the unread ones
//     co_await inbox.markRead(42);                    // fails when the server does not confirm

#include "core/account/session_components.h"
#include "core/activity/activity_list_model.h"
#include "core/base/async.h"
#include "core/base/json.h"
#include "core/base/notifier.h"
#include "core/base/owner_tests.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

class Session;

namespace activity {

inline constexpr auto kListPath = "/api/v1/notifications";
inline constexpr auto kUnreadCountPath = "/api/v1/notifications/unread-count";
inline constexpr int kPageSize = 25;
// A refresh signal this soon after the last load or count refresh is ignored.
inline constexpr int kRefreshSpacingSeconds = 15;

QString loadFailedMessage();    // "Activity could not be loaded from this workspace."
QString moreFailedMessage();    // "More activity could not be loaded."
QString readUnconfirmedMessage(); // "The read status could not be confirmed. Refresh to check."

// Whether a notification map counts as read: "read" true or 1.
bool isRead(const Json &item);

// The title of a notification, "Workspace update" when it has none.
QString itemTitle(const Json &item);

// The display form of an ISO-8601 date-time in local time, "d MMM yyyy · h:mm a" (for example
// "2 Mar 2026 · 9:15 AM"); empty when the text does not parse.
QString activityDate(const QString &text);

} // namespace activity

class ActivityInbox : public Notifier {
    Q_OBJECT
public:
    explicit ActivityInbox(Session &session, QObject *parent = nullptr);
    ~ActivityInbox() override;
    // The account's inbox, made on first use and closed after every other store of the session.
    static ActivityInbox &of(Session &session);

    // Follows the session's refresh signal and reads the count at once; a second call does nothing.
    void start();
    // Re-reads the unread count, unless anything else runs. Never fails (see error()).
    QCoro::Task<> refresh();
    // Loads the first page, superseding a running load or count refresh; with a filter given, the
    // list switches to it (emptied at once when it changes). Never fails (see error()).
    QCoro::Task<> reload(std::optional<bool> onlyUnread = std::nullopt);
    // Loads the next page while there is one and nothing else runs. Never fails (see error()).
    QCoro::Task<> more();
    // Marks one notification (id 1 or more), or all when none, as read. Fails with the error when
    // the server does not confirm; does nothing while a marking runs.
    QCoro::Task<> markRead(std::optional<int64_t> id = std::nullopt);
    // Final: replies arriving afterwards are dropped and nobody is notified any more.
    void close();

    // Views that show the list register a test under themselves; an empty test removes it. A test
    // is dropped with its owner.
    void setVisibility(QObject *owner, std::function<bool()> test);
    // Whether any registered view shows the list now.
    bool visible() const;

    // Not closed, and the session not closed either.
    bool live() const;

    // The notification maps in server order, with the read markings the server confirmed.
    Json items() const { return _model->items(); }
    // The same list for views; it lives as long as the inbox.
    ActivityListModel *model() const { return _model; }
    int64_t unread() const { return _unread; }
    bool loaded() const { return _loaded; }
    const std::optional<qint64> &lastLoad() const { return _lastLoad; }
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    bool marking() const { return _marking; }
    bool hasMore() const { return _hasMore; }
    bool onlyUnread() const { return _onlyUnread; }
    bool listLoaded() const { return _listLoaded; }
    bool listStale() const { return _listStale; }
    bool closed() const { return _closed; }
    const QString &error() const { return _error; }
    int page() const { return _page; }
    const std::optional<QString> &cursor() const { return _cursor; }

private:
    void onRefreshSignal();
    void failed(const std::exception_ptr &error);
    void notify();
    bool current(uint64_t generation) const { return live() && _generation.isCurrent(generation); }
    qint64 now() const;

    QPointer<Session> _session;
    OwnerTests<> _visibility;
    ActivityListModel *_model;
    int64_t _unread = 0;
    int _page = 1;
    async::Generation _generation;
    bool _loaded = false;
    std::optional<qint64> _lastLoad;
    bool _loading = false;
    bool _loadingMore = false;
    bool _marking = false;
    bool _hasMore = false;
    bool _onlyUnread = false;
    bool _listLoaded = false;
    bool _listStale = false;
    bool _closed = false;
    QString _error;
    std::optional<QString> _cursor;
    std::optional<QMetaObject::Connection> _subscription;
    std::optional<qint64> _lastAttempt;
};

namespace activity {
// The account's inbox as a store of the activity module.
SessionPlug store();
} // namespace activity

namespace activity_inbox {

// Closed after the alert feeds that fill it.
inline constexpr SessionComponentKind kComponent{.name = "activity", .close = ClosePhase::Last};

} // namespace activity_inbox
