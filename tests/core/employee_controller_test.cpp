// The staff records controller against the fake workspace: loads with their generations and the
// reads that empty the records, the account's gate, and the actions: the fresh read first, the
// plain write, the read after it, the failure table and the refusals said before anything runs.

#include "core/account/session.h"
#include "core/base/errors.h"
#include "core/employee/employee_controller.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;
using testing_support::failureOf;
using testing_support::wait;
using testing_support::waitUntil;

namespace {

const QString kWarnings = QStringLiteral("/api/v1/me/warnings");
const QString kShifts = QStringLiteral("/api/v1/me/shifts");
const QString kAppraisals = QStringLiteral("/api/v1/me/appraisals");
// The wording for a request that got no answer at all. Tests compare it literally, so it must
// match the client's text to the letter.
const QString kUnreachable = QStringLiteral("Unable to reach your workspace. Check your connection and try again.");

QString text(const char *value) { return QString::fromUtf8(value); }

// Replaces whatever gates the default account has, so the result holds either the permission of
// every area or none.
Json gatedMe(bool withGates = true) {
    Json me = session_testing::defaultMe();
    me["gates"] = Json::array();
    if (withGates)
        for (EmployeeArea area : employee::kAreas) me["gates"].push_back(employee::permission(area).toStdString());
    return me;
}

// One warning with the id the action tests use. The id is a Json value so that a test can send it
// as text, and another id, such as 99, marks a copy that must be told apart.
Json warnings(bool canAcknowledge, const Json &id = 12) {
    return {{"warnings", {{{"id", id}, {"subject", "Late"}, {"can_acknowledge", canAcknowledge}}}}};
}

// The error shape of the server. The message is what the tests expect to see in the controller's
// error line.
FakeReply failing(int status, const char *message) {
    return FakeReply::json({{"code", "refused"}, {"message", message}}, status);
}

struct Fixture : session_testing::Fixture {
    // Signs in with the wanted gates at once, so a test starts with an open session.
    explicit Fixture(bool withGates = true) { open(gatedMe(withGates)); }

    // The controller is built on this fixture's session, so declare the fixture first and let it
    // outlive the controller.
    std::unique_ptr<EmployeeController> controller(EmployeeArea area) {
        return std::make_unique<EmployeeController>(*session, area);
    }

    // The requests to the staff records' paths (the session's own calls left out).
    QList<FakeRequest> ours(const QByteArray &method = {}) const {
        QList<FakeRequest> out;
        for (const FakeRequest &request : server.requests()) {
            // The session's own path is the bare prefix and would match as well, hence the second
            // condition. An empty method lets requests of any method through.
            const bool records = request.path.startsWith(QLatin1String("/api/v1/me/")) &&
                                 request.path != QLatin1String("/api/v1/me/");
            if (records && (method.isEmpty() || request.method == method)) out << request;
        }
        return out;
    }
};

// Runs the task on its own; the holder says once it has ended and with which failure.
struct Running {
    // Set last, after failure has its final value. Once this is true, an empty failure means the
    // task succeeded.
    bool ended = false;
    QString failure;
};
// For tests that must act while the task is still under way; wait would not return before its end.
std::shared_ptr<Running> started(QCoro::Task<> task) {
    auto state = std::make_shared<Running>();
    // The task and the state are passed as parameters because a coroutine keeps its parameters in
    // its own frame. Captures would live in the temporary lambda, which is gone after this
    // statement.
    async::spawn([](QCoro::Task<> running, std::shared_ptr<Running> state) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (...) {
            // Turns the exception into the text a user would see, so tests compare wording and not
            // types.
            state->failure = api::errorText(std::current_exception());
        }
        state->ended = true;
    }(std::move(task), state));
    return state;
}

} // namespace

// In most tests the order of events is forced by replies with a delay and by waiting until the
// fake server has counted a request, not by timing alone.
class EmployeeControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void areaTexts_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("actions");
        // The area travels as an int and is cast back in the test. The last column is true for the
        // three areas that accept an action: warnings, shifts and appraisals.
        QTest::newRow("payslips") << int(EmployeeArea::Payslips) << "Payslips" << "/api/v1/me/payslips"
                                  << "view-my-payslips" << false;
        QTest::newRow("benefits") << int(EmployeeArea::Benefits) << "Benefits" << "/api/v1/me/benefits"
                                  << "view-benefits-self" << false;
        QTest::newRow("warnings") << int(EmployeeArea::Warnings) << "Warnings" << "/api/v1/me/warnings"
                                  << "view-warnings-self" << true;
        QTest::newRow("learning") << int(EmployeeArea::Learning) << "Learning" << "/api/v1/me/learning"
                                  << "view-learning-self" << false;
        QTest::newRow("shifts") << int(EmployeeArea::Shifts) << "Shifts" << "/api/v1/me/shifts"
                                << "view-shifts-self" << true;
        QTest::newRow("contracts") << int(EmployeeArea::Contracts) << "Contracts" << "/api/v1/me/contracts"
                                   << "view-contracts-self" << false;
        QTest::newRow("appraisals") << int(EmployeeArea::Appraisals) << "Appraisals" << "/api/v1/me/appraisals"
                                    << "view-appraisals-self" << true;
    }
    void areaTexts() {
        QFETCH(int, area);
        QFETCH(QString, title);
        QFETCH(QString, path);
        QFETCH(QString, permission);
        QFETCH(bool, actions);
        const auto value = EmployeeArea(area);
        QCOMPARE(employee::title(value), title);
        QCOMPARE(employee::path(value), path);
        QCOMPARE(employee::permission(value), permission);
        QCOMPARE(employee::acceptsActions(value), actions);
        // The id must lead back to the same area, so the two lookups cannot drift apart.
        QCOMPARE(employee::areaOfApp(employee::id(value)), std::optional(value));
        QCOMPARE(employee::areaOfApp(title), std::nullopt); // the title is not an application id
    }

    void reloadReadsTheArea() {
        Fixture fixture;
        fixture.server.route("GET", kShifts, FakeReply::json({{"open", Json::array({{{"id", 1}}})}}));
        auto records = fixture.controller(EmployeeArea::Shifts);
        QSignalSpy changed(records.get(), &EmployeeController::changed);
        // The task runs up to its first wait inside this call, which is why the flag and the first
        // signal can be checked on the next lines without running events.
        auto loading = started(records->reload());
        QVERIFY(records->loading()); // set before the request goes
        QCOMPARE(changed.size(), 1);
        QVERIFY(waitUntil([&] { return loading->ended; }, "the load"));
        QVERIFY(!records->loading());
        QCOMPARE(records->error(), QString());
        QCOMPARE_JSON(records->data(), (Json{{"open", Json::array({{{"id", 1}}})}}));
        // One signal when the load starts and one for its outcome; data, error and the loading
        // flag change together under the second.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(fixture.ours().size(), 1);
    }

    // A refused read empties the records; a failure to reach the server keeps what was shown.
    void reloadFailures_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<QString>("error");
        // The rule is set by the status: 401, 403 and 404 empty the records, whereas a 500 or a
        // lost connection leaves the last good copy in place. In all five rows the error is
        // recorded.
        QTest::newRow("401") << failing(401, "Signed out.") << true << "Signed out.";
        QTest::newRow("403") << failing(403, "Not yours.") << true << "Not yours.";
        QTest::newRow("404") << failing(404, "No such area.") << true << "No such area.";
        QTest::newRow("500") << failing(500, "Broken.") << false << "Broken.";
        QTest::newRow("no connection") << FakeReply::drop() << false << kUnreachable;
    }
    void reloadFailures() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, emptied);
        QFETCH(QString, error);
        Fixture fixture;
        fixture.server.route("GET", kWarnings, FakeReply::json(warnings(true)));
        auto records = fixture.controller(EmployeeArea::Warnings);
        // A good read first, so that there is something to keep or to empty. The second route call
        // then replaces the answer for the same path.
        wait(records->reload());
        fixture.server.route("GET", kWarnings, reply);
        wait(records->reload());
        QCOMPARE(records->error(), error);
        QCOMPARE_JSON(records->data(), emptied ? Json::object() : warnings(true));
        QVERIFY(!records->loading());
        // The next good read clears the error.
        fixture.server.route("GET", kWarnings, FakeReply::json(warnings(false)));
        wait(records->reload());
        QCOMPARE(records->error(), QString());
        QCOMPARE_JSON(records->data(), warnings(false));
    }

    void withoutTheGateNothingIsRead() {
        // The account is signed in but holds no gate, so it is the permission alone that stops the
        // calls below.
        Fixture fixture(false);
        auto records = fixture.controller(EmployeeArea::Payslips);
        QVERIFY_THROWS_EXCEPTION(FormatException, records->checkAccess());
        // Unlike checkAccess, reload does not throw: it ends normally and leaves the reason in
        // error().
        wait(records->reload());
        QCOMPARE(records->error(), text(employee::kUnavailable));
        QCOMPARE_JSON(records->data(), Json::object());
        QVERIFY(!records->loading());
        // Payslips takes no actions either, yet the message is the one for missing access, so
        // access is checked before the read-only rule.
        QCOMPARE(failureOf(records->act(1, {})), text(employee::kUnavailable));
        QVERIFY(fixture.ours().isEmpty());
    }

    // The later load wins whichever reply arrives last; dispose and the session's close drop replies.
    void staleRepliesAreDropped_data() {
        QTest::addColumn<QString>("then"); // "reload", "dispose" or "close"
        QTest::newRow("a later load") << "reload";
        QTest::newRow("disposed") << "dispose";
        QTest::newRow("signed out") << "close";
    }
    void staleRepliesAreDropped() {
        QFETCH(QString, then);
        Fixture fixture;
        int served = 0;
        // The first request gets a slow reply with the older state and later ones a quick reply
        // with the newer, so the replies arrive in the reverse order of the requests.
        fixture.server.route("GET", kWarnings, [&served](const FakeRequest &) {
            ++served;
            // The first reply is slow and says the warning can still be acknowledged.
            return served == 1 ? FakeReply::json(warnings(true)).delayed(150ms) : FakeReply::json(warnings(false));
        });
        auto records = fixture.controller(EmployeeArea::Warnings);
        QSignalSpy changed(records.get(), &EmployeeController::changed);
        auto first = started(records->reload());
        // The slow request must have reached the server before the next step. Otherwise the second
        // load could be served as number one and get the slow answer itself.
        QVERIFY(waitUntil([&] { return served == 1; }, "the first read"));
        if (then == QLatin1String("reload")) {
            wait(records->reload());
            QCOMPARE_JSON(records->data(), warnings(false));
        } else if (then == QLatin1String("dispose")) {
            records->dispose();
            QVERIFY(records->disposed());
        } else {
            wait(fixture.session->close());
        }
        // Counted after the interrupting step, because a reload sends signals of its own. From
        // here on not one more may come.
        const qsizetype heard = changed.size();
        // A dropped reply still lets its task finish, so a caller that awaits the old load is not
        // left hanging.
        QVERIFY(waitUntil([&] { return first->ended; }, "the slow read"));
        QCOMPARE(changed.size(), heard); // the stale reply neither applies nor notifies
        // After dispose or close the records are empty, as the only reply with data came too late
        // to be applied.
        QCOMPARE_JSON(records->data(), then == QLatin1String("reload") ? warnings(false) : Json::object());
        // Once disposed or signed out nothing is read any more.
        if (then != QLatin1String("reload")) {
            // reload returns quietly here: no request, no signal and no exception.
            wait(records->reload());
            QCOMPARE(served, 1);
            QCOMPARE(changed.size(), heard);
        }
    }

    // The failure table of an action: where it failed decides what stays shown and what is said.
    void actFailures_data() {
        // A row scripts the three requests of an action in order: the fresh read, the write and
        // the read after it. posts is 0 when the action must stop before the write, and shown
        // names the reply whose records remain at the end.
        QTest::addColumn<FakeReply>("fresh");
        QTest::addColumn<FakeReply>("write");
        QTest::addColumn<FakeReply>("after");
        QTest::addColumn<int>("posts");
        QTest::addColumn<QString>("shown"); // "before", "fresh", "after" or "none"
        QTest::addColumn<QString>("error");
        const FakeReply ok = FakeReply::json(Json::object());
        const FakeReply offered = FakeReply::json(warnings(true));
        const FakeReply done = FakeReply::json(warnings(false));
        QTest::newRow("done") << offered << ok << done << 1 << "after" << "";
        // The copy on screen may be old, so the fresh one decides. It no longer offers the
        // acknowledgement, nothing is sent, and the fresh records stay to show why.
        QTest::newRow("no longer offered") << done << ok << done << 0 << "fresh"
                                           << text(employee::kNoLongerAvailable);
        QTest::newRow("record gone") << FakeReply::json({{"warnings", Json::array()}}) << ok << done << 0 << "fresh"
                                     << text(employee::kNoLongerAvailable);
        // The caller passes the number 12 and the record carries "12"; the two must be matched as
        // the same id.
        QTest::newRow("id as text matches") << FakeReply::json(warnings(true, "12")) << ok << done << 1 << "after"
                                            << "";
        // A refused fresh read empties the records just as a refused reload does, while the 502 in
        // the next row keeps the copy from before. In both cases the write is never sent.
        QTest::newRow("fresh read refused") << failing(404, "No such area.") << ok << done << 0 << "none"
                                            << "No such area.";
        QTest::newRow("fresh read failed") << failing(502, "Bad gateway.") << ok << done << 0 << "before"
                                           << "Bad gateway.";
        // A 422 is a clear no, so the server's own words are said without a prefix. The records
        // are emptied all the same, since they were read before the write was tried.
        QTest::newRow("write refused") << offered << failing(422, "Already acknowledged.") << done << 1 << "none"
                                       << "Already acknowledged.";
        // With no answer the write may or may not have taken effect, so the text says it is
        // unconfirmed and then gives the cause. A 500 and an unreadable answer leave the same
        // doubt and get the same prefix.
        QTest::newRow("write unanswered") << offered << FakeReply::drop() << done << 1 << "none"
                                          << text(employee::kUnconfirmed) + kUnreachable;
        QTest::newRow("write failed on the server") << offered << failing(500, "Broken.") << done << 1 << "none"
                                                    << text(employee::kUnconfirmed) + "Broken.";
        QTest::newRow("write answered unreadably") << offered << FakeReply::text("<html>") << done << 1 << "none"
                                                   << text(employee::kUnconfirmed) + api::invalidResponseMessage();
        // The write did succeed, so the message must not sound like a failed action; it says so
        // and adds why the refresh failed. A 503 empties the records here, unlike in a plain
        // reload, because the copy at hand dates from before the write.
        QTest::newRow("read after the write failed") << offered << ok << failing(503, "Busy.") << 1 << "none"
                                                     << text(employee::kSavedRefresh) + "Busy.";
    }
    void actFailures() {
        QFETCH(FakeReply, fresh);
        QFETCH(FakeReply, write);
        QFETCH(FakeReply, after);
        QFETCH(int, posts);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        Fixture fixture;
        // Id 99 appears in no other reply, so if it is shown at the end the records were left
        // untouched.
        const Json before = warnings(true, 99);
        fixture.server.route("GET", kWarnings, FakeReply::json(before));
        auto records = fixture.controller(EmployeeArea::Warnings);
        wait(records->reload());
        int reads = 0;
        // Set after the first load, so that load is not counted: read 1 is the fresh copy and read
        // 2 the one after the write.
        fixture.server.route("GET", kWarnings, [&](const FakeRequest &) { return ++reads == 1 ? fresh : after; });
        fixture.server.route("POST", kWarnings + QStringLiteral("/12/acknowledge"), write);
        QSignalSpy changed(records.get(), &EmployeeController::changed);

        // The empty text stands for success, as in the row "done", so one comparison covers both
        // outcomes.
        QCOMPARE(failureOf(records->act(12, QStringLiteral("Noted"))), error);
        QCOMPARE(records->error(), error); // the line the caller shows is the one recorded
        QVERIFY(!records->busy());
        QVERIFY(!records->loading());
        QCOMPARE(fixture.ours("POST").size(), posts);
        // Builds the expected records from the very replies the server gave. Only rows whose reply
        // is valid JSON name "fresh" or "after", so decode has a value to dereference.
        const Json expected = shown == QLatin1String("before")  ? before
                              : shown == QLatin1String("none") ? Json::object()
                              : shown == QLatin1String("fresh") ? *json::decode(fresh.body)
                                                                : *json::decode(after.body);
        QCOMPARE_JSON(records->data(), expected);
        QVERIFY(changed.size() >= 2); // busy on, then the outcome
    }

    // The write is a plain request: no idempotency key; notes trimmed, and only for warnings.
    void actRequests_data() {
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::newRow("warning, notes trimmed") << int(EmployeeArea::Warnings) << "  Read it.\n" << kWarnings + "/12/acknowledge"
                                                << R"({"notes":"Read it."})";
        // Blank notes are trimmed to nothing but the key is still sent; a warning's body has notes
        // in it either way.
        QTest::newRow("warning, blank notes") << int(EmployeeArea::Warnings) << " \t " << kWarnings + "/12/acknowledge"
                                              << R"({"notes":""})";
        // For appraisals and shifts the caller's notes are dropped and the body is an empty
        // object.
        QTest::newRow("appraisal, notes left out") << int(EmployeeArea::Appraisals) << "Fine" << kAppraisals + "/12/acknowledge"
                                                   << "{}";
        QTest::newRow("open shift") << int(EmployeeArea::Shifts) << "Mine" << kShifts + "/12/claim" << "{}";
    }
    void actRequests() {
        QFETCH(int, area);
        QFETCH(QString, notes);
        QFETCH(QString, path);
        QFETCH(QString, body);
        Fixture fixture;
        fixture.server.route("GET", kWarnings, FakeReply::json(warnings(true)));
        // The flag comes as the number 1 and not as true, and must still count as offered.
        fixture.server.route("GET", kAppraisals,
                             FakeReply::json({{"appraisals", {{{"id", 12}, {"can_acknowledge", 1}}}}}));
        // An assigned shift of the same id does not count: only the open list offers the claim.
        fixture.server.route("GET", kShifts,
                             FakeReply::json({{"assigned", {{{"id", 12}, {"is_open", false}}}},
                                              {"open", {{{"id", 12}, {"is_open", true}}}}}));
        fixture.server.route("POST", path, FakeReply::json({{"ok", true}}));
        auto records = fixture.controller(EmployeeArea(area));
        // No reload comes before this, so an action does not depend on records already loaded: its
        // own fresh read is enough.
        wait(records->act(12, notes));
        const QList<FakeRequest> sent = fixture.ours();
        QCOMPARE(sent.size(), 3); // the fresh read, the write, the read after it
        // The write lies between the two reads. Sent first, it could act on a record no longer
        // offered; sent last, the controller would keep showing the old state.
        QCOMPARE(sent.at(1).method, QByteArray("POST"));
        QCOMPARE(sent.at(1).path, path);
        QCOMPARE_JSON(sent.at(1).json, *json::decode(body.toUtf8()));
        QVERIFY(!sent.at(1).hasHeader("Idempotency-Key"));
        QCOMPARE(records->error(), QString());
    }

    // The counterpart of the open shift row above: being in the open list is not enough, the
    // entry's own flag must be true as well.
    void claimNeedsTheOpenFlag() {
        Fixture fixture;
        // The true flag is put on the assigned shift with the same id, so a search through both
        // lists would wrongly find a match and send the claim.
        fixture.server.route("GET", kShifts,
                             FakeReply::json({{"assigned", {{{"id", 12}, {"is_open", true}}}},
                                              {"open", {{{"id", 12}, {"is_open", false}}}}}));
        auto records = fixture.controller(EmployeeArea::Shifts);
        QCOMPARE(failureOf(records->act(12, {})), text(employee::kNoLongerAvailable));
        QVERIFY(fixture.ours("POST").isEmpty());
    }

    // Refusals before anything runs are said (a caller that heard nothing would take the record as
    // acknowledged) and leave the state as it was.
    void refusedBeforeStarting_data() {
        QTest::addColumn<QString>("state"); // "busy", "disposed", "signed out", "read only"
        QTest::addColumn<QString>("error");
        QTest::newRow("an action runs") << "busy" << text(employee::kInProgress);
        QTest::newRow("disposed") << "disposed" << text(employee::kUnavailable);
        QTest::newRow("signed out") << "signed out" << text(employee::kUnavailable);
        // Contracts is an area the account may read but not act on, so this message differs from
        // the one for missing access.
        QTest::newRow("read-only area") << "read only" << text(employee::kReadOnly);
    }
    void refusedBeforeStarting() {
        QFETCH(QString, state);
        QFETCH(QString, error);
        Fixture fixture;
        fixture.server.route("GET", kWarnings, FakeReply::json(warnings(true)));
        fixture.server.route("GET", QStringLiteral("/api/v1/me/contracts"), FakeReply::json({{"contracts", Json::array()}}));
        auto records =
            fixture.controller(state == QLatin1String("read only") ? EmployeeArea::Contracts : EmployeeArea::Warnings);
        // Loads once before the state is set up, so there are records to compare and the error is
        // empty when the refusal comes.
        wait(records->reload());
        std::shared_ptr<Running> first;
        if (state == QLatin1String("busy")) {
            // The delayed fresh read holds the first action open for 100 ms, long enough for the
            // second call to meet it.
            fixture.server.route("GET", kWarnings, FakeReply::json(warnings(true)).delayed(100ms));
            fixture.server.route("POST", kWarnings + QStringLiteral("/12/acknowledge"), FakeReply::json(Json::object()));
            // The action marks itself busy before its first wait, so the flag is already up when
            // this call returns.
            first = started(records->act(12, {}));
            QVERIFY(records->busy());
        } else if (state == QLatin1String("disposed")) {
            records->dispose();
        } else if (state == QLatin1String("signed out")) {
            wait(fixture.session->close());
        }
        const qsizetype sentBefore = fixture.ours().size();
        const Json shown = records->data();
        // Created only now, so signals from the load, the first action or the sign-out are not
        // counted against the refusal.
        QSignalSpy changed(records.get(), &EmployeeController::changed);
        // The refusal reaches the caller as an exception but is not recorded: no signal, the same
        // records and an empty error(). A failure after the action has started is recorded as
        // well, as actFailures checks.
        QCOMPARE(failureOf(records->act(12, QStringLiteral("again"))), error);
        QCOMPARE(changed.size(), 0);
        QCOMPARE_JSON(records->data(), shown);
        QCOMPARE(records->error(), QString());
        if (first) {
            // A reload asked for while the action runs does nothing either.
            wait(records->reload());
            QVERIFY(!records->loading());
            QVERIFY(waitUntil([&] { return first->ended; }, "the first action"));
            QCOMPARE(first->failure, QString());
            // One write, although two were asked for: the refused call was not queued behind the
            // first.
            QCOMPARE(fixture.ours("POST").size(), 1);
            QCOMPARE(fixture.ours("GET").size(), 3); // the first load, the action's two reads, no reload
        } else {
            QCOMPARE(fixture.ours().size(), sentBefore);
        }
    }

    // An action makes a load still running stale: its reply no longer replaces the fresh copy.
    void actionOutrunsARunningLoad() {
        Fixture fixture;
        int served = 0;
        // The load's reply carries id 99 and takes 200 ms, while the action's two reads carry id
        // 12 and come at once. Which id remains tells whose reply was applied last.
        fixture.server.route("GET", kWarnings, [&served](const FakeRequest &) {
            ++served;
            return served == 1 ? FakeReply::json(warnings(true, 99)).delayed(200ms) : FakeReply::json(warnings(true));
        });
        fixture.server.route("POST", kWarnings + QStringLiteral("/12/acknowledge"), FakeReply::json(Json::object()));
        auto records = fixture.controller(EmployeeArea::Warnings);
        auto loading = started(records->reload());
        // Without this wait the action's fresh read could be the first request served and receive
        // the slow reply meant for the load.
        QVERIFY(waitUntil([&] { return served == 1; }, "the load's read"));
        wait(records->act(12, {}));
        // The action takes over from the load and clears its flag, although the load's reply is
        // still on its way.
        QVERIFY(!records->loading());
        QVERIFY(waitUntil([&] { return loading->ended; }, "the slow load"));
        // Checked after the slow load has ended, when id 99 has had its chance to overwrite the
        // newer records.
        QCOMPARE_JSON(records->data(), warnings(true));
        QVERIFY(!records->loading());
    }

    // Signed out while the fresh copy is read: the caller hears that the action did not happen.
    void signedOutDuringTheAction() {
        Fixture fixture;
        // The delay leaves time to close the session between the fresh read's request and its
        // reply.
        fixture.server.route("GET", kWarnings, FakeReply::json(warnings(true)).delayed(150ms));
        auto records = fixture.controller(EmployeeArea::Warnings);
        auto acting = started(records->act(12, {}));
        QVERIFY(waitUntil([&] { return !fixture.ours().isEmpty(); }, "the fresh read"));
        wait(fixture.session->close());
        QVERIFY(waitUntil([&] { return acting->ended; }, "the action"));
        // Only that something is said is checked, not the wording. An empty text would read as
        // success to a caller.
        QVERIFY(!acting->failure.isEmpty());
        // The busy flag must come down on this path too, or it would stay up with no action
        // running.
        QVERIFY(!records->busy());
        // The write waits for the fresh copy, so a sign-out before that reply means it is never
        // sent.
        QVERIFY(fixture.ours("POST").isEmpty());
    }
};

ORVEL_TEST(EmployeeControllerTest)
#include "employee_controller_test.moc"
