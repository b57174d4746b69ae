/*
 * Checks how an attachment, a loose JSON object, becomes a kind, a name, an address and finally
 * bytes. Most table tests call the helpers without a session, while the later tests go through
 * MediaFixture, whose session talks to a fake HTTP server. That server gives the replies a test
 * routes to it and records the requests, so a test can check both the bytes that come back and
 * whether the bearer token went out. A route has to be set before the call that uses it.
 */
#include "core/files/download_target_io.h"
#include "core/files/media_sources.h"
#include "core/mail/offline_mail_store.h"
#include "fake_offline_mail_store.h"
#include "media_routes.h"
#include "session_fixture.h"
#include "test_registry.h"
#include "memory_download_target.h"

#include <QTest>

using namespace std::chrono_literals;
using session_testing::Fixture;
using testing_support::failureOf;
using testing_support::wait;

// Data columns and QFETCH keep their values in Qt's meta-type system, so addColumn<Json> needs
// this declaration, at global scope and ahead of the first use.
Q_DECLARE_METATYPE(Json)

namespace {

// A session whose offline mail store is a fake the test can look into.
struct MediaFixture : Fixture {
    // The factory gives the store away and keeps only the raw pointer in mail, so mail is valid
    // only while the store lives. It captures this, which means a MediaFixture must stay at the
    // address where it was built.
    MediaFixture() {
        open(session_testing::defaultMe(),
             {{offline_mail_store::kComponent, [this](Session &) -> std::unique_ptr<SessionComponent> {
                   auto made = std::make_unique<FakeOfflineMailStore>();
                   mail = made.get();
                   return made;
               }}});
    }
    // mail stays null until the factory passed to open() has run. The session is therefore asked
    // for the store first, with the result dropped, before the pointer is dereferenced.
    FakeOfflineMailStore &offline() {
        OfflineMailStore::of(*session);
        return *mail;
    }
    FakeOfflineMailStore *mail = nullptr;
};

// Turns the failure's message into a comparable value. A download that succeeds yields a marker
// text, so it shows up as a mismatch, and exceptions unrelated to DownloadFailure pass through to
// the test.
QString downloadFailureOf(QCoro::Task<> task) {
    try {
        wait(std::move(task));
    } catch (const DownloadFailure &failure) {
        return failure.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

class MediaSourcesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileKind_data() {
        QTest::addColumn<Json>("attachment");
        QTest::addColumn<QString>("kind");
        // The rows pin an order of precedence: an explicit viewer kind beats the type, and the
        // voice flag beats an image type. A viewer kind of "file" decides nothing, so the second
        // row falls through to image/png and gives image.
        QTest::newRow("viewer kind wins") << Json{{"viewer_kind", "pdf"}, {"mime", "image/png"}} << "pdf";
        QTest::newRow("viewer kind file is ignored") << Json{{"viewer_kind", "file"}, {"mime", "image/png"}} << "image";
        QTest::newRow("voice flag") << Json{{"is_voice", true}, {"mime", "image/png"}} << "audio";
        QTest::newRow("video flag as 1") << Json{{"is_video", 1}} << "video";
        // The last suffix counts and its case does not: report.final.DOCX is read as docx, and the
        // generic binary type does not get in the way.
        QTest::newRow("office by extension")
            << Json{{"original_name", "report.final.DOCX"}, {"mime", "application/octet-stream"}} << "office";
        QTest::newRow("text without a type") << Json{{"original_name", "notes.txt"}} << "code";
        QTest::newRow("archive") << Json{{"original_name", "archive.zip"}} << "file";
        QTest::newRow("nameless csv link") << Json{{"url", "https://x.example/exports/data.csv"}} << "office";
        QTest::newRow("type from the link") << Json{{"name", "clip"}, {"url", "/media/clip.mp4"}} << "video";
        QTest::newRow("mime before mime_type") << Json{{"mime", "audio/ogg"}, {"mime_type", "image/png"}} << "audio";
        QTest::newRow("pdf type") << Json{{"mime_type", "Application/PDF"}} << "pdf";
        QTest::newRow("code extension") << Json{{"filename", "build.sh"}, {"mime", "application/x-sh"}} << "code";
        QTest::newRow("nothing") << Json::object() << "file";
    }
    void fileKind() {
        QFETCH(Json, attachment);
        QFETCH(QString, kind);
        QCOMPARE(media_viewer::fileKind(attachment), kind);
    }

    void fileName_data() {
        QTest::addColumn<Json>("attachment");
        QTest::addColumn<QString>("name");
        QTest::newRow("original first") << Json{{"original_name", "a"}, {"filename", "b"}, {"name", "c"}} << "a";
        QTest::newRow("null skipped") << Json{{"original_name", nullptr}, {"filename", "b"}} << "b";
        QTest::newRow("empty kept") << Json{{"original_name", ""}, {"name", "c"}} << "";
        QTest::newRow("none") << Json::object() << "Attachment";
    }
    void fileName() {
        QFETCH(Json, attachment);
        QFETCH(QString, name);
        QCOMPARE(media_viewer::fileName(attachment), name);
    }

    void endpoints_data() {
        QTest::addColumn<Json>("attachment");
        QTest::addColumn<QString>("endpoint"); // "-": none
        // The mail address needs both the message id and the part id, and the part is
        // percent-encoded: "1.2 x" becomes 1.2%20x. With the part missing, the next two rows fall
        // back to the plain id, or to no address at all.
        QTest::newRow("mail wins over id")
            << Json{{"mail_message_id", 5}, {"part_id", "1.2 x"}, {"id", 9}} << "/api/v1/mail/messages/5/attachments/1.2%20x";
        QTest::newRow("mail without part uses id") << Json{{"mail_message_id", 5}, {"id", 9}} << "/api/v1/chat/attachments/9";
        QTest::newRow("mail without part or id") << Json{{"mail_message_id", 5}} << "-";
        QTest::newRow("library") << Json{{"library_document", true}, {"id", 3}} << "/api/v1/files/3";
        QTest::newRow("chat") << Json{{"id", "12"}} << "/api/v1/chat/attachments/12";
        QTest::newRow("link") << Json{{"url", "https://x.example/a.png"}} << "-";
    }
    void endpoints() {
        QFETCH(Json, attachment);
        QFETCH(QString, endpoint);
        QCOMPARE(media_viewer::attachmentEndpoint(attachment).value_or(QStringLiteral("-")), endpoint);
    }

    void tokenOnlyForOwnAttachmentPaths_data() {
        QTest::addColumn<QString>("address"); // relative to the workspace unless absolute
        QTest::addColumn<bool>("bearer");
        QTest::newRow("chat attachment") << "/api/v1/chat/attachments/7" << true;
        QTest::newRow("mail attachment") << "/api/v1/mail/messages/12/attachments/3" << true;
        // Being on the workspace's server is not enough for a token; the path must also be an
        // attachment path, down to a numeric mail message id in the next row.
        QTest::newRow("library download") << "/api/v1/files/7/download" << false;
        QTest::newRow("mail id not digits") << "/api/v1/mail/messages/x12/attachments/3" << false;
        QTest::newRow("another host") << "http://evil.example/api/v1/chat/attachments/7" << false;
        QTest::newRow("another port") << "http://127.0.0.1:1/api/v1/chat/attachments/7" << false;
        QTest::newRow("another scheme") << "https://127.0.0.1/api/v1/chat/attachments/7" << false;
    }
    void tokenOnlyForOwnAttachmentPaths() {
        QFETCH(QString, address);
        QFETCH(bool, bearer);
        MediaFixture fixture;
        // Rows that start with a slash are put on the fixture server's address, so that only the
        // path decides; absolute rows keep their own host, port and scheme.
        const QUrl url = address.startsWith(QLatin1Char('/')) ? QUrl(fixture.server.url(address)) : QUrl(address);
        const download::Headers headers = media_viewer::mediaHeaders(*fixture.session, url);
        const download::Headers expected{{"Authorization", "Bearer device-token"}};
        QCOMPARE(headers, bearer ? expected : download::Headers{});
    }

    void streamingAddress() {
        MediaFixture fixture;
        Session &session = *fixture.session;
        // A usable link wins over the id. The ftp link below is not usable, so the address falls
        // back to the chat endpoint for id 4; a link with a user name in it and no id to fall back
        // on gives no address.
        QCOMPARE(media_viewer::mediaUri(session, {{"url", "/media/a.mp3"}, {"id", 4}})->toString(),
                 fixture.server.url(QStringLiteral("/media/a.mp3")));
        QCOMPARE(media_viewer::mediaUri(session, {{"url", "ftp://x/a.mp3"}, {"id", 4}})->toString(),
                 fixture.server.url(QStringLiteral("/api/v1/chat/attachments/4")));
        QVERIFY(!media_viewer::mediaUri(session, {{"url", "https://user@x.example/a.mp3"}}));
        QVERIFY(!media_viewer::mediaUri(session, {{"is_audio", true}}));
    }

    void aspectRatio_data() {
        QTest::addColumn<Json>("attachment");
        QTest::addColumn<double>("ratio");
        // 4000 / 1000 is 4.0 and is cut to 2.4; in the next row 1000 / 4000 is 0.25 and is raised
        // to 0.5.
        QTest::newRow("wide, clamped") << Json{{"width", 4000}, {"height", 1000}} << 2.4;
        QTest::newRow("tall, clamped") << Json{{"width", 1000}, {"height", 4000}} << 0.5;
        QTest::newRow("plain") << Json{{"width", 400}, {"height", 300}} << 400.0 / 300.0;
        QTest::newRow("no width") << Json{{"width", 0}, {"height", 300}} << 16.0 / 9.0;
    }
    void aspectRatio() {
        QFETCH(Json, attachment);
        QFETCH(double, ratio);
        QCOMPARE(media_viewer::mediaAspectRatio(attachment, 16.0 / 9.0), ratio);
    }

    void progressLabels_data() {
        QTest::addColumn<qint64>("received"); // -1: no progress
        QTest::addColumn<qint64>("total");    // -1: none
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << qint64(-1) << qint64(-1) << "Preparing download…";
        QTest::newRow("zero") << qint64(0) << qint64(100) << "Preparing download…";
        // Units are steps of 1024: 500 / 1024 is 0.49, shown as 0.5 KB. Below, 1258291 / 1048576
        // rounds to 1.2 MB and 1258291 / 3565158 is 0.353, shown as 35%.
        QTest::newRow("no total") << qint64(500) << qint64(-1) << "0.5 KB downloaded";
        QTest::newRow("percent") << qint64(1258291) << qint64(3565158) << "35% · 1.2 MB of 3.4 MB";
        QTest::newRow("one gibibyte") << qint64(1073741824) << qint64(1073741824) << "100% · 1.00 GB of 1.00 GB";
    }
    void progressLabels() {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(QString, label);
        std::optional<DownloadProgress> progress;
        // The -1 markers become empty optionals: no progress at all for received, an unknown size
        // for total. Zero received is real progress, yet it has the same label as none.
        if (received >= 0) progress = DownloadProgress{received, total < 0 ? std::nullopt : std::optional<int64_t>(total)};
        QCOMPARE(media_viewer::downloadProgressLabel(progress), label);
    }

    void chatBytesCarryTheToken() {
        MediaFixture fixture;
        fixture.server.route("GET", "/api/v1/chat/attachments/7", FakeReply::text("png-bytes", 200, "image/png"));
        // The attachment has both an id and a link. mediaBytes takes the endpoint here, the
        // reverse of mediaUri and downloadMedia, which try the link first.
        const QByteArray bytes =
            wait(media_viewer::mediaBytes(*fixture.session, {{"id", 7}, {"url", "https://cdn.example/x.png"}}));
        QCOMPARE(bytes, QByteArray("png-bytes"));
        QCOMPARE(fixture.server.requests("GET", "/api/v1/chat/attachments/7").constFirst().header("Authorization"),
                 QByteArray("Bearer device-token"));
    }

    void mailBytesAreKeptForOfflineUse() {
        MediaFixture fixture;
        const QString path = QStringLiteral("/api/v1/mail/messages/5/attachments/2");
        fixture.server.route("GET", path, FakeReply::text("mail-part", 200, "application/pdf"));
        const Json attachment{{"mail_message_id", 5}, {"mailbox_id", 3}, {"part_id", "2"}, {"id", 99}};
        QCOMPARE(wait(media_viewer::mediaBytes(*fixture.session, attachment)), QByteArray("mail-part"));
        QCOMPARE(fixture.offline().saved.value({5, QStringLiteral("2")}), QByteArray("mail-part"));
        QCOMPARE(fixture.offline().lastMailbox, 3);

        // Offline: the kept copy; a part never opened: the message; a server's 404 stays a 404.
        fixture.server.route("GET", path, FakeReply::drop());
        QCOMPARE(wait(media_viewer::mediaBytes(*fixture.session, attachment)), QByteArray("mail-part"));
        Json other = attachment;
        other["part_id"] = "9";
        fixture.server.route("GET", "/api/v1/mail/messages/5/attachments/9", FakeReply::drop());
        QCOMPARE(failureOf(media_viewer::mediaBytes(*fixture.session, other)),
                 QStringLiteral("Connect to open this attachment. It has not been saved on this device yet."));
        // The copy of part 2 is still in the store, but it replaces a dropped connection and not
        // an answer from the server. A 404 is an answer, so the failure is shown.
        fixture.server.route("GET", path, FakeReply::json({{"code", "not_found"}}, 404));
        QCOMPARE(failureOf(media_viewer::mediaBytes(*fixture.session, attachment)),
                 QStringLiteral("The attachment could not be opened."));

        // A failed device save does not lose the bytes.
        fixture.server.route("GET", path, FakeReply::text("again", 200, "application/pdf"));
        fixture.offline().failSaves = true;
        QCOMPARE(wait(media_viewer::mediaBytes(*fixture.session, attachment)), QByteArray("again"));
    }

    void plainLinks() {
        MediaFixture fixture;
        fixture.server.route("GET", "/public/pic.png", FakeReply::text("public", 200, "image/png"));
        fixture.server.route("GET", "/public/gone.png", FakeReply::text("", 404));
        QCOMPARE(wait(media_viewer::mediaBytes(*fixture.session, {{"url", "/public/pic.png"}})), QByteArray("public"));
        QVERIFY(!fixture.server.requests("GET", "/public/pic.png").constFirst().hasHeader("Authorization"));
        QCOMPARE(failureOf(media_viewer::mediaBytes(*fixture.session, {{"url", "/public/gone.png"}})),
                 QStringLiteral("This media could not be loaded."));
        QCOMPARE(failureOf(media_viewer::mediaBytes(*fixture.session, {{"url", "javascript:alert(1)"}})),
                 QStringLiteral("This media address is invalid."));
    }

    void downloadsFollowTheirSource() {
        MediaFixture fixture;
        const QByteArray body(10'000, 'd');
        // A library download takes two requests: the endpoint answers with JSON that names a
        // signed address, and the bytes come from there. That second request goes out without the
        // bearer token even though it is to the same server.
        fixture.server.route("GET", "/api/v1/files/3/download",
                             FakeReply::json({{"url", fixture.server.url("/signed/doc.pdf").toStdString()}}));
        fixture.server.route("GET", "/signed/doc.pdf", [body](const FakeRequest &request) {
            return media_routes::rangedFile(request, body, {.etag = "\"d\""});
        });
        auto target = std::make_shared<MemoryDownloadTarget>();
        wait(media_viewer::downloadMedia(*fixture.session, {{"library_document", true}, {"id", 3}}, target, {}, {}));
        QCOMPARE(target->bytes, body);
        QVERIFY(!fixture.server.requests("GET", "/signed/doc.pdf").constFirst().hasHeader("Authorization"));

        // A direct link refused with 403 starts again on the chat endpoint, with the token.
        fixture.server.route("GET", "/cdn/expired.bin", FakeReply::text("expired", 403));
        fixture.server.route("GET", "/api/v1/chat/attachments/8", [body](const FakeRequest &request) {
            return media_routes::rangedFile(request, body, {.etag = "\"c\""});
        });
        auto chat = std::make_shared<MemoryDownloadTarget>();
        wait(media_viewer::downloadMedia(*fixture.session, {{"id", 8}, {"url", "/cdn/expired.bin"}}, chat, {}, {}));
        QCOMPARE(chat->bytes, body);
        // Changing the source resets the target once, and the bytes equal body alone, with nothing
        // kept from the refused reply.
        QCOMPARE(chat->resets, 1);
        QVERIFY(!fixture.server.requests("GET", "/cdn/expired.bin").constFirst().hasHeader("Authorization"));
        QCOMPARE(fixture.server.requests("GET", "/api/v1/chat/attachments/8").constFirst().header("Authorization"),
                 QByteArray("Bearer device-token"));

        // A mail message id with neither part nor id gives no endpoint, as in the endpoints table,
        // and there is no link either, so the download has no address to start from.
        QCOMPARE(downloadFailureOf(media_viewer::downloadMedia(*fixture.session, {{"mail_message_id", 4}},
                                                               std::make_shared<MemoryDownloadTarget>(), {}, {})),
                 QStringLiteral("This download address is invalid."));
    }

    void closedSessionCancels() {
        MediaFixture fixture;
        // The session is closed before the download is asked for. The result has to be
        // DownloadCancelled and not a DownloadFailure with a message.
        wait(fixture.session->close());
        QVERIFY_THROWS_EXCEPTION(DownloadCancelled, wait(media_viewer::downloadMedia(*fixture.session, {{"id", 8}},
                                                                                      std::make_shared<MemoryDownloadTarget>(), {}, {})));
    }
};

ORVEL_TEST(MediaSourcesTest)
#include "media_sources_test.moc"
