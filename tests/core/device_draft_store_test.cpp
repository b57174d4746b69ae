// The one device-draft store of an account: writes in order, each after its pause, coalesced while
// waiting; flush and close; reading back (before the first keystroke counts) with the record's
// version; unreadable records skipped; nothing written back once the account's keys are purged.

#include "core/device_drafts/coalesced_draft_write.h"
#include "core/device_drafts/device_draft_store.h"
#include "core/device_drafts/draft_restore.h"
#include "fake_clock.h"
#include "json_compare.h"
#include "memory_store.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "wait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <stdexcept>
#include <QTest>
#include <map>
#include <memory>

using namespace std::chrono_literals;
using testing_support::wait;

Q_DECLARE_METATYPE(Json)

namespace {

const QString kPrefix = QStringLiteral("p:");

struct StoreFixture {
    FakeClock clock;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<DeviceDraftStore> drafts = std::make_unique<DeviceDraftStore>(store, kPrefix, clock);
    // The outcome of each write and removal asked, in order: "" while running, then "ok" or "failed".
    std::shared_ptr<QStringList> outcomes = std::make_shared<QStringList>();
    // A writer's state per name, which its taken writes take when they start ("" takes nothing).
    std::shared_ptr<std::map<QString, QString>> states = std::make_shared<std::map<QString, QString>>();
    // How many times a take ran.
    std::shared_ptr<int> takes = std::make_shared<int>(0);

    DeviceDraftStore::Take taker(const QString &name) const {
        return [name, states = states, takes = takes]() -> DeviceDraftStore::Encoder {
            ++*takes;
            const QString value = (*states)[name];
            if (value.isEmpty()) return nullptr;
            return [value] { return json::toQString(json::dump(Json{{"v", value.toStdString()}})); };
        };
    }

    void track(QCoro::Task<> task) {
        const qsizetype index = outcomes->size();
        outcomes->append(QString());
        async::spawn([](QCoro::Task<> running, std::shared_ptr<QStringList> outcomes, qsizetype index) -> QCoro::Task<> {
            try {
                co_await std::move(running);
                (*outcomes)[index] = QStringLiteral("ok");
            } catch (...) {
                (*outcomes)[index] = QStringLiteral("failed");
            }
        }(std::move(task), outcomes, index));
    }

    // The store's writes and removals, names without the prefix.
    QStringList changes() const {
        QStringList out;
        for (const QString &entry : store->log) {
            if (entry.startsWith(QLatin1String("write ")) || entry.startsWith(QLatin1String("remove "))) {
                out << QString(entry).remove(kPrefix);
            }
        }
        return out;
    }

    QStringList values() const {
        QStringList out;
        for (const auto &[key, value] : store->values) out << key.mid(kPrefix.size()) + QLatin1Char('=') + value;
        return out;
    }
};

// A store whose reads fail, as a device whose storage cannot be opened.
class UnreadableStore final : public Store {
public:
    QCoro::Task<std::optional<QString>> read(QString) override {
        throw std::runtime_error("Unable to read data on this device.");
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
    QCoro::Task<QStringList> keys(QString) override { co_return QStringList(); }
    QCoro::Task<> clearScope(QString) override { co_return; }
};

QStringList words(const QString &line) { return line.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

} // namespace

class DeviceDraftStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is a script of steps:
    //   write <name> <value> [pause ms]   remove <name>   advance <ms>   flush   close   purge
    //   take <name> [pause ms]: a write taking the writer's state when it starts; set <name> <value>
    //   sets that state ("-" none); takes <n>: the takes that ran so far
    //   hold / release (store writes wait)   fail / heal (store writes fail)
    //   changes <w,...>: the store's writes so far (a waiting write must not have landed)
    //   settle <n>: wait until n writes are left (paused ones included)
    // then the store's writes and removals, what it holds, and each caller's outcome.
    void writes_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("outcomes");
        const QString a1 = QStringLiteral(R"(a={"draft_version":1,"v":"1"})");
        const QString a2 = QStringLiteral(R"(a={"draft_version":1,"v":"2"})");
        const QString a3 = QStringLiteral(R"(a={"draft_version":1,"v":"3"})");
        const QString b1 = QStringLiteral(R"(b={"draft_version":2,"v":"1"})");
        QTest::newRow("at once, with its version")
            << QStringList{"write a 1", "settle 0"} << QStringList{"write a"} << QStringList{a1} << QStringList{"ok"};
        QTest::newRow("waits for its pause")
            << QStringList{"write a 1 300", "advance 299", "changes", "settle 1", "advance 1", "settle 0"}
            << QStringList{"write a"} << QStringList{a1} << QStringList{"ok"};
        QTest::newRow("a burst writes its latest value once, after the last pause")
            << QStringList{"write a 1 300", "advance 200", "write a 2 300", "advance 200", "write a 3 300",
                           "advance 299", "changes", "advance 1", "settle 0"}
            << QStringList{"write a"} << QStringList{a3} << QStringList{"ok", "ok", "ok"};
        QTest::newRow("writes behind a running one collapse into one")
            << QStringList{"hold", "write a 1", "write a 2", "write a 3", "changes write a", "release", "settle 0"}
            << QStringList{"write a", "write a"} << QStringList{a3} << QStringList{"ok", "ok", "ok"};
        QTest::newRow("names pause apart, each its own version")
            << QStringList{"write a 1 300", "write b 1 100 2", "advance 100", "settle 1", "changes write b", "advance 200",
                           "settle 0"}
            << QStringList{"write b", "write a"} << QStringList{a1, b1} << QStringList{"ok", "ok"};
        QTest::newRow("a removal replaces a waiting write")
            << QStringList{"write a 1 300", "remove a", "settle 0", "advance 300"} << QStringList{"remove a"}
            << QStringList{} << QStringList{"ok", "ok"};
        QTest::newRow("flush writes what waits for its pause")
            << QStringList{"write a 1 5000", "write a 2 5000", "flush"} << QStringList{"write a"} << QStringList{a2}
            << QStringList{"ok", "ok"};
        QTest::newRow("a failed write fails its callers, the next one runs")
            << QStringList{"fail", "write a 1", "write a 2 300", "advance 300", "settle 0", "heal", "write a 3", "settle 0"}
            << QStringList{"write a", "write a", "write a"} << QStringList{a3} << QStringList{"failed", "failed", "ok"};
        QTest::newRow("close writes what waits, then refuses every write")
            << QStringList{"write a 1 5000", "close", "write a 2", "remove a", "advance 5000", "settle 0"}
            << QStringList{"write a"} << QStringList{a1} << QStringList{"ok", "ok", "ok"};
        QTest::newRow("a taken write takes the state of when it starts, once")
            << QStringList{"set a 1", "take a 300", "set a 2", "take a 300", "advance 299", "set a 3", "takes 0",
                           "advance 1", "settle 0", "takes 1"}
            << QStringList{"write a"} << QStringList{a3} << QStringList{"ok", "ok"};
        QTest::newRow("a take with nothing to write ends it with nothing written")
            << QStringList{"set a -", "take a 300", "advance 300", "settle 0", "takes 1"} << QStringList{}
            << QStringList{} << QStringList{"ok"};
        QTest::newRow("a newer write or removal replaces a waiting take")
            << QStringList{"set a 1", "take a 300", "write a 2", "settle 0", "take a 300", "remove a", "settle 0",
                           "advance 300", "takes 0"}
            << QStringList{"write a", "remove a"} << QStringList{} << QStringList{"ok", "ok", "ok", "ok"};
        QTest::newRow("flush and close start a waiting take")
            << QStringList{"set a 1", "take a 5000", "set a 2", "flush", "takes 1", "set a 3", "take a 5000", "close",
                           "take a", "settle 0", "takes 2"}
            << QStringList{"write a", "write a"} << QStringList{a3} << QStringList{"ok", "ok", "ok"};
        QTest::newRow("purged after close: nothing comes back")
            << QStringList{"hold", "write a 1", "write b 1 300", "release", "close", "purge", "write a 2", "advance 300",
                           "flush"}
            << QStringList{"write a", "write b"} << QStringList{} << QStringList{"ok", "ok", "ok"};
    }
    void writes() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, values);
        QFETCH(QStringList, outcomes);
        StoreFixture f;
        for (const QString &step : steps) {
            const QStringList w = words(step);
            const QString &verb = w.at(0);
            if (verb == QLatin1String("write")) {
                const DeviceDraftWrite options{.version = w.size() > 4 ? w.at(4).toInt() : 1,
                                               .pause = std::chrono::milliseconds(w.size() > 3 ? w.at(3).toInt() : 0)};
                f.track(f.drafts->write(w.at(1), Json{{"v", w.at(2).toStdString()}}, options));
            } else if (verb == QLatin1String("take")) {
                const DeviceDraftWrite options{.pause = std::chrono::milliseconds(w.size() > 2 ? w.at(2).toInt() : 0)};
                f.track(f.drafts->writeTaken(w.at(1), f.taker(w.at(1)), options));
            } else if (verb == QLatin1String("set")) {
                (*f.states)[w.at(1)] = w.at(2) == QLatin1String("-") ? QString() : w.at(2);
            } else if (verb == QLatin1String("takes")) {
                QCOMPARE(*f.takes, w.at(1).toInt());
            } else if (verb == QLatin1String("remove")) {
                f.track(f.drafts->remove(w.at(1)));
            } else if (verb == QLatin1String("advance")) {
                f.clock.advance(std::chrono::milliseconds(w.at(1).toInt()));
            } else if (verb == QLatin1String("flush")) {
                wait(f.drafts->flush());
            } else if (verb == QLatin1String("close")) {
                wait(f.drafts->close());
                QVERIFY(f.drafts->isClosed());
            } else if (verb == QLatin1String("purge")) {
                wait(f.store->clearScope(kPrefix));
            } else if (verb == QLatin1String("hold")) {
                f.store->holdWrites = true;
            } else if (verb == QLatin1String("release")) {
                f.store->release();
            } else if (verb == QLatin1String("fail")) {
                f.store->failWrites = QStringLiteral("disk full");
            } else if (verb == QLatin1String("heal")) {
                f.store->failWrites.reset();
            } else if (verb == QLatin1String("changes")) {
                QTRY_COMPARE(f.changes(), w.mid(1).join(QLatin1Char(' ')).split(QLatin1Char(','), Qt::SkipEmptyParts));
            } else if (verb == QLatin1String("settle")) {
                QTRY_COMPARE(f.drafts->pending(), w.at(1).toInt());
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
        QTRY_VERIFY(!f.outcomes->contains(QString()));
        QCOMPARE(*f.outcomes, outcomes);
        QCOMPARE(f.changes(), changes);
        QCOMPARE(f.values(), values);
    }

    // Reading back: a record of an earlier layout (no version field) is version 1; one newer than
    // the reader, or damaged, is unreadable and skipped by a listing with one log line, the others
    // still listed.
    void reads_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("version");
        QTest::addColumn<Json>("value");
        QTest::newRow("earlier layout") << QStringLiteral(R"({"text":"hi"})") << true << 1 << Json{{"text", "hi"}};
        QTest::newRow("current version") << QStringLiteral(R"({"draft_version":2,"text":"hi","n":2.0})") << true << 2
                                         << Json{{"text", "hi"}, {"n", 2.0}};
        QTest::newRow("newer than its reader") << QStringLiteral(R"({"draft_version":3,"text":"hi"})") << false << 0
                                               << Json();
        QTest::newRow("version as text") << QStringLiteral(R"({"draft_version":"2"})") << false << 0 << Json();
        QTest::newRow("version zero") << QStringLiteral(R"({"draft_version":0})") << false << 0 << Json();
        QTest::newRow("not JSON") << QStringLiteral("{\"text\":\"h") << false << 0 << Json();
        QTest::newRow("not an object") << QStringLiteral("[1,2]") << false << 0 << Json();
        QTest::newRow("empty") << QString() << false << 0 << Json();
    }
    void reads() {
        QFETCH(QString, stored);
        QFETCH(bool, readable);
        QFETCH(int, version);
        QFETCH(Json, value);
        StoreFixture f;
        f.store->values[kPrefix + QStringLiteral("d:1")] = stored;
        f.store->values[kPrefix + QStringLiteral("d:2")] = QStringLiteral(R"({"draft_version":1,"text":"other"})");
        f.store->values[kPrefix + QStringLiteral("e:1")] = QStringLiteral(R"({"text":"elsewhere"})");
        const QRegularExpression skipped(QStringLiteral(R"(^skipped the unreadable draft "p:d:1"$)"));
        if (!readable) QTest::ignoreMessage(QtWarningMsg, skipped);
        const DeviceDraftRecord record = wait(f.drafts->read(QStringLiteral("d:1"), 2));
        QCOMPARE(record.readable(), readable);
        QCOMPARE(record.state, readable ? DeviceDraftRecord::State::Readable : DeviceDraftRecord::State::Unreadable);
        QCOMPARE(record.version, version);
        QCOMPARE_JSON(record.value, value);

        if (!readable) QTest::ignoreMessage(QtWarningMsg, skipped);
        const auto listed = wait(f.drafts->list(QStringLiteral("d:"), 2));
        QStringList names;
        for (const auto &[name, each] : listed) names << name;
        const QStringList expectedNames = readable ? QStringList{"d:1", "d:2"} : QStringList{"d:2"};
        QCOMPARE(names, expectedNames);
        QCOMPARE_JSON(listed.back().second.value, (Json{{"text", "other"}}));
        QCOMPARE(wait(f.drafts->read(QStringLiteral("d:9"))).state, DeviceDraftRecord::State::Absent);
    }

    // A form's edits during one write's wait make one write of the form as it is when the write
    // starts; a form that goes away first still has its last state written; a whole-record write of
    // its own lets the next edit ask again.
    void coalescedEditWrites() {
        StoreFixture f;
        QString value = QStringLiteral("a");
        auto writer = std::make_unique<CoalescedDraftWrite>([&value] { return Json{{"v", value.toStdString()}}; });
        const DeviceDraftWrite paused{.pause = 1s};
        std::optional<QCoro::Task<>> first = writer->ask(*f.drafts, QStringLiteral("form"), paused);
        QVERIFY(first);
        f.track(std::move(*first));
        for (const char *typed : {"ab", "abc"}) {
            value = QString::fromLatin1(typed);
            QVERIFY(!writer->ask(*f.drafts, QStringLiteral("form"), paused));
        }
        f.clock.advance(1s);
        QTRY_COMPARE(*f.outcomes, QStringList{"ok"});
        QCOMPARE(f.values(), QStringList{R"(form={"draft_version":1,"v":"abc"})"});

        // The owner's own write replaces the waiting one; the next edit asks again.
        std::optional<QCoro::Task<>> second = writer->ask(*f.drafts, QStringLiteral("form"), paused);
        QVERIFY(second);
        f.track(std::move(*second));
        writer->superseded();
        f.track(f.drafts->write(QStringLiteral("form"), Json{{"v", "whole"}}));
        QTRY_COMPARE(*f.outcomes, (QStringList{"ok", "ok", "ok"}));
        QCOMPARE(f.values(), QStringList{R"(form={"draft_version":1,"v":"whole"})"});
        std::optional<QCoro::Task<>> third = writer->ask(*f.drafts, QStringLiteral("form"), paused);
        QVERIFY(third);
        f.track(std::move(*third));

        // Gone before the pause ended: its state as it was left is written.
        value = QStringLiteral("left");
        writer->ownerGone();
        writer.reset();
        value = QStringLiteral("changed after");
        f.clock.advance(1s);
        QTRY_COMPARE(*f.outcomes, (QStringList{"ok", "ok", "ok", "ok"}));
        QCOMPARE(f.values(), QStringList{R"(form={"draft_version":1,"v":"left"})"});
    }

    // A draft opened while its last edit still waits for its pause reads that edit, not the older
    // record: the restore comes before the first keystroke counts.
    void readSeesTheWaitingWrite() {
        StoreFixture f;
        f.store->values[kPrefix + QStringLiteral("a")] = QStringLiteral(R"({"v":"old"})");
        f.track(f.drafts->write(QStringLiteral("a"), Json{{"v", "new"}}, {.pause = 10s}));
        const DeviceDraftRecord record = wait(f.drafts->read(QStringLiteral("a")));
        QCOMPARE_JSON(record.value, (Json{{"v", "new"}}));
        QTRY_COMPARE(*f.outcomes, QStringList{"ok"});
    }

    // A form stays read-only until its restore has ended, whatever it found; the restore tells
    // once, and what it read.
    void restoreEndsOnce_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<int>("state");
        QTest::addColumn<Json>("value");
        const int absent = int(DeviceDraftRecord::State::Absent);
        QTest::newRow("nothing stored") << QString() << false << absent << Json();
        QTest::newRow("a draft") << QStringLiteral(R"({"draft_version":1,"title":"Trip"})") << false
                                 << int(DeviceDraftRecord::State::Readable) << Json{{"title", "Trip"}};
        QTest::newRow("a damaged draft") << QStringLiteral("{\"title") << false
                                         << int(DeviceDraftRecord::State::Unreadable) << Json();
        QTest::newRow("storage unreadable") << QString() << true << absent << Json();
    }
    void restoreEndsOnce() {
        QFETCH(QString, stored);
        QFETCH(bool, readFails);
        QFETCH(int, state);
        QFETCH(Json, value);
        StoreFixture f;
        if (!stored.isEmpty()) f.store->values[kPrefix + QStringLiteral("form:1")] = stored;
        if (state == int(DeviceDraftRecord::State::Unreadable)) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unreadable draft")));
        }
        DeviceDraftStore failing(std::make_shared<UnreadableStore>(), kPrefix, f.clock);
        DraftRestore restore(readFails ? failing : *f.drafts, QStringLiteral("form:1"));
        QSignalSpy restored(&restore, &DraftRestore::restored);
        QVERIFY(!restore.isRestored());
        QVERIFY(restored.wait());
        QVERIFY(restore.isRestored());
        QCOMPARE(restore.failed(), readFails);
        QCOMPARE(int(restore.record().state), state);
        QCOMPARE_JSON(restore.record().value, value);
        wait(restore.whenRestored());
        QCOMPARE(restored.size(), 1);
    }

    // The version goes first into whatever object text an encoder makes.
    void versionInEncodedText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("object") << QStringLiteral(R"({"a":1})") << QStringLiteral(R"({"draft_version":3,"a":1})");
        QTest::newRow("empty object") << QStringLiteral("{ }") << QStringLiteral(R"({"draft_version":3 })");
        QTest::newRow("spaced") << QStringLiteral(" {\n\"a\":[]}") << QStringLiteral(" {\"draft_version\":3,\n\"a\":[]}");
    }
    void versionInEncodedText() {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        StoreFixture f;
        wait(f.drafts->writeEncoded(QStringLiteral("a"), [text] { return text; }, {.version = 3}));
        QCOMPARE(f.store->value(kPrefix + QStringLiteral("a")), std::optional<QString>(stored));
        QVERIFY(wait(f.drafts->read(QStringLiteral("a"), 3)).readable());
    }

    // The session flushes the store before quitting (a paused write lands at once) and closes it
    // last, after the stores that write into it, so a removal's purge finds nothing written later.
    void sessionFlushesAndClosesIt() {
        session_testing::Fixture f;
        Session &session = f.open();
        DeviceDraftStore &drafts = DeviceDraftStore::of(session);
        QCOMPARE(&DeviceDraftStore::of(session), &drafts);
        const QString key = session.keyPrefix() + QStringLiteral("x:1");
        auto typed = drafts.write(QStringLiteral("x:1"), Json{{"v", 1}}, {.pause = 1min});
        wait(session.flushDrafts());
        QVERIFY(f.store->value(key));
        wait(std::move(typed));

        auto later = drafts.write(QStringLiteral("x:2"), Json{{"v", 2}}, {.pause = 1min});
        wait(session.close());
        QVERIFY(f.store->value(session.keyPrefix() + QStringLiteral("x:2")));
        wait(std::move(later));
        wait(f.store->clearScope(session.keyPrefix()));
        wait(drafts.write(QStringLiteral("x:3"), Json{{"v", 3}}));
        QVERIFY(f.store->values.empty());
    }
};

ORVEL_TEST(DeviceDraftStoreTest)
#include "device_draft_store_test.moc"
