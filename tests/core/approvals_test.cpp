// The approvals module: how requests are named, the decision's body, rules and confirmation, the
// queue's model and its sort and search, request paths built from untrusted types, and decisions
// against the local test workspace (two levels, idempotent keys, the server's rounds) including
// the decision held per request while its outcome is uncertain.

#include "core/account/session.h"
#include "core/approvals/approval_decisions.h"
#include "core/approvals/approval_queue_model.h"
#include "core/approvals/approval_records.h"
#include "core/approvals/approvals_api.h"
#include "core/approvals/pending_approvals.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "json_compare.h"
#include "signed_in.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using testing_support::wait;

namespace {

// Signed in to a fresh local test workspace.
struct Signed {
    // Members are destroyed in reverse order, so signedIn goes away before the workspace it signed
    // in to. Keep the workspace first. The session pointer is not owned here.
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;

    explicit Signed(const QString &user = QStringLiteral("demo")) { session = &signedIn.signIn(workspace, user); }

    // Filters the server's request log, which also holds attempts answered with an error. The
    // order is that of sending, so constLast() is the latest decision and two entries can be
    // compared as first try and retry.
    QList<FakeRequest> decisions() const {
        QList<FakeRequest> found;
        for (const FakeRequest &request : workspace.server.requests()) {
            if (request.method == "POST" && request.path.endsWith(QLatin1String("/decide"))) found.append(request);
        }
        return found;
    }
    // Asks the server afresh on each call, always as the session made in the constructor. Keys
    // have the form "leave:12" and are stored as Json strings, so a test can use contains() on the
    // result.
    Json pendingKeys() {
        const Json reply = wait(session->client().request(QLatin1String(approvals::kPendingPath)));
        Json keys = Json::array();
        for (const Json &item : api::rows(JsonValues(reply).value("items")))
            keys.push_back(approval_records::approvalKey(item).toStdString());
        return keys;
    }
    Json read(const QString &type, int64_t id) { return wait(approvals_api::readRequest(*session, type, id)); }
};

// Runs the task to its end and turns the failure into a text to compare. A server refusal gives
// its bare code; a FormatException, raised on this side, gets the prefix "format: " so the two
// cannot be confused. Success gives an empty string, which fails a comparison with any expected
// code. Other exceptions pass through and fail the test.
QString failureCode(QCoro::Task<Json> task) {
    try {
        wait(std::move(task));
    } catch (const ApiException &error) {
        return error.code();
    } catch (const FormatException &error) {
        return QStringLiteral("format: ") + error.message();
    }
    return {};
}

// Builds a queue entry with just the fields that sorting reads. item("a", 1, ...) has the key a:1
// and the number N-1, and the requester's name sits one level down, in a map of its own.
Json item(const char *type, int64_t id, const char *submitted, int64_t level, const char *requester = "Sam") {
    return {{"type", type},   {"id", id}, {"number", std::string("N-") + std::to_string(id)}, {"title", "T"},
            {"submitted_at", submitted}, {"level", level}, {"requester", {{"name", requester}}}};
}

// The rule sets live in a function-local static so that they outlast confirmRules_data; its rows
// carry just an index into this vector. Both functions have to go through this accessor to see the
// same list.
std::vector<approval_decisions::ConfirmRules> &confirmCases() {
    static std::vector<approval_decisions::ConfirmRules> cases;
    return cases;
}

// Reads through the proxy, not the model, so the result reflects the current filter and sort order
// together.
QStringList visibleKeys(const ApprovalQueueProxy &proxy) {
    QStringList keys;
    for (int row = 0; row < proxy.rowCount(); ++row)
        keys << proxy.index(row, 0).data(ApprovalQueueModel::KeyRole).toString();
    return keys;
}

} // namespace

// Tests that need a server each make their own Signed, so a decision taken in one does not change
// what another finds in its workspace.
class ApprovalsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- names ------------------------------------------------------------------------------

    void keysAndLabels_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("icon");
        QTest::newRow("leave") << R"({"type":"leave","id":12})" << "leave:12" << "Leave" << 0xF365u;
        // An id sent as digits in a text is accepted as a number. A missing id and a fractional
        // one both become 0, so 1.5 is neither rounded nor cut to 1.
        QTest::newRow("id as text") << R"({"type":"bonus","id":"41"})" << "bonus:41" << "Bonus" << 0xF288u;
        QTest::newRow("no id") << R"({"type":"expense_claim"})" << "expense_claim:0" << "Expense claim" << 0xF3B9u;
        QTest::newRow("fractional id") << R"({"type":"increment","id":1.5})" << "increment:0" << "Salary increment"
                                       << 0xF1B2u;
        // An unknown type gets a name built from the raw text: underscores become spaces and the
        // case stays as sent. It shares its icon with a record that has no type at all.
        QTest::newRow("unknown type keeps its case") << R"({"type":"Travel_advance_X","id":3})" << "Travel_advance_X:3"
                                                     << "Travel advance X" << 0xF391u;
        QTest::newRow("no type") << R"({"id":3})" << ":3" << "" << 0xF391u;
    }
    void keysAndLabels() {
        QFETCH(QString, item);
        const Json record = *json::decode(item.toStdString());
        QTEST(approval_records::approvalKey(record), "key");
        QTEST(approval_records::approvalTypeName(JsonValues(record).text("type")), "name");
        // QTEST needs the same type as the column, which was declared as uint, hence the cast.
        QTEST(uint(approval_records::approvalTypeIcon(JsonValues(record).text("type"))), "icon");
    }

    // The zone is pinned because the expected texts are wall-clock times: 14:05 at +02:00 is 12:05
    // in UTC. Text that is not a time comes back unchanged from approvalDate, while queueDate,
    // which also drops the year, gives a dash.
    void dates() {
        qputenv("TZ", "UTC");
        QCOMPARE(approval_records::approvalDate(QStringLiteral("2025-03-07T14:05:00Z")), QStringLiteral("07 Mar 2025, 14:05"));
        QCOMPARE(approval_records::approvalDate(QStringLiteral("2025-03-07T14:05:00+02:00")), QStringLiteral("07 Mar 2025, 12:05"));
        QCOMPARE(approval_records::approvalDate(QStringLiteral("yesterday")), QStringLiteral("yesterday"));
        QCOMPARE(approval_records::queueDate(QStringLiteral("2025-03-07T14:05:00Z")), QStringLiteral("07 Mar, 14:05"));
        QCOMPARE(approval_records::queueDate(QStringLiteral("yesterday")), QStringLiteral("—"));
        qunsetenv("TZ");
    }

    // --- the decision -----------------------------------------------------------------------

    void feedback_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        const QString claim = QStringLiteral(R"({"type":"expense_claim","number":"EC-7"})");
        const QString bare = QStringLiteral(R"({"type":"expense_claim"})");
        // The reply says "approved" on purpose: for a rejection the status is not consulted, and
        // the sentence follows from the user's own action.
        QTest::newRow("rejected, any status") << claim << false << "approved" << "EC-7 rejected. The decision has been recorded.";
        QTest::newRow("no number: the type's name") << bare << false << "" << "Expense claim rejected. The decision has been recorded.";
        // This status begins with "pending" like those below but has a sentence of its own. Any
        // matching on that prefix has to let pending_finalize out first.
        QTest::newRow("awaiting finalization") << claim << true << "pending_finalize" << "EC-7 approved. Awaiting HR finalization.";
        // Four statuses mean that another approver follows: pending with or without a level
        // suffix, partially_approved and submitted.
        QTest::newRow("pending level") << claim << true << "pending_l2" << "EC-7 approved at this level. Sent to the next approver.";
        QTest::newRow("pending") << claim << true << "pending" << "EC-7 approved at this level. Sent to the next approver.";
        QTest::newRow("partially approved") << claim << true << "partially_approved"
                                            << "EC-7 approved at this level. Sent to the next approver.";
        QTest::newRow("submitted") << claim << true << "submitted" << "EC-7 approved at this level. Sent to the next approver.";
        QTest::newRow("approved") << claim << true << "approved" << "EC-7 approved. Approval is complete.";
        QTest::newRow("posted") << claim << true << "posted" << "EC-7 approved. Approval is complete.";
        QTest::newRow("completed") << claim << true << "completed" << "EC-7 approved. Approval is complete.";
        // An unfamiliar or absent status claims neither completion nor a next approver; it just
        // confirms that the approval was recorded.
        QTest::newRow("other status") << claim << true << "on_hold" << "EC-7: approval recorded.";
        QTest::newRow("no status") << claim << true << "" << "EC-7: approval recorded.";
    }
    void feedback() {
        QFETCH(QString, record);
        QFETCH(bool, approve);
        QFETCH(QString, status);
        Json reply = Json::object();
        // An empty cell leaves the key out, so "no status" covers a reply without the field and
        // not one with an empty text.
        if (!status.isEmpty()) reply["status"] = status.toStdString();
        QTEST(approval_decisions::decisionFeedback(*json::decode(record.toStdString()), approve, reply), "text");
    }

    void body_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("entity"); // 0: none
        QTest::addColumn<QString>("body");
        // The note is trimmed before it is sent: "  fine  " goes out as "fine".
        QTest::newRow("approve with a note") << "leave" << true << "  fine  " << 0 << R"({"action":"approve","notes":"fine"})";
        // The same note lands under a different key depending on type and action. Approving an
        // expense claim sends it as override_reason; rejecting that claim, or approving a leave,
        // sends it as notes.
        QTest::newRow("approve a claim: the override reason") << "expense_claim" << true << "over, agreed" << 0
                                                              << R"({"action":"approve","override_reason":"over, agreed"})";
        QTest::newRow("reject a claim: notes") << "expense_claim" << false << "no receipt" << 0
                                               << R"({"action":"reject","notes":"no receipt"})";
        // A note that is blank after trimming leaves out both keys, so the server never receives
        // an empty reason.
        QTest::newRow("blank note: neither key") << "expense_claim" << true << "   " << 0 << R"({"action":"approve"})";
        QTest::newRow("approve with an entity") << "bonus" << true << "" << 2 << R"({"action":"approve","paying_entity_id":2})";
        // Entity 2 is passed in but must not show up in the body, since a paying entity goes with
        // an approval.
        QTest::newRow("never an entity with a rejection") << "bonus" << false << "no" << 2 << R"({"action":"reject","notes":"no"})";
    }
    void body() {
        QFETCH(QString, type);
        QFETCH(bool, approve);
        QFETCH(QString, note);
        QFETCH(int, entity);
        QFETCH(QString, body);
        const Json record = {{"type", type.toStdString()}, {"id", 1}};
        // The column is a plain int, so 0 stands for no choice and has to become nullopt here;
        // otherwise it would be passed on as an entity with the id 0.
        const std::optional<int64_t> chosen = entity ? std::optional<int64_t>(entity) : std::nullopt;
        QCOMPARE_JSON(approval_decisions::decisionBody(record, approve, note, chosen), *json::decode(body.toStdString()));
    }

    void confirmRules_data() {
        using Rules = approval_decisions::ConfirmRules;
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("enabled");
        std::vector<Rules> &rows = confirmCases();
        // The vector is static, so it is emptied before filling; the rows then count from 0 again
        // and no earlier sets remain in it.
        rows.clear();
        // The index is taken before the push, so it is the position the rules are about to occupy:
        // the first row stores 0 and finds confirmCases()[0]. Swapping the two statements would
        // shift each row by one.
        const auto add = [&rows](const char *name, Rules rules, bool enabled) {
            QTest::newRow(name) << int(rows.size()) << enabled;
            rows.push_back(std::move(rules));
        };
        const QString longNote(1001, QLatin1Char('x'));
        // This is the plain case that the later approvals vary. Designated initializers have to
        // follow the order in which the fields are declared, and a field left out keeps its
        // default, here an empty note and no extra requirement.
        add("approve without a note", {.approve = true, .canDecide = true}, true);
        add("reject without a note", {.approve = false, .canDecide = true}, false);
        add("reject with spaces only", {.approve = false, .canDecide = true, .note = QStringLiteral("   ")}, false);
        add("reject with a reason", {.approve = false, .canDecide = true, .note = QStringLiteral("No")}, true);
        // The raw note has 2 + 1000 + 1 = 1003 characters, but the limit applies to the trimmed
        // text, which has exactly 1000 and passes. The next row has 1001 and fails, although an
        // approval needs no note at all.
        add("1000 characters after trimming", {.approve = false, .canDecide = true, .note = QStringLiteral("  ") + QString(1000, QLatin1Char('x')) + QStringLiteral(" ")}, true);
        add("1001 characters", {.approve = true, .canDecide = true, .note = longNote}, false);
        // An approval normally goes through without a note; a requested override makes one
        // mandatory.
        add("override asked, no reason", {.approve = true, .canDecide = true, .overrideRequired = true}, false);
        add("override asked, a reason", {.approve = true, .canDecide = true, .note = QStringLiteral("ok"), .overrideRequired = true}, true);
        add("entity needed, none chosen", {.approve = true, .canDecide = true, .needsEntity = true}, false);
        add("entity needed, chosen", {.approve = true, .canDecide = true, .needsEntity = true, .entityId = 2}, true);
        // The entity requirement concerns approvals alone, so a rejection with a reason passes
        // without a choice.
        add("entity needed but rejecting", {.approve = false, .canDecide = true, .note = QStringLiteral("no"), .needsEntity = true}, true);
        // These last three take the plain approval from the first row and change one condition
        // each, so each condition is shown to block the confirmation without help from the others.
        add("submitting", {.approve = true, .submitting = true, .canDecide = true}, false);
        add("session closed", {.approve = true, .sessionClosed = true, .canDecide = true}, false);
        add("no longer decidable", {.approve = true, .canDecide = false}, false);
    }
    void confirmRules() {
        QFETCH(int, row);
        QTEST(approval_decisions::canConfirm(confirmCases()[size_t(row)]), "enabled");
    }

    // --- the queue --------------------------------------------------------------------------

    void queueSort_data() {
        QTest::addColumn<int>("sort");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("keys");
        using S = ApprovalQueueProxy::Sort;
        // a: 00:30Z written at +02:00; b: 01:10Z written at +01:00 (its text sorts first); c does not
        // parse; d equals a's instant written in UTC.
        QTest::newRow("submitted, latest first") << int(S::Submitted) << false
                                                 << QStringList{"x:5", "b:2", "a:1", "d:4"};
        // A time that does not parse ranks as the latest: x ends this order and leads the one
        // above. a and d are the same instant and keep the order of the source list in both
        // directions.
        QTest::newRow("submitted, earliest first") << int(S::Submitted) << true
                                                   << QStringList{"a:1", "d:4", "b:2", "x:5"};
        // Compared as text, "10" would come before "2" and b would precede a and d. x has no level
        // and ranks below the levels that are given.
        QTest::newRow("level as a number") << int(S::Level) << true << QStringList{"x:5", "a:1", "d:4", "b:2"};
        QTest::newRow("level, descending keeps ties in order") << int(S::Level) << false
                                                                << QStringList{"b:2", "a:1", "d:4", "x:5"};
        // Case does not matter: sam, Sam and SAM tie, so a, x and d follow Alex in the order of
        // the source list.
        QTest::newRow("requester, ties in order") << int(S::Requester) << true << QStringList{"b:2", "a:1", "x:5", "d:4"};
        // Descending does not mean the ascending list turned round. The tied a, x and d stay in
        // source order, where a reversal would give d, x, a.
        QTest::newRow("requester descending, ties in order") << int(S::Requester) << false
                                                             << QStringList{"a:1", "x:5", "d:4", "b:2"};
    }
    void queueSort() {
        QFETCH(int, sort);
        QFETCH(bool, ascending);
        Json items = Json::array({item("a", 1, "2025-10-26T02:30:00+02:00", 2, "sam"),
                                  item("b", 2, "2025-10-26T02:10:00+01:00", 10, "Alex"),
                                  item("x", 5, "not a time", 0, "Sam"),
                                  item("d", 4, "2025-10-26T00:30:00Z", 2, "SAM")});
        items[3]["submitted_at"] = "2025-10-26T00:30:00Z"; // same instant as a
        // The key is removed, not set to 0, so that x tests an entry for which the server gave no
        // level.
        items[2].erase("level");
        ApprovalQueueModel model;
        // The tester listens to the model's signals and reports inconsistencies as test failures.
        // It is attached before assign() so that the first filling is checked too; the proxy gets
        // its own before the sort changes.
        QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.assign(items);
        ApprovalQueueProxy proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSort(ApprovalQueueProxy::Sort(sort), ascending);
        QTEST(visibleKeys(proxy), "keys");
    }

    void queueSearchFilterAndUpdates() {
        ApprovalQueueModel model;
        QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The summary role returns whatever this callback builds, not the raw field. The "shown "
        // prefix makes that visible in the SummaryRole check further down.
        model.setSummaryText([](const Json &item) { return QStringLiteral("shown ") + JsonValues(item).text("summary"); });
        Json items = Json::array({{{"type", "leave"}, {"id", 1}, {"number", "LV-1"}, {"title", "Annual leave"}},
                                  {{"type", "expense_claim"}, {"id", 2}, {"title", "Taxi"}, {"amount", "184.20"}},
                                  {{"type", "bonus"}, {"id", 3}, {"title", "Delivery"}, {"summary", "For the RELEASE"},
                                   {"requester", {{"name", "Sam Rivera"}}}}});
        model.assign(items);
        ApprovalQueueProxy proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSort(ApprovalQueueProxy::Sort::Request, true);
        // The search text is trimmed and case is ignored: "  release " finds "RELEASE" in the
        // bonus's summary.
        proxy.setSearch(QStringLiteral("  release "));
        QCOMPARE(visibleKeys(proxy), QStringList{"bonus:3"});
        proxy.setSearch(QStringLiteral("expense claim")); // the type's name
        QCOMPARE(visibleKeys(proxy), QStringList{"expense_claim:2"});
        // Part of the amount is enough, and it is matched as sent: "184.2" is contained in
        // "184.20".
        proxy.setSearch(QStringLiteral("184.2")); // the raw amount
        QCOMPARE(visibleKeys(proxy), QStringList{"expense_claim:2"});
        proxy.setSearch(QStringLiteral("rivera"));
        QCOMPARE(visibleKeys(proxy), QStringList{"bonus:3"});
        // The search is cleared before the type filter is set, because "rivera" still in place
        // would hide the leave and the filter could not be judged alone.
        proxy.setSearch(QString());
        proxy.setTypeFilter(QStringLiteral("leave"));
        QCOMPARE(visibleKeys(proxy), QStringList{"leave:1"});
        proxy.setTypeFilter(QString());
        // By number: the two without one first, in the server's order.
        QCOMPARE(proxy.rowOfKey(QStringLiteral("bonus:3")), 1);
        // Index 2 is a row of the source model, where the bonus is third as assigned. In the
        // sorted proxy the same entry sits at row 1.
        QCOMPARE(model.data(model.index(2), ApprovalQueueModel::SummaryRole).toString(), QStringLiteral("shown For the RELEASE"));

        // A new list: one gone, one changed, one new, one listed twice; no reset.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // This drops leave:1, so the list becomes the claim, the bonus and then leave:9 twice,
        // four entries in all.
        items.erase(items.begin());
        items[0]["title"] = "Taxi and hotel";
        items.push_back({{"type", "leave"}, {"id", 9}});
        items.push_back({{"type", "leave"}, {"id", 9}, {"title", "again"}});
        model.assign(items);
        // The change has to arrive as row inserts, removals and data changes. A reset would make
        // attached views drop their selection and current item each time the queue is refreshed.
        QCOMPARE(resets.size(), 0);
        // The duplicate is kept as a row of its own and not merged: 2 remaining + 2 new = 4.
        // Looking up its key gives the first of the two, row 2.
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.rowOf(QStringLiteral("leave:9")), 2);
        QCOMPARE(model.data(model.index(0), ApprovalQueueModel::TitleRole).toString(), QStringLiteral("Taxi and hotel"));
        QCOMPARE(proxy.rowCount(), 4);
    }

    // --- paths ------------------------------------------------------------------------------

    void requestPaths_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "purchase_request" << "/api/v1/approvals/purchase_request/33";
        // The slashes are escaped as %2F, so the dots between them never form a path segment of
        // their own and the id stays the next segment after the type.
        QTest::newRow("a slash stays in the segment") << "leave/../../chat" << "/api/v1/approvals/leave%2F..%2F..%2Fchat/33";
        QTest::newRow("query and fragment") << "leave?x=1#y" << "/api/v1/approvals/leave%3Fx%3D1%23y/33";
        // Escaping does not help here: a dot is an ordinary character in a URL, so ".." would
        // remain a step up. Such a type is refused, as are "." and an empty one, which would leave
        // no segment. An empty path column marks these rows.
        QTest::newRow("a dot segment") << ".." << "";
        QTest::newRow("one dot") << "." << "";
        QTest::newRow("empty") << "" << "";
    }
    void requestPaths() {
        QFETCH(QString, type);
        QFETCH(QString, path);
        if (path.isEmpty()) {
            // Both builders have to refuse, since reading and deciding go through separate
            // functions.
            QVERIFY_THROWS_EXCEPTION(FormatException, approvals_api::requestPath(type, 33));
            QVERIFY_THROWS_EXCEPTION(FormatException, approvals_api::decidePath(type, 33));
            return;
        }
        QCOMPARE(approvals_api::requestPath(type, 33), path);
        QCOMPARE(approvals_api::decidePath(type, 33), path + QStringLiteral("/decide"));
    }

    void hostileTypesStayUnderTheRequestPath() {
        Signed demo;
        QCOMPARE(failureCode(approvals_api::readRequest(*demo.session, QStringLiteral("leave/12/../../../me"), 12)),
                 QStringLiteral("not_found"));
        // The log's last entry is the read just made, which shows the path as it went over the
        // wire, after the client has processed the URL too, and not merely as requestPath built
        // it.
        const FakeRequest sent = demo.workspace.server.requests().constLast();
        QCOMPARE(sent.path, QStringLiteral("/api/v1/approvals/leave%2F12%2F..%2F..%2F..%2Fme/12"));
        // The count is taken after the first read, so an unchanged count proves that the refused
        // type caused no traffic. The exception surfaces when the task is awaited, where
        // failureCode can catch it.
        const int before = int(demo.workspace.server.requests().size());
        QCOMPARE(failureCode(approvals_api::readRequest(*demo.session, QStringLiteral(".."), 12)),
                 QStringLiteral("format: ") + QString::fromUtf8(approvals_api::kUnknownRequest));
        QCOMPARE(int(demo.workspace.server.requests().size()), before); // nothing sent
    }

    // --- deciding against the test workspace ------------------------------------------------

    void twoLevelsReachTheNextApprover() {
        Signed demo;
        QVERIFY(demo.pendingKeys().size() >= 6);
        Json record = demo.read(QStringLiteral("purchase_request"), 33);
        QVERIFY(JsonValues(record).flag("can_decide"));
        QCOMPARE(JsonValues(record).number("level"), 1);
        // The held decisions belong to this object, which is looked up from the session, so a test
        // works with the one that of() gives for its session.
        ApprovalDecisions &decisions = ApprovalDecisions::of(*demo.session);
        const Json reply = wait(decisions.decide(*demo.session, record, true, QStringLiteral("go"), std::nullopt));
        QCOMPARE(JsonValues(reply).text("status"), QStringLiteral("pending_l2"));
        QCOMPARE(approval_decisions::decisionFeedback(record, true, reply),
                 QStringLiteral("PR-0033 approved at this level. Sent to the next approver."));
        // A proper answer leaves nothing uncertain, so nothing is held, even though the request as
        // a whole is still waiting for its second level.
        QVERIFY(!decisions.held(QStringLiteral("purchase_request:33")));
        QVERIFY(!demo.pendingKeys().contains("purchase_request:33"));

        // sam, signed in to the same workspace, now has it.
        const Session &samOnDemosWorkspace = demo.signedIn.signIn(demo.workspace, QStringLiteral("sam"));
        // pendingKeys() would ask as demo, so sam's list is read here through sam's own client.
        const Json samsList = wait(samOnDemosWorkspace.client().request(QLatin1String(approvals::kPendingPath)));
        bool found = false;
        for (const Json &pending : api::rows(JsonValues(samsList).value("items")))
            found = found || approval_records::approvalKey(pending) == QLatin1String("purchase_request:33");
        QVERIFY(found);
    }

    void serverRounds_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("code");
        // Each row leaves out something the server insists on, or names a request demo can read
        // but not decide. None of it is stopped on this side: the expected codes are bare, without
        // the "format: " prefix.
        QTest::newRow("claim over its limit") << "expense_claim" << 7 << true << "" << "override_required";
        QTest::newRow("bonus without an entity") << "bonus" << 41 << true << "" << "entity_required";
        QTest::newRow("rejection without a reason") << "leave" << 12 << false << "" << "notes_required";
        QTest::newRow("not this user's") << "leave" << 301 << true << "" << "not_pending";
    }
    void serverRounds() {
        QFETCH(QString, type);
        QFETCH(int, id);
        QFETCH(bool, approve);
        QFETCH(QString, note);
        Signed demo;
        const Json record = demo.read(type, id);
        ApprovalDecisions &decisions = ApprovalDecisions::of(*demo.session);
        // A refusal that carries a code is a definite answer: the decision was not recorded. That
        // is the difference from a lost reply, after which the outcome is unknown and the attempt
        // stays held.
        QTEST(failureCode(decisions.decide(*demo.session, record, approve, note, std::nullopt)), "code");
        // Refused: nothing held, the next attempt goes out under a new key.
        QVERIFY(!decisions.held(approval_records::approvalKey(record)));
    }

    void overrideAndEntityRoundsThenSucceed() {
        Signed demo;
        ApprovalDecisions &decisions = ApprovalDecisions::of(*demo.session);
        const Json claim = demo.read(QStringLiteral("expense_claim"), 7);
        // Claim 7 is refused with override_required when the note is empty; with a note the
        // approval goes through, because the text is sent as override_reason.
        const Json claimReply = wait(decisions.decide(*demo.session, claim, true, QStringLiteral("Client paid late"), std::nullopt));
        QCOMPARE(JsonValues(claimReply).text("status"), QStringLiteral("approved"));
        // This has to be checked before the bonus is decided, since constLast() would then be the
        // bonus's request.
        QCOMPARE_JSON(demo.decisions().constLast().json, Json({{"action", "approve"}, {"override_reason", "Client paid late"}}));
        const Json bonus = demo.read(QStringLiteral("bonus"), 41);
        QCOMPARE(JsonValues(bonus).list("entities").size(), size_t(3));
        // Bonus 41 ends in entity_required without a choice. Passing 2 as the entity completes it,
        // with no note needed.
        QCOMPARE(JsonValues(wait(decisions.decide(*demo.session, bonus, true, QString(), 2))).text("status"),
                 QStringLiteral("approved"));
    }

    void repeatedKeyRecordsOneDecision() {
        Signed demo;
        const Json record = demo.read(QStringLiteral("leave"), 12);
        const Json body = {{"action", "approve"}};
        // The requests go straight through the client instead of ApprovalDecisions, so that the
        // test picks the key itself. The options are moved into each call, which is why the second
        // attempt builds its own with the same "k-1".
        RequestOptions first{.method = QStringLiteral("POST"), .body = body, .requestId = QStringLiteral("k-1")};
        const Json reply = wait(demo.session->client().request(QStringLiteral("/api/v1/approvals/leave/12/decide"), std::move(first)));
        RequestOptions again{.method = QStringLiteral("POST"), .body = body, .requestId = QStringLiteral("k-1")};
        // The repeat gets the first reply again and not not_pending, although the leave is already
        // approved by then. The key makes the difference, as "k-2" below shows with the same body.
        QCOMPARE_JSON(wait(demo.session->client().request(QStringLiteral("/api/v1/approvals/leave/12/decide"), std::move(again))), reply);
        const Json after = demo.read(QStringLiteral("leave"), 12);
        QCOMPARE(JsonValues(after).text("status"), QStringLiteral("approved"));
        // The first step of the ladder must show the approval as well, not just the request's
        // overall status.
        QCOMPARE(JsonValues(JsonValues(after).list("ladder")[0]).text("status"), QStringLiteral("approved"));
        // A new key on a decided request is refused.
        RequestOptions other{.method = QStringLiteral("POST"), .body = body, .requestId = QStringLiteral("k-2")};
        QCOMPARE(failureCode(demo.session->client().request(QStringLiteral("/api/v1/approvals/leave/12/decide"), std::move(other))),
                 QStringLiteral("not_pending"));
    }

    // The uncertain attempt outlives the dialog that sent it: deciding the request again resends
    // the same body under the same key, and the slow first attempt counts once.
    void uncertainDecisionIsHeldPerRequest() {
        Signed demo;
        // The first attempt is recorded by the workspace, but its answer is lost.
        bool lose = true;
        // The wildcards stand for type and id, so one route serves both the leave and the purchase
        // order. lose is captured by reference: flipping it later switches between the 502 given
        // here and the workspace's own handling.
        demo.workspace.server.route("POST", QStringLiteral("/api/v1/approvals/*/*/decide"), [&lose](const FakeRequest &) {
            if (!lose) return FakeReply::pass();
            return FakeReply::json({{"message", "Bad gateway"}}, 502);
        });
        ApprovalDecisions &decisions = ApprovalDecisions::of(*demo.session);
        const QString key = QStringLiteral("leave:12");
        const Json record = demo.read(QStringLiteral("leave"), 12);
        // The 502 body has a message but no code, so the client reports request_failed. That says
        // nothing about whether the decision was recorded, so the attempt has to be kept.
        QCOMPARE(failureCode(decisions.decide(*demo.session, record, true, QStringLiteral("enjoy"), std::nullopt)),
                 QStringLiteral("request_failed"));
        // This is a copy, so it can still be read after the decision is no longer held. It has
        // what a reopened dialog needs to repeat the attempt: action, note, entity and the level
        // at which it was made.
        const std::optional<HeldDecision> held = decisions.held(key);
        QVERIFY(held);
        QVERIFY(held->approve);
        QCOMPARE(held->note, QStringLiteral("enjoy"));
        QCOMPARE(held->level, 1);
        // Still the user's at the same level: nothing settles it.
        QVERIFY(!decisions.settle(key, demo.read(QStringLiteral("leave"), 12)));

        // Another try (a dialog opened again) sends what is held, under the same key.
        lose = false;
        // The arguments come from the held copy because a retry has to match it; other values
        // would be refused, as the purchase order shows below.
        const Json reply = wait(decisions.decide(*demo.session, record, held->approve, held->note, held->entityId));
        QCOMPARE(JsonValues(reply).text("status"), QStringLiteral("approved"));
        const QList<FakeRequest> sent = demo.decisions();
        QCOMPARE(sent.size(), 2);
        // With the same key the server can recognise the retry as the same decision. An equal body
        // matters as well, since one key should not stand for two different decisions.
        QCOMPARE(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
        QCOMPARE_JSON(sent[1].json, sent[0].json);
        QVERIFY(!decisions.held(key));

        // A decision that changes what is held is refused while it is uncertain.
        lose = true;
        const Json order = demo.read(QStringLiteral("purchase_order"), 21);
        QCOMPARE(failureCode(decisions.decide(*demo.session, order, true, QString(), std::nullopt)), QStringLiteral("request_failed"));
        // The approval may already have been recorded, so turning it into a rejection could
        // produce two opposite decisions. It is refused with a FormatException, and the original
        // attempt stays held for a retry.
        QVERIFY(failureCode(decisions.decide(*demo.session, order, false, QStringLiteral("no"), std::nullopt))
                    .startsWith(QStringLiteral("format: Retry the previous action")));
        QVERIFY(decisions.held(QStringLiteral("purchase_order:21")));
    }

    // A fresh read that shows the request moved on settles what was held, and a later decision
    // goes out under a new key.
    void freshReadSettlesTheHeldDecision() {
        Signed demo;
        bool lose = true;
        // A 504 is treated like the 502 in the test above: no answer from the workspace, so the
        // outcome is open and the approval is held.
        demo.workspace.server.route("POST", QStringLiteral("/api/v1/approvals/*/*/decide"), [&lose](const FakeRequest &) {
            return lose ? FakeReply::json({{"message", "Timeout"}}, 504) : FakeReply::pass();
        });
        ApprovalDecisions &decisions = ApprovalDecisions::of(*demo.session);
        const QString key = QStringLiteral("purchase_request:33");
        const Json record = demo.read(QStringLiteral("purchase_request"), 33);
        QCOMPARE(failureCode(decisions.decide(*demo.session, record, true, QString(), std::nullopt)), QStringLiteral("request_failed"));
        QVERIFY(decisions.held(key));
        // The decision went through after all (the slow first attempt, or another device).
        lose = false;
        // This bypasses ApprovalDecisions and uses a key of its own, so the request moves on while
        // the object still holds its earlier attempt and knows nothing of the new one.
        RequestOptions direct{.method = QStringLiteral("POST"), .body = Json({{"action", "approve"}}),
                              .requestId = QStringLiteral("elsewhere")};
        wait(demo.session->client().request(approvals_api::decidePath(QStringLiteral("purchase_request"), 33), std::move(direct)));
        const Json fresh = demo.read(QStringLiteral("purchase_request"), 33);
        // This is the sign that the request has moved on: demo approved the first level and can no
        // longer decide. In the test above the same kind of read still showed the leave open at
        // level 1, and settle() returned false.
        QVERIFY(!JsonValues(fresh).flag("can_decide"));
        // settle() returns whether it released something. The first call does and clears the key;
        // the second, with the same record, finds nothing held and returns false.
        QVERIFY(decisions.settle(key, fresh));
        QVERIFY(!decisions.held(key));
        QVERIFY(!decisions.settle(key, fresh));
    }
};

ORVEL_TEST(ApprovalsTest)
#include "approvals_test.moc"
