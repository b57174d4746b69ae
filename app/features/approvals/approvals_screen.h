#pragma once
// The approver's inbox: the account's pending approvals (the session's resource, which keeps
// loading in the background for the main window's badge; the screen never owns it) as the desktop
// queue with its review pane, or on a phone as a list of request cards. A quick decision decides a
// request from the list through the decide dialog; a confirmed decision shows its confirmation and
// reloads the list.
//
// Made for a notification about one request (initial type and id), the inbox selects it on the
// desktop or opens it on a phone, once, on the first load that ends without an error. A request
// missing from a reply held from before the screen opened is looked for again in the screen's own
// reload before the inbox says it is no longer awaiting a decision.

#include "core/base/json.h"
#include "ui/navigation.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class ApprovalCards;
class ApprovalFeedback;
class DesktopApprovals;
class Notice;
class QProgressBar;
class QStackedWidget;
class Resource;
class Session;

class ApprovalsScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<OrvelBreadcrumb> ancestors = {};
        std::optional<QString> initialType = std::nullopt;
        std::optional<int64_t> initialId = std::nullopt;
    };

    ApprovalsScreen(Session &session, Options options, QWidget *parent = nullptr);
    ~ApprovalsScreen() override;

    QString feedback() const;
    QString message() const;
    const std::optional<QString> &busyKey() const { return _busyKey; }
    const std::optional<QString> &selectedKey() const { return _selectedKey; }
    bool resolved() const { return _resolved; }
    // Decision controls may be used: no quick decision runs, the list is loaded and its last load
    // did not fail.
    bool actionsEnabled() const;
    Json items() const;

    ApprovalFeedback *feedbackStrip() const { return _feedback; }
    Notice *messageNotice() const { return _message; }
    Notice *errorNotice() const { return _error; }
    // The desktop queue, or null in the phone layout (and the other way round).
    DesktopApprovals *queue() const { return _queue; }
    ApprovalCards *cards() const { return _cards; }

    // The quick decision of an item.
    QCoro::Task<> quick(Json item, bool approve);
    // Opens a request's details on a phone.
    QCoro::Task<> open(Json item);

private:
    void update();
    void resolveInitial();
    QCoro::Task<> resolveAfterFrame(QString key);
    QCoro::Task<> start();
    QCoro::Task<> reloadPending();
    void setFeedback(const QString &text);
    void setMessage(const QString &text);

    Session *_session;
    Options _options;
    QPointer<Resource> _resource;
    std::optional<QString> _busyKey;
    std::optional<QString> _selectedKey;
    bool _resolved = false;
    // The screen's own reload has finished: a reply from before it opened is no longer the last word.
    bool _ownReloadDone = false;
    bool _desktop = true;

    ApprovalFeedback *_feedback;
    Notice *_message;
    Notice *_error;
    QProgressBar *_progress;
    DesktopApprovals *_queue = nullptr;
    ApprovalCards *_cards = nullptr;
};
