#include "ui/login_backdrop.h"

#include "ui/image_loader.h"
#include "ui/theme.h"

#include <QPainter>

DesktopLoginBackdrop::DesktopLoginBackdrop(QWidget *parent) : QWidget(parent), _image(image_loader::bundledImage(kImage)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every pixel is painted, the solid colour first: what lies under it (the window's background,
    // the app's themed fill) is then not painted at all, two full-window fills fewer per frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void DesktopLoginBackdrop::paintEvent(QPaintEvent *) {
    const bool dark = theme::of(this).isDark();
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(dark ? 0xFF673126 : 0xFFC15B47));
    if (_image.isNull()) return;
    painter.save();
    QRectF area(rect());
    if (_turn) {
        painter.translate(area.center());
        painter.rotate(90);
        painter.translate(-area.center().y(), -area.center().x());
        area = QRectF(0, 0, height(), width());
    }
    const QSizeF cover = QSizeF(_image.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(area.center().x() - cover.width() / 2, area.center().y() - cover.height() / 2, cover.width(), cover.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, _image);
    if (dark) {
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.fillRect(target, QColor::fromRgba(0xFF888888));
    }
    painter.restore();
}
