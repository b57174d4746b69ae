#pragma once
// "Saved messages": the messages the user bookmarked, searched on the device, each a card with
// the conversation's title and the text, and a menu to remove it from the list or forward it.
// Opening a card closes the screen with the message; the opener shows it in its conversation.

#include "core/base/json.h"
#include "ui/navigation.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class EmptyState;
class Notice;
class OrvelInput;
class QProgressBar;
class QStackedWidget;
class RowListView;
class SavedMessages;
class Session;

class SavedScreen : public QWidget {
    Q_OBJECT
public:
    SavedScreen(Session &session, QList<OrvelBreadcrumb> ancestors = {}, QWidget *parent = nullptr);
    ~SavedScreen() override;

    // Runs a menu entry ("unsave" or "forward") for the shown row.
    QCoro::Task<> action(int shownRow, QString value);

    SavedMessages *saved() const { return _saved; }
    OrvelInput *searchField() const { return _search; }
    RowListView *list() const { return _list; }
    Notice *notice() const { return _notice; }
    Notice *offlineNotice() const { return _offline; }
    EmptyState *emptyState() const { return _empty; }
    // Forwards a message: the main window's shell connects the chat module's forwarding here.
    std::function<QCoro::Task<>(int64_t messageId)> forward;
    // Picks a menu entry for a row; tests replace it.
    std::function<QCoro::Task<std::optional<QString>>(int shownRow)> chooseEntry;

private:
    void update();

    QPointer<Session> _session;
    SavedMessages *_saved;
    OrvelInput *_search;
    Notice *_notice;
    QProgressBar *_progress;
    Notice *_offline;
    QStackedWidget *_listOrEmpty;
    RowListView *_list;
    EmptyState *_empty;
};
