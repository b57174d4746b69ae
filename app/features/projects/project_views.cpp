/*
 * Draws the shared pieces of the project screens and keeps them right as theme, width and load
 * state change. Colours are either looked up at paint time or set again through theme::follow, so
 * a widget does not hold on to the palette it was built under. Badge geometry comes from one
 * measuring function that both the widget and the static painter use, and the card's painted
 * border and its layout margins are computed from the same outer distance. Coroutines and
 * callbacks here take copies or QPointers, because the widgets they serve can disappear while a
 * load runs.
 */
#include "features/projects/project_views.h"

#include "core/base/api.h"
#include "features/people/person_profile.h"
#include "ui/avatar.h"
#include "ui/busy_line.h"
#include "ui/buttons.h"
#include "ui/confirm_dialog.h"
#include "ui/content_card.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The name beside a person's avatar: as wide as the whole name while there is room, cut with an
// ellipsis when the row runs short; the whole name stays in the tooltip and for screen readers.
class PersonName : public QLabel {
public:
    PersonName(const QString &name, QWidget *parent) : QLabel(name, parent) {
        setObjectName(QStringLiteral("personName"));
        setTextFormat(Qt::PlainText);
        setToolTip(name);
        setAccessibleName(name);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override {
        // One ellipsis is the smallest width, which lets a layout squeeze the label below its full
        // text; QLabel's own minimum would hold the row open.
        return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")), QLabel::minimumSizeHint().height()};
    }
    // Worked out from the present width on every call, while text() keeps the whole name; a resize
    // therefore needs no stored state to be updated.
    QString shown() const { return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft, shown());
    }
};

} // namespace

namespace project_widgets {

QColor projectStatusColor(const QString &status) {
    // Lower-casing makes "In Review" and "in review" match alike. Spaces and underscores are not
    // unified, so each accepted spelling is listed below.
    const QString key = status.toLower();
    if (key == QLatin1String("done") || key == QLatin1String("completed") || key == QLatin1String("active")) return QColor::fromRgba(kGreen);
    if (key == QLatin1String("in progress") || key == QLatin1String("in_progress")) return QColor::fromRgba(0xFF3268C6);
    if (key == QLatin1String("in review") || key == QLatin1String("in_review")) return QColor::fromRgba(0xFF6565A8);
    if (key == QLatin1String("blocked") || key == QLatin1String("on_hold")) return QColor::fromRgba(0xFFB58028);
    if (key == QLatin1String("cancelled")) return QColor::fromRgba(kAccent);
    return QColor::fromRgba(kGrey);
}

QColor projectPriorityColor(const QString &priority) {
    // No lower-casing here, unlike the status lookup: "High" falls through to grey.
    if (priority == QLatin1String("urgent")) return QColor::fromRgba(0xFFBE3333);
    if (priority == QLatin1String("high")) return QColor::fromRgba(kAccent);
    if (priority == QLatin1String("medium")) return QColor::fromRgba(0xFFB58028);
    return QColor::fromRgba(kGrey);
}

void markCurrent(const QList<OrvelButton *> &buttons, const QString &current) {
    for (OrvelButton *button : buttons) {
        // Buttons are matched by their visible text, so current must equal a label exactly; when
        // nothing matches, all of them end up muted.
        const bool selected = button->text() == current;
        button->setTextWeight(selected ? 600 : 400);
        // The muted colour is the theme's: taken again when the user switches between light and
        // dark, or the others would keep the colour of the theme they were marked in.
        theme::follow(button, [button, selected] {
            button->setForeground(selected ? QColor::fromRgba(kAccent) : theme::of(button).muted());
        });
    }
}

QWidget *sectionBar(const QStringList &names, const std::function<void(const QString &)> &onPressed, QList<OrvelButton *> &buttons) {
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *bar = new ProjectBand;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 4, 16, 4);
    for (const QString &name : names) {
        auto *button = new OrvelButton(OrvelButton::Kind::Text, name, bar);
        button->setObjectName(QStringLiteral("section:") + name);
        // The lambda copies onPressed and name, since both are references that end with this call.
        // Using the button as context drops the connection when the button is destroyed.
        QObject::connect(button, &QAbstractButton::clicked, button, [onPressed, name] { onPressed(name); });
        buttons << button;
        row->addWidget(button);
    }
    row->addStretch(1);
    scroll->setWidget(bar);
    // The height is fixed from the finished row, so this has to come after the buttons are added.
    scroll->setFixedHeight(bar->sizeHint().height() + 2);
    return scroll;
}

// All parameters are held by value in the coroutine frame. That keeps the captures of load alive
// until the awaited task ends, while the two widgets are watched through QPointers because they
// may be deleted meanwhile.
QCoro::Task<> loadMoreKeepingFocus(QAbstractButton *button, QAbstractItemView *view, std::function<QCoro::Task<>()> load) {
    // Read before the load starts: starting it disables the button.
    const QPointer<QAbstractButton> pressed(button);
    const QPointer<QAbstractItemView> rows(view);
    const bool hadFocus = button && button->hasFocus();
    // The old row count doubles as the index of the first added row: with 50 rows before and 75
    // after, row 50 is the first new one. A missing view or model counts as 0.
    const int before = view && view->model() ? view->model()->rowCount() : 0;
    auto loading = load();
    co_await std::move(loading);
    // Focus is left where it is when the button did not have it at the start, or when the view has
    // gone, lost its model or been hidden during the load.
    if (!hadFocus || !rows || !rows->model() || !rows->isVisible()) co_return;
    if (rows->model()->rowCount() > before) {
        const QModelIndex first = rows->model()->index(before, 0);
        rows->setCurrentIndex(first);
        rows->scrollTo(first);
        rows->setFocus(Qt::OtherFocusReason);
    } else if (pressed && pressed->isVisible() && pressed->isEnabled()) {
        pressed->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<bool> projectConfirm(QWidget *context, QString title, QString message, QString action) {
    ConfirmDialog::Options options{.title = std::move(title), .message = std::move(message), .confirmLabel = std::move(action),
                                   .name = QStringLiteral("projectConfirm")};
    co_return co_await confirmAction(context, std::move(options));
}

} // namespace project_widgets

void ProjectBand::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), t.color(t.colors.surface));
    painter.setPen(t.outline());
    // QRect's bottom edge is its last pixel row, so the line lies inside the widget and is not
    // clipped.
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}

// ---------------------------------------------------------------- load state

ProjectLoadState::ProjectLoadState(QWidget *child, std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent), _onRetry(std::move(onRetry)), _child(child) {
    // The column runs progress line, error band, child. Hidden widgets take no room in a layout,
    // so the child, which has the only stretch, fills the space while neither is shown. A null
    // child is accepted.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _progress = busyLine(this, QStringLiteral("Loading"));
    _progress->hide();
    column->addWidget(_progress);

    _band = new QWidget(this);
    _band->setObjectName(QStringLiteral("projectErrorBand"));
    _band->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(_band);
    row->setContentsMargins(16, 8, 16, 8);
    _error = new QLabel(_band);
    _error->setWordWrap(false);
    _error->setTextFormat(Qt::PlainText);
    // Ignoring the label's width hint stops a long unwrapped error from forcing the whole screen
    // wider.
    _error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(_error, 1);
    _retry = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Retry"), _band);
    _retry->setAccessibleName(QStringLiteral("Retry"));
    connect(_retry, &QAbstractButton::clicked, this, [this] {
        if (_onRetry) _onRetry();
    });
    row->addWidget(_retry);
    _band->hide();
    // Run again on a theme change, since the palette stores fixed colours. The band fills its own
    // background from the Window role set here, and its label inherits WindowText.
    theme::follow(_band, [this] {
        const auto &t = theme::of(_band);
        QPalette palette = _band->palette();
        palette.setColor(QPalette::Window, t.color(t.colors.errorContainer));
        palette.setColor(QPalette::WindowText, t.color(t.colors.onErrorContainer));
        _band->setPalette(palette);
    });
    column->addWidget(_band);
    if (_child) column->addWidget(_child, 1);
}

// Loading and error are shown independently, so both can be visible at once. A null error clears
// the text and hides the band.
void ProjectLoadState::setState(bool loading, std::exception_ptr error) {
    _progress->setVisible(loading);
    const QString text = error ? api::errorText(error) : QString();
    _error->setText(text);
    _error->setAccessibleName(text);
    _band->setVisible(bool(error));
}

// isHidden() reports the flag set by setVisible() on this widget itself, so the answer is right
// even while the surrounding screen is not on display; isVisible() would be false then.
bool ProjectLoadState::loading() const { return !_progress->isHidden(); }

QString ProjectLoadState::errorText() const { return _band->isHidden() ? QString() : _error->text(); }

// ---------------------------------------------------------------- surface and section

ProjectSurface::ProjectSurface(QWidget *child, QWidget *parent) : QWidget(parent), _child(child) {
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->addWidget(child);
    placeMargins();
}

// Called from the constructor and again on show and resize, because the answer of desktopLayout
// can change after construction. The margin is 17 px with the desktop layout and 9 px otherwise.
void ProjectSurface::placeMargins() {
    // The outer margin, then 1 px inside the border so the child never covers it.
    const int outer = theme::desktopLayout(this) ? 16 : 8;
    layout()->setContentsMargins(outer + 1, outer + 1, outer + 1, outer + 1);
}

void ProjectSurface::showEvent(QShowEvent *event) {
    placeMargins();
    QWidget::showEvent(event);
}

void ProjectSurface::resizeEvent(QResizeEvent *event) {
    placeMargins();
    QWidget::resizeEvent(event);
}

void ProjectSurface::paintEvent(QPaintEvent *) {
    const auto &t = theme::of(this);
    // Must stay the same choice as in placeMargins(), or the border and the child drift apart.
    const int outer = theme::desktopLayout(this) ? 16 : 8;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel centres the 1 px pen on a pixel. In a widget 400 px wide with outer 16, the
    // card spans 16.5 to 383.5, the pen covers 16 to 17 and 383 to 384, and the child occupies 17
    // to 383.
    const QRectF card = QRectF(rect()).adjusted(outer + 0.5, outer + 0.5, -outer - 0.5, -outer - 0.5);
    painter.setPen(QPen(t.outline(), 1));
    painter.setBrush(t.color(t.colors.surface));
    painter.drawRoundedRect(card, 8, 8);
}

ProjectSection::ProjectSection(const QString &title, QWidget *child, QWidget *action, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The 16 px bottom margin is what separates sections stacked in one column. A null action is
    // passed on as it is.
    column->addWidget(new ContentCard(child, {.title = title, .action = action, .padding = QMargins(18, 18, 18, 18),
                                              .margin = QMargins(0, 0, 0, 16)}));
}

// ---------------------------------------------------------------- badge

namespace {

constexpr int kBadgePadX = 7;
constexpr int kBadgePadY = 2;

// Takes the context widget's theme and text scale, so measuring and painting must use the same
// context or the text will not fit its box.
QFont badgeFont(const QWidget *context) {
    QFont font = theme::font(theme::of(context).text.bodySmall.withSize(12), theme::textScale(context));
    return font;
}

} // namespace

ProjectBadge::ProjectBadge(QString text, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), _text(std::move(text)), _color(color) {
    setAccessibleName(_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Resolved on each call, so a badge without its own colour takes the muted tone of the theme in
// force at the next paint.
QColor ProjectBadge::color() const { return _color ? *_color : theme::of(this).muted(); }

void ProjectBadge::setBadge(QString text, std::optional<QColor> color) {
    _text = std::move(text);
    _color = color;
    setAccessibleName(_text);
    // The size policy is fixed to the hint, so a new text needs the layout told as well as a
    // repaint; otherwise a longer text would be drawn into the old width.
    updateGeometry();
    update();
}

QSize ProjectBadge::measure(const QString &text, const QFont &font) {
    const QFontMetrics metrics(font);
    // Text 40 px wide in a font 15 px high gives a badge of 54 by 19.
    return {metrics.horizontalAdvance(text) + 2 * kBadgePadX, metrics.height() + 2 * kBadgePadY};
}

QSize ProjectBadge::sizeHint() const { return measure(_text, badgeFont(this)); }

int ProjectBadge::paint(QPainter &painter, const QPoint &topLeft, int height, const QString &text, const QColor &color,
                        const QFont &font) {
    const QSize size = measure(text, font);
    // Centres the badge vertically: a 19 px badge in a 29 px row starts 5 px down. The half-pixel
    // shift and the 1 px smaller size keep the border's stroke within the measured area. Width is
    // not limited here, so a caller short of room has to check measure() first.
    const QRectF box(QPointF(topLeft) + QPointF(0.5, 0.5 + (height - size.height()) / 2.0), QSizeF(size) - QSizeF(1, 1));
    // Callers may share one painter among several drawings, so the pen, brush, font and render
    // hint changed here are put back before returning.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlphaF(0.07);
    QColor border = color;
    border.setAlphaF(0.22);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 3, 3);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
    return size.width();
}

void ProjectBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paint(painter, QPoint(0, 0), height(), _text, color(), badgeFont(this));
}

// ---------------------------------------------------------------- person

ProjectPerson::ProjectPerson(Session &session, const Json &person, bool showName, QWidget *parent) : QWidget(parent) {
    const JsonValues values(person);
    _personId = values.number("id");
    // A null name gives "?" on the avatar and "Unknown" on the label, so the row never shows a
    // blank in its place.
    const Json &name = values.value("name");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto *avatar = new OrvelAvatar(name.is_null() ? QStringLiteral("?") : values.text("name"), values.text("avatar_url"),
                                   {.size = 26});
    _avatar = new PersonLink(session, _personId, avatar);
    row->addWidget(_avatar);
    if (showName) {
        _name = new PersonName(name.is_null() ? QStringLiteral("Unknown") : values.text("name"), this);
        row->addWidget(_name, 1);
    }
    // Maximum lets the row shrink but not grow past its hint; the name label's tiny minimum width
    // is what makes the shrinking possible.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// Empty when the person was built without a name label, even if the data had a name; for a null
// name it returns the "Unknown" placeholder.
QString ProjectPerson::name() const { return _name ? _name->text() : QString(); }

// The cast holds because the constructor is where _name is set, and it stores a PersonName;
// assigning another kind of label would break it.
QString ProjectPerson::shownName() const { return _name ? static_cast<const PersonName *>(_name)->shown() : QString(); }
