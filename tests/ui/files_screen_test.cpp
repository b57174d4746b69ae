// The file library screen as a user meets it, signed in to the local test workspace with its
// seeded library: scopes and folders, sorting, the recycle bin, the item menus, moving to the bin
// and restoring under another name, uploads through the panel, and the panel's texts.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/files/files_client.h"
#include "core/files/files_controller.h"
#include "core/files/files_model.h"
#include "core/files/library_item.h"
#include "core/files/library_uploads.h"
#include "features/files/file_details_dialog.h"
#include "features/files/file_share_dialog.h"
#include "features/files/files_screen.h"
#include "features/files/library_upload_panel.h"
#include "signed_in.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/navigation.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "ui/overlay.h"
#include "ui/theme.h"
#include "wait.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>

using testing_support::wait;

namespace {

// Test fixture: a signed-in session on its own workspace and a shown window filled by the files
// screen, with helpers that look things up by the names a user reads. Member order matters: the
// workspace is built before the sign-in that uses it and destroyed after it, and the window goes
// before both.
struct FilesPage {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    FilesScreen *screen = nullptr;
    // Addresses the screen asked to open, in order. The opener set in the constructor only records
    // them, so a test can also check that nothing was opened.
    QList<QUrl> opened;

    FilesPage() {
        // Plugging happens once per process, although many tests build a FilesPage: a
        // function-local static is initialised on the first pass only. The comma expression exists
        // to give that static a value, true, after the call has run.
        static const bool plugged = (session::plugByDefault(LibraryUploads::store()), true);
        (void)plugged;
        session = &signedIn.signIn(workspace);
        window.resize(1100, 760);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        // With no margins the screen fills the whole window, so a window size chosen by a test is
        // also the screen's size.
        window.layout()->setContentsMargins(0, 0, 0, 0);
        screen = new FilesScreen(*session, &window);
        // Answering true reports the address as opened, so the screen goes on as if it had worked
        // while nothing leaves the test.
        screen->setUrlOpener([this](const QUrl &address) {
            opened << address;
            return true;
        });
        window.layout()->addWidget(screen);
        window.show();
        settle();
    }
    // The screen is deleted by hand, before any member goes. Its opener writes to opened, which is
    // destroyed before the window; left to the window, the screen would outlive that list. A
    // deleted widget leaves its parent, so the window does not delete it again.
    ~FilesPage() { delete screen; }

    FilesController &files() const { return *screen->controller(); }
    // Runs the event loop until neither flag is set. The condition is tested before any waiting,
    // so this returns at once if the action before it has not raised a flag yet. On a time-out the
    // macro records the failure and leaves only this helper, so the caller continues.
    void settle() const { QTRY_VERIFY(!files().loading() && !files().busy()); }
    // The names in the order the screen sorts them, which is what the order checks compare. item()
    // below reads the controller's own list instead, where the sorting plays no part.
    QStringList names() const {
        QStringList shown;
        for (const LibraryItem &item : screen->sorted())
            shown << item.name();
        return shown;
    }
    // Finds an item of the current listing only, so the right folder or scope must be open and
    // settled first. An unknown name gives a default-made item rather than a failure.
    LibraryItem item(const QString &name) const {
        for (const LibraryItem &candidate : files().items()) {
            if (candidate.name() == name) return candidate;
        }
        return {};
    }
    // Searches the view's own model, so the index can be handed straight to the view. An invalid
    // index comes back when no row has the name, and the first row wins when two do.
    QModelIndex rowOf(const QString &name) const {
        const auto *model = screen->view()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(FilesModel::NameRole).toString() == name) return model->index(row, 0);
        }
        return {};
    }
    // The row is scrolled into view first, because a click outside the viewport would not reach
    // it. The rectangle is in viewport coordinates, so the click goes to the viewport and not to
    // the view. It lands 100 pixels left of the middle: in a cell from 0 to 999 the centre is 499
    // and the click is at 399.
    void clickRow(const QString &name) const {
        const QModelIndex index = rowOf(name);
        screen->view()->scrollTo(index);
        const QRect cell = screen->view()->visualRect(index);
        QTest::mouseClick(screen->view()->viewport(), Qt::LeftButton, {},
                          QPoint(cell.center().x() - 100, cell.center().y()));
    }
    // Searches the whole tree below the window and returns null when nothing has that name and
    // type. Callers that use the result directly, as footer() does, need the widget to exist.
    template <typename T> T *find(const QString &name) const { return window.findChild<T *>(name); }
    QString footer() const { return find<QLabel>(QStringLiteral("filesFooter"))->text(); }
    QString snackBar() const { return OverlayLayer::of(&window)->snackBarText(); }
};

// The runs of ink on a band of a screenshot, as [first, last] columns from left to right: a column
// is inked where a pixel of the band differs from the band's colour at its left end; gaps of up to
// gap columns (the spaces between words) join two runs.
QList<std::pair<int, int>> inkRuns(const QImage &image, int left, int right, int centerY, int gap = 5) {
    // The background is taken two columns in from the left end on the middle line, so that spot
    // must be free of text for the result to mean anything.
    const QColor background = image.pixelColor(left + 2, centerY);
    const auto inked = [&](int x) {
        // The band is eleven pixels high, five on either side of centerY, so the caller must pick
        // a line at least that far from the image's edges.
        for (int y = centerY - 5; y <= centerY + 5; ++y) {
            const QColor pixel = image.pixelColor(x, y);
            // Sums the differences of the three channels, so faint edges and tints do not count.
            // On white, a pixel of 225, 225, 225 differs by exactly 90 and is still background;
            // 224, 224, 224 differs by 93 and is ink.
            if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
                    std::abs(pixel.blue() - background.blue()) >
                90)
                return true;
        }
        return false;
    };
    QList<std::pair<int, int>> runs;
    for (int x = left; x <= right; ++x) {
        if (!inked(x)) continue;
        // The extra one turns a distance between columns into a count of blank ones. With a gap of
        // 5 and a run ending at 20, ink at 26 has five blank columns before it and joins (26 - 20
        // = 6); ink at 27 starts a new run.
        if (!runs.isEmpty() && x - runs.last().second <= gap + 1) {
            runs.last().second = x;
        } else {
            runs.append({x, x});
        }
    }
    return runs;
}

} // namespace

// A slot with a twin ending in _data runs once for each row the twin adds. Tests that need the
// screen build their own FilesPage inside the slot, so each row also starts from a newly built
// screen and sign-in.
class FilesScreenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The root of "My files", a folder opened by a click and left by the breadcrumb, the scopes.
    void browsesScopesAndFolders() {
        FilesPage page;
        // Folders come before documents and each group is in name order: "Reports" stands before
        // "Kick-off.pptx", which a plain sort by name would not give.
        QCOMPARE(page.names(),
                 (QStringList{"Archive", "Projects", "Reports", "Kick-off.pptx", "Team handbook.pdf", "Welcome.txt"}));
        QCOMPARE(page.footer(), QStringLiteral("6 items"));
        QStringList scopes;
        for (const auto &[scope, label] : page.screen->scopes())
            scopes << label;
        QCOMPARE(scopes,
                 (QStringList{"My files", "Shared with me", "Starred", "Recent", "Recycle bin", "Everyone’s files"}));

        page.clickRow(QStringLiteral("Projects"));
        page.settle();
        QVERIFY(page.files().folderId().has_value());
        QCOMPARE(page.names(), (QStringList{"Design", "Budget 2025.xlsx", "Roadmap.docx"}));
        QCOMPARE(page.footer(), QStringLiteral("3 items"));
        auto *crumb = page.find<OrvelButton>(QStringLiteral("filesCrumb"));
        QVERIFY(crumb);
        QCOMPARE(crumb->text(), QStringLiteral("Projects"));

        // Sorting by size, largest first, keeps the folder on top.
        page.screen->setSort(FilesSortModel::Key::Size);
        // The same key is asked for twice on purpose: the second request turns the direction
        // round, and only then do the largest come first.
        page.screen->setSort(FilesSortModel::Key::Size);
        QCOMPARE(page.names(), (QStringList{"Design", "Budget 2025.xlsx", "Roadmap.docx"}));
        page.screen->setSort(FilesSortModel::Key::Name);

        // The back key goes up one folder at a time; the breadcrumb's first button to the root.
        const std::optional<int64_t> projects = page.files().folderId();
        // The Projects folder's id is kept above before going deeper, so the check after the back
        // key can tell one step up from a jump to the root, where folderId() is empty.
        page.clickRow(QStringLiteral("Design"));
        page.settle();
        QCOMPARE(page.names(), QStringList{"Logo.png"});
        QTest::keySequence(page.screen->view(), QKeySequence::Back);
        page.settle();
        QCOMPARE(page.files().folderId(), projects);
        // Design is opened again so that the breadcrumb is tried from two levels down, where going
        // to the root differs from going up one folder.
        page.clickRow(QStringLiteral("Design"));
        page.settle();
        QTest::mouseClick(page.find<OrvelButton>(QStringLiteral("filesCrumbRoot")), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.files().folderId(), std::nullopt);

        QTest::mouseClick(page.find<OrvelButton>(QStringLiteral("filesScope-shared")), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.names(), (QStringList{"Launch plans", "Supplier contract.pdf"}));
        // A folder opened from "Shared with me" opens in "My files".
        page.clickRow(QStringLiteral("Launch plans"));
        page.settle();
        QCOMPARE(page.files().scope(), QStringLiteral("mine"));
        QCOMPARE(page.names(), QStringList{"Launch checklist.docx"});

        // In the recycle bin a click selects instead of opening.
        QTest::mouseClick(page.find<OrvelButton>(QStringLiteral("filesScope-recycle")), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.names(), QStringList{"Old notes.txt"});
        page.clickRow(QStringLiteral("Old notes.txt"));
        // Checked without settling, as selecting needs no answer from the server. The empty list
        // of opened addresses then shows that the click did not open the document as well.
        QCOMPARE(page.files().selection().size(), 1);
        QVERIFY(page.opened.isEmpty());
        QVERIFY(!page.find<OrvelButton>(QStringLiteral("filesMoveSelection"))->isVisible());
    }

    // Each row gives the scope to show, the item's kind and whether the user may manage it,
    // followed by the labels expected in exact order. In the bin, an item the user may not manage
    // has no menu at all.
    void itemMenus_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("canManage");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("bin, not managed") << "recycle"
                                          << "files" << false << QStringList{};
        QTest::newRow("bin, managed") << "recycle"
                                      << "folders" << true << QStringList{"Restore", "Delete permanently"};
        QTest::newRow("folder, not managed")
            << "mine"
            << "folders" << false << QStringList{"Open folder", "Star", "Manage access", "Details"};
        QTest::newRow("document, managed")
            << "mine"
            << "files" << true << QStringList{"Open", "Download", "Star",     "Manage access", "Details",
                                              "",     "Rename",   "Move to…", "Duplicate",     "Move to recycle bin"};
    }
    void itemMenus() {
        QFETCH(QString, scope);
        QFETCH(QString, kind);
        QFETCH(bool, canManage);
        QFETCH(QStringList, entries);
        FilesPage page;
        // A new page already shows "mine", so only the other scopes need a navigation and a wait.
        if (scope != QLatin1String("mine")) {
            page.screen->navigate(scope);
            page.settle();
        }
        // The item is made up and belongs to no listing. The menu therefore has to follow from the
        // item's own fields and the scope on screen.
        const LibraryItem item{kind, {{"id", 99}, {"name", "x"}, {"can_manage", canManage}}};
        QStringList labels;
        for (const auto &entry : page.screen->menu(item))
            labels << entry.label;
        QCOMPARE(labels, entries);
    }

    // Selecting and moving to the bin asks first; restoring under a name now taken asks for
    // another, prefilled with the workspace's suggestion.
    void movesToTheBinAndRestoresUnderAnotherName() {
        FilesPage page;
        const QModelIndex welcome = page.rowOf(QStringLiteral("Welcome.txt"));
        // The click goes to the checkbox, not through clickRow(): outside the bin a click on the
        // row opens the item, while the box selects it.
        QTest::mouseClick(page.screen->view()->viewport(), Qt::LeftButton, {},
                          page.screen->view()->checkboxRect(welcome).center());
        QCOMPARE(page.files().selection().size(), 1);
        auto *bin = page.find<OrvelButton>(QStringLiteral("filesDeleteSelection"));
        QVERIFY(bin->isVisible() && bin->isEnabled());
        QTest::mouseClick(bin, Qt::LeftButton);
        ConfirmDialog *confirm = nullptr;
        // The assignment sits inside the retried condition, so the lookup is repeated until the
        // dialog exists. The pointer is then set for the lines below.
        QTRY_VERIFY((confirm = ConfirmDialog::openIn(&page.window)));
        QCOMPARE(confirm->message(), QStringLiteral("“Welcome.txt” will move to the recycle bin."));
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        // The row's disappearance is awaited before settling. Just after the click the deletion
        // may not have begun, and settle() alone could pass on the old, idle state.
        QTRY_VERIFY(!page.names().contains(QStringLiteral("Welcome.txt")));
        page.settle();

        // Another document takes the name, then the restore asks for a new one.
        wait(page.files().rename(page.item(QStringLiteral("Team handbook.pdf")), QStringLiteral("Welcome.txt")));
        page.settle();
        QTest::mouseClick(page.find<OrvelButton>(QStringLiteral("filesScope-recycle")), Qt::LeftButton);
        page.settle();
        QCOMPARE(page.names(), (QStringList{"Old notes.txt", "Welcome.txt"}));
        // The restore is started and not waited for, because it cannot finish until the name
        // dialog is answered. Waiting here would hold up the very click that answers it.
        page.screen->guard(page.screen->action(page.item(QStringLiteral("Welcome.txt")), QStringLiteral("restore")));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page.window.findChild<QDialog *>(QStringLiteral("fileNameDialog"))));
        auto *name = dialog->findChild<OrvelInput *>(QStringLiteral("fileName"));
        QCOMPARE(name->text(), QStringLiteral("Welcome (1).txt"));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("fileNameMessage"))
                    ->text()
                    .contains(QStringLiteral("already exists")));
        QTest::mouseClick(dialog->findChild<OrvelButton *>(QStringLiteral("fileNameSave")), Qt::LeftButton);
        // The restored item leaving the bin marks the end of the whole exchange. The empty snack
        // bar then shows that the clash of names was handled by the dialog and not also reported
        // as an error.
        QTRY_COMPARE(page.names(), QStringList{"Old notes.txt"});
        QVERIFY(page.snackBar().isEmpty());
        page.screen->navigate(QStringLiteral("mine"));
        page.settle();
        QVERIFY(page.names().contains(QStringLiteral("Welcome (1).txt")));
    }

    // The column titles stand over what the rows paint: "Name", "Owner" and "Modified" start where
    // the names, owners and dates start, "Size" ends where the sizes end, also when the list's
    // scroll bar takes its share of the width. Compared on the painted pixels.
    void columnTitlesLineUpWithTheColumns_data() {
        // The second size is low enough that the six rows no longer fit, which brings up the
        // scroll bar and narrows the columns. The flag states which case is expected, so the test
        // cannot pass without having met it.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scrolling");
        QTest::newRow("every row shown") << QSize(1100, 760) << false;
        QTest::newRow("with the scroll bar") << QSize(1000, 330) << true;
    }
    void columnTitlesLineUpWithTheColumns() {
        QFETCH(QSize, size);
        QFETCH(bool, scrolling);
        FilesPage page;
        page.screen->setSort(FilesSortModel::Key::Size); // the arrow stands before "Size", not "Name"
        page.window.resize(size);
        page.settle();
        FilesView *view = page.screen->view();
        // The scroll bar follows the resize through the layout, possibly some event loop turns
        // later, so its state is awaited before anything is measured.
        QTRY_COMPARE(view->verticalScrollBar()->isVisible(), scrolling);
        const QModelIndex welcome = page.rowOf(QStringLiteral("Welcome.txt"));
        view->scrollTo(welcome);
        // The row must lie wholly inside the viewport; a row cut off at the edge would put the
        // measured band partly over other widgets.
        QTRY_VERIFY(view->viewport()->rect().contains(view->cellRect(welcome)));

        // The format without alpha makes the colours read below plain opaque ones, as inkRuns()
        // compares only red, green and blue.
        const QImage shot = page.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.size(), size); // one image pixel per widget pixel
        QWidget *viewport = view->viewport();
        // Everything is measured in window coordinates, since the screenshot is of the window. The
        // row's rectangle is relative to the viewport and is moved by the viewport's position on
        // the next line.
        const QRect list(viewport->mapTo(&page.window, QPoint(0, 0)), viewport->size());
        const QRect row = view->cellRect(welcome).translated(list.topLeft());
        const auto rowRuns = inkRuns(shot, list.left(), list.right(), row.center().y());
        const auto titleRuns = [&](const QString &name) {
            auto *title = page.find<QWidget>(name);
            const QRect box(title->mapTo(&page.window, QPoint(0, 0)), title->size());
            return inkRuns(shot, box.left(), box.right(), box.center().y());
        };
        // Gives the start, or with byEnd the end, of the row's run that lies closest to x. With
        // runs 40 to 90 and 400 to 460 and x = 401, it returns 400 for starts and 460 for ends.
        // Without any run it stays at INT_MAX, which is far from every title, so the check fails.
        const auto nearest = [&rowRuns](int x, bool byEnd) {
            int best = INT_MAX;
            for (const auto &[first, last] : rowRuns) {
                if (std::abs((byEnd ? last : first) - x) < std::abs(best - x)) best = byEnd ? last : first;
            }
            return best;
        };
        for (const QString &title : {QStringLiteral("filesSortName"), QStringLiteral("filesOwnerTitle"),
                                    QStringLiteral("filesSortModified")}) {
            const auto runs = titleRuns(title);
            QVERIFY2(!runs.isEmpty(), qPrintable(title));
            const int start = runs.first().first;
            // Two pixels of play are allowed because different letters leave different blank space
            // at their sides, even when their text boxes start at the same column.
            QVERIFY2(std::abs(nearest(start, false) - start) <= 2,
                     qPrintable(QStringLiteral("%1 starts at %2, its column at %3")
                                    .arg(title)
                                    .arg(start)
                                    .arg(nearest(start, false))));
        }
        const auto sizeRuns = titleRuns(QStringLiteral("filesSortSize"));
        QVERIFY(!sizeRuns.isEmpty());
        // Only the end of the last run counts here: the sort arrow stands before the text, so it
        // cannot move this edge, whether or not it joins the word's run.
        const int end = sizeRuns.last().second;
        QVERIFY2(std::abs(nearest(end, true) - end) <= 2,
                 qPrintable(QStringLiteral("Size ends at %1, its column at %2").arg(end).arg(nearest(end, true))));
    }

    // Details: the last panel asked for wins; a comment is sent, the field empties, the list reloads.
    void detailsShowVersionsAndComments() {
        FilesPage page;
        page.clickRow(QStringLiteral("Projects"));
        page.settle();
        const LibraryItem roadmap = page.item(QStringLiteral("Roadmap.docx"));
        auto *details = new FileDetailsDialog(*page.session, roadmap, &page.window);
        details->show();
        QTRY_VERIFY(!details->loading());
        QVERIFY(!JsonValues(details->panelData()).list("activity").empty());
        // Times read as the client shows moments elsewhere, never as the ISO text the server sent.
        const auto showsTimeOf = [details](const char *list) {
            const QString sent = JsonValues(JsonValues(details->panelData()).list(list)[0]).text("created_at");
            QString shown;
            for (const QLabel *label : details->findChildren<QLabel *>()) {
                if (label->isVisibleTo(details)) shown += label->text() + QLatin1Char('\n');
            }
            return !sent.isEmpty() && shown.contains(files::fileTime(sent)) && !shown.contains(sent);
        };
        QTRY_VERIFY(showsTimeOf("activity"));

        // Two panels are asked for without waiting in between, so the first load is still open
        // when the second starts. Whichever answer comes last, the comments must be what is shown.
        async::spawn(details->showPanel(FileDetailsDialog::Versions));
        async::spawn(details->showPanel(FileDetailsDialog::Comments));
        QTRY_VERIFY(!details->loading());
        QCOMPARE(details->panel(), int(FileDetailsDialog::Comments));
        QVERIFY(details->panelData().contains("comments"));
        QVERIFY(details->findChild<QWidget *>(QStringLiteral("detailsEmpty")));

        auto *comment = details->findChild<OrvelInput *>(QStringLiteral("detailsComment"));
        auto *send = details->findChild<OrvelButton *>(QStringLiteral("detailsSend"));
        // Spaces alone count as no comment, so the button must stay disabled although the field is
        // not empty.
        comment->setText(QStringLiteral("   "));
        QVERIFY(!send->isEnabled());
        comment->setText(QStringLiteral("Looks good"));
        QVERIFY(send->isEnabled());
        QTest::mouseClick(send, Qt::LeftButton);
        // Both flags are awaited because sending has two stages: busy() covers the write and
        // loading() the reload that brings the new comment into the list.
        QTRY_VERIFY(!details->busy() && !details->loading());
        QCOMPARE(comment->text(), QString());
        QCOMPARE(JsonValues(details->panelData()).list("comments").size(), size_t(1));

        wait(details->showPanel(FileDetailsDialog::Versions));
        const Json versions = JsonValues(details->panelData()).list("versions");
        QCOMPARE(versions.size(), size_t(1));
        QTRY_VERIFY(showsTimeOf("versions"));
        // The only version is the current one: nothing to restore.
        QVERIFY(!details->findChild<OrvelButton *>(QStringLiteral("versionRestore")));
        // Deleted while the page's session is still alive. If a check above fails and returns
        // early, the window, as the parent, deletes the dialog instead.
        delete details;
    }

    // Sharing: people found by name are added with the chosen role and can be removed again.
    void sharingAddsAndRemovesPeople() {
        FilesPage page;
        const LibraryItem welcome = page.item(QStringLiteral("Welcome.txt"));
        auto *share = new FileShareDialog(*page.session, welcome, &page.window);
        share->show();
        QTRY_VERIFY(!share->loading());
        QCOMPARE(share->role(), QStringLiteral("viewer"));
        QVERIFY(share->findChild<QWidget *>(QStringLiteral("shareEmpty")));
        share->searchField()->setText(QStringLiteral("Sa"));
        // The search answers later, so the result is awaited before the button in its row is
        // looked up; before that there is no "Add" to click.
        QTRY_COMPARE(share->results().size(), size_t(1));
        QTest::mouseClick(share->findChild<OrvelButton *>(QStringLiteral("shareAdd")), Qt::LeftButton);
        QTRY_VERIFY(!share->busy() && JsonValues(share->access()).list("members").size() == 1);
        const Json member = JsonValues(share->access()).list("members")[0];
        QCOMPARE(JsonValues(member).text("name"), QStringLiteral("Sam Rivera"));
        QCOMPARE(JsonValues(member).text("role"), QStringLiteral("viewer"));
        // The same call removes as well as adds: here the third argument names the entry to take
        // away, and the user and role are left blank. The id is that of the member entry, not of
        // the person.
        wait(share->write(0, QString(), JsonValues(member).number("id")));
        QVERIFY(JsonValues(share->access()).list("members").empty());
        delete share;
    }

    // Someone with a direct grant is never offered "Add": not one who had access when the search
    // ran, nor one just added (a double click sends one share, and the row then says so).
    void sharingOffersAddOnlyToPeopleWithoutAccess() {
        FilesPage page;
        const LibraryItem welcome = page.item(QStringLiteral("Welcome.txt"));
        const QString members =
            QStringLiteral("/api/v1/files/share/%1/%2/members").arg(welcome.kind).arg(welcome.id());
        // The entry's id and the person's user_id differ on purpose. The search results carry the
        // person's number as value, so Sam's 2 has to be matched with user_id 2 and not with 41.
        const Json sam = {{"id", 41}, {"user_id", 2},           {"name", "Sam Rivera"},
                          {"email", ""}, {"avatar_url", ""}, {"role", "viewer"}};
        const Json kim = {{"id", 42}, {"user_id", 3},           {"name", "Kim Ito"},
                          {"email", ""}, {"avatar_url", ""}, {"role", "viewer"}};
        auto &server = page.workspace.server;
        // Fixed replies for these paths: Sam already has access when the sheet loads, and the
        // search finds both people. Their "can_manage" and role list let the sheet offer adding at
        // all times in this test.
        server.route("GET", members,
                     FakeReply::json({{"can_manage", true},
                                      {"roles", Json::array({{{"value", "viewer"}, {"label", "Viewer"}}})},
                                      {"members", Json::array({sam})}}));
        server.route("GET", QLatin1String(files::kShareUsersPath),
                     FakeReply::json({{"users", Json::array({{{"value", 2}, {"label", "Sam Rivera"}},
                                                             {{"value", 3}, {"label", "Kim Ito"}}})}}));
        // The reply is held back for 50 milliseconds so that both clicks fall before it. It
        // carries the full list of members, Sam included, which is why the sheet ends with two.
        server.route("POST", members,
                     FakeReply::json({{"members", Json::array({sam, kim})}}).delayed(std::chrono::milliseconds(50)));

        auto *share = new FileShareDialog(*page.session, welcome, &page.window);
        share->show();
        QTRY_VERIFY(!share->loading());
        share->searchField()->setText(QStringLiteral("i"));
        QTRY_COMPARE(share->results().size(), size_t(2));
        // Rows of earlier builds may wait for their deletion: only what is shown counts.
        const auto shown = [share]<typename T>(T *, const QString &name) {
            QList<T *> widgets;
            for (T *widget : share->findChildren<T *>(name)) {
                if (widget->isVisibleTo(share)) widgets << widget;
            }
            return widgets;
        };
        const auto addButtons = [&] { return shown(static_cast<OrvelButton *>(nullptr), QStringLiteral("shareAdd")); };
        const auto hasAccess = [&] { return shown(static_cast<QLabel *>(nullptr), QStringLiteral("shareHasAccess")); };
        QTRY_COMPARE(addButtons().size(), 1);
        QCOMPARE(hasAccess().size(), 1);
        QCOMPARE(addButtons().first()->accessibleName(), QStringLiteral("Add Kim Ito"));
        // A double click: the second click arrives before the share's reply.
        OrvelButton *add = addButtons().first();
        // The button is looked up once and clicked twice, as a real double click would do. A
        // second lookup might find another row or none.
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(!share->busy() && JsonValues(share->access()).list("members").size() == 2);
        QTRY_COMPARE(hasAccess().size(), 2); // the rebuilt rows show on the next turn
        QVERIFY(addButtons().isEmpty());
        // Two members alone would not prove the point, as a repeated share would end in the same
        // list. The count of requests does.
        QCOMPARE(server.requests("POST", members).size(), 1);
        delete share;
    }

    // Both sheets share their frame: a failed load shows the server's line and "Retry" loads again;
    // while a write runs "Close" is disabled and the modal will not close; a failed write shows its
    // line and the sheet closes again.
    void sheetFrame_data() {
        QTest::addColumn<bool>("sharing");
        QTest::newRow("details") << false;
        QTest::newRow("manage access") << true;
    }
    void sheetFrame() {
        QFETCH(bool, sharing);
        FilesPage page;
        const LibraryItem welcome = page.item(QStringLiteral("Welcome.txt"));
        const QString item = QStringLiteral("/%1/%2").arg(welcome.kind).arg(welcome.id());
        // The two sheets load from different paths, but the item's part is the same; everything
        // after this is one sequence for both.
        const QString loadPath = sharing ? QStringLiteral("/api/v1/files/share") + item + QStringLiteral("/members")
                                         : QStringLiteral("/api/v1/files/activity") + item;
        const Json loaded =
            Json::parse(sharing ? R"({"members":[],"roles":[{"value":"viewer","label":"Viewer"}],"can_manage":true})"
                                : R"({"activity":[]})");
        // The counter is shared with the server's handler, which lives in the page and so outlasts
        // this function's later locals. Shared ownership keeps it valid for a late request.
        auto loads = std::make_shared<int>(0);
        page.workspace.server.route("GET", loadPath, [loads, loaded](const FakeRequest &) {
            // The count is raised before the comparison, so the first request is refused with 422
            // and every later one gets the loaded data.
            return ++*loads == 1 ? FakeReply::json({{"message", "The library is resting."}}, 422)
                                 : FakeReply::json(loaded);
        });
        // The write is refused after a while, long enough to try closing the sheet meanwhile.
        page.workspace.server.route(
            "POST", QStringLiteral("/api/v1/files/**"),
            FakeReply::json({{"message", "Not saved."}}, 422).delayed(std::chrono::milliseconds(600)));

        // Guarded pointers, as the modal may delete the sheet once it closes. Only one is set in
        // each row of the test, and that tells which sheet is on show.
        QPointer<FileDetailsDialog> details;
        QPointer<FileShareDialog> share;
        auto showing = navigation::showOrvelModalAny(&page.window, [&]() -> QWidget * {
            if (sharing) return share = new FileShareDialog(*page.session, welcome);
            return details = new FileDetailsDialog(*page.session, welcome);
        });
        QTRY_VERIFY(details || share);
        QWidget *sheet = sharing ? static_cast<QWidget *>(share) : details;
        const auto busy = [&] { return sharing ? share->busy() : details->busy(); };
        const auto loading = [&] { return sharing ? share->loading() : details->loading(); };
        auto *notice = sheet->findChild<Notice *>();
        auto *close =
            sheet->findChild<OrvelButton *>(sharing ? QStringLiteral("shareClose") : QStringLiteral("detailsClose"));
        QVERIFY(notice && close);
        QTRY_COMPARE(notice->message(), QStringLiteral("The library is resting."));
        QVERIFY(notice->retryButton());
        notice->retryButton()->click();
        // This counts requests reaching the server, not answers read by the sheet, so the wait for
        // loading() below is a separate step.
        QTRY_COMPARE(*loads, 2);
        // The server has answered; the sheet must also have read the answer (what the user may do)
        // before a write can start.
        QTRY_VERIFY(!loading());
        QVERIFY(notice->message().isEmpty());

        if (sharing)
            async::spawn(share->write(2, QStringLiteral("viewer"), std::nullopt));
        else
            async::spawn(details->write(
                [id = welcome.id()](Session &session) { return files::addComment(session, id, QStringLiteral("Slow")); },
                false));
        QTRY_VERIFY(busy());
        QVERIFY(!close->isEnabled());
        ModalSheet *modal = ModalSheet::of(sheet);
        QVERIFY(modal);
        // Escape is sent to the modal itself, the other way out besides the button. The unfinished
        // showing confirms that it was not merely left on screen after ending.
        QTest::keyClick(modal, Qt::Key_Escape);
        QVERIFY(modal->isVisible());
        QVERIFY(!showing.isReady());

        QTRY_VERIFY(!busy());
        QCOMPARE(notice->message(), QStringLiteral("Not saved."));
        QVERIFY(close->isEnabled());
        QTest::mouseClick(close, Qt::LeftButton);
        // Ends only when the modal has really closed, so this also proves that the sheet can be
        // left again after the failed write.
        wait(showing);
    }

    void uploadPanelTexts_data() {
        QTest::addColumn<QList<int>>("states"); // 0 running, 1 failed, 2 paused, 3 finished, 4 pausing
        QTest::addColumn<QString>("title");
        // The rows fix which state names the title: running uploads come before failed ones, and a
        // failed one before finished ones. In the last row the pausing upload counts as paused,
        // which makes three.
        QTest::newRow("two running, one failed") << QList<int>{0, 0, 1} << "Uploading 2 files";
        QTest::newRow("one failed, two finished") << QList<int>{3, 3, 1} << "1 upload needs attention";
        QTest::newRow("two finished") << QList<int>{3, 3} << "2 files uploaded";
        QTest::newRow("three paused") << QList<int>{2, 2, 4} << "3 uploads paused";
    }
    void uploadPanelTexts() {
        QFETCH(QList<int>, states);
        QFETCH(QString, title);
        QList<LibraryUploads::Upload> uploads;
        for (const int state : states) {
            auto upload = std::make_shared<LibraryUpload>();
            upload->size = 100;
            // States 2, 3 and 4 share the paused phase and are told apart by the fields below.
            // Pausing is paused and running at once, and finished is marked by its document alone.
            upload->phase = state == 1   ? UploadPhase::failed
                            : state == 0 ? UploadPhase::uploading
                                         : UploadPhase::paused;
            // A failed upload is flagged paused too, so its expected status "Failed" shows that
            // failure outranks the flag.
            upload->paused = state == 1 || state == 2 || state == 4;
            upload->running = state == 0 || state == 4;
            if (state == 3) upload->document = Json{{"id", 1}};
            uploads << upload;
        }
        QCOMPARE(library_upload_panel::title(uploads), title);
        for (int index = 0; index < states.size(); ++index) {
            // The list is indexed by the state's number, so its order must follow the numbering
            // given in the data function. Nothing has been sent of the 100 bytes, hence "0%" for a
            // running upload.
            const QString expected = QStringList{"0%", "Failed", "Paused", "Uploaded", "Pausing…"}[states[index]];
            QCOMPARE(library_upload_panel::status(*uploads[index]), expected);
        }
    }

    // A dropped file goes to the folder shown, its row follows it in the panel, the listing
    // reloads once it is finished; Escape hides the card and a new upload brings it back.
    void uploadsShowInThePanel() {
        FilesPage page;
        page.clickRow(QStringLiteral("Reports"));
        page.settle();
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("minutes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'm'));
        // Closing writes the buffered bytes to disk before the screen is given the file; otherwise
        // the upload could read a shorter one.
        file.close();
        wait(page.screen->drop({NamedFile(file.fileName(), QStringLiteral("minutes.txt"))}));
        LibraryUploadPanel *panel = page.screen->uploadPanel();
        QTRY_VERIFY(panel->isVisible());
        QTRY_COMPARE(panel->titleText(), QStringLiteral("1 file uploaded"));
        // Awaited apart from the title, as the listing reloads after the upload has finished and
        // the row may show up later than the text.
        QTRY_VERIFY(page.names().contains(QStringLiteral("minutes.txt")));
        const auto upload = LibraryUploads::of(*page.session).uploads().first();
        QCOMPARE(upload->destination, QStringLiteral("Reports"));

        panel->setFocus();
        QTest::keyClick(panel, Qt::Key_Escape);
        QVERIFY(panel->hiddenByUser());
        QFile second(dir.filePath(QStringLiteral("agenda.txt")));
        QVERIFY(second.open(QIODevice::WriteOnly));
        second.write("agenda");
        second.close();
        wait(page.screen->drop({NamedFile(second.fileName(), QStringLiteral("agenda.txt"))}));
        QTRY_VERIFY(!panel->hiddenByUser());
        QVERIFY(!panel->collapsed());
        // The earlier upload is still counted although the card was hidden in between: hiding it
        // does not clear the list.
        QTRY_COMPARE(panel->titleText(), QStringLiteral("2 files uploaded"));
    }
};

ORVEL_TEST(FilesScreenTest)

#include "files_screen_test.moc"
