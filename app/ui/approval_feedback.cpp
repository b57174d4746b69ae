/*
 * A tinted strip that shows one message with an icon and a dismiss button. Its visibility follows
 * the text: it starts hidden, and setMessage shows it for any non-empty message and hides it for
 * an empty one. Dismissing only calls the callback given at construction, so the owner decides
 * whether to clear the message.
 */
#include "ui/approval_feedback.h"

#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
constexpr QRgb kConfirmedGreen = 0xFF28867B;
}

ApprovalFeedback::ApprovalFeedback(std::function<void()> onDismiss, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("approvalFeedback"));
    setAccessibleName(QStringLiteral("Decision confirmation"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(10);
    _icon = new QLabel(this);
    _icon->setPixmap(icons::pixmap(0xF355, 18, QColor::fromRgba(kConfirmedGreen), devicePixelRatioF()));
    _message = new QLabel(this);
    _message->setWordWrap(true);
    // Message text is shown literally; with automatic detection, a message containing tags could
    // be rendered as rich text.
    _message->setTextFormat(Qt::PlainText);
    theme::styleLabel(_message, [](const theme::Theme &theme) { return theme.text.bodyMedium.withSize(13); });
    _dismiss = new IconButton(0xF346, QStringLiteral("Dismiss confirmation"), this);
    _dismiss->setIconSize(16);
    row->addWidget(_icon);
    row->addWidget(_message, 1);
    row->addWidget(_dismiss);
    connect(_dismiss, &QAbstractButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss) onDismiss();
    });
    setVisible(false);
}

void ApprovalFeedback::setMessage(const QString &message) {
    // Compared before the label is overwritten. Repeating the shown text raises no second alert,
    // but clearing it and setting it again does.
    const bool fresh = message != _message->text();
    _message->setText(message);
    setAccessibleDescription(message);
    setVisible(!message.isEmpty());
    if (fresh && !message.isEmpty()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

QString ApprovalFeedback::message() const { return _message->text(); }

void ApprovalFeedback::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor tint = QColor::fromRgba(kConfirmedGreen);
    // About 8% opacity, so the background behind the strip shows through.
    tint.setAlphaF(0.08);
    painter.fillRect(rect(), tint);
}
