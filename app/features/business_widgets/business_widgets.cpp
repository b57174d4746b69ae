/*
 * Builds the parts of a self-service form and the small chip that shows a request's status. The
 * form widgets assemble shared controls in their constructors; afterwards the field grid reacts to
 * resizes, and the date field to typing and to its calendar button. The chip is measured and
 * painted by static functions that take the status and the font, so the widget and a list delegate
 * share one path from status through tone to colour. Choosing a day and confirming a step are
 * coroutines that wait for a dialog.
 */
#include "features/business_widgets/business_widgets.h"

#include "core/base/async.h"
#include "core/business_common/business.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/content_card.h"
#include "ui/date_dialog.h"
#include "ui/field_grid.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/orvel_input.h"
#include "ui/theme.h"

#include <QDate>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kGap = 16;
// The gap counts as part of this width: n columns need width + 16 to reach n × 240, which leaves
// equal cells of at least 224 at text scale 1.
constexpr qreal kColumnWidth = 240;
// The chip's text and its room around it.
constexpr qreal kChipText = 12;
constexpr int kChipPadX = 8;
constexpr int kChipPadY = 3;

QColor toneColor(business_widgets::StatusTone tone, const theme::Theme &theme) {
    switch (tone) {
    case business_widgets::StatusTone::Approved: return QColor::fromRgba(0xFF28867B);
    case business_widgets::StatusTone::Rejected: return QColor::fromRgba(0xFFD54C48);
    case business_widgets::StatusTone::Pending: return QColor::fromRgba(theme::kAmber);
    // Leaves the switch for the theme's own muted colour; without a default case the compiler can
    // warn when a new tone has no colour here.
    case business_widgets::StatusTone::Muted: break;
    }
    return theme.muted();
}

QFont chipFont(const QWidget *context) {
    return theme::font(theme::of(context).text.labelSmall.withSize(kChipText).withWeight(500), theme::textScale(context));
}

} // namespace

// ---------------------------------------------------------------- section

BusinessSection::BusinessSection(const QString &title, QWidget *child, QWidget *parent) : QWidget(parent), _child(child) {
    setObjectName(QStringLiteral("businessSection"));
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    _title = new QLabel(title, inner);
    _title->setObjectName(QStringLiteral("sectionTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    theme::styleLabel(_title, [](const theme::Theme &t) {
        return t.text.titleMedium.withSize(15).withWeight(600).withColor(t.color(t.colors.onSurface));
    });
    column->addWidget(_title);
    // A null child is allowed and leaves a card with only its title. Adding a child to the layout
    // makes inner its parent.
    if (child) column->addWidget(child);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ContentCard(inner, {.padding = {16, 16, 16, 16}, .margin = {0, 0, 0, 16}}, this));
}

QLabel *BusinessSection::titleLabel() const { return _title; }
QWidget *BusinessSection::child() const { return _child; }

// ---------------------------------------------------------------- field grid

BusinessFields::BusinessFields(QList<QWidget *> children, QWidget *parent) : QWidget(parent), _children(std::move(children)) {
    setObjectName(QStringLiteral("businessFields"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The callback reads the text scale and the layout each time it is called, and may capture
    // this because the grid is a child. The grid gets the member _children, since the parameter
    // has been moved from.
    auto *grid = new FieldGrid({.columns = [this](int width, int count) {
                                    return columns(width, theme::textScale(this), count, theme::desktopLayout(this));
                                },
                                .gap = kGap,
                                .runGap = kGap},
                               _children, this);
    column->addWidget(grid);
}

int BusinessFields::columns(int width, double textScale, int children, bool desktop) {
    if (!desktop) return 1;
    // At width 740 and scale 1 this is floor(756 / 240) = 3; at scale 1.5 it is floor(756 / 360) =
    // 2. The minimum of 0.1 keeps a zero scale from dividing by zero.
    const int fit = int(std::floor((width + kGap) / (kColumnWidth * std::max(textScale, 0.1))));
    // A narrow form still gets one column, and few fields get no empty columns beside them. The
    // inner max matters with no children: std::clamp is undefined when its upper bound is below
    // its lower one.
    return std::clamp(fit, 1, std::max(1, children));
}

int BusinessFields::columnCount() const {
    return columns(width(), theme::textScale(this), int(_children.size()), theme::desktopLayout(this));
}

void BusinessFields::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void BusinessFields::relayout() {
    const int now = columnCount();
    // _columns starts at 0 and columns() gives at least 1, so the first resize lays the grid out.
    // Growing from 740 to 750 at scale 1 stays at 3 columns and stops here.
    if (now == _columns) return;
    _columns = now;
    // Looking at direct children only keeps a FieldGrid nested in one of the fields from being
    // taken for this one.
    if (auto *grid = findChild<FieldGrid *>(QString(), Qt::FindDirectChildrenOnly)) grid->relayout();
}

// ---------------------------------------------------------------- date

BusinessDate::BusinessDate(const QString &label, const QString &text, QWidget *parent) : QWidget(parent), _label(label) {
    setObjectName(QStringLiteral("businessDate"));
    auto *calendar = new IconButton(icons::kCalendar, QStringLiteral("Choose ") + label);
    calendar->setObjectName(QStringLiteral("calendar"));
    _calendar = calendar;
    auto *input = new OrvelInput({.label = label,
                                  .hint = QStringLiteral("YYYY-MM-DD"),
                                  .required = true,
                                  .capitalization = OrvelInput::Capitalization::Sentences,
                                  .showCounter = false,
                                  .suffix = calendar},
                                 this);
    _field = input->lineEdit();
    _field->setText(text);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(input);
    setFocusProxy(_field);
    // Only the user's edits report; setText is the caller's own change.
    connect(_field, &QLineEdit::textEdited, this, &BusinessDate::changed);
    connect(_calendar, &QAbstractButton::clicked, this, [this] { async::spawn(pick()); });
}

QString BusinessDate::text() const { return _field->text(); }

void BusinessDate::setText(const QString &text) {
    // QLineEdit::setText moves the cursor to the end and clears the selection and the undo
    // history, so writing the same text again is skipped.
    if (text != _field->text()) _field->setText(text);
}

QCoro::Task<> BusinessDate::pick() {
    // The field may be deleted while the dialog is open; the QPointer then turns null.
    QPointer self(this);
    const QDate today = QDate::currentDate();
    // Only a typed date that names a real day opens the calendar there.
    const QDate start = business::validBusinessDate(text()) ? date_dialog::calendarStart(text(), today) : today;
    const std::optional<QDate> day = co_await date_dialog::chooseDate(this, QStringLiteral("Choose ") + _label, start);
    // self is tested first because isEnabled() reads this object, which may be gone. Without a
    // chosen day, or when the field was disabled meanwhile, the text stays as it was.
    if (!self || !day || !isEnabled()) co_return;
    _field->setText(day->toString(QStringLiteral("yyyy-MM-dd")));
    // QLineEdit::setText does not raise textEdited, so a picked day has to be reported by hand.
    Q_EMIT changed();
}

// ---------------------------------------------------------------- status

namespace business_widgets {

StatusTone statusTone(const QString &status) {
    if (status == QLatin1String("approved")) return StatusTone::Approved;
    if (status == QLatin1String("rejected")) return StatusTone::Rejected;
    // The prefix match takes in longer statuses, so "pending_review" is Pending too. Comparisons
    // are case-sensitive: "Approved" ends up Muted, as does an empty status.
    if (status.startsWith(QLatin1String("pending")) || status == QLatin1String("submitted")) return StatusTone::Pending;
    return StatusTone::Muted;
}

} // namespace business_widgets

BusinessStatus::BusinessStatus(const QString &status, QWidget *parent) : QWidget(parent), _status(status) {
    setObjectName(QStringLiteral("businessStatus"));
    setAccessibleName(label());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString BusinessStatus::label() const { return business::businessStatus(_status); }

// Uses the same font as paintEvent(), so the painted label fits the size given here.
QSize BusinessStatus::sizeHint() const { return statusSize(_status, chipFont(this)); }

QSize BusinessStatus::statusSize(const QString &status, const QFont &font) {
    const QFontMetrics metrics(font);
    // Measures the label that is shown, not the raw status: a label 50 wide in a font 15 high
    // gives 66 × 21.
    return {metrics.horizontalAdvance(business::businessStatus(status)) + 2 * kChipPadX, metrics.height() + 2 * kChipPadY};
}

QSize BusinessStatus::paintStatus(QPainter &painter, const QPoint &topLeft, const QString &status, const QFont &font) {
    const QSize size = statusSize(status, font);
    const QWidget *device = dynamic_cast<QWidget *>(painter.device());
    const QColor colour = toneColor(business_widgets::statusTone(status), theme::of(device));
    // A delegate passes the painter it uses for the rest of its row, so the pen, brush, font and
    // render hint are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on the outline, hence the inset of half a pixel: a chip 66 wide at 0
    // gets a box from 0.5 to 65.5, and its border fills the outermost pixels without passing the
    // size.
    const QRectF box(QPointF(topLeft) + QPointF(0.5, 0.5), QSizeF(size) - QSizeF(1, 1));
    QColor fill = colour;
    fill.setAlphaF(0.07);
    QColor border = colour;
    border.setAlphaF(0.25);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(colour);
    painter.setFont(font);
    painter.drawText(QRect(topLeft, size), Qt::AlignCenter, business::businessStatus(status));
    painter.restore();
    return size;
}

void BusinessStatus::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintStatus(painter, QPoint(0, 0), _status, chipFont(this));
}

// ---------------------------------------------------------------- confirmation

namespace business_widgets {

// The strings are taken by value so that they live in the coroutine's own frame; references could
// outlast the caller's temporaries once it suspends.
QCoro::Task<bool> confirmBusinessAction(QWidget *context, QString title, QString message, QString actionLabel) {
    // A named local: g++ 12 destroys a braced options struct inside a co_await expression twice.
    ConfirmDialog::Options options{.title = std::move(title),
                                   .message = std::move(message),
                                   .confirmLabel = std::move(actionLabel),
                                   .cancelLabel = QStringLiteral("Keep request")};
    co_return co_await confirmAction(context, std::move(options));
}

} // namespace business_widgets
