#include "features/chat/chat_page.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_presence.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/chat/recent_chat_panes.h"
#include "features/home/home_screen.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>

namespace {

class VerticalDivider : public QWidget {
public:
    explicit VerticalDivider(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), theme::of(this).outline());
    }
};

} // namespace

ChatPage::ChatPage(HomeScreen &home, QWidget *parent)
    : QWidget(parent), _home(home), _desktop(theme::desktopLayout(&home)) {
    setObjectName(QStringLiteral("chatPage"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _inbox = home.makeInboxView();
    _inbox->setParent(this);
    row->addWidget(_inbox);
    // Presence dots on the direct conversations, loaded only while chat is the page shown.
    QPointer<HomeScreen> shown(&home);
    _presence = new ChatPresence(home.session(), [shown] { return shown && shown->activeApp() == QLatin1String("chat"); }, this);
    if (auto *view = qobject_cast<ConversationInboxView *>(_inbox)) {
        QPointer<ChatPresence> presence(_presence);
        view->setPresenceSource([presence](const Json &conversation) -> std::optional<QString> {
            return presence ? presence->statusFor(conversation) : std::nullopt;
        });
        connect(_presence, &Notifier::changed, view, [view] { view->list()->viewport()->update(); });
    }
    if (!_desktop) return;
    fitInbox();
    row->addWidget(new VerticalDivider(this));
    auto *right = new QWidget(this);
    _panes = new QStackedLayout(right);
    _welcome = home.makeWelcomePane();
    _panes->addWidget(_welcome);
    row->addWidget(right, 1);
    connect(&home, &HomeScreen::stateChanged, this, &ChatPage::selectionChanged);
    selectionChanged();
}

ChatPage::~ChatPage() {
    if (_presence) _presence->dispose();
}

QWidget *ChatPage::shownPane() const { return _panes ? _panes->currentWidget() : nullptr; }

void ChatPage::selectionChanged() {
    const Json &selected = _home.selectedConversation();
    if (!selected.is_object()) {
        _panes->setCurrentWidget(_welcome);
        return;
    }
    if (!_recent) {
        _recent = new RecentChatPanes(_home.session());
        _panes->addWidget(_recent);
    }
    // Each open request of the main window is applied once; the window's other changes (badges,
    // pages) leave the panes as they are.
    if (_applied != _home.openCounter()) {
        _applied = _home.openCounter();
        _recent->show({.conversation = selected,
                       .message = _home.messageToOpen(),
                       .parentId = _home.threadToOpen(),
                       .openSerial = _home.openCounter()});
    }
    _panes->setCurrentWidget(_recent);
}

void ChatPage::fitInbox() {
    if (!_desktop || !_inbox) return;
    _inbox->setFixedWidth(window()->width() >= 1100 ? 292 : 264);
}

void ChatPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitInbox();
}

void ChatPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    fitInbox();
}
