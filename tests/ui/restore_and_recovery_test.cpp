/*
 * Drives the account restore screen and the upgrade recovery page with clicks on real widgets,
 * against stores that live in the test. The restore tests build a Registry, let restore() finish,
 * and only then put the screen in a Window, so the screen starts from a settled result. The
 * recovery tests need just a store, but that page reads it by itself, so they wait for its read
 * state before looking at labels. Wording is compared as whole texts, so a changed sentence on
 * either screen has to change here too.
 */
#include "core/account/account_registry.h"
#include "core/account/account_restore.h"
#include "core/account/upgrade.h"
#include "core/base/errors.h"
#include "fake_clock.h"
#include "features/upgrade_recovery/restore_accounts_screen.h"
#include "features/upgrade_recovery/upgrade_recovery_screen.h"
#include "memory_credentials.h"
#include "memory_store.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

const QString kFailedNotice = QStringLiteral(
    "Your saved accounts are still on this device. Unlock your device and check your connection, then retry restoring "
    "them. You can also skip for now and sign in again.");

// The account registry on a store in memory, restored through an importer the test controls.
struct Registry {
    // A saved list goes into the store before the registry is built, so the first restore()
    // already finds it. An empty argument leaves the key out altogether instead of storing an
    // empty text.
    explicit Registry(QString savedRegistry = {}) {
        if (!savedRegistry.isEmpty()) store->values[QLatin1String(account_registry::kRegistryKey)] = savedRegistry;
        // The lambda keeps this and the options keep the address of the clock, so a Registry has
        // to stay where it was built. Its unique_ptr member and its own destructor already rule
        // out copies and moves.
        auth = std::make_unique<AccountRegistry>(store, credentials, [this]() -> QCoro::Task<> { return importer(); },
                                                AccountRegistryOptions{.clock = &clock});
    }
    // Changes still finishing (their last steps run on the event loop) end before the registry goes.
    ~Registry() {
        wait(auth->flush());
        drainEvents();
        auth->dispose();
    }

    // Both switches are read when the registry calls this, so a test can set them after
    // construction but must do so before the restore they are meant for. A failure wins over a
    // hold; with neither set the import succeeds at once.
    QCoro::Task<> importer() {
        if (importFailure) std::rethrow_exception(importFailure);
        if (holdImport) co_await importGate.future();
    }

    FakeClock clock;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
    std::exception_ptr importFailure;
    bool holdImport = false;
    async::Completer<> importGate;
    // Declared last so that it is destroyed first, while the clock, the stores and the gate it was
    // given still exist.
    std::unique_ptr<AccountRegistry> auth;
};

// Each test declares its Window after the registry, so the window and the screen in it are
// destroyed before the registry the screen was made on.
struct Window {
    QWidget window;
    QVBoxLayout *layout;
    explicit Window(QSize size = {900, 640}) {
        window.resize(size);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Adding the widget to the layout makes it a child of the window, which deletes it. The caller
    // gets its own pointer back with its type kept and must not delete it.
    template <typename W> W *show(W *widget) {
        layout->addWidget(widget);
        window.show();
        // The buttons go beside or under each other once their row has its width; that second
        // layout waits in the event queue, and a click before it would land on a button of no height.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return widget;
    }
};

// A store whose every read fails, as a broken device would.
class FailingStore final : public Store {
public:
    // With no co_return or co_await in its body this is a plain function, so the exception leaves
    // the call itself, before there is a task to await. The overrides below are coroutines that
    // finish without doing anything.
    QCoro::Task<std::optional<QString>> read(QString) override { throw StateException(QStringLiteral("broken")); }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
    QCoro::Task<QStringList> keys(QString) override { co_return QStringList(); }
    QCoro::Task<> clearScope(QString) override { co_return; }
};

// Asks whether a label would show once its window does, so labels that are hidden, or sit in a
// hidden parent, are left out.
QStringList texts(const QList<QLabel *> &labels) {
    QStringList out;
    for (QLabel *label : labels) {
        if (label->isVisibleTo(label->window())) out << label->text();
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and one with a _data partner once per row. Stores and
// windows are locals, so nothing carries over from one row to the next.
class RestoreAndRecoveryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void restoreCardShowsWhyItFailed_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<int>("importStatus"); // 0: the import succeeds
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("stage"); // empty: hidden
        // Here "accounts" is an object; the retry test below restores without failure once it is
        // an array.
        QTest::newRow("unusable account list") << R"({"accounts":{}})" << 0 << kFailedNotice << "Saved account data";
        QTest::newRow("import refused by the server")
            << "" << 503 << kFailedNotice << QString::fromUtf8("Previous app import · HTTP 503");
        QTest::newRow("nothing failed") << "" << 0 << "" << "";
    }
    void restoreCardShowsWhyItFailed() {
        QFETCH(QString, saved);
        QFETCH(int, importStatus);
        QFETCH(QString, notice);
        QFETCH(QString, stage);
        Registry registry(saved);
        // Has to be set before restore(), which runs the importer. Status 0 leaves the pointer
        // null and the import succeeds.
        if (importStatus) registry.importFailure = std::make_exception_ptr(ApiException(importStatus, "down", "Down."));
        // The restore is over before the screen exists, so the screen must take the failure from
        // the registry's state, not from watching it happen.
        wait(registry.auth->restore());
        Window w;
        auto *screen = w.show(new RestoreAccountsScreen(*registry.auth));
        QCOMPARE(screen->titleLabel()->text(), QStringLiteral("Restore your accounts"));
        QCOMPARE(screen->noticeLabel()->text(), notice);
        QCOMPARE(screen->stageLabel()->isVisible(), !stage.isEmpty());
        if (!stage.isEmpty()) QCOMPARE(screen->stageLabel()->text(), stage);
        QCOMPARE(screen->retryButton()->text(), QStringLiteral("Retry restore"));
        QCOMPARE(screen->skipButton()->text(), QStringLiteral("Skip for now"));
        QVERIFY(screen->retryButton()->isEnabled());
        QVERIFY(screen->skipButton()->isEnabled());
        // The window is 900 wide, so this fails if the card stretches with it.
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("contentCard"))->width() <= 440);
        if (importStatus) testing_support::screenshot(&w.window, QStringLiteral("restore-accounts"));
    }

    // Retry runs the whole restore again; both buttons wait while it runs.
    void retryWaitsForTheRestore() {
        Registry registry(R"({"accounts":{}})");
        wait(registry.auth->restore());
        Window w;
        auto *screen = w.show(new RestoreAccountsScreen(*registry.auth));
        // The stored list is replaced behind the registry's back, after the first restore has
        // failed on the old one. Only a retry that reads the store again can succeed.
        registry.store->values[QLatin1String(account_registry::kRegistryKey)] = QStringLiteral(R"({"accounts":[]})");
        // Set only now, because the wait for the first restore would otherwise stand at a gate
        // that nobody opens.
        registry.holdImport = true;
        QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(registry.auth->restoring());
        QVERIFY(!screen->retryButton()->isEnabled());
        QVERIFY(!screen->skipButton()->isEnabled());
        QTest::mouseClick(screen->retryButton(), Qt::LeftButton); // does nothing
        // Lets the held import return. The rest of the restore may need further turns of the event
        // loop, hence the polling check that follows.
        registry.importGate.complete();
        QTRY_VERIFY(!registry.auth->restoring());
        QVERIFY(!registry.auth->restoreFailed());
        QVERIFY(screen->retryButton()->isEnabled());
        QVERIFY(screen->noticeLabel()->isHidden());
    }

    void skipDefersTheRestore() {
        Registry registry(R"({"accounts":{}})");
        wait(registry.auth->restore());
        Window w;
        auto *screen = w.show(new RestoreAccountsScreen(*registry.auth));
        QTest::mouseClick(screen->skipButton(), Qt::LeftButton);
        QTRY_VERIFY(registry.auth->restoreDeferred());
        // Read without another wait, so the flag must be in the store by the time
        // restoreDeferred() is seen to be true.
        QCOMPARE(registry.store->value(QLatin1String(account_restore::kRestoreDeferredKey)), std::optional<QString>(QStringLiteral("true")));
        QVERIFY(screen->noticeLabel()->isHidden());
    }

    void failedSkipIsReported() {
        Registry registry(R"({"accounts":[{"id":"x","base":"https:\/\/one.example","me":{"user":{"id":0}}}]})");
        wait(registry.auth->restore());
        QVERIFY(registry.auth->restoreFailed());
        // Set after the restore, so it is the write made by the skip that fails. The same text
        // must then reach the snack bar.
        registry.store->failWrites = QStringLiteral("Unable to save data on this device.");
        Window w;
        auto *screen = w.show(new RestoreAccountsScreen(*registry.auth));
        QTest::mouseClick(screen->skipButton(), Qt::LeftButton);
        QTRY_COMPARE(OverlayLayer::of(screen)->snackBarText(), QStringLiteral("Unable to save data on this device."));
        // A skip that could not be saved must not count as deferred in memory either.
        QVERIFY(!registry.auth->restoreDeferred());
    }

    void recoveryPageShowsTheRecord_data() {
        QTest::addColumn<QString>("record"); // "absent": no record stored
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QString>("notice"); // empty: none
        QTest::addColumn<bool>("empty");
        // Begins with a space because the count goes in front: pendingWrites 3 gives "3 queued
        // actions remain" and so on.
        const QString queued = QStringLiteral(
            " queued actions remain in your previous app’s data. Contact support to review them before submitting them again.");
        QTest::newRow("absent") << "absent" << QStringList() << "" << true;
        QTest::newRow("without drafts") << R"({"accountIds":["a"]})" << QStringList() << "" << true;
        // A count of 0 brings no notice, and an empty list of drafts shows the same empty state as
        // no record.
        QTest::newRow("pending writes 0") << R"({"drafts":[],"pendingWrites":0})" << QStringList() << "" << true;
        QTest::newRow("pending writes and drafts")
            << R"({"drafts":[{"text":"first"},{"text":"second"}],"pendingWrites":3})"
            << QStringList{"Saved draft 1", "Saved draft 2"} << QStringLiteral("3") + queued << false;
    }
    void recoveryPageShowsTheRecord() {
        QFETCH(QString, record);
        QFETCH(QStringList, headings);
        QFETCH(QString, notice);
        QFETCH(bool, empty);
        auto store = std::make_shared<MemoryStore>();
        if (record != QLatin1String("absent")) store->values[QLatin1String(upgrade::kRecoveryKey)] = record;
        Window w;
        auto *screen = w.show(new UpgradeRecoveryScreen(store));
        QTRY_COMPARE(screen->readState(), UpgradeRecoveryScreen::ReadState::Done);
        const QStringList shown = texts(screen->findChildren<QLabel *>());
        QVERIFY(shown.contains(QStringLiteral("Data from your previous app")));
        QVERIFY(shown.contains(QStringLiteral("Your saved drafts")));
        QVERIFY(shown.contains(QStringLiteral(
            "The previous app did not save an account or workspace with these drafts. Copy the text into the conversation you "
            "intended and review the recipient before sending.")));
        QStringList cardHeadings;
        // Collects the titles card by card, so the comparison covers the number of cards, their
        // order and their numbering from 1.
        for (QWidget *card : screen->findChildren<QWidget *>(QStringLiteral("draftCard"))) {
            cardHeadings << card->findChild<QLabel *>(QStringLiteral("cardTitle"))->text();
        }
        QCOMPARE(cardHeadings, headings);
        const auto notices = screen->findChildren<Notice *>();
        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        // Guarded because constFirst() may not be called on an empty list.
        if (!notice.isEmpty()) QCOMPARE(notices.constFirst()->message(), notice);
        auto *emptyState = screen->findChild<EmptyState *>();
        QCOMPARE(emptyState != nullptr, empty);
        if (empty) {
            QVERIFY(texts(emptyState->findChildren<QLabel *>()).contains(QStringLiteral("No drafts to recover")));
            QVERIFY(texts(emptyState->findChildren<QLabel *>())
                        .contains(QStringLiteral("There are no saved chat drafts from your previous app.")));
        }
        QCOMPARE(store->writes(), 0); // the page changes nothing in the record
        if (!empty) testing_support::screenshot(&w.window, QStringLiteral("upgrade-recovery"));
    }

    void unreadableRecordShowsTheFailureLine_data() {
        QTest::addColumn<QString>("record"); // empty: the store itself fails
        QTest::newRow("not JSON") << "{drafts";
        QTest::newRow("not an object") << R"(["first"])";
        QTest::newRow("store fails") << "";
    }
    void unreadableRecordShowsTheFailureLine() {
        QFETCH(QString, record);
        // Stays the failing store only for the row with an empty record; the other rows swap in a
        // memory store whose text can be read but not used.
        std::shared_ptr<Store> store = std::make_shared<FailingStore>();
        if (!record.isEmpty()) {
            auto memory = std::make_shared<MemoryStore>();
            memory->values[QLatin1String(upgrade::kRecoveryKey)] = record;
            store = memory;
        }
        Window w;
        auto *screen = w.show(new UpgradeRecoveryScreen(store));
        QTRY_COMPARE(screen->readState(), UpgradeRecoveryScreen::ReadState::Failed);
        QVERIFY(texts(screen->findChildren<QLabel *>()).contains(QStringLiteral("Unable to read recovery data. Try again.")));
        QVERIFY(screen->findChildren<QWidget *>(QStringLiteral("draftCard")).isEmpty());
    }

    // Each draft is copied on its own, as plain text; a draft without text copies an empty text.
    void copyDraftPutsItsTextOnTheClipboard() {
        auto store = std::make_shared<MemoryStore>();
        // Three drafts for three cases: text that looks like markup, ordinary text, and an entry
        // with no text at all.
        store->values[QLatin1String(upgrade::kRecoveryKey)] =
            QStringLiteral(R"({"drafts":[{"text":"first <b>draft</b>"},{"text":"second"},{"id":3}]})");
        Window w;
        auto *screen = w.show(new UpgradeRecoveryScreen(store));
        QTRY_COMPARE(screen->readState(), UpgradeRecoveryScreen::ReadState::Done);
        const auto buttons = screen->findChildren<OrvelButton *>(QStringLiteral("copyDraft"));
        QCOMPARE(buttons.size(), 3);
        const QStringList expected{"first <b>draft</b>", "second", ""};
        for (int i = 0; i < 3; ++i) {
            // Overwritten before each click, so a button that copies nothing is caught, even for
            // the third draft, where the expected text is empty.
            QApplication::clipboard()->setText(QStringLiteral("something else"));
            QCOMPARE(buttons.at(i)->text(), QStringLiteral("Copy draft"));
            QTest::mouseClick(buttons.at(i), Qt::LeftButton);
            QCOMPARE(QApplication::clipboard()->text(), expected.at(i));
            QCOMPARE(OverlayLayer::of(screen)->snackBarText(), QStringLiteral("Draft copied"));
        }
        // The draft's text shows as it is, never as markup.
        const auto shown = screen->findChildren<QLabel *>(QStringLiteral("draftText"));
        QCOMPARE(shown.constFirst()->text(), expected.constFirst());
        QCOMPARE(shown.constFirst()->textFormat(), Qt::PlainText);
    }
};

// Q_OBJECT is used in a .cpp here, so the moc output has to be included below the class.
ORVEL_TEST(RestoreAndRecoveryTest)
#include "restore_and_recovery_test.moc"
