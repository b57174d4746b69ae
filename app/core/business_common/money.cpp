#include "core/business_common/money.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace money {

namespace {

struct Separators {
    QChar decimal;
    QChar group;
};

// The number symbols of the locale each currency is shown in; every other code is shown the
// en_US way.
Separators separatorsOf(const QString &code) {
    struct Entry {
        std::string_view code;
        Separators separators;
    };
    static constexpr Separators commaDecimal{u',', u'.'};
    static constexpr Separators swiss{u'.', u'\''};
    static constexpr std::array<Entry, 5> special{{
        {"IDR", commaDecimal}, // id_ID
        {"EUR", commaDecimal}, // de_DE
        {"VND", commaDecimal}, // vi_VN
        {"BRL", commaDecimal}, // pt_BR
        {"CHF", swiss},        // de_CH
    }};
    for (const auto &entry : special) {
        if (code == QLatin1String(entry.code.data(), qsizetype(entry.code.size()))) return entry.separators;
    }
    return {u'.', u','};
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Counts the ASCII digits from position i on.
qsizetype digitRun(const QString &text, qsizetype i) {
    qsizetype end = i;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - i;
}

// "-1,234,567.89": thousands in comma groups, optional minus and fraction.
bool isCommaGrouped(const QString &text) {
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    const qsizetype lead = digitRun(text, i);
    if (lead < 1 || lead > 3) return false;
    i += lead;
    int groups = 0;
    while (i < text.size() && text[i] == u',') {
        if (digitRun(text, i + 1) != 3) return false;
        i += 4;
        ++groups;
    }
    if (groups == 0) return false;
    if (i == text.size()) return true;
    if (text[i] != u'.') return false;
    const qsizetype fraction = digitRun(text, i + 1);
    return fraction > 0 && i + 1 + fraction == text.size();
}

struct Decimal {
    bool negative = false;
    QString whole;
    QString fraction;
};

// "-12.345" and the like: optional minus, digits, optionally a point and digits; nothing else.
std::optional<Decimal> plainDecimal(const QString &text) {
    Decimal out;
    qsizetype i = 0;
    if (text.startsWith(u'-')) {
        out.negative = true;
        i = 1;
    }
    const qsizetype whole = digitRun(text, i);
    if (whole == 0) return std::nullopt;
    out.whole = text.mid(i, whole);
    i += whole;
    if (i == text.size()) return out;
    if (text[i] != u'.') return std::nullopt;
    const qsizetype fraction = digitRun(text, i + 1);
    if (fraction == 0 || i + 1 + fraction != text.size()) return std::nullopt;
    out.fraction = text.mid(i + 1, fraction);
    return out;
}

// Adds one to a non-negative number written in decimal digits, of any length.
void increment(QString &digits) {
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return;
        }
        digits[i] = u'0';
    }
    digits.prepend(u'1');
}

// Groups of three digits from the right; for rupees the rightmost three, then twos (12,34,567).
QString grouped(const QString &whole, QChar separator, bool indian) {
    qsizetype end = whole.size();
    qsizetype size = 3;
    QStringList groups;
    while (end > 0) {
        const qsizetype start = std::max<qsizetype>(0, end - size);
        groups.prepend(whole.mid(start, end - start));
        end = start;
        if (indian) size = 2;
    }
    return groups.join(separator);
}

} // namespace

int decimalsOf(const QString &code) {
    static constexpr std::array<std::string_view, 47> none{
        "ADP", "AFN", "ALL", "BIF", "BYR", "CLP", "COP", "DJF", "ESP", "GNF", "HUF", "IQD", "IRR", "ISK", "ITL", "JPY",
        "KMF", "KPW", "KRW", "LAK", "LBP", "LUF", "MGA", "MGF", "MMK", "MRO", "PKR", "PYG", "RSD", "RWF", "SLL", "SOS",
        "STD", "SYP", "TMM", "TRL", "UGX", "UYI", "VND", "VUV", "XAF", "XOF", "XPF", "YER", "ZMK", "ZWD",
        "IDR"}; // rupiah are always shown whole
    static constexpr std::array<std::string_view, 6> three{"BHD", "JOD", "KWD", "LYD", "OMR", "TND"};
    static constexpr std::array<std::string_view, 2> four{"CLF", "UYW"};
    const std::string key = code.toStdString();
    const auto listed = [&key](const auto &codes) { return std::find(codes.begin(), codes.end(), key) != codes.end(); };
    if (listed(none)) return 0;
    if (listed(three)) return 3;
    if (listed(four)) return 4;
    return 2;
}

QString currencyCode(const QString &text) {
    const QString code = text.trimmed().toUpper();
    static const std::array<std::pair<QString, QString>, 8> symbols{{
        {QStringLiteral("RM"), QStringLiteral("MYR")},
        {QStringLiteral("RP"), QStringLiteral("IDR")},
        {QStringLiteral("HK$"), QStringLiteral("HKD")},
        {QStringLiteral("S$"), QStringLiteral("SGD")},
        {QStringLiteral("A$"), QStringLiteral("AUD")},
        {QStringLiteral("€"), QStringLiteral("EUR")},
        {QStringLiteral("£"), QStringLiteral("GBP")},
        {QStringLiteral("₫"), QStringLiteral("VND")},
    }};
    for (const auto &[symbol, mapped] : symbols) {
        if (code == symbol) return mapped;
    }
    return code;
}

QString formatMoney(const Json &amount, const QString &currency) {
    return formatMoney(amount, currency, decimalsOf(currencyCode(currency)));
}

QString formatMoney(const Json &amount, const QString &currency, int places) {
    const QString code = currencyCode(currency);
    const QString text = json::toQString(json::textForm(amount)).trimmed();
    if (text.isEmpty()) return QStringLiteral("—");
    const QString prefix = code.isEmpty() ? QString() : code + u' ';

    QString plain = text;
    if (isCommaGrouped(plain)) plain.remove(u',');
    const auto number = plainDecimal(plain);
    // Anything else (letters, exponents, a stray comma) is shown as it came, neither rounded nor
    // regrouped, so that nothing is silently turned into a different amount.
    if (!number) return prefix + text;

    const qsizetype decimals = std::max(places, 0);
    QString fraction = number->fraction;
    if (fraction.size() < decimals + 1) fraction.append(QString(decimals + 1 - fraction.size(), u'0'));
    QString digits = number->whole + fraction.left(decimals);
    // Half up on the magnitude: only the first dropped digit decides.
    if (fraction[decimals] >= u'5') increment(digits);

    qsizetype leadingZeros = 0;
    while (leadingZeros < digits.size() && digits[leadingZeros] == u'0')
        ++leadingZeros;
    const bool zero = leadingZeros == digits.size();
    digits.remove(0, leadingZeros);
    if (digits.size() < decimals + 1) digits.prepend(QString(decimals + 1 - digits.size(), u'0'));

    const Separators separators = separatorsOf(code);
    const QString whole = digits.left(digits.size() - decimals);
    QString out = prefix;
    // A negative amount that rounds to zero shows no sign.
    if (number->negative && !zero) out += u'-';
    out += grouped(whole, separators.group, code == QLatin1String("INR"));
    if (decimals > 0) out += separators.decimal + digits.right(decimals);
    return out;
}

QString formatLegacyMoneyText(const QString &text) {
    // A symbol counts only at the start of a word and as written (case matters); the amount must
    // end there, so "RM 12." and "RM 1,2345" are left alone.
    static const QRegularExpression amountAfterSymbol(
        QStringLiteral(R"((?<!\w)(RM|Rp|HK\$|S\$|A\$|€|£|₫)\s+(-?[0-9]+(?:,[0-9]{3})*(?:\.[0-9]+)?)(?![0-9.,]))"),
        QRegularExpression::UseUnicodePropertiesOption);
    QString out;
    qsizetype copied = 0;
    auto matches = amountAfterSymbol.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        out += formatMoney(Json(match.captured(2).toStdString()), match.captured(1));
        copied = match.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    return out;
}

} // namespace money
