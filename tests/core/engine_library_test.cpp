// The engines loaded on first use: the loader behind a factory runs once, the library's entry runs
// once, and a missing library or entry is one line on the log and an empty factory for good.

#include "core/base/engine_library.h"
#include "core/calls/calls_module.h"
#include "core/media/fake_media_room.h"
#include "core/media/media_room.h"
#include "test_registry.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// The stand-in engine library built beside the test executable (tests/helpers/test_engine.cpp).
constexpr auto kTestEngine = "liborvel_test_engine.so";

} // namespace

class EngineLibraryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        qunsetenv("ORVEL_MEDIA_ROOM");
        media_room::setLoader({});
        media_room::setFactory({});
        calls::plugStandIn();
    }

    void loadsOnceAndReportsWhatIsMissing_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("the library and its entry") << kTestEngine << QByteArray("orvel_install_test_engine") << true;
        QTest::newRow("no such library") << "liborvel_no_such_engine.so" << QByteArray("orvel_install_test_engine") << false;
        QTest::newRow("no such entry") << "liborvel_test_engine_again.so" << QByteArray("orvel_install_nothing") << false;
    }
    void loadsOnceAndReportsWhatIsMissing() {
        QFETCH(QString, file);
        QFETCH(QByteArray, entry);
        QFETCH(bool, loaded);
        qputenv("ORVEL_TEST_ENGINE_RUNS", "0");
        if (!loaded) {
            // One line, naming the engine; the second call does not try (nor say it) again.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Orvel: the test engine is not available: .+$")));
        }
        QCOMPARE(engine_library::load(file, entry.constData(), QStringLiteral("the test engine")), loaded);
        QCOMPARE(engine_library::load(file, entry.constData(), QStringLiteral("the test engine")), loaded);
        QCOMPARE(qEnvironmentVariableIntValue("ORVEL_TEST_ENGINE_RUNS"), loaded ? 1 : 0);
    }

    // The loader runs the first time the factory is asked for while none is installed, and never
    // again, whether or not it installed one.
    void slotRunsItsLoaderOnce_data() {
        QTest::addColumn<bool>("installs");
        QTest::newRow("the engine installs its factory") << true;
        QTest::newRow("the engine is missing") << false;
    }
    void slotRunsItsLoaderOnce() {
        QFETCH(bool, installs);
        EngineSlot<std::function<int()>> slot;
        int loads = 0;
        slot.setLoader([&] {
            ++loads;
            if (installs) slot.install([] { return 7; });
        });
        QCOMPARE(loads, 0);
        QCOMPARE(bool(slot.get()), installs);
        QCOMPARE(bool(slot.get()), installs);
        QCOMPARE(loads, 1);
        if (installs) QCOMPARE(slot.get()(), 7);
    }

    // The call engine is loaded by the first room asked for, never while the stand-in is asked for;
    // without it the stand-in serves and says so.
    void mediaRoomLoadsItsEngineOnFirstRoom_data() {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<bool>("installs");
        QTest::addColumn<int>("loads");
        QTest::addColumn<QString>("made");
        QTest::newRow("engine there") << QByteArray() << true << 1 << "engine";
        QTest::newRow("engine missing") << QByteArray() << false << 1 << "stand-in";
        QTest::newRow("stand-in asked for") << QByteArray("stand-in") << true << 0 << "stand-in";
    }
    void mediaRoomLoadsItsEngineOnFirstRoom() {
        QFETCH(QByteArray, environment);
        QFETCH(bool, installs);
        QFETCH(int, loads);
        QFETCH(QString, made);
        const auto tagged = [](const char *tag) {
            return [tag]() -> std::unique_ptr<media::MediaRoom> {
                auto room = std::make_unique<FakeMediaRoom>();
                room->setObjectName(QString::fromLatin1(tag));
                return room;
            };
        };
        media_room::setStandIn(tagged("stand-in"));
        if (!environment.isEmpty()) qputenv("ORVEL_MEDIA_ROOM", environment);
        int loaded = 0;
        media_room::setLoader([&] {
            ++loaded;
            if (installs) media_room::setFactory(tagged("engine"));
        });
        for (int i = 0; i < 2; ++i) {
            const std::unique_ptr<media::MediaRoom> room = media_room::create();
            QVERIFY(room);
            QCOMPARE(room->objectName(), made);
        }
        QCOMPARE(media_room::standIn(), made == QLatin1String("stand-in"));
        QCOMPARE(loaded, loads);
    }
};

ORVEL_TEST(EngineLibraryTest)
#include "engine_library_test.moc"
