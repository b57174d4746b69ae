// A profile-change request's detail as an employee meets it: what each field shows, and the
// withdrawal: asked first, re-checked against a fresh list (never sent for a request that can no
// longer be withdrawn), retried at once under the same Idempotency-Key after a lost answer, and the
// page that closes once it is done and refuses to close meanwhile.

#include "core/requester/profile_withdrawal.h"
#include "features/requester/profile_request_detail.h"
#include "features/requester/request_notice.h"
#include "features/requester/request_section.h"
#include "features/requester/request_status.h"
#include "requester_fixture.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/navigation.h"
#include "wait.h"

#include <QLabel>
#include <QTest>

using requester_testing::SignedInRequester;
using testing_support::waitUntil;

namespace {

Json change(bool canWithdraw = true) {
    return {{"id", 7},
            {"number", "PC-7"},
            {"status", "pending_l1"},
            {"submitted_at", "2025-03-07"},
            {"can_withdraw", canWithdraw},
            {"items", Json::array({{{"field", "Phone"}, {"status", "approved"}, {"current", ""}, {"proposed", "+1 555 0100"}},
                                   {{"field", "Address"}, {"status", "rejected"}, {"current", "Old Road 1"},
                                    {"rejection_reason", "<b>Proof</b> missing"}}})}};
}

QStringList texts(const QWidget *root, const QString &name) {
    QStringList found;
    for (const QLabel *label : root->findChildren<QLabel *>(name)) found << label->text();
    return found;
}

// Opens the detail in a modal over the window, as the list does.
struct Detail {
    SignedInRequester &signedIn;
    QPointer<ProfileRequestDetail> page;
    QPointer<ModalSheet> sheet;

    Detail(SignedInRequester &in, const Json &request) : signedIn(in) {
        signedIn.show(new QWidget);
        Session *session = signedIn.session;
        std::function<QWidget *()> builder = [this, session, request]() -> QWidget * {
            page = new ProfileRequestDetail(*session, request);
            return page;
        };
        async::spawn(navigation::showOrvelModalAny(signedIn.root->top(), builder));
        sheet = ModalSheet::of(page);
    }
    ~Detail() {
        // Closed as the user closes it, so the opener's wait ends too.
        if (sheet) {
            sheet->setBusy(false);
            sheet->reject();
        }
        drainEvents();
    }
    // Presses the withdraw button and answers the question when it comes.
    bool press(std::optional<bool> answer) {
        QTest::mouseClick(page->withdrawButton(), Qt::LeftButton);
        if (!answer) return true;
        ConfirmDialog *dialog = nullptr;
        if (!waitUntil([&] { return (dialog = ConfirmDialog::openIn(page)); }, "the question")) return false;
        if (dialog->title() != QLatin1String("Withdraw profile changes?")) return false;
        if (dialog->cancelButton()->text() != QLatin1String("Keep request")) return false;
        QTest::mouseClick(*answer ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
        return true;
    }
};

} // namespace

class RequesterDetailTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each field: its status chip, "Current" and "Requested" ("—" only when missing), and HR's
    // reason as plain text.
    void fieldsShowWhatWasAsked() {
        SignedInRequester signedIn;
        Detail detail(signedIn, change());
        const auto sections = detail.page->findChildren<RequestSection *>();
        QCOMPARE(sections.size(), 3);
        QCOMPARE(sections[0]->titleLabel()->text(), QStringLiteral("Profile changes"));
        QCOMPARE(sections[0]->status()->text(), QStringLiteral("Pending · Level 1"));
        QCOMPARE(texts(detail.page, QStringLiteral("submitted")), QStringList{"Submitted 7 Mar 2025"});
        QCOMPARE(sections[1]->titleLabel()->text(), QStringLiteral("Phone"));
        QCOMPARE(sections[2]->status()->text(), QStringLiteral("Rejected"));
        QCOMPARE(texts(detail.page, QStringLiteral("current")), (QStringList{"", "Old Road 1"}));
        QCOMPARE(texts(detail.page, QStringLiteral("requested")), (QStringList{"+1 555 0100", "—"}));
        const auto notices = detail.page->findChildren<RequestNotice *>();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0]->text(), QStringLiteral("<b>Proof</b> missing"));
        QCOMPARE(notices[0]->findChild<QLabel *>()->textFormat(), Qt::PlainText);
        QCOMPARE(detail.page->withdrawButton()->text(), QStringLiteral("Withdraw request"));

        Detail fixed(signedIn, change(false));
        QVERIFY(!fixed.page->withdrawButton());
    }

    // "Keep request" sends nothing; the fresh list no longer offering the withdrawal says so
    // without sending it, and the page stays.
    void aRequestThatCanNoLongerBeWithdrawnIsNotSent_data() {
        QTest::addColumn<Json>("listed");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("reads");
        QTest::addColumn<QString>("error");
        const QString gone = QStringLiteral("This request can no longer be withdrawn.");
        QTest::newRow("kept") << Json::array({change()}) << false << 0 << QString();
        QTest::newRow("withdrawn on another device") << Json::array({change(false)}) << true << 1 << gone;
        QTest::newRow("no longer listed") << Json::array({Json{{"id", 8}, {"can_withdraw", true}}}) << true << 1 << gone;
        QTest::newRow("its id as text") << Json::array({Json{{"id", "7"}, {"can_withdraw", 1}}}) << true << 1 << QString("sent");
    }
    void aRequestThatCanNoLongerBeWithdrawnIsNotSent() {
        QFETCH(Json, listed);
        QFETCH(bool, answer);
        QFETCH(int, reads);
        QFETCH(QString, error);
        SignedInRequester signedIn;
        auto &server = signedIn.workspace.server;
        server.route("GET", QStringLiteral("/api/v1/me/info-changes"), FakeReply::json({{"requests", listed}}));
        // Refused, so a test row that does send leaves the page open to look at.
        server.route("POST", QStringLiteral("/api/v1/me/info-changes/7/withdraw"),
                     FakeReply::json({{"code", "x"}, {"message", "sent"}}, 422));
        Detail detail(signedIn, change());
        QVERIFY(detail.press(answer));
        if (!answer) {
            QVERIFY(waitUntil([&] { return !ConfirmDialog::openIn(detail.page); }, "the question to go"));
        } else {
            QVERIFY(waitUntil([&] { return !detail.page->error().isEmpty(); }, "the error"));
        }
        QCOMPARE(detail.page->error(), error);
        QCOMPARE(signedIn.received("GET", QStringLiteral("/me/info-changes")).size(), reads);
        QCOMPARE(signedIn.received("POST", QStringLiteral("/withdraw")).size(), error == QLatin1String("sent") ? 1 : 0);
        QVERIFY(detail.sheet);
        QCOMPARE(detail.page->withdrawButton()->text(), QStringLiteral("Withdraw request"));
        QVERIFY(detail.page->withdrawButton()->isEnabled());
    }

    // A lost answer: "Retry withdrawal", which sends the same request again at once (no question,
    // no fresh list) under the same key; the page cannot close while it runs and closes once done.
    void aLostAnswerIsRetriedUnderTheSameKey() {
        SignedInRequester signedIn;
        auto &server = signedIn.workspace.server;
        server.route("GET", QStringLiteral("/api/v1/me/info-changes"), FakeReply::json({{"requests", Json::array({change()})}}));
        auto attempts = std::make_shared<int>(0);
        server.route("POST", QStringLiteral("/api/v1/me/info-changes/7/withdraw"), [attempts](const FakeRequest &) {
            if (++*attempts == 1) return FakeReply::drop();
            return FakeReply::json({{"ok", true}}).delayed(std::chrono::milliseconds(200));
        });
        Detail detail(signedIn, change());
        QVERIFY(detail.press(true));
        QVERIFY(waitUntil([&] { return !detail.page->error().isEmpty(); }, "the lost answer"));
        QCOMPARE(detail.page->withdrawButton()->text(), QStringLiteral("Retry withdrawal"));
        QVERIFY(detail.page->withdrawButton()->isEnabled());

        QVERIFY(detail.press(std::nullopt));
        QVERIFY(!ConfirmDialog::openIn(detail.page));
        QVERIFY(detail.page->busy());
        QVERIFY(!detail.page->withdrawButton()->isEnabled());
        QVERIFY(!detail.sheet->navigator()->pop()); // refuses to close while the withdrawal runs
        QVERIFY(waitUntil([&] { return !detail.sheet; }, "the page to close", std::chrono::seconds(10)));

        const QList<FakeRequest> sent = signedIn.received("POST", QStringLiteral("/withdraw"));
        QCOMPARE(sent.size(), 2);
        QVERIFY(!sent[0].header("Idempotency-Key").isEmpty());
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        QVERIFY(sent[1].json == Json::object());
        QCOMPARE(signedIn.received("GET", QStringLiteral("/me/info-changes")).size(), 1);
    }

    // A refusal the server answered is certain: the next attempt asks and re-reads again, under a
    // new key.
    void aRefusalAsksAgainUnderANewKey() {
        SignedInRequester signedIn;
        auto &server = signedIn.workspace.server;
        server.route("GET", QStringLiteral("/api/v1/me/info-changes"), FakeReply::json({{"requests", Json::array({change()})}}));
        server.route("POST", QStringLiteral("/api/v1/me/info-changes/7/withdraw"),
                     FakeReply::json({{"code", "locked"}, {"message", "HR is reviewing it right now."}}, 409));
        Detail detail(signedIn, change());
        QVERIFY(detail.press(true));
        QVERIFY(waitUntil([&] { return !detail.page->error().isEmpty(); }, "the refusal"));
        QCOMPARE(detail.page->error(), QStringLiteral("HR is reviewing it right now."));
        QCOMPARE(detail.page->withdrawButton()->text(), QStringLiteral("Withdraw request"));
        QVERIFY(detail.press(true));
        QVERIFY(waitUntil([&] { return signedIn.received("POST", QStringLiteral("/withdraw")).size() == 2; }, "the second attempt"));
        QVERIFY(waitUntil([&] { return !detail.page->busy(); }, "the second refusal"));
        const QList<FakeRequest> sent = signedIn.received("POST", QStringLiteral("/withdraw"));
        QVERIFY(sent[1].header("Idempotency-Key") != sent[0].header("Idempotency-Key"));
        QCOMPARE(signedIn.received("GET", QStringLiteral("/me/info-changes")).size(), 2);
    }
};

ORVEL_TEST(RequesterDetailTest)
#include "requester_detail_test.moc"
