// The local test workspace as the README has it tried: the built program started on its own, with
// its default arguments (but a free port), on a machine with no display, and the client signing
// the seeded user demo in to it over HTTP. With --state it keeps sign-ins, mail and drafts across a
// restart: a client stays signed in, and a message queued while it was stopped goes out once.

#include "build_paths.h"
#include "core/base/api.h"
#include "core/mail/mail_composition.h"
#include "core/mail/mail_draft_store.h"
#include "core/mail/mail_outbox.h"
#include "fetch.h"
#include "json_compare.h"
#include "mail_page.h"
#include "signed_in.h"
#include "test_registry.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <vector>

namespace {

// A port nothing listens on right now.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// The arguments of a program on a free port keeping its state in the folder.
QStringList keptIn(const QString &folder) {
    return {QStringLiteral("--port"), QString::number(freePort()), QStringLiteral("--state"), folder};
}

// The program, stopped (and reaped) when the test ends however it ends.
struct Program {
    QProcess process;
    QByteArray output;
    QByteArray errors;
    ~Program() { stop(); }
    // Starts it with the arguments and waits until it serves; its address, or empty when it ended
    // first (the test has failed then).
    QString start(const QStringList &arguments) {
        output.clear();
        errors.clear();
        // As from a terminal with no display: no platform chosen, none to connect to.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(QLatin1String(name));
        process.setProcessEnvironment(environment);
        process.start(testing_support::buildPath("ORVEL_TEST_WORKSPACE"), arguments);
        if (!process.waitForStarted(10'000)) {
            qWarning("%s", qPrintable(process.errorString()));
            return {};
        }
        static const QRegularExpression ready(QStringLiteral("^Orvel test workspace at (\\S+)$"),
                                              QRegularExpression::MultilineOption);
        const auto served = [&] { return ready.match(QString::fromUtf8(printed())); };
        if (!QTest::qWaitFor([&] { return served().hasMatch() || process.state() == QProcess::NotRunning; }, 60'000) ||
            !served().hasMatch()) {
            qWarning("%s", complained().constData());
            return {};
        }
        return served().captured(1);
    }
    // As Ctrl+C stops it.
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10'000)) {
            process.kill();
            process.waitForFinished(10'000);
        }
    }
    // Everything it printed so far.
    QByteArray printed() {
        output += process.readAllStandardOutput();
        return output;
    }
    QByteArray complained() {
        errors += process.readAllStandardError();
        return errors;
    }
};

// The Authorization header of a seeded user signed in with the password "demo", or empty.
FakeHeaders signedIn(QNetworkAccessManager &manager, const QString &base, const char *username) {
    const auto login = testing_support::wait(testing_support::fetch(
        manager, "POST", base + QStringLiteral("/api/v1/auth/login"), json::dumpBytes({{"username", username}, {"password", "demo"}}),
        {{"Content-Type", "application/json"}}));
    const std::string token = json::decode(login.body).value_or(Json::object()).value("token", std::string());
    if (token.empty()) return {};
    return {{"Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token)}};
}

Json called(QNetworkAccessManager &manager, const QString &base, const FakeHeaders &bearer, const char *method, const QString &path,
            const Json &body = nullptr) {
    FakeHeaders headers = bearer;
    if (!body.is_null()) headers.push_back({"Content-Type", "application/json"});
    const auto reply = testing_support::wait(
        testing_support::fetch(manager, method, base + path, body.is_null() ? QByteArray() : json::dumpBytes(body), headers));
    Json decoded = json::decode(reply.body).value_or(Json::object());
    decoded["_status"] = reply.status;
    return decoded;
}

// The rows of a list reply whose subject is the given one.
Json withSubject(const Json &rows, const std::string &subject) {
    Json found = Json::array();
    for (const Json &row : rows.is_array() ? rows : Json::array()) {
        if (row.value("subject", std::string()) == subject) found.push_back(row);
    }
    return found;
}

} // namespace

class WorkspaceProgramTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsWithoutADisplayAndSignsDemoIn_data() {
        QTest::addColumn<bool>("realtime");
        QTest::newRow("polled") << false;
        // The account's realtime connection subscribes to demo's private channel, signed by the
        // workspace.
        QTest::newRow("with realtime") << true;
    }

    void startsWithoutADisplayAndSignsDemoIn() {
        QFETCH(bool, realtime);
        const quint16 port = freePort();
        QVERIFY(port != 0);
        Program program;
        QStringList arguments{QStringLiteral("--port"), QString::number(port)};
        if (realtime) arguments << QStringLiteral("--realtime");
        const QString base = program.start(arguments);
        QCOMPARE(base, QStringLiteral("http://127.0.0.1:%1").arg(port));

        testing_support::SignedIn signedIn;
        signedIn.restored();
        QVERIFY(testing_support::wait(signedIn.auth->signIn(base, QStringLiteral("demo"), QStringLiteral("demo"))));
        const Session *session = signedIn.auth->activeSession();
        QVERIFY(session);
        QCOMPARE(JsonValues(JsonValues(session->me()).obj("user")).text("username"), QStringLiteral("demo"));
        if (realtime) {
            QTRY_VERIFY_WITH_TIMEOUT(session->realtimeHealthy(), 30'000);
            QTRY_VERIFY(program.printed().contains("POST /api/v1/broadcasting/auth"));
        } else {
            QVERIFY(!session->realtime());
        }
        signedIn.shutDown();
        // Still serving after the sign-in, and every request it answered is on its log.
        QCOMPARE(program.process.state(), QProcess::Running);
        QTRY_VERIFY(program.printed().contains("POST /api/v1/auth/login"));
    }

    void stateKeepsSignInsMailAndDraftsAcrossARestart() {
        QTemporaryDir folder;
        const QStringList arguments = keptIn(folder.path());
        Program program;
        const QString base = program.start(arguments);
        QVERIFY(!base.isEmpty());
        QVERIFY(program.complained().contains("starting fresh"));
        QNetworkAccessManager manager;
        const FakeHeaders demo = signedIn(manager, base, "demo");
        const FakeHeaders sam = signedIn(manager, base, "sam");
        QVERIFY(!demo.isEmpty() && !sam.isEmpty());

        const Json sent = called(manager, base, demo, "POST", QStringLiteral("/api/v1/mail/send"),
                                 {{"mailbox_id", 1}, {"to", "sam@example.test"}, {"subject", "Kept across"}, {"body", "Hi"}});
        QCOMPARE_JSON(sent["_status"], Json(200));
        const Json draft = called(manager, base, demo, "POST", QStringLiteral("/api/v1/mail/drafts"),
                                  {{"mailbox_id", 1}, {"to", "bo@example.org"}, {"subject", "Draft kept"}});
        QCOMPARE_JSON(draft["_status"], Json(200));
        QCOMPARE_JSON(called(manager, base, demo, "POST", QStringLiteral("/api/v1/mail/messages/batch/flags"),
                             {{"ids", {1001}}, {"flagged", true}})["_status"],
                      Json(200));
        // The state file is the owner's alone: it holds the tokens.
        const QFileDevice::Permissions permissions = QFile::permissions(folder.filePath(QStringLiteral("state.json")));
        QVERIFY(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther)));

        program.stop();
        QVERIFY(!program.start(arguments).isEmpty());
        QVERIFY2(!program.complained().contains("starting fresh"), program.complained().constData());
        // The same tokens are accepted, and the mail and drafts are there.
        QCOMPARE_JSON(called(manager, base, demo, "GET", QStringLiteral("/api/v1/me"))["user"]["username"], Json("demo"));
        QCOMPARE_JSON(called(manager, base, sam, "GET", QStringLiteral("/api/v1/me"))["user"]["username"], Json("sam"));
        const Json sentFolder = called(manager, base, demo, "GET", QStringLiteral("/api/v1/mail/folders/12/messages"))["messages"];
        QCOMPARE(withSubject(sentFolder, "Kept across").size(), size_t(1));
        const Json inbox = called(manager, base, sam, "GET", QStringLiteral("/api/v1/mail/folders/31/messages"))["messages"];
        QCOMPARE(withSubject(inbox, "Kept across").size(), size_t(1));
        const Json drafts = called(manager, base, demo, "GET", QStringLiteral("/api/v1/mail/drafts"))["drafts"];
        QCOMPARE(withSubject(drafts, "Draft kept").size(), size_t(1));
        const Json message = called(manager, base, demo, "GET", QStringLiteral("/api/v1/mail/messages/1001"))["message"];
        QCOMPARE_JSON(message["is_flagged"], Json(true));
        // Ids go on from where they were: a new send does not take the kept one's.
        const Json next = called(manager, base, demo, "POST", QStringLiteral("/api/v1/mail/send"),
                                 {{"mailbox_id", 1}, {"to", "ann@example.org"}, {"subject", "After"}, {"body", "Hi"}});
        QVERIFY(next["outbox"].value("id", 0) > sent["outbox"].value("id", 0));

        // Signed out, the token stays refused after the next restart.
        QCOMPARE_JSON(called(manager, base, sam, "POST", QStringLiteral("/api/v1/auth/logout"))["_status"], Json(204));
        program.stop();
        QVERIFY(!program.start(arguments).isEmpty());
        QCOMPARE_JSON(called(manager, base, sam, "GET", QStringLiteral("/api/v1/me"))["_status"], Json(401));
        QCOMPARE_JSON(called(manager, base, demo, "GET", QStringLiteral("/api/v1/me"))["_status"], Json(200));
    }

    void unreadableStateStartsFresh_data() {
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("not JSON") << QByteArray("{\"sign_ins\": {\"ab");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        QTest::newRow("empty") << QByteArray();
    }
    void unreadableStateStartsFresh() {
        QFETCH(QByteArray, saved);
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("state.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(saved);
        file.close();
        Program program;
        const QString base = program.start(keptIn(folder.path()));
        QVERIFY(!base.isEmpty());
        const QStringList lines = QString::fromUtf8(program.complained()).split(QLatin1Char('\n')).filter(QStringLiteral("state"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.constFirst().startsWith(QStringLiteral("Cannot read the saved state")), program.complained().constData());
        // Fresh: the seeded mail serves, and a sign-in writes a readable state again.
        QNetworkAccessManager manager;
        const FakeHeaders demo = signedIn(manager, base, "demo");
        QCOMPARE(called(manager, base, demo, "GET", QStringLiteral("/api/v1/mail/rail"))["mailboxes"].size(), size_t(2));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(json::decode(file.readAll()).value_or(Json()).contains("sign_ins"));
    }

    // The message written while the workspace is stopped waits on the device, and goes out once
    // when it is back: the client is still signed in with the token it had.
    // The requests' try-it steps as the README gives them: demo's lists read in pages of 25, and
    // with the drop-reply fault a profile change's withdrawal is done once although its first answer
    // is lost and the same withdrawal is sent again.
    void requestsTryItWithALostWithdrawal() {
        Program program;
        const QString base =
            program.start({QStringLiteral("--port"), QString::number(freePort()), QStringLiteral("--fault"),
                           QStringLiteral("requests-drop-reply")});
        QVERIFY(!base.isEmpty());
        QNetworkAccessManager manager;
        const FakeHeaders demo = signedIn(manager, base, "demo");
        QVERIFY(!demo.isEmpty());

        for (const char *area : {"increment", "bonus", "manpower"}) {
            const Json page = called(manager, base, demo, "GET", QStringLiteral("/api/v1/me/requests/") + QLatin1String(area));
            QCOMPARE_JSON(page["_status"], Json(200));
            QVERIFY2(!page["items"].empty(), area);
        }
        const auto profileChange = [&] {
            const Json listed = called(manager, base, demo, "GET", QStringLiteral("/api/v1/me/info-changes"));
            for (const Json &row : listed["requests"]) {
                if (row.value("number", std::string()) == "PC-0024") return row;
            }
            return Json();
        };
        QCOMPARE_JSON(profileChange()["can_withdraw"], Json(true));

        FakeHeaders keyed = demo;
        keyed.push_back({"Idempotency-Key", "5b0c3a3e-6f55-4b8e-9d1e-2f8f1f4d7a10"});
        const QString withdrawal = QStringLiteral("/api/v1/me/info-changes/24/withdraw");
        // The fault cuts the answer off in its body: nothing readable arrives.
        QVERIFY(!called(manager, base, keyed, "POST", withdrawal, Json::object()).contains("ok"));
        const Json retried = called(manager, base, keyed, "POST", withdrawal, Json::object());
        QCOMPARE_JSON(retried["_status"], Json(200));
        QCOMPARE_JSON(retried["ok"], Json(true));
        // Done once: a second withdrawal would have been refused, the request being withdrawn already.
        QCOMPARE_JSON(profileChange()["status"], Json("withdrawn"));
    }

    // The request form's try-it steps: with the drop-reply fault, demo's new increment is created
    // although its answer is lost, and the same create sent again under its key answers with that
    // request instead of making a second; it is then saved and submitted. Demo reads sam's question
    // on increment 303 and answers it, and finds bonus 42's colleagues with the picker's search.
    void requestFormTryItWithALostCreate() {
        Program program;
        const QString base =
            program.start({QStringLiteral("--port"), QString::number(freePort()), QStringLiteral("--fault"),
                           QStringLiteral("requests-drop-reply")});
        QVERIFY(!base.isEmpty());
        QNetworkAccessManager manager;
        const FakeHeaders demo = signedIn(manager, base, "demo");
        QVERIFY(!demo.isEmpty());
        const QString increments = QStringLiteral("/api/v1/me/requests/increment");
        const size_t listed = called(manager, base, demo, "GET", increments)["items"].size();

        const Json options = called(manager, base, demo, "GET", increments + QStringLiteral("/options?user_id=1&increment_form_id=1"));
        Json values = options["defaults"];
        values["answers"] = {{"current_salary", "7400"}, {"proposed_salary", "7900"}, {"effective_date", "2027-01-01"}};
        FakeHeaders keyed = demo;
        keyed.push_back({"Idempotency-Key", "0d6c1f57-4f0e-4c4e-9a57-6c1b2f0e9a11"});
        QVERIFY(!called(manager, base, keyed, "POST", increments, values).contains("item"));
        const Json created = called(manager, base, keyed, "POST", increments, values);
        QCOMPARE_JSON(created["_status"], Json(200));
        const Json rows = called(manager, base, demo, "GET", increments)["items"];
        QCOMPARE(rows.size(), listed + 1);
        QCOMPARE_JSON(rows[0]["id"], created["item"]["id"]);

        const QString path = increments + QLatin1Char('/') + QString::number(created["item"]["id"].get<int64_t>());
        values["revision"] = created["item"]["revision"];
        values["answers"]["reason"] = "Took over the release train.";
        keyed.back().second = "6a0e8f2d-2b61-4f3c-8d0a-5e7f9b1c3d22";
        const Json saved = called(manager, base, keyed, "PUT", path, values);
        QCOMPARE_JSON(saved["_status"], Json(200));
        keyed.back().second = "9c4d2e1f-7a3b-4c5d-8e6f-0a1b2c3d4e33";
        const Json submitted = called(manager, base, keyed, "POST", path + QStringLiteral("/submit"), {{"revision", saved["item"]["revision"]}});
        QCOMPARE_JSON(submitted["item"]["status"], Json("pending_l1"));

        const QString review = increments + QStringLiteral("/303");
        const size_t comments = called(manager, base, demo, "GET", review)["item"]["comments"].size();
        QVERIFY(comments > 0);
        keyed.back().second = "3e2d1c0b-9a8f-4e7d-8c6b-5a4f3e2d1c44";
        const Json posted = called(manager, base, keyed, "POST", QStringLiteral("/api/v1/approvals/increment/303/comment"),
                                   {{"body", "Added the numbers."}, {"visibility", "everyone"}});
        QCOMPARE_JSON(posted["_status"], Json(200));
        QCOMPARE(called(manager, base, demo, "GET", review)["item"]["comments"].size(), comments + 1);

        const Json found = called(manager, base, demo, "GET", QStringLiteral("/api/v1/me/requests/bonus/options?search=sato"));
        QCOMPARE(found["people"].size(), size_t(1));
        QCOMPARE_JSON(found["people"][0]["currency"], Json("JPY"));
    }

    // The staff records' try-it steps: demo's seven areas each list records, a payslip opens with
    // its PDF (payslip 3 has none: 503), and with the drop-reply fault a warning's acknowledgement
    // is done although its answer is lost; appraisal 7's self-review and agreement 4 are there to
    // open. An open shift sam claimed first is refused to demo.
    void staffRecordsTryItWithALostAcknowledgement() {
        Program program;
        const QString base =
            program.start({QStringLiteral("--port"), QString::number(freePort()), QStringLiteral("--fault"),
                           QStringLiteral("employee-drop-reply")});
        QVERIFY(!base.isEmpty());
        QNetworkAccessManager manager;
        const FakeHeaders demo = signedIn(manager, base, "demo");
        const FakeHeaders sam = signedIn(manager, base, "sam");
        QVERIFY(!demo.isEmpty() && !sam.isEmpty());

        const std::map<std::string, std::vector<const char *>> lists{
            {"payslips", {"payslips"}},       {"benefits", {"categories"}},
            {"warnings", {"warnings"}},       {"learning", {"requirements", "sessions", "records"}},
            {"shifts", {"assigned", "open", "past"}}, {"contracts", {"contracts"}},
            {"appraisals", {"appraisals"}}};
        const Json me = called(manager, base, demo, "GET", QStringLiteral("/api/v1/me"));
        for (const auto &[area, keys] : lists) {
            const Json document = called(manager, base, demo, "GET", QStringLiteral("/api/v1/me/") + QString::fromStdString(area));
            QCOMPARE_JSON(document["_status"], Json(200));
            for (const char *key : keys) QVERIFY2(document.contains(key) && !document[key].empty(), key);
        }
        for (const char *gate : {"view-my-payslips", "view-benefits-self", "view-warnings-self", "view-learning-self",
                                 "view-shifts-self", "view-contracts-self", "view-appraisals-self"}) {
            QVERIFY2(std::find(me["gates"].begin(), me["gates"].end(), Json(gate)) != me["gates"].end(), gate);
        }

        const Json payslips = called(manager, base, demo, "GET", QStringLiteral("/api/v1/me/payslips"))["payslips"];
        const QString first = QStringLiteral("/api/v1/me/payslips/") + QString::number(payslips[0]["id"].get<int64_t>());
        const Json payslip = called(manager, base, demo, "GET", first)["payslip"];
        QVERIFY(!payslip.value("number", std::string()).empty());
        QVERIFY(payslip["totals"].contains("net_pay"));
        const auto pdf = testing_support::wait(testing_support::fetch(manager, "GET", base + first + QStringLiteral("/pdf"), {}, demo));
        QCOMPARE(pdf.status, 200);
        QVERIFY(pdf.body.startsWith("%PDF-"));
        const auto none = testing_support::wait(
            testing_support::fetch(manager, "GET", base + QStringLiteral("/api/v1/me/payslips/3/pdf"), {}, demo));
        QCOMPARE(none.status, 503);

        // The warning to acknowledge: done once, its answer lost.
        const auto acknowledgeable = [&] {
            const Json warnings = called(manager, base, demo, "GET", QStringLiteral("/api/v1/me/warnings"))["warnings"];
            for (const Json &row : warnings) {
                if (api::flagOf(row.value("can_acknowledge", Json()))) return row["id"].get<int64_t>();
            }
            return int64_t(0);
        };
        const int64_t warning = acknowledgeable();
        QVERIFY(warning > 0);
        const QString acknowledge = QStringLiteral("/api/v1/me/warnings/%1/acknowledge").arg(warning);
        // Its body is cut off: whatever the status line said, no answer arrives.
        QVERIFY(!called(manager, base, demo, "POST", acknowledge, {{"notes", "Read it."}}).contains("ok"));
        QCOMPARE(acknowledgeable() == warning, false);

        // The self-review the README opens, and agreement 4 with the picture it shows.
        const Json review = called(manager, base, demo, "GET", QStringLiteral("/api/v1/me/appraisals/7/self-review"));
        QCOMPARE_JSON(review["_status"], Json(200));
        QVERIFY(!review["review"]["fields"].empty());
        const Json agreement = called(manager, base, demo, "GET", QStringLiteral("/api/v1/me/agreements/4"))["agreement"];
        QVERIFY(api::flagOf(agreement.value("can_sign", Json())));
        QVERIFY(agreement.value("body_html", std::string()).find("/api/v1/me/agreements/4/images/") != std::string::npos);

        // An open shift sam claims first is no longer demo's to claim.
        const Json open = called(manager, base, demo, "GET", QStringLiteral("/api/v1/me/shifts"))["open"];
        QVERIFY(!open.empty());
        const QString claim = QStringLiteral("/api/v1/me/shifts/%1/claim").arg(open[0]["id"].get<int64_t>());
        QCOMPARE_JSON(called(manager, base, sam, "POST", claim, Json::object())["_status"], Json(200));
        const Json refused = called(manager, base, demo, "POST", claim, Json::object());
        QVERIFY(refused["_status"] == Json(409) || refused["_status"] == Json(422));
    }

    // Attendance and leave as the README tries them: demo checks in with a note and out again (his
    // workplace asks no position; a stale shift is refused); sam's workplace refuses a check-in
    // without a position. A leave request whose answer the fault drops is filed once, however often
    // its key comes back; cancelling gives the days back; sam's leave 12 follows demo's decision in
    // Approvals.
    void attendanceAndLeaveTryIt() {
        Program program;
        const QString base =
            program.start({QStringLiteral("--port"), QString::number(freePort()), QStringLiteral("--fault"),
                           QStringLiteral("employee-drop-reply")});
        QVERIFY(!base.isEmpty());
        QNetworkAccessManager manager;
        const FakeHeaders demo = signedIn(manager, base, "demo");
        const FakeHeaders sam = signedIn(manager, base, "sam");
        QVERIFY(!demo.isEmpty() && !sam.isEmpty());
        const QString leave = QStringLiteral("/api/v1/me/leave");
        const Json record = called(manager, base, demo, "GET", leave);
        QCOMPARE(record["balances"].size(), size_t(3));
        QCOMPARE_JSON(record["balances"][2]["remaining"], Json());
        const size_t requests = record["requests"].size();
        const Json annual = record["balances"][0];
        QCOMPARE_JSON(annual["type"]["id"], Json(1));

        // The next Monday to Wednesday, half days at both ends: two working days.
        const QDate today = QDate::currentDate();
        const QDate monday = today.addDays(8 - today.dayOfWeek() + 7 * 10);
        const Json body = {{"leave_type_id", 1},
                           {"start_date", monday.toString(Qt::ISODate).toStdString()},
                           {"end_date", monday.addDays(2).toString(Qt::ISODate).toStdString()},
                           {"start_half_day", true},
                           {"end_half_day", true},
                           {"reason", "Moving house"}};
        FakeHeaders keyed = demo;
        keyed.push_back({"Idempotency-Key", "5b7e2c1d-3f4a-4b6c-8d9e-0f1a2b3c4d55"});
        // Filed, but its answer is cut off; the same key again gets the first answer.
        QVERIFY(!called(manager, base, keyed, "POST", leave, body).contains("request"));
        const Json filed = called(manager, base, keyed, "POST", leave, body);
        QCOMPARE_JSON(filed["request"]["working_days"], Json(2));
        QCOMPARE_JSON(filed["request"]["status"], Json("pending_l1"));
        const Json after = called(manager, base, demo, "GET", leave);
        QCOMPARE(after["requests"].size(), requests + 1);
        QCOMPARE(after["balances"][0]["remaining"].get<double>(), annual["remaining"].get<double>() - 2);

        const QString cancel = leave + QStringLiteral("/%1/cancel").arg(filed["request"]["id"].get<int64_t>());
        keyed.back().second = "8a1b2c3d-4e5f-4a6b-9c7d-8e9f0a1b2c66";
        QCOMPARE_JSON(called(manager, base, keyed, "POST", cancel, Json::object())["request"]["status"], Json("cancelled"));
        QCOMPARE(called(manager, base, demo, "GET", leave)["balances"][0]["remaining"].get<double>(),
                 annual["remaining"].get<double>());

        const QString attendance = QStringLiteral("/api/v1/attendance");

        const Json day = called(manager, base, demo, "GET", attendance);
        QCOMPARE_JSON(day["open_shift"], Json());
        QCOMPARE_JSON(day["business_unit"]["requires_geo"], Json(false));
        QVERIFY(!day["recent"].empty());
        const Json in = called(manager, base, demo, "POST", attendance + QStringLiteral("/check-in"),
                               {{"notes", " Opening the office "}, {"expected_shift_id", 0}});
        QVERIFY(in["shift"]["id"].get<int64_t>() >= 1);
        const Json open = called(manager, base, demo, "GET", attendance)["open_shift"];
        QVERIFY(open.is_object());
        QCOMPARE_JSON(open["notes"], Json("Opening the office"));
        QCOMPARE_JSON(called(manager, base, demo, "POST", attendance + QStringLiteral("/check-out"),
                             {{"notes", ""}, {"expected_shift_id", 0}})["_status"],
                      Json(409));
        const Json out = called(manager, base, demo, "POST", attendance + QStringLiteral("/check-out"),
                                {{"notes", ""}, {"expected_shift_id", open["id"]}});
        QCOMPARE_JSON(out["shift"]["is_open"], Json(false));

        QCOMPARE_JSON(called(manager, base, sam, "GET", attendance)["business_unit"]["requires_geo"], Json(true));
        QCOMPARE_JSON(called(manager, base, sam, "POST", attendance + QStringLiteral("/check-in"),
                             {{"notes", ""}, {"expected_shift_id", 0}})["_status"],
                      Json(422));
        const Json placed = called(manager, base, sam, "POST", attendance + QStringLiteral("/check-in"),
                                   {{"latitude", 3.139}, {"longitude", 101.6869}, {"accuracy", 12.5}, {"notes", ""},
                                    {"expected_shift_id", 0}});
        QVERIFY(placed["shift"]["id"].get<int64_t>() >= 1);

        const auto samsLeave = [&] {
            const Json samsRecord = called(manager, base, sam, "GET", leave);
            for (const Json &row : samsRecord["requests"]) {
                if (row["id"] == Json(12)) return row;
            }
            return Json();
        };
        QCOMPARE_JSON(samsLeave()["status"], Json("pending_l1"));
        QCOMPARE_JSON(called(manager, base, demo, "POST", QStringLiteral("/api/v1/approvals/leave/12/decide"),
                             {{"action", "approve"}, {"notes", ""}})["_status"],
                      Json(200));
        QCOMPARE_JSON(samsLeave()["status"], Json("approved"));
    }

    // The Finance catalog the README opens: demo's everyday pages and register paths, the paths the
    // client must refuse still served, 10,000 more pages with --large, and sam with the module too.
    void financeTryItCatalog() {
        Program program;
        const QString base =
            program.start({QStringLiteral("--port"), QString::number(freePort()), QStringLiteral("--large")});
        QVERIFY(!base.isEmpty());
        QNetworkAccessManager manager;
        const FakeHeaders demo = signedIn(manager, base, "demo");
        const FakeHeaders sam = signedIn(manager, base, "sam");
        QVERIFY(!demo.isEmpty() && !sam.isEmpty());
        const Json catalog = called(manager, base, demo, "GET", QStringLiteral("/api/v1/desktop/finance"));
        QCOMPARE_JSON(catalog["_status"], Json(200));
        QCOMPARE(catalog["items"].size(), size_t(34 + 10'000));
        QCOMPARE(catalog["groups"].size(), size_t(9));
        std::vector<std::string> paths;
        for (const Json &page : catalog["items"]) paths.push_back(page.value("path", std::string()));
        for (const char *path : {"/accounting/journal-entries", "/accounting/payments", "/accounting/payments/payroll-batch",
                                 "/accounting/receipts", "/sales/invoices", "/procurement/purchase-invoices",
                                 "/sales/memos?direction=credit", "/accounting/petty-cash/categories", "reports/relative",
                                 "//evil.example/finance", "/reports/trial balance", "/reports\\cash", "/reports/100%"})
            QVERIFY2(std::find(paths.begin(), paths.end(), std::string(path)) != paths.end(), path);
        QCOMPARE_JSON(called(manager, base, sam, "GET", QStringLiteral("/api/v1/desktop/finance"))["_status"], Json(200));
        // The large register page and journal entry.
        const Json payments = called(manager, base, demo, "GET",
                                     QStringLiteral("/api/v1/desktop/finance/documents/payments?tab=posted&q=&page=1"));
        QCOMPARE(payments["payments"].size(), size_t(10'000));
        const Json journal = called(manager, base, demo, "GET", QStringLiteral("/api/v1/desktop/finance/documents/journals/900000"));
        QCOMPARE(journal["entry"]["edit"]["lines"].size(), size_t(5'000));
    }

    // The Finance documents' and payroll batch's try-it steps: with the drop-reply fault a payment
    // whose answer is lost is made once however often it is sent again under its key; demo creates
    // a journal entry and posts it; sam sends a payroll batch twice under one key and one set of
    // payments is made.
    void financeTryItDocumentsAndPayroll() {
        Program program;
        const QString base = program.start({QStringLiteral("--port"), QString::number(freePort()), QStringLiteral("--fault"),
                                            QStringLiteral("finance-drop-reply")});
        QVERIFY(!base.isEmpty());
        QNetworkAccessManager manager;
        const FakeHeaders demo = signedIn(manager, base, "demo");
        const FakeHeaders sam = signedIn(manager, base, "sam");
        QVERIFY(!demo.isEmpty() && !sam.isEmpty());
        const QString documents = QStringLiteral("/api/v1/desktop/finance/documents/");
        const auto count = [&](const char *segment) {
            return called(manager, base, demo, "GET", documents + QLatin1String(segment) + QStringLiteral("?tab=all&q=&page=1"))
                ["counts"]["all"]
                    .get<int64_t>();
        };

        const int64_t payments = count("payments");
        FakeHeaders keyed = demo;
        keyed.push_back({"Idempotency-Key", "1f0e7a52-4c1d-4f0b-9a55-3c2b6f0d9e11"});
        const Json payment = {{"payment_type", "one_time"}, {"payment_date", "2026-03-03"}, {"bank_account_id", 1},
                              {"exchange_rate", "1"}, {"payee_name", "Petty cash"}, {"remarks", ""},
                              {"lines", Json::array({{{"account_id", 16}, {"amount", "45.90"}}})}, {"post_now", false}};
        QVERIFY(!called(manager, base, keyed, "POST", documents + QStringLiteral("payments"), payment).contains("payment"));
        const Json retried = called(manager, base, keyed, "POST", documents + QStringLiteral("payments"), payment);
        QCOMPARE_JSON(retried["_status"], Json(201));
        QCOMPARE_JSON(retried["payment"]["status"], Json("draft"));
        QCOMPARE(count("payments"), payments + 1);

        const Json created = called(manager, base, demo, "POST", documents + QStringLiteral("journals"),
                                    {{"date", "2026-03-03"}, {"description", "Accrued audit fee"}, {"paying_entity_id", 1},
                                     {"currency_id", 1}, {"exchange_rate", "1"}, {"post_now", false},
                                     {"lines", Json::array({{{"account_id", 17}, {"debit", "5000.00"}, {"credit", "0"}},
                                                            {{"account_id", 5}, {"debit", "0"}, {"credit", "5000.00"}}})}});
        QCOMPARE_JSON(created["_status"], Json(201));
        const QString entry = documents + QStringLiteral("journals/%1").arg(created["entry"]["id"].get<int64_t>());
        const Json posted = called(manager, base, demo, "POST", entry + QStringLiteral("/post"), {{"revision", 1}});
        QCOMPARE_JSON(posted["entry"]["status"], Json("posted"));
        QVERIFY(posted["entry"]["number"].get<std::string>().starts_with("JV-"));
        QCOMPARE_JSON(called(manager, base, demo, "GET", entry)["entry"]["total"], Json("5000.00"));

        FakeHeaders samKeyed = sam;
        samKeyed.push_back({"Idempotency-Key", "7d3c9b10-2e4f-4a61-8c0d-5b9e1f2a3c44"});
        const Json batch = {{"payment_date", "2026-03-03"}, {"bank_account_id", 2}, {"bank_currency_id", 1},
                            {"exchange_rate", "1"}, {"bank_charge", "0"}, {"allocation_strategy", "fifo"}, {"post", true},
                            {"rows", Json::array({{{"user_id", 5001}, {"currency_id", 1}, {"local_amount", "1500.00"},
                                                   {"bank_amount", "1500.00"}, {"note", ""}},
                                                  {{"user_id", 5013}, {"currency_id", 2}, {"local_amount", "100.00"},
                                                   {"bank_amount", "471.25"}, {"note", ""}}})}};
        const int64_t before = count("payments");
        const Json first = called(manager, base, samKeyed, "POST", QStringLiteral("/api/v1/desktop/finance/payroll"), batch);
        QCOMPARE_JSON(first["created"], Json(2));
        const Json second = called(manager, base, samKeyed, "POST", QStringLiteral("/api/v1/desktop/finance/payroll"), batch);
        QCOMPARE_JSON(second["payment_ids"], first["payment_ids"]);
        QCOMPARE(count("payments"), before + 2);
    }

    void queuedWhileStoppedIsSentOnceAfterTheRestart() {
        QTemporaryDir folder;
        const QStringList arguments = keptIn(folder.path());
        Program program;
        const QString base = program.start(arguments);
        QVERIFY(!base.isEmpty());
        testing_support::plugMailStores();
        testing_support::SignedIn client;
        client.restored();
        QVERIFY(testing_support::wait(client.auth->signIn(base, QStringLiteral("demo"), QStringLiteral("demo"))));
        Session &session = *client.auth->activeSession();

        program.stop();
        MailComposition composition(session, Json{{"mailbox_id", 1}, {"to", "sam@example.test"}, {"subject", "From the train"}});
        const auto queued = testing_support::wait(composition.send(std::nullopt));
        QVERIFY(queued);
        QCOMPARE_JSON((*queued)["status"], Json("Waiting for connection"));

        QVERIFY(!program.start(arguments).isEmpty());
        testing_support::wait(MailOutbox::of(session).flush());
        testing_support::wait(MailOutbox::of(session).flush());
        QVERIFY(testing_support::wait(MailDraftStore::of(session).list()).empty());
        QCOMPARE(client.auth->accounts().size(), size_t(1));

        QNetworkAccessManager manager;
        const FakeHeaders demo = signedIn(manager, base, "demo");
        const FakeHeaders sam = signedIn(manager, base, "sam");
        const Json sentFolder = called(manager, base, demo, "GET", QStringLiteral("/api/v1/mail/folders/12/messages"))["messages"];
        QCOMPARE(withSubject(sentFolder, "From the train").size(), size_t(1));
        const Json inbox = called(manager, base, sam, "GET", QStringLiteral("/api/v1/mail/folders/31/messages"))["messages"];
        QCOMPARE(withSubject(inbox, "From the train").size(), size_t(1));
        client.shutDown();
    }
};

ORVEL_TEST(WorkspaceProgramTest)
#include "workspace_program_test.moc"
