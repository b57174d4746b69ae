#include "core/base/async.h"
#include "core/chat/display_preference.h"
#include "fake_clock.h"
#include "memory_store.h"
#include "test_registry.h"
#include "wait.h"

#include <QSignalSpy>
#include <QTest>

using testing_support::wait;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ChatDisplayMode)

namespace {

// The memory store, answering reads a turn later as a real store does.
class SlowStore final : public Store {
public:
    MemoryStore memory;
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await async::nextTurn();
        auto reading = memory.read(key);
        co_return co_await std::move(reading);
    }
    QCoro::Task<> write(QString key, QString value) override { return memory.write(key, value); }
    QCoro::Task<> remove(QString key) override { return memory.remove(key); }
    QCoro::Task<QStringList> keys(QString prefix) override { return memory.keys(prefix); }
    QCoro::Task<> clearScope(QString prefix) override { return memory.clearScope(prefix); }
};

} // namespace

class DisplayPreferenceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Expanded until the stored choice has been read; anything unknown keeps it expanded.
    void readsTheStoredMode_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<ChatDisplayMode>("mode");
        QTest::addColumn<int>("changes");
        QTest::newRow("nothing stored") << std::optional<QString>() << ChatDisplayMode::expanded << 0;
        QTest::newRow("compact") << std::optional<QString>(QStringLiteral("compact")) << ChatDisplayMode::compact << 1;
        QTest::newRow("expanded") << std::optional<QString>(QStringLiteral("expanded")) << ChatDisplayMode::expanded << 0;
        QTest::newRow("unknown") << std::optional<QString>(QStringLiteral("Compact")) << ChatDisplayMode::expanded << 0;
    }
    void readsTheStoredMode() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(ChatDisplayMode, mode);
        QFETCH(int, changes);
        SlowStore store;
        if (stored) store.memory.values[QLatin1String(chat_display::kKey)] = *stored;
        ChatDisplayPreference preference(store);
        QSignalSpy changed(&preference, &ChatDisplayPreference::changed);
        QCOMPARE(preference.mode(), ChatDisplayMode::expanded);
        QVERIFY(!preference.settled());
        QTRY_VERIFY(preference.settled());
        QCOMPARE(preference.mode(), mode);
        QCOMPARE(changed.size(), changes);
    }

    // A choice made before the stored one arrives wins and is what gets stored.
    void choiceBeforeTheReadWins() {
        SlowStore store;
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
        QTRY_VERIFY(preference.settled());
        store.memory.failWrites = QStringLiteral("Unable to save data on this device.");
        QCOMPARE(testing_support::failureOf(preference.setMode(ChatDisplayMode::compact)),
                 QStringLiteral("Unable to save data on this device."));
        QCOMPARE(preference.mode(), ChatDisplayMode::compact);
    }
};

ORVEL_TEST(DisplayPreferenceTest)
#include "display_preference_test.moc"
