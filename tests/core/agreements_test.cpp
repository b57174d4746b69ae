// Agreements against the fake workspace: signing only the revision read (re-read first), every
// way a signature can fail and what the record, the texts and the stale mark are afterwards, a
// fresh request id per attempt, the name and reply checks; the list's pages merged by id under
// Qt's model checker; and the body: its links resolved and made safe, only the workspace API's
// pictures fetched (with the token), file:, data: and other hosts' pictures never loaded.

#include "core/account/session.h"
#include "core/agreements/agreement_body.h"
#include "core/agreements/agreement_document.h"
#include "core/agreements/agreements_list.h"
#include "core/agreements/agreements_model.h"
#include "core/agreements/employee_agreement.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "json_compare.h"
#include "png_bytes.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QThread>
#include <memory>

using testing_support::wait;

namespace {

// The number has to agree with the id in both paths below and with the one record() puts in its
// replies. parse() refuses a reply for another id, so changing it in one place alone turns every
// fixture load into kNotLoaded.
constexpr int64_t kId = 4;
const QString kPath = QStringLiteral("/api/v1/me/agreements/4");
const QString kSignPath = QStringLiteral("/api/v1/me/agreements/4/sign");

// Builds a reply in the shape the server gives, with the record wrapped in an agreement map. With
// signedAt left at its default, both signature fields are absent rather than empty, which is how
// an unsigned record looks in these tests.
Json record(const char *revision, bool canSign, const char *signedAt = "") {
    Json agreement{{"id", kId},          {"revision", revision}, {"body_html", "<p>Terms</p>"}, {"title", "Handbook"},
                   {"version", "2"},     {"can_sign", canSign}};
    // This looks at the first character, so an unsigned record is asked for with an empty string;
    // a null pointer would be dereferenced here.
    if (*signedAt) {
        agreement["signed_at"] = signedAt;
        agreement["signed_name"] = "Ada Lovelace";
    }
    return {{"agreement", agreement}};
}

// Starts a test with revision r1 already loaded and signable, so a test that calls sign() has a
// revision that was read. The load leaves one GET in the server's request log, which matters to
// tests that count requests.
struct AgreementFixture : session_testing::Fixture {
    AgreementFixture() {
        open();
        // The route must exist before the load two lines down. Tests that want another answer
        // replace it afterwards, which then affects only the re-read or a later load.
        server.route("GET", kPath, FakeReply::json(record("r1", true)));
        agreement = std::make_unique<EmployeeAgreement>(*session, kId);
        wait(agreement->load());
    }
    // Filters the server's log by method and path at the moment of the call, so re-reads are not
    // counted and a list taken earlier does not grow.
    QList<FakeRequest> signs() const { return server.requests("POST", kSignPath); }

    // Being a member of the derived struct, this is destroyed before the session in the base it
    // was built from.
    std::unique_ptr<EmployeeAgreement> agreement;
};

// The message constants are plain UTF-8 character strings, while QCOMPARE needs the same type on
// both sides.
QString text(const char *value) { return QString::fromUtf8(value); }

// The names of the pictures a document holds, in document order.
QStringList imageNames(const QTextDocument &document) {
    QStringList names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Ordinary text fragments are passed over; only those whose format marks them as an
            // image have a name to report. Three blocked pictures in a row can arrive as one
            // fragment of length 3 and still give three names.
            if (!fragment.charFormat().isImageFormat()) continue;
            // Neighbouring pictures of one name share a fragment, one character each.
            for (int i = 0; i < fragment.length(); ++i) names << fragment.charFormat().toImageFormat().name();
        }
    }
    return names;
}

} // namespace

// Each test builds its own fixture or document, so no state passes from one to the next and their
// order does not matter. A slot ending in _data fills the table for the slot of the same name,
// which then runs once per row. Requests go through wait(), which blocks until the asynchronous
// work is done, so the checks after it see the final state.
class AgreementsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins down the starting state that the signing tests take for granted: r1 loaded, no error,
    // signable.
    void loadsTheRecord() {
        AgreementFixture f;
        QCOMPARE(f.agreement->path(), kPath);
        QCOMPARE(JsonValues(f.agreement->agreement()).text("revision"), QStringLiteral("r1"));
        QVERIFY(f.agreement->error().isEmpty());
        QVERIFY(f.agreement->canSign());
    }

    // The first two columns are the server's answers, to the GET that sign() makes first and to
    // the POST that may follow. The column sent is the number of POSTs expected, and the rest
    // describe the agreement afterwards. Rows expecting 0 still need a sign reply to fill the
    // column, but it is not used.
    void sign_data() {
        QTest::addColumn<FakeReply>("reread");
        QTest::addColumn<FakeReply>("signReply");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QString>("revisionAfter"); // empty: the record was emptied
        QTest::addColumn<bool>("canSignAfter");

        // A re-read that still shows r1 is what lets an attempt go on to the POST, so the rows
        // about sign replies begin with it.
        const FakeReply same = FakeReply::json(record("r1", true));
        const QString uncertain = text(agreements::kSignUncertain);
        QTest::newRow("signed") << same << FakeReply::json(record("r1", false, "2025-03-07T10:00:00Z")) << 1 << ""
                                << text(agreements::kSigned) << false << "r1" << false;
        // The re-read brings r2 while the user had read r1. The new record replaces the old one,
        // and although it says can_sign is true, the stale mark keeps canSign() false until a
        // reload.
        QTest::newRow("a new revision is shown, nothing sent")
            << FakeReply::json(record("r2", true)) << FakeReply::json({}) << 0 << text(agreements::kDocumentChanged) << ""
            << true << "r2" << false;
        // The re-read already carries signed_at, so there is nothing left to send. This ends as a
        // message and not as an error, and the record is not stale.
        QTest::newRow("signed elsewhere meanwhile")
            << FakeReply::json(record("r1", false, "2025-03-07T10:00:00Z")) << FakeReply::json({}) << 0 << ""
            << text(agreements::kAlreadySigned) << false << "r1" << false;
        // The failure comes before the POST, so no signature can have been recorded. The r1 record
        // and the right to sign both stay, and the user may simply try again.
        QTest::newRow("re-read unreachable: nothing sent, still signable")
            << FakeReply::drop() << FakeReply::json({}) << 0
            << "Unable to reach your workspace. Check your connection and try again." << "" << false << "r1" << true;
        // The reply is for id 5 and not 4, so it is rejected as unreadable. A failed re-read keeps
        // the r1 record, unlike a failed load(), which empties it.
        QTest::newRow("re-read unreadable: nothing sent, still signable")
            << FakeReply::json({{"agreement", {{"id", 5}, {"revision", "r1"}, {"body_html", ""}}}}) << FakeReply::json({})
            << 0 << text(agreements::kNotLoaded) << "" << false << "r1" << true;
        // A refusal differs from a lost connection: the record goes, and with it the right to
        // sign. The stale mark stays off because no signature was sent.
        QTest::newRow("re-read refused 404 empties the record")
            << FakeReply::json({{"message", "Not found."}}, 404) << FakeReply::json({}) << 0 << "Not found." << "" << false
            << "" << false;
        // Once the POST has left, a missing answer does not tell whether the signature was
        // recorded. The text is therefore the uncertain one, and the stale mark blocks a second
        // signature while r1 stays on show.
        QTest::newRow("sign reply dropped") << same << FakeReply::drop() << 1 << uncertain << "" << true << "r1" << false;
        // A server error leaves the same doubt as a dropped reply, so the server's own text is not
        // shown and kSignUncertain takes its place.
        QTest::newRow("sign server error") << same << FakeReply::json({{"message", "Boom."}}, 503) << 1 << uncertain << ""
                                           << true << "r1" << false;
        QTest::newRow("sign reply unreadable") << same << FakeReply::text("<html>oops</html>") << 1 << uncertain << ""
                                               << true << "r1" << false;
        // The reply parses as a record of the right id and revision, but without signed_at it does
        // not prove the signature, so it counts as uncertain too.
        QTest::newRow("sign reply without signed_at")
            << same << FakeReply::json(record("r1", false)) << 1 << uncertain << "" << true << "r1" << false;
        QTest::newRow("sign reply for another agreement")
            << same << FakeReply::json({{"agreement", {{"id", 9}, {"revision", "r1"}, {"body_html", ""}}}}) << 1
            << uncertain << "" << true << "r1" << false;
        // Here the server clearly said no, so its own message is shown. The record is kept, but
        // signing again still needs a reload.
        QTest::newRow("sign refused 422: not in doubt, but stale")
            << same << FakeReply::json({{"message", "The name does not match."}}, 422) << 1 << "The name does not match."
            << "" << true << "r1" << false;
        // A 403 to the signature empties the record and also sets the stale mark, whereas the 404
        // to the re-read above leaves that mark off.
        QTest::newRow("sign refused 403 empties the record")
            << same << FakeReply::json({{"message", "Forbidden."}}, 403) << 1 << "Forbidden." << "" << true << "" << false;
    }
    void sign() {
        QFETCH(FakeReply, reread);
        QFETCH(FakeReply, signReply);
        QFETCH(int, sent);
        QFETCH(QString, error);
        QFETCH(QString, message);
        QFETCH(bool, stale);
        QFETCH(QString, revisionAfter);
        QFETCH(bool, canSignAfter);
        AgreementFixture f;
        // The fixture has already loaded r1 through its own route, so from here the GET answers
        // only the re-read made inside sign().
        f.server.route("GET", kPath, reread);
        f.server.route("POST", kSignPath, signReply);
        // The blanks around the name are deliberate: the request body checked below must hold the
        // trimmed name.
        wait(f.agreement->sign(QStringLiteral("  Ada Lovelace "), true));
        QCOMPARE(f.signs().size(), sent);
        QCOMPARE(f.agreement->error(), error);
        QCOMPARE(f.agreement->message(), message);
        QCOMPARE(f.agreement->stale(), stale);
        // An emptied record gives an empty text for a missing key, which is what rows with an
        // empty revisionAfter compare with.
        QCOMPARE(JsonValues(f.agreement->agreement()).text("revision"), revisionAfter);
        QCOMPARE(f.agreement->canSign(), canSignAfter);
        QVERIFY(!f.agreement->signing());
        // Without this guard, first() would be called on an empty list in the rows where nothing
        // is sent.
        if (sent) {
            const FakeRequest request = f.signs().first();
            // The revision sent is the one the user had loaded, so the server can tell which text
            // was accepted.
            QCOMPARE_JSON(request.json, (Json{{"typed_name", "Ada Lovelace"}, {"accepted", true}, {"revision", "r1"}}));
            // Only the length of the id is checked here; that two attempts carry different ids is
            // checked in the next test.
            QCOMPARE(request.header("Idempotency-Key").size(), 36);
        }
    }

    // After an outcome in doubt only a reload makes signing possible again, and the next attempt
    // goes out under a new request id, never the first one's.
    void uncertainSignWaitsForAReloadAndTakesANewId() {
        AgreementFixture f;
        f.server.route("POST", kSignPath, FakeReply::drop());
        wait(f.agreement->sign(QStringLiteral("Ada"), true));
        QVERIFY(f.agreement->stale());
        // The first attempt left the record stale, so this one must stop before the POST; the
        // count stays at 1.
        wait(f.agreement->sign(QStringLiteral("Ada"), true));
        QCOMPARE(f.signs().size(), 1);
        // The fixture's GET route still answers r1 as signable, so this reload clears the stale
        // mark and the error together.
        wait(f.agreement->load());
        QVERIFY(!f.agreement->stale());
        QVERIFY(f.agreement->canSign());
        QCOMPARE(f.agreement->error(), QString());
        f.server.route("POST", kSignPath, FakeReply::json(record("r1", false, "2025-03-07T10:00:00Z")));
        wait(f.agreement->sign(QStringLiteral("Ada"), true));
        QCOMPARE(f.signs().size(), 2);
        // The log keeps both POSTs in order: index 0 is the dropped attempt and index 1 the one
        // that succeeded. A reused id would make the second look like a repeat of the first.
        QVERIFY(f.signs().at(0).header("Idempotency-Key") != f.signs().at(1).header("Idempotency-Key"));
        // A reload keeps the outcome's message.
        f.server.route("GET", kPath, FakeReply::json(record("r1", false, "2025-03-07T10:00:00Z")));
        wait(f.agreement->load());
        QCOMPARE(f.agreement->message(), text(agreements::kSigned));
    }

    // The accepted length runs from 2 to 255 characters, both included, counted after trimming.
    // The rows stand on each side of both limits.
    void typedName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<QString>("sentName");
        QTest::newRow("two characters") << "Al" << true << true << "Al";
        QTest::newRow("trimmed before counting and sending") << "  Al \t" << true << true << "Al";
        QTest::newRow("one character") << "A" << true << false << "";
        // Seven characters as typed but one after trimming, so a count taken before trimming would
        // wrongly let it through.
        QTest::newRow("one character inside blanks") << "   A   " << true << false << "";
        QTest::newRow("255 characters") << QString(255, u'x') << true << true << QString(255, u'x');
        QTest::newRow("256 characters") << QString(256, u'x') << true << false << "";
        QTest::newRow("not accepted") << "Ada Lovelace" << false << false << "";
    }
    void typedName() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(bool, sends);
        QFETCH(QString, sentName);
        AgreementFixture f;
        f.server.route("POST", kSignPath, FakeReply::json(record("r1", false, "2025-03-07T10:00:00Z")));
        // Removes the fixture's own load from the log. Otherwise the check below that no request
        // at all went out could not hold.
        f.server.clearRequests();
        wait(f.agreement->sign(name, accepted));
        QCOMPARE(f.signs().size(), sends ? 1 : 0);
        if (sends) {
            QCOMPARE(json::toQString(f.signs().first().json["typed_name"].get<std::string>()), sentName);
        } else {
            // Refused before anything went out, the re-read included; still signable.
            QVERIFY(f.server.requests().isEmpty());
            QCOMPARE(f.agreement->error(), text(agreements::kEnterName));
            QVERIFY(f.agreement->canSign());
        }
    }

    void parse_data() {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<bool>("accepted");
        const Json good = record("r1", true);
        // Gives a copy of the complete reply with one field changed, so a row fails for that field
        // alone.
        const auto with = [&good](const char *key, Json value) {
            Json changed = good;
            // A discarded value serves as the sign to remove the key. Null would not do, since it
            // is a real JSON value that a reply can contain.
            if (value.is_discarded()) {
                changed["agreement"].erase(key);
            } else {
                changed["agreement"][key] = value;
            }
            return changed;
        };
        QTest::newRow("complete") << good << true;
        // The body has to be present and be text, but it may be empty. The revision is held to
        // more: an empty one is refused further down.
        QTest::newRow("an empty body is a body") << with("body_html", "") << true;
        QTest::newRow("id as text") << with("id", "4") << true;
        QTest::newRow("body missing") << with("body_html", Json(Json::value_t::discarded)) << false;
        QTest::newRow("body not text") << with("body_html", 12) << false;
        QTest::newRow("another id") << with("id", 5) << false;
        QTest::newRow("no id") << with("id", Json(Json::value_t::discarded)) << false;
        QTest::newRow("empty revision") << with("revision", "") << false;
        QTest::newRow("revision a number") << with("revision", 3) << false;
        QTest::newRow("no agreement map") << Json{{"agreement", "x"}} << false;
    }
    void parse() {
        QFETCH(Json, reply);
        QFETCH(bool, accepted);
        session_testing::Fixture f;
        f.open();
        // parse() is called directly on a reply, so this agreement is never loaded and no route is
        // needed.
        EmployeeAgreement agreement(*f.session, kId);
        // Both ways out are checked: a bad reply that parses fails on the first QVERIFY, and a
        // good one that throws fails in the handler. Only FormatException is expected, with the
        // same text a failed load shows.
        try {
            agreement.parse(reply);
            QVERIFY(accepted);
        } catch (const FormatException &error) {
            QVERIFY(!accepted);
            QCOMPARE(error.message(), text(agreements::kNotLoaded));
        }
    }

    void loadFailureAndDisposal() {
        AgreementFixture f;
        // The id matches, but revision and body are missing, so the reply is refused. The r1
        // record loaded by the fixture is dropped with it.
        f.server.route("GET", kPath, FakeReply::json({{"agreement", {{"id", kId}}}}));
        wait(f.agreement->load());
        QCOMPARE(f.agreement->error(), text(agreements::kNotLoaded));
        QVERIFY(f.agreement->agreement().empty());
        QVERIFY(!f.agreement->canSign());
        // A reply that arrives after disposal is dropped and notifies nobody.
        f.server.route("GET", kPath, FakeReply::json(record("r1", true)).delayed(std::chrono::milliseconds(50)));
        QSignalSpy changes(f.agreement.get(), &EmployeeAgreement::changed);
        auto loading = f.agreement->load();
        // Discards whatever was emitted while the load was starting, so that the spy counts only
        // what comes from disposal onwards.
        changes.clear();
        f.agreement->dispose();
        // The pending load still finishes after disposal, so waiting for it does not hang and the
        // late reply has had its chance to do harm.
        wait(std::move(loading));
        QCOMPARE(changes.size(), 0);
        // The failed load above had already emptied the record, so a record here could only have
        // come from the late reply.
        QVERIFY(f.agreement->agreement().empty());
    }

    void mergeById_data() {
        QTest::addColumn<Json>("current");
        QTest::addColumn<Json>("page");
        QTest::addColumn<Json>("merged");
        const auto row = [](Json id, const char *title) { return Json{{"id", id}, {"title", title}}; };
        // Rows are not sorted by id: 4 came before 3 in the page and stays before it.
        QTest::newRow("new ids appended in reply order")
            << Json::array({row(1, "a"), row(2, "b")}) << Json::array({row(4, "d"), row(3, "c")})
            << Json::array({row(1, "a"), row(2, "b"), row(4, "d"), row(3, "c")});
        QTest::newRow("a listed id updated in place")
            << Json::array({row(1, "a"), row(2, "b"), row(3, "c")}) << Json::array({row(2, "B"), row(5, "e")})
            << Json::array({row(1, "a"), row(2, "B"), row(3, "c"), row(5, "e")});
        // The incoming row replaces the old one whole, so the id takes the form the page used:
        // text 7 instead of the number.
        QTest::newRow("an id as text is the same id")
            << Json::array({row(7, "a")}) << Json::array({row("7", "A")}) << Json::array({row("7", "A")});
        QTest::newRow("a page repeating an id ends as one, the later")
            << Json::array({row(1, "a")}) << Json::array({row(2, "b"), row(2, "B")})
            << Json::array({row(1, "a"), row(2, "B")});
        // A text that is no number, a missing id and a null all read as 0, so the three rows fall
        // on one another and the last one remains.
        QTest::newRow("rows without a numeric id share 0")
            << Json::array({row("x", "a")}) << Json::array({Json{{"title", "b"}}, row(nullptr, "c")})
            << Json::array({row(nullptr, "c")});
        QTest::newRow("an empty page changes nothing")
            << Json::array({row(1, "a")}) << Json::array() << Json::array({row(1, "a")});
        // The bare text is first taken in as a row with id 0, then the row that really has id 0
        // takes its place.
        QTest::newRow("a row that is not a map counts as id 0")
            << Json::array() << Json::array({Json("text"), row(0, "z")}) << Json::array({row(0, "z")});
    }
    void mergeById() {
        QFETCH(Json, current);
        QFETCH(Json, page);
        QFETCH(Json, merged);
        QCOMPARE_JSON(agreements::mergeById(current, page), merged);
    }

    // Pages through the server: the model under Qt's checker follows each, a failed next page keeps
    // the rows and asks for the same page again, a first page replaces what was loaded.
    void listPages() {
        session_testing::Fixture f;
        f.open();
        // can_sign is the remainder of the id by 2, so odd ids are waiting for a signature and
        // even ones are not. The detail texts checked below rest on this.
        const auto page = [](std::initializer_list<int> ids, bool more) {
            Json rows = Json::array();
            for (int id : ids) rows.push_back({{"id", id}, {"title", "T" + std::to_string(id)}, {"version", "1"}, {"can_sign", id % 2}});
            return FakeReply::json({{"agreements", rows}, {"has_more", more}});
        };
        const QString path = QLatin1String(agreements::kAgreementsPath);
        f.server.route("GET", path, [&](const FakeRequest &request) {
            const QString number = request.queryItem(QStringLiteral("page"));
            if (number == u"1") return page({1, 2, 3}, true);
            // Page 2 repeats id 3, as happens when a list shifts between two requests. Merging by
            // id must give four rows, not five.
            if (number == u"2") return page({3, 4}, false);
            return FakeReply::json({}, 500);
        });
        AgreementsList list(*f.session);
        // The tester is attached before the first load, so it watches every change to the rows. In
        // this mode a breach of the model rules fails the test instead of only being logged.
        QAbstractItemModelTester tester(list.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto ids = [&list] {
            QList<qint64> shown;
            for (int row = 0; row < list.rows()->rowCount(); ++row)
                shown << list.rows()->index(row, 0).data(AgreementsModel::IdRole).toLongLong();
            return shown;
        };
        wait(list.load());
        QCOMPARE(ids(), (QList<qint64>{1, 2, 3}));
        QVERIFY(list.hasMore());
        QCOMPARE(list.rows()->index(0, 0).data(AgreementsModel::DetailRole).toString(),
                 QStringLiteral("Version 1 · Awaiting your signature"));
        // Row 1 is id 2, which cannot be signed and has no signed_at, so a dash stands where the
        // date would be.
        QCOMPARE(list.rows()->index(1, 0).data(AgreementsModel::DetailRole).toString(), QStringLiteral("Version 1 · Signed —"));
        // Passing true asks for the page after the current one and adds to the rows; a call
        // without it starts again at page 1.
        wait(list.load(true));
        QCOMPARE(ids(), (QList<qint64>{1, 2, 3, 4}));
        QCOMPARE(list.page(), 2);
        QVERIFY(!list.hasMore());

        // Page 3 fails: rows, page number and flag stay; the next try asks for page 3 again.
        f.server.route("GET", path, FakeReply::json({{"message", "Busy."}}, 503));
        wait(list.load(true));
        QCOMPARE(list.error(), QStringLiteral("Busy."));
        QCOMPARE(ids(), (QList<qint64>{1, 2, 3, 4}));
        QCOMPARE(list.page(), 2);
        wait(list.load(true));
        const QList<FakeRequest> reads = f.server.requests("GET", path);
        // Two attempts have failed by now. Had the first one moved the page number on, this
        // request would ask for page 4.
        QCOMPARE(reads.last().queryItem(QStringLiteral("page")), QStringLiteral("3"));

        // A reply without a list says so; a refusal empties the list.
        f.server.route("GET", path, FakeReply::json({{"agreements", "none"}}));
        // This asks for the first page, yet a reply that cannot be read leaves the four rows in
        // place. Rows are replaced only once a usable page has come.
        wait(list.load());
        QCOMPARE(list.error(), text(agreements::kListNotLoaded));
        QCOMPARE(ids().size(), 4);
        f.server.route("GET", path, FakeReply::json({{"message", "No access."}}, 403));
        // Unlike the 503 and the unreadable reply, a 403 means the user may not see the list, so
        // the rows already shown go as well.
        wait(list.load());
        QCOMPARE(list.error(), QStringLiteral("No access."));
        QCOMPARE(ids().size(), 0);
    }

    // An empty path in the last column means the address must not be fetched. An accepted address
    // comes back as path and query without scheme and host, ready to be requested through the
    // session.
    void workspaceApiPath_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        const QString base = QStringLiteral("https://acme.example");
        QTest::newRow("relative to the root") << "/api/v1/files/logo.png" << base << "/api/v1/files/logo.png";
        QTest::newRow("absolute, with a query") << "https://acme.example/api/v1/files/7?size=2" << base
                                                << "/api/v1/files/7?size=2";
        // Port 443 is what https uses when none is given, so this is the same server as the base.
        // Port 8443 below is not.
        QTest::newRow("the explicit default port") << "https://acme.example:443/api/v1/f" << base << "/api/v1/f";
        QTest::newRow("host in capitals") << "https://ACME.example/api/v1/f" << base << "/api/v1/f";
        // The base's own path is cut off, so the result is relative to the base and does not
        // repeat /org when the two are joined.
        QTest::newRow("under a base with a path") << "/org/api/v1/f" << "https://acme.example/org" << "/api/v1/f";
        QTest::newRow("outside the API") << "/storage/logo.png" << base << "";
        // The path begins like an API path, but once the dot segments are resolved it is
        // /etc/passwd. Comparing the prefix before resolving would accept it.
        QTest::newRow("dot segments leaving the API") << "/api/v1/../../etc/passwd" << base << "";
        QTest::newRow("another host") << "https://cdn.example/api/v1/f" << base << "";
        QTest::newRow("another port") << "https://acme.example:8443/api/v1/f" << base << "";
        // Host and path match, but the scheme must match too, as the request would carry the token
        // unencrypted.
        QTest::newRow("plain http of an https workspace") << "http://acme.example/api/v1/f" << base << "";
        QTest::newRow("user information") << "https://u:p@acme.example/api/v1/f" << base << "";
        QTest::newRow("file") << "file:///api/v1/f" << base << "";
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << base << "";
        // Such an address takes its scheme from the base but names its own host, so it must not be
        // mistaken for a path on the workspace.
        QTest::newRow("protocol-relative elsewhere") << "//evil.example/api/v1/f" << base << "";
        QTest::newRow("empty") << "" << base << "";
    }
    void workspaceApiPath() {
        QFETCH(QString, address);
        QFETCH(QString, base);
        QFETCH(QString, path);
        QCOMPARE(agreement_body::workspaceApiPath(address, base), path);
    }

    void rewrite() {
        const QString base = QStringLiteral("https://acme.example");
        const agreement_body::Rewritten body = agreement_body::rewrite(
            QStringLiteral("<p><a href=\"/policies/leave\">leave</a> <a href=\"javascript:alert(1)\">x</a>"
                           " <a href=\"https://elsewhere.example/a\">y</a>"
                           "<img src=\"/api/v1/files/logo.png\"><img src=\"https://cdn.example/x.png\">"
                           "<img src=\"file:///etc/shadow\"><img src=\"data:image/png;base64,AAAA\"><img>"),
            base);
        // Only the first picture lies under the workspace API, so it alone is listed for fetching
        // and gets the name numbered 0. The HTML then refers to it by that name.
        QCOMPARE(body.images, (QList<agreement_body::Image>{{"agreement-image:0", "/api/v1/files/logo.png"}}));
        QVERIFY2(body.html.contains(QStringLiteral("href=\"https://acme.example/policies/leave\"")), qPrintable(body.html));
        // The link's target is not removed but put behind a scheme of its own, so it no longer
        // begins with javascript.
        QVERIFY(body.html.contains(QStringLiteral("href=\"unsafe:javascript:alert(1)\"")));
        QVERIFY(body.html.contains(QStringLiteral("href=\"https://elsewhere.example/a\"")));
        // The four are the picture on the other host, the file, the data address and the tag
        // without any src.
        QCOMPARE(body.html.count(QStringLiteral("src=\"agreement-image:blocked\"")), 4);
        QVERIFY(!body.html.contains(QStringLiteral("cdn.example")));
        QVERIFY(!body.html.contains(QStringLiteral("file:")));
    }

    // The document built on a worker: laid out at the width, living on this thread, showing the
    // workspace's picture once fetched with the token, and never reading a picture from this
    // machine, not even one that exists.
    void preparedDocument() {
        session_testing::Fixture f;
        f.open();
        QTemporaryDir folder;
        const QString local = folder.filePath(QStringLiteral("local.png"));
        // The file really exists and can be decoded, so an attempt to load it would succeed and
        // show. A missing file would prove nothing.
        QVERIFY(QImage(QSize(40, 40), QImage::Format_RGB32).save(local));
        f.server.route("GET", QStringLiteral("/api/v1/files/logo.png"),
                       FakeReply::text(testing_support::pngBytes({30, 20}), 200, "image/png"));
        // The same file is named twice, once as a file address and once as a bare path, since
        // either form could lead to a read from disk.
        const QString html = QStringLiteral("<h1>Terms</h1><p>Read <img src=\"/api/v1/files/logo.png\"> and "
                                            "<img src=\"file://%1\"><img src=\"%1\"><img src=\"http://elsewhere.example/x.png\"></p>")
                                 .arg(local);
        QFont font;
        font.setPixelSize(agreement_body::kTextPixels);
        std::unique_ptr<AgreementDocument> document(
            wait(agreement_body::prepare(html, f.session->client().base(), font, 500)));
        // A QTextDocument is a QObject and belongs to one thread, so the one built on the worker
        // must have been handed over before it is used here.
        QCOMPARE(document->thread(), QThread::currentThread());
        QCOMPARE(document->textWidth(), 500.0);
        QCOMPARE(document->toPlainText().left(5), QStringLiteral("Terms"));
        QCOMPARE(imageNames(*document), (QStringList{"agreement-image:0", "agreement-image:blocked", "agreement-image:blocked",
                                                      "agreement-image:blocked"}));
        // Blocked pictures are not listed, so a caller that goes through this list fetches nothing
        // but workspace files.
        QCOMPARE(document->images().size(), 1);
        // Nothing of this machine is reachable through the document, by any name.
        QVERIFY(document->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(local)).isNull());
        QVERIFY(document->resource(QTextDocument::ImageResource, QUrl(local)).isNull());
        QVERIFY(document->resource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(local)).isNull());

        const QByteArray bytes = wait(agreement_body::fetchImage(*f.session, document->images().first().path));
        const QList<FakeRequest> fetched = f.server.requests("GET", QStringLiteral("/api/v1/files/logo.png"));
        // One request in all, the one made by fetchImage(); preparing the document does not fetch
        // pictures by itself.
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched.first().header("Authorization"), QByteArray("Bearer device-token"));
        const QImage image = QImage::fromData(bytes);
        QCOMPARE(image.size(), QSize(30, 20));
        // Taken before the picture is set, since setting it may lay the text out again. The
        // document may grow or keep its height, depending on what stood in the picture's place,
        // but it must not shrink.
        const qreal before = document->size().height();
        document->setImage(QStringLiteral("agreement-image:0"), image);
        QCOMPARE(document->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("agreement-image:0"))).value<QImage>().size(),
                 QSize(30, 20));
        QVERIFY(document->size().height() >= before);
        // Only the workspace's picture was asked for.
        for (const FakeRequest &request : f.server.requests())
            QVERIFY2(!request.path.contains(QStringLiteral("x.png")), qPrintable(request.path));
    }

    // HTML that does not parse as a whole shows as far as it does.
    void brokenHtmlShowsWhatParses() {
        // The bold, the paragraphs and the table are all left open, and the text of each must
        // still be there. Plain text is compared because the exact structure after repair is not
        // the point.
        QFont font;
        std::unique_ptr<AgreementDocument> document(wait(agreement_body::prepare(
            QStringLiteral("<p>First <b>bold<p>Second <table><tr><td>cell"), QStringLiteral("https://a.example"), font, 300)));
        const QString shown = document->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("First bold")) && shown.contains(QStringLiteral("Second")) &&
                     shown.contains(QStringLiteral("cell")),
                 qPrintable(shown));
    }
};

// The moc file is included after the class because a Q_OBJECT class declared in a .cpp needs its
// generated code in the same translation unit.
ORVEL_TEST(AgreementsTest)
#include "agreements_test.moc"
