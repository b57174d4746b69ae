/*
 * Checks the MediaViewer against a fake server, and its zoom view, annotation dialog and
 * navigation rule on their own. Viewer tests go through ViewerFixture, whose show() replaces the
 * current viewer and returns once loading has ended, in success or failure. A route has to be set
 * before the show(), retry or save() that will ask for it, and setting it again changes the next
 * answer. Buttons and labels are found by the words a user would see or hear, then compared with
 * the viewer's own state.
 */
#include "core/files/download_target_io.h"
#include "core/session_fixture.h"
#include "features/media_viewer/image_annotation.h"
#include "features/media_viewer/media_viewer.h"
#include "features/media_viewer/viewer_engines.h"
#include "features/media_viewer/zoom_image_view.h"
#include "media_routes.h"
#include "screenshot.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/markdown/syntax_text.h"
#include "wait.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using session_testing::Fixture;
using testing_support::wait;

Q_DECLARE_METATYPE(Json)

namespace {

// Makes a picture of one colour and returns it as a file in memory. A new QImage holds undefined
// pixels, so the fill is needed. The buffer writes straight into bytes, which are complete after
// save().
QByteArray encoded(QSize size, const char *format = "PNG", QColor color = Qt::white) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A session on the fake server with three images of one message and a few other attachments.
struct ViewerFixture : Fixture {
    ViewerFixture() {
        open();
        for (int id : {1, 2, 3}) {
            // Each image has its own width, 40 × id, so the size of the shown picture tells which
            // one it is: 40 × 30 is image 1 and 80 × 30 is image 2.
            server.route("GET", QStringLiteral("/api/v1/chat/attachments/%1").arg(id),
                         FakeReply::text(encoded({40 * id, 30}), 200, "image/png"));
        }
    }
    static Json image(int id) { return {{"id", id}, {"original_name", "photo-" + std::to_string(id) + ".png"}, {"mime", "image/png"}}; }
    // The PDF sits between the images on purpose: the viewer must leave it out, so image 2 gets
    // index 1 of three and the pager reads "2/3".
    static Json gallery() { return Json::array({image(1), {{"id", 9}, {"original_name", "notes.pdf"}}, image(2), image(3)}); }

    // Assigning the new viewer destroys the one before, so a reference from an earlier call must
    // not be used after the next one.
    MediaViewer &show(Json file, Json gallery = Json::array()) {
        viewer = std::make_unique<MediaViewer>(*session, std::move(file), media_viewer::OpenOptions{.gallery = std::move(gallery)});
        viewer->resize(900, 640);
        viewer->show();
        testing_support::waitUntil([this] { return !viewer->loading(); }, "the viewer to finish loading",
                                   std::chrono::seconds(10));
        return *viewer;
    }
    // Tries accessible name, tooltip and text, so it also finds icon buttons that show no text.
    // Hidden buttons are found too, which lets tests ask for isVisible(); null means that there is
    // none.
    template <typename T> T *button(const QString &name) {
        for (auto *candidate : viewer->findChildren<T *>()) {
            if (candidate->accessibleName() == name || candidate->toolTip() == name || candidate->text() == name) return candidate;
        }
        return nullptr;
    }
    // Wants the complete text of a label that is not hidden within the viewer, so a leftover
    // hidden message does not count.
    bool shows(const QString &text) {
        for (auto *label : viewer->findChildren<QLabel *>()) {
            if (label->isVisibleTo(viewer.get()) && label->text() == text) return true;
        }
        return false;
    }
    // A member of the derived class goes before the base, so the viewer is destroyed while the
    // session it was given still exists.
    std::unique_ptr<MediaViewer> viewer;
};

} // namespace

class MediaViewerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The chooser outlives a test and the one in saveOutcomes refers to a local variable, so it is
    // cleared after every test.
    void cleanup() { download_target_io::setSaveChooser({}); }

    void pagesThroughTheImagesOfTheMessage() {
        ViewerFixture f;
        MediaViewer &viewer = f.show(ViewerFixture::image(2), ViewerFixture::gallery());
        QCOMPARE(viewer.gallery().size(), size_t(3));
        QCOMPARE(viewer.index(), 1);
        QTRY_VERIFY(f.shows(QStringLiteral("2/3")));
        testing_support::screenshot(&viewer, "media-viewer-image");
        QTest::keyClick(&viewer, Qt::Key_Left);
        // Paging starts a new load, so the test waits before it reads the state.
        QTRY_VERIFY(!viewer.loading());
        QCOMPARE(viewer.index(), 0);
        QVERIFY(!f.button<IconButton>(QStringLiteral("Previous image"))->isEnabled());
        QTest::keyClick(&viewer, Qt::Key_Left); // nothing before the first
        QCOMPARE(viewer.index(), 0);
        QTRY_VERIFY(viewer.content()->findChild<ZoomImageView *>());
        // 40 × 30 is the size of image 1, so the picture changed and not only the index.
        QCOMPARE(viewer.content()->findChild<ZoomImageView *>()->image().size(), QSize(40, 30));
        // Two clicks without a wait in between must both count and lead from 0 to 2.
        f.button<IconButton>(QStringLiteral("Next image"))->click();
        f.button<IconButton>(QStringLiteral("Next image"))->click();
        QTRY_COMPARE(viewer.index(), 2);
        QVERIFY(!f.button<IconButton>(QStringLiteral("Next image"))->isEnabled());
    }

    void singleImageHasNoPager() {
        ViewerFixture f;
        MediaViewer &viewer = f.show(ViewerFixture::image(1), Json::array({ViewerFixture::image(1)}));
        QVERIFY(!f.button<IconButton>(QStringLiteral("Previous image"))->isVisible());
        QTRY_VERIFY(viewer.content()->findChild<ZoomImageView *>());
        auto *zoom = viewer.content()->findChild<ZoomImageView *>();
        QVERIFY(!zoom->swipeEnabled);
        // A quick drag like this would page in a gallery; with a single image it must do nothing.
        zoom->endDrag(-900);
        QCOMPARE(viewer.index(), 0);
    }

    void doubleTapZoomsAroundThePoint() {
        ZoomImageView view(QImage(200, 100, QImage::Format_RGB32));
        view.resize(400, 200);
        view.toggleZoomAt({100, 50});
        // Zooming keeps the tapped point in place: x = 100 is doubled to 200 and moved back by
        // 100, y = 50 is doubled to 100 and moved back by 50. The second tap restores the
        // identity, wherever it lands.
        QCOMPARE(view.scale(), 2.0);
        QCOMPARE(view.zoom().map(QPointF(100, 50)), QPointF(100, 50));
        view.toggleZoomAt({10, 10});
        QCOMPARE(view.zoom(), QTransform());
        int paged = 0;
        view.swipeEnabled = true;
        view.onSwipe = [&paged](int delta) { paged = delta; };
        view.endDrag(150); // too slow
        QCOMPARE(paged, 0);
        // A positive speed, a drag to the right, asks for the previous image, so the delta is -1.
        // 150 above stays below the limit and 500 is over it.
        view.endDrag(500);
        QCOMPARE(paged, -1);
        view.toggleZoomAt({0, 0});
        // Reset so that the -1 from the swipe before cannot hide a missing or wrong call.
        paged = 0;
        view.endDrag(-500); // zoomed: panning, not paging
        QCOMPARE(paged, 0);
    }

    void brokenInputShowsTheErrorView_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The first row has a correct PNG signature with no picture behind it; the second is a
        // real JPEG cut off after 100 bytes.
        QTest::newRow("corrupt image") << QByteArray("\x89PNG\r\n\x1a\nnot really") << "This image could not be displayed.";
        QTest::newRow("truncated image") << encoded({300, 300}, "JPG").left(100) << "This image could not be displayed.";
    }
    void brokenInputShowsTheErrorView() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        ViewerFixture f;
        // The request succeeds with status 200, so what fails here is the decoding and not the
        // download.
        f.server.route("GET", "/api/v1/chat/attachments/5", FakeReply::text(bytes, 200, "image/png"));
        f.show({{"id", 5}, {"original_name", "broken.png"}});
        QTRY_VERIFY(f.shows(text));
    }

    void loadFailureOffersRetry() {
        ViewerFixture f;
        f.server.route("GET", "/api/v1/chat/attachments/6", FakeReply::json({{"message", "gone"}}, 404));
        MediaViewer &viewer = f.show({{"id", 6}, {"original_name", "gone.png"}});
        // The viewer shows its own sentence and not the "gone" that the server sent.
        QCOMPARE(viewer.loadError(), QStringLiteral("The attachment could not be opened."));
        // The route must be good before the retry is pressed, as the retry sends the request
        // again.
        f.server.route("GET", "/api/v1/chat/attachments/6", FakeReply::text(encoded({10, 10}), 200, "image/png"));
        f.button<OrvelButton>(QStringLiteral("Retry"))->click();
        // content() is tested first because it can be null while the retry is loading.
        QTRY_VERIFY(viewer.content() && viewer.content()->findChild<ZoomImageView *>());
    }

    void codeComesFromItsSource() {
        ViewerFixture f;
        f.server.route("GET", "/api/v1/chat/attachments/7/text",
                       FakeReply::json({{"content", "echo hi"}, {"language", "bash"}, {"truncated", false}}));
        MediaViewer &chat = f.show({{"id", 7}, {"original_name", "run.sh"}});
        QCOMPARE(chat.kind(), QStringLiteral("code"));
        QTRY_COMPARE(chat.content()->findChild<SyntaxText *>()->code(), QStringLiteral("echo hi"));
        // The text comes from the "/text" address alone; the file itself must not be requested.
        QVERIFY(f.server.requests("GET", "/api/v1/chat/attachments/7").isEmpty());

        // The same kind of file in the library is downloaded and cut at 512 KB.
        QByteArray big(600'000, 'x');
        // A library file takes two steps: this reply only names the signed address, and the bytes
        // come from there.
        f.server.route("GET", "/api/v1/files/4/download", FakeReply::json({{"url", f.server.url("/signed/log.txt").toStdString()}}));
        f.server.route("GET", "/signed/log.txt", FakeReply::text(big, 200, "text/plain"));
        MediaViewer &library = f.show({{"id", 4}, {"library_document", true}, {"original_name", "server.log"}});
        QTRY_VERIFY(library.content()->findChild<SyntaxText *>());
        // 512 × 1024 = 524288, so 75712 of the 600000 bytes are cut off, and the viewer has to say
        // so.
        QCOMPARE(library.content()->findChild<SyntaxText *>()->code().size(), 524288);
        QTRY_VERIFY(f.shows(QStringLiteral("Preview limited to 512 KB")));
    }

    void plainFilesOfferADownload() {
        ViewerFixture f;
        f.show({{"id", 8}, {"original_name", "archive.zip"}});
        QTRY_VERIFY(f.shows(QStringLiteral("Preview unavailable for this file type.")));
        // Without the PDF engine (not linked here) a PDF falls back to the same view.
        viewer_engines::setPdfViewFactory({});
        f.server.route("GET", "/api/v1/chat/attachments/10", FakeReply::text("%PDF-1.4", 200, "application/pdf"));
        f.show({{"id", 10}, {"original_name", "a.pdf"}});
        QTRY_VERIFY(f.shows(QStringLiteral("Preview unavailable for this file type.")));
        QVERIFY(f.button<OrvelButton>(QStringLiteral("Download file")));
    }

    void saveOutcomes() {
        ViewerFixture f;
        const QByteArray body(50'000, 'z');
        f.server.route("GET", "/api/v1/chat/attachments/8", [body](const FakeRequest &request) {
            return media_routes::rangedFile(request, body, {.etag = "\"z\""});
        });
        QTemporaryDir chosen;
        // No value stands for a dismissed dialog. The chooser holds a reference to this variable,
        // so assigning a path later changes its next answer.
        std::optional<QString> answer;
        download_target_io::setSaveChooser([&answer](QString) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> chosen = answer; // a copy: co_return moves from what it is given
            co_return chosen;
        });
        MediaViewer &viewer = f.show({{"id", 8}, {"original_name", "archive.zip"}});

        viewer.save();
        QTRY_VERIFY(!viewer.downloading());
        // Cancelling is a status and not an error, so no retry is offered.
        QCOMPARE(viewer.downloadStatus(), QStringLiteral("Save cancelled."));
        QVERIFY(viewer.downloadError().isEmpty());
        QVERIFY(!f.button<OrvelButton>(QStringLiteral("Retry download"))->isVisible());

        answer = chosen.filePath(QStringLiteral("kept.zip"));
        f.button<IconButton>(QStringLiteral("Download"))->click();
        QTRY_VERIFY(!viewer.downloading());
        QCOMPARE(viewer.downloadStatus(), QStringLiteral("Download saved."));
        QCOMPARE(QFileInfo(*answer).size(), body.size());

        // From here the file is gone on the server, which is an error and brings up the retry
        // button.
        f.server.route("GET", "/api/v1/chat/attachments/8", FakeReply::text("", 404));
        viewer.save();
        QTRY_VERIFY(!viewer.downloading());
        QCOMPARE(viewer.downloadError(), QStringLiteral("This file is no longer available."));
        QVERIFY(f.button<OrvelButton>(QStringLiteral("Retry download"))->isVisible());
    }

    // Paging waits for a running download; closing the viewer cancels it and removes its folder.
    void closingCancelsTheDownload() {
        // Temporary folders of this test only.
        QTemporaryDir scratch;
        const QByteArray previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", scratch.path().toUtf8());
        // Declared before the fixture and therefore run after it: the viewer and session are taken
        // down while TMPDIR still points to the scratch folder, which is removed last.
        const auto restore = qScopeGuard([previousTemp] { qputenv("TMPDIR", previousTemp); });
        ViewerFixture f;
        MediaViewer &viewer = f.show(ViewerFixture::image(1), ViewerFixture::gallery());
        // Set after show(), so the image has already loaded. The held reply never finishes, which
        // keeps the download running for the checks below.
        f.server.route("GET", "/api/v1/chat/attachments/1", FakeReply::hold());
        viewer.save();
        QTRY_COMPARE(QDir(scratch.path()).entryList({QStringLiteral("orvel-download-*")}, QDir::Dirs).size(), 1);
        QVERIFY(viewer.downloading());
        QCOMPARE(viewer.transferText(), QStringLiteral("Preparing download…"));
        // Neither the call nor the key may move the index while the download runs.
        viewer.navigate(1);
        QCOMPARE(viewer.index(), 0);
        QTest::keyClick(&viewer, Qt::Key_Right);
        QCOMPARE(viewer.index(), 0);
        QSignalSpy closing(&viewer, &MediaViewer::closeRequested);
        QTest::keyClick(&viewer, Qt::Key_Escape);
        // Escape only asks to be closed. The viewer lives on until its owner destroys it, as the
        // reset below does.
        QCOMPARE(closing.size(), 1);
        f.viewer.reset();
        QTRY_VERIFY(QDir(scratch.path()).entryList({QStringLiteral("orvel-download-*")}, QDir::Dirs).isEmpty());
        // Lets go of the request that is still held.
        f.server.dropConnections();
    }

    void editorNavigation_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allowed");
        // The main frame may go only where scheme, host and port match the editor's address; port
        // 8443 differs from the default 443 of https. A sub frame may load another https site, but
        // not a file address.
        QTest::newRow("same origin") << "https://docs.example/edit/2" << true << true;
        QTest::newRow("other site, main frame") << "https://evil.example/" << true << false;
        QTest::newRow("other port") << "https://docs.example:8443/edit" << true << false;
        QTest::newRow("other site, sub frame") << "https://cdn.example/frame" << false << true;
        QTest::newRow("file scheme") << "file:///etc/passwd" << false << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << true << false;
        QTest::newRow("no address") << "" << true << false;
    }
    void editorNavigation() {
        QFETCH(QString, target);
        QFETCH(bool, mainFrame);
        QFETCH(bool, allowed);
        QCOMPARE(viewer_engines::editorNavigationAllowed(QUrl(target), QUrl("https://docs.example/edit/1"), mainFrame),
                 allowed);
    }

    void annotationStrokes() {
        ImageAnnotation dialog(encoded({400, 300}));
        dialog.resize(600, 500);
        dialog.show();
        // The picture box follows from the size of the widgets, so the window must be laid out
        // before it is read.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.image().size(), QSize(400, 300));
        auto *area = dialog.drawingArea();
        const QRectF box = dialog.pictureBox();
        QVERIFY(!box.isEmpty());
        // Takes fractions of the picture and turns them into pixels of the drawing area, starting
        // at the corner of the picture and not of the area, so strokes land on the picture also
        // when there is space around it.
        const auto draw = [&](QPointF from, QPointF to) {
            QTest::mousePress(area, Qt::LeftButton, {}, box.topLeft().toPoint() + QPoint(int(from.x() * box.width()), int(from.y() * box.height())));
            const QPoint end = box.topLeft().toPoint() + QPoint(int(to.x() * box.width()), int(to.y() * box.height()));
            QTest::mouseMove(area, end);
            QTest::mouseRelease(area, Qt::LeftButton, {}, end);
        };
        draw({0.1, 0.1}, {0.5, 0.1});
        dialog.setPen(annotation::palette()[2]);
        draw({0.1, 0.5}, {0.5, 0.5});
        draw({0.1, 0.9}, {0.5, 0.9});
        QCOMPARE(dialog.strokes().size(), 3);
        // The new pen counts for later strokes only; the first keeps the colour the dialog starts
        // with.
        QCOMPARE(dialog.strokes()[0].color, annotation::palette()[0]);
        QCOMPARE(dialog.strokes()[1].color, annotation::palette()[2]);
        dialog.undo();
        QCOMPARE(dialog.strokes().size(), 2);
        // Resizing keeps the strokes on the picture: they are kept as fractions.
        const QPointF first = dialog.strokes()[0].points[0];
        dialog.resize(900, 700);
        QCOMPARE(dialog.strokes()[0].points[0], first);
        dialog.clearStrokes();
        QVERIFY(dialog.strokes().isEmpty());
    }

    void annotatedCopy() {
        // A 4000 × 3000 photo gets lines 4000 / 180 ≈ 22 pixels wide, where they were drawn.
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(Qt::white);
        // In pixels the line runs from (1000, 1500) to (3000, 1500). With about 11 pixels on each
        // side of its middle, 9 below is still coloured, 14 below is white, and so is x = 500,
        // well before the start.
        const QList<Stroke> strokes{{annotation::palette()[0], {QPointF(0.25, 0.5), QPointF(0.75, 0.5)}}};
        const QImage copy = QImage::fromData(annotation::render(photo, strokes), "PNG");
        QCOMPARE(copy.size(), QSize(4000, 3000));
        QCOMPARE(copy.pixelColor(2000, 1500).rgb(), annotation::palette()[0].rgb());
        QCOMPARE(copy.pixelColor(2000, 1500 + 9).rgb(), annotation::palette()[0].rgb());
        QCOMPARE(copy.pixelColor(2000, 1500 + 14).rgb(), QColor(Qt::white).rgb());
        QCOMPARE(copy.pixelColor(500, 1500).rgb(), QColor(Qt::white).rgb());

        // No strokes: the same picture; a JPEG comes back as a PNG of its size.
        const QByteArray jpeg = encoded({64, 48}, "JPG", Qt::black);
        ImageAnnotation dialog(jpeg);
        dialog.done();
        QVERIFY(dialog.annotatedCopy());
        QVERIFY(dialog.annotatedCopy()->startsWith("\x89PNG"));
        const QImage back = QImage::fromData(*dialog.annotatedCopy(), "PNG");
        QCOMPARE(back.size(), QSize(64, 48));
        // Compared with the decoded JPEG and not with plain black, since JPEG may change colours.
        // Both sides get the same format because images of different formats do not compare equal.
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), QImage::fromData(jpeg).convertToFormat(QImage::Format_RGB32));
    }

    void undecodableAnnotationInput() {
        ImageAnnotation dialog(QByteArray("nothing"));
        QVERIFY(dialog.image().isNull());
        dialog.done();
        // Without a picture done() must leave the copy empty, so a caller has to check for it
        // before use.
        QVERIFY(!dialog.annotatedCopy());
    }
};

ORVEL_TEST(MediaViewerTest)
#include "media_viewer_test.moc"
