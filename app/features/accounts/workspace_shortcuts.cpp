/*
 * Switches accounts by Alt and a digit. The widget wraps the given child and filters the key
 * events of the whole application; eventFilter passes those that covers accepts to handle, which
 * checks the registry's state, the modifiers and the digit from mainRowDigit, and then starts
 * switchAccount. A key that fails a check goes on to its receiver.
 */
#include "features/accounts/workspace_shortcuts.h"

#include "core/account/account_registry.h"
#include "core/base/async.h"
#include "core/platform/desktop.h"
#include "ui/theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace workspace_shortcuts {

std::optional<QString> workspaceShortcutLabel(int index) {
    if (!desktop::isDesktop() || index < 0 || index >= 9) return std::nullopt;
    return QStringLiteral("Alt+%1").arg(index + 1);
}

std::optional<int> mainRowDigit(const QKeyEvent &event) {
    if (event.modifiers() & Qt::KeypadModifier) return std::nullopt;
    if (event.key() >= Qt::Key_1 && event.key() <= Qt::Key_9) return event.key() - Qt::Key_0;
    // Layouts whose top row gives symbols first (AZERTY): fall back on the physical key.
    const quint32 scanCode = event.nativeScanCode();
    if (scanCode == 0) return std::nullopt;
    const QString platform = QGuiApplication::platformName();
    int digit = 0;
    // On X11 and Wayland the first digit key has code 10, on Windows 2, so subtracting 9 or 1
    // gives 1 for both. The 0 key gives 10 and is refused by the range below.
    if (platform == QLatin1String("xcb") || platform == QLatin1String("wayland")) digit = static_cast<int>(scanCode) - 9;
    else if (platform == QLatin1String("windows")) digit = static_cast<int>(scanCode) - 1;
    if (digit >= 1 && digit <= 9) return digit;
    return std::nullopt;
}

} // namespace workspace_shortcuts

WorkspaceShortcuts::WorkspaceShortcuts(AccountRegistry &auth, QWidget *child, QWidget *parent)
    : QWidget(parent), _auth(&auth), _child(child) {
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_child, 1);
    qApp->installEventFilter(this);
}

bool WorkspaceShortcuts::covers(const QObject *receiver) const {
    // The application filter also sees objects that are not widgets, such as window handles; they
    // have to be refused before the cast.
    if (!receiver || !receiver->isWidgetType()) return false;
    const auto *widget = static_cast<const QWidget *>(receiver);
    // With nothing focused the window itself receives the keys.
    return widget == this || isAncestorOf(widget) || widget == window();
}

bool WorkspaceShortcuts::handle(QKeyEvent *event) {
    if (!_auth || !desktop::isDesktop()) return false;
    if (_auth->restoring() || _auth->busy() || (_auth->restoreFailed() && !_auth->restoreDeferred())) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (!(modifiers & Qt::AltModifier) || (modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier))) {
        return false;
    }
    const std::optional<int> digit = workspace_shortcuts::mainRowDigit(*event);
    if (!digit) return false;
    const QList<WorkspaceAccount> accounts = _auth->accounts();
    // With three accounts Alt+4 is not a shortcut and is passed on.
    if (accounts.size() < *digit) return false;
    // Accepting the key keeps Qt from offering it to the parent widget, where this filter would
    // see it again.
    event->accept();
    // Held keys repeat, and every key comes up again: only a fresh key-down switches.
    if (event->type() == QEvent::KeyPress && !event->isAutoRepeat()) async::spawn(switchAccount(accounts.at(*digit - 1).id));
    return true;
}

bool WorkspaceShortcuts::eventFilter(QObject *watched, QEvent *event) {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && covers(watched)) {
        if (handle(static_cast<QKeyEvent *>(event))) return true;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> WorkspaceShortcuts::switchAccount(QString id) {
    if (!_auth) co_return;
    // The window can close during the switch, so self is tested before the error is shown.
    QPointer self(this);
    try {
        co_await _auth->switchAccount(id);
    } catch (...) {
        if (self && isVisible()) theme::showError(this, std::current_exception());
    }
}
