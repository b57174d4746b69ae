/*
 * Drives the real home screen against a local test workspace and checks that presence reaches the
 * inbox rows and that requests for it follow the visible page. The fixture signs in, builds the
 * window and counts presence requests at the test server. The test first waits for the statuses to
 * load, then compares them by conversation id, and last moves the session's clock by hand with the
 * chat page hidden and shown again.
 */
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/chat/chat_module.h"
#include "core/chat/chat_presence.h"
#include "features/chat/chat_page.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/home/home_screen.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "wait.h"

#include <QAccessible>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// The demo user's main window on the local test workspace, whose people have fixed presence.
struct PresenceWindow {
    // Members are destroyed in reverse order, so the window and its widgets go before the session
    // they use, and the server goes last.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    QWidget window;
    HomeScreen *home = nullptr;

    PresenceWindow() {
        signedIn.signIn(workspace);
        window.resize(1100, 760);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        home = new HomeScreen({.session = signedIn.auth->activeSession(), .auth = signedIn.auth.get()});
        layout->addWidget(new Navigator(home, &window));
        window.show();
    }
    // Null until the home screen has built its chat page, so the test waits for it before using
    // it.
    ChatPage *page() const { return home->findChild<ChatPage *>(); }
    int presenceRequests() const { return workspace.server.requests("GET", QStringLiteral("/api/v1/chat/presence")).size(); }
};

// Searches the inbox rows in order and gives a default Json when none has the id.
Json conversationWith(const ConversationInboxView *view, int64_t id) {
    for (const Json &row : view->conversations()) {
        if (JsonValues(row).number("id") == id) return row;
    }
    return Json();
}

} // namespace

class ChatPagePresenceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The direct conversations show their peer's presence while the chat page is shown, and no
    // presence is asked for while another page is.
    void directConversationsShowPresence() {
        PresenceWindow w;
        QTRY_VERIFY(w.page());
        ChatPresence *presence = w.page()->presence();
        QVERIFY(presence);
        auto *view = qobject_cast<ConversationInboxView *>(w.page()->inboxView());
        // The statuses arrive asynchronously. The comparisons below do not retry, so they depend
        // on this wait.
        QTRY_COMPARE_WITH_TIMEOUT(presence->statuses().size(), 3, 10000); // Sam, Alex, Lina; no groups, no self note
        QCOMPARE(presence->statusFor(conversationWith(view, 102)), std::optional<QString>(QStringLiteral("online")));
        QCOMPARE(presence->statusFor(conversationWith(view, 105)), std::optional<QString>(QStringLiteral("away")));
        QCOMPARE(presence->statusFor(conversationWith(view, 107)), std::optional<QString>(QStringLiteral("busy")));
        // A group has no single peer, so the result is an empty optional, not a status word.
        QCOMPARE(presence->statusFor(conversationWith(view, 103)), std::optional<QString>());
        QCOMPARE(chat_presence::presenceLabel(presence->statusFor(conversationWith(view, 105))), QStringLiteral("Away"));
        // The dot in words, for screen readers.
        QAccessibleInterface *row = view->list()->rowAccessible(view->indexOf(105).row());
        QVERIFY(row);
        QVERIFY2(row->text(QAccessible::Description).endsWith(QStringLiteral("Away")), qPrintable(row->text(QAccessible::Description)));
        testing_support::screenshot(&w.window, QStringLiteral("chat-inbox-presence"));

        w.home->setPage(home::WorkspacePage);
        // Read after the page switch, so requests made while chat was visible are already in the
        // baseline.
        const int asked = w.presenceRequests();
        w.signedIn.clock.advance(40s);
        // Lets requests started by the clock jump finish, so that a stray one would show in the
        // count.
        QVERIFY(testing_support::waitUntilAnswered(w.signedIn.auth->activeSession()->client().httpClient()));
        QCOMPARE(w.presenceRequests(), asked);
        w.home->setPage(home::ChatPage);
        w.signedIn.clock.advance(13s);
        // The baseline still holds, as the count had not moved while chat was hidden; one new
        // request is enough.
        QTRY_VERIFY(w.presenceRequests() > asked);
    }
};

ORVEL_TEST(ChatPagePresenceTest)
#include "chat_page_presence_test.moc"
