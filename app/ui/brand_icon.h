#pragma once
// The application's icon, 128 px square, as the pixels the build wrote out of its PNG: the first
// screen shows it without inflating or decoding anything. Null when the bundled pixels are missing
// or malformed.

#include <QImage>

namespace brand_icon {

inline constexpr auto kResource = ":/assets/orvel-icon.argb";

QImage image();

} // namespace brand_icon
