#include "core/activity/activity_inbox.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/base/local_time.h"
#include "core/base/query.h"
#include "core/net/api_client.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <stdexcept>
#include <utility>

namespace activity {

QString loadFailedMessage() { return QStringLiteral("Activity could not be loaded from this workspace."); }
QString moreFailedMessage() { return QStringLiteral("More activity could not be loaded."); }
QString readUnconfirmedMessage() { return QStringLiteral("The read status could not be confirmed. Refresh to check."); }

bool isRead(const Json &item) { return api::flagOf(JsonValues(item).value("read")); }

QString itemTitle(const Json &item) {
    const Json &title = JsonValues(item).value("title");
    if (title.is_null()) return QStringLiteral("Workspace update");
    return JsonValues(item).text("title");
}

QString activityDate(const QString &text) {
    QString normalised = text.trimmed();
    if (normalised.isEmpty()) return {};
    // A space may stand between date and time; fractions finer than milliseconds are dropped.
    static const QRegularExpression spaced(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d)"));
    normalised.replace(spaced, QStringLiteral("\\1T\\2"));
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    normalised.replace(fraction, QStringLiteral("\\1"));
    const QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!parsed.isValid()) return {};
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(local_time::of(parsed), QStringLiteral("d MMM yyyy \u00B7 h:mm AP"));
}

} // namespace activity

namespace {

// A count the server sent as a number; a real number counts by its whole part.
int64_t countOf(const Json &value) {
    return value.is_number_float() ? static_cast<int64_t>(value.get<double>()) : api::numberOf(value);
}

// The next_cursor text, none when absent or empty.
std::optional<QString> cursorOf(const Json &reply) {
    const QString cursor = JsonValues(reply).text("next_cursor");
    if (cursor.isEmpty()) return std::nullopt;
    return cursor;
}

QString listPath(const QString &pageSelector, bool onlyUnread) {
    QString path = QLatin1String(activity::kListPath) + QStringLiteral("?per_page=") + QString::number(activity::kPageSize) +
                   QLatin1Char('&') + pageSelector;
    if (onlyUnread) path += QStringLiteral("&unread_only=1");
    return path;
}

bool isAccessRefused(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &api) {
        return api.status() == 401 || api.status() == 403;
    } catch (...) {
    }
    return false;
}

} // namespace

ActivityInbox::ActivityInbox(Session &session, QObject *parent)
    : Notifier(parent), _session(&session), _model(new ActivityListModel(this)) {}

ActivityInbox::~ActivityInbox() = default;

bool ActivityInbox::live() const {
    return !_closed && _session && !_session->isClosed();
}

qint64 ActivityInbox::now() const {
    return _session ? _session->clock().nowMs() : 0;
}

void ActivityInbox::notify() {
    if (live()) notifyChanged();
}

void ActivityInbox::start() {
    if (_subscription || !live()) return;
    _subscription = connect(_session.data(), &Session::refreshes, this, &ActivityInbox::onRefreshSignal);
    async::spawn(refresh());
}

void ActivityInbox::onRefreshSignal() {
    if (_lastAttempt && (now() - *_lastAttempt) / 1000 < activity::kRefreshSpacingSeconds) return;
    async::spawn(refresh());
}

// --- count ---------------------------------------------------------------------------------------

QCoro::Task<> ActivityInbox::refresh() {
    if (!live() || _loading || _loadingMore || _marking) co_return;
    QPointer self(this);
    _loading = true;
    _lastAttempt = now();
    const uint64_t generation = _generation.next();
    try {
        const Json reply = co_await _session->client().request(QLatin1String(activity::kUnreadCountPath));
        if (self && current(generation)) {
            const Json &unread = JsonValues(reply).value("unread");
            // A count in any other form says nothing about the account; the last one stays.
            if (unread.is_number()) {
                const int64_t count = countOf(unread);
                if (_listLoaded && count != _unread) _listStale = true;
                _unread = count;
                _loaded = true;
                _lastLoad = now();
                _error.clear();
            }
        }
    } catch (...) {
        if (self && current(generation)) failed(std::current_exception());
    }
    if (self && current(generation)) {
        _loading = false;
        notify();
    }
}

// --- first page ----------------------------------------------------------------------------------

QCoro::Task<> ActivityInbox::reload(std::optional<bool> onlyUnread) {
    if (!live() || _marking) co_return;
    QPointer self(this);
    const bool switching = onlyUnread && *onlyUnread != _onlyUnread;
    if (onlyUnread) _onlyUnread = *onlyUnread;
    const uint64_t generation = _generation.next();
    _loading = true;
    _loadingMore = false;
    _error.clear();
    _lastAttempt = now();
    auto request = _session->client().request(listPath(QStringLiteral("page=1"), _onlyUnread));
    // Emptied once the state says a load runs, so views watching the rows never take the empty
    // list for the answer.
    if (switching) _model->clear();
    notify();
    try {
        const Json reply = co_await std::move(request);
        if (self && current(generation)) {
            const JsonValues values(reply);
            const Json &list = values.value("notifications");
            const Json &unread = values.value("unread");
            if (!list.is_array() || !unread.is_number()) throw FormatException(activity::loadFailedMessage());
            _model->assign(list);
            _unread = countOf(unread);
            _loaded = true;
            _lastLoad = now();
            _hasMore = values.flag("has_more");
            _page = 1;
            _cursor = cursorOf(reply);
            _listLoaded = true;
            _listStale = false;
        }
    } catch (...) {
        if (self && current(generation)) failed(std::current_exception());
    }
    if (self && current(generation)) {
        _loading = false;
        notify();
    }
}

// --- next page -----------------------------------------------------------------------------------

QCoro::Task<> ActivityInbox::more() {
    if (!live() || !_hasMore || _loading || _loadingMore || _marking) co_return;
    QPointer self(this);
    // Not raised: a first-page load, count refresh or marking started meanwhile makes this stale.
    const uint64_t generation = _generation.current();
    _loadingMore = true;
    const QString selector = _cursor ? QStringLiteral("cursor=") + query::component(*_cursor)
                                     : QStringLiteral("page=") + QString::number(_page + 1);
    auto request = _session->client().request(listPath(selector, _onlyUnread));
    notify();
    try {
        const Json reply = co_await std::move(request);
        if (self && current(generation)) {
            const JsonValues values(reply);
            const Json &list = values.value("notifications");
            if (!list.is_array()) throw FormatException(activity::moreFailedMessage());
            _model->append(list);
            _hasMore = values.flag("has_more");
            _page += 1;
            _cursor = cursorOf(reply);
            _error.clear();
        }
    } catch (...) {
        if (self && current(generation)) failed(std::current_exception());
    }
    if (self && current(generation)) {
        _loadingMore = false;
        notify();
    }
}

// --- read marking --------------------------------------------------------------------------------

QCoro::Task<> ActivityInbox::markRead(std::optional<int64_t> id) {
    if (!live() || _marking || (id && *id < 1)) co_return;
    QPointer self(this);
    _marking = true;
    _loading = false;
    _loadingMore = false;
    _generation.next(); // running loads are dropped
    _error.clear();
    const QString path = id ? QLatin1String(activity::kListPath) + QLatin1Char('/') + QString::number(*id) +
                                  QStringLiteral("/read")
                            : QLatin1String(activity::kListPath) + QStringLiteral("/read-all");
    RequestOptions options{.method = QStringLiteral("POST")};
    auto request = _session->client().request(path, std::move(options));
    // Shown read at once; confirmed or rolled back when the server answers.
    _model->markPending(id);
    notify();
    std::exception_ptr failure;
    try {
        const Json reply = co_await std::move(request);
        if (!self || !live()) co_return;
        const Json &unread = JsonValues(reply).value("unread");
        if (!unread.is_number()) throw FormatException(activity::readUnconfirmedMessage());
        _unread = countOf(unread);
        _loaded = true;
        _lastLoad = now();
        _model->confirmRead(id);
        _marking = false;
        notify();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _model->rollBack();
        if (live()) failed(failure);
        _marking = false;
        notify();
    }
    std::rethrow_exception(failure);
}

// --- failures, visibility, closing ---------------------------------------------------------------

void ActivityInbox::failed(const std::exception_ptr &error) {
    _error = api::errorText(error);
    if (!isAccessRefused(error)) return;
    // The account may no longer see its activity: nothing of it stays on screen.
    _model->clear();
    _unread = 0;
    _loaded = true;
    _lastLoad = now();
    _hasMore = false;
}

void ActivityInbox::setVisibility(QObject *owner, std::function<bool()> test) {
    _visibility.set(owner, std::move(test));
}

bool ActivityInbox::visible() const {
    return _visibility.any();
}

void ActivityInbox::close() {
    if (_closed) return;
    _closed = true;
    _generation.invalidate();
    if (_subscription) disconnect(*_subscription);
    _visibility.clear();
}

namespace {

// The activity inbox in its slot: closed after every store and queue.
class ActivityPart final : public SessionComponent {
public:
    explicit ActivityPart(Session &session) : inbox(session) {}

    QCoro::Task<> close() override {
        inbox.close();
        co_return;
    }

    ActivityInbox inbox;
};

} // namespace

ActivityInbox &ActivityInbox::of(Session &session) {
    auto *part = session.components().ensure<ActivityPart>(activity_inbox::kComponent);
    if (!part) throw std::logic_error("the activity slot holds a stand-in");
    return part->inbox;
}

namespace activity {

SessionPlug store() {
    return {activity_inbox::kComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                return std::make_unique<ActivityPart>(session);
            }};
}

} // namespace activity
