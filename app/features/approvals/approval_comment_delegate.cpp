#include "features/approvals/approval_comment_delegate.h"

#include "core/approvals/approval_comments.h"
#include "ui/avatar.h"
#include "ui/network_image.h"
#include "ui/theme.h"

#include <QPainter>
#include <QTextLayout>

namespace {

constexpr int kCommentAvatar = 30;
constexpr int kCommentGap = 10;
constexpr int kCommentSpacing = 16;
constexpr QRgb kApproversOnlyRed = 0xFFD54C48;

// The wrapped height of the text at the width in the font.
int wrappedCommentHeight(const QString &text, const QFont &font, int width) {
    if (text.isEmpty()) return 0;
    const QFontMetrics metrics(font);
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap | Qt::TextWrapAnywhere, text).height();
}

} // namespace

struct ApprovalCommentDelegate::Layout {
    QRect avatar;
    QRect head;
    QRect body;
    QRect time;
    QFont name, mark, bodyFont, timeFont;
    int height = 0;
};

ApprovalCommentDelegate::ApprovalCommentDelegate(QWidget *view) : QStyledItemDelegate(view), _view(view) {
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
    const int top = rect.top() + (index.row() > 0 ? kCommentSpacing : 0);
    const int left = rect.left() + kCommentAvatar + kCommentGap;
    const int width = std::max(1, rect.right() + 1 - left);
    laid.avatar = QRect(rect.left(), top, kCommentAvatar, kCommentAvatar);
    const int headHeight = QFontMetrics(laid.name).height();
    laid.head = QRect(left, top, width, headHeight);
    const int bodyHeight = wrappedCommentHeight(index.data(ApprovalCommentsModel::BodyRole).toString(), laid.bodyFont, width);
    laid.body = QRect(left, laid.head.bottom() + 3, width, bodyHeight);
    const QString time = index.data(ApprovalCommentsModel::TimeRole).toString();
    laid.time = QRect(left, laid.body.bottom() + 3, width, time.isEmpty() ? 0 : QFontMetrics(laid.timeFont).height());
    laid.height = std::max(laid.avatar.bottom(), laid.time.isEmpty() ? laid.body.bottom() : laid.time.bottom()) - rect.top() + 1;
    return laid;
}

int ApprovalCommentDelegate::heightFor(const QModelIndex &index, int width) const {
    return layout(index, QRect(0, 0, width, 1)).height;
}

QSize ApprovalCommentDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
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
        painter->drawRect(option.rect.adjusted(0, index.row() > 0 ? kCommentSpacing - 4 : 0, -1, -1));
    }

    avatar::Look face{.name = index.data(ApprovalCommentsModel::AuthorRole).toString(), .desktop = look.desktop};
    const QString avatarUrl = index.data(ApprovalCommentsModel::AvatarUrlRole).toString();
    if (avatarUrl.startsWith(QLatin1String("http://")) || avatarUrl.startsWith(QLatin1String("https://")))
        face.image = NetworkImageCache::instance().image(avatarUrl, QSize(64, 64));
    avatar::paint(*painter, laid.avatar, face, look);

    // The head line: the name, then its marks.
    int x = laid.head.left();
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

    painter->setFont(laid.bodyFont);
    painter->setPen(index.data(ApprovalCommentsModel::DeletedRole).toBool() ? look.muted() : onSurface);
    painter->drawText(laid.body, Qt::TextWordWrap | Qt::TextWrapAnywhere, index.data(ApprovalCommentsModel::BodyRole).toString());
    if (!laid.time.isEmpty()) {
        painter->setFont(laid.timeFont);
        painter->setPen(look.muted());
        painter->drawText(laid.time, Qt::AlignLeft | Qt::AlignVCenter, index.data(ApprovalCommentsModel::TimeRole).toString());
    }
    painter->restore();
}
