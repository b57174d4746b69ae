#pragma once
// The Gantt chart of a layout the workspace server computed: a title row, a toolbar (the zoom
// "Days", "Weeks", "Months", "Today", "This task", the names toggle), the chart and a legend. The
// chart is the date header over the body of bars beside the task names; the header and the body
// scroll sideways together, the names and the body up and down together. Without dated tasks it
// shows an empty state and the undated tasks instead.
//
// The zoom starts at "Days" on the desktop layout and "Weeks" otherwise, chosen once when the chart
// is first shown; a change of zoom keeps the day at the middle of the view in the middle. After
// the first show, and after every new layout or focus task, the chart scrolls to the focus task
// (the row above it stays in view), without animation. Moves the user asks for ("Today", "This
// task") glide over 220 ms unless the desktop turned animations off (Qt has no reduced-motion
// query: the desktop's "animations" setting reaches it as its general UI effects).

#include "core/base/json.h"
#include "core/projects/project_gantt_layout.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class EmptyState;
class GanttBodyCanvas;
class GanttHeaderCanvas;
class GanttNamesCanvas;
class IconButton;
class OrvelButton;
class QLabel;
class QListView;
class QPropertyAnimation;
class QScrollBar;
class QStackedWidget;
class QStandardItemModel;
struct GanttChart;

namespace project_gantt_view {

// Whether moves jump instead of gliding: the desktop turned its animations off.
bool reducedMotion(const QWidget *context);

} // namespace project_gantt_view

class ProjectGantt : public QWidget {
    Q_OBJECT
public:
    // Opens a task; completes when it has been closed.
    using Open = std::function<QCoro::Task<>(int64_t taskId)>;

    struct Options {
        QString title;
        Open open;
        std::function<void()> refresh; // none: no refresh button
        std::optional<int64_t> focusTaskId;
    };

    ProjectGantt(Json gantt, Options options, QWidget *parent = nullptr);
    ~ProjectGantt() override;

    // A new layout (as after every reload) or focus task: rebuilt, then focused again.
    void setGantt(Json gantt);
    void setFocusTask(std::optional<int64_t> taskId);
    const project_gantt::GanttLayout &layoutData() const { return *_layout; }
    std::optional<int64_t> focusTask() const { return _options.focusTaskId; }

    project_gantt::GanttScale scale() const { return _scale; }
    // The zoom, keeping the day in the middle of the view.
    void zoom(project_gantt::GanttScale scale);
    bool namesShown() const { return _showNames; }
    void setNamesShown(bool shown);
    // Scrolls so the focus task's row (and the one above) is in view and, when dated, its bar.
    void focus(bool animate = true);
    // Moves a scroll position to the target (kept in its range), gliding or jumping.
    void scrollTo(QScrollBar *position, double target, bool animate = true);
    void scrollToToday();

    // Sizes of the current build.
    double rowHeight() const { return _rowHeight; }
    double headerHeight() const { return _headerHeight; }
    double namesWidth() const { return _namesWidth; }
    double chartWidth() const;
    double pixelsPerDay() const { return project_gantt::pixelsPerDay(_scale); }

    QScrollBar *bodyScroll() const { return _bodyScroll; }
    QScrollBar *headerScroll() const;
    QScrollBar *verticalScroll() const { return _verticalScroll; }
    GanttHeaderCanvas *headerCanvas() const { return _header; }
    GanttNamesCanvas *namesCanvas() const { return _names; }
    GanttBodyCanvas *bodyCanvas() const { return _body; }
    OrvelButton *scaleButton(project_gantt::GanttScale scale) const;
    OrvelButton *todayButton() const { return _today; }
    OrvelButton *thisTaskButton() const { return _thisTask; }
    IconButton *namesButton() const { return _namesToggle; }
    IconButton *refreshButton() const { return _refresh; }
    QWidget *toolbar() const { return _toolbar; }
    QWidget *legend() const { return _legend; }
    QWidget *chartArea() const { return _area; }
    EmptyState *emptyState() const { return _empty; }
    QListView *undatedList() const { return _undated; }
    QLabel *titleLabel() const { return _title; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void rebuild();
    void relayout();
    void scheduleFocus();
    void sync(QScrollBar *from, QScrollBar *to);
    void openTask(int64_t taskId);

    Options _options;
    std::shared_ptr<const project_gantt::GanttLayout> _layout;
    std::shared_ptr<const GanttChart> _chart;
    project_gantt::GanttScale _scale = project_gantt::GanttScale::days;
    bool _showNames = true;
    bool _syncing = false;
    bool _scaleChosen = false;
    double _rowHeight = 56;
    double _headerHeight = 52;
    double _namesWidth = 0;

    QLabel *_title = nullptr;
    IconButton *_refresh = nullptr;
    QWidget *_toolbar = nullptr;
    QList<OrvelButton *> _scaleButtons;
    OrvelButton *_today = nullptr;
    OrvelButton *_thisTask = nullptr;
    IconButton *_namesToggle = nullptr;
    QStackedWidget *_content = nullptr;
    QWidget *_area = nullptr;
    QWidget *_taskCell = nullptr;
    GanttHeaderCanvas *_header = nullptr;
    GanttNamesCanvas *_names = nullptr;
    GanttBodyCanvas *_body = nullptr;
    QScrollBar *_bodyScroll = nullptr;
    QScrollBar *_verticalScroll = nullptr;
    QWidget *_emptyPage = nullptr;
    EmptyState *_empty = nullptr;
    QListView *_undated = nullptr;
    QStandardItemModel *_undatedModel = nullptr;
    QWidget *_legend = nullptr;
    QPointer<QPropertyAnimation> _bodyGlide;
    QPointer<QPropertyAnimation> _verticalGlide;
};
