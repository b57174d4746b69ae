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

} // namespace decimal_text
