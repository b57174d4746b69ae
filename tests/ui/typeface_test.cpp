#include "test_registry.h"
#include "ui/theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

// The application's own fonts, registered as the program does at start-up. This file runs in a
// process of its own, so the other tests keep the machine's font.
class TypefaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        theme::registerApplicationFonts();
        theme::registerApplicationFonts(); // once per process, however often asked
    }

    // Every weight the theme sets comes from the bundled typeface, not a synthesised one.
    void everyWeightIsBundled_data() {
        QTest::addColumn<int>("weight");
        for (int weight : {400, 500, 600, 700}) QTest::addRow("%d", weight) << weight;
    }
    void everyWeightIsBundled() {
        QFETCH(int, weight);
        theme::TextStyle style;
        style.weight = weight;
        style.ownFamilyOnly = true;
        const QFontInfo info(theme::font(style));
        QCOMPARE(info.family(), QStringLiteral("Hanken Grotesk"));
        QCOMPARE(info.weight(), weight);
        QVERIFY(QFontDatabase::styles(QStringLiteral("Hanken Grotesk")).size() >= 4);
    }

    // The last family of the fallback list is the system's colour emoji font.
    void emojiFamilyIsTheColourEmojiFont() {
        QCOMPARE(theme::fontFamilies().last(), QStringLiteral("Orvel Emoji"));
        QFont font;
        font.setFamilies({QStringLiteral("Orvel Emoji")});
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Noto Color Emoji"));
    }
};

ORVEL_TEST(TypefaceTest)
#include "typeface_test.moc"
