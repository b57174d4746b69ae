// The strict decimal reader every amount check goes through: what a person may type, and the texts
// a floating-point parser would take but an amount must not be.

#include "core/base/decimal_text.h"
#include "test_registry.h"

#include <QTest>

class DecimalTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<bool>("negative");

        QTest::newRow("whole number") << "12" << true << "12" << false;
        QTest::newRow("fraction kept as typed") << "12.50" << true << "12.50" << false;
        QTest::newRow("blanks around") << "  12.5\t" << true << "12.5" << false;
        QTest::newRow("plus sign, leading zeros") << "+007.5" << true << "7.5" << false;
        QTest::newRow("point first") << ".5" << true << "0.5" << false;
        QTest::newRow("point last") << "3." << true << "3" << false;
        QTest::newRow("negative") << "-1" << true << "-1" << true;
        QTest::newRow("negative zero is zero") << "-0.00" << true << "0.00" << false;
        QTest::newRow("zero") << "0" << true << "0" << false;
        QTest::newRow("many digits stay exact") << "123456789012345678901234.000000000000000001" << true
                                                << "123456789012345678901234.000000000000000001" << false;

        QTest::newRow("empty") << "" << false << "" << false;
        QTest::newRow("blanks only") << "   " << false << "" << false;
        QTest::newRow("lone point") << "." << false << "" << false;
        QTest::newRow("lone sign") << "-" << false << "" << false;
        QTest::newRow("sign and point") << "+." << false << "" << false;
        QTest::newRow("infinity") << "inf" << false << "" << false;
        QTest::newRow("infinity spelt out") << "Infinity" << false << "" << false;
        QTest::newRow("negative infinity") << "-inf" << false << "" << false;
        QTest::newRow("not a number") << "nan" << false << "" << false;
        QTest::newRow("exponent") << "1e3" << false << "" << false;
        QTest::newRow("exponent with sign") << "1.5E-2" << false << "" << false;
        QTest::newRow("hexadecimal") << "0x10" << false << "" << false;
        QTest::newRow("two points") << "1.2.3" << false << "" << false;
        QTest::newRow("grouping comma") << "1,000" << false << "" << false;
        QTest::newRow("two signs") << "--1" << false << "" << false;
        QTest::newRow("blank inside") << "1 000" << false << "" << false;
        QTest::newRow("letters after") << "12abc" << false << "" << false;
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢") << false << "" << false;
        QTest::newRow("full-width digits") << QString::fromUtf8("１２") << false << "" << false;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, canonical);
        QFETCH(bool, negative);
        const std::optional<decimal_text::Decimal> value = decimal_text::parse(text);
        QCOMPARE(value.has_value(), valid);
        if (!value) return;
        QCOMPARE(value->text(), canonical);
        QCOMPARE(value->negative, negative);
    }
};

ORVEL_TEST(DecimalTextTest)
#include "decimal_text_test.moc"
