// The chat composer as a user meets it, in a window on a signed-in session against the local test
// workspace: typing, Enter and Shift+Enter, mentions, editing the last message, paste, drop and the
// attach dialog, the tools of each mode, scheduling, stickers, polls, and voice notes and dictation
// on a fake microphone.

#include "composer_routes.h"
#include "core/account/session.h"
#include "core/base/text_rules.h"
#include "core/chat/composer_controller.h"
#include "core/chat/drafts.h"
#include "core/chat/outbox.h"
#include "core/files/upload_queue.h"
#include "fake_audio_recorder.h"
#include "features/chat/composer.h"
#include "features/chat/poll_dialog.h"
#include "features/chat/schedule_dialog.h"
#include "features/chat/sticker_picker.h"
#include "features/chat/voice_recorder.h"
#include "screenshot.h"
#include "signed_in.h"
#include "json_compare.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/mention_field.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "upload_routes.h"
#include "wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using testing_support::wait;

namespace {

// The same id is written out in kMessagesPath and in the sticker path of postsAChosenSticker, so a
// change here must reach both strings.
constexpr int64_t kConversation = 103;
const QString kMessagesPath = QStringLiteral("/api/v1/chat/conversations/103/messages");

// The mention test types "@sa" and expects exactly one suggestion with id 2. Another member whose
// name matches "sa" would break that count.
Json members() {
    return Json::array({{{"user_id", 1}, {"name", "Demo User"}},
                        {{"user_id", 2}, {"name", "Sam Rivera"}},
                        {{"user_id", 3}, {"name", "Alex Chen"}}});
}

// The demo user's composer of "Product team" in a shown window.
struct Fixture {
    // Declaration order matters here. routes is initialised from workspace.routes, so workspace
    // comes first. Members are destroyed in reverse, so window, which owns the composer, goes
    // before the session's holder and the workspace it talks to.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    std::shared_ptr<ComposerRoutes> routes = std::make_shared<ComposerRoutes>(workspace.routes);
    // Shared with the recorder factory, so a test can still read the path, settings and calls
    // after the recorder and its dialog are gone.
    std::shared_ptr<FakeAudioRecorder::Log> microphone = std::make_shared<FakeAudioRecorder::Log>();
    // Borrowed from signedIn, which hands out a reference in the constructor.
    Session *session = nullptr;
    QWidget window;
    Composer *composer = nullptr;

    // Without a parentId the composer writes to the main timeline; with one it writes replies in
    // that thread. The constructor returns with the composer shown, its draft restored and the
    // editor focused, so a test can type at once.
    explicit Fixture(std::optional<int64_t> parentId = std::nullopt) {
        // The workspace checks scheduled times against the real clock.
        signedIn.clock.setNow(QDateTime::currentMSecsSinceEpoch());
        ComposerRoutes::install(workspace.server, routes);
        // The factory is set for the whole process rather than for this composer, which is why the
        // destructor has to clear it again.
        composer_media::setRecorderFactory(FakeAudioRecorder::factory(microphone));
        session = &signedIn.signIn(workspace);
        window.resize(720, 420);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        auto *column = new QVBoxLayout(&window);
        // The stretch takes the spare height, which keeps the composer at the bottom of the
        // window.
        column->addStretch(1);
        composer = new Composer(*session, {.conversationId = kConversation, .parentId = parentId, .members = members()});
        column->addWidget(composer);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The draft is restored asynchronously. Waiting here keeps the restore from landing in the
        // middle of what a test types.
        wait(composer->draft()->restored());
        composer->editor()->setFocus();
    }
    // Clearing the factory lets go of this fixture's microphone log, so a later test cannot record
    // into it.
    ~Fixture() { composer_media::setRecorderFactory({}); }

    QString text() const { return composer->field()->text(); }
    // QTest::keyClicks converts each character to Latin-1, so this suits plain text only. Emoji
    // have to go in through the clipboard, as editsStopAtTheLongestMessage does.
    void type(const QString &text) { QTest::keyClicks(composer->editor(), text); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(composer->editor(), key, modifiers);
    }
    // Returns what the fake server has recorded since the fixture was built, so counts add up over
    // a test: after one send and one edit the size is still 1.
    QList<FakeRequest> posts() const { return workspace.server.requests("POST", kMessagesPath); }
    // Reads the list afresh on each try until it is empty. Tests call this before looking at
    // posts(), because a message passes through the outbox before the server sees it.
    void waitForOutbox() { QTRY_VERIFY(wait(Outbox::of(*session).list()).empty()); }
    UploadQueue &uploads() { return UploadQueue::of(*session); }
    // Finds a dialog by object name under the window and gives null while it does not exist.
    // Dialogs open asynchronously, so callers poll this inside QTRY_VERIFY.
    template <typename T> T *dialog(const QString &name) { return window.findChild<T *>(name); }
    QAbstractButton *button(QWidget *in, const QString &name) { return in->findChild<QAbstractButton *>(name); }
    // The request of the recorder's own dialog, once it is recording.
    VoiceRecorderDialog *recording() {
        VoiceRecorderDialog *found = nullptr;
        // QTRY_VERIFY contains a plain return, which would not compile in a function that returns
        // a pointer, hence the lambda around it. After a timeout the failure is recorded and found
        // comes back as it last stood, possibly null.
        [&] { QTRY_VERIFY((found = dialog<VoiceRecorderDialog>(QStringLiteral("voiceRecorderDialog"))) && found->recording()); }();
        return found;
    }
    QString writeFile(const QString &name, const QByteArray &bytes) {
        const QString path = files.filePath(name);
        // The QFile closes when the function returns, so the bytes are on disk before a caller
        // uses the path.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
        return path;
    }
    // Holds the files a test writes and is removed with the fixture. The directory itself also
    // serves as the folder dropped in dropAndTheAttachDialogQueueFiles.
    QTemporaryDir files;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Tests that need a composer build their own Fixture, once per row, so
// drafts, queues and server records start fresh; the system clipboard is shared, so tests set it
// before they paste.
class ComposerWidgetTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enterSendsAndShiftEnterBreaksTheLine() {
        Fixture f;
        QSignalSpy latest(f.composer, &Composer::latest);
        // An empty input leaves nothing to send, so the button starts disabled and becomes enabled
        // once there is text.
        QVERIFY(!f.composer->sendButton()->isEnabled());
        f.type(QStringLiteral("Hello"));
        f.key(Qt::Key_Return, Qt::ShiftModifier);
        f.type(QStringLiteral("world"));
        QCOMPARE(f.text(), QStringLiteral("Hello\nworld"));
        QCOMPARE(f.composer->draft()->text(), QStringLiteral("Hello\nworld"));
        QVERIFY(f.composer->sendButton()->isEnabled());
        testing_support::screenshot(&f.window, QStringLiteral("composer"));
        f.key(Qt::Key_Return);
        // The order of the waits follows the send: the signal, then the cleared input, then the
        // emptied outbox. Only after that is the number of requests final.
        QTRY_COMPARE(latest.size(), 1);
        QTRY_COMPARE(f.text(), QString());
        f.waitForOutbox();
        QCOMPARE(f.posts().size(), 1);
        QCOMPARE_JSON(f.posts()[0].json["body"], Json("Hello\nworld"));
        QVERIFY(f.composer->editor()->hasFocus());
        // Typing told the workspace once.
        QTRY_COMPARE(f.routes->typingNotices(kConversation), 1);
    }

    void aChosenMentionTravelsWithTheMessage() {
        Fixture f;
        f.type(QStringLiteral("Thanks @sa"));
        QTRY_VERIFY(f.composer->field()->suggestionsShown());
        QCOMPARE(f.composer->field()->suggestions().size(), size_t(1));
        f.key(Qt::Key_Return); // chooses, does not send
        // Choosing replaces the typed "@sa" with the full name and a trailing space, so the next
        // words can follow directly.
        QCOMPARE(f.text(), QStringLiteral("Thanks @Sam Rivera "));
        QCOMPARE(f.composer->draft()->picked(), std::set<int64_t>({2}));
        f.type(QStringLiteral("and @every"));
        QTRY_VERIFY(f.composer->field()->suggestionsShown());
        f.key(Qt::Key_Tab);
        // "everyone" is not a member and has no user id, so the picked set stays {2}. The choice
        // shows only in chosenNames().
        QCOMPARE(f.composer->draft()->picked(), std::set<int64_t>({2}));
        QVERIFY(f.composer->field()->chosenNames().contains(QStringLiteral("everyone")));
        f.key(Qt::Key_Return);
        f.waitForOutbox();
        // The expected body ends right at "@everyone", without trailing whitespace, and picked
        // carries only Sam's id.
        QCOMPARE_JSON(f.posts()[0].json["body"], Json("Thanks @Sam Rivera and @everyone"));
        QCOMPARE_JSON(f.posts()[0].json["picked"], Json::array({2}));
    }

    // Arrow Up in the empty input edits the last message sent; Enter saves it, Escape leaves it and
    // brings back what was being written.
    void editsTheLastMessageFromTheKeyboard() {
        Fixture f;
        f.type(QStringLiteral("Frist try"));
        f.key(Qt::Key_Return);
        f.waitForOutbox();
        // Arrow Up starts an edit only when the input is empty, so the sent text must be gone
        // before the key is pressed.
        QTRY_COMPARE(f.text(), QString());

        f.key(Qt::Key_Up);
        QVERIFY(f.composer->isEditing());
        QVERIFY(f.composer->editBanner()->isVisible());
        QCOMPARE(f.text(), QStringLiteral("Frist try"));
        // An edit can change only the text, so the tools, stickers and voice notes disappear while
        // it lasts.
        QVERIFY(f.composer->toolIds().isEmpty());
        QVERIFY(!f.composer->stickerButton()->isVisible() && !f.composer->voiceButton()->isVisible());
        QCOMPARE(f.composer->sendButton()->toolTip(), QStringLiteral("Save changes"));
        QSignalSpy edited(f.composer, &Composer::edited);
        // Selecting everything first makes the typed text replace the loaded body instead of being
        // added to it.
        f.key(Qt::Key_A, Qt::ControlModifier);
        f.type(QStringLiteral("First try"));
        f.key(Qt::Key_Return);
        QTRY_COMPARE(edited.size(), 1);
        QCOMPARE_JSON(edited[0][0].value<Json>()["body"], Json("First try"));
        QVERIFY(!f.composer->isEditing());
        QCOMPARE_JSON(f.routes->messages(kConversation)[0]["body"], Json("First try"));
        // Nothing was queued by the edit.
        QCOMPARE(f.posts().size(), 1);

        // Escape leaves edit mode and the unsent text comes back with its selection.
        f.type(QStringLiteral("unsent"));
        // Moves the cursor from 6 to 5. With the cursor at the end, a restore that brought back
        // the text but lost the position could pass unnoticed.
        f.key(Qt::Key_Left);
        const auto before = f.composer->field()->value();
        // Called directly because the input now holds "unsent", and Arrow Up would only move the
        // cursor there.
        f.composer->setEditing(f.routes->messages(kConversation)[0]);
        QCOMPARE(f.text(), QStringLiteral("First try"));
        // The field shows the message being edited while the draft keeps the unsent text. Escape
        // depends on that separation to bring it back.
        QCOMPARE(f.composer->draft()->text(), QStringLiteral("unsent"));
        f.key(Qt::Key_Escape);
        QVERIFY(!f.composer->isEditing());
        QCOMPARE(f.composer->field()->value(), before);
    }

    // While editing, the input stops at 10,000 characters: typing at the limit is refused, a paste
    // is cut there, and a body loaded over it stays as it came (saving it says why it cannot).
    void editsStopAtTheLongestMessage_data() {
        // loaded is the length of the body put into the editor, and kept is the expected length
        // after the input. Both count characters as a reader sees them, not UTF-16 units.
        QTest::addColumn<int>("loaded");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("kept");
        // One place is left, so "b" goes in and "c" is refused.
        QTest::newRow("typing reaches the limit") << 9999 << QStringLiteral("bc") << QString() << 10000;
        // Ten places are left for sixteen characters, so "0123456789" is kept and "abcdef" is cut.
        QTest::newRow("a paste is cut at the limit") << 9990 << QString() << QStringLiteral("0123456789abcdef") << 10000;
        // Each of these emoji takes two UTF-16 units. Counted as characters, two of the three fit:
        // 9998 + 2 = 10000. Counted by QString::size() that text would already be 10002 long, and
        // only one emoji would fit.
        QTest::newRow("emoji count as one character each") << 9998 << QString() << QStringLiteral("👍🎉🙏") << 10000;
        QTest::newRow("a longer body grows no further") << 10001 << QStringLiteral("x") << QString() << 10001;
    }
    void editsStopAtTheLongestMessage() {
        QFETCH(int, loaded);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(int, kept);
        Fixture f;
        const QString body(loaded, QLatin1Char('a'));
        // The id only has to be present: no row of this test saves successfully, so the server
        // never needs to know message 77.
        f.composer->setEditing(Json{{"id", 77}, {"body", body.toStdString()}});
        QCOMPARE(f.text(), body);
        if (!typed.isEmpty()) f.type(typed);
        if (!pasted.isEmpty()) {
            QApplication::clipboard()->setText(pasted);
            f.key(Qt::Key_V, Qt::ControlModifier);
            // The paste may arrive after the key event returns, so the test polls for growth. Each
            // row that pastes starts below the limit, which means some of it always fits.
            QTRY_VERIFY(f.text().size() > body.size());
        }
        QCOMPARE(text_rules::graphemes(f.text()), kept);
        // left() returns the whole body when kept is longer, so this checks that the loaded text
        // was neither shortened nor altered.
        QVERIFY(f.text().startsWith(body.left(kept)));
        // Over the limit, a save is refused with the reason.
        if (kept > ComposerController::kMaxEditLength) {
            f.key(Qt::Key_Return);
            QCOMPARE(f.composer->controller().notice(), QStringLiteral("Messages can contain up to 10,000 characters."));
            QVERIFY(f.composer->isEditing());
        }
    }

    void pasteTakesFilesOrInsertsText() {
        Fixture f;
        // Holding the status request open keeps the upload pending for as long as the test needs
        // to see sending blocked.
        f.workspace.server.route("GET", QLatin1String(ChatUploadStore::kStatusPath), FakeReply::hold());
        QApplication::clipboard()->setText(QStringLiteral("pasted words"));
        f.type(QStringLiteral("Say "));
        f.key(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(f.text(), QStringLiteral("Say pasted words"));

        // The clipboard takes ownership of the QMimeData, so it is allocated on the heap and not
        // deleted here.
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(f.writeFile(QStringLiteral("notes.txt"), "notes"))});
        QApplication::clipboard()->setMimeData(data);
        f.key(Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(f.uploads().forChat(kConversation, std::nullopt).size(), 1);
        QCOMPARE(f.uploads().forChat(kConversation, std::nullopt)[0]->name, QStringLiteral("notes.txt"));
        // The file became an upload only; neither its path nor its URL was inserted as text.
        QCOMPARE(f.text(), QStringLiteral("Say pasted words"));
        // While an upload is pending nothing is sent, whatever the text.
        QTRY_VERIFY(!f.composer->sendButton()->isEnabled());
        f.key(Qt::Key_Return);
        drainEvents(); // the upload holds its request open: what a send would start has started by now
        QCOMPARE(f.posts().size(), 0);
        QCOMPARE(f.text(), QStringLiteral("Say pasted words"));
        // Removing the pending upload lifts the block, and the text that was kept can be sent
        // again.
        wait(f.uploads().remove(f.uploads().forChat(kConversation, std::nullopt)[0]));
        QTRY_VERIFY(f.composer->sendButton()->isEnabled());
    }

    void dropAndTheAttachDialogQueueFiles() {
        Fixture f;
        f.workspace.server.route("GET", QLatin1String(ChatUploadStore::kStatusPath), FakeReply::hold());
        // Unlike clipboard data, drag data stays owned by the caller. A local object is enough
        // because sendEvent delivers before it returns.
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(f.writeFile(QStringLiteral("dropped.pdf"), "pdf"))});
        // The events are built by hand and sent to the composer itself, so no real drag takes
        // place. A drop is delivered only where the drag enter was accepted, so that is checked
        // first.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.composer, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.composer, &drop);
        QTRY_COMPARE(f.uploads().forChat(kConversation, std::nullopt).size(), 1);

        // A folder is refused with the one line that says what to do.
        QMimeData folder;
        folder.setUrls({QUrl::fromLocalFile(f.files.path())});
        QDragEnterEvent folderEnter(QPoint(10, 10), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.composer, &folderEnter);
        QDropEvent folderDrop(QPointF(10, 10), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.composer, &folderDrop);
        QTRY_COMPARE(f.composer->notice()->message(), QStringLiteral("Drop individual files, or zip the folder first."));

        f.composer->attach();
        QFileDialog *picker = nullptr;
        // The dialog is looked up by object name among the window's children, and it appears some
        // time after attach() returns.
        QTRY_VERIFY((picker = f.window.findChild<QFileDialog *>(QStringLiteral("composerAttachDialog"))));
        const QString chosen = f.writeFile(QStringLiteral("chosen.png"), "png");
        picker->setDirectory(f.files.path());
        picker->selectFile(chosen);
        // QFileDialog fills its file model asynchronously, so a freshly written file may not be
        // selectable at once. Accepting before the selection holds could return the wrong file or
        // none.
        QTRY_COMPARE(picker->selectedFiles(), QStringList{chosen});
        // accept() is a protected slot of QFileDialog, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(picker, "accept");
        // Two uploads, dropped.pdf and chosen.png, which also shows that the refused folder queued
        // nothing.
        QTRY_COMPARE(f.uploads().forChat(kConversation, std::nullopt).size(), 2);
        QCOMPARE(f.uploads().forChat(kConversation, std::nullopt)[1]->name, QStringLiteral("chosen.png"));
    }

    void theToolsFollowTheMode_data() {
        QTest::addColumn<bool>("thread");
        QTest::addColumn<QStringList>("tools");
        QTest::newRow("main timeline") << false
                                       << QStringList{"file", "emoji", "dictate", "urgent", "schedule", "poll"};
        // A thread leaves out urgent, schedule and poll, which belong to the main timeline.
        QTest::newRow("thread") << true << QStringList{"file", "emoji", "dictate"};
    }
    void theToolsFollowTheMode() {
        QFETCH(bool, thread);
        QFETCH(QStringList, tools);
        Fixture f(thread ? std::optional<int64_t>(555) : std::nullopt);
        QCOMPARE(f.composer->toolIds(), tools);
        // Stickers and the broadcast box exclude each other: the first shows only in the main
        // timeline, the second only in a thread.
        QCOMPARE(f.composer->stickerButton()->isVisible(), !thread);
        QCOMPARE(f.composer->broadcastBox()->isVisible(), thread);
        // The signal is emitted by hand so the menu has its entries without a popup opening, which
        // would take over the input.
        Q_EMIT f.composer->toolsMenu()->aboutToShow();
        QStringList labels;
        for (QAction *action : f.composer->toolsMenu()->actions()) labels << action->text();
        QCOMPARE(labels.size(), tools.size());
        QCOMPARE(labels.first(), QStringLiteral("Attach a file"));
        auto *editor = qobject_cast<QPlainTextEdit *>(f.composer->editor());
        QCOMPARE(editor->placeholderText(), thread ? QStringLiteral("Write a reply…") : QStringLiteral("Write a message…"));
        if (thread) {
            f.composer->broadcastBox()->click();
            QVERIFY(f.composer->draft()->broadcast());
        } else {
            f.composer->composerAction(QStringLiteral("urgent"));
            QVERIFY(f.composer->draft()->urgent());
            QVERIFY(f.composer->urgentChip()->isVisible());
        }
    }

    void boldWrapsTheSelectionOrLeavesTheCursorBetween() {
        Fixture f;
        f.key(Qt::Key_B, Qt::ControlModifier);
        // With nothing selected, the two pairs of asterisks go in around the cursor, which ends at
        // 2, between them.
        QCOMPARE(f.text(), QStringLiteral("****"));
        QCOMPARE(f.composer->field()->value().selectionBase, 2);
        // The first formatting button does the same as Ctrl+B. With the cursor at 2 it puts four
        // more asterisks in the middle, which makes eight.
        f.composer->formattingButtons()[0]->click();
        QCOMPARE(f.text(), QStringLiteral("********"));
    }

    void schedulesFromTheTool() {
        Fixture f;
        QSignalSpy sent(f.composer, &Composer::sent);
        f.type(QStringLiteral("Release notes"));
        f.composer->composerAction(QStringLiteral("schedule"));
        OrvelDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = f.dialog<OrvelDialog>(QStringLiteral("scheduleDialog"))));
        f.button(dialog, QStringLiteral("scheduleChoice1"))->click();
        QTRY_COMPARE(sent.size(), 1);
        // The workspace's own record is checked, not just the signal, so the test proves that the
        // message reached the server as scheduled.
        QCOMPARE(f.routes->scheduled(kConversation).size(), size_t(1));
        QCOMPARE_JSON(f.routes->scheduled(kConversation)[0]["body"], Json("Release notes"));
        QTRY_COMPARE(f.text(), QString());
        QCOMPARE(OverlayLayer::of(&f.window)->snackBarText(), QStringLiteral("Message scheduled"));
    }

    void theQuickChoicesOfScheduling_data() {
        // tomorrow is the expected third choice, 9:00 on the day after now. The rows cross the end
        // of a month and of a year.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("tomorrow");
        QTest::newRow("mid month") << QDateTime(QDate(2026, 3, 10), QTime(15, 20)) << QDateTime(QDate(2026, 3, 11), QTime(9, 0));
        // Half an hour after 23:50 is already 00:20 on 1 May, yet the morning choice is still 1
        // May at 9:00, because it counts from the date of now.
        QTest::newRow("end of month") << QDateTime(QDate(2026, 4, 30), QTime(23, 50)) << QDateTime(QDate(2026, 5, 1), QTime(9, 0));
        // 9:00 on the same day is still an hour ahead here, but the choice has to be the next
        // day's.
        QTest::newRow("end of year") << QDateTime(QDate(2026, 12, 31), QTime(8, 0)) << QDateTime(QDate(2027, 1, 1), QTime(9, 0));
    }
    void theQuickChoicesOfScheduling() {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, tomorrow);
        const auto choices = composer_schedule::choices(now);
        QCOMPARE(choices.size(), 4);
        // For the mid-month row these two are 15:50 and 17:20.
        QCOMPARE(*choices[0].at, now.addSecs(1800));
        QCOMPARE(*choices[1].at, now.addSecs(7200));
        QCOMPARE(*choices[2].at, tomorrow);
        // The last choice has no time of its own, so code that uses the choices must check at
        // before reading it.
        QVERIFY(!choices[3].at);
        QCOMPARE(composer_schedule::firstDate(now), now.date());
        // The range ends 365 days ahead, so 10 March 2026 allows dates up to 10 March 2027.
        QCOMPARE(composer_schedule::lastDate(now), now.addDays(365).date());
    }

    void postsAChosenSticker() {
        Fixture f;
        QSignalSpy sent(f.composer, &Composer::sent);
        f.composer->stickerButton()->click();
        StickerPicker *picker = nullptr;
        QTRY_VERIFY((picker = f.dialog<StickerPicker>(QStringLiteral("stickerPicker"))));
        // The catalogue is fetched after the picker opens, so the row count is polled.
        QTRY_COMPARE(picker->model()->rowCount(), 6);
        QCOMPARE(picker->chips().size(), 5); // All, Recent, Reactions, Office, Launch
        // Upper case on purpose: the search ignores case and leaves one sticker, the one posted
        // below with id 3.
        picker->search()->setText(QStringLiteral("COF"));
        QTRY_COMPARE(picker->model()->rowCount(), 1);
        testing_support::screenshot(picker, QStringLiteral("sticker-picker"));
        // The cells of a list view are not widgets, so the click goes to the viewport.
        // visualRect() gives the cell in the viewport's coordinates.
        const QRect cell = picker->grid()->visualRect(picker->model()->index(0));
        QTest::mouseClick(picker->grid()->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_COMPARE(sent.size(), 1);
        const auto posts = f.workspace.server.requests("POST", QStringLiteral("/api/v1/chat/conversations/103/stickers"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE_JSON(posts[0].json, Json({{"sticker_id", 3}}));
        // Only the presence of the key is checked, since its value differs from one post to the
        // next.
        QVERIFY(!posts[0].header("Idempotency-Key").isEmpty());
        // Recents are stored under the session's key prefix as a JSON array, so one chosen sticker
        // reads back as "[3]".
        const auto recents = wait(f.session->store().read(f.session->keyPrefix() + QStringLiteral("sticker-recents")));
        QCOMPARE(recents, std::optional<QString>(QStringLiteral("[3]")));
    }

    void stickerFilterAndRecents_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QList<int64_t>>("shown");
        QTest::newRow("all") << QString() << QStringLiteral("All") << QList<int64_t>{1, 2, 3, 4, 5, 6};
        QTest::newRow("category") << QString() << QStringLiteral("Office") << QList<int64_t>{3, 4};
        // The recents list is {5, 2}, but passes() judges one sticker at a time while the loop
        // walks the catalogue, so 2 comes before 5.
        QTest::newRow("recent in catalogue order") << QString() << QStringLiteral("Recent") << QList<int64_t>{2, 5};
        // The query and the category must both match, and case is ignored: of the recents 5 and 2,
        // only 5 matches "ROCK".
        QTest::newRow("recent with a query") << QStringLiteral("ROCK") << QStringLiteral("Recent") << QList<int64_t>{5};
    }
    void stickerFilterAndRecents() {
        QFETCH(QString, query);
        QFETCH(QString, category);
        QFETCH(QList<int64_t>, shown);
        const QList<int64_t> recents{5, 2};
        QList<int64_t> passed;
        for (const Json &sticker : ComposerRoutes::stickers()) {
            if (StickerPicker::passes(sticker, query, category, recents)) passed << sticker["id"].get<int64_t>();
        }
        QCOMPARE(passed, shown);

        // Choosing moves to the front without repeats; a 25th sticker drops the oldest.
        QList<int64_t> list;
        // Leaves 24 entries with the newest first, from 24 down to 1.
        for (int64_t id = 1; id <= 24; ++id) list = StickerPicker::withRecent(list, id);
        QCOMPARE(StickerPicker::withRecent(list, 10).first(), 10);
        QCOMPARE(StickerPicker::withRecent(list, 10).size(), 24);
        // The list is full at 24, so 25 takes the front and 1, the longest unused, falls off the
        // end.
        const auto full = StickerPicker::withRecent(list, 25);
        QCOMPARE(full.size(), 24);
        QCOMPARE(full.first(), 25);
        QVERIFY(!full.contains(1));
    }

    void createsAPoll() {
        Fixture f;
        QSignalSpy sent(f.composer, &Composer::sent);
        Q_EMIT f.composer->toolsMenu()->aboutToShow();
        for (QAction *action : f.composer->toolsMenu()->actions()) {
            // The tool is found by object name, so the test does not depend on its label or
            // position in the menu.
            if (action->objectName() == QLatin1String("composer-tool-poll")) action->trigger();
        }
        PollDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = f.dialog<PollDialog>(QStringLiteral("pollDialog"))));
        dialog->question()->setText(QStringLiteral("Team lunch?"));
        // One option is below the minimum of two, so Create shows the notice and leaves the dialog
        // open for the next attempt.
        dialog->options()->setText(QStringLiteral("Yes"));
        dialog->createButton()->click();
        QCOMPARE(dialog->notice()->message(), QStringLiteral("Enter a question and between 2 and 10 options."));
        // The blank line between the answers is skipped, so the poll below has two options, not
        // three.
        dialog->options()->setText(QStringLiteral("Yes\n\nNo"));
        dialog->multiple()->setChecked(true);
        testing_support::screenshot(dialog, QStringLiteral("poll-dialog"));
        dialog->createButton()->click();
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(f.routes->polls(kConversation).size(), size_t(1));
        QCOMPARE_JSON(f.routes->polls(kConversation)[0]["multiple"], Json(true));
        QCOMPARE(f.routes->polls(kConversation)[0]["options"].size(), size_t(2));
    }

    // A voice note is queued for upload with its length, and the recording itself is deleted.
    void recordsAVoiceNote_data() {
        QTest::addColumn<bool>("thread");
        QTest::addColumn<int>("milliseconds");
        // byItself marks the row where the recording reaches its limit of five minutes and
        // finishes without a click.
        QTest::addColumn<bool>("byItself");
        QTest::newRow("stopped after 2.7 s") << false << 2700 << false;
        QTest::newRow("five minutes") << false << 300000 << true;
        QTest::newRow("in a thread") << true << 1000 << false;
    }
    void recordsAVoiceNote() {
        QFETCH(bool, thread);
        QFETCH(int, milliseconds);
        QFETCH(bool, byItself);
        Fixture f(thread ? std::optional<int64_t>(555) : std::nullopt);
        // The held status request keeps the job in the queue, where its fields can be checked.
        f.workspace.server.route("GET", QLatin1String(ChatUploadStore::kStatusPath), FakeReply::hold());
        f.composer->voiceButton()->click();
        VoiceRecorderDialog *dialog = f.recording();
        QVERIFY(f.composer->controller().busy());
        // The clock moves in steps of 100 ms, so the recorder's timers fire along the way as they
        // would in real time. Five minutes take 3000 steps.
        for (int passed = 0; passed < milliseconds; passed += 100) f.signedIn.clock.advance(100ms);
        if (!byItself) {
            QCOMPARE(dialog->timeLabel()->text(), VoiceRecorderDialog::elapsedText(milliseconds / 1000));
            dialog->finishButton()->click();
        }
        // Uploads are queued per conversation and parent, so a voice note recorded in a thread is
        // found only under that thread's id.
        const std::optional<int64_t> parent = thread ? std::optional<int64_t>(555) : std::nullopt;
        QTRY_COMPARE(f.uploads().forChat(kConversation, parent).size(), 1);
        const auto job = f.uploads().forChat(kConversation, parent)[0];
        QVERIFY(job->voice);
        // The length is cut to whole seconds by integer division: 2700 / 1000 * 1000 = 2000.
        QCOMPARE(job->durationMs, std::optional<int64_t>(milliseconds / 1000 * 1000));
        QCOMPARE(job->name, QStringLiteral("Voice note.m4a"));
        // The file is deleted some time after the job is queued, so its absence is polled.
        QTRY_VERIFY(!QFile::exists(f.microphone->path));
        QCOMPARE(f.microphone->settings.bitRate, 96000);
        QCOMPARE(f.microphone->settings.sampleRate, 44100);
        QCOMPARE(f.microphone->settings.channels, 2);
        QVERIFY(f.microphone->released);
        QTRY_VERIFY(!f.composer->controller().busy());
    }

    void cancellingOrLackingAMicrophoneKeepsNothing() {
        Fixture f;
        f.composer->voiceButton()->click();
        VoiceRecorderDialog *dialog = f.recording();
        // Copied before cancelling, because the log is shared and a later recording may change its
        // path.
        const QString path = f.microphone->path;
        QVERIFY(QFile::exists(path));
        dialog->cancelButton()->click();
        QTRY_VERIFY(f.microphone->calls.contains(QStringLiteral("cancel")));
        QTRY_VERIFY(!QFile::exists(path));
        QTRY_VERIFY(!f.composer->controller().busy());
        QCOMPARE(f.uploads().jobs().size(), 0);

        f.microphone->permission = false;
        // Without this, the "start" from the first recording would still be in the log and the
        // check below would fail.
        f.microphone->calls.clear();
        f.composer->voiceButton()->click();
        VoiceRecorderDialog *refused = nullptr;
        // The first half guards the second against a null dialog. Waiting for the notice as well
        // keeps a dialog left from the first recording from being taken for this one.
        QTRY_VERIFY((refused = f.dialog<VoiceRecorderDialog>(QStringLiteral("voiceRecorderDialog"))) &&
                    refused->notice()->message() == QStringLiteral("Microphone access is required to record."));
        QVERIFY(!refused->finishButton()->isEnabled());
        QVERIFY(!f.microphone->calls.contains(QStringLiteral("start")));
        refused->cancelButton()->click();
    }

    // A failed transcription asks what to do; Retry inserts the transcript once, and the recording
    // is gone afterwards.
    void dictationInsertsTheTranscriptAfterARetry() {
        Fixture f;
        // Replaces the working transcription route, so the first attempt fails with a 503.
        f.workspace.server.route("POST", QStringLiteral("/api/v1/chat/transcribe"), FakeReply::json({{"message", "Busy."}}, 503));
        f.type(QStringLiteral("Note: "));
        f.composer->composerAction(QStringLiteral("dictate"));
        VoiceRecorderDialog *dialog = f.recording();
        QCOMPARE(dialog->finishButton()->text(), QStringLiteral("Transcribe"));
        f.signedIn.clock.advance(2s);
        dialog->finishButton()->click();
        OrvelDialog *failed = nullptr;
        QTRY_VERIFY((failed = f.dialog<OrvelDialog>(QStringLiteral("transcriptionFailedDialog"))));
        // While the question is open the composer stays busy and the recording stays on disk,
        // since Retry has to send the same file again.
        QVERIFY(f.composer->controller().busy());
        QVERIFY(QFile::exists(f.microphone->path));
        // Installing the routes again puts the working transcription reply back in place of the
        // 503 before Retry is pressed.
        ComposerRoutes::install(f.workspace.server, f.routes);
        f.button(failed, QStringLiteral("retry"))->click();
        // The transcript goes in after the text already typed, and just once although two requests
        // were made.
        QTRY_COMPARE(f.text(), QStringLiteral("Note: This is a transcribed voice note."));
        QTRY_VERIFY(!f.composer->controller().busy());
        QVERIFY(!QFile::exists(f.microphone->path));
        QCOMPARE(f.workspace.server.requests("POST", QStringLiteral("/api/v1/chat/transcribe")).size(), 2);
    }
};

// Registers the class with the test runner. The .moc include after it is needed because a class
// with Q_OBJECT is defined in a .cpp file.
ORVEL_TEST(ComposerWidgetTest)
#include "composer_widget_test.moc"
