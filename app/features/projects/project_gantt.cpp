/*
 * Shows a project schedule as a Gantt chart with a fixed column of names, a header and a scrolling
 * body, or a list of undated tasks when nothing has a date. The data is read into a shared,
 * constant layout. rebuild sets buttons and pages from it and ends in relayout, which computes
 * sizes, hands the chart to the canvases and sets the scroll ranges. Zoom, focus and Today then
 * move the scroll bars, so their code runs after the ranges are up to date. Header and body have
 * separate horizontal bars that are kept equal.
 */
#include "features/projects/project_gantt.h"

#include "core/base/async.h"
#include "features/projects/project_gantt_canvas.h"
#include "features/projects/project_views.h"
#include "ui/accessibility.h"
#include "ui/buttons.h"
#include "ui/empty_state.h"
#include "ui/icons.h"
#include "ui/label_style.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace project_gantt_view {

// Motion counts as reduced when the general interface effects are switched off, or when the style
// reports an animation duration of zero. Without a widget the application's style is asked.
bool reducedMotion(const QWidget *context) {
    if (!QApplication::isEffectEnabled(Qt::UI_General)) return true;
    const QStyle *style = context ? context->style() : QApplication::style();
    return style && style->styleHint(QStyle::SH_Widget_Animation_Duration, nullptr, context) == 0;
}

} // namespace project_gantt_view

namespace {

using project_gantt::GanttScale;

inline constexpr int kGlideMs = 220;
// Kept clear of the roles Qt uses itself, which lie below Qt::UserRole.
inline constexpr int kTaskIdRole = Qt::UserRole + 1;

// The chart's card: the surface colour with 18 px corners.
class GanttCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills only the rounded shape, so the corners show what lies behind the card.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 18, 18);
        painter.fillPath(card, QColor::fromRgba(theme::of(this).colors.surface));
    }
};

// Scheduled, Completed, Overdue, each behind a round swatch.
class GanttLegend : public QWidget {
public:
    explicit GanttLegend(QWidget *parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("gantt-legend"));
        setAccessibleName(QStringLiteral("Legend: Scheduled, Completed, Overdue"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        double width = 0;
        // An entry takes 7 px for the swatch, 6 px gap, its text and 16 px after it: a text 50 px
        // wide makes 79 px.
        for (const auto &[label, colour] : entries()) width += 7 + 6 + metrics.horizontalAdvance(label) + 16;
        return QSize(int(std::ceil(width)), int(std::ceil(metrics.height())) + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const theme::Theme &look = theme::of(this);
        const QFont font = theme::font(look.text.labelSmall, theme::textScale(this));
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        double x = 0;
        const double middle = height() / 2.0;
        for (const auto &[label, colour] : entries()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(colour));
            // Centred on the middle line: at a height of 20 the swatch runs from 6.5 to 13.5.
            painter.drawEllipse(QRectF(x, middle - 3.5, 7, 7));
            // The 7 px swatch plus the 6 px gap, as counted in sizeHint.
            x += 13;
            painter.setPen(QColor::fromRgba(look.colors.onSurfaceVariant));
            const double advance = metrics.horizontalAdvance(label);
            // The box is one pixel wider than the measured text, which leaves room for rounding.
            painter.drawText(QRectF(x, 0, advance + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
            x += advance + 16;
        }
    }

private:
    // Both the size hint and the painting walk this list, so an added entry is measured and drawn
    // without further changes. The accessible name in the constructor is a separate text and has
    // to be kept in step.
    static std::vector<std::pair<QString, QRgb>> entries() {
        return {{QStringLiteral("Scheduled"), project_gantt::kScheduled},
                {QStringLiteral("Completed"), project_gantt::kCompleted},
                {QStringLiteral("Overdue"), project_gantt::kOverdue}};
    }
};

// Layouts are compared by pointer, so newly read data counts as a change even when its content is
// equal. The numbers are compared exactly, since any difference in size needs a new drawing.
bool sameChart(const GanttChart &a, const GanttChart &b) {
    return a.layout == b.layout && a.pixelsPerDay == b.pixelsPerDay && a.factor == b.factor && a.chartWidth == b.chartWidth &&
           a.rowHeight == b.rowHeight && a.focusId == b.focusId;
}

} // namespace

ProjectGantt::ProjectGantt(Json gantt, Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)),
      _layout(std::make_shared<const project_gantt::GanttLayout>(project_gantt::GanttLayout::read(gantt))),
      _chart(std::make_shared<const GanttChart>()) {
    setObjectName(QStringLiteral("projectGantt"));
    // Comes before rebuild, which uses the widgets made here without null checks. _chart already
    // holds an empty chart at this point, because relayout compares against it.
    build();
    rebuild();
}

ProjectGantt::~ProjectGantt() = default;

void ProjectGantt::build() {
    // Read once, so the outer margin stays as it was at construction. relayout asks again for the
    // sizes that follow the layout.
    const bool desktop = theme::desktopLayout(this);
    auto *outer = new QVBoxLayout(this);
    const int margin = desktop ? 16 : 12;
    outer->setContentsMargins(margin, margin, margin, margin);
    auto *card = new GanttCard(this);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *icon = new QLabel(card);
    icon->setPixmap(icons::pixmap(icons::kSchedule, 20, QColor::fromRgba(theme::of(this).colors.primary), devicePixelRatioF()));
    // The icon is decoration; the title beside it carries the meaning for screen readers.
    accessibility::hide(icon);
    titleRow->addWidget(icon);
    _title = new QLabel(_options.title, card);
    _title->setTextFormat(Qt::PlainText);
    theme::styleLabel(_title, [](const theme::Theme &t) { return t.text.titleSmall.withWeight(600).withColor(t.color(t.colors.onSurface)); });
    titleRow->addWidget(_title, 1);
    // Without a refresh callback there is no button at all, rather than one that does nothing.
    if (_options.refresh) {
        _refresh = new IconButton(icons::kRetry, QStringLiteral("Refresh schedule"), card);
        connect(_refresh, &QAbstractButton::clicked, this, [this] {
            if (_options.refresh) _options.refresh();
        });
        titleRow->addWidget(_refresh);
    }
    column->addLayout(titleRow);

    _toolbar = new QWidget(card);
    auto *tools = new QHBoxLayout(_toolbar);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(0);
    // A button is later found again by its text, in rebuild and scaleButton, so the labels of the
    // scales have to differ from one another.
    for (const GanttScale scale : project_gantt::kScales) {
        auto *button = new OrvelButton(OrvelButton::Kind::Outlined, project_gantt::scaleLabel(scale), _toolbar);
        button->setObjectName(QStringLiteral("gantt-scale-") + project_gantt::scaleLabel(scale));
        accessibility::selectableButton(button);
        connect(button, &QAbstractButton::clicked, this, [this, scale] { zoom(scale); });
        _scaleButtons << button;
        tools->addWidget(button);
    }
    tools->addSpacing(12);
    _today = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("Today"), _toolbar);
    connect(_today, &QAbstractButton::clicked, this, &ProjectGantt::scrollToToday);
    tools->addWidget(_today);
    _thisTask = new OrvelButton(OrvelButton::Kind::Text, QStringLiteral("This task"), _toolbar);
    // A click glides to the task, while the focus set after new data jumps there.
    connect(_thisTask, &QAbstractButton::clicked, this, [this] { focus(true); });
    tools->addWidget(_thisTask);
    tools->addStretch(1);
    _namesToggle = new IconButton(icons::kEyeOff, QStringLiteral("Hide task names"), _toolbar);
    connect(_namesToggle, &QAbstractButton::clicked, this, [this] { setNamesShown(!_showNames); });
    tools->addWidget(_namesToggle);
    column->addWidget(_toolbar);

    _content = new QStackedWidget(card);
    // The chart area: the header row, a divider, then names, body and the two scroll bars.
    _area = new QWidget(_content);
    auto *grid = new QGridLayout(_area);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    _taskCell = new QLabel(QStringLiteral("Task"), _area);
    static_cast<QLabel *>(_taskCell)->setIndent(12);
    theme::styleLabel(static_cast<QLabel *>(_taskCell), [](const theme::Theme &t) { return t.text.labelMedium.withColor(t.color(t.colors.onSurface)); });
    _header = new GanttHeaderCanvas(_area);
    // The scroll bars are made before the canvases, whose constructors take them.
    _verticalScroll = new QScrollBar(Qt::Vertical, _area);
    _verticalScroll->setObjectName(QStringLiteral("gantt-vertical-scroll"));
    _bodyScroll = new QScrollBar(Qt::Horizontal, _area);
    _bodyScroll->setObjectName(QStringLiteral("gantt-horizontal-scroll"));
    _names = new GanttNamesCanvas(_verticalScroll, _area);
    // Shares the vertical bar with the names, which keeps the rows of both side by side. Only the
    // body gets the horizontal bar, so the names stay put when the chart moves sideways.
    _body = new GanttBodyCanvas(_verticalScroll, _bodyScroll, _area);
    auto *divider = new QFrame(_area);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    grid->addWidget(_taskCell, 0, 0);
    grid->addWidget(_header, 0, 1);
    grid->addWidget(divider, 1, 0, 1, 3);
    grid->addWidget(_names, 2, 0);
    grid->addWidget(_body, 2, 1);
    grid->addWidget(_verticalScroll, 2, 2);
    grid->addWidget(_bodyScroll, 3, 1);
    // The spare width goes to the chart column and the spare height to the body row; names, header
    // and bars keep their own size.
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    _content->addWidget(_area);
    _body->setOpen([this](int64_t id) { openTask(id); });
    _names->setOpen([this](int64_t id) { openTask(id); });
    // Both are watched because the area is resized first and its layout then gives the body a new
    // width. relayout needs the first for the available space and the second for the scroll
    // ranges.
    _area->installEventFilter(this);
    _body->installEventFilter(this);

    // The two horizontal positions follow each other.
    connect(_bodyScroll, &QScrollBar::valueChanged, this, [this] { sync(_bodyScroll, headerScroll()); });
    // The counterpart of the connection above. Each move sets off the other signal, and the
    // _syncing flag in sync ends the loop.
    connect(headerScroll(), &QScrollBar::valueChanged, this, [this] { sync(headerScroll(), _bodyScroll); });

    _emptyPage = new QWidget(_content);
    auto *emptyColumn = new QVBoxLayout(_emptyPage);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    _empty = new EmptyState(QStringLiteral("No scheduled tasks"), QStringLiteral("Tasks with a start or due date will appear on the Gantt chart."),
                            icons::kSchedule, false, nullptr, _emptyPage);
    emptyColumn->addWidget(_empty);
    _undatedModel = new QStandardItemModel(this);
    _undated = new QListView(_emptyPage);
    _undated->setObjectName(QStringLiteral("gantt-undated"));
    _undated->setAccessibleName(QStringLiteral("Not scheduled"));
    _undated->setModel(_undatedModel);
    _undated->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fits the rows rebuild makes, a title with one line below it, and lets the view measure a
    // single row for the whole list.
    _undated->setUniformItemSizes(true);
    _undated->setFrameShape(QFrame::NoFrame);
    connect(_undated, &QListView::activated, this, [this](const QModelIndex &index) { openTask(index.data(kTaskIdRole).toLongLong()); });
    connect(_undated, &QListView::clicked, this, [this](const QModelIndex &index) { openTask(index.data(kTaskIdRole).toLongLong()); });
    emptyColumn->addWidget(_undated, 1);
    _content->addWidget(_emptyPage);
    column->addWidget(_content, 1);

    _legend = new GanttLegend(card);
    column->addWidget(_legend);
}

QScrollBar *ProjectGantt::headerScroll() const { return _header->scrollBar(); }

double ProjectGantt::chartWidth() const { return _chart->chartWidth; }

OrvelButton *ProjectGantt::scaleButton(GanttScale scale) const {
    for (OrvelButton *button : _scaleButtons) {
        if (button->text() == project_gantt::scaleLabel(scale)) return button;
    }
    return nullptr;
}

// The new data gets a layout object of its own, and charts that still hold the old one stay valid.
// The focus is scheduled last, since it needs the rows and ranges of the new layout.
void ProjectGantt::setGantt(Json gantt) {
    _layout = std::make_shared<const project_gantt::GanttLayout>(project_gantt::GanttLayout::read(gantt));
    rebuild();
    scheduleFocus();
}

void ProjectGantt::setFocusTask(std::optional<int64_t> taskId) {
    // Setting the same task again does nothing, so a user who has scrolled away is not pulled
    // back.
    if (taskId == _options.focusTaskId) return;
    _options.focusTaskId = taskId;
    rebuild();
    scheduleFocus();
}

// Does not schedule a focus: the chart stays where it was scrolled, as far as the new range
// allows.
void ProjectGantt::setNamesShown(bool shown) {
    if (shown == _showNames) return;
    _showNames = shown;
    rebuild();
}

void ProjectGantt::rebuild() {
    const project_gantt::GanttLayout &layout = *_layout;
    const bool dated = layout.dated();
    // Negative when there is no row to focus on, which hides the "This task" button below.
    const int focusIndex = layout.focusIndex(_options.focusTaskId);
    _toolbar->setVisible(dated);
    _legend->setVisible(dated);
    for (OrvelButton *button : _scaleButtons) {
        accessibility::setSelected(button, button->text() == project_gantt::scaleLabel(_scale));
    }
    project_widgets::markCurrent(_scaleButtons, project_gantt::scaleLabel(_scale));
    // Disabled when today has no column in the layout, the case in which scrollToToday would
    // return without moving.
    _today->setEnabled(layout.todayIndex() >= 0);
    _thisTask->setVisible(focusIndex >= 0);
    const QString namesAction = _showNames ? QStringLiteral("Hide task names") : QStringLiteral("Show task names");
    _namesToggle->setGlyph(_showNames ? icons::kEyeOff : icons::kEye);
    _namesToggle->setToolTip(namesAction);
    _namesToggle->setAccessibleName(namesAction);
    _taskCell->setVisible(_showNames);
    _names->setVisible(_showNames);

    if (dated) {
        _content->setCurrentWidget(_area);
    } else {
        _content->setCurrentWidget(_emptyPage);
        // The list is filled only for the page that shows it. It is emptied first, otherwise a
        // second rebuild would add the same tasks again.
        _undatedModel->clear();
        for (const project_gantt::GanttRow &row : layout.rows) {
            if (row.kind != project_gantt::GanttRow::Kind::unscheduled) continue;
            auto *item = new QStandardItem(row.title + QStringLiteral("\nNot scheduled"));
            // Stored as qint64, so the click handlers can read the id back with toLongLong.
            item->setData(qint64(row.id), kTaskIdRole);
            item->setData(project_gantt::description(row), Qt::AccessibleTextRole);
            item->setToolTip(project_gantt::description(row));
            _undatedModel->appendRow(item);
        }
        // With no undated tasks either, the empty list is hidden and the message stands alone.
        _undated->setVisible(_undatedModel->rowCount() > 0);
    }
    // Last, because the widths depend on whether the names are shown, which was settled above.
    relayout();
}

// Works out sizes from the current width, text scale and zoom, and passes them on. It may run at
// any time after build and repeats safely with the same result while nothing has changed.
void ProjectGantt::relayout() {
    const project_gantt::GanttLayout &layout = *_layout;
    const bool desktop = theme::desktopLayout(this);
    const double scale = theme::textScale(this);
    _rowHeight = project_gantt::rowHeight(desktop, scale);
    _headerHeight = project_gantt::headerHeight(scale);
    // The vertical bar's width is set aside whether or not it is needed. An area 1000 px wide with
    // a 16 px bar leaves 984 for names and chart; one that has no size yet gives 0.
    const double available = std::max(0, _area->width() - _verticalScroll->sizeHint().width());
    _namesWidth = project_gantt::namesWidth(_showNames, desktop, available);
    // Widgets have whole-pixel widths, so the rounded number is used both for the column and for
    // what is left to the chart: 984 less 239.6, rounded to 240, leaves 744.
    const int names = int(std::round(_namesWidth));
    if (_showNames) {
        _taskCell->setFixedWidth(names);
        _names->setFixedWidth(names);
    }
    // Rounded up, so 31.2 becomes 32 and no text is cut. The "Task" cell gets the same height to
    // stay level with the header.
    _header->setFixedHeight(int(std::ceil(_headerHeight)));
    _taskCell->setFixedHeight(int(std::ceil(_headerHeight)));

    auto chart = std::make_shared<GanttChart>();
    chart->layout = _layout;
    chart->pixelsPerDay = pixelsPerDay();
    chart->factor = layout.factor(_scale);
    chart->chartWidth = project_gantt::chartWidth(layout, _scale, available - (_showNames ? names : 0));
    chart->rowHeight = _rowHeight;
    chart->focusId = _options.focusTaskId;
    // An unchanged chart keeps its old object and the canvases are not told. Otherwise both get
    // the same new one, so names and bars cannot disagree about row height or focus.
    if (!sameChart(*chart, *_chart)) {
        _chart = chart;
        _names->setChart(_chart);
        _body->setChart(_chart);
    }

    // Header, grid and edges are handed over on each run, outside the comparison above, because a
    // theme change alters their colours without altering the chart.
    const theme::Theme &look = theme::of(this);
    GanttHeader header;
    header.days = layout.days;
    header.months = layout.months;
    header.pixelsPerDay = pixelsPerDay();
    header.textStyle = look.text.labelSmall;
    header.textScale = scale;
    header.colors = look.colors;
    _header->setHeader(std::move(header), _chart->chartWidth);

    ProjectGrid grid;
    grid.days = layout.days;
    grid.pixelsPerDay = pixelsPerDay();
    grid.rowHeight = _rowHeight;
    grid.lineColor = gantt_painters::roleOr(look.colors.outlineVariant, look.colors.onSurface);
    grid.weekendColor = gantt_painters::roleOr(look.colors.surfaceContainerLow, look.colors.surface);
    ProjectEdges edges;
    edges.edges = layout.edges;
    edges.color = gantt_painters::roleOr(look.colors.onSurfaceVariant, look.colors.onSurface);
    // The edges are given in the layout's own units and stretched to the current view. If the
    // layout's rows are 40 high and the current ones 50, the vertical factor is 1.25.
    edges.horizontal = _chart->factor;
    edges.vertical = _rowHeight / layout.rowHeight;
    _body->setLayers(std::move(grid), std::move(edges));

    // Scroll ranges: the body's view is what the names leave of the width.
    const int viewWidth = std::max(0, _body->width());
    // What does not fit is the distance to scroll: a chart of 2000 px in a view of 744 gives 0 to
    // 1256. A chart that fits gives 0 and cannot be moved.
    const int horizontalRange = std::max(0, int(std::ceil(_chart->chartWidth)) - viewWidth);
    // Both bars get the same range, so sync can copy a position from one to the other without
    // cutting it short.
    for (QScrollBar *bar : {_bodyScroll, headerScroll()}) {
        bar->setRange(0, horizontalRange);
        bar->setPageStep(std::max(1, viewWidth));
        // One step is a day, but at least one pixel, so that the arrows still move the chart when
        // days are narrower than that.
        bar->setSingleStep(int(std::max(1.0, pixelsPerDay())));
    }
    const int viewHeight = std::max(0, _body->height());
    // The same rule as for the width. The single step below is half a row.
    _verticalScroll->setRange(0, std::max(0, int(std::ceil(_chart->height())) - viewHeight));
    _verticalScroll->setPageStep(std::max(1, viewHeight));
    _verticalScroll->setSingleStep(int(std::max(1.0, _rowHeight / 2)));
}

bool ProjectGantt::eventFilter(QObject *watched, QEvent *event) {
    // The fixed widths set in relayout can resize the body, which leads to one more run with its
    // real width. This settles once no size changes. The event is passed on, not swallowed.
    if (event->type() == QEvent::Resize && (watched == _area || watched == _body)) relayout();
    return QWidget::eventFilter(watched, event);
}

void ProjectGantt::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // A theme or text size change reaches the painters as new colours and sizes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) relayout();
}

void ProjectGantt::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The starting scale is chosen at the first show. Later shows return here, so a zoom picked by
    // the user survives hiding and showing the widget.
    if (_scaleChosen) return;
    _scaleChosen = true;
    _scale = theme::desktopLayout(this) ? GanttScale::days : GanttScale::weeks;
    rebuild();
    scheduleFocus();
}

void ProjectGantt::scheduleFocus() {
    // After the layout of the next frame, when the scroll ranges are those of the new build.
    QTimer::singleShot(0, this, [this] { focus(false); });
}

void ProjectGantt::focus(bool animate) {
    // Looked up again at this point, since the data or the focused task may have changed between
    // the scheduling and the timer.
    const int index = _layout->focusIndex(_options.focusTaskId);
    if (index < 0) return;
    // Brings the scroll ranges up to date first; scrollTo clamps to them and would stop short with
    // old ones.
    relayout();
    // Leaves one row visible above the task: index 5 at 40 px per row scrolls to 160. Index 0
    // gives a negative target, which scrollTo raises to the minimum.
    scrollTo(_verticalScroll, (index - 1) * _rowHeight, animate);
    const project_gantt::GanttRow &row = _layout->rows[size_t(index)];
    // An undated row has no bar to move to, so only the vertical position changes. For a dated one
    // the bar starts 16 px inside the view: 300 at a factor of 1.5 gives 434.
    if (row.kind != project_gantt::GanttRow::Kind::unscheduled) scrollTo(_bodyScroll, row.leftPx * _chart->factor - 16, animate);
}

void ProjectGantt::scrollTo(QScrollBar *position, double target, bool animate) {
    if (!position) return;
    const int value = std::clamp(int(std::lround(target)), position->minimum(), position->maximum());
    // A glide is remembered separately for each direction, so focus can run both at once without
    // one stopping the other.
    QPointer<QPropertyAnimation> &glide = position == _verticalScroll ? _verticalGlide : _bodyGlide;
    // Ends the earlier glide before the position is set, or the two would keep overwriting each
    // other's value.
    if (glide) glide->stop();
    // Jumps when no animation is wanted or when the chart is hidden and nobody could see it.
    if (!animate || project_gantt_view::reducedMotion(this) || !isVisible()) {
        position->setValue(value);
        return;
    }
    glide = new QPropertyAnimation(position, "value", this);
    glide->setDuration(kGlideMs);
    glide->setEasingCurve(QEasingCurve::OutCubic);
    glide->setStartValue(position->value());
    glide->setEndValue(value);
    // The animation deletes itself when it stops, and the QPointer then turns null, so the test
    // above does not touch a deleted object.
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProjectGantt::scrollToToday() {
    const int today = _layout->todayIndex();
    if (today < 0) return;
    // Puts today's column 24 px in from the left edge: day 10 at 30 px per day scrolls to 276.
    scrollTo(_bodyScroll, today * pixelsPerDay() - 24, true);
}

void ProjectGantt::sync(QScrollBar *from, QScrollBar *to) {
    if (_syncing || !from || !to) return;
    // setValue reports its change before it returns, which calls sync in the other direction. The
    // flag makes that inner call return at once.
    _syncing = true;
    to->setValue(std::clamp(from->value(), to->minimum(), to->maximum()));
    _syncing = false;
}

void ProjectGantt::zoom(GanttScale scale) {
    if (scale == _scale) return;
    // Taken before _scale changes, because the scroll position still belongs to the old number of
    // pixels per day.
    const double day = project_gantt::centreDay(_bodyScroll->value(), _body->width(), pixelsPerDay());
    _scale = scale;
    // Has to come before the scroll, so that the target is clamped to the range of the new scale
    // and not the old one.
    rebuild();
    // The same day stays in the middle.
    scrollTo(_bodyScroll, project_gantt::offsetForCentre(day, pixelsPerDay(), _body->width()), false);
}

void ProjectGantt::openTask(int64_t taskId) {
    // Without an open callback a click on a task has no effect. The callback's task is spawned, so
    // the click does not wait for it.
    if (_options.open) async::spawn(_options.open(taskId));
}
