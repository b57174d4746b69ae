#pragma once
// One request awaiting an approver: its facts, the requester's form answers, its line items, the
// approval ladder and the Approve and Reject actions that lead to the decide dialog. Read from the
// server by type and id into a resource of its own, kept fresh while the page is visible. A page in
// the phone's modal (a list of cards that is pulled down to reload), or embedded (no page bar) in the
// desktop queue's review pane.
//
// Comments, the approver's preparation and the attachment tiles come from other parts of the
// module; until they are set (setSections) their places stay empty.

#include "core/base/json.h"
#include "ui/navigation.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class Notice;
class OrvelButton;
class PullToReload;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class Resource;
class Session;

class ApprovalScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<OrvelBreadcrumb> ancestors = {};
        // Inside the desktop review pane: no page bar, always the desktop details.
        bool embedded = false;
        // Receives the confirmation of a recorded decision; without it the page closes with it.
        std::function<void(const QString &)> onDecided = {};
    };

    // Views that other parts of the module provide: (session, record, reload, enabled). The
    // comments are given the view they made before (null the first time) and give back the one to
    // show: it outlives the rebuilds of the details, so a draft and a post in flight stay.
    struct Sections {
        std::function<QWidget *(Session &, const Json &, std::function<void()>, bool, QWidget *shown)> comments = {};
        std::function<QWidget *(Session &, const Json &, std::function<void()>, bool)> preparation = {};
        std::function<QWidget *(Session &, const Json &attachment)> attachment = {};
    };
    static void setSections(Sections sections);
    // Installs the preparation's view alone, leaving the other sections as they are.
    static void setPreparationSection(decltype(Sections::preparation) preparation);
    // The same for the comments and for the attachment tiles.
    static void setCommentsSection(decltype(Sections::comments) comments);
    static void setAttachmentSection(decltype(Sections::attachment) attachment);
    // The installed attachment tile of a document record; without one, its name.
    static QWidget *attachmentTile(Session &session, const Json &attachment, QWidget *parent);

    ApprovalScreen(Session &session, QString type, int64_t id, Options options, QWidget *parent = nullptr);
    ~ApprovalScreen() override;

    // The request record ("item"), or an empty map.
    Json record() const;
    QString title() const;
    bool busy() const { return _busy; }
    bool canAct() const;
    Resource *resource() const { return _resource; }
    QString message() const;
    Notice *errorNotice() const { return _error; }
    OrvelButton *approveButton() const { return _approve; }
    OrvelButton *rejectButton() const { return _reject; }
    QWidget *decisionBar() const { return _bar; }
    QWidget *details() const { return _details; }
    QScrollArea *scrollArea() const { return _scroll; }
    bool tablesSideBySide() const { return _sideBySide; }
    // The details are the desktop's (embedded, or in the desktop layout), else the phone's.
    bool desktopDetails() const { return _desktop; }
    PullToReload *pull() const { return _pull; }

    // The decision flow of the Approve and Reject buttons.
    QCoro::Task<> decide(bool approve);

    // The display text of a form answer.
    static QString formAnswer(const Json &record, const Json &field);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void update();
    void rebuild();
    bool wantsSideBySide() const;
    void phoneDetails(QVBoxLayout *column, const Json &item);
    void formSections(QVBoxLayout *column, const Json &item, bool desktop);
    void addComments(QVBoxLayout *column, const Json &item);

    Session *_session;
    QString _type;
    int64_t _id;
    Options _options;
    Resource *_resource = nullptr;
    QString _pathError;
    bool _busy = false;
    bool _sideBySide = false;
    bool _desktop = true;
    SharedJson _shown;

    QLabel *_titleLabel;
    Notice *_message;
    Notice *_error;
    QProgressBar *_progress;
    QScrollArea *_scroll;
    // The scroll position to return to after the details were built anew.
    std::optional<int> _keepScroll;
    QWidget *_details = nullptr;
    QPointer<QWidget> _comments;
    PullToReload *_pull;
    QWidget *_bar;
    QLabel *_barText;
    OrvelButton *_reject;
    OrvelButton *_approve;
};
