/*
 * Builds an expanded record card from one employee_records::Card and reports clicks on it as
 * signals. The constructor creates all the child widgets once, and of these only the action button
 * changes later, through setBusy(); showing different record data takes a new widget. Header
 * clicks reach toggled() through an event filter, while the buttons emit the ids or addresses
 * captured when they were made. The frame is painted by paintEvent() inside the margins that the
 * constructor leaves free, and the height follows from the width because the labels wrap.
 */
#include "features/employee/employee_record_card.h"

#include "ui/buttons.h"
#include "ui/descriptions.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <functional>

namespace {

using employee_records::LegalSigning;
using employee_records::SelfReview;

constexpr auto kLegalOnWeb = "This record requires the legal signing workflow in Orvel web.";
constexpr auto kSelfReviewOnWeb = "Your self-review is open. Complete the review form in Orvel web.";

// Makes a wrapping label without a parent; the layout it is added to hands it to a widget. Plain
// text format makes characters such as "<" in record data appear literally, where QLabel would
// otherwise try to detect rich text.
QLabel *text(const QString &shown, const QString &name, std::function<theme::TextStyle(const theme::Theme &)> style,
             bool selectable = false) {
    auto *label = new QLabel(shown);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    theme::styleLabel(label, std::move(style));
    return label;
}

theme::TextStyle body(const theme::Theme &t) { return t.text.bodyMedium.withColor(t.color(t.colors.onSurface)); }
theme::TextStyle strong(const theme::Theme &t) {
    return t.text.bodyMedium.withWeight(600).withColor(t.color(t.colors.onSurface));
}
theme::TextStyle muted(const theme::Theme &t) { return t.text.bodySmall.withColor(t.muted()); }

} // namespace

EmployeeRecordCard::EmployeeRecordCard(EmployeeArea area, const employee_records::Card &card, QWidget *parent)
    : QWidget(parent), _card(card) {
    setObjectName(QStringLiteral("recordCard"));
    setAccessibleName(card.title);
    auto *outer = new QVBoxLayout(this);
    // The margins cover both the space outside the painted frame and the padding inside it: 16 +
    // 14 = 30 at the sides and 5 + 14 = 19 above and below. paintEvent() draws the frame at the
    // first part only, so the two must change together.
    outer->setContentsMargins(kMarginX + kPadding, kMarginY + kPadding, kMarginX + kPadding, kMarginY + kPadding);
    outer->setSpacing(12);

    _header = new QWidget;
    _header->setObjectName(QStringLiteral("cardHeader"));
    _header->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal, so eventFilter() watches the header's mouse events.
    _header->installEventFilter(this);
    auto *headerRow = new QHBoxLayout(_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    // Title and subtitle are not selectable, which lets mouse events on them pass up to the
    // header. A selectable label would keep them and the card would not collapse there.
    titles->addWidget(text(card.title, QStringLiteral("cardTitle"), [](const theme::Theme &t) {
        return t.text.titleSmall.withWeight(600).withColor(t.color(t.colors.onSurface));
    }));
    if (!card.subtitle.isEmpty()) titles->addWidget(text(card.subtitle, QStringLiteral("cardSubtitle"), muted));
    headerRow->addLayout(titles, 1);
    auto *chevron = new IconView(icons::kChevronUp, 20);
    headerRow->addWidget(chevron, 0, Qt::AlignVCenter);
    outer->addWidget(_header);

    QList<OrvelDescription> entries;
    for (const employee_records::Field &field : card.fields) {
        QLabel *value = text(field.value, QStringLiteral("fieldValue"), body, true);
        value->setAccessibleName(field.label);
        entries.append({.label = field.label, .value = value});
    }
    if (!entries.isEmpty()) {
        auto *grid = new OrvelDescriptions(entries);
        grid->setObjectName(QStringLiteral("cardFields"));
        outer->addWidget(grid);
    }
    for (const employee_records::TextBlock &block : card.blocks) {
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(text(block.label, QStringLiteral("blockLabel"), strong));
        QLabel *shown = text(block.text, QStringLiteral("blockText"), body, true);
        shown->setAccessibleName(block.label);
        column->addWidget(shown);
        outer->addLayout(column);
    }

    // The buttons of the card, in the order they are reached with Tab.
    auto *controls = new QHBoxLayout;
    // This row is filled first and attached to the card only at the end, once it is known whether
    // it holds a button.
    controls->setSpacing(8);
    bool anyControl = false;
    for (const employee_records::Link &link : card.links) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, link.label);
        button->setObjectName(QStringLiteral("cardLink"));
        button->setAccessibleName(link.label);
        button->setGlyph(icons::kOpenExternal);
        // Copied for the lambda, since link refers into the caller's card, which need not exist
        // any more when the button is clicked.
        const QString address = link.address;
        connect(button, &QAbstractButton::clicked, this, [this, address] { Q_EMIT linkChosen(address); });
        controls->addWidget(button);
        anyControl = true;
    }
    if (card.legalSigning == LegalSigning::ReviewAgreement) {
        auto *button = new OrvelButton(OrvelButton::Kind::Outlined, QStringLiteral("Review agreement"));
        button->setObjectName(QStringLiteral("reviewAgreement"));
        button->setAccessibleName(button->text());
        const qint64 agreement = card.agreementId;
        connect(button, &QAbstractButton::clicked, this, [this, agreement] { Q_EMIT agreementChosen(agreement); });
        controls->addWidget(button);
        anyControl = true;
    } else if (card.legalSigning == LegalSigning::OnWeb) {
        // The sentence goes straight into the outer layout, so it stands above the button row,
        // which is added last.
        outer->addWidget(text(QString::fromUtf8(kLegalOnWeb), QStringLiteral("legalOnWeb"), muted));
    }
    if (card.selfReview == SelfReview::Complete || card.selfReview == SelfReview::View) {
        auto *button = new OrvelButton(OrvelButton::Kind::Outlined, card.selfReview == SelfReview::Complete
                                                                        ? QStringLiteral("Complete self-review")
                                                                        : QStringLiteral("View self-review"));
        button->setObjectName(QStringLiteral("selfReview"));
        button->setAccessibleName(button->text());
        const qint64 appraisal = card.id;
        connect(button, &QAbstractButton::clicked, this, [this, appraisal] { Q_EMIT selfReviewChosen(appraisal); });
        controls->addWidget(button);
        anyControl = true;
    } else if (card.selfReview == SelfReview::OnWeb) {
        outer->addWidget(text(QString::fromUtf8(kSelfReviewOnWeb), QStringLiteral("selfReviewOnWeb"), muted));
    }
    // The stretch keeps the buttons added so far at the left and pushes the action button to the
    // right edge.
    controls->addStretch(1);
    if (card.action != employee_records::Action::None) {
        // In the Shifts area whatever action is offered reads "Claim shift", and so does
        // Action::Claim in another area. A different action under Warnings, for example, reads
        // "Acknowledge".
        const bool claim = card.action == employee_records::Action::Claim || area == EmployeeArea::Shifts;
        _action = new OrvelButton(OrvelButton::Kind::Filled, claim ? QStringLiteral("Claim shift") : QStringLiteral("Acknowledge"));
        _action->setObjectName(QStringLiteral("cardAction"));
        _action->setAccessibleName(_action->text());
        const qint64 id = card.id;
        connect(_action, &QAbstractButton::clicked, this, [this, id] { Q_EMIT actionChosen(id); });
        controls->addWidget(_action);
        anyControl = true;
    }
    if (anyControl) {
        outer->addLayout(controls);
    } else {
        // A layout that was never attached has no owner, so it is deleted here. It holds nothing
        // but the stretch, and attaching it would add an empty row with its spacing.
        delete controls;
    }
}

// Only the action button is blocked; links and the review buttons stay usable. A card without an
// action has nothing to disable.
void EmployeeRecordCard::setBusy(bool busy) {
    if (_action) _action->setEnabled(!busy);
}

// The layout's total includes its margins, so the result is the height of the whole row at that
// width.
int EmployeeRecordCard::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

// The stock hint does not take its height from the current width. This one uses the larger of the
// current and hinted widths: with a hint of 300 in a widget 800 wide, the height is the one for
// 800.
QSize EmployeeRecordCard::sizeHint() const {
    const QSize hint = QWidget::sizeHint();
    return {hint.width(), heightForWidth(std::max(width(), hint.width()))};
}

bool EmployeeRecordCard::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _header && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The release must fall inside the header, so pressing on it and dragging away before
        // letting go does not collapse the card.
        if (mouse->button() == Qt::LeftButton && _header->rect().contains(mouse->position().toPoint())) {
            Q_EMIT toggled();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EmployeeRecordCard::paintEvent(QPaintEvent *) {
    const theme::Theme &t = theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1-wide pen is centred on its path. The extra 0.5 puts the left side at 16.5, so the stroke
    // covers exactly 16 to 17 and stays sharp.
    const QRectF frame = QRectF(rect()).adjusted(kMarginX + 0.5, kMarginY + 0.5, -kMarginX - 0.5, -kMarginY - 0.5);
    QPainterPath path;
    path.addRoundedRect(frame, 12, 12);
    painter.fillPath(path, t.color(t.colors.surface));
    // The outline takes the primary colour while a control inside the card has the focus. With no
    // focus widget at all, isAncestorOf() gets null and returns false.
    const bool focused = isAncestorOf(QApplication::focusWidget());
    painter.setPen(QPen(focused ? t.color(t.colors.primary) : t.outline(), 1));
    painter.drawPath(path);
}
