/*
 * Builds the chat page from a conversation inbox and, on the desktop layout, a stack that switches
 * between a welcome pane and the recent conversation panes. The main window holds the selection: a
 * click in the inbox calls into HomeScreen, and its stateChanged signal then updates both the
 * inbox highlight and the stack. A counter of open requests separates a new request from other
 * state changes. The phone layout stops after the inbox, so the stack and its panes stay null
 * there.
 */
#include "features/chat/chat_page.h"

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/chat/chat_presence.h"
#include "core/chat/conversation_list_model.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/chat/conversation_row_delegate.h"
#include "features/chat/recent_chat_panes.h"
#include "features/home/home_screen.h"
#include "features/people/person_card.h"
#include "features/people/person_profile.h"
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
        // The colour is looked up at each paint, so a changed theme shows with the next repaint.
        painter.fillRect(rect(), theme::of(this).outline());
    }
};

// The conversation inbox of the page: its entries open through the main window, the person card
// over the avatars of direct conversations ("Message" opens that conversation), and the selection
// follows the main window's.
QWidget *makeInboxView(HomeScreen &home) {
    // The hooks hold a guarded pointer that turns null when the window is destroyed, so a late
    // callback does nothing.
    QPointer<HomeScreen> self(&home);
    ConversationInboxHooks hooks{
        .openChat = [self](const Json &conversation, std::optional<int64_t> message, std::optional<int64_t> parentId) {
            if (self) self->openChat(conversation, message, parentId);
        },
        .people = [self] { if (self) self->openApplication(QStringLiteral("contacts")); },
        .saved = [self] { if (self) self->openApplication(QStringLiteral("saved")); },
        .approvals = [self] { if (self) self->openApplication(QStringLiteral("approvals")); },
        .clearSelection = [self] { if (self) self->clearSelectedConversation(); },
        .accounts = [self](QWidget *anchor) { if (self) self->accounts(anchor); },
        .activity = [self] { if (self) self->setPage(home::ActivityPage); },
        .openApp = [self](const QString &id) {
            if (self) self->openApplication(id);
        },
    };
    hooks.openProfile = [self](int64_t userId) {
        if (self) async::spawn(chat_people::showPerson(self, self->session(), userId));
    };
    auto *inbox = new ConversationInboxView(home.session(), std::move(hooks), theme::desktopLayout(&home));
    inbox->setObjectName(QStringLiteral("inboxView"));
    ConversationListView *list = inbox->list();
    person_card::attachToList(
        list, home.session(),
        {.userAt = [list](const QModelIndex &index) { return index.data(ConversationListModel::PeerRole).toLongLong(); },
         .avatarAt = [list](const QRect &row, const QModelIndex &) { return list->rowDelegate()->leadingRect(row); },
         .onProfile = [self](int64_t userId) {
             if (self) async::spawn(chat_people::showPerson(self, self->session(), userId));
         },
         .onChat = [self](const Json &conversation) { if (self) self->openChat(conversation); }});
    // A selection that is not an object clears the highlight by passing nullopt.
    const auto showSelection = [self, view = QPointer(inbox)] {
        if (!self || !view) return;
        const Json &selected = self->selectedConversation();
        view->setSelectedId(selected.is_object() ? std::optional(JsonValues(selected).number("id")) : std::nullopt);
    };
    QObject::connect(&home, &HomeScreen::stateChanged, inbox, showSelection);
    // The signal reports only later changes, so the selection that already exists is applied here
    // once.
    showSelection();
    return inbox;
}

// The pane shown while no conversation is chosen.
QWidget *makeWelcomePane(HomeScreen &home) {
    QPointer<HomeScreen> self(&home);
    return new InboxWelcomePane(home.session(), [self] { if (self) self->openApplication(QStringLiteral("contacts")); });
}

} // namespace

ChatPage::ChatPage(HomeScreen &home, QWidget *parent)
    : QWidget(parent), _home(home), _desktop(theme::desktopLayout(&home)) {
    setObjectName(QStringLiteral("chatPage"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _inbox = makeInboxView(home);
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
        // The list's viewport is what has to be repainted: new presence changes only how rows are
        // drawn, not the rows themselves.
        connect(_presence, &Notifier::changed, view, [view] { view->list()->viewport()->update(); });
    }
    // selectionChanged uses _panes without a null check, so it is connected only below this
    // return, once the stack exists.
    if (!_desktop) return;
    fitInbox();
    row->addWidget(new VerticalDivider(this));
    auto *right = new QWidget(this);
    _panes = new QStackedLayout(right);
    _welcome = makeWelcomePane(home);
    _panes->addWidget(_welcome);
    row->addWidget(right, 1);
    connect(&home, &HomeScreen::stateChanged, this, &ChatPage::selectionChanged);
    selectionChanged();
}

// Runs before QWidget's destructor deletes the children, so presence is disposed of while the
// page's other children still exist.
ChatPage::~ChatPage() {
    if (_presence) _presence->dispose();
}

QWidget *ChatPage::shownPane() const { return _panes ? _panes->currentWidget() : nullptr; }

// Clearing the selection keeps _recent and _applied. Choosing a conversation again under an
// unchanged counter therefore only brings the kept panes back to the front.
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
        // With _applied at -1, a counter of 3 is applied; further signals at 3 skip this block,
        // and 4 enters it again. The counter is stored before show(), so a stateChanged raised
        // during that call would not apply the same request twice.
        _applied = _home.openCounter();
        _recent->show({.conversation = selected,
                       .message = _home.messageToOpen(),
                       .parentId = _home.threadToOpen(),
                       .openSerial = _home.openCounter()});
    }
    _panes->setCurrentWidget(_recent);
}

// The width follows the whole window, not the page: 1100 pixels gives an inbox of 292, 1099 gives
// 264.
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
    // The constructor may have measured before the page stood in its final window, so the width is
    // set again on show.
    fitInbox();
}
