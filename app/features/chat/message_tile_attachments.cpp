/*
 * Turns the JSON attachments of a chat message into tiles (picture, video, audio or file card),
 * then measures, paints and operates them. layOut and textMedia produce Items, paint draws them,
 * targets gives their clickable areas and activate carries out the chosen part. Picture sources
 * and downloads are kept by item key, apart from the Items, so their state outlasts a new layout.
 * Layout also records what later change signals need: which rows show a card and whether its
 * status line had room. Changes go out as relayoutRow when a height differs and as repaintRow
 * otherwise. A session must be set before pictures load, downloads start or media plays, and one
 * player at most exists at a time.
 */
#include "features/chat/message_tile_attachments.h"

#include "core/account/session.h"
#include "core/account/workspace_address.h"
#include "core/base/api.h"
#include "core/base/async.h"
#include "core/files/media_sources.h"
#include "features/media_viewer/attachment_tile.h"
#include "features/media_viewer/media_playback.h"
#include "features/media_viewer/media_viewer.h"
#include "ui/anchored_message_list.h"
#include "ui/icons.h"
#include "ui/network_image.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace {

constexpr char32_t kRowPlayGlyph = 0xF4A9;
constexpr char32_t kRowOpenGlyph = 0xF2DA;
constexpr QRgb kRowSlate = 0xFF202630;
// The maximum widths are upper bounds: tileSize takes the smaller of the bound and the available
// width, so a file card in a 300 wide column is 300 wide, and in a 900 wide one 440.
constexpr int kCardMaxWidth = 440;
constexpr int kVideoMaxWidth = 400;
constexpr int kAudioMaxWidth = 320;
constexpr int kImageWidth = 320;

// An empty link and one that attachmentUri rejects by throwing both come back as no value, so
// callers have one case to handle and a malformed link in a message cannot interrupt layout or
// painting.
std::optional<QUrl> rowResolved(const QString &link, const QString &workspace) {
    if (link.isEmpty()) return std::nullopt;
    try {
        return api::attachmentUri(link, workspace);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QFont rowCardFont(qreal size, int weight, qreal scale) {
    return theme::font(theme::TextStyle{.size = size, .weight = weight}, scale);
}

// The name in at most two lines, the second cut with an ellipsis.
QStringList rowTwoLines(const QString &name, const QFont &font, int width) {
    const QFontMetrics metrics(font);
    QString flat = name;
    // Flattening comes before measuring, so a name with line breaks is judged by its full length
    // on one line.
    flat.replace(u'\n', u' ');
    if (metrics.horizontalAdvance(flat) <= width) return {flat};
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    // The cut is at least one character, so even a width too narrow for any text moves forward.
    // What follows the cut is trimmed, and if nothing is left the result stays a single line.
    const int cut = std::max(1, first.textLength());
    const QString rest = flat.mid(cut).trimmed();
    QStringList out{flat.left(cut).trimmed()};
    if (!rest.isEmpty()) out.append(metrics.elidedText(rest, Qt::ElideRight, width));
    return out;
}

// Adds up the gap, the progress track, a second gap and one text line; a 15 high font gives 6 + 4
// + 4 + 15 = 29. The FileCard branch of paint steps through the same numbers, so both must change
// together or the text leaves the card.
int rowCardStatusHeight(qreal scale) {
    return 6 + 4 + 4 + QFontMetrics(rowCardFont(12, 400, scale)).height();
}

// QRect::center() names a whole pixel, and the 0.5 moves to the middle of that pixel. For a rect
// with left 5 and width 30 the centre is 19, so a glyph of side 20 starts at 19 - 10 + 0.5 = 9.5.
void rowPaintGlyphButton(QPainter &painter, char32_t glyph, const QRect &rect, const QColor &ink, qreal side) {
    icons::paint(painter, glyph, QRectF(rect.center().x() - side / 2 + 0.5, rect.center().y() - side / 2 + 0.5, side, side), ink);
}

} // namespace

namespace tile_attachments {

// Video and audio need something to play from: either a url that resolves or an attachment
// endpoint. With neither, they drop through to a file card. A picture gets no such check, since
// its tile can show a text when the image is unavailable.
Form formOf(const QString &workspace, const Json &attachment) {
    const QString kind = media_viewer::fileKind(attachment);
    if (kind == QLatin1String("video") || kind == QLatin1String("audio")) {
        const bool address = rowResolved(JsonValues(attachment).text("url"), workspace).has_value() ||
                             media_viewer::attachmentEndpoint(attachment).has_value();
        if (address) return kind == QLatin1String("video") ? Form::Video : Form::Audio;
    }
    if (kind == QLatin1String("image")) return Form::Image;
    return Form::FileCard;
}

// The width is raised to at least 1 before use, so a collapsed column still gives a tile with a
// width. Height follows from width and ratio: a 320 wide picture at 4:3 is 240 high, a 400 wide
// video at 16:9 is 225.
QSize tileSize(Form form, const Json &attachment, int width) {
    width = std::max(1, width);
    switch (form) {
    case Form::Image: {
        const int w = std::min(kImageWidth, width);
        const double ratio = media_viewer::mediaAspectRatio(attachment, 4.0 / 3.0);
        return {w, static_cast<int>(std::lround(w / ratio))};
    }
    case Form::Video: {
        const int w = std::min(kVideoMaxWidth, width);
        const double ratio = media_viewer::mediaAspectRatio(attachment, 16.0 / 9.0);
        return {w, static_cast<int>(std::lround(w / ratio))};
    }
    case Form::Audio:
        return {std::min(kAudioMaxWidth, width), kAudioHeight};
    case Form::FileCard:
        // This height fits a head no taller than the buttons. layOut replaces it once the name
        // lines and the download status are known.
        return {std::min(kCardMaxWidth, width), 2 * kCardPadding + kCardButton};
    }
    return {};
}

// Areas are in the same coordinates as item.rect, so paint has to translate them by the row's
// origin. The first entry covers the whole tile and the later, smaller ones lie on top of it, so a
// hit test must prefer the later entries.
std::vector<Target> targets(const Item &item) {
    const QRect r = item.rect;
    switch (item.form) {
    case Form::Image:
        return {{Part::Open, r}};
    case Form::Video:
        // QRect::right() is left + width - 1, hence the + 1. In a tile from 0 to 400 the button
        // starts at 396 - kCardButton and ends 4 pixels short of the edge.
        return {{Part::Play, r}, {Part::Open, QRect(r.right() - 4 - kCardButton + 1, r.top() + 4, kCardButton, kCardButton)}};
    case Form::Audio:
        return {{Part::Play, r}, {Part::Open, QRect(r.right() - 4 - kCardButton + 1, r.top() + 5, kCardButton, kCardButton)}};
    case Form::FileCard: {
        const int top = r.top() + kCardPadding;
        const int expand = r.right() - kCardPadding - kCardButton + 1;
        // The order matters: paint takes the download button from index 1 and the expand button
        // from index 2.
        return {{Part::Open, r},
                {Part::Download, QRect(expand - kCardButton, top, kCardButton, kCardButton)},
                {Part::Open, QRect(expand, top, kCardButton, kCardButton)}};
    }
    }
    return {};
}

QString partLabel(const Item &item, Part part, bool downloading) {
    switch (part) {
    case Part::Download:
        return (downloading ? QStringLiteral("Cancel download ") : QStringLiteral("Download ")) + item.name;
    case Part::Play:
        return item.form == Form::Audio ? QStringLiteral("Play voice note") : QStringLiteral("Play video");
    case Part::Open:
        if (item.form == Form::FileCard) return QStringLiteral("Expand ") + item.name;
        if (item.form == Form::Image) return item.name;
        return QStringLiteral("Open media");
    }
    return item.name;
}

} // namespace tile_attachments

using tile_attachments::Form;
using tile_attachments::Item;
using tile_attachments::Part;

RowAttachments::RowAttachments(QObject *parent) : QObject(parent) {}

// The player is created on the view rather than on this object, so it has to be removed explicitly
// here.
RowAttachments::~RowAttachments() { stopPlaying(); }

void RowAttachments::setSession(Session *session) {
    // Setting the current session again must change nothing, or loaded pictures would be thrown
    // away and playback would stop.
    if (session == _session) return;
    _session = session;
    // Pictures and downloads belong to an account: another one starts afresh.
    for (auto &source : _sources) delete source.source;
    _sources.clear();
    stopPlaying();
}

Session *RowAttachments::session() const { return _session; }

// Appends to into and returns the y below the last tile, or y unchanged if attachments is not an
// array. The gap goes above each tile: starting at 100, a single 240 high picture returns 340 +
// kTileGap.
int RowAttachments::layOut(std::vector<Item> &into, const Json &attachments, const QString &rowKey,
                           const LayoutOptions &options, int y) {
    if (!attachments.is_array()) return y;
    int shown = 0;
    for (const auto &attachment : attachments) {
        if (++shown > 50) break; // a hostile list of thousands stays a screenful
        // Entries that are not objects are skipped, yet they have already counted towards the
        // limit of 50.
        if (!attachment.is_object()) continue;
        const JsonValues values(attachment);
        Item item;
        item.attachment = attachment;
        item.form = tile_attachments::formOf(options.workspace, attachment);
        item.name = media_viewer::fileName(attachment);
        if (item.name.isEmpty()) item.name = QStringLiteral("Attachment");
        item.icon = file_icon::kindOf(item.name, values.text("mime_type", values.text("mime")));
        // An id above zero makes the key, as in "42:plan.pdf"; otherwise the url stands in for it.
        // The key links an Item to its download, its picture sources and the player, so a change
        // in its form cuts those links.
        const int64_t id = values.number("id");
        // A card's download stays with its attachment while the list changes.
        item.key = (id > 0 ? QString::number(id) : values.text("url")) + u':' + item.name;
        y += tile_attachments::kTileGap;
        QSize size = tile_attachments::tileSize(item.form, attachment, options.width);
        if (item.form == Form::FileCard) {
            const QFont nameFont = rowCardFont(13, 600, options.textScale);
            // Takes off both paddings, the 24 wide icon with its gap of 8, a gap of 4 and the two
            // buttons. paint repeats this sum for the text rectangle, and the two must agree or
            // lines broken here will not fit there.
            const int nameWidth = std::max(1, size.width() - 2 * tile_attachments::kCardPadding - 24 - 8 - 4 -
                                                  2 * tile_attachments::kCardButton);
            item.nameLines = rowTwoLines(item.name, nameFont, nameWidth);
            item.nameLineHeight = QFontMetrics(nameFont).height();
            // The head is as high as the buttons or the name lines, whichever is taller: two lines
            // of 18 need 36, which counts only if it exceeds kCardButton.
            const int head = std::max<int>(tile_attachments::kCardButton, item.nameLineHeight * item.nameLines.size());
            const AttachmentDownload *running = _downloads.value(item.key);
            item.status = running && running->showsStatus();
            size.setHeight(2 * tile_attachments::kCardPadding + head + (item.status ? rowCardStatusHeight(options.textScale) : 0));
            // Remembered for the change handler in downloadFor: the rows to notify, and whether
            // this layout left room for the status line.
            _downloadRows[item.key].insert(rowKey);
            _downloadStatus[item.key] = item.status;
        } else if (_played.widget && _played.row == rowKey && _played.key == item.key && _played.height > 0) {
            size.setHeight(_played.height);
        }
        item.rect = QRect(QPoint(0, y), size);
        y += size.height();
        into.push_back(std::move(item));
    }
    return y;
}

// Only the file name in the url decides between video and picture; whatever is not a video counts
// as a picture. textMedia makes the same test and takes its size from here, so space reserved
// beforehand matches the item.
QSize RowAttachments::textMediaSize(const QString &url, int width) {
    const Json attachment{{"url", json::fromQString(url)}};
    const bool video = file_icon::kindOf(QUrl(url).fileName(), {}) == file_icon::FileKind::video;
    return tile_attachments::tileSize(video ? Form::Video : Form::Image, attachment, width);
}

Item RowAttachments::textMedia(const QString &url, const QString &name, const QString &rowKey,
                               const LayoutOptions &options) {
    Q_UNUSED(rowKey);
    const bool video = file_icon::kindOf(QUrl(url).fileName(), {}) == file_icon::FileKind::video;
    Item item;
    item.attachment = Json{{"url", json::fromQString(url)},
                           {"original_name", json::fromQString(name)},
                           {"viewer_kind", video ? "video" : "image"}};
    item.form = video ? Form::Video : Form::Image;
    item.name = name;
    item.key = url + u':' + name;
    // Makes open() leave out the gallery and conversation details, which apply to real
    // attachments.
    item.fromText = true;
    item.icon = video ? file_icon::FileKind::video : file_icon::FileKind::image;
    // The item sits at the origin; placing it within the text is up to the caller.
    item.rect = QRect(QPoint(0, 0), textMediaSize(url, options.width));
    return item;
}

// The decode width is part of the cache key, so one picture shown at two widths has two sources,
// such as "42:a.png#320" and "42:a.png#640". The result is null without a session. The pointer
// stays owned by the cache and a later call may delete it to make room, so callers should use it
// at once and not store it.
InlineImageSource *RowAttachments::sourceFor(const Item &item, int decodeWidth, const QString &rowKey) {
    if (!_session) return nullptr;
    const QString key = item.key + u'#' + QString::number(decodeWidth);
    auto found = _sources.find(key);
    if (found == _sources.end()) {
        if (_sources.size() >= kMaxSources) {
            // The least recently painted source goes; its row asks again when shown.
            auto oldest = _sources.begin();
            for (auto it = _sources.begin(); it != _sources.end(); ++it) {
                if (it->used < oldest->used) oldest = it;
            }
            delete oldest->source;
            _sources.erase(oldest);
        }
        Source made;
        made.source = new InlineImageSource(*_session, item.attachment, decodeWidth, this);
        found = _sources.insert(key, made);
        // The handler captures the key and looks the entry up again, since an iterator may not
        // outlast later inserts and removals. A repaint is enough: tile size comes from the
        // attachment's data, not from the loaded picture.
        connect(made.source, &InlineImageSource::changed, this, [this, key] {
            const auto it = _sources.constFind(key);
            if (it != _sources.cend()) notifyRows(it->rows, false);
        });
    }
    // The counter only goes up, so the smallest value marks the source that was asked for longest
    // ago, which is the one removed when the cache is full.
    found->used = ++_tick;
    found->rows.insert(rowKey);
    return found->source;
}

// Finds a source for the item at whatever decode width comes first. The '#' closes the key:
// without it "42:a.pn" would also match "42:a.png#320".
InlineImageSource *RowAttachments::imageSource(const QString &key) const {
    for (auto it = _sources.cbegin(); it != _sources.cend(); ++it) {
        if (it.key().startsWith(key + u'#')) return it->source;
    }
    return nullptr;
}

// Null until downloadFor has created a download for this key.
AttachmentDownload *RowAttachments::download(const QString &key) const { return _downloads.value(key); }

bool RowAttachments::downloading(const QString &key) const {
    const AttachmentDownload *running = _downloads.value(key);
    return running && running->downloading();
}

void RowAttachments::notifyRows(const QSet<QString> &rows, bool relayout) {
    for (const QString &row : rows) {
        if (relayout) {
            Q_EMIT relayoutRow(row);
        } else {
            Q_EMIT repaintRow(row);
        }
    }
}

// Origin is the row's position, which is added to the item's own rect. Painting also drives
// loading: a picture tile gets its source and calls ensure() here, so pictures that are never
// painted are not requested by this path.
void RowAttachments::paint(QPainter &painter, const Item &item, const QPoint &origin, const QString &rowKey,
                           const QWidget *view) {
    const theme::Theme &look = theme::of(view);
    const QRect rect = item.rect.translated(origin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    switch (item.form) {
    case Form::Image: {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        InlineImageSource *source = sourceFor(item, attachment_tile::decodeWidth(item.rect.width(), ratio), rowKey);
        if (source) source->ensure();
        const QImage picture = source ? source->image() : QImage();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect), 4, 4);
        painter.setClipPath(clip);
        if (!picture.isNull()) {
            network_image::paintFitted(painter, QRectF(rect), picture, SizedNetworkImage::Fit::Cover);
        } else {
            const QRgb low = look.colors.surfaceContainerLow ? look.colors.surfaceContainerLow : look.colors.surface;
            painter.fillRect(rect, look.color(low));
            // A picture that is still loading shows the plain fill alone; the text appears once
            // the source reports that it is unavailable.
            if (source && source->state() == InlineImageSource::State::Unavailable) {
                painter.setFont(rowCardFont(12, 400, 1.0));
                painter.setPen(look.muted());
                painter.drawText(rect.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                                 attachment_tile::unavailableText());
            }
        }
        break;
    }
    case Form::Video:
    case Form::Audio: {
        if (_played.widget && _played.row == rowKey && _played.key == item.key) {
            // The player's widget covers the tile; it follows the row as the list moves.
            const QRect target(rect.topLeft(), QSize(rect.width(), _played.widget->height()));
            // The move is queued because changing a widget's geometry in the middle of painting
            // would disturb the paint in progress. The QPointer covers a player deleted before the
            // queued call runs, and the comparison avoids queuing moves that change nothing.
            if (_played.widget->geometry() != target) {
                QPointer<MediaPlayback> widget = _played.widget;
                QMetaObject::invokeMethod(
                    this, [widget, target] { if (widget) widget->setGeometry(target); }, Qt::QueuedConnection);
            }
            break;
        }
        const QColor white(Qt::white);
        if (item.form == Form::Video) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(rect), 4, 4);
            painter.setClipPath(clip);
            painter.fillRect(rect, QColor::fromRgba(kRowSlate));
            // The poster, when it needs no token (a protected one shows once the video plays).
            if (_session) {
                if (const auto poster = rowResolved(JsonValues(item.attachment).text("thumbnail_url"), workspace_address::of(*_session));
                    poster && media_viewer::mediaHeaders(*_session, *poster).isEmpty()) {
                    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
                    const QImage picture = NetworkImageCache::instance().image(
                        poster->toString(QUrl::FullyEncoded), {attachment_tile::decodeWidth(item.rect.width(), ratio), 0});
                    if (!picture.isNull()) network_image::paintFitted(painter, QRectF(rect), picture, SizedNetworkImage::Fit::Cover);
                }
            }
            QColor disc(0, 0, 0, 110);
            painter.setPen(Qt::NoPen);
            painter.setBrush(disc);
            painter.drawEllipse(QRectF(rect.center().x() - 24 + 0.5, rect.center().y() - 24 + 0.5, 48, 48));
            rowPaintGlyphButton(painter, kRowPlayGlyph, QRect(rect.center() - QPoint(24, 24), QSize(48, 48)), white, 30);
            // The button is drawn from targets(), so the visible glyph and the clickable area
            // cannot drift apart.
            for (const auto &target : tile_attachments::targets(item)) {
                if (target.part == Part::Open) rowPaintGlyphButton(painter, kRowOpenGlyph, target.rect.translated(origin), white, 18);
            }
        } else {
            painter.setPen(QPen(look.outline(), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            const QColor ink = look.color(look.colors.primary);
            rowPaintGlyphButton(painter, kRowPlayGlyph, QRect(rect.left() + 5, rect.top() + 5, 30, 30), ink, 20);
            const QFont f = rowCardFont(12, 400, 1.0);
            painter.setFont(f);
            painter.setPen(look.color(look.colors.onSurface));
            // The name starts after the play button (5 + 30 + 5 = 40) and leaves 38 on the right
            // for the open button; a 320 wide tile has 242 for it. Very narrow tiles keep a width
            // of 1 so that the rectangle stays valid.
            const QRect text(rect.left() + 40, rect.top(), std::max(1, rect.width() - 40 - 38), rect.height());
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(item.name, Qt::ElideRight, text.width()));
            for (const auto &target : tile_attachments::targets(item)) {
                if (target.part == Part::Open) rowPaintGlyphButton(painter, kRowOpenGlyph, target.rect.translated(origin), look.muted(), 14);
            }
        }
        break;
    }
    case Form::FileCard: {
        painter.setPen(QPen(look.colors.outlineVariant ? look.outline() : look.color(look.colors.onSurface), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        const int pad = tile_attachments::kCardPadding;
        // The icon is centred on the button height rather than on the whole head, so it stays
        // level with the buttons when two name lines make the card taller.
        const QRectF icon(rect.left() + pad, rect.top() + pad + (tile_attachments::kCardButton - 24) / 2.0, 24, 24);
        file_icon::paint(painter, item.icon, icon, look.muted());
        const QFont nameFont = rowCardFont(13, 600, 1.0);
        painter.setFont(nameFont);
        painter.setPen(look.color(look.colors.onSurface));
        const int nameLeft = rect.left() + pad + 24 + 8;
        const int nameWidth = std::max(1, rect.width() - 2 * pad - 24 - 8 - 4 - 2 * tile_attachments::kCardButton);
        const int headHeight = std::max<int>(tile_attachments::kCardButton, item.nameLineHeight * item.nameLines.size());
        // Centres the block of name lines in the head: one 18 high line in a 36 high head starts 9
        // down.
        int lineTop = rect.top() + pad + (headHeight - item.nameLineHeight * int(item.nameLines.size())) / 2;
        for (const QString &line : item.nameLines) {
            painter.drawText(QRect(nameLeft, lineTop, nameWidth, item.nameLineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            lineTop += item.nameLineHeight;
        }
        const AttachmentDownload *running = _downloads.value(item.key);
        const bool busy = running && running->downloading();
        const bool choosing = running && running->choosing();
        const auto parts = tile_attachments::targets(item);
        const QColor ink = look.color(look.colors.primary);
        // While the download runs the button turns into a cancel button. During choosing it is
        // muted, which matches activate() ignoring clicks in that state.
        rowPaintGlyphButton(painter, busy ? icons::kClose : icons::kDownload, parts[1].rect.translated(origin),
                            choosing ? look.muted() : ink, busy ? 17 : 18);
        rowPaintGlyphButton(painter, kRowOpenGlyph, parts[2].rect.translated(origin), ink, 16);
        // item.status tells whether the layout left room, while running gives the live state. Both
        // are needed: a download that has just gained a status waits for the new layout instead of
        // drawing outside its card.
        if (item.status && running) {
            int y = rect.top() + pad + headHeight + 6;
            const QRect track(rect.left() + pad, y, rect.width() - 2 * pad, 4);
            if (busy) {
                QColor trackColor = ink;
                trackColor.setAlphaF(0.18);
                painter.fillRect(track, trackColor);
                // The filled part is rounded down to whole pixels: a 400 wide track at 0.25 is
                // filled for 100.
                if (const auto fraction = running->fraction()) {
                    painter.fillRect(QRect(track.topLeft(), QSize(int(track.width() * *fraction), track.height())), ink);
                } else {
                    painter.fillRect(QRect(track.topLeft(), QSize(track.width() / 3, track.height())), ink); // under way, size unknown
                }
            }
            y += 4 + 4;
            const QFont small = rowCardFont(12, 400, 1.0);
            painter.setFont(small);
            // A retry after a failure is drawn in the normal colour, because busy overrides
            // failed.
            painter.setPen(running->failed() && !busy ? look.color(look.colors.error) : look.color(look.colors.onSurface));
            const QRect text(rect.left() + pad, y, rect.width() - 2 * pad, QFontMetrics(small).height());
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(small).elidedText(running->statusText(), Qt::ElideRight, text.width()));
        }
        break;
    }
    }
    // Undoes the clip, pen and font set above. Every branch has to leave the switch by break to
    // get here, since a return would leak its clip into the next item.
    painter.restore();
}

// Keeps one download per key, so the same attachment in several rows shares its progress. With
// create false this is only a lookup and may return null, as it also does without a session.
AttachmentDownload *RowAttachments::downloadFor(const Item &item, bool create, QWidget *view) {
    AttachmentDownload *running = _downloads.value(item.key);
    if (running || !create || !_session) return running;
    running = new AttachmentDownload(*_session, item.attachment, this);
    const QString key = item.key;
    QPointer<QWidget> shownIn = view;
    // A failure shows in the card while its row is on screen, else in the window's snack bar.
    running->setShownCheck([shownIn] { return shownIn && shownIn->isVisible(); });
    connect(running, &AttachmentDownload::changed, this, [this, key] {
        const AttachmentDownload *now = _downloads.value(key);
        if (!now) return;
        // The current status is compared with the one stored at the last layout. The first change
        // that shows a status line asks for a relayout; once layOut has stored the new value,
        // further progress costs only repaints. Storing it here instead would hide the height
        // change from later signals.
        const bool status = now->showsStatus();
        const bool changedHeight = status != _downloadStatus.value(key, false);
        notifyRows(_downloadRows.value(key), changedHeight);
    });
    _downloads.insert(key, running);
    return running;
}

void RowAttachments::activate(const Item &item, Part part, const QPoint &contentInRow, const QString &rowKey,
                              const QModelIndex &index, QWidget *view, const OpenContext &context) {
    switch (part) {
    case Part::Open:
        open(item, view, context);
        return;
    case Part::Play:
        play(item, contentInRow, rowKey, index, view, context);
        return;
    case Part::Download:
        if (AttachmentDownload *running = downloadFor(item, true, view)) {
            // A click during choosing is dropped, so a second start cannot overlap the first.
            // After that the button works as a switch: it cancels a running download and starts
            // one that is idle, failed or finished.
            if (running->choosing()) return;
            if (running->downloading()) {
                running->cancel();
            } else {
                running->start(OverlayLayer::of(view));
            }
        }
        return;
    }
}

void RowAttachments::open(const Item &item, QWidget *view, const OpenContext &context) {
    if (!_session || !view) return;
    media_viewer::OpenOptions options;
    // Media found in message text is opened on its own, with the viewer's defaults for the
    // gallery, conversation, parent and posting options.
    if (!item.fromText) {
        options.gallery = context.gallery;
        options.conversation = context.conversation;
        options.parent = context.parent;
        options.canPost = context.canPost;
    }
    async::spawn(media_viewer::openMedia(view, *_session, item.attachment, std::move(options)));
}

void RowAttachments::play(const Item &item, const QPoint &contentInRow, const QString &rowKey, const QModelIndex &index,
                          QWidget *view, const OpenContext &context) {
    if (!_session || !view) return;
    // Pressing play on the tile that already has the player initializes that same widget again
    // instead of building a new one.
    if (_played.widget && _played.key == item.key && _played.index == index) {
        _played.widget->initialize();
        return;
    }
    // The previous player goes before the new address is looked up, so playback ends even if the
    // new item turns out to have no address.
    stopPlaying();
    const auto address = media_viewer::mediaUri(*_session, item.attachment);
    if (!address) return;
    std::optional<QString> thumbnail;
    if (const auto poster = rowResolved(JsonValues(item.attachment).text("thumbnail_url"), workspace_address::of(*_session))) {
        thumbnail = poster->toString(QUrl::FullyEncoded);
    }
    const bool audio = item.form == Form::Audio;
    // The callback may run long after this call has returned, so it holds copies of the item and
    // context, and guarded pointers to this object and the view. If either is gone, opening does
    // nothing.
    QPointer<RowAttachments> self(this);
    const Item opened = item;
    const OpenContext openContext = context;
    QPointer<QWidget> openFrom = view;
    auto *widget = new MediaPlayback({.url = address->toString(QUrl::FullyEncoded),
                                      .name = item.name,
                                      .isAudio = audio,
                                      .onOpen = [self, opened, openContext, openFrom] {
                                          if (self && openFrom) self->open(opened, openFrom, openContext);
                                      },
                                      .headers = media_viewer::mediaHeaders(*_session, *address),
                                      .thumbnail = thumbnail,
                                      .aspectRatio = media_viewer::mediaAspectRatio(item.attachment, 16.0 / 9.0),
                                      .session = _session},
                                     view);
    widget->setAccessibleName(item.name);
    _played.widget = widget;
    _played.row = rowKey;
    _played.key = item.key;
    _played.index = index;
    // Stores the tile's place relative to its row, so scrolling needs only the row's new position.
    // Content at (56, 20) with a tile at (0, 30) gives (56, 50); with the row at (0, 600),
    // placePlayed moves the player to (56, 650).
    _played.inRow = contentInRow + item.rect.topLeft();
    _played.view = view;
    _played.height = audio ? item.rect.height() : widget->heightForWidth(item.rect.width());
    // The size has to be set here, as placePlayed only moves, shows or hides the widget.
    widget->setGeometry(QRect(QPoint(), QSize(item.rect.width(), _played.height)));
    placePlayed();
    widget->show();
    if (auto *list = qobject_cast<AnchoredMessageList *>(view->parentWidget())) {
        // The widget is the context object of both connections, so they end together with the
        // player.
        connect(list, &AnchoredMessageList::scrolled, widget, [this] { placePlayed(); });
        connect(list, &AnchoredMessageList::metricsChanged, widget, [this] { placePlayed(); });
    }
    // The control grows by its progress line or an error: its row makes room.
    connect(widget, &MediaPlayback::contentChanged, this, [this] {
        if (!_played.widget) return;
        const int height = _played.widget->hasHeightForWidth() ? _played.widget->heightForWidth(_played.widget->width())
                                                               : _played.widget->sizeHint().height();
        // Stops here when the height is the same, which spares the list a relayout for each
        // content change. Otherwise the new height is stored before the signal goes out, because
        // layOut reads it to size the row.
        if (height == _played.height) return;
        _played.height = height;
        _played.widget->resize(_played.widget->width(), height);
        Q_EMIT relayoutRow(_played.row);
    });
    // Comes after the contentChanged connection, so height changes caused by starting up are
    // noticed too.
    widget->initialize();
}

void RowAttachments::placePlayed() {
    if (!_played.widget || !_played.view) return;
    auto *list = qobject_cast<AnchoredMessageList *>(_played.view->parentWidget());
    if (!list) return;
    // An index that is no longer valid means the row has left the model, and the player is closed
    // with it.
    if (!_played.index.isValid()) {
        stopPlaying();
        return;
    }
    const QRect row = list->rowRect(_played.index);
    if (row.isEmpty()) {
        // Far out of view: a video pauses (and later gives its player back); audio plays on.
        _played.widget->hide();
        return;
    }
    _played.widget->move(row.topLeft() + _played.inRow);
    // Brings back a player that was hidden while its row was out of view.
    _played.widget->show();
}

void RowAttachments::stopPlaying() {
    if (_played.widget) delete _played.widget;
    // The row key is saved before the reset clears it, and the signal comes after the reset, so a
    // layout it triggers finds no player and returns the tile to its own height. With nothing
    // playing the key is empty and no signal is sent.
    const QString row = _played.row;
    _played = {};
    if (!row.isEmpty()) Q_EMIT relayoutRow(row);
}

MediaPlayback *RowAttachments::played() const { return _played.widget; }
