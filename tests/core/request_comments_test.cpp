// The account's comments on salary increment requests against the fake workspace: the request a
// comment sends, an unconfirmed comment kept with the account (text and key) and resent unchanged
// from a new lookup, a refusal dropped, a reload that shows the comment settling it, and a blank
// comment sending nothing.

#include "core/account/session.h"
#include "core/requester/request_comments.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

using testing_support::failureOf;
using testing_support::wait;

namespace {

const QString kComment = QStringLiteral("/api/v1/approvals/increment/303/comment");
const QString kOtherComment = QStringLiteral("/api/v1/approvals/increment/304/comment");

struct CommentsFixture : session_testing::Fixture {
    CommentsFixture() { open(); }

    RequestComments &comments() { return RequestComments::of(*session); }
    QList<FakeRequest> posted(const QString &path = kComment) const { return server.requests("POST", path); }
};

} // namespace

class RequestCommentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void postsTheTrimmedComment() {
        CommentsFixture fixture;
        fixture.server.route("POST", kComment, FakeReply::json({{"ok", true}}));
        QSignalSpy changes(&fixture.comments(), &RequestComments::changed);
        QCOMPARE(failureOf(fixture.comments().post(303, QStringLiteral("  Looks good.\n"))), QString());

        QCOMPARE(fixture.posted().size(), 1);
        QCOMPARE_JSON(fixture.posted()[0].json, (Json{{"body", "Looks good."}, {"visibility", "everyone"}}));
        QVERIFY(!fixture.posted()[0].header("Idempotency-Key").isEmpty());
        QVERIFY(!fixture.comments().uncertain(303));
        QVERIFY(!fixture.comments().posting(303));
        // Once when it went out, once when it was confirmed.
        QCOMPARE(changes.size(), 2);
        for (const auto &change : changes) QCOMPARE(change.at(0).value<int64_t>(), int64_t(303));
    }

    void blankCommentSendsNothing() {
        CommentsFixture fixture;
        QCOMPARE(failureOf(fixture.comments().post(303, QStringLiteral(" \n\t "))), QString());
        QVERIFY(fixture.posted().isEmpty());
    }

    // Unconfirmed, the comment stays with the account: a later lookup (the request reopened) finds
    // it, its box offers only the retry, and the retry sends the same body under the same key
    // whatever the box holds by then.
    void unconfirmedIsKeptAndResent_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("connection dropped") << FakeReply::drop();
        QTest::newRow("server error") << FakeReply::json({{"message", "Bad gateway"}}, 502);
        QTest::newRow("success that cannot be read") << FakeReply::text("<html>busy</html>");
    }
    void unconfirmedIsKeptAndResent() {
        QFETCH(FakeReply, reply);
        CommentsFixture fixture;
        fixture.server.route("POST", kComment, reply);
        QVERIFY(!failureOf(fixture.comments().post(303, QStringLiteral(" Approve, please "))).isEmpty());

        RequestComments &reopened = RequestComments::of(*fixture.session);
        QVERIFY(reopened.uncertain(303));
        QCOMPARE(reopened.heldText(303), QStringLiteral("Approve, please"));
        // Another request is not held up.
        fixture.server.route("POST", kOtherComment, FakeReply::json({{"ok", true}}));
        QCOMPARE(failureOf(reopened.post(304, QStringLiteral("Other"))), QString());
        QVERIFY(!reopened.uncertain(304));

        fixture.server.route("POST", kComment, FakeReply::json({{"ok", true}}));
        QCOMPARE(failureOf(reopened.post(303, QStringLiteral("Something else"))), QString());
        const QList<FakeRequest> sent = fixture.posted();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1].header("Idempotency-Key"), sent[0].header("Idempotency-Key"));
        QCOMPARE_JSON(sent[1].json, (Json{{"body", "Approve, please"}, {"visibility", "everyone"}}));
        QVERIFY(fixture.posted(kOtherComment)[0].header("Idempotency-Key") != sent[0].header("Idempotency-Key"));
        QVERIFY(!reopened.uncertain(303));
        QCOMPARE(reopened.heldText(303), QString());
    }

    void refusalIsNotKept() {
        CommentsFixture fixture;
        fixture.server.route("POST", kComment, FakeReply::json({{"message", "Comments are closed."}}, 422));
        QCOMPARE(failureOf(fixture.comments().post(303, QStringLiteral("First"))), QStringLiteral("Comments are closed."));
        QVERIFY(!fixture.comments().uncertain(303));
        fixture.server.route("POST", kComment, FakeReply::json({{"ok", true}}));
        QCOMPARE(failureOf(fixture.comments().post(303, QStringLiteral("Second"))), QString());
        const QList<FakeRequest> sent = fixture.posted();
        QCOMPARE(sent.size(), 2);
        QCOMPARE_JSON(sent[1].json["body"], Json("Second"));
        QVERIFY(sent[1].header("Idempotency-Key") != sent[0].header("Idempotency-Key"));
    }

    // A reload whose comments hold the same body settles the comment; other comments do not.
    void reloadShowingTheCommentSettlesIt() {
        CommentsFixture fixture;
        fixture.server.route("POST", kComment, FakeReply::drop());
        QVERIFY(!failureOf(fixture.comments().post(303, QStringLiteral("Approve, please"))).isEmpty());
        QSignalSpy changes(&fixture.comments(), &RequestComments::changed);

        fixture.comments().settleFrom(303, Json::array({{{"body", "Approve"}, {"author", {{"name", "Sam"}}}}}));
        fixture.comments().settleFrom(304, Json::array({{{"body", "Approve, please"}}}));
        fixture.comments().settleFrom(303, Json("not a list"));
        QVERIFY(fixture.comments().uncertain(303));
        QCOMPARE(changes.size(), 0);

        fixture.comments().settleFrom(
            303, Json::array({{{"body", "Earlier"}}, {{"body", "Approve, please"}, {"author", {{"name", "Ada"}}}}}));
        QVERIFY(!fixture.comments().uncertain(303));
        QCOMPARE(fixture.comments().heldText(303), QString());
        QCOMPARE(changes.size(), 1);

        // Settled: the next comment is a new one, under a new key.
        fixture.server.route("POST", kComment, FakeReply::json({{"ok", true}}));
        QCOMPARE(failureOf(fixture.comments().post(303, QStringLiteral("Thanks"))), QString());
        const QList<FakeRequest> sent = fixture.posted();
        QCOMPARE(sent.size(), 2);
        QCOMPARE_JSON(sent[1].json["body"], Json("Thanks"));
        QVERIFY(sent[1].header("Idempotency-Key") != sent[0].header("Idempotency-Key"));
    }
};

ORVEL_TEST(RequestCommentsTest)
#include "request_comments_test.moc"
