// The one place that chooses between the media engine's room and the local stand-in.

#include "core/calls/calls_module.h"
#include "core/media/fake_media_room.h"
#include "core/media/media_room.h"
#include "test_registry.h"

#include <QTest>

namespace {

// Makes a factory whose rooms carry the tag as their object name, which is how choice() tells the
// two registered factories apart, since both build the same FakeMediaRoom. The lambda keeps the
// pointer and not the text, so pass string literals.
media::MediaRoomFactory tagged(const char *tag) {
    return [tag]() -> std::unique_ptr<media::MediaRoom> {
        auto room = std::make_unique<FakeMediaRoom>();
        room->setObjectName(QString::fromLatin1(tag));
        return room;
    };
}

} // namespace

class MediaRoomChoiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each data row, including a failed one. The environment variable
    // belongs to the whole process, so without this a row that sets it would also steer the next.
    void cleanup() {
        qunsetenv("ORVEL_MEDIA_ROOM");
        media_room::setFactory({});
        calls::plugStandIn();
    }

    void choice_data() {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("made");
        QTest::newRow("no engine: the stand-in") << false << QByteArray() << "stand-in";
        QTest::newRow("an engine: its room") << true << QByteArray() << "engine";
        QTest::newRow("an engine, the stand-in asked for") << true << QByteArray("stand-in") << "stand-in";
        QTest::newRow("an engine, something else asked for") << true << QByteArray("other") << "engine";
    }
    void choice() {
        QFETCH(bool, engine);
        QFETCH(QByteArray, environment);
        QFETCH(QString, made);
        media_room::setStandIn(tagged("stand-in"));
        if (engine) media_room::setFactory(tagged("engine"));
        if (!environment.isEmpty()) qputenv("ORVEL_MEDIA_ROOM", environment);
        const std::unique_ptr<media::MediaRoom> room = media_room::create();
        QVERIFY(room);
        QCOMPARE(room->objectName(), made);
        QCOMPARE(media_room::standIn(), made == QLatin1String("stand-in"));
    }
};

ORVEL_TEST(MediaRoomChoiceTest)
#include "media_room_choice_test.moc"
