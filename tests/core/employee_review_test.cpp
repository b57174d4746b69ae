// The appraisal self-review against the fake workspace: the device copy restored or kept as a
// recovery, saves under a fresh key each and locked after an outcome in doubt or a conflict, a
// device that cannot be written (the save still goes out, a reload still reads), the recovery
// applied to the current form only, and which questions show for the answers given so far.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/business_common/approval_field_visibility.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/employee_review/employee_review.h"
#include "core/employee_review/review_field_visibility.h"
#include "json_compare.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// The visibility test passes Json values through QTest data columns, which store each value by its
// Qt metatype. The macro has to stand at global scope, before the first addColumn<Json> or
// QFETCH(Json).
Q_DECLARE_METATYPE(Json)

using namespace std::chrono_literals;
using testing_support::wait;
using testing_support::waitUntil;

namespace {

// The 7 here, the 7 in kName, the id in record() and the id given to EmployeeReview in the fixture
// must agree. A reply with another id is refused as not being this review, which the rows with id
// 8 rely on.
const QString kPath = QStringLiteral("/api/v1/me/appraisals/7/self-review");
// The draft's name without the session's part. DeviceDraftStore is called with this name, while
// the raw store holds the copy under session->keyPrefix() + kName.
const QString kName = QStringLiteral("employee.self-review.7");
// The reason the fake store gives for a failed write. Tests expect it word for word after
// kDeviceWriteFailed, so it must stay distinct from any server message.
const QString kDiskFull = QStringLiteral("The disk is full.");

QString text(const char *value) { return QString::fromUtf8(value); }

// The server's review as most tests start from it. The goal ids differ in type on purpose, 3 as a
// number and "4" as text, and goal 4 has neither status nor comment, so both must come out as null
// in the device copy and in a save. Expected values across the tests repeat these answers, so a
// change here has to be carried into them.
Json record(const char *revision, bool canEdit = true) {
    return {{"id", 7},
            {"revision", revision},
            {"can_edit", canEdit},
            {"cycle", "2026 cycle"},
            {"fields", Json::array({{{"key", "strengths"}, {"type", "text"}, {"label", "Strengths"}},
                                    {{"key", "rating"}, {"type", "rating"}, {"label", "Overall"}}})},
            {"answers", {{"strengths", "Server text"}, {"rating", 3}}},
            {"goals", Json::array({{{"id", 3}, {"title", "Ship"}, {"self_status", "on_track"}, {"self_comment", "ok"}},
                                   {{"id", "4"}, {"title", "Learn"}}})}};
}

// Loads and saves answer in the same envelope, so one helper serves the GET and the POST routes.
Json reply(const Json &review) { return {{"review", review}}; }

// Replaces the gates with the one permission the review asks for. Without it a load ends in
// kUnavailable and sends no request, as unavailableWithoutTheGate shows.
Json gatedMe() {
    Json me = session_testing::defaultMe();
    me["gates"] = Json::array({EmployeeReview::kPermission});
    return me;
}

// Opens a session that holds the permission, over a fake server and a fake device store. Tests
// declare the fixture before the review, so the review, which is built on the session, is
// destroyed first.
struct ReviewFixture : session_testing::Fixture {
    ReviewFixture() { open(gatedMe()); }

    // Makes a review that has loaded nothing yet, so a test can still place a device copy or set a
    // route before calling load().
    std::unique_ptr<EmployeeReview> review() { return std::make_unique<EmployeeReview>(*session, 7); }

    // A review loaded from the server at the revision.
    std::unique_ptr<EmployeeReview> loaded(const char *revision = "r1") {
        // The route stays in force until the same method and path are routed again. A later load()
        // in a test therefore gets this same revision unless the test sets another reply first.
        server.route("GET", kPath, FakeReply::json(reply(record(revision))));
        auto made = review();
        wait(made->load());
        return made;
    }

    // Puts a copy on the device through the real draft store, to be called before the review
    // loads. Copies that must be damaged are written as raw text into store->values instead.
    void keep(const Json &copy) { wait(DeviceDraftStore::of(*session).write(kName, copy)); }
    // The device copy, or null when there is none.
    Json kept() {
        // A copy that cannot be read gives null as well, so a null result alone does not prove
        // that the device holds nothing.
        const DeviceDraftRecord found = wait(DeviceDraftStore::of(*session).read(kName));
        return found.readable() ? found.value : Json();
    }
    // Every POST the server received for this review. The size shows whether a blocked save really
    // sent nothing, which the review's own state could not prove.
    QList<FakeRequest> saves() const { return server.requests("POST", kPath); }
    qsizetype reads() const { return server.requests("GET", kPath).size(); }
};

// The device copy's write after a change has ended (stored or failed).
bool settled(ReviewFixture &fixture) {
    // The write runs on after updateAnswer() has returned, so a test that looks at the device must
    // wait here first. A true result says only that no write is pending; whether it succeeded has
    // to be checked separately.
    return waitUntil([&] { return DeviceDraftStore::of(*fixture.session).pending() == 0; }, "the device write");
}

} // namespace

// Each slot builds its own fixture, so no server route, device copy or session carries over
// between tests or data rows. A slot ending in _data fills the table for the slot of the same
// name, which then runs once per row.
class EmployeeReviewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deviceCopyKeyAndLayout() {
        ReviewFixture fixture;
        auto review = fixture.loaded();
        QCOMPARE(review->key(), fixture.session->keyPrefix() + kName);
        review->updateAnswer(QStringLiteral("strengths"), "Mentoring");
        review->updateGoal(3, QStringLiteral("self_comment"), "Halfway");
        QVERIFY(settled(fixture));
        // Looks into the raw store and not through kept(), because the full key and the stored
        // text are themselves under test. Copies already on a device depend on both staying the
        // same.
        const auto stored = fixture.store->values.find(review->key());
        QVERIFY(stored != fixture.store->values.end());
        const Json copy = *json::decode(stored->second.toUtf8());
        // The names are collected in stored order and compared as a list, so an added, missing or
        // reordered member fails the test.
        QStringList keys;
        for (auto it = copy.begin(); it != copy.end(); ++it) keys << json::toQString(it.key());
        QCOMPARE(keys, QStringList({QLatin1String(device_drafts::kVersionField), QStringLiteral("revision"),
                                    QStringLiteral("answers"), QStringLiteral("goals")}));
        QCOMPARE_JSON(copy["revision"], Json("r1"));
        // The copy holds the whole set of answers and not just the changed ones: rating was never
        // touched, yet it is stored with the server's 3.
        QCOMPARE_JSON(copy["answers"], Json({{"strengths", "Mentoring"}, {"rating", 3}}));
        // Goals keyed by their id as decimal text; an id sent as text reads the same.
        QCOMPARE_JSON(copy["goals"], Json({{"3", {{"self_status", "on_track"}, {"self_comment", "Halfway"}}},
                                           {"4", {{"self_status", nullptr}, {"self_comment", nullptr}}}}));
        QVERIFY(review->dirty());
    }

    // The copy is given as text so that rows can hold broken JSON. The message column doubles as
    // the sign that the copy was applied: the test derives the expected dirty() from it.
    void deviceCopyRestoredOrKept_data() {
        QTest::addColumn<QString>("stored"); // the device copy's text; empty: none
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<QString>("strengths");
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("error");
        const QString restored = text(EmployeeReview::kRestored);
        QTest::newRow("no copy") << QString() << true << "Server text" << false << QString() << QString();
        QTest::newRow("same revision, open: applied whole")
            << R"({"revision": "r1", "answers": {"strengths": "Mine", "gone": "x"}, "goals": {}})" << true << "Mine"
            << false << restored << QString();
        // The copy says 5 and the server says "5". They count as the same revision only when both
        // are read as text, so the test serves "5" for this row in place of "r1".
        QTest::newRow("revision as a number compares as text")
            << R"({"revision": 5, "answers": {"strengths": "Mine"}, "goals": {}})" << true << "Mine" << false << restored
            << QString();
        // The copy was made against r0 and the server is at r1, so the server's answers stay in
        // the form and the copy is only offered. The same holds for a closed review and for a copy
        // that names no revision.
        QTest::newRow("another revision: a recovery")
            << R"({"revision": "r0", "answers": {"strengths": "Mine"}, "goals": {}})" << true << "Server text" << true
            << QString() << QString();
        QTest::newRow("same revision, closed: a recovery")
            << R"({"revision": "r1", "answers": {"strengths": "Mine"}, "goals": {}})" << false << "Server text" << true
            << QString() << QString();
        QTest::newRow("copy without a revision: a recovery")
            << R"({"answers": {"strengths": "Mine"}})" << true << "Server text" << true << QString() << QString();
        // Text cut off in the middle and valid JSON of the wrong shape end alike: an error and the
        // server's form, with no recovery offered.
        QTest::newRow("not JSON") << R"({"revision": "r1", "answers": )" << true << "Server text" << false << QString()
                                  << text(EmployeeReview::kUnreadableDraft);
        QTest::newRow("not a map") << R"(["r1"])" << true << "Server text" << false << QString()
                                   << text(EmployeeReview::kUnreadableDraft);
    }

    void deviceCopyRestoredOrKept() {
        QFETCH(QString, stored);
        QFETCH(bool, canEdit);
        QFETCH(QString, strengths);
        QFETCH(bool, recovery);
        QFETCH(QString, message);
        QFETCH(QString, error);
        ReviewFixture fixture;
        // Rows are recognised by their tag here and in the last check. Renaming the number row
        // without changing this line would serve r1 against a copy of 5, and the expected restore
        // would turn into a recovery.
        const char *revision = QTest::currentDataTag() == QByteArray("revision as a number compares as text") ? "5" : "r1";
        fixture.server.route("GET", kPath, FakeReply::json(reply(record(revision, canEdit))));
        auto review = fixture.review();
        // Stored directly under the full key, since the draft store's write takes Json and could
        // not produce damaged text. It must be there before load(), which is when the copy is
        // read.
        if (!stored.isEmpty()) fixture.store->values[review->key()] = stored;
        if (!error.isEmpty()) {
            // Announces the warning an unreadable copy logs. QTest also fails the row if an
            // announced message never arrives, so this checks the logging too.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unreadable draft")));
        }
        wait(review->load());
        QVERIFY(!review->loading());
        QCOMPARE(JsonValues(review->review()).text("revision"), QString::fromLatin1(revision));
        QCOMPARE(JsonValues(review->answers()).text("strengths"), strengths);
        QCOMPARE(review->recovery().has_value(), recovery);
        QCOMPARE(review->message(), message);
        QCOMPARE(review->error(), error);
        // Only an applied copy makes the form dirty. A recovery waiting to be looked at does not,
        // because the answers on screen are still the server's.
        QCOMPARE(review->dirty(), !message.isEmpty());
        QCOMPARE(review->editable(), canEdit);
        // Past this point are only the rows where the copy was applied.
        if (message.isEmpty()) return;
        // Applied whole, answers of questions no longer in the form included.
        QCOMPARE_JSON(JsonValues(review->answers()).value("gone"), QTest::currentDataTag() == QByteArray("same revision, open: applied whole")
                                                     ? Json("x")
                                                     : Json());
    }

    // Three kinds of outcome: confirmed by a usable review, refused outright, and in doubt. A
    // reply counts as in doubt when the server may have stored the answers or holds a different
    // state, and that is what locks the form until a reload.
    void saveOutcomes_data() {
        QTest::addColumn<FakeReply>("answer");
        QTest::addColumn<bool>("submit");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("error"); // "*": any text; the suffix is checked by "inDoubt"
        QTest::addColumn<bool>("inDoubt");
        QTest::addColumn<bool>("cleared");
        const Json saved = reply(record("r2"));
        QTest::newRow("draft saved") << FakeReply::json(saved) << false << text(EmployeeReview::kSaved) << QString()
                                     << false << false;
        QTest::newRow("submitted") << FakeReply::json(saved) << true << text(EmployeeReview::kSubmitted) << QString()
                                   << false << false;
        // A conflict is a clear answer from the server, yet it locks like a lost reply: the loaded
        // revision is outdated, so sending again from this form makes no sense before a reload.
        QTest::newRow("409 conflict") << FakeReply::json({{"message", "The review changed."}}, 409) << false << QString()
                                      << "The review changed." << true << false;
        QTest::newRow("502") << FakeReply::json({{"message", "Bad gateway"}}, 502) << true << QString() << "Bad gateway"
                             << true << false;
        // The wording of a transport or parse failure is not fixed by this test, hence "*". The
        // reload hint at its end is still checked.
        QTest::newRow("no reply") << FakeReply::drop() << false << QString() << "*" << true << false;
        QTest::newRow("200 not JSON") << FakeReply::text("<html>busy</html>") << false << QString() << "*" << true
                                      << false;
        // Status 200 alone does not confirm a save. The reply must carry a revision and the id of
        // this appraisal, otherwise the outcome is treated as unknown.
        Json noRevision = record("r2");
        noRevision.erase("revision");
        QTest::newRow("200 without a revision") << FakeReply::json(reply(noRevision)) << false << QString()
                                                << text(EmployeeReview::kSaveUnconfirmed) << true << false;
        Json otherAppraisal = record("r2");
        otherAppraisal["id"] = 8;
        QTest::newRow("200 for another appraisal") << FakeReply::json(reply(otherAppraisal)) << false << QString()
                                                   << text(EmployeeReview::kSaveUnconfirmed) << true << false;
        // A refusal means nothing was stored, so the user may correct the answers and save again
        // at once, without a reload.
        QTest::newRow("422 refused") << FakeReply::json({{"message", "Answer every required question."}}, 422) << true
                                     << QString() << "Answer every required question." << false << false;
        // The review no longer exists for this user, so the form is emptied. The copy on the
        // device is not removed, and the test checks that for this row too.
        QTest::newRow("404 empties the form") << FakeReply::json({{"message", "Not found."}}, 404) << false << QString()
                                              << "Not found." << false << true;
    }

    void saveOutcomes() {
        QFETCH(FakeReply, answer);
        QFETCH(bool, submit);
        QFETCH(QString, message);
        QFETCH(QString, error);
        QFETCH(bool, inDoubt);
        QFETCH(bool, cleared);
        ReviewFixture fixture;
        auto review = fixture.loaded();
        review->updateAnswer(QStringLiteral("strengths"), "Mentoring");
        // Lets the change's own device write finish first, so that what is on the device
        // afterwards does not depend on how that write and the save overlap.
        QVERIFY(settled(fixture));
        fixture.server.route("POST", kPath, answer);
        wait(review->save(submit));

        const QList<FakeRequest> saves = fixture.saves();
        QCOMPARE(saves.size(), 1);
        QVERIFY(!saves[0].header("Idempotency-Key").isEmpty());
        // A save sends the complete form with the revision it was loaded at, not a list of
        // changes. Draft and submit differ only in the submit flag; untouched goals are sent too,
        // with null for values that were never set.
        QCOMPARE_JSON(saves[0].json, Json({{"revision", "r1"},
                                           {"answers", {{"strengths", "Mentoring"}, {"rating", 3}}},
                                           {"goals",
                                            {{"3", {{"self_status", "on_track"}, {"self_comment", "ok"}}},
                                             {"4", {{"self_status", nullptr}, {"self_comment", nullptr}}}}},
                                           {"submit", submit}}));
        QVERIFY(!review->saving());
        QCOMPARE(review->message(), message);
        QCOMPARE(review->unconfirmed(), inDoubt);
        if (message.isEmpty()) {
            if (error != QLatin1String("*")) {
                // An outcome in doubt has the hint joined to the server's text: for the 502 row
                // "Bad gateway" followed by kReloadToCheck. A plain refusal shows the server's
                // text alone.
                QCOMPARE(review->error(), inDoubt ? error + text(EmployeeReview::kReloadToCheck) : error);
            }
            QCOMPARE(review->error().endsWith(text(EmployeeReview::kReloadToCheck)), inDoubt);
            QCOMPARE(review->review().empty(), cleared);
            QCOMPARE(review->editable(), !inDoubt && !cleared);
            // The answers stay on screen and on the device for the next attempt.
            if (!cleared) QCOMPARE(JsonValues(review->answers()).text("strengths"), QStringLiteral("Mentoring"));
            // Checked for the 404 row as well, where the form is empty and the device holds the
            // last trace of the answers.
            QCOMPARE(JsonValues(fixture.kept()["answers"]).text("strengths"), QStringLiteral("Mentoring"));
            return;
        }
        QVERIFY(review->error().isEmpty());
        QCOMPARE(JsonValues(review->review()).text("revision"), QStringLiteral("r2"));
        // The server's answers replace the local ones; the device copy is gone.
        QCOMPARE(JsonValues(review->answers()).text("strengths"), QStringLiteral("Server text"));
        QVERIFY(!review->dirty());
        QVERIFY(fixture.kept().is_null());
        QVERIFY(review->editable());
    }

    // Three attempts, namely refused, lost and accepted, must carry three different keys. A reused
    // key could let the server take a later attempt for a repeat of an earlier one and answer it
    // with the old outcome.
    void everyAttemptHasItsOwnKey() {
        ReviewFixture fixture;
        auto review = fixture.loaded();
        fixture.server.route("POST", kPath, FakeReply::json({{"message", "Answer every required question."}}, 422));
        wait(review->save(false));
        fixture.server.route("POST", kPath, FakeReply::drop());
        wait(review->save(false));
        QVERIFY(review->unconfirmed());
        // The lost reply has locked the review, so the next save would send nothing. The reload
        // lifts the lock; without it only two requests would arrive.
        wait(review->load());
        fixture.server.route("POST", kPath, FakeReply::json(reply(record("r2"))));
        wait(review->save(true));
        QCOMPARE(review->message(), text(EmployeeReview::kSubmitted));
        // A set drops repeats, so three requests and three entries together prove that no key was
        // used twice.
        QSet<QByteArray> keys;
        for (const FakeRequest &save : fixture.saves()) keys.insert(save.header("Idempotency-Key"));
        QCOMPARE(fixture.saves().size(), 3);
        QCOMPARE(keys.size(), 3);
    }

    void lockedAfterAConflictUntilAReload() {
        ReviewFixture fixture;
        auto review = fixture.loaded();
        review->updateAnswer(QStringLiteral("strengths"), "Mentoring");
        fixture.server.route("POST", kPath, FakeReply::json({{"message", "The review changed."}}, 409));
        wait(review->save(false));
        QVERIFY(review->unconfirmed());
        QVERIFY(!review->editable());

        // While locked, both update calls and the save are ignored without an error. The checks
        // below find the old values and still a single POST, so answers cannot drift away from
        // what was sent in the attempt now in doubt.
        review->updateAnswer(QStringLiteral("strengths"), "Other");
        review->updateGoal(3, QStringLiteral("self_status"), "done");
        wait(review->save(false));
        QCOMPARE(JsonValues(review->answers()).text("strengths"), QStringLiteral("Mentoring"));
        QCOMPARE(JsonValues(JsonValues(review->goals()).obj("3")).text("self_status"), QStringLiteral("on_track"));
        QCOMPARE(fixture.saves().size(), 1);

        // The server moved on: the reload shows its review and offers the device copy to compare.
        fixture.server.route("GET", kPath, FakeReply::json(reply(record("r2"))));
        wait(review->load());
        QVERIFY(!review->unconfirmed());
        QVERIFY(review->editable());
        QVERIFY(review->error().isEmpty());
        QCOMPARE(JsonValues(review->answers()).text("strengths"), QStringLiteral("Server text"));
        QVERIFY(review->recovery().has_value());
        QCOMPARE(JsonValues(JsonValues(*review->recovery()).obj("answers")).text("strengths"),
                 QStringLiteral("Mentoring"));
    }

    // The same unsaved answer meets the server's review once at the revision it was written for
    // and once at a newer one. That alone decides between putting it back in the form and offering
    // it as a recovery.
    void reloadWritesUnsavedAnswersFirst_data() {
        QTest::addColumn<QString>("revision");
        QTest::addColumn<bool>("restored");
        QTest::newRow("unchanged review: restored") << "r1" << true;
        QTest::newRow("changed review: a recovery") << "r2" << false;
    }

    void reloadWritesUnsavedAnswersFirst() {
        QFETCH(QString, revision);
        QFETCH(bool, restored);
        ReviewFixture fixture;
        auto review = fixture.loaded();
        // The change's own write fails: only the reload's write puts the answer on the device.
        fixture.store->failWrites = kDiskFull;
        review->updateAnswer(QStringLiteral("strengths"), "Mentoring");
        // Waits for the error and not for settled(), because the error is what shows that the
        // write failed before the disk is made writable again.
        QVERIFY(waitUntil([&] { return !review->error().isEmpty(); }, "the device write's failure"));
        QVERIFY(fixture.kept().is_null());
        fixture.store->failWrites.reset();
        // The pointer from constData() is valid only until the end of this statement. That is
        // enough, since record() copies the text into the Json it builds.
        fixture.server.route("GET", kPath, FakeReply::json(reply(record(revision.toUtf8().constData()))));
        wait(review->load());
        QVERIFY(review->error().isEmpty());
        // The copy is on the device in both rows. Offering it as a recovery does not use it up.
        QCOMPARE(JsonValues(fixture.kept()["answers"]).text("strengths"), QStringLiteral("Mentoring"));
        QCOMPARE(review->recovery().has_value(), !restored);
        QCOMPARE(review->message(), restored ? text(EmployeeReview::kRestored) : QString());
        QCOMPARE(JsonValues(review->answers()).text("strengths"),
                 restored ? QStringLiteral("Mentoring") : QStringLiteral("Server text"));
        if (!restored) {
            QCOMPARE(JsonValues(JsonValues(*review->recovery()).obj("answers")).text("strengths"),
                     QStringLiteral("Mentoring"));
        }
    }

    // A device that cannot be written must not cost the answers: nothing went out, so the save
    // sends them and the form stays editable.
    void failedDeviceWriteStillSaves() {
        ReviewFixture fixture;
        auto review = fixture.loaded();
        fixture.store->failWrites = kDiskFull;
        review->updateAnswer(QStringLiteral("strengths"), "Mentoring");
        QVERIFY(waitUntil([&] { return !review->error().isEmpty(); }, "the device write's failure"));
        QCOMPARE(review->error(), text(EmployeeReview::kDeviceWriteFailed) + kDiskFull);
        QVERIFY(review->editable());

        fixture.server.route("POST", kPath, FakeReply::json(reply(record("r2"))));
        // failWrites is still set, so removing the copy after the save fails as well. This is why
        // a successful save ends with both a message and an error.
        wait(review->save(false));
        QCOMPARE(fixture.saves().size(), 1);
        QCOMPARE(JsonValues(fixture.saves()[0].json["answers"]).text("strengths"), QStringLiteral("Mentoring"));
        QCOMPARE(review->message(), text(EmployeeReview::kSaved));
        // Saved: the device's warning is over; what is left is the copy the full disk keeps.
        QCOMPARE(review->error(), text(EmployeeReview::kDraftNotRemoved));
        QVERIFY(!review->unconfirmed());
        QVERIFY(review->editable());
    }

    // The same device with a save in doubt: the reload warns, reads the server all the same and
    // keeps the answers the device could not take.
    void failedDeviceWriteStillReloads() {
        ReviewFixture fixture;
        auto review = fixture.loaded();
        fixture.store->failWrites = kDiskFull;
        review->updateAnswer(QStringLiteral("strengths"), "Mentoring");
        QVERIFY(waitUntil([&] { return !review->error().isEmpty(); }, "the device write's failure"));
        fixture.server.route("POST", kPath, FakeReply::drop());
        wait(review->save(false));
        QCOMPARE(fixture.saves().size(), 1);
        QVERIFY(review->unconfirmed());
        // Two problems share one error text: the device failure comes first and the reload hint
        // last, with the lost save reported between them. Neither may hide the other.
        QVERIFY(review->error().startsWith(text(EmployeeReview::kDeviceWriteFailed) + kDiskFull));
        QVERIFY(review->error().endsWith(text(EmployeeReview::kReloadToCheck)));

        const qsizetype readsBefore = fixture.reads();
        wait(review->load());
        // The reload tries the device first and that fails again. The extra GET proves that the
        // failure did not stop it from asking the server.
        QCOMPARE(fixture.reads(), readsBefore + 1);
        QVERIFY(!review->unconfirmed());
        QVERIFY(review->editable());
        // The doubt about the save is settled by the reload, so its hint is gone, but the device
        // warning stays because the answers are still only in memory.
        QCOMPARE(review->error(), text(EmployeeReview::kDeviceWriteFailed) + kDiskFull);
        QCOMPARE(JsonValues(review->answers()).text("strengths"), QStringLiteral("Mentoring"));
        QVERIFY(review->dirty());
        // Nothing was read back from the device, so the notice about a restored copy must not
        // appear, although the answers are the user's own.
        QVERIFY(review->message().isEmpty());

        // Once the disk has room again the next change keeps them on the device.
        fixture.store->failWrites.reset();
        // A change to one answer writes the whole set, so "Mentoring", which the device refused
        // earlier, is stored along with the new rating.
        review->updateAnswer(QStringLiteral("rating"), 4);
        QVERIFY(settled(fixture));
        QCOMPARE_JSON(fixture.kept()["answers"], Json({{"strengths", "Mentoring"}, {"rating", 4}}));
    }

    void recoveryAppliesToTheCurrentFormOnly() {
        ReviewFixture fixture;
        // The copy holds a question "gone" and a goal 99 that the form does not have, and lacks
        // rating and goal 4, which the form does have. Its revision r0 makes it a recovery at
        // load.
        fixture.keep({{"revision", "r0"},
                      {"answers", {{"strengths", "Old"}, {"gone", "x"}}},
                      {"goals", {{"3", {{"self_status", "done"}, {"self_comment", "Shipped"}}}, {"99", {{"self_status", "x"}}}}}});
        auto review = fixture.loaded();
        QVERIFY(review->recovery().has_value());
        review->restoreRecovery();
        QVERIFY(!review->recovery());
        QCOMPARE(review->message(), text(EmployeeReview::kRecoveryRestored));
        QVERIFY(review->dirty());
        // The recovery is merged into the form: "gone" is left out and rating keeps the server's
        // 3. A copy of the same revision is treated differently and applied whole, unknown answers
        // included.
        QCOMPARE_JSON(review->answers(), Json({{"strengths", "Old"}, {"rating", 3}}));
        QCOMPARE_JSON(review->goals(), Json({{"3", {{"self_status", "done"}, {"self_comment", "Shipped"}}},
                                             {"4", {{"self_status", nullptr}, {"self_comment", nullptr}}}}));
        QVERIFY(settled(fixture));
        QCOMPARE_JSON(fixture.kept()["answers"], review->answers());
        // Once restored, the answers belong to the revision on screen and are stored under r1.
        // Left at r0, the next load would offer them as a recovery again.
        QCOMPARE_JSON(fixture.kept()["revision"], Json("r1"));
    }

    // Refusals of access and a missing review empty the form, since it must not stay visible. A
    // server error or a malformed reply says nothing about the review, so the earlier form remains
    // and can still be edited.
    void loadFailures_data() {
        QTest::addColumn<FakeReply>("answer");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("401") << FakeReply::json({{"message", "Signed out."}}, 401) << "Signed out." << true;
        QTest::newRow("403") << FakeReply::json({{"message", "Not yours."}}, 403) << "Not yours." << true;
        QTest::newRow("404") << FakeReply::json({{"message", "Not found."}}, 404) << "Not found." << true;
        QTest::newRow("500 keeps what was shown") << FakeReply::json({{"message", "Try later."}}, 500) << "Try later."
                                                  << false;
        QTest::newRow("fields not a list keeps what was shown")
            << FakeReply::json(reply({{"id", 7}, {"revision", "r2"}, {"fields", "none"}})) << text(EmployeeReview::kNoForm)
            << false;
        QTest::newRow("another appraisal keeps what was shown")
            << FakeReply::json(reply({{"id", 8}, {"revision", "r2"}, {"fields", Json::array()}}))
            << text(EmployeeReview::kNoForm) << false;
        QTest::newRow("empty revision keeps what was shown")
            << FakeReply::json(reply({{"id", 7}, {"revision", ""}, {"fields", Json::array()}}))
            << text(EmployeeReview::kNoForm) << false;
    }

    void loadFailures() {
        QFETCH(FakeReply, answer);
        QFETCH(QString, error);
        QFETCH(bool, cleared);
        ReviewFixture fixture;
        auto review = fixture.loaded();
        // Replaces the route after a good first load, so each row fails with a form already on
        // screen.
        fixture.server.route("GET", kPath, answer);
        wait(review->load());
        QCOMPARE(review->error(), error);
        QVERIFY(!review->loading());
        QCOMPARE(review->review().empty(), cleared);
        QCOMPARE(review->answers().empty(), cleared);
        QCOMPARE(review->editable(), !cleared);

        // Without an earlier form a malformed reply leaves nothing to show.
        if (cleared || error != text(EmployeeReview::kNoForm)) return;
        // A new review on the same session meets the same malformed reply as its first one.
        auto fresh = fixture.review();
        wait(fresh->load());
        QCOMPARE(fresh->error(), error);
        QVERIFY(fresh->review().empty());
    }

    void unavailableWithoutTheGate() {
        ReviewFixture fixture;
        // The fixture has already opened a session with the permission, so it is taken away here,
        // before the review is made.
        fixture.session->setMe(session_testing::defaultMe());
        auto review = fixture.review();
        wait(review->load());
        QCOMPARE(review->error(), text(EmployeeReview::kUnavailable));
        QCOMPARE(fixture.reads(), 0);
        QVERIFY(!review->editable());
    }

    void disposedReviewDropsLateReplies() {
        ReviewFixture fixture;
        // The delay keeps the reply under way until after dispose(). An immediate reply might
        // already be applied by then and the test would prove nothing.
        fixture.server.route("GET", kPath, FakeReply::json(reply(record("r1"))).delayed(50ms));
        auto review = fixture.review();
        QSignalSpy changes(review.get(), &Notifier::changed);
        auto loading = review->load();
        // Starting the load may itself notify, so the count is taken after that and only later
        // notifications would fail the test.
        const qsizetype before = changes.size();
        review->dispose();
        // Runs the load to its end, so the late reply has had its chance to change something
        // before the checks.
        wait(std::move(loading));
        QVERIFY(review->review().empty());
        QCOMPARE(changes.size(), before);
        review->updateAnswer(QStringLiteral("strengths"), "late");
        QVERIFY(review->answers().empty());
    }

    // Both rules side by side: the review's rule differs from the approval forms' where their data
    // differ (a condition without a key, lists compared as one scalar, numbers compared exactly).
    void visibilityBesideTheApprovalRule_data() {
        QTest::addColumn<Json>("rule");
        QTest::addColumn<Json>("answers");
        QTest::addColumn<bool>("review");
        QTest::addColumn<bool>("approval");
        // Builds a rule with a single condition, so each row shows the effect of one operator on
        // one answer.
        const auto one = [](const char *key, const char *op, Json value) {
            return Json({{"conditions", Json::array({{{"field_key", key}, {"operator", op}, {"value", std::move(value)}}})}});
        };
        const Json none = Json::object();
        QTest::newRow("no rule") << Json::object() << none << true << true;
        QTest::newRow("empty conditions") << Json({{"conditions", Json::array()}}) << none << true << true;
        // The review's rule compares single values as text-like scalars: true, 1 and "1" are
        // equal, while false, empty text and a missing answer fall together on the other side.
        // That is why not_equals false fails below when there is no answer.
        QTest::newRow("equals true, answer true") << one("a", "equals", true) << Json({{"a", true}}) << true << true;
        QTest::newRow("equals true, answer 1") << one("a", "equals", true) << Json({{"a", 1}}) << true << true;
        QTest::newRow("equals true, answer \"1\"") << one("a", "equals", true) << Json({{"a", "1"}}) << true << true;
        QTest::newRow("equals true, answer false") << one("a", "equals", true) << Json({{"a", false}}) << false << false;
        QTest::newRow("equals true, no answer") << one("a", "equals", true) << none << false << false;
        QTest::newRow("equals true, empty text") << one("a", "equals", true) << Json({{"a", ""}}) << false << false;
        QTest::newRow("equals, real answer") << one("a", "equals", "2.5") << Json({{"a", 2.5}}) << true << true;
        QTest::newRow("list answer equals its option") << one("a", "equals", "x") << Json({{"a", Json::array({"x"})}})
                                                       << false << true;
        QTest::newRow("answer equals one of a list value")
            << one("a", "equals", Json::array({"laptop", "phone"})) << Json({{"a", "laptop"}}) << false << true;
        // Shows what comparing a list as one scalar means: any list reads as the word "Array". The
        // approval rule looks for the option inside the list instead, so the two results are
        // reversed.
        QTest::newRow("list answer equals \"Array\"") << one("a", "equals", "Array") << Json({{"a", Json::array({"x"})}})
                                                      << true << false;
        QTest::newRow("not_equals, no answer") << one("a", "not_equals", "x") << none << true << true;
        QTest::newRow("not_equals false, no answer") << one("a", "not_equals", false) << none << false << false;
        QTest::newRow("not_equals empty text, no answer") << one("a", "not_equals", "") << none << false << false;
        QTest::newRow("list answer not_equals its option")
            << one("a", "not_equals", "x") << Json({{"a", Json::array({"x"})}}) << true << false;
        // A condition that names no question never holds for the review. The approval rule treats
        // it as a question without an answer, which is empty.
        QTest::newRow("no field key, is_empty") << one("", "is_empty", nullptr) << none << false << true;
        // Filled means that an answer was given, whatever its value: false, 0 and a single blank
        // count, an empty list does not.
        QTest::newRow("is_filled false") << one("a", "is_filled", nullptr) << Json({{"a", false}}) << true << true;
        QTest::newRow("is_filled 0") << one("a", "is_filled", nullptr) << Json({{"a", 0}}) << true << true;
        QTest::newRow("is_filled empty list") << one("a", "is_filled", nullptr) << Json({{"a", Json::array()}}) << false
                                              << false;
        QTest::newRow("is_empty blank is filled") << one("a", "is_empty", nullptr) << Json({{"a", " "}}) << false
                                                  << false;
        QTest::newRow("greater_than, not a number") << one("a", "greater_than", 3) << Json({{"a", "abc"}}) << false
                                                    << false;
        QTest::newRow("greater_than, blanks around") << one("a", "greater_than", 4) << Json({{"a", " 4.5 "}}) << true
                                                     << true;
        // Both texts become the same double, so the approval rule sees no difference. The review
        // compares the decimal digits and finds the answer larger.
        QTest::newRow("greater_than, past double precision")
            << one("a", "greater_than", "0.3") << Json({{"a", "0.30000000000000001"}}) << true << false;
        // As texts "10" sorts before "9" and the condition would hold; as numbers 10 is not below
        // 9.
        QTest::newRow("less_than compares numbers, not texts") << one("a", "less_than", "9") << Json({{"a", "10"}})
                                                               << false << false;
        // Neither the exponent form nor a boolean counts as a number, so the comparison fails even
        // though 1000 is above 1 and true could be read as 1.
        QTest::newRow("greater_than, exponent") << one("a", "greater_than", 1) << Json({{"a", "1e3"}}) << false << false;
        QTest::newRow("greater_than, boolean") << one("a", "greater_than", 0) << Json({{"a", true}}) << false << false;
        QTest::newRow("unknown operator") << one("a", "contains", "x") << Json({{"a", "x"}}) << false << false;
        // With only "a" answered, the first condition holds and the second does not, which
        // separates match any from match all. The second has no value member, since is_filled
        // needs none.
        const Json pair = Json::array({{{"field_key", "a"}, {"operator", "equals"}, {"value", "yes"}},
                                       {{"field_key", "b"}, {"operator", "is_filled"}}});
        QTest::newRow("match any, one holds") << Json({{"match", "any"}, {"conditions", pair}}) << Json({{"a", "yes"}})
                                              << true << true;
        QTest::newRow("match all, one holds") << Json({{"match", "all"}, {"conditions", pair}}) << Json({{"a", "yes"}})
                                              << false << false;
        QTest::newRow("match missing means all") << Json({{"conditions", pair}}) << Json({{"a", "yes"}, {"b", "x"}})
                                                 << true << true;
        // Answers that are not a map are read as no answers at all, so is_empty holds.
        QTest::newRow("answers not a map") << one("a", "is_empty", nullptr) << Json::array({"x"}) << true << true;
    }

    void visibilityBesideTheApprovalRule() {
        QFETCH(Json, rule);
        QFETCH(Json, answers);
        QFETCH(bool, review);
        QFETCH(bool, approval);
        // The same rule is placed under the member each side reads: conditions for the review,
        // conditional_logic for the approval forms. The last check hands the approval field to the
        // review's rule, which must find no rule and show it; rows that expect a hidden question
        // are the ones where a mix-up would be noticed.
        const Json question = {{"key", "q"}, {"conditions", rule}};
        const Json field = {{"key", "q"}, {"conditional_logic", rule}};
        QCOMPARE(employee_review::reviewFieldVisible(question, answers), review);
        QCOMPARE(approval_preparation::approvalFieldVisible(field, answers), approval);
        // Each reads its own member only.
        if (!review) QVERIFY(employee_review::reviewFieldVisible(field, answers));
    }
};

// The moc include has to follow the class, because a Q_OBJECT class defined in a .cpp file gets
// its meta-object code, including the list of test slots, from there.
ORVEL_TEST(EmployeeReviewTest)
#include "employee_review_test.moc"
