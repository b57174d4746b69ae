#pragma once
// The status chip of a request: its label (requester::requesterStatus) in a small rounded label,
// red for "rejected", green for "approved", "completed" and "reviewed", the theme's primary colour
// for every other status; the text in that colour on a fill of it at 8%.

#include <QColor>
#include <QLabel>
#include <QString>

namespace theme {
struct Theme;
}

namespace request_status {
inline constexpr QRgb kRejected = 0xFFD32F2F;
inline constexpr QRgb kDone = 0xFF388E3C;
// The chip's colour of a status in a theme.
QColor color(const QString &status, const theme::Theme &theme);
} // namespace request_status

class RequestStatus : public QLabel {
    Q_OBJECT
public:
    explicit RequestStatus(QString status, QWidget *parent = nullptr);

    const QString &status() const { return _status; }
    // The colour drawn now (the theme's at the chip).
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _status;
};
