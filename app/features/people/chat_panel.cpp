/*
 * Ties one server document to the content widget that shows it. The resource's signals lead to
 * update(), which sets the notice, the busy bar and the content from the current state. Writes go
 * the other way: the content finds its dialog with panel() and calls mutate(), whose reload brings
 * the new document back through update(). chatPanel() wraps the dialog's life in a coroutine and
 * hands out the value given to finish().
 */
#include "features/people/chat_panel.h"

#include "core/account/refresh.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/chat/chat_client.h"
#include "features/people/people_widgets.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/notice.h"

#include <QProgressBar>
#include <QVBoxLayout>

ChatPanelDialog *ChatPanelContent::panel() const {
    // Walks the whole parent chain, so the content may sit inside other widgets; null when no
    // panel is above it.
    for (QWidget *at = parentWidget(); at; at = at->parentWidget()) {
        if (auto *found = qobject_cast<ChatPanelDialog *>(at)) return found;
    }
    return nullptr;
}

ChatPanelDialog::ChatPanelDialog(QWidget *context, Session &session, const QString &title, const QString &path,
                                 ChatPanelContent *content)
    : OrvelDialog(context, title), _session(&session), _panelContent(content) {
    setObjectName(QStringLiteral("chatPanel"));
    setPanelWidth(520, 520);
    _notice = new Notice(QString(), [this] { if (_resource) async::spawn(_resource->reload()); }, std::nullopt, this);
    this->content()->addWidget(_notice);
    _progress = people_widgets::thinProgress(this);
    this->content()->addWidget(_progress);
    content->setParent(this);
    content->setMinimumHeight(400);
    this->content()->addWidget(content, 1);
    auto *close = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("panelClose"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons()->addWidget(close);
    QPointer<QWidget> self(this);
    // The resource gets a guarded pointer, so its visibility test answers false once the dialog is
    // gone.
    _resource = new Resource(session, path, {.visibleWhen = [self] { return self && app_navigation::appPageVisible(self); }}, this);
    connect(_resource, &Notifier::changed, this, &ChatPanelDialog::update);
    connect(_resource, &Resource::loaded, this, &ChatPanelDialog::update);
    update();
}

Session *ChatPanelDialog::session() const { return _session; }

// Ends the resource while this object is still whole; the base destructor deletes child widgets
// only afterwards.
ChatPanelDialog::~ChatPanelDialog() { _resource->dispose(); }

void ChatPanelDialog::update() {
    // A failed write takes precedence over a loading error until the next mutate() clears it.
    _notice->setMessage(_error.isEmpty() ? _resource->error() : _error);
    _progress->setVisible(_resource->loading() || _busy);
    _panelContent->setEnabled(!_busy);
    // Before the first document arrives there is nothing to show, and the content keeps its
    // initial look.
    if (const SharedJson &data = _resource->data()) _panelContent->showDocument(*data);
}

QCoro::Task<> ChatPanelDialog::mutate(QString path, QString method, std::optional<Json> body) {
    if (_busy || !_session) co_return;
    QPointer self(this);
    const QPointer<Session> session = _session;
    _busy = true;
    _error.clear();
    update();
    try {
        co_await chat::write(*session, std::move(path), std::move(method), std::move(body));
        if (self) co_await _resource->reload();
        // The write has gone through even if the dialog was closed meanwhile, so the account is
        // refreshed without it.
        if (session) session->refresh();
    } catch (...) {
        const QString text = api::errorText(std::current_exception());
        if (self) _error = text;
    }
    if (!self) co_return;
    _busy = false;
    update();
}

void ChatPanelDialog::finish(Json value) {
    // Stored before accept(), because the accepted handler in chatPanel() reads it.
    _result = std::move(value);
    accept();
}

namespace chat_tools {

QCoro::Task<std::optional<Json>> chatPanel(QWidget *context, Session &session, QString title, QString path,
                                           ChatPanelContent *content) {
    if (!context) {
        // No dialog will take the content, so it is deleted here.
        delete content;
        co_return std::nullopt;
    }
    auto *dialog = new ChatPanelDialog(context, session, title, path, content);
    std::optional<Json> result;
    // Copies the value while the dialog exists; the reference stays valid because this coroutine
    // is suspended, not finished, until exec completes.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, &result] { result = dialog->result(); });
    co_await people_widgets::exec(dialog);
    co_return result;
}

} // namespace chat_tools
