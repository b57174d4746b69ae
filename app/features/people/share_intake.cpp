/*
 * Takes files and text from outside and puts them into one conversation the user picks. Helpers
 * build the JSON payload and hold the start-up files until they are taken; the dialog lists the
 * conversations of the selected account and stages the payload into the picked one. stage() queues
 * the files one by one, then adds the text to the draft, and keeps its progress in _chosen,
 * _staged and _textAdded so that a failed attempt can be resumed by another click. State changes
 * are followed by update(), which redraws the widgets from the members. chooseShareDestination()
 * wraps all this in one awaitable call.
 */
#include "features/people/share_intake.h"

#include "core/account/account_registry.h"
#include "core/account/notification_target.h"
#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/base/errors.h"
#include "core/chat/chat_client.h"
#include "core/chat/drafts.h"
#include "core/communications/communications.h"
#include "core/files/named_file.h"
#include "core/files/upload_queue.h"
#include "core/people/json_rows_model.h"
#include "features/people/people_widgets.h"
#include "features/people/row_list.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QUuid>
#include <QVBoxLayout>

namespace share_intake {

namespace {
// A function-local static, so the list is constructed on first use; setLaunchFiles() and
// takeLaunchFiles() share it.
QStringList &launchFiles() {
    static QStringList files;
    return files;
}
} // namespace

// Keeps the order and any duplicates of the paths. Relative paths are made absolute here, so the
// payload still points at the same files if the working directory changes later. The empty "error"
// means nothing to report: update() shows that field only when it has text.
Json payloadFromFiles(const QStringList &paths, const QString &text) {
    Json files = Json::array();
    const QMimeDatabase types;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        files.push_back({{"path", json::fromQString(info.absoluteFilePath())},
                         {"mime", json::fromQString(types.mimeTypeForFile(info).name())},
                         {"name", json::fromQString(info.fileName())}});
    }
    return Json{{"id", json::fromQString(QUuid::createUuid().toString(QUuid::WithoutBraces))},
                {"files", std::move(files)},
                {"text", json::fromQString(text)},
                {"error", ""}};
}

// Relative arguments are resolved against the working directory. In /tmp, the arguments "--quiet",
// "a.txt" and "docs" give just "/tmp/a.txt" when a.txt is a readable file and docs a directory.
QStringList argumentFiles(const QStringList &arguments) {
    QStringList files;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1Char('-'))) continue;
        const QFileInfo info(argument);
        if (info.isFile() && info.isReadable()) files << info.absoluteFilePath();
    }
    return files;
}

void setLaunchFiles(QStringList files) { launchFiles() = std::move(files); }

// Empties the store while reading it, so a second call gets an empty list and the same files are
// not offered twice.
QStringList takeLaunchFiles() { return std::exchange(launchFiles(), {}); }

QString summary(const Json &payload) {
    return QString::number(JsonValues(payload).list("files").size()) + QStringLiteral(" attachments · Added to a draft for review");
}

// Blankness is tested on trimmed text, but the parts are joined untrimmed: "Hi " and "there" give
// "Hi \nthere", while "  " and "there" give "there".
QString joinedText(const QString &draft, const QString &shared) {
    QStringList parts;
    if (!draft.trimmed().isEmpty()) parts << draft;
    if (!shared.trimmed().isEmpty()) parts << shared;
    return parts.join(QLatin1Char('\n'));
}

} // namespace share_intake

ShareIntakeDialog::ShareIntakeDialog(QWidget *context, AccountRegistry &auth, Json payload)
    : OrvelDialog(context, QStringLiteral("Share to Orvel")), _auth(&auth), _payload(std::move(payload)) {
    setObjectName(QStringLiteral("shareIntake"));
    setPanelWidth(480, 480);
    // With no active account the id stays empty; unless an account has an empty id, session() then
    // finds nothing and the dialog opens in its signed-out state.
    _accountId = auth.activeId().value_or(QString());
    _signedOutText = people_widgets::label(
        QStringLiteral("This workspace is no longer available. Cancel this share and sign in again."), 0, 400, false, this);
    content()->addWidget(_signedOutText);
    _content = new QWidget(this);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _account = new OrvelSelect({.onChanged = [this](const QVariant &value) { switchAccount(value.toString()); }, .label = QStringLiteral("Account")},
                               _content);
    _account->setObjectName(QStringLiteral("shareAccount"));
    column->addWidget(_account);
    const JsonValues values(_payload);
    if (!values.text("text").isEmpty()) {
        auto *text = people_widgets::label(values.text("text"), 13, 400, false, _content);
        text->setObjectName(QStringLiteral("sharedText"));
        // Caps the preview at three lines plus 4 pixels: a line spacing of 16 gives 52.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 3 + 4);
        column->addWidget(text);
    }
    column->addWidget(people_widgets::label(share_intake::summary(_payload), 12, 400, true, _content));
    _search = new OrvelInput({.hint = QStringLiteral("Find a conversation"), .autofocus = true, .prefixIcon = icons::kSearch}, _content);
    _search->setObjectName(QStringLiteral("shareSearch"));
    _search->field()->setAccessibleName(QStringLiteral("Find a conversation"));
    connect(_search, &OrvelInput::textChanged, this, &ShareIntakeDialog::update);
    column->addWidget(_search);
    _notice = new Notice(QString(), {}, std::nullopt, _content);
    column->addWidget(_notice);
    _progress = people_widgets::thinProgress(_content);
    column->addWidget(_progress);
    _rows = new JsonRowsModel(
        [](const Json &conversation) {
            JsonRowsModel::Look look;
            look.title = JsonValues(conversation).text("title");
            look.avatarName = look.title;
            look.avatarUrl = JsonValues(conversation).text("avatar_url");
            look.trailingGlyph = icons::kChevronRight;
            return look;
        },
        {}, this);
    _list = new RowListView(30, _content);
    _list->setObjectName(QStringLiteral("shareConversations"));
    _list->setAccessibleName(QStringLiteral("Conversations"));
    _list->setModel(_rows);
    _list->setMinimumHeight(300);
    // stage() takes the record by value, so its copy survives the setRows() calls that update()
    // makes while the coroutine is suspended.
    connect(_list, &RowListView::rowActivated, this,
            [this](const QModelIndex &index) { async::spawn(stage(_rows->record(index.row()))); });
    column->addWidget(_list, 1);
    content()->addWidget(_content, 1);
    _cancel = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Cancel"), this);
    _cancel->setObjectName(QStringLiteral("shareCancel"));
    connect(_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons()->addWidget(_cancel);
    // An account can sign out while the dialog is open; this is how update() gets to notice it.
    connect(&auth, &Notifier::changed, this, &ShareIntakeDialog::update);
    // Comes last because it ends in update(), which uses the widgets created above.
    switchAccount(_accountId);
}

ShareIntakeDialog::~ShareIntakeDialog() {
    if (_resource) _resource->dispose();
}

// Searched afresh on each call instead of being cached, so the answer follows the registry. Null
// when the registry is gone, the account is no longer listed or it has no session; signedOut() is
// defined by that.
Session *ShareIntakeDialog::session() const {
    if (!_auth) return nullptr;
    for (const WorkspaceAccount &account : _auth->accounts()) {
        if (account.id == _accountId) return account.session.get();
    }
    return nullptr;
}

bool ShareIntakeDialog::signedOut() const { return session() == nullptr; }

// Replaces the conversation loader with one for the new account. _chosen and _staged are left as
// they are: they belong to the account they were made in, which is why update() disables the
// account picker once a conversation is chosen.
void ShareIntakeDialog::switchAccount(const QString &accountId) {
    if (_resource) {
        _resource->dispose();
        _resource->deleteLater();
    }
    _accountId = accountId;
    if (Session *shown = session()) {
        _resource = new Resource(*shown, QString::fromLatin1(refresh::kConversationsPath), {}, this);
        connect(_resource, &Notifier::changed, this, &ShareIntakeDialog::update);
        connect(_resource, &Resource::loaded, this, &ShareIntakeDialog::update);
    }
    update();
}

// When the account is gone, just the title, the signed-out text and Cancel matter, so it returns
// before reading anything that needs a session.
void ShareIntakeDialog::update() {
    const bool gone = signedOut();
    titleLabel()->setText(gone ? QStringLiteral("Account signed out") : QStringLiteral("Share to Orvel"));
    _signedOutText->setVisible(gone);
    _content->setVisible(!gone);
    // Cancel is locked while staging runs, but a sign-out unlocks it at once so the user can
    // always leave.
    _cancel->setEnabled(gone || !_busy);
    if (gone) return;
    QList<SelectItem> items;
    for (const WorkspaceAccount &account : _auth->accounts()) {
        items.append({account.id, JsonValues(account.session->me()).text("brand", QStringLiteral("Orvel")) + QStringLiteral(" · ") +
                                      account.identityLabel()});
    }
    _account->setItems(items);
    _account->setValue(_accountId);
    _account->setEnabled(!_busy && !_chosen);
    _search->setEnabled(!_busy && !_chosen);
    const QString payloadError = JsonValues(_payload).text("error");
    // One notice serves three sources: a staging error hides the payload's own error, which hides
    // a loading error.
    _notice->setMessage(!_error.isEmpty() ? _error : !payloadError.isEmpty() ? payloadError : _resource ? _resource->error() : QString());
    _progress->setVisible(_busy || (_resource && _resource->loading()));
    Json shown = Json::array();
    const QString needle = _search->text().toLower();
    if (_resource && _resource->data()) {
        for (const Json &conversation : JsonValues(*_resource->data()).list("conversations")) {
            const JsonValues row(conversation);
            // After the first pick the list shrinks to that conversation, so clicking again
            // resumes the same share. The search text still applies; an empty one matches every
            // title.
            if (_chosen && row.number("id") != *_chosen) continue;
            if (!row.text("title").toLower().contains(needle)) continue;
            shown.push_back(conversation);
        }
    }
    _rows->setRows(shown);
    _list->setEnabled(!_busy);
}

QCoro::Task<> ShareIntakeDialog::stage(Json conversation) {
    if (_busy || signedOut()) co_return;
    QPointer self(this);
    // Set once and kept after a failure. Files already queued went to this conversation, so a
    // retry must use this id whatever row is passed in.
    if (!_chosen) _chosen = JsonValues(conversation).number("id");
    const int64_t conversationId = *_chosen;
    const QString accountId = _accountId;
    QPointer<Session> session(this->session());
    _busy = true;
    _error.clear();
    update();
    try {
        auto request = chat::conversation(*session, conversationId);
        const Json target = co_await std::move(request);
        // Checked on the conversation just requested, not on the list row. The exception lands in
        // the catch below and its text in the notice.
        if (!JsonValues(target).flag("can_post")) {
            throw FormatException(QStringLiteral("You cannot post in this conversation."));
        }
        if (!session || session->isClosed()) throw FormatException(QStringLiteral("This account has been signed out."));
        // _payload may be read only while the dialog exists; without it the empty object yields no
        // files and the loop is skipped.
        const Json files = JsonValues(self ? _payload : Json::object()).list("files");
        // _staged is the index of the next file to queue. If the third of three files fails, it
        // stays at 2 and the next attempt starts there, without queueing the first two again.
        while (self && _staged < static_cast<int>(files.size())) {
            const JsonValues file(files.at(static_cast<size_t>(_staged)));
            QList<NamedFile> one{NamedFile(file.text("path"), file.text("name"), file.text("mime"))};
            if (!session || session->isClosed()) throw FormatException(QStringLiteral("This account has been signed out."));
            co_await UploadQueue::of(*session).add(std::move(one), conversationId);
            // Counted only after add() has completed, so a file whose add() throws is tried again.
            if (self) ++_staged;
        }
        if (!self || !session) co_return;
        ChatDraft *draft = DraftStore::of(*session).forChat(conversationId);
        QPointer<ChatDraft> guard(draft);
        // The draft's text is read after this wait, so the shared text is joined to the restored
        // draft. The draft may be deleted meanwhile, hence the guard.
        co_await draft->restored();
        if (!self || !guard) co_return;
        const QString shared = JsonValues(_payload).text("text");
        if (!_textAdded && !shared.trimmed().isEmpty()) {
            // Marked before flush(), which can throw: a retry then flushes again but does not
            // append the text twice.
            _textAdded = true;
            draft->setText(share_intake::joinedText(draft->text(), shared));
        }
        co_await draft->flush();
        if (!self) co_return;
        // Must be set before accept(), because the accepted handler in chooseShareDestination()
        // copies it from there.
        _destination = ShareDestination{accountId, conversationId};
        _busy = false;
        accept();
        co_return;
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        if (self) _error = text;
    }
    if (!self) co_return;
    _busy = false;
    update();
}

namespace share_intake {

// The result is copied out when the dialog is accepted, so the dialog is not touched after exec.
// The handler's reference to the local stays valid because this coroutine is suspended in exec
// meanwhile. Cancelling never emits accepted and leaves the result empty.
QCoro::Task<std::optional<ShareDestination>> chooseShareDestination(QWidget *context, AccountRegistry &auth, Json payload) {
    if (!context) co_return std::nullopt;
    auto *dialog = new ShareIntakeDialog(context, auth, std::move(payload));
    std::optional<ShareDestination> destination;
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, &destination] { destination = dialog->destination(); });
    co_await people_widgets::exec(dialog);
    co_return destination;
}

} // namespace share_intake
