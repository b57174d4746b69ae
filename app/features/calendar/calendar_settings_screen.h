#pragma once
// "Calendars & subscriptions": the calendars the user can manage, each with hide or show, edit
// (name, colour, sharing), members, archive or restore and delete; "New calendar"; "Import ICS
// file"; and the user's private subscription link (show, copy, replace, revoke). Every write of the
// screen, the link's included, goes through its controller's one BusinessWrite: after a write
// whose outcome is unknown, a different one is refused until that one is repeated to a certain
// end. A failure is one line at the top, cleared when the next write starts.
// Its members open in CalendarMembersScreen.

#include "core/base/json.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CalendarManageController;
class OrvelButton;
class OrvelInput;
class OrvelSelect;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class Session;

namespace calendar_settings {

// A calendar's colour: the text with its "#" read as six hexadecimal digits, fully opaque;
// 0xFFD54C48 when it cannot be read.
QRgb colorOf(const QString &text);

// What the editor offers: the workspace's colours, and the calendar's own first when it is not
// among them (so saving keeps it). The colour shown: the calendar's own, else the first offered,
// else none.
struct EditorColors {
    QStringList offered;
    std::optional<QString> chosen;
};
EditorColors editorColors(const Json &colors, const std::optional<QString> &own);

inline constexpr auto kSubscriptionText = "Subscribe in a calendar application. Keep the subscription link private.";

} // namespace calendar_settings

class CalendarSettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit CalendarSettingsScreen(Session &session, QWidget *parent = nullptr);
    ~CalendarSettingsScreen() override;

    QCoro::Task<> load();
    // A write of the screen: "create", "update", "hide", "delete" … as the buttons send them.
    QCoro::Task<> change(std::function<QCoro::Task<Json>(CalendarManageController &manage)> send);
    QCoro::Task<> remove(Json calendar);
    // Without a calendar it creates one.
    QCoro::Task<> editor(std::optional<Json> calendar);
    // "GET", "POST" or "DELETE" of the subscription link.
    QCoro::Task<> subscription(QString method);
    QCoro::Task<> importFile();
    QCoro::Task<> members(Json calendar);

    const Json &data() const { return _data; }
    QString error() const { return _error; }
    QString feedLink() const { return _feed; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    // The button of a calendar's card by its label ("Hide", "Edit", "Members", …), or null.
    OrvelButton *calendarButton(int64_t calendarId, const QString &label) const;
    OrvelButton *newCalendarButton() const { return _newCalendar; }
    OrvelButton *importButton() const { return _import; }
    QLabel *subscriptionLabel() const { return _subscriptionText; }
    QLabel *feedLabel() const { return _feedLabel; }
    OrvelButton *feedButton(const QString &label) const;

private:
    void showState();
    void showCalendars();

    QPointer<Session> _session;
    std::unique_ptr<CalendarManageController> _controller;
    Json _data = Json::object();
    QString _error;
    QString _feed;
    bool _loading = true;
    bool _busy = false;

    QProgressBar *_progress;
    QLabel *_errorLabel;
    OrvelButton *_newCalendar;
    OrvelButton *_import;
    QVBoxLayout *_cards;
    QWidget *_empty;
    QLabel *_subscriptionText;
    QLabel *_feedLabel;
    OrvelButton *_showFeed;
    OrvelButton *_copyFeed;
    OrvelButton *_replaceFeed;
    OrvelButton *_revokeFeed;
    // The buttons of the calendars' cards as shown now.
    QList<QPointer<OrvelButton>> _calendarButtons;
};
