// The request pages' small controls: the status chip's label and colour, the ladder's texts and
// marks, the field grid's columns at the breakpoint, the option select's empty entry, the photo
// preview (which never sends the token off the workspace), and the employee confirmation.

#include "core/requester/profile_photo.h"
#include "features/employee_workflow/employee_workflow.h"
#include "features/requester/avatar_preview.h"
#include "features/requester/request_fields_grid.h"
#include "features/requester/request_ladder.h"
#include "features/requester/request_select.h"
#include "features/requester/request_status.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/icons.h"
#include "ui/orvel_input.h"
#include "ui/orvel_select.h"
#include "ui/theme.h"
#include "wait.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using testing_support::wait;
using testing_support::waitUntil;

namespace {

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// Expected colours are read from this same object that the hosts install, so a change of the
// theme's primary moves both sides of a comparison together.
const theme::Theme &lightTheme() {
    static const theme::Theme theme = theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light));
    return theme;
}

// Encodes a one-colour picture in memory. The size is what the preview test goes by: it survives
// the encoding and tells which bytes ended up on show.
QByteArray png(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into the byte array and has to be open for writing before the
    // image is saved, otherwise the save fails and the array stays empty.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name with "_data" first
// to fill its rows. QFETCH finds a column by its name and type, so a renamed column has to change
// in both slots.
class RequesterControlsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusChip_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");
        // Only rejection and the three finished states have fixed colours. Withdrawn, cancelled,
        // pending and unknown statuses are all expected in the theme's primary colour, which is
        // why it is read from the theme and not written out.
        const QColor primary = lightTheme().color(lightTheme().colors.primary);
        const QColor green = QColor::fromRgba(0xFF388E3C);
        QTest::newRow("rejected") << "rejected" << "Rejected" << QColor::fromRgba(0xFFD32F2F);
        QTest::newRow("approved") << "approved" << "Approved" << green;
        QTest::newRow("completed") << "completed" << "Completed" << green;
        QTest::newRow("reviewed") << "reviewed" << "Reviewed" << green;
        QTest::newRow("awaiting HR") << "pending_finalize" << "Awaiting HR" << primary;
        // The number after the "l" is carried into the label, so pending_l2 reads "Pending · Level
        // 2". The HR step has its own wording instead of a level.
        QTest::newRow("pending level 2") << "pending_l2" << "Pending · Level 2" << primary;
        QTest::newRow("withdrawn") << "withdrawn" << "Withdrawn" << primary;
        QTest::newRow("cancelled") << "cancelled" << "Cancelled" << primary;
        // A status without a label of its own is still shown: its underscore becomes a space and
        // its lower case is kept. The empty status in the next row gives an empty label, not a
        // placeholder.
        QTest::newRow("two unknown words") << "on_hold" << "on hold" << primary;
        QTest::newRow("empty") << "" << "" << primary;
    }
    void statusChip() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(QColor, color);
        QWidget host;
        // Installed before the chip is created under this host, so whatever the chip reads from
        // the theme while it is being built already comes from the light one.
        theme::ThemeScope::install(&host, lightTheme());
        auto *chip = new RequestStatus(status, &host);
        QCOMPARE(chip->text(), label);
        // The status is text from outside the widget, so the label must show it literally and
        // never interpret it as markup.
        QCOMPARE(chip->textFormat(), Qt::PlainText);
        QCOMPARE(chip->color(), color);
        // The previous check covers the colour the chip reports, this one the colour its text is
        // painted with. They could drift apart if only one were updated.
        QCOMPARE(chip->palette().color(QPalette::WindowText), color);
    }

    void ladderEntries_data() {
        QTest::addColumn<Json>("level");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("current");
        QTest::addColumn<uint>("mark");
        // Two rows share this level so that only the compact flag differs between them: the full
        // form reads "Approved · 7 Mar 2025", the compact one drops the date and reads "Approved".
        const Json decided{{"level", 2}, {"name", "Finance"}, {"status", "approved"}, {"decided_at", "2025-03-07"}};
        QTest::newRow("under review") << Json{{"level", 1}, {"name", "HR"}, {"status", "current"}} << false << "L1 · HR"
                                      << "Awaiting review" << true << uint(icons::kHistory);
        QTest::newRow("decided, with its date") << decided << false << "L2 · Finance" << "Approved · 7 Mar 2025" << false
                                                << uint(icons::kCheckCircle);
        QTest::newRow("decided, compact") << decided << true << "L2 · Finance" << "Approved" << false << uint(icons::kCheckCircle);
        // The level number arrives as text here and the name is absent. The number is used all the
        // same, the separator stays with nothing after it ("L3 · "), and without a decision date
        // the second line is the bare status.
        QTest::newRow("rejected") << Json{{"level", "3"}, {"status", "rejected"}} << false << "L3 · " << "Rejected" << false
                                  << uint(icons::kDismissCircle);
        // This shares the history mark with the level under review but is not current, so the mark
        // alone does not say whose turn it is; the flag and the colour do.
        QTest::newRow("waiting, unknown status") << Json{{"level", 4}, {"name", "CEO"}, {"status", "not_started"}} << false
                                                 << "L4 · CEO" << "not started" << false << uint(icons::kHistory);
    }
    void ladderEntries() {
        QFETCH(Json, level);
        QFETCH(bool, compact);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, current);
        QFETCH(uint, mark);
        const request_ladder::Entry entry = request_ladder::entry(level, compact);
        QCOMPARE(entry.first, first);
        QCOMPARE(entry.second, second);
        QCOMPARE(entry.current, current);
        QCOMPARE(uint(entry.mark), mark);
        // Only the current level is drawn in the primary colour. Approved and rejected levels both
        // take the theme's ordinary icon colour and are told apart by the shape of their mark.
        QCOMPARE(request_ladder::markColor(entry, lightTheme()),
                 current ? lightTheme().color(lightTheme().colors.primary) : lightTheme().icon.color);
        // The same level goes through the widget, followed by an array element that is not an
        // object. Two entries are expected, so such an element neither throws nor is dropped, and
        // the valid level before it keeps its text.
        RequestLadder ladder(Json::array({level, "not a level"}), compact);
        QCOMPARE(ladder.entries().size(), 2);
        QCOMPARE(ladder.entries().first().second, second);
    }

    void fieldsGridColumns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("cell");
        QTest::addColumn<bool>("sideBySide");
        // The two rows sit on either side of the breakpoint. At 679 a field takes the whole width;
        // at 680 the gap of 24 is taken off and the rest halved: (680 - 24) / 2 = 328.
        QTest::newRow("679 stacks") << 679 << 679 << false;
        QTest::newRow("680 has two columns of 328") << 680 << 328 << true;
    }
    void fieldsGridColumns() {
        QFETCH(int, width);
        QFETCH(int, cell);
        QFETCH(bool, sideBySide);
        QWidget host;
        theme::ThemeScope::install(&host, lightTheme());
        QList<QWidget *> fields;
        // Three fields are the fewest that show an odd one starting a second row. An empty widget
        // has no size hint, so the minimum height of 40 is what gives each row its height.
        for (int i = 0; i < 3; ++i) {
            auto *field = new QWidget;
            field->setMinimumHeight(40);
            fields << field;
        }
        auto *grid = new RequestFieldsGrid(fields, &host);
        grid->resize(width, grid->heightForWidth(width));
        // The host is never shown, so Qt would not lay the grid out by itself before the positions
        // are read. Setting the layout's geometry by hand places the fields at once.
        grid->layout()->setGeometry(grid->rect());
        QCOMPARE(fields[0]->width(), cell);
        QCOMPARE(fields[1]->width(), cell);
        // Side by side the second field starts at 328 + 24 = 352 on the first row. Stacked it
        // starts at the left edge, 40 + 24 = 64 down.
        QCOMPARE(fields[1]->x(), sideBySide ? cell + 24 : 0);
        QCOMPARE(fields[1]->y(), sideBySide ? 0 : fields[0]->height() + 24);
        QCOMPARE(fields[2]->x(), 0);
        // Two rows come to 40 + 24 + 40 = 104, and three stacked fields to 3 * 40 + 2 * 24 = 168.
        QCOMPARE(grid->heightForWidth(width), sideBySide ? 40 + 24 + 40 : 3 * 40 + 2 * 24);
    }

    // A value no option has shows the empty entry; picking that entry reports none; a select that
    // is not enabled cannot be changed.
    void selectChoices() {
        QWidget host;
        theme::ThemeScope::install(&host, lightTheme());
        // A list of optionals keeps two cases apart: no report at all leaves it empty, while a
        // report of "no choice" adds a nullopt.
        std::vector<std::optional<QString>> reported;
        // The first option's value is a number and the second has no label, so options are not
        // assumed to be uniform. The number matters again below, where the text "1" has to select
        // it.
        const Json options = Json::array({{{"value", 1}, {"label", "Head office"}}, {{"value", "b"}}});
        auto *select = new RequestSelect({.label = QStringLiteral("Branch"), .value = QStringLiteral("zz"), .options = options,
                                          .required = true,
                                          .onChanged = [&](const std::optional<QString> &value) { reported.push_back(value); }},
                                         &host);
        QCOMPARE(select->select()->selectedLabel(), QStringLiteral("Choose an option"));
        QCOMPARE(select->select()->input()->labelRow()->text().contains(QLatin1String("Branch *")), true);
        host.show();
        // The options open when the input gets the focus, and keyboard focus is only given inside
        // an active window, so the test waits for activation first.
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        select->select()->input()->lineEdit()->setFocus();
        QVERIFY(waitUntil([&] { return select->select()->suggestionList()->isVisible(); }, "the options"));
        QCOMPARE(select->select()->suggestionList()->item(0)->text(), QStringLiteral("Choose an option"));
        QCOMPARE(select->select()->suggestionList()->item(1)->text(), QStringLiteral("Head office"));
        // A first pick is made so that the next one starts from a used control. What it reports is
        // not pinned down; only the last report is compared.
        QTest::keyClick(select->select()->input()->lineEdit(), Qt::Key_Down);
        QTest::keyClick(select->select()->input()->lineEdit(), Qt::Key_Return);
        select->select()->input()->lineEdit()->setFocus();
        QVERIFY(waitUntil([&] { return select->select()->suggestionList()->isVisible(); }, "the options again"));
        QTest::keyClick(select->select()->input()->lineEdit(), Qt::Key_Return);
        // Checked before back() is called, because back() on an empty vector is undefined
        // behaviour.
        QVERIFY(!reported.empty());
        QCOMPARE(reported.back(), std::nullopt);

        // The value is given as text and the option holds the number 1, so a match shows that the
        // two are compared by their text.
        RequestSelect matching({.value = QStringLiteral("1"), .options = options});
        QCOMPARE(matching.select()->selectedLabel(), QStringLiteral("Head office"));
        RequestSelect locked({.value = QStringLiteral("1"), .options = options, .enabled = false});
        QVERIFY(!locked.select()->input()->lineEdit()->isEnabled());
    }

    // Only a link on the workspace's own origin, under its API, is fetched (with the token).
    void photoLinksStayOnTheWorkspace_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("path");
        // The column is a plain string and cannot hold an absent result, so this marker takes its
        // place. The test maps nullopt to the same marker before comparing.
        const QString none = QStringLiteral("<none>");
        QTest::newRow("relative") << "/api/v1/me/photo?v=2" << "/api/v1/me/photo?v=2";
        // An absolute link on the workspace's own origin is cut down to its path. In the row
        // above, a relative link keeps its query as well.
        QTest::newRow("absolute, same origin") << "https://acme.example/api/v1/files/9" << "/api/v1/files/9";
        QTest::newRow("another host") << "https://tracker.example/api/v1/files/9" << none;
        // The host matches here and in the next two rows, but the port, the scheme or the user
        // information differs. Each of these alone is enough to refuse the link.
        QTest::newRow("another port") << "https://acme.example:8443/api/v1/files/9" << none;
        QTest::newRow("plain http") << "http://acme.example/api/v1/files/9" << none;
        QTest::newRow("user information") << "https://me@acme.example/api/v1/files/9" << none;
        QTest::newRow("outside the API") << "/storage/photo.png" << none;
        // This link does begin with the API's prefix, yet its dot segments lead out of it, so
        // comparing the beginning of the raw text would not be enough. The next row begins with a
        // slash like a path but names another host.
        QTest::newRow("climbing out of the API") << "/api/v1/../../etc/passwd" << none;
        QTest::newRow("scheme-relative elsewhere") << "//tracker.example/api/v1/x" << none;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << none;
        QTest::newRow("blank") << "  " << none;
    }
    void photoLinksStayOnTheWorkspace() {
        QFETCH(QString, link);
        QFETCH(QString, path);
        const std::optional<QString> found = profile_photo::workspacePath(link, QStringLiteral("https://acme.example"));
        QCOMPARE(found.value_or(QStringLiteral("<none>")), path);
    }

    // The picked bytes cover the circle; a blank url shows the person mark without asking; a url
    // loads through the fetch; one that fails leaves the person mark.
    void photoPreview() {
        QWidget host;
        theme::ThemeScope::install(&host, lightTheme());
        int asked = 0;
        QByteArray served = png({8, 8}, Qt::red);
        // The outer lambda is an ordinary function: it counts the call at once and passes the
        // current bytes by value to the inner coroutine, whose frame keeps its own copy. Clearing
        // the served bytes later therefore affects later fetches only.
        AvatarPreview::Fetch fetch = [&](QString) -> QCoro::Task<QByteArray> {
            ++asked;
            return [](QByteArray bytes) -> QCoro::Task<QByteArray> {
                // Thrown inside a coroutine, so the error is kept in the task and surfaces where
                // the task is awaited, as a failed download would, instead of leaving the call to
                // fetch.
                if (bytes.isEmpty()) throw std::runtime_error("gone");
                co_return bytes;
            }(served);
        };
        AvatarPreview picked(std::nullopt, png({10, 20}, Qt::blue), QStringLiteral("New photo"), fetch, &host);
        QCOMPARE(picked.picture().size(), QSize(10, 20));
        AvatarPreview blank(QStringLiteral(""), std::nullopt, QStringLiteral("Current photo"), fetch, &host);
        // Checked without waiting: with a blank url there is nothing to load, so the preview is
        // settled as soon as it is built. The counter confirms that neither preview so far called
        // the fetch.
        QVERIFY(blank.settled());
        QVERIFY(blank.picture().isNull());
        QCOMPARE(asked, 0);
        AvatarPreview loaded(QStringLiteral("/api/v1/me/photo"), std::nullopt, QStringLiteral("Current photo"), fetch, &host);
        QVERIFY(waitUntil([&] { return loaded.settled(); }, "the photo"));
        QCOMPARE(loaded.picture().size(), QSize(8, 8));
        // From here on the fetch fails. The preview above has already settled, so its picture is
        // not affected.
        served.clear();
        AvatarPreview failed(QStringLiteral("/api/v1/me/photo"), std::nullopt, QStringLiteral("Current photo"), fetch, &host);
        QVERIFY(waitUntil([&] { return failed.settled(); }, "the failed photo"));
        // Settled means the attempt has ended, not that it succeeded: here it is true with no
        // picture. The count of 2 is one call each for the loaded and the failed preview, so a
        // failure is not retried.
        QVERIFY(failed.picture().isNull());
        QCOMPARE(asked, 2);
    }

    // Escape and "Cancel" answer no, the confirm button yes; the field being edited loses the focus
    // before the question shows.
    void employeeConfirmation_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("Cancel") << "cancel" << false;
        QTest::newRow("confirm") << "confirm" << true;
    }
    void employeeConfirmation() {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        QWidget window;
        window.resize(700, 500);
        theme::ThemeScope::install(&window, lightTheme());
        auto *field = new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        // The field must really hold the focus first, otherwise the check below that it lost it
        // would pass without proving anything.
        QTRY_VERIFY(field->hasFocus());
        // The task is kept and not awaited yet, since it ends only once the question is answered.
        // The focus is checked right after the call with no events processed between, so the call
        // itself has to take it away.
        auto asking = employee_workflow::confirmEmployeeAction(&window, QStringLiteral("Submit request?"),
                                                               QStringLiteral("HR reviews it next."), QStringLiteral("Submit"));
        QVERIFY(!field->hasFocus());
        ConfirmDialog *dialog = nullptr;
        // The assignment inside the condition is intended: the wait ends on the first non-null
        // dialog and leaves the pointer set for the checks that follow.
        QVERIFY(waitUntil([&] { return (dialog = ConfirmDialog::openIn(&window)); }, "the question"));
        QCOMPARE(dialog->title(), QStringLiteral("Submit request?"));
        QCOMPARE(dialog->message(), QStringLiteral("HR reviews it next."));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Submit"));
        if (how == QLatin1String("escape")) QTest::keyClick(dialog, Qt::Key_Escape);
        if (how == QLatin1String("cancel")) QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        if (how == QLatin1String("confirm")) QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // The answer can only be collected after the gesture above. The task is moved into the
        // wait, so it must not be used again afterwards.
        QCOMPARE(wait(std::move(asking)), answer);
    }

    void workflowFrame() {
        QWidget host;
        theme::ThemeScope::install(&host, lightTheme());
        // The title carries markup on purpose: the label must show the tags as typed. The labels
        // are looked up by object name below, so renaming them in the heading breaks this test.
        QWidget *heading = employee_workflow::workflowHeading(QStringLiteral("Requests"), QStringLiteral("<i>New</i> bonus"),
                                                              QStringLiteral("Fill in the form."), icons::kGift, &host);
        auto *title = heading->findChild<QLabel *>(QStringLiteral("workflowTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("<i>New</i> bonus"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        auto *eyebrow = heading->findChild<QLabel *>(QStringLiteral("workflowEyebrow"));
        QCOMPARE(eyebrow->palette().color(QPalette::WindowText), QColor::fromRgba(theme::kBrand));
        // Created without a parent. The card has to take it into its own widget tree, which also
        // makes the card responsible for deleting it.
        auto *child = new QLabel(QStringLiteral("inside"));
        QWidget *card = employee_workflow::workflowCard(child, &host);
        QVERIFY(card->isAncestorOf(child));
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it; without that include its meta-object code would not be built.
ORVEL_TEST(RequesterControlsTest)
#include "requester_controls_test.moc"
