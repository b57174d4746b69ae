/*
 * Builds a few lines of text from two JSON maps and paints them faintly, slanted and tiled over a
 * widget. paintEvent() works the lines out anew from the maps and the stored time _now, so a
 * change needs only new members and update(). configure() takes the time and is the one place that
 * starts the timer; the constructor, setMaps() and a return to the active state go through it.
 * Each tick then renews _now and repaints.
 */
#include "ui/watermark.h"

#include "ui/theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTimeZone>

namespace {

// True only for the boolean true or a number equal to 1. A string such as "true", the number 2, a
// missing key or a map that is no object all count as off.
bool flag(const Json &map, const char *key) {
    if (!map.is_object()) return false;
    const auto found = map.find(key);
    if (found == map.end()) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) return found->get<double>() == 1;
    return false;
}

QString text(const Json &map, const char *key) {
    if (!map.is_object()) return {};
    const auto found = map.find(key);
    if (found == map.end() || !found->is_string()) return {};
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

namespace watermark {

QStringList watermarkLines(const Json &user, const Json &settings, const QDateTime &time) {
    if (!flag(settings, "enabled")) return {};
    const QString name = text(user, "name");
    const QString email = text(user, "email");
    // The email stands in for a missing name, whatever include_email says. With that flag on and
    // both present, they are joined by a middle dot.
    QString identity = name.isEmpty() ? email : name;
    if (flag(settings, "include_email") && !name.isEmpty() && !email.isEmpty()) {
        identity = name + QStringLiteral(" \u00B7 ") + email;
    }
    QStringList lines;
    const QString own = text(settings, "text").trimmed();
    if (!own.isEmpty()) lines << own;
    if (!identity.isEmpty()) lines << identity;
    if (flag(settings, "include_datetime")) lines << time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return lines;
}

} // namespace watermark

// Lists top left corners, partly covered tiles included: an area 2.5 tiles wide has columns at 0,
// 1 and 2 tile widths. An empty area has none.
QList<QPoint> WatermarkPainter::tiles(const QSize &area) {
    QList<QPoint> result;
    for (int y = 0; y < area.height(); y += kTileHeight) {
        for (int x = 0; x < area.width(); x += kTileWidth) result << QPoint(x, y);
    }
    return result;
}

void WatermarkPainter::paint(QPainter &painter, const QSize &area) const {
    if (_lines.isEmpty()) return;
    theme::TextStyle style;
    style.size = 14;
    style.weight = 500;
    const QFont font = theme::font(style);
    QColor ink = QColor::fromRgba(0xFF6F6F6F);
    ink.setAlphaF(0.12);
    painter.setFont(font);
    painter.setPen(ink);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF metrics(font);
    const int count = static_cast<int>(_lines.size());
    for (const QPoint &tile : tiles(area)) {
        painter.save();
        // The clip is set before the rotation, so it stays an upright tile and cuts text that
        // would run into the next one. save() and restore() keep the shifts and turns from adding
        // up from tile to tile.
        painter.setClipRect(QRect(tile, QSize(kTileWidth, kTileHeight)));
        painter.translate(tile.x() + kTileWidth / 2.0, tile.y() + kTileHeight / 2.0);
        painter.rotate(-24);
        for (int i = 0; i < count; ++i) {
            const qreal width = metrics.horizontalAdvance(_lines[i]);
            painter.drawText(QPointF(-width / 2, baseline(i, count)), _lines[i]);
        }
        painter.restore();
    }
}

WorkspaceWatermark::WorkspaceWatermark(Json user, Json settings, Clock &clock, QWidget *parent)
    : QWidget(parent), _user(std::move(user)), _settings(std::move(settings)), _clock(clock),
      _timer(clock.createTimer(this)) {
    setObjectName(QStringLiteral("workspace-watermark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(_timer, &ClockTimer::timeout, this, [this] {
        _now = _clock.now().toLocalTime();
        update();
    });
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, &WorkspaceWatermark::applicationStateChanged);
    }
    configure();
}

void WorkspaceWatermark::setMaps(Json user, Json settings) {
    // Compared before the moves below overwrite _settings. Other changes need only the repaint, so
    // they leave a running timer alone.
    const bool reconfigure = flag(settings, "enabled") != flag(_settings, "enabled") ||
                             flag(settings, "include_datetime") != flag(_settings, "include_datetime");
    _user = std::move(user);
    _settings = std::move(settings);
    if (reconfigure) configure();
    update();
}

QStringList WorkspaceWatermark::lines() const { return watermark::watermarkLines(_user, _settings, _now); }

bool WorkspaceWatermark::timerRunning() const { return _timer->isActive(); }

void WorkspaceWatermark::configure() {
    _timer->stop();
    _now = _clock.now().toLocalTime();
    if (!flag(_settings, "enabled")) return;
    if (flag(_settings, "include_datetime")) _timer->start(std::chrono::seconds(60));
}

void WorkspaceWatermark::applicationStateChanged(Qt::ApplicationState state) {
    // The inactive state matches neither branch, so the timer goes on while the application is
    // merely out of focus.
    if (state == Qt::ApplicationActive) {
        configure();
        update();
    } else if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden) {
        _timer->stop(); // the time shown stays until the next resume
    }
}

void WorkspaceWatermark::paintEvent(QPaintEvent *) {
    const QStringList current = lines();
    if (current.isEmpty()) return;
    QPainter painter(this);
    WatermarkPainter(current).paint(painter, size());
}
