/*
 * Turns the leave balances into cards and lays them out by hand, without a Qt layout around them.
 * setBalances replaces the cards when the rows differ, and arrange then measures them and, if
 * asked, places them. The height queries call arrange in its measuring mode and a resize calls it
 * in its placing mode, so both follow the same row rule from tilesFor and the reported height
 * matches the placement.
 */
#include "features/leave/leave_balance_tiles.h"

#include "core/base/api.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kGap = 12;

// One tile: a rounded card under its three lines.
class BalanceTile : public QWidget {
public:
    explicit BalanceTile(const Json &balance, QWidget *parent) : QWidget(parent) {
        const JsonValues values(balance);
        const QString name = JsonValues(values.obj("type")).text("name");
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(0);
        auto *title = new QLabel(name, this);
        title->setObjectName(QStringLiteral("balanceName"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        theme::styleLabel(title, [](const theme::Theme &t) { return t.text.titleSmall.withWeight(600); });
        column->addWidget(title);
        column->addSpacing(8);
        auto *available = new QLabel(leave_balance_tiles::available(balance), this);
        available->setObjectName(QStringLiteral("balanceAvailable"));
        available->setTextFormat(Qt::PlainText);
        available->setWordWrap(true);
        theme::styleLabel(available, [](const theme::Theme &t) {
            return t.text.titleLarge.withWeight(600).withColor(t.color(t.colors.primary));
        });
        column->addWidget(available);
        column->addSpacing(4);
        auto *usage = new QLabel(leave_balance_tiles::usage(balance), this);
        usage->setObjectName(QStringLiteral("balanceUsage"));
        usage->setTextFormat(Qt::PlainText);
        usage->setWordWrap(true);
        theme::styleLabel(usage, [](const theme::Theme &t) { return t.text.bodySmall.withSize(12).withColor(t.muted()); });
        column->addWidget(usage);
        // A screen reader gets the three lines as one name, for example "Annual, 12 days
        // available, 3 used · 15 entitled".
        setAccessibleName(name + QStringLiteral(", ") + available->text() + QStringLiteral(", ") + usage->text());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const theme::Theme &t = theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset centres the 1 px pen on whole pixels; without it the outer half of
        // the border would be cut off at the widget's edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(path, t.color(t.colors.surfaceContainerLow));
        painter.setPen(QPen(t.outline(), 1));
        painter.drawPath(path);
    }
};

} // namespace

namespace leave_balance_tiles {

// A width of 800 gives floor(3.07) = 3 tiles of 800 / 3 - 12 = 254.67, and 2000 gives 7, held to
// 4, of 488. The gap is taken off even for a single tile: 420 gives one of 408, while 419 gives
// one of the full 419. A negative width counts as 0.
Row tilesFor(qreal width) {
    if (width < 420) return {1, std::max<qreal>(width, 0)};
    const int perRow = std::clamp(int(std::floor(width / 260)), 1, 4);
    return {perRow, width / perRow - kGap};
}

QString available(const Json &balance) {
    const JsonValues values(balance);
    // A null means the balance is not tracked, which differs from 0: that still reads as days
    // available.
    if (values.value("remaining").is_null()) return QStringLiteral("Untracked balance");
    return values.text("remaining") + QStringLiteral(" days available");
}

QString usage(const Json &balance) {
    const JsonValues values(balance);
    QString text = values.text("used", QStringLiteral("0")) + QStringLiteral(" used");
    if (!values.value("entitled").is_null()) text += QStringLiteral(" · ") + values.text("entitled") + QStringLiteral(" entitled");
    return text;
}

} // namespace leave_balance_tiles

LeaveBalanceTiles::LeaveBalanceTiles(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("leaveBalances"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth and would give the tiles a
    // height that ignores wrapping.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LeaveBalanceTiles::setBalances(const Json &balances) {
    const Json rows = api::rows(balances);
    // Unchanged rows keep their tiles. While there are no tiles the check is passed over, which
    // costs little as there is nothing to delete.
    if (rows == _balances && !_tiles.isEmpty()) return;
    _balances = rows;
    qDeleteAll(_tiles);
    _tiles.clear();
    for (const Json &balance : _balances) {
        auto *tile = new BalanceTile(balance, this);
        tile->setObjectName(QStringLiteral("balanceTile"));
        // A child added to a parent that is already visible stays hidden until it is shown.
        tile->show();
        _tiles.append(tile);
    }
    // New tiles may leave the widget's size as it was, and then no resize event would place them,
    // so they are placed here. updateGeometry then has the parent layout ask for the height again.
    arrange(width(), true);
    updateGeometry();
}

// Five tiles in 800 make lines of three and two. Each tile is 254 wide, rounded down, and starts
// at 0, 267 or 533, rounded from multiples of 266.67, so the fractions do not add up along the
// line.
int LeaveBalanceTiles::arrange(int width, bool apply) const {
    const leave_balance_tiles::Row row = leave_balance_tiles::tilesFor(width);
    const int tileWidth = std::max(1, int(std::floor(row.tileWidth)));
    int y = 0;
    int height = 0;
    for (int start = 0; start < _tiles.size(); start += row.perRow) {
        int lineHeight = 0;
        const int end = std::min<int>(int(_tiles.size()), start + row.perRow);
        // The tallest tile sets the height of its whole line, so cards side by side end level even
        // when one name wraps.
        for (int i = start; i < end; ++i) lineHeight = std::max(lineHeight, _tiles[i]->heightForWidth(tileWidth));
        for (int i = start; i < end && apply; ++i) {
            _tiles[i]->setGeometry(int(std::round((i - start) * (row.tileWidth + kGap))), y, tileWidth, lineHeight);
        }
        // The height stops at the last line's bottom, without the gap that y already includes. Two
        // lines of 90 give 192 while y ends at 204; no tiles give 0.
        height = y + lineHeight;
        y += lineHeight + int(kGap);
    }
    return height;
}

int LeaveBalanceTiles::heightForWidth(int width) const { return arrange(width, false); }

// The hint assumes a width of 640, where tilesFor puts two tiles in a row.
QSize LeaveBalanceTiles::sizeHint() const { return {640, arrange(640, false)}; }

void LeaveBalanceTiles::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width(), true);
}
