/*
 * Calculates on decimal numbers held as text, so no value passes through a binary floating-point
 * type. parse builds a Decimal from typed text; add and subtract both go through combine. Two
 * values are aligned by digitsAt, which drops the point and pads both fractions to one scale, so
 * the helpers work on plain runs of digits. fromDigits then puts the point back. Both parse and
 * fromDigits strip leading zeros and the sign of zero, which isZero and compare rely on.
 */
#include "core/base/decimal_text.h"

#include <algorithm>

namespace decimal_text {

namespace {

// QChar::isDigit would also take digits of other scripts, which the arithmetic below, subtracting
// '0' from the code unit, would misread.
bool asciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The magnitude as one run of digits with `scale` digits after an implied point.
QString digitsAt(const Decimal &value, qsizetype scale) {
    // The scale must be at least the fraction's own length, as callers ensure: 1.5 at scale 3
    // gives "1500".
    return value.whole + value.fraction + QString(scale - value.fraction.size(), QLatin1Char('0'));
}

// Compares two runs of digits of the same scale by their value (leading zeros allowed).
int compareDigits(QStringView a, QStringView b) {
    const auto significant = [](QStringView digits) {
        qsizetype at = 0;
        while (at < digits.size() && digits[at] == QLatin1Char('0')) ++at;
        return digits.mid(at);
    };
    const QStringView left = significant(a);
    const QStringView right = significant(b);
    // With leading zeros gone the longer run is the larger number; at equal length, text order is
    // numeric order.
    if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
    const int order = left.compare(right);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

QString addDigits(QStringView a, QStringView b) {
    QString out;
    int carry = 0;
    // The loop also runs on for a last carry, so 99 + 1 grows to "100".
    for (qsizetype i = a.size() - 1, j = b.size() - 1; i >= 0 || j >= 0 || carry; --i, --j) {
        int sum = carry;
        if (i >= 0) sum += a[i].unicode() - '0';
        if (j >= 0) sum += b[j].unicode() - '0';
        out.prepend(QChar(u'0' + sum % 10));
        carry = sum / 10;
    }
    return out;
}

// a - b for a >= b.
QString subtractDigits(QStringView a, QStringView b) {
    QString out;
    int borrow = 0;
    for (qsizetype i = a.size() - 1, j = b.size() - 1; i >= 0; --i, --j) {
        // A position b no longer has counts as 0. The result keeps a's length, so 100 - 1 gives
        // "099", and fromDigits drops the zero. With a < b the last borrow would be lost, hence
        // the comparison in combine.
        int difference = a[i].unicode() - '0' - borrow - (j >= 0 ? b[j].unicode() - '0' : 0);
        borrow = difference < 0 ? 1 : 0;
        if (borrow) difference += 10;
        out.prepend(QChar(u'0' + difference));
    }
    return out;
}

Decimal fromDigits(bool negative, const QString &digits, qsizetype scale) {
    QString padded = digits;
    // Padding leaves at least one digit before the point: "5" at scale 2 becomes "005" and reads
    // as 0.05.
    if (padded.size() <= scale) padded.prepend(QString(scale + 1 - padded.size(), QLatin1Char('0')));
    Decimal value;
    value.fraction = padded.right(scale);
    QString whole = padded.left(padded.size() - scale);
    qsizetype at = 0;
    while (at + 1 < whole.size() && whole[at] == QLatin1Char('0')) ++at;
    value.whole = whole.mid(at);
    // Tested last, because isZero needs whole and fraction in place.
    value.negative = negative && !value.isZero();
    return value;
}

// Adds b, negated when `flip`, to a.
Decimal combine(const Decimal &a, const Decimal &b, bool flip) {
    const qsizetype scale = std::max(a.fraction.size(), b.fraction.size());
    const QString left = digitsAt(a, scale);
    const QString right = digitsAt(b, scale);
    // Subtracting is adding b with its sign turned: in 1 - (-2) both signs are then positive, and
    // the magnitudes add up to 3.
    const bool rightNegative = b.negative != flip;
    if (a.negative == rightNegative) return fromDigits(a.negative, addDigits(left, right), scale);
    // Opposite signs: the larger magnitude keeps its sign.
    if (compareDigits(left, right) >= 0) return fromDigits(a.negative, subtractDigits(left, right), scale);
    return fromDigits(rightNegative, subtractDigits(right, left), scale);
}

} // namespace

bool Decimal::isZero() const {
    // Comparing with a single "0" is enough because whole carries no leading zeros; an empty
    // fraction passes all_of.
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
    // Anything left over after the number, or no digit on either side of the point, rejects the
    // text.
    if (at != body.size() || (whole.isEmpty() && fraction.isEmpty())) return std::nullopt;

    // Stops before the last digit, so "000" keeps one zero.
    qsizetype firstSignificant = 0;
    while (firstSignificant + 1 < whole.size() && whole[firstSignificant] == QLatin1Char('0')) ++firstSignificant;
    value.whole = whole.isEmpty() ? QStringLiteral("0") : whole.mid(firstSignificant).toString();
    value.fraction = fraction.toString();
    if (value.isZero()) value.negative = false;
    return value;
}

Decimal add(const Decimal &a, const Decimal &b) { return combine(a, b, false); }

Decimal subtract(const Decimal &a, const Decimal &b) { return combine(a, b, true); }

int compare(const Decimal &a, const Decimal &b) {
    // Zero is never negative, so the signs alone decide unless they agree.
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    const qsizetype scale = std::max(a.fraction.size(), b.fraction.size());
    const int magnitude = compareDigits(digitsAt(a, scale), digitsAt(b, scale));
    // Between two negatives the larger magnitude is the smaller number: -2 against -1 gives -1.
    return a.negative ? -magnitude : magnitude;
}

QString fixed(const Decimal &value, int places) {
    const qsizetype scale = std::max(places, 0);
    QString digits;
    if (value.fraction.size() <= scale) {
        digits = digitsAt(value, scale);
    } else {
        // The kept digits are rounded as one whole number, so a carry crosses the point: 9.96 at 1
        // place keeps "99", the dropped 6 makes it "100", and fromDigits reads 10.0.
        digits = value.whole + value.fraction.left(scale);
        // Half away from zero on the magnitude: only the first dropped digit decides.
        if (value.fraction[scale] >= QLatin1Char('5')) digits = addDigits(digits, u"1");
    }
    const Decimal rounded = fromDigits(value.negative, digits, scale);
    return rounded.text();
}

} // namespace decimal_text
