#pragma once
// A QR code of a text: square modules and finder patterns in one dark colour on white. The modules
// fill the square inside the quiet zone, each edge on a whole device pixel.

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

namespace qr_code {

// The modules of a QR code, row by row, true for dark.
struct Matrix {
    int side = 0;
    std::vector<bool> dark;

    bool at(int x, int y) const { return dark[static_cast<size_t>(y) * side + x]; }
    bool empty() const { return side == 0; }
};

// Encodes the text as UTF-8 bytes with the generator's defaults (smallest version, level L). An
// empty matrix when the text is empty or too long for a QR code.
Matrix encode(const QString &text);

} // namespace qr_code

class QrCodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kModuleColor = 0xFF202938;

    // `side` is the whole square, `quietZone` the white margin inside it (logical pixels).
    explicit QrCodeView(int side = 216, int quietZone = 16, QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return _text; }
    const qr_code::Matrix &matrix() const { return _matrix; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _quietZone;
    QString _text;
    qr_code::Matrix _matrix;
};
