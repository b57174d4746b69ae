#pragma once
// The main window's Activity page: the account's workspace notifications with their unread count,
// the "All activity" and "Unread" tabs, paging, marking read and opening. The list, its counts and
// the chosen tab live in the session's ActivityInbox, so they survive leaving the page; the screen
// only shows them and calls the inbox. The list is a view over the inbox's model, through a filter
// that follows the chosen tab.
//
// Opening an item marks it read, then either shows it in the detail modal (a link that leads to no
// application) or hands its target to the main window's notification routing (onOpen).

#include "core/activity/activity_inbox.h"
#include "core/base/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ActivityFilterModel;
class ActivityInbox;
class ActivityListView;
class EmptyState;
class IconButton;
class Notice;
class NotificationTarget;
class OrvelButton;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QTabBar;
class Session;

namespace theme {
class ThemeScope;
}

namespace activity {

// The detail modal of one notification; completes when it closes. It takes the theme in force
// where it is shown, and follows a theme switch while open.
QCoro::Task<> showActivityDetail(QWidget *context, Session &session, Json item);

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
    // The list as shown: the rows of the chosen tab.
    ActivityListView *list() const { return _list; }
    // The notification map of a shown row; an empty map outside the list.
    Json itemAt(int row) const;

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Loads the list once the page has been shown, unless the inbox has it already.
    QCoro::Task<> loadAfterFirstFrame();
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
    ActivityFilterModel *_shown;
    ActivityListView *_list;
    OrvelButton *_loadMore;
    QWidget *_emptyPage;
    QPointer<EmptyState> _empty;
    QString _emptyTitle;
    QPointer<theme::ThemeScope> _themeScope;
};
