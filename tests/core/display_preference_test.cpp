/*
 * Checks how chat messages get their local time and are grouped into blocks, and how the chosen
 * display mode is loaded, changed and saved. ChatDisplayPreference begins reading its stored mode
 * when constructed and reports settled() once that read is over; setMode() may come before or
 * after that point. A store that answers reads one turn late keeps the two moments apart, and the
 * memory store inside it can hold or fail writes. The time and grouping functions need no store
 * and are run from tables of messages.
 */
#include "core/base/async.h"
#include "core/base/debug_log.h"
#include "core/chat/display_preference.h"
#include "fake_clock.h"
#include "memory_store.h"
#include "test_registry.h"
#include "time_zone.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

using testing_support::wait;

// An optional column lets a row say that nothing is stored, which is different from storing an
// empty text.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ChatDisplayMode)
Q_DECLARE_METATYPE(Json)

namespace {

// The memory store, answering reads a turn later as a real store does.
class SlowStore final : public Store {
public:
    // Open to the tests, which seed values, inspect them and set write failures here without going
    // through the delayed read.
    MemoryStore memory;
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // The lookup happens after this pause, so it returns what memory holds then, not what it
        // held when read() was called. Without the pause a preference could be settled before a
        // test sees its initial state.
        co_await async::nextTurn();
        auto reading = memory.read(key);
        co_return co_await std::move(reading);
    }
    // Writes are not delayed here, so holding or failing them is decided by the memory store
    // alone.
    QCoro::Task<> write(QString key, QString value) override { return memory.write(key, value); }
    QCoro::Task<> remove(QString key) override { return memory.remove(key); }
    QCoro::Task<QStringList> keys(QString prefix) override { return memory.keys(prefix); }
    QCoro::Task<> clearScope(QString prefix) override { return memory.clearScope(prefix); }
};

} // namespace

class DisplayPreferenceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A message's time shows in the zone the process is in now, also for a text read before in
    // another zone; a text that does not parse stays without a time every time it is read.
    void createdAtFollowsTheZone_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("local");
        const QString lateEvening = QStringLiteral("2026-12-01T23:30:00Z");
        // The next three rows read one identical text in different zones within one process, so a
        // local time remembered from an earlier row would show up as a wrong result. 23:30 UTC is
        // 08:30 the next day at +9 hours and 18:30 the same day at -5 hours.
        QTest::newRow("UTC") << QByteArray("UTC") << lateEvening << QStringLiteral("2026-12-01 23:30");
        QTest::newRow("the same text in Tokyo") << QByteArray("Asia/Tokyo") << lateEvening << QStringLiteral("2026-12-02 08:30");
        QTest::newRow("and in New York") << QByteArray("America/New_York") << lateEvening << QStringLiteral("2026-12-01 18:30");
        QTest::newRow("milliseconds") << QByteArray("Asia/Tokyo") << QStringLiteral("2026-06-30T15:05:00.250Z")
                                      << QStringLiteral("2026-07-01 00:05");
        QTest::newRow("no time") << QByteArray("UTC") << QStringLiteral("yesterday") << QString();
        // Repeats the text of the row before, so a remembered parse failure must still give no
        // time.
        QTest::newRow("no time, again") << QByteArray("Asia/Tokyo") << QStringLiteral("yesterday") << QString();
    }
    void createdAtFollowsTheZone() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, created);
        QFETCH(QString, local);
        // Has to be in place before createdAt() runs, and stays until the function ends so that
        // the formatting below uses the same zone.
        const testing_support::ScopedTimeZone inZone(zone);
        const auto at = chat_display::createdAt(Json{{"id", 1}, {"created_at", created.toStdString()}});
        QCOMPARE(at ? at->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString(), local);
    }

    // Expanded until the stored choice has been read; anything unknown keeps it expanded.
    void readsTheStoredMode_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<ChatDisplayMode>("mode");
        // Counts signals, not reads: a stored "expanded" equals the initial mode and so announces
        // nothing.
        QTest::addColumn<int>("changes");
        QTest::newRow("nothing stored") << std::optional<QString>() << ChatDisplayMode::expanded << 0;
        QTest::newRow("compact") << std::optional<QString>(QStringLiteral("compact")) << ChatDisplayMode::compact << 1;
        QTest::newRow("expanded") << std::optional<QString>(QStringLiteral("expanded")) << ChatDisplayMode::expanded << 0;
        // The match is case-sensitive, so "Compact" counts as unknown.
        QTest::newRow("unknown") << std::optional<QString>(QStringLiteral("Compact")) << ChatDisplayMode::expanded << 0;
    }
    void readsTheStoredMode() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(ChatDisplayMode, mode);
        QFETCH(int, changes);
        SlowStore store;
        // Must come before the preference is constructed, since construction starts the read.
        if (stored) store.memory.values[QLatin1String(chat_display::kKey)] = *stored;
        ChatDisplayPreference preference(store);
        QSignalSpy changed(&preference, &ChatDisplayPreference::changed);
        // These two checks run before control returns to the event loop, while the delayed read is
        // still open.
        QCOMPARE(preference.mode(), ChatDisplayMode::expanded);
        QVERIFY(!preference.settled());
        QTRY_VERIFY(preference.settled());
        QCOMPARE(preference.mode(), mode);
        QCOMPARE(changed.size(), changes);
    }

    // A choice made before the stored one arrives wins and is what gets stored.
    void choiceBeforeTheReadWins() {
        SlowStore store;
        // The opposite of the choice made below, so a late read that overrode the choice would be
        // visible.
        store.memory.values[QLatin1String(chat_display::kKey)] = QStringLiteral("expanded");
        ChatDisplayPreference preference(store);
        QSignalSpy changed(&preference, &ChatDisplayPreference::changed);
        wait(preference.setMode(ChatDisplayMode::compact));
        QCOMPARE(changed.size(), 1);
        drainEvents(); // the stored mode arrives
        QCOMPARE(preference.mode(), ChatDisplayMode::compact);
        QCOMPARE(store.memory.value(QLatin1String(chat_display::kKey)), std::optional<QString>(QStringLiteral("compact")));
        // The same mode again is stored again but changes nothing on screen.
        wait(preference.setMode(ChatDisplayMode::compact));
        QCOMPARE(changed.size(), 1);
    }

    // A failed write fails the call; the chosen mode is shown all the same.
    void failedWrite() {
        SlowStore store;
        ChatDisplayPreference preference(store);
        // Lets the initial read finish first, so that the failure set up next can only concern the
        // write.
        QTRY_VERIFY(preference.settled());
        store.memory.failWrites = QStringLiteral("Unable to save data on this device.");
        QCOMPARE(testing_support::failureOf(preference.setMode(ChatDisplayMode::compact)),
                 QStringLiteral("Unable to save data on this device."));
        // The mode does not depend on the outcome of the write and is not rolled back when it
        // fails.
        QCOMPARE(preference.mode(), ChatDisplayMode::compact);
    }

    // Quick changes are stored in order, so the last choice is the one kept; a failed write is
    // logged and does not block the next one.
    void writesInOrder() {
        SlowStore store;
        ChatDisplayPreference preference(store);
        QTRY_VERIFY(preference.settled());
        QStringList lines;
        const auto previous = debug_log::setSink([&](const QString &line) { lines << line; });
        // Keeps the first write unfinished while the other two choices are made, so that they have
        // to queue behind it.
        store.memory.holdWrites = true;
        auto first = preference.setMode(ChatDisplayMode::compact);
        auto second = preference.setMode(ChatDisplayMode::expanded);
        auto third = preference.setMode(ChatDisplayMode::compact);
        store.memory.release();
        wait(std::move(first));
        wait(std::move(second));
        wait(std::move(third));
        QCOMPARE(store.memory.value(QLatin1String(chat_display::kKey)), std::optional<QString>(QStringLiteral("compact")));
        // Choices are not merged while they wait: compact, expanded, compact gives three writes.
        // The stored value alone would not show this, as the first and last choices are the same.
        QCOMPARE(store.memory.writes(), 3);
        store.memory.holdWrites = false;
        store.memory.failWrites = QStringLiteral("Disk full.");
        QVERIFY(!testing_support::failureOf(preference.setMode(ChatDisplayMode::expanded)).isEmpty());
        store.memory.failWrites.reset();
        wait(preference.setMode(ChatDisplayMode::compact));
        QCOMPARE(store.memory.value(QLatin1String(chat_display::kKey)), std::optional<QString>(QStringLiteral("compact")));
        // The sink refers to the local list, so the previous sink must be back before that list
        // goes away.
        debug_log::setSink(previous);
        QCOMPARE(lines, QStringList{QStringLiteral("Chat display preference could not be saved: Disk full.")});
        // After disposal nothing changes or is stored.
        preference.dispose();
        // The call still completes after disposal, but without any effect.
        wait(preference.setMode(ChatDisplayMode::expanded));
        QCOMPARE(preference.mode(), ChatDisplayMode::compact);
        QCOMPARE(store.memory.value(QLatin1String(chat_display::kKey)), std::optional<QString>(QStringLiteral("compact")));
    }

    void startsMessageBlock_data() {
        QTest::addColumn<Json>("message");
        // A null value stands for having no previous message; the test turns it into a null
        // pointer.
        QTest::addColumn<Json>("previous");
        QTest::addColumn<bool>("starts");
        const auto text = [](int64_t author, const char *at) {
            return Json{{"id", 1}, {"type", "text"}, {"author", {{"id", author}}}, {"created_at", at}};
        };
        // Noon UTC stays on one local day in every time zone the tests run in.
        QTest::newRow("first message") << text(1, "2025-03-04T12:00:00Z") << Json() << true;
        // A gap of 299 seconds continues the block and one of 300 starts a new one, so the limit
        // itself is already too long.
        QTest::newRow("4 min 59 s later") << text(1, "2025-03-04T12:04:59Z") << text(1, "2025-03-04T12:00:00Z") << false;
        QTest::newRow("exactly 5 min later") << text(1, "2025-03-04T12:05:00Z") << text(1, "2025-03-04T12:00:00Z") << true;
        // The gap here is -1 second. A plain "less than five minutes" comparison would join the
        // two messages, so a negative gap has to be ruled out separately.
        QTest::newRow("earlier than the previous") << text(1, "2025-03-04T11:59:59Z") << text(1, "2025-03-04T12:00:00Z") << true;
        QTest::newRow("another author") << text(2, "2025-03-04T12:00:10Z") << text(1, "2025-03-04T12:00:00Z") << true;
        // Author id 0 does not count as a known author: two messages that both carry it are still
        // kept apart.
        QTest::newRow("author 0") << text(0, "2025-03-04T12:00:10Z") << text(0, "2025-03-04T12:00:00Z") << true;
        // Written out by hand because the helper above fills in a type each time.
        QTest::newRow("missing type counts as text")
            << Json{{"author", {{"id", 1}}}, {"created_at", "2025-03-04T12:00:10Z"}} << text(1, "2025-03-04T12:00:00Z") << false;
        QTest::newRow("a poll") << with(text(1, "2025-03-04T12:00:10Z"), "type", "poll") << text(1, "2025-03-04T12:00:00Z") << true;
        QTest::newRow("deleted") << with(text(1, "2025-03-04T12:00:10Z"), "deleted", true) << text(1, "2025-03-04T12:00:00Z") << true;
        // The flag is the number 1 here, not true, and must still count as deleted; it sits on the
        // previous message, which cannot be continued either.
        QTest::newRow("after a deleted one") << text(1, "2025-03-04T12:00:10Z") << with(text(1, "2025-03-04T12:00:00Z"), "deleted", 1)
                                             << true;
        QTest::newRow("time does not parse") << text(1, "yesterday") << text(1, "2025-03-04T12:00:00Z") << true;
        QTest::newRow("time missing") << Json{{"type", "text"}, {"author", {{"id", 1}}}} << text(1, "2025-03-04T12:00:00Z") << true;
    }
    void startsMessageBlock() {
        QFETCH(Json, message);
        QFETCH(Json, previous);
        QFETCH(bool, starts);
        QCOMPARE(chat_display::startsMessageBlock(message, previous.is_null() ? nullptr : &previous), starts);
    }

    // One second apart, but across local midnight.
    void midnightStartsABlock() {
        // Built in local time, so the day boundary is the right one whatever zone the test runs
        // in; the helper converts it to UTC for the message.
        const QDateTime midnight(QDate(2025, 3, 5), QTime(0, 0, 0), Qt::LocalTime);
        const auto at = [](const QDateTime &time) {
            return Json{{"type", "text"}, {"author", {{"id", 1}}}, {"created_at", time.toUTC().toString(Qt::ISODate).toStdString()}};
        };
        // 23:59:59 against 00:00:00: the gap is far below five minutes and the author is the same,
        // so only the change of day can start the block.
        const Json before = at(midnight.addSecs(-1));
        QVERIFY(chat_display::startsMessageBlock(at(midnight), &before));
        // The counterpart: again one second apart, but both after midnight, so the block goes on.
        const Json sameDay = at(midnight.addSecs(1));
        const Json justAfter = at(midnight);
        QVERIFY(!chat_display::startsMessageBlock(sameDay, &justAfter));
    }

private:
    // Takes the message by value, so the caller's object stays as it was. The key is replaced if
    // present, as for "type", and added otherwise, as for "deleted". It is kept out of the slots
    // section because Qt Test would treat a private slot as a test.
    static Json with(Json message, const char *key, Json value) {
        message[key] = std::move(value);
        return message;
    }
};

ORVEL_TEST(DisplayPreferenceTest)
#include "display_preference_test.moc"
