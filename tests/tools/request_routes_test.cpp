// The employee's own requests in the local test workspace, as a client meets them: every write
// repeated under its Idempotency-Key answered as the first and done once, an old revision refused
// with 409, missing values with 422 and field errors the client's ApiException reads, lists paged by
// 25 with "before", a decision in Approvals moving the request's ladder, and the fault that does a
// write but drops its reply, once.

#include "core/approvals/approval_preparation.h"
#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "json_compare.h"
#include "local_workspace.h"
#include "request_routes.h"
#include "test_registry.h"
#include "wait.h"

#include <QSet>
#include <QTest>
#include <QUrl>
#include <map>

using testing_support::fetch;
using testing_support::wait;

// Lets a Json be a column of the test tables: addColumn<Json> and QFETCH carry their values in a
// QVariant, which needs the type declared. It has to stand outside any namespace and before the
// first use.
Q_DECLARE_METATYPE(Json)

namespace {

// Seeded drafts of demo's, at revision 1, and the withdrawable profile change.
constexpr int64_t kIncrementDraft = 321;
constexpr int64_t kBonusDraft = 421;
constexpr int64_t kManpowerDraft = 521;
// It is also the newest seeded profile change: profileChangeWithAPhoto expects this id at the head
// of the list when a change was refused.
constexpr int64_t kWithdrawable = 24;
// demo's draft bonus for colleagues paid in MYR, JPY and KWD, at revision 1.
constexpr int64_t kTeamBonus = 42;

const QString kIncrements = QStringLiteral("/api/v1/me/requests/increment");
// Profile changes are checked against a revision too, and the seed stands at 4: a write naming 4
// is taken, one naming 3 gets 409.
const QString kChanges = QStringLiteral("/api/v1/me/info-changes");

// at(kIncrements, 321, "/submit") gives "/api/v1/me/requests/increment/321/submit". The path is
// joined on after the placeholders are filled, so percent signs in it are left alone.
QString at(const QString &path, int64_t id, const char *rest = "") { return path + QStringLiteral("/%1%2").arg(id).arg(QLatin1String(rest)); }

// demo is the employee whose requests are tested. sam is the other side: refused in demo's request
// areas, but the one who decides and comments in Approvals.
struct Desk : testing_support::LocalWorkspace {
    FakeHeaders demo = signIn("demo");
    FakeHeaders sam = signIn("sam");

    // Keeps the whole reply, which the tests need for a network error or a file's bytes. Without a
    // key the Idempotency-Key header is left out altogether, and without "as" the caller is demo.
    testing_support::Fetched raw(const QByteArray &method, const QString &path, const Json &body = nullptr, const QByteArray &key = {},
                                 const FakeHeaders *as = nullptr) {
        return call(as ? *as : demo, method, path, body, key.isEmpty() ? FakeHeaders() : FakeHeaders{{"Idempotency-Key", key}});
    }
    // The status with the decoded body, null when it is not JSON. Comparing two of these pairs
    // checks status and body at once, which is how the repeats under one key are compared.
    std::pair<int, Json> send(const QByteArray &method, const QString &path, const Json &body = nullptr, const QByteArray &key = {},
                              const FakeHeaders *as = nullptr) {
        const auto reply = raw(method, path, body, key, as);
        return {reply.status, json::decode(reply.body).value_or(Json())};
    }
    // Drops the status, so a refused read gives its error body; tests to which the status matters
    // call send or raw.
    Json get(const QString &path) { return send("GET", path).second; }
    // A file field's upload as the client sends it: the text part "revision" (none when empty) and
    // the file part "file" (none without a name).
    std::pair<int, Json> upload(const QString &path, const QByteArray &revision, const QByteArray &name, const QByteArray &bytes,
                                const QByteArray &key) {
        // The boundary must not occur in the content, and none of the files the tests send
        // contains it.
        const QByteArray boundary = "b0undary";
        QByteArray body;
        if (!revision.isEmpty())
            body += "--" + boundary + "\r\ncontent-disposition: form-data; name=\"revision\"\r\n\r\n" + revision + "\r\n";
        // The name decides whether the part is there, not the bytes: a named file without bytes
        // still goes out as an empty part, which is a different case from no file at all.
        if (!name.isEmpty())
            body += "--" + boundary + "\r\ncontent-type: application/octet-stream\r\ncontent-disposition: form-data; name=\"file\"; " +
                    "filename=\"" + name + "\"\r\n\r\n" + bytes + "\r\n";
        // The two dashes after the boundary close the form; they are sent even when both parts are
        // left out.
        body += "--" + boundary + "--\r\n";
        // A copy, so that the content type and the key do not stay with demo's sign-in for later
        // calls.
        FakeHeaders headers = demo;
        headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
        headers.push_back({"Idempotency-Key", key});
        const auto reply = wait(fetch(manager, "POST", server.url(path), body, headers));
        return {reply.status, json::decode(reply.body).value_or(Json())};
    }
};

// A custom field of a preparation by key, or null.
Json fieldOf(const Json &preparation, const std::string &key) {
    // The preparation must have "fields": it is const here, and indexing a const Json does not add
    // a missing key.
    for (const Json &field : preparation["fields"]) {
        if (field["key"] == key) return field;
    }
    return nullptr;
}

// Keeps the order of the form, so a comparison with a list also checks the order of the fields.
QStringList keysOf(const Json &preparation) {
    QStringList keys;
    for (const Json &field : preparation["fields"]) keys.append(QString::fromStdString(field["key"].get<std::string>()));
    return keys;
}

// The smallest increment these tests create: demo on form 1 with two answers. It has no revision,
// since nothing is stored yet; a test that goes on to save it adds one. Each call gives a new
// value that the caller may change.
Json newIncrement() {
    return {{"user_id", 1}, {"increment_form_id", 1}, {"answers", {{"current_salary", "7000"}, {"effective_date", "2027-03-01"}}}};
}

} // namespace

// Each test, and each row of a table, starts its own Desk and names the ids and revisions of the
// seed, so none depends on another having run. The "_data" slots fill the tables that Qt Test runs
// the slot of the same name with, one row at a time. Where a write must be refused, the tests read
// the state before and after it, because a right status alone would not show that nothing was
// stored.
class RequestRoutesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repeatedKeyGetsTheFirstReplyAndActsOnce_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("body");
        QTest::addColumn<QString>("probe"); // read after each attempt: unchanged by the repeat
        // The list is the probe, as the new request's id is not known before the reply.
        QTest::newRow("create") << QByteArray("POST") << kIncrements << newIncrement() << kIncrements;
        QTest::newRow("save") << QByteArray("PUT") << at(kIncrements, kIncrementDraft)
                              << Json{{"user_id", 1}, {"increment_form_id", 1}, {"revision", "1"}, {"answers", {{"reason", "Led the launch."}}}}
                              << at(kIncrements, kIncrementDraft);
        QTest::newRow("submit") << QByteArray("POST") << at(kIncrements, kIncrementDraft, "/submit") << Json{{"revision", "1"}}
                                << at(kIncrements, kIncrementDraft);
        // The revision is a number here and text in the rows above; the routes take both.
        QTest::newRow("cancel") << QByteArray("POST") << at(QStringLiteral("/api/v1/me/requests/manpower"), kManpowerDraft, "/cancel")
                                << Json{{"revision", 1}} << at(QStringLiteral("/api/v1/me/requests/manpower"), kManpowerDraft);
        QTest::newRow("profile change") << QByteArray("POST") << kChanges
                                        << Json{{"fields", {{"phone", "+60 19-000 1111"}}}, {"revision", "4"}} << kChanges;
        // A withdrawal names no revision: its body is an empty object.
        QTest::newRow("withdrawal") << QByteArray("POST") << at(kChanges, kWithdrawable, "/withdraw") << Json::object() << kChanges;
    }
    void repeatedKeyGetsTheFirstReplyAndActsOnce() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(Json, body);
        QFETCH(QString, probe);
        Desk desk;
        // Read before the write, so that the test can tell a write that worked from one that only
        // answered 200.
        const Json before = desk.get(probe);
        const auto first = desk.send(method, path, body, "key-1");
        QCOMPARE(first.first, 200);
        const Json after = desk.get(probe);
        // Without this check a route that did nothing would pass, since the repeat would then find
        // the same state too.
        QVERIFY2(after != before, "the first write changed nothing");
        // Byte for byte the same request. In the save row it still names revision 1 while the
        // draft is now at 2, so it would be refused as old if the key did not bring back the first
        // reply.
        const auto again = desk.send(method, path, body, "key-1");
        QCOMPARE(again.first, 200);
        QCOMPARE_JSON(again.second, first.second);
        QCOMPARE_JSON(desk.get(probe), after);
        // The same key is another user's own: sam has none of these areas.
        QCOMPARE(desk.send(method, path, body, "key-1", &desk.sam).first, 403);
    }

    // Follows one request through its life: created at revision 1, saved by naming 1 and so moved
    // to 2, then submitted by naming 2. Each write must name the revision the previous reply gave.
    void writesCreateAndMoveTheRevision() {
        Desk desk;
        const auto [created, reply] = desk.send("POST", kIncrements, newIncrement(), "k-new");
        QCOMPARE(created, 200);
        const Json item = reply["item"];
        QVERIFY(item["id"].get<int64_t>() > 0);
        QCOMPARE_JSON(item["status"], Json("draft"));
        // Revisions come back as text, even where a request sent a number.
        QCOMPARE_JSON(item["revision"], Json("1"));
        QCOMPARE_JSON(item["can_edit"], Json(true));
        // The body sent only the form's id; the server adds its name for display.
        QCOMPARE_JSON(item["data"]["form_name"], Json("Yearly review 2026"));
        QCOMPARE_JSON(item["preparation"]["values"]["current_salary"], Json("7000"));
        // The newest request heads the list.
        QCOMPARE_JSON(desk.get(kIncrements)["items"][0]["id"], item["id"]);

        const QString path = at(kIncrements, item["id"].get<int64_t>());
        // A save sends the whole form again, not just the changed answer, together with the
        // revision it was based on.
        Json saved = newIncrement();
        saved["revision"] = "1";
        saved["answers"]["proposed_salary"] = "7600";
        const auto [status, savedReply] = desk.send("PUT", path, saved, "k-save");
        QCOMPARE(status, 200);
        QCOMPARE_JSON(savedReply["item"]["revision"], Json("2"));
        // Naming 1 here would be refused, as the save has moved the draft to 2.
        const auto [submitted, submittedReply] = desk.send("POST", path + QStringLiteral("/submit"), Json{{"revision", "2"}}, "k-submit");
        QCOMPARE(submitted, 200);
        QCOMPARE_JSON(submittedReply["item"]["status"], Json("pending_l1"));
        // Submitting closes the draft to editing and hands it to the first level of its ladder.
        QCOMPARE_JSON(submittedReply["item"]["can_edit"], Json(false));
        QCOMPARE_JSON(submittedReply["item"]["ladder"][0]["status"], Json("current"));
        QVERIFY(submittedReply["item"]["submitted_at"].is_string());
    }

    void oldRevisionIsRefused_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("body");
        QTest::addColumn<QString>("probe");
        const QString draft = at(kIncrements, kIncrementDraft);
        // The draft stands at 1, so 0 is behind it and the 7 of the cancel row is ahead of it: a
        // revision has to match exactly, not merely be recent enough.
        QTest::newRow("save") << QByteArray("PUT") << draft << Json{{"user_id", 1}, {"increment_form_id", 2}, {"revision", "0"}} << draft;
        QTest::newRow("submit") << QByteArray("POST") << draft + QStringLiteral("/submit") << Json{{"revision", 0}} << draft;
        QTest::newRow("cancel") << QByteArray("POST") << draft + QStringLiteral("/cancel") << Json{{"revision", "7"}} << draft;
        // One behind the profile's seeded revision of 4; the phone number itself is fine, so only
        // the revision can be the reason.
        QTest::newRow("profile change") << QByteArray("POST") << kChanges << Json{{"fields", {{"phone", "+60 19-000 1111"}}}, {"revision", "3"}}
                                        << kChanges;
    }
    void oldRevisionIsRefused() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(Json, body);
        QFETCH(QString, probe);
        Desk desk;
        const Json before = desk.get(probe);
        const auto [status, reply] = desk.send(method, path, body, "k-old");
        QCOMPARE(status, 409);
        // The client has something to show the user along with the 409.
        QVERIFY(!reply["message"].get<std::string>().empty());
        QCOMPARE_JSON(desk.get(probe), before);
    }

    // The revision moves with the file as it does with a save: the upload names 1 and gives 2, a
    // removal naming 1 is then old, and one naming 2 gives 3.
    void oldRevisionOfAFileRemovalIsRefused() {
        Desk desk;
        const QString draft = at(kIncrements, kIncrementDraft);
        const QString file = draft + QStringLiteral("/fields/supporting_document/file");
        const QByteArray boundary = "b0undary";
        // The form is written out by hand: the revision as a plain text part, then the file as a
        // part with a file name, each line ended by CRLF as multipart requires.
        const QByteArray body = "--" + boundary + "\r\ncontent-disposition: form-data; name=\"revision\"\r\n\r\n1\r\n--" + boundary +
                                "\r\ncontent-type: application/octet-stream\r\ncontent-disposition: form-data; name=\"file\"; "
                                "filename=\"notes.pdf\"\r\n\r\n%PDF-1.4 notes\r\n--" +
                                boundary + "--\r\n";
        FakeHeaders headers = desk.demo;
        headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
        headers.push_back({"Idempotency-Key", "k-up"});
        const auto uploaded = wait(fetch(desk.manager, "POST", desk.server.url(file), body, headers));
        QCOMPARE(uploaded.status, 200);
        const Json item = json::decode(uploaded.body).value_or(Json())["item"];
        QCOMPARE_JSON(item["revision"], Json("2"));
        // The route that took the upload also serves it, byte for byte, to the signed-in owner.
        QCOMPARE(wait(fetch(desk.manager, "GET", desk.server.url(file), {}, desk.demo)).body, QByteArray("%PDF-1.4 notes"));
        // This attempt has a key of its own, so that the valid removal below is a new write and
        // not a repeat of the refused one.
        QCOMPARE(desk.send("DELETE", file, Json{{"revision", "1"}}, "k-rm-old").first, 409);
        const auto [removed, reply] = desk.send("DELETE", file, Json{{"revision", "2"}}, "k-rm");
        QCOMPARE(removed, 200);
        QCOMPARE_JSON(reply["item"]["revision"], Json("3"));
        // With the file removed its address answers 404, not an empty body.
        QCOMPARE(desk.raw("GET", file).status, 404);
    }

    void missingValuesGiveFieldErrors_data() {
        QTest::addColumn<Json>("prepare"); // a save sent first: {"method", "path", "body"}, or null
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("body");
        // The expected keys stand in alphabetical order, because the test sorts the keys it
        // receives before comparing.
        QTest::addColumn<QStringList>("fields");
        const QString manpower = QStringLiteral("/api/v1/me/requests/manpower");
        const QString bonus = at(QStringLiteral("/api/v1/me/requests/bonus"), kBonusDraft);
        // Both missing values are reported in one reply, so the form can mark them together.
        QTest::newRow("increment without employee and form")
            << Json() << QByteArray("POST") << kIncrements << Json{{"answers", Json::object()}} << QStringList{"increment_form_id", "user_id"};
        // The other values are valid, which leaves the headcount of 1000 as the only error.
        QTest::newRow("manpower headcount out of range")
            << Json() << QByteArray("POST") << manpower
            << Json{{"manpower_request_type_id", 1}, {"title", "Engineer"}, {"headcount", "1000"}, {"request_kind", "new_position"}}
            << QStringList{"headcount"};
        // The headcount is in range this time; the one error is for the person the replacement
        // does not name.
        QTest::newRow("a replacement without whom it replaces")
            << Json() << QByteArray("POST") << manpower
            << Json{{"manpower_request_type_id", 2}, {"title", "Engineer"}, {"headcount", "1"}, {"request_kind", "replacement"}}
            << QStringList{"replacement_for_user_id"};
        // Saved as a retention bonus without recipients: its submission misses both.
        QTest::newRow("a bonus submitted without its answer and recipients")
            << Json{{"method", "PUT"},
                    {"path", bonus.toStdString()},
                    {"body", {{"bonus_request_type_id", 2}, {"items", Json::array()}, {"revision", "1"}}}}
            << QByteArray("POST") << bonus + QStringLiteral("/submit") << Json{{"revision", "2"}}
            << QStringList{"items", "retention_until"};
        // Two refused fields give two errors, and the whole change is refused with them.
        QTest::newRow("a field the profile cannot change here")
            << Json() << QByteArray("POST") << kChanges
            << Json{{"fields", {{"full_name", "Someone Else"}, {"personal_email", "nope"}}}, {"revision", "4"}}
            << QStringList{"full_name", "personal_email"};
        // With no field to blame, the error goes under "fields" itself.
        QTest::newRow("a profile change changing nothing")
            << Json() << QByteArray("POST") << kChanges << Json{{"fields", Json::object()}, {"revision", "4"}} << QStringList{"fields"};
    }
    // Read by the client itself, so the errors come where its ApiException looks for them.
    void missingValuesGiveFieldErrors() {
        QFETCH(Json, prepare);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(Json, body);
        QFETCH(QStringList, fields);
        Desk desk;
        // The client takes the bare token, so the scheme in front of it is cut from the header's
        // value.
        ApiClient client(desk.server.baseUrl(), QString::fromLatin1(desk.demo.front().second.mid(7)));
        // Only the bonus row has a save to send first. It takes the draft from revision 1 to 2,
        // which is why that row's submission names 2. It stays outside the try block, so its
        // failure is not taken for the refusal under test.
        if (!prepare.is_null()) {
            RequestOptions saved{.method = QString::fromStdString(prepare["method"].get<std::string>()),
                                 .body = prepare["body"],
                                 .requestId = QStringLiteral("k-save")};
            wait(client.request(QString::fromStdString(prepare["path"].get<std::string>()), std::move(saved)));
        }
        // Reads all three request areas and the profile changes, so a write that landed in the
        // wrong list would show as well. The first reading comes after the preparing save, which
        // is a change the test wants.
        const auto everything = [&desk] {
            return Json::array({desk.get(kIncrements), desk.get(QStringLiteral("/api/v1/me/requests/bonus")),
                                desk.get(QStringLiteral("/api/v1/me/requests/manpower")), desk.get(kChanges)});
        };
        const Json before = everything();
        RequestOptions options{.method = QString::fromLatin1(method), .body = body, .requestId = QStringLiteral("k-invalid")};
        try {
            wait(client.request(path, std::move(options)));
            // Reached only when the client did not throw. QFAIL records the failure and leaves the
            // test.
            QFAIL("the write was accepted");
        } catch (const ApiException &refused) {
            QCOMPARE(refused.status(), 422);
            QStringList keys;
            // Each field maps to a list of messages, and a field without a message would leave the
            // form nothing to show.
            for (const auto &[key, messages] : refused.fields().items()) {
                QVERIFY(messages.is_array() && !messages.empty());
                keys.append(QString::fromStdString(key));
            }
            // The rows list their keys alphabetically, so the order in which the reply names them
            // does not matter.
            keys.sort();
            QCOMPARE(keys, fields);
            QVERIFY(!refused.message().isEmpty());
        }
        QCOMPARE_JSON(everything(), before);
    }

    void listsPageBy25NewestFirst() {
        Desk desk;
        const int seeded = int(desk.get(kIncrements)["items"].size());
        // Below 25 the first page holds all the seeded requests, so its length is their true
        // count; at 25 there could be more behind it.
        QVERIFY(seeded > 5 && seeded < 25);
        std::vector<int64_t> created;
        // Tops the list up to 32 whatever the seed holds: with 12 seeded, 20 are created. Each
        // needs its own key, or the server would answer with the first request again and create
        // nothing.
        for (int i = 0; seeded + int(created.size()) < 32; ++i) {
            const auto reply = desk.send("POST", kIncrements, newIncrement(), "k-" + QByteArray::number(i));
            created.push_back(reply.second["item"]["id"].get<int64_t>());
        }
        const Json first = desk.get(kIncrements);
        QCOMPARE(first["items"].size(), size_t(25));
        QCOMPARE_JSON(first["items"][0]["id"], Json(created.back()));
        // The cursor is the id of the page's last row, and "before" leaves that row out, so the
        // next page starts right behind it.
        QCOMPARE_JSON(first["next"], first["items"][24]["id"]);
        QCOMPARE_JSON(first["can_create"], Json(true));
        const Json second = desk.get(kIncrements + QStringLiteral("?before=%1").arg(first["next"].get<int64_t>()));
        // 32 requests less the 25 of the first page. A "next" of 0 says that there is no further
        // page.
        QCOMPARE(second["items"].size(), size_t(7));
        QCOMPARE_JSON(second["next"], Json(0));
        // Collects the ids of both pages: a row shown twice or skipped would leave fewer than 32.
        QSet<int64_t> ids;
        for (const Json *page : {&first, &second}) {
            for (const Json &row : (*page)["items"]) {
                ids.insert(row["id"].get<int64_t>());
                // What a row of the list must carry for the client to draw it without opening the
                // request.
                for (const char *key : {"number", "status", "title", "subject_name", "created_at", "total", "can_edit", "ladder"})
                    QVERIFY2(row.contains(key), key);
            }
        }
        QCOMPARE(ids.size(), 32);
        // Other areas and the profile changes keep their own lists; a stranger's cursor reads nothing.
        QVERIFY(!desk.get(QStringLiteral("/api/v1/me/requests/bonus"))["items"].empty());
        QVERIFY(!desk.get(kChanges)["requests"].empty());
        QVERIFY(desk.get(kIncrements + QStringLiteral("?before=999999"))["items"].empty());
    }

    void everyStatusIsSeeded() {
        Desk desk;
        // Gathered over the three areas together: each status has to appear in at least one of
        // them, not in each.
        QSet<QString> statuses;
        for (const char *area : {"increment", "bonus", "manpower"}) {
            const Json page = desk.get(QStringLiteral("/api/v1/me/requests/") + QLatin1String(area));
            for (const Json &row : page["items"])
                statuses.insert(QString::fromStdString(row["status"].get<std::string>()));
        }
        for (const char *status : {"draft", "pending_l1", "pending_l2", "pending_finalize", "submitted", "approved", "rejected",
                                   "cancelled", "withdrawn", "completed", "reviewed"})
            QVERIFY2(statuses.contains(QLatin1String(status)), status);
        const Json changes = desk.get(kChanges)["requests"];
        // Exactly one change may be withdrawable, and at least one item must carry the reason it
        // was rejected.
        int withdrawable = 0;
        bool reasoned = false;
        for (const Json &change : changes) {
            withdrawable += change["can_withdraw"].get<bool>() ? 1 : 0;
            for (const Json &item : change["items"]) reasoned = reasoned || item["rejection_reason"].is_string();
        }
        QCOMPARE(withdrawable, 1);
        QVERIFY(reasoned);
    }

    void anApprovalsDecisionMovesTheLadder_data() {
        QTest::addColumn<Json>("decision");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("levels");
        // The ladder has two levels and starts as current, waiting. An approval passes the turn
        // on, giving approved, current; a rejection ends it at the first level, so the second
        // stays at waiting.
        QTest::newRow("approved by sam") << Json{{"action", "approve"}} << "pending_l2" << QStringList{"approved", "current"};
        QTest::newRow("rejected by sam") << Json{{"action", "reject"}, {"notes", "Not this quarter."}} << "rejected"
                                         << QStringList{"rejected", "waiting"};
    }
    void anApprovalsDecisionMovesTheLadder() {
        QFETCH(Json, decision);
        QFETCH(QString, status);
        QFETCH(QStringList, levels);
        Desk desk;
        // Seeded as waiting for its first level, where sam decides. The test checks that starting
        // point first, so a changed seed fails there and not at the decision.
        const QString request = at(kIncrements, 303);
        const auto levelsOf = [](const Json &ladder) {
            QStringList made;
            for (const Json &level : ladder) made.append(QString::fromStdString(level["status"].get<std::string>()));
            return made;
        };
        const Json before = desk.get(request)["item"];
        QCOMPARE_JSON(before["status"], Json("pending_l1"));
        QCOMPARE(levelsOf(before["ladder"]), (QStringList{"current", "waiting"}));
        // sam decides through Approvals, while all the readings are demo's own view: the two must
        // show one and the same request.
        QCOMPARE(desk.send("POST", QStringLiteral("/api/v1/approvals/increment/303/decide"), decision, "k-decide", &desk.sam).first, 200);
        const Json after = desk.get(request)["item"];
        QCOMPARE_JSON(after["status"], Json(status.toStdString()));
        QCOMPARE(levelsOf(after["ladder"]), levels);
        QVERIFY(after["ladder"][0]["decided_at"].is_string());
        // Once a level has decided, demo can no longer cancel, whether the answer was yes or no.
        QCOMPARE_JSON(after["can_cancel"], Json(false));
        // The list row says the same.
        const Json rows = desk.get(kIncrements)["items"];
        for (const Json &row : rows) {
            if (row["id"] == 303) QCOMPARE_JSON(row["ladder"], after["ladder"]);
        }
    }

    void droppedReplyWriteIsDoneOnce() {
        Desk desk;
        // Armed before the write it is meant for, since it is used up by the write that meets it.
        desk.workspace.armFault(QString::fromLatin1(request_routes::kDropReply));
        const QString withdrawal = at(kChanges, kWithdrawable, "/withdraw");
        // Sent with raw, because the network error is the point here and send would drop it.
        const auto dropped = desk.raw("POST", withdrawal, Json::object(), "k-withdraw");
        // To the client this looks like a lost connection: it cannot tell whether the withdrawal
        // was done.
        QVERIFY(dropped.error != QNetworkReply::NoError);
        // Done: the change is withdrawn, and no longer offers it.
        Json listed;
        const Json changes = desk.get(kChanges)["requests"];
        for (const Json &change : changes) {
            if (change["id"] == kWithdrawable) listed = change;
        }
        QCOMPARE_JSON(listed["status"], Json("withdrawn"));
        QCOMPARE_JSON(listed["can_withdraw"], Json(false));
        // The retry under the same key hears the outcome; a new key is refused.
        const auto retried = desk.send("POST", withdrawal, Json::object(), "k-withdraw");
        // This is why a client must keep the key for its retry: the same key gets the 200 that was
        // lost, while a new key is a second withdrawal of a change already withdrawn and gets 422.
        QCOMPARE(retried.first, 200);
        QCOMPARE_JSON(retried.second, Json({{"ok", true}}));
        const auto refused = desk.send("POST", withdrawal, Json::object(), "k-other");
        QCOMPARE(refused.first, 422);
        QCOMPARE_JSON(refused.second["message"], Json("This request can no longer be withdrawn."));
        // Taken once: the next write is answered.
        QCOMPARE(desk.send("POST", kIncrements, newIncrement(), "k-after").first, 200);
    }

    void profileChangeWithAPhoto_data() {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        // The space ends the last hex escape, so the word after it is not read as part of the
        // number.
        const QByteArray picture = "\xFF\xD8\xFF picture";
        // The extension is in capitals and still accepted.
        QTest::newRow("a JPEG") << QByteArray("Portrait.JPEG") << picture << 200;
        // The same bytes as the accepted row; only the name differs, so it is the file's name that
        // gets this one refused.
        QTest::newRow("a GIF") << QByteArray("portrait.gif") << picture << 422;
        // 5 x 1024 x 1024 filler bytes behind the 11 of the picture make 5,242,891, just over the
        // limit, under a name that is allowed.
        QTest::newRow("a JPEG over 5 MB") << QByteArray("portrait.jpg") << picture + QByteArray(5 * 1024 * 1024, 'x') << 422;
    }
    void profileChangeWithAPhoto() {
        QFETCH(QByteArray, photo);
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        Desk desk;
        const QByteArray boundary = "xYz";
        // Builds a text part, or a file part when a file name is given; that name is all that sets
        // the photo apart from the other values.
        const auto part = [&](const QByteArray &name, const QByteArray &value, const QByteArray &file = {}) {
            QByteArray head = "--" + boundary + "\r\ncontent-disposition: form-data; name=\"" + name + "\"";
            if (!file.isEmpty()) head += "; filename=\"" + file + "\"";
            return head + "\r\n\r\n" + value + "\r\n";
        };
        // In a form the changed field is named "fields[address]", where the JSON body nests it
        // under "fields". The revision is the seeded 4, so the photo is the only thing that can be
        // refused.
        const QByteArray body = part("fields[address]", "8 Lorong Maarof") + part("revision", "4") +
                                part("profile_picture", bytes, photo) + "--" + boundary + "--\r\n";
        FakeHeaders headers = desk.demo;
        headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
        headers.push_back({"Idempotency-Key", "k-photo"});
        const auto reply = wait(fetch(desk.manager, "POST", desk.server.url(kChanges), body, headers));
        QCOMPARE(reply.status, status);
        const Json answer = json::decode(reply.body).value_or(Json());
        const Json newest = desk.get(kChanges)["requests"][0];
        // One bad photo refuses the whole change: the newest request is still the seeded one, so
        // the valid address was not stored on its own.
        if (status != 200) {
            QVERIFY(answer["errors"].contains("profile_picture"));
            QCOMPARE_JSON(newest["id"], Json(kWithdrawable));
            return;
        }
        QCOMPARE_JSON(answer["ok"], Json(true));
        QCOMPARE_JSON(newest["id"], answer["id"]);
        QCOMPARE_JSON(newest["can_withdraw"], Json(true));
        // The address and the photo become two items of one change, the address first. What the
        // photo's item proposes is shown by its file name.
        QCOMPARE(newest["items"].size(), size_t(2));
        QCOMPARE_JSON(newest["items"][0]["proposed"], Json("8 Lorong Maarof"));
        QCOMPARE_JSON(newest["items"][1]["proposed"], Json(photo.toStdString()));
    }

    // The options follow the employee, the increment form and the bonus type the form has chosen.
    void optionsFollowTheEmployeeFormAndType_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("expected"); // these keys of the reply, exactly
        QTest::addColumn<QStringList>("fields"); // the custom fields' keys, in order
        QTest::addColumn<QStringList>("lists"); // option lists that hold entries
        const QString increments = kIncrements + QStringLiteral("/options");
        const QString bonuses = QStringLiteral("/api/v1/me/requests/bonus/options");
        const QStringList yearly = {"current_salary", "proposed_salary", "effective_date", "reason", "supporting_document"};
        // Without parameters the options are for the signed-in employee on the first form.
        QTest::newRow("increment, demo on the first form")
            << increments << Json{{"defaults", {{"user_id", 1}, {"subject_name", "Demo User"}, {"increment_form_id", 1}}}} << yearly
            << QStringList{"forms"};
        // Both parameters count: the defaults name the other employee, and the second form asks
        // for a new title instead of a reason and a document.
        QTest::newRow("increment, sam on the promotion form")
            << increments + QStringLiteral("?user_id=2&increment_form_id=2")
            << Json{{"defaults", {{"user_id", 2}, {"subject_name", "Sam Rivera"}, {"increment_form_id", 2}}}}
            << QStringList{"current_salary", "proposed_salary", "effective_date", "new_title"} << QStringList{"forms"};
        // No form means no custom fields, and the defaults then leave "increment_form_id" out
        // instead of giving it as null.
        QTest::newRow("increment, an employee without a form")
            << increments + QStringLiteral("?user_id=3")
            << Json{{"defaults", {{"user_id", 3}, {"subject_name", "Alex Tan"}}}, {"forms", Json::array()}} << QStringList{}
            << QStringList{};
        // Until a type is chosen there are no custom fields, but the types to choose from are
        // already there.
        QTest::newRow("bonus without a type")
            << bonuses << Json{{"defaults", {{"bonus_request_type_id", nullptr}, {"notes", nullptr}, {"items", Json::array()}}}}
            << QStringList{} << QStringList{"types", "accounts"};
        // The last key holds spaces; the upload tests use that field and have to percent-encode it
        // in the path.
        QTest::newRow("bonus, project delivery")
            << bonuses + QStringLiteral("?bonus_request_type_id=1")
            << Json{{"defaults", {{"bonus_request_type_id", 1}, {"notes", nullptr}, {"items", Json::array()}}}}
            << QStringList{"project_name", "delivered_on",  "delivery_summary", "team_size",    "contract_value",   "client_facing",
                           "delivery_mode", "client_site", "client_rating",    "skills_shown", "proof of delivery"}
            << QStringList{"types", "accounts"};
        // The type is found although another parameter stands before it, and naming the employee
        // leaves the bonus defaults as they were.
        QTest::newRow("bonus, retention with the employee first")
            << bonuses + QStringLiteral("?user_id=1&bonus_request_type_id=2")
            << Json{{"defaults", {{"bonus_request_type_id", 2}, {"notes", nullptr}, {"items", Json::array()}}}}
            << QStringList{"retention_until"} << QStringList{"types", "accounts"};
        // The headcount default is text, ready for an input field, while the currency is an id.
        QTest::newRow("manpower")
            << QStringLiteral("/api/v1/me/requests/manpower/options")
            << Json{{"defaults", {{"request_kind", "new_position"}, {"headcount", "1"}, {"salary_currency_id", 1}}}}
            << QStringList{"hiring_priority", "budget_approved", "budget_note"}
            << QStringList{"types", "employment_types", "reporting_units", "business_units", "ranks", "currencies"};
    }
    void optionsFollowTheEmployeeFormAndType() {
        QFETCH(QString, path);
        QFETCH(Json, expected);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, lists);
        Desk desk;
        const auto [status, reply] = desk.send("GET", path);
        QCOMPARE(status, 200);
        // Only the keys the row names are compared; the rest of the reply may grow without
        // breaking it.
        for (const auto &[key, value] : expected.items()) QCOMPARE_JSON(reply[key], value);
        QCOMPARE(keysOf(reply["preparation"]), fields);
        for (const QString &list : lists) QVERIFY2(reply[list.toStdString()].is_array() && !reply[list.toStdString()].empty(), qPrintable(list));
        QCOMPARE_JSON(reply["can_create"], Json(true));
        // The options bring the revision that a write has to name.
        QVERIFY(!JsonValues(reply).text("revision").isEmpty());
        // What the manpower section reads of its lists.
        for (const Json &type : reply.value("types", Json::array())) {
            if (path.contains(QLatin1String("manpower"))) QVERIFY(type["default_employment_type"].is_string());
        }
        // value() falls back to an empty list, so a reply without these lists passes and one that
        // has them is checked entry by entry.
        for (const char *units : {"business_units", "ranks"}) {
            for (const Json &unit : reply.value(units, Json::array())) QVERIFY(unit["reporting_unit_id"].is_number_integer());
        }
        for (const Json &currency : reply.value("currencies", Json::array())) QVERIFY(currency["code"].is_string() && currency["id"].is_number_integer());
    }

    // A project delivery bonus asks one field of every type; the client site shows only when the
    // delivery mode says on site, read by the client's own rule.
    void aDeliveryBonusAsksEveryTypeOfField() {
        Desk desk;
        const Json preparation = desk.get(QStringLiteral("/api/v1/me/requests/bonus/options?bonus_request_type_id=1"))["preparation"];
        QSet<QString> types;
        // At least one field must have a description, so that this part of the form can be tried
        // as well.
        bool described = false;
        for (const Json &field : preparation["fields"]) {
            types.insert(JsonValues(field).text("type"));
            QVERIFY(field["label"].is_string() && field["group_label"].is_string());
            described = described || field.contains("description");
            // Types that offer a choice are useless without options, so these must have some, each
            // with a value and a label as text.
            if (field["type"] == "select" || field["type"] == "radio" || field["type"] == "multi_select") {
                QVERIFY(!field["options"].empty());
                for (const Json &option : field["options"]) QVERIFY(option["value"].is_string() && option["label"].is_string());
            }
        }
        // Compared as a whole set: a type that goes missing fails, and so does a new one that this
        // list does not know.
        QCOMPARE(types, (QSet<QString>{"text", "textarea", "date", "number", "currency_amount", "checkbox", "select", "radio",
                                       "multi_select", "file"}));
        QVERIFY(described);
        const Json site = fieldOf(preparation, "client_site");
        // Of the three modes only "on_site" shows the field; "remote" and "hybrid" hide it.
        for (const char *mode : {"remote", "on_site", "hybrid"})
            QCOMPARE(approval_preparation::approvalFieldVisible(site, Json{{"delivery_mode", mode}}), std::string(mode) == "on_site");
        // With no delivery mode answered yet the field stays hidden.
        QVERIFY(!approval_preparation::approvalFieldVisible(site, Json::object()));
    }

    // Bonus 42 is demo's draft to finish: a notification leads to it, every field is answered, its
    // recipients are paid in the currencies the picker gives them, and it can be submitted as it is.
    void theTeamBonusIsDemosDraftToFinish() {
        Desk desk;
        bool told = false;
        const Json ours = desk.get(QStringLiteral("/api/v1/notifications"));
        // The notification has to be unread and point at this very bonus.
        for (const Json &notification : ours["notifications"])
            told = told || (notification["url"] == "/me/bonus-requests/42" && notification["read"] == false);
        QVERIFY(told);
        // The null body and the empty key only fill the places before the last argument, which
        // makes sam the reader.
        const Json theirs = desk.send("GET", QStringLiteral("/api/v1/notifications"), nullptr, {}, &desk.sam).second;
        for (const Json &notification : theirs["notifications"]) QVERIFY(notification["url"] != "/me/bonus-requests/42");

        const QString team = at(QStringLiteral("/api/v1/me/requests/bonus"), kTeamBonus);
        const Json item = desk.get(team)["item"];
        QCOMPARE_JSON(item["status"], Json("draft"));
        QCOMPARE_JSON(item["can_edit"], Json(true));
        // A file's answer sits in the field itself, under "file", while the other types have
        // theirs in "values" by key.
        for (const Json &field : item["preparation"]["fields"]) {
            const std::string key = field["key"].get<std::string>();
            if (field["type"] == "file") QVERIFY(!JsonValues(field["file"]).text("name").isEmpty());
            else QVERIFY2(item["preparation"]["values"].contains(key), key.c_str());
        }
        // Each currency's minor units: none for the yen, three for the dinar.
        const std::map<std::string, int> decimals = {{"MYR", 2}, {"JPY", 0}, {"KWD", 3}};
        QStringList currencies;
        for (const Json &recipient : item["data"]["items"]) {
            const std::string currency = recipient["currency"].get<std::string>();
            currencies.append(QString::fromStdString(currency));
            // The name is percent-encoded, as its spaces would not be valid in the query. It must
            // find exactly one person, who has to match the recipient by id and currency.
            const Json found = desk.get(QStringLiteral("/api/v1/me/requests/bonus/options?search=") +
                                        QString::fromUtf8(QUrl::toPercentEncoding(JsonValues(recipient).text("name"))))["people"];
            QCOMPARE(found.size(), size_t(1));
            QCOMPARE_JSON(found[0]["id"], recipient["user_id"]);
            QCOMPARE_JSON(found[0]["currency"], recipient["currency"]);
            QVERIFY(!recipient["disbursements"].empty());
            for (const Json &payment : recipient["disbursements"]) {
                const QString amount = JsonValues(payment).text("amount");
                // Counts the digits after the point: "1500.00" has 7 characters with the point at
                // 4, so 7 - 4 - 1 = 2; "120000" has no point and counts 0. An amount with too few
                // or too many digits for its currency fails.
                const qsizetype point = amount.indexOf(QLatin1Char('.'));
                QCOMPARE(int(point < 0 ? 0 : amount.size() - point - 1), decimals.at(currency));
                QVERIFY(payment["scheduled_date"].is_string() && payment["descriptor"].is_string());
            }
        }
        // The order is the recipients' order in the draft, one for each currency.
        QCOMPARE(currencies, (QStringList{"MYR", "JPY", "KWD"}));
        // Submitted at its seeded revision without any save in between, which shows that no answer
        // is missing.
        const auto [submitted, reply] = desk.send("POST", team + QStringLiteral("/submit"), Json{{"revision", "1"}}, "k-team");
        QCOMPARE(submitted, 200);
        QCOMPARE_JSON(reply["item"]["status"], Json("pending_l1"));
    }

    // The person picker's search: by name or email, whatever the case, the text trimmed; a text
    // holding "&" or "#" is one value, not more of the query.
    void searchFindsPeopleByNameOrEmail_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("a name, in lower case") << QStringLiteral("hana") << QList<int>{5};
        QTest::newRow("an email, in upper case") << QStringLiteral("HANA.SATO@EXAMPLE") << QList<int>{5};
        QTest::newRow("spaces around") << QStringLiteral("  Rivera ") << QList<int>{2};
        QTest::newRow("a hyphenated name") << QStringLiteral("al-sabah") << QList<int>{6};
        // All seven people of the ordinary workspace; largeWorkspaceHasTenThousandMorePeople
        // counts on the same seven.
        QTest::newRow("empty: everyone") << QString() << QList<int>{1, 2, 3, 4, 5, 6, 7};
        // Were the text split at the "&", the search would be for "Sam" alone and find person 2.
        // The empty result shows it arrived as one value.
        QTest::newRow("an ampersand") << QStringLiteral("Sam&user_id=3") << QList<int>{};
        // Left unencoded, "#" would start the fragment, which is not sent to the server, and "sam"
        // would find person 2.
        QTest::newRow("a hash sign") << QStringLiteral("sam#x") << QList<int>{};
        QTest::newRow("nobody") << QStringLiteral("nobody") << QList<int>{};
    }
    void searchFindsPeopleByNameOrEmail() {
        QFETCH(QString, text);
        QFETCH(QList<int>, ids);
        Desk desk;
        // The three areas share one picker, so each must give the same people.
        for (const char *area : {"increment", "bonus", "manpower"}) {
            // Both places are filled in one pass, so the percent signs of an encoded text such as
            // "%20%20Rivera%20" are not taken for further placeholders.
            const auto [status, reply] = desk.send("GET", QStringLiteral("/api/v1/me/requests/%1/options?search=%2")
                                                              .arg(QLatin1String(area), QString::fromUtf8(QUrl::toPercentEncoding(text))));
            QCOMPARE(status, 200);
            QList<int> found;
            for (const Json &person : reply["people"]) {
                found.append(int(person["id"].get<int64_t>()));
                for (const char *key : {"name", "email", "currency"}) QVERIFY2(person[key].is_string(), key);
            }
            // The ids are compared in order, so the picker has to list people by rising id.
            QCOMPARE(found, ids);
        }
    }

    // The workspace's --large gives the picker 10,000 more people to search.
    void largeWorkspaceHasTenThousandMorePeople() {
        // Set before the Desk is made, as the workspace takes it up while starting, and unset
        // right after, so the tests that follow get the ordinary one again.
        qputenv("ORVEL_TEST_WORKSPACE_LARGE", "1");
        Desk desk;
        qunsetenv("ORVEL_TEST_WORKSPACE_LARGE");
        const QString search = QStringLiteral("/api/v1/me/requests/bonus/options?search=");
        const Json everyone = desk.get(search)["people"];
        // The added people come on top of the usual seven, and an empty search returns them all,
        // without a limit.
        QCOMPARE(everyone.size(), size_t(request_routes::kLargeCount + 7));
        QSet<int64_t> ids;
        for (const Json &person : everyone) ids.insert(person["id"].get<int64_t>());
        // The set drops duplicates, so equal sizes mean that no two people share an id.
        QCOMPARE(ids.size(), qsizetype(everyone.size()));
        const Json some = desk.get(search + QStringLiteral("HIRO"))["people"];
        // Over a hundred matches show that the results are not cut short, and fewer than everyone
        // shows that the search did filter. The text is in capitals while the names hold "Hiro",
        // so case is ignored here too.
        QVERIFY(some.size() > 100 && some.size() < everyone.size());
        for (const Json &person : some) QVERIFY(JsonValues(person).text("name").contains(QLatin1String("Hiro")));
    }

    // A file goes up once under its key (a repeat hears the first answer, even with other bytes),
    // its link serves the bytes to a browser, and a removal is likewise done once. The field's key
    // holds spaces, so it travels percent-encoded.
    void aFileIsUploadedAndRemovedOnceUnderItsKey() {
        Desk desk;
        const QString team = at(QStringLiteral("/api/v1/me/requests/bonus"), kTeamBonus);
        const QString file = team + QStringLiteral("/fields/proof%20of%20delivery/file");
        // Taken before the upload, because the replacement gives the field a new link and this one
        // could not be read any more.
        const QString seeded = JsonValues(fieldOf(desk.get(team)["item"]["preparation"], "proof of delivery")["file"]).text("url");
        // Called with no headers at all: the link by itself is enough to open the file.
        QCOMPARE(desk.call(FakeHeaders(), "GET", seeded).status, 200);
        const auto first = desk.upload(file, "1", "note.pdf", "%PDF-1.4 the note", "k-up");
        QCOMPARE(first.first, 200);
        QCOMPARE_JSON(first.second["item"]["id"], Json(kTeamBonus));
        QCOMPARE_JSON(first.second["item"]["revision"], Json("2"));
        const Json uploaded = fieldOf(first.second["item"]["preparation"], "proof of delivery")["file"];
        QCOMPARE_JSON(uploaded["name"], Json("note.pdf"));
        // Other name and other bytes, but the same key and so the same answer, compared with its
        // status. The revision staying at 2 and the first bytes behind the link show that the
        // second file was not stored.
        QCOMPARE(desk.upload(file, "1", "other.pdf", "%PDF-1.4 another", "k-up"), first);
        QCOMPARE_JSON(desk.get(team)["item"]["revision"], Json("2"));
        // Opened in a browser, without the user's token.
        const QString link = JsonValues(uploaded).text("url");
        const auto opened = desk.call(FakeHeaders(), "GET", link);
        QCOMPARE(opened.status, 200);
        QCOMPARE(opened.body, QByteArray("%PDF-1.4 the note"));
        // The file it replaced is gone.
        QCOMPARE(desk.call(FakeHeaders(), "GET", seeded).status, 404);

        const auto removed = desk.send("DELETE", file, Json{{"revision", "2"}}, "k-rm");
        QCOMPARE(removed.first, 200);
        QCOMPARE_JSON(removed.second["item"]["revision"], Json("3"));
        // A field without a file holds an empty object, not null.
        QCOMPARE_JSON(fieldOf(removed.second["item"]["preparation"], "proof of delivery")["file"], Json::object());
        // It still names revision 2 although the draft is at 3 by now; only the key saves it from
        // a 409.
        QCOMPARE(desk.send("DELETE", file, Json{{"revision", "2"}}, "k-rm"), removed);
        // The removal ends the link as well, so a browser that kept it gets nothing.
        QCOMPARE(desk.call(FakeHeaders(), "GET", link).status, 404);
        QCOMPARE_JSON(desk.get(team)["item"]["revision"], Json("3"));
    }

    void aRefusedUploadChangesNothing_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("revision");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        // Already percent-encoded, since the test puts it into the path as it stands.
        const QString proof = QStringLiteral("proof%20of%20delivery");
        // The only row with 409: the upload is complete but based on an old state. The others are
        // wrong in themselves and get 422.
        QTest::newRow("an old revision") << proof << QByteArray("0") << QByteArray("note.pdf") << QByteArray("%PDF") << 409;
        QTest::newRow("no revision") << proof << QByteArray() << QByteArray("note.pdf") << QByteArray("%PDF") << 422;
        QTest::newRow("no file") << proof << QByteArray("1") << QByteArray() << QByteArray() << 422;
        // A named part without bytes, refused just like the missing part in the row above.
        QTest::newRow("an empty file") << proof << QByteArray("1") << QByteArray("empty.pdf") << QByteArray() << 422;
        // One byte more than 20 x 1024 x 1024, that is 20,971,521 bytes.
        QTest::newRow("over 20 MB") << proof << QByteArray("1") << QByteArray("big.bin") << QByteArray(20 * 1024 * 1024 + 1, 'x')
                                    << 422;
        // The revision and the file are fine; the field is one that does not hold files.
        QTest::newRow("a field that takes no file") << QStringLiteral("project_name") << QByteArray("1") << QByteArray("note.pdf")
                                                    << QByteArray("%PDF") << 422;
    }
    void aRefusedUploadChangesNothing() {
        QFETCH(QString, field);
        QFETCH(QByteArray, revision);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        Desk desk;
        const QString team = at(QStringLiteral("/api/v1/me/requests/bonus"), kTeamBonus);
        // The whole reply is kept, so a moved revision or a changed file entry would show in the
        // comparison.
        const Json before = desk.get(team);
        const auto refused = desk.upload(team + QStringLiteral("/fields/") + field + QStringLiteral("/file"), revision, name, bytes, "k-bad");
        QCOMPARE(refused.first, status);
        QVERIFY(!JsonValues(refused.second).text("message").isEmpty());
        QCOMPARE_JSON(desk.get(team), before);
        const QString seeded = team + QStringLiteral("/fields/proof%20of%20delivery/file");
        // The file's own bytes are read too, because the draft's JSON describes the file but does
        // not contain it.
        QCOMPARE(desk.raw("GET", seeded).body, QByteArray("%PDF-1.4 Harbour launch sign-off"));
    }

    // Demo's increment 303 carries its discussion from Approvals, sam's question in it; a comment
    // posted there (once, however often it is sent under its key) shows on the next read.
    void anIncrementCarriesItsDiscussion() {
        Desk desk;
        const QString review = at(kIncrements, 303);
        const Json before = desk.get(review)["item"];
        QCOMPARE_JSON(before["can_comment"], Json(true));
        // One of the comments must be sam's; the others only need a text and a time.
        bool asked = false;
        for (const Json &comment : before["comments"]) {
            QVERIFY(comment["body"].is_string() && comment["created_at"].is_string());
            asked = asked || comment["author"]["name"] == "Sam Rivera";
        }
        QVERIFY(asked);

        const QString post = QStringLiteral("/api/v1/approvals/increment/303/comment");
        // Visible to everyone, which is why it can be looked for in both demo's and sam's view.
        const Json body = {{"body", "Added the numbers of the last quarter."}, {"visibility", "everyone"}};
        const auto first = desk.send("POST", post, body, "k-comment");
        QCOMPARE(first.first, 200);
        // The same key again: the reply is the first one, and the count below grows by one, not by
        // two.
        QCOMPARE(desk.send("POST", post, body, "k-comment"), first);
        const Json after = desk.get(review)["item"]["comments"];
        QCOMPARE(after.size(), before["comments"].size() + 1);
        // New comments go to the end of the discussion.
        QCOMPARE_JSON(after.back()["body"], body["body"]);
        QCOMPARE_JSON(after.back()["author"]["name"], Json("Demo User"));
        // Read through Approvals this time: both sides see one discussion, not two copies.
        const Json seenBySam = desk.send("GET", QStringLiteral("/api/v1/approvals/increment/303"), nullptr, {}, &desk.sam).second;
        QCOMPARE_JSON(seenBySam["item"]["comments"].back()["body"], body["body"]);

        // A request nobody discusses offers no comment box.
        QVERIFY(!desk.get(at(kIncrements, kIncrementDraft))["item"].value("can_comment", false));
    }
};

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the moc output has to be
// included at its end.
ORVEL_TEST(RequestRoutesTest)
#include "request_routes_test.moc"
