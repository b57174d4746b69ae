/*
 * Draws tasks as table rows, or as tiles in narrow layouts, on top of the general project list
 * view. The constructor puts a filter over a records model and shows the filter; setTasks refills
 * the model, and the paint methods read the record back through the index they are given. Small
 * helpers turn a record into its assignee names, due text and overdue state, and the board's cards
 * use some of them too. The Project column may be absent, so table cells are looked up through
 * columnIndex and not by the bare enum value.
 */
#include "features/projects/project_task_list.h"

#include "core/base/api.h"
#include "core/projects/project_records_model.h"
#include "core/projects/projects.h"
#include "features/projects/project_views.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include <vector>

namespace project_task_list {

QString assigneeNames(const Json &task) {
    QStringList names;
    for (const Json &person : api::rows(JsonValues(task).value("assignees"))) names << JsonValues(person).text("name");
    return names.join(QStringLiteral(", "));
}

QString dueText(const Json &task, bool table) {
    const JsonValues values(task);
    if (values.value("due_date").is_null()) return table ? QStringLiteral("—") : QStringLiteral("No due date");
    return values.text("due_date");
}

bool overdue(const Json &task) {
    const Json &value = JsonValues(task).value("is_overdue");
    // The flag counts as a boolean or as the number 1. Any other kind of value reads as not
    // overdue.
    return value == Json(true) || (value.is_number() && value == Json(1));
}

} // namespace project_task_list

namespace {

// The values index the list in taskColumns, so both must keep the same order.
enum TaskColumn { kTaskTitleColumn, kTaskProjectColumn, kTaskStatusColumn, kTaskPriorityColumn, kTaskAssigneesColumn, kTaskDueColumn };

std::vector<ProjectListView::Column> taskColumns(bool projectColumn) {
    std::vector<ProjectListView::Column> columns{{QStringLiteral("Task"), 320},     {QStringLiteral("Project"), 170},
                                                 {QStringLiteral("Status"), 130},   {QStringLiteral("Priority"), 100},
                                                 {QStringLiteral("Assignees"), 170}, {QStringLiteral("Due date"), 100}};
    // Removing the column moves every later one a place to the left, which columnIndex makes up
    // for.
    if (!projectColumn) columns.erase(columns.begin() + kTaskProjectColumn);
    return columns;
}

bool doneFlag(const Json &task) {
    const Json &value = JsonValues(task).value("is_done");
    // Accepts the same two forms as overdue.
    return value == Json(true) || (value.is_number() && value == Json(1));
}

// Up to two lines of text in the box, the last cut with an ellipsis.
void drawTwoLines(QPainter &painter, const QRect &box, const QString &text) {
    // Measures with the font the painter holds at this moment, so the caller sets the font first.
    const QFontMetrics metrics(painter.font());
    QTextLayout layout(text, painter.font());
    layout.beginLayout();
    QStringList lines;
    int start = 0;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        if (i == 1) {
            // The second line is given all the remaining text, so a title that would need a third
            // line ends in an ellipsis. Text that fits is drawn unchanged.
            lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, box.width());
            start = -1;
            break;
        }
        // The line still carries the space it was broken at; trimming removes it.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    Q_UNUSED(start)
    const int lineHeight = metrics.height();
    // Centres the lines as one block: two lines of 17 px in a box of 46 start (46 - 34) / 2 = 6 px
    // down, a single one 14 px down.
    int y = box.top() + (box.height() - lineHeight * int(lines.size())) / 2;
    for (const QString &line : lines) {
        painter.drawText(QRect(box.left(), y, box.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

} // namespace

ProjectTaskList::ProjectTaskList(std::function<void(int64_t)> onOpen, QWidget *parent)
    : ProjectTaskList(std::move(onOpen), Options{}, parent) {}

ProjectTaskList::ProjectTaskList(std::function<void(int64_t)> onOpen, Options options, QWidget *parent)
    : ProjectListView(taskColumns(options.projectColumn), 46, 72, parent), _options(options) {
    // Copied to a local so that the model's callback holds a plain value and does not reach back
    // into this object.
    const bool withProject = options.projectColumn;
    _model = new ProjectRecordsModel({.title = [](const Json &task) { return JsonValues(task).text("title"); },
                                      .accessibleText = [withProject](const Json &task) { return accessibleText(task, withProject); },
                                      .searchText = &projects::taskSearchText},
                                     this);
    _filter = new ProjectRecordsFilter(_model, this);
    setModel(_filter);
    view()->setAccessibleName(QStringLiteral("Tasks"));
    connect(this, &ProjectListView::activated, this, [onOpen = std::move(onOpen)](const QModelIndex &index) {
        // An empty callback is allowed; activating a row then does nothing.
        if (onOpen) onOpen(JsonValues(recordAt(index)).number("id"));
    });
}

void ProjectTaskList::setTasks(const Json &tasks) { _model->setRecords(tasks); }

int ProjectTaskList::columnIndex(int column) const {
    // Without the Project column, Status goes from 2 to 1 and Due date from 5 to 4, while Task
    // stays 0. The Project column itself has no place then, so callers must not ask for it.
    return !_options.projectColumn && column > kTaskProjectColumn ? column - 1 : column;
}

QString ProjectTaskList::accessibleText(const Json &task, bool withProject) {
    const JsonValues values(task);
    QStringList parts{values.text("title")};
    if (withProject) parts << values.text("project_name");
    parts << values.text("column_name") << QStringLiteral("Priority ") + projects::projectLabel(values.text("priority"));
    const QString names = project_task_list::assigneeNames(task);
    if (!names.isEmpty()) parts << names;
    // Uses the table's wording, so a task without a date is read as "Due —" and not as "No due
    // date".
    parts << QStringLiteral("Due ") + project_task_list::dueText(task, true);
    if (project_task_list::overdue(task)) parts << QStringLiteral("Overdue");
    return parts.join(QStringLiteral(", "));
}

void ProjectTaskList::paintRow(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Json &task = recordAt(index);
    const JsonValues values(task);
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    const QRect row = option.rect;
    // Turns a logical column into its rectangle within this row. The enum value is mapped first
    // because the offsets and widths belong to the columns really shown.
    const auto cell = [&](int column) {
        const int at = columnIndex(column);
        return QRect(row.left() + columnLeft(at), row.top(), columns()[size_t(at)].width, row.height());
    };
    painter.setFont(theme::font(t.text.bodyMedium, scale));
    painter.setPen(t.color(t.colors.onSurface));
    drawTwoLines(painter, cell(kTaskTitleColumn), values.text("title"));
    // The guard is needed for more than looks: without the column, its index would point at the
    // Status cell.
    if (_options.projectColumn) {
        const QRect project = cell(kTaskProjectColumn);
        const QFontMetrics projectMetrics(painter.font());
        painter.drawText(project, Qt::AlignLeft | Qt::AlignVCenter,
                         projectMetrics.elidedText(values.text("project_name"), Qt::ElideRight, project.width()));
    }

    const QFont badge = theme::font(t.text.bodySmall.withSize(12), scale);
    const QString column = values.text("column_name");
    ProjectBadge::paint(painter, cell(kTaskStatusColumn).topLeft(), row.height(), column, project_widgets::projectStatusColor(column), badge);
    const QString priority = values.text("priority");
    ProjectBadge::paint(painter, cell(kTaskPriorityColumn).topLeft(), row.height(), projects::projectLabel(priority),
                        project_widgets::projectPriorityColor(priority), badge);

    // The badges were drawn with the same painter in between, so font and pen are set again for
    // the remaining cells.
    painter.setFont(theme::font(t.text.bodyMedium, scale));
    const QFontMetrics metrics(painter.font());
    const QRect names = cell(kTaskAssigneesColumn);
    painter.setPen(t.color(t.colors.onSurface));
    painter.drawText(names, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(project_task_list::assigneeNames(task), Qt::ElideRight, names.width()));
    painter.setPen(project_task_list::overdue(task) ? QColor::fromRgba(project_widgets::kAccent) : t.color(t.colors.onSurface));
    painter.drawText(cell(kTaskDueColumn), Qt::AlignLeft | Qt::AlignVCenter, project_task_list::dueText(task, true));
}

void ProjectTaskList::paintTile(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const Json &task = recordAt(index);
    const JsonValues values(task);
    const auto &t = theme::of(this);
    const qreal scale = theme::textScale(this);
    const QRect tile = option.rect.adjusted(16, 8, -16, -8);
    const QColor iconColor = project_task_list::overdue(task) ? QColor::fromRgba(project_widgets::kAccent) : t.muted();
    // Two facts share one icon: its shape tells whether the task is done, its colour whether it is
    // overdue.
    icons::paint(painter, doneFlag(task) ? icons::kCheckCircle : icons::kHistory, QRectF(tile.left(), tile.top() + 2, 20, 20), iconColor);
    // The 36 px on the left hold the 20 px icon and a 16 px gap; the 28 px on the right hold the
    // 16 px chevron and a 12 px gap.
    const QRect text = tile.adjusted(36, 0, -28, 0);
    painter.setFont(theme::font(t.text.bodyLarge, scale));
    painter.setPen(t.color(t.colors.onSurface));
    const QFontMetrics titleMetrics(painter.font());
    painter.drawText(QRect(text.left(), text.top(), text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(values.text("title"), Qt::ElideRight, text.width()));
    painter.setFont(theme::font(t.text.bodySmall, scale));
    painter.setPen(t.muted());
    const QFontMetrics small(painter.font());
    // A tile names the project whatever the options say; the projectColumn option changes the
    // table and the spoken text.
    const QString first = values.text("project_name") + QStringLiteral(" · ") + values.text("column_name");
    const QString second = project_task_list::dueText(task, false) + QStringLiteral(" · ") + projects::projectLabel(values.text("priority"));
    // The two small lines are stacked under the title by font height, so they move down with a
    // larger text scale.
    int y = text.top() + titleMetrics.height() + 2;
    painter.drawText(QRect(text.left(), y, text.width(), small.height()), Qt::AlignLeft, small.elidedText(first, Qt::ElideRight, text.width()));
    y += small.height();
    painter.drawText(QRect(text.left(), y, text.width(), small.height()), Qt::AlignLeft, small.elidedText(second, Qt::ElideRight, text.width()));
    icons::paint(painter, icons::kChevronRight, QRectF(tile.right() - 16, tile.center().y() - 8, 16, 16), t.muted());
}
