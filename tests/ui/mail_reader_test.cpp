// The mail reader as a user meets it, on a session signed in to the local test workspace: its
// states, the header and details, the reply bar, bodies it refuses to load, the images switch, the
// raw download with its device copy, the actions menu, and hostile names. These tests run without
// the web engine (the application loads it from its own library), which the body pane says in one
// line; what the engine does with a body is checked under a display in the web tests.
#include "core/account/session.h"
#include "core/base/api.h"
#include "core/files/download_target_io.h"
#include "core/mail/mail_controller.h"
#include "core/mail/offline_mail_store.h"
#include "features/mail/mail_body.h"
#include "features/mail/mail_file_chip.h"
#include "features/mail/mail_reader.h"
#include "features/media_viewer/media_viewer.h"
#include "hostile_mail.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/app_navigation.h"
#include "ui/buttons.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/retained_content.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

struct ReaderPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    std::unique_ptr<MailController> controller;
    PersistentAppNavigator *apps = nullptr;
    QPointer<MailReader> reader;
    QStringList actions;
    int closes = 0;

    ReaderPage() {
        session = &signedIn.signIn(workspace);
        window.resize(1000, 800);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        controller = std::make_unique<MailController>(*session, [] { return true; });
        // The reader on the mail application's page, which the main window keeps while another
        // application is in front.
        apps = new PersistentAppNavigator({});
        apps->setPageBuilder(QStringLiteral("mail"), [this] {
            reader = new MailReader(
                *session, *controller, [this](const QString &action) { actions << action; }, [this] { ++closes; }, nullptr,
                signedIn.clock);
            return reader.data();
        });
        apps->setPageBuilder(QStringLiteral("chat"), [] { return new QWidget; });
        window.layout()->addWidget(new Navigator(apps, &window));
        apps->setActiveKey(QStringLiteral("mail"));
        window.show();
        wait(controller->refresh());
    }
    ~ReaderPage() {
        delete reader;
        controller->dispose();
        controller.reset();
    }

    void open(int64_t id) {
        wait(controller->open(Json{{"id", id}}));
        QTRY_VERIFY(!controller->readerLoading());
    }
    // Every text the reader shows in a label or on a button, in no particular order.
    QStringList texts() const {
        QStringList shown;
        for (const QLabel *label : reader->findChildren<QLabel *>()) {
            if (label->isVisibleTo(&window)) shown << label->text();
        }
        for (const QAbstractButton *button : reader->findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(&window)) shown << button->text();
        }
        return shown;
    }
    bool shows(const QString &text) const { return texts().contains(text); }
    QAbstractButton *button(const QString &textOrName) const {
        for (QAbstractButton *candidate : reader->findChildren<QAbstractButton *>()) {
            if (candidate->isVisibleTo(&window) &&
                (candidate->text() == textOrName || candidate->accessibleName() == textOrName ||
                 candidate->toolTip() == textOrName)) {
                return candidate;
            }
        }
        return nullptr;
    }
    QAction *menuAction(const QString &key) const {
        for (QAction *action : reader->actionsMenu()->actions()) {
            if (action->data().toString() == key) return action;
        }
        return nullptr;
    }
    qsizetype requests(const QByteArray &method, const QString &path) const {
        return workspace.server.requests(method, path).size();
    }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
};

QString messagePath(int64_t id) { return QStringLiteral("/api/v1/mail/messages/%1").arg(id); }

} // namespace

class MailReaderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statesBeforeAMessage() {
        ReaderPage page;
        QVERIFY(page.shows(QStringLiteral("Select a message")));
        QVERIFY(page.shows(QStringLiteral("Your email will appear here.")));
        QVERIFY(!page.button(QStringLiteral("Close message")));

        page.open(424242);
        QVERIFY(page.shows(QStringLiteral("This message no longer exists.")));
        const qsizetype before = page.requests("GET", messagePath(424242));
        page.button(QStringLiteral("Retry"))->click();
        QTRY_COMPARE(page.requests("GET", messagePath(424242)), before + 1);
        QTRY_VERIFY(!page.controller->readerLoading());
        page.button(QStringLiteral("Close message"))->click();
        QCOMPARE(page.closes, 1);
    }

    void headerDetailsAndReplyBar_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("mailbox");
        QTest::addColumn<bool>("canSend");
        QTest::newRow("no copies") << qint64(1007) << "" << "demo@orvel.test" << true;
        QTest::newRow("with a copy") << qint64(1010) << "Cc: team@example.org" << "demo@orvel.test" << true;
        QTest::newRow("read-only mailbox") << qint64(1003) << "" << "archive@orvel.test" << false;
    }
    void headerDetailsAndReplyBar() {
        QFETCH(qint64, id);
        QFETCH(QString, cc);
        QFETCH(QString, mailbox);
        QFETCH(bool, canSend);
        ReaderPage page;
        page.open(id);
        const Json message = *page.controller->message();
        const JsonValues values(message);
        const QString subject = values.text("subject");
        QVERIFY(page.shows(subject.isEmpty() ? QStringLiteral("(No subject)") : subject));
        QVERIFY(page.shows(values.text("from_name")));
        QVERIFY(page.shows(mail_reader::mailDate(values.text("date"))));
        QVERIFY(page.shows(QStringLiteral("To: \u2068demo@orvel.test\u2069")) ||
                page.shows(QStringLiteral("To: ") + mail_reader::shortRecipients(values.value("to_addresses"))));
        QVERIFY(!page.shows(QStringLiteral("From: \u2068") + values.text("from_email") + QChar(0x2069)));

        testing_support::screenshot(&page.window, QStringLiteral("mail_reader_%1").arg(QTest::currentDataTag()));
        page.button(QStringLiteral("Message details"))->click();
        QTRY_VERIFY(page.shows(QStringLiteral("From: \u2068") + values.text("from_email") + QChar(0x2069)));
        testing_support::screenshot(&page.window, QStringLiteral("mail_reader_details_%1").arg(QTest::currentDataTag()));
        QVERIFY(page.shows(QStringLiteral("Mailbox: \u2068") + mailbox + QChar(0x2069)));
        bool ccShown = false;
        for (const QString &text : page.texts()) ccShown |= text.startsWith(QLatin1String("Cc: "));
        QCOMPARE(ccShown, !cc.isEmpty());
        if (!cc.isEmpty()) QVERIFY(page.shows(cc));
        page.button(QStringLiteral("Recipients"))->click();
        QTRY_VERIFY(!page.shows(QStringLiteral("Mailbox: \u2068") + mailbox + QChar(0x2069)));

        if (canSend) {
            QVERIFY(!page.shows(QStringLiteral("This mailbox is read-only.")));
            page.button(QStringLiteral("Reply"))->click();
            page.button(QStringLiteral("Reply all"))->click();
            page.button(QStringLiteral("Forward"))->click();
            QCOMPARE(page.actions, (QStringList{"reply", "reply_all", "forward"}));
        } else {
            QVERIFY(page.shows(QStringLiteral("This mailbox is read-only.")));
            QVERIFY(!page.button(QStringLiteral("Reply")));
        }
    }

    // Nothing is loaded from an address the server did not sign on its own origin, nor for a body
    // it could not render; "Retry loading" asks for the message again.
    void refusedBodies_data() {
        QTest::addColumn<qint64>("id");
        QTest::newRow("render failure") << qint64(hostile_mail::kBodyError);
        QTest::newRow("another origin") << qint64(hostile_mail::kOtherOrigin);
        QTest::newRow("unsigned") << qint64(hostile_mail::kUnsigned);
    }
    void refusedBodies() {
        QFETCH(qint64, id);
        ReaderPage page;
        page.open(id);
        QVERIFY(page.shows(QString::fromLatin1(mail_reader::kUnavailable)));
        QVERIFY(!page.reader->body());
        const qsizetype before = page.requests("GET", messagePath(id));
        page.button(QStringLiteral("Retry loading"))->click();
        QTRY_COMPARE(page.requests("GET", messagePath(id)), before + 1);
        QTRY_VERIFY(page.shows(QString::fromLatin1(mail_reader::kUnavailable)));
        QVERIFY(page.workspace.server.requests("GET", QStringLiteral("/mail-body/%1").arg(id)).isEmpty());
    }

    // Without the web view library the body says so in one line; the pane is still released 30 s
    // after it was hidden and made again when shown.
    void bodyWithoutTheEngine() {
        ReaderPage page;
        page.open(1007);
        MailBody *body = page.reader->body();
        QVERIFY(body);
        QCOMPARE(body->url().toString(QUrl::RemoveQuery), page.workspace.base() + QStringLiteral("/mail-body/1007"));
        QVERIFY(body->url().query().contains(QLatin1String("signature=")));
        QVERIFY(page.shows(mail_body::engineMissingMessage()));
        QVERIFY(body->retained()->retained());
        page.apps->setActiveKey(QStringLiteral("chat"));
        page.signedIn.clock.advance(std::chrono::seconds(29));
        QVERIFY(body->retained()->retained());
        page.signedIn.clock.advance(std::chrono::seconds(1));
        QVERIFY(!body->retained()->retained());
        page.apps->setActiveKey(QStringLiteral("mail"));
        QVERIFY(body->retained()->retained());
        QVERIFY(page.shows(mail_body::engineMissingMessage()));
        // The same address keeps the same pane across redraws.
        page.button(QStringLiteral("Message details"))->click();
        QCOMPARE(page.reader->body(), body);
    }

    void imagesSwitch() {
        ReaderPage page;
        page.open(1007);
        QVERIFY(!page.shows(QStringLiteral("External images are hidden")));

        page.open(hostile_mail::kRemoteContent);
        QVERIFY(page.shows(QStringLiteral("External images are hidden")));
        QVERIFY(page.reader->body()->url().query().contains(QLatin1String("images=0")));
        page.button(QStringLiteral("Load images"))->click();
        QTRY_VERIFY(page.reader->imagesShown());
        QTRY_VERIFY(page.shows(QStringLiteral("External images shown")));
        QVERIFY(page.reader->body()->url().query().contains(QLatin1String("images=1")));
        page.button(QStringLiteral("Hide images"))->click();
        QTRY_VERIFY(!page.reader->imagesShown());
        QTRY_VERIFY(page.shows(QStringLiteral("Load images")));

        // Another message starts with images hidden.
        page.button(QStringLiteral("Load images"))->click();
        QTRY_VERIFY(page.reader->imagesShown());
        page.open(1007);
        page.open(hostile_mail::kRemoteContent);
        QVERIFY(!page.reader->imagesShown());

        // A reload that fails leaves them hidden.
        page.workspace.server.route("GET", messagePath(hostile_mail::kRemoteContent),
                                    FakeReply::json({{"message", "The mail server is busy."}}, 503));
        page.button(QStringLiteral("Load images"))->click();
        QTRY_VERIFY(page.shows(QStringLiteral("The mail server is busy.")));
        QVERIFY(!page.reader->imagesShown());
    }

    void downloadsTheOriginal_data() {
        QTest::addColumn<bool>("savedBefore");
        QTest::addColumn<FakeReply>("raw");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("error");
        const FakeReply server = FakeReply::pass();
        QTest::newRow("online") << false << server << true << "";
        QTest::newRow("unreachable, saved before") << true << FakeReply::drop() << true << "";
        QTest::newRow("unreachable, never saved") << false << FakeReply::drop() << false << mail_reader::kNotSaved;
        // A refusal is reported as it is, never as the device copy's absence.
        QTest::newRow("refused") << true << FakeReply::text("no", 500, "text/plain") << false
                                 << "The attachment could not be opened.";
    }
    void downloadsTheOriginal() {
        QFETCH(bool, savedBefore);
        QFETCH(FakeReply, raw);
        QFETCH(bool, saved);
        QFETCH(QString, error);
        ReaderPage page;
        QTemporaryDir folder;
        QStringList suggested;
        int next = 0;
        download_target_io::setSaveChooser([&](QString name) -> QCoro::Task<std::optional<QString>> {
            suggested << name;
            co_return folder.filePath(QStringLiteral("kept-%1.eml").arg(++next));
        });
        const auto restore = qScopeGuard([] { download_target_io::setSaveChooser({}); });
        page.open(1010);
        if (savedBefore) {
            page.menuAction(QStringLiteral("raw"))->trigger();
            QTRY_COMPARE(suggested.size(), 1);
            QTRY_VERIFY(!page.reader->downloading());
        }
        const QString rawPath = messagePath(1010) + QStringLiteral("/raw");
        if (!raw.passed) page.workspace.server.route("GET", rawPath, raw);
        page.menuAction(QStringLiteral("raw"))->trigger();
        QVERIFY(page.reader->downloading());
        QTRY_VERIFY(!page.reader->downloading());
        const QString kept = folder.filePath(QStringLiteral("kept-%1.eml").arg(savedBefore ? 2 : 1));
        QCOMPARE(QFile::exists(kept), saved);
        if (saved) {
            QCOMPARE(suggested.last(), QStringLiteral("message-1010.eml"));
            QFile file(kept);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("Subject: "));
            const std::optional<QByteArray> copy = wait(OfflineMailStore::of(*page.session)->attachment(1010, QString()));
            QVERIFY(copy && copy->contains("Subject: "));
        }
        QCOMPARE(page.snackBar(), error);
    }

    // The system save dialog opens on the download folder (or the home folder) with the suggested
    // name as a full path there, never on the process's working folder.
    void theSaveDialogOpensOutsideTheWorkingFolder() {
        ReaderPage page;
        download_target_io::setSaveChooser({});
        page.open(1010);
        page.menuAction(QStringLiteral("raw"))->trigger();
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY([&dialog] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if ((dialog = qobject_cast<QFileDialog *>(widget)) && dialog->isVisible()) return true;
            }
            dialog = nullptr;
            return false;
        }());
        const QString folder = dialog->directory().absolutePath();
        QVERIFY2(folder != QDir::currentPath(), qPrintable(folder));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("message-1010.eml"));
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).absolutePath(), folder);
        dialog->reject();
        QTRY_VERIFY(!page.reader->downloading());
        QCOMPARE(page.snackBar(), QString());
    }

    void actionsMenu_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("sent");
        QTest::newRow("mark unread") << "unread" << "/api/v1/mail/messages/batch/flags"
                                     << Json{{"ids", {1007}}, {"seen", false}};
        QTest::newRow("archive") << "archive" << "/api/v1/mail/messages/batch/move-to-role"
                                 << Json{{"role", "archive"}, {"ids", {1007}}};
        QTest::newRow("trash") << "trash" << "/api/v1/mail/messages/batch/move-to-role"
                               << Json{{"role", "trash"}, {"ids", {1007}}};
        QTest::newRow("focused") << "focused" << "/api/v1/mail/messages/pin-sender"
                                 << Json{{"message_id", 1007}, {"bucket", "focused"}};
        QTest::newRow("other") << "other" << "/api/v1/mail/messages/pin-sender"
                               << Json{{"message_id", 1007}, {"bucket", "other"}};
        QTest::newRow("automatic") << "auto" << "/api/v1/mail/messages/pin-sender"
                                   << Json{{"message_id", 1007}, {"bucket", nullptr}};
        QTest::newRow("star") << "" << "/api/v1/mail/messages/batch/flags" << Json{{"ids", {1007}}, {"flagged", true}};
    }
    void actionsMenu() {
        QFETCH(QString, key);
        QFETCH(QString, path);
        QFETCH(Json, sent);
        ReaderPage page;
        page.open(1007);
        const QStringList order{"unread", "archive", "trash", "focused", "other", "auto", "raw"};
        QStringList keys;
        for (const QAction *action : page.reader->actionsMenu()->actions()) keys << action->data().toString();
        QCOMPARE(keys, order);
        if (key.isEmpty()) {
            QCOMPARE(page.button(QStringLiteral("Star"))->toolTip(), QStringLiteral("Star"));
            page.button(QStringLiteral("Star"))->click();
        } else {
            page.menuAction(key)->trigger();
        }
        QTRY_COMPARE(page.requests("POST", path), 1);
        const Json body = page.workspace.server.requests("POST", path).constFirst().json;
        for (const auto &item : sent.items()) QCOMPARE(body.value(item.key(), Json()).dump(), item.value().dump());
        if (key.isEmpty()) QTRY_VERIFY(page.button(QStringLiteral("Unstar")));
    }

    // Names that try to pass for something else are shown plainly, as the names they are; a chip
    // opens the viewer on that part of the message.
    void hostileNames() {
        ReaderPage page;
        page.open(hostile_mail::kHostileNames);
        QStringList names;
        QStringList sizes;
        for (const MailFileChip *chip : page.reader->findChildren<MailFileChip *>()) {
            names << chip->shownName();
            sizes << chip->sizeText();
        }
        QCOMPARE(names, (QStringList{"../../.bashrc", "invoicegpj.exe", QStringLiteral("notes\u200F.txt"), "Attachment"}));
        QVERIFY(sizes[3].isEmpty());
        QVERIFY(sizes[2].isEmpty());
        QVERIFY(page.shows(QStringLiteral("Mallory evil")));
        testing_support::screenshot(&page.window, QStringLiteral("mail_reader_hostile_names"));
        for (const QLabel *label : page.reader->findChildren<QLabel *>()) QCOMPARE(label->textFormat(), Qt::PlainText);

        page.reader->findChildren<MailFileChip *>().at(1)->endButton()->click();
        MediaViewer *viewer = nullptr;
        QTRY_VERIFY((viewer = [] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *found = top->findChild<MediaViewer *>()) return found;
            }
            return static_cast<MediaViewer *>(nullptr);
        }()));
        QCOMPARE(JsonValues(viewer->file()).number("mail_message_id"), hostile_mail::kHostileNames);
        QCOMPARE(JsonValues(viewer->file()).text("part_id"), QStringLiteral("3"));
        Q_EMIT viewer->closeRequested();
        QTRY_VERIFY(!page.window.findChild<QDialog *>() || !page.window.findChild<QDialog *>()->isVisible());
    }
};

ORVEL_TEST(MailReaderTest)
#include "mail_reader_test.moc"
