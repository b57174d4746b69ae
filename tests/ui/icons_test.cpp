#include "test_registry.h"
#include "ui/brand_icon.h"
#include "ui/icons.h"

#include <QDir>
#include <QPainter>
#include <QPicture>
#include <QTest>
#include <cmath>

namespace {

// What a glyph painted into an image shows: how many pixels it covers and their colours.
struct Ink {
    int covered = 0;          // pixels with any alpha
    int solid = 0;            // pixels with alpha above 200
    int maxAlpha = 0;
    QSet<QRgb> solidColors;   // the colours of the fully opaque pixels
};

Ink inkOf(const QImage &image) {
    Ink ink;
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb pixel = plain.pixel(x, y);
            const int alpha = qAlpha(pixel);
            if (alpha == 0) continue;
            ++ink.covered;
            ink.maxAlpha = qMax(ink.maxAlpha, alpha);
            if (alpha > 200) ++ink.solid;
            if (alpha == 255) ink.solidColors.insert(QColor(pixel).rgb());
        }
    }
    return ink;
}

// Every glyph the application bundles, as the code points the resource names them by.
QList<char32_t> bundledGlyphs() {
    QList<char32_t> codes;
    for (const QString &entry : QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")})) {
        codes << entry.section(QLatin1Char('.'), 0, 0).toUInt(nullptr, 16);
    }
    return codes;
}

} // namespace

class IconsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every glyph of the table is bundled, draws something in the colour asked for and nothing
    // in any other colour (the set's outlines carry no colour of their own).
    void everyGlyphDrawsInTheColourAsked_data() {
        QTest::addColumn<QColor>("color");
        QTest::newRow("brand") << QColor(0xD5, 0x4C, 0x48);
        QTest::newRow("light text") << QColor(0x20, 0x2B, 0x3C);
        QTest::newRow("white") << QColor(Qt::white);
    }
    void everyGlyphDrawsInTheColourAsked() {
        QFETCH(QColor, color);
        const QList<char32_t> codes = bundledGlyphs();
        QVERIFY2(codes.size() >= 50, qPrintable(QString::number(codes.size())));
        for (char32_t code : codes) {
            const QString name = QString::number(static_cast<uint>(code), 16);
            QVERIFY2(icons::has(code), qPrintable(name));
            const Ink ink = inkOf(icons::pixmap(code, 24, color, 2.0).toImage());
            QVERIFY2(ink.solid > 20, qPrintable(name));
            QCOMPARE(ink.solidColors, QSet<QRgb>{color.rgb()});
        }
    }

    // The constants callers use all have a glyph; two roles never share one by mistake.
    void constantsAreMappedToDistinctPictures() {
        const QList<char32_t> constants{
            icons::kPerson, icons::kGroup, icons::kStar, icons::kStarFilled, icons::kArrange, icons::kCart,
            icons::kSend, icons::kSearch, icons::kTrendUp, icons::kChevronRight, icons::kRetry, icons::kQrCode,
            icons::kProjects, icons::kPhone, icons::kAttach, icons::kMenu, icons::kMail, icons::kWarning,
            icons::kGift, icons::kDocument, icons::kFolder, icons::kReceipt, icons::kQuote, icons::kImage,
            icons::kOpenExternal, icons::kEditForm, icons::kContacts, icons::kChat, icons::kClose,
            icons::kDismissCircle, icons::kCheckCircle, icons::kMoments, icons::kCalendar, icons::kBookmark,
            icons::kApproval, icons::kArrowUp, icons::kBack, icons::kArrowDown, icons::kApps, icons::kWallet,
            icons::kDownload, icons::kLock, icons::kEye, icons::kEyeOff, icons::kBell, icons::kCheckAll,
            icons::kSignOut, icons::kSettings, icons::kAdd, icons::kBellOff, icons::kCheckmark, icons::kNote};
        QHash<QByteArray, char32_t> seen;
        for (char32_t code : constants) {
            const QString name = QString::number(static_cast<uint>(code), 16);
            QVERIFY2(icons::has(code), qPrintable(name));
            const QImage image = icons::pixmap(code, 24, Qt::black).toImage();
            const QByteArray picture(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
            QVERIFY2(!seen.contains(picture),
                     qPrintable(name + QStringLiteral(" draws as ") + QString::number(static_cast<uint>(seen.value(picture)), 16)));
            seen.insert(picture, code);
        }
    }

    // The colour's alpha fades the glyph; a painter's own opacity still applies on top.
    void alphaFadesTheGlyph() {
        QColor half(Qt::black);
        half.setAlphaF(0.5);
        const Ink ink = inkOf(icons::pixmap(icons::kSearch, 24, half, 2.0).toImage());
        QVERIFY(ink.covered > 20);
        QVERIFY2(qAbs(ink.maxAlpha - 128) <= 2, qPrintable(QString::number(ink.maxAlpha)));

        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setOpacity(0.5);
        icons::paint(painter, icons::kSearch, QRectF(0, 0, 48, 48), half);
        painter.end();
        QVERIFY2(qAbs(inkOf(image).maxAlpha - 64) <= 2, qPrintable(QString::number(inkOf(image).maxAlpha)));
    }

    // A code point outside the table still shows something (a rounded square), so a missing
    // glyph is seen rather than leaving a hole; it is not reported as known.
    void unknownCodePointDrawsAPlaceholder() {
        QVERIFY(!icons::has(0xE000));
        const Ink ink = inkOf(icons::pixmap(0xE000, 24, Qt::red).toImage());
        QVERIFY(ink.solid > 10);
        QCOMPARE(ink.solidColors, QSet<QRgb>{QColor(Qt::red).rgb()});
    }

    // A glyph is centred in a box that is not square, at the size of its shorter side.
    void glyphIsCentredInItsBox() {
        QImage image(72, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icons::paint(painter, icons::kClose, QRectF(image.rect()), Qt::black);
        painter.end();
        QCOMPARE(inkOf(image.copy(0, 0, 24, 24)).covered, 0);
        QCOMPARE(inkOf(image.copy(48, 0, 24, 24)).covered, 0);
        QVERIFY(inkOf(image.copy(24, 0, 24, 24)).solid > 10);
    }

    // A glyph in a list is drawn once and then copied: the copy lands where the outline would have
    // been rendered, at whole and fractional positions, moved painters and both pixel ratios.
    void copiedGlyphLandsWhereTheOutlineDraws_data() {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QPointF>("moved");
        QTest::addColumn<qreal>("side");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("whole pixels") << QPointF(8, 6) << QPointF() << 16.0 << 1.0;
        QTest::newRow("fractional") << QPointF(8.3, 6.6) << QPointF() << 14.0 << 1.0;
        QTest::newRow("moved painter") << QPointF(2.5, 1) << QPointF(10.5, 3.25) << 18.0 << 1.0;
        QTest::newRow("twice the pixels") << QPointF(7.25, 5.75) << QPointF(1, 2) << 16.0 << 2.0;
        QTest::newRow("one and a half") << QPointF(6.4, 9.1) << QPointF() << 20.0 << 1.5;
    }
    void copiedGlyphLandsWhereTheOutlineDraws() {
        QFETCH(QPointF, at);
        QFETCH(QPointF, moved);
        QFETCH(qreal, side);
        QFETCH(qreal, ratio);
        const auto canvas = [ratio] {
            QImage image(QSize(48, 48) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            return image;
        };
        const QRectF box(at, QSizeF(side, side));
        const QColor ink(0x20, 0x2B, 0x3C);
        // Twice through the copy, so the second one is the kept picture.
        QImage copied = canvas();
        for (int i = 0; i < 2; ++i) {
            copied.fill(Qt::transparent);
            QPainter painter(&copied);
            painter.translate(moved);
            icons::paint(painter, icons::kSearch, box, ink);
        }
        // A recorded picture is not a raster device: the outline is rendered as it plays back.
        QPicture recorded;
        {
            QPainter painter(&recorded);
            icons::paint(painter, icons::kSearch, box, ink);
        }
        QImage rendered = canvas();
        {
            QPainter painter(&rendered);
            painter.translate(moved);
            recorded.play(&painter);
        }
        // Where the ink lies (its centre, in device pixels) and how much of it there is.
        const auto weigh = [](const QImage &image, double &x, double &y) {
            double sum = 0;
            x = y = 0;
            for (int py = 0; py < image.height(); ++py) {
                for (int px = 0; px < image.width(); ++px) {
                    const int alpha = qAlpha(image.pixel(px, py));
                    sum += alpha;
                    x += alpha * px;
                    y += alpha * py;
                }
            }
            x /= sum;
            y /= sum;
            return sum;
        };
        double cx = 0, cy = 0, rx = 0, ry = 0;
        const double copiedInk = weigh(copied, cx, cy);
        const double renderedInk = weigh(rendered, rx, ry);
        QVERIFY(renderedInk > 0);
        QVERIFY2(std::abs(copiedInk - renderedInk) < renderedInk * 0.03, qPrintable(QStringLiteral("%1 vs %2").arg(copiedInk).arg(renderedInk)));
        QVERIFY2(std::abs(cx - rx) < 0.2 && std::abs(cy - ry) < 0.2,
                 qPrintable(QStringLiteral("%1,%2 vs %3,%4").arg(cx).arg(cy).arg(rx).arg(ry)));
    }

    // The end-call icon is the phone glyph turned, so it differs from the phone but covers as much.
    void endCallIsThePhoneTurned() {
        QImage phone(48, 48, QImage::Format_ARGB32_Premultiplied), endCall(48, 48, QImage::Format_ARGB32_Premultiplied);
        phone.fill(Qt::transparent);
        endCall.fill(Qt::transparent);
        {
            QPainter painter(&phone);
            icons::paint(painter, icons::kPhone, QRectF(0, 0, 48, 48), Qt::black);
        }
        {
            QPainter painter(&endCall);
            icons::paintEndCall(painter, QRectF(0, 0, 48, 48), Qt::black);
        }
        QVERIFY(phone != endCall);
        const int a = inkOf(phone).solid, b = inkOf(endCall).solid;
        QVERIFY2(qAbs(a - b) < a / 5, qPrintable(QStringLiteral("%1 vs %2").arg(a).arg(b)));
    }

    // The application's icon is bundled as the pixels the build wrote out of its PNG: the same
    // picture, pixel for pixel, with its colours and transparency in the right bytes.
    void brandIconIsThePicturesPixels() {
        const QImage bundled = brand_icon::image();
        const QImage source = QImage(QStringLiteral(ORVEL_BRAND_ICON_PNG)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!source.isNull());
        QCOMPARE(bundled.size(), source.size());
        QCOMPARE(bundled.format(), QImage::Format_ARGB32_Premultiplied);
        QVERIFY(bundled == source);
    }
};

ORVEL_TEST(IconsTest)
#include "icons_test.moc"
