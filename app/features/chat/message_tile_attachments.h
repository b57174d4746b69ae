#pragma once
// The attachments of painted message rows: an image preview, the inline player for audio and
// video, or a file card with its own download, each laid out once with its row and painted
// without widgets.
//
// An image's box is reserved from the attachment's width and height (4:3 when unknown), so the
// row keeps its height when the picture arrives: the picture is decoded at the width shown and
// only the row is painted again. Pictures load only when their row is painted, through the
// network image cache (or, when the address needs the token, as bytes kept in the same cache).
// A player is painted as its poster or bar until the user plays it; only then does a widget
// exist, for that one row, moving with it. A card's download belongs to the attachment, not to
// the row's layout: it runs on when the row scrolls away.
//
//     RowAttachments attachments;
//     attachments.setSession(&session);
//     y = attachments.layOut(items, message, {.workspace = base, .width = 560}, y); // in the row's layout
//     attachments.paint(painter, items[0], origin, rowKey, view);                    // in its paint

#include "core/base/json.h"
#include "ui/file_icon.h"

#include <QHash>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class AttachmentDownload;
class InlineImageSource;
class MediaPlayback;
class QPainter;
class Session;
class QWidget;

namespace tile_attachments {

enum class Form { Image, Video, Audio, FileCard };

// The parts of a tile that react to the pointer.
enum class Part { Open, Play, Download };

// One attachment laid out in a row; rectangles in the content's coordinates.
struct Item {
    Form form = Form::FileCard;
    QRect rect;               // the tile (the 8 px above it excluded)
    Json attachment;
    QString key;              // the attachment's own key: its download, its picture, its player
    QString name;
    file_icon::FileKind icon = file_icon::FileKind::file;
    bool fromText = false;    // an image of the message's text: no gallery, no posting
    // File card: the name's lines, and the parts below the name while a download shows.
    QStringList nameLines;
    int nameLineHeight = 0;
    bool status = false;
};

struct Target {
    Part part;
    QRect rect; // content coordinates
};

// The form an attachment takes: a player for audio and video with an address to stream from, the
// preview for an image, a file card for anything else. workspace: the base address.
Form formOf(const QString &workspace, const Json &attachment);
// The tile's size in a column `width` wide (players and images narrower than the column keep
// their ratio). cardHeight: the file card's height.
QSize tileSize(Form form, const Json &attachment, int width);
// The parts of a tile that react, in order (later ones lie over earlier ones).
std::vector<Target> targets(const Item &item);
// What a part does, for its tool tip and accessible name: "Download Report.pdf", "Play video"...
QString partLabel(const Item &item, Part part, bool downloading);

inline constexpr int kTileGap = 8;
inline constexpr int kCardPadding = 10;
inline constexpr int kCardButton = 30;
inline constexpr int kAudioHeight = 40;

} // namespace tile_attachments

class RowAttachments : public QObject {
    Q_OBJECT
public:
    struct LayoutOptions {
        QString workspace;
        int width = 320;
        qreal textScale = 1.0;
    };

    explicit RowAttachments(QObject *parent = nullptr);
    ~RowAttachments() override;

    // The account the pictures, players and downloads use; none shows quiet boxes.
    void setSession(Session *session);
    Session *session() const;

    // Lays out the message's attachments from y (8 px above each) into `into`; returns the bottom.
    // rowKey: the row that shows them (repainted when a picture or a download changes).
    int layOut(std::vector<tile_attachments::Item> &into, const Json &attachments, const QString &rowKey,
               const LayoutOptions &options, int y);
    // An image (or video) of the message's text, as an attachment map of its address and name.
    tile_attachments::Item textMedia(const QString &url, const QString &name, const QString &rowKey,
                                     const LayoutOptions &options);
    // The size a text image takes in a column (none: the address is not one to load).
    static QSize textMediaSize(const QString &url, int width);

    // Paints the tile whose rectangle, translated by origin, is in the viewport.
    void paint(QPainter &painter, const tile_attachments::Item &item, const QPoint &origin, const QString &rowKey,
               const QWidget *view);

    struct OpenContext {
        Json gallery = Json::array();
        std::optional<int64_t> conversation{};
        std::optional<int64_t> parent{};
        bool canPost = false;
    };
    // The user pressed a part of a tile. index: the row (a played widget follows it).
    // contentInRow: where the row's content starts in the row.
    void activate(const tile_attachments::Item &item, tile_attachments::Part part, const QPoint &contentInRow,
                  const QString &rowKey, const QModelIndex &index, QWidget *view, const OpenContext &context);
    bool downloading(const QString &key) const;

    // The row being played, and its widget (none while nothing plays).
    MediaPlayback *played() const;
    QString playedRow() const { return _played.row; }
    // For tests and the benchmark: pictures held now.
    int imageSources() const { return static_cast<int>(_sources.size()); }
    InlineImageSource *imageSource(const QString &key) const;
    AttachmentDownload *download(const QString &key) const;

    // How many image sources are kept at most (the least recently painted go first).
    static constexpr int kMaxSources = 64;

Q_SIGNALS:
    // The row only needs painting (a picture arrived, a download progressed).
    void repaintRow(const QString &rowKey);
    // The row's height changes (a card's status area came or went, the player grew).
    void relayoutRow(const QString &rowKey);

private:
    struct Source {
        InlineImageSource *source = nullptr;
        quint64 used = 0;
        QSet<QString> rows;
    };
    struct Played {
        QPointer<MediaPlayback> widget;
        QString row;
        QString key;
        QPersistentModelIndex index;
        QPoint inRow;   // the tile's top left in the row
        QPointer<QWidget> view;
        int height = 0; // the widget's height at the tile's width
    };

    InlineImageSource *sourceFor(const tile_attachments::Item &item, int decodeWidth, const QString &rowKey);
    AttachmentDownload *downloadFor(const tile_attachments::Item &item, bool create, QWidget *view);
    void play(const tile_attachments::Item &item, const QPoint &contentInRow, const QString &rowKey,
              const QModelIndex &index, QWidget *view, const OpenContext &context);
    void open(const tile_attachments::Item &item, QWidget *view, const OpenContext &context);
    void placePlayed();
    void stopPlaying();
    void notifyRows(const QSet<QString> &rows, bool relayout);

    QPointer<Session> _session;
    QHash<QString, Source> _sources; // key + decode width
    quint64 _tick = 0;
    QHash<QString, AttachmentDownload *> _downloads;
    QHash<QString, QSet<QString>> _downloadRows;
    QHash<QString, bool> _downloadStatus; // whether the card showed its status area when last laid out
    Played _played;
};
