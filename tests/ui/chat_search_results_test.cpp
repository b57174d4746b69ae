/*
 * Drives chat search through the real inbox view and the scoped search dialog, against a workspace
 * server running inside the test. The fixture signs in, shows the view in a window and logs each
 * chat the view asks to open, so a test types a query, waits for rows and then compares that log.
 * Time is advanced by hand to pass the typing delay, while replies still arrive through the event
 * loop, which is why row checks retry. A table-driven test covers the dialog's height rule without
 * any window.
 */
#include "core/base/api.h"
#include "core/chat/chat_module.h"
#include "core/chat/chat_search.h"
#include "features/chat/chat_search_results.h"
#include "features/chat/conversation_inbox_view.h"
#include "features/chat/scoped_search.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// One call of the view's openChat callback. The fields stand in the callback's argument order,
// because the fixture fills them by position.
struct Opened {
    Json conversation;
    std::optional<int64_t> message;
    std::optional<int64_t> parent;
};

// The demo user's inbox on the local test workspace, searching with the account's chat search.
struct SearchFixture {
    // Members are destroyed in reverse order, so the server and the signed-in session outlast the
    // window and whatever in it still uses them.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    QList<Opened> opened;
    ConversationInboxView *view = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // The routes are installed before signing in, so a test's own replies are already in place
    // when the session sends its first request. An empty function leaves the server's standard
    // routes alone.
    explicit SearchFixture(std::function<void(FakeWorkspaceServer &)> routes = {}) {
        if (routes) routes(workspace.server);
        session = &signedIn.signIn(workspace);
        window.resize(420, 760);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The callback holds a pointer to the fixture's own list, so the view must not outlive the
        // fixture; the destructor deletes it explicitly.
        QList<Opened> *log = &opened;
        view = new ConversationInboxView(
            *session,
            {.openChat = [log](const Json &c, std::optional<int64_t> m, std::optional<int64_t> p) { log->push_back({c, m, p}); }},
            true, &window);
        layout->addWidget(view);
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window: without this wait, the later hasFocus() check
        // could fail for reasons unrelated to search.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Checks the model's consistency on every change it signals and reports a violation as a
        // failure of the running test.
        tester = std::make_unique<QAbstractItemModelTester>(&view->chatSearch()->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    ~SearchFixture() {
        // The tester watches a model reached through the view, so it goes first. Deleting the view
        // also takes it out of the window's children, so the window does not delete it again.
        tester.reset();
        delete view;
    }
    ChatSearchResults *results() const { return view->chatSearchResults(); }
    QLineEdit *field() const { return view->searchField()->lineEdit(); }
    // Types into the search field and lets the debounce run out.
    void type(const QString &text) {
        field()->setFocus();
        QTest::keyClicks(field(), text);
        // Only the delay is over when this returns, not the request, so callers wait for rows with
        // QTRY_ checks.
        signedIn.clock.advance(chat_search::kDebounce);
    }
    QStringList rowTitles() const {
        QStringList titles;
        const auto *model = results()->list()->model();
        for (int row = 0; row < model->rowCount(); ++row) titles << model->index(row, 0).data().toString();
        return titles;
    }
};

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Tests that need the interface build their own fixture, so no query or opened chat
// carries over.
class ChatSearchResultsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Typing shows the message hits in place of the list; Arrow Down moves into them, Enter opens
    // one at its message, and the inbox reloads.
    void inboxSearchesAndOpensByKeyboard() {
        SearchFixture f;
        f.type(QStringLiteral("release"));
        QVERIFY(f.results()->isVisible());
        QTRY_COMPARE(f.results()->list()->model()->rowCount(), 4);
        QVERIFY(f.results()->list()->isVisible());
        QCOMPARE(f.results()->summary()->text(), QStringLiteral("4 results"));
        QCOMPARE(f.rowTitles(), (QStringList{QStringLiteral("Product team"), QStringLiteral("Product team"),
                                             QStringLiteral("Product team"), QStringLiteral("Support rota")}));
        const QModelIndex reply = f.results()->list()->model()->index(2, 0);
        QCOMPARE(reply.data(ChatSearchResultModel::DetailRole).toString().endsWith(QStringLiteral(" \u00b7 Thread reply")), true);
        // The server's markup stays text.
        QCOMPARE(reply.data(ChatSearchResultModel::ExcerptRole).toString(),
                 QStringLiteral("Mockups for the release banner: <b>v2</b> and **v3**"));
        QVERIFY(reply.data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("Product team \u00b7 Mockups")));
        testing_support::screenshot(&f.window, QStringLiteral("chat-search-messages"));

        // Counted before opening, so that a higher count afterwards proves a further load and not
        // the first one.
        const int inboxLoads = f.workspace.server.requests("GET", QStringLiteral("/api/v1/chat/conversations")).size();
        QTest::keyClick(f.field(), Qt::Key_Down);
        QVERIFY(f.results()->list()->hasFocus());
        // The first Down landed on row 0, so two more reach row 2, the thread reply. That is why a
        // parent message is expected along with the message itself.
        QTest::keyClick(f.results()->list(), Qt::Key_Down);
        QTest::keyClick(f.results()->list(), Qt::Key_Down);
        QTest::keyClick(f.results()->list(), Qt::Key_Return);
        QTRY_COMPARE(f.opened.size(), 1);
        QCOMPARE(JsonValues(f.opened[0].conversation).number("id"), 103);
        QCOMPARE(f.opened[0].message, std::optional<int64_t>(9003));
        QCOMPARE(f.opened[0].parent, std::optional<int64_t>(9001));
        QTRY_VERIFY(f.workspace.server.requests("GET", QStringLiteral("/api/v1/chat/conversations")).size() > inboxLoads);
        // The index taken before opening is read again here, so this also relies on the result
        // rows staying in place while the inbox reloads.
        QVERIFY(reply.data(ChatSearchResultModel::OpenedRole).toBool());
    }

    // Each category has its own hits, summary and empty state; people open their direct conversation.
    void categories() {
        SearchFixture f;
        f.type(QStringLiteral("release"));
        QTRY_COMPARE(f.results()->list()->model()->rowCount(), 4);
        f.results()->tab(ChatSearchCategory::people)->click();
        QVERIFY(f.results()->tab(ChatSearchCategory::people)->isChecked());
        QTRY_VERIFY(!f.view->chatSearch()->loading());
        // The body is whichever widget currently fills the results area, so the cast gives null
        // unless the empty state replaced the list.
        auto *empty = qobject_cast<EmptyState *>(f.results()->body());
        QVERIFY(empty);
        QCOMPARE(empty->objectName(), QStringLiteral("searchEmpty-people"));
        QCOMPARE(f.results()->summary()->text(), QStringLiteral("0 results"));
        f.results()->tab(ChatSearchCategory::groups)->click();
        QTRY_COMPARE(f.rowTitles(), (QStringList{QStringLiteral("Release train"), QStringLiteral("Book club"),
                                                 QStringLiteral("Product team")}));
        QCOMPARE(f.results()->list()->model()->index(2, 0).data(ChatSearchResultModel::DetailRole).toString(),
                 QStringLiteral("Joined \u00b7 4 members"));
        testing_support::screenshot(&f.window, QStringLiteral("chat-search-groups"));
        // A new query for people: the signed-in user reads "Notes to self".
        f.field()->clear();
        f.type(QStringLiteral("demo"));
        f.results()->tab(ChatSearchCategory::people)->click();
        QTRY_COMPARE(f.rowTitles(), QStringList{QStringLiteral("Demo User")});
        QCOMPARE(f.results()->list()->model()->index(0, 0).data(ChatSearchResultModel::DetailRole).toString(),
                 QStringLiteral("Notes to self"));
        f.results()->openRow(f.results()->list()->model()->index(0, 0));
        QTRY_COMPARE(f.opened.size(), 1);
        QCOMPARE(JsonValues(f.opened[0].conversation).number("id"), 101);
        // A person's hit leads to a conversation and not to a place in it, so no message is
        // passed.
        QVERIFY(!f.opened[0].message);
    }

    // A failed category shows its error and "Try again" instead of the summary and the list.
    void errorAndRetry() {
        // Declared before the fixture because the route counts through a reference to it, and so
        // it must outlive the server.
        int calls = 0;
        SearchFixture f([&](FakeWorkspaceServer &server) {
            server.route("GET", QStringLiteral("/api/v1/chat/search"), [&calls](const FakeRequest &) {
                // Only the first search fails; the retry and anything after it get a single hit.
                return ++calls == 1 ? FakeReply::json({{"message", "Search is resting."}}, 503)
                                    : FakeReply::json({{"results", Json::array({{{"id", 5}, {"body", "found"}}})}});
            });
        });
        f.type(QStringLiteral("found"));
        QTRY_VERIFY(f.results()->errorBlock()->isVisible());
        QVERIFY(!f.results()->summary()->isVisible());
        QVERIFY(!f.results()->list()->isVisible());
        QVERIFY(f.results()->errorBlock()->findChild<QLabel *>()->parentWidget());
        QCOMPARE(f.results()->errorText()->text(), QStringLiteral("Search is resting."));
        // The clock is not advanced after this click, so the retry must go out without the typing
        // delay.
        f.results()->retryButton()->click();
        QTRY_COMPARE(f.results()->list()->model()->rowCount(), 1);
        QVERIFY(!f.results()->errorBlock()->isVisible());
        QCOMPARE(f.results()->summary()->text(), QStringLiteral("1 result"));
    }

    void dialogBoxHeight_data() {
        // Each row's values must follow the column order and types declared here, and QFETCH must
        // ask for the same types.
        QTest::addColumn<bool>("errorOrEmpty");
        QTest::addColumn<int>("hits");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("height");
        QTest::newRow("no hit") << true << 0 << 1.0 << 200;
        // The heights fit 48 fixed pixels plus 128 per hit: 48 + 128 = 176, and 48 + 256 = 304 for
        // two.
        QTest::newRow("one hit") << false << 1 << 1.0 << 176;
        QTest::newRow("two hits") << false << 2 << 1.0 << 304;
        // Ten hits would need 48 + 1280 = 1328, so this row pins the cap at 440.
        QTest::newRow("ten hits") << false << 10 << 1.0 << 440;
        // Only the hits grow with the text scale, not the fixed part: 48 + 2 × 128 × 1.5 = 432.
        QTest::newRow("two hits, larger text") << false << 2 << 1.5 << 432;
    }
    void dialogBoxHeight() {
        QFETCH(bool, errorOrEmpty);
        QFETCH(int, hits);
        QFETCH(qreal, scale);
        QFETCH(int, height);
        QCOMPARE(ScopedSearchDialog::resultsHeight(errorOrEmpty, hits, scale), height);
    }

    // The conversation's own search: messages only, and a hit closes the dialog with its place.
    void searchThisConversation() {
        SearchFixture f;
        // The pending result is kept while the test operates the dialog, and is awaited only once
        // a hit has been opened; waiting here would leave nobody to choose one.
        auto running = scoped_search::searchConversation(f.view, *f.session, 103);
        ScopedSearchDialog *dialog = nullptr;
        // The assignment sits inside the condition so that every retry looks for the dialog again
        // until it exists.
        QTRY_VERIFY((dialog = f.window.findChild<ScopedSearchDialog *>()));
        QVERIFY(dialog->prompt()->isVisible());
        QCOMPARE(dialog->prompt()->text(), QStringLiteral("Find a message by a word or phrase."));
        // A category the dialog does not offer has no tab, and tab() returns null for it.
        QVERIFY(!dialog->results()->tab(ChatSearchCategory::people));
        // The fixture's type() writes to the inbox's field, so the dialog's input is typed into
        // directly and the clock advanced separately.
        QTest::keyClicks(dialog->input()->lineEdit(), QStringLiteral("release"));
        f.signedIn.clock.advance(chat_search::kDebounce);
        QTRY_COMPARE(dialog->results()->list()->model()->rowCount(), 3);
        QCOMPARE(f.workspace.server.requests("GET", QStringLiteral("/api/v1/chat/search")).last().queryItem(
                     QStringLiteral("conversation_id")),
                 QStringLiteral("103"));
        QCOMPARE(dialog->results()->list()->model()->index(0, 0).data().toString(), QStringLiteral("Alex Chen"));
        // Three hits at normal text size: 48 + 3 × 128 = 432, just below the cap.
        QCOMPARE(dialog->results()->height(), 432);
        dialog->results()->openRow(dialog->results()->list()->model()->index(1, 0));
        const auto chosen = wait(std::move(running));
        QVERIFY(chosen);
        QCOMPARE(chosen->messageId, std::optional<int64_t>(9002));
    }
};

// The moc include that follows is needed because a Q_OBJECT class is defined in a .cpp file.
ORVEL_TEST(ChatSearchResultsTest)
#include "chat_search_results_test.moc"
