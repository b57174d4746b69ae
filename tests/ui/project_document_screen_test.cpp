// A project document as a user meets it, signed in as demo, against the test's own routes for the
// document's read, save and file upload: the "/" palette and its keys, the blocks its commands
// make, links checked against the workspace, inserted pictures carrying an address the editor can
// show, files checked against the upload limit before anything is read, a workspace copy that
// changed meanwhile (kept or taken), and a close that saves first, asks when the save is not
// confirmed and restores the kept edits on the next opening.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/projects/project_document_api.h"
#include "core/projects/project_document_draft.h"
#include "core/projects/project_document_format.h"
#include "ui/picked_files.h"
#include "features/projects/project_document_palette.h"
#include "features/projects/project_document_review.h"
#include "features/projects/project_document_screen.h"
#include "features/projects/project_form.h"
#include "core/net/api_client.h"
#include "core/richtext/delta.h"
#include "fake_clock.h"
#include "json_compare.h"
#include "memory_store.h"
#include "screenshot.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/navigation.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/rich_text_document.h"
#include "ui/rich_text_editor.h"
#include "ui/theme.h"
#include "wait.h"

#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <optional>

using testing_support::wait;

namespace {

// The two route paths below and the device key in aLongDocumentOpensPartByPart spell these ids out
// as text (3 and 7). Changing a number here means changing all of those too, or the screen asks
// for routes the test server does not have.
constexpr int64_t kProject = 3;
constexpr int64_t kDocument = 7;
const QString kDocumentPath = QStringLiteral("/api/v1/projects/3/documents/7");
const QString kUploadPath = QStringLiteral("/api/v1/projects/3/documents/upload");

// The workspace's copy of the one document, served by the test's own routes.
struct DocumentRoutes {
    QString title = QStringLiteral("Launch plan");
    QString html = QStringLiteral("<p>First line</p>");
    // Stands for the state of the workspace copy: it feeds updated_at, and a confirmed save raises
    // it. A test raises it by hand to play another person's save, which the screen then sees as a
    // changed timestamp.
    int version = 1;
    bool canEdit = true;
    bool offline = false; // saves fail as without a connection
    Json upload = {{"url", "/files/documents/diagram.png"}, {"mime", "image/png"}};

    // The version becomes the day of the month behind a fixed 0, so version 1 reads
    // 2026-05-01T10:00:00Z and version 2 reads 2026-05-02T10:00:00Z. Versions therefore have to
    // stay between 1 and 9 to give a valid date.
    QString updatedAt() const { return QStringLiteral("2026-05-0%1T10:00:00Z").arg(version); }
    // Built from the current fields on each request, so a test can change the title, the text, the
    // version or the edit right after opening and the next read shows it.
    Json reply() const {
        return {{"document", {{"id", kDocument}, {"title", title.toStdString()}, {"content", html.toStdString()},
                              {"updated_at", updatedAt().toStdString()}}},
                {"can_edit", canEdit}};
    }
    // The handlers keep this object's address rather than a copy. That is what lets a test alter
    // the fields between requests, and it means the object has to stay in place while the server
    // is answering.
    void install(FakeWorkspaceServer &server) {
        server.route("GET", kDocumentPath, [this](const FakeRequest &) { return FakeReply::json(reply()); });
        server.route("PUT", kDocumentPath, [this](const FakeRequest &request) {
            // Checked before anything is changed: a dropped save leaves title, text and version as
            // they were, so the workspace copy still looks unsaved afterwards.
            if (offline) return FakeReply::drop();
            const JsonValues body(request.json);
            title = body.text("title");
            // The content is replaced when the request carries one; a save that sends the title
            // alone leaves the text untouched.
            if (request.json.contains("content")) html = body.text("content");
            // Raised before the reply is built, so the answer to the save already carries the new
            // updated_at. A later read then shows the same timestamp and is no conflict with the
            // user's own save.
            ++version;
            Json saved = reply();
            saved["saved"] = true;
            return FakeReply::json(saved);
        });
        server.route("POST", kUploadPath, [this](const FakeRequest &) { return FakeReply::json(upload); });
    }
};

// A signed-in account, its server and a shown window for one test. The screen is null until open()
// or openInModal() has run, and the helpers that touch the editor need one of them first. Use
// open() for the screen's own behaviour and openInModal() where closing matters.
struct DocumentPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    DocumentRoutes document;
    Session *session = nullptr;
    QWidget window;
    ProjectDocumentScreen *screen = nullptr;
    // Set by openInModal() and left empty by open(). The destructor reads it to know whether the
    // modal or this fixture disposes of the screen.
    std::optional<QCoro::Task<>> opened;

    // The optional limit replaces the account's upload limit in megabytes. Its route goes in
    // before signing in, so an account read during sign-in already carries the changed value.
    explicit DocumentPage(std::optional<int64_t> uploadLimitMb = std::nullopt) {
        theme::setPlatformForTesting(theme::Platform::Linux);
        if (uploadLimitMb) {
            const int64_t limit = *uploadLimitMb;
            workspace.server.route("GET", QStringLiteral("/api/v1/me"), [this, limit](const FakeRequest &request) {
                const Json user = workspace.routes.userOf(request);
                // A request without a known user keeps getting the usual refusal, so replacing the
                // route does not change how sign-in behaves.
                if (user.is_null()) return TestWorkspace::unauthenticated();
                Json me = user["me"];
                // Just this one setting is overwritten in a copy of the account; everything else
                // stays as the test workspace gives it. A value of 1 leads to the limit of 1024 *
                // 1024 bytes that the upload test expects.
                me["settings"]["files"]["max_upload_mb"] = limit;
                return FakeReply::json(me);
            });
        }
        document.install(workspace.server);
        session = &signedIn.signIn(workspace);
        window.resize(1100, 900);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.show();
        window.activateWindow();
        // A widget reports keyboard focus only in an active window, so focusEnd() would time out
        // if the test went on before the window was activated.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    ~DocumentPage() {
        // The picker is set through a static function and outlives the screen. Clearing it keeps
        // one test's file list from answering in the next test.
        ProjectDocumentScreen::setFilePickerForTesting({});
        // A modal is closed as the window would close it, past the screen's guard, so its opener
        // completes; the screen goes with it.
        if (opened) screen = nullptr;
        for (ModalSheet *sheet : window.findChildren<ModalSheet *>()) sheet->close();
        // No event loop runs between here and the end of the destructor, so widgets released with
        // deleteLater are destroyed by hand now, while the session and the server they may use
        // still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        opened.reset();
        // After open() this deletes the screen before the session goes. After openInModal() the
        // pointer was cleared above, and deleting null does nothing, so the screen is not deleted
        // twice.
        delete screen;
        theme::setPlatformForTesting(std::nullopt);
    }
    // The screen in the window itself (no modal).
    void open() {
        screen = new ProjectDocumentScreen(*session, kProject, kDocument, &window);
        window.layout()->addWidget(screen);
        settle();
    }
    // The screen as the application shows it: in its modal.
    void openInModal() {
        // The task is kept because it goes on until the modal closes; a local one would be
        // destroyed at the end of this method.
        opened.emplace(project_documents::openProjectDocument(&window, *session, kProject, kDocument));
        // The modal may appear some turns of the event loop later, so the search is repeated until
        // it finds the screen. The inner parentheses make the assignment itself the tested value.
        QTRY_VERIFY((screen = window.findChild<ProjectDocumentScreen *>()));
        settle();
    }
    // Searches the window instead of looking at the screen member, because that pointer is not
    // cleared when the modal closes and may then refer to a destroyed widget.
    bool modalOpen() const { return window.findChild<ProjectDocumentScreen *>() != nullptr; }
    // Waits on both flags, since either one alone could be false while the other still holds the
    // screen back. The timeout is ten seconds, above Qt Test's default of five, which leaves room
    // for the long document.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!screen->loading() && !screen->firstLoad(), 10000); }
    RichTextEditor *editor() const { return screen->editor(); }
    // Key clicks go to the editor afterwards, so the method waits until it really has the focus
    // and then puts the caret behind the last character. Without the move, typed text would land
    // at the start of the document.
    void focusEnd() {
        editor()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(editor()->hasFocus());
        editor()->moveCursor(QTextCursor::End);
    }
    // Sends a key press and release for each character, so the editor handles the text as typing,
    // and the palette is reconsidered at each step as it would be for a user.
    void type(const QString &text) { QTest::keyClicks(editor(), text); }
    void key(Qt::Key key) { QTest::keyClick(editor(), key); }
    // Starts a new line at the end of the body and types there.
    void typeOnNewLine(const QString &text) {
        focusEnd();
        key(Qt::Key_Return);
        type(text);
    }
    // Lists the commands in the order shown, so comparisons check the order as well as the
    // selection.
    QStringList shownIds() const {
        QStringList ids;
        for (const auto &command : screen->palette()->shown()) ids << command.id;
        return ids;
    }
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const { return workspace.server.requests(method, path); }
    // A click on a hidden or disabled button would be lost without a sign, so that is checked
    // first. The null test comes first in the chain, which makes a missing button a failed check
    // and not a crash.
    void press(QAbstractButton *button) {
        QVERIFY(button && button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    ProjectForm *form() const {
        ProjectForm *found = nullptr;
        // QTRY_VERIFY leaves its function with a plain return, which a function returning a
        // pointer cannot compile. The outer lambda returns nothing and takes that return; on a
        // timeout the method then gives null.
        [&] {
            QTRY_VERIFY((found = [&]() -> ProjectForm * {
                // Hidden forms are passed over, since a closed form can still be a child of the
                // window for a while.
                for (auto *form : window.findChildren<ProjectForm *>()) {
                    if (form->isVisible()) return form;
                }
                return nullptr;
            }()));
        }();
        return found;
    }
    // In a delta the block attributes sit on the line break that ends the line. The last operation
    // therefore tells which block the last line is: after /h2 on an empty line it carries
    // {"header": 2}.
    Json lastLine() const {
        const Json body = editor()->delta();
        return body.back();
    }
    // Lets the autosave run and waits for the save to end.
    void autosave() {
        // The session runs on the fake clock, so the autosave delay passes by moving that clock
        // 900 ms forward, without waiting in real time.
        signedIn.clock.advance(std::chrono::milliseconds(900));
        // This holds as soon as no save is running, which may also be true before one has begun.
        // Callers therefore still wait with QTRY for the request or the button text they expect.
        QTRY_VERIFY(!screen->draft().saving());
    }
};

// The document on an account whose device store the test can break, in its modal.
struct DeviceFixture {
    // Unlike DocumentPage this builds the session directly, without the sign-in helper, so the
    // test owns the device store behind it. The server has just the three document routes.
    FakeWorkspaceServer server;
    FakeClock clock;
    DocumentRoutes document;
    // Shared with the session. The test keeps its own handle in order to switch write failures on
    // and off while the document is open.
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<Session> session;
    QWidget window;
    std::optional<QCoro::Task<>> opened;
    ProjectDocumentScreen *screen = nullptr;

    DeviceFixture() {
        document.install(server);
        auto client = std::make_unique<ApiClient>(server.baseUrl(), QStringLiteral("token"), ApiClientOptions{.clock = &clock});
        Json me = {{"user", {{"id", 1}, {"name", "Demo User"}}}};
        // The account is handed over ready-made, so no sign-in request is needed. Client and
        // session get the same fake clock, which keeps their timing under the test's control.
        session = std::make_unique<Session>(std::move(client), std::move(me), store, SessionOptions{.clock = &clock});
        theme::setPlatformForTesting(theme::Platform::Linux);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        window.resize(1100, 900);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        opened.emplace(project_documents::openProjectDocument(&window, *session, kProject, kDocument));
        QTRY_VERIFY((screen = window.findChild<ProjectDocumentScreen *>()));
        QTRY_VERIFY_WITH_TIMEOUT(!screen->firstLoad() && !screen->loading(), 10000);
    }
    // Runs from the outside in: the modal closes, its deferred deletions are carried out, the
    // opener finishes, and then the session is closed. Closing the session earlier would take it
    // away from an opener that still uses it.
    ~DeviceFixture() {
        for (ModalSheet *sheet : window.findChildren<ModalSheet *>()) sheet->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The opener is let run to its end, so nothing of it outlives the test.
        if (opened) wait(std::move(*opened));
        opened.reset();
        // Comes after the opener has ended and while the server and the store are still there,
        // since members are destroyed after this body.
        wait(session->close());
        theme::setPlatformForTesting(std::nullopt);
    }
    bool modalOpen() const { return window.findChild<ProjectDocumentScreen *>() != nullptr; }
};

// A file of that many bytes in the folder.
QString fileOf(const QTemporaryDir &dir, const QString &name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // An empty path stands for a file that could not be created.
    if (!file.open(QIODevice::WriteOnly)) return {};
    // The bytes are no real picture, whatever the name says; the tests depend on name and size.
    // The file is closed and flushed when it goes out of scope, so its full size is on disk before
    // the caller uses the path.
    file.write(QByteArray(size, 'x'));
    return path;
}

} // namespace

// Qt Test runs each slot as a test of its own, and a slot ending in _data supplies the rows for
// the slot of the same name. Each screen test builds its own fixture, so no document, server or
// window carries over from one row to the next.
class ProjectDocumentScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ------------------------------------------------------------ the palette's rules

    void aSlashCommandStartsALine_data() {
        QTest::addColumn<QString>("line");
        // The token is the length of the command counted from the slash to the end of the text:
        // "/hea" gives 4 and "/h2 x" gives 5, blanks included.
        QTest::addColumn<int>("token"); // -1: none
        QTest::newRow("a slash alone") << "/" << 1;
        QTest::newRow("a query") << "/hea" << 4;
        QTest::newRow("digits and blanks") << "/h2 x" << 5;
        QTest::newRow("capitals") << "/Quote" << 6;
        QTest::newRow("after other text") << "see /h2" << -1;
        QTest::newRow("a hyphen after it") << "/h-" << -1;
        QTest::newRow("a letter outside ASCII") << QStringLiteral("/é") << -1;
        // U+FFFC is the character Qt puts in a block's text for an inline object such as an image.
        // It counts as text before the slash, so no command starts there.
        QTest::newRow("an image before it") << QStringLiteral("\uFFFC/") << -1;
        QTest::newRow("nothing") << "" << -1;
    }
    void aSlashCommandStartsALine() {
        QFETCH(QString, line);
        QFETCH(int, token);
        QCOMPARE(project_document_palette::slashToken(line).value_or(-1), token);
    }

    void theQueryKeepsCommandsByIdAndLabel_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("nothing typed") << ""
                                       << QStringList{"h1", "h2", "h3", "text", "bullet", "number", "quote", "code", "divider", "image", "file"};
        // None of the ids h1, h2 and h3 contains "hea", so this row passes through the labels,
        // while the row below it passes through an id.
        QTest::newRow("hea") << "hea" << QStringList{"h1", "h2", "h3"};
        QTest::newRow("an id") << "h2" << QStringList{"h2"};
        QTest::newRow("any letter case") << "LIST" << QStringList{"bullet", "number"};
        QTest::newRow("across id and label") << "e a" << QStringList{"file"};
        QTest::newRow("no match") << "zz" << QStringList{};
    }
    void theQueryKeepsCommandsByIdAndLabel() {
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        QStringList kept;
        for (const auto &command : project_document_palette::matching(query)) kept << command.id;
        QCOMPARE(kept, ids);
    }

    void thePaletteStaysInsideTheArea_data() {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QRect>("caret"); // null: none
        QTest::addColumn<QPoint>("offset");
        const QSize palette(280, 280);
        // The caret ends at 40 + 20 = 60, and a gap of 6 puts the palette's top at 66.
        QTest::newRow("below the caret") << QSize(800, 600) << QRect(100, 40, 2, 20) << QPoint(100, 66);
        // Below the caret the palette would reach 500 + 20 + 6 + 280 = 806, past the area's 600.
        // It goes above instead: 500 - 6 - 280 = 214.
        QTest::newRow("above it near the bottom") << QSize(800, 600) << QRect(100, 500, 2, 20) << QPoint(100, 214);
        // Starting at the caret's x of 700 it would end at 980. The rightmost start that leaves 8
        // px free is 800 - 280 - 8 = 512.
        QTest::newRow("held from the right edge") << QSize(800, 600) << QRect(700, 40, 2, 20) << QPoint(512, 66);
        QTest::newRow("without a caret") << QSize(800, 600) << QRect() << QPoint(16, 8);
        // Here the rightmost start would be 200 - 280 - 8 = -88. The left margin wins over the
        // right one, so the palette starts at 8 and runs past the right edge.
        QTest::newRow("a narrow area keeps 8 px") << QSize(200, 600) << QRect(100, 40, 2, 20) << QPoint(8, 66);
        Q_UNUSED(palette);
    }
    void thePaletteStaysInsideTheArea() {
        QFETCH(QSize, area);
        QFETCH(QRect, caret);
        QFETCH(QPoint, offset);
        const QSize size(280, 280);
        // A test column cannot leave out its value, so a null rectangle stands for no caret and is
        // turned into an empty optional here.
        const std::optional<QRect> at = caret.isNull() ? std::nullopt : std::optional<QRect>(caret);
        QCOMPARE(project_document_palette::offset(area, size, at), offset);
    }

    void thePaletteSizeFollowsTheArea_data() {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QSize>("size");
        QTest::newRow("desktop") << QSize(800, 600) << true << QSize(280, 280);
        // A phone uses the width it has, less 16 px on each side: 400 - 32 = 368.
        QTest::newRow("phone") << QSize(400, 600) << false << QSize(368, 280);
        // Short of the full 280, the desktop palette keeps 8 px on each side: 200 - 16 = 184. The
        // next row applies the same sum to the height.
        QTest::newRow("narrower than the palette") << QSize(200, 600) << true << QSize(184, 280);
        QTest::newRow("short") << QSize(800, 200) << true << QSize(280, 184);
        // 110 - 16 would leave 94 px, yet the expected height is 0: below some minimum the palette
        // is not shown at all instead of being squeezed further.
        QTest::newRow("too short to show") << QSize(800, 110) << true << QSize(280, 0);
    }
    void thePaletteSizeFollowsTheArea() {
        QFETCH(QSize, area);
        QFETCH(bool, desktop);
        QFETCH(QSize, size);
        QCOMPARE(project_document_palette::size(area, desktop), size);
    }

    // ------------------------------------------------------------ the palette in the editor

    void typingASlashOpensThePaletteAndKeysDriveIt() {
        DocumentPage page;
        page.open();
        page.typeOnNewLine(QStringLiteral("/"));
        QTRY_VERIFY(page.screen->paletteOpen());
        QVERIFY(page.screen->palette()->isVisible());
        QCOMPARE(page.shownIds().size(), 11);
        // Under the caret, not at the area's corner.
        QVERIFY(page.screen->palette()->y() > 8);

        page.type(QStringLiteral("hea"));
        // Read without waiting: the list has to follow the text within the key event, or the Down
        // keys below would move through an outdated list.
        QCOMPARE(page.shownIds(), (QStringList{"h1", "h2", "h3"}));
        // The selection starts at 0, so three presses over three rows go 1, 2 and stay at 2; it
        // does not wrap round to the first.
        page.key(Qt::Key_Down);
        page.key(Qt::Key_Down);
        page.key(Qt::Key_Down);
        QCOMPARE(page.screen->selectedCommand(), 2); // held at the last
        page.key(Qt::Key_Up);
        QCOMPARE(page.screen->selectedCommand(), 1);
        testing_support::screenshot(&page.window, QStringLiteral("project-document-palette"));

        // Escape closes it; one more character of the same command opens it again.
        page.key(Qt::Key_Escape);
        QVERIFY(!page.screen->paletteOpen());
        QVERIFY(!page.screen->palette()->isVisible());
        // The line now reads "/head", which still matches the three headings. Escape thus closes
        // the palette for the text as it stood, not for the rest of the line.
        page.type(QStringLiteral("d"));
        QVERIFY(page.screen->paletteOpen());
        QCOMPARE(page.shownIds(), (QStringList{"h1", "h2", "h3"}));

        // A hyphen ends the command.
        page.type(QStringLiteral("-"));
        QVERIFY(!page.screen->paletteOpen());
    }

    void withoutAMatchKeysGoToTheEditor() {
        DocumentPage page;
        page.open();
        page.typeOnNewLine(QStringLiteral("/zz"));
        QVERIFY(page.screen->paletteOpen());
        QVERIFY(page.shownIds().isEmpty());
        const int blocks = page.editor()->document()->blockCount();
        // With no row to run, Return has to reach the editor and break the line. The caret then
        // stands on a new line without a slash, which is why the palette closes.
        page.key(Qt::Key_Return);
        QCOMPARE(page.editor()->document()->blockCount(), blocks + 1);
        QVERIFY(!page.screen->paletteOpen());
    }

    void aSlashAfterTextOpensNothing() {
        DocumentPage page;
        page.open();
        page.focusEnd();
        page.type(QStringLiteral(" and /h2"));
        QVERIFY(!page.screen->paletteOpen());
    }

    void aCommandReplacesWhatWasTyped_data() {
        QTest::addColumn<QString>("typed");
        // Compared with the attributes of the last operation, so each row also shows that the
        // command adds no attribute besides its own.
        QTest::addColumn<Json>("attributes"); // of the line the command ran on
        QTest::newRow("heading 2") << "/h2" << Json{{"header", 2}};
        QTest::newRow("bulleted list") << "/bul" << Json{{"list", "bullet"}};
        QTest::newRow("numbered list") << "/number" << Json{{"list", "ordered"}};
        QTest::newRow("quote") << "/quote" << Json{{"blockquote", true}};
        QTest::newRow("code") << "/code" << Json{{"code-block", true}};
    }
    void aCommandReplacesWhatWasTyped() {
        QFETCH(QString, typed);
        QFETCH(Json, attributes);
        DocumentPage page;
        page.open();
        page.typeOnNewLine(typed);
        QVERIFY(page.screen->paletteOpen());
        page.key(Qt::Key_Return);
        QTRY_VERIFY(!page.screen->paletteOpen());
        QVERIFY(!page.editor()->plainText().contains(u'/'));
        // The empty line takes the block, the text before it is unchanged.
        QCOMPARE(page.editor()->plainText(), QStringLiteral("First line\n"));
        QCOMPARE_JSON(page.lastLine().value("attributes", Json::object()), attributes);
        page.type(QStringLiteral("Goals"));
        // The draft is compared right after the key clicks, without waiting, so it has to take up
        // each edit as it happens.
        QCOMPARE(page.screen->draft().delta(), page.editor()->deltaText());
    }

    void plainTextRemovesEveryBlock() {
        DocumentPage page;
        page.document.html = QStringLiteral("<h2>Goals</h2>");
        page.open();
        page.focusEnd();
        // The palette is opened here with no slash typed. The command has nothing to remove from
        // the line, and "Goals" has to survive in full.
        page.editor()->moveCursor(QTextCursor::StartOfBlock);
        page.screen->togglePalette();
        QVERIFY(page.screen->paletteOpen());
        wait(page.screen->runCommand(QStringLiteral("text")));
        QCOMPARE_JSON(page.editor()->delta(), Json::parse(R"([{"insert":"Goals\n"}])"));
    }

    void aDividerStandsOnItsOwnLine() {
        DocumentPage page;
        page.open();
        page.typeOnNewLine(QStringLiteral("/divi"));
        page.key(Qt::Key_Return);
        QTRY_VERIFY(page.screen->draft().content().find("<hr>") != std::string::npos);
        // The saved HTML holds a plain <hr>; the text orvel-divider must not reach the workspace.
        QVERIFY(page.screen->draft().content().find("orvel-divider") == std::string::npos);
        // The caret is on a fresh line after it.
        page.type(QStringLiteral("After"));
        QCOMPARE(page.editor()->textCursor().block().text(), QStringLiteral("After"));
    }

    void insertBlockOpensEveryCommandAtTheCorner() {
        DocumentPage page;
        page.open();
        page.focusEnd();
        page.press(page.screen->tool(QStringLiteral("Insert block")));
        QTRY_VERIFY(page.screen->palette()->isVisible());
        // The same corner the offset rule gives without a caret. The editor does have a caret
        // here, so opening from the toolbar leaves it out of account on purpose.
        QCOMPARE(page.screen->palette()->pos(), QPoint(16, 8));
        QCOMPARE(page.shownIds().size(), 11);
        // No slash was typed, so running h1 must delete nothing. The comparison would catch a
        // command that removes characters before the caret regardless.
        const QString before = page.editor()->plainText();
        // The cast gives null if the row is missing or is no button, and press() reports that as a
        // failed check.
        page.press(qobject_cast<QAbstractButton *>(page.screen->palette()->row(QStringLiteral("h1"))));
        QTRY_VERIFY(!page.screen->paletteOpen());
        QCOMPARE(page.editor()->plainText(), before);
        QCOMPARE_JSON(page.lastLine().value("attributes", Json::object()), Json({{"header", 1}}));
        // The toolbar's button closes it again too.
        page.press(page.screen->tool(QStringLiteral("Insert block")));
        QVERIFY(page.screen->paletteOpen());
        page.press(page.screen->tool(QStringLiteral("Insert block")));
        QVERIFY(!page.screen->paletteOpen());
    }

    // ------------------------------------------------------------ links

    void aLinkNeedsAWebAddress_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://example.com/plan" << true;
        QTest::newRow("relative to the workspace") << "/files/plan.pdf" << true;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("user information") << "https://user:pw@example.com" << false;
        QTest::newRow("ftp") << "ftp://example.com/x" << false;
    }
    void aLinkNeedsAWebAddress() {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        DocumentPage page;
        page.open();
        page.focusEnd();
        page.press(page.screen->tool(QStringLiteral("Insert link")));
        ProjectForm *form = page.form();
        form->setValue(QStringLiteral("label"), QStringLiteral("the plan"));
        form->setValue(QStringLiteral("url"), address);
        page.press(form->submitButton());
        if (!accepted) {
            QTRY_COMPARE(form->errorText(), QStringLiteral("Enter a valid web address."));
            page.press(form->cancelButton());
            QTRY_VERIFY(!form->isVisible());
            // The refused address must leave no trace: neither the label nor an empty link may
            // stay behind after cancelling.
            QCOMPARE(page.editor()->plainText(), QStringLiteral("First line"));
            return;
        }
        QTRY_VERIFY(page.editor()->plainText().contains(QLatin1String("the plan")));
        bool linked = false;
        for (const Json &op : page.editor()->delta()) {
            // The operation is found by its text and then checked for its link. An embedded object
            // in the same place is no string and does not match, so the flag stays false unless
            // the label itself carries the address.
            if (op.value("insert", Json()) == "the plan") linked = op["attributes"]["link"] == address.toStdString();
        }
        QVERIFY2(linked, page.editor()->deltaText().c_str());
    }

    // ------------------------------------------------------------ files

    // The picture goes in with the workspace's address resolved; a file goes in as its name
    // linked to the address the workspace gave; an unusable address inserts nothing.
    void anUploadInsertsAPictureOrALink_data() {
        // The picked file is called diagram.png in each row, so the outcome depends on the reply:
        // its mime type decides between picture and link, and its address decides whether anything
        // goes in.
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QString>("embed"); // the picture's source, with the workspace's address for "<base>"
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("message");
        QTest::newRow("a relative picture") << Json{{"url", "/files/documents/diagram.png"}, {"mime", "image/png"}}
                                            << "<base>/files/documents/diagram.png" << "" << "";
        QTest::newRow("an absolute picture") << Json{{"url", "https://cdn.example.com/d.png"}, {"mime", "image/png"}}
                                             << "https://cdn.example.com/d.png" << "" << "";
        // A link keeps the address as the workspace gave it, relative, while a picture's address
        // is completed with the base. The link text is the picked file's name, not the one in the
        // address.
        QTest::newRow("a pdf") << Json{{"url", "/files/documents/notes.pdf"}, {"mime", "application/pdf"}} << ""
                               << "/files/documents/notes.pdf" << "";
        QTest::newRow("no address") << Json{{"mime", "image/png"}} << "" << ""
                                    << QString::fromLatin1(ProjectDocumentScreen::kNoFileLink);
        QTest::newRow("a script address") << Json{{"url", "javascript:alert(1)"}, {"mime", "image/png"}} << "" << ""
                                          << QString::fromLatin1(ProjectDocumentScreen::kNoFileLink);
    }
    void anUploadInsertsAPictureOrALink() {
        QFETCH(Json, reply);
        QFETCH(QString, embed);
        QFETCH(QString, link);
        QFETCH(QString, message);
        DocumentPage page;
        page.document.upload = reply;
        page.open();
        QTemporaryDir dir;
        const QString path = fileOf(dir, QStringLiteral("diagram.png"), 2048);
        // Takes the place of the file dialog, which would otherwise block the test. The path is
        // copied into the function because the picker is stored beyond this statement.
        ProjectDocumentScreen::setFilePickerForTesting([path](QWidget *, bool) { return QStringList{path}; });
        page.focusEnd();
        page.press(page.screen->tool(QStringLiteral("Insert file or image")));
        QTRY_VERIFY(!page.screen->uploading());
        QCOMPARE(page.requests("POST", kUploadPath).size(), 1);
        QCOMPARE(page.requests("POST", kUploadPath).front().body.contains("filename=\"diagram.png\""), true);
        QCOMPARE(page.screen->message(), message);
        const std::string text = page.editor()->deltaText();
        if (!embed.isEmpty()) {
            const QString source = QString(embed).replace(QStringLiteral("<base>"), page.workspace.base());
            QVERIFY2(text.find("{\"image\":\"" + source.toStdString() + "\"}") != std::string::npos, text.c_str());
            // The inserted picture has to reach the draft as well; otherwise it would be visible
            // in the editor and missing from the next save.
            QCOMPARE(page.screen->draft().delta(), text);
        } else if (!link.isEmpty()) {
            QVERIFY2(text.find("\"link\":\"" + link.toStdString() + "\"") != std::string::npos, text.c_str());
            QVERIFY(page.editor()->plainText().contains(QLatin1String("diagram.png")));
        } else {
            QCOMPARE(page.editor()->plainText(), QStringLiteral("First line"));
        }
        // The autosave held during the upload goes on afterwards.
        QVERIFY(!page.screen->draft().suspended());
        QVERIFY(!page.editor()->isReadOnly());
    }

    // Sizes are checked before anything is read or sent.
    void aFileOverTheUploadLimitIsRefusedUnread() {
        DocumentPage page(1);
        page.open();
        QTemporaryDir dir;
        const QString small = fileOf(dir, QStringLiteral("small.png"), 1024);
        const QString large = fileOf(dir, QStringLiteral("large.png"), 2 * 1024 * 1024);
        // Files are returned for a pictures-only request alone, so the test also shows that
        // insertFile(true) passes its choice on to the picker.
        ProjectDocumentScreen::setFilePickerForTesting([small, large](QWidget *, bool imageOnly) {
            return imageOnly ? QStringList{small, large} : QStringList{};
        });
        page.focusEnd();
        wait(page.screen->insertFile(true));
        QCOMPARE(page.screen->message(), picked_files::tooLarge(QStringLiteral("large.png"), 1024 * 1024));
        // The small file is within the limit and is not sent either: one file that is too large
        // refuses the whole selection.
        QVERIFY(page.requests("POST", kUploadPath).isEmpty());
        QVERIFY(!page.screen->uploading());
        QVERIFY(page.screen->editable());
    }

    void aRefusedUploadMakesTheDocumentReadOnly() {
        DocumentPage page;
        // Registered after the fixture's own upload route and in place of it. Reads and saves go
        // on answering as usual, so the read-only state can come from nothing but the refused
        // upload.
        page.workspace.server.route("POST", kUploadPath, FakeReply::json({{"message", "Not allowed."}}, 403));
        page.open();
        QTemporaryDir dir;
        const QString path = fileOf(dir, QStringLiteral("a.png"), 10);
        ProjectDocumentScreen::setFilePickerForTesting([path](QWidget *, bool) { return QStringList{path}; });
        wait(page.screen->insertFile(false));
        QCOMPARE(page.screen->message(), QStringLiteral("Not allowed."));
        QVERIFY(!page.screen->editable());
        QVERIFY(page.editor()->isReadOnly());
        QVERIFY(!page.screen->saveButton()->isEnabled());
    }

    // ------------------------------------------------------------ a long document

    // It goes into the editor a part per turn: read-only and loading until it is all in, then the
    // document converting its HTML at once gives, not dirty; the first keystroke hands the draft
    // the texts of the whole document. Restored device edits go in the same way.
    void aLongDocumentOpensPartByPart_data() {
        QTest::addColumn<bool>("restored");
        QTest::newRow("the workspace copy") << false;
        QTest::newRow("edits kept on the device") << true;
    }
    void aLongDocumentOpensPartByPart() {
        QFETCH(bool, restored);
        DocumentPage page;
        QString html;
        // Each part makes four lines, about 1200 in all, and every fiftieth part adds a divider, a
        // code block with an empty line and a quote. The length forces several turns, and the mix
        // checks that blocks survive the seams between them.
        for (int i = 0; i < 300; ++i) {
            html += QStringLiteral("<h2>Part %1</h2><p>Text of part %1, <strong>bold</strong> and <a href=\"https://x.test/%1\">a link</a>.</p>"
                                   "<ul><li>one</li><li>two</li></ul>")
                        .arg(i);
            if (i % 50 == 0) html += QStringLiteral("<hr><pre>code\n\nmore</pre><blockquote><p>quoted</p></blockquote>");
        }
        page.document.html = html;
        const Json converted = project_document::projectDocumentFromHtml(html);
        Json shown = converted;
        if (restored) {
            // A record of an earlier opening with one more line at the end, not yet saved.
            shown.push_back(Json{{"insert", "kept on the device\n"}});
            shown = delta::normalize(shown);
            // saved_delta is the workspace copy and delta has the extra line, so the restored
            // draft counts as dirty. The version equals the server's updated_at, which keeps the
            // opening from turning into a conflict, and no save is pending.
            const Json record = {{"title", "Launch plan"}, {"delta", delta::jsonText(shown)},
                                 {"content", project_document::projectDocumentHtml(shown).toStdString()},
                                 {"saved_title", "Launch plan"}, {"saved_delta", delta::jsonText(converted)},
                                 {"version", page.document.updatedAt().toStdString()}, {"pending", nullptr}, {"dirty", true}};
            // Has to match the key under which the screen looks for its record, project id before
            // document id. With any other key the record would be ignored and the restored row
            // would fail.
            const QString key = page.session->keyPrefix() + QStringLiteral("project-document:3:7");
            wait(page.session->store().write(key, QString::fromStdString(json::dump(record))));
        }
        // Built by hand rather than with open(), which returns only after the document is
        // complete. The connection below has to be in place before the first part arrives.
        page.screen = new ProjectDocumentScreen(*page.session, kProject, kDocument, &page.window);
        page.window.layout()->addWidget(page.screen);
        int parts = 0;
        bool heldWhileFilling = true;
        QObject::connect(page.editor()->document(), &QTextDocument::contentsChanged, page.screen, [&] {
            // Changes outside the filling, such as the keystroke at the end of this test, are not
            // parts and must not be counted.
            if (!page.editor()->filling()) return;
            ++parts;
            // Once a part finds the editor, the title or the progress line in the wrong state, the
            // flag stays false, whatever later parts show.
            heldWhileFilling = heldWhileFilling && page.editor()->isReadOnly() && !page.screen->editable() &&
                               !page.screen->titleInput()->field()->isEnabled() && page.screen->progressLine()->isVisible();
        });
        page.settle();
        // Guards the test itself: if the document went in at once, the checks made while filling
        // would prove nothing.
        QVERIFY2(parts > 2, qPrintable(QString::number(parts)));
        QVERIFY(heldWhileFilling);
        QVERIFY(!page.editor()->filling());
        QVERIFY(page.screen->editable());
        QVERIFY(!page.editor()->isReadOnly());
        QVERIFY(!page.screen->progressLine()->isVisible());
        QCOMPARE_JSON(page.editor()->delta(), shown);
        QCOMPARE(page.screen->draft().restored(), restored);
        QCOMPARE(page.screen->draft().dirty(), restored);
        // Holds for both rows: restoring device edits must not shift what counts as saved, or the
        // extra line would never be sent.
        QCOMPARE(page.screen->draft().savedDelta(), delta::jsonText(converted));
        QCOMPARE(page.editor()->textCursor().position(), 0);

        page.focusEnd();
        page.type(QStringLiteral("!"));
        QVERIFY(page.screen->draft().dirty());
        // The expectation is converted afresh from the whole document, so a draft that knew just
        // the last part, or the edited line, would not match.
        const Json edited = rich_text_document::toDelta(*page.editor()->document());
        QCOMPARE(page.screen->draft().delta(), delta::jsonText(edited));
        QCOMPARE(page.screen->draft().content(), project_document::projectDocumentHtml(edited).toStdString());
    }

    // ------------------------------------------------------------ saving and conflicts

    void anEditSavesAndTheButtonSaysSo() {
        DocumentPage page;
        page.open();
        QCOMPARE(page.screen->saveButton()->text(), QStringLiteral("Saved"));
        page.focusEnd();
        page.type(QStringLiteral(" more"));
        QCOMPARE(page.screen->saveButton()->text(), QStringLiteral("Unsaved changes"));
        page.autosave();
        QTRY_COMPARE(page.requests("PUT", kDocumentPath).size(), 1);
        QTRY_COMPARE(page.screen->saveButton()->text(), QStringLiteral("Saved"));
        QVERIFY(page.document.html.contains(QLatin1String("First line more")));
    }

    void leavingTheForegroundSavesAtOnce() {
        DocumentPage page;
        page.open();
        page.focusEnd();
        page.type(QStringLiteral("!"));
        // Emitted by hand, as the test cannot send the application to the background. The fake
        // clock is not moved, so the request cannot come from the autosave delay.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        QTRY_COMPARE(page.requests("PUT", kDocumentPath).size(), 1);
    }

    void aChangedWorkspaceCopyIsReviewed_data() {
        QTest::addColumn<bool>("keep");
        QTest::newRow("keep my edits") << true;
        QTest::newRow("use the workspace copy") << false;
    }
    void aChangedWorkspaceCopyIsReviewed() {
        QFETCH(bool, keep);
        DocumentPage page;
        page.open();
        page.focusEnd();
        page.type(QStringLiteral(" mine"));
        // sam saves first.
        page.document.html = QStringLiteral("<p>Sam's line</p>");
        ++page.document.version;
        // The edits were typed on version 1 and the server now holds version 2, so the autosave
        // meets a timestamp that differs from the one the screen loaded.
        page.autosave();
        QTRY_COMPARE(page.screen->saveButton()->text(), QStringLiteral("Workspace copy changed"));
        // The save route would accept any write, so the change has to be noticed by reading before
        // writing. A single PUT here would have overwritten the other person's text.
        QVERIFY(page.requests("PUT", kDocumentPath).isEmpty());
        QVERIFY(!page.screen->saveButton()->isEnabled());
        page.press(page.screen->reviewButton());

        ProjectDocumentReview *review = nullptr;
        QTRY_VERIFY((review = page.window.findChild<ProjectDocumentReview *>()));
        QCOMPARE(review->textView()->toPlainText(), QStringLiteral("Sam's line\n"));
        testing_support::screenshot(review->window(), QStringLiteral("project-document-review"));
        QVERIFY(review->keepMineButton());
        page.press(keep ? review->keepMineButton() : review->useWorkspaceButton());
        QTRY_VERIFY(!page.window.findChild<ProjectDocumentReview *>());
        QTRY_VERIFY(!page.screen->loading());
        QVERIFY(!page.screen->draft().conflict());
        QVERIFY(!page.screen->reviewButton()->isVisible());
        if (keep) {
            // Keeping one's edits settles the conflict without sending them; the save itself is a
            // separate step and must now go through over the newer copy.
            page.screen->saveButton()->click();
            QTRY_COMPARE(page.requests("PUT", kDocumentPath).size(), 1);
            QTRY_COMPARE(page.screen->saveButton()->text(), QStringLiteral("Saved"));
            QVERIFY(page.document.html.contains(QLatin1String("First line mine")));
        } else {
            QCOMPARE(page.editor()->plainText(), QStringLiteral("Sam's line"));
            QCOMPARE(page.screen->saveButton()->text(), QStringLiteral("Saved"));
            // Taking the workspace copy also clears the record on the device. If it stayed, the
            // next opening would bring back the edits the user gave up.
            QVERIFY(!wait(page.screen->draft().recovery()).has_value());
            QVERIFY(page.requests("PUT", kDocumentPath).isEmpty());
        }
    }

    void reviewWithoutEditRightOffersOnlyTheWorkspaceCopy() {
        DocumentPage page;
        page.open();
        page.focusEnd();
        page.type(QStringLiteral(" mine"));
        // The text stays the same and just the timestamp moves, which is enough for a conflict.
        ++page.document.version;
        page.autosave();
        QTRY_VERIFY(page.screen->draft().conflict());
        // Withdrawn after the conflict was found, so the review has to go by the edit right at the
        // time it opens, not by the one the document was loaded with.
        page.document.canEdit = false;
        page.press(page.screen->reviewButton());
        ProjectDocumentReview *review = nullptr;
        QTRY_VERIFY((review = page.window.findChild<ProjectDocumentReview *>()));
        QVERIFY(!review->keepMineButton());
    }

    // ------------------------------------------------------------ closing

    void anUnchangedDocumentClosesAtOnce() {
        DocumentPage page;
        page.openInModal();
        QTest::keyClick(page.editor(), Qt::Key_Escape);
        QTRY_VERIFY(!page.modalOpen());
        QVERIFY(page.requests("PUT", kDocumentPath).isEmpty());
    }

    void editsSavedAtCloseCloseWithoutAsking() {
        DocumentPage page;
        page.openInModal();
        page.focusEnd();
        page.type(QStringLiteral(" done"));
        QTest::keyClick(page.editor(), Qt::Key_Escape);
        QTRY_VERIFY(!page.modalOpen());
        // Exactly one save: the close and the autosave must not both send the same edit.
        QCOMPARE(page.requests("PUT", kDocumentPath).size(), 1);
        QVERIFY(!ConfirmDialog::openIn(&page.window));
    }

    // Offline: the close saves, fails, asks; "Keep and close" keeps the edits on the device, and
    // the next opening restores them and saves them once.
    void keptEditsAreRecoveredAndSavedOnce() {
        DocumentPage page;
        // Only saves are cut off; the document can still be read, so both openings in this test
        // succeed.
        page.document.offline = true;
        page.openInModal();
        page.focusEnd();
        page.type(QStringLiteral(" offline"));
        QTest::keyClick(page.editor(), Qt::Key_Escape);
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(page.screen)));
        QCOMPARE(page.screen->saveButton()->text(), QStringLiteral("Retry save"));
        QCOMPARE(page.screen->draft().status(), QStringLiteral("Not saved · kept on this device"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Keep and close"));
        page.press(dialog->confirmButton());
        QTRY_VERIFY(!page.modalOpen());
        // The number of failed attempts is left open and kept as a base line, so the check after
        // the reopening counts just the one new request.
        const int attempts = page.requests("PUT", kDocumentPath).size();
        QVERIFY(attempts >= 1);

        page.document.offline = false;
        // The first modal took its screen with it, so the old pointer and the finished task are
        // dropped before the second opening sets both again.
        page.screen = nullptr;
        page.opened.reset();
        page.openInModal();
        QCOMPARE(page.screen->message(), QStringLiteral("Recovered your changes from this device."));
        QCOMPARE(page.editor()->plainText(), QStringLiteral("First line offline"));
        QCOMPARE(page.screen->saveButton()->text(), QStringLiteral("Retry save"));
        page.press(page.screen->saveButton());
        QTRY_COMPARE(page.screen->saveButton()->text(), QStringLiteral("Saved"));
        QCOMPARE(page.requests("PUT", kDocumentPath).size(), attempts + 1);
        QVERIFY(page.document.html.contains(QLatin1String("First line offline")));
        // The same request id as the attempts before the restart.
        const auto puts = page.requests("PUT", kDocumentPath);
        QCOMPARE(puts.back().header("Idempotency-Key"), puts.front().header("Idempotency-Key"));
    }

    // A broken device store holds the close only while the edits would be lost: once the
    // workspace confirmed them the document closes; unconfirmed, it stays open and says why.
    void aBrokenDeviceStoreHoldsTheCloseOnlyWhileEditsWouldBeLost_data() {
        QTest::addColumn<bool>("online");
        QTest::newRow("the workspace confirms") << true;
        QTest::newRow("the workspace is out of reach") << false;
    }
    void aBrokenDeviceStoreHoldsTheCloseOnlyWhileEditsWouldBeLost() {
        QFETCH(bool, online);
        DeviceFixture fixture;
        fixture.document.offline = !online;
        // Set after the document has opened, so the failure meets the edits alone and not the
        // opening.
        fixture.store->failWrites = QStringLiteral("Unable to save data on this device.");
        RichTextEditor *editor = fixture.screen->editor();
        editor->setFocus(Qt::OtherFocusReason);
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(" at risk"));
        QTest::keyClick(editor, Qt::Key_Escape);
        if (online) {
            QTRY_VERIFY(!fixture.modalOpen());
            QCOMPARE(fixture.server.requests("PUT", kDocumentPath).size(), 1);
            QVERIFY(fixture.document.html.contains(QLatin1String("First line at risk")));
            return;
        }
        QTRY_COMPARE(OverlayLayer::of(fixture.screen->window())->snackBarText(), QString::fromLatin1(ProjectDocumentScreen::kNotStored));
        QVERIFY(fixture.modalOpen());
        // The question offers to keep the edits on the device, which cannot be promised while
        // writes fail, so the message appears in its place.
        QVERIFY(!ConfirmDialog::openIn(fixture.screen));
        // Once the device takes writes again, the edits are kept there and the close may go on.
        fixture.store->failWrites.reset();
        QTest::keyClicks(editor, QStringLiteral("!"));
        QTest::keyClick(editor, Qt::Key_Escape);
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(fixture.screen)));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!fixture.modalOpen());
        // The opener completes with the modal.
        wait(std::move(*fixture.opened));
        // A moved-from optional still counts as holding a value. The reset keeps the destructor
        // from waiting a second time on a task that was already used up.
        fixture.opened.reset();
    }

    void stayingOpenWhenTheUserDoesNotKeep() {
        DocumentPage page;
        page.document.offline = true;
        page.openInModal();
        page.focusEnd();
        page.type(QStringLiteral(" x"));
        QTest::keyClick(page.editor(), Qt::Key_Escape);
        ConfirmDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = ConfirmDialog::openIn(page.screen)));
        page.press(dialog->cancelButton());
        QTRY_VERIFY(!ConfirmDialog::openIn(page.screen));
        QVERIFY(page.modalOpen());
        // Declining leaves the edits unsaved and the guard in force. The fixture's destructor can
        // still tear the modal down because it closes the sheet directly, without asking the
        // screen.
        QVERIFY(!page.screen->closeAllowed());
    }
};

// The .moc file has to be included at the end because the Q_OBJECT class is defined in this source
// file and not in a header; without it the class's meta-object code would be missing at link time.
ORVEL_TEST(ProjectDocumentScreenTest)
#include "project_document_screen_test.moc"
