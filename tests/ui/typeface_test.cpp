#include "test_registry.h"
#include "ui/theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QTest>
#include <fontconfig/fontconfig.h>

// The application's own fonts, registered as the program does at start-up. This file runs in a
// process of its own, so the other tests keep the machine's font. It runs twice: with the bundled
// copies, and (ORVEL_TYPEFACE_DIR set) with the faces' files read by fontconfig first, as the host
// program has them read before the application's code runs.
class TypefaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        _files = qEnvironmentVariable("ORVEL_TYPEFACE_DIR");
        if (!_files.isEmpty()) {
            QVERIFY(FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8 *>(QFile::encodeName(_files).constData())));
        }
        theme::registerApplicationFonts();
        theme::registerApplicationFonts(); // once per process, however often asked
    }

    // The bundled copies are registered only where the typeface's families are not known already.
    void bundledCopiesOnlyWhereTheFilesWereNotRead() {
        QCOMPARE(QFontDatabase::applicationFontFamilies(0).isEmpty(), !_files.isEmpty());
    }

    // Every weight the theme sets comes from the bundled typeface, not a synthesised one, in both
    // subsets: the extended Latin letters (ł, ő, ș) come from the face of the same weight.
    void everyWeightIsBundled_data() {
        QTest::addColumn<int>("weight");
        for (int weight : {400, 500, 600, 700}) QTest::addRow("%d", weight) << weight;
    }
    void everyWeightIsBundled() {
        QFETCH(int, weight);
        theme::TextStyle style;
        style.weight = weight;
        style.ownFamilyOnly = true;
        const QFont font = theme::font(style);
        QCOMPARE(font.families(), (QStringList{QStringLiteral("Hanken Grotesk"), QStringLiteral("Hanken Grotesk Ext")}));
        const QFontInfo info(font);
        QCOMPARE(info.family(), QStringLiteral("Hanken Grotesk"));
        QCOMPARE(info.weight(), weight);

        QFont extended = font;
        extended.setFamilies({QStringLiteral("Hanken Grotesk Ext")});
        QCOMPARE(QFontInfo(extended).family(), QStringLiteral("Hanken Grotesk Ext"));
        QCOMPARE(QFontInfo(extended).weight(), weight);
        for (char32_t letter : {U'ł', U'ő', U'ș'}) {
            QVERIFY(!QRawFont::fromFont(font).supportsCharacter(letter));
            QVERIFY(QRawFont::fromFont(extended).supportsCharacter(letter));
        }
    }

    // The last family of the fallback list is the system's colour emoji font.
    void emojiFamilyIsTheColourEmojiFont() {
        QCOMPARE(theme::fontFamilies().last(), QStringLiteral("Orvel Emoji"));
        QFont font;
        font.setFamilies({QStringLiteral("Orvel Emoji")});
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Noto Color Emoji"));
    }

private:
    QString _files;
};

ORVEL_TEST(TypefaceTest)
#include "typeface_test.moc"
