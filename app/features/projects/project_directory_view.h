#pragma once
// The project directory's rows: on the desktop a table (star, Project, Status, Manager, Progress,
// My open tasks, Visibility), elsewhere three-line tiles with the star at the end. The star is
// painted in the row and answers a click on it, or Space on the current row; it follows the
// starred test at every repaint, its tooltip says what a press does ("Star project" or "Unstar
// project"), and the row's accessible text ends with "starred" or "not starred". A click
// elsewhere or Enter opens the project.

#include "features/projects/project_list_view.h"

#include <cstdint>
#include <functional>

class ProjectRecordsFilter;
class ProjectRecordsModel;

class ProjectDirectoryView : public ProjectListView {
    Q_OBJECT
public:
    struct Actions {
        std::function<bool(int64_t projectId)> isStarred = {};
        std::function<void(int64_t projectId)> toggleStar = {};
        std::function<void(int64_t projectId)> open = {};
    };

    explicit ProjectDirectoryView(Actions actions, QWidget *parent = nullptr);

    void setProjects(const Json &projects);
    ProjectRecordsModel *model() const { return _model; }
    ProjectRecordsFilter *filter() const { return _filter; }
    // The star's rectangle in a row's coordinates.
    QRect starRect(const QRect &row) const;
    // Repaints the stars and updates the rows' accessible texts (after the starred projects changed).
    void refreshStars();

    // What a row reads aloud, but for whether the project is starred (which the row adds at the end).
    static QString accessibleText(const Json &project);
    // The lower-cased text the search looks in: name, code and manager.
    static QString searchText(const Json &project);
    // The visibility words: "Workspace-wide" when "is_public" is true or 1, else "Private".
    static QString visibility(const Json &project);

protected:
    void paintRow(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paintTile(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool pressedAt(const QModelIndex &index, const QPoint &inRow) override;
    bool keyOnRow(const QModelIndex &index, int key) override;
    RowTip toolTipAt(const QModelIndex &index, const QPoint &inRow) const override;

private:
    void paintStar(QPainter &painter, const QRect &box, int64_t projectId) const;

    Actions _actions;
    ProjectRecordsModel *_model;
    ProjectRecordsFilter *_filter;
};
