/*
 * Turns the rows of the comment model into painted boxes and works out where their links, files,
 * reactions and buttons lie. makeLayout places the parts of a row from top to bottom, layoutFor
 * keeps the result, and sizeHint, paint and the list's hit tests all read it, so what is drawn and
 * what answers a click agree. The workspace address and the permissions are built into the
 * layouts, so their setters drop the kept ones. A new layout is announced a little later through
 * laidOut, while a picture that arrives late only causes a repaint, as its box has a fixed size.
 */
#include "features/projects/project_comment_delegate.h"

#include "core/base/api.h"
#include "core/base/errors.h"
#include "core/projects/project_comment_model.h"
#include "ui/icons.h"
#include "ui/image_loader.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr int kPadding = 12;
constexpr int kGap = 12; // below each box
constexpr int kButton = 26;
constexpr int kImageWidth = 320;
constexpr int kImageHeight = 180;
constexpr int kMaxLayouts = 4000;

QFont sized(qreal size, int weight = 400) { return theme::font(theme::TextStyle{.size = size, .weight = weight}); }

// Resolves a picture's address against the workspace and returns it only when scheme, host and
// port are the workspace's own. An empty workspace, an address that attachmentUri refuses or
// another origin gives none. makeLayout uses it to choose which pictures get a box, paint to
// choose what to load.
std::optional<QUrl> sameOrigin(const QString &link, const QString &workspace) {
    if (workspace.isEmpty()) return std::nullopt;
    std::optional<QUrl> address;
    try {
        address = api::attachmentUri(link, workspace);
    } catch (const FormatException &) {
        return std::nullopt;
    }
    const QUrl base(workspace);
    // A port left out counts as the scheme's default, so an https address without one matches a
    // workspace that spells out 443, but not one on 8443.
    if (!address || address->scheme() != base.scheme() || address->host().compare(base.host(), Qt::CaseInsensitive) != 0 ||
        address->port(address->scheme() == QLatin1String("https") ? 443 : 80) != base.port(base.scheme() == QLatin1String("https") ? 443 : 80)) {
        return std::nullopt;
    }
    return address;
}

} // namespace

ProjectCommentDelegate::ProjectCommentDelegate(QWidget *view)
    : QStyledItemDelegate(view), _view(view), _images(new ImageCache(kImageWidth * 2, nullptr, this)) {
    connect(_images, &ImageCache::loaded, this, [this] {
        if (auto *list = qobject_cast<QAbstractItemView *>(_view.data())) list->viewport()->update();
    });
}

ProjectCommentDelegate::~ProjectCommentDelegate() = default;

void ProjectCommentDelegate::setWorkspace(const QString &base) {
    if (_workspace == base) return;
    _workspace = base;
    _layouts.clear();
}

void ProjectCommentDelegate::setPermissions(bool canComment, bool enabled) {
    if (_canComment == canComment && _enabled == enabled) return;
    _canComment = canComment;
    _enabled = enabled;
    // The "React" button comes and goes with the permission: the layouts change.
    _layouts.clear();
}

// Returns the kept layout for this revision and width, or makes it. The row number is not in the
// key, so a row that moves keeps its layout, and changed content is noticed only through a new
// revision. The reference ends when the kept layouts are cleared, by a setter or by a later call
// that finds too many of them.
const ProjectCommentDelegate::Layout &ProjectCommentDelegate::layoutFor(const QModelIndex &index, int width) const {
    const quint64 revision = index.data(ProjectCommentModel::RevisionRole).value<quint64>();
    const QPair<quint64, int> key{revision, width};
    if (auto found = _layouts.constFind(key); found != _layouts.constEnd()) return **found;
    if (_layouts.size() > kMaxLayouts) _layouts.clear();
    std::shared_ptr<Layout> made = makeLayout(index, width);
    _layouts.insert(key, made);
    // One notice per turn of the event loop, however many rows a batch laid out.
    if (!_laidOutPosted) {
        _laidOutPosted = true;
        // Queued because this runs while the view measures or paints, where a listener that
        // changes the geometry would get in the way.
        QMetaObject::invokeMethod(
            const_cast<ProjectCommentDelegate *>(this),
            [this] {
                // Reset before the signal, so a layout made by a listener posts a notice of its
                // own.
                _laidOutPosted = false;
                Q_EMIT laidOut();
            },
            Qt::QueuedConnection);
    }
    return *made;
}

std::optional<int> ProjectCommentDelegate::laidOutHeight(const QModelIndex &index, int width) const {
    const auto found = _layouts.constFind({index.data(ProjectCommentModel::RevisionRole).value<quint64>(), width});
    if (found == _layouts.constEnd()) return std::nullopt;
    return (*found)->height;
}

// Stacks the parts downwards in row coordinates, with y as the next free position. At width 600
// and depth 2 the indent is 48, left 60, inner 528 and right 588; the menu button starts at x 562,
// and what follows the header at y 40.
std::unique_ptr<ProjectCommentDelegate::Layout> ProjectCommentDelegate::makeLayout(const QModelIndex &index, int width) const {
    auto layout = std::make_unique<Layout>();
    const theme::Theme &look = theme::of(_view);
    const int depth = std::min(index.data(ProjectCommentModel::DepthRole).toInt(), kMaxIndentDepth);
    const int indent = depth * kIndent;
    const int left = indent + kPadding;
    const int inner = std::max(80, width - indent - 2 * kPadding);
    const int right = left + inner;
    int y = kPadding;

    layout->menu = QRect(right - kButton, y - 2, kButton, kButton);
    y += 24 + 4;

    if (index.data(ProjectCommentModel::HasQuoteRole).toBool()) {
        y += 8 - 4;
        layout->quoteText = index.data(ProjectCommentModel::QuoteAuthorRole).toString() + QStringLiteral(": ") +
                            index.data(ProjectCommentModel::QuoteExcerptRole).toString();
        const QFontMetrics metrics(sized(13));
        // This must use the font, the wrapping and the 8 px margins that paint uses for the quote,
        // or the text would not fit its box.
        const QRect text = metrics.boundingRect(QRect(0, 0, inner - 16, 10'000), Qt::TextWordWrap, layout->quoteText);
        layout->quote = QRect(left, y, inner, text.height() + 16);
        y = layout->quote.bottom() + 1 + 8;
    }

    // The painted body is built on this document and its images point to blocks, so the layout
    // owns both. The document is declared before the body and is therefore destroyed after it.
    layout->document = std::make_shared<markdown::Document>(
        markdown::parse(index.data(Qt::DisplayRole).toString(), markdown::ParseOptions{.literalMarkupBlocks = false}));
    markdown::PaintOptions options;
    options.body = theme::TextStyle{.size = 14, .height = 1.45};
    options.textColor = look.color(look.colors.onSurface);
    options.linkColor = look.color(look.colors.primary);
    options.mutedColor = look.muted();
    options.outlineColor = look.outline();
    options.codeInlineBackground = look.color(look.colors.surfaceContainerHighest);
    options.dark = look.isDark();
    const QString workspace = _workspace;
    // The box does not depend on the picture's real size, so the row's height is final before
    // anything is loaded. A picture of another origin gets no box.
    options.imageSize = [workspace](const markdown::Block &image, int available) -> std::optional<QSize> {
        if (!sameOrigin(image.url, workspace)) return std::nullopt;
        return QSize(std::min(kImageWidth, available), kImageHeight);
    };
    layout->body = std::make_unique<markdown::PaintedMarkdown>(*layout->document, inner, options);
    layout->bodyAt = QPoint(left, y);
    for (const QString &link : layout->body->linkTargets()) {
        const QRect rect = layout->body->linkRect(link).toAlignedRect().translated(layout->bodyAt);
        if (rect.isValid()) layout->targets.push_back({Target::Kind::link, rect, link, QStringLiteral("Link ") + link});
    }
    for (const auto &image : layout->body->images()) {
        const QString name = image.block->inlines.isEmpty() ? QStringLiteral("Image") : markdown::plainText(image.block->inlines);
        layout->targets.push_back({Target::Kind::link, image.box.translated(layout->bodyAt), image.block->url, QStringLiteral("Image ") + name});
    }
    y += layout->body->height();

    if (index.data(ProjectCommentModel::EditedRole).toBool()) {
        layout->edited = QRect(left, y + 4, inner, 16);
        y = layout->edited.bottom() + 1;
    }

    const QFontMetrics buttonMetrics(sized(13, 500));
    const QStringList files = index.data(ProjectCommentModel::FileNamesRole).toStringList();
    for (int i = 0; i < files.size(); ++i) {
        // The 36 px are the 24 that paint leaves for the icon and 12 to spare. A longer name gets
        // the whole width and is elided when painted.
        const int w = std::min(inner, buttonMetrics.horizontalAdvance(files[i]) + 36);
        const QRect rect(left, y + 4, w, kButton);
        layout->targets.push_back({Target::Kind::file, rect, QString::number(i), QStringLiteral("File ") + files[i]});
        y = rect.bottom() + 1;
    }

    const QStringList reactions = index.data(ProjectCommentModel::ReactionsRole).toStringList();
    if (!reactions.isEmpty() || _canComment) {
        int x = left;
        int rowTop = y + 8;
        // Hands out rectangles from left to right and starts a new line when one does not fit. The
        // first of a line is placed even if it is too wide, so no line stays empty. With left 12,
        // right 188 and buttons of 80 px, two fit, at 12 and 98; the third goes back to 12, 32 px
        // further down.
        const auto place = [&](int w) {
            if (x > left && x + w > right) {
                x = left;
                rowTop += kButton + 6;
            }
            const QRect rect(x, rowTop, w, kButton);
            x += w + 6;
            return rect;
        };
        for (const QString &reaction : reactions) {
            const QRect rect = place(buttonMetrics.horizontalAdvance(reaction) + 16);
            // The value is the text up to the first space, so "x 3" gives "x". Without the
            // permission to comment the reactions still show, but disabled.
            layout->targets.push_back({Target::Kind::reaction, rect, reaction.section(QLatin1Char(' '), 0, 0), QStringLiteral("Reaction ") + reaction,
                                       _canComment && _enabled});
        }
        if (_canComment) layout->targets.push_back({Target::Kind::react, place(kButton + 8), {}, QStringLiteral("React"), _enabled});
        y = rowTop + kButton;
    }
    // Added to every row and last: the list's keys take the last target for the menu.
    layout->targets.push_back({Target::Kind::menu, layout->menu, {}, QStringLiteral("Comment actions")});

    y += kPadding;
    // The gap belongs to the row but not to the box. With only a header and a body of 20 px, y is
    // 72 here and the row is 84 px tall.
    layout->box = QRect(indent, 0, width - indent, y);
    layout->height = y + kGap;
    return layout;
}

// The width has to be the one paint gets, and both are held to at least 200. Otherwise the two
// would read different layouts and the row's height would not fit what is drawn in it.
QSize ProjectCommentDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *list = qobject_cast<const QAbstractItemView *>(_view.data());
    const int width = list ? list->viewport()->width() : option.rect.width();
    return {width, layoutFor(index, std::max(width, 200)).height};
}

void ProjectCommentDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Layout &layout = layoutFor(index, std::max(option.rect.width(), 200));
    const theme::Theme &look = theme::of(_view);
    painter->save();
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);

    const bool current = (option.state & QStyle::State_HasFocus) != 0;
    painter->setPen(QPen(current ? look.color(look.colors.primary) : look.outline(), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(layout.box).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);

    // Author and time.
    const int left = layout.box.left() + kPadding;
    const QString author = index.data(ProjectCommentModel::AuthorRole).toString();
    const QFont name = sized(13, 600);
    const QFont small = sized(11);
    const int timeWidth = QFontMetrics(small).horizontalAdvance(index.data(ProjectCommentModel::TimeRole).toString());
    // The name gives way to the time: the time's width, 8 px before it and 8 px between it and the
    // menu button are set aside, and the name is elided to what remains.
    const int nameRoom = std::max(0, layout.menu.left() - left - timeWidth - 16);
    painter->setFont(name);
    painter->setPen(look.color(look.colors.onSurface));
    const QString shownName = QFontMetrics(name).elidedText(author.isEmpty() ? QStringLiteral("Unknown author") : author, Qt::ElideRight, nameRoom);
    painter->drawText(QRect(left, kPadding, nameRoom, 24), Qt::AlignLeft | Qt::AlignVCenter, shownName);
    painter->setFont(small);
    painter->setPen(look.muted());
    painter->drawText(QRect(left + QFontMetrics(name).horizontalAdvance(shownName) + 8, kPadding, timeWidth + 2, 24), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(ProjectCommentModel::TimeRole).toString());
    icons::paint(*painter, icons::kMore, QRectF(layout.menu).adjusted(4, 4, -4, -4), look.muted());

    if (layout.quote.isValid()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(look.color(look.colors.surfaceContainerHighest));
        painter->drawRoundedRect(layout.quote, 4, 4);
        painter->setPen(look.color(look.colors.onSurface));
        painter->setFont(sized(13));
        painter->drawText(layout.quote.adjusted(8, 8, -8, -8), Qt::TextWordWrap, layout.quoteText);
    }

    const QRectF exposed = QRectF(option.rect.translated(-option.rect.topLeft()));
    layout.body->paint(*painter, layout.bodyAt, exposed, {}, [this, &look](QPainter &p, const markdown::PaintedMarkdown::PlacedImage &image, const QRect &box) {
        const auto address = sameOrigin(image.block->url, _workspace);
        // The origin is checked again before a picture is asked for. One that is not there yet
        // leaves a plain box, and the cache's loaded signal brings the repaint that fills it.
        const QImage picture = address ? _images->image(address->toString()) : QImage();
        if (picture.isNull()) {
            p.fillRect(box, look.color(look.colors.surfaceContainerHighest));
            return;
        }
        // Scaled up or down to the largest size that keeps its shape, at the top left: 640 by 640
        // becomes 180 by 180 in a box of 320 by 180.
        const QSize fitted = picture.size().scaled(box.size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(box.topLeft(), fitted), picture);
    });

    if (layout.edited.isValid()) {
        painter->setFont(small);
        painter->setPen(look.muted());
        painter->drawText(layout.edited, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Edited"));
    }

    const QStringList files = index.data(ProjectCommentModel::FileNamesRole).toStringList();
    const QFont buttonFont = sized(13, 500);
    for (int i = 0; i < int(layout.targets.size()); ++i) {
        const Target &target = layout.targets[size_t(i)];
        const QColor ink = target.enabled ? look.color(look.colors.primary) : look.muted();
        switch (target.kind) {
        case Target::Kind::file: {
            icons::paint(*painter, icons::kAttach, QRectF(target.rect.left() + 2, target.rect.top() + 5, 16, 16), ink);
            painter->setFont(buttonFont);
            painter->setPen(ink);
            const QString fileName = files.value(target.value.toInt());
            painter->drawText(target.rect.adjusted(24, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(buttonFont).elidedText(fileName, Qt::ElideMiddle, target.rect.width() - 24));
            break;
        }
        case Target::Kind::reaction:
            painter->setPen(QPen(look.outline(), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(target.rect).adjusted(0.5, 0.5, -0.5, -0.5), kButton / 2.0, kButton / 2.0);
            painter->setFont(buttonFont);
            painter->setPen(target.enabled ? look.color(look.colors.onSurface) : look.muted());
            // Cuts off the 9 characters of "Reaction " that makeLayout puts before the text, so
            // the two must change together.
            painter->drawText(target.rect, Qt::AlignCenter, target.name.mid(9));
            break;
        case Target::Kind::react:
            icons::paint(*painter, icons::kEmoji, QRectF(target.rect).adjusted(6, 4, -6, -4), ink);
            break;
        // Links are drawn by the body and the menu button with the header; here they only get the
        // focus ring.
        default:
            break;
        }
        // _focused is one number for the whole list, so only the row with the focus may show it.
        if (current && i == _focused) {
            painter->setPen(QPen(look.color(look.colors.primary), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(target.rect).adjusted(-1, -1, 1, 1), 4, 4);
        }
    }
    painter->restore();
}
