#pragma once
// The main window's Activity page: the account's workspace notifications with their unread count,
// the "All activity" and "Unread" tabs, paging, marking read and opening. The list, its counts and
// the chosen tab live in the session's ActivityInbox, so they survive leaving the page; the screen
// only shows them and calls the inbox.
//
// Opening an item marks it read, then either shows it in the detail modal (a link that leads to no
// application) or hands its target to the main window's notification routing (onOpen).

#include "core/base/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class ActivityCard;
class ActivityInbox;
class EmptyState;
class IconButton;
class Notice;
class NotificationTarget;
class OrvelButton;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class Session;

namespace activity {

// The display form of an ISO-8601 date-time in local time, "d MMM yyyy · h:mm a" (for example
// "2 Mar 2026 · 9:15 AM"); empty when the text does not parse.
QString activityDate(const QString &text);

// The detail modal of one notification; completes when it closes.
QCoro::Task<> showActivityDetail(QWidget *context, Session &session, Json item);

// The title of a notification, "Workspace update" when it has none.
QString itemTitle(const Json &item);

} // namespace activity

class ActivityScreen : public QWidget {
    Q_OBJECT
public:
    using OpenTarget = std::function<QCoro::Task<>(NotificationTarget)>;

    ActivityScreen(Session &session, OpenTarget onOpen, std::function<void()> onSettings, QWidget *parent = nullptr);
    ~ActivityScreen() override;

    // Opens one item: marks it read, then shows or routes it. One at a time; refused while a
    // marking runs. Failures are shown in the window, never passed on.
    QCoro::Task<> open(Json item);
    // Marks one item, or all activity without an id; a failure is shown in the window.
    QCoro::Task<> markRead(std::optional<int64_t> id = std::nullopt);

    bool opening() const { return _opening; }
    // The cards on screen, in list order.
    std::vector<ActivityCard *> cards() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    static QCoro::Task<> openRun(QPointer<ActivityScreen> self, Json item);
    static QCoro::Task<> markRun(QPointer<ActivityScreen> self, QCoro::Task<> marking);
    static QCoro::Task<> loadAfterFirstFrame(QPointer<ActivityScreen> self);
    void sync();
    void syncList();
    void restyle();
    void tabChosen(int index);

    QPointer<Session> _session;
    QPointer<ActivityInbox> _inbox;
    OpenTarget _onOpen;
    std::function<void()> _onSettings;
    bool _opening = false;

    IconButton *_refresh;
    QLabel *_count;
    QLabel *_subtitle;
    IconButton *_markAll;
    QTabBar *_tabs;
    QProgressBar *_progress;
    Notice *_notice;
    OrvelButton *_staleButton;
    QStackedWidget *_body;
    QWidget *_listPage;
    QVBoxLayout *_cardColumn;
    OrvelButton *_loadMore;
    QWidget *_emptyPage;
    QPointer<EmptyState> _empty;
    QString _emptyTitle;
    std::vector<ActivityCard *> _cards;
};

// One notification in the list: tinted while unread, with its icon, title, body, time and, while
// unread, a "Mark read" button. Clicking it opens the notification.
class ActivityCard : public QWidget {
    Q_OBJECT
public:
    explicit ActivityCard(QWidget *parent = nullptr);

    void setItem(Json item);
    const Json &item() const { return _item; }
    bool unread() const { return _unread; }
    // Whether it shows the approvals icon (else the bell).
    bool approvalIcon() const { return _approval; }
    void setTapEnabled(bool enabled);
    bool tapEnabled() const { return _tapEnabled; }
    IconButton *markReadButton() const { return _markRead; }
    QLabel *titleLabel() const { return _title; }
    QString bodyText() const;
    QString timeText() const;

Q_SIGNALS:
    void tapped();
    void markReadPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void restyle();

    Json _item;
    bool _unread = false;
    bool _approval = false;
    bool _tapEnabled = true;
    bool _hovered = false;
    QWidget *_tile;
    QLabel *_title;
    class LineClampLabel *_body;
    QLabel *_time;
    IconButton *_markRead;
};
