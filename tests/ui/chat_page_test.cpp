// The desktop chat page against the local test workspace, as a user meets it: conversations open
// from the inbox, a notification and a saved link, the inbox keeps the open one selected, and the
// panes of the last conversations stay as they were while the user switches between them.

#include "core/account/notification_target.h"
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_pane_controller.h"
#include "core/chat/message_model.h"
#include "features/chat/chat_header.h"
#include "features/chat/chat_pane.h"
#include "features/chat/composer.h"
#include "features/chat/recent_chat_panes.h"
#include "features/home/chat_page.h"
#include "features/home/conversation_inbox_view.h"
#include "features/home/home_screen.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/anchored_message_list.h"
#include "ui/mention_field.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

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
        (void)QTest::qWaitForWindowExposed(&window);
    }
    ChatPage *page() const { return home->findChild<ChatPage *>(); }
    ConversationInboxView *inbox() const { return qobject_cast<ConversationInboxView *>(page()->inboxView()); }
    RecentChatPanes *panes() const { return page()->recentPanes(); }
    ChatPane *shown() const { return panes() ? panes()->current() : nullptr; }

    // Clicks the conversation's row in the inbox and waits for its pane's messages.
    ChatPane *openFromInbox(int64_t id) {
        (void)QTest::qWaitFor([this, id] { return inbox() && inbox()->indexOf(id).isValid(); }, 10000);
        const QModelIndex index = inbox()->indexOf(id);
        inbox()->list()->scrollTo(index);
        QTest::mouseClick(inbox()->list()->viewport(), Qt::LeftButton, {}, inbox()->list()->visualRect(index).center());
        (void)QTest::qWaitFor([this, id] { return shown() && shown()->controller()->id() == id; }, 5000);
        ChatPane *pane = shown();
        if (pane) (void)QTest::qWaitFor([pane] { return pane->controller()->model()->rowCount() > 0; }, 10000);
        return pane;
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

} // namespace

class ChatPageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sign in, open a conversation from the inbox and read it, open a thread beside it, switch between three conversations and come back to each as it was.
    void aConversationFromTheInbox() {
        ChatWindow w;
        QTRY_VERIFY(w.page());
        ChatPane *team = w.openFromInbox(103);
        QVERIFY(team);
        QCOMPARE(team->header()->title()->text(), QStringLiteral("Product team"));
        QCOMPARE(w.inbox()->selectedId(), std::optional<int64_t>(103));
        QTRY_VERIFY(!team->header()->subtitleLabel()->text().isEmpty());

        // Reading back through earlier pages is checked on the pane itself (chat_pane_view_test).
        if (team->controller()->windowAnchor()) team->controller()->latestMessages();
        QTRY_VERIFY_WITH_TIMEOUT(!team->controller()->windowAnchor() && !team->controller()->messages()->loading(), 10000);

        // Sending, editing and replying in the drawer are checked on the pane (chat_pane_view_test);
        // here the side thread opens and stays open across switches.
        wait(team->action(QStringLiteral("thread"), team->controller()->model()->message(team->controller()->model()->rowCount() - 1)));
        QVERIFY(team->threadPane());
        testing_support::screenshot(&w.window, QStringLiteral("chat-page-thread"));

        // Three conversations: each comes back as it was left, without being made again.
        QPointer<ChatPane> teamPane(team);
        ChatPane *sam = w.openFromInbox(102);
        QVERIFY(sam && sam != team);
        QCOMPARE(w.inbox()->selectedId(), std::optional<int64_t>(102));
        sam->composer()->field()->setText(QStringLiteral("half a thought"));
        ChatPane *design = w.openFromInbox(104);
        QVERIFY(design && design != sam);
        QCOMPARE(w.openFromInbox(103), teamPane.data());
        QVERIFY(teamPane->threadPane()); // the side thread is still open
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
        QTRY_COMPARE(team->controller()->windowAnchor(), std::optional<int64_t>(target));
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
        QTRY_VERIFY_WITH_TIMEOUT(!team->controller()->messages()->loading(), 10000);
        testing_support::screenshot(&w.window, name);
        // With the thread of a message that has replies open beside (or over) the timeline.
        MessageModel *model = team->controller()->model();
        for (int row = model->rowCount() - 1; row >= 0; --row) {
            if (JsonValues(model->message(row)).number("reply_count") > 0) {
                wait(team->action(QStringLiteral("thread"), model->message(row)));
                break;
            }
        }
        if (ChatPane *thread = team->threadPane()) {
            QTRY_VERIFY_WITH_TIMEOUT(thread->controller()->model()->rowCount() > 1, 10000);
            testing_support::screenshot(&w.window, name + QStringLiteral("-thread"));
        }
    }
};

ORVEL_TEST(ChatPageTest)
#include "chat_page_test.moc"
