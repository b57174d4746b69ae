// The composer's upload strip on a signed-in session's real upload queue against the fake
// workspace: what it lists for one conversation and thread, its buttons pressed with the mouse
// and the keyboard, the queue's error, and the finished attachments.

#include "core/account/session.h"
#include "core/files/upload_queue.h"
#include "core/net/api_client.h"
#include "core/session_fixture.h"
#include "features/chat/upload_strip.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/notice.h"
#include "ui/theme.h"
#include "ui/upload_progress.h"
#include "upload_routes.h"
#include "wait.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

// The content is held in memory, so the tests need no file on disk: a size of 10 gives ten "u"
// bytes.
NamedFile memoryFile(int64_t size, const QString &name) { return NamedFile::fromData(QByteArray(size, 'u'), name); }

// A session with the real queue, and a window showing the strip of conversation 12.
struct StripFixture {
    // Members are destroyed in reverse order, so the window and the strip it owns go before the
    // session whose queue the strip shows. Keep the session declared ahead of the window.
    session_testing::Fixture session;
    ChatUploadStore uploads;
    QWidget window;
    UploadStrip *strip = nullptr;

    // The order matters: the routes are installed before the session opens, so that its requests
    // find them, and queue() dereferences the session, so the strip is made after open(). The
    // window is shown but not waited for; a test that depends on visibility or layout waits for
    // exposure itself.
    explicit StripFixture(std::optional<int64_t> parentId = std::nullopt) {
        uploads.install(session.server);
        session.open();
        window.resize(700, 200);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        strip = new UploadStrip(queue(), 12, parentId);
        column->addWidget(strip);
        // The stretch takes up the spare height, so the strip keeps the height it asks for instead
        // of filling the window.
        column->addStretch(1);
        window.show();
    }
    UploadQueue &queue() { return UploadQueue::of(*session.session); }
    // Returns the first job with this name in queue order, or null if there is none. The tests use
    // the result without a check, so they give their files distinct names and look a job up while
    // it is still queued.
    UploadQueue::Job job(const QString &name) {
        for (const auto &each : queue().jobs()) {
            if (each->name == name) return each;
        }
        return nullptr;
    }
};

} // namespace

// Each test builds its own session and window, so no queue or route carries over from one to the
// next.
class UploadStripTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withNothingToShowItTakesNoRoom() {
        StripFixture f;
        // Without this wait the checks below would prove nothing, since children of a window not
        // yet shown are not visible in any case.
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QVERIFY(!f.strip->notice()->isVisible());
        QVERIFY(!f.strip->list()->isVisible());
        QCOMPARE(f.strip->sizeHint().height(), 0);
    }

    // Only the jobs of this conversation and thread, in queue order, each keyed by its upload id.
    void listsTheUploadsOfItsConversationAndThread() {
        StripFixture f;
        // The held status request keeps the uploads from finishing. A finished job leaves the
        // queue, and its pill would be gone before the checks.
        f.session.server.route("GET", QLatin1String(ChatUploadStore::kStatusPath), FakeReply::hold());
        // Two files belong to conversation 12 itself, one to thread 40 within it and one to
        // conversation 13. The two that match are added first and last, so the strip has to filter
        // by both values and still keep the queue's order.
        wait(f.queue().add({memoryFile(10, QStringLiteral("here.txt"))}, 12));
        wait(f.queue().add({memoryFile(10, QStringLiteral("thread.txt"))}, 12, 40));
        wait(f.queue().add({memoryFile(10, QStringLiteral("elsewhere.txt"))}, 13));
        wait(f.queue().add({memoryFile(10, QStringLiteral("later.txt"))}, 12));
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QVERIFY(f.strip->list()->isVisible());
        QCOMPARE(f.strip->list()->objectName(), QStringLiteral("composer-attachments"));
        QVERIFY(f.strip->pill(f.job(QStringLiteral("here.txt"))->id));
        QVERIFY(f.strip->pill(f.job(QStringLiteral("later.txt"))->id));
        QVERIFY(!f.strip->pill(f.job(QStringLiteral("thread.txt"))->id));
        QVERIFY(!f.strip->pill(f.job(QStringLiteral("elsewhere.txt"))->id));
        const auto *first = f.strip->pill(f.job(QStringLiteral("here.txt"))->id);
        const auto *second = f.strip->pill(f.job(QStringLiteral("later.txt"))->id);
        QVERIFY(first->x() < second->x());
        QVERIFY(first->compact()); // the desktop layout
        QCOMPARE(first->width(), 280);
        // The list is as tall as a pill, but at least 28 + 10 = 38. At a text scale of 1 a compact
        // pill is 40 high, so the pill decides.
        QCOMPARE(f.strip->list()->height(), qMax(qRound(OrvelUploadPill::height(f.strip, true)), 28 + 10));
        testing_support::screenshot(&f.window, QStringLiteral("upload_strip"));
    }

    // Pause, then resume, with the keyboard: the buttons name what they do.
    void pausesAndResumesAJob() {
        StripFixture f;
        f.session.server.route("GET", QLatin1String(ChatUploadStore::kStatusPath), FakeReply::hold());
        wait(f.queue().add({memoryFile(10, QStringLiteral("a.txt"))}, 12));
        const auto job = f.job(QStringLiteral("a.txt"));
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Looked up after the window is exposed, because showing it can make the pills anew. The
        // same pointer is used to the end of the test, so the strip must update a job's button in
        // place as the job's state changes.
        auto *pause = f.strip->pauseButton(job->id);
        // The job may start some time after add() is done. Pressing pause before it runs would not
        // pass through the "Pausing upload…" state tested here.
        QTRY_VERIFY(job->running);
        QCOMPARE(pause->toolTip(), QStringLiteral("Pause upload"));
        QCOMPARE(pause->accessibleName(), QStringLiteral("Pause upload"));
        pause->setFocus();
        QTest::keyClick(pause, Qt::Key_Space);
        // Running and asked to pause: the pill says so, and the button waits.
        QTRY_COMPARE(pause->toolTip(), QStringLiteral("Pausing upload…"));
        QVERIFY(!pause->isEnabled());
        QVERIFY(f.strip->pill(job->id)->toolTip().contains(QStringLiteral("Pausing upload…")));

        // Installing the store's routes again replaces the held one, so the resumed job gets its
        // answers. Dropping the connections then ends the request the job was stuck on, which lets
        // it stop and the pause take effect.
        f.uploads.install(f.session.server);
        f.session.server.dropConnections();
        QTRY_VERIFY(!job->running);
        QCOMPARE(pause->toolTip(), QStringLiteral("Resume upload"));
        QVERIFY(pause->isEnabled());
        QTest::mouseClick(pause, Qt::LeftButton);
        // The resumed upload runs to its end, and a finished job leaves the queue; with no job
        // left, the list hides.
        QTRY_VERIFY(f.queue().jobs().isEmpty());
        QTRY_VERIFY(!f.strip->list()->isVisible());
    }

    // A failed job offers to resume; pressing it runs the job again.
    void aFailedJobCanBeResumed() {
        StripFixture f;
        // The 503 reply makes the job fail, and a failed job stays in the queue, where its button
        // can offer to resume it.
        f.session.server.route("GET", QLatin1String(ChatUploadStore::kStatusPath),
                               FakeReply::json({{"message", "Try later."}}, 503));
        wait(f.queue().add({memoryFile(10, QStringLiteral("a.txt"))}, 12));
        const auto job = f.job(QStringLiteral("a.txt"));
        QTRY_COMPARE(job->phase, UploadPhase::failed);
        auto *pause = f.strip->pauseButton(job->id);
        // Retried because the strip may learn of the change a little after the job's phase is set.
        QTRY_COMPARE(pause->toolTip(), QStringLiteral("Resume upload"));
        QCOMPARE(f.strip->pill(job->id)->statusText()->text(), QStringLiteral("Failed"));
        // The working routes must be back before the click, or the resumed job would meet the same
        // 503 again.
        f.uploads.install(f.session.server);
        QTest::mouseClick(pause, Qt::LeftButton);
        QTRY_VERIFY(f.queue().jobs().isEmpty());
    }

    void aProcessingJobCannotBePaused() {
        StripFixture f;
        // Holding the finishing request stops the job in its processing phase: the earlier steps
        // are answered as usual. In that phase the pause button is disabled while removal stays
        // possible.
        f.session.server.route("POST", QLatin1String(ChatUploadStore::kFinishPath), FakeReply::hold());
        wait(f.queue().add({memoryFile(10, QStringLiteral("a.txt"))}, 12));
        const auto job = f.job(QStringLiteral("a.txt"));
        QTRY_COMPARE(job->phase, UploadPhase::processing);
        QTRY_VERIFY(!f.strip->pauseButton(job->id)->isEnabled());
        QVERIFY(f.strip->removeButton(job->id)->isEnabled());
    }

    void removingAJobDropsItsPill() {
        StripFixture f;
        f.session.server.route("GET", QLatin1String(ChatUploadStore::kStatusPath), FakeReply::hold());
        wait(f.queue().add({memoryFile(10, QStringLiteral("a.txt")), memoryFile(10, QStringLiteral("b.txt"))}, 12));
        // The id is copied before the click, because once the job is removed a lookup by name
        // returns null.
        const QString id = f.job(QStringLiteral("a.txt"))->id;
        auto *remove = f.strip->removeButton(id);
        QCOMPARE(remove->accessibleName(), QStringLiteral("Remove upload"));
        QTest::mouseClick(remove, Qt::LeftButton);
        // pill() returns null for an id the strip no longer shows. The second file, added in the
        // same call, has a job of its own and must keep its pill.
        QTRY_VERIFY(!f.strip->pill(id));
        QCOMPARE(f.queue().jobs().size(), 1);
        QVERIFY(f.strip->pill(f.job(QStringLiteral("b.txt"))->id));
    }

    // While the composer is busy the finished attachments stay; uploads can still be removed.
    void finishedAttachmentsAndTheirRemoval() {
        StripFixture f;
        QList<Json> removed;
        // The second attachment has no original name, so its chip falls back to the general word
        // "Attachment".
        f.strip->setAttachments(Json::array({{{"path", "chat/a"}, {"original_name", "a.png"}}, {{"path", "chat/b"}}}));
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const auto chips = f.strip->attachmentChips();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0]->accessibleName(), QStringLiteral("a.png"));
        QCOMPARE(chips[1]->accessibleName(), QStringLiteral("Attachment"));
        const auto buttons = chips[0]->findChildren<QAbstractButton *>();
        QAbstractButton *removeButton = nullptr;
        for (auto *button : buttons) {
            if (button->accessibleName() == u"Remove attachment") removeButton = button;
        }
        QVERIFY(removeButton);
        // No removal callback has been set yet, and without one the button is disabled.
        QVERIFY(!removeButton->isEnabled());

        f.strip->setOnRemoveAttachment([&removed](const Json &attachment) { removed << attachment; });
        // Setting the callback can replace the chips, so the chips and the button are looked up
        // again instead of reusing the earlier pointers.
        const auto again = f.strip->attachmentChips();
        for (auto *button : again[0]->findChildren<QAbstractButton *>()) {
            if (button->accessibleName() == u"Remove attachment") removeButton = button;
        }
        QVERIFY(removeButton->isEnabled());
        QTest::mouseClick(removeButton, Qt::LeftButton);
        // The callback receives the JSON of the attachment whose chip was pressed, here the one
        // with path "chat/a". What happens to the chip afterwards is not checked.
        QCOMPARE(removed.size(), 1);
        QVERIFY(json::same(removed[0]["path"], Json("chat/a")));
    }

    // The composer's own upload comes first, without buttons.
    void theComposersOwnUploadComesFirst() {
        StripFixture f;
        f.session.server.route("GET", QLatin1String(ChatUploadStore::kStatusPath), FakeReply::hold());
        wait(f.queue().add({memoryFile(10, QStringLiteral("a.txt"))}, 12));
        FileUploadProgress dictation(QStringLiteral("Dictation.m4a"), 100, QStringLiteral("Transcribing recording…"));
        // All 100 bytes are reported as sent, after which the pill is expected to show the label
        // given for processing, "Transcribing recording…".
        dictation.update(100);
        f.strip->setProgress(dictation);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Showing the window can change the strip's width class, which makes its pills anew, and a
        // new pill is placed by the next layout pass: look them up again until they have settled.
        const auto own = [&]() -> OrvelUploadPill * {
            // This upload is not a job of the queue, so there is no job id to look it up by; it is
            // found by its file name among the visible pills.
            for (auto *pill : f.strip->findChildren<OrvelUploadPill *>()) {
                if (pill->isVisible() && pill->progress().name == u"Dictation.m4a") return pill;
            }
            return nullptr;
        };
        const QString queued = f.job(QStringLiteral("a.txt"))->id;
        // own() runs afresh at each retry, and both pills are tested for null before their
        // positions are read.
        QTRY_VERIFY(own() && f.strip->pill(queued) && own()->x() < f.strip->pill(queued)->x());
        QVERIFY(own()->findChildren<QAbstractButton *>().isEmpty());
        QVERIFY(own()->toolTip().contains(QStringLiteral("Transcribing recording…")));
    }

    void theQueuesErrorIsANotice() {
        // StripFixture does not fit here: its constructor already makes the queue, and the stored
        // value has to be in place before that.
        session_testing::Fixture session;
        session.open();
        session.store->values[session.session->keyPrefix() + QStringLiteral("uploads")] = QStringLiteral("not json");
        // The queue is made only now, and finds the unreadable value.
        UploadQueue &queue = UploadQueue::of(*session.session);
        // The strip is made after the restore has ended, so it must show an error the queue
        // already has, not just one that arrives later.
        wait(queue.restored());
        QWidget window;
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *column = new QVBoxLayout(&window);
        auto *strip = new UploadStrip(queue, 12);
        column->addWidget(strip);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(strip->notice()->isVisible());
        QCOMPARE(strip->notice()->message(), QStringLiteral("Pending uploads could not be restored."));
        QVERIFY(!strip->list()->isVisible());
    }
};

ORVEL_TEST(UploadStripTest)
#include "upload_strip_test.moc"
