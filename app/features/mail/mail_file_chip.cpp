/*
 * Lays out one attachment as a fixed-width chip and routes clicks and keys to the callbacks it was
 * given. The constructor settles everything but the painting: the cleaned name, whether a size
 * line exists, and which button stands at the end. The mouse, the keyboard and the preview button
 * lead to the same onTap, while a remove button has its own callback.
 */
#include "features/mail/mail_file_chip.h"

#include "core/base/file_upload_progress.h"
#include "features/mail/mail_look.h"
#include "ui/buttons.h"
#include "ui/file_icon.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

MailFileChip::MailFileChip(const QString &filename, int64_t size, std::function<void()> onTap,
                           std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent), _onTap(std::move(onTap)), _name(new QLabel(this)) {
    const QString name = mail_look::outsideText(filename);
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 6, 8);
    row->setSpacing(8);
    // The icon is chosen by the name as cleaned, which keeps the real last extension.
    row->addWidget(new OrvelFileIcon(name, QString(), 22, this));
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    _name->setTextFormat(Qt::PlainText);
    _name->setFont(theme::font(theme::of(this).text.bodyMedium.withWeight(500)));
    _name->setMinimumWidth(1);
    // With the size policy ignored, the name cannot stretch the layout; the text is cut by hand
    // below.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // One line, cut with an ellipsis at the width the chip leaves it.
    const int room = kWidth - 10 - 22 - 8 - 8 - 30 - 6;
    _name->setText(_name->fontMetrics().elidedText(name, Qt::ElideRight, room));
    // Holds the uncut name, which shownName reads back because the label's own text may end in an
    // ellipsis.
    _name->setToolTip(name);
    column->addWidget(_name);
    // Without a size _size stays null, and sizeText returns an empty string.
    if (size > 0) {
        _size = new QLabel(this);
        _size->setTextFormat(Qt::PlainText);
        _size->setText(file_upload_progress::uploadBytes(size));
        _size->setFont(theme::font(theme::of(this).text.bodySmall));
        theme::follow(_size, [label = _size] {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, theme::of(label).muted());
            label->setPalette(palette);
        });
        column->addWidget(_size);
    }
    row->addLayout(column, 1);
    // The presence of onRemove alone picks the button, so a chip that can be removed has no
    // preview button; its preview is reached by clicking the chip itself.
    if (onRemove) {
        _end = new IconButton(icons::kClose, QStringLiteral("Remove attachment"), this);
        connect(_end, &IconButton::clicked, this, [remove = std::move(onRemove)] { remove(); });
    } else {
        _end = new IconButton(icons::kOpenExternal, QStringLiteral("Preview ") + name, this);
        connect(_end, &IconButton::clicked, this, [this] {
            if (_onTap) _onTap();
        });
    }
    _end->setIconSize(16);
    row->addWidget(_end);
}

QString MailFileChip::shownName() const { return _name->toolTip(); }

QString MailFileChip::sizeText() const { return _size ? _size->text() : QString(); }

void MailFileChip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const theme::Theme &look = theme::of(this);
    painter.setPen(QPen(hasFocus() ? QColor::fromRgba(look.colors.primary) : mail_look::border(this), 1));
    painter.setBrush(QColor::fromRgba(look.colors.surface));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void MailFileChip::mouseReleaseEvent(QMouseEvent *event) {
    // Releasing outside the chip cancels the click, as with an ordinary button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
    QWidget::mouseReleaseEvent(event);
}

void MailFileChip::keyPressEvent(QKeyEvent *event) {
    // Without onTap these keys go to the base class like any other, so a parent can still use
    // them.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _onTap) {
        _onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}
