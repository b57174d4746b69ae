#pragma once
// The task table of the project screens (desktop: Task, Status, Priority, Assignees, Due date; a
// list of tasks from several projects has a Project column after Task) and the task list of narrow
// layouts (an icon, the title, project and column, due date and priority), in the order given: it
// never sorts. Its own model holds the tasks; a screen narrows them through filter(). A row's
// click or Enter calls onOpen with the task's id.

#include "features/projects/project_list_view.h"

#include <cstdint>
#include <functional>

class ProjectRecordsFilter;
class ProjectRecordsModel;

class ProjectTaskList : public ProjectListView {
    Q_OBJECT
public:
    struct Options {
        // The tasks come from several projects: the table shows each one's "project_name".
        bool projectColumn = false;
    };

    explicit ProjectTaskList(std::function<void(int64_t taskId)> onOpen, QWidget *parent = nullptr);
    ProjectTaskList(std::function<void(int64_t taskId)> onOpen, Options options, QWidget *parent = nullptr);

    void setTasks(const Json &tasks);
    ProjectRecordsModel *model() const { return _model; }
    ProjectRecordsFilter *filter() const { return _filter; }

    // What a row says to assistive technology: title, status, priority, assignees and due date
    // (after the title, the project, when the table shows it).
    static QString accessibleText(const Json &task, bool withProject = false);

protected:
    void paintRow(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paintTile(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    // The table's index of a column, which depends on whether the Project column shows.
    int columnIndex(int column) const;

    Options _options;
    ProjectRecordsModel *_model;
    ProjectRecordsFilter *_filter;
};

namespace project_task_list {

// The assignees' names joined by ", ".
QString assigneeNames(const Json &task);
// "due_date", or "—" without one (the table); "No due date" in the narrow list.
QString dueText(const Json &task, bool table);
// Whether "is_overdue" is true or the number 1 (the text "1" is not).
bool overdue(const Json &task);

} // namespace project_task_list
