// The offline mail copy on a store in memory: unchanged saves, eviction by age that spares the
// rail, the size budget, retaining mailboxes, the saved message list, the one-time move from the
// former single key, strays of a crash, damaged values, and the offline reply.

#include "core/base/errors.h"
#include "core/mail/offline_mail_store.h"
#include "fake_clock.h"
#include "memory_store.h"
#include "json_compare.h"
#include "test_registry.h"
#include "wait.h"

#include <QTest>
#include <memory>

using testing_support::failureOf;
using testing_support::wait;

// Checks the offline copy from two sides: tests call OfflineMailStore and wait for each result,
// then look at the raw keys and values in the MemoryStore beneath it. That second view shows what
// the store's own replies cannot, such as a save that wrote nothing or a value left without an
// index entry. A Fixture builds both over a fake clock, so saved times are exact, and some tests
// plant or erase raw values to stand for a crash, damage or data of the former format. The
// declaration here lets Json be used as a column type in the data tables.
Q_DECLARE_METATYPE(Json)

namespace {

// The store is built with this prefix, so raw keys that a test composes by hand must start with it
// too, or the store would never look at them.
const QString kPrefix = QStringLiteral("orvel:d3M:7:");
const QString kRail = QStringLiteral("/api/v1/mail/rail");

// Only the page number differs, so each n gives a separate entry: listPath(2) ends in "page=2".
QString listPath(int n) { return QStringLiteral("/api/v1/mail/folders/1/messages?page=") + QString::number(n); }

// The order of the members matters: they are initialised from top to bottom, and make() uses the
// store and the clock, so the offline store has to come last. It is also destroyed first, while
// both still exist.
struct Fixture {
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    FakeClock clock;
    std::unique_ptr<OfflineMailStore> offline = make();

    // Each call builds another offline store over the same memory, which is how a test plays a
    // restart with the data kept.
    std::unique_ptr<OfflineMailStore> make() { return std::make_unique<OfflineMailStore>(store, kPrefix, clock); }

    // Reads the index straight from memory, without going through the offline store, and gives no
    // paths when there is no index yet. The order is that of the index and tests rely on it: they
    // expect the rail before folder pages, which sorted keys would not give.
    QStringList indexPaths() {
        const auto text = store->value(offline->indexKey());
        QStringList paths;
        if (!text) return paths;
        const Json index = *json::decode(text->toUtf8());
        for (const auto &item : index.items()) paths << json::toQString(item.key());
        return paths;
    }
    // Counts the stored values themselves, whether or not the index knows them. Comparing this
    // with the size of indexPaths() uncovers values left behind by an eviction or a retain.
    int entryKeys() const {
        int count = 0;
        for (const auto &[key, value] : store->values) count += key.startsWith(kPrefix + QStringLiteral("offline-mail:v2:entry:"));
        return count;
    }
};

// The folder follows from the mailbox, so row(2, 7, ...) lies in folder 70. Fields in extra are
// applied last and replace a default of the same name.
Json row(int64_t id, int64_t mailbox, const char *date, Json extra = Json::object()) {
    Json value{{"id", id}, {"mailbox_id", mailbox}, {"folder_id", mailbox * 10}, {"date", date}, {"subject", "S"}};
    for (const auto &item : extra.items()) value[item.key()] = item.value();
    return value;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself
// but fills the rows for the slot named before the suffix, so the two must be renamed together.
class MailOfflineStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savedReplyReadsBackMarkedWithoutExpiringAddresses() {
        Fixture f;
        // The two addresses must be gone after the read, while the id stays. The reply already
        // carries the offline mark, as one that was itself read from the copy would.
        Json reply{{"message", {{"id", 5}, {"body_url", "https://x/b?signature=1"}, {"body_url_with_images", "u"}}},
                   {"_offline", true}};
        wait(f.offline->save(QStringLiteral("/api/v1/mail/messages/5"), reply));
        const auto read = wait(f.offline->read(QStringLiteral("/api/v1/mail/messages/5")));
        QVERIFY(read);
        QCOMPARE_JSON((*read)["message"], (Json{{"id", 5}}));
        QCOMPARE_JSON((*read)["_offline"], Json(true));
        // The clock was not advanced, so this is the fake clock's starting time, 1,700,000,000
        // seconds after the Unix epoch.
        QCOMPARE_JSON((*read)["_saved_at"], Json("2023-11-14T22:13:20.000Z"));
        QVERIFY(!wait(f.offline->read(QStringLiteral("/api/v1/mail/messages/6"))));
    }

    // The same reply again writes nothing and keeps its first time and place.
    void unchangedSaveWritesOnce() {
        Fixture f;
        wait(f.offline->save(listPath(1), {{"messages", Json::array()}}));
        wait(f.offline->save(listPath(2), {{"messages", Json::array()}}));
        const int writes = f.store->writes();
        // Without this step a rewritten time would equal the first one and the last check could
        // not tell them apart; a refreshed entry would now read 22:14:20.
        f.clock.advance(std::chrono::minutes(1));
        // The differing _saved_at must not count as a change, since it belongs to the copy and not
        // to the reply.
        wait(f.offline->save(listPath(1), {{"messages", Json::array()}, {"_saved_at", "x"}}));
        QCOMPARE(f.store->writes(), writes);
        // Had the second save moved the path to the end, page 2 would come first here.
        QCOMPARE(f.indexPaths(), (QStringList{listPath(1), listPath(2)}));
        QCOMPARE_JSON((*wait(f.offline->read(listPath(1))))["_saved_at"], Json("2023-11-14T22:13:20.000Z"));
    }

    void eviction_data() {
        QTest::addColumn<int>("saved");
        QTest::addColumn<bool>("railFirst");
        QTest::addColumn<QStringList>("gone");
        // Pages 0 to 499 fill the 500 places, and the message saved after them is the 501st, so
        // page 0 goes.
        QTest::newRow("the 501st path evicts the oldest") << 500 << false << QStringList{listPath(0)};
        // The rail and pages 1 to 499 make 500 entries. The rail is the oldest, so the eviction
        // has to pass over it and take page 1.
        QTest::newRow("never the rail, though oldest") << 500 << true << QStringList{listPath(1)};
        QTest::newRow("room left: nothing goes") << 10 << true << QStringList{};
    }
    void eviction() {
        QFETCH(int, saved);
        QFETCH(bool, railFirst);
        QFETCH(QStringList, gone);
        Fixture f;
        if (railFirst) wait(f.offline->save(kRail, {{"mailboxes", Json::array()}}));
        // Starting at 1 after a rail save keeps the total at exactly the saved count in both
        // cases.
        for (int n = railFirst ? 1 : 0; n < saved; ++n) wait(f.offline->save(listPath(n), {{"page", n}}));
        // This single save is the one that may push an entry out; everything before it only fills
        // the store.
        wait(f.offline->save(QStringLiteral("/api/v1/mail/messages/1"), {{"message", {{"id", 1}}}}));
        for (const QString &path : gone) {
            QVERIFY(!f.indexPaths().contains(path));
            QVERIFY(!wait(f.offline->read(path)));
        }
        // With 10 saved the result is 11 entries, and with 500 it stays at 500.
        QCOMPARE(f.indexPaths().size(), std::min(saved + 1, 500));
        // An eviction has to remove the value along with its index entry, or the two counts drift
        // apart.
        QCOMPARE(f.entryKeys(), f.indexPaths().size());
        if (railFirst) QVERIFY(wait(f.offline->read(kRail)));
    }

    // Bytes, not entries: a large new entry pushes out as many old ones as it needs, never the rail;
    // one that cannot fit beside the rail fails and changes nothing.
    void sizeBudget() {
        Fixture f;
        // Three of these pads make 6.6 million characters and fit, while a fourth would make 8.8
        // million and does not.
        const std::string quarter(2'200'000, 'a');
        wait(f.offline->save(kRail, {{"pad", quarter}}));
        wait(f.offline->save(listPath(1), {{"pad", quarter}}));
        wait(f.offline->save(listPath(2), {{"pad", quarter}}));
        // Page 1 is the oldest entry after the rail, and dropping it alone makes enough room, so
        // page 2 must survive.
        wait(f.offline->save(listPath(3), {{"pad", quarter}}));
        QCOMPARE(f.indexPaths(), (QStringList{kRail, listPath(2), listPath(3)}));
        QCOMPARE(f.entryKeys(), 3);

        const QByteArray seven(7'000'000, 'z'); // about 9.3 MB as Base64
        const QString tooLarge = QStringLiteral("This item is too large to keep offline.");
        QCOMPARE(failureOf(f.offline->saveAttachment(9, 1, QStringLiteral("2"), seven)), tooLarge);
        // With the rail's 2.2 million this comes to 8.7 million, too much even if both pages were
        // dropped.
        const std::string six(6'500'000, 'b');
        QCOMPARE(failureOf(f.offline->save(listPath(4), {{"pad", six}})), tooLarge);
        // The refusal has to come before any eviction; otherwise the pages would be lost for an
        // entry that is never stored.
        QCOMPARE(f.indexPaths(), (QStringList{kRail, listPath(2), listPath(3)}));
        QCOMPARE(f.entryKeys(), 3);
    }

    void retainMailboxes() {
        Fixture f;
        wait(f.offline->save(kRail, {{"mailboxes", Json::array()}}));
        // This page mixes mailboxes 3 and 7, so the retain has to rewrite the entry instead of
        // keeping or dropping it whole.
        wait(f.offline->save(listPath(1), {{"messages", Json::array({row(1, 3, "2024-01-01"), row(2, 7, "2024-01-02")})}}));
        wait(f.offline->save(QStringLiteral("/api/v1/mail/messages/2"), {{"message", row(2, 7, "2024-01-02")}}));
        wait(f.offline->saveAttachment(2, 7, QStringLiteral("1.2"), "bytes"));
        wait(f.offline->saveAttachment(1, 3, QString(), "raw"));
        QCOMPARE(wait(f.offline->attachment(2, QStringLiteral("1.2"))), std::optional<QByteArray>("bytes"));

        // The set names the mailboxes to keep, so everything of mailbox 7 goes: the full message,
        // the attachment and the row within the page.
        wait(f.offline->retainMailboxes({3}));
        QVERIFY(!wait(f.offline->read(QStringLiteral("/api/v1/mail/messages/2"))));
        QVERIFY(!wait(f.offline->attachment(2, QStringLiteral("1.2"))));
        QCOMPARE(wait(f.offline->attachment(1, QString())), std::optional<QByteArray>("raw"));
        QCOMPARE_JSON((*wait(f.offline->read(listPath(1))))["messages"], Json::array({row(1, 3, "2024-01-01")}));
        // The rail belongs to no single mailbox and outlives the retain, though a clear takes it
        // as well.
        QVERIFY(wait(f.offline->read(kRail)));
        QCOMPARE(f.entryKeys(), f.indexPaths().size());

        // The same set again does nothing; after a clear it runs again.
        const int writes = f.store->writes();
        wait(f.offline->retainMailboxes({3}));
        QCOMPARE(f.store->writes(), writes);
        wait(f.offline->clear());
        QVERIFY(!wait(f.offline->read(kRail)));
        wait(f.offline->save(kRail, {{"mailboxes", Json::array()}}));
        wait(f.offline->retainMailboxes({3}));
        QVERIFY(f.store->writes() > writes + 1);
    }

    // An index entry whose value went is read as absent and dropped at the next retain.
    void missingEntry() {
        Fixture f;
        wait(f.offline->save(listPath(1), {{"messages", Json::array()}}));
        // Erasing from the map directly leaves the index still listing the path.
        f.store->values.erase(f.offline->entryKey(listPath(1)));
        QVERIFY(!wait(f.offline->read(listPath(1))));
        wait(f.offline->retainMailboxes({1}));
        QVERIFY(f.indexPaths().isEmpty());
    }

    void savedMessages_data() {
        QTest::addColumn<Json>("pages");
        QTest::addColumn<QList<int64_t>>("ids");
        QTest::addColumn<Json>("first");
        QTest::newRow("newest date first")
            << Json::array({Json{{"messages", Json::array({row(1, 1, "2024-01-01"), row(2, 1, "2024-03-01"), row(3, 1, "2024-02-01")})}}})
            << QList<int64_t>{2, 3, 1} << row(2, 1, "2024-03-01");
        // The list row and the message share id 4. The result has to be one entry that carries
        // body_text, which only the full message has.
        QTest::newRow("a row and its full message: once, with the message's fields")
            << Json::array({Json{{"messages", Json::array({row(4, 1, "2024-01-01")})}},
                            Json{{"message", row(4, 1, "2024-01-01", {{"body_text", "Hi"}})}}})
            << QList<int64_t>{4} << row(4, 1, "2024-01-01", {{"body_text", "Hi"}});
        // The id is the same on both pages, so the row saved last, with is_seen set, is the one
        // that counts.
        QTest::newRow("a later page's row replaces an earlier one")
            << Json::array({Json{{"messages", Json::array({row(5, 1, "2024-01-01")})}},
                            Json{{"messages", Json::array({row(5, 1, "2024-01-01", {{"is_seen", true}})})}}})
            << QList<int64_t>{5} << row(5, 1, "2024-01-01", {{"is_seen", true}});
        // Dates cannot decide here. Message 8 is saved between the two pages yet comes after 9,
        // because rows from lists are placed before full messages that have no row.
        QTest::newRow("one date: the saved order, a full message without a row last")
            << Json::array({Json{{"messages", Json::array({row(6, 1, "2024-01-01"), row(7, 1, "2024-01-01")})}},
                            Json{{"message", row(8, 1, "2024-01-01")}},
                            Json{{"messages", Json::array({row(9, 1, "2024-01-01")})}}})
            << QList<int64_t>{6, 7, 9, 8} << row(6, 1, "2024-01-01");
    }
    void savedMessages() {
        QFETCH(Json, pages);
        QFETCH(QList<int64_t>, ids);
        QFETCH(Json, first);
        Fixture f;
        int n = 0;
        // Every page goes under a list path, even those holding a full message, so the content of
        // a reply and not its path must tell the two kinds apart.
        for (const Json &page : pages) wait(f.offline->save(listPath(++n), page));
        // An attachment is an entry of the same store, and the list has to pass over it.
        wait(f.offline->saveAttachment(1, 1, QStringLiteral("2"), "x"));
        const Json messages = wait(f.offline->messages());
        QList<int64_t> got;
        for (const Json &message : messages) got << message["id"].get<int64_t>();
        QCOMPARE(got, ids);
        // The ids alone would not show which copy of a message won, so the first one is compared
        // field by field.
        QCOMPARE_JSON(messages[0], first);
    }

    // One damaged value fails neither the reads nor the list: it is left out.
    void damagedEntryIsSkipped() {
        Fixture f;
        wait(f.offline->save(listPath(1), {{"messages", Json::array({row(1, 1, "2024-01-01")})}}));
        wait(f.offline->save(listPath(2), {{"messages", Json::array({row(2, 1, "2024-01-02")})}}));
        // The index still lists the page, so both calls below do come upon the broken text.
        f.store->values[f.offline->entryKey(listPath(1))] = QStringLiteral("{not json");
        QVERIFY(!wait(f.offline->read(listPath(1))));
        QCOMPARE(wait(f.offline->messages()).size(), size_t(1));
    }

    // Entries written just before a crash, whose index never listed them, go when the store starts.
    void straysOfACrashAreRemovedAtStart() {
        Fixture f;
        wait(f.offline->save(listPath(1), {{"page", 1}}));
        // The value is well formed, so the missing index entry is the only reason to remove it.
        f.store->values[f.offline->entryKey(listPath(2))] = QStringLiteral("{\"saved_at\":\"x\",\"data\":{}}");
        // The first store is closed before the second is built, because the assignment below
        // creates the new one while the old one still exists.
        wait(f.offline->close());
        f.offline = f.make();
        QVERIFY(wait(f.offline->read(listPath(1))));
        // Counted only after an awaited read, as make() itself returns nothing to wait on for the
        // cleaning.
        QCOMPARE(f.entryKeys(), 1);
        QVERIFY(!f.store->value(f.offline->entryKey(listPath(2))));
    }

    void migration_data() {
        QTest::addColumn<bool>("indexExists");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("moved over") << false << false << QStringList{kRail, listPath(1)};
        QTest::newRow("an existing index wins; the former data is dropped") << true << false << QStringList{};
        QTest::newRow("a former value that is not JSON moves nothing") << false << true << QStringList{};
    }
    void migration() {
        QFETCH(bool, indexExists);
        QFETCH(bool, damaged);
        QFETCH(QStringList, paths);
        Fixture f;
        // The former format kept all paths in one object, each with its saved time and its data.
        const Json former{{"/api/v1/mail/rail", {{"saved_at", "2024-01-01T00:00:00.000Z"}, {"data", {{"mailboxes", Json::array()}}}}},
                          {json::fromQString(listPath(1)), {{"saved_at", "2024-01-02T00:00:00.000Z"}, {"data", {{"page", 1}}}}}};
        // Planted after the fixture has built its store, which works because the former key has
        // not been read by the time the constructor returns.
        f.store->values[kPrefix + QStringLiteral("offline-mail:v1")] =
            damaged ? QStringLiteral("{") : json::toQString(json::dump(former));
        // An empty index is enough: its presence decides, not what it lists.
        if (indexExists) f.store->values[f.offline->indexKey()] = QStringLiteral("{}");
        // Reads as "absent exactly when no paths are expected"; the negation applies to the read
        // before the comparison.
        QVERIFY(!wait(f.offline->read(listPath(1))) == paths.isEmpty());
        QCOMPARE(f.indexPaths(), paths);
        // Checked in every row: the former key goes even when its value was damaged or ignored.
        QVERIFY(!f.store->value(kPrefix + QStringLiteral("offline-mail:v1")));
        if (!paths.isEmpty()) {
            // The entry keeps the time it was first saved, not the time of the move.
            QCOMPARE_JSON((*wait(f.offline->read(listPath(1))))["_saved_at"], Json("2024-01-02T00:00:00.000Z"));
        }
    }

    // A failed move stays failed for the store's life, and the former key stays for the next start.
    void failedMigration() {
        Fixture f;
        // One entry is needed so that the move has something to write and runs into the failure.
        f.store->values[kPrefix + QStringLiteral("offline-mail:v1")] = QStringLiteral("{\"/p\":{}}");
        f.store->failWrites = QStringLiteral("disk full");
        QCOMPARE(failureOf(f.offline->read(kRail)), QStringLiteral("disk full"));
        f.store->failWrites.reset();
        // Writes work again by now, so this error can only be the remembered one from the first
        // call.
        QCOMPARE(failureOf(f.offline->save(kRail, Json::object())), QStringLiteral("disk full"));
        QVERIFY(f.store->value(kPrefix + QStringLiteral("offline-mail:v1")));
    }

    // After close, reads act as if nothing were saved and a save completes without writing.
    void closedStoreReadsNothing() {
        Fixture f;
        wait(f.offline->save(kRail, Json::object()));
        wait(f.offline->close());
        QVERIFY(!wait(f.offline->read(kRail)));
        QVERIFY(wait(f.offline->messages()).empty());
        const int writes = f.store->writes();
        wait(f.offline->save(listPath(1), Json::object()));
        QCOMPARE(f.store->writes(), writes);
    }

    void offlineReply_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Json>("expected");
        QTest::newRow("reply keeps a prefixed subject")
            << QStringLiteral("reply")
            << Json{{"mode", "reply"}, {"to", Json::array({"ann@x.io"})}, {"cc", Json::array()}, {"subject", "RE: Plans"},
                    {"in_reply_to_message_id", 9}};
        // The copy line keeps only bob: the own address differs just in case, the blank one is
        // dropped, and ann is already the recipient.
        QTest::newRow("reply to all leaves the own address out, in any case")
            << QStringLiteral("reply_all")
            << Json{{"mode", "reply_all"}, {"to", Json::array({"ann@x.io"})}, {"cc", Json::array({"bob@x.io"})}, {"subject", "RE: Plans"},
                    {"in_reply_to_message_id", 9}};
        // A forward starts without recipients and refers to no message, and its prefix goes in
        // front of the existing one.
        QTest::newRow("forward")
            << QStringLiteral("forward")
            << Json{{"mode", "forward"}, {"to", Json::array()}, {"cc", Json::array()}, {"subject", "Fwd: RE: Plans"},
                    {"in_reply_to_message_id", nullptr}};
    }
    void offlineReply() {
        QFETCH(QString, mode);
        QFETCH(Json, expected);
        // The addresses come in mixed forms on purpose: an object with an email, a plain string, a
        // blank one, and a single string in place of a list.
        const Json message{{"id", 9},
                           {"mailbox_id", 3},
                           {"subject", "RE: Plans"},
                           {"from_email", "ann@x.io"},
                           {"from_name", "Ann"},
                           {"date", "2024-01-01T10:00:00Z"},
                           {"to_addresses", Json::array({Json{{"email", "Me@Example.org"}}, "bob@x.io", " "})},
                           {"cc_addresses", "ann@x.io"},
                           {"body_text", "Hello"}};
        const Json reply = mail_offline::offlineMailReply(message, mode, QStringLiteral("me@example.org"));
        // Goes through the expected fields only; the fields checked below are the same for every
        // mode.
        for (const auto &item : expected.items()) QCOMPARE_JSON(reply[item.key()], item.value());
        QCOMPARE_JSON(reply["body"], Json("\n\nAnn · 2024-01-01T10:00:00Z\nHello"));
        QCOMPARE_JSON(reply["bcc"], Json::array());
        QCOMPARE_JSON(reply["body_html"], Json(""));
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file.
ORVEL_TEST(MailOfflineStoreTest)
#include "mail_offline_store_test.moc"
