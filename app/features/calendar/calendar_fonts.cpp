/*
 * Scales the pixel size when the font has one, otherwise its point size, and never goes below one
 * pixel.
 */
#include "features/calendar/calendar_fonts.h"

#include <QtGlobal>

namespace calendar_fonts {

QFont scaled(QFont font, qreal scale) {
    if (font.pixelSize() > 0) {
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * scale)));
    } else if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    return font;
}

} // namespace calendar_fonts
