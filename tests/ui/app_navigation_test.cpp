/*
 * Puts a PersistentAppNavigator inside a root Navigator in a shown window and checks which pages
 * stay alive, which of them count as visible and who answers a back request. Shell builds that
 * window; the tests then switch keys or push pages and read the outcome from the navigators and
 * from what Shell's callbacks recorded. A pushed page yields a task that ends when the page is
 * popped, so the tests wait for it after the pop, never before. The RetainedContent tests replace
 * a page builder before its key is first opened, and time moves there through a FakeClock.
 */
#include "fake_clock.h"
#include "test_registry.h"
#include "ui/app_navigation.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/retained_content.h"
#include "wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// The main window's part that matters here: a root navigator whose first page holds the
// persistent application navigator with a page per key.
struct Shell : QObject {
    QWidget window;
    Navigator *root;
    PersistentAppNavigator *apps;
    // Counts the back requests that the application navigator passed on instead of handling
    // itself.
    int backs = 0;
    // One entry per canPopChanged call, the bool written as a digit: "chat=1" once a page lies
    // over the chat root, "chat=0" after it is popped.
    QStringList canPops;

    void back() { ++backs; }

    Shell() {
        window.resize(1000, 700);
        apps = new PersistentAppNavigator({.back = Callback<>(this, &Shell::back),
                                           .canPopChanged = [this](const QString &key, bool can) {
                                               canPops << QStringLiteral("%1=%2").arg(key).arg(can);
                                           }});
        for (const char *key : {"chat", "mail", "tasks"}) {
            // The key is copied into the builder because the builder runs after this loop has
            // ended, when its page is first needed.
            apps->setPageBuilder(key, [key] {
                auto *page = new QWidget;
                auto *layout = new QVBoxLayout(page);
                layout->addWidget(new QLineEdit(QStringLiteral("draft in %1").arg(key), page));
                return page;
            });
        }
        auto *layout = new QVBoxLayout(&window);
        root = new Navigator(apps, &window);
        layout->addWidget(root);
        window.show();
    }
};

} // namespace

class AppNavigationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Leaves chat with a pushed page, edits the mail page, passes through tasks and returns.
    // Comparing the navigator and label pointers shows that the pages were kept, not built again
    // with equal content.
    void keptAliveNavigatorsKeepTheirPagesAndOrder() {
        Shell shell;
        shell.apps->setActiveKey(QStringLiteral("chat"));
        Navigator *chat = shell.apps->current();
        auto *thread = new QLabel(QStringLiteral("thread"));
        auto pending = chat->pushPage(thread);
        // Besides finding the field, the lambda makes mail the active key, so chat is already
        // hidden when the typing starts.
        auto *mailDraft = [&] {
            shell.apps->setActiveKey(QStringLiteral("mail"));
            return shell.apps->current()->root()->findChild<QLineEdit *>();
        }();
        QTest::keyClicks(mailDraft, QStringLiteral(" and more"));
        QVERIFY(!thread->isVisible()); // hidden, not painted, alive
        shell.apps->setActiveKey(QStringLiteral("tasks"));
        shell.apps->setActiveKey(QStringLiteral("chat"));
        QCOMPARE(shell.apps->current(), chat);
        QCOMPARE(chat->top(), thread);
        QVERIFY(thread->isVisible());
        // Reads mail through navigatorOf() while chat is active, so the typed text is checked
        // without showing mail again.
        QCOMPARE(shell.apps->navigatorOf(QStringLiteral("mail"))->root()->findChild<QLineEdit *>()->text(),
                 QStringLiteral("draft in mail and more"));
        QCOMPARE(shell.apps->keys(), (QStringList{"chat", "mail", "tasks"}));
        QCOMPARE(shell.apps->current()->root()->objectName(), QStringLiteral("chat-root"));
        chat->pop();
        testing_support::wait(pending);
    }

    void backRequests() {
        Shell shell;
        shell.apps->setActiveKey(QStringLiteral("chat"));
        shell.apps->setAtLanding(true);
        // With one page left and the landing flag set, handleBack() returns false and does not
        // call back(); the count of 1 at the end depends on that.
        QVERIFY(!shell.apps->handleBack()); // the landing page's root lets the window go
        auto pending = shell.apps->current()->pushPage(new QLabel(QStringLiteral("thread")));
        QCOMPARE(shell.canPops.last(), QStringLiteral("chat=1"));
        QVERIFY(shell.apps->handleBack()); // pops the pushed page
        QCOMPARE(shell.apps->current()->depth(), 1);
        QCOMPARE(shell.canPops.last(), QStringLiteral("chat=0"));
        testing_support::wait(pending);
        shell.apps->setActiveKey(QStringLiteral("mail"));
        shell.apps->setAtLanding(false);
        QVERIFY(shell.apps->handleBack()); // any other key at its root goes back in the main window
        // One call in total: neither the landing request nor the one that popped the page reached
        // back().
        QCOMPARE(shell.backs, 1);
    }

    // Hides and shows the same chat field in four ways: another key, a page over it, a page over
    // the whole window, and a modal. The watch must report both the loss and the return each time.
    void visibilityFollowsKeysPagesAndModals() {
        Shell shell;
        shell.apps->setActiveKey(QStringLiteral("chat"));
        QWidget *chatView = shell.apps->current()->root()->findChild<QLineEdit *>();
        VisibilityWatch watch(chatView);
        QSignalSpy changes(&watch, &VisibilityWatch::visibilityChanged);
        QVERIFY(app_navigation::appPageVisible(chatView));

        shell.apps->setActiveKey(QStringLiteral("mail")); // another key
        QVERIFY(!app_navigation::appPageVisible(chatView));
        shell.apps->setActiveKey(QStringLiteral("chat"));
        QVERIFY(app_navigation::appPageVisible(chatView));

        auto pending = shell.apps->current()->pushPage(new QLabel(QStringLiteral("thread"))); // under a page
        QVERIFY(!app_navigation::appPageVisible(chatView));
        shell.apps->current()->pop();
        testing_support::wait(pending);
        QVERIFY(app_navigation::appPageVisible(chatView));

        // Pushed on the root navigator, so chat is still the active key with its own page on top.
        // The field is hidden only because the scope around the applications is no longer current.
        auto covered = shell.root->pushPage(new QLabel(QStringLiteral("full window page")));
        QVERIFY(!AppNavigationScope::maybeOf(chatView)->current());
        QVERIFY(!app_navigation::appPageVisible(chatView));
        shell.root->pop();
        testing_support::wait(covered);

        // Filled by the builder when the modal is shown; the sheet that receives Escape is found
        // through it.
        QPointer<QWidget> modalContent;
        auto modal = navigation::showOrvelModalAny(chatView, [&] { return modalContent = new QLabel(QStringLiteral("dialog")); });
        QVERIFY(!app_navigation::appPageVisible(chatView));
        QTest::keyClick(ModalSheet::of(modalContent), Qt::Key_Escape);
        testing_support::wait(modal);
        QTRY_VERIFY(app_navigation::appPageVisible(chatView));
        // Four ways of hiding, each followed by a return: 4 x 2 = 8 signals, with no repeats for
        // an unchanged state.
        QCOMPARE(changes.count(), 8);

        // A widget outside any application navigator has no scope to hide it and counts as
        // visible.
        QLabel outside(QStringLiteral("outside"));
        QVERIFY(app_navigation::appPageVisible(&outside));
    }

    void scopeNotifiesOnlyOnChanges() {
        QWidget host;
        QObject receiver;
        struct Target : QObject {
            void go() {}
            void other() {}
        } target;
        auto *found = AppNavigationScope::install(&host, {.active = true, .backToApp = Callback<>(&target, &Target::go)});
        QSignalSpy changed(found, &AppNavigationScope::changed);
        // A newly made Callback with the same target and method equals the old one, so this update
        // is silent; otherwise refreshing a scope with unchanged values would notify its
        // listeners.
        found->update({.active = true, .backToApp = Callback<>(&target, &Target::go)});
        QCOMPARE(changed.count(), 0);
        found->update({.active = true, .backToApp = Callback<>(&target, &Target::other)});
        QCOMPARE(changed.count(), 1);
        found->update({.active = false, .backToApp = Callback<>(&target, &Target::other)});
        QCOMPARE(changed.count(), 2);
        // The earlier updates leave out current, which then counts as true, so setting it to false
        // is a change of its own.
        found->update({.active = false, .current = false, .backToApp = Callback<>(&target, &Target::other)});
        QCOMPARE(changed.count(), 3);
    }

    // The two rows enclose the limit: content hidden for 29 s is kept, and at exactly 30 s it is
    // already released.
    void retainedContentReleasesWhenHidden_data() {
        QTest::addColumn<int>("hiddenMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("29 s") << 29'000 << true;
        QTest::newRow("30 s") << 30'000 << false;
    }
    void retainedContentReleasesWhenHidden() {
        QFETCH(int, hiddenMs);
        QFETCH(bool, kept);
        // Declared before the shell so that it outlives the widgets that use it.
        FakeClock clock;
        Shell shell;
        int builds = 0;
        RetainedContent *retained = nullptr;
        shell.apps->setPageBuilder(QStringLiteral("mail"), [&] {
            retained = new RetainedContent([&] { ++builds; return new QLabel(QStringLiteral("message body")); },
                                           RetainedContent::kReleaseDelay, clock);
            return retained;
        });
        shell.apps->setActiveKey(QStringLiteral("mail"));
        QCOMPARE(builds, 1);
        shell.apps->setActiveKey(QStringLiteral("chat"));
        clock.advance(std::chrono::milliseconds(hiddenMs));
        QCOMPARE(retained->retained(), kept);
        QCOMPARE(retained->content() != nullptr, kept);
        shell.apps->setActiveKey(QStringLiteral("mail"));
        QVERIFY(retained->retained());
        // After 29 s the first label is shown again and the count stays 1; after 30 s it was
        // released, so showing mail builds a second one.
        QCOMPARE(builds, kept ? 1 : 2);
        // Twice the release delay, to show that the delay runs only while the content is hidden.
        clock.advance(60s); // visible content stays
        QVERIFY(retained->retained());
    }

    // The fake clock never moves here, so the release of mail comes from the notification and not
    // from the delay.
    void memoryPressureReleasesHiddenContentOnly() {
        FakeClock clock;
        Shell shell;
        std::map<QString, RetainedContent *> contents;
        for (const char *key : {"mail", "tasks"}) {
            shell.apps->setPageBuilder(key, [&, key] {
                return contents[key] = new RetainedContent([] { return new QLabel(QStringLiteral("body")); },
                                                           RetainedContent::kReleaseDelay, clock);
            });
        }
        // Both keys are opened before the notification because the map gets an entry only when a
        // builder runs. Mail ends up hidden and tasks visible.
        shell.apps->setActiveKey(QStringLiteral("mail"));
        shell.apps->setActiveKey(QStringLiteral("tasks"));
        MemoryPressure::instance().notify();
        QVERIFY(!contents["mail"]->retained());
        QVERIFY(contents["tasks"]->retained());
    }
};

ORVEL_TEST(AppNavigationTest)
#include "app_navigation_test.moc"
