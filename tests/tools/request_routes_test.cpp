// The employee's own requests in the local test workspace, as a client meets them: every write
// repeated under its Idempotency-Key answered as the first and done once, an old revision refused
// with 409, missing values with 422 and field errors the client's ApiException reads, lists paged by
// 25 with "before", a decision in Approvals moving the request's ladder, and the fault that does a
// write but drops its reply, once.

#include "core/base/errors.h"
#include "core/net/api_client.h"
#include "json_compare.h"
#include "local_workspace.h"
#include "request_routes.h"
#include "test_registry.h"
#include "wait.h"

#include <QSet>
#include <QTest>

using testing_support::fetch;
using testing_support::wait;

Q_DECLARE_METATYPE(Json)

namespace {

// Seeded drafts of demo's, at revision 1, and the withdrawable profile change.
constexpr int64_t kIncrementDraft = 321;
constexpr int64_t kBonusDraft = 421;
constexpr int64_t kManpowerDraft = 521;
constexpr int64_t kWithdrawable = 24;

const QString kIncrements = QStringLiteral("/api/v1/me/requests/increment");
const QString kChanges = QStringLiteral("/api/v1/me/info-changes");

QString at(const QString &path, int64_t id, const char *rest = "") { return path + QStringLiteral("/%1%2").arg(id).arg(QLatin1String(rest)); }

struct Desk : testing_support::LocalWorkspace {
    FakeHeaders demo = signIn("demo");
    FakeHeaders sam = signIn("sam");

    testing_support::Fetched raw(const QByteArray &method, const QString &path, const Json &body = nullptr, const QByteArray &key = {},
                                 const FakeHeaders *as = nullptr) {
        return call(as ? *as : demo, method, path, body, key.isEmpty() ? FakeHeaders() : FakeHeaders{{"Idempotency-Key", key}});
    }
    std::pair<int, Json> send(const QByteArray &method, const QString &path, const Json &body = nullptr, const QByteArray &key = {},
                              const FakeHeaders *as = nullptr) {
        const auto reply = raw(method, path, body, key, as);
        return {reply.status, json::decode(reply.body).value_or(Json())};
    }
    Json get(const QString &path) { return send("GET", path).second; }
};

Json newIncrement() {
    return {{"user_id", 1}, {"increment_form_id", 1}, {"answers", {{"current_salary", "7000"}, {"effective_date", "2027-03-01"}}}};
}

} // namespace

class RequestRoutesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void repeatedKeyGetsTheFirstReplyAndActsOnce_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("body");
        QTest::addColumn<QString>("probe"); // read after each attempt: unchanged by the repeat
        QTest::newRow("create") << QByteArray("POST") << kIncrements << newIncrement() << kIncrements;
        QTest::newRow("save") << QByteArray("PUT") << at(kIncrements, kIncrementDraft)
                              << Json{{"user_id", 1}, {"increment_form_id", 1}, {"revision", "1"}, {"answers", {{"reason", "Led the launch."}}}}
                              << at(kIncrements, kIncrementDraft);
        QTest::newRow("submit") << QByteArray("POST") << at(kIncrements, kIncrementDraft, "/submit") << Json{{"revision", "1"}}
                                << at(kIncrements, kIncrementDraft);
        QTest::newRow("cancel") << QByteArray("POST") << at(QStringLiteral("/api/v1/me/requests/manpower"), kManpowerDraft, "/cancel")
                                << Json{{"revision", 1}} << at(QStringLiteral("/api/v1/me/requests/manpower"), kManpowerDraft);
        QTest::newRow("profile change") << QByteArray("POST") << kChanges
                                        << Json{{"fields", {{"phone", "+60 19-000 1111"}}}, {"revision", "4"}} << kChanges;
        QTest::newRow("withdrawal") << QByteArray("POST") << at(kChanges, kWithdrawable, "/withdraw") << Json::object() << kChanges;
    }
    void repeatedKeyGetsTheFirstReplyAndActsOnce() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(Json, body);
        QFETCH(QString, probe);
        Desk desk;
        const Json before = desk.get(probe);
        const auto first = desk.send(method, path, body, "key-1");
        QCOMPARE(first.first, 200);
        const Json after = desk.get(probe);
        QVERIFY2(after != before, "the first write changed nothing");
        const auto again = desk.send(method, path, body, "key-1");
        QCOMPARE(again.first, 200);
        QCOMPARE_JSON(again.second, first.second);
        QCOMPARE_JSON(desk.get(probe), after);
        // The same key is another user's own: sam has none of these areas.
        QCOMPARE(desk.send(method, path, body, "key-1", &desk.sam).first, 403);
    }

    void writesCreateAndMoveTheRevision() {
        Desk desk;
        const auto [created, reply] = desk.send("POST", kIncrements, newIncrement(), "k-new");
        QCOMPARE(created, 200);
        const Json item = reply["item"];
        QVERIFY(item["id"].get<int64_t>() > 0);
        QCOMPARE_JSON(item["status"], Json("draft"));
        QCOMPARE_JSON(item["revision"], Json("1"));
        QCOMPARE_JSON(item["can_edit"], Json(true));
        QCOMPARE_JSON(item["data"]["form_name"], Json("Yearly review 2026"));
        QCOMPARE_JSON(item["preparation"]["values"]["current_salary"], Json("7000"));
        // The newest request heads the list.
        QCOMPARE_JSON(desk.get(kIncrements)["items"][0]["id"], item["id"]);

        const QString path = at(kIncrements, item["id"].get<int64_t>());
        Json saved = newIncrement();
        saved["revision"] = "1";
        saved["answers"]["proposed_salary"] = "7600";
        const auto [status, savedReply] = desk.send("PUT", path, saved, "k-save");
        QCOMPARE(status, 200);
        QCOMPARE_JSON(savedReply["item"]["revision"], Json("2"));
        const auto [submitted, submittedReply] = desk.send("POST", path + QStringLiteral("/submit"), Json{{"revision", "2"}}, "k-submit");
        QCOMPARE(submitted, 200);
        QCOMPARE_JSON(submittedReply["item"]["status"], Json("pending_l1"));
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
        QTest::newRow("save") << QByteArray("PUT") << draft << Json{{"user_id", 1}, {"increment_form_id", 2}, {"revision", "0"}} << draft;
        QTest::newRow("submit") << QByteArray("POST") << draft + QStringLiteral("/submit") << Json{{"revision", 0}} << draft;
        QTest::newRow("cancel") << QByteArray("POST") << draft + QStringLiteral("/cancel") << Json{{"revision", "7"}} << draft;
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
        QVERIFY(!reply["message"].get<std::string>().empty());
        QCOMPARE_JSON(desk.get(probe), before);
    }

    void oldRevisionOfAFileRemovalIsRefused() {
        Desk desk;
        const QString draft = at(kIncrements, kIncrementDraft);
        const QString file = draft + QStringLiteral("/fields/supporting_document/file");
        const QByteArray boundary = "b0undary";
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
        QCOMPARE(wait(fetch(desk.manager, "GET", desk.server.url(file), {}, desk.demo)).body, QByteArray("%PDF-1.4 notes"));
        QCOMPARE(desk.send("DELETE", file, Json{{"revision", "1"}}, "k-rm-old").first, 409);
        const auto [removed, reply] = desk.send("DELETE", file, Json{{"revision", "2"}}, "k-rm");
        QCOMPARE(removed, 200);
        QCOMPARE_JSON(reply["item"]["revision"], Json("3"));
        QCOMPARE(desk.raw("GET", file).status, 404);
    }

    void missingValuesGiveFieldErrors_data() {
        QTest::addColumn<Json>("prepare"); // a save sent first: {"method", "path", "body"}, or null
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("body");
        QTest::addColumn<QStringList>("fields");
        const QString manpower = QStringLiteral("/api/v1/me/requests/manpower");
        const QString bonus = at(QStringLiteral("/api/v1/me/requests/bonus"), kBonusDraft);
        QTest::newRow("increment without employee and form")
            << Json() << QByteArray("POST") << kIncrements << Json{{"answers", Json::object()}} << QStringList{"increment_form_id", "user_id"};
        QTest::newRow("manpower headcount out of range")
            << Json() << QByteArray("POST") << manpower
            << Json{{"manpower_request_type_id", 1}, {"title", "Engineer"}, {"headcount", "1000"}, {"request_kind", "new_position"}}
            << QStringList{"headcount"};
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
        QTest::newRow("a field the profile cannot change here")
            << Json() << QByteArray("POST") << kChanges
            << Json{{"fields", {{"full_name", "Someone Else"}, {"personal_email", "nope"}}}, {"revision", "4"}}
            << QStringList{"full_name", "personal_email"};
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
        ApiClient client(desk.server.baseUrl(), QString::fromLatin1(desk.demo.front().second.mid(7)));
        if (!prepare.is_null()) {
            RequestOptions saved{.method = QString::fromStdString(prepare["method"].get<std::string>()),
                                 .body = prepare["body"],
                                 .requestId = QStringLiteral("k-save")};
            wait(client.request(QString::fromStdString(prepare["path"].get<std::string>()), std::move(saved)));
        }
        const auto everything = [&desk] {
            return Json::array({desk.get(kIncrements), desk.get(QStringLiteral("/api/v1/me/requests/bonus")),
                                desk.get(QStringLiteral("/api/v1/me/requests/manpower")), desk.get(kChanges)});
        };
        const Json before = everything();
        RequestOptions options{.method = QString::fromLatin1(method), .body = body, .requestId = QStringLiteral("k-invalid")};
        try {
            wait(client.request(path, std::move(options)));
            QFAIL("the write was accepted");
        } catch (const ApiException &refused) {
            QCOMPARE(refused.status(), 422);
            QStringList keys;
            for (const auto &[key, messages] : refused.fields().items()) {
                QVERIFY(messages.is_array() && !messages.empty());
                keys.append(QString::fromStdString(key));
            }
            keys.sort();
            QCOMPARE(keys, fields);
            QVERIFY(!refused.message().isEmpty());
        }
        QCOMPARE_JSON(everything(), before);
    }

    void listsPageBy25NewestFirst() {
        Desk desk;
        const int seeded = int(desk.get(kIncrements)["items"].size());
        QVERIFY(seeded > 5 && seeded < 25);
        std::vector<int64_t> created;
        for (int i = 0; seeded + int(created.size()) < 32; ++i) {
            const auto reply = desk.send("POST", kIncrements, newIncrement(), "k-" + QByteArray::number(i));
            created.push_back(reply.second["item"]["id"].get<int64_t>());
        }
        const Json first = desk.get(kIncrements);
        QCOMPARE(first["items"].size(), size_t(25));
        QCOMPARE_JSON(first["items"][0]["id"], Json(created.back()));
        QCOMPARE_JSON(first["next"], first["items"][24]["id"]);
        QCOMPARE_JSON(first["can_create"], Json(true));
        const Json second = desk.get(kIncrements + QStringLiteral("?before=%1").arg(first["next"].get<int64_t>()));
        QCOMPARE(second["items"].size(), size_t(7));
        QCOMPARE_JSON(second["next"], Json(0));
        QSet<int64_t> ids;
        for (const Json *page : {&first, &second}) {
            for (const Json &row : (*page)["items"]) {
                ids.insert(row["id"].get<int64_t>());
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
        QTest::newRow("approved by sam") << Json{{"action", "approve"}} << "pending_l2" << QStringList{"approved", "current"};
        QTest::newRow("rejected by sam") << Json{{"action", "reject"}, {"notes", "Not this quarter."}} << "rejected"
                                         << QStringList{"rejected", "waiting"};
    }
    void anApprovalsDecisionMovesTheLadder() {
        QFETCH(Json, decision);
        QFETCH(QString, status);
        QFETCH(QStringList, levels);
        Desk desk;
        const QString request = at(kIncrements, 303);
        const auto levelsOf = [](const Json &ladder) {
            QStringList made;
            for (const Json &level : ladder) made.append(QString::fromStdString(level["status"].get<std::string>()));
            return made;
        };
        const Json before = desk.get(request)["item"];
        QCOMPARE_JSON(before["status"], Json("pending_l1"));
        QCOMPARE(levelsOf(before["ladder"]), (QStringList{"current", "waiting"}));
        QCOMPARE(desk.send("POST", QStringLiteral("/api/v1/approvals/increment/303/decide"), decision, "k-decide", &desk.sam).first, 200);
        const Json after = desk.get(request)["item"];
        QCOMPARE_JSON(after["status"], Json(status.toStdString()));
        QCOMPARE(levelsOf(after["ladder"]), levels);
        QVERIFY(after["ladder"][0]["decided_at"].is_string());
        QCOMPARE_JSON(after["can_cancel"], Json(false));
        // The list row says the same.
        const Json rows = desk.get(kIncrements)["items"];
        for (const Json &row : rows) {
            if (row["id"] == 303) QCOMPARE_JSON(row["ladder"], after["ladder"]);
        }
    }

    void droppedReplyWriteIsDoneOnce() {
        Desk desk;
        desk.workspace.armFault(QString::fromLatin1(request_routes::kDropReply));
        const QString withdrawal = at(kChanges, kWithdrawable, "/withdraw");
        const auto dropped = desk.raw("POST", withdrawal, Json::object(), "k-withdraw");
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
        QTest::addColumn<int>("status");
        QTest::newRow("a JPEG") << QByteArray("Portrait.JPEG") << 200;
        QTest::newRow("a GIF") << QByteArray("portrait.gif") << 422;
    }
    void profileChangeWithAPhoto() {
        QFETCH(QByteArray, photo);
        QFETCH(int, status);
        Desk desk;
        const QByteArray boundary = "xYz";
        const auto part = [&](const QByteArray &name, const QByteArray &value, const QByteArray &file = {}) {
            QByteArray head = "--" + boundary + "\r\ncontent-disposition: form-data; name=\"" + name + "\"";
            if (!file.isEmpty()) head += "; filename=\"" + file + "\"";
            return head + "\r\n\r\n" + value + "\r\n";
        };
        const QByteArray body = part("fields[address]", "8 Lorong Maarof") + part("revision", "4") +
                                part("profile_picture", "\xFF\xD8\xFF picture", photo) + "--" + boundary + "--\r\n";
        FakeHeaders headers = desk.demo;
        headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
        headers.push_back({"Idempotency-Key", "k-photo"});
        const auto reply = wait(fetch(desk.manager, "POST", desk.server.url(kChanges), body, headers));
        QCOMPARE(reply.status, status);
        const Json answer = json::decode(reply.body).value_or(Json());
        const Json newest = desk.get(kChanges)["requests"][0];
        if (status != 200) {
            QVERIFY(answer["errors"].contains("profile_picture"));
            QCOMPARE_JSON(newest["id"], Json(kWithdrawable));
            return;
        }
        QCOMPARE_JSON(answer["ok"], Json(true));
        QCOMPARE_JSON(newest["id"], answer["id"]);
        QCOMPARE_JSON(newest["can_withdraw"], Json(true));
        QCOMPARE(newest["items"].size(), size_t(2));
        QCOMPARE_JSON(newest["items"][0]["proposed"], Json("8 Lorong Maarof"));
        QCOMPARE_JSON(newest["items"][1]["proposed"], Json(photo.toStdString()));
    }
};

ORVEL_TEST(RequestRoutesTest)
#include "request_routes_test.moc"
