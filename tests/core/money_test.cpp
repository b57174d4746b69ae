/*
 * Checks how amounts are turned into text for a reader. Each data table feeds the slot of the same
 * name without the _data suffix, which Qt Test runs once per row. An amount starts as JSON, is
 * decoded and then formatted under a currency, while the legacy slot rewrites amounts found inside
 * running text. The slots share no state, so rows can be added in any order.
 */
#include "core/business_common/money.h"
#include "test_registry.h"

#include <QTest>

class MoneyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatMoney_data() {
        // The amount column is JSON, so that texts, whole numbers and real numbers all appear.
        QTest::addColumn<QByteArray>("amount");
        // The currency may be a code or a symbol, and the result starts with the code: RM and " rm
        // " both give MYR.
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("expected");

        QTest::newRow("symbol RM, real number") << QByteArray("1234.5") << "RM" << "MYR 1,234.50";
        QTest::newRow("euro: comma decimals, point groups") << QByteArray("1234.5") << "EUR" << "EUR 1.234,50";
        QTest::newRow("franc: apostrophe groups") << QByteArray("1234.5") << "CHF" << "CHF 1'234.50";
        QTest::newRow("real: comma decimals") << QByteArray("1234.5") << "BRL" << "BRL 1.234,50";
        QTest::newRow("symbol is trimmed and upper-cased") << QByteArray("\"7\"") << " rm " << "MYR 7.00";
        QTest::newRow("euro sign") << QByteArray("\"1000\"") << "€" << "EUR 1.000,00";
        QTest::newRow("pound sign") << QByteArray("\"1000\"") << "£" << "GBP 1,000.00";

        // The last three digits form one group and the rest go in pairs, so 1234567 becomes
        // 12,34,567. The commas of the input are dropped first, and .891 is cut to .89 because its
        // third decimal is 1.
        QTest::newRow("rupees: comma text, lakh groups") << QByteArray("\"1,234,567.891\"") << "INR"
                                                         << "INR 12,34,567.89";
        QTest::newRow("rupees: one group") << QByteArray("\"123\"") << "INR" << "INR 123.00";
        QTest::newRow("rupees: two groups") << QByteArray("\"1234\"") << "INR" << "INR 1,234.00";
        QTest::newRow("rupees: crore") << QByteArray("\"123456789\"") << "INR" << "INR 12,34,56,789.00";

        // With no decimals the first digit after the point decides: the 5 in 1500.5 lifts it to
        // 1501, and the point then separates groups, not decimals.
        QTest::newRow("rupiah rounds to whole") << QByteArray("1500.5") << "IDR" << "IDR 1.501";
        QTest::newRow("rupiah by symbol Rp") << QByteArray("\"1500.5\"") << "Rp" << "IDR 1.501";
        QTest::newRow("yen has no decimals") << QByteArray("\"1234.4\"") << "JPY" << "JPY 1,234";
        // Rounding comes before grouping: 999.5 becomes 1000, which needs a separator that 999 did
        // not.
        QTest::newRow("won has no decimals") << QByteArray("\"999.5\"") << "KRW" << "KRW 1,000";
        QTest::newRow("dong sign, no decimals") << QByteArray("\"25000\"") << "₫" << "VND 25.000";
        QTest::newRow("dinar has three") << QByteArray("\"1.2345\"") << "KWD" << "KWD 1.235";
        QTest::newRow("unit of account has four") << QByteArray("\"1.23456\"") << "CLF" << "CLF 1.2346";
        QTest::newRow("unknown code: two, en_US") << QByteArray("\"1234.5\"") << "XYZ" << "XYZ 1,234.50";
        QTest::newRow("no currency: number alone") << QByteArray("\"1234.5\"") << "" << "1,234.50";

        QTest::newRow("half up looks at one digit") << QByteArray("\"0.125\"") << "USD" << "USD 0.13";
        // Only the first dropped digit counts. For 0.1249 that is 4, so the result stays 0.12;
        // rounding from the right would first make 0.125 and then 0.13.
        QTest::newRow("later digits play no part") << QByteArray("\"0.1249\"") << "USD" << "USD 0.12";
        QTest::newRow("negative rounds away from zero") << QByteArray("\"-0.125\"") << "USD" << "USD -0.13";
        // The sign depends on the rounded digits. -0.004 leaves only zeros and loses it, while
        // -0.005 in the next row becomes 0.01 and keeps it.
        QTest::newRow("negative rounding to zero: no sign") << QByteArray("-0.004") << "USD" << "USD 0.00";
        QTest::newRow("negative just reaching a cent") << QByteArray("-0.005") << "USD" << "USD -0.01";
        QTest::newRow("negative zero text") << QByteArray("\"-0\"") << "USD" << "USD 0.00";
        QTest::newRow("carry through every digit") << QByteArray("\"999999.995\"") << "USD" << "USD 1,000,000.00";
        QTest::newRow("leading zeros dropped") << QByteArray("\"000123.4\"") << "USD" << "USD 123.40";
        QTest::newRow("whole number") << QByteArray("42") << "USD" << "USD 42.00";
        QTest::newRow("real two keeps cents") << QByteArray("2.0") << "USD" << "USD 2.00";
        // Thirty whole digits exceed a 64-bit integer and the precision of a double, so the amount
        // is given as text and has to be handled digit by digit.
        QTest::newRow("far beyond 64 bits") << QByteArray("\"-123456789012345678901234567890.125\"") << "USD"
                                            << "USD -123,456,789,012,345,678,901,234,567,890.13";

        // Null, empty and blank amounts give the dash alone, without the currency code.
        QTest::newRow("no amount") << QByteArray("null") << "USD" << "—";
        QTest::newRow("empty text") << QByteArray("\"\"") << "USD" << "—";
        QTest::newRow("spaces") << QByteArray("\"   \"") << "USD" << "—";
        // Text that is not a plain number is trimmed and set after the code, so a reader still
        // sees what was stored.
        QTest::newRow("letters kept as they are") << QByteArray("\" 12abc \"") << "USD" << "USD 12abc";
        // A comma counts as a group separator only with three digits behind it; 1,23 is therefore
        // left as text and not read as 123 or 1.23.
        QTest::newRow("comma out of place") << QByteArray("\"1,23\"") << "USD" << "USD 1,23";
        QTest::newRow("plus sign") << QByteArray("\"+5\"") << "USD" << "USD +5";
        QTest::newRow("leading point") << QByteArray("\".5\"") << "USD" << "USD .5";
        QTest::newRow("trailing point") << QByteArray("\"5.\"") << "USD" << "USD 5.";
        // A real this large is written with an exponent, which is not plain digits, so it goes
        // through unformatted.
        QTest::newRow("exponent") << QByteArray("1e300") << "USD" << "USD 1e+300";
        QTest::newRow("not a number, no currency") << QByteArray("\"n/a\"") << "" << "n/a";
        QTest::newRow("text ending in a line break") << QByteArray("\"12\\n\"") << "USD" << "USD 12.00";
        // Only the digits 0 to 9 make a number. A test such as QChar::isDigit would accept these
        // as well.
        QTest::newRow("digits from another script") << QByteArray("\"١٢\"") << "USD" << "USD ١٢";
    }
    void formatMoney() {
        QFETCH(QByteArray, amount);
        QFETCH(QString, currency);
        QFETCH(QString, expected);
        const auto value = json::decode(amount);
        // A row whose amount is not valid JSON stops here, before the result is dereferenced.
        QVERIFY(value);
        QCOMPARE(money::formatMoney(*value, currency), expected);
    }

    void currencyCode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("code") << "usd" << "USD";
        QTest::newRow("ringgit") << " Rm " << "MYR";
        QTest::newRow("Hong Kong dollar") << "hk$" << "HKD";
        QTest::newRow("Singapore dollar") << "S$" << "SGD";
        QTest::newRow("Australian dollar") << "a$" << "AUD";
        // Several currencies share the bare dollar sign, so it comes back unchanged, not as USD.
        QTest::newRow("plain dollar is no code") << "$" << "$";
        QTest::newRow("empty") << "  " << "";
    }
    void currencyCode() {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(money::currencyCode(text), code);
    }

    void formatLegacyMoneyText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("amount inside a sentence") << "Claim RM 1,200 for travel" << "Claim MYR 1,200.00 for travel";
        // The sign is read after the symbol, and each match is formatted by its own currency:
        // comma decimals for the euro, a point for the pound.
        QTest::newRow("several amounts") << "€ 5 and £ -2.5" << "EUR 5,00 and GBP -2.50";
        QTest::newRow("rupiah as written") << "Total Rp 1500.5" << "Total IDR 1.501";
        // The whole run of white space is replaced by the single space that formatMoney puts after
        // the code.
        QTest::newRow("runs of white space") << "HK$ \t 3" << "HKD 3.00";
        QTest::newRow("no-break space") << QStringLiteral("RM\u00A09") << "MYR 9.00";
        // A point or comma right after the digits blocks the match, so the sentence stays exactly
        // as written, symbol included.
        QTest::newRow("full stop after the amount") << "Paid RM 12." << "Paid RM 12.";
        QTest::newRow("comma after the amount") << "RM 12, then" << "RM 12, then";
        QTest::newRow("broken comma group") << "RM 1,2345" << "RM 1,2345";
        QTest::newRow("symbol inside a word") << "FORM 12" << "FORM 12";
        QTest::newRow("symbol after a digit") << "2RM 12" << "2RM 12";
        QTest::newRow("symbol after an underscore") << "_RM 12" << "_RM 12";
        // Here symbols match by exact case, unlike in currencyCode, where " Rm " is accepted.
        // Otherwise ordinary words in a sentence could be taken for currencies.
        QTest::newRow("case matters") << "RP 100 rm 5" << "RP 100 rm 5";
        QTest::newRow("no space after the symbol") << "RM12" << "RM12";
        QTest::newRow("symbol at the end") << "in RM" << "in RM";
        QTest::newRow("empty") << "" << "";
    }
    void formatLegacyMoneyText() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(money::formatLegacyMoneyText(text), expected);
    }
    // The places a currency is shown with, also given explicitly for an amount without a currency.
    void decimals_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("decimals");
        QTest::newRow("ringgit") << "MYR" << 2;
        QTest::newRow("yen") << "JPY" << 0;
        QTest::newRow("dinar") << "KWD" << 3;
        QTest::newRow("unit of account") << "CLF" << 4;
        QTest::newRow("unknown code") << "XYZ" << 2;
        QTest::newRow("no code") << "" << 2;
    }
    void decimals() {
        QFETCH(QString, code);
        QFETCH(int, decimals);
        QCOMPARE(money::decimalsOf(code), decimals);
        // Passing the currency's own number of places must change nothing, which ties decimalsOf
        // to the default that formatMoney uses.
        QCOMPARE(money::formatMoney(Json("1234.5"), code),
                 money::formatMoney(Json("1234.5"), code, decimals));
    }
    void formatMoneyAtPlaces() {
        QCOMPARE(money::formatMoney(Json("1234.5"), QString(), 3), QStringLiteral("1,234.500"));
        // An explicit number of places overrides the currency's own: the ringgit has two, yet
        // 2.125 keeps its three decimals.
        QCOMPARE(money::formatMoney(Json("2.125"), QStringLiteral("MYR"), 3), QStringLiteral("MYR 2.125"));
        QCOMPARE(money::formatMoney(Json("1234.5"), QString(), 0), QStringLiteral("1,235"));
    }
};

ORVEL_TEST(MoneyTest)
#include "money_test.moc"
