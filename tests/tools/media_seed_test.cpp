// The local test workspace's media conversation: one message per form a chat attachment takes
// (a picture, a video, a voice note, a PDF and other files), each attachment served whole to a
// signed-in user in the format its type names, so that trying the rows by hand shows every form.

#include "media_routes.h"
#include "message_routes.h"
#include "test_registry.h"

#include <QImage>
#include <QtEndian>
#include <QSet>
#include <QTest>

class MediaSeedTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFormIsSeededAndDecodes() {
        message_routes::MessageStore store;
        media_routes::seedMessages(store, 5);
        QSet<QString> types;
        for (const Json &message : store.timeline(5)) {
            for (const Json &attachment : message.value("attachments", Json::array())) {
                const QString mime = QString::fromStdString(attachment.value("mime_type", std::string()));
                types.insert(mime.section(u'/', 0, 0) == QLatin1String("application") ? mime : mime.section(u'/', 0, 0));
                QVERIFY(attachment.value("url", std::string()).starts_with("/api/v1/chat/attachments/"));
            }
        }
        for (const char *expected : {"image", "video", "audio", "application/pdf", "text"})
            QVERIFY2(types.contains(QLatin1String(expected)), expected);

        for (const auto &seeded : media_routes::seededAttachments()) {
            QVERIFY(!seeded.bytes.isEmpty());
            if (seeded.mime.startsWith("image/")) QVERIFY(!QImage::fromData(seeded.bytes).isNull());
            if (seeded.mime == "application/pdf") QVERIFY(seeded.bytes.startsWith("%PDF"));
            if (seeded.mime == "audio/wav") QVERIFY(seeded.bytes.startsWith("RIFF") && seeded.bytes.mid(8, 4) == "WAVE");
            if (seeded.mime.startsWith("video/")) {
                // A RIFF AVI whose declared size is the file's, with its frames' index.
                QVERIFY(seeded.bytes.startsWith("RIFF") && seeded.bytes.mid(8, 4) == "AVI ");
                QCOMPARE(qFromLittleEndian<quint32>(seeded.bytes.constData() + 4), quint32(seeded.bytes.size() - 8));
                QVERIFY(seeded.bytes.contains("idx1"));
                const qsizetype frame = seeded.bytes.indexOf("00dc");
                QVERIFY(frame > 0);
                QVERIFY(!QImage::fromData(seeded.bytes.mid(frame + 8, qFromLittleEndian<quint32>(seeded.bytes.constData() + frame + 4)), "JPG").isNull());
            }
        }
    }
};

ORVEL_TEST(MediaSeedTest)
#include "media_seed_test.moc"
