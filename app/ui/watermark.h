#pragma once
// The faint tiled watermark a workspace can require over everything the client shows: the user's
// name (and e-mail), a text of the workspace's own and the current time. It never takes pointer
// input and is hidden from assistive technology.

#include "core/base/clock.h"
#include "core/base/json.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace watermark {

// The lines to draw for the "me" record's "user" and "settings"."watermark" maps at a local time;
// empty when the watermark is off or has nothing to say.
QStringList watermarkLines(const Json &user, const Json &settings, const QDateTime &time);

} // namespace watermark

// Paints the lines tiled over an area: tiles of 320 x 170 from the top-left corner, each rotated
// by -24 degrees about its centre, the lines centred on it with a step of 18.
class WatermarkPainter {
public:
    static constexpr int kTileWidth = 320;
    static constexpr int kTileHeight = 170;

    explicit WatermarkPainter(QStringList lines) : _lines(std::move(lines)) {}
    const QStringList &lines() const { return _lines; }
    void paint(QPainter &painter, const QSize &area) const;
    // Whether a painter with other lines must repaint.
    bool shouldRepaint(const WatermarkPainter &old) const { return _lines.join('\n') != old._lines.join('\n'); }
    // The baseline of line i of n, below the tile's centre before rotation.
    static qreal baseline(int index, int count) { return 4 + 18.0 * index - 9.0 * (count - 1); }
    // Top-left corners of the tiles that cover an area, row by row.
    static QList<QPoint> tiles(const QSize &area);

private:
    QStringList _lines;
};

class WorkspaceWatermark : public QWidget {
    Q_OBJECT
public:
    WorkspaceWatermark(Json user, Json settings, Clock &clock = Clock::system(), QWidget *parent = nullptr);

    // New maps from the root: a change of "enabled" or "include_datetime" configures afresh; any
    // other change only redraws with the same time.
    void setMaps(Json user, Json settings);
    QStringList lines() const;
    bool timerRunning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void configure();
    void applicationStateChanged(Qt::ApplicationState state);

    Json _user;
    Json _settings;
    Clock &_clock;
    ClockTimer *_timer;
    QDateTime _now;
};
