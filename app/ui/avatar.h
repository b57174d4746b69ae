#pragma once
// The round picture of a person or a group: the network image when there is one, else the
// initials (a person) or the member mosaic (a group), with a presence dot for people.

#include "core/base/json.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class ImageLoader;
class QPainter;
namespace theme {
struct Theme;
}

namespace avatar {
// One cell of a group's mosaic.
struct Member {
    QString initials;          // "avatar_initials": its first character is drawn, "?" without one
    std::optional<double> hue; // "avatar_hue" in degrees
    QImage image;              // the member's picture once loaded
};
// What an avatar shows, for the widget and for list rows that paint avatars without one.
struct Look {
    QString name;
    bool group = false;
    std::vector<Member> members; // at most four are drawn
    QImage image;                // the network picture once loaded
    bool desktop = true;         // the desktop layout's muted colours
};
// Paints the avatar filling the circle.
void paint(QPainter &painter, const QRectF &circle, const Look &look, const theme::Theme &theme);
// Paints a presence dot filling the square: the colour inside a 2 px ring of the surface colour.
void paintPresenceDot(QPainter &painter, const QRectF &square, const QColor &color, const theme::Theme &theme);
// The side of the presence dot of an avatar of the diameter.
int presenceDotSide(qreal diameter);
} // namespace avatar

class OrvelAvatar : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool group = false;
        Json members = Json::array(); // member maps: "avatar_initials", "avatar_url", "avatar_hue"
        qreal size = 40;
        std::optional<QString> presence = std::nullopt;
        ImageLoader *loader = nullptr; // none: the application's loader
    };

    OrvelAvatar(QString name, QString avatarUrl, Options options, QWidget *parent = nullptr);

    // The diameter drawn: a requested 46 is drawn at 32 on the desktop layout.
    qreal diameter() const;
    QString initials() const;
    // The accent colour: brand red for a person, one of four by the name for a group.
    QColor accent() const;
    // Whether the network image is shown (it loaded).
    bool showsImage() const { return !_image.isNull(); }
    // The presence dot, or null when none is shown.
    QWidget *presenceDot() const { return _dot; }
    // The members drawn in the mosaic (at most four).
    int mosaicCells() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void relayout();
    void startLoading();

    QString _name;
    QString _avatarUrl;
    Options _options;
    QImage _image;
    std::vector<QImage> _memberImages;
    QWidget *_dot = nullptr;
    bool _loadStarted = false;
};

namespace avatar {
// The first user-perceived characters of the first two words, upper-cased.
QString initials(const QString &name);
// The colour of a presence value, or none for anything but the four known values.
std::optional<QColor> presenceColor(const QString &presence);
} // namespace avatar
