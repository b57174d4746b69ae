/*
 * Supplies the shared pieces of the workflow pages: a confirmation to await, a tinted heading and
 * a card. The heading is an ordinary widget tree on a panel that paints its own background, and
 * its labels get their styles as functions of the theme. The confirmation hands its texts to the
 * common confirm dialog and passes the answer back unchanged.
 */
#include "features/employee_workflow/employee_workflow.h"

#include "ui/confirm_dialog.h"
#include "ui/content_card.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The heading's tinted panel.
class HeadingPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills a rounded rectangle with the brand colour at 8 percent opacity, so whatever lies
    // behind the panel shows through. The half-pixel inset keeps the smoothed edge inside the
    // widget: a panel of 300 by 100 is filled from 0.5 to 299.5 across and from 0.5 to 99.5 down.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = QColor::fromRgba(theme::kBrand);
        tint.setAlphaF(0.08);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, tint);
    }
};

} // namespace

namespace employee_workflow {

// The texts are taken by value because the coroutine can outlive the caller's strings while the
// dialog is open.
QCoro::Task<bool> confirmEmployeeAction(QWidget *context, QString title, QString message, QString confirmLabel) {
    if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
    ConfirmDialog::Options options{.title = std::move(title), .message = std::move(message),
                                   .confirmLabel = std::move(confirmLabel)};
    co_return co_await confirmAction(context, std::move(options));
}

QWidget *workflowHeading(const QString &eyebrow, const QString &title, const QString &subtitle, char32_t icon,
                         QWidget *parent) {
    auto *panel = new HeadingPanel(parent);
    panel->setObjectName(QStringLiteral("workflowHeading"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    const QColor accent = QColor::fromRgba(theme::kBrand);
    row->addWidget(new IconView(icon, 18, accent));
    auto *eyebrowLabel = new QLabel(eyebrow);
    eyebrowLabel->setObjectName(QStringLiteral("workflowEyebrow"));
    eyebrowLabel->setTextFormat(Qt::PlainText);
    // The accent is captured by value, since the style function may be called after this function
    // has returned.
    theme::styleLabel(eyebrowLabel, [accent](const theme::Theme &t) { return t.text.labelLarge.withColor(accent); });
    // The stretch gives the eyebrow the rest of the row, which keeps the icon at the left edge.
    row->addWidget(eyebrowLabel, 1);
    column->addLayout(row);
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("workflowTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    theme::styleLabel(titleLabel, [](const theme::Theme &t) { return t.text.headlineSmall.withColor(t.color(t.colors.onSurface)); });
    column->addWidget(titleLabel);
    auto *subtitleLabel = new QLabel(subtitle);
    subtitleLabel->setObjectName(QStringLiteral("workflowSubtitle"));
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setWordWrap(true);
    theme::styleLabel(subtitleLabel, [](const theme::Theme &t) { return t.text.bodyMedium.withColor(t.muted()); });
    column->addWidget(subtitleLabel);
    return panel;
}

QWidget *workflowCard(QWidget *child, QWidget *parent) {
    auto *card = new ContentCard(child, {.margin = {}}, parent);
    card->setObjectName(QStringLiteral("workflowCard"));
    return card;
}

} // namespace employee_workflow
