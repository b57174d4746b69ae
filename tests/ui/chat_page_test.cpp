// The desktop chat page against the local test workspace, as a user meets it: conversations open
// from the inbox and from a notification, the inbox keeps the open one selected, the user reads,
// pages back, sends, edits, reacts and replies in a thread, and the panes of the last conversations
// stay as they were while the user switches between them.

#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/message_model.h"
#include "features/chat/chat_header.h"
#include "features/chat/chat_pane.h"
#include "features/chat/composer.h"
#include "features/chat/desktop_message_hover.h"
#include "features/chat/message_actions_view.h"
#include "features/chat/recent_chat_panes.h"
#include "features/chat/chat_page.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/home/home_screen.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/anchored_message_list.h"
#include "ui/mention_field.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

using testing_support::wait;

namespace {

// The demo user's main window on the local test workspace.
struct ChatWindow {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    QWidget window;
    HomeScreen *home = nullptr;

    explicit ChatWindow(theme::Brightness brightness = theme::Brightness::Light, QSize size = {1280, 800}) {
        signedIn.signIn(workspace);
        window.resize(size);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(brightness)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        home = new HomeScreen({.session = signedIn.auth->activeSession(), .auth = signedIn.auth.get()});
        layout->addWidget(new Navigator(home, &window));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    ChatPage *page() const { return home->findChild<ChatPage *>(); }
    ConversationInboxView *inbox() const { return qobject_cast<ConversationInboxView *>(page()->inboxView()); }
    RecentChatPanes *panes() const { return page()->recentPanes(); }
    ChatPane *shown() const { return panes() ? panes()->current() : nullptr; }

    // Clicks the conversation's row in the inbox and waits for its pane's messages.
    ChatPane *openFromInbox(int64_t id) {
        if (!testing_support::waitUntil([this, id] { return inbox() && inbox()->indexOf(id).isValid(); },
                                        "the conversation's row in the inbox", std::chrono::seconds(10)))
            return nullptr;
        const QModelIndex index = inbox()->indexOf(id);
        inbox()->list()->scrollTo(index);
        QTest::mouseClick(inbox()->list()->viewport(), Qt::LeftButton, {}, inbox()->list()->visualRect(index).center());
        if (!testing_support::waitUntil([this, id] { return shown() && shown()->controller()->id() == id; },
                                        "the clicked conversation's pane", std::chrono::seconds(5)))
            return nullptr;
        ChatPane *pane = shown();
        testing_support::waitUntil([pane] { return pane->controller()->model()->rowCount() > 0; },
                                   "the pane's first messages", std::chrono::seconds(10));
        return pane;
    }
    // The product team opens at its first unread message: the back-to-latest button reads on
    // (while the window does not reach the newest message yet; after that, sending would).
    static void readOnToTheLatest(ChatPane *pane) {
        ChatPaneController *state = pane->controller();
        QTRY_VERIFY_WITH_TIMEOUT(state->paging().windowAnchor() && state->paging().anchorRow() >= 0, 10000);
        if (pane->backToLatest()->isVisible()) {
            QTest::mouseClick(pane->backToLatest(), Qt::LeftButton);
        } else {
            state->latestMessages();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!state->paging().windowAnchor() && !state->paging().messages()->loading(), 10000);
    }
    static int64_t idAt(const ChatPane *pane, int row) {
        return pane->controller()->model()->index(row).data(MessageModel::IdRole).toLongLong();
    }
    static QString bodyOf(const ChatPane *pane, int64_t id) {
        MessageModel *model = pane->controller()->model();
        const int row = model->rowOfId(id);
        return row < 0 ? QString() : JsonValues(model->message(row)).text("body");
    }
    static bool shows(const ChatPane *pane, const QString &body) {
        MessageModel *model = pane->controller()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (JsonValues(model->message(row)).text("body") == body) return true;
        }
        return false;
    }
};

// A wheel turn over the list: positive pixels scroll toward older messages.
void wheel(AnchoredMessageList *list, int pixels) {
    const QPointF at(list->viewport()->width() / 2.0, list->viewport()->height() / 2.0);
    QWheelEvent event(at, list->viewport()->mapToGlobal(at), QPoint(0, pixels), QPoint(0, pixels * 4), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &event);
}

} // namespace

class ChatPageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The day of a user of the desktop chat page: sign in, open a conversation from the inbox (it
    // opens at the first unread message) and read on to the latest, scroll back through an earlier
    // page, send, edit with Arrow Up, react from the row's hover toolbar, reply in a thread in the
    // drawer, and switch between three conversations, each coming back as it was left.
    void aConversationFromTheInbox() {
        ChatWindow w;
        QTRY_VERIFY(w.page());
        ChatPane *team = w.openFromInbox(103);
        QVERIFY(team);
        ChatPaneController *state = team->controller();
        MessageModel *model = state->model();
        QCOMPARE(team->header()->title()->text(), QStringLiteral("Product team"));
        QCOMPARE(w.inbox()->selectedId(), std::optional<int64_t>(103));
        QTRY_VERIFY(!team->header()->subtitleLabel()->text().isEmpty());
        // The composer is one line high: the messages get the height.
        QVERIFY(team->composer()->editor()->height() < 40);
        QVERIFY(team->listArea()->height() > w.window.height() / 2);

        // Read on: the unread window gives way to the latest messages.
        ChatWindow::readOnToTheLatest(team);
        QTRY_VERIFY(team->earlierButton());
        const int64_t newest = ChatWindow::idAt(team, model->rowCount() - 1);

        // Scroll back: the wheel reaches the oldest loaded rows and the page before them comes.
        const int64_t oldest = ChatWindow::idAt(team, 0);
        // Each look at the list turns the wheel once more, until the earlier page has come.
        QTRY_VERIFY_WITH_TIMEOUT((wheel(team->list(), 600), ChatWindow::idAt(team, 0) < oldest), 10000);
        QCOMPARE(ChatWindow::idAt(team, model->rowCount() - 1), newest);

        // Send, then edit the message just sent with Arrow Up.
        QWidget *editor = team->composer()->editor();
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("Shiping the release notes today"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(state->timeline().queued().empty() && ChatWindow::shows(team, QStringLiteral("Shiping the release notes today")), 10000);
        const int64_t sent = ChatWindow::idAt(team, model->rowCount() - 1);
        QVERIFY(sent > newest);
        QTest::keyClick(editor, Qt::Key_Up);
        QTRY_VERIFY(state->editing());
        QCOMPARE(JsonValues(*state->editing()).number("id"), sent);
        team->composer()->field()->setText(QStringLiteral("Shipping the release notes today"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(ChatWindow::bodyOf(team, sent), QStringLiteral("Shipping the release notes today"), 10000);
        QVERIFY(!state->editing());

        // React from the hover toolbar of the keyboard's current row (the newest one).
        auto *actions = team->findChild<MessageActionsView *>();
        QVERIFY(actions);
        AnchoredMessageList *list = team->list();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        list->setCurrentIndex(model->index(model->rowOfId(sent)));
        QTRY_VERIFY(actions->hover());
        QMenu *react = actions->hover()->reactMenu();
        QVERIFY(react && react->actions().size() > 1);
        react->actions().at(1)->trigger(); // the first quick reaction, after "All emoji"
        const auto reacted = [&] {
            const Json reactions = JsonValues(model->message(model->rowOfId(sent))).list("reactions");
            return std::any_of(reactions.begin(), reactions.end(), [](const Json &reaction) {
                return JsonValues(reaction).flag("mine") && JsonValues(reaction).number("count") == 1;
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(reacted(), 10000);

        // Reply in a thread in the drawer beside the timeline.
        wait(team->action(QStringLiteral("thread"), model->message(model->rowOfId(sent))));
        ChatPane *thread = team->threadPane();
        QVERIFY(thread);
        QTRY_VERIFY(thread->composer()->editor()->hasFocus());
        QTest::keyClicks(thread->composer()->editor(), QStringLiteral("Reviewed, looks good"));
        QTest::keyClick(thread->composer()->editor(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ChatWindow::shows(thread, QStringLiteral("Reviewed, looks good")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(JsonValues(model->message(model->rowOfId(sent))).number("reply_count") == 1, 10000);
        testing_support::screenshot(&w.window, QStringLiteral("chat-page-thread"));

        // Three conversations: each comes back as it was left, without being made again.
        QPointer<ChatPane> teamPane(team);
        const int teamRows = model->rowCount();
        ChatPane *sam = w.openFromInbox(102);
        QVERIFY(sam && sam != team);
        QCOMPARE(w.inbox()->selectedId(), std::optional<int64_t>(102));
        sam->composer()->field()->setText(QStringLiteral("half a thought"));
        ChatPane *design = w.openFromInbox(104);
        QVERIFY(design && design != sam);
        QCOMPARE(w.openFromInbox(103), teamPane.data());
        QVERIFY(teamPane->threadPane()); // the side thread is still open
        QCOMPARE(teamPane->controller()->model()->rowCount(), teamRows); // and the earlier page still there
        QCOMPARE(w.inbox()->selectedId(), std::optional<int64_t>(103));
        QCOMPARE(w.openFromInbox(102), sam);
        QCOMPARE(sam->composer()->field()->text(), QStringLiteral("half a thought"));
        QCOMPARE(w.panes()->panes().size(), 3);
    }

    // A notification (a toast's click, an activity entry) opens its conversation at the message;
    // a second one for the same conversation re-targets the kept pane; the inbox follows.
    void aNotificationOpensItsMessage() {
        ChatWindow w;
        QTRY_VERIFY(w.page());
        ChatPane *team = w.openFromInbox(103);
        QVERIFY(team);
        const int64_t target = ChatWindow::idAt(team, 0) - 5;
        w.home->setPage(home::WorkspacePage);
        Json payload{{"workspace_id", JsonValues(w.signedIn.auth->activeSession()->me()).text("workspace_id").toStdString()},
                     {"to_user_id", 1},
                     {"conversation_id", 103},
                     {"message_id", target}};
        const std::optional<NotificationTarget> notification = NotificationTarget::parse(payload);
        QVERIFY(notification);
        wait(w.home->openNotification(*notification));
        QCOMPARE(w.home->activeApp(), QStringLiteral("chat"));
        QCOMPARE(w.shown(), team);
        QTRY_COMPARE(team->controller()->paging().windowAnchor(), std::optional<int64_t>(target));
        QTRY_VERIFY_WITH_TIMEOUT(team->controller()->model()->rowOfId(target) >= 0, 10000);
        QCOMPARE(w.inbox()->selectedId(), std::optional<int64_t>(103));

        // Another conversation from a toast while this one is shown.
        payload["conversation_id"] = 106;
        payload.erase("message_id");
        wait(w.home->openNotification(*NotificationTarget::parse(payload)));
        QTRY_COMPARE(w.shown()->controller()->id(), int64_t(106));
        QCOMPARE(w.inbox()->selectedId(), std::optional<int64_t>(106));
    }

    // The pane in light and dark, wide and narrow.
    void screenshots_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("name");
        QTest::newRow("light wide") << false << QSize(1400, 860) << "chat-pane-light-wide";
        QTest::newRow("dark wide") << true << QSize(1400, 860) << "chat-pane-dark-wide";
        QTest::newRow("light narrow") << false << QSize(900, 720) << "chat-pane-light-narrow";
        QTest::newRow("dark narrow") << true << QSize(900, 720) << "chat-pane-dark-narrow";
    }
    void screenshots() {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        QFETCH(QString, name);
        ChatWindow w(dark ? theme::Brightness::Dark : theme::Brightness::Light, size);
        QTRY_VERIFY(w.page());
        ChatPane *team = w.openFromInbox(103);
        QVERIFY(team);
        ChatWindow::readOnToTheLatest(team);
        testing_support::screenshot(&w.window, name);
        // With a thread open beside (or over) the timeline: one with replies when the loaded
        // messages have one, else the newest message's.
        MessageModel *model = team->controller()->model();
        int threadRow = model->rowCount() - 1;
        for (int row = model->rowCount() - 1; row >= 0; --row) {
            if (JsonValues(model->message(row)).number("reply_count") > 0) {
                threadRow = row;
                break;
            }
        }
        wait(team->action(QStringLiteral("thread"), model->message(threadRow)));
        ChatPane *thread = team->threadPane();
        QVERIFY(thread);
        QTRY_VERIFY_WITH_TIMEOUT(thread->controller()->model()->rowCount() >= 1 && !thread->controller()->paging().messages()->loading(), 10000);
        testing_support::screenshot(&w.window, name + QStringLiteral("-thread"));
    }
};

ORVEL_TEST(ChatPageTest)
#include "chat_page_test.moc"
