#pragma once
// Decimal numbers as the user types them and as money travels: an optional sign, digits and at
// most one point, nothing else. Every check of an amount goes through here, never through a
// floating-point parser, which would take "inf", "nan", "1e3" or "0x10" and turn them into values
// that JSON cannot carry (a non-finite number is written as null) or that nobody typed.

#include <QString>
#include <QStringView>
#include <optional>

namespace decimal_text {

struct Decimal {
    // Never set for zero, so "-0" and "0" are the same number.
    bool negative = false;
    // The whole part without leading zeros ("0" when there is none).
    QString whole;
    // The digits after the point as typed (trailing zeros kept: they carry the precision); empty
    // when there is no point or nothing after it.
    QString fraction;

    bool isZero() const;
    // The canonical text: "-" when negative, the whole part, then "." and the fraction when there
    // is one ("+007.50" is "7.50", ".5" is "0.5", "3." is "3").
    QString text() const;
};

// Reads blanks, an optional "+" or "-", then either digits with an optional point and more digits,
// or a point followed by digits, then blanks. Anything else (empty text, a lone point or sign,
// exponents, grouping, "inf", "nan", non-ASCII digits) gives none.
std::optional<Decimal> parse(QStringView text);

// Exact arithmetic on any size and scale: the result carries the larger fraction of the two
// (0.10 + 0.2 is 0.30), so nothing is rounded and nothing is lost.
Decimal add(const Decimal &a, const Decimal &b);
Decimal subtract(const Decimal &a, const Decimal &b);
// Negative when a < b, zero when equal (1.50 equals 1.5), positive when a > b.
int compare(const Decimal &a, const Decimal &b);

// The value written with exactly `places` digits after the point (none and no point for 0):
// zeros are appended to a shorter fraction; a longer one is rounded half away from zero
// ("2.345" at 2 is "2.35", "-2.345" is "-2.35"). A value that rounds to zero has no sign.
QString fixed(const Decimal &value, int places);

} // namespace decimal_text
