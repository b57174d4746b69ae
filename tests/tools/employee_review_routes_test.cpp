// The self-review and the agreements of the local test workspace, as a client meets them: a save
// only on the current revision, a key sent again answered without a second save, the agreements
// paged with "has_more", a signature only on the current revision and once, the fault that does
// the write but drops its reply, and the body's image served only with the token.

#include "agreement_routes.h"
#include "core/base/api.h"
#include "employee_routes.h"
#include "json_compare.h"
#include "local_workspace.h"
#include "self_review_routes.h"
#include "test_registry.h"
#include "wait.h"

#include <QImage>
#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(Json)

namespace {

struct Desk : testing_support::LocalWorkspace {
    FakeHeaders demo = signIn("demo");
    FakeHeaders sam = signIn("sam");
    int keys = 0;

    std::pair<int, Json> send(const FakeHeaders &user, const QByteArray &method, const QString &path, const Json &body = nullptr,
                              const FakeHeaders &extra = {}) {
        const auto reply = call(user, method, path, body, extra);
        return {reply.status, json::decode(reply.body).value_or(Json())};
    }
    // A write under a key of its own.
    std::pair<int, Json> write(const QString &path, const Json &body) {
        return send(demo, "POST", path, body, {{"Idempotency-Key", "key-" + QByteArray::number(++keys)}});
    }
    Json get(const QString &path, const FakeHeaders *as = nullptr) { return send(as ? *as : demo, "GET", path).second; }

    // demo's appraisal with an open self-review, and one whose review window is closed.
    int64_t appraisal(bool open) {
        const Json appraisals = get(QStringLiteral("/api/v1/me/appraisals"))["appraisals"];
        for (const Json &appraisal : appraisals) {
            const JsonValues read(appraisal);
            if (read.flag("self_review_available") && read.flag("self_review_open") == open) return read.number("id");
        }
        return 0;
    }
    QString review(int64_t appraisal) { return QStringLiteral("/api/v1/me/appraisals/%1/self-review").arg(appraisal); }
};

QString agreement(int64_t id) { return QStringLiteral("/api/v1/me/agreements/%1").arg(id); }

Json saveBody(const Json &revision, Json answers = {{"summary", "Shipped the new ledger."}}, bool submit = false) {
    return {{"revision", revision},
            {"answers", std::move(answers)},
            {"goals", {{std::to_string(self_review_routes::kFirstGoal), {{"self_status", "completed"}, {"self_comment", "Done in May."}}}}},
            {"submit", submit}};
}

Json signBody(const Json &revision, const char *name = "Demo User", Json accepted = true) {
    return {{"typed_name", name}, {"accepted", std::move(accepted)}, {"revision", revision}};
}

QList<int64_t> idsOf(const Json &list) {
    QList<int64_t> ids;
    for (const Json &item : list) ids.append(JsonValues(item).number("id"));
    return ids;
}

} // namespace

class EmployeeReviewRoutesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The open form offers every kind of question, conditions of every operator and both matches,
    // and a 1-5 scale with bands.
    void openReviewHoldsEveryKindOfQuestion() {
        Desk desk;
        const int64_t open = desk.appraisal(true);
        QVERIFY(open != 0);
        const Json review = desk.get(desk.review(open))["review"];
        QCOMPARE(JsonValues(review).number("id"), open);
        QVERIFY(JsonValues(review).flag("can_edit"));
        QVERIFY(!JsonValues(review).text("revision").isEmpty());
        QSet<QString> types, operators, matches, sections;
        for (const Json &section : review["sections"]) sections.insert(JsonValues(section).text("id"));
        for (const Json &field : review["fields"]) {
            types.insert(JsonValues(field).text("type"));
            QVERIFY2(sections.contains(JsonValues(field).text("section_id")), qPrintable(JsonValues(field).text("key")));
            const Json &rule = field["conditions"];
            for (const Json &condition : rule["conditions"]) operators.insert(JsonValues(condition).text("operator"));
            if (!rule["conditions"].empty()) matches.insert(JsonValues(rule).text("match"));
        }
        for (const char *type : {"text", "textarea", "number", "date", "select", "multi_select", "checkbox", "rating"})
            QVERIFY2(types.contains(QLatin1String(type)), type);
        QCOMPARE(operators, (QSet<QString>{"equals", "not_equals", "is_filled", "greater_than"}));
        QCOMPARE(matches, (QSet<QString>{"any", "all"}));
        QCOMPARE_JSON(review["scale"]["min"], Json(1));
        QCOMPARE_JSON(review["scale"]["max"], Json(5));
        QVERIFY(!review["scale"]["bands"].empty());
        QCOMPARE(review["goals"].size(), size_t(2));
        QVERIFY(!review["goal_statuses"].empty());
        QCOMPARE(desk.send(desk.sam, "GET", desk.review(open)).first, 403);
        QCOMPARE(desk.send(desk.demo, "GET", desk.review(999)).first, 404);
    }

    // A save is taken only on the current revision of an open review, and gets a new revision.
    void saveChecksTheRevision_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("stale"); // sends the revision that an earlier save replaced
        QTest::addColumn<Json>("body");  // null: saveBody() of the revision
        QTest::addColumn<int>("status");
        QTest::newRow("current revision") << true << false << Json() << 200;
        QTest::newRow("old revision") << true << true << Json() << 409;
        QTest::newRow("closed review") << false << false << Json() << 403;
        QTest::newRow("answers not a map") << true << false << Json{{"answers", Json::array()}, {"goals", Json::object()}} << 422;
        QTest::newRow("status not offered")
            << true << false
            << Json{{"answers", Json::object()}, {"goals", {{"501", {{"self_status", "abandoned"}}}}}} << 422;
    }
    void saveChecksTheRevision() {
        QFETCH(bool, open);
        QFETCH(bool, stale);
        QFETCH(Json, body);
        QFETCH(int, status);
        Desk desk;
        const QString path = desk.review(desk.appraisal(open));
        Json revision = desk.get(path)["review"]["revision"];
        if (stale) QCOMPARE(desk.write(path, saveBody(revision)).first, 200);
        if (body.is_null()) body = saveBody(revision);
        body["revision"] = revision;
        const Json before = desk.get(path)["review"];
        const auto [answered, reply] = desk.write(path, body);
        QCOMPARE(answered, status);
        if (status != 200) {
            QVERIFY(!JsonValues(reply).text("message").isEmpty());
            QCOMPARE_JSON(desk.get(path)["review"], before);
            return;
        }
        const Json review = reply["review"];
        QVERIFY(review["revision"] != revision);
        QCOMPARE_JSON(review["answers"], Json({{"summary", "Shipped the new ledger."}}));
        QCOMPARE_JSON(review["goals"][0]["self_status"], Json("completed"));
        QCOMPARE_JSON(review["goals"][0]["self_comment"], Json("Done in May."));
        // The goal the save did not name keeps what it had.
        QCOMPARE_JSON(review["goals"][1], before["goals"][1]);
        QVERIFY(JsonValues(review).flag("can_edit"));
        QCOMPARE_JSON(desk.get(path)["review"], review);
    }

    // A submission closes the review and its appraisal's self-review; hidden answers are kept,
    // answers of questions the form does not have are not.
    void submitClosesTheReview() {
        Desk desk;
        const int64_t open = desk.appraisal(true);
        const QString path = desk.review(open);
        const Json answers = {{"led_large_project", false}, {"large_project_name", "Ledger"}, {"no_such_question", "x"}};
        const auto [status, reply] = desk.write(path, saveBody(desk.get(path)["review"]["revision"], answers, true));
        QCOMPARE(status, 200);
        const Json review = reply["review"];
        QVERIFY(!JsonValues(review).flag("can_edit"));
        QVERIFY(!JsonValues(review).text("submitted_at").isEmpty());
        QCOMPARE_JSON(review["answers"], Json({{"led_large_project", false}, {"large_project_name", "Ledger"}}));
        QCOMPARE(desk.write(path, saveBody(review["revision"])).first, 403);
        QCOMPARE(desk.appraisal(true), int64_t(0));
    }

    // The same key sent again gets the first reply and the write is not done twice.
    void keySentAgainIsAnsweredOnce_data() {
        QTest::addColumn<bool>("signature");
        QTest::newRow("self-review save") << false;
        QTest::newRow("signature") << true;
    }
    void keySentAgainIsAnsweredOnce() {
        QFETCH(bool, signature);
        Desk desk;
        const QString read = signature ? agreement(agreement_routes::kWithImages) : desk.review(desk.appraisal(true));
        const char *wrapper = signature ? "agreement" : "review";
        const QString path = signature ? read + QStringLiteral("/sign") : read;
        const Json revision = desk.get(read)[wrapper]["revision"];
        const Json body = signature ? signBody(revision) : saveBody(revision);
        const FakeHeaders key = {{"Idempotency-Key", "same-key"}};
        const auto first = desk.send(desk.demo, "POST", path, body, key);
        QCOMPARE(first.first, 200);
        const auto again = desk.send(desk.demo, "POST", path, body, key);
        QCOMPARE(again.first, 200);
        QCOMPARE_JSON(again.second, first.second);
        QCOMPARE_JSON(desk.get(read)[wrapper], first.second[wrapper]);
        // Under a new key the same body meets the state the first write left.
        QCOMPARE(desk.send(desk.demo, "POST", path, body, {{"Idempotency-Key", "other-key"}}).first, 409);
    }

    // Pages of 20, newest first, until "has_more" is false; sam was issued none.
    void agreementsComePageByPage() {
        Desk desk;
        QList<int64_t> ids;
        bool more = true;
        int page = 0;
        while (more) {
            const Json reply = desk.get(QStringLiteral("/api/v1/me/agreements?page=%1").arg(++page));
            QVERIFY(reply["agreements"].size() <= size_t(agreement_routes::kPageSize));
            ids += idsOf(reply["agreements"]);
            more = JsonValues(reply).flag("has_more");
            QVERIFY(page < 10);
        }
        QCOMPARE(page, 2);
        QCOMPARE(ids.size(), qsizetype(agreement_routes::kCount));
        QCOMPARE(QSet<int64_t>(ids.begin(), ids.end()).size(), ids.size());
        QCOMPARE(ids.first(), agreement_routes::kCount);
        QCOMPARE(desk.get(QStringLiteral("/api/v1/me/agreements?page=3"))["agreements"].size(), size_t(0));
        // Newest first: agreement 4 is on the second page.
        const size_t at = size_t(agreement_routes::kCount - agreement_routes::kWithImages - agreement_routes::kPageSize);
        const Json row = desk.get(QStringLiteral("/api/v1/me/agreements?page=2"))["agreements"][at];
        QCOMPARE(JsonValues(row).number("id"), agreement_routes::kWithImages);
        QVERIFY(JsonValues(row).flag("can_sign"));
        QVERIFY(row["signed_at"].is_null());
        const Json sams = desk.get(QStringLiteral("/api/v1/me/agreements?page=1"), &desk.sam);
        QCOMPARE(sams["agreements"].size(), size_t(0));
        QVERIFY(!JsonValues(sams).flag("has_more"));
        QCOMPARE(desk.send(desk.sam, "GET", agreement(agreement_routes::kWithImages)).first, 404);
    }

    // A signature is taken once, on the current revision, with a name and the acceptance.
    void signatureIsChecked_data() {
        QTest::addColumn<int64_t>("id");
        QTest::addColumn<Json>("body"); // the revision is filled in unless it is given
        QTest::addColumn<int>("status");
        QTest::newRow("signed") << agreement_routes::kWithImages << signBody(nullptr, "  Demo User ") << 200;
        QTest::newRow("old revision") << agreement_routes::kWithImages << signBody("0") << 409;
        QTest::newRow("no revision") << agreement_routes::kWithImages << Json{{"typed_name", "Demo User"}, {"accepted", true}} << 409;
        QTest::newRow("already signed") << int64_t(1) << signBody(nullptr) << 409;
        QTest::newRow("one-letter name") << agreement_routes::kWithImages << signBody(nullptr, " D ") << 422;
        QTest::newRow("not accepted") << agreement_routes::kWithImages << signBody(nullptr, "Demo User", false) << 422;
        QTest::newRow("accepted as text") << agreement_routes::kWithImages << signBody(nullptr, "Demo User", "true") << 422;
        QTest::newRow("not issued") << int64_t(999) << signBody("1") << 404;
    }
    void signatureIsChecked() {
        QFETCH(int64_t, id);
        QFETCH(Json, body);
        QFETCH(int, status);
        Desk desk;
        const Json before = desk.get(agreement(id))["agreement"];
        if (body.contains("revision") && body["revision"].is_null()) body["revision"] = before["revision"];
        const auto [answered, reply] = desk.write(agreement(id) + QStringLiteral("/sign"), body);
        QCOMPARE(answered, status);
        if (status != 200) {
            QVERIFY(!JsonValues(reply).text("message").isEmpty());
            if (status != 404) QCOMPARE_JSON(desk.get(agreement(id))["agreement"], before);
            return;
        }
        const Json signedRecord = reply["agreement"];
        QCOMPARE_JSON(signedRecord["signed_name"], Json("Demo User"));
        QVERIFY(!JsonValues(signedRecord).text("signed_at").isEmpty());
        QVERIFY(!JsonValues(signedRecord).flag("can_sign"));
        QCOMPARE_JSON(desk.get(agreement(id))["agreement"], signedRecord);
    }

    // The fault does the save or the signature, cuts its reply off and is spent.
    void droppedReplyWriteIsDone_data() {
        QTest::addColumn<bool>("signature");
        QTest::newRow("self-review save") << false;
        QTest::newRow("signature") << true;
    }
    void droppedReplyWriteIsDone() {
        QFETCH(bool, signature);
        Desk desk;
        desk.workspace.armFault(QString::fromLatin1(employee_routes::kDropReply));
        const QString read = signature ? agreement(agreement_routes::kWithImages) : desk.review(desk.appraisal(true));
        const char *wrapper = signature ? "agreement" : "review";
        const Json before = desk.get(read)[wrapper];
        const QString path = signature ? read + QStringLiteral("/sign") : read;
        // A refused write does not spend it.
        QCOMPARE(desk.write(path, signature ? signBody(before["revision"], "D") : saveBody("0")).first, signature ? 422 : 409);
        const auto dropped = desk.call(desk.demo, "POST", path, signature ? signBody(before["revision"]) : saveBody(before["revision"]),
                                       {{"Idempotency-Key", "dropped"}});
        QVERIFY(dropped.error != QNetworkReply::NoError);
        const Json after = desk.get(read)[wrapper];
        if (signature) {
            QCOMPARE_JSON(after["signed_name"], Json("Demo User"));
        } else {
            QVERIFY(after["revision"] != before["revision"]);
            QCOMPARE_JSON(after["answers"]["summary"], Json("Shipped the new ledger."));
        }
        // Spent: the next write is answered.
        const Json next = signature ? desk.get(agreement(3))["agreement"] : after;
        QCOMPARE(desk.write(signature ? agreement(3) + QStringLiteral("/sign") : path,
                            signature ? signBody(next["revision"]) : saveBody(next["revision"]))
                     .first,
                 200);
    }

    // Agreement 4's body names its workspace image, an outside one and a file: one; the workspace
    // image is a PNG served with the token only.
    void bodyImageNeedsTheToken() {
        Desk desk;
        const Json record = desk.get(agreement(agreement_routes::kWithImages))["agreement"];
        const QString body = JsonValues(record).text("body_html");
        for (const char *source : {agreement_routes::kImagePath, agreement_routes::kOutsideImage, agreement_routes::kFileImage})
            QVERIFY2(body.contains(QStringLiteral("src=\"%1\"").arg(QLatin1String(source))), source);
        QVERIFY(body.contains(QLatin1String("<a href=\"/")));
        const QString image = QLatin1String(agreement_routes::kImagePath);
        const auto served = desk.call(desk.demo, "GET", image);
        QCOMPARE(served.status, 200);
        QVERIFY(!QImage::fromData(served.body, "PNG").isNull());
        QCOMPARE(desk.call({}, "GET", image).status, 401);
        QCOMPARE(desk.call(desk.sam, "GET", image).status, 404);
        QCOMPARE(desk.call(desk.demo, "GET", agreement(1) + QStringLiteral("/images/seal.png")).status, 404);
    }

    // --large adds 10,000 older agreements and one of about 1 MB, at the end of the pages.
    void largeWorkspaceHasTenThousandMoreAgreements() {
        qputenv("ORVEL_TEST_WORKSPACE_LARGE", "1");
        Desk desk;
        qunsetenv("ORVEL_TEST_WORKSPACE_LARGE");
        const int total = agreement_routes::kCount + 1 + agreement_routes::kLargeCount;
        const int pages = (total + agreement_routes::kPageSize - 1) / agreement_routes::kPageSize;
        const Json last = desk.get(QStringLiteral("/api/v1/me/agreements?page=%1").arg(pages));
        QCOMPARE(last["agreements"].size(), size_t(total - (pages - 1) * agreement_routes::kPageSize));
        QVERIFY(!JsonValues(last).flag("has_more"));
        QVERIFY(JsonValues(desk.get(QStringLiteral("/api/v1/me/agreements?page=%1").arg(pages - 1))).flag("has_more"));
        const Json large = desk.get(agreement(agreement_routes::kLargeBody))["agreement"];
        QVERIFY(JsonValues(large).textUtf8("body_html").size() >= 1024 * 1024);
        QVERIFY(JsonValues(large).flag("can_sign"));
    }
};

ORVEL_TEST(EmployeeReviewRoutesTest)
#include "employee_review_routes_test.moc"
