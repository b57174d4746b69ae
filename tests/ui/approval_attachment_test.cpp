// The tile of an approval document, signed in to the local test workspace whose expense claim
// carries receipts at relative addresses: names and links (only http(s) without user
// information), the preview that decodes pictures scaled and refuses a huge one, what opens
// outside the application, and the error line that a later success clears.

#include "core/account/session.h"
#include "core/approvals/approval_attachments.h"
#include "features/approvals/approval_attachment.h"
#include "features/media_viewer/zoom_image_view.h"
#include "signed_in.h"
#include "png_bytes.h"
#include "test_registry.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "wait.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using testing_support::wait;

namespace {

using testing_support::pngBytes;

// Each test builds one of these to get a signed-in workspace, a shown window and a launcher that
// records addresses instead of opening them. Tiles made from attachment JSON are then driven by
// clicks or by download(), and what they did is read back from the tile, from the preview found
// under the window, and from the recorded addresses. Members go in reverse order, so the window
// and its tiles are destroyed while the session and the workspace still exist. The launcher is
// shared by the whole class, so it is set on construction and taken back on destruction.
struct Tile {
    testing_support::Workspace workspace;
    testing_support::SignedIn signedIn;
    Session *session = nullptr;
    QWidget window;
    QList<QUrl> opened;
    // The fake launcher's answer: false plays a failed open. The address is recorded before the
    // answer is given, so failed attempts count in opened too.
    bool launches = true;

    Tile() {
        session = &signedIn.signIn(workspace);
        theme::ThemeScope::install(&window, theme::desktopTheme(theme::orvelTheme(theme::Brightness::Light)));
        new QVBoxLayout(&window);
        window.resize(1000, 800);
        window.show();
        ApprovalAttachment::setUrlLauncherForTesting([this](const QUrl &url) {
            opened.append(url);
            return launches;
        });
    }
    // Sheets still open are deleted while the session is alive. The launcher holds a pointer to
    // this object, so it has to be reset before the members go.
    ~Tile() {
        for (ModalSheet *sheet : window.findChildren<ModalSheet *>()) delete sheet;
        ApprovalAttachment::setUrlLauncherForTesting({});
    }
    // The window owns the tile; callers only borrow the pointer.
    ApprovalAttachment *make(const Json &attachment) {
        auto *tile = new ApprovalAttachment(*session, attachment, &window);
        window.layout()->addWidget(tile);
        return tile;
    }
    // Null while no preview is open, which the tests also use to see that one has closed.
    ApprovalAttachmentPreview *preview() const { return window.findChild<ApprovalAttachmentPreview *>(); }
    QString receipt(const char *file) const { return QStringLiteral("/receipts/approvals/") + QLatin1String(file); }
};

} // namespace

class ApprovalAttachmentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An absent or null name falls back to original_name and then to "Receipt". The image flag
    // holds for true and for 1, but not for the text "true".
    void namesAndLinks_data() {
        QTest::addColumn<Json>("attachment");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("link"); // "" when none, "BASE" stands for the workspace
        QTest::addColumn<bool>("image");
        QTest::newRow("relative") << Json{{"name", "taxi.png"}, {"url", "/r/taxi.png"}, {"is_image", true}} << "taxi.png"
                                  << "BASE/r/taxi.png" << true;
        QTest::newRow("original name, image as 1")
            << Json{{"original_name", "scan.jpg"}, {"url", "https://files.example/s.jpg"}, {"is_image", 1}} << "scan.jpg"
            << "https://files.example/s.jpg" << true;
        QTest::newRow("no names, image as text")
            << Json{{"name", nullptr}, {"url", "http://files.example/a"}, {"is_image", "true"}} << "Receipt"
            << "http://files.example/a" << false;
        // Only a missing or null name falls back: an empty one is kept, although original_name has
        // "x" to offer.
        QTest::newRow("empty name stays empty") << Json{{"name", ""}, {"original_name", "x"}, {"url", ""}} << "" << "" << false;
        QTest::newRow("user information") << Json{{"name", "a"}, {"url", "https://me:pw@files.example/a"}} << "a" << ""
                                          << false;
        QTest::newRow("script") << Json{{"name", "a"}, {"url", "javascript:alert(1)"}} << "a" << "" << false;
        QTest::newRow("file") << Json{{"name", "a"}, {"url", "file:///etc/passwd"}} << "a" << "" << false;
        QTest::newRow("blank") << Json{{"name", "a"}, {"url", "   "}} << "a" << "" << false;
    }
    void namesAndLinks() {
        QFETCH(Json, attachment);
        QFETCH(QString, link);
        Tile page;
        // The workspace is created anew for each row, so its address is known only here and the
        // data rows have to use a placeholder.
        link.replace(QStringLiteral("BASE"), page.workspace.base());
        ApprovalAttachment *tile = page.make(attachment);
        QTEST(tile->name(), "name");
        QCOMPARE(tile->link() ? tile->link()->toString() : QString(), link);
        QTEST(tile->thumbnail() != nullptr, "image");
        QCOMPARE(tile->nameButton()->isEnabled(), !link.isEmpty());
        // Called directly because a disabled button would swallow a click; this way the method
        // itself is shown to open nothing without a link.
        tile->download();
        QCOMPARE(page.opened.size(), link.isEmpty() ? 0 : 1);
    }

    // The preview decodes into its box, never at the size sent, and refuses a picture whose size
    // passes the limit before decoding anything.
    void previewDecoding_data() {
        // The limit counts pixels of the picture as sent, not of the result. A 400 × 200 picture
        // has 80000, so 79999 refuses it even though the scaled 100 × 50 result would be far
        // below. Scaling keeps proportions: the box allows 100 / 400 = 0.25 across, which gives
        // 100 × 50.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QSize>("decoded"); // invalid: none
        QTest::newRow("scaled into the box") << pngBytes({400, 200}) << QSize(100, 100) << qint64(1000000) << QSize(100, 50);
        QTest::newRow("never enlarged") << pngBytes({40, 20}) << QSize(100, 100) << qint64(1000000) << QSize(40, 20);
        QTest::newRow("over the limit") << pngBytes({400, 200}) << QSize(100, 100) << qint64(79999) << QSize();
        // The box is larger than the picture here, so the size comes through unscaled and only the
        // limit is tested, at exactly 400 × 200 = 80000.
        QTest::newRow("at the limit") << pngBytes({400, 200}) << QSize(1000, 1000) << qint64(80000) << QSize(400, 200);
        QTest::newRow("not a picture") << QByteArray("%PDF-1.4 not an image") << QSize(100, 100) << qint64(1000000) << QSize();
        QTest::newRow("empty") << QByteArray() << QSize(100, 100) << qint64(1000000) << QSize();
    }
    void previewDecoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, box);
        QFETCH(qint64, limit);
        QFETCH(QSize, decoded);
        const QImage image = approval_attachments::decodePreview(bytes, box, limit);
        // A null QImage reports 0 × 0, whereas QSize() is -1 × -1, so the null case is mapped to
        // the invalid size the rows expect.
        QCOMPARE(image.isNull() ? QSize() : image.size(), decoded);
    }

    // Pictures open in the preview from the thumbnail and the name; a scan too large to decode, or
    // a link that fails, shows "Preview unavailable…"; "Open original attachment" opens the link.
    void previewsOfReceipts_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("shown");
        QTest::newRow("png") << "taxi-receipt.png" << true;
        QTest::newRow("jpeg") << "hotel-folio.jpg" << true;
        QTest::newRow("huge header") << "parking-scan.png" << false;
        QTest::newRow("missing") << "no-such-receipt.png" << false;
    }
    void previewsOfReceipts() {
        QFETCH(QString, file);
        QFETCH(bool, shown);
        Tile page;
        ApprovalAttachment *tile =
            page.make({{"name", file.toStdString()}, {"url", page.receipt(file.toLatin1().constData()).toStdString()}, {"is_image", true}});
        QVERIFY(tile->thumbnail());
        QCOMPARE(tile->thumbnail()->accessibleName(), QStringLiteral("Preview ") + file);
        QTest::mouseClick(tile->thumbnail(), Qt::LeftButton);
        // The picture is loaded after the click, so both the sheet and the end of loading are
        // waited for; presence is checked first because preview() may still be null.
        QTRY_VERIFY(page.preview() && !page.preview()->loading());
        ApprovalAttachmentPreview *preview = page.preview();
        QCOMPARE(preview->unavailable(), !shown);
        if (shown) {
            QCOMPARE(preview->imageView()->image().size(), QSize(360, 540));
            // Zooming is clamped at both ends: a factor of 100 stops at 5.0, and 5.0 × 0.0001 =
            // 0.0005 is raised to 0.5.
            preview->imageView()->zoomBy(100);
            QCOMPARE(preview->imageView()->scale(), 5.0);
            preview->imageView()->zoomBy(0.0001);
            QCOMPARE(preview->imageView()->scale(), 0.5);
        } else {
            QCOMPARE(preview->findChild<QLabel *>(QStringLiteral("previewUnavailable"))->text(),
                     QString::fromLatin1(ApprovalAttachmentPreview::kUnavailable));
        }
        // The original can be opened even when the preview failed. Comparing the whole list also
        // proves that showing the preview launched nothing by itself.
        QTest::mouseClick(preview->openButton(), Qt::LeftButton);
        QCOMPARE(page.opened, QList<QUrl>{QUrl(page.workspace.base() + page.receipt(file.toLatin1().constData()))});
        QVERIFY(tile->error().isEmpty());
        // Popping the sheet's navigator closes it; the preview may go a little later, hence the
        // wait.
        QVERIFY(ModalSheet::of(preview)->navigator()->pop());
        QTRY_VERIFY(!page.preview());
    }

    // Other documents open outside; a failure says so under the tile until an open succeeds.
    void aFailedOpenIsClearedByALaterOne() {
        Tile page;
        // Without is_image the tile has no thumbnail, and a click on the name goes to the launcher
        // instead of the preview.
        ApprovalAttachment *tile = page.make({{"name", "hotel-invoice.pdf"}, {"url", page.receipt("hotel-invoice.pdf").toStdString()}});
        QVERIFY(!tile->thumbnail());
        page.launches = false;
        QTest::mouseClick(tile->nameButton(), Qt::LeftButton);
        QCOMPARE(tile->error(), QString::fromLatin1(ApprovalAttachment::kUnopenable));
        QVERIFY(!tile->errorLabel()->isHidden());
        QVERIFY(!page.preview());
        page.launches = true;
        QTest::mouseClick(tile->nameButton(), Qt::LeftButton);
        // Two entries: the failed attempt reached the launcher as well.
        QCOMPARE(page.opened.size(), 2);
        QVERIFY(tile->error().isEmpty());
        QVERIFY(tile->errorLabel()->isHidden());
    }

    // With the session closed the name is disabled; the thumbnail still previews, but nothing opens.
    void aClosedSessionOpensNothing() {
        Tile page;
        ApprovalAttachment *tile =
            page.make({{"name", "taxi-receipt.png"}, {"url", page.receipt("taxi-receipt.png").toStdString()}, {"is_image", 1}});
        // The first tile is built before the session closes and the second after it, so both an
        // existing tile and a new one are covered.
        wait(page.session->close());
        QVERIFY(page.session->isClosed());
        // The existing tile checks the session at the moment of opening: nothing is launched, and
        // no error is shown either.
        tile->download();
        QVERIFY(page.opened.isEmpty());
        QVERIFY(tile->error().isEmpty());
        ApprovalAttachment *later =
            page.make({{"name", "taxi-receipt.png"}, {"url", page.receipt("taxi-receipt.png").toStdString()}, {"is_image", 1}});
        QVERIFY(!later->nameButton()->isEnabled());
        QVERIFY(later->thumbnail() && later->thumbnail()->isEnabled());
    }
};

ORVEL_TEST(ApprovalAttachmentTest)
#include "approval_attachment_test.moc"
