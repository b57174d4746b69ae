/*
 * Carries a share payload through a destination choice to an opened conversation in the main
 * window. The hub's callback calls handle directly and waits for its answer, while drops and
 * launch files enter a queue that run empties one at a time. A queued share starts only once the
 * registry has an account and the root view has a main window, and registry changes are what
 * prompt another look. The flow suspends several times, so guarded pointers are tested again
 * before objects that may have gone are used.
 */
#include "features/root/share_handoff.h"

#include "core/account/account_registry.h"
#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/communications/communications.h"
#include "features/home/home_screen.h"
#include "features/people/share_intake.h"
#include "features/root/orvel_app.h"
#include "ui/theme.h"

#include <QDropEvent>
#include <QMimeData>

ShareHandoff::ShareHandoff(OrvelApp *app, AccountRegistry &auth) : QObject(app), _app(app), _dropTarget(app), _auth(&auth) {}

ShareHandoff *ShareHandoff::install(OrvelApp *app, AccountRegistry &auth) {
    auto *handoff = new ShareHandoff(app, auth);
    QPointer<ShareHandoff> self(handoff);
    if (Communications *hub = app->communications()) {
        hub->shareCallback = [self](Json payload) -> QCoro::Task<std::optional<bool>> {
            // Both values are passed as parameters because a coroutine keeps its parameters in its
            // own frame, whereas captures would vanish with the lambda object at the first
            // suspension.
            return [](QPointer<ShareHandoff> self, Json payload) -> QCoro::Task<std::optional<bool>> {
                if (!self) co_return false;
                co_return co_await self->handle(std::move(payload));
            }(self, std::move(payload));
        };
    }
    app->setAcceptDrops(true);
    app->installEventFilter(handoff);
    connect(&auth, &Notifier::changed, handoff, &ShareHandoff::takeWaiting);
    const QStringList files = share_intake::takeLaunchFiles();
    if (!files.isEmpty()) handoff->queue(share_intake::payloadFromFiles(files));
    return handoff;
}

bool ShareHandoff::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched != _dropTarget || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)) return false;
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Drag-enter and drag-move events both derive from QDropEvent, so one cast serves both.
        auto *drag = static_cast<QDropEvent *>(event);
        if (drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        QStringList paths;
        for (const QUrl &url : drop->mimeData()->urls()) {
            if (url.isLocalFile()) paths << url.toLocalFile();
        }
        paths = share_intake::argumentFiles(paths);
        if (!paths.isEmpty()) {
            drop->acceptProposedAction();
            queue(share_intake::payloadFromFiles(paths));
            return true;
        }
    }
    return false;
}

void ShareHandoff::queue(Json payload) {
    _waiting.append(std::move(payload));
    takeWaiting();
    // Still waiting (the sign-in screen shows): say where the files will go.
    if (!_waiting.isEmpty() && !_running && _app && _auth && _auth->accounts().isEmpty()) {
        theme::showError(_app, QStringLiteral("Sign in to choose the conversation for the shared files."));
    }
}

void ShareHandoff::takeWaiting() {
    // One share at a time: a second one stays queued while the first is still being placed.
    if (_running || _waiting.isEmpty() || !_auth || !_app) return;
    if (_auth->accounts().isEmpty() || !_app->home()) return;
    async::spawn(run(_waiting.takeFirst()));
}

QCoro::Task<> ShareHandoff::run(Json payload) {
    QPointer self(this);
    // Set before the first suspension, so a takeWaiting call arriving during the dialog finds it.
    _running = true;
    co_await handle(std::move(payload));
    if (!self) co_return;
    _running = false;
    // Continues the queue: with three shares waiting, the end of the first starts the second.
    takeWaiting();
}

QCoro::Task<bool> ShareHandoff::handle(Json payload) {
    QPointer self(this);
    co_await async::nextTurn();
    if (!self || !_app || !_auth || !_app->home() || _auth->accounts().isEmpty()) co_return false;
    QPointer<OrvelApp> app = _app;
    auto choosing = share_intake::chooseShareDestination(app->home(), *_auth, std::move(payload));
    const std::optional<ShareDestination> destination = co_await std::move(choosing);
    // Ending without a destination still counts as handled; false is kept for shares that could
    // not be offered at all.
    if (!self || !app || !destination || !_auth) co_return true;
    co_await _auth->switchAccount(destination->accountId);
    co_await async::nextTurn();
    if (!self || !app || !_auth) co_return true;
    Session *session = _auth->activeSession();
    // Fetched again because switching accounts can replace the main window that hosted the dialog.
    HomeScreen *home = app->home();
    if (!session || !home) co_return true;
    const Json target{{"workspace_id", JsonValues(session->me()).value("workspace_id")},
                      {"to_user_id", session->userId()},
                      {"conversation_id", destination->conversationId}};
    if (auto parsed = NotificationTarget::parse(target)) co_await home->openNotification(*parsed);
    co_return true;
}
