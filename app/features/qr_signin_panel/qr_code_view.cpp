#include "features/qr_signin_panel/qr_code_view.h"

#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace qr_code {

Matrix encode(const QString &text) {
    if (text.isEmpty()) return {};
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the generator pick the smallest symbol that holds the data.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_L),
        &QRcode_free);
    if (!code || code->width <= 0) return {};
    Matrix matrix;
    matrix.side = code->width;
    matrix.dark.resize(static_cast<size_t>(code->width) * code->width);
    for (size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

} // namespace qr_code

QrCodeView::QrCodeView(int side, int quietZone, QWidget *parent) : QWidget(parent), _quietZone(quietZone) {
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(side, side);
}

void QrCodeView::setText(const QString &text) {
    if (text == _text) return;
    _text = text;
    _matrix = qr_code::encode(text);
    update();
}

void QrCodeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (_matrix.empty()) return;
    const QRect area = rect().adjusted(_quietZone, _quietZone, -_quietZone, -_quietZone);
    // Whole device pixels per module keep the edges sharp for the phone's camera.
    const qreal ratio = devicePixelRatioF();
    const int available = qRound(qMin(area.width(), area.height()) * ratio);
    const int module = qMax(1, available / _matrix.side);
    const qreal drawn = module * _matrix.side / ratio;
    const QPointF origin(area.center().x() + 0.5 - drawn / 2, area.center().y() + 0.5 - drawn / 2);
    const qreal step = module / ratio;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kModuleColor));
    for (int y = 0; y < _matrix.side; ++y) {
        for (int x = 0; x < _matrix.side; ++x) {
            if (_matrix.at(x, y)) painter.drawRect(QRectF(origin.x() + x * step, origin.y() + y * step, step, step));
        }
    }
}
