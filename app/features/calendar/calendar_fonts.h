#pragma once
// Font sizes relative to a widget's own font. The theme sizes its fonts in pixels, where a font's
// point size reads as -1: scaling the point size alone warns and leaves the text as it was.

#include <QFont>

namespace calendar_fonts {

// The font at `scale` times its size, in pixels or in points, whichever it is sized in.
QFont scaled(QFont font, qreal scale);

} // namespace calendar_fonts
