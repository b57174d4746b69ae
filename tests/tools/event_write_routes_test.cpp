// The calendar writes of the local test workspace as a client meets them: save bodies refused
// where the editor would be wrong (the organiser among the invitees, series keys in an occurrence
// change, days for a daily recurrence), a repeated Idempotency-Key answered with the first reply,
// the fault that drops the reply of a write it did, deletes that need their scope, and answers
// only from invitees.

#include "event_write_routes.h"
#include "local_workspace.h"
#include "json_compare.h"
#include "test_registry.h"
#include "test_workspace.h"
#include "wait.h"

#include <QTest>

using testing_support::fetch;
using testing_support::wait;

// Sends calendar writes to a local workspace and checks the status, the message and what later
// reads show. Each test function, and each row of the table test, starts with its own Desk, which
// has demo and sam signed in. Bodies start from the valid one in newEvent, and the table rows
// patch it. Requests go through Desk::send, or Desk::raw where the network error itself is the
// result. Inside a function the order of the calls matters, since later ones rely on the events,
// keys and armed fault left by earlier ones.
Q_DECLARE_METATYPE(Json)

namespace {

// The workspace is the base class, so it is built before the two members whose initialisers sign
// in to it.
struct Desk : testing_support::LocalWorkspace {
    FakeHeaders demo = signIn("demo");
    FakeHeaders sam = signIn("sam");

    // Keeps the whole reply, with the network error that send leaves out.
    testing_support::Fetched raw(const QByteArray &method, const QString &path, const Json &body, const FakeHeaders &as,
                                 const QByteArray &key = {}) {
        // An empty key sends no Idempotency-Key header at all, not one with an empty value.
        return call(as, method, path, body, key.isEmpty() ? FakeHeaders() : FakeHeaders{{"Idempotency-Key", key}});
    }
    std::pair<int, Json> send(const QByteArray &method, const QString &path, const Json &body = nullptr,
                              const QByteArray &key = {}, bool asSam = false) {
        const auto reply = raw(method, path, body, asSam ? sam : demo, key);
        // A body that does not decode becomes a null Json, so the status can still be compared.
        return {reply.status, json::decode(reply.body).value_or(Json())};
    }
};

// Accepted as it stands with 201 when demo posts it. Invitee 2 is sam, whose own read of the new
// event shows an answer pending; id 1 is demo, the organiser.
Json newEvent() {
    return {{"title", "Planning"},
            {"description", nullptr},
            {"location_text", nullptr},
            {"starts_at", "2030-01-07T09:00:00.000Z"},
            {"ends_at", "2030-01-07T10:00:00.000Z"},
            {"all_day", false},
            {"calendar_id", 1},
            {"is_meeting", true},
            {"entry_mode", "open"},
            {"invitee_ids", {2}},
            {"reminder_minutes", nullptr},
            {"recurrence_kind", nullptr},
            {"recurrence_until", nullptr},
            {"meeting_room_id", nullptr}};
}

} // namespace

// Qt Test runs bodies once for each row of bodies_data, and a failed QCOMPARE returns from the
// function, so it ends only that row.
class EventWriteRoutesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bodies_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("changes"); // laid over a new event's body; "_drop" removes a key
        QTest::addColumn<int>("status");
        // Left empty where the write succeeds, and then not compared.
        QTest::addColumn<QString>("message");
        const QString created = QStringLiteral("/api/v1/meetings");
        QTest::newRow("a new meeting") << QByteArray("POST") << created << Json::object() << 201 << "";
        QTest::newRow("the organiser among the invitees")
            << QByteArray("POST") << created << Json{{"invitee_ids", {2, 1}}} << 422
            << "The organiser is not an invitee of their own event.";
        QTest::newRow("days for a daily recurrence")
            << QByteArray("POST") << created << Json{{"recurrence_kind", "daily"}, {"recurrence_days", {1}}} << 422
            << "recurrence_days belong to a weekly recurrence.";
        QTest::newRow("a blank title") << QByteArray("POST") << created << Json{{"title", "  "}} << 422 << "Give the event a title.";
        QTest::newRow("a calendar demo may only read")
            << QByteArray("POST") << created << Json{{"calendar_id", 3}} << 403 << "You cannot add events to this calendar.";
        // The three dropped keys are absent from the request, which differs from sending them as
        // null the way newEvent does.
        QTest::newRow("the series, as the editor sends it")
            << QByteArray("PUT") << "/api/v1/meetings/200"
            << Json{{"scope", "series"}, {"_drop", {"reminder_minutes", "recurrence_kind", "recurrence_until"}}} << 200 << "";
        // Nothing is dropped here, so keys such as invitee_ids and recurrence_kind stay in the
        // body from newEvent and bring the refusal.
        QTest::newRow("an occurrence with series keys")
            << QByteArray("PUT") << "/api/v1/meetings/200" << Json{{"scope", "occurrence"}, {"occurrence_start", "2030-01-08T08:00:00Z"}}
            << 422 << "One occurrence can change only its times, texts and room.";
        QTest::newRow("a change without its scope")
            << QByteArray("PUT") << "/api/v1/meetings/101" << Json::object() << 422 << "Say whether the series or one occurrence changes.";
    }
    void bodies() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(Json, changes);
        QFETCH(int, status);
        QFETCH(QString, message);
        Desk desk;
        Json body = newEvent();
        for (const auto &[key, value] : changes.items()) {
            // A null in the changes would only set the key to null, so removing one needs this
            // marker, which is itself never sent.
            if (key == "_drop") {
                for (const Json &dropped : value) body.erase(dropped.get<std::string>());
            } else {
                body[key] = value;
            }
        }
        const auto [answered, reply] = desk.send(method, path, body);
        QCOMPARE(answered, status);
        if (!message.isEmpty()) QCOMPARE_JSON(reply["message"], Json(message.toStdString()));
        // Only the creating row gets 201; the accepted series change answers 200 and skips these
        // checks.
        if (status == 201) {
            QCOMPARE_JSON(reply["event"]["participants"][0]["role"], Json("host"));
            QCOMPARE_JSON(reply["event"]["is_owner"], Json(true));
            // Read as sam, because my_response depends on who asks.
            QCOMPARE_JSON(desk.send("GET", QStringLiteral("/api/v1/meetings/%1").arg(reply["event"]["id"].get<int64_t>()), nullptr, {},
                                    true)
                              .second["event"]["my_response"],
                          Json("needs_action"));
        }
    }

    void idempotencyAndTheDroppedReply() {
        Desk desk;
        const auto first = desk.send("POST", QStringLiteral("/api/v1/meetings"), newEvent(), "key-1");
        const auto again = desk.send("POST", QStringLiteral("/api/v1/meetings"), newEvent(), "key-1");
        QCOMPARE(again.first, 201);
        // The whole replies are compared, event id included, so a second event under the same key
        // would fail here.
        QCOMPARE_JSON(again.second, first.second);
        // Armed, the next write is done and its reply cut off; its key still gets the reply
        // afterwards.
        desk.workspace.armFault(QString::fromUtf8(event_write_routes::kDropReply));
        // Uses raw because a cut-off reply shows only in the network error.
        const auto dropped = desk.raw("POST", QStringLiteral("/api/v1/meetings"), newEvent(), desk.demo, "key-2");
        QVERIFY(dropped.error != QNetworkReply::NoError);
        const auto retried = desk.send("POST", QStringLiteral("/api/v1/meetings"), newEvent(), "key-2");
        QCOMPARE(retried.first, 201);
        // The reply kept for key-2 is that of its own event, not the one stored for key-1.
        QVERIFY(retried.second["event"]["id"] != first.second["event"]["id"]);
        // Taken once: the write after it is answered.
        QCOMPARE(desk.send("POST", QStringLiteral("/api/v1/meetings"), newEvent(), "key-3").first, 201);
    }

    void deletesAndAnswers() {
        Desk desk;
        QCOMPARE(desk.send("DELETE", QStringLiteral("/api/v1/meetings/103"), Json::object()).first, 422);
        // The %3A are the colons of 09:00:00Z, encoded for the query.
        QCOMPARE(desk.send("DELETE", QStringLiteral("/api/v1/meetings/103?scope=occurrence&occurrence_start=2030-01-01T09%3A00%3A00Z"),
                           Json::object())
                     .first,
                 422);
        // Success here also shows that the two refused deletes left event 103 in place.
        QCOMPARE(desk.send("DELETE", QStringLiteral("/api/v1/meetings/103?scope=series"), Json::object()).first, 200);
        QCOMPARE(desk.send("GET", QStringLiteral("/api/v1/meetings/103")).first, 404);
        // Answers come from invitees: sam may, demo organises.
        QCOMPARE(desk.send("POST", QStringLiteral("/api/v1/meetings/101/respond"), {{"response", "accepted"}}).first, 422);
        // Sent as sam, who may answer, so the refusal is about the value "maybe"; the call before
        // it had a valid value from the wrong person.
        QCOMPARE(desk.send("POST", QStringLiteral("/api/v1/meetings/101/respond"), {{"response", "maybe"}}, {}, true).first, 422);
        const auto [status, reply] = desk.send("POST", QStringLiteral("/api/v1/meetings/101/respond"), {{"response", "declined"}}, {}, true);
        QCOMPARE(status, 200);
        QCOMPARE_JSON(reply["event"]["my_response"], Json("declined"));
        // Guests belong to the meeting's organiser.
        QCOMPARE(desk.send("GET", QStringLiteral("/api/v1/meetings/101/guests"), nullptr, {}, true).first, 403);
        // demo organises meeting 101, so this 422 concerns the guest's details, here a blank name,
        // and not the right to add one.
        QCOMPARE(desk.send("POST", QStringLiteral("/api/v1/meetings/101/guests"), {{"name", " "}, {"email", nullptr}}).first, 422);
    }
};

// Q_OBJECT is used in a source file, so the moc output has to be included after the class it
// describes.
ORVEL_TEST(EventWriteRoutesTest)
#include "event_write_routes_test.moc"
