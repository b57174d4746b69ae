#include "core/base/decimal_text.h"

#include <algorithm>

namespace decimal_text {

namespace {

bool asciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

bool Decimal::isZero() const {
    return whole == QLatin1String("0") && std::all_of(fraction.begin(), fraction.end(), [](QChar c) { return c == QLatin1Char('0'); });
}

QString Decimal::text() const {
    QString out;
    if (negative) out += QLatin1Char('-');
    out += whole;
    if (!fraction.isEmpty()) out += QLatin1Char('.') + fraction;
    return out;
}

std::optional<Decimal> parse(QStringView text) {
    const QStringView body = text.trimmed();
    qsizetype at = 0;
    Decimal value;
    if (at < body.size() && (body[at] == QLatin1Char('+') || body[at] == QLatin1Char('-'))) {
        value.negative = body[at] == QLatin1Char('-');
        ++at;
    }
    const qsizetype wholeStart = at;
    while (at < body.size() && asciiDigit(body[at])) ++at;
    const QStringView whole = body.mid(wholeStart, at - wholeStart);
    QStringView fraction;
    if (at < body.size() && body[at] == QLatin1Char('.')) {
        ++at;
        const qsizetype fractionStart = at;
        while (at < body.size() && asciiDigit(body[at])) ++at;
        fraction = body.mid(fractionStart, at - fractionStart);
    }
    if (at != body.size() || (whole.isEmpty() && fraction.isEmpty())) return std::nullopt;

    qsizetype firstSignificant = 0;
    while (firstSignificant + 1 < whole.size() && whole[firstSignificant] == QLatin1Char('0')) ++firstSignificant;
    value.whole = whole.isEmpty() ? QStringLiteral("0") : whole.mid(firstSignificant).toString();
    value.fraction = fraction.toString();
    if (value.isZero()) value.negative = false;
    return value;
}

} // namespace decimal_text
