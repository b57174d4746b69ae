// The agreements pages as an employee meets them: the list's pages through "Load more" under
// Qt's model checker, its empty state and failed load, an agreement opened and the first page read
// again once it closes; one agreement's document with its workspace picture fetched and the outside
// and local ones never asked for, the signature typed, ticked, confirmed and recorded, a signature
// in doubt that locks the page until a reload, leaving refused while signing, and which links open.

#include "core/agreements/agreement_document.h"
#include "core/agreements/agreements_list.h"
#include "core/agreements/agreements_model.h"
#include "core/agreements/employee_agreement.h"
#include "features/agreements/agreement_body_view.h"
#include "features/agreements/agreement_rows_view.h"
#include "features/agreements/agreement_screen.h"
#include "features/agreements/agreements_screen.h"
#include "json_compare.h"
#include "png_bytes.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/empty_state.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

using requester_testing::SignedInRequester;
using testing_support::waitUntil;

namespace {

// The paths serve both as routes the fake server answers and as keys for counting requests. The 4
// in two of them must match the id that AgreementPage hands to AgreementScreen.
const QString kList = QStringLiteral("/api/v1/me/agreements");
const QString kAgreement = QStringLiteral("/api/v1/me/agreements/4");
const QString kSign = QStringLiteral("/api/v1/me/agreements/4/sign");
const QString kLogo = QStringLiteral("/api/v1/files/logo.png");

// A row that can still be signed carries no signed_at, and the detail line depends on that:
// summary(3, false) reads "Version 1 · Signed 7 Mar 2025", while summary(4, true) reads "Version 1
// · Awaiting your signature".
Json summary(int id, bool canSign) {
    Json row{{"id", id}, {"title", "Policy " + std::to_string(id)}, {"version", "1"}, {"can_sign", canSign}};
    if (!canSign) row["signed_at"] = "2025-03-07";
    return row;
}

// Serves both as the reply to a read and as the reply to signing. canSign and signedAt are set
// independently, so a caller that wants a signed agreement passes false together with a time.
Json agreementReply(const QString &localImage, bool canSign, const char *signedAt = "") {
    const QString body = QStringLiteral("<h2>Code of conduct</h2><p>See <a href=\"/policies/conduct\">the policy</a>.</p>"
                                        "<p><img src=\"/api/v1/files/logo.png\" width=\"30\" height=\"20\">"
                                        "<img src=\"https://outside.example/track.png\"><img src=\"file://%1\"></p>")
                             .arg(localImage);
    Json agreement{{"id", 4},           {"revision", "r1"}, {"body_html", body.toStdString()}, {"title", "Code of conduct"},
                   {"version", "3"},    {"issued_at", "2025-03-01"}, {"can_sign", canSign}};
    if (*signedAt) {
        agreement["signed_at"] = signedAt;
        agreement["signed_name"] = "Ada Lovelace";
    }
    return {{"agreement", agreement}};
}

// Answers the confirmation when it comes.
bool answer(QWidget *context, bool yes) {
    // The condition assigns the pointer as it polls, so the dialog is ready to use once the wait
    // succeeds. A failed wait is returned as false because QVERIFY cannot stand in a function that
    // returns a value; the calling test wraps answer() in its own.
    ConfirmDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = ConfirmDialog::openIn(context)); }, "the confirmation")) return false;
    QTest::mouseClick(yes ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
    return true;
}

// Signed-in fixture with agreement 4 on screen. folder must stay declared before local, whose
// initializer uses it, and it keeps the picture on disk for as long as the fixture lives.
struct AgreementPage : SignedInRequester {
    QTemporaryDir folder;
    QString local = folder.filePath(QStringLiteral("local.png"));
    AgreementScreen *page = nullptr;
    QList<QUrl> opened;

    explicit AgreementPage(bool canSign = true) {
        // A real picture is written so that a null resource later means the document refused it,
        // not that the file was missing.
        QImage(QSize(40, 40), QImage::Format_RGB32).save(local);
        // Both routes are set before the page is created, so its first requests already find their
        // answers.
        workspace.server.route("GET", kAgreement, FakeReply::json(agreementReply(local, canSign)));
        workspace.server.route("GET", kLogo, FakeReply::text(testing_support::pngBytes({30, 20}), 200, "image/png"));
        page = show(new AgreementScreen(*session, 4));
        // Links are recorded instead of being handed to the desktop. Since this opener always
        // returns true, a false from openUrl() comes from the page's own check. The lambda holds
        // this, so the fixture must not be copied or moved.
        page->setUrlOpener([this](const QUrl &link) {
            opened << link;
            return true;
        });
    }
    // Covers the text only. Pictures are fetched separately, so a test that needs them also waits
    // on imagesShown().
    bool loaded() {
        return waitUntil([&] { return page->body()->shownDocument() && !page->agreement()->loading(); }, "the document");
    }
    // Typing adds to what the field already holds, which lets a test enter "A" here and complete
    // it to "Ada Lovelace" with further keys.
    void typeAndTick(const QString &name) {
        page->nameField()->lineEdit()->setFocus();
        QTest::keyClicks(page->nameField()->lineEdit(), name);
        page->acceptBox()->setChecked(true);
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it from the slot of the same name ending in
// _data, if there is one. Every test builds its own fixture, so none depends on what another left
// behind.
class AgreementsScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listPagesAndOpens() {
        SignedInRequester f;
        f.workspace.server.route("GET", kList, [](const FakeRequest &request) {
            // Page 2 repeats agreement 3, now signed, as happens when a list changes between two
            // reads. Three rows plus two received, less the repeated one, make the four rows
            // expected below.
            if (request.queryItem(QStringLiteral("page")) == u"2")
                return FakeReply::json({{"agreements", Json::array({summary(3, false), summary(4, true)})}, {"has_more", false}});
            return FakeReply::json(
                {{"agreements", Json::array({summary(1, true), summary(2, false), summary(3, true)})}, {"has_more", true}});
        });
        // The wildcard answers whichever row is opened, with a body whose id is 4. The later check
        // for agreementId() 2 therefore shows that the id comes from the clicked row and not from
        // the reply.
        f.workspace.server.route("GET", QStringLiteral("/api/v1/me/agreements/*"),
                                 FakeReply::json(agreementReply(QStringLiteral("/nothing.png"), true)));
        auto *screen = f.show(new AgreementsScreen(*f.session));
        // Attached before page 2 is loaded, so the checker sees both the row updated in place and
        // the row inserted, and reports a broken model signal as a test failure.
        QAbstractItemModelTester tester(screen->list()->rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Waiting for loading to end as well as for the row count matters because the button and
        // the empty state are checked straight after.
        QVERIFY(waitUntil([&] { return screen->list()->rows()->rowCount() == 3 && !screen->list()->loading(); }, "page 1"));
        QVERIFY(screen->loadMoreButton()->isVisible());
        QVERIFY(!screen->emptyState());
        QTest::mouseClick(screen->loadMoreButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return screen->list()->rows()->rowCount() == 4 && !screen->list()->loading(); }, "page 2"));
        const AgreementsModel *rows = screen->list()->rows();
        // Agreement 3 was updated in its place, 4 appended; nothing twice.
        QCOMPARE(rows->index(2, 0).data(AgreementsModel::IdRole).toLongLong(), 3LL);
        QCOMPARE(rows->index(2, 0).data(AgreementsModel::DetailRole).toString(), QStringLiteral("Version 1 · Signed 7 Mar 2025"));
        QCOMPARE(rows->index(3, 0).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("Policy 4, Version 1 · Awaiting your signature"));
        QVERIFY(!screen->loadMoreButton()->isVisible());

        // A row opens the agreement as a page; once it closes, the first page is read again.
        QListView *view = screen->view();
        // visualRect() gives viewport coordinates, so the click must go to the viewport and not to
        // the view itself.
        const QRect second = view->visualRect(rows->index(1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second.center());
        Navigator *navigator = Navigator::of(screen);
        QVERIFY(waitUntil([&] { return qobject_cast<AgreementScreen *>(navigator->top()); }, "the agreement page"));
        QCOMPARE(qobject_cast<AgreementScreen *>(navigator->top())->agreement()->agreementId(), int64_t(2));
        // Counted before the pop, so the wait below measures only the read that closing the page
        // causes.
        const qsizetype reads = f.workspace.server.requests("GET", kList).size();
        QVERIFY(navigator->pop());
        QVERIFY(waitUntil([&] { return f.workspace.server.requests("GET", kList).size() == reads + 1 && !screen->list()->loading(); },
                          "the first page again"));
        QCOMPARE(f.workspace.server.requests("GET", kList).last().queryItem(QStringLiteral("page")), QStringLiteral("1"));
        // The fresh first page replaces the rows instead of merging into them: four rows go back
        // to three, and agreement 4 is gone until "Load more" is used again.
        QCOMPARE(rows->rowCount(), 3);
    }

    // An empty list and a failure must look different: only the first shows the empty state. A
    // server message is shown as it came, while a reply lacking the "agreements" key counts as a
    // failure and gets the general text.
    void firstPage_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("notice");
        QTest::newRow("an empty page") << FakeReply::json({{"agreements", Json::array()}, {"has_more", false}}) << true << "";
        QTest::newRow("a failed load") << FakeReply::json({{"message", "Server trouble."}}, 500) << false << "Server trouble.";
        QTest::newRow("a reply without a list") << FakeReply::json({{"items", Json::array()}}) << false
                                                << "Agreements could not be loaded.";
    }
    void firstPage() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, empty);
        QFETCH(QString, notice);
        SignedInRequester f;
        f.workspace.server.route("GET", kList, reply);
        auto *screen = f.show(new AgreementsScreen(*f.session));
        // The request count is part of the condition because loading() alone could also be false
        // before the read has begun.
        QVERIFY(waitUntil([&] { return f.workspace.server.requests("GET", kList).size() == 1 && !screen->list()->loading(); },
                          "the first page"));
        QCOMPARE(screen->emptyState() != nullptr, empty);
        // A missing notice is turned into an empty text, so one comparison serves the rows with
        // and without a notice.
        QCOMPARE(screen->notice() ? screen->notice()->message() : QString(), notice);
        QVERIFY(!screen->view()->isVisible());
    }

    // Agreement 4 as the employee signs it.
    void documentAndSignature() {
        AgreementPage f;
        QVERIFY(f.loaded());
        QVERIFY(waitUntil([&] { return f.page->body()->imagesShown() == 1; }, "the workspace picture"));
        QCOMPARE(f.workspace.server.requests("GET", kLogo).size(), 1);
        QCOMPARE(f.workspace.server.requests("GET", kLogo).first().header("Authorization").left(7), QByteArray("Bearer "));
        // Only the workspace picture was asked for; the local file is no resource of the document.
        for (const FakeRequest &request : f.workspace.server.requests())
            QVERIFY2(!request.path.contains(QStringLiteral("track")), qPrintable(request.path));
        // resource() makes the document try to load what it does not hold yet, so null here is a
        // refusal even though the file exists.
        QVERIFY(f.page->body()->shownDocument()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(f.local)).isNull());
        QVERIFY(f.page->body()->document()->toPlainText().contains(QStringLiteral("Code of conduct")));
        // focusWidget() on the window names the child that would have the focus, so this holds
        // even if the test window is not the active one.
        QVERIFY(waitUntil([&] { return f.window.focusWidget() == f.page->nameField()->lineEdit(); }, "the focus in Full name"));

        // The button waits for a name of two characters and the tick.
        f.typeAndTick(QStringLiteral("A"));
        QVERIFY(!f.page->signButton()->isEnabled());
        QTest::keyClicks(f.page->nameField()->lineEdit(), QStringLiteral("da Lovelace"));
        QVERIFY(f.page->signButton()->isEnabled());
        f.page->acceptBox()->setChecked(false);
        QVERIFY(!f.page->signButton()->isEnabled());
        f.page->acceptBox()->setChecked(true);

        // A cancelled confirmation sends nothing.
        QTest::mouseClick(f.page->signButton(), Qt::LeftButton);
        QVERIFY(answer(f.page, false));
        // The old dialog has to be gone before the next click, or the second answer() could find
        // it instead of the new one.
        QVERIFY(waitUntil([&] { return !ConfirmDialog::openIn(f.page); }, "the question to go"));
        QCOMPARE(f.workspace.server.requests("POST", kSign).size(), 0);

        // The signing reply has the same shape as a read, now with the time and name of the
        // signature.
        f.workspace.server.route("POST", kSign, FakeReply::json(agreementReply(f.local, false, "2025-03-07T10:00:00Z")));
        QTest::mouseClick(f.page->signButton(), Qt::LeftButton);
        QVERIFY(answer(f.page, true));
        QVERIFY(waitUntil([&] { return f.page->signatureRecord()->isVisible(); }, "the recorded signature"));
        QCOMPARE(f.workspace.server.requests("POST", kSign).size(), 1);
        QCOMPARE_JSON(f.workspace.server.requests("POST", kSign).first().json["typed_name"], Json("Ada Lovelace"));
        QCOMPARE(f.page->messageLabel()->text(), QStringLiteral("Agreement signed. Your signed record is available below."));
        QVERIFY(f.page->findChild<QLabel *>(QStringLiteral("signedName"))->text() == QStringLiteral("Ada Lovelace"));
        QVERIFY(!f.page->signButton()->isVisible());
    }

    // A lost reply: the page cannot be left while it waits, then stays locked on the uncertain
    // line, the tick cleared, until "Reload agreement" shows the recorded signature.
    void signatureInDoubt() {
        AgreementPage f;
        QVERIFY(f.loaded());
        f.typeAndTick(QStringLiteral("Ada Lovelace"));
        // The 300 ms delay keeps the request open long enough to observe the signing state; after
        // it the connection drops without a reply.
        f.workspace.server.route("POST", kSign, FakeReply::drop().delayed(std::chrono::milliseconds(300)));
        QTest::mouseClick(f.page->signButton(), Qt::LeftButton);
        QVERIFY(answer(f.page, true));
        QVERIFY(waitUntil([&] { return f.page->agreement()->signing() && f.page->signButton()->text() == u"Signing…"; },
                          "signing"));
        // pop() returns false while the signature is under way, and the page stays on top for the
        // checks that follow.
        QVERIFY(!Navigator::of(f.page)->pop());
        QVERIFY(!f.page->reloadButton()->isEnabled());
        QVERIFY(waitUntil([&] { return !f.page->agreement()->signing(); }, "the lost reply"));
        QCOMPARE(f.page->notice()->message(),
                 QStringLiteral("The signing result could not be confirmed. Reload to check the recorded signature before trying again."));
        QVERIFY(!f.page->acceptBox()->isChecked());
        QVERIFY(!f.page->nameField()->lineEdit()->isEnabled());
        QVERIFY(!f.page->signButton()->isEnabled());

        // From here a read reports the agreement as signed, as if the lost request had reached the
        // server after all.
        f.workspace.server.route("GET", kAgreement, FakeReply::json(agreementReply(f.local, false, "2025-03-07T10:00:00Z")));
        QTest::mouseClick(f.page->reloadButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return f.page->signatureRecord()->isVisible() && !f.page->agreement()->loading(); },
                          "the signed record"));
        QVERIFY(!f.page->notice());
        // Still one POST: reloading only reads, so a signature in doubt is never sent twice.
        QCOMPARE(f.workspace.server.requests("POST", kSign).size(), 1);
    }

    void openUrl_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://acme.example/policies/conduct" << true;
        QTest::newRow("http") << "http://acme.example/x" << true;
        QTest::newRow("mailto") << "mailto:hr@acme.example" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("relative") << "/policies/conduct" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("marked unsafe") << "unsafe:javascript:alert(1)" << false;
    }
    void openUrl() {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        AgreementPage f;
        QCOMPARE(f.page->openUrl(QUrl(link)), opens);
        // The return value alone is not enough: a refused link must not have reached the opener
        // either.
        QCOMPARE(f.opened.size(), opens ? 1 : 0);
    }

    // A link of the document reaches the opener resolved against the workspace.
    void documentLinkResolved() {
        AgreementPage f;
        QVERIFY(f.loaded());
        // The reply holds the relative "/policies/conduct"; the shown document must already carry
        // it with the workspace base in front, since openUrl() refuses relative links.
        QVERIFY(f.page->body()->document()->toHtml().contains(f.workspace.base() + QStringLiteral("/policies/conduct")));
        // Emitting the signal stands in for a click on the text and tests the connection from the
        // body to the opener without having to find the link's position.
        Q_EMIT f.page->body()->anchorClicked(QUrl(f.workspace.base() + QStringLiteral("/policies/conduct")));
        QCOMPARE(f.opened, (QList<QUrl>{QUrl(f.workspace.base() + QStringLiteral("/policies/conduct"))}));
    }
};

// The test class is declared in a .cpp file, so the .moc include has to follow it; without it the
// Q_OBJECT members would have no definition.
ORVEL_TEST(AgreementsScreenTest)
#include "agreements_screen_test.moc"
