#pragma once
// Share intake: files or text handed to the application from outside go to a conversation the
// user picks, in any signed-in account. The files join that account's chat upload queue and the
// text that conversation's draft; nothing is sent: the user reviews the draft and sends it.
//
// On the desktop the files come from the command line and from drops onto the window. A share
// that arrives before any account is signed in (the sign-in screen is showing) waits, and the
// dialog opens once an account is signed in.

#include "core/base/json.h"
#include "ui/confirm_dialog.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

class AccountRegistry;
class JsonRowsModel;
class Notice;
class OrvelInput;
class OrvelSelect;
class QLabel;
class QProgressBar;
class Resource;
class RowListView;
class Session;

struct ShareDestination {
    QString accountId;
    int64_t conversationId = 0;
};

namespace share_intake {

// A payload of local files (each {"path", "mime", "name"}) and text, under a fresh id.
Json payloadFromFiles(const QStringList &paths, const QString &text = {});
// The readable files among the program's arguments (options and anything else are ignored).
QStringList argumentFiles(const QStringList &arguments);
// The files the program was started with, kept until the root view takes them.
void setLaunchFiles(QStringList files);
QStringList takeLaunchFiles();
// "<n> attachments · Added to a draft for review"
QString summary(const Json &payload);
// The draft text after the share: the draft's text and the shared text joined by a line feed,
// either left out when blank.
QString joinedText(const QString &draft, const QString &shared);

} // namespace share_intake

class ShareIntakeDialog : public OrvelDialog {
    Q_OBJECT
public:
    ShareIntakeDialog(QWidget *context, AccountRegistry &auth, Json payload);
    ~ShareIntakeDialog() override;

    QCoro::Task<> stage(Json conversation);
    void switchAccount(const QString &accountId);

    const QString &accountId() const { return _accountId; }
    const std::optional<int64_t> &chosen() const { return _chosen; }
    bool busy() const { return _busy; }
    int staged() const { return _staged; }
    bool signedOut() const;
    const std::optional<ShareDestination> &destination() const { return _destination; }

    OrvelSelect *accountSelect() const { return _account; }
    OrvelInput *searchField() const { return _search; }
    Notice *notice() const { return _notice; }
    RowListView *list() const { return _list; }
    JsonRowsModel *conversations() const { return _rows; }
    QLabel *signedOutText() const { return _signedOutText; }

private:
    void update();
    Session *session() const;

    QPointer<AccountRegistry> _auth;
    Json _payload;
    QString _accountId;
    QPointer<Resource> _resource;
    std::optional<int64_t> _chosen;
    bool _busy = false;
    QString _error;
    int _staged = 0;
    bool _textAdded = false;
    std::optional<ShareDestination> _destination;
    QWidget *_content;
    QLabel *_signedOutText;
    OrvelSelect *_account;
    OrvelInput *_search;
    Notice *_notice;
    QProgressBar *_progress;
    RowListView *_list;
    JsonRowsModel *_rows;
    OrvelButton *_cancel;
};

namespace share_intake {
// Shows the dialog; completes with where the payload went, or none when the user cancelled.
QCoro::Task<std::optional<ShareDestination>> chooseShareDestination(QWidget *context, AccountRegistry &auth, Json payload);
} // namespace share_intake
