// Attendance against the fake workspace: which records a load accepts, every way a check-in or
// check-out can end (the record read again first, the expected shift, the workplace, the write in
// doubt or refused, the final read) with the texts and the record shown afterwards, the position
// taken only when needed and refused when it is not real, a fresh request id per action, one
// action at a time, nothing applied once disposed; the recent shifts under Qt's model checker; and
// the stand-in position honoured only for a workspace on 127.0.0.1.

#include "core/account/session.h"
#include "core/attendance/attendance_controller.h"
#include "core/attendance/geoclue_location_provider.h"
#include "core/attendance/location_provider.h"
#include "core/attendance/recent_shifts_model.h"
#include "core/attendance/stand_in_location.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "json_compare.h"
#include "memory_store.h"
#include "private_bus.h"
#include "scripted_location_provider.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

// Lets the data tables hold whole records and shifts as a column type.
Q_DECLARE_METATYPE(Json)

using testing_support::ScriptedLocationProvider;
using testing_support::wait;
using Permission = attendance::LocationProvider::Permission;

namespace {

// The paths are shared by the routes of the fake server and by the lookups of what was sent, so
// both sides name the same request.
const QString kPath = QString::fromLatin1(attendance::kAttendancePath);
const QString kCheckIn = QString::fromLatin1(attendance::kCheckInPath);
const QString kCheckOut = QString::fromLatin1(attendance::kCheckOutPath);

// Decodes as UTF-8 and gives a QString, which the tables can also join with other texts, as they
// do with the prefix of the unconfirmed outcomes.
QString text(const char *value) { return QString::fromUtf8(value); }

// A record named by "name" (so a test tells which one is shown), with the open shift's id or null.
Json record(const char *name, Json openShiftId = nullptr, Json requiresGeo = false) {
    Json open = openShiftId.is_null() ? Json(nullptr) : Json{{"id", openShiftId}, {"checked_in_at", "2025-03-07T08:00:00Z"}};
    return {{"name", name},
            {"recent", Json::array({{{"id", 1}, {"checked_in_at", "2025-03-06T08:00:00Z"}, {"duration_minutes", 125}}})},
            {"open_shift", open},
            {"business_unit", {{"name", "Harbour office"}, {"timezone", "Europe/Berlin"}, {"requires_geo", requiresGeo}}}};
}

// Empties the workplace but keeps its key. The value is a copy, so the caller's record is
// unchanged.
Json withoutWorkplace(Json value) {
    value["business_unit"] = Json::object();
    return value;
}

// Only the gates differ from the default account: a list holding the attendance permission, or an
// empty one.
Json gatedMe(bool gate = true) {
    Json me = session_testing::defaultMe();
    me["gates"] = gate ? Json::array({attendance::kPermission}) : Json::array();
    return me;
}

// A signed-in session on the fake server with a controller on top. The controller refers to the
// session of the base class; as a member of the derived struct it is destroyed before the base is,
// so the session outlives it.
struct AttendanceFixture : session_testing::Fixture {
    // The replies of GET /api/v1/attendance in turn; the last one answers every later read.
    QList<FakeReply> reads;
    // Shared with the source given to the controller, so a test can script the provider, and read
    // its counters, after the controller has been built.
    std::shared_ptr<ScriptedLocationProvider> location = std::make_shared<ScriptedLocationProvider>();
    std::unique_ptr<AttendanceController> controller;

    explicit AttendanceFixture(bool gate = true) {
        open(gatedMe(gate));
        server.route("GET", kPath, [this](const FakeRequest &) {
            // Replies are used up until one is left, which then stays. With {reread, final} the
            // first read gets reread and each later one gets final; with an empty list the record
            // named "loaded" is served.
            return reads.size() > 1 ? reads.takeFirst() : reads.value(0, FakeReply::json(record("loaded")));
        });
        controller = std::make_unique<AttendanceController>(*session, testing_support::scriptedSource(location));
    }
    // Loads the record the controller starts from.
    void loadWith(const Json &first) {
        // Waits until the load has ended, because the controller starts no action while one is
        // running.
        reads = {FakeReply::json(first)};
        wait(controller->reload());
    }
    // Lists check-ins before check-outs, not in the order they were sent. That is enough here,
    // since each test that looks at it writes to one of the two paths only.
    QList<FakeRequest> writes() const {
        return server.requests("POST", kCheckIn) + server.requests("POST", kCheckOut);
    }
    // Gives an empty text when no record is held, which the tables use to say that the screen has
    // been emptied.
    QString shown() const { return JsonValues(controller->data()).text("name"); }
};

} // namespace

class AttendanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void load_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("gate");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("checkedIn");
        QTest::addColumn<bool>("requiresLocation");

        const QString notLoaded = text(attendance::kNotLoaded);
        // A null open_shift is a proper answer: the record loads and counts as not checked in. The
        // missing requires_geo counts as no demand.
        QTest::newRow("no shift open") << FakeReply::json({{"recent", Json::array()},
                                                           {"open_shift", nullptr},
                                                           {"business_unit", {{"name", "Office"}}}})
                                       << true << "" << true << false << false;
        // Ids are accepted as a number or as the text of one. The next row's 12.5 is neither, so
        // that record loads but does not count as checked in.
        QTest::newRow("open shift id as text") << FakeReply::json(record("r", "12")) << true << "" << true << true << false;
        QTest::newRow("open shift id not whole") << FakeReply::json(record("r", 12.5)) << true << "" << true << false << false;
        QTest::newRow("requires_geo 1") << FakeReply::json(record("r", nullptr, 1)) << true << "" << true << false << true;
        QTest::newRow("requires_geo as text is not a demand")
            << FakeReply::json(record("r", nullptr, "1")) << true << "" << true << false << false;
        // A missing key is not the same as null: without it the state of the shift is unknown and
        // the record is refused as a whole.
        QTest::newRow("open_shift key missing")
            << FakeReply::json({{"recent", Json::array()}, {"business_unit", {{"name", "Office"}}}}) << true << notLoaded
            << false << false << false;
        QTest::newRow("recent not a list")
            << FakeReply::json({{"recent", Json::object()}, {"open_shift", nullptr}}) << true << notLoaded << false << false
            << false;
        QTest::newRow("not JSON") << FakeReply::text("<html>") << true << api::invalidResponseMessage() << false << false
                                  << false;
        // The server's own message becomes the error, unlike the malformed records above, which
        // get the controller's text.
        QTest::newRow("refused 404") << FakeReply::json({{"message", "Not found."}}, 404) << true << "Not found." << false
                                     << false << false;
        QTest::newRow("gate missing: nothing asked") << FakeReply::json(record("r")) << false << text(attendance::kUnavailable)
                                                     << false << false << false;
    }
    void load() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, gate);
        QFETCH(QString, error);
        QFETCH(bool, shown);
        QFETCH(bool, checkedIn);
        QFETCH(bool, requiresLocation);
        AttendanceFixture f(gate);
        f.reads = {reply};
        // Attached after the fixture is built, so it counts the notifications of this load alone.
        // The row without the gate gives two as well, though it sends no request.
        QSignalSpy changes(f.controller.get(), &Notifier::changed);
        wait(f.controller->reload());
        QCOMPARE(f.controller->error(), error);
        QCOMPARE(!f.controller->data().empty(), shown);
        QCOMPARE(f.controller->checkedIn(), checkedIn);
        QCOMPARE(f.controller->requiresLocation(), requiresLocation);
        QVERIFY(!f.controller->loading());
        QCOMPARE(changes.size(), 2); // loading, then loaded
        QCOMPARE(f.server.requests("GET", kPath).size(), gate ? 1 : 0);
    }

    // A later load wins; the earlier one's reply is dropped whenever it comes.
    void staleLoadDropped() {
        AttendanceFixture f;
        f.reads = {FakeReply::json(record("slow")).delayed(std::chrono::milliseconds(200)), FakeReply::json(record("quick"))};
        auto first = f.controller->reload();
        // The slow reply must be handed to the first load before the second starts; otherwise the
        // two requests could take each other's replies.
        QTRY_COMPARE(f.server.requests("GET", kPath).size(), 1);
        wait(f.controller->reload());
        // The first load still has to finish after being overtaken. Waiting for it proves that its
        // late reply did not replace "quick".
        wait(std::move(first));
        QCOMPARE(f.shown(), QStringLiteral("quick"));
        QVERIFY(!f.controller->loading());
    }

    // Columns: the record loaded first (its open shift decides check-in or check-out), the replies of
    // the re-read, the write and the final read; what was sent, the texts, and which record shows.
    void clock_data() {
        QTest::addColumn<Json>("first");
        QTest::addColumn<FakeReply>("reread");
        QTest::addColumn<FakeReply>("write");
        QTest::addColumn<FakeReply>("final");
        QTest::addColumn<bool>("gateAtWrite");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shownAfter"); // the record's name; empty: no record

        const Json in = record("first");
        // An open shift with id 5 makes the action a check-out, and 5 is also the
        // expected_shift_id that the write has to carry.
        const Json out = record("first", 5);
        // Same shift state as the record loaded first but under another name, so shownAfter tells
        // whether the old record or the re-read one is on screen.
        const FakeReply same = FakeReply::json(record("fresh"));
        const FakeReply sameOpen = FakeReply::json(record("fresh", 5));
        const FakeReply shift = FakeReply::json({{"shift", {{"id", 9}}}});
        const FakeReply final = FakeReply::json(record("final", 9));
        // Fills the columns whose reply a row does not rest on. An empty object has no open_shift,
        // so it could not pass for a record either.
        const FakeReply none = FakeReply::json(Json::object());
        const QString unconfirmed = text(attendance::kUnconfirmedPrefix);
        const QString network = api::networkMessage();

        // The full path: "first" is loaded, the re-read gives "fresh" with still no open shift,
        // the write returns shift 9, and the final read puts "final" on screen together with the
        // message.
        QTest::newRow("check in") << in << same << shift << final << true << 1 << "" << text(attendance::kCheckedIn) << "final";
        QTest::newRow("check out") << out << sameOpen << shift << FakeReply::json(record("final")) << true << 1 << ""
                                   << text(attendance::kCheckedOut) << "final";
        // Without a valid fresh record nothing may be written; the one already shown stays.
        QTest::newRow("re-read malformed") << in << FakeReply::json({{"recent", Json::array()}}) << none << none << true << 0
                                           << text(attendance::kRefreshFirst) << "" << "first";
        // Shift 5 was open on screen but is gone in the fresh record, so a check-out would rest on
        // old data. Nothing is sent and the fresh record is shown, so that the employee sees the
        // change.
        QTest::newRow("closed elsewhere: the fresh record, no write")
            << out << same << none << none << true << 0 << text(attendance::kChangedElsewhere) << "" << "fresh";
        QTest::newRow("opened elsewhere") << in << FakeReply::json(record("fresh", 7)) << none << none << true << 0
                                          << text(attendance::kChangedElsewhere) << "" << "fresh";
        QTest::newRow("no workplace") << in << FakeReply::json(withoutWorkplace(record("fresh"))) << none << none << true << 0
                                      << text(attendance::kNoWorkplace) << "" << "fresh";
        // A refusal of access takes the record off the screen, while the 503 in the next row says
        // nothing about the right to see it and leaves it there.
        QTest::newRow("re-read refused 403 empties") << in << FakeReply::json({{"message", "Forbidden."}}, 403) << none << none
                                                     << true << 0 << "Forbidden." << "" << "";
        QTest::newRow("re-read server error keeps the record")
            << in << FakeReply::json({{"message", "Boom."}}, 503) << none << none << true << 0 << "Boom." << "" << "first";
        QTest::newRow("gate gone before the write: the fresh record")
            << in << same << none << none << false << 0 << text(attendance::kUnavailable) << "" << "fresh";
        // A 422 is a definite no, so the text stands without the prefix. The 503 in the next row
        // leaves open whether the shift was stored, so its text gets the prefix. The record is
        // dropped in both cases.
        QTest::newRow("write refused 422: certain, no record")
            << in << same << FakeReply::json({{"message", "Shift overlaps."}}, 422) << none << true << 1 << "Shift overlaps."
            << "" << "";
        QTest::newRow("write server error: uncertain") << in << same << FakeReply::json({{"message", "Boom."}}, 503) << none
                                                       << true << 1 << unconfirmed + "Boom." << "" << "";
        QTest::newRow("write reply dropped: uncertain")
            << in << same << FakeReply::drop() << none << true << 1 << unconfirmed + network << "" << "";
        // A reply counts as a confirmation only with a usable shift id. 0 is not one, so the
        // outcome stays in doubt although the request itself succeeded.
        QTest::newRow("write reply without a shift id: uncertain")
            << in << same << FakeReply::json({{"shift", {{"id", 0}}}}) << none << true << 1
            << unconfirmed + text(attendance::kIncomplete) << "" << "";
        QTest::newRow("write reply not JSON: uncertain") << in << same << FakeReply::text("<html>") << none << true << 1
                                                         << unconfirmed + api::invalidResponseMessage() << "" << "";
        // The only row with both texts: the write was confirmed, so its message stays, while the
        // error says that the record afterwards could not be read.
        QTest::newRow("final read fails: the message stays") << in << same << shift << FakeReply::drop() << true << 1
                                                             << unconfirmed + network << text(attendance::kCheckedIn) << "";
    }
    void clock() {
        QFETCH(Json, first);
        QFETCH(FakeReply, reread);
        QFETCH(FakeReply, write);
        QFETCH(FakeReply, final);
        QFETCH(bool, gateAtWrite);
        QFETCH(int, writes);
        QFETCH(QString, error);
        QFETCH(QString, message);
        QFETCH(QString, shownAfter);
        AttendanceFixture f;
        f.loadWith(first);
        // Read before the action, which can change it; it selects the path to route and the shift
        // id to expect.
        const bool checkingOut = f.controller->checkedIn();
        // Set only after the first load has had its reply, so the queue begins with the re-read.
        f.reads = {reread, final};
        f.server.route("POST", checkingOut ? kCheckOut : kCheckIn, write);
        if (!gateAtWrite) {
            // The account loses the gate while the position is taken, after the first check passed.
            f.controller->setLocationSource([&f]() -> QCoro::Task<Json> {
                f.session->setMe(gatedMe(false));
                return attendance::captureAttendanceLocation(f.location);
            });
        }
        // The position is requested only in the row that loses its gate, because the source
        // swapped in there has to run. The other rows leave it out, so their body can be compared
        // as a whole. The blanks around the note must be trimmed.
        wait(f.controller->clock(!gateAtWrite, QStringLiteral("  Late bus  ")));
        QCOMPARE(f.writes().size(), writes);
        QCOMPARE(f.controller->error(), error);
        QCOMPARE(f.controller->message(), message);
        QCOMPARE(f.shown(), shownAfter);
        QVERIFY(!f.controller->busy());
        if (writes) {
            const FakeRequest sent = f.writes().first();
            // A check-in names 0 as the shift it expects, a check-out the 5 of the loaded record.
            // The extra parentheses keep the commas in the braces from splitting the macro's
            // arguments.
            QCOMPARE_JSON(sent.json, (Json{{"notes", "Late bus"}, {"expected_shift_id", checkingOut ? 5 : 0}}));
            // The key is new for each action, so only its length can be fixed here;
            // eachActionItsOwnRequest compares two of them.
            QCOMPARE(sent.header("Idempotency-Key").size(), 36);
        }
    }

    // The position is asked for only when the workplace demands it or the employee asked, and it
    // goes first in the body, in the order latitude, longitude, accuracy.
    void positionWhenNeeded_data() {
        // Json rather than bool, because 1 has to count as a demand just as true does.
        QTest::addColumn<Json>("requiresGeo");
        QTest::addColumn<bool>("include");
        QTest::addColumn<bool>("asked");
        QTest::newRow("neither") << Json(false) << false << false;
        QTest::newRow("employee's choice") << Json(false) << true << true;
        QTest::newRow("workplace demands it (1)") << Json(1) << false << true;
        QTest::newRow("workplace demands it (true), employee too") << Json(true) << true << true;
    }
    void positionWhenNeeded() {
        QFETCH(Json, requiresGeo);
        QFETCH(bool, include);
        QFETCH(bool, asked);
        AttendanceFixture f;
        // The list keeps this one reply, so the re-read and the final read get the same record,
        // and no shift seems to have been opened elsewhere.
        f.loadWith(record("first", nullptr, requiresGeo));
        f.server.route("POST", kCheckIn, FakeReply::json({{"shift", {{"id", 3}}}}));
        wait(f.controller->clock(include, QStringLiteral("   ")));
        QCOMPARE(f.controller->error(), QString());
        // One request even when both the workplace and the employee ask for it.
        QCOMPARE(f.location->positionRequests, asked ? 1 : 0);
        QCOMPARE(f.location->serviceChecks, asked ? 1 : 0);
        // value(0) gives an empty request when nothing was sent, so a missing write fails in the
        // comparisons below instead of reading past the list.
        const Json sent = f.writes().value(0).json;
        if (asked) {
            // Compares the serialised text, so that the order of the keys counts too. A note made
            // of blanks is sent as an empty text, not left out.
            QCOMPARE(QString::fromStdString(sent.dump()),
                     QStringLiteral(R"({"latitude":48.1374,"longitude":11.5755,"accuracy":8.0,"notes":"","expected_shift_id":0})"));
            QCOMPARE(f.location->timeLimit, attendance::kPositionTimeLimit);
        } else {
            QCOMPARE(QString::fromStdString(sent.dump()), QStringLiteral(R"({"notes":"","expected_shift_id":0})"));
        }
    }

    // Every state of the location service on a workplace that demands a position: what is asked,
    // and that nothing is written unless a real position came.
    void locationStates_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("permission");
        QTest::addColumn<int>("answer"); // -1: the permission stays
        QTest::addColumn<int>("fixKind"); // 0 real, 1 NaN accuracy, 2 infinite latitude, 3 NaN longitude, 4 mocked
        QTest::addColumn<QString>("failure"); // "denied", "timeout" or none: the position request fails so
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("permissionRequests");
        QTest::addColumn<int>("positionRequests");

        // The permissions travel as int, so that the answer column can use -1 for "no change".
        const int denied = int(Permission::Denied), blocked = int(Permission::DeniedForever);
        const int inUse = int(Permission::WhileInUse), always = int(Permission::Always);
        const int undetermined = int(Permission::Undetermined);
        const QString unverified = text(attendance::kLocationUnverified);
        QTest::newRow("granted while in use") << true << inUse << -1 << 0 << "" << "" << 0 << 1;
        QTest::newRow("granted always") << true << always << -1 << 0 << "" << "" << 0 << 1;
        // Undetermined is not settled by a permission request of its own: the position is asked
        // for directly, hence 0 and 1.
        QTest::newRow("undetermined goes on") << true << undetermined << -1 << 0 << "" << "" << 0 << 1;
        QTest::newRow("denied, then granted") << true << denied << inUse << 0 << "" << "" << 1 << 1;
        // The service is checked before the permission, so a granted permission does not help and
        // neither request is made.
        QTest::newRow("service off") << false << inUse << -1 << 0 << "" << text(attendance::kLocationOff) << 0 << 0;
        QTest::newRow("denied, still denied") << true << denied << denied << 0 << "" << text(attendance::kLocationNotGranted)
                                              << 1 << 0;
        // Ends with the same text as the row that starts out blocked. The counts differ: here one
        // question was put and answered with a block, there none may be put.
        QTest::newRow("denied, then blocked") << true << denied << blocked << 0 << "" << text(attendance::kLocationBlocked)
                                              << 1 << 0;
        QTest::newRow("blocked: not asked again") << true << blocked << -1 << 0 << "" << text(attendance::kLocationBlocked)
                                                  << 0 << 0;
        // The refusal comes only with the position request and must read like one given
        // beforehand.
        QTest::newRow("refused while locating") << true << undetermined << -1 << 0 << "denied"
                                                << text(attendance::kLocationNotGranted) << 0 << 1;
        QTest::newRow("time-out: the service's text") << true << inUse << -1 << 0 << "timeout"
                                                      << attendance::GeoClueLocationProvider::timeoutMessage() << 0 << 1;
        // The request succeeds here, but a fix with a value that is not finite is no real
        // position; each of the three numbers gets its own row. The mocked row has usable numbers
        // and is refused for its flag alone.
        QTest::newRow("NaN accuracy") << true << inUse << -1 << 1 << "" << unverified << 0 << 1;
        QTest::newRow("infinite latitude") << true << inUse << -1 << 2 << "" << unverified << 0 << 1;
        QTest::newRow("NaN longitude") << true << inUse << -1 << 3 << "" << unverified << 0 << 1;
        QTest::newRow("mocked") << true << inUse << -1 << 4 << "" << unverified << 0 << 1;
    }
    void locationStates() {
        QFETCH(bool, enabled);
        QFETCH(int, permission);
        QFETCH(int, answer);
        QFETCH(int, fixKind);
        QFETCH(QString, failure);
        QFETCH(QString, error);
        QFETCH(int, permissionRequests);
        QFETCH(int, positionRequests);
        AttendanceFixture f;
        f.loadWith(record("first", nullptr, true));
        // The one reply serves the re-read and any read after it. Its name shows that the
        // controller had already taken over the fresh record when the position failed.
        f.reads = {FakeReply::json(record("fresh", nullptr, true))};
        f.server.route("POST", kCheckIn, FakeReply::json({{"shift", {{"id", 3}}}}));
        ScriptedLocationProvider &provider = *f.location;
        provider.enabled = enabled;
        provider.permission = Permission(permission);
        // With -1 the provider keeps its own answer, which these rows do not use since they expect
        // no permission request.
        if (answer >= 0) provider.answer = Permission(answer);
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        constexpr double infinity = std::numeric_limits<double>::infinity();
        if (fixKind == 1) provider.fix.accuracy = nan;
        if (fixKind == 2) provider.fix.latitude = infinity;
        if (fixKind == 3) provider.fix.longitude = nan;
        if (fixKind == 4) provider.fix.mocked = true;
        // The type of the exception decides the text: this one becomes the controller's "not
        // granted" message, while the time-out below carries its own message, which is shown as it
        // is.
        if (failure == u"denied") provider.failure = std::make_exception_ptr(attendance::LocationAccessDenied());
        if (failure == u"timeout") {
            provider.failure = std::make_exception_ptr(
                PlatformException(QStringLiteral("timeout"), attendance::GeoClueLocationProvider::timeoutMessage()));
        }
        // The employee does not ask for a position, so the workplace's demand alone brings it in.
        wait(f.controller->clock(false, QString()));
        QCOMPARE(f.controller->error(), error);
        QCOMPARE(provider.permissionRequests, permissionRequests);
        QCOMPARE(provider.positionRequests, positionRequests);
        // An error of any kind here arises before the write, so no request may have gone out.
        QCOMPARE(f.writes().size(), error.isEmpty() ? 1 : 0);
        // A refused position leaves the fresh record on screen for another try.
        if (!error.isEmpty()) QCOMPARE(f.shown(), QStringLiteral("fresh"));
    }

    // A repeat after an outcome in doubt is a new request under a new id, naming the shift it
    // expects; the controller starts one action at a time and none while a load runs.
    void eachActionItsOwnRequest() {
        AttendanceFixture f;
        f.loadWith(record("first"));
        // The 503 leaves the outcome in doubt, so the controller drops its record. With no record
        // there is no shift to expect, and the next attempt is refused until a reload succeeds.
        f.server.route("POST", kCheckIn, FakeReply::json({{"message", "Boom."}}, 503));
        wait(f.controller->clock(false, QString()));
        QVERIFY(f.controller->data().empty());
        wait(f.controller->clock(false, QString())); // no record: refused
        QCOMPARE(f.writes().size(), 1);
        f.reads = {FakeReply::json(record("again"))};
        wait(f.controller->reload());
        f.server.route("POST", kCheckIn, FakeReply::json({{"shift", {{"id", 4}}}}));
        auto first = f.controller->clock(false, QString());
        // Called while the first action is running, it must send nothing. The total of 2 writes
        // below is the one answered with 503 and the one from first.
        auto second = f.controller->clock(false, QString());
        auto load = f.controller->reload();
        QVERIFY(f.controller->busy());
        // All three tasks are waited for before counting, so that a write sent late could not be
        // missed.
        wait(std::move(first));
        wait(std::move(second));
        wait(std::move(load));
        QCOMPARE(f.writes().size(), 2);
        QVERIFY(f.writes().at(0).header("Idempotency-Key") != f.writes().at(1).header("Idempotency-Key"));
        // The repeat is built on the reloaded record, which has no open shift, so it expects 0
        // again.
        QCOMPARE_JSON(f.writes().at(1).json["expected_shift_id"], Json(0));

        // The delay keeps the load running while the action is called, and the count of 2 shows
        // that this action was turned away.
        f.reads = {FakeReply::json(record("slow")).delayed(std::chrono::milliseconds(100))};
        auto loading = f.controller->reload();
        wait(f.controller->clock(false, QString()));
        wait(std::move(loading));
        QCOMPARE(f.writes().size(), 2);
    }

    // Disposed while the write runs: the reply changes nothing and nothing is notified.
    void disposedMidAction() {
        AttendanceFixture f;
        f.loadWith(record("first"));
        // The delay leaves time to dispose the controller after the server has the request but
        // before its reply arrives.
        f.server.route("POST", kCheckIn, FakeReply::json({{"shift", {{"id", 4}}}}).delayed(std::chrono::milliseconds(100)));
        QSignalSpy changes(f.controller.get(), &Notifier::changed);
        auto running = f.controller->clock(false, QString());
        // Disposing earlier would stop the action before its write, and the handling of a late
        // reply would go untested.
        QTRY_COMPARE(f.writes().size(), 1);
        const int before = int(changes.size());
        f.controller->dispose();
        // The task still has to end after the disposal; only its effects on the controller are
        // dropped.
        wait(std::move(running));
        QCOMPARE(int(changes.size()), before);
        QCOMPARE(f.controller->message(), QString());
        QCOMPARE(f.server.requests("GET", kPath).size(), 2); // the load and the re-read; no final read
        // A load requested after the disposal must not even reach the server, so the count stays
        // at 2.
        wait(f.controller->reload());
        QCOMPARE(f.server.requests("GET", kPath).size(), 2);
    }

    void recentShifts_data() {
        QTest::addColumn<Json>("shift");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("checkedOut");
        QTest::addColumn<QString>("late");
        QTest::addColumn<QString>("notes");
        // 125 minutes are 2 full hours and 5 minutes over.
        QTest::newRow("125 minutes") << Json{{"duration_minutes", 125}, {"checked_out_at", "2025-03-07"}} << "2h 5m"
                                     << "Checked out 7 Mar 2025" << "" << "";
        // A whole number given as text is read like the number: 61 minutes make 1h 1m. Without
        // checked_out_at a dash takes the place of the date.
        QTest::newRow("duration as text") << Json{{"duration_minutes", "61"}} << "1h 1m" << "Checked out —" << "" << "";
        QTest::newRow("duration not whole") << Json{{"duration_minutes", 12.5}} << "0h 0m" << "Checked out —" << "" << "";
        QTest::newRow("duration missing") << Json::object() << "0h 0m" << "Checked out —" << "" << "";
        // An open shift wins over any duration: 300 minutes would otherwise read 5h 0m.
        QTest::newRow("open whatever its duration") << Json{{"is_open", 1}, {"duration_minutes", 300}} << "In progress"
                                                    << "Check-out pending" << "" << "";
        // Numbers are accepted as text but flags are not: "1" leaves the shift closed, while the
        // "14" in the next row is read as minutes.
        QTest::newRow("is_open as text is not open") << Json{{"is_open", "1"}} << "0h 0m" << "Checked out —" << "" << "";
        QTest::newRow("late") << Json{{"is_late", true}, {"minutes_late", "14"}} << "0h 0m" << "Checked out —"
                              << "14 minutes late" << "";
        QTest::newRow("notes of any value") << Json{{"notes", 42}} << "0h 0m" << "Checked out —" << "" << "42";
        QTest::newRow("empty notes") << Json{{"notes", ""}} << "0h 0m" << "Checked out —" << "" << "";
    }
    void recentShifts() {
        QFETCH(Json, shift);
        QFETCH(QString, duration);
        QFETCH(QString, checkedOut);
        QFETCH(QString, late);
        QFETCH(QString, notes);
        RecentShiftsModel model;
        // Attached before the rows are assigned, so it checks the signals of the insertion too and
        // reports a broken model rule as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.assign(Json::array({shift}));
        const QModelIndex row = model.index(0, 0);
        QCOMPARE(row.data(RecentShiftsModel::DurationRole).toString(), duration);
        QCOMPARE(row.data(RecentShiftsModel::CheckedOutRole).toString(), checkedOut);
        QCOMPARE(row.data(RecentShiftsModel::LateRole).toString(), late);
        QCOMPARE(row.data(RecentShiftsModel::NotesRole).toString(), notes);
        QVERIFY(row.data(Qt::AccessibleTextRole).toString().contains(duration));
    }

    // A new record moves, updates, adds and removes rows by id, never resets; shifts without an id
    // or sharing one each keep a row.
    void recentShiftsFollowTheRecord() {
        RecentShiftsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.assign(Json::array({{{"id", 1}}, {{"id", 2}}, {{"id", 3}}}));
        // Both spies start after the first fill, so they count only what the second assign does.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // From 1, 2, 3 to 4, 1, 3, no id, 3: row 2 goes, 4 comes in at the top, 1 is updated in
        // place, the first 3 stays as it is, and the last two become rows of their own.
        model.assign(Json::array({{{"id", 4}, {"is_open", true}}, {{"id", 1}, {"duration_minutes", 60}}, {{"id", 3}},
                                  {{"notes", "no id"}}, {{"id", 3}, {"notes", "same id"}}}));
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(resets.size(), 0);
        // Only the shift with id 1 is both kept and different, having gained a duration, so
        // exactly one change is signalled; new rows are announced by insertion.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.index(0, 0).data(RecentShiftsModel::DurationRole).toString(), QStringLiteral("In progress"));
        QCOMPARE(model.index(1, 0).data(RecentShiftsModel::DurationRole).toString(), QStringLiteral("1h 0m"));
        QCOMPARE(model.index(4, 0).data(RecentShiftsModel::NotesRole).toString(), QStringLiteral("same id"));
        // A value that is not a list counts as no shifts and empties the model.
        model.assign(Json::object());
        QCOMPARE(model.rowCount(), 0);
    }

    void standIn_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("honoured");
        QTest::newRow("local test workspace") << QByteArray("stand-in") << "http://127.0.0.1:8765" << true;
        // A null array stands for "not set" and makes the test remove the variable instead of
        // setting it to an empty value.
        QTest::newRow("variable unset") << QByteArray() << "http://127.0.0.1:8765" << false;
        // The trailing blank shows that the value is compared exactly, without trimming.
        QTest::newRow("another value") << QByteArray("stand-in ") << "http://127.0.0.1:8765" << false;
        QTest::newRow("real workspace") << QByteArray("stand-in") << "https://acme.example" << false;
        QTest::newRow("a name, not the address") << QByteArray("stand-in") << "http://localhost:8765" << false;
        // The address must be the whole host. Here it only begins a longer name, and in the next
        // row it is the user name before the @, so a search in the text of the URL would accept
        // both wrongly.
        QTest::newRow("a host that starts like it") << QByteArray("stand-in") << "https://127.0.0.1.acme.example" << false;
        QTest::newRow("user information before it") << QByteArray("stand-in") << "https://127.0.0.1@acme.example" << false;
    }
    void standIn() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, base);
        QFETCH(bool, honoured);
        // Each row sets or removes the variable itself, so it does not depend on what the row
        // before left in the environment, which the whole process shares.
        if (variable.isNull()) qunsetenv(attendance::kStandInVariable);
        else qputenv(attendance::kStandInVariable, variable);
        QCOMPARE(attendance::standInHonoured(base), honoured);
        qunsetenv(attendance::kStandInVariable);
    }

    // On the local workspace the stand-in's position goes out; on a real one the variable is
    // ignored and the device's own service decides: here a bus without GeoClue, so the service
    // reads as off and nothing is written.
    void standInOnlyForTheLocalWorkspace() {
        qputenv(attendance::kStandInVariable, attendance::kStandInValue);
        {
            AttendanceFixture f;
            f.controller->setLocationSource(attendance::deviceLocation(*f.session));
            f.loadWith(record("first", nullptr, true));
            f.server.route("POST", kCheckIn, FakeReply::json({{"shift", {{"id", 3}}}}));
            wait(f.controller->clock(false, QString()));
            QCOMPARE(f.controller->error(), QString());
            const Json sent = f.writes().value(0).json;
            QCOMPARE_JSON(sent["latitude"], Json(attendance::StandInLocationProvider::kLatitude));
            QCOMPARE_JSON(sent["longitude"], Json(attendance::StandInLocationProvider::kLongitude));
            QCOMPARE_JSON(sent["accuracy"], Json(attendance::StandInLocationProvider::kAccuracy));
        }
        testing_support::PrivateBus bus;
        if (!bus.isRunning()) QSKIP("no dbus-daemon to stand in for the system bus");
        // Sends lookups on the system bus to the private one, so the result does not depend on
        // whether this machine runs a location service. It has to be set before the source is
        // called below.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
        auto client = std::make_unique<ApiClient>(QStringLiteral("https://acme.example"), QStringLiteral("token"));
        Session real(std::move(client), gatedMe(), std::make_shared<MemoryStore>());
        QVERIFY(!attendance::standInHonoured(real));
        const attendance::LocationSource source = attendance::deviceLocation(real);
        // The source is called directly, without a controller, so its refusal arrives as an
        // exception instead of as an error text.
        try {
            wait(source());
            QFAIL("a position came without a location service");
        } catch (const FormatException &refused) {
            QCOMPARE(refused.message(), text(attendance::kLocationOff));
        }
        // This session is made by hand, not by the fixture, so the test has to close it and wait
        // for that before it goes out of scope.
        wait(real.close());
        qunsetenv(attendance::kStandInVariable);
    }
};

ORVEL_TEST(AttendanceTest)
#include "attendance_test.moc"
