#include "ui/icons.h"

#include "ui/accessibility.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <cmath>
#include <functional>
#include <unordered_map>

namespace icons {

namespace {

// Every glyph draws on a 24 x 24 grid with the pen already set (2 units, round caps and joins).
using Draw = std::function<void(QPainter &)>;

void line(QPainter &p, qreal x1, qreal y1, qreal x2, qreal y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }
void polyline(QPainter &p, std::initializer_list<QPointF> points) {
    p.drawPolyline(points.begin(), static_cast<int>(points.size()));
}
void circle(QPainter &p, qreal cx, qreal cy, qreal r) { p.drawEllipse(QPointF(cx, cy), r, r); }
void rounded(QPainter &p, qreal x, qreal y, qreal w, qreal h, qreal r) { p.drawRoundedRect(QRectF(x, y, w, h), r, r); }
void filled(QPainter &p, const QPainterPath &path) { p.fillPath(path, p.pen().color()); }

QPainterPath star() {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const qreal radius = i % 2 == 0 ? 9.5 : 4.2;
        const QPointF point(12 + radius * std::cos(angle), 12.6 + radius * std::sin(angle));
        if (i == 0) path.moveTo(point);
        else path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

QPainterPath phone() {
    QPainterPath path;
    path.moveTo(6.6, 3.5);
    path.lineTo(9.2, 3.5);
    path.lineTo(10.6, 7.8);
    path.lineTo(8.4, 9.6);
    path.cubicTo(9.4, 11.9, 12.1, 14.6, 14.4, 15.6);
    path.lineTo(16.2, 13.4);
    path.lineTo(20.5, 14.8);
    path.lineTo(20.5, 17.4);
    path.cubicTo(20.5, 19.1, 19.1, 20.5, 17.4, 20.5);
    path.cubicTo(10.2, 20.1, 3.9, 13.8, 3.5, 6.6);
    path.cubicTo(3.5, 4.9, 4.9, 3.5, 6.6, 3.5);
    path.closeSubpath();
    return path;
}

const std::unordered_map<char32_t, Draw> &table() {
    static const std::unordered_map<char32_t, Draw> glyphs{
        {kPerson, [](QPainter &p) { circle(p, 12, 8, 4); p.drawArc(QRectF(4.5, 14, 15, 12), 0, 180 * 16); }},
        {kGroup, [](QPainter &p) {
             circle(p, 9, 8.5, 3.5);
             p.drawArc(QRectF(2.5, 14.5, 13, 10), 0, 180 * 16);
             p.drawArc(QRectF(13.5, 5, 7, 7), -90 * 16, 250 * 16);
             p.drawArc(QRectF(14.5, 14.5, 8, 10), 0, 100 * 16);
         }},
        {kStar, [](QPainter &p) { p.drawPath(star()); }},
        {kStarFilled, [](QPainter &p) { p.drawPath(star()); filled(p, star()); }},
        {kArrange, [](QPainter &p) {
             polyline(p, {{7, 9}, {7, 20}}); polyline(p, {{3.5, 12.5}, {7, 9}, {10.5, 12.5}});
             polyline(p, {{17, 4}, {17, 15}}); polyline(p, {{13.5, 11.5}, {17, 15}, {20.5, 11.5}});
         }},
        {kCart, [](QPainter &p) {
             polyline(p, {{3, 4}, {5.5, 4}, {8, 15.5}, {18, 15.5}, {20, 7.5}, {6.4, 7.5}});
             circle(p, 9, 19.5, 1.2); circle(p, 17, 19.5, 1.2);
         }},
        {kSend, [](QPainter &p) {
             QPainterPath path; path.moveTo(4, 4.5); path.lineTo(20.5, 12); path.lineTo(4, 19.5); path.lineTo(6.5, 12);
             path.closeSubpath(); p.drawPath(path); line(p, 6.5, 12, 12, 12);
         }},
        {kSearch, [](QPainter &p) { circle(p, 10.5, 10.5, 6); line(p, 15, 15, 20, 20); }},
        {kTrendUp, [](QPainter &p) { polyline(p, {{3.5, 17}, {9, 11.5}, {13, 15}, {20, 8}}); polyline(p, {{15, 8}, {20, 8}, {20, 13}}); }},
        {kChevronRight, [](QPainter &p) { polyline(p, {{9.5, 5.5}, {16, 12}, {9.5, 18.5}}); }},
        {kRetry, [](QPainter &p) {
             p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, -300 * 16);
             polyline(p, {{15.5, 3.8}, {16.2, 7.4}, {12.6, 8.2}});
         }},
        {kQrCode, [](QPainter &p) {
             rounded(p, 4, 4, 6, 6, 1); rounded(p, 14, 4, 6, 6, 1); rounded(p, 4, 14, 6, 6, 1);
             line(p, 14, 14, 14, 14.01); line(p, 17, 17, 17, 17.01); line(p, 20, 20, 20, 20.01);
             line(p, 20, 14, 20, 14.01); line(p, 14, 20, 14, 20.01);
         }},
        {kProjects, [](QPainter &p) {
             rounded(p, 3.5, 4.5, 17, 15, 2); line(p, 9.5, 4.5, 9.5, 19.5); line(p, 15, 4.5, 15, 19.5);
         }},
        {kPhone, [](QPainter &p) { p.drawPath(phone()); }},
        {kAttach, [](QPainter &p) {
             QPainterPath path; path.moveTo(16.5, 8); path.lineTo(9.5, 15); path.cubicTo(8.2, 16.3, 10.2, 18.3, 11.5, 17);
             path.lineTo(18.5, 10); path.cubicTo(21, 7.5, 17, 3.5, 14.5, 6); path.lineTo(7, 13.5);
             path.cubicTo(3.2, 17.3, 9, 23.1, 12.8, 19.3); path.lineTo(19, 13); p.drawPath(path);
         }},
        {kMenu, [](QPainter &p) { line(p, 4, 7, 20, 7); line(p, 4, 12, 20, 12); line(p, 4, 17, 20, 17); }},
        {kMail, [](QPainter &p) { rounded(p, 3, 5, 18, 14, 2); polyline(p, {{3.5, 7}, {12, 13}, {20.5, 7}}); }},
        {kWarning, [](QPainter &p) {
             QPainterPath path; path.moveTo(12, 3.5); path.lineTo(21, 19.5); path.lineTo(3, 19.5); path.closeSubpath();
             p.drawPath(path); line(p, 12, 9.5, 12, 13.5); line(p, 12, 16.5, 12, 16.51);
         }},
        {kGift, [](QPainter &p) {
             rounded(p, 4, 8, 16, 4, 1); rounded(p, 5, 12, 14, 8, 1); line(p, 12, 8, 12, 20);
             p.drawArc(QRectF(7, 4, 5, 4.5), 0, 250 * 16); p.drawArc(QRectF(12, 4, 5, 4.5), -70 * 16, 250 * 16);
         }},
        {kDocument, [](QPainter &p) {
             polyline(p, {{14, 3.5}, {6.5, 3.5}, {5.5, 4.5}, {5.5, 19.5}, {6.5, 20.5}, {17.5, 20.5}, {18.5, 19.5}, {18.5, 8}, {14, 3.5}});
             polyline(p, {{14, 3.5}, {14, 8}, {18.5, 8}}); line(p, 9, 12.5, 15, 12.5); line(p, 9, 16, 15, 16);
         }},
        {kFolder, [](QPainter &p) {
             polyline(p, {{3.5, 18}, {3.5, 6}, {4.5, 5}, {9.5, 5}, {11.5, 7.5}, {19.5, 7.5}, {20.5, 8.5}, {20.5, 18}, {19.5, 19}, {4.5, 19}, {3.5, 18}});
             line(p, 3.5, 10.5, 20.5, 10.5);
         }},
        {kReceipt, [](QPainter &p) {
             polyline(p, {{5.5, 3.5}, {5.5, 20.5}, {8.5, 18.5}, {12, 20.5}, {15.5, 18.5}, {18.5, 20.5}, {18.5, 3.5}, {5.5, 3.5}});
             line(p, 9, 8.5, 15, 8.5); line(p, 9, 12.5, 15, 12.5);
         }},
        {kQuote, [](QPainter &p) {
             rounded(p, 4, 5, 16, 12, 2); polyline(p, {{8, 17}, {8, 20.5}, {12, 17}});
             line(p, 8, 9.5, 16, 9.5); line(p, 8, 13, 13, 13);
         }},
        {kImage, [](QPainter &p) {
             rounded(p, 3.5, 4.5, 17, 15, 2); circle(p, 9, 9.5, 1.6);
             polyline(p, {{4, 17.5}, {9.5, 12.5}, {13, 15.5}, {15.5, 13}, {20, 17}});
         }},
        {kOpenExternal, [](QPainter &p) {
             polyline(p, {{11, 4.5}, {6, 4.5}, {4.5, 6}, {4.5, 18}, {6, 19.5}, {18, 19.5}, {19.5, 18}, {19.5, 13}});
             polyline(p, {{14.5, 4.5}, {19.5, 4.5}, {19.5, 9.5}}); line(p, 19.5, 4.5, 11.5, 12.5);
         }},
        {kEditForm, [](QPainter &p) {
             polyline(p, {{11, 20}, {5.5, 20}, {4.5, 19}, {4.5, 5}, {5.5, 4}, {16.5, 4}, {17.5, 5}, {17.5, 9}});
             line(p, 8, 8.5, 14, 8.5); line(p, 8, 12, 12, 12);
             polyline(p, {{13.5, 20.5}, {14, 18}, {19.5, 12.5}, {21.5, 14.5}, {16, 20}, {13.5, 20.5}});
         }},
        {kContacts, [](QPainter &p) {
             rounded(p, 4.5, 3.5, 15, 17, 2); circle(p, 12, 10, 2.6); p.drawArc(QRectF(7.5, 14, 9, 7), 0, 180 * 16);
         }},
        {kChat, [](QPainter &p) {
             QPainterPath path; path.moveTo(12, 3.8); path.cubicTo(16.8, 3.8, 20.5, 7.3, 20.5, 11.8);
             path.cubicTo(20.5, 16.3, 16.8, 19.8, 12, 19.8); path.cubicTo(10.6, 19.8, 9.3, 19.5, 8.1, 19);
             path.lineTo(3.8, 20.2); path.lineTo(5, 16.2); path.cubicTo(4, 14.9, 3.5, 13.4, 3.5, 11.8);
             path.cubicTo(3.5, 7.3, 7.2, 3.8, 12, 3.8); p.drawPath(path);
         }},
        {kClose, [](QPainter &p) { line(p, 6, 6, 18, 18); line(p, 18, 6, 6, 18); }},
        {kDismissCircle, [](QPainter &p) { circle(p, 12, 12, 8.5); line(p, 9, 9, 15, 15); line(p, 15, 9, 9, 15); }},
        {kCheckCircle, [](QPainter &p) { circle(p, 12, 12, 8.5); polyline(p, {{8, 12.3}, {10.8, 15}, {16, 9.5}}); }},
        {kMoments, [](QPainter &p) {
             circle(p, 12, 12, 8.5); circle(p, 12, 12, 3.5);
             line(p, 12, 3.5, 12, 8.5); line(p, 20.1, 9.4, 15.3, 11); line(p, 5, 17, 9, 14);
         }},
        {kCalendar, [](QPainter &p) {
             rounded(p, 3.5, 5, 17, 15.5, 2); line(p, 3.5, 10, 20.5, 10); line(p, 8, 3, 8, 6.5); line(p, 16, 3, 16, 6.5);
         }},
        {kBookmark, [](QPainter &p) {
             polyline(p, {{6.5, 20.5}, {6.5, 4.5}, {7.5, 3.5}, {16.5, 3.5}, {17.5, 4.5}, {17.5, 20.5}, {12, 16.5}, {6.5, 20.5}});
         }},
        {kApproval, [](QPainter &p) {
             rounded(p, 5, 4.5, 14, 16, 2); rounded(p, 9, 3, 6, 3, 1); polyline(p, {{8.8, 13}, {11, 15.2}, {15.5, 10.5}});
         }},
        {kArrowUp, [](QPainter &p) { line(p, 12, 19.5, 12, 4.5); polyline(p, {{6, 10.5}, {12, 4.5}, {18, 10.5}}); }},
        {kBack, [](QPainter &p) { line(p, 19.5, 12, 4.5, 12); polyline(p, {{10.5, 6}, {4.5, 12}, {10.5, 18}}); }},
        {kArrowDown, [](QPainter &p) { line(p, 12, 4.5, 12, 19.5); polyline(p, {{6, 13.5}, {12, 19.5}, {18, 13.5}}); }},
        {kApps, [](QPainter &p) {
             rounded(p, 4, 4, 6.5, 6.5, 1.5); rounded(p, 13.5, 4, 6.5, 6.5, 1.5);
             rounded(p, 4, 13.5, 6.5, 6.5, 1.5); rounded(p, 13.5, 13.5, 6.5, 6.5, 1.5);
         }},
        {kDownload, [](QPainter &p) {
             line(p, 12, 3.5, 12, 15); polyline(p, {{7, 10}, {12, 15}, {17, 10}}); line(p, 5, 20, 19, 20);
         }},
        {kLock, [](QPainter &p) {
             rounded(p, 5, 10.5, 14, 10, 2); p.drawArc(QRectF(8, 4, 8, 13), 0, 180 * 16); line(p, 8, 10.5, 8, 10.4);
             line(p, 16, 10.5, 16, 10.4); line(p, 12, 14.5, 12, 16.5);
         }},
        {kEye, [](QPainter &p) {
             QPainterPath path; path.moveTo(2.5, 12); path.quadTo(12, 2.5, 21.5, 12); path.quadTo(12, 21.5, 2.5, 12);
             p.drawPath(path); circle(p, 12, 12, 3);
         }},
        {kEyeOff, [](QPainter &p) {
             QPainterPath path; path.moveTo(2.5, 12); path.quadTo(12, 2.5, 21.5, 12); path.quadTo(12, 21.5, 2.5, 12);
             p.drawPath(path); circle(p, 12, 12, 3); line(p, 4, 4, 20, 20);
         }},
        {kWallet, [](QPainter &p) {
             rounded(p, 3.5, 6, 17, 13.5, 2); polyline(p, {{5, 6}, {15.5, 3.5}, {16.5, 4.2}, {16.5, 6}});
             rounded(p, 14, 11, 6.5, 4, 1);
         }},
        {kBell, [](QPainter &p) {
             QPainterPath path; path.moveTo(5, 17); path.lineTo(19, 17); path.cubicTo(17.5, 15.5, 17.5, 14, 17.5, 10.5);
             path.cubicTo(17.5, 7, 15, 4.5, 12, 4.5); path.cubicTo(9, 4.5, 6.5, 7, 6.5, 10.5);
             path.cubicTo(6.5, 14, 6.5, 15.5, 5, 17); path.closeSubpath(); p.drawPath(path);
             p.drawArc(QRectF(9.8, 17.6, 4.4, 3.6), 180 * 16, 180 * 16);
         }},
        {kCheckAll, [](QPainter &p) {
             polyline(p, {{2.5, 12.5}, {6.5, 16.5}, {14, 8}}); polyline(p, {{10.5, 15.5}, {11.5, 16.5}, {21.5, 7.5}});
         }},
        {kSignOut, [](QPainter &p) {
             polyline(p, {{10, 4.5}, {6, 4.5}, {4.5, 6}, {4.5, 18}, {6, 19.5}, {10, 19.5}});
             line(p, 9.5, 12, 20, 12); polyline(p, {{16, 8}, {20, 12}, {16, 16}});
         }},
        {kSettings, [](QPainter &p) {
             circle(p, 12, 12, 3);
             QPainterPath gear;
             for (int i = 0; i < 16; ++i) {
                 const qreal angle = i * M_PI / 8 + M_PI / 16;
                 const qreal radius = (i / 2) % 2 == 0 ? 8.6 : 6.6;
                 const QPointF point(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
                 if (i == 0) gear.moveTo(point);
                 else gear.lineTo(point);
             }
             gear.closeSubpath(); p.drawPath(gear);
         }},
        {kAdd, [](QPainter &p) { line(p, 12, 5, 12, 19); line(p, 5, 12, 19, 12); }},
        {kBellOff, [](QPainter &p) {
             QPainterPath path; path.moveTo(17.5, 13); path.lineTo(17.5, 10.5); path.cubicTo(17.5, 7.2, 15, 4.5, 12, 4.5);
             path.cubicTo(10.6, 4.5, 9.3, 5.1, 8.3, 6.1); p.drawPath(path);
             polyline(p, {{6.6, 9}, {6.5, 14.5}, {5, 17}, {15, 17}});
             p.drawArc(QRectF(9.5, 16, 5, 4), 180 * 16, 180 * 16); line(p, 4, 4, 20, 20);
         }},
        {kCheckmark, [](QPainter &p) { polyline(p, {{5, 12.5}, {9.5, 17}, {19, 7}}); }},
        {kNote, [](QPainter &p) {
             polyline(p, {{13, 20.5}, {5.5, 20.5}, {4.5, 19.5}, {4.5, 4.5}, {5.5, 3.5}, {16.5, 3.5}, {17.5, 4.5}, {17.5, 9}});
             line(p, 8, 8, 14, 8); line(p, 8, 12, 12, 12); polyline(p, {{13.5, 19.5}, {14, 16.5}, {19.5, 11}, {21.5, 13}, {16, 18.5}, {13.5, 19.5}});
         }},
    };
    return glyphs;
}

void placeholder(QPainter &p) { rounded(p, 5, 5, 14, 14, 3); }

// Prepares the painter to draw on the 24-unit grid inside the box.
void onGrid(QPainter &painter, const QRectF &box, const QColor &color, qreal strokeUnits = 2.0) {
    const qreal side = qMin(box.width(), box.height());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    // Strokes a little heavier at small sizes keep the glyph legible.
    const qreal stroke = side <= 16 ? strokeUnits * 1.15 : strokeUnits * (side >= 32 ? 0.85 : 1.0);
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

} // namespace

bool has(char32_t codePoint) { return table().count(codePoint) > 0; }

void paint(QPainter &painter, char32_t codePoint, const QRectF &box, const QColor &color) {
    painter.save();
    onGrid(painter, box, color);
    const auto found = table().find(codePoint);
    if (found != table().end()) found->second(painter);
    else placeholder(painter);
    painter.restore();
}

QPixmap pixmap(char32_t codePoint, qreal size, const QColor &color, qreal devicePixelRatio) {
    const int side = qCeil(size * devicePixelRatio);
    QPixmap image(side, side);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, codePoint, QRectF(0, 0, size, size), color);
    return image;
}

QIcon icon(char32_t codePoint, qreal size, const QColor &color) {
    QIcon result;
    result.addPixmap(pixmap(codePoint, size, color, 1.0));
    result.addPixmap(pixmap(codePoint, size, color, 2.0));
    return result;
}

void paintSticker(QPainter &painter, const QRectF &square, const QColor &color) {
    const qreal s = qMin(square.width(), square.height());
    const qreal a = 0.11 * s, r = 0.2 * s, e = s - a, d = e - 0.34 * s, f = 0.06 * s;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    painter.setPen(QPen(color, 0.085 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // The sheet with its peeled corner; arcs go clockwise on screen.
    QPainterPath sheet;
    sheet.moveTo(a + r, a);
    sheet.lineTo(e - r, a);
    sheet.arcTo(QRectF(e - 2 * r, a, 2 * r, 2 * r), 90, -90);
    sheet.lineTo(e, d);
    sheet.lineTo(d, e);
    sheet.lineTo(a + r, e);
    sheet.arcTo(QRectF(a, e - 2 * r, 2 * r, 2 * r), 270, -90);
    sheet.lineTo(a, a + r);
    sheet.arcTo(QRectF(a, a, 2 * r, 2 * r), 180, -90);
    painter.drawPath(sheet);
    // The fold, its arc counter-clockwise.
    QPainterPath fold;
    fold.moveTo(e, d);
    fold.lineTo(d + f, d);
    fold.arcTo(QRectF(d, d, 2 * f, 2 * f), 90, 90);
    fold.lineTo(d, e);
    painter.drawPath(fold);
    painter.restore();
}

void paintEndCall(QPainter &painter, const QRectF &square, const QColor &color) {
    painter.save();
    painter.translate(square.center());
    painter.rotate(-135);
    painter.translate(-square.center());
    paint(painter, kPhone, square, color);
    painter.restore();
}

} // namespace icons

IconView::IconView(char32_t codePoint, qreal size, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), _codePoint(codePoint), _size(size), _color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    accessibility::hide(this); // decorative: the text beside it says what it means
}

void IconView::setCodePoint(char32_t codePoint) {
    _codePoint = codePoint;
    update();
}

void IconView::setColor(std::optional<QColor> color) {
    _color = color;
    update();
}

void IconView::setIconSize(qreal size) {
    _size = size;
    updateGeometry();
    update();
}

qreal IconView::iconSize() const { return _size > 0 ? _size : theme::of(this).icon.size; }

QColor IconView::color() const { return _color.value_or(theme::of(this).icon.color); }

QSize IconView::sizeHint() const {
    const int side = qCeil(iconSize());
    return {side, side};
}

void IconView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const qreal side = iconSize();
    icons::paint(painter, _codePoint, QRectF((width() - side) / 2, (height() - side) / 2, side, side), color());
}

OrvelStickerIcon::OrvelStickerIcon(QWidget *parent) : IconView(0, 0, std::nullopt, parent) {}

void OrvelStickerIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const qreal side = iconSize();
    QColor ink = color();
    icons::paintSticker(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), ink);
}

OrvelMentionIcon::OrvelMentionIcon(qreal size, QWidget *parent) : IconView(0, size, std::nullopt, parent) {}

void OrvelMentionIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal side = iconSize();
    theme::TextStyle style;
    style.size = side;
    style.height = 1;
    style.ownFamilyOnly = true;
    painter.setFont(theme::font(style)); // never scaled by the text-size setting
    painter.setPen(color());
    painter.drawText(QRectF((width() - side) / 2, (height() - side) / 2, side, side), Qt::AlignCenter, QStringLiteral("@"));
}

OrvelEndCallIcon::OrvelEndCallIcon(qreal size, std::optional<QColor> color, QWidget *parent)
    : IconView(icons::kPhone, size, color, parent) {}

void OrvelEndCallIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const qreal side = iconSize();
    icons::paintEndCall(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), color());
}
