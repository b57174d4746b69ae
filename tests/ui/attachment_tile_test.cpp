/*
 * Drives the chat attachment widgets against a fake workspace server and a fake media engine, and
 * checks what users see and what goes over the wire. Attachment JSON is first sorted into a
 * player, picture or file card; later tests follow each of these through loading, failure, retry
 * and cancelling. Most tests build their own fixture or engine, queue replies by route, act on the
 * widget, then let the event loop run until the expected state appears. Token handling is checked
 * from the server's side, by reading the headers and the number of requests it received.
 */
#include "core/files/download_target_io.h"
#include "core/files/media_sources.h"
#include "core/session_fixture.h"
#include "fake_media_player.h"
#include "features/media_viewer/attachment_tile.h"
#include "features/media_viewer/media_playback.h"
#include "media_routes.h"
#include "png_bytes.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/network_image.h"
#include "ui/notice.h"
#include "wait.h"

#include <QBuffer>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QTest>

using namespace std::chrono_literals;
using session_testing::Fixture;
using testing_support::wait;

// QFETCH and addColumn carry values through QVariant, so both column types have to be known to
// Qt's meta-type system.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(attachment_tile::Form)

namespace {

using testing_support::pngBytes;

// Opens the session during construction, so a test can dereference f.session on its next line.
struct TileFixture : Fixture {
    TileFixture() { open(); }
};

} // namespace

// Qt Test runs each private slot as a test, except init, cleanup and the _data slots. A slot named
// like a test plus _data supplies its rows, and the test body then runs once per row.
class AttachmentTileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The image cache is one instance shared by the whole process. Emptying it before every test
    // makes pictures come from that test's own routes, not from an earlier test.
    void init() { NetworkImageCache::instance().clear(); }
    // Runs after a failed check too. The chooser set in fileCardDownloads refers to a local of
    // that test, so it must not stay installed for the next one.
    void cleanup() { download_target_io::setSaveChooser({}); }

    // Being marked as audio is not enough for a player: the row with neither an address nor an id
    // becomes a file card. An id alone does suffice, as the voice note row shows.
    void forms_data() {
        QTest::addColumn<Json>("attachment");
        QTest::addColumn<attachment_tile::Form>("form");
        QTest::newRow("video with an address") << Json{{"url", "/v.mp4"}, {"mime", "video/mp4"}} << attachment_tile::Form::Player;
        QTest::newRow("voice note with an id") << Json{{"id", 3}, {"is_voice", true}} << attachment_tile::Form::Player;
        QTest::newRow("audio without any address") << Json{{"is_audio", true}, {"original_name", "a.mp3"}}
                                                   << attachment_tile::Form::FileCard;
        QTest::newRow("image") << Json{{"id", 3}, {"mime", "image/png"}} << attachment_tile::Form::Image;
        QTest::newRow("document") << Json{{"id", 3}, {"original_name", "q.xlsx"}} << attachment_tile::Form::FileCard;
    }
    void forms() {
        QFETCH(Json, attachment);
        QFETCH(attachment_tile::Form, form);
        TileFixture f;
        QCOMPARE(attachment_tile::formOf(*f.session, attachment), form);
    }

    void imageSizes_data() {
        QTest::addColumn<Json>("attachment");
        QTest::addColumn<QSize>("size");
        // Scaled to 320 wide, 1000 by 4000 would be 1280 high, so the height stops at 640.
        QTest::newRow("tall") << Json{{"width", 1000}, {"height", 4000}} << QSize(320, 640);
        // Without dimensions the tile still gets a definite size, here 4:3.
        QTest::newRow("unknown") << Json::object() << QSize(320, 240);
        // In true proportion this picture would be only 80 high at a width of 320. The expected
        // 133 shows that very wide pictures keep a minimum height.
        QTest::newRow("wide") << Json{{"width", 4000}, {"height", 1000}} << QSize(320, 133);
    }
    void imageSizes() {
        QFETCH(Json, attachment);
        QFETCH(QSize, size);
        QCOMPARE(attachment_tile::imageSize(attachment), size);
        // The decode width is the shown width times the pixel ratio, up to a ceiling: 320 at ratio
        // 2 gives 640, while 900 at ratio 2 would be 1800 and is held to 1200.
        QCOMPARE(attachment_tile::decodeWidth(320, 2), 640);
        QCOMPARE(attachment_tile::decodeWidth(900, 2), 1200);
    }

    // The workspace's own chat attachment path needs the token: fetched as bytes, never as a plain picture.
    void tokenProtectedImagesComeAsBytes() {
        TileFixture f;
        f.server.route("GET", "/api/v1/chat/attachments/4", FakeReply::text(pngBytes({640, 480}), 200, "image/png"));
        InlineImageSource source(*f.session, {{"id", 4}, {"url", "/api/v1/chat/attachments/4"}}, 320);
        QVERIFY(source.usesBytes());
        QTRY_COMPARE(source.state(), InlineImageSource::State::Ready);
        // The served picture is 640 wide, so a width of 320 proves it was scaled down to the width
        // the source was asked for.
        QCOMPARE(source.image().width(), 320);
        const auto requests = f.server.requests("GET", "/api/v1/chat/attachments/4");
        // A single request shows the protected picture was not first tried without the token.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.constFirst().header("Authorization"), QByteArray("Bearer device-token"));
    }

    // A source starts with the plain thumbnail and changes to the token-carrying fetch only after
    // that fails. usesBytes() therefore goes from false to true within the life of one source.
    void publicThumbnailFallsBack() {
        TileFixture f;
        f.server.route("GET", "/thumbs/gone.png", FakeReply::text("", 404));
        f.server.route("GET", "/api/v1/chat/attachments/5", FakeReply::text(pngBytes({100, 100}), 200, "image/png"));
        InlineImageSource withId(*f.session, {{"id", 5}, {"thumbnail_url", "/thumbs/gone.png"}}, 320);
        QVERIFY(!withId.usesBytes());
        QTRY_COMPARE(withId.state(), InlineImageSource::State::Ready);
        QVERIFY(withId.usesBytes());
        // The thumbnail is requested without the token, even though it lives on the same server as
        // the protected path.
        QVERIFY(!f.server.requests("GET", "/thumbs/gone.png").constFirst().hasHeader("Authorization"));

        // A Markdown image has no id to fall back on.
        f.server.route("GET", "/inline/broken.png", FakeReply::text("no picture", 200, "image/png"));
        // The reply is a 200 labelled as PNG, but its body does not decode. That counts as a
        // failure just like a 404, and with no id the source ends as unavailable.
        InlineImageSource markdown(*f.session, {{"url", "/inline/broken.png"}, {"viewer_kind", "image"}}, 320);
        QTRY_COMPARE(markdown.state(), InlineImageSource::State::Unavailable);
        InlineAttachmentImage widget(*f.session, {{"url", "/inline/broken.png"}, {"viewer_kind", "image"}});
        widget.show();
        // The pointer is tested first because the widget may not have a source yet when polling
        // begins.
        QTRY_VERIFY(widget.source() && widget.source()->state() == InlineImageSource::State::Unavailable);
        QCOMPARE(attachment_tile::unavailableText(), QStringLiteral("Image unavailable · Tap to retry"));
    }

    // Takes one card through three downloads in a row: saved, refused by the server, and
    // cancelled. Reusing the card also shows that each outcome replaces the message of the one
    // before.
    void fileCardDownloads() {
        TileFixture f;
        const QByteArray body(80'000, 'q');
        f.server.route("GET", "/api/v1/chat/attachments/6", [body](const FakeRequest &request) {
            return media_routes::rangedFile(request, body, {.etag = "\"q\""});
        });
        QTemporaryDir chosen;
        // Stands for the user's decision in the save dialog. The chooser stays suspended until the
        // test completes it, which keeps the choosing state open long enough to check.
        async::Completer<std::optional<QString>> answer;
        download_target_io::setSaveChooser([&answer](QString) -> QCoro::Task<std::optional<QString>> {
            auto waiting = answer.future();
            co_return co_await std::move(waiting);
        });
        int opened = 0;
        FileAttachmentCard card(*f.session, {{"id", 6}, {"original_name", "q3.xlsx"}}, [&opened] { ++opened; });
        card.show();
        QCOMPARE(card.downloadButton()->toolTip(), QStringLiteral("Download q3.xlsx"));
        card.downloadButton()->click();
        QVERIFY(card.downloading());
        QCOMPARE(card.downloadButton()->toolTip(), QStringLiteral("Cancel download q3.xlsx"));
        // While the save dialog is open: the button is disabled and the bar full.
        QTRY_VERIFY(card.choosing());
        QVERIFY(!card.downloadButton()->isEnabled());
        QCOMPARE(card.bar()->value(), card.bar()->maximum());
        QCOMPARE(card.statusText(), QStringLiteral("Choose where to save your file…"));
        answer.complete(chosen.filePath(QStringLiteral("q3.xlsx")));
        QTRY_VERIFY(!card.downloading());
        QCOMPARE(card.message(), QStringLiteral("Download saved."));
        QVERIFY(!card.failed());
        card.expandButton()->click();
        // The expand button calls the callback given to the card; the clicks on the download
        // button before it did not.
        QCOMPARE(opened, 1);

        // Routing the same path again replaces the earlier reply, so the next download meets a
        // 500.
        f.server.route("GET", "/api/v1/chat/attachments/6", FakeReply::text("", 500));
        card.download();
        QTRY_VERIFY(!card.downloading());
        QVERIFY(card.failed());
        QCOMPARE(card.message(), QStringLiteral("The server could not download this file. Please retry."));

        f.server.route("GET", "/api/v1/chat/attachments/6", FakeReply::hold());
        card.download();
        // The count covers all three downloads, one request each, so the 500 was not retried
        // automatically. Waiting for the third request makes sure the cancel below hits a transfer
        // that is really under way.
        QTRY_COMPARE(f.server.requests("GET", "/api/v1/chat/attachments/6").size(), 3);
        card.downloadButton()->click();
        QTRY_VERIFY(!card.downloading());
        QCOMPARE(card.message(), QStringLiteral("Download cancelled."));
        // The held reply would otherwise never finish, so its connection is ended before the
        // fixture goes.
        f.server.dropConnections();
    }

    void time_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0:00";
        // Milliseconds are cut off, not rounded: 7,900 ms shows as 0:07 and not 0:08.
        QTest::newRow("seven") << qint64(7'900) << "0:07";
        QTest::newRow("a minute five") << qint64(65'000) << "1:05";
        QTest::newRow("twelve thirty") << qint64(750'000) << "12:30";
        // Minutes run on past 59: 4,500,000 ms is 4,500 seconds, shown as 75:00 instead of
        // 1:15:00.
        QTest::newRow("no hours") << qint64(4'500'000) << "75:00";
    }
    void time() {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(media_playback::time(ms), text);
    }

    void voiceNoteKeepsPlayingOutOfSight() {
        // Declared before the playback, so it is destroyed after it and the player never outlives
        // its engine.
        FakeEngine engine;
        MediaPlayback playback({.url = QStringLiteral("https://media.example/v.ogg"), .name = QStringLiteral("Voice note"),
                                .isAudio = true});
        playback.show();
        QCOMPARE(playback.playButton()->toolTip(), QStringLiteral("Play voice note"));
        QCOMPARE(engine.log->made, 0); // nothing until played
        playback.playButton()->click();
        QTRY_VERIFY(!playback.initializing());
        QCOMPARE(engine.log->opened, QStringList{QStringLiteral("https://media.example/v.ogg")});
        QVERIFY(playback.player()->playing());
        QCOMPARE(playback.playButton()->toolTip(), QStringLiteral("Pause"));
        QCOMPARE(playback.timeLabel()->text(), QStringLiteral("0:00 / 0:00"));
        // No duration is known yet, and the slider keeps a range of one step instead of an empty
        // one.
        QCOMPARE(playback.slider()->maximum(), 1);
        // Position first, then duration. The slider counts in milliseconds, so its value equals
        // the reported position while the label shows 1:05 / 2:00.
        engine.log->last->report(65'000, 120'000);
        QCOMPARE(playback.timeLabel()->text(), QStringLiteral("1:05 / 2:00"));
        QCOMPARE(playback.slider()->value(), 65'000);
        // Sound goes on when the page is hidden, so neither hiding nor memory pressure may pause
        // it or schedule its release. Video behaves differently, as the next test shows.
        playback.setPageVisible(false);
        playback.memoryPressure();
        QVERIFY(playback.player() && playback.player()->playing());
        QVERIFY(!playback.releasePending());
        playback.playButton()->click();
        QVERIFY(!playback.player()->playing());
    }

    void hiddenVideoPausesThenGivesBackItsPlayer() {
        FakeEngine engine;
        // The short release time lets the test wait for the real timer; QTRY_VERIFY's default
        // limit of five seconds leaves ample room.
        MediaPlayback playback({.url = QStringLiteral("https://media.example/v.mp4"), .name = QStringLiteral("clip"),
                                .releaseAfter = 200ms});
        playback.resize(400, 260);
        playback.show();
        QCOMPARE(playback.playButton()->toolTip(), QStringLiteral("Play video"));
        playback.playButton()->click();
        QTRY_VERIFY(playback.player() && playback.player()->playing());
        QVERIFY(playback.findChild<QWidget *>(QStringLiteral("fakeVideoSurface")));
        engine.log->last->report(42'000, 90'000);

        playback.setPageVisible(true);
        playback.memoryPressure(); // visible: nothing
        QVERIFY(playback.player());
        playback.setPageVisible(false);
        // Checked without waiting: hiding pauses the video at once, and only giving back the
        // player is put off.
        QVERIFY(!playback.player()->playing());
        QVERIFY(playback.releasePending());
        playback.setPageVisible(true); // back within the time: stays, paused
        QVERIFY(!playback.releasePending());
        playback.setPageVisible(false);
        QTRY_VERIFY(!playback.player());
        // The position outlives the player. It is what the next player seeks to, seen below as
        // "seek 42000" in the engine's log.
        QCOMPARE(playback.resumePositionMs(), 42'000);
        QVERIFY(playback.playButton()->isVisible());
        QCOMPARE(engine.log->destroyed, 1);

        playback.setPageVisible(true);
        playback.playButton()->click();
        QTRY_VERIFY(playback.player() && playback.player()->playing());
        QVERIFY(engine.log->calls.contains(QStringLiteral("seek 42000")));

        playback.setPageVisible(false);
        playback.memoryPressure(); // hidden: at once
        // A plain QVERIFY, since memory pressure must release a hidden player within the call and
        // not after the 200 ms.
        QVERIFY(!playback.player());
    }

    void videoHiddenWhileOpeningIsNotStarted() {
        FakeEngine engine;
        // Holds the opening at a gate, so that the page can be hidden between the press and the
        // moment the player is ready.
        engine.log->holdOpen = true;
        MediaPlayback playback({.url = QStringLiteral("https://media.example/v.mp4"), .name = QStringLiteral("clip")});
        playback.show();
        playback.playButton()->click();
        QTRY_VERIFY(engine.log->gate);
        QVERIFY(!playback.playButton()->isEnabled());
        playback.setPageVisible(false);
        engine.log->gate->complete();
        QTRY_VERIFY(!playback.initializing());
        QVERIFY(!playback.player()->playing());
        // The log is checked as well as the state, because a player started and then quickly
        // paused would also report that it is not playing.
        QVERIFY(!engine.log->calls.contains(QStringLiteral("play")));
    }

    void playerErrorsAndMissingEngine() {
        {
            // The inner scope ends the engine's life, so the second playback below finds none and
            // has to report an error.
            FakeEngine engine;
            MediaPlayback playback({.url = QStringLiteral("https://media.example/v.ogg"), .isAudio = true});
            playback.show();
            playback.playButton()->click();
            QTRY_VERIFY(playback.player());
            engine.log->last->fail();
            // A failure after opening arrives through the player, and the same text must reach
            // both error() and the notice on screen.
            QCOMPARE(playback.error(), QStringLiteral("This media could not be played."));
            QCOMPARE(playback.findChild<Notice *>()->message(), QStringLiteral("This media could not be played."));
        }
        MediaPlayback playback({.url = QStringLiteral("https://media.example/v.ogg"), .isAudio = true});
        playback.playButton()->click();
        QTRY_VERIFY(!playback.initializing());
        QVERIFY(!playback.error().isEmpty());
        QVERIFY(playback.playButton()->isEnabled()); // pressing again retries
    }

    // The token reaches only our own request: the player reads the item through our client and is
    // never given the address, and a redirect of the token-carrying address to another host is
    // refused instead of followed.
    void tokenNeverReachesThePlayerOrAnotherHost() {
        FakeEngine engine;
        TileFixture f;
        const QByteArray audio(4'000, 'a');
        f.server.route("GET", "/api/v1/chat/attachments/12", FakeReply::text(audio, 200, "audio/ogg"));
        const QUrl address(f.server.url(QStringLiteral("/api/v1/chat/attachments/12")));
        MediaPlayback playback({.url = address.toString(), .isAudio = true,
                                .headers = media_viewer::mediaHeaders(*f.session, address)});
        playback.playButton()->click();
        QTRY_VERIFY(!playback.initializing());
        QVERIFY(playback.error().isEmpty());
        // The engine's log holds the stream marker in place of the address, which shows the player
        // was handed a reader and not a URL.
        QCOMPARE(engine.log->opened, QStringList{FakeMediaPlayer::streamed()});
        // Reading the stream to its end is what proves the item arrives complete through the
        // client.
        QCOMPARE(wait(engine.log->last->readStream()), audio);
        QCOMPARE(f.server.requests().constLast().header("Authorization"), QByteArray("Bearer device-token"));

        FakeWorkspaceServer elsewhere;
        elsewhere.route("GET", "/stolen", FakeReply::text(audio, 200, "audio/ogg"));
        f.server.route("GET", "/api/v1/chat/attachments/13", FakeReply::redirect(elsewhere.url(QStringLiteral("/stolen"))));
        const QUrl redirecting(f.server.url(QStringLiteral("/api/v1/chat/attachments/13")));
        MediaPlayback refused({.url = redirecting.toString(), .isAudio = true,
                               .headers = media_viewer::mediaHeaders(*f.session, redirecting)});
        refused.playButton()->click();
        QTRY_VERIFY(!refused.initializing());
        QVERIFY(!refused.error().isEmpty());
        QVERIFY(elsewhere.requests().isEmpty());
        // Still one, from the first playback: the refused redirect never got as far as opening a
        // player.
        QCOMPARE(engine.log->opened.size(), 1);
    }

    // A player kept after its account signed out reads nothing: the account's client went with the
    // account, and the token is not sent through any other client.
    void playbackOfAGoneAccountFailsWithoutReading() {
        FakeEngine engine;
        TileFixture f;
        f.server.route("GET", "/api/v1/chat/attachments/12", FakeReply::text(QByteArray(4'000, 'a'), 200, "audio/ogg"));
        const QUrl address(f.server.url(QStringLiteral("/api/v1/chat/attachments/12")));
        MediaPlayback playback({.url = address.toString(), .isAudio = true,
                                .headers = media_viewer::mediaHeaders(*f.session, address), .session = f.session.get()});
        // The account is closed and destroyed before the first press, so the playback has to
        // notice the loss when it starts.
        wait(f.session->close());
        f.session.reset();
        // Counted after closing, so that requests made while signing out or earlier do not affect
        // the comparison.
        const auto asked = f.server.requests().size();
        playback.playButton()->click();
        QTRY_VERIFY(!playback.initializing());
        QVERIFY(!playback.error().isEmpty());
        QCOMPARE(f.server.requests().size(), asked);
        QVERIFY(engine.log->opened.isEmpty());
    }

    void tileForms() {
        FakeEngine engine;
        TileFixture f;
        // The form decides which widget becomes the body, so each tile is checked by casting its
        // body to the expected class. The voice note has only an id, which is enough for a player.
        AttachmentTile player(*f.session, {{"id", 3}, {"is_voice", true}, {"original_name", "memo.ogg"}}, {});
        QCOMPARE(player.form(), attachment_tile::Form::Player);
        QVERIFY(qobject_cast<MediaPlayback *>(player.body()));
        QVERIFY(player.body()->maximumWidth() <= attachment_tile::kAudioMaxWidth);
        AttachmentTile card(*f.session, {{"id", 4}, {"original_name", "plan.docx"}}, {});
        QVERIFY(qobject_cast<FileAttachmentCard *>(card.body()));
        // The file name doubles as the accessible name, so a screen reader can tell one card from
        // another.
        QCOMPARE(card.body()->accessibleName(), QStringLiteral("plan.docx"));
    }
};

// The .moc include has to come after the class, because moc's code for a Q_OBJECT class defined in
// a source file needs the full definition in view.
ORVEL_TEST(AttachmentTileTest)
#include "attachment_tile_test.moc"
