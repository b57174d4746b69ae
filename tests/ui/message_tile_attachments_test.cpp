// Attachments in painted message rows against the fake workspace: the form and the reserved size
// of each tile, pictures that arrive without moving the row (token-protected ones as bytes with
// the bearer header, public ones without it), a click that opens the viewer with the pictures of
// the whole list to page through, a sticker that cannot be loaded, one player widget for the row
// being played, a file card's download in its row, and a protected video that plays before its
// whole body has come.

#include "core/account/session.h"
#include "core/base/api.h"
#include "core/files/download_target_io.h"
#include "core/files/media_sources.h"
#include "core/net/api_client.h"
#include "core/session_fixture.h"
#include "fake_clock.h"
#include "fake_media_player.h"
#include "features/chat/chat_message_delegate.h"
#include "features/chat/message_tile_attachments.h"
#include "features/media_viewer/attachment_tile.h"
#include "features/media_viewer/media_playback.h"
#include "features/media_viewer/media_viewer.h"
#include "media_routes.h"
#include "png_bytes.h"
#include "test_registry.h"
#include "ui/image_loader.h"
#include "ui/network_image.h"

#include <QBuffer>
#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

using session_testing::Fixture;
using tile_attachments::Form;

Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(tile_attachments::Form)

namespace {

using testing_support::pngBytes;

// A signed-in account and a tile over a list of messages, laid out 640 wide in a shown view.
struct RowsFixture : Fixture {
    QStandardItemModel model;
    Json messages = Json::array();
    ChatMessageDelegate tile;
    QWidget view;

    explicit RowsFixture(Json list) {
        open();
        messages = std::move(list);
        for (size_t i = 0; i < messages.size(); ++i) {
            auto *item = new QStandardItem;
            item->setData(QStringLiteral("m%1").arg(JsonValues(messages[i]).number("id")), Qt::UserRole + 1);
            model.appendRow(item);
        }
        tile.setMessageSource([this](int row) -> const Json * {
            return row >= 0 && row < int(messages.size()) ? &messages[size_t(row)] : nullptr;
        });
        tile.setModel(&model);
        ChatMessageDelegate::Context context;
        context.userId = 1;
        context.workspace = session->client().base();
        context.canPost = true;
        context.member = true;
        tile.setContext(context);
        tile.setSession(session.get());
        view.resize(700, 900);
        view.show();
    }
    std::shared_ptr<const MessageRowLayout> layout(int row) { return tile.layout(model.index(row, 0), 640, &view); }
    // Paints the row as the list does; returns what was painted.
    QImage paint(int row, const MessageRowLayout &laid) {
        QImage out(640, laid.height(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::white);
        QPainter painter(&out);
        MessageRowPaintContext context;
        context.index = model.index(row, 0);
        context.rect = QRect(0, 0, 640, laid.height());
        context.view = &view;
        laid.paint(painter, context);
        return out;
    }
    // The attachment targets of a row, by part name ("a0:open"...).
    static QRect target(const MessageRowLayout &laid, const QString &value) {
        for (const auto &t : ChatMessageDelegate::targets(laid))
            if (t.kind == ChatMessageDelegate::Target::Kind::attachment && t.value == value) return t.rect;
        return {};
    }
    void click(int row, const MessageRowLayout &laid, const QRect &rect) {
        const QRect rowRect(0, 0, 640, laid.height());
        QMouseEvent press(QEvent::MouseButtonPress, rect.center(), view.mapToGlobal(rect.center()), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, rect.center(), view.mapToGlobal(rect.center()), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        tile.rowEvent(&press, model.index(row, 0), laid, rowRect, &view);
        tile.rowEvent(&release, model.index(row, 0), laid, rowRect, &view);
    }
};

Json message(int64_t id, Json attachments, const char *body = "") {
    return {{"id", id}, {"author", {{"id", 2}, {"name", "Ana"}}}, {"body", body}, {"conversation_id", 77},
            {"attachments", std::move(attachments)}};
}

} // namespace

class MessageTileAttachmentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { NetworkImageCache::instance().clear(); }
    void cleanup() {
        download_target_io::setSaveChooser({});
        media_playback::setPlayerFactory({});
        image_loader::setDefaultLoader(nullptr);
    }

    // Each tile's form and the space its row reserves, before anything is fetched.
    void formsAndReservedSizes_data() {
        QTest::addColumn<Json>("attachment");
        QTest::addColumn<int>("column");
        QTest::addColumn<Form>("form");
        QTest::addColumn<QSize>("size");
        QTest::newRow("tall image") << Json{{"id", 1}, {"mime", "image/png"}, {"width", 1000}, {"height", 4000}} << 560
                                    << Form::Image << QSize(320, 640);
        QTest::newRow("image without a size") << Json{{"id", 1}, {"mime", "image/jpeg"}} << 560 << Form::Image << QSize(320, 240);
        QTest::newRow("image in a narrow column keeps its ratio")
            << Json{{"id", 1}, {"mime", "image/png"}, {"width", 800}, {"height", 600}} << 200 << Form::Image << QSize(200, 150);
        QTest::newRow("video") << Json{{"url", "/media/a.mp4"}, {"mime", "video/mp4"}} << 560 << Form::Video << QSize(400, 225);
        QTest::newRow("voice note") << Json{{"id", 3}, {"is_voice", true}} << 560 << Form::Audio << QSize(320, 40);
        QTest::newRow("audio without any address is a card")
            << Json{{"is_audio", true}, {"original_name", "a.mp3"}} << 560 << Form::FileCard << QSize(440, 50);
        QTest::newRow("document") << Json{{"id", 5}, {"original_name", "q3.xlsx"}} << 560 << Form::FileCard << QSize(440, 50);
    }
    void formsAndReservedSizes() {
        QFETCH(Json, attachment);
        QFETCH(int, column);
        QFETCH(Form, form);
        QFETCH(QSize, size);
        RowAttachments attachments;
        std::vector<tile_attachments::Item> items;
        const int bottom = attachments.layOut(items, Json::array({attachment}), QStringLiteral("m1"),
                                              {.workspace = QStringLiteral("https://team.example"), .width = column}, 10);
        QCOMPARE(items.size(), size_t(1));
        QCOMPARE(items[0].form, form);
        QCOMPARE(items[0].rect.size(), size);
        QCOMPARE(items[0].rect.top(), 10 + tile_attachments::kTileGap);
        QCOMPARE(bottom, items[0].rect.bottom() + 1);
    }

    // A protected chat picture comes as bytes with the token, a public one of the text without;
    // both are decoded at the width shown and repaint their row without laying it out again.
    void picturesArriveWithoutMovingTheRow() {
        RowsFixture f(Json::array({message(
            1, Json::array({{{"id", 4}, {"url", "/api/v1/chat/attachments/4"}, {"mime", "image/png"}, {"width", 1000}, {"height", 750}}}),
            "![plan](/files/plan.png)")}));
        f.server.route("GET", "/api/v1/chat/attachments/4", FakeReply::text(pngBytes({1000, 750}, Qt::darkGreen), 200, "image/png"));
        f.server.route("GET", "/files/plan.png", FakeReply::text(pngBytes({1600, 1200}, Qt::darkBlue), 200, "image/png"));
        const auto before = f.layout(0);
        const QRect picture = RowsFixture::target(*before, QStringLiteral("a0:open"));
        QCOMPARE(picture.size(), QSize(320, 240));
        QSignalSpy repaints(&f.tile, &MessageRowDelegate::repaintRequested);
        QSignalSpy relayouts(&f.tile, &MessageRowDelegate::rowInvalidated);
        QImage shown = f.paint(0, *before);
        QTRY_VERIFY(repaints.count() >= 2);
        for (const auto &args : relayouts) QVERIFY(args.first().toString() != QStringLiteral("m1"));
        QCOMPARE(f.layout(0)->height(), before->height());

        const auto chat = f.server.requests("GET", "/api/v1/chat/attachments/4");
        QCOMPARE(chat.size(), 1);
        QCOMPARE(chat.constFirst().header("Authorization"), QByteArray("Bearer device-token"));
        const auto plain = f.server.requests("GET", "/files/plan.png");
        QCOMPARE(plain.size(), 1);
        QVERIFY(!plain.constFirst().hasHeader("Authorization"));
        QTRY_VERIFY(NetworkImageCache::instance().count() >= 2);

        shown = f.paint(0, *before);
        QCOMPARE(QColor(shown.pixel(picture.center())), QColor(Qt::darkGreen));
        // Decoded at the width shown, not at the picture's 1000 pixels.
        InlineImageSource *source = f.tile.attachments()->imageSource(QStringLiteral("4:Attachment"));
        QVERIFY(source);
        QCOMPARE(source->image().width(), 320);
        QVERIFY(NetworkImageCache::instance().bytes() <= NetworkImageCache::instance().maxBytes());
    }

    // A click on a picture opens the viewer on it, paging through the pictures of every message of
    // the list in list order, not only those of the clicked message. Queued and deleted rows show no
    // files and add none.
    void clickOpensTheViewer() {
        const auto picture = [](int64_t id) {
            return Json{{"id", id}, {"original_name", "p" + std::to_string(id) + ".png"}, {"mime", "image/png"}};
        };
        Json queued = message(3, Json::array({picture(30)}));
        queued["_pending"] = true;
        Json deleted = message(4, Json::array({picture(40)}));
        deleted["deleted"] = true;
        RowsFixture f(Json::array({message(1, Json::array({picture(10), picture(11)})),
                                   message(2, Json::array({{{"id", 20}, {"original_name", "notes.txt"}}, picture(21)})),
                                   deleted, message(5, Json::array({picture(50)})), queued}));
        f.server.route("GET", "/api/v1/chat/attachments/*", FakeReply::text(pngBytes({40, 30}, Qt::red), 200, "image/png"));
        const auto laid = f.layout(1);
        f.click(1, *laid, RowsFixture::target(*laid, QStringLiteral("a1:open")));
        MediaViewer *viewer = nullptr;
        QTRY_VERIFY((viewer = f.view.findChild<MediaViewer *>()));
        QCOMPARE(JsonValues(viewer->file()).number("id"), 21);
        QList<int64_t> ids;
        for (const Json &file : viewer->gallery()) ids << JsonValues(file).number("id");
        QCOMPARE(ids, (QList<int64_t>{10, 11, 21, 50}));
        QCOMPARE(viewer->index(), 2);
        // Paging leaves the clicked message for its neighbours.
        QTRY_VERIFY(!viewer->loading());
        viewer->navigate(+1);
        QCOMPARE(JsonValues(viewer->file()).number("id"), 50);
        QTRY_VERIFY(!viewer->loading());
        viewer->navigate(-1);
        viewer->navigate(-1);
        QTRY_VERIFY(!viewer->loading());
        QCOMPARE(JsonValues(viewer->file()).number("id"), 11);
        viewer->window()->close();
    }

    // A sticker whose picture cannot be loaded is replaced by "Sticker unavailable" once the load
    // fails; one that loads keeps its box.
    void stickerThatFailsSaysSo_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("missing") << FakeReply::text("gone", 404) << true;
        QTest::newRow("not a picture") << FakeReply::text("<html>", 200, "image/png") << true;
        QTest::newRow("loads") << FakeReply::text(pngBytes({300, 300}, Qt::blue), 200, "image/png") << false;
    }
    void stickerThatFailsSaysSo() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, unavailable);
        network_image::installAsDefaultLoader();
        Json sticker = message(1, Json::array());
        sticker["sticker"] = {{"url", "/stickers/wave.png"}};
        RowsFixture f(Json::array({sticker}));
        f.server.route("GET", "/stickers/wave.png", reply);
        const auto before = f.layout(0);
        QVERIFY(!ChatMessageDelegate::texts(*before).contains(QStringLiteral("Sticker unavailable")));
        QSignalSpy relayouts(&f.tile, &MessageRowDelegate::rowInvalidated);
        QSignalSpy repaints(&f.tile, &MessageRowDelegate::repaintRequested);
        f.paint(0, *before); // painting asks for the picture
        if (unavailable) {
            QTRY_VERIFY(relayouts.contains(QVariantList{QStringLiteral("m1")}));
            QVERIFY(ChatMessageDelegate::texts(*f.layout(0)).contains(QStringLiteral("Sticker unavailable")));
        } else {
            QTRY_VERIFY(repaints.contains(QVariantList{QStringLiteral("m1")}));
            QVERIFY(!ChatMessageDelegate::texts(*f.layout(0)).contains(QStringLiteral("Sticker unavailable")));
            QCOMPARE(f.layout(0)->height(), before->height());
        }
    }

    // A sticker is decoded at the size it is drawn (120 px) times the device pixel ratio, rounded
    // up to a step of 32 device pixels.
    void stickerDecodedAtItsDrawnSize_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("side");
        QTest::newRow("ratio 1") << 1.0 << 128;
        QTest::newRow("ratio 1.5") << 1.5 << 192;
        QTest::newRow("ratio 3") << 3.0 << 384;
    }
    void stickerDecodedAtItsDrawnSize() {
        QFETCH(qreal, ratio);
        QFETCH(int, side);
        struct Sizes : ImageLoader {
            QList<int> asked;
            QCoro::Task<QImage> load(QString, int maxSide) override {
                asked << maxSide;
                QImage image(maxSide, maxSide, QImage::Format_ARGB32);
                image.fill(Qt::blue);
                co_return image;
            }
        } sizes;
        ImageLoader *before = image_loader::defaultLoader();
        image_loader::setDefaultLoader(&sizes);
        Json sticker = message(1, Json::array());
        sticker["sticker"] = {{"url", "/stickers/wave.png"}};
        RowsFixture f(Json::array({sticker}));
        const auto laid = f.layout(0);
        QImage out(640 * ratio, laid->height() * ratio, QImage::Format_ARGB32_Premultiplied);
        out.setDevicePixelRatio(ratio);
        QPainter painter(&out);
        MessageRowPaintContext context;
        context.index = f.model.index(0, 0);
        context.rect = QRect(0, 0, 640, laid->height());
        context.view = &f.view;
        laid->paint(painter, context);
        painter.end();
        image_loader::setDefaultLoader(before);
        QCOMPARE(sizes.asked, QList<int>{side});
    }

    // Only the row being played has a widget; playing another row gives the first one's back.
    void onePlayerForThePlayedRow() {
        auto log = std::make_shared<FakeMediaPlayer::Log>();
        media_playback::setPlayerFactory([log](bool) { return std::make_unique<FakeMediaPlayer>(log); });
        RowsFixture f(Json::array({message(1, Json::array({{{"url", "/media/a.mp4"}, {"mime", "video/mp4"}}})),
                                   message(2, Json::array({{{"url", "/media/b.mp4"}, {"mime", "video/mp4"}}}))}));
        QVERIFY(f.view.findChildren<MediaPlayback *>().isEmpty());
        const auto first = f.layout(0);
        f.click(0, *first, RowsFixture::target(*first, QStringLiteral("a0:play")));
        QTRY_COMPARE(log->opened.size(), 1);
        QVERIFY(log->opened.constFirst().endsWith(QStringLiteral("/media/a.mp4")));
        QCOMPARE(f.view.findChildren<MediaPlayback *>().size(), 1);
        QCOMPARE(f.tile.attachments()->playedRow(), QStringLiteral("m1"));

        const auto second = f.layout(1);
        f.click(1, *second, RowsFixture::target(*second, QStringLiteral("a0:play")));
        QTRY_COMPARE(log->opened.size(), 2);
        QTRY_COMPARE(f.view.findChildren<MediaPlayback *>().size(), 1);
        QCOMPARE(log->destroyed, 1);
        QCOMPARE(f.tile.attachments()->playedRow(), QStringLiteral("m2"));
    }

    // A file card downloads from its row: the row grows by the status line, the outcome stays
    // with the attachment, and the saved file holds the whole body.
    void fileCardDownloadsFromItsRow() {
        RowsFixture f(Json::array({message(1, Json::array({{{"id", 6}, {"original_name", "q3.xlsx"}}}))}));
        const QByteArray body(80'000, 'q');
        f.server.route("GET", "/api/v1/chat/attachments/6", [body](const FakeRequest &request) {
            return media_routes::rangedFile(request, body, {.etag = "\"q\""});
        });
        QTemporaryDir chosen;
        const QString path = chosen.filePath(QStringLiteral("q3.xlsx"));
        download_target_io::setSaveChooser([path](QString) -> QCoro::Task<std::optional<QString>> { co_return path; });
        const auto idle = f.layout(0);
        QSignalSpy relayouts(&f.tile, &MessageRowDelegate::rowInvalidated);
        f.click(0, *idle, RowsFixture::target(*idle, QStringLiteral("a0:download")));
        QVERIFY(relayouts.contains(QVariantList{QStringLiteral("m1")}));
        AttachmentDownload *download = f.tile.attachments()->download(QStringLiteral("6:q3.xlsx"));
        QVERIFY(download);
        QTRY_COMPARE(download->message(), QStringLiteral("Download saved."));
        QVERIFY(!download->failed());
        QVERIFY(f.layout(0)->height() > idle->height());
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), body);
    }

    // A video that needs the token plays from its first bytes: the player opens and plays while
    // the rest of the body has not come yet; pressing play again after a release opens it again,
    // nothing having been fetched whole.
    void protectedVideoPlaysBeforeItsWholeBodyArrives() {
        Fixture f;
        f.open();
        auto log = std::make_shared<FakeMediaPlayer::Log>();
        media_playback::setPlayerFactory([log](bool) { return std::make_unique<FakeMediaPlayer>(log); });
        f.server.route("GET", "/api/v1/chat/attachments/9", FakeReply::holdMidBody(QByteArray(80'000, 'v')));
        const QUrl address(f.session->client().base() + QStringLiteral("/api/v1/chat/attachments/9"));
        auto playback = std::make_unique<MediaPlayback>(MediaPlayback::Options{
            .url = address.toString(),
            .name = QStringLiteral("clip.mp4"),
            .headers = media_viewer::mediaHeaders(*f.session, address),
            .session = f.session.get()});
        playback->show();
        playback->initialize();
        QTRY_VERIFY(playback->player() && playback->player()->playing());
        QCOMPARE(log->opened, QStringList{FakeMediaPlayer::streamed()});
        const auto asked = f.server.requests("GET", "/api/v1/chat/attachments/9");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.constFirst().header("Range"), QByteArray("bytes=0-"));
        QCOMPARE(asked.constFirst().header("Authorization"), QByteArray("Bearer device-token"));

        playback->setPageVisible(false);
        playback->memoryPressure();
        QVERIFY(!playback->player());
        playback->setPageVisible(true);
        playback->initialize();
        QTRY_VERIFY(playback->player() && playback->player()->playing());
        QCOMPARE(log->opened.size(), 2);
        // Gone while its body is still coming: its request ends with it.
        playback.reset();
        drainEvents();
        f.server.dropConnections();
    }
};

ORVEL_TEST(MessageTileAttachmentsTest)
#include "message_tile_attachments_test.moc"
