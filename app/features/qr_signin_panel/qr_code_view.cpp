#include "features/qr_signin_panel/qr_code_view.h"

#include <QPainter>
#include <cmath>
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
    // The modules fill the square inside the quiet zone exactly. Each module edge falls on a whole
    // device pixel, so neighbouring modules differ by one pixel at most and every edge stays sharp
    // for the phone's camera.
    const qreal ratio = devicePixelRatioF();
    const QRectF area = QRectF(rect()).adjusted(_quietZone, _quietZone, -_quietZone, -_quietZone);
    const qreal side = qMin(area.width(), area.height()) * ratio;
    const QPointF origin(area.center().x() - side / ratio / 2, area.center().y() - side / ratio / 2);
    const auto edge = [&](int module) { return std::round(module * side / _matrix.side) / ratio; };
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor dark = QColor::fromRgba(kModuleColor);
    for (int y = 0; y < _matrix.side; ++y) {
        const qreal top = origin.y() + edge(y);
        const qreal height = edge(y + 1) - edge(y);
        // One rectangle per run of dark modules in the row.
        for (int x = 0; x < _matrix.side;) {
            if (!_matrix.at(x, y)) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < _matrix.side && _matrix.at(x, y)) ++x;
            painter.fillRect(QRectF(origin.x() + edge(first), top, edge(x) - edge(first), height), dark);
        }
    }
}
