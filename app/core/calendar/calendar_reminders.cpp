/*
 * Polls the server for due reminders, keeps them sorted for the views, and sends dismissals and
 * snoozes. start() begins the polling; refresh() and applyReply() both pass replies to apply(),
 * which filters them through _handled, and notify() then updates the model and tells the
 * observers. _requestsSent numbers the due requests, and act() stores the current number when its
 * action succeeds, so apply() can tell older replies from newer ones. After a wait, the coroutines
 * check a QPointer first, because the poller may have been deleted, and then _disposed, because it
 * may have been closed while still alive.
 */
#include "core/calendar/calendar_reminders.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/clock.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"

#include <QGuiApplication>
#include <algorithm>

namespace calendar_reminders {

CalendarReminderComponent *of(Session &session) {
    return session.components().ensure<CalendarReminderComponent>(kComponent);
}

SessionPlug store() {
    return {kComponent, [](Session &session) -> std::unique_ptr<SessionComponent> {
                // The weak pointer lets the check outlive the session, whose absence counts as
                // suppressed. The gate is asked anew on each call, so a permission gained or lost
                // later takes effect without a new poller.
                const QPointer<Session> owner(&session);
                auto suppressed = [owner] {
                    return !owner || owner->isClosed() || !owner->can(QStringLiteral("view-calendar"));
                };
                return std::make_unique<CalendarReminders>(session.client(), std::move(suppressed),
                                                           CalendarReminders::Options{.clock = &session.clock()});
            }};
}

QString reminderTiming(const Json &alert) {
    const int64_t minutes = JsonValues(alert).number("minutes_until_start");
    if (minutes == 0) return QStringLiteral("Starting now");
    const int64_t count = minutes > 0 ? minutes : -minutes;
    const QString unit = count == 1 ? QStringLiteral("minute") : QStringLiteral("minutes");
    if (minutes > 0) return QStringLiteral("In ") + QString::number(count) + QLatin1Char(' ') + unit;
    return QStringLiteral("Started ") + QString::number(count) + QLatin1Char(' ') + unit + QStringLiteral(" ago");
}

QString snoozeLabel(int minutes) {
    if (minutes == kAtStart) return QStringLiteral("At start time");
    return QString::number(minutes) + QStringLiteral(" minutes");
}

} // namespace calendar_reminders

namespace {

int64_t idOf(const Json &alert) { return JsonValues(alert).number("id"); }

} // namespace

// The model is a QObject child and is deleted with the poller. Nothing is fetched before start().
CalendarReminders::CalendarReminders(ApiClient &client, Suppressed suppressed, Options options)
    : _client(&client), _suppressed(std::move(suppressed)), _options(options),
      _clock(options.clock ? options.clock : &Clock::system()), _model(new CalendarReminderModel(this)) {}

CalendarReminders::~CalendarReminders() { _disposed = true; }

CalendarReminders *CalendarReminders::of(Session &session) {
    // The cast gives null both when there is no component and when the component is another
    // implementation.
    return dynamic_cast<CalendarReminders *>(calendar_reminders::of(session));
}

// An empty function means never suppressed.
bool CalendarReminders::suppressed() const { return _suppressed && _suppressed(); }

void CalendarReminders::notify() {
    _model->sync(_alerts, _inFlight);
    notifyChanged();
}

void CalendarReminders::start() {
    // _timer doubles as the mark of having started, so a second call neither adds a timer nor
    // connects again.
    if (_disposed || _timer) return;
    if (_options.followApplicationState && qGuiApp) {
        _resumed = QGuiApplication::applicationState() == Qt::ApplicationActive;
        _stateConnection = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                   &CalendarReminders::didChangeAppLifecycleState);
    } else {
        _resumed = true;
    }
    _timer = _clock->createTimer(this);
    connect(_timer, &ClockTimer::timeout, this, [this] {
        // The timer keeps ticking in the background; those ticks are simply dropped.
        if (_resumed) async::spawn(refresh());
    });
    _timer->start(calendar_reminders::kPollInterval);
    // The first read does not wait for a tick, nor for the application to be in front.
    async::spawn(refresh());
}

void CalendarReminders::didChangeAppLifecycleState(Qt::ApplicationState state) {
    if (_disposed) return;
    _resumed = state == Qt::ApplicationActive;
    // The timer is not restarted here, so the next tick may follow this read in less than 60
    // seconds.
    if (_resumed) async::spawn(refresh());
}

QCoro::Task<> CalendarReminders::refresh() {
    // One read at a time: a call made while another runs finishes at once, so awaiting it does not
    // mean that the list is fresh.
    if (_disposed || suppressed() || _refreshing) co_return;
    QPointer self(this);
    _refreshing = true;
    // Numbered before sending, so an action that succeeds while this request is under way stores
    // at least this number and hides its alert from the reply.
    const uint64_t request = ++_requestsSent;
    try {
        const Json reply = co_await _client->request(QString::fromLatin1(calendar_reminders::kDuePath));
        // Must come before any member is touched, since the poller may have been deleted during
        // the wait.
        if (!self) co_return;
        if (_disposed || suppressed()) {
            _refreshing = false;
            co_return;
        }
        apply(reply, request);
        _error.clear();
        notify();
    } catch (...) {
        if (!self) co_return;
        if (!_disposed) {
            // The previous alerts stay as they are after a failed request; only the error changes.
            _error = api::errorText(std::current_exception());
            notify();
        }
    }
    _refreshing = false;
}

void CalendarReminders::applyReply(const Json &reply) {
    if (_disposed) return;
    // A fresh number is higher than any stored in _handled, so only alerts whose action still runs
    // are hidden from this reply.
    apply(reply, ++_requestsSent);
    _error.clear();
    notify();
}

void CalendarReminders::apply(const Json &reply, uint64_t request) {
    // Hidden: an alert whose action runs, or ended after this request was sent.
    const auto hidden = [this, request](int64_t id) {
        const auto handled = _handled.constFind(id);
        if (handled == _handled.cend()) return false;
        // For example, a snooze that ends while request 7 is the latest stores 7: reply 7 still
        // hides the alert, since 7 <= 7, and reply 8 shows it if listed.
        return !handled->has_value() || request <= **handled;
    };
    const Json listed = JsonValues(reply).list("alerts");
    QSet<int64_t> ids;
    std::vector<Json> alerts;
    for (const Json &alert : listed) {
        const int64_t id = idOf(alert);
        // Hidden ids are collected too, because the cleanup below asks what the server listed, not
        // what is shown.
        ids.insert(id);
        if (!hidden(id)) alerts.push_back(alert);
    }
    std::stable_sort(alerts.begin(), alerts.end(), [](const Json &a, const Json &b) {
        const int64_t left = JsonValues(a).number("minutes_until_start");
        const int64_t right = JsonValues(b).number("minutes_until_start");
        // The id breaks ties, so alerts due at the same minute keep their order from one reply to
        // the next.
        return left != right ? left < right : idOf(a) < idOf(b);
    });
    _alerts = std::move(alerts);
    // An id stays handled while its action runs, and while replies still come from requests sent
    // before the action ended and list it.
    for (auto it = _handled.begin(); it != _handled.end();) {
        const bool running = _inFlight.contains(it.key()) || !it->has_value();
        const bool keep = running || (request <= **it && ids.contains(it.key()));
        // erase() returns the following entry, so the loop moves on exactly once either way.
        // Dropping settled entries also keeps _handled from growing.
        it = keep ? std::next(it) : _handled.erase(it);
    }
}

QList<int> CalendarReminders::snoozes(const Json &alert) {
    QList<int> choices{5, 10, 15, 30, 60};
    if (JsonValues(alert).number("minutes_until_start") > 0) choices.append(calendar_reminders::kAtStart);
    return choices;
}

QCoro::Task<bool> CalendarReminders::act(Json alert, std::optional<int> minutes) {
    const int64_t id = idOf(alert);
    // Refusing an id that is already in flight makes a double press send one request. These
    // refusals set no error.
    if (_disposed || _inFlight.contains(id) || suppressed()) co_return false;
    // The choices depend on the alert passed in: kAtStart with "minutes_until_start" at 0 is
    // refused here, before anything is sent.
    if (minutes && !snoozes(alert).contains(*minutes)) {
        _error = QString::fromUtf8(calendar_reminders::kSnoozeGoneMessage);
        notify();
        co_return false;
    }
    QPointer self(this);
    _inFlight.insert(id);
    _error.clear();
    notify();
    // The empty value hides the id from replies that arrive while the action runs. The current row
    // stays, marked as in flight, until the action ends or such a reply replaces the list.
    _handled.insert(id, std::nullopt);

    const QString path = QString::fromLatin1(calendar_reminders::kReminderPath) + QString::number(id) +
                         (minutes ? QStringLiteral("/snooze") : QStringLiteral("/dismiss"));
    Json body = Json::object();
    // A dismissal sends an empty object; a snooze until the start sends -1, the value of kAtStart.
    if (minutes) body["minutes"] = *minutes;
    RequestOptions options{.method = QStringLiteral("POST"), .body = std::move(body)};
    bool accepted = false;
    try {
        co_await _client->request(path, std::move(options));
        if (!self) co_return false;
        if (!_disposed) {
            // From here on, a reply hides the alert only when its request was sent before now.
            _handled.insert(id, _requestsSent);
            // Removes the alert at once instead of leaving it until the next poll.
            _alerts.erase(std::remove_if(_alerts.begin(), _alerts.end(), [id](const Json &shown) { return idOf(shown) == id; }),
                          _alerts.end());
            accepted = true;
        }
    } catch (...) {
        if (!self) co_return false;
        // The action failed, so the alert may show again. The refresh below is needed because a
        // reply during the action may already have taken it out of _alerts.
        _handled.remove(id);
        if (!_disposed) {
            _error = api::errorText(std::current_exception());
            async::spawn(refresh());
        }
    }
    // Cleared after success and failure alike, and before notify(), so the model no longer shows
    // the row as busy.
    _inFlight.remove(id);
    if (!_disposed) notify();
    co_return accepted;
}

// Requests under way are not cancelled; their coroutines see _disposed on resuming and leave the
// alerts alone. _timer stays set, so start() cannot revive the poller.
void CalendarReminders::dispose() {
    if (_disposed) return;
    _disposed = true;
    if (_timer) _timer->stop();
    disconnect(_stateConnection);
}

// ---------------------------------------------------------------- the model

CalendarReminderModel::CalendarReminderModel(QObject *parent) : KeyedListModel(parent) {}

int CalendarReminderModel::rowCount(const QModelIndex &parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant CalendarReminderModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    const Row &row = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case Qt::AccessibleTextRole: return row.title + QStringLiteral(", ") + row.timing;
    case Qt::AccessibleDescriptionRole:
        return QStringLiteral("Enter opens the event, Delete dismisses the reminder, S snoozes it");
    case IdRole: return QVariant::fromValue<qlonglong>(row.id);
    case TimingRole: return row.timing;
    case InFlightRole: return row.inFlight;
    default: return {};
    }
}

QHash<int, QByteArray> CalendarReminderModel::roleNames() const {
    return {{TitleRole, "title"}, {TimingRole, "timing"}, {InFlightRole, "inFlight"}, {IdRole, "id"}};
}

Json CalendarReminderModel::alertAt(int row) const {
    if (row < 0 || row >= int(_rows.size())) return Json::object();
    return _rows[size_t(row)].alert;
}

// Brings the rows in line with the alerts, matching them by id. The collected pointers refer into
// the caller's vector, so they hold only for the length of this call.
void CalendarReminderModel::sync(const std::vector<Json> &alerts, const QSet<int64_t> &inFlight) {
    std::vector<int64_t> keys;
    keys.reserve(alerts.size());
    QSet<int64_t> seen;
    std::vector<const Json *> unique;
    unique.reserve(alerts.size());
    // One row per id: a reply that lists an id twice shows it once, where it first stands.
    for (const Json &alert : alerts) {
        const int64_t id = idOf(alert);
        if (seen.contains(id)) continue;
        seen.insert(id);
        keys.push_back(id);
        unique.push_back(&alert);
    }
    const auto make = [&](int i) {
        const Json &alert = *unique[size_t(i)];
        return Row{.id = keys[size_t(i)],
                   .title = JsonValues(alert).text("title"),
                   .timing = calendar_reminders::reminderTiming(alert),
                   .inFlight = inFlight.contains(keys[size_t(i)]),
                   .alert = alert};
    };
    syncKeyedRows(_rows, keys, [](const Row &row) { return row.id; }, make, [&](int i) {
        Row &row = _rows[size_t(i)];
        const Json &alert = *unique[size_t(i)];
        const bool busy = inFlight.contains(row.id);
        // Title and timing are derived from the alert, so comparing it and the busy mark covers
        // all that a row shows; an unchanged row emits no signal.
        if (row.inFlight == busy && row.alert == alert) return;
        row = make(i);
        const QModelIndex at = index(i);
        Q_EMIT dataChanged(at, at);
    });
}
