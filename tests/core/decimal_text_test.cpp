// The strict decimal reader every amount check goes through: what a person may type, and the texts
// a floating-point parser would take but an amount must not be.

#include "core/base/decimal_text.h"
#include "test_registry.h"

#include <QTest>

// Qt Test runs parse, arithmetic and fixed once for each row that the slot of the same name ending
// in _data adds. QFETCH finds a column by name and type, so a column renamed or retyped in one of
// the pair must be changed in the other.
class DecimalTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rejected rows fill canonical and negative with placeholders, which parse never looks at
    // because it returns before comparing them.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<bool>("negative");

        QTest::newRow("whole number") << "12" << true << "12" << false;
        QTest::newRow("fraction kept as typed") << "12.50" << true << "12.50" << false;
        QTest::newRow("blanks around") << "  12.5\t" << true << "12.5" << false;
        // The plus sign and leading zeros go, but trailing zeros of a fraction stay, as in 12.50,
        // because the number of places is part of the value's text.
        QTest::newRow("plus sign, leading zeros") << "+007.5" << true << "7.5" << false;
        QTest::newRow("point first") << ".5" << true << "0.5" << false;
        QTest::newRow("point last") << "3." << true << "3" << false;
        QTest::newRow("negative") << "-1" << true << "-1" << true;
        // The sign is dropped when every digit is zero, while both places are kept.
        QTest::newRow("negative zero is zero") << "-0.00" << true << "0.00" << false;
        QTest::newRow("zero") << "0" << true << "0" << false;
        // A double holds about 17 significant digits, so any detour through one would change this
        // text.
        QTest::newRow("many digits stay exact") << "123456789012345678901234.000000000000000001" << true
                                                << "123456789012345678901234.000000000000000001" << false;

        QTest::newRow("empty") << "" << false << "" << false;
        QTest::newRow("blanks only") << "   " << false << "" << false;
        QTest::newRow("lone point") << "." << false << "" << false;
        QTest::newRow("lone sign") << "-" << false << "" << false;
        QTest::newRow("sign and point") << "+." << false << "" << false;
        // Common parsers such as strtod take the words, the exponents and the hexadecimal form in
        // these rows, so handing the text to one of them would let them in.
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
        // QChar::isDigit is true for these characters, so the reader must test for 0 to 9 itself.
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
        // The comparison above has passed, so an empty value here is a row rightly rejected, and
        // reading it further would be undefined.
        if (!value) return;
        QCOMPARE(value->text(), canonical);
        QCOMPARE(value->negative, negative);
    }

    // Exact sums and differences: the scale of the result is the larger of the two, digits never
    // pass through a binary fraction, and the sign follows the larger magnitude.
    void arithmetic_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("difference");
        QTest::addColumn<int>("order");

        // At two places this is 10 + 20 = 30 and 10 - 20 = -10. Doubles would give
        // 0.30000000000000004 for the sum.
        QTest::newRow("tenths and fifths: exactly three tenths") << "0.10" << "0.2" << "0.30" << "-0.10" << -1;
        // Comparing goes by value, so 1.50 and 1.5 are equal although their texts differ.
        QTest::newRow("equal values of different scale") << "1.50" << "1.5" << "3.00" << "0.00" << 0;
        QTest::newRow("carry into a new digit") << "999.99" << "0.01" << "1000.00" << "999.98" << 1;
        QTest::newRow("borrow across the point") << "1000" << "1200.50" << "2200.50" << "-200.50" << -1;
        QTest::newRow("negative plus positive") << "-5" << "3.25" << "-1.75" << "-8.25" << -1;
        QTest::newRow("two negatives") << "-2.5" << "-0.75" << "-3.25" << "-1.75" << -1;
        QTest::newRow("cancelling to zero has no sign") << "-0.30" << "0.3" << "0.00" << "-0.60" << -1;
        QTest::newRow("zero and negative zero") << "0" << "-0.0" << "0.0" << "0.0" << 0;
        // The whole part is larger than an unsigned 64-bit integer can hold, and adding 0.001
        // carries through every digit.
        QTest::newRow("beyond 64 bits") << "99999999999999999999.999" << "0.001" << "100000000000000000000.000"
                                        << "99999999999999999999.998" << 1;
    }
    void arithmetic() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, sum);
        QFETCH(QString, difference);
        QFETCH(int, order);
        // Neither side is checked before it is dereferenced, so a and b in each row must be texts
        // that parse accepts.
        const decimal_text::Decimal left = *decimal_text::parse(a);
        const decimal_text::Decimal right = *decimal_text::parse(b);
        QCOMPARE(decimal_text::add(left, right).text(), sum);
        QCOMPARE(decimal_text::add(right, left).text(), sum);
        QCOMPARE(decimal_text::subtract(left, right).text(), difference);
        QCOMPARE(decimal_text::compare(left, right), order);
        // Negating the order works only because compare gives exactly -1, 0 or 1.
        QCOMPARE(decimal_text::compare(right, left), -order);
        // A result reads back as the same number.
        QCOMPARE(decimal_text::parse(decimal_text::add(left, right).text())->text(), sum);
    }

    void fixed_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("expected");

        QTest::newRow("whole at two") << "1000" << 2 << "1000.00";
        QTest::newRow("whole at three") << "1000" << 3 << "1000.000";
        QTest::newRow("whole at none") << "1000" << 0 << "1000";
        QTest::newRow("shorter fraction padded") << "0.3" << 2 << "0.30";
        QTest::newRow("same scale unchanged") << "12.34" << 2 << "12.34";
        QTest::newRow("half rounds away from zero") << "2.345" << 2 << "2.35";
        QTest::newRow("negative half away from zero") << "-2.345" << 2 << "-2.35";
        // The first dropped digit, 4, decides. Rounding one digit at a time would go through 2.345
        // and end at 2.35.
        QTest::newRow("below half rounds down") << "2.3449" << 2 << "2.34";
        // 999.99 goes up by 0.01, so the result gains a digit in front and still has two places.
        QTest::newRow("carry through every digit") << "999.995" << 2 << "1000.00";
        QTest::newRow("to a whole number") << "1234.5" << 0 << "1235";
        // The sign has to be settled after rounding, since -0.004 is not zero until its last digit
        // is gone.
        QTest::newRow("negative rounding to zero has no sign") << "-0.004" << 2 << "0.00";
    }
    void fixed() {
        QFETCH(QString, value);
        QFETCH(int, places);
        QFETCH(QString, expected);
        QCOMPARE(decimal_text::fixed(*decimal_text::parse(value), places), expected);
    }
};

ORVEL_TEST(DecimalTextTest)
#include "decimal_text_test.moc"
