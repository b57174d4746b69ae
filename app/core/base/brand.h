#pragma once
// The brand colour, for everything that draws or names it: the theme and its controls, and the
// colours handed to the platform's notifications.

#include <QRgb>

namespace brand {

inline constexpr QRgb kColor = 0xFFD54C48;

} // namespace brand
