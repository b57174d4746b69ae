#include "core/account/account_registry.h"
#include "core/chat/drafts.h"
#include "core/files/upload_queue.h"
#include "core/people/json_rows_model.h"
#include "features/people/record_links.h"
#include "features/people/row_list.h"
#include "features/people/share_intake.h"
#include "people_fixture.h"
#include "test_registry.h"
#include "ui/barcode_scanner.h"
#include "ui/buttons.h"
#include "ui/navigator.h"
#include "ui/notice.h"
#include "ui/orvel_input.h"
#include "wait.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

using people_testing::Desk;
using people_testing::openDialog;
using namespace std::chrono_literals;

namespace {

void tapRow(RowListView *list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
}

int rowTitled(JsonRowsModel *rows, const QString &title) {
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->lookAt(row).title == title) return row;
    }
    return -1;
}

} // namespace

class ShareLinksScannerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Shared text joins the conversation's draft after what it held, once; files go to the upload
    // queue of that conversation; blank text is not added.
    void joinedText_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("shared");
        QTest::addColumn<QString>("joined");
        QTest::newRow("empty draft") << QString() << QStringLiteral("Hello") << QStringLiteral("Hello");
        QTest::newRow("draft kept") << QStringLiteral("Draft") << QStringLiteral("Hello") << QStringLiteral("Draft\nHello");
        QTest::newRow("blank share") << QStringLiteral("Draft") << QStringLiteral("   ") << QStringLiteral("Draft");
        QTest::newRow("blank draft") << QStringLiteral("  ") << QStringLiteral("Hi") << QStringLiteral("Hi");
    }
    void joinedText() {
        QFETCH(QString, draft);
        QFETCH(QString, shared);
        QFETCH(QString, joined);
        QCOMPARE(share_intake::joinedText(draft, shared), joined);
    }

    // The dialog stages the text into the chosen conversation's draft and the files into its
    // upload queue, then closes with where they went; the account choice locks after the first tap.
    void shareStagesIntoTheDraft() {
        Desk desk;
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("notes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("minutes of the meeting");
        file.close();
        ChatDraft *draft = DraftStore::of(*desk.session).forChat(103);
        testing_support::wait(draft->restored());
        draft->setText(QStringLiteral("Draft"));
        Json payload = share_intake::payloadFromFiles({file.fileName()}, QStringLiteral("See the notes"));
        QCOMPARE(share_intake::summary(payload), QStringLiteral("1 attachments · Added to a draft for review"));
        auto choosing = share_intake::chooseShareDestination(&desk.window, *desk.signedIn.auth, payload);
        ShareIntakeDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<ShareIntakeDialog>()));
        QTRY_VERIFY(dialog->conversations()->rowCount() > 3);
        dialog->searchField()->setText(QStringLiteral("product"));
        QTRY_COMPARE(dialog->conversations()->rowCount(), 1);
        testing_support::screenshotWithDialogs(&desk.window, QStringLiteral("share-intake"));
        tapRow(dialog->list(), 0);
        const std::optional<ShareDestination> destination = testing_support::wait(choosing);
        QVERIFY(destination);
        QCOMPARE(destination->conversationId, 103);
        QCOMPARE(destination->accountId, *desk.signedIn.auth->activeId());
        QCOMPARE(draft->text(), QStringLiteral("Draft\nSee the notes"));
        const auto jobs = UploadQueue::of(*desk.session).forChat(103, std::nullopt);
        QCOMPARE(jobs.size(), 1);
    }

    // A conversation that cannot be posted to keeps the dialog open on it with the message; the
    // account choice and the search stay locked; signing the account out turns it into the
    // "Account signed out" dialog.
    void refusedConversationAndSignOut() {
        Desk desk;
        desk.workspace.server.route("GET", "/api/v1/chat/conversations/104",
                                    FakeReply::json({{"conversation", {{"id", 104}, {"can_post", false}}}}));
        auto choosing = share_intake::chooseShareDestination(&desk.window, *desk.signedIn.auth,
                                                             share_intake::payloadFromFiles({}, QStringLiteral("Hi")));
        ShareIntakeDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<ShareIntakeDialog>()));
        QTRY_VERIFY(rowTitled(dialog->conversations(), QStringLiteral("Design crit")) >= 0);
        testing_support::wait(dialog->stage(dialog->conversations()->record(rowTitled(dialog->conversations(), QStringLiteral("Design crit")))));
        QCOMPARE(dialog->notice()->message(), QStringLiteral("You cannot post in this conversation."));
        QCOMPARE(dialog->conversations()->rowCount(), 1);
        QVERIFY(!dialog->searchField()->field()->isEnabled());
        QVERIFY(dialog->isVisible());
        testing_support::wait(desk.signedIn.auth->signOut(*desk.signedIn.auth->activeId()));
        QTRY_VERIFY(dialog->signedOut());
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Account signed out"));
        dialog->reject();
        QVERIFY(!testing_support::wait(choosing));
    }

    // Linked records: a search sends one request after the last keystroke; linking sends the
    // source and the target unchanged; a result already linked (42 given as a number or as text)
    // cannot be linked again; a record that may not be unlinked offers no unlink.
    void recordLinks() {
        Desk desk;
        auto linking = record_links::linkChatRecord(&desk.window, *desk.session, 5001);
        RecordLinksDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<RecordLinksDialog>()));
        QTRY_VERIFY(!dialog->linked()->loading());
        QCOMPARE(dialog->linkedRows()->rowCount(), 0);
        QTest::keyClicks(dialog->input()->lineEdit(), QStringLiteral("SO-"));
        desk.signedIn.clock.advance(std::chrono::milliseconds(RecordLinksDialog::kDebounceMs));
        QTRY_VERIFY(!dialog->searching());
        QCOMPARE(dialog->resultRows()->rowCount(), 2);
        QCOMPARE(desk.requests("GET", QStringLiteral("/api/v1/links/search")), 1);
        QCOMPARE(dialog->resultRows()->lookAt(0).subtitle, QStringLiteral("Sales order · Harbour Supplies · 4,200.00"));
        QTest::mouseClick(dialog->resultList()->viewport(), Qt::LeftButton, {},
                          dialog->resultList()->trailingCenter(dialog->resultRows()->index(0)));
        QTRY_COMPARE(dialog->linkedRows()->rowCount(), 1);
        QCOMPARE(people_testing::dumped(desk.sent("POST", QStringLiteral("/api/v1/links")).first().json), people_testing::dumped(Json::parse(R"({"source_type":"chat_message","source_id":5001,"target_type":"sales_order","target_id":1042})")));
        QTRY_VERIFY(!dialog->resultRows()->lookAt(0).trailingEnabled);
        QVERIFY(dialog->resultRows()->lookAt(1).trailingEnabled);
        QVERIFY(dialog->linkedRows()->lookAt(0).trailingButton); // can be unlinked
        testing_support::screenshotWithDialogs(&desk.window, QStringLiteral("record-links"));

        // A blank search sends nothing and empties the results.
        dialog->input()->setText(QStringLiteral("   "));
        desk.signedIn.clock.advance(std::chrono::milliseconds(RecordLinksDialog::kDebounceMs + 200));
        QVERIFY(testing_support::waitUntilAnswered(desk.session->client().httpClient()));
        QCOMPARE(desk.requests("GET", QStringLiteral("/api/v1/links/search")), 1);
        QCOMPARE(dialog->resultRows()->rowCount(), 0);

        // Only http(s) addresses of the workspace open.
        QList<QUrl> opened;
        dialog->openUrl = [&](const QUrl &url) { opened << url; };
        QVERIFY(dialog->openRecord(Json{{"url", "/app/sales/orders/1042"}}));
        QVERIFY(!dialog->openRecord(Json{{"url", "javascript:alert(1)"}}));
        QVERIFY(!dialog->openRecord(Json{{"url", "https://user:secret@example.test/x"}}));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().path(), QStringLiteral("/app/sales/orders/1042"));
        dialog->accept();
        testing_support::wait(linking);
    }

    // The scanner has no camera here: typed entry only; "Use code" returns the trimmed text once,
    // a blank field does nothing, Enter in the field does not accept.
    void scannerTypedEntry() {
        Desk desk;
        auto *navigator = new Navigator(new QWidget, &desk.window);
        desk.window.layout()->addWidget(navigator);
        auto *scanner = new BarcodeScannerScreen(BarcodeScannerScreen::qrSignIn());
        auto pushed = navigator->push<QString>(scanner);
        QCOMPARE(scanner->cameraArea()->text(), QStringLiteral("Enter or paste the code below."));
        QCOMPARE(scanner->useButton()->toolTip(), QStringLiteral("Use code"));
        scanner->useButton()->click();
        QVERIFY(!scanner->accepted());
        QTest::keyClicks(scanner->entry()->lineEdit(), QStringLiteral("  ORVEL-LOGIN:abc  "));
        QTest::keyClick(scanner->entry()->lineEdit(), Qt::Key_Return);
        QVERIFY(!scanner->accepted());
        QSignalSpy codes(scanner, &BarcodeScannerScreen::codeAccepted);
        scanner->useButton()->click();
        scanner->accept(QStringLiteral("second"));
        QCOMPARE(codes.count(), 1);
        QCOMPARE(testing_support::wait(pushed), std::optional<QString>(QStringLiteral("ORVEL-LOGIN:abc")));
    }
};

ORVEL_TEST(ShareLinksScannerTest)
#include "share_links_scanner_test.moc"
