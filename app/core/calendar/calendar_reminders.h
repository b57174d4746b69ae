#pragma once
// The account's due calendar reminders. The server decides which reminders are due and when a
// snoozed one comes back; the client lists them, dismisses and snoozes.
//
// CalendarReminders polls "reminders/due" every 60 s while the application is in front and at once
// when it comes back, and keeps the alerts the views show (CalendarReminderModel, one row per
// alert). Between a dismiss or snooze on this device and the server's next list, the alert stays
// hidden: an id acted on is hidden in every reply to a request that was sent before the action
// ended, and only there. A reply to a request sent after the action ended tells the truth about
// it, so a snoozed alert that is due again under the same id shows again, however long the polls
// were paused or failing meanwhile.
//
//     auto *reminders = calendar_reminders::reminders(session);   // null without the calendar module
//     reminders->start();
//     co_await reminders->act(alert, 10);                          // snooze 10 minutes

#include "core/account/module_descriptor.h"
#include "core/account/session_components.h"
#include "core/base/json.h"
#include "core/base/keyed_list_model.h"
#include "core/base/notifier.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class ApiClient;
class Clock;
class ClockTimer;
class CalendarReminderModel;
class Notifier;
class Session;

class CalendarReminderComponent : public SessionComponent {
public:
    // Once per poller: refreshes every 60 s while the application is in front, and now.
    virtual void start() = 0;
    // Reads the due reminders again, unless a read runs; a failure becomes the poller's error.
    virtual QCoro::Task<> refresh() = 0;
    // The number of due alerts, for the badge of the calendar page's reminders button.
    virtual int64_t dueCount() const { return 0; }
    // Tells when dueCount() (or anything else the poller shows) changed; null when it never does.
    virtual Notifier *changes() { return nullptr; }
};

namespace calendar_reminders {

inline constexpr auto kDuePath = "/api/v1/meetings/reminders/due";
// "/api/v1/meetings/reminders/" + id + "/dismiss" or "/snooze".
inline constexpr auto kReminderPath = "/api/v1/meetings/reminders/";
inline constexpr std::chrono::seconds kPollInterval{60};
// The snooze that brings the alert back when the event starts.
inline constexpr int kAtStart = -1;
inline constexpr auto kSnoozeGoneMessage = "That snooze option is no longer available.";

// Disposed of when the session starts closing.
inline constexpr SessionComponentKind kComponent{.name = "calendar reminders", .close = ClosePhase::Disposed};

// The account's poller, made on first use; null while no calendar module plugged one.
CalendarReminderComponent *of(Session &session);
// How the calendar module plugs CalendarReminders into every session: over the session's client
// and clock, suppressed while the session is closed or lacks the "view-calendar" gate.
SessionPlug store();
// What reminders add to attention: the poller started for every account that may view the
// calendar, and a reminder's toast (only while the window is elsewhere) after it refreshed them.
ModuleAttention attention();

// "Starting now", "In 5 minutes", "Started 1 minute ago", from the alert's "minutes_until_start".
QString reminderTiming(const Json &alert);
// "At start time" for kAtStart, else "<n> minutes".
QString snoozeLabel(int minutes);

} // namespace calendar_reminders

class CalendarReminders final : public Notifier, public CalendarReminderComponent {
    Q_OBJECT
public:
    // True while nothing may be fetched or sent (the session closed, the calendar gate missing).
    using Suppressed = std::function<bool()>;
    struct Options {
        // Drives the 60 s timer; the system clock when none.
        Clock *clock = nullptr;
        // Follows the application's state (Qt::ApplicationActive is "resumed"); tests call
        // didChangeAppLifecycleState themselves.
        bool followApplicationState = true;
    };

    CalendarReminders(ApiClient &client, Suppressed suppressed, Options options);
    ~CalendarReminders() override;

    // The session's poller when the calendar module made it, else null.
    static CalendarReminders *of(Session &session);

    void start() override;
    QCoro::Task<> refresh() override;
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    // Dismisses the alert without minutes, else snoozes it by that many (kAtStart: until it
    // starts); completes with true only when the server accepted.
    QCoro::Task<bool> act(Json alert, std::optional<int> minutes = std::nullopt);
    // 5, 10, 15, 30, 60 and, while the event is still ahead, kAtStart.
    static QList<int> snoozes(const Json &alert);
    void dispose() override;
    // What a refresh does with the server's reply once it arrived, as for a request sent now
    // (the benchmark measures it without a network).
    void applyReply(const Json &reply);

    int64_t dueCount() const override { return int64_t(_alerts.size()); }
    Notifier *changes() override { return this; }

    // The due alerts, by "minutes_until_start" and then "id".
    const std::vector<Json> &alerts() const { return _alerts; }
    QString error() const { return _error; }
    bool inFlight(int64_t id) const { return _inFlight.contains(id); }
    bool refreshing() const { return _refreshing; }
    bool disposed() const { return _disposed; }
    bool started() const { return _timer != nullptr; }
    bool resumed() const { return _resumed; }
    // The alerts as a list model, kept in step with alerts() before every change is told.
    CalendarReminderModel *model() const { return _model; }

private:
    void notify();
    bool suppressed() const;
    void apply(const Json &reply, uint64_t request);

    ApiClient *_client;
    Suppressed _suppressed;
    Options _options;
    Clock *_clock;
    ClockTimer *_timer = nullptr;
    CalendarReminderModel *_model;
    QMetaObject::Connection _stateConnection;
    std::vector<Json> _alerts;
    QString _error;
    QSet<int64_t> _inFlight;
    // Ids acted on here whose disappearance has not been seen yet: none while the action runs,
    // then the number of the last due request sent before it ended.
    QHash<int64_t, std::optional<uint64_t>> _handled;
    uint64_t _requestsSent = 0;
    bool _disposed = false;
    bool _refreshing = false;
    bool _resumed = true;
};

// The due alerts as rows keyed by alert id. A reply that changes nothing changes no row.
class CalendarReminderModel final : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        TimingRole,
        InFlightRole,
    };

    explicit CalendarReminderModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The alert of a row (a copy), or an empty map.
    Json alertAt(int row) const;
    void sync(const std::vector<Json> &alerts, const QSet<int64_t> &inFlight);

private:
    struct Row {
        int64_t id = 0;
        QString title;
        QString timing;
        bool inFlight = false;
        Json alert;
    };
    std::vector<Row> _rows;
};
