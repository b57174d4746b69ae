#include "ui/status_bar.h"

#include "ui/theme.h"

namespace status_bar {

QColor stripColor(const QWidget *context) {
    switch (theme::currentPlatform()) {
    case theme::Platform::Android: return QColor::fromRgba(theme::kBrand);
    case theme::Platform::IOS: return theme::of(context).color(theme::of(context).colors.surface);
    default: return {};
    }
}

// A phone build would lay the strip over the child here; no phone platform is built, so the
// child stands alone on every platform this program runs on.
QWidget *orvelStatusBar(QWidget *child) { return child; }

} // namespace status_bar
