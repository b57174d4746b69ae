/*
 * Paints the comments of an approval request and lets the user select the text of a body. A single
 * function, layout, measures a row, and the size hint, the painting and the placing of the editor
 * all use its result, so they agree on where the body lies. The editor is a read-only text box
 * laid over the painted body; while it is open, paint leaves the body out. Its margin, wrapping,
 * font and colour repeat those of the painted text and have to change together with them.
 */
#include "features/approvals/approval_comment_delegate.h"

#include "core/approvals/approval_comments.h"
#include "ui/avatar.h"
#include "ui/network_image.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QWheelEvent>
#include <cmath>

namespace {

constexpr int kCommentAvatar = 30;
constexpr int kCommentGap = 10;
constexpr int kCommentSpacing = 16;
constexpr QRgb kApproversOnlyRed = 0xFFD54C48;

// Words wrap; a word longer than the line breaks where it must.
constexpr QTextOption::WrapMode kBodyWrap = QTextOption::WrapAtWordBoundaryOrAnywhere;

// A deleted comment's body is muted both when painted and in the editor.
bool deleted(const QModelIndex &index) { return index.data(ApprovalCommentsModel::DeletedRole).toBool(); }

// The read-only view of a body whose text the user selects and copies.
class SelectableBody : public QTextEdit {
public:
    explicit SelectableBody(QWidget *parent) : QTextEdit(parent) {
        setObjectName(QStringLiteral("commentBody"));
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(kBodyWrap);
        // Matches prepareBody: with QTextDocument's default margin the text would shift, and could
        // wrap differently, when the editor opens.
        document()->setDocumentMargin(0);
        // With no background of its own, the editor lets the row's painting show through.
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    // The body is as tall as its text: the wheel scrolls the details, never the body.
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

} // namespace

// The rectangles are in the same coordinates as the rectangle given to layout; height is the whole
// row, including the space above it.
struct ApprovalCommentDelegate::Layout {
    QRect avatar;
    QRect head;
    QRect body;
    QRect time;
    QFont name, mark, bodyFont, timeFont;
    int height = 0;
};

ApprovalCommentDelegate::ApprovalCommentDelegate(QWidget *view) : QStyledItemDelegate(view), _view(view) {
    // Repaints the view when an image arrives, so that paint asks the cache for it again. With
    // this object as context, the connection ends with the delegate.
    connect(&NetworkImageCache::instance(), &NetworkImageCache::loaded, this, [this] {
        if (_view) _view->update();
    });
}

ApprovalCommentDelegate::Layout ApprovalCommentDelegate::layout(const QModelIndex &index, const QRect &rect) const {
    const theme::Theme &look = theme::of(_view);
    const qreal scale = theme::textScale(_view);
    Layout laid;
    laid.name = theme::font(look.text.bodyMedium.withSize(13).withWeight(600), scale);
    laid.mark = theme::font(look.text.bodySmall.withSize(11), scale);
    laid.bodyFont = theme::font(look.text.bodyMedium.withSize(13), scale);
    laid.timeFont = laid.mark;
    // The spacing lies above each row except the first, so the list starts flush with its top.
    const int top = rect.top() + (index.row() > 0 ? kCommentSpacing : 0);
    const int left = rect.left() + kCommentAvatar + kCommentGap;
    // For a 400 pixel row at x 0, the text starts at 30 + 10 = 40 and is 399 + 1 - 40 = 360 wide.
    // The minimum of 1 keeps a very narrow view from giving a zero or negative width.
    const int width = std::max(1, rect.right() + 1 - left);
    laid.avatar = QRect(rect.left(), top, kCommentAvatar, kCommentAvatar);
    const int headHeight = QFontMetrics(laid.name).height();
    laid.head = QRect(left, top, width, headHeight);
    QTextDocument body;
    prepareBody(body, index, laid.bodyFont);
    body.setTextWidth(width);
    const int bodyHeight = body.isEmpty() ? 0 : int(std::ceil(body.size().height()));
    // bottom() is the last pixel inside, so + 3 leaves two empty pixels: a head covering 0 to 15
    // puts the body at 18.
    laid.body = QRect(left, laid.head.bottom() + 3, width, bodyHeight);
    const QString time = index.data(ApprovalCommentsModel::TimeRole).toString();
    laid.time = QRect(left, laid.body.bottom() + 3, width, time.isEmpty() ? 0 : QFontMetrics(laid.timeFont).height());
    // The avatar sets the least height: 30 for the first row and 16 + 30 = 46 for later ones,
    // however short the text.
    laid.height = std::max(laid.avatar.bottom(), laid.time.isEmpty() ? laid.body.bottom() : laid.time.bottom()) - rect.top() + 1;
    return laid;
}

// Used for both measuring and painting; a setting made in only one of them would make the text
// overflow its row or leave a hole.
void ApprovalCommentDelegate::prepareBody(QTextDocument &document, const QModelIndex &index, const QFont &font) const {
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(kBodyWrap);
    document.setDefaultTextOption(option);
    // Plain text, so any markup in a comment shows as typed.
    document.setPlainText(index.data(ApprovalCommentsModel::BodyRole).toString());
}

int ApprovalCommentDelegate::heightFor(const QModelIndex &index, int width) const {
    // layout reads only the top, left and right of the rectangle, so a height of 1 will do.
    return layout(index, QRect(0, 0, width, 1)).height;
}

QSize ApprovalCommentDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // The option may carry no width yet; the view's width stands in, since the height depends on
    // where the lines wrap.
    const int width = option.rect.width() > 0 ? option.rect.width() : _view->width();
    return {width, heightFor(index, width)};
}

void ApprovalCommentDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const theme::Theme &look = theme::of(_view);
    const Layout laid = layout(index, option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_HasFocus) {
        QColor focus = look.color(look.colors.primary);
        focus.setAlphaF(0.5);
        painter->setPen(QPen(focus, 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // In later rows the frame starts 12 pixels down, 4 above the content, and so keeps out of
        // most of the space between comments.
        painter->drawRect(option.rect.adjusted(0, index.row() > 0 ? kCommentSpacing - 4 : 0, -1, -1));
    }

    avatar::Look face{.name = index.data(ApprovalCommentsModel::AuthorRole).toString(), .desktop = look.desktop};
    const QString avatarUrl = index.data(ApprovalCommentsModel::AvatarUrlRole).toString();
    // Other kinds of address are not passed to the image cache; the face then has only the name to
    // go by.
    if (avatarUrl.startsWith(QLatin1String("http://")) || avatarUrl.startsWith(QLatin1String("https://")))
        face.image = NetworkImageCache::instance().image(avatarUrl, QSize(64, 64));
    avatar::paint(*painter, laid.avatar, face, look);

    // The head line: the name, then its marks.
    int x = laid.head.left();
    // Each piece moves x past its shown width plus 8. In a head from 40 to 399, a name 100 wide
    // puts the next mark at 148 with 252 pixels of room. A long name is elided and can use up the
    // room, and marks without room are left out.
    const auto draw = [&](const QString &text, const QFont &font, const QColor &color) {
        const QFontMetrics metrics(font);
        const int room = laid.head.right() + 1 - x;
        if (room <= 0) return;
        painter->setFont(font);
        painter->setPen(color);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
        painter->drawText(QRect(x, laid.head.top(), room, laid.head.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += metrics.horizontalAdvance(shown) + 8;
    };
    const QColor onSurface = look.color(look.colors.onSurface);
    draw(index.data(ApprovalCommentsModel::AuthorRole).toString(), laid.name, onSurface);
    if (index.data(ApprovalCommentsModel::MineRole).toBool()) draw(QStringLiteral("You"), laid.mark, look.muted());
    if (index.data(ApprovalCommentsModel::ApproversOnlyRole).toBool())
        draw(QStringLiteral("Approvers only"), laid.mark, QColor::fromRgba(kApproversOnlyRed));
    if (index.data(ApprovalCommentsModel::EditedRole).toBool()) draw(QStringLiteral("Edited"), laid.mark, onSurface);

    // The row whose body is open for selection shows it there instead.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The editor is transparent, so painting the body under it would show the text twice.
    if (!view || !view->isPersistentEditorOpen(index)) {
        QTextDocument body;
        prepareBody(body, index, laid.bodyFont);
        // The width that layout measured with, so the lines break in the same places.
        body.setTextWidth(laid.body.width());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, deleted(index) ? look.muted() : onSurface);
        painter->save();
        // The document draws from its own origin, so the painter is moved to the body; the clip is
        // in the document's coordinates.
        painter->translate(laid.body.topLeft());
        context.clip = QRectF(0, 0, laid.body.width(), laid.body.height());
        body.documentLayout()->draw(painter, context);
        painter->restore();
    }
    if (!laid.time.isEmpty()) {
        painter->setFont(laid.timeFont);
        painter->setPen(look.muted());
        painter->drawText(laid.time, Qt::AlignLeft | Qt::AlignVCenter, index.data(ApprovalCommentsModel::TimeRole).toString());
    }
    painter->restore();
}

QWidget *ApprovalCommentDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const {
    return new SelectableBody(parent);
}

// The view calls this when the editor opens and again when the row's data changes. The font must
// equal layout's bodyFont, or the text would not fit the measured body.
void ApprovalCommentDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
    auto *body = qobject_cast<QTextEdit *>(editor);
    if (!body) return;
    const theme::Theme &look = theme::of(_view);
    const QFont font = theme::font(look.text.bodyMedium.withSize(13), theme::textScale(_view));
    const QString text = index.data(ApprovalCommentsModel::BodyRole).toString();
    QPalette palette = body->palette();
    palette.setColor(QPalette::Text, deleted(index) ? look.muted() : look.color(look.colors.onSurface));
    body->setPalette(palette);
    body->setFont(font);
    body->document()->setDefaultFont(font);
    // Setting the text drops the user's selection and cursor, so an update that leaves the text
    // alone must not set it.
    if (body->toPlainText() != text) body->setPlainText(text);
    body->setAccessibleName(index.data(ApprovalCommentsModel::AuthorRole).toString());
}

void ApprovalCommentDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // Covers only the body, so the painted name, marks and time stay visible around the editor.
    editor->setGeometry(layout(index, option.rect).body);
}
